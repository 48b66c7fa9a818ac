#include "platform/net/tcpclient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace vo::net;

namespace {

// A one-connection listener on 127.0.0.1 with an ephemeral port.
struct Listener {
    int fd = -1;
    quint16 port = 0;
    int peer = -1;
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener()
    {
        if (peer >= 0)
            ::close(peer);
        ::close(fd);
    }
    void accept() { peer = ::accept(fd, nullptr, nullptr); }
    void send(const QByteArray& b) { ASSERT_EQ(::send(peer, b.constData(), b.size(), 0), b.size()); }
    QByteArray recvAll(qsizetype n)
    {
        QByteArray out;
        char buf[4096];
        while (out.size() < n) {
            ssize_t r = ::recv(peer, buf, sizeof buf, 0);
            if (r <= 0)
                break;
            out.append(buf, r);
        }
        return out;
    }
    void closePeer()
    {
        ::close(peer);
        peer = -1;
    }
};

quint16 freePort()
{
    Listener l;
    return l.port;  // closed again when l goes: nobody listens there afterwards
}

} // namespace

TEST(NetTcpClient, ReadsAndWritesOverLoopbackWithLocalBind)
{
    Listener l;
    TcpClient c;
    int connects = 0, disconnects = 0;
    c.setOnConnected([&] { ++connects; });
    c.setOnDisconnected([&] { ++disconnects; });
    c.connect("127.0.0.1", l.port, "127.0.0.1", 2000);
    l.accept();
    EXPECT_TRUE(c.connected());
    EXPECT_EQ(connects, 1);

    EXPECT_FALSE(c.readable(0));
    l.send(QByteArray("head\x02", 5) + "rest12345");
    EXPECT_EQ(c.readUntil('\x02', 2000), QByteArray("head\x02", 5));
    EXPECT_EQ(c.readExactly(4, 2000), QByteArray("rest"));
    EXPECT_EQ(c.readAvailable(), QByteArray("12345"));

    QByteArray big(1 << 20, 'x');
    std::thread reader([&] { EXPECT_EQ(l.recvAll(big.size()).size(), big.size()); });
    c.writeAll(big, 5000);
    reader.join();

    c.disconnect();
    EXPECT_FALSE(c.connected());
    EXPECT_EQ(disconnects, 1);
    c.disconnect();
    EXPECT_EQ(disconnects, 1);
}

TEST(NetTcpClient, ReadUntilRefusesALineOverItsLimit)
{
    Listener l;
    TcpClient c;
    c.connect("127.0.0.1", l.port);
    l.accept();
    // A line that fits exactly, stop byte included, is read; what follows stays.
    l.send(QByteArray("abc\x02" "de\x02", 7));
    EXPECT_EQ(c.readUntil('\x02', 2000, 4), QByteArray("abc\x02", 4));
    EXPECT_EQ(c.readUntil('\x02', 2000, 3), QByteArray("de\x02", 3));
    // One byte more is refused, whether the stop byte is already there or never comes;
    // the sender keeps the line open, so only the limit can end the read.
    const struct { QByteArray sent; qsizetype max; } cases[] = {
        {QByteArray("abcd\x02", 5), 4},
        {QByteArray(20000, 'x'), 1000},
    };
    for (const auto& k : cases) {
        l.send(k.sent);
        try {
            c.readUntil('\x02', 10000, k.max);
            ADD_FAILURE() << "the long line was read";
        } catch (const SocketError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Other);
        }
        c.discardInput();
    }
}

TEST(NetTcpClient, ErrorsCarryTheirKindAndText)
{
    struct Case {
        const char* name;
        ErrorKind kind;
        const char* textStart;
    };
    auto expectError = [](auto&& fn, ErrorKind kind, const QString& start) {
        try {
            fn();
            ADD_FAILURE() << "no error, expected " << start.toStdString();
        } catch (const SocketError& e) {
            EXPECT_EQ(e.kind(), kind) << e.what();
            EXPECT_TRUE(e.text().startsWith(start)) << e.what();
        }
    };

    TcpClient c;
    expectError([&] { c.connect("127.0.0.1", freePort()); }, ErrorKind::Refused,
                "Socket Error # 10061");
    expectError([&] { c.connect("host.invalid", 80); }, ErrorKind::HostNotFound,
                "Socket Error # 11001");
    expectError([&] { c.readAvailable(); }, ErrorKind::NotConnected, "Disconnected.");

    {
        Listener l;
        c.connect("127.0.0.1", l.port);
        l.accept();
        l.send("last");
        l.closePeer();
        ASSERT_TRUE(c.readable(2000));
        // Bytes sent before the close are delivered before the close is reported.
        QByteArray got;
        expectError([&] {
            for (int i = 0; i < 50; ++i) {
                got += c.readAvailable();
                c.readable(100);
            }
        }, ErrorKind::ClosedByPeer, "Connection Closed Gracefully.");
        EXPECT_EQ(got, "last");
        EXPECT_FALSE(c.connected());
    }
    {
        Listener l;
        c.connect("127.0.0.1", l.port);
        l.accept();
        expectError([&] { c.readExactly(3, 50); }, ErrorKind::TimedOut, "Socket Error # 10060");
    }
}

