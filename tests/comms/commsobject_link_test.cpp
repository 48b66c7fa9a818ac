/*
 * Drives real client links over sockets against a fake hub that each test scripts, with a fake
 * engine supplying identity, ports and flags. A log-on runs as frames 00 (ask for a machine id),
 * 01 (bind) and 02 (log on); the link reports its outcome to the engine, and the tests read it
 * back there or from the frames the hub recorded. Link and test run on different threads, so
 * shared strings sit behind a mutex and tests wait on conditions. Ports, flags and waits have to
 * be set before start(), and a link has to be gone before the hub or locals it uses go out of
 * scope. A few plain tests cover the machine id file, the error texts and the payload id parser.
 */
#include "comms/commsobject_link.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/codepage/codepage.h"
#include "platform/paths/apppaths.h"
#include "support/commspeers.h"
#include "support/fakehub.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <mutex>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// The part of the communications engine a hub connection talks to.
class FakeEngine : public zqcommsengineintf {
public:
    // Not owned. makeLink points it at the newest link, and setloginstatus changes that link's
    // role through it.
    zqclientconnectobject* link = nullptr;
    // Guards machineid, ssid, statusinfo and lasterror, which the link's calls and the test both
    // touch; mutable so the const getters can lock it. The other strings have no lock, so assign
    // them only while no link is running.
    mutable std::mutex lock;
    QString host = "127.0.0.1", ports, bind = "default", machineid, ssid;
    tmachineidentity identity;
    std::atomic<bool> commsactive{false};
    std::atomic<int> status{cclosinactive};
    QString statusinfo, lasterror;
    std::atomic<int> commschecks{0};

    QString Host() const override { return host; }
    QString PortNos() const override { return ports; }
    QString BindIP() const override { return bind; }
    QString MachineID() const override
    {
        std::lock_guard g(lock);
        return machineid;
    }
    // Stores the id in memory for this session and in the file for the next run, where
    // readmachineidfile picks it up. The inner scope releases the lock before the file is written,
    // so getters are not held up by the disk.
    void writemachineid(const QString& id) override
    {
        {
            std::lock_guard g(lock);
            machineid = id;
        }
        writemachineidfile(id, {});
    }
    QString machineidentityblock() const override { return identity.mcblock(); }
    QString AppID() const override { return "APP1"; }
    QString AppDesc() const override { return "Control room"; }
    QString AppVer() const override { return "1.0.0.7"; }
    QString UserName() const override { return "operator"; }
    QString OrgName() const override { return "Fleet Org"; }
    QString Password() const override { return "s3cret"; }
    QString SSID() const override
    {
        std::lock_guard g(lock);
        return ssid;
    }
    // Puts a readable "E:" before the session id, so a test can tell from a frame's text which
    // session it carries. SSID() takes the lock itself, and std::mutex is not recursive, so this
    // method must not hold it.
    QString getencryptedssid() const override { return "E:" + SSID(); }
    bool CommsActive() const override { return commsactive; }
    void setcommsactive(bool value) override { commsactive = value; }
    // The order matters: text first, then the link's role, and the status last. A test that sees
    // the new status through waitStatus can then rely on info() and ConnectionType() being up to
    // date.
    void setloginstatus(zqcclientconnectlogonstatus s, const QString& info) override
    {
        {
            std::lock_guard g(lock);
            statusinfo = info;
        }
        // An accepted log-on turns the login link into the command link on the same connection, so
        // a later reconnect behaves as a command link's.
        if (s == cclosaccepted && link)
            link->setConnectionType(ccotcmd);
        status = s;
    }
    // Accepts a reply only when its uid is a number. "<sid>S</sid><uid>x</uid>" fails the
    // conversion and returns before ssid is touched, so a bad reply leaves the old session id in
    // place.
    bool setlogindetails(const QString& reply) override
    {
        bool ok = false;
        getxmltag(reply, "uid").toULongLong(&ok);
        if (!ok)
            return false;
        std::lock_guard g(lock);
        ssid = getxmltag(reply, "sid");
        return true;
    }
    void setlasterrormessage(const QString& text) override
    {
        std::lock_guard g(lock);
        lasterror = text;
    }
    // Only counts the calls; the reconnect test checks that a dropped connection caused at least
    // one.
    void triggercommscheck(void*) override { ++commschecks; }

    QString info() const
    {
        std::lock_guard g(lock);
        return statusinfo;
    }
    QString lasterr() const
    {
        std::lock_guard g(lock);
        return lasterror;
    }
};

