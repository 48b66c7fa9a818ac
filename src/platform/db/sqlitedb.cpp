#include "platform/db/sqlitedb.h"

#include "platform/db/dataset.h"
#include "platform/db/dialect.h"

#include <QThread>

#include <sqlite3.h>

#include <QHashFunctions>

#include <chrono>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <thread>

namespace vo::db {

namespace {

// The shared in-memory catalogue lives while any connection holds it open; one
// connection kept for the life of the process makes in-memory tables outlive
// the per-thread connections that create them.
constexpr const char* kMemoryUri = "file:vo_memory_catalogue?mode=memory&cache=shared";
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;

void keepMemoryCatalogue()
{
    // Volatile, so that the pointer stays stored in the program's data and the
    // connection it holds to the end is not taken for a leak.
    static sqlite3* volatile keeper = [] {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(kMemoryUri, &db, kOpenFlags, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            return static_cast<sqlite3*>(nullptr);
        }
        return db;
    }();
    (void)keeper;
}

int authorizer(void* user, int action, const char*, const char* arg2, const char*, const char*)
{
    const auto* db = static_cast<const Database*>(user);
    if (!db->restricted())
        return SQLITE_OK;
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_PRAGMA:
        return SQLITE_DENY;
    case SQLITE_FUNCTION:
        if (arg2 && sqlite3_stricmp(arg2, "load_extension") == 0)
            return SQLITE_DENY;
        return SQLITE_OK;
    default:
        return SQLITE_OK;
    }
}

void runPlain(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
        throw DbError(msg, sqlite3_extended_errcode(db));
    }
}

} // namespace

DbError::DbError(const QString& message, int code)
    : std::runtime_error(message.toStdString()), m_message(message), m_code(code)
{
}

bool DbError::transient() const
{
    const int primary = m_code & 0xFF;
    return (primary == SQLITE_BUSY && m_code != SQLITE_BUSY_SNAPSHOT) || primary == SQLITE_LOCKED;
}

int DbError::codeOf(const std::exception& e)
{
    const auto* d = dynamic_cast<const DbError*>(&e);
    return d ? d->code() : 0;
}

