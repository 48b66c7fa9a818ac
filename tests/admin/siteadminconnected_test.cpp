// Against the demonstration hub: a user node shows connected while that user
// has a session on the hub, and no longer once the session has ended.

#include "siteadmin_fixture.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "data/datafiles_tables.h"
#include "data/datasystem.h"
#include "demohub/demohub.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "shell/appfrm.h"
#include "support/hubsession.h"
#include "support/qtwait.h"
#include "support/rundata.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Log-ons (1) and log-offs (0) of the user in the hub's connection history.
int connectlogcount(const QString& store, std::uint32_t userid, int action)
{
    vo::db::Database db;
    db.setFileName(store);
    db.open();
    // The history table is made with the first connection kept.
    if (!db.tableExists(QStringLiteral("SA_connectlog")))
        return 0;
    vo::db::Query q(&db);
    q.setSQL(QStringLiteral("SELECT count(*) FROM SA_connectlog WHERE userid=? AND action=?"));
    q.setParam(1, qint64(userid));
    q.setParam(2, action);
    q.open();
    return q.cell(1, 0).toInt();
}

} // namespace

TEST(SiteAdminDemo, AUserShowsConnectedWhileItsSessionLasts)
{
    QTemporaryDir dir;
    tdemosettings settings;
    settings.vehicles = 2;
    settings.siteadminstore = dir.filePath(QStringLiteral("siteadmin.db"));
    tdemohub hub(settings);
    QString error;
    ASSERT_TRUE(hub.start(&error)) << error.toStdString();

    // The seeded store holds earlier connections of its own.
    const QString store = settings.siteadminstore;
    auto supervisor = startdemologon(hub.port(), QStringLiteral("supervisor"), QStringLiteral("demo"));
    auto demo = startdemologon(hub.port(), QStringLiteral("demo"), QStringLiteral("demo"));
    ASSERT_TRUE(supervisor && demo);
    VO_TRY_VERIFY_WITH_TIMEOUT(supervisor->CommsActive() && demo->CommsActive(), 10000);
    // Each log-on is kept before it is answered.
    const int logoffs = connectlogcount(store, 2001, 0);

    Tdatasystem ds;
    openrunningdata(ds, dir);
    ds.fcommsengine = supervisor.get();
    acommsdownloadchannel channel(supervisor.get());
    registerdownloadchannel(&channel);
    {
        Tsiteadminframe frame(nullptr, supervisor.get());
        frame.fuserlevel = [] { return std::uint8_t(ulsystem); };
        frame.finfomessage = [](const QString&) {};
        const auto node = [&frame](std::initializer_list<const char*> path) { return treenode(frame, path); };
        const auto icons = [&node] {
            QStringList out;
            for (tsiteadminnode* n : {node({"Users", "supervisor"}),
                                      node({"Agents", "Velmora Agents", "Organisations", "Demo Fleet", "Users", "demo"}),
                                      node({"Agents", "Velmora Agents", "Organisations", "Demo Fleet", "Users", "orgadmin"})})
                out << (n ? QString::number(n->data.imageindex) : QStringLiteral("none"));
            return out;
        };
        // The table load tells the window the focus once it has rebuilt the tree.
        int loads = 0;
        frame.fonfocusreport = [&loads] { ++loads; };
        const auto refresh = [&frame, &loads] {
            const int before = loads;
            frame.triggerdbrequest();
            VO_TRY_VERIFY_WITH_TIMEOUT(loads > before && frame.root, 10000);
        };

        // Both logged on: supervisor (a system user of type 0) and demo show
        // connected (6), orgadmin not (3).
        refresh();
        EXPECT_EQ(icons(), (QStringList{"6", "6", "3"}));

        // demo's session ends: after the next refresh only the supervisor is connected.
        demo.reset();
        VO_TRY_COMPARE(connectlogcount(store, 2001, 0), logoffs + 1);
        refresh();
        EXPECT_EQ(icons(), (QStringList{"6", "3", "3"}));
    }
    registerdownloadchannel(nullptr);
    supervisor.reset();
    datasystem = nullptr;
}

namespace {

// Freed while the program closes down, the frame leaves its request channel to
// the engine; what that channel hands on afterwards (the cancelled wait when the
// communications go down) must not reach the freed frame.
TEST_F(SiteAdminFixture, AChannelLeftToTheEngineAtCloseDownNoLongerReachesItsFrame)
{
    hub.silent = true;
    ASSERT_TRUE(frame->requestcomms);
    const QString id = frame->requestcomms->RequestID();
    ASSERT_TRUE(frame->requestcomms->sendmessage(QStringLiteral("<request/>"), true, 600000, false, 0));
    appterminating = true;
    frame.reset();
    appterminating = false;
    zqClientRequestObject* left = session.engine->findRequestObject(id);
    ASSERT_TRUE(left) << "the frame removed its channel: this case no longer arises";
    ASSERT_TRUE(left->ResponseActive());
    session.engine->stopcommunications();
    EXPECT_FALSE(left->ResponseActive());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
}

} // namespace
