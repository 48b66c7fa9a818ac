/*
 * Pins the text that buildreportrequest makes from a report panel's state, and the errors it gives
 * instead. goldeninput supplies one complete, valid state: the first test compares the whole text
 * made from it, while the later request tests change a few fields of a fresh copy and look only at
 * what that change affects. Expected times are in UTC, worked out from Berlin local time. The last
 * test needs no request and checks the fixed report tables and the conversion of distances to
 * metres.
 */
#include "reports/reportfunc.h"
#include "reportsfixture.h"

#include <gtest/gtest.h>

namespace {

// The panel state of the golden request: Berlin, 10:15 on 10 March 2026.
treportrequestinput goldeninput()
{
    treportrequestinput in;
    // The last field is the tick: 21 and 4 are ticked and give "21;4" in list order, while 1 must
    // stay out of the request.
    in.reports = {{21, QStringLiteral("Asset Movements"), true},
                  {1, QStringLiteral("Asset Trips"), false},
                  {4, QStringLiteral("Asset Stoppage"), true}};
    // The blanks at the end of the first name exercise trimming: the request must carry plain
    // "Truck A".
    in.assets = {{0, 101, QStringLiteral("Truck A  ")}, {0, 102, QStringLiteral("Van B")}};
    in.timebtn = 0;
    // With unit 1 the value counts calendar days, today included, so 2 reaches back to the start
    // of yesterday and not just 48 hours.
    in.lastval = 2;
    in.lastunits = 1;
    in.now = QDateTime(QDate(2026, 3, 10), QTime(10, 15), QTimeZone("Europe/Berlin"));
    // Sent as one digit per flag in list order, here 1010.
    in.repitems = {true, false, true, false};
    in.timezone = QStringLiteral("<TD-1>-60</TD-1>");
    in.returndevdb = true; // hidden outside developer mode: never sent
    // Each code becomes two upper-case hex digits with no separator: 7, 10 and 31 give 070A1F.
    in.statuscodes = {7, 10, 31};
    // Unit 1 is kilometres, so the request carries the 2 as entered and also 2000 as metres.
    in.distancevalue = 2;
    in.distanceunit = 1;
    in.areaselect = true;
    // Only left and top are set. Right and bottom keep their defaults and are still sent, as
    // 0.00000.
    in.arealeft = 18.5;
    in.areatop = -34;
    // Unit 2 is feet: 100 times 0.3048 gives the 30.48 metres expected in POISelectArea.
    in.poivalue = 100;
    in.poiunit = 2;
    in.emailtime = QDateTime(QDate(2026, 3, 10), QTime(8, 0), QTimeZone("Europe/Berlin"));
    return in;
}

} // namespace

