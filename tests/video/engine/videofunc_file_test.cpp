// The own video file: headers as written, validation, frame reading with its
// limits, the per-second index, re-indexing and the indexing of saved copies.
#include "video/engine/videofunc_file.h"

#include "video/engine/videofunc_convert.h"

#include "support/fsizelimit.h"
#include "support/videofixtures.h"

#include "data/nvnetfunc.h"
#include "data/videofileframe.h"
#include "foundation/strfunc_dates.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace vo::videofx;

namespace {

constexpr std::uint32_t k10h = 1773482400u; // 2026-03-14 10:00:00 since 1970

// Builds the value from the highest byte down, so the bytes 9b 00 00 00 give 0x9b = 155. The cast
// to std::uint8_t is needed because a plain char above 0x7f may be negative and would then set the
// upper bits of v. The caller must make sure that at + 3 still lies inside the array.
std::uint32_t le32of(const QByteArray& b, qint64 at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::uint8_t(b[int(at + i)]);
    return v;
}

// A file that cannot be opened gives the same empty array as an empty file, so a comparison with
// expected bytes fails in both cases without a message of its own.
QByteArray readall(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT macros return from the function they stand in, which must therefore be void. After a
// failure here the calling test is marked failed but still runs on.
void writeall(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// GoogleTest builds a fresh fixture for each test, so every test starts with its own empty
// directory and an empty error list. The video file objects are locals of the test bodies and are
// gone before the directory is removed.
class VideoFile : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QStringList errors;
    // Keeps the message text and drops the exception. The lambda holds this, so an object that was
    // given errorproc must not outlive the fixture.
    avideoerrorwrite errorproc = [this](const QString& t, const std::exception*) { errors << t; };
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

    // Frames at 10:00:00.2, 00.9, 01.1 and 04.0 with a GPS and an audio frame between.
    QByteArray fourframes(std::vector<qint64>& positions) const
    {
        // The data sizes give frames at 155, 210, 260, 295, 331 and 362 and an end at 399: each
        // one takes 15 header bytes plus its data, for example 155 + 15 + 40 = 210. Tests that
        // speak of pos[3] and pos[5] mean the video frames at 01.1 and 04.0.
        QByteArray body;
        auto add = [&](std::uint8_t type, std::uint32_t s, std::uint32_t us, const QByteArray& d) {
            // The position has to be noted before the frame is appended, while the body's size is
            // still the frame's start. The serial number on the next line relies on this push too:
            // it is the new count, so numbers begin at 1.
            positions.push_back(155 + body.size());
            body += vvfframe(std::uint16_t(positions.size()), type, timemark(s, us), d);
        };
        add(vvdtiframe, k10h, 200000, h264sample(true, 40));
        // The GPS mark at 3 s and the audio mark at 9 s lie ahead of the video around them on
        // purpose. An index that counted them would get other entries than the four the tests
        // expect.
        add(vvdtgps, k10h + 3, 0, QByteArray(35, '\0'));
        add(vvdtpframe, k10h, 900000, h264sample(false, 20));
        add(vvdtpframe, k10h + 1, 100000, h264sample(false, 21));
        add(vvdtaudio, k10h + 9, 0, QByteArray(16, 'a'));
        add(vvdtpframe, k10h + 4, 0, h264sample(false, 22));
        return body;
    }
};

} // namespace

TEST_F(VideoFile, CreateFileWritesBothHeaders)
{
    // The directory is given with a trailing slash here and without one in most other tests; both
    // forms must lead to the same kind of path. Nothing in the test makes "sub", so CreateFile has
    // to.
    zqvideostreamfileobject f(errorproc, dir.path() + QStringLiteral("/sub/"));
    f.FileName = QStringLiteral("golden.vvf");
    f.AssetName = QStringLiteral("Bus 12");
    f.Organisation = QStringLiteral("Demo Fleet");
    f.AssetID = 0x01020304;
    f.UnitID = QStringLiteral("60002");
    f.Orgid = 7;
    f.AVChannel = 2;
    f.VideoTime = packeddate(2026, 3, 14, 10, 0, 0);
    // A fixed clock makes the written bytes repeatable. 1254265783 appears below as b793c24a, 1815
    // seconds (30:15) after the a08cc24a of VideoTime. The quarter second is there to be dropped:
    // the two doubles c1166c01ee81e640 stand for 10:30:15 exactly, and the integers behind them
    // are 0.
    f.gmtclock = [] { return int2date(1254265783u) + 0.25 / 86400.0; }; // 10:30:15.250
    ASSERT_TRUE(f.CreateFile());
    EXPECT_TRUE(f.Active());
    EXPECT_EQ(f.BufferSize(), 155u);
    EXPECT_TRUE(f.AtStartOfBuffer());
    // Integers lie low byte first. The magic text, the version 04 and the data start 9b00 (155)
    // take 15 bytes, the file header 100 and the data header 40, which makes 155. Strings have a
    // length byte and a fixed field behind it filled with zeros: "60002" is 05, five letters and
    // 15 zeros, so the fields after it never move.
    const QByteArray expected = QByteArray::fromHex(
        "56656c6d6f7261566964656f" "04" "9b00"
        "04030201"
        "053630303032" "000000000000000000000000000000"
        "06427573203132" "000000000000000000000000000000000000000000000000"
        "07000000"
        "0a44656d6f20466c656574" "0000000000000000000000000000000000000000"
        "b793c24a" "02" "a08cc24a"
        "c1166c01ee81e640" "00000000" "00000000"
        "c1166c01ee81e640" "00000000" "00000000"
        "0000000000000000");
    ASSERT_EQ(expected.size(), 155);
    // Close leaves the file in place, but DeleteOnDestroy is still at its default and the
    // destructor removes the file. The bytes must be read between the two.
    f.Close();
    EXPECT_EQ(readall(path(QStringLiteral("sub/golden.vvf"))), expected);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(VideoFile, ShortStringsAreCut)
{
    // One string is 5 characters over its field and the other 10 over. An uncut string would run
    // into the fields behind it and shift them all.
    zqvideostreamfileheader h;
    h.unitid = QString(25, QLatin1Char('u'));
    h.assetname = QString(40, QLatin1Char('a'));
    const QByteArray b = videofileheaderbytes(h);
    ASSERT_EQ(b.size(), 100);
    // The unit's length byte follows the 4 bytes of the asset number. Its field takes 1 + 20
    // bytes, so the next length byte is at 4 + 21 = 25.
    EXPECT_EQ(std::uint8_t(b[4]), 20);
    EXPECT_EQ(std::uint8_t(b[25]), 30);
    const zqvideostreamfileheader r = readvideofileheaderbytes(b);
    EXPECT_EQ(r.unitid, QString(20, QLatin1Char('u')));
    EXPECT_EQ(r.assetname, QString(30, QLatin1Char('a')));
}

// Each bad file differs from the good one in what its name says, so a refusal points to a single
// check. Openfile's result and Active are both tested because a refused file must not stay open.
TEST_F(VideoFile, ValidationRefusesBadFiles)
{
    const QByteArray good = vvffile(vvfframe(1, vvdtiframe, timemark(k10h, 0), "x"));
    QByteArray badmagic = good;
    badmagic[0] = 'v';
    const struct {
        const char* name;
        QByteArray bytes;
        bool valid;
    } cases[] = {
        {"good", good, true},
        {"14 bytes", good.left(14), false},
        {"wrong magic", badmagic, false},
        {"version 3", vvffile("x", 0, 3), false},
        {"data start 154", vvffile("xx", 0, 4, 154), false},
        {"data start = size", vvffile(QByteArray(), 0, 4, 155), false},
    };
    for (const auto& c : cases) {
        writeall(path(QStringLiteral("v.vvf")), c.bytes);
        zqvideostreamfileobject f(errorproc, dir.path());
        // The object would otherwise delete the test's file when it is destroyed; tests that open
        // files they wrote themselves turn this off.
        f.DeleteOnDestroy = false;
        f.MustValidateFile = true;
        EXPECT_EQ(f.Openfile(QStringLiteral("v.vvf"), false), c.valid) << c.name;
        EXPECT_EQ(f.Active(), c.valid) << c.name;
    }
    zqvideostreamfileobject missing(errorproc, dir.path());
    EXPECT_FALSE(missing.Openfile(QStringLiteral("none.vvf"), false));
}

// The data header is found by counting 40 bytes back from the data start, not from a fixed place.
// With 171 it covers bytes 131 to 170, and its last field, the index position, begins at 171 - 8 =
// 163. The file header stays where it was, right behind the first 15 bytes.
TEST_F(VideoFile, DataHeaderSitsBeforeALaterDataStart)
{
    const QByteArray frame = vvfframe(5, vvdtiframe, timemark(k10h, 0), "abc");
    // The frame is 15 + 3 = 18 bytes, so the index position set below is 189, the end of the file.
    // A reader that looked at the usual place would not find that number.
    QByteArray bytes = vvffile(frame, 0, 4, 171);
    // Mark the data header (16 bytes later than usual) with an index position.
    bytes.replace(171 - 8, 8, le64(171 + frame.size()));
    writeall(path(QStringLiteral("late.vvf")), bytes);
    zqvideostreamfileobject f(errorproc, dir.path());
    f.DeleteOnDestroy = false;
    f.MustValidateFile = true;
    ASSERT_TRUE(f.Openfile(QStringLiteral("late.vvf"), true));
    EXPECT_TRUE(f.ValidHeader());
    EXPECT_EQ(f.DataStart(), 171);
    EXPECT_EQ(f.DataHeader().indexposition, std::uint64_t(171 + frame.size()));
    EXPECT_EQ(f.Header().assetname, QLatin1String("Bus"));
    zqvideofileframe fr;
    ASSERT_TRUE(f.readnextframe(fr));
    EXPECT_EQ(fr.frameserialno, 5);
    EXPECT_EQ(fr.frameposition, 171u);
    // The data header is written back where it was read.
    f.setDataIndexPosition(1234);
    ASSERT_TRUE(f.writedataheader());
    f.Close();
    EXPECT_EQ(readall(path(QStringLiteral("late.vvf"))).mid(163, 8), le64(1234));
}

TEST_F(VideoFile, ReadsFramesAndStopsAtTheLimit)
{
    std::vector<qint64> pos;
    const QByteArray body = fourframes(pos);
    writeall(path(QStringLiteral("r.vvf")), vvffile(body));
    zqvideostreamfileobject f(errorproc, dir.path());
    f.DeleteOnDestroy = false;
    // Asks for the end of the file to be noticed, which the checks on fr.eof and Eof after the
    // loop depend on.
    f.CheckForEOF = true;
    ASSERT_TRUE(f.Openfile(QStringLiteral("r.vvf"), false));
    zqvideofileframe fr;
    std::vector<qint64> seen;
    while (f.readnextframe(fr)) {
        seen.push_back(qint64(fr.frameposition));
        // The frame's buffer must come back rewound, so that the caller can read the data at once
        // without a seek. The same fr is used for each read, so old data must not remain in it
        // either.
        EXPECT_EQ(fr.framedata->pos(), 0);
        EXPECT_EQ(fr.framedata->size(), qint64(fr.framelength));
        EXPECT_EQ(fr.frameendposition, fr.frameposition + 15 + fr.framelength);
    }
    EXPECT_EQ(seen, pos);
    EXPECT_TRUE(fr.eof);
    EXPECT_TRUE(f.Eof());
    // Before the data start: read from the data start.
    f.gotoposition(3);
    EXPECT_EQ(f.ReadPosition(), 155u);
    ASSERT_TRUE(f.readnextframe(fr));
    EXPECT_EQ(fr.frametype, vvdtiframe);
    // The field holds milliseconds in spite of its name: the frame was stamped with 200000
    // microseconds and comes back as 200.
    EXPECT_EQ(fr.MSDNTime.Microsecond, 200u);
}

// Reading, header access and writing share one place in the file as the caller sees it. A call
// that left the position at a header would make the next readnextframe take header bytes for a
// frame.
TEST_F(VideoFile, CallsBetweenFrameReadsKeepTheirPlace)
{
    std::vector<qint64> pos;
    writeall(path(QStringLiteral("rw.vvf")), vvffile(fourframes(pos)));
    zqvideostreamfileobject f(errorproc, dir.path());
    f.DeleteOnDestroy = false;
    ASSERT_TRUE(f.Openfile(QStringLiteral("rw.vvf"), true));
    zqvideofileframe fr;
    ASSERT_TRUE(f.readnextframe(fr));
    EXPECT_EQ(f.ReadPosition(), fr.frameendposition);
    // Header reads and writes go elsewhere in the file and come back.
    f.readindex();
    ASSERT_TRUE(f.readfileheader());
    f.setDataIndexPosition(0);
    ASSERT_TRUE(f.writedataheader());
    ASSERT_TRUE(f.readnextframe(fr));
    EXPECT_EQ(qint64(fr.frameposition), pos[1]);
    // A write lands where the reading stopped.
    ASSERT_TRUE(f.writedata(QByteArray("XY")));
    EXPECT_EQ(f.ReadPosition(), fr.frameendposition + 2);
    f.Close();
    EXPECT_EQ(readall(path(QStringLiteral("rw.vvf"))).mid(qint64(fr.frameendposition), 2), QByteArray("XY"));
    EXPECT_TRUE(errors.isEmpty());
}

// A second object reads the file while the first is still writing it. A read that finds too little
// must return false and leave the position at the frame's start, so that the whole frame can be
// read again later.
TEST_F(VideoFile, HalfWrittenFrameIsReadOnceWhole)
{
    const QByteArray frame = vvfframe(1, vvdtiframe, timemark(k10h, 0), h264sample(true, 100));
    zqvideostreamfileobject writer(errorproc, dir.path());
    writer.FileName = QStringLiteral("buf.vvf");
    ASSERT_TRUE(writer.CreateFile());
    zqvideostreamfileobject reader(errorproc, dir.path());
    reader.DeleteOnDestroy = false;
    ASSERT_TRUE(reader.Openfile(QStringLiteral("buf.vvf"), false));
    zqvideofileframe fr;
    // The frame is 115 bytes. The cuts leave nothing, a part of the header, the header alone, a
    // part of the data, and all but the last byte.
    const int cuts[] = {0, 7, 15, 60, 114};
    int written = 0;
    for (int cut : cuts) {
        // The first round writes zero bytes, which has to count as a success. After that each
        // round adds the piece between the last cut and this one.
        ASSERT_TRUE(writer.writedata(frame.mid(written, cut - written)));
        written = cut;
        EXPECT_FALSE(reader.readnextframe(fr)) << cut;
        // End of file may be reported while nothing of the frame is there. Once a part has arrived
        // it may not, since a caller would take the file as finished and miss the rest.
        EXPECT_FALSE(fr.eof && cut > 0) << cut;
        EXPECT_EQ(reader.ReadPosition(), 155u) << cut;
    }
    ASSERT_TRUE(writer.writedata(frame.mid(written)));
    ASSERT_TRUE(reader.readnextframe(fr));
    EXPECT_EQ(fr.framelength, 100u);
    EXPECT_EQ(fr.framedata->data(), frame.mid(15));
}

// A full disk in the middle of a frame: the part that went in is cut back,
// so the file ends on the last whole frame; only the first refusal of a run is
// reported; once space is back the next frame follows the last whole one.
TEST_F(VideoFile, AShortWriteIsCutBackToTheFrameStart)
{
    const QByteArray a = vvfframe(1, vvdtiframe, timemark(k10h, 0), h264sample(true, 100, 1));
    const QByteArray b = vvfframe(2, vvdtpframe, timemark(k10h, 40000), h264sample(false, 100, 2));
    const QByteArray c = vvfframe(3, vvdtpframe, timemark(k10h, 80000), h264sample(false, 300, 3));
    zqvideostreamfileobject writer(errorproc, dir.path());
    writer.FileName = QStringLiteral("buf.vvf");
    ASSERT_TRUE(writer.CreateFile());
    ASSERT_TRUE(writer.writedata(a));
    const qint64 whole = 155 + a.size();
    {
        // Room for the header of b and part of its data.
        tfilesizelimit full(std::uint64_t(whole + 60));
        // Without a working limit the writes below would go through, so the test stops here
        // instead of blaming the writer.
        ASSERT_TRUE(full.active());
        EXPECT_FALSE(writer.writedata(b));
        EXPECT_EQ(QFileInfo(path(QStringLiteral("buf.vvf"))).size(), whole);
        EXPECT_EQ(writer.BufferSize(), std::uint64_t(whole));
        // c meets the same limit after b was cut back. It must be refused as well, but adds no
        // second message, as the check on errors shows.
        EXPECT_FALSE(writer.writedata(c));
        EXPECT_EQ(writer.BufferSize(), std::uint64_t(whole));
        EXPECT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    }
    // The limit ended with the block. The write needs no seek first, because the cut also put the
    // writer back to 270.
    ASSERT_TRUE(writer.writedata(c));
    writer.Close();
    const QByteArray file = readall(path(QStringLiteral("buf.vvf")));
    EXPECT_EQ(file.mid(155), a + c);
}

// A record written in parts (a header and the frame's bytes where they lie)
// is refused, cut back and told exactly as the same record joined: with room
// for part of it and with room for none.
TEST_F(VideoFile, ARecordInPartsThatDoesNotFitGoesAsTheSameRecordJoined)
{
    const QByteArray a = vvfframe(1, vvdtiframe, timemark(k10h, 0), h264sample(true, 100, 1));
    const QByteArray b = vvfframe(2, vvdtpframe, timemark(k10h, 40000), h264sample(false, 300, 2));
    const QByteArray c = vvfframe(3, vvdtpframe, timemark(k10h, 80000), h264sample(false, 90, 3));
    // The views own nothing and point into b and c, which must stay unchanged while they are in
    // use. The split at 15 separates the frame header from its data.
    const QByteArrayView bparts[] = {QByteArrayView(b).first(15), QByteArrayView(b).sliced(15)};
    const QByteArrayView cparts[] = {QByteArrayView(c).first(15), QByteArrayView(c).sliced(15)};
    for (const qint64 room : {qint64(60), qint64(0)}) {
        SCOPED_TRACE(room);
        QStringList told[2];
        for (const bool inparts : {false, true}) {
            // The list belongs to the fixture and is filled by each writer in turn. Clearing it
            // here makes told hold the messages of one pass alone.
            errors.clear();
            const QString name = QStringLiteral("rec%1%2.vvf").arg(room).arg(int(inparts));
            zqvideostreamfileobject writer(errorproc, dir.path());
            writer.DeleteOnDestroy = false;
            writer.FileName = name;
            ASSERT_TRUE(writer.CreateFile());
            ASSERT_TRUE(writer.writedata(a));
            const qint64 whole = 155 + a.size();
            {
                tfilesizelimit full(std::uint64_t(whole + room));
                ASSERT_TRUE(full.active());
                EXPECT_FALSE(inparts ? writer.writedata(bparts) : writer.writedata(b));
                // The second refusal in the same run leaves the size as it was and brings no
                // further message, whichever of the two forms is used.
                EXPECT_FALSE(inparts ? writer.trywritedata(bparts) : writer.trywritedata(b));
                EXPECT_EQ(QFileInfo(path(name)).size(), whole);
                EXPECT_EQ(writer.BufferSize(), std::uint64_t(whole));
            }
            ASSERT_TRUE(inparts ? writer.writedata(cparts) : writer.writedata(c));
            EXPECT_EQ(writer.BufferSize(), std::uint64_t(whole + c.size()));
            writer.Close();
            EXPECT_EQ(readall(path(name)).mid(155), a + c);
            told[inparts] = errors;
        }
        EXPECT_EQ(told[0].size(), 1) << told[0].join(QLatin1Char('\n')).toStdString();
        // The two files differ in the last digit of their names, for example rec600.vvf and
        // rec601.vvf. The lists can be equal just as long as the message does not contain the file
        // name.
        EXPECT_EQ(told[1], told[0]);
    }
}

// The writer's size follows its own writes wherever they land: inside the
// file, across its end, after the data header and after a reset.
TEST_F(VideoFile, BufferSizeFollowsEveryWrite)
{
    zqvideostreamfileobject writer(errorproc, dir.path());
    writer.DeleteOnDestroy = false;
    writer.FileName = QStringLiteral("size.vvf");
    ASSERT_TRUE(writer.CreateFile());
    // A new QFileInfo is made for each call because an existing one may answer from its cache. The
    // writer stays open meanwhile, so its bytes must have reached the file without a Close.
    const auto ondisk = [&] { return std::uint64_t(QFileInfo(path(QStringLiteral("size.vvf"))).size()); };
    struct step
    {
        const char* what;
        std::function<bool()> run;
    };
    // The steps build on each other and must run in this order. The sizes after them are 255, 255,
    // 290, 290, 297, 155 and 185: the third writes from 240 to 290 and grows the file by 35 rather
    // than 50, and the data header lies inside the file and adds nothing.
    const std::vector<step> steps = {
        {"append", [&] { return writer.writedata(QByteArray(100, 'a')); }},
        {"inside", [&] { writer.gotoposition(160); return writer.writedata(QByteArray(20, 'b')); }},
        {"across the end", [&] { writer.gotoposition(240); return writer.writedata(QByteArray(50, 'c')); }},
        {"data header", [&] { return writer.writedataheader(); }},
        {"append after the header", [&] { writer.gotoposition(writer.BufferSize()); return writer.writedata(QByteArray(7, 'd')); }},
        {"reset", [&] { return writer.resetfiledata(); }},
        {"append after the reset", [&] { return writer.writedata(QByteArray(30, 'e')); }},
    };
    for (const step& s : steps) {
        ASSERT_TRUE(s.run()) << s.what;
        EXPECT_EQ(writer.BufferSize(), ondisk()) << s.what;
    }
    EXPECT_EQ(ondisk(), 155u + 30u);
}

// A reader that took the first bytes of a failed write into its read-ahead
// before they were cut back reads what was written there since, not them.
TEST_F(VideoFile, AReaderNeverTakesTheBytesOfAWriteCutBack)
{
    const QByteArray a = vvfframe(1, vvdtiframe, timemark(k10h, 0), h264sample(true, 100, 1));
    const QByteArray b = vvfframe(2, vvdtpframe, timemark(k10h, 40000), h264sample(false, 100, 2));
    const QByteArray c = vvfframe(3, vvdtpframe, timemark(k10h, 80000), h264sample(false, 300, 3));
    const QByteArray d = vvfframe(4, vvdtpframe, timemark(k10h, 120000), h264sample(false, 50, 4));
    // The file ends with 60 bytes of b, enough for its whole header. A reader that kept them would
    // go on with serial number 2 and a length of 100 at position 270, where c will stand.
    writeall(path(QStringLiteral("buf.vvf")), vvffile(a + b.left(60)));
    zqvideostreamfileobject reader(errorproc, dir.path());
    reader.DeleteOnDestroy = false;
    ASSERT_TRUE(reader.Openfile(QStringLiteral("buf.vvf"), false));
    zqvideofileframe fr;
    ASSERT_TRUE(reader.readnextframe(fr));
    EXPECT_EQ(fr.frameserialno, 1);
    {
        // The writer cuts the partial frame back and writes on.
        QFile w(path(QStringLiteral("buf.vvf")));
        ASSERT_TRUE(w.open(QIODevice::ReadWrite));
        ASSERT_TRUE(w.resize(155 + a.size()));
        // A QFile opened for reading and writing starts at position 0, and resize is no seek to
        // the new end. The block then closes the file, which brings its buffered bytes out before
        // the reader goes on.
        ASSERT_TRUE(w.seek(155 + a.size()));
        ASSERT_EQ(w.write(c + d), c.size() + d.size());
    }
    ASSERT_TRUE(reader.readnextframe(fr));
    EXPECT_EQ(fr.frameserialno, 3);
    EXPECT_EQ(fr.framelength, 300u);
    EXPECT_EQ(fr.framedata->data(), c.mid(15));
    ASSERT_TRUE(reader.readnextframe(fr));
    EXPECT_EQ(fr.frameserialno, 4);
    EXPECT_EQ(fr.framedata->data(), d.mid(15));
}

// A reader that passes frames over on their headers gets the same frames at
// the same places, without their data; the read never goes past the end for
// a frame whose length runs beyond the file.
TEST_F(VideoFile, PassedOverFramesAreSteppedPastUnread)
{
    constexpr int kLarge = 2 * 1024 * 1024; // far beyond any read-ahead
    QByteArray body = vvfframe(1, vvdtiframe, timemark(k10h, 0), h264sample(true, 40));
    body += vvfframe(2, vvdtpframe, timemark(k10h, 200000), h264sample(false, kLarge, 1));
    body += vvfframe(3, vvdtpframe, timemark(k10h, 400000), h264sample(false, kLarge, 2));
    body += vvfframe(4, vvdtiframe, timemark(k10h + 1, 0), h264sample(true, 40, 3));
    // 155 + 55 + 2 * 2097167 + 55 = 4194599, the end of the fourth frame. Both passes must stop
    // exactly here.
    const qint64 cut = 155 + body.size();
    // The last header claims more than the file holds.
    body += vvfframe(5, vvdtpframe, timemark(k10h + 1, 200000), h264sample(false, kLarge, 4)).left(100);
    writeall(path(QStringLiteral("skip.vvf")), vvffile(body));
    struct frameseen
    {
        std::uint16_t no;
        std::uint64_t at, end;
        qint64 size;
        bool skipped;
        bool operator==(const frameseen&) const = default;
    };
    // Reads the file from the start with an object of its own, so the byte counts of the two
    // passes are separate. An empty passover reads every frame; one that returns true for a header
    // has that frame's data left out.
    const auto readframes = [&](const avideoframepassover& passover, std::uint64_t& bytes) {
        zqvideostreamfileobject f(errorproc, dir.path());
        f.DeleteOnDestroy = false;
        EXPECT_TRUE(f.Openfile(QStringLiteral("skip.vvf"), false));
        zqvideofileframe fr;
        std::vector<frameseen> seen;
        while (f.readnextframe(fr, passover)) {
            EXPECT_TRUE(fr.valid);
            seen.push_back({fr.frameserialno, fr.frameposition, fr.frameendposition, fr.framedata->size(),
                            fr.dataskipped});
        }
        EXPECT_FALSE(fr.valid);
        EXPECT_EQ(qint64(f.ReadPosition()), cut);
        bytes = f.FrameBytesRead();
        return seen;
    };
    std::uint64_t readbytes = 0, skipbytes = 0;
    const std::vector<frameseen> read = readframes({}, readbytes);
    // The broken fifth frame is a P frame too, so this pass would like to step over it. Adding its
    // length to the position would lead beyond the file; it must be refused as in the full pass.
    const std::vector<frameseen> skipped =
        readframes([](const zqvideofileframe& h) { return h.frametype != vvdtiframe; }, skipbytes);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[1].size, kLarge);
    EXPECT_FALSE(read[1].skipped);
    // The positions and the serial numbers are taken over from the full pass unchanged.
    // frameendposition thus counts the data that was left out, and just the size and the mark
    // differ.
    std::vector<frameseen> expected = read;
    expected[1].size = expected[2].size = 0;
    expected[1].skipped = expected[2].skipped = true;
    EXPECT_EQ(skipped, expected);
    EXPECT_GE(readbytes, std::uint64_t(2 * kLarge));
    // Not even one of the two large frames was read whole.
    EXPECT_LT(skipbytes, std::uint64_t(kLarge));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(VideoFile, OverlongFrameIsRefused)
{
    QByteArray bytes = vvffile(vvfframe(1, vvdtiframe, 0, "abc"));
    // The length stands at byte 2 of the frame header, behind the serial number. One more than the
    // maximum is the smallest value that must be refused.
    bytes.replace(155 + 2, 4, le32(videomaxframelength + 1));
    bytes += QByteArray(64, 'x');
    writeall(path(QStringLiteral("big.vvf")), bytes);
    zqvideostreamfileobject f(errorproc, dir.path());
    f.DeleteOnDestroy = false;
    ASSERT_TRUE(f.Openfile(QStringLiteral("big.vvf"), false));
    zqvideofileframe fr;
    EXPECT_FALSE(f.readnextframe(fr));
    EXPECT_EQ(fr.errorcode, 18);
    // The position stays at the bad frame, so trying again would give the same result. Eof has to
    // be true for a loop that waits for the end to finish. Unlike a frame that is merely
    // incomplete, this one is also reported.
    EXPECT_TRUE(f.Eof());
    EXPECT_EQ(f.ReadPosition(), 155u);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QLatin1String("zqvideostreamfileobject.readnextframe [F] : "))) << errors[0].toStdString();
}

