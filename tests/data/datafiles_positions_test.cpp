#include "data/datafiles_positions.h"

#include "data/dataservices.h"
#include "data/systemnotify.h"
#include "data/uKBDynamic.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_queue.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool waitfor(const std::function<bool()>& cond, std::chrono::milliseconds limit = 3000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

struct Lines {
    std::mutex lock;
    QStringList lines;
    void add(const QString& s)
    {
        std::lock_guard g(lock);
        lines << s;
    }
    QStringList take()
    {
        std::lock_guard g(lock);
        QStringList out;
        out.swap(lines);
        return out;
    }
    bool any(const QString& part)
    {
        std::lock_guard g(lock);
        for (const QString& l : lines)
            if (l.contains(part))
                return true;
        return false;
    }
};

// A position JSON text of a report at the given packed UTC time.
QString positionjson(std::uint32_t packed, double lon, double lat, const QString& status = QStringLiteral("03"),
                     std::uint16_t speed = 40)
{
    apositionrecord p;
    p.valid = true;
    p.date = int2date(packed);
    p.longitude = lon;
    p.latitude = lat;
    p.speed = speed;
    p.statusbytes = status;
    return buildpositionstring(p);
}

struct Msg {
    QString text;
    explicit Msg(std::uint32_t assetid) { text = addxmltag({}, QStringLiteral("POS-1"), QString::number(assetid, 16).toUpper()); }
    Msg& pos(const QString& json) { return add(QStringLiteral("POS-2"), json); }
    Msg& conn(const QStringList& values) { return add(QStringLiteral("POS-3"), buildxmlstr(values, QStringLiteral("V"))); }
    Msg& map(const QStringList& values) { return add(QStringLiteral("POS-4"), buildxmlstr(values, QStringLiteral("V"))); }
    Msg& video(const QStringList& values) { return add(QStringLiteral("POS-5"), buildxmlstr(values, QStringLiteral("V"))); }
    Msg& live() { return add(QStringLiteral("LIVE"), QStringLiteral("true")); }
    Msg& add(const QString& name, const QString& value)
    {
        text = addxmltag(text, name, value);
        return *this;
    }
};

// A view's cache as the engine tests use it: faults of its own are not under test.
class RecordingCache : public zqassetpositioncacheobject {
public:
    RecordingCache() : zqassetpositioncacheobject(nullptr, [](const QString&, const std::exception*) {}) {}
};

class PositionEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("Positions"));
        bus = std::make_unique<asystemnotifyobject>();
        bus->registernotifyowner(&busreceiver, [this](asystemnotifymsgid id, const QString& d) {
            posted.add(QString::number(id) + QLatin1Char(':') + d);
        }, 0, snrtassetlist);
        engine = std::make_unique<zqassetpositionengine>(
            folder, [this](const QString& t, const std::exception*) { errors.add(t); });
        engine->setnotifyengine(bus.get());
        engine->positionbuffer->setBatchPause(1ms);
        // Every change is stamped a minute after the one before, so an unchanged
        // stamp proves that nothing was written.
        engine->setclock([this] { return EncodeDateTime(QDate(2026, 3, 4), QTime(12, 0, 0)) + (++ticks) / 1440.0; });

        // The requester's asset table in a database of its own, as the system database holds it.
        sysdb.setFileName(dir.filePath(QStringLiteral("System.VDB")));
        sysdb.open();
        sysdb.execute(QStringLiteral("CREATE TABLE A0200000457_asset (assetid INTEGER, name VARCHAR(20))"));
        sysdb.execute(QStringLiteral("INSERT INTO A0200000457_asset VALUES (1,'one'),(2,'two')"));
        work = std::make_unique<vo::db::Query>(&sysdb);
        engine->addlinkedlist(work.get(), 2, QStringLiteral("A0200000457"), 1111);

        cache.addassettocache(1);
        cache.addassettocache(2);
        cache.setPositionUpdateProc([](QObject*) {});
        engine->registerCache(&cache);
    }
    void TearDown() override
    {
        engine->removecache(&cache);
        engine.reset();
        work.reset();
    }

    // Writes the messages and waits until the queue worker has merged them.
    void feed(const QStringList& messages)
    {
        for (const QString& m : messages)
            engine->positionbuffer->write(m);
        ASSERT_TRUE(waitfor([this] { return engine->positionbuffer->count() == 0 && !engine->Busy(); }));
    }
    void feed(const Msg& m) { feed(QStringList{m.text}); }

    // Connection-change posts reach the receiver on the bus thread; the bus
    // delivers in posting order, so once a marker posted now arrives, every
    // earlier post has.
    QStringList posts()
    {
        bus->sendnotifymsg(nullptr, snrtassetlist, snmidgeneric, QStringLiteral("marker"));
        EXPECT_TRUE(waitfor([this] { return posted.any(QStringLiteral("0:marker")); }));
        QStringList got = posted.take();
        got.removeAll(QStringLiteral("0:marker"));
        return got;
    }

    int rowcount(const QString& table)
    {
        vo::db::Database db;
        db.setFileName(engine->dbfilename());
        db.open();
        vo::db::Statement st(db, QStringLiteral("SELECT COUNT(*) FROM ") + table);
        st.step();
        return st.column(0).toInt();
    }

    QTemporaryDir dir;
    QString folder;
    std::atomic<int> ticks{0};
    Lines errors;
    Lines posted;
    int busreceiver = 0;
    std::unique_ptr<asystemnotifyobject> bus;
    vo::db::Database sysdb;
    std::unique_ptr<vo::db::Query> work;
    RecordingCache cache;
    std::unique_ptr<zqassetpositionengine> engine;
};

