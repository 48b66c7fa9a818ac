#pragma once
// A thin layer over the SQLite C API: one Database object is one connection to a
// database file (each thread opens its own), with write-ahead logging, a busy
// time-out, and the shared in-memory catalogue attached as "mem". Statements are
// translated from the program's dialect (platform/db/dialect.h) and run one at a
// time. A connection can be switched to restricted mode for SQL that comes from
// outside: ATTACH, DETACH, PRAGMA and extension loading are then refused.
// A connection keeps the statements it prepared, by their text, for the next
// Statement of the same text: the program runs the same few statements over
// and over, and translating and preparing cost more than most of them take to
// run. The engine prepares a kept statement again by itself when the schema
// changed; closing the connection finalises them all.

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QThread;

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vo::db {

class Dataset;

// Every failure of this layer is a DbError carrying the engine's message.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message, int code = 0);
    QString message() const { return m_message; }
    // The engine's result code, 0 when the failure is not the engine's.
    int code() const { return m_code; }
    // Another connection held what was needed: the same work may succeed later.
    bool transient() const;
    // The code of a failure that may be a DbError (0 otherwise).
    static int codeOf(const std::exception& e);

private:
    QString m_message;
    int m_code = 0;
};

class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The database file; empty for a connection of the in-memory catalogue only
    // (then the catalogue is the main database and needs no schema).
    void setFileName(const QString& fileName);
    QString fileName() const { return m_fileName; }
    // Names kept for the program's own bookkeeping (several connections to one
    // file each have their own database name and share a session name).
    void setDatabaseName(const QString& name) { m_databaseName = name; }
    QString databaseName() const { return m_databaseName; }
    void setSessionName(const QString& name) { m_sessionName = name; }
    QString sessionName() const { return m_sessionName; }
    void setMultiUser(bool on) { m_multiUser = on; }
    bool multiUser() const { return m_multiUser; }
    // Wait for a lock held by another connection, in milliseconds (default 10 s).
    void setBusyTimeout(int ms);
    int busyTimeout() const { return m_busyTimeout; }

    // How open() treats the file. normal: read-write, created when missing,
    // switched to write-ahead logging. readonly: the file must exist and is
    // never changed (no journal switch, no side files of the log). keepjournal:
    // read-write on an existing file without changing its journal mode.
    enum class OpenMode { normal, readonly, keepjournal };
    void setOpenMode(OpenMode mode) { m_openMode = mode; }
    OpenMode openMode() const { return m_openMode; }
    // Whether open() attaches the shared in-memory catalogue as "mem" (it does
    // by default). A connection that only writes the file goes without it: the
    // catalogue's locks are shared by every connection of the process, so a
    // writer holding one could stop another writer that holds the file's.
    void setMemoryCatalogue(bool on) { m_memoryCatalogue = on; }
    bool memoryCatalogue() const { return m_memoryCatalogue; }

    // Opens the connection (see OpenMode). Throws DbError.
    void open();
    void close();
    bool connected() const { return m_db != nullptr; }
    bool memoryOnly() const { return m_fileName.isEmpty(); }

    // Restricted mode for SQL from outside (service, packages): ATTACH, DETACH,
    // PRAGMA and extension loading are refused when statements are prepared.
    void setRestricted(bool on);
    bool restricted() const { return m_restricted; }

    // Runs one statement (no result rows kept); returns the number of rows changed.
    // inMemory: the statement addresses the in-memory catalogue. Throws DbError.
    int execute(const QString& sql, bool inMemory = false);

    // Tables of the main database (inMemory false) or of the in-memory catalogue.
    QStringList tableNames(bool inMemory = false) const;
    bool tableExists(const QString& name, bool inMemory = false) const;
    // Drops every index of the table; returns how many were dropped.
    int dropIndexes(const QString& table, bool inMemory = false);

    // Datasets bound to this database (queries and tables), in creation order.
    QList<Dataset*> datasets() const;
    // Those made on the given thread. Only the thread that made a dataset may
    // read it: it alone frees it, at any moment.
    QList<Dataset*> datasetsOf(const QThread* thread) const;
    // Expires with the database: work posted to another thread checks it first.
    std::weak_ptr<const void> lifetoken() const { return m_life; }

    // True while the connection has a transaction (or savepoint) open.
    bool inTransaction() const;

    sqlite3* handle() const { return m_db; }
    QString lastError() const;

