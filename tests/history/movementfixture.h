/*
 * Builds a small SQLite movement package for tests and reads results back from it. Constructing
 * amovementpackage opens the data module, makes the scratch folder and creates empty tables; the
 * add functions then turn their arguments into INSERT text, which exec passes to the database
 * behind db(). The tables share one prefix, so code under test reaches them when given that
 * prefix. column and value return results as text for comparison. amovementzone and packedat keep
 * times independent of the machine's own zone.
 */
#pragma once
// A movement package made by the test: the running data module over a
// temporary folder, the package's tables under a prefix, rows added one by
// one, and the zone the test runs in.

#include "data/datasystem.h"
#include "foundation/strfunc_dates.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "support/rundata.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>

// Runs the test under a zone and restores the one before.
class amovementzone
{
public:
    // The old value is read in the initialiser list, before the body overwrites TZ; otherwise the
    // destructor would put back the test's own zone.
    explicit amovementzone(const char* zone) : fheld(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~amovementzone()
    {
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. isNull keeps the two apart, so an unset TZ is removed again, not left empty.
        if (fheld.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", fheld);
        tzset();
    }

private:
    QByteArray fheld;
};

// Packed UTC of a wall-clock time in the given zone.
inline std::uint32_t packedat(const QDate& day, const QTime& time, const char* zone = "Europe/Berlin")
{
    // The zone is named explicitly, so TZ has no influence here. With the default zone, 8:00 on 10
    // June 2026 is summer time, two hours ahead, and 06:00 UTC is packed.
    const QDateTime utc = QDateTime(day, time, QTimeZone(zone)).toUTC();
    return date2int(EncodeDateTime(utc.date(), utc.time()));
}

struct amovementpackage
{
    explicit amovementpackage(const QString& pprefix = QStringLiteral("TRACK00000000000000A1")) : prefix(pprefix)
    {
        // Must come before createtables, which goes through db() and so dereferences ds.systemdb.
        openrunningdata(ds, dir);
        tmpfolder = dir.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmpfolder);
        createtables();
    }
    // The body runs before the members are destroyed, so the global is already null when ds goes.
    ~amovementpackage() { datasystem = nullptr; }

    vo::db::Database& db() { return *ds.systemdb; }
    void exec(const QString& sql) { db().execute(sql); }
    QString table(const char* name) const { return prefix + QLatin1Char('_') + QLatin1String(name); }

    void createtables()
    {
        // The add functions insert without a column list, so the column order here and the order
        // of their values must change together. SQLite does not enforce varchar lengths: 600
        // characters fit whole into varchar(512).
        exec(QStringLiteral("CREATE TABLE ") + table("maptrips")
             + " (UID integer, assetid integer, stime integer, etime integer, slocationlong double, slocationlat double,"
               " elocationlong double, elocationlat double, slocationdesc varchar(512), elocationdesc varchar(512),"
               " sodo integer, eodo integer, stationarycnt integer, eventcnt integer, gpsunlockcnt integer,"
               " maxspeed integer, avespeed integer)");
        exec(QStringLiteral("CREATE TABLE ") + table("mapstationary")
             + " (UID integer, assetid integer, stime integer, etime integer, stoptype integer, locationlong double,"
               " locationlat double, locationdesc varchar(512))");
        exec(QStringLiteral("CREATE TABLE ") + table("mapmovesummary")
             + " (UID integer, assetid integer, tripobjtype integer, timeref integer, stime integer, etime integer,"
               " sloclong double, sloclat double, eloclong double, eloclat double, slocationdesc varchar(512),"
               " elocationdesc varchar(512), sodo integer, eodo integer, stationarycnt integer, eventcnt integer,"
               " gpsunlockcnt integer, maxspeed integer, avespeed integer, extra varchar(10))");
        exec(QStringLiteral("CREATE TABLE ") + table("positions")
             + " (assetid integer, deviceid integer, dateid integer, longitude double, latitude double, speed integer,"
               " heading integer, statuscodes varchar(40), statusflag bigint, ignstatus integer, odometer integer,"
               " validodometer boolean, hourmeter integer, validhours boolean, gleftright integer,"
               " gfrontback integer, gtopbottom integer)");
        exec(QStringLiteral("CREATE TABLE ") + table("mapdeviceinfo") + " (deviceid integer, devtype integer)");
        exec(QStringLiteral("CREATE TABLE ") + table("videoreflist")
             + " (assetid integer, deviceid integer, requestref integer, sdate integer, edate integer,"
               " comment varchar(100))");
    }

    // Doubles single quotes as SQL requires: O'Brien Street becomes 'O''Brien Street'. A null
    // QString is stored as an empty text, not as NULL.
    static QString q(const QString& text) { return QLatin1Char('\'') + QString(text).replace('\'', "''") + '\''; }
    static QString n(double v) { return QString::number(v, 'f', 6); }

    // A trip with its two summary rows.
    void addtrip(int uid, std::uint32_t assetid, std::uint32_t stime, std::uint32_t etime, const QPointF& from,
                 const QPointF& to, const QString& sdesc = QString(), const QString& edesc = QString(), int sodo = 100,
                 int eodo = 112, int stops = 0, int events = 0, int gpsunlock = 0)
    {
        const QString values = QString::number(uid) + ',' + QString::number(assetid) + ',' + QString::number(stime)
                               + ',' + QString::number(etime) + ',' + n(from.x()) + ',' + n(from.y()) + ','
                               + n(to.x()) + ',' + n(to.y()) + ',' + q(sdesc) + ',' + q(edesc) + ','
                               + QString::number(sodo) + ',' + QString::number(eodo) + ',' + QString::number(stops)
                               + ',' + QString::number(events) + ',' + QString::number(gpsunlock);
        exec(QStringLiteral("INSERT INTO ") + table("maptrips") + " VALUES (" + values + ",80,40)");
        // Type 0 stands at the trip's start and type 2 at its end. The two rows differ in
        // tripobjtype and timeref alone; both keep the UID, the full time span and both places.
        for (int type : {0, 2})
            exec(QStringLiteral("INSERT INTO ") + table("mapmovesummary") + " VALUES (" + QString::number(uid) + ','
                 + QString::number(assetid) + ',' + QString::number(type) + ','
                 + QString::number(type == 0 ? stime : etime) + ',' + QString::number(stime) + ','
                 + QString::number(etime) + ',' + n(from.x()) + ',' + n(from.y()) + ',' + n(to.x()) + ','
                 + n(to.y()) + ',' + q(sdesc) + ',' + q(edesc) + ',' + QString::number(sodo) + ','
                 + QString::number(eodo) + ',' + QString::number(stops) + ',' + QString::number(events) + ','
                 + QString::number(gpsunlock) + ",80,40,'x')");
    }

    // A stationary (1) or parked (3) period with its summary row.
    void addstop(int uid, std::uint32_t assetid, std::uint32_t stime, std::uint32_t etime, int stoptype,
                 const QPointF& at, const QString& desc = QString())
    {
        exec(QStringLiteral("INSERT INTO ") + table("mapstationary") + " VALUES (" + QString::number(uid) + ','
             + QString::number(assetid) + ',' + QString::number(stime) + ',' + QString::number(etime) + ','
             + QString::number(stoptype) + ',' + n(at.x()) + ',' + n(at.y()) + ',' + q(desc) + ')');
        // The stop type doubles as tripobjtype, and timeref is the start. Start and end place are
        // the same point with the same description; the numbers from sodo to avespeed are zero.
        exec(QStringLiteral("INSERT INTO ") + table("mapmovesummary") + " VALUES (" + QString::number(uid) + ','
             + QString::number(assetid) + ',' + QString::number(stoptype) + ',' + QString::number(stime) + ','
             + QString::number(stime) + ',' + QString::number(etime) + ',' + n(at.x()) + ',' + n(at.y()) + ','
             + n(at.x()) + ',' + n(at.y()) + ',' + q(desc) + ',' + q(desc) + ",0,0,0,0,0,0,0,'x')");
    }

    void addposition(std::uint32_t assetid, std::int64_t deviceid, std::uint32_t dateid, std::uint64_t flags,
                     int speed = 30, const QString& codes = QString())
    {
        // The flags go through qint64 because SQLite integers are signed: a value with bit 63 set
        // is stored as a negative number with the same bits. ignstatus is fixed at 1 whatever the
        // flags say.
        exec(QStringLiteral("INSERT INTO ") + table("positions") + " VALUES (" + QString::number(assetid) + ','
             + QString::number(deviceid) + ',' + QString::number(dateid) + ",28.1,-26.1," + QString::number(speed)
             + ",90," + q(codes) + ',' + QString::number(qint64(flags)) + ",1,1000,'True',5,0,0,0,0)");
    }

    void adddevice(std::int64_t deviceid, int devtype)
    {
        exec(QStringLiteral("INSERT INTO ") + table("mapdeviceinfo") + " VALUES (" + QString::number(deviceid) + ','
             + QString::number(devtype) + ')');
    }

    void addvideoref(std::uint32_t assetid, int requestref, std::uint32_t sdate, std::uint32_t edate)
    {
        // These six values fill the table as createtables makes it, so call this before adding a
        // column to it.
        exec(QStringLiteral("INSERT INTO ") + table("videoreflist") + " VALUES (" + QString::number(assetid)
             + ",9," + QString::number(requestref) + ',' + QString::number(sdate) + ',' + QString::number(edate)
             + ",'')");
    }

    // One column of every row of a query, as text.
    QStringList column(const QString& sql)
    {
        vo::db::Statement st(db(), sql);
        QStringList out;
        while (st.step())
            out << st.column(0).toString();
        return out;
    }
    QString value(const QString& sql)
    {
        const QStringList c = column(sql);
        // No row gives a null string, which Qt compares as equal to an empty one, so a check
        // against empty text cannot tell an absent row from an empty field.
        return c.isEmpty() ? QString() : c.first();
    }

    // Members are destroyed in reverse order, so ds is gone before QTemporaryDir deletes the
    // folder.
    QTemporaryDir dir;
    Tdatasystem ds;
    QString prefix;
    QString tmpfolder;
};
