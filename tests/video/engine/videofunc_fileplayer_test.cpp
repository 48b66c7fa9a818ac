// The file player and the export of a span: loading (magic, server files and
// their converted copies, failures), paused start and paced play on an
// injected clock, the per-second index, and conversions checked by reading
// the written files back with libavformat (codec, size, rate, pictures, the
// burnt-in on-screen data).
#include "video/engine/videofunc_fileplayer.h"
#include "video/engine/videofunc_export.h"

#include "video/engine/videofunc_convert.h"
#include "video/engine/videofunc_file.h"

#include "support/qtwait.h"
#include "support/videofixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

using namespace vo::videofx;

namespace {

// 2021-03-05 10:00:00 UTC
const std::uint32_t fpstart = std::uint32_t(QDateTime(QDate(2021, 3, 5), QTime(10, 0), Qt::UTC).toSecsSinceEpoch());

// An own video file of a real clip, indexed; with gpsspeed >= 0 a recorder GPS
// record follows the first picture of every second, its speed gpsspeed below second gpsfrom and
// gpsspeed + 60 from it.
QString fpwriteclip(const QString& folder, const QString& name, int width, int height, int fps, int seconds,
                    int gpsspeed = -1, int gpsfrom = 0)
{
    // One coded picture per frame, fps * seconds in all. Callers that ask for 25 fps and 2 seconds
    // get 50 units, with clip.keys telling which of them are key frames.
    const ah264clip& clip = h264clip(width, height, fps, fps * seconds);
    QByteArray body;
    // Pictures and GPS records draw on the same counter, so the frame numbers run on without a gap
    // or a repeat whichever kind comes next.
    std::uint16_t no = 1;
    for (std::size_t i = 0; i < clip.units.size(); ++i) {
        // The time is worked out from the picture's number, so no rounding builds up. At 25 fps
        // picture 30 falls at 1200 ms, which becomes second fpstart + 1 and 200000 microseconds in
        // the mark.
        const std::uint64_t ms = std::uint64_t(i) * 1000 / std::uint64_t(fps);
        const std::uint64_t mark = timemark(fpstart + std::uint32_t(ms / 1000), std::uint32_t(ms % 1000) * 1000);
        body += vvfframe(no++, clip.keys[i] ? 0 : 2, mark, clip.units[i]);
        // True for the first picture of a second: at 25 fps for 0, 25, 50 and so on. The record
        // goes in after that picture and carries the same time mark.
        if (gpsspeed >= 0 && i % std::size_t(fps) == 0) {
            arecordergps g;
            // int(i) / fps is the second the picture lies in. With gpsspeed 0, gpsfrom 3 and 25
            // fps, the record at picture 50 (second 2) has speed 0 and the one at picture 75
            // (second 3) has speed 60.
            g.speed = std::uint16_t(int(i) / fps < gpsfrom ? gpsspeed : gpsspeed + 60);
            g.status = 1;
            body += vvfframe(no++, 4, mark, recordergps(g));
        }
    }
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    // An empty path is the sign of failure. Callers don't test it themselves; they load the result
    // and assert that the load worked.
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // The frames begin at byte 155, so 155 plus the size of the body is the offset just past the
    // last frame.
    f.write(vvffile(body, 155 + std::uint64_t(body.size())));
    // Closed before the reindexing, which opens the file by its path and must find all the bytes
    // written.
    f.close();
    QString error;
    if (!ReindexVelmoraVideofile(path, error, {}))
        return {};
    return path;
}

// Returns void because ASSERT_TRUE can't be used in a function that returns a value. A failed
// assertion leaves this helper but not the test that called it.
void fpwrite(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// What a written file holds, read back with the libraries.
struct fpprobe
{
    // Stays empty when the file can't be opened or holds no video stream, so a comparison with a
    // codec name then fails.
    QString codec;
    int width = 0, height = 0;
    double fps = 0;
    // Counted by decoding the whole stream, not taken from what the container declares.
    int pictures = 0;
    // A null image when the file holds no picture numbered pick.
    QImage first;
};

// first: the picture numbered pick (from 0).
fpprobe fpprobefile(const QString& path, int pick = 0)
{
    fpprobe r;
    // Null makes avformat_open_input allocate the context. It also frees it on failure, so the
    // early return below has nothing to release.
    AVFormatContext* fmt = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&fmt, name.constData(), nullptr, nullptr) < 0)
        return r;
    // Reads some packets ahead to fill in stream details that a container's header may lack, such
    // as the frame rate.
    avformat_find_stream_info(fmt, nullptr);
    const int si = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (si >= 0) {
        AVStream* st = fmt->streams[si];
        r.codec = QString::fromLatin1(avcodec_get_name(st->codecpar->codec_id));
        r.width = st->codecpar->width;
        r.height = st->codecpar->height;
        // A numerator of 0 means the average rate is unknown; the stream's base rate is taken in
        // its place.
        const AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
        r.fps = rate.den ? av_q2d(rate) : 0;
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        AVCodecContext* dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, st->codecpar);
        // If no decoder opens, codec, size and rate are still reported while pictures stays 0.
        if (avcodec_open2(dec, codec, nullptr) == 0) {
            AVPacket* pkt = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            // A packet may yield no picture or several, so the decoder is emptied after each
            // packet it accepts.
            const auto receive = [&] {
                while (avcodec_receive_frame(dec, frame) == 0) {
                    // The count before the increment is the picture's own number: pick 10 keeps
                    // the eleventh picture. Decoding goes on after it, since the total is wanted
                    // too.
                    if (r.pictures++ == pick) {
                        // Format_RGB32 and AV_PIX_FMT_RGB32 both store a pixel as one 32-bit word
                        // in the machine's byte order, so the scaler can write straight into the
                        // image.
                        QImage img(frame->width, frame->height, QImage::Format_RGB32);
                        SwsContext* sws =
                            sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                           frame->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
                        uint8_t* dst[4] = {img.bits(), nullptr, nullptr, nullptr};
                        const int stride[4] = {int(img.bytesPerLine()), 0, 0, 0};
                        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
                        sws_freeContext(sws);
                        r.first = img;
                    }
                }
            };
            while (av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == si && avcodec_send_packet(dec, pkt) == 0)
                    receive();
                av_packet_unref(pkt);
            }
            // A null packet tells the decoder that the input has ended. Pictures it held back for
            // reordering or delay come out in the receive() after it; without this the count could
            // fall short.
            avcodec_send_packet(dec, nullptr);
            receive();
            av_frame_free(&frame);
            av_packet_free(&pkt);
        }
        // Outside the branch above, so that the context is freed when the decoder failed to open
        // as well.
        avcodec_free_context(&dec);
    }
    avformat_close_input(&fmt);
    return r;
}