// Each call of addframe appends the entries that have become certain to the given array. There is
// one 8-byte entry for each whole second after the first video frame's second, holding the
// position of the first video frame at or after it.
TEST_F(VideoFile, IndexRuleTable)
{
    avideoindexrule rule;
    QByteArray out;
    // Whole seconds count, not the time passed: 00.2 sets the mark to second 0, 00.9 adds nothing,
    // and 01.1 gives the entry for second 1 though it is 0.9 s later. The frame at 04.0 fills the
    // seconds 2, 3 and 4.
    rule.addframe(vvdtiframe, timemark(k10h, 200000), 155, out);
    rule.addframe(vvdtgps, timemark(k10h + 5, 0), 200, out);
    rule.addframe(vvdtpframe, timemark(k10h, 900000), 300, out);
    rule.addframe(vvdtpframe, timemark(k10h + 1, 100000), 400, out);
    rule.addframe(vvdtaudio, timemark(k10h + 7, 0), 450, out);
    rule.addframe(vvdtpframe, timemark(k10h + 4, 0), 500, out);
    rule.addframe(vvdtpframe, timemark(k10h + 2, 0), 600, out); // earlier than the mark
    EXPECT_EQ(out, le64(400) + le64(500) + le64(500) + le64(500));
    // Before 2000 (a recorder whose clock was reset) the seconds count the same.
    avideoindexrule old;
    QByteArray o2;
    old.addframe(vvdtiframe, timemark(10, 0), 155, o2);
    old.addframe(vvdtiframe, timemark(12, 0), 170, o2);
    EXPECT_EQ(o2, le64(170) + le64(170));
    // One frame stamped years ahead is damage: it writes nothing, and the
    // seconds after the mark keep their entries.
    avideoindexrule far;
    QByteArray o3;
    far.addframe(vvdtiframe, timemark(k10h, 0), 155, o3);
    far.addframe(vvdtpframe, timemark(k10h + 1, 0), 170, o3);
    // A large jump is held back until the next video frame confirms it. The GPS frame after it
    // fits the new time but does not count as a confirmation, and the frame at 2 s then drops the
    // jump, so second 2 gets position 200.
    far.addframe(vvdtpframe, timemark(k10h + 400000000u, 0), 185, o3);
    far.addframe(vvdtgps, timemark(k10h + 400000001u, 0), 190, o3);
    far.addframe(vvdtpframe, timemark(k10h + 2, 0), 200, o3);
    far.addframe(vvdtpframe, timemark(k10h + 6, 0), 215, o3); // 4 s: an ordinary gap
    EXPECT_EQ(o3, le64(170) + le64(200) + le64(215).repeated(4));
    // A gap that the next frame goes on from is real: its seconds are filled.
    avideoindexrule gap;
    QByteArray o4;
    gap.addframe(vvdtiframe, timemark(k10h, 0), 155, o4);
    gap.addframe(vvdtpframe, timemark(k10h + 30, 0), 170, o4);
    EXPECT_TRUE(o4.isEmpty());
    // This frame confirms the jump to 30 s. The 30 entries get 170, the frame that ended the gap,
    // and not 185, the one that confirmed it.
    gap.addframe(vvdtpframe, timemark(k10h + 30, 500000), 185, o4);
    gap.addframe(vvdtpframe, timemark(k10h + 31, 0), 200, o4);
    EXPECT_EQ(o4, le64(170).repeated(30) + le64(200));
    // Key frames 10 s apart (a limited stream): each is taken once the next comes.
    avideoindexrule sparse;
    QByteArray o5;
    // Frames lie at 155, 255, 355 and 455. The one at 355 confirms the one at 255, and 455
    // confirms 355. Nothing follows the last frame, so its ten seconds are still held back and 20
    // entries are expected, not 30.
    for (std::uint32_t i = 0; i < 4; ++i)
        sparse.addframe(vvdtiframe, timemark(k10h + 10 * i, 0), 155 + 100 * i, o5);
    EXPECT_EQ(o5, le64(255).repeated(10) + le64(355).repeated(10));
    // A time mark years ahead that the frames go on from is a clock set: one
    // entry, and the seconds after it keep theirs.
    avideoindexrule clockset;
    QByteArray o6;
    clockset.addframe(vvdtiframe, timemark(0, 0), 155, o6);
    // Filling this jump would take 4294967280 entries of 8 bytes, over 34 GB. The confirmed jump
    // therefore writes a single entry, and counting goes on from the new second.
    clockset.addframe(vvdtiframe, timemark(0xFFFFFFF0u, 0), 170, o6);
    clockset.addframe(vvdtiframe, timemark(0xFFFFFFF0u, 40000), 185, o6);
    clockset.addframe(vvdtiframe, timemark(0xFFFFFFF1u, 0), 200, o6);
    EXPECT_EQ(o6, le64(170) + le64(200));
    // A day's gap is still a pause of the video: filled.
    avideoindexrule day;
    QByteArray o7;
    day.addframe(vvdtiframe, timemark(k10h, 0), 155, o7);
    day.addframe(vvdtiframe, timemark(k10h + 86400, 0), 170, o7);
    day.addframe(vvdtiframe, timemark(k10h + 86400, 40000), 185, o7);
    EXPECT_EQ(o7, le64(170).repeated(86400));
}

