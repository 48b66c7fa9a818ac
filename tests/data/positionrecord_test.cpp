/*
 * Checks the conversions of a position report and the functions that read its status text. A
 * report goes to JSON and back, and into a user interface record that travels as text with one
 * character per byte. Status text is a row of two-digit hexadecimal codes, from which the
 * functions pick the active status, the driving state, the map symbol and a description. The tests
 * share no changing state: samplepos and smalltable build new input at each call.
 */
#include "data/gen3func.h"
#include "data/uKBDynamic.h"
#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDate>
#include <QTime>

namespace {

// Builds a filled report whose numbers mostly differ from each other, so that two swapped fields
// would show up in the comparisons.
apositionrecord samplepos()
{
    apositionrecord p;
    p.valid = true;
    p.date = EncodeDateTime(QDate(2024, 3, 5), QTime(10, 20, 30));
    p.longitude = 18.4241;
    p.latitude = -33.9249;
    p.speed = 55;
    // The top bit is set on purpose. The JSON carries only 0x0123, which is 291.
    p.heading = 0x8123;
    p.altitude = 12;
    p.validodo = true;
    // Above 2147483647, the largest signed 32-bit value, so a signed conversion on the way would
    // turn it negative.
    p.odometer = 4000000000u;
    p.validhours = true;
    p.hourmeter = 77;
    p.fuellevel = 40;
    p.fueltank1 = 1;
    p.fueltank2 = 2;
    p.fueltank3 = 3;
    p.gleftright = 4;
    p.gfrontback = 5;
    p.gtopbottom = 6;
    p.accuracy = -3;
    p.cameraimage = true;
    p.statusbytes = QStringLiteral("0306");
    p.addnos = QStringLiteral("<A>1</A>");
    p.statuslink = QStringLiteral("link");
    // C3 A9 is the UTF-8 form of an accented e. With the quotes it gives the description two kinds
    // of character that need escaping.
    p.posdescription = QString::fromUtf8("Caf\xC3\xA9 \"Rond\" Street");
    p.ghosttrack = QStringLiteral("g");
    return p;
}

// The index is the status code. 59 rows cover codes 0 to 58, and row 0 keeps its default values
// because the loop starts at 1. The colour repeats the code, so a result shows which row it came
// from.
std::vector<zqstatusrecord> smalltable()
{
    std::vector<zqstatusrecord> t(59);
    for (std::size_t c = 1; c < t.size(); ++c) {
        t[c].description = QStringLiteral("S%1").arg(c);
        t[c].priority = 50;
        t[c].colour = static_cast<std::int32_t>(c);
    }
    // A lower number ranks higher: code 40 goes before 8, 8 before 3, and 3 before the rest at 50.
    t[3].priority = 5;
    t[8].priority = 1;
    t[40].priority = 0;
    return t;
}

} // namespace

TEST(PositionRecordJson, KeysInOrderAndValuesBack)
{
    const apositionrecord p = samplepos();
    const QString text = buildpositionstring(p);
    // The ordered type keeps the keys as written; the plain json type would sort them by name and
    // hide a change of order.
    const auto j = nlohmann::ordered_json::parse(text.toStdString());
    std::vector<std::string> keys;
    for (const auto& item : j.items())
        keys.push_back(item.key());
    const std::vector<std::string> expected = {
        "date", "longitude", "latitude", "speed", "heading", "altitude", "validodo", "odometer", "validhours",
        "hourmeter", "fuellevel", "fueltank1", "fueltank2", "fueltank3", "gleftright", "gfrontback", "gtopbottom",
        "accuracy", "cameraimage", "statusbytes", "statuslink", "addnos", "posdescription", "ghosttrack"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(j["heading"], 291);
    EXPECT_EQ(j["date"], date2int(p.date));
    // The escaped description holds neither the accented letter nor the quote.
    const std::string desc = j["posdescription"];
    // Parsing has already undone JSON's own escapes, so the description must carry a further layer
    // of escaping inside its value.
    EXPECT_EQ(desc.find('"'), std::string::npos);
    EXPECT_EQ(desc.find("\xC3\xA9"), std::string::npos);

    const apositionrecord r = extractpositionrecord(text);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.heading, 291);
    // Dates are compared as the integers that the text carries, not as the original date values.
    EXPECT_EQ(date2int(r.date), date2int(p.date));
    EXPECT_DOUBLE_EQ(r.longitude, p.longitude);
    EXPECT_DOUBLE_EQ(r.latitude, p.latitude);
    EXPECT_EQ(r.odometer, p.odometer);
    EXPECT_EQ(r.accuracy, -3);
    EXPECT_EQ(r.fueltank3, 3);
    EXPECT_TRUE(r.cameraimage);
    EXPECT_EQ(r.posdescription, p.posdescription);
    EXPECT_EQ(r.addnos, p.addnos);
    EXPECT_EQ(r.statusbytes, p.statusbytes);
    // The text has no key for statusbits, so it stays 0 even though status bytes were read.
    EXPECT_EQ(r.statusbits, 0u);
}

