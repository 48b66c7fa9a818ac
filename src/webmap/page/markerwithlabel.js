// A marker with a label drawn on the map library's overlay view.
// Options besides the marker's own: labelContent (markup text or a DOM node),
// labelAnchor (a Point, the label's offset from the marker position),
// labelClass, labelStyle (CSS properties), labelInBackground, labelVisible.
(function () {
  if (typeof google === 'undefined' || google === 0 || !google.maps) return;

  function MarkerLabel(marker) {
    this.marker_ = marker;
    this.div_ = document.createElement('div');
    this.div_.style.position = 'absolute';
    this.div_.style.whiteSpace = 'nowrap';
    this.div_.style.cursor = 'pointer';
    var self = this;
    this.div_.addEventListener('click', function (e) {
      if (self.marker_.getClickable && self.marker_.getClickable() === false) return;
      google.maps.event.trigger(self.marker_, 'click', { latLng: self.marker_.getPosition() });
      e.stopPropagation();
    });
  }
  MarkerLabel.prototype = new google.maps.OverlayView();
  MarkerLabel.prototype.onAdd = function () {
    var panes = this.getPanes();
    if (panes) (panes.overlayMouseTarget || panes.overlayImage).appendChild(this.div_);
    this.setContent(); this.setStyles();
  };
  MarkerLabel.prototype.onRemove = function () {
    if (this.div_.parentNode) this.div_.parentNode.removeChild(this.div_);
  };
  MarkerLabel.prototype.setContent = function () {
    var content = this.marker_.get('labelContent');
    while (this.div_.firstChild) this.div_.removeChild(this.div_.firstChild);
    if (content && typeof content.nodeType !== 'undefined') this.div_.appendChild(content);
    else this.div_.innerHTML = content === undefined || content === null ? '' : String(content);
  };
  MarkerLabel.prototype.setStyles = function () {
    this.div_.className = this.marker_.get('labelClass') || 'markerLabels';
    var style = this.marker_.get('labelStyle') || {};
    for (var k in style) if (Object.prototype.hasOwnProperty.call(style, k)) this.div_.style[k] = style[k];
    this.div_.style.position = 'absolute';
    this.setMandatoryStyles();
  };
  MarkerLabel.prototype.setMandatoryStyles = function () {
    var z = this.marker_.getZIndex ? this.marker_.getZIndex() : null;
    var base = z === null || z === undefined ? 0 : z;
    this.div_.style.zIndex = this.marker_.get('labelInBackground') ? base - 1 : base + 1;
    var visible = this.marker_.get('labelVisible') !== false && this.marker_.getVisible() !== false;
    this.div_.style.display = visible ? 'block' : 'none';
  };
  MarkerLabel.prototype.draw = function () {
    var proj = this.getProjection(), pos = this.marker_.getPosition();
    if (proj && pos) {
      var p = proj.fromLatLngToDivPixel(pos), a = this.marker_.get('labelAnchor') || new google.maps.Point(0, 0);
      this.div_.style.left = Math.round(p.x - a.x) + 'px';
      this.div_.style.top = Math.round(p.y - a.y) + 'px';
    }
    this.setMandatoryStyles();
  };

  window.MarkerWithLabel = function (options) {
    options = options || {};
    if (options.labelVisible === undefined) options.labelVisible = true;
    if (options.labelInBackground === undefined) options.labelInBackground = false;
    if (options.labelClass === undefined) options.labelClass = 'markerLabels';
    if (options.labelStyle === undefined) options.labelStyle = {};
    if (options.labelAnchor === undefined) options.labelAnchor = new google.maps.Point(0, 0);
    if (options.labelContent === undefined) options.labelContent = '';
    this.label = new MarkerLabel(this);
    google.maps.Marker.call(this, options);
    var self = this;
    ['labelContent'].forEach(function (k) { google.maps.event.addListener(self, k + '_changed', function () { self.label.setContent(); }); });
    ['labelClass', 'labelStyle'].forEach(function (k) { google.maps.event.addListener(self, k + '_changed', function () { self.label.setStyles(); }); });
    ['labelVisible', 'labelInBackground', 'visible', 'zindex'].forEach(function (k) {
      google.maps.event.addListener(self, k + '_changed', function () { self.label.setMandatoryStyles(); });
    });
    ['position', 'labelAnchor'].forEach(function (k) { google.maps.event.addListener(self, k + '_changed', function () { self.label.draw(); }); });
    this.label.setMap(this.getMap() || null);
  };
  MarkerWithLabel.prototype = Object.create(google.maps.Marker.prototype);
  MarkerWithLabel.prototype.constructor = MarkerWithLabel;
  MarkerWithLabel.prototype.setMap = function (map) {
    google.maps.Marker.prototype.setMap.call(this, map);
    if (this.label) this.label.setMap(map);
  };
})();
