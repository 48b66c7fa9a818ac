// A grid clusterer of markers: markers whose pixel positions at the current zoom
// share a grid cell form one cluster, shown as one picture ("m1.png" to "m5.png"
// under imagePath by the number of markers) with the count; above maxZoom every
// marker shows on its own.
(function () {
  if (typeof google === 'undefined' || google === 0 || !google.maps) return;

  window.MarkerClusterer = function (map, markers, options) {
    options = options || {};
    this.map_ = map;
    this.markers_ = [];
    this.clusters_ = [];
    this.gridSize_ = options.gridSize || 60;
    this.maxZoom_ = options.maxZoom === undefined ? null : options.maxZoom;
    this.imagePath_ = options.imagePath || './images/m';
    this.minimumClusterSize_ = options.minimumClusterSize || 2;
    var self = this;
    google.maps.event.addListener(map, 'idle', function () { self.redraw(); });
    if (markers && markers.length) this.addMarkers(markers);
  };
  var P = MarkerClusterer.prototype;
  P.getMaxZoom = function () { return this.maxZoom_; };
  P.setMaxZoom = function (z) { this.maxZoom_ = z; };
  P.getGridSize = function () { return this.gridSize_; };
  P.getMarkers = function () { return this.markers_.slice(); };
  P.getClusters = function () { return this.clusters_.slice(); };
  P.addMarker = function (marker, nodraw) {
    if (this.markers_.indexOf(marker) < 0) this.markers_.push(marker);
    if (!nodraw) this.redraw();
  };
  P.addMarkers = function (markers, nodraw) {
    for (var i = 0; i < markers.length; i++) if (this.markers_.indexOf(markers[i]) < 0) this.markers_.push(markers[i]);
    if (!nodraw) this.redraw();
  };
  P.removeMarker = function (marker, nodraw) {
    var i = this.markers_.indexOf(marker);
    if (i < 0) return false;
    this.markers_.splice(i, 1);
    marker.setMap(null);
    if (!nodraw) this.redraw();
    return true;
  };
  P.clearMarkers = function () {
    this.clearClusters_();
    for (var i = 0; i < this.markers_.length; i++) this.markers_[i].setMap(null);
    this.markers_ = [];
  };
  P.clearClusters_ = function () {
    for (var i = 0; i < this.clusters_.length; i++) this.clusters_[i].setMap(null);
    this.clusters_ = [];
  };
  // Redraws of one turn of the page (a batch of added markers) coalesce into one.
  P.redraw = function () {
    if (this.pending_) return;
    this.pending_ = true;
    var self = this;
    setTimeout(function () { self.pending_ = false; self.redrawNow_(); }, 0);
  };
  P.redrawNow_ = function () {
    this.clearClusters_();
    var map = this.map_, zoom = map.getZoom(), scale = 256 * Math.pow(2, zoom), cells = {};
    var grouped = this.maxZoom_ === null || zoom <= this.maxZoom_;
    for (var i = 0; i < this.markers_.length; i++) {
      var m = this.markers_[i], pos = m.getPosition();
      if (!grouped || !pos || m.getVisible() === false) { m.setMap(map); continue; }
      var x = (pos.lng() + 180) / 360 * scale;
      var s = Math.sin(pos.lat() * Math.PI / 180);
      var y = (0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI)) * scale;
      var key = Math.floor(x / this.gridSize_) + ':' + Math.floor(y / this.gridSize_);
      (cells[key] = cells[key] || []).push(m);
    }
    for (var k in cells) {
      var list = cells[k];
      if (list.length < this.minimumClusterSize_) { list[0].setMap(map); continue; }
      var lat = 0, lng = 0;
      for (var j = 0; j < list.length; j++) { list[j].setMap(null); lat += list[j].getPosition().lat(); lng += list[j].getPosition().lng(); }
      var index = Math.min(5, String(list.length).length);
      var c = new google.maps.Marker({ position: new google.maps.LatLng(lat / list.length, lng / list.length), map: map,
        icon: { url: this.imagePath_ + index + '.png', anchor: new google.maps.Point(26, 26) },
        label: String(list.length), optimized: false });
      c.clusterMarkers = list;
      this.clusters_.push(c);
    }
  };
})();
