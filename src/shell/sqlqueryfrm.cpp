/*
 * Runs typed SQL against the system database from a tool window, shows the rows in a grid and
 * exports them as CSV. The form works over its own second connection to the same database file,
 * and connectsystemdb has to succeed before either query object is used. Text that returns rows
 * goes through openquery into sqlq, which the grid model reads in place; other text is executed by
 * sqlcmd. The model is detached before sqlq is reopened or destroyed, and bindgrid attaches it
 * again. One set of date-marked columns is shared by the form, the model and the CSV writer.
 */
#include "shell/sqlqueryfrm.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/strfunc_dates.h"
#include "platform/codepage/codepage.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "shell/mainfrm_developer.h"

#include <algorithm>

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

// The grid over the rows the query read into memory.
class asqlrowsmodel : public QAbstractTableModel
{
public:
    asqlrowsmodel(QObject* parent, const QSet<int>& datecolumns)
        : QAbstractTableModel(parent), fdatecolumns(datecolumns)
    {
    }

    // Borrows the query without owning it. Null or an inactive query gives an empty grid, so
    // callers pass null before they close or destroy the rows the view is reading.
    void setquery(const vo::db::Query* q)
    {
        // The pointer changes between the two reset calls because the view drops its indexes and
        // asks for the row and column counts again once the reset ends.
        beginResetModel();
        fquery = (q && q->active()) ? q : nullptr;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A valid parent would mean children below a cell, and a flat table has none.
        return (parent.isValid() || !fquery) ? 0 : fquery->recordCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return (parent.isValid() || !fquery) ? 0 : fquery->fieldCount();
    }
    void repaintall()
    {
        // Without rows there is no bottom right cell to name in the signal.
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!fquery || !index.isValid())
            return {};
        const bool isdate = fdatecolumns.contains(index.column());
        if (role == Qt::TextAlignmentRole && isdate)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        // Query rows count from 1 and model rows from 0, while columns count from 0 in both, so
        // the top left grid cell is cell(1, 0).
        const QVariant v = fquery->cell(index.row() + 1, index.column());
        if (isdate)
            return getdatetext(v);
        // Binary values show their size instead of their content: 16 bytes of data read "(16
        // bytes)".
        if (v.typeId() == QMetaType::QByteArray)
            return QStringLiteral("(%1 bytes)").arg(v.toByteArray().size());
        return v;
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (o == Qt::Vertical)
            return section + 1;
        return (fquery && section < fquery->fieldCount()) ? fquery->fieldDefs().at(section).name : QVariant();
    }

private:
    const vo::db::Query* fquery = nullptr;
    // Held by reference, so columns the form adds or clears take effect here at the next repaint.
    // The set has to exist for as long as a query is attached.
    const QSet<int>& fdatecolumns;
};

// Decides by the first word which query object runs the text. Leading brackets and spaces are
// skipped, so "( (SELECT 1))" counts as rows. Whatever starts with neither "select" nor "show" is
// a command and brings nothing to the grid.
asqlstatementkind classifysqlstatement(const QString& text)
{
    const QString plain = text.toLower().trimmed();
    QString unbracketed = text;
    int i = 0;
    while (i < unbracketed.size() && (unbracketed.at(i) == QLatin1Char('(') || unbracketed.at(i).isSpace()))
        ++i;
    unbracketed = unbracketed.mid(i).toLower().trimmed();
    if (unbracketed.startsWith(QLatin1String("select")) && !plain.startsWith(QLatin1String("select into")))
        return asqlstatementkind::rows;
    if (plain.startsWith(QLatin1String("show")))
        return asqlstatementkind::rows;
    return asqlstatementkind::command;
}

