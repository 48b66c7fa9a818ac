// The stream object: live streams against the fake video server (the buffer
// and index it writes, sharing, reconnection), the receive table's statuses,
// replay jumps, buffer positions and local files.
#include "video/engine/videofunc_stream.h"

#include "support/fakevideoserver.h"
#include "support/fsizelimit.h"
#include "support/qtwait.h"
#include "support/videofixtures.h"

#include "video/engine/videofunc_file.h"

#include "data/nvnetfunc.h"
#include "data/videofileframe.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

using namespace vo::videofx;

namespace {

class vsfakeplayer : public avideostreamplayer
{
public:
    using avideostreamplayer::avideostreamplayer;
    void startstreaming() override
    {
        startedon = std::this_thread::get_id();
        ++started;
    }
    void stop(bool) override { ++stopped; }
    void ShutDown() override { shut = true; }
    bool waitfornotbusy() override { return true; }
    std::atomic<int> started{0}, stopped{0};
    std::atomic<bool> shut{false};
    std::atomic<std::thread::id> startedon{};
};

// A window: the status texts it was shown, in order.
struct vswindow
{
    QObject object;
    QStringList texts;
    zqvideostatusproc proc() { return {&object, [this](const QString& t) { texts << t; }}; }
};

struct vsstream
{
    QTemporaryDir dir;
    QStringList errors;
    std::unique_ptr<zqvideostreamobj> s;
    std::vector<vsfakeplayer*> players;

