/*
 * Gives the stored-video tests a temporary SQLite database to work on, with helpers to fill and
 * read it. A test changes fields of a row record, adds it, hands the database and the table name
 * to the code under test, and then compares columns read back as joined text. Times are in the
 * packed form the table stores, the day from bit 17 up and the second of the day below. A separate
 * guard sets the process's time zone where a test depends on it.
 */
#pragma once
// A local stored-video table in a database of the test's own, filled with
// requests of one channel row each (or more), as the service's package leaves it.

#include "foundation/strfunc_dates.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QDate>
#include <QString>
#include <QTemporaryDir>
#include <QTime>
#include <QVariantList>

#include <cstdint>
#include <cstdlib>
#include <ctime>

// The order counts: tsvtable::add inserts by position, so a column added or moved here needs the
// same change there.
inline const char* kstoredvideocolumns =
    "deviceid INTEGER, requestref INTEGER, downloadref INTEGER, sdate INTEGER, edate INTEGER, channel INTEGER, "
    "filename VARCHAR(100), status INTEGER, resultstatus INTEGER, lasterrorcode INTEGER, assetid INTEGER, "
    "ownerviewed LOGICAL, deletedate INTEGER, comment VARCHAR(100), activatedate INTEGER, ownertype INTEGER, "
    "ownerref INTEGER, lasttimestamp LARGEINT, assetname VARCHAR(50), orgid INTEGER, orgname VARCHAR(50), "
    "serialno VARCHAR(20), reqday INTEGER, reqseconds INTEGER, appdata MEMO";

// One channel row of a request.
struct tsvrow
{
    std::uint32_t deviceid = 7, requestref = 1, downloadref = 11, sdate = 0, edate = 0;
    int channel = 1;
    QString filename = QStringLiteral(" ");
    int status = 0, result = 0, error = 0;
    std::uint32_t assetid = 100, orgid = 1001, ownerref = 2001, deletedate = 0;
    QString comment = QStringLiteral("Check"), assetname = QStringLiteral("Van 1"),
            orgname = QStringLiteral("Demo Fleet"), serialno = QStringLiteral("60001");
    qint64 lasttimestamp = 0;
    QString appdata = QStringLiteral("<IPs><D-1>127.0.0.1</D-1></IPs><PORT>29400</PORT>");
};

// The parts are packed as given, with no zone conversion here. At 10:30 the low 17 bits hold
// 37800, and adding 60 gives 10:31. Sixteen bits would not do, as a day has 86400 seconds.
inline std::uint32_t gmtpacked(int y, int m, int d, int hh, int mm, int ss = 0)
{
    return date2int(EncodeDateTime(QDate(y, m, d), QTime(hh, mm, ss)));
}

class tsvtable
{
public:
    explicit tsvtable(const QString& name = QStringLiteral("P_storedvideos")) : fname(name)
    {
        db.setFileName(dir.filePath(QStringLiteral("system.db")));
        db.open();
        create(name);
    }
    void create(const QString& name)
    {
        // Starts from an empty table under this name and makes it the one the other methods use. A
        // table made earlier under another name stays in the database.
        db.execute(QStringLiteral("DROP TABLE IF EXISTS ") + name);
        db.execute(QStringLiteral("CREATE TABLE ") + name + QStringLiteral(" (") + QLatin1String(kstoredvideocolumns) +
                   QLatin1Char(')'));
        fname = name;
    }
    void add(const tsvrow& r)
    {
        vo::db::Query q(&db);
        q.setSQL(QStringLiteral("INSERT INTO ") + fname +
                 QStringLiteral(" VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,0,?12,?13,?14,3,?15,?16,?17,?18,?19,?20,"
                                "?21,?22,?23)"));
        // Twenty-three values for twenty-five columns: ownerviewed and ownertype are the literals
        // 0 and 3 in the statement. The activation date repeats edate, and sdate is split into
        // reqday and reqseconds.
        const QVariantList v{r.deviceid, r.requestref, r.downloadref, r.sdate, r.edate, r.channel, r.filename,
                             r.status, r.result, r.error, r.assetid, r.deletedate, r.comment, r.edate, r.ownerref,
                             r.lasttimestamp, r.assetname, r.orgid, r.orgname, r.serialno, r.sdate >> 17,
                             r.sdate & 0x1FFFF, r.appdata};
        for (int i = 0; i < v.size(); ++i)
            q.setParam(i + 1, v[i]);
        q.execSQL();
    }
    // One column of every row, "|"-joined, in the order given.
    QString column(const QString& name, const QString& order = QStringLiteral("downloadref")) const
    {
        vo::db::Query q(const_cast<vo::db::Database*>(&db));
        q.setSQL(QStringLiteral("SELECT ") + name + QStringLiteral(" FROM ") + fname + QStringLiteral(" ORDER BY ") + order);
        q.open();
        QStringList out;
        // Rows count from 1, columns from 0.
        for (int i = 1; i <= q.recordCount(); ++i)
            out << q.cell(i, 0).toString();
        return out.join(QLatin1Char('|'));
    }
    // The expression on the first row that meets the condition.
    QString value(const QString& expr, const QString& where) const
    {
        vo::db::Query q(const_cast<vo::db::Database*>(&db));
        q.setSQL(QStringLiteral("SELECT ") + expr + QStringLiteral(" FROM ") + fname + QStringLiteral(" WHERE ") + where);
        q.open();
        return q.isEmpty() ? QString() : q.cell(1, 0).toString();
    }
    int count() const
    {
        vo::db::Query q(const_cast<vo::db::Database*>(&db));
        q.setSQL(QStringLiteral("SELECT count(*) FROM ") + fname);
        q.open();
        return q.cell(1, 0).toInt();
    }
    QString name() const { return fname; }

    // Declared before db and so destroyed after it: the folder is removed once the database object
    // is gone.
    QTemporaryDir dir;
    vo::db::Database db;

private:
    QString fname;
};

// The process's zone for the test's life.
class tzscope
{
public:
    // The flag is kept besides the text because an unset TZ and an empty one read alike through
    // qgetenv. tzset makes the C library take up the new value.
    explicit tzscope(const char* zone) : fheld(qgetenv("TZ")), fhad(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~tzscope()
    {
        if (fhad)
            qputenv("TZ", fheld);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray fheld;
    bool fhad;
};
