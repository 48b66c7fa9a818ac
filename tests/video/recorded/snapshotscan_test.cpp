// Snapshot scans: the parameter record's stored form and its editor, the
// pictures' EXIF comment, catalogues, the scanner's scan button and targets,
// and browsing the pictures with the map mark and the image commands.
#include "video/recorded/snapshotparamfrme.h"
#include "video/recorded/snapshotviewfrme.h"

#include "recorded_fixture.h"
#include "support/fakevideoserver.h"
#include "support/qtwait.h"
#include "support/rundata.h"

#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/CRLabel.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_dates.h"
#include "platform/db/dialect.h"
#include "platform/codepage/codepage.h"
#include "platform/exif/exiffile.h"
#include "platform/zipfile/zipfile.h"
#include "video/engine/videofunc_snapshot.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

QByteArray snaphex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The running data module and options over a temporary folder.
struct tsnapenv
{
    // Declared before ds, so the data module is destroyed while its folder still exists.
    QTemporaryDir dir;
    Tdatasystem ds;
    tsnapenv()
    {
        openrunningdata(ds, dir);
        options().tmpfilesfolder = dir.filePath(QStringLiteral("tmp"));
        options().videosavefolder = dir.filePath(QStringLiteral("save"));
        QDir().mkpath(options().tmpfilesfolder);
        // Leaves no stored scan parameters, so a test starts from the defaults unless it saves
        // others.
        options().saveparameter(QStringLiteral("SnapshotParameters"), QString());
    }
    // The destructor body runs before the members are destroyed, so the global pointer is already
    // null when ds goes.
    ~tsnapenv() { datasystem = nullptr; }
};

// Stands in for the map window. Calls whose order matters are written to one list as short texts,
// so a test can compare a whole sequence at once. Position marks and zooms are only counted and
// stay out of that list, which lets a test check them apart from the sequence.
class tfakesnapmap : public asnapshotscanmap
{
public:
    void removevisibletrips(const QString&) override { calls << QStringLiteral("removevisibletrips"); }
    void resettripparkedrecord(const QString&) override {}
    void addtripparkedrecord(const QString&, std::uint32_t, const afloatpoint&) override {}
    void zoomtotriplayerextents() override {}
    void addvisibletrip(const QString&, std::int32_t uid, const QString&, const afloatpoint& startpos,
                        const afloatpoint& endpos, std::uint32_t, double, std::int32_t) override
    {
        calls << QStringLiteral("addvisibletrip %1").arg(uid);
        // Both ends are kept as text because the list entry holds the uid alone; a test that cares
        // about the trip's direction reads this.
        tripends = QStringLiteral("%1,%2 -> %3,%4").arg(startpos.x).arg(startpos.y).arg(endpos.x).arg(endpos.y);
    }
    QString tripends;
    void setactivetripfile(const QString& id) override { calls << QStringLiteral("setactivetripfile ") + id; }
    void setsingletrip(const QString&, std::int32_t) override {}
    void zoomtotrip(std::int32_t) override {}
    void settrackposrecord(const auipositionrecord& r) override
    {
        // The count tells whether the mark was set again even when the record is the same as
        // before.
        ++marks;
        last = r;
    }
    void movetripmarker(const QString&, const afloatpoint&, std::uint16_t, std::uint32_t, aassetstatusclass) override {}
    void cleartripmarker(const QString&) override {}
    void zoomtolocation(const afloatpoint&, double size) override
    {
        ++zooms;
        // The size is checked here, so a test that triggers a zoom needs only the count.
        EXPECT_EQ(size, 2000);
    }
    void bringtofront() override { calls << QStringLiteral("bringtofront"); }
    void setclusterflag(bool on) override { calls << QStringLiteral("setclusterflag %1").arg(on); }
    void setreplaykind(areplayassettype kind) override { calls << QStringLiteral("setreplaykind %1").arg(int(kind)); }
    void addtripslayer(const QString& id, const QString& file, std::uint32_t asset) override
    {
        calls << QStringLiteral("addtripslayer %1 %2 %3").arg(id, file).arg(asset);
    }
    QStringList calls;
    int marks = 0, zooms = 0;
    auipositionrecord last;
};

// One fixed position in which just the moment and the camera vary. Tests build the same record
// again to compare it with what was read from a file, so a change here reaches both sides.
asnapshotpositionrecord snapimagerecord(std::uint32_t dateid, std::uint8_t camera)
{
    asnapshotpositionrecord r;
    r.valid = true;
    r.reqid = 3;
    r.dateid = dateid;
    r.avchannel = camera;
    r.speed = 52;
    r.longitude = 18.4241;
    r.latitude = -33.9249;
    r.heading = 270;
    r.status = QStringLiteral("0312");
    r.ignstatus = 0x41;
    return r;
}

// The size matters to the browsing test: the thumbnail sizes 176 by 120 and 88 by 60 are a half
// and a quarter of it, and the click at 176 falls in the middle of the picture.
QImage snappicture(int shade)
{
    QImage p(352, 240, QImage::Format_RGB32);
    p.fill(QColor(shade, 80, 160));
    return p;
}

// Compares field by field, so a failure names the field. The coordinates are compared exactly,
// since a record written to a picture and read back must lose nothing.
void expectsamerecord(const asnapshotpositionrecord& a, const asnapshotpositionrecord& b)
{
    EXPECT_EQ(a.valid, b.valid);
    EXPECT_EQ(a.reqid, b.reqid);
    EXPECT_EQ(a.dateid, b.dateid);
    EXPECT_EQ(a.avchannel, b.avchannel);
    EXPECT_EQ(a.speed, b.speed);
    EXPECT_EQ(a.longitude, b.longitude);
    EXPECT_EQ(a.latitude, b.latitude);
    EXPECT_EQ(a.heading, b.heading);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.statusbyte, b.statusbyte);
    EXPECT_EQ(a.ignstatus, b.ignstatus);
}

