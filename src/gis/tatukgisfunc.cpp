/*
 * Owns the map displays, search objects and client queries, and runs the background build that
 * prepares the map sets below a root folder. Changing the root or rebuilding stops the running
 * build, closes the layers of the registered objects and then starts a new build. listlock guards
 * the three object lists, fstatelock the root and map list, and fwaitlock the workers that wait
 * for the main thread. Lock switches from a worker go through onmainthread, which posts the work
 * and blocks until it is done or given up. Once stopping is set, the registries and startbuild
 * refuse new work.
 */
#include "gis/tatukgisfunc.h"

#include "data/datasystem_maps.h"
#include "data/options.h"
#include "foundation/strfunc_system.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc.h"
#include "gis/mapupgradefrm.h"
#include "gis/tatukgisfunc_clientquery.h"
#include "gis/tatukgisfunc_scramble.h"
#include "gis/tatukgisfunc_search.h"
#include "platform/shapefile/shapefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QThread>

#include <chrono>
#include <stdexcept>

// Neither the constructor nor Create sets this pointer; the destructor clears it when it points to
// the engine being destroyed.
vozizuvavezovuv* mapengine = nullptr;

namespace {

// Guards both factories below, which all engines share. An empty factory means that the engine
// makes its built-in class.
std::mutex g_factorylock;
asearchobjectfactory g_searchfactory;
aqueryobjectfactory g_queryfactory;

QString messageof(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

QString trimseparators(QString folder)
{
    folder = QDir::fromNativeSeparators(folder.trimmed());
    // The size test keeps a lone "/" intact, while "/data/maps//" becomes "/data/maps".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// A map set folder of the map list, relative to the map root, cleaned of "."
// and ".." steps; false when it is absolute or climbs out of the root.
bool insidemaproot(QString& folder)
{
    if (folder.isEmpty())
        return true;
    if (QDir::isAbsolutePath(folder))
        return false;
    // Cleaning comes before the test so that steps in the middle count too: "a/../../b" becomes
    // "../b" and is refused, while "a/b/../c" becomes "a/c" and passes. A name such as "..old" is
    // allowed, as only ".." as a whole step climbs.
    const QString clean = QDir::cleanPath(folder);
    if (clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")))
        return false;
    // "." means the map root itself, which the list stores as an empty folder. A refused folder is
    // left unchanged, so the caller can still quote it.
    folder = clean == QLatin1String(".") ? QString() : clean;
    return true;
}

} // namespace

// One worker waiting for work handed to the main thread.
struct vozizuvavezovuv::handover
{
    // Guards the two flags and the error below, which the worker and the main thread both use.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // Set by the destructor or by the waiting worker itself when the program is closing; queued
    // work that finds it set does not run.
    bool abandoned = false;
    // Carries an exception from the main thread to the worker, which raises it again.
    std::exception_ptr error;
};

// A failure during set-up is reported and not thrown, so the caller still gets an engine. The
// steps after the failing one are then skipped, which is why fcontextthread can be null later.
vozizuvavezovuv::vozizuvavezovuv(auniversalerrorwrite errorproc)
    : ferrorproc(std::move(errorproc)), fcontext(std::make_unique<QObject>())
{
    try {
        usemapscrambler();
        buildupdescdefquerylist();
        // Work posted to the context runs on the thread the context belongs to, so an engine
        // created on another thread moves it to the application's thread. Without an application
        // it stays on the creating thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            fcontext->moveToThread(app->thread());
        fcontextthread = fcontext->thread();
        registermapengine(this);
        registermapengineservices(this);
        // The position caches describe positions through the search objects
        // this engine makes.
        registerdescpositionsearch([](ttatukmapsearchobject* search, const zqdescpositionrequest& q) {
            // The found flag is needed only for the call; callers of the registered function get
            // just the returned value. The function captures nothing, so it holds no pointer to
            // this engine.
            bool found = false;
            return search->getposition_ex(afloatpoint{q.longitude, q.latitude}, found, q.requesttype, q.previous,
                                          q.measureformat, q.coordformat, q.simplesearch, q.mapids, q.mapprofiles,
                                          q.maporg, false, 0);
        });
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("create"), e);
    }
}

std::unique_ptr<vozizuvavezovuv> vozizuvavezovuv::Create(auniversalerrorwrite errorproc)
{
    // The key of the map files comes from the installation settings.
    setmapfilekey(options().MapFileKey);
    return std::make_unique<vozizuvavezovuv>(std::move(errorproc));
}

vozizuvavezovuv::~vozizuvavezovuv()
{
    // Set before fwaitlock is taken: a worker in onmainthread either is already in fwaiting and
    // gets woken below, or takes the lock later and sees this flag.
    stopping = true;
    // Workers waiting for a lock switch on the main thread give up now.
    {
        std::lock_guard g(fwaitlock);
        for (const auto& w : fwaiting) {
            // This is the one place that holds fwaitlock and a waiter's own lock together. Code
            // that takes them in the opposite order could deadlock with it.
            std::lock_guard wg(w->m);
            w->abandoned = true;
            w->cv.notify_all();
        }
        fwaiting.clear();
    }
    try {
        // Displays go first, then search objects, then queries, all while the engine's other
        // members still exist, since these objects were handed a reference to the engine or a
        // callback into it.
        std::lock_guard g(listlock);
        try {
            while (!drawobjects.empty())
                drawobjects.erase(drawobjects.begin());
        } catch (const std::exception& e) {
            reportfailure(QStringLiteral("destroy Free drawobject list"), e);
        }
        try {
            while (!searchobjects.empty())
                searchobjects.erase(searchobjects.begin());
        } catch (const std::exception& e) {
            reportfailure(QStringLiteral("destroy Free Searchobject list"), e);
        }
        try {
            while (!clientquerylist.empty())
                clientquerylist.erase(clientquerylist.begin());
        } catch (const std::exception& e) {
            reportfailure(QStringLiteral("destroy Free Client Query Lists list"), e);
        }
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("destroy"), e);
    }
    try {
        stopbuild();
        // A hand-over of the finished build still queued is dropped with its context.
        fcontext.reset();
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("destroy Free checkupdate"), e);
    }
    try {
        std::lock_guard g(fstatelock);
        fmaplist.clear();
        fclientmap = -1;
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("destroy Free map list"), e);
    }
    // Each registration is withdrawn only if it still names this engine, so one that has since
    // registered itself in its place stays.
    if (registeredmapengine() == this)
        registermapengine(nullptr);
    if (mapengineservices() == this)
        registermapengineservices(nullptr);
    if (mapengine == this)
        mapengine = nullptr;
}

