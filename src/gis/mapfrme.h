#pragma once
// The map frame: the one map view that every panel with a map embeds. It holds
// two pages of one page control and shows one of them: the local page (a map
// viewer driven by a ttatukengine and registered with the map engine) and the
// web page (a panel into which the browser pool places the map page, driven by
// a web map bridge). It keeps the work, asset and client layers of the local
// page, the live, previous and default extents, the status-bar texts, the
// mouse modes, the zoom lock and the pause of asset following.
// Main thread only; its timer threads hand their work to the main thread.

#include "data/gen3func.h"
#include "foundation/GISFunc.h"
#include "foundation/threadfunc_locks.h"
#include "gis/trackinfostrip.h"

#include "foundation/universal_catalogue.h"

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QImage;
class QLabel;
class QMenu;
class QSlider;

class QStackedWidget;
class QTimer;
class QToolButton;
class TIntList;
class agmenginebase;
class amapinfocard;
class Tmaptripinfoframe;
class timagelist;
class tsimpletimethread;
class ttatukengine;
class ttatukmapdisplayobject;
class ttatukmapsearchobject;
class ttriggerthread;
class tstackedmessagebox;
namespace vo::mapcanvas {
class tmaplayer;
class tmapshape;
class tmapviewer;
enum class labelposition;
} // namespace vo::mapcanvas

enum agismode : std::uint8_t;
enum afixedlayertypes : std::uint8_t;

// Page index of the page control.
enum zqmapframetypes : std::uint8_t { mftgis = 0, mftgm = 1 };
// amapclickfuncs and areplayassettype come with the catalogue of universal.h.
enum tmapmode : std::uint8_t {
    mmpan = 0,
    mmzoomin = 1,
    mmzoomout = 2,
    mminfo = 3,
    mmselect = 4,
    mmzoomrect = 5,
    mmedit = 6,
    mmeditpan = 7,
    mmforcedpan = 8
};

// Gap kept between the track info panel and the page control's edges.
constexpr int mapgapleft = 10;
constexpr int mapgaptop = 10;
constexpr int mapgapright = 10;
constexpr int mapgapbottom = 10;

class Tmapframe;

// ---------------------------------------------------------------- panels made through factories
//
// The frame includes no panel above it: the tracking strip and the web-map
// side panel are made through factories their libraries register. Until one
// is registered the track info panel stays empty and the side panel is not made.

// The compact tracking strip shown in the track info panel.

// The web-map side panel (place search, routes, directions).
class agooglemapfuncpanel
{
public:
    virtual ~agooglemapfuncpanel() = default;
    virtual QWidget* widget() = 0;
    virtual void delayedstart() = 0;
    // True when it used the click for the route point of that edit box.
    virtual bool maprouteclick(QWidget* edit, double longitude, double latitude) = 0;
    virtual void directionresultreceived(const QString& data) = 0;
    virtual void directionchangereceived(const QString& data) = 0;
    virtual void reseteditmap() = 0;
    // Directions to a point, and a route for an asset (nothing by default).
    virtual void triggernavigate(const afloatpoint& point, const QString& placeid, const QString& locationtext)
    {
        (void)point, (void)placeid, (void)locationtext;
    }
    virtual void triggerassetroute(std::uint32_t assetid, const QString& assetname)
    {
        (void)assetid, (void)assetname;
    }

    QPointer<Tmapframe> fownermap;
};
using agooglemapfuncpanelfactory = std::function<std::unique_ptr<agooglemapfuncpanel>(QWidget* owner)>;
void registergooglemapfuncpanel(agooglemapfuncpanelfactory factory);
// The registered side panel for the frame, or none.
std::unique_ptr<agooglemapfuncpanel> creategooglemapfuncpanel(QWidget* owner);

// Whether the web page can load at all (default: the browser pool exists).
// Without it the frame starts on the local page with the web page unavailable.
std::function<bool()>& gmwebmapavailable();

// The image of a status-bar button: index into the image list, kept as the
// button's "imageindex" property.
void setbuttonimage(QToolButton* button, timagelist* images, int index);
int buttonimage(const QToolButton* button);

// Where a marker box opens: above the click, kept at y 0 or more and ending
// at the control's right edge at most.
QPoint infoboxplacement(QPoint cp, QSize box, int controlwidth);

// ---------------------------------------------------------------- trip records