QString quoteIdentifier(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

namespace {

// The connections alive, so that a statement ending after its connection
// (a worker's, say) finalises itself instead of reaching a freed object.
// Generations are numbered across all connections: a new connection made
// where an ended one was never takes the ended one's statements.
struct LiveConnections {
    std::mutex lock;
    std::unordered_set<const Database*> all;
    std::atomic<quint64> generations{0};
};

LiveConnections& liveConnections()
{
    // Never destroyed: connections may end in static destructors.
    static LiveConnections& live = *new LiveConnections;
    return live;
}

} // namespace

Database::Database()
{
    LiveConnections& live = liveConnections();
    std::lock_guard<std::mutex> g(live.lock);
    live.all.insert(this);
}

Database::~Database()
{
    close();
    {
        LiveConnections& live = liveConnections();
        std::lock_guard<std::mutex> g(live.lock);
        live.all.erase(this);
    }
    std::lock_guard<std::mutex> g(m_datasetsLock);
    for (Dataset* d : m_datasets)
        d->detachDatabase();
    m_datasets.clear();
    m_datasetThreads.clear();
}

void Database::setFileName(const QString& fileName)
{
    m_fileName = fileName;
}

void Database::setBusyTimeout(int ms)
{
    m_busyTimeout = ms;
}

void Database::open()
{
    close();
    keepMemoryCatalogue();
    const QByteArray path = memoryOnly() ? QByteArray(kMemoryUri) : m_fileName.toUtf8();
    sqlite3* db = nullptr;
    int flags = kOpenFlags;
    if (!memoryOnly() && m_openMode == OpenMode::readonly)
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
    else if (!memoryOnly() && m_openMode == OpenMode::keepjournal)
        flags = kOpenFlags & ~SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(path.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw DbError(msg);
    }
    try {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, m_busyTimeout);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
        // Readers of the shared in-memory catalogue do not lock out its writers.
        runPlain(db, "PRAGMA read_uncommitted=1");
        if (!memoryOnly()) {
            if (m_openMode == OpenMode::normal)
                runPlain(db, "PRAGMA journal_mode=WAL");
            if (m_openMode != OpenMode::readonly && m_memoryCatalogue) {
                const QByteArray attach =
                    QByteArray("ATTACH DATABASE '") + kMemoryUri + "' AS " + kMemorySchema;
                runPlain(db, attach.constData());
            }
        }
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    // From here on a busy file is waited for by Statement::step, outside the
    // engine: its own handler sleeps inside the statement, holding the shared
    // in-memory catalogue's lock, and the writer it waits for may need that
    // lock to finish (both then give up with "database is locked").
    sqlite3_busy_timeout(db, 0);
    sqlite3_set_authorizer(db, &authorizer, this);
    std::lock_guard<std::mutex> g(m_keptLock);
    m_generation = ++liveConnections().generations;
    m_db = db;
}

void Database::close()
{
    if (!m_db)
        return;
    finalizeKept();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void Database::finalizeKept()
{
    std::lock_guard<std::mutex> g(m_keptLock);
    for (const KeptStatement& k : m_kept)
        sqlite3_finalize(k.stmt);
    m_kept.clear();
    // Statements still out belong to the connection that ends here.
    m_generation = ++liveConnections().generations;
}

sqlite3_stmt* Database::takeStatement(const QString& sql, bool inMemory, QString& translated, quint64& generation,
                                     QString& kepttext)
{
    std::lock_guard<std::mutex> g(m_keptLock);
    generation = m_generation;
    const bool restrictedNow = m_restricted;
    const size_t hash = qHash(sql);
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        // A statement authorised without the restriction is not handed to
        // restricted use (nor the other way round: its checks ran for the
        // other mode).
        if (it->hash != hash || it->inMemory != inMemory || it->restricted != restrictedNow || it->sql != sql)
            continue;
        sqlite3_stmt* stmt = it->stmt;
        translated = std::move(it->translated);
        // The text it was kept under goes back with it: the caller's equal
        // copy (often one made for this call) is not held by the cache.
        kepttext = std::move(it->sql);
        // The order of the kept ones means nothing (the oldest is found by
        // its last use): the last one fills the gap.
        if (it != m_kept.end() - 1)
            *it = std::move(m_kept.back());
        m_kept.pop_back();
        return stmt;
    }
    return nullptr;
}

void Database::keepStatement(KeptStatement kept, quint64 generation)
{
    sqlite3_stmt* drop = nullptr;
    {
        std::lock_guard<std::mutex> g(m_keptLock);
        if (generation != m_generation) {
            drop = kept.stmt;
        } else {
            kept.hash = qHash(kept.sql);
            for (const KeptStatement& k : m_kept)
                if (k.hash == kept.hash && k.inMemory == kept.inMemory && k.restricted == kept.restricted
                    && k.sql == kept.sql) {
                    drop = kept.stmt;
                    break;
                }
            if (!drop) {
                if (m_kept.size() >= kKeptStatements) {
                    auto oldest = m_kept.begin();
                    for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
                        if (it->lastUse < oldest->lastUse)
                            oldest = it;
                    drop = oldest->stmt;
                    if (oldest != m_kept.end() - 1)
                        *oldest = std::move(m_kept.back());
                    m_kept.pop_back();
                }
                kept.lastUse = ++m_uses;
                m_kept.push_back(std::move(kept));
            }
        }
    }
    sqlite3_finalize(drop);
}

void Database::setRestricted(bool on)
{
    m_restricted = on;
}

bool Database::inTransaction() const
{
    return m_db && !sqlite3_get_autocommit(m_db);
}

QString Database::lastError() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

int Database::execute(const QString& sql, bool inMemory)
{
    Statement st(*this, sql, inMemory);
    while (st.step()) {
    }
    return st.changes();
}

QString Database::schemaFor(bool inMemory) const
{
    return (inMemory && !memoryOnly()) ? QString::fromLatin1(kMemorySchema) : QStringLiteral("main");
}

QStringList Database::tableNames(bool inMemory) const
{
    QStringList out;
    auto* self = const_cast<Database*>(this);
    Statement st(*self, QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name")
                           .arg(schemaFor(inMemory)));
    while (st.step())
        out << st.column(0).toString();
    return out;
}

bool Database::tableExists(const QString& name, bool inMemory) const
{
    auto* self = const_cast<Database*>(this);
    Statement st(*self, QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type='table' AND name = ?1 COLLATE NOCASE")
                           .arg(schemaFor(inMemory)));
    st.bind(1, name);
    return st.step();
}

int Database::dropIndexes(const QString& table, bool inMemory)
{
    const QString schema = schemaFor(inMemory);
    QStringList names;
    {
        Statement st(*this, QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type='index' AND sql IS NOT NULL AND tbl_name = ?1 COLLATE NOCASE")
                                .arg(schema));
        st.bind(1, table);
        while (st.step())
            names << st.column(0).toString();
    }
    for (const QString& n : names)
        execute(QStringLiteral("DROP INDEX %1.%2").arg(schema, quoteIdentifier(n)));
    return static_cast<int>(names.size());
}

QList<Dataset*> Database::datasets() const
{
    std::lock_guard<std::mutex> g(m_datasetsLock);
    return m_datasets;
}

QList<Dataset*> Database::datasetsOf(const QThread* thread) const
{
    std::lock_guard<std::mutex> g(m_datasetsLock);
    QList<Dataset*> made;
    for (qsizetype i = 0; i < m_datasets.size(); ++i)
        if (m_datasetThreads.at(i) == thread)
            made.append(m_datasets.at(i));
    return made;
}

void Database::registerDataset(Dataset* d)
{
    std::lock_guard<std::mutex> g(m_datasetsLock);
    m_datasets.append(d);
    m_datasetThreads.append(QThread::currentThread());
}

void Database::unregisterDataset(Dataset* d)
{
    std::lock_guard<std::mutex> g(m_datasetsLock);
    for (qsizetype i = m_datasets.size() - 1; i >= 0; --i)
        if (m_datasets.at(i) == d) {
            m_datasets.removeAt(i);
            m_datasetThreads.removeAt(i);
        }
}

// ---------------------------------------------------------------- Statement

namespace {

QString errorOf(sqlite3* db, int rc)
{
    const char* msg = db ? sqlite3_errmsg(db) : nullptr;
    return QString::fromUtf8(msg && *msg ? msg : sqlite3_errstr(rc));
}

} // namespace

Statement::Statement(Database& db, const QString& sql, bool inMemory) : m_db(db), m_inMemory(inMemory)
{
    if (!db.connected())
        throw DbError(QStringLiteral("Database not connected"));
    // The kept statement handed out was authorised in the mode of the moment;
    // a change of mode meanwhile (from another thread) sends it back to be
    // prepared afresh.
    const bool restrictedBefore = db.restricted();
    QString kepttext;
    m_stmt = db.takeStatement(sql, inMemory, m_sql, m_generation, kepttext);
    if (m_stmt && db.restricted() == restrictedBefore) {
        m_given = std::move(kepttext);
        m_keep = true;
        m_restrictedWhenPrepared = restrictedBefore;
        return;
    }
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    // The mode the authoriser sees while preparing; a change meanwhile (from
    // another thread) leaves the statement unkept.
    m_restrictedWhenPrepared = db.restricted();
    DialectContext ctx;
    ctx.memoryIsMain = db.memoryOnly();
    ctx.inMemory = inMemory;
    m_sql = translateDialect(sql, ctx);
    const QByteArray utf8 = m_sql.toUtf8();
    const char* tail = nullptr;
    // A schema another connection of the shared in-memory catalogue is changing
    // cannot be read until that change ends: waited for as a locked table is.
    using clock = std::chrono::steady_clock;
    std::optional<clock::time_point> deadline;
    int rc;
    for (;;) {
        rc = sqlite3_prepare_v2(db.handle(), utf8.constData(), static_cast<int>(utf8.size()), &m_stmt, &tail);
        if (rc == SQLITE_OK)
            break;
        const int code = sqlite3_extended_errcode(db.handle());
        const QString msg = errorOf(db.handle(), rc);
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        const bool retry = (rc & 0xFF) == SQLITE_LOCKED || ((rc & 0xFF) == SQLITE_BUSY && code != SQLITE_BUSY_SNAPSHOT);
        if (retry && !deadline)
            deadline = clock::now() + std::chrono::milliseconds(db.busyTimeout());
        if (!retry || clock::now() >= *deadline)
            throw DbError(msg, code);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!m_stmt)
        throw DbError(QStringLiteral("Empty SQL statement"));
    // One statement at a time: whatever follows may only be blanks or comments.
    if (tail && *tail) {
        sqlite3_stmt* next = nullptr;
        const int rc2 = sqlite3_prepare_v2(db.handle(), tail, -1, &next, nullptr);
        const bool more = rc2 != SQLITE_OK || next != nullptr;
        sqlite3_finalize(next);
        if (more) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw DbError(QStringLiteral("Only one SQL statement may be run at a time"));
        }
    }
    if (sql.size() <= Database::kKeptSqlLength && db.restricted() == m_restrictedWhenPrepared) {
        m_given = sql;
        m_keep = true;
    }
}

