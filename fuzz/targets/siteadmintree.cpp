// The site administration tree over local site tables the service filled.
// The input is read as UTF-8 lines "t|value|value|..."; t names the table
// (a agents, o organisation, u user, c userconnection, p profiles) and each
// value is an integer when it reads as one, NULL for "~", a text otherwise;
// missing values are NULL and extra ones are dropped. The rows go into a fresh
// set of the five tables.
// Checks, for an operator of each of the system, agent and organisation
// levels:
// - building, expanding every node (up to a bound), refreshing the whole tree
//   and running every drag validator and builder over a full selection is
//   without fault;
// - every node's text is at most 50 characters and its path key at most 15;
// - every expanded label has exactly as many children as its count query gives
//   rows, after the refresh as before.
#include "fuzzcheck.h"

#include "admin/siteadminfrme.h"
#include "data/datasystem.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeView>

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace {

struct Module
{
    Module()
    {
        ds.fdatafolder = root.filePath(QStringLiteral("data"));
        ds.ftoday = [] { return QDate(2026, 12, 16); };
        ds.ferrorproc = [](const QString&, const std::exception*) {};
        ds.opensystemdatabase();
        FUZZ_CHECK(ds.systemdb && ds.systemdb->connected(), "the system database opens");
        datasystem = &ds;
        // No viewer reads the debug log here: each entry would only cost a
        // failed open of its pipe.
        vo::debuglog::setEnabled(false);
    }
    fuzz::ProcessScratch root;
    Tdatasystem ds;
    // One frame an operator level, made once: building a frame costs more
    // than an input's tree. Each input starts them from an empty tree.
    std::vector<std::unique_ptr<Tsiteadminframe>> frames;
};

Module& module()
{
    static Module* m = [] {
        // Before the engine starts: no page cache is made with a block of
        // pages laid in ahead. The sorts and joins of the tree's queries make
        // a temporary table at every run, and each such block (80 KB) was a
        // fresh allocation, by far the largest an input made.
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "vo_fuzz_siteadmintree";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        return new Module;
    }();
    return *m;
}

struct atable
{
    char key;
    const char* name;
    const char* columns;
    int count;
};

const atable ktables[] = {
    {'a', "SA_agents", "agentid INTEGER, descript VARCHAR(50), blocked INTEGER", 3},
    {'o', "SA_organisation", "orgid INTEGER, agentid INTEGER, descript VARCHAR(50), mapids VARCHAR(100), blocked INTEGER", 5},
    {'u', "SA_user",
     "userid INTEGER, username VARCHAR(50), usertype INTEGER, leveltype INTEGER, levelid INTEGER, externallink VARCHAR(5), "
     "blocked INTEGER, machinelock INTEGER, smsnumber VARCHAR(20), emailaddr VARCHAR(50), useratt VARCHAR(250)",
     11},
    {'c', "SA_userconnection", "devuser INTEGER", 1},
    {'p', "SA_profiles",
     "profileid INTEGER, orgid INTEGER, profilename VARCHAR(50), profiletype INTEGER, profiledata VARCHAR(250), "
     "mapids VARCHAR(100)",
     6},
};

constexpr int kmaxnodes = 3000;

// Called inside the input's transaction (see LLVMFuzzerTestOneInput).
void fill(vo::db::Database& db, const QString& input)
{
    // Emptied rather than dropped and made again: the same tables without a
    // change of the schema for every input.
    for (const atable& t : ktables) {
        db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(QLatin1String(t.name), QLatin1String(t.columns)));
        db.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t.name)));
    }
    int rows = 0;
    for (const QString& line : input.split(QLatin1Char('\n'))) {
        if (line.isEmpty() || ++rows > 400)
            continue;
        const QStringList parts = line.split(QLatin1Char('|'));
        for (const atable& t : ktables) {
            if (parts[0] != QLatin1Char(t.key))
                continue;
            QStringList marks;
            for (int i = 0; i < t.count; ++i)
                marks << QStringLiteral("?");
            vo::db::Query q(&db);
            q.setSQL(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(QLatin1String(t.name), marks.join(QLatin1Char(','))));
            for (int i = 0; i < t.count; ++i) {
                QVariant v;
                if (i + 1 < parts.size() && parts[i + 1] != QLatin1String("~")) {
                    bool ok = false;
                    const qlonglong n = parts[i + 1].toLongLong(&ok);
                    v = ok ? QVariant(n) : QVariant(parts[i + 1]);
                }
                q.setParam(i + 1, v);
            }
            q.execSQL();
        }
    }
}

