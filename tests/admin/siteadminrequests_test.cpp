// The frame's table request against the fake hub: the request text, one
// request at a time, package replies of the right number only, time-out and
// lost link, and the service's SQL commands on the local site tables.

#include "siteadmin_fixture.h"

#include "data/datafiles.h"
#include "data/datafiles_tables.h"
#include "data/dataservices.h"
#include "foundation/smallbusypanel.h"
#include "support/fakeside.h"

#include <QDir>

#include <atomic>

namespace {

// Drives the frame's table request from trigger to loaded tree. A test sets the hub's reply
// through a callback; publish() packs rows into a file on the side server, and the reply body
// tells the frame where to fetch it. Other tests hand message text straight to
// processrequestmessage, so wrong numbers and SQL commands need no network round trip. The frame's
// response number ties a reply to the waiting request and returns to 0 when the request ends. The
// frame is destroyed before the download channel, and the channel before the session.
const QString ktablerequest =
    QStringLiteral("01<DATAID>SITEADMIN</DATAID><PACDATA><PFN>SA</PFN><DBtype>0</DBtype></PACDATA>");

class SiteAdminRequests : public SiteAdminFixture
{
protected:
    FakeSide side;
    // What the hub answers to the table request: given the request number,
    // the reply kind and body; an empty kind leaves it unanswered.
    std::function<std::pair<QString, QString>(quint16 rno)> answer;
    // Raised inside the hub's answerer and read by the test body, so it is atomic in case the two
    // run on different threads.
    std::atomic<int> tablerequests{0};
    std::unique_ptr<acommsdownloadchannel> channel;

