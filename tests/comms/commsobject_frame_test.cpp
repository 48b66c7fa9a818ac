#include "comms/commsobject_frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

QByteArray bytes(const char* s, int n) { return QByteArray(s, n); }

// Collects what a decoder delivers, on the decoder's thread.
struct Collector {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<QByteArray> frames;
    std::vector<QString> errors;

    zqVelmoraServicePacketDecoder::apacketproc packetproc()
    {
        return [this](const QByteArray& f) {
            std::lock_guard g(lock);
            frames.push_back(f);
            arrived.notify_all();
        };
    }
    acommserrorproc errorproc()
    {
        return [this](const QString& t, const std::exception&) {
            std::lock_guard g(lock);
            errors.push_back(t);
        };
    }
    size_t count()
    {
        std::lock_guard g(lock);
        return frames.size();
    }
    // Waits until n frames arrived (the limit only ends a failing test); frames come
    // in arrival order, so an unwanted one shows up ahead of the ones waited for.
    std::vector<QByteArray> waitFor(size_t n, int ms = 10000)
    {
        std::unique_lock g(lock);
        arrived.wait_for(g, std::chrono::milliseconds(ms), [&] { return frames.size() >= n; });
        return frames;
    }
    std::vector<QString> errorsSeen()
    {
        std::lock_guard g(lock);
        return errors;
    }
};

QByteArray frameOf(const QByteArray& payload, quint16 msgno = 0)
{
    return packageVelmoracommsmessage(payload, 0, false, msgno);
}

} // namespace

TEST(CommsFrame, GoldenHeaders)
{
    quint16 counter = 0;
    EXPECT_EQ(packageVelmoracommsmessage(QString("05ABC"), 0, false, counter),
              bytes("\x01" "100000050001" "\x02" "05ABC", 19));
    EXPECT_EQ(counter, 1);

    counter = 0;
    EXPECT_EQ(packageVelmoracommsmessage(QByteArray(), 0, false, counter), bytes("\x01" "100000000001" "\x02", 14));

    // Queue id and spool flag as a hub would set them; upper-case hex everywhere.
    counter = 0x00A9;
    EXPECT_EQ(packageVelmoracommsmessage(QByteArray("x"), 0x1F, true, counter),
              bytes("\x01" "11F1000100AA" "\x02" "x", 15));

    // Text goes out as Windows-1252.
    counter = 0;
    EXPECT_EQ(packageVelmoracommsmessage(QString::fromUtf8("\xE2\x82\xAC"), 0, false, counter),
              bytes("\x01" "100000010001" "\x02" "\x80", 15));

    counter = 0;
    QByteArray longest(65535, 'a');
    QByteArray f1 = packageVelmoracommsmessage(longest, 0, false, counter);
    EXPECT_EQ(f1.left(14), bytes("\x01" "1000FFFF0001" "\x02", 14));
    EXPECT_EQ(f1.size(), 14 + 65535);

    QByteArray longer(65536, 'b');
    QByteArray f2 = packageVelmoracommsmessage(longer, 0, false, counter);
    EXPECT_EQ(f2.left(18), bytes("\x01" "200000040002" "\x02" "\x00\x00\x01\x00", 18));
    EXPECT_EQ(f2.size(), 18 + 65536);
    EXPECT_EQ(f2.mid(18), longer);

    // The header builder: same header, counter advances, no payload.
    EXPECT_EQ(packageVelmoracommsheader(longer, 0, false, counter), bytes("\x01" "200000040003" "\x02" "\x00\x00\x01\x00", 18));
    EXPECT_EQ(counter, 3);
}

TEST(CommsFrame, MessageNumberWrapsToOneNeverZero)
{
    quint16 counter = 65534;
    EXPECT_EQ(packageVelmoracommsmessage(QByteArray(), 0, false, counter).mid(9, 4), "FFFF");
    EXPECT_EQ(packageVelmoracommsmessage(QByteArray(), 0, false, counter).mid(9, 4), "0001");
    EXPECT_EQ(counter, 1);
}

