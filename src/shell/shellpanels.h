#pragma once
// The registry through which the shell makes the panels of the libraries above
// it: one factory per panel kind, each panel reached through the calls the main
// window makes on it. A kind whose library did not register a factory gives a
// labelled placeholder, so the window runs without it. The map engine and the
// browser pool are made the same way, and stay none while unregistered.

#include "data/faultlog.h"
#include "shell/dockingfrme.h"
#include "shell/floatingfrm.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QObject;
class QWidget;
class adatavideoimageengine;
class adockpanel;
struct afloatpoint;
struct afloatrect;
struct apositionrecord;
struct zqassetdetailsrecord;
struct zqtripdetailsrecord;
enum aassetownertypes : std::uint8_t;
enum adevicetype : std::uint8_t;
enum areplayassettype : std::uint8_t;

enum ashellpanelkind : int {
    spkmaptrack = 0,     // the live tracking map (Tmaptrackframe)
    spkassetlist = 1,    // asset list
    spkassetgrid = 2,    // asset grid
    spkinfopanel = 3,    // the information strip (Tinfopanelframe)
    spksingleasset = 4,  // single-asset view
    spkvideohold = 5,    // video hold
    spksiteadmin = 6,    // site administration
    spkvideo = 7,        // one video panel (Tvideoframe)
    spkvideolive = 8,    // one live view (Tvideoliveframe)
    spkvideoliveholder = 9, // holder of live views (TVideoLiveHoldFrame)
    spkmovement = 10,    // movement history (Tmapmovementframe)
    spksnapshotview = 11, // snapshot scan (Tsnapshotviewframe)
    spkreportselect = 12, // report request builder (Treportselectframe)
    spkreportviewer = 13, // report viewer (TReportViewerFrame)
    spkvideolist = 14,   // stored-video list (Tvideolistframe)
    spkcount = 15
};

// The record of one node of the site administration tree (and, with valid
// set, the copy of its focused node).
struct tMydata
{
    bool valid = false;
    std::uint32_t id = 0;
    QString description; // at most 50 characters
    std::uint32_t agentid = 0;
    QString agentname;
    std::uint32_t orgid = 0;
    QString orgname;
    bool datanode = false;
    QString mapids;
    std::uint8_t dataorigin = 0; // tdataorigin
    // The rest of a tree node's record.
    QString lookup;
    std::int8_t imageindex = -1;
    QString nodeinfo;            // a profile's profiledata
    std::uint8_t profiletype = 0; // a user's type or a profile's type
    bool externaluser = false;
    std::uint8_t editmode = 0;   // teditmodeid
    std::uint8_t editlevel = 0;  // auserlevel
    QString sqlid;               // the node's path key, at most 15 characters
    bool hasbeensorted = false;
    std::int32_t storechildcount = 0;
};

// An organisation with its agent.
struct zqactiveorgrecord
{
    std::uint32_t agentid = 0;
    std::uint32_t orgid = 0;
    QString orgname;
};

// One panel as the main window sees it; every call has a default that does
// nothing, so a panel implements only what it uses.
class ashellpanel
{
public:
    virtual ~ashellpanel() = default;
    // The panel's widget, owned by the owner it was made with.
    virtual QWidget* widget() = 0;
    virtual void OnShow() {}
    virtual void Onclose() {}
    // Maps.
    virtual void setmapids(const QString& mapids) { (void)mapids; }
    virtual bool checkifmapcanclose() { return true; }
    virtual void closemap() {}
    // Site administration: starts its first data load.
    virtual void triggerdbrequest() {}
    // Site administration: the focused node (false when none).
    virtual bool getactiverecord(tMydata& record) { (void)record; return false; }
    // Site administration: its tree's pop-up menu, the dock panel's header menu.
    virtual QMenu* vtreepopup() { return nullptr; }
    // Site administration: the organisation's agent id and the organisation's
    // name from the local site tables (agent id 0 and no name when unknown).
    virtual void getorgname(std::uint32_t orgid, zqactiveorgrecord& result)
    {
        (void)orgid;
        result.agentid = 0;
        result.orgname.clear();
    }
    // The information strip: set up once the window shows.
    virtual void initialise() {}
    // True for the placeholder of an unregistered kind.
    virtual bool placeholder() const { return false; }
};

