// The asset management grid over 5,000 assets in a 1920 x 1000 panel, drawn
// offscreen, with every asset's position in its cache: one page scroll with
// its repaint, the live repaint after 5,000 record updates (each a frame of the
// operator's screen, goal under 16 ms), a sort by "Time Expired" (goal
// under 100 ms) and the selection text of all 5,000 rows selected, as a drag
// or a command reads it (goal under 16 ms).

#include "assets/assetmanagefrme.h"

#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "foundation/strfunc_dates.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"

#include <benchmark/benchmark.h>

#include "benchassets.h"
#include "benchmain.h"

#include <QApplication>
#include <QScrollBar>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

constexpr int assetcount = 5000;
constexpr std::uint32_t orgid = 1111;

struct gridfixture : benchdatamodule {
    std::unique_ptr<Tassetmanageframe> frame;

    gridfixture()
    {
        const QString prefix = aassettablemanager::tableprefixof(aotorg, orgid);
        QStringList rows;
        for (int i = 1; i <= assetcount; ++i)
            rows << QStringLiteral("(%1,'Vehicle %2','CA %1','Make %3',%4,2,%5,8,'')")
                        .arg(i)
                        .arg(i, 4, 10, QLatin1Char('0'))
                        .arg(i % 7)
                        .arg(10000 + i)
                        .arg(i % 3 ? 20000 + i : 0);
        benchtable(ds->systemdb, prefix + QStringLiteral("_asset"),
                   QStringLiteral("assetid INTEGER, description VARCHAR(50), regno VARCHAR(15), make VARCHAR(25), "
                                  "device INTEGER, devtype INTEGER, videodevice INTEGER, videodevtype INTEGER, "
                                  "visualprofiles VARCHAR(200)"),
                   rows);

        frame = std::make_unique<Tassetmanageframe>();
        frame->setAttribute(Qt::WA_DontShowOnScreen);
        frame->show();
        const int others = frame->height() - frame->datagrid->height();
        frame->resize(1920, 1000 + others);
        QApplication::processEvents();
        frame->holdrecordtype = aotorg;
        frame->holdrecordid = orgid;
        frame->holdorgid = orgid;
        frame->holdtableprefix = prefix;
        frame->openmaintables();
        frame->buildgriddisplay();
        for (std::uint32_t id = 1; id <= assetcount; ++id) {
            frame->fpositioncache->addassettocache(id);
            update(id, 0);
        }
    }
    ~gridfixture()
    {
        frame.reset();
    }

    void update(std::uint32_t id, int step)
    {
        auipositionrecord r;
        r.assetid = id;
        r.posvalid = r.posrecordvalid = r.connectvalid = true;
        r.posdate = date2int(GMTNow()) - std::uint32_t((id * 13 + step) % 5000);
        r.connected = 1;
        r.videoconnected = 1;
        r.speed = std::uint16_t(30 + (id + step) % 60);
        r.odo = 100000 + id;
        r.hourmeter = 3600 * id;
        r.srs = 3;
        r.longitude = 18.4 + id * 1e-4;
        r.latitude = -33.9;
        r.status = QStringLiteral("03");
        r.posdesc = QStringLiteral("Main Road %1").arg(step);
        r.posdescpopulated = true;
        frame->fpositioncache->updatepositionrecord(id, r);
    }
    // The grid drawn as the window system would.
    void draw() { benchmark::DoNotOptimize(frame->datagrid->viewport()->grab()); }
};

gridfixture& fixture()
{
    static gridfixture f;
    return f;
}

void BM_GridPageScroll(benchmark::State& state)
{
    gridfixture& f = fixture();
    QScrollBar* bar = f.frame->datagrid->verticalScrollBar();
    for (auto _ : state) {
        if (bar->value() >= bar->maximum())
            bar->setValue(0);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        f.draw();
    }
    state.counters["rows"] = bar->pageStep();
}
BENCHMARK(BM_GridPageScroll)->Unit(benchmark::kMillisecond);

void BM_GridUpdatesThenRepaint(benchmark::State& state)
{
    gridfixture& f = fixture();
    int step = 0;
    for (auto _ : state) {
        ++step;
        // The updates arrive on the position worker, not in the window's frame.
        state.PauseTiming();
        for (std::uint32_t id = 1; id <= assetcount; ++id)
            f.update(id, step);
        state.ResumeTiming();
        f.frame->timerefreshTimer();
        f.draw();
    }
    state.counters["updates"] = assetcount;
}
BENCHMARK(BM_GridUpdatesThenRepaint)->Unit(benchmark::kMillisecond);

void BM_GridSortByTimeExpired(benchmark::State& state)
{
    gridfixture& f = fixture();
    int column = 0;
    const auto& cols = f.frame->mainsource->columns();
    for (int i = 0; i < int(cols.size()); ++i)
        if (cols[std::size_t(i)].fieldname == QLatin1String("xposexpired"))
            column = i;
    bool down = false;
    for (auto _ : state) {
        f.frame->datagridOrderChanged(column, down ? Qt::DescendingOrder : Qt::AscendingOrder);
        down = !down;
    }
    state.counters["rows"] = assetcount;
}
BENCHMARK(BM_GridSortByTimeExpired)->Unit(benchmark::kMillisecond);

void BM_GridSelectionTextOfAllRows(benchmark::State& state)
{
    gridfixture& f = fixture();
    f.frame->datagrid->selectAll();
    QString text;
    for (auto _ : state) {
        f.frame->buildgenericselected(text);
        benchmark::DoNotOptimize(text);
    }
    f.frame->datagrid->clearSelection();
    if (text.isEmpty())
        state.SkipWithError("no selection text");
    state.counters["rows"] = assetcount;
}
BENCHMARK(BM_GridSelectionTextOfAllRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv);
}
