// The report viewer's spreadsheet page on a 20,000-row, 12-column CSV file as
// packages carry it (scrambled): unscrambled, split into cells and filled into
// the grid model. The baseline, in the same run, only splits the same lines
// at their commas; the grid's run reports its ratio to it (at most 2x).

#include "comms/zqscramble.h"
#include "platform/codepage/codepage.h"
#include "reports/reportpackage.h"

#include "benchmain.h"
#include "benchratio.h"

#include <QStringList>

#include <map>
#include <string>

namespace {

constexpr std::uint16_t kbenchkey = 0x6B2D;

const QByteArray& scrambledcsv()
{
    static const QByteArray data = [] {
        QString text;
        for (int r = 0; r < 20000; ++r) {
            QStringList fields;
            for (int c = 0; c < 12; ++c)
                fields << (c % 3 == 0 ? QStringLiteral("\"Asset %1 %2\"").arg(r).arg(c)
                                      : QString::number(r * 12 + c * 0.25, 'f', 2));
            text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
        }
        return ZQEnDecryptBytes(vo::codepage::toBytes(text), kbenchkey);
    }();
    return data;
}

std::map<std::string, double> measured;

void BM_SplitLinesBaseline(benchmark::State& state)
{
    const QString text = vo::codepage::toText(ZQEnDecryptBytes(scrambledcsv(), kbenchkey));
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    qsizetype cells = 0;
    measured["split"] = timedrun(state, [&] {
        cells = 0;
        for (const QString& line : lines)
            cells += line.split(QLatin1Char(',')).size();
        benchmark::DoNotOptimize(cells);
    });
    state.counters["cells"] = double(cells);
}
BENCHMARK(BM_SplitLinesBaseline)->Unit(benchmark::kMillisecond);

void BM_UnscrambleAndFillGrid(benchmark::State& state)
{
    treportgridmodel model;
    int columns = 0;
    const double grid = timedrun(state, [&] {
        treportcells rows;
        reportcsvcells(ZQEnDecryptBytes(scrambledcsv(), kbenchkey), rows, columns);
        model.setcells(std::move(rows), columns);
    });
    state.counters["rows"] = model.rowCount() - 1;
    state.counters["columns"] = columns;
    if (measured.count("split") && measured["split"] > 0)
        state.counters["ratio"] = grid / measured["split"];
}
BENCHMARK(BM_UnscrambleAndFillGrid)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv);
}
