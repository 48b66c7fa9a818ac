// A stand-in for the map service's script library: what the map page touches,
// with window.__stub to fire map events and read objects back. Loading it a
// second time (the page asks twice) changes nothing.
(function () {
  if (typeof google === 'object' && google && google.maps) return;
  var W = 800, H = 600, all = [];
  var event = {
    addListener: function (obj, name, fn) {
      obj.__l = obj.__l || {};
      (obj.__l[name] = obj.__l[name] || []).push(fn);
      return { remove: function () { var a = obj.__l[name]; a.splice(a.indexOf(fn), 1); } };
    },
    trigger: function (obj, name) {
      var args = Array.prototype.slice.call(arguments, 2);
      var a = (obj.__l && obj.__l[name]) ? obj.__l[name].slice() : [];
      for (var i = 0; i < a.length; i++) a[i].apply(obj, args);
    },
    clearInstanceListeners: function (obj) { obj.__l = {}; }
  };
  function MVCObject() {}
  MVCObject.prototype.get = function (k) { return this['__' + k]; };
  MVCObject.prototype.set = function (k, v) { this['__' + k] = v; event.trigger(this, k + '_changed'); };
  MVCObject.prototype.setValues = function (o) { for (var k in o) this.set(k, o[k]); };
  function LatLng(lat, lng) { this.lat_ = Number(lat); this.lng_ = Number(lng); }
  LatLng.prototype.lat = function () { return this.lat_; };
  LatLng.prototype.lng = function () { return this.lng_; };
  function LatLngBounds(sw, ne) { this.sw_ = sw || null; this.ne_ = ne || null; }
  LatLngBounds.prototype.getSouthWest = function () { return this.sw_; };
  LatLngBounds.prototype.getNorthEast = function () { return this.ne_; };
  LatLngBounds.prototype.getCenter = function () {
    return new LatLng((this.sw_.lat() + this.ne_.lat()) / 2, (this.sw_.lng() + this.ne_.lng()) / 2);
  };
  LatLngBounds.prototype.extend = function (p) {
    if (!this.sw_) { this.sw_ = p; this.ne_ = p; return this; }
    this.sw_ = new LatLng(Math.min(this.sw_.lat(), p.lat()), Math.min(this.sw_.lng(), p.lng()));
    this.ne_ = new LatLng(Math.max(this.ne_.lat(), p.lat()), Math.max(this.ne_.lng(), p.lng()));
    return this;
  };
  LatLngBounds.prototype.contains = function (p) {
    return p.lat() >= this.sw_.lat() && p.lat() <= this.ne_.lat() && p.lng() >= this.sw_.lng() && p.lng() <= this.ne_.lng();
  };
  function Point(x, y) { this.x = x; this.y = y; }
  function Size(w, h) { this.width = w; this.height = h; }
  function MVCArray(a) { this.a_ = a || []; }
  MVCArray.prototype.getArray = function () { return this.a_; };
  MVCArray.prototype.getLength = function () { return this.a_.length; };
  MVCArray.prototype.getAt = function (i) { return this.a_[i]; };
  MVCArray.prototype.push = function (v) { this.a_.push(v); };
  MVCArray.prototype.setAt = function (i, v) { this.a_[i] = v; };

  // Web Mercator pixels of the whole world at a zoom.
  function px(ll, z) {
    var s = 256 * Math.pow(2, z), sn = Math.sin(ll.lat() * Math.PI / 180);
    return { x: (ll.lng() + 180) / 360 * s, y: (0.5 - Math.log((1 + sn) / (1 - sn)) / (4 * Math.PI)) * s };
  }
  function unpx(x, y, z) {
    var s = 256 * Math.pow(2, z), n = Math.PI - 2 * Math.PI * y / s;
    return new LatLng(180 / Math.PI * Math.atan(0.5 * (Math.exp(n) - Math.exp(-n))), x / s * 360 - 180);
  }

  function StreetViewPanorama(div, opts) { MVCObject.call(this); this.__visible = false; }
  StreetViewPanorama.prototype = Object.create(MVCObject.prototype);
  StreetViewPanorama.prototype.getVisible = function () { return !!this.__visible; };
  StreetViewPanorama.prototype.setVisible = function (v) { this.set('visible', !!v); };

  function Map(div, opts) {
    MVCObject.call(this);
    this.div_ = div; this.center_ = opts.center; this.zoom_ = opts.zoom; this.type_ = opts.mapTypeId || 'roadmap';
    this.opts_ = opts; this.known_ = false; this.sv_ = new StreetViewPanorama();
    this.panes_ = { overlayMouseTarget: document.createElement('div'), overlayImage: document.createElement('div') };
    div.appendChild(this.panes_.overlayMouseTarget); div.appendChild(this.panes_.overlayImage);
    stub.map = this;
    var self = this;
    setTimeout(function () { self.known_ = true; self.changed_(); }, 0);
  }
  Map.prototype = Object.create(MVCObject.prototype);
  Map.prototype.changed_ = function () { if (this.known_) { stub.boundschanges++; event.trigger(this, 'bounds_changed'); } };
  Map.prototype.getBounds = function () {
    if (!this.known_) return undefined;
    var c = px(this.center_, this.zoom_);
    return new LatLngBounds(unpx(c.x - W / 2, c.y + H / 2, this.zoom_), unpx(c.x + W / 2, c.y - H / 2, this.zoom_));
  };
  Map.prototype.getCenter = function () { return this.center_; };
  Map.prototype.setCenter = function (c) { this.center_ = c; this.changed_(); };
  Map.prototype.panTo = function (c) { this.setCenter(c); };
  Map.prototype.getZoom = function () { return this.zoom_; };
  Map.prototype.setZoom = function (z) { this.zoom_ = Math.max(0, Math.min(22, z)); event.trigger(this, 'zoom_changed'); this.changed_(); };
  Map.prototype.fitBounds = function (b) {
    var z = 0;
    for (var t = 22; t >= 0; t--) {
      var a = px(b.getSouthWest(), t), c = px(b.getNorthEast(), t);
      if (Math.abs(c.x - a.x) <= W && Math.abs(a.y - c.y) <= H) { z = t; break; }
    }
    this.zoom_ = z; this.center_ = b.getCenter(); this.changed_();
  };
  Map.prototype.setOptions = function (o) { for (var k in o) this.opts_[k] = o[k]; };
  Map.prototype.getMapTypeId = function () { return this.type_; };
  Map.prototype.setMapTypeId = function (t) { this.type_ = t; event.trigger(this, 'maptypeid_changed'); };
  Map.prototype.getStreetView = function () { return this.sv_; };
  Map.prototype.setStreetView = function (p) { this.sv_ = p; };
  Map.prototype.getDiv = function () { return this.div_; };

  function Marker(opts) {
    MVCObject.call(this);
    opts = opts || {};
    this.__visible = true; this.__clickable = true;
    for (var k in opts) if (k !== 'map') this['__' + k] = opts[k];
    all.push(this);
    if (opts.map) this.setMap(opts.map);
  }
  Marker.MAX_ZINDEX = 1000000;
  Marker.prototype = Object.create(MVCObject.prototype);
  Marker.prototype.setMap = function (m) { this.__map = m || null; };
  Marker.prototype.getMap = function () { return this.__map || null; };
  Marker.prototype.setPosition = function (p) { this.set('position', p); };
  Marker.prototype.getPosition = function () { return this.__position; };
  Marker.prototype.setIcon = function (i) { this.set('icon', i); };
  Marker.prototype.getIcon = function () { return this.__icon; };
  Marker.prototype.setVisible = function (v) { this.set('visible', !!v); };
  Marker.prototype.getVisible = function () { return this.__visible !== false; };
  Marker.prototype.setZIndex = function (z) { this.__zIndex = z; event.trigger(this, 'zindex_changed'); };
  Marker.prototype.getZIndex = function () { return this.__zIndex; };
  Marker.prototype.getClickable = function () { return this.__clickable !== false; };
  Marker.prototype.setOptions = function (o) { for (var k in o) this.set(k, o[k]); };
  Marker.prototype.setAnimation = function (a) { this.set('animation', a); };
  Marker.prototype.getAnimation = function () { return this.__animation || null; };
  Marker.prototype.getTitle = function () { return this.__title; };

  function OverlayView() {}
  OverlayView.prototype = Object.create(MVCObject.prototype);
  OverlayView.prototype.setMap = function (m) {
    var was = this.__map; this.__map = m || null;
    if (was && !m && this.onRemove) this.onRemove();
    if (m && !was) { if (this.onAdd) this.onAdd(); if (this.draw) this.draw(); }
  };
  OverlayView.prototype.getMap = function () { return this.__map || null; };
  OverlayView.prototype.getPanes = function () { return this.__map ? this.__map.panes_ : null; };
  OverlayView.prototype.getProjection = function () {
    var map = this.__map;
    if (!map) return null;
    return { fromLatLngToDivPixel: function (ll) {
      var c = px(map.center_, map.zoom_), p = px(ll, map.zoom_);
      return new Point(p.x - c.x + W / 2, p.y - c.y + H / 2); } };
  };

  function Shape(opts) {
    MVCObject.call(this); opts = opts || {};
    this.opts_ = opts;
    this.path_ = new MVCArray((opts.paths || opts.path || []).slice());
    all.push(this);
    this.__map = opts.map || null;
  }
  Shape.prototype = Object.create(MVCObject.prototype);
  Shape.prototype.setMap = function (m) { this.__map = m || null; };
  Shape.prototype.getMap = function () { return this.__map || null; };
  Shape.prototype.getPath = function () { return this.path_; };
  Shape.prototype.setOptions = function (o) { for (var k in o) this.opts_[k] = o[k]; };
  Shape.prototype.setPath = function (p) { this.path_ = new MVCArray(p.slice()); };
  Shape.prototype.get = function (k) { return (k in this.opts_) ? this.opts_[k] : this['__' + k]; };

  function Geocoder() {}
  Geocoder.prototype.geocode = function (r, cb) { cb([], 'ZERO_RESULTS'); };
  function StreetViewService() {}
  // Answers with what a test put in __stub.directions, after the call returns.
  function DirectionsService() {}
  DirectionsService.prototype.route = function (request, cb) {
    stub.directionsrequest = request;
    var answer = stub.directions;
    setTimeout(function () { cb(answer.result, answer.status); }, 0);
  };
  StreetViewService.prototype.getPanorama = function (r, cb) { setTimeout(function () { cb(null, 'ZERO_RESULTS'); }, 0); };

  var stub = {
    map: null, boundschanges: 0,
    latlng: function (lng, lat) { return new LatLng(lat, lng); },
    click: function (lng, lat) { event.trigger(stub.map, 'click', { latLng: new LatLng(lat, lng) }); },
    move: function (lng, lat) { event.trigger(stub.map, 'mousemove', { latLng: new LatLng(lat, lng) }); },
    clickobject: function (obj, lng, lat) { event.trigger(obj, 'click', { latLng: new LatLng(lat, lng) }); },
    bounds: function (w, s, e, n) { stub.map.fitBounds(new LatLngBounds(new LatLng(s, w), new LatLng(n, e))); },
    tiles: function () { event.trigger(stub.map, 'tilesloaded'); },
    idle: function () { event.trigger(stub.map, 'idle'); },
    maptype: function (t) { stub.map.setMapTypeId(t); },
    directions: { status: 'ZERO_RESULTS', result: null }, directionsrequest: null,
    // A marker dragged to a point, then the mouse released there.
    drag: function (marker, lng, lat) { marker.setPosition(new LatLng(lat, lng)); event.trigger(marker, 'drag', { latLng: new LatLng(lat, lng) }); },
    mouseup: function (marker, lng, lat) { event.trigger(marker, 'mouseup', { latLng: new LatLng(lat, lng) }); },
    onmap: function () { return all.filter(function (o) { return o.getMap() !== null; }).length; }
  };
  window.__stub = stub;
  window.google = { maps: {
    Map: Map, Marker: Marker, OverlayView: OverlayView, Polygon: Shape, Polyline: Shape, LatLng: LatLng,
    LatLngBounds: LatLngBounds, Point: Point, Size: Size, MVCArray: MVCArray, MVCObject: MVCObject, event: event,
    Geocoder: Geocoder, DirectionsService: DirectionsService, TravelMode: { DRIVING: 'DRIVING' },
    Animation: { BOUNCE: 1, DROP: 2 }, StreetViewService: StreetViewService,
    StreetViewPanorama: StreetViewPanorama, StreetViewStatus: { OK: 'OK', ZERO_RESULTS: 'ZERO_RESULTS' },
    MapTypeId: { ROADMAP: 'roadmap', HYBRID: 'hybrid', SATELLITE: 'satellite', TERRAIN: 'terrain' },
    SymbolPath: { CIRCLE: 0, FORWARD_CLOSED_ARROW: 3 },
    places: { AutocompleteService: function () {} }, geometry: { spherical: {} } } };
})();
