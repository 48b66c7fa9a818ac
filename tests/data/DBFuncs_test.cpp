/*
 * Checks the table import, structure export, refresh and file clean-up helpers against a real
 * database file in a temporary folder. The fixture opens one connection for each test and hands
 * out an error sink, so a test can check the return value and the reported texts side by side.
 * What a call stored is read back with fresh queries through count and indexes. The last tests add
 * a second connection or a worker thread, to hold the file's write lock during an import or to ask
 * for refreshes while the main thread makes and frees queries.
 */
#include "data/DBFuncs.h"
#include "data/accessfunc.h"

#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"

#include "support/qtwait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vo::db;

namespace {

class DBFuncsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.setFileName(dir.filePath(QStringLiteral("System_20260101.VDB")));
        db.open();
    }
    // The returned callable holds this, so it must not be used after the fixture is gone. It drops
    // the exception pointer and keeps only the text, and it appends without a lock.
    auniversaldberrorwrite sink()
    {
        return [this](const QString& t, const std::exception*) { errors << t; };
    }
    // The name is pasted unquoted into the statement, so it must be a plain identifier; a schema
    // prefix such as mem.M01_list works too.
    int count(const QString& table)
    {
        Query q(&db);
        q.setSQL(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        q.open();
        return q.field(0)->asInteger();
    }
    // Reads the schema table rather than any helper under test. The ORDER BY gives a fixed order,
    // so the list can be compared as a whole.
    QStringList indexes(const QString& table)
    {
        Query q(&db);
        q.setSQL(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='%1' ORDER BY name").arg(table));
        q.open();
        QStringList out;
        for (; !q.eof(); q.next())
            out << q.field(0)->asString();
        return out;
    }
    // Declared before db, because members are destroyed in reverse order: the connection goes
    // first and the folder with its file after it.
    QTemporaryDir dir;
    Database db;
    QStringList errors;
};

const QByteArray kRows = "<?xml version=\"1.0\"?><RECORDS><RECORD><id>1</id><name>007</name></RECORD>"
                         "<RECORD><id>2</id><name>b</name></RECORD></RECORDS>";
const QString kStructure = QStringLiteral("CREATE TABLE IF NOT EXISTS A01_assets (id INTEGER,name WIDESTRING(20))");
// Each numbered element describes one index, with N as its name and C as its columns. The import
// stores this one as A01_assets.ndx1, with the table name in front.
const QString kIndex = QStringLiteral("<I1><N>ndx1</N><C>id</C></I1>");

} // namespace

TEST_F(DBFuncsTest, ThreadDatasetHasItsOwnConnection)
{
    // The 2 counts tables and the 1 counts queries, both indexed from zero. So index 1 still gives
    // a table but no query, and an index past the end gives null instead of failing.
    athreadabsdataset ds(&db, 2, 1, sink());
    ASSERT_TRUE(ds.factive);
    EXPECT_NE(ds.getsql(0), nullptr);
    EXPECT_EQ(ds.getsql(1), nullptr);
    EXPECT_NE(ds.gettable(1), nullptr);
    EXPECT_EQ(ds.gettable(2), nullptr);
    EXPECT_NE(ds.fsystemdb, &db);
    EXPECT_EQ(ds.fsystemdb->fileName(), db.fileName());
    EXPECT_TRUE(ds.fsystemdb->databaseName().startsWith(QStringLiteral("Database-")));
    // The prefix "Database-" has 9 characters, which leaves 8 for the part that follows it.
    EXPECT_EQ(ds.fsystemdb->databaseName().size(), 17);

    // The folder does not exist, so the file cannot be created. The constructor does not throw: it
    // reports once through the sink and leaves factive false, which a caller has to test before
    // using the datasets.
    Database missing;
    missing.setFileName(dir.filePath(QStringLiteral("no/such/folder/x.VDB")));
    athreadabsdataset bad(&missing, 1, 1, sink());
    EXPECT_FALSE(bad.factive);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.at(0).startsWith(QStringLiteral("athreadabsdataset.create : ")));
}