using ashellpanelfactory = std::function<std::unique_ptr<ashellpanel>(QWidget* owner)>;

// ---------------------------------------------------------------- typed panels
//
// The panels the launchers open. Each one is its own widget (widget() returns
// the object itself), owned by the owner it was made with, and registers its
// factory under its kind; the launchers make it through createtypedpanel.

// A typed panel held by another: none once the panel's widget is destroyed.
template <class T>
class apanelref
{
public:
    apanelref() = default;
    apanelref(T* panel) { *this = panel; } // NOLINT: a panel converts to its reference
    apanelref& operator=(T* panel)
    {
        fpanel = panel;
        fwidget = panel ? panel->widget() : nullptr;
        return *this;
    }
    T* get() const { return fwidget ? fpanel : nullptr; }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }

private:
    T* fpanel = nullptr;
    QPointer<QWidget> fwidget;
};

class amaptrackpanel;
using amapref = apanelref<amaptrackpanel>;

// The live tracking map (Tmaptrackframe). Made, it registers itself with the
// main window (registermap); destroyed, it calls deregistermap and
// clearmanagemainmap (mainformlaunchers.h).
class amaptrackpanel : public ashellpanel
{
public:
    // A management map: it follows and monitors the assets handed to it.
    bool fmanagemap = false;
    // Installs the map view's float request and shows its float button
    // (false removes both). The request floats the map (floatmappanel).
    virtual void setcanfloat(bool value) = 0;
    // Records that the map sits in a floating window; removes the float request.
    virtual void setfloatingform(bool value) = 0;
    // Management maps: adds the assets of the list (elements "id" and "name")
    // it does not monitor yet; with followasset and none followed, the first
    // new one becomes the followed asset.
    virtual void registermonitorasset(const QString& assetlist, std::uint32_t orgid, bool followasset) = 0;
    // Makes the map the owner of its active asset layer.
    virtual void SetMapAsOwner() = 0;
    // Gives the map view the keyboard focus.
    virtual void FocusOnMap() = 0;
    // Id of the followed asset, 0 when none.
    virtual std::uint32_t getfocusedasset() = 0;
    // Starts directions to the asset on the map view.
    virtual void triggerassetroute(std::uint32_t assetid, const QString& name) = 0;
    // The map holds the map editor of the organisation and agent below.
    bool feditmap = false;
    std::uint32_t feditorgid = 0;
    std::uint32_t feditagentid = 0;
    // The floating window the map sits in, none when docked.
    QPointer<QWidget> ffloatingform;
    // Called with the map when it closes.
    std::function<void(amaptrackpanel* map)> fmapclosefunc;
    // Switches the map editor of the panel on.
    virtual void seteditmap(bool on) { feditmap = on; }
    // Map editors only: starts a new point of interest at the place.
    virtual void addPOI(double lng, double lat) { (void)lng, (void)lat; }