// The outcome of one convert() call. started is the answer of startconvert; done, successful and
// file are set by the completion callback and keep their defaults if it doesn't come. progress and
// progresstimes grow together, one step for each status callback.
struct fpconversion
{
    bool started = false, done = false, successful = false;
    QString file;
    int progress = 0;
    std::vector<aMSDNDateStructure> progresstimes;
};

// Fixture for the player tests. The temporary folder holds the source files, with the player's own
// output in a subfolder. Players made here keep pointers to the fixture, so they must not outlive
// it; the tests hold them as locals.
class FilePlayer : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QObject context;
    std::mutex lock;
    QStringList errors;

    // Kept apart from the source files, so a test can tell from a path's start that the player
    // made the file. Server file copies and converted files are expected here.
    QString scratch() const { return dir.path() + QStringLiteral("/scratch"); }

    std::unique_ptr<zqvideofileplayerobj> make()
    {
        // The error handler captures this and takes the lock before it appends, so errors may come
        // from any thread while the fixture lives.
        auto p = std::make_unique<zqvideofileplayerobj>(
            [this](const QString& text, const std::exception*) {
                std::lock_guard g(lock);
                errors << text;
            },
            scratch(), QString(), QString(), 0);
        p->CallbackContext = &context;
        return p;
    }

    // Runs a conversion to its completion.
    fpconversion convert(zqvideofileplayerobj& p, std::uint8_t format, std::uint8_t size, std::uint32_t from,
                         std::uint32_t to, bool cancelatfirst = false)
    {
        // The callbacks below write to these locals by reference. m guards the progress fields,
        // while cancel is atomic because the wait loop reads it without the lock.
        fpconversion c;
        std::mutex m;
        std::atomic<bool> cancel{false};
        p.OnConvertStatus = [&](zqvideofileplayerobj* s) {
            std::lock_guard g(m);
            ++c.progress;
            // Noting the time of the frame last encoded lets a test see where a span really began:
            // the front entry belongs to the first second converted.
            c.progresstimes.push_back(s->LastEncodeFrameTime());
            if (cancelatfirst)
                cancel = true;
        };
        p.OnConvertCompleted = [&](zqvideofileplayerobj*) {
            c.done = true;
            c.successful = p.ConvertSuccessful();
            c.file = p.ConvertedFile();
        };
        // The callbacks are in place before the start, so that a conversion which finishes quickly
        // is still noticed.
        c.started = p.startconvert(format, size, from, to);
        if (!c.started)
            return c;
        if (cancelatfirst) {
            // Waits for the first progress report, so the cancel meets a conversion that is under
            // way. Ending on done as well avoids sitting out the 60 seconds if the conversion is
            // over before any report. qWaitFor runs the event loop meanwhile, which lets queued
            // callbacks through.
            EXPECT_TRUE(QTest::qWaitFor([&] { return cancel.load() || c.done; }, 60000));
            p.cancelconvert();
        }
        // A cancelled conversion is expected to report its completion too, so both cases end in
        // this wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.done; }, 120000));
        // The handler refers to locals of this call and must be taken off before they go.
        p.OnConvertStatus = nullptr;
        // Waits out a status callback that is still adding to c.
        std::lock_guard g(m);
        return c;
    }
};

