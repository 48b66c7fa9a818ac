// The stream player: pacing of the read step with an injected clock and
// waiter, stepping, redraw, the end of a stream, the live edge, stream mode's
// limits, a real clip decoded into a surface, and the surface's repaints.
#include "video/engine/videofunc_player.h"

#include "video/engine/videodecoder.h"
#include "video/engine/videosurface.h"

#include "support/qtwait.h"
#include "support/videofixtures.h"

#include "data/videofileframe.h"
#include "platform/debuglog/debuglog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace vo::videofx;

namespace {

// Runs the stream player on small files written by the tests and checks what it hands over, when
// it waits and what reaches a surface. pfplayer writes the file, opens a stream on it, registers
// one client and takes that client's player, with a clock that stands still and a waiter that
// records instead of sleeping. In driven mode the test makes the read calls itself and may pass
// the filled buffer to decodepacket; otherwise the player's reading thread does the work and the
// test polls for the result. The decoder and surface tests use those classes directly.
constexpr std::uint32_t playerteststart = 1773484200; // 2026-03-14 10:30:00

struct pfframe
{
    // In these tests 0 is a key frame, 2 a frame that depends on earlier ones and 4 a GPS record.
    std::uint8_t type = 0;
    std::int64_t ms = 0; // after playerteststart
    // Left empty, the frame gets a generated sample, a key one for type 0.
    QByteArray data;
};

// A local file of the frames, a stream on it and one client's player, driven
// by the test (no reading thread), with every pacing wait recorded.
struct pfplayer
{
    // Declared before the stream, so the directory with its file is removed after the stream is
    // gone.
    QTemporaryDir dir;
    std::unique_ptr<zqvideostreamobj> stream;
    // Obtained from the stream and not deleted here.
    zqvideostreamplayerobj* player = nullptr;
    std::vector<int> waits;
    std::vector<std::int64_t> packets;
    std::vector<std::uint8_t> types;
    // Room for the 8 bytes that precede the data in a packet and for the largest unit the decoder
    // takes.
    std::vector<char> buffer = std::vector<char>(8 + avideodecoder::maxunitsize);

    // With driven true no reading thread runs and the test makes the read calls; with false the
    // player reads by itself.
    explicit pfplayer(const std::vector<pfframe>& frames, quintptr client = 1, bool driven = true)
    {
        QByteArray body;
        std::uint16_t n = 1;
        for (const pfframe& f : frames) {
            // Needs 64 bits, since the start in milliseconds is far beyond 32. The sum is split
            // again below: 1040 ms gives the second after the start and 40000 microseconds.
            const std::int64_t at = std::int64_t(playerteststart) * 1000 + f.ms;
            // Numbers start at 1 and also go into the generated sample, so a test can make a
            // frame's exact bytes again from its number.
            const std::uint16_t no = n++;
            body += vvfframe(no, f.type, timemark(std::uint32_t(at / 1000), std::uint32_t(at % 1000) * 1000),
                             f.data.isEmpty() ? h264sample(f.type == 0, 32, no) : f.data);
        }
        writefile(vvffile(body, 155 + std::uint64_t(body.size())));
        open(client, driven);
    }
    pfplayer(const QByteArray& file, quintptr client, bool driven)
    {
        writefile(file);
        open(client, driven);
    }
    void writefile(const QByteArray& file)
    {
        // The file is flushed and closed when out goes out of scope, before open has the stream
        // read it.
        QFile out(dir.filePath(QStringLiteral("clip.vvf")));
        out.open(QIODevice::WriteOnly);
        out.write(file);
    }
    void open(quintptr client, bool driven)
    {
        stream = std::make_unique<zqvideostreamobj>(avideoerrorwrite{}, dir.path(), QString(), QString());
        // The factory has to be in place before the client's player is asked for, or the cast
        // below would not find a player of this class.
        stream->setplayerfactory(zqvideostreamplayerobj::factory());
        stream->VideoRequest = vcrlocalfileplay;
        stream->FileLocation = dir.path();
        stream->Filename = QStringLiteral("clip.vvf");
        EXPECT_TRUE(stream->start());
        stream->registerdisplayclient(client, zqvideostatusproc{});
        player = dynamic_cast<zqvideostreamplayerobj*>(stream->getstreamplayer(client));
        EXPECT_NE(player, nullptr);
        // Set before play starts, as the start decides whether a reading thread is run.
        player->ReadThread = !driven;
        player->idlewaitms = player->eofwaitms = player->breathwaitms = 0;
        player->pacingclock = [] { return std::int64_t(0); }; // decoding takes no time
        // Records the wait and returns at once, so a test sees the pacing without spending the
        // time.
        player->pacingwaiter = [this](int ms) { waits.push_back(ms); };
        player->OnPacket = [this](std::int64_t pts, std::uint8_t type) {
            packets.push_back(pts);
            types.push_back(type);
        };
    }
    // Read calls until count packets were handed over (at most calls calls).
    int readpackets(std::size_t count, int calls = 200)
    {
        // Calls that hand over nothing use up the limit but are not counted, so the loop also ends
        // when the file has no more packets.
        int made = 0;
        while (packets.size() < count && calls-- > 0)
            if (player->VideoPIAReadPacket(buffer.data(), int(buffer.size())) > 0)
                ++made;
        return made;
    }
    int readonce() { return player->VideoPIAReadPacket(buffer.data(), int(buffer.size())); }
};

std::vector<pfframe> pfframes(std::initializer_list<std::pair<std::uint8_t, std::int64_t>> list)
{
    std::vector<pfframe> v;
    for (const auto& [t, ms] : list)
        v.push_back(pfframe{t, ms, {}});
    return v;
}

} // namespace

