#pragma once
// The live tracking map panel: one map frame, on which every asset panel bound
// to the map shows its assets as a group of its own (one asset layer per
// group), with exactly one live group whose layer is shown. Positions arrive
// on the position cache's queue worker and move every marker of their asset;
// follow, zoom and the live group's view are kept per group.
//
// Threads: the group dictionary and the asset links are shared between the
// main thread and the position worker under fmapmonitorlistlock. Position
// callbacks run on the worker under positionreportlock, which the main thread
// also takes: a callback must never wait for the main thread (no blocking
// hand-over), or the window deadlocks.

#include "foundation/GISFunc.h"
#include "shell/shellpanels.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class QMenu;
class QTimer;
class aassettablemanager;
class Tmapframe;
class adatamapengine;
class tsimpletimethread;
class ttatukmapsearchobject;
class zqassetpositioncacheobject;
struct auipositionrecord;
template <typename T> class zqthreadsafequeue;
struct zqtextsearchrecord;
struct apositionrecord;
enum areplayassettype : std::uint8_t;
enum aassetstatusclass : std::uint8_t;

// One asset group: the assets one sending panel shows on the map. Its own
// object address is what it presents to the asset table manager.
class zqmapmonitorrecord : public QObject
{
public:
    std::uint32_t owner = 0; // the sender's panel identity: group key and layer id
    std::uint32_t orgid = 0;
    afloatrect extents = noextents(); // left 200: none saved
    static afloatrect noextents()
    {
        afloatrect r;
        r.left = 200.0;
        return r;
    }
    std::uint8_t googlemaptype = 0;
    bool infopanelvisible = false; // the map's info panel, saved with the view
    aassetownertypes requestortype{};
    std::uint32_t requestorid = 0;
    QList<std::uint32_t> selectedassests; // empty: every asset of the requestor
    std::atomic<bool> assetlistloaded{false};
    bool requested = false; // its assets were asked for (main thread)
    std::atomic<std::uint32_t> followasset{0};
    std::atomic<bool> postassetzoom{false};
    QString assettable;
    // The group's assets in insertion order, with their descriptions.
    QList<std::uint32_t> assetids;
    QHash<std::uint32_t, QString> descriptions;
};

// The followed asset and, when its latest position is valid, where it is.
struct zqmapfollowassetinforecord
{
    std::uint32_t assetid = 0;
    bool validlocation = false;
    afloatpoint location;
};

// One asset a management map monitors on its own layer.
struct zqmapassetmonitorrecord
{
    std::uint32_t assetid = 0;
    QString assetname;
    std::uint32_t orgid = 0;
};

// The editor of the client's points and areas a map hands itself over to. The
// editor registers its maker; without one, edit mode makes nothing.
class amapeditwork
{
public:
    virtual ~amapeditwork() = default;
    // The editor's widget (a child of the map panel) and the area that takes the map frame.
    virtual QWidget* widget() = 0;
    virtual QWidget* mappanel() = 0;
    virtual void setup(std::uint32_t agentid, std::uint32_t orgid, Tmapframe* ownermap) = 0;
    virtual void triggerdataload() = 0;
    // May the editor close now (asks about unsaved edits).
    virtual bool checkifcanclose() = 0;
    virtual void addPOI(double lng, double lat) = 0;
};
using amapeditfactory = std::function<std::unique_ptr<amapeditwork>(QWidget* owner)>;
void registermapeditfactory(amapeditfactory factory);

// One subscriber to an asset's live positions: the subscriber's object and its
// procedure. Procedures run on the position worker (see the header's note).
// The object and the procedure's key together name the subscription: one object
// may follow an asset with several of its procedures.
struct zqpositionsubscription
{
    const void* subscriber = nullptr;
    std::function<void(const auipositionrecord&)> proc;
    QByteArray procedure; // which procedure of the subscriber
    bool sameas(const zqpositionsubscription& other) const
    {
        return subscriber == other.subscriber && procedure == other.procedure;
    }
};

// The subscription of an object's method, keyed by both.
template <typename T>
zqpositionsubscription positionsubscription(T* object, void (T::*method)(const auipositionrecord&))
{
    zqpositionsubscription s;
    s.subscriber = object;
    s.proc = [object, method](const auipositionrecord& r) { (object->*method)(r); };
    s.procedure = QByteArray(reinterpret_cast<const char*>(&method), qsizetype(sizeof(method)));
    return s;
}

class Tmaptrackframe : public QWidget, public amaptrackpanel
{
public:
    explicit Tmaptrackframe(QWidget* AOwner);
    ~Tmaptrackframe() override;
    Tmaptrackframe(const Tmaptrackframe&) = delete;
    Tmaptrackframe& operator=(const Tmaptrackframe&) = delete;

