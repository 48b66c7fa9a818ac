/*
 * Lets the user tick which maps one target may use, lock some of them, and send the result to the
 * service. The first showing asks for two tables; once they are loaded a short timer builds the
 * tree from them, and from then on the node roles and tick marks hold the edited state that the
 * update reads back. A drop on the bottom panel swaps the single target in holdclients for a
 * dragged selection. The target must be set before the form is shown. Closing and destruction set
 * the stopping flag, which makes late replies, timers and drops return early.
 */
#include "gis/mapmanagefrm.h"

#include "data/datafiles.h"
#include "data/datafiles_tables.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/siteadminservices.h"
#include "data/smsformrequest.h"
#include "foundation/DnDfunc.h"
#include "foundation/busywindowfrm.h"
#include "foundation/imagelist.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/uniqueid.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

// Map names and folder names are both cut to this length, and folders are matched by the cut name,
// so two folders under one parent whose first 30 characters agree share a node.
constexpr int knamelength = 30;
constexpr int kimagelocked = 45;
constexpr int kimageunlocked = 44;

// Steps back over trailing whitespace and leaves leading blanks alone. An empty or all-blank
// string gives an empty one.
QString trimright(const QString& s)
{
    int n = int(s.size());
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

QString droppanelhtml(const QString& text)
{
    return QStringLiteral("<FONT  size=\"8\"  face=\"Arial\"><P align=\"center\">") + text
           + QStringLiteral("</P></FONT>");
}

// Turns the target kind into the set of item origins a drop may bring, one bit for a kind. System
// and unknown give the empty set; HasValidFormats and executeDrop turn both away before they ask.
adataoriginset kindorigins(tobjectstype kind)
{
    switch (kind) {
    case mmotagent: return dataoriginbit(doagent);
    case mmotorg: return dataoriginbit(doorg);
    case mmotvprofile: return dataoriginbit(doorgprofile);
    default: return 0;
    }
}

// Reads the options at each call, while adminrights is worked out once, when the form is made.
bool adminfunctionlevel()
{
    const std::uint8_t f = options().functionlevel;
    return f == fladministrator || f == flsupervisor;
}

bool ismap(const QTreeWidgetItem* node)
{
    return node && node->data(0, Tmapmanageform::rolekind).toInt() == Tmapmanageform::nkmap;
}

// The icon does not follow the role by itself, so code that changes rolelocked calls this
// afterwards. Folders are passed over, and without an image list the role alone carries the state.
void setlockimage(QTreeWidgetItem* node)
{
    if (!ismap(node) || !datasystem || !datasystem->pnglistimages)
        return;
    node->setIcon(0, datasystem->pnglistimages->icon(node->data(0, Tmapmanageform::rolelocked).toBool()
                                                         ? kimagelocked
                                                         : kimageunlocked));
}

} // namespace

// An unknown kind gets empty texts and image 0, the same index as the system kind. The last text
// goes behind "Multiple Selected " in the drop counter's tooltip, hence the plurals for the kinds
// that take drops.
amapmanagekindtexts mapmanagekindtexts(tobjectstype kind)
{
    switch (kind) {
    case mmotsystem:
        return {QStringLiteral("System Map Management"), QStringLiteral("System"), QStringLiteral(" "),
                QStringLiteral("System"), 0};
    case mmotagent:
        return {QStringLiteral("Agent Map Management"), QStringLiteral("Agent"),
                QStringLiteral("Multi-Agent Drag & Drop"), QStringLiteral("Agents"), 1};
    case mmotorg:
        return {QStringLiteral("Organisation Map Management"), QStringLiteral("Organisation"),
                QStringLiteral("Multi-Organisation Drag & Drop"), QStringLiteral("Organisations"), 2};
    case mmotvprofile:
        return {QStringLiteral("Visual Profile Map Management"), QStringLiteral("Visual Profile"),
                QStringLiteral("Multi-Visual Profile Drag & Drop"), QStringLiteral("Visual Profiles"), 11};
    default:
        return {};
    }
}

