/*
 * Converts between a day count held as a double and calendar dates, packed integers and 1970 time
 * stamps, reads log and BCD forms, and puts time spans into words. Day 0 is 30 December 1899;
 * split and join take the count apart and together by whole day and millisecond, and much of the
 * rest is built on them. Local time comes from one shared zone cache behind a lock, which is asked
 * for the offset at a given UTC moment. Differences between dates are first reduced to
 * milliseconds without sign, then cut into days, hours, minutes and seconds.
 */
#include "foundation/strfunc_dates.h"

#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QTimeZone>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

#include <sys/stat.h>


namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr std::int64_t kMsPerDayInt = 86400000;
// Day numbers of the day count.
constexpr std::int64_t kDay2000 = 36526;    // 1 January 2000
constexpr std::int64_t kDay1970 = 25569;    // 1 January 1970
constexpr std::int64_t kDayCivil0 = 693594; // 1 January 0001 is day 1 of the civil count

const QDate& epoch()
{
    static const QDate d(1899, 12, 30);
    return d;
}

// A day count split into whole days and milliseconds of the day, rounded to
// the millisecond. The fraction of a negative count is the time of day as it
// stands (-1.25 is 29 December 1899 06:00).
struct DayMs
{
    // After split, ms lies in 0 to 86399999 and counts on from midnight for negative days too.
    std::int64_t day = 0;
    std::int64_t ms = 0;
};

DayMs split(TDateTime value)
{
    // A date read from a broken file or message can be any double: one beyond
    // every calendar (or not a number) splits as the nearest bound of a day
    // count, never as an undefined conversion. The bound keeps its
    // milliseconds, from day 1 of the civil count, within 64 bits.
    constexpr double kMaxDays = 1e11;
    if (!std::isfinite(value))
        value = std::isnan(value) ? 0.0 : std::copysign(kMaxDays, value);
    value = std::clamp(value, -kMaxDays, kMaxDays);
    const double whole = std::trunc(value);
    DayMs r{static_cast<std::int64_t>(whole), std::llround(std::fabs(value - whole) * kMsPerDay)};
    if (r.ms >= kMsPerDayInt) {
        r.ms -= kMsPerDayInt;
        r.day += value < 0 ? -1 : 1;
    }
    return r;
}

// Undoes split: below zero the time of day is taken off, so day -1 with 21600000 ms gives -1.25,
// not -0.75.
TDateTime join(std::int64_t day, std::int64_t ms)
{
    const double frac = double(ms) / kMsPerDay;
    return day < 0 ? double(day) - frac : double(day) + frac;
}

// A duration in days split into its parts.
struct Parts
{
    std::int64_t days = 0, hours = 0, minutes = 0, seconds = 0, ms = 0;
};

// Expects a total that is not negative, as absMsBetween gives it. 90061001 ms come apart as 1 day,
// 1 hour, 1 minute, 1 second and 1 ms.
Parts partsOfMs(std::int64_t total)
{
    Parts p;
    p.days = total / kMsPerDayInt;
    std::int64_t rest = total % kMsPerDayInt;
    p.hours = rest / 3600000;
    rest %= 3600000;
    p.minutes = rest / 60000;
    rest %= 60000;
    p.seconds = rest / 1000;
    p.ms = rest % 1000;
    return p;
}

Parts partsOfSeconds(std::uint32_t s)
{
    return partsOfMs(std::int64_t(s) * 1000);
}