TEST_F(DBFuncsTest, ExecuteSqlReportsStep)
{
    Query q(&db);
    try {
        // executeSQL throws, with its own prefix before the message, while opensqlquery below
        // turns the same kind of failure into a false result.
        executeSQL(&q, QStringLiteral("DROP TABLE nosuch"));
        FAIL();
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("executeSQL Absolute [1] : "))) << e.what();
    }
    EXPECT_FALSE(opensqlquery(&q, QStringLiteral("SELECT * FROM nosuch"), sink()));
    // One failure gives two reports, first the error and then the statement that caused it.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors.at(0).startsWith(QStringLiteral("opensqlquery Error : ")));
    EXPECT_EQ(errors.at(1), QStringLiteral("SQL = SELECT * FROM nosuch"));
    // The sink may be left out, and a query object whose last statement failed can be used again.
    EXPECT_TRUE(opensqlquery(&q, QStringLiteral("SELECT 1")));
}

TEST_F(DBFuncsTest, ExportStructurePerTarget)
{
    db.execute(QStringLiteral("CREATE TABLE s (Odometer INTEGER, Name VARCHAR(20), Big LARGEINT, W WORD, B BOOL, F FLOAT, "
                              "M MEMO, C CHAR(4), WS WIDESTRING(8), X EXTENDED, P BLOB, S SMALLINT)"));
    Table t(&db);
    t.setTableName(QStringLiteral("s"));
    t.open();
    // The last argument names fields to be widened, compared without regard to case: ODOMETER
    // turns the INTEGER column Odometer into LARGEINT, and the other columns keep their declared
    // types.
    EXPECT_EQ(exportdbstructure(&t, tedbabsolute, QStringLiteral("A01_s"), QStringLiteral("ODOMETER")),
              QStringLiteral("CREATE TABLE IF NOT EXISTS A01_s (Odometer LARGEINT,Name VARCHAR(20),Big LARGEINT,W WORD,B BOOL,"
                             "F FLOAT,M MEMO,C CHAR(4),WS WIDESTRING(8),X EXTENDED,P BLOB,S SMALLINT)"));
    // For this target Odometer stays INTEGER although it is named, while Big, declared LARGEINT,
    // becomes BIGINT.
    EXPECT_EQ(exportdbstructure(&t, tedbsqlite, QStringLiteral("s"), QStringLiteral("ODOMETER;")),
              QStringLiteral("CREATE TABLE IF NOT EXISTS s (Odometer INTEGER,Name VARCHAR(20),Big BIGINT,W INTEGER,B NUMERIC,"
                             "F DOUBLE,M TEXT,C CHAR(4),WS CHAR(8),X DOUBLE,P BLOB,S TINYINT)"));
    // Differs from the SQLite text in two columns only: W is SMALLINT instead of INTEGER, and B
    // stays BOOL instead of becoming NUMERIC.
    EXPECT_EQ(exportdbstructure(&t, tedbmysql, QStringLiteral("s"), QString()),
              QStringLiteral("CREATE TABLE IF NOT EXISTS s (Odometer INTEGER,Name VARCHAR(20),Big BIGINT,W SMALLINT,B BOOL,"
                             "F DOUBLE,M TEXT,C CHAR(4),WS CHAR(8),X DOUBLE,P BLOB,S TINYINT)"));
    // The structure statement of the embedded engine builds the same table again.
    db.execute(exportdbstructure(&t, tedbabsolute, QStringLiteral("s2"), QString()));
    Table t2(&db);
    t2.setTableName(QStringLiteral("s2"));
    t2.open();
    // Both tables are exported under the same name x, so a difference between the texts can only
    // come from the columns.
    EXPECT_EQ(exportdbstructure(&t2, tedbabsolute, QStringLiteral("x"), QString()),
              exportdbstructure(&t, tedbabsolute, QStringLiteral("x"), QString()));

    db.execute(QStringLiteral("CREATE TABLE d (Odometer INTEGER, Day DATE)"));
    Table td(&db);
    td.setTableName(QStringLiteral("d"));
    td.open();
    // A type without a mapping does not throw. The result is then the bare column list behind
    // [ERROR], not a statement that can be run, so callers must look for that prefix.
    EXPECT_EQ(exportdbstructure(&td, tedbabsolute, QStringLiteral("d"), QStringLiteral("odometer")),
              QStringLiteral("[ERROR]Odometer LARGEINT,Day UNKNOWN [9]"));
}

