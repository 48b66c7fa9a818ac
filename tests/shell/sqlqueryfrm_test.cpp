// The SQL tool of the debug menu over a system database file of the test.

#include "shell/sqlqueryfrm.h"

#include "foundation/strfunc_dates.h"
#include "platform/db/sqlitedb.h"
#include "support/qtwait.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

namespace {

TEST(SqlQuery, StatementsAreClassifiedAsRowsOrCommands)
{
    using k = asqlstatementkind;
    // Leading spaces, opening brackets and letter case do not affect the result. SELECT INTO
    // counts as a command although it starts with SELECT, and so does an empty text.
    const std::pair<const char*, k> cases[] = {
        {"SELECT * FROM t", k::rows},
        {"  select 1", k::rows},
        {"((  Select a FROM t) UNION (SELECT b FROM u))", k::rows},
        {"SELECT INTO x FROM t", k::command},
        {"  select into x from t", k::command},
        {"SHOW TABLES", k::rows},
        {"UPDATE t SET a = 1", k::command},
        {"delete from t", k::command},
        {"CREATE TABLE x (a INTEGER)", k::command},
        {"", k::command},
    };
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(classifysqlstatement(QString::fromLatin1(text)), kind) << text;
    // The text is minutes, a comma, two-digit seconds and three-digit milliseconds: 61250 ms is 1
    // minute, 1 second and 250 ms, so "1,01.250".
    EXPECT_EQ(sqlelapsedtext(0), "0,00.000");
    EXPECT_EQ(sqlelapsedtext(61250), "1,01.250");
    EXPECT_EQ(sqlelapsedtext(9 * 60000 + 59999), "9,59.999");
}

// Gives each test its own database file and a window over it. Members are destroyed in reverse
// order, so the form goes before the database it points to, and the database before the folder
// that holds its file.
class SqlQueryWindow : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    vo::db::Database db;
    std::unique_ptr<TSQLQueryform> form;
    QStringList messages;

    void SetUp() override
    {
        db.setFileName(dir.filePath("system.db"));
        db.open();
        db.execute("CREATE TABLE assets (id INTEGER, name VARCHAR(20))");
        db.execute("CREATE TABLE Alarms (id INTEGER)");
        // One transaction around all the inserts spares a commit to disk for each of the 1234
        // rows.
        db.execute("BEGIN");
        vo::db::Statement ins(db, "INSERT INTO assets VALUES (?, ?)");
        for (int i = 1; i <= 1234; ++i) {
            ins.bind(1, i);
            ins.bind(2, QStringLiteral("Truck %1").arg(i));
            ins.step();
            // A stepped statement has to be reset before it can take the next row's values.
            ins.reset();
        }
        db.execute("COMMIT");
        form = std::make_unique<TSQLQueryform>(nullptr, &db);
        // Collects the messages in a list, so a test can check them and no message box waits for a
        // click.
        form->fshowmessage = [this](const QString& t) { messages << t; };
    }
    // Gives -1 when no row comes back, so that case cannot pass for a count of 0.
    int count(const char* sql)
    {
        vo::db::Statement st(db, QString::fromLatin1(sql));
        return st.step() ? st.column(0).toInt() : -1;
    }
    // Goes through the memo and the button, the way a user runs a statement.
    void run(const QString& sql)
    {
        form->querymemo->setPlainText(sql);
        QTest::mouseClick(form->execbtn, Qt::LeftButton);
    }
    int gridrows() const { return form->datagrid->model()->rowCount(); }
    QString cell(int row, int column) const
    {
        return form->datagrid->model()->index(row, column).data().toString();
    }
};