// Gives the packed date of a second counted from the clip's start, the form in which startconvert
// takes its span. fppacked(3) stands for 10:00:03. Going through timemark makes it comparable with
// the dates the player reads from frames.
std::uint32_t fppacked(int seconds)
{
    return date2int(MSDN_2_date(std::int64_t(timemark(fpstart + std::uint32_t(seconds), 0))).Date);
}

} // namespace

// One player takes all the files in turn, so the test also shows that a failed load doesn't hinder
// the next. The file that loads must come last, since the checks after the loop read its values.
TEST_F(FilePlayer, LoadFailuresAndMagicCase)
{
    fpwrite(dir.filePath(QStringLiteral("wrong.vvf")), QByteArray("NotAVideoFileAtAll...."));
    // A server file that holds no video converts into nothing.
    fpwrite(dir.filePath(QStringLiteral("empty.bin")), serverfile(1, 1, packeddate(2021, 3, 5, 10, 0, 0), {}));
    QByteArray upper = vvfclipfile(h264clip(64, 48, 25, 25), fpstart);
    // Twelve bytes replace twelve, so nothing behind the magic moves; only the case of the letters
    // differs.
    upper.replace(0, 12, "VELMORAVIDEO");
    fpwrite(dir.filePath(QStringLiteral("upper.vvf")), upper);

    const struct
    {
        const char* file;
        const char* error; // empty: it loads
    } cases[] = {
        {"missing.vvf", "Unable to find Video File"},
        {"wrong.vvf", "Not an Velmora Video File"},
        {"empty.bin", "Unable to Open Video File"},
        {"upper.vvf", ""},
    };
    auto p = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        p->loadvideofile(dir.filePath(QLatin1String(c.file)));
        // For the last file this also requires that the error text left by the failure before it
        // has been cleared.
        EXPECT_EQ(p->LastError(), QLatin1String(c.error));
        // An empty error text stands for a load that succeeds, hence the negated first character.
        EXPECT_EQ(p->FileIsLoaded(), !*c.error);
    }
    EXPECT_EQ(p->AssetName, QLatin1String("Bus"));
    EXPECT_EQ(p->Channel(), 1);
}

TEST_F(FilePlayer, ServerFileCopyIsDeletedWhenReplacedAndFreed)
{
    const ah264clip& clip = h264clip(64, 48, 25, 50);
    std::vector<aserverfxframe> frames;
    // A frame of type 4 stands ahead of the first picture with time 0. It takes number 1, which is
    // why the pictures below are numbered from i + 2.
    frames.push_back({1, 4, 0, 0, QByteArray(35, 'g')});
    const std::uint32_t secs = fpstart;
    // At 25 pictures a second they lie 40000 microseconds apart: picture 30 gets second 1 and
    // 200000 microseconds.
    for (std::size_t i = 0; i < clip.units.size(); ++i)
        frames.push_back({std::uint16_t(i + 2), std::uint8_t(clip.keys[i] ? 0 : 2), secs + std::uint32_t(i / 25),
                          std::uint32_t(i % 25) * 40000, clip.units[i]});
    fpwrite(dir.filePath(QStringLiteral("srv.v01.bin")), serverfile(7, 2, packeddate(2021, 3, 5, 10, 0, 0), frames));
    const QString local = fpwriteclip(dir.path(), QStringLiteral("local.vvf"), 64, 48, 25, 1);

    auto p = make();
    // Set before the load, to show further down that loading a server file leaves the name alone.
    p->AssetName = QStringLiteral("Truck 7");
    p->loadvideofile(dir.filePath(QStringLiteral("srv.v01.bin")));
    ASSERT_TRUE(p->FileIsLoaded()) << p->LastError().toStdString();
    // For a server file the player works on a converted copy, and this is the copy's path. It is
    // kept because the player gives another path after the next load.
    const QString copy = p->BufferFileName();
    EXPECT_TRUE(copy.startsWith(scratch()));
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_EQ(p->AssetName, QLatin1String("Truck 7"));
    EXPECT_EQ(p->Channel(), 2);

    // Loading another file has to remove the copy made for the one before. An own video file is
    // played where it lies, so there the rule must not apply.
    p->loadvideofile(local);
    ASSERT_TRUE(p->FileIsLoaded());
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(QFileInfo::exists(local)); // the operator's own file stays

    // The second load is expected to produce the copy under the same path as the first.
    p->loadvideofile(dir.filePath(QStringLiteral("srv.v01.bin")));
    ASSERT_TRUE(QFileInfo::exists(copy));
    // Fetched now, as the player can't be asked once it is gone.
    const QString index = p->IndexFileName();
    EXPECT_TRUE(QFileInfo::exists(index));
    // Destroying the player must delete both the copy and its index.
    p.reset();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(index));
}