// ---------------------------------------------------------------- creation

Tmapmanageform::Tmapmanageform(QWidget* owner, TClientCommsEngine* engine)
    : QWidget(owner, Qt::Window), busy(std::make_unique<asmsbusywait>())
{
    setObjectName(QStringLiteral("mapmanageform"));
    // Closing frees the form, so code that can still be running after a close, such as the wait in
    // updatebtnClick, has to check that the form exists before touching a member.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(380, 520);
    auto* layout = new QVBoxLayout(this);
    clientnamepanel = new QLabel(this);
    clientnamepanel->setObjectName(QStringLiteral("clientnamepanel"));
    QFont bold = clientnamepanel->font();
    bold.setBold(true);
    clientnamepanel->setFont(bold);
    layout->addWidget(clientnamepanel);

    vtree = new QTreeWidget(this);
    vtree->setObjectName(QStringLiteral("vtree"));
    vtree->setHeaderHidden(true);
    // Toggle Lock works on the whole selection, so several maps must be selectable at once.
    vtree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vtree->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(vtree, 1);

    auto* droprow = new QHBoxLayout;
    endpanel = new QLabel(this);
    endpanel->setObjectName(QStringLiteral("endpanel"));
    endpanel->setTextFormat(Qt::RichText);
    endpanel->setFrameShape(QFrame::StyledPanel);
    endpanel->setMinimumHeight(36);
    endpanel->setAcceptDrops(true);
    endpanel->setContextMenuPolicy(Qt::CustomContextMenu);
    endpanel->installEventFilter(this);
    droprow->addWidget(endpanel, 1);
    assetcntflag = new QLabel(this);
    assetcntflag->setObjectName(QStringLiteral("assetcntflag"));
    assetcntflag->setAlignment(Qt::AlignCenter);
    assetcntflag->setFixedWidth(36);
    assetcntflag->hide();
    droprow->addWidget(assetcntflag);
    layout->addLayout(droprow);

    auto* buttons = new QHBoxLayout;
    mainspinner = new Tsmallspinner(this);
    buttons->addWidget(mainspinner);
    buttons->addStretch(1);
    updatebtn = new QPushButton(QStringLiteral("Update"), this);
    cancelbtn = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(updatebtn);
    buttons->addWidget(cancelbtn);
    layout->addLayout(buttons);
    connect(updatebtn, &QPushButton::clicked, this, [this] { updatebtnClick(); });
    connect(cancelbtn, &QPushButton::clicked, this, &QWidget::close);

    treemenu = new QMenu(this);
    togglelockaction = treemenu->addAction(QStringLiteral("Toggle Lock"));
    resetmultipleaction = treemenu->addAction(QStringLiteral("Reset Multiple Selection"));
    connect(togglelockaction, &QAction::triggered, this, [this] { oggleLock1Click(); });
    connect(resetmultipleaction, &QAction::triggered, this, [this] { resetmultipleselectionClick(); });
    // The reset has a meaning just while a dropped selection is held, so its state is worked out
    // again whenever the menu opens.
    connect(treemenu, &QMenu::aboutToShow, this,
            [this] { resetmultipleaction->setEnabled(holdreqtype == rtgroup); });
    for (QWidget* w : {static_cast<QWidget*>(vtree), static_cast<QWidget*>(endpanel)})
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& p) { treemenu->popup(w->mapToGlobal(p)); });
    // itemChanged fires for role, icon and text changes as well as for ticks. That is why
    // vtreeChecked filters what it gets and why code that fills nodes blocks the tree's signals.
    connect(vtree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) { vtreeChecked(node); });

    loadtablestimer = new QTimer(this);
    loadtablestimer->setSingleShot(true);
    connect(loadtablestimer, &QTimer::timeout, this, [this] { loadtablestimerTimer(); });

    try {
        // The ends come first because the request object takes its handlers from them. They
        // receive the address of the tablemanager pointer, not its value, since the manager is
        // made later, in the next block.
        fends = makeformrequestends(
            this, busy.get(), &tablemanager, &stopping, mainspinner,
            [](const QString& text) { displayinfomsg(text, ttierror, true); }, QStringLiteral("Request has Timed Out"));
        requestcomms = std::make_unique<asmsformrequest>(
            engine, fends->handlers([this](const QString& r) { processrequestmessage(r); }));
    } catch (const std::exception& e) {
        report("FormCreate", e);
    }
    // A block of its own, so that a failure above does not stop the table manager from being made;
    // it is then given a null request object.
    try {
        // The id is written as eight hex digits with leading zeros: 255 gives "MM000000FF". The
        // prefix starts the names of the tables loadtablestimerTimer reads, which keeps them apart
        // from those of another open form.
        ftableprefix = QStringLiteral("MM%1").arg(quint32(getuniqueid()), 8, 16, QLatin1Char('0')).toUpper();
        tablemanager = makeformtablemanager(requestcomms ? requestcomms->object() : nullptr, tablechannel,
                                            ftableprefix, QStringLiteral("MAPMANAGEMENT"), this,
                                            [this] { populateaftertableloaded(); });
    } catch (const std::exception& e) {
        report("FormCreate", e);
    }
    const aoptionsobj& o = options();
    adminallowed = (o.userfunctions >> ufadmin) & 1u;
    // For system and agent users an administrator qualifies alone and a supervisor needs the admin
    // function as well; an organisation's administrator needs it too. A drop asks for adminallowed
    // on top, so an agent's administrator without that function has adminrights but still cannot
    // drop.
    switch (o.userlevel) {
    case ulsystem:
    case ulagent:
        adminrights = o.functionlevel == fladministrator || (o.functionlevel == flsupervisor && adminallowed);
        break;
    case ulorg:
        adminrights = o.functionlevel == fladministrator && adminallowed;
        break;
    default:
        adminrights = false;
    }
}

