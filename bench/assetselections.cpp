// The selection texts of the asset panels over 5,000 selected assets of a
// 5,000-row asset table (the list's read of its ticked rows and its text, the
// grid's text of its selected rows), and one rule set of the asset menu. Each
// runs while the operator waits for a command or a drop; the goal is under 16 ms.
// The baseline appends the same element texts, made beforehand, to one string
// from a vector; the builders' ratios against it (at most 3x) are printed after
// the last benchmark. It does less than the list's run: no table read, so the
// list's ratio shows what the read adds and the ratio of the list over rows
// already read is the builder's own. Clock: the process's CPU time on both
// sides (every thread counted, though the read and the builders run on the
// calling thread alone: the database engine starts no threads). Figures and
// ratios are the medians over the repetitions (--benchmark_repetitions).

#include "assets/assetmenu.h"
#include "assets/assetselections.h"

#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <benchmark/benchmark.h>

#include "benchmain.h"
#include "benchratio.h"

#include <QMenu>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kassets = 5000;

struct afixture {
    vo::db::Database db;
    QList<std::uint32_t> ids;
    QList<aselectionrow> rows;
    // The elements of the list's and the grid's texts, in their order.
    std::vector<QString> listelements, gridelements;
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
        qsizetype length = 0;
        for (int i = 1; i <= kassets; ++i) {
            const QString n = QString::number(i), name = QStringLiteral("A") + QString::number(length);
            listelements.push_back(QLatin1Char('<') + name + QStringLiteral("><AD-1>") + n +
                                   QStringLiteral("</AD-1><AD-2>ASSET ") + n + QStringLiteral("</AD-2></") + name +
                                   QLatin1Char('>'));
            length += listelements.back().size();
            const QString d = QStringLiteral("D") + QString::number(i - 1);
            gridelements.push_back(QLatin1Char('<') + d + QStringLiteral("><DD-1>") + n +
                                   QStringLiteral("</DD-1><DD-2>ASSET ") + n + QStringLiteral("</DD-2></") + d +
                                   QLatin1Char('>'));
        }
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
    QString text;
    timedfigure(state, "list", [&] {
        text = buildlistselection(readtickedassets(&q, QStringLiteral("T1_asset"), f.ids, false), lskassets);
        benchmark::DoNotOptimize(text);
    });
    if (text.size() != [&f] {
            qsizetype n = 0;
            for (const QString& e : f.listelements)
                n += e.size();
            return n;
        }())
        state.SkipWithError("the list text is not the baseline's");
}
BENCHMARK(BM_ListSelectionOfTickedAssets)->Unit(benchmark::kMillisecond);

// The list's text over rows already read: the builder without the table read.
void BM_ListSelectionOfReadRows(benchmark::State& state)
{
    afixture& f = fixture();
    timedfigure(state, "list over read rows", [&] {
        const QString text = buildlistselection(f.rows, lskassets);
        benchmark::DoNotOptimize(text);
    });
}
BENCHMARK(BM_ListSelectionOfReadRows)->Unit(benchmark::kMillisecond);

void BM_GridSelectionOfSelectedRows(benchmark::State& state)
{
    afixture& f = fixture();
    timedfigure(state, "grid", [&] {
        const QString text = buildgenericselected(f.rows, &f.rows.first());
        benchmark::DoNotOptimize(text);
    });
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

// The baseline: the same element texts appended to one string (the list's,
// then the grid's).
void BM_BaselineAppendElements(benchmark::State& state)
{
    afixture& f = fixture();
    const bool grid = state.range(0) != 0;
    const std::vector<QString>& elements = grid ? f.gridelements : f.listelements;
    timedfigure(state, grid ? "grid baseline" : "list baseline", [&] {
        QString text;
        for (const QString& e : elements)
            text += e;
        benchmark::DoNotOptimize(text);
    });
}
BENCHMARK(BM_BaselineAppendElements)->ArgName("grid")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

void report()
{
    const char* clock = "process CPU";
    printfigure("the list's text of 5,000 ticked assets with its read", "list", "< 16 ms", clock);
    printfigure("the grid's text of 5,000 selected rows", "grid", "< 16 ms", clock);
    printratio("the list with its read (the baseline reads nothing)", "list", "list baseline", "none", clock);
    printratio("the list over rows already read", "list over read rows", "list baseline", "<= 3", clock);
    printratio("the grid", "grid", "grid baseline", "<= 3", clock);
}

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv, report);
}
