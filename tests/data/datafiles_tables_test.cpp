/*
 * Drives a generic table manager through a comms engine, from the outgoing request to the tables
 * it leaves in a local SQLite database. The fixture logs the engine on to a fake hub, whose
 * answerer returns a download reply naming a zip package on a fake side server; the manager then
 * fetches and unpacks it. The tests wait on what the answerer and the completion callback write,
 * so the request records are read under a mutex and the counters are atomic. The last test needs
 * no fixture and checks which raw replies are handed to a manager.
 */
#include "data/datafiles_tables.h"
#include "data/datasystem.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_link.h"
#include "comms/commsobject_request.h"
#include "foundation/strfunc.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakehub.h"
#include "support/hubsession.h"
#include "support/fakeside.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace vo::db;

namespace {

// A generic table manager of an owner on an engine logged on to the fake hub:
// its requests go out as "05", the hub answers with a download reply naming a
// package that the fake side server holds.
class GenericTablesOverComms : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeHub hub;
    FakeSide side;
    Tdatasystem ds;
    std::unique_ptr<TClientCommsEngine> engine;
    std::unique_ptr<acommsdownloadchannel> download;
    std::unique_ptr<agenerictablerequestchannel> channel;
    std::unique_ptr<agenerictablemanager> m;
    std::atomic<int> completed{0};
    // While false, the hub still records a request but sends no reply, which leaves the request
    // pending.
    std::atomic<bool> answering{true};
    // Guards requests, lastrid and lastrno, which the hub's answerer writes and the test bodies
    // read.
    std::mutex lock;
    QStringList requests;  // mdata of every "05"
    QString lastrid;
    quint16 lastrno = 0;

    void SetUp() override
    {
        // Both roots must point into the temporary directory before the database and the engine
        // are set up, so that paths taken from them land there.
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        ds.fdatafolder = dir.filePath(QStringLiteral("data"));
        ds.ferrorproc = [](const QString&, const std::exception*) {};
        ds.opensystemdatabase();
        side.setFile(QStringLiteral("tables-1.zip"), package());

        // The request's id and number are echoed in the reply, because that pair ties a reply to
        // the request object and to the awaited number.
        hub.setRequestAnswerer([this](const FakeHub::Received& r) {
            std::lock_guard g(lock);
            requests << FakeHub::requestField(r, "mdata");
            lastrid = FakeHub::requestField(r, "rid");
            lastrno = quint16(FakeHub::requestField(r, "rno").toUInt());
            if (!answering)
                return QStringList{};
            return QStringList{downloadreply(lastrid, lastrno)};
        });
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));

        download = std::make_unique<acommsdownloadchannel>(engine.get());
        registerdownloadchannel(download.get());
        m = std::make_unique<agenerictablemanager>();
        m->fdatasystem = &ds;
        m->settableprefix(QStringLiteral("G01"));
        m->setrequestcmd(QStringLiteral("SMSACCOUNTS"));
        m->setoncomplete([this](QObject*) { ++completed; });
        // The callback dereferences m, so the request object has to be removed before the manager
        // is freed; TearDown keeps that order. The name given here is what the hub sees as the
        // request's rid.
        zqClientRequestObject* obj = engine->addRequestObject(
            QStringLiteral("GENTABLES"), [this](const QString& reply) { handgenerictablereply(*m, reply); }, {}, {});
        ASSERT_NE(obj, nullptr);
        channel = std::make_unique<agenerictablerequestchannel>(obj);
        m->setcommsobj(channel.get());
    }
    void TearDown() override
    {
        engine->removeRequestObject(QStringLiteral("GENTABLES"));
        // Freeing the manager drops its tables, so this happens while ds and its database still
        // exist, and before the download channel is unregistered.
        m.reset();
        registerdownloadchannel(nullptr);
        engine.reset();
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }

    // Builds the reply by hand: B carries the side server's address and C the name of the file to
    // ask it for.
    QString downloadreply(const QString& rid, quint16 rno) const
    {
        return FakeHub::dataElement(rid, rno, packmsgid(crtablereqmsg),
                                    QStringLiteral("<A>0</A><B>%1</B><C>tables-1.zip</C><D></D>").arg(side.address()));
    }
    int sent()
    {
        std::lock_guard g(lock);
        return int(requests.size());
    }

    // The package the service would build: two rows of "accounts" for prefix G01.
    QByteArray package()
    {
        Database src;
        src.setFileName(dir.filePath(QStringLiteral("server.db")));
        src.open();
        src.execute(QStringLiteral("CREATE TABLE accounts (id INTEGER, name VARCHAR(10))"));
        src.execute(QStringLiteral("INSERT INTO accounts VALUES (1, 'north'), (2, '007')"));
        Table t(&src);
        t.setTableName(QStringLiteral("accounts"));
        t.open();
        // The prefix appears both in the user data and in addtable, so "accounts" is created on
        // the receiving side as G01_accounts.
        adbpackager p(nullptr, QStringLiteral("<PFN>G01</PFN><DBtype>0</DBtype>"));
        p.addtable(&t, QStringLiteral("G01"), QString(), QStringLiteral("accounts"));
        p.closepackage();
        return p.packagedata();
    }
};

} // namespace