    // What the asset panels ask of the map they drive: one group of assets per
    // panel (keyed by the panel), the live group, zoom and follow of one asset.
    // An empty id list means every asset of the requestor.
    virtual void registerassetgroup(QObject* owner, aassetownertypes type, std::uint32_t id, std::uint32_t orgid,
                                    bool clearcurrent, const QList<std::uint32_t>& assetids, bool forcedrefresh)
    {
        (void)owner, (void)type, (void)id, (void)orgid, (void)clearcurrent, (void)assetids, (void)forcedrefresh;
    }
    virtual void removeassetgroup(QObject* owner) { (void)owner; }
    // Makes the owner's group the live one.
    virtual void assetdisplayfocuschanged(QObject* owner) { (void)owner; }
    // Owner none: the map's active asset layer.
    virtual void zoomtomultimapasset(QObject* owner, std::uint32_t assetid, bool follow)
    {
        (void)owner, (void)assetid, (void)follow;
    }
    // 0 clears the focus.
    virtual void setfocusedasset(std::uint32_t assetid) { (void)assetid; }
    // Zooms to the extents of the requester's asset layer.
    virtual void zoomtoassetsextents(QObject* owner) { (void)owner; }
    // The map's current live extents; false when it has none.
    virtual bool currentliveextents(afloatrect& extents) { return (void)extents, false; }
    // An empty group for the owner with its requestor; asks for nothing.
    virtual void registernewassetgroup(QObject* owner, aassetownertypes type, std::uint32_t id, std::uint32_t orgid)
    {
        (void)owner, (void)type, (void)id, (void)orgid;
    }
    // Owner none: the active asset layer. Centres the map on the asset; with
    // follow the owner's group follows it.
    virtual void gotomultimapasset(QObject* owner, std::uint32_t assetid, bool follow)
    {
        (void)owner, (void)assetid, (void)follow;
    }
    // The ids of the owner's markers shown inside the view, separated by ";".
    virtual QString getvisibleassets(QObject* owner) { return (void)owner, QString(); }
    // Zooms to a square of that many metres round the place.
    virtual void zoomtolocation(const afloatpoint& location, double distance) { (void)location, (void)distance; }
    // What a video panel asks of the map it opened: the map's own reference
    // (as it reports its closing), clustering, the replay marker of an asset
    // and the positions of its replay (any thread).
    virtual std::uint32_t panelidentity() const { return 0; }
    virtual void setclusterflag(bool value) { (void)value; }
    virtual void addreplayassetobject(areplayassettype replaytype, std::uint32_t passetid, std::int32_t ptripUID,
                                      bool pshowlabel, const QString& plabeltext,
                                      const apositionrecord& positiondata)
    {
        (void)replaytype, (void)passetid, (void)ptripUID, (void)pshowlabel, (void)plabeltext, (void)positiondata;
    }
    virtual void replaypositionreceived(areplayassettype ppositiontype, std::uint32_t passetid,
                                        const QString& posrecord)
    {
        (void)ppositiontype, (void)passetid, (void)posrecord;
    }
};

// What the asset list (Tassetlistframe) and the asset management grid
// (Tassetmanageframe) share. The docking frame reaches both as its content.
class aassetpanel : public ashellpanel, public adockframecontent
{
public:
    // The caption label, made by the panel.
    QLabel* listcaption = nullptr;
    // The map the panel drives.
    amapref factivemap;
    // The requestor whose assets it shows.
    std::uint8_t holdrecordtype = 0; // aassetownertypes
    std::uint32_t holdrecordid = 0;
    std::uint32_t holdorgid = 0;
    std::uint32_t holdgroupid = 0;
    // Remembers the requestor in the hold fields and loads its assets from the
    // asset table manager, asynchronously.
    virtual void loadassetmanagerecords(std::uint8_t recordtype, std::uint32_t recordid, std::uint32_t orgid,
                                        std::uint32_t groupid, int usertype, const QString& mapids, bool forcerenew,
                                        const QString& assetstoselect) = 0;
    // Tells the panel's map that the focused asset display changed and
    // schedules the panel's focus message.
    void focusedprocedure() override = 0;
    // Announces the focused asset to the map and on the notification bus.
    virtual void triggerfocusedmessage() = 0;
    // Links the main window's asset commands to this panel.
    virtual void linkactions() = 0;
    // Puts all of the requestor's assets on the map and drives it.
    virtual void displayallassetsonmap(amaptrackpanel* map) { (void)map; }
};

class aassetlistpanel : public aassetpanel
{
public:
    adockframetypes contentkind() const override { return dftassetlist; }
    // The width its dock zone keeps.
    int lockedframesize = 0;
    // The selected assets: one element per asset with its id and description
    // as elements 1 and 2.
    virtual void getselectedassets(QObject* sender, QString& text) = 0;
};

class aassetmanagepanel : public aassetpanel
{
public:
    adockframetypes contentkind() const override { return dftassetmanage; }
    // Its docking frame.
    QPointer<Tdockingframe> fparentdockform;
    bool holdusermanager = false;
    // The selection as getselectedassets gives it; holdorgid is its organisation.
    virtual void buildgenericselected(QString& text) = 0;
    // User-manager mode: closes its user queries and shows or hides its user-link panel.
    virtual void SetUserManager(bool value) = 0;
};

// The single-asset view (Tassetsingleviewframe).
class asingleassetpanel : public ashellpanel
{
public:
    bool ffloating = false;
    std::uint8_t frequestownertype = 0; // aassetownertypes
    std::uint32_t frequestownerid = 0;
    // Hides its float button and restarts its videos.
    virtual void setfloatingform(bool value) = 0;
    virtual void setassetid(std::uint32_t assetid) = 0;
    virtual void loadassetinfo() = 0;
};

