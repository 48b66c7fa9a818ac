/*
 * Dialog that loads, shows and edits the video server access list of one account. A request made
 * by triggerdatarequest ends in populateaftertableloaded, which starts a short timer; its handler
 * reads the received table into list and draws it. Drops, deletions and the unlimited toggle
 * change list first and then rebuild the tree with showlist, so the tree is only a view. Update
 * sends the whole list and closes the form on success. An active mainspinner blocks edits and
 * further requests by the user, and stopping, once set, keeps late callbacks from doing work.
 */
#include "admin/videoserveraccessfrm.h"

#include "comms/commsobject_request.h"
#include "data/datafiles.h"
#include "data/datafiles_tables.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "data/siteadminservices.h"
#include "data/smsformrequest.h"
#include "data/smsmodemaccessfrm.h"
#include "foundation/DnDfunc.h"
#include "foundation/busywindowfrm.h"
#include "foundation/imagelist.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_xml.h"
#include "foundation/uniqueid.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

// The one open form, or null. The destructor resets it, so the next open call builds a new form.
Tvideoserveraccessform* videoserveraccessform = nullptr;

namespace {

// Handlers catch their exceptions and report them here, so that none of these escapes into Qt's
// event loop.
void vafault(const char* method, const std::exception& e)
{
    reportformfault("Tvideoserveraccessform", method, e);
}

} // namespace