TEST(streamplayer, paces_local_play_to_the_time_stamps)
{
    struct paced
    {
        const char* name;
        std::vector<pfframe> frames;
        std::vector<int> waits;
    };
    // The average in the third case is 40, so the long gap waits 5 x 40 = 200. In the last case
    // the waits 40 and 100 average 70, which replaces the 400.
    const std::vector<paced> cases = {
        {"equal stamps are 25 ms apart", pfframes({{0, 0}, {2, 0}, {2, 0}}), {25, 25}},
        {"the stamps' differences", pfframes({{0, 0}, {2, 40}, {2, 80}, {2, 120}}), {40, 40, 40}},
        {"a 1-second gap waits 5 x the average", pfframes({{0, 0}, {2, 40}, {2, 80}, {0, 1080}}), {40, 40, 200}},
        {"a 2-second gap waits 500 ms", pfframes({{0, 0}, {2, 40}, {0, 2040}}), {40, 500}},
        {"a backward stamp waits 500 ms", pfframes({{0, 5000}, {2, 5040}, {2, 4000}}), {40, 500}},
        // 100 ms against an average of 40 is usual; 400 ms is not: the average is waited.
        {"an unusually long wait is clamped to the average", pfframes({{0, 0}, {2, 40}, {2, 140}, {2, 540}}),
         {40, 100, 70}},
    };
    for (const paced& c : cases) {
        SCOPED_TRACE(c.name);
        pfplayer p(c.frames);
        ASSERT_TRUE(p.player->startlocalplay());
        p.readpackets(c.frames.size());
        EXPECT_EQ(p.packets.size(), c.frames.size());
        // The first frame has no stamp before it to be measured against, so there is one wait
        // fewer than there are frames.
        EXPECT_EQ(p.waits, c.waits);
    }
}

TEST(streamplayer, ignoring_time_buffering_never_waits_and_thins_out_non_key_frames)
{
    pfplayer p(pfframes({{0, 0}, {2, 100}, {2, 299}, {2, 400}, {0, 450}, {2, 500}, {2, 760}}));
    p.player->setIgnoreTimeBuffering(300);
    ASSERT_TRUE(p.player->startlocalplay());
    p.readpackets(4);
    // Further calls after the four expected packets show that no dropped frame comes through
    // later.
    for (int i = 0; i < 5; ++i)
        p.readonce();
    const std::int64_t vst = p.packets.empty() ? 0 : p.packets.front();
    std::vector<std::int64_t> offsets;
    for (const std::int64_t pts : p.packets)
        offsets.push_back(pts - vst);
    // Frames 100 and 299 come less than 300 ms after 0, and 500 comes 50 ms after 450, so they are
    // dropped. 400 and 760 are far enough from the frame before them, and 450 passes as a key
    // frame although it is close to 400.
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, 400, 450, 760}));
    EXPECT_TRUE(p.waits.empty());
}

TEST(streamplayer, single_frame_steps_hand_over_exactly_one_frame_while_paused)
{
    const auto frames = pfframes({{0, 0}, {2, 40}, {2, 80}, {0, 120}, {2, 160}, {0, 200}});
    for (const bool allframes : {false, true}) {
        SCOPED_TRACE(allframes ? "any frame" : "key frames only");
        pfplayer p(frames);
        ASSERT_TRUE(p.player->startlocalplay());
        p.readpackets(1); // the key frame at 0
        p.player->setpause(true);
        // A paused player without a step hands over nothing, however often it is called.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(p.readonce(), 0);
        p.player->setGetSingleFrame(true);
        // This comes on top of the single step and does not replace it: both flags are set for a
        // step to any frame.
        if (allframes)
            p.player->setGetAllSingleFrame(true);
        // One call has to be enough, even when the step goes past the frames at 40 and 80 to reach
        // the key frame at 120.
        p.readpackets(2, 1);
        // The step is used up by its one frame, and the pause holds again.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(p.readonce(), 0);
        ASSERT_EQ(p.types.size(), 2u);
        EXPECT_EQ(p.types[1], allframes ? 2 : 0);
        EXPECT_EQ(p.packets[1] - p.packets[0], allframes ? 40 : 120);
        EXPECT_TRUE(p.waits.empty()); // a step is never paced
    }
}

