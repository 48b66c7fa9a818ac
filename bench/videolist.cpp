// The stored-video list over a local table of 20,000 requests (80,000 channel
// rows) of 500 vehicles over 30 days, organisation scope: the table load with
// the first paint of the tree (the roots on screen read), the expansion of a
// vehicle's day, and 1,000 status notices each applied with its in-place
// rebuild while a vehicle and its day stay expanded. The baseline in the same
// run is a plain SQLite read of the root query's rows into a vector. Goals:
// open and first paint under 100 ms, a day's expansion under 16 ms, the 1,000
// notices under 1 s with the expansion kept.

#include "video/recorded/videolistfrme.h"

#include "benchassets.h"
#include "benchmain.h"
#include "benchratio.h"

#include "data/datasystem.h"
#include "foundation/universal_catalogue.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTreeView>

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Fills the list frame's own table with generated requests, then times loading the tree, expanding
// it and feeding it notices. The benchmarks share one fixture, and the three that drive the tree
// reload it through tablesloaded, so none relies on the tree state another left. Each of these
// stores its time under a short name; the plain SQLite read, registered last, divides those times
// by its own.
constexpr int vehicles = 500, days = 30, requests = 20000, channels = 4;

struct listfixture : benchdatamodule {
    std::unique_ptr<Tvideolistframe> frame;
    listfixture()
    {
        frame = std::make_unique<Tvideolistframe>(nullptr, nullptr);
        // Stopped because the notices benchmark processes events, and a running timer could fire
        // inside its measured time.
        frame->delayedrequesttimer->stop();
        frame->resize(400, 800);
        vo::db::Database& db = *ds->systemdb;
        // The name comes from the frame, so the rows land in the table it will query.
        const QString t = frame->tablename();
        db.execute("CREATE TABLE " + t +
                   " (deviceid INTEGER, requestref INTEGER, downloadref INTEGER, sdate INTEGER, edate INTEGER, "
                   "channel INTEGER, filename VARCHAR(100), status INTEGER, resultstatus INTEGER, lasterrorcode "
                   "INTEGER, assetid INTEGER, ownerviewed LOGICAL, deletedate INTEGER, comment VARCHAR(100), "
                   "activatedate INTEGER, ownertype INTEGER, ownerref INTEGER, lasttimestamp LARGEINT, assetname "
                   "VARCHAR(50), orgid INTEGER, orgname VARCHAR(50), serialno VARCHAR(20), reqday INTEGER, "
                   "reqseconds INTEGER, appdata MEMO)");
        db.execute("BEGIN");
        vo::db::Query q(&db);
        q.setSQL("INSERT INTO " + t + " VALUES (?1,?2,?3,?4,?5,?6,' ',2,0,0,?7,0,0,'Check',0,3,1,0,?8,1001,"
                                      "'Fleet',?9,?10,?11,' ')");
        const std::uint32_t firstday = 9800;
        for (int r = 0; r < requests; ++r) {
            // Each vehicle gets 20000 / 500 = 40 requests over 30 days, so its days 0 to 9 hold
            // two and the others one: r = 500 and r = 15500 both give vehicle 0, day 1.
            const int v = r % vehicles, day = (r / vehicles) % days;
            // 7919 shares no factor with 80000, so every request gets a different second. The
            // largest product, about 158 million, fits an int.
            const std::uint32_t second = std::uint32_t((r * 7919) % 80000);
            // The day sits above 17 bits of seconds. Seconds stay below 80000, and even with the
            // 120 added for edate below 131072, so they never spill into the day: r = 1 gives 9800
            // * 131072 + 7919 = 1284513519.
            const std::uint32_t sdate = ((firstday + std::uint32_t(day)) << 17) | second;
            for (int c = 1; c <= channels; ++c) {
                // Listed in the order of ?1 to ?11. The reference (r + 1) * 10 + c is unique while
                // channels stay below 10, and the three-digit padding makes name order equal
                // number order.
                const QVariantList values{60000 + v, r + 1, (r + 1) * 10 + c, sdate, sdate + 120, c, 1 + v,
                                          QStringLiteral("Vehicle %1").arg(v, 3, 10, QLatin1Char('0')),
                                          QString::number(60000 + v), firstday + std::uint32_t(day), second};
                q.clearParams();
                for (int k = 0; k < values.size(); ++k)
                    q.setParam(k + 1, values[k]);
                q.execSQL();
            }
        }
        // The baseline reads through a second connection, which sees only committed rows.
        db.execute("COMMIT");
        frame->rrequestlevel = vrlorg;
        // Matches the orgid written in every row, so the organisation scope covers them all.
        frame->rrequestlevelid = 1001;
        frame->rrequestorgid = 1001;
        // A fixed offset keeps the machine's time zone out of this value.
        frame->fgmtseconds = [] { return 7200; };
    }
    // Reads what a first paint shows: the roots on one screen.
    void firstpaint()
    {
        // Stops at 40 roots, or earlier when the model holds fewer.
        for (int r = 0; r < 40 && r < frame->model->rowCount(); ++r)
            benchmark::DoNotOptimize(frame->model->data(frame->model->index(r, 0), Qt::DisplayRole));
    }
    // Fetches the children itself instead of leaving that to the view, so a caller can take a
    // child index right afterwards.
    void expand(const QModelIndex& i)
    {
        if (frame->model->canFetchMore(i))
            frame->model->fetchMore(i);
        frame->vtree->expand(i);
    }
};