// One video panel (Tvideoframe). As floating content it gives its
// non-picture height (fheightdiff), pause, restart and stop.
class avideopanel : public ashellpanel, public afloatcontent
{
public:
    akind floatkind() const override { return fckvideo; }
    std::uint32_t fassetid = 0;
    QString funitid; // the recorder identity, as the video details give it
    QString fmac;
    QString fconnectaddress;
    QString fhost;
    std::uint16_t fportno = 0;
    QString fassetname;
    QString fassetorg;
    std::uint32_t fassetorgid = 0;
    std::uint8_t fdevicetype = 0; // adevicetype
    adatavideoimageengine* fImageEngine = nullptr;
    // Replay settings: packed GMT start and end, channel 1-6, video from the SD card.
    virtual void setstarttime(std::uint32_t value) = 0;
    virtual void setendtime(std::uint32_t value) = 0;
    virtual void setchannel(std::uint8_t value) = 0;
    virtual void setforcedSD(bool value) = 0;
    // Records that it floats and hides its float button.
    void setfloatingform(bool value) override = 0;
    // The requester the asset came from (aassetownertypes and id).
    std::uint8_t frequestownertype = 0;
    std::uint32_t frequestownerid = 0;
    // The caption of its asset name panel.
    virtual void setassetcaption(const QString& caption) { fassetname = caption; }
    // Live video or a replay (nvnetclientrequest), then started.
    virtual void setrequesttype(std::uint8_t type) { (void)type; }
    virtual void start() {}
};

// The video list (Tvideoholdframe) of the "Videos" dock panel.
class avideoholdpanel : public ashellpanel
{
public:
    int fmaxwidth = 0;
    int fminwidth = 0;
    // Remembered width, 0 when none.
    int foriginalwidth = 0;
    // A new video panel added to the list.
    virtual avideopanel* addvideo() = 0;
    // Removes the panel; hides the dock panel when the list becomes empty.
    virtual void removevideo(avideopanel* panel) = 0;
};

// One live view (Tvideoliveframe). As floating content, stop stops all its videos.
class avideolivepanel : public ashellpanel, public afloatcontent
{
public:
    akind floatkind() const override { return fcklive; }
    bool fautostart = false;
    std::uint32_t fassetid = 0;
    std::uint8_t frequestownertype = 0; // aassetownertypes
    std::uint32_t frequestownerid = 0;
    // Sets the float button's hint ("Attach" when floating, "Float" otherwise).
    virtual void setfloating(bool value) = 0;
    virtual void loadassetinfo() = 0;
    virtual void stopallvideos() = 0;
};

// Holder of live views (TVideoLiveHoldFrame). As floating content it offers
// its main menu, OnOwnerClose (closes every live panel) and resetpanels.
class avideoliveholdpanel : public ashellpanel, public afloatcontent
{
public:
    akind floatkind() const override { return fckliveholder; }
    bool ffloatingform = false;
    bool fcanfloat = false;
    // Called with the frame when it closes.
    std::function<void(avideoliveholdpanel* frame)> fonframeclose;
    // Its float button, made by the panel.
    QWidget* floatframebtn = nullptr;
    virtual void addliveviewpanel(std::uint32_t assetid, std::uint8_t ownertype, std::uint32_t ownerid) = 0;
    // The focus entered or left the holder: restores or saves its scroll position.
    virtual void focusenter() {}
    virtual void focusexit() {}
};

// The report viewer (TReportViewerFrame), as its dock panel's close runs it.
class areportviewerpanel
{
public:
    virtual ~areportviewerpanel() = default;
    // Lets the viewer finish before its panel closes.
    virtual void PreCloseProcedure(QObject* sender) = 0;
};

// The snapshot scan panel (Tsnapshotviewframe), as the replay frame registry
// may hold it in place of a video panel.
class asnapshotscanpanel
{
public:
    virtual ~asnapshotscanpanel() = default;
    virtual void stopthescan() = 0;
};

