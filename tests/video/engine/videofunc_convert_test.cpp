// The converters of older-generation and server video files, the audio
// extraction and the re-indexing of own files.
#include "video/engine/videofunc_convert.h"

#include "video/engine/videofunc_file.h"

#include "support/videofixtures.h"

#include "data/nvnetfunc.h"
#include "data/videofileframe.h"
#include "foundation/strfunc_dates.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vo::videofx;

namespace {

constexpr std::uint32_t k10h = 1773482400u; // 2026-03-14 10:00:00 since 1970

// The values of one frame, copied out because the reader fills the same frame object again each
// time. The position is the frame's offset in the file, which the index entries refer to.
struct aread
{
    std::uint16_t no;
    std::uint8_t type;
    std::uint64_t timemark;
    QByteArray data;
    std::uint64_t position;
};

class VideoConvert : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QStringList errors;
    // Collects what the converters report through the callback, so a test can demand that nothing
    // was; the exception itself is not kept.
    avideoerrorwrite errorproc = [this](const QString& t, const std::exception*) { errors << t; };
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    QString out() const { return dir.path() + QStringLiteral("/out/"); }

    void write(const QString& name, const QByteArray& bytes)
    {
        // Truncating matters because some tests write the same name several times with different
        // lengths. The file is closed when the function returns, so a converter can open it
        // straight after.
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Every frame of an own file, and its headers.
    std::vector<aread> frames(const QString& file, zqvideostreamfileheader* header = nullptr,
                              zqvideostreamdataheader* data = nullptr, QByteArray* index = nullptr)
    {
        std::vector<aread> r;
        const QFileInfo info(file);
        zqvideostreamfileobject f(errorproc, info.absolutePath());
        f.DeleteOnDestroy = false;
        f.MustValidateFile = true;
        if (!f.Openfile(info.fileName(), false))
            return r;
        zqvideofileframe fr;
        while (f.readnextframe(fr))
            r.push_back({fr.frameserialno, fr.frametype, fr.frametimemark, fr.framedata->data(), fr.frameposition});
        if (header)
            *header = f.Header();
        if (data)
            *data = f.DataHeader();
        if (index)
            *index = f.readindex();
        return r;
    }
};

// The time mark takes microseconds, so the milliseconds are multiplied by 1000: 200 ms becomes
// 200000.
std::uint64_t tmms(std::uint32_t s, std::uint32_t ms) { return timemark(s, ms * 1000u); }

} // namespace