// Gives each test its own hub, engine, temporary directory and a login link that is made but not
// started. The link is declared last because its callbacks use the members above it, so it is also
// destroyed before them.
class HubLink : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeHub hub;
    FakeEngine engine;
    std::vector<QString> errors;
    std::mutex errorlock;
    std::unique_ptr<zqclientconnectobject> link;

    void SetUp() override
    {
        // Sends the machine id file into the temporary directory, so a test neither reads nor
        // overwrites an id that belongs to the machine.
        vo::paths::setRoot(dir.path());
        engine.ports = QString::number(hub.port());
        engine.identity.fmachineip = "192.168.1.20";
        engine.identity.fmachinemac = "52-54-00-AB-CD-EF";
        engine.identity.fmachineIDcode = "0123456789ABCDEF0123456789ABCDEF";
        link = makeLink(ccotlogin);
    }
    void TearDown() override
    {
        // The link goes before the root is changed back, so it cannot write an id file outside the
        // temporary directory.
        link.reset();
        vo::paths::setRoot(QString());
    }
    // Short result waits only where a time-out is what the test expects: elsewhere
    // a loaded machine would turn a slow answer into a refusal.
    std::unique_ptr<zqclientconnectobject> makeLink(zqclientconnectobjecttype role, int resultwait = 30000)
    {
        // The lock is needed because errors can be reported from the link's own thread while the
        // test reads the list.
        auto l = std::make_unique<zqclientconnectobject>(&engine, [this](const QString& t, const std::exception&) {
            std::lock_guard g(errorlock);
            errors.push_back(t);
        });
        l->setConnectionType(role);
        l->machineidresulttime = resultwait;
        l->bindresulttime = resultwait;
        l->loginresulttime = resultwait;
        // These pauses are in milliseconds and kept short so that tests of retries and reconnects
        // finish quickly; the result waits above stay long.
        l->idlewait = 200;
        l->retrywait = 50;
        l->resetwaittime = 100;
        engine.link = l.get();
        return l;
    }
    // The condition reads only the engine's status, so it also serves tests whose link talks to a
    // hub other than the fixture's. It returns false when the time runs out.
    bool waitStatus(int s, int ms = 5000)
    {
        return hub.waitFor([&] { return engine.status == s; }, ms);
    }
    // Lists the ids of the received frames in order of arrival, over all connections to the
    // fixture's hub.
    QStringList ids()
    {
        QStringList out;
        for (const auto& r : hub.received())
            out << r.id;
        return out;
    }
};

} // namespace

