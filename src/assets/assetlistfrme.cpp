/*
 * Lists the assets of one owner as scrolling tiles, and can put a view of a single asset in the
 * place of the list. loadassetmanagerecords stores the owner in the hold fields and asks the table
 * manager for the data; the answer comes to tablesloaded, which opens mainq over the owner's
 * tables, or refreshes the list if it is open, and registers the assets with the active map.
 * flistcontrol takes its rows from mainq and calls back into the panel to create, paint and drop
 * tiles. datarequestbusy keeps a second request out until the first is answered. Answers can come
 * after the panel has gone, so they reach it through weak pointers and check stopping.
 */
#include "assets/assetlistfrme.h"

#include "assets/assetcommands.h"
#include "assets/assetdisplayfrme.h"
#include "assets/assetmenu.h"
#include "assets/assetpanelsetup.h"
#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/dataservices.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/UIntList.h"
#include "foundation/busywindowfrm.h"
#include "foundation/imagelist.h"
#include "foundation/listcontrolobject.h"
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
#include "shell/mainformlaunchers.h"
#include "tracking/assetsingleviewfrme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// ---------------------------------------------------------------- info container

tassetinfocontainer::tassetinfocontainer(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("assetinfocontainer"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(1, 1, 1, 1);
    hide();
}

// Reparenting makes the container the Qt owner, so the control is destroyed with it unless it is
// moved elsewhere first. Passing null only forgets the pointer.
void tassetinfocontainer::setcontrol(QWidget* control)
{
    if (fcontrol == control)
        return;
    fcontrol = control;
    if (control) {
        control->setParent(this);
        layout()->addWidget(control);
        adjustSize();
    }
}

void tassetinfocontainer::showat(const QPoint& globalpos)
{
    move(globalpos);
    show();
    // Called after show, so the handler finds the container visible and already in its place.
    if (fonshow)
        fonshow();
}

void tassetinfocontainer::closecontainer()
{
    hide();
}

// A Qt::Popup window also closes itself on a click outside it, without going through
// closecontainer. Reporting the close from the hide event covers both ways.
void tassetinfocontainer::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (fonclose)
        fonclose();
}

// ---------------------------------------------------------------- panel

Tassetlistframe::Tassetlistframe(QWidget* owner) : QWidget(owner), fidentity(getpanelidentity())
{
    setObjectName(QStringLiteral("Tassetlistframe"));
    try {
        assetpanel::initsettings(this);
        cacheupdatetimer = assetpanel::oneshot(this, 500);
        resizetimer = assetpanel::oneshot(this, 100);
        connect(cacheupdatetimer, &QTimer::timeout, this, [this] { cacheupdatetimerTimer(); });
        connect(resizetimer, &QTimer::timeout, this, [this] { resizetimerTimer(); });
        buildcontrols();
        installdrops();
        lockedframesize = getassetlistdefaultwidth();

        vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
        // The queries are kept apart so that side reads do not disturb the list: mainq stays open
        // as its source of rows while cmdq, for example, reads the group links in tablesloaded.
        // Without a data module they are still created, with a null database.
        mainq = new vo::db::Query(db, this);
        shadowq = new vo::db::Query(db, this);
        cmdq = new vo::db::Query(db, this);
        lookupq = new vo::db::Query(db, this);

        // Takes mainq, assetlist and assetscrollbar, so the controls and queries above have to
        // exist first.
        flistcontrol = new zqlistcontrolobj(universalerror().callback(), mainq, assetlist, assetscrollbar, this);
        flistcontrol->setcursorbased(true);
        flistcontrol->setitemheight(Tassetdisplayframe::designheight);
        // These callbacks hold a plain this pointer. That is why the destructor pauses the list
        // control first and deletes it while the panel's members are still alive.
        flistcontrol->fonbeforeresize = [this](zqlistcontrolobj*, bool) { return assetlistResizeValidate(); };
        flistcontrol->fondestroylistobject = [this](QWidget* c) { OnDestoryListItem(c); };
        flistcontrol->foncreateobject = [this](zqlistitem* it) { buildlistObject(it); };
        flistcontrol->fonbeforepaint = [this](zqlistcontrolobj*) { return onbeforepaint(); };
        flistcontrol->fonpaintobject = [this](zqlistitem* it) { OnPaintObject(it); };
        flistcontrol->fonafterpaint = [this](zqlistcontrolobj*) { OnAfterPaint(); };
        flistcontrol->fonfocuschanged = [this](zqlistcontrolobj*) { FocusedAssetChange(); };
        flistcontrol->fonfocuseditemreset = [this](zqlistcontrolobj*) { resetfocusedpanel(); };
        assetscrollbar->setValue(1);
        assetscrollbar->setEnabled(false);

        selectedassetslist = std::make_unique<TIntList>();
        editselectlist = std::make_unique<TIntList>();

        // Connected last, because from here on messages and replies can arrive and they use the
        // controls, queries and lists made above.
        assetpanel::connectservices(this, QStringLiteral("Asset List"), true, snrtassetlist);
    } catch (const std::exception& e) {
        // A failure is logged and the panel lives on with whatever was built by then. The
        // destructor and mainqopen therefore test for null members.
        fault(QStringLiteral("Create"), &e);
    }
}