TEST_F(DBFuncsTest, PopulateDropClearAppend)
{
    // The two flags are drop and then clear. Both are set here although the table does not exist
    // yet, so dropping a missing table must not count as a failure.
    ASSERT_TRUE(populateabsolutedbtable(&db, QStringLiteral("A01_assets"), kStructure, true, true, kRows, kIndex, {}, sink()));
    EXPECT_EQ(count(QStringLiteral("A01_assets")), 2);
    EXPECT_EQ(indexes(QStringLiteral("A01_assets")), QStringList{QStringLiteral("A01_assets.ndx1")});
    {
        Query q(&db);
        q.setSQL(QStringLiteral("SELECT name FROM A01_assets WHERE id = 1"));
        q.open();
        // By SQLite's affinity rules a column declared WIDESTRING counts as numeric, which would
        // store 007 as 7. The leading zeros must survive the import.
        EXPECT_EQ(q.field(0)->asString(), QStringLiteral("007"));
    }
    // Neither clear nor drop: rows are appended.
    ASSERT_TRUE(populateabsolutedbtable(&db, QStringLiteral("A01_assets"), kStructure, false, false, kRows, QString(), {}, sink()));
    // The table exists already, so IF NOT EXISTS leaves it alone and the 2 new rows join the 2 old
    // ones.
    EXPECT_EQ(count(QStringLiteral("A01_assets")), 4);
    // Clear only: same table, rows and indexes deleted, rows imported again.
    db.execute(QStringLiteral("CREATE INDEX ndx2 ON A01_assets (name)"));
    // One column more than the stored table. It tells the two modes apart: clearing keeps the old
    // 2 columns, dropping gives the new 3.
    const QString other = QStringLiteral("CREATE TABLE IF NOT EXISTS A01_assets (id INTEGER,name WIDESTRING(20),extra INTEGER)");
    ASSERT_TRUE(populateabsolutedbtable(&db, QStringLiteral("A01_assets"), other, false, true, kRows, QString(), {}, sink()));
    EXPECT_EQ(count(QStringLiteral("A01_assets")), 2);
    // Both ndx1 from the import and ndx2 made by hand are gone, and the empty index argument means
    // none is built again.
    EXPECT_TRUE(indexes(QStringLiteral("A01_assets")).isEmpty());
    Table t(&db);
    t.setTableName(QStringLiteral("A01_assets"));
    EXPECT_EQ(t.tableFieldDefs().size(), 2);
    // Clear and drop: recreated from the structure statement.
    ASSERT_TRUE(populateabsolutedbtable(&db, QStringLiteral("A01_assets"), other, true, true, kRows, kIndex, {}, sink()));
    // The same Table object now gives 3 fields, so the definitions have to be read anew after the
    // table was replaced.
    EXPECT_EQ(t.tableFieldDefs().size(), 3);
    EXPECT_EQ(count(QStringLiteral("A01_assets")), 2);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// Structure and index definitions come from packages: only a CREATE TABLE runs,
// with ATTACH and its kind refused, and index names must be plain.
TEST_F(DBFuncsTest, PopulateRefusesUnsafeStatements)
{
    // A bystander table with one row; its row count shows whether a refused statement had any
    // effect.
    db.execute(QStringLiteral("CREATE TABLE keep (id INTEGER)"));
    db.execute(QStringLiteral("INSERT INTO keep VALUES (1)"));
    const QString outside = dir.filePath(QStringLiteral("evil.db"));
    // Three shapes to refuse: a statement that is no CREATE TABLE, a good CREATE TABLE with a
    // second statement behind it, and a DROP of another table.
    const QString bad[] = {
        QStringLiteral("ATTACH DATABASE '%1' AS evil").arg(outside),
        QStringLiteral("CREATE TABLE IF NOT EXISTS B01_x (id INTEGER); ATTACH DATABASE '%1' AS evil").arg(outside),
        QStringLiteral("DROP TABLE keep"),
    };
    for (const QString& s : bad) {
        errors.clear();
        EXPECT_FALSE(populateabsolutedbtable(&db, QStringLiteral("B01_x"), s, true, true, kRows, QString(), {}, sink()));
        ASSERT_EQ(errors.size(), 1) << s.toStdString();
        EXPECT_TRUE(errors.at(0).startsWith(QStringLiteral("populateabsolutedbtable : Create Table "))) << errors.at(0).toStdString();
    }
    EXPECT_FALSE(QFile::exists(outside));
    // In the second case the leading CREATE TABLE is valid by itself, yet its table must not
    // remain either: the text is accepted or refused as a whole.
    EXPECT_FALSE(db.tableExists(QStringLiteral("B01_x")));
    EXPECT_EQ(count(QStringLiteral("keep")), 1);
    EXPECT_EQ(db.tableNames(), QStringList{QStringLiteral("keep")});

    errors.clear();
    // Here the structure is acceptable and the table name is not, so the name needs a check of its
    // own.
    EXPECT_FALSE(populateabsolutedbtable(&db, QStringLiteral("x; DROP TABLE keep"), kStructure, true, true, kRows, QString(), {}, sink()));
    EXPECT_EQ(count(QStringLiteral("keep")), 1);

    // A bad index is refused and reported; the table and the good index are made.
    errors.clear();
    // I1 has a space in its name and I3 closes the column list early to add a statement. I2 shows
    // that several columns and a DESC are still accepted.
    const QString idx = QStringLiteral("<I1><N>bad name</N><C>id</C></I1><I2><N>ok1</N><C>id, name DESC</C></I2><I3><N>x</N><C>id) ; DROP TABLE keep --</C></I3>");
    // False does not mean that nothing was stored: the 2 rows and the index ok1 are there, and
    // each of the two refused indexes gave one report.
    EXPECT_FALSE(populateabsolutedbtable(&db, QStringLiteral("A01_assets"), kStructure, true, true, kRows, idx, {}, sink()));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors.at(0).startsWith(QStringLiteral("populateabsolutedbtable Build Index on A01_assets [<N>bad name</N><C>id</C>] : ")));
    EXPECT_EQ(indexes(QStringLiteral("A01_assets")), QStringList{QStringLiteral("A01_assets.ok1")});
    EXPECT_EQ(count(QStringLiteral("A01_assets")), 2);
    EXPECT_EQ(count(QStringLiteral("keep")), 1);
}