    // ---- the shell's panel
    QWidget* widget() override { return this; }
    void OnShow() override;
    void Onclose() override;
    void setmapids(const QString& mapids) override;
    bool checkifmapcanclose() override;
    void closemap() override;
    void setcanfloat(bool value) override;
    void setfloatingform(bool value) override;
    void registermonitorasset(const QString& assetlist, std::uint32_t orgid, bool followasset) override;
    void SetMapAsOwner() override;
    void FocusOnMap() override;
    std::uint32_t getfocusedasset() override;
    void triggerassetroute(std::uint32_t assetid, const QString& name) override;

    // ---- groups
    void registerassetgroup(QObject* sender, aassetownertypes requestortype, std::uint32_t requestorid,
                            std::uint32_t orgid, bool clearcurrent, const QList<std::uint32_t>& assetlist,
                            bool pforcedrefresh) override;
    // An empty group with its layer for a sender without one, and the
    // group's requestor; asks for nothing.
    void registernewassetgroup(QObject* sender, aassetownertypes requestortype, std::uint32_t requestorid,
                               std::uint32_t orgid) override;
    void removeassetgroup(QObject* sender) override;
    void removeassetgroup(std::uint32_t key);
    void removemonitorasset(std::uint32_t assetid);
    QList<std::uint32_t> getmapassets();
    void refreshmap();

    // ---- focus, follow, zoom
    void assetdisplayfocuschanged(QObject* sender) override;
    void assetdisplayfocuschanged(std::uint32_t senderid);
    void zoomtomultimapasset(QObject* sender, std::uint32_t passetid, bool pfollow) override;
    void zoomtomultimapasset(std::uint32_t layerid, std::uint32_t passetid, bool pfollow);
    void setfocusedasset(std::uint32_t assetid) override;
    void zoomtoassetsextents(QObject* sender) override;
    bool currentliveextents(afloatrect& extents) override;
    zqmapfollowassetinforecord getfocusedassetinfo();
    // Sender none: the active asset layer. With pfollow a group follows the asset.
    void gotomultimapasset(QObject* sender, std::uint32_t passetid, bool pfollow) override;
    // The ids of the layer's markers shown inside the view, separated by ";".
    QString getvisibleassets(QObject* sender) override;
    void zoomtolocation(const afloatpoint& location, double distance) override;
    // The map frame's cluster flag, web map activated and ready (false on failure).
    void setshowclusters(bool value);
    bool GMMapIsActivated() const;
    bool MapIsReady() const;
    bool PrimaryMap() const;

    // ---- services for other panels: forwarded to the map frame
    void setactivetripfile(const QString& fileid);
    void clearactivetripfile(const QString& fileid);
    void addtripslayer(const QString& layerid, const QString& layerfile, std::uint32_t passetid);
    void removetriplayer(const QString& layerid);
    void addtripparkedrecord(const QString& layerid, std::uint32_t parkeduid, const afloatpoint& location);
    void resettripparkedrecord(const QString& layerid);
    // These, the replay operations and the export do nothing once destruction has begun.
    void addvisibletrip(const QString& layerid, std::int32_t tripuid, const QString& searchtxt,
                        const afloatpoint& startpos, const afloatpoint& endpos, std::uint32_t tripcolor,
                        double tripopacity, std::int32_t tripwidth);
    void removevisibletrip(const QString& layerid, std::int32_t tripuid);
    void removevisibletrips(const QString& layerid);
    void addtripstoppedobjecttrip(const QString& layerid, std::int32_t tripuid, std::uint32_t starttime,
                                  const afloatpoint& location);
    void removetripstoppedobject(const QString& layerid, std::int32_t tripuid, std::uint32_t starttime);
    void removetripstopobjects(const QString& layerid);
    void setfocusedtrip(const QString& layerid, std::int32_t tripuid);
    void setsingletrip(const QString& layerid, std::int32_t tripuid);
    void movetripmarker(const QString& layerid, const afloatpoint& geopos, std::uint16_t vheading,
                        std::uint32_t statuscolor, aassetstatusclass vsymbolid);
    void cleartripmarker(const QString& layerid);
    void addreplayassetobject(areplayassettype replaytype, std::uint32_t passetid, std::int32_t ptripUID,
                              bool pshowlabel, const QString& plabeltext,
                              const apositionrecord& positiondata) override;
    void setclusterflag(bool value) override;
    void replaypositionreceived(areplayassettype ppositiontype, std::uint32_t passetid,
                                const QString& posrecord) override;
    void deletereplayassetobject(areplayassettype replaytype, std::uint32_t passetid);
    void zoomtotrip(std::int32_t tripno);
    void zoomtotriplayerextents();
    void exportpolylinestofile(const QString& exportname);
    // Test hook: destruction has begun.
    void setstopping() { fstopping = true; }
    void setorgids(const QString& vorgids);
    void addclientfilters(std::uint32_t vorgid, const QString& vvpfilters, bool increment);
    void delclientfilters(std::uint32_t vorgid, const QString& vvpfilters);
    void clearclientfilters();
    // Only in edit mode: a new point of interest at the place.
    void addPOI(double lng, double lat) override;
    void seteditmap(bool on) override;
    amapeditwork* editor() const { return editmapframe.get(); }
    void activatefloatmap();
    // The function menu's "Save as Default Map Extents" and "Save as Default Map Type".
    void SaveasDefaultMapExtents1Click();
    void SaveasDefaultMapType1Click();
    bool ControlMap() const { return fprimarymap; }
    void setControlMap(bool value) { fprimarymap = value; }
    bool getpaused() const;
    void setpaused(bool value);

