/*
 * Answers a client's request for its own video download requests by handing over a table in a file
 * rather than in the reply. The answer method recognises the request and calls package, which
 * copies the user's requests from the store, writes them to a temporary SQLite database, packs
 * that table and places the result on the side server. The reply then carries the server's address
 * and the file name. A failure on the way comes back as an empty name and is answered with an
 * error element.
 */
#include "demohub/videorequests.h"

#include "comms/zqsecurity.h"
#include "data/datafiles.h"
#include "demohub/sideserver.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QFile>
#include <QStringList>

tvideorequests::tvideorequests(tsideserver& side, QString scratchfolder, const tstoredvideoservice& store)
    : fside(side), fscratch(std::move(scratchfolder)), fstore(store)
{
}

std::optional<QStringList> tvideorequests::answer(const thubserver::Received& r, std::uint32_t userid)
{
    const QString rid = thubserver::requestField(r, QStringLiteral("rid"));
    // Text that is not a number gives 0.
    const auto rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    const QString command = mdata.left(2);
    const QString dataid = getxmltag(mdata, QStringLiteral("DATAID"));
    // Both the two-character command and the table name must match; otherwise nullopt tells the
    // caller that the request was not handled here.
    if (command != packmsgid(ccvideodownloads) || dataid != QLatin1String("PRIMARYTABLE"))
        return std::nullopt;
    const QString file = package(userid);
    if (file.isEmpty())
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crerror),
                                                   QStringLiteral("Video requests are not available"))};
    return QStringList{thubserver::dataElement(rid, rno, packmsgid(crtablereqmsg),
                                               QStringLiteral("<A>0</A><B>%1</B><C>%2</C>").arg(fside.address(), file))};
}

// Returns the name of the file placed on the side server, or an empty string when building it
// throws.
QString tvideorequests::package(std::uint32_t userid)
{
    // Made anew each time: the store changes as requests come and download.
    const std::vector<tstoredvideorequest> mine =
        fstore.requests([userid](const tstoredvideorequest& q) { return q.ownertype == aotuser && q.ownerref == userid; });
    const QString app = fstore.appdata();
    // Taken after the store has been read, so the store is not queried under this lock. It guards
    // the counter and keeps its value unchanged until the second file name is made.
    std::lock_guard g(flock);
    try {
        // The counter keeps names apart across calls: for user 7 and count 3 the database is
        // videos-7-3.db and the package videos-7-3.zip.
        const QString dbfile = fscratch + QStringLiteral("/videos-%1-%2.db").arg(userid).arg(++fpackages);
        QByteArray data;
        {
            vo::db::Database src;
            src.setFileName(dbfile);
            src.open();
            src.execute(QStringLiteral(
                "CREATE TABLE videorequests (deviceid INTEGER, requestref INTEGER, downloadref INTEGER, sdate INTEGER, "
                "edate INTEGER, channel INTEGER, filename VARCHAR(100), status INTEGER, resultstatus INTEGER, "
                "lasterrorcode INTEGER, assetid INTEGER, ownerviewed LOGICAL, deletedate INTEGER, comment VARCHAR(100), "
                "activatedate INTEGER, ownerref INTEGER, lasttimestamp LARGEINT, assetname VARCHAR(50), orgid INTEGER, "
                "orgname VARCHAR(50), serialno VARCHAR(20), appdata MEMO)"));
            // One transaction around the inserts avoids a commit to disk for each row.
            src.execute(QStringLiteral("BEGIN"));
            {
                // The inner block ends the statement's life before the commit.
                vo::db::Query insert(&src);
                insert.setSQL(QStringLiteral("INSERT INTO videorequests VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,"
                                             "?13,?14,?15,?16,?17,?18,?19,?20,?21,?22)"));
                // One row per channel, with the request's fields repeated: a request with three
                // channels gives three rows, one without channels gives none.
                for (const tstoredvideorequest& q : mine)
                    for (const tstoredvideochannel& c : q.channels) {
                        // The order must follow the columns of CREATE TABLE, as the insert names
                        // none. An empty file name or comment is stored as one space, and the
                        // timestamp is cast because SQLite integers are signed 64-bit.
                        const QVariantList values{
                            q.deviceid, q.requestref, c.downloadref, q.sdate, q.edate, c.channel,
                            c.filename.isEmpty() ? QStringLiteral(" ") : c.filename, c.status, c.result, c.error,
                            q.assetid, c.ownerviewed, c.deletedate, q.comment.isEmpty() ? QStringLiteral(" ") : q.comment,
                            q.activatedate, q.ownerref, qint64(c.lasttimestamp), q.assetname, q.orgid, q.orgname,
                            q.serialno, app};
                        insert.clearParams();
                        // SQL parameters count from ?1, the list from 0.
                        for (int k = 0; k < values.size(); ++k)
                            insert.setParam(k + 1, values[k]);
                        insert.execSQL();
                    }
            }
            src.execute(QStringLiteral("COMMIT"));
            vo::db::Table t(&src);
            t.setTableName(QStringLiteral("videorequests"));
            t.open();
            adbpackager p(nullptr, QStringLiteral("<PFN>SYSTEM</PFN><DBtype>0</DBtype>"));
            p.addtable(&t, QStringLiteral("SYSTEM"), QString(), QStringLiteral("videorequests"));
            // The package is closed before its data is taken, while the table is still open.
            p.closepackage();
            data = p.packagedata();
            t.close();
            src.close();
        }
        // Done after the block, when the database object is gone and no longer holds the file
        // open.
        QFile::remove(dbfile);
        const QString file = QStringLiteral("videos-%1-%2.zip").arg(userid).arg(fpackages);
        // Placed before the name is returned, so the client is not told of a file that is not
        // there yet.
        fside.setFile(file, data);
        return file;
    } catch (const std::exception&) {
        return QString();
    }
}
