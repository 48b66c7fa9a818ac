// The road of a live position: a message-16 text handed to the asset table
// manager, merged by the position engine into the position store and passed to
// every registered position cache. 1,000 linked assets, five caches holding all
// of them; reports positions per second. The baseline is the store's own
// database doing the same row updates with one plain prepared UPDATE: the same
// table and settings, 256 rows to a transaction, records of the same size.

#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_queue.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"

#include "benchassets.h"
#include "benchmain.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int assetcount = 1000;
constexpr int cachecount = 5;
constexpr std::uint32_t orgid = 1111;

struct road {
    QTemporaryDir dir;
    Tdatasystem ds;
    std::unique_ptr<aassettablemanager> manager;
    std::vector<std::unique_ptr<zqassetpositioncacheobject>> caches;
    QStringList messages;

    road()
    {
        const auto quiet = [](const QString&, const std::exception*) {};
        openbenchdata(ds, dir);
        const QString prefix = aassettablemanager::tableprefixof(aotorg, orgid);
        QStringList rows;
        for (int i = 1; i <= assetcount; ++i)
            rows << QStringLiteral("(%1)").arg(i);
        benchtable(ds.systemdb, prefix + QStringLiteral("_asset"), QStringLiteral("assetid INTEGER"), rows);

        manager = std::make_unique<aassettablemanager>(&ds, dir.filePath(QStringLiteral("positions")), nullptr,
                                                       nullptr);
        vo::db::Query q(ds.systemdb);
        manager->positionengine()->addlinkedlist(&q, aotorg, prefix, orgid);
        for (int c = 0; c < cachecount; ++c) {
            auto cache = std::make_unique<zqassetpositioncacheobject>(nullptr, quiet);
            for (int i = 1; i <= assetcount; ++i)
                cache->addassettocache(static_cast<std::uint32_t>(i));
            manager->registerCache(cache.get());
            caches.push_back(std::move(cache));
        }

        // One report per asset, as the hub pushes them ("16" + the position message).
        const TDateTime now = GMTNow();
        for (int i = 1; i <= assetcount; ++i) {
            apositionrecord p;
            p.valid = true;
            p.date = now;
            p.longitude = 18.4 + i * 0.001;
            p.latitude = -33.9 - i * 0.001;
            p.speed = 60;
            p.heading = 90;
            p.statusbytes = QStringLiteral("0301");
            QString m = addxmltag(QString(), QStringLiteral("POS-1"), QString::number(i, 16).toUpper());
            m = addxmltag(m, QStringLiteral("POS-2"), buildpositionstring(p));
            m = addxmltag(m, QStringLiteral("POS-3"), buildxmlstr({QStringLiteral("1")}, QStringLiteral("V")));
            messages << packmsgid(16) + m;
        }
    }

    ~road()
    {
        for (auto& c : caches)
            manager->removecache(c.get());
        caches.clear();
        manager.reset();
        vo::paths::setRoot(QString());
    }

    // Until the engine has merged everything it was given (each merge calls the caches).
    void drain()
    {
        zqassetpositionengine* engine = manager->positionengine();
        while (engine->positionbuffer->count() > 0 || engine->Busy())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
};

// Argument 1: the engine's queue without its 25 ms pause after each pass. The
// pause only gathers a steady stream into batches; in this loop, which writes a
// burst and waits until it is merged, every burst would sit out one pause, so
// argument 0 measures burst latency and argument 1 the road's throughput.
void BM_PositionToCaches(benchmark::State& state)
{
    road r;
    if (state.range(0) == 1)
        r.manager->positionengine()->positionbuffer->setBatchPause(std::chrono::milliseconds(0));
    std::int64_t positions = 0;
    for (auto _ : state) {
        for (const QString& m : r.messages)
            r.manager->processpositionmessage(m);
        r.drain();
        positions += r.messages.size();
    }
    state.counters["positions"] = benchmark::Counter(static_cast<double>(positions), benchmark::Counter::kIsRate);
    // Every asset of every cache holds its merged position.
    for (const auto& cache : r.caches)
        for (int i = 1; i <= assetcount; ++i) {
            auipositionrecord got;
            cache->getpositionrecord(static_cast<std::uint32_t>(i), got);
            if (!got.posvalid || !got.posrecordvalid || got.assetid != static_cast<std::uint32_t>(i) ||
                got.longitude != 18.4 + i * 0.001) {
                state.SkipWithError("a cache misses the position of an asset");
                return;
            }
        }
}
BENCHMARK(BM_PositionToCaches)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The store's database alone: the position table opened as the engine opens it,
// one prepared UPDATE per position, a transaction per 256.
void BM_BaselinePlainUpdate(benchmark::State& state)
{
    QTemporaryDir dir;
    vo::db::Database db;
    db.setFileName(dir.filePath(QStringLiteral("positions.db")));
    db.setMultiUser(true);
    db.open();
    db.execute(QStringLiteral("PRAGMA synchronous=OFF"));
    db.execute(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS POSDATA (assetid integer,posvalid logical,posrecord BLOB, PRIMARY KEY (assetid))"));
    const QByteArray record(133, 'r');
    sqlite3* h = db.handle();
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 1; i <= assetcount; ++i)
        db.execute(QStringLiteral("INSERT INTO POSDATA VALUES (%1,1,x'00')").arg(i));
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "UPDATE posdata SET posvalid=?1,posrecord=?2 WHERE assetid=?3", -1, &st, nullptr);
    std::int64_t rows = 0;
    for (auto _ : state) {
        for (int i = 1; i <= assetcount; ++i) {
            if ((i - 1) % 256 == 0)
                sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_bind_int(st, 1, 1);
            sqlite3_bind_blob(st, 2, record.constData(), int(record.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 3, i);
            if (sqlite3_step(st) != SQLITE_DONE)
                state.SkipWithError("the update failed");
            sqlite3_reset(st);
            if (i % 256 == 0 || i == assetcount)
                sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
        }
        rows += assetcount;
    }
    sqlite3_finalize(st);
    state.counters["positions"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BaselinePlainUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv) { return runbenchmarks(argc, argv); }
