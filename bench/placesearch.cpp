// "#v" alone over 2,000 assets: the search's local part (the prefix, the asset
// source, the merge by name) and the result rows rebuilt in a box with its
// redrawing suspended, as the side panel does on each display, then freed. The
// baseline in the same run builds and frees 2,000 bare rows of two labels; the
// goal is the search within 3 times the baseline ("ratio", thread CPU time).

#include "webpanel/googleplacefrme.h"

#include <benchmark/benchmark.h>

#include "benchmain.h"
#include "benchratio.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

constexpr int kassets = 2000;

asearchsources assetsource()
{
    asearchsources s;
    s.assets = [](QList<zqtextsearchrecord>& list, const QStringList&) {
        for (int i = 0; i < kassets; ++i) {
            zqtextsearchrecord r;
            r.title = QStringLiteral("Demo Vehicle %1").arg(kassets - i, 4, 10, QLatin1Char('0'));
            r.secondtext = QStringLiteral("Main Street, Demo Town");
            r.longitude = 18.5 + i * 1e-5;
            r.latitude = -33.9;
            r.id = std::uint32_t(1000 + i);
            list.append(r);
        }
    };
    return s;
}

double searchseconds = 0;

void BM_AssetSearchRows(benchmark::State& state)
{
    const asearchsources sources = assetsource();
    std::size_t rows = 0;
    const auto work = [&] {
        QWidget box;
        box.setUpdatesEnabled(false);
        auto* layout = new QVBoxLayout(&box);
        asearchresultrecord set;
        const asearchquery q = parsesearchtext(QStringLiteral("#v"));
        set.resultlist = mergesearchitems(findlocalitems(q, sources, std::nullopt), {});
        int n = 0;
        for (const zqplacerecord& r : set.resultlist) {
            auto* row = new Tgoogleplaceframe(&box);
            row->fresultslist = &set;
            row->fresultsindex = n;
            row->fplaceno = n++;
            row->setplacerecord(r);
            layout->addWidget(row);
        }
        box.setUpdatesEnabled(true);
        // The layout and polish the event loop would do before the next display.
        QCoreApplication::sendPostedEvents();
        rows = set.resultlist.size();
    };
    work(); // warm-up, not timed: fonts, style and text shaping start on first use
    searchseconds = timedrun(state, work);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_AssetSearchRows)->Unit(benchmark::kMillisecond);

void BM_BareTwoLabelRows(benchmark::State& state)
{
    const auto work = [&] {
        QWidget box;
        box.setUpdatesEnabled(false);
        auto* layout = new QVBoxLayout(&box);
        for (int i = 0; i < kassets; ++i) {
            auto* row = new QFrame(&box);
            auto* rl = new QVBoxLayout(row);
            rl->addWidget(new QLabel(QStringLiteral("Demo Vehicle %1").arg(i), row));
            rl->addWidget(new QLabel(QStringLiteral("Main Street, Demo Town"), row));
            layout->addWidget(row);
        }
        box.setUpdatesEnabled(true);
        QCoreApplication::sendPostedEvents();
    };
    work();
    const double t = timedrun(state, work);
    if (t > 0)
        state.counters["ratio"] = searchseconds / t;
}
BENCHMARK(BM_BareTwoLabelRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv);
}
