#include "comms/commsobject_client.h"

#include "comms/filespool.h"
#include "platform/debuglog/debuglog.h"
#include "support/commspeers.h"
#include "support/fakeframeserver.h"
#include "support/fakehub.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>

namespace {

struct Recorder {
    std::mutex lock;
    QStringList errors;
    std::vector<QByteArray> received;
    std::atomic<int> connects{0}, disconnects{0}, fails{0}, finished{0}, progress{0};
    std::atomic<bool> failSenderWasNull{false};
};

std::unique_ptr<zqcclientconnectobj> makeConnection(Recorder& r)
{
    auto c = std::make_unique<zqcclientconnectobj>(
        [&r](const QString& text, const std::exception&) {
            std::lock_guard lock(r.lock);
            r.errors << text;
        },
        QStringLiteral("test"));
    c->reconnectdelayms = 50;
    c->faileddelayms = 20;
    c->idledelayms = 5;
    c->workdelayms = 1;
    c->connecttimeoutms = 5000;
    c->downloadwaitms = 300;
    c->heartbeatunitms = 20;
    c->OnConnect = [&r](void*) { ++r.connects; };
    c->OnDisconnect = [&r](void*) { ++r.disconnects; };
    c->OnConnectFail = [&r](void* sender) {
        r.failSenderWasNull = sender == nullptr;
        ++r.fails;
    };
    c->ProcessMessageProc = [&r](void*, const QByteArray& frame) {
        std::lock_guard lock(r.lock);
        r.received.push_back(frame);
    };
    return c;
}

QList<QByteArray> payloads(const FakeFrameServer& s)
{
    QList<QByteArray> out;
    for (const auto& f : s.frames()) out << f.payload;
    return out;
}

} // namespace

TEST(comms_client, HostListTakesDAndPTagsInOrder)
{
    EXPECT_EQ(clientconnecthosts(QStringLiteral("<D1>a</D1><X1>b</X1><P1>c</P1><d2>e</d2><D2>f</D2>")),
              (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("f")}));
    EXPECT_TRUE(clientconnecthosts(QStringLiteral("<X1>a</X1>")).isEmpty());
}

TEST(comms_client, PriorityFramesOvertakeNormalOnesAndFrameGolden)
{
    FakeFrameServer server;
    Recorder r;
    auto c = makeConnection(r);
    // Queued before the connection exists: the priority frame still goes first.
    c->addsendmsg(QByteArray("N1"), false, false);
    c->addsendmsg(QByteArray("N2"), false, false);
    c->addsendmsg(QStringLiteral("P1"), true, false);
    ASSERT_TRUE(c->start(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("Default")));
    ASSERT_TRUE(server.waitFor([&] { return server.frames().size() >= 3; }));
    EXPECT_EQ(payloads(server), (QList<QByteArray>{"P1", "N1", "N2"}));
    // Queue id 0, spool flag off, message numbers from the object's counter.
    EXPECT_EQ(server.frames()[1].raw, QByteArray("\x01" "1" "000" "0002" "0001" "\x02" "N1"));
    EXPECT_EQ(server.frames()[0].raw, QByteArray("\x01" "1" "000" "0002" "0003" "\x02" "P1"));
    EXPECT_TRUE(c->getconnected());
    EXPECT_EQ(r.connects.load(), 1);
    // The same host, port and binding again keeps the connection.
    EXPECT_TRUE(c->start(QStringLiteral("127.0.0.1"), server.port(), QString()));
    // Frames the server sends reach the owner whole.
    const QByteArray frame = FakeHub::frame("hello", 9);
    server.send(frame);
    ASSERT_TRUE(server.waitFor([&] {
        std::lock_guard lock(r.lock);
        return !r.received.empty();
    }));
    {
        std::lock_guard lock(r.lock);
        EXPECT_EQ(r.received[0], frame);
    }
    c->stop();
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_FALSE(c->IsActive());
}