TEST(PositionRecordJson, DefaultsAndRepairs)
{
    // Blank text and an empty object differ. Blank text gives an invalid record with the defaults
    // 255 and 32768, whereas "{}" below gives a valid one in which missing numbers are 0.
    const apositionrecord blank = extractpositionrecord(QStringLiteral("   "));
    EXPECT_FALSE(blank.valid);
    EXPECT_EQ(blank.fuellevel, 255);
    EXPECT_EQ(blank.fueltank1, 32768);
    EXPECT_EQ(blank.fueltank3, 32768);
    EXPECT_EQ(DateOf(blank.date), QDate(2000, 1, 1));

    const apositionrecord none = extractpositionrecord(QStringLiteral("{}"));
    EXPECT_TRUE(none.valid);
    EXPECT_EQ(none.fuellevel, 0);
    EXPECT_EQ(none.fueltank2, 0);
    EXPECT_EQ(none.speed, 0);
    EXPECT_TRUE(none.addnos.isEmpty());

    // The closing tag lacks its last character, and reading puts it back. The two halves show the
    // rounding: 12.5 goes down to 12 and 13.5 up to 14, each to the even neighbour.
    const apositionrecord fixed =
        extractpositionrecord(QStringLiteral("{\"addnos\":\"<A>1</A\",\"speed\":12.5,\"altitude\":13.5}"));
    EXPECT_EQ(fixed.addnos, QStringLiteral("<A>1</A>"));
    EXPECT_EQ(fixed.speed, 12);    // half to even
    EXPECT_EQ(fixed.altitude, 14);

    // The four failures are an array instead of an object, text that breaks off, a word for a
    // number, and 1 for a boolean, which is not taken as true.
    EXPECT_THROW(extractpositionrecord(QStringLiteral("[1,2]")), std::runtime_error);
    EXPECT_THROW(extractpositionrecord(QStringLiteral("{\"speed\":")), std::runtime_error);
    EXPECT_THROW(extractpositionrecord(QStringLiteral("{\"speed\":\"fast\"}")), std::runtime_error);
    EXPECT_THROW(extractpositionrecord(QStringLiteral("{\"validodo\":1}")), std::runtime_error);
}

TEST(PositionRecordStream, TextFormKeepsEveryByte)
{
    // The id is made of the bytes 80, 81, 8F and 9F. Windows-1252 assigns no character to 81 and
    // 8F, so a lossy text conversion would damage it.
    auipositionrecord r = posrecord2uiposrecord(0x9F8F8180, samplepos(), QStringLiteral("0306"));
    // U+0080 and U+20AC both occur here and must come back as different characters, although a
    // byte 0x80 is itself shown as the euro sign.
    r.videoinfo = QString::fromUtf16(u"\u0080\u0081\u008D\u008F\u0090\u009D\u009F\u20AC");
    r.videoport = 0x9D90;
    const QString text = posrecord2str(r);
    ASSERT_FALSE(text.isEmpty());
    // Four characters stand in front of the record. The asset id follows with its lowest byte
    // first, which is 0x80.
    EXPECT_EQ(text.at(4), QChar(0x20AC)); // byte 0x80 is the euro sign
    const auipositionrecord back = str2posrecord(text);
    EXPECT_TRUE(TKBDynamic::Compare(&r, &back, auipositionrecord_type()));
    EXPECT_EQ(back.videoinfo, r.videoinfo);
    EXPECT_EQ(back.assetid, 0x9F8F8180u);

    // Not a version-1 stream: the empty record.
    EXPECT_EQ(str2posrecord(QStringLiteral("garbage")).assetid, 0u);
    EXPECT_EQ(str2posrecord(QString()).assetid, 0u);

    asnapshotpositionrecord snap;
    snap.valid = true;
    snap.reqid = 7;
    snap.status = QStringLiteral("03");
    snap.ignstatus = 1;
    const QString stext = vo::codepage::toText(TKBDynamic::toBytes(snap, asnapshotpositionrecord_type()));
    // Each byte becomes one character, so the length of the text checks the stream's layout: 63 in
    // all.
    EXPECT_EQ(stext.size(), 4 + 55 + 4);
    const asnapshotpositionrecord sback = txt2snapposition(stext);
    EXPECT_EQ(sback.reqid, 7);
    EXPECT_EQ(sback.status, QStringLiteral("03"));
    EXPECT_EQ(sback.ignstatus, 1);
}

