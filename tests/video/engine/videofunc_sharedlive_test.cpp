// Two windows on one live stream of the stream manager, each with a real
// player decoding into its surface: one window stopped and then closed
// leaves the stream, its connection and its buffer to the other.
#include "video/engine/videodecoder.h"
#include "video/engine/videofunc_live.h"
#include "video/engine/videofunc_player.h"
#include "video/engine/videosurface.h"

#include "support/fakevideoserver.h"
#include "support/fsizelimit.h"
#include "support/qtwait.h"
#include "support/videofixtures.h"

#include "data/nvnetfunc.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vo::videofx;

namespace {

struct slwindow
{
    avideosurface surface;
    zqvideostreamplayerobj* player = nullptr;
    slwindow()
    {
        surface.resize(320, 240);
        surface.show();
    }
    quintptr id() const { return surface.surfaceid(); }
};

// Frames [first, last) of a clip of 15 frames a second, sent as live video
// from 2026-03-14 10:30:00 GMT on.
void slsend(FakeVideoServer& server, const ah264clip& clip, int first, int last)
{
    const std::uint32_t packed = packeddate(2026, 3, 14, 10, 30, 0);
    for (int i = first; i < last; ++i) {
        const std::uint32_t ms = std::uint32_t(i % clip.fps) * 1000 / std::uint32_t(clip.fps);
        server.sendenvelope(0, clip.keys[std::size_t(i)] ? doraz_Media_Video_IFrame : doraz_Media_Video_VFrame,
                            shorttime(ms, packed + std::uint32_t(i / clip.fps)) + clip.units[std::size_t(i)]);
    }
}

} // namespace

TEST(SharedLiveStream, AWindowStoppedThenClosedLeavesTheStreamToTheOther)
{
    const ah264clip& clip = h264clip(320, 240, 15, 60);
    ASSERT_EQ(clip.units.size(), std::size_t(60));
    FakeVideoServer server;
    QTemporaryDir dir;
    zqlivevideostreammanager manager({});
    manager.setplayerfactory(zqvideostreamplayerobj::factory());
    manager.streamreconnectdelayms = 20;
    slwindow a, b;
    zqvideostreamobj* stream = nullptr;
    for (slwindow* w : {&a, &b}) {
        stream = manager.registerlivestream(w->id(), zqvideostatusproc{}, 7, QStringLiteral("60002"),
                                            QStringLiteral("10.0.0.5"), QStringLiteral("00:11"), 1, 0,
                                            QStringLiteral("demo"), QStringLiteral("Demo Fleet"), 2001,
                                            server.hosts(), server.port(), dir.path(), QString(), QString());
        ASSERT_NE(stream, nullptr);
        w->player = dynamic_cast<zqvideostreamplayerobj*>(stream->getstreamplayer(w->id()));
        ASSERT_NE(w->player, nullptr);
        ASSERT_TRUE(w->player->startplay());
    }
    EXPECT_EQ(stream->playcount(), 2);
    VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(1));
    server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    slsend(server, clip, 0, 30);
    const bool both = QTest::qWaitFor(
        [&] { return a.surface.picturecount() >= 10 && b.surface.picturecount() >= 10; }, 30000);
    ASSERT_TRUE(both) << "pictures " << a.surface.picturecount() << "/" << b.surface.picturecount() << ", shown "
                      << a.player->PicturesShown() << "/" << b.player->PicturesShown() << ", started "
                      << a.player->Started() << "/" << b.player->Started() << ", read " << a.player->CurrentDataPosition()
                      << "/" << b.player->CurrentDataPosition() << " of " << stream->LastDataPosition();

    // A stopped as its play button stops a live panel...
    a.player->stopplay();
    EXPECT_EQ(stream->playcount(), 1);
    // ...then closed as the panel closes: its player stops again and it leaves.
    a.player->stopplay();
    a.player->ShutDown();
    a.player->waitfornotbusy();
    manager.deregisterlivestream(a.id(), 7, 1, 0);

    EXPECT_EQ(manager.stream(zqlivevideostreammanager::streamkey(7, 1, 0)), stream);
    EXPECT_EQ(stream->NoOfClients(), 1);
    EXPECT_EQ(stream->playcount(), 1);
    EXPECT_TRUE(stream->Active());
    EXPECT_TRUE(QFile::exists(stream->bufferfilepath()));
    EXPECT_EQ(server.openConnections(), 1);
    EXPECT_EQ(server.connectionsAccepted(), 1);

    // B still receives and shows the stream: its picture moves on.
    VO_TRY_VERIFY_WITH_TIMEOUT(b.player->PicturesShown() >= 28, 30000);
    const QImage before = b.surface.picture();
    const std::uint64_t shown = b.player->PicturesShown();
    slsend(server, clip, 30, 60);
    VO_TRY_VERIFY_WITH_TIMEOUT(b.player->PicturesShown() >= shown + 20, 30000);
    VO_TRY_VERIFY(b.surface.picture() != before);

    b.player->stopplay();
    manager.deregisterlivestream(b.id(), 7, 1, 0);
    EXPECT_EQ(manager.streams(), std::size_t(0));
    VO_TRY_COMPARE(server.openConnections(), 0);
}

