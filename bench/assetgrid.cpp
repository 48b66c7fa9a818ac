// The asset management grid over 5,000 assets in a 1920 x 1000 panel, drawn
// offscreen, with every asset's position in its cache: one page scroll with
// its repaint, the live repaint after 5,000 record updates (each a frame of the
// operator's screen, goal under 16 ms), a sort by "Time Expired" (goal
// under 100 ms) and the selection text of all 5,000 rows selected, as a drag
// or a command reads it (goal under 16 ms).
//
// A plain QTableView over a QStandardItemModel with the same cell texts,
// colours and icons, the same columns and row height, is drawn in the same
// run: its scroll step and repaint are the baselines of the grid's (at most
// 1.5x). The grid's opening (its query over the 5,000 rows opened, the
// columns built, the first page drawn) has as baseline the same SELECT stepped
// plainly through SQLite into rows of values and the plain view reset and
// drawn; the baseline builds no columns. A QSortFilterProxyModel sort of the
// same values is the baseline of the grid's sorts (at most 2x). The baseline
// runs report the ratios. Clock: the calling thread's CPU time on both sides;
// the grid and the plain view do this work on the calling thread alone.

#include "assets/assetmanagefrme.h"

#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "foundation/strfunc_dates.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"

#include <benchmark/benchmark.h>

#include "benchassets.h"
#include "benchmain.h"
#include "benchratio.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

#include <sqlite3.h>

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

// Freed after the last benchmark, while the application still exists.
std::unique_ptr<gridfixture> gridview;

gridfixture& fixture()
{
    if (!gridview)
        gridview = std::make_unique<gridfixture>();
    return *gridview;
}

int fieldcolumn(gridfixture& f, const char* field)
{
    const auto& cols = f.frame->mainsource->columns();
    for (int i = 0; i < int(cols.size()); ++i)
        if (cols[std::size_t(i)].fieldname == QLatin1String(field))
            return i;
    return 0;
}

// The grid's cells copied into a plain model and view of the same size, row
// height and columns; the Time Expired column also holds its sort value.
struct plainfixture
{
    QStandardItemModel model;
    QTableView view;
    QSortFilterProxyModel proxy;
    QTableView sorted;
    int expired = 0;

    plainfixture()
    {
        gridfixture& f = fixture();
        QTableView* grid = f.frame->datagrid;
        const QAbstractItemModel* m = grid->model();
        const int rows = m->rowCount(), cols = m->columnCount();
        expired = fieldcolumn(f, "xposexpired");
        model.setRowCount(rows);
        model.setColumnCount(cols);
        for (int r = 0; r < rows; ++r) {
            const std::uint32_t id = std::uint32_t(m->index(r, fieldcolumn(f, "description")).data().toString().mid(8).toInt());
            for (int c = 0; c < cols; ++c) {
                const QModelIndex i = m->index(r, c);
                auto* item = new QStandardItem(i.data(Qt::DisplayRole).toString());
                for (int role : {int(Qt::DecorationRole), int(Qt::BackgroundRole), int(Qt::ForegroundRole),
                                 int(Qt::TextAlignmentRole)})
                    if (const QVariant v = i.data(role); v.isValid())
                        item->setData(v, role);
                if (c == expired)
                    item->setData(-double(date2int(GMTNow()) - (id * 13) % 5000), Qt::UserRole);
                item->setEditable(false);
                model.setItem(r, c, item);
            }
        }
        setup(view, &model, grid);
        proxy.setSourceModel(&model);
        proxy.setSortRole(Qt::UserRole);
        setup(sorted, &proxy, grid);
    }
    static void setup(QTableView& v, QAbstractItemModel* m, QTableView* like)
    {
        v.setAttribute(Qt::WA_DontShowOnScreen);
        v.setModel(m);
        v.setFont(like->font());
        v.verticalHeader()->hide();
        v.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        v.verticalHeader()->setDefaultSectionSize(like->verticalHeader()->defaultSectionSize());
        v.horizontalHeader()->hide();
        v.setShowGrid(false);
        v.setWordWrap(false);
        v.setSelectionBehavior(QAbstractItemView::SelectRows);
        for (int c = 0; c < m->columnCount(); ++c)
            v.horizontalHeader()->resizeSection(c, like->horizontalHeader()->sectionSize(c));
        v.show();
        v.resize(like->size());
        QApplication::processEvents();
    }
    void draw(QTableView& v) { benchmark::DoNotOptimize(v.viewport()->grab()); }
};

// Freed after the last benchmark, while the application still exists.
std::unique_ptr<plainfixture> plainviews;

plainfixture& plain()
{
    if (!plainviews)
        plainviews = std::make_unique<plainfixture>();
    return *plainviews;
}

// Mean seconds of an iteration of the grid's runs, for the baselines' ratios.
std::map<std::string, double> measured;

void ratio(benchmark::State& state, const char* name, const char* of, double baseline)
{
    if (baseline > 0 && measured.count(of))
        state.counters[name] = measured[of] / baseline;
}

