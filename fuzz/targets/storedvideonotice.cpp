// Stored-video change notices as pushed by the service, applied to a small
// local stored-video table. The input is the notice text (UTF-8). The table
// holds two requests of device 7 (channels 11, 12 and 21) and one of device 8
// (channel 31); a second table stands beside it.
// Checks:
// - no fault;
// - a row that changed or went belongs to the device the notice names and to
//   its request or download reference;
// - a row that came belongs to that device and request;
// - the other table is untouched.
#include "fuzzcheck.h"

#include "foundation/strfunc_xml.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "video/recorded/storedvideonotice.h"

#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>

namespace {

const char* const kfuzzcolumns =
    "deviceid INTEGER, requestref INTEGER, downloadref INTEGER, sdate INTEGER, edate INTEGER, channel INTEGER, "
    "filename VARCHAR(100), status INTEGER, resultstatus INTEGER, lasterrorcode INTEGER, assetid INTEGER, "
    "ownerviewed LOGICAL, deletedate INTEGER, comment VARCHAR(100), activatedate INTEGER, ownertype INTEGER, "
    "ownerref INTEGER, lasttimestamp LARGEINT, assetname VARCHAR(50), orgid INTEGER, orgname VARCHAR(50), "
    "serialno VARCHAR(20), reqday INTEGER, reqseconds INTEGER, appdata MEMO";

struct fuzzrow
{
    qint64 deviceid, requestref, downloadref;
    QString all;
};

std::vector<fuzzrow> fuzzrows(vo::db::Database& db, const QString& table)
{
    vo::db::Query q(&db);
    q.setSQL(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY rowid"));
    q.open();
    std::vector<fuzzrow> out;
    for (int r = 1; r <= q.recordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < q.fieldCount(); ++c)
            cells << q.cell(r, c).toString();
        out.push_back({q.cell(r, 0).toLongLong(), q.cell(r, 1).toLongLong(), q.cell(r, 2).toLongLong(),
                       cells.join(QLatin1Char('|'))});
    }
    return out;
}

// One database for the process, in memory-backed scratch; the tables are made
// again for every input, so nothing of one input reaches the next.
vo::db::Database& fuzzdb()
{
    static vo::db::Database* db = [] {
        static QTemporaryDir dir(fuzz::scratchTemplate());
        auto* d = new vo::db::Database;
        d->setFileName(dir.filePath(QStringLiteral("notice.db")));
        d->open();
        // Remade for every input: no write needs to survive a crash.
        d->execute(QStringLiteral("PRAGMA synchronous=OFF"));
        return d;
    }();
    return *db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    vo::db::Database& db = fuzzdb();
    db.execute(QStringLiteral("BEGIN"));
    db.execute(QStringLiteral("DROP TABLE IF EXISTS P_storedvideos"));
    db.execute(QStringLiteral("DROP TABLE IF EXISTS P_other"));
    db.execute(QStringLiteral("CREATE TABLE P_storedvideos (") + QLatin1String(kfuzzcolumns) + QLatin1Char(')'));
    db.execute(QStringLiteral("CREATE TABLE P_other (") + QLatin1String(kfuzzcolumns) + QLatin1Char(')'));
    const char* rows[] = {"7,1,11,100,200,1,'a.vvf',6,1,0,5,0,0,'Check',0,3,9,99,'Van',1,'Org','S1',0,100,'<PORT>1</PORT>'",
                          "7,1,12,100,200,2,'b.vvf',2,0,8,5,0,0,'Check',0,3,9,50,'Van',1,'Org','S1',0,100,' '",
                          "7,2,21,300,400,1,' ',0,0,0,5,0,0,'Other',0,3,9,0,'Van',1,'Org','S1',0,300,' '",
                          "8,1,31,100,200,1,'c.vvf',6,1,0,6,0,0,'Truck',0,3,9,99,'Truck',1,'Org','S2',0,100,' '"};
    for (const char* r : rows) {
        db.execute(QStringLiteral("INSERT INTO P_storedvideos VALUES (") + QLatin1String(r) + QLatin1Char(')'));
        db.execute(QStringLiteral("INSERT INTO P_other VALUES (") + QLatin1String(r) + QLatin1Char(')'));
    }
    db.execute(QStringLiteral("COMMIT"));
    const std::vector<fuzzrow> before = fuzzrows(db, QStringLiteral("P_storedvideos"));
    const std::vector<fuzzrow> other = fuzzrows(db, QStringLiteral("P_other"));

    vo::videolist::applystoredvideonotice(db, QStringLiteral("P_storedvideos"), text);

    using vo::videolist::noticenumber;
    const auto device = noticenumber(getxmltag(text, QStringLiteral("deviceid")));
    const auto request = noticenumber(getxmltag(text, QStringLiteral("reqref")));
    const auto download = noticenumber(getxmltag(text, QStringLiteral("downloadref")));
    const auto named = [&](const fuzzrow& r) {
        return device && qint64(*device) == r.deviceid &&
               ((request && (qint64(*request) == r.requestref || qint64(*request) == r.downloadref)) ||
                (download && qint64(*download) == r.downloadref));
    };
    const std::vector<fuzzrow> after = fuzzrows(db, QStringLiteral("P_storedvideos"));
    QMap<QString, int> left;
    for (const fuzzrow& r : after)
        ++left[r.all];
    for (const fuzzrow& r : before) {
        if (left.value(r.all) > 0) {
            --left[r.all];
            continue;
        }
        FUZZ_CHECK(named(r), "a row of another request or download changed");
    }
    for (const fuzzrow& r : after) {
        const bool old = std::any_of(before.begin(), before.end(), [&](const fuzzrow& b) {
            return b.deviceid == r.deviceid && b.requestref == r.requestref && b.downloadref == r.downloadref;
        });
        if (!old)
            FUZZ_CHECK(device && request && qint64(*device) == r.deviceid && qint64(*request) == r.requestref,
                       "a row came for another request");
    }
    const std::vector<fuzzrow> otherafter = fuzzrows(db, QStringLiteral("P_other"));
    FUZZ_CHECK(otherafter.size() == other.size(), "the other table lost or gained rows");
    for (std::size_t i = 0; i < other.size(); ++i)
        FUZZ_CHECK(otherafter[i].all == other[i].all, "the other table changed");
    FUZZ_CHECK(!db.inTransaction(), "the notice leaves no transaction open");
    return 0;
}