TEST_F(VideoFile, ReindexWritesExactlyTheNewIndex)
{
    std::vector<qint64> pos;
    const QByteArray body = fourframes(pos);
    // The frames end at 399. The old index takes 320 bytes and the new one 32, so the file must
    // shrink from 719 to 431 bytes; writing over the old entries without cutting would leave 288
    // of them behind.
    const qint64 indexat = 155 + body.size();
    // A stale index of 40 entries after the frames, the data header pointing at it.
    QByteArray stale;
    for (int i = 0; i < 40; ++i)
        stale += le64(999);
    writeall(path(QStringLiteral("x.vvf")), vvffile(body + stale, std::uint64_t(indexat)));
    QString error;
    zqvideostreamfileobject f(errorproc, dir.path());
    f.DeleteOnDestroy = false;
    f.FileName = QStringLiteral("x.vvf");
    ASSERT_TRUE(f.reindexfile());
    const QByteArray after = readall(path(QStringLiteral("x.vvf")));
    const QByteArray index = le64(pos[3]) + le64(pos[5]) + le64(pos[5]) + le64(pos[5]);
    EXPECT_EQ(after.size(), indexat + index.size());
    EXPECT_EQ(after.mid(indexat), index);
    EXPECT_EQ(after.mid(155, body.size()), body);

    zqvideostreamfileobject r(errorproc, dir.path());
    r.DeleteOnDestroy = false;
    ASSERT_TRUE(r.Openfile(QStringLiteral("x.vvf"), false));
    EXPECT_EQ(r.readindex(), index);
    EXPECT_EQ(r.DataHeader().indexposition, std::uint64_t(indexat));
    EXPECT_EQ(r.DataHeader().starttime.Microsecond, 200u);
    // The end time is that of the last frame read, of any type: here the video at 04.0.
    EXPECT_DOUBLE_EQ(r.DataHeader().endtime.Date, MSDN_2_date(std::int64_t(timemark(k10h + 4, 0))).Date);
}