TEST_F(HubLink, FirstRunGetsAMachineIdBindsAndLogsOnSecondRunReusesIt)
{
    ASSERT_TRUE(link->start());
    ASSERT_TRUE(waitStatus(cclosaccepted)) << engine.info().toStdString();
    EXPECT_EQ(link->ConnectionType(), ccotcmd);
    EXPECT_TRUE(hub.waitFor([&] { return link->ConnectStatus() == ccosconnected; }));
    // No id is stored yet, so the link asks for one with 00 before it binds with 01 and logs on
    // with 02.
    EXPECT_EQ(ids(), (QStringList{"00", "01", "02"}));
    EXPECT_EQ(engine.SSID(), "SESSION-1");

    QFile idfile(dir.path() + "/data/Velmora/VELMORAMACHINE.ID");
    ASSERT_TRUE(idfile.open(QIODevice::ReadOnly));
    // The file holds just the twelve characters with no line end; readmachineidfile would reject a
    // file with one.
    EXPECT_EQ(idfile.readAll(), "0A1B2C3D4E5F");
    EXPECT_EQ(readmachineidfile({}), "0A1B2C3D4E5F");

    auto bind = FakeHub::bindFields(hub.receivedWithId("01").at(0));
    // The keys are sorted as text, so p10 comes straight after p1 and before p2.
    EXPECT_EQ(bind.keys(), (QStringList{"p1", "p10", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"}));
    EXPECT_EQ(bind["p1"], "APP1");
    EXPECT_EQ(bind["p2"], "operator");
    EXPECT_EQ(bind["p3"], "Fleet Org");
    EXPECT_EQ(bind["p4"], "0A1B2C3D4E5F");
    // p5 tells the roles apart: "0" here for the login link, "1" in the data link's bind.
    EXPECT_EQ(bind["p5"], "0");
    EXPECT_EQ(bind["p6"], "Control room");
    EXPECT_EQ(bind["p7"], "1.0.0.7");
    EXPECT_EQ(bind["p8"], "s3cret");
    // Only the shape is checked here: eight upper-case hexadecimal digits.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}$").match(bind["p9"]).hasMatch()) << bind["p9"].toStdString();
    // p10: hexadecimal of the protected identity block: salt, one cipher byte per
    // plain byte, MAC.
    const QString protectedText = QString::fromLatin1(QByteArray::fromHex(bind["p10"].toLatin1()));
    // Starts as false, so the check passes only if decryptProtected itself reports a matching MAC.
    bool macOk = false;
    const QString mc = FakeHub::decryptProtected(protectedText, universalpwd(), &macOk);
    EXPECT_TRUE(macOk);
    EXPECT_EQ(mc, engine.identity.mcblock());
    EXPECT_EQ(xmltagcount(mc), 14);
    EXPECT_EQ(getxmltag(mc, "MC-1"), "192.168.1.20");
    EXPECT_EQ(getxmltag(mc, "MC-5"), "0123456789ABCDEF0123456789ABCDEF");

    // Stopping a logged-on command link says goodbye first.
    link->stop();
    EXPECT_TRUE(hub.waitForCount("04", 1));

    // Second run: the stored id is used, no id request goes out.
    engine.machineid = readmachineidfile({});
    // Without this, the accepted status left by the first run would satisfy waitStatus before the
    // second link had done anything.
    engine.status = cclosinactive;
    // The first link became a command link when it was accepted, so a second log-on needs a new
    // one in the login role.
    link = makeLink(ccotlogin);
    ASSERT_TRUE(link->start());
    ASSERT_TRUE(waitStatus(cclosaccepted));
    // The hub keeps the frames of both runs, so the second run is picked out by its connection
    // number, which counts from 1.
    auto all = hub.received();
    QStringList second;
    for (const auto& r : all)
        if (r.connection == 2)
            second << r.id;
    EXPECT_EQ(second, (QStringList{"01", "02"}));
    EXPECT_EQ(FakeHub::bindFields(hub.receivedWithId("01").at(1))["p4"], "0A1B2C3D4E5F");
}

// Each way a login can fail has to end in cclosdenied with the exact text the user is shown.
TEST_F(HubLink, RefusalsAndTimeOutsShowTheirTexts)
{
    struct Case {
        const char* name;
        std::function<void(FakeHub&)> script;
        QString text;
        // The one wait the hub leaves unanswered is short; the steps before it
        // keep the long wait, so a slow answer on a loaded machine is not
        // taken for the time-out under test.
        int zqclientconnectobject::*shortwait = nullptr;
    };
    // The three bad ids each break one rule: eleven characters, thirteen characters, and twelve
    // with a G that is no hexadecimal digit.
    const std::vector<Case> cases = {
        {"bind refused", [](FakeHub& h) { h.bindRefusal = "Licence expired"; },
         "Unable to Connect : Bind Request Refused (Licence expired)"},
        {"log-on refused", [](FakeHub& h) { h.loginRefusal = "Invalid user name or password"; },
         "Invalid user name or password"},
        {"short id", [](FakeHub& h) { h.machineIdToAssign = "0A1B2C3D4E5"; },
         "Unable to Connect : Invalid Machine ID received"},
        {"long id", [](FakeHub& h) { h.machineIdToAssign = "0A1B2C3D4E5F0"; },
         "Unable to Connect : Invalid Machine ID received"},
        {"non-hex id", [](FakeHub& h) { h.machineIdToAssign = "0A1B2C3D4E5G"; },
         "Unable to Connect : Invalid Machine ID received"},
        {"no id", [](FakeHub& h) { h.answerMachineId = false; },
         "Unable to Connect : Receipt for a new MachineID timeout", &zqclientconnectobject::machineidresulttime},
        {"no bind answer", [](FakeHub& h) { h.answerBind = false; }, "Unable to Connect : Connection Bind Timeout",
         &zqclientconnectobject::bindresulttime},
        {"no log-on answer", [](FakeHub& h) { h.answerLogin = false; }, "Unable to Connect : Login Timeout",
         &zqclientconnectobject::loginresulttime},
        {"bad log-on reply", [](FakeHub& h) { h.loginReply = "<sid>S</sid><uid>x</uid>"; },
         "Communication Error [11304]"},
    };
    for (const auto& tc : cases) {
        // A fresh hub for each case keeps one script's refusals and silences out of the next.
        FakeHub h;
        tc.script(h);
        engine.ports = QString::number(h.port());
        engine.status = cclosinactive;
        // Without a stored id the link has to ask for one, which the id cases depend on. An id
        // assigned in an earlier case would otherwise be reused and skip that step.
        engine.machineid.clear();
        link = makeLink(ccotlogin);
        // The member pointer shortens just the wait under test to 300 ms, well inside waitStatus's
        // 5 seconds, while the others stay at 30 seconds.
        if (tc.shortwait)
            (*link).*tc.shortwait = 300;
        ASSERT_TRUE(link->start());
        EXPECT_TRUE(waitStatus(cclosdenied)) << tc.name;
        EXPECT_EQ(engine.info(), tc.text) << tc.name;
        // The hub is local to the loop body and the link is not, so the link has to end first.
        link.reset();
    }
}

// Three rounds: a dead port followed by a live one, two dead ports, and a host name that does not
// resolve.
TEST_F(HubLink, PortListFallsBackAndUnreachableHubsAreRefused)
{
    RefusingPort refusing;
    const int dead = refusing.port();
    engine.ports = QString::number(dead) + ";" + QString::number(hub.port());
    ASSERT_TRUE(link->start());
    EXPECT_TRUE(waitStatus(cclosaccepted)) << engine.info().toStdString();
    // The old link is ended before the status is reset, so that it cannot write a status into the
    // next round.
    link.reset();

    engine.status = cclosinactive;
    engine.ports = QString::number(dead) + ";" + QString::number(dead);
    link = makeLink(ccotlogin);
    link->start();
    ASSERT_TRUE(waitStatus(cclosdenied));
    // The texts carry Winsock numbers, 10061 for a refused connection and 11001 for an unknown
    // host, whatever error numbers the platform uses.
    EXPECT_TRUE(engine.info().startsWith("Unable to Connect : Socket Error # 10061")) << engine.info().toStdString();
    link.reset();

    engine.status = cclosinactive;
    // The .invalid domain is reserved and does not resolve, so the lookup fails although the ports
    // listed are live.
    engine.host = "host.invalid";
    engine.ports = QString::number(hub.port()) + ";" + QString::number(hub.port());
    link = makeLink(ccotlogin);
    link->start();
    ASSERT_TRUE(waitStatus(cclosdenied));
    EXPECT_TRUE(engine.info().startsWith("Unable to Connect : Socket Error # 11001")) << engine.info().toStdString();
    // The single connection is the one from the first round; the later rounds did not reach the
    // hub.
    EXPECT_EQ(hub.connectionsAccepted(), 1);
}

TEST_F(HubLink, SplitAndNoisyRepliesStillLogOn)
{
    // Replies trickle in a byte at a time; the handshake keeps its real waits, so
    // only a decoding fault can keep the log-on from being accepted.
    hub.splitReplies = 1;
    // Junk between the frames also makes the decoder search for each next start byte, on top of
    // putting frames together from single bytes.
    hub.garbageBetweenFrames = true;
    ASSERT_TRUE(link->start());
    EXPECT_TRUE(waitStatus(cclosaccepted)) << engine.info().toStdString();
}

TEST_F(HubLink, HeartbeatsKeepAnIdleLinkUpAndADroppedHubIsReconnected)
{
    // A stored id skips the 00 exchange, so the link starts with its bind.
    engine.machineid = "0A1B2C3D4E5F";
    link->heartbeattime = 400;
    ASSERT_TRUE(link->start());
    ASSERT_TRUE(waitStatus(cclosaccepted));
    // Idle in both directions: the client sends heartbeats.
    EXPECT_TRUE(hub.waitForCount("03", 2));
    EXPECT_TRUE(engine.commsactive);

    // The hub talks, the client stays idle: traffic one way is enough, no heartbeat.
    hub.hubHeartbeatMs = 20;
    // Gives the hub's traffic time to start and a heartbeat already under way time to arrive
    // before the count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t beats = hub.receivedWithId("03").size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // a window of 2.5 heartbeat times
    // One extra heartbeat is allowed, since one may have been due just as the count was taken. A
    // link that ignored the hub's traffic would send at least two in 1000 ms at 400 ms apart and
    // fail.
    EXPECT_LE(hub.receivedWithId("03").size(), beats + 1);
    hub.hubHeartbeatMs = 0;

    // Queued messages go out.
    link->addsendmsg(QString("05<ssid>x</ssid>body"));
    EXPECT_TRUE(hub.waitForCount("05", 1));

    // The hub goes away: the command link binds and logs on again by itself.
    hub.dropConnections();
    // Waits for a second 02 as well as a second connection, because a reconnected command link has
    // to log on again and not merely bind.
    EXPECT_TRUE(hub.waitFor([&] { return hub.connectionsAccepted() >= 2 && hub.receivedWithId("02").size() >= 2; }, 5000));
    EXPECT_GE(engine.commschecks.load(), 1);
    auto rebind = FakeHub::bindFields(hub.receivedWithId("01").back());
    EXPECT_TRUE(rebind.contains("p10"));
    // A command link's bind carries p10 but leaves it empty; the identity block goes out with the
    // login link's bind, and a data link has no p10 at all.
    EXPECT_EQ(rebind["p10"], "");
    EXPECT_TRUE(hub.waitFor([&] { return link->ConnectStatus() == ccosconnected; }));
    link->forceheartbeat();
    // A heartbeat from the first connection must not count, so the newest 03 has to have come over
    // the latest connection.
    EXPECT_TRUE(hub.waitFor([&] {
        auto b = hub.receivedWithId("03");
        return !b.empty() && b.back().connection == hub.connectionsAccepted();
    }));
}

// A dead route sends no reset and the hub answers no heartbeat: each hub
// connection carries the kernel's keepalive probes and a limit on unacknowledged
// data, so a silent route drops the link within about two minutes.
TEST_F(HubLink, EveryConnectionWatchesItsRoute)
{
    for (const zqclientconnectobjecttype role : {ccotlogin, ccotdata}) {
        SCOPED_TRACE(int(role));
        engine.machineid = "0A1B2C3D4E5F";
        // A data link does not connect until comms are active, whereas the login link connects
        // without that.
        engine.commsactive = role == ccotdata;
        link = makeLink(role);
        std::mutex m;
        std::vector<int> seen;  // keepalive, idle, interval, count, user time-out
        // The options are read from the live socket as the link reports its connection. getsockopt
        // writes the length back through n, so n is set again before each call. A call that fails
        // leaves its value at 0, which the comparison below catches.
        link->setOnConnect([&](zqclientconnectobject* l) {
            const int fd = l->socketdescriptor();
            int keepalive = 0, idle = 0, interval = 0, count = 0;
            unsigned int timeout = 0;
            socklen_t n = sizeof(int);
            getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &keepalive, &n);
            n = sizeof(int);
            getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &n);
            n = sizeof(int);
            getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &n);
            n = sizeof(int);
            getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, &n);
            n = sizeof(timeout);
            getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, &n);
            std::lock_guard g(m);
            // Filled in one step under the lock, because the test takes a non-empty list as the
            // sign that every option has been read.
            seen = {keepalive, idle, interval, count, int(timeout)};
        });
        ASSERT_TRUE(link->start());
        ASSERT_TRUE(hub.waitFor([&] {
            std::lock_guard g(m);
            return !seen.empty();
        }));
        std::lock_guard g(m);
        // 30 s of silence, then six probes 10 s apart: 90 s, as the limit.
        EXPECT_EQ(seen, (std::vector<int>{1, 30, 10, 6, 90000}));
    }
}

