// Writes the seed inputs of the fuzz targets, made by the project's own writers,
// and the reproducers of faults found by fuzzing, into <corpus>/<target>/.
// Usage: vo-fuzz-seeds <corpus folder>      (normally fuzz/corpus)
// Each file is named by what it holds; running it again rewrites the same files.
#include "comms/commsobject_frame.h"
#include "comms/zqsecurity.h"
#include "data/datafiles.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "data/nvnetfunc.h"
#include "data/uKBDynamic.h"
#include "foundation/UIntList.h"
#include "foundation/strfunc.h"
#include "foundation/universal_catalogue.h"
#include "platform/codepage/codepage.h"
#include "platform/db/dataset.h"
#include "platform/db/datasetxml.h"
#include "platform/db/sqlitedb.h"
#include "platform/ini/inifile.h"
#include "platform/zipfile/zipfile.h"
#include "support/videofixtures.h"
#include "comms/zqscramble.h"
#include "demohub/reportservice.h"
#include "platform/reportengine/reportengine.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Builds sample inputs in memory and stores each as one small file under the folder held here,
// which main sets before it calls the builders one after another. The builders hand their bytes to
// put, which ends the process when a file can't be written. Many seeds carry one or two bytes in
// front of the data proper, so the same data can be stored several times under different leading
// bytes. The ini and dataset builders also share a temporary folder, because their bytes have to
// pass through a real file or database first.
QString corpus;

