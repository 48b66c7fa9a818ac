#pragma once
// The live position store: the position engine keeps the latest state of every
// asset that a list, map or view asked for in a database of its own, merges the
// position messages that arrive on its queue, and hands every changed record to
// the registered position caches. A cache is one view's copy of the records of
// the assets it shows, with descriptive positions looked up in the background
// and a refresh worker that tells the view about changes.

#include "data/faultlog.h"
#include "data/gen3func.h"
#include "foundation/threadfunc_locks.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace vo::db {
class Database;
class Dataset;
class Query;
class Statement;
} // namespace vo::db

template <typename T> class zqthreadsafequeue;
class tsimpletimethread;
class asystemnotifyobject;
class adatamapengine;
class ttatukmapsearchobject;
class zqassetpositioncacheobject;

// Video connection of an asset as the position store knows it.
struct zqvideodetailsrecord {
    bool valid = false;
    bool connected = false;
    QString info;
    QString server;
    std::uint16_t port = 0;
};

// ---------------------------------------------------------------- engine

class zqassetpositionengine {
public:
    // Rebuilds "PositionDB.PDB" in the folder. Failures are logged; the engine
    // then exists without a usable database.
    explicit zqassetpositionengine(const QString& folder, auniversalerrorwrite errorproc = {});
    ~zqassetpositionengine();
    zqassetpositionengine(const zqassetpositionengine&) = delete;
    zqassetpositionengine& operator=(const zqassetpositionengine&) = delete;

    // Producers hand position messages over with positionbuffer->write(text).
    std::unique_ptr<zqthreadsafequeue<QString>> positionbuffer;

    // Links every asset of prefix + "_asset" (read through workquery) to the
    // requester (link type, link id).
    void addlinkedlist(vo::db::Query* workquery, std::uint16_t linktype, const QString& tableprefix,
                       std::uint32_t linkid);
    void removelinkedlist(std::uint16_t linktype, std::uint32_t linkid);
    // The requester's links become those of its tables as they are now, in one
    // step: the records of assets it still lists stay, those that no link
    // names any more go.
    void replacelinkedlist(vo::db::Query* workquery, std::uint16_t linktype, const QString& tableprefix,
                           std::uint32_t linkid);
    auipositionrecord getassetposition(std::uint32_t assetid);
    // The records of many assets in one read of the store, each as
    // getassetposition gives it.
    QHash<std::uint32_t, auipositionrecord> getassetpositions(const QList<std::uint32_t>& assetids);
    // What either gives for assets the store does not know: a record with only the id.
    static QHash<std::uint32_t, auipositionrecord> emptypositions(const QList<std::uint32_t>& assetids);
    zqvideodetailsrecord getvideoinfo(std::uint32_t assetid);
    // Feeds the stored records of the requester to the cache.
    void triggerpositionrefresh(zqassetpositioncacheobject* cache, std::uint16_t linktype, std::uint32_t linkid);
    void registerCache(zqassetpositioncacheobject* cache);
    void removecache(zqassetpositioncacheobject* cache);
    // Waits while the queue worker drains or the engine is locked, at most the
    // wait limit (10 s).
    void waitfornotbusy();

    bool Closed() const { return fclosed.load(); }
    void setClosed(bool value) { fclosed = value; }
    bool Locked() const { return flocked.load(); }
    void setLocked(bool value) { flocked = value; }
    bool Busy() const { return fbusy.load(); }
    QString dbfolder() const { return fdbfolder; }
    QString dbfilename() const;
    // The bus that hears of connection changes; the running log-on's bus when
    // none is set.
    void setnotifyengine(asystemnotifyobject* bus) { fnotifyengine = bus; }
    void setWaitLimit(std::chrono::milliseconds value) { fwaitlimit = value; }
    // The local now that stamps each change (the system's when unset). Set
    // before the first message is written.
    void setclock(std::function<TDateTime()> localnow) { fclock = std::move(localnow); }

private:
    void create();
    QStringList linkgroups(vo::db::Query* workquery, std::uint16_t linktype, const QString& tableprefix,
                           std::uint32_t linkid, QString& step);
    void readpositiondata();
    void processmessage(const QString& m);
    void transaction(bool begin);
    TDateTime localnow();
    vo::db::Statement& prepared(std::unique_ptr<vo::db::Statement>& st, const QString& sql);
    void fault(const QString& text, const std::exception* e = nullptr) const;
    bool unusable() const { return fstopping.load() || fclosed.load(); }