TEST(streamplayer, refresh_resends_the_cached_key_frame_once)
{
    {
        // The file does hold a key frame, but nothing was read before the pause, so none is cached
        // and the redraw has nothing to send.
        SCOPED_TRACE("no key frame cached");
        pfplayer p(pfframes({{2, 0}, {0, 40}}));
        ASSERT_TRUE(p.player->startlocalplay());
        p.player->setpause(true);
        p.player->setredrawflag(true);
        EXPECT_EQ(p.readonce(), 0);
        EXPECT_TRUE(p.packets.empty());
    }
    pfplayer p(pfframes({{0, 0}, {2, 40}, {2, 80}}));
    ASSERT_TRUE(p.player->startlocalplay());
    // Reads one frame past the key frame, so that the redraw can be told from a repeat of the last
    // frame read.
    p.readpackets(2);
    p.player->setpause(true);
    p.player->setredrawflag(true); // RefreshImage
    const int n = p.readonce();
    ASSERT_EQ(p.packets.size(), 3u);
    // The resent frame carries the key frame's own time, not that of the frame at 40 ms.
    EXPECT_EQ(p.packets[2], p.packets[0]);
    EXPECT_EQ(p.types[2], 0);
    // The first frame was written with number 1, so the same arguments give its bytes again.
    const QByteArray key = h264sample(true, 32, 1);
    EXPECT_EQ(n, 8 + key.size());
    EXPECT_EQ(QByteArray(p.buffer.data() + 8, n - 8), key);
    // The redraw request is cleared by the one resend.
    EXPECT_EQ(p.readonce(), 0);
    EXPECT_EQ(p.packets.size(), 3u);
}

TEST(streamplayer, reports_the_end_once_after_the_stream_ended_and_all_was_played)
{
    pfplayer p(pfframes({{0, 0}, {2, 40}, {2, 80}}));
    int ends = 0;
    p.player->OnEOF = [&](zqvideostreamplayerobj*) { ++ends; };
    // The file is complete, so the flag is cleared by hand to make the player believe that more
    // may come.
    p.stream->EOF_ = false; // the stream is still receiving
    ASSERT_TRUE(p.player->startlocalplay());
    p.readpackets(3);
    // Having read everything is not the end while the stream may still grow: the calls return 0
    // and nothing is reported.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(p.readonce(), 0);
    EXPECT_EQ(ends, 0);
    p.stream->EOF_ = true;
    // The first of these calls can report the end; the others check that it is not reported again.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(p.readonce(), 0);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(p.player->EOF_());
}

TEST(streamplayer, a_new_live_client_starts_at_the_last_live_position)
{
    pfplayer p(pfframes({{0, 0}, {2, 40}, {2, 80}, {0, 1000}, {2, 1040}}));
    // Registered before anything is played, but its player starts only after the first client has
    // moved on.
    p.stream->registerdisplayclient(2, zqvideostatusproc{});
    // The first client played three frames: the live edge is after the third.
    p.stream->VideoRequest = vcrlivevideo;
    ASSERT_TRUE(p.player->startlocalplay());
    p.readpackets(3);
    const std::int64_t first = p.packets.front();
    auto* second = dynamic_cast<zqvideostreamplayerobj*>(p.stream->getstreamplayer(2));
    ASSERT_NE(second, nullptr);
    second->ReadThread = false;
    // This player did not go through pfplayer's set-up, so its reading thread and its waits are
    // switched off here.
    second->idlewaitms = second->eofwaitms = second->breathwaitms = 0;
    std::vector<std::int64_t> got;
    second->OnPacket = [&](std::int64_t pts, std::uint8_t) { got.push_back(pts); };
    ASSERT_TRUE(second->startlocalplay());
    // The first calls may return without a packet while the player finds its place, so a few are
    // allowed.
    for (int i = 0; i < 5 && got.empty(); ++i)
        second->VideoPIAReadPacket(p.buffer.data(), int(p.buffer.size()));
    ASSERT_FALSE(got.empty());
    // A start at the beginning of the file would give 0 here; the frame after the first three is
    // the key frame at 1000.
    EXPECT_EQ(got.front() - first, 1000);
}