private:
    friend class Dataset;
    void registerDataset(Dataset* d);
    void unregisterDataset(Dataset* d);
    QString schemaFor(bool inMemory) const;

    // The kept statements (see the opening comment). A Statement takes one out
    // while it lives, so two live statements of one text never share one.
    friend class Statement;
    struct KeptStatement {
        QString sql;              // as the caller gave it
        bool inMemory = false;
        bool restricted = false;  // the mode it was authorised in when prepared
        QString translated;
        sqlite3_stmt* stmt = nullptr;
        quint64 lastUse = 0;
        // qHash of sql: a look-up compares texts only where this matches.
        size_t hash = 0;
    };
    static constexpr std::size_t kKeptStatements = 64;
    // Texts longer than this are not kept: mostly rows written once, whose
    // prepared form would hold much memory for no second use.
    static constexpr qsizetype kKeptSqlLength = 4096;
    sqlite3_stmt* takeStatement(const QString& sql, bool inMemory, QString& translated, quint64& generation,
                                QString& kepttext);
    void keepStatement(KeptStatement kept, quint64 generation);
    void finalizeKept();

    sqlite3* m_db = nullptr;
    QString m_fileName;
    QString m_databaseName;
    QString m_sessionName;
    bool m_multiUser = true;
    OpenMode m_openMode = OpenMode::normal;
    bool m_memoryCatalogue = true;
    std::atomic<bool> m_restricted{false};
    int m_busyTimeout = 10000;
    mutable std::mutex m_datasetsLock;
    QList<Dataset*> m_datasets;
    QList<const QThread*> m_datasetThreads;  // the thread that made each of m_datasets
    std::shared_ptr<const void> m_life = std::make_shared<int>(0);
    std::mutex m_keptLock;
    std::vector<KeptStatement> m_kept;
    // Counts the opens: a statement of an earlier connection is finalised, never kept.
    quint64 m_generation = 0;
    quint64 m_uses = 0;
};

// One prepared statement. Parameters are 1-based (or named ":name"); a QByteArray
// binds as a BLOB, a QString as text, a null QVariant as NULL.
class Statement {
public:
    Statement(Database& db, const QString& sql, bool inMemory = false);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    QString sql() const { return m_sql; }   // after translation
    int parameterCount() const;
    void bind(int index, const QVariant& value);
    void bind(const QString& name, const QVariant& value);
    // The index of a named parameter (with its ":", "@" or "$"), for statements
    // run many times; throws DbError when the statement has no such parameter.
    int parameterIndex(const char* name) const;
    // Steps once; true when a row is available.
    bool step();
    void reset();
    int columnCount() const;
    QString columnName(int i) const;
    QString declaredType(int i) const;
    QVariant column(int i) const;
    // A column read in place, for readers of many rows: no QVariant and no copy
    // of a text. bytes (a text's UTF-8 or a blob's bytes) stay valid until the
    // next step or reset.
    enum class Type { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };
    struct Value {
        Type type = Type::Null;
        qint64 integer = 0;
        double real = 0;
        QByteArrayView bytes;
    };
    // row[c] for each column c of which, from the current row, read under one
    // hold of the connection's lock.
    void columns(Value* row, std::initializer_list<int> which) const;
    int changes() const { return m_changes; }

private:
    Database& m_db;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_sql;
    // What the statement is kept under when it ends (empty: finalised instead).
    QString m_given;
    bool m_inMemory = false;
    bool m_keep = false;
    bool m_restrictedWhenPrepared = false;
    quint64 m_generation = 0;
    int m_changes = 0;
    bool m_rowsread = false;
};

// Quotes an identifier for SQL ("a""b").
QString quoteIdentifier(const QString& name);

} // namespace vo::db
