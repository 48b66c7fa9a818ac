/*
 * Exercises Tdatasystem against a real database in a temporary folder: the daily system file,
 * prefixed tables, SQL commands sent as tagged text, zip packages of tables and files, and the
 * message dialogs. The fixture sets the module's folder, date and error hook and then opens the
 * system database, so tests start from an empty one. A test usually calls the module and then
 * checks two things: what the database or folder now holds, and what arrived in the shared error
 * list. That list matters because many of these calls log a failure and return normally. The last
 * tests build modules of their own to check engine registration, dialogs and teardown.
 */
#include "data/datasystem.h"
#include "data/datafiles.h"
#include "data/datafiles_assets.h"
#include "comms/commsobject_engine.h"
#include "support/hubsession.h"
#include "foundation/imagelist.h"

#include "foundation/strfunc.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/zipfile/zipfile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QFile>
#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

using namespace vo::db;

namespace {

// Two records whose fields match the columns made by hdr(), so a table filled from them counts 2.
const QByteArray kRows = "<?xml version=\"1.0\"?><RECORDS><RECORD><id>1</id><name>007</name></RECORD>"
                         "<RECORD><id>2</id><name>b</name></RECORD></RECORDS>";

// Structure entry for a package. Callers pass the full name with its prefix, as in "A01_assets",
// since the statement creates exactly the table it names.
QByteArray hdr(const QString& table)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER,name MEMO)").arg(table).toLatin1();
}

// Fixture with a freshly opened module for each test. Errors pile up over the whole test, so a
// check on their number also covers the earlier calls unless the test clears the list.
class DataSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        ds = std::make_unique<Tdatasystem>();
        // Folder, date and error hook have to be in place before the opening, which builds the
        // file name from the first two and may already log.
        ds->fdatafolder = dir.filePath(QStringLiteral("data"));
        // The fixed day makes the file name predictable: 2026-12-15 gives System_20261215.VDB.
        ds->ftoday = [] { return QDate(2026, 12, 15); };
        ds->ferrorproc = [this](const QString& t, const std::exception*) { errors << t; };
        ds->opensystemdatabase();
        // A fatal failure in SetUp keeps the test body from running, so no test works on an
        // unopened database.
        ASSERT_TRUE(ds->systemdb->connected());
    }
    int count(const QString& table)
    {
        Query q(ds->systemdb);
        q.setSQL(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        // COUNT(*) without grouping yields exactly one row, also for an empty table, so the field
        // can be read without a check for the end.
        q.open();
        return q.field(0)->asInteger();
    }
    // The tables of the test, without the request tracking's own table.
    QStringList tables()
    {
        QStringList names = ds->systemdb->tableNames();
        // The order of the remaining names is kept, and the tests compare it as it stands.
        names.removeAll(QStringLiteral("NOTIFYCONTROL"));
        return names;
    }
    // Declared before ds and therefore destroyed after it: the folder is removed once the module
    // is gone.
    QTemporaryDir dir;
    std::unique_ptr<Tdatasystem> ds;
    QStringList errors;
};

} // namespace