// Formats as minutes, comma, seconds, point, milliseconds: 83045 ms gives 1 minute, 83 % 60 = 23
// seconds and 45 ms, so "1,23.045". Minutes do not roll over into hours; one hour reads
// "60,00.000".
QString sqlelapsedtext(qint64 ms)
{
    if (ms < 0)
        ms = 0;
    const qint64 minutes = ms / 60000;
    const qint64 seconds = (ms / 1000) % 60;
    return QStringLiteral("%1,%2.%3")
        .arg(minutes)
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// Turns a packed date number into text for both the grid and the CSV export. Null and 0 mean no
// date and give empty text; a value that is no whole number or no real date gives "ERROR".
QString getdatetext(const QVariant& value)
{
    if (value.isNull())
        return QString();
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    // The range is checked before the cast to 32 bits, which would wrap: 4294967296 would turn
    // into 0 and pass for an empty date.
    if (!ok || n < 0 || n > qint64(0xFFFFFFFF))
        return QStringLiteral("ERROR");
    if (n == 0)
        return QString();
    try {
        const TDateTime when = int2date(static_cast<std::uint32_t>(n));
        const QDate day = DateOf(when);
        const QTime time = TimeOf(when);
        if (!day.isValid() || !time.isValid())
            return QStringLiteral("ERROR");
        // The C locale keeps day and month names in English whatever the system language is.
        return QLocale::c().toString(day, QStringLiteral("ddd dd MMM yyyy ")) + time.toString(QStringLiteral("hh:mm:ss"));
    } catch (const std::exception&) {
        // The grid calls this while painting, and an exception must not travel through Qt's event
        // handling, so it ends as text here.
        return QStringLiteral("ERROR");
    }
}

namespace {

// Doubles inner quotes and wraps the text in a pair, so commas and line breaks stay inside one
// cell: a"b becomes "a""b".
QString csvquoted(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Gives one cell's CSV text. Numbers, dates and booleans stay unquoted and other text is quoted,
// so a null (nothing at all) differs from an empty string (two quotes).
QString csvcell(const QVariant& v, vo::db::FieldType type)
{
    using vo::db::FieldType;
    if (v.isNull())
        return QString();
    const bool numeric = v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Double;
    // Typed columns keep their kind: booleans and day counts are stored as numbers.
    if (type == FieldType::Boolean && numeric)
        return v.toLongLong() != 0 ? QStringLiteral("True") : QStringLiteral("False");
    // This has to come before the switch on the value's own type, which would print the bare day
    // count.
    if ((type == FieldType::Date || type == FieldType::Time || type == FieldType::DateTime) && numeric) {
        const TDateTime when = v.toDouble();
        const QString day = DateOf(when).toString(QStringLiteral("yyyy/MM/dd"));
        const QString time = TimeOf(when).toString(QStringLiteral("hh:mm:ss"));
        return type == FieldType::Date ? day : type == FieldType::Time ? time : day + QLatin1Char(' ') + time;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is written as 0.3.
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy/MM/dd"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    case QMetaType::QByteArray:
        return QString(); // binary fields have no text form
    default:
        return csvquoted(v.toString());
    }
}

} // namespace

// Builds the whole file in memory: a line of quoted field names, then one line per row, each ended
// by CRLF. A result without rows still gives the header line. The text is converted to the
// codepage's bytes once, at the end.
QByteArray sqlcsvbytes(const vo::db::Dataset& data, const QSet<int>& datecolumns)
{
    static const QLatin1String crlf("\r\n");
    QString text;
    const QList<vo::db::FieldDef>& defs = data.fieldDefs();
    QStringList cells;
    for (const vo::db::FieldDef& d : defs)
        cells << csvquoted(d.name);
    text += cells.join(QLatin1Char(',')) + crlf;
    for (int r = 1; r <= data.recordCount(); ++r) {
        cells.clear();
        for (int c = 0; c < defs.size(); ++c) {
            const QVariant v = data.cell(r, c);
            // The date mark wins over the field's type, so a marked column exports the same text
            // the grid shows.
            cells << (datecolumns.contains(c) ? csvquoted(getdatetext(v)) : csvcell(v, defs.at(c).type));
        }
        text += cells.join(QLatin1Char(',')) + crlf;
    }
    return vo::codepage::toBytes(text);
}

// A database passed in wins over the program's own. Both may be missing; the form then still
// opens, with an empty table list, because connectsystemdb returns false.
TSQLQueryform::TSQLQueryform(QWidget* owner, vo::db::Database* systemdb)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint),
      fsystemdb(systemdb ? systemdb : (datasystem ? datasystem->systemdb : nullptr))
{
    setObjectName(QStringLiteral("SQLQueryform"));
    setWindowTitle(QStringLiteral("SQLQueryform"));
    // Closing deletes the form, so it must be created with new and its pointer not used after the
    // close.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    resize(652, 506);

    tablelist = new QListWidget(this);
    tablelist->setObjectName(QStringLiteral("tablelist"));
    datagrid = new QTableView(this);
    datagrid->setObjectName(QStringLiteral("datagrid"));
    fmodel = new asqlrowsmodel(this, fdatecolumns);
    datagrid->setModel(fmodel);
    datagrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    datagrid->setWordWrap(false);
    datagrid->verticalHeader()->setDefaultSectionSize(datagrid->fontMetrics().height() + 6);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(tablelist);
    split->addWidget(datagrid);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 450}); // the list wide enough for the package tables' names

    querymemo = new QPlainTextEdit(this);
    querymemo->setObjectName(QStringLiteral("querymemo"));
    querymemo->setMaximumHeight(110);
    execbtn = new QPushButton(QStringLiteral("Execute"), this);
    execbtn->setObjectName(QStringLiteral("execbtn"));
    refreshbtn = new QPushButton(QStringLiteral("Refresh"), this);
    refreshbtn->setObjectName(QStringLiteral("refreshbtn"));
    abssqlbtn = new QRadioButton(QStringLiteral("Abs SQL"), this);
    abssqlbtn->setChecked(true);
    memsqlbtn = new QRadioButton(QStringLiteral("MEM SQL"), this);
    rmtsqlbtn = new QRadioButton(QStringLiteral("Rmt SQL"), this);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(execbtn);
    buttons->addWidget(refreshbtn);
    buttons->addWidget(abssqlbtn);
    buttons->addWidget(memsqlbtn);
    buttons->addWidget(rmtsqlbtn);
    buttons->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(querymemo, 1);
    bottom->addLayout(buttons);

    timepanel = new QLabel(this);
    timepanel->setObjectName(QStringLiteral("timepanel"));
    timepanel->setAlignment(Qt::AlignCenter);
    timepanel->setFixedWidth(80);
    timepanel->setFrameShape(QFrame::StyledPanel);
    countpanel = new QLabel(this);
    countpanel->setObjectName(QStringLiteral("countpanel"));
    countpanel->setAlignment(Qt::AlignCenter);
    countpanel->setFixedWidth(60);
    countpanel->setFrameShape(QFrame::StyledPanel);
    emptypanel = new QLabel(this);
    emptypanel->setFrameShape(QFrame::StyledPanel);
    auto* status = new QHBoxLayout;
    status->setSpacing(2);
    status->addWidget(timepanel);
    status->addWidget(countpanel);
    status->addWidget(emptypanel, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(bottom);
    layout->addLayout(status);

    fshowmessage = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    // Returns an empty string when the dialog is cancelled, which the export takes as the sign to
    // stop.
    fsavefile = [this](const QString& folder) {
        QFileDialog dialog(this, QString(), folder, QStringLiteral("CSV (*.txt)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.selectFile(QStringLiteral("dataexport.txt"));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                      : QString();
    };

    tablelist->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tablelist, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Export to CSV"), this, [this] { ExporttoCSV1Click(); });
        menu.addAction(QStringLiteral("Copy Table Name"), this, [this] { CopyTableName1Click(); });
        menu.exec(tablelist->viewport()->mapToGlobal(at));
    });
    datagrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(datagrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The column is the one under the pointer when the menu opened.
        const int column = datagrid->indexAt(at).column();
        QMenu menu(this);
        // Over empty grid space the column is -1, which the handler turns away.
        menu.addAction(QStringLiteral("Display Column as Date"), this, [this, column] { DisplayColumnasDate1Click(column); });
        menu.exec(datagrid->viewport()->mapToGlobal(at));
    });
    connect(tablelist, &QListWidget::itemClicked, this, [this] { tablelistClick(); });
    connect(execbtn, &QPushButton::clicked, this, [this] { execbtnClick(); });
    connect(refreshbtn, &QPushButton::clicked, this, [this] { refreshtables(); });
    refreshtables();
}