// One trip layer of the frame.
struct atriplayermanagerecord
{
    QString tableref;                 // layer id
    bool tableexists = false;         // the trip shapefile existed when the layer was added
    std::uint32_t assetid = 0;        // the asset whose trips the layer holds
    afloatrect lastextents;           // the frame's extents when it stopped being the active layer
    std::int32_t focusedtripUID = -1; // trip drawn on top; -1 none
    std::int32_t singletripUID = -1;  // the only trip drawn; -1 all
    bool parkedrecordonly = false;    // the layer shows only a parked position
    std::uint32_t parkedUID = 0;
    afloatpoint parkedlocation;
    afloatrect presingleextents; // extents before single-trip mode began
    bool parkediconhidden = false;
    bool tripmarkervisible = false;
    afloatpoint tripmarkerlonglat;
    aassetstatusclass tripmarkersymbol = ascunknown;
    std::uint32_t tripmarkercolor = 0;
    std::uint16_t tripmarkerheading = 0;
};

// One trip to draw.
struct atripdisplayrecord
{
    QString tableref; // layer id
    std::int32_t tripUID = 0;
    bool visible = false;
    QString seachtext; // the layer query that selects the trip's shapes
    std::uint32_t strokecolor = 0;
    double strokeopacity = 0;
    std::int32_t strokewidth = 0;
    afloatpoint startlocation, endlocation;
};

// One stop marker.
struct atripstoppedrecord
{
    QString tableref;
    std::int32_t tripUID = 0;
    std::uint32_t starttime = 0;
    afloatpoint location;
};

// One trip marker sent by the last full sync (markertype 1 start, 2 end, 3 stop, 4 parked).
struct atripmarkerrecord
{
    std::uint32_t markerno = 0; // its index in the marker list
    std::uint32_t assetid = 0;
    std::int32_t tripUID = 0;
    std::uint8_t markertype = 0;
    afloatpoint location;
};

// One replayed asset.
struct areplayassetrecord
{
    QString assetid; // the replay key
    std::int32_t tripUID = 0;
    bool zoom = false; // zoom in on the next position
    bool follow = false;
    bool displaylabel = false;
    QString labeltxt;
    std::uint16_t labelwidth = 0; // pixels
    apositionrecord position;     // the last position received
};

// What one page makes of the trip step of its sync (Tmapframe::tripstep).
struct atripstepdraw
{
    // Draws the shapes of the layer that the trip's query selects and gives the
    // first and the last point of its line; false when it selects none.
    std::function<bool(const atripdisplayrecord& trip, vo::mapcanvas::tmaplayer& layer, afloatpoint& first,
                       afloatpoint& last)>
        trip;
    // After each trip drawn, with the active layer's record (may be empty).
    std::function<void(const atriplayermanagerecord& layer)> aftertrip;
    // Each marker as it is appended to the marker list.
    std::function<void(const atripmarkerrecord& marker)> marker;
    // The focused trip, after everything else (may be empty).
    std::function<void(std::int32_t tripuid)> focused;
    // The start of the fault text of a marker that fails.
    QString markerfault;
};

// Keys of the trip, stop and replay dictionaries.
QString tripkey(const QString& layerid, std::int32_t tripuid);
QString tripstopkey(const QString& layerid, std::int32_t tripuid, std::uint32_t starttime);
QString replaykey(std::uint32_t assetid, areplayassettype kind);

// Appends the points of the layer's shapes matching the query to the text
// file, one "longitude,latitude,0" line each (8 decimals, carriage return,
// Windows-1252). Throws std::runtime_error when the file cannot be opened.
void exportpolylinetofile(vo::mapcanvas::tmaplayer* wrklayer, const QString& searchtxt, const QString& exportname);

// ---------------------------------------------------------------- the frame

class Tmapframe : public QWidget
{
public:
    using TNotifyEvent = std::function<void(QObject* sender)>;
    // Who asked for the assets of a layer: an aassetownertypes (0: nobody) and its id.
    struct aassetrequestowner
    {
        std::uint8_t ownertype = 0;
        std::uint32_t ownerid = 0;
    };
    using aassetinforeqfunc = std::function<void(std::uint32_t layerid, aassetrequestowner& owner)>;

    Tmapframe(QWidget* AOwner, bool pdelaystart);
    ~Tmapframe() override;
    Tmapframe(const Tmapframe&) = delete;
    Tmapframe& operator=(const Tmapframe&) = delete;

    // ---- life
    void OnShow();
    void OnClose();
    void DelayedStartTrigger();
    // The bus callback: does nothing.
    void systemmessages(std::uint8_t msgid, const QString& msgdata);
    void writeerror(const QString& text);