// Packed UTC time, seconds from 4 March 2026 10:00:00.
std::uint32_t at(int seconds)
{
    const QDateTime t = QDateTime(QDate(2026, 3, 4), QTime(10, 0, 0)).addSecs(seconds);
    return date2int(EncodeDateTime(t.date(), t.time()));
}
const std::uint32_t kT0 = at(0);

} // namespace

TEST_F(PositionEngine, DatabaseIsRebuiltAndRemoved)
{
    const QString file = engine->dbfilename();
    EXPECT_EQ(file, QDir(folder).filePath(QStringLiteral("PositionDB.PDB")));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(rowcount(QStringLiteral("POSLINKS")), 2);
    feed(Msg(1).conn({QStringLiteral("1")}));
    EXPECT_EQ(rowcount(QStringLiteral("POSDATA")), 1);

    // A second engine on the same folder starts empty.
    engine->removecache(&cache);
    engine.reset();
    EXPECT_FALSE(QFile::exists(file));
    engine = std::make_unique<zqassetpositionengine>(
        folder, [this](const QString& t, const std::exception*) { errors.add(t); });
    EXPECT_EQ(rowcount(QStringLiteral("POSDATA")), 0);
    EXPECT_EQ(rowcount(QStringLiteral("POSLINKS")), 0);
    const QStringList e = errors.take();
    EXPECT_TRUE(e.isEmpty()) << e.join('\n').toStdString();
}

TEST_F(PositionEngine, UnlinkedAssetChangesNothing)
{
    feed(Msg(99).pos(positionjson(kT0, 18.4, -33.9)).conn({QStringLiteral("1")}));
    EXPECT_EQ(rowcount(QStringLiteral("POSDATA")), 0);
    EXPECT_FALSE(engine->getassetposition(99).posvalid);
    EXPECT_FALSE(cache.Refreshflag());
    EXPECT_TRUE(posts().isEmpty());
}

TEST_F(PositionEngine, FirstConnectionInsertsAndPostsOnce)
{
    feed(Msg(1).conn({QStringLiteral("1")}));
    const auipositionrecord r = engine->getassetposition(1);
    EXPECT_TRUE(r.posvalid);
    EXPECT_TRUE(r.connectvalid);
    EXPECT_FALSE(r.posrecordvalid);
    EXPECT_EQ(r.connected, 1u);
    EXPECT_NE(r.lastrecchange, 0u);
    EXPECT_EQ(posts(), QStringList{QStringLiteral("16:1")});
    auipositionrecord cached;
    EXPECT_TRUE(cache.getpositionrecord(1, cached));
    EXPECT_EQ(cached.connected, 1u);

    // The same state again: no write, no post.
    feed(Msg(1).conn({QStringLiteral("1")}));
    EXPECT_TRUE(posts().isEmpty());
    EXPECT_EQ(engine->getassetposition(1).lastrecchange, r.lastrecchange);
}

TEST_F(PositionEngine, OlderPositionDoesNotReplaceNewer)
{
    feed(Msg(2).pos(positionjson(at(60), 18.5, -33.9, QStringLiteral("05"))));
    feed(Msg(2).pos(positionjson(kT0, 10.0, 10.0, QStringLiteral("03"))));
    const auipositionrecord r = engine->getassetposition(2);
    EXPECT_TRUE(r.posrecordvalid);
    EXPECT_EQ(r.posdate, at(60));
    EXPECT_DOUBLE_EQ(r.longitude, 18.5);
    EXPECT_EQ(r.status, QStringLiteral("05"));
    EXPECT_TRUE(posts().isEmpty()); // positions alone post no connection change
}