// SetUp has already opened the database once, so the call in this test is a second opening on the
// same day. It must empty today's file and clear away the older daily ones.
TEST_F(DataSystem, SystemDatabaseIsRebuiltAtEachOpening)
{
    const QString folder = dir.filePath(QStringLiteral("data"));
    EXPECT_EQ(ds->systemdatabasefile(), folder + QStringLiteral("/System_20261215.VDB"));
    // Stands for content of an earlier session; the reopening has to lose it.
    ds->systemdb->execute(QStringLiteral("CREATE TABLE A01_assets (id INTEGER)"));
    // A folder the operator chose may hold other files of the databases' ending.
    for (const char* n : {"System_20261214.VDB", "System_20261214.VDB-wal", "other.vdb", "notes.VDB", "keep.txt"}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ds->opensystemdatabase();
    EXPECT_TRUE(tables().isEmpty());
    QStringList files = QDir(folder).entryList(QDir::Files);
    // SQLite may keep these two companions beside an open database or not, so they are taken out
    // before the comparison.
    files.removeAll(QStringLiteral("System_20261215.VDB-wal"));
    files.removeAll(QStringLiteral("System_20261215.VDB-shm"));
    files.sort();
    // Yesterday's System_ file and its -wal companion are gone, while names without that dated
    // pattern stay, whatever the case of their ending. The sort puts capitals first, hence
    // "System" before "keep".
    EXPECT_EQ(files, (QStringList{QStringLiteral("System_20261215.VDB"), QStringLiteral("keep.txt"),
                                  QStringLiteral("notes.VDB"), QStringLiteral("other.vdb")}));
    // The owner's alone: the file keeps device set-ups with their passwords.
    const QFileDevice::Permissions p = QFile::permissions(ds->systemdatabasefile());
    EXPECT_TRUE(p & QFileDevice::ReadOwner);
    EXPECT_FALSE(p & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                      QFileDevice::WriteOther));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DataSystem, PrefixedTablesAndLists)
{
    // A011_assets and XA01_assets are near misses for the prefix A01. A pattern such as LIKE
    // 'A01_%' would take the first as well, because an underscore there matches any single
    // character.
    for (const char* t : {"A01_assets", "A011_assets", "XA01_assets", "A01_users", "B02_x"})
        ds->systemdb->execute(QStringLiteral("CREATE TABLE %1 (id INTEGER)").arg(QLatin1String(t)));
    // Each listed name is joined to the prefix, giving A01_assets and A01_users, and one absent
    // table is enough for a false.
    EXPECT_TRUE(ds->checkifdbloaded(QStringLiteral("<T1>assets</T1><T2>users</T2>"), QStringLiteral("A01")));
    EXPECT_FALSE(ds->checkifdbloaded(QStringLiteral("<T1>assets</T1><T2>none</T2>"), QStringLiteral("A01")));
    // With an empty prefix the listed name is used as it is, without a leading underscore.
    EXPECT_TRUE(ds->checkifdbloaded(QStringLiteral("<T1>B02_x</T1>"), QString()));
    ds->clearprefixedabstables(QStringLiteral("A01"));
    EXPECT_EQ(tables(), (QStringList{QStringLiteral("A011_assets"), QStringLiteral("B02_x"), QStringLiteral("XA01_assets")}));
    ds->unloadtables(QStringLiteral("<T1>XA01_assets</T1><T2>missing</T2>"));
    ds->dropabstables(QStringLiteral("<T1>B02_x</T1>"));
    EXPECT_EQ(tables(), QStringList{QStringLiteral("A011_assets")});
    ds->indexabstable(QStringLiteral("A011_assets"), QStringLiteral("ndx"), QStringLiteral("id"));
    ds->indexabstable(QStringLiteral("A011_assets"), QStringLiteral("ndx"), QStringLiteral("nosuch"));
    // This count spans the whole test: its single entry is an index error, so the drops before it
    // logged nothing, not even for the unknown table "missing".
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.at(0).startsWith(QStringLiteral("tdatasystem.indexabstable index : ")));
}

