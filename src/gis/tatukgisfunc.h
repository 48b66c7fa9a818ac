#pragma once
// The map engine: the one object through which every map view and position
// describer reaches the local map sets. It keeps the map root folder and the
// background build of the master index there, the server's map list, the
// registries of the objects that open map sets, and the switches that stop map
// use while map files are replaced on disk.

#include "data/dataservices.h"
#include "data/mapengineservices.h"

#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/threadfunc_locks.h"

class QObject;
class QThread;
class tsimpleexecthread;
class vozizuvavezovuv;
class ttatukengine;
class ttatukmapdisplayobject;
namespace vo::mapcanvas {
class tmapviewer;
}

// What the engine asks of the display object of one map view.
class amapdisplayclient
{
public:
    virtual ~amapdisplayclient() = default;
    // all false: the index layer only; true: the index and every open map set.
    virtual void closemaplayers(bool all) = 0;
    virtual void setuserlayersstatus(bool active) = 0;
    // Forget the last seen extent, so the next look chooses map sets afresh.
    virtual void resetlastextent() = 0;
    virtual void openmanagelayers() = 0;
    virtual void setuplayers() = 0;
    virtual void repaint() = 0;
    // Reopen the index and choose the map sets again.
    virtual void resetmapsets() = 0;
    // Called by addmap once the object is registered (the view builds its user
    // layers here when it keeps any).
    virtual void attached(vozizuvavezovuv& engine) { (void)engine; }
};

// What the engine asks of a descriptive-position search object.
class amapsearchclient
{
public:
    virtual ~amapsearchclient() = default;
    // The object as the data module knows it.
    virtual ttatukmapsearchobject* searchobject() = 0;
    virtual void closemaplayers(bool all) = 0;
    virtual void closeclientmaplayers(bool all) = 0;
    virtual void openmanagelayers() = 0;
    virtual void resetmapsets() = 0;
};

// A client point and area query object (the engine only owns it).
class amapqueryclient
{
public:
    virtual ~amapqueryclient() = default;
};

using amaperrorproc = std::function<void(const QString& text)>;
using asearchobjectfactory =
    std::function<std::unique_ptr<amapsearchclient>(vozizuvavezovuv& owner, amaperrorproc errorproc)>;
using aqueryobjectfactory =
    std::function<std::unique_ptr<amapqueryclient>(vozizuvavezovuv& owner, amaperrorproc errorproc)>;

// One map set of the map list.
struct tmaplistobject
{
    std::int64_t mapid = 0;        // 1: the client's own map set
    QString folder;                // relative to the root folder
    std::uint32_t lastupdated = 0; // packed date-time of the current version
    bool locked = false;           // assigned, not shown by default
    bool defaultmap = false;       // valid for every view from the start
};

class vozizuvavezovuv : public adatamapengine, public amapengineservices
{
public:
    // errorproc receives every caught failure (the program's fault log).
    explicit vozizuvavezovuv(auniversalerrorwrite errorproc = {});
    ~vozizuvavezovuv() override;
    vozizuvavezovuv(const vozizuvavezovuv&) = delete;
    vozizuvavezovuv& operator=(const vozizuvavezovuv&) = delete;

    // As the constructor, with the map file key of the settings put in use.
    static std::unique_ptr<vozizuvavezovuv> Create(auniversalerrorwrite errorproc = {});

    void setrootfolder(const QString& folder);
    void setmaplist(const QString& text);
    bool updateclientmapset(std::uint32_t newdate);

    // amapengineservices
    void setenginelock(bool locked) override;
    void setclientfileslocked(bool locked) override;
    void setenginestatus(bool active) override;
    void rebuildmapsets(bool deletelayersindex) override;
    QList<amaprecord> maplist() override;
    QString rootfolder() override;
    void runmapupgradeform(QWidget* owner, bool forcedvalidate) override;

