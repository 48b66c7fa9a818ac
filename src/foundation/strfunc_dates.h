#pragma once
// Date and time forms: the day-count date-time (days since 30 December 1899,
// the fraction the time of day, local wall-clock time unless a name says UTC),
// the packed 32-bit date-time, 64-bit date/value pairs, the recorders' 1970
// time stamps, log time stamps, the time zone, file dates and the on-screen
// descriptions of durations, ranges, elapsed times and distances.

#include <QByteArray>
#include <QString>

#include <cstdint>

class QDate;
class QDateTime;
class QTime;
class QTimeZone;

using TDateTime = double;

enum a64intsection { a64msb = 0, a64lsb = 1 };
enum atimeunittype { tutseconds = 0, tutminutes = 1, tuthours = 2, tutdays = 3 };
enum afiletimetype { ftcreate = 0, ftaccess = 1, ftmodify = 2 };

struct aMSDNDateStructure
{
    TDateTime Date = 0;            // the moment to the second
    std::uint32_t Microsecond = 0; // the sub-second part, in milliseconds
};

// One moment of a yearly zone change, as the zone rules state it: month,
// day of week (0 = Sunday), week of the month (5 = the last) and local time.
struct aSystemTime
{
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;
    std::uint16_t wDayOfWeek = 0;
    std::uint16_t wDay = 0;
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;
};

// Time-zone information: biases in minutes, UTC = local + bias (+ the standard
// or daylight bias in that period).
struct aTimeZoneInformation
{
    std::int32_t Bias = 0;
    QString StandardName;
    aSystemTime StandardDate;
    std::int32_t StandardBias = 0;
    QString DaylightName;
    aSystemTime DaylightDate;
    std::int32_t DaylightBias = 0;
};

// ---- conversions between the day count and Qt's types
TDateTime EncodeDateTime(const QDate& date, const QTime& time);
QDate DateOf(TDateTime value);
QTime TimeOf(TDateTime value);
// The wall-clock date and time of value, as they read in dt's own zone.
TDateTime DateTimeToTDateTime(const QDateTime& dt);
// value read as a wall-clock time in the system zone.
QDateTime TDateTimeToDateTime(TDateTime value);
// The zone that local time follows: a change of the TZ variable shows at the
// next call, a change of the system's zone files within a second.
QTimeZone localTimeZone();
// That zone's offset from UTC in seconds at a UTC moment (milliseconds since
// 1970), and the local wall-clock time of the moment.
std::int32_t localoffsetatutc(std::int64_t utcms);
TDateTime localtimeofutcms(std::int64_t utcms);
// The current local date-time.
TDateTime Now();

// ---- packed dates and pairs
std::uint32_t date2int(TDateTime value);
TDateTime int2date(std::uint32_t packed);
std::int32_t date_to_julianday(TDateTime value);
TDateTime julianday_to_date(std::int32_t day);
std::int64_t int64structure(std::uint32_t high, std::uint32_t low);
std::uint32_t int64toint(std::int64_t value, int section);
TDateTime extractint64date(std::int64_t value);
std::uint32_t extractint64intval(std::int64_t value, bool high);

// ---- 1970 time stamps
aMSDNDateStructure MSDN_2_date(std::int64_t value, bool swap = false);
aMSDNDateStructure VelmoraMSDN_2_date(std::int64_t value, bool swap = false);
std::int64_t date_2_MSDN(std::int64_t value, bool swap = false);

// ---- differences
std::int64_t zqminutesbetween(TDateTime a, TDateTime b);
std::int64_t zqsecondsbetween(TDateTime a, TDateTime b);
std::uint64_t zqmillisecondsbetween(TDateTime a, TDateTime b);
std::int64_t zqDateTimeToMilliseconds(TDateTime value);
double zqdecimalsecondsbetween(const aMSDNDateStructure& a, const aMSDNDateStructure& b);

// ---- log forms; throw EConvertError for texts that are no valid date or time
TDateTime logstrtodate(const QString& text);
TDateTime logstrtotime(const QString& text);
TDateTime logstr2datetime(const QString& text);
TDateTime BCD2DateTime(const QByteArray& bytes);

// ---- time zone and clock
std::int32_t GetLocalTZBias();
TDateTime GetGMTTime(TDateTime local);
TDateTime GetLocalTime(TDateTime utc);
TDateTime GMTNow();
std::int32_t getGMTseconds();
aTimeZoneInformation GetTimeZoneInformation();
aTimeZoneInformation GetTimeZoneInformation(const QTimeZone& zone, int year);
QString timezone2txt(const aTimeZoneInformation& zone);

// ---- files: the modification time stands for the creation time
bool zqsetfiledate(const QString& filename, TDateTime local);
TDateTime zqgetfiledate(const QString& filename, afiletimetype which);

// ---- descriptions
QString desctimediff(std::uint32_t seconds);
QString minutedesctimediff(std::uint32_t seconds);
QString timerangedescription(TDateTime a, TDateTime b);
QString timexpired(TDateTime moment, bool fraction = false);
QString timexpired(TDateTime datepart, TDateTime timepart, bool fraction);
QString datestimexpired(TDateTime a, TDateTime b, bool fraction = false);
atimeunittype gettimeunit(std::uint64_t& value, atimeunittype unit);
QString distancedesc(std::uint32_t metres);
