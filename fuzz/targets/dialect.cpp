// SQL from outside (server commands, package structure statements) on a
// restricted connection: the program's dialect is translated and run. The
// input is UTF-8 text, one statement per line.
// Checks:
// - translating and running any statement is without fault other than DbError;
// - nothing is attached or detached: the connection's databases stay main,
//   temp and the in-memory catalogue;
// - no file appears in the database's folder besides the database and its
//   journal (no ATTACH of a new file, no VACUUM INTO).
// Runaway statements are cut short by a progress limit and a length limit set
// on the connection here.
#include "fuzzcheck.h"

#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace vo::db;

namespace {

QSet<QString> databases(sqlite3* db)
{
    QSet<QString> names;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_database_list", -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            names.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
    sqlite3_finalize(st);
    return names;
}

int stopRunaway(void* steps)
{
    return ++*static_cast<int*>(steps) > 2000;  // called every 1000 instructions
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    static QTemporaryDir dir(fuzz::scratchTemplate());
    QDir::setCurrent(dir.path());  // a relative file name of a statement lands here
    const QString file = dir.filePath(QStringLiteral("fuzz.db"));
    QFile::remove(file);
    const QStringList lines = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size))
                                  .split(QLatin1Char('\n'));
    {
        Database db;
        db.setFileName(file);
        db.open();
        // Nothing here needs to survive a crash of the machine: skip the syncs.
        sqlite3_exec(db.handle(), "PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY", nullptr, nullptr, nullptr);
        const QSet<QString> before = databases(db.handle());
        db.setRestricted(true);
        int steps = 0;
        sqlite3_progress_handler(db.handle(), 1000, &stopRunaway, &steps);
        sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, 1 << 20);
        for (const QString& line : lines) {
            if (line.trimmed().isEmpty())
                continue;
            (void)translateDialect(line);
            (void)translateDialect(line, {true, true});
            steps = 0;
            try {
                db.execute(line, false);
            } catch (const DbError&) {
            }
            steps = 0;
            try {
                db.execute(line, true);
            } catch (const DbError&) {
            }
        }
        db.setRestricted(false);
        FUZZ_CHECK(databases(db.handle()) == before, "nothing attached or detached");
        // Tables made in the shared in-memory catalogue go, so every input starts alike.
        for (const QString& t : db.tableNames(true))
            db.execute(QStringLiteral("DROP TABLE IF EXISTS ") + quoteIdentifier(t), true);
    }
    static const QSet<QString> own{QStringLiteral("fuzz.db"), QStringLiteral("fuzz.db-journal"),
                                   QStringLiteral("fuzz.db-wal"), QStringLiteral("fuzz.db-shm")};
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System))
        FUZZ_CHECK(own.contains(name), "no file made besides the database");
    return 0;
}