TEST_F(PositionEngine, ConnectionMapAndVideoParts)
{
    // Two connection values are refused; the map data of the same message applies.
    feed(Msg(1).conn({QStringLiteral("1"), QStringLiteral("2")})
             .map({QStringLiteral("3,4"), QStringLiteral("7"), QStringLiteral("1111")}));
    EXPECT_TRUE(errors.any(QStringLiteral("zqassetpositionengine.readpositiondata Invalid Connect Status [")));
    EXPECT_TRUE(errors.any(QStringLiteral("] : Invalid number of XML values")));
    auipositionrecord r = engine->getassetposition(1);
    EXPECT_FALSE(r.connectvalid);
    EXPECT_TRUE(r.mapvalid);
    EXPECT_EQ(r.mapids, QStringLiteral("3,4"));
    EXPECT_EQ(r.mapprofiles, QStringLiteral("7"));
    EXPECT_EQ(r.maporg, 1111u);

    // Three values: connected flag, srs, sample rate (low 8 bits kept).
    feed(Msg(1).conn({QStringLiteral("True"), QStringLiteral("4"), QStringLiteral("258")}));
    r = engine->getassetposition(1);
    EXPECT_EQ(r.connected, 1u);
    EXPECT_EQ(r.srs, 4);
    EXPECT_EQ(r.samplerate, 2);
    EXPECT_EQ(posts(), QStringList{QStringLiteral("16:1")});

    // A repeat of a rate above 255 is the stored state: no write, no post.
    feed(Msg(1).conn({QStringLiteral("True"), QStringLiteral("4"), QStringLiteral("258")}));
    EXPECT_TRUE(posts().isEmpty());
    EXPECT_EQ(engine->getassetposition(1).lastrecchange, r.lastrecchange);

    // Video: "not connected" for an asset never connected changes nothing.
    const std::uint32_t stamp = r.lastrecchange;
    feed(Msg(2).video({QStringLiteral("0")}));
    EXPECT_EQ(rowcount(QStringLiteral("POSDATA")), 1);
    EXPECT_FALSE(engine->getvideoinfo(2).valid);

    feed(Msg(1).video({QStringLiteral("1"), QStringLiteral("rec"), QStringLiteral("10.0.0.5"), QStringLiteral("8554")}));
    zqvideodetailsrecord v = engine->getvideoinfo(1);
    EXPECT_TRUE(v.valid);
    EXPECT_TRUE(v.connected);
    EXPECT_EQ(v.info, QStringLiteral("rec"));
    EXPECT_EQ(v.server, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(v.port, 8554);
    feed(Msg(1).video({QStringLiteral("0")}));
    v = engine->getvideoinfo(1);
    EXPECT_TRUE(v.valid);
    EXPECT_FALSE(v.connected);
    EXPECT_TRUE(v.server.isEmpty());
    EXPECT_EQ(v.port, 0);
    EXPECT_GT(engine->getassetposition(1).lastrecchange, stamp);
}

TEST_F(PositionEngine, LiveStatusIsMergedWithTheStoredOne)
{
    feed(Msg(1).pos(positionjson(kT0, 18.4, -33.9, QStringLiteral("03"))));
    std::mutex lock;
    QStringList statuses;
    cache.setasprocessqueue([&](QObject* sender) {
        auto* q = static_cast<zqthreadsafequeue<auipositionrecord>*>(sender);
        while (q->count() > 0) {
            const auipositionrecord r = q->read();
            std::lock_guard g(lock);
            statuses << r.status;
        }
    });
    // One batch: the live message and a plain one straight after.
    feed(QStringList{Msg(1).pos(positionjson(at(1), 18.4, -33.9, QStringLiteral("05"))).live().text,
                     Msg(1).pos(positionjson(at(2), 18.4, -33.9, QStringLiteral("05"))).text});
    ASSERT_TRUE(waitfor([&] {
        std::lock_guard g(lock);
        return statuses.size() == 2;
    }));
    std::lock_guard g(lock);
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("02"), QStringLiteral("05")}));
}

TEST_F(PositionEngine, BadMessageIsLoggedAndTheNextOneApplies)
{
    feed(QStringList{Msg(1).text.replace(QStringLiteral(">1<"), QStringLiteral(">XYZ<")) +
                         addxmltag({}, QStringLiteral("POS-3"), QStringLiteral("<V-1>1</V-1>")),
                     addxmltag({}, QStringLiteral("POSITIONCOMPLETE"), {}), Msg(2).conn({QStringLiteral("1")}).text});
    const QStringList e = errors.take();
    ASSERT_EQ(e.size(), 2) << e.join('\n').toStdString();
    EXPECT_TRUE(e[0].startsWith(QStringLiteral("zqassetpositionengine.readpositiondata Process Message Received : ")));
    EXPECT_TRUE(e[1].startsWith(QStringLiteral("Message : <POS-1>XYZ</POS-1>")));
    EXPECT_TRUE(engine->getassetposition(2).connectvalid);
}