Statement::~Statement()
{
    if (!m_stmt)
        return;
    if (!m_keep) {
        sqlite3_finalize(m_stmt);
        return;
    }
    // Kept as a fresh one would be: not running, and every parameter NULL.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    LiveConnections& live = liveConnections();
    std::unique_lock<std::mutex> g(live.lock);
    if (!live.all.count(&m_db)) {
        g.unlock();
        sqlite3_finalize(m_stmt);
        return;
    }
    Database::KeptStatement kept;
    kept.sql = std::move(m_given);
    kept.inMemory = m_inMemory;
    kept.restricted = m_restrictedWhenPrepared;
    kept.translated = std::move(m_sql);
    kept.stmt = m_stmt;
    m_db.keepStatement(std::move(kept), m_generation);
}

int Statement::parameterCount() const
{
    return sqlite3_bind_parameter_count(m_stmt);
}

void Statement::bind(int index, const QVariant& value)
{
    int rc;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::QByteArray: {
            const QByteArray b = value.toByteArray();
            rc = sqlite3_bind_blob64(m_stmt, index, b.constData(), static_cast<sqlite3_uint64>(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::Bool:
            rc = sqlite3_bind_int(m_stmt, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::UChar:
        case QMetaType::SChar:
            rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
            break;
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(m_stmt, index, static_cast<sqlite3_int64>(value.toULongLong()));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
            break;
        default: {
            const QByteArray t = value.toString().toUtf8();
            rc = sqlite3_bind_text64(m_stmt, index, t.constData(), static_cast<sqlite3_uint64>(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        throw DbError(errorOf(m_db.handle(), rc));
}

void Statement::bind(const QString& name, const QVariant& value)
{
    QString n = name;
    if (!n.isEmpty() && n.at(0) != QLatin1Char(':') && n.at(0) != QLatin1Char('@') && n.at(0) != QLatin1Char('$'))
        n.prepend(QLatin1Char(':'));
    const int idx = sqlite3_bind_parameter_index(m_stmt, n.toUtf8().constData());
    if (idx == 0)
        throw DbError(QStringLiteral("Parameter %1 not found").arg(name));
    bind(idx, value);
}

int Statement::parameterIndex(const char* name) const
{
    const int idx = sqlite3_bind_parameter_index(m_stmt, name);
    if (idx == 0)
        throw DbError(QStringLiteral("Parameter %1 not found").arg(QString::fromUtf8(name)));
    return idx;
}

bool Statement::step()
{
    using clock = std::chrono::steady_clock;
    // Only a locked table needs the time: a reader of many rows steps without it.
    std::optional<clock::time_point> deadline;
    for (;;) {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) {
            m_rowsread = true;
            return true;
        }
        if (rc == SQLITE_DONE) {
            m_changes = sqlite3_changes(m_db.handle());
            return false;
        }
        // Tables of the shared in-memory catalogue are locked per table, which
        // the busy handler does not cover: retry for the busy time-out.
        // Only before the first row: a retry starts the statement again.
        // A file locked by another connection is waited for the same way,
        // with nothing of the engine held while waiting. A transaction whose
        // snapshot another writer has overtaken cannot write at all: no wait.
        const bool retry = ((rc & 0xFF) == SQLITE_LOCKED || ((rc & 0xFF) == SQLITE_BUSY && rc != SQLITE_BUSY_SNAPSHOT))
                           && !m_rowsread;
        if (retry && !deadline)
            deadline = clock::now() + std::chrono::milliseconds(m_db.busyTimeout());
        if (retry && clock::now() < *deadline) {
            sqlite3_reset(m_stmt);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const QString msg = errorOf(m_db.handle(), rc);
        sqlite3_reset(m_stmt);
        throw DbError(msg, rc);
    }
}

void Statement::reset()
{
    m_rowsread = false;
    sqlite3_reset(m_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int i) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, i));
}

QString Statement::declaredType(int i) const
{
    const char* t = sqlite3_column_decltype(m_stmt, i);
    return t ? QString::fromUtf8(t) : QString();
}

QVariant Statement::column(int i) const
{
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        return QVariant(QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, i)));
    }
    case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, i));
        return QVariant(QByteArray(p, sqlite3_column_bytes(m_stmt, i)));
    }
    default:
        return QVariant();
    }
}

void Statement::columns(Value* row, std::initializer_list<int> which) const
{
    // Each column call of the engine takes the connection's lock itself; held
    // here once for the row, the values are read straight from its result.
    sqlite3_mutex* lock = sqlite3_db_mutex(m_db.handle());
    sqlite3_mutex_enter(lock);
    for (const int i : which) {
        sqlite3_value* v = sqlite3_column_value(m_stmt, i);
        Value& o = row[i];
        o = Value();
        switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            o.type = Type::Integer;
            o.integer = sqlite3_value_int64(v);
            break;
        case SQLITE_FLOAT:
            o.type = Type::Float;
            o.real = sqlite3_value_double(v);
            break;
        case SQLITE_TEXT: {
            o.type = Type::Text;
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            o.bytes = QByteArrayView(p, p ? sqlite3_value_bytes(v) : 0);
            break;
        }
        case SQLITE_BLOB: {
            o.type = Type::Blob;
            const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
            o.bytes = QByteArrayView(p, p ? sqlite3_value_bytes(v) : 0);
            break;
        }
        default:
            break;
        }
    }
    sqlite3_mutex_leave(lock);
}

} // namespace vo::db