void vozizuvavezovuv::writeerror(const QString& text)
{
    // Reports are made from catch blocks and from the destructor, where a second exception would
    // do harm, so a failing callback is swallowed. Without a callback the text goes to the fault
    // log.
    try {
        const QString full = QStringLiteral("vozizuvavezovuv ") + text;
        if (ferrorproc)
            ferrorproc(full, nullptr);
        else
            logfaults(full);
    } catch (...) {
    }
}

void vozizuvavezovuv::reportfailure(const QString& operation, const std::exception& e)
{
    writeerror(operation + QStringLiteral(" : ") + messageof(e));
}

// ---------------------------------------------------------------- the build

void vozizuvavezovuv::stopbuild()
{
    // Ask and join: the build checks its stop flag between map sets and records
    // and hands nothing to the main thread that it waits for.
    if (checkupdate) {
        checkupdate->terminate();
        checkupdate.reset();
    }
    // A stopped build's hand-over may still be queued: it is now stale.
    ++fbuildgeneration;
    fbuildrunning = false;
}

void vozizuvavezovuv::startbuild()
{
    stopbuild();
    if (stopping)
        return;
    const std::uint32_t generation = ++fbuildgeneration;
    auto thread = std::make_unique<tsimpleexecthread>(
        [this, generation](QObject* sender) { checkmapstructures(sender, generation); });
    thread->setEndProc([this](QObject* sender) { checkmapthreadend(sender); });
    // Set before Start, because a short build may end at once and clear the flag; setting it
    // afterwards would leave it true with nothing running.
    fbuildrunning = true;
    checkupdate = std::move(thread);
    checkupdate->Start();
}

bool vozizuvavezovuv::building() const
{
    return fbuildrunning.load();
}

int vozizuvavezovuv::waitingworkers()
{
    std::lock_guard g(fwaitlock);
    return int(fwaiting.size());
}