    explicit vsstream(nvnetclientrequest kind, const QString& hosts = QString(), quint16 port = 0)
    {
        s = std::make_unique<zqvideostreamobj>(
            [this](const QString& t, const std::exception*) { errors << t; }, dir.path(), QString(), QString());
        s->setplayerfactory([this](const avideostreamplayer::creation& c) {
            auto p = std::make_unique<vsfakeplayer>(c);
            players.push_back(p.get());
            return p;
        });
        s->VideoRequest = kind;
        s->Hosts = hosts;
        s->Portno = port;
        s->AssetID = 7;
        s->User = QStringLiteral("demo");
        s->Org = QStringLiteral("Demo Fleet");
        s->UserID = 2001;
        s->DeviceID = QStringLiteral("60002");
        s->MacAddress = QStringLiteral("00:11:22:33:44:55");
        s->DeviceConnectAddress = QStringLiteral("10.0.0.5");
        s->reconnectdelayms = 20;
    }
    void feed(std::uint32_t type, const QByteArray& payload = QByteArray())
    {
        s->videocommsrxproc(hubframe(envelope(type, payload)));
    }
    QByteArray buffer() const
    {
        QFile f(s->bufferfilepath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray index() const
    {
        QFile f(s->indexfilepath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList tmpfiles() const { return QDir(dir.path()).entryList({QStringLiteral("TMP_*")}, QDir::Files); }
};

// 2026-03-14 10:30:15 GMT.
const std::uint32_t kPacked = packeddate(2026, 3, 14, 10, 30, 15);
const std::uint32_t kSeconds = std::uint32_t(QDateTime(QDate(2026, 3, 14), QTime(10, 30, 15), QTimeZone::utc()).toSecsSinceEpoch());

QString vsstatus(int cmd, const QString& msg, bool stopplay)
{
    QString s = QStringLiteral("<cmd>%1</cmd>").arg(cmd);
    if (!msg.isNull())
        s += QStringLiteral("<msg>%1</msg>").arg(msg);
    if (stopplay)
        s += QStringLiteral("<stopplay>true</stopplay>");
    return s;
}

} // namespace

TEST(VideoStream, LiveStreamOneByteAWriteGivesTheFramesAndTheirIndex)
{
    FakeVideoServer server;
    server.bytewise = true;
    vsstream st(vcrlivevideo, server.hosts(), server.port());
    vswindow window;
    st.s->registerdisplayclient(1, window.proc());
    ASSERT_TRUE(st.s->startplay());
    VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(1));
    const auto live = server.requestsof(1).front();
    EXPECT_EQ(live.fields.value(5), QLatin1String("60002"));
    EXPECT_EQ(live.fields.value(6), QLatin1String("0"));
    EXPECT_EQ(getxmltag(live.text, QStringLiteral("NewConnect")), QLatin1String("True"));

    const QByteArray k1 = h264sample(true, 300, 1), p1 = h264sample(false, 80, 2), k2 = h264sample(true, 310, 3),
                     p2 = h264sample(false, 90, 4);
    server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    server.sendenvelope(0, doraz_Media_Video_IFrame, shorttime(0, kPacked) + k1);
    server.sendenvelope(0, doraz_Media_Video_VFrame, shorttime(500, kPacked) + p1);
    server.sendenvelope(0, doraz_Media_Video_IFrame, shorttime(0, kPacked + 1) + k2);
    server.sendenvelope(0, doraz_Media_Video_VFrame, shorttime(0, kPacked + 3) + p2);

    const QByteArray frames = vvfframe(0, 0, timemark(kSeconds, 0), k1) + vvfframe(1, 2, timemark(kSeconds, 500000), p1) +
                              vvfframe(2, 0, timemark(kSeconds + 1, 0), k2) + vvfframe(3, 2, timemark(kSeconds + 3, 0), p2);
    VO_TRY_COMPARE(st.s->LastDataPosition(), std::uint64_t(155 + frames.size()));
    const QByteArray buffer = st.buffer();
    EXPECT_EQ(buffer.mid(155), frames);
    // The key frame a second on starts second 1; the frame three seconds on fills seconds 2 and 3.
    const std::uint64_t third = 155 + vvfframe(0, 0, 0, k1).size() + vvfframe(0, 0, 0, p1).size();
    const std::uint64_t fourth = third + vvfframe(0, 0, 0, k2).size();
    EXPECT_EQ(st.index(), le64(third) + le64(fourth) + le64(fourth));
    EXPECT_EQ(st.players.at(0)->started.load(), 1);
    // The window saw the connection's statuses, then their clearing by the first frame.
    VO_TRY_VERIFY(window.texts.size() >= 3);
    EXPECT_EQ(window.texts.at(0), vsstatus(vscconnect, QStringLiteral("Connecting ..."), false));
    EXPECT_EQ(window.texts.at(1), vsstatus(vscconnect, QStringLiteral("Requesting ..."), false));
    EXPECT_EQ(window.texts.at(2), vsstatus(vscclear, QString(), false));
}

TEST(VideoStream, TwoWindowsShareOneConnectionAndTheLastStopEndsIt)
{
    FakeVideoServer server;
    server.batch = 3; // several messages in one write
    vsstream st(vcrlivevideo, server.hosts(), server.port());
    vswindow a, b;
    st.s->registerdisplayclient(1, a.proc());
    st.s->registerdisplayclient(2, b.proc());
    st.s->registerdisplayclient(2, b.proc()); // already there: nothing changes
    EXPECT_EQ(st.s->NoOfClients(), 2);
    ASSERT_EQ(st.players.size(), std::size_t(2));
    EXPECT_EQ(st.players[0]->ImageWidth, 320);
    ASSERT_TRUE(st.s->startplay());
    EXPECT_TRUE(st.s->startplay());
    VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(1));
    server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    server.sendenvelope(0, doraz_Media_Video_IFrame, shorttime(0, kPacked) + h264sample(true, 100));
    server.sendenvelope(0, doraz_Media_Video_VFrame, shorttime(40, kPacked) + h264sample(false, 50));
    VO_TRY_VERIFY(st.s->LastDataPosition() > 155);
    EXPECT_EQ(server.connectionsAccepted(), 1);
    EXPECT_EQ(st.players[0]->started.load(), 1);
    EXPECT_EQ(st.players[1]->started.load(), 1);

    st.s->stopplay();
    EXPECT_TRUE(st.s->Active());
    EXPECT_TRUE(QFile::exists(st.s->bufferfilepath()));
    st.s->stopplay();
    EXPECT_FALSE(st.s->Active());
    EXPECT_FALSE(QFile::exists(st.s->bufferfilepath()));
    VO_TRY_COMPARE(server.openConnections(), 0);

    st.s->deregisterdisplayclient(1);
    EXPECT_EQ(st.s->NoOfClients(), 1);
    st.s.reset();
    EXPECT_TRUE(st.tmpfiles().isEmpty()) << st.tmpfiles().join(QLatin1Char(' ')).toStdString();
}

TEST(VideoStream, DroppedLinkAsksForTheLiveStreamAgainAsAReconnection)
{
    FakeVideoServer server;
    server.version2 = true;
    vsstream st(vcrlivevideo, server.hosts(), server.port());
    vswindow w;
    st.s->registerdisplayclient(1, w.proc());
    ASSERT_TRUE(st.s->startplay());
    VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(1));
    server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    VO_TRY_VERIFY(st.s->DataReceived());
    server.dropConnections();
    VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(2));
    EXPECT_EQ(getxmltag(server.requestsof(1).at(1).text, QStringLiteral("NewConnect")), QLatin1String("False"));
    // The second header only clears the message; the players are not started again.
    server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    VO_TRY_COMPARE(st.s->LastStatusCmd(), vscclear);
    EXPECT_EQ(st.players[0]->started.load(), 1);
    st.s->stopplay();
}

