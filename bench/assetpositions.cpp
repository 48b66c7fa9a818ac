// The road of a live position: a message-16 text handed to the asset table
// manager, merged by the position engine into the position store and passed to
// every registered position cache. 1,000 linked assets, five caches holding all
// of them; reports positions per second.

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

#include <benchmark/benchmark.h>

#include <QApplication>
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
        vo::paths::setRoot(dir.path());
        const auto quiet = [](const QString&, const std::exception*) {};
        ds.fdatafolder = dir.filePath(QStringLiteral("data"));
        ds.ferrorproc = quiet;
        ds.opensystemdatabase();
        const QString prefix = aassettablemanager::tableprefixof(aotorg, orgid);
        ds.systemdb->execute(QStringLiteral("CREATE TABLE ") + prefix + QStringLiteral("_asset (assetid INTEGER)"));
        QStringList rows;
        for (int i = 1; i <= assetcount; ++i)
            rows << QStringLiteral("(%1)").arg(i);
        ds.systemdb->execute(QStringLiteral("INSERT INTO ") + prefix + QStringLiteral("_asset VALUES ") +
                             rows.join(QLatin1Char(',')));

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

void BM_PositionToCaches(benchmark::State& state)
{
    road r;
    std::int64_t positions = 0;
    for (auto _ : state) {
        for (const QString& m : r.messages)
            r.manager->processpositionmessage(m);
        r.drain();
        positions += r.messages.size();
    }
    state.counters["positions"] = benchmark::Counter(static_cast<double>(positions), benchmark::Counter::kIsRate);
    auipositionrecord last;
    r.caches.back()->getpositionrecord(assetcount, last);
    if (!last.posvalid || !last.posrecordvalid)
        state.SkipWithError("the last cache never received the position");
}
BENCHMARK(BM_PositionToCaches)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    // The data layer's images need a GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