TEST(streamplayer, stream_mode_limits_key_frames_and_gps_frames)
{
    std::vector<pfframe> frames;
    // Six seconds, with a key frame, a dependent frame and a GPS record in each of them.
    for (int s = 0; s < 6; ++s) {
        frames.push_back({0, s * 1000, {}});
        frames.push_back({2, s * 1000 + 40, {}});
        frames.push_back({4, s * 1000 + 500, QByteArray("gps")});
    }
    pfplayer p(frames);
    p.stream->deregisterdisplayclient(1);
    // The limit is set before the new client registers, so that the player made for it is in
    // stream mode.
    p.stream->LimitedIframe = 2;
    p.stream->registerdisplayclient(3, zqvideostatusproc{});
    auto* player = dynamic_cast<zqvideostreamplayerobj*>(p.stream->getstreamplayer(3));
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->PlayerMode(), vspmstream);
    // This player runs its own reading thread, so the callbacks and the test share the two lists
    // under this lock.
    std::mutex lock;
    std::vector<std::pair<std::uint8_t, std::int64_t>> passed, gps;
    // Milliseconds after the first frame of the file.
    const std::int64_t origin = zqDateTimeToMilliseconds(MSDN_2_date(std::int64_t(timemark(playerteststart, 0))).Date);
    // The field Microsecond is added unscaled to a sum in milliseconds: a GPS record half a second
    // after the first frame gives 500.
    const auto msof = [origin](const zqvideofileframe& f) {
        return zqDateTimeToMilliseconds(f.MSDNTime.Date) + std::int64_t(f.MSDNTime.Microsecond) - origin;
    };
    player->OnVideFrameRX = [&](zqvideofileframe& f) {
        std::lock_guard g(lock);
        passed.push_back({f.frametype, msof(f)});
    };
    // Receives the GPS records meant for the stream, which have a limit of their own, while the
    // callback above gets what is passed to the window.
    player->gpsframeproc = [&](avideostreamplayer*, zqvideofileframe& f) {
        std::lock_guard g(lock);
        gps.push_back({f.frametype, msof(f)});
    };
    player->setlimitedgpsframe(9); // above the I-frame limit: lowered to it
    EXPECT_EQ(player->LimitedGPSframe(), 2);
    ASSERT_TRUE(player->startlocalplay());
    // Nine is three key frames out of six and all six GPS records; the dependent frames are not
    // passed on.
    VO_TRY_VERIFY([&] {
        std::lock_guard g(lock);
        return passed.size() == 9;
    }());
    // Stopped before the comparison, so that the lists hold what the whole run produced.
    player->stop();
    std::lock_guard g(lock);
    // Key frames 2 s apart, every GPS frame to the window, GPS to the stream 2 s apart.
    const std::vector<std::pair<std::uint8_t, std::int64_t>> expected = {
        {0, 0}, {4, 500}, {4, 1500}, {0, 2000}, {4, 2500}, {4, 3500}, {0, 4000}, {4, 4500}, {4, 5500}};
    EXPECT_EQ(passed, expected);
    // After 500 the next record at least 2 s later is 2500, then 4500; those at 1500, 3500 and
    // 5500 are left out.
    EXPECT_EQ(gps, (std::vector<std::pair<std::uint8_t, std::int64_t>>{{4, 500}, {4, 2500}, {4, 4500}}));
}

TEST(streamplayer, plays_a_clip_into_a_surface)
{
    const ah264clip& clip = h264clip(704, 576, 25, 100);
    // Without an encoder the clip has no units, and the test ends here instead of reading from an
    // empty list.
    ASSERT_EQ(clip.units.size(), 100u) << "no H.264 encoder";
    avideosurface surface;
    {
        SCOPED_TRACE("the current frame from the call after the first delivered frame");
        pfplayer p(vvfclipfile(clip, playerteststart), surface.surfaceid(), true);
        ASSERT_TRUE(p.player->startlocalplay());
        EXPECT_TRUE(p.player->getcurrentframe().isNull());
        const int n = p.readonce();
        ASSERT_GT(n, 0);
        p.player->decodepacket(p.buffer.data(), n);
        EXPECT_EQ(surface.picturecount(), 1u);
        // The surface already has the picture, but the player offers it as the current frame only
        // after another read call.
        EXPECT_TRUE(p.player->getcurrentframe().isNull());
        p.readonce();
        EXPECT_EQ(p.player->getcurrentframe().size(), QSize(704, 576));
        p.player->stop();
    }
    surface.clear();
    // The count is compared with its value here, so it does not matter whether clear resets it.
    const std::uint64_t before = surface.picturecount();
    pfplayer p(vvfclipfile(clip, playerteststart), surface.surfaceid(), false);
    int ends = 0;
    // Set on the reading thread and polled here, hence atomic. The plain counter beside it is
    // checked only after stop.
    std::atomic<bool> ended{false};
    p.player->OnEOF = [&](zqvideostreamplayerobj*) {
        ++ends;
        ended = true;
    };
    // pfplayer's recorder fills vectors without a lock, so it is taken out when a reading thread
    // runs.
    p.player->OnPacket = nullptr;
    ASSERT_TRUE(p.player->startlocalplay());
    VO_TRY_VERIFY_WITH_TIMEOUT(ended.load(), 30000);
    // No picture may be lost on the way: the clip's 100 units give 100 deliveries.
    EXPECT_EQ(surface.picturecount() - before, 100u);
    EXPECT_EQ(surface.picture().size(), QSize(704, 576));
    EXPECT_EQ(p.player->PicturesShown(), 100u);
    p.player->stop();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(p.player->Started());
}

