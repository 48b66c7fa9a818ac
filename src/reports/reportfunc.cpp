/*
 * Holds the fixed report tables and turns a plain record of panel values into the text of a report
 * request. buildreportrequest adds one tagged section after another: reports, assets, time,
 * general, status, stops and e-mail. The first three can refuse the request, and the first refusal
 * ends the work with a message and no text. The small local helpers format dates, object lists and
 * numbers for the sections. Nothing here changes shared state, so a result depends only on the
 * record passed in.
 */
#include "reports/reportfunc.h"

#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"

#include <QLocale>
#include <QTimeZone>

#include <cmath>

// Indexed by the areportgroups value in the last column of reporttable: 0 Default, 1 Trips, 2
// Status, 3 Stoppage. The two orders must stay in step.
const std::array<QString, 4> reportgroupname{QStringLiteral("Default"), QStringLiteral("Trips"),
                                             QStringLiteral("Status"), QStringLiteral("Stoppage")};
const std::array<QString, 6> reportfilenames{QStringLiteral("Database"), QStringLiteral("Report"),
                                             QStringLiteral("Excel Spreadsheet"), QStringLiteral("CSV File"),
                                             QStringLiteral("PDF"), QStringLiteral("Map")};

// A row's position is its report number, so a new report goes at the end; inserting a row would
// renumber those after it. The third column is the place within the group, not the number: row 21
// has place 0 in Trips, ahead of row 1 with place 1, and row 26 has place 3.
const std::array<zqreportrecord, 27> reporttable{{
    {QStringLiteral("Under Construnction"), QStringLiteral("UnderConstruction"), 0, QStringLiteral("Default"), areportgroups(0)},
    {QStringLiteral("Asset Trips"), QStringLiteral("AssetTrips"), 1, QStringLiteral("Trips"), areportgroups(1)},
    {QStringLiteral("Asset Daily Trip Summary"), QStringLiteral("AssetDayTripSummary"), 2, QStringLiteral("Trips"), areportgroups(1)},
    {QStringLiteral("Full Trip Summary"), QStringLiteral("FullTripSummary"), 4, QStringLiteral("Trips"), areportgroups(1)},
    {QStringLiteral("Asset Stoppage"), QStringLiteral("AssetStoppage"), 0, QStringLiteral("Stoppage"), areportgroups(3)},
    {QStringLiteral("Asset Trip Stoppage"), QStringLiteral("AssetTripStoppage"), 1, QStringLiteral("Stoppage"), areportgroups(3)},
    {QStringLiteral("Area Stoppage"), QStringLiteral("AreaStoppage"), 3, QStringLiteral("Stoppage"), areportgroups(3)},
    {QStringLiteral("Area Time Stoppage"), QStringLiteral("AreaTimeStoppage"), 4, QStringLiteral("Stoppage"), areportgroups(3)},
    {QStringLiteral("Status Asset Occurance"), QStringLiteral("StatusAssetOccurance"), 0, QStringLiteral("Status"), areportgroups(2)},
    {QStringLiteral("Asset Status Occurance"), QStringLiteral("AssetStatusOccurance"), 1, QStringLiteral("Status"), areportgroups(2)},
    {QStringLiteral("Status Occurance"), QStringLiteral("StatusOccurance"), 2, QStringLiteral("Status"), areportgroups(2)},
    {QStringLiteral("Asset Occurance"), QStringLiteral("AssetOccurance"), 3, QStringLiteral("Status"), areportgroups(2)},
    {QStringLiteral("Status Daily Asset Summary"), QStringLiteral("StatusDailyAssetSummary"), 4, QStringLiteral("Status"), areportgroups(2)},
    {QStringLiteral("Asset Daily Status Summary"), QStringLiteral("AssetDailyStatusSummary"), 5, QStringLiteral("Status"), areportgroups(2)},
    {QStringLiteral("Status Asset Daily Summary"), QStringLiteral("StatusAsset4DailySummary"), 6, QStringLiteral("Status"), areportgroups(2)},
    {QStringLiteral("Asset Status Daily Summary"), QStringLiteral("AssetStatusDailySummary"), 7, QStringLiteral("Status"), areportgroups(2)},
    {QStringLiteral("Status Asset Summary"), QStringLiteral("StatusAssetSummary"), 8, QStringLiteral("Status"), areportgroups(2)},
    {QStringLiteral("Asset Status Summary"), QStringLiteral("AssetStatusSummary"), 9, QStringLiteral("Status"), areportgroups(2)},
    {QStringLiteral("Status Daily Summary"), QStringLiteral("StatusDailySummary"), 10, QStringLiteral("Status"), areportgroups(2)},
    {QStringLiteral("Daily Status Summary"), QStringLiteral("DailyStatusSummary"), 11, QStringLiteral("Status"), areportgroups(2)},
    {QStringLiteral("Status Summary"), QStringLiteral("StatusSummary"), 12, QStringLiteral("Status"), areportgroups(2)},
    {QStringLiteral("Asset Movements"), QStringLiteral("AssetMovements"), 0, QStringLiteral("Trips"), areportgroups(1)},
    {QStringLiteral("No Data"), QStringLiteral("NoData"), 1, QStringLiteral("Default"), areportgroups(0)},
    {QStringLiteral("Asset Stop Summary"), QStringLiteral("AssetStopSummary"), 2, QStringLiteral("Stoppage"), areportgroups(3)},
    {QStringLiteral("Area Stop Summary"), QStringLiteral("AreaStopSummary"), 5, QStringLiteral("Stoppage"), areportgroups(3)},
    {QStringLiteral("Map Report"), QStringLiteral("MapReport"), 5, QStringLiteral("Trips"), areportgroups(1)},
    {QStringLiteral("Daily Asset Trip Summary"), QStringLiteral("DayAssetTripSummary"), 3, QStringLiteral("Trips"), areportgroups(1)},
}};