void Tassetlistframe::buildcontrols()
{
    QVBoxLayout* main = nullptr;
    QHBoxLayout* fl = nullptr;
    // Fills in main and fl, the two layouts used below. Controls such as followcheckbtn,
    // groupmenubtn and assetmenubtn are not created in this method, so they have to exist when
    // this call returns.
    QWidget* functionbar = assetpanel::buildbars(this, main, fl);
    zoommaptoallextentsbtn = new QToolButton(functionbar);
    zoommaptoallextentsbtn->setObjectName(QStringLiteral("zoommaptoallextentsbtn"));
    zoommaptoallextentsbtn->setAutoRaise(true);
    zoommaptoallextentsbtn->setToolTip(QStringLiteral("Zoom Map to All Asset"));
    followcheckbtn->setToolTip(QStringLiteral("Follow Asset"));
    zoomcheckbtn->setToolTip(QStringLiteral("Zoom to Asset"));
    mapfiltercheckbtn->setToolTip(QStringLiteral("Keep all assets visible on map"));
    // A hidden widget takes no room in a layout, so the button can keep its place in the bar
    // without leaving a gap.
    mapfiltercheckbtn->hide();
    fl->addWidget(assetgroupdisplaypanel, 1);
    fl->addWidget(groupmenubtn);
    fl->addWidget(followcheckbtn);
    fl->addWidget(zoomcheckbtn);
    fl->addWidget(mapfiltercheckbtn);
    fl->addWidget(zoommaptoallextentsbtn);
    fl->addWidget(assetmenubtn);
    // The state is the tag; the check state follows it.
    setbuttonstatus(followcheckbtn, false, 0);
    setbuttonstatus(zoomcheckbtn, false, 2);
    setbuttonstatus(mapfiltercheckbtn, false, 6);
    connect(followcheckbtn, &QToolButton::clicked, this, [this] { followcheckbtnClick(); });
    connect(zoomcheckbtn, &QToolButton::clicked, this, [this] { zoomcheckbtnClick(); });
    connect(mapfiltercheckbtn, &QToolButton::clicked, this, [this] { mapfiltercheckbtnClick(); });
    connect(zoommaptoallextentsbtn, &QToolButton::clicked, this, [this] { zoommaptoallextentsbtnClick(); });
    connect(assetmenubtn, &QToolButton::clicked, this, [this] { assetmenubtnClick(); });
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
    assetlist = new QWidget(body);
    assetlist->setObjectName(QStringLiteral("assetlist"));
    // A plain QWidget takes no focus by default; this lets the list be reached by click and by
    // Tab.
    assetlist->setFocusPolicy(Qt::StrongFocus);
    assetlist->setAutoFillBackground(true);
    // The scroll bar has a panel of its own beside the list, and the two are hidden and shown
    // together when the single-asset view takes over the body.
    scrollbarpanel = new QWidget(body);
    scrollbarpanel->setObjectName(QStringLiteral("scrollbarpanel"));
    auto* sl = new QVBoxLayout(scrollbarpanel);
    sl->setContentsMargins(0, 0, 0, 0);
    assetscrollbar = new QScrollBar(Qt::Vertical, scrollbarpanel);
    assetscrollbar->setObjectName(QStringLiteral("assetscrollbar"));
    sl->addWidget(assetscrollbar);
    bl->addWidget(assetlist, 1);
    bl->addWidget(scrollbarpanel);
    main->addWidget(body, 1);

    auto* statusbar = new QWidget(this);
    statusbar->setObjectName(QStringLiteral("statusbar"));
    auto* stl = new QHBoxLayout(statusbar);
    stl->setContentsMargins(4, 1, 4, 1);
    mainspinner = new Tsmallspinner(statusbar);
    mainspinner->setObjectName(QStringLiteral("mainspinner"));
    mainspinner->setimagetype(ssitfbb16);
    mainspinner->setToolTip(QStringLiteral("Refresh"));
    // The refresh click is picked up in eventFilter, on release of the left button.
    mainspinner->installEventFilter(this);
    recordcountpanel = new QLabel(statusbar);
    recordcountpanel->setObjectName(QStringLiteral("recordcountpanel"));
    stl->addWidget(mainspinner);
    stl->addWidget(recordcountpanel, 1);
    main->addWidget(statusbar);

    assetinfocontainer = new tassetinfocontainer(this);
    assetinfocontainer->fonshow = [this] { assetinfocontainerShow(); };
    assetinfocontainer->fonclose = [this] { assetinfocontainerClose(); };
    assetpopupmenu = new QMenu(this);
    assetpopupmenu->setObjectName(QStringLiteral("assetpopupmenu"));
    fcommands = std::make_unique<tassetlistcommands>(this);
    fillassetmenu(assetpopupmenu, nullptr);
    buildgroupcontrols();
}

