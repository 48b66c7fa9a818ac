/*
 * Shows one trip or parked period in detail: a title bar, summary rows with the neighbouring
 * items, a strip of buttons, and collapsible grids for stationary periods, events and positions.
 * The owner fills the public fields and calls activatedisplay, which turns a stationary item into
 * its trip, fills the rows and passes the same item on to each grid. A row chosen in the
 * stationary or events grid is sent on to the positions grid. Closing and stepping to another item
 * are left to procedures the owner installs. Section changes and resizes restart single-shot
 * timers, and frameinit and fstopping decide whether late calls still act.
 */
#include "history/tripsingleviewfrm.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/flyingcontainer.h"
#include "foundation/strfunc_text.h"
#include "history/movementmap.h"
#include "history/movementvideo.h"
#include "history/tripdblistfrme.h"
#include "history/tripdbfunc.h"
#include "history/tripsummarydisplayfrm.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "shell/mainformservices.h"
#include "shell/shellpanels.h"
#include "video/recorded/videopickfrme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A database error carries its text as a QString and is recognised by type; other exceptions have
// their what() text read as UTF-8.
QString tripviewerror(const std::exception& e)
{
    if (const auto* db = dynamic_cast<const vo::db::DbError*>(&e))
        return db->message();
    return QString::fromUtf8(e.what());
}

