// Stored-video changes (bus message 23, from server notices) applied to the
// stored-video copy of a scratch movement package: two requests of recorder 9
// (request 500 with downloads 5001 and 5002, request 600 with 6001) and,
// beside them, the same tables under another prefix. The input is the
// message's data (UTF-8); the logged-on user is 77.
// Checks:
// - no fault;
// - no table outside the package's prefix changes;
// - the row counts fall only for command 5 and grow only for command 4 (and
//   only the files grow).
#include "fuzzcheck.h"

#include "foundation/strfunc_xml.h"
#include "history/mapmovementfrm_storedvideo.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "video/recorded/storedvideonotice.h"

#include <QStringList>
#include <QTemporaryDir>

namespace {

const char* const ksvufiles =
    "assetid integer, deviceid integer, requestref integer, downloadref integer, sdate integer, edate integer, "
    "channel integer, filename varchar(100), status integer, resultstatus integer, lasterrorcode integer, "
    "lasttimestamp largeint, deletedate varchar(30), ownertype integer, ownerref integer, assetname varchar(50), "
    "orgname varchar(50), serialno varchar(20), orgid integer, appdata memo";
const char* const ksvurequests =
    "assetid integer, deviceid integer, requestref integer, sdate integer, edate integer, comment varchar(100)";

void svufill(vo::db::Database& db, const QString& prefix)
{
    db.execute(QStringLiteral("DROP TABLE IF EXISTS ") + prefix + QStringLiteral("_videofiles"));
    db.execute(QStringLiteral("DROP TABLE IF EXISTS ") + prefix + QStringLiteral("_videoreflist"));
    db.execute(QStringLiteral("CREATE TABLE ") + prefix + QStringLiteral("_videofiles (") + QLatin1String(ksvufiles) + ')');
    db.execute(QStringLiteral("CREATE TABLE ") + prefix + QStringLiteral("_videoreflist (") + QLatin1String(ksvurequests) + ')');
    for (const char* r : {"5,9,500,1000,2000,'x'", "5,9,600,3000,4000,'y'"})
        db.execute(QStringLiteral("INSERT INTO ") + prefix + QStringLiteral("_videoreflist VALUES (") + QLatin1String(r) + ')');
    for (const char* r : {"5,9,500,5001,1000,2000,1,'f.vvf',3,1,0,0,'2027',1,77,'Van','Org','S1',4,' '",
                          "5,9,500,5002,1000,2000,2,'g.vvf',3,1,0,0,'2027',1,77,'Van','Org','S1',4,' '",
                          "5,9,600,6001,3000,4000,1,' ',0,0,0,0,'2027',1,77,'Van','Org','S1',4,' '"})
        db.execute(QStringLiteral("INSERT INTO ") + prefix + QStringLiteral("_videofiles VALUES (") + QLatin1String(r) + ')');
}

QStringList svudump(vo::db::Database& db, const QString& table)
{
    vo::db::Query q(&db);
    q.setSQL(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY rowid"));
    q.open();
    QStringList out;
    for (int r = 1; r <= q.recordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < q.fieldCount(); ++c)
            cells << q.cell(r, c).toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// One database for the process, in memory-backed scratch; both packages'
// tables are made again for every input.
vo::db::Database& svudb()
{
    static vo::db::Database* db = [] {
        static QTemporaryDir dir(fuzz::scratchTemplate());
        auto* d = new vo::db::Database;
        d->setFileName(dir.filePath(QStringLiteral("update.db")));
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
    vo::db::Database& db = svudb();
    const QString p = QStringLiteral("TRACK0000000000000001");
    const QString other = QStringLiteral("TRACK0000000000000002");
    db.execute(QStringLiteral("BEGIN"));
    svufill(db, p);
    svufill(db, other);
    db.execute(QStringLiteral("COMMIT"));
    const QStringList files = svudump(db, p + QStringLiteral("_videofiles"));
    const QStringList requests = svudump(db, p + QStringLiteral("_videoreflist"));
    const QStringList otherfiles = svudump(db, other + QStringLiteral("_videofiles"));
    const QStringList otherrequests = svudump(db, other + QStringLiteral("_videoreflist"));

    movementstoredvideo::storedvideoupdate(db, p, text, 77);

    const auto cmd = vo::videolist::noticenumber(getxmltag(text, QStringLiteral("cmd")), 255);
    const QStringList filesafter = svudump(db, p + QStringLiteral("_videofiles"));
    const QStringList requestsafter = svudump(db, p + QStringLiteral("_videoreflist"));
    FUZZ_CHECK(svudump(db, other + QStringLiteral("_videofiles")) == otherfiles, "another package's files changed");
    FUZZ_CHECK(svudump(db, other + QStringLiteral("_videoreflist")) == otherrequests, "another package's requests changed");
    if (filesafter.size() < files.size() || requestsafter.size() < requests.size())
        FUZZ_CHECK(cmd && *cmd == 5, "rows went without a removal");
    if (filesafter.size() > files.size())
        FUZZ_CHECK(cmd && *cmd == 4, "files came without new channels");
    FUZZ_CHECK(requestsafter.size() <= requests.size(), "a request came");
    FUZZ_CHECK(!db.inTransaction(), "the update leaves no transaction open");
    return 0;
}