// A data link holds back until comms are active, then binds without logging on and passes pushed
// frames to its owner.
TEST_F(HubLink, DataLinkBindsWithoutLogOnAndWaitsForComms)
{
    engine.machineid = "0A1B2C3D4E5F";
    link = makeLink(ccotdata);
    ASSERT_TRUE(link->start());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(hub.connectionsAccepted(), 0);  // comms are not active yet
    // Set before triggernextread, so whatever that call sets off already finds comms active.
    engine.commsactive = true;
    link->triggernextread();
    ASSERT_TRUE(hub.waitFor([&] { return link->ConnectStatus() == ccosconnected; }));
    auto bind = FakeHub::bindFields(hub.receivedWithId("01").at(0));
    EXPECT_EQ(bind["p5"], "1");
    EXPECT_FALSE(bind.contains("p10"));
    EXPECT_TRUE(hub.receivedWithId("02").empty());

    // Pushed hub data goes to the owner.
    std::mutex m;
    QStringList got;
    link->setProcessMessageProc([&](zqclientconnectobject*, const QByteArray& f) {
        std::lock_guard g(m);
        got << QString::fromLatin1(framepayload(f));
    });
    // sendTo counts connections from 0, while the connection number on received frames starts at
    // 1.
    hub.sendTo(0, "00<rid>R1</rid>");
    hub.sendTo(0, "14");  // a late bind acknowledgement is ignored
    hub.sendTo(0, "00<rid>R2</rid>");
    EXPECT_TRUE(hub.waitFor([&] {
        std::lock_guard g(m);
        return got.size() >= 2;
    }));
    {
        std::lock_guard g(m);
        // The exact list also shows that the "14" sent between the two was not handed to the
        // owner.
        EXPECT_EQ(got, (QStringList{"00<rid>R1</rid>", "00<rid>R2</rid>"}));
    }
    EXPECT_EQ(link->ConnectStatus(), ccosconnected);
    link->stop();
    // Proving that no 04 came needs a pause, so that one sent during the stop would have had time
    // to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(hub.receivedWithId("04").empty());  // a data link closes without log-off
}