// Clearing a prefix whose tables cannot go (a read still running on the
// connection) logs each failure and leaves no transaction open; the tables go
// once the read has ended. A clearing inside the caller's transaction is the
// caller's to keep or to undo.
TEST_F(DataSystem, ClearingPrefixedTablesFailsTableByTableAndKeepsTheCallersTransaction)
{
    // Three names belong to the prefix, one of them in lower case, which shows that the match
    // ignores case. B02_x is the bystander.
    for (const char* t : {"A01_assets", "a01_users", "A01_positions", "B02_x"})
        ds->systemdb->execute(QStringLiteral("CREATE TABLE %1 (id INTEGER)").arg(QLatin1String(t)));
    ds->systemdb->execute(QStringLiteral("INSERT INTO B02_x VALUES (1)"));
    {
        // A statement that has been stepped but not finished keeps a read open, and SQLite refuses
        // DROP TABLE on that connection meanwhile, even for tables the read doesn't touch. The row
        // inserted above is what lets step() return true.
        Statement reading(*ds->systemdb, QStringLiteral("SELECT id FROM B02_x"));
        ASSERT_TRUE(reading.step());
        // A locked table is otherwise waited for: here it fails at once.
        const int timeout = ds->systemdb->busyTimeout();
        ds->systemdb->setBusyTimeout(0);
        ds->clearprefixedabstables(QStringLiteral("A01"));
        ds->systemdb->setBusyTimeout(timeout);
        // One error for each of the three tables: a failed drop doesn't stop the attempts on the
        // others.
        EXPECT_EQ(errors.size(), 3);
        for (const QString& e : errors)
            EXPECT_TRUE(e.startsWith(QStringLiteral("tdatasystem.clearprefixedabstables Drop Table : "))) << e.toStdString();
        EXPECT_FALSE(ds->systemdb->inTransaction());
    }
    // Nothing was dropped. The names come in byte order, so the lower-case a01_users stands last.
    EXPECT_EQ(tables(), (QStringList{QStringLiteral("A01_assets"), QStringLiteral("A01_positions"), QStringLiteral("B02_x"),
                                     QStringLiteral("a01_users")}));
    errors.clear();

    // From here the transaction is the test's own. The clearing must work inside it without
    // committing, or the ROLLBACK could not bring the tables back.
    ds->systemdb->execute(QStringLiteral("BEGIN"));
    ds->clearprefixedabstables(QStringLiteral("A01"));
    EXPECT_TRUE(ds->systemdb->inTransaction());
    EXPECT_EQ(tables(), QStringList{QStringLiteral("B02_x")});
    ds->systemdb->execute(QStringLiteral("ROLLBACK"));
    // The three dropped tables are back, beside B02_x.
    EXPECT_EQ(tables().size(), 4);

    // Without an outer transaction the same call makes its drops final and leaves none open.
    ds->clearprefixedabstables(QStringLiteral("A01"));
    EXPECT_FALSE(ds->systemdb->inTransaction());
    EXPECT_EQ(tables(), QStringList{QStringLiteral("B02_x")});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DataSystem, CommandStatementRewritesTheTableName)
{
    // The name is replaced where spaces surround it, whatever its case, and so is the *TABLE*
    // placeholder. A name that ends the statement stays as it is, as the DELETE case shows.
    struct Case {
        const char* sql;
        const char* out;
    } cases[] = {
        {"SELECT * FROM assets WHERE id = 1", "SELECT * FROM A01_assets WHERE id = 1"},
        {"UPDATE *TABLE* SET a = 1", "UPDATE A01_assets SET a = 1"},
        {"DELETE FROM assets", "DELETE FROM assets"},
        {"SELECT * FROM ASSETS WHERE 1", "SELECT * FROM A01_assets WHERE 1"},
    };
    for (const Case& c : cases) {
        QString cmd = addxmltag(QString(), QStringLiteral("TABLE"), QStringLiteral("assets"));
        // The SQL goes through SQLstrip() before it is put in its tag, and commandstatement()
        // gives it back as plain text.
        cmd = addxmltag(cmd, QStringLiteral("SQL"), SQLstrip(QString::fromLatin1(c.sql)));
        cmd = addxmltag(cmd, QStringLiteral("PREFIX"), QStringLiteral("A01"));
        QString full;
        EXPECT_EQ(Tdatasystem::commandstatement(cmd, &full), QString::fromLatin1(c.out)) << c.sql;
        // The full name is prefix, underscore and table, and is reported even when the statement
        // itself was left unchanged.
        EXPECT_EQ(full, QStringLiteral("A01_assets"));
    }
    // Text without tags is taken as the statement itself, and the pointer for the full name may be
    // left out.
    EXPECT_EQ(Tdatasystem::commandstatement(QStringLiteral("DELETE FROM x")), QStringLiteral("DELETE FROM x"));
    // A table name containing a space is rejected with an exception, not logged, so callers of
    // this function must expect DbError.
    EXPECT_THROW(Tdatasystem::commandstatement(QStringLiteral("<TABLE>a b</TABLE><SQL>x</SQL>")), DbError);
}