TEST(NetTcpClient, WakeEventEndsAWaitAtOnce)
{
    Listener l;
    WakeEvent wake;
    TcpClient c;
    c.setWakeEvent(&wake);
    c.connect("127.0.0.1", l.port);
    l.accept();

    auto start = std::chrono::steady_clock::now();
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        wake.set();
    });
    try {
        c.readUntil('\n', 10000);
        ADD_FAILURE() << "the read was not interrupted";
    } catch (const SocketError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Woken);
    }
    waker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(wake.isSet());
    wake.reset();
    EXPECT_FALSE(wake.isSet());
    EXPECT_FALSE(wake.wait(10));
    EXPECT_TRUE(c.connected());  // a wake-up is no connection failure
}

TEST(NetTcpClient, ReadAvailableTakesAllThatWaitsWholeAndInOrderPastItsFirstChunk)
{
    Listener l;
    TcpClient c;
    c.connect("127.0.0.1", l.port);
    l.accept();
    // Sizes around the first chunk and the growth of the room after it; every
    // byte tells its place, so a piece put at the wrong offset shows.
    for (const qsizetype size : {qsizetype(1), qsizetype(65535), qsizetype(65536), qsizetype(65537),
                                 qsizetype(3 * 65536 + 7), qsizetype(3 << 20)}) {
        QByteArray sent(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            sent[i] = char((i * 7 + i / 251) & 0xFF);
        std::thread writer([&] { l.send(sent); });
        QByteArray got;
        while (got.size() < size && c.readable(10000))
            got += c.readAvailable();
        writer.join();
        ASSERT_EQ(got.size(), size);
        EXPECT_TRUE(got == sent) << "size " << size;
    }
}

// Reads into one kept array: each gets all that waits, whole; the array's
// room is used again while no one else holds it, and an array still held
// elsewhere (a frame of the last read kept by its owner) is left as it was.
TEST(NetTcpClient, ReadsIntoAKeptArrayUseItsRoomAndLeaveWhatOthersHoldAlone)
{
    Listener l;
    TcpClient c;
    c.connect("127.0.0.1", l.port);
    l.accept();
    QByteArray into;
    QByteArray held, heldwas;
    int round = 0;
    for (const qsizetype size : {qsizetype(3 * 65536 + 7), qsizetype(1000), qsizetype(65536), qsizetype(20),
                                 qsizetype(70000), qsizetype(5)}) {
        SCOPED_TRACE(size);
        QByteArray sent(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            sent[i] = char((i * 13 + round) & 0xFF);
        const bool keep = ++round % 3 == 2;
        std::thread writer([&] { l.send(sent); });
        QByteArray got;
        const char* room = into.constData();
        const qsizetype roomsize = into.capacity();
        while (got.size() < size && c.readable(10000)) {
            c.readAvailable(into);
            ASSERT_FALSE(into.isEmpty());
            // The first read of a small message goes into the room it had.
            if (got.isEmpty() && !keep && roomsize >= size && held.isEmpty()) {
                EXPECT_EQ(into.constData(), room);
            }
            got += into;
        }
        writer.join();
        EXPECT_TRUE(got == sent);
        EXPECT_TRUE(held == heldwas) << "an array held elsewhere was written into";
        if (keep) {
            held = into;
            heldwas = QByteArray(into.constData(), into.size());
        } else {
            held.clear();
            heldwas.clear();
        }
    }
}

TEST(NetTcpClient, InputReadIsAcknowledgedAtOnceSoAPeerHoldingBackASmallWriteSendsItWithoutDelay)
{
    // The peer keeps Nagle's rule, as a TCP socket does unless told not to: a
    // small write waits while an earlier one is unacknowledged. A client that
    // has just answered what it read (a request after the server's greeting,
    // as every link starts) is put by the kernel into its interactive mode,
    // where acknowledgements wait for a reply or for a timer of 40 ms or more.
    Listener l;
    TcpClient c;
    c.connect("127.0.0.1", l.port);
    l.accept();
    // A round where the timer came between the two writes (the second went at
    // once) or between the hold and the client's read (both came before it),
    // as on a busy machine, shows nothing: it is tried again.
    bool shown = false;
    for (int round = 0; round < 20 && !shown; ++round) {
        l.send("hello");
        ASSERT_TRUE(c.readable(10000));
        ASSERT_EQ(c.readAvailable(), "hello");
        c.writeAll("request");
        ASSERT_EQ(l.recvAll(7), "request");
        l.send("A"); // nothing unacknowledged: it goes at once
        l.send("B"); // held until "A" is acknowledged
        int held = 0;
        ASSERT_EQ(::ioctl(l.peer, SIOCOUTQNSD, &held), 0);
        QByteArray got;
        while (got.isEmpty() && c.readable(10000))
            got = c.readAvailable();
        if (held == 0 || got == "AB") {
            while (got.size() < 2 && c.readable(10000))
                got += c.readAvailable();
            ASSERT_EQ(got, "AB");
            continue;
        }
        shown = true;
        EXPECT_EQ(got, "A");
        // The read acknowledged "A" there and then, so the held write has already
        // come over the loopback; without it "B" would still wait for the timer.
        EXPECT_TRUE(c.readable(0)) << "the held write did not come with the read's acknowledgement";
        EXPECT_EQ(c.readAvailable(), "B");
    }
    ASSERT_TRUE(shown) << "the peer never held a small write back until the client read";
}