TEST_F(PositionEngine, RemovingTheLastLinkDropsStoredPositions)
{
    sysdb.execute(QStringLiteral("CREATE TABLE A0100000009_asset (assetid INTEGER)"));
    sysdb.execute(QStringLiteral("INSERT INTO A0100000009_asset VALUES (2)"));
    engine->addlinkedlist(work.get(), 1, QStringLiteral("A0100000009"), 9);
    feed(QStringList{Msg(1).pos(positionjson(kT0, 18.4, -33.9)).text, Msg(2).pos(positionjson(kT0, 18.5, -33.9)).text});
    ASSERT_TRUE(engine->getassetposition(1).posvalid);

    // The requester 1111 goes: asset 2 is still listed by user 9.
    engine->removelinkedlist(2, 1111);
    EXPECT_FALSE(engine->getassetposition(1).posvalid);
    EXPECT_EQ(engine->getassetposition(1).assetid, 1u);
    EXPECT_TRUE(engine->getassetposition(2).posvalid);
    EXPECT_EQ(rowcount(QStringLiteral("POSLINKS")), 1);
    feed(Msg(1).conn({QStringLiteral("1")}));
    EXPECT_EQ(rowcount(QStringLiteral("POSDATA")), 1);

    // A prefix that is not a plain name never reaches the statement.
    engine->addlinkedlist(work.get(), 1, QStringLiteral("x; DROP TABLE POSLINKS; --"), 3);
    EXPECT_TRUE(errors.any(QStringLiteral("zqassetpositionengine.addlinkedlist [A] : ")));
    EXPECT_EQ(rowcount(QStringLiteral("POSLINKS")), 1);
}

// The grid reads all its assets at once when it sorts: each record must be the
// one the single read gives, unknown assets and unreadable rows included.
TEST_F(PositionEngine, ManyRecordsAtOnceAreTheOnesReadOneByOne)
{
    feed(QStringList{Msg(1).pos(positionjson(at(60), 18.4, -33.9, QStringLiteral("05"))).conn({QStringLiteral("1")}).text,
                     Msg(2).pos(positionjson(kT0, 18.5, -33.8)).text});
    const auto same = [this](std::uint32_t id, const auipositionrecord& got) {
        SCOPED_TRACE(id);
        const auipositionrecord one = engine->getassetposition(id);
        EXPECT_EQ(got.assetid, one.assetid);
        EXPECT_EQ(got.posvalid, one.posvalid);
        EXPECT_EQ(got.posrecordvalid, one.posrecordvalid);
        EXPECT_EQ(got.connectvalid, one.connectvalid);
        EXPECT_EQ(got.connected, one.connected);
        EXPECT_EQ(got.posdate, one.posdate);
        EXPECT_DOUBLE_EQ(got.longitude, one.longitude);
        EXPECT_DOUBLE_EQ(got.latitude, one.latitude);
        EXPECT_EQ(got.status, one.status);
        EXPECT_EQ(got.lastrecchange, one.lastrecchange);
    };
    const QList<std::uint32_t> ids{2, 1, 99};
    QHash<std::uint32_t, auipositionrecord> all = engine->getassetpositions(ids);
    ASSERT_EQ(all.size(), 3);
    EXPECT_TRUE(all[1].posrecordvalid && all[1].connectvalid);
    EXPECT_EQ(all[2].posdate, kT0);
    EXPECT_FALSE(all[99].posvalid);
    for (std::uint32_t id : ids)
        same(id, all[id]);

    // A row whose record does not decode reads as unknown, in both.
    {
        vo::db::Database db;
        db.setFileName(engine->dbfilename());
        db.open();
        db.execute(QStringLiteral("UPDATE POSDATA SET posrecord=x'0102' WHERE assetid=2"));
    }
    all = engine->getassetpositions(ids);
    EXPECT_FALSE(all[2].posvalid);
    EXPECT_EQ(all[2].assetid, 2u);
    EXPECT_TRUE(all[1].posrecordvalid);
    for (std::uint32_t id : ids)
        same(id, all[id]);
    EXPECT_TRUE(engine->getassetpositions({}).isEmpty());
}

TEST_F(PositionEngine, TriggerRefreshFeedsTheStoredRecordsOfALink)
{
    feed(QStringList{Msg(1).pos(positionjson(kT0, 18.4, -33.9)).text, Msg(2).conn({QStringLiteral("1")}).text});
    RecordingCache other;
    other.addassettocache(1);
    other.addassettocache(2);
    other.setGetAssetRecord([](std::uint32_t id) {
        auipositionrecord r;
        r.assetid = id;
        return r;
    });
    engine->triggerpositionrefresh(&other, 2, 1111);
    auipositionrecord r;
    // Only the record with a position is fed; the connection-only one is not.
    EXPECT_TRUE(other.getpositionrecord(1, r));
    EXPECT_DOUBLE_EQ(r.longitude, 18.4);
    EXPECT_FALSE(other.getpositionrecord(2, r));
    // No cache: nothing is read and nothing fails.
    engine->triggerpositionrefresh(nullptr, 2, 1111);
    EXPECT_TRUE(errors.take().isEmpty());
}