void vozizuvavezovuv::checkmapthreadend(QObject*)
{
    // Only the flag changes here. The thread object stays in checkupdate until the next stopbuild,
    // as a thread cannot join itself.
    fbuildrunning = false;
}

void vozizuvavezovuv::threadopenmasterlayer(QObject*)
{
    try {
        // The root is copied so that fstatelock is released before the file check and before
        // listlock is taken.
        QString root;
        {
            std::lock_guard g(fstatelock);
            root = frootfolder;
        }
        // The engine counts as ready only when the root holds a layer index. The registered
        // objects are told to reset their map sets in either case.
        fengineready = !root.isEmpty() && QFileInfo::exists(root + QStringLiteral("/maplayers.shp"));
        std::lock_guard g(listlock);
        for (auto& d : drawobjects)
            d->resetmapsets();
        for (auto& s : searchobjects)
            s->resetmapsets();
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("threadopenmasterlayer"), e);
    }
}

void vozizuvavezovuv::doWrite(QObject* sender, std::int64_t position, void* buffer, std::size_t count)
{
    try {
        mapencrypt(sender, position, buffer, count);
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("doWrite"), e);
        // Rethrown after the report so that the file operation fails instead of going on with a
        // buffer that was not converted.
        throw;
    }
}

void vozizuvavezovuv::doread(QObject* sender, std::int64_t position, void* buffer, std::size_t count)
{
    try {
        mapencrypt(sender, position, buffer, count);
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("doread"), e);
        throw;
    }
}

// ---------------------------------------------------------------- root and map list

void vozizuvavezovuv::setrootfolder(const QString& folder)
{
    try {
        const QString f = trimseparators(folder);
        {
            std::lock_guard g(fstatelock);
            // An unchanged root returns before anything is stopped or closed. The comparison
            // follows the trimming, so "/maps/" equals a stored "/maps", and it ignores case.
            if (f.compare(frootfolder, Qt::CaseInsensitive) == 0)
                return;
        }
        // The old build ends and the layers close while the old root is still in place; only then
        // is the new root stored and a build started for it.
        stopbuild();
        {
            std::lock_guard g(listlock);
            for (auto& d : drawobjects)
                d->closemaplayers(false);
            for (auto& s : searchobjects)
                s->closemaplayers(false);
        }
        {
            std::lock_guard g(fstatelock);
            frootfolder = f;
        }
        fengineready = false;
        if (!f.isEmpty())
            QDir().mkpath(f);
        startbuild();
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("setrootfolder"), e);
    }
}

QString vozizuvavezovuv::rootfolder()
{
    std::lock_guard g(fstatelock);
    return frootfolder;
}

void vozizuvavezovuv::setmaplist(const QString& text)
{
    // The lock is held for the whole parse, so readers see either the old list or the finished new
    // one, and never an index into a list that is being refilled.
    std::lock_guard g(fstatelock);
    fmaplist.clear();
    fclientmap = -1;
    fdefaultmaps.clear();
    try {
        // Element names are not read; repeated names are usual.
        QStringList elements;
        expandxml(text, elements);
        for (const QString& element : elements) {
            tmaplistobject entry;
            bool ok = false;
            entry.mapid = getxmltag(element, 1).trimmed().toLongLong(&ok);
            // A bad map id ends the parse. Entries added before it stay in the list and the
            // failure is reported.
            if (!ok)
                throw std::runtime_error(("Map id is not a number: " + getxmltag(element, 1)).toStdString());
            // Backslashes are turned first, because insidemaproot looks for "../" with forward
            // slashes only.
            entry.folder = SQLUnstrip(getxmltag(element, 2)).replace(QLatin1Char('\\'), QLatin1Char('/'));
            entry.lastupdated = getxmltag(element, 3).trimmed().toUInt();
            entry.locked = txt2bool(getxmltag(element, 4));
            entry.defaultmap = txt2bool(getxmltag(element, 5));
            // The folder comes from the service and is opened below the map
            // root by every user of the list: one that leaves the root is refused.
            if (!insidemaproot(entry.folder)) {
                writeerror(QStringLiteral("setmaplist : map ") + mapidtext(entry.mapid) + QStringLiteral(" folder \"")
                           + entry.folder + QStringLiteral("\" leaves the map folder and is refused"));
                continue;
            }
            fmaplist.push_back(entry);
            if (entry.mapid == kclientmapid) {
                // The first client map entry wins; later ones are listed but do not move the
                // index.
                if (fclientmap < 0)
                    fclientmap = int(fmaplist.size()) - 1;
            } else if (!entry.locked) {
                // The tag is the entry's 1-based position in the whole list, not a running count.
                // With the client map first, then map 7 unlocked, map 9 locked and map 12
                // unlocked, the tags are "2" and "4".
                fdefaultmaps = addxmltag(fdefaultmaps, QString::number(fmaplist.size()), mapidtext(entry.mapid));
            }
        }
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("setmaplist"), e);
    }
}

