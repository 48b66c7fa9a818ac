// The stream object against the built demonstration hub: what its video
// server sends arrives in the buffer, decodes, and plays through a real player.
#include "video/engine/videofunc_stream.h"

#include "video/engine/videofunc_download.h"
#include "video/engine/videofunc_file.h"
#include "video/engine/videofunc_gps.h"
#include "video/engine/videofunc_player.h"
#include "video/engine/videosurface.h"

#include "demohub/storedvideoservice.h"
#include "foundation/strfunc_dates.h"
#include "support/demohubprocess.h"
#include "support/qtwait.h"

#include "data/gen3func.h"
#include "data/nvnetfunc.h"
#include "data/videofileframe.h"
#include "foundation/universal.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/stat.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace {

struct vdhub : tdemohubprocess
{
    quint16 videoport = 0;
    bool start()
    {
        if (!tdemohubprocess::start(QStringLiteral(VO_DEMOHUB_PATH), {QStringLiteral("--seed"), QStringLiteral("7")}))
            return false;
        // The video server's line comes before the listening line.
        const auto m = QRegularExpression(QStringLiteral("video server on 127\\.0\\.0\\.1:(\\d+)"))
                           .match(QString::fromLatin1(output));
        videoport = quint16(m.captured(1).toUInt());
        return m.hasMatch();
    }
};

class vdplayer : public avideostreamplayer
{
public:
    using avideostreamplayer::avideostreamplayer;
    void startstreaming() override {}
    void stop(bool) override {}
    void ShutDown() override {}
    bool waitfornotbusy() override { return true; }
};

// The pictures libavcodec makes of the H.264 frames of an own video file.
int vddecodedpictures(const QString& folder, const QString& name, int& width)
{
    zqvideostreamfileobject file({}, folder);
    file.DeleteOnDestroy = false;
    if (!file.Openfile(name, false))
        return -1;
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    int pictures = 0;
    zqvideofileframe frame;
    while (file.readnextframe(frame)) {
        if (frame.frametype > 2)
            continue;
        const QByteArray data = frame.framedata->data();
        av_new_packet(packet, int(data.size()));
        std::memcpy(packet->data, data.constData(), size_t(data.size()));
        if (avcodec_send_packet(ctx, packet) == 0)
            while (avcodec_receive_frame(ctx, picture) == 0) {
                ++pictures;
                width = picture->width;
            }
        av_packet_unref(packet);
    }
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return pictures;
}

} // namespace

TEST(VideoDemoHub, LiveStreamOfAVehicleDecodes)
{
    vdhub hub;
    ASSERT_TRUE(hub.start());
    QTemporaryDir dir;
    // The buffer, its index and the saved copy are the owner's alone, even
    // under a umask that lets others read.
    const mode_t oldmask = ::umask(022);
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    zqvideostreamobj stream({}, dir.path(), QString(), QString());
    stream.setplayerfactory([](const avideostreamplayer::creation& c) { return std::make_unique<vdplayer>(c); });
    stream.VideoRequest = vcrlivevideo;
    stream.Hosts = QStringLiteral("<D-1>127.0.0.1</D-1>");
    stream.Portno = hub.videoport;
    stream.DeviceID = QStringLiteral("60002"); // "Demo Vehicle 03"
    stream.Channel = 0;
    QObject window;
    stream.registerdisplayclient(1, {&window, [](const QString&) {}});
    ASSERT_TRUE(stream.startplay());
    // Two seconds of pictures: at least one key frame with its parameter sets.
    VO_TRY_VERIFY_WITH_TIMEOUT(stream.findposition(2) > stream.findposition(1), 30000);
    const QString copy = stream.SaveBufferFile();
    ::umask(oldmask);
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_EQ(mode(stream.bufferfilepath()), 0600);
    EXPECT_EQ(mode(stream.indexfilepath()), 0600);
    EXPECT_EQ(mode(dir.filePath(QFileInfo(copy).fileName())), 0600);
    int width = 0;
    EXPECT_GT(vddecodedpictures(dir.path(), QFileInfo(copy).fileName(), width), 10);
    EXPECT_EQ(width, 320);
    stream.stopplay();
}

