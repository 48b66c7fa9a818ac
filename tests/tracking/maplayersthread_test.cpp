// The live map between its position worker and the main thread: the map sets
// a report names are set up on the main thread, the focused asset the worker
// reads is the one the main thread writes, and a run the worker starts while
// the map is being freed touches nothing the destructor is clearing.

#include "tracking/maptrackfrme.h"

#include "data/gen3func.h"
#include "data/datafiles_positions.h"
#include "data/options.h"
#include "foundation/threadfunc_queue.h"
#include "gis/mapfrme.h"
#include "gis/tatukgisfunc.h"
#include "gis/tatukgisfunc_display.h"
#include "platform/paths/apppaths.h"
#include "support/qtwait.h"

#include <QDockWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t klayersorg = 1111;

// A live map over a map engine without map sets, so that it has its display
// object; no data system, so that nothing but the test feeds its positions.
class MapLayersThread : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        heldoptions = options().filepath;
        options().filepath = dir.filePath(QStringLiteral("settings"));
        engine = std::make_unique<vozizuvavezovuv>();
        engine->setrootfolder(dir.filePath(QStringLiteral("maps")));
        VO_TRY_VERIFY_WITH_TIMEOUT(!engine->building(), 20000);
        heldengine = mapengine;
        mapengine = engine.get();
        dock = std::make_unique<QDockWidget>();
        map = new Tmaptrackframe(dock.get());
        dock->setWidget(map);
        dock->resize(600, 400);
        dock->show();
    }
    void TearDown() override
    {
        dock.reset();
        mapengine = heldengine;
        engine.reset();
        options().filepath = heldoptions;
        vo::paths::setRoot(QString());
    }

    // A report of the asset as the position store hands it to the map's worker.
    void report(std::uint32_t assetid, double longitude, const QString& mapids = QString())
    {
        auipositionrecord r;
        r.posvalid = true;
        r.posrecordvalid = true;
        r.longitude = longitude;
        r.latitude = -33.9;
        r.mapvalid = !mapids.isEmpty();
        r.mapids = mapids;
        map->cache()->updatepositionrecord(assetid, r);
    }

    QTemporaryDir dir;
    QString heldoptions;
    std::unique_ptr<vozizuvavezovuv> engine;
    vozizuvavezovuv* heldengine = nullptr;
    std::unique_ptr<QDockWidget> dock;
    Tmaptrackframe* map = nullptr;
};

} // namespace

TEST_F(MapLayersThread, MapSetsNamedByAReportAreSetUpOnTheMainThread)
{
    ttatukmapdisplayobject* display = map->Map()->fmapdisplay;
    ASSERT_NE(display, nullptr);
    std::mutex lock;
    std::vector<std::thread::id> threads;
    // The layer set-up that follows the new map set: where it ran.
    display->fduringchoice = [&] {
        if (!display->isvalidmap(0x2A))
            return;
        std::lock_guard g(lock);
        threads.push_back(std::this_thread::get_id());
    };
    QObject sender;
    map->registernewassetgroup(&sender, aotorg, klayersorg, klayersorg);
    report(3, 18.5, QStringLiteral("<MAP-1>2A</MAP-1>"));
    VO_TRY_VERIFY([&] {
        std::lock_guard g(lock);
        return !threads.empty();
    }());
    EXPECT_TRUE(display->isvalidmap(0x2A));
    display->fduringchoice = nullptr;
    std::lock_guard g(lock);
    for (const std::thread::id id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(MapLayersThread, TheFocusedAssetChangesWhileTheWorkerMovesItsMarker)
{
    map->fmanagemap = true;
    map->registermonitorasset(QStringLiteral("<A><a>7</a><b>Truck 7</b></A>"), klayersorg, false);
    // The worker compares every report of the asset with the focused one
    // while the main thread changes it.
    constexpr int reports = 200;
    const long long before = map->fmovecount;
    for (int i = 0; i < reports; ++i) {
        report(7, 18.5 + i * 0.001);
        map->Map()->ffocusedasset = (i % 2) ? 7u : 0u;
    }
    VO_TRY_COMPARE(map->fmovecount.load() > before, true);
}

TEST_F(MapLayersThread, ARunStartedWhileTheMapIsFreedReadsOnlyTheQueueItWasHanded)
{
    zqassetpositioncacheobject* cache = map->cache();
    zqthreadsafequeue<auipositionrecord>* queue = cache->processqueue();
    ASSERT_NE(queue, nullptr);
    // Each reading of the cache's clock is a day on: every refresh tick reports.
    std::atomic<int> days{0};
    cache->setclock([&days] { return 45000.0 + days.fetch_add(1); });
    std::atomic<bool> entered{false};
    std::atomic<bool> woken{false};
    // The refresh worker holds the map's destructor inside the cache's teardown
    // (the cache joins it) and, once the map has begun closing its cache, wakes
    // the position worker: that run overlaps the destructor letting the cache go.
    cache->setPositionUpdateProc([&](QObject*) {
        if (woken)
            return;
        entered = true;
        while (!cache->Closed())
            std::this_thread::yield();
        auipositionrecord r;
        r.assetid = 7;
        r.posvalid = true;
        r.posrecordvalid = true;
        queue->write(r);
        woken = true;
    });
    cache->setRefreshInterval(1);
    cache->triggerrefreshtimer(0);
    VO_TRY_VERIFY(entered.load());
    dock.reset();
    EXPECT_TRUE(woken.load());
}