TEST_F(DBFuncsTest, MemoryTables)
{
    const QString structure = QStringLiteral("CREATE TABLE IF NOT EXISTS M01_list (id INTEGER,name MEMO)");
    // The index text comes before the two flags here, unlike in populateabsolutedbtable, where it
    // follows the rows.
    ASSERT_TRUE(populateabsolutememorytable(QStringLiteral("M01_list"), structure, kIndex, true, true, kRows, {}, sink()));
    // The second argument chooses where to look: true finds the in-memory table, false looks in
    // the file, which must not have received it.
    EXPECT_TRUE(db.tableExists(QStringLiteral("M01_list"), true));
    EXPECT_FALSE(db.tableExists(QStringLiteral("M01_list"), false));
    EXPECT_EQ(count(QStringLiteral("mem.M01_list")), 2);
    ASSERT_TRUE(populateabsolutememorytable(QStringLiteral("M01_list"), structure, QString(), false, false, kRows, {}, sink()));
    // Without the mem prefix the name still reaches the memory table, as the file has none of that
    // name. The count is 2 plus 2 appended rows.
    EXPECT_EQ(count(QStringLiteral("M01_list")), 4);
    removeabsolutememorytable(QStringLiteral("M01_list"), sink());
    EXPECT_FALSE(db.tableExists(QStringLiteral("M01_list"), true));

    buildabsolutememorytable(QStringLiteral("M02_tmp"), QStringLiteral("a INTEGER, b WIDESTRING(5)"), sink());
    EXPECT_TRUE(db.tableExists(QStringLiteral("M02_tmp"), true));
    // The empty column between the commas is a syntax error. It is reported through the sink and
    // not thrown.
    buildabsolutememorytable(QStringLiteral("M02_tmp"), QStringLiteral("a INTEGER,,"), sink());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.at(0).startsWith(QStringLiteral("buildabsolutememorytable : ")));
    removeabsolutememorytable(QStringLiteral("M02_tmp"), sink());
    EXPECT_FALSE(db.tableExists(QStringLiteral("M02_tmp"), true));
}