TEST(CommsDecoder, SplitAtEveryByteBoundaryDeliversWholeFramesInOrder)
{
    const std::vector<QByteArray> sent = {frameOf("05hello", 7), frameOf(QByteArray(), 8), frameOf("00\x01\x02 inner", 9)};
    QByteArray stream;
    for (const auto& f : sent)
        stream += f;

    for (qsizetype k = 0; k <= stream.size(); ++k) {
        Collector c;
        zqVelmoraServicePacketDecoder d(c.errorproc(), c.packetproc());
        d.addtobuffer(stream.left(k));
        d.addtobuffer(stream.mid(k));
        EXPECT_EQ(c.waitFor(sent.size()), sent) << "split at " << k;
    }

    // A long frame byte by byte, then several frames and a partial one in one read.
    Collector c;
    zqVelmoraServicePacketDecoder d(c.errorproc(), c.packetproc());
    QByteArray big = frameOf(QByteArray(70000, 'z'), 1);
    for (char ch : big)
        d.addtobuffer(QByteArray(1, ch));
    QByteArray partial = frameOf("05tail", 2);
    d.addtobuffer(stream + partial.left(10));
    auto got = c.waitFor(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], big);
    EXPECT_EQ(framepayload(got[0]), QByteArray(70000, 'z'));
    d.addtobuffer(partial.mid(10));
    got = c.waitFor(5);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[4], partial);
    EXPECT_EQ(framepayload(got[4]), "05tail");
}

TEST(CommsDecoder, BrokenInputIsSkippedAndTheNextFrameDelivered)
{
    const QByteArray good = frameOf("04ok", 5);
    struct Case {
        const char* name;
        QByteArray junk;
    } cases[] = {
        {"garbage without start byte", QByteArray("noise \x02\x03 more", 14)},
        {"header cut short by 0x02", bytes("\x01" "10000" "\x02", 7)},
        {"14 bytes without 0x02", bytes("\x01" "1000000000001" "X", 14)},
        {"non-hexadecimal header", bytes("\x01" "10000G000001" "\x02", 14)},
        // The valid frame starts inside the run that is discarded.
        {"frame inside a discarded run", bytes("\x01" "1", 2)},
        {"stray start bytes", bytes("\x01\x01\x01", 3)},
    };
    for (const auto& tc : cases) {
        Collector c;
        zqVelmoraServicePacketDecoder d(c.errorproc(), c.packetproc());
        d.addtobuffer(tc.junk + good);
        auto got = c.waitFor(1);
        ASSERT_EQ(got.size(), 1u) << tc.name;
        EXPECT_EQ(got[0], good) << tc.name;
        EXPECT_TRUE(c.errors.empty()) << tc.name;
    }
}

// A stray start byte less than a header's length before a frame, or a broken header
// that holds a frame's start, would take the frame's first bytes into a header that
// fails; the search resumes right after the failed header's start byte, so the frame
// still comes, whether the bytes arrive at once or one by one.
TEST(CommsDecoder, FrameRightBehindAStrayOrBrokenHeaderStillComes)
{
    const QByteArray good = frameOf("04ok", 5);
    struct Case {
        const char* name;
        QByteArray before;
    } cases[] = {
        {"stray 0x01 one byte before", bytes("\x01", 1)},
        {"stray 0x01 three bytes before", bytes("\x01" "AB", 3)},
        {"broken header holding the frame start", bytes("\x01" "1G00", 5)},
        {"header of hex digits holding the frame start", bytes("\x01" "10000000", 9)},
    };
    for (const auto& tc : cases) {
        for (bool bytewise : {false, true}) {
            Collector c;
            zqVelmoraServicePacketDecoder d(c.errorproc(), c.packetproc());
            const QByteArray stream = tc.before + good + frameOf("05next", 6);
            if (bytewise) {
                for (char ch : stream)
                    d.addtobuffer(QByteArray(1, ch));
            } else {
                d.addtobuffer(stream);
            }
            auto got = c.waitFor(2);
            ASSERT_EQ(got.size(), 2u) << tc.name << (bytewise ? " (byte by byte)" : "");
            EXPECT_EQ(got[0], good) << tc.name << (bytewise ? " (byte by byte)" : "");
            EXPECT_TRUE(c.errorsSeen().empty()) << tc.name;
        }
    }
}

