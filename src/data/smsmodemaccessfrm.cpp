/*
 * Shows the SMS accounts of one user in a grid and lets them be added, credited, edited and
 * deleted. A request through the table manager fills a local table, which openmaintables() reads
 * into the grid's model. A change goes to the service first; once that confirms, the same change
 * is made in the local table and the grid is reloaded from it, without fetching the table again.
 * The spinner doubles as the busy flag that holds back drops and changes, and the stopping flag,
 * set on closing, turns late replies away. New accounts come from agents or organisations dragged
 * from the registered tree.
 */
#include "data/smsmodemaccessfrm.h"

#include "data/datafiles.h"
#include "data/datafiles_tables.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/siteadminservices.h"
#include "data/smsformrequest.h"
#include "foundation/DnDfunc.h"
#include "foundation/addeditfrm.h"
#include "foundation/busywindowfrm.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/uniqueid.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

Tsmsmodemaccessform* smsmodemaccessform = nullptr;

// The grid's rows: the accounts read from the local table.
class asmsaccountmodel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    std::vector<asmsaccountrow> rows;
    // Gives the image number for a row. It is asked at painting time because the number depends on
    // the current row and the selection, which the model does not know.
    std::function<int(int row)> imageindex;
    // Points at the form's image function instead of copying it, so a function assigned after the
    // model was made is still used. While it is empty, column 0 has no picture.
    const std::function<QPixmap(int)>* images = nullptr;

    void setrows(std::vector<asmsaccountrow> list)
    {
        // A reset makes the view drop its selection and current row, so a caller that wants to
        // keep the position must read it first, as openmaintables() does.
        beginResetModel();
        rows = std::move(list);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // The rows are flat: a valid parent is a cell, and cells have no children.
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(rows.size()))
            return {};
        const asmsaccountrow& r = rows[std::size_t(index.row())];
        switch (index.column()) {
        case 0:
            if (role == Qt::DecorationRole && imageindex && images && *images)
                return (*images)(imageindex(index.row()));
            // Gives the image number itself, without needing the image function.
            if (role == Qt::UserRole && imageindex)
                return imageindex(index.row());
            break;
        case 1:
            if (role == Qt::DisplayRole)
                return r.accountname;
            break;
        case 2:
            if (role == Qt::DisplayRole)
                return QString::number(r.balance);
            // The flags are returned as an int, a form a QVariant carries without further
            // registration.
            if (role == Qt::TextAlignmentRole)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            break;
        default:
            break;
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        if (section == 1)
            return QStringLiteral("Account Name");
        if (section == 2)
            return QStringLiteral("Balance");
        return QString();
    }
};

namespace {

// The position in the list is the stored credittype: 0, 1 or 2. Both lists must keep this order,
// because readaccountfields() turns the chosen text back into its position.
constexpr const char* kaccounttypes[] = {"Manual", "Auto-Refresh", "Unlimited"};
constexpr const char* keditaccounttypes[] = {"Manual", "AutoRefresh", "Unlimited"};
const QString kcreditcategory = QStringLiteral("Automated SMS Credit");

QString messageof(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// A stored boolean arrives as a number or as "True"/"False", by the package.
bool variantbool(const QVariant& v)
{
    // Text is handled apart because QVariant's own conversion takes any text but an empty one, "0"
    // and "false" as true, so " 0" would count as true. Here " 0" is trimmed and gives false, "2"
    // gives true, and text that is no number goes to txt2bool.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        bool numeric = false;
        const int n = s.toInt(&numeric);
        return numeric ? n != 0 : txt2bool(s);
    }
    return v.toBool();
}

QString typelist(const char* const (&names)[3])
{
    // Builds the elements D0, D1 and D2 with the three names, then pairs them with the values 0, 1
    // and 2 in the same order.
    QString items;
    for (int i = 0; i < 3; ++i)
        items = addxmltag(items, QStringLiteral("D%1").arg(i), QString::fromLatin1(names[i]));
    return addxmltag(items, QStringLiteral("*DROPVALUES*"), QStringLiteral("0;1;2"));
}

struct aaccountsettings
{
    // These defaults are what the add dialog opens with: type 0 (Manual), day 1, no amount, not
    // incremental.
    int credittype = 0;
    int day = 1;
    int amount = 0;
    bool increment = false;
};

// The account fields of the add and edit dialogs; the edit dialog shows the
// row's values as value and old value.
void addaccountfields(Taddeditform* dlg, const char* const (&names)[3], const aaccountsettings& s, bool edit)
{
    // The type indexes the name list, so a stored value outside it is pulled to the nearest end: 7
    // is shown as type 2, -1 as type 0.
    const int type = std::clamp(s.credittype, 0, 2);
    const QString typetext = QString::fromLatin1(names[type]);
    const QString day = QString::number(s.day);
    const QString amount = QString::number(s.amount);
    const QString inc = bool2txt(s.increment);
    // When adding there is no earlier value, so the old values stay empty.
    auto old = [edit](const QString& v) { return edit ? v : QString(); };
    dlg->addeditobject_EX(QStringLiteral("Account Type"), QString(), typetext, old(typetext),
                          QString::number(type), old(QString::number(type)), QStringLiteral("credittype"),
                          typelist(names), true, false, 0, buildspinrecord(), etpicklist);
    // The three fields below name this category as their parent, so it is added before them.
    dlg->addeditobject(kcreditcategory, QString(), QString(), QString(), QString(), QString(), 0,
                       buildspinrecord(), etcategory);
    dlg->addeditobject(QStringLiteral("Credit Day"), kcreditcategory, day, old(day),
                       QStringLiteral("creditdate"), QString(), 2, buildspinrecord(0, 1, 31, 0, false),
                       etspinedit);
    dlg->addeditobject(QStringLiteral("Credit Amount"), kcreditcategory, amount, old(amount),
                       QStringLiteral("creditamt"), QString(), 5, buildspinrecord(0, 1, 99999, 0, false),
                       etspinedit);
    dlg->addeditobject(QStringLiteral("Incremental Credit"), kcreditcategory, inc, old(inc),
                       QStringLiteral("autoincrement"), QString(), 0, buildspinrecord(), etboolean);
}

QString fielddata(Taddeditform* dlg, const char* name)
{
    const taeditobject* f = dlg->field(dlg->findeditobjectpos(QString::fromLatin1(name)));
    // A missing field reads as empty text, which the number fields then turn into 0.
    return f ? f->Data : QString();
}

aaccountsettings readaccountfields(Taddeditform* dlg)
{
    aaccountsettings s;
    if (const taeditobject* f = dlg->field(dlg->findeditobjectpos(QStringLiteral("credittype")))) {
        // The type is the position of the chosen text in the field's own list, so the second entry
        // gives 1 whichever spelling the dialog used. If the text is not in the list, the field's
        // dropindex is used, and the clamp keeps either result between 0 and 2.
        int pos = int(f->dropdownlist.indexOf(f->Data));
        if (pos < 0)
            pos = f->dropindex;
        s.credittype = std::clamp(pos, 0, 2);
    }
    s.day = fielddata(dlg, "creditdate").toInt();
    s.amount = fielddata(dlg, "creditamt").toInt();
    s.increment = txt2bool(fielddata(dlg, "autoincrement"));
    return s;
}

QString settingspayload(const aaccountsettings& s)
{
    // The service's element names differ from the dialog's field names: the field creditdate is
    // sent as creditday, and autoincrement as creditinc.
    QString p = addxmltag(QString(), QStringLiteral("credittype"), QString::number(s.credittype));
    p = addxmltag(p, QStringLiteral("creditday"), QString::number(s.day));
    p = addxmltag(p, QStringLiteral("creditamt"), QString::number(s.amount));
    return addxmltag(p, QStringLiteral("creditinc"), bool2txt(s.increment));
}

// "D0", "D1", ... of the chosen accounts, with the balances when asked.
QString accountlist(const std::vector<asmsaccountrow>& rows, bool withbalance)
{
    QString list;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // An account without a name is stored locally as a single space (see addclients), and the
        // trim turns it back into empty text for the service.
        QStringList items{QString::number(rows[i].clienttype), QString::number(rows[i].clientid),
                          RTrim(rows[i].accountname)};
        if (withbalance)
            items << QString::number(rows[i].balance);
        list = addxmltag(list, QStringLiteral("D%1").arg(i), buildxmlstr(items, QStringLiteral("DD")));
    }
    return list;
}

