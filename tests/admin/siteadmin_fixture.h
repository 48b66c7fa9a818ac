#pragma once
// The site administration frame over a data module whose engine is logged on
// to the fake hub, with the local site tables written by the test.

#include "admin/siteadminfrme.h"
#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "data/datasystem.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakeassets.h"
#include "support/fakehub.h"
#include "support/qtwait.h"

#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

// One row of each table, any value types.
struct tsarows
{
    QStringList agents, orgs, users, connections, profiles;
};

// The fixture every level is checked over: the SYSTEM agent (1), Agent X (5)
// and a blocked agent (6); Org Y (17, listed first) and a blocked organisation
// (18) of Agent X; a system user, an agent user and three users of Org Y, one
// connected, one blocked, connected and external of type 3, one connected of
// type 7; two profiles of Org Y, type 2 stored before type 0.
inline tsarows standardrows()
{
    tsarows r;
    r.agents = {"1,'SYSTEM',0", "5,'Agent X',0", "6,'Blocked Agent',1"};
    r.orgs = {"17,5,'Org Y   ','2;3',0", "18,5,'Blocked Org','',1"};
    r.users = {"100,'sup',1,0,1,'F',0", "101,'agentuser',1,0,5,'F',0", "102,'orguser',3,1,17,'F',0",
               "103,'extuser',3,1,17,'T',1", "104,'seven',7,1,17,'t',0"};
    r.connections = {"102", "103", "104"};
    r.profiles = {"200,17,'Profile B',2,'pd','9'", "201,17,'Profile A',0,'pd2','8'"};
    return r;
}

// Replaces the five tables of the database with these rows.
inline void writesatables(vo::db::Database& db, const tsarows& r)
{
    const auto table = [&db](const char* name, const char* columns, const QStringList& rows) {
        db.execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(name)));
        db.execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(QLatin1String(name), QLatin1String(columns)));
        for (const QString& row : rows)
            db.execute(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(QLatin1String(name), row));
    };
    table("SA_agents", "agentid INTEGER, descript VARCHAR(50), blocked INTEGER", r.agents);
    table("SA_organisation", "orgid INTEGER, agentid INTEGER, descript VARCHAR(50), mapids VARCHAR(100), blocked INTEGER",
          r.orgs);
    table("SA_user",
          "userid INTEGER, username VARCHAR(50), usertype INTEGER, leveltype INTEGER, levelid INTEGER, "
          "externallink VARCHAR(5), blocked INTEGER, machinelock INTEGER, smsnumber VARCHAR(20), "
          "emailaddr VARCHAR(50), useratt VARCHAR(200)",
          [&] {
              QStringList rows;
              for (const QString& u : r.users)
                  rows << u + QStringLiteral(",0,'','',''");
              return rows;
          }());
    table("SA_userconnection", "devuser INTEGER", r.connections);
    table("SA_profiles",
          "profileid INTEGER, orgid INTEGER, profilename VARCHAR(50), profiletype INTEGER, profiledata VARCHAR(200), "
          "mapids VARCHAR(100)",
          r.profiles);
}

// One line per node in tree order: level, kind, data or label, edit mode and
// level, text, ids, path key, children and icon.
inline QString describenode(const tsiteadminnode* n)
{
    const tMydata& d = n->data;
    return QStringLiteral("%1 k%2 %3 em%4 el%5 [%6] id%7 a%8 o%9 s[%10] c%11 i%12")
        .arg(n->level())
        .arg(d.dataorigin)
        .arg(d.datanode ? QStringLiteral("d") : QStringLiteral("n"))
        .arg(d.editmode)
        .arg(d.editlevel)
        .arg(d.description)
        .arg(d.id)
        .arg(d.agentid)
        .arg(d.orgid)
        .arg(d.sqlid)
        .arg(n->children.size())
        .arg(d.imageindex);
}

// The child of the node with that text, opened (as both are).
inline tsiteadminnode* treechild(Tsiteadminframe& frame, tsiteadminnode* n, const QString& text)
{
    if (!n)
        return nullptr;
    frame.setexpanded(n, true);
    for (auto& c : n->children) {
        frame.ensureinit(c.get());
        if (c->data.description == text) {
            frame.setexpanded(c.get(), true);
            return c.get();
        }
    }
    return nullptr;
}

// The node at the end of the path of texts from the root, each opened.
inline tsiteadminnode* treenode(Tsiteadminframe& frame, std::initializer_list<const char*> path)
{
    tsiteadminnode* n = frame.root.get();
    for (const char* text : path)
        n = treechild(frame, n, QString::fromLatin1(text));
    return n;
}

// Selects exactly these nodes, the first one focused.
inline void treeselect(Tsiteadminframe& frame, const std::vector<tsiteadminnode*>& nodes)
{
    auto* sel = frame.vtree->selectionModel();
    sel->clear();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const QModelIndex idx = frame.model->indexof(nodes[i]);
        if (i == 0)
            sel->setCurrentIndex(idx, QItemSelectionModel::Select);
        else
            sel->select(idx, QItemSelectionModel::Select);
    }
}

class SiteAdminFixture : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    FakeHub hub;
    tassetdatasession session;
    std::unique_ptr<Tsiteadminframe> frame;
    std::uint8_t level = ulsystem;
    int focusreports = 0;
    QStringList messages;

    // An assertion ends only the function it is in: a fixture's own steps
    // after a log-on that failed would run on a frame and a data module that
    // were never made. They go in SetUpOnSession, which runs only once both
    // are in place; the test body is then skipped with the log-on's failure.
    void SetUp() final
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        ASSERT_TRUE(session.open(hub, dir.path())) << "the engine did not log on to the fake hub";
        writesatables(*session.ds->systemdb, standardrows());
        makeframe();
        SetUpOnSession();
    }
    // The fixture's own steps over the logged-on session and its frame.
    virtual void SetUpOnSession() {}
    void TearDown() override
    {
        frame.reset();
        session.close();
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    void makeframe()
    {
        frame = std::make_unique<Tsiteadminframe>(nullptr, session.engine.get());
        frame->fuserlevel = [this] { return level; };
        frame->fonfocusreport = [this] { ++focusreports; };
        frame->finfomessage = [this](const QString& text) { messages << text; };
        frame->resize(300, 600);
    }
    // The table load as it runs once the package is in.
    void load() { frame->loadtablestimerTimer(); }
    // Expands every node that has children.
    void expandall(tsiteadminnode* n)
    {
        frame->ensureinit(n);
        if (n->data.storechildcount >= 1)
            frame->setexpanded(n, true);
        for (auto& c : n->children)
            expandall(c.get());
    }
    void describe(const tsiteadminnode* n, QStringList& out)
    {
        out << describenode(n);
        for (const auto& c : n->children)
            describe(c.get(), out);
    }
    QStringList wholetree()
    {
        QStringList out;
        if (frame->root) {
            expandall(frame->root.get());
            describe(frame->root.get(), out);
        }
        return out;
    }
    tsiteadminnode* child(tsiteadminnode* n, const QString& text) { return treechild(*frame, n, text); }
    void select(const std::vector<tsiteadminnode*>& nodes) { treeselect(*frame, nodes); }
};