QString vozizuvavezovuv::defaultmaps() const
{
    std::lock_guard g(fstatelock);
    return fdefaultmaps;
}

bool vozizuvavezovuv::clientmap(tmaplistobject& entry) const
{
    std::lock_guard g(fstatelock);
    if (fclientmap < 0)
        return false;
    // The caller gets a copy. The index itself is valid only under the lock, since setmaplist
    // replaces the list and the index together.
    entry = fmaplist[std::size_t(fclientmap)];
    return true;
}

bool vozizuvavezovuv::updateclientmapset(std::uint32_t newdate)
{
    try {
        std::lock_guard g(fstatelock);
        if (fclientmap < 0)
            return false;
        // Changes the list in memory only; the next setmaplist replaces the date with the one in
        // its text.
        fmaplist[std::size_t(fclientmap)].lastupdated = newdate;
        return true;
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("updateclientmapset"), e);
    }
    return false;
}

QList<amaprecord> vozizuvavezovuv::maplist()
{
    std::lock_guard g(fstatelock);
    QList<amaprecord> list;
    for (const tmaplistobject& e : fmaplist)
        list.append(amaprecord{e.mapid, e.folder, e.lastupdated});
    return list;
}

// ---------------------------------------------------------------- switches

void vozizuvavezovuv::rebuildmapsets(bool deletelayersindex)
{
    try {
        // The build must have ended and the layers be closed before the index files are deleted,
        // because some systems refuse to delete a file that is open.
        stopbuild();
        fengineready = false;
        // A rebuild also ends an engine lock, so a later setenginelock(false) finds nothing to
        // change and returns.
        fenginelocked = false;
        {
            std::lock_guard g(listlock);
            for (auto& d : drawobjects) {
                d->closemaplayers(false);
                d->setuserlayersstatus(false);
            }
            for (auto& s : searchobjects)
                s->closemaplayers(false);
        }
        const QString root = rootfolder();
        if (root.isEmpty())
            return;
        QDir().mkpath(root);
        if (deletelayersindex && QFileInfo::exists(root + QStringLiteral("/maplayers.shp"))) {
            try {
                // The pattern takes the companion files along with the ".shp". If deleting fails,
                // that is reported and the build still starts.
                DeleteWildFile(root + QStringLiteral("/maplayers*.*"));
            } catch (const std::exception& e) {
                reportfailure(QStringLiteral("rebuildmapsets Delete Existing maplayers files"), e);
            }
        }
        startbuild();
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("rebuildmapsets"), e);
    }
}

void vozizuvavezovuv::setenginestatus(bool active)
{
    try {
        // Only switching off acts here; setrootfolder and rebuildmapsets are what start a build.
        if (active)
            return;
        fengineready = false;
        stopbuild();
        std::lock_guard g(listlock);
        for (auto& d : drawobjects)
            d->closemaplayers(true);
        for (auto& s : searchobjects)
            s->closemaplayers(false);
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("setenginestatus"), e);
    }
}