Tmapmanageform::~Tmapmanageform()
{
    // Set before anything is released, so that a callback arriving during the teardown returns at
    // once.
    stopping = true;
    try {
        loadtablestimer->stop();
        // The request object leaves the engine (the application's end excepted)
        // before the table manager it feeds goes.
        requestcomms.reset();
        // The resets are written out because member destruction would run in another order: the
        // manager is declared before the channel and the request object and would go last.
        tablemanager.reset();
        tablechannel.reset();
    } catch (const std::exception& e) {
        report("FormDestroy", e);
    }
}

void Tmapmanageform::report(const char* method, const std::exception& e) const
{
    reportformfault("Tmapmanageform", method, e);
}

// Must run before the form is first shown, because that showing sends the request with the kind
// and id stored here. The kind is stored first since buildownclients reads it, as it does
// formclientid.
void Tmapmanageform::setfuncdetails(tobjectstype kind, std::uint32_t targetid, const QString& targetname)
{
    try {
        holdobjtype = kind;
        const amapmanagekindtexts t = mapmanagekindtexts(kind);
        setToolTip(t.hint);
        if (datasystem && datasystem->pnglistimages)
            setWindowIcon(datasystem->pnglistimages->icon(t.image));
        endpanel->setText(droppanelhtml(t.droptext));
        setWindowTitle(t.caption);
        holdreqname = t.nameofmany;
        formclientid = targetid;
        clientnamepanel->setText(targetname);
        buildownclients(targetname);
        fcaption = t.caption;
    } catch (const std::exception& e) {
        report("setfuncdetails", e);
    }
}

// Builds the target list for the single target the form was opened for, in the place a dropped
// selection would take. An organisation with id 7 named "North " becomes one D0 element with the
// fields 2, 7 and "North".
void Tmapmanageform::buildownclients(const QString& name)
{
    holdclients = addxmltag(QString(), QStringLiteral("D0"),
                            buildxmlstr({QString::number(holdobjtype), QString::number(formclientid), trimright(name)},
                                        QStringLiteral("DD")));
}

