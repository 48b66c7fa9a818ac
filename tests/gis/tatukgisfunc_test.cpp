/*
 * Drives the map engine with fake view and search objects that write each call they receive into
 * one shared log, so a test checks behaviour by comparing log entries and their order. The fixture
 * builds the engine, gives it the fake view, installs the search factory and only then asks for a
 * search object. Errors reach the tests through the engine's callback, which stores them under a
 * lock. Builds finish later than the call that starts them, so tests poll the log until the
 * expected entry appears.
 */
#include "gis/tatukgisfunc.h"

#include "support/qtwait.h"
#include "gis/mapenginefakes.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Builds one map list entry: the name becomes the enclosing tag, and id, folder, date and lock
// flag fill tags a to d. Passing the strings to a single arg call replaces them in one pass, so a
// percent sign inside a value is not expanded again.
QString entry(const char* name, const char* id, const char* folder, const char* date, const char* locked)
{
    return QStringLiteral("<%1><a>%2</a><b>%3</b><c>%4</c><d>%5</d><e>F</e></%1>")
        .arg(QLatin1String(name), QLatin1String(id), QLatin1String(folder), QLatin1String(date),
             QLatin1String(locked));
}

// The engine is declared after the log, the lock and the error list, so it is destroyed before
// them and its callback can still write during destruction. The search pointer does not own its
// object; the engine does.
class MapEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<vozizuvavezovuv>([this](const QString& text, const std::exception*) {
            std::lock_guard g(errorlock);
            errors << text;
        });
        engine->addmap(std::make_unique<fakedisplayobject>(log));
        // The factory is static and must be in place before createsearchobject, which takes the
        // fake from it.
        vozizuvavezovuv::setsearchobjectfactory(
            [this](vozizuvavezovuv&, amaperrorproc) { return std::make_unique<fakesearchobject>(log); });
        search = engine->createsearchobject();
    }
    // The installed factory captures this fixture, so it is replaced by an empty one before the
    // fixture goes.
    void TearDown() override { vozizuvavezovuv::setsearchobjectfactory({}); }

    QTemporaryDir dir;
    std::shared_ptr<amapcalllog> log = std::make_shared<amapcalllog>();
    std::mutex errorlock;
    QStringList errors;
    std::unique_ptr<vozizuvavezovuv> engine;
    ttatukmapsearchobject* search = nullptr;
};

} // namespace

TEST_F(MapEngineTest, MapListGivesClientMapDefaultMapsAndRecords)
{
    // Four cases in one list: a folder under Clients gives the client map, "F" and "0" both count
    // as unlocked, and "T" keeps map 3 out of the default maps. The tags in defaultmaps are places
    // in the list, not ids: map 5 is the fourth entry and comes back under tag 4.
    engine->setmaplist(entry("m", "1", "Clients\\C1", "100", "F") + entry("m", "2", "Sys/Two", "200", "F") +
                       entry("m", "3", "Three", "300", "T") + entry("m", "5", "Five", "500", "0"));
    tmaplistobject client;
    ASSERT_TRUE(engine->clientmap(client));
    EXPECT_EQ(client.mapid, 1);
    EXPECT_EQ(engine->defaultmaps(), QStringLiteral("<2>0000000000000002</2><4>0000000000000005</4>"));
    const QList<amaprecord> list = engine->maplist();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].folder, QStringLiteral("Clients/C1"));
    EXPECT_EQ(list[3].folder, QStringLiteral("Five"));
    EXPECT_EQ(list[3].mapdate, 500u);
    EXPECT_TRUE(engine->updateclientmapset(777));
    EXPECT_EQ(engine->maplist()[0].mapdate, 777u);

    engine->setmaplist(QString());
    EXPECT_TRUE(engine->maplist().isEmpty());
    EXPECT_FALSE(engine->clientmap(client));
    EXPECT_TRUE(engine->defaultmaps().isEmpty());

    // Without a client map the update returns false and leaves the other entry's date at 200.
    engine->setmaplist(entry("m", "2", "Two", "200", "F"));
    EXPECT_FALSE(engine->updateclientmapset(777));
    EXPECT_EQ(engine->maplist()[0].mapdate, 200u);
}

TEST_F(MapEngineTest, BadMapListEntryKeepsTheEntriesBeforeIt)
{
    // The id "x" stops the reading: map 2 stays, map 4 behind it is not taken, and one error is
    // reported.
    engine->setmaplist(entry("m", "2", "Two", "200", "F") + entry("m", "x", "Bad", "1", "F") +
                       entry("m", "4", "Four", "400", "F"));
    ASSERT_EQ(engine->maplist().size(), 1);
    std::lock_guard g(errorlock);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("vozizuvavezovuv setmaplist : "))) << errors[0].toStdString();
}

TEST_F(MapEngineTest, AMapFolderLeavingTheMapRootIsRefusedAndTheOthersKept)
{
    for (const char* bad : {"../x", "..\\x", "/etc/x", "Clients/../../x", ".."}) {
        {
            // Each round expects exactly one error, so those of the round before are cleared
            // first.
            std::lock_guard g(errorlock);
            errors.clear();
        }
        engine->setmaplist(entry("m", "1", bad, "100", "F") + entry("m", "2", "Sys/./Two", "200", "F"));
        tmaplistobject client;
        EXPECT_FALSE(engine->clientmap(client)) << bad;
        const QList<amaprecord> list = engine->maplist();
        ASSERT_EQ(list.size(), 1) << bad;
        EXPECT_EQ(list[0].folder, QStringLiteral("Sys/Two"));
        std::lock_guard g(errorlock);
        ASSERT_EQ(errors.size(), 1) << bad;
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("vozizuvavezovuv setmaplist : map 0000000000000001 folder")))
            << errors[0].toStdString();
    }
    // A folder that only passes through ".." stays inside and is taken cleaned.
    engine->setmaplist(entry("m", "1", "Other/../Clients\\C1", "100", "F"));
    tmaplistobject client;
    ASSERT_TRUE(engine->clientmap(client));
    EXPECT_EQ(client.folder, QStringLiteral("Clients/C1"));
}

