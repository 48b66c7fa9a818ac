// The movement panel's status worker over 100,000 positions of 20 devices,
// against a baseline in the same run that inserts the same 100,000 status rows,
// worked out beforehand, in batches of 1001 on the same database: the goal is
// that the worker takes at most twice the baseline. And one page scroll of the
// panel over 5,000 summary rows, drawn offscreen: one frame, under 16 ms,
// against a plain QListView of the same 5,000 rows (each row's time, its
// kind and its two places as one text, made beforehand) at the panel's size,
// scrolled and drawn the same way. The plain list does less: one line of text
// a row, no row widgets, icons or colours.
// Clock: the process's CPU time on both sides of each ratio, every thread
// counted (the drawing hands large fills to Qt's pooled threads; the worker and
// its inserts run on the calling thread). The figures and ratios, printed
// after the last benchmark, are the medians over the repetitions
// (--benchmark_repetitions).

#include "data/DBFuncs.h"
#include "data/datasystem.h"
#include "data/unitfunc.h"
#include "foundation/listcontrolobject.h"
#include "foundation/strfunc_text.h"
#include "history/mapmovementfrm.h"
#include "history/mapmovementfrm_workers.h"
#include "history/tripdbfunc.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <benchmark/benchmark.h>

#include "benchassets.h"
#include "benchmain.h"
#include "benchratio.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QListView>
#include <QStringListModel>

#include <ctime>
#include <functional>
#include <memory>

namespace {

constexpr int positioncount = 100000;
constexpr int devicecount = 20;
constexpr int summarycount = 5000;
const QString kprefix = QStringLiteral("TRACK00000000000000BE");

class anomovementmap : public amovementmap
{
public:
    void addtripslayer(const QString&, const QString&, std::uint32_t) override {}
    void removetriplayer(const QString&) override {}
    void setactivetripfile(const QString&) override {}
    void clearactivetripfile(const QString&) override {}
    void addvisibletrip(const QString&, std::int32_t, const QString&, const afloatpoint&, const afloatpoint&,
                        std::uint32_t, double, std::int32_t) override
    {
    }
    void removevisibletrips(const QString&) override {}
    void addtripparkedrecord(const QString&, std::uint32_t, const afloatpoint&) override {}
    void resettripparkedrecord(const QString&) override {}
    void zoomtotriplayerextents() override {}
    void setmapids(const QString&) override {}
    void setorgids(const QString&) override {}
    void refreshmap() override {}
    void addclientfilters(std::uint32_t, const QString&) override {}
    void bringtofront() override {}
};

struct movementfixture : benchdatamodule {
    std::vector<QString> batches; // the baseline's inserts, made beforehand
    std::unique_ptr<Tmapmovementframe> panel;
    anomovementmap map;
    std::atomic<bool> stopping{false};