TEST(streamplayer, a_surface_smaller_than_the_picture_gets_its_own_size_and_the_current_frame_stays_whole)
{
    const ah264clip& clip = h264clip(704, 576, 25, 10);
    ASSERT_EQ(clip.units.size(), 10u) << "no H.264 encoder";
    avideosurface surface;
    surface.resize(352, 288);
    surface.show();
    // The surface has a size in pixels only once it has been laid out, and the player needs that
    // size to scale the picture.
    VO_TRY_VERIFY(!avideosurface::pixelsize(surface.surfaceid()).isEmpty());
    // Sizes are compared in device pixels: with a ratio of 2 the 352 x 288 surface takes the full
    // 704 x 576.
    const qreal ratio = surface.devicePixelRatioF();
    const QSize shown(qRound(352 * ratio), qRound(288 * ratio));
    ASSERT_EQ(avideosurface::pixelsize(surface.surfaceid()), shown);

    pfplayer p(vvfclipfile(clip, playerteststart), surface.surfaceid(), true);
    p.player->setmirrorimage(true);
    ASSERT_TRUE(p.player->startlocalplay());
    const int n = p.readonce();
    ASSERT_GT(n, 0);
    p.player->decodepacket(p.buffer.data(), n);
    EXPECT_EQ(surface.picture().size(), shown);
    // One more read makes the picture just decoded available as the current frame.
    p.readonce();
    // The whole picture, with the same mirror, as a decoder of its own makes it.
    avideodecoder d;
    ASSERT_TRUE(d.open());
    std::vector<QImage> pictures;
    d.decode(clip.units[0], 0, pictures);
    ASSERT_EQ(pictures.size(), 1u);
    // The current frame is not reduced to the surface's size, but the mirror does apply to it.
    EXPECT_EQ(p.player->getcurrentframe(), pictures[0].mirrored(true, false));
    p.player->stop();

    // A surface not laid out yet gets the picture whole.
    avideosurface hidden;
    EXPECT_TRUE(avideosurface::pixelsize(hidden.surfaceid()).isEmpty());
}

TEST(videosurface, pictures_delivered_together_are_drawn_in_one_repaint_and_a_freed_surface_is_passed_over)
{
    // Counts the paint events and still lets the surface draw.
    struct countingsurface : avideosurface
    {
        int paints = 0;
        void paintEvent(QPaintEvent* e) override
        {
            ++paints;
            avideosurface::paintEvent(e);
        }
    };
    QWidget window;
    window.resize(400, 200);
    auto* a = new countingsurface;
    auto* b = new countingsurface;
    // The window now owns both surfaces. Deleting one early is allowed, as a child takes itself
    // off its parent's list.
    a->setParent(&window);
    b->setParent(&window);
    a->setGeometry(0, 0, 200, 200);
    b->setGeometry(200, 0, 200, 200);
    window.show();
    VO_TRY_VERIFY(a->paints > 0 && b->paints > 0);
    // The paints of the first showing are discarded, so that the counts below come from the
    // deliveries alone.
    a->paints = b->paints = 0;
    QImage picture(200, 200, QImage::Format_RGB32);
    // The event loop does not run inside this loop, so the repaints asked for by the ten
    // deliveries have to be merged: one for each surface.
    for (int i = 0; i < 5; ++i) {
        picture.fill(QColor(i * 40, 0, 0));
        ASSERT_TRUE(avideosurface::deliver(a->surfaceid(), picture));
        ASSERT_TRUE(avideosurface::deliver(b->surfaceid(), picture));
    }
    VO_TRY_VERIFY(a->paints > 0 && b->paints > 0);
    EXPECT_EQ(a->paints, 1);
    EXPECT_EQ(b->paints, 1);
    EXPECT_EQ(a->picturecount(), 5u);
    // The last of the five pictures, with red at 4 x 40 = 160, is the one that stays.
    EXPECT_EQ(a->picture().pixel(0, 0), picture.pixel(0, 0));
    // A surface freed with a repaint pending is passed over.
    ASSERT_TRUE(avideosurface::deliver(a->surfaceid(), picture));
    delete a;
    ASSERT_TRUE(avideosurface::deliver(b->surfaceid(), picture));
    // Waits for another paint of b, which shows that the pending repaints were worked off after a
    // was freed.
    VO_TRY_VERIFY(b->paints > 1);
}