// Runs fn directly on the context's thread; from another thread it queues fn there and waits. An
// exception from fn reaches the caller either way. A return without one does not prove that fn
// ran, since an abandoned wait also ends quietly. A worker must not hold listlock or another lock
// that fn takes, or both sides would wait for each other.
void vozizuvavezovuv::onmainthread(const std::function<void()>& fn)
{
    // The context's thread is kept apart: a worker must not read the context
    // itself while the main thread may be freeing it.
    if (!fcontextthread || QThread::currentThread() == fcontextthread) {
        fn();
        return;
    }
    // Shared by the worker, the waiting list and the queued call, so it stays alive whichever of
    // them finishes last.
    auto state = std::make_shared<handover>();
    // Read while the engine is sure to live: once the work is posted the main
    // thread may destroy it (the wait below then ends as abandoned).
    std::function<bool()> mainstopping;
    std::unique_lock waiting(fwaitlock);
    // Tested under the lock: after the destructor has emptied fwaiting nobody would wake a worker
    // that joined late.
    if (stopping)
        return;
    fwaiting.push_back(state);
    mainstopping = fmainstopping;
    // Posted under the lock: the destructor abandons the waiting workers
    // under it before it frees the context, so the context lives while the
    // work is posted, and work still queued goes with it.
    QMetaObject::invokeMethod(
        fcontext.get(),
        [this, state, fn] {
            // Runs only while the engine lives (its context would be gone).
            {
                std::lock_guard g(fwaitlock);
                std::erase(fwaiting, state);
            }
            {
                std::lock_guard g(state->m);
                if (state->abandoned)
                    return;
            }
            std::exception_ptr error;
            try {
                fn();
            } catch (...) {
                // An exception may not pass through Qt's event loop, so it is kept and handed to
                // the worker.
                error = std::current_exception();
            }
            std::lock_guard g(state->m);
            state->done = true;
            state->error = error;
            state->cv.notify_all();
        },
        Qt::QueuedConnection);
    // Released before the wait, because the queued call and the destructor both need fwaitlock to
    // get on.
    waiting.unlock();
    std::unique_lock lk(state->m);
    // The main thread may be joining this worker while it stops: the wait then ends.
    while (!state->done && !state->abandoned) {
        if ((mainstopping && mainstopping()) || QCoreApplication::closingDown()) {
            state->abandoned = true;
            break;
        }
        // Nothing signals the condition when the program starts closing, so the wait ends every 20
        // ms to ask again.
        state->cv.wait_for(lk, std::chrono::milliseconds(20));
    }
    // Nothing of the engine is touched from here: it may be gone.
    const std::exception_ptr error = state->error;
    lk.unlock();
    if (error)
        std::rethrow_exception(error);
}

void vozizuvavezovuv::setenginelock(bool locked)
{
    try {
        onmainthread([this, locked] { dosetenginelock(locked); });
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("setenginelock"), e);
    }
}

void vozizuvavezovuv::dosetenginelock(bool locked)
{
    // Repeating the current state does nothing, so the layers are not closed or opened twice.
    // Calls are not counted: one unlock ends the lock however often it was set.
    if (fenginelocked.load() == locked)
        return;
    fenginelocked = locked;
    std::lock_guard g(listlock);
    if (locked) {
        for (auto& d : drawobjects) {
            d->closemaplayers(true);
            d->setuserlayersstatus(false);
        }
        for (auto& s : searchobjects)
            s->closemaplayers(true);
    } else {
        for (auto& d : drawobjects) {
            // Layers are opened and set up before the user layers come back, and the repaint is
            // last so that it draws the finished state.
            d->resetlastextent();
            d->openmanagelayers();
            d->setuplayers();
            d->setuserlayersstatus(true);
            d->repaint();
        }
        for (auto& s : searchobjects)
            s->openmanagelayers();
    }
}

void vozizuvavezovuv::setclientfileslocked(bool locked)
{
    try {
        onmainthread([this, locked] { dosetclientfileslocked(locked); });
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("setclientfileslocked"), e);
    }
}

void vozizuvavezovuv::dosetclientfileslocked(bool locked)
{
    if (fclientfileslocked.load() == locked)
        return;
    fclientfileslocked = locked;
    std::lock_guard g(listlock);
    if (locked) {
        for (auto& d : drawobjects)
            d->setuserlayersstatus(false);
        // Unlike the engine lock, this closes only the client layers of the search objects; their
        // other layers stay open.
        for (auto& s : searchobjects)
            s->closeclientmaplayers(true);
    } else {
        for (auto& d : drawobjects)
            d->setuserlayersstatus(true);
    }
}

// ---------------------------------------------------------------- registries

amapdisplayclient* vozizuvavezovuv::addmap(std::unique_ptr<amapdisplayclient> displayobject)
{
    try {
        if (stopping || !displayobject)
            return nullptr;
        // Taken before the move, which leaves displayobject empty.
        amapdisplayclient* obj = displayobject.get();
        {
            std::lock_guard g(listlock);
            drawobjects.push_back(std::move(displayobject));
        }
        // Called after listlock is released, so the display may call engine methods that take that
        // lock.
        obj->attached(*this);
        return obj;
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("addmap"), e);
    }
    return nullptr;
}

