/*
 * Builds the panel where a user picks reports, objects, a time period and filters, then sends them
 * as one report request and waits for the acknowledgement. The picked objects live in memory
 * tables of a private database session, and a read-only model shows them in the asset grid. On a
 * request the widgets are read into a plain input struct, buildreportrequest turns that into text,
 * and the text is wrapped, recorded with the notification control and sent through the comms
 * request object. Replies, timeouts and cancellations come back through callbacks that end the
 * wait. These callbacks are tied to falive, and much of the other code checks fstopping, so the
 * destructor has to set both before it frees what they use.
 */
#include "reports/reportselfrme.h"
#include "reports/reportbusy.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/datafiles.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/notifycontrol.h"
#include "data/options.h"
#include "foundation/busywindowfrm.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/uniqueid.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"

#include <QPixmap>
#include <QPainter>
#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QTimeZone>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kselclass = QStringLiteral("Treportselectframe");

// Puts the caller's text in front of the exception's own message and also hands the exception
// itself to logfaults. The text is expected to end with its own separator, as in
// "Treportselectframe.Create : ".
void selfault(const QString& text, const std::exception& e)
{
    logfaults(text + QString::fromUtf8(e.what()), &e);
}

// The order is part of the request: requestinput sends the combo index, not the caption, so Meters
// travels as 0 and Nautical Miles as 4. Both the distance and the point of interest combos use
// this list, so a new unit belongs at the end.
QStringList selunits()
{
    return {QStringLiteral("Meters"), QStringLiteral("Kilometers"), QStringLiteral("Feet"), QStringLiteral("Miles"),
            QStringLiteral("Nautical Miles")};
}

} // namespace

// ---------------------------------------------------------------- grid model

treportdatasetmodel::treportdatasetmodel(vo::db::Query* query, QStringList fields, QStringList titles, QObject* parent)
    : QAbstractTableModel(parent), fquery(query), ffields(std::move(fields)), ftitles(std::move(titles))
{
}

// A valid parent gets no rows because this is a flat table, not a tree. A null or closed query
// also counts as empty, so the grid can be attached even when opening the table failed.
int treportdatasetmodel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !fquery || !fquery->active() ? 0 : fquery->recordCount();
}

int treportdatasetmodel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ffields.size());
}

// Nothing is cached here: each cell is read from the query when the view asks for it. The query
// must therefore stay open while the model is in use, and a change in its rows must be followed by
// reload.
QVariant treportdatasetmodel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !fquery)
        return {};
    // The image column answers the decoration role alone, so its number is not drawn beside the
    // icon. Until an image function is set the column behaves like the others and shows its raw
    // value.
    const bool image = index.column() == fimagecolumn && fimage;
    if (role != (image ? Qt::DecorationRole : Qt::DisplayRole))
        return {};
    // Fields are found by name, so the grid may show fewer columns than the query has. With
    // objtype, objid and descript in the table, grid column 1 is descript, although that is the
    // third field of the query.
    const int column = fquery->fieldIndex(ffields.value(index.column()));
    if (column < 0)
        return {};
    // Model rows count from 0 and query records from 1, so grid row 0 reads record 1. The column
    // index needs no such shift.
    const QVariant value = fquery->cell(index.row() + 1, column);
    if (!image)
        return value;
    const QIcon icon = fimage(value.toInt());
    // An invalid variant tells the view that there is no decoration, whereas a null icon would
    // still be passed on as a value.
    return icon.isNull() ? QVariant() : QVariant(icon);
}

void treportdatasetmodel::setimagecolumn(int column, std::function<QIcon(int value)> image)
{
    // A full reset is needed because the switch changes which role the old and the new image
    // column answer to, and the views have to ask again.
    beginResetModel();
    fimagecolumn = column;
    fimage = std::move(image);
    endResetModel();
}

QVariant treportdatasetmodel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole)
        return ftitles.value(section);
    return {};
}

// The rows are already different in the query when this is called, so nothing stands between begin
// and end. The reset makes the views ask for the row count and cells again; it also drops their
// selection and current index. Refresh the query first, as refreshassetlist does.
void treportdatasetmodel::reload()
{
    beginResetModel();
    endResetModel();
}

// ---------------------------------------------------------------- panel

namespace {

// Image 0 of the panel's list: a small vehicle tile.
QIcon reportobjectimage()
{
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x2F, 0x55, 0x8F));
    painter.setBrush(QColor(0x5B, 0x8F, 0xD6));
    painter.drawRoundedRect(QRectF(1.5, 4.5, 13, 7), 2, 2);
    // The wheels are painted after the body because they overlap it: the body reaches down to y
    // 11.5 and the wheels start at y 10.
    painter.setBrush(QColor(0x30, 0x30, 0x30));
    painter.drawEllipse(QRectF(3, 10, 4, 4));
    painter.drawEllipse(QRectF(9, 10, 4, 4));
    return QIcon(p);
}

} // namespace