listfixture& fixture()
{
    // Never deleted, so no widget destructor runs at exit after the application object has gone.
    static listfixture* f = new listfixture;
    return *f;
}

std::map<std::string, double> measured;

void ratio(benchmark::State& state, const char* name, const char* of, double baseline)
{
    // The count() test comes first because operator[] would insert a zero for a benchmark that was
    // filtered out.
    if (baseline > 0 && measured.count(of))
        state.counters[name] = measured[of] / baseline;
}

void BM_OpenAndFirstPaint(benchmark::State& state)
{
    listfixture& f = fixture();
    measured["open"] = timedrun(state, [&] {
        f.frame->nocleartableflag = false;
        f.frame->tablesloaded();
        f.firstpaint();
    });
    // One root per vehicle is expected; any other count marks the run as failed, since its time
    // would describe a different tree.
    if (f.frame->model->rowCount() != vehicles)
        state.SkipWithError("the tree does not hold every vehicle");
}
BENCHMARK(BM_OpenAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_ExpandVehicleDay(benchmark::State& state)
{
    listfixture& f = fixture();
    f.frame->nocleartableflag = false;
    f.frame->tablesloaded();
    int next = 0;
    measured["expand"] = timedrun(state, [&] {
        // Passes 0 to 499 each take another vehicle; pass 500 returns to the first.
        const QModelIndex vehicle = f.frame->model->index(next++ % vehicles, 0);
        f.expand(vehicle);
        // Valid only after the vehicle's children have been fetched, so the two expansions cannot
        // change places.
        const QModelIndex day = f.frame->model->index(0, 0, vehicle);
        f.expand(day);
        benchmark::DoNotOptimize(f.frame->model->data(f.frame->model->index(0, 0, day), Qt::DisplayRole));
    });
}
BENCHMARK(BM_ExpandVehicleDay)->Unit(benchmark::kMillisecond);

// Expands one vehicle and its first day before timing starts, and processes events inside the
// timed part, so the queued rebuild counts as well. The expansion is checked afterwards, outside
// the measured time.
void BM_ThousandNotices(benchmark::State& state)
{
    listfixture& f = fixture();
    f.frame->nocleartableflag = false;
    f.frame->tablesloaded();
    const QModelIndex vehicle = f.frame->model->index(3, 0);
    f.expand(vehicle);
    f.expand(f.frame->model->index(0, 0, vehicle));
    // Runs on across passes, so three passes cover requests 0 to 2999 without a repeat, each
    // notice with a higher timestamp than the one before.
    int n = 0;
    measured["notices"] = timedrun(state, [&] {
        for (int i = 0; i < 1000; ++i, ++n) {
            // Rebuilds the keys the fixture wrote for channel 1: n = 503 gives device 60003 and
            // downloadref 504 * 10 + 1 = 5041.
            const int r = n % requests;
            f.frame->storedvideochange(
                QStringLiteral("<cmd>7</cmd><deviceid>%1</deviceid><downloadref>%2</downloadref><notifydata>"
                               "<filename> </filename><status>2</status><resultstatus>0</resultstatus>"
                               "<lasterrorcode>0</lasterrorcode><lasttimestamp>%3</lasttimestamp></notifydata>")
                    .arg(60000 + r % vehicles)
                    .arg((r + 1) * 10 + 1)
                    .arg(n));
        }
        // The rebuild the burst asked for.
        QCoreApplication::processEvents();
    });
    // Looked up again because a plain QModelIndex must not be kept across model changes.
    const QModelIndex kept = f.frame->model->index(3, 0);
    if (!f.frame->vtree->isExpanded(kept) || !f.frame->vtree->isExpanded(f.frame->model->index(0, 0, kept)))
        state.SkipWithError("the notices lost the expansion");
}
BENCHMARK(BM_ThousandNotices)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: the root query's rows read plainly into a vector.
void BM_PlainRootRead(benchmark::State& state)
{
    listfixture& f = fixture();
    const QByteArray sql = ("SELECT DISTINCT assetid,assetname FROM " + f.frame->tablename() + " ORDER BY assetname").toUtf8();
    const double t = timedrun(state, [&] {
        sqlite3* db = nullptr;
        // Every pass opens its own read-only connection, so opening and preparing are part of the
        // baseline.
        sqlite3_open_v2(f.ds->systemdb->fileName().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        std::vector<std::pair<qint64, QString>> rows;
        // SQLite's text pointer lasts only until the next step, so each name is copied into a
        // QString.
        while (sqlite3_step(st) == SQLITE_ROW)
            rows.emplace_back(sqlite3_column_int64(st, 0),
                              QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
        // Finalised before the close, which SQLite refuses while a statement is still open.
        sqlite3_finalize(st);
        sqlite3_close(db);
        benchmark::DoNotOptimize(rows.data());
    });
    ratio(state, "ratio_open", "open", t);
    ratio(state, "ratio_expand", "expand", t);
    ratio(state, "ratio_notices", "notices", t);
}
BENCHMARK(BM_PlainRootRead)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv);
}