Tvideoserveraccessform::Tvideoserveraccessform(QWidget* owner, TClientCommsEngine* engine)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint), fbusy(std::make_unique<asmsbusywait>())
{
    setObjectName(QStringLiteral("videoserveraccessform"));
    setWindowTitle(QStringLiteral("Video Server Access"));
    // Closing also destroys the form, so code that may run across a close has to check that the
    // form still exists.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(263, 285);

    assetnamepanel = new QLabel(this);
    assetnamepanel->setAlignment(Qt::AlignCenter);
    vtree = new QTreeWidget(this);
    vtree->setHeaderHidden(true);
    vtree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* del = new QAction(QStringLiteral("Delete"), vtree);
    del->setShortcut(QKeySequence(Qt::Key_Delete));
    // The Delete key acts only while the tree itself has the focus.
    del->setShortcutContext(Qt::WidgetShortcut);
    vtree->addAction(del);
    vtree->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(del, &QAction::triggered, this, [this] { Delete1Click(); });

    mainspinner = new Tsmallspinner(this);
    mainspinner->setToolTip(QStringLiteral("Refresh"));
    unlimitedbtn = new QPushButton(QStringLiteral("\u221E"), this);
    unlimitedbtn->setToolTip(QStringLiteral("Toggle Unlimited Access"));
    droppanel = new QLabel(QStringLiteral("Drop Here to add to list"), this);
    droppanel->setFrameShape(QFrame::StyledPanel);
    droppanel->setAlignment(Qt::AlignCenter);
    // The bar fits the window's 263 pixels: a glyph-wide toggle, and the drop
    // panel's text wrapped rather than widening the window.
    unlimitedbtn->setFixedWidth(unlimitedbtn->fontMetrics().horizontalAdvance(unlimitedbtn->text()) + 16);
    droppanel->setWordWrap(true);
    updatebtn = new QPushButton(QStringLiteral("Update"), this);
    cancelbtn = new QPushButton(QStringLiteral("Cancel"), this);
    auto* bar = new QHBoxLayout;
    bar->addWidget(mainspinner);
    bar->addWidget(unlimitedbtn);
    bar->addWidget(droppanel, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(updatebtn);
    buttons->addWidget(cancelbtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(assetnamepanel);
    layout->addWidget(vtree, 1);
    layout->addLayout(bar);
    layout->addLayout(buttons);

    droppanel->setAcceptDrops(true);
    droppanel->installEventFilter(this);
    // A tree widget receives drag and mouse events on its viewport, so both the drop setting and
    // the filter have to be placed there.
    vtree->viewport()->setAcceptDrops(true);
    vtree->viewport()->installEventFilter(this);
    mainspinner->installEventFilter(this);

    connect(unlimitedbtn, &QPushButton::clicked, this, [this] { unlimitedbtnClick(); });
    connect(updatebtn, &QPushButton::clicked, this, [this] { updatebtnClick(); });
    connect(cancelbtn, &QPushButton::clicked, this, &QWidget::close);

    loadtablestimer = new QTimer(this);
    loadtablestimer->setSingleShot(true);
    // Single shot: a start while it is running restarts the 100 ms, so table notices in quick
    // succession lead to one read.
    loadtablestimer->setInterval(100);
    connect(loadtablestimer, &QTimer::timeout, this, [this] { loadtablestimerTimer(); });

    try {
        // The addresses of tablemanager and stopping are passed, not their values, because the
        // manager is created only further down and stopping changes later.
        fends = makeformrequestends(
            this, fbusy.get(), &tablemanager, &stopping, mainspinner,
            [](const QString& text) { displayinfomsg(text, ttierror, true); }, QStringLiteral("Request has Timed Out"));
        // Must follow the creation of fends, which supplies the handlers; replies come back to
        // processrequestmessage.
        requestcomms = std::make_unique<asmsformrequest>(
            engine, fends->handlers([this](const QString& r) { processrequestmessage(r); }));
    } catch (const std::exception& e) {
        vafault("FormCreate", e);
    }
    try {
        // The identity is written as eight hexadecimal digits with leading zeros: 26 gives
        // VA0000001A.
        ftableprefix = QStringLiteral("VA%1").arg(getpanelidentity(), 8, 16, QLatin1Char('0')).toUpper();
        // If the block above failed, the manager is made with a null request object rather than
        // dereferencing a missing one.
        tablemanager = makeformtablemanager(requestcomms ? requestcomms->object() : nullptr, tablechannel,
                                            ftableprefix, QStringLiteral("VIDEOCLIENTACCESS"), this,
                                            [this] { populateaftertableloaded(); });
    } catch (const std::exception& e) {
        vafault("FormCreate", e);
    }
    const aoptionsobj& o = options();
    // The same rule as for the SMS accounts.
    adminallowed = Tsmsmodemaccessform::computeadminallowed(auserlevel(o.userlevel), afunctionlevel(o.functionlevel),
                                                            o.userfunctions);
}

Tvideoserveraccessform::~Tvideoserveraccessform()
{
    // Set before anything is torn down, so a callback arriving during the resets below returns
    // early.
    stopping = true;
    loadtablestimer->stop();
    // The global may already point to another form, which must not be cleared from here.
    if (videoserveraccessform == this)
        videoserveraccessform = nullptr;
    try {
        // The request object goes before the table manager that was given it. Each step has its
        // own try block, so a failure in one does not skip the other.
        requestcomms.reset();
    } catch (const std::exception& e) {
        vafault("FormDestroy", e);
    }
    try {
        tablemanager.reset();
        tablechannel.reset();
    } catch (const std::exception& e) {
        vafault("FormDestroy", e);
    }
}

bool Tvideoserveraccessform::spinning() const
{
    return mainspinner->active();
}

void Tvideoserveraccessform::closeEvent(QCloseEvent* event)
{
    // Deletion on close comes later, through the event loop. Setting the flag here already stops
    // timers, replies and queued drops in between.
    stopping = true;
    loadtablestimer->stop();
    QDialog::closeEvent(event);
}

void Tvideoserveraccessform::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show asks for data; showing the form again after it was hidden does not load
    // anew.
    if (newform) {
        newform = false;
        triggerdatarequest();
    }
}

bool Tvideoserveraccessform::loadvideoserveraccessclients(std::uint32_t userid, std::uint32_t agentid,
                                                          auserlevel userlevel, const QString& username)
{
    // While a table is still being received, the account must not change, or the rows of one
    // account would appear under the name of another. The form then keeps its present account and
    // false is returned.
    if (tablemanager && tablemanager->active()) {
        if (newform)
            close();
        return false;
    }
    fformuserid = userid;
    fformagentid = agentid;
    fformuserlevel = userlevel;
    fformusername = username;
    list.clear();
    // Any other level becomes vsaother, for which addrow accepts no rows, so the list stays empty.
    list.level = userlevel == ulsystem ? vsasystem : userlevel == ulagent ? vsaagent : vsaother;
    list.agentid = agentid;
    showlist();
    assetnamepanel->setText(username);
    // A new form has not been shown yet, and showEvent will send its request; asking here too
    // would load twice.
    if (!newform)
        triggerdatarequest();
    return true;
}

void Tvideoserveraccessform::triggerdatarequest()
{
    // Without a manager, because its creation failed, there is nothing to send with, and the call
    // does nothing.
    if (stopping || !tablemanager)
        return;
    try {
        sendformtablerequest(*tablemanager, mainspinner, fformuserid, QStringLiteral("Error : Unable to Request Data"));
    } catch (const std::exception& e) {
        vafault("triggerdatarequest", e);
    }
}

void Tvideoserveraccessform::processrequestmessage(const QString& reply)
{
    if (stopping)
        return;
    try {
        // Errors and dialog messages are shown to the user here; other replies go on to the common
        // handling in fends.
        const asmsreply r = splitsmsreply(reply);
        if (r.id == crerror || r.id == crmsgdialog)
            showreplythreaded(r.body, r.id == crmsgdialog);
        else
            fends->commonreply(r, reply);
    } catch (const std::exception& e) {
        vafault("processrequestmessage", e);
    }
}

void Tvideoserveraccessform::populateaftertableloaded()
{
    // The table is not read inside the manager's callback but on a later timer event.
    if (!stopping)
        loadtablestimer->start();
}

void Tvideoserveraccessform::loadtablestimerTimer()
{
    loadtablestimer->stop();
    // Edits that were not sent are lost here, as the list is filled again from the table.
    list.clear();
    try {
        // If the database or the table is absent, no row is read and the form shows an empty list.
        if (datasystem && datasystem->systemdb && datasystem->systemdb->tableExists(clientstable())) {
            vo::db::Query q(datasystem->systemdb);
            // addrow compares an agent with the last node only, so system level needs the rows
            // grouped by parentid, with linktype 1 ahead of 2 within each. At agent level the
            // order does not matter, since finishload sorts the nodes.
            q.setSQL(QStringLiteral("SELECT * FROM ") + clientstable() +
                     (list.level == vsasystem ? QStringLiteral("\r\nORDER BY parentid,linktype") : QString()));
            q.open();
            // A missing column has a negative index and is passed on as a null value instead of
            // being read.
            const int c[] = {q.fieldIndex(QStringLiteral("linktype")), q.fieldIndex(QStringLiteral("parentid")),
                             q.fieldIndex(QStringLiteral("parentname")), q.fieldIndex(QStringLiteral("clientid")),
                             q.fieldIndex(QStringLiteral("clientname"))};
            // Records count from 1. An unlimited row sets fullaccess, which ends the loop.
            for (int rec = 1; rec <= q.recordCount() && !list.fullaccess; ++rec) {
                const auto v = [&](int i) { return c[i] >= 0 ? q.cell(rec, c[i]) : QVariant(); };
                list.addrow(v(0), v(1), v(2), v(3), v(4));
            }
        }
    } catch (const std::exception& e) {
        vafault("loadtablestimerTimer", e);
    }
    // Placed after the try block, so that a failed read also ends with a closed list and a redrawn
    // tree, holding the rows read up to then.
    list.finishload();
    showlist();
}

void Tvideoserveraccessform::showlist()
{
    // All items are destroyed and built again, so item pointers held from before are invalid
    // afterwards. Items are added in the order of the list, which lets Delete1Click use their
    // positions as list indexes.
    vtree->clear();
    const auto styled = [this](QTreeWidgetItem* item, bool marked) {
        if (!marked)
            return;
        QFont f = item->font(0);
        f.setBold(true);
        f.setUnderline(true);
        item->setFont(0, f);
        item->setForeground(0, Qt::red);
    };
    // Agents show image 1 of the data module's list, organisations image 2.
    const auto imaged = [](QTreeWidgetItem* item, const tVSAData& d) {
        // Entries that are neither agent nor organisation, such as the unlimited system entry, get
        // no icon.
        const int image = d.idtype == lidagent ? 1 : d.idtype == lidorg ? 2 : -1;
        if (image >= 0 && datasystem && datasystem->pnglistimages)
            item->setIcon(0, datasystem->pnglistimages->icon(image));
        return item;
    };
    for (const avsanode& n : list.nodes) {
        auto* top = imaged(new QTreeWidgetItem(vtree, QStringList{n.data.description}), n.data);
        // Marked entries are bold, underlined and red. With full access that is the single node;
        // otherwise it is each unlimited agent, whose child entry stays plain.
        styled(top, list.fullaccess || n.data.unlimited);
        for (const tVSAData& c : n.children)
            styled(imaged(new QTreeWidgetItem(top, QStringList{c.description}), c), list.fullaccess);
    }
    vtree->expandAll();
}

bool Tvideoserveraccessform::dropkinds(bool& agentsallowed, std::uint32_t& agentlink) const
{
    // Both outputs are filled even when the result is false. The result needs the admin right, an
    // idle form, a list without full access and an account at system or agent level.
    agentsallowed = fformuserlevel == ulsystem;
    agentlink = fformuserlevel == ulsystem ? 0 : fformagentid;
    return adminallowed && !spinning() && !list.fullaccess && (fformuserlevel == ulsystem || fformuserlevel == ulagent);
}

bool Tvideoserveraccessform::eventFilter(QObject* watched, QEvent* event)
{
    try {
        // The spinner doubles as the refresh button. A press is consumed even while a request is
        // running, but sends nothing then.
        if (watched == mainspinner && event->type() == QEvent::MouseButtonPress) {
            if (!spinning())
                triggerdatarequest();
            return true;
        }
        if (watched == droppanel || watched == vtree->viewport()) {
            // Asked both while dragging and at the drop, so the state of the form is tested anew
            // each time.
            const auto accepts = [this](const QMimeData* data, bool drop) {
                bool agents = false;
                std::uint32_t agent = 0;
                return !stopping && dropkinds(agents, agent) &&
                       Tsmsmodemaccessform::accounttreedrag(data, !drop, fformuserlevel, fformagentid);
            };
            const auto dropped = [this](QObject* tree) {
                // The drop handler returns first; the list changes on a later turn.
                QPointer<QObject> source(tree);
                QMetaObject::invokeMethod(this, [this, source] {
                    if (source)
                        executeDrop(source.data());
                }, Qt::QueuedConnection);
            };
            if (handletreedrop(event, this, accepts, dropped))
                return true;
        }
    } catch (const std::exception& e) {
        vafault("droppanelDragDrop", e);
    }
    return QDialog::eventFilter(watched, event);
}

void Tvideoserveraccessform::executeDrop(QObject* tree)
{
    // Tested again because the call is queued: a refresh or a close may have come between the drop
    // and this point.
    if (stopping || spinning() || list.fullaccess)
        return;
    try {
        asiteadminservices* services = siteadminservices();
        std::uint16_t kinds = 0;
        std::optional<std::uint32_t> agent;
        // The selection is read from the administration services rather than from the drag data,
        // so the source must be the very tree those services own.
        if (!tree || !services || services->tree() != tree ||
            !Tsmsmodemaccessform::accountdropkinds(fformuserlevel, fformagentid, kinds, agent))
            return;
        const QString selection = services->buildvideoaccessselected(kinds, agent);
        // Nothing suitable selected is reported to the user, and the list stays untouched.
        if (selection.isEmpty()) {
            displayinfomsg(QStringLiteral("No Selected Items found"), ttiinfo, true);
            return;
        }
        addclients(selection);
    } catch (const std::exception& e) {
        vafault("executeDrop", e);
    }
}

void Tvideoserveraccessform::addclients(const QString& payload)
{
    if (spinning() || list.fullaccess)
        return;
    // Entries already listed are skipped there, so dropping the same selection twice changes
    // nothing the second time.
    list.addclients(payload);
    showlist();
}

void Tvideoserveraccessform::unlimitedbtnClick()
{
    if (spinning())
        return;
    // Only the list in the form changes; the service learns of it with Update.
    list.toggleunlimited();
    showlist();
}

void Tvideoserveraccessform::Delete1Click()
{
    if (spinning() || list.fullaccess)
        return;
    QTreeWidgetItem* item = vtree->currentItem();
    if (!item)
        return;
    // The tree has two levels, so an item with a parent is a child entry. An item without one is a
    // top node, passed on with child -1.
    QTreeWidgetItem* parent = item->parent();
    const int top = parent ? vtree->indexOfTopLevelItem(parent) : vtree->indexOfTopLevelItem(item);
    const int child = parent ? parent->indexOfChild(item) : -1;
    // The positions must be taken before this, because showlist destroys item and parent. The
    // returned position refers to the list after the deletion.
    const auto [ftop, fchild] = list.deletenode(top, child);
    showlist();
    // Negative when nothing was deleted or the list is now empty, so there is no item to select.
    if (ftop < 0)
        return;
    QTreeWidgetItem* focus = vtree->topLevelItem(ftop);
    // fchild is -1 when a whole top node was removed; the focus then stays on the top item.
    if (focus && fchild >= 0)
        focus = focus->child(fchild);
    if (focus) {
        vtree->setCurrentItem(focus);
        focus->setSelected(true);
        vtree->scrollToItem(focus);
    }
}

QString Tvideoserveraccessform::buildupdatemessage() const
{
    // The payload carries the account's id followed by the complete list, not just the changes.
    const QString payload = buildxmlstr({QString::number(fformuserid), list.buildaccesslist()}, QStringLiteral("I"));
    return buildfuncrequestmsg(QStringLiteral("VIDEOACCESSLIST"), payload, true);
}

void Tvideoserveraccessform::updatebtnClick()
{
    if (spinning())
        return;
    try {
        // If sending fails, the form stays open with its edits, so the user can try again.
        if (!requestcomms || !requestcomms->send(buildupdatemessage(), std::uint32_t(frequesttimeout))) {
            if (datasystem)
                datasystem->showInfoMessage(QStringLiteral("Unable to send Update Request"), ttierror, false);
            return;
        }
        mainspinner->setactive(true);
        // The form may be destroyed before wait returns. self has to be tested first, as stopping
        // is a member and must not be read from a deleted form.
        QPointer<Tvideoserveraccessform> self(this);
        const int result = fbusy->wait(this, fbusytimeout);
        // Any result other than mrOk, such as a timeout, leaves the form and its edits in place.
        if (self && !stopping && result == mrOk)
            close();
    } catch (const std::exception& e) {
        vafault("updatebtnClick", e);
    }
}

Tvideoserveraccessform* openvideoserveraccessform(QWidget* mainwindow, TClientCommsEngine* engine,
                                                  std::uint32_t userid, std::uint32_t agentid,
                                                  auserlevel editlevel, const QString& username)
{
    // Accounts at other levels are turned away with a message before any form is created.
    if (editlevel != ulsystem && editlevel != ulagent) {
        displayinfomsg(QStringLiteral("Video Server on Organisation level can only be accessed by the organisation"),
                       ttiinfo, false);
        return nullptr;
    }
    // An open form is reused for the new account, so there is never a second one.
    if (!videoserveraccessform)
        videoserveraccessform = new Tvideoserveraccessform(mainwindow, engine);
    // When the form refuses the new account because it is still loading, it is returned as it is,
    // without being shown again.
    if (!videoserveraccessform->loadvideoserveraccessclients(userid, agentid, editlevel, username))
        return videoserveraccessform;
    videoserveraccessform->show();
    return videoserveraccessform;
}
