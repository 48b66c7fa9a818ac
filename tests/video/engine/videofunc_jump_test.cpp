// Jumps of a replay and of a remote file to a moment outside what the buffer
// holds: the server answers with a new header or with "reset player", and in
// either case the players stopped for the jump read and show the new
// position. Against the demonstration hub's video server with real players
// decoding into surfaces, and each answer fed to the stream on its own.
#include "video/engine/videofunc_player.h"
#include "video/engine/videofunc_stream.h"
#include "video/engine/videosurface.h"

#include "demohub/videoring.h"
#include "demohub/videoserver.h"

#include "support/fakevideoserver.h"
#include "support/qtwait.h"
#include "support/videofixtures.h"

#include "data/nvnetfunc.h"
#include "foundation/strfunc_dates.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace vo::videofx;

namespace {

// The hub's video server in this process: the recorders' ring on the system
// clock, one recorder ("60002") and one server file of it.
struct vjhub
{
    std::shared_ptr<tvideoring> ring = std::make_shared<tvideoring>();
    tvideoserver server;
    vjhub()
    {
        server.setring(ring, [](const QString& unit) -> std::optional<tvideodevice> {
            if (unit != QLatin1String("60002"))
                return std::nullopt;
            tvideodevice d;
            d.name = QStringLiteral("Demo Vehicle 03");
            return d;
        });
    }
    bool listen() { return server.listen(QStringLiteral("127.0.0.1"), 0); }
};

// One window: a surface and the stream's real player drawing into it, with
// the time of every frame handed to the decoder.
struct vjwindow
{
    avideosurface surface;
    zqvideostreamplayerobj* player = nullptr;
    std::mutex lock;
    std::vector<qint64> framems; // ms since 1970 GMT of the frames handed over

    explicit vjwindow(zqvideostreamobj& stream)
    {
        surface.resize(320, 240);
        surface.show();
        stream.registerdisplayclient(surface.surfaceid(), zqvideostatusproc{});
        player = dynamic_cast<zqvideostreamplayerobj*>(stream.getstreamplayer(surface.surfaceid()));
        if (!player)
            return;
        player->OnPacket = [this](std::int64_t, std::uint8_t) {
            // The frame just handed over is the player's last frame.
            const aMSDNDateStructure t = player->LastFrameTime();
            std::lock_guard g(lock);
            framems.push_back(demopackedms(date2int(t.Date)) + t.Microsecond);
        };
    }
    std::size_t frames()
    {
        std::lock_guard g(lock);
        return framems.size();
    }
    std::vector<qint64> framesfrom(std::size_t first)
    {
        std::lock_guard g(lock);
        return first < framems.size() ? std::vector<qint64>(framems.begin() + qint64(first), framems.end())
                                       : std::vector<qint64>{};
    }
};

// Keeps the window's picture as a PNG in the folder VO_GRAB_DIR names, if any
// (the recording clock burnt into the picture shows the position).
void vjgrab(const QWidget& w, const QString& name)
{
    if (!qEnvironmentVariableIsEmpty("VO_GRAB_DIR"))
        const_cast<QWidget&>(w).grab().save(qEnvironmentVariable("VO_GRAB_DIR") + QLatin1Char('/') + name);
}

// Plays the stream from its start, jumps jumpseconds on and checks that the
// window shows pictures of the new position.
void vjplayandjump(zqvideostreamobj& stream, std::atomic<bool>& granted, std::uint32_t jumpseconds,
                   const QString& name)
{
    vjwindow w(stream);
    ASSERT_NE(w.player, nullptr);
    VO_TRY_VERIFY_WITH_TIMEOUT(granted.load(), 30000);
    ASSERT_TRUE(w.player->startreplay());
    VO_TRY_VERIFY_WITH_TIMEOUT(w.surface.picturecount() >= 10, 60000);
    const qint64 start = demopackedms(stream.StartTime);
    ASSERT_LT(demopackedms(date2int(stream.LastFrameTime().Date)), start + qint64(jumpseconds) * 1000)
        << "the jump must leave what the buffer holds";

    vjgrab(w.surface, name + QStringLiteral("-before.png"));
    w.player->changeplayposition(jumpseconds);
    const std::size_t from = w.frames();
    const std::uint64_t shown = w.surface.picturecount();
    const qint64 target = start + qint64(jumpseconds) * 1000;

    // Pictures come again, made of frames of the new position.
    VO_TRY_VERIFY_WITH_TIMEOUT(w.surface.picturecount() >= shown + 10, 60000);
    const std::vector<qint64> after = w.framesfrom(from);
    ASSERT_FALSE(after.empty());
    for (qint64 ms : after) {
        EXPECT_GE(ms, target - 1000);
        EXPECT_LT(ms, target + 30000);
    }
    // And they move.
    const QImage one = w.surface.picture();
    const std::uint64_t now = w.surface.picturecount();
    VO_TRY_VERIFY_WITH_TIMEOUT(w.surface.picturecount() >= now + 5, 30000);
    EXPECT_NE(w.surface.picture(), one);
    EXPECT_GE(w.player->PicturesShown(), shown + 15);
    vjgrab(w.surface, name + QStringLiteral("-after.png"));

    w.player->stopplay();
    stream.deregisterdisplayclient(w.surface.surfaceid());
}

} // namespace