TEST(comms_client, DisconnectDropsPriorityQueueKeepsNormal)
{
    FakeFrameServer server;
    Recorder r;
    auto c = makeConnection(r);
    // On the first connection, before anything is written, both queues get a frame
    // and the server drops the connection: the next pass sees the loss first.
    c->OnConnect = [&](void*) {
        if (++r.connects != 1)
            return;
        c->addsendmsg(QByteArray("PRIO"), true, false);
        c->addsendmsg(QByteArray("NORM"), false, false);
        ASSERT_TRUE(server.waitFor([&] { return server.accepted() == 1; }));
        server.dropConnections();
    };
    ASSERT_TRUE(c->start(QStringLiteral("127.0.0.1"), server.port(), QString()));
    ASSERT_TRUE(server.waitFor([&] { return !server.frames().empty(); }));
    c->addsendmsg(QByteArray("END"), false, true);
    ASSERT_TRUE(server.waitFor([&] { return server.frames().size() >= 2; }));
    EXPECT_EQ(payloads(server), (QList<QByteArray>{"NORM", "END"}));
    EXPECT_EQ(server.frames()[0].connection, 2);
    EXPECT_EQ(r.disconnects.load(), 1);
    EXPECT_EQ(r.connects.load(), 2);
    c->stop();
}

TEST(comms_client, SecondHostToAnswerWins)
{
    // All three hosts listen. The second host's try waits until the first one's is
    // under way; the first (and the third, when it is tried at all) is held until
    // the second has won, so its connect completes only afterwards.
    FakeFrameServer second(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(second.listening());
    FakeFrameServer first(QStringLiteral("127.0.0.1"), second.port());
    FakeFrameServer third(QStringLiteral("127.0.0.3"), second.port());
    ASSERT_TRUE(first.listening());
    ASSERT_TRUE(third.listening());
    // The order is made by events alone: each try waits, without a time limit,
    // for the event it needs. Should the test end early, everything held is
    // let go before the connection is stopped.
    std::mutex m;
    std::condition_variable changed;
    bool firsttrying = false, won = false, over = false;
    Recorder r;
    auto c = makeConnection(r);
    struct letgo {
        std::mutex& m;
        std::condition_variable& changed;
        bool& over;
        ~letgo()
        {
            std::lock_guard lock(m);
            over = true;
            changed.notify_all();
        }
    } guard{m, changed, over};
    c->OnConnectTry = [&](const QString& host) {
        std::unique_lock lock(m);
        if (host == QStringLiteral("127.0.0.2")) {
            changed.wait(lock, [&] { return firsttrying || over; });
            return;
        }
        if (host == QStringLiteral("127.0.0.1"))
            firsttrying = true;
        changed.notify_all();
        changed.wait(lock, [&] { return won || over; });
    };
    c->OnConnect = [&](void*) {
        ++r.connects;
        std::lock_guard lock(m);
        won = true;
        changed.notify_all();
    };
    ASSERT_TRUE(c->multihoststart(QStringLiteral("<D1>127.0.0.1</D1><P1>127.0.0.2</P1><D2>127.0.0.3</D2>"),
                                  second.port(), QString()));
    ASSERT_TRUE(second.waitFor([&] { return c->status() == ccsconnected; }));
    EXPECT_EQ(c->connectedhost(), QStringLiteral("127.0.0.2"));
    // The first host's late connection completes and is closed at once (the third
    // may not be tried at all once the second has won).
    EXPECT_TRUE(first.waitFor([&] { return first.closedByClient() == 1; }));
    c->addsendmsg(QByteArray("X"), false, true);
    ASSERT_TRUE(second.waitFor([&] { return second.frames().size() == 1; }));
    EXPECT_EQ(r.connects.load(), 1);
    EXPECT_EQ(first.accepted(), 1);
    EXPECT_TRUE(first.frames().empty());
    EXPECT_TRUE(third.frames().empty());
    c->stop();
}

TEST(comms_client, SingleHostFailuresAreRetriedWithoutCounting)
{
    RefusingPort refusing;
    const quint16 dead = refusing.port();
    std::mutex m;
    int refused = 0;
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) {
        if (e.title.contains(QStringLiteral("zqcclientconnectobj.executeconnection ccsconnect : Socket Error # 10061"))) {
            std::lock_guard lock(m);
            ++refused;
        }
    });
    Recorder r;
    auto c = makeConnection(r);
    c->FailTimeOutCount = 0;
    ASSERT_TRUE(c->start(QStringLiteral("127.0.0.1"), dead, QString()));
    FakeFrameServer idle;
    // A refused connect is a connection-level error: logged, not reported, and a
    // single host's failures are not rounds, so the owner is never told.
    ASSERT_TRUE(idle.waitFor([&] {
        std::lock_guard lock(m);
        return refused >= 3;
    }));
    c->stop();
    vo::debuglog::setExtraSink({});
    EXPECT_EQ(r.fails.load(), 0);
    std::lock_guard lock(r.lock);
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join('\n').toStdString();
}