TEST(streamplayer, without_a_decoder_the_player_is_not_ready)
{
    QStringList errors;
    // The switch is static and holds for all players, so it must be set back before another one is
    // made.
    zqvideostreamplayerobj::setdecoderunavailable(true);
    avideostreamplayer::creation c;
    c.dllpath = QStringLiteral("/opt/video");
    // The handler keeps a reference to the list, which is declared first and so outlives the
    // players.
    c.errorproc = [&](const QString& text, const std::exception*) { errors << text; };
    {
        zqvideostreamplayerobj player(c);
        EXPECT_FALSE(player.Ready());
        EXPECT_FALSE(player.start());
    }
    zqvideostreamplayerobj::setdecoderunavailable(false);
    // One message in all: the refused start does not add a second one.
    EXPECT_EQ(errors, QStringList{QStringLiteral("Unable to load FFMPEG Dlls at /opt/video")});
    // A player made after the switch is set back is ready, so the failure is not remembered.
    zqvideostreamplayerobj player(c);
    EXPECT_TRUE(player.Ready());
}

TEST(videodecoder, pictures_of_widths_the_converter_writes_past_keep_the_heap_sound)
{
    // libswscale writes whole blocks of pixels, past the end of a row whose
    // width is not a multiple of 16; a picture with no room for that spoils
    // the heap after it (glibc aborts on a later free).
    const ah264clip& clip = h264clip(200, 150, 25, 25);
    ASSERT_EQ(clip.units.size(), 25u) << "no H.264 encoder";
    const ah264clip& wide = h264clip(320, 240, 25, 25);
    ASSERT_EQ(wide.units.size(), 25u);
    // One gives pictures at the clip's own width of 200, the other scales to 318; neither is a
    // multiple of 16.
    avideodecoder d, scaled;
    ASSERT_TRUE(d.open());
    ASSERT_TRUE(scaled.open());
    // Small blocks allocated among the pictures. A write past a picture's end can hit their
    // bookkeeping, which shows when they are freed.
    std::vector<std::unique_ptr<char[]>> neighbours;
    std::vector<QImage> kept;
    for (std::size_t i = 0; i < clip.units.size(); ++i) {
        std::vector<QImage> pictures;
        d.decode(clip.units[i], std::int64_t(i) * 40, pictures);
        scaled.decode(wide.units[i].constData(), int(wide.units[i].size()), std::int64_t(i) * 40,
                      [&](const AVFrame& f) { pictures.push_back(scaled.picture(f, 318, 238, true)); });
        // One picture from each decoder, in this order, so the last one kept is a scaled one.
        ASSERT_EQ(pictures.size(), 2u);
        EXPECT_EQ(pictures[0].size(), QSize(200, 150));
        EXPECT_EQ(pictures[1].size(), QSize(318, 238));
        for (QImage& p : pictures)
            kept.push_back(std::move(p));
        neighbours.emplace_back(new char[64]);
        // Two pictures come in each turn, and above six the three oldest go: 8 becomes 5, 7
        // becomes 4. Buffers are thus freed while decoding goes on.
        if (kept.size() > 6) {
            kept.erase(kept.begin(), kept.begin() + 3);
            neighbours.erase(neighbours.begin());
        }
    }
    // The converted content is whole up to the last pixel of the last row.
    const QImage& last = kept.back();
    // A 32-bit RGB pixel is stored with its top byte at ff, so this shows that the converter
    // reached the bottom right corner.
    EXPECT_EQ(last.pixel(317, 237) >> 24, 0xffu);
}

TEST(videodecoder, a_corrupt_unit_gives_no_picture_and_the_next_key_frame_recovers)
{
    const ah264clip& clip = h264clip(352, 288, 25, 30);
    ASSERT_EQ(clip.units.size(), 30u);
    avideodecoder d;
    ASSERT_TRUE(d.open());
    std::vector<QImage> pictures;
    EXPECT_TRUE(d.decode(clip.units[0], 0, pictures));
    ASSERT_EQ(pictures.size(), 1u) << "low delay: the picture comes out of the call that fed its unit";
    EXPECT_EQ(pictures[0].size(), QSize(352, 288));
    EXPECT_EQ(pictures[0].format(), QImage::Format_RGB32);
    pictures.clear();
    QByteArray garbage(4000, '\x5a');
    // The length is given because the text begins with zero bytes and would otherwise end at the
    // first. The start code makes the decoder take what follows as a unit.
    garbage.prepend(QByteArray("\x00\x00\x00\x01\x65", 5));
    d.decode(garbage, 40, pictures);
    // One byte over the limit, so the unit is refused; the count below leaves open whether the
    // damaged one is refused as well.
    d.decode(QByteArray(avideodecoder::maxunitsize + 1, '\0'), 80, pictures);
    EXPECT_GE(d.refusedunits(), 1u);
    // The decoder may still give a picture for damaged data, but not one of another size.
    for (const QImage& p : pictures)
        EXPECT_EQ(p.size(), QSize(352, 288));
    pictures.clear();
    // The clip has 25 pictures a second, and this unit begins its second one with a key frame,
    // which needs nothing from before the damage.
    EXPECT_TRUE(d.decode(clip.units[25], 1000, pictures));
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].size(), QSize(352, 288));
    // Takes effect with the next picture, without opening the decoder again.
    d.setoutputsize(176, 120);
    pictures.clear();
    d.decode(clip.units[26], 1040, pictures);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].size(), QSize(176, 120));
}