TEST_F(SqlQueryWindow, ListsTablesAndShowsATableOrAQuery)
{
    EXPECT_EQ(form->windowTitle(), "SQLQueryform");
    ASSERT_EQ(form->tablelist->count(), 2);
    // The list is sorted by name: Alarms was created after assets but comes first.
    EXPECT_EQ(form->tablelist->item(0)->text(), "Alarms");
    EXPECT_EQ(form->tablelist->item(1)->text(), "assets");

    form->tablelist->setCurrentRow(1);
    // Selecting the row in code is not a click, so the handler is called directly to load the
    // table.
    form->tablelistClick();
    EXPECT_EQ(gridrows(), 1234);
    EXPECT_EQ(form->countpanel->text(), "1,234");
    EXPECT_EQ(form->datagrid->model()->headerData(1, Qt::Horizontal).toString(), "name");
    EXPECT_EQ(cell(0, 1), "Truck 1");

    // Ids 1231 to 1234 match, which makes four rows, and the descending order puts Truck 1234 on
    // top. The selected columns are swapped, so column 0 is now the name.
    run("  select name, id from assets where id > 1230 order by id desc");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(gridrows(), 4);
    EXPECT_EQ(cell(0, 0), "Truck 1234");
    EXPECT_EQ(form->countpanel->text(), "4");
    EXPECT_FALSE(form->timepanel->text().isEmpty());

    // A table created after the window opened shows after "Refresh".
    db.execute("CREATE TABLE later (a INTEGER)");
    // The list does not follow the database by itself; the button reads it again and finds later
    // beside the first two tables.
    QTest::mouseClick(form->refreshbtn, Qt::LeftButton);
    EXPECT_EQ(form->tablelist->count(), 3);
}