// The whole text is compared, so a changed tag, order or number format fails here. The end of the
// span is now itself: 10:15 in Berlin winter time is 09:15 UTC.
TEST(ReportRequest, GoldenTextOfAFixedPanelState)
{
    treportzone zone("Europe/Berlin");
    const treportrequestresult r = buildreportrequest(goldeninput());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // "The Last" 2 days at 10:15 on the 10th: from local midnight of the 9th (23:00 UTC on the 8th).
    const QString expected =
        QStringLiteral("<R-Reports>21;4</R-Reports>"
                       "<R-Assets><A0><AD-1>0</AD-1><AD-2>101</AD-2><AD-3>Truck A</AD-3></A0>"
                       "<A59><AD-1>0</AD-1><AD-2>102</AD-2><AD-3>Van B</AD-3></A59></R-Assets>"
                       "<R-Time><TimeSet><btn>0</btn><lastval>2</lastval><units>1</units></TimeSet>"
                       "<TimeValues><Start>") +
        reportpackedutc(2026, 3, 8, 23, 0) + QStringLiteral("</Start><End>") + reportpackedutc(2026, 3, 10, 9, 15) +
        QStringLiteral("</End></TimeValues></R-Time>"
                       "<R-General><DPF>0</DPF><GPF>0</GPF><REPITEM>1010</REPITEM><TIMEZONE><TD-1>-60</TD-1></TIMEZONE></R-General>"
                       "<R-Status>070A1F</R-Status>"
                       "<R-Stopped><StopParked>True</StopParked><StopStopped>True</StopStopped><StopPOIAOI>False</StopPOIAOI>"
                       "<DistanceLocationGroup>True</DistanceLocationGroup><DistanceLocationGroupValue>2</DistanceLocationGroupValue>"
                       "<DistanceLocationGroupUnit>1</DistanceLocationGroupUnit><PAOILocationGroup>True</PAOILocationGroup>"
                       "<DistanceLocationGroupArea>2000</DistanceLocationGroupArea>"
                       "<AreaSelect>True</AreaSelect><POISelect>False</POISelect><AOISelect>False</AOISelect>"
                       "<AreaSelectTypes>1</AreaSelectTypes><AreaSelectLeft>18.50000</AreaSelectLeft>"
                       "<AreaSelectTop>-34.00000</AreaSelectTop><AreaSelectRight>0.00000</AreaSelectRight>"
                       "<AreaSelectBottom>0.00000</AreaSelectBottom><POIAreaValue>100</POIAreaValue>"
                       "<POIAreaUnit>2</POIAreaUnit><POISelectArea>30.48</POISelectArea></R-Stopped>"
                       "<R-Email><emailusers></emailusers><EmailRepeat>0</EmailRepeat><EmailTime>") +
        QString::number(date2int(EncodeDateTime(QDate(2026, 3, 10), QTime(8, 0)))) +
        QStringLiteral("</EmailTime><EmailTriggerDay>2</EmailTriggerDay></R-Email>");
    EXPECT_EQ(r.text.toStdString(), expected.toStdString());
}

TEST(ReportRequest, DeveloperItemsOnlyInDeveloperMode)
{
    treportzone zone("Europe/Berlin");
    treportrequestinput in = goldeninput();
    in.usedevengine = true;
    // The golden state already sets returndevdb, so both flags are on here and only the missing
    // developer mode keeps them out.
    EXPECT_FALSE(buildreportrequest(in).text.contains(QStringLiteral("RETURNDEVDB")));
    EXPECT_FALSE(buildreportrequest(in).text.contains(QStringLiteral("USEDEVENGINE")));
    in.developer = true;
    const QString text = buildreportrequest(in).text;
    // The closing tag is part of the searched text, which fixes the two items as the last ones in
    // R-General.
    EXPECT_TRUE(text.contains(QStringLiteral("<RETURNDEVDB>true</RETURNDEVDB><USEDEVENGINE>true</USEDEVENGINE></R-General>")));
}

TEST(ReportRequest, FailuresInTheOrderTheChecksRun)
{
    treportzone zone("Europe/Berlin");
    struct row
    {
        const char* name;
        std::function<void(treportrequestinput&)> change;
        const char* error;
    };
    // The first rows break several rules at once, so the error they expect shows which check wins:
    // reports, then assets, then the time span. In the last row 33 days count today, so the span
    // runs from midnight on 6 February to 10:15 on 10 March, which is 32 days and some hours.
    const QList<row> rows{
        {"nothing checked, no assets, no span",
         [](treportrequestinput& in) {
             for (auto& r : in.reports)
                 r.checked = false;
             in.assets.clear();
             in.timebtn = -1;
         },
         "No Reports have been selected"},
        {"no assets, no span", [](treportrequestinput& in) { in.assets.clear(); in.timebtn = -1; }, "No Assets Provided"},
        {"assets unreadable", [](treportrequestinput& in) { in.assetserror = true; in.timebtn = -1; },
         "No Assets have been selected"},
        {"no span", [](treportrequestinput& in) { in.timebtn = -1; }, "Date Time Selection cannot be determined"},
        {"range of 32 days",
         [](treportrequestinput& in) {
             in.timebtn = 2;
             // From midnight on 1 January to midnight on 2 February is exactly 32 days, the
             // shortest whole-day range that must fail.
             in.startdate = QDate(2026, 1, 1);
             in.starttime = QTime(0, 0);
             in.enddate = QDate(2026, 2, 2);
             in.endtime = QTime(0, 0);
         },
         "Maximum Time Period Allowed is 1 Month"},
        {"32 days by The Last", [](treportrequestinput& in) { in.lastval = 33; }, "Maximum Time Period Allowed is 1 Month"},
    };
    for (const row& r : rows) {
        // A fresh copy for each row, so that no change carries over into the next.
        treportrequestinput in = goldeninput();
        r.change(in);
        const treportrequestresult out = buildreportrequest(in);
        EXPECT_FALSE(out.ok) << r.name;
        EXPECT_EQ(out.error.toStdString(), r.error) << r.name;
        EXPECT_TRUE(out.text.isEmpty()) << r.name;
    }
}