std::int64_t absMsBetween(TDateTime a, TDateTime b)
{
    // Dates of broken input can lie any distance apart: beyond 64 bits of
    // milliseconds the distance is the largest there is.
    const double ms = std::fabs(a - b) * kMsPerDay;
    if (std::isnan(ms))
        return 0;
    // Just under the 64-bit limit of about 9.22e18, so llround stays within its range.
    if (ms >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    return std::llround(ms);
}

QString fmt(const char* f, std::int64_t a)
{
    return QString::asprintf(f, static_cast<long long>(a));
}
QString fmt(const char* f, std::int64_t a, std::int64_t b)
{
    return QString::asprintf(f, static_cast<long long>(a), static_cast<long long>(b));
}

// The elapsed-time text shared by timexpired and datestimexpired.
QString elapsedText(std::int64_t ms, bool fraction)
{
    // Shows at most two units and cuts off the rest without rounding. The second unit appears only
    // while the first is small: 2 hours 59 minutes gives both, 3 hours 59 minutes gives "3 hrs".
    const Parts p = partsOfMs(ms);
    if (p.days >= 10)
        return fmt("%lld days", p.days);
    if (p.days >= 1)
        return p.hours > 0 ? fmt("%lld days %lld hrs", p.days, p.hours) : fmt("%lld days", p.days);
    if (p.hours >= 3)
        return fmt("%lld hrs", p.hours);
    if (p.hours >= 1)
        return p.minutes > 0 ? fmt("%lld hrs %lld min", p.hours, p.minutes) : fmt("%lld hrs", p.hours);
    if (p.minutes >= 5)
        return fmt("%lld min", p.minutes);
    if (p.minutes >= 1)
        return p.seconds > 0 ? fmt("%lld min %lld sec", p.minutes, p.seconds) : fmt("%lld min", p.minutes);
    // Milliseconds are shown only below one minute: 5250 ms gives "5.250 sec".
    if (fraction)
        return QString::asprintf("%lld.%03lld sec", static_cast<long long>(p.seconds),
                                 static_cast<long long>(p.ms));
    return fmt("%lld sec", p.seconds);
}

std::uint32_t swap32(std::uint32_t v, bool swap)
{
    return swap ? qbswap(v) : v;
}

[[noreturn]] void badDate(const QString& text, const char* what)
{
    throw EConvertError(
        QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(what)).toStdString());
}

// The system's zone and its offset from UTC, kept between the zone's changes.
// Asking the system for its zone reads the zone files each time, which costs
// far more than the cells and labels that show times can afford; so the zone
// is kept while the TZ variable (compared on every call) and the zone files
// (looked at again after a second) stay as they were, and the offset is kept
// for the span between two of the zone's transitions, so that a moment on
// either side of a change of daylight saving gets its own offset.
class tlocalzone
{
public:
    static tlocalzone& instance()
    {
        static tlocalzone z;
        return z;
    }

    // The copy is made under the lock, so a refresh by another thread cannot change it in the
    // caller's hands.
    QTimeZone zone()
    {
        std::lock_guard guard(flock);
        check();
        return fzone;
    }

    std::int32_t offsetat(qint64 utcms)
    {
        std::lock_guard guard(flock);
        check();
        // The span includes its start and excludes its end, so the moment of a transition belongs
        // to the new offset.
        if (!fspanvalid || utcms < fspanfrom || utcms >= fspanto)
            readspan(utcms);
        return foffset;
    }

private:
    static constexpr qint64 kfilecheckms = 1000;

    // Files whose identity stands for the system's zone when TZ does not name one.
    struct tfileid
    {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        qint64 mtimens = 0;
        off_t size = 0;
        bool operator==(const tfileid&) const = default;
    };
    static tfileid fileid(const char* path)
    {
        struct stat st;
        tfileid id;
        // stat follows links, so pointing /etc/localtime at another zone file shows up as another
        // inode.
        if (::stat(path, &st) != 0)
            return id;
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.mtimens = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        id.size = st.st_size;
        return id;
    }
    using tfileids = std::array<tfileid, 3>;
    static tfileids fileids()
    {
        return {fileid("/etc/localtime"), fileid("/etc/timezone"), fileid("/etc/TZ")};
    }
    // TZ names the zone itself unless it is empty or points at the system's own file.
    static bool tznameszone(const QByteArray& tz)
    {
        return !tz.isEmpty() && tz != QByteArrayLiteral(":/etc/localtime");
    }

