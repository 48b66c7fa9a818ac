/*
 * Checks the lookup and formatting helpers shared by the program: message ids as hexadecimal text,
 * label tables, drop-down markup, status image indexes and SVG status icons. Most tests run a
 * table of inputs and expected results through one function, with values outside the known range
 * to fix the fallback. The rest pin enumerator numbers and default settings. One of those settings
 * is shared by the whole process, so its test puts the old value back.
 */
#include "foundation/strfunc.h"
#include "foundation/universal.h"

#include <gtest/gtest.h>

#include <QSvgRenderer>

TEST(Universal, MessageIds)
{
    // Ids are padded to at least two digits but not cut: 5 becomes "05", while 300 needs three
    // digits and becomes "12C".
    const struct
    {
        std::uint32_t id;
        const char* text;
    } cases[] = {{0, "00"}, {5, "05"}, {26, "1A"}, {255, "FF"}, {300, "12C"}};
    for (const auto& c : cases)
        EXPECT_EQ(packmsgid(c.id), c.text) << c.id;

    EXPECT_EQ(unpackmsgid("1A<rid>7</rid>"), 26u);
    EXPECT_EQ(unpackmsgid("05"), 5u);
    // An id above 255 therefore does not survive a round trip: 300 is written as "12C" and read
    // back as 0x12, which is 18.
    EXPECT_EQ(unpackmsgid("12C"), 0x12u); // only the first two characters
    // A lone digit is accepted, and lower case counts the same as upper case.
    EXPECT_EQ(unpackmsgid("a"), 10u);
    EXPECT_EQ(unpackmsgid(packmsgid(crtextresult)), std::uint32_t(crtextresult));
    // Exactly two hexadecimal digits: blanks and signs that a number reader takes are refused.
    for (const char* bad : {"", "G1", "<a>", " 1", "1 ", "+1", "-0", " 4<rid>", "0x"})
        EXPECT_THROW(unpackmsgid(bad), EConvertError) << bad;
    // The odd starting value shows that a refused text leaves the output argument untouched.
    std::uint32_t id = 99;
    EXPECT_FALSE(trymsgid(QStringLiteral(" 4abc"), id));
    EXPECT_EQ(id, 99u);
    EXPECT_TRUE(trymsgid(QStringLiteral("fFx"), id));
    EXPECT_EQ(id, 0xFFu);
}