TEST(VideoJump, AReplayJumpedOutsideItsBufferShowsTheNewPosition)
{
    vjhub hub;
    ASSERT_TRUE(hub.listen());
    QTemporaryDir dir;
    zqvideostreamobj stream({}, dir.path(), QString(), QString());
    stream.setplayerfactory(zqvideostreamplayerobj::factory());
    stream.VideoRequest = vcrvelmorareplay;
    stream.Hosts = QStringLiteral("<D-1>127.0.0.1</D-1>");
    stream.Portno = hub.server.port();
    stream.DeviceID = QStringLiteral("60002");
    stream.Channel = 1;
    // Ten minutes of the recorders' last hour, jumped five minutes on.
    const qint64 now = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000;
    stream.StartTime = demopackeddate(now - 12 * 60000);
    stream.EndTime = demopackeddate(now - 2 * 60000);
    std::atomic<bool> granted{false};
    stream.OnClientConnected = [&](zqvideostreamobj*) { granted = true; };
    ASSERT_TRUE(stream.start());
    vjplayandjump(stream, granted, 300, QStringLiteral("replay"));
    // One jump was asked (the hub answers it with a new header).
    const std::vector<tvideoserver::Request> requests = hub.server.requests();
    const auto jumps = std::count_if(requests.begin(), requests.end(),
                                     [](const tvideoserver::Request& r) { return r.kind == 4 && r.step == 3; });
    EXPECT_EQ(jumps, 1);
    stream.stop();
}