void BM_GridPageScroll(benchmark::State& state)
{
    gridfixture& f = fixture();
    QScrollBar* bar = f.frame->datagrid->verticalScrollBar();
    measured["scroll"] = timedrun(state, [&] {
        if (bar->value() >= bar->maximum())
            bar->setValue(0);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        f.draw();
    });
    state.counters["rows"] = bar->pageStep();
}
BENCHMARK(BM_GridPageScroll)->Unit(benchmark::kMillisecond);

void BM_GridUpdatesThenRepaint(benchmark::State& state)
{
    gridfixture& f = fixture();
    int step = 0;
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        ++step;
        // The updates arrive on the position worker, not in the window's frame.
        state.PauseTiming();
        for (std::uint32_t id = 1; id <= assetcount; ++id)
            f.update(id, step);
        state.ResumeTiming();
        const double t0 = threadseconds();
        f.frame->timerefreshTimer();
        f.draw();
        total += threadseconds() - t0;
        ++n;
    }
    measured["repaint"] = n ? total / double(n) : 0;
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
    measured["sort"] = timedrun(state, [&] {
        f.frame->datagridOrderChanged(column, down ? Qt::DescendingOrder : Qt::AscendingOrder);
        down = !down;
    });
    state.counters["rows"] = assetcount;
}
BENCHMARK(BM_GridSortByTimeExpired)->Unit(benchmark::kMillisecond);

// A sort by each other kind of column: a field of the query (through SQL),
// a number and a text of the view columns.
void BM_GridSortByColumn(benchmark::State& state)
{
    gridfixture& f = fixture();
    const char* const fields[] = {"description", "xspeed", "xposition"};
    const int column = fieldcolumn(f, fields[state.range(0)]);
    bool down = false;
    for (auto _ : state) {
        f.frame->datagridOrderChanged(column, down ? Qt::DescendingOrder : Qt::AscendingOrder);
        down = !down;
    }
    state.SetLabel(fields[state.range(0)]);
}
BENCHMARK(BM_GridSortByColumn)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The grid opened on its 5,000 loaded rows as the window's thread does when
// the asset tables arrive: the query opened, the columns built and the first
// page drawn.
void BM_GridOpen(benchmark::State& state)
{
    gridfixture& f = fixture();
    measured["open"] = timedrun(state, [&] {
        f.frame->openmaintables();
        f.frame->buildgriddisplay();
        f.draw();
    });
    state.counters["rows"] = f.frame->mainsource->rowCount();
}
BENCHMARK(BM_GridOpen)->Unit(benchmark::kMillisecond);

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

void BM_PlainViewPageScroll(benchmark::State& state)
{
    plainfixture& p = plain();
    QScrollBar* bar = p.view.verticalScrollBar();
    const double t = timedrun(state, [&] {
        if (bar->value() >= bar->maximum())
            bar->setValue(0);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        p.draw(p.view);
    });
    ratio(state, "ratio_scroll", "scroll", t);
}
BENCHMARK(BM_PlainViewPageScroll)->Unit(benchmark::kMillisecond);

void BM_PlainViewRepaint(benchmark::State& state)
{
    plainfixture& p = plain();
    const double t = timedrun(state, [&] {
        p.view.viewport()->update();
        p.draw(p.view);
    });
    ratio(state, "ratio_repaint", "repaint", t);
}
BENCHMARK(BM_PlainViewRepaint)->Unit(benchmark::kMillisecond);

void BM_PlainProxySortByTimeExpired(benchmark::State& state)
{
    plainfixture& p = plain();
    bool down = false;
    const double t = timedrun(state, [&] {
        p.proxy.sort(p.expired, down ? Qt::DescendingOrder : Qt::AscendingOrder);
        down = !down;
    });
    ratio(state, "ratio_sort", "sort", t);
}
BENCHMARK(BM_PlainProxySortByTimeExpired)->Unit(benchmark::kMillisecond);

void BM_PlainGridOpen(benchmark::State& state)
{
    gridfixture& f = fixture();
    plainfixture& p = plain();
    const QByteArray sql = f.frame->mainq->sql().toUtf8();
    sqlite3* db = f.ds->systemdb->handle();
    std::vector<std::vector<QVariant>> rows;
    bool failed = false;
    const double t = timedrun(state, [&] {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK) {
            failed = true;
            return;
        }
        rows.clear();
        const int columns = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<QVariant> values(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c)
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER:
                    values[std::size_t(c)] = qint64(sqlite3_column_int64(st, c));
                    break;
                case SQLITE_FLOAT:
                    values[std::size_t(c)] = sqlite3_column_double(st, c);
                    break;
                case SQLITE_TEXT:
                    values[std::size_t(c)] = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                                          sqlite3_column_bytes(st, c));
                    break;
                default:
                    break;
                }
            rows.push_back(std::move(values));
        }
        sqlite3_finalize(st);
        p.view.reset();
        p.draw(p.view);
    });
    if (failed || rows.size() != std::size_t(assetcount))
        state.SkipWithError("the plain read did not give every row");
    ratio(state, "ratio_open", "open", t);
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_PlainGridOpen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv, [] {
        plainviews.reset();
        gridview.reset();
    });
}