    // ---- pages
    void setstartmaptype(std::uint8_t maptype);
    void changemaptype(std::uint8_t maptype);
    std::uint8_t getactivemaptype() const;
    QWidget* getmapwebpage() const;
    void Local1Click(QObject* Sender);
    void GoogleMap1Click(QObject* Sender);
    void mapselectbtnClick(QObject* Sender);
    void mappagerChange(QObject* Sender);
    // A page whose Tag is 1 is unavailable.
    int pagetag(int page) const;
    void setpagetag(int page, int tag);
    // On: the web page available (Tag 0) and its menu item shown; off: Tag 1.
    void switchongooglemaps(bool on);

    // ---- focus, size
    void FrameEnter(QObject* Sender);
    void FocusOnMap();
    void FrameResize(QObject* Sender);
    void browserresize(QObject* Sender);
    void frameresizeevent(QObject* Sender);

    // ---- layers
    void buildworklayers();
    void addmultiassetassetlayer(std::uint32_t layerid);
    void removemultiassetassetlayer(std::uint32_t layerid);
    void clearmultiassetassetlayer(std::uint32_t layerid);
    void setassetmaplayer(std::uint32_t layerid);
    std::uint32_t assetmaplayer() const { return factiveassetmaplayer; }
    // The asset layer of the id, or none.
    vo::mapcanvas::tmaplayer* assetlayer(std::uint32_t layerid) const;
    vo::mapcanvas::tmaplayer* addmaplayer(const QString& mapfile, bool refreshmap);
    // The viewer takes the layer over (and frees it when it is removed).
    void addaworklayer(vo::mapcanvas::tmaplayer* layer, afixedlayertypes layerclass, bool refreshmap);
    void removeaworklayer(vo::mapcanvas::tmaplayer* layer, bool refreshmap);
    void removeworklayers();
    void sortlayers();
    void clearTatukLayers(bool Deleteall);
    void builduserlayers(QObject* Sender);
    void removeuserlayers(QObject* Sender);
    void poiactivemenuClick(QObject* Sender);
    void aoiactivemenuClick(QObject* Sender);

    // ---- client filter
    void setorgids(const QString& vorgids);
    void addclientfilters(std::uint32_t vorgid, const QString& vvpfilters, bool increment);
    void delclientfilters(std::uint32_t vorgid, const QString& vvpfilters);
    void clearclientfilters();
    void buildclientfilters();
    std::int64_t getprimaryorgid() const;

    // ---- extents and view
    void setlivemapextents(bool forceprev, double left, double top, double right, double bottom);
    void setlivemapextents(bool forceprev, const afloatrect& r);
    void setnewextents(const afloatrect& extents, bool keeplevel, bool forceupdate);
    void setdefaultextents(const afloatrect& value);
    void zoomtoassetlayerextents(std::uint32_t layerid);
    void zoomtotriplayerextents();
    void zoomtotrip(std::int32_t tripno, bool forcezoom);
    void forcenewextents();
    void pantocenter(const afloatpoint& center);
    void zoomToscale(double x, double y, double scale);
    void getmapwidths(TPoint& size) const;
    void refreshmaps();
    void redrawmaps();
    void resyncmaps();
    void reload();
    void refreshclusters(QObject* Sender);
    void gisAfterVisibleExtentChanged(QObject* Sender);

    // ---- status-bar texts
    void gisMouseMove(QObject* Sender, int shift, int X, int Y);
    void displaymapmousecoord(double x, double y);
    void setcoordformat(tcoordformat value);
    void coordpanelClick(QObject* Sender);
    void areapanelClick(QObject* Sender);

    // ---- modes and settings
    void setgismode(tmapmode value);
    void setgismode_ex(tmapmode mode, bool force);
    void setmapfunction(agismode mfunc);
    void setzoomlock(bool value);
    void setfocusedassetpaused(bool value);
    void delayedassetrefocus(QObject* Sender);
    void setfloatmapproc(TNotifyEvent proc);
    void setsimplemap(bool value);
    void setinfomessagebox(tstackedmessagebox* box);
    void setcoveringcontrol(QWidget* control);
    void setpreonclick(std::function<bool(QObject* sender, double x, double y)> proc);
    bool getgmmapactivated() const;
    bool getgmmapready() const;
    int getzoomlevel() const;
    std::uint8_t getgmmaptype() const;
    void setgmmaptype(std::uint8_t value);
    void setassetlabelvisible(bool value);
    bool getpaused() const;
    void setpaused(bool value);
    void onmapchanging(QObject* Sender);
    void onmapchangcomplete(QObject* Sender);

