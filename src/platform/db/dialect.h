#pragma once
// Translation of the program's SQL dialect into SQLite. The program's statements
// (and the structure statements of data packages) are written for an engine with
// in-memory tables ("CREATE TABLE IF NOT EXISTS MEMORY x"), row windows
// ("SELECT TOP n,first ..."), index names scoped per table, and column types such
// as MEMO and WIDESTRING(n). Each rule below rewrites one of those features; the
// rules sit in one table so they can be tested one by one.

#include <QString>

#include <span>

namespace vo::db {

// Schema name under which the shared in-memory catalogue is attached on every
// file connection.
inline constexpr const char* kMemorySchema = "mem";

struct DialectContext {
    // The connection's main database is the in-memory catalogue itself, so
    // in-memory tables need no schema.
    bool memoryIsMain = false;
    // The statement comes from a dataset flagged "in memory": unqualified table
    // definitions and index targets address the in-memory catalogue.
    bool inMemory = false;
};

struct DialectRule {
    const char* name;
    // Returns the rewritten statement, or the statement unchanged when the rule
    // does not apply.
    QString (*apply)(const QString& sql, const DialectContext& ctx);
};

// The rules, in the order they are applied. The table is constant and never
// destroyed, so a statement translated after the end of main (by a worker still
// running at exit or from a static destructor) still finds it.
std::span<const DialectRule> dialectRules();

// Applies every rule in order.
QString translateDialect(const QString& sql, const DialectContext& ctx = {});

// True when text is a plain SQL identifier (letters, digits, "_", not starting
// with a digit); names that arrive from outside are checked with it.
bool isPlainIdentifier(const QString& text);

} // namespace vo::db