// ---------------------------------------------------------------- cache

namespace {

// The map engine's search: counts the requests and answers from the point.
// A search waits until its number is let through, so that a test can look at
// the cache while a description it asked for is still being looked up.
struct FakeSearch : adatamapengine {
    int token = 0;
    std::atomic<int> created{0}, deleted{0}, requests{0};
    std::mutex gatelock;
    std::condition_variable gatemoved;
    int letthrough = std::numeric_limits<int>::max(); // under gatelock

    void letthroughupto(int n)
    {
        {
            std::lock_guard g(gatelock);
            letthrough = n;
        }
        gatemoved.notify_all();
    }
    void passgate(int number)
    {
        std::unique_lock g(gatelock);
        gatemoved.wait(g, [&] { return number <= letthrough; });
    }
    ttatukmapsearchobject* createsearchobject() override
    {
        ++created;
        return reinterpret_cast<ttatukmapsearchobject*>(&token);
    }
    void deletesearchobject(ttatukmapsearchobject* obj) override
    {
        if (obj == reinterpret_cast<ttatukmapsearchobject*>(&token))
            ++deleted;
    }
};

auipositionrecord located(std::uint32_t id, double lon, double lat, std::uint32_t posdate = kT0)
{
    auipositionrecord r;
    r.assetid = id;
    r.posvalid = r.posrecordvalid = true;
    r.longitude = lon;
    r.latitude = lat;
    r.posdate = posdate;
    return r;
}

class PositionCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerdescpositionsearch([this](ttatukmapsearchobject* obj, const zqdescpositionrequest& q) {
            EXPECT_EQ(obj, reinterpret_cast<ttatukmapsearchobject*>(&search.token));
            EXPECT_EQ(q.requesttype, dprtfinal);
            const int number = ++search.requests;
            search.passgate(number);
            return QStringLiteral("near %1").arg(number);
        });
        registermapengine(&search);
        cache = std::make_unique<zqassetpositioncacheobject>(&search, [this](const QString& t, const std::exception*) {
            errors.add(t);
        });
        cache->setRefreshInterval(5);
    }
    void TearDown() override
    {
        search.letthroughupto(std::numeric_limits<int>::max());
        cache.reset();
        registermapengine(nullptr);
        registerdescpositionsearch({});
        EXPECT_EQ(search.created.load(), search.deleted.load());
    }
    FakeSearch search;
    Lines errors;
    std::unique_ptr<zqassetpositioncacheobject> cache;
};

} // namespace

// A log-off stops the map engine before the panels holding caches go.
TEST_F(PositionCache, ACacheOutlivingItsMapEngineHandsNothingBack)
{
    ASSERT_EQ(search.created.load(), 1);
    registermapengine(nullptr);
    cache.reset();
    EXPECT_EQ(search.deleted.load(), 0);
    search.deleted = search.created.load(); // the engine freed it itself
}

TEST_F(PositionCache, UnheldAssetIsIgnored)
{
    cache->updatepositionrecord(7, located(7, 18.4, -33.9));
    EXPECT_EQ(cache->cachecount(), 0);
    EXPECT_FALSE(cache->Refreshflag());
}

TEST_F(PositionCache, DescriptionKeptWithinTenMetres)
{
    cache->addassettocache(1);
    cache->addassettocache(2);
    cache->updatepositionrecord(1, located(1, 18.4, -33.9));
    ASSERT_TRUE(waitfor([&] { return search.requests.load() == 1; }));
    // The populate queue is worked in order: once asset 2's search has run, asset 1's
    // description is in the cache (reading it earlier would ask again).
    cache->updatepositionrecord(2, located(2, 28.0, -26.0));
    ASSERT_TRUE(waitfor([&] { return search.requests.load() == 2; }));
    auipositionrecord r;
    EXPECT_TRUE(cache->getpositionrecord(1, r));
    EXPECT_TRUE(r.posdescpopulated);
    EXPECT_EQ(r.posdesc, QStringLiteral("near 1"));

    // Offsets north of the cached point, checked against the distance used.
    const double d8 = 8.0 / 111195.0, d12 = 12.0 / 111195.0;
    ASSERT_NEAR(Distance(18.4, -33.9, 18.4, -33.9 + d8, dum), 8.0, 0.5);
    ASSERT_NEAR(Distance(18.4, -33.9, 18.4, -33.9 + d12, dum), 12.0, 0.5);

    cache->updatepositionrecord(1, located(1, 18.4, -33.9 + d8));
    cache->getpositionrecord(1, r);
    EXPECT_TRUE(r.posdescpopulated);
    EXPECT_EQ(r.posdesc, QStringLiteral("near 1"));
    EXPECT_EQ(search.requests.load(), 2);

    // Beyond ten metres the description goes; the new one is looked up
    // (held until the cleared record has been read).
    search.letthroughupto(2);
    cache->updatepositionrecord(1, located(1, 18.4, -33.9 + d8 + d12));
    cache->getpositionrecord(1, r);
    EXPECT_FALSE(r.posdescpopulated);
    ASSERT_TRUE(waitfor([&] { return search.requests.load() >= 3; }));
    search.letthroughupto(std::numeric_limits<int>::max());
    ASSERT_TRUE(waitfor([&] {
        return cache->getpositionrecord(1, r) && r.posdescpopulated && r.posdesc != QLatin1String("near 1");
    }));
}