    // Must run with flock held, as both callers do, because it rewrites the cached members.
    void check()
    {
        const QByteArray tz = qgetenv("TZ");
        bool changed = !fread || tz != ftz;
        if (!changed && !tznameszone(tz) && (!ffilecheck.isValid() || ffilecheck.elapsed() >= kfilecheckms)) {
            ffilecheck.start();
            const tfileids ids = fileids();
            changed = ids != ffiles;
        }
        if (!changed)
            return;
        ftz = tz;
        if (!tznameszone(tz)) {
            // Taken before the zone is read: a file replaced in between then differs at the next
            // look, and the zone is read again.
            ffiles = fileids();
            ffilecheck.start();
        }
        fzone = QTimeZone::systemTimeZone();
        fread = true;
        fspanvalid = false;
    }

    // The offset at utcms and the span around it over which it holds: from the
    // last transition at or before the moment up to the next one after it.
    void readspan(qint64 utcms)
    {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(utcms, QTimeZone::utc());
        foffset = fzone.offsetFromUtc(at);
        // The widest span stands for a zone without transitions, and for a side on which none is
        // found.
        fspanfrom = std::numeric_limits<qint64>::min();
        fspanto = std::numeric_limits<qint64>::max();
        if (fzone.hasTransitions()) {
            // previousTransition looks strictly before its argument; the added millisecond lets a
            // transition exactly at utcms open the span.
            const QTimeZone::OffsetData before = fzone.previousTransition(at.addMSecs(1));
            if (before.atUtc.isValid())
                fspanfrom = before.atUtc.toMSecsSinceEpoch();
            const QTimeZone::OffsetData after = fzone.nextTransition(at);
            if (after.atUtc.isValid())
                fspanto = after.atUtc.toMSecsSinceEpoch();
            // A zone whose transitions cannot be read around the moment keeps
            // this offset for this moment only.
            if (fspanfrom > utcms || fspanto <= utcms) {
                fspanfrom = utcms;
                fspanto = utcms + 1;
            }
        }
        fspanvalid = true;
    }

    std::mutex flock;
    bool fread = false;
    QByteArray ftz;
    tfileids ffiles;
    QElapsedTimer ffilecheck;
    QTimeZone fzone;
    bool fspanvalid = false;
    qint64 fspanfrom = 0;
    qint64 fspanto = 0;
    std::int32_t foffset = 0;
};

// Rounds towards minus infinity where plain division rounds towards zero: 1 ms before 1970 is day
// -1, leaving 86399999 ms, not day 0 with a negative time.
std::int64_t floordiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Local wall-clock time of the UTC moment utcMs (milliseconds since 1970).
TDateTime localOfUtcMs(qint64 utcMs)
{
    const std::int64_t local = utcMs + std::int64_t(tlocalzone::instance().offsetat(utcMs)) * 1000;
    const std::int64_t days = floordiv(local, kMsPerDayInt);
    return join(days + kDay1970, local - days * kMsPerDayInt);
}

} // namespace

// ---- conversions

TDateTime EncodeDateTime(const QDate& date, const QTime& time)
{
    // daysTo gives 0 for an invalid date, so that becomes day 0; an invalid time counts as
    // midnight.
    const std::int64_t day = epoch().daysTo(date);
    const std::int64_t ms = time.isValid() ? time.msecsSinceStartOfDay() : 0;
    return join(day, ms);
}

QDate DateOf(TDateTime value)
{
    return epoch().addDays(split(value).day);
}
QTime TimeOf(TDateTime value)
{
    return QTime::fromMSecsSinceStartOfDay(int(split(value).ms));
}

TDateTime DateTimeToTDateTime(const QDateTime& dt)
{
    // Takes the clock reading as dt shows it, without changing zone, which is what lets GMTNow
    // return UTC.
    return EncodeDateTime(dt.date(), dt.time());
}

QDateTime TDateTimeToDateTime(TDateTime value)
{
    return QDateTime(DateOf(value), TimeOf(value), localTimeZone());
}