Taddeditform* makelocaldialog(QWidget* owner, aeditfunctiontype mode, const QString& requestid,
                              const QString& caption)
{
    // Returns null when the form cannot be created, which each caller reports before giving up.
    // Otherwise the caller runs the dialog, reads its fields and then deletes it.
    Taddeditform* dlg =
        createaddeditform(owner, mode, requestid, caption, {}, {}, QString(), TPoint{}, false, TPoint{});
    if (dlg)
        dlg->flocaladdedit = true;
    return dlg;
}

} // namespace

struct Tsmsmodemaccessform::aaddrequest
{
    // The payload is what the service receives; the clients and the settings are kept beside it so
    // that the same accounts can be inserted locally after the confirmation.
    QString payload;
    QString clients;
    aaccountsettings settings;
};

Tsmsmodemaccessform::Tsmsmodemaccessform(QWidget* owner, TClientCommsEngine* engine)
    : QWidget(owner,
              Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("SMS Account Manage"));
    resize(263, 285);
    stopping = false;
    // While this is set, loading an account list only stores whose it is; the first request waits
    // for showEvent().
    newform = true;

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    assetnamepanel = new QLabel(this);
    assetnamepanel->setFixedHeight(25);
    assetnamepanel->setAlignment(Qt::AlignCenter);
    main->addWidget(assetnamepanel);

    datagrid = new QTableView(this);
    model = new asmsaccountmodel(datagrid);
    model->images = &fimagelist;
    model->imageindex = [this](int row) {
        // Both states are read from the grid at each call, so the icon follows the selection
        // without any data in the model changing.
        const bool current = datagrid->currentIndex().row() == row;
        const bool selected =
            datagrid->selectionModel() && datagrid->selectionModel()->isRowSelected(row, {});
        return clienttypeimage(model->rows[std::size_t(row)].clienttype, current, selected);
    };
    datagrid->setModel(model);
    datagrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    datagrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    datagrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    datagrid->setShowGrid(false);
    datagrid->verticalHeader()->hide();
    datagrid->verticalHeader()->setDefaultSectionSize(datagrid->fontMetrics().height() + 8);
    datagrid->horizontalHeader()->hide();
    datagrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    datagrid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    datagrid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Fixed);
    datagrid->setColumnWidth(0, 26);
    datagrid->setColumnWidth(1, 125);
    datagrid->setColumnWidth(2, 60);
    datagrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // In a scroll area the drag events go to the viewport, not to the view, so the viewport is
    // what accepts them and what the event filter watches.
    datagrid->viewport()->setAcceptDrops(true);
    datagrid->viewport()->installEventFilter(this);
    main->addWidget(datagrid, 1);
    // The icons depend on the selection and on the current row, so a change of either repaints the
    // whole viewport.
    connect(datagrid->selectionModel(), &QItemSelectionModel::selectionChanged, datagrid->viewport(),
            qOverload<>(&QWidget::update));
    connect(datagrid->selectionModel(), &QItemSelectionModel::currentChanged, datagrid->viewport(),
            qOverload<>(&QWidget::update));

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(4, 4, 4, 4);
    mainspinner = new Tsmallspinner(this);
    mainspinner->setToolTip(QStringLiteral("Refresh"));
    mainspinner->setimagetype(ssitfbb16);
    // The spinner also serves as the refresh button; eventFilter() handles its mouse press.
    mainspinner->installEventFilter(this);
    droppanel = new QLabel(QStringLiteral("Drop Here to Add Account"), this);
    droppanel->setAlignment(Qt::AlignCenter);
    droppanel->setFrameShape(QFrame::StyledPanel);
    droppanel->setAcceptDrops(true);
    droppanel->installEventFilter(this);
    cancelbtn = new QPushButton(QStringLiteral("Close"), this);
    bottom->addWidget(mainspinner);
    bottom->addWidget(droppanel, 1);
    bottom->addWidget(cancelbtn);
    main->addLayout(bottom);
    connect(cancelbtn, &QPushButton::clicked, this, &QWidget::close);
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);

    gridmenu = new QMenu(this);
    changebalanceaction = gridmenu->addAction(QStringLiteral("Change Balance"));
    gridmenu->addSeparator();
    editaction = gridmenu->addAction(QStringLiteral("Edit"));
    editaction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    deleteaction = gridmenu->addAction(QStringLiteral("Delete"));
    deleteaction->setShortcut(QKeySequence(Qt::Key_Delete));
    for (QAction* a : {editaction, deleteaction}) {
        // The actions are added to the grid as well as to the menu so that their shortcuts work
        // while the menu is closed, and the context limits them to when the grid or a child of it
        // has the focus.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        datagrid->addAction(a);
    }
    connect(changebalanceaction, &QAction::triggered, this, [this] { ChangeBalance1Click(); });
    connect(editaction, &QAction::triggered, this, [this] { Edit1Click(); });
    connect(deleteaction, &QAction::triggered, this, [this] { Delete1Click(); });
    connect(datagrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { gridmenu->popup(datagrid->viewport()->mapToGlobal(p)); });

    try {
        // The ends come first because the request object below is built from their handlers. They
        // receive the address of tablemanager, which is still empty here and is filled a few lines
        // further down.
        fends = makeformrequestends(
            this, &busy, &tablemanager, &stopping, mainspinner,
            [](const QString& text) { displayinfomsg(text, ttierror, true); }, QStringLiteral("Request has Timed Out"));
        requestcomms = std::make_unique<asmsformrequest>(
            engine, fends->handlers([this](const QString& r) { processrequestmessage(r); }));
    } catch (const std::exception& e) {
        report("FormCreate", e);
    }
    try {
        // Gives this form its own table names in the shared local database. The unique id is
        // padded to eight hexadecimal digits: 255 gives VA000000FF.
        ftableprefix = QStringLiteral("VA%1").arg(quint32(getuniqueid()), 8, 16, QLatin1Char('0')).toUpper();
        // The manager works through the request object made above, so it must be created after it;
        // if that step failed it is given null.
        tablemanager = makeformtablemanager(requestcomms ? requestcomms->object() : nullptr, tablechannel,
                                            ftableprefix, QStringLiteral("SMSCLIENTACCOUNTS"), this,
                                            [this] { tablesloaded(); });
    } catch (const std::exception& e) {
        report("FormCreate", e);
    }
    const aoptionsobj& o = options();
    // The right is worked out once, when the form is created; options changed later do not reach a
    // form that is already open.
    adminallowed =
        computeadminallowed(auserlevel(o.userlevel), afunctionlevel(o.functionlevel), o.userfunctions);
    fformuserid = 0;
    fformusername.clear();
}

