#pragma once
// The tables and files of one movement package: their names under the
// package's table prefix, the statements the movement panel runs on them, the
// local calendar day limits of day-by-day browsing, the reading of their
// columns and the letting go of a prefix. Times in the tables are packed UTC;
// the day limits and every shown time follow the local zone's rules at that
// instant, so that a day of 23 or 25 hours has the right limits.

#include "foundation/colourtable.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace vo::db {
class Dataset;
}
struct zqtripdetailsrecord;

namespace tripdbfunc {

// prefix + "_" + the lower-case name ("TRACK..._maptrips").
QString tablename(const QString& prefix, const QString& name);

// A prefix the panel accepts: letters and digits only, not empty. It is used
// inside SQL and as the start of file names, so nothing else may pass.
bool validprefix(const QString& prefix);

// The statement that makes the status table, or empties it when it exists.
QString posstatuscreatesql(const QString& prefix);
QString posstatusemptysql(const QString& prefix);

// The computed requestref column of a list row: the first stored-video request
// of the row's asset that overlaps the row's period (0 when none).
QString requestrefcolumn(const QString& prefix);

// Local calendar day of a packed UTC instant: its limits as packed UTC, the
// start local midnight, the end the day's last millisecond.
struct adaylimits
{
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};
adaylimits daylimits(std::uint32_t packedutc);
// "WHERE etime>=" start " AND stime<=" end, with alias "a." before the columns
// when alias is set.
QString dayfilter(const adaylimits& limits, bool alias);

// Packed UTC <-> local wall-clock time by the zone's rule at that instant.
QDateTime localof(std::uint32_t packedutc);
std::uint32_t packlocal(const QDateTime& local);
// The same local time of day one calendar day later (days 1) or earlier (-1).
std::uint32_t shiftday(std::uint32_t packedutc, int days);
// The local calendar date of a packed UTC instant.
QDate localdate(std::uint32_t packedutc);

// Texts of the movement list: "ddd dd mmm yyyy" of a local date-time.
QString daycaption(const QDateTime& local);
// The time span of a row: both sides formatted alike and joined by " - ".
QString timespan(std::uint32_t stime, std::uint32_t etime);
// The duration of a row without milliseconds.
QString duration(std::uint32_t stime, std::uint32_t etime);

// The shared colour table (foundation/colourtable.h).
using ::colourcount;
using ::colourname;
using ::colourrgb;
using ::colourvalue;
using ::rgb2tcolor;
// The program's "no colour".
inline constexpr std::uint32_t clNone = 0x1FFFFFFF;
QColor tcolor2qcolor(std::uint32_t value);
// The next counter value: 1 after 62, else one more.
int nextcolour(int counter);

// Column readers that tolerate a missing column (empty, 0 or false) and read
// booleans as 0/1 or "True"/"False".
QString fieldtext(const vo::db::Dataset& ds, const char* name);
std::int64_t fieldint(const vo::db::Dataset& ds, const char* name);
double fielddouble(const vo::db::Dataset& ds, const char* name);
bool fieldbool(const vo::db::Dataset& ds, const char* name);

// The trip fields of a _maptrips row (times, positions, descriptions without
// trailing blanks, odometers, counts, speeds, stored video) into the record.
void readtripfields(const vo::db::Dataset& ds, zqtripdetailsrecord& trip);

// Lets the prefix go: drops every table named prefix + "_" ... from the system
// database and deletes every file of the folder whose name begins with the
// prefix (names without a dot included). Does nothing for a prefix that is
// not valid.
void releaseprefix(const QString& prefix, const QString& tmpfolder);

} // namespace tripdbfunc
