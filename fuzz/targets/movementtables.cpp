// The tables of a movement package as the movement panel reads them. The
// input is read as UTF-8 lines "t|value|value|..."; t names the table
// (r trips, s stationary and parked periods, m the movement summary,
// p positions, d device types, v stored-video requests) and each value is an
// integer or a decimal number when it reads as one, NULL for "~", a text
// otherwise; missing values are NULL and extra ones are dropped. A line of
// the letter alone names a table without giving it a row. The package holds
// the tables the input names (the reader meets the others missing); its rows
// go into a fresh package under one prefix, beside a table and a file of
// another package.
// One panel serves the whole process, as the main window hands a new package
// to the panel already open: each input's package is opened in it (as in a
// panel just made), and at the end the panel is handed an empty package,
// which lets the input's package go, and its list is emptied. Every input
// thus starts from the same panel on the same empty package, with no row.
// Checks: opening the panel on the package (its list, a paint of every row
// while scrolling through it, the status worker) and letting it go is without
// fault; afterwards no table or file of the prefix is left and the other
// package's table and file are untouched.
#include "fuzzcheck.h"

#include "data/datasystem.h"
#include "foundation/listcontrolobject.h"
#include "history/mapmovementfrm.h"
#include "history/tripdbfunc.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLayout>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace {

const QString kprefix = QStringLiteral("TRACK00000000000000F1");
// The package the panel holds between inputs: none of its tables but the one
// the panel makes itself.
const QString kparked = QStringLiteral("TRACK00000000000000F0");

struct Module
{
    Module()
    {
        ds.fdatafolder = root.filePath(QStringLiteral("data"));
        ds.ferrorproc = [](const QString&, const std::exception*) {};
        ds.opensystemdatabase();
        FUZZ_CHECK(ds.systemdb && ds.systemdb->connected(), "the system database opens");
        datasystem = &ds;
        // Nobody reads the debug log here: its lines would only be made and
        // dropped (a text and a failed open of its pipe each).
        vo::debuglog::setEnabled(false);
    }
    fuzz::ProcessScratch root;
    Tdatasystem ds;
};

Module& module()
{
    static Module* m = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "vo_fuzz_movementtables";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        return new Module;
    }();
    return *m;
}

struct atable
{
    char kind;
    const char* name;
    const char* columns;
};

const atable ktables[] = {
    {'r', "maptrips",
     "UID integer, assetid integer, stime integer, etime integer, slocationlong double, slocationlat double, "
     "elocationlong double, elocationlat double, slocationdesc varchar(512), elocationdesc varchar(512), sodo integer, "
     "eodo integer, stationarycnt integer, eventcnt integer, gpsunlockcnt integer, maxspeed integer, avespeed integer"},
    {'s', "mapstationary",
     "UID integer, assetid integer, stime integer, etime integer, stoptype integer, locationlong double, "
     "locationlat double, locationdesc varchar(512)"},
    {'m', "mapmovesummary",
     "UID integer, assetid integer, tripobjtype integer, timeref integer, stime integer, etime integer, sloclong double, "
     "sloclat double, eloclong double, eloclat double, slocationdesc varchar(512), elocationdesc varchar(512), "
     "sodo integer, eodo integer, stationarycnt integer, eventcnt integer, gpsunlockcnt integer, maxspeed integer, "
     "avespeed integer"},
    {'p', "positions",
     "assetid integer, deviceid integer, dateid integer, longitude double, latitude double, speed integer, "
     "heading integer, statuscodes varchar(40), statusflag bigint, ignstatus integer, odometer integer, "
     "validodometer boolean, hourmeter integer, validhours boolean, gleftright integer, gfrontback integer, "
     "gtopbottom integer"},
    {'d', "mapdeviceinfo", "deviceid integer, devtype integer"},
    {'v', "videoreflist", "assetid integer, deviceid integer, requestref integer, sdate integer, edate integer, "
                          "comment varchar(100)"},
};

QVariant valueof(const QString& text)
{
    if (text == QLatin1String("~"))
        return {};
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (ok)
        return n;
    const double d = text.toDouble(&ok);
    if (ok)
        return d;
    return text;
}

// A movements map that keeps nothing.
class anomap : public amovementmap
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

// Hands the panel a package and opens it as a panel just made opens its
// first one; the package it held goes.
void openpackage(Tmapmovementframe& panel, const QString& prefix, std::uint32_t asset)
{
    // What an earlier input left chosen: a new panel starts with the list
    // page due and the stationary rows hidden.
    panel.activepage = 99;
    panel.displaystops = false;
    panel.settablenames(prefix);
    panel.setassets(QStringLiteral("<A0>") + QString::number(asset) + QStringLiteral("</A0>"));
    panel.hstartdate = 0;
    panel.henddate = 0xFFFFFFFFu;
    panel.settrackdates(false);
    panel.activatedisplay(false);
    panel.waitforworkers();
}