    movementfixture()
    {
        vo::db::Database& db = *ds->systemdb;
        db.execute(QStringLiteral("CREATE TABLE ") + kprefix
                   + QStringLiteral("_positions (assetid integer, deviceid integer, dateid integer, longitude double, "
                                    "latitude double, speed integer, heading integer, statuscodes varchar(40), "
                                    "statusflag bigint, ignstatus integer)"));
        db.execute(QStringLiteral("CREATE TABLE ") + kprefix + QStringLiteral("_mapdeviceinfo (deviceid integer, devtype integer)"));
        db.execute(tripdbfunc::posstatuscreatesql(kprefix));
        db.execute(QStringLiteral("BEGIN"));
        {
            vo::db::Statement st(db, QStringLiteral("INSERT INTO ") + kprefix
                                         + QStringLiteral("_positions VALUES (?,?,?,28.1,-26.1,?,90,'03',?,1)"));
            for (int i = 0; i < positioncount; ++i) {
                const int device = i % devicecount;
                st.reset();
                st.bind(1, 100 + device);
                st.bind(2, 5000 + device);
                st.bind(3, 1000000 + i / devicecount);
                st.bind(4, (i * 7) % 90);
                st.bind(5, qint64((i / 13) % 4));
                st.step();
            }
            for (int d = 0; d < devicecount; ++d)
                db.execute(QStringLiteral("INSERT INTO ") + kprefix + QStringLiteral("_mapdeviceinfo VALUES (%1,2)").arg(5000 + d));
        }
        db.execute(QStringLiteral("COMMIT"));
        // The same rows as the worker writes them, in its order.
        QString batch;
        int n = 0;
        for (int d = 0; d < devicecount; ++d) {
            std::uint64_t previous = 0;
            for (int k = 0; k < positioncount / devicecount; ++k) {
                const int i = k * devicecount + d;
                const auto flags = std::uint64_t((i / 13) % 4);
                const QString status = buildstatuscodestring(adevicetype(2), previous, flags, QStringLiteral("03"),
                                                             std::uint16_t((i * 7) % 90), true);
                previous = flags;
                if (!batch.isEmpty())
                    batch += QLatin1Char(',');
                batch += QStringLiteral("(%1,%2,'%3')").arg(100 + d).arg(1000000 + k).arg(checkstring(status));
                if (++n >= tmovementworkers::batchrows) {
                    batches.push_back(batch);
                    batch.clear();
                    n = 0;
                }
            }
        }
        if (!batch.isEmpty())
            batches.push_back(batch);

        db.execute(QStringLiteral("CREATE TABLE ") + kprefix
                   + QStringLiteral("_mapmovesummary (UID integer, assetid integer, tripobjtype integer, timeref integer, "
                                    "stime integer, etime integer, sloclong double, sloclat double, eloclong double, "
                                    "eloclat double, slocationdesc varchar(512), elocationdesc varchar(512), sodo integer, "
                                    "eodo integer, stationarycnt integer, eventcnt integer, gpsunlockcnt integer, "
                                    "maxspeed integer, avespeed integer)"));
        db.execute(QStringLiteral("BEGIN"));
        {
            vo::db::Statement st(db, QStringLiteral("INSERT INTO ") + kprefix
                                         + QStringLiteral("_mapmovesummary VALUES (?,5,?,?,?,?,28.1,-26.1,28.2,-26.2,"
                                                          "'Main Road','Harbour Street',100,112,1,2,0,80,40)"));
            for (int i = 0; i < summarycount; ++i) {
                const int type = i % 4 == 1 ? 3 : (i % 2 ? 0 : 2);
                const std::uint32_t t = 1200000000u + std::uint32_t(i) * 600;
                st.reset();
                st.bind(1, i / 2 + 1);
                st.bind(2, type);
                st.bind(3, qint64(t));
                st.bind(4, qint64(t));
                st.bind(5, qint64(t + 500));
                st.step();
            }
        }
        db.execute(QStringLiteral("COMMIT"));
    }
    ~movementfixture() { panel.reset(); }

    void clearstatuses() { ds->systemdb->execute(tripdbfunc::posstatusemptysql(kprefix)); }

    Tmapmovementframe& openpanel()
    {
        if (!panel) {
            panel = std::make_unique<Tmapmovementframe>(nullptr);
            panel->setmovementmap(&map);
            panel->workers().describerfactory = [] { return std::unique_ptr<amovementdescriber>(); };
            panel->setAttribute(Qt::WA_DontShowOnScreen);
            panel->resize(500, 1000);
            panel->show();
            panel->settablenames(kprefix);
            panel->setassets(QStringLiteral("<A0>5</A0>"));
            panel->settrackdates(false);
            panel->opendbtables();
            QApplication::processEvents();
        }
        return *panel;
    }
};

movementfixture* fixed = nullptr;

movementfixture& fixture()
{
    if (!fixed)
        fixed = new movementfixture;
    return *fixed;
}

// Mean process seconds of one run of work, each on an emptied status table
// (the emptying not timed), recorded under name.
double timedstatusruns(benchmark::State& state, const std::string& name, movementfixture& f,
                       const std::function<void()>& work)
{
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.clearstatuses();
        state.ResumeTiming();
        const double t0 = processseconds();
        work();
        total += processseconds() - t0;
        ++n;
    }
    const double t = n ? total / double(n) : 0;
    recordfigure(name, state.max_iterations, t);
    return t;
}