TEST(Universal, LabelTables)
{
    // One number is looked up in three independent tables, so it may be known in one and not in
    // another: 7 has no unit label but has the other two. The values 14 and -1 lie outside all
    // three.
    const struct
    {
        int value;
        const char* unit;
        const char* commsno;
        const char* usertype;
    } cases[] = {
        {0, "Unknown", "Internet", "Site User"},
        {1, "Velmora Plus", "GSM Simm", "Asset Manager"},
        {6, "SMS Location", "LUM404", "Latitude Service"},
        {7, "Unknown", "Email", "Video Server"},
        {9, "Hongdian Video", "DORaz Video", "GSM Modem"},
        {10, "Korvellane Plus", "Unknown", "SMS Gateway"},
        {13, "VelmoraR7410", "Unknown", "Unknown"},
        {14, "Unknown", "Unknown", "Unknown"},
        {-1, "Unknown", "Unknown", "Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getunitlabel(c.value), c.unit) << c.value;
        EXPECT_EQ(getcommsnotypelabel(c.value), c.commsno) << c.value;
        EXPECT_EQ(getusertypelabel(c.value), c.usertype) << c.value;
    }
    EXPECT_EQ(getvisualprofilelabel(vpassetgroup), "Asset Management Cluster");
    EXPECT_EQ(getvisualprofilelabel(3), "Unknown");
    EXPECT_EQ(getapplicationlabel(1280), "Video Server");
    EXPECT_EQ(getapplicationlabel(8195), "Android App");
    // Unknown codes are shown in hexadecimal, padded to four digits: 4660 is 1234 and 10 is 000A.
    // Longer ones, such as ABCDE, are printed in full.
    EXPECT_EQ(getapplicationlabel(4660), "Unknown [1234]");
    EXPECT_EQ(getapplicationlabel(10), "Unknown [000A]");
    EXPECT_EQ(getapplicationlabel(0xABCDE), "Unknown [ABCDE]");
}

TEST(Universal, DropDownLists)
{
    // The argument decides whether entry 0, "Site User", is included.
    const QString all = buildusertypexml(false);
    EXPECT_TRUE(all.startsWith("<D1>Asset Manager</D1><D2>Incident Manager</D2>"));
    EXPECT_TRUE(all.endsWith("<D10>SMS Gateway</D10><*DROPVALUES*>1;2;3;4;5;6;7;8;9;10</*DROPVALUES*>"));
    // Ten user types plus the element that lists their values.
    EXPECT_EQ(xmltagcount(all), 11);
    EXPECT_TRUE(buildusertypexml(true).startsWith("<D0>Site User</D0><D1>"));
    // The second argument names types to leave out. With these eight gone only 1 and 2 remain,
    // both as elements and in the value list.
    EXPECT_EQ(buildusertypexml(false, {utincidentcluster, utgen2, utweb, utlatitude, utnvnetserver,
                                       uttechnician, utgsmmodem, utsmsgateway}),
              "<D1>Asset Manager</D1><D2>Incident Manager</D2><*DROPVALUES*>1;2</*DROPVALUES*>");
    // The asterisks are part of the tag name. Leaving out utweb removes 5 from the values, and
    // true adds 0 at the front.
    EXPECT_EQ(getxmltag(buildusertypexml(true, {utweb}), "*DROPVALUES*"), "0;1;2;3;4;6;7;8;9;10");
    EXPECT_EQ(buildvisualprofilexml(), "<D0>Asset Management</D0>");

    EXPECT_EQ(loadfunctionstring(true), "[]");
    const QString functions = loadfunctionstring(false);
    EXPECT_TRUE(functions.startsWith("[Administration,Asset Management,"));
    EXPECT_TRUE(functions.endsWith(",Block Replay Video,Show Warning LED]"));
    // Names are listed by number from 0, so the count is the last number plus one; a member added
    // without a name, or the reverse, breaks this.
    EXPECT_EQ(tokencount(functions, ","), ufshowwarnings + 1);
}

TEST(Universal, StatusImageIndexes)
{
    // Moving, unknown and unlisted codes such as 500 share image 0.
    const std::pair<std::uint16_t, int> std_cases[] = {
        {st_igon, 1},  {st_igoff, 2},    {st_idle, 4},   {st_stationary, 5}, {st_gpsunlock, 3},
        {st_panic, 6}, {st_expired, 10}, {st_moving, 0}, {st_unknown, 0},    {500, 0}};
    for (const auto& [code, index] : std_cases)
        EXPECT_EQ(getSTDstatusimageindex(code), index) << code;

    // There are 72 images, one per 5 degrees, and a heading takes the nearest: 7 / 5 = 1.4 gives
    // 1, 8 / 5 = 1.6 gives 2. From 358 on the rounding reaches 72, which wraps to 0.
    const std::pair<std::uint16_t, int> heading_cases[] = {
        {0, 0},  {2, 0},  {358, 0},  {359, 0},  {3, 1},    {7, 1},    {8, 2},  {10, 2},
        {12, 2}, {13, 3}, {357, 71}, {355, 71}, {354, 71}, {352, 70}, {360, 0}};
    for (const auto& [heading, index] : heading_cases)
        EXPECT_EQ(getmovingstatusimageindex(heading), index) << heading;
}

TEST(Universal, StatusIcons)
{
    // The two flags tell whether the icon carries colour placeholders and whether it carries a
    // rotation placeholder; only the moving icon has the latter.
    const struct
    {
        int cls;
        int size;
        bool colours;
        bool rotate;
    } cases[] = {
        {ascunknown, 20, false, false},   {ascmoving, 20, true, true},      {ascstopped, 20, true, false},
        {ascignition, 20, true, false},   {ascidle, 20, true, false},       {ascgpsunlock, 20, true, false},
        {ascsos, 20, true, false},        {asctripstart, 25, false, false}, {asctripend, 25, false, false},
        {ascidleparked, 20, true, false}, {ascexpired, 20, false, false},
    };
    for (const auto& c : cases) {
        QString svg = getstatussvg(c.cls);
        EXPECT_TRUE(svg.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>")) << c.cls;
        EXPECT_EQ(svg.contains("**fcolor**"), c.colours) << c.cls;
        EXPECT_EQ(svg.contains("**rotate**"), c.rotate) << c.cls;
        // The moving icon is held to the fill colour only, so nothing is claimed about its other
        // two placeholders.
        if (c.cls != ascmoving) {
            EXPECT_EQ(svg.contains("**scolor**"), c.colours) << c.cls;
            EXPECT_EQ(svg.contains("**ccolor**"), c.colours) << c.cls;
        }
        // The placeholders are filled first so that the renderer parses the icon in the form in
        // which it can be drawn.
        svg.replace("**fcolor**", "#112233")
            .replace("**scolor**", "#445566")
            .replace("**ccolor**", "#778899");
        svg.replace("**rotate**", "45");
        QSvgRenderer renderer(svg.toUtf8());
        // An icon that does not parse ends the whole test here, so later classes are not tried.
        ASSERT_TRUE(renderer.isValid()) << c.cls;
        EXPECT_EQ(renderer.defaultSize(), QSize(c.size, c.size)) << c.cls;
    }
    // A class just past the last one, or below zero, falls back to the unknown icon.
    EXPECT_EQ(getstatussvg(11), getstatussvg(ascunknown));
    EXPECT_EQ(getstatussvg(-1), getstatussvg(ascunknown));
}

// Where members are numbered by position, inserting or removing one shifts those after it, so a
// check on a late member catches a change anywhere before it.
TEST(Universal, MembersKeepTheirPositions)
{
    EXPECT_EQ(mdscompleted, 6);
    EXPECT_EQ(sbdrivermissing, 45);
    EXPECT_EQ(spusergeneral, 11);
    EXPECT_EQ(etHLSServer, 25);
    EXPECT_EQ(etmsgrelay, 21);
    EXPECT_EQ(midreportRequest, 47);
    EXPECT_EQ(ccunknown, 31);
    EXPECT_EQ(crunknown, 40);
    EXPECT_EQ(qapiserver, 18);
    EXPECT_EQ(frtprimerreport, 27);
    EXPECT_EQ(vcrlimitedlive, 14);
    EXPECT_EQ(cipowerextend, 23);
    // This name and the next differ by one letter but are separate codes, 49 and 56, so one cannot
    // stand in for the other.
    EXPECT_EQ(st_driverfatique, 49);
    EXPECT_EQ(st_driverfatigue, 56);
}

TEST(Universal, Defaults)
{
    const zqstoppageoptions o = defaultstoppageoptions();
    EXPECT_TRUE(o.stopign && o.stopduration && o.stoppoi);
    EXPECT_EQ(o.timeatlocation, 180u);
    EXPECT_EQ(o.areasize, 10u);

    // The value outlives the test, so it is kept here and put back below. The checks are of the
    // kind that continue after a failure, which lets the restore run in any case.
    const QString installed = universalpwd();
    EXPECT_FALSE(installed.isEmpty());
    setuniversalpwd("site value");
    EXPECT_EQ(universalpwd(), "site value");
    setuniversalpwd(installed);
    EXPECT_EQ(universalpwd(), installed);
}
