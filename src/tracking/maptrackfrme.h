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

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class QTimer;
class aassettablemanager;
class Tmapframe;
class tsimpletimethread;
class ttatukmapsearchobject;
class zqassetpositioncacheobject;
struct auipositionrecord;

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
    aassetownertypes requestortype{};
    std::uint32_t requestorid = 0;
    QList<std::uint32_t> selectedassests; // empty: every asset of the requestor
    std::atomic<bool> assetlistloaded{false};
    std::atomic<std::uint32_t> followasset{0};
    std::atomic<bool> postassetzoom{false};
    QString assettable;
    // The group's assets in insertion order, with their descriptions.
    QList<std::uint32_t> assetids;
    QHash<std::uint32_t, QString> descriptions;
};

// One asset a management map monitors on its own layer.
struct zqmapassetmonitorrecord
{
    std::uint32_t assetid = 0;
    QString assetname;
    std::uint32_t orgid = 0;
};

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
    bool checkifmapcanclose() override { return true; }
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

    // ---- read by tests and the main window
    Tmapframe* Map() const { return wrkmapframe; }
    std::uint32_t panelidentity() const { return fpanelid; }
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

private:
    void assetlistloaded(QObject* sender);
    void monitorassetloaded(QObject* sender);
    void clearsenderassets(std::uint32_t layerid);
    void addmarker(std::uint32_t layerid, std::uint32_t assetid, const QString& caption);
    void positiondatareceived();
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
    QTimer* closetimer = nullptr;
    QObject* fmonitorrequester = nullptr; // the requester of managed assets
};

// Puts the panel's factory into the shell's registry.
void registermaptrackframe();
