/*
 * Opens connections with their own queries and tables for worker threads, runs and opens
 * statements, fills tables from received data, reopens datasets after changes and looks up fields
 * in dBASE files. Both populate routines open a connection of their own and hand it to
 * populatetable, which repeats populateonce on transient errors. Failures travel as exceptions
 * inside and are turned at the outer routines into a report through the caller's callback and,
 * where there is a result, false. executeSQL, executeoutsideSQL and exportdbstructure hold no such
 * catch, so exceptions from them reach the caller.
 */
#include "data/DBFuncs.h"

#include "foundation/strfunc.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"
#include "platform/db/dataset.h"
#include "platform/db/datasetxml.h"
#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

using vo::db::Database;
using vo::db::Dataset;
using vo::db::DbError;
using vo::db::FieldType;
using vo::db::Query;
using vo::db::Table;

namespace {

// An empty text logs the title alone, so callers can pass a finished line as title and QString()
// as text.
void debuglog(const QString& title, const QString& text)
{
    if (text.isEmpty())
        vo::debuglog::message(title);
    else
        vo::debuglog::value(title, text);
}

// Callable from catch blocks and from a destructor: an empty callback is skipped and whatever the
// callback throws is swallowed, so reporting an error can't replace the error being handled. e may
// be null when only text is passed on.
void report(const auniversaldberrorwrite& proc, const QString& text, const std::exception* e)
{
    if (!proc)
        return;
    try {
        proc(text, e);
    } catch (...) {
    }
}

// A DbError hands over its Unicode message directly; other exceptions only have the bytes of
// what(), which are read in the local 8-bit encoding.
QString messageOf(const std::exception& e)
{
    if (const auto* d = dynamic_cast<const DbError*>(&e))
        return d->message();
    return QString::fromLocal8Bit(e.what());
}

// Runs with the connection restricted for SQL from outside.
struct RestrictedScope {
    // The earlier state is remembered rather than assumed to be off, so a scope inside another one
    // leaves the connection restricted when it ends. A null db makes the whole scope a no-op.
    explicit RestrictedScope(Database* db) : m_db(db), m_was(db && db->restricted())
    {
        if (m_db)
            m_db->setRestricted(true);
    }
    // Restoring in the destructor also covers the case where the statement throws.
    ~RestrictedScope()
    {
        if (m_db)
            m_db->setRestricted(m_was);
    }
    Database* m_db;
    bool m_was;
};

// An index column list from a package: plain column names, each optionally
// followed by ASC or DESC.
bool plainColumnList(const QString& columns)
{
    // The pattern is applied to each part after splitting at commas: "Name, Id DESC" passes as
    // "Name" and " Id DESC", while "lower(Name)" or "Id; DROP" fails. Quoted names are refused
    // too.
    static const QRegularExpression re(QStringLiteral(R"(^\s*[A-Za-z_][A-Za-z0-9_]*(\s+(ASC|DESC))?\s*$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QStringList parts = columns.split(QLatin1Char(','));
    for (const QString& p : parts)
        if (!re.match(p).hasMatch())
            return false;
    // An empty list never gets this far: split returns one empty part for it, which the pattern
    // has already refused.
    return !parts.isEmpty();
}

// Only the start of the statement is looked at. "  create table X (...)" passes; "CREATE INDEX
// ..." and "CREATE TABLESPACE ..." do not, the latter because of the word boundary.
bool isCreateTable(const QString& sql)
{
    static const QRegularExpression re(QStringLiteral(R"(^\s*CREATE\s+TABLE\b)"), QRegularExpression::CaseInsensitiveOption);
    return re.match(sql).hasMatch();
}

// Shared by the constructors of all threads; the atomic increment gives each connection its own
// number without a lock.
std::atomic<std::uint32_t> g_connectionSerial{0};

} // namespace

// ---------------------------------------------------------------- athreadabsdataset

athreadabsdataset::athreadabsdataset(const Database* model, int notables, int noqueries,
                                     auniversaldberrorwrite perrorproc)
    : ferrorproc(std::move(perrorproc))
{
    // Standard exceptions do not leave the constructor: the object then exists with factive false
    // and the reason in ferrormsg, so a caller has to check that state before use.
    try {
        fsystemdb = new Database();
        if (model) {
            fsystemdb->setFileName(model->fileName());
            fsystemdb->setMultiUser(model->multiUser());
            fsystemdb->setSessionName(model->sessionName());
            fsystemdb->setBusyTimeout(model->busyTimeout());
        }
        // The counter is raised before use and written as eight upper-case hex digits: the first
        // connection is "Database-00000001", the twenty-sixth "Database-0000001A".
        fsystemdb->setDatabaseName(QStringLiteral("Database-")
                                   + QStringLiteral("%1").arg(++g_connectionSerial, 8, 16, QLatin1Char('0')).toUpper());
        // Thrown inside the try so that a null model ends like a failed open, with factive false
        // and the message kept and reported.
        if (!model)
            throw DbError(QStringLiteral("No model database"));
        fsystemdb->open();
        factive = true;
        for (int i = 0; i < noqueries; ++i)
            fsqllist.append(new Query(fsystemdb));
        for (int i = 0; i < notables; ++i)
            fcmdlist.append(new Table(fsystemdb));
    } catch (const std::exception& e) {
        // Needed because factive is set right after the open: a query or table that fails to be
        // made must take it back. Those already made stay in their lists for the destructor.
        factive = false;
        ferrormsg = messageOf(e);
        report(ferrorproc, QStringLiteral("athreadabsdataset.create : ") + ferrormsg, &e);
    }
}

// Queries and tables were built on fsystemdb, so they are deleted before the connection is closed
// and freed.
athreadabsdataset::~athreadabsdataset()
{
    try {
        qDeleteAll(fsqllist);
        fsqllist.clear();
        qDeleteAll(fcmdlist);
        fcmdlist.clear();
        if (fsystemdb)
            fsystemdb->close();
        delete fsystemdb;
        fsystemdb = nullptr;
    } catch (const std::exception& e) {
        report(ferrorproc, QStringLiteral("athreadabsdataset.destroy : ") + messageOf(e), &e);
    }
}

// n counts from 0. An index outside the list gives null, which is also the answer for each n when
// the constructor failed before making queries; executeSQL and opensqlquery accept that null and
// turn it into an error.
Query* athreadabsdataset::getsql(int n) const
{
    return (n >= 0 && n < fsqllist.size()) ? fsqllist.at(n) : nullptr;
}

Table* athreadabsdataset::gettable(int n) const
{
    return (n >= 0 && n < fcmdlist.size()) ? fcmdlist.at(n) : nullptr;
}

// ---------------------------------------------------------------- statements

void executeSQL(Query* query, const QString& statement)
{
    // Goes into the error text to show how far the call came: 0 while checking, closing or setting
    // the statement, 1 once it was being run.
    int step = 0;
    try {
        if (!query)
            throw DbError(QStringLiteral("No query"));
        // An open result set is closed first, so one Query can be used for several statements in a
        // row, as populateonce does.
        if (query->active())
            query->close();
        query->setSQL(statement);
        step = 1;
        query->execSQL();
    } catch (const std::exception& e) {
        // The new exception carries over the code of the original; otherwise a caller that judges
        // the failure by its code, rather than by its text, would lose it here.
        throw DbError(QStringLiteral("executeSQL Absolute [%1] : %2").arg(step).arg(messageOf(e)), DbError::codeOf(e));
    }
}

// For statements that came with a package. The restriction lasts just for this call, and a null
// query passes through the scope untouched to be refused by executeSQL.
void executeoutsideSQL(Query* query, const QString& statement)
{
    RestrictedScope scope(query ? query->database() : nullptr);
    executeSQL(query, statement);
}

// Does not pass on standard exceptions: true means the query is open. On failure the callback is
// called twice, first with the error and its exception, then with the SQL text and a null
// exception.
bool opensqlquery(Query* query, const QString& statement, const auniversaldberrorwrite& perrorproc)
{
    try {
        if (!query)
            throw DbError(QStringLiteral("No query"));
        if (query->active())
            query->close();
        query->setSQL(statement);
        query->open();
        return true;
    } catch (const std::exception& e) {
        report(perrorproc, QStringLiteral("opensqlquery Error : ") + messageOf(e), &e);
        report(perrorproc, QStringLiteral("SQL = ") + ex_changeextchar(statement), nullptr);
        return false;
    }
}

QString exportdbstructure(const Dataset* dataset, targetexportdb target, const QString& tablename,
                          const QString& largeintlist)
{
    QString list = largeintlist.toLower();
    // Brings the list to exactly one closing semicolon, so each name in it can be looked up as
    // name plus ";". "Id;Size;;" becomes "id;size;", and a field "Size" is found as "size;".
    while (list.endsWith(QLatin1Char(';')))
        list.chop(1);
    list += QLatin1Char(';');
    QStringList fields;
    bool unknown = false;
    const int t = static_cast<int>(target);
    // Chooses the type name by target; a target other than tedbmysql and tedbsqlite gets the first
    // one.
    auto pick = [t](const char* abs, const char* my, const char* lite) {
        return QString::fromLatin1(t == tedbmysql ? my : (t == tedbsqlite ? lite : abs));
    };
    if (dataset) {
        for (const auto& def : dataset->fieldDefs()) {
            const bool large = list.contains(def.name.toLower() + QLatin1Char(';'));
            const QString n = QString::number(def.size);
            QString type;
            switch (def.type) {
            case FieldType::String: type = QStringLiteral("VARCHAR(%1)").arg(n); break;
            case FieldType::Smallint: type = pick("SMALLINT", "TINYINT", "TINYINT"); break;
            // The large list matters just for the first name here and at LongWord. With "Id"
            // listed, an Integer field Id becomes "Id LARGEINT" for tedbabsolute but stays "Id
            // INTEGER" for tedbmysql and tedbsqlite.
            case FieldType::Integer:
                type = pick(large ? "LARGEINT" : "INTEGER", "INTEGER", "INTEGER");
                break;
            case FieldType::Word: type = pick("WORD", "SMALLINT", "INTEGER"); break;
            case FieldType::Boolean: type = pick("BOOL", "BOOL", "NUMERIC"); break;
            case FieldType::Float: type = pick("FLOAT", "DOUBLE", "DOUBLE"); break;
            case FieldType::Blob: type = QStringLiteral("BLOB"); break;
            case FieldType::Memo: type = pick("MEMO", "TEXT", "TEXT"); break;
            case FieldType::FixedChar: type = QStringLiteral("CHAR(%1)").arg(n); break;
            case FieldType::WideString:
                type = (t == tedbabsolute ? QStringLiteral("WIDESTRING(%1)") : QStringLiteral("CHAR(%1)")).arg(n);
                break;
            case FieldType::Largeint: type = pick("LARGEINT", "BIGINT", "BIGINT"); break;
            case FieldType::LongWord:
                type = pick(large ? "LARGEINT" : "INTEGER", "INTEGER UNSIGNED", "INTEGER");
                break;
            case FieldType::Shortint: type = pick("SMALLINT", "SMALLINT UNSIGNED", "SMALLINT"); break;
            case FieldType::Byte: type = pick("INTEGER", "BYTE", "INTEGER"); break;
            case FieldType::Extended: type = pick("EXTENDED", "DOUBLE", "DOUBLE"); break;
            // The loop goes on after an unknown type, so the result names all such fields at once.
            // It then starts with "[ERROR]" in place of CREATE TABLE, and isCreateTable would
            // refuse it as a structure.
            default:
                type = QStringLiteral("UNKNOWN [%1]").arg(static_cast<int>(def.type));
                unknown = true;
                break;
            }
            fields << def.name + QLatin1Char(' ') + type;
        }
    }
    const QString joined = fields.join(QLatin1Char(','));
    if (unknown)
        return QStringLiteral("[ERROR]") + joined;
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + tablename + QStringLiteral(" (") + joined + QLatin1Char(')');
}

// ---------------------------------------------------------------- tables from packages

namespace {

// The shared body of the two populate routines: db is the connection to use,
// inMemory whether the table lives in the in-memory catalogue. One try: a failure to make or fill the table is thrown (the table then left
// as it was), a failed index is reported and makes the result false.
bool populateonce(Database* db, bool inMemory, const QString& routine, const QString& tablename,
                  const QString& structure, bool droptable, bool cleartable, const QByteArray& data,
                  const QString& indexlist, const aimporterrorevent& importerror,
                  const auniversaldberrorwrite& perrorproc)
{
    bool result = true;
    {
        if (!vo::db::isPlainIdentifier(tablename))
            throw DbError(QStringLiteral("Invalid table name [%1]").arg(tablename));
        Query q(db);
        q.setInMemory(inMemory);
        Table tbl(db);
        tbl.setInMemory(inMemory);
        tbl.setTableName(tablename);
        // Other connections write the same file at the same time (the packages
        // of a log-on arrive together). A transaction that has read before its
        // first write cannot wait for another writer: the engine refuses it at
        // once ("database is locked"). So the file's write lock is taken first,
        // waiting out the busy time-out, and only then is anything read.
        const bool ownwrite = !inMemory && db->connected() && !db->inTransaction();
        // Skipped when a transaction is already open, since SQLite does not nest BEGIN; the
        // savepoint below then does the undoing alone. A BEGIN that fails leaves nothing to undo
        // and goes straight to populatetable.
        if (ownwrite)
            db->execute(QStringLiteral("BEGIN IMMEDIATE"));
        // Ends just the transaction begun here; one that was open before the call is left for its
        // owner to finish.
        const auto endwrite = [db, ownwrite](bool keep) {
            if (ownwrite)
                db->execute(keep ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
        };
        bool exists = false;
        // Emptying, creating and filling the table is one step: when any part
        // fails (a refused structure statement, an unreadable data file) the
        // table is left as it was.
        try {
            exists = db->tableExists(tablename, inMemory);
            db->execute(QStringLiteral("SAVEPOINT vo_populate"));
        } catch (...) {
            // The rollback has its own try so that its failure can't hide the first error, which
            // the bare throw below passes on. The same pattern is used in the two handlers further
            // down.
            try {
                endwrite(false);
            } catch (...) {
            }
            throw;
        }
        // exists turns false once the table is dropped, while existed keeps the state found at the
        // start; the index step below needs the latter.
        const bool existed = exists;
        try {
            // droptable counts only together with cleartable. Without cleartable an existing table
            // keeps its rows and the import adds to them; with cleartable alone the rows go but
            // the columns stay, and structure is not used.
            if (cleartable && exists) {
                try {
                    if (droptable) {
                        executeSQL(&q, QStringLiteral("DROP TABLE IF EXISTS ") + (inMemory ? QStringLiteral("MEMORY ") : QString()) + tablename);
                        exists = false;
                    } else {
                        executeSQL(&q, QStringLiteral("DELETE FROM ") + vo::db::quoteIdentifier(tablename));
                    }
                } catch (const std::exception& e) {
                    throw DbError(QStringLiteral("Empty/Drop Table"), DbError::codeOf(e));
                }
            }
            if (!exists) {
                debuglog(inMemory ? QStringLiteral("Create MEMORY ABS Table Def") : QStringLiteral("Create ABS Table Def"), structure);
                try {
                    if (!isCreateTable(structure))
                        throw DbError(QStringLiteral("not a CREATE TABLE statement"));
                    // The structure comes from outside, so it runs restricted, and only after the
                    // check that it starts as a CREATE TABLE.
                    executeoutsideSQL(&q, structure);
                } catch (const std::exception& e) {
                    throw DbError(QStringLiteral("Create Table ") + messageOf(e), DbError::codeOf(e));
                }
            }
            // An emptied table still has its old indexes. They are removed so that the index list
            // can be built again under the same names; a dropped table has lost them already.
            if (cleartable && !droptable && existed)
                tbl.deleteAllIndexes();
            // The structure text may name a different table than tablename. This check catches
            // that before the import, and the rollback removes the table made under the other
            // name.
            if (!tbl.exists())
                throw DbError(QStringLiteral("Table %1 not found").arg(tablename));
            vo::db::importDatasetXml(*db, tablename, inMemory, data, importerror);
        } catch (...) {
            try {
                // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE has to
                // follow. Where no BEGIN was issued and no transaction was open, that RELEASE also
                // ends the transaction the savepoint had started.
                db->execute(QStringLiteral("ROLLBACK TO vo_populate"));
                db->execute(QStringLiteral("RELEASE vo_populate"));
            } catch (...) {
            }
            try {
                endwrite(false);
            } catch (...) {
            }
            throw;
        }
        try {
            // The savepoint is released before COMMIT. If either fails, the whole transaction is
            // rolled back, so the exception still means that the table was not changed and a new
            // try may follow.
            db->execute(QStringLiteral("RELEASE vo_populate"));
            endwrite(true);
        } catch (...) {
            try {
                endwrite(false);
            } catch (...) {
            }
            throw;
        }
        // The rows are stored from here on: nothing after this may make a try
        // be repeated (a repeat would add the rows again).
        try {
            // The count is only for the log, which is why an error here is logged and otherwise
            // ignored.
            Query count(db);
            count.setInMemory(inMemory);
            count.setSQL(QStringLiteral("SELECT COUNT(*) FROM ") + (inMemory && !db->memoryOnly() ? QStringLiteral("mem.") : QString())
                         + vo::db::quoteIdentifier(tablename));
            count.open();
            debuglog(tablename + QStringLiteral(" Import Data [%1]").arg(count.field(0)->asLargeInt()), QString());
        } catch (const std::exception& e) {
            debuglog(tablename + QStringLiteral(" Import Data"), messageOf(e));
        }
        QStringList indexes;
        // Each entry holds the index name in its first tag and the column list in its second.
        expandxml(indexlist, indexes);
        for (const QString& value : indexes) {
            if (value.isEmpty())
                continue;
            // Each index has its own try: a refused or failed one is reported and makes the result
            // false, while the rows stay and the remaining indexes are still built.
            try {
                const QString name = getxmltag(value, 1);
                const QString columns = getxmltag(value, 2);
                if (!vo::db::isPlainIdentifier(name) || !plainColumnList(columns))
                    throw DbError(QStringLiteral("Invalid index definition"));
                const QString sql = QStringLiteral("CREATE INDEX ") + name + QStringLiteral(" ON ") + tablename
                                    + QStringLiteral(" (") + columns + QLatin1Char(')');
                debuglog(QStringLiteral("populateabsolutedbtable BUILD INDEX"), sql);
                executeoutsideSQL(&q, sql);
            } catch (const std::exception& e) {
                report(perrorproc, routine + QStringLiteral(" Build Index on ") + tablename + QStringLiteral(" [") + value
                                       + QStringLiteral("] : ") + messageOf(e), &e);
                result = false;
            }
        }
    }
    return result;
}

// Tries a package's table again while another connection held what it needed
// (the tables of a log-on arrive together, each on a connection of its own):
// the table is left as it was after each failed try, so a try can be repeated.
constexpr int kPopulateTries = 4;

bool populatetable(Database* db, bool inMemory, const QString& routine, const QString& tablename,
                   const QString& structure, bool droptable, bool cleartable, const QByteArray& data,
                   const QString& indexlist, const aimporterrorevent& importerror,
                   const auniversaldberrorwrite& perrorproc)
{
    // Leaves the loop by a return only. With kPopulateTries at 4 the waits between the tries are
    // 20, 40 and 60 ms, on top of any time spent in the busy time-out.
    for (int attempt = 1;; ++attempt) {
        try {
            return populateonce(db, inMemory, routine, tablename, structure, droptable, cleartable, data, indexlist,
                                importerror, perrorproc);
        } catch (const std::exception& e) {
            const auto* d = dynamic_cast<const DbError*>(&e);
            // A transaction still open here, on a connection that had none before, means that the
            // undo did not go through, so a repeat would not start from the old state. A lost
            // connection or a lasting error, such as a bad table name, also ends the tries at
            // once.
            const bool again = d && d->transient() && attempt < kPopulateTries && db->connected() && !db->inTransaction();
            if (!again) {
                report(perrorproc, routine + QStringLiteral(" : ") + messageOf(e), &e);
                return false;
            }
            debuglog(routine + QStringLiteral(" retry ") + tablename, messageOf(e));
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
        }
    }
}

} // namespace

// database is used only as the model for file name and settings; the work runs outside any
// transaction the caller has open on it. False can also mean that the rows are stored but an index
// failed.
bool populateabsolutedbtable(const Database* database, const QString& tablename, const QString& structure,
                             bool droptable, bool cleartable, const QByteArray& data, const QString& indexlist,
                             const aimporterrorevent& importerror, const auniversaldberrorwrite& perrorproc)
{
    // A connection of its own that only writes the file: without the shared
    // in-memory catalogue, whose locks every connection of the process shares.
    Database db;
    try {
        if (!database)
            throw DbError(QStringLiteral("No model database"));
        db.setFileName(database->fileName());
        db.setMultiUser(database->multiUser());
        db.setSessionName(database->sessionName());
        db.setBusyTimeout(database->busyTimeout());
        db.setMemoryCatalogue(false);
        db.open();
    } catch (const std::exception& e) {
        report(perrorproc, QStringLiteral("athreadabsdataset.create : ") + messageOf(e), &e);
        return false;
    }
    return populatetable(&db, false, QStringLiteral("populateabsolutedbtable"), tablename, structure, droptable,
                         cleartable, data, indexlist, importerror, perrorproc);
}

// Takes indexlist before the two flags, unlike populateabsolutedbtable, which takes it after data.
// The connection is given no file name, as the table goes into the in-memory catalogue shared by
// the process.
bool populateabsolutememorytable(const QString& tablename, const QString& structure, const QString& indexlist,
                                 bool droptable, bool cleartable, const QByteArray& data,
                                 const aimporterrorevent& importerror, const auniversaldberrorwrite& perrorproc)
{
    Database mem;
    try {
        mem.open();
    } catch (const std::exception& e) {
        report(perrorproc, QStringLiteral("populateabsolutememorytable : ") + messageOf(e), &e);
        return false;
    }
    return populatetable(&mem, true, QStringLiteral("populateabsolutememorytable"), tablename, structure, droptable,
                         cleartable, data, indexlist, importerror, perrorproc);
}

void buildabsolutememorytable(const QString& tablename, const QString& fieldlist, const auniversaldberrorwrite& perrorproc)
{
    try {
        Database mem;
        mem.open();
        Query q(&mem);
        // IF NOT EXISTS makes a repeated call harmless to the data: an existing table keeps its
        // rows and columns, and the new field list has no effect.
        executeSQL(&q, QStringLiteral("CREATE TABLE IF NOT EXISTS MEMORY ") + tablename + QStringLiteral(" (") + fieldlist + QLatin1Char(')'));
    } catch (const std::exception& e) {
        report(perrorproc, QStringLiteral("buildabsolutememorytable : ") + messageOf(e), &e);
    }
}

void removeabsolutememorytable(const QString& tablename, const auniversaldberrorwrite& perrorproc)
{
    try {
        Database mem;
        mem.open();
        Query q(&mem);
        // IF EXISTS makes the removal of a missing table a success, not something to report.
        executeSQL(&q, QStringLiteral("DROP TABLE IF EXISTS MEMORY ") + tablename);
    } catch (const std::exception& e) {
        report(perrorproc, QStringLiteral("removeabsolutememorytable : ") + messageOf(e), &e);
    }
}

// ---------------------------------------------------------------- refreshing

bool queryreadstable(const QString& sql, const QString& table)
{
    // Line breaks become blanks so that a name at the end of a line is found as well: "from
    // Orders\r\nwhere" turns into "from orders where". The pair "\r\n" goes first and so gives one
    // blank.
    QString s = sql;
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s = s.toLower();
    const QString n = table.trimmed().toLower();
    // Without this an empty name would match each query, because every string ends with the empty
    // string.
    if (n.isEmpty())
        return false;
    // A text match, not a parse: the name between blanks, at the very end of the statement, or
    // after ".." as in "db..orders where".
    return s.contains(QLatin1Char(' ') + n + QLatin1Char(' ')) || s.endsWith(n)
           || s.contains(QStringLiteral("..") + n + QLatin1Char(' '));
}

namespace {

void reopendataset(Dataset* ds, bool disablecontrols)
{
    try {
        if (!ds->active())
            return;
        // Stays a default bookmark when the dataset is empty.
        vo::db::Bookmark b;
        if (ds->recordCount() > 0)
            b = ds->getBookmark();
        if (disablecontrols)
            ds->disableControls();
        // This inner catch makes sure that enableControls below still runs after a failed reopen;
        // otherwise the controls would stay disabled.
        try {
            ds->close();
            ds->open();
            // When the bookmarked row is gone, the dataset goes to its last row. refreshatable
            // goes to the first one instead.
            if (!ds->gotoBookmark(b) && ds->recordCount() > 0)
                ds->last();
        } catch (...) {
        }
        if (disablecontrols)
            ds->enableControls();
    } catch (...) {
    }
}

} // namespace

namespace {

// Reopens the calling thread's own datasets that read one of the tables.
void refreshowntables(Database* database, const QStringList& names, bool disablecontrols)
{
    // Matching is finished before the first reopen, so no dataset is closed or opened while the
    // list is being searched. Each dataset is taken once, even if it reads several of the named
    // tables.
    QList<Dataset*> matched;
    for (Dataset* ds : database->datasetsOf(QThread::currentThread())) {
        // A tag of 255 keeps a dataset out of the refresh.
        if (ds->tag() == 255 || matched.contains(ds))
            continue;
        for (const QString& n : names) {
            bool hit = false;
            // Queries are matched by their SQL text, tables by their exact name without regard to
            // case. Datasets of other kinds are never reopened here.
            if (auto* q = qobject_cast<Query*>(ds))
                hit = queryreadstable(q->sql(), n);
            else if (auto* t = qobject_cast<Table*>(ds))
                hit = t->tableName().compare(n, Qt::CaseInsensitive) == 0;
            if (hit) {
                matched << ds;
                break;
            }
        }
    }
    for (Dataset* ds : matched)
        reopendataset(ds, disablecontrols);
}

} // namespace

void refreshalltables(Database* database, const QString& tables, bool disablecontrols)
{
    if (!database)
        return;
    try {
        QStringList names;
        // Blank parts are dropped, so "orders, ,items," gives the two names "orders" and "items".
        for (const QString& n : tables.split(QLatin1Char(',')))
            if (!n.trimmed().isEmpty())
                names << n.trimmed();
        refreshowntables(database, names, disablecontrols);
        // The window's datasets are matched and reopened on the window's thread:
        // read from here, one could be freed under the reading. A worker's own
        // datasets are its own business; it reopens what it needs.
        QCoreApplication* app = QCoreApplication::instance();
        if (app && app->thread() != QThread::currentThread()) {
            // Runs later, from the application thread's event loop, so the names are copied into
            // it. The connection may be gone by then: the raw pointer is used only if the lifetime
            // token can still be locked.
            QMetaObject::invokeMethod(app, [life = database->lifetoken(), database, names, disablecontrols] {
                if (const auto alive = life.lock()) {
                    try {
                        refreshowntables(database, names, disablecontrols);
                    } catch (...) {
                    }
                }
            }, Qt::QueuedConnection);
        }
    } catch (...) {
    }
}

// Reopens one active query and goes back to the row it was on; if that row can't be found, or the
// search for it throws, the query goes to its first row. Errors are not reported.
void refreshatable(Query* query)
{
    if (!query || !query->active())
        return;
    try {
        const vo::db::Bookmark b = query->getBookmark();
        query->close();
        query->open();
        try {
            if (!query->gotoBookmark(b))
                query->first();
        } catch (...) {
            query->first();
        }
    } catch (...) {
    }
}

// ---------------------------------------------------------------- dBASE

bool dbffieldexists(const QString& filename, const QString& fieldname)
{
    QFile f(filename);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(32);
    if (head.size() < 32)
        return false;
    // The header length is stored low byte first. Bytes 0x61 0x01 give 97 + 256 = 353, which
    // leaves 321 bytes after the first 32: ten field descriptors and the end mark. The casts keep
    // bytes from 0x80 up from turning negative.
    const int headerLength = static_cast<unsigned char>(head.at(8)) | (static_cast<unsigned char>(head.at(9)) << 8);
    if (headerLength <= 32)
        return false;
    const QByteArray rest = f.read(headerLength - 32);
    // Bounded by the bytes really read, so a file shorter than its header claims just ends the
    // search.
    for (int off = 0; off + 32 <= rest.size(); off += 32) {
        if (static_cast<unsigned char>(rest.at(off)) == 0x0D)
            break;   // end of the field descriptors
        // The name is at the start of the descriptor, padded with NULs or blanks. Text after the
        // first NUL is cut off below, as it is not part of the name.
        QString name = vo::codepage::toText(rest.mid(off, 10));
        while (!name.isEmpty() && (name.endsWith(QLatin1Char(' ')) || name.endsWith(QChar(0))))
            name.chop(1);
        const int nul = name.indexOf(QChar(0));
        if (nul >= 0)
            name.truncate(nul);
        if (name.compare(fieldname, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