// ---------------------------------------------------------------- parameters

TEST(SnapshotParameters, DefaultsAreStoredAsTheHexOfTheStream)
{
    tsnapenv env;
    asnapshotrequestrecord r;
    savedefaultparameters(r);
    // Header (stream version 1, code page option, version 1), then the 33 bytes.
    const QString want = QStringLiteral(
        "01090100"
        "0000" "00000000" "00000000" "00" "00000000" "00000000"
        "00" "2C01" "03" "01" "3C00" "03" "00" "00" "0F" "2C01" "0E");
    EXPECT_EQ(options().getparameter(QStringLiteral("SnapshotParameters")), want);
    // The text is parsed into a second record and compared with the first, so the check covers
    // reading as well as writing.
    asnapshotrequestrecord back;
    ASSERT_TRUE(snapshotparametersfromtext(want, back));
    EXPECT_FALSE(snapshotparamsdiffer(back, r));
    // Refused in turn: no text at all, a text that ends inside the four header bytes, one that is
    // not hex, and one with nine digits, whose last byte is only half there.
    for (const char* bad : {"", "0109", "ZZ", "010901000"})
        EXPECT_FALSE(snapshotparametersfromtext(QString::fromLatin1(bad), back)) << bad;
}

TEST(SnapshotParameters, EditorShowsAndReadsBack)
{
    // With the zone at UTC the times in the pickers equal the GMT times packed below, so both can
    // be written with the same hours.
    tzscope zone("UTC");
    tsnapenv env;
    Tsnapshotparamframe f;
    asnapshotrequestrecord r;
    savedefaultparameters(r);
    r.posrecordtype = prttrip;
    r.selecttype = srttrip;
    r.starttime = gmtpacked(2026, 3, 14, 10, 0);
    r.endtime = gmtpacked(2026, 3, 14, 11, 0);
    r.limitstarttime = gmtpacked(2026, 3, 14, 9, 0);  // before the span
    r.limitendtime = gmtpacked(2026, 3, 14, 12, 0);   // after it
    r.drivingsamplerate = 120;
    r.stoppedsamplerate = 90;
    r.drivingcameras = 0x3F; // AV5 and AV6 too
    f.setreqrecord(r);
    EXPECT_EQ(f.drivesampleunit->currentIndex(), 1);
    // 120 is a whole number of minutes and shows as 2 in the minutes unit; 90 is not, and showing
    // it in minutes would lose half a minute.
    EXPECT_EQ(f.drivesamplerate->value(), 2) << "120 s as 2 minutes";
    EXPECT_EQ(f.stopsampleunit->currentIndex(), 0);
    EXPECT_EQ(f.stopsamplerate->value(), 90) << "90 s stays seconds";
    EXPECT_EQ(f.limitstime->time(), QTime(10, 0)) << "a limit outside the span shows the span";
    EXPECT_EQ(f.limitetime->time(), QTime(11, 0));
    EXPECT_FALSE(f.limitsdate->isEnabled()) << "a trip within one GMT day";
    EXPECT_TRUE(f.limitscantimecheck->isEnabled());
    EXPECT_EQ(f.parampages->currentWidget(), f.tripsheet);

    // Reversed limits are swapped; 5 s reads back as 10 s; no AV5/AV6 bits.
    f.limitstime->setTime(QTime(10, 45));
    f.limitetime->setTime(QTime(10, 15));
    f.stopsamplerate->setValue(5);
    asnapshotrequestrecord back = f.getreqrecord();
    // The unary plus makes a temporary of each field's value. The macro takes its arguments by
    // reference and so binds to the temporary, not to the field inside the record, and an enum
    // field compares as a number.
    EXPECT_EQ(+back.limitstarttime, gmtpacked(2026, 3, 14, 10, 15));
    EXPECT_EQ(+back.limitendtime, gmtpacked(2026, 3, 14, 10, 45));
    EXPECT_EQ(+back.stoppedsamplerate, 10);
    EXPECT_EQ(+back.drivingsamplerate, 120);
    // 0x3F has the bits of six cameras. The last two, 0x30, are dropped for this recorder, which
    // leaves 0x0F.
    EXPECT_EQ(+back.drivingcameras, 0x0F) << "a non-R7410 recorder never gets AV5/AV6";
    EXPECT_EQ(+back.selecttype, srttrip);
    EXPECT_FALSE(back.checkforevents);

    // A plain time scan: the picked limits become the span itself.
    r.posrecordtype = prtunknown;
    f.setreqrecord(r);
    EXPECT_TRUE(f.limitsdate->isEnabled());
    EXPECT_FALSE(f.limitscantimecheck->isEnabled());
    // isVisibleTo asks whether the bar would show if the frame did. The frame is never shown in
    // this test, so isVisible would be false in any case and prove nothing.
    EXPECT_FALSE(f.selectbar->isVisibleTo(&f));
    f.limitsdate->setDate(QDate(2026, 3, 13));
    f.limitstime->setTime(QTime(8, 0));
    back = f.getreqrecord();
    EXPECT_EQ(+back.starttime, gmtpacked(2026, 3, 13, 8, 0));
    // The end was not touched, but the span's end must still follow the limit's end, as the start
    // follows the limit's start.
    EXPECT_EQ(+back.endtime, +back.limitendtime);
    EXPECT_EQ(+back.selecttype, srttime);

    // An R7410 shows and keeps AV5 and AV6.
    f.setvideodevicetype(dtvelmoraR7410);
    f.setreqrecord(r);
    EXPECT_EQ(+f.getreqrecord().timecameras, +r.timecameras);
    // Index 5 is the sixth camera, bit 0x20. The defaults do not have it set, so one click adds it
    // to the cameras that were there.
    f.avbtnclick(f.parkedav[5]);
    EXPECT_EQ(+f.getreqrecord().timecameras, r.timecameras | 0x20);
}