void vozizuvavezovuv::deletemap(amapdisplayclient* displayobject)
{
    try {
        // While the destructor empties the lists, a display that calls back here must not change
        // the list being emptied.
        if (stopping)
            return;
        std::lock_guard g(listlock);
        // The pointer is only compared, so one that is not in the list has no effect. A match is
        // destroyed here, while listlock is held.
        std::erase_if(drawobjects, [displayobject](const auto& p) { return p.get() == displayobject; });
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("deletemap"), e);
    }
}

void vozizuvavezovuv::setsearchobjectfactory(asearchobjectfactory factory)
{
    std::lock_guard g(g_factorylock);
    // Affects objects made from now on, in every engine; an empty factory brings back the built-in
    // class.
    g_searchfactory = std::move(factory);
}

void vozizuvavezovuv::setclientqueryfactory(aqueryobjectfactory factory)
{
    std::lock_guard g(g_factorylock);
    g_queryfactory = std::move(factory);
}

ttatukmapsearchobject* vozizuvavezovuv::createsearchobject()
{
    try {
        if (stopping)
            return nullptr;
        asearchobjectfactory factory;
        {
            std::lock_guard g(g_factorylock);
            // Copied so that the factory runs without g_factorylock and may itself set or create
            // objects.
            factory = g_searchfactory;
        }
        if (!factory)
            factory = [](vozizuvavezovuv& owner, amaperrorproc errorproc) -> std::unique_ptr<amapsearchclient> {
                return std::make_unique<ttatukmapsearchobject>(&owner, std::move(errorproc));
            };
        // The error callback keeps a pointer to this engine, which works because the engine owns
        // the object and frees it in its destructor.
        std::unique_ptr<amapsearchclient> obj = factory(*this, [this](const QString& t) { writeerror(t); });
        if (!obj)
            return nullptr;
        // Callers get the inner search object while the list owns its wrapper, so
        // deletesearchobject has to compare searchobject() and not the wrapper's address.
        ttatukmapsearchobject* result = obj->searchobject();
        std::lock_guard g(listlock);
        searchobjects.push_back(std::move(obj));
        return result;
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("createsearchobject"), e);
    }
    return nullptr;
}

void vozizuvavezovuv::deletesearchobject(ttatukmapsearchobject* obj)
{
    try {
        if (stopping)
            return;
        std::lock_guard g(listlock);
        std::erase_if(searchobjects, [obj](const auto& p) { return p->searchobject() == obj; });
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("deletesearchobject"), e);
    }
}

amapqueryclient* vozizuvavezovuv::createClientQueryobject()
{
    try {
        if (stopping)
            return nullptr;
        aqueryobjectfactory factory;
        {
            std::lock_guard g(g_factorylock);
            factory = g_queryfactory;
        }
        if (!factory)
            factory = [](vozizuvavezovuv& owner, amaperrorproc errorproc) -> std::unique_ptr<amapqueryclient> {
                return std::make_unique<ttatukclientqueryobject>(&owner, std::move(errorproc));
            };
        std::unique_ptr<amapqueryclient> obj = factory(*this, [this](const QString& t) { writeerror(t); });
        amapqueryclient* result = obj.get();
        if (!obj)
            return nullptr;
        // Locked only for the insertion, so the factory may call engine methods that take
        // listlock. The returned pointer belongs to the engine and is valid until
        // deleteClientQueryobject or the engine's end.
        std::lock_guard g(listlock);
        clientquerylist.push_back(std::move(obj));
        return result;
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("createClientQueryobject"), e);
    }
    return nullptr;
}

void vozizuvavezovuv::deleteClientQueryobject(amapqueryclient* obj)
{
    try {
        if (stopping)
            return;
        std::lock_guard g(listlock);
        std::erase_if(clientquerylist, [obj](const auto& p) { return p.get() == obj; });
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("deleteClientQueryobject"), e);
    }
}

void vozizuvavezovuv::runmapupgradeform(QWidget* owner, bool forcedvalidate)
{
    try {
        Tmapupgradeform form(owner, *this);
        // Must be set before exec, which returns only when the form is closed.
        form.forcedvalidate = forcedvalidate;
        form.exec();
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("runmapupgradeform"), e);
    }
}
