/*
 * Builds the names, SQL texts, day limits and display texts for the tables of one package, and
 * reads their columns. Packed UTC values pass through localof to become local times and through
 * packlocal to go back, so the day functions share one zone rule. The prefix is joined into SQL
 * and file names as plain text, so a caller has to pass it through validprefix first; of the
 * functions here releaseprefix alone checks it. The readers turn missing or null columns into
 * empty values, which lets readtripfields work on queries with fewer columns.
 */
#include "history/tripdbfunc.h"

#include "data/gen3func.h"

#include "data/datasystem.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_system.h"
#include "foundation/strfunc_text.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"

#include <QLocale>
#include <QTimeZone>

#include <array>
#include <cmath>

namespace tripdbfunc {

QString tablename(const QString& prefix, const QString& name)
{
    return prefix + QLatin1Char('_') + name.toLower();
}

bool validprefix(const QString& prefix)
{
    if (prefix.isEmpty() || !vo::db::isPlainIdentifier(prefix))
        return false;
    // This narrows the identifier test to ASCII letters and digits: "TRACK12" passes, while
    // "TRACK_1" fails on its underscore and an accented letter fails on the 128 limit.
    for (const QChar c : prefix)
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return false;
    return true;
}

QString posstatuscreatesql(const QString& prefix)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + prefix + QStringLiteral("_posstatus (")
           + QStringLiteral("assetid integer,") + QStringLiteral("dateid integer,")
           + QStringLiteral("statusbytes VARCHAR(40), ") + QStringLiteral("PRIMARY KEY (assetid,dateid)")
           + QStringLiteral(")");
}

QString posstatusemptysql(const QString& prefix)
{
    return QStringLiteral("DELETE FROM ") + prefix + QStringLiteral("_posstatus");
}

QString requestrefcolumn(const QString& prefix)
{
    // The engine has no "TOP n" in a sub-query: the first row is taken with LIMIT.
    return QStringLiteral("(SELECT requestref FROM ") + prefix
           + QStringLiteral("_videoreflist WHERE assetid=a.assetid AND a.etime>=sdate AND a.stime<=edate LIMIT 1) AS "
                            "requestref ");
}

QDateTime localof(std::uint32_t packedutc)
{
    const TDateTime t = int2date(packedutc);
    const QDateTime utc(DateOf(t), TimeOf(t), QTimeZone::utc());
    return utc.toTimeZone(localTimeZone());
}

std::uint32_t packlocal(const QDateTime& local)
{
    const QDateTime utc = local.toUTC();
    return date2int(EncodeDateTime(utc.date(), utc.time()));
}

QDate localdate(std::uint32_t packedutc)
{
    return localof(packedutc).date();
}

std::uint32_t shiftday(std::uint32_t packedutc, int days)
{
    const QDateTime local = localof(packedutc);
    // The wall-clock time is kept, so across a clock change the packed value moves by 23 or 25
    // hours instead of 24.
    return packlocal(QDateTime(local.date().addDays(days), local.time(), localTimeZone()));
}

adaylimits daylimits(std::uint32_t packedutc)
{
    const QDate day = localdate(packedutc);
    const QTimeZone zone = localTimeZone();
    QDateTime start(day, QTime(0, 0), zone);
    // A zone whose change falls on midnight has no 00:00 that day: the day
    // then opens at the first moment that exists.
    if (!start.isValid())
        start = QDateTime(day, QTime(1, 0), zone);
    const QDateTime end(day, QTime(23, 59, 59, 999), zone);
    return {packlocal(start), packlocal(end)};
}

QString dayfilter(const adaylimits& limits, bool alias)
{
    const QString a = alias ? QStringLiteral("a.") : QString();
    // The test is for overlap, so a row from 23:50 to 00:10 is listed on both days.
    return QStringLiteral("WHERE ") + a + QStringLiteral("etime>=") + QString::number(limits.start)
           + QStringLiteral(" AND ") + a + QStringLiteral("stime<=") + QString::number(limits.end);
}

QString daycaption(const QDateTime& local)
{
    return QLocale(QLocale::English).toString(local, QStringLiteral("ddd dd MMM yyyy"));
}