TEST(PositionRecordStream, UiRecordFromAReport)
{
    const apositionrecord p = samplepos();
    // The status is handed over separately. "0106" must win over the "0306" that the report itself
    // holds.
    const auipositionrecord r = posrecord2uiposrecord(42, p, QStringLiteral("0106"));
    EXPECT_EQ(r.assetid, 42u);
    EXPECT_TRUE(r.posvalid);
    EXPECT_TRUE(r.posrecordvalid);
    EXPECT_TRUE(r.pospopulated);
    // The flag stays false even though the description text is copied, as checked further down.
    EXPECT_FALSE(r.posdescpopulated);
    EXPECT_FALSE(r.connectvalid);
    EXPECT_EQ(r.posdate, date2int(p.date));
    EXPECT_EQ(r.odo, p.odometer);
    EXPECT_EQ(r.fuel, 40);
    EXPECT_EQ(r.fuellevel, 40);
    EXPECT_EQ(r.status, QStringLiteral("0106"));
    EXPECT_EQ(r.posdesc, p.posdescription);
    EXPECT_TRUE(r.driver.isEmpty());
    EXPECT_EQ(r.maporg, 0u);
}

TEST(PositionStatus, ExtractStatusValues)
{
    const auto table = smalltable();
    // ZZ is no hexadecimal number and is passed over. Of 3 and 8, code 8 has the better priority,
    // so it becomes active and leads the description although it comes second in the text.
    const astatusresultrecord all = extractstatusvalues(QStringLiteral("0308ZZ"), table, {}, true, false, false);
    EXPECT_TRUE(all.valid);
    EXPECT_EQ(all.activecode, 8);
    EXPECT_EQ(all.activestatus, QStringLiteral("S8"));
    EXPECT_EQ(all.activecolour, 8);
    EXPECT_EQ(all.description, QStringLiteral("S8,S3"));

    // With these flags the active status is left out of the description, so only S3 remains.
    const astatusresultrecord rest = extractstatusvalues(QStringLiteral("0308ZZ"), table, {}, false, false, true);
    EXPECT_EQ(rest.description, QStringLiteral("S3"));

    // Code 0 and codes beyond the table are ignored; the odd last character too.
    const astatusresultrecord odd = extractstatusvalues(QStringLiteral("00FF030"), table, {}, true, false, true);
    EXPECT_EQ(odd.activecode, 3);
    EXPECT_EQ(odd.description, QStringLiteral("S3"));

    // A skipped first code sets no active status.
    const astatusresultrecord skip = extractstatusvalues(QStringLiteral("0328"), table, {}, true, true, true);
    EXPECT_EQ(skip.activecode, 0);
    EXPECT_EQ(skip.description, QStringLiteral("S3"));

    EXPECT_FALSE(extractstatusvalues(QStringLiteral("  "), table, {}, true, false, false).valid);
}