// Every stored rate reads back as stored, on both pages, whichever unit the
// box showed before: the range follows the unit before the value is set.
TEST(SnapshotParameters, EveryRateShowsInItsUnitAndReadsBack)
{
    tsnapenv env;
    Tsnapshotparamframe f;
    struct rate
    {
        std::uint16_t seconds;
        int unit, value;
    };
    // Whole minutes show in unit 1, the rest in unit 0. 3600 becomes 60 and 3000 becomes 50, while
    // 3599 and 4000 do not divide by 60 and stay in seconds. 30 is below a minute, and 65535 is
    // the largest value the 16-bit field can hold.
    const rate rates[] = {{90, 0, 90}, {61, 0, 61}, {3599, 0, 3599}, {3600, 1, 60}, {120, 1, 2}, {30, 0, 30},
                          {3000, 1, 50}, {65535, 0, 65535}, {4000, 0, 4000}};
    for (const rate& want : rates) {
        asnapshotrequestrecord r;
        savedefaultparameters(r);
        // The simple page keeps rates of up to an hour.
        const bool simple = want.seconds <= 3600;
        r.posrecordtype = prttrip;
        r.selecttype = srttrip;
        // A rate above an hour is not tried on the simple page; 300 takes its place there and is
        // not checked.
        r.timesamplerate = simple ? want.seconds : 300;
        r.drivingsamplerate = want.seconds;
        r.stoppedsamplerate = want.seconds;
        // Each rate is loaded once with the boxes left in seconds and once in minutes. A range
        // still belonging to the old unit could cut the new value, for instance 3599 in a box
        // meant for minutes.
        for (int before : {0, 1}) {
            for (QComboBox* unit : {f.parkedsampleunit, f.drivesampleunit, f.stopsampleunit})
                unit->setCurrentIndex(before);
            f.setreqrecord(r);
            for (auto [box, unit] : {std::pair{f.drivesamplerate, f.drivesampleunit},
                                     std::pair{f.stopsamplerate, f.stopsampleunit}}) {
                EXPECT_EQ(unit->currentIndex(), want.unit) << want.seconds;
                EXPECT_EQ(box->value(), want.value) << want.seconds << " after unit " << before;
            }
            if (simple) {
                EXPECT_EQ(f.parkedsampleunit->currentIndex(), want.unit) << want.seconds;
                EXPECT_EQ(f.parkedsamplerate->value(), want.value) << want.seconds << " after unit " << before;
            }
            // Reading back without touching the boxes must give the stored seconds again, so
            // opening and closing the editor does not change a rate.
            const asnapshotrequestrecord back = f.getreqrecord();
            EXPECT_EQ(+back.drivingsamplerate, want.seconds) << before;
            EXPECT_EQ(+back.stoppedsamplerate, want.seconds) << before;
            if (simple) {
                EXPECT_EQ(+back.timesamplerate, want.seconds) << before;
            }
        }
    }
}

// ---------------------------------------------------------------- pictures and catalogues