TEST_F(VideoConvert, Gen3FileWithAnEarlyStampedFrame)
{
    // The old format packs its date, and this is the same moment as k10h, 10:00:00, in that form.
    const std::uint32_t start = packeddate(2026, 3, 14, 10, 0, 0);
    const QByteArray gps(32, '0');
    QByteArray file = gen3header(4711, QStringLiteral("Truck 9"), 1, start);
    file += envelope(doraz_Velmora_gpsdata, gps);                                             // before any video
    // The milliseconds come first in the short time, so this frame stands at 10:00:01.200.
    file += envelope(doraz_Media_Video_IFrame, shorttime(200, start + 1) + h264sample(true, 30));
    // 10:00:00.700 lies before the first video frame, and the converted file must not run
    // backwards.
    file += envelope(doraz_Media_Video_VFrame, shorttime(700, start) + h264sample(false, 10)); // 0.5 s early
    file += envelope(0x2003, QByteArray(12, 'a'));                                            // skipped
    // A replay position with an empty time, which has to take its time from the frames around it.
    file += envelope(doraz_Velmora_replaygpsdata, shorttime(0, 0) + QByteArray(68, '\0'));
    file += envelope(doraz_Media_Video_VFrame, shorttime(0, start + 3) + h264sample(false, 11));
    write(QStringLiteral("old.rec.dat"), file);

    QString error;
    const QString result = convertGen3Videofile(path(QStringLiteral("old.rec.dat")), out(), error, errorproc);
    // The name is cut at its first dot, so both "rec" and "dat" are dropped.
    EXPECT_EQ(result, out() + QStringLiteral("old_Gen4.vvf"));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    zqvideostreamfileheader h;
    zqvideostreamdataheader d;
    QByteArray index;
    const std::vector<aread> r = frames(result, &h, &d, &index);
    // Six records went in and the one with 0x2003 was left out.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(h.assetid, 4711u);
    EXPECT_EQ(h.assetname, QLatin1String("Truck 9"));
    // The old header has no organisation or unit, so these fields get fixed substitutes. The
    // channel counts from 0 there and from 1 here: 1 becomes 2.
    EXPECT_EQ(h.orgname, QLatin1String("Unknown"));
    EXPECT_EQ(h.orgid, 0u);
    EXPECT_EQ(h.videochannel, 2);
    EXPECT_EQ(h.unitid, QLatin1String("000000000"));
    EXPECT_EQ(h.videostarttime, start);

    EXPECT_EQ(r[0].type, vvdtvelmoragps);
    EXPECT_EQ(r[0].timemark, tmms(k10h, 0)); // the file's video start
    EXPECT_EQ(r[0].data, gps);
    EXPECT_EQ(r[1].type, vvdtiframe);
    EXPECT_EQ(r[1].timemark, tmms(k10h + 1, 200));
    EXPECT_EQ(r[1].data, h264sample(true, 30));
    EXPECT_EQ(r[2].type, vvdtpframe);
    EXPECT_EQ(r[2].timemark, tmms(k10h + 1, 201)); // the first frame's time + 1 ms
    EXPECT_EQ(r[3].type, vvdtnetgps);
    // The undated position takes over the time of the frame before it, the already moved
    // 10:00:01.201.
    EXPECT_EQ(r[3].timemark, tmms(k10h + 1, 201));
    EXPECT_EQ(r[3].data.size(), 68);
    EXPECT_EQ(r[4].timemark, tmms(k10h + 3, 0));
    for (std::size_t i = 0; i < r.size(); ++i)
        EXPECT_EQ(r[i].no, i);

    // The start is that of the first video frame, not of the position before it. Despite its name
    // the field holds milliseconds: 200.
    EXPECT_EQ(d.starttime.Microsecond, 200u);
    EXPECT_DOUBLE_EQ(d.endtime.Date, MSDN_2_date(std::int64_t(tmms(k10h + 3, 0))).Date);
    // The index has one 8-byte offset for each second after the starting one, pointing at the
    // first frame from that second on. From second 1 to second 3 that makes two entries, and as
    // second 2 has no frame, both point at the last one.
    EXPECT_EQ(index, le64(r[4].position) + le64(r[4].position));
}

TEST_F(VideoConvert, Gen3RecorderFrameFirstSetsTheStart)
{
    const std::uint32_t start = packeddate(2026, 3, 14, 10, 0, 0);
    QByteArray file = gen3header(1, QStringLiteral("A"), 0, start);
    // A recorder frame has its own header with number, type, seconds and microseconds, so number
    // 77 and the time 10:00:05.500 are taken as they are.
    file += envelope(doraz_VelmoraMDVR_Video, mdvrheader(77, vvdtiframe, k10h + 5, 500000) + h264sample(true, 20));
    file += envelope(doraz_Media_Video_VFrame, shorttime(0, start + 6) + h264sample(false, 9));
    write(QStringLiteral("m.dat"), file);
    QString error;
    const QString result = convertGen3Videofile(path(QStringLiteral("m.dat")), out(), error, errorproc);
    ASSERT_FALSE(result.isEmpty()) << error.toStdString();
    zqvideostreamdataheader d;
    QByteArray index;
    const std::vector<aread> r = frames(result, nullptr, &d, &index);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].no, 77);
    EXPECT_EQ(r[0].timemark, timemark(k10h + 5, 500000));
    // The converter's own count still starts at 0; the recorder's 77 does not move it on.
    EXPECT_EQ(r[1].no, 0);
    // Date holds the whole second, 10:00:05, and the half second is found in the other field as
    // 500.
    EXPECT_DOUBLE_EQ(d.starttime.Date, MSDN_2_date(std::int64_t(timemark(k10h + 5, 0))).Date);
    EXPECT_EQ(d.starttime.Microsecond, 500u);
    // The start lies in second 5 and the end in second 6, so there is one entry.
    EXPECT_EQ(index, le64(r[1].position));
}