TEST(HubMachineId, FileMustHoldExactlyTwelveHexCharacters)
{
    QTemporaryDir dir;
    vo::paths::setRoot(dir.path());
    EXPECT_EQ(readmachineidfile({}), "");
    // Mixed case is accepted and comes back unchanged.
    ASSERT_TRUE(writemachineidfile("00FFaa11BB22", {}));
    EXPECT_EQ(readmachineidfile({}), "00FFaa11BB22");
    // A line feed makes 13 characters and a carriage return with line feed 14, so neither is
    // trimmed. The other two are one character short and twelve long with a Z.
    for (const QByteArray& bad : {QByteArray("00FFAA11BB22\n"), QByteArray("00FFAA11BB22\r\n"), QByteArray("00FFAA11BB2"),
                                  QByteArray("00FFAA11BB2Z")}) {
        QFile f(machineidfilepath());
        // Written directly, past writemachineidfile, so the reader alone is tested; Truncate stops
        // a longer earlier value from leaving its tail behind.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
        f.close();
        EXPECT_EQ(readmachineidfile({}), "") << bad.constData();
    }
    vo::paths::setRoot(QString());
}

TEST(HubHelpers, TcpConnectErrorsAreKnownByTheirText)
{
    EXPECT_TRUE(IsTCPConnecterror("Socket Error # 10054 Connection reset by peer."));
    EXPECT_TRUE(IsTCPConnecterror("Socket Error # 10053 Software caused connection abort."));
    EXPECT_TRUE(IsTCPConnecterror("Socket Error # 11001 Host not found."));
    EXPECT_TRUE(IsTCPConnecterror("Disconnected."));
    EXPECT_TRUE(IsTCPConnecterror("Connection Closed Gracefully."));
    EXPECT_TRUE(IsTCPConnecterror("Socket Error # 10061 Connection refused."));
    // A connect that timed out is deliberately outside the set, although its text differs from the
    // accepted ones only in number and wording.
    EXPECT_FALSE(IsTCPConnecterror("Socket Error # 10060 Connection timed out."));
}