TEST(SnapshotImages, CommentCarriesEveryByteOfTheRecord)
{
    QTemporaryDir dir;
    asnapshotpositionrecord r = snapimagerecord(0x11223344, 2);
    // The low byte runs up while the high byte runs down: 0 gives U+FF00, 0x41 gives U+BE41. Among
    // them are lone surrogates such as U+D827 at 0x27, which a conversion through ordinary text
    // could replace, and low bytes of zero, which could end a text early.
    for (int b = 0; b < 256; ++b)
        r.status.append(QChar(char16_t(b | (255 - b) << 8))); // every byte value, low and high
    const QString file = dir.filePath(QStringLiteral("all.jpg"));
    ASSERT_TRUE(Tsnapshotviewframe::writesnapshotimage(snappicture(10), inforecord2string(r), file));
    expectsamerecord(Tsnapshotviewframe::readimagerecord(file), r);
    // The picture still decodes at its full size, so adding the tags did not damage the image
    // data.
    EXPECT_EQ(QImage(file).size(), QSize(352, 240));

    // The comment of a small record, byte for byte: cp1252 per stream byte
    // (0x80 is the euro sign, 0x9D stays U+009D), NULs kept.
    asnapshotpositionrecord small;
    small.valid = true;
    small.reqid = 0x0102;
    small.dateid = 0x11223344;
    // 0x80 and 0x9D are chosen because they are the odd cases of the code page: the first maps to
    // a character above 255, the second has no character of its own.
    small.avchannel = 0x80;
    small.speed = 0x009D;
    const QString smallfile = dir.filePath(QStringLiteral("small.jpg"));
    ASSERT_TRUE(Tsnapshotviewframe::writesnapshotimage(snappicture(20), inforecord2string(small), smallfile));
    QFile f(smallfile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto tags = vo::exif::readtags(f.readAll());
    ASSERT_TRUE(tags);
    // Each stream byte becomes one UTF-16 unit, low byte first. The request number 0x0102 is
    // streamed as 02 01 and so appears as 02 00 01 00, and the camera 0x80 becomes U+20AC, written
    // AC 20. The fields left at their defaults end the comment as 45 zero bytes, 90 in UTF-16.
    const QByteArray want = snaphex("01 00 09 00 01 00 00 00  01 00  02 00 01 00  44 00 33 00 22 00 11 00  AC 20  9D 00 00 00") +
                            QByteArray(45 * 2, '\0');
    EXPECT_EQ(tags->xpcomment.toHex(' '), want.toHex(' '));
    EXPECT_EQ(vo::exif::fromutf16le(tags->xpauthor), QStringLiteral("Velmora Video Tracking"));
}

TEST(SnapshotImages, UserCommentIsTheFallback)
{
    QTemporaryDir dir;
    const asnapshotpositionrecord r = snapimagerecord(0x55667788, 3);
    QByteArray jpeg;
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    ASSERT_TRUE(snappicture(30).save(&b, "JPG"));
    struct Case
    {
        const char* name;
        QByteArray usercomment;
        bool reads;
    };
    const QString info = inforecord2string(r);
    // The first eight bytes name the character code and the text follows. The explicit lengths
    // keep the zero bytes, which a plain C string would drop. Padding after the text must not
    // spoil the record; a code that is not handled, or a single byte where a UTF-16 unit needs
    // two, gives none.
    const Case cases[] = {
        {"unicode with padding", QByteArray("UNICODE\0", 8) + vo::exif::utf16le(info) + QByteArray(4, ' '), true},
        {"ascii", QByteArray("ASCII\0\0\0", 8) + vo::codepage::toBytes(info) + QByteArray(3, '\0'), true},
        {"unknown code", QByteArray("JIS\0\0\0\0\0", 8) + vo::codepage::toBytes(info), false},
        {"too short", QByteArray("UNICODE\0A", 9), false},
    };
    for (const Case& c : cases) {
        vo::exif::atags tags;
        // The other tags stay empty, so there is no XP comment and the reader has to turn to this
        // one.
        tags.usercomment = c.usercomment;
        const auto tagged = vo::exif::writetags(jpeg, tags);
        ASSERT_TRUE(tagged) << c.name;
        const QString file = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".jpg"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(*tagged);
        out.close();
        const asnapshotpositionrecord back = Tsnapshotviewframe::readimagerecord(file);
        if (c.reads)
            expectsamerecord(back, r);
        else
            EXPECT_FALSE(back.valid) << c.name;
    }
    // Bytes that are no picture give no tags; a broken one no record.
    EXPECT_FALSE(vo::exif::readtags(QByteArray("not a picture")));
    // The data begins like a JPEG but has nothing usable after the first marker, so the reader
    // gets past the start and must still end with an invalid record.
    EXPECT_FALSE(Tsnapshotviewframe::readimagerecorddata(QByteArray("\xFF\xD8\xFF garbage", 12)).valid);
}

TEST(SnapshotImages, CatalogueEntriesNeverLeaveTheFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("images"));
    QDir().mkpath(folder);
    vo::zipfile::ZipWriter zip;
    // One entry steps up a folder, two are absolute, one names a subfolder and one is the parent
    // folder itself. Only the plain file name is to be written.
    for (const char* name : {"../x.jpg", "/x.jpg", "C:\\x.jpg", "sub/x.jpg", "..", "ok.jpg"})
        zip.addEntry(QString::fromLatin1(name), QByteArray("jpeg"));
    const QString catalog = dir.filePath(QStringLiteral("bad.vsc"));
    ASSERT_TRUE(zip.writeFile(catalog));
    QStringList names;
    // Skipped entries do not make the call fail; it returns true and lists the names it did write.
    EXPECT_TRUE(Tsnapshotviewframe::extractcatalog(catalog, folder, names));
    EXPECT_EQ(names, QStringList{QStringLiteral("ok.jpg")});
    // This is where "../x.jpg" would land, one level above the image folder.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.jpg"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/x.jpg")));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("ok.jpg")});
    QString error;
    names.clear();
    // A catalogue that cannot be opened does fail, and the reason comes back through the optional
    // last argument used here.
    EXPECT_FALSE(Tsnapshotviewframe::extractcatalog(dir.filePath(QStringLiteral("none.vsc")), folder, names, &error));
    EXPECT_FALSE(error.isEmpty());
}