TEST_F(DBFuncsTest, RefreshAllTablesMatchesByName)
{
    db.execute(QStringLiteral("CREATE TABLE A01_assets (id INTEGER)"));
    db.execute(QStringLiteral("CREATE TABLE a01_assets2 (id INTEGER)"));
    // The queries differ in what surrounds the table name: a line break, the end of the text, a
    // schema prefix, a longer name that starts the same, and a space.
    Query spaced(&db), ending(&db), dotted(&db), other(&db), tagged(&db);
    spaced.setSQL(QStringLiteral("SELECT * FROM A01_assets\r\nORDER BY id"));
    ending.setSQL(QStringLiteral("SELECT * FROM A01_assets"));
    dotted.setSQL(QStringLiteral("SELECT * FROM main..A01_assets WHERE 0"));
    other.setSQL(QStringLiteral("SELECT * FROM a01_assets2"));
    tagged.setSQL(QStringLiteral("SELECT * FROM A01_assets "));
    // A query with tag 255 is left out of the refresh: it reads the table but still shows 0
    // records afterwards.
    tagged.setTag(255);
    Table table(&db);
    table.setTableName(QStringLiteral("A01_ASSETS"));
    // dotted is not opened, so that the check after the refresh can show that a closed query stays
    // closed.
    for (Dataset* d : QList<Dataset*>{&spaced, &ending, &other, &tagged, &table})
        d->open();
    EXPECT_TRUE(queryreadstable(dotted.sql(), QStringLiteral("a01_assets")));
    db.execute(QStringLiteral("INSERT INTO A01_assets VALUES (1)"));
    db.execute(QStringLiteral("INSERT INTO A01_assets VALUES (2)"));
    db.execute(QStringLiteral("INSERT INTO a01_assets2 VALUES (1)"));
    // The list is separated by commas, the unknown xyz does no harm, and the lower-case name has
    // to match A01_assets and A01_ASSETS alike.
    refreshalltables(&db, QStringLiteral("xyz,a01_assets"), true);
    EXPECT_EQ(spaced.recordCount(), 2);
    EXPECT_EQ(ending.recordCount(), 2);
    EXPECT_EQ(table.recordCount(), 2);
    EXPECT_EQ(other.recordCount(), 0);
    EXPECT_EQ(tagged.recordCount(), 0);
    EXPECT_FALSE(dotted.active());
    // Without a bookmark to return to, the last record becomes current.
    EXPECT_EQ(spaced.recNo(), 2);
    // The current record is kept when still there.
    spaced.first();
    db.execute(QStringLiteral("INSERT INTO A01_assets VALUES (3)"));
    refreshalltables(&db, QStringLiteral("A01_assets"), false);
    EXPECT_EQ(spaced.recNo(), 1);
    EXPECT_EQ(spaced.recordCount(), 3);

    spaced.setRecNo(2);
    db.execute(QStringLiteral("DELETE FROM A01_assets WHERE id = 2"));
    refreshatable(&spaced);
    // The current record, id 2, was deleted and ids 1 and 3 remain. The position goes to 1, not to
    // the last record as after the first refresh.
    EXPECT_EQ(spaced.recNo(), 1);
}