TEST(CommsDecoder, OtherVersionDigitsReadAnExtendedLength)
{
    Collector c;
    zqVelmoraServicePacketDecoder d(c.errorproc(), c.packetproc());
    // Version "3" with length field 0004: four length bytes, then the payload.
    QByteArray v3 = bytes("\x01" "300000040001" "\x02" "\x03\x00\x00\x00" "abc", 21);
    // Version "9" with a length field of 8: eight bytes follow the header, the last four
    // giving a payload length that the bytes already held cover.
    QByteArray v9 = bytes("\x01" "900000080002" "\x02" "ABCD" "\x01\x00\x00\x00", 22);
    d.addtobuffer(v3 + v9 + frameOf("05next", 3));
    auto got = c.waitFor(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], v3);
    EXPECT_EQ(framepayload(got[0]), "abc");
    EXPECT_EQ(got[1], v9);
    EXPECT_EQ(framepayload(got[2]), "05next");
}

TEST(CommsDecoder, HostileLengthHoldsOnlyWhatArrived)
{
    Collector c;
    zqVelmoraServicePacketDecoder d(c.errorproc(), c.packetproc());
    d.setIDVal(QStringLiteral("hub"));
    EXPECT_EQ(d.maxpayloadsize(), kFrameDefaultMaxPayload);
    // A length over the limit is refused at once: nothing is held for it, the refusal is
    // reported, and the frame right behind it in the same read still comes.
    d.addtobuffer(bytes("\x01" "200000040001" "\x02" "\xFF\xFF\xFF\xFF" "xy", 20) + frameOf("05after", 2));
    auto got = c.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(framepayload(got[0]), "05after");
    EXPECT_LT(d.heldbytes(), 1024);
    const auto errors = c.errorsSeen();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith("zqVelmoraServicePacketDecoder.addtobuffer [hub] : ")) << errors[0].toStdString();

    // Under the limit a long frame holds only the bytes that arrived, not its announced size.
    d.setmaxpayloadsize(8 * 1024 * 1024);
    const QByteArray payload(6 * 1024 * 1024, 'p');
    const QByteArray big = frameOf(payload, 3);
    d.addtobuffer(big.left(20));
    EXPECT_LT(d.heldbytes(), 64 * 1024);
    d.addtobuffer(big.mid(20));
    got = c.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], big);

    // The limit is the connection's: one byte over it is refused, a short frame too.
    d.setmaxpayloadsize(4);
    d.addtobuffer(frameOf("12345", 4) + frameOf("1234", 5));
    got = c.waitFor(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(framepayload(got[2]), "1234");
    EXPECT_EQ(c.errorsSeen().size(), 2u);
}

TEST(CommsDecoder, SingleResponseKeepsOnlyTheFirstPayload)
{
    Collector c;
    zqVelmoraServicePacketDecoder d(c.errorproc(), c.packetproc());
    d.setSingleResponsePacket(true);
    QByteArray longPayload(70000, 'q');
    d.addtobuffer(frameOf(longPayload, 1) + frameOf("second", 2));
    // Both frames were queued before addtobuffer returned; an empty queue means both were handled.
    ASSERT_TRUE(d.waitforemptyqueue());
    EXPECT_TRUE(d.ResponseReceived());
    EXPECT_EQ(d.ResponseMessage(), longPayload);
    EXPECT_EQ(c.count(), 0u);
}