// Re-indexing, as the "Re-Index Video File" command runs it, on a 12-second
// clip whose index position is wrong in each way it can be: every frame stays
// and the new index covers them all.
TEST_F(VideoFile, ReindexWithAWrongIndexPositionKeepsEveryFrame)
{
    const ah264clip& clip = h264clip(64, 48, 25, 300);
    const QByteArray good = vvfclipfile(clip, k10h);
    const QByteArray body = good.mid(155);
    std::vector<qint64> pos; // frame header positions
    // Walks from header to header: 15 bytes plus the length found at byte 2. This does not use the
    // code under test, so the expected positions are independent of it.
    for (qint64 p = 155; p < good.size(); p += 15 + qint64(le32of(good, p + 2)))
        pos.push_back(p);
    ASSERT_EQ(pos.size(), 300u);
    // The entries of the whole clip: the first frame of each second after the first.
    QByteArray index;
    // 25 frames make a second, so second 1 begins with frame 25 and second 11 with frame 275. The
    // 300 frames end at 11.96 and there is no second 12, which gives 11 entries or 88 bytes.
    for (int second = 1; second < 12; ++second)
        index += le64(std::uint64_t(pos[std::size_t(second) * 25]));
    const qint64 end = 155 + body.size();
    const QByteArray oldindex = le64(std::uint64_t(pos[25])) + le64(std::uint64_t(pos[50]));
    const struct
    {
        const char* name;
        std::uint64_t indexposition;
        QByteArray tail; // after the frames
    } cases[] = {
        {"at frame 200", std::uint64_t(pos[200]), {}},
        {"at frame 200, an index after the frames", std::uint64_t(pos[200]), oldindex},
        {"inside frame 200", std::uint64_t(pos[200] + 7), {}},
        {"beyond the file", std::uint64_t(end + 1000), {}},
        {"none", 0, {}},
        {"right, over a shorter index", std::uint64_t(end), oldindex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("wrong.vvf"));
        writeall(file, vvffile(body + c.tail, c.indexposition));
        // Starts with a text so that the check below shows that a successful run clears it.
        QString error = QStringLiteral("stale");
        ASSERT_TRUE(ReindexVelmoraVideofile(file, error, errorproc));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        const QByteArray after = readall(file);
        EXPECT_EQ(after.mid(155, body.size()), body);
        EXPECT_EQ(after.mid(end), index);
        zqvideostreamfileobject r(errorproc, dir.path());
        r.DeleteOnDestroy = false;
        ASSERT_TRUE(r.Openfile(QStringLiteral("wrong.vvf"), false));
        EXPECT_EQ(r.DataHeader().indexposition, std::uint64_t(end));
        EXPECT_DOUBLE_EQ(r.DataHeader().endtime.Date, MSDN_2_date(std::int64_t(timemark(k10h + 11, 960000))).Date);
        zqvideofileframe f;
        int frames = 0;
        while (r.readnextframe(f))
            ++frames;
        // The 88 index bytes now follow the frames, and the count shows that they are not returned
        // as frames.
        EXPECT_EQ(frames, 300);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// A frame that cannot be read (a length no frame has, or the file ending
// inside it): the frames before it keep their index, and the caller is told
// what was removed after them.
TEST_F(VideoFile, ReindexOfADamagedFileKeepsTheFramesBeforeTheDamageAndSaysSo)
{
    const ah264clip& clip = h264clip(64, 48, 25, 300);
    const QByteArray good = vvfclipfile(clip, k10h);
    std::vector<qint64> pos;
    for (qint64 p = 155; p < good.size(); p += 15 + qint64(le32of(good, p + 2)))
        pos.push_back(p);
    QByteArray overlong = good;
    // The value is far above the greatest length allowed, so the scan can neither read frame 150
    // nor step over it to the 149 whole frames behind.
    overlong.replace(int(pos[150] + 2), 4, le32(0xFFFFFFF0u));
    // 20 bytes of the last frame remain, its header and 5 bytes of data. These 20 are the number
    // the message must give.
    const QByteArray cut = good.left(int(pos[299] + 20)); // the last frame half written
    const struct
    {
        const char* name;
        QByteArray bytes;
        std::size_t kept;
        const char* until;
    } cases[] = {
        {"a frame's length is damaged", overlong, 150, "2026-03-14 10:00:05"},
        {"the last frame is half written", cut, 299, "2026-03-14 10:00:11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("damaged.vvf"));
        writeall(file, c.bytes);
        QString error;
        // The result is true although error is filled: the file was indexed, and the text tells
        // what it cost. Callers have to look at both.
        ASSERT_TRUE(ReindexVelmoraVideofile(file, error, errorproc));
        const qint64 at = pos[c.kept];
        EXPECT_EQ(error, QStringLiteral("Video File Damaged : the video up to %1 is kept, the %2 bytes after it "
                                        "could not be read and were removed")
                             .arg(QLatin1String(c.until))
                             .arg(c.bytes.size() - at));
        const QByteArray after = readall(file);
        EXPECT_EQ(after.left(int(at)).mid(155), good.left(int(at)).mid(155));
        QByteArray index;
        // The comparison is strict because frame numbers start at 0. With 150 frames kept, second
        // 6 would begin at frame 150, the first one lost, so the entries end with second 5. With
        // 299 kept they reach second 11.
        for (std::size_t second = 1; second * 25 < c.kept; ++second)
            index += le64(std::uint64_t(pos[second * 25]));
        EXPECT_EQ(after.mid(int(at)), index);
        zqvideostreamfileobject r(errorproc, dir.path());
        r.DeleteOnDestroy = false;
        ASSERT_TRUE(r.Openfile(QStringLiteral("damaged.vvf"), false));
        EXPECT_EQ(r.DataHeader().indexposition, std::uint64_t(at));
        zqvideofileframe f;
        std::size_t frames = 0;
        while (r.readnextframe(f))
            ++frames;
        EXPECT_EQ(frames, c.kept);
    }
    // What cannot be re-indexed says why.
    QString error;
    EXPECT_FALSE(ReindexVelmoraVideofile(path(QStringLiteral("none.vvf")), error, errorproc));
    EXPECT_FALSE(error.isEmpty());
    writeall(path(QStringLiteral("gps.vvf")), vvffile(vvfframe(1, vvdtgps, timemark(k10h, 0), QByteArray(35, '\0'))));
    EXPECT_FALSE(ReindexVelmoraVideofile(path(QStringLiteral("gps.vvf")), error, errorproc));
    EXPECT_EQ(error, QLatin1String("No Video Found in File"));
}

// The same file is indexed in two ways with different end times. addvideofileindex takes the last
// video frame, at 1 s, while reindexfile takes the last frame of any type, the GPS frame at 30 s.
TEST_F(VideoFile, ReindexEndTimeFollowsTheLastFrameOfAnyType)
{
    const QByteArray body = vvfframe(1, vvdtiframe, timemark(k10h, 0), "v") +
                            vvfframe(2, vvdtpframe, timemark(k10h + 1, 0), "v") +
                            vvfframe(3, vvdtgps, timemark(k10h + 30, 0), QByteArray(35, '\0'));
    writeall(path(QStringLiteral("g.vvf")), vvffile(body));
    QString error;
    ASSERT_TRUE(addvideofileindex(dir.path(), QStringLiteral("g.vvf"), errorproc));
    zqvideostreamfileobject a(errorproc, dir.path());
    a.DeleteOnDestroy = false;
    ASSERT_TRUE(a.Openfile(QStringLiteral("g.vvf"), false));
    const TDateTime savedend = a.DataHeader().endtime.Date; // last video frame
    a.Close();
    a.FileName = QStringLiteral("g.vvf");
    ASSERT_TRUE(a.reindexfile());
    ASSERT_TRUE(a.Openfile(QStringLiteral("g.vvf"), false));
    EXPECT_DOUBLE_EQ(savedend, MSDN_2_date(std::int64_t(timemark(k10h + 1, 0))).Date);
    EXPECT_DOUBLE_EQ(a.DataHeader().endtime.Date, MSDN_2_date(std::int64_t(timemark(k10h + 30, 0))).Date);
}

// Without a video frame there is no index to build. The refusal must come before anything is
// written, so the file keeps every byte, and the object must not hold it open.
TEST_F(VideoFile, FilesWithoutVideoAreNotReindexed)
{
    const QByteArray bytes = vvffile(vvfframe(1, vvdtgps, timemark(k10h, 0), QByteArray(35, '\0')) +
                                     vvfframe(2, vvdtgps, timemark(k10h + 3, 0), QByteArray(35, '\0')));
    writeall(path(QStringLiteral("gps.vvf")), bytes);
    zqvideostreamfileobject f(errorproc, dir.path());
    f.DeleteOnDestroy = false;
    f.FileName = QStringLiteral("gps.vvf");
    EXPECT_FALSE(f.reindexfile());
    EXPECT_FALSE(f.Active());
    EXPECT_EQ(readall(path(QStringLiteral("gps.vvf"))), bytes);
}

TEST_F(VideoFile, SavedCopyGetsItsIndexAppended)
{
    std::vector<qint64> pos;
    const QByteArray body = fourframes(pos);
    writeall(path(QStringLiteral("TMP_copy.vvf")), vvffile(body));
    ASSERT_TRUE(addvideofileindex(dir.path() + QLatin1Char('/'), QStringLiteral("TMP_copy.vvf"), errorproc));
    // No .vfi file of the same name may remain beside the copy once the index is in it.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("TMP_copy.vfi"))));
    const QByteArray after = readall(path(QStringLiteral("TMP_copy.vvf")));
    EXPECT_EQ(after.mid(155 + body.size()), le64(pos[3]) + le64(pos[5]) + le64(pos[5]) + le64(pos[5]));
    // The data header is the 40 bytes before the data start, 155 - 40 = 115.
    const zqvideostreamdataheader dh = readvideodataheaderbytes(after.mid(115, 40));
    EXPECT_EQ(dh.indexposition, std::uint64_t(155 + body.size()));
    EXPECT_EQ(dh.starttime.Microsecond, 200u);
    EXPECT_DOUBLE_EQ(dh.endtime.Date, MSDN_2_date(std::int64_t(timemark(k10h + 4, 0))).Date);
    EXPECT_FALSE(addvideofileindex(dir.path(), QStringLiteral("none.vvf"), errorproc));
}

// An index that cannot be appended whole (a full disk) is a failed indexing,
// not a copy that looks whole.
TEST_F(VideoFile, SavedCopyWhoseIndexDoesNotFitIsNotIndexed)
{
    std::vector<qint64> pos;
    const QByteArray body = fourframes(pos);
    const QByteArray bytes = vvffile(body);
    writeall(path(QStringLiteral("TMP_copy.vvf")), bytes);
    {
        // The index needs 32 bytes and the limit leaves 12: one entry fits and the second breaks
        // off halfway. The part that went in must be taken off again, back to 399 bytes.
        tfilesizelimit full(std::uint64_t(bytes.size() + 12));
        ASSERT_TRUE(full.active());
        EXPECT_FALSE(addvideofileindex(dir.path(), QStringLiteral("TMP_copy.vvf"), errorproc));
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("TMP_copy.vfi"))));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("TMP_copy.vvf"))).size(), bytes.size());
}

