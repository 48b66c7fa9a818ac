// The live tracking map under a burst of positions: two asset groups over
// 5,000 assets (asset 7 in both), 10,000 records queued on the map's position
// cache at once. Figures: the time until the map's worker has handed on the
// last record (drain_ms), and the longest lateness of a 1 ms timer on the main
// thread meanwhile, the worst of all rounds (max_stall_ms). The markers carry
// their pictures and labels, as operators see them. Target: drained within
// 2 s, no stall over 100 ms.

#include "comms/commsobject_engine.h"
#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/threadfunc_queue.h"
#include "demohub/assetservice.h"
#include "gis/mapfrme.h"
#include "gis/mapfrme_markersdraw.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakeassets.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/hubsession.h"
#include "tracking/maptrackfrme.h"

#include "benchmain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

constexpr int assetcount = 5000;
constexpr int recordcount = 10000;
constexpr std::uint32_t orgid = 1111;

// Waits on the main thread without blocking it: between the tests of done it handles events, so
// timers and queued calls still run. done is tested first, so a condition that already holds
// returns true at once; false means that the time ran out.
template <typename F>
bool waitfor(F&& done, int milliseconds)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void BM_TrackingPositionBurst(benchmark::State& state)
{
    QTemporaryDir dir;
    vo::paths::setRoot(dir.path());
    vo::sysinfo::setRoot(dir.path());
    options().filepath = dir.filePath(QStringLiteral("settings"));
    FakeHub hub;
    FakeSide side;
    FakeAssetService service{hub};
    asystemnotifyobject bus;
    // The notifier and the data system are reached through globals, so both are set before the
    // database, the engine and the map are made.
    SystemNotifyEngine = &bus;
    auto ds = std::make_unique<Tdatasystem>();
    datasystem = ds.get();
    ds->fdatafolder = dir.filePath(QStringLiteral("data"));
    ds->ferrorproc = [](const QString&, const std::exception*) {};
    ds->opensystemdatabase();
    std::unique_ptr<TClientCommsEngine> engine = startfastengine();
    if (!engine || !logontofakehub(*engine, hub)) {
        state.SkipWithError("no logon to the fake hub");
        return;
    }
    ds->fcommsengine = engine.get();
    ds->AssetTableManager =
        std::make_unique<aassettablemanager>(ds.get(), dir.filePath(QStringLiteral("positions")), engine.get());
    std::vector<tpackageasset> assets;
    for (int i = 1; i <= assetcount; ++i) {
        tpackageasset a;
        a.assetid = std::uint32_t(i);
        a.description = QStringLiteral("Truck %1").arg(i);
        a.orgid = orgid;
        assets.push_back(a);
    }
    // The assets must be published before the groups are registered below, since the wait there
    // ends only when both groups have loaded their lists.
    publishorgassets(side, service, dir.filePath(QStringLiteral("server.db")), orgid, assets);

    {
        // The inner block makes the dock, and the map it owns, go before the table manager, the
        // engine and the data system are released below.
        QDockWidget dock;
        auto* map = new Tmaptrackframe(&dock);
        // The vehicle pictures of every heading.
        const QString symbols = dir.filePath(QStringLiteral("Symbols"));
        QDir().mkpath(symbols);
        // Eight pictures, for the headings 0, 45 and so on up to 315.
        for (int heading = 0; heading < 360; heading += 45) {
            QImage picture(24, 24, QImage::Format_ARGB32);
            picture.fill(QColor(250, 200, 0));
            picture.save(symbols + QLatin1Char('/') + assetsymbolname(acvehicle, asdefault, std::uint16_t(heading)));
        }
        map->Map()->fsymbolfolder = [symbols] { return symbols; };
        dock.setWidget(map);
        dock.resize(800, 600);
        dock.show();
        QObject all, one;
        map->registerassetgroup(&all, aotorg, orgid, orgid, true, {}, false);
        map->registerassetgroup(&one, aotorg, orgid, orgid, true, {7}, false);
        // groupof is tested for null before its flag is read, as a group may not be there yet.
        if (!waitfor([&] {
                return map->groupof(&all) && map->groupof(&all)->assetlistloaded && map->groupof(&one) &&
                       map->groupof(&one)->assetlistloaded;
            }, 60000)) {
            state.SkipWithError("the groups never loaded");
            return;
        }
        map->assetdisplayfocuschanged(&all);
        // The first refresh of the groups' positions settles first.
        waitfor([&] { return map->cache()->processqueue()->count() == 0; }, 10000);

        int round = 0;
        // Kept outside the loop, so max_stall_ms is the worst of the rounds so far, while drain_ms
        // is that of the latest round.
        qint64 worststall = 0;
        for (auto _ : state) {
            ++round;
            std::vector<auipositionrecord> records(recordcount);
            for (int i = 0; i < recordcount; ++i) {
                auipositionrecord& r = records[std::size_t(i)];
                // 10,000 records over 5,000 assets give each asset two: i = 0 and i = 5000 both go
                // to asset 1.
                r.assetid = std::uint32_t(i % assetcount + 1);
                r.posvalid = r.posrecordvalid = true;
                // The longitudes of a round spread over at most 0.0096, less than the 0.01 between
                // rounds, so a round does not repeat those of the one before: round 1 runs from
                // 18.51 to 18.5196 and round 2 starts at 18.52.
                r.longitude = 18.5 + 0.0001 * (i % 97) + 0.01 * round;
                r.latitude = -33.9 - 0.0001 * (i % 89);
                r.heading = std::uint16_t(i % 360);
                r.status = QStringLiteral("03");
            }
            // The last record tells when the worker is through.
            std::atomic<bool> last{false};
            int subscriber = 0;
            const std::uint32_t lastasset = records.back().assetid;
            const double lastlongitude = records.back().longitude;
            zqpositionsubscription subscription;
            subscription.subscriber = &subscriber;
            subscription.proc = [&](const auipositionrecord& r) {
                // Asset 5000 gets two records, so the asset alone would not do as a mark. In round
                // 1 the earlier one, i = 4999, has longitude 18.5152 and the last, i = 9999, has
                // 18.5108.
                if (r.longitude == lastlongitude)
                    last = true;
            };
            map->registerAssetSearchPosition(lastasset, subscription);
            qint64 maxstall = 0;
            QElapsedTimer tick;
            QTimer timer;
            timer.setTimerType(Qt::PreciseTimer);
            timer.setInterval(1);
            QObject::connect(&timer, &QTimer::timeout, [&] {
                // restart gives the time since the previous shot, and the interval of 1 ms is
                // taken off: a shot 121 ms after the one before counts as a stall of 120.
                maxstall = std::max(maxstall, tick.restart() - 1);
            });
            QElapsedTimer clock;
            clock.start();
            tick.start();
            timer.start();
            // The queueing holds the main thread, with both clocks already running, so its own
            // time counts in the drain and in the stall.
            for (const auipositionrecord& r : records)
                map->cache()->updatepositionrecord(r.assetid, r);
            const bool drained = waitfor([&] { return last.load(); }, 30000);
            // Read before the waits below, so drawing the markers does not add to the drain time.
            const double drainms = double(clock.nsecsElapsed()) / 1e6;
            // The moves handed to the main thread are drawn before the stall figure is taken.
            waitfor([&] { return map->Map()->pendingmarkermoves() == 0; }, 30000);
            // The condition is never met, so this simply handles events for 200 ms and lets a late
            // timer shot still be counted.
            waitfor([] { return false; }, 200);
            timer.stop();
            // The callback refers to locals of this round, so it is taken off before they go, and
            // before the break, so that a round that ran out of time does it too.
            map->deregisterAssetSearchPosition(lastasset, subscription);
            if (!drained) {
                state.SkipWithError("the worker never handed on the last record");
                break;
            }
            // The benchmark runs on manual time, which is given in seconds.
            state.SetIterationTime(drainms / 1000.0);
            state.counters["drain_ms"] = drainms;
            worststall = std::max(worststall, maxstall);
            state.counters["max_stall_ms"] = double(worststall);
        }
        // The groups are removed while their key objects and the map still exist.
        map->removeassetgroup(&one);
        map->removeassetgroup(&all);
    }
    // The table manager was given the data system and the engine, so it is released before both.
    ds->AssetTableManager.reset();
    engine.reset();
    SystemNotifyEngine = nullptr;
    datasystem = nullptr;
    ds.reset();
    vo::sysinfo::setRoot(QString());
    vo::paths::setRoot(QString());
}
BENCHMARK(BM_TrackingPositionBurst)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return runbenchmarks(argc, argv); }