Tmapmovementframe& panelof(Module& m)
{
    // Made once, kept for the process (never destroyed, so nothing of it runs
    // after the application's end).
    static Tmapmovementframe* panel = [&m] {
        static anomap map;
        auto* p = new Tmapmovementframe(nullptr);
        p->setmovementmap(&map);
        p->ftmpfolder = m.root.filePath(QStringLiteral("tmp"));
        // No map engine: nothing describes the positions.
        p->workers().describerfactory = nullptr;
        // One row a page: paging still paints every row of the list, and an
        // input makes and frees one row at most (a row is the costliest thing
        // the panel makes).
        p->show();
        p->layout()->activate();
        p->resize(500, p->height() - p->listpanel->height() + p->summaryframesize.height());
        p->layout()->activate();
        openpackage(*p, kparked, 0);
        return p;
    }();
    return *panel;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Module& m = module();
    vo::db::Database& db = *m.ds.systemdb;
    const QString tmp = m.root.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS OTHER_keep (a integer)"));
    {
        QFile keep(tmp + QStringLiteral("/OTHER_keep.shp"));
        FUZZ_CHECK(keep.open(QIODevice::WriteOnly), "the other package's file");
        QFile own(tmp + QLatin1Char('/') + kprefix + QStringLiteral("_TripRoute.shp"));
        FUZZ_CHECK(own.open(QIODevice::WriteOnly), "the package's file");
    }
    const QStringList lines = QString::fromUtf8(fuzz::bytes(data, size)).split(QLatin1Char('\n'));
    const auto tableof = [](const QString& line) -> const atable* {
        if (line.isEmpty() || (line.size() > 1 && line.at(1) != QLatin1Char('|')))
            return nullptr;
        for (const atable& t : ktables)
            if (line.at(0) == QLatin1Char(t.kind))
                return &t;
        return nullptr;
    };
    // The package is written in one transaction, as an import writes it. It
    // holds the tables the input names, each by a line of its rows or by its
    // letter alone (the table without rows).
    db.execute(QStringLiteral("BEGIN"));
    for (const atable& t : ktables)
        if (std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return tableof(line) == &t; }))
            db.execute(QStringLiteral("CREATE TABLE ") + kprefix + QLatin1Char('_') + QLatin1String(t.name)
                       + QStringLiteral(" (") + QLatin1String(t.columns) + QLatin1Char(')'));
    std::uint32_t firstasset = 0;
    for (const QString& line : lines) {
        const atable* table = tableof(line);
        if (!table || line.size() < 2)
            continue;
        const int columns = int(QString::fromLatin1(table->columns).count(QLatin1Char(',')) + 1);
        QStringList values = line.mid(2).split(QLatin1Char('|'));
        QString marks;
        for (int i = 0; i < columns; ++i)
            marks += i ? QStringLiteral(",?") : QStringLiteral("?");
        vo::db::Statement st(db, QStringLiteral("INSERT INTO ") + kprefix + QLatin1Char('_') + QLatin1String(table->name)
                                     + QStringLiteral(" VALUES (") + marks + QLatin1Char(')'));
        for (int i = 0; i < columns; ++i)
            st.bind(i + 1, i < values.size() ? valueof(values.at(i)) : QVariant());
        st.step();
        if (firstasset == 0 && table->kind == 'm' && values.size() > 1)
            firstasset = values.at(1).toUInt();
    }
    db.execute(QStringLiteral("COMMIT"));
    Tmapmovementframe& panel = panelof(m);
    openpackage(panel, kprefix, firstasset);
    // Page down through the whole list until its last page shows, then again
    // with the stationary rows. A key that no longer moves the list paints
    // nothing, so the pages end there.
    for (int pass = 0; pass < 2; ++pass) {
        const int pages = panel.dbq ? panel.dbq->recordCount() + 1 : 1;
        for (int i = 0; i < pages && i < 1200; ++i) {
            const int top = panel.listcontroller->toprecno();
            QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
            QApplication::sendEvent(panel.listpanel, &key);
            if (panel.listcontroller->toprecno() == top)
                break;
        }
        if (pass == 0)
            panel.stopdisplaybtnClick();
    }
    openpackage(panel, kparked, 0);
    // A package without a movement summary leaves the list standing on the
    // rows it showed. They are the input's: freed here, so that what the input
    // made goes before it ends. Left standing, they would be freed by the
    // next input instead, and an input that makes more rows than the one
    // before it would look to libFuzzer like a leak (it then runs the input
    // again under a leak check, which scans the whole heap).
    panel.listcontroller->clearallitems();
    FUZZ_CHECK(panel.rows().isEmpty(), "the emptied list shows no row");
    // What the panel handed to deleteLater goes now, and so do the calls it
    // queued for the window's thread: no event loop runs between inputs, and
    // left queued they would pile up from one input to the next.
    // The layout and paint requests of the shown panel are not run: Qt keeps
    // one of each a widget, so they do not grow, and the rows are painted by
    // the list itself while it scrolls.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QString& name : db.tableNames())
        FUZZ_CHECK(!name.startsWith(kprefix + QLatin1Char('_'), Qt::CaseInsensitive), "the package's tables are dropped");
    FUZZ_CHECK(db.tableExists(QStringLiteral("OTHER_keep")), "another package's table stays");
    FUZZ_CHECK(QFile::exists(tmp + QStringLiteral("/OTHER_keep.shp")), "another package's file stays");
    FUZZ_CHECK(!QFile::exists(tmp + QLatin1Char('/') + kprefix + QStringLiteral("_TripRoute.shp")),
               "the package's files are deleted");
    return 0;
}