TEST_F(FilePlayer, LoadsPausedThenPlaysAtTheFramesPace)
{
    const QString file = fpwriteclip(dir.path(), QStringLiteral("pace.vvf"), 64, 48, 25, 2);
    auto p = make();
    std::mutex m;
    std::vector<int> waits;
    std::vector<std::int64_t> stamps;
    // With a clock that stands still, the wait asked for is the whole gap between two frames: 1000
    // / 25 = 40 ms.
    p->pacingclock = [] { return std::int64_t(0); }; // no time passes while a frame is handled
    // Takes the place of the real sleep: waits are noted and play runs on at once. Like the other
    // hooks it is set before loadvideofile, because loading already starts the player.
    p->pacingwaiter = [&](int ms) {
        std::lock_guard g(m);
        waits.push_back(ms);
    };
    p->OnPacket = [&](std::int64_t pts, std::uint8_t) {
        std::lock_guard g(m);
        stamps.push_back(pts);
    };
    p->idlewaitms = 5;
    p->loadvideofile(file);
    ASSERT_TRUE(p->FileIsLoaded());
    // Loading starts the player but leaves it paused, with no picture shown until one is asked for
    // or the pause is lifted.
    EXPECT_TRUE(p->Started());
    EXPECT_TRUE(p->paused());
    EXPECT_EQ(p->PicturesShown(), 0u);

    p->setGetSingleFrame(true); // the first picture, as the export form asks for it
    VO_TRY_VERIFY(p->PicturesShown() == 1);
    {
        std::lock_guard g(m);
        // A single packet for a single picture: asking for one frame must not let play run on. Its
        // stamp is 0 because stamps count in milliseconds from the file's first frame.
        ASSERT_EQ(stamps.size(), 1u);
        EXPECT_EQ(stamps[0], 0);
    }
    p->setpause(false);
    VO_TRY_VERIFY(p->EOF_());
    std::lock_guard g(m);
    // 25 pictures a second for 2 seconds, the one shown while paused included; lifting the pause
    // neither repeats nor skips it.
    EXPECT_EQ(stamps.size(), 50u);
    // Fifty pictures have 49 gaps. The bound of 40 leaves room for some frames that ask for no
    // wait, but those that do must all ask for 40 ms.
    ASSERT_GE(waits.size(), 40u);
    for (std::size_t i = 0; i < waits.size(); ++i)
        EXPECT_EQ(waits[i], 40) << i;
}

TEST_F(FilePlayer, FindPositionAndSeekReadTheIndex)
{
    const QString file = fpwriteclip(dir.path(), QStringLiteral("index.vvf"), 64, 48, 25, 4);
    auto p = make();
    p->loadvideofile(file);
    ASSERT_TRUE(p->FileIsLoaded());
    QFile index(p->IndexFileName());
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QByteArray entries = index.readAll();
    // Eight bytes for each second after the first. Second 0 has no entry, as it begins where the
    // frames begin.
    ASSERT_EQ(entries.size(), 3 * 8); // seconds 1, 2 and 3
    // Puts an entry together from its lowest byte first order, starting at the highest byte. The
    // cast to an unsigned byte keeps values from 0x80 up from being sign-extended into the bits
    // above.
    const auto entry = [&](int i) {
        std::uint64_t v = 0;
        for (int b = 7; b >= 0; --b)
            v = (v << 8) | std::uint8_t(entries[i * 8 + b]);
        return v;
    };
    // Second 0 is answered with the start of the frames, byte 155. A second n from 1 on is found
    // in entry n - 1.
    EXPECT_EQ(p->findposition(0), 155u);
    EXPECT_EQ(p->findposition(1), entry(0));
    EXPECT_EQ(p->findposition(3), entry(2));
    EXPECT_EQ(p->findposition(50), entry(2)); // beyond: the last entry

    // The player is still paused here, so the position and the time must come from the seek
    // itself: second 2 is entry 1.
    p->changeplayposition(2);
    EXPECT_EQ(p->CurrentDataPosition(), entry(1));
    EXPECT_EQ(date2int(p->LastPlayFrameTime().Date), fppacked(2));

    // 12 bytes: the 4 past the last whole entry are not used.
    QFile cut(p->IndexFileName());
    // The player stays loaded while its index is cut, so the lookups below must go by the file as
    // it now stands. Twelve bytes hold 12 / 8 = 1 whole entry, and second 2 falls back to that
    // one.
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cut.write(entries.left(12));
    cut.close();
    EXPECT_EQ(p->findposition(1), entry(0));
    EXPECT_EQ(p->findposition(2), entry(0));
}