// A command without TABLE names its tables by PREFIX + "_" + an empty name:
// the refresh goes to that name.
TEST_F(DataSystem, UntaggedServerSqlRefreshesUnderThePrefixAndUnderscore)
{
    ds->systemdb->execute(QStringLiteral("CREATE TABLE A01_ (id INTEGER)"));
    // Opened while the table is still empty; both rows arrive through the command below, and the
    // count is read from this same object.
    Table under(ds->systemdb);
    under.setTableName(QStringLiteral("A01_"));
    under.open();
    QString c = addxmltag(QString(), QStringLiteral("SQL"),
                          SQLstrip(QStringLiteral("INSERT INTO A01_ SELECT 1 UNION ALL SELECT 2")));
    ds->executesqlcmd(addxmltag(c, QStringLiteral("PREFIX"), QStringLiteral("A01")));
    EXPECT_EQ(under.recordCount(), 2);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Server SQL runs one statement at a time, without ATTACH and its kind.
TEST_F(DataSystem, ServerSqlCommands)
{
    ds->systemdb->execute(QStringLiteral("CREATE TABLE A01_assets (id INTEGER, name MEMO)"));
    // Stays open through the whole test, so that a change made by a command can be seen in a view
    // opened earlier.
    Query view(ds->systemdb);
    view.setSQL(QStringLiteral("SELECT * FROM A01_assets"));
    view.open();
    // Builds the tagged form with table "assets" and prefix "A01", so "assets" in the SQL becomes
    // A01_assets before it runs.
    auto command = [](const QString& sql) {
        QString c = addxmltag(QString(), QStringLiteral("TABLE"), QStringLiteral("assets"));
        c = addxmltag(c, QStringLiteral("SQL"), SQLstrip(sql));
        return addxmltag(c, QStringLiteral("PREFIX"), QStringLiteral("A01"));
    };
    // The two entry points take the same command format; one row goes in through each.
    ds->execthreadsqlcmd(command(QStringLiteral("INSERT INTO assets VALUES (1, '007')")));
    ds->executesqlcmd(command(QStringLiteral("INSERT INTO *TABLE* VALUES (2, 'x')")));
    EXPECT_EQ(count(QStringLiteral("A01_assets")), 2);
    EXPECT_EQ(view.recordCount(), 2);   // refreshed after the change
    // ATTACH would create this file, so its absence afterwards proves that the statement did not
    // run.
    const QString outside = dir.filePath(QStringLiteral("evil.db"));
    ds->execthreadsqlcmd(QStringLiteral("ATTACH DATABASE '%1' AS evil").arg(outside));
    // Two statements in one command are refused as a whole: the DELETE in front doesn't run
    // either, as the count of 2 below confirms.
    ds->executesqlcmd(command(QStringLiteral("DELETE FROM assets ; DROP TABLE A01_assets")));
    ds->execthreadsqlcmd(command(QStringLiteral("PRAGMA writable_schema=1")));
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_EQ(count(QStringLiteral("A01_assets")), 2);
    // Three refused commands give four entries, because executesqlcmd logs the error and then the
    // SQL on its own, while execthreadsqlcmd logs one entry for each command.
    ASSERT_EQ(errors.size(), 4);
    EXPECT_TRUE(errors.at(0).startsWith(QStringLiteral("Tdatasystem.execthreadsqlcmd Execute SQL [ATTACH")));
    EXPECT_TRUE(errors.at(1).startsWith(QStringLiteral("Tdatasystem.executesqlcmd Execute SQL [DELETE FROM A01_assets ;")));
    EXPECT_EQ(errors.at(2), QStringLiteral("SQL [DELETE FROM A01_assets ; DROP TABLE A01_assets]"));
}

namespace {

// A file that can't be opened reads as empty, so a comparison with expected content fails instead
// of stopping the test.
QByteArray readall(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A package with a hand-written header.
QByteArray package(const QString& header, const QList<QPair<QString, QByteArray>>& entries)
{
    vo::zipfile::ZipWriter w;
    // A null header leaves the entry out altogether; an empty but non-null string would still
    // write one.
    if (!header.isNull())
        w.addEntry(QStringLiteral("headerfile"), header.toLatin1());
    // Names are handed over unchanged, which lets tests use odd case, backslashes and paths
    // leading upwards.
    for (const auto& [n, d] : entries)
        w.addEntry(n, d);
    return w.toData();
}

} // namespace

TEST_F(DataSystem, ExtractPackageTables)
{
    // The header drives the extraction: PFN gives the prefix, FileData lists the tables, NDX
    // describes an index, and the PackageData text is returned to the caller.
    const QString header = QStringLiteral("<UserData><PFN>A01</PFN><DBtype>0</DBtype><NDX><assets><I1><N>ndx1</N><C>id</C></I1></assets></NDX></UserData>"
                                          "<PackageData>extra</PackageData><FileData><F1>assets</F1><F2>users</F2></FileData>");
    QString err, extra;
    // The structure entry of assets is in capitals although the header uses lower case, so entries
    // are found regardless of case. The table users has a structure but no data entry, which is
    // the failure expected here.
    ds->extractdbpackage(package(header, {{QStringLiteral("ASSETS.HDR"), hdr(QStringLiteral("A01_assets"))},
                                          {QStringLiteral("assets.dat"), kRows},
                                          {QStringLiteral("users.hdr"), hdr(QStringLiteral("A01_users"))}}),
                         err, false, QString(), true, true, QString(), extra);
    // The number tells the kind of failure, not the position: other tests get 3 for a refused
    // structure in the first table and 4 for a file that is listed seventh and absent.
    EXPECT_EQ(err, QStringLiteral("Invalid Table Entry [2]"));
    EXPECT_EQ(extra, QStringLiteral("extra"));
    // A failure at the second table doesn't undo the first, and users is not left behind without
    // data.
    EXPECT_EQ(tables(), QStringList{QStringLiteral("A01_assets")});
    EXPECT_EQ(count(QStringLiteral("A01_assets")), 2);

    ds->extractdbpackage(package(QString(), {{QStringLiteral("assets.dat"), kRows}}), err, false, QString(), true, true,
                         QString(), extra);
    // A package without a header entry and data that is no zip at all give the same text, so the
    // caller can't tell them apart by it.
    EXPECT_EQ(err, QStringLiteral("Corrupt Header"));
    ds->extractdbpackage(QByteArray("not a zip"), err, false, QString(), true, true, QString(), extra);
    EXPECT_EQ(err, QStringLiteral("Corrupt Header"));

    // A forced prefix replaces the package's.
    const QString h2 = QStringLiteral("<UserData><PFN>A01</PFN></UserData><FileData><F1>assets</F1></FileData>");
    ds->extractdbpackage(package(h2, {{QStringLiteral("assets.hdr"), hdr(QStringLiteral("Z09_assets"))},
                                      {QStringLiteral("assets.dat"), kRows}}),
                         err, false, QStringLiteral("Z09"), true, true, QString(), extra);
    // The variable still held "Corrupt Header" from the call before, so an extraction that
    // succeeds has to clear it.
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_EQ(count(QStringLiteral("Z09_assets")), 2);
}

TEST_F(DataSystem, ExtractPackageRefusesAttachInStructure)
{
    // A table that was there before shows that a refused package leaves existing content alone.
    ds->systemdb->execute(QStringLiteral("CREATE TABLE keep (id INTEGER)"));
    const QString outside = dir.filePath(QStringLiteral("evil.db"));
    const QString header = QStringLiteral("<UserData><PFN>A01</PFN></UserData><FileData><F1>assets</F1></FileData>");
    QString err, extra;
    ds->extractdbpackage(package(header, {{QStringLiteral("assets.hdr"), QStringLiteral("ATTACH DATABASE '%1' AS evil").arg(outside).toLatin1()},
                                          {QStringLiteral("assets.dat"), kRows}}),
                         err, false, QString(), true, true, QString(), extra);
    EXPECT_EQ(err, QStringLiteral("Invalid Table Entry [3]"));
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_EQ(tables(), QStringList{QStringLiteral("keep")});
    // Searches the whole log, since neither the number nor the order of the entries is part of
    // what is tested.
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const QString& e) {
        return e.startsWith(QStringLiteral("populateabsolutedbtable : Create Table "));
    }));
}