TEST(VideoStream, FailedStartsLeaveNoPlayCount)
{
    // A kind that cannot play live: false, and the count goes back, so a
    // second window is not told that a stream runs.
    vsstream replay(vcrvelmorareplay);
    EXPECT_FALSE(replay.s->startplay());
    EXPECT_FALSE(replay.s->startplay());
    EXPECT_EQ(replay.s->playcount(), 0);

    // A host list without a host: the failed callback's status.
    vsstream st(vcrlivevideo, QString(), 1);
    vswindow w;
    st.s->registerdisplayclient(1, w.proc());
    ASSERT_TRUE(st.s->startplay());
    VO_TRY_VERIFY(w.texts.contains(vsstatus(vscerror, QStringLiteral("Unable to make Server Connection"), true)));
    st.s->stopplay();
    EXPECT_EQ(st.s->playcount(), 0);
}

TEST(VideoStream, ReceivedNoticesGiveTheirStatusTexts)
{
    struct row
    {
        std::uint32_t type;
        QByteArray payload;
        bool messagefirst; // a message is on screen before
        QString status;
        bool eof;
    };
    const row rows[] = {
        {doraz_Velmora_clientdenied, {}, false, vsstatus(vscerror, QStringLiteral("User Denied Access to device"), true), false},
        {doraz_Velmora_unitdropped, {}, false, vsstatus(vscmsg, QStringLiteral("Communication to device lost"), false), false},
        {doraz_Velmora_unitunavailable, {}, false, vsstatus(vscmsg, QStringLiteral("Device is currently Unavailable"), true), false},
        {doraz_Velmora_unitbusy, {}, false, vsstatus(vscmsg, QStringLiteral("Device is currently Busy"), false), false},
        {doraz_Velmora_noreplaydata, {}, false, vsstatus(vscmsg, QStringLiteral("No Video Data to Display"), true), false},
        {doraz_Velmora_textmessage, "Hello", false, vsstatus(vscmsg, QStringLiteral("Hello"), false), false},
        {doraz_Velmora_errormsg, "Gone<EOF>FALSE</EOF>", false, vsstatus(vscerror, QStringLiteral("Gone"), false), true},
        {doraz_Velmora_errormsg, "Gone<EOF></EOF>", false, vsstatus(vscerror, QStringLiteral("Gone"), true), true},
        {doraz_Velmora_errormsg, "Bad", false, vsstatus(vscerror, QStringLiteral("Bad"), true), false},
        {doraz_Velmora_blockcomms, {}, false, vsstatus(vscerror, QStringLiteral("Streaming Time Limit has been Exceeded"), true), false},
        // Another message on screen: only the request to stop.
        {doraz_Velmora_blockcomms, {}, true, vsstatus(vscerror, QString(), true), false},
        // Nothing buffered while "Requesting ..." shows.
        {doraz_end_request, {}, true, vsstatus(vscmsg, QStringLiteral("End of Video Data Reached"), true), true},
    };
    for (const row& r : rows) {
        vsstream st(vcrvelmorareplay);
        ASSERT_TRUE(st.s->openscratchbuffer());
        if (r.messagefirst)
            st.s->resetbuffer(); // shows "Requesting ..."
        st.feed(r.type, r.payload);
        EXPECT_EQ(st.s->LastStatus(), r.status) << std::hex << r.type;
        EXPECT_EQ(st.s->EOF_.load(), r.eof) << std::hex << r.type;
    }
    // A message shorter than its envelope's fixed part is dropped unread.
    vsstream st(vcrvelmorareplay);
    st.s->videocommsrxproc(hubframe(QByteArray("\x04\x10\x00", 3)));
    EXPECT_EQ(st.s->LastStatusCmd(), vscnocmd);
}