TEST_F(GenericTablesOverComms, RequestEndsInPrefixedTablesAndOneCallback)
{
    ASSERT_TRUE(m->sendrequest(QStringLiteral("select * from accounts"))) << m->errormsg().toStdString();
    EXPECT_TRUE(m->active());
    EXPECT_NE(m->requestid(), 0);
    // Waits for more than zero rather than exactly one, since a surplus callback is caught by the
    // later check on the count.
    ASSERT_TRUE(hub.waitFor([&] { return completed.load() > 0; }, 10000));
    EXPECT_TRUE(m->successful());

    {
        std::lock_guard g(lock);
        ASSERT_EQ(requests.size(), 1);
        EXPECT_TRUE(requests[0].startsWith(packmsgid(ccgentablerequest)));
        EXPECT_EQ(getxmltag(requests[0], QStringLiteral("DATAID")), QStringLiteral("SMSACCOUNTS"));
        EXPECT_EQ(lastrid, QStringLiteral("GENTABLES"));
        // The number the hub received equals the manager's own request id; a reply carrying
        // another number would not be taken.
        EXPECT_EQ(lastrno, m->requestid());
    }
    ASSERT_TRUE(side.waitForRequests(1));
    const auto fetched = side.requests();
    ASSERT_EQ(fetched.size(), 1u);
    // The first two elements are skipped and just the command and the file name are compared.
    EXPECT_EQ(fetched[0].elements.mid(2), (QStringList{QStringLiteral("DOWNLOAD"), QStringLiteral("tables-1.zip")}));

    ASSERT_TRUE(ds.systemdb->tableExists(QStringLiteral("G01_accounts")));
    Query q(ds.systemdb);
    q.setSQL(QStringLiteral("SELECT id, name FROM G01_accounts ORDER BY id"));
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    // Rows count from 1 and columns from 0, so cell(1, 1) is the name in the first row.
    EXPECT_EQ(q.cell(1, 1).toString(), QStringLiteral("north"));
    // The leading zeros show that the value travelled as text and was not turned into the number
    // 7.
    EXPECT_EQ(q.cell(2, 1).toString(), QStringLiteral("007"));

    // Busy until the owner ends the request: refused, and nothing more goes out.
    EXPECT_FALSE(m->sendrequest(QStringLiteral("again")));
    EXPECT_EQ(m->errormsg(), QStringLiteral("Request currently active, please wait until completed"));
    // Something that must not happen cannot be waited for, so a fixed pause gives a stray message
    // or callback time to show up before the counts are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sent(), 1);
    EXPECT_EQ(completed.load(), 1);

    // Ended: the next request goes through the same request object.
    m->terminaterequest();
    ASSERT_TRUE(m->sendrequest(QStringLiteral("again"))) << m->errormsg().toStdString();
    ASSERT_TRUE(hub.waitFor([&] { return completed.load() == 2; }, 10000));
}

TEST_F(GenericTablesOverComms, CancelledRequestIgnoresTheLateReply)
{
    answering = false;
    ASSERT_TRUE(m->sendrequest(QStringLiteral("q")));
    // The hub must have recorded the request before it is cancelled, otherwise lastrid and lastrno
    // would not yet describe it.
    ASSERT_TRUE(hub.waitFor([&] { return sent() == 1; }));
    EXPECT_TRUE(channel->requestobject()->ResponseActive());
    m->cancelrequest();
    EXPECT_FALSE(m->active());
    EXPECT_FALSE(channel->requestobject()->ResponseActive());

    QString rid;
    quint16 rno = 0;
    {
        std::lock_guard g(lock);
        rid = lastrid;
        rno = lastrno;
    }
    // This is the reply the answerer would have given, with the right id and number, so the
    // cancellation is the sole reason for it to be ignored.
    hub.pushRequestData(0, {downloadreply(rid, rno)});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(completed.load(), 0);
    EXPECT_FALSE(m->successful());
    // No connection at all means the reply was dropped before a download began, not after one
    // failed.
    EXPECT_EQ(side.connections(), 0);
    EXPECT_FALSE(ds.systemdb->tableExists(QStringLiteral("G01_accounts")));
}

TEST_F(GenericTablesOverComms, EngineRefusalIsTheManagersError)
{
    // The engine is switched off after a successful logon, so the refusal comes from sending, and
    // the manager must pass on the engine's text without staying active.
    engine->setcommsactive(false);
    EXPECT_FALSE(m->sendrequest(QStringLiteral("q")));
    EXPECT_EQ(m->errormsg(), QStringLiteral("Communications to Velmora Platform currently unavailable"));
    EXPECT_FALSE(m->active());
}

// Only download replies reach the manager, without their id and number.
TEST(GenericTablesReply, OnlyDownloadRepliesAreHandedOver)
{
    // This manager has no channel and awaits nothing, so a true result means the reply was passed
    // to it, not that it was accepted.
    agenerictablemanager m;
    // A reply needs the crtablereqmsg id and an rno that fits 16 bits: 5 passes, while 70000 is
    // above 65535 and is refused, as is a missing number.
    const struct {
        QString reply;
        bool handed;
    } cases[] = {
        {packmsgid(crtablereqmsg) + QStringLiteral("<rno>5</rno><A>0</A>"), true},
        {packmsgid(crerror) + QStringLiteral("<rno>5</rno><A>0</A>"), false},
        {packmsgid(crtablereqmsg) + QStringLiteral("<A>0</A>"), false},
        {packmsgid(crtablereqmsg) + QStringLiteral("<rno>70000</rno>"), false},
        {QStringLiteral("1"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(handgenerictablereply(m, c.reply), c.handed) << c.reply.toStdString();
}
