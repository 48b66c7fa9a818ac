// The selection texts of the asset panels over 5,000 selected assets of a
// 5,000-row asset table (the list's read of its ticked rows and its text, the
// grid's text of its selected rows), and one rule set of the asset menu. Each
// runs while the operator waits for a command or a drop; the goal is under 16 ms.

#include "assets/assetmenu.h"
#include "assets/assetselections.h"

#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <benchmark/benchmark.h>

#include "benchmain.h"

#include <QMenu>

namespace {

constexpr int kassets = 5000;

struct afixture {
    vo::db::Database db;
    QList<std::uint32_t> ids;
    QList<aselectionrow> rows;
    afixture()
    {
        db.setFileName(QStringLiteral(":memory:"));
        db.open();
        db.execute(QStringLiteral("CREATE TABLE T1_asset (assetid INTEGER, description VARCHAR(40), devtype INTEGER, "
                                  "videodevtype INTEGER, device INTEGER, videodevice INTEGER)"));
        db.execute(QStringLiteral("BEGIN"));
        for (int i = 1; i <= kassets; ++i) {
            db.execute(QStringLiteral("INSERT INTO T1_asset VALUES (%1, 'ASSET %1   ', 11, 8, %2, 0)")
                           .arg(i)
                           .arg(i + 10000));
            ids << std::uint32_t(kassets + 1 - i);
            aselectionrow r;
            r.assetid = std::uint32_t(i);
            r.description = QStringLiteral("ASSET %1   ").arg(i);
            r.device = std::uint32_t(i + 10000);
            r.devtype = dtvelmoramdvr;
            r.recno = i;
            rows << r;
        }
        db.execute(QStringLiteral("COMMIT"));
    }
};

afixture& fixture()
{
    static afixture f;
    return f;
}

void BM_ListSelectionOfTickedAssets(benchmark::State& state)
{
    afixture& f = fixture();
    vo::db::Query q(&f.db);
    for (auto _ : state) {
        const QString text = buildlistselection(readtickedassets(&q, QStringLiteral("T1_asset"), f.ids, false),
                                                lskassets);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ListSelectionOfTickedAssets)->Unit(benchmark::kMillisecond);

void BM_GridSelectionOfSelectedRows(benchmark::State& state)
{
    afixture& f = fixture();
    for (auto _ : state) {
        const QString text = buildgenericselected(f.rows, &f.rows.first());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_GridSelectionOfSelectedRows)->Unit(benchmark::kMillisecond);

void BM_GridSetupSelection(benchmark::State& state)
{
    afixture& f = fixture();
    for (auto _ : state) {
        const QString text = buildassetsetupselect(f.rows, &f.rows.first(), devicetypebit(dtvelmoramdvr));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_GridSetupSelection)->Unit(benchmark::kMillisecond);

void BM_MenuRuleSet(benchmark::State& state)
{
    QMenu menu;
    buildassetlistmenu(&menu, {});
    aassetmenuinputs in;
    in.userlevel = ulsystem;
    in.functionlevel = fladministrator;
    in.adminallowed = true;
    in.hasrows = true;
    in.userfunctions = 0xFFFF;
    in.devtype = dtvelmoramdvr;
    in.device = 5;
    in.videodevice = 9;
    for (auto _ : state) {
        baseassetpopupset(&menu, in);
        postassetpopupset(&menu, in, true);
    }
}
BENCHMARK(BM_MenuRuleSet)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv);
}