// ---------------------------------------------------------------- showing and the table request

void Tmapmanageform::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    vtree->setFocus();
    // Only the first showing loads the tables. A later one, after the form was hidden, must not
    // rebuild the tree and lose ticks that have not been sent.
    if (newform) {
        newform = false;
        triggerdatarequest();
    }
}

void Tmapmanageform::closeEvent(QCloseEvent* event)
{
    // Set here as well as in the destructor, because the form can outlive the close for a while,
    // for instance inside the wait for an update.
    stopping = true;
    loadtablestimer->stop();
    QWidget::closeEvent(event);
}

void Tmapmanageform::triggerdatarequest()
{
    // A request already under way is left to finish; a second one is not started beside it.
    if (stopping || !tablemanager || tablemanager->active())
        return;
    try {
        // The id goes before the kind here, whereas buildownclients puts the kind first. The order
        // of the fields is part of the message.
        const QString query =
            buildxmlstr({QString::number(formclientid), QString::number(holdobjtype)}, QStringLiteral("rd"));
        // After a successful send the spinner runs on until populateaftertableloaded stops it; the
        // tables arrive later, not within this call.
        if (tablemanager->sendrequest(query)) {
            mainspinner->setactive(true);
            return;
        }
        const QString error = tablemanager->errormsg();
        displayinfomsg(error.isEmpty() ? QStringLiteral("Error : Unable to Request Map Management Information")
                                       : QStringLiteral("Error : ") + error,
                       ttierror, true);
    } catch (const std::exception& e) {
        report("triggerdatarequest", e);
    }
}

void Tmapmanageform::processrequestmessage(const QString& reply)
{
    if (stopping)
        return;
    try {
        const asmsreply r = splitsmsreply(reply);
        // Replies carry the target's maps and the service's texts: the log gets
        // what kind of reply came and how long it was, never its body.
        vo::debuglog::value(QStringLiteral("Tmapmanageform processrequestmessage"),
                            QStringLiteral("id %1 rno %2 length %3").arg(r.id).arg(r.rno).arg(reply.size()));
        // Errors and message dialogs are shown to the user here, the flag telling the two apart.
        // Other replies go to the shared handling, which gets both the split reply and the raw
        // text.
        if (r.id == crerror || r.id == crmsgdialog)
            showreplythreaded(r.body, r.id == crmsgdialog);
        else
            fends->commonreply(r, reply);
    } catch (const std::exception& e) {
        report("processrequestmessage", e);
    }
}

void Tmapmanageform::populateaftertableloaded()
{
    if (stopping)
        return;
    mainspinner->setactive(false);
    // The tree is built from the timer and not inside the manager's callback. Starting a
    // single-shot timer again restarts it, so two calls within the delay lead to one load.
    loadtablestimer->start(loadtablesms);
}

// ---------------------------------------------------------------- the tree

QTreeWidgetItem* Tmapmanageform::determineparentnode(const QString& location)
{
    // Walks the path from the root one folder at a time, reusing a folder that exists and making
    // one that does not. "UK\North" returns North inside UK; an empty location returns the root,
    // and doubled backslashes add no level.
    QTreeWidgetItem* node = vtree->invisibleRootItem();
    for (const QString& part : location.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        const QString name = part.left(knamelength);
        QTreeWidgetItem* found = nullptr;
        for (int i = 0; i < node->childCount() && !found; ++i) {
            QTreeWidgetItem* child = node->child(i);
            // A map with the same name is skipped, or other maps would be hung below it. Case is
            // ignored, so "north" joins an existing "North" and the first spelling stays on show.
            if (!ismap(child) && child->data(0, rolename).toString().compare(name, Qt::CaseInsensitive) == 0)
                found = child;
        }
        if (!found) {
            found = new QTreeWidgetItem(node);
            found->setData(0, rolekind, int(nkfolder));
            found->setData(0, rolemapid, qint64(0));
            found->setData(0, rolename, name);
            found->setText(0, name);
            QFont f = found->font(0);
            f.setBold(true);
            found->setFont(0, f);
        }
        node = found;
    }
    return node;
}