// The stream starts its players again whenever its data starts again (its
// receive thread's start of streaming); a running, paused player keeps the
// step the operator asked for, with Shift as without: the next picture shows.
TEST(streamplayer, a_step_asked_of_a_paused_player_survives_a_start_of_streaming)
{
    const ah264clip& clip = h264clip(320, 240, 25, 50);
    ASSERT_EQ(clip.units.size(), 50u) << "no H.264 encoder";
    for (const bool allframes : {false, true}) {
        SCOPED_TRACE(allframes ? "Ctrl+Shift: any frame" : "Ctrl: the next key frame");
        avideosurface surface;
        surface.resize(320, 240);
        surface.show();
        VO_TRY_VERIFY(!avideosurface::pixelsize(surface.surfaceid()).isEmpty());
        pfplayer p(vvfclipfile(clip, playerteststart), surface.surfaceid(), true);
        ASSERT_TRUE(p.player->startlocalplay());
        const int first = p.readonce();
        ASSERT_GT(first, 0);
        p.player->decodepacket(p.buffer.data(), first);
        ASSERT_EQ(surface.picturecount(), 1u);
        // What the window shows while paused, kept to prove that the step changes the screen and
        // not just the count.
        const QImage paused = surface.grab().toImage();
        p.player->setpause(true);
        EXPECT_EQ(p.readonce(), 0);

        p.player->setGetSingleFrame(true);
        if (allframes)
            p.player->setGetAllSingleFrame(true);
        // The player is already running, so this call must leave its pause and the pending step as
        // they are.
        p.player->startstreaming();
        EXPECT_TRUE(p.player->Started());
        int step = 0;
        // Stops at the first call that hands over a packet; the limit keeps a lost step from
        // looping for ever.
        for (int calls = 0; step <= 0 && calls < 100; ++calls)
            step = p.readonce();
        ASSERT_GT(step, 0) << "the step was lost";
        p.player->decodepacket(p.buffer.data(), step);
        EXPECT_EQ(surface.picturecount(), 2u);
        EXPECT_NE(surface.grab().toImage(), paused);
        // One step, one picture: the player is paused again.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(p.readonce(), 0);
        p.player->stop();
    }
}

namespace {
// The thread that plays the stream's receive thread in the race below.
thread_local bool receivethread = false;
} // namespace