// The place of a record is looked up while the asset goes on reporting: what
// the cache holds when the description comes back is newer than what was
// looked up, and stays.
TEST_F(PositionCache, ADescriptionFoundLateLeavesANewerPositionAlone)
{
    cache->addassettocache(1);
    cache->addassettocache(2);
    search.letthroughupto(0);
    cache->updatepositionrecord(1, located(1, 18.4, -33.9));
    cache->updatepositionrecord(2, located(2, 18.4, -33.9));
    ASSERT_TRUE(waitfor([&] { return search.requests.load() == 1; }));
    // While asset 1's first place is looked up it moves far away.
    cache->updatepositionrecord(1, located(1, 28.0, -26.0));
    search.letthroughupto(1);
    ASSERT_TRUE(waitfor([&] { return search.requests.load() == 2; }));
    // Asset 2 is let go while its place is looked up.
    cache->removeassetfromcache(2);
    search.letthroughupto(2);
    // The next search (asset 1's new place) is held.
    ASSERT_TRUE(waitfor([&] { return search.requests.load() == 3; }));
    EXPECT_FALSE(cache->holdsasset(2));
    auipositionrecord r;
    EXPECT_TRUE(cache->getpositionrecord(1, r));
    EXPECT_DOUBLE_EQ(r.longitude, 28.0);
    EXPECT_DOUBLE_EQ(r.latitude, -26.0);
    EXPECT_NE(r.posdesc, QLatin1String("near 1"));

    search.letthroughupto(std::numeric_limits<int>::max());
    ASSERT_TRUE(waitfor([&] { return cache->getpositionrecord(1, r) && r.posdescpopulated; }));
    EXPECT_NE(r.posdesc, QLatin1String("near 1"));
    EXPECT_DOUBLE_EQ(r.longitude, 28.0);
    EXPECT_FALSE(cache->holdsasset(2));
}

TEST_F(PositionCache, ReadsTheStoreOnceThenTheCurrentRecord)
{
    std::atomic<int> reads{0};
    cache->setGetAssetRecord([&](std::uint32_t id) {
        ++reads;
        return located(id, 18.4, -33.9);
    });
    std::atomic<int> notified{0};
    cache->setActiveAsset(5);
    cache->setActiveAssetPosNotify([&](const auipositionrecord& r) {
        if (r.assetid == 5)
            ++notified;
    });
    auipositionrecord r;
    EXPECT_TRUE(cache->getpositionrecord(5, r));
    EXPECT_TRUE(r.pospopulated);
    EXPECT_TRUE(r.posdescrequested);
    EXPECT_TRUE(cache->holdsasset(5));
    EXPECT_TRUE(cache->getpositionrecord(5, r));
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(notified.load(), 1); // the second read is the current record as it stands
    EXPECT_EQ(cache->CurrentRecord().assetid, 5u);
    cache->refreshcurrentrecord();
    EXPECT_TRUE(cache->getpositionrecord(5, r));
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(notified.load(), 2);
}

TEST_F(PositionCache, RefreshPeriodFollowsThePositionAge)
{
    std::mutex lock;
    int offset = 0;
    TDateTime clock = int2date(kT0);
    cache->setclock([&] {
        std::lock_guard g(lock);
        return clock;
    });
    const auto advance = [&](int seconds) {
        std::lock_guard g(lock);
        offset += seconds;
        clock = int2date(at(offset));
    };
    std::atomic<int> calls{0};
    cache->setPositionUpdateProc([&](QObject* sender) {
        EXPECT_EQ(sender, cache.get());
        ++calls;
    });
    cache->setNotifyDescPosChange(false); // only position changes are reported here
    cache->addassettocache(1);

    struct Case {
        int age;
        std::uint32_t period;
    };
    for (const Case c : {Case{120, 15}, Case{600, 60}, Case{30, 5}, Case{69, 5}, Case{70, 15}, Case{300, 60}}) {
        SCOPED_TRACE(c.age);
        // A change is reported at once.
        const int before = calls.load();
        cache->updatepositionrecord(1, located(1, 18.4, -33.9, at(-c.age)));
        ASSERT_TRUE(waitfor([&] { return calls.load() > before; }));
        ASSERT_TRUE(waitfor([&] { return cache->RefreshPeriod() == c.period; }));
        cache->reset();
        cache->addassettocache(1);
    }
    // Without changes: 2 minutes old, reported again after 15 seconds, not before.
    cache->updatepositionrecord(1, located(1, 18.4, -33.9, at(-120)));
    ASSERT_TRUE(waitfor([&] { return cache->RefreshPeriod() == 15 && !cache->Refreshflag(); }));
    std::this_thread::sleep_for(30ms);
    const int reported = calls.load();
    advance(14);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), reported);
    advance(1);
    EXPECT_TRUE(waitfor([&] { return calls.load() == reported + 1; }));
}

