// The asset list over 5,000 assets in a 344 x 1000 panel, drawn offscreen, with
// every asset's position in its cache: one page scroll with its repaint, and
// the live repaint after 5,000 record updates. Each is one frame of the
// operator's screen; the goal is under 16 ms. The updates themselves are timed
// apart, as they run on the position worker. Clocks: the benchmark library's
// wall time and the process's CPU time (every thread counted: the drawing may
// hand large fills to Qt's pooled threads). No baseline: the goal is absolute.

#include "assets/assetlistfrme.h"

#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "foundation/listcontrolobject.h"
#include "foundation/strfunc_dates.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"

#include <benchmark/benchmark.h>

#include "benchassets.h"
#include "benchmain.h"

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

constexpr int assetcount = 5000;
constexpr std::uint32_t orgid = 1111;

struct listfixture : benchdatamodule {
    std::unique_ptr<Tassetlistframe> frame;

    listfixture()
    {
        const QString prefix = aassettablemanager::tableprefixof(aotorg, orgid);
        QStringList rows;
        for (int i = 1; i <= assetcount; ++i)
            rows << QStringLiteral("(%1,'Vehicle %2',%3,2,%4,8)")
                        .arg(i)
                        .arg(i, 4, 10, QLatin1Char('0'))
                        .arg(10000 + i)
                        .arg(i % 3 ? 20000 + i : 0);
        benchtable(ds->systemdb, prefix + QStringLiteral("_asset"),
                   QStringLiteral("assetid INTEGER, description VARCHAR(50), device INTEGER, devtype INTEGER, "
                                  "videodevice INTEGER, videodevtype INTEGER"),
                   rows);

        frame = std::make_unique<Tassetlistframe>();
        frame->setAttribute(Qt::WA_DontShowOnScreen);
        frame->show();
        const int others = frame->height() - frame->assetlist->height();
        frame->resize(358, 1000 + others);
        QApplication::processEvents();
        frame->holdrecordtype = aotorg;
        frame->holdrecordid = orgid;
        frame->holdorgid = orgid;
        frame->holdtableprefix = prefix;
        frame->holdtablename = prefix + QStringLiteral("_asset");
        frame->openmaintables();
        for (std::uint32_t id = 1; id <= assetcount; ++id) {
            frame->fpositioncache->addassettocache(id);
            update(id, 0);
        }
    }
    ~listfixture()
    {
        frame.reset();
    }

    void update(std::uint32_t id, int step)
    {
        auipositionrecord r;
        r.assetid = id;
        r.posvalid = r.posrecordvalid = true;
        r.posdate = date2int(GMTNow()) - std::uint32_t(step % 50);
        r.connected = 1;
        r.speed = std::uint16_t(30 + (id + step) % 60);
        r.heading = std::uint16_t((id * 7 + step) % 360);
        r.longitude = 18.4 + id * 1e-4;
        r.latitude = -33.9;
        r.status = QStringLiteral("03");
        r.posdesc = QStringLiteral("Main Road %1").arg(step);
        r.posdescpopulated = true;
        frame->fpositioncache->updatepositionrecord(id, r);
    }
    // The panel drawn as the window system would.
    void draw() { benchmark::DoNotOptimize(frame->assetlist->grab()); }
};

// Made at the first benchmark and freed at the end while the application still
// exists: a panel destroyed after it (as a static would be) crashes at exit.
listfixture* fixed = nullptr;

listfixture& fixture()
{
    if (!fixed)
        fixed = new listfixture;
    return *fixed;
}

void BM_PageScroll(benchmark::State& state)
{
    listfixture& f = fixture();
    int cursor = 1;
    const int page = f.frame->flistcontrol->rowcount();
    for (auto _ : state) {
        cursor += page;
        if (cursor > assetcount)
            cursor = 1;
        f.frame->flistcontrol->setcursorrecord(cursor);
        f.draw();
    }
    state.counters["rows"] = page;
}
BENCHMARK(BM_PageScroll)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_UpdatesThenRepaint(benchmark::State& state)
{
    listfixture& f = fixture();
    int step = 0;
    for (auto _ : state) {
        ++step;
        // The updates arrive on the position worker, not in the window's frame.
        state.PauseTiming();
        for (std::uint32_t id = 1; id <= assetcount; ++id)
            f.update(id, step);
        state.ResumeTiming();
        // The 10 ms debounce itself is waiting, not work: its tick runs at once.
        f.frame->timerefreshTimer();
        f.draw();
    }
    state.counters["updates"] = assetcount;
}
BENCHMARK(BM_UpdatesThenRepaint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The 5,000 record updates themselves, on the thread that delivers them.
void BM_CacheUpdates(benchmark::State& state)
{
    listfixture& f = fixture();
    int step = 0;
    for (auto _ : state) {
        ++step;
        for (std::uint32_t id = 1; id <= assetcount; ++id)
            f.update(id, step);
    }
    state.counters["updates"] = assetcount;
}
BENCHMARK(BM_CacheUpdates)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv, [] {
        delete fixed;
        fixed = nullptr;
    });
}