    QString fdbfolder;
    auniversalerrorwrite ferrorproc;
    std::atomic<bool> fstopping{false};
    std::atomic<bool> fclosed{false};
    std::atomic<bool> fbusy{false};
    std::atomic<bool> flocked{false};
    std::unique_ptr<vo::db::Database> fpositiondb;
    // The merge of the queue worker and the look-ups of the main thread share
    // the one connection, one statement at a time.
    mutable std::mutex fdblock;
    bool fintransaction = false; // under fdblock
    int fbatchcommit = 256;
    // The merge's prepared statements (under fdblock).
    std::unique_ptr<vo::db::Statement> fmergeq, finsertcmd, fupdatecmd;
    // Local time of the queue worker: the zone offset and when it was read.
    std::chrono::steady_clock::time_point foffsetread{};
    TDateTime foffsetdays = 0;
    std::function<TDateTime()> fclock;
    QList<zqassetpositioncacheobject*> fcacheregister;
    TILCriticalSection fcachelock;
    asystemnotifyobject* fnotifyengine = nullptr;
    std::chrono::milliseconds fwaitlimit{10000};
};

// ---------------------------------------------------------------- descriptive positions

// What a search hands back: the raw level results as a previous-result text
// ("*PRE*"), or the finished sentence.
enum adescposreqtype : std::uint8_t { dprtpredata = 0, dprtfinal = 1 };

// What a cache asks of the map engine's search object for one point.

struct zqdescpositionrequest {
    double longitude = 0;
    double latitude = 0;
    adescposreqtype requesttype = dprtfinal;
    QString previous;
    ameasureformat measureformat = mfmetric;
    tcoordformat coordformat = cfdegree;
    bool simplesearch = false;
    QString mapids;
    QString mapprofiles;
    std::uint32_t maporg = 0;
};

// The map engine's descriptive-position search (its getposition_ex), which the
// map engine registers together with itself; without one no descriptions are
// made.
using zqdescpositionsearchproc =
    std::function<QString(ttatukmapsearchobject* searchobject, const zqdescpositionrequest& request)>;
void registerdescpositionsearch(zqdescpositionsearchproc proc);

// ---------------------------------------------------------------- cache

enum zqpositioncachefunc : std::uint8_t { pcfdirect = 0, pcfuncqueue = 1 };

class zqassetpositioncacheobject : public QObject {
public:
    using getassetrecordproc = std::function<auipositionrecord(std::uint32_t assetid)>;
    using triggerposrefreshproc =
        std::function<void(zqassetpositioncacheobject* cache, std::uint16_t linktype, std::uint32_t linkid)>;

    explicit zqassetpositioncacheobject(adatamapengine* mapengine = nullptr, auniversalerrorwrite errorproc = {});
    ~zqassetpositioncacheobject() override;

    void setasprocessqueue(TNotifyEvent popproc);
    // The view's queue in processing-queue mode (nullptr otherwise).
    zqthreadsafequeue<auipositionrecord>* processqueue() const { return fprocessqueue.get(); }

    void addassettocache(std::uint32_t assetid);
    void removeassetfromcache(std::uint32_t assetid);
    void dbrefreshcache(vo::db::Dataset* dataset, bool full);
    bool getpositionrecord(std::uint32_t assetid, auipositionrecord& record);
    void updatepositionrecord(std::uint32_t assetid, const auipositionrecord& record);
    void triggerrefreshtimer(std::uint32_t positiondate);
    void refreshcurrentrecord();
    void triggerpositionrefresh(std::uint16_t linktype, std::uint32_t linkid);
    void reset();