// Sets the panel up in stages, each with its own try block, so that a failure is logged and the
// later stages still run. Those stages test the pointers they need, such as cmdq or assetq,
// because an earlier failure leaves them unset. The order matters: widgets first, then the comms
// object, the session and its queries, the tables, and last the queries opened on those tables.
Treportselectframe::Treportselectframe(QWidget* owner, TClientCommsEngine* engine) : QWidget(owner)
{
    setObjectName(QStringLiteral("reportselectframe"));
    // The table names and the session name are all derived from this prefix, which keeps the
    // panels' tables apart. If panelhexid returned 1A2B3C4D, the asset table would be
    // MREP1A2B3C4D_assets.
    tableprefix = QStringLiteral("REP") + panelhexid(8);
    assetlisttable = QStringLiteral("M") + tableprefix + QStringLiteral("_assets");
    userlisttable = QStringLiteral("M") + tableprefix + QStringLiteral("_users");
    // These two values must be read before buildpages runs, since it uses them to decide which
    // options on the General page are visible.
    if (aoptionsobj* o = optionsifcreated()) {
        fdeveloper = o->developer;
        fuserlevel = o->userlevel;
    }
    // The frecord functions are the panel's way to the notification control and can be replaced.
    // This one returns false when there is no notification control, which makes requestbtnClick
    // give up before it sends anything.
    frecord.add = [](const QString& d, const QString& s, const QString& i, std::uint64_t id) {
        return datasystem && datasystem->NotifyControl && datasystem->NotifyControl->addrequest(d, s, i, id);
    };
    frecord.cancel = [](std::uint64_t id) {
        if (datasystem && datasystem->NotifyControl)
            datasystem->NotifyControl->cancelrequest(id);
    };
    frecord.popup = [] {
        if (datasystem && datasystem->NotifyControl)
            datasystem->NotifyControl->triggerpopupmsg();
    };
    try {
        buildpages();
        // An engine passed in by the caller wins, then the data system's engine, then the global
        // one. If none exists the panel still opens, but a request can go out only through
        // fsendhook.
        fengine = engine ? engine : datasystem && datasystem->fcommsengine ? datasystem->fcommsengine : commsengine;
        if (fengine) {
            // The callbacks capture the bare this pointer, so each is wrapped with falive. The
            // destructor ends falive before it does anything else, and that is what keeps them off
            // a deleted panel.
            requestcomms = fengine->addRequestObject(
                QString(), guardedcallback(falive, [this](const QString& reply) { processrequestmessage(reply); }),
                guardedcallback(falive, [this](zqClientRequestObject* r) { requesttimeoutproc(r); }),
                guardedcallback(falive, [this](zqClientRequestObject* r) { requestcommscancel(r); }));
            if (requestcomms)
                requestcomms->setOnRequestsEmpty(
                    guardedcallback(falive, [this](zqClientRequestObject* r) { requestscompleted(r); }));
        }
        tablemanager = std::make_unique<agenerictablemanager>();
        tablemanager->setrequestcmd(QStringLiteral("REPORTSETUP"));
        tablemanager->settableprefix(tableprefix);
        // One session serves the four queries below, so the tables that cmdq creates are the ones
        // the others read. The session has to outlive the queries, and the destructor frees them
        // in that order.
        reportsession = std::make_unique<vo::db::Database>();
        reportsession->setSessionName(QStringLiteral("Session-") + tableprefix);
        reportsession->open();
        assetq = new vo::db::Query(reportsession.get(), this);
        userq = new vo::db::Query(reportsession.get(), this);
        lookupq = new vo::db::Query(reportsession.get(), this);
        cmdq = new vo::db::Query(reportsession.get(), this);
    } catch (const std::exception& e) {
        selfault(QStringLiteral("Treportselectframe.Create : "), e);
    }
    try {
        if (cmdq) {
            // The key is objid alone, so an id can be in the list once, whatever its objtype. The
            // 30 characters of descript are the length to which addreportobject cuts a
            // description.
            cmdq->setSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS MEMORY ") + assetlisttable +
                         QStringLiteral(" (objtype integer,objid integer,descript varchar(30),PRIMARY KEY (objid))"));
            cmdq->execSQL();
            cmdq->setSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS MEMORY ") + userlisttable +
                         QStringLiteral(" (objid integer,descript varchar(30),PRIMARY KEY (objid))"));
            cmdq->execSQL();
        }
    } catch (const std::exception& e) {
        selfault(QStringLiteral("Treportselectform.create Create Memory Tables : "), e);
    }
    try {
        if (assetq) {
            // The sort on descript sets the order of the grid rows, which deletassetmenuClick
            // relies on when it turns a selected row back into a record.
            assetq->setSQL(QStringLiteral("SELECT * FROM ") + assetlisttable + QStringLiteral(" ORDER BY descript"));
            assetq->open();
        }
    } catch (const std::exception& e) {
        selfault(QStringLiteral("Treportselectform.FormCreate Open asset selection table : "), e);
    }
    try {
        if (userq) {
            userq->setSQL(QStringLiteral("SELECT * FROM ") + userlisttable + QStringLiteral(" ORDER BY descript"));
            userq->open();
        }
    } catch (const std::exception& e) {
        selfault(QStringLiteral("Treportselectform.FormCreate Open user selection table : "), e);
    }
    // The objid field is left out of the grid but is still read from assetq when rows are deleted.
    // The image column gets a blank title.
    assetmodel = new treportdatasetmodel(assetq, {QStringLiteral("objtype"), QStringLiteral("descript")},
                                         {QString(), QStringLiteral("Description")}, this);
    fimages = {reportobjectimage()};
    // Objects of the kinds asset, organisation, user and group show image 0
    // of the panel's list; other kinds none.
    assetmodel->setimagecolumn(0, [this](int objtype) {
        // The value comes from the objtype column. Kinds 0 to 3 share the one image, and a kind
        // such as 4 gets a null icon, which the model turns into an empty cell.
        return objtype >= 0 && objtype <= 3 && !fimages.isEmpty() ? fimages.first() : QIcon();
    });
    assetgrid->setModel(assetmodel);
    // Widths are set after the model because the header has no columns to size before that.
    assetgrid->setColumnWidth(0, 26);
    assetgrid->setColumnWidth(1, 120);
    fixedwidth = width();
}

// Takes the panel down in dependency order: callbacks and the wait first, then the comms object,
// the reading queries, the tables, the command query and at last the session. Each step catches
// its own exceptions, because one that left a destructor would end the program and because a
// failed step must not keep the next from running.
Treportselectframe::~Treportselectframe()
{
    // From here on the channel's procedures find the panel gone; one running
    // now ends first.
    falive->end();
    // Set before anything is freed, so that handlers and queued calls that test it return instead
    // of touching queries that are about to go.
    fstopping = true;
    // This is the window requestbtnClick hands to activatebusywindow, so a request may still be
    // waiting on it while the panel is being destroyed.
    if (fbusywindow)
        fbusywindow->terminate();
    try {
        if (requestcomms && fengine && !appterminating) {
            // Removal goes by id, so the id is copied out before the pointer is cleared. While the
            // application is terminating the removal is skipped.
            const QString id = requestcomms->RequestID();
            requestcomms = nullptr;
            fengine->removeRequestObject(id);
        }
    } catch (const std::exception& e) {
        selfault(QStringLiteral("Treportselectframe.Destroy remove requestcomms : "), e);
    }
    // Keeps the address of the member pointer, not its value, so that the loop can both delete the
    // query and set the member to null.
    struct step
    {
        vo::db::Query** q;
        const char* text;
    };
    // The queries that read the tables go before the tables are dropped. The command query is not
    // in this list because it still has to run the DROP statements.
    for (const step& s : {step{&assetq, "Treportselectframe.Destroy free Asset Query : "},
                          step{&userq, "Treportselectframe.Destroy free User Query : "},
                          step{&lookupq, "Treportselectframe.Destroy free Lookup Query : "}}) {
        try {
            delete *s.q;
            *s.q = nullptr;
        } catch (const std::exception& e) {
            selfault(QString::fromLatin1(s.text), e);
        }
    }
    for (const auto& [table, text] : {std::pair{assetlisttable, "Treportselectframe.Destroy Drop AssetLinks Table : "},
                                      std::pair{userlisttable, "Treportselectframe.Destroy Drop UserLinks Table : "}}) {
        try {
            if (cmdq) {
                cmdq->setSQL(QStringLiteral("DROP TABLE IF EXISTS MEMORY ") + table);
                cmdq->execSQL();
            }
        } catch (const std::exception& e) {
            selfault(QString::fromLatin1(text), e);
        }
    }
    try {
        delete cmdq;
        cmdq = nullptr;
    } catch (const std::exception& e) {
        selfault(QStringLiteral("Treportselectframe.Destroy free Command Query : "), e);
    }
    try {
        // Frees the session once the last query that runs on it is gone.
        reportsession.reset();
    } catch (const std::exception& e) {
        selfault(QStringLiteral("Treportselectframe.Destroy free Database Session : "), e);
    }
    try {
        tablemanager.reset();
    } catch (const std::exception& e) {
        selfault(QStringLiteral("Treportselectframe.Destroy tablemanager Free : "), e);
    }
}

// Builds the log prefix from the class name and the handler, so report("addreportobject", e) logs
// "Treportselectframe.addreportobject : " followed by the exception text.
void Treportselectframe::report(const char* handler, const std::exception& e)
{
    selfault(kselclass + QLatin1Char('.') + QString::fromLatin1(handler) + QStringLiteral(" : "), e);
}

// When fmessage is set it takes the place of the message window, so text for the user can be
// caught without a window opening.
void Treportselectframe::message(int kind, const QString& text)
{
    if (fmessage)
        fmessage(kind, text);
    else
        showmsgwindow(this, anotifycontroltypes(kind), text, {});
}