TEST_F(DataSystem, ExtractPackageFilesStayInTheLocalFolder)
{
    // F2, F3 and F4 lead out of the folder: by a backslash path, by a path that climbs further
    // than it descends ("sub/../../up.txt" comes down to "../up.txt"), and by an absolute path. F5
    // goes down into a sub-folder and is allowed.
    const QString header = QStringLiteral("<UserData><PFN>A01</PFN><DBtype>1</DBtype></UserData><FileData><F1>assets</F1></FileData>"
                                          "<FileNames><F1>notes.txt</F1><F2>..\\evil.txt</F2><F3>sub/../../up.txt</F3>"
                                          "<F4>/tmp/abs.txt</F4><F5>sub\\x.txt</F5><F6>x.txt</F6><F7>missing.bin</F7></FileNames>");
    // The test doesn't create this folder, so the extraction has to make it, and the sub-folder
    // too.
    const QString folder = dir.filePath(QStringLiteral("files/"));
    QString err, extra;
    ds->extractdbpackage(package(header, {{QStringLiteral("assets.hdr"), hdr(QStringLiteral("A01_assets"))},
                                          {QStringLiteral("assets.dat"), kRows},
                                          {QStringLiteral("NOTES.TXT"), "n"},
                                          {QStringLiteral("..\\evil.txt"), "e"},
                                          {QStringLiteral("sub/../../up.txt"), "u"},
                                          {QStringLiteral("/tmp/abs.txt"), "a"},
                                          {QStringLiteral("sub\\x.txt"), "inner"},
                                          {QStringLiteral("x.txt"), "outer"}}),
                         err, false, QString(), true, true, folder, extra);
    EXPECT_EQ(err, QStringLiteral("Invalid Table Entry [4]"));   // missing.bin
    EXPECT_TRUE(tables().isEmpty());   // DBtype 1 creates no tables
    QStringList files;
    // Walks the whole temporary folder, not just "files", so that a file written one level up,
    // such as up.txt, would appear in the list.
    QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir.path()).relativeFilePath(it.next());
    // Keeps the paths that don't begin with "data/", where the module's own database lies.
    files = files.filter(QRegularExpression(QStringLiteral("^(?!data/)")));
    // The entry was stored as NOTES.TXT, yet the file is written under the header's spelling,
    // notes.txt.
    files.sort();
    // A name leading outside the folder is not written at all; a sub-folder
    // keeps its own file apart from the one of the same name above it.
    EXPECT_EQ(files, (QStringList{QStringLiteral("files/notes.txt"), QStringLiteral("files/sub/x.txt"),
                                  QStringLiteral("files/x.txt")}));
    EXPECT_EQ(readall(dir.filePath(QStringLiteral("files/sub/x.txt"))), QByteArray("inner"));
    EXPECT_EQ(readall(dir.filePath(QStringLiteral("files/x.txt"))), QByteArray("outer"));
    // One entry for each of the three refused names. This also covers /tmp/abs.txt, which lies
    // outside the folder walked above.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(), [](const QString& e) {
                  return e.startsWith(QStringLiteral("Tdatasystem.extractdbpackage : File name outside the folder not written ["));
              }),
              3);
}