QTimeZone localTimeZone()
{
    return tlocalzone::instance().zone();
}

std::int32_t localoffsetatutc(std::int64_t utcms)
{
    return tlocalzone::instance().offsetat(utcms);
}

TDateTime localtimeofutcms(std::int64_t utcms)
{
    return localOfUtcMs(utcms);
}

TDateTime Now()
{
    return localOfUtcMs(QDateTime::currentMSecsSinceEpoch());
}

// ---- packed dates and pairs

std::uint32_t date2int(TDateTime value)
{
    // The day since 1 January 2000 takes the upper 15 bits and the second of the day the lower 17,
    // where 86399 fits below 131072. 2 January 2000 00:01 gives 131072 + 60 = 131132. Only days 0
    // to 32767 fit, and milliseconds are cut off.
    const DayMs d = split(value);
    const auto day = static_cast<std::uint32_t>(d.day - kDay2000);
    return (day << 17) | static_cast<std::uint32_t>(d.ms / 1000);
}

TDateTime int2date(std::uint32_t packed)
{
    return double(kDay2000 + (packed >> 17)) + double(packed & 131071u) / 86400.0;
}

std::int32_t date_to_julianday(TDateTime value)
{
    // Counts from 1 January 2000 as day 0; earlier dates are negative.
    return std::int32_t(split(value).day - kDay2000);
}
TDateTime julianday_to_date(std::int32_t day)
{
    return double(kDay2000 + day);
}

std::int64_t int64structure(std::uint32_t high, std::uint32_t low)
{
    return static_cast<std::int64_t>((std::uint64_t(high) << 32) | low);
}

std::uint32_t int64toint(std::int64_t value, int section)
{
    // Unsigned, so the shift brings in no sign bits. A section other than the two gives 0.
    const auto u = static_cast<std::uint64_t>(value);
    if (section == a64msb)
        return std::uint32_t(u >> 32);
    if (section == a64lsb)
        return std::uint32_t(u & 0xFFFFFFFFu);
    return 0;
}

TDateTime extractint64date(std::int64_t value)
{
    return int2date(int64toint(value, a64msb));
}

std::uint32_t extractint64intval(std::int64_t value, bool high)
{
    return int64toint(value, high ? a64msb : a64lsb);
}

// ---- 1970 time stamps

aMSDNDateStructure MSDN_2_date(std::int64_t value, bool swap)
{
    // swap turns the bytes within each half; the halves keep their places.
    const std::uint32_t high = swap32(int64toint(value, a64msb), swap);
    const std::uint32_t low = swap32(int64toint(value, a64lsb), swap);
    // The high half counts seconds since 1970: 90000 is day 1 plus 3600 seconds, 2 January 1970
    // 01:00.
    const std::uint32_t days = high / 86400;
    aMSDNDateStructure r;
    r.Date = double(kDay1970 + days) + double(high - days * 86400) / 86400.0;
    // The field holds thousandths of a second, as zqdecimalsecondsbetween reads it: 250000 becomes
    // 250.
    r.Microsecond = static_cast<std::uint32_t>(std::nearbyint(double(low) / 1000.0));
    return r;
}

// Here the high half is a packed date as date2int makes it, and the low half goes into Microsecond
// undivided.
aMSDNDateStructure VelmoraMSDN_2_date(std::int64_t value, bool swap)
{
    aMSDNDateStructure r;
    r.Date = int2date(swap32(int64toint(value, a64msb), swap));
    r.Microsecond = swap32(int64toint(value, a64lsb), swap);
    return r;
}

std::int64_t date_2_MSDN(std::int64_t value, bool swap)
{
    // The input is read unswapped; swap applies to the result. A high half of 0 is 1 January 2000,
    // which gives 10957 * 86400 = 946684800 seconds.
    const DayMs t = split(int2date(int64toint(value, a64msb)));
    const std::int64_t seconds = (t.day - kDay1970) * 86400 + t.ms / 1000;
    return int64structure(swap32(std::uint32_t(seconds), swap), swap32(int64toint(value, a64lsb), swap));
}