    bool Closed() const { return fclosed.load(); }
    void setClosed(bool value) { fclosed = value; }
    QString DebugName() const;
    void setDebugName(const QString& value);
    zqpositioncachefunc functiontype() const { return ffunctiontype.load(); }
    auipositionrecord CurrentRecord();
    bool Refreshflag();
    std::uint32_t RefreshPeriod();
    std::uint32_t ActiveAsset() const { return factiveasset.load(); }
    void setActiveAsset(std::uint32_t value) { factiveasset = value; }
    bool KeepActiveAssetinCache() const { return fkeepactiveassetincache.load(); }
    void setKeepActiveAssetinCache(bool value) { fkeepactiveassetincache = value; }
    bool NotifyDescPosChange() const { return fnotifydescpositionchange.load(); }
    void setNotifyDescPosChange(bool value) { fnotifydescpositionchange = value; }
    tcoordformat Coordformat() const { return fcoordformat.load(); }
    void setCoordformat(tcoordformat value) { fcoordformat = value; }
    ameasureformat Measureformat() const { return fmeasureformat.load(); }
    void setMeasureformat(ameasureformat value) { fmeasureformat = value; }
    int cachecount();
    bool holdsasset(std::uint32_t assetid);

    // Set by the position engine at registration.
    void setGetAssetRecord(getassetrecordproc proc);
    void setTriggerPosRefreshProc(triggerposrefreshproc proc);
    // Set by the view: PositionUpdateProc runs on the refresh worker,
    // ActiveAssetPosNotify on the thread that reads the record.
    void setPositionUpdateProc(TNotifyEvent proc);
    void setActiveAssetPosNotify(zqpositionmsgprocedure proc);

    // Timing of the refresh worker (1 s tick; report periods 5, 15 and 60 s
    // after 70 and 300 s of position age) and its clock (UTC now).
    void setRefreshInterval(int milliseconds);
    void setclock(std::function<TDateTime()> utcnow);

private:
    void populatepositiondata();
    void refreshpositionproc();
    void activaterefresh();
    auipositionrecord emptyrecord(std::uint32_t assetid) const;
    TDateTime now() const;
    void fault(const QString& operation, const std::exception* e, const QString& message) const;
    bool unusable() const { return fstopping.load() || fclosed.load(); }

    std::atomic<bool> fstopping{false};
    std::atomic<bool> fclosed{false};
    QString fdebugname;
    std::atomic<zqpositioncachefunc> ffunctiontype{pcfdirect};
    auipositionrecord fcurrentrecord;
    QHash<std::uint32_t, auipositionrecord> fcache;
    TILCriticalSection fcachelock;
    QMap<std::uint32_t, QString> fdesccache;
    TILCriticalSection fdesccachelock;
    std::unique_ptr<zqthreadsafequeue<auipositionrecord>> positionpupulatequeue;
    std::unique_ptr<zqthreadsafequeue<auipositionrecord>> fprocessqueue;
    std::unique_ptr<tsimpletimethread> frefreshtimer;
    TILCriticalSection frefreshtimelock;
    bool frefreshflag = false;
    std::uint32_t flastpositiondate = 0;
    TDateTime flastrefreshtime = 0;
    std::uint32_t frefreshperiod = 5;
    std::atomic<std::uint32_t> factiveasset{0};
    std::atomic<bool> fkeepactiveassetincache{false};
    std::atomic<bool> fnotifydescpositionchange{true};
    std::mutex fproclock; // guards the procedures set from outside
    getassetrecordproc fgetassetrecord;
    triggerposrefreshproc ftriggerpositionproc;
    TNotifyEvent fPositionUpdateProc;
    zqpositionmsgprocedure fpositionActiveNotify;
    adatamapengine* fmapengine = nullptr;
    ttatukmapsearchobject* fdescposobject = nullptr;
    std::atomic<tcoordformat> fcoordformat{cfdegree};
    std::atomic<ameasureformat> fmeasureformat{mfmetric};
    auniversalerrorwrite ferrorproc;
    std::function<TDateTime()> fclock;
    mutable std::mutex fnamelock;

public:
    // Report periods and the position ages at which they change, in seconds.
    std::atomic<std::uint32_t> shortperiod{5}, mediumperiod{15}, longperiod{60};
    std::atomic<std::uint32_t> mediumage{70}, longage{300};
};