// A catalogue writes no more than its count and its total size allow; the
// rest is refused, and the refusal is in the fault log.
TEST(SnapshotImages, ACatalogueIsCappedInCountAndTotalSize)
{
    tsnapenv env;
    QTemporaryDir dir;
    vo::zipfile::ZipWriter zip;
    // Five entries of four bytes each, so the totals below are easy to follow.
    for (int i = 1; i <= 5; ++i)
        zip.addEntry(QStringLiteral("s%1.jpg").arg(i), QByteArray(4, char('0' + i)));
    const QString catalog = dir.filePath(QStringLiteral("many.vsc"));
    ASSERT_TRUE(zip.writeFile(catalog));
    struct cap
    {
        qint64 total;
        int count;
        QStringList names;
    };
    // The first cap stops at the count of three. The second stops by size: two entries make 8
    // bytes and a third would make 12, over the 10 allowed. The third cap is wide enough for all
    // five.
    const cap caps[] = {{1024, 3, {"s1.jpg", "s2.jpg", "s3.jpg"}},
                        {10, 100, {"s1.jpg", "s2.jpg"}},
                        {1024, 100, {"s1.jpg", "s2.jpg", "s3.jpg", "s4.jpg", "s5.jpg"}}};
    for (const cap& c : caps) {
        // A folder for each cap, so files from one run are not counted in the next.
        const QString folder = dir.filePath(QStringLiteral("images%1_%2").arg(c.total).arg(c.count));
        QDir().mkpath(folder);
        QStringList names;
        EXPECT_TRUE(Tsnapshotviewframe::extractcatalog(catalog, folder, names, nullptr, c.total, c.count));
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), c.names);
    }
    QFile log(faultfilename(QDate::currentDate()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(log.readAll());
    // The first cap refuses s4 and s5, the second s3 to s5; the line gives the number refused and
    // the name of the first one.
    EXPECT_TRUE(text.contains(QStringLiteral("Catalogue too large, 2 of 5 entries refused from s4.jpg"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Catalogue too large, 3 of 5 entries refused from s3.jpg"))) << text.toStdString();
}

// ---------------------------------------------------------------- the scanner

class SnapshotScanner : public ::testing::Test
{
protected:
    // The scanner's links to the outside are replaced by functions that read the fixture's members
    // when they are called. A test can therefore switch ctrl, online or withmap in the middle of
    // its run and the next click sees the new value.
    void SetUp() override
    {
        scan = std::make_unique<Tsnapshotviewframe>();
        scan->fctrlheld = [this] { return ctrl; };
        scan->fpopupmessage = [this](anotifycontroltypes, const QString& t) { messages << t; };
        scan->fscanmap = [this]() -> asnapshotscanmap* { return withmap ? &map : nullptr; };
        scan->fgetvideodata = [this](std::uint32_t) {
            zqvideodetailsrecord v;
            // With online false the record is not valid either, so the off-line case gives the
            // scanner no usable data.
            v.valid = v.connected = online;
            v.info = QStringLiteral("<U>60002</U><M>00:11</M><A>10.0.0.2</A>");
            v.server = server.hosts();
            v.port = server.port();
            return v;
        };
    }
    // The map is declared after scan and would be destroyed before it. Dropping the scanner here,
    // while all members still exist, keeps it from calling into a map that is gone.
    void TearDown() override { scan.reset(); }
    // n pictures in the scanner's folder and grid, one minute apart.
    void addimages(int n)
    {
        QStringList files;
        for (int i = 0; i < n; ++i) {
            const QString name = scan->savefolder() + QStringLiteral("/Image%1_0.jpg").arg(i, 9, 10, QLatin1Char('0'));
            // The cameras go 1, 2, 3 and round again, so picture 1 is camera 2 at t0 + 60, which
            // the replay test relies on. The names count from 0 in each call, so a second call
            // writes over the first one's files.
            const asnapshotpositionrecord r = snapimagerecord(t0 + std::uint32_t(i) * 60, std::uint8_t(1 + i % 3));
            EXPECT_TRUE(Tsnapshotviewframe::writesnapshotimage(snappicture(i * 20), inforecord2string(r), name));
            files << name;
        }
        scan->images()->addlist(files);
    }
    // The movement tables of prefix T1: five positions of asset 16 a minute
    // apart and one of asset 99.
    void maketriptables()
    {
        env.ds.systemdb->execute(QStringLiteral(
            "CREATE TABLE T1_positions (assetid integer, dateid integer, speed integer, longitude float, latitude "
            "float, heading integer, odometer integer, hourmeter integer, gleftright integer, gfrontback integer, "
            "gtopbottom integer, statusflag integer, ignstatus integer)"));
        env.ds.systemdb->execute(
            QStringLiteral("CREATE TABLE T1_posstatus (assetid integer, dateid integer, statusbytes varchar(50))"));
        // The times run from t0 to t0 + 240, one step past the end of trip5, so the last row lies
        // outside that trip.
        for (int i = 0; i < 5; ++i)
            env.ds.systemdb->execute(QStringLiteral("INSERT INTO T1_positions VALUES (16, %1, 40, 18.4, -33.9, 90, "
                                                    "1000, 5, 0, 0, 0, 0, 2)")
                                         .arg(t0 + std::uint32_t(i) * 60));
        env.ds.systemdb->execute(
            QStringLiteral("INSERT INTO T1_positions VALUES (99, %1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 2)").arg(t0));
    }
    zqtripdetailsrecord trip5() const
    {
        zqtripdetailsrecord trip;
        trip.valid = true;
        trip.UID = 5;
        trip.triptype = motstarttrip;
        trip.starttime = t0;
        // Three minutes after the start, the moment of the fourth position.
        trip.endtime = t0 + 180;
        trip.startpos = {18.4, -33.9};
        trip.endpos = {18.5, -33.8};
        return trip;
    }
    int memoryrows()
    {
        // Counts what the scanner copied to its own table in the mem database, not the source rows
        // in T1_positions.
        vo::db::Query q(env.ds.systemdb);
        q.setSQL(QStringLiteral("SELECT count(*) FROM mem.") + scan->positionstable());
        q.open();
        return q.cell(1, 0).toInt();
    }

    tsnapenv env;
    FakeVideoServer server;
    std::unique_ptr<Tsnapshotviewframe> scan;
    tfakesnapmap map;
    bool withmap = true;
    bool ctrl = false;
    bool online = true;
    QStringList messages;
    const std::uint32_t t0 = gmtpacked(2026, 3, 14, 10, 30);
};

TEST_F(SnapshotScanner, ScanStopResumeAndStartOver)
{
    scan->setassetid(0x10);
    scan->setNonTripScan();
    EXPECT_EQ(scan->requestinfo().posrecordtype, prtunknown);
    EXPECT_FALSE(scan->mainspinner->active());
    // A real click once, to show that the button is connected; later steps call the handler
    // directly.
    QTest::mouseClick(scan->scanBtn, Qt::LeftButton);
    ASSERT_TRUE(scan->scanning());
    EXPECT_EQ(scan->scanBtn->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(scan->mainspinner->active()) << "the spinner turns while scanning";
    VO_TRY_VERIFY(scan->mainspinner->animating());
    EXPECT_EQ(scan->infolabel->RText(), QStringLiteral(" Requesting ... "));
    EXPECT_EQ(scan->infolabel->Steps(), 60);
    EXPECT_EQ(scan->infolabel->Speed(), 110);
    const std::uint32_t requested = scan->requester()->Requested();
    // Both ends of the 30 minutes count, so the moments are 0, 5, 10 and so on to 30: seven of
    // them, each for three cameras, 21 in all.
    EXPECT_EQ(requested, 7u * 3u) << "three cameras every 5 minutes of 30 minutes";
    EXPECT_EQ(scan->requester()->DeviceID(), QStringLiteral("60002"));
    VO_TRY_COMPARE(server.requestsof(12, 0).size(), std::size_t(1));
    server.sendenvelope(0, 0x50001019, QByteArray());
    VO_TRY_COMPARE(server.requestsof(12, 7).size(), std::size_t(1));

    // A status text too long for the label runs across it.
    const QString longtext = QStringLiteral("Waiting for the recorder to find the footage ").repeated(20).trimmed();
    // Checked first, because the running text further down means something only if the text is
    // wider than both the scanner and the label.
    ASSERT_GT(scan->infolabel->textwidth(longtext), std::max(scan->width(), scan->infolabel->width()));
    server.sendenvelope(0, 0x50001010, longtext.toLatin1());
    VO_TRY_COMPARE(scan->infolabel->RText(), QLatin1Char(' ') + longtext + QLatin1Char(' '));
    EXPECT_TRUE(scan->infolabel->running());
    EXPECT_EQ(scan->infolabel->Direction(), rdRightToLeft);

    QTest::mouseClick(scan->scanBtn, Qt::LeftButton); // stops without reset
    EXPECT_FALSE(scan->scanning());
    EXPECT_FALSE(scan->mainspinner->active());
    EXPECT_TRUE(scan->infolabel->RText().isEmpty());
    EXPECT_FALSE(scan->infolabel->running());
    EXPECT_EQ(scan->scanBtn->text(), QStringLiteral("Scan"));
    EXPECT_EQ(scan->requester()->Requested(), requested);
    // The request that was out when the scan stopped is kept, so it can be asked for again.
    EXPECT_EQ(scan->requester()->pending().size(), 1);
    // A picture in the grid tells the two kinds of start apart: resuming leaves it, starting over
    // removes it.
    addimages(1);

    scan->scanBtnClick(); // resumes: the grid stays, the pending one goes first
    EXPECT_TRUE(scan->scanning());
    EXPECT_EQ(scan->images()->rowCount(), 1);
    // No picture had arrived, so all 21 are waiting again, including the one that was out when the
    // scan stopped.
    EXPECT_EQ(scan->requester()->queued().size(), int(requested));
    scan->scanBtnClick();

    ctrl = true; // starts over
    scan->scanBtnClick();
    EXPECT_TRUE(scan->scanning());
    EXPECT_EQ(scan->images()->rowCount(), 0);
    EXPECT_EQ(scan->requester()->Requested(), requested);
    scan->scanBtnClick();
    ctrl = false;

    online = false;
    scan->scanBtnClick();
    EXPECT_FALSE(scan->scanning());
    EXPECT_EQ(messages.value(0), QStringLiteral("Asset is currently Off-Line"));
}

TEST_F(SnapshotScanner, TargetsTablesAndBus)
{
    maketriptables();
    scan->setassetid(16);
    zqtripdetailsrecord trip = trip5();
    scan->setscanpositions(QStringLiteral("T1"), trip);
    // The positions at 0, 60, 120 and 180 seconds. The one at 240 is after the trip's end, and the
    // row of asset 99 at t0 belongs to another asset.
    EXPECT_EQ(memoryrows(), 4) << "the asset's rows of the trip, both ends included";
    EXPECT_EQ(scan->requestinfo().posrecordtype, prttrip);
    EXPECT_TRUE(map.calls.contains(QStringLiteral("addvisibletrip 5")));
    EXPECT_EQ(map.tripends, QStringLiteral("18.4,-33.9 -> 18.5,-33.8")) << "the trip is drawn from its start";

    // The prefix and the start differ but the UID is still 5, and the scanner goes by the UID to
    // tell whether it already has the trip.
    zqtripdetailsrecord other = trip;
    other.starttime = t0 + 60;
    scan->setscanpositions(QStringLiteral("T2"), other);
    EXPECT_EQ(scan->tripdetails().starttime, t0) << "the held UID changes nothing";

    scan->setNonTripScan();
    EXPECT_EQ(memoryrows(), 4) << "a time-span scan keeps the trip's rows";
    EXPECT_EQ(scan->requestinfo().posrecordtype, prtunknown);

    // A prefix that is no plain identifier fills nothing.
    trip.UID = 6;
    // The UID was changed to 6 so that this call is not passed over like the one for T2. The old
    // rows are gone and no new ones come in, hence 0, and the source table is still there.
    scan->setscanpositions(QStringLiteral("T1; DROP TABLE T1_positions; --"), trip);
    EXPECT_EQ(memoryrows(), 0);
    EXPECT_TRUE(env.ds.systemdb->tableExists(QStringLiteral("T1_positions")));

    // Another scanner: its own folder and table.
    Tsnapshotviewframe second;
    EXPECT_NE(second.savefolder(), scan->savefolder());
    EXPECT_NE(second.positionstable(), scan->positionstable());
    EXPECT_TRUE(QDir(second.savefolder()).exists());

    // Message 27 of another asset does nothing; of this one it stops the scan.
    scan->setNonTripScan();
    scan->scanBtnClick();
    ASSERT_TRUE(scan->scanning());
    // The text is the asset id in hex: "11" is 17, while this scanner has 16, which is "10". A
    // text that is no number must not be taken for an id.
    scan->systemmessages(snmidclosevideoreplay, QStringLiteral("11"));
    scan->systemmessages(snmidclosevideoreplay, QStringLiteral("not hex"));
    // Gives a stop that is put off to the event loop the chance to happen, so the check after it
    // is not passed merely by being early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(scan->scanning());
    scan->systemmessages(snmidclosevideoreplay, QStringLiteral("10"));
    VO_TRY_VERIFY(!scan->scanning());

    // Copied first, because the path cannot be asked for once the scanner is gone.
    const QString folder = scan->savefolder();
    scan.reset();
    EXPECT_FALSE(QDir(folder).exists()) << "the destructor removes the image folder";
}

TEST_F(SnapshotScanner, CataloguesSaveAndLoad)
{
    int asked = 0;
    QString proposed;
    const QString target = env.dir.filePath(QStringLiteral("save/out.vsc"));
    QDir().mkpath(env.dir.filePath(QStringLiteral("save")));
    // Takes the place of the save dialog: counts how often it is asked, keeps the proposed name
    // and answers with a fixed path.
    scan->fsavecatalogdialog = [&](const QString&, const QString& p) {
        ++asked;
        proposed = p;
        return target;
    };
    scan->setassetname(QStringLiteral("Van/7"));
    scan->SaveImageCatalog1Click();
    EXPECT_EQ(asked, 0) << "an empty scanner writes no catalogue";
    EXPECT_FALSE(QFile::exists(target));

    {
        // The proposed name carries the limits as local times, so the zone is fixed for this
        // block; the old one returns at its end.
        tzscope zone("UTC");
        asnapshotrequestrecord r = scan->requestinfo();
        r.limitstarttime = gmtpacked(2026, 3, 14, 10, 30);
        r.limitendtime = gmtpacked(2026, 3, 14, 11, 0);
        scan->setrequestinfo(r);
        addimages(1);
        scan->SaveImageCatalog1Click();
        EXPECT_EQ(asked, 1);
        // The slash of "Van/7" cannot stand in a file name and becomes an underscore. The limits
        // follow as year, month, day, hour and minute.
        EXPECT_EQ(proposed, QStringLiteral("Snapshot_Van_7_202603141030_to_202603141100.vsc"));
    }
    ASSERT_TRUE(QFile::exists(target));
    // Saving must not leave temporary files among the pictures.
    EXPECT_EQ(QDir(scan->savefolder()).entryList({QStringLiteral("tmp*")}, QDir::Files).size(), 0);

    // A one-image catalogue selects and marks it.
    scan->LoadSnapshotCatalog(target);
    ASSERT_EQ(scan->images()->rowCount(), 1);
    EXPECT_EQ(scan->selectedindex(), 0);
    EXPECT_EQ(map.marks, 1);
    // The time comes from the comment inside the picture, so the mark proves that the record
    // survived the way into the catalogue and back.
    EXPECT_EQ(map.last.posdate, t0);
    EXPECT_EQ(scan->images()->thumbnailsread(), 0) << "no thumbnail is read before a cell is drawn";

    // A saved copy keeps its comment.
    const QString copy = env.dir.filePath(QStringLiteral("copy.jpg"));
    scan->fsaveimagedialog = [&](const QString& p) {
        EXPECT_TRUE(p.endsWith(QStringLiteral("_[1].jpg"))) << p.toStdString();
        EXPECT_FALSE(QFileInfo(p).fileName().contains(QLatin1Char('/')));
        return copy;
    };
    scan->SaveImagemenuClick();
    // Picture 0 was made with camera 1 at t0, so the same record is built again for the
    // comparison.
    expectsamerecord(Tsnapshotviewframe::readimagerecord(copy), snapimagerecord(t0, 1));
}

TEST_F(SnapshotScanner, BrowsingMarksPagesAndCommands)
{
    // The grid needs a laid-out window, as the test further down asks for the place of a cell and
    // double-clicks there.
    scan->show();
    addimages(3);
    scan->selectindex(1);
    scan->updatemapmarker();
    EXPECT_EQ(map.marks, 1);
    scan->updatemapmarker();
    EXPECT_EQ(map.marks, 1) << "the same image does not move the mark";
    EXPECT_EQ(map.zooms, 0);
    ctrl = true;
    scan->updatemapmarker();
    // With Ctrl held the same picture is marked again and the map zooms to it, so both counts go
    // up by one.
    EXPECT_EQ(map.marks, 2);
    EXPECT_EQ(map.zooms, 1);
    ctrl = false;

    // The enlarged picture pages at its edges and closes in the middle.
    const QRect cell0 = scan->imagegrid->visualRect(scan->images()->index(0, 0));
    scan->imagegridDblClick(cell0.center());
    ASSERT_TRUE(scan->fpopupimage);
    // popupimageclick takes a screen position, so the popup's left edge is turned into one before
    // the offsets are added.
    const int left = scan->fpopupimage->mapToGlobal(QPoint(0, 0)).x();
    const int right = left + scan->fpopupimage->width();
    scan->popupimageclick(left + 10);
    EXPECT_EQ(scan->fpopupimage->property("Tag").toInt(), 0) << "left on the first does nothing";
    // Two steps to the right go from picture 0 to 2, and the grid's selection follows the enlarged
    // picture.
    scan->popupimageclick(right - 10);
    scan->popupimageclick(right - 10);
    EXPECT_EQ(scan->fpopupimage->property("Tag").toInt(), 2);
    EXPECT_EQ(scan->selectedindex(), 2);
    scan->popupimageclick(right - 10);
    EXPECT_EQ(scan->fpopupimage->property("Tag").toInt(), 2) << "right on the last does nothing";
    // 176 is half of the picture's width of 352, well away from both edges.
    scan->popupimageclick(left + 176);
    VO_TRY_VERIFY(!scan->fpopupimage);

    // Replay and download: one minute round the moment, the image's camera only.
    std::vector<std::array<std::uint32_t, 4>> replays, downloads;
    scan->freplay = [&](std::uint32_t a, std::uint32_t s, std::uint32_t e, std::uint8_t c) { replays.push_back({a, s, e, c}); };
    scan->fdownload = [&](std::uint32_t a, std::uint32_t s, std::uint32_t e, std::uint8_t c) { downloads.push_back({a, s, e, c}); };
    scan->setassetid(0x10);
    scan->selectindex(1); // camera 2, t0 + 60
    scan->VideoReplay1Click();
    scan->VideoDownload1Click();
    const std::uint32_t moment = t0 + 60;
    // Half a minute to each side of 10:31:00, so 10:30:30 to 10:31:30. The shift is made on the
    // date value, where 30 seconds are 30/86400 of a day, because plain subtraction on the packed
    // number would go wrong across midnight.
    const std::array<std::uint32_t, 4> wantreplay{0x10, date2int(int2date(moment) - 30.0 / 86400),
                                                  date2int(int2date(moment) + 30.0 / 86400), 2};
    ASSERT_EQ(replays.size(), 1u);
    EXPECT_EQ(replays[0], wantreplay);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0][3], 0x02u);
    EXPECT_EQ(downloads[0][1], wantreplay[1]);

    // Menu: a right click on empty space shows the catalogue items, and
    // nothing at all while scanning.
    scan->imagespopupPopup(QPoint(5000, 5000));
    EXPECT_TRUE(scan->fmenushown);
    EXPECT_TRUE(scan->SaveImageCatalog1->isVisible());
    EXPECT_FALSE(scan->VideoReplay1->isVisible());
    scan->setNonTripScan();
    scan->scanBtnClick();
    ASSERT_TRUE(scan->scanning());
    scan->imagespopupPopup(QPoint(5000, 5000));
    EXPECT_FALSE(scan->fmenushown);
    scan->scanBtnClick();

    // Size toggle and "Show on Map" of a time-span scan.
    scan->imagesizebtnClick();
    // The first click goes from the small size to the large one and stores it; the second goes
    // back.
    EXPECT_EQ(scan->images()->cellsize(), QSize(176, 120));
    EXPECT_EQ(options().getparameter(QStringLiteral("SnapshotImageSize")),
              QStringLiteral("<width>176</width><height>120</height>"));
    scan->imagesizebtnClick();
    EXPECT_EQ(scan->images()->cellsize(), QSize(88, 60));
    scan->showonmapbtnClick();
    EXPECT_TRUE(messages.contains(QStringLiteral("Cannot Open Map if not a Route Scan")));
}

TEST_F(SnapshotScanner, ShowOnMapWithoutAMapOpensOneForARouteScan)
{
    withmap = false;
    int opened = 0;
    // Opening the map also switches withmap, so from then on fscanmap hands out the same map, as
    // it would after a real window has opened.
    scan->fnewscanmap = [&]() -> asnapshotscanmap* {
        ++opened;
        withmap = true;
        return &map;
    };
    maketriptables();
    scan->setassetid(16);
    scan->setscanpositions(QStringLiteral("T1"), trip5());
    addimages(2);
    scan->selectindex(1);
    // Choosing the trip and a picture without a map must not touch one, so the list compared below
    // starts empty.
    ASSERT_TRUE(map.calls.isEmpty());

    scan->showonmapbtnClick();
    EXPECT_EQ(opened, 1);
    const QString layer = options().tmpfilesfolder + QStringLiteral("/T1_TripRoute.shp");
    // The whole list in order: settings first, then the route layer, named after the table prefix,
    // then the trip is drawn on it. The marker is not in the list and is checked by its count.
    EXPECT_EQ(map.calls, (QStringList{QStringLiteral("setclusterflag 0"), QStringLiteral("setreplaykind 3"),
                                      QStringLiteral("addtripslayer T1 ") + layer + QStringLiteral(" 16"),
                                      QStringLiteral("setactivetripfile T1"), QStringLiteral("removevisibletrips"),
                                      QStringLiteral("addvisibletrip 5"), QStringLiteral("setactivetripfile T1")}));
    EXPECT_EQ(map.marks, 1) << "the selected picture is marked on the new map";
    EXPECT_EQ(map.last.posdate, t0 + 60);

    // With the map open the button only brings it forward.
    map.calls.clear();
    scan->showonmapbtnClick();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(map.calls, QStringList{QStringLiteral("bringtofront")});
    EXPECT_EQ(map.marks, 1);
}

} // namespace