// ---- differences

std::int64_t zqminutesbetween(TDateTime a, TDateTime b)
{
    const Parts p = partsOfMs(absMsBetween(a, b));
    return p.days * 1440 + p.hours * 60 + p.minutes;
}

std::int64_t zqsecondsbetween(TDateTime a, TDateTime b)
{
    return absMsBetween(a, b) / 1000;
}

std::uint64_t zqmillisecondsbetween(TDateTime a, TDateTime b)
{
    return std::uint64_t(absMsBetween(a, b));
}

std::int64_t zqDateTimeToMilliseconds(TDateTime value)
{
    const DayMs d = split(value);
    // Day 0 becomes 693594 full days of milliseconds. Unlike the double, where a later time of day
    // lowers a negative count, a later time of day raises this number on either side of 1899.
    return (d.day + kDayCivil0) * kMsPerDayInt + d.ms;
}

double zqdecimalsecondsbetween(const aMSDNDateStructure& a, const aMSDNDateStructure& b)
{
    const double ta = a.Date * 86400.0 + a.Microsecond / 1000.0;
    const double tb = b.Date * 86400.0 + b.Microsecond / 1000.0;
    return std::fabs(tb - ta);
}

// ---- log forms

TDateTime logstrtodate(const QString& text)
{
    QString t = empty(text) ? QStringLiteral("19800101") : text;
    // A six-digit date lacks its century: years from 80 up get 19, those below get 20, so "991231"
    // is in 1999 and "240315" in 2024.
    if (t.size() == 6)
        t = (t.left(2) < QLatin1String("80") ? QStringLiteral("20") : QStringLiteral("19")) + t;
    const QDate d =
        QDate::fromString(t.left(4) + QLatin1Char('/') + t.mid(4, 2) + QLatin1Char('/') + t.mid(6),
                          QStringLiteral("yyyy/MM/dd"));
    if (!d.isValid())
        badDate(text, "date");
    return EncodeDateTime(d, QTime(0, 0));
}

TDateTime logstrtotime(const QString& text)
{
    // Characters after the sixth are ignored; the result is a fraction of a day, so "120000" gives
    // 0.5.
    const QString t = empty(text) ? QStringLiteral("000000") : text.left(6);
    const QTime tm = QTime::fromString(
        t.left(2) + QLatin1Char(':') + t.mid(2, 2) + QLatin1Char(':') + t.mid(4), QStringLiteral("HH:mm:ss"));
    if (!tm.isValid())
        badDate(text, "time");
    return tm.msecsSinceStartOfDay() / kMsPerDay;
}

TDateTime logstr2datetime(const QString& text)
{
    // Date from the front, time from the back: whatever stands between them, such as the space in
    // "20240315 120000", is skipped.
    return logstrtodate(text.left(8)) + logstrtotime(text.right(6));
}

TDateTime BCD2DateTime(const QByteArray& bytes)
{
    // Byte 0 carries no part of the date; bytes 1 to 7 each hold two decimal
    // digits, one in each half: 0x20 0x24 is the year 2024.
    if (bytes.size() < 8)
        throw EConvertError("'" + bytes.toHex(' ').toStdString() + "' is not a valid BCD date and time");
    QString digits;
    for (qsizetype i = 1; i <= 7; ++i) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        if ((b >> 4) > 9 || (b & 0x0F) > 9)
            throw EConvertError("'" + bytes.toHex(' ').toStdString() + "' is not a valid BCD date and time");
        digits += QLatin1Char(char('0' + (b >> 4)));
        digits += QLatin1Char(char('0' + (b & 0x0F)));
    }
    // Seven bytes make the 14 digits split up there: 20 24 03 15 12 30 00 becomes 15 March 2024
    // 12:30.
    return logstr2datetime(digits);
}