TEST_F(PositionCache, RefreshFromADataset)
{
    vo::db::Database db;
    db.setFileName(QString());
    db.open();
    // The in-memory catalogue lives as long as the process (repeated runs).
    db.execute(QStringLiteral("DROP TABLE IF EXISTS assets"));
    db.execute(QStringLiteral("CREATE TABLE assets (assetid INTEGER)"));
    db.execute(QStringLiteral("INSERT INTO assets VALUES (1),(2),(2)"));
    vo::db::Query q(&db);
    q.setSQL(QStringLiteral("SELECT assetid FROM assets"));
    q.open();

    cache->setActiveAsset(9);
    cache->setKeepActiveAssetinCache(true);
    cache->addassettocache(3);
    cache->addassettocache(1);
    cache->updatepositionrecord(1, located(1, 18.4, -33.9));
    cache->dbrefreshcache(&q, false);
    EXPECT_EQ(cache->cachecount(), 3);
    EXPECT_TRUE(cache->holdsasset(9));
    EXPECT_FALSE(cache->holdsasset(3));
    auipositionrecord r;
    EXPECT_TRUE(cache->getpositionrecord(1, r)); // kept with its content

    q.close();
    cache->dbrefreshcache(&q, false); // closed: full and empty, the active asset too
    EXPECT_EQ(cache->cachecount(), 0);
    cache->addassettocache(4);
    cache->dbrefreshcache(nullptr, false);
    EXPECT_EQ(cache->cachecount(), 0);
}

TEST_F(PositionCache, ProcessQueuePassesOnlyPositions)
{
    std::mutex lock;
    QList<std::uint32_t> got;
    cache->setasprocessqueue([&](QObject* sender) {
        auto* q = static_cast<zqthreadsafequeue<auipositionrecord>*>(sender);
        while (q->count() > 0) {
            const auipositionrecord r = q->read();
            std::lock_guard g(lock);
            got << r.assetid;
        }
    });
    auipositionrecord connectonly = located(0, 0, 0);
    connectonly.posrecordvalid = false;
    cache->updatepositionrecord(11, connectonly);
    cache->updatepositionrecord(12, located(0, 18.4, -33.9));
    ASSERT_TRUE(waitfor([&] {
        std::lock_guard g(lock);
        return !got.isEmpty();
    }));
    std::this_thread::sleep_for(30ms);
    std::lock_guard g(lock);
    EXPECT_EQ(got, QList<std::uint32_t>{12});
    EXPECT_EQ(cache->cachecount(), 0);
}

TEST_F(PositionEngine, PositionReachesTheViewOnTheNextRefreshTick)
{
    std::atomic<int> calls{0};
    cache.setPositionUpdateProc([&](QObject*) { ++calls; });
    cache.setRefreshInterval(5);
    auipositionrecord r;
    cache.getpositionrecord(1, r); // starts the refresh worker, as a view's first paint does
    ASSERT_FALSE(cache.getpositionrecord(1, r) && r.posrecordvalid);
    const int before = calls.load();
    engine->positionbuffer->write(Msg(1).pos(positionjson(kT0, 18.4, -33.9)).text);
    ASSERT_TRUE(waitfor([&] { return calls.load() > before; }, 5000ms));
    cache.refreshcurrentrecord();
    EXPECT_TRUE(cache.getpositionrecord(1, r));
    EXPECT_DOUBLE_EQ(r.longitude, 18.4);
}