TEST_F(HubLink, QueuedFramesCarryTheNewSessionAfterARelogOn)
{
    engine.machineid = "0A1B2C3D4E5F";
    engine.ssid = "OLD";
    link = makeLink(ccotcmd);
    // E:OLD has 5 characters and E:SESSION-1 has 11, so replacing the id lengthens this payload
    // from 33 bytes to 39. The header's length field has to go from 0021 to 0027, or the hub would
    // cut the frame short.
    link->addsendmsg(QString("05<ssid>E:OLD</ssid><rid>R7</rid>"), false, false);
    // The second argument picks the priority queue, which is why R8 is sent before R7 although it
    // was queued later.
    link->addsendmsg(QString("05<ssid>E:OLD</ssid><rid>R8</rid>"), true, false);
    ASSERT_TRUE(link->start());
    ASSERT_TRUE(hub.waitForCount("05", 2));
    auto sent = hub.receivedWithId("05");
    // The priority queue goes first; both carry the new protected session id, and
    // the hub could read them, so their length fields match the longer payloads.
    EXPECT_EQ(sent[0].body, "<ssid>E:SESSION-1</ssid><rid>R8</rid>");
    EXPECT_EQ(sent[1].body, "<ssid>E:SESSION-1</ssid><rid>R7</rid>");
    EXPECT_TRUE(engine.commsactive);
}

TEST_F(HubLink, CommandLinkThatLosesItsLogOnTakesCommsDownAndEmptiesItsQueues)
{
    engine.machineid = "0A1B2C3D4E5F";
    link = makeLink(ccotcmd);
    // A frame of the session is still queued when its loss is handled.
    link->setOnDisconnect([this](zqclientconnectobject*) { link->addsendmsg(QString("05<rid>lost</rid>"), false, false); });
    ASSERT_TRUE(link->start());
    ASSERT_TRUE(hub.waitFor([&] { return engine.commsactive.load(); }));
    // The listener closes first; otherwise the link could reconnect and log on again, making comms
    // active before the checks below.
    hub.closeListener();
    hub.dropConnections();
    // The log-on went with the connection: comms inactive, the queues emptied.
    EXPECT_TRUE(hub.waitFor([&] { return !engine.commsactive.load(); }, 3000));
    // The frame queued by the disconnect handler has to be gone too, so the queues are emptied
    // after that handler has run.
    EXPECT_EQ(link->SendBufferCount(), 0);
    EXPECT_EQ(link->ConnectStatus(), ccosconnect);
}

TEST(HubHelpers, MessageIdIsExactlyTwoHexadecimalDigits)
{
    // The rejected inputs include forms a general number parser may let through: blanks, signs and
    // a bare 0x prefix. Exactly two digits are wanted, in either case, so "fF" gives 255 and "4"
    // alone fails.
    const struct {
        const char* payload;
        bool ok;
        uint id;
    } cases[] = {{"04body", true, 4}, {"15", true, 0x15}, {"fF", true, 255}, {" 4", false, 0}, {"4 ", false, 0},
                 {"+4", false, 0},    {"-0", false, 0},   {"4", false, 0},    {"", false, 0},   {"0x", false, 0}};
    for (const auto& c : cases) {
        // 99 is none of the expected ids, so a success that did not write the id would show up.
        uint id = 99;
        EXPECT_EQ(readpayloadid(QString::fromLatin1(c.payload), id), c.ok) << c.payload;
        if (c.ok)
            EXPECT_EQ(id, c.id) << c.payload;
    }
}