// The movement history panel (Tmapmovementframe), a tab of the movement holder.
class amovementpanel : public ashellpanel, public adockframecontent
{
public:
    adockframetypes contentkind() const override { return dftmapmovement; }
    // Packed GMT period of the movements.
    std::int64_t hstartdate = 0;
    std::int64_t henddate = 0;
    QString hmapinfo;
    // Its docking frame.
    QPointer<Tdockingframe> fparentdockform;
    // The table prefix of the movement tables.
    virtual void settablenames(const QString& prefix) = 0;
    virtual void setassets(const QString& assets) = 0;
    // Per-day browsing of the period.
    virtual void settrackdates(bool value) = 0;
    virtual void activatedisplay(bool value) = 0;
    // Announces the focused asset.
    virtual void triggerfocusedmessage() = 0;
};

// The snapshot scan panel (Tsnapshotviewframe), a tab of the snapshot holder.
class asnapshotviewpanel : public ashellpanel, public adockframecontent, public asnapshotscanpanel
{
public:
    adockframetypes contentkind() const override { return dftsnapshotview; }
    QPointer<Tdockingframe> fparentdockform;
    void stopthescan() override {}
    virtual void setassetid(std::uint32_t assetid) = 0;
    virtual void setassetname(const QString& name) = 0;
    // Marks its asset details as not valid.
    virtual void clearassetdetails() = 0;
    // A copy of the asset's details record.
    virtual void setassetdetails(const zqassetdetailsrecord& details) { (void)details; }
    virtual void setNonTripScan() = 0;
    virtual void LoadSnapshotCatalog(const QString& file) = 0;
    virtual void triggerfocusedmessage() = 0;
    // A trip or stop as the scan target; positionprefix names its position table.
    virtual void setscanpositions(const QString& positionprefix, const zqtripdetailsrecord& trip)
    {
        (void)positionprefix;
        (void)trip;
    }
    // Confine a trip scan to part of the trip (packed times).
    virtual void setlimitstarttime(std::uint32_t t) { (void)t; }
    virtual void setlimitendtime(std::uint32_t t) { (void)t; }
    virtual void clearlimittimes() {}
    // Asks the host dock to close the panel that holds the scanner.
    virtual void closescanner() {}
};

// The report request builder (Treportselectframe).
class areportselectpanel : public ashellpanel
{
public:
    virtual void clearassetstable() = 0;
    // kind: asnasset and the like.
    virtual void addreportobject(std::uint8_t kind, std::uint32_t id, const QString& description) = 0;
    virtual void refreshassetlist() = 0;
};

// The report viewer as the launchers open it.
class areportviewframe : public ashellpanel, public areportviewerpanel
{
public:
    bool fcanfloat = false;
    // False: the viewer deletes the report file when done.
    bool fkeepreportfile = true;
    // True when the file is loaded.
    virtual bool loadreportfile(const QString& file) = 0;
};

// The stored-video list (Tvideolistframe), a tab of the stored-video docking frame.
class avideolistpanel : public ashellpanel, public adockframecontent
{
public:
    adockframetypes contentkind() const override { return dftvideolist; }
    // Scope (nvnetvideolistreqlevel), its id, organisation, date span
    // (zqvideolistdateseltype) and date; shows its dock panel and asks for the list.
    virtual void openvideolist(std::uint8_t level, std::uint32_t levelid, std::uint32_t orgid, std::uint8_t datetype,
                               double date) = 0;
};

// The information strip (Tinfopanelframe) as its toggle drives it.
class ainfostrippanel
{
public:
    virtual ~ainfostrippanel() = default;
    amapref factivemap;
    // Shows or clears its display.
    virtual void setframevisible(bool value) = 0;
    // Fits its scroll area.
    virtual void resizescrollarea() = 0;
};

// Registered by each panel library at program start (an empty factory removes it).
void registershellpanel(ashellpanelkind kind, ashellpanelfactory factory);
bool shellpanelregistered(ashellpanelkind kind);
// The registered panel, or a placeholder labelled with the kind's caption.
std::unique_ptr<ashellpanel> createshellpanel(ashellpanelkind kind, QWidget* owner);
QString shellpanelcaption(ashellpanelkind kind);
// The registered panel of the kind, or none (no placeholder).
std::unique_ptr<ashellpanel> createregisteredpanel(ashellpanelkind kind, QWidget* owner);
// Hands the panel to its widget: it lives as long as the widget does.
ashellpanel* adoptshellpanel(std::unique_ptr<ashellpanel> panel);
// Frees the panel with its widget.
void discardshellpanel(std::unique_ptr<ashellpanel> panel);