void Tmapmanageform::sortallnodes(QTreeWidgetItem* node)
{
    // The children are detached while they are sorted and belong to no tree until they are added
    // back. Maps and folders are sorted together by name, and equal names keep the order in which
    // they arrived. The recursion then does the same for each level below.
    QList<QTreeWidgetItem*> children = node->takeChildren();
    std::stable_sort(children.begin(), children.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return a->data(0, rolename).toString().compare(b->data(0, rolename).toString(), Qt::CaseInsensitive) < 0;
    });
    node->addChildren(children);
    for (QTreeWidgetItem* child : children)
        sortallnodes(child);
}

void Tmapmanageform::loadtablestimerTimer()
{
    if (stopping)
        return;
    // Without this, filling the nodes would call vtreeChecked for the changes made below.
    const QSignalBlocker quiet(vtree);
    // Cleared before the database is checked, so with no database the tree is left empty rather
    // than stale.
    vtree->clear();
    if (!datasystem || !datasystem->systemdb)
        return;
    vo::db::Query details(datasystem->systemdb);
    vo::db::Query control(datasystem->systemdb);
    try {
        // A row in the control table means the map is assigned, and its value says whether it is
        // locked. It is read first so that each map can be looked up while its node is made.
        std::map<qint64, bool> assigned;
        control.setSQL(QStringLiteral("SELECT mapid, locked FROM ") + ftableprefix + QStringLiteral("_mapcontrol"));
        control.open();
        for (int rec = 1; rec <= control.recordCount(); ++rec)
            assigned[control.cell(rec, 0).toLongLong()] = control.cell(rec, 1).toBool();
        details.setSQL(QStringLiteral("SELECT mapid, displayname, location FROM ") + ftableprefix
                       + QStringLiteral("_mapdetails"));
        details.open();
        for (int rec = 1; rec <= details.recordCount(); ++rec) {
            const qint64 mapid = details.cell(rec, 0).toLongLong();
            QString location = SQLUnstrip(trimright(details.cell(rec, 2).toString()));
            if (!location.trimmed().isEmpty()) {
                // The last part of the location is the map's own entry and is cut off:
                // "UK\North\roads" leaves "UK\North". Without a backslash nothing is left, and the
                // map goes directly below the root.
                const int last = int(location.lastIndexOf(QLatin1Char('\\')));
                location = last >= 0 ? location.left(last) : QString();
            }
            QTreeWidgetItem* parent = determineparentnode(location);
            auto* node = new QTreeWidgetItem(parent);
            const QString name = trimright(details.cell(rec, 1).toString()).left(knamelength);
            // Nodes come from the details table, so an assignment whose map id has no row there
            // gets no node and is not part of an update.
            const auto a = assigned.find(mapid);
            const bool isassigned = a != assigned.end();
            node->setData(0, rolekind, int(nkmap));
            node->setData(0, rolemapid, mapid);
            node->setData(0, rolename, name);
            node->setData(0, roleassigned, isassigned);
            node->setData(0, rolelocked, isassigned && a->second);
            node->setText(0, name);
            node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
            node->setCheckState(0, isassigned ? Qt::Checked : Qt::Unchecked);
            setlockimage(node);
        }
    } catch (const std::exception& e) {
        // The nodes made so far stay.
        report("loadtablestimerTimer", e);
    }
    // Outside the try block, so that the nodes made before a failure are sorted and opened too.
    // Opening comes after sorting because items taken out of the tree lose their expanded state.
    sortallnodes(vtree->invisibleRootItem());
    vtree->expandAll();
    details.close();
    control.close();
}