// What our writer produces, the reader turns back into the same tables.
TEST_F(DataSystem, WriterPackageReadsBackIdentically)
{
    Database src;
    src.setFileName(dir.filePath(QStringLiteral("src.db")));
    src.open();
    src.execute(QStringLiteral("CREATE TABLE assets (id INTEGER, name VARCHAR(20), speed FLOAT, pic BLOB, note MEMO)"));
    // Values that a text format easily damages: leading zeros, a blob with a zero byte, and
    // characters that are markup in XML. The second row sets NULL beside an empty string.
    src.execute(QStringLiteral("INSERT INTO assets VALUES (1, '007', 1.25, X'00FF10', 'a&b<c>')"));
    src.execute(QStringLiteral("INSERT INTO assets VALUES (2, NULL, -0.5, NULL, '')"));
    src.execute(QStringLiteral("CREATE TABLE users (uid LARGEINT, login WIDESTRING(10))"));
    // 9007199254740993 is 2^53 + 1, the first whole number a double can't hold; a detour through
    // floating point would return ...992. The name adds a character outside ASCII.
    src.execute(QStringLiteral("INSERT INTO users VALUES (9007199254740993, 'Zoë')"));
    Table a(&src), u(&src);
    a.setTableName(QStringLiteral("assets"));
    u.setTableName(QStringLiteral("users"));
    a.open();
    u.open();
    QByteArray zip;
    {
        // The packager writes into the array behind this pointer, so zip is declared outside the
        // block and outlives it.
        adbpackager p(&zip, QStringLiteral("<PFN>R01</PFN><DBtype>0</DBtype>"));
        p.addtable(&a, QStringLiteral("R01"), QString(), QStringLiteral("assets"));
        p.addtable(&u, QStringLiteral("R01"), QString(), QStringLiteral("users"));
        // Has to be set before closepackage(), which completes the package; the reader hands the
        // text back as the extra data.
        p.packagetxt = QStringLiteral("pkg");
        p.closepackage();
    }
    QString err, extra;
    ds->extractdbpackage(zip, err, false, QString(), true, true, QString(), extra);
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_EQ(extra, QStringLiteral("pkg"));
    for (const auto& [table, source] : {std::pair{QStringLiteral("R01_assets"), &a}, std::pair{QStringLiteral("R01_users"), &u}}) {
        Table back(ds->systemdb);
        back.setTableName(table);
        back.open();
        // Fatal on purpose: the loops below use the counts of the copy to index the source, so
        // both must have the same shape first.
        ASSERT_EQ(back.recordCount(), source->recordCount()) << table.toStdString();
        ASSERT_EQ(back.fieldCount(), source->fieldCount());
        for (int c = 0; c < back.fieldCount(); ++c) {
            EXPECT_EQ(back.fieldDefs().at(c).type, source->fieldDefs().at(c).type);
            // Rows count from 1 and columns from 0 in cell().
            for (int r = 1; r <= back.recordCount(); ++r)
                EXPECT_EQ(back.cell(r, c), source->cell(r, c)) << table.toStdString() << r << c;
        }
    }
    // A single table of a saved package, under another prefix.
    vo::zipfile::ZipReader reader;
    ASSERT_TRUE(reader.openData(zip));
    // The package was written under R01; the table is read by that prefix and created under V02,
    // so it doesn't collide with the R01 tables extracted above.
    EXPECT_TRUE(ds->extractdbtablefromzip(reader, QStringLiteral("V02"), QStringLiteral("assets"), err, QStringLiteral("R01"),
                                          QString(), tedbabsolute));
    EXPECT_EQ(count(QStringLiteral("V02_assets")), 2);
    EXPECT_FALSE(ds->extractdbtablefromzip(reader, QStringLiteral("V02"), QStringLiteral("none"), err, QString(), QString(), tedbabsolute));
    EXPECT_EQ(err, QStringLiteral("Table Structure Not Found"));
    // A reader that was never opened is reported through the return value and the error text,
    // without an exception.
    vo::zipfile::ZipReader closed;
    EXPECT_FALSE(ds->extractdbtablefromzip(closed, QStringLiteral("V02"), QStringLiteral("assets"), err, QString(), QString(), tedbabsolute));
    EXPECT_EQ(err, QStringLiteral("ZIP File not Active"));
}

