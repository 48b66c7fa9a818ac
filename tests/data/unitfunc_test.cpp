/*
 * Checks the setup pages that units receive, the status code strings built from their status bits,
 * and the conversion of pages to records and back. A page is carried as a QString whose characters
 * stand for bytes, and vo::codepage turns it into bytes and back for the comparisons.
 * getdefaultunitsetup picks a page by device type and parameter group, extractvelmoraplusdata
 * fills the part of avelmoraplusrecords that the group selects, and velmorapluspopulate writes
 * that part out again.
 */
#include "data/unitfunc.h"

#include "data/nvnetfunc.h"
#include "platform/codepage/codepage.h"

#include "support/recordersitefixture.h"

#include <gtest/gtest.h>

namespace {

class UnitFuncDefaults : public RecorderSiteFixture {
protected:
    // Gives the default page as bytes, so that the tests compare bytes and not text.
    QByteArray page(adevicetype t, std::uint8_t group) { return vo::codepage::toBytes(getdefaultunitsetup(t, group)); }
};

} // namespace

TEST_F(UnitFuncDefaults, PairsWithoutDefaultAreEmpty)
{
    struct Case { adevicetype type; std::uint8_t group; };
    const Case cases[] = {
        {dtvelmoramdvr, velmoramdvr_paramgroup__version}, {dtvelmoramdvr, velmoramdvr_paramgroup__OSD},
        {dtnvnet, doraz_ParameterType_Security},          {dtnvnet, doraz_ParameterType_OSD},
        {dtnvnet, doraz_ParameterType_All},               {dtvelmoraplus, velmora_config_Null},
        {dtvelmoraplus, 6},                               {dtvelmora, velmora_config_unit},
        {dthongdian, 2},                                  {dtnoncomms, 1},
    };
    // A pair without a default gives an empty text and no error. The same type can have pages for
    // other groups, as dtvelmoraplus does.
    for (const Case& c : cases)
        EXPECT_TRUE(getdefaultunitsetup(c.type, c.group).isEmpty()) << int(c.type) << "/" << int(c.group);
}

TEST_F(UnitFuncDefaults, OwnTrackingUnitPages)
{
    EXPECT_EQ(page(dtvelmoraplus, velmora_config_unit),
              hexbytes("0500000001120A00020000000200000000000000000000000100000001FD1300"
                  "01000000020000000000000000C819021E00000000FC13000F00000001B14600"
                  "010000000348CD0E0A00000000B0460102000000017646000500000002000000"
                  "03000500640000010F000000"));
    EXPECT_EQ(page(dtvelmoraplus, velmora_config_speedidlebrake), hexbytes("78 00 00 00 07 00 01 00"));
    // The pages with texts start with the bytes 01 09 01 00; each text follows as a four-byte
    // length, its bytes and the code page 1252 (E4 04).
    EXPECT_EQ(page(dtvelmoraplus, velmora_config_smsnumber), hexbytes("01090100 03000000 313233 E404"));
    // Two texts, \"apn\" and \"hub\", then the one-byte hostisIP and the port, low byte first: D7
    // 72 is 29399.
    EXPECT_EQ(page(dtvelmoraplus, velmora_config_gprs),
              hexbytes("01090100 03000000 61706E E404 03000000 687562 E404 00 D772"));
    EXPECT_EQ(page(dtvelmoraplus, velmora_config_driverid), hexbytes("01"));
}