// A start the stream refuses leaves the player not playing: stopping it does
// not count down another window's play.
TEST(SharedLiveStream, ARefusedStartCountsNothingDown)
{
    QTemporaryDir dir;
    zqvideostreamobj stream({}, dir.path(), QString(), QString());
    stream.setplayerfactory(zqvideostreamplayerobj::factory());
    stream.VideoRequest = vcrvelmorareplay; // not a kind that plays live: refused
    stream.registerdisplayclient(1, zqvideostatusproc{});
    auto* player = dynamic_cast<zqvideostreamplayerobj*>(stream.getstreamplayer(1));
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->Ready());
    EXPECT_FALSE(player->startplay());
    EXPECT_FALSE(player->Playing());

    // Another window's play on a live stream outlives that player's stop.
    FakeVideoServer server;
    zqvideostreamobj live({}, dir.path(), QString(), QString());
    live.setplayerfactory(zqvideostreamplayerobj::factory());
    live.VideoRequest = vcrlivevideo;
    live.Hosts = server.hosts();
    live.Portno = server.port();
    live.registerdisplayclient(1, zqvideostatusproc{});
    live.registerdisplayclient(2, zqvideostatusproc{});
    auto* first = dynamic_cast<zqvideostreamplayerobj*>(live.getstreamplayer(1));
    auto* second = dynamic_cast<zqvideostreamplayerobj*>(live.getstreamplayer(2));
    ASSERT_TRUE(first->startplay());
    EXPECT_EQ(live.playcount(), 1);
    second->stopplay(); // never started
    EXPECT_EQ(live.playcount(), 1);
    EXPECT_TRUE(live.Active());
    first->stopplay();
    EXPECT_EQ(live.playcount(), 0);
    EXPECT_FALSE(live.Active());
}

