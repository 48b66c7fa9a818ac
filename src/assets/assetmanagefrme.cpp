// The asset management grid: construction and destruction, binding, the table
// reply with the field profile and the all-assets flag, the main query, the
// user-link side panel, the request object and the bus.

#include "assets/assetmanagefrme.h"

#include "assets/assetcommands.h"
#include "assets/assetgroups.h"
#include "assets/assetlistfrme.h"
#include "assets/assetmanagefrme_focus.h"
#include "assets/assetpanelsetup.h"
#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/dataservices.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/UIntList.h"
#include "foundation/busywindowfrm.h"
#include "foundation/imagelist.h"
#include "foundation/mainformhost.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/uniqueid.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "shell/appfrm.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A read-only list look for the user-link grids: whole rows are selected and the last column fills
// the width.
QTableView* simplegrid(QWidget* parent, const char* name)
{
    auto* g = new QTableView(parent);
    g->setObjectName(QLatin1String(name));
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setShowGrid(false);
    return g;
}

tassetgridcolumn textcolumn(const QString& field, const QString& caption)
{
    tassetgridcolumn c;
    c.fieldname = field;
    c.caption = caption;
    return c;
}

// True when the map's widget is the one the closing map announced: its 8
// hexadecimal digits end the map's component name, or (as the docking frame
// reads them) they are the widget's address.
bool mapisnamed(const QWidget* map, const QString& data)
{
    const QString id = data.trimmed();
    bool ok = false;
    const qulonglong value = id.toULongLong(&ok, 16);
    // An empty id has to be refused because endsWith is true for an empty text and would match any
    // map. For "00A1B2C3" a map matches if its name ends in these digits, in either case, or if
    // its address is 0xA1B2C3.
    if (!map || !ok || id.isEmpty())
        return false;
    return map->objectName().endsWith(id, Qt::CaseInsensitive) || quintptr(map) == quintptr(value);
}

} // namespace

// ---------------------------------------------------------------- panel

Tassetmanageframe::Tassetmanageframe(QWidget* owner)
    : QWidget(owner), fidentity(getpanelidentity()), fposition(std::make_unique<auipositionrecord>())
{
    setObjectName(QStringLiteral("Tassetmanageframe"));
    // A failure is logged rather than thrown, so the panel exists even if its set-up stopped
    // part-way. The destructor therefore tests several of the members it uses.
    try {
        holdrecordtype = aotunknown;
        assetpanel::initsettings(this);
        // The panel's identity makes the name its own, so two open grids do not share one group
        // edit table. Identity 0x1A2B gives GROUPEDITTABLE00001A2B.
        groupedittable = QStringLiteral("GROUPEDITTABLE") + QStringLiteral("%1").arg(fidentity, 8, 16, QLatin1Char('0')).toUpper();

        vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
        // Each purpose has its own query, so reading a flag or running a command does not close
        // the rows on show. They must exist before buildcontrols, which hands userprofileq and
        // useruserq to their models.
        mainq = new vo::db::Query(db, this);
        shadowq = new vo::db::Query(db, this);
        userprofileq = new vo::db::Query(db, this);
        useruserq = new vo::db::Query(db, this);
        lookupq = new vo::db::Query(db, this);
        cmdq = new vo::db::Query(db, this);
        buildcontrols();
        installassetmenu();

        editselectlist = std::make_unique<TIntList>();
        assetpanel::connectservices(this, QStringLiteral("Asset Manager"), false, snrtassetmanage);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Create"), &e);
    }
}