// ---- time zone and clock

std::int32_t GetLocalTZBias()
{
    // Minutes to add to local time to reach UTC, so an offset of one hour east gives -60.
    return -localoffsetatutc(QDateTime::currentMSecsSinceEpoch()) / 60;
}

// Uses the offset in force now, whichever date is passed in; GetLocalTime does the same with the
// opposite sign.
TDateTime GetGMTTime(TDateTime local)
{
    return local + GetLocalTZBias() / 1440.0;
}
TDateTime GetLocalTime(TDateTime utc)
{
    return utc - GetLocalTZBias() / 1440.0;
}

TDateTime GMTNow()
{
    return DateTimeToTDateTime(QDateTime::currentDateTimeUtc());
}

// Seconds east of UTC: the sign is opposite to that of GetLocalTZBias.
std::int32_t getGMTseconds()
{
    return localoffsetatutc(QDateTime::currentMSecsSinceEpoch());
}

namespace {
// The rule form of a zone change: local time before the change, day of week,
// and which such weekday of the month it is (5 for the last).
aSystemTime ruleOf(const QTimeZone::OffsetData& change, int offsetBefore)
{
    // The offset before the change gives the clock reading at which it happens: 01:00 UTC with one
    // hour east is 02:00.
    const QDateTime local = change.atUtc.toUTC().addSecs(offsetBefore);
    const QDate d = local.date();
    aSystemTime st;
    st.wMonth = std::uint16_t(d.month());
    // Qt numbers Monday 1 to Sunday 7; the remainder makes Sunday 0.
    st.wDayOfWeek = std::uint16_t(d.dayOfWeek() % 7);
    // A day with no same weekday after it in the month is the last: in a month of 31 days the 25th
    // gives 5, while the 24th gives 23 / 7 + 1 = 4.
    st.wDay = std::uint16_t(d.day() + 7 > d.daysInMonth() ? 5 : (d.day() - 1) / 7 + 1);
    st.wHour = std::uint16_t(local.time().hour());
    st.wMinute = std::uint16_t(local.time().minute());
    st.wSecond = std::uint16_t(local.time().second());
    return st;
}
} // namespace

// Without daylight time just the bias and the standard name are filled in. A year with several
// changes of one kind keeps the last of them.
aTimeZoneInformation GetTimeZoneInformation(const QTimeZone& zone, int year)
{
    aTimeZoneInformation info;
    const QDateTime jan(QDate(year, 1, 1), QTime(0, 0), QTimeZone::utc());
    info.Bias = -zone.standardTimeOffset(jan) / 60;
    info.StandardName = zone.displayName(QTimeZone::StandardTime, QTimeZone::LongName, QLocale::c());
    if (!zone.hasDaylightTime())
        return info;
    info.DaylightName = zone.displayName(QTimeZone::DaylightTime, QTimeZone::LongName, QLocale::c());
    const QDateTime end(QDate(year + 1, 1, 1), QTime(0, 0), QTimeZone::utc());
    for (const QTimeZone::OffsetData& change : zone.transitions(jan, end)) {
        const QDateTime before = change.atUtc.addSecs(-1);
        const int offsetBefore = zone.offsetFromUtc(before);
        // A change into daylight time carries a daylight offset other than zero; 3600 seconds
        // become a bias of -60.
        if (change.daylightTimeOffset != 0) {
            info.DaylightDate = ruleOf(change, offsetBefore);
            info.DaylightBias = -change.daylightTimeOffset / 60;
        } else {
            info.StandardDate = ruleOf(change, offsetBefore);
        }
    }
    return info;
}

aTimeZoneInformation GetTimeZoneInformation()
{
    return GetTimeZoneInformation(localTimeZone(), QDate::currentDate().year());
}