// Gives the low 32 bits of an address as eight upper-case hex digits, padded with zeros, for use
// in object names: 0x7F12AB34C0 becomes "12AB34C0".
QString tripviewhex(const void* p)
{
    return QStringLiteral("%1").arg(quintptr(p) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// ---------------------------------------------------------------- sections

ttripsection::ttripsection(const QString& name, const QString& caption, int height, QWidget* parent)
    : QWidget(parent), fheight(height)
{
    setObjectName(name);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    header = new QToolButton(this);
    header->setObjectName(name + QStringLiteral("Header"));
    header->setText(caption);
    header->setToolButtonStyle(Qt::ToolButtonTextOnly);
    header->setFixedHeight(headersize());
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setStyleSheet(QStringLiteral("QToolButton{background:#C8C8C8;border:none;text-align:left;padding-left:4px;"
                                         "font-weight:bold;}"));
    v->addWidget(header);
    // Clicks go through setexpanded, so a click and a call from code run the same hooks.
    connect(header, &QToolButton::clicked, this, [this] { setexpanded(!fexpanded); });
    relayout();
}

void ttripsection::setcontent(QWidget* content)
{
    // The static_cast below relies on the constructor having installed a QVBoxLayout. The closing
    // relayout gives the new content the visibility of the section's current state, so content
    // added to a collapsed section starts hidden.
    fcontent = content;
    content->setParent(this);
    static_cast<QVBoxLayout*>(layout())->addWidget(content, 1);
    relayout();
}

void ttripsection::setexpanded(bool on)
{
    // Setting the state the section already has fires no hook, so activatedisplay can set the
    // default arrangement each time without causing needless refits.
    if (on == fexpanded)
        return;
    // State and height change before the hooks run, so a hook that measures the sections sees the
    // new arrangement. fonexpand is told the new state; fonchange only that something changed.
    fexpanded = on;
    relayout();
    if (fonexpand)
        fonexpand(this, on);
    if (fonchange)
        fonchange(this);
}

void ttripsection::setsectionheight(int h)
{
    // The height is that of the content alone, without the header. positionsheight can give a
    // negative result when the bar is short; here -40 becomes 0 and just the header remains.
    fheight = std::max(0, h);
    relayout();
}

void ttripsection::relayout()
{
    if (fcontent)
        fcontent->setVisible(fexpanded);
    // fheight is kept while collapsed and used again on expanding. A section with a height of 125
    // measures headersize() + 125 when open and headersize() when closed.
    setFixedHeight(headersize() + (fexpanded ? fheight : 0));
}

ttripsectionsbar::ttripsectionsbar(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("Panelsbar"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fbody = new QWidget(this);
    fbody->setObjectName(QStringLiteral("Panelsbody"));
    flayout = new QVBoxLayout(fbody);
    flayout->setContentsMargins(3, verticalspace, 3, verticalspace);
    flayout->setSpacing(sectionspace);
    // This trailing stretch takes up the spare height, so the sections stay together at the top.
    // addsection depends on it being the last item.
    flayout->addStretch(1);
    setWidget(fbody);
}

void ttripsectionsbar::addsection(ttripsection* s)
{
    s->setParent(fbody);
    // Inserts just before the stretch: with the stretch alone count() is 1 and the first section
    // goes to index 0, the second to index 1, so sections stand in the order they were added.
    flayout->insertWidget(flayout->count() - 1, s);
    // The filter lets the bar notice a section being shown or hidden from outside, which
    // setexpanded would not report.
    s->installEventFilter(this);
}

int ttripsectionsbar::clientheight() const
{
    return viewport()->height();
}

bool ttripsectionsbar::eventFilter(QObject* watched, QEvent* event)
{
    // Reports the change and still passes the event on to the base class, so the filter takes
    // nothing away from the section.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && fonsectionschange)
        fonsectionschange();
    return QScrollArea::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the view

Tsingletripviewframe::Tsingletripviewframe(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("Tsingletripviewframe"));
    // The controls are built before the timers exist. Code that can run in between, such as
    // resizeEvent, has to allow for a timer that is still null.
    buildcontrols();
    panelresizetimer = new QTimer(this);
    panelresizetimer->setSingleShot(true);
    // Restarting a running single-shot timer begins the wait again, so a burst of section changes
    // ends in one fit, 100 ms after the last of them.
    panelresizetimer->setInterval(100);
    connect(panelresizetimer, &QTimer::timeout, this, [this] { panelresizetimerTimer(); });
    resizetimer = new QTimer(this);
    resizetimer->setSingleShot(true);
    resizetimer->setInterval(200);
    connect(resizetimer, &QTimer::timeout, this, [this] {
        if (fstopping)
            return;
        vo::debuglog::message(QStringLiteral("Resize Single Frame"));
        // The limited form refreshes the summary rows and their heights but leaves the grids
        // loaded as they are.
        activatedisplay(true);
    });
    if (SystemNotifyEngine) {
        SystemNotifyEngine->registernotifyowner(
            this, [this](asystemnotifymsgid id, const QString& data) { systemmessages(id, data); },
            notifymsgids({snmidrefreshdeviceconnect}), snrttrippanel);
        // Remembers that registration took place, because SystemNotifyEngine may be absent now and
        // present when the view is destroyed; deregistering happens only if both hold.
        fregistered = true;
    }
}

Tsingletripviewframe::~Tsingletripviewframe()
{
    // Set before anything is taken down, since the timers, queued calls and event handlers test it
    // before they touch the view.
    fstopping = true;
    resizetimer->stop();
    panelresizetimer->stop();
    if (fregistered && SystemNotifyEngine)
        SystemNotifyEngine->deregisternotifyowner(this);
    // The container is a child and outlives this body. Without its handler a close during the
    // removal of the children can no longer reach back into this view.
    avselectcontainer->fonclose = nullptr;
    // The sections are hidden as the children go after this body has run: their
    // calls back into this view must end here.
    Panelsbar->fonsectionschange = nullptr;
    for (ttripsection* s : {tripstationarySection, tripeventsection, TripPositionsSection}) {
        s->fonchange = nullptr;
        s->fonexpand = nullptr;
    }
    fvideo->setstopping();
    frowvideo->setstopping();
}

void Tsingletripviewframe::report(const char* method, const std::exception& e) const
{
    logfaults(QStringLiteral("Tsingletripviewframe.") + QLatin1String(method) + QStringLiteral(" : ") + tripviewerror(e),
              &e);
}

vo::db::Database* Tsingletripviewframe::database() const
{
    // Returns null until there is a data system. activatedisplay then skips its lookups and shows
    // what the owner supplied.
    return datasystem ? datasystem->systemdb : nullptr;
}

void Tsingletripviewframe::buildcontrols()
{
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(28);
    Panel2->setAutoFillBackground(true);
    pal = Panel2->palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    Panel2->setPalette(pal);
    auto* t = new QHBoxLayout(Panel2);
    t->setContentsMargins(6, 2, 2, 2);
    assetname = new QLabel(QStringLiteral("TRIP"), Panel2);
    assetname->setObjectName(QStringLiteral("assetname"));
    assetname->setStyleSheet(QStringLiteral("color:white;font-weight:bold;"));
    // A QLabel has no double-click signal, so the title and the parked panels are watched through
    // eventFilter.
    assetname->installEventFilter(this);
    prevtripbtn = makeflatbutton(Panel2, "prevtripbtn", QStringLiteral("\u25C0"), QStringLiteral("Previous Trip"));
    nexttripbtn = makeflatbutton(Panel2, "nexttripbtn", QStringLiteral("\u25B6"), QStringLiteral("Next Trip"));
    menubtn = makeflatbutton(Panel2, "menubtn", QStringLiteral("\u2630"), QString());
    menubtn->hide();
    closebtn = makeflatbutton(Panel2, "closebtn", QStringLiteral("\u2715"), QStringLiteral("Back"));
    t->addWidget(assetname, 1);
    for (QToolButton* b : {prevtripbtn, nexttripbtn, menubtn, closebtn})
        t->addWidget(b);
    main->addWidget(Panel2);
    // The button itself is passed as the sender, which is how the owner tells previous from next.
    connect(prevtripbtn, &QToolButton::clicked, this, [this] { priornext(prevtripbtn); });
    connect(nexttripbtn, &QToolButton::clicked, this, [this] { priornext(nexttripbtn); });
    connect(closebtn, &QToolButton::clicked, this, [this] { closeview(); });

    tripdetailpanel = new QWidget(this);
    tripdetailpanel->setObjectName(QStringLiteral("tripdetailpanel"));
    tripdetailpanel->setAutoFillBackground(true);
    pal = tripdetailpanel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    tripdetailpanel->setPalette(pal);
    auto* d = new QVBoxLayout(tripdetailpanel);
    d->setContentsMargins(0, 0, 0, 0);
    d->setSpacing(0);
    // Builds a one-line panel for a neighbouring item. It starts hidden, as activatedisplay shows
    // it only when such a neighbour is found.
    const auto parkedpanel = [this](const char* name) {
        auto* l = new QLabel(tripdetailpanel);
        l->setObjectName(QLatin1String(name));
        l->setFixedHeight(18);
        l->setAlignment(Qt::AlignCenter);
        l->installEventFilter(this);
        l->hide();
        return l;
    };
    topparked = parkedpanel("topparked");
    bottomparked = parkedpanel("bottomparked");
    toprow = new Ttripsummarydisplayframe(tripdetailpanel);
    bottomrow = new Ttripsummarydisplayframe(tripdetailpanel);
    toprow->setObjectName(QStringLiteral("TF") + tripviewhex(toprow));
    bottomrow->setObjectName(QStringLiteral("TF") + tripviewhex(bottomrow));
    for (Ttripsummarydisplayframe* r : {toprow, bottomrow}) {
        r->setFixedHeight(Ttripsummarydisplayframe::designheight);
        // A click on a row moves the focus to the sections, a double click closes the view as one
        // on the title does, and the row's buttons all arrive in listitemclick.
        r->onpanelclick = [this](QObject*) { Panelsbar->setFocus(); };
        r->OnpanelDblClick = [this](QObject*) { closeview(); };
        r->onclickprocedure = [this](QObject* row, QObject* obj) { listitemclick(row, obj); };
    }
    d->addWidget(topparked);
    d->addWidget(toprow);
    d->addWidget(bottomrow);
    d->addWidget(bottomparked);
    main->addWidget(tripdetailpanel);

    buttonpanel = new QWidget(this);
    buttonpanel->setObjectName(QStringLiteral("buttonpanel"));
    buttonpanel->setFixedHeight(24);
    buttonpanel->setAutoFillBackground(true);
    pal = buttonpanel->palette();
    pal.setColor(QPalette::Window, QColor(0xF5, 0xF6, 0xF7));
    buttonpanel->setPalette(pal);
    auto* b = new QHBoxLayout(buttonpanel);
    b->setContentsMargins(2, 2, 6, 2);
    b->setSpacing(1);
    zoomtobtn = makeflatbutton(buttonpanel, "zoomtobtn", QStringLiteral("Zoom"), QStringLiteral("Zoom to Trip Extents"));
    avideobuttonsettings vs;
    vs.copyrequester = false;
    vs.storedbutton = false;
    fvideo = new tassetvideobuttons(vs, QStringLiteral("Tsingletripviewframe"), buttonpanel);
    // The group's own live and stored-video buttons stay hidden. The view adds a Play button of
    // its own further down, which opens a picker for the whole item.
    fvideo->avlivebtn->hide();
    fvideo->avplaybtn->hide();
    // Gives the button group a test of whether it may act: not while the view is closing, nor
    // before valid trip details have been set.
    fvideo->fguard = [this] { return !fstopping && ftripdetails.valid; };
    avreplaybtn = fvideo->avreplaybtn;
    avdownloadbtn = fvideo->avdownloadbtn;
    avplaybtn = makeflatbutton(buttonpanel, "avplaybtn", QStringLiteral("Play"), QStringLiteral("Play Video"));
    snapshotscanbtn = makeflatbutton(buttonpanel, "snapshotscanbtn", QStringLiteral("Scan"), QStringLiteral("Snapshot Scan"));
    b->addWidget(zoomtobtn);
    b->addWidget(fvideo);
    b->addWidget(avplaybtn);
    b->addWidget(snapshotscanbtn);
    b->addStretch(1);
    trackconnectled = new QLabel(buttonpanel);
    trackconnectled->setObjectName(QStringLiteral("trackconnectled"));
    trackconnectled->setFixedSize(10, 12);
    videoconnectled = new QLabel(buttonpanel);
    videoconnectled->setObjectName(QStringLiteral("videoconnectled"));
    videoconnectled->setFixedSize(10, 12);
    setconnectled(trackconnectled, Qt::white, QString());
    setconnectled(videoconnectled, Qt::white, QString());
    b->addWidget(trackconnectled);
    b->addWidget(videoconnectled);
    main->addWidget(buttonpanel);
    connect(zoomtobtn, &QToolButton::clicked, this, [this] { zoomtobtnClick(); });
    connect(avplaybtn, &QToolButton::clicked, this, [this] { avplaybtnClick(); });
    connect(snapshotscanbtn, &QToolButton::clicked, this, [this] { snapshotscanbtnClick(); });
    // The rows' replay and download go through a group of their own, so the
    // view's buttons keep the whole trip's periods.
    frowvideo = new tassetvideobuttons(vs, QStringLiteral("Tsingletripviewframe"), this);
    // This group is never shown; it carries the asset for rowvideocommand, which gets the period
    // of the row concerned with each call.
    frowvideo->hide();

    Panelsbar = new ttripsectionsbar(this);
    tripstationarySection = new ttripsection(QStringLiteral("tripstationarySection"), QStringLiteral("Stationary Periods"), 125, Panelsbar);
    tripeventsection = new ttripsection(QStringLiteral("tripeventsection"), QStringLiteral("Events"), 200, Panelsbar);
    TripPositionsSection = new ttripsection(QStringLiteral("TripPositionsSection"), QStringLiteral("Positions"), 400, Panelsbar);
    const auto grid = [this](zqdblistframetype type) {
        auto* g = new Ttripdblistframe(this);
        g->setObjectName(QStringLiteral("TDBL") + tripviewhex(g));
        g->ftriplistobject = this;
        g->setframetype(type);
        return g;
    };
    stationarylist = grid(dblfstationary);
    eventslist = grid(dblfevents);
    positionslist = grid(dblfpositions);
    // The stationary and events grids do not move to a position themselves: both hand their work
    // data to the positions grid, so a jump from either one ends with that grid. The positions
    // grid gets no such procedure, which keeps a jump from going round in a circle.
    const auto jump = [this](const QString& work) { positionslist->externaljumptoposition(work); };
    stationarylist->fjumptopositionproc = jump;
    eventslist->fjumptopositionproc = jump;
    tripstationarySection->setcontent(stationarylist);
    tripeventsection->setcontent(eventslist);
    TripPositionsSection->setcontent(positionslist);
    for (ttripsection* s : {tripstationarySection, tripeventsection, TripPositionsSection}) {
        Panelsbar->addsection(s);
        s->fonchange = [this](ttripsection*) {
            vo::debuglog::message(QStringLiteral("PanelsbarSectionsChange"));
            // Changes start the fit only until it has run once; panelresizetimerTimer then sets
            // frameinit, and activatedisplay clears it for the next item.
            if (!frameinit && !fstopping)
                panelresizetimer->start();
        };
    }
    // Opening or closing the stationary periods resizes the positions section directly, whatever
    // frameinit says, because this must go on working after the first fit.
    tripstationarySection->fonexpand = [this](ttripsection*, bool on) {
        if (on)
            PanelsbarSections0Expand();
        else
            PanelsbarSections0Collapse();
    };
    Panelsbar->fonsectionschange = [this] {
        if (!frameinit && !fstopping)
            panelresizetimer->start();
    };
    main->addWidget(Panelsbar, 1);

    avselectcontainer = new tflyingcontainer(this);
    avselectcontainer->setObjectName(QStringLiteral("avselectcontainer"));
    avselectcontainer->setdelayedfocus(true);
    // Runs when the container closes. The picker is detached from the container first and released
    // afterwards, so the container no longer refers to it by then.
    avselectcontainer->fonclose = [this] {
        if (QWidget* c = avselectcontainer->control()) {
            avselectcontainer->setcontrol(nullptr);
            releasevideopicker(c);
        }
    };
}

asnapshotviewpanel* Tsingletripviewframe::getsnapscanobject() const
{
    // Null while closing or when no movement owner is set. Callers must allow for it, as
    // snapshotscanbtnClick does by opening a scanner.
    if (fstopping || !fmovementowner)
        return nullptr;
    return fmovementowner->SnapScanner();
}

void Tsingletripviewframe::reseteditmaps()
{
    for (Ttripdblistframe* g : {stationarylist, eventslist, positionslist})
        g->reseteditmap();
}

void Tsingletripviewframe::deviceconnectchange()
{
    if (fstopping)
        return;
    try {
        showconnectlights(trackconnectled, videoconnectled, fassetdetails, fassetid);
    } catch (const std::exception& e) {
        report("deviceconnectchange", e);
    }
}

void Tsingletripviewframe::systemmessages(asystemnotifymsgid msgid, const QString& data)
{
    if (fstopping || msgid != snmidrefreshdeviceconnect)
        return;
    // The data is expected to be an asset number in decimal text. " 42 " is trimmed and read as
    // 42, while "42a" fails the conversion and is ignored.
    bool ok = false;
    const std::uint32_t id = data.trimmed().toUInt(&ok);
    if (!ok)
        return;
    // The work is queued rather than done inside the notification, so it runs from the event loop
    // of this view's thread. With the view as context object, Qt drops the call if the view is
    // destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            // Compared here and not before queueing, because the view may have moved to another
            // asset meanwhile. An asset id of 0 means none is set and matches nothing.
            if (!fstopping && id == fassetid && fassetid != 0)
                deviceconnectchange();
        },
        Qt::QueuedConnection);
}

QString Tsingletripviewframe::parkedinfo(std::uint32_t start, std::uint32_t end)
{
    return tripdbfunc::timespan(start, end);
}

void Tsingletripviewframe::setparkedpanel(QLabel* panel, const QString& caption, std::int32_t uid, bool parkedview)
{
    panel->setText(caption);
    // The UID travels with the label as a property; parkedpanelDblClick reads it back to open that
    // item.
    panel->setProperty("tag", uid);
    // The look tells the kinds of neighbour apart: white for the trips around a parked period,
    // grey for the parked periods around a trip.
    if (parkedview)
        panel->setStyleSheet(QStringLiteral("background:white;color:black;border:1px outset #C0C0C0;"));
    else
        panel->setStyleSheet(QStringLiteral("background:#7B7F8B;color:white;border:none;"));
    panel->show();
}

// ---------------------------------------------------------------- opening

void Tsingletripviewframe::activatedisplay(bool limited)
{
    // Fills the view from the fields the owner has set, and is called again with limited set after
    // a resize. The order matters: the item is settled first, then the neighbour panels, because
    // the height of the detail panel depends on which of them are shown, and the grids come last
    // with the final details.
    if (fstopping)
        return;
    try {
        // Lets section changes start the fit timer again for the item now being shown.
        frameinit = false;
        deviceconnectchange();
        vo::db::Database* db = database();
        const QString p = ftripfileid;
        // The prefix is joined into table names, which cannot be bound as query parameters, so
        // every lookup below waits for a valid prefix and a database.
        const bool validp = tripdbfunc::validprefix(p) && db;
        // A reference, not a copy: the stationary lookup below overwrites the view's own record,
        // which the button handlers read later.
        zqtripdetailsrecord& T = ftripdetails;
        // A stationary item opens its trip.
        if (fmovementtype == motstationary && validp) {
            vo::db::Query q(db);
            try {
                q.setSQL(QStringLiteral("SELECT a.*,") + tripdbfunc::requestrefcolumn(p) + QStringLiteral("FROM ") + p
                         + QStringLiteral("_maptrips a WHERE a.assetid=") + QString::number(fassetid)
                         + QStringLiteral(" AND a.UID=") + QString::number(fUID));
                q.open();
                if (!q.isEmpty()) {
                    tripdbfunc::readtripfields(q, T);
                    // With the type changed, a later call for a resize takes the item as a trip
                    // and does not look it up again. When no row is found, or the query fails, the
                    // type and details stay as they were and display continues with them.
                    fmovementtype = motstarttrip;
                } else {
                    logfaults(QStringLiteral("Tsingletripviewframe.activatedisplay Fix Stationary Times : Trip Details for [")
                              + QString::number(fUID) + QStringLiteral("] Not Found"));
                }
            } catch (const std::exception& e) {
                logfaults(QStringLiteral("Tsingletripviewframe.activatedisplay Fix Stationary Times : ") + tripviewerror(e),
                          &e);
            }
        }
        toprow->setAssetDetails(fassetdetails);
        bottomrow->setAssetDetails(fassetdetails);
        toprow->setTripdetails(T);
        bottomrow->setTripdetails(T);
        // Both are hidden first, since the first or last item has a neighbour on one side only and
        // the panel of the previous item would otherwise remain.
        topparked->hide();
        bottomparked->hide();
        const QString tduration = tripdbfunc::duration(T.starttime, T.endtime);
        if (fmovementtype == motparked) {
            assetname->setText(QStringLiteral("PARKED"));
            bottomrow->hide();
            toprow->setmovementtype(motparked);
            if (validp) {
                vo::db::Query q(db);
                try {
                    const QString u = QString::number(T.UID);
                    // Finds the trips either side of the parked period by UID, so it relies on
                    // trips and parked periods sharing one ascending numbering. With trips 9, 11,
                    // 13 and 16 around parked period 12, the first half gives 11 (PP 0) and the
                    // second 13 (PP 1). Each half is wrapped in its own SELECT because SQLite does
                    // not accept ORDER BY and LIMIT directly before UNION ALL.
                    q.setSQL(QStringLiteral("SELECT * FROM (SELECT 0 AS PP,stime,etime,uid,sodo,eodo FROM ") + p
                             + QStringLiteral("_maptrips WHERE UID<") + u
                             + QStringLiteral(" ORDER BY UID DESC LIMIT 1) UNION ALL SELECT * FROM (SELECT 1 AS PP,stime,"
                                              "etime,uid,sodo,eodo FROM ")
                             + p + QStringLiteral("_maptrips WHERE UID>") + u + QStringLiteral(" ORDER BY UID LIMIT 1)"));
                    q.open();
                    for (q.first(); !q.eof(); q.next()) {
                        using namespace tripdbfunc;
                        const auto s = std::uint32_t(fieldint(q, "stime")), e = std::uint32_t(fieldint(q, "etime"));
                        // The distance is the end odometer less the start one: readings of 1200
                        // and 1234 give "34 km".
                        const QString caption = parkedinfo(s, e) + QStringLiteral(" [") + duration(s, e)
                                                + QStringLiteral("] ")
                                                + QString::number(fieldint(q, "eodo") - fieldint(q, "sodo"))
                                                + QStringLiteral(" km");
                        // The later neighbour goes on top and the earlier one below, the same
                        // newest-first order as the trip rows.
                        setparkedpanel(fieldint(q, "PP") == 0 ? bottomparked : topparked, caption,
                                       std::int32_t(fieldint(q, "uid")), true);
                    }
                } catch (const std::exception& e) {
                    logfaults(QStringLiteral("Tsingletripviewframe.activatedisplay Find Park Trip Times : ")
                                  + tripviewerror(e),
                              &e);
                }
            }
            // isVisibleTo is used because isVisible would be false while the view itself is not
            // yet on screen. The parked panels are 18 high, so both add 37 to the row's height and
            // the top one alone adds 18.
            tripdetailpanel->setFixedHeight(toprow->height() + (topparked->isVisibleTo(this) ? topparked->height() : 0)
                                            + (bottomparked->isVisibleTo(this) ? bottomparked->height() + 1 : 0));
            Ttripsummarydisplayframe::sethtmltext(toprow->stopduration,
                                                  QStringLiteral("<P align=\"center\"><FONT face=\"Tahoma\" size=\"8\">")
                                                      + tduration + QStringLiteral("</FONT></P>"));
            toprow->setStoppedTimeInfo(parkedinfo(T.starttime, T.endtime));
            toprow->setlocation(T.startlocation);
            toprow->parkedAVPlaybtn->setVisible(T.avbtnvisible);
        } else {
            assetname->setText(QStringLiteral("TRIP"));
            prevtripbtn->show();
            nexttripbtn->show();
            if (validp) {
                vo::db::Query q(db);
                try {
                    const QString u = QString::number(T.UID);
                    // The counterpart of the parked case: the nearest lower and higher UIDs in the
                    // stationary table are the parked periods before and after this trip.
                    q.setSQL(QStringLiteral("SELECT * FROM (SELECT 0 AS PP,stime,etime,uid FROM ") + p
                             + QStringLiteral("_mapstationary WHERE UID<") + u
                             + QStringLiteral(" ORDER BY UID DESC LIMIT 1) UNION ALL SELECT * FROM (SELECT 1 AS PP,stime,"
                                              "etime,uid FROM ")
                             + p + QStringLiteral("_mapstationary WHERE UID>") + u + QStringLiteral(" ORDER BY UID LIMIT 1)"));
                    q.open();
                    for (q.first(); !q.eof(); q.next()) {
                        using namespace tripdbfunc;
                        const auto s = std::uint32_t(fieldint(q, "stime")), e = std::uint32_t(fieldint(q, "etime"));
                        setparkedpanel(fieldint(q, "PP") == 0 ? bottomparked : topparked,
                                       parkedinfo(s, e) + QStringLiteral(" [") + duration(s, e) + QStringLiteral("]"),
                                       std::int32_t(fieldint(q, "uid")), false);
                    }
                } catch (const std::exception& e) {
                    logfaults(QStringLiteral("Tsingletripviewframe.activatedisplay Find Trip Parked Times : ")
                                  + tripviewerror(e),
                              &e);
                }
            }
            bottomrow->show();
            // The upper row stands for the end of the trip and the lower for its start.
            // listitemclick uses this type to choose between the end and start positions.
            toprow->setmovementtype(motendtrip);
            bottomrow->setmovementtype(motstarttrip);
            tripdetailpanel->setFixedHeight(toprow->height() + bottomrow->height()
                                            + (topparked->isVisibleTo(this) ? topparked->height() : 0)
                                            + (bottomparked->isVisibleTo(this) ? bottomparked->height() : 0));
            for (Ttripsummarydisplayframe* r : {toprow, bottomrow}) {
                r->setactivetripcolor(std::uint32_t(T.tripcolor));
                r->setactivetrip(true);
            }
            toprow->settimedisplay(T.endtime);
            toprow->setlocation(T.endlocation);
            // Both odometer readings are widened to signed 64 bits before subtracting, so an end
            // reading below the start shows as a negative distance and does not wrap round to a
            // huge one.
            Ttripsummarydisplayframe::sethtmltext(
                toprow->endtripinfo, QStringLiteral("<P align=\"right\"><FONT face=\"Tahoma\" size=\"8\"><B>") + tduration
                                         + QStringLiteral("</B><BR><B>")
                                         + QString::number(qint64(T.endodo) - qint64(T.startodo))
                                         + QStringLiteral(" km</B></FONT></P>"));
            toprow->tripavplaybtn->setVisible(T.avbtnvisible);
            toprow->setgpsflag(T.gpsunlocked != 0);
            bottomrow->settimedisplay(T.starttime);
            bottomrow->setlocation(T.startlocation);
            bottomrow->setstoppedcnt(T.stopcnt);
            bottomrow->seteventcnt(T.eventcnt);
        }
        avplaybtn->setEnabled(T.avbtnvisible);
        avplaybtn->setProperty("glyph", T.avbtnvisible ? 6 : 7);
        // The view's own replay and download: the whole item with 30 s either side.
        fvideo->setasset(fassetid, fassetdetails.assetname, 0, 0, fassetdetails.orgid, fassetdetails.videodevice,
                         fassetdetails.videodevtype);
        frowvideo->setasset(fassetid, fassetdetails.assetname, 0, 0, fassetdetails.orgid, fassetdetails.videodevice,
                            fassetdetails.videodevtype);
        const avideoperiod whole = videoperiodbetween(T.starttime, T.endtime, 30, 30);
        fvideo->setvideoperiods(whole, localvideoperiod(whole));
        // A resize stops here, so the grids keep their rows and selection and the sections stay as
        // the user opened them.
        if (!limited) {
            const std::pair<ttripsection*, Ttripdblistframe*> grids[] = {
                {tripstationarySection, stationarylist}, {tripeventsection, eventslist}, {TripPositionsSection, positionslist}};
            for (const auto& [section, g] : grids) {
                section->show();
                // These fields have to be in place before the grid's activatedisplay. The movement
                // type and T are the ones settled above, so a stationary item reaches the grids as
                // its trip.
                g->ftripfileid = ftripfileid;
                g->fUID = fUID;
                g->fassetid = fassetid;
                g->fdevtype = fdevtype;
                g->fmovementtype = fmovementtype;
                g->fmap = fmap;
                g->ftripdetails = T;
                g->fassetdetails = fassetdetails;
                if (g == positionslist) {
                    g->fdefaultlocation = T.startpos;
                    // The g-force columns follow the tracking device.
                    g->setframetype(dblfunknown);
                    g->setframetype(dblfpositions);
                }
                // The grid's result decides whether its section appears; positionsheight leaves a
                // hidden section out of its sum.
                section->setVisible(g->activatedisplay());
            }
            // Each full display starts from the same arrangement, with only the positions open.
            // The fit waits for the timer so that the layout has taken in these changes before it
            // is measured.
            tripstationarySection->setexpanded(false);
            tripeventsection->setexpanded(false);
            TripPositionsSection->setexpanded(true);
            panelresizetimer->start();
        }
    } catch (const std::exception& e) {
        report("activatedisplay", e);
    }
}

// ---------------------------------------------------------------- fitting the sections

int Tsingletripviewframe::positionsheight(bool stationaryexpanded) const
{
    // Works out the height left for the positions content after the other visible sections, its
    // own header and the spacing. Say the bar is 700 high, headers 20, section space 2 and
    // vertical space 3: with stationary open at 125 and events closed, h is 22 + 125 + 22 = 169
    // and the result 700 - 169 - 20 - 2 - 3 = 506. With stationary closed it is 631. The result
    // can be negative, which setsectionheight turns into 0.
    const int space = ttripsectionsbar::sectionspace;
    int h = 0;
    for (ttripsection* s : {tripstationarySection, tripeventsection})
        if (s->isVisibleTo(Panelsbar)) {
            h += s->headersize() + space;
            if (s == tripstationarySection ? stationaryexpanded : s->expanded())
                h += s->sectionheight();
        }
    return Panelsbar->clientheight() - h - TripPositionsSection->headersize() - space - ttripsectionsbar::verticalspace;
}

void Tsingletripviewframe::panelresizetimerTimer()
{
    panelresizetimer->stop();
    if (fstopping)
        return;
    vo::debuglog::message(QStringLiteral("PanelsbarSectionsChange Execute"));
    // Marks the fit as done, so later section changes leave the timer alone until activatedisplay
    // runs again.
    frameinit = true;
    TripPositionsSection->setsectionheight(positionsheight(tripstationarySection->expanded()));
}

void Tsingletripviewframe::PanelsbarSections0Collapse()
{
    if (fstopping)
        return;
    TripPositionsSection->setsectionheight(positionsheight(false));
}

void Tsingletripviewframe::PanelsbarSections0Expand()
{
    if (fstopping)
        return;
    // The height is worked out at once for the open state but applied from the event loop, after
    // the setexpanded call that led here has returned.
    const int h = positionsheight(true);
    QMetaObject::invokeMethod(
        this,
        [this, h] {
            if (!fstopping)
                TripPositionsSection->setsectionheight(h);
        },
        Qt::QueuedConnection);
}

void Tsingletripviewframe::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The timer is null if a resize comes during construction. Dragging the window edge restarts
    // it each time, so the refresh comes once, 200 ms after the last step.
    if (!fstopping && resizetimer)
        resizetimer->start();
}