TSQLQueryform::~TSQLQueryform()
{
    // The model is a child object, deleted by the base class after the form's members are gone.
    // Detached, it touches neither the query nor the set of date columns.
    fmodel->setquery(nullptr);
    // Both queries were built on the connection's raw pointer, so they go before it.
    sqlq.reset();
    sqlcmd.reset();
    fquerydb.reset();
}

// Makes the form's connection follow the system database and returns whether it can be used. A
// memory-only database gives false, as a second connection needs a file to open. Errors from
// opening are thrown to the caller.
bool TSQLQueryform::connectsystemdb()
{
    if (!fsystemdb || !fsystemdb->connected() || fsystemdb->memoryOnly())
        return false;
    // The file name is compared as well, so that a system database now pointing at another file
    // leads to a new connection.
    if (fquerydb && fquerydb->connected() && fquerydb->fileName() == fsystemdb->fileName())
        return true;
    fmodel->setquery(nullptr);
    sqlq.reset();
    sqlcmd.reset();
    auto db = std::make_unique<vo::db::Database>();
    db->setFileName(fsystemdb->fileName());
    db->setDatabaseName(QStringLiteral("sqlquerydb"));
    // Read-write on the existing file, its journal left as the program set it.
    db->setOpenMode(vo::db::Database::OpenMode::keepjournal);
    // Typed statements reach no other file and no engine setting.
    db->setRestricted(true);
    db->open();
    // This assignment destroys the former connection, which is why the grid and the queries let go
    // of it above.
    fquerydb = std::move(db);
    sqlq = std::make_unique<vo::db::Query>(fquerydb.get());
    sqlcmd = std::make_unique<vo::db::Query>(fquerydb.get());
    return true;
}

