// The player's frame-received callback: every frame read from the buffer, of
// every kind, in play mode and in stream mode, before the stream mode limits.
#include "video/engine/videofunc_player.h"

#include "video/engine/videodecoder.h"

#include "support/qtwait.h"
#include "support/videofixtures.h"

#include "data/videofileframe.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace vo::videofx;

namespace {

constexpr std::uint32_t frxstart = 1773484200; // 2026-03-14 10:30:00

struct frxseen
{
    std::uint16_t serial = 0;
    std::uint8_t type = 0;
    QByteArray data;
    bool operator==(const frxseen& o) const { return serial == o.serial && type == o.type && data == o.data; }
};

// A local file of the frames (type, milliseconds after the start) and a stream on it.
struct frxfile
{
    QTemporaryDir dir;
    std::unique_ptr<zqvideostreamobj> stream;
    std::vector<frxseen> written;

    explicit frxfile(const std::vector<std::pair<std::uint8_t, int>>& frames)
    {
        QByteArray body;
        std::uint16_t n = 1;
        for (const auto& [type, ms] : frames) {
            const std::int64_t at = std::int64_t(frxstart) * 1000 + ms;
            const QByteArray data = type <= 2 ? h264sample(type == 0, 32, n) : QByteArray("frame ") + QByteArray::number(n);
            written.push_back({n, type, data});
            body += vvfframe(n, type, timemark(std::uint32_t(at / 1000), std::uint32_t(at % 1000) * 1000), data);
            ++n;
        }
        QFile out(dir.filePath(QStringLiteral("clip.vvf")));
        out.open(QIODevice::WriteOnly);
        out.write(vvffile(body, 155 + std::uint64_t(body.size())));
        out.close();
        stream = std::make_unique<zqvideostreamobj>(avideoerrorwrite{}, dir.path(), QString(), QString());
        stream->setplayerfactory(zqvideostreamplayerobj::factory());
        stream->VideoRequest = vcrlocalfileplay;
        stream->FileLocation = dir.path();
        stream->Filename = QStringLiteral("clip.vvf");
        EXPECT_TRUE(stream->start());
    }
    zqvideostreamplayerobj* player(quintptr client)
    {
        stream->registerdisplayclient(client, zqvideostatusproc{});
        auto* p = dynamic_cast<zqvideostreamplayerobj*>(stream->getstreamplayer(client));
        EXPECT_NE(p, nullptr);
        if (p) {
            p->idlewaitms = p->eofwaitms = p->breathwaitms = 0;
            p->pacingclock = [] { return std::int64_t(0); };
            p->pacingwaiter = [](int) {};
        }
        return p;
    }
};

// What the callback saw, read whole from the frame as it arrives.
struct frxrecorder
{
    std::mutex lock;
    std::vector<frxseen> seen;
    avideoframeproc proc()
    {
        return [this](zqvideofileframe& f) {
            std::lock_guard g(lock);
            seen.push_back({f.frameserialno, f.frametype, f.framedata->readAll()});
        };
    }
    std::size_t count()
    {
        std::lock_guard g(lock);
        return seen.size();
    }
};

const std::vector<std::pair<std::uint8_t, int>> frxframes = {
    {0, 0}, {2, 40}, {3, 60}, {4, 500}, {2, 800}, {0, 1000}, {6, 1200}, {2, 1300}, {0, 2000}, {4, 2500},
};

} // namespace

TEST(streamplayer, every_frame_read_in_play_mode_reaches_the_frame_received_callback)
{
    frxfile file(frxframes);
    zqvideostreamplayerobj* p = file.player(1);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->PlayerMode(), vspmplay);
    p->ReadThread = false;
    frxrecorder r;
    p->OnFrameReceived = r.proc();
    ASSERT_TRUE(p->startlocalplay());
    std::vector<char> buffer(8 + avideodecoder::maxunitsize);
    for (int i = 0; i < 50 && r.count() < file.written.size(); ++i)
        p->VideoPIAReadPacket(buffer.data(), int(buffer.size()));
    // Audio and GPS frames too, each once, with its data readable from the start.
    EXPECT_EQ(r.seen, file.written);
    // A paused redraw resends the cached key frame without reading: nothing new.
    p->setpause(true);
    p->setredrawflag(true);
    p->VideoPIAReadPacket(buffer.data(), int(buffer.size()));
    EXPECT_EQ(r.count(), file.written.size());
}

TEST(streamplayer, stream_mode_reports_every_frame_read_before_its_limits)
{
    frxfile file(frxframes);
    file.stream->LimitedIframe = 2;
    zqvideostreamplayerobj* p = file.player(3);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->PlayerMode(), vspmstream);
    frxrecorder all, passed;
    p->OnFrameReceived = all.proc();
    p->OnVideFrameRX = passed.proc();
    ASSERT_TRUE(p->startlocalplay());
    VO_TRY_COMPARE(all.count(), file.written.size());
    p->ShutDown();
    p->stop();
    EXPECT_EQ(all.seen, file.written);
    // The limits still apply to the frames passed on: key frames 2 s apart and GPS records.
    std::vector<std::uint16_t> serials;
    for (const frxseen& s : passed.seen)
        serials.push_back(s.serial);
    EXPECT_EQ(serials, (std::vector<std::uint16_t>{1, 4, 9, 10}));
}