// Builds the panel from top to bottom: function bar, group edit panel, grid with the user links
// beside it, and status bar. buildbars comes first, as it supplies the two layouts that the rest
// is added to. Several parts start hidden and are shown once the data calls for them.
void Tassetmanageframe::buildcontrols()
{
    QVBoxLayout* main = nullptr;
    QHBoxLayout* fl = nullptr;
    QWidget* functionbar = assetpanel::buildbars(this, main, fl);
    allassetsflag = new QWidget(functionbar);
    allassetsflag->setObjectName(QStringLiteral("allassetsflag"));
    allassetsflag->setAutoFillBackground(true);
    auto* al = new QHBoxLayout(allassetsflag);
    al->setContentsMargins(3, 1, 3, 1);
    allassetsimage = new QLabel(allassetsflag);
    allassetsimage->setObjectName(QStringLiteral("allassetsimage"));
    allassetsimage->setFixedSize(16, 16);
    al->addWidget(allassetsimage);
    al->addWidget(new QLabel(QStringLiteral("All Assets Visible"), allassetsflag));
    // tablesloaded shows the flag for a visual profile and hides it for other owners.
    allassetsflag->hide();
    fl->addWidget(allassetsflag);
    fl->addWidget(assetgroupdisplaypanel, 1);
    fl->addWidget(groupmenubtn);
    fl->addWidget(followcheckbtn);
    fl->addWidget(zoomcheckbtn);
    fl->addWidget(mapfiltercheckbtn);
    fl->addWidget(assetmenubtn);
    main->addWidget(functionbar);
    groupeditpanel = new QWidget(this);
    groupeditpanel->setObjectName(QStringLiteral("groupeditpanel"));
    groupeditpanel->setFixedWidth(assetgroupdisplaypanel->sizeHint().width());
    groupeditpanel->hide();
    main->addWidget(groupeditpanel);

    auto* body = new QWidget(this);
    auto* bl = new QHBoxLayout(body);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(0);
    datagrid = new QTableView(body);
    datagrid->setObjectName(QStringLiteral("datagrid"));
    mainsource = new tassetgridmodel(this);
    mainsource->setObjectName(QStringLiteral("mainsource"));
    datagrid->setModel(mainsource);
    datagrid->verticalHeader()->hide();
    // Data-row and header-row spacing of 6 around the font.
    const int rowheight = datagrid->fontMetrics().height() + 6;
    datagrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A font height of 15 gives rows of 21 pixels. The fixed mode keeps them at that height.
    datagrid->verticalHeader()->setDefaultSectionSize(rowheight);
    datagrid->horizontalHeader()->setMinimumHeight(rowheight);
    datagrid->horizontalHeader()->setStretchLastSection(false);
    datagrid->horizontalHeader()->setSectionsClickable(true);
    datagrid->horizontalHeader()->setHighlightSections(false);
    // No column or row lines; the title row shows only while there are rows.
    datagrid->setShowGrid(false);
    // openmaintables shows the header again when the query returns rows.
    datagrid->horizontalHeader()->hide();
    datagrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    datagrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    datagrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    datagrid->setWordWrap(false);
    datagrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // Item views report the menu position in viewport coordinates, so it is the viewport that maps
    // it to the screen.
    connect(datagrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (contextmenu && !stopping)
            contextmenu(datagrid->viewport()->mapToGlobal(pos));
    });
    connect(datagrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        const auto& cols = mainsource->columns();
        if (section < 0 || section >= int(cols.size()) || !cols[std::size_t(section)].titlebutton)
            return;
        const QString field = cols[std::size_t(section)].fieldname;
        // Clicking the column already sorted upwards turns it downwards. A column sorted
        // downwards, or a different column, starts upwards.
        const Qt::SortOrder order = field.compare(fsortfield, Qt::CaseInsensitive) == 0 &&
                                            fsortorder == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        datagridOrderChanged(section, order);
    });
    // setModel gives the view a new selection model, so this connection has to come after it. A
    // later setModel would need the connection made again.
    connect(datagrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                // The grid's rows may be sorted apart from the query, so the row is translated
                // into a record number. An invalid index, as during a model reset, leaves the
                // current record as it was.
                if (current.isValid())
                    setcurrentrecno(mainsource->recnoofrow(current.row()));
            });
    // Resizes and double clicks over the cells arrive at the viewport, not at the table view, so
    // that is where the filter goes.
    datagrid->viewport()->installEventFilter(this);
    bl->addWidget(datagrid, 1);

    userlinkpanel = new QWidget(body);
    userlinkpanel->setObjectName(QStringLiteral("userlinkpanel"));
    auto* ul = new QVBoxLayout(userlinkpanel);
    ul->setContentsMargins(0, 0, 0, 0);
    auto* ulcaption = new QLabel(QStringLiteral(" User Links "), userlinkpanel);
    ulcaption->setObjectName(QStringLiteral("userlinkcaption"));
    ul->addWidget(ulcaption);
    userlinkpanels = new QToolBox(userlinkpanel);
    userlinkpanels->setObjectName(QStringLiteral("userlinkpanels"));
    userprofilegrid = simplegrid(userlinkpanels, "userprofilegrid");
    profiles = new tassetgridmodel(this, userprofileq);
    profiles->setObjectName(QStringLiteral("profiles"));
    profiles->setcolumns({textcolumn(QStringLiteral("descript"), QStringLiteral("Visual Profiles"))});
    userprofilegrid->setModel(profiles);
    externalusergrid = simplegrid(userlinkpanels, "externalusergrid");
    users = new tassetgridmodel(this, useruserq);
    users->setObjectName(QStringLiteral("users"));
    users->setcolumns({textcolumn(QStringLiteral("username"), QStringLiteral("External Users"))});
    externalusergrid->setModel(users);
    userlinkpanels->addItem(userprofilegrid, QStringLiteral("Visual Profiles"));
    userlinkpanels->addItem(externalusergrid, QStringLiteral("External Users"));
    ul->addWidget(userlinkpanels, 1);
    userlinkpanel->setFixedWidth(200);
    // Stays hidden until SetUserManager switches it on.
    userlinkpanel->hide();
    bl->addWidget(userlinkpanel);
    main->addWidget(body, 1);

    auto* statusbar = new QWidget(this);
    statusbar->setObjectName(QStringLiteral("statusbar"));
    auto* stl = new QHBoxLayout(statusbar);
    stl->setContentsMargins(4, 1, 4, 1);
    mainspinner = new Tsmallspinner(statusbar);
    mainspinner->setObjectName(QStringLiteral("mainspinner"));
    mainspinner->setimagetype(ssitfbb16);
    mainspinner->setToolTip(QStringLiteral("Refresh"));
    // The spinner doubles as the refresh button; eventFilter turns a left release on it into
    // mainspinnerClick.
    mainspinner->installEventFilter(this);
    recordcountpanel = new QLabel(statusbar);
    recordcountpanel->setObjectName(QStringLiteral("recordcountpanel"));
    stl->addWidget(mainspinner);
    stl->addWidget(recordcountpanel, 1);
    main->addWidget(statusbar);

    assetpopupmenu = new QMenu(this);
    assetpopupmenu->setObjectName(QStringLiteral("assetpopupmenu"));
    buildgroupcontrols();
}