TEST(ReportRequest, SpanLimitAndFullDay)
{
    treportzone zone("Europe/Berlin");
    treportrequestinput in = goldeninput();
    in.timebtn = 2;
    in.startdate = QDate(2026, 1, 1);
    in.starttime = QTime(0, 0);
    in.enddate = QDate(2026, 2, 1);
    // One second short of 32 days after the start, so the limit counts completed days: 31 of them
    // still pass.
    in.endtime = QTime(23, 59, 59);
    EXPECT_TRUE(buildreportrequest(in).ok) << "31 days and part of a 32nd pass";
    in.timebtn = 1;
    in.fullday = QDate(2026, 7, 1);
    const treportrequestresult r = buildreportrequest(in);
    ASSERT_TRUE(r.ok);
    // Summer time: local midnight is 22:00 UTC the day before.
    EXPECT_TRUE(r.text.contains(QStringLiteral("<Start>") + reportpackedutc(2026, 6, 30, 22, 0) + QStringLiteral("</Start>")));
    // The full day ends on its last millisecond, 23:59:59.999 local time, and not on the next
    // midnight.
    EXPECT_TRUE(r.text.contains(QStringLiteral("<End>") + reportpackedutc(2026, 7, 1, 21, 59, 59, 999) + QStringLiteral("</End>")));
}

TEST(ReportRequest, ReportWithoutNumberIsNamedAndSkipped)
{
    treportzone zone("Europe/Berlin");
    treportrequestinput in = goldeninput();
    // Number 0 stands for a missing identifier. Placed first and ticked, it would show up at the
    // front of the list if it were not skipped; the request still succeeds and the name is handed
    // back in noidentifier.
    in.reports.prepend({0, QStringLiteral("Broken"), true});
    const treportrequestresult r = buildreportrequest(in);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.noidentifier, QStringList{QStringLiteral("Broken")});
    EXPECT_TRUE(r.text.startsWith(QStringLiteral("<R-Reports>21;4</R-Reports>")));
}

TEST(ReportCatalogue, RowsSectionsAndMetres)
{
    EXPECT_EQ(reporttable.size(), 27u);
    EXPECT_EQ(reporttable[14].filename, QStringLiteral("StatusAsset4DailySummary"));
    EXPECT_EQ(reporttable[25].description, QStringLiteral("Map Report"));
    EXPECT_EQ(reportsections()[0].numbers, (QList<int>{21, 1, 2, 26, 3}));
    int requestable = 0;
    for (const auto& s : reportsections())
        requestable += int(s.numbers.size());
    // Fewer than the 27 table rows: a report can be in the table without being offered in a
    // section.
    EXPECT_EQ(requestable, 24);
    // Unit 3 is the statute mile, 0 the metre and 4 the nautical mile. The text drops needless
    // decimals, so 100 stays "100".
    EXPECT_EQ(reportfloattext(reportmetres(1, 3)), QStringLiteral("1609.344"));
    EXPECT_EQ(reportfloattext(reportmetres(100, 0)), QStringLiteral("100"));
    EXPECT_EQ(reportfloattext(reportmetres(1, 4)), QStringLiteral("1852"));
}