TEST(VideoStream, ReplayFramesAfterTheEndAreNotBufferedAndEndTheData)
{
    vsstream st(vcrvelmorareplay);
    st.s->StartTime = kPacked;
    st.s->EndTime = kPacked + 2;
    ASSERT_TRUE(st.s->openscratchbuffer());
    const QByteArray a = h264sample(true, 120, 1), b = h264sample(false, 60, 2);
    st.feed(doraz_VelmoraMDVR_Video, mdvrheader(40, 0, kSeconds, 0) + a);
    st.feed(doraz_VelmoraMDVR_Video, mdvrheader(41, 2, kSeconds + 2, 0) + b);
    EXPECT_FALSE(st.s->EOF_.load());
    st.feed(doraz_VelmoraMDVR_Video, mdvrheader(42, 2, kSeconds + 3, 0) + b);
    EXPECT_TRUE(st.s->EOF_.load());
    EXPECT_EQ(st.buffer().mid(155),
              vvfframe(40, 0, timemark(kSeconds, 0), a) + vvfframe(41, 2, timemark(kSeconds + 2, 0), b));
    // A relayed server frame declaring more than it holds is dropped whole.
    const std::uint64_t before = st.s->LastDataPosition();
    st.feed(doraz_VelmoraServer_Video, serverframeheader(1, 500, 0, kSeconds, 0) + a);
    EXPECT_EQ(st.s->LastDataPosition(), before);
    // While a reset waits for the server, frames are dropped.
    st.s->resetbuffer();
    st.feed(doraz_VelmoraMDVR_Video, mdvrheader(43, 0, kSeconds + 1, 0) + a);
    EXPECT_EQ(st.buffer().size(), 155);
    st.feed(doraz_reset_player);
    st.feed(doraz_VelmoraMDVR_Video, mdvrheader(43, 0, kSeconds + 1, 0) + a);
    EXPECT_EQ(st.buffer().mid(155), vvfframe(43, 0, timemark(kSeconds + 1, 0), a));
}

TEST(VideoStream, FindPositionReadsTheIndex)
{
    vsstream st(vcrvelmorareplay);
    st.s->EndTime = kPacked + 60;
    EXPECT_EQ(st.s->findposition(0), 0u); // nothing received yet
    ASSERT_TRUE(st.s->openscratchbuffer());
    const QByteArray k = h264sample(true, 100);
    for (int s = 0; s < 4; ++s)
        st.feed(doraz_VelmoraMDVR_Video, mdvrheader(std::uint16_t(s), 0, kSeconds + std::uint32_t(s), 0) + k);
    const qsizetype frame = vvfframe(0, 0, 0, k).size();
    EXPECT_EQ(st.s->findposition(0), 155u);
    EXPECT_EQ(st.s->findposition(1), std::uint64_t(155 + frame));
    EXPECT_EQ(st.s->findposition(3), std::uint64_t(155 + 3 * frame));
    EXPECT_EQ(st.s->findposition(99), std::uint64_t(155 + 3 * frame)); // beyond: the last entry

    // An index of 12 bytes holds one entry.
    vsstream odd(vcrvelmorareplay);
    ASSERT_TRUE(odd.s->openscratchbuffer());
    QFile index(odd.s->indexfilepath());
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Append));
    index.write(le64(4321) + QByteArray(4, '\x7f'));
    index.close();
    EXPECT_EQ(odd.s->findposition(2), 4321u);
}

TEST(VideoStream, ReplayJumpsAreAskedOnlyInsideTheSpan)
{
    FakeVideoServer server;
    vsstream st(vcrvelmorareplay, server.hosts(), server.port());
    st.s->StartTime = kPacked;
    st.s->EndTime = kPacked + 60;
    std::atomic<int> granted{0};
    st.s->OnClientConnected = [&](zqvideostreamobj*) { ++granted; };
    ASSERT_TRUE(st.s->start());
    VO_TRY_COMPARE(server.requestsof(4, 0).size(), std::size_t(1));
    EXPECT_EQ(server.requestsof(4, 0).front().fields.value(5), QLatin1String("60002"));
    // Not granted yet: no jump goes out.
    st.s->jumptoposition(10);
    server.sendenvelope(0, doraz_Velmora_ClientCTS, QByteArray());
    VO_TRY_COMPARE(granted.load(), 1);
    EXPECT_TRUE(st.s->CommsConnected());
    ASSERT_TRUE(st.s->startreplay(psplay));
    VO_TRY_COMPARE(server.requestsof(4, 2).size(), std::size_t(1));
    EXPECT_EQ(server.requestsof(4, 2).front().fields.value(0), QString::number(kPacked));
    st.s->jumptoposition(60); // at the end: nothing
    st.s->jumptoposition(75); // after it: nothing
    st.s->jumptoposition(20);
    VO_TRY_COMPARE(server.requestsof(4, 3).size(), std::size_t(1));
    EXPECT_EQ(server.requestsof(4, 3).front().fields.value(0), QLatin1String("20"));
    EXPECT_EQ(st.s->OffsetDate.load(), kPacked + 20);
    st.s->stop();
    EXPECT_FALSE(st.s->Active());
}