void TSQLQueryform::refreshtables()
{
    try {
        // Cleared before connecting, so a failure leaves an empty list and not the names of an
        // earlier database.
        tablelist->clear();
        if (!connectsystemdb())
            return;
        QStringList names = fquerydb->tableNames();
        names.sort(Qt::CaseInsensitive);
        tablelist->addItems(names);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TSQLQueryform.refreshtables : ") + Tdatasystem::errortext(e), &e);
    }
}

// Needs a successful connectsystemdb first, as sqlq is used unchecked. It leaves the grid
// detached, also when the statement throws, so callers follow it with bindgrid.
void TSQLQueryform::openquery(const QString& sql)
{
    fmodel->setquery(nullptr);
    fdatecolumns.clear(); // the new fields carry no date marker
    sqlq->close();
    sqlq->setSQL(sql);
    sqlq->open();
}

// Also runs after a failed statement: sqlq is then inactive, and the model shows an empty grid.
void TSQLQueryform::bindgrid()
{
    fmodel->setquery(sqlq.get());
    // Columns as wide as their texts (measured over the first rows), within reason.
    datagrid->horizontalHeader()->setResizeContentsPrecision(200);
    datagrid->resizeColumnsToContents();
    // Caps each column at 300 pixels: one measured at 720 shrinks to 300, one at 120 keeps its
    // width.
    for (int c = 0; c < fmodel->columnCount(); ++c)
        datagrid->setColumnWidth(c, std::min(datagrid->columnWidth(c), 300));
}

void TSQLQueryform::showrowcount()
{
    // The English locale groups thousands with commas, so 12345 rows read "12,345".
    countpanel->setText(QLocale(QLocale::English).toString(sqlq && sqlq->active() ? sqlq->recordCount() : 0));
}