TEST(VideoDemoHub, DownloadOfAStoredRequestConvertsAndDecodes)
{
    vdhub hub;
    ASSERT_TRUE(hub.start());
    QTemporaryDir dir;
    zqremotevideodownloadobj job({}, dir.path());
    std::atomic<bool> done{false};
    job.OnComplete = [&](zqremotevideodownloadobj*) { done = true; };
    // A downloaded channel of the first vehicle's recorder (unit 60000), as
    // the request tables name it: the hub's store follows from the seed, the
    // vehicle's place in the fleet and the day alone.
    QString name;
    {
        QTemporaryDir scratch;
        tstoredvideoservice store(scratch.path());
        store.seed({{101, QStringLiteral("Demo Vehicle 01"), 60000, QStringLiteral("60000")}}, 1001,
                   QStringLiteral("Demo Fleet"), {2001}, date2int(GMTNow()), 7, QStringLiteral("127.0.0.1"), 0,
                   [&](const QString& file, const QString&, int, std::uint32_t, std::uint32_t) {
                       if (name.isEmpty())
                           name = file;
                   });
    }
    ASSERT_FALSE(name.isEmpty());
    job.DownloadRemoteVideoFile(name, QStringLiteral("<D-1>127.0.0.1</D-1>"), hub.videoport, 1,
                                0, 0, QStringLiteral("60000"), 101, QStringLiteral("Demo Vehicle 01"), 1001,
                                QStringLiteral("Demo Fleet"), 60000, 1, 1, 1);
    VO_TRY_VERIFY_WITH_TIMEOUT(done.load(), 120000);
    ASSERT_TRUE(job.Downloaded()) << job.LastError().toStdString();
    int width = 0;
    EXPECT_GT(vddecodedpictures(dir.path(), QFileInfo(job.DownloadedFile()).fileName(), width), 100);
    EXPECT_EQ(width, 320);

    // The recorder's GPS records carry their dates as two decimal digits a
    // byte: each gives a position of its own second of the video.
    zqvideostreamfileobject file({}, dir.path());
    file.DeleteOnDestroy = false;
    ASSERT_TRUE(file.Openfile(QFileInfo(job.DownloadedFile()).fileName(), false));
    const TDateTime from = file.DataHeader().starttime.Date, to = file.DataHeader().endtime.Date;
    ASSERT_LT(from, to);
    zqvideofileframe frame;
    int positions = 0;
    while (file.readnextframe(frame)) {
        if (frame.frametype != vvdtgps)
            continue;
        apositionrecord p;
        extractvideoframepositionrecord(frame, p);
        ASSERT_TRUE(p.valid) << frame.framedata->data().left(8).toHex(' ').toStdString();
        EXPECT_GE(p.date, from - 1.0 / 86400) << p.date;
        EXPECT_LE(p.date, to + 1.0 / 86400) << p.date;
        ++positions;
    }
    EXPECT_GT(positions, 3);
}

// A real player: the channel decoded and drawn with the on-screen data into a
// surface, whose grab is kept as a PNG (VO_GRAB_OUT names the file).
TEST(VideoDemoHub, PlayerShowsALiveChannelWithTheOnScreenData)
{
    vdhub hub;
    ASSERT_TRUE(hub.start());
    QTemporaryDir dir;
    avideosurface surface;
    surface.resize(640, 480);
    surface.show();
    zqvideostreamobj stream({}, dir.path(), QString(), QString());
    stream.setplayerfactory(zqvideostreamplayerobj::factory());
    stream.VideoRequest = vcrlivevideo;
    stream.Hosts = QStringLiteral("<D-1>127.0.0.1</D-1>");
    stream.Portno = hub.videoport;
    stream.DeviceID = QStringLiteral("60004"); // "Demo Vehicle 05"
    stream.Channel = 1;                         // channel 2
    QObject window;
    stream.registerdisplayclient(surface.surfaceid(), {&window, [](const QString&) {}});
    auto* player = dynamic_cast<zqvideostreamplayerobj*>(stream.getstreamplayer(surface.surfaceid()));
    ASSERT_NE(player, nullptr);
    player->OnProcessTrackingStatus = [](const apositionrecord&) {
        astatusresultrecord r;
        r.valid = true;
        r.description = QStringLiteral("Moving, Ignition On");
        return r;
    };
    player->setTrackInfoPosition(tiprightbottom);
    player->setTrackingInfoObjects({tisstatus, tisgsensor, tislonglat});
    player->settrackinfoflag(true);
    apositionrecord rec;
    rec.valid = true;
    rec.statusbytes = QStringLiteral("03");
    rec.speed = 54;
    rec.longitude = 28.0473;
    rec.latitude = -26.2041;
    rec.gleftright = 0x8019;
    player->setpositionrecord(rec);
    ASSERT_TRUE(player->startplay());
    VO_TRY_VERIFY_WITH_TIMEOUT(surface.picturecount() >= 30, 60000);
    const QImage shown = surface.picture();
    EXPECT_EQ(shown.width(), 320);
    // The status box: the corner of the picture is darkened under white text.
    const QRect box(shown.width() - shown.width() / 3, shown.height() - shown.height() / 4, shown.width() / 3 - 12,
                    shown.height() / 4 - 12);
    int white = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            white += qGray(shown.pixel(x, y)) > 230;
    EXPECT_GT(white, 20);
    QTest::qWait(100); // let the queued repaint of the last picture run
    const QString out = qEnvironmentVariableIsEmpty("VO_GRAB_OUT") ? dir.filePath(QStringLiteral("grab.png"))
                                                                  : qEnvironmentVariable("VO_GRAB_OUT");
    EXPECT_TRUE(surface.grab().save(out));
    player->stopplay();
    stream.deregisterdisplayclient(surface.surfaceid());
}