// Creates the widgets that the other methods read without null checks, so it must run before them.
// The page order is fixed by more than looks: the row in the page list is used directly as the
// index in the stack, the Time Period page is tested as index 2 and the Email row is hidden as
// index 6. Inserting a page before either of these means changing those numbers.
void Treportselectframe::buildpages()
{
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(2, 2, 2, 2);
    auto* body = new QHBoxLayout();
    pagelist = new QListWidget(this);
    pagelist->setObjectName(QStringLiteral("pagelist"));
    pagelist->setFixedWidth(110);
    pages = new QStackedWidget(this);
    body->addWidget(pagelist);
    body->addWidget(pages, 1);
    main->addLayout(body, 1);

    // Adds the caption and the page together, which keeps the row numbers of the list and the
    // stack equal.
    auto addpage = [this](const QString& caption, QWidget* page) {
        pagelist->addItem(caption);
        pages->addWidget(page);
    };

    // Reports
    {
        auto* page = new QWidget();
        auto* l = new QVBoxLayout(page);
        reportlist = new QTreeWidget(page);
        reportlist->setObjectName(QStringLiteral("reportlist"));
        reportlist->setColumnCount(2);
        reportlist->setHeaderHidden(true);
        reportlist->header()->setStretchLastSection(false);
        reportlist->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        reportlist->setColumnWidth(1, 30);
        for (const treportsection& s : reportsections()) {
            auto* header = new QTreeWidgetItem(reportlist, {s.caption});
            // Section headers carry 0 and their children carry the report number in the same role.
            // Headers have no check box and cannot be selected, so ticks exist on the children
            // alone.
            header->setData(0, Qt::UserRole, 0);
            header->setData(1, Qt::UserRole, 0);
            header->setFlags(Qt::ItemIsEnabled);
            for (int n : s.numbers) {
                auto* item = new QTreeWidgetItem(header, {reportrecord(n).description});
                item->setData(0, Qt::UserRole, n);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
                item->setCheckState(0, Qt::Unchecked);
            }
            header->setExpanded(false);
        }
        // The signal also fires when code changes a tick, so unselectallreports and
        // setreportchecked need not update the counts themselves. Writing the count raises it
        // again, but for column 1 of an item without a parent, so the test ends the chain there.
        connect(reportlist, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
            if (column == 0 && item->parent())
                updatebadge(item->parent());
        });
        auto* unselect = new QPushButton(QStringLiteral("Unselect All"), page);
        connect(unselect, &QPushButton::clicked, this, [this] { unselectallreports(); });
        l->addWidget(reportlist, 1);
        l->addWidget(unselect);
        addpage(QStringLiteral("Reports"), page);
    }
    // Assets
    {
        auto* page = new QWidget();
        auto* l = new QVBoxLayout(page);
        assetgrid = new QTableView(page);
        assetgrid->setObjectName(QStringLiteral("assetgrid"));
        assetgrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
        assetgrid->setSelectionBehavior(QAbstractItemView::SelectRows);
        assetgrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        assetgrid->verticalHeader()->hide();
        assetgrid->horizontalHeader()->setStretchLastSection(true);
        assetgrid->setAcceptDrops(true);
        assetgrid->viewport()->setAcceptDrops(true);
        // Drag and drop events of an item view arrive at its viewport and not at the grid itself,
        // so the filter is installed there and eventFilter compares against the viewport.
        assetgrid->viewport()->installEventFilter(this);
        // With this policy the grid's actions form its context menu, so the one Delete action
        // serves both the menu and the key. The widget shortcut context limits the key to when the
        // grid has the focus.
        assetgrid->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* del = new QAction(QStringLiteral("Delete"), assetgrid);
        del->setShortcut(QKeySequence(Qt::Key_Delete));
        del->setShortcutContext(Qt::WidgetShortcut);
        connect(del, &QAction::triggered, this, [this] { deletassetmenuClick(); });
        assetgrid->addAction(del);
        auto* clear = new QPushButton(QStringLiteral("Clear"), page);
        connect(clear, &QPushButton::clicked, this, [this] { clearassetstable(); });
        l->addWidget(assetgrid, 1);
        l->addWidget(clear);
        addpage(QStringLiteral("Assets"), page);
    }
    // Time Period
    {
        auto* page = new QWidget();
        auto* g = new QGridLayout(page);
        auto* group = new QButtonGroup(page);
        lastbtn = new QRadioButton(QStringLiteral("The Last"), page);
        daybtn = new QRadioButton(QStringLiteral("Full Day"), page);
        rangebtn = new QRadioButton(QStringLiteral("Range"), page);
        for (QRadioButton* b : {lastbtn, daybtn, rangebtn})
            group->addButton(b);
        lastval = new QSpinBox(page);
        lastval->setRange(1, 999);
        lastval->setValue(1);
        lastunits = new QComboBox(page);
        lastunits->addItems({QStringLiteral("Hour(s)"), QStringLiteral("Day(s)")});
        const QDateTime now = QDateTime::currentDateTime();
        // The three date editors start on the same day because they share one reading of the
        // clock.
        auto dateedit = [page, &now] {
            auto* d = new QDateEdit(now.date(), page);
            d->setDisplayFormat(QStringLiteral("ddd dd MMM yyyy"));
            d->setCalendarPopup(true);
            return d;
        };
        daypicker = dateedit();
        startdate = dateedit();
        enddate = dateedit();
        // With the two dates equal, these defaults make the range cover one full day, from
        // 00:00:00 to 23:59:59.
        starttime = new QTimeEdit(QTime(0, 0, 0), page);
        endtime = new QTimeEdit(QTime(23, 59, 59), page);
        for (QTimeEdit* t : {starttime, endtime})
            t->setDisplayFormat(QStringLiteral(" HH:mm:ss"));
        g->addWidget(lastbtn, 0, 0);
        g->addWidget(lastval, 0, 1);
        g->addWidget(lastunits, 0, 2);
        g->addWidget(daybtn, 1, 0);
        g->addWidget(daypicker, 1, 1, 1, 2);
        g->addWidget(rangebtn, 2, 0);
        g->addWidget(startdate, 2, 1);
        g->addWidget(starttime, 2, 2);
        g->addWidget(enddate, 3, 1);
        g->addWidget(endtime, 3, 2);
        g->setRowStretch(4, 1);
        // Checked before the toggled signals are connected, so the handler does not run for it.
        // That is why updatetimecontrols is called by hand once the page is added.
        daybtn->setChecked(true);
        for (QRadioButton* b : {lastbtn, daybtn, rangebtn})
            connect(b, &QRadioButton::toggled, this, [this, b](bool on) {
                // Switching buttons fires this twice, once for the button going off and once for
                // the one going on. The editors are enabled first because a disabled widget cannot
                // take the focus, and focus moves only for the button going on while the Time
                // Period page is showing.
                updatetimecontrols();
                if (on && pages->currentIndex() == 2)
                    (b == lastbtn ? static_cast<QWidget*>(lastval) : b == daybtn ? daypicker : startdate)->setFocus();
            });
        addpage(QStringLiteral("Time Period"), page);
        updatetimecontrols();
    }
    // General
    {
        auto* page = new QWidget();
        auto* l = new QVBoxLayout(page);
        // Each set of buttons gets its own group box as parent, which makes the buttons exclude
        // each other within that set. The position in out is the value requestinput later sends,
        // and the first button starts checked so that a choice exists.
        auto radios = [page, l](const QString& caption, const QStringList& items, QList<QRadioButton*>& out) {
            auto* box = new QGroupBox(caption, page);
            auto* bl = new QVBoxLayout(box);
            for (const QString& i : items) {
                auto* b = new QRadioButton(i, box);
                bl->addWidget(b);
                out << b;
            }
            out.first()->setChecked(true);
            l->addWidget(box);
        };
        radios(QStringLiteral("Descriptive Position Format"),
               {QStringLiteral("Full"), QStringLiteral("Longitude/Latitude"), QStringLiteral("Simple"), QStringLiteral("None")},
               dpfbtns);
        // Shown in this order; the request numbers them Decimal, DD MM.m, DD MM SS.s, Garmin.
        QList<QRadioButton*> shown;
        radios(QStringLiteral("Geographic Position Format"),
               {QStringLiteral("Decimal"), QStringLiteral("Garmin"), QStringLiteral("DD MM.m"), QStringLiteral("DD MM SS.s")},
               shown);
        // Reorders the buttons from screen order to request order. Garmin is second on the screen,
        // at shown[1], but lands at index 3, so choosing it gives gpf 3; DD MM.m moves from
        // shown[2] to index 1.
        gpfbtns = {shown[0], shown[2], shown[3], shown[1]};
        reportitems = new QGroupBox(QStringLiteral("Report Items"), page);
        auto* il = new QVBoxLayout(reportitems);
        const QStringList names{QStringLiteral("Report"), QStringLiteral("Excel"), QStringLiteral("CSV"), QStringLiteral("PDF")};
        for (int i = 0; i < 4; ++i) {
            repitems[std::size_t(i)] = new QCheckBox(names[i], reportitems);
            il->addWidget(repitems[std::size_t(i)]);
        }
        repitems[0]->setChecked(true);
        // The hidden box keeps its place in repitems, and its unticked state is still read into
        // the request.
        repitems[3]->setVisible(false);
        // At other user levels the box is hidden but its values are still sent, so those requests
        // start from the defaults: Report ticked, the rest not.
        reportitems->setVisible(fuserlevel == 0);
        l->addWidget(reportitems);
        returndevdb = new QCheckBox(QStringLiteral("Return Result Database"), page);
        usedevengine = new QCheckBox(QStringLiteral("Use Development Report Engine"), page);
        returndevdb->setVisible(fdeveloper && fuserlevel == 0);
        usedevengine->setVisible(fdeveloper && fuserlevel == 0);
        l->addWidget(returndevdb);
        l->addWidget(usedevengine);
        l->addStretch(1);
        auto* scroll = new QScrollArea();
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        addpage(QStringLiteral("General"), scroll);
    }
    // Status Selection
    {
        auto* page = new QWidget();
        auto* l = new QVBoxLayout(page);
        statuslist = new QListWidget(page);
        statuslist->setObjectName(QStringLiteral("statuslist"));
        if (userprofile) {
            QList<QPair<QString, int>> items;
            // The index in statuscodes is the status code itself, so it is stored with the
            // description before sorting breaks the link between position and code. Entry 0 is
            // passed over, and inactive codes are not offered.
            for (std::size_t i = 1; i < userprofile->statuscodes.size(); ++i)
                if (userprofile->statuscodes[i].active)
                    items.append({userprofile->statuscodes[i].description, int(i)});
            std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [caption, code] : items) {
                auto* item = new QListWidgetItem(caption, statuslist);
                item->setData(Qt::UserRole, code);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
            }
        }
        auto* buttons = new QGridLayout();
        auto button = [page](const QString& caption) { return new QPushButton(caption, page); };
        QPushButton* all = button(QStringLiteral("Select All"));
        QPushButton* none = button(QStringLiteral("Unselect All"));
        showselected = new QToolButton(page);
        showselected->setText(QStringLiteral("Show only Selected"));
        showunselected = new QToolButton(page);
        showunselected->setText(QStringLiteral("Show only Unselected"));
        // The two buttons are not in an exclusive group, because it must also be possible to have
        // neither pressed. showonlytoggle sets both states to keep them from being down together.
        for (QToolButton* t : {showselected, showunselected})
            t->setCheckable(true);
        QPushButton* alarm = button(QStringLiteral("Alarm Status Events"));
        QPushButton* drive = button(QStringLiteral("Drive Status Events"));
        QPushButton* warn = button(QStringLiteral("Warning Status Events"));
        buttons->addWidget(all, 0, 0);
        buttons->addWidget(none, 0, 1);
        buttons->addWidget(showselected, 1, 0);
        buttons->addWidget(showunselected, 1, 1);
        buttons->addWidget(alarm, 2, 0);
        buttons->addWidget(drive, 2, 1);
        buttons->addWidget(warn, 3, 0);
        connect(all, &QPushButton::clicked, this, [this] { selectallstatus(true); });
        connect(none, &QPushButton::clicked, this, [this] { selectallstatus(false); });
        // The argument is the button's state after the click, so pressing an active filter again
        // passes 0 and shows the full list. Changing the state from code does not emit clicked, so
        // showonlytoggle does not call itself through this.
        connect(showselected, &QToolButton::clicked, this, [this](bool on) { showonlytoggle(on ? 1 : 0); });
        connect(showunselected, &QToolButton::clicked, this, [this](bool on) { showonlytoggle(on ? 2 : 0); });
        connect(alarm, &QPushButton::clicked, this, [this] { quickselect(alarmreportevents); });
        connect(drive, &QPushButton::clicked, this, [this] { quickselect(drivereportevents); });
        connect(warn, &QPushButton::clicked, this, [this] { quickselect(warningreportevents); });
        l->addWidget(statuslist, 1);
        l->addLayout(buttons);
        addpage(QStringLiteral("Status Selection"), page);
    }
    // Area Selection
    {
        auto* page = new QWidget();
        auto* l = new QVBoxLayout(page);
        auto* stops = new QGroupBox(QStringLiteral("Stopped Identifiers"), page);
        auto* sl = new QVBoxLayout(stops);
        stopparked = new QCheckBox(QStringLiteral("Parked"), stops);
        stopstopped = new QCheckBox(QStringLiteral("Stopped"), stops);
        // The doubled ampersand shows as a single one; on its own it would mark a keyboard
        // shortcut.
        stoppoiaoi = new QCheckBox(QStringLiteral("POI && AOI Only"), stops);
        stopparked->setChecked(true);
        stopstopped->setChecked(true);
        for (QCheckBox* c : {stopparked, stopstopped, stoppoiaoi})
            sl->addWidget(c);
        l->addWidget(stops);
        auto* grouping = new QGroupBox(QStringLiteral("Location Grouping"), page);
        auto* gl = new QVBoxLayout(grouping);
        distancegroup = new QGroupBox(QStringLiteral(" Distance"), grouping);
        distancegroup->setCheckable(true);
        distancegroup->setChecked(true);
        auto* dl = new QHBoxLayout(distancegroup);
        distancevalue = new QSpinBox(distancegroup);
        distancevalue->setRange(0, 100000);
        distancevalue->setValue(100);
        distanceunit = new QComboBox(distancegroup);
        distanceunit->addItems(selunits());
        dl->addWidget(distancevalue);
        dl->addWidget(distanceunit);
        paoigroup = new QGroupBox(QStringLiteral(" Points and Areas of Interest"), grouping);
        paoigroup->setCheckable(true);
        paoigroup->setChecked(true);
        gl->addWidget(distancegroup);
        gl->addWidget(paoigroup);
        l->addWidget(grouping);
        auto* area = new QGroupBox(QStringLiteral("Area Selection"), page);
        auto* al = new QGridLayout(area);
        areaselect = new QCheckBox(QStringLiteral(" Area"), area);
        poiselect = new QCheckBox(QStringLiteral(" Point of Interest"), area);
        aoiselect = new QCheckBox(QStringLiteral(" Area of Interest"), area);
        al->addWidget(areaselect, 0, 0, 1, 2);
        // The order Left, Top, Right, Bottom is the index order of areaedges. populatefrommapClick
        // and requestinput use the bare numbers 0 to 3, so the three places must agree.
        const QStringList edges{QStringLiteral("Left"), QStringLiteral("Top"), QStringLiteral("Right"), QStringLiteral("Bottom")};
        for (int i = 0; i < 4; ++i) {
            auto* s = new QDoubleSpinBox(area);
            // Values set from the map are rounded to these five decimals, so the request carries
            // the rounded figure and not the map's exact extent.
            s->setDecimals(5);
            s->setRange(-180, 180);
            areaedges[std::size_t(i)] = s;
            al->addWidget(new QLabel(edges[i], area), 1 + i, 0);
            al->addWidget(s, 1 + i, 1);
        }
        auto* populate = new QPushButton(QStringLiteral("Populate from Map"), area);
        connect(populate, &QPushButton::clicked, this, [this] { populatefrommapClick(); });
        al->addWidget(populate, 5, 0, 1, 2);
        al->addWidget(poiselect, 6, 0, 1, 2);
        poivalue = new QSpinBox(area);
        poivalue->setRange(0, 100000);
        poivalue->setValue(100);
        poiunit = new QComboBox(area);
        poiunit->addItems(selunits());
        al->addWidget(poivalue, 7, 0);
        al->addWidget(poiunit, 7, 1);
        al->addWidget(aoiselect, 8, 0, 1, 2);
        l->addWidget(area);
        l->addStretch(1);
        auto* scroll = new QScrollArea();
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        addpage(QStringLiteral("Area Selection"), scroll);
    }
    // Email (its link stays hidden; its values still travel)
    {
        auto* page = new QWidget();
        auto* l = new QVBoxLayout(page);
        emailrepeat = new QComboBox(page);
        emailrepeat->addItems({QStringLiteral("Disabled"), QStringLiteral("Daily"), QStringLiteral("Weekly"), QStringLiteral("Monthly")});
        emailday = new QComboBox(page);
        emailday->addItems({QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                            QStringLiteral("Thursday"), QStringLiteral("Friday"), QStringLiteral("Saturday"),
                            QStringLiteral("Sunday")});
        // Index 2 is Wednesday, as the list starts with Monday at 0. The index is what
        // requestinput reads.
        emailday->setCurrentIndex(2);
        emailtime = new QTimeEdit(QTime::currentTime(), page);
        l->addWidget(new QLabel(QStringLiteral("Repeat"), page));
        l->addWidget(emailrepeat);
        l->addWidget(new QLabel(QStringLiteral("Weekly Trigger Day"), page));
        l->addWidget(emailday);
        l->addWidget(new QLabel(QStringLiteral("Trigger Time"), page));
        l->addWidget(emailtime);
        l->addStretch(1);
        addpage(QStringLiteral("Email"), page);
        pagelist->item(6)->setHidden(true);
    }
    // Connected once the pages are in place. Selecting row 0 afterwards gives the list a current
    // row that matches the first page.
    connect(pagelist, &QListWidget::currentRowChanged, pages, &QStackedWidget::setCurrentIndex);
    pagelist->setCurrentRow(0);

    auto* bottom = new QHBoxLayout();
    mainspinner = new Tsmallspinner(this);
    requestbtn = new QPushButton(QStringLiteral("Request"), this);
    requestbtn->setObjectName(QStringLiteral("requestbtn"));
    cancelbtn = new QPushButton(QStringLiteral("Close"), this);
    bottom->addWidget(mainspinner);
    bottom->addStretch(1);
    bottom->addWidget(requestbtn);
    bottom->addWidget(cancelbtn);
    main->addLayout(bottom);
    connect(requestbtn, &QPushButton::clicked, this, [this] { requestbtnClick(); });
    connect(cancelbtn, &QPushButton::clicked, this, [this] { cancelbtnClick(); });
}