    // ---- managed assets dropped on the map, the layers' owners, the organisation filter
    void registerdragassets(const QString& text, bool follow);
    void getassetownerinfo(std::uint32_t layerid, std::uint8_t& ownertype, std::uint32_t& ownerid);
    void updatemaporgids();
    QString lastorgids() const { return florgids; }

    // ---- the asset search list and live position subscriptions
    void populateAssetSearchList(QList<zqtextsearchrecord>& searchlist, const QStringList& wordlist);
    void registerAssetSearchPosition(std::uint32_t passetid, const zqpositionsubscription& reportproc);
    void deregisterAssetSearchPosition(std::uint32_t passetid, const zqpositionsubscription& reportproc);
    int subscriptioncount(std::uint32_t passetid);

    // ---- read by tests and the main window
    Tmapframe* Map() const { return wrkmapframe; }
    std::uint32_t panelidentity() const override { return fpanelid; }
    QString panelcaption() const;
    // Test hook: the zoom trigger's interval (1000 ms by default).
    void setzoominterval(int milliseconds);
    // Counts of the position flow, for tests and the benchmark.
    std::atomic<int> fzoomcount{0};
    std::atomic<long long> fmovecount{0};
    // The group of a sender, or none (main thread).
    zqmapmonitorrecord* groupof(QObject* sender);
    zqmapmonitorrecord* livegroup() const { return livemapmonitorrecord; }
    zqassetpositioncacheobject* cache() const { return positioncache.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void assetlistloaded(QObject* sender);
    void monitorassetloaded(QObject* sender);
    void clearsenderassets(std::uint32_t layerid);
    void addmarker(std::uint32_t layerid, std::uint32_t assetid, const QString& caption);
    zqmapmonitorrecord* addgroup(QObject* sender, std::uint32_t key, aassetownertypes requestortype,
                                 std::uint32_t requestorid, std::uint32_t orgid, const QList<std::uint32_t>& assetlist);
    void positiondatareceived(zqthreadsafequeue<auipositionrecord>* queue);
    void routerecord(const auipositionrecord& r);
    void postassetszoom();
    void postassetzoom();
    void mapextentschanged();
    void mapcancelfocusedasset();
    void systemmessages(std::uint8_t msgid, const QString& msgdata);
    void setpanelcaption(const QString& text);
    void selectdockpage();
    void fault(const QString& operation, const std::exception* e, const QString& text = QString());
    static std::uint32_t senderid(QObject* sender);
    static aassettablemanager* manager();

    std::uint32_t fpanelid = 0;
    std::atomic<bool> fstopping{false};
    std::atomic<bool> registermapids{false};
    std::atomic<bool> fmonitorpostassetzoom{false};
    std::atomic<bool> fpostassetzoom{false};
    QString ffollowcaption = QStringLiteral("Assets Map");
    Tmapframe* wrkmapframe = nullptr;
    ttatukmapsearchobject* descposobject = nullptr;
    // The engine that made descposobject and frees it with itself: at log-off the
    // main window frees the engine before its panels, so the object is touched
    // only while that engine is still the registered one.
    adatamapengine* fsearchengine = nullptr;
    ttatukmapsearchobject* searchobject() const;
    // group key -> group; owns its records
    std::map<std::uint32_t, std::unique_ptr<zqmapmonitorrecord>> fmapmonitorlist;
    std::map<std::uint32_t, zqmapassetmonitorrecord> fmapassetmonitorlist;
    // asset id -> the group keys holding a marker of it
    QHash<std::uint32_t, QList<std::uint32_t>> flinks;
    mutable std::recursive_mutex fmapmonitorlistlock;
    std::atomic<zqmapmonitorrecord*> livemapmonitorrecord{nullptr};
    std::unique_ptr<zqassetpositioncacheobject> positioncache;
    std::unique_ptr<tsimpletimethread> zoomtrigger;
    std::mutex positionreportlock;
    // asset id -> its subscribers, under positionreportlock
    QHash<std::uint32_t, QList<zqpositionsubscription>> positionreportlist;
    void reportposition(const auipositionrecord& r);
    void buildmapfunctions();
    template <typename F>
    void forward(const char* operation, bool guarded, F&& call);
    void movemapframe(QWidget* into);
    bool fprimarymap = false;
    std::unique_ptr<amapeditwork> editmapframe;
    QMenu* mapfunctions = nullptr;
    QString florgids; // the organisation filter last given to the map
    QTimer* closetimer = nullptr;
    QObject* fmonitorrequester = nullptr; // the requester of managed assets
};

// Puts the panel's factory into the shell's registry, with the editor of
// points and areas as the maps' editor.
void registermaptrackframe();
void registerdefaultmapeditor();