// Commands run on the system database and leave the grid showing the last
// result; nothing reaches another file or an engine setting, a text of several
// statements is refused, and every failure still shows the time and gives the
// cursor back.
TEST_F(SqlQueryWindow, CommandsRunAndRestrictedStatementsAreRefused)
{
    // These three rows are the reference: each command below must leave them in the grid.
    run("SELECT id, name FROM assets WHERE id <= 3");
    ASSERT_EQ(gridrows(), 3);
    for (const char* sql : {"UPDATE assets SET name = 'changed' WHERE id = 2", "DELETE FROM assets WHERE id > 1000",
                            "CREATE TABLE made (a INTEGER)", "DROP TABLE Alarms"}) {
        run(QString::fromLatin1(sql));
        EXPECT_TRUE(messages.isEmpty()) << sql << ": " << messages.join('|').toStdString();
        EXPECT_EQ(gridrows(), 3) << sql;
        // The grid keeps the old result and does not query again, so row 2 still reads "Truck 2"
        // after the update has renamed it in the table.
        EXPECT_EQ(cell(1, 1), "Truck 2") << sql;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM assets WHERE name = 'changed' AND id = 2"), 1);
    // Of 1234 rows, the 234 with an id above 1000 are gone.
    EXPECT_EQ(count("SELECT COUNT(*) FROM assets"), 1000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'made'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'Alarms'"), 0);

    const QString other = dir.filePath("other.db");
    const QString refused[] = {
        QStringLiteral("ATTACH DATABASE '%1' AS other").arg(other),
        QStringLiteral("VACUUM INTO '%1'").arg(other),
        QStringLiteral("PRAGMA journal_mode=DELETE"),
        QStringLiteral("UPDATE assets SET name = 'a'; UPDATE assets SET name = 'b'"),
        // A failing query leaves the grid empty, so these come last.
        QStringLiteral("SELECT load_extension('%1')").arg(dir.filePath("ext.so")),
        QStringLiteral("SELECT nothing FROM nowhere"),
    };
    for (const QString& sql : refused) {
        messages.clear();
        // Emptied before each run, as is the message list, so the checks below cannot pass on what
        // an earlier statement left there.
        form->timepanel->clear();
        run(sql);
        ASSERT_EQ(messages.size(), 1) << sql.toStdString();
        EXPECT_TRUE(messages[0].startsWith("Error : ")) << messages[0].toStdString();
        EXPECT_FALSE(form->timepanel->text().isEmpty()) << sql.toStdString();
        // Override cursors stack, so null means that every one set during the run was taken off
        // again, on the failing path too.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << sql.toStdString();
        // A refused command keeps the earlier three rows, while a failing query clears the grid,
        // so the row count is checked for commands alone.
        if (classifysqlstatement(sql) == asqlstatementkind::command)
            EXPECT_EQ(gridrows(), 3) << sql.toStdString();
    }
    EXPECT_FALSE(QFile::exists(other));
    // A text of two statements is refused as a whole: not even its first update has run.
    EXPECT_EQ(count("SELECT COUNT(*) FROM assets WHERE name IN ('a', 'b')"), 0);
    vo::db::Statement mode(db, "PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.column(0).toString(), "wal");
}

TEST_F(SqlQueryWindow, ColumnsShownAsDatesAndExportedAsCsv)
{
    // 25 Oct 2026 13:04:05 packed: day count and seconds of the day.
    const auto stamp = date2int(EncodeDateTime(QDate(2026, 10, 25), QTime(13, 4, 5)));
    // The columns cover the cases of the date display: at holds a real stamp in one row and 0 in
    // the other, zero is 0 in both, and label holds text that is no number.
    db.execute("CREATE TABLE events (id INTEGER, name VARCHAR(20), at INTEGER, zero INTEGER, label VARCHAR(5))");
    vo::db::Statement ins(db, "INSERT INTO events VALUES (?, ?, ?, 0, ?)");
    const std::tuple<int, QString, QVariant, QString> rows[] = {
        {1234, QStringLiteral("Say \"hi\", caf\u00e9"), QVariant(qint64(stamp)), QStringLiteral("x")},
        {-5, QStringLiteral("plain"), QVariant(qint64(0)), QStringLiteral("abc")},
    };
    for (const auto& [id, name, at, label] : rows) {
        ins.bind(1, id);
        ins.bind(2, name);
        ins.bind(3, at);
        ins.bind(4, label);
        ins.step();
        ins.reset();
    }
    run("SELECT * FROM events ORDER BY id DESC");
    ASSERT_EQ(gridrows(), 2);
    for (int c : {2, 3, 4})
        form->DisplayColumnasDate1Click(c);
    EXPECT_EQ(cell(0, 2), "Sun 25 Oct 2026 13:04:05");
    // A value of 0 stands for no date and shows as blank, while text that cannot be read as a
    // stamp shows as ERROR.
    EXPECT_EQ(cell(1, 2), "");
    EXPECT_EQ(cell(0, 3), "");
    EXPECT_EQ(cell(1, 3), "");
    EXPECT_EQ(cell(0, 4), "ERROR");
    EXPECT_EQ(form->datagrid->model()->index(0, 4).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignLeft,
              Qt::AlignLeft);
    // A column that was not switched keeps its plain value.
    EXPECT_EQ(cell(0, 0), "1234");

    // An existing file of the chosen name is replaced.
    const QString target = dir.filePath("dataexport.txt");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Longer than the export, so leftover bytes would show up in the comparison if the file
        // were overwritten without being cut.
        old.write(QByteArray(5000, 'z'));
    }
    QString askedin;
    // Takes the place of the file dialog: it notes the folder offered and returns the chosen name.
    form->fsavefile = [&](const QString& folder) {
        askedin = folder;
        return target;
    };
    form->ExporttoCSV1Click();
    EXPECT_FALSE(askedin.isEmpty());
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The export writes what the grid shows, so switched columns come out as date text, blanks and
    // ERROR. Numbers stay bare, while text and headers are quoted with inner quotes doubled. Lines
    // end in CR LF, and the accented letter is the single byte E9, not the two bytes of UTF-8.
    EXPECT_EQ(written.readAll(), QByteArray("\"id\",\"name\",\"at\",\"zero\",\"label\"\r\n"
                                            "1234,\"Say \"\"hi\"\", caf\xe9\",\"Sun 25 Oct 2026 13:04:05\",\"\",\"ERROR\"\r\n"
                                            "-5,\"plain\",\"\",\"\",\"ERROR\"\r\n"));
}

TEST(SqlQueryNoDatabase, ExecuteSaysTheSystemDatabaseIsNotConnected)
{
    // This database is never opened. The window must still come up, with an empty table list, and
    // report the problem when a statement is run.
    vo::db::Database closed;
    TSQLQueryform form(nullptr, &closed);
    QStringList messages;
    form.fshowmessage = [&](const QString& t) { messages << t; };
    EXPECT_EQ(form.tablelist->count(), 0);
    form.querymemo->setPlainText("SELECT 1");
    form.execbtnClick();
    // Exactly one message, without the "Error : " prefix that a failing statement gets.
    EXPECT_EQ(messages, QStringList{"System Database is not connected"});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
