#include "comms/commsobject_engine.h"

#include "comms/commsobject_link.h"
#include "comms/commsobject_request.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/codepage/codepage.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakehub.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// What the owner of one request object received.
struct Owner {
    std::mutex lock;
    std::vector<QString> replies;  // a vector: it is never shared with the copies got() hands out
    std::atomic<int> timeouts{0}, commsfails{0};

    zqClientRequestObject* add(TClientCommsEngine& engine, const QString& id)
    {
        return engine.addRequestObject(
            id,
            [this](const QString& r) {
                std::lock_guard g(lock);
                replies.push_back(r);
            },
            [this](zqClientRequestObject*) { ++timeouts; }, [this](zqClientRequestObject*) { ++commsfails; });
    }
    QStringList got()
    {
        std::lock_guard g(lock);
        return QStringList(replies.begin(), replies.end());
    }
};

class CommsEngine : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeHub hub;
    std::mutex errorlock;
    QStringList errors;
    std::unique_ptr<TClientCommsEngine> engine;
    std::atomic<int> logonchanges{0}, activechanges{0};

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        engine = std::make_unique<TClientCommsEngine>([this](const QString& t) {
            std::lock_guard g(errorlock);
            errors << t;
        });
        engine->setAppID("2002");
        engine->setAppDesc("Vidadev Oruz");
        engine->setAppVer("1.0.0.1");
        ASSERT_TRUE(engine->start());
        // The handshake keeps its real waits: every test here expects the hub's
        // answers, however slowly a loaded machine brings them.
        for (auto* link : {engine->commandconnection(), engine->dataconnection()}) {
            link->idlewait = 200;
            link->retrywait = 50;
            link->resetwaittime = 100;
        }
        engine->setLogonChangeEvent([this] { ++logonchanges; });
        engine->setOnCommsActiveChange([this](TClientCommsEngine*) { ++activechanges; });
    }
    void TearDown() override
    {
        engine.reset();
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    void logOn()
    {
        engine->setHost("127.0.0.1");
        engine->setPortnos(QString::number(hub.port()));
        engine->setbindip("default");
        engine->setUserName("operator");
        engine->setOrgName("Fleet Org");
        engine->setPassword("s3cret");
        engine->startcommunications();
        ASSERT_TRUE(hub.waitFor([&] { return engine->CommsActive(); }));
    }
    QStringList errorTexts()
    {
        std::lock_guard g(errorlock);
        return errors;
    }
};

TEST_F(CommsEngine, LogsOnAndKeepsTheSessionData)
{
    logOn();
    EXPECT_EQ(engine->LogonStatus(), cclosaccepted);
    EXPECT_EQ(engine->CommsStatusInfo(), "Connection Accepted");
    EXPECT_EQ(engine->SSID(), "SESSION-1");
    EXPECT_EQ(engine->UserAttrib(), "FFFF");
    EXPECT_EQ(engine->AgentID(), 11u);
    EXPECT_EQ(engine->OrgID(), 22u);
    EXPECT_EQ(engine->UserID(), 33u);
    EXPECT_EQ(engine->UserType(), 1);
    EXPECT_EQ(engine->MachineID(), "0A1B2C3D4E5F");
    EXPECT_EQ(engine->commandconnection()->ConnectionType(), ccotcmd);
    EXPECT_GE(logonchanges.load(), 2);  // started, accepted
    EXPECT_EQ(activechanges.load(), 1);
    // The data connection binds as well.
    EXPECT_TRUE(hub.waitForCount("01", 2));

    engine->stopcommunications();
    EXPECT_EQ(engine->LogonStatus(), cclosinactive);
    EXPECT_TRUE(hub.waitFor([&] { return hub.openConnections() == 0; }));
}