// Ignoring the time buffering plays the key frames only: the frames passed
// over are stepped past without their data being read, and the read position
// and a seek stay those of the frames.
TEST_F(FilePlayer, IgnoringTheBufferingLeavesPassedOverFramesUnread)
{
    constexpr int kLarge = 1024 * 1024; // far beyond any read-ahead
    // Three seconds at 5 pictures a second. The expected stamps put the key frames at pictures 0,
    // 5 and 10, which leaves twelve frames between them.
    const ah264clip& clip = h264clip(64, 48, 5, 15);
    ASSERT_EQ(clip.units.size(), 15u);
    QByteArray body;
    for (std::size_t i = 0; i < clip.units.size(); ++i) {
        const std::uint32_t ms = std::uint32_t(i) * 200;
        // The frames between key frames are large and would not decode: none may reach the decoder.
        body += vvfframe(std::uint16_t(i + 1), clip.keys[i] ? 0 : 2, timemark(fpstart + ms / 1000, ms % 1000 * 1000),
                         clip.keys[i] ? clip.units[i] : h264sample(false, kLarge, int(i)));
    }
    const QString file = dir.filePath(QStringLiteral("keys.vvf"));
    fpwrite(file, vvffile(body, 155 + std::uint64_t(body.size())));
    QString error;
    ASSERT_TRUE(ReindexVelmoraVideofile(file, error, {}));

    auto p = make();
    std::mutex m;
    std::vector<std::int64_t> stamps;
    // No real waiting, so the time limits below measure reading and not pacing.
    p->pacingwaiter = [](int) {};
    p->idlewaitms = 5;
    p->OnPacket = [&](std::int64_t pts, std::uint8_t) {
        std::lock_guard g(m);
        stamps.push_back(pts);
    };
    p->loadvideofile(file);
    ASSERT_TRUE(p->FileIsLoaded());
    p->setIgnoreTimeBuffering(1000);
    // Plays from a given second to the end and returns the stamps of the packets handed over.
    // Pausing comes first, so that nothing is added between clearing the list and the seek.
    const auto playtotheend = [&](std::uint32_t from) {
        p->setpause(true);
        {
            std::lock_guard g(m);
            stamps.clear();
        }
        // On the second call this takes the player back from the end of the file, where the first
        // pass left it.
        p->changeplayposition(from);
        p->setpause(false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return p->EOF_(); }, 5000));
        // Frames stepped past still count in the position, so it ends just behind the last frame
        // as in normal play.
        EXPECT_EQ(p->CurrentDataPosition(), 155u + std::uint64_t(body.size()));
        std::lock_guard g(m);
        return stamps;
    };
    // Of the twelve large frames only what the read-ahead took with their
    // headers was read: less than half of their bytes.
    EXPECT_EQ(playtotheend(0), (std::vector<std::int64_t>{0, 1000, 2000}));
    VO_TRY_COMPARE(p->PicturesShown(), 3u);
    // Twelve frames of 1 MiB would be 12 MiB; the limit is 6 MiB.
    EXPECT_LT(p->FileBytesRead(), std::uint64_t(12 * kLarge / 2));
    // Both counters run on over the passes. The second pass is therefore judged by the difference
    // in bytes, and by 3 + 2 = 5 pictures.
    const std::uint64_t firstpass = p->FileBytesRead();
    EXPECT_EQ(playtotheend(1), (std::vector<std::int64_t>{1000, 2000}));
    VO_TRY_COMPARE(p->PicturesShown(), 5u);
    // From second 1 on, eight large frames are left (6 to 9 and 11 to 14), so the limit is 4 MiB.
    EXPECT_LT(p->FileBytesRead() - firstpass, std::uint64_t(8 * kLarge / 2));
}

TEST_F(FilePlayer, StartFailsWhenTheDecoderCannotOpen)
{
    const QString file = fpwriteclip(dir.path(), QStringLiteral("nodec.vvf"), 64, 48, 25, 1);
    auto p = make();
    // A static switch that acts on the class, not on this player. It is put back right after the
    // load so that it can't reach later players.
    zqvideofileplayerobj::setdecoderunavailable(true);
    p->loadvideofile(file);
    zqvideofileplayerobj::setdecoderunavailable(false);
    EXPECT_FALSE(p->Started());
    EXPECT_TRUE(p->LastError().startsWith(QLatin1String("Unable to Open Video Decoder")));
    // The failed start leaves the file loaded, so a second start needs no new load.
    EXPECT_TRUE(p->start());
}