// A panel held by the main window: none once its widget is destroyed (the
// widget's owner frees it).
class ashellpanelptr
{
public:
    ashellpanelptr() = default;
    ashellpanelptr(std::unique_ptr<ashellpanel> panel) { *this = std::move(panel); } // NOLINT
    ashellpanelptr& operator=(std::unique_ptr<ashellpanel> panel);
    ashellpanel* get() const { return fwidget ? fpanel : nullptr; }
    ashellpanel* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    // Forgets the panel; its widget stays with its owner.
    void reset();
    friend bool operator==(const ashellpanelptr& a, std::nullptr_t) { return !a.get(); }

private:
    ashellpanel* fpanel = nullptr;
    QPointer<QWidget> fwidget;
};

// The registered panel of the kind when it is a T, owned by its widget; none otherwise.
template <class T>
T* createtypedpanel(ashellpanelkind kind, QWidget* owner)
{
    std::unique_ptr<ashellpanel> panel = createregisteredpanel(kind, owner);
    if (!dynamic_cast<T*>(panel.get())) {
        discardshellpanel(std::move(panel));
        return nullptr;
    }
    return dynamic_cast<T*>(adoptshellpanel(std::move(panel)));
}

// What the main window calls on the browser pool object the factory makes.
class amapbrowserpool
{
public:
    virtual ~amapbrowserpool() = default;
    virtual void CloseAllBrowsers() = 0;
    // The counts of the status bar's indicator and its closing of the free
    // browsers; the callback runs on the main thread after each change.
    virtual int NoOfBrowsers() const { return 0; }
    virtual int NoOfAvailableBrowsers() const { return 0; }
    virtual void CloseAvailableBrowsers() {}
    virtual void setOnBrowserCountChange(std::function<void()> proc) { (void)proc; }
};

// The browser pool (holding panel, fault callback); the object implements amapbrowserpool.
using amappoolfactory = std::function<std::shared_ptr<QObject>(QWidget* holder, auniversalerrorwrite fault)>;
void registermappool(amappoolfactory factory);
amappoolfactory mappoolfactory();

// ---------------------------------------------------------------- helpers of the launchers

// A new panel identity of the run (never 0) as hexadecimal digits (upper case), for panel names.
QString panelhexid(int digits);
// The dock panel that holds a widget (nearest enclosing), or none.
adockpanel* dockpanelof(const QWidget* widget);
// The content frame of a dock panel: its child named the panel's name + suffix, or none.
QWidget* dockpanelcontent(const adockpanel* panel, const char* suffix);
// Runs fn each time the widget is shown.
void onwidgetshow(QWidget* widget, std::function<void()> fn);
// A dock panel's close procedure (its content's close), run by the window's
// close handler before the panel is freed.
void setpanelcloseproc(QWidget* panel, std::function<void()> proc);
// Runs it when the panel has one (once).
void runpanelcloseproc(QWidget* panel);
// Logs "Tmainform." + method + " : " + panel class + " not available".
void logpanelnotavailable(const char* method, const char* panelclass);
// Logs text + the exception's message.
void logshellfault(const QString& text, const std::exception& e);
// The window's show and close run the panel's OnShow and Onclose while the panel lives.
void wirefloatingpanel(Tfloatingform* form, ashellpanel* panel);

// The asset list's default width in pixels (its tile's width and the list's
// scroll bar) that its library registers; none while unregistered.
using aassetlistwidth = std::function<int()>;
void registerassetlistwidth(aassetlistwidth width);
aassetlistwidth assetlistwidth();

// The comms-number identify dialog's opener (owner, request type 0 or 1) that
// its library registers; none while unregistered.
using aassetidentifyopener = std::function<void(QWidget* owner, int requesttype)>;
void registerassetidentifyopener(aassetidentifyopener opener);
aassetidentifyopener assetidentifyopener();

// The recorder consoles' opener (owner, drive management or the command
// console, the recorder's details) that the program registers at start; none
// while unregistered.
struct amdvrconsolesetup;
using amdvrconsoleopener = std::function<void(QWidget* owner, bool drivemanager, const amdvrconsolesetup& setup)>;
void registermdvrconsoleopener(amdvrconsoleopener opener);
amdvrconsoleopener mdvrconsoleopener();
