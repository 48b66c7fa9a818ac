// The SQL tool of the debug menu over a system database file of the test.

#include "shell/sqlqueryfrm.h"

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

namespace {

TEST(SqlQuery, StatementsAreClassifiedAsRowsOrCommands)
{
    using k = asqlstatementkind;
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
    EXPECT_EQ(sqlelapsedtext(0), "0,00.000");
    EXPECT_EQ(sqlelapsedtext(61250), "1,01.250");
    EXPECT_EQ(sqlelapsedtext(9 * 60000 + 59999), "9,59.999");
}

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
        db.execute("BEGIN");
        vo::db::Statement ins(db, "INSERT INTO assets VALUES (?, ?)");
        for (int i = 1; i <= 1234; ++i) {
            ins.bind(1, i);
            ins.bind(2, QStringLiteral("Truck %1").arg(i));
            ins.step();
            ins.reset();
        }
        db.execute("COMMIT");
        form = std::make_unique<TSQLQueryform>(nullptr, &db);
        form->fshowmessage = [this](const QString& t) { messages << t; };
    }
    int count(const char* sql)
    {
        vo::db::Statement st(db, QString::fromLatin1(sql));
        return st.step() ? st.column(0).toInt() : -1;
    }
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
    EXPECT_EQ(form->tablelist->item(0)->text(), "Alarms");
    EXPECT_EQ(form->tablelist->item(1)->text(), "assets");

    form->tablelist->setCurrentRow(1);
    form->tablelistClick();
    EXPECT_EQ(gridrows(), 1234);
    EXPECT_EQ(form->countpanel->text(), "1,234");
    EXPECT_EQ(form->datagrid->model()->headerData(1, Qt::Horizontal).toString(), "name");
    EXPECT_EQ(cell(0, 1), "Truck 1");

    run("  select name, id from assets where id > 1230 order by id desc");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(gridrows(), 4);
    EXPECT_EQ(cell(0, 0), "Truck 1234");
    EXPECT_EQ(form->countpanel->text(), "4");
    EXPECT_FALSE(form->timepanel->text().isEmpty());

    // A table created after the window opened shows after "Refresh".
    db.execute("CREATE TABLE later (a INTEGER)");
    QTest::mouseClick(form->refreshbtn, Qt::LeftButton);
    EXPECT_EQ(form->tablelist->count(), 3);
}

// The tool reads only: a statement that would change the database, or reach
// another file or an engine setting, is refused and shown, the grid keeps its
// rows, the time is shown and the cursor comes back.
TEST_F(SqlQueryWindow, ChangesAndFailuresAreRefusedAndShown)
{
    run("SELECT id FROM assets WHERE id <= 3");
    ASSERT_EQ(gridrows(), 3);
    const QString attach = QStringLiteral("ATTACH DATABASE '%1' AS other").arg(dir.filePath("other.db"));
    for (const QString& sql : {QStringLiteral("UPDATE assets SET name = 'x'"), QStringLiteral("DELETE FROM assets"),
                               QStringLiteral("CREATE TABLE made (a INTEGER)"), QStringLiteral("DROP TABLE Alarms"),
                               attach, QStringLiteral("PRAGMA journal_mode=DELETE"),
                               QStringLiteral("SELECT nothing FROM nowhere")}) {
        messages.clear();
        form->timepanel->clear();
        run(sql);
        ASSERT_EQ(messages.size(), 1) << sql.toStdString();
        EXPECT_TRUE(messages[0].startsWith("Error : ")) << messages[0].toStdString();
        EXPECT_FALSE(form->timepanel->text().isEmpty()) << sql.toStdString();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << sql.toStdString();
    }
    // Nothing changed, and no other file was made.
    EXPECT_EQ(count("SELECT COUNT(*) FROM assets WHERE name LIKE 'Truck %'"), 1234);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('made', 'Alarms')"), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("other.db")));

    // A refused command leaves the grid showing the last result.
    run("SELECT id FROM assets WHERE id <= 2");
    EXPECT_EQ(gridrows(), 2);
    messages.clear();
    run("DELETE FROM assets");
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(gridrows(), 2);
}

TEST(SqlQueryNoDatabase, ExecuteSaysTheSystemDatabaseIsNotConnected)
{
    vo::db::Database closed;
    TSQLQueryform form(nullptr, &closed);
    QStringList messages;
    form.fshowmessage = [&](const QString& t) { messages << t; };
    EXPECT_EQ(form.tablelist->count(), 0);
    form.querymemo->setPlainText("SELECT 1");
    form.execbtnClick();
    EXPECT_EQ(messages, QStringList{"System Database is not connected"});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