Tsmsmodemaccessform::~Tsmsmodemaccessform()
{
    // Set before anything is released, so that work still arriving for the form returns at its
    // first check.
    stopping = true;
    // Clears the global only when it names this form, so the next opensmsmodemaccessform() creates
    // a new one instead of using a deleted object.
    if (smsmodemaccessform == this)
        smsmodemaccessform = nullptr;
    try {
        // Goes before the manager and the queries: destroying it detaches the handlers and waits
        // for one that is running, and those handlers use the manager.
        requestcomms.reset();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tsmsmodemaccessform.FormDestroy remove requestcomms : ") + messageof(e),
                  &e);
    }
    // The queries read tables that the manager supplied, so they are released before it.
    mainq.reset();
    lookupq.reset();
    try {
        tablemanager.reset();
        tablechannel.reset();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tsmsmodemaccessform.FormDestroy tablemanager Free : ") + messageof(e), &e);
    }
}

void Tsmsmodemaccessform::report(const char* method, const std::exception& e) const
{
    reportformfault("Tsmsmodemaccessform", method, e);
}

bool Tsmsmodemaccessform::computeadminallowed(auserlevel level, afunctionlevel functionlevel,
                                              std::uint64_t userfunctions)
{
    // The admin right is the bit at position ufadmin in the user's function mask.
    const bool hasadmin = (userfunctions >> ufadmin) & 1u;
    // For system and agent users an administrator passes without the admin bit, while a supervisor
    // needs it. An organisation's user needs both the administrator level and the bit, so a
    // supervisor there is refused even with it. For the remaining levels the bit alone decides.
    switch (level) {
    case ulsystem:
    case ulagent:
        return functionlevel == fladministrator || (functionlevel == flsupervisor && hasadmin);
    case ulorg:
        return functionlevel == fladministrator && hasadmin;
    default:
        return hasadmin;
    }
}

