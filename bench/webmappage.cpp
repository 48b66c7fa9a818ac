// 5,000 asset marker calls through a ready web map on the stub library: the
// main thread's time to hand them over, and the time until the page holds all.

#include "support/webmap/webmapstub.h"
#include "webmap/googlemapfunc.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "benchmain.h"

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <memory>

namespace {

// Measures how fast a batch of script calls gets through the map engine into its page. The map is
// built on the first run of the benchmark and kept in gmap. Each round empties the page's marker
// list, hands over one call a marker, then polls the list's length until it reaches the full
// count.
constexpr int markers = 5000;

// Members go in reverse order: the engine first, then the pool it was given as a raw pointer, then
// the widgets and the folder.
struct readymap
{
    QTemporaryDir dir;
    QWidget holder, panel;
    std::unique_ptr<tmapbrowserpool> pool;
    std::unique_ptr<tgmengine> engine;

    readymap()
    {
        vo::test::installwebmapstub();
        pool = std::make_unique<tmapbrowserpool>(&holder, nullptr);
        pool->setGoogleMapFile(vo::test::writewebmappage(dir.path() + "/Google"));
        engine = std::make_unique<tgmengine>(&panel, nullptr, nullptr, pool.get());
        engine->activate();
        QTest::qWaitFor([&] { return engine->geready; }, 60000);
    }
};

// Lays the markers out 100 to a row: in round 1, marker 1234 gets 20 + 0.34 + 0.001 = 20.341 and
// -30 - 0.12 = -30.12. The round's 0.001 gives each marker a new place every time.
QString call(int i, int round)
{
    return "addmoveassetmarker('A" + QString::number(i) + "_1'," + QString::number(20 + (i % 100) * 0.01 + round * 0.001)
           + "," + QString::number(-30 - (i / 100) * 0.01) + ",'Asset " + QString::number(i)
           + "',1,90,'#000000','#ffffff','#ff0000','#00ff00','100px','center',0)";
}

std::unique_ptr<readymap> gmap; // ended before the application

void BM_AddMoveAssetMarkers(benchmark::State& state)
{
    if (!gmap)
        gmap = std::make_unique<readymap>();
    readymap& map = *gmap;
    if (!map.engine->geready) {
        state.SkipWithError("the page never became ready");
        return;
    }
    int round = 0;
    double handover = 0, untilheld = 0;
    for (auto _ : state) {
        ++round;
        // Emptied before the clock starts; otherwise the count left by the round before would end
        // the wait at once.
        vo::test::runjs(map.engine->GMBrowser(), "clearallASSETMarkers()");
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < markers; ++i)
            map.engine->executefunc(call(i, round));
        const auto handed = std::chrono::steady_clock::now();
        QTest::qWaitFor([&] { return vo::test::runjs(map.engine->GMBrowser(), "ASSETMarkers.length").toInt() == markers; },
                        60000);
        const auto held = std::chrono::steady_clock::now();
        handover += std::chrono::duration<double, std::milli>(handed - start).count();
        untilheld += std::chrono::duration<double, std::milli>(held - start).count();
        state.SetIterationTime(std::chrono::duration<double>(held - start).count());
    }
    state.counters["handover_ms"] = benchmark::Counter(handover / round);
    state.counters["until_held_ms"] = benchmark::Counter(untilheld / round);
}
BENCHMARK(BM_AddMoveAssetMarkers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Left to static destruction, the map would outlive main.
    return runbenchmarks(argc, argv, [] { gmap.reset(); });
}
