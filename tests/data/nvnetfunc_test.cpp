/*
 * Checks the command tables and constants for the recorder protocols, the byte layout of the
 * parameter pages, and the readers for headers and position texts. A page is text that holds one
 * character per byte, so the tests turn it back into bytes with toBytes() and compare it with
 * hexadecimal written out by hand. Some groups are sent as a plain record image, others as a
 * stream with a header and length-prefixed texts. Reading is tested with pages made by the writer
 * as well as with older, shortened and damaged ones. The page tests share RecorderSiteFixture,
 * while the table and reader tests need no fixture.
 */
#include "data/nvnetfunc.h"

#include "platform/codepage/codepage.h"

#include <QBuffer>

#include "support/recordersitefixture.h"

#include <gtest/gtest.h>

namespace {

using NvnetFuncPages = RecorderSiteFixture;

// One default channel: live {1,15,1,250}, HDD {0,25,1,800}, SD {1,15,1,250}, audio 2.
#define DEFAULT_CHANNEL "01 0F 01 FA 00  00 19 01 20 03  01 0F 01 FA 00  02 "
// Four leading bytes, six channels of 16 bytes and three closing bytes make 4 + 96 + 3 = 103.
// Numbers are stored low byte first: FA 00 is 250 and 20 03 is 800.
const char* const defaultvideo = "03 03 00 00 " DEFAULT_CHANNEL DEFAULT_CHANNEL DEFAULT_CHANNEL DEFAULT_CHANNEL
                                 DEFAULT_CHANNEL DEFAULT_CHANNEL "02 00 01";

} // namespace

TEST(NvnetFuncVocabulary, TablesAndDuplicateIdsResolveToFirstRow)
{
    // Pins the first and last rows, so a row added at either end of a table shows up here.
    EXPECT_EQ(cmdlookuptable[0].cmd, 0x1001u);
    EXPECT_EQ(cmdlookuptable[cmdlookuptablesize - 1].cmd, 0x10005029u);
    EXPECT_EQ(velmoramdvrcmdtable[velmoramdvrcmdtablesize - 1].cmd, 0x8C0Au);

    // Two names share one value, so a lookup can't tell them apart and returns the text of the
    // first row that matches, here "Alarm Data".
    EXPECT_EQ(int(doraz_Device_Alarm_Data), int(doraz_Device_File_Information));
    EXPECT_EQ(nvnetcmdname(doraz_Device_File_Information), QStringLiteral("Alarm Data"));
    EXPECT_EQ(nvnetcmdlookup(0x20001051)->hidden, 1);
    EXPECT_EQ(nvnetcmdname(0x10002011), QStringLiteral("Live Video Request"));
    // An unknown command gives an empty name and a null row, so a caller has to test the pointer
    // before using it.
    EXPECT_EQ(nvnetcmdname(0x12345678), QString());
    EXPECT_EQ(nvnetcmdlookup(0x12345678), nullptr);

    EXPECT_EQ(velmoramdvrcmdname(velmoramdvr_ReplayPlayPause), QStringLiteral("Replay Play/Pause"));
    EXPECT_EQ(velmoramdvrcmdlookup(0x8111)->secondflag, 1);
    EXPECT_EQ(velmoramdvrcmdname(0x9999), QString());

    // These pairs share a value too, which means that a switch can't have a case for both names.
    EXPECT_EQ(int(howen_signallinkresponse), int(howen_medialinkresponse));
    EXPECT_EQ(int(kelbalarm_Alarm), int(kelbalarm_remotesend));
}

TEST(NvnetFuncVocabulary, SendableMdvrCommandsAreTheRowsFrom8000To8FFF)
{
    int sendable = 0;
    // Counts rows instead of listing them, so adding or removing a sendable command means changing
    // the 42 below.
    for (const auto& row : velmoramdvrcmdtable)
        if (velmoramdvriscommand(row.cmd))
            ++sendable;
    EXPECT_EQ(sendable, 42);
    // One value below the range and the last row of the table, which lies inside it.
    EXPECT_FALSE(velmoramdvriscommand(0x0B10));
    EXPECT_TRUE(velmoramdvriscommand(0x8C0A));
}