void BM_StatusWorker(benchmark::State& state)
{
    movementfixture& f = fixture();
    tmovementworkers workers;
    workers.htableref = kprefix;
    workers.database = f.ds->systemdb;
    workers.stopping = &f.stopping;
    timedstatusruns(state, "status worker", f, [&] { workers.populatestatusbytes(); });
    state.counters["positions"] = positioncount;
}
BENCHMARK(BM_StatusWorker)->Unit(benchmark::kMillisecond);

// The baseline: the same rows, worked out beforehand, in the same batches.
void BM_BaselineStatusInserts(benchmark::State& state)
{
    movementfixture& f = fixture();
    athreadabsdataset ds(f.ds->systemdb, 0, 1);
    vo::db::Query* q = ds.getsql(0);
    timedstatusruns(state, "status inserts", f, [&] {
        for (const QString& batch : f.batches)
            executeSQL(q, QStringLiteral("INSERT OR REPLACE INTO ") + kprefix
                              + QStringLiteral("_posstatus (assetid,dateid,statusbytes) VALUES ") + batch);
    });
    state.counters["positions"] = positioncount;
}
BENCHMARK(BM_BaselineStatusInserts)->Unit(benchmark::kMillisecond);

void BM_PanelPageScroll(benchmark::State& state)
{
    Tmapmovementframe& p = fixture().openpanel();
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        const double t0 = processseconds();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(p.listpanel, &key);
        if (p.listcontroller->toprecno() + p.listcontroller->rowcount() > summarycount) {
            QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
            QApplication::sendEvent(p.listpanel, &home);
        }
        benchmark::DoNotOptimize(p.listpanel->grab());
        total += processseconds() - t0;
        ++n;
    }
    const double t = n ? total / double(n) : 0;
    recordfigure("panel page scroll", state.max_iterations, t);
    state.counters["rows"] = p.listcontroller->rowcount();
    state.counters["process_ms"] = t * 1000;
}
BENCHMARK(BM_PanelPageScroll)->Unit(benchmark::kMillisecond);

// The baseline: a plain list view of the same rows, a page down and a draw.
void BM_PlainListPageScroll(benchmark::State& state)
{
    movementfixture& f = fixture();
    QStringList rows;
    {
        vo::db::Statement st(*f.ds->systemdb, QStringLiteral("SELECT tripobjtype,stime,slocationdesc,elocationdesc FROM ")
                                                  + kprefix + QStringLiteral("_mapmovesummary ORDER BY timeref"));
        while (st.step())
            rows << QStringLiteral("%1  %2  %3 - %4")
                        .arg(QDateTime::fromSecsSinceEpoch(st.column(1).toLongLong()).toString(QStringLiteral("ddd hh:mm")))
                        .arg(st.column(0).toInt())
                        .arg(st.column(2).toString(), st.column(3).toString());
    }
    QStringListModel model(rows);
    QListView view;
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.setModel(&model);
    view.setUniformItemSizes(true);
    view.resize(500, 1000);
    view.show();
    view.setCurrentIndex(model.index(0));
    QApplication::processEvents();
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        const double t0 = processseconds();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(&view, &key);
        if (view.currentIndex().row() + 1 >= model.rowCount()) {
            QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
            QApplication::sendEvent(&view, &home);
        }
        benchmark::DoNotOptimize(view.viewport()->grab());
        total += processseconds() - t0;
        ++n;
    }
    state.counters["rows"] = double(model.rowCount());
    const double t = n ? total / double(n) : 0;
    recordfigure("plain list page scroll", state.max_iterations, t);
    state.counters["process_ms"] = t * 1000;
}
BENCHMARK(BM_PlainListPageScroll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv, [] {
        const char* clock = "process CPU";
        printratio("status worker against its inserts", "status worker", "status inserts", "<= 2", clock);
        printfigure("panel page scroll", "panel page scroll", "< 16 ms", clock);
        printratio("panel page scroll against a plain list", "panel page scroll", "plain list page scroll", "none",
                   clock);
        // The panel and the data module go while the application still exists.
        delete fixed;
        fixed = nullptr;
    });
}
