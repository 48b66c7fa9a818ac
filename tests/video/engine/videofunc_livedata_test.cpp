// What the live path shares instead of copying or waiting out: a player at
// the end of its buffer reads a frame when it is written; the frames a file
// object reads and the pictures a decoder hands out stay what they were while
// later ones come.
#include "video/engine/videodecoder.h"
#include "video/engine/videofunc_file.h"
#include "video/engine/videofunc_live.h"
#include "video/engine/videofunc_player.h"
#include "video/engine/videosurface.h"

#include "support/fakevideoserver.h"
#include "support/qtwait.h"
#include "support/videofixtures.h"

#include "data/nvnetfunc.h"
#include "data/videofileframe.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

using namespace vo::videofx;

namespace {

// Frame i of a clip of 15 frames a second, as live video from 2026-03-14 10:30:00 GMT on.
void ldsend(FakeVideoServer& server, const ah264clip& clip, int i)
{
    const std::uint32_t packed = packeddate(2026, 3, 14, 10, 30, 0);
    const std::uint32_t ms = std::uint32_t(i % clip.fps) * 1000 / std::uint32_t(clip.fps);
    server.sendenvelope(0, clip.keys[std::size_t(i)] ? doraz_Media_Video_IFrame : doraz_Media_Video_VFrame,
                        shorttime(ms, packed + std::uint32_t(i / clip.fps)) + clip.units[std::size_t(i)]);
}

} // namespace

// The wait at the end of the buffer is far longer than the test may take:
// each frame the server sends is still shown as it comes.
TEST(LiveData, APlayerAtTheEndOfItsBufferShowsAFrameWhenItIsWritten)
{
    const ah264clip& clip = h264clip(320, 240, 15, 8);
    FakeVideoServer server;
    QTemporaryDir dir;
    zqlivevideostreammanager manager({});
    manager.setplayerfactory(zqvideostreamplayerobj::factory());
    avideosurface surface;
    surface.resize(320, 240);
    surface.show();
    zqvideostreamobj* stream = manager.registerlivestream(
        surface.surfaceid(), zqvideostatusproc{}, 7, QStringLiteral("60002"), QStringLiteral("10.0.0.5"),
        QStringLiteral("00:11"), 1, 0, QStringLiteral("demo"), QStringLiteral("Demo Fleet"), 2001, server.hosts(),
        server.port(), dir.path(), QString(), QString());
    ASSERT_NE(stream, nullptr);
    auto* player = dynamic_cast<zqvideostreamplayerobj*>(stream->getstreamplayer(surface.surfaceid()));
    ASSERT_NE(player, nullptr);
    player->eofwaitms = 600000;
    player->breathwaitms = 0;
    ASSERT_TRUE(player->startplay());
    VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(1));
    server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    for (int i = 0; i < int(clip.units.size()); ++i) {
        ldsend(server, clip, i);
        VO_TRY_COMPARE_WITH_TIMEOUT(player->PicturesShown(), std::uint64_t(i + 1), 20000);
    }
    VO_TRY_VERIFY(!surface.picture().isNull());
    player->stopplay();
    manager.deregisterlivestream(surface.surfaceid(), 7, 1, 0);
}

// Frames of distinct bytes, more of them than one read-ahead holds: every
// frame kept stays as read while the reads go on, and a holder that changes
// its frame changes no other.
TEST(LiveData, FramesKeptStayAsReadWhileLaterOnesAreRead)
{
    QTemporaryDir dir;
    QByteArray body;
    std::vector<QByteArray> written;
    for (int i = 0; i < 120; ++i) {
        // Sizes across the read-ahead's edges, a frame of none among them.
        const int size = i == 7 ? 0 : 1000 + (i * 7919) % 30000;
        QByteArray data(size, char(i));
        if (size > 0)
            data[0] = char(0x80 | (i & 0x7f));
        written.push_back(data);
        body += vvfframe(std::uint16_t(i), std::uint8_t(i % 3 == 0 ? 0 : 2), timemark(1773484200u + i / 25, 0), data);
    }
    {
        QFile f(dir.filePath(QStringLiteral("many.vvf")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(vvffile(body));
    }
    zqvideostreamfileobject file({}, dir.path());
    file.DeleteOnDestroy = false;
    ASSERT_TRUE(file.Openfile(QStringLiteral("many.vvf"), false));
    zqvideofileframe frame;
    std::vector<QByteArray> kept;
    while (file.readnextframe(frame)) {
        kept.push_back(frame.framedata->buffer());
        // The holder of every fifth frame writes into its copy at once.
        if (kept.size() % 5 == 0 && !kept.back().isEmpty())
            kept.back()[kept.back().size() - 1] = char(0x55);
    }
    ASSERT_EQ(kept.size(), written.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        QByteArray expect = written[i];
        if ((i + 1) % 5 == 0 && !expect.isEmpty())
            expect[expect.size() - 1] = char(0x55);
        EXPECT_EQ(kept[i], expect) << "frame " << i;
    }
    // The frame object reads the same again from the start, its bytes of its own.
    file.gotostart();
    ASSERT_TRUE(file.readnextframe(frame));
    EXPECT_EQ(frame.framedata->buffer(), written[0]);
    frame.framedata->buffer()[0] = char(1);
    ASSERT_TRUE(file.readnextframe(frame));
    EXPECT_EQ(frame.framedata->buffer(), written[1]);
}

// Pictures for the screen, smaller than decoded and at the decoded size: one
// kept stays as it was made while the decoder makes the next ones, and a
// picture let go is made again for a later frame.
TEST(LiveData, PicturesKeptStayAsMadeWhileLaterOnesAreMade)
{
    const ah264clip& clip = h264clip(320, 240, 15, 12);
    for (const QSize size : {QSize(200, 150), QSize(0, 0)}) {
        avideodecoder decoder;
        ASSERT_TRUE(decoder.open());
        std::vector<QImage> kept, copies;
        for (std::size_t i = 0; i < clip.units.size(); ++i)
            decoder.decode(clip.units[i].constData(), int(clip.units[i].size()), std::int64_t(i) * 66,
                           [&](const AVFrame& f) {
                               QImage p = decoder.picture(f, size.width(), size.height(), true);
                               ASSERT_FALSE(p.isNull());
                               copies.push_back(p.copy());
                               // Every other picture is let go at once, as a window drops the one before.
                               if (i % 2 == 0)
                                   kept.push_back(std::move(p));
                               else
                                   kept.emplace_back();
                           });
        ASSERT_EQ(kept.size(), clip.units.size()) << size.width();
        for (std::size_t i = 0; i < kept.size(); ++i)
            if (!kept[i].isNull())
                EXPECT_TRUE(kept[i] == copies[i]) << "picture " << i << " at " << size.width();
        // The camera's pictures move: neighbouring ones differ.
        EXPECT_FALSE(copies[0] == copies[1]);
    }
}