QString timezone2txt(const aTimeZoneInformation& zone)
{
    // Nineteen numbers in fixed order: three biases, then eight fields of the standard change and
    // eight of the daylight change. The zone names are left out.
    QStringList items{QString::number(zone.Bias), QString::number(zone.StandardBias),
                      QString::number(zone.DaylightBias)};
    for (const aSystemTime* st : {&zone.StandardDate, &zone.DaylightDate}) {
        for (int v : {st->wYear, st->wMonth, st->wDayOfWeek, st->wDay, st->wHour, st->wMinute, st->wSecond,
                      st->wMilliseconds})
            items.append(QString::number(v));
    }
    return buildxmlstr(items, QStringLiteral("TD"));
}

// ---- files

bool zqsetfiledate(const QString& filename, TDateTime local)
{
    QFile f(filename);
    // setFileTime needs an open file, and ExistingOnly keeps a wrong name from creating one.
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    // The same zone rules, daylight saving included, as zqgetfiledate reads with.
    const QDateTime moment = TDateTimeToDateTime(local);
    if (!moment.isValid())
        return false;
    return f.setFileTime(moment, QFileDevice::FileModificationTime) &&
           f.setFileTime(moment, QFileDevice::FileAccessTime);
}

// A result of 0, which reads as 30 December 1899, stands for a missing file or a time that cannot
// be read.
TDateTime zqgetfiledate(const QString& filename, afiletimetype which)
{
    const QFileInfo info(filename);
    if (!info.exists())
        return 0;
    const QDateTime t =
        info.fileTime(which == ftaccess ? QFileDevice::FileAccessTime : QFileDevice::FileModificationTime);
    if (!t.isValid())
        return 0;
    return localOfUtcMs(t.toMSecsSinceEpoch());
}

// ---- descriptions

QString desctimediff(std::uint32_t seconds)
{
    // Shows the largest unit and the next one that is not zero, cutting off the rest: 86405
    // seconds give "1 days 5 sec", 3661 give "1 hrs 1 min".
    const Parts p = partsOfSeconds(seconds);
    if (p.days > 0) {
        if (p.hours > 0)
            return fmt("%lld days %lld hrs", p.days, p.hours);
        if (p.minutes > 0)
            return fmt("%lld days %lld min", p.days, p.minutes);
        if (p.seconds > 0)
            return fmt("%lld days %lld sec", p.days, p.seconds);
        return fmt("%lld days", p.days);
    }
    if (p.hours > 0) {
        if (p.minutes > 0)
            return fmt("%lld hrs %lld min", p.hours, p.minutes);
        if (p.seconds > 0)
            return fmt("%lld hrs %lld sec", p.hours, p.seconds);
        return fmt("%lld hrs", p.hours);
    }
    if (p.minutes == 0)
        return fmt("%lld sec", p.seconds);
    return p.seconds > 0 ? fmt("%lld min %lld sec", p.minutes, p.seconds) : fmt("%lld min", p.minutes);
}

QString minutedesctimediff(std::uint32_t seconds)
{
    Parts p = partsOfSeconds(seconds);
    const auto carryHours = [&p] {
        if (p.hours > 23) {
            p.days += 1;
            p.hours -= 24;
        }
    };
    // Rounds to the minute: 3590 seconds are 59 minutes 50, which carry to "1 hr". A total below
    // 30 seconds is not rounded and shows its seconds.
    if (p.seconds >= 30) {
        p.minutes += 1;
        if (p.minutes >= 60) {
            p.hours += 1;
            p.minutes -= 60;
        }
        carryHours();
    }
    // With days and hours the minutes are rounded into the hours, 30 still downwards. 1 day 23
    // hours 31 minutes carries to 2 days 0 hours and falls through to "2 days".
    if (p.days > 0 && p.hours > 0) {
        if (p.minutes > 30) {
            p.hours += 1;
            carryHours();
        }
        p.minutes = 0;
        if (p.hours > 0)
            return fmt("%lld days %lld hrs", p.days, p.hours);
    }
    if (p.days > 0)
        return p.minutes > 0 ? fmt("%lld days %lld min", p.days, p.minutes) : fmt("%lld days", p.days);
    if (p.hours > 0)
        return p.minutes > 0 ? fmt("%lld hr %lld min", p.hours, p.minutes) : fmt("%lld hr", p.hours);
    if (p.minutes > 0)
        return fmt("%lld min", p.minutes);
    if (p.seconds > 0)
        return fmt("%lld sec", p.seconds);
    return QString();
}