    // ---- web map synchronisation (mapfrme_websync.cpp)
    void gmmapisready(QObject* Sender);
    void gmmapfailed(QObject* Sender);
    void gmextentschange(QObject* Sender, const afloatrect& extents);
    void gmmousemove(QObject* Sender, double longitude, double latitude);
    void gmmouseclick(QObject* Sender);
    void populatepolygongeomerty(const QString& data);
    void executegmcommand(const QString& command);
    void populategmmapobjects();
    void populategmmapeditobj();
    // Takes the page's edit geometry into the shape being edited. The wait
    // for the page runs the event loop: false when the frame was freed
    // meanwhile, and then nothing of it may be touched any more.
    bool synceditgeodata(bool mapchange);
    void syncgmmap();
    void gmrefreshtimerTimer(QObject* Sender);
    void mapzoombarPropertiesChange(QObject* Sender);
    void GMBrowserWindowClosing(QObject* Sender, bool childwindow, bool& cancel);
    void setclusterflag(bool value);
    void addtoclusterlist(std::uint32_t passetid);
    void delfromclusterlist(std::uint32_t passetid);
    void clearclusterlist();
    // Main-thread ends of the hand-overs of worker threads; each carries its text.
    void threadedgmexecute(const QString& text);
    void threadedsetextents(const QString& text);
    void threadedpantocenter(const QString& text);
    void Road1Click(QObject* Sender);
    void Hybrid1Click(QObject* Sender);
    void Satellite1Click(QObject* Sender);
    void errain1Click(QObject* Sender);
    void setmapstyle(QObject* Sender, std::uint8_t id);
    void changegmzoom(std::int8_t zoominc);
    void ResetMap1Click(QObject* Sender);
    void ResetTheMap();
    void ZoomLevel1Click(QObject* Sender);
    void OpenStreetview(double Long, double lat, std::uint16_t heading, std::uint8_t zoom, std::int32_t pitch);
    void CloseStreetView();
    void streetviewbtnClick(QObject* Sender);
    void cancelfollowbtnClick(QObject* Sender);
    void pausefollowassetbtnClick(QObject* Sender);
    void zoomtoassetbtnClick(QObject* Sender);
    void lockzoomlevelbtnClick(QObject* Sender);
    void zoomtolocation(const afloatpoint& location, double distance);
    void centertolocation(const afloatpoint& location);
    // The live extents become r, and the view of the active page when it can show them.
    void showextents(const afloatrect& r);
    // Connects the refresh timer, the zoom bar and the status-bar buttons to
    // the handlers above (once; the web handlers call it too).
    void bindwebsync();
    // Wait of synceditgeodata for the page's answer, in milliseconds.
    int fgeodatawait = 5000;
    bool fwebsyncbound = false;
    // Counts one street-view opening (the web-map usage counter by default).
    std::function<void()> fcountstreetview;

    // ---- asset markers (mapfrme_markers.cpp)
    QString getdrawsymbol(std::uint8_t assetclass, std::uint8_t symboltype, std::uint16_t headingval) const;
    // The prepared picture of the file, or a null image.
    QImage preparesymbol(const QString& symbolfile);
    void addmultimapasset(std::uint32_t maplayerid, std::uint8_t vassetclass, std::uint32_t assetid,
                          const afloatpoint& geopos, std::uint16_t vheading, const QString& vcaption,
                          const QString& vlabel, std::uint8_t vsymbolid, std::uint8_t vsymbol,
                          std::uint32_t statuscolor, std::uint8_t vmapobj);
    void movemultimapasset(std::uint32_t maplayerid, std::uint32_t assetid, bool pmovemap, const afloatpoint& geopos,
                           std::uint16_t vheading, std::uint32_t statuscolor, std::uint8_t vsymbolid,
                           const QString& vlabel, std::uint8_t vmapobj);
    void delmultimapasset(std::uint32_t maplayerid, std::uint32_t assetid, std::uint8_t vmapobj);
    // Moves made off the main thread wait for one hand-over to the main
    // thread, which applies all of them with one canvas update.
    struct amarkermoves;
    static std::shared_ptr<amarkermoves> makemarkermoves();
    std::shared_ptr<amarkermoves> fmarkermoves = makemarkermoves();
    void applymarkermoves();
    // Moves waiting for the hand-over.
    std::size_t pendingmarkermoves() const;
    void zoomtomultimapasset(std::uint32_t maplayerid, std::uint32_t assetid, double distance, std::uint8_t maplayer,
                             std::uint8_t vmapobj);
    void gotomultimapasset(std::uint32_t maplayerid, std::uint32_t assetid, std::uint8_t maplayer,
                           std::uint8_t vmapobj, bool ignoreifonmap);
    QString getvisibleassets(std::uint32_t layerid);
    void addasset(std::uint8_t vassetclass, std::uint32_t assetid, const afloatpoint& geopos, std::uint16_t vheading,
                  const QString& vcaption, const QString& vlabel, std::uint8_t vsymbolid, std::uint8_t vsymbol,
                  std::uint32_t statuscolor, std::uint8_t vmapobj);
    void moveasset(std::uint32_t assetid, const afloatpoint& geopos, std::uint16_t vheading, std::uint32_t statuscolor,
                   const QString& vcaption, const QString& vlabel, std::uint8_t vsymbolid, std::uint8_t maplayer,
                   std::uint8_t vmapobj);
    void delasset(std::uint32_t assetid, std::uint8_t vmapobj);
    void zoomtoasset(std::uint32_t assetid, double distance, std::uint8_t maplayer, std::uint8_t vmapobj);
    void gotoasset(std::uint32_t assetid, std::uint8_t maplayer, std::uint8_t vmapobj);
    void setfocusedasset(std::uint32_t assetid);
    void drawassetsymbol(vo::mapcanvas::tmaplayer* sender, vo::mapcanvas::tmapshape* shape);
    void drawassetlabel(vo::mapcanvas::tmaplayer* sender, vo::mapcanvas::tmapshape* shape,
                        vo::mapcanvas::labelposition where,
                        QPoint& position, const QRect& area);
    // The folder of the asset pictures (the map engine's root by default).
    std::function<QString()> fsymbolfolder;
    // The pictures and field positions the asset drawing keeps between shapes.
    struct aassetdrawcache;
    std::shared_ptr<aassetdrawcache> fassetdrawcache;