Tassetlistframe::~Tassetlistframe()
{
    // Set before anything is taken down, so that handlers which still run during the steps below
    // return at once.
    stopping = true;
    for (QTimer* t : {focustimer, delayedfocustimer, timerefresh, cacheupdatetimer, resizetimer})
        if (t)
            t->stop();
    if (flistcontrol)
        flistcontrol->setpaused(true);
    // The container is a child widget and is destroyed only after this body has run. Without its
    // callbacks a late hide cannot call into a half-dismantled panel.
    if (assetinfocontainer) {
        assetinfocontainer->fonshow = nullptr;
        assetinfocontainer->fonclose = nullptr;
    }
    // Each of the following steps has its own try block, so a failure in one is logged and the
    // others still release what they hold.
    try {
        if (SystemNotifyEngine) {
            // Closes the handle that the first binding registered, and goes out before the panel
            // is removed from the notify engine.
            SystemNotifyEngine->sendnotifymsg(this, snrtinfopanel, snmidfocuswindowclose,
                                              addxmltag(QString(), QStringLiteral("handle"),
                                                        QString::number(fidentity)));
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
        // A panel that was never bound holds neither a table request nor a map group. While the
        // program closes down the table request is left alone, but the map group is still removed.
        if (holdrecordtype != aotunknown) {
            if (!appstopping && datasystem && datasystem->AssetTableManager)
                datasystem->AssetTableManager->removerequest(this, requestortype(), holdrecordid);
            if (aassetlistmap* map = listmap())
                map->removeassetgroup(this);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy Asset Request"), &e);
    }
    try {
        assetpanel::freepositioncache(fpositioncache);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy Position Cache"), &e);
    }
    try {
        // Deleted by hand and not left to Qt's child cleanup, which would run after this class's
        // members are gone, while dropping the tiles calls OnDestoryListItem on the panel.
        delete flistcontrol;
        flistcontrol = nullptr;
        selectedassetslist.reset();
        editselectlist.reset();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy List"), &e);
    }
}

// A message passed in takes precedence over the exception's own text; the exception is handed to
// the log in either case.
void Tassetlistframe::fault(const QString& method, const std::exception* e, const QString& message) const
{
    const QString text = message.isEmpty() && e ? QString::fromUtf8(e->what()) : message;
    logfaults(QStringLiteral("Tassetlistframe.") + method + QStringLiteral(" : ") + text, e);
}

void Tassetlistframe::showmessage(const QString& text, ataskicons icon, bool autoclose)
{
    if (fshowmessage)
        fshowmessage(text, icon, autoclose);
    else if (datasystem)
        datasystem->showInfoMessage(text, icon, autoclose);
}

// Null when there is no active map or when it does not offer the asset list interface, so callers
// test the result before using it.
aassetlistmap* Tassetlistframe::listmap() const
{
    return dynamic_cast<aassetlistmap*>(factivemap.get());
}

bool Tassetlistframe::mainqopen() const
{
    return mainq && mainq->active();
}

Tassetdisplayframe* Tassetlistframe::tileof(zqlistitem* item) const
{
    return item ? qobject_cast<Tassetdisplayframe*>(item->control()) : nullptr;
}

// Only watches the spinner: the event is passed on, so the spinner still handles its own mouse
// release.
bool Tassetlistframe::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mainspinner && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        mainspinnerClick(mainspinner);
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- single-asset view

void Tassetlistframe::showsingleassetview(std::uint32_t assetid)
{
    // The view is given the owner's type and id, so a panel that is not bound yet has nothing to
    // open it with.
    if (stopping || assetid == 0 || holdrecordtype == aotunknown)
        return;
    try {
        // A docked view is reused for the next asset. A new one is made only after the last was
        // closed or floated away, since both clear fsingleview.
        if (!fsingleview) {
            QWidget* body = assetlist->parentWidget();
            auto* view = new Tassetsingleviewframe(body);
            view->setObjectName(objectName() + QStringLiteral("SINGLEVIEW"));
            // As narrow as the list: its bar may be cut, its header and sections are not.
            view->setMinimumWidth(0);
            body->layout()->addWidget(view);
            // The view may float away and outlive the list.
            const QPointer<Tassetlistframe> self(this);
            view->fcloseprocedure = [self](Tassetsingleviewframe* v) {
                if (self)
                    self->closesingleassetview(v);
            };
            view->ffloatprocedure = [self](Tassetsingleviewframe* v) {
                if (self)
                    self->floatsingleassetview(v);
            };
            fsingleview = view;
        }
        Tassetsingleviewframe* view = fsingleview;
        // The map, owner and asset are all handed over before loadassetinfo is called, also on a
        // reused view, which may still hold values from before.
        view->factivemap = factivemap;
        view->frequestownertype = holdrecordtype;
        view->frequestownerid = holdrecordid;
        view->setassetid(assetid);
        view->setfloatingform(false);
        assetlist->hide();
        scrollbarpanel->hide();
        view->show();
        view->loadassetinfo();
    } catch (const std::exception& e) {
        fault(QStringLiteral("showsingleassetview"), &e);
    }
}

// Ignores null and a view this panel no longer holds, such as one that has floated away. Callers
// can therefore pass fsingleview without testing it.
void Tassetlistframe::closesingleassetview(Tassetsingleviewframe* view)
{
    if (!view || view != fsingleview)
        return;
    try {
        // Cleared first, so a second close of the same view during the steps below ends at the
        // check above.
        fsingleview = nullptr;
        view->hide();
        // Called from the view's own handler: it goes once that has returned.
        view->deleteLater();
        if (!stopping) {
            assetlist->show();
            scrollbarpanel->show();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("closesingleassetview"), &e);
    }
}

void Tassetlistframe::floatsingleassetview(Tassetsingleviewframe* view)
{
    if (stopping || !view || view != fsingleview)
        return;
    try {
        amainformlaunchers* launchers = mainformlaunchers();
        if (!launchers)
            return;
        // Without a window to float in, the view stays where it is.
        if (!launchers->floatsingleassetview(view))
            return;
        // Forgotten only once the launcher has accepted the view. From then on its close and float
        // calls fail the identity check, and the list returns to the space it took.
        fsingleview = nullptr;
        view->setfloatingform(true);
        assetlist->show();
        scrollbarpanel->show();
    } catch (const std::exception& e) {
        fault(QStringLiteral("floatsingleassetview"), &e);
    }
}

// ---------------------------------------------------------------- binding

void Tassetlistframe::loadassetmanagerecords(std::uint8_t recordtype, std::uint32_t recordid, std::uint32_t orgid,
                                             std::uint32_t groupid, int usertype, const QString& dmapids,
                                             bool forcerenew, const QString& /*assetstoselect*/)
{
    // Binds the panel to an owner and, optionally, one of its groups, then starts the data
    // request. A call made while a request is running is dropped, not queued, because the pending
    // answer will be read against the hold fields.
    const auto vrecordtype = static_cast<aassetownertypes>(recordtype);
    const auto pusertype = static_cast<std::uint8_t>(usertype);
    if (stopping || datarequestbusy)
        return;
    try {
        // No timer may fire between the change of binding and the arrival of the new data.
        timerefresh->stop();
        focustimer->stop();
        delayedfocustimer->stop();
        cacheupdatetimer->stop();
        bool sameowner = false;
        bool firstbinding = false;
        aassettablemanager* manager = datasystem ? datasystem->AssetTableManager.get() : nullptr;
        if (holdrecordtype != aotunknown) {
            // The group is left out of this test on purpose. Going from group 5 to group 7 of one
            // user gives samerequestor true: the call does not return early, the table request is
            // kept, and the manager is told through sameowner that the owner is unchanged.
            const bool samerequestor =
                vrecordtype == holdrecordtype && recordid == holdrecordid && orgid == holdorgid;
            if (!forcerenew && samerequestor && groupid == holdgroupid)
                return;
            // Has to run before the hold fields are overwritten below, because holdrecordid still
            // names the old owner here.
            if (!appstopping && !forcerenew && !samerequestor && manager)
                manager->removerequest(this, requestortype(), holdrecordid);
            // Makes tablesloaded open mainq again with the new tables or group, where it would
            // otherwise only refresh the list.
            firstdataloaded = false;
            sameowner = !forcerenew && samerequestor;
            if (fpositioncache)
                fpositioncache->reset();
            // The view shows an asset of the old binding. The selections cleared below belong to
            // that binding as well.
            closesingleassetview(fsingleview);
            assetlist->show();
            scrollbarpanel->show();
            selectedassetslist->Clear();
            editselectlist->Clear();
        } else {
            firstbinding = true;
        }
        holdrecordtype = vrecordtype;
        holdrecordid = recordid;
        holdorgid = orgid;
        holdgroupid = groupid;
        holdmapids = dmapids;
        holdusertype = pusertype;
        // Only a panel bound to a user asks for the manager's wider handling, and only when the
        // operator has admin rights.
        holdusermanager = vrecordtype == aotuser && CheckHasAdminRights();

        // Owner types without a picture give -1, which leaves the present picture as it is.
        const int image = vrecordtype == aotuser ? 1 : vrecordtype == aotorg ? 0 : vrecordtype == aotvisualprofile ? 2 : -1;
        if (image >= 0 && datasystem && datasystem->pngimages20x25)
            requestorimage->setPixmap(datasystem->pngimages20x25->pixmap(image));

        // Sent once in a panel's life, on its first binding; later bindings keep the same handle
        // and the destructor closes it.
        if (firstbinding && SystemNotifyEngine) {
            QString msg = addxmltag(QString(), QStringLiteral("handle"), QString::number(fidentity));
            msg = addxmltag(msg, QStringLiteral("primary"), QStringLiteral("true"));
            msg = addxmltag(msg, QStringLiteral("owntype"), QString::number(int(vrecordtype)));
            msg = addxmltag(msg, QStringLiteral("ownid"), QString::number(recordid));
            msg = addxmltag(msg, QStringLiteral("assetid"), QStringLiteral("0"));
            msg = addxmltag(msg, QStringLiteral("focus"), QStringLiteral("true"));
            SystemNotifyEngine->sendnotifymsg(this, snrtinfopanel, snmidfocuswindowregister, msg);
        }

        rtime = Now();
        mainspinner->setactive(true);
        // Set before the request goes out, so that no second one can start. tablesloaded clears
        // it, as does the branch below when there is no manager to answer.
        datarequestbusy = true;
        if (!manager) {
            datarequestbusy = false;
            mainspinner->setactive(false);
            fault(QStringLiteral("loadassetmanagerecords"), nullptr, QStringLiteral("No asset table manager"));
            return;
        }
        // The answer is posted with the application as context: it may come after the panel is gone.
        QPointer<Tassetlistframe> self(this);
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

// Receives the manager's answer as a worker thread object whose Info() text holds either an ERROR
// tag or the owner type, id and table prefix.
void Tassetlistframe::tablesloaded(QObject* sender)
{
    // Cleared before the checks, so that an unusable answer does not block later refreshes.
    datarequestbusy = false;
    auto* thread = dynamic_cast<tsimpleexecthread*>(sender);
    if (!thread || stopping)
        return;
    try {
        mainspinner->setactive(false);
        focustimer->stop();
        timerefresh->stop();
        cacheupdatetimer->stop();
        const QString info = thread->Info();
        if (xmltagexists(info, QStringLiteral("ERROR"))) {
            showmessage(QStringLiteral("Error : ") + getxmltag(info, QStringLiteral("ERROR")), ttierror, true);
            return;
        }
        currentassetpanel = nullptr;
        const QString typetxt = getxmltag(info, QStringLiteral("TYPE"));
        const QString idtxt = getxmltag(info, QStringLiteral("ID"));
        // Text that is not numeric becomes 0, and 0 is refused below, so a missing TYPE or ID ends
        // in the same error as a bad one.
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
        // Remembered now because firstdataloaded is set further down, while the map registration
        // at the end still needs to know whether this was the first load.
        const bool firstload = !firstdataloaded;
        // With the prefix u12, for example, the assets are read from u12_asset and the group
        // members from u12_assetgrouplinks.
        holdtablename = holdtableprefix + QStringLiteral("_asset");

        assetgroupdisplaypanel->setText(assetpanel::grouptitle(this, QStringLiteral("Tassetlistframe")));

        if (firstdataloaded) {
            // A further answer for the same binding finds the list already open, so its rows are
            // refreshed and the query text stays as it is.
            flistcontrol->refresh();
        } else {
            openmaintables(false);
            firstdataloaded = true;
        }

        if (aassetlistmap* map = listmap()) {
            // The list stays empty when no group is chosen, so the map receives the owner and no
            // asset ids.
            QList<std::uint32_t> ids;
            if (holdgroupid != 0) {
                // Guarded separately: if reading the group fails, the fault is logged and the map
                // is still registered with the ids read so far.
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
        // Started last, once the list and the map have the new data; a faulty answer returns
        // before this point and leaves the timer stopped.
        timerefresh->start();
    } catch (const std::exception& e) {
        fault(QStringLiteral("tablesloaded"), &e);
    }
}

void Tassetlistframe::openmaintables(bool /*flag*/)
{
    try {
        mainq->close();
        // The constant columns give every row connection, position and meter fields with neutral
        // values, so code that reads a row finds them by name.
        QString sql = QStringLiteral("SELECT a.*,0 as xconnected,0 as xvideoconnected,0 as xsrs,' ' AS xposstatus,"
                                     "' ' AS xposition,0 AS xpostime,0 AS xposexpired") +
                      QStringLiteral(",0 as xspeed,0 as xodo,0 as xhourmeter") + QStringLiteral(" FROM ") +
                      holdtablename + QStringLiteral(" a ");
        // Cleared before each build, since the text has a parameter only when the join is added; a
        // leftover value would have no question mark to go with.
        mainq->clearParams();
        // While the group is being edited the join is left out, so all of the owner's assets are
        // listed and not just the group's members.
        if (holdgroupid != 0 && !groupeditshown()) {
            // A table name cannot be a bound parameter, so it is put into the text, with the
            // prefix that tablesloaded checked. The group id is bound.
            sql += QStringLiteral("INNER JOIN ") + holdtableprefix +
                   QStringLiteral("_assetgrouplinks aa ON aa.groupid=? AND aa.assetid=a.assetid ");
            mainq->setParam(1, qint64(holdgroupid));
        }
        sql += QStringLiteral("ORDER BY a.description");
        mainq->setSQL(sql);
        mainq->open();
        // Called between opening the query and opening the list, so that the first paint starts
        // from the reset state.
        mainqAfterOpen();
        flistcontrol->open(false);
        refreshpositioncache();
    } catch (const std::exception& e) {
        fault(QStringLiteral("openmaintables"), &e);
    }
}

void Tassetlistframe::mainqAfterOpen()
{
    baseassetpopupset(assetpopupmenu, menuinputs());
    // No real row or count is -1, so nothing noted for the previous rows can be taken for the
    // state of the new ones. The current tile is dropped for the same reason.
    currtoprecno = -1;
    currvisablepanels = -1;
    fpaintedrows = -1;
    currentassetpanel = nullptr;
    recordcountpanel->clear();
}

void Tassetlistframe::mainspinnerClick(QObject* /*sender*/)
{
    if (stopping || datarequestbusy || mainspinner->active())
        return;
    // Repeats the present binding with forcerenew set; without it the call would return early, as
    // nothing has changed.
    loadassetmanagerecords(holdrecordtype, holdrecordid, holdorgid, holdgroupid, holdusertype, holdmapids, true,
                           QString());
}

// ---------------------------------------------------------------- request object

void Tassetlistframe::processrequestmessage(const QString& reply)
{
    if (stopping)
        return;
    try {
        vo::debuglog::message(QStringLiteral("Tassetlistframe.processrequestmessage ") + reply);
        assetpanel::replyreceived(reply, false);
    } catch (const std::exception& e) {
        fault(QStringLiteral("processrequestmessage"), &e);
    }
}

void Tassetlistframe::requesttimeoutproc(zqClientRequestObject*)
{
    assetpanel::requesttimedout();
}

void Tassetlistframe::requestcommscancel(zqClientRequestObject*)
{
    QPointer<Tassetlistframe> self(this);
    // The test is passed as a function over a weak pointer, so it can be asked later, even when
    // the panel has gone by then.
    assetpanel::requestcancelled([self] { return self && !self->stopping; });
}

void Tassetlistframe::requestscompleted(zqClientRequestObject*)
{
    QPointer<Tassetlistframe> self(this);
    // Posted to the application and not to the panel, so the busy window is ended even if the
    // panel is gone; only the spinner needs the panel. Queuing moves the work to the main thread.
    QMetaObject::invokeMethod(qApp, [self] {
        if (busywindow)
            busywindow->terminate();
        if (self && !self->stopping)
            self->mainspinner->setactive(false);
    }, Qt::QueuedConnection);
}

void Tassetlistframe::systemmessages(asystemnotifymsgid, const QString&) {}

// ---------------------------------------------------------------- default width

std::int16_t getassetlistdefaultwidth()
{
    try {
        // A tile without a parent is built just to be measured and is never shown. This creates
        // widgets, so it must run on the main thread. A panel 346 wide gives 346 + 14 = 360, which
        // is also the width used when the tile cannot be built.
        Tassetdisplayframe tile(nullptr);
        return std::int16_t(tile.activepanel->width() + 14);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("getassetlistdefaultwidth : ") + QString::fromUtf8(e.what()), &e);
        return 360;
    }
}

void registerassetlistframe()
{
    // Registered as a function and not as a number, so the tile is measured when the width is
    // asked for.
    registerassetlistwidth([] { return int(getassetlistdefaultwidth()); });
    registershellpanel(spkassetlist, [](QWidget* owner) -> std::unique_ptr<ashellpanel> {
        return std::make_unique<Tassetlistframe>(owner);
    });
}