void Tmapmanageform::vtreeChecked(QTreeWidgetItem* node)
{
    if (!ismap(node))
        return;
    const Qt::CheckState state = node->checkState(0);
    if (state == Qt::PartiallyChecked)
        return;
    const bool on = state == Qt::Checked;
    // roleassigned holds the last state dealt with. A change that leaves the tick as it was, such
    // as a new icon, ends here.
    if (node->data(0, roleassigned).toBool() == on)
        return;
    const QSignalBlocker quiet(vtree);
    node->setData(0, roleassigned, on);
    // Only an assigned map can be locked. Unticking clears the lock, so a map ticked again starts
    // unlocked.
    if (!on)
        node->setData(0, rolelocked, false);
    setlockimage(node);
}

void Tmapmanageform::oggleLock1Click()
{
    try {
        const QSignalBlocker quiet(vtree);
        // The first selected assigned map in tree order decides, and the others take its new state
        // instead of each being flipped. With A locked and B and C unlocked, all three end up
        // unlocked. Maps that are not ticked are passed over.
        bool decided = false, newstate = false;
        for (QTreeWidgetItemIterator it(vtree, QTreeWidgetItemIterator::Selected); *it; ++it) {
            QTreeWidgetItem* node = *it;
            if (!ismap(node) || !node->data(0, roleassigned).toBool())
                continue;
            if (!decided) {
                newstate = !node->data(0, rolelocked).toBool();
                decided = true;
            }
            node->setData(0, rolelocked, newstate);
            setlockimage(node);
        }
        if (decided)
            vtree->viewport()->update();
    } catch (const std::exception& e) {
        report("oggleLock1Click", e);
    }
}

void Tmapmanageform::resetmultipleselectionClick()
{
    if (holdreqtype != rtgroup)
        return;
    // Puts the single target back in place of the dropped selection, using the name still shown at
    // the top. Ticks and locks in the tree are not touched.
    buildownclients(clientnamepanel->text());
    holdreqtype = rtassets;
    assetcntflag->hide();
}

// ---------------------------------------------------------------- update

QString Tmapmanageform::buildmaplist() const
{
    QString list;
    for (QTreeWidgetItemIterator it(vtree); *it; ++it) {
        const QTreeWidgetItem* node = *it;
        // The tick is read from the check state and the lock from the role. Folders have neither
        // and are left out.
        if (!ismap(node) || node->checkState(0) != Qt::Checked)
            continue;
        const QString element =
            buildxmlstr({QString::number(node->data(0, rolemapid).toLongLong()),
                         bool2txt(node->data(0, rolelocked).toBool())},
                        QStringLiteral("AA"));
        // Numbering by length keeps the tags distinct, since the list grows with each element: the
        // first is A0, and if the list is then 40 characters long the next is A40.
        list = addxmltag(list, QStringLiteral("A") + QString::number(list.size()), element);
    }
    return list;
}

// holdreqtype and holdclients must change together, as executeDrop and resetmultipleselectionClick
// do, because the type tells how the list was chosen. With nothing ticked the map list is empty
// and the payload is still built.
QString Tmapmanageform::buildupdatepayload() const
{
    return buildxmlstr({QString::number(holdreqtype), holdclients, buildmaplist()}, QStringLiteral("PD"));
}

void Tmapmanageform::updatebtnClick()
{
    if (stopping)
        return;
    try {
        const QString msg = buildfuncrequestmsg(QStringLiteral("SETMAPMANAGE"), buildupdatepayload(), true);
        // requestcomms is null when its creation failed in the constructor; that is reported like
        // a failed send. By default the request times out after 60 seconds, before the 90 seconds
        // of the wait below.
        if (!requestcomms || !requestcomms->send(msg, std::uint32_t(frequesttimeout))) {
            displayinfomsg(QStringLiteral("Unable to send Update Request"), ttierror, true);
            return;
        }
        mainspinner->setactive(true);
        QPointer<Tmapmanageform> self(this);
        const int result = busy->wait(this, fbusytimeout);
        // The form may have been closed and freed during the wait, so the pointer is tested before
        // stopping, which is itself a member.
        if (!self || stopping)
            return;
        mainspinner->setactive(false);
        // With another result the form stays open with its ticks, and the update can be sent
        // again.
        if (result == mrOk && closeaftersuccess)
            close();
    } catch (const std::exception& e) {
        report("updatebtnClick", e);
    }
}