// Takes the panel apart in order: callbacks and timers, bus, request object, queries, asset
// request and map group, cache, memory table. Each stage catches its own faults, because an
// exception leaving a destructor ends the program and one failed stage must not skip the others.
Tassetmanageframe::~Tassetmanageframe()
{
    // Set before anything else, so timers and callbacks that still arrive see it and return.
    stopping = true;
    for (QTimer* t : {timerefresh, focustimer, delayedfocustimer})
        if (t)
            t->stop();
    // The pop-up goes with the grid's children; it must not call back then.
    if (assetinfocontainer) {
        assetinfocontainer->fonshow = nullptr;
        assetinfocontainer->fonclose = nullptr;
    }
    try {
        if (SystemNotifyEngine) {
            // The closing messages go out while the panel is still registered; deregistering comes
            // after them.
            sendfocusmessage(snmidfocuswindowclose);
            SystemNotifyEngine->sendnotifymsg(this, snrtmapholder, snmidassetdisplayclose,
                                              QStringLiteral("%1").arg(fidentity, 8, 16, QLatin1Char('0')).toUpper());
            SystemNotifyEngine->deregisternotifyowner(this);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy"), &e);
    }
    try {
        assetpanel::removerequestobject(frequestobject);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy Request Object"), &e);
    }
    try {
        // The models stop reading before the queries close.
        datagrid->setModel(nullptr);
        userprofilegrid->setModel(nullptr);
        externalusergrid->setModel(nullptr);
        // Closing mainq here also matters for the last stage: in group editing it joins the memory
        // table that is dropped there.
        mainq->close();
        userprofileq->close();
        useruserq->close();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy Queries"), &e);
    }
    try {
        // An unknown type means the grid was never bound, so there is no request or map group to
        // give back. The table manager is left alone while the whole program is stopping.
        if (holdrecordtype != aotunknown) {
            if (!appstopping && datasystem && datasystem->AssetTableManager)
                datasystem->AssetTableManager->removerequest(this, requestortype(), holdrecordid);
            if (auto* map = dynamic_cast<aassetlistmap*>(factivemap.get()))
                map->removeassetgroup(this);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy Asset Request"), &e);
    }
    try {
        assetpanel::freepositioncache(fpositioncache);
        editselectlist.reset();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy Position Cache"), &e);
    }
    try {
        if (cmdq && datasystem && datasystem->systemdb) {
            cmdq->close();
            cmdq->setSQL(QStringLiteral("DROP TABLE IF EXISTS MEMORY ") + groupedittable);
            cmdq->clearParams();
            cmdq->execSQL();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy Group Table"), &e);
    }
}

// An explicit message wins over the exception's own text. With neither, just the method name is
// logged.
void Tassetmanageframe::fault(const QString& method, const std::exception* e, const QString& message) const
{
    const QString text = message.isEmpty() && e ? QString::fromUtf8(e->what()) : message;
    logfaults(QStringLiteral("Tassetmanageframe.") + method + QStringLiteral(" : ") + text, e);
}

// The host's handler comes first and the data system is the fallback. With neither, the message is
// dropped.
void Tassetmanageframe::showmessage(const QString& text, ataskicons icon, bool autoclose)
{
    if (fshowmessage)
        fshowmessage(text, icon, autoclose);
    else if (datasystem)
        datasystem->showInfoMessage(text, icon, autoclose);
}

bool Tassetmanageframe::mainqopen() const
{
    return mainq && mainq->active();
}

// Watches without consuming: each event goes on to the base class and then to its widget. As a
// filter runs before the widget handles the event, fdblclickpos is already set when the view
// reacts to the double click.
bool Tassetmanageframe::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mainspinner && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        mainspinnerClick(mainspinner);
    else if (watched == datagrid->viewport() && event->type() == QEvent::Resize)
        maingridresize();
    else if (watched == datagrid->viewport() && event->type() == QEvent::MouseButtonDblClick)
        fdblclickpos = static_cast<QMouseEvent*>(event)->position().toPoint();
    return QWidget::eventFilter(watched, event);
}

void Tassetmanageframe::sendfocusmessage(asystemnotifymsgid msgid, const QString& extra)
{
    sendfocuswindowmessage(this, msgid, fidentity, extra);
}

// ---------------------------------------------------------------- binding

void Tassetmanageframe::SetUserManager(bool value)
{
    // An unchanged value returns early, so user tables already on show are not closed.
    if (value == holdusermanager)
        return;
    try {
        holdusermanager = value;
        // Both models are in reset before their queries close, so the views do not read rows from
        // a closed query. The new value also goes with the next asset request, and tablesloaded
        // uses it to decide whether to open the user tables.
        profiles->beginreset();
        users->beginreset();
        userprofileq->close();
        useruserq->close();
        profiles->endreset();
        users->endreset();
        if (!value)
            userlinkpanels->setEnabled(true);
        userlinkpanel->setVisible(value);
    } catch (const std::exception& e) {
        fault(QStringLiteral("SetUserManager"), &e);
    }
}

// Binds the grid to an owner and a group and asks for its tables. The rows are not there on
// return: the manager answers later through tablesloaded. Repeating the same binding does nothing
// unless forcerenew is set.
void Tassetmanageframe::loadassetmanagerecords(std::uint8_t recordtype, std::uint32_t recordid, std::uint32_t orgid,
                                               std::uint32_t groupid, int usertype, const QString& dmapids,
                                               bool forcerenew, const QString& /*assetstoselect*/)
{
    const auto vrecordtype = static_cast<aassetownertypes>(recordtype);
    if (stopping)
        return;
    try {
        // Stopped first, so no tick of the old binding runs against fields that are about to
        // change.
        timerefresh->stop();
        focustimer->stop();
        delayedfocustimer->stop();
        bool sameowner = false;
        aassettablemanager* manager = datasystem ? datasystem->AssetTableManager.get() : nullptr;
        if (holdrecordtype != aotunknown) {
            // The group is left out of this test on purpose of the next steps: moving from group 5
            // to group 7 of one owner keeps the request and passes sameowner as true, while
            // another owner or organisation gives the old request up.
            const bool samerequestor =
                vrecordtype == holdrecordtype && recordid == holdrecordid && orgid == holdorgid;
            if (!forcerenew && samerequestor && groupid == holdgroupid)
                return;
            // Has to run before the hold fields are overwritten, as holdrecordid still names the
            // old owner here.
            if (!appstopping && !forcerenew && !samerequestor && manager)
                manager->removerequest(this, requestortype(), holdrecordid);
            // Makes tablesloaded open the query anew instead of refreshing the rows in place. The
            // edit selection and cached positions belong to the old binding and go as well.
            firstdataloaded = false;
            sameowner = !forcerenew && samerequestor;
            editselectlist->Clear();
            if (fpositioncache)
                fpositioncache->reset();
        }
        holdrecordtype = vrecordtype;
        holdrecordid = recordid;
        holdorgid = orgid;
        holdgroupid = groupid;
        holdmapids = dmapids;
        holdusertype = static_cast<std::uint8_t>(usertype);

        // A type outside these three gives -1 and leaves the picture as it was.
        const int image = vrecordtype == aotuser ? 1 : vrecordtype == aotorg ? 0 : vrecordtype == aotvisualprofile ? 2 : -1;
        if (image >= 0 && datasystem && datasystem->pngimages20x25)
            requestorimage->setPixmap(datasystem->pngimages20x25->pixmap(image));

        // The information strip learns of the grid at every binding.
        QString msg = addxmltag(QString(), QStringLiteral("primary"), QStringLiteral("true"));
        msg = addxmltag(msg, QStringLiteral("owntype"), QString::number(int(vrecordtype)));
        msg = addxmltag(msg, QStringLiteral("ownid"), QString::number(recordid));
        msg = addxmltag(msg, QStringLiteral("assetid"), QStringLiteral("0"));
        msg = addxmltag(msg, QStringLiteral("focus"), QStringLiteral("true"));
        // Sent after the hold fields are set, so they already agree with the owner named in the
        // message.
        sendfocusmessage(snmidfocuswindowregister, msg);

        rtime = Now();
        // While the spinner is active mainspinnerClick ignores clicks, so a second refresh cannot
        // be started from it before the answer comes.
        mainspinner->setactive(true);
        if (!manager) {
            mainspinner->setactive(false);
            fault(QStringLiteral("loadassetmanagerecords"), nullptr, QStringLiteral("No asset table manager"));
            return;
        }
        // The answer may arrive after the panel is destroyed. The QPointer is null by then and the
        // call is skipped.
        QPointer<Tassetmanageframe> self(this);
        manager->requestassets(
            this, vrecordtype, recordid,
            [self](QObject* sender) {
                if (self)
                    self->tablesloaded(sender);
            },
            holdusermanager, sameowner);
    } catch (const std::exception& e) {
        fault(QStringLiteral("loadassetmanagerecords"), &e);
    }
}

// Receives the finished worker, whose Info() text carries either an ERROR tag or the TYPE, ID and
// PFN tags. The order matters: check the reply, take the table prefix, bring the rows up to date,
// then the user links, and last the map.
void Tassetmanageframe::tablesloaded(QObject* sender)
{
    const QString caption = [this] {
        adockpanel* tab = dockpanelof(this);
        return tab ? tab->windowTitle() : QString();
    }();
    // Dates count in days, so the factor 86400 turns the difference into seconds: 0.0001 of a day
    // is 8.64 and is logged as 8.
    vo::debuglog::message(QStringLiteral("**** ") + caption + QStringLiteral(" Asset Manager Table Loaded Proc [") +
                          QString::number(qint64((Now() - rtime) * 86400.0)) + QStringLiteral("]"));
    auto* thread = dynamic_cast<tsimpleexecthread*>(sender);
    if (!thread || stopping)
        return;
    try {
        mainspinner->setactive(false);
        focustimer->stop();
        timerefresh->stop();
        const QString info = thread->Info();
        // An error is shown and the rows already in the grid stay as they are.
        if (xmltagexists(info, QStringLiteral("ERROR"))) {
            showmessage(QStringLiteral("Error : ") + getxmltag(info, QStringLiteral("ERROR")), ttierror, true);
            return;
        }
        const QString typetxt = getxmltag(info, QStringLiteral("TYPE"));
        const QString idtxt = getxmltag(info, QStringLiteral("ID"));
        // Text that is not a number becomes 0, which the check below refuses just like a missing
        // tag.
        const int type = isnumeric(typetxt) ? typetxt.toInt() : 0;
        const qint64 id = isnumeric(idtxt) ? idtxt.toLongLong() : 0;
        const QString prefix = getxmltag(info, QStringLiteral("PFN"));
        // The prefix names tables in SQL: only a plain identifier is taken.
        if (type == 0 || id == 0 || !vo::db::isPlainIdentifier(prefix)) {
            fault(QStringLiteral("tablesloaded"), nullptr, QStringLiteral("Requestor Data Invalid"));
            showmessage(QStringLiteral("Error : Internal Systems Error. Please nofity your System Administrator"),
                        ttierror, true);
            return;
        }
        holdtableprefix = prefix;
        // Kept now because firstdataloaded turns true further down, while the map registration at
        // the end still needs the earlier state.
        const bool firstload = !firstdataloaded;

        aassettablemanager* manager = datasystem ? datasystem->AssetTableManager.get() : nullptr;
        holdfieldsprofile = manager ? manager->getprofiledata(requestortype(), holdrecordid) : QString();
        if (holdfieldsprofile.isEmpty())
            holdfieldsprofile = QString::fromLatin1(defaultassetinfofields);

        if (requestortype() == aotvisualprofile) {
            allassetsflag->show();
            bool on = false;
            // The flag has its own handler, so a failure here hides it and the rows are still
            // loaded. A missing or empty table counts as off, as does any value other than 1.
            try {
                const QString table = holdtableprefix + QStringLiteral("_allassetflag");
                if (datasystem && datasystem->systemdb && datasystem->systemdb->tableExists(table)) {
                    lookupq->close();
                    lookupq->setSQL(QStringLiteral("SELECT allassets FROM ") + table);
                    lookupq->clearParams();
                    lookupq->open();
                    if (!lookupq->isEmpty()) {
                        lookupq->first();
                        on = lookupq->field(0)->asInteger() == 1;
                    }
                    lookupq->close();
                }
                setallassetsflag(on);
            } catch (const std::exception& e) {
                allassetsflag->hide();
                fault(QStringLiteral("tablesloaded All Assets Flag"), &e);
            }
        } else {
            allassetsflag->hide();
        }

        assetgroupdisplaypanel->setText(assetpanel::grouptitle(this, QStringLiteral("Tassetmanageframe")));

        if (firstdataloaded) {
            // The same binding answered again: the rows in place, the current row kept by its asset.
            fpositioncache->refreshcurrentrecord();
            // Read before the refresh, because record numbers may point at other assets
            // afterwards. If the asset is no longer among the rows, the loop ends without choosing
            // one.
            const std::uint32_t keep = currentassetid();
            mainsource->beginreset();
            mainsource->clearorder();
            mainq->refresh();
            mainsource->reload();
            mainsource->endreset();
            mainqAfterOpen();
            resortview();
            // Searches after resortview, so the row found is the one in the final order. An id of
            // 0 means there was no current asset and skips the search.
            for (int row = 0; keep != 0 && row < mainsource->rowCount(); ++row)
                if (assetidof(mainsource->recnoofrow(row)) == keep) {
                    datagrid->setCurrentIndex(mainsource->index(row, 0));
                    break;
                }
        } else {
            openmaintables();
            firstdataloaded = true;
            buildgriddisplay();
        }
        // Stopped at the start of this method and started again now that the rows are in place.
        timerefresh->start();

        if (holdusermanager)
            openusertables(holdtableprefix);
        else {
            // The same closing steps as in SetUserManager, so no links of an earlier binding
            // remain on show.
            profiles->beginreset();
            users->beginreset();
            userprofileq->close();
            useruserq->close();
            profiles->endreset();
            users->endreset();
        }

        if (auto* map = dynamic_cast<aassetlistmap*>(factivemap.get())) {
            // An empty list goes with group 0, where no group limits the assets. If reading the
            // group fails, the fault is logged and the map is still registered with the ids read
            // so far.
            QList<std::uint32_t> ids;
            if (holdgroupid != 0) {
                try {
                    cmdq->close();
                    cmdq->setSQL(QStringLiteral("SELECT assetid FROM ") + holdtableprefix +
                                 QStringLiteral("_assetgrouplinks WHERE groupid=?"));
                    cmdq->clearParams();
                    cmdq->setParam(1, qint64(holdgroupid));
                    cmdq->open();
                    for (cmdq->first(); !cmdq->eof(); cmdq->next())
                        ids << std::uint32_t(cmdq->findField(QStringLiteral("assetid"))->asLargeInt());
                    cmdq->close();
                } catch (const std::exception& e) {
                    fault(QStringLiteral("tablesloaded Group Assets"), &e);
                }
            }
            map->registerassetgroup(this, requestortype(), holdrecordid, holdorgid, true, ids, firstload);
            map->assetdisplayfocuschanged(this);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("tablesloaded"), &e);
    }
}

// Shows the state as a green or grey background with image 13 or 12, and keeps it as 1 or 0 in the
// "tag" property.
void Tassetmanageframe::setallassetsflag(bool on)
{
    allassetsflag->setProperty("tag", on ? 1 : 0);
    QPalette p = allassetsflag->palette();
    p.setColor(QPalette::Window, on ? QColor(0x00, 0xFF, 0x00) : QColor(0xC0, 0xC0, 0xC0));
    allassetsflag->setPalette(p);
    allassetsimage->setProperty("imageindex", on ? 13 : 12);
    if (datasystem && datasystem->PngImage16x16)
        allassetsimage->setPixmap(datasystem->PngImage16x16->pixmap(on ? 13 : 12));
}

// Builds the grid's query from the table prefix, the chosen group and the sort order, and opens it
// between beginreset and endreset, so the view does not read rows while the query changes.
void Tassetmanageframe::openmaintables()
{
    try {
        mainsource->beginreset();
        mainsource->clearorder();
        mainq->close();
        if (mainq->controlsDisabled())
            mainq->enableControls();
        // The x fields are constants, 0 or a blank, so each row has columns of these names without
        // the asset table holding them.
        QString sql = QStringLiteral("SELECT a.*,0 as xconnected,0 as xvideoconnected,0 as xsrs,' ' AS xposstatus,"
                                     "' ' AS xposition,0 AS xpostime,0 AS xposexpired") +
                      QStringLiteral(",0 as xspeed,0 as xodo,0 as xhourmeter") + QStringLiteral(" FROM ") +
                      holdtableprefix + QStringLiteral("_asset") + QStringLiteral(" a ");
        mainq->clearParams();
        // While a group is being edited the stored group links are not used; the join with the
        // memory table below picks the rows instead. With group 0 and no editing, neither join is
        // added and all rows of the asset table appear.
        if (holdgroupid != 0 && !groupeditshown()) {
            sql += QStringLiteral("INNER JOIN ") + holdtableprefix +
                   QStringLiteral("_assetgrouplinks aa ON aa.groupid=? AND aa.assetid=a.assetid ");
            mainq->setParam(1, qint64(holdgroupid));
        }
        if (groupeditshown())
            sql += QStringLiteral("INNER JOIN ") + memorytableref(mainq->database(), groupedittable) +
                   QStringLiteral(" aa ON aa.assetid=a.assetid ");
        // Stored without the ORDER BY, so another order can be added to it later.
        fbasesql = sql;
        if (!forderby.isEmpty())
            sql += QStringLiteral(" ORDER BY ") + forderby;
        mainq->setSQL(sql);
        mainq->open();
        mainsource->reload();
        mainsource->endreset();
        // An empty grid shows no title row.
        datagrid->horizontalHeader()->setVisible(!mainq->isEmpty());
        mainqAfterOpen();
        resortview();
    } catch (const std::exception& e) {
        // The reset has to end on this path too, or the view would be left in the middle of it.
        // Reloading first brings the model in line with whatever state the query is in.
        mainsource->reload();
        mainsource->endreset();
        fault(QStringLiteral("openmaintables"), &e);
    }
}

// Fills the two side lists from one link table: link type 0 holds profiles, 1 holds users. Each
// query has its own handler, so a fault in one leaves the other list filled, and both resets end
// in any case.
void Tassetmanageframe::openusertables(const QString& prefix)
{
    const QString table = prefix + QStringLiteral("_userlink");
    profiles->beginreset();
    users->beginreset();
    try {
        userprofileq->close();
        userprofileq->setSQL(QStringLiteral("SELECT descript,linkid FROM ") + table +
                             QStringLiteral(" WHERE linktype=0 ORDER BY descript"));
        userprofileq->clearParams();
        userprofileq->open();
    } catch (const std::exception& e) {
        fault(QStringLiteral("openusertables Profiles"), &e);
    }
    try {
        // Users of another organisation read "name @ organisation"; the
        // organisation id is bound.
        useruserq->close();
        // With organisation 7 bound, a user "dispatch" of organisation 7 reads "dispatch", and one
        // of organisation 9 named North reads "dispatch @ North".
        useruserq->setSQL(QStringLiteral("SELECT CASE orgid WHEN ? THEN descript ELSE descript || ' @ ' || orgname END "
                                         "AS username,linkid FROM ") +
                          table + QStringLiteral(" WHERE linktype=1 ORDER BY orgname,descript"));
        useruserq->clearParams();
        useruserq->setParam(1, qint64(holdorgid));
        useruserq->open();
    } catch (const std::exception& e) {
        fault(QStringLiteral("openusertables Users"), &e);
    }
    profiles->reload();
    users->reload();
    profiles->endreset();
    users->endreset();
}

// Asks for the current binding again with forcerenew set; without it loadassetmanagerecords would
// return at once, as nothing has changed. Clicks are ignored before the first binding and while an
// answer is awaited.
void Tassetmanageframe::mainspinnerClick(QObject* /*sender*/)
{
    if (holdrecordtype == aotunknown || stopping || mainspinner->active())
        return;
    loadassetmanagerecords(holdrecordtype, holdrecordid, holdorgid, holdgroupid, holdusertype, holdmapids, true,
                           QString());
}


// ---------------------------------------------------------------- request object

void Tassetmanageframe::processrequestmessage(const QString& reply)
{
    try {
        vo::debuglog::message(QStringLiteral("Tassetmanageframe.processrequestmessage ") + reply);
        assetpanel::replyreceived(reply, true);
    } catch (const std::exception& e) {
        fault(QStringLiteral("processrequestmessage"), &e);
    }
}

void Tassetmanageframe::requesttimeoutproc(zqClientRequestObject*)
{
    assetpanel::requesttimedout();
}

void Tassetmanageframe::requestcommscancel(zqClientRequestObject*)
{
    assetpanel::requestcancelled({});
}

void Tassetmanageframe::requestscompleted(zqClientRequestObject*)
{
    QPointer<Tassetmanageframe> self(this);
    // Queued on the application object rather than on this panel, so the busy window is closed on
    // the main thread even when the panel has gone. Just the spinner needs the panel itself.
    QMetaObject::invokeMethod(qApp, [self] {
        if (busywindow)
            busywindow->terminate();
        if (self)
            self->mainspinner->setactive(false);
    }, Qt::QueuedConnection);
}

void Tassetmanageframe::systemmessages(asystemnotifymsgid msgid, const QString& data)
{
    // The other bus messages are of no interest here and cost no hand-over.
    if (msgid != snmidmapclosed)
        return;
    // On the bus thread: the map is forgotten on the main thread.
    QPointer<Tassetmanageframe> self(this);
    // data is copied into the call, since the reference may not outlive this method.
    QMetaObject::invokeMethod(this, [self, data] {
        if (!self)
            return;
        try {
            amaptrackpanel* map = self->factivemap.get();
            // Another map closing leaves the pointer alone; it is cleared just when the announced
            // id matches the map this grid holds.
            if (map && mapisnamed(map->widget(), data))
                self->factivemap = nullptr;
        } catch (const std::exception& e) {
            self->fault(QStringLiteral("systemmessages"), &e);
        }
    }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- placing

void Tassetmanageframe::getfocusedclickpoint(QPoint& point)
{
    try {
        QWidget* area = datagrid->viewport();
        // The centre is the fallback for an empty grid, no current row, or a row scrolled out of
        // view. In a viewport of 400 by 300 that is (199,149); a current row whose top is at 42
        // gives (199,42), while one at -20 keeps the centre.
        point = area->rect().center();
        const QModelIndex current = datagrid->currentIndex();
        if (mainsource->rowCount() > 0 && current.isValid()) {
            const QRect cell = datagrid->visualRect(mainsource->index(current.row(), 0));
            const QPoint top(point.x(), cell.top());
            if (area->rect().contains(top))
                point = top;
        }
        // Both candidates are in viewport coordinates, so one mapping at the end turns either into
        // a screen position.
        point = area->mapToGlobal(point);
    } catch (const std::exception& e) {
        fault(QStringLiteral("getfocusedclickpoint"), &e);
    }
}

// Ties the panel kind spkassetgrid to a function that makes a new grid at each call and hands it
// over as a unique_ptr.
void registerassetmanageframe()
{
    registershellpanel(spkassetgrid, [](QWidget* owner) -> std::unique_ptr<ashellpanel> {
        return std::make_unique<Tassetmanageframe>(owner);
    });
}
