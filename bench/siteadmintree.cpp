// The site administration tree of an organisation operator whose "Users"
// label holds 10,000 users: its first expansion (the look-up query read, every
// record filled and the children sorted by the locale), and a whole-tree
// refresh with the label open. The baseline in the same run is a plain read of
// the same 10,000 rows from SQLite into a vector; it does less than the tree
// (no records filled, no locale sort, no view). Goals: the expansion at most
// 3x the baseline and under 100 ms; the refresh under 150 ms. Clock: the
// process's CPU time on both sides, every thread counted (the database engine
// and the tree view do all their work on the calling thread). The figures and
// the ratio, printed after the last benchmark, are the medians over the
// repetitions (--benchmark_repetitions).

#include "admin/siteadminfrme.h"

#include "benchassets.h"
#include "benchmain.h"
#include "benchratio.h"

#include "data/datasystem.h"
#include "platform/db/sqlitedb.h"

#include <benchmark/benchmark.h>

#include <QStringList>
#include <QTreeView>

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace {

constexpr int usercount = 10000;

struct treefixture : benchdatamodule {
    treefixture()
    {
        vo::db::Database& db = *ds->systemdb;
        db.execute(QStringLiteral("CREATE TABLE SA_agents (agentid INTEGER, descript VARCHAR(50), blocked INTEGER)"));
        db.execute(QStringLiteral("CREATE TABLE SA_organisation (orgid INTEGER, agentid INTEGER, descript VARCHAR(50), "
                                  "mapids VARCHAR(100), blocked INTEGER)"));
        db.execute(QStringLiteral("CREATE TABLE SA_user (userid INTEGER, username VARCHAR(50), usertype INTEGER, "
                                  "leveltype INTEGER, levelid INTEGER, externallink VARCHAR(5), blocked INTEGER, "
                                  "machinelock INTEGER, smsnumber VARCHAR(20), emailaddr VARCHAR(50), useratt VARCHAR(250))"));
        db.execute(QStringLiteral("CREATE TABLE SA_userconnection (devuser INTEGER)"));
        db.execute(QStringLiteral("CREATE TABLE SA_profiles (profileid INTEGER, orgid INTEGER, profilename VARCHAR(50), "
                                  "profiletype INTEGER, profiledata VARCHAR(250), mapids VARCHAR(100))"));
        db.execute(QStringLiteral("INSERT INTO SA_organisation VALUES (17,5,'Org Y','2',0)"));
        db.execute(QStringLiteral("BEGIN"));
        for (int i = 1; i <= usercount; ++i) {
            // Names in an order the locale sort has to work on.
            const int k = (i * 7919) % usercount;
            db.execute(QStringLiteral("INSERT INTO SA_user VALUES (%1,'%2 User %3',%4,1,17,'%5',%6,0,'','','')")
                           .arg(i)
                           .arg(k % 2 ? QStringLiteral("driver") : QStringLiteral("Driver"))
                           .arg(k, 5, 10, QLatin1Char('0'))
                           .arg(1 + i % 5)
                           .arg(i % 11 ? QStringLiteral("F") : QStringLiteral("T"))
                           .arg(i % 97 ? 0 : 1));
            if (i % 13 == 0)
                db.execute(QStringLiteral("INSERT INTO SA_userconnection VALUES (%1)").arg(i));
        }
        db.execute(QStringLiteral("COMMIT"));
    }

    std::unique_ptr<Tsiteadminframe> newframe()
    {
        auto f = std::make_unique<Tsiteadminframe>(nullptr, nullptr);
        f->fuserlevel = [] { return std::uint8_t(ulorg); };
        f->fonfocusreport = [] {};
        f->finfomessage = [](const QString&) {};
        f->resize(300, 800);
        f->loadtablestimerTimer();
        f->ensureinit(f->root.get());
        f->setexpanded(f->root.get(), true);
        return f;
    }
};

treefixture& fixture()
{
    static treefixture* f = new treefixture;
    return *f;
}

tsiteadminnode* userslabel(Tsiteadminframe& f)
{
    return f.root->children[0].get();
}

// Baseline: the same rows read plainly into a vector.
void BM_PlainRead(benchmark::State& state)
{
    treefixture& f = fixture();
    struct row
    {
        qint64 id, type, blocked, devuser;
        QString name, external;
    };
    timedfigure(state, "plain read", [&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(f.ds->systemdb->fileName().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT DISTINCT b.devuser,a.* FROM SA_user A LEFT JOIN SA_userconnection B on "
                           "a.userid=b.devuser ORDER BY username",
                           -1, &st, nullptr);
        std::vector<row> rows;
        rows.reserve(usercount);
        while (sqlite3_step(st) == SQLITE_ROW) {
            row r;
            r.devuser = sqlite3_column_int64(st, 0);
            r.id = sqlite3_column_int64(st, 1);
            r.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
            r.type = sqlite3_column_int64(st, 3);
            r.external = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 6)));
            r.blocked = sqlite3_column_int64(st, 7);
            rows.push_back(std::move(r));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        benchmark::DoNotOptimize(rows.data());
    });
    state.counters["rows"] = usercount;
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

// The first expansion of the label: children made, records filled, sorted.
void BM_FirstExpansion(benchmark::State& state)
{
    treefixture& f = fixture();
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto frame = f.newframe();
        tsiteadminnode* users = userslabel(*frame);
        state.ResumeTiming();
        const double t0 = processseconds();
        frame->setexpanded(users, true);
        benchmark::DoNotOptimize(users->children.size());
        total += processseconds() - t0;
        ++n;
        state.PauseTiming();
        if (users->children.size() != size_t(usercount) || !users->data.hasbeensorted)
            state.SkipWithError("the label did not open all its users");
        frame.reset();
        state.ResumeTiming();
    }
    state.counters["users"] = usercount;
    if (n > 0)
        recordfigure("first expansion", state.max_iterations, total / double(n));
}
BENCHMARK(BM_FirstExpansion)->Unit(benchmark::kMillisecond);

// A whole-tree refresh (after a table load) with the label open.
void BM_RefreshOpenLabel(benchmark::State& state)
{
    treefixture& f = fixture();
    auto frame = f.newframe();
    tsiteadminnode* users = userslabel(*frame);
    frame->setexpanded(users, true);
    timedfigure(state, "refresh", [&] {
        frame->loadtablestimerTimer();
        benchmark::DoNotOptimize(users->children.size());
    });
    if (!users->expanded || users->children.size() != size_t(usercount))
        state.SkipWithError("the refresh did not keep the label open");
    state.counters["users"] = usercount;
}
BENCHMARK(BM_RefreshOpenLabel)->Unit(benchmark::kMillisecond);

} // namespace

void report()
{
    const char* clock = "process CPU";
    printfigure("first expansion of 10,000 users", "first expansion", "< 100 ms", clock);
    printfigure("refresh with the label open", "refresh", "< 150 ms", clock);
    printratio("first expansion against a plain read", "first expansion", "plain read", "<= 3", clock);
}

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv, report);
}