TEST(PositionEngineFailure, NoDatabaseMeansLoggedNeutralResults)
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("notafolder"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    Lines errors;
    zqassetpositionengine engine(blocker, [&](const QString& t, const std::exception*) { errors.add(t); });
    EXPECT_TRUE(errors.any(QStringLiteral("zqassetpositionengine.create : ")));
    const auipositionrecord r = engine.getassetposition(4);
    EXPECT_EQ(r.assetid, 4u);
    EXPECT_FALSE(r.posvalid);
    EXPECT_FALSE(engine.getvideoinfo(4).valid);
    EXPECT_TRUE(errors.any(QStringLiteral("zqassetpositionengine.getassetposition : ")));
    const QHash<std::uint32_t, auipositionrecord> many = engine.getassetpositions({4, 5});
    ASSERT_EQ(many.size(), 2);
    EXPECT_EQ(many[5].assetid, 5u);
    EXPECT_FALSE(many[4].posvalid);
    EXPECT_TRUE(errors.any(QStringLiteral("zqassetpositionengine.getassetpositions : ")));
    engine.positionbuffer->write(Msg(4).conn({QStringLiteral("1")}).text);
    EXPECT_TRUE(waitfor([&] { return errors.any(QStringLiteral("Message : <POS-1>4</POS-1>")); }));
}

namespace {

int filemode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

// A run killed with -9 leaves its store with a journal that still holds rows;
// the next start must neither replay nor share it, and every file of the store
// is the owner's alone although the umask lets others read.
TEST(PositionStoreFiles, DeadRunsJournalIsDroppedAndFilesAreOwnerOnly)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("PositionData"));
    const QString file = QDir(folder).filePath(QStringLiteral("PositionDB.PDB"));
    const mode_t oldmask = ::umask(022);
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // The dead run: rows committed into the journal, the files copied as a
        // crash leaves them (closing would fold the journal into the store).
        vo::db::Database dead;
        dead.setFileName(file);
        dead.open();
        dead.execute(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
        dead.execute(QStringLiteral(
            "CREATE TABLE POSDATA (assetid integer,posvalid logical,posrecord BLOB, PRIMARY KEY (assetid))"));
        dead.execute(QStringLiteral("INSERT INTO POSDATA VALUES (7,1,x'00'),(8,1,x'00')"));
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            ASSERT_TRUE(QFile::copy(file + suffix, file + suffix + QStringLiteral(".dead")));
        ASSERT_GT(QFileInfo(file + QStringLiteral("-wal")).size(), 0);
    }
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(file + suffix);
        ASSERT_TRUE(QFile::rename(file + suffix + QStringLiteral(".dead"), file + suffix));
    }

    Lines errors;
    {
        zqassetpositionengine engine(folder, [&](const QString& t, const std::exception*) { errors.add(t); });
        vo::db::Database db;
        db.setFileName(file);
        db.open();
        vo::db::Statement st(db, QStringLiteral("SELECT COUNT(*) FROM POSDATA"));
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.column(0).toInt(), 0) << "the dead run's positions came back";
        // The store is written through its journal: all three files exist now.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            EXPECT_EQ(filemode(file + suffix), 0600) << (file + suffix).toStdString();
    }
    ::umask(oldmask);
    const QStringList e = errors.take();
    EXPECT_TRUE(e.isEmpty()) << e.join('\n').toStdString();

    // A folder the store makes is the owner's too.
    const QString fresh = dir.filePath(QStringLiteral("new/PositionData"));
    {
        const mode_t m = ::umask(022);
        zqassetpositionengine engine(fresh, [](const QString&, const std::exception*) {});
        ::umask(m);
        EXPECT_EQ(filemode(fresh), 0700);
        EXPECT_EQ(filemode(QDir(fresh).filePath(QStringLiteral("PositionDB.PDB"))), 0600);
    }
}

namespace {

// The live stream manager as the position store sees it: the moves it is told of.
struct MovesHeard : adatalivestreammanager {
    void setlivepositionrxproc(std::function<void(const QString&)>) override {}
    void videoaddresschanged(std::uint32_t assetid, const QString& server, std::uint16_t port) override
    {
        heard.add(QStringLiteral("%1 %2 %3").arg(assetid).arg(server).arg(port));
    }
    Lines heard;
};

} // namespace

// Live video follows a recorder's video server: the store tells the live
// stream manager each time a report gives the asset's server a new address,
// and not when a report repeats it or the recorder goes off-line.
TEST_F(PositionEngine, ANewVideoServerAddressIsToldToTheLiveStreams)
{
    MovesHeard manager;
    registerlivestreammanager(&manager);
    const auto video = [](const QString& port) {
        return Msg(1).video({QStringLiteral("1"), QStringLiteral("rec"), QStringLiteral("10.0.0.5"), port});
    };
    feed(video(QStringLiteral("29400")));
    feed(video(QStringLiteral("29400")));
    feed(video(QStringLiteral("29411")));
    feed(Msg(1).video({QStringLiteral("0")}));
    registerlivestreammanager(nullptr);
    EXPECT_EQ(manager.heard.take(),
              (QStringList{QStringLiteral("1 10.0.0.5 29400"), QStringLiteral("1 10.0.0.5 29411")}));
}
