// Asset groups over 5,000 assets: "Select Map Assets" of the asset grid with
// every asset's position in its cache (the edit table filled from the map's
// view and the grid re-opened on it), and the save of a group of 5,000
// members (the change, the member list of the request and the local
// statements in one transaction). The operator waits for each; the goal is
// under 100 ms.

#include "assets/assetgroups.h"
#include "assets/assetmanagefrme.h"

#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "foundation/GISFunc.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"

#include <benchmark/benchmark.h>

#include "benchassets.h"
#include "benchmain.h"

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int assetcount = 5000;
constexpr std::uint32_t orgid = 1111;

// The map the grid reads its view from: half of the fleet is inside.
class viewmap : public amaptrackpanel
{
public:
    // A bare widget that stands in for the map's surface. The map holds it by value, and a QWidget
    // needs a running QApplication, so no viewmap may be built before main has created one.
    QWidget view;
    QWidget* widget() override { return &view; }
    void setcanfloat(bool) override {}
    void setfloatingform(bool) override {}
    void registermonitorasset(const QString&, std::uint32_t, bool) override {}
    void SetMapAsOwner() override {}
    void FocusOnMap() override {}
    std::uint32_t getfocusedasset() override { return 0; }
    void triggerassetroute(std::uint32_t, const QString&) override {}
    bool currentliveextents(afloatrect& extents) override
    {
        extents.left = 18.0;
        // The integer division comes first: 5000 / 2 * 1e-4 = 0.25, so the right edge is 18.25.
        // Asset 2499 at 18.2499 is inside, asset 2500 sits on the edge and asset 2501 is outside.
        extents.right = 18.0 + assetcount / 2 * 1e-4;
        // Every asset lies at latitude -33.5, between these two edges, so longitude alone decides
        // which are in view.
        extents.top = -33.0;
        extents.bottom = -34.0;
        return true;
    }
};

struct groupfixture : benchdatamodule {
    // Declared before the frame, which keeps a plain pointer to it, so the map is destroyed after
    // the frame.
    viewmap map;
    std::unique_ptr<Tassetmanageframe> frame;
    QString prefix;

    groupfixture()
    {
        prefix = aassettablemanager::tableprefixof(aotorg, orgid);
        // Both group tables start empty and share the asset table's prefix, which is also handed
        // to the frame below.
        ds->systemdb->execute(QStringLiteral("CREATE TABLE ") + prefix +
                              QStringLiteral("_assetgroups (groupid INTEGER, linktype INTEGER, linkid INTEGER, "
                                             "description VARCHAR(50))"));
        ds->systemdb->execute(QStringLiteral("CREATE TABLE ") + prefix +
                              QStringLiteral("_assetgrouplinks (groupid INTEGER, assetid INTEGER)"));
        QStringList rows;
        for (int i = 1; i <= assetcount; ++i)
            rows << QStringLiteral("(%1,'Vehicle %2',%3,2,0,0)").arg(i).arg(i, 4, 10, QLatin1Char('0')).arg(10000 + i);
        benchtable(ds->systemdb, prefix + QStringLiteral("_asset"),
                   QStringLiteral("assetid INTEGER, description VARCHAR(50), device INTEGER, devtype INTEGER, "
                                  "videodevice INTEGER, videodevtype INTEGER"),
                   rows);

        frame = std::make_unique<Tassetmanageframe>();
        // Must be set before show(), so that the frame counts as shown and is laid out without a
        // window appearing.
        frame->setAttribute(Qt::WA_DontShowOnScreen);
        frame->resize(1200, 800);
        frame->show();
        frame->adminallowed = true;
        frame->factivemap = &map;
        frame->holdrecordtype = aotorg;
        frame->holdrecordid = orgid;
        frame->holdorgid = orgid;
        frame->holdtableprefix = prefix;
        frame->openmaintables();
        frame->buildgriddisplay();
        for (std::uint32_t id = 1; id <= assetcount; ++id) {
            auipositionrecord r;
            r.assetid = id;
            r.posvalid = r.posrecordvalid = r.pospopulated = true;
            // Longitude rises with the id, from 18.0001 for asset 1 to 18.5 for asset 5000; the
            // map's extents depend on this spacing to split the fleet in half.
            r.longitude = 18.0 + id * 1e-4;
            r.latitude = -33.5;
            frame->fpositioncache->addassettocache(id);
            frame->fpositioncache->updatepositionrecord(id, r);
        }
        // Done once here, after the grid and cache are filled, so that starting the new group is
        // not part of any timed loop.
        frame->NewGroup1Click();
    }
    ~groupfixture()
    {
        frame.reset();
    }
};

// Made at the first benchmark, freed while the application still exists.
std::unique_ptr<groupfixture> held;

groupfixture& fixture()
{
    // Both benchmarks share one fixture. They call this ahead of their loops, so the costly setup
    // is never timed.
    if (!held)
        held = std::make_unique<groupfixture>();
    return *held;
}

void BM_SelectMapAssets(benchmark::State& state)
{
    groupfixture& f = fixture();
    for (auto _ : state)
        f.frame->SelectMapAssetsmenuClick();
    state.counters["members"] = f.frame->mainq->recordCount();
}
BENCHMARK(BM_SelectMapAssets)->Unit(benchmark::kMillisecond);

void BM_SaveGroupOf5000(benchmark::State& state)
{
    groupfixture& f = fixture();
    QList<std::int64_t> ids;
    QList<QPair<int, std::int64_t>> numbered;
    for (int i = 1; i <= assetcount; ++i) {
        ids << i;
        // Pairs a position counted from 1 with its asset id; here the two are equal.
        numbered << qMakePair(i, std::int64_t(i));
    }
    // Starts again at 0 whenever the library reruns this function with another iteration count, so
    // ids repeat between runs. That works because each iteration removes its group.
    std::uint32_t groupid = 0;
    for (auto _ : state) {
        ++groupid;
        const agroupchange change = groupmemberchanges(true, QStringLiteral("Fleet"), QString(), ids, {});
        // The list is not used further; DoNotOptimize keeps the compiler from dropping the work.
        benchmark::DoNotOptimize(groupmemberlist(numbered));
        savegrouplocal(f.ds->systemdb, f.prefix, groupid, true, aotorg, orgid, QStringLiteral("Fleet"), change, ids);
        // The removal is untimed. Without it the link table would grow by 5,000 rows per iteration
        // and later saves would run against an ever larger table.
        state.PauseTiming();
        removegrouplocal(f.ds->systemdb, f.prefix, groupid);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveGroupOf5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Leaves the static pointer empty, so its own destruction after main has nothing to free. If a
    // filter ran no benchmark, the reset does nothing.
    return runbenchmarks(argc, argv, [] { held.reset(); });
}