// A string literal passed as bytes is converted up to its first NUL, so data that holds a zero
// byte must come as a QByteArray with an explicit length. A short write counts as a failure, just
// as a failed open does.
void put(const char* target, const char* name, const QByteArray& bytes)
{
    const QString folder = corpus + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(folder);
    QFile f(folder + QLatin1Char('/') + QLatin1String(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s/%s\n", target, name);
        std::exit(1);
    }
}

// Low byte first, the order in which the utf16 reader of fuzzcheck.h puts the units together
// again: the euro sign, U+20AC, becomes AC 20. A character outside the basic plane goes out as its
// two surrogates.
QByteArray utf16(const QString& text)
{
    QByteArray out;
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

QByteArray withByte(std::uint8_t first, const QByteArray& rest)
{
    return QByteArray(1, char(first)) + rest;
}

void codepage()
{
    QByteArray all;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never reach 256.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    put("codepage", "all-bytes", all);
    put("codepage", "text", vo::codepage::toBytes(QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC \xC5\xA1")));
}

void tagged()
{
    // A list whose second item is itself a tagged value, so the seed has one level of nesting
    // inside the list.
    const QString list = buildxmlstr({QStringLiteral("x"), addxmltag(QString(), QStringLiteral("A"), QStringLiteral("1"))},
                                     QStringLiteral("P"));
    put("tagged", "numbered-list", utf16(addxmltag(QStringLiteral("junk"), QStringLiteral("MC-1"), list)));
    // Two names that alternate, each with two different values, so that looking up a name has more
    // than one candidate.
    put("tagged", "repeated-names", utf16(QStringLiteral("<a>1</a><b>2</b><a>3</a><b>4</b>")));
    // The continuation lands inside an earlier element on a new name; then on an empty one.
    put("tagged", "repro-new-name-behind", utf16(QStringLiteral("<a></P-1><P-2></P-2></a><P-1></P-1>")));
    put("tagged", "repro-empty-name-behind", utf16(QStringLiteral("<a></b><></a><b></></b><c></c>")));
}

// The seeds hold what the escaping functions return, not the raw text. That text mixes both
// quotes, a backslash, a control character, a letter outside ASCII and a line end.
void escapes()
{
    const QString text = QString::fromUtf8("a'b\"c\\d e\x7F\xC3\xA9\n");
    put("escapes", "ascipack", utf16(ascipack(text)));
    put("escapes", "sqlstrip", utf16(SQLstrip(text, true)));
    // Three pieces in one text: a hexadecimal display, plain hexadecimal digits between blanks,
    // and the result of hextobit.
    put("escapes", "hex", utf16(txt2hexdisplay(text, true) + QStringLiteral(" 0A1B ") + hextobit(QStringLiteral("A5"))));
}

void ini(const QTemporaryDir& dir)
{
    const QString name = dir.filePath(QStringLiteral("seed.ini"));
    vo::ini::IniFile w(name);
    w.WriteString(QStringLiteral("Login"), QStringLiteral("User"), QStringLiteral("anna"));
    w.WriteString(QStringLiteral("Logins"), QStringLiteral("login-0"),
                  buildxmlstr({QStringLiteral("anna"), QStringLiteral("org"), QStringLiteral("hub"),
                               QStringLiteral("29300"), QStringLiteral("default")},
                              QStringLiteral("P")));
    w.WriteFloat(QStringLiteral("Maps"), QStringLiteral("ExtentLeft"), 200.0);
    w.WriteInteger(QStringLiteral("Local"), QStringLiteral("MonitorNo"), 1);
    // The writer object is still alive here, so the seed depends on its writes having reached the
    // file by the time it is read back.
    QFile f(name);
    f.open(QIODevice::ReadOnly);
    put("ini", "written", f.readAll());
    // A byte-order mark in front of the first section, a comment kept by writes.
    put("ini", "repro-bom-first-section",
        "\xEF\xBB\xBF[Login]\r\nUser=anna\r\n; comment\r\n\r\n[Connection]\r\nHostName=hub\r\n");
}

// The leading byte goes with the record type: 0 for the position record, 1 for the snapshot, 2 for
// the user layout. The position record is stored under three different sets of options, and a
// change to the byte for a type has to be made in all of its seeds.
void kbdynamic()
{
    auipositionrecord r;
    r.assetid = 7;
    r.posvalid = true;
    r.driver = QStringLiteral("Anna");
    r.status = QStringLiteral("0102");
    put("kbdynamic", "position", withByte(0, TKBDynamic::toBytes(r, auipositionrecord_type())));
    put("kbdynamic", "position-utf8", withByte(0, TKBDynamic::toBytes(r, auipositionrecord_type(), 1,
                                                                      kdoAnsiStringCodePage | kdoUTF16ToUTF8)));
    // A UTF-8 text that begins with U+FEFF.
    r.driver = QStringLiteral(u"\uFEFFx");
    put("kbdynamic", "repro-utf8-leading-feff",
        withByte(0, TKBDynamic::toBytes(r, auipositionrecord_type(), 1, kdoUTF16ToUTF8)));
    // The empty braces value-initialise the record, so that plain fields are not left with
    // whatever was in memory, which could differ from run to run.
    asnapshotpositionrecord s{};
    put("kbdynamic", "snapshot", withByte(1, TKBDynamic::toBytes(s, asnapshotpositionrecord_type())));
    zquserlayout u{2, true};
    put("kbdynamic", "userlayout", withByte(2, TKBDynamic::toBytes(u, zquserlayout_type())));
}

void intlist()
{
    TIntList l;
    // Out of order, with a duplicate, a negative number and 1 << 40, which does not fit in 32
    // bits.
    for (std::int64_t v : {5LL, -1LL, 5LL, 1LL << 40})
        l.Add(v);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    l.SaveToStream(b);
    // The three seeds share one saved stream; only the byte in front differs.
    put("intlist", "unsorted", withByte(0, bytes));
    put("intlist", "sorted-accept", withByte(3, bytes));
    put("intlist", "sorted-error", withByte(5, bytes));
}

void recorder()
{
    const s_VMDVR_Parameters p = defaultVelmoraMDVRParameters();
    // The group number serves three times: it selects the page, leads the seed and names the file.
    // Group 12 is stored as group-12 and begins with byte 0C.
    for (std::uint8_t g : {2, 3, 5, 8, 12}) {
        const QByteArray page = vo::codepage::toBytes(velmoramdvrgrouppage(p, g));
        // The temporary that toLatin1 returns lives until the end of this statement, so the
        // pointer stays valid during the call to put.
        put("recorder", QStringLiteral("group-%1").arg(g).toLatin1().constData(), withByte(g, page));
    }
}

void positionjson()
{
    apositionrecord r;
    r.valid = true;
    r.date = 46000.5;
    r.longitude = 18.4241;
    r.latitude = -33.9249;
    r.speed = 60;
    r.statusbytes = QStringLiteral("0102");
    r.addnos = QStringLiteral("<A>1</A>");
    // Stored as UTF-8, without the two-byte units that the tagged and escape seeds use.
    put("positionjson", "position", buildpositionstring(r).toUtf8());
}

void datasetxml(const QTemporaryDir& dir)
{
    vo::db::Database db;
    db.setFileName(dir.filePath(QStringLiteral("seed.db")));
    db.open();
    db.execute(QStringLiteral("CREATE TABLE t (id INTEGER, name VARCHAR(20), note MEMO, v FLOAT, pic BLOB)"));
    // Values that are easily changed on the way through XML: digits with leading zeros in a text
    // column, markup characters, NULL beside an empty text, and a blob whose first byte is zero.
    db.execute(QStringLiteral("INSERT INTO t VALUES (1, '007', 'a&b<c>', 1.25, X'00FF10'), (2, NULL, '', -0.5, NULL)"));
    vo::db::Table t(&db);
    t.setTableName(QStringLiteral("t"));
    t.open();
    put("datasetxml", "rows", vo::db::writeDatasetXml(t));

    // The same table as a package, with a plain file and an index.
    QByteArray zip;
    {
        // The packager writes into zip through the pointer. Its block ends before zip is stored,
        // so it has been closed and destroyed by then. The table must stay open until then, since
        // addtable is given a pointer to it.
        adbpackager p(&zip, QStringLiteral("<PFN>F01</PFN><DBtype>0</DBtype><NDX><t><I1><N>ndx1</N><C>id</C></I1></t></NDX>"));
        p.addtable(&t, QStringLiteral("F01"), QString(), QStringLiteral("t"));
        p.addstream(QByteArray("report"), QStringLiteral("report.txt"));
        p.packagetxt = QStringLiteral("pkg");
        p.closepackage();
    }
    put("package", "table-and-file", zip);
}

void zip()
{
    vo::zipfile::ZipWriter w;
    w.addEntry(QStringLiteral("headerfile"), "<UserData><PFN>A01</PFN></UserData>");
    w.addEntry(QStringLiteral("Sub/Data.DAT"), QByteArray(300, 'x'));
    put("zip", "two-entries", w.toData());

    // An archive of a few hundred bytes that declares a 900 MiB entry: the
    // uncompressed size fields of the local and the central header are raised.
    QByteArray big = vo::zipfile::zipSingle(QStringLiteral("zipfile"), QByteArray(1000, 'a'));
    // 900 << 20 is 943,718,400, or hexadecimal 38400000, which patch stores low byte first as 00
    // 00 40 38. The compressed sizes and checksums stay as the writer made them.
    const quint32 declared = 900u << 20;
    auto patch = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            big[at + i] = char((declared >> (8 * i)) & 0xFF);
    };
    patch(22);  // local file header: uncompressed size
    // The central header comes after the entry's compressed data, whose length is not known here,
    // so it is found by its signature.
    const qsizetype central = big.indexOf(QByteArray("PK\x01\x02", 4));
    if (central > 0)
        patch(central + 24);
    put("zip", "repro-declares-900mib", big);
}

void dialect()
{
    // One statement a line. MEMORY in front of a table name and TOP 2,1 are not SQLite's own
    // syntax, so these lines need translating before SQLite can run them.
    put("dialect", "program-dialect",
        "CREATE TABLE IF NOT EXISTS MEMORY tmp1 (a INTEGER, n MEMO, w WIDESTRING(20))\n"
        "CREATE INDEX ndx1 ON MEMORY tmp1 (a)\n"
        "INSERT INTO tmp1 VALUES (1, '007', 'x')\n"
        "SELECT TOP 2,1 * FROM tmp1 ORDER BY a\n"
        "CREATE TABLE s (autoincrement BOOLEAN)\n"
        "DROP TABLE IF EXISTS MEMORY tmp1\n");
    // Statements that reach beyond the tables of the open database: other files attached or
    // written, the schema made writable, a library loaded.
    put("dialect", "refused",
        "ATTACH DATABASE 'other.db' AS o\n"
        "DETACH DATABASE mem\n"
        "PRAGMA writable_schema = 1\n"
        "VACUUM INTO 'copy.db'\n"
        "SELECT load_extension('x')\n");
}

void packed()
{
    // This one text is stored as it is under both leading bytes, and again after packagemsg and
    // txtto6bit, so the four seeds differ only in form.
    const QString text = QStringLiteral("<A>1</A> plain text 0123");
    put("packed", "ascii-scrambled", withByte(1, utf16(text)));
    put("packed", "ascii-plain", withByte(0, utf16(text)));
    put("packed", "packed-value", withByte(1, utf16(packagemsg(text))));
    put("packed", "six-bit", withByte(0, utf16(txtto6bit(text))));
    // A text of bytes 80-FF that the scrambled form loses a byte of.
    put("packed", "repro-scramble-loses-byte", withByte(1, utf16(QString::fromUtf8("\xC3\xA4pfel"))));
}

void frame()
{
    quint16 counter = 0;
    // The literal is split because a hexadecimal escape takes in every hexadecimal digit that
    // follows: written in one piece, \x011 would be a single character. These bytes stand in front
    // of the first whole message, as the remains of a broken one.
    QByteArray s = "noise\x02\x01" "1";
    s += packageVelmoracommsmessage(QStringLiteral("04<A>1</A>"), 0, false, counter);
    s += packageVelmoracommsmessage(QByteArray(), 0, false, counter);
    // One byte, twelve header characters and one byte make the 14; the literal is split for the
    // same reason as above.
    s += QByteArray("\x01" "10000005X001\x02", 14);  // a header with a non-hexadecimal character
    // Only the first 200 bytes of a message with a 70,000-byte payload, so the seed ends while
    // that message is incomplete.
    s += packageVelmoracommsmessage(QByteArray(70000, 'p'), 0, false, counter).left(200);
    // The length 2 is needed because the second byte is zero.
    put("frame", "frames", QByteArray("\x07\x00", 2) + s);
    // 65,536 is one more than 16 bits can hold.
    QByteArray v2 = packageVelmoracommsmessage(QByteArray(65536, 'q'), 0, false, counter);
    v2.truncate(18);  // the extended length alone, as a split read leaves it
    put("frame", "extended-length", QByteArray("\x01\x01", 2) + v2 +
                                        packageVelmoracommsmessage(QStringLiteral("05x"), 0, false, counter));
}

} // namespace

// The video formats, built by the tests' own fixture writers.
void video()
{
    using namespace vo::videofx;
    const std::uint32_t k10h = 1773482400u; // 2026-03-14 10:00:00 since 1970
    // The same moment as k10h in the packed form. The two are not interchangeable: shorttime takes
    // the packed one, the recorder and server headers the seconds since 1970.
    const std::uint32_t day = packeddate(2026, 3, 14, 10, 0, 0);
    // Wraps a payload in an envelope and that in a hub frame. The delta is passed on to envelope,
    // and only the length-below-8 seed sets it to something other than 0.
    auto msg = [](std::uint32_t type, const QByteArray& payload, int version = 1, std::int64_t delta = 0) {
        return hubframe(envelope(type, payload, delta), version);
    };
    // One received hub frame each.
    put("videomessage", "text-v1", msg(doraz_Velmora_textmessage, "hello"));
    put("videomessage", "text-v2", msg(doraz_Velmora_textmessage, "hello", 2));
    put("videomessage", "error-eof-false", msg(doraz_Velmora_errormsg, "Done<EOF>false</EOF>"));
    put("videomessage", "error-eof-empty", msg(doraz_Velmora_errormsg, "Done<EOF></EOF>"));
    put("videomessage", "error-length-8", msg(doraz_Velmora_errormsg, QByteArray()));
    put("videomessage", "length-below-8", msg(doraz_Velmora_errormsg, "junk", 1, -9));
    // Nine bytes of payload: one byte, then two little-endian 32-bit numbers that lie 600 apart.
    put("videomessage", "remote-info", msg(doraz_remotefile_info, QByteArray(1, '\x03') + le32(day) + le32(day + 600)));
    put("videomessage", "remote-size", msg(doraz_remotefile_send, "1A2B3C"));
    put("videomessage", "iframe",
        msg(doraz_Media_Video_IFrame, shorttime(250, day) + h264sample(true, 60, 1)));
    put("videomessage", "mdvr-frame",
        msg(doraz_VelmoraMDVR_Video, mdvrheader(9, vvdtpframe, k10h, 5) + h264sample(false, 30, 1)));
    const QByteArray key = h264sample(true, 40, 1);
    put("videomessage", "server-frame",
        msg(doraz_VelmoraServer_Video, serverframeheader(3, std::uint32_t(key.size()), vvdtiframe, k10h, 7) + key));
    // The key frame of the seed before, but the header gives a fixed 400 as its size instead of
    // key.size().
    put("videomessage", "server-frame-short",
        msg(doraz_VelmoraServer_Video, serverframeheader(3, 400, vvdtiframe, k10h, 7) + key));
    put("videomessage", "server-gps",
        msg(doraz_VelmoraServer_Video, serverframeheader(4, 35, vvdtgps, 0, 0) + QByteArray(35, '\0')));
    QByteArray bytes;
    for (int i = 0; i < 80; ++i)
        bytes.append(char(i));
    put("videomessage", "unknown", msg(doraz_HLS_server_bind, bytes));

    // GPS frames: the type byte, then the frame's data.
    arecordergps rec;
    rec.speed = 42;
    rec.status = 0x04;
    put("gpsframe", "recorder-35", QByteArray(1, char(vvdtgps)) + recordergps(rec));
    // The record is reused, so this seed differs from the one before only by the extended flag and
    // the first g value.
    rec.extended = true;
    rec.g[0] = 120;
    put("gpsframe", "recorder-47", QByteArray(1, char(vvdtgps)) + recordergps(rec));
    adorazgps dz;
    dz.ignition = 1;
    dz.flags = 0x06;
    dz.speed100 = 4200;
    dz.latdeg = 33;
    dz.latmin = 56;
    dz.londeg = 18;
    dz.lonmin = 36;
    put("gpsframe", "doraz-68", QByteArray(1, char(vvdtnetgps)) + dorazgps(dz));
    const QByteArray own("4AC28CA05265C02932E00032005A0321");
    put("gpsframe", "own-text-32", QByteArray(1, char(vvdtvelmoragps)) + own);
    // One character short of the 32 in the seed before.
    put("gpsframe", "own-text-31", QByteArray(1, char(vvdtvelmoragps)) + own.left(31));

    // Own video files: the first byte chooses the validated open.
    QByteArray body;
    // The marks run from 0.2 s over 0.5 and 0.9 s into the next second, so the body crosses a
    // change of second between its third and fourth frame. The frame numbers rise by one without a
    // gap.
    body += vvfframe(1, vvdtiframe, timemark(k10h, 200000), h264sample(true, 40));
    body += vvfframe(2, vvdtgps, timemark(k10h, 500000), QByteArray(35, '\0'));
    body += vvfframe(3, vvdtpframe, timemark(k10h, 900000), h264sample(false, 20));
    body += vvfframe(4, vvdtpframe, timemark(k10h + 1, 100000), h264sample(false, 21));
    body += vvfframe(5, vvdtaudio, timemark(k10h + 1, 200000), QByteArray(16, 'a'));
    put("videofile", "frames-plain", QByteArray(1, '\0') + vvffile(body));
    put("videofile", "frames-validated", QByteArray(1, '\1') + vvffile(body));
    // Without its last 7 bytes the body ends inside the audio frame, whose payload alone has 16.
    put("videofile", "half-frame", QByteArray(1, '\0') + vvffile(body.left(body.size() - 7)));
    put("videofile", "gps-only", QByteArray(1, '\1') + vvffile(vvfframe(1, vvdtgps, timemark(k10h, 0), QByteArray(35, '\0'))));
    // Two pairs of position and time, 8 bytes a number. Positions count from the start of the
    // file, where the data begins at 155. The second is just the middle of the body and is not
    // taken from a frame boundary.
    const QByteArray index = le64(155) + le64(timemark(k10h, 200000)) + le64(155 + body.size() / 2) + le64(timemark(k10h + 1, 100000));
    // The index directly follows the body, so its position is 155 plus the body's length.
    put("videofile", "indexed", QByteArray(1, '\1') + vvffile(body + index, 155 + std::uint64_t(body.size())));
    // The 16 zero bytes in front of the body move the data start from 155 to 171, the last
    // argument.
    QByteArray late = vvffile(QByteArray(16, '\0') + body, 0, 4, 171);
    put("videofile", "late-data-start", QByteArray(1, '\1') + late);

    // Foreign files: the first byte picks the older generation's converter,
    // the server file's or the audio extraction.
    QByteArray gen3 = gen3header(7, QStringLiteral("Bus 7"), 0, k10h);
    gen3 += envelope(doraz_Media_Video_IFrame, shorttime(200, day) + h264sample(true, 60, 2));
    gen3 += envelope(doraz_Velmora_gpsdata, QByteArray(35, '\0'));
    // Its 100 ms is less than the key frame's 200 ms within the same packed second, so the times
    // do not simply rise.
    gen3 += envelope(doraz_Media_Video_VFrame, shorttime(100, day) + h264sample(false, 30, 3));
    gen3 += envelope(doraz_VelmoraMDVR_Video, mdvrheader(4, vvdtpframe, k10h + 1, 0) + h264sample(false, 30, 4));
    put("videoconvert", "gen3", QByteArray(1, '\0') + gen3);
    put("videoconvert", "gen3-gps-only", QByteArray(1, '\0') + gen3header(7, QStringLiteral("Bus 7"), 0, k10h) +
                                             envelope(doraz_Velmora_gpsdata, QByteArray(35, '\0')));
    // Each frame is its number, type, second, microseconds and data. The GPS frame has zero for
    // both times, between frames that have real ones.
    const std::vector<aserverfxframe> frames = {
        {1, vvdtiframe, k10h, 0, h264sample(true, 50, 5)},
        {2, vvdtgps, 0, 0, QByteArray(35, '\0')},
        {3, vvdtpframe, k10h, 40000, h264sample(false, 30, 6)},
        {4, vvdtaudio, k10h, 60000, QByteArray(20, 'a')},
    };
    put("videoconvert", "server", QByteArray(1, '\1') + serverfile(60002, 1, k10h, frames));
    put("videoconvert", "server-audio", QByteArray(1, '\2') + serverfile(60002, 1, k10h, frames));
    put("videoconvert", "server-early-end", QByteArray(1, '\1') + serverfile(60002, 1, k10h, frames, 80));
}

// Report packages, grids and structures as the hub writes them.
void reports()
{
    const QList<QStringList> rows{{QStringLiteral("Asset"), QStringLiteral("Km")},
                                  {QStringLiteral("Truck A"), QStringLiteral("12.5")},
                                  {QStringLiteral("\"Van, B\""), QStringLiteral("7")}};
    const QByteArray xls = demoxlsworkbook(rows);
    // Written by hand and not from rows: the last line has text after the closing quote, and a
    // comma inside the quotes that must not split the field.
    const QByteArray csv = "Asset,Km\r\nTruck A,12.5\r\n\"Van, B\" 2,7\r\n";
    put("reportgrid", "workbook.xls", xls);
    put("reportgrid", "trips.csv", csv);
    const QByteArray table = demotablereportstructure(QStringLiteral("Asset Trips"), {QStringLiteral("Asset"), QStringLiteral("Km")}, {3, 2});
    put("reportstructure", "table.vrs", table);
    put("reportstructure", "map.vrs", demomapreportstructure());
    QByteArray archive;
    adbpackager p(&archive, QStringLiteral("<PFN>REPORT00000000000000AB</PFN>"));
    vo::reportengine::Template t;
    QString error;
    // The parsed template is what renderpdf draws from, so this has to come first.
    vo::reportengine::parse(table, t, error);
    p.addfilestream(vo::reportengine::renderpdf(t, nullptr, {}, error), QStringLiteral("Report1.vrp"));
    p.addfilestream(ZQEnDecryptBytes(xls, 0x6B2D), QStringLiteral("Report1.xls"));
    p.addfilestream(ZQEnDecryptBytes(csv, 0x6B2D), QStringLiteral("Report1.csv"));
    // Just the two letters that open a bitmap file, with no picture after them.
    p.addfilestream(QByteArray("BM"), QStringLiteral("MapReport"));
    p.addfilestream(demomapreportstructure(), QStringLiteral("MapReport.fr3"));
    // Builds one line of the file list: rf(1, 2, "Report1.xls") gives the tag RF1_2 around a list
    // of 1, 2, the file name and an empty text.
    auto rf = [](int n, int k, const char* e) {
        return addxmltag(QString(), QStringLiteral("RF%1_%2").arg(n).arg(k),
                         buildxmlstr({QString::number(n), QString::number(k), QLatin1String(e), QString()}, QStringLiteral("RD")));
    };
    // The last two lines name files that were never added to the archive, and one of them is a
    // path that leads out of its folder.
    p.packagetxt = addxmltag(QString(), QStringLiteral("INFO"), buildxmlstr({QStringLiteral("demo"), QStringLiteral("Org"),
                                                                             QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")},
                                                                            QStringLiteral("I"))) +
                   rf(1, 1, "Report1.vrp") + rf(1, 2, "Report1.xls") + rf(1, 3, "Report1.csv") + rf(25, 5, "MapReport") +
                   rf(4, 0, "../trips") + rf(4, 3, "missing.csv");
    // The archive is only read after this call, as the packager writes it through the pointer.
    p.closepackage();
    put("reportpackage", "trips.vrf", archive);
}

// H.264 for the decoder and the image engine: a short clip of the
// demonstration camera as length-prefixed units, a damaged key frame, and key
// frames for the engine.
void videodecode()
{
    using namespace vo::videofx;
    const ah264clip& clip = h264clip(96, 64, 25, 3);
    // With too few units this group is skipped without an error and the remaining builders still
    // run; the indexes used below need at least two.
    if (clip.units.size() < 3)
        return;
    QByteArray units(1, '\0');
    // Each unit follows its 16-bit length, so a unit has to stay below 65,536 bytes for the prefix
    // to be right.
    for (const QByteArray& u : clip.units)
        units += le16(std::uint16_t(u.size())) + u;
    put("videodecode", "units-clip", units);
    QByteArray damaged = clip.units[0];
    // Changes every seventh byte from the middle on and leaves the first half intact: in 100
    // bytes, those at 50, 57 and so on to 99. The array is a copy, so clip.units[0] keeps its
    // bytes for the engine seed below.
    for (qsizetype i = damaged.size() / 2; i < damaged.size(); i += 7)
        damaged[i] = char(damaged[i] ^ 0x5A);
    put("videodecode", "units-damaged-key", QByteArray(1, '\0') + le16(std::uint16_t(damaged.size())) + damaged +
                                                le16(std::uint16_t(clip.units[1].size())) + clip.units[1]);
    put("videodecode", "engine-key", QByteArray(1, '\1') + clip.units[0]);
    put("videodecode", "engine-not-key", QByteArray(1, '\1') + clip.units[1]);
    put("videodecode", "engine-garbage", QByteArray(1, '\1') + h264sample(true, 40, 9));
}

// Stored files for the file player: a small indexed clip, the same cut off
// inside a frame, and a server file that is converted on loading.
void fileplayer()
{
    using namespace vo::videofx;
    const ah264clip& clip = h264clip(64, 48, 25, 30);
    // Thirty pictures at 25 a second run past the first second; the server file below relies on
    // this check when it takes the first ten.
    if (clip.units.size() < 30)
        return;
    const std::uint32_t start = 1773482400u; // 2026-03-14 10:00:00
    const QByteArray file = vvfclipfile(clip, start);
    put("fileplayer", "clip-small", file);
    // Keeps about two thirds: of 3,000 bytes, the first 2,000.
    put("fileplayer", "clip-truncated", file.left(file.size() - file.size() / 3));
    std::vector<aserverfxframe> frames;
    frames.push_back({1, 4, 0, 0, QByteArray(35, 'g')});
    // Number 1 is taken by the frame above, so the clip starts at 2. The last one, i = 9, gets
    // number 11 and 360,000 microseconds; i / 25 is 0 for all ten, so they share one second.
    for (std::size_t i = 0; i < 10; ++i)
        frames.push_back({std::uint16_t(i + 2), std::uint8_t(clip.keys[i] ? 0 : 2), start + std::uint32_t(i / 25),
                          std::uint32_t(i % 25) * 40000, clip.units[i]});
    put("fileplayer", "server-file", serverfile(7, 2, packeddate(2026, 3, 14, 10, 0, 0), frames));
}

int main(int argc, char** argv)
{
    // A GUI application: the demonstration camera draws its pictures with fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable is read when the application is constructed, so it has to be set
    // before. Qt also takes its own options out of argc and argv here, which is why the arguments
    // are counted only afterwards.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vo-fuzz-seeds <corpus folder>\n");
        return 2;
    }
    corpus = QString::fromLocal8Bit(argv[1]);
    // Removed with its contents when main returns. The two builders that use it choose different
    // file names, seed.ini and seed.db.
    QTemporaryDir dir;
    codepage();
    tagged();
    escapes();
    ini(dir);
    kbdynamic();
    intlist();
    recorder();
    positionjson();
    datasetxml(dir);
    zip();
    dialect();
    packed();
    frame();
    video();
    reports();
    videodecode();
    fileplayer();
    return 0;
}