    // ---- trips, stops and replay (mapfrme_trips.cpp)
    void addtripslayer(const QString& layerid, const QString& layerfile, std::uint32_t passetid);
    void removetriplayer(const QString& layerid);
    void setactivetripfile(const QString& value);
    void addvisibletrip(const QString& layerid, std::int32_t tripuid, const QString& searchtxt,
                        const afloatpoint& startpos, const afloatpoint& endpos, std::uint32_t tripcolor,
                        double tripopacity, std::int32_t tripwidth);
    void removevisibletrip(const QString& layerid, std::int32_t tripuid);
    void removevisibletrips(const QString& layerid);
    void addtripstoppedobjecttrip(const QString& layerid, std::int32_t tripuid, std::uint32_t starttime,
                                  const afloatpoint& location);
    void removetripstoppedobject(const QString& layerid, std::int32_t tripuid, std::uint32_t starttime);
    void removetripstopobjects(const QString& layerid);
    void addtripparkedrecord(const QString& layerid, std::uint32_t parkeduid, const afloatpoint& location);
    void resettripparkedrecord(const QString& layerid);
    void setfocusedtrip(const QString& layerid, std::int32_t tripuid);
    void setsingletrip(const QString& layerid, std::int32_t tripuid);
    void movetripmarker(const QString& layerid, const afloatpoint& geopos, std::uint16_t vheading,
                        std::uint32_t statuscolor, aassetstatusclass vsymbolid);
    void cleartripmarker(const QString& layerid);
    void addreplayassetobject(areplayassettype replaytype, std::uint32_t passetid, std::int32_t ptripUID,
                              bool pshowlabel, const QString& plabeltext, const apositionrecord& positiondata);
    void deletereplayassetobject(areplayassettype replaytype, std::uint32_t passetid);
    // Called on a video stream's thread: hands everything to the main thread.
    void replaypositionreceived(areplayassettype ppositiontype, std::uint32_t passetid, const QString& posrecord);
    void exportpolylinestofile(const QString& exportname);
    // The trip step of the full object sync.
    void populatetripobjects();
    // The trip step as both pages share it: the active layer's parked marker,
    // or its trips with their start and end markers, then every stop, then the
    // focused trip; the marker list is appended to as the markers go.
    void tripstep(const atripstepdraw& draw);

    // ---- trips on the local page (mapfrme_tripsgis.cpp)
    // The trip step of the local page: the lines of the trips in their own
    // colours (the focused one on top) and the trip, stop, parked and trip
    // position markers, as the two trip layers of the viewer. Runs before the
    // viewer draws, when the trips changed since it last ran.
    void populategistripobjects();
    // The trips changed: the local page makes its trip layers again at its next drawing.
    void gistripschanged();
    // A plain click on the local page at the point of the viewer: the trip
    // position marker, a trip marker or a trip line under it opens its box as a
    // marker click of the web page does; false when none is there.
    bool gistripclick(const QPoint& at);
    // The viewer's click (after the double-click wait): a plain click in pan mode tries the trips.
    void gisclick(QObject* Sender);
    bool fgistripschanged = false;
    vo::mapcanvas::tmaplayer* gistriplayer = nullptr;     // the trip lines (held by the viewer)
    vo::mapcanvas::tmaplayer* gistripinfolayer = nullptr; // the trip markers (held by the viewer)