TEST_F(VideoFile, ReadIndexOfNoneOrBeyond)
{
    // 0 stands for no index. 100000 lies far beyond this file of 173 bytes, and using it as the
    // end of the frames would send the second read past the data.
    for (std::uint64_t at : {std::uint64_t(0), std::uint64_t(100000)}) {
        writeall(path(QStringLiteral("i.vvf")), vvffile(vvfframe(1, vvdtiframe, 0, "abc"), at));
        zqvideostreamfileobject f(errorproc, dir.path());
        f.DeleteOnDestroy = false;
        ASSERT_TRUE(f.Openfile(QStringLiteral("i.vvf"), false));
        EXPECT_TRUE(f.readindex().isEmpty()) << at;
        // An index position beyond the file does not let a reader past the end.
        zqvideofileframe fr;
        EXPECT_TRUE(f.readnextframe(fr));
        EXPECT_FALSE(f.readnextframe(fr));
    }
}

TEST_F(VideoFile, ResetAndDeleteOnDestroy)
{
    {
        zqvideostreamfileobject f(errorproc, dir.path());
        f.FileName = QStringLiteral("tmp.vvf");
        ASSERT_TRUE(f.CreateFile());
        ASSERT_TRUE(f.writedata(QByteArray(50, 'x')));
        ASSERT_TRUE(f.resetfiledata());
        EXPECT_EQ(f.BufferSize(), 155u);
        EXPECT_TRUE(f.AtStartOfBuffer());
        // After setstopping a write is refused even though the file is open and has room.
        f.setstopping();
        EXPECT_FALSE(f.writedata(QByteArray(5, 'y')));
    }
    // The inner block has ended, so the destructor has run with DeleteOnDestroy at its default and
    // must have removed the file.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("tmp.vvf"))));
}