TEST(VideoExportTables, OptionsOfEveryFormat)
{
    // The first number picks codec and rate, the second the size. Format 0 runs at 25 pictures a
    // second, formats 1 to 3 at 20.
    EXPECT_EQ(videoexportoutputoptions(1, videoexportsizetext(1)), QLatin1String("-c:v flv -s 352x240 -r 20 -q:v 1"));
    EXPECT_EQ(videoexportoutputoptions(0, videoexportsizetext(2)), QLatin1String("-c:v mpeg4 -s 704x576 -r 25 -q:v 1"));
    // 9 is no known size and falls back to 704x576.
    EXPECT_EQ(videoexportoutputoptions(2, videoexportsizetext(9)), QLatin1String("-c:v libvpx -s 704x576 -r 20 -q:v 1"));
    // Size 0 gives no -s option, so the output keeps the size of the source.
    EXPECT_EQ(videoexportoutputoptions(3, videoexportsizetext(0)), QLatin1String("-c:v wmv2 -r 20 -q:v 1"));
    // An unknown format yields no options at all.
    EXPECT_EQ(videoexportoutputoptions(5, QStringLiteral("704x576")), QString());
    EXPECT_EQ(videoexportinputoptions(),
              QLatin1String("-f packetinput -input_type h264 -max_packet_size 1048576 -pix_fmt yuvj420p -r 20.00 -s 704x576 "));
    // Reads an option line of the kind built above back into its parts.
    const avideoexportoutput o = parsevideoexportoutput(QStringLiteral("-c:v wmv2 -s 352x240 -r 20 -q:v 1"));
    EXPECT_TRUE(o.valid);
    EXPECT_EQ(o.width, 352);
    EXPECT_EQ(o.rate, 20);
    // In turn: an unknown codec, a size of zero, an option without its value, and an unknown codec
    // together with an unknown option.
    for (const char* bad : {"-c:v x264 -r 20", "-c:v mpeg4 -s 0x0 -r 25", "-c:v mpeg4 -r", "-c:v gif -r 20 -vf x"})
        EXPECT_FALSE(parsevideoexportoutput(QLatin1String(bad)).valid) << bad;
}

TEST_F(FilePlayer, FlvAtCifNamedAfterTheFile)
{
    const QString file = fpwriteclip(dir.path(), QStringLiteral("truck.ch2.vvf"), 176, 144, 25, 2);
    auto p = make();
    p->loadvideofile(file);
    ASSERT_TRUE(p->FileIsLoaded());
    const fpconversion c = convert(*p, 1, 1, p->StartTime(), p->EndTime());
    ASSERT_TRUE(c.started) << p->LastError().toStdString();
    EXPECT_TRUE(c.successful);
    // The name is cut at its first dot, so the channel part goes as well: truck.ch2.vvf becomes
    // truck.flv.
    EXPECT_EQ(c.file, scratch() + QStringLiteral("/truck.flv"));
    const fpprobe r = fpprobefile(c.file);
    EXPECT_EQ(r.codec, QLatin1String("flv1"));
    EXPECT_EQ(r.width, 352);
    EXPECT_EQ(r.height, 240);
    EXPECT_NEAR(r.fps, 20.0, 0.01);
    // Two seconds at 20 a second make 40 pictures out of the file's 50, so the conversion drops
    // some to meet the rate. One more or less is allowed at the end of the span.
    EXPECT_NEAR(r.pictures, 40, 1);
    EXPECT_EQ(c.progress, 2); // once per second of video
}

TEST_F(FilePlayer, D1ToMp4WebmAndWmv)
{
    const QString file = fpwriteclip(dir.path(), QStringLiteral("d1.vvf"), 704, 576, 25, 10);
    auto p = make();
    p->loadvideofile(file);
    ASSERT_TRUE(p->FileIsLoaded());
    const struct
    {
        std::uint8_t format;
        const char* codec;
        const char* extension;
        double fps;
    } cases[] = {{0, "mpeg4", ".mp4", 25}, {2, "vp8", ".webm", 20}, {3, "wmv2", ".wmv", 20}};
    // The same player converts three times, so each conversion must leave it ready for the next.
    for (const auto& f : cases) {
        SCOPED_TRACE(f.codec);
        const fpconversion c = convert(*p, f.format, 0, p->StartTime(), p->EndTime());
        ASSERT_TRUE(c.started) << p->LastError().toStdString();
        EXPECT_TRUE(c.successful);
        EXPECT_TRUE(c.file.endsWith(QLatin1String(f.extension)));
        const fpprobe r = fpprobefile(c.file);
        EXPECT_EQ(r.codec, QLatin1String(f.codec));
        EXPECT_EQ(r.width, 704);
        EXPECT_EQ(r.height, 576);
        if (f.format != 3) // the asf container keeps no rate of its own
            EXPECT_NEAR(r.fps, f.fps, 0.01);
        // 250 pictures for mp4 at 25 a second, 200 for the two formats at 20.
        EXPECT_NEAR(r.pictures, int(10 * f.fps), 1);
        EXPECT_EQ(c.progress, 10);
    }
}