int Tsmsmodemaccessform::clienttypeimage(int clienttype, bool current, bool selected)
{
    // The images lie in blocks by state, and the current row wins over a selected one. An agent
    // (type 1) gets 46 normally, 48 when current and 50 when selected; an organisation (type 2)
    // gets 47, 49 and 51.
    return clienttype + (current ? 47 : selected ? 49 : 45);
}

const std::vector<asmsaccountrow>& Tsmsmodemaccessform::accounts() const
{
    return model->rows;
}

bool Tsmsmodemaccessform::loadsmsmodemaccessclients(std::uint32_t userid, std::uint32_t agentid,
                                                    const QString& username, auserlevel userlevel)
{
    try {
        // A table request still running belongs to the previous call, so the form keeps its user
        // and refuses the new one. A form that has not been shown yet is closed as well, since
        // nobody could see it.
        if (tablemanager && tablemanager->active()) {
            if (newform)
                close();
            return false;
        }
        fformuserid = userid;
        fformagentid = agentid;
        fformuserlevel = userlevel;
        fformusername = username;
        assetnamepanel->setText(username);
        // A form already on screen gets no further first showing, so its request is started here.
        // For a new form showEvent() does it, which avoids sending the request twice.
        if (!newform)
            triggerdatarequest();
        return true;
    } catch (const std::exception& e) {
        report("loadsmsmodemaccessclients", e);
    }
    return false;
}

void Tsmsmodemaccessform::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first showing requests the data; hiding the form and showing it again keeps the
    // rows it has.
    if (newform)
        triggerdatarequest();
    newform = false;
}

void Tsmsmodemaccessform::closeEvent(QCloseEvent* event)
{
    // Set ahead of the base call because the form is deleted on closing, and replies can still
    // arrive before that happens.
    stopping = true;
    QWidget::closeEvent(event);
}

void Tsmsmodemaccessform::triggerdatarequest()
{
    if (stopping || !tablemanager)
        return;
    try {
        // The form's user id selects the accounts. The spinner runs from here until the request
        // ends, and the rows arrive later through tablesloaded().
        sendformtablerequest(*tablemanager, mainspinner, fformuserid, QStringLiteral("Error : Unable to Request Data"));
    } catch (const std::exception& e) {
        report("triggerdatarequest", e);
    }
}

void Tsmsmodemaccessform::tablesloaded()
{
    if (stopping)
        return;
    openmaintables();
}

void Tsmsmodemaccessform::openmaintables()
{
    try {
        if (!datasystem || !datasystem->systemdb)
            return;
        if (!mainq)
            mainq = std::make_unique<vo::db::Query>(datasystem->systemdb);
        mainq->close();
        std::vector<asmsaccountrow> rows;
        // Without the table the row list stays empty, and the grid is cleared instead of keeping
        // the accounts of an earlier load.
        if (datasystem->systemdb->tableExists(accountstable())) {
            // Agents (type 1) come before organisations (type 2), each group by name.
            mainq->setSQL(QStringLiteral("SELECT * FROM ") + accountstable() +
                          QStringLiteral(" ORDER BY clienttype,accountname"));
            mainq->open();
            // The columns are found by name, so their order in the delivered table does not
            // matter.
            const int c[] = {mainq->fieldIndex(QStringLiteral("accountid")),
                             mainq->fieldIndex(QStringLiteral("clienttype")),
                             mainq->fieldIndex(QStringLiteral("clientid")),
                             mainq->fieldIndex(QStringLiteral("accountname")),
                             mainq->fieldIndex(QStringLiteral("credittype")),
                             mainq->fieldIndex(QStringLiteral("autodate")),
                             mainq->fieldIndex(QStringLiteral("autocredit")),
                             mainq->fieldIndex(QStringLiteral("autoincrement")),
                             mainq->fieldIndex(QStringLiteral("balance"))};
            // A column that was not found reads as a null value, which becomes 0, false or empty
            // text in the row.
            auto cell = [&](int rec, int column) {
                return column >= 0 ? mainq->cell(rec, column) : QVariant();
            };
            // Records are counted from 1, columns from 0.
            for (int rec = 1; rec <= mainq->recordCount(); ++rec) {
                asmsaccountrow r;
                r.accountid = cell(rec, c[0]).toUInt();
                r.clienttype = cell(rec, c[1]).toInt();
                r.clientid = cell(rec, c[2]).toUInt();
                r.accountname = cell(rec, c[3]).toString();
                r.credittype = cell(rec, c[4]).toInt();
                r.autodate = cell(rec, c[5]).toInt();
                r.autocredit = cell(rec, c[6]).toInt();
                r.autoincrement = variantbool(cell(rec, c[7]));
                r.balance = cell(rec, c[8]).toLongLong();
                rows.push_back(std::move(r));
            }
        }
        // Read before setrows(), whose reset loses it. The clamp then picks the nearest row that
        // still exists: after the last of five rows is deleted, row 4 becomes row 3, and with no
        // current row (-1) the first is taken.
        const int current = datagrid->currentIndex().row();
        model->setrows(std::move(rows));
        if (!model->rows.empty())
            datagrid->setCurrentIndex(model->index(std::clamp(current, 0, int(model->rows.size()) - 1), 1));
        datagrid->horizontalHeader()->setVisible(!model->rows.empty());
    } catch (const std::exception& e) {
        report("openmaintables", e);
    }
}