QString timerangedescription(TDateTime a, TDateTime b)
{
    const TDateTime start = qMin(a, b);
    const TDateTime end = qMax(a, b);
    const QLocale names = QLocale::c();
    // Whole days are taken off first, so a span of one day and 30 seconds shows seconds just as
    // one of 30 seconds does.
    const std::int64_t timeOfDiff = absMsBetween(end, start) % kMsPerDayInt;
    const QString timeFormat = timeOfDiff < 2 * 60000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
    const QDate sd = DateOf(start);
    const QDate ed = DateOf(end);
    const QString st = names.toString(TimeOf(start), timeFormat);
    const QString et = names.toString(TimeOf(end), timeFormat);
    const int thisYear = DateOf(Now()).year();
    const QString dayFormat = QStringLiteral("ddd dd MMM");
    if (sd == ed) {
        QString s = names.toString(sd, dayFormat);
        if (sd.year() != thisYear)
            s += QLatin1Char(' ') + QString::number(sd.year());
        return s + QLatin1Char(' ') + st + QStringLiteral(" to ") + et;
    }
    // If the years differ each date carries its own; if they agree and are not the current year,
    // the year is added once at the end.
    const QString withYear = sd.year() != ed.year() ? QStringLiteral(" yyyy") : QString();
    QString s = names.toString(sd, dayFormat + withYear) + QLatin1Char(' ') + st + QStringLiteral(" to ") +
                names.toString(ed, dayFormat + withYear) + QLatin1Char(' ') + et;
    if (sd.year() == ed.year() && sd.year() != thisYear)
        s += QLatin1Char(' ') + QString::number(sd.year());
    return s;
}

QString timexpired(TDateTime moment, bool fraction)
{
    const TDateTime now = Now();
    const std::int64_t ms = absMsBetween(now, moment);
    const QString text = elapsedText(ms, fraction);
    // A moment still to come is marked, unless nothing separates it from now.
    return moment > now && ms > 0 ? QLatin1Char('-') + text : text;
}

QString timexpired(TDateTime datepart, TDateTime timepart, bool fraction)
{
    // Only the day of the first and the time of the second count; their other halves are ignored.
    return timexpired(join(split(datepart).day, split(timepart).ms), fraction);
}

QString datestimexpired(TDateTime a, TDateTime b, bool fraction)
{
    return elapsedText(absMsBetween(a, b), fraction);
}

atimeunittype gettimeunit(std::uint64_t& value, atimeunittype unit)
{
    static constexpr std::uint64_t factor[] = {1, 60, 3600, 86400};
    // The table is indexed by the unit and must follow the enum's order. A unit out of range
    // counts as seconds.
    const std::uint64_t s = value * factor[unit >= tutseconds && unit <= tutdays ? unit : tutseconds];
    // Looks for the largest unit that divides without remainder: 7200 seconds become 2 hours, 5400
    // become 90 minutes. 0 stays in seconds.
    for (int u = tutdays; u > tutseconds; --u) {
        if (s >= factor[u] && s % factor[u] == 0) {
            value = s / factor[u];
            return atimeunittype(u);
        }
    }
    value = s;
    return tutseconds;
}

QString distancedesc(std::uint32_t metres)
{
    if (metres < 1000)
        return QString::number(metres) + QStringLiteral(" m");
    if (metres % 1000 == 0)
        return QString::number(metres / 1000) + QStringLiteral(" km");
    // 1999 gives "2.0 km", while an exact 2000 gives "2 km" above.
    return QString::number(metres / 1000.0, 'f', 1) + QStringLiteral(" km");
}