TEST(PositionStatus, DrivingStateHelpers)
{
    // The result depends on the previous code, the new text and the moving value. After 02, a new
    // 03 with 12 gives 01; after 03, another 03 with 0 gives 04. After 05, text without a driving
    // code gets the old 05 put in front: "16" becomes "0516".
    struct Case { const char* prev; const char* now; std::uint32_t moving; const char* expect; };
    const Case cases[] = {
        {"02", "0306", 12, "0106"}, {"03", "05", 0, "02"},   {"05", "16", 0, "0516"},
        {"", "0306", 0, "0306"},    {"03", "0306", 0, "0406"}, {"04", "0106", 5, "0306"},
        {"02", "05", 0, "05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modifydrivingstatus(QString::fromLatin1(c.prev), QString::fromLatin1(c.now), c.moving),
                  QString::fromLatin1(c.expect))
            << c.prev << " " << c.now;

    EXPECT_EQ(getdrivingstatus(QStringLiteral("0806")), 0);
    // The unreadable pair is skipped and 08 is no driving state, so the search goes on to 04.
    // "0806" has none and gives 0.
    EXPECT_EQ(getdrivingstatus(QStringLiteral("zz0804")), 4);
    // The pairs are 03, 2E, xx, 2F, 06 and 30. The warnings 2E, 2F and 30 go, and so does the
    // unreadable pair.
    EXPECT_EQ(removewarningstatus(QStringLiteral("032Exx2F0630")), QStringLiteral("0306"));
    EXPECT_TRUE(CheckforGPSUnlock(QStringLiteral("0306")));
    EXPECT_FALSE(CheckforGPSUnlock(QStringLiteral("0360")));
    EXPECT_TRUE(GPSIsUnlocked(2));
    EXPECT_FALSE(GPSIsUnlocked(1));
    // Lower-case digits count too: "0a" is 10. In the next line the single 0 left at the end must
    // not be read as code 0.
    EXPECT_TRUE(CheckforStatus(QStringLiteral("030a"), {10}));
    EXPECT_FALSE(CheckForaStatus(QStringLiteral("030"), {0}));
}

TEST(PositionStatus, MapSymbolsByAge)
{
    const TDateTime now = GMTNow();
    // One unit is a day, so 2.0 / 24 is two hours and 10.0 / 1440 is ten minutes.
    auto ago = [now](double days) { return date2int(now - days); };
    EXPECT_EQ(getmapstatusid(QStringLiteral("0306"), ago(2.0 / 24)), 6);
    // Code 6 is replaced by 99 by the time it is two days old, while code 5 still holds at three
    // days and gives way by eight.
    EXPECT_EQ(getmapstatusid(QStringLiteral("0306"), ago(2)), 99);
    EXPECT_EQ(getmapstatusid(QStringLiteral("05"), ago(3)), 5);
    EXPECT_EQ(getmapstatusid(QStringLiteral("05"), ago(8)), 99);
    EXPECT_EQ(getmapstatussymbol(QStringLiteral("08"), ago(10.0 / 1440)), ascsos);
    EXPECT_EQ(getmapstatussymbol(QStringLiteral("03"), ago(1.0 / 24)), ascmoving);
    EXPECT_EQ(getmapstatussymbol(QStringLiteral("02"), ago(3)), ascignition);
    // A date of 0 does not turn this into ascunknown; code 04 gives ascidle all the same.
    EXPECT_EQ(getmapstatussymbol(QStringLiteral("04"), 0), ascidle);
    EXPECT_EQ(getmapstatussymbol(QString(), ago(1)), ascunknown);
    EXPECT_EQ(getmapstatusid(QStringLiteral("06"), ago(1)), 0);
}

TEST(PositionStatus, ColourOfAReportsAge)
{
    const TDateTime t = EncodeDateTime(QDate(2024, 6, 1), QTime(12, 0, 0));
    const double s = 1.0 / 86400;
    struct Case { double age; bool alt; std::int32_t colour; };
    // Pairs such as 59 and 60 seconds sit on either side of a limit: exactly 60 already takes the
    // next colour. A report dated 60 seconds ahead counts as new, and the last flag picks a second
    // set of colours.
    const Case cases[] = {
        {59 * s, false, 0x00FF00}, {60 * s, false, 0xFF0000},   {61 * 60 * s, false, 0x00FFFF},
        {25.0 / 24, false, 0x0000FF}, {-60 * s, false, 0x00FF00}, {25.0 / 24, true, 0x0033FF},
        {59 * s, true, 0xCCFFCC},  {60 * s, true, 0xF0CAA6},    {2.0 / 24, true, 0xCCFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetTimeExpiredColor(t, t - c.age, c.alt), c.colour) << c.age * 86400;
}

TEST(PositionStatus, FieldStructuresAndSerials)
{
    // The order follows the contents, not the tag numbers, and each element keeps its own tag, so
    // A-2 with "Alpha" comes first.
    EXPECT_EQ(sortfieldstructures(QStringLiteral("<A-1>beta,f1,1</A-1><A-2>Alpha,f2,1</A-2><A-3>gamma,f3</A-3>")),
              QStringLiteral("<A-2>Alpha,f2,1</A-2><A-1>beta,f1,1</A-1><A-3>gamma,f3</A-3>"));
    EXPECT_EQ(sortfieldstructures(QStringLiteral("no elements")), QStringLiteral("no elements"));

    // The two serials differ only in their sixth digit, 6 against 0, and that alone decides the
    // answer.
    EXPECT_TRUE(isR7410VelmoraMDVR_serial(QStringLiteral("123456789")));
    EXPECT_FALSE(isR7410VelmoraMDVR_serial(QStringLiteral("123450789")));
    // Written as try and catch because the message is checked as well as the type. ADD_FAILURE is
    // reached only when nothing was thrown.
    try {
        isR7410VelmoraMDVR_serial(QStringLiteral("12345"));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "isR7410VelmoraMDVR_serial Unit ID is incorrect length");
    }
    try {
        // Nine characters pass the length check, so it is the letter that raises the other
        // message.
        isR7410VelmoraMDVR_serial(QStringLiteral("12345A789"));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "isR7410VelmoraMDVR_serial Unit ID is not numeric");
    }
}
