/*
 * Runs the SQLite layer through its own classes: a Database opened on a file, and the Statement,
 * Query and Table objects that read through it. The fixture gives each test a new file in a
 * temporary directory; the test makes its tables with execute and compares what a dataset or
 * statement then reports. The in-memory catalogue belongs to the whole process instead, so tests
 * that use it drop their tables before and after. The two tests with several threads share one
 * load function, which gives every thread its own connection.
 */
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

using namespace vo::db;

namespace {

class DbFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at once, and gtest then skips the test body, so no test
        // runs on a database that was not opened.
        ASSERT_TRUE(dir.isValid());
        db.setFileName(dir.filePath(QStringLiteral("test.VDB")));
        db.open();
    }
    // Declared before db, so destroyed after it: the connection is gone before the directory with
    // its file is removed.
    QTemporaryDir dir;
    Database db;
};

} // namespace

TEST_F(DbFixture, OpensWithWalAndCreatesFile)
{
    EXPECT_TRUE(db.connected());
    EXPECT_TRUE(QFile::exists(db.fileName()));
    Statement st(db, QStringLiteral("SELECT 1"));
    EXPECT_TRUE(st.step());
    sqlite3* h = db.handle();
    ASSERT_NE(h, nullptr);
    Query q(&db);
    q.setSQL(QStringLiteral("PRAGMA journal_mode"));
    q.open();
    EXPECT_EQ(q.field(0)->asString().toLower(), QStringLiteral("wal"));
}

// Every text type of the structure statements keeps "007" as text.
TEST_F(DbFixture, TextTypesKeepLeadingZeros)
{
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS t007 (a VARCHAR(10), b CHAR(5), c WIDESTRING(10), d MEMO, e TEXT)"));
    db.execute(QStringLiteral("INSERT INTO t007 VALUES ('007','007','007','007','007')"));
    Table t(&db);
    t.setTableName(QStringLiteral("t007"));
    t.open();
    ASSERT_EQ(t.recordCount(), 1);
    for (int i = 0; i < t.fieldCount(); ++i) {
        // By SQLite's affinity rules the declared names WIDESTRING and MEMO would make numeric
        // columns, which store '007' as 7. The check of the value's type catches that, and the
        // text check catches lost zeros.
        EXPECT_EQ(t.field(i)->value().typeId(), QMetaType::QString) << i;
        EXPECT_EQ(t.field(i)->asString(), QStringLiteral("007")) << i;
    }
    EXPECT_EQ(t.fieldDefs().at(0).type, FieldType::String);
    EXPECT_EQ(t.fieldDefs().at(0).size, 10);
    EXPECT_EQ(t.fieldDefs().at(1).type, FieldType::FixedChar);
    EXPECT_EQ(t.fieldDefs().at(2).type, FieldType::WideString);
    EXPECT_EQ(t.fieldDefs().at(2).size, 10);
    EXPECT_EQ(t.fieldDefs().at(3).type, FieldType::Memo);
}

TEST_F(DbFixture, NavigationIsOneBasedWithBookmarks)
{
    db.execute(QStringLiteral("CREATE TABLE nav (id INTEGER, name VARCHAR(10))"));
    for (int i = 1; i <= 5; ++i)
        db.execute(QStringLiteral("INSERT INTO nav VALUES (%1, 'n%1')").arg(i));
    Query q(&db);
    q.setSQL(QStringLiteral("SELECT * FROM nav ORDER BY id"));
    // 0 means no current row; after open() the first row is 1.
    EXPECT_EQ(q.recNo(), 0);
    q.open();
    EXPECT_EQ(q.recordCount(), 5);
    EXPECT_EQ(q.recNo(), 1);
    EXPECT_TRUE(q.bof());
    int seen = 0;
    while (!q.eof()) {
        ++seen;
        EXPECT_EQ(q.findField(QStringLiteral("ID"))->asInteger(), seen);
        q.next();
    }
    EXPECT_EQ(seen, 5);
    // Moving past the last row sets eof but leaves the record number on row 5.
    EXPECT_EQ(q.recNo(), 5);
    // A number outside 1 to recordCount() is refused.
    EXPECT_FALSE(q.setRecNo(6));
    EXPECT_TRUE(q.setRecNo(3));
    const Bookmark b = q.getBookmark();
    // A row before the bookmark disappears: the bookmark follows its row.
    db.execute(QStringLiteral("DELETE FROM nav WHERE id = 1"));
    // The current row is found again by its content, not its number: with id 1 gone, the row n3
    // moves from position 3 to position 2.
    q.refresh();
    EXPECT_EQ(q.recordCount(), 4);
    EXPECT_EQ(q.findField(QStringLiteral("name"))->asString(), QStringLiteral("n3"));
    EXPECT_EQ(q.recNo(), 2);
    db.execute(QStringLiteral("DELETE FROM nav WHERE id = 3"));
    q.open();
    // The rows 2, 4 and 5 remain in the table, so a position 3 still exists. The bookmark is
    // invalid all the same, because its own row is gone.
    EXPECT_FALSE(q.bookmarkValid(b));
    EXPECT_EQ(q.findField(QStringLiteral("missing")), nullptr);
    // A cell out of range gives an invalid value instead of failing.
    EXPECT_FALSE(q.cell(99, 0).isValid());
}