TEST(NvnetFuncVocabulary, ResultCodeTexts)
{
    // The texts are compared letter for letter, so a change of wording in the table has to be
    // repeated here.
    EXPECT_EQ(velmoramdvrresultname(rrcvelmoramdvr_success), QStringLiteral("Success"));
    EXPECT_EQ(velmoramdvrresultname(rrcvelmoramdvr_initbusy), QStringLiteral("Initialse Busy"));
    EXPECT_EQ(velmoramdvrresultname(rrcvelmoramdvr_filenamefail), QStringLiteral("Invalid Video File Name"));
    // Codes without a text give an empty string, a negative one included, so the lookup must not
    // use the code as an unchecked index.
    for (int code : {22, 23, 25, 32, 255, -1})
        EXPECT_EQ(velmoramdvrresultname(code), QString()) << code;
}

TEST(NvnetFuncVocabulary, ValuesOnTheWire)
{
    // The channels lie 0x10 apart. The audio rate of channel 6 fits that step: 0x260 + 5 * 0x10 +
    // 0x0C = 0x2BC.
    EXPECT_EQ(pvelmoramdvr_AV1LiveRes, 0x260);
    EXPECT_EQ(pvelmoramdvr_AV2LiveRes, 0x270);
    EXPECT_EQ(pvelmoramdvr_AV6AudioRate, 0x2BC);
    // This is 0x81000001 read as a signed 32-bit number; the codes with the top bit set are
    // negative.
    EXPECT_EQ(NET_RESPONSE_FAILED, -2130706431);
    EXPECT_EQ(NET_UPGRADE_SAME_VERSION, static_cast<std::int32_t>(0x85000002u));
    EXPECT_EQ(doraz_Velmora_textmessage, 0x50001010u);
    EXPECT_EQ(nvsplastsendpacket, 41);
    EXPECT_EQ(doraz_ParameterType_All, 255);
    // Frame kinds read as their ASCII tags, lowest byte first.
    const quint32 gps = doraz_GPS_Frame;
    // Looks at the number as it lies in memory, so the expected text holds on a little-endian
    // machine: 0x73706730 is stored as 30 67 70 73.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(&gps), 4), QByteArray("0gps"));
}

TEST_F(NvnetFuncPages, DefaultVideoPageIs103Bytes)
{
    // Asks for a single group, so the result has none of the error bytes that come first in the
    // whole image.
    const QString page = velmoramdvrgrouppage(defaultVelmoraMDVRParameters(), velmoramdvr_paramgroup__video);
    const QByteArray bytes = vo::codepage::toBytes(page);
    // A fatal check, so a wrong length is reported by itself before the contents are compared.
    ASSERT_EQ(bytes.size(), 103);
    EXPECT_EQ(bytes, hexbytes(defaultvideo));
    EXPECT_TRUE(bytes.startsWith(hexbytes("03 03 00 00 01 0F 01 FA 00")));
}

TEST_F(NvnetFuncPages, DefaultParameterImageIs262Bytes)
{
    // The groups follow one another without padding, so each offset is the sum of the lengths
    // before it: 5 + 103 = 108, then 18 more gives 126, 12 gives 138, 8 gives 146. Widening a
    // field shifts what comes after it.
    QByteArray expected;
    expected += hexbytes("00 00000000");                                          // errorflag, errorcode
    expected += hexbytes(defaultvideo);                                           // video at 5
    expected += hexbytes("0100 0000 0000 0000 0000 0000 0000 68010000");          // power at 108
    expected += hexbytes("3C000000 3C000000 3C000000");                           // system at 126
    expected += hexbytes("0E 00 00000000 100E");                                  // time at 138
    // The three zero groups stand for the texts. The default APN is not empty, as the streamed
    // page shows, so the image holds a placeholder of four zero bytes for a text and not its
    // characters.
    expected += hexbytes("01 00000000 00000000 00000000");                        // gsm at 146
    expected += hexbytes("00 00 00000000 00 00000000 00000000 02 01 00000000");   // wifi at 159
    // Text, port, text, port, text. E2720000 is 0x72E2, that is 29410.
    expected += hexbytes("00000000 E2720000 00000000 E2720000 00000000");         // servers at 180
    expected += hexbytes("00000000 0A000000 0500 00000000 00000000 0F000000 3C000000"
                    "0A00 0000 0000 0100 0000 0000");                        // tracking at 200
    expected += hexbytes("00 00 00 00 00 00 3C00");                               // IO at 238
    expected += hexbytes("00 01 02 0000 0000 0000 0000");                         // Gsensor at 246
    expected += hexbytes("FF FF FF 0000");                                        // Fuel at 257
    // Guards the hand-written bytes themselves: a slip in one group would otherwise appear as a
    // difference in the image.
    ASSERT_EQ(expected.size(), 262);
    EXPECT_EQ(recordimage(defaultVelmoraMDVRParameters()), expected);
}