TEST(CommsDecoder, FailingPacketProcedureIsReportedAndTheNextFrameStillComes)
{
    std::mutex m;
    std::vector<QByteArray> seen;
    std::vector<QString> errors;
    zqVelmoraServicePacketDecoder d(
        [&](const QString& t, const std::exception&) {
            std::lock_guard g(m);
            errors.push_back(t);
        },
        [&](const QByteArray& f) {
            {
                std::lock_guard g(m);
                seen.push_back(f);
            }
            if (framepayload(f) == "bad")
                throw std::runtime_error("boom");
        });
    d.addtobuffer(frameOf("bad", 1) + frameOf("good", 2));
    ASSERT_TRUE(d.waitforemptyqueue());
    EXPECT_TRUE(d.waitfornotbufferbusy());
    std::lock_guard g(m);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(framepayload(seen[1]), "good");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "zqVelmoraServicePacketDecoder.processpacketqueue Process Packet Routine : boom");
}

TEST(CommsDecoder, RandomInputInterleavedWithFramesNeverLosesAValidFrame)
{
    std::mt19937 rng(20261215);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    std::vector<QByteArray> sent;
    QByteArray stream;
    quint16 counter = 0;
    for (int i = 0; i < 3000; ++i) {
        QByteArray junk(uniform(0, 40), Qt::Uninitialized);
        for (auto& b : junk)
            b = char(uniform(0, 255));
        // Bias towards the bytes that matter to the decoder.
        if (!junk.isEmpty() && uniform(0, 2) == 0)
            junk[uniform(0, int(junk.size()) - 1)] = char(uniform(1, 2));
        stream += junk;
        QByteArray payload(uniform(0, 1) ? uniform(0, 300) : (uniform(0, 60) == 0 ? 65536 + uniform(0, 50) : 0),
                           Qt::Uninitialized);
        for (auto& b : payload)
            b = char(uniform(0, 255));
        QByteArray f = packageVelmoracommsmessage(payload, 0, false, counter);
        sent.push_back(f);
        stream += f;
    }

    Collector c;
    zqVelmoraServicePacketDecoder d(c.errorproc(), c.packetproc());
    int chunks = 0;
    for (qsizetype pos = 0; pos < stream.size(); ++chunks) {
        qsizetype n = qMin<qsizetype>(uniform(1, 700), stream.size() - pos);
        d.addtobuffer(stream.mid(pos, n));
        pos += n;
    }
    EXPECT_GT(chunks, 1000);
    auto got = c.waitFor(sent.size(), 20000);
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_TRUE(c.errors.empty());
}

namespace {

// What a decoder on its caller's thread does, in order: "f:<payload>" for a
// frame, "end" for the end of a pass, each with the thread it ran on.
struct CallerLog {
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
    std::function<void(const QByteArray&)> onframe;
    zqVelmoraServicePacketDecoder::apacketproc packetproc()
    {
        return [this](const QByteArray& f) {
            events.push_back("f:" + framepayload(f).toStdString());
            threads.push_back(std::this_thread::get_id());
            if (onframe)
                onframe(f);
        };
    }
    zqVelmoraServicePacketDecoder::apassendproc passend()
    {
        return [this] {
            events.push_back("end");
            threads.push_back(std::this_thread::get_id());
        };
    }
};

} // namespace