namespace {

// Counts creations and deletions so that the test can check that they pair up.
struct FakeMap : adatamapengine {
    int created = 0, deleted = 0;
    ttatukmapsearchobject* createsearchobject() override
    {
        ++created;
        // The map's own address under another type: enough for a non-null pointer that can be
        // handed back, but there is no real search object behind it.
        return reinterpret_cast<ttatukmapsearchobject*>(this);
    }
    void deletesearchobject(ttatukmapsearchobject*) override { ++deleted; }
};

} // namespace

TEST_F(DataSystem, EnginesAreOptionalAndAFailingOneIsLeftOut)
{
    FakeMap map;
    // Registrations are global and are looked up when a module is constructed, so they come before
    // it.
    registermapengine(&map);
    registervideoimageenginefactory([](auniversalerrorwrite, const QString&, const QString&) -> std::unique_ptr<adatavideoimageengine> {
        // The module's constructor must catch this: ImageEngine stays null and the rest of the
        // set-up goes on.
        throw std::runtime_error("no codecs");
    });
    QStringList errs;
    {
        Tdatasystem m;
        m.ferrorproc = [&](const QString& t, const std::exception*) { errs << t; };
        EXPECT_NE(m.PosDescription, nullptr);
        EXPECT_EQ(m.ImageEngine, nullptr);
        // The steps after and before the engine still ran.
        EXPECT_EQ(m.directionimages->count(), 72);
        EXPECT_EQ(m.stdstatusimages->count(), 11);
        EXPECT_EQ(m.googledirectionlist.size(), 20);
        // Declared after the module and so destroyed before it; it is deregistered first, leaving
        // no pointer to a dead object.
        QObject frame;
        m.RegisterVideoReplayFrame(7, &frame);
        EXPECT_EQ(m.FindVideoReplayFrame(7), &frame);
        m.DeRegisterVideoReplayFrame(7);
        EXPECT_EQ(m.FindVideoReplayFrame(7), nullptr);
    }
    // The map is local to this test, so a registration left behind would dangle for modules made
    // by later tests.
    registermapengine(nullptr);
    registervideoimageenginefactory({});
    EXPECT_EQ(map.created, 1);
    EXPECT_EQ(map.deleted, 1);
}