TEST(VideoStream, LocalFilesThatCannotBeUsedSayWhy)
{
    vsstream st(vcrlocalfileplay);
    st.s->FileLocation = st.dir.path();
    st.s->Filename = QStringLiteral("missing.vvf");
    EXPECT_FALSE(st.s->start());
    EXPECT_EQ(st.s->LastError(), QLatin1String("Video File Not Found"));

    QFile bad(st.dir.filePath(QStringLiteral("bad.vvf")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a video file at all");
    bad.close();
    st.s->Filename = QStringLiteral("bad.vvf");
    EXPECT_FALSE(st.s->start());
    EXPECT_EQ(st.s->LastError(), QLatin1String("Unable to Open Video File"));
    EXPECT_TRUE(QFile::exists(bad.fileName()));
    EXPECT_FALSE(st.s->Active());
}

TEST(VideoStream, LivePositionsPassOncePerMoment)
{
    auto gpsframe = [](std::uint8_t second, zqvideofileframe& f) {
        arecordergps r;
        r.datetime[7] = std::uint8_t((second / 10) << 4 | (second % 10)); // two decimal digits
        r.speed = 40;
        const QByteArray d = recordergps(r);
        f.frametype = 4;
        f.framelength = std::uint32_t(d.size());
        f.framedata->buffer() = d;
    };
    vsstream live(vcrlivevideo);
    QStringList passed;
    live.s->LivePositionRXProc = [&](std::uint32_t asset, std::uint32_t, const QString& p) {
        EXPECT_EQ(asset, 7u);
        passed << p;
    };
    vswindow w;
    live.s->registerdisplayclient(1, w.proc());
    avideostreamplayer* player = live.s->getstreamplayer(1);
    ASSERT_NE(player, nullptr);
    for (std::uint8_t second : {15, 15, 14, 16}) {
        zqvideofileframe f;
        gpsframe(second, f);
        live.s->gpsframereceiveproc(player, f);
    }
    ASSERT_EQ(passed.size(), 2);
    EXPECT_TRUE(passed[0].startsWith(QLatin1String("<POS-1>00000007</POS-1><POS-2>")));
    EXPECT_TRUE(passed[0].endsWith(QLatin1String("<LIVE>true</LIVE>")));
    EXPECT_TRUE(player->trackingrecord().valid);

    // Replays pass every position, as type 1.
    vsstream replay(vcrvelmorareplay);
    int replayed = 0;
    replay.s->ReplayPositionRXProc = [&](std::uint8_t type, std::uint32_t, const QString&) {
        EXPECT_EQ(type, 1);
        ++replayed;
    };
    for (std::uint8_t second : {15, 15}) {
        zqvideofileframe f;
        gpsframe(second, f);
        replay.s->gpsframereceiveproc(nullptr, f);
    }
    EXPECT_EQ(replayed, 2);
}

// The header that starts a buffer makes its file on the receive thread; a
// buffer reset the player asks for at the same moment waits until the file
// is made instead of emptying it halfway. The clock the new file asks for
// its capture date holds the header inside the making of the file until the
// reset has begun, and then for a bounded count of yields or until the
// reset returned: a reset that did not wait returns while the header is
// still inside.
TEST(VideoStream, ABufferResetWaitsForTheHeaderThatMakesTheBuffer)
{
    vsstream st(vcrvelmorareplay);
    st.s->StartTime = kPacked;
    st.s->EndTime = kPacked + 60;
    std::atomic<bool> armed{false}, inside{false}, resetting{false}, resetreturned{false}, left{false};
    const std::thread::id main = std::this_thread::get_id();
    st.s->gmtclock = [&] {
        if (armed && std::this_thread::get_id() != main && !inside.exchange(true)) {
            while (!resetting)
                std::this_thread::yield();
            for (int i = 0; i < 200000 && !resetreturned; ++i)
                std::this_thread::yield();
            left = true;
        }
        return int2date(kPacked);
    };
    ASSERT_TRUE(st.s->openscratchbuffer());
    st.s->jumptoposition(10); // the next header starts the buffer again
    armed = true;
    std::thread rx([&] { st.feed(doraz_Media_Header_Frame); });
    while (!inside)
        std::this_thread::yield();
    resetting = true;
    st.s->resetbuffer();
    const bool headerdone = left;
    resetreturned = true;
    rx.join();
    EXPECT_TRUE(headerdone) << "the reset emptied the buffer while the header was making it";
    EXPECT_TRUE(st.s->DataReceived());
    EXPECT_EQ(st.buffer().size(), 155);
    EXPECT_TRUE(st.errors.isEmpty()) << st.errors.join(QLatin1Char('\n')).toStdString();
}

namespace {

// The pictures libavcodec makes of the video frames of an own video file;
// errors counts the frames it refused.
int vsdecodedpictures(const QString& path, int& errors)
{
    errors = 0;
    zqvideostreamfileobject file({}, QFileInfo(path).path());
    file.DeleteOnDestroy = false;
    if (!file.Openfile(QFileInfo(path).fileName(), false))
        return -1;
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    int pictures = 0;
    zqvideofileframe frame;
    auto receive = [&] {
        while (avcodec_receive_frame(ctx, picture) == 0) {
            ++pictures;
            if (picture->decode_error_flags != 0)
                ++errors;
        }
    };
    while (file.readnextframe(frame)) {
        if (frame.frametype > 2)
            continue;
        const QByteArray data = frame.framedata->data();
        av_new_packet(packet, int(data.size()));
        std::memcpy(packet->data, data.constData(), size_t(data.size()));
        if (avcodec_send_packet(ctx, packet) != 0)
            ++errors;
        receive();
        av_packet_unref(packet);
    }
    avcodec_send_packet(ctx, nullptr);
    receive();
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return pictures;
}

} // namespace

// The disk fills in the middle of a live frame: what went in of it is cut
// back, the stream stays at the last whole frame, the windows are told the
// disk is full; once there is room again the frames that follow go on after
// the last whole one, and the whole buffer decodes.
TEST(VideoStream, AFullDiskKeepsTheBufferWholeAndItPlaysOnOnceThereIsRoom)
{
    constexpr int fps = 5;
    const ah264clip& clip = h264clip(64, 48, fps, 15);
    ASSERT_EQ(clip.units.size(), std::size_t(15));
    ASSERT_TRUE(clip.keys[0] && clip.keys[10]);
    FakeVideoServer server;
    vsstream st(vcrlivevideo, server.hosts(), server.port());
    vswindow w;
    st.s->registerdisplayclient(1, w.proc());
    ASSERT_TRUE(st.s->startplay());
    VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(1));
    server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    VO_TRY_VERIFY(st.s->DataReceived());

    QByteArray expected; // the frames as the buffer must hold them
    std::uint16_t number = 0;
    std::vector<std::uint64_t> at(clip.units.size(), 0);
    auto send = [&](std::size_t i, bool fits) {
        const std::uint32_t ms = std::uint32_t(i * 1000 / fps);
        server.sendenvelope(0, clip.keys[i] ? doraz_Media_Video_IFrame : doraz_Media_Video_VFrame,
                            shorttime(ms % 1000, kPacked + ms / 1000) + clip.units[i]);
        if (fits) {
            at[i] = 155 + std::uint64_t(expected.size());
            expected += vvfframe(number++, clip.keys[i] ? 0 : 2, timemark(kSeconds + ms / 1000, (ms % 1000) * 1000),
                                 clip.units[i]);
        }
    };
    for (std::size_t i = 0; i < 5; ++i)
        send(i, true);
    VO_TRY_COMPARE(st.s->LastDataPosition(), std::uint64_t(155 + expected.size()));
    const QString full = vsstatus(vscmsg, QStringLiteral("Disk Full : Unable to Write Video Buffer"), false);
    {
        // Room for a frame header and half the data of the smallest frame refused.
        const qsizetype smallest =
            std::min({clip.units[5].size(), clip.units[6].size(), clip.units[7].size()});
        tfilesizelimit limit(std::uint64_t(155 + expected.size() + 15 + smallest / 2));
        ASSERT_TRUE(limit.active());
        for (std::size_t i = 5; i < 8; ++i)
            send(i, false);
        // Messages are handled in order: once this one shows, the frames before it were refused.
        server.sendenvelope(0, doraz_Velmora_textmessage, QByteArray("after the refused frames"));
        VO_TRY_VERIFY(w.texts.contains(vsstatus(vscmsg, QStringLiteral("after the refused frames"), false)));
        EXPECT_EQ(st.buffer().mid(155), expected);
        EXPECT_EQ(st.s->LastDataPosition(), std::uint64_t(155 + expected.size()));
        EXPECT_EQ(w.texts.count(full), 1) << w.texts.join(QLatin1Char('\n')).toStdString();
    }
    for (std::size_t i = 10; i < 15; ++i)
        send(i, true);
    VO_TRY_COMPARE(st.s->LastDataPosition(), std::uint64_t(155 + expected.size()));
    EXPECT_EQ(st.buffer().mid(155), expected);
    // Seconds 1 and 2 both begin at frame 10: no entry names a refused frame.
    EXPECT_EQ(st.index(), le64(at[10]) + le64(at[10]));
    // The first whole frame takes the message away.
    VO_TRY_COMPARE(w.texts.last(), vsstatus(vscclear, QString(), false));
    int errors = 0;
    EXPECT_EQ(vsdecodedpictures(st.s->bufferfilepath(), errors), 10);
    EXPECT_EQ(errors, 0);
    st.s->stopplay();
}

// Frames that come in one read are written together; the buffer, the numbers,
// the index and the last frame's place are those of frames written one by one,
// and a message after them in the same read finds them written.
TEST(VideoStream, FramesOfOneReadGiveTheBufferAndIndexOfFramesOneByOne)
{
    const QByteArray k1 = h264sample(true, 300, 1), p1 = h264sample(false, 80, 2), k2 = h264sample(true, 310, 3),
                     p2 = h264sample(false, 90, 4), p3 = h264sample(false, 70, 5);
    const QByteArray frames = vvfframe(0, 0, timemark(kSeconds, 0), k1) + vvfframe(1, 2, timemark(kSeconds, 500000), p1) +
                              vvfframe(2, 0, timemark(kSeconds + 1, 0), k2) + vvfframe(3, 2, timemark(kSeconds + 3, 0), p2) +
                              vvfframe(4, 2, timemark(kSeconds + 3, 40000), p3);
    const std::uint64_t third = 155 + vvfframe(0, 0, 0, k1).size() + vvfframe(0, 0, 0, p1).size();
    const std::uint64_t fourth = third + vvfframe(0, 0, 0, k2).size();
    const std::uint64_t fifth = fourth + vvfframe(0, 0, 0, p2).size();
    // Messages a write: 1 (each its own read, as before), 2 (reads cut across
    // the frames), 7 (the header, every frame and the notice in one read).
    for (const int batch : {1, 2, 7}) {
        SCOPED_TRACE(batch);
        FakeVideoServer server;
        server.batch = batch;
        vsstream st(vcrlivevideo, server.hosts(), server.port());
        std::atomic<std::uint64_t> seen{0};
        // Runs on the receive thread, at the notice that follows the frames.
        st.s->OnClientConnected = [&](zqvideostreamobj* s) { seen = s->LastDataPosition(); };
        st.s->registerdisplayclient(1, {});
        ASSERT_TRUE(st.s->startplay());
        VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(1));
        const std::uint64_t signalled = st.s->getstreamplayer(1)->datasignal->count();
        server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
        server.sendenvelope(0, doraz_Media_Video_IFrame, shorttime(0, kPacked) + k1);
        server.sendenvelope(0, doraz_Media_Video_VFrame, shorttime(500, kPacked) + p1);
        server.sendenvelope(0, doraz_Media_Video_IFrame, shorttime(0, kPacked + 1) + k2);
        server.sendenvelope(0, doraz_Media_Video_VFrame, shorttime(0, kPacked + 3) + p2);
        server.sendenvelope(0, doraz_Media_Video_VFrame, shorttime(40, kPacked + 3) + p3);
        server.sendenvelope(0, doraz_Velmora_ClientCTS, QByteArray());
        server.flush();
        VO_TRY_COMPARE(seen.load(), std::uint64_t(155 + frames.size()));
        EXPECT_EQ(st.s->LastDataPosition(), std::uint64_t(155 + frames.size()));
        EXPECT_EQ(st.s->LastFramePosition(), fifth);
        EXPECT_EQ(st.buffer().mid(155), frames);
        EXPECT_EQ(st.index(), le64(third) + le64(fourth) + le64(fourth));
        // The players were told; a read of several frames tells them once.
        EXPECT_GT(st.s->getstreamplayer(1)->datasignal->count(), signalled);
        EXPECT_EQ(st.players.at(0)->started.load(), 1);
        st.s->stopplay();
    }
}