// ---------------------------------------------------------------- request channel

void Tsmsmodemaccessform::processrequestmessage(const QString& reply)
{
    if (stopping)
        return;
    try {
        vo::debuglog::value(QStringLiteral("Tsmsmodemaccessform processrequestmessage"),
                            ex_changeextchar(reply));
        const asmsreply r = splitsmsreply(reply);
        // These replies are shown but do not end the busy window themselves. It ends through one
        // of the handlers in fends, without OK, so the waiting update counts as failed and the
        // local table is left alone.
        if (r.id == crerror || r.id == crmsgdialog)
            showreplythreaded(r.body, r.id == crmsgdialog);
        else
            fends->commonreply(r, reply);
    } catch (const std::exception& e) {
        report("processrequestmessage", e);
    }
}

bool Tsmsmodemaccessform::runupdaterequest(const QString& dataid, const QString& payload,
                                           const QString& notsenttext)
{
    // The payload is sent packed. When nothing could be sent, no reply will ever end a busy
    // window, so the method returns before opening one.
    if (!requestcomms ||
        !requestcomms->send(buildfuncrequestmsg(dataid, payload, true), std::uint32_t(frequesttimeout))) {
        showmsgwindow(this, ncterror, notsenttext, {});
        return false;
    }
    // Holds back further drops and grid changes until the request has ended; the completed()
    // handler stops it again.
    mainspinner->setactive(true);
    // Events keep running during the wait, so the form can be closed and deleted in it. The
    // pointer is tested first in the return below, so that no member of a deleted form is read.
    // For the same reason a caller that gets false must return without touching the form.
    QPointer<Tsmsmodemaccessform> self(this);
    const int result = busy.wait(this, fbusytimeout);
    return self && !stopping && result == mrOk;
}

// ---------------------------------------------------------------- drag and drop

bool Tsmsmodemaccessform::accountdropkinds(auserlevel level, std::uint32_t agentid, adataoriginset& kinds,
                                           std::optional<std::uint32_t>& agent)
{
    // A system user may add agents and organisations of any agent. An agent's user may add
    // organisations only, and the agent id restricts them to its own. For other levels the result
    // is false and kinds is left as it was.
    agent.reset();
    if (level == ulsystem) {
        kinds = dataoriginbit(doagent) | dataoriginbit(doorg);
        return true;
    }
    if (level == ulagent) {
        kinds = dataoriginbit(doorg);
        agent = agentid;
        return true;
    }
    return false;
}

bool Tsmsmodemaccessform::accounttreedrag(const QMimeData* data, bool checkselection, auserlevel level,
                                          std::uint32_t agentid)
{
    if (!data)
        return false;
    asiteadminservices* services = siteadminservices();
    // Only a drag from the tree the registered frame owns counts; the same kind of tree elsewhere
    // is refused, as is everything while no frame is registered.
    if (!services || !services->tree() || GetTreeFromDataObject(data) != services->tree())
        return false;
    adataoriginset kinds = 0;
    std::optional<std::uint32_t> agent;
    if (!accountdropkinds(level, agentid, kinds, agent))
        return false;
    return !checkselection || services->validvideoaccessDnD(kinds, agent);
}

bool Tsmsmodemaccessform::dragaccepted(const QMimeData* data, bool checkselection) const
{
    try {
        // An active spinner means a request is still under way, and its result would reload the
        // rows that the drop is compared with.
        if (stopping || mainspinner->active() || !adminallowed)
            return false;
        return accounttreedrag(data, checkselection, fformuserlevel, fformagentid);
    } catch (const std::exception& e) {
        report("datagridDragOver", e);
    }
    return false;
}

bool Tsmsmodemaccessform::eventFilter(QObject* watched, QEvent* event)
{
    try {
        // The press is consumed here, so the spinner itself does not see it.
        if (watched == mainspinner && event->type() == QEvent::MouseButtonPress) {
            triggerdatarequest();
            return true;
        }
        if (watched == droppanel || watched == datagrid->viewport()) {
            // The selection is checked while dragging, not again at the drop.
            if (handletreedrop(
                    event, this, [this](const QMimeData* data, bool drop) { return dragaccepted(data, !drop); },
                    [this](QObject* tree) { executeDrop(tree); }))
                return true;
        }
    } catch (const std::exception& e) {
        report("droppanelDragDrop", e);
    }
    return QWidget::eventFilter(watched, event);
}