    // ---- track info panel, printing and place lists (mapfrme_trackinfo.cpp)
    // Decides what the track info panel shows and shows or hides it.
    void trackinfoactivate();
    void populatetrackinfo();
    bool getinfopanelvisible() const;
    void setinfopanelvisible(bool value);
    void setfollowposrecord(const auipositionrecord& value);
    void settrackposrecord(const auipositionrecord& value);
    void setvideoposrecord(const auipositionrecord& value);
    // kind: 1 follow, 2 track, 3 video.
    void setpositiondatarecord(const auipositionrecord& value, std::uint8_t kind);
    void floatmapbtnClick(QObject* Sender);
    void mapexpandbtnClick(QObject* Sender);
    void triggernavigate(const afloatpoint& point, const QString& placeid, const QString& locationtext);
    void triggerassetroute(std::uint32_t assetid, const QString& assetname);
    void PrintMapmenuClick(QObject* Sender);
    void populatePOISearchList(std::vector<zqtextsearchrecord>& list, const QStringList& words);
    void populateAOISearchList(std::vector<zqtextsearchrecord>& list, const QStringList& words);
    void est1Click(QObject* Sender);
    void DebugToggle1Click(QObject* Sender);
    // The picture the map report is made of (the web page's view by default).
    std::function<QImage()> fmapsnapshot;
    // Copies of the replay positions of the track info panel (read under freplayassetslock).
    auipositionrecord videoposdata() const;
    auipositionrecord trackposdata() const;

    // ---- shape editing and user symbols (mapfrme_edit.cpp)
    // Opens an edit of the owner's editing copy of a shape (part: on the local page).
    void editshape(vo::mapcanvas::tmapshape* editshp, int part, std::int32_t editUID);
    void editundo();
    void editredo();
    void editrevert();
    // Ends the edit and discards it: the edited copy is deleted from its layer.
    void canceledit();
    // The shape as edited so far (none without an edit).
    vo::mapcanvas::tmapshape* geteditshape();
    void zoomtoshape(vo::mapcanvas::tmapshape* workshape, bool flash);
    void gotoshape(vo::mapcanvas::tmapshape* workshape, bool flash);
    // Flashes the current copy of the shape in its layer of the local page: it
    // is hidden and shown again fflashcount times, fflashms apart, and ends as
    // it was. A shape or layer gone meanwhile ends the flash.
    void flashshape(vo::mapcanvas::tmapshape* workshape);
    void flashtimerTimer();
    int fflashcount = 3;
    int fflashms = 150;
    QTimer* fflashtimer = nullptr;
    QString fflashlayer;
    int fflashuid = -1;
    int fflashsteps = 0; // hide and show steps left
    bool fflashhidden = false;
    void reseteditmap();
    // symbolid: a zqmapsymbols (0 none, 1 point of interest).
    void setlayersymbols(vo::mapcanvas::tmaplayer* setlayer, int symbolid);
    void drawusersymbol(vo::mapcanvas::tmaplayer* sender, vo::mapcanvas::tmapshape* shape);
    void drawuserlabel(vo::mapcanvas::tmaplayer* sender, vo::mapcanvas::tmapshape* shape,
                       vo::mapcanvas::labelposition where, QPoint& position, const QRect& area);

    // ---- handlers of later work (mapfrme_hooks.cpp): clicks, information
    // boxes, the function menu, shape editing, the track info strip
    void setupfunctionpopup();
    void extentswitchClick(QObject* Sender);
    void functionbtnClick(QObject* Sender);
    // Back to the previous extent (none yet: nothing); repeated clicks swap two views.
    void ZoomToPrevBtnClick(QObject* Sender);
    void ZoomtoAllBtnClick(QObject* Sender);
    void clustervisiblebtnClick(QObject* Sender);
    // The text in the program's message pop-up beside the frame.
    void DisplayInfoMessage(const QString& text);
    // Each time the menu opens: the items that depend on the client maps and
    // on the user level.
    void gefunctionpopupPopup(QObject* Sender);
    // Copies the owner's items (caption, shortcut, click) into the menu, shown on both pages.
    void addtofunctiopopup(QMenu* addmenu);
    void oninfoclick(QObject* Sender, double x, double y);
    // The point info panel for the location, centred 10 pixels above the
    // bottom of the pages; lockpoibtn hides its create button.
    void displayinfolabel(const QString& text, const afloatpoint& location, bool lockpoibtn);
    // Frees the point info panel and removes the click marker from the page.
    void mappointinfocontainerClose(QObject* Sender);
    void onmapclick(QObject* Sender, double x, double y);
    void onmapmarkerclick(const QString& data);
    // Opens the box of the last marker click (10 ms after it, outside the browser's callback).
    void delayinfoboxTimer(QObject* Sender);
    void mapinfocontainerShow(QObject* Sender);
    // Frees the card or box the container showed and empties it.
    void mapinfocontainerClose(QObject* Sender);
    // The mouse position on the screen at a marker click (the cursor by default).
    std::function<QPoint()> fcursorpos;
    // The asset card mapinfocontainer shows, or none.
    amapinfocard* fmapinfocard = nullptr;
    // The trip box of the last trip marker click, loaded; none when it has nothing to show.
    Tmaptripinfoframe* createtripinfobox();
    void onstreetviewvisiblechange(QObject* Sender);
    void oninforeceived(const QString& data);
    void ondirectionresultreceived(const QString& data);
    void ondirectionchangereceived(const QString& data);
    void infomessagesClick(tstackedmessagebox* box, int index);
    void trackinfobtnClick(QObject* Sender);
    void displaypositionInfo(QObject* Sender);
    // Mouse on the track info panel or any of its parts (dragging the strip).
    void trackinfopanelMouseDown(QObject* Sender, const QPoint& globalpos);
    void trackinfopanelMouseMove(QObject* Sender, const QPoint& globalpos);
    void trackinfopanelMouseUp(QObject* Sender, const QPoint& globalpos);