    void SetUpOnSession() override
    {
        channel = std::make_unique<acommsdownloadchannel>(session.engine.get());
        registerdownloadchannel(channel.get());
        hub.setRequestAnswerer([this](const thubserver::Received& r) -> QStringList {
            const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
            // The answerer sees other traffic of the session as well; an empty list leaves that
            // unanswered and uncounted.
            if (!mdata.contains(QLatin1String("SITEADMIN")))
                return {};
            // Counted before the answer is chosen, so a test that leaves the request unanswered
            // can still wait for its arrival.
            ++tablerequests;
            const quint16 rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
            // Calling an empty std::function would throw, so the unset callback is caught first
            // and means no reply.
            if (!answer)
                return {}; // unanswered
            const auto [kind, body] = answer(rno);
            if (kind.isEmpty())
                return {};
            // The reply repeats the rid and rno of the request, which is what lets it be matched
            // to the one still waiting.
            return {thubserver::dataElement(thubserver::requestField(r, QStringLiteral("rid")), rno, kind, body)};
        });
    }
    void TearDown() override
    {
        // The frame goes first, then the registration, then the channel, so the registered pointer
        // never refers to a destroyed channel. The base comes last because the channel was built
        // on the session's engine.
        frame.reset();
        registerdownloadchannel(nullptr);
        channel.reset();
        SiteAdminFixture::TearDown();
    }
    std::vector<QString> sentrequests() const
    {
        std::vector<QString> out;
        for (const auto& r : hub.receivedWithId(QStringLiteral("05"))) {
            const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
            if (mdata.contains(QLatin1String("SITEADMIN")))
                out.push_back(mdata);
        }
        return out;
    }
    // A package of the rows, served by the side server as "sa.zip".
    void publish(const tsarows& rows)
    {
        // A database apart from the session's own, so these rows can reach the local tables only
        // by way of the package.
        vo::db::Database src;
        src.setFileName(QDir(dir.path()).filePath(QStringLiteral("server.db")));
        src.open();
        writesatables(src, rows);
        adbpackager package(nullptr, QStringLiteral("<PFN>SA</PFN><DBtype>0</DBtype>"));
        // Tables are read under their SA_ name but packed without it: SA_agents goes in as
        // "agents".
        for (const char* t : {"agents", "organisation", "user", "userconnection", "profiles"}) {
            vo::db::Table table(&src);
            table.setTableName(QStringLiteral("SA_") + QLatin1String(t));
            table.open();
            package.addtable(&table, QStringLiteral("SA"), QString(), QLatin1String(t));
        }
        package.closepackage();
        side.setFile(QStringLiteral("sa.zip"), package.packagedata());
    }
    // The reply body naming the package (the channel puts the request number in front).
    QString packagebody() const
    {
        return QStringLiteral("<A>0</A><B>%1</B><C>sa.zip</C>").arg(side.address());
    }
};

// No answer is set, so the request stays open and the second trigger meets a busy frame.
TEST_F(SiteAdminRequests, TheTableRequestGoesOutOnceWhileItWaits)
{
    frame->triggerdbrequest();
    ASSERT_TRUE(hub.waitFor([this] { return tablerequests == 1; }));
    EXPECT_EQ(sentrequests(), std::vector<QString>{ktablerequest});
    EXPECT_TRUE(frame->tablerequestbusy);
    EXPECT_NE(frame->tableresponseid, 0);
    EXPECT_TRUE(frame->mainspinner->active());
    const std::uint16_t first = frame->tableresponseid;
    // An unchanged number and a single open request show that the second trigger was dropped,
    // neither queued nor restarted.
    frame->triggerdbrequest();
    EXPECT_EQ(frame->tableresponseid, first);
    EXPECT_EQ(frame->requestcomms->openrequests(), 1);
}

TEST_F(SiteAdminRequests, APackageReplyLoadsTheTablesAndBuildsTheTree)
{
    tsarows rows = standardrows();
    rows.agents << "9,'Package Agent',0";
    // With the local agents table gone, agents in the tree can have come only from the package.
    session.ds->systemdb->execute(QStringLiteral("DROP TABLE SA_agents"));
    publish(rows);
    answer = [this](quint16) { return std::pair{QStringLiteral("02"), packagebody()}; };
    level = ulsystem;
    frame->triggerdbrequest();
    (void)QTest::qWaitFor([&] { return frame->root != nullptr; }, 5000);
    ASSERT_TRUE(frame->root) << frame->packagereplies.load() << " "
                             << session.ds->systemdb->tableNames().join(QLatin1Char(',')).toStdString() << " "
                             << side.requests().size();
    EXPECT_EQ(frame->packagereplies, 1);
    tsiteadminnode* agents = child(frame->root.get(), "Agents");
    ASSERT_TRUE(agents);
    // Agent X, Blocked Agent and the added Package Agent; the SYSTEM agent is not listed under
    // this label.
    ASSERT_EQ(agents->children.size(), 3u);
    EXPECT_TRUE(child(frame->root.get(), "Agents") && child(agents, "Package Agent"));
    // The tree may appear before the spinner stops, so this waits instead of checking once.
    VO_TRY_VERIFY(!frame->mainspinner->active());
    EXPECT_FALSE(frame->tablerequestbusy);
    EXPECT_EQ(frame->tableresponseid, 0);
    EXPECT_EQ(focusreports, 1); // after the load
}

TEST_F(SiteAdminRequests, PackagesOfAnotherNumberOrAfterTheEndAreIgnored)
{
    publish(standardrows());
    frame->triggerdbrequest();
    ASSERT_TRUE(hub.waitFor([this] { return tablerequests == 1; }));
    // Kept now because the end of the request sets the field back to 0, and the late reply below
    // needs the old number.
    const std::uint16_t number = frame->tableresponseid;
    ASSERT_NE(number, 0);
    // Another request number while the table request waits.
    const auto reply = [this](std::uint16_t rno) {
        return QStringLiteral("02<rno>%1</rno>").arg(rno) + packagebody();
    };
    // The sum is cast back to 16 bits, so 65535 would give 0 and still differ from the waiting
    // number.
    frame->processrequestmessage(reply(std::uint16_t(number + 1)));
    // A package reply carrying no request number at all.
    frame->processrequestmessage(QStringLiteral("02") + packagebody());
    EXPECT_EQ(frame->packagereplies, 0);
    // The right number once the requests have ended: nothing either.
    frame->requestscompleted(frame->requestcomms);
    EXPECT_EQ(frame->tableresponseid, 0);
    frame->processrequestmessage(reply(number));
    EXPECT_EQ(frame->packagereplies, 0);
    // A reply without a reply kind is ignored.
    frame->processrequestmessage(QStringLiteral("x"));
    frame->processrequestmessage(QStringLiteral("Z2<rno>1</rno>"));
    EXPECT_EQ(frame->packagereplies, 0);
    VO_TRY_VERIFY(!frame->mainspinner->active());
    // Neither a pending load nor a tree: the ignored replies left nothing behind that could start
    // one later.
    EXPECT_FALSE(frame->loadtablestimer->isActive());
    EXPECT_FALSE(frame->root);
}

TEST_F(SiteAdminRequests, ATimeOutIsShownAndANewRequestMayGo)
{
    // Shortened so that the unanswered request expires within the test's wait.
    frame->requesttimeoutms = 100;
    frame->triggerdbrequest();
    VO_TRY_COMPARE(messages, QStringList{QStringLiteral("Table Request has Timed Out")});
    EXPECT_FALSE(frame->tablerequestbusy);
    // Goes out only if the time-out cleared the busy state; otherwise the hub's count would stay
    // at 1.
    frame->triggerdbrequest();
    ASSERT_TRUE(hub.waitFor([this] { return tablerequests == 2; }));
    EXPECT_EQ(sentrequests().size(), 2u);
}

TEST_F(SiteAdminRequests, ALostLinkCancelsTheRequest)
{
    frame->triggerdbrequest();
    ASSERT_TRUE(hub.waitFor([this] { return tablerequests == 1; }));
    // For good: a reconnection must not bring the link back first.
    hub.closeListener();
    hub.dropConnections();
    VO_TRY_VERIFY_WITH_TIMEOUT(messages.contains(
        QStringLiteral("Request cancelled due to loss of communications with Velmora Platform")), 20000);
    EXPECT_FALSE(frame->tablerequestbusy);
    EXPECT_EQ(frame->tableresponseid, 0);
}

TEST_F(SiteAdminRequests, ServerSqlChangesOnlyTheSiteTables)
{
    vo::db::Database& db = *session.ds->systemdb;
    db.execute(QStringLiteral("CREATE TABLE TRACK_x (a INTEGER)"));
    db.execute(QStringLiteral("INSERT INTO TRACK_x VALUES (1)"));
    // Refused first, then applied: the commands run in arrival order.
    frame->processrequestmessage(QStringLiteral("03<TABLE>agents</TABLE><SQL>DELETE FROM TRACK_x</SQL>"));
    frame->processrequestmessage(
        QStringLiteral("03<TABLE>user</TABLE><SQL>UPDATE user SET username='Renamed' WHERE userid=100</SQL>"));
    // Opens a new query at every call, because the waiting macro evaluates it repeatedly and must
    // see the current row. No row gives an empty string.
    const auto name = [&db] {
        vo::db::Query q(&db);
        q.setSQL(QStringLiteral("SELECT username FROM SA_user WHERE userid=100"));
        q.open();
        return q.recordCount() ? q.field(0)->asString() : QString();
    };
    // The statement said "user" and the change shows in SA_user, so the name was mapped. Once this
    // holds, the earlier command has been dealt with too, and the count below is final.
    VO_TRY_COMPARE(name(), QStringLiteral("Renamed"));
    vo::db::Query q(&db);
    q.setSQL(QStringLiteral("SELECT count(*) AS n FROM TRACK_x"));
    q.open();
    EXPECT_EQ(q.field(0)->asInteger(), 1);
}

TEST_F(SiteAdminRequests, TheServerSqlGuardAdmitsWritesOfSiteTablesOnly)
{
    vo::db::Database& db = *session.ds->systemdb;
    // The table exists, so the statements on it are refused for their target and not for a missing
    // table.
    db.execute(QStringLiteral("CREATE TABLE TRACK_x (a INTEGER)"));
    const QString file = db.fileName();
    // Reading another table is admitted as long as the write goes to a site table, and the prefix
    // matches in lower case too. A second statement or a trigger body that writes elsewhere
    // refuses the whole text.
    const std::pair<const char*, bool> cases[] = {
        {"UPDATE SA_user SET username='x' WHERE userid=1", true},
        {"INSERT INTO SA_agents (agentid) SELECT a FROM TRACK_x", true},
        {"DELETE FROM sa_profiles", true},
        {"CREATE TABLE SA_new (a INTEGER)", true},
        {"DELETE FROM TRACK_x", false},
        {"DROP TABLE TRACK_x", false},
        {"UPDATE SA_user SET username='x'; DELETE FROM TRACK_x", false},
        {"CREATE TRIGGER t AFTER INSERT ON SA_user BEGIN DELETE FROM TRACK_x; END", false},
        {"ATTACH DATABASE 'x.db' AS x", false},
        {"not sql at all", false},
    };
    for (const auto& [sql, ok] : cases)
        EXPECT_EQ(sawritesonlysatables(file, QString::fromLatin1(sql)), ok) << sql;
}

} // namespace