TEST_F(DbFixture, SignalsPauseWhileControlsDisabled)
{
    db.execute(QStringLiteral("CREATE TABLE sig (id INTEGER)"));
    Table t(&db);
    t.setTableName(QStringLiteral("sig"));
    QSignalSpy state(&t, &Dataset::stateChanged);
    t.open();
    EXPECT_EQ(state.count(), 1);
    t.disableControls();
    t.refresh();
    t.close();
    t.open();
    EXPECT_EQ(state.count(), 1);
    t.enableControls();
    // The three calls made while the controls were disabled end in a single signal: the count goes
    // from 1 to 2, not up by one for each call.
    EXPECT_EQ(state.count(), 2);
}

TEST_F(DbFixture, BlobParametersRoundTrip)
{
    db.execute(QStringLiteral("CREATE TABLE b (id INTEGER, data BLOB)"));
    QByteArray bytes;
    // Every byte value occurs once, zero first, so a value cut at a zero byte or converted as text
    // would not come back equal.
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    Query ins(&db);
    ins.setSQL(QStringLiteral("INSERT INTO b VALUES (:id, :data)"));
    ins.setParam(QStringLiteral("id"), 7);
    ins.setParam(QStringLiteral("data"), bytes);
    // execSQL returns the number of rows changed.
    EXPECT_EQ(ins.execSQL(), 1);
    Query q(&db);
    q.setSQL(QStringLiteral("SELECT data FROM b WHERE id = ?1"));
    // Parameters are set by name without the colon, as above, or by number counted from 1.
    q.setParam(1, 7);
    q.open();
    EXPECT_EQ(q.field(0)->asBytes(), bytes);
    EXPECT_EQ(q.fieldDefs().at(0).type, FieldType::Blob);
}

// A row read in place gives each asked column's type and exact value, and
// leaves the columns not asked for as they were.
TEST_F(DbFixture, ColumnsReadInPlaceKeepTypesAndValues)
{
    // The integer is -(2^53 + 1), which a double cannot hold: read through one, it would come back
    // as -9007199254740992.
    Statement st(db, QStringLiteral("SELECT -9007199254740993, 2.5, 'grün', X'00FF41', NULL, 'skipped'"));
    ASSERT_TRUE(st.step());
    Statement::Value row[6];
    // A marker in the slot of the column that is not asked for; it must still be there after the
    // read.
    row[5].integer = 77;
    st.columns(row, {0, 1, 2, 3, 4});
    EXPECT_EQ(row[0].type, Statement::Type::Integer);
    EXPECT_EQ(row[0].integer, Q_INT64_C(-9007199254740993));
    EXPECT_EQ(row[1].type, Statement::Type::Float);
    EXPECT_EQ(row[1].real, 2.5);
    EXPECT_EQ(row[2].type, Statement::Type::Text);
    EXPECT_EQ(QString::fromUtf8(row[2].bytes), QStringLiteral("grün"));
    EXPECT_EQ(row[3].type, Statement::Type::Blob);
    // The literal is split because \xff followed directly by A would be read as one longer hex
    // escape. The length is given because the first byte is zero.
    EXPECT_EQ(row[3].bytes.toByteArray(), QByteArray("\x00\xff" "A", 3));
    EXPECT_EQ(row[4].type, Statement::Type::Null);
    EXPECT_TRUE(row[4].bytes.isEmpty());
    EXPECT_EQ(row[5].type, Statement::Type::Null);
    EXPECT_EQ(row[5].integer, 77);
}