// The players of one stream read its buffer side by side: one player inside
// its read pass does not shut the other out of the buffer (which froze the
// picture of a window behind another that waits at the live edge).
TEST(SharedLiveStream, PlayersOfOneStreamReadTheBufferAtOnce)
{
    const ah264clip& clip = h264clip(320, 240, 15, 4);
    QTemporaryDir dir;
    {
        QFile out(dir.filePath(QStringLiteral("clip.vvf")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(vvfclipfile(clip, 1773484200));
    }
    zqvideostreamobj stream({}, dir.path(), QString(), QString());
    stream.setplayerfactory(zqvideostreamplayerobj::factory());
    stream.VideoRequest = vcrlocalfileplay;
    stream.FileLocation = dir.path();
    stream.Filename = QStringLiteral("clip.vvf");
    ASSERT_TRUE(stream.start());
    std::vector<zqvideostreamplayerobj*> players;
    for (quintptr client : {quintptr(1), quintptr(2)}) {
        stream.registerdisplayclient(client, zqvideostatusproc{});
        auto* p = dynamic_cast<zqvideostreamplayerobj*>(stream.getstreamplayer(client));
        ASSERT_NE(p, nullptr);
        p->ReadThread = false; // the test drives the read passes
        p->idlewaitms = p->eofwaitms = p->breathwaitms = 0;
        p->pacingwaiter = [](int) {};
        ASSERT_TRUE(p->startlocalplay());
        players.push_back(p);
    }
    std::vector<char> one(8 + avideodecoder::maxunitsize), other(8 + avideodecoder::maxunitsize);
    int otherread = -2;
    bool inside = false;
    // While the first player is inside its pass, the second reads on a thread of its own.
    players[0]->OnFrameReceived = [&](zqvideofileframe&) {
        if (inside)
            return;
        inside = true;
        std::thread t([&] { otherread = players[1]->VideoPIAReadPacket(other.data(), int(other.size())); });
        t.join();
    };
    EXPECT_GT(players[0]->VideoPIAReadPacket(one.data(), int(one.size())), 8);
    EXPECT_GT(otherread, 8);
    for (zqvideostreamplayerobj* p : players)
        p->stop();
}

namespace {

// A window's status texts, in order.
struct slstatus
{
    QObject context;
    QStringList texts;
    zqvideostatusproc proc() { return {&context, [this](const QString& t) { texts << t; }}; }
};

// A port on 127.0.0.1 that nobody listens on any more.
quint16 sldeadport()
{
    FakeVideoServer gone;
    return gone.port();
}

} // namespace

// The vehicle's video server comes back at another address: the live stream
// that showed the old one goes on at the new one, on the same window and the
// same player, and the pictures move on.
TEST(SharedLiveStream, ALiveStreamFollowsItsServerToANewAddress)
{
    const ah264clip& clip = h264clip(320, 240, 15, 60);
    ASSERT_EQ(clip.units.size(), std::size_t(60));
    auto old = std::make_unique<FakeVideoServer>();
    FakeVideoServer moved;
    QTemporaryDir dir;
    zqlivevideostreammanager manager({});
    manager.setplayerfactory(zqvideostreamplayerobj::factory());
    manager.streamreconnectdelayms = 20;
    slwindow a;
    slstatus status;
    zqvideostreamobj* stream = manager.registerlivestream(
        a.id(), status.proc(), 7, QStringLiteral("60002"), QStringLiteral("10.0.0.5"), QStringLiteral("00:11"), 1, 0,
        QStringLiteral("demo"), QStringLiteral("Demo Fleet"), 2001, old->hosts(), old->port(), dir.path(), QString(),
        QString());
    ASSERT_NE(stream, nullptr);
    a.player = dynamic_cast<zqvideostreamplayerobj*>(stream->getstreamplayer(a.id()));
    ASSERT_NE(a.player, nullptr);
    ASSERT_TRUE(a.player->startplay());
    VO_TRY_COMPARE(old->requestsof(1).size(), std::size_t(1));
    old->sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    slsend(*old, clip, 0, 30);
    // Everything the old server sent has been shown.
    const bool shown = QTest::qWaitFor(
        [&] { return stream->LastDataPosition() > 155 && stream->LastLivePosition() == stream->LastDataPosition(); },
        30000);
    ASSERT_TRUE(shown) << stream->LastLivePosition() << " of " << stream->LastDataPosition();
    const std::uint64_t pictures = a.surface.picturecount();
    const std::uint64_t oldend = stream->LastDataPosition();
    ASSERT_GT(pictures, 0u);

    old.reset(); // the old address refuses from now on
    // As the position store tells it, on its own thread.
    std::thread([&] { manager.videoaddresschanged(7, moved.hosts(), moved.port()); }).join();
    VO_TRY_COMPARE(moved.requestsof(1).size(), std::size_t(1));
    const auto request = moved.requestsof(1).front();
    EXPECT_EQ(request.fields.value(5), QLatin1String("60002"));
    EXPECT_EQ(request.fields.value(6), QLatin1String("0"));
    EXPECT_EQ(stream->Hosts, moved.hosts());
    EXPECT_EQ(stream->Portno, moved.port());
    moved.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    slsend(moved, clip, 30, 60);
    const bool movedon = QTest::qWaitFor(
        [&] { return stream->LastLivePosition() > oldend && a.surface.picturecount() >= pictures + 10; }, 30000);
    EXPECT_TRUE(movedon) << "pictures " << a.surface.picturecount() << " after " << pictures;
    // The same address again changes nothing.
    manager.movestreams(7, moved.hosts(), moved.port());
    EXPECT_EQ(moved.connectionsAccepted(), 1);
    a.player->stopplay();
    manager.deregisterlivestream(a.id(), 7, 1, 0);
    EXPECT_EQ(manager.streams(), 0u);
}

// A server that refuses round after round is reported to the window as a
// server that cannot be reached; the stream tries on, and once it reaches its
// vehicle's server (here: at the address it moved to) the first frame takes
// the message away.
TEST(SharedLiveStream, RepeatedRefusalsSayTheServerCannotBeReachedUntilItIs)
{
    QTemporaryDir dir;
    zqlivevideostreammanager manager({});
    manager.setplayerfactory(zqvideostreamplayerobj::factory());
    manager.streamreconnectdelayms = 20;
    slwindow a;
    slstatus status;
    zqvideostreamobj* stream = manager.registerlivestream(
        a.id(), status.proc(), 7, QStringLiteral("60002"), QStringLiteral("10.0.0.5"), QStringLiteral("00:11"), 1, 0,
        QStringLiteral("demo"), QStringLiteral("Demo Fleet"), 2001, QStringLiteral("<D-1>127.0.0.1</D-1>"),
        sldeadport(), dir.path(), QString(), QString());
    ASSERT_NE(stream, nullptr);
    stream->connectretrydelayms = 20;
    a.player = dynamic_cast<zqvideostreamplayerobj*>(stream->getstreamplayer(a.id()));
    ASSERT_NE(a.player, nullptr);
    ASSERT_TRUE(a.player->startplay());
    const QString unreachable = QStringLiteral("<cmd>4</cmd><msg>Unable to make Server Connection</msg>");
    VO_TRY_VERIFY_WITH_TIMEOUT(status.texts.contains(unreachable), 30000);
    EXPECT_EQ(status.texts.first(), QStringLiteral("<cmd>3</cmd><msg>Connecting ...</msg>"));
    EXPECT_TRUE(stream->Active());

    const ah264clip& clip = h264clip(320, 240, 15, 15);
    FakeVideoServer moved;
    manager.movestreams(7, moved.hosts(), moved.port());
    VO_TRY_COMPARE(moved.requestsof(1).size(), std::size_t(1));
    moved.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    slsend(moved, clip, 0, 15);
    VO_TRY_VERIFY_WITH_TIMEOUT(a.surface.picturecount() > 0, 30000);
    VO_TRY_COMPARE(status.texts.last(), QStringLiteral("<cmd>1</cmd>"));
    a.player->stopplay();
    manager.deregisterlivestream(a.id(), 7, 1, 0);
}

// The disk fills under a window that plays a live stream: the frames refused
// leave nothing in the buffer, and once there is room again the window's
// player reads on through the frames that follow and shows them.
TEST(SharedLiveStream, APlayerShowsTheFramesThatFollowAFullDisk)
{
    const ah264clip& clip = h264clip(320, 240, 15, 45);
    ASSERT_EQ(clip.units.size(), std::size_t(45));
    ASSERT_TRUE(clip.keys[30]);
    FakeVideoServer server;
    QTemporaryDir dir;
    zqlivevideostreammanager manager({});
    manager.setplayerfactory(zqvideostreamplayerobj::factory());
    slwindow a;
    slstatus status;
    zqvideostreamobj* stream = manager.registerlivestream(
        a.id(), status.proc(), 7, QStringLiteral("60002"), QStringLiteral("10.0.0.5"), QStringLiteral("00:11"), 1, 0,
        QStringLiteral("demo"), QStringLiteral("Demo Fleet"), 2001, server.hosts(), server.port(), dir.path(),
        QString(), QString());
    ASSERT_NE(stream, nullptr);
    a.player = dynamic_cast<zqvideostreamplayerobj*>(stream->getstreamplayer(a.id()));
    ASSERT_NE(a.player, nullptr);
    ASSERT_TRUE(a.player->startplay());
    VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(1));
    server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    slsend(server, clip, 0, 15);
    const auto caughtup = [&] {
        return stream->LastDataPosition() > 155 && stream->LastLivePosition() == stream->LastDataPosition();
    };
    ASSERT_TRUE(QTest::qWaitFor(caughtup, 30000));
    const std::uint64_t whole = stream->LastDataPosition();
    const std::uint64_t pictures = a.surface.picturecount();
    {
        // Room for a frame header and a little of its data.
        tfilesizelimit full(whole + 40);
        ASSERT_TRUE(full.active());
        slsend(server, clip, 15, 30);
        server.sendenvelope(0, doraz_Velmora_textmessage, QByteArray("after the refused frames"));
        VO_TRY_VERIFY(status.texts.contains(QStringLiteral("<cmd>2</cmd><msg>after the refused frames</msg>")));
    }
    EXPECT_EQ(stream->LastDataPosition(), whole);
    EXPECT_EQ(QFileInfo(stream->bufferfilepath()).size(), qint64(whole));
    slsend(server, clip, 30, 45);
    const bool shown = QTest::qWaitFor(
        [&] { return stream->LastDataPosition() > whole && caughtup() && a.surface.picturecount() >= pictures + 15; },
        30000);
    EXPECT_TRUE(shown) << "pictures " << a.surface.picturecount() << " after " << pictures << ", read "
                       << stream->LastLivePosition() << " of " << stream->LastDataPosition();
    a.player->stopplay();
    manager.deregisterlivestream(a.id(), 7, 1, 0);
}