TEST_F(DBFuncsTest, DbfFieldExists)
{
    // Header: 32 bytes, two field descriptors of 32 bytes, terminator.
    QByteArray h(32 + 64 + 1, '\0');
    // 32 + 64 + 1 = 97 bytes. The header length is stored low byte first at offsets 8 and 9, here
    // 97 and 0.
    const int len = h.size();
    h[0] = 0x03;
    h[8] = static_cast<char>(len & 0xFF);
    h[9] = static_cast<char>(len >> 8);
    // The two descriptors start at offsets 32 and 64. This name is followed by zero bytes and the
    // next one by spaces, so both kinds of padding must be cut off before comparing.
    h.replace(32, 4, "NAME");
    h.replace(64, 10, "ODOMETER  ");
    h[len - 1] = 0x0D;
    const QString file = dir.filePath(QStringLiteral("t.dbf"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(h);
    f.close();
    EXPECT_TRUE(dbffieldexists(file, QStringLiteral("name")));
    EXPECT_TRUE(dbffieldexists(file, QStringLiteral("Odometer")));
    // The start of a field name is not enough for a match.
    EXPECT_FALSE(dbffieldexists(file, QStringLiteral("ODO")));
    EXPECT_FALSE(dbffieldexists(dir.filePath(QStringLiteral("missing.dbf")), QStringLiteral("name")));
}

TEST_F(DBFuncsTest, CleanupFiles)
{
    const QString d = dir.filePath(QStringLiteral("clean"));
    // A folder whose name fits the pattern, to show when folders are removed as well.
    QDir().mkpath(d + QStringLiteral("/sub.vdb"));
    for (const char* n : {"a.VDB", "b.vdb", "keep.txt", "sub.vdb/inner.txt"}) {
        QFile f(d + QLatin1Char('/') + QLatin1String(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The pattern ignores case, so b.vdb goes too. With false the matching folder stays, and with
    // true below it goes together with the file inside it.
    cleanupfiles(d, QStringLiteral("*.VDB"), false);
    EXPECT_EQ(QDir(d).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{QStringLiteral("keep.txt"), QStringLiteral("sub.vdb")}));
    cleanupfiles(d, QStringLiteral("*.VDB"), true);
    EXPECT_EQ(QDir(d).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("keep.txt")});
    // A folder that does not exist must be passed over without an exception.
    cleanupfiles(dir.filePath(QStringLiteral("nothere")), QStringLiteral("*"), true);
}

// A package that fails half-way leaves the table it would replace as it was.
TEST_F(DBFuncsTest, FailedPopulateKeepsWhatWasStored)
{
    ASSERT_TRUE(populateabsolutedbtable(&db, QStringLiteral("A01_assets"), kStructure, true, true, kRows, QString(), {}, sink()));
    const QString attach = QStringLiteral("ATTACH DATABASE '%1' AS evil").arg(dir.filePath(QStringLiteral("e.db")));
    EXPECT_FALSE(populateabsolutedbtable(&db, QStringLiteral("A01_assets"), attach, true, true, kRows, QString(), {}, sink()));
    // The rows break off in the middle of a record. Had the clearing been kept, the count below
    // would be 0 instead of 2.
    EXPECT_FALSE(populateabsolutedbtable(&db, QStringLiteral("A01_assets"), kStructure, false, true, "<RECORDS><RECORD>", QString(), {}, sink()));
    EXPECT_EQ(errors.size(), 2);
    EXPECT_EQ(count(QStringLiteral("A01_assets")), 2);
}

// Packages of one log-on are imported on several connections at once. While
// another connection holds the file's write lock, an import waits for it
// instead of losing its rows to "database is locked", whether it appends,
// clears or replaces the table.
TEST_F(DBFuncsTest, PopulateWaitsForAnotherWriter)
{
    struct tcase {
        const char* name;
        bool droptable;
        bool cleartable;
        int rows; // after the import
    };
    // Append ends with 2 old and 2 new rows, while the other two modes leave only the 2 imported
    // ones.
    const tcase cases[] = {{"append", false, false, 4}, {"clear", false, true, 2}, {"drop", true, true, 2}};
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        ASSERT_TRUE(populateabsolutedbtable(&db, QStringLiteral("A01_assets"), kStructure, true, true, kRows, QString(), {}, sink()));

        Database other;
        other.setFileName(db.fileName());
        other.open();
        other.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS V01_videos (id INTEGER)"));
        // The other writer (a transaction of its own, as the other imports run
        // theirs) holds the lock when the import starts and lets it go a little
        // later; the import must have waited for it either way.
        other.execute(QStringLiteral("BEGIN"));
        // A plain BEGIN takes no write lock in SQLite; this first write does, and it keeps the
        // lock until the COMMIT on the thread.
        other.execute(QStringLiteral("INSERT INTO V01_videos VALUES (1)"));
        std::thread release([&other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            other.execute(QStringLiteral("COMMIT"));
        });
        // Faults of single rows arrive through a callback of their own, so they are gathered apart
        // from the sink's errors.
        QStringList rowfaults;
        const bool made = populateabsolutedbtable(&db, QStringLiteral("A01_assets"), kStructure, c.droptable,
                                                  c.cleartable, kRows, QString(),
                                                  [&rowfaults](const QString& t) { rowfaults << t; }, sink());
        // Joined before other is used again here, and before an early return could destroy a
        // thread that is still joinable, which would end the program.
        release.join();
        EXPECT_TRUE(made);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(rowfaults.isEmpty()) << rowfaults.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(count(QStringLiteral("A01_assets")), c.rows);
        EXPECT_EQ(count(QStringLiteral("V01_videos")), 1);
        // Empties the table so that the count of 1 holds in the next round too.
        other.execute(QStringLiteral("DELETE FROM V01_videos"));
    }
}

// Another writer holds the file past the busy time-out: the table is tried
// again (here once the first try has given up and the writer has let go) and
// stored whole; a table refused for what it is, is not tried again.
TEST_F(DBFuncsTest, TableRefusedWhileTheFileIsHeldIsTriedAgain)
{
    // Short, so that the first try gives up soon while the lock is still held.
    db.setBusyTimeout(100);
    Database other;
    other.setFileName(db.fileName());
    other.open();
    // IMMEDIATE takes the write lock at once, without waiting for a first write.
    other.execute(QStringLiteral("BEGIN IMMEDIATE"));
    std::atomic<int> retries{0};
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) {
        // The retry's own log entry lets the writer go, so the first try is certain to have
        // failed. Only the first entry commits, as a second COMMIT would find no open transaction.
        if (e.title.startsWith(QStringLiteral("populateabsolutedbtable retry ")) && retries++ == 0)
            other.execute(QStringLiteral("COMMIT"));
    });
    const bool made = populateabsolutedbtable(&db, QStringLiteral("A01_assets"), kStructure, true, true, kRows,
                                              QString(), {}, sink());
    EXPECT_TRUE(made);
    EXPECT_EQ(retries.load(), 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count(QStringLiteral("A01_assets")), 2);

    retries = 0;
    EXPECT_FALSE(populateabsolutedbtable(&db, QStringLiteral("A02_assets"), QStringLiteral("DROP TABLE A01_assets"),
                                         true, true, kRows, QString(), {}, sink()));
    // The extra sink refers to locals of this test, so it has to be removed before they go out of
    // scope.
    vo::debuglog::setExtraSink({});
    EXPECT_EQ(retries.load(), 0);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(count(QStringLiteral("A01_assets")), 2);
}

