// The positions grid of one 20,000-position trip, opened and painted once
// offscreen, against a baseline in the same run that reads the same query's
// rows into memory: the goal is at most 2x the baseline. The baseline's run
// reports the ratio.

#include "data/datasystem.h"
#include "data/globals.h"
#include "history/tripdblistfrme.h"
#include "history/tripdbfunc.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <benchmark/benchmark.h>

#include "benchassets.h"
#include "benchmain.h"
#include "benchratio.h"

#include <QApplication>
#include <QTableView>

#include <memory>
#include <vector>

namespace {

// Builds one trip's tables in the system database, opens a hidden positions frame on them, then
// times activating and drawing it again against running the frame's own query text alone. Both
// benchmarks share one fixture, built by whichever asks first. The grid's time passes to the
// baseline through a global, so the grid benchmark must be registered ahead of the baseline.
constexpr int tripgridpositions = 20000;
const QString ktripgridprefix = QStringLiteral("TRACK00000000000000C7");
// Positions lie 10 apart from here: the last is 1200000000 + 19999 * 10 = 1200199990, just inside
// the trip's end of 1200200000.
constexpr std::uint32_t ktripgridstart = 1200000000u;

struct tripgridfixture : benchdatamodule {
    std::unique_ptr<Ttripdblistframe> grid;
    QString sql;

    // The tables are created and filled before the frame is activated, because activation runs its
    // query on them. Asset 5 and UID 1 must stay the same in the rows and in the frame's fields.
    tripgridfixture()
    {
        vo::db::Database& db = *ds->systemdb;
        const QString p = ktripgridprefix;
        db.execute(QStringLiteral("CREATE TABLE ") + p
                   + QStringLiteral("_positions (assetid integer, deviceid integer, dateid integer, longitude double, "
                                    "latitude double, speed integer, heading integer, statuscodes varchar(40), "
                                    "statusflag bigint, ignstatus integer, odometer integer, validodometer boolean, "
                                    "hourmeter integer, validhours boolean, gleftright integer, gfrontback integer, "
                                    "gtopbottom integer)"));
        db.execute(QStringLiteral("CREATE INDEX NDX1 ON ") + p + QStringLiteral("_positions (assetid,dateid)"));
        db.execute(tripdbfunc::posstatuscreatesql(p));
        db.execute(QStringLiteral("CREATE TABLE ") + p
                   + QStringLiteral("_videoreflist (assetid integer, deviceid integer, requestref integer, sdate integer, "
                                    "edate integer, comment varchar(100))"));
        db.execute(QStringLiteral("CREATE TABLE ") + p
                   + QStringLiteral("_maptrips (UID integer, assetid integer, stime integer, etime integer)"));
        // Here arg() binds tighter than +, so only the last literal's markers are filled.
        db.execute(QStringLiteral("INSERT INTO ") + p + QStringLiteral("_maptrips VALUES (1,5,%1,%2)")
                       .arg(ktripgridstart)
                       .arg(ktripgridstart + tripgridpositions * 10));
        db.execute(QStringLiteral("INSERT INTO ") + p + QStringLiteral("_videoreflist VALUES (5,9,44,%1,%2,'')")
                       .arg(ktripgridstart + 1000)
                       .arg(ktripgridstart + 5000));
        // One transaction holds all 40,000 inserts; without it SQLite would commit each row
        // separately.
        db.execute(QStringLiteral("BEGIN"));
        {
            // The inner block ends the life of both prepared statements before the COMMIT.
            vo::db::Statement pos(db, QStringLiteral("INSERT INTO ") + p
                                          + QStringLiteral("_positions VALUES (5,9,?,28.1,-26.1,?,90,'03',0,1,1000,1,5,1,"
                                                           "32868,100,0)"));
            vo::db::Statement st(db, QStringLiteral("INSERT INTO ") + p + QStringLiteral("_posstatus VALUES (5,?,'0103')"));
            for (int i = 0; i < tripgridpositions; ++i) {
                // SQLite refuses new bindings on a stepped statement until it is reset, so the
                // reset comes first.
                pos.reset();
                // Both tables get the same dateid for row i, which pairs them: i = 125 gives
                // 1200001250 in each, with speed 125 % 120 = 5.
                pos.bind(1, qint64(ktripgridstart + std::uint32_t(i) * 10));
                pos.bind(2, i % 120);
                pos.step();
                st.reset();
                st.bind(1, qint64(ktripgridstart + std::uint32_t(i) * 10));
                st.step();
            }
        }
        db.execute(QStringLiteral("COMMIT"));
        // The frame has no Qt parent, so this pointer alone owns it.
        grid = std::make_unique<Ttripdblistframe>(nullptr);
        grid->fdevtype = dtvelmoramdvr;
        grid->setframetype(dblfpositions);
        grid->ftripfileid = p;
        grid->fassetid = 5;
        grid->fUID = 1;
        grid->fmovementtype = motstarttrip;
        // Must be set before show(): the widget then counts as visible and is laid out, but no
        // window appears.
        grid->setAttribute(Qt::WA_DontShowOnScreen);
        grid->resize(480, 600);
        grid->show();
        grid->activatedisplay();
        // Taken after activation, so the baseline repeats the query the frame has just used.
        sql = grid->dbq->sql();
    }
};

tripgridfixture* tripgridfixed = nullptr;

tripgridfixture& tripgrid()
{
    if (!tripgridfixed)
        tripgridfixed = new tripgridfixture;
    return *tripgridfixed;
}

// Stays 0 when a filter leaves the grid benchmark out; the baseline then reports no ratio.
double tripgridmeasured = 0;

void BM_TripGridOpenAndPaint(benchmark::State& state)
{
    tripgridfixture& f = tripgrid();
    tripgridmeasured = timedrun(state, [&] {
        f.grid->activatedisplay();
        // grab() renders the viewport into a pixmap, which forces a full paint although nothing is
        // on screen.
        benchmark::DoNotOptimize(f.grid->datagrid->viewport()->grab());
    });
    state.counters["rows"] = f.grid->rowcount();
}
BENCHMARK(BM_TripGridOpenAndPaint)->Unit(benchmark::kMillisecond);

// The baseline: the same query's rows read into memory.
void BM_BaselineTripGridRows(benchmark::State& state)
{
    tripgridfixture& f = tripgrid();
    std::size_t cells = 0;
    const double t = timedrun(state, [&] {
        // Opening a query reads every row into memory.
        vo::db::Query q(f.ds->systemdb);
        q.setSQL(f.sql);
        q.open();
        cells = std::size_t(q.recordCount()) * std::size_t(q.fieldCount());
        benchmark::DoNotOptimize(q.cell(q.recordCount(), 0));
    });
    state.counters["cells"] = double(cells);
    // Both times must be positive: 30 ms against 20 ms gives 1.5, within the goal.
    if (t > 0 && tripgridmeasured > 0)
        state.counters["ratio_open"] = tripgridmeasured / t;
}
BENCHMARK(BM_BaselineTripGridRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv, [] {
        // Deletes the frame here, not during static destruction, when the application object would
        // be gone.
        delete tripgridfixed;
        tripgridfixed = nullptr;
    });
}