void Tsmsmodemaccessform::executeDrop(QObject* tree)
{
    // Checked again because the state can have changed since the drag was accepted.
    if (stopping || mainspinner->active())
        return;
    try {
        asiteadminservices* services = siteadminservices();
        adataoriginset kinds = 0;
        std::optional<std::uint32_t> agent;
        if (!tree || !services || services->tree() != tree ||
            !accountdropkinds(fformuserlevel, fformagentid, kinds, agent))
            return;
        // One element per selected node, named A0, A1 and so on, holding kind, id and name in its
        // first three places.
        const QString selection = services->buildvideoaccessselected(kinds, agent);
        const QString nothing = QStringLiteral("No Selected Items found");
        // An empty selection passes the check made while dragging, so it is caught here.
        if (selection.isEmpty()) {
            showmsgwindow(this, nctinfo, nothing, {});
            return;
        }
        QString clients;
        try {
            if (!lookupq)
                lookupq = std::make_unique<vo::db::Query>(datasystem->systemdb);
            lookupq->close();
            lookupq->clearParams();
            lookupq->setSQL(QStringLiteral("SELECT clienttype,clientid FROM ") + accountstable());
            lookupq->open();
            // Keyed by type and id together, because an agent and an organisation can have the
            // same id.
            QSet<QPair<int, quint32>> existing;
            for (int rec = 1; rec <= lookupq->recordCount(); ++rec)
                existing.insert({lookupq->cell(rec, 0).toInt(), lookupq->cell(rec, 1).toUInt()});
            QString name;
            QString value = getfirstxmltag(selection, name);
            while (!name.isEmpty()) {
                const int kind = getxmltag(value, 1).toInt();
                const quint32 id = getxmltag(value, 2).toUInt();
                // The tree's kinds are mapped to the account types, agent to 1 and organisation to
                // 2; other kinds give 0 and are skipped.
                const int clienttype = kind == doagent ? 1 : kind == doorg ? 2 : 0;
                // Accounts already in the table are left out. The rest keep their element names,
                // so the numbering can have gaps: with A0, A1 and A2 dropped and A1 already
                // present, A0 and A2 are sent.
                if (clienttype != 0 && !existing.contains({clienttype, id}))
                    clients = addxmltag(
                        clients, name,
                        buildxmlstr({QString::number(clienttype), QString::number(id), getxmltag(value, 3)},
                                    QStringLiteral("CD")));
                value = getnextxmltag(selection, name);
            }
        } catch (const std::exception& e) {
            // If the existing accounts cannot be read, the whole drop is given up, since a
            // duplicate could no longer be recognised.
            logfaults(QStringLiteral("Tsmsmodemaccessform.executeDrop Check Existing Accounts : ") +
                          messageof(e),
                      &e);
            if (lookupq)
                lookupq->close();
            return;
        }
        lookupq->close();
        // Reached when every dropped item already has an account, so the user sees the same
        // message as for an empty selection.
        if (clients.isEmpty()) {
            showmsgwindow(this, nctinfo, nothing, {});
            return;
        }
        Taddeditform* dlg = makelocaldialog(this, efuncedit, QStringLiteral("AddSMSAccount"),
                                            QStringLiteral("Add SMS Accounts"));
        if (!dlg) {
            if (datasystem)
                datasystem->showInfoMessage(QStringLiteral("Error : Unable to create Account Create Form"),
                                            ttierror, true);
            return;
        }
        addaccountfields(dlg, kaccounttypes, aaccountsettings{}, false);
        const int result = dlg->exec();
        aaddrequest add;
        // The fields belong to the dialog, so they are read before it is deleted, even when the
        // result turns out to be a cancel.
        add.settings = readaccountfields(dlg);
        delete dlg;
        if (result != QDialog::Accepted)
            return;
        add.clients = clients;
        // The account id of a new entry is the id of the user whose list is shown; there is no row
        // yet to take it from, as the other changes do.
        add.payload = addxmltag(QString(), QStringLiteral("accountid"), QString::number(fformuserid)) +
                      settingspayload(add.settings);
        add.payload = addxmltag(add.payload, QStringLiteral("clients"), clients);
        // The request is captured by value because the local one ends with this method. The form
        // is the context, as for the request ends.
        syncexecute([this, add](QObject*) { addclients(add); }, this);
    } catch (const std::exception& e) {
        report("executeDrop", e);
    }
}

void Tsmsmodemaccessform::addclients(const aaddrequest& add)
{
    // A second check, since another request may have started between the dialog and this call.
    if (stopping || mainspinner->active())
        return;
    try {
        if (!runupdaterequest(QStringLiteral("SMSCLIENTACCOUNTSADD"), add.payload,
                              QStringLiteral("Unable to send Update Request")))
            return;
    } catch (const std::exception& e) {
        report("addclients", e);
        return;
    }
    // The service has accepted the accounts by now, so a failure from here on is only logged. The
    // grid then lacks them until the next refresh.
    try {
        QStringList tuples;
        QVariantList values;
        QString name;
        QString value = getfirstxmltag(add.clients, name);
        while (!name.isEmpty()) {
            const QString account = getxmltag(value, 3);
            // Each client adds one group of nine placeholders and nine values in the same order,
            // so two clients give one statement with 18 parameters. Adding a column means changing
            // the group, the values and the column list together.
            tuples << QStringLiteral("(?,?,?,?,?,?,?,?,?)");
            // A missing name is stored as one space. The last value is the opening balance: an
            // Auto-Refresh account (type 1) starts with its credit amount, so 500 gives 500, while
            // the other types start at 0.
            values << QVariant(qint64(fformuserid)) << QVariant(getxmltag(value, 1).toInt())
                   << QVariant(qint64(getxmltag(value, 2).toUInt()))
                   << QVariant(empty(account) ? QStringLiteral(" ") : account)
                   << QVariant(add.settings.credittype) << QVariant(add.settings.day)
                   << QVariant(add.settings.amount) << QVariant(add.settings.increment)
                   << QVariant(add.settings.credittype == 1 ? add.settings.amount : 0);
            value = getnextxmltag(add.clients, name);
        }
        // An INSERT without any group would not be valid SQL.
        if (tuples.isEmpty())
            return;
        vo::db::Query q(datasystem->systemdb);
        // The column autoincrement is quoted because the word is an SQLite keyword.
        q.setSQL(QStringLiteral("INSERT INTO ") + accountstable() +
                 QStringLiteral(" (accountid,clienttype,clientid,accountname,credittype,autodate,autocredit,"
                                "\"autoincrement\",balance) VALUES ") +
                 tuples.join(QLatin1Char(',')));
        // Parameters are numbered from 1, the list from 0.
        for (int i = 0; i < values.size(); ++i)
            q.setParam(i + 1, values[i]);
        q.execSQL();
        openmaintables();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tsmsmodemaccessform.addclients Add clients to local database : ") +
                      messageof(e),
                  &e);
    }
}

