#include "shell/sqlqueryfrm.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "shell/mainfrm_developer.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

// The grid over the rows the query read into memory.
class asqlrowsmodel : public QAbstractTableModel
{
public:
    explicit asqlrowsmodel(QObject* parent) : QAbstractTableModel(parent) {}

    void setquery(const vo::db::Query* q)
    {
        beginResetModel();
        fquery = (q && q->active()) ? q : nullptr;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return (parent.isValid() || !fquery) ? 0 : fquery->recordCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return (parent.isValid() || !fquery) ? 0 : fquery->fieldCount();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!fquery || !index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        const QVariant v = fquery->cell(index.row() + 1, index.column());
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
};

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

TSQLQueryform::TSQLQueryform(QWidget* owner, vo::db::Database* systemdb)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint),
      fsystemdb(systemdb ? systemdb : (datasystem ? datasystem->systemdb : nullptr))
{
    setObjectName(QStringLiteral("SQLQueryform"));
    setWindowTitle(QStringLiteral("SQLQueryform"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    resize(652, 506);

    tablelist = new QListWidget(this);
    tablelist->setObjectName(QStringLiteral("tablelist"));
    datagrid = new QTableView(this);
    datagrid->setObjectName(QStringLiteral("datagrid"));
    fmodel = new asqlrowsmodel(this);
    datagrid->setModel(fmodel);
    datagrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    datagrid->setWordWrap(false);
    datagrid->verticalHeader()->setDefaultSectionSize(datagrid->fontMetrics().height() + 6);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(tablelist);
    split->addWidget(datagrid);
    split->setStretchFactor(1, 1);
    split->setSizes({150, 500});

    querymemo = new QPlainTextEdit(this);
    querymemo->setObjectName(QStringLiteral("querymemo"));
    querymemo->setMaximumHeight(110);
    execbtn = new QPushButton(QStringLiteral("Execute"), this);
    execbtn->setObjectName(QStringLiteral("execbtn"));
    refreshbtn = new QPushButton(QStringLiteral("Refresh"), this);
    refreshbtn->setObjectName(QStringLiteral("refreshbtn"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(execbtn);
    buttons->addWidget(refreshbtn);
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
    auto* status = new QHBoxLayout;
    status->addWidget(timepanel);
    status->addWidget(countpanel);
    status->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(bottom);
    layout->addLayout(status);

    fshowmessage = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    connect(tablelist, &QListWidget::itemClicked, this, [this] { tablelistClick(); });
    connect(execbtn, &QPushButton::clicked, this, [this] { execbtnClick(); });
    connect(refreshbtn, &QPushButton::clicked, this, [this] { refreshtables(); });
    refreshtables();
}

TSQLQueryform::~TSQLQueryform()
{
    fmodel->setquery(nullptr);
    sqlq.reset();
    sqlcmd.reset();
    freaddb.reset();
}

bool TSQLQueryform::connectreadonly()
{
    if (!fsystemdb || !fsystemdb->connected() || fsystemdb->memoryOnly())
        return false;
    if (freaddb && freaddb->connected() && freaddb->fileName() == fsystemdb->fileName())
        return true;
    fmodel->setquery(nullptr);
    sqlq.reset();
    sqlcmd.reset();
    auto db = std::make_unique<vo::db::Database>();
    db->setFileName(fsystemdb->fileName());
    db->setDatabaseName(QStringLiteral("sqlquerydb"));
    db->setOpenMode(vo::db::Database::OpenMode::readonly);
    // Typed statements reach no other file and no engine setting.
    db->setRestricted(true);
    db->open();
    freaddb = std::move(db);
    sqlq = std::make_unique<vo::db::Query>(freaddb.get());
    sqlcmd = std::make_unique<vo::db::Query>(freaddb.get());
    return true;
}

void TSQLQueryform::refreshtables()
{
    try {
        tablelist->clear();
        if (!connectreadonly())
            return;
        QStringList names = freaddb->tableNames();
        names.sort(Qt::CaseInsensitive);
        tablelist->addItems(names);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TSQLQueryform.refreshtables : ") + Tdatasystem::errortext(e), &e);
    }
}

void TSQLQueryform::openquery(const QString& sql)
{
    fmodel->setquery(nullptr);
    sqlq->close();
    sqlq->setSQL(sql);
    sqlq->open();
}

void TSQLQueryform::bindgrid()
{
    fmodel->setquery(sqlq.get());
}

void TSQLQueryform::showrowcount()
{
    countpanel->setText(QLocale(QLocale::English).toString(sqlq && sqlq->active() ? sqlq->recordCount() : 0));
}

void TSQLQueryform::tablelistClick()
{
    QListWidgetItem* item = tablelist->currentItem();
    if (!item)
        return;
    try {
        if (!connectreadonly())
            return;
        openquery(QStringLiteral("SELECT * FROM ") + vo::db::quoteIdentifier(item->text()));
        showrowcount();
    } catch (const std::exception& e) {
        fshowmessage(QStringLiteral("Error : ") + Tdatasystem::errortext(e));
    }
    bindgrid();
}

void TSQLQueryform::execbtnClick()
{
    bool connected = false;
    try {
        connected = connectreadonly();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TSQLQueryform.execbtnClick : ") + Tdatasystem::errortext(e), &e);
    }
    if (!connected) {
        fshowmessage(QStringLiteral("System Database is not connected"));
        return;
    }
    timepanel->clear();
    countpanel->setText(QStringLiteral("0"));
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
            sqlcmd->setSQL(text);
            sqlcmd->execSQL();
        }
    } catch (const std::exception& e) {
        failure = QStringLiteral("Error : ") + Tdatasystem::errortext(e);
    }
    bindgrid();
    timepanel->setText(sqlelapsedtext(started.elapsed()));
    QApplication::restoreOverrideCursor();
    if (!failure.isEmpty())
        fshowmessage(failure);
}

void registersqlqueryformfactory()
{
    registersqlqueryform([](QWidget* owner) -> QWidget* { return new TSQLQueryform(owner); });
}