// A refresh asked on a worker (the hub's SQL runs on one) reopens the window's
// matching queries on the window's thread, and reads none of them on the
// worker: the window makes and frees queries of the same database meanwhile,
// and a query read or posted to while it is freed broke the program.
TEST_F(DBFuncsTest, AWorkersRefreshReopensTheWindowsQueriesThereWhileTheWindowFreesOthers)
{
    db.execute(QStringLiteral("CREATE TABLE A01_assets (id INTEGER)"));
    Query kept(&db);
    kept.setSQL(QStringLiteral("SELECT * FROM A01_assets "));
    // Opened while the table is empty, so only a later reopening can bring its record count to 1.
    kept.open();
    ASSERT_EQ(kept.recordCount(), 0);
    db.execute(QStringLiteral("INSERT INTO A01_assets VALUES (1)"));
    std::atomic<bool> done{false};
    std::thread worker([this, &done] {
        for (int i = 0; i < 3000; ++i)
            refreshalltables(&db, QStringLiteral("A01_assets"), false);
        done = true;
    });
    int churned = 0;
    // Goes on until the worker has finished, and for at least 100 queries even if it finishes
    // early.
    while (!done.load() || churned < 100) {
        auto* passing = new Query(&db);
        passing->setSQL(QStringLiteral("SELECT * FROM A01_assets "));
        delete passing;
        ++churned;
        // Handling events now and then lets reopenings asked for by the worker run between the
        // creations and deletions.
        if (churned % 50 == 0)
            QCoreApplication::processEvents();
    }
    worker.join();
    // The last reopening may still be waiting in the event queue after the join, so the count is
    // waited for and not read just once.
    VO_TRY_COMPARE(kept.recordCount(), 1);
}