// ---------------------------------------------------------------- grid menu

bool Tsmsmodemaccessform::canchange() const
{
    // The non-empty check matters to the menu methods: they use currentaccount() without testing
    // for null, which it returns only when there are no rows.
    return !stopping && !mainspinner->active() && mainq && mainq->active() && !model->rows.empty();
}

const asmsaccountrow* Tsmsmodemaccessform::currentaccount() const
{
    if (model->rows.empty())
        return nullptr;
    // With no current row the index is -1 and the clamp gives the first account. The pointer leads
    // into the model's rows and is lost when they are reloaded, so it must not be kept across a
    // wait.
    const int row = datagrid->currentIndex().row();
    return &model->rows[std::size_t(std::clamp(row, 0, int(model->rows.size()) - 1))];
}

std::vector<asmsaccountrow> Tsmsmodemaccessform::chosenaccounts(int selectedatleast) const
{
    std::vector<asmsaccountrow> chosen;
    const QModelIndexList selected = datagrid->selectionModel()->selectedRows();
    // The selection is used when it has at least the asked number of rows, otherwise the current
    // row alone. With one row selected, a minimum of 2 takes the current row and a minimum of 1
    // takes the selected one.
    if (int(selected.size()) >= selectedatleast) {
        for (const QModelIndex& i : selected)
            if (i.row() >= 0 && i.row() < int(model->rows.size()))
                chosen.push_back(model->rows[std::size_t(i.row())]);
    } else if (const asmsaccountrow* r = currentaccount()) {
        chosen.push_back(*r);
    }
    return chosen;
}

namespace {

// Runs one statement per parameter row, all or none.
void execlocal(const QString& sql, const QList<QVariantList>& rows)
{
    vo::db::Database* db = datasystem->systemdb;
    // Stands outside the try block: if the transaction cannot be started, there is nothing to roll
    // back.
    db->execute(QStringLiteral("BEGIN"));
    try {
        for (const QVariantList& params : rows) {
            vo::db::Query q(db);
            q.setSQL(sql);
            for (int i = 0; i < params.size(); ++i)
                q.setParam(i + 1, params[i]);
            q.execSQL();
        }
        db->execute(QStringLiteral("COMMIT"));
    } catch (...) {
        // Undoes the rows already done, then passes the error on so that the caller logs it and
        // does not reload the grid.
        db->execute(QStringLiteral("ROLLBACK"));
        throw;
    }
}

} // namespace

void Tsmsmodemaccessform::ChangeBalance1Click()
{
    if (!canchange())
        return;
    // Declared outside the first try block because the local update after the confirmation needs
    // the same accounts and amount.
    std::vector<asmsaccountrow> chosen;
    int amount = 0;
    try {
        // Several accounts are changed together only when at least two are selected; otherwise the
        // current one is.
        chosen = chosenaccounts(2);
        if (chosen.empty()) {
            showmsgwindow(this, ncterror, QStringLiteral("No Accounts Selected"), {});
            return;
        }
        Taddeditform* dlg = makelocaldialog(this, efuncadd, QStringLiteral("EditSMSBalance"),
                                            QStringLiteral("Change SMS Balance"));
        if (!dlg) {
            if (datasystem)
                datasystem->showInfoMessage(QStringLiteral("Error : Unable to create Balance Change Form"),
                                            ttierror, true);
            return;
        }
        dlg->addeditobject(QStringLiteral("Credit Amount"), QString(), QStringLiteral("0"), QString(),
                           QStringLiteral("creditamt"), QString(), 5,
                           buildspinrecord(0, 1, 99999, -99999, false), etspinedit);
        const int result = dlg->exec();
        amount = fielddata(dlg, "creditamt").toInt();
        delete dlg;
        // An amount of 0 would change nothing, so it is treated like a cancel.
        if (result != QDialog::Accepted || amount == 0)
            return;
        QString payload =
            addxmltag(QString(), QStringLiteral("accountid"), QString::number(currentaccount()->accountid));
        payload = addxmltag(payload, QStringLiteral("creditamt"), QString::number(amount));
        // The balances sent are those shown before the change; the amount travels separately.
        payload = addxmltag(payload, QStringLiteral("clients"), accountlist(chosen, true));
        if (!runupdaterequest(QStringLiteral("SMSCLIENTACCOUNTSBALANCE"), payload,
                              QStringLiteral("Unable to send Update Request")))
            return;
    } catch (const std::exception& e) {
        report("ChangeBalance1Click", e);
        return;
    }
    try {
        QList<QVariantList> rows;
        // A negative amount takes credit away, but the local balance stops at zero: 30 with -50
        // becomes 0, and 30 with 50 becomes 80.
        for (const asmsaccountrow& a : chosen)
            rows << QVariantList{QVariant(std::max<qint64>(0, a.balance + amount)), QVariant(a.clienttype),
                                 QVariant(qint64(a.clientid))};
        // Type and id together name one account in this form's table, so the statement needs no
        // account id.
        execlocal(QStringLiteral("UPDATE ") + accountstable() +
                      QStringLiteral(" SET balance=? WHERE clienttype=? AND clientid=?"),
                  rows);
        openmaintables();
    } catch (const std::exception& e) {
        logfaults(
            QStringLiteral("Tsmsmodemaccessform.ChangeBalance1Click Change Balance for local database : ") +
                messageof(e),
            &e);
    }
}