// The frames of a read go into the buffer, and its players are started and
// told, on the thread that read them: the connection's own, which also sent
// the request (and asked the clock for it). No second thread is woken for a
// read, and a player reads the frames of a read once that read is done.
TEST(VideoStream, TheFramesOfAReadGoIntoTheBufferOnTheThreadThatReadThem)
{
    FakeVideoServer server;
    vsstream st(vcrlivevideo, server.hosts(), server.port());
    std::mutex lock;
    const std::thread::id self = std::this_thread::get_id();
    std::vector<std::thread::id> asking; // the clock's callers other than this thread
    st.s->gmtclock = [&] {
        std::lock_guard g(lock);
        if (std::this_thread::get_id() != self)
            asking.push_back(std::this_thread::get_id());
        return GMTNow();
    };
    std::thread::id handling; // the thread at the notice after the frames
    std::uint64_t handed = 0;
    st.s->OnClientConnected = [&](zqvideostreamobj* s) {
        std::lock_guard g(lock);
        handling = std::this_thread::get_id();
        handed = s->LastDataPosition();
    };
    st.s->registerdisplayclient(1, {});
    ASSERT_TRUE(st.s->startplay());
    VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(1));
    const QByteArray k = h264sample(true, 300, 1);
    server.batch = 3;
    server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    server.sendenvelope(0, doraz_Media_Video_IFrame, shorttime(0, kPacked) + k);
    server.sendenvelope(0, doraz_Velmora_ClientCTS, QByteArray());
    VO_TRY_VERIFY([&] {
        std::lock_guard g(lock);
        return handling != std::thread::id();
    }());
    st.s->stopplay();
    std::lock_guard g(lock);
    EXPECT_EQ(handed, std::uint64_t(155 + vvfframe(0, 0, 0, k).size()));
    ASSERT_FALSE(asking.empty());
    EXPECT_EQ(handling, asking.front());
    EXPECT_EQ(st.players.at(0)->startedon.load(), asking.front());
}