TEST_F(CommsEngine, RequestGoesOutAsMessage05AndTheRepliesReachTheOwnerInOrder)
{
    // Two elements for the requester with an unknown id between them.
    hub.setRequestAnswerer([](const FakeHub::Received& r) {
        const QString rid = FakeHub::requestField(r, "rid");
        const quint16 rno = quint16(FakeHub::requestField(r, "rno").toUInt());
        return QStringList{FakeHub::dataElement(rid, rno, "04", "<d>first</d>"),
                           FakeHub::dataElement("NOBODY", rno, "04", "<d>lost</d>"),
                           FakeHub::dataElement(rid, 0, "20", "<d>second</d>")};
    });
    logOn();
    Owner owner;
    auto* object = owner.add(*engine, "FORM1");
    ASSERT_TRUE(object->sendmessage("0A<q>list</q>", true, 60000, false, 0));
    ASSERT_TRUE(hub.waitFor([&] { return owner.got().size() == 2; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(owner.got(), (QStringList{"04<rno>1</rno><d>first</d>", "20<rno>0</rno><d>second</d>"}));
    EXPECT_FALSE(object->ResponseActive());

    const auto sent = hub.receivedWithId("05");
    ASSERT_EQ(sent.size(), 1u);
    QString ssid = "SESSION-1";
    EncryptString(ssid);
    EXPECT_EQ(sent[0].body, "<ssid>" + ssid + "</ssid><rid>FORM1</rid><rno>1</rno><mdata>0A<q>list</q></mdata>");
    EXPECT_NE(ssid, "SESSION-1");

    // A push names the request object; a request sent without waiting carries 0.
    hub.setRequestAnswerer({});
    ASSERT_TRUE(object->sendmessage("0B", false, 60000, true, 0));
    ASSERT_TRUE(hub.waitForCount("05", 2));
    EXPECT_EQ(FakeHub::requestField(hub.receivedWithId("05")[1], "rno"), "0");
    hub.pushRequestData(1, {FakeHub::dataElement("FORM1", 0, "16", "<p>pushed</p>")});
    ASSERT_TRUE(hub.waitFor([&] { return owner.got().size() == 3; }));
    EXPECT_EQ(owner.got().at(2), "16<rno>0</rno><p>pushed</p>");
}

TEST_F(CommsEngine, ReceivedFramesThatAreNotRequestDataOrAreFaultyStop)
{
    Owner owner;
    owner.add(*engine, "FORM1")->setIgnoreInternalRefNos(true);
    const QString good = FakeHub::dataElement("FORM1", 1, "04", "<d>a</d>");
    struct Case {
        QString payload;
        int delivered;
        QString error;
    } cases[] = {
        {"06" + good, 0, {}},
        {" 0" + good, 0, {}},  // an id is two hexadecimal digits, a blank is none
        {"00" + good + FakeHub::dataElement("form1", 2, "04", "<d>b</d>"), 2, {}},  // the same object again, by any case
        {"00" + good + "<rd>04<rno>3</rno></rd>" + good, 1,
         "TClientCommsEngine.receiveclientdata cisenddata : Empty Request ID"},
        {"00" + good + "<rd>04<rid>FORM1</rid><rno>x</rno></rd>" + good, 1,
         "TClientCommsEngine.receiveclientdata cisenddata : Request_No not numeric"},
    };
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.toStdString());
        {
            std::lock_guard g(errorlock);
            errors.clear();
        }
        engine->receiveclientdata(nullptr, FakeHub::frame(vo::codepage::toBytes(c.payload), 1));
        expected += c.delivered;
        ASSERT_TRUE(hub.waitFor([&] { return owner.got().size() >= expected; }, 2000));
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(owner.got().size(), expected);
        EXPECT_EQ(errorTexts(), c.error.isEmpty() ? QStringList{} : QStringList{c.error});
    }
}

TEST_F(CommsEngine, SecondWaitedSendIsRefusedWhileOneIsOutstanding)
{
    hub.setRequestAnswerer([](const FakeHub::Received&) { return QStringList{}; });
    logOn();
    Owner owner;
    auto* object = owner.add(*engine, "FORM1");
    ASSERT_TRUE(object->sendmessage("0A", true, 60000, false, 0));
    EXPECT_FALSE(object->sendmessage("0A", true, 60000, false, 0));
    EXPECT_EQ(engine->LastErrorMessage(), "Already waiting for a response to last message sent");
    ASSERT_TRUE(hub.waitForCount("05", 1));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(hub.receivedWithId("05").size(), 1u);
}

TEST_F(CommsEngine, LossOfCommsFailsEveryWaiterOnce)
{
    hub.setRequestAnswerer([](const FakeHub::Received&) { return QStringList{}; });
    logOn();
    Owner a, b, idle;
    ASSERT_TRUE(a.add(*engine, "A")->sendmessage("0A", true, 60000, false, 0));
    ASSERT_TRUE(b.add(*engine, "B")->sendmessage("0A", true, 60000, false, 0));
    idle.add(*engine, "IDLE");
    hub.closeListener();
    hub.dropConnections();
    ASSERT_TRUE(hub.waitFor([&] { return a.commsfails.load() == 1 && b.commsfails.load() == 1; }, 5000));
    // The cancellation walks the registry under its lock: once a look-up gets
    // through, the walk is over.
    EXPECT_NE(engine->findRequestObject("IDLE"), nullptr);
    EXPECT_FALSE(engine->CommsActive());
    EXPECT_EQ(a.commsfails.load(), 1);
    EXPECT_EQ(b.commsfails.load(), 1);
    EXPECT_EQ(idle.commsfails.load(), 0);
    EXPECT_EQ(activechanges.load(), 2);
    EXPECT_FALSE(engine->sendmessage("0A", false));
    EXPECT_EQ(engine->LastErrorMessage(), "Communications to Velmora Platform currently unavailable");
}

// The hub drops the client and takes it back at once (a restart, or a blip of
// the route): the hub keeps nothing of a session past its connection, so the
// new log-on must come back as new comms: the old session's waiter failed, the
// owners told twice (down, then up) so that they ask again, and the data link
// bound again without waiting out its idle time.
TEST_F(CommsEngine, ReLogOnAfterADroppedHubComesBackAsNewComms)
{
    hub.setRequestAnswerer([](const FakeHub::Received&) { return QStringList{}; });
    for (auto* link : {engine->commandconnection(), engine->dataconnection()})
        link->idlewait = 600000;  // only a wake-up brings the data link back in time
    logOn();
    ASSERT_TRUE(hub.waitFor([&] { return hub.openConnections() == 2; }));
    const int before = hub.connectionsAccepted();
    Owner waiter;
    ASSERT_TRUE(waiter.add(*engine, "W")->sendmessage("0A", true, 60000, false, 0));
    ASSERT_TRUE(hub.waitForCount("05", 1));
    const std::size_t logons = hub.receivedWithId("02").size();

    hub.dropConnections();
    ASSERT_TRUE(hub.waitFor([&] { return hub.receivedWithId("02").size() > logons; }, 10000));
    ASSERT_TRUE(hub.waitFor([&] { return activechanges.load() >= 3 && engine->CommsActive(); }, 10000))
        << "comms changes: " << activechanges.load();
    EXPECT_EQ(activechanges.load(), 3);
    EXPECT_EQ(waiter.commsfails.load(), 1);
    const auto databound = [&] {
        for (const auto& r : hub.receivedWithId("01"))
            if (r.connection > before && FakeHub::bindFields(r).value("p5") == "1")
                return true;
        return false;
    };
    EXPECT_TRUE(hub.waitFor(databound, 10000));
    // Requests flow again under the new session.
    ASSERT_TRUE(waiter.add(*engine, "W")->sendmessage("0B", true, 60000, false, 0));
    EXPECT_TRUE(hub.waitForCount("05", 2));
    EXPECT_GT(hub.receivedWithId("05").back().connection, before);
}

// A log-off stops the communications: they show down at once and the request
// waiting for an answer fails then, not at its time-out; the next log-on on
// the log-on form brings them up again and tells the owners so.
TEST_F(CommsEngine, StoppedCommunicationsShowDownUntilTheNextLogOn)
{
    hub.setRequestAnswerer([](const FakeHub::Received&) { return QStringList{}; });
    logOn();
    EXPECT_EQ(activechanges.load(), 1);
    Owner waiter;
    ASSERT_TRUE(waiter.add(*engine, "W")->sendmessage("0A", true, 60000, false, 0));
    ASSERT_TRUE(hub.waitForCount("05", 1));

    engine->stopcommunications();
    EXPECT_FALSE(engine->CommsActive());
    EXPECT_EQ(activechanges.load(), 2);
    EXPECT_EQ(waiter.commsfails.load(), 1);
    EXPECT_FALSE(engine->sendmessage("0A", false));
    EXPECT_EQ(engine->LastErrorMessage(), "Communications to Velmora Platform currently unavailable");

    engine->startcommunications();
    ASSERT_TRUE(hub.waitFor([&] { return engine->CommsActive(); }, 10000));
    EXPECT_EQ(engine->LogonStatus(), cclosaccepted);
    EXPECT_EQ(activechanges.load(), 3);
}

// A port that takes the connection but never completes the handshake (the hub
// gone and something else there, or a hub that hangs) is no hub: the comms show
// down from the moment the log-on is lost until a log-on stands again.
TEST_F(CommsEngine, CommsShowDownWhileNoLogOnStands)
{
    logOn();
    engine->commandconnection()->bindresulttime = 100;
    const int before = hub.connectionsAccepted();
    hub.silent = true;
    hub.dropConnections();
    // The command link's bind left unanswered twice: no log-on stood.
    const auto unansweredbinds = [&] {
        int n = 0;
        for (const auto& r : hub.receivedWithId("01"))
            n += r.connection > before && FakeHub::bindFields(r).value("p5") == "0" ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(hub.waitFor([&] { return unansweredbinds() >= 2; }, 10000));
    EXPECT_FALSE(engine->CommsActive());
    EXPECT_EQ(activechanges.load(), 2);
    EXPECT_FALSE(engine->sendmessage("0A", false));

    hub.silent = false;
    EXPECT_TRUE(hub.waitFor([&] { return engine->CommsActive(); }, 10000));
    EXPECT_EQ(activechanges.load(), 3);
}

TEST_F(CommsEngine, RegistryAndGates)
{
    Owner first, second;
    auto* object = first.add(*engine, "FORM1");
    // A registered id returns the registered object with its first procedures.
    EXPECT_EQ(second.add(*engine, "FORM1"), object);
    engine->setcommsactive(true);
    engine->receiveclientdata(nullptr, FakeHub::frame("00" + vo::codepage::toBytes(
                                                                  FakeHub::dataElement("FORM1", 0, "04", "")), 1));
    ASSERT_TRUE(hub.waitFor([&] { return first.got().size() == 1; }));
    EXPECT_TRUE(second.got().isEmpty());

    engine->setlasterrormessage("earlier");
    engine->setClosed(true);
    EXPECT_FALSE(engine->sendmessage("0A", false));
    EXPECT_EQ(engine->LastErrorMessage(), "earlier");
    EXPECT_EQ(first.add(*engine, "OTHER"), nullptr);
    engine->setClosed(false);

    engine->removeRequestObject("FORM1");
    EXPECT_EQ(engine->findRequestObject("FORM1"), nullptr);
}

TEST_F(CommsEngine, BindAddressIsEmptyUnlessItIsAnAddress)
{
    const std::pair<QString, QString> cases[] = {
        {"Default", ""}, {"192.168.1.256", ""}, {"not an address", ""}, {"192.168.1.20", "192.168.1.20"}};
    for (const auto& [given, stored] : cases) {
        engine->setbindip(given);
        EXPECT_EQ(engine->BindIP(), stored) << given.toStdString();
    }
}

TEST_F(CommsEngine, LogOnDetailsNeedNumericIdsAndTheSessionIdIsNeverLogged)
{
    const QString bad = "<sid>SECRET-SESSION</sid><satt>1</satt><aid>x</aid><oid>2</oid><uid>3</uid><ut>1</ut>";
    EXPECT_FALSE(engine->setlogindetails(bad));
    const QString all = errorTexts().join('\n');
    EXPECT_TRUE(all.startsWith("TClientCommsEngine.setlogindetails : ")) << all.toStdString();
    EXPECT_TRUE(all.contains("Login Details = [<sid></sid><satt>1</satt>")) << all.toStdString();
    EXPECT_FALSE(all.contains("SECRET-SESSION"));

    EXPECT_TRUE(engine->setlogindetails("<sid>S</sid><aid>4294967297</aid><oid>2</oid><uid>3</uid><ut>2</ut>"));
    EXPECT_EQ(engine->AgentID(), 1u);  // read as 64 bits, kept as 32
    EXPECT_EQ(engine->UserType(), 2);
    // "No organisation" comes as -1 and is kept as the 32-bit unsigned form.
    EXPECT_TRUE(engine->setlogindetails("<sid>S</sid><aid>1</aid><oid>-1</oid><uid>3</uid><ut>2</ut>"));
    EXPECT_EQ(engine->OrgID(), 0xFFFFFFFFu);
    EXPECT_FALSE(engine->setlogindetails("<sid>S</sid><aid>1</aid><uid>3</uid><ut>2</ut>"));  // oid missing
}

// After a bind-address change the identity is not ready until its network part is
// built again, so a bind cannot carry the old address.
TEST_F(CommsEngine, BindAddressChangeMakesTheIdentityWaitForItsRebuild)
{
    ASSERT_TRUE(hub.waitFor([&] { return engine->Identityready(); }));
    std::mutex m;
    std::condition_variable changed;
    bool release = false;
    struct letgo {
        std::mutex& m;
        std::condition_variable& changed;
        bool& release;
        ~letgo()
        {
            std::lock_guard g(m);
            release = true;
            changed.notify_all();
        }
    } guard{m, changed, release};
    engine->identitybuildhook = [&] {
        std::unique_lock lock(m);
        // Held until the test lets it go (its guard does, whatever happens).
        changed.wait(lock, [&] { return release; });
    };
    engine->setbindip("10.9.8.7");
    EXPECT_FALSE(engine->Identityready());
    EXPECT_TRUE(engine->machineidentityblock().isEmpty());
    {
        std::lock_guard g(m);
        release = true;
        changed.notify_all();
    }
    ASSERT_TRUE(hub.waitFor([&] { return engine->Identityready(); }));
    EXPECT_EQ(getxmltag(engine->machineidentityblock(), "MC-1"), "10.9.8.7");
}

} // namespace