    // ---- test hooks
    // The clock of the extent rules (now by default).
    std::function<TDateTime()> fclock;
    bool extentsindependent() const;
    void setextentsindependent(bool value);

    // ---------------------------------------------------------------- components
    QStackedWidget* mappager = nullptr;
    QWidget* tatukmap = nullptr;
    vo::mapcanvas::tmapviewer* gis = nullptr;
    QWidget* gmmap = nullptr;
    QWidget* mappanel = nullptr;
    QWidget* sbpanel = nullptr;
    QToolButton* mapselectbtn = nullptr;
    QToolButton* extentswitch = nullptr;
    QToolButton* functionbtn = nullptr;
    QToolButton* mapprintbtn = nullptr;
    QToolButton* zoomtoallbtn = nullptr;
    QToolButton* zoomtoprevbtn = nullptr;
    QToolButton* clustervisiblebtn = nullptr;
    QToolButton* pausefollowassetbtn = nullptr;
    QToolButton* cancelfollowbtn = nullptr;
    QToolButton* streetviewbtn = nullptr;
    QToolButton* zoomtoassetbtn = nullptr;
    QToolButton* lockzoomlevelbtn = nullptr;
    QToolButton* trackinfobtn = nullptr;
    QToolButton* floatmapbtn = nullptr;
    QLabel* coordpanel = nullptr;
    QLabel* areapanel = nullptr;
    QSlider* mapzoombar = nullptr;
    QWidget* trackinfopanel = nullptr;
    QWidget* mapexpandbtnpanel = nullptr;
    QToolButton* mapexpandbtn = nullptr;
    QWidget* mapexpandpanel = nullptr;
    QTimer* gmrefreshtimer = nullptr;
    QTimer* delayinfobox = nullptr;
    QMenu* gefunctionpopup = nullptr;
    QMenu* mapselectmenu = nullptr;
    QAction* Local1 = nullptr;
    QAction* GoogleMap1 = nullptr;
    QAction* poiactivemenu = nullptr; // "Display Points of Interest"
    QAction* aoiactivemenu = nullptr; // "Display Areas of Interest"
    QAction* ResetMap1 = nullptr;
    QMenu* MapStyle1 = nullptr;
    QAction* ZoomLevel1 = nullptr;
    QAction* PrintMap1 = nullptr;
    QAction* DebugToggle1 = nullptr;
    QAction* Test1 = nullptr;
    QWidget* mapinfocontainer = nullptr;
    QWidget* mappointinfocontainer = nullptr;
    timagelist* mapselectimages = nullptr;
    timagelist* mapimagesII = nullptr;
    timagelist* expandbtns = nullptr;
    timagelist* PngImageList1 = nullptr;