// ---------------------------------------------------------------- drops from the site administration tree

bool Tmapmanageform::HasValidFormats(const QMimeData* data) const
{
    try {
        // System maps have a single target, so a drop could not widen it; an unknown kind has no
        // origins to accept.
        if (stopping || !data || !fsiteadminframe || holdobjtype == mmotsystem || holdobjtype == mmotunknown)
            return false;
        QObject* tree = fsiteadminframe->tree();
        if (!tree || GetTreeFromDataObject(data) != tree || !adminfunctionlevel())
            return false;
        // The drag must come from the opening frame's own tree; then the frame judges whether its
        // selected items fit the target kind.
        return fsiteadminframe->validDnDitems(kindorigins(holdobjtype));
    } catch (const std::exception& e) {
        report("HasValidFormats", e);
    }
    return false;
}

bool Tmapmanageform::eventFilter(QObject* watched, QEvent* event)
{
    try {
        if (watched == endpanel
            && handletreedrop(
                event, this,
                [this](const QMimeData* data, bool drop) {
                    if (!drop)
                        return HasValidFormats(data);
                    // The question differs by stage: while dragging, the items are checked; at the
                    // drop, the user's rights are. The source tree and the target kind are checked
                    // once more in executeDrop.
                    return GetTreeFromDataObject(data) != nullptr && adminfunctionlevel() && adminrights
                           && adminallowed;
                },
                [this](QObject* tree) { executeDrop(tree); }))
            return true;
    } catch (const std::exception& e) {
        report("dndDrop", e);
    }
    return QWidget::eventFilter(watched, event);
}

void Tmapmanageform::executeDrop(QObject* tree)
{
    if (stopping)
        return;
    try {
        if (!tree || !fsiteadminframe || fsiteadminframe->tree() != tree || holdobjtype == mmotsystem
            || holdobjtype == mmotunknown)
            return;
        const QString selection = fsiteadminframe->buildselecteditems(kindorigins(holdobjtype));
        // An empty selection leaves the current targets as they were, whether the single one or an
        // earlier drop.
        if (selection.isEmpty()) {
            displayinfomsg(QStringLiteral("No valid selected items for request"), ttiinfo, true);
            return;
        }
        // The new selection replaces what was held and is not added to it, so the opened target is
        // included just if it was among the dragged items.
        holdreqtype = rtgroup;
        holdclients = selection;
        assetcntflag->setText(QString::number(xmltagcount(selection)));
        // Yellow is light: black text reads on it.
        assetcntflag->setStyleSheet(QStringLiteral("QLabel { background-color: yellow; color: black; }"));
        assetcntflag->setToolTip(QStringLiteral("Multiple Selected ") + holdreqname);
        assetcntflag->show();
    } catch (const std::exception& e) {
        report("executeDrop", e);
    }
}

// Returns null when creation fails. The form frees itself on closing, so a caller that keeps the
// pointer has to track its lifetime. The frame is stored as a plain pointer and not owned.
Tmapmanageform* openmapmanageform(QWidget* owner, TClientCommsEngine* engine, asiteadminservices* frame,
                                  tobjectstype kind, std::uint32_t targetid, const QString& targetname)
{
    try {
        auto* form = new Tmapmanageform(owner, engine);
        form->fsiteadminframe = frame;
        // Comes before show(), which triggers the first data request.
        form->setfuncdetails(kind, targetid, targetname);
        form->show();
        return form;
    } catch (const std::exception& e) {
        reportformfault("Tsiteadminframe", "MapManagement1Click", e);
    }
    return nullptr;
}