TEST_F(MapEngineTest, SameRootInOtherCaseOrWithSeparatorsStartsNoBuild)
{
    const QString root = dir.filePath(QStringLiteral("Maps"));
    engine->setrootfolder(root);
    EXPECT_TRUE(QDir(root).exists());
    // The first build must have ended before the loop, or building() could be true because of it
    // and not because of the repeated root.
    VO_TRY_COMPARE(log->count(QStringLiteral("view reset")), 1);
    VO_TRY_VERIFY(!engine->building());
    EXPECT_FALSE(engine->engineready());
    for (const QString& same : {root + QStringLiteral("//"), root.toUpper(), root.toLower() + QStringLiteral("/")}) {
        engine->setrootfolder(same);
        EXPECT_FALSE(engine->building());
        EXPECT_EQ(engine->rootfolder(), root);
    }
    EXPECT_EQ(log->count(QStringLiteral("view close index")), 1);
}

TEST_F(MapEngineTest, LockTwiceClosesOnceAndUnlockReopens)
{
    engine->setenginelock(true);
    engine->setenginelock(true);
    EXPECT_EQ(log->all(), (QStringList{QStringLiteral("view close all"), QStringLiteral("view user off"),
                                       QStringLiteral("search close all")}));
    engine->setenginelock(false);
    // Skips the three entries that locking wrote; the six of the unlock follow, so the later check
    // starts at entry 9.
    EXPECT_EQ(log->all().mid(3),
              (QStringList{QStringLiteral("view extent reset"), QStringLiteral("view open"),
                           QStringLiteral("view setup"), QStringLiteral("view user on"),
                           QStringLiteral("view repaint"), QStringLiteral("search open")}));
    engine->setclientfileslocked(true);
    engine->setclientfileslocked(true);
    EXPECT_EQ(log->all().mid(9), (QStringList{QStringLiteral("view user off"), QStringLiteral("search close client")}));
}

TEST_F(MapEngineTest, LockFromAWorkerRunsOnTheMainThreadAndReturnsAfterIt)
{
    // Starts at -1 so that any count the worker stores ends the wait. A call that returned before
    // the close ran would store 0 and fail the check for 1.
    std::atomic<int> closedseen{-1};
    std::thread worker([&] {
        engine->setenginelock(true);
        closedseen = log->count(QStringLiteral("view close all"));
    });
    // The main thread has to keep handling events here, because the worker's call runs on it;
    // joining first would leave both threads waiting for each other.
    VO_TRY_VERIFY(closedseen.load() >= 0);
    worker.join();
    EXPECT_EQ(closedseen.load(), 1);
    EXPECT_TRUE(engine->enginelocked());
}

TEST_F(MapEngineTest, DestroyingTheEngineReleasesAWaitingWorker)
{
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        engine->setenginelock(true);
        returned = true;
    });
    // The main thread never processes the hand-over: it destroys the engine.
    while (engine->waitingworkers() == 0)
        std::this_thread::yield();
    // Destroying the engine must wake the worker without running its lock request: the join
    // returns, and the log holds no close.
    engine.reset();
    worker.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(log->count(QStringLiteral("view close all")), 0);
    EXPECT_EQ(log->count(QStringLiteral("search freed")), 1);
}

TEST_F(MapEngineTest, StatusOffClosesEverythingRebuildReleasesTheLock)
{
    engine->setenginestatus(true);
    EXPECT_TRUE(log->all().isEmpty());
    engine->setenginestatus(false);
    EXPECT_EQ(log->all(), (QStringList{QStringLiteral("view close all"), QStringLiteral("search close index")}));
    engine->setenginelock(true);
    EXPECT_TRUE(engine->enginelocked());
    engine->setrootfolder(dir.filePath(QStringLiteral("m")));
    // Waits for the first build's reset, so that the second one counted below belongs to
    // rebuildmapsets.
    VO_TRY_COMPARE(log->count(QStringLiteral("view reset")), 1);
    engine->rebuildmapsets(false);
    EXPECT_FALSE(engine->enginelocked());
    VO_TRY_COMPARE(log->count(QStringLiteral("view reset")), 2);
    EXPECT_EQ(log->count(QStringLiteral("search reset")), 2);
}

TEST_F(MapEngineTest, SearchObjectsAreFreedByTheEngine)
{
    ASSERT_NE(search, nullptr);
    // The address belongs to no object, so the engine may only compare it with its own pointers,
    // not read through it.
    engine->deletesearchobject(reinterpret_cast<ttatukmapsearchobject*>(0x10)); // not the engine's
    EXPECT_EQ(log->count(QStringLiteral("search freed")), 0);
    engine->deletesearchobject(search);
    EXPECT_EQ(log->count(QStringLiteral("search freed")), 1);
    EXPECT_EQ(registeredmapengine(), engine.get());
    engine.reset();
    EXPECT_EQ(registeredmapengine(), nullptr);
}
