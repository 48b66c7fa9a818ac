// A data package of 100,000 rows x 10 columns (integers, floats, texts, a memo),
// written by the packager and imported by the data system, as a download reply
// brings one. The baseline stores the same rows with one prepared INSERT in one
// transaction on the same database. It does less than the import: its rows are
// already decoded, typed values made beforehand, while the import reads the
// package's file, decodes every row and value and makes the table from the
// package's column list. Clock: wall time (UseRealTime) on both sides, which
// counts every thread the work uses; run the program pinned to free cores
// (taskset) for a fair figure. The ratio, printed after the last benchmark, is
// from the medians over the repetitions (--benchmark_repetitions).

#include "data/datafiles.h"
#include "data/datasystem.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"

#include "benchmain.h"
#include "benchratio.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <QTemporaryDir>

#include <vector>

namespace {

constexpr int kRows = 100000;
const char* const kColumns = "(id INTEGER, code INTEGER, counter INTEGER, longitude FLOAT, latitude FLOAT, "
                             "name VARCHAR(30), regno VARCHAR(12), version VARCHAR(10), kind INTEGER, notes MEMO)";

struct Row {
    qint64 id, code, counter, kind;
    double longitude, latitude;
    QByteArray name, regno, version, notes;
};

std::vector<Row> rowsOf()
{
    std::vector<Row> rows;
    rows.reserve(kRows);
    for (int i = 1; i <= kRows; ++i)
        rows.push_back({i, 1000 + i % 97, qint64(i) * 7919, i % 5, 18.4 + i * 1e-5, -33.9 - i * 1e-5,
                        QByteArray("Vehicle number ") + QByteArray::number(i), "CA " + QByteArray::number(i),
                        "4.1." + QByteArray::number(i % 10),
                        QByteArray("Serviced at the north depot; tyres checked, next visit in thirty days. ") +
                            QByteArray::number(i)});
    return rows;
}

void insertAll(sqlite3* h, const char* sql, const std::vector<Row>& rows)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, sql, -1, &st, nullptr);
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    for (const Row& r : rows) {
        sqlite3_bind_int64(st, 1, r.id);
        sqlite3_bind_int64(st, 2, r.code);
        sqlite3_bind_int64(st, 3, r.counter);
        sqlite3_bind_double(st, 4, r.longitude);
        sqlite3_bind_double(st, 5, r.latitude);
        sqlite3_bind_text(st, 6, r.name.constData(), int(r.name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 7, r.regno.constData(), int(r.regno.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 8, r.version.constData(), int(r.version.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 9, r.kind);
        sqlite3_bind_text(st, 10, r.notes.constData(), int(r.notes.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
}

struct Fixture {
    QTemporaryDir dir;
    Tdatasystem ds;
    QByteArray package;
    std::vector<Row> rows = rowsOf();

    Fixture()
    {
        vo::paths::setRoot(dir.path());
        ds.fdatafolder = dir.filePath(QStringLiteral("data"));
        ds.ferrorproc = [](const QString&, const std::exception*) {};
        ds.opensystemdatabase();

        vo::db::Database src;
        src.setFileName(dir.filePath(QStringLiteral("source.db")));
        src.open();
        src.execute(QStringLiteral("CREATE TABLE units ") + QLatin1String(kColumns));
        insertAll(src.handle(), "INSERT INTO units VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)", rows);
        vo::db::Table t(&src);
        t.setTableName(QStringLiteral("units"));
        t.open();
        adbpackager p(nullptr, QStringLiteral("<PFN>A01</PFN><DBtype>0</DBtype>"));
        p.addtable(&t, QStringLiteral("A01"), QString(), QStringLiteral("units"));
        p.closepackage();
        package = p.packagedata();
    }
    ~Fixture() { vo::paths::setRoot(QString()); }

    qint64 count(const QString& table)
    {
        vo::db::Statement st(*ds.systemdb, QStringLiteral("SELECT COUNT(*) FROM ") + table);
        return st.step() ? st.column(0).toLongLong() : -1;
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_PackageImport(benchmark::State& state)
{
    Fixture& f = fixture();
    const double t0 = wallseconds();
    for (auto _ : state) {
        QString err, extra;
        f.ds.extractdbpackage(f.package, err, false, QString(), true, true, QString(), extra);
        if (!err.isEmpty()) {
            state.SkipWithError(err.toStdString().c_str());
            return;
        }
    }
    recordfigure("import", state.max_iterations, (wallseconds() - t0) / double(state.iterations()));
    if (f.count(QStringLiteral("A01_units")) != kRows)
        state.SkipWithError("the import did not store every row");
    state.counters["rows"] = benchmark::Counter(double(state.iterations()) * kRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PackageImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BaselinePreparedInsert(benchmark::State& state)
{
    Fixture& f = fixture();
    sqlite3* h = f.ds.systemdb->handle();
    const double t0 = wallseconds();
    for (auto _ : state) {
        f.ds.systemdb->execute(QStringLiteral("DROP TABLE IF EXISTS baseline"));
        f.ds.systemdb->execute(QStringLiteral("CREATE TABLE baseline ") + QLatin1String(kColumns));
        insertAll(h, "INSERT INTO baseline VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)", f.rows);
    }
    recordfigure("prepared insert", state.max_iterations, (wallseconds() - t0) / double(state.iterations()));
    if (f.count(QStringLiteral("baseline")) != kRows)
        state.SkipWithError("the baseline did not store every row");
    state.counters["rows"] = benchmark::Counter(double(state.iterations()) * kRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BaselinePreparedInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv, [] {
        printratio("the package imported against prepared inserts", "import", "prepared insert", "none", "wall time");
    });
}