const zqreportrecord& reportrecord(int number)
{
    return number >= 0 && number < int(reporttable.size()) ? reporttable[std::size_t(number)] : reporttable[0];
}

// No code stands in more than one of these three sets; keep it so when adding one, or two quick
// selects will overlap.
const std::set<int> alarmreportevents{7, 8, 10, 11, 12, 13, 14, 18, 19, 20, 21, 31, 39, 50};
const std::set<int> drivereportevents{15, 16, 17, 49, 52, 53, 56, 57};
const std::set<int> warningreportevents{6, 32, 46, 47, 48, 54};

const QList<treportsection>& reportsections()
{
    // The numbers follow the place column of reporttable, not numeric order, so 26 comes before 3
    // and 23 before 6. Rows 0, 22 and 25 belong to no section.
    static const QList<treportsection> sections{
        {QStringLiteral("Trip Reports"), {21, 1, 2, 26, 3}},
        {QStringLiteral("Stoppage Reports"), {4, 5, 23, 6, 7, 24}},
        {QStringLiteral("Status Reports"), {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    };
    return sections;
}

double reportmetres(int n, int unit)
{
    // A unit outside 1 to 4 is read as metres. For example, n = 2 gives 2000 for unit 1 and 3704
    // for unit 4.
    switch (unit) {
    case 1: return n * 1000.0;
    case 2: return n * 0.3048;
    case 3: return n * 1609.344;
    case 4: return n * 1852.0;
    default: return double(n);
    }
}

QString reportfloattext(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

namespace {

// GMT by the zone's own offset on that date: the current offset would move a
// date on the other side of a daylight-saving change by an hour.
QString reportpacked(const QDateTime& local)
{
    return QString::number(date2int(DateTimeToTDateTime(local.toUTC())));
}

QString reportxml(const QString& text, const char* name, const QString& value)
{
    return addxmltag(text, QString::fromLatin1(name), value);
}

// Elements named "A" + the length the section already holds.
QString reportobjectlist(const QList<treportrequestinput::objectrow>& rows, bool withtype)
{
    QString section;
    for (const auto& row : rows) {
        QStringList items;
        if (withtype)
            items << QString::number(row.objtype);
        items << QString::number(row.objid);
        QString d = row.descript;
        while (!d.isEmpty() && d.back().isSpace())
            d.chop(1);
        items << d;
        // The first element is A0; if it takes 40 characters, the next is A40. The section grows
        // with each row, so no name repeats. Without rows the result is empty, which the caller
        // reads as no assets.
        section = addxmltag(section, QStringLiteral("A") + QString::number(section.length()),
                            buildxmlstr(items, QStringLiteral("AD")));
    }
    return section;
}

QString reportedge(double v)
{
    return QString::number(v, 'f', 5);
}

} // namespace

treportrequestresult buildreportrequest(const treportrequestinput& in)
{
    treportrequestresult r;
    // Clears the text but keeps noidentifier, so the caller can still report the items without a
    // number when the request is refused.
    auto fail = [&r](const QString& text) {
        r.ok = false;
        r.error = text;
        r.text.clear();
        return r;
    };

    // R-Reports
    QString list;
    // An item numbered 0 is never requested, even when ticked; its caption is handed back instead.
    // If only such items are ticked, the list stays empty and the request is refused.
    for (const auto& item : in.reports) {
        if (item.number == 0) {
            r.noidentifier << item.caption;
            continue;
        }
        if (item.checked)
            list = tokenadd(list, QString::number(item.number), QStringLiteral(";"));
    }
    if (list.isEmpty())
        return fail(QStringLiteral("No Reports have been selected"));
    QString text = reportxml(QString(), "R-Reports", list);

    // R-Assets
    if (in.assets.isEmpty() && !in.assetserror)
        return fail(QStringLiteral("No Assets Provided"));
    // A table that could not be read passes the check above but yields an empty list here, so it
    // is refused with the second message rather than the first.
    const QString assets = in.assetserror ? QString() : reportobjectlist(in.assets, true);
    if (assets.isEmpty())
        return fail(QStringLiteral("No Assets have been selected"));
    text = reportxml(text, "R-Assets", assets);

    // R-Time
    QString timeset = reportxml(QString(), "btn", QString::number(in.timebtn));
    QDateTime start, end;
    switch (in.timebtn) {
    case 0:
        timeset = reportxml(timeset, "lastval", QString::number(in.lastval));
        timeset = reportxml(timeset, "units", QString::number(in.lastunits));
        end = in.now;
        // Hours count back from this moment: 3 at 14:20 starts at 11:20. Days start at midnight
        // and today counts as one, so 1 starts at today's midnight and 7 at midnight six days ago.
        // The qint64 cast keeps the product with 3600 from overflowing an int.
        if (in.lastunits == 0)
            start = in.now.addSecs(-qint64(in.lastval) * 3600);
        else
            start = QDateTime(in.now.date().addDays(-(qint64(in.lastval) - 1)), QTime(0, 0), in.now.timeZone());
        break;
    case 1: {
        start = QDateTime(in.fullday, QTime(0, 0), in.now.timeZone());
        end = QDateTime(in.fullday, QTime(23, 59, 59, 999), in.now.timeZone());
        // The chosen day is sent with the present time of day, while Start and End carry the day's
        // limits.
        timeset = reportxml(timeset, "day", reportpacked(QDateTime(in.fullday, in.now.time(), in.now.timeZone())));
        break;
    }
    case 2:
        start = QDateTime(in.startdate, in.starttime, in.now.timeZone());
        end = QDateTime(in.enddate, in.endtime, in.now.timeZone());
        timeset = reportxml(timeset, "sd", reportpacked(start));
        timeset = reportxml(timeset, "ed", reportpacked(end));
        break;
    default:
        return fail(QStringLiteral("Date Time Selection cannot be determined"));
    }
    // Whole days between the two: 31 and any part of a 32nd pass.
    const double days = DateTimeToTDateTime(end) - DateTimeToTDateTime(start);
    // By hours, 767 (31.96 days) passes and 768 (exactly 32) is refused. By days, 32 passes
    // because today is only part of a day, and 33 is refused.
    if (std::floor(std::abs(days)) >= 32)
        return fail(QStringLiteral("Maximum Time Period Allowed is 1 Month"));
    // Set only once the span is accepted; after an earlier refusal both stay invalid.
    r.start = start;
    r.end = end;
    // TimeSet repeats the choice as it was made; TimeValues gives the span worked out from it, in
    // GMT.
    QString timevalues = reportxml(QString(), "Start", reportpacked(start));
    timevalues = reportxml(timevalues, "End", reportpacked(end));
    text = reportxml(text, "R-Time", reportxml(reportxml(QString(), "TimeSet", timeset), "TimeValues", timevalues));

    // R-General
    QString general = reportxml(QString(), "DPF", QString::number(in.dpf));
    general = reportxml(general, "GPF", QString::number(in.gpf));
    // One digit for each output in the order of repitems: Report and CSV together give 1010.
    QString items;
    for (bool on : in.repitems)
        items += on ? QLatin1Char('1') : QLatin1Char('0');
    general = reportxml(general, "REPITEM", items);
    general = reportxml(general, "TIMEZONE", in.timezone);
    if (in.developer) {
        if (in.returndevdb)
            general = reportxml(general, "RETURNDEVDB", QStringLiteral("true"));
        if (in.usedevengine)
            general = reportxml(general, "USEDEVENGINE", QStringLiteral("true"));
    }
    text = reportxml(text, "R-General", general);

    // R-Status
    QString status;
    // Two upper-case hex digits for each code, with no separator: 7, 18 and 50 become 071232. The
    // mask keeps the width at two digits, so codes must stay within 0 to 255. With no codes the
    // section is empty and the request still goes through.
    for (int code : in.statuscodes)
        status += QStringLiteral("%1").arg(code & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    text = reportxml(text, "R-Status", status);

    // R-Stopped
    QString stopped = reportxml(QString(), "StopParked", bool2txt(in.stopparked));
    stopped = reportxml(stopped, "StopStopped", bool2txt(in.stopstopped));
    stopped = reportxml(stopped, "StopPOIAOI", bool2txt(in.stoppoiaoi));
    stopped = reportxml(stopped, "DistanceLocationGroup", bool2txt(in.distancegroup));
    stopped = reportxml(stopped, "DistanceLocationGroupValue", QString::number(in.distancevalue));
    stopped = reportxml(stopped, "DistanceLocationGroupUnit", QString::number(in.distanceunit));
    stopped = reportxml(stopped, "PAOILocationGroup", bool2txt(in.paoigroup));
    // The value and unit go out as entered, and this tag adds the same distance in metres; the POI
    // tags below follow the same pattern.
    stopped = reportxml(stopped, "DistanceLocationGroupArea",
                        reportfloattext(reportmetres(in.distancevalue, in.distanceunit)));
    stopped = reportxml(stopped, "AreaSelect", bool2txt(in.areaselect));
    stopped = reportxml(stopped, "POISelect", bool2txt(in.poiselect));
    stopped = reportxml(stopped, "AOISelect", bool2txt(in.aoiselect));
    // The three switches as bits, 1 area, 2 POI and 4 AOI: area with AOI gives 5. The edges below
    // are sent even when the area switch is off.
    const int types = (in.areaselect ? 1 : 0) | (in.poiselect ? 2 : 0) | (in.aoiselect ? 4 : 0);
    stopped = reportxml(stopped, "AreaSelectTypes", QString::number(types));
    stopped = reportxml(stopped, "AreaSelectLeft", reportedge(in.arealeft));
    stopped = reportxml(stopped, "AreaSelectTop", reportedge(in.areatop));
    stopped = reportxml(stopped, "AreaSelectRight", reportedge(in.arearight));
    stopped = reportxml(stopped, "AreaSelectBottom", reportedge(in.areabottom));
    stopped = reportxml(stopped, "POIAreaValue", QString::number(in.poivalue));
    stopped = reportxml(stopped, "POIAreaUnit", QString::number(in.poiunit));
    stopped = reportxml(stopped, "POISelectArea", reportfloattext(reportmetres(in.poivalue, in.poiunit)));
    text = reportxml(text, "R-Stopped", stopped);

    // R-Email
    QString email = reportxml(QString(), "emailusers", in.userserror ? QString() : reportobjectlist(in.users, false));
    // An unreadable user table leaves emailusers empty but does not refuse the request, unlike the
    // asset table.
    email = reportxml(email, "EmailRepeat", QString::number(in.emailrepeat));
    // Packed as local time; the GMT conversion used for the request's span is not applied here.
    email = reportxml(email, "EmailTime", QString::number(date2int(DateTimeToTDateTime(in.emailtime))));
    email = reportxml(email, "EmailTriggerDay", QString::number(in.emailday));
    text = reportxml(text, "R-Email", email);

    r.ok = true;
    r.text = text;
    return r;
}
