/*
 * Reads asset table and tracking requests, builds the messages that answer them, and makes the
 * package of tables that the answers refer to. readrequest turns a received request into a
 * tassetrequest, whose rid and rno the reply builders echo. requestorpackage fills a scratch
 * database table by table and adds each table to one package before closing it. The functions keep
 * no state between calls; what they share is passed in as the database, the package and the
 * prefix.
 */
#include "demohub/assetservice.h"

#include "demohub/assetadminservice.h"

#include "data/datafiles.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QVariant>

namespace assetservice {

std::optional<tassetrequest> readrequest(const thubserver::Received& r)
{
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    const QString command = mdata.left(2);
    tassetrequest q;
    q.dataid = getxmltag(mdata, QStringLiteral("DATAID"));
    // A table request needs both the command and the ASSETTABLE name, as other tables may be asked
    // for with the same command. A tracking request is known by its command alone.
    const bool table = command == packmsgid(cctablesrequest) && q.dataid == QLatin1String("ASSETTABLE");
    const bool tracking = command == packmsgid(cctrackingreq);
    if (!table && !tracking)
        return std::nullopt;
    q.rid = thubserver::requestField(r, QStringLiteral("rid"));
    q.rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    const QString data = thubserver::requestData(mdata);
    // Type and ID fall back to 0 when missing or not a number; the request is still accepted.
    q.type = getxmltag(data, QStringLiteral("Type")).toInt();
    q.id = getxmltag(data, QStringLiteral("ID")).toUInt();
    q.prefix = getxmltag(data, QStringLiteral("PFN"));
    q.extuser = getxmltag(data, QStringLiteral("EXTUSER"));
    return q;
}

QString tablesready(const tassetrequest& q, const QString& server, const QString& fileref)
{
    // Both texts go in through one arg call, so a percent sign and digit inside server cannot be
    // taken for the second place marker.
    return thubserver::dataElement(q.rid, q.rno, packmsgid(cctablesrequest),
                                   QStringLiteral("<A>0</A><B>%1</B><C>%2</C>").arg(server, fileref));
}

QString refusal(const tassetrequest& q, const QString& text)
{
    // Uses the request's rid and rno like a normal answer, but message kind 0 with plain text as
    // its data.
    return thubserver::dataElement(q.rid, q.rno, packmsgid(0), text);
}

QString position(const QString& message)
{
    // Not tied to a request: the fixed id POSITION and number 0 take the place of rid and rno.
    return thubserver::dataElement(QStringLiteral("POSITION"), 0, packmsgid(16), message);
}

QString positionfile(int type, quint32 id, const QString& server, const QString& fileref)
{
    // The A element carries the type and id that the positions belong to: type 1 and id 7 give
    // reqtype 1 followed by reqid 7. B and C name the server and the file, as in tablesready.
    const QString first = QStringLiteral("<reqtype>%1</reqtype><reqid>%2</reqid>").arg(type).arg(id);
    return thubserver::dataElement(QStringLiteral("POSITION"), 0, packmsgid(34),
                                   QStringLiteral("<A>%1</A><B>%2</B><C>%3</C>").arg(first, server, fileref));
}

// Writes the assets into the scratch file, packs them with the group and grid tables, and returns
// the finished package as bytes. The asset table is dropped and made again, so the same scratch
// file can serve repeated calls.
QByteArray requestorpackage(const QString& scratch, const QString& prefix, const std::vector<tpackageasset>& assets,
                            const std::vector<tpackagegroup>& groups, const QString& profiledata,
                            const tpackagegridtables& gridtables)
{
    vo::db::Database src;
    src.setFileName(scratch);
    src.open();
    src.execute(QStringLiteral("DROP TABLE IF EXISTS asset"));
    src.execute(QStringLiteral("CREATE TABLE asset (assetid INTEGER, description VARCHAR(50), orgid INTEGER, "
                               "regno VARCHAR(15), chassis VARCHAR(20), engine VARCHAR(20), make VARCHAR(25), "
                               "model VARCHAR(25), colour VARCHAR(20), comment VARCHAR(100), device INTEGER, "
                               "devtype INTEGER, version VARCHAR(10), videodevice INTEGER, videodevtype INTEGER, "
                               "videoversion VARCHAR(10), visualprofiles VARCHAR(200))"));
    // One transaction around all inserts spares SQLite a commit for each row.
    src.execute(QStringLiteral("BEGIN"));
    {
        vo::db::Query ins(&src);
        // The 17 columns take 14 parameters and three fixed texts. The fixed version is the 13th
        // column, so from there on parameter and column numbers differ: parameter 13 fills column
        // 14, videodevice. Keep this line, the column list and the values below in step.
        ins.setSQL(QStringLiteral("INSERT INTO asset VALUES (?,?,?,?,?,?,?,?,?,?,?,?,'4.1',?,?,'','')"));
        for (const tpackageasset& a : assets) {
            // A null description is passed as an empty variant, which keeps it apart from a
            // description that is merely blank text.
            const QVariantList values{qint64(a.assetid), a.description.isNull() ? QVariant() : QVariant(a.description),
                                      qint64(a.orgid), a.regno, a.chassis, a.engine, a.make, a.model, a.colour,
                                      a.comment, qint64(a.device), a.devtype, qint64(a.videodevice), a.videodevtype};
            ins.clearParams();
            // The list counts from 0 and the statement's parameters from 1.
            for (int i = 0; i < values.size(); ++i)
                ins.setParam(i + 1, values[i]);
            ins.execSQL();
        }
    }
    // Comes after the block above, so the insert statement is gone before the commit.
    src.execute(QStringLiteral("COMMIT"));
    adbpackager package(nullptr, addxmltag(addxmltag(QString(), QStringLiteral("PFN"), prefix), QStringLiteral("DBtype"),
                                           QStringLiteral("0")));
    package.packagetxt = addxmltag(QString(), QStringLiteral("ProfileData"), profiledata);
    {
        vo::db::Table t(&src);
        t.setTableName(QStringLiteral("asset"));
        t.open();
        package.addtable(&t, prefix, QString(), QStringLiteral("asset"));
    }
    // Both calls reuse src for their own tables and must run before closepackage, after which the
    // bytes are taken.
    addgrouptables(src, package, prefix, groups);
    addgridtables(src, package, prefix, gridtables);
    package.closepackage();
    return package.packagedata();
}

// An optional extra table that requestorpackage does not add itself. With no rows the table is
// still added, so a reader finds it empty rather than absent.
void addcommsnotable(vo::db::Database& src, adbpackager& package, const QString& prefix,
                     const std::vector<tpackagecommsno>& rows)
{
    src.execute(QStringLiteral("DROP TABLE IF EXISTS commsno"));
    src.execute(QStringLiteral("CREATE TABLE commsno (deviceid INTEGER, number VARCHAR(30), type INTEGER)"));
    {
        vo::db::Query ins(&src);
        ins.setSQL(QStringLiteral("INSERT INTO commsno VALUES (?,?,?)"));
        for (const tpackagecommsno& r : rows) {
            ins.clearParams();
            ins.setParam(1, qint64(r.deviceid));
            ins.setParam(2, r.number);
            ins.setParam(3, r.type);
            ins.execSQL();
        }
    }
    // Opened only after the insert block has ended, so the table is read with all its rows in
    // place.
    vo::db::Table t(&src);
    t.setTableName(QStringLiteral("commsno"));
    t.open();
    package.addtable(&t, prefix, QString(), QStringLiteral("commsno"));
}

// Fixed sample links for the given organisation. The last one belongs to the next organisation
// number, so for orgid 5 four links carry 5 and one carries 6, which gives the data a link from
// outside.
tpackagegridtables demogridtables(quint32 orgid)
{
    tpackagegridtables t;
    t.allassets = 1;
    t.withuserlinks = true;
    t.userlinks = {{QStringLiteral("Day Shift"), 11, 0, orgid, QStringLiteral("Demo Fleet")},
                   {QStringLiteral("Night Shift"), 12, 0, orgid, QStringLiteral("Demo Fleet")},
                   {QStringLiteral("Dispatch Desk"), 21, 1, orgid, QStringLiteral("Demo Fleet")},
                   {QStringLiteral("Workshop"), 22, 1, orgid, QStringLiteral("Demo Fleet")},
                   {QStringLiteral("Insurer"), 23, 1, orgid + 1, QStringLiteral("Cover Partners")}};
    return t;
}

void addgridtables(vo::db::Database& src, adbpackager& package, const QString& prefix,
                   const tpackagegridtables& tables)
{
    // Dropped even when the tables are not wanted this time, so none from an earlier use of the
    // file stay behind.
    for (const char* t : {"allassetflag", "userlink"})
        src.execute(QStringLiteral("DROP TABLE IF EXISTS ") + QLatin1String(t));
    // A negative allassets leaves the table out of the package. From 0 up it is added, with one
    // row holding the value, or with no row when allassetsrow is false.
    if (tables.allassets >= 0) {
        src.execute(QStringLiteral("CREATE TABLE allassetflag (allassets INTEGER)"));
        if (tables.allassetsrow) {
            vo::db::Query ins(&src);
            ins.setSQL(QStringLiteral("INSERT INTO allassetflag VALUES (?)"));
            ins.setParam(1, tables.allassets);
            ins.execSQL();
        }
        vo::db::Table t(&src);
        t.setTableName(QStringLiteral("allassetflag"));
        t.open();
        package.addtable(&t, prefix, QString(), QStringLiteral("allassetflag"));
    }
    // The flag, not the length of the list, decides whether the table exists: set with an empty
    // list, it adds an empty userlink table.
    if (tables.withuserlinks) {
        src.execute(QStringLiteral("CREATE TABLE userlink (descript VARCHAR(50), linkid INTEGER, linktype INTEGER, "
                                   "orgid INTEGER, orgname VARCHAR(50))"));
        vo::db::Query ins(&src);
        ins.setSQL(QStringLiteral("INSERT INTO userlink VALUES (?,?,?,?,?)"));
        for (const tpackageuserlink& l : tables.userlinks) {
            ins.clearParams();
            ins.setParam(1, l.descript);
            ins.setParam(2, qint64(l.linkid));
            ins.setParam(3, l.linktype);
            ins.setParam(4, qint64(l.orgid));
            ins.setParam(5, l.orgname);
            ins.execSQL();
        }
        vo::db::Table t(&src);
        t.setTableName(QStringLiteral("userlink"));
        t.open();
        package.addtable(&t, prefix, QString(), QStringLiteral("userlink"));
    }
}

} // namespace assetservice