// The frames of one read do not all fit: those that do go in, in order, the
// first that does not is refused as a frame alone would be (the windows told
// once), and the stream goes on after the last whole frame.
TEST(VideoStream, FramesOfOneReadThatDoNotAllFitGoInAsFarAsTheyFit)
{
    const QByteArray a = h264sample(true, 400, 1), b = h264sample(false, 300, 2), c = h264sample(false, 200, 3),
                     d = h264sample(true, 420, 4), e = h264sample(false, 120, 5);
    FakeVideoServer server;
    vsstream st(vcrlivevideo, server.hosts(), server.port());
    vswindow w;
    st.s->registerdisplayclient(1, w.proc());
    ASSERT_TRUE(st.s->startplay());
    VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(1));
    server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    VO_TRY_VERIFY(st.s->DataReceived());
    const QString full = vsstatus(vscmsg, QStringLiteral("Disk Full : Unable to Write Video Buffer"), false);
    const QByteArray fa = vvfframe(0, 0, timemark(kSeconds, 0), a);
    {
        // Room for a and half of b.
        tfilesizelimit limit(std::uint64_t(155 + fa.size() + 15 + b.size() / 2));
        ASSERT_TRUE(limit.active());
        server.batch = 4;
        server.sendenvelope(0, doraz_Media_Video_IFrame, shorttime(0, kPacked) + a);
        server.sendenvelope(0, doraz_Media_Video_VFrame, shorttime(40, kPacked) + b);
        server.sendenvelope(0, doraz_Media_Video_VFrame, shorttime(80, kPacked) + c);
        server.sendenvelope(0, doraz_Velmora_textmessage, QByteArray("after the frames"));
        VO_TRY_VERIFY(w.texts.contains(vsstatus(vscmsg, QStringLiteral("after the frames"), false)));
        EXPECT_EQ(st.buffer().mid(155), fa);
        EXPECT_EQ(st.s->LastDataPosition(), std::uint64_t(155 + fa.size()));
        EXPECT_EQ(st.s->LastFramePosition(), 155u);
        EXPECT_EQ(w.texts.count(full), 1) << w.texts.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(st.errors.size(), 2) << st.errors.join(QLatin1Char('\n')).toStdString();
    }
    server.batch = 3;
    server.sendenvelope(0, doraz_Media_Video_IFrame, shorttime(0, kPacked + 1) + d);
    server.sendenvelope(0, doraz_Media_Video_VFrame, shorttime(40, kPacked + 1) + e);
    server.sendenvelope(0, doraz_Velmora_ClientCTS, QByteArray());
    const QByteArray expected = fa + vvfframe(1, 0, timemark(kSeconds + 1, 0), d) +
                                vvfframe(2, 2, timemark(kSeconds + 1, 40000), e);
    VO_TRY_COMPARE(st.s->LastDataPosition(), std::uint64_t(155 + expected.size()));
    EXPECT_EQ(st.buffer().mid(155), expected);
    EXPECT_EQ(st.index(), le64(155 + fa.size()));
    VO_TRY_COMPARE(w.texts.last(), vsstatus(vscclear, QString(), false));
    st.s->stopplay();
}