// A player stopped for a new start of its data (a jump, a stream whose data
// starts again) may be started by the window's play and by the stream's start
// of streaming on its receive thread at once. The one that comes second finds
// the player started: the buffer and the decoder are not opened again under
// the reading thread that the first start runs.
TEST(streamplayer, the_window_and_the_receive_thread_starting_a_player_at_once_start_it_once)
{
    const ah264clip& clip = h264clip(320, 240, 25, 100);
    ASSERT_EQ(clip.units.size(), 100u) << "no H.264 encoder";
    avideosurface surface;
    pfplayer p(vvfclipfile(clip, playerteststart), surface.surfaceid(), false);
    // The recorder is not locked, and here the reading thread would fill it.
    p.player->OnPacket = nullptr;
    p.player->pacingwaiter = nullptr; // played at its own pace, so that the reader is still busy
    p.player->pacingclock = nullptr;
    std::atomic<int> ends{0};
    p.player->OnEOF = [&](zqvideostreamplayerobj*) { ++ends; };
    ASSERT_TRUE(p.player->startlocalplay());
    VO_TRY_VERIFY_WITH_TIMEOUT(surface.picturecount() >= 1, 30000);
    p.player->stop();
    ASSERT_FALSE(p.player->Started());
    // Stopped, but still marked as playing: the state in which the stream may start it again by
    // itself.
    ASSERT_TRUE(p.player->Playing());
    const std::uint64_t before = surface.picturecount();

    // The receive thread is held just after it found the player not started,
    // until the window's start has run and the reader shows pictures again.
    std::mutex lock;
    std::condition_variable changed;
    bool checked = false, released = false;
    QStringList reopened;
    vo::debuglog::setEnabled(true);
    p.player->DebugActive = true;
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) {
        // The log entry written inside start serves as the place to hold the thread. The flag is
        // per thread, so the window's own start passes through.
        if (receivethread && e.title == QLatin1String("zqvideostreamplayerobj.start")) {
            // Everyone else's log is off while this thread holds the log.
            vo::debuglog::setEnabled(false);
            std::unique_lock g(lock);
            checked = true;
            changed.notify_all();
            // The wait is bounded, so a test that goes wrong ends after a minute instead of
            // hanging.
            changed.wait_for(g, std::chrono::seconds(60), [&] { return released; });
            return;
        }
        // This entry on the receive thread means that it went on to open the player a second time.
        if (receivethread && e.title == QLatin1String("<!!> Player fimagewidth"))
            reopened << e.title;
    });
    std::thread receive([&] {
        receivethread = true;
        p.player->startstreaming();
    });
    {
        std::unique_lock g(lock);
        // The window's start may run only when the other thread is known to be past its check, or
        // the race would not take place.
        ASSERT_TRUE(changed.wait_for(g, std::chrono::seconds(60), [&] { return checked; }));
    }
    EXPECT_TRUE(p.player->start()); // the window's
    // Three more pictures show that the reader is using the buffer and the decoder when the other
    // thread is let go.
    VO_TRY_VERIFY_WITH_TIMEOUT(surface.picturecount() >= before + 3, 30000);
    // The log comes back on before the release, or a second opening would go unseen.
    vo::debuglog::setEnabled(true);
    {
        // Changed under the lock, so that the waiting thread cannot miss it between its test and
        // its sleep.
        std::lock_guard g(lock);
        released = true;
    }
    changed.notify_all();
    // The list of openings is written by that thread and is read only after it has ended.
    receive.join();
    // The sink refers to local variables of this test, so it is removed before they go.
    vo::debuglog::setExtraSink({});
    EXPECT_TRUE(reopened.isEmpty()) << "the receive thread opened the player again";
    VO_TRY_VERIFY_WITH_TIMEOUT(ends.load() == 1, 60000);
    p.player->stop();
}

TEST(videodecoder, a_kept_context_decodes_the_next_stream_as_a_fresh_decoder_does)
{
    // The first stream is left in the middle, past a key frame, so a context
    // flushed badly would still hold reference pictures of it.
    const ah264clip& first = h264clip(200, 150, 25, 40);
    const ah264clip& next = h264clip(352, 288, 25, 30);
    ASSERT_EQ(first.units.size(), 40u) << "no H.264 encoder";
    ASSERT_EQ(next.units.size(), 30u);
    // The reference: the second stream as decoded by a decoder that has seen nothing else.
    std::vector<QImage> expected;
    {
        avideodecoder fresh;
        ASSERT_TRUE(fresh.open());
        for (std::size_t i = 0; i < next.units.size(); ++i)
            fresh.decode(next.units[i], std::int64_t(i) * 40, expected);
    }
    ASSERT_EQ(expected.size(), next.units.size());
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        avideodecoder kept;
        // Set before open, together with the thread count, so that they hold for the context
        // opened next.
        kept.setkeepcontext(true);
        kept.setthreadcount(threads);
        ASSERT_TRUE(kept.open());
        std::vector<QImage> pictures;
        // The second key frame is unit 25, so 33 units leave eight pictures built on it inside the
        // context.
        for (std::size_t i = 0; i < 33; ++i)
            kept.decode(first.units[i], std::int64_t(i) * 40, pictures);
        kept.close();
        // Closed is closed, also with its context kept.
        EXPECT_FALSE(kept.isopen());
        // Taken as a base, because the count goes on across close and may not be zero.
        const std::uint64_t refused = kept.refusedunits();
        pictures.clear();
        // A kept context must not be used while closed: the unit is refused and counted, and no
        // picture comes out.
        EXPECT_FALSE(kept.decode(next.units[0], 0, pictures));
        EXPECT_EQ(kept.refusedunits(), refused + 1);
        EXPECT_TRUE(pictures.empty());
        // Thread count changes between opens as well as not.
        kept.setthreadcount(threads == 1 ? 1 : 3);
        ASSERT_TRUE(kept.open());
        EXPECT_TRUE(kept.isopen());
        // The size changes as well, from 200 x 150 to 352 x 288, and the pictures must still equal
        // the reference to the pixel.
        for (std::size_t i = 0; i < next.units.size(); ++i)
            kept.decode(next.units[i], std::int64_t(i) * 40, pictures);
        ASSERT_EQ(pictures.size(), expected.size());
        for (std::size_t i = 0; i < pictures.size(); ++i)
            EXPECT_TRUE(pictures[i] == expected[i]) << "picture " << i;
    }
}
