/*
 * Keeps the last reported state of linked assets in a temporary SQLite store and feeds it to
 * in-memory caches. Text messages wait in a queue; its worker merges each into the asset's stored
 * record, writes that back and hands it to the registered caches. Reports count only for assets
 * with a POSLINKS row, so a requester links its assets first. A cache loads a record from the
 * engine on first read, has a worker look up place descriptions and a timer tell its owner about
 * changes. The engine locks its connection and its cache list separately; a cache has separate
 * locks for records, descriptions, refresh state and callbacks.
 */
#include "data/datafiles_positions.h"

#include "comms/zqsecurity.h"
#include "data/dataservices.h"
#include "data/systemnotify.h"
#include "data/uKBDynamic.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_queue.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "platform/paths/apppaths.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <cstdlib>
#include <stdexcept>

namespace {

QString what(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

QString num(std::uint64_t v)
{
    return QString::number(v);
}

// Session and database names unique in the process.
QString uniquesuffix()
{
    static std::atomic<std::uint32_t> counter{0};
    return QStringLiteral("%1").arg(++counter, 8, 16, QLatin1Char('0')).toUpper();
}

// The decimal number of a tagged value; throws when it is not one.
qint64 decimalvalue(const QString& text)
{
    bool ok = false;
    // Base 10 is fixed: " 12 " gives 12, while "0x10" and an empty text are refused.
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        throw std::runtime_error("'" + text.toStdString() + "' is not a valid integer value");
    return v;
}

// Frees a queue whose worker may still read the owner's pointer to it: the
// queue's destructor joins the worker before the pointer is cleared.
template <typename T> void freequeue(std::unique_ptr<zqthreadsafequeue<T>>& queue)
{
    // unique_ptr::reset() would clear the pointer before deleting, so a worker still in its pass
    // could find null. Deleting first keeps the pointer set during the join, and release() then
    // drops it without a second delete. A null queue passes through, since deleting null does
    // nothing.
    delete queue.get();
    (void)queue.release();
}

// Reads a record written by processmessage with the same type description, so the two must change
// together. An empty or NULL blob gives false and leaves r as it was; after any other failure the
// callers do not use what is in r.
bool decoderecord(const QVariant& blob, auipositionrecord& r)
{
    const QByteArray bytes = blob.toByteArray();
    if (bytes.isEmpty())
        return false;
    return TKBDynamic::fromBytes(bytes, r, auipositionrecord_type());
}

} // namespace

// ================================================================ engine

zqassetpositionengine::zqassetpositionengine(const QString& folder, auniversalerrorwrite errorproc)
    : fdbfolder(folder), ferrorproc(errorproc ? std::move(errorproc) : universalerror().callback())
{
    // A failure is reported, not thrown, so the object exists even when its store could not be
    // opened. fpositiondb is then null, and the methods that need it report "no database".
    try {
        positionbuffer = std::make_unique<zqthreadsafequeue<QString>>(
            [this](const QString& text, const std::exception& e) { fault(text, &e); },
            [this](QObject*) { readpositiondata(); });
        positionbuffer->setOwnerName(QStringLiteral("zqassetpositionengine"));
        create();
    } catch (const std::exception& e) {
        fault(QStringLiteral("zqassetpositionengine.create : ") + what(e), &e);
    }
}

QString zqassetpositionengine::dbfilename() const
{
    return QDir(fdbfolder).filePath(QStringLiteral("PositionDB.PDB"));
}

// Called from the destructor, from workers and from exception handlers, so whatever the error
// procedure throws ends here. Leaving a destructor with an exception would terminate the process.
void zqassetpositionengine::fault(const QString& text, const std::exception* e) const
{
    try {
        if (ferrorproc)
            ferrorproc(text, e);
    } catch (...) {
    }
}

// Starts with an empty store. An old file is removed or, when that does not work, kept and emptied
// with DELETE. The connection is handed to fpositiondb as the last act, so an exception from
// open() leaves that pointer null.
void zqassetpositionengine::create()
{
    const QString file = dbfilename();
    bool inuse = false;
    if (QFile::exists(file)) {
        QFile::remove(file);
        // Removal can fail, as on Windows while another process holds the file. The old rows are
        // then still there, so the journals stay beside their store and both tables are emptied
        // below.
        inuse = QFile::exists(file);
    }
    // A dead run's journal files would be replayed into (or shared with) the new
    // store: they go with it.
    if (!inuse)
        for (const QString& journal : {file + QStringLiteral("-wal"), file + QStringLiteral("-shm")})
            QFile::remove(journal);
    vo::paths::ensurePrivateDir(fdbfolder);
    // The whole fleet's live positions are the owner's alone. The engine gives its
    // -wal and -shm files the mode of the store, so the store is made 0600 before
    // the engine opens it, whatever the umask.
    {
        QFile empty(file);
        // NewOnly fails when the file has appeared in the meantime instead of truncating it.
        // SQLite accepts an empty file as a new database.
        if (!inuse)
            empty.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    auto db = std::make_unique<vo::db::Database>();
    db->setFileName(file);
    db->setMultiUser(true);
    const QString suffix = uniquesuffix();
    db->setSessionName(QStringLiteral("Session-") + suffix);
    db->setDatabaseName(QStringLiteral("Database-") + suffix);
    db->open();
    // The store is rebuilt at every start, so no write needs to survive a power
    // failure: without a sync per commit the merge keeps up with a large fleet.
    try {
        db->execute(QStringLiteral("PRAGMA synchronous=OFF"));
    } catch (const vo::db::DbError& e) {
        fault(QStringLiteral("zqassetpositionengine.create : ") + e.message(), &e);
    }
    // A table that cannot be made is reported and the start goes on; statements that use it later
    // report their own errors.
    try {
        db->execute(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS POSDATA (assetid integer,posvalid logical,posrecord BLOB, PRIMARY KEY (assetid))"));
        if (inuse)
            db->execute(QStringLiteral("DELETE FROM POSDATA"));
    } catch (const vo::db::DbError& e) {
        fault(QStringLiteral("zqassetpositionengine.create Create Position Table : ") + e.message(), &e);
    }
    // Declared outside the try block so that the handler can log the table statement that failed.
    QString statement;
    try {
        statement = QStringLiteral("CREATE TABLE IF NOT EXISTS POSLINKS (linktype WORD,linkid INTEGER,assetid integer)");
        db->execute(statement);
        if (inuse) {
            statement = QStringLiteral("DELETE FROM POSLINKS");
            db->execute(statement);
        }
        // The first index serves the look-ups and deletes by requester, the second the merge's
        // look-up by asset and the search for positions without a link.
        for (const char* index : {"CREATE INDEX poslinkndx1 ON POSLINKS (linktype,linkid)",
                                  "CREATE INDEX poslinkndx2 ON POSLINKS (assetid)"}) {
            // On a kept store both statements fail because the indexes exist. Catching per index
            // lets the second be tried after the first has failed.
            try {
                db->execute(QString::fromLatin1(index));
            } catch (const vo::db::DbError&) {
                // the index is there already
            }
        }
    } catch (const vo::db::DbError& e) {
        fault(QStringLiteral("zqassetpositionengine.create Create Position Table : ") + e.message(), &e);
        vo::debuglog::error(QStringLiteral("SQL:") + statement);
    }
    fpositiondb = std::move(db);
}

// Tears down from the outside in: the worker is joined before the statements, the connection and
// the file go. Every step has its own handler, so a failure in one is reported and the later ones
// still run.
zqassetpositionengine::~zqassetpositionengine()
{
    const auto step = [this](const char* name, auto&& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            fault(QStringLiteral("zqassetpositionengine.destroy ") + QLatin1String(name) + QStringLiteral(" : ") +
                      what(e),
                  &e);
        }
    };
    // The flags go up before the wait, so that a running pass can end early instead of working
    // through the whole queue.
    fstopping = true;
    fclosed = true;
    step("Wait", [this] { waitfornotbusy(); });
    // The queue joins its worker, so no merge runs past this point.
    step("Free Queue", [this] { freequeue(positionbuffer); });
    step("Free Cache List", [this] {
        std::lock_guard guard(fcachelock);
        fcacheregister.clear();
    });
    step("Close Database", [this] {
        std::lock_guard guard(fdblock);
        // The prepared statements live on the connection and go first: SQLite does not fully close
        // a connection that still has unfinalised statements.
        fmergeq.reset();
        finsertcmd.reset();
        fupdatecmd.reset();
        if (fpositiondb)
            fpositiondb->close();
        fpositiondb.reset();
    });
    step("Delete File", [this] {
        const QString file = dbfilename();
        if (QFile::exists(file))
            QFile::remove(file);
        QFile::remove(file + QStringLiteral("-wal"));
        QFile::remove(file + QStringLiteral("-shm"));
    });
}

// Polls until both flags are down or fwaitlimit has passed. Running out of time is not reported,
// so the return alone does not prove that the worker is idle; the destructor still joins it. The
// steady clock keeps the limit independent of changes to the system time.
void zqassetpositionengine::waitfornotbusy()
{
    const auto deadline = std::chrono::steady_clock::now() + fwaitlimit;
    while ((fbusy.load() || flocked.load()) && std::chrono::steady_clock::now() < deadline)
        QThread::yieldCurrentThread();
}

// The POSLINKS rows of the requester: one "(type,id,asset)" group per asset of
// prefix + "_asset", read through the work query.
QStringList zqassetpositionengine::linkgroups(vo::db::Query* workquery, std::uint16_t linktype,
                                              const QString& tableprefix, std::uint32_t linkid, QString& step)
{
    if (!workquery || !fpositiondb)
        throw std::runtime_error("no database");
    // The prefix names a local table: only plain names get into the statement.
    if (!vo::db::isPlainIdentifier(tableprefix))
        throw std::runtime_error("invalid table prefix");
    // The step is written into the caller's variable before each action, so that its error report
    // names the one that failed: an exception from open() is reported as [B3].
    step = QStringLiteral("B1");
    workquery->close();
    step = QStringLiteral("B2");
    workquery->setSQL(QStringLiteral("SELECT ") + num(linktype) + QStringLiteral(" AS linktype,") + num(linkid) +
                      QStringLiteral(" AS Linkid,assetid FROM ") + tableprefix + QStringLiteral("_asset"));
    step = QStringLiteral("B3");
    workquery->open();
    step = QStringLiteral("B4");
    QStringList groups;
    const int assetcolumn = workquery->fieldIndex(QStringLiteral("assetid"));
    // Rows count from 1. The asset is read as a number and printed again, so no text from the
    // table gets into the INSERT. Type 2, requester 7 and asset 15 give "(2,7,15)".
    for (int row = 1; row <= workquery->recordCount(); ++row) {
        const qint64 asset = workquery->cell(row, assetcolumn).toLongLong();
        groups << QStringLiteral("(") + num(linktype) + QStringLiteral(",") + num(linkid) + QStringLiteral(",") +
                      QString::number(asset) + QStringLiteral(")");
    }
    step = QStringLiteral("C");
    workquery->close();
    return groups;
}

// Adds to the links the requester already has, without looking for duplicates; replacelinkedlist
// is the one for a changed list. The requester's table is read before the database lock is taken,
// so that query does not hold up the merge.
void zqassetpositionengine::addlinkedlist(vo::db::Query* workquery, std::uint16_t linktype,
                                          const QString& tableprefix, std::uint32_t linkid)
{
    if (unusable())
        return;
    QString step = QStringLiteral("A");
    try {
        const QStringList groups = linkgroups(workquery, linktype, tableprefix, linkid, step);
        // VALUES needs at least one group, so an empty list must not reach the statement.
        if (groups.isEmpty())
            return;
        step = QStringLiteral("D");
        const QString sql = QStringLiteral("INSERT INTO POSLINKS (linktype,linkid,assetid) VALUES ") + groups.join(',');
        step = QStringLiteral("E");
        std::lock_guard guard(fdblock);
        fpositiondb->execute(sql);
    } catch (const std::exception& e) {
        fault(QStringLiteral("zqassetpositionengine.addlinkedlist [") + step + QStringLiteral("] : ") + what(e), &e);
    }
}

// Swaps the whole link set of one requester and then drops the positions that no requester lists
// any more. The new groups are read first, so a failure while reading leaves the old links in
// place.
void zqassetpositionengine::replacelinkedlist(vo::db::Query* workquery, std::uint16_t linktype,
                                              const QString& tableprefix, std::uint32_t linkid)
{
    if (unusable())
        return;
    QString step = QStringLiteral("A");
    try {
        const QStringList groups = linkgroups(workquery, linktype, tableprefix, linkid, step);
        step = QStringLiteral("D");
        // One hold of the connection: a look-up between the steps would find
        // the requester's assets unlinked, and a merge would drop their reports.
        std::lock_guard guard(fdblock);
        fpositiondb->execute(QStringLiteral("DELETE FROM POSLINKS WHERE linktype=") + num(linktype) +
                             QStringLiteral(" AND linkid=") + num(linkid));
        step = QStringLiteral("E");
        // An empty list is valid here: the old links are gone by now and just the INSERT is
        // skipped.
        if (!groups.isEmpty())
            fpositiondb->execute(QStringLiteral("INSERT INTO POSLINKS (linktype,linkid,assetid) VALUES ") +
                                 groups.join(','));
        // The left join yields a NULL link for a position nobody lists, whatever the requester. If
        // requesters 7 and 8 both list asset 15 and 7 drops it, the position stays. This must come
        // after the INSERT, or assets listed by this requester alone would lose their last
        // position although they are still wanted.
        fpositiondb->execute(QStringLiteral(
            "DELETE FROM posdata WHERE assetid IN (SELECT a.assetid  AS basset FROM posdata a LEFT OUTER JOIN "
            "poslinks b ON a.assetid=b.assetid WHERE b.assetid IS NULL)"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("zqassetpositionengine.replacelinkedlist [") + step + QStringLiteral("] : ") + what(e),
              &e);
    }
}

void zqassetpositionengine::removelinkedlist(std::uint16_t linktype, std::uint32_t linkid)
{
    if (unusable())
        return;
    try {
        // Thrown inside the try block so that a store that never opened is reported like any other
        // database error.
        if (!fpositiondb)
            throw std::runtime_error("no database");
        std::lock_guard guard(fdblock);
        fpositiondb->execute(QStringLiteral("DELETE FROM POSLINKS WHERE linktype=") + num(linktype) +
                             QStringLiteral(" AND linkid=") + num(linkid));
        fpositiondb->execute(QStringLiteral(
            "DELETE FROM posdata WHERE assetid IN (SELECT a.assetid  AS basset FROM posdata a LEFT OUTER JOIN "
            "poslinks b ON a.assetid=b.assetid WHERE b.assetid IS NULL)"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("zqassetpositionengine.removelinkedlist : ") + what(e), &e);
    }
}

// An unknown asset, an unreadable record and a database error give a default record with the asked
// id, so callers test posvalid instead of handling errors.
auipositionrecord zqassetpositionengine::getassetposition(std::uint32_t assetid)
{
    auipositionrecord result;
    result.assetid = assetid;
    if (unusable())
        return result;
    try {
        if (!fpositiondb)
            throw std::runtime_error("no database");
        std::lock_guard guard(fdblock);
        vo::db::Statement st(*fpositiondb, QStringLiteral("SELECT posrecord FROM posdata WHERE assetid=") + num(assetid));
        if (st.step()) {
            // Decoded into a record of its own, so that a blob that breaks off half-way leaves
            // nothing in the result.
            auipositionrecord r;
            if (decoderecord(st.column(0), r))
                result = r;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("zqassetpositionengine.getassetposition : ") + what(e), &e);
        result = auipositionrecord{};
        result.assetid = assetid;
    }
    return result;
}

// A repeated id gives one entry, so the result can be smaller than the list.
QHash<std::uint32_t, auipositionrecord> zqassetpositionengine::emptypositions(const QList<std::uint32_t>& assetids)
{
    QHash<std::uint32_t, auipositionrecord> result;
    result.reserve(assetids.size());
    for (std::uint32_t id : assetids) {
        auipositionrecord empty;
        empty.assetid = id;
        result.insert(id, empty);
    }
    return result;
}

QHash<std::uint32_t, auipositionrecord> zqassetpositionengine::getassetpositions(const QList<std::uint32_t>& assetids)
{
    // Each asked id has its entry before the table is read. The hash thus serves as the filter for
    // the rows, and an asset without a row stays in the result as unknown.
    QHash<std::uint32_t, auipositionrecord> result = emptypositions(assetids);
    if (unusable() || result.isEmpty())
        return result;
    try {
        if (!fpositiondb)
            throw std::runtime_error("no database");
        // One pass over the table costs less than a statement per asset once
        // more than a handful are asked for; rows of other assets are skipped
        // before their record is decoded.
        std::lock_guard guard(fdblock);
        vo::db::Statement st(*fpositiondb, QStringLiteral("SELECT assetid,posrecord FROM posdata"));
        while (st.step()) {
            const auto it = result.find(static_cast<std::uint32_t>(st.column(0).toLongLong()));
            if (it == result.end())
                continue;
            // A record that does not read leaves that asset unknown, as its single read would.
            try {
                auipositionrecord r;
                if (decoderecord(st.column(1), r))
                    *it = r;
            } catch (const std::exception& e) {
                fault(QStringLiteral("zqassetpositionengine.getassetpositions : ") + what(e), &e);
            }
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("zqassetpositionengine.getassetpositions : ") + what(e), &e);
        // A scan that broke off is thrown away whole, so the caller does not get a mix of assets
        // read and assets not reached.
        result = emptypositions(assetids);
    }
    return result;
}

// valid says that a video state has been merged, connected whether the video is up. After a
// reported disconnect the result is valid but not connected, with an empty server and port 0,
// because the merge clears them.
zqvideodetailsrecord zqassetpositionengine::getvideoinfo(std::uint32_t assetid)
{
    zqvideodetailsrecord result;
    if (unusable())
        return result;
    try {
        const auipositionrecord r = getassetposition(assetid);
        if (r.videovalid) {
            result.connected = r.videoconnected != 0;
            result.info = r.videoinfo;
            result.server = r.videoserver;
            result.port = r.videoport;
            result.valid = true;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("zqassetpositionengine.getvideoinfo : ") + what(e), &e);
        result = zqvideodetailsrecord{};
    }
    return result;
}

// Replays the stored positions of one requester's assets into the cache, so that it need not wait
// for the next reports. posvalid is set by any merged change, posrecordvalid by a position alone:
// an asset known just by its connection or video state is left out.
void zqassetpositionengine::triggerpositionrefresh(zqassetpositioncacheobject* cache, std::uint16_t linktype,
                                                   std::uint32_t linkid)
{
    if (!cache || unusable())
        return;
    try {
        if (!fpositiondb)
            throw std::runtime_error("no database");
        QList<auipositionrecord> records;
        {
            std::lock_guard guard(fdblock);
            vo::db::Statement st(*fpositiondb,
                                 QStringLiteral("SELECT a.assetid,b.posvalid,b.posrecord FROM poslinks a INNER JOIN "
                                                "posdata b ON b.assetid=a.assetid WHERE a.linktype=") +
                                     num(linktype) + QStringLiteral(" AND a.linkid=") + num(linkid));
            while (st.step()) {
                if (!st.column(1).toBool())
                    continue;
                auipositionrecord r;
                if (decoderecord(st.column(2), r) && r.posvalid && r.posrecordvalid) {
                    r.assetid = static_cast<std::uint32_t>(st.column(0).toLongLong());
                    records << r;
                }
            }
        }
        // The cache is called outside the database lock: it may read back.
        for (const auipositionrecord& r : records)
            cache->updatepositionrecord(r.assetid, r);
    } catch (const std::exception& e) {
        fault(QStringLiteral("zqassetpositionengine.triggerpositionrefresh : ") + what(e), &e);
    }
}

// The callbacks given to the cache capture this engine, so they must not be called once the engine
// is gone. Registering a cache again sets them anew but keeps one list entry, so an update is not
// delivered twice.
void zqassetpositionengine::registerCache(zqassetpositioncacheobject* cache)
{
    if (!cache || unusable())
        return;
    try {
        cache->setGetAssetRecord([this](std::uint32_t id) { return getassetposition(id); });
        cache->setTriggerPosRefreshProc([this](zqassetpositioncacheobject* c, std::uint16_t type, std::uint32_t id) {
            triggerpositionrefresh(c, type, id);
        });
        std::lock_guard guard(fcachelock);
        if (!fcacheregister.contains(cache))
            fcacheregister.append(cache);
    } catch (const std::exception& e) {
        fault(QStringLiteral("zqassetpositionengine.registerCache : ") + what(e), &e);
    }
}

// The list holds plain pointers, so a cache has to be taken out before it is destroyed. The merge
// keeps the same lock while it hands out a record: once the removal has run, no merge is still
// calling into the cache.
void zqassetpositionengine::removecache(zqassetpositioncacheobject* cache)
{
    if (!cache || unusable())
        return;
    try {
        std::lock_guard guard(fcachelock);
        fcacheregister.removeAll(cache);
    } catch (const std::exception& e) {
        fault(QStringLiteral("zqassetpositionengine.removecache : ") + what(e), &e);
    }
}

// One pass of the queue's worker. The message count is taken at the start and bounds the pass;
// messages that arrive meanwhile are left in the queue.
void zqassetpositionengine::readpositiondata()
{
    if (unusable() || !positionbuffer)
        return;
    fbusy = true;
    int pending = 0; // messages merged in the open transaction
    try {
        const int n = positionbuffer->count();
        for (int i = 0; i < n && !unusable(); ++i) {
            if (positionbuffer->count() == 0)
                break;
            const QString m = positionbuffer->read();
            // Opened with the first message of a batch, so a pass that finds nothing to read
            // starts no transaction.
            if (pending == 0)
                transaction(true);
            try {
                // A message that cannot be merged is reported with its text and still counts
                // towards the batch; the pass goes on with the next one.
                processmessage(m);
            } catch (const std::exception& e) {
                fault(QStringLiteral("zqassetpositionengine.readpositiondata Process Message Received : ") + what(e),
                      &e);
                fault(QStringLiteral("Message : ") + m);
            }
            // If fbatchcommit were 100, a pass of 250 messages would commit after 100 and after
            // 200, and the call behind the loop would commit the last 50.
            if (++pending >= fbatchcommit) {
                transaction(false);
                pending = 0;
            }
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("zqassetpositionengine.readpositiondata : ") + what(e), &e);
    }
    // Stands outside the try block so that a pass ended by an exception still commits what it
    // merged. It does nothing when the last batch has just been closed. fbusy drops after it, so
    // whoever waits on that flag also waits for the commit.
    transaction(false);
    fbusy = false;
}

// The writes of a pass are committed together, up to fbatchcommit messages at a
// time: a commit of its own per message costs more than the merge. Look-ups on
// the same connection see the open transaction's rows.
void zqassetpositionengine::transaction(bool begin)
{
    try {
        std::lock_guard guard(fdblock);
        // Asking for the state already in force is a no-op, so the caller may end a transaction
        // without knowing whether one is open.
        if (!fpositiondb || !fpositiondb->connected() || fintransaction == begin)
            return;
        fintransaction = begin;
        fpositiondb->execute(begin ? QStringLiteral("BEGIN") : QStringLiteral("COMMIT"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("zqassetpositionengine.readpositiondata : ") + what(e), &e);
        // A failed COMMIT can leave the transaction open, and the next BEGIN would then be refused
        // as nested. The rollback gives up the stored changes of that batch. The guard of the try
        // block is already released here, so the lock can be taken again.
        if (!begin) {
            try {
                std::lock_guard guard(fdblock);
                fpositiondb->execute(QStringLiteral("ROLLBACK"));
            } catch (const std::exception&) {
                // no transaction left open
            }
        }
        fintransaction = false;
    }
}

namespace {

// An element of that name can only be there when its name is: the cheap test
// spares most messages the element walk.
bool haselement(const QString& m, QLatin1String name)
{
    return m.contains(name, Qt::CaseInsensitive) && xmltagexists(m, name);
}

// The elements the merge reads, found in one walk over the message's "<"s. Each
// value is what getxmltag gives: from the first opening tag of its name to the
// first closing tag after it. LIVE and POSITIONCOMPLETE are only noted where an
// opening tag of that name (in any case) stands, the one place the exact test
// can find them.
struct PositionElements {
    QString pos[5];   // POS-1 .. POS-5
    bool maybelive = false;
    bool maybecomplete = false;

    // Jumps from one "<" to the next and compares just what follows it. In "<POS-1>1A</POS-1>" the
    // opening tag is at 0 and the closing tag at 9; the opening tag has 7 characters, so the value
    // is the 2 characters from 7: "1A".
    explicit PositionElements(const QString& m)
    {
        qsizetype open[5] = {-1, -1, -1, -1, -1};
        qsizetype close[5] = {-1, -1, -1, -1, -1};
        const QChar* c = m.constData();
        const qsizetype n = m.size();
        // "POS-k>" at i: k (1-5) as an index, else -1.
        auto posAt = [&](qsizetype i) -> int {
            // The name with its digit and ">" takes six characters, and the length test keeps the
            // reads inside the message. Upper case is required here, unlike in nameAt.
            if (i + 6 > n || c[i] != u'P' || c[i + 1] != u'O' || c[i + 2] != u'S' || c[i + 3] != u'-' ||
                c[i + 5] != u'>')
                return -1;
            const char16_t k = c[i + 4].unicode();
            return k >= u'1' && k <= u'5' ? int(k - u'1') : -1;
        };
        auto nameAt = [&](qsizetype i, QLatin1String name) {
            return i + name.size() < n && QStringView(c + i, name.size()).compare(name, Qt::CaseInsensitive) == 0 &&
                   c[i + name.size()] == u'>';
        };
        for (qsizetype lt = m.indexOf(u'<'); lt >= 0; lt = m.indexOf(u'<', lt + 1)) {
            if (lt + 1 < n && c[lt + 1] == u'/') {
                const int k = posAt(lt + 2);
                // A closing tag counts once its opening tag has been seen, and just the first one
                // does; a stray closing tag ahead of the element is passed over.
                if (k >= 0 && open[k] >= 0 && close[k] < 0)
                    close[k] = lt;
                continue;
            }
            const int k = posAt(lt + 1);
            if (k >= 0) {
                // The first opening tag wins, so a second element of the same name does not
                // replace the first.
                if (open[k] < 0)
                    open[k] = lt;
                continue;
            }
            if (nameAt(lt + 1, QLatin1String("LIVE")))
                maybelive = true;
            else if (nameAt(lt + 1, QLatin1String("POSITIONCOMPLETE")))
                maybecomplete = true;
        }
        // An element without its closing tag leaves an empty string. The merge skips an empty
        // part, except that an empty POS-1 makes the message invalid.
        for (int k = 0; k < 5; ++k)
            if (open[k] >= 0 && close[k] >= 0)
                pos[k] = m.mid(open[k] + 7, close[k] - open[k] - 7);
    }
};

} // namespace

// The local time of the merge: the zone's offset is looked up once a minute, not
// for every message (the look-up reads the system's zone files).
TDateTime zqassetpositionengine::localnow()
{
    // A clock that has been set replaces the system's time entirely, including the offset handling
    // below.
    if (fclock)
        return fclock();
    const auto t = std::chrono::steady_clock::now();
    // A zero time point marks an offset not read yet. The minute is measured on the steady clock,
    // so setting the system time neither stretches nor shortens it; a change of the zone's offset
    // takes effect with the first call after the minute.
    if (foffsetread.time_since_epoch().count() == 0 || t - foffsetread >= std::chrono::minutes(1)) {
        const TDateTime utc = GMTNow();
        // TDateTime counts in days, so a zone one hour ahead of UTC gives an offset of 1/24.
        foffsetdays = Now() - utc;
        foffsetread = t;
        return utc + foffsetdays;
    }
    return GMTNow() + foffsetdays;
}

// The caller holds fdblock for as long as it uses the reference, since the statement runs on the
// shared connection. The text is used just when the statement is first made: every pointer passed
// in must go with one fixed text. The reset makes a statement left in mid-read by an exception
// usable again.
vo::db::Statement& zqassetpositionengine::prepared(std::unique_ptr<vo::db::Statement>& st, const QString& sql)
{
    if (!st)
        st = std::make_unique<vo::db::Statement>(*fpositiondb, sql);
    else
        st->reset();
    return *st;
}

// Merges one message: reads the asset's record, lays the parts present over it and, when something
// changed, writes it back, updates the caches and then tells the listeners. The parts are the id
// (POS-1), position (POS-2), connection (POS-3), map data (POS-4) and video (POS-5). A bad id
// throws; a bad connection, map or video part is reported and the other parts are still merged.
void zqassetpositionengine::processmessage(const QString& m)
{
    const PositionElements e(m);
    if (e.maybecomplete && haselement(m, QLatin1String("POSITIONCOMPLETE")))
        return;
    if (!fpositiondb)
        throw std::runtime_error("no database");
    bool ok = false;
    const QString idtext = e.pos[0].trimmed();
    // The id is hexadecimal and cut to its low 32 bits: "1F" is asset 31, and "100000002" would
    // become asset 2.
    const std::uint32_t id = static_cast<std::uint32_t>(idtext.toULongLong(&ok, 16) & 0xFFFFFFFFu);
    if (!ok)
        throw std::runtime_error("'$" + idtext.toStdString() + "' is not a valid integer value");
    const QString& postext = e.pos[1];
    const QString& context = e.pos[2];
    const QString& maptext = e.pos[3];
    const QString& videotext = e.pos[4];
    const bool live = e.maybelive && haselement(m, QLatin1String("LIVE")) &&
                      txt2bool(getxmltag(m, QStringLiteral("LIVE")));
    bool changed = false;
    bool insert = false;
    bool connectionchanged = false;
    bool videomoved = false;

    auipositionrecord r;
    bool found = false;
    {
        // The merge's statements are prepared once and run with the id bound.
        std::lock_guard guard(fdblock);
        // The join starts at the links. No row means that nobody lists the asset; a row with
        // pospopulated false means that it is listed but has no stored position yet. Several
        // requesters may list it, and one row is enough.
        vo::db::Statement& st = prepared(
            fmergeq, QStringLiteral("SELECT TOP 1 a.assetid, CASE WHEN b.assetid IS NULL THEN false ELSE true "
                                    "END AS pospopulated,b.posvalid,b.posrecord FROM poslinks a LEFT JOIN "
                                    "posdata b ON b.assetid=a.assetid WHERE a.assetid=:assetid"));
        st.bind(st.parameterIndex(":assetid"), static_cast<qint64>(id));
        if (st.step()) {
            found = true;
            const bool pospopulated = st.column(1).toBool();
            const bool stored = pospopulated && st.column(2).toBool() && decoderecord(st.column(3), r);
            // Three cases: a readable record is built upon; a missing one starts blank and is
            // inserted; one that is flagged invalid or does not decode also starts blank but is
            // updated, because its row exists and assetid is the primary key. The assignment also
            // clears what a failed decode left in r.
            if (!stored) {
                r = auipositionrecord{};
                insert = !pospopulated;
            }
            r.assetid = id;
        }
        // Ends the read now, so that no cursor stays open on the tables until the next message.
        st.reset();
    }
    if (!found)
        return; // no requester lists the asset

    if (!postext.trimmed().isEmpty()) {
        const apositionrecord p = extractpositionrecord(postext);
        // A position older than the stored one is dropped, one of the same date is taken: with
        // 1000 stored, 999 is refused while 1000 and 1001 are merged. Without a stored position
        // any date is accepted.
        if (p.valid && !(r.posvalid && r.posrecordvalid && date2int(p.date) < r.posdate)) {
            // For a live report the new status is derived from the previous one, so it has to be
            // worked out before r.status is overwritten below.
            const QString status =
                live ? modifydrivingstatus(r.status, p.statusbytes, p.speed) : p.statusbytes;
            const auipositionrecord q = posrecord2uiposrecord(id, p, status);
            // Copied field by field, because r also carries the connection, map and video state,
            // which a position report must leave alone.
            r.posdate = q.posdate;
            r.validodo = q.validodo;
            r.odo = q.odo;
            r.validhour = q.validhour;
            r.hourmeter = q.hourmeter;
            r.speed = q.speed;
            r.heading = q.heading;
            r.altitude = q.altitude;
            r.longitude = q.longitude;
            r.latitude = q.latitude;
            r.fuel = q.fuel;
            r.fuellevel = q.fuellevel;
            r.fueltank1 = q.fueltank1;
            r.fueltank2 = q.fueltank2;
            r.fueltank3 = q.fueltank3;
            r.gleftright = q.gleftright;
            r.gfrontback = q.gfrontback;
            r.gtopbottom = q.gtopbottom;
            r.accuracy = q.accuracy;
            r.cameraimage = q.cameraimage;
            // The driver is blanked with every accepted position, and no later part of the merge
            // fills it in again.
            r.driver.clear();
            r.driverid = 0;
            r.status = status;
            r.posdesc = q.posdesc;
            r.ghosttrack = q.ghosttrack;
            r.posrecordvalid = true;
            changed = true;
        }
    }

    if (!context.trimmed().isEmpty()) {
        try {
            // The number of values selects the form: one is the connection state alone, three are
            // state, srs and sample rate. Any other count is reported and changes nothing.
            const int count = xmltagcount(context);
            if (count == 1) {
                const auto v = static_cast<std::uint8_t>(decimalvalue(getxmltag(context, 1)));
                // A repeat of the known state leaves changed false, so it causes no write and no
                // notification.
                if (v != r.connected) {
                    r.connected = v;
                    r.connectvalid = changed = connectionchanged = true;
                }
            } else if (count == 3) {
                // In this form the state is a boolean text, not a number. The three values are
                // read before the first is assigned, so a bad one leaves the connection fields
                // untouched.
                const std::uint32_t v = txt2bool(getxmltag(context, 1)) ? 1 : 0;
                const auto s = static_cast<std::uint8_t>(decimalvalue(getxmltag(context, 2)));
                const auto t = static_cast<std::uint16_t>(decimalvalue(getxmltag(context, 3)));
                // The record keeps only the low byte of the rate; compare what is stored,
                // or a rate above 255 never matches and every repeat rewrites and reposts.
                const auto stored = static_cast<std::uint8_t>(t & 0xFF);
                // A rate of 300 is kept as 44 (300 - 256). When 300 is reported again, 44 is
                // compared with 44 and the message counts as a repeat.
                if (v != r.connected || s != r.srs || stored != r.samplerate) {
                    r.connected = v;
                    r.srs = s;
                    r.samplerate = stored;
                    r.connectvalid = changed = connectionchanged = true;
                }
            } else {
                fault(QStringLiteral("zqassetpositionengine.readpositiondata Invalid Connect Status [") + context +
                      QStringLiteral("] : Invalid number of XML values"));
            }
        } catch (const std::exception& e) {
            fault(QStringLiteral("zqassetpositionengine.readpositiondata Invalid Connect Status [") + context +
                      QStringLiteral("] : ") + what(e),
                  &e);
        }
    }

    if (!maptext.trimmed().isEmpty()) {
        try {
            // The values are read before any is stored, so a bad third value keeps the old map
            // data whole. Unlike the other states, map data is not compared with what is stored:
            // each readable map part counts as a change.
            const QString ids = getxmltag(maptext, 1);
            const QString profiles = getxmltag(maptext, 2);
            const auto org = static_cast<std::uint32_t>(decimalvalue(getxmltag(maptext, 3)) & 0xFFFFFFFF);
            r.mapids = ids;
            r.mapprofiles = profiles;
            r.maporg = org;
            r.mapvalid = changed = true;
        } catch (const std::exception& e) {
            fault(QStringLiteral("zqassetpositionengine.readpositiondata Invalid Map Data [") + maptext +
                      QStringLiteral("] : ") + what(e),
                  &e);
        }
    }

    if (!videotext.trimmed().isEmpty()) {
        try {
            // 0 means the video is off and 1 that it is on; other numbers are passed over without
            // a report.
            const auto v = static_cast<std::uint8_t>(decimalvalue(getxmltag(videotext, 1)));
            if (v == 0) {
                if (r.videoconnected != 0) {
                    r.videoconnected = 0;
                    r.videoinfo.clear();
                    r.videoserver.clear();
                    r.videoport = 0;
                    r.videovalid = changed = true;
                }
            } else if (v == 1) {
                const QString info = getxmltag(videotext, 2);
                const QString server = getxmltag(videotext, 3);
                const auto port = static_cast<std::uint16_t>(decimalvalue(getxmltag(videotext, 4)));
                if (r.videoconnected != 1 || info != r.videoinfo || server != r.videoserver || port != r.videoport) {
                    // Must be worked out before the new address is stored. A change of the info
                    // text alone rewrites the record but does not count as a move. A reconnect to
                    // the same server does count, because the disconnect cleared the stored
                    // address.
                    videomoved = !server.isEmpty() && port != 0 && (server != r.videoserver || port != r.videoport);
                    r.videoconnected = 1;
                    r.videoinfo = info;
                    r.videoserver = server;
                    r.videoport = port;
                    r.videovalid = changed = true;
                }
            }
        } catch (const std::exception& e) {
            fault(QStringLiteral("zqassetpositionengine.readpositiondata Invalid Video Data [") + videotext +
                      QStringLiteral("] : ") + what(e),
                  &e);
        }
    }

    // Without a change the time stamp, the store and the caches stay as they are.
    if (!changed)
        return;
    r.posvalid = true;
    // Stamped before the record is turned into bytes, so that the stored copy and the one given to
    // the caches carry the same time.
    r.lastrecchange = date2int(localnow());
    const QByteArray blob = TKBDynamic::toBytes(r, auipositionrecord_type());
    {
        std::lock_guard guard(fdblock);
        vo::db::Statement& st =
            insert ? prepared(finsertcmd, QStringLiteral("INSERT INTO posdata (assetid,posvalid,posrecord) VALUES "
                                                         "(:assetid,:posvalid,:posdata)"))
                   : prepared(fupdatecmd, QStringLiteral("UPDATE posdata SET posvalid=:posvalid,posrecord=:posdata "
                                                         "WHERE assetid=:assetid"));
        // Bound by name, because the INSERT and the UPDATE have their parameters in a different
        // order.
        st.bind(st.parameterIndex(":assetid"), static_cast<qint64>(id));
        st.bind(st.parameterIndex(":posvalid"), r.posvalid);
        st.bind(st.parameterIndex(":posdata"), blob);
        st.step();
        st.reset();
    }
    {
        // The database lock must be free here. A cache loading a record holds its own lock while
        // it asks getassetposition for the database lock; holding the database lock while updating
        // a cache would take the two in the opposite order and could deadlock.
        std::lock_guard guard(fcachelock);
        for (zqassetpositioncacheobject* cache : fcacheregister)
            cache->updatepositionrecord(id, r);
    }
    // Sent after the store and the caches have the new record, so a listener that reads back finds
    // the new state.
    if (connectionchanged) {
        asystemnotifyobject* bus = fnotifyengine ? fnotifyengine : SystemNotifyEngine;
        if (bus)
            bus->sendnotifymsg(this, snrtall, snmidrefreshdeviceconnect, num(id));
    }
    // Live video of the asset follows its server to the new address.
    if (videomoved)
        if (adatalivestreammanager* live = livestreammanager())
            live->videoaddresschanged(id, r.videoserver, r.videoport);
}

// ================================================================ descriptive positions

namespace {

std::mutex& searchlock()
{
    // A static inside the function is made on first use, so a registration during the start-up of
    // another source file finds it ready.
    static std::mutex lock;
    return lock;
}

zqdescpositionsearchproc& searchproc()
{
    static zqdescpositionsearchproc proc;
    return proc;
}

// Returns a copy, so the lock is not held during a search and a new registration does not disturb
// one that is running.
zqdescpositionsearchproc currentsearch()
{
    std::lock_guard guard(searchlock());
    return searchproc();
}

} // namespace

// Replaces the search for all caches in the process. An empty procedure turns it off: the populate
// pass then skips its records.
void registerdescpositionsearch(zqdescpositionsearchproc proc)
{
    std::lock_guard guard(searchlock());
    searchproc() = std::move(proc);
}

// ================================================================ cache

zqassetpositioncacheobject::zqassetpositioncacheobject(adatamapengine* mapengine, auniversalerrorwrite errorproc)
    : fmapengine(mapengine), ferrorproc(errorproc ? std::move(errorproc) : universalerror().callback()),
      fclock([] { return GMTNow(); })
{
    // A failure on the way is reported and leaves the remaining members null, which is why later
    // code tests the timer and the queues before using them.
    try {
        const athreaderrorwrite queueerror = [this](const QString& text, const std::exception& e) {
            if (ferrorproc)
                ferrorproc(text, &e);
        };
        positionpupulatequeue = std::make_unique<zqthreadsafequeue<auipositionrecord>>(
            queueerror, [this](QObject*) { populatepositiondata(); });
        frefreshtimer = std::make_unique<tsimpletimethread>();
        frefreshtimer->setOnTimer([this](QObject*) { refreshpositionproc(); });
        frefreshtimer->setInterval(1000);
        frefreshtimer->setSkipFirstExecute(true);
        // The timer's thread is started idle. The first read or update switches it on through
        // activaterefresh, so an unused cache reports nothing.
        frefreshtimer->setactive(false);
        frefreshtimer->Start();
        // Without this stamp the first pass would find the period long over and report at once.
        flastrefreshtime = now();
        if (fmapengine)
            fdescposobject = fmapengine->createsearchobject();
    } catch (const std::exception& e) {
        fault(QStringLiteral("create"), &e, what(e));
    }
}

// Ends the timer and both workers before the maps and the search object they use are freed. Each
// step has its own handler, so one failure does not stop the rest.
zqassetpositioncacheobject::~zqassetpositioncacheobject()
{
    fstopping = true;
    const auto step = [this](const char* name, auto&& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            fault(QStringLiteral("destroy ") + QLatin1String(name), &e, what(e));
        }
    };
    step("Stop Refresh Timer", [this] {
        // Switched off first so that no further pass is started, then a running pass is awaited,
        // and the thread is ended last.
        if (frefreshtimer) {
            frefreshtimer->setactive(false);
            frefreshtimer->waitfornotbusy();
            frefreshtimer->terminate();
            frefreshtimer.reset();
        }
    });
    step("Free Populate Queue", [this] { freequeue(positionpupulatequeue); });
    step("Free Process Queue", [this] { freequeue(fprocessqueue); });
    step("Free Cache", [this] {
        std::lock_guard guard(fcachelock);
        fcache.clear();
    });
    step("Free Description Cache", [this] {
        std::lock_guard guard(fdesccachelock);
        fdesccache.clear();
    });
    step("Free Search Object", [this] {
        // An engine that has stopped (it unregisters itself) freed its search
        // objects with it: a panel outliving it hands nothing back.
        if (fmapengine && fdescposobject && registeredmapengine() == fmapengine)
            fmapengine->deletesearchobject(fdescposobject);
        fdescposobject = nullptr;
    });
}

void zqassetpositioncacheobject::fault(const QString& operation, const std::exception* e,
                                       const QString& message) const
{
    try {
        if (ferrorproc)
            ferrorproc(QStringLiteral("zqassetpositioncacheobject.") + operation + QStringLiteral(" : ") + message, e);
    } catch (...) {
    }
}

TDateTime zqassetpositioncacheobject::now() const
{
    return fclock();
}

// An empty function brings back the real UTC clock. The last refresh is stamped anew because a
// time taken from the old clock cannot be compared with the new one. fclock itself is not covered
// by the lock, so this belongs before the timer is in use.
void zqassetpositioncacheobject::setclock(std::function<TDateTime()> utcnow)
{
    fclock = utcnow ? std::move(utcnow) : std::function<TDateTime()>([] { return GMTNow(); });
    std::lock_guard guard(frefreshtimelock);
    flastrefreshtime = now();
}

// Sets how often the timer looks for something to report; whether it does report is decided in
// refreshpositionproc.
void zqassetpositioncacheobject::setRefreshInterval(int milliseconds)
{
    if (frefreshtimer)
        frefreshtimer->setInterval(milliseconds);
}

QString zqassetpositioncacheobject::DebugName() const
{
    std::lock_guard guard(fnamelock);
    return fdebugname;
}

void zqassetpositioncacheobject::setDebugName(const QString& value)
{
    std::lock_guard guard(fnamelock);
    fdebugname = value;
}

void zqassetpositioncacheobject::setGetAssetRecord(getassetrecordproc proc)
{
    // The callbacks are swapped under fproclock. Their users copy them under the same lock and
    // call the copy after releasing it, so a callback may itself set callbacks.
    std::lock_guard guard(fproclock);
    fgetassetrecord = std::move(proc);
}

void zqassetpositioncacheobject::setTriggerPosRefreshProc(triggerposrefreshproc proc)
{
    std::lock_guard guard(fproclock);
    ftriggerpositionproc = std::move(proc);
}

void zqassetpositioncacheobject::setPositionUpdateProc(TNotifyEvent proc)
{
    std::lock_guard guard(fproclock);
    fPositionUpdateProc = std::move(proc);
}

void zqassetpositioncacheobject::setActiveAssetPosNotify(zqpositionmsgprocedure proc)
{
    std::lock_guard guard(fproclock);
    fpositionActiveNotify = std::move(proc);
}

auipositionrecord zqassetpositioncacheobject::emptyrecord(std::uint32_t assetid) const
{
    auipositionrecord r;
    r.assetid = assetid;
    return r;
}

auipositionrecord zqassetpositioncacheobject::CurrentRecord()
{
    std::lock_guard guard(fcachelock);
    return fcurrentrecord;
}

bool zqassetpositioncacheobject::Refreshflag()
{
    std::lock_guard guard(frefreshtimelock);
    return frefreshflag;
}

std::uint32_t zqassetpositioncacheobject::RefreshPeriod()
{
    std::lock_guard guard(frefreshtimelock);
    return frefreshperiod;
}

int zqassetpositioncacheobject::cachecount()
{
    std::lock_guard guard(fcachelock);
    return static_cast<int>(fcache.size());
}

bool zqassetpositioncacheobject::holdsasset(std::uint32_t assetid)
{
    std::lock_guard guard(fcachelock);
    return fcache.contains(assetid);
}

void zqassetpositioncacheobject::activaterefresh()
{
    if (frefreshtimer && !frefreshtimer->getactive())
        frefreshtimer->setactive(true);
}

// Turns the cache into a feed: updates are queued for popproc and no longer reach the record map.
// The error handler captures the general error procedure by value and not this object, so the
// queue's errors do not go through the cache's own ferrorproc.
void zqassetpositioncacheobject::setasprocessqueue(TNotifyEvent popproc)
{
    try {
        const auniversalerrorwrite errorproc = universalerror().callback();
        fprocessqueue = std::make_unique<zqthreadsafequeue<auipositionrecord>>(
            [errorproc](const QString& text, const std::exception& e) { errorproc(text, &e); }, std::move(popproc));
        // Set once the queue exists, so that a failure to create it leaves the cache in its former
        // mode.
        ffunctiontype = pcfuncqueue;
    } catch (const std::exception& e) {
        fault(QStringLiteral("setasprocessqueue"), &e, what(e));
    }
}

// The entry is a placeholder that the first getpositionrecord fills. It has to be there for
// reports to be taken, since updatepositionrecord ignores assets without one. An asset already
// present keeps its record.
void zqassetpositioncacheobject::addassettocache(std::uint32_t assetid)
{
    try {
        std::lock_guard guard(fcachelock);
        if (!fcache.contains(assetid))
            fcache.insert(assetid, emptyrecord(assetid));
    } catch (const std::exception& e) {
        fault(QStringLiteral("addassettocache"), &e, what(e));
    }
}

// With its entry gone, later reports on the asset are ignored, and a description still being
// looked up for it is dropped.
void zqassetpositioncacheobject::removeassetfromcache(std::uint32_t assetid)
{
    try {
        std::lock_guard guard(fcachelock);
        fcache.remove(assetid);
    } catch (const std::exception& e) {
        fault(QStringLiteral("removeassetfromcache"), &e, what(e));
    }
}

// Brings the set of cached assets in line with the dataset. With 1, 2, 3 cached and 2, 3, 4
// listed, a partial refresh keeps the records of 2 and 3, drops 1 and adds a blank 4; a full one
// starts 2, 3 and 4 blank. A missing, inactive or empty dataset empties the cache.
void zqassetpositioncacheobject::dbrefreshcache(vo::db::Dataset* dataset, bool full)
{
    if (fstopping)
        return;
    try {
        QList<std::uint32_t> ids;
        if (dataset && dataset->active() && !dataset->isEmpty()) {
            const int column = dataset->fieldIndex(QStringLiteral("assetid"));
            if (column < 0)
                throw std::runtime_error("Field 'assetid' not found");
            for (int row = 1; row <= dataset->recordCount(); ++row) {
                const auto id = static_cast<std::uint32_t>(dataset->cell(row, column).toLongLong());
                if (!ids.contains(id))
                    ids << id;
            }
        } else {
            full = true;
        }
        const std::uint32_t active = factiveasset.load();
        // The active asset stays cached even when the dataset does not list it, but not over an
        // empty dataset, which clears it with the others.
        if (!ids.isEmpty() && fkeepactiveassetincache && active != 0 && !ids.contains(active))
            ids << active;
        std::lock_guard guard(fcachelock);
        if (full) {
            fcache.clear();
            for (std::uint32_t id : ids)
                fcache.insert(id, emptyrecord(id));
        } else {
            for (auto it = fcache.begin(); it != fcache.end();) {
                if (ids.contains(it.key()))
                    ++it;
                else
                    it = fcache.erase(it);
            }
            for (std::uint32_t id : ids)
                if (!fcache.contains(id))
                    fcache.insert(id, emptyrecord(id));
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("dbrefreshcache"), &e, what(e));
    }
}

// Answers from the current record when it is the same asset, otherwise from the map, which is
// filled from the engine on the first read. The result equals record.posvalid; that flag is
// cleared first, so the early exit also leaves the record marked invalid.
bool zqassetpositioncacheobject::getpositionrecord(std::uint32_t assetid, auipositionrecord& record)
{
    record.posvalid = false;
    if (unusable())
        return false;
    try {
        activaterefresh();
        {
            std::lock_guard guard(fcachelock);
            // Id 0 means that there is no current record, so asset 0 never takes this short cut.
            // The short cut also passes by the description and notification steps below.
            if (fcurrentrecord.assetid != 0 && fcurrentrecord.assetid == assetid) {
                record = fcurrentrecord;
                return record.posvalid;
            }
        }
        auipositionrecord v;
        {
            getassetrecordproc getrecord;
            {
                std::lock_guard guard(fproclock);
                getrecord = fgetassetrecord;
            }
            std::lock_guard guard(fcachelock);
            v = fcache.value(assetid, emptyrecord(assetid));
            // Loaded while the cache lock is held, so a report arriving meanwhile waits and then
            // replaces the loaded record, not the other way round. The entry counts as populated
            // even when the engine knew nothing, which spares a query on every read. It also makes
            // the cache follow an asset that was never added.
            if (!v.pospopulated) {
                if (getrecord)
                    v = getrecord(assetid);
                v.pospopulated = true;
                v.posdescpopulated = false;
                v.posdescrequested = false;
                v.assetid = assetid;
                fcache.insert(assetid, v);
            }
            fcurrentrecord = v;
        }
        if (v.posvalid && !v.posdescpopulated && !v.posdescrequested) {
            bool found = false;
            QString desc;
            {
                std::lock_guard guard(fdesccachelock);
                const auto it = fdesccache.constFind(assetid);
                if (it != fdesccache.constEnd()) {
                    found = true;
                    desc = it.value();
                }
            }
            // A description can outlive its record, for instance over a full dbrefreshcache. It is
            // then reused, and the slower search is left to the worker.
            if (found) {
                v.posdesc = desc;
                v.posdescpopulated = true;
                std::lock_guard guard(fcachelock);
                fcache.insert(assetid, v);
                fcurrentrecord = v;
            } else if (positionpupulatequeue) {
                positionpupulatequeue->write(v);
            }
            v.posdescrequested = true;
        }
        record = v;
        // No lock is held at this point, so the callback may call back into the cache.
        if (assetid == factiveasset.load()) {
            zqpositionmsgprocedure notify;
            {
                std::lock_guard guard(fproclock);
                notify = fpositionActiveNotify;
            }
            if (notify)
                notify(record);
        }
        return record.posvalid;
    } catch (const std::exception& e) {
        fault(QStringLiteral("getpositionrecord"), &e, what(e));
    }
    record.posvalid = false;
    return false;
}

// Receives each record the engine merges or replays. In queue mode it is passed on; otherwise it
// replaces the entry of an asset the cache follows and asks for a report.
void zqassetpositioncacheobject::updatepositionrecord(std::uint32_t assetid, const auipositionrecord& given)
{
    if (unusable())
        return;
    try {
        if (ffunctiontype == pcfuncqueue) {
            // A record without a position, such as a mere connection change of an asset not yet
            // located, is not queued.
            if (given.posvalid && given.posrecordvalid && fprocessqueue) {
                auipositionrecord record = given;
                record.assetid = assetid;
                fprocessqueue->write(record);
            }
            return;
        }
        auipositionrecord record;
        {
            std::lock_guard guard(fcachelock);
            const auto it = fcache.find(assetid);
            // The engine offers every merged record to each registered cache; this test limits a
            // cache to its own assets.
            if (it == fcache.end())
                return;
            record = given;
            record.pospopulated = true;
            const auipositionrecord& o = it.value();
            // A Distance result of up to 10.0 counts as the same place, so an asset standing still
            // keeps its description: 4 keeps it, 25 asks for a new search. Both positions must be
            // valid to be compared.
            if (record.posvalid && o.posvalid &&
                Distance(record.longitude, record.latitude, o.longitude, o.latitude, dum) <= 10.0) {
                record.posdescpopulated = o.posdescpopulated;
                record.posdescrequested = o.posdescrequested;
                record.posdesc = o.posdesc;
            } else {
                record.posdescpopulated = false;
                record.posdescrequested = false;
            }
            it.value() = record;
            if (fcurrentrecord.assetid == assetid)
                fcurrentrecord = record;
        }
        // The old text is removed before the search is queued, so that a read in the meantime does
        // not pair the new place with the old description.
        if (!record.posdescpopulated) {
            {
                std::lock_guard guard(fdesccachelock);
                fdesccache.remove(assetid);
            }
            // Without a search object the populate worker passes every record over:
            // such a cache queues nothing.
            if (positionpupulatequeue && fdescposobject)
                positionpupulatequeue->write(record);
        }
        activaterefresh();
        std::lock_guard guard(frefreshtimelock);
        frefreshflag = true;
        // Keeps the newest date seen, so a late report of an older position does not make the
        // cache look stale to refreshpositionproc.
        if (record.posdate > flastpositiondate)
            flastpositiondate = record.posdate;
    } catch (const std::exception& e) {
        fault(QStringLiteral("updatepositionrecord"), &e, what(e));
    }
}

// One pass of the description worker: looks up the place of each queued record and writes the text
// into the asset's present record. No cache lock is held during the search, so reads and updates
// go on. An error in one record is reported and the next is taken.
void zqassetpositioncacheobject::populatepositiondata()
{
    if (unusable() || !positionpupulatequeue)
        return;
    try {
        const int n = positionpupulatequeue->count();
        for (int i = 0; i < n && !unusable(); ++i) {
            if (positionpupulatequeue->count() == 0)
                break;
            auipositionrecord v = positionpupulatequeue->read();
            try {
                // Assets let go since they were queued are sorted out before the search is spent
                // on them.
                if (!v.posvalid || v.assetid == 0 || !holdsasset(v.assetid))
                    continue;
                const zqdescpositionsearchproc search = currentsearch();
                if (!fdescposobject || !search)
                    continue;
                zqdescpositionrequest request;
                request.longitude = v.longitude;
                request.latitude = v.latitude;
                request.requesttype = dprtfinal;
                request.previous = v.posdesc;
                // A text starting with "[*]" is a packed one: the three marker characters are cut
                // off and the rest is unpacked.
                if (request.previous.startsWith(QLatin1String("[*]")))
                    request.previous = unziptxtdata(nullptr, request.previous.mid(3));
                request.measureformat = fmeasureformat;
                request.coordformat = fcoordformat;
                request.simplesearch = false;
                request.mapids = v.mapids;
                request.mapprofiles = v.mapprofiles;
                request.maporg = v.maporg;
                const QString desc = search(fdescposobject, request);
                {
                    // The asset reports on while its place is looked up: the
                    // description goes into the record it has now, and only
                    // when that is still the place looked up (a move beyond
                    // it queued its own search). One let go meanwhile stays gone.
                    std::lock_guard guard(fcachelock);
                    const auto it = fcache.find(v.assetid);
                    if (it == fcache.end() || !it.value().posvalid ||
                        Distance(it.value().longitude, it.value().latitude, v.longitude, v.latitude, dum) > 10.0)
                        continue;
                    it.value().posdesc = desc;
                    it.value().posdescpopulated = true;
                    v = it.value();
                    if (fcurrentrecord.assetid == v.assetid)
                        fcurrentrecord = v;
                }
                {
                    // Kept apart from the records, so that a record that is blanked and loaded
                    // again can get its text back without a search.
                    std::lock_guard guard(fdesccachelock);
                    fdesccache.insert(v.assetid, v.posdesc);
                }
                // Otherwise the new text waits for the next report that is due for another reason.
                if (fnotifydescpositionchange || v.assetid == factiveasset.load()) {
                    std::lock_guard guard(frefreshtimelock);
                    frefreshflag = true;
                }
            } catch (const std::exception& e) {
                fault(QStringLiteral("populatepositiondata"), &e, what(e));
            }
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("populatepositiondata"), &e, what(e));
    }
}

// The timer's pass: calls the owner when something has changed or the period is over, then chooses
// the next period from the age of the newest position. The owner is called without a lock, so it
// can read the cache.
void zqassetpositioncacheobject::refreshpositionproc()
{
    if (unusable())
        return;
    try {
        bool report = false;
        {
            std::lock_guard guard(frefreshtimelock);
            // With a period of 30 and no change, the report comes once 30 seconds have passed
            // since the last one; a raised flag brings it with the next pass.
            report = frefreshflag ||
                     zqsecondsbetween(now(), flastrefreshtime) >= static_cast<std::int64_t>(frefreshperiod);
            // Lowered before the owner is called, so that a change arriving during the call raises
            // it again and is reported by the next pass.
            frefreshflag = false;
        }
        if (!report)
            return;
        TNotifyEvent update;
        {
            std::lock_guard guard(fproclock);
            update = fPositionUpdateProc;
        }
        if (update)
            update(this);
        std::lock_guard guard(frefreshtimelock);
        const TDateTime t = now();
        flastrefreshtime = t;
        // The absolute value lets a position dated slightly ahead of the clock count as recent.
        const std::int64_t age = std::llabs(zqsecondsbetween(int2date(flastpositiondate), t));
        // Tested from the longest age down, which needs longage to be above mediumage, or the
        // medium period is never chosen. With ages of 300 and 3600, a newest position 500 seconds
        // old gives the medium period.
        if (age >= static_cast<std::int64_t>(longage.load()))
            frefreshperiod = longperiod;
        else if (age >= static_cast<std::int64_t>(mediumage.load()))
            frefreshperiod = mediumperiod;
        else
            frefreshperiod = shortperiod;
    } catch (const std::exception& e) {
        fault(QStringLiteral("refreshpositionproc"), &e, what(e));
    }
}

// Sets the date even when it is older than the present one, unlike an update. It does not raise
// the refresh flag, so it affects the choice of the period but forces no report.
void zqassetpositioncacheobject::triggerrefreshtimer(std::uint32_t positiondate)
{
    try {
        {
            std::lock_guard guard(frefreshtimelock);
            flastpositiondate = positiondate;
        }
        activaterefresh();
    } catch (const std::exception& e) {
        fault(QStringLiteral("triggerrefreshtimer"), &e, what(e));
    }
}

// Clears just the id. The next read of the asset then goes to the map again and through the
// description and notification steps that the current record's short cut leaves out.
void zqassetpositioncacheobject::refreshcurrentrecord()
{
    std::lock_guard guard(fcachelock);
    fcurrentrecord.assetid = 0;
}

// Asks the engine to replay a requester's stored positions. They come back through
// updatepositionrecord on this same object, so no lock may be held during the call. Before
// registerCache has set the callback this does nothing.
void zqassetpositioncacheobject::triggerpositionrefresh(std::uint16_t linktype, std::uint32_t linkid)
{
    try {
        triggerposrefreshproc proc;
        {
            std::lock_guard guard(fproclock);
            proc = ftriggerpositionproc;
        }
        if (proc)
            proc(this, linktype, linkid);
    } catch (const std::exception& e) {
        fault(QStringLiteral("triggerpositionrefresh"), &e, what(e));
    }
}

// Clears the assets, descriptions, formats and refresh state but keeps the callbacks and the
// active asset. Assets must be added or loaded again before updates are taken. The timer stays off
// until the next call that activates it.
void zqassetpositioncacheobject::reset()
{
    if (fstopping)
        return;
    try {
        // The worker is stopped outside the refresh lock: its pass takes that lock.
        if (frefreshtimer) {
            frefreshtimer->setactive(false);
            frefreshtimer->waitfornotbusy();
        }
        {
            std::lock_guard guard(frefreshtimelock);
            frefreshflag = false;
            flastpositiondate = 0;
            flastrefreshtime = now();
            frefreshperiod = shortperiod;
        }
        fcoordformat = cfdegree;
        fmeasureformat = mfmetric;
        {
            std::lock_guard guard(fcachelock);
            fcurrentrecord = auipositionrecord{};
            fcache.clear();
        }
        std::lock_guard guard(fdesccachelock);
        fdesccache.clear();
    } catch (const std::exception& e) {
        fault(QStringLiteral("reset"), &e, what(e));
    }
}