QString timespan(std::uint32_t stime, std::uint32_t etime)
{
    const QDateTime s = localof(stime);
    const QDateTime e = localof(etime);
    const QLocale en(QLocale::English);
    QString format;
    if (s.date() == e.date()) {
        // Rows under a minute need seconds to tell their two sides apart: 10:00:05 to 10:00:40
        // shows them, 10:00:05 to 10:05:00 gives "10:00 - 10:05".
        const qint64 secs = std::llabs(s.secsTo(e));
        format = secs < 60 ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm");
    } else {
        // Whole days between the two moments.
        const qint64 days = std::llabs(s.secsTo(e)) / 86400;
        // Part days are dropped, so 7 days 23 hours counts as 7 and keeps the short form; the full
        // date begins at 8 days.
        format = days > 7 ? QStringLiteral("ddd dd MMM yyyy hh:mm") : QStringLiteral("ddd hh:mm");
    }
    return en.toString(s, format) + QStringLiteral(" - ") + en.toString(e, format);
}

QString duration(std::uint32_t stime, std::uint32_t etime)
{
    return datestimexpired(int2date(stime), int2date(etime), false);
}

QColor tcolor2qcolor(std::uint32_t value)
{
    // Red is in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255. Bits above the third
    // byte are ignored.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

int nextcolour(int counter)
{
    return counter >= colourcount ? 1 : counter + 1;
}

QString fieldtext(const vo::db::Dataset& ds, const char* name)
{
    const vo::db::Field* f = ds.findField(QString::fromLatin1(name));
    return f && !f->isNull() ? f->asString() : QString();
}

std::int64_t fieldint(const vo::db::Dataset& ds, const char* name)
{
    const vo::db::Field* f = ds.findField(QString::fromLatin1(name));
    return f && !f->isNull() ? f->asLargeInt() : 0;
}

double fielddouble(const vo::db::Dataset& ds, const char* name)
{
    const vo::db::Field* f = ds.findField(QString::fromLatin1(name));
    if (!f || f->isNull())
        return 0;
    const double v = f->asFloat();
    // Infinity and NaN become 0, so that they do not reach positions and sums.
    return std::isfinite(v) ? v : 0;
}

bool fieldbool(const vo::db::Dataset& ds, const char* name)
{
    const vo::db::Field* f = ds.findField(QString::fromLatin1(name));
    return f && !f->isNull() && f->asBoolean();
}

void releaseprefix(const QString& prefix, const QString& tmpfolder)
{
    // An empty prefix would turn the file pattern below into "*" and match the whole folder.
    if (!validprefix(prefix))
        return;
    if (datasystem)
        datasystem->clearprefixedabstables(prefix);
    if (!tmpfolder.isEmpty()) {
        QString folder = tmpfolder;
        // Without the slash the pattern would join the folder's own name to the prefix and search
        // its parent.
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        DeleteWildFile(folder + prefix + QLatin1Char('*'));
    }
}

void readtripfields(const vo::db::Dataset& q, zqtripdetailsrecord& t)
{
    t.starttime = std::uint32_t(fieldint(q, "stime"));
    t.endtime = std::uint32_t(fieldint(q, "etime"));
    t.startpos = {fielddouble(q, "slocationlong"), fielddouble(q, "slocationlat")};
    t.endpos = {fielddouble(q, "elocationlong"), fielddouble(q, "elocationlat")};
    t.startlocation = RTrim(fieldtext(q, "slocationdesc"));
    t.endlocation = RTrim(fieldtext(q, "elocationdesc"));
    t.startodo = std::uint32_t(fieldint(q, "sodo"));
    t.endodo = std::uint32_t(fieldint(q, "eodo"));
    t.stopcnt = std::uint32_t(fieldint(q, "stationarycnt"));
    t.eventcnt = std::uint32_t(fieldint(q, "eventcnt"));
    t.avbtnvisible = fieldint(q, "requestref") > 0;
    t.gpsunlocked = std::uint32_t(fieldint(q, "gpsunlockcnt"));
    t.maxspeed = std::uint16_t(fieldint(q, "maxspeed"));
    t.avespeed = std::uint16_t(fieldint(q, "avespeed"));
}

} // namespace tripdbfunc