void Tsmsmodemaccessform::Edit1Click()
{
    if (!canchange())
        return;
    asmsaccountrow row;
    aaccountsettings s;
    try {
        // A copy, not the pointer, because the dialog and the wait run events in which the rows
        // may be reloaded.
        row = *currentaccount();
        Taddeditform* dlg = makelocaldialog(this, efuncedit, QStringLiteral("EditSMSAccount"),
                                            QStringLiteral("Edit SMS Account"));
        if (!dlg) {
            if (datasystem)
                datasystem->showInfoMessage(QStringLiteral("Error : Unable to create Account Edit Form"),
                                            ttierror, true);
            return;
        }
        // The values follow the order of the settings' members: type, day, amount, increment. The
        // last argument has the dialog keep them as old values too.
        addaccountfields(dlg, keditaccounttypes,
                         aaccountsettings{row.credittype, row.autodate, row.autocredit, row.autoincrement},
                         true);
        const int result = dlg->exec();
        s = readaccountfields(dlg);
        delete dlg;
        if (result != QDialog::Accepted)
            return;
        QString payload = addxmltag(QString(), QStringLiteral("accountid"), QString::number(row.accountid));
        payload = addxmltag(payload, QStringLiteral("clienttype"), QString::number(row.clienttype));
        payload = addxmltag(payload, QStringLiteral("clientid"), QString::number(row.clientid));
        payload = addxmltag(payload, QStringLiteral("clientname"), RTrim(row.accountname));
        // The settings are built as separate elements and simply appended, which leaves them on
        // the same level as the account's own.
        payload += settingspayload(s);
        if (!runupdaterequest(QStringLiteral("SMSCLIENTACCOUNTSEDIT"), payload,
                              QStringLiteral("Unable to send Edit Request")))
            return;
    } catch (const std::exception& e) {
        report("Edit1Click", e);
        return;
    }
    try {
        // The balance is not part of the statement, so an edit leaves it as it was, even when the
        // type becomes Auto-Refresh. The last two values fill the WHERE clause and must stay last.
        execlocal(
            QStringLiteral("UPDATE ") + accountstable() +
                QStringLiteral(
                    " SET credittype=?,autodate=?,autocredit=?,\"autoincrement\"=? WHERE clienttype=? "
                    "AND clientid=?"),
            {QVariantList{s.credittype, s.day, s.amount, s.increment, row.clienttype, qint64(row.clientid)}});
        openmaintables();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tsmsmodemaccessform.Edit1Click Change Edits for local database : ") +
                      messageof(e),
                  &e);
    }
}

void Tsmsmodemaccessform::Delete1Click()
{
    if (!canchange())
        return;
    std::vector<asmsaccountrow> chosen;
    try {
        const int selected = int(datagrid->selectionModel()->selectedRows().size());
        QString question;
        if (selected < 2) {
            const asmsaccountrow* r = currentaccount();
            const QString word = r->clienttype == 0   ? QString()
                                 : r->clienttype == 1 ? QStringLiteral("Agent")
                                 : r->clienttype == 2 ? QStringLiteral("Organisation")
                                                      : QStringLiteral("Unknown");
            question = QStringLiteral("Are you sure you want to delete ") + word + QLatin1Char(' ') +
                       RTrim(r->accountname) + QStringLiteral(" ?");
        } else {
            question = QStringLiteral("Are you sure you want to delete the selected accounts ?");
        }
        // Without the data module the question cannot be asked, and nothing is deleted
        // unconfirmed.
        if (!datasystem || !datasystem->askyesnoMessage(question))
            return;
        chosen = chosenaccounts(1);
        QString payload =
            addxmltag(QString(), QStringLiteral("accountid"), QString::number(currentaccount()->accountid));
        // Here the list leaves the balances out; type, id and name are enough to name the
        // accounts.
        payload = addxmltag(payload, QStringLiteral("delaccounts"), accountlist(chosen, false));
        if (!runupdaterequest(QStringLiteral("SMSCLIENTACCOUNTSDEL"), payload,
                              QStringLiteral("Unable to send Delete Request")))
            return;
    } catch (const std::exception& e) {
        report("Delete1Click", e);
        return;
    }
    try {
        QList<QVariantList> rows;
        // Only type and id are taken, in the order of the placeholders in the statement below.
        for (const asmsaccountrow& a : chosen)
            rows << QVariantList{QVariant(a.clienttype), QVariant(qint64(a.clientid))};
        execlocal(QStringLiteral("DELETE FROM ") + accountstable() +
                      QStringLiteral("  WHERE clienttype=? AND clientid=?"),
                  rows);
        openmaintables();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tsmsmodemaccessform.Delete1Click Delete from local database : ") +
                      messageof(e),
                  &e);
    }
}

Tsmsmodemaccessform* opensmsmodemaccessform(QWidget* mainwindow, TClientCommsEngine* engine,
                                            std::uint32_t userid, std::uint32_t agentid,
                                            const QString& username, auserlevel userlevel)
{
    try {
        // There is one form at a time. An open one is reused and switched to the given user, and
        // its destructor clears the global.
        if (!smsmodemaccessform)
            smsmodemaccessform = new Tsmsmodemaccessform(mainwindow, engine);
        Tsmsmodemaccessform* form = smsmodemaccessform;
        // Must come before the form is shown, because the first showing requests the data of the
        // user stored here. A refusal, such as a table request still running, gives the caller
        // null.
        if (!form->loadsmsmodemaccessclients(userid, agentid, username, userlevel))
            return nullptr;
        if (mainwindow)
            showwindowform(mainwindow, form);
        else
            form->show();
        return form;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("opensmsmodemaccessform : ") + messageof(e), &e);
    }
    return nullptr;
}
