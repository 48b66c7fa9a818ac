#pragma once
// The SQL tool of the debug menu: lists the tables of the local system database,
// shows the rows of a table or of a statement the operator types, and times each
// run. It reads through a read-only connection of its own to the system
// database file, so a statement that would change the database is refused by
// the engine and shown as an error; nothing of the service is reached.

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class asqlrowsmodel;

namespace vo::db {
class Database;
class Query;
} // namespace vo::db

// How a typed statement runs: one that returns rows opens as a query, any other
// is executed as a command.
enum class asqlstatementkind { rows, command };
asqlstatementkind classifysqlstatement(const QString& text);

// Elapsed time as minutes, seconds and milliseconds: "0,01.250".
QString sqlelapsedtext(qint64 ms);

class TSQLQueryform : public QDialog
{
public:
    // systemdb: the database whose file is read (the data module's when null).
    explicit TSQLQueryform(QWidget* owner, vo::db::Database* systemdb = nullptr);
    ~TSQLQueryform() override;

    void refreshtables();
    void tablelistClick();
    void execbtnClick();

    QListWidget* tablelist = nullptr;
    QPlainTextEdit* querymemo = nullptr;
    QTableView* datagrid = nullptr;
    QPushButton* execbtn = nullptr;
    QPushButton* refreshbtn = nullptr;
    QLabel* timepanel = nullptr;  // status panel 0: elapsed time
    QLabel* countpanel = nullptr; // status panel 1: row count

    // Shows a plain message to the operator (a message box; tests replace it).
    std::function<void(const QString& text)> fshowmessage;

private:
    // The read-only connection, opened on first use; false when the system
    // database is not connected.
    bool connectreadonly();
    void openquery(const QString& sql);
    void bindgrid();
    void showrowcount();

    vo::db::Database* fsystemdb = nullptr;
    std::unique_ptr<vo::db::Database> freaddb;
    std::unique_ptr<vo::db::Query> sqlq;
    std::unique_ptr<vo::db::Query> sqlcmd;
    asqlrowsmodel* fmodel = nullptr;
};

// Puts the SQL tool into the debug menu's registry (main window as owner).
void registersqlqueryformfactory();