// What the command and data roles do when the hub refuses them: they never report
// a refusal, they wait or try again.
TEST_F(HubLink, CommandAndDataRolesSleepOrRetryWhenRefused)
{
    struct Case {
        const char* name;
        zqclientconnectobjecttype role;
        std::function<void(FakeHub&)> script;
        std::function<bool(FakeHub&)> reached;
        QString lasterror;
    };
    // Reads the link member when it is called, so the same check works for the link each case
    // creates later. Going to sleep counts only once comms are inactive as well.
    const auto sleeping = [this](FakeHub&) { return link->ConnectStatus() == ccossleep && !engine.commsactive; };
    const std::vector<Case> cases = {
        {"command bind refused", ccotcmd, [](FakeHub& h) { h.bindRefusal = "Too many sessions"; }, sleeping,
         "Too many sessions"},
        {"command log-on refused with em", ccotcmd,
         [](FakeHub& h) { h.loginRefusal = "<em>Account locked</em><code>7</code>"; }, sleeping, "Account locked"},
        {"command log-on refused plainly", ccotcmd, [](FakeHub& h) { h.loginRefusal = "Not today"; }, sleeping,
         "Not today"},
        {"data bind refused", ccotdata, [](FakeHub& h) { h.bindRefusal = "Later"; },
         [](FakeHub& h) { return h.receivedWithId("01").size() >= 2; }, ""},
        {"command log-on reply unreadable", ccotcmd, [](FakeHub& h) { h.loginReply = "<sid>S</sid><uid>x</uid>"; },
         [](FakeHub& h) { return h.connectionsAccepted() >= 2 && h.receivedWithId("02").size() >= 2; },
         "Communication Error [11304]"},
    };
    for (const auto& tc : cases) {
        FakeHub h;
        tc.script(h);
        engine.ports = QString::number(h.port());
        engine.machineid = "0A1B2C3D4E5F";
        engine.status = cclosinactive;
        // Lets the data link connect at all, and makes the inactive state seen by the sleeping
        // check something the link brought about.
        engine.commsactive = true;
        // Clears the previous case's text, so an expected empty error means that this case
        // reported none.
        engine.setlasterrormessage(QString());
        link = makeLink(tc.role);
        // A probe: the frame must not reach a hub that refused the session, and it has to leave
        // the queue when the link goes to sleep.
        link->addsendmsg(QString("05<rid>queued</rid>"), false, false);
        ASSERT_TRUE(link->start()) << tc.name;
        EXPECT_TRUE(h.waitFor([&] { return tc.reached(h); })) << tc.name;
        EXPECT_EQ(engine.lasterr(), tc.lasterror) << tc.name;
        EXPECT_EQ(engine.status.load(), cclosinactive) << tc.name;  // no refusal reaches the log-on form
        if (tc.role == ccotdata) {
            // The bind goes again on the same connection, after the reset wait.
            for (const auto& bind : h.receivedWithId("01"))
                EXPECT_EQ(bind.connection, 1) << tc.name;
            EXPECT_TRUE(h.receivedWithId("02").empty()) << tc.name;
        }
        if (link->ConnectStatus() == ccossleep)
            EXPECT_EQ(link->SendBufferCount(), 0) << tc.name;  // going to sleep empties the queues
        EXPECT_TRUE(h.receivedWithId("05").empty()) << tc.name;
        // Ended here because the hub it talks to is destroyed at the end of the loop body.
        link.reset();
    }
}

// The log-on reply is taken with or without a leading "*PACKED*", and a payload
// whose id is not two hexadecimal digits is no log-on reply at all.
TEST_F(HubLink, PackedMarkedLogOnReplyIsAcceptedAndABlankIdIsNot)
{
    engine.machineid = "0A1B2C3D4E5F";
    // The hub stays silent after the 02, so the test can send the replies itself, in the order it
    // needs.
    hub.answerLogin = false;
    ASSERT_TRUE(link->start());
    ASSERT_TRUE(hub.waitForCount("02", 1));
    const auto reply = [](const char* sid) {
        QString text = addxmltag(QString(), "sid", sid);
        text = addxmltag(text, "aid", "1");
        text = addxmltag(text, "oid", "-1");
        text = addxmltag(text, "uid", "3");
        text = addxmltag(text, "ut", "1");
        return packagemsg(text, true, false);
    };
    // Sent ahead of the good reply: if the blank were read as a digit, the session id would become
    // BLANK and the check below would fail.
    hub.sendTo(0, " 4" + reply("BLANK"));
    hub.sendTo(0, "04*PACKED*" + reply("MARKED"));
    ASSERT_TRUE(waitStatus(cclosaccepted)) << engine.info().toStdString();
    EXPECT_EQ(engine.SSID(), "MARKED");
    std::lock_guard g(errorlock);
    // Exactly one error shows that the blank id was reported and that the marked reply was taken
    // without complaint.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "zqclientconnectobject.packetdatareceived : invalid message id");
}