TEST_F(DbFixture, RegistryTracksDatasets)
{
    {
        Query q(&db);
        Table t(&db);
        EXPECT_EQ(db.datasets().size(), 2);
        // Datasets are listed in the order they were made.
        EXPECT_EQ(db.datasets().at(0), &q);
    }
    EXPECT_TRUE(db.datasets().isEmpty());
    // A dataset outliving its database is detached, not left dangling.
    auto* q = new Query(&db);
    {
        Database other;
        other.setFileName(dir.filePath(QStringLiteral("other.db")));
        other.open();
        auto* q2 = new Query(&other);
        other.close();
        // Closing the connection does not take its datasets off the list; that happens when they
        // are destroyed.
        EXPECT_EQ(other.datasets().size(), 1);
        delete q2;
    }
    delete q;
}

// Each thread sees only the datasets it made, also after others came and went.
TEST_F(DbFixture, DatasetsOfAThreadAreTheOnesItMade)
{
    Query first(&db);
    std::vector<Dataset*> fromworker;
    auto* gone = new Query(&db);
    std::thread worker([this, &fromworker] {
        Query own(&db);
        // At this point first and gone exist too, but the main thread made them, so the worker
        // sees only its own.
        const QList<Dataset*> seen = db.datasetsOf(QThread::currentThread());
        fromworker.assign(seen.begin(), seen.end());
        EXPECT_EQ(fromworker, std::vector<Dataset*>{&own});
    });
    // The join comes before the main thread makes its own checks, so that own has already left the
    // list.
    worker.join();
    delete gone;
    Table last(&db);
    EXPECT_EQ(db.datasetsOf(QThread::currentThread()), (QList<Dataset*>{&first, &last}));
    EXPECT_EQ(db.datasets().size(), 2);
}

TEST_F(DbFixture, TopWindowsAndIndexScope)
{
    db.execute(QStringLiteral("CREATE TABLE w1 (id INTEGER)"));
    db.execute(QStringLiteral("CREATE TABLE w2 (id INTEGER)"));
    for (int i = 1; i <= 10; ++i)
        db.execute(QStringLiteral("INSERT INTO w1 VALUES (%1)").arg(i));
    Query q(&db);
    q.setSQL(QStringLiteral("SELECT TOP 3,4 id FROM w1 ORDER BY id"));
    q.open();
    // TOP 3,4 means three rows beginning with the fourth, here the ids 4, 5 and 6.
    ASSERT_EQ(q.recordCount(), 3);
    EXPECT_EQ(q.field(0)->asInteger(), 4);
    // The same index name on two tables is allowed.
    db.execute(QStringLiteral("CREATE INDEX ndx1 ON w1 (id)"));
    // SQLite itself wants index names unique within a database, so this passes only if the layer
    // keeps the two apart.
    db.execute(QStringLiteral("CREATE INDEX ndx1 ON w2 (id)"));
    // The table name is matched without regard to case, and the index of the same name on w2 is
    // not counted.
    EXPECT_EQ(db.dropIndexes(QStringLiteral("W1")), 1);
    EXPECT_EQ(db.dropIndexes(QStringLiteral("w1")), 0);
}

// The in-memory catalogue is shared by every connection of the process.
TEST_F(DbFixture, MemoryCatalogueSharedAcrossConnections)
{
    db.execute(QStringLiteral("DROP TABLE IF EXISTS MEMORY dbtest_mem"));
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS MEMORY dbtest_mem (n MEMO)"));
    // The name needs no prefix here: no table of the file has it, so it resolves to the
    // catalogue's table.
    db.execute(QStringLiteral("INSERT INTO dbtest_mem VALUES ('007')"));
    EXPECT_TRUE(db.tableExists(QStringLiteral("dbtest_mem"), true));
    EXPECT_FALSE(db.tableExists(QStringLiteral("dbtest_mem"), false));

    Database memOnly;
    // Opened without a file name, a connection works on the in-memory catalogue alone.
    memOnly.open();
    Table t(&memOnly);
    t.setInMemory(true);
    t.setTableName(QStringLiteral("dbtest_mem"));
    EXPECT_TRUE(t.exists());
    t.open();
    ASSERT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.field(0)->asString(), QStringLiteral("007"));
    memOnly.execute(QStringLiteral("DROP TABLE IF EXISTS MEMORY dbtest_mem"));
    EXPECT_FALSE(db.tableExists(QStringLiteral("dbtest_mem"), true));
}