TEST(DataSystemMessages, DisplayInfoTexts)
{
    // After *KDO* the rest is kept word for word, tags included, and the box stays open. Otherwise
    // TXT gives the message, an ICON that is no number falls back to ttiinfo, and the box closes
    // by itself unless CLOSE says False.
    struct Case {
        QString text;
        QString message;
        ataskicons icon;
        bool autoclose;
    } cases[] = {
        {QStringLiteral("*KDO*<TXT>kept</TXT>"), QStringLiteral("<TXT>kept</TXT>"), ttiinfo, false},
        {QStringLiteral("<TXT>hello</TXT><ICON>1</ICON>"), QStringLiteral("hello"), ttierror, true},
        {QStringLiteral("<TXT>x</TXT><ICON>err</ICON><CLOSE>False</CLOSE>"), QStringLiteral("x"), ttiinfo, false},
        {QStringLiteral("plain text"), QStringLiteral("plain text"), ttiinfo, true},
    };
    for (const Case& c : cases) {
        QString m;
        // Left without a value on purpose of the call: the parser has to set message, icon and
        // close flag on each path, also for plain text.
        ataskicons icon;
        bool close;
        Tdatasystem::parsedisplayinfo(c.text, m, icon, close);
        EXPECT_EQ(m, c.message) << c.text.toStdString();
        EXPECT_EQ(icon, c.icon) << c.text.toStdString();
        EXPECT_EQ(close, c.autoclose) << c.text.toStdString();
    }
}

// The message calls block in a modal loop, so what has to happen while a box is up is set up
// beforehand as a timer that fires inside that loop.
TEST(DataSystemMessages, DialogsCloseThemselvesOrAnswerNo)
{
    Tdatasystem m;
    m.fokautoclosems = 30;
    {
        // The box is shown, then closes by itself; the guard only keeps a broken
        // auto-close from hanging the run, and says so.
        bool shown = false, forced = false;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            // Looks every millisecond and remembers a hit. Text and icon must both match, so
            // another modal window doesn't count.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                shown = shown || (box->text() == QLatin1String("auto") && box->icon() == QMessageBox::Information);
        });
        probe.start(1);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                forced = true;
                w->close();
            }
        });
        guard.start(10000);
        // Longer than the 30 ms used elsewhere, to give the probe time to see the box, and far
        // below the guard's 10 seconds.
        m.fokautoclosems = 200;
        m.showInfoMessage(QStringLiteral("auto"), ttiinfo, true);
        EXPECT_TRUE(shown);
        EXPECT_FALSE(forced);
        m.fokautoclosems = 30;
    }
    // Starts at -1, a value that would remain if the timer never fired while the box was open.
    int tagWhileShown = -1;
    QTimer::singleShot(30, [&] {
        tagWhileShown = m.yesnotag;
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    EXPECT_FALSE(m.askyesnoMessage(QStringLiteral("sure?")));
    // The tag is 1 while the question is open and back at 0 once it is answered.
    EXPECT_EQ(tagWhileShown, 1);
    EXPECT_EQ(m.yesnotag.load(), 0);
    QTimer::singleShot(30, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(m.askyesnoMessage(QStringLiteral("sure?")));
}

// Opening makes the shared managers on the new file; a second opening makes
// them again on the rebuilt file.
TEST_F(DataSystem, OpeningMakesTheManagers)
{
    // The first pass checks the opening done by SetUp, the second the one made at the end of the
    // first pass. The last opening is judged by the error list alone.
    for (int opening = 0; opening < 2; ++opening) {
        EXPECT_TRUE(ds->AssetTableManager && ds->VideoDownloadManager && ds->AlarmManager && ds->NotifyControl);
        // The rebuilt file starts empty, so finding this table in the second pass means that it
        // was created again.
        EXPECT_TRUE(ds->systemdb->tableExists(QStringLiteral("NOTIFYCONTROL")));
        EXPECT_EQ(ds->AssetTableManager->PositionFolder(), dir.filePath(QStringLiteral("data/PositionData")));
        ds->opensystemdatabase();
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// With an engine the module registers its download connection for packages
// while it lives, and takes it back when freed.
TEST_F(DataSystem, EngineDownloadConnectionIsRegisteredWhileTheModuleLives)
{
    auto engine = startfastengine();
    ASSERT_TRUE(engine);
    // Freed before its successor is built; a plain assignment would construct the new module while
    // the old one still had the database open.
    ds.reset();
    ds = std::make_unique<Tdatasystem>();
    ds->fdatafolder = dir.filePath(QStringLiteral("data"));
    // The module gets a plain pointer and the test keeps ownership. It is set before the opening,
    // after which the connection is expected to be registered.
    ds->fcommsengine = engine.get();
    ds->opensystemdatabase();
    EXPECT_NE(downloadchannel(), nullptr);
    // The module must go before the local engine does: ds belongs to the fixture and would
    // otherwise outlive the engine it points to.
    ds.reset();
    EXPECT_EQ(downloadchannel(), nullptr);
}