// ---------------------------------------------------------------- requests to the owner

void Tsingletripviewframe::closeview()
{
    if (!fstopping && fcloseprocedure)
        fcloseprocedure(this);
}

void Tsingletripviewframe::priornext(QObject* sender)
{
    if (fstopping)
        return;
    setFocus();
    if (fprionextprocedure)
        fprionextprocedure(sender);
}

void Tsingletripviewframe::parkedpanelDblClick(QLabel* panel)
{
    if (fstopping || !panel)
        return;
    // The target is left in fnewUID and the view itself is passed as sender instead of a button,
    // so the owner can tell a jump to a given item from a step to the previous or next.
    fnewUID = panel->property("tag").toInt();
    if (fprionextprocedure)
        fprionextprocedure(this);
}

bool Tsingletripviewframe::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the double click here; other events, and other watched objects, go on to
    // the base class.
    if (!fstopping && event->type() == QEvent::MouseButtonDblClick) {
        if (watched == assetname) {
            closeview();
            return true;
        }
        if (watched == topparked || watched == bottomparked) {
            parkedpanelDblClick(static_cast<QLabel*>(watched));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- row actions and the view's buttons

void Tsingletripviewframe::listitemclick(QObject* row, QObject* sendobj)
{
    if (fstopping)
        return;
    try {
        auto* r = dynamic_cast<Ttripsummarydisplayframe*>(row);
        const zqtripdetailsrecord& T = ftripdetails;
        // A row of another class leaves r null and the type unknown, which skips the button checks
        // and can only reach the video command at the end.
        const amovementobjtypes rowtype = r ? r->MovementType() : motunknown;
        // The end row acts on the end position; the start row and a parked row act on the start
        // position.
        const afloatpoint at = rowtype == motendtrip ? T.endpos : T.startpos;
        if (r && (sendobj == r->funcbtn1 || sendobj == static_cast<QObject*>(r->displayicon))) {
            if (fmap)
                fmap->zoomtolocation(at, 1000);
            return;
        }
        if (r && sendobj == r->funcbtn2) {
            amainformservices* m = mainformservices();
            // The latitude-style order is deliberate in the call: y goes before x. Nothing is
            // added unless the organisation has an edit map.
            if (m && m->haseditmap(fassetdetails.orgid))
                m->addeditmappoi(fassetdetails.orgid, at.y, at.x);
            return;
        }
        if (r && (sendobj == r->tripavplaybtn || sendobj == r->parkedAVPlaybtn)) {
            auto* button = static_cast<QWidget*>(sendobj);
            Tvideopickframe* pick = newvideopicker(avselectcontainer, database(), ftripfileid, fassetid, T.starttime, T.endtime);
            // The offset is minus the picker's own width, which puts the picker to the left of the
            // button instead of over the row's right edge.
            avselectcontainer->showfrom(button, QPoint(-pick->width(), 0));
            return;
        }
        // Any other sender counts only if it carries a general info object, a replay or download
        // command for the row; the period comes from the row's type and the item's times.
        if (const auto* info = dynamic_cast<const ageneralinfoobj*>(sendobj))
            rowvideocommand(frowvideo, *info, rowvideoperiod(rowtype, T.starttime, T.endtime));
    } catch (const std::exception& e) {
        report("listitemclick", e);
    }
}

void Tsingletripviewframe::avplaybtnClick()
{
    if (fstopping || !ftripdetails.valid)
        return;
    try {
        // The asset id in the details is preferred, with the view's own fassetid used when the
        // details hold 0.
        Tvideopickframe* pick = newvideopicker(avselectcontainer, database(), ftripfileid, fassetdetails.assetid != 0 ? fassetdetails.assetid : fassetid,
                                               ftripdetails.starttime, ftripdetails.endtime);
        // Places the picker below the button with their right edges in line: a button 60 wide and
        // 24 high with a picker 300 wide gives an offset of (-240, 24).
        avselectcontainer->showfrom(avplaybtn, QPoint(avplaybtn->width() - pick->width(), avplaybtn->height()));
    } catch (const std::exception& e) {
        report("avplaybtnClick", e);
    }
}

void Tsingletripviewframe::snapshotscanbtnClick()
{
    if (fstopping)
        return;
    try {
        // A set ufblockreplayvideo bit turns the scan off for this user. If the options have not
        // been created there is nothing to test and the scan goes ahead.
        if (optionsifcreated() && (options().userfunctions & (1u << ufblockreplayvideo)))
            return;
        asnapshotviewpanel* scan = getsnapscanobject();
        if (!scan) {
            amainformservices* m = mainformservices();
            scan = m ? m->opensnapshotscan(fassetid, fassetdetails.assetname, false) : nullptr;
            // The new scanner is handed to the movement owner, so getsnapscanobject finds it on
            // the next click and it is reused.
            if (scan && fmovementowner)
                fmovementowner->setSnapScanner(scan);
        }
        if (!scan)
            return;
        // Set on every click, because a reused scanner may still hold another asset or trip.
        scan->setassetid(fassetid);
        scan->setassetname(fassetdetails.assetname);
        scan->setassetdetails(fassetdetails);
        scan->setscanpositions(ftripfileid, ftripdetails);
    } catch (const std::exception& e) {
        report("snapshotscanbtnClick", e);
    }
}

void Tsingletripviewframe::zoomtobtnClick()
{
    if (!fstopping && fmap)
        fmap->zoomtotrip(fUID, true);
}