void expand(Tsiteadminframe& f, tsiteadminnode* n, int& budget)
{
    f.ensureinit(n);
    if (--budget < 0)
        return;
    if (n->data.storechildcount >= 1)
        f.setexpanded(n, true);
    for (auto& c : n->children)
        expand(f, c.get(), budget);
}

void check(Tsiteadminframe& f, tsiteadminnode* n)
{
    if (!n->initialised)
        return;
    FUZZ_CHECK(n->data.description.size() <= 50, "node texts are at most 50 characters");
    FUZZ_CHECK(n->data.sqlid.size() <= 15, "path keys are at most 15 characters");
    if (n->parent && !n->data.datanode && n->childrenbuilt)
        FUZZ_CHECK(int(n->children.size()) == f.vtreeInitChildren(n), "a label has a child per row");
    for (auto& c : n->children)
        check(f, c.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Module& m = module();
    // One transaction for the whole input: the rows are one write, and the
    // trees' hundreds of reads share one read of the file instead of taking
    // and dropping its locks for each statement. The frames read through the
    // same connection, so they see the rows as written.
    m.ds.systemdb->execute(QStringLiteral("BEGIN"));
    fill(*m.ds.systemdb, QString::fromUtf8(fuzz::bytes(data, size)));
    if (m.frames.empty())
        for (std::uint8_t level : {std::uint8_t(ulsystem), std::uint8_t(ulagent), std::uint8_t(ulorg)}) {
            auto f = std::make_unique<Tsiteadminframe>(nullptr, nullptr);
            f->fuserlevel = [level] { return level; };
            f->fonfocusreport = [] {};
            f->finfomessage = [](const QString&) {};
            m.frames.push_back(std::move(f));
        }
    for (auto& frame : m.frames) {
        Tsiteadminframe& f = *frame;
        // The frame starts with no tree (see the end of the input): the first
        // load below builds a new root, as in a frame just made.
        f.loadtablestimerTimer();
        FUZZ_CHECK(f.root, "the three levels get a root");
        int budget = kmaxnodes;
        expand(f, f.root.get(), budget);
        check(f, f.root.get());
        f.loadtablestimerTimer();
        check(f, f.root.get());
        f.vtree->selectAll();
        const adataoriginset all = 0xFFFF;
        (void)f.validDnDitems(all, false);
        (void)f.validvideoaccessDnD(all, 0u);
        (void)f.validuserlinkDnD(all, 1);
        (void)f.validopenrequestorDnD(1, 1);
        (void)f.validassetsetupDnD();
        (void)f.vtreeDragAllowed();
        for (const QString& text :
             {f.buildprofileselected(all, 1), f.buildselecteditems(all), f.buildassetsetupselect(),
              f.buildvideoaccessselected(all, 0u), f.buildselectedusers(all), f.buildselectedusers(all, 1),
              f.builduserprofileselected(all, 1, 2), f.builduseruserselected(all, 1, 2)})
            (void)text;
        (void)f.determinedndselectedtypes(all, 1, 1);
        (void)f.getorgname(1);
    }
    // Whatever the input made goes before it ends: its tree, the rows its
    // queries read, the engine's cached pages of its rows. libFuzzer runs an
    // input whose allocations outnumber its frees a second time, and checks
    // the whole heap for leaks when they still do; kept to the next input,
    // the last tree made most inputs cost that.
    for (auto& frame : m.frames) {
        Tsiteadminframe& f = *frame;
        f.model->beginreset();
        f.root.reset();
        f.model->endreset();
        for (auto* q : {f.agenttable.get(), f.orgtable.get(), f.usertable.get(), f.leftq.get(), f.countq.get()})
            q->close();
        // A closed query keeps its columns. The look-up query reads the
        // tables by turns and so would keep another set at each input's end:
        // it ends every input on the same one.
        f.leftq->setSQL(QStringLiteral("SELECT 0 AS x"));
        f.leftq->clearParams();
        f.leftq->open();
        f.leftq->close();
        f.treelookuptag.clear();
        // The names the load found: an input without them would keep the
        // last input's.
        f.systemagentname.clear();
        f.systemorgname.clear();
    }
    m.ds.systemdb->execute(QStringLiteral("COMMIT"));
    sqlite3_db_release_memory(m.ds.systemdb->handle());
    // What the frames handed to deleteLater goes now: no event loop runs
    // between inputs, and left queued it would pile up from one to the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // So do the queued calls posted meanwhile (the tree's scroll bars post
    // their range changes when selectAll lays the tree out).
    QCoreApplication::sendPostedEvents();
    return 0;
}
