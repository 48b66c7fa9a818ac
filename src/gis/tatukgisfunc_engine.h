#pragma once
// The wrapper of one map viewer: turns mouse, wheel, click and key input into
// the program's map modes, delays single clicks so that a double click cancels
// them, keeps the fixed layers above and below the map set layers, draws the
// ocean, orders every layer of the viewer, and draws point symbols from image
// files. Also the conversions between the program's extent record and the
// canvas' extent, and the one measure of the view scale. Main thread only.

#include "foundation/GISFunc.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mapviewer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class QWidget;
class vozizuvavezovuv;

using TGIS_ViewerWnd = vo::mapcanvas::tmapviewer;
using TGIS_LayerVector = vo::mapcanvas::tmaplayer;
using TGIS_Shape = vo::mapcanvas::tmapshape;
using TGIS_Extent = vo::mapcanvas::mapextent;

enum agismode : std::uint8_t {
    gmpan = 0,
    gmzoomin = 1,
    gmzoomout = 2,
    gminfo = 3,
    gmselect = 4,
    gmzoomrect = 5,
    gmedit = 6,
    gmeditpan = 7,
    gmforcedpan = 8
};

// A lower value is drawn higher among the top layers.
enum afixedlayertypes : std::uint8_t {
    fltunknown = 0,
    fltedit = 1,
    fltasset = 2,
    fltreplay = 3,
    flttripinfo = 4,
    flttrip = 5,
    fltpoi = 6,
    fltaoi = 7,
    flocean = 8
};

// The user object of every layer the program adds to a viewer.
class alayerinfoobject : public vo::mapcanvas::tlayeruserobject
{
public:
    std::int64_t id = 0;        // layer id of a map set layer; 0 for fixed layers
    bool keepposition = false;  // a fixed layer: placed by the top and bottom lists
    bool mapsystem = false;     // the view's own layer; never removed by clearlayers
    std::uint8_t layerpos = 0;  // drawing position among map layers
    std::uint8_t layertype = 0;
    afixedlayertypes fixedlayertype = fltunknown;
    std::uint8_t symbolid = 0;
    QString descname;
};

// The user object of the layer when it is an alayerinfoobject, else none.
alayerinfoobject* layerinfo(const vo::mapcanvas::tmaplayer* layer);

// Extent conversions: minimum x = left, minimum y = bottom, maximum x = right,
// maximum y = top.
TGIS_Extent setgisextent(const afloatrect& rect);
TGIS_Extent setgisextent(double left, double top, double right, double bottom);
afloatrect tgis2floatrect(const TGIS_Extent& extent);
// The shape's centroid.
afloatpoint shape2floatpoint(const TGIS_Shape* shape);

// The view scale: the view's width on screen in metres at a logical 96 DPI
// (pixels / 96 x 0.0254) over its width on the ground in metres along its
// middle latitude. Every scale comparison of the map code uses it.
double gisviewscale(const TGIS_Extent& visible, int widthpixels);
// Puts gisviewscale in use for every viewer (done by the wrapper and the map
// engine's display objects; repeated calls do nothing more).
void usegisviewscale();

class ttatukengine : public QObject
{
public:
    using aerrorproc = std::function<void(const QString& text)>;
    using anotifyproc = std::function<void(QObject* sender)>;
    using ainfoclick = std::function<void(QObject* sender, double x, double y)>;
    using apreonclick = std::function<bool(QObject* sender, double x, double y)>;

    ttatukengine(TGIS_ViewerWnd* viewer, QWidget* frame, aerrorproc errorproc);
    ~ttatukengine() override;

    void setgismode(agismode mode);
    agismode gismode() const { return fgismode; }
    int getnoofmaplayers() const;
    void zoomToscale(double x, double y, double scale);
    void changeextents(const afloatrect& extent);
    void addoceanlayer();
    // Adds the given layer (ownership passes to the viewer) or, with none, a
    // new empty vector layer, as a fixed layer on top or at the bottom; sorts
    // all layers when asked. The caller attaches the layer's user object.
    TGIS_LayerVector* addtofixedlayers(bool ontop, std::unique_ptr<TGIS_LayerVector> layer,
                                       afixedlayertypes fixedlayertype, bool sort);
    void removeafixedlayer(TGIS_LayerVector* layer, bool ontop);
    void clearlayers(bool removealllayers);
    void sortlayers();
    // Paint event of the symbol layers.
    void drawsymbol(TGIS_LayerVector* sender, TGIS_Shape* shape);
    void writeerror(const QString& text);
    // The delayed click: what the click timer runs when it fires.
    void mapclick();

    // ---- state (as the map frame and the map engine use it)
    QPointer<TGIS_ViewerWnd> fgis;
    QPointer<QWidget> fownerframe;
    aerrorproc ferrorproc;
    vozizuvavezovuv* fmapengine = nullptr;
    std::vector<TGIS_LayerVector*> toplayers;
    std::vector<TGIS_LayerVector*> bottomlayers;
    bool factive = true;
    bool factivated = false;
    vo::mapcanvas::shiftstate holdshift = 0;
    qint64 holdtime = 0; // ms of fclock
    bool mouseisdown = false;
    QPoint startclickpos, newclickpos;
    bool mousehasmoved = false;
    QTimer* clicktimer = nullptr;
    agismode holdmapstate = gmpan;
    vo::mapcanvas::shiftstate clickstate = 0;
    ainfoclick foninfoclick;
    apreonclick fpreonclick;
    QPointer<QWidget> fcovercontrol;
    bool fusermapsactive = true;
    anotifyproc fcreateusermapproc;
    anotifyproc fcloseusermapproc;
    // Milliseconds of a steady clock (replaceable by tests).
    std::function<qint64()> fclock;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createengine();
    void gisMouseDown(QObject* sender, vo::mapcanvas::mousebutton button, vo::mapcanvas::shiftstate shift, int x,
                      int y);
    void gisMouseUp(QObject* sender, vo::mapcanvas::mousebutton button, vo::mapcanvas::shiftstate shift, int x,
                    int y);
    void gisMouseMove(QObject* sender, vo::mapcanvas::shiftstate shift, int x, int y);
    void gisClick(QObject* sender);
    void gisKeyDown(QObject* sender, int& key, vo::mapcanvas::shiftstate shift);
    bool wheel(QEvent* event);

    agismode fgismode = gmpan;
    TGIS_ViewerWnd::mouseevent feonmousedown, feonmouseup;
    TGIS_ViewerWnd::mousemoveevent feonmousemove;
    TGIS_ViewerWnd::notifyevent feonclick, feonenter, feonexit;
    TGIS_ViewerWnd::keyevent feonkeydown;
};