// Enables the editors of the chosen period and disables the others. Disabled editors keep their
// values and requestinput still reads them; timebtn tells which of them count.
void Treportselectframe::updatetimecontrols()
{
    lastval->setEnabled(lastbtn->isChecked());
    lastunits->setEnabled(lastbtn->isChecked());
    daypicker->setEnabled(daybtn->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{startdate, starttime, enddate, endtime})
        w->setEnabled(rangebtn->isChecked());
}

// Counts the ticked children again instead of adjusting a stored number, so the badge cannot drift
// from the ticks. Three ticked reports show "3", and zero shows an empty text instead of "0".
void Treportselectframe::updatebadge(QTreeWidgetItem* section)
{
    int count = 0;
    for (int i = 0; i < section->childCount(); ++i)
        if (section->child(i)->checkState(0) == Qt::Checked)
            ++count;
    section->setText(1, count > 0 ? QString::number(count) : QString());
}

void Treportselectframe::unselectallreports()
{
    for (int s = 0; s < reportlist->topLevelItemCount(); ++s) {
        QTreeWidgetItem* section = reportlist->topLevelItem(s);
        for (int i = 0; i < section->childCount(); ++i)
            section->child(i)->setCheckState(0, Qt::Unchecked);
    }
}

// The search goes on after a match, so a report listed in more than one section is ticked or
// cleared in each. A number that is not in the tree changes nothing.
void Treportselectframe::setreportchecked(int number, bool checked)
{
    for (int s = 0; s < reportlist->topLevelItemCount(); ++s) {
        QTreeWidgetItem* section = reportlist->topLevelItem(s);
        for (int i = 0; i < section->childCount(); ++i)
            if (section->child(i)->data(0, Qt::UserRole).toInt() == number)
                section->child(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
}

void Treportselectframe::clearassetstable()
{
    if (fstopping)
        return;
    try {
        if (lookupq) {
            // The delete runs on lookupq because assetq stays open as the source of the grid. The
            // grid shows the empty table only after refreshassetlist; if the delete throws, that
            // call is skipped and the rows stay visible.
            lookupq->setSQL(QStringLiteral("DELETE FROM ") + assetlisttable);
            lookupq->execSQL();
        }
        refreshassetlist();
    } catch (const std::exception& e) {
        report("clearassetstable", e);
    }
}

// Adds one object unless its id is already listed. The check looks at the id alone: adding id 42
// as one kind and then as another keeps the first row, including its description. The grid is not
// refreshed here, so a caller can add many objects and then call refreshassetlist once, as
// dropassets does.
void Treportselectframe::addreportobject(std::uint8_t kind, std::uint32_t id, const QString& description)
{
    if (fstopping || !lookupq)
        return;
    try {
        lookupq->setSQL(QStringLiteral("SELECT objid FROM ") + assetlisttable + QStringLiteral(" WHERE objid=") +
                        QString::number(id));
        lookupq->open();
        const bool exists = !lookupq->isEmpty();
        // The result is closed before the insert reuses lookupq, and the answer is kept in exists
        // because it cannot be read after that.
        lookupq->close();
        if (exists)
            return;
    } catch (const std::exception& e) {
        selfault(QStringLiteral("Treportselectform.addreportobject Search for existing : "), e);
        // When the search fails it is unknown whether the id exists, so nothing is inserted.
        return;
    }
    try {
        // The description is cut to the column's 30 characters before it goes through checkstring,
        // so the cut cannot fall inside something checkstring has added.
        lookupq->setSQL(QStringLiteral("INSERT INTO ") + assetlisttable + QStringLiteral(" (objtype,objid,descript) VALUES (") +
                        QString::number(kind) + QLatin1Char(',') + QString::number(id) + QStringLiteral(",'") +
                        checkstring(description.left(30)) + QStringLiteral("')"));
        lookupq->execSQL();
    } catch (const std::exception& e) {
        report("addreportobject", e);
    }
}

// Runs in two steps that must keep this order: the query reads the table again, then the model
// tells the grid to ask for the new rows. If the refresh throws, the model is not reset.
void Treportselectframe::refreshassetlist()
{
    if (fstopping || !assetq)
        return;
    try {
        assetq->refresh();
        if (assetmodel)
            assetmodel->reload();
    } catch (const std::exception& e) {
        report("refreshassetlist", e);
    }
}

// Deletes the selected rows, or the current row when none is selected, or the first row when there
// is no current one either. The early return on an empty table guarantees that this first row
// exists.
void Treportselectframe::deletassetmenuClick()
{
    if (fstopping || !assetq || assetq->isEmpty())
        return;
    try {
        QStringList ids;
        const QModelIndexList rows = assetgrid->selectionModel() ? assetgrid->selectionModel()->selectedRows()
                                                                 : QModelIndexList();
        // The grid does not show objid, so it is read from the query by record number. If rows 0
        // and 2 hold ids 17 and 42, the condition becomes objid IN (17,42).
        const int objid = assetq->fieldIndex(QStringLiteral("objid"));
        for (const QModelIndex& r : rows)
            ids << assetq->cell(r.row() + 1, objid).toString();
        if (ids.isEmpty()) {
            const int current = assetgrid->currentIndex().isValid() ? assetgrid->currentIndex().row() : 0;
            ids << assetq->cell(current + 1, objid).toString();
        }
        // One statement for the whole selection: the session runs one statement at a time.
        lookupq->setSQL(QStringLiteral("DELETE FROM ") + assetlisttable + QStringLiteral(" WHERE objid IN (") +
                        ids.join(QLatin1Char(',')) + QLatin1Char(')'));
        lookupq->execSQL();
    } catch (const std::exception& e) {
        selfault(QStringLiteral("Treportselectframe.deletassetmenuClick Execute Delete : "), e);
    }
    // Runs after a failed delete too, so the grid shows what the table really holds.
    refreshassetlist();
}

// Takes the selection text of a source panel, in which the assets are numbered tags from 1 up; the
// first empty one ends the loop. Inside each asset, tag 1 is the id and tag 2 the description. An
// id that is not a number reads as 0 and is skipped, and the remaining assets are still added.
void Treportselectframe::dropassets(const QString& selection)
{
    if (fstopping)
        return;
    for (int i = 1;; ++i) {
        const QString asset = getxmltag(selection, i);
        if (asset.isEmpty())
            break;
        const std::uint32_t id = getxmltag(asset, 1).trimmed().toUInt();
        if (id)
            addreportobject(asnasset, id, getxmltag(asset, 2));
    }
    refreshassetlist();
}

// Accepts drags onto the asset grid when they come from an asset list or asset manage panel. The
// drag and drop events handled here return true, so the table's own drag handling does not see
// them; other events go to the base class.
bool Treportselectframe::eventFilter(QObject* watched, QEvent* event)
{
    if (assetgrid && watched == assetgrid->viewport()) {
        // The source of a drag is often an inner widget, so the search climbs its parents until it
        // meets one of the two known panels. It returns false if the top is reached without one,
        // and the drop then adds nothing.
        auto sourceselection = [](QObject* source, QString& text) {
            for (QObject* o = source; o; o = o->parent()) {
                if (auto* list = dynamic_cast<aassetlistpanel*>(o)) {
                    list->getselectedassets(source, text);
                    return true;
                }
                if (auto* grid = dynamic_cast<aassetmanagepanel*>(o)) {
                    grid->buildgenericselected(text);
                    return true;
                }
            }
            return false;
        };
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // A drag enter event is derived from the move event, so one cast fits both. Moves are
            // answered as well as the entry, with the same test. A drag from another application
            // has no source object, so ok stays false and it is refused.
            auto* e = static_cast<QDragMoveEvent*>(event);
            QObject* source = e->source();
            bool ok = false;
            for (QObject* o = source; o && !ok; o = o->parent())
                ok = dynamic_cast<aassetlistpanel*>(o) || dynamic_cast<aassetmanagepanel*>(o);
            if (source)
                vo::debuglog::message(source->objectName());
            if (ok)
                e->acceptProposedAction();
            else
                e->ignore();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            // The selection is fetched later, from the event loop, and the source may be deleted
            // by then. The guarded pointer turns null in that case and the drop is ignored.
            QPointer<QObject> source = e->source();
            e->acceptProposedAction();
            // The drag ends before the source is asked for its selection.
            QMetaObject::invokeMethod(this, [this, source, sourceselection] {
                QString text;
                if (source && !fstopping && sourceselection(source, text))
                    dropassets(text);
            }, Qt::QueuedConnection);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// With fshowonly 0 the whole list is visible, with 1 the ticked entries, with 2 the unticked ones.
// Hiding changes the view alone: a hidden entry keeps its tick and still goes into the request.
// Ticking an entry by hand does not call this, so it stays in view until the filter is next
// applied.
void Treportselectframe::applystatusfilter()
{
    for (int i = 0; i < statuslist->count(); ++i) {
        QListWidgetItem* item = statuslist->item(i);
        const bool checked = item->checkState() == Qt::Checked;
        item->setHidden((fshowonly == 1 && !checked) || (fshowonly == 2 && checked));
    }
}

void Treportselectframe::selectallstatus(bool check)
{
    // Reaches hidden entries too. With "Show only Unselected" active, selecting everything
    // therefore leaves an empty list once the filter has run.
    for (int i = 0; i < statuslist->count(); ++i)
        statuslist->item(i)->setCheckState(check ? Qt::Checked : Qt::Unchecked);
    applystatusfilter();
}

void Treportselectframe::showonlytoggle(int which)
{
    fshowonly = which;
    showselected->setChecked(which == 1);
    showunselected->setChecked(which == 2);
    applystatusfilter();
}

// Adds the given codes to the selection and leaves existing ticks alone, so pressing the alarm and
// then the drive button selects both sets.
void Treportselectframe::quickselect(const std::set<int>& codes)
{
    for (int i = 0; i < statuslist->count(); ++i) {
        QListWidgetItem* item = statuslist->item(i);
        if (codes.count(item->data(Qt::UserRole).toInt())) {
            item->setCheckState(Qt::Checked);
            // Gives the result applystatusfilter would give for a ticked entry: hidden under the
            // unselected filter, visible otherwise. Entries outside the set were not changed and
            // need no update.
            item->setHidden(fshowonly == 2);
        }
    }
}

void Treportselectframe::populatefrommapClick()
{
    if (fstopping)
        return;
    try {
        afloatrect extents;
        amaptrackpanel* map = mainform ? mainform->factivemap.get() : nullptr;
        // Without a map, or when it cannot give its current extents, the four edges keep their old
        // values and the user is told. The areaselect box is not ticked here.
        if (!map || !map->currentliveextents(extents)) {
            message(nctinfo, QStringLiteral("No Map Currently Active"));
            return;
        }
        areaedges[0]->setValue(extents.left);
        areaedges[1]->setValue(extents.top);
        areaedges[2]->setValue(extents.right);
        areaedges[3]->setValue(extents.bottom);
    } catch (const std::exception& e) {
        report("populatefrommapClick", e);
    }
}

// Copies the state of the widgets into a plain struct without judging it; buildreportrequest
// decides whether it makes a valid request. The reports are listed in tree order, unticked ones
// included, each with its number, caption and tick.
treportrequestinput Treportselectframe::requestinput() const
{
    treportrequestinput in;
    for (int s = 0; s < reportlist->topLevelItemCount(); ++s) {
        QTreeWidgetItem* section = reportlist->topLevelItem(s);
        for (int i = 0; i < section->childCount(); ++i) {
            QTreeWidgetItem* item = section->child(i);
            in.reports.append({item->data(0, Qt::UserRole).toInt(), item->text(0), item->checkState(0) == Qt::Checked});
        }
    }
    // Reads one of the two object tables. A failure is logged and passed back through failed, so a
    // list cut short by an error can be told from one that is really empty. The rows read before
    // the error are still returned.
    auto readrows = [](vo::db::Query* q, const QString& sql, bool withtype, bool& failed) {
        QList<treportrequestinput::objectrow> rows;
        try {
            q->setSQL(sql);
            q->open();
            for (int r = 1; r <= q->recordCount(); ++r) {
                treportrequestinput::objectrow row;
                // Counts through the selected fields: with the type they are objtype 0, objid 1
                // and descript 2, and without it objid 0 and descript 1. It must follow the field
                // order of the SELECT statements below.
                int c = 0;
                if (withtype)
                    row.objtype = q->cell(r, c++).toInt();
                row.objid = q->cell(r, c++).toUInt();
                row.descript = q->cell(r, c).toString();
                rows.append(row);
            }
            q->close();
        } catch (const std::exception& e) {
            failed = true;
            logfaults((withtype ? QStringLiteral("Treportselectframe.BuildReportTXTString Select Assets : ")
                                : QStringLiteral("Treportselectform.BuildReportTXTString Select Email Users : ")) +
                          QString::fromUtf8(e.what()),
                      &e);
        }
        return rows;
    };
    if (lookupq) {
        in.assets = readrows(lookupq, QStringLiteral("SELECT objtype,objid,descript FROM ") + assetlisttable, true,
                             in.assetserror);
        in.users = readrows(lookupq, QStringLiteral("SELECT objid,descript FROM ") + userlisttable, false, in.userserror);
    } else {
        in.assetserror = true;
    }
    // Encodes the period as 0 for the last hours or days, 1 for a full day, 2 for a range and -1
    // if no button is checked. The values of the unused periods are filled in as well.
    in.timebtn = lastbtn->isChecked() ? 0 : daybtn->isChecked() ? 1 : rangebtn->isChecked() ? 2 : -1;
    in.lastval = lastval->value();
    in.lastunits = lastunits->currentIndex();
    // The clock is read once here, so the period, the time zone text and the e-mail time refer to
    // the same moment. A clock set in fclock replaces the system time.
    in.now = fclock ? fclock() : QDateTime::currentDateTime();
    in.fullday = daypicker->date();
    in.startdate = startdate->date();
    in.enddate = enddate->date();
    in.starttime = starttime->time();
    in.endtime = endtime->time();
    for (int i = 0; i < dpfbtns.size(); ++i)
        if (dpfbtns[i]->isChecked())
            in.dpf = i;
    for (int i = 0; i < gpfbtns.size(); ++i)
        if (gpfbtns[i]->isChecked())
            in.gpf = i;
    for (std::size_t i = 0; i < 4; ++i)
        in.repitems[i] = repitems[i]->isChecked();
    // Zone data is asked for the zone and year of in.now, so the text agrees with the time used
    // for the rest of the request.
    in.timezone = timezone2txt(GetTimeZoneInformation(in.now.timeZone(), in.now.date().year()));
    in.developer = fdeveloper;
    in.returndevdb = returndevdb->isChecked();
    in.usedevengine = usedevengine->isChecked();
    for (int i = 0; i < statuslist->count(); ++i)
        if (statuslist->item(i)->checkState() == Qt::Checked)
            in.statuscodes << statuslist->item(i)->data(Qt::UserRole).toInt();
    in.stopparked = stopparked->isChecked();
    in.stopstopped = stopstopped->isChecked();
    in.stoppoiaoi = stoppoiaoi->isChecked();
    in.distancegroup = distancegroup->isChecked();
    in.distancevalue = distancevalue->value();
    in.distanceunit = distanceunit->currentIndex();
    in.paoigroup = paoigroup->isChecked();
    in.areaselect = areaselect->isChecked();
    in.poiselect = poiselect->isChecked();
    in.aoiselect = aoiselect->isChecked();
    in.arealeft = areaedges[0]->value();
    in.areatop = areaedges[1]->value();
    in.arearight = areaedges[2]->value();
    in.areabottom = areaedges[3]->value();
    in.poivalue = poivalue->value();
    in.poiunit = poiunit->currentIndex();
    in.emailrepeat = emailrepeat->currentIndex();
    // The editor gives a time of day, so today's date and the zone of in.now are added to make a
    // full date and time.
    in.emailtime = QDateTime(in.now.date(), emailtime->time(), in.now.timeZone());
    in.emailday = emailday->currentIndex();
    return in;
}

// Returns true with text filled in, or false with text unchanged. A refusal by buildreportrequest
// is shown to the user, while an exception is only logged. Reports without an identifier are
// announced through the notification control and do not by themselves stop the build.
bool Treportselectframe::BuildReportTXTString(QString& text)
{
    try {
        const treportrequestresult r = buildreportrequest(requestinput());
        for (const QString& caption : r.noidentifier)
            if (datasystem && datasystem->NotifyControl)
                datasystem->NotifyControl->addinfomsg(QStringLiteral("Report Select Build"),
                                                      QStringLiteral("Report ") + caption +
                                                          QStringLiteral(" does not have a report identifier"),
                                                      ncterror);
        if (!r.ok) {
            message(ncterror, r.error);
            return false;
        }
        if (r.start.isValid())
            vo::debuglog::message(QStringLiteral("Report start ") + r.start.toString(Qt::ISODate));
        text = r.text;
        return true;
    } catch (const std::exception& e) {
        selfault(QStringLiteral("Treportselectframe.BuildReportTXTString : "), e);
        return false;
    }
}

// Builds the message, records the request, sends it and waits for the acknowledgement. The same id
// goes into the message and the notification record, so the record can be withdrawn if sending
// fails or no acknowledgement comes.
void Treportselectframe::requestbtnClick()
{
    if (fstopping)
        return;
    try {
        QString data;
        if (!BuildReportTXTString(data))
            return;
        const std::uint64_t id = getuniqueid();
        // Writes the id as 16 upper-case hexadecimal digits with leading zeros, so id 255 becomes
        // 00000000000000FF and the PFN value REPORT00000000000000FF. frecord gets the id itself as
        // a number.
        const QString reqid = QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0')).toUpper();
        QString payload = addxmltag(QString(), QStringLiteral("reqid"), reqid);
        payload = addxmltag(payload, QStringLiteral("nqueue"), QStringLiteral("NOTIFYCTRL"));
        payload = addxmltag(payload, QStringLiteral("PFN"), QStringLiteral("REPORT") + reqid);
        payload = addxmltag(payload, QStringLiteral("DBtype"), QStringLiteral("0"));
        payload = addxmltag(payload, QStringLiteral("ReportData"), data);
        // The message has two layers: the payload with the report text is packed and then placed
        // in the PACDATA tag of this outer message. The local name hides the method message, which
        // is why the calls below are written this->message.
        QString message = packmsgid(ccreportrequest);
        message = addxmltag(message, QStringLiteral("DATAID"), QStringLiteral("REPORTREQUEST"));
        message = addxmltag(message, QStringLiteral("PACDATA"), QStringLiteral("*PACKED*") + packagemsg(payload));
        // Gives a caption such as "Report Tue 14:05". The C locale keeps the day name in English
        // whatever the user's language is.
        const QString shortdesc = QStringLiteral("Report ") +
                                  QLocale::c().toString(fclock ? fclock() : QDateTime::currentDateTime(), QStringLiteral("ddd hh:mm"));
        const QString info = addxmltag(addxmltag(QString(), QStringLiteral("reqtype"), QString::number(rftreport)),
                                       QStringLiteral("reqid"), reqid);
        // Recorded before sending, so a request that cannot be recorded is not sent at all. The
        // failure paths that follow cancel the record again.
        if (!frecord.add || !frecord.add(QStringLiteral("Report"), shortdesc, info, id)) {
            logfaults(QStringLiteral("Treportselectframe.requestbtnClick : Unable to register request"));
            this->message(ncterror, QStringLiteral("Local System Error. Please notify your System Administrator"));
            return;
        }
        const bool sent = fsendhook ? fsendhook(message)
                                    : requestcomms && requestcomms->sendmessage(message, true, responsetimeout, false, 0);
        if (!sent) {
            vo::debuglog::message(QStringLiteral("Treportselectframe.requestbtnClick unable to send"));
            if (frecord.cancel)
                frecord.cancel(id);
            this->message(ncterror, QStringLiteral("Unable to send Report request"));
            return;
        }
        // The spinner is not stopped here when the wait ends; requestscompleted turns it off once
        // the request object has no requests left.
        mainspinner->setactive(true);
        // The panel may be closed and deleted during the wait, so self is tested before fstopping
        // or another member is read.
        QPointer<Treportselectframe> self(this);
        const int result = activatebusywindow(this, fbusywindow, {}, {}, busytimeout);
        if (!self || fstopping)
            return;
        // The acknowledgement means that the request was taken on, not that the report is ready.
        // The record then stays and its popup is shown; with another result, such as a timeout,
        // the record is cancelled.
        if (result == mrOk) {
            if (frecord.popup)
                frecord.popup();
        } else {
            vo::debuglog::message(QStringLiteral("Treportselectframe.requestbtnClick request not acknowledged"));
            if (frecord.cancel)
                frecord.cancel(id);
        }
    } catch (const std::exception& e) {
        report("requestbtnClick", e);
    }
}

// The panel does not close itself but the nearest dock widget that contains it. Without one among
// its parents the button does nothing.
void Treportselectframe::cancelbtnClick()
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->inherits("QDockWidget")) {
            w->close();
            return;
        }
}

// Ends the wait in requestbtnClick. An acknowledgement passes true; a timeout, a cancel or an
// emptied request list passes false.
void Treportselectframe::endbusy(bool ok)
{
    reportendbusy(this, ok);
}

// Handles a reply from the request object. The first two characters hold the message id and the
// rest is tagged text. The rno tag is taken out first, so the branches below get the text without
// it.
void Treportselectframe::processrequestmessage(const QString& reply)
{
    if (fstopping)
        return;
    try {
        const std::uint32_t kind = unpackmsgid(reply.left(2));
        QString text = reply.mid(2);
        // Stays 0 for a reply without an rno tag, and that 0 is then what the table manager
        // receives.
        std::uint16_t rno = 0;
        if (xmltagexists(text, QStringLiteral("rno"))) {
            rno = std::uint16_t(getxmltag(text, QStringLiteral("rno")).toUInt());
            text = deletexmltag(text, QStringLiteral("rno"));
        }
        switch (kind) {
        case crerror:
        case crmsgdialog: {
            QPointer<Treportselectframe> self(this);
            // The message is queued, so the callback returns before a window opens, and self is
            // tested again when the call runs. The errmsg tag is shown if it has text, otherwise
            // the whole reply, so the user does not get a blank message.
            QMetaObject::invokeMethod(this, [self, text] {
                if (self && !self->fstopping)
                    self->message(ncterror, getxmltag(text, QStringLiteral("errmsg")).isEmpty()
                                                ? text
                                                : getxmltag(text, QStringLiteral("errmsg")));
            }, Qt::QueuedConnection);
            break;
        }
        case crcmdok: endbusy(true); break;
        case 20:
            if (tablemanager)
                tablemanager->processresultmessage(rno, text);
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        report("processrequestmessage", e);
    }
}

void Treportselectframe::requesttimeoutproc(zqClientRequestObject*)
{
    endbusy(false);
}

// Called when the request object gives up its requests. The wait is ended before fstopping is
// tested, so a request still waiting is released even while the panel is closing down. The message
// and the table manager's cancel are queued and run only if the panel still exists.
void Treportselectframe::requestcommscancel(zqClientRequestObject*)
{
    endbusy(false);
    if (fstopping)
        return;
    QPointer<Treportselectframe> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (!self || self->fstopping)
            return;
        self->message(ncterror, QStringLiteral("Request cancelled due to loss of communications with Velmora Platform"));
        if (self->tablemanager)
            self->tablemanager->cancelrequest();
    }, Qt::QueuedConnection);
}

// Runs when the request object has no requests left. No further reply can be expected then, so the
// wait is ended, the spinner stopped and a table load that is still active is terminated.
void Treportselectframe::requestscompleted(zqClientRequestObject*)
{
    endbusy(false);
    QPointer<Treportselectframe> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (!self || self->fstopping)
            return;
        self->mainspinner->setactive(false);
        if (self->tablemanager && self->tablemanager->active())
            self->tablemanager->terminaterequest();
    }, Qt::QueuedConnection);
}

void Treportselectframe::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}

// Gives the shell a factory for this panel. Just the owner is passed, so a panel made here takes
// its engine from the constructor's fallbacks, and the caller owns it through the returned
// pointer.
void registerreportselectframe()
{
    registershellpanel(spkreportselect, [](QWidget* owner) -> std::unique_ptr<ashellpanel> {
        return std::unique_ptr<ashellpanel>(new Treportselectframe(owner));
    });
}