TEST_F(FilePlayer, SpansSeekByTheIndexAndEndAtTheFilesEnd)
{
    const QString file = fpwriteclip(dir.path(), QStringLiteral("span.vvf"), 64, 48, 25, 6);
    auto p = make();
    p->loadvideofile(file);
    ASSERT_TRUE(p->FileIsLoaded());

    // From the start: the first frame read is the file's first.
    fpconversion c = convert(*p, 0, 1, p->StartTime(), fppacked(1));
    ASSERT_TRUE(c.started);
    ASSERT_FALSE(c.progresstimes.empty());
    EXPECT_EQ(date2int(c.progresstimes.front().Date), fppacked(0));
    EXPECT_TRUE(c.successful);
    // The end second belongs to the span: from second 0 to second 1 is two seconds, 50 pictures.
    EXPECT_NEAR(fpprobefile(c.file).pictures, 50, 1);

    // A later start: the first frame read is that second's, found by the index.
    c = convert(*p, 0, 1, fppacked(3), fppacked(4));
    ASSERT_FALSE(c.progresstimes.empty());
    EXPECT_EQ(date2int(c.progresstimes.front().Date), fppacked(3));
    EXPECT_EQ(c.progress, 2);

    // Past the last frame: it ends at the end of the file, successfully.
    c = convert(*p, 0, 1, fppacked(4), fppacked(60));
    EXPECT_TRUE(c.successful);
    // Seconds 4 and 5 are the last two of the six-second file.
    EXPECT_EQ(c.progress, 2);
    EXPECT_TRUE(QFileInfo::exists(c.file));
}

// A file whose frame times jump (a recorder's clock set, a damaged time) is
// converted in about as many pictures as it holds: the jump is not filled
// with repeats of one picture (years of them, without end), nor are the
// pictures after a jump back lost.
TEST_F(FilePlayer, ConversionOfAFileWhoseTimesJumpHoldsItsOwnPictures)
{
    const ah264clip& clip = h264clip(176, 144, 25, 100);
    const struct
    {
        const char* name;
        std::int64_t jump; // seconds, from frame 50 on
    } cases[] = {{"a minute ahead", 60}, {"a minute back", -60}, {"six years ahead", 6ll * 365 * 86400}};
    for (const auto& j : cases) {
        SCOPED_TRACE(j.name);
        QByteArray body;
        for (std::size_t i = 0; i < clip.units.size(); ++i) {
            // Frames lie 40 ms apart, and the jump is added from frame 50 on. With 60 seconds,
            // frame 49 stands at 1960 ms and frame 50 at 62000 ms.
            const std::int64_t ms = std::int64_t(i) * 40 + (i >= 50 ? j.jump * 1000 : 0);
            const std::uint64_t mark =
                timemark(std::uint32_t(std::int64_t(fpstart) + ms / 1000), std::uint32_t(ms % 1000) * 1000);
            body += vvfframe(std::uint16_t(i + 1), clip.keys[i] ? 0 : 2, mark, clip.units[i]);
        }
        const QString file = dir.path() + QStringLiteral("/jump.vvf");
        fpwrite(file, vvffile(body, 155 + std::uint64_t(body.size())));
        auto p = make();
        p->loadvideofile(file);
        ASSERT_TRUE(p->FileIsLoaded());
        // The end lies seven years on, beyond the largest jump, so the span's end can't cut frames
        // off.
        const fpconversion c = convert(*p, 0, 1, p->StartTime(), fppacked(7 * 365 * 86400));
        ASSERT_TRUE(c.started) << p->LastError().toStdString();
        ASSERT_TRUE(c.done);
        EXPECT_TRUE(c.successful);
        // Filling six years at 25 pictures a second would take over four thousand million
        // pictures; the file holds 100.
        EXPECT_NEAR(fpprobefile(c.file).pictures, 100, 3);
        EXPECT_GE(c.progress, 4); // the seconds on both sides of the jump
    }
}