    // ---------------------------------------------------------------- fields
    std::unique_ptr<ttatukengine> gisengine;
    std::unique_ptr<agmenginebase> gm;
    bool fprimarymap = false;
    bool fstopping = false;
    bool fdelayedmapready = false;
    ttatukmapsearchobject* fdescposobject = nullptr;
    std::unique_ptr<agooglemapfuncpanel> fgooglemapfunctions;
    tstackedmessagebox* finfomessages = nullptr;
    tcoordformat fcoordformat = cfdegree;
    ameasureformat fmeasureformat = mfmetric;
    bool fcoordshortformat = false;
    std::uint8_t fpaoizoomlevel = 7;
    afloatpoint lastmousepos;
    afloatrect fliveextents, fprevextents, fdefaultextents;
    TDateTime lastextentchange = 0;
    std::unique_ptr<tsimpletimethread> resizetimer, repainttrigger, refollowassettime;
    afloatrect gmextent, gmprevextent, gisextent, gisprevextent;
    bool fgisactive = true;
    bool fgmactive = false;
    bool fsimplemap = false;
    bool fallowclientmaps = true;
    bool fstreetviewvisible = false;
    bool fignoremapmarker = false;
    bool fresetassetdisplay = false;
    ttatukmapdisplayobject* fmapdisplay = nullptr;
    // Set by the web-map side panel; the frame never sets it.
    bool fcheckfocuschange = false;
    std::vector<vo::mapcanvas::tmaplayer*> gistoplayerholder;
    std::map<std::uint32_t, vo::mapcanvas::tmaplayer*> gisassetlayerlist;
    std::uint32_t factiveassetmaplayer = 0;
    std::unique_ptr<TIntList> clientorglist, clientvplist;
    QString clientlayerfilter;
    std::unique_ptr<TIntList> clusterlocklist;
    tmapmode fmapmode = mmpan;
    bool fgmresetactive = false;
    bool fgeresetactive = false;
    QString fgeodataresult;
    bool fclusteractive = true;
    // Written on the main thread, read by the position worker of the live map.
    std::atomic<std::uint32_t> ffocusedasset{0};
    bool ffollowassetpaused = false;
    std::uint8_t ffollowpausezoomlevel = 0;
    std::unique_ptr<TILCriticalSection> multiassetlock;
    TNotifyEvent fextentshavechanged;
    TNotifyEvent feditwascancelled;
    aassetinforeqfunc fassetinforeqfunc;
    TNotifyEvent ffollowassetstopped, ffloatmapproc, fassetaddproc, fgmready;
    TNotifyEvent fgeready;
    vo::mapcanvas::tmaplayer* fpoieditlayer = nullptr;
    vo::mapcanvas::tmaplayer* faoieditlayer = nullptr;
    vo::mapcanvas::tmaplayer* fpoilayer = nullptr;
    vo::mapcanvas::tmaplayer* faoilayer = nullptr;
    vo::mapcanvas::tmaplayer* fmovetraillayer = nullptr;
    vo::mapcanvas::tmapshape* feditshape = nullptr;
    std::int32_t feditUID = 0;
    QPointer<QWidget> fprioractivecontrol;
    bool firstclick = false;
    QString factivetripsfile;
    std::map<QString, std::unique_ptr<vo::mapcanvas::tmaplayer>> ftriplayers;
    std::map<QString, atripdisplayrecord> ftripslist;
    std::map<QString, atripstoppedrecord> ftripstoplist;
    std::map<QString, atriplayermanagerecord> ftriplayermanager;
    std::map<QString, std::int32_t> ftripfocused;
    std::vector<atripmarkerrecord> ftripmarkerlist;
    bool fzoomlocked = false;
    std::map<QString, areplayassetrecord> freplayassets;
    std::unique_ptr<TILCriticalSection> freplayassetslock;
    amapclickfuncs infoboxtype = mcfunknown;
    QString infoboxdata;
    QPointer<QWidget> infoboxcontrol;
    QPoint infoboxcp;
    auipositionrecord ffollowposdata, fvideoposdata, ftrackposdata;
    std::atomic<areplayassettype> factivereplaytype{ratnone};
    std::atomic<bool> ftriggerpostinfobtn{false};
    bool trackinfomovebusy = false;
    QPoint trackinfostartpos;
    // The tracking strip, a child of trackinfopanel (none without its library).
    atrackinfostrip* trackinfodisplay = nullptr;
    std::unique_ptr<ttriggerthread> trackinfodisplaytrigger;
    QString topassetmarker;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void showinfocontainer(QWidget* container, QWidget* box, QPoint at, QWidget* from);
    struct parts;
    void createcontrols();
    void buildfunctionpopup();
    void bindclicks();
    void readinfopanelposition();
    void applygmmode(tmapmode mode);
    void applygismode(tmapmode mode);
    bool webshownready() const;
    TDateTime now() const;

    std::array<int, 2> fpagetags{{0, 0}};
    // The local view was fitted to the viewer's size once it was laid out.
    bool fviewfitted = false;
    // The extents last asked for (left 200: none). Until the viewer has a size
    // of its own it reports them in wrong proportions, so the first fit shows these.
    afloatrect faskedextents;
    bool fviewreporting = false;
    std::unique_ptr<parts> fparts;
};