TEST(VideoJump, ARemoteFileJumpedOutsideItsBufferShowsTheNewPosition)
{
    vjhub hub;
    ASSERT_TRUE(hub.listen());
    const qint64 filestart = QDateTime(QDate(2026, 3, 14), QTime(10, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    tvideoserverfile file;
    file.unitid = QStringLiteral("60002");
    file.channel = 2;
    file.startms = filestart;
    file.endms = filestart + 150000;
    hub.server.addfile(QStringLiteral("sv70002.vvf"), file);
    QTemporaryDir dir;
    zqvideostreamobj stream({}, dir.path(), QString(), QString());
    stream.setplayerfactory(zqvideostreamplayerobj::factory());
    stream.VideoRequest = vcrremotefileplay;
    stream.Hosts = QStringLiteral("<D-1>127.0.0.1</D-1>");
    stream.Portno = hub.server.port();
    stream.Filename = QStringLiteral("sv70002.vvf");
    std::atomic<bool> granted{false};
    stream.OnClientConnected = [&](zqvideostreamobj*) { granted = true; };
    ASSERT_TRUE(stream.start());
    VO_TRY_VERIFY_WITH_TIMEOUT(granted.load(), 30000);
    EXPECT_EQ(stream.StartTime.load(), demopackeddate(filestart)); // the file's facts came first
    vjplayandjump(stream, granted, 100, QStringLiteral("remotefile"));
    stream.stop();
}

namespace {

class vjfakeplayer : public avideostreamplayer
{
public:
    using avideostreamplayer::avideostreamplayer;
    void startstreaming() override { ++started; }
    void stop(bool) override {}
    void ShutDown() override {}
    bool waitfornotbusy() override { return true; }
    std::atomic<int> started{0};
};

} // namespace

// What the stream does with each answer a server may give to a jump, for
// both kinds that jump: the buffer starts again with the new position's
// frames and the window's player is told to read it.
TEST(VideoJump, EitherAnswerToAJumpStartsTheBufferAndThePlayersAgain)
{
    const std::uint32_t packed = packeddate(2026, 3, 14, 10, 30, 15);
    const std::uint32_t seconds =
        std::uint32_t(QDateTime(QDate(2026, 3, 14), QTime(10, 30, 15), QTimeZone::utc()).toSecsSinceEpoch());
    struct row
    {
        nvnetclientrequest kind;
        std::vector<std::uint32_t> answer;
    };
    const row rows[] = {
        {vcrvelmorareplay, {doraz_Media_Header_Frame}},
        {vcrvelmorareplay, {doraz_reset_player}},
        {vcrremotefileplay, {doraz_Media_Header_Frame}},
        {vcrremotefileplay, {doraz_reset_player}},
        // Both, one after the other: the buffer starts once.
        {vcrvelmorareplay, {doraz_reset_player, doraz_Media_Header_Frame}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << int(r.kind) << ", " << r.answer.size() << " answer(s), first "
                                        << std::hex << r.answer.front());
        FakeVideoServer server;
        QTemporaryDir dir;
        zqvideostreamobj stream({}, dir.path(), QString(), QString());
        std::vector<vjfakeplayer*> players;
        stream.setplayerfactory([&](const avideostreamplayer::creation& c) {
            auto p = std::make_unique<vjfakeplayer>(c);
            players.push_back(p.get());
            return p;
        });
        stream.VideoRequest = r.kind;
        stream.Hosts = server.hosts();
        stream.Portno = server.port();
        stream.DeviceID = QStringLiteral("60002");
        stream.Filename = QStringLiteral("sv1.vvf");
        stream.StartTime = packed;
        stream.EndTime = packed + 600;
        stream.registerdisplayclient(1, zqvideostatusproc{});
        ASSERT_EQ(players.size(), std::size_t(1));
        std::atomic<bool> granted{false};
        stream.OnClientConnected = [&](zqvideostreamobj*) { granted = true; };
        ASSERT_TRUE(stream.start());
        VO_TRY_COMPARE(server.requestsof(int(r.kind), 0).size(), std::size_t(1));
        server.sendenvelope(0, doraz_Velmora_ClientCTS, QByteArray());
        VO_TRY_VERIFY(granted.load());
        ASSERT_TRUE(stream.startreplay(psplay));
        VO_TRY_COMPARE(server.requestsof(int(r.kind), 2).size(), std::size_t(1));
        const QByteArray a = h264sample(true, 120, 1), b = h264sample(true, 130, 2);
        server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
        server.sendenvelope(0, doraz_VelmoraServer_Video, serverframeheader(1, 120, 0, seconds, 0) + a);
        VO_TRY_VERIFY(stream.LastDataPosition() > 155);
        EXPECT_EQ(players[0]->started.load(), 1);

        // The player's jump: the buffer emptied, then the new position asked for.
        stream.resetbuffer();
        stream.jumptoposition(300);
        VO_TRY_COMPARE(server.requestsof(int(r.kind), 3).size(), std::size_t(1));
        EXPECT_FALSE(stream.DataReceived());
        for (std::uint32_t type : r.answer)
            server.sendenvelope(0, type, QByteArray());
        server.sendenvelope(0, doraz_VelmoraServer_Video, serverframeheader(2, 130, 0, seconds + 300, 0) + b);
        VO_TRY_COMPARE(stream.LastDataPosition(), std::uint64_t(155 + vvfframe(0, 0, 0, b).size()));
        EXPECT_TRUE(stream.DataReceived());
        EXPECT_EQ(players[0]->started.load(), 2);
        QFile buffer(stream.bufferfilepath());
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        EXPECT_EQ(buffer.readAll().mid(155), vvfframe(2, 0, timemark(seconds + 300, 0), b));
        stream.stop();
    }
}

// A "reset player" that answers no jump only lets frames in again.
TEST(VideoJump, AResetWithoutAJumpStartsNothing)
{
    QTemporaryDir dir;
    zqvideostreamobj stream({}, dir.path(), QString(), QString());
    vjfakeplayer* player = nullptr;
    stream.setplayerfactory([&](const avideostreamplayer::creation& c) {
        auto p = std::make_unique<vjfakeplayer>(c);
        player = p.get();
        return p;
    });
    stream.VideoRequest = vcrvelmorareplay;
    stream.registerdisplayclient(1, zqvideostatusproc{});
    ASSERT_TRUE(stream.openscratchbuffer());
    stream.videocommsrxproc(hubframe(envelope(doraz_reset_player, QByteArray())));
    EXPECT_EQ(player->started.load(), 0);
}

// A replay played to the end of its span can still be jumped back into.
TEST(VideoJump, AReplayPlayedToItsEndJumpsBack)
{
    vjhub hub;
    ASSERT_TRUE(hub.listen());
    QTemporaryDir dir;
    zqvideostreamobj stream({}, dir.path(), QString(), QString());
    vjfakeplayer* player = nullptr;
    stream.setplayerfactory([&](const avideostreamplayer::creation& c) {
        auto p = std::make_unique<vjfakeplayer>(c);
        player = p.get();
        return p;
    });
    stream.VideoRequest = vcrvelmorareplay;
    stream.Hosts = QStringLiteral("<D-1>127.0.0.1</D-1>");
    stream.Portno = hub.server.port();
    stream.DeviceID = QStringLiteral("60002");
    stream.Channel = 1;
    const qint64 now = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000;
    stream.StartTime = demopackeddate(now - 5 * 60000);
    stream.EndTime = demopackeddate(now - 5 * 60000 + 2000);
    stream.registerdisplayclient(1, zqvideostatusproc{});
    std::atomic<bool> granted{false};
    stream.OnClientConnected = [&](zqvideostreamobj*) { granted = true; };
    ASSERT_TRUE(stream.start());
    VO_TRY_VERIFY_WITH_TIMEOUT(granted.load(), 30000);
    ASSERT_TRUE(stream.startreplay(psplay));
    VO_TRY_VERIFY_WITH_TIMEOUT(stream.EOF_.load(), 30000);
    EXPECT_EQ(player->started.load(), 1);

    stream.resetbuffer();
    stream.jumptoposition(1);
    VO_TRY_COMPARE_WITH_TIMEOUT(player->started.load(), 2, 30000);
    VO_TRY_VERIFY_WITH_TIMEOUT(stream.StreamToBufferStarted() && stream.LastDataPosition() > 155, 30000);
    EXPECT_GE(demopackedms(date2int(stream.VideoStartTime().Date)), demopackedms(stream.StartTime) + 1000);
    stream.stop();
}