// On its caller's thread, a decoder hands on the frames a call completes
// before the call returns, on that thread, in order, and then ends the pass;
// a call that completes nothing ends none. Cut at every byte.
TEST(CommsDecoder, OnTheCallersThreadTheFramesOfACallAreHandedOnBeforeItReturns)
{
    const std::vector<QByteArray> sent = {frameOf("05one", 1), frameOf(QByteArray(), 2), frameOf("00two", 3),
                                          frameOf(QByteArray(70000, 'v'), 4)};
    QByteArray stream;
    for (const auto& f : sent)
        stream += f;
    const std::vector<std::string> payloads = {"f:05one", "f:", "f:00two", "f:" + std::string(70000, 'v')};
    for (qsizetype k = 0; k <= stream.size(); k += (k < 200 ? 1 : 997)) {
        SCOPED_TRACE(k);
        CallerLog log;
        zqVelmoraServicePacketDecoder d({}, log.packetproc(), log.passend(), true);
        // The frames whole in the first part, then the others.
        std::vector<std::string> want;
        qsizetype end = 0;
        std::size_t first = 0;
        for (; first < sent.size() && end + sent[first].size() <= k; ++first) {
            end += sent[first].size();
            want.push_back(payloads[first]);
        }
        if (!want.empty())
            want.push_back("end");
        d.addtobuffer(stream.left(k));
        EXPECT_EQ(log.events, want);
        for (std::size_t i = first; i < sent.size(); ++i)
            want.push_back(payloads[i]);
        if (first < sent.size())
            want.push_back("end");
        d.addtobuffer(stream.mid(k));
        EXPECT_EQ(log.events, want);
        EXPECT_EQ(d.queuedframes(), 0);
        for (const std::thread::id& t : log.threads)
            EXPECT_EQ(t, std::this_thread::get_id());
    }
}

// A pause that comes while a call hands on its frames leaves the rest queued:
// the next call hands them on first, and a reset drops them.
TEST(CommsDecoder, OnTheCallersThreadFramesLeftByAPauseComeFirstInTheNextCallOrGoWithAReset)
{
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        CallerLog log;
        zqVelmoraServicePacketDecoder d({}, log.packetproc(), log.passend(), true);
        log.onframe = [&](const QByteArray& f) {
            if (framepayload(f) == "pause")
                d.setPaused(true);
        };
        d.addtobuffer(frameOf("a", 1) + frameOf("pause", 2) + frameOf("b", 3) + frameOf("c", 4));
        EXPECT_EQ(log.events, (std::vector<std::string>{"f:a", "f:pause", "end"}));
        EXPECT_EQ(d.queuedframes(), 2);
        // Paused, input is not taken.
        d.addtobuffer(frameOf("lost", 5));
        EXPECT_EQ(log.events.size(), 3u);
        d.setPaused(false);
        EXPECT_EQ(log.events.size(), 3u) << "a decoder on its caller's thread hands on nothing by itself";
        if (reset)
            d.resetbuffer();
        d.addtobuffer(frameOf("d", 6));
        const std::vector<std::string> rest =
            reset ? std::vector<std::string>{"f:d", "end"} : std::vector<std::string>{"f:b", "f:c", "f:d", "end"};
        EXPECT_EQ(std::vector<std::string>(log.events.begin() + 3, log.events.end()), rest);
    }
}

// Frames handed on from the caller's thread may share the bytes of the read,
// yet stay as they came when the caller writes its read array over for the
// next read, as a connection does with room it keeps.
TEST(CommsDecoder, OnTheCallersThreadFramesKeptStayAsTheyCameWhenTheReadArrayIsWrittenOver)
{
    std::vector<QByteArray> kept;
    zqVelmoraServicePacketDecoder d({}, [&](const QByteArray& f) { kept.push_back(f); }, {}, true);
    const QByteArray a = frameOf(QByteArray(3000, 'a'), 1), b = frameOf("05bee", 2), c = frameOf(QByteArray(900, 'c'), 3);
    QByteArray read;
    read.reserve(64 * 1024);
    read = a + b + c.left(400);
    d.addtobuffer(read);
    ASSERT_EQ(kept.size(), 2u);
    // The next read into the same room.
    const QByteArray next = c.mid(400);
    read.resize(next.size());
    std::memcpy(read.data(), next.constData(), size_t(next.size()));
    d.addtobuffer(read);
    read.fill('x');
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0], a);
    EXPECT_EQ(kept[1], b);
    EXPECT_EQ(kept[2], c);
}