TEST_F(UnitFuncDefaults, DorazRecorderPages)
{
    struct Case { std::uint8_t group; QByteArray bytes; };
    // These pages have fixed lengths, and the zero fill is written as the full length minus the
    // bytes already given. The 3G page has 4 + 8 + 20 + 4 = 36 bytes before its fill and 188 in
    // all; the Wifi page has 12 + 64 + 4 = 80 and 124 in all. In the Record page, 8 leading bytes
    // and four equal groups of 12 make the 56.
    const Case cases[] = {
        {doraz_ParameterType_Base, hexbytes("00001E000E000000 3030303030") + QByteArray(95, '\0')},
        {doraz_ParameterType_Record,
         hexbytes("0001010100001E00010000011900010040061C00010000011900010040061C00"
             "010000011900010040061C00010000011900010040061C00") + QByteArray(216 - 56, '\0')},
        {doraz_ParameterType_Power, hexbytes("01 00 05 00 58 4D 00 00 78 4A 01 00")},
        {doraz_ParameterType_IO,
         hexbytes("0000000000000000000100000000000000000000010000000000000000010000"
             "0000000000000000020000000000000000010000000000000000000003000000"
             "0000000000010000000000000000000004000000000000000001000000000000"
             "0000000005000000000000000001000000000000000000000000000000000000"
             "0001000000000000000000000000000000000000000100000000000000000000")},
        {doraz_ParameterType_Network,
         hexbytes("C0A801C3FFFFFF00C0A801012010000000000000010073727600000000000000"
             "0000000000000000000000000000000000000000000000000000000000000000"
             "00000000000000000000000000000000000000000A010203E2720000C0A80064"
             "E2720000")},
        {doraz_ParameterType_Translate, hexbytes("05 1E 01 01 05 01 01 00 00 00 00 00")},
        {doraz_ParameterType_3G, hexbytes("01000000 696E7465726E6574") + QByteArray(20, '\0') + hexbytes("2A393923") +
                                     QByteArray(188 - 36, '\0')},
        {doraz_ParameterType_Wifi, hexbytes("C0A800C0 C0A80001 FFFFFF00") + QByteArray(64, '\0') + hexbytes("57494649") +
                                       QByteArray(124 - 80, '\0')},
        {doraz_ParameterType_GSensorAlarm, hexbytes("00000040 00000040 00000040 00000000")},
        {doraz_ParameterType_SubStream, hexbytes("A0 00 0A 00 00 00 32 00 02 00 03 00")},
        {doraz_ParameterType_OverSpeed, hexbytes("78 00 00 00 03 00 00 00")},
        {doraz_ParameterType_SD, QByteArray(8, '\0')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page(dtnvnet, c.group).toHex(), c.bytes.toHex()) << int(c.group);

    // Too long to spell out: 800 bytes that are zero except for a 2 at 0, 200 and 400. The byte at
    // 600 stays zero.
    const QByteArray motion = page(dtnvnet, doraz_ParameterType_Motion);
    ASSERT_EQ(motion.size(), 800);
    QByteArray expected(800, '\0');
    expected[0] = expected[200] = expected[400] = char(2);
    EXPECT_EQ(motion, expected);
}

TEST_F(UnitFuncDefaults, LongServerHostNameStopsAtTheServerAddress)
{
    arecordersitedefaults d = recordersitedefaults();
    // Longer than the field, which runs from byte 22 to 83.
    d.serverhostname = QString(100, QLatin1Char('h'));
    setrecordersitedefaults(d);
    const QByteArray b = page(dtnvnet, doraz_ParameterType_Network);
    ASSERT_EQ(b.size(), 100);
    // The name is cut to 62 bytes with no closing zero, and the server address at 84 keeps its
    // place.
    EXPECT_EQ(b.mid(22, 62), QByteArray(62, 'h'));
    EXPECT_EQ(b.mid(84, 4), hexbytes("0A010203"));
}

TEST_F(UnitFuncDefaults, MdvrPagesComeFromTheRecorderDefaults)
{
    // Both recorder types must give the same pages. The time page is compared in full, the video
    // page by length and first bytes, the other two by length alone.
    for (adevicetype t : {dtvelmoramdvr, dtvelmoraR7410}) {
        const QByteArray video = page(t, velmoramdvr_paramgroup__video);
        EXPECT_EQ(video.size(), 103);
        EXPECT_TRUE(video.startsWith(hexbytes("03 03 00 00 01 0F 01 FA 00")));
        EXPECT_EQ(page(t, velmoramdvr_paramgroup__time), hexbytes("01090100 0E 00 00000000 100E"));
        EXPECT_EQ(page(t, velmoramdvr_paramgroup__power).size(), 18);
        EXPECT_EQ(page(t, velmoramdvr_paramgroup__tracking).size(), 38);
    }
}

TEST_F(UnitFuncDefaults, AlarmTrackerPageIsTheSameForEveryGroup)
{
    // The group is ignored, even at 255. The page carries the same texts and the same port bytes
    // D7 72 as the GPRS page above.
    const QByteArray expected = hexbytes("01090100 01 0600 6801 0000 0103000000"
                                    "03000000 61706E E404 03000000 687562 E404 D772 00000000");
    for (std::uint8_t g : {0, 1, 7, 255})
        EXPECT_EQ(page(dtkelbalarm, g), expected) << int(g);
}

TEST(UnitFuncStatus, IgnitionAndStatusCodes)
{
    struct Case {
        adevicetype type;
        std::uint64_t previous, current;
        std::uint16_t speed;
        bool compare;
        const char* start;
        const char* expected;
    };
    // Bit 0 is the ignition. The other bits are shifted from 1ull because positions above 31 do
    // not fit an int.
    const std::uint64_t b0 = 1;
    // With compare set, the ignition code depends on both states: 01 switched on, 02 switched off,
    // 05 still off, and while it stays on 03 when moving or 04 when standing. Without compare the
    // previous state does not count, so 0 to on at speed 0 gives 04, not 01. Codes are appended to
    // the start text (\"AB\" becomes \"AB05\"). Two bits may share a code, which then appears
    // twice, as 1B does for dtnvnet, and bits without a code for the type add nothing.
    const Case cases[] = {
        {dtvelmoramdvr, b0, 0, 0, true, "", "02"},
        {dtvelmoramdvr, b0, b0, 0, true, "", "04"},
        {dtvelmoramdvr, b0, b0, 30, true, "", "03"},
        {dtvelmoramdvr, 0, b0, 0, true, "", "01"},
        {dtvelmoramdvr, 0, 0, 0, true, "", "05"},
        {dtvelmoramdvr, 0, 7, 10, false, "", "030608"},
        {dtvelmoramdvr, b0, 0, 10, false, "", "05"},
        {dtvelmoramdvr, 0, b0, 0, false, "", "04"},
        {dtkorvellane, b0, b0, 10, true, "", ""},          // no ignition code for this type
        {dtkorvellane, b0, b0, 10, false, "", "03"},
        {dtvelmoraplus, 0, 0, 0, true, "AB", "AB05"},
        {dtnvnet, 0, (1ull << 17) | (1ull << 19), 0, true, "", "051B1B"},
        {dtkelbalarm, 0, (1ull << 20) | (1ull << 37) | (1ull << 42) | (1ull << 46) | (1ull << 63), 0, true, "", "05"},
        // Codes follow the table order, not the bit order: 22-24 come before 9.
        {dtvelmora, 0, (1ull << 9) | (1ull << 22) | (1ull << 24), 0, true, "", "0527290F"},
        {dtvelmoraR7410, 0, (1ull << 45) | (1ull << 43) | (1ull << 36) | (1ull << 25) | (1ull << 21), 0, true, "",
         "05262A353739"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buildstatuscodestring(c.type, c.previous, c.current, QString::fromLatin1(c.start), c.speed,
                                        c.compare),
                  QString::fromLatin1(c.expected))
            << int(c.type) << " " << c.current;
}

TEST_F(UnitFuncDefaults, DefaultUnitPageReadsAndComesBackWithFillBytesZero)
{
    avelmoraplusrecords r;
    ASSERT_TRUE(extractvelmoraplusdata(velmora_config_unit, getdefaultunitsetup(dtvelmoraplus, velmora_config_unit), r));
    // samplerate fills bytes 0 to 3 and sampleunit byte 4; the fill after it lets the next number
    // start at 8. The template holds 12 0A in that gap, and the read must not take those bytes
    // into a value.
    EXPECT_EQ(r.unit.Timesets[0].samplerate, 5u);
    EXPECT_EQ(r.unit.Timesets[0].sampleunit, 1);
    EXPECT_EQ(r.unit.timeforesleep, 3);
    EXPECT_EQ(r.unit.delayedign, 100);
    EXPECT_EQ(r.unit.immediatereport, 15u);
    // The template's bytes at 5, 6 and 103 are fill: written back as 0.
    EXPECT_EQ(vo::codepage::toBytes(velmorapluspopulate(velmora_config_unit, r)),
              hexbytes("0500000001000000020000000200000000000000000000000100000001000000"
                       "010000000200000000000000000000001E000000000000000F00000001000000"
                       "01000000030000000A0000000000000002000000010000000500000002000000"
                       "03000500640000000F000000"));
}

TEST(UnitFuncPages, EveryPageReadsAndWritesByteForByte)
{
    // Each page ends in a byte 0x20 where a value allows it: the GPRS port 8300
    // (6C 20), the vehicle code 32.
    struct Case { std::uint8_t group; QByteArray bytes; };
    // As text, 0x20 is a trailing space, so trimming a page anywhere on the way would lose its
    // last byte and fail here.
    const Case cases[] = {
        {velmora_config_speedidlebrake, hexbytes("7800 0700 0900 0A20")},
        {velmora_config_smsnumber, hexbytes("01090100 04000000 2B323720 E404")},
        {velmora_config_gprs, hexbytes("01090100 03000000 61706E E404 04000000 686F7374 E404 01 6C20")},
        {velmora_config_driverid, hexbytes("20")},
    };
    for (const Case& c : cases) {
        avelmoraplusrecords r;
        ASSERT_TRUE(extractvelmoraplusdata(c.group, vo::codepage::toText(c.bytes), r)) << int(c.group);
        // Populating from the record just read must give the same bytes, so neither direction may
        // drop or reorder a field.
        EXPECT_EQ(vo::codepage::toBytes(velmorapluspopulate(c.group, r)), c.bytes) << int(c.group);
    }
    avelmoraplusrecords r;
    // Relies on the GPRS page being the third row of the table.
    ASSERT_TRUE(extractvelmoraplusdata(velmora_config_gprs, vo::codepage::toText(cases[2].bytes), r));
    EXPECT_EQ(r.gprs.portno, 8300);
    EXPECT_EQ(r.gprs.host, QStringLiteral("host"));
    EXPECT_EQ(r.gprs.hostisIP, 1);
    // A page that is a single space is a valid value, not an empty page.
    ASSERT_TRUE(extractvelmoraplusdata(velmora_config_driverid, QStringLiteral(" "), r));
    EXPECT_EQ(r.driver.vehiclecodeno, 32);
}

TEST(UnitFuncPages, ShortPagesZeroFillAndBadPagesChangeNothing)
{
    avelmoraplusrecords r;
    // Set beforehand so that the zero fill is visible: the page ends before this field, which must
    // become 0 and not keep the 9.
    r.speedbrake.deceleratetime = 9;
    // Three bytes of an eight-byte record: 78 00 is 120, and the lone 07 is the low byte of the
    // next value, whose missing high byte counts as 0.
    ASSERT_TRUE(extractvelmoraplusdata(velmora_config_speedidlebrake, vo::codepage::toText(hexbytes("7800 07")), r));
    EXPECT_EQ(r.speedbrake.speedvalue, 120);
    EXPECT_EQ(r.speedbrake.excessidlevalue, 7);
    EXPECT_EQ(r.speedbrake.deceleratetime, 0);
    // A padded page reads its record's bytes.
    ASSERT_TRUE(extractvelmoraplusdata(velmora_config_driverid, vo::codepage::toText(hexbytes("05 00 00")), r));
    EXPECT_EQ(r.driver.vehiclecodeno, 5);

    // Marks the record, so that a failed read that still writes shows up. The driver's 5 from the
    // read above serves the same way.
    r.sms.smsnumber = QStringLiteral("kept");
    // Zero fill does not help here: the page stops inside its four-byte header. An empty page and
    // an unknown group are refused too.
    EXPECT_FALSE(extractvelmoraplusdata(velmora_config_smsnumber, vo::codepage::toText(hexbytes("0109")), r));
    EXPECT_FALSE(extractvelmoraplusdata(velmora_config_driverid, QString(), r));
    EXPECT_FALSE(extractvelmoraplusdata(6, QStringLiteral("x"), r));
    EXPECT_EQ(r.sms.smsnumber, QStringLiteral("kept"));
    EXPECT_EQ(r.driver.vehiclecodeno, 5);
    EXPECT_TRUE(velmorapluspopulate(velmora_config_Null, r).isEmpty());
}