TEST(comms_client, AnswerOfAServerThatClosesAtOnceIsKept)
{
    // Each server reads the request, answers one frame and closes straight away.
    for (int i = 0; i < 5; ++i) {
        OneShotServer server(FakeHub::frame("ANSWER", 1));
        Recorder r;
        auto c = makeConnection(r);
        EXPECT_EQ(c->sendaresponsemessage(QStringLiteral("ASK"), QStringLiteral("127.0.0.1"), 5000, QString(),
                                          server.port()),
                  QStringLiteral("ANSWER"))
            << "run " << i;
        std::lock_guard lock(r.lock);
        EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join('\n').toStdString();
    }
}

TEST(comms_client, EmptyHostListReportsOnceAndWaits)
{
    Recorder r;
    auto c = makeConnection(r);
    ASSERT_TRUE(c->multihoststart(QStringLiteral("<X1>127.0.0.1</X1>"), 1, QString()));
    FakeFrameServer idle;
    ASSERT_TRUE(idle.waitFor([&] { return c->status() == ccswaitforterminate; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c->forceheartbeat();  // a wake-up does not start anything
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(r.fails.load(), 1);
    {
        std::lock_guard lock(r.lock);
        ASSERT_EQ(r.errors.size(), 1);
        EXPECT_TRUE(r.errors[0].startsWith(
            QStringLiteral("zqcclientconnectobj.executeconnection ccctmultiple : No Hosts Found [")));
    }
    c->stop();
}

TEST(comms_client, FailTimeOutCountCallsConnectFailAfterRounds)
{
    RefusingPort refusing;
    const quint16 dead = refusing.port();
    Recorder r;
    auto c = makeConnection(r);
    c->FailTimeOutCount = 2;
    c->reconnectdelayms = 2000;
    ASSERT_TRUE(c->multihoststart(QStringLiteral("<D1>127.0.0.1</D1>"), dead, QString()));
    FakeFrameServer idle;
    ASSERT_TRUE(idle.waitFor([&] { return r.fails.load() == 1; }));
    // Counting starts again, after the long delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(r.fails.load(), 1);
    c->stop();
}

TEST(comms_client, HeartbeatAfterSilenceAndOnRequest)
{
    FakeFrameServer server;
    Recorder r;
    auto c = makeConnection(r);
    c->heartbeat = true;
    c->Heartbeattime = 3;  // 3 units of 20 ms
    ASSERT_TRUE(c->start(QStringLiteral("127.0.0.1"), server.port(), QString()));
    ASSERT_TRUE(server.waitFor([&] { return !server.frames().empty(); }));
    EXPECT_EQ(server.frames()[0].payload, QByteArray("H^B"));
    c->stop();

    FakeFrameServer quiet;
    auto q = makeConnection(r);
    q->heartbeat = true;
    q->Heartbeattime = 100000;
    ASSERT_TRUE(q->start(QStringLiteral("127.0.0.1"), quiet.port(), QString()));
    ASSERT_TRUE(quiet.waitFor([&] { return q->status() == ccsconnected; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(quiet.frames().empty());
    q->forceheartbeat();
    ASSERT_TRUE(quiet.waitFor([&] { return quiet.frames().size() == 1; }));
    EXPECT_EQ(quiet.frames()[0].payload, QByteArray("H^B"));
}

TEST(comms_client, SpoolReplayedAndDeletedDamagedFileSetAside)
{
    QTemporaryDir dir;
    tfilespool spool(dir.filePath(QStringLiteral("spool")));
    spool.saverec(FakeHub::frame("S1", 1));
    spool.saverec(FakeHub::frame("S2", 2));
    // A later file whose second record claims more bytes than it holds.
    QFile bad(QDir(spool.workdir).filePath(QStringLiteral("99990101000000000.dhq")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    const QByteArray f3 = FakeHub::frame("S3", 3);
    bad.write(QByteArray("\x02\x00", 2) + QByteArray(1, char(f3.size())) + QByteArray(3, '\0') + f3 +
              QByteArray("\xFF\x00\x00\x00" "xx", 6));
    bad.close();

    FakeFrameServer server;
    Recorder r;
    auto c = makeConnection(r);
    c->FileSpooler = &spool;
    ASSERT_TRUE(c->start(QStringLiteral("127.0.0.1"), server.port(), QString()));
    // The connection is the spool's only reader: the test looks only once the
    // damaged file was reported, and at the files only after the stop.
    ASSERT_TRUE(server.waitFor([&] {
        std::lock_guard lock(r.lock);
        return !r.errors.isEmpty();
    }));
    c->addsendmsg(QByteArray("END"), false, true);
    ASSERT_TRUE(server.waitFor([&] { return server.frames().size() >= 4; }));
    EXPECT_EQ(payloads(server), (QList<QByteArray>{"S1", "S2", "S3", "END"}));
    c->stop();
    EXPECT_EQ(spool.getnextsize(), -1);
    // Kept for a look under another name, never replayed again.
    EXPECT_FALSE(QFile::exists(bad.fileName()));
    EXPECT_TRUE(QFile::exists(bad.fileName() + QStringLiteral(".bad")));
    EXPECT_EQ(spool.totalofqueues().files, 0);
    std::lock_guard lock(r.lock);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_TRUE(r.errors[0].contains(QStringLiteral("Invalid File Spool Size")));
}

TEST(comms_client, RawDownloadThenFramesAgain)
{
    FakeFrameServer server;
    const QByteArray after = FakeHub::frame("AFTER", 5);
    server.setRawReply("GET", QByteArray("HELLO") + after);
    Recorder r;
    auto c = makeConnection(r);
    QByteArray stream("old");
    c->DownloadStream = &stream;
    c->DownloadSize = 5;
    c->OnFileDownloadFinished = [&r](void* sender) {
        EXPECT_EQ(sender, nullptr);
        ++r.finished;
    };
    c->OnFileDownloadProgress = [&r](void*) { ++r.progress; };
    ASSERT_TRUE(c->start(QStringLiteral("127.0.0.1"), server.port(), QString()));
    c->addfiledownloadmsg(QByteArray("GET"), true);
    ASSERT_TRUE(server.waitFor([&] { return r.finished.load() == 1; }));
    EXPECT_EQ(stream, QByteArray("HELLO"));
    EXPECT_EQ(c->DownloadedBytes.load(), 5u);
    EXPECT_GE(r.progress.load(), 1);
    ASSERT_TRUE(server.waitFor([&] {
        std::lock_guard lock(r.lock);
        return !r.received.empty();
    }));
    std::lock_guard lock(r.lock);
    EXPECT_EQ(r.received[0], after);
}

TEST(comms_client, FailedRawDownloadReturnsToConnected)
{
    FakeFrameServer server;
    server.setRawReply("GET", QByteArray("abc"));  // 3 of the 10 bytes announced
    Recorder r;
    auto c = makeConnection(r);
    QByteArray stream;
    c->DownloadStream = &stream;
    c->DownloadSize = 10;
    c->OnFileDownloadFinished = [&r](void*) { ++r.finished; };
    ASSERT_TRUE(c->start(QStringLiteral("127.0.0.1"), server.port(), QString()));
    c->addfiledownloadmsg(QByteArray("GET"), true);
    ASSERT_TRUE(server.waitFor([&] { return r.fails.load() == 1; }));
    EXPECT_TRUE(r.failSenderWasNull.load());
    EXPECT_EQ(r.finished.load(), 0);
    ASSERT_TRUE(server.waitFor([&] { return c->status() == ccsconnected; }));
    // Still the same connection, and frames flow again.
    c->addsendmsg(QByteArray("NEXT"), false, true);
    ASSERT_TRUE(server.waitFor([&] { return server.frames().size() == 2; }));
    EXPECT_EQ(server.accepted(), 1);
    std::lock_guard lock(r.lock);
    ASSERT_FALSE(r.errors.isEmpty());
    EXPECT_TRUE(r.errors[0].startsWith(QStringLiteral("zqcclientconnectobj.executeconnection ccsfiledownload : ")));
}

TEST(comms_client, ForceCancelDuringDownloadClosesAndFails)
{
    FakeFrameServer server;
    server.setRawReply("GET", QByteArray(200000, 'z'));  // of 300000 announced
    Recorder r;
    auto c = makeConnection(r);
    QByteArray stream;
    c->DownloadStream = &stream;
    c->DownloadSize = 300000;
    c->downloadwaitms = 5000;
    c->OnFileDownloadFinished = [&r](void*) { ++r.finished; };
    zqcclientconnectobj* obj = c.get();
    c->OnFileDownloadProgress = [obj](void*) { obj->ForceCancel = true; };
    ASSERT_TRUE(c->start(QStringLiteral("127.0.0.1"), server.port(), QString()));
    c->addfiledownloadmsg(QByteArray("GET"), true);
    ASSERT_TRUE(server.waitFor([&] { return r.fails.load() == 1; }, 3000));  // well before the read limit
    EXPECT_TRUE(r.failSenderWasNull.load());
    EXPECT_EQ(r.finished.load(), 0);
    EXPECT_TRUE(server.waitFor([&] { return server.closedByClient() >= 1 && server.accepted() == 2; }));
}

// The owner asks for the download while the connection is already writing another
// frame: the raw reading starts right after the request itself is written, and
// the frame queued behind it waits until the download has ended.
TEST(comms_client, RawDownloadStartsOnlyOnceItsRequestIsWritten)
{
    FakeFrameServer server;
    const QByteArray after = FakeHub::frame("AFTER", 5);
    server.setRawReply("GET", QByteArray("HELLO") + after);
    Recorder r;
    auto c = makeConnection(r);
    QByteArray stream;
    c->DownloadStream = &stream;
    c->DownloadSize = 5;
    QStringList events; // the connection thread's writes and the download's end, in order
    c->OnFileDownloadFinished = [&](void*) {
        std::lock_guard lock(r.lock);
        events << QStringLiteral("finished");
        ++r.finished;
    };
    zqcclientconnectobj* obj = c.get();
    bool asked = false;
    c->OnFrameWritten = [&, obj](const QByteArray& frame) {
        const QByteArray payload = frame.mid(frame.indexOf('\x02') + 1);
        {
            std::lock_guard lock(r.lock);
            events << QString::fromLatin1(payload);
        }
        if (payload == "A" && !asked) {
            // In the middle of the flush that wrote A, as the owner's own thread may.
            asked = true;
            obj->addfiledownloadmsg(QByteArray("GET"), true);
            obj->addsendmsg(QByteArray("B"), false, true);
        }
    };
    ASSERT_TRUE(c->start(QStringLiteral("127.0.0.1"), server.port(), QString()));
    ASSERT_TRUE(server.waitFor([&] { return c->status() == ccsconnected; }));
    c->addsendmsg(QByteArray("A"), false, true);
    ASSERT_TRUE(server.waitFor([&] { return r.finished.load() == 1 || r.fails.load() > 0; }));
    EXPECT_TRUE(server.waitFor([&] {
        std::lock_guard lock(r.lock);
        return !r.received.empty() && events.size() >= 4 && server.frames().size() >= 3;
    }));
    EXPECT_EQ(payloads(server), (QList<QByteArray>{"A", "GET", "B"}));
    EXPECT_EQ(r.fails.load(), 0);
    EXPECT_EQ(stream, QByteArray("HELLO"));
    std::lock_guard lock(r.lock);
    EXPECT_EQ(events.join(QLatin1Char(' ')), QStringLiteral("A GET finished B"));
    // The bytes after the file are read as frames again, and nothing before it was.
    EXPECT_EQ(r.received, std::vector<QByteArray>{after});
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(QLatin1Char('\n')).toStdString();
}

TEST(comms_client, OneShotSendsAndTunnelData)
{
    FakeFrameServer server;
    server.setRawReply("ASK", FakeHub::frame("ANSWER", 1) + FakeHub::frame("LATER", 2));
    Recorder r;
    auto c = makeConnection(r);
    EXPECT_TRUE(c->sendamessage(QStringLiteral("ONE"), QStringLiteral("127.0.0.1"), server.port(), QString()));
    EXPECT_EQ(c->sendaresponsemessage(QStringLiteral("ASK"), QStringLiteral("127.0.0.1"), 2000, QStringLiteral("default"),
                                      server.port()),
              QStringLiteral("ANSWER"));
    ASSERT_TRUE(server.waitFor([&] { return server.frames().size() == 2; }));
    EXPECT_EQ(payloads(server), (QList<QByteArray>{"ONE", "ASK"}));
    EXPECT_EQ(server.accepted(), 2);
    EXPECT_FALSE(c->waitfornotbusy());

    RefusingPort refusing;
    const quint16 dead = refusing.port();
    EXPECT_FALSE(c->sendamessage(QByteArray("X"), QStringLiteral("127.0.0.1"), dead, QString()));
    {
        std::lock_guard lock(r.lock);
        ASSERT_EQ(r.errors.size(), 1);
        EXPECT_TRUE(r.errors[0].startsWith(QStringLiteral("zqcclientconnectobj.sendamessage : Open Connection : ")));
    }

    // Tunnel data: a header, then the bytes as they stand, on the running connection.
    ASSERT_TRUE(c->start(QStringLiteral("127.0.0.1"), server.port(), QString()));
    ASSERT_TRUE(server.waitFor([&] { return c->status() == ccsconnected; }));
    c->sendtunneldata(QByteArray("TUNNEL"));
    ASSERT_TRUE(server.waitFor([&] { return server.frames().size() == 3; }));
    EXPECT_EQ(server.frames()[2].payload, QByteArray("TUNNEL"));
    EXPECT_EQ(server.frames()[2].raw.left(5), QByteArray("\x01" "1000"));
}

// The waits between passes are far longer than the test may take: frames the
// server sends are still handed on as they come, each ending the wait.
TEST(comms_client, InputEndsTheWaitBetweenPasses)
{
    FakeFrameServer server;
    Recorder r;
    auto c = makeConnection(r);
    c->idledelayms = c->workdelayms = 600000;
    ASSERT_TRUE(c->start(QStringLiteral("127.0.0.1"), server.port(), QString()));
    ASSERT_TRUE(server.waitFor([&] { return c->status() == ccsconnected && server.accepted() == 1; }));
    for (int i = 1; i <= 3; ++i) {
        server.send(FakeHub::frame("F" + QByteArray::number(i), quint16(i)));
        ASSERT_TRUE(server.waitFor([&] {
            std::lock_guard lock(r.lock);
            return int(r.received.size()) == i;
        })) << "frame " << i;
    }
    {
        std::lock_guard lock(r.lock);
        EXPECT_EQ(r.received.back(), FakeHub::frame("F3", 3));
    }
    // A stop still ends the wait at once.
    c->stop();
    EXPECT_FALSE(c->IsActive());
}

// Every frame reaches the owner once, whole and in order, however the bytes are
// cut on the wire: frames around each size where the receive path may handle a
// frame differently (a page, a read of 64 or 256 kB, the short header's largest
// payload and the long header's smallest), sent in pieces that end inside
// headers, inside payloads and on frame boundaries, while the owner keeps every
// frame it got or only a copy of it (so any buffer the frames came in is free to
// be read into again), handed on by the decoder's thread or the reading one.
class comms_client_cuts : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(comms_client_cuts, EveryFrameArrivesWholeAndInOrderHoweverTheBytesAreCut)
{
    const auto [keepframes, onreadingthread] = GetParam();
    FakeFrameServer server;
    Recorder r;
    auto c = makeConnection(r);
    c->deliveronreadingthread = onreadingthread;
    if (!keepframes)
        c->ProcessMessageProc = [&r](void*, const QByteArray& frame) {
            std::lock_guard lock(r.lock);
            r.received.push_back(QByteArray(frame.constData(), frame.size()));
        };
    ASSERT_TRUE(c->start(QStringLiteral("127.0.0.1"), server.port(), QString()));
    ASSERT_TRUE(server.waitFor([&] { return c->status() == ccsconnected && server.accepted() == 1; }));
    const qsizetype sizes[] = {0,     1,     13,    4081,  4082,  4083,  4096,  6000,  65535, 65536,
                               70000, 1000,  131072, 262130, 262131, 262144, 300000, 2,   4097,  5};
    const qsizetype pieces[] = {1, 7, 14, 15, 4096, 65536, 100000, 262144, 262145, 3};
    std::vector<QByteArray> sent;
    QByteArray wire;
    quint16 no = 0;
    for (int round = 0; round < 6; ++round)
        for (qsizetype n : sizes) {
            QByteArray payload(n, Qt::Uninitialized);
            for (qsizetype i = 0; i < n; ++i)
                payload[i] = char('a' + (sent.size() + i) % 23);
            sent.push_back(packageVelmoracommsframe(payload, 0, false, ++no));
            wire += sent.back();
        }
    qsizetype at = 0;
    for (std::size_t k = 0; at < wire.size(); ++k) {
        const qsizetype n = qMin(pieces[k % std::size(pieces)], wire.size() - at);
        server.send(wire.mid(at, n));
        at += n;
    }
    ASSERT_TRUE(server.waitFor(
        [&] {
            std::lock_guard lock(r.lock);
            return r.received.size() >= sent.size();
        },
        30000));
    c->stop();
    std::lock_guard lock(r.lock);
    ASSERT_EQ(r.received.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(r.received[i], sent[i]) << "frame " << i << " of " << sent[i].size() << " bytes";
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Owners, comms_client_cuts, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& i) {
                             return std::string(std::get<0>(i.param) ? "FramesKept" : "CopiesKept") +
                                    (std::get<1>(i.param) ? "OnTheReadingThread" : "");
                         });

// Requests and their answers in turn, with the connection's own pass timers far
// longer than the test's wait: only the wake of a queued request and the arrival
// of input move the connection, so a wake-up lost or input left unread between
// passes holds an answer and shows here.
TEST(comms_client, AnswersInTurnComeWithoutWaitingForThePassTimer)
{
    FakeFrameServer server;
    Recorder r;
    auto c = makeConnection(r);
    c->idledelayms = 600000;
    c->workdelayms = 600000;
    constexpr int kTurns = 300;
    std::vector<QByteArray> answers;
    for (int i = 0; i < kTurns; ++i) {
        // Answers of a few bytes, of more than a page and of more than a short header holds.
        const qsizetype n = i % 3 == 0 ? 20 : i % 3 == 1 ? 5000 + i : 70000 + i;
        answers.push_back(packageVelmoracommsframe(QByteArray(n, char('a' + i % 26)), 0, false, quint16(i + 1)));
        server.setRawReply(QByteArray("ask ") + QByteArray::number(i), answers.back());
    }
    ASSERT_TRUE(c->start(QStringLiteral("127.0.0.1"), server.port(), QString()));
    ASSERT_TRUE(server.waitFor([&] { return c->status() == ccsconnected && server.accepted() == 1; }));
    for (int i = 0; i < kTurns; ++i) {
        c->addsendmsg(QByteArray("ask ") + QByteArray::number(i), false, true);
        ASSERT_TRUE(server.waitFor(
            [&] {
                std::lock_guard lock(r.lock);
                return r.received.size() == std::size_t(i + 1);
            },
            20000))
            << "no answer to request " << i;
    }
    c->stop();
    std::lock_guard lock(r.lock);
    for (int i = 0; i < kTurns; ++i)
        ASSERT_EQ(r.received[std::size_t(i)], answers[std::size_t(i)]) << "answer " << i;
}

// The owner hears that the frames waiting have been handed on after the last
// of them, so it may act on the frames of one read together: frames sent in
// one write come before one such notice, and every frame comes before the
// notice that follows it.
TEST(comms_client, TheFramesOfAReadAreFollowedByTheNoticeThatTheyWereHandedOn)
{
    for (const bool onreadingthread : {false, true}) {
        SCOPED_TRACE(onreadingthread);
        FakeFrameServer server;
        Recorder r;
        auto c = makeConnection(r);
        c->deliveronreadingthread = onreadingthread;
        std::vector<std::size_t> notices; // frames received when each notice came
        c->OnFramesDelivered = [&](void* sender) {
            EXPECT_EQ(sender, c.get());
            std::lock_guard lock(r.lock);
            notices.push_back(r.received.size());
        };
        c->idledelayms = c->workdelayms = 600000;
        ASSERT_TRUE(c->start(QStringLiteral("127.0.0.1"), server.port(), QString()));
        ASSERT_TRUE(server.waitFor([&] { return c->status() == ccsconnected && server.accepted() == 1; }));
        server.send(FakeHub::frame("A", 1) + FakeHub::frame("B", 2) + FakeHub::frame("C", 3));
        ASSERT_TRUE(server.waitFor([&] {
            std::lock_guard lock(r.lock);
            return !notices.empty() && notices.back() == 3;
        }));
        server.send(FakeHub::frame("D", 4));
        ASSERT_TRUE(server.waitFor([&] {
            std::lock_guard lock(r.lock);
            return notices.back() == 4;
        }));
        c->stop();
        std::lock_guard lock(r.lock);
        ASSERT_EQ(r.received.size(), std::size_t(4));
        EXPECT_EQ(r.received[0], FakeHub::frame("A", 1));
        EXPECT_EQ(r.received[3], FakeHub::frame("D", 4));
        // Each notice follows new frames; the three of one write share one.
        for (std::size_t i = 1; i < notices.size(); ++i)
            EXPECT_GT(notices[i], notices[i - 1]);
        EXPECT_EQ(std::count(notices.begin(), notices.end(), std::size_t(3)), 1);
        EXPECT_TRUE(std::find(notices.begin(), notices.end(), std::size_t(1)) == notices.end() &&
                    std::find(notices.begin(), notices.end(), std::size_t(2)) == notices.end())
            << "frames of one write were announced apart";
    }
}

// Set to, the connection's own thread (the one its connect notice runs on)
// hands on the frames and the notice after them, with no second thread woken
// for a read; otherwise the decoder's thread does.
TEST(comms_client, OnTheReadingThreadFramesAndTheirNoticeComeOnTheConnectionsOwnThread)
{
    for (const bool onreadingthread : {false, true}) {
        SCOPED_TRACE(onreadingthread);
        FakeFrameServer server;
        Recorder r;
        auto c = makeConnection(r);
        c->deliveronreadingthread = onreadingthread;
        std::thread::id connecting;
        std::vector<std::thread::id> handing; // of each frame, then of each notice
        c->OnConnect = [&](void*) {
            std::lock_guard lock(r.lock);
            connecting = std::this_thread::get_id();
            ++r.connects;
        };
        c->ProcessMessageProc = [&](void*, const QByteArray& frame) {
            std::lock_guard lock(r.lock);
            r.received.push_back(frame);
            handing.push_back(std::this_thread::get_id());
        };
        c->OnFramesDelivered = [&](void*) {
            std::lock_guard lock(r.lock);
            handing.push_back(std::this_thread::get_id());
        };
        ASSERT_TRUE(c->start(QStringLiteral("127.0.0.1"), server.port(), QString()));
        ASSERT_TRUE(server.waitFor([&] { return c->status() == ccsconnected && server.accepted() == 1; }));
        server.send(FakeHub::frame("A", 1) + FakeHub::frame("B", 2));
        ASSERT_TRUE(server.waitFor([&] {
            std::lock_guard lock(r.lock);
            return r.received.size() == 2 && handing.size() >= 3;
        }));
        c->stop();
        std::lock_guard lock(r.lock);
        ASSERT_NE(connecting, std::thread::id());
        for (const std::thread::id& t : handing) {
            EXPECT_NE(t, std::this_thread::get_id());
            EXPECT_EQ(t == connecting, onreadingthread);
        }
    }
}