    // Registries. The display object of a map view (from its own constructor);
    // none while stopping.
    amapdisplayclient* addmap(std::unique_ptr<amapdisplayclient> displayobject);
    // Makes and registers the display object of a map view for its viewer and
    // wrapper; none while stopping. Freed by deletemap.
    ttatukmapdisplayobject* addmap(vo::mapcanvas::tmapviewer* viewer, ttatukengine* gisengine);
    void deletemap(amapdisplayclient* displayobject);
    // adatamapengine
    ttatukmapsearchobject* createsearchobject() override;
    void deletesearchobject(ttatukmapsearchobject* obj) override;
    amapqueryclient* createClientQueryobject();
    void deleteClientQueryobject(amapqueryclient* obj);
    // Makers of the search and query objects (their units register them).
    static void setsearchobjectfactory(asearchobjectfactory factory);
    static void setclientqueryfactory(aqueryobjectfactory factory);

    // Main thread, at the end of every index build.
    void threadopenmasterlayer(QObject* sender);
    // End procedure of the build thread.
    void checkmapthreadend(QObject* sender);
    // Read and write hooks of the master index.
    void doWrite(QObject* sender, std::int64_t position, void* buffer, std::size_t count);
    void doread(QObject* sender, std::int64_t position, void* buffer, std::size_t count);
    void writeerror(const QString& text);

    // The procedure of the build thread (sender: that thread); generation
    // tells its hand-over from those of builds started before or after it.
    void checkmapstructures(QObject* sender, std::uint32_t generation);

    bool engineready() const { return fengineready.load(); }
    bool enginelocked() const { return fenginelocked.load(); }
    bool clientfileslocked() const { return fclientfileslocked.load(); }
    QString defaultmaps() const;
    // A copy of the map list.
    std::vector<tmaplistobject> mapentries() const;
    // A copy of the entry with id 1, when there is one.
    bool clientmap(tmaplistobject& entry) const;
    // True while a master index build runs.
    bool building() const;
    // Workers waiting for a lock switch to run on the main thread.
    int waitingworkers();
    // Whether the main window is stopping (set by the shell): a worker waiting
    // for a lock switch on the main thread gives up then.
    std::function<bool()> fmainstopping;
    // Called by the build after each map set it looked at (sender: the build
    // thread); lets a test hold the build at a known point.
    std::function<void(QObject* sender)> fmapsetlooked;

private:
    struct handover;
    void stopbuild();
    void startbuild();
    // Runs fn on the main thread; from another thread waits until it has run or
    // the engine or the main window stops.
    void onmainthread(const std::function<void()>& fn);
    void dosetenginelock(bool locked);
    void dosetclientfileslocked(bool locked);
    void reportfailure(const QString& operation, const std::exception& e);

    mutable std::mutex fstatelock; // root folder, map list, default maps
    QString frootfolder;
    std::atomic<bool> fengineready{false};
    auniversalerrorwrite ferrorproc;
    std::vector<tmaplistobject> fmaplist;
    int fclientmap = -1;
    QString fdefaultmaps;

    TILCriticalSection listlock;
    std::vector<std::unique_ptr<amapdisplayclient>> drawobjects;
    std::vector<std::unique_ptr<amapsearchclient>> searchobjects;
    std::vector<std::unique_ptr<amapqueryclient>> clientquerylist;

    std::unique_ptr<tsimpleexecthread> checkupdate;
    std::atomic<bool> fbuildrunning{false};
    // Counts the builds started and stopped; only the current build's
    // hand-over reaches the views.
    std::atomic<std::uint32_t> fbuildgeneration{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> fenginelocked{false};
    std::atomic<bool> fclientfileslocked{false};

    std::unique_ptr<QObject> fcontext; // receives the hand-overs to the main thread
    QThread* fcontextthread = nullptr;
    std::mutex fwaitlock;
    std::vector<std::shared_ptr<handover>> fwaiting;
};

// The one map engine of the program (made by the main window).
extern vozizuvavezovuv* mapengine;