TEST_F(DbFixture, RestrictedModeRefusesAttachPragmaAndExtensions)
{
    db.execute(QStringLiteral("CREATE TABLE keep (id INTEGER)"));
    db.execute(QStringLiteral("INSERT INTO keep VALUES (1)"));
    db.setRestricted(true);
    const QString outside = dir.filePath(QStringLiteral("evil.db"));
    const QString refused[] = {
        QStringLiteral("ATTACH DATABASE '%1' AS evil").arg(outside),
        QStringLiteral("DETACH DATABASE mem"),
        QStringLiteral("PRAGMA writable_schema=1"),
        QStringLiteral("SELECT load_extension('x')"),
        QStringLiteral("INSERT INTO keep VALUES (2); DROP TABLE keep"),
    };
    for (const QString& sql : refused)
        EXPECT_THROW(db.execute(sql), DbError) << sql.toStdString();
    // The refused ATTACH must not have created its file either.
    EXPECT_FALSE(QFile::exists(outside));
    // Ordinary statements still run, and nothing was lost.
    db.execute(QStringLiteral("INSERT INTO keep VALUES (3)"));
    Query q(&db);
    q.setSQL(QStringLiteral("SELECT COUNT(*) FROM keep"));
    q.open();
    // The rows 1 and 3. The value 2 would make it three, so the refused text with two statements
    // must not have run even its first part.
    EXPECT_EQ(q.field(0)->asInteger(), 2);
    db.setRestricted(false);
    EXPECT_NO_THROW(db.execute(QStringLiteral("PRAGMA user_version")));
}

TEST_F(DbFixture, ErrorsCarryTheEngineMessage)
{
    try {
        db.execute(QStringLiteral("SELECT * FROM nosuchtable"));
        FAIL();
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("no such table"))) << e.what();
    }
    Query q(&db);
    q.setSQL(QStringLiteral("SELEC x"));
    EXPECT_THROW(q.open(), DbError);
    // A failed open leaves the query closed.
    EXPECT_FALSE(q.active());
}

namespace {

// Four threads, each with its own connection (to the file, or to the in-memory
// catalogue when file is empty), insert 25 rows each and read between writes;
// returns how many threads failed.
int concurrentWriters(const QString& file, const QString& table)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it. The rest may be references,
        // since all threads are joined before this function returns.
        threads.emplace_back([&, t] {
            try {
                Database own;
                own.setFileName(file);
                own.open();
                for (int i = 0; i < 25; ++i) {
                    own.execute(QStringLiteral("INSERT INTO %1 VALUES (%2, %3)").arg(table).arg(t).arg(i));
                    Query q(&own);
                    q.setSQL(QStringLiteral("SELECT COUNT(*) FROM ") + table);
                    q.open();
                }
            } catch (...) {
                // An exception leaving a thread's function would end the whole process, so it is
                // counted here instead.
                ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    return failures.load();
}

} // namespace

// Connections of several threads to one file: writes wait for each other.
TEST_F(DbFixture, PerThreadConnectionsShareTheFile)
{
    db.execute(QStringLiteral("CREATE TABLE conc (t INTEGER, i INTEGER)"));
    EXPECT_EQ(concurrentWriters(db.fileName(), QStringLiteral("conc")), 0);
    Query q(&db);
    q.setSQL(QStringLiteral("SELECT COUNT(*) FROM conc"));
    q.open();
    // 4 threads with 25 rows each: no insert was lost.
    EXPECT_EQ(q.field(0)->asInteger(), 100);
}

// The in-memory catalogue locks per table: writers of several threads take turns.
TEST_F(DbFixture, MemoryTablesTakeWritersOfSeveralThreads)
{
    db.execute(QStringLiteral("DROP TABLE IF EXISTS MEMORY dbtest_conc"));
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS MEMORY dbtest_conc (t INTEGER, i INTEGER)"));
    // The empty file name sends every thread's connection to the catalogue.
    EXPECT_EQ(concurrentWriters(QString(), QStringLiteral("dbtest_conc")), 0);
    Query q(&db);
    q.setSQL(QStringLiteral("SELECT COUNT(*) FROM dbtest_conc"));
    q.open();
    EXPECT_EQ(q.field(0)->asInteger(), 100);
    db.execute(QStringLiteral("DROP TABLE IF EXISTS MEMORY dbtest_conc"));
}