void TSQLQueryform::tablelistClick()
{
    QListWidgetItem* item = tablelist->currentItem();
    if (!item)
        return;
    try {
        if (!connectsystemdb())
            return;
        // Quoting keeps a table name with spaces or one equal to an SQL keyword a single
        // identifier.
        openquery(QStringLiteral("SELECT * FROM ") + vo::db::quoteIdentifier(item->text()));
        showrowcount();
    } catch (const std::exception& e) {
        fshowmessage(QStringLiteral("Error : ") + Tdatasystem::errortext(e));
    }
    bindgrid();
}

// Runs the memo's text and shows how long it took. A failure is kept as text until the wait cursor
// is gone, so the message box does not open under it.
void TSQLQueryform::execbtnClick()
{
    bool connected = false;
    try {
        connected = connectsystemdb();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TSQLQueryform.execbtnClick : ") + Tdatasystem::errortext(e), &e);
    }
    if (!connected) {
        fshowmessage(QStringLiteral("System Database is not connected"));
        return;
    }
    timepanel->clear();
    countpanel->setText(QStringLiteral("0"));
    // Override cursors stack, so this call needs its matching restore below; no return may be put
    // between the two.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer started;
    started.start();
    const QString text = querymemo->toPlainText();
    QString failure;
    try {
        if (classifysqlstatement(text) == asqlstatementkind::rows) {
            openquery(text);
            showrowcount();
        } else {
            // A separate query object leaves sqlq open, so rows from an earlier select stay in the
            // grid after a command.
            sqlcmd->setSQL(text);
            sqlcmd->execSQL();
        }
    } catch (const std::exception& e) {
        failure = QStringLiteral("Error : ") + Tdatasystem::errortext(e);
    }
    bindgrid();
    // Read after bindgrid, so the time covers filling and sizing the grid as well as the
    // statement.
    timepanel->setText(sqlelapsedtext(started.elapsed()));
    QApplication::restoreOverrideCursor();
    if (!failure.isEmpty())
        fshowmessage(failure);
}

void TSQLQueryform::DisplayColumnasDate1Click(int column)
{
    try {
        if (!sqlq || !sqlq->active() || sqlq->isEmpty() || column < 0 || column >= sqlq->fieldCount())
            return;
        // Changes only how the numbers are shown, not the data. Marking a column twice has no
        // further effect, and the mark lasts until openquery clears the set.
        fdatecolumns.insert(column);
        fmodel->repaintall();
        datagrid->viewport()->update();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TSQLQueryform.DisplayColumnasDate1Click : ") + Tdatasystem::errortext(e), &e);
    }
}

void TSQLQueryform::CopyTableName1Click()
{
    if (QListWidgetItem* item = tablelist->currentItem())
        QGuiApplication::clipboard()->setText(item->text());
}

// Writes the result now held in sqlq, including its date marks. The list's selected table plays no
// part until a click has opened it.
void TSQLQueryform::ExporttoCSV1Click()
{
    try {
        if (!sqlq || !sqlq->active())
            return;
        const QString target = fsavefile(options().logfilesfolder);
        if (target.isEmpty())
            return;
        if (QFile::exists(target) && !QFile::remove(target))
            throw std::runtime_error(("Unable to replace " + target).toStdString());
        QSaveFile out(target);
        // QSaveFile writes to a temporary file that takes the target's name at commit. The chain
        // stops at the first step that fails, and without a commit the partial output is
        // discarded.
        if (!out.open(QIODevice::WriteOnly) || out.write(sqlcsvbytes(*sqlq, fdatecolumns)) < 0 || !out.commit())
            throw std::runtime_error(("Unable to write " + target + " : " + out.errorString()).toStdString());
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TSQLQueryform.ExporttoCSV1Click : ") + Tdatasystem::errortext(e), &e);
    }
}

// Has to run before the form is first requested through the factory. Passing no database makes the
// constructor fall back to the one in datasystem at the time the form is created.
void registersqlqueryformfactory()
{
    registersqlqueryform([](QWidget* owner) -> QWidget* { return new TSQLQueryform(owner); });
}
