#pragma once
// The SQL tool of the debug menu: lists the tables of the local system database,
// shows the rows of a table or of a statement the operator types, runs other
// statements, times each run, shows an integer column as a packed date-time and
// exports the grid's rows as comma-separated text. It works on a connection of
// its own to the system database file, restricted as server SQL is: one
// statement per run, and no ATTACH, DETACH, PRAGMA or extension loading, so no
// other file is reached and no engine setting changes.

#include <QDialog>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class asqlrowsmodel;

namespace vo::db {
class Database;
class Dataset;
class Query;
} // namespace vo::db

// How a typed statement runs: one that returns rows opens as a query, any other
// is executed as a command.
enum class asqlstatementkind { rows, command };
asqlstatementkind classifysqlstatement(const QString& text);

// Elapsed time as minutes, seconds and milliseconds: "0,01.250".
QString sqlelapsedtext(qint64 ms);

// A cell of a column shown as a date: a packed date-time as "ddd dd mmm yyyy
// hh:nn:ss", nothing for 0 or NULL, "ERROR" for a value that is no packed date.
QString getdatetext(const QVariant& value);

// The rows of an open dataset as comma-separated text in the code page: a title
// row of field names, strings (and the date columns' texts) in double quotes with
// a quote inside doubled, numbers without grouping and with ".", dates
// "yyyy/mm/dd", booleans "True"/"False", each row ended by CR LF.
QByteArray sqlcsvbytes(const vo::db::Dataset& data, const QSet<int>& datecolumns);

class TSQLQueryform : public QDialog
{
public:
    // systemdb: the database whose file is read (the data module's when null).
    explicit TSQLQueryform(QWidget* owner, vo::db::Database* systemdb = nullptr);
    ~TSQLQueryform() override;

    void refreshtables();
    void tablelistClick();
    void execbtnClick();
    // Shows grid column `column` (0-based) as packed date-times; with no rows
    // in the grid nothing happens.
    void DisplayColumnasDate1Click(int column);
    void CopyTableName1Click();
    void ExporttoCSV1Click();

    QListWidget* tablelist = nullptr;
    QPlainTextEdit* querymemo = nullptr;
    QTableView* datagrid = nullptr;
    QPushButton* execbtn = nullptr;
    QPushButton* refreshbtn = nullptr;
    QLabel* timepanel = nullptr;  // status panel 0: elapsed time
    QLabel* countpanel = nullptr; // status panel 1: row count
    QLabel* emptypanel = nullptr; // status panel 2
    QRadioButton* abssqlbtn = nullptr; // the three source options have no effect
    QRadioButton* memsqlbtn = nullptr;
    QRadioButton* rmtsqlbtn = nullptr;

    // Shows a plain message to the operator (a message box; tests replace it).
    std::function<void(const QString& text)> fshowmessage;
    // Asks for the export file, starting in `folder` (a save dialog; tests
    // replace it); empty when the operator cancels.
    std::function<QString(const QString& folder)> fsavefile;

private:
    // The tool's own connection, opened on first use; false when the system
    // database is not connected.
    bool connectsystemdb();
    void openquery(const QString& sql);
    void bindgrid();
    void showrowcount();

    vo::db::Database* fsystemdb = nullptr;
    std::unique_ptr<vo::db::Database> fquerydb;
    std::unique_ptr<vo::db::Query> sqlq;
    std::unique_ptr<vo::db::Query> sqlcmd;
    asqlrowsmodel* fmodel = nullptr;
    QSet<int> fdatecolumns; // grid fields marked 99: shown and exported as dates
};

// Puts the SQL tool into the debug menu's registry (main window as owner).
void registersqlqueryformfactory();