TEST_F(NvnetFuncPages, PackedGroupPages)
{
    const s_VMDVR_Parameters d = defaultVelmoraMDVRParameters();
    struct Case { std::uint8_t group; const char* bytes; };
    // These groups go out as the bare record image, without a stream header, and match their part
    // of the 262-byte image.
    const Case cases[] = {
        {velmoramdvr_paramgroup__power, "0100 0000 0000 0000 0000 0000 0000 68010000"},
        {velmoramdvr_paramgroup__system, "3C000000 3C000000 3C000000"},
        {velmoramdvr_paramgroup__io, "00 00 00 00 00 00 3C00"},
        {velmoramdvr_paramgroup__fuel, "FF FF FF 0000"},
        {velmoramdvr_paramgroup__gsensor, "00 01 02 0000 0000 0000 0000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vo::codepage::toBytes(velmoramdvrgrouppage(d, c.group)), hexbytes(c.bytes)) << int(c.group);
    EXPECT_EQ(velmoramdvrgrouppage(d, velmoramdvr_paramgroup__tracking).size(), 38);
    // Version and OSD can't be built from the parameter record, so the answer is an empty page.
    EXPECT_TRUE(velmoramdvrgrouppage(d, velmoramdvr_paramgroup__version).isEmpty());
    EXPECT_TRUE(velmoramdvrgrouppage(d, velmoramdvr_paramgroup__OSD).isEmpty());
}

TEST_F(NvnetFuncPages, StreamedGroupPages)
{
    const s_VMDVR_Parameters d = defaultVelmoraMDVRParameters();
    auto page = [&](std::uint8_t g) { return vo::codepage::toBytes(velmoramdvrgrouppage(d, g)); };
    // A streamed page starts with four bytes: in the second, 09 includes the bit for code pages,
    // and 0100 is caller version 1. Then come the fields in record order. The time server text is
    // empty here and takes just a length of 0.
    EXPECT_EQ(page(velmoramdvr_paramgroup__time), hexbytes("01090100 0E 00 00000000 100E"));
    // A text is a 4-byte length, the characters and a 2-byte code page: 03000000, three letters,
    // then E404 for 0x04E4, code page 1252. An empty text ends after its zero length, with no code
    // page.
    EXPECT_EQ(page(velmoramdvr_paramgroup__gsm),
              hexbytes("01090100 01 03000000 61706E E404 00000000 00000000"));
    EXPECT_EQ(page(velmoramdvr_paramgroup__servers),
              hexbytes("01090100 03000000 687562 E404 E2720000"
                  "0E000000 3139322E3136382E31302E313030 E404 E2720000 00000000"));
    // Numbers and texts are mixed in record order. The lengths 0E and 0D are the 14 and 13
    // characters of the two address texts.
    EXPECT_EQ(page(velmoramdvr_paramgroup__wifi),
              hexbytes("01090100 00 00 00000000 00"
                  "0E000000 3139322E3136382E31302E313932 E404"
                  "0D000000 3235352E3235352E3235352E30 E404"
                  "02 01 00000000"));
}

TEST_F(NvnetFuncPages, TextBytes80To9FSurviveThePage)
{
    s_VMDVR_Parameters p = defaultVelmoraMDVRParameters();
    // Code page 1252 gives 80 and 9F characters far outside the byte range and leaves 81
    // unassigned, so these bytes are the ones a careless conversion would lose.
    p.gsm.APN = vo::codepage::toText(hexbytes("80 81 9F"));
    const QString page = velmoramdvrgrouppage(p, velmoramdvr_paramgroup__gsm);
    EXPECT_EQ(vo::codepage::toBytes(page), hexbytes("01090100 01 03000000 80819F E404 00000000 00000000"));
    // Position 9 is the first character of the text: 4 header bytes, 1 for the enabled flag and 4
    // for the length.
    EXPECT_EQ(page.at(9), QChar(0x20AC)); // byte 0x80 reads as the euro sign

    s_VMDVR_Parameters back;
    ASSERT_TRUE(extractvelmoramdvrdata(velmoramdvr_paramgroup__gsm, page, back));
    // Compares the texts after a full turn, so the reader has to undo exactly what the writer did.
    EXPECT_EQ(back.gsm.APN, p.gsm.APN);
    EXPECT_EQ(back.gsm.enabled, 1);
}

TEST_F(NvnetFuncPages, OldVideoPageReadsOverDefaults)
{
    // The older page: enable bytes, four channels, then SD-card mode, output
    // mode and channel at 68 to 70.
    QByteArray old(71, '\0');
    // Gives each byte a value that tells its place: the byte at 68 holds 0x40 + 68 = 0x84. A byte
    // that ends up elsewhere can be traced by its value.
    for (int i = 0; i < old.size(); ++i)
        old[i] = char(0x40 + i);
    // Starting from zeros proves that the values of channels 5 and 6 come from the reader and were
    // not there before.
    s_VMDVR_Parameters p; // all zero
    ASSERT_TRUE(extractvelmoramdvrdata(velmoramdvr_paramgroup__video, vo::codepage::toText(old), p));
    const QByteArray got = recordimage(p.video);
    ASSERT_EQ(got.size(), 103);
    // The leading 68 bytes, 4 plus four channels of 16, have the same place in both layouts.
    EXPECT_EQ(got.left(68), old.left(68));
    // Channels 5 and 6 keep the defaults; the page-wide bytes come from 68 to 70.
    EXPECT_EQ(got.mid(68, 32), hexbytes(DEFAULT_CHANNEL DEFAULT_CHANNEL));
    // The three closing bytes move from 68 to 70 in the old page to 100 to 102 in the record,
    // behind the two added channels.
    EXPECT_EQ(got.mid(100), hexbytes("84 85 86"));
    EXPECT_EQ(p.video.SDcardmode, 0x40 + 68);
    EXPECT_EQ(p.video.videooutchannel, 0x40 + 70);
    EXPECT_EQ(p.video.av5.livestream.BitRate, 250);
}

TEST_F(NvnetFuncPages, OldPowerPageGivesChannelsFiveAndSixNoRecordTime)
{
    // The old page has five 2-byte values and a 4-byte one, 14 bytes against 18 now. Channels 5
    // and 6 belong between them, so the last value has to move back by 4 bytes.
    const QByteArray old = hexbytes("0500 0100 0200 0300 0400 68010000");
    s_VMDVR_Parameters p = defaultVelmoraMDVRParameters();
    // Set to 9 first, so the zeros below show that the reader overwrites these fields instead of
    // leaving them.
    p.power.AV5Timeout = p.power.AV6Timeout = 9;
    ASSERT_TRUE(extractvelmoramdvrdata(velmoramdvr_paramgroup__power, vo::codepage::toText(old), p));
    EXPECT_EQ(recordimage(p.power), hexbytes("0500 0100 0200 0300 0400 0000 0000 68010000"));
}

TEST_F(NvnetFuncPages, VersionPageReadsItsFiveTexts)
{
    s_VMDVR_Versions v;
    // Starts with a value, so the test can tell a text that was read from one that was left alone.
    v.software = QStringLiteral("old");
    // The order is hardware, mcu, kernel, ramdisk, software. The ramdisk text has length 0 and no
    // code page; reading one there would throw the software text out of step.
    const QByteArray page = hexbytes("01090100 02000000 4857 E404 01000000 4D E404 01000000 4B E404"
                                     " 00000000 03000000 312E32 E404");
    ASSERT_TRUE(extractvelmoramdvrversions(vo::codepage::toText(page), v));
    EXPECT_EQ(v.hardware, QStringLiteral("HW"));
    EXPECT_EQ(v.mcu, QStringLiteral("M"));
    EXPECT_EQ(v.kernel, QStringLiteral("K"));
    EXPECT_EQ(v.ramdisk, QString());
    EXPECT_EQ(v.software, QStringLiteral("1.2"));
    // Nine bytes end in the middle of the first text. The read is refused and the versions from
    // the good page stay as they were.
    EXPECT_FALSE(extractvelmoramdvrversions(vo::codepage::toText(page.left(9)), v));
    EXPECT_EQ(v.software, QStringLiteral("1.2"));
}

TEST_F(NvnetFuncPages, AlarmTrackerPageStreamsAndReads)
{
    s_kelb_parameters k;
    // Values with known bytes: 360 becomes 6801, 20 becomes 1400, and port 8300 is 0x206C and
    // becomes 6C20.
    k.IGN_ON_reportinterval = 6;
    k.IGN_OFF_reportinterval = 360;
    k.SpeedLimit = 20;
    k.GPRSAlert = {1, 3, 0, 0, 0};
    k.APN = QStringLiteral("apn");
    k.Port = 8300;
    k.validdata = true;
    const QByteArray page = vo::codepage::toBytes(kelbpopulate(k));
    EXPECT_EQ(page, hexbytes("01090100 01 0600 6801 1400 0103000000 03000000 61706E E404 00000000 6C20 00000000"));
    s_kelb_parameters back;
    ASSERT_TRUE(txt2kelbsetup(vo::codepage::toText(page), back));
    EXPECT_TRUE(back.validdata);
    // Compares the two pages rather than the structs, which covers the fields that a page carries.
    EXPECT_EQ(kelbpopulate(back), kelbpopulate(k));
    // Eight bytes stop halfway through the second report interval. The failed read clears
    // validdata but leaves the earlier port, so a caller has to go by the flag and not by the
    // field values.
    EXPECT_FALSE(txt2kelbsetup(vo::codepage::toText(page.left(8)), back));
    EXPECT_FALSE(back.validdata);
    EXPECT_EQ(back.Port, 8300);
}

TEST_F(NvnetFuncPages, FixedPagesReadByteForByteWithATrailingBlank)
{
    // Tracking with only status bit 13 ("Fuel Drop") set ends in the byte 0x20.
    QByteArray tracking(38, '\0');
    // The last byte is the high half of a 2-byte status word, so 0x20 there is bit 5 + 8 = 13. As
    // text the page ends in a blank, and trimming it would shorten the page and lose the bit.
    tracking[0] = char(80);
    tracking[37] = char(0x20);
    struct Case { std::uint8_t group; QByteArray bytes; };
    const Case cases[] = {
        {velmoramdvr_paramgroup__tracking, tracking},
        {velmoramdvr_paramgroup__io, hexbytes("3F 01 02 04 03 01 3C20")},
        {velmoramdvr_paramgroup__fuel, hexbytes("01 02 FF 7B00")},
        {velmoramdvr_paramgroup__gsensor, hexbytes("02 80 01 FA00 E600 0000 2003")},
        {velmoramdvr_paramgroup__power, hexbytes("0100 0200 0300 0400 0500 0600 0700 20000000")},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, so that nothing read for one group can help the next.
        s_VMDVR_Parameters p;
        ASSERT_TRUE(extractvelmoramdvrdata(c.group, vo::codepage::toText(c.bytes), p)) << int(c.group);
        EXPECT_EQ(vo::codepage::toBytes(velmoramdvrgrouppage(p, c.group)), c.bytes) << int(c.group);
    }
    s_VMDVR_Parameters p;
    ASSERT_TRUE(extractvelmoramdvrdata(velmoramdvr_paramgroup__tracking, vo::codepage::toText(tracking), p));
    // Writing back could hide two errors that cancel out, so the decoded field is checked as well.
    EXPECT_EQ(p.tracking.statuscritical, 1 << 13);
}

TEST_F(NvnetFuncPages, FixedPagesOfOtherLengthsTakeTheirBytesFromTheStart)
{
    s_VMDVR_Parameters p = defaultVelmoraMDVRParameters();
    // Shorter: zero-filled; longer: the record's bytes.
    ASSERT_TRUE(extractvelmoramdvrdata(velmoramdvr_paramgroup__video, vo::codepage::toText(QByteArray(70, '\1')), p));
    // At 70 bytes the page is one short of the older layout of 71, so it is copied from the start
    // and the other 33 bytes become zero. The defaults that were in the record do not survive.
    EXPECT_EQ(recordimage(p.video), QByteArray(70, '\1') + QByteArray(33, '\0'));
    ASSERT_TRUE(extractvelmoramdvrdata(velmoramdvr_paramgroup__power, vo::codepage::toText(QByteArray(20, '\2')), p));
    // Of the 20 bytes the first 18 fill the record and the last two are ignored.
    EXPECT_EQ(recordimage(p.power), QByteArray(18, '\2'));
}

TEST_F(NvnetFuncPages, FullVideoPageReadsDirectly)
{
    QByteArray page = hexbytes(defaultvideo);
    // Changes the first and the last byte of the page, so both ends of the 103 bytes are shown to
    // be read.
    page[0] = char(1);
    page[102] = char(4);
    s_VMDVR_Parameters p;
    ASSERT_TRUE(extractvelmoramdvrdata(velmoramdvr_paramgroup__video, vo::codepage::toText(page), p));
    EXPECT_EQ(p.video.livevideoenabled, 1);
    EXPECT_EQ(p.video.videooutchannel, 4);
    // The last channel, which a page of the older layout would not supply.
    EXPECT_EQ(p.video.av6.HDDRecord.BitRate, 800);
    EXPECT_EQ(p.power.PowerOffDelay, 0); // other groups untouched
}

TEST_F(NvnetFuncPages, BadPagesAreRefusedAndChangeNothing)
{
    const s_VMDVR_Parameters d = defaultVelmoraMDVRParameters();
    struct Case { std::uint8_t group; QByteArray bytes; };
    // The refusals cover an empty page for plain and streamed groups, a wrong caller version, a
    // text length of 5 with two bytes left, a number with half its bytes, and the two groups that
    // have no parameter page.
    const Case cases[] = {
        {velmoramdvr_paramgroup__video, QByteArray()},
        {velmoramdvr_paramgroup__power, QByteArray()},
        {velmoramdvr_paramgroup__time, hexbytes("01090200 0E 00 00000000 100E")},   // caller version 2
        {velmoramdvr_paramgroup__time, hexbytes("01090100 0E 00 05000000 4142")},   // text longer than the data
        {velmoramdvr_paramgroup__time, hexbytes("01090100 0E 00 00000000 10")},     // image cut short
        {velmoramdvr_paramgroup__servers, QByteArray()},
        {velmoramdvr_paramgroup__version, QByteArray(4, '\1')},
        {velmoramdvr_paramgroup__OSD, QByteArray(4, '\1')},
    };
    for (const Case& c : cases) {
        // Works on a copy of the defaults, so a partial read before the error would show as a
        // difference.
        s_VMDVR_Parameters p = d;
        EXPECT_FALSE(extractvelmoramdvrdata(c.group, vo::codepage::toText(c.bytes), p)) << int(c.group);
        EXPECT_EQ(recordimage(p), recordimage(d));
        // The image has zero bytes in place of texts, so it can't reveal a changed text; one is
        // compared by itself.
        EXPECT_EQ(p.servers.gsmhost, d.servers.gsmhost);
    }
}

TEST_F(NvnetFuncPages, StreamedPageWithWordLengthsAndNoCodePageReads)
{
    // Written with 2-byte lengths (bit 4) and without code pages (bit 8 clear).
    const QByteArray page = hexbytes("01050100 05 01 0200 6E74 1C02");
    s_VMDVR_Parameters p;
    ASSERT_TRUE(extractvelmoramdvrdata(velmoramdvr_paramgroup__time, vo::codepage::toText(page), p));
    // In this header 05 takes the place of 09. The text is the 2-byte length 0200 and two letters,
    // and 1C02 follows at once as the interval. A reader that still expected a code page would
    // swallow it.
    EXPECT_EQ(p.time.TimeZone, 5);
    EXPECT_EQ(p.time.synctype, 1);
    EXPECT_EQ(p.time.NTPServer, QStringLiteral("nt"));
    EXPECT_EQ(p.time.syncinterval, 0x021C);
}

TEST_F(NvnetFuncPages, EveryStreamedGroupReadsBack)
{
    s_VMDVR_Parameters p = defaultVelmoraMDVRParameters();
    // Values that differ from a fresh record, so a field that the reader skips would show up in
    // the comparison.
    p.time.NTPServer = QStringLiteral("pool.ntp");
    p.gsm.Username = QStringLiteral("user");
    p.wifi.SSID = QStringLiteral("yard");
    p.wifi.ShareKey = QStringLiteral("k");
    p.servers.smsnumber = QStringLiteral("+27");
    p.tracking.statuscritical = 0xBEEF;
    // Walks the group ids as consecutive numbers. A group without a page inside this range would
    // fail the read, so version and OSD have to lie outside it.
    for (std::uint8_t g = velmoramdvr_paramgroup__video; g <= velmoramdvr_paramgroup__gsensor; ++g) {
        s_VMDVR_Parameters q;
        // Reads into a fresh record, then writes both out again; equal pages mean that nothing the
        // page carries was lost.
        ASSERT_TRUE(extractvelmoramdvrdata(g, velmoramdvrgrouppage(p, g), q)) << int(g);
        EXPECT_EQ(velmoramdvrgrouppage(q, g), velmoramdvrgrouppage(p, g)) << int(g);
    }
}

TEST(NvnetFuncReaders, VideoHeader)
{
    QBuffer b;
    // One byte in front, 12 header bytes and one behind, so a wrong start or length shows up. The
    // frame number has its high byte first: 002A is 42.
    b.setData(hexbytes("FF 002A0501 01000000 02000000 AA"));
    b.open(QIODevice::ReadOnly);
    b.seek(1);
    // With true the header is only looked at and the position returns to 1; with false the reader
    // moves on by 12, to 13.
    const avelmoramdvrvideoheader h = getVelmoraMDVRVideoHeader(b, true);
    ASSERT_TRUE(h.valid);
    EXPECT_EQ(h.frameno, 42);
    EXPECT_EQ(h.headerbyte, 5);
    EXPECT_EQ(h.datatype, 1);
    // The first 4-byte group is the upper half: 1 * 2^32 + 2. That upper half is the one second
    // seen in the date below, which counts days from 30 December 1899, with 25569 for 1 January
    // 1970.
    EXPECT_EQ(h.timemark, 4294967298ull);
    EXPECT_EQ(h.MSDNTime.Microsecond, 0u);
    EXPECT_DOUBLE_EQ(h.MSDNTime.Date, 25569.0 + 1.0 / 86400.0); // 1 January 1970 00:00:01
    EXPECT_EQ(b.pos(), 1);

    getVelmoraMDVRVideoHeader(b, false);
    EXPECT_EQ(b.pos(), 13);
    // One byte left.
    EXPECT_FALSE(getVelmoraMDVRVideoHeader(b, false).valid);
    // A read that fails leaves the position alone, so a caller can try again once more data has
    // come.
    EXPECT_EQ(b.pos(), 13);
}

TEST(NvnetFuncReaders, VideoHeaderNeedsTwelveBytes)
{
    QBuffer b;
    // One byte fewer than a header needs, at the start of the buffer.
    b.setData(QByteArray(11, '\1'));
    b.open(QIODevice::ReadOnly);
    const avelmoramdvrvideoheader h = getVelmoraMDVRVideoHeader(b, false);
    EXPECT_FALSE(h.valid);
    EXPECT_EQ(h.frameno, 0);
    EXPECT_EQ(b.pos(), 0);
}

TEST(NvnetFuncReaders, MessageVersion)
{
    struct Case { QByteArray bytes; int version; };
    // The second byte is a digit character, so 32 gives 2 and 39 gives 9. The first byte plays no
    // part, a letter counts as 0, and fewer than two bytes give 0 as well.
    const Case cases[] = {
        {hexbytes("01 32"), 2}, {hexbytes("01 32 33"), 2}, {hexbytes("01 78"), 0}, {hexbytes("01"), 0}, {QByteArray(), 0}, {hexbytes("00 39"), 9},
    };
    for (const Case& c : cases) {
        QBuffer b;
        b.setData(c.bytes);
        b.open(QIODevice::ReadOnly);
        EXPECT_EQ(getVelmoraMessageVersion(b), c.version) << c.bytes.toHex().constData();
        // With enough data two bytes are consumed, even when the second is no digit; a third is
        // left for the next reader.
        if (c.bytes.size() >= 2) {
            EXPECT_EQ(b.pos(), 2);
        }
    }
}

TEST(NvnetFuncReaders, PositionText)
{
    // 2 January 2000 00:00:01, longitude 0, latitude 0, speed 10, heading 360.
    const QString base = QStringLiteral("00020001" "5265C0" "2932E0" "000A" "0168");
    // The text has 8 + 6 + 6 + 4 + 4 + 4 = 32 digits. The coordinates carry an offset: 0x5265C0 is
    // 5400000 and 0x2932E0 is 2700000, and both read as 0 degrees. The date is one day and one
    // second past day 36526.
    doraz_gpsrecord r = nvnetvelmorapos2gen3pos(base + QStringLiteral("0100"));
    ASSERT_TRUE(r.valid);
    EXPECT_DOUBLE_EQ(r.datetime, 36527.0 + 1.0 / 86400.0);
    EXPECT_DOUBLE_EQ(r.longitude, 0.0);
    EXPECT_DOUBLE_EQ(r.latitude, 0.0);
    EXPECT_EQ(r.speed, 10);
    EXPECT_EQ(r.heading, 360);
    EXPECT_EQ(r.statusbits, 1u);
    // The text has no field for fuel or distance, so these hold fixed values, 255 for the fuel.
    EXPECT_EQ(r.fuel, 255);
    EXPECT_EQ(r.odo, 0u);
    EXPECT_FALSE(r.trueodo);
    EXPECT_TRUE(r.statusstr.isEmpty());

    // The status word has its low byte first. 0100 is therefore word bit 0, while 0001 is word bit
    // 8, which is mapped to status bit 4.
    EXPECT_EQ(nvnetvelmorapos2gen3pos(base + QStringLiteral("0001")).statusbits, 1u << 4);
    // Every mapped word bit; word bits 7, 14 and 15 are ignored.
    const std::uint64_t all = (1u << 0) | (1u << 1) | (1u << 21) | (1u << 11) | (1u << 10) | (1u << 9) |
                              (1u << 15) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 22);
    // With all 16 word bits set, 13 status bits come out, in an order of their own.
    EXPECT_EQ(nvnetvelmorapos2gen3pos(base + QStringLiteral("FFFF")).statusbits, all);
    // The three ignored bits alone: 80 is bit 7 in the low byte and C0 is bits 14 and 15 in the
    // high byte.
    EXPECT_EQ(nvnetvelmorapos2gen3pos(base + QStringLiteral("80C0")).statusbits, 0u);
    // 30 characters: only the low byte of the status word.
    EXPECT_EQ(nvnetvelmorapos2gen3pos(base + QStringLiteral("01")).statusbits, 1u);
}

TEST(NvnetFuncReaders, PositionTextInvalid)
{
    // Cut to 29 characters it is one short of the shortest form that is accepted. The other texts
    // spoil one field at a time; Qt's own number conversion lets outer blanks, signs and a 0x
    // prefix through, so the digits need a check of their own.
    const QString good = QStringLiteral("00020001" "5265C0" "2932E0" "000A" "0168" "0100");
    // A blank or a sign at either end of a field is no hexadecimal digit either.
    for (const QString& text : {QString(), good.left(29), QStringLiteral("0002000X5265C02932E0000A01680100"),
                                QStringLiteral("00020001" "5265C0" "2932E0" "00 A" "0168" "0100"),
                                QStringLiteral(" 0020001" "5265C0" "2932E0" "000A" "0168" "0100"),
                                QStringLiteral("00020001" "-265C0" "2932E0" "000A" "0168" "0100"),
                                QStringLiteral("00020001" " 265C0" "2932E0" "000A" "0168" "0100"),
                                QStringLiteral("00020001" "5265C0" "+932E0" "000A" "0168" "0100"),
                                QStringLiteral("00020001" "5265C0" "2932E " "000A" "0168" "0100"),
                                QStringLiteral("00020001" "5265C0" "2932E0" "+00A" "0168" "0100"),
                                QStringLiteral("00020001" "5265C0" "2932E0" "000A" "0x68" "0100"),
                                QStringLiteral("00020001" "5265C0" "2932E0" "000A" "0168" " 100"),
                                QStringLiteral("00020001" "5265C0" "2932E0" "000A" "0168" "01-1")}) {
        const doraz_gpsrecord r = nvnetvelmorapos2gen3pos(text);
        EXPECT_FALSE(r.valid) << text.toStdString();
        // A refused text must leave no status bits behind, even where the fault is in the status
        // field itself.
        EXPECT_EQ(r.statusbits, 0u);
    }
}

TEST(NvnetFuncReaders, VideoFrameHeaderImage)
{
    a_VMDVR_VideoFrameHeader h;
    h.Frameno = 42;
    h.FrameLen = 0x01020304;
    h.Frametype = vvdtgps;
    h.TimeMark = 4294967298ull;
    // The image is packed, 2 + 4 + 1 + 8 = 15 bytes, with no filler before the wider fields.
    // Numbers go low byte first, the frame number included, unlike the header read from a stream
    // above.
    EXPECT_EQ(recordimage(h), hexbytes("2A00 04030201 04 0200000001000000"));
}
