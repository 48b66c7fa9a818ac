#pragma once
// The report catalogue (numbers, names, template stems, groups, sort order),
// the status event sets of the quick selects, and the request text the
// request panel sends: built here from a plain record of the panel's values so
// that it can be checked without widgets.

#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <set>

extern const std::array<QString, 4> reportgroupname;
extern const std::array<QString, 6> reportfilenames;

// Rows 0 to 26, indexed by report number.
extern const std::array<zqreportrecord, 27> reporttable;
// The row of a report number; row 0 for a number without one.
const zqreportrecord& reportrecord(int number);

extern const std::set<int> alarmreportevents;
extern const std::set<int> drivereportevents;
extern const std::set<int> warningreportevents;

// The sections of the request panel's report list: caption, then the numbers.
struct treportsection
{
    QString caption;
    QList<int> numbers;
};
const QList<treportsection>& reportsections();

// Metres of n in a distance unit (0 m, 1 km, 2 ft, 3 mi, 4 nautical miles).
double reportmetres(int n, int unit);
// Shortest decimal form of a floating number, "." as separator.
QString reportfloattext(double value);

// The values of the request panel that the request text is built from.
struct treportrequestinput
{
    struct reportitem
    {
        int number = 0;
        QString caption;
        bool checked = false;
    };
    struct objectrow
    {
        int objtype = 0;
        std::uint32_t objid = 0;
        QString descript;
    };
    QList<reportitem> reports; // report items in display order, headers left out
    QList<objectrow> assets;   // the asset table in its order
    bool assetserror = false;  // the asset table could not be read
    QString assetserrortext;
    int timebtn = -1;          // 0 "The Last", 1 "Full Day", 2 "Range", -1 none
    int lastval = 1;
    int lastunits = 0;         // 0 hours, 1 days
    QDateTime now;             // local
    QDate fullday;
    QDate startdate, enddate;
    QTime starttime, endtime;
    int dpf = 0, gpf = 0;
    std::array<bool, 4> repitems{true, false, false, false}; // Report, Excel, CSV, PDF
    QString timezone;          // TD-1 .. TD-19
    bool developer = false, returndevdb = false, usedevengine = false;
    QList<int> statuscodes;    // checked, in list order
    bool stopparked = true, stopstopped = true, stoppoiaoi = false;
    bool distancegroup = true;
    int distancevalue = 100, distanceunit = 0;
    bool paoigroup = true;
    bool areaselect = false, poiselect = false, aoiselect = false;
    double arealeft = 0, areatop = 0, arearight = 0, areabottom = 0;
    int poivalue = 100, poiunit = 0;
    QList<objectrow> users;
    bool userserror = false;
    int emailrepeat = 0;
    QDateTime emailtime;       // local
    int emailday = 2;
};

struct treportrequestresult
{
    bool ok = false;
    QString text;
    QString error;               // the popup text on failure
    QStringList noidentifier;    // captions of items without a report number
    QDateTime start, end;        // local span of the request
};

treportrequestresult buildreportrequest(const treportrequestinput& in);