TEST_F(FilePlayer, CancelAndRefusedStarts)
{
    const QString file = fpwriteclip(dir.path(), QStringLiteral("cancel.vvf"), 176, 144, 25, 6);
    auto p = make();
    p->loadvideofile(file);
    ASSERT_TRUE(p->FileIsLoaded());
    // Cancels at the first progress report, well before the six seconds are done.
    const fpconversion c = convert(*p, 0, 1, p->StartTime(), p->EndTime(), true);
    ASSERT_TRUE(c.started);
    EXPECT_TRUE(c.done);
    EXPECT_FALSE(c.successful);
    // The name of the file is still reported after a cancel, while the unfinished file itself must
    // be gone.
    EXPECT_FALSE(c.file.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(c.file));

    // Format 5 doesn't exist. The refusal sets an error text and must not leave the player marked
    // as converting.
    EXPECT_FALSE(p->startconvert(5, 0, p->StartTime(), p->EndTime()));
    EXPECT_EQ(p->LastError(), QLatin1String("System Error : Notify the System Administator"));
    EXPECT_FALSE(p->ConvertBusy());

    p->closevideofile();
    // Without a loaded file even a valid format is refused.
    EXPECT_FALSE(p->startconvert(0, 0, p->StartTime(), p->EndTime()));
}

TEST_F(FilePlayer, BurntInDataFollowsTheSpansGpsFrames)
{
    // Speed 0 in seconds 0 to 2 (no on-screen text), 60 from second 3.
    const QString file = fpwriteclip(dir.path(), QStringLiteral("gps.vvf"), 352, 240, 25, 5, 0, 3);
    auto p = make();
    // The status is valid from a speed above 0, so the text can appear from second 3 on and not
    // before.
    p->OnProcessTrackingStatus = [](const apositionrecord& r) {
        astatusresultrecord s;
        s.valid = r.speed > 0;
        s.description = QStringLiteral("Moving");
        return s;
    };
    // With the logo off, the data text is what differs between the pictures compared. It is placed
    // at the top left because the comparison looks at that corner.
    p->setlogoflag(false);
    p->setTrackInfoPosition(tiptopleft);
    p->loadvideofile(file);
    ASSERT_TRUE(p->FileIsLoaded());
    // Converts two seconds from the given one and returns picture 10, counted from 0, which lies
    // 0.4 seconds into the span.
    const auto firstpicture = [&](int from, bool osd) {
        p->settrackinfoflag(osd);
        const fpconversion c = convert(*p, 0, 1, fppacked(from), fppacked(from + 1));
        EXPECT_TRUE(c.successful);
        return fpprobefile(c.file, 10).first;
    };
    // The mean difference of the on-screen text's place between a picture with
    // the data shown and the same picture without.
    const auto textdifference = [](const QImage& a, const QImage& b) {
        double sum = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 160; ++x)
                sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
        return sum / (40 * 160);
    };
    // On and off are encoded from the same span with the same settings, so encoding losses largely
    // cancel out and a larger difference means text was drawn.
    const QImage stillon = firstpicture(0, true), stilloff = firstpicture(0, false);
    const QImage movingon = firstpicture(3, true), movingoff = firstpicture(3, false);
    ASSERT_FALSE(stillon.isNull());
    ASSERT_FALSE(movingon.isNull());
    EXPECT_LT(textdifference(stillon, stilloff), 1.0);
    EXPECT_GT(textdifference(movingon, movingoff), 5.0);
    // Read after the conversions from second 3, whose GPS records hold 0 + 60.
    EXPECT_EQ(p->EncoderTrackingRecord().speed, 60);
    EXPECT_TRUE(p->EncoderStatusText().contains(QLatin1String("Moving")));
}

// A picture nothing is drawn on goes to the encoder without the round trip
// through RGB: it must come out as the drawn path's picture does (here the
// mirrored one mirrored back), at the file's own size and scaled up.
TEST_F(FilePlayer, PicturesWithNothingDrawnMatchTheDrawnPath)
{
    const QString file = fpwriteclip(dir.path(), QStringLiteral("plain.vvf"), 352, 240, 25, 2);
    auto p = make();
    // The logo would be drawn on the picture and so keep it off the path under test.
    p->setlogoflag(false);
    p->loadvideofile(file);
    ASSERT_TRUE(p->FileIsLoaded());
    // Mirroring forces the drawn path. Flipping the result back from left to right makes it
    // comparable with the plain picture.
    const auto picture = [&](std::uint8_t size, bool mirror) {
        p->setmirrorimage(mirror);
        const fpconversion c = convert(*p, 0, size, p->StartTime(), p->EndTime());
        EXPECT_TRUE(c.successful);
        const QImage img = fpprobefile(c.file, 10).first;
        return mirror ? img.mirrored(true, false) : img;
    };
    const auto difference = [](const QImage& a, const QImage& b) {
        double sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
        return sum / (a.width() * a.height());
    };
    const struct
    {
        std::uint8_t size;
        QSize expected;
    } cases[] = {{0, {352, 240}}, {2, {704, 576}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.size));
        const QImage plain = picture(c.size, false), drawn = picture(c.size, true);
        // Checked before the comparison, which walks the first image's pixels in both and divides
        // by its area.
        ASSERT_EQ(plain.size(), c.expected);
        ASSERT_EQ(drawn.size(), c.expected);
        EXPECT_LT(difference(plain, drawn), 1.5);
    }
}