// Frames still queued when a session's thread ends belong to that session.
TEST_F(HubLink, FramesOfASessionNeverGoOutUnderTheNext)
{
    engine.machineid = "0A1B2C3D4E5F";
    engine.ssid = "OLD";
    link = makeLink(ccotcmd);
    hub.answerLogin = false;  // the first session never gets connected
    ASSERT_TRUE(link->start());
    // Once the 02 has arrived the link is waiting for its log-on reply, so the frames below are
    // queued in a session that is not connected yet.
    ASSERT_TRUE(hub.waitForCount("02", 1));
    link->addsendmsg(QString("05<ssid>E:OLD</ssid><rid>OLDFRAME</rid>"), false, true);
    link->addsendmsg(QString("05<ssid>E:OLD</ssid><rid>OLDPRIO</rid>"), true, true);
    link->stop();
    // Both queues are counted, since one of the old frames went to the priority queue.
    EXPECT_EQ(link->SendBufferCount() + link->PriorityBufferCount(), 0);

    hub.answerLogin = true;
    ASSERT_TRUE(link->start());
    ASSERT_TRUE(hub.waitFor([&] { return link->ConnectStatus() == ccosconnected; }));
    link->addsendmsg(QString("05<ssid>E:SESSION-1</ssid><rid>NEWFRAME</rid>"), false, true);
    ASSERT_TRUE(hub.waitForCount("05", 1));
    const auto sent = hub.receivedWithId("05");
    // Old frames that had survived the stop would be sent as well, so one frame with the new body
    // shows they were dropped, not rewritten to the new session id.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, "<ssid>E:SESSION-1</ssid><rid>NEWFRAME</rid>");
}

// Steady request traffic against a hub whose connects hang: each send wakes the
// thread, but neither ends a connect in progress nor hurries the next round, so
// the comms go inactive after five rounds, at the retry and then the idle pace.
TEST_F(HubLink, SendsDoNotHoldOffDeclaringAnUnreachableHubDown)
{
    using Clock = std::chrono::steady_clock;
    HangingListener hanging;
    engine.machineid = "0A1B2C3D4E5F";
    engine.ports = QString::number(hanging.port());
    engine.commsactive = true;
    std::vector<Clock::time_point> rounds;  // when each connect gave up
    std::mutex m;
    // Built without makeLink because its error callback has to time the failed connects. The text
    // prefix, two blanks included, picks out that one error.
    link = std::make_unique<zqclientconnectobject>(&engine, [&](const QString& t, const std::exception&) {
        if (t.startsWith("zqclientconnectobject.executeconnection ccosconnect Connect  : ")) {
            std::lock_guard g(m);
            rounds.push_back(Clock::now());
        }
    });
    link->setConnectionType(ccotcmd);
    link->connecttimeout = 100;
    // With a send every 25 ms, about twelve fall into each 300 ms retry wait; if they cut the wait
    // short, the gaps checked below would shrink.
    link->retrywait = 300;
    link->idlewait = 900;
    const auto count = [&] {
        std::lock_guard g(m);
        return rounds.size();
    };
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (int i = 0; !done; ++i) {
            link->addsendmsg(QString("05<rid>R%1</rid>").arg(i), false, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });
    ASSERT_TRUE(link->start());
    // Kept in a variable because a failing ASSERT would return at once, and destroying a thread
    // that has not been joined ends the whole program.
    const bool sixrounds = hub.waitFor([&] { return count() >= 6; }, 15000);
    // Read before the stop, so it shows what the failed rounds did and not what stopping the link
    // may do.
    const bool wentdown = !engine.commsactive;
    done = true;
    sender.join();
    // The error callback refers to rounds and m, which are gone by the time TearDown destroys the
    // link, so the link is stopped while they still exist.
    link->stop();
    ASSERT_TRUE(sixrounds);
    EXPECT_TRUE(wentdown);
    std::lock_guard g(m);
    // Lower bounds only: a loaded machine makes the rounds later, never earlier.
    for (size_t i = 1; i < 5; ++i)
        EXPECT_GE(rounds[i] - rounds[i - 1], std::chrono::milliseconds(300)) << "round " << i;
    // Rounds 0 to 4 are the five that take comms down; the gap after them is the first at the idle
    // pace of 900 ms.
    EXPECT_GE(rounds[5] - rounds[4], std::chrono::milliseconds(900));
}