TEST_F(VideoConvert, Gen3RefusalsAndDamage)
{
    const std::uint32_t start = packeddate(2026, 3, 14, 10, 0, 0);
    const QByteArray head = gen3header(1, QStringLiteral("A"), 0, start);
    QByteArray notone = head;
    notone[15] = 2;
    // Each row spoils one thing. The changed marker has the same 14 characters as the real one, so
    // the rest of the header stays in place. The last row has a proper header but no video, hence
    // its other message.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* error;
    } refused[] = {
        {"short", head.left(68), "Invalid Gen3 Video File"},
        {"marker", QByteArray("*VELMORAVIDEX*") + head.mid(14), "Invalid Gen3 Video File"},
        {"byte 15", notone, "Invalid Gen3 Video File"},
        {"GPS only", head + envelope(doraz_Velmora_gpsdata, QByteArray(32, '0')), "No Video Data Found"},
    };
    for (const auto& c : refused) {
        write(QStringLiteral("bad.dat"), c.bytes);
        QString error;
        EXPECT_TRUE(convertGen3Videofile(path(QStringLiteral("bad.dat")), out(), error, errorproc).isEmpty()) << c.name;
        EXPECT_EQ(error, QLatin1String(c.error)) << c.name;
        // A refused file must leave no output behind, including the one refused only after its
        // records were read.
        EXPECT_FALSE(QFile::exists(out() + QStringLiteral("bad_Gen4.vvf"))) << c.name;
    }

    // A record length below its fixed part, or longer than the rest: stop there, keep what came before.
    const QByteArray good = envelope(doraz_Media_Video_IFrame, shorttime(0, start) + h264sample(true, 10));
    // The lengths 4, 12, 19 and 7 are each too small for their kind of record; the fifth claims
    // 1000, more than the file has left.
    const QByteArray tails[] = {
        le32(doraz_Media_Video_IFrame) + le32(4) + QByteArray(40, '\0'),
        le32(doraz_Media_Video_VFrame) + le32(12) + QByteArray(40, '\0'),
        le32(doraz_VelmoraMDVR_Video) + le32(19) + QByteArray(40, '\0'),
        le32(0x2003) + le32(7) + QByteArray(40, '\0'),
        envelope(doraz_Media_Video_VFrame, shorttime(0, start + 1) + h264sample(false, 10), 1000),
    };
    for (const QByteArray& tail : tails) {
        // A good frame follows the damaged record. One frame in the result shows that the
        // converter stops there and does not search for the next record.
        write(QStringLiteral("cut.dat"), head + good + tail + good);
        QString error;
        const QString result = convertGen3Videofile(path(QStringLiteral("cut.dat")), out(), error, errorproc);
        ASSERT_FALSE(result.isEmpty()) << error.toStdString();
        EXPECT_EQ(frames(result).size(), 1u);
    }

    QString error;
    EXPECT_TRUE(convertGen3Videofile(path(QStringLiteral("none.dat")), out(), error, errorproc).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Cannot find file ") + path(QStringLiteral("none.dat")));
    // Refusals and damaged records are told through the error text or the result alone, not
    // through the callback.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(VideoConvert, ServerFile)
{
    const std::uint32_t start = packeddate(2026, 3, 14, 10, 0, 0);
    // Position frames take no time from the file: the first gets the video start, and the 5
    // seconds given in the fourth are ignored in favour of the audio frame's time before it.
    const std::vector<aserverfxframe> fr = {
        {1, vvdtgps, 0, 0, QByteArray(35, 'g')}, // opens the file: the video start
        {2, vvdtiframe, k10h + 1, 100000, h264sample(true, 50)},
        {3, vvdtaudio, k10h + 1, 300000, QByteArray(20, 'a')},
        {4, vvdtgps, 5, 5, QByteArray(35, 'g')}, // the frame before's time
        {5, vvdtpframe, k10h + 2, 0, h264sample(false, 30)},
    };
    write(QStringLiteral("srv.v01.bin"), serverfile(60002, 3, start, fr));
    QString error;
    const QString result = convertServerVideofile(path(QStringLiteral("srv.v01.bin")), out(), 12, QStringLiteral("Bus 12"),
                                                  7, QStringLiteral("Demo Fleet"), error, errorproc);
    // The name is cut at the first dot, as for the older files, and gets a prefix of its own.
    EXPECT_EQ(result, out() + QStringLiteral("Server Video_srv_Gen4.vvf"));
    zqvideostreamfileheader h;
    zqvideostreamdataheader d;
    QByteArray index;
    const std::vector<aread> r = frames(result, &h, &d, &index);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(h.assetname, QLatin1String("Bus 12"));
    EXPECT_EQ(h.assetid, 12u);
    EXPECT_EQ(h.orgname, QLatin1String("Demo Fleet"));
    // The unit number is written without leading zeros, and the channel, unlike that of the older
    // files, is taken unchanged.
    EXPECT_EQ(h.unitid, QLatin1String("60002"));
    EXPECT_EQ(h.videochannel, 3);
    EXPECT_EQ(r[0].timemark, timemark(k10h, 0));
    EXPECT_EQ(r[3].timemark, timemark(k10h + 1, 300000));
    for (std::size_t i = 0; i < r.size(); ++i) {
        // The server's frame numbers are kept, so they start at 1 here and are compared with the
        // input and not with the loop counter.
        EXPECT_EQ(r[i].no, fr[i].frameno);
        EXPECT_EQ(r[i].type, fr[i].type);
        EXPECT_EQ(r[i].data, fr[i].data);
    }
    // The first video frame, at 10:00:01.100, gives the start although a position frame comes
    // before it.
    EXPECT_EQ(d.starttime.Microsecond, 100u);
    EXPECT_DOUBLE_EQ(d.endtime.Date, MSDN_2_date(std::int64_t(timemark(k10h + 2, 0))).Date);
    EXPECT_EQ(index, le64(r[4].position));

    // The short form: the unit as asset, organisation "Unknown".
    const QString simple = convertServerVideofile(path(QStringLiteral("srv.v01.bin")), out(), error, errorproc);
    frames(simple, &h);
    EXPECT_EQ(h.assetname, QLatin1String("Unit : 60002"));
    EXPECT_EQ(h.orgname, QLatin1String("Unknown"));
    EXPECT_EQ(h.assetid, 0u);
}

TEST_F(VideoConvert, ServerFileLimits)
{
    const std::uint32_t start = packeddate(2026, 3, 14, 10, 0, 0);
    const std::vector<aserverfxframe> fr = {{1, vvdtiframe, k10h, 0, h264sample(true, 50)},
                                            {2, vvdtpframe, k10h + 1, 0, h264sample(false, 30)}};
    QString error;
    // End position before the first frame: nothing converted, a headers-only file.
    write(QStringLiteral("early.bin"), serverfile(1, 1, start, fr, 60));
    EXPECT_TRUE(convertServerVideofile(path(QStringLiteral("early.bin")), out(), error, errorproc).isEmpty());
    EXPECT_TRUE(error.isEmpty());
    // The 155 bytes are the two headers of an own file, without frames or index. An empty result
    // with an empty error text means there was nothing to convert.
    EXPECT_EQ(QFileInfo(out() + QStringLiteral("Server Video_early_Gen4.vvf")).size(), 155);

    // A frame longer than the rest stops the conversion before it.
    QByteArray cut = serverfile(1, 1, start, fr);
    // The second frame starts after 70 header bytes and the first frame's 15 + 50, and its length
    // stands 2 bytes further on, high byte first. It now claims 31 bytes where 30 are left.
    cut.replace(70 + 15 + 50 + 2, 4, be32(31));
    write(QStringLiteral("cut.bin"), cut);
    const QString result = convertServerVideofile(path(QStringLiteral("cut.bin")), out(), error, errorproc);
    ASSERT_FALSE(result.isEmpty());
    EXPECT_EQ(frames(result).size(), 1u);

    // Refusals.
    write(QStringLiteral("bad.bin"), serverfile(1, 1, start, fr).replace(0, 7, "Velmorb"));
    EXPECT_TRUE(convertServerVideofile(path(QStringLiteral("bad.bin")), out(), error, errorproc).isEmpty());
    EXPECT_EQ(error, QLatin1String("Invalid Server Video File"));
    // One byte short of the full 70-byte header.
    write(QStringLiteral("short.bin"), serverheader(1, 1, start, 70).left(69));
    EXPECT_TRUE(convertServerVideofile(path(QStringLiteral("short.bin")), out(), error, errorproc).isEmpty());
    EXPECT_EQ(error, QLatin1String("Invalid Server Video File"));
    EXPECT_FALSE(QFile::exists(out() + QStringLiteral("Server Video_short_Gen4.vvf")));
}

TEST_F(VideoConvert, AudioExtraction)
{
    const std::uint32_t start = packeddate(2026, 3, 14, 10, 0, 0);
    std::vector<aserverfxframe> fr = {{1, vvdtiframe, k10h, 0, h264sample(true, 50)},
                                      {2, vvdtaudio, k10h, 500000, QByteArray(20, 'a')},
                                      {3, vvdtpframe, k10h + 1, 0, h264sample(false, 30)},
                                      {4, vvdtaudio, k10h + 1, 500000, QByteArray(21, 'b')}};
    write(QStringLiteral("av.bin"), serverfile(60002, 2, start, fr));
    QString error;
    const QString result = extractaudiofromServerVideofile(path(QStringLiteral("av.bin")), out(), error, errorproc);
    EXPECT_EQ(result, out() + QStringLiteral("Server Video_av_Gen4.vaf"));
    zqvideostreamfileheader h;
    zqvideostreamdataheader d;
    const std::vector<aread> r = frames(result, &h, &d);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].data, QByteArray(20, 'a'));
    // The audio frames keep their numbers from the server file, so the second is 4 and the gap
    // left by the video frame remains.
    EXPECT_EQ(r[1].no, 4);
    EXPECT_EQ(h.assetname, QLatin1String("Unit : 60002"));
    // An audio file is written without an index, which its header shows as position 0.
    EXPECT_EQ(d.indexposition, 0u);

    // The later element is erased first, so that the index of the earlier one still fits; the
    // video frames 1 and 3 remain.
    fr.erase(fr.begin() + 3);
    fr.erase(fr.begin() + 1);
    write(QStringLiteral("video.bin"), serverfile(60002, 2, start, fr));
    EXPECT_TRUE(extractaudiofromServerVideofile(path(QStringLiteral("video.bin")), out(), error, errorproc).isEmpty());
    // Without audio the result is empty, but the file with its two headers has been made.
    EXPECT_EQ(QFileInfo(out() + QStringLiteral("Server Video_video_Gen4.vaf")).size(), 155);
}

TEST_F(VideoConvert, ReindexByName)
{
    QString error;
    EXPECT_FALSE(ReindexVelmoraVideofile(path(QStringLiteral("none.vvf")), error, errorproc));
    EXPECT_EQ(error, QStringLiteral("Cannot find file ") + path(QStringLiteral("none.vvf")));
    // Two frames with one byte of data each, two seconds apart, so that the second between them
    // has no frame.
    const QByteArray body = vvfframe(1, vvdtiframe, timemark(k10h, 0), "a") + vvfframe(2, vvdtpframe, timemark(k10h + 2, 0), "b");
    write(QStringLiteral("r.vvf"), vvffile(body));
    // The file is re-indexed in place, so the same path is read back below.
    EXPECT_TRUE(ReindexVelmoraVideofile(path(QStringLiteral("r.vvf")), error, errorproc));
    QByteArray index;
    frames(path(QStringLiteral("r.vvf")), nullptr, nullptr, &index);
    // The headers take 155 bytes and the first frame 15 + 1, so the second frame starts at 171.
    // The entries for the first and the second second after the start both point to it.
    EXPECT_EQ(index, le64(155 + 16) + le64(155 + 16));
}
