// Descriptive positions on the live road: the synthetic world of the map set
// builder whose road layer holds 100,000 line shapes (the named main road and
// 99,999 others well south of it), searched the way the tracking strip and the
// info card ask for every followed position. One fix at a time (goal under
// 1 ms each), and 1,000 fixes asked from three threads at once of the one
// search object: every answer must be the sentence of its place.

#include "foundation/GISFunc.h"
#include "gis/tatukgisfunc.h"
#include "gis/tatukgisfunc_scramble.h"
#include "gis/tatukgisfunc_search.h"
#include "support/mapsetbuilder.h"

#include <benchmark/benchmark.h>

#include "benchmain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

const QString kexpected = QStringLiteral("On Main Road, Riverton, North Province, Westland");

struct dfixture
{
    QTemporaryDir dir;
    std::unique_ptr<vozizuvavezovuv> engine;
    ttatukmapsearchobject* search = nullptr;
    std::vector<afloatpoint> fixes;
    bool ready = false;

    dfixture()
    {
        setmapfilekey(amapfilekey{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
        usemapscrambler();
        const QString root = dir.filePath(QStringLiteral("maps"));
        const QString world = root + QStringLiteral("/world");
        if (!mapsetbuilder::writesearchworld(world, 2, 12345678, true))
            return;
        // The road layer again, with the main road first and 99,999 short
        // roads between 5 and 50 km south of it.
        std::vector<mapsetbuilder::afeature> roads;
        roads.reserve(100000);
        vo::shapefile::ashape main;
        main.type = vo::shapefile::starc;
        main.parts.push_back({{18.10, -33.50}, {18.50, -33.50}, {18.90, -33.45}});
        roads.push_back({main, QStringLiteral("Main Road")});
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> x(18.0, 19.0), y(-33.99, -33.55), step(-0.002, 0.002);
        for (int i = 1; i < 100000; ++i) {
            vo::shapefile::ashape s;
            s.type = vo::shapefile::starc;
            double px = x(rng), py = y(rng);
            std::vector<vo::shapefile::apoint> part{{px, py}};
            for (int p = 0; p < 3; ++p)
                part.push_back({px += step(rng), py += step(rng)});
            s.parts.push_back(part);
            roads.push_back({s, QStringLiteral("Road %1").arg(i)});
        }
        if (!mapsetbuilder::writelayer(world, QStringLiteral("road"), vo::shapefile::starc, roads, true))
            return;
        engine = std::make_unique<vozizuvavezovuv>([](const QString&, const std::exception*) {});
        engine->setrootfolder(root);
        QElapsedTimer waited;
        waited.start();
        while (!(engine->engineready() && !engine->building()) && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        search = engine->createsearchobject();
        // Fixes 12 m north of the main road inside Riverton, away from the town
        // and the depot.
        const double perlat = Distance(18.45, -33.5, 18.45, -33.49, dum) / 0.01;
        std::uniform_real_distribution<double> along(18.41, 18.46);
        for (int i = 0; i < 1000; ++i)
            fixes.push_back({along(rng), -33.5 + 12.0 / perlat});
        ready = search != nullptr;
    }
    ~dfixture()
    {
        if (engine && search)
            engine->deletesearchobject(search);
        engine.reset();
    }
    QString describe(const afloatpoint& p) const
    {
        bool found = false;
        return search->getposition_ex(p, found, dprtfinal, QString(), mfmetric, cfdegree, false, QString(), QString(),
                                      0, false, 0);
    }
};

// Freed after the last benchmark, while the application still exists.
std::unique_ptr<dfixture> world;

dfixture& fixture()
{
    if (!world)
        world = std::make_unique<dfixture>();
    return *world;
}

void BM_DescribeLiveFix(benchmark::State& state)
{
    dfixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("the map set did not open");
        return;
    }
    std::size_t i = 0, wrong = 0;
    for (auto _ : state) {
        const QString text = f.describe(f.fixes[i++ % f.fixes.size()]);
        wrong += text != kexpected;
        benchmark::DoNotOptimize(text);
    }
    if (wrong != 0)
        state.SkipWithError("a fix was described wrongly");
}
BENCHMARK(BM_DescribeLiveFix)->Unit(benchmark::kMicrosecond);

void BM_DescribeFromThreeThreads(benchmark::State& state)
{
    dfixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("the map set did not open");
        return;
    }
    std::atomic<int> wrong{0};
    for (auto _ : state) {
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&] {
                for (std::size_t i = next++; i < f.fixes.size(); i = next++)
                    if (f.describe(f.fixes[i]) != kexpected)
                        ++wrong;
            });
        for (std::thread& t : threads)
            t.join();
    }
    if (wrong != 0)
        state.SkipWithError("a fix was described wrongly");
    state.counters["fixes"] = double(f.fixes.size());
}
BENCHMARK(BM_DescribeFromThreeThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv, [] { world.reset(); });
}
