/*
 * Shows one asset on a card: its name in a header, its live position in the body and a bar of
 * buttons for trips, polling, zoom, directions and video. A shared core lays out these three
 * parts, holds the asset's devices and guards the handlers; the card adds the popup menu and its
 * own actions. The creator sets the asset, requester, map and container first, then the load reads
 * the asset's row, starts the video buttons and the position display and registers the focus
 * window. Handlers then act on the id, name and organisation kept from that load, passing requests
 * to the main window's services or launchers and doing nothing when those are absent. On
 * destruction the stopping flag goes up first, so that later handlers return at once, and the
 * focus window registered under the panel's identity is closed.
 */
#include "tracking/mapinfofrme.h"

#include "data/commfunctions.h"
#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/uniqueid.h"
#include "gis/maptripvideobuttons.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"
#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"
#include "foundation/flyingcontainer.h"
#include "tracking/assetposdisplay.h"
#include "tracking/assetvideobuttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

// Without the notify engine nothing is sent. The handle must be the one sent with the register
// message, which for the card is its fidentity.
void closefocuswindow(const void* panel, std::uint32_t handle)
{
    if (SystemNotifyEngine)
        SystemNotifyEngine->sendnotifymsg(panel, snrtinfopanel, snmidfocuswindowclose,
                                          addxmltag(QString(), QStringLiteral("handle"), QString::number(handle)));
}

// A null map or asset id 0 is ignored. The zoom comes first and the focus is set only for follow,
// so a plain zoom leaves the asset the map already follows unchanged.
void zoomtoasset(amaptrackpanel* map, std::uint32_t assetid, bool follow)
{
    if (!map || assetid == 0)
        return;
    map->zoomtomultimapasset(nullptr, assetid, follow);
    if (follow)
        map->setfocusedasset(assetid);
}

// The owner selects the table: its prefix plus "_asset". The prefix is cleared first, so a caller
// never keeps one from an earlier owner, and it may be filled even when the row is not found. With
// no database, prefix, table or row the defaults come back with found false.
aassetrow readassetrow(std::uint8_t ownertype, std::uint32_t ownerid, std::uint32_t assetid, QString& tableprefix)
{
    aassetrow row;
    tableprefix.clear();
    if (datasystem && datasystem->AssetTableManager)
        tableprefix = datasystem->AssetTableManager->gettableprefix(static_cast<aassetownertypes>(ownertype), ownerid);
    vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
    const QString table = tableprefix + QStringLiteral("_asset");
    // A table name cannot be bound as a parameter and is joined into the SQL text, so it must be a
    // plain identifier. The asset id is bound instead.
    if (!db || tableprefix.isEmpty() || !vo::db::isPlainIdentifier(table) || !db->tableExists(table))
        return row;
    vo::db::Query q(db);
    q.setSQL(QStringLiteral("SELECT * FROM ") + table +
             QStringLiteral(" WHERE assetid=?"));
    // The 64-bit cast keeps ids above 2147483647 positive, which a signed 32-bit value would not.
    q.setParam(1, qint64(assetid));
    q.open();
    if (!q.isEmpty()) {
        q.first();
        // Every number is read as 64 bits and narrowed by the caller to the width of its field in
        // the row.
        const auto number = [&q](const char* f) { return q.findField(QLatin1String(f))->asLargeInt(); };
        row.found = true;
        row.description = RTrim(q.findField(QStringLiteral("description"))->asString());
        row.orgid = std::uint32_t(number("orgid"));
        row.device = std::uint32_t(number("device"));
        row.videodevice = std::uint32_t(number("videodevice"));
        row.devtype = int(number("devtype"));
        row.videodevtype = int(number("videodevtype"));
        // This column is optional. When it is missing the row keeps its default of 255, all eight
        // bits set, so every channel counts as live.
        if (q.findField(QStringLiteral("livechannels")))
            row.livechannels = std::uint8_t(number("livechannels"));
    }
    q.close();
    return row;
}

// Both periods are sent as packed GMT date-times, and the today flag also goes on to the main
// window. Without the main window's services nothing is requested.
void assetmovementrequest(const QString& headertext, std::uint32_t assetid, bool today)
{
    amainformservices* m = mainformservices();
    if (!m)
        return;
    TDateTime start = 0;
    TDateTime end = 0;
    if (today) {
        // TDateTime counts days, so the floor drops the time of day: 45000.6 becomes 45000, local
        // midnight. It must be taken before the conversion to GMT, or the day would be cut at GMT
        // midnight.
        const TDateTime localday = std::floor(Now());
        start = GetGMTTime(localday);
        // 1.0 / 86400 is one second, so the period ends at 23:59:59 local time and does not reach
        // into the next day.
        end = GetGMTTime(localday + 1 - 1.0 / 86400);
    } else {
        end = GMTNow();
        // One whole day back from the present moment, hence a rolling 24 hours that needs no local
        // midnight.
        start = end - 1;
    }
    m->executemapmovementrequest(QStringLiteral("Asset Movements : ") + headertext,
                                 addxmltag(QString(), QStringLiteral("A0"), QString::number(assetid)),
                                 date2int(start), date2int(end), today);
}

// ---------------------------------------------------------------- shared core

namespace {

// A plain QWidget does not paint its palette's window colour by itself, so without
// autoFillBackground the colour would not show. The panel owns the part as its parent.
QWidget* colouredpart(QWidget* panel, const char* name, const QColor& colour)
{
    auto* w = new QWidget(panel);
    w->setObjectName(QLatin1String(name));
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    return w;
}

} // namespace

// The identity is taken once and is const, so the focus window is registered and closed under the
// same handle.
tassetcardcore::tassetcardcore(const char* classname)
    : fidentity(getpanelidentity()), fclassname(QLatin1String(classname))
{
}

tassetcardcore::~tassetcardcore() = default;

bool tassetcardcore::ctrl() const
{
    return fctrldown ? fctrldown() : isCtrlDown();
}

bool tassetcardcore::shift() const
{
    return fshiftdown ? fshiftdown() : isShiftDown();
}

void tassetcardcore::fault(const QString& method, const std::exception* e) const
{
    // A null exception still gives a line, with nothing after the colon.
    logfaults(fclassname + QLatin1Char('.') + method + QStringLiteral(" : ") +
                  (e ? QString::fromUtf8(e->what()) : QString()),
              e);
}

// Stacks the three parts from top to bottom without gaps. It also creates fdisplay, so it has to
// run before startasset, which uses the display without a check. The returned rows stay open for
// the panel to add its own buttons.
tassetcardcore::tparts tassetcardcore::buildparts(QWidget* panel, const char* headername, QLabel* namelabel,
                                                  const char* bodyname, bool singleview, int bodystretch)
{
    tparts parts;
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    QWidget* header = colouredpart(panel, headername, QColor(0x80, 0x80, 0x80));
    header->setFixedHeight(28);
    parts.header = new QHBoxLayout(header);
    parts.header->setContentsMargins(8, 0, 2, 0);
    // The label moves into the header here, so afterwards its parentWidget is the header; the card
    // uses that to place its menu button.
    namelabel->setParent(header);
    namelabel->setObjectName(QStringLiteral("assetname"));
    // The stretch of 1 gives the name all spare width and pushes whatever is added later to the
    // right edge.
    parts.header->addWidget(namelabel, 1);
    v->addWidget(header);

    parts.body = colouredpart(panel, bodyname, Qt::white);
    auto* bl = new QVBoxLayout(parts.body);
    bl->setContentsMargins(0, 0, 0, 0);
    fdisplay = new tassetposdisplay(singleview ? tposdisplaykind::pdksingleview : tposdisplaykind::pdkmapinfo,
                                    parts.body);
    bl->addWidget(fdisplay);
    v->addWidget(parts.body, bodystretch);

    QWidget* bar = colouredpart(panel, "buttonpanel", QColor(0xF5, 0xF6, 0xF7));
    parts.buttons = new QHBoxLayout(bar);
    parts.buttons->setContentsMargins(2, 1, 2, 1);
    v->addWidget(bar);
    return parts;
}

// The buttons are only created here, and the panel connects their clicks itself. The bar must
// already be installed on a widget, since that widget becomes their parent.
void tassetcardcore::addcardbuttons(QHBoxLayout* bar, const QString& trackcaption)
{
    QWidget* owner = bar->parentWidget();
    zoomtobtn = makeflatbutton(owner, "zoomtobtn", QStringLiteral("Zoom"), QStringLiteral("Zoom to Asset"));
    followbtn = makeflatbutton(owner, "followbtn", QStringLiteral("Follow"), QStringLiteral("Follow Asset"));
    pollbtn = makeflatbutton(owner, "pollbtn", QStringLiteral("Poll"), QStringLiteral("Poll Asset"));
    trackbtn = makeflatbutton(owner, "trackbtn", trackcaption, QStringLiteral("Track Movements"));
    for (QToolButton* b : {zoomtobtn, followbtn, pollbtn, trackbtn})
        bar->addWidget(b);
}

void tassetcardcore::addvideobuttons(QHBoxLayout* bar, const avideobuttonsettings& settings)
{
    videobuttons = new tassetvideobuttons(settings, fclassname, bar->parentWidget());
    bar->addWidget(videobuttons);
    // The closing stretch packs the buttons to the left. Call this after the panel's own buttons,
    // because anything added later would land to the right of the gap.
    bar->addStretch(1);
}

// The device fields change only when the row was found; otherwise they keep the values of the
// previous read. The table prefix is replaced in either case.
aassetrow tassetcardcore::readasset(std::uint8_t ownertype, std::uint32_t ownerid, std::uint32_t assetid)
{
    const aassetrow row = readassetrow(ownertype, ownerid, assetid, holdtableprefix);
    if (row.found) {
        holdtrackdevice = row.device;
        holdvideodevice = row.videodevice;
        holddevtype = row.devtype;
        holdvideodevtype = row.videodevtype;
    }
    return row;
}

// Takes the video device and its type from the held fields, so readasset must have run for the
// same asset first.
void tassetcardcore::startasset(std::uint32_t assetid, const QString& name, std::uint8_t ownertype,
                                std::uint32_t ownerid, std::uint32_t orgid)
{
    videobuttons->setasset(assetid, name, ownertype, ownerid, orgid, holdvideodevice,
                           std::uint8_t(holdvideodevtype));
    fdisplay->loadasset(assetid, holdvideodevice, orgid);
}

// Called from the panel's destructor. The flag is set before anything else, so that guarded
// handlers triggered during the shutdown do nothing. The pointers are tested because building the
// panel may have failed halfway, and the catch keeps a std::exception from leaving a destructor.
void tassetcardcore::stop(const void* panel)
{
    fstopping = true;
    try {
        if (fdisplay)
            fdisplay->setstopping();
        if (videobuttons)
            videobuttons->setstopping();
        closefocuswindow(panel, fidentity);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy"), &e);
    }
}

// ---------------------------------------------------------------- card

Tmapinfoframe::Tmapinfoframe(QWidget* owner) : QWidget(owner), tassetcardcore("Tmapinfoframe")
{
    setObjectName(QStringLiteral("Tmapinfoframe"));
    // A failure while building is logged and the constructor still completes, so the card can
    // exist with some of its controls unset.
    try {
        buildcontrols();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Create"), &e);
    }
}

Tmapinfoframe::~Tmapinfoframe()
{
    // The display and the video buttons are child widgets that the QWidget base deletes later, so
    // they are still alive at this point.
    stop(this);
}

void Tmapinfoframe::setrequestowner(std::uint8_t ownertype, std::uint32_t ownerid)
{
    frequestownertype = static_cast<aassetownertypes>(ownertype);
    frequestownerid = ownerid;
}

// The search starts at the widget itself and climbs its parents, so the panel or anything inside
// it will do. When none is found the reference stays empty, and zoom and follow do nothing.
void Tmapinfoframe::setactivemap(QWidget* map)
{
    // The map frame hands its parent: the tracking map panel holds it somewhere above.
    factivemap = nullptr;
    for (QWidget* w = map; w; w = w->parentWidget())
        if (auto* panel = dynamic_cast<amaptrackpanel*>(w)) {
            factivemap = panel;
            return;
        }
}

// A container of another kind is kept as the host, but the cast gives null, which the video
// buttons take as a card placed on a page. The buttons must exist by now.
void Tmapinfoframe::setcontrolcontainer(QWidget* container)
{
    fhostcontainer = container;
    fcontrolcontainer = dynamic_cast<tflyingcontainer*>(container);
    videobuttons->sethostcontainer(fcontrolcontainer);
}

// The order of the calls sets the order on the bar: directions, then zoom, follow, poll and trips,
// then the video buttons. The signals are connected last, when all the senders exist.
void Tmapinfoframe::buildcontrols()
{
    assetnamelabel = new QLabel(this);
    assetnamelabel->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 13px"));
    const tparts parts = buildparts(this, "topdisplaypanel", assetnamelabel, "Panel2", false, 1);
    menubtn = makeflatbutton(assetnamelabel->parentWidget(), "menubtn", QStringLiteral("\u2261"), QString());
    menubtn->setStyleSheet(QStringLiteral("color: white"));
    parts.header->addWidget(menubtn);

    directionsbtn = makeflatbutton(parts.buttons->parentWidget(), "directionsbtn", QStringLiteral("Directions"),
                                   QStringLiteral("Get Directions"));
    parts.buttons->addWidget(directionsbtn);
    addcardbuttons(parts.buttons, QStringLiteral(" Trips"));
    avideobuttonsettings vs;
    vs.liveshortcuts = true;
    vs.hostcontainer = true;
    vs.floatbyctrl = true;
    addvideobuttons(parts.buttons, vs);

    assetpopup = new QMenu(this);
    assetpopup->setObjectName(QStringLiteral("assetpopup"));
    tripsdateselect = assetpopup->addAction(QStringLiteral("Trips (Date Select)"));
    livetracking = assetpopup->addAction(QStringLiteral("Live Video Tracking"));
    snapshotscan = assetpopup->addAction(QStringLiteral("Snapshot Scan"));
    createpoi = assetpopup->addAction(QStringLiteral("Create Point of Interest"));

    // The card is the context object of these connections, so Qt drops them with it. The lambdas
    // also leave out the checked argument of the signals.
    connect(menubtn, &QToolButton::clicked, this, [this] { menubtnClick(); });
    connect(assetpopup, &QMenu::aboutToShow, this, [this] { assetpopupPopup(); });
    connect(trackbtn, &QToolButton::clicked, this, [this] { tracklabelClick(); });
    connect(tripsdateselect, &QAction::triggered, this, [this] { rackDateSelect1Click(); });
    connect(livetracking, &QAction::triggered, this, [this] { LiveTrackingWindow1Click(); });
    connect(snapshotscan, &QAction::triggered, this, [this] { SnapshotScan1Click(); });
    connect(createpoi, &QAction::triggered, this, [this] { CreatePointofInterest1Click(); });
    connect(pollbtn, &QToolButton::clicked, this, [this] { pollbtnClick(); });
    connect(zoomtobtn, &QToolButton::clicked, this, [this] { zoomtobtnClick(); });
    connect(followbtn, &QToolButton::clicked, this, [this] { followbtnClick(); });
    connect(directionsbtn, &QToolButton::clicked, this, [this] { directionsbtnClick(); });
    resize(420, 150);
}

// Can run again for another asset. When the row is not found the previous name and organisation
// stay ("Asset" and 0 on a first load), yet the buttons, the display and the focus window are
// still started with them.
void Tmapinfoframe::loadassetinfo()
{
    guarded("loadassetinfo", [this] {
        logfaults(QStringLiteral("********************************* loadassetinfo Request Type ") +
                  QString::number(int(frequestownertype)) + QStringLiteral(" Requestor ID ") +
                  QString::number(frequestownerid) + QStringLiteral(" AssetID ") + QString::number(fassetid));
        const aassetrow row = readasset(frequestownertype, frequestownerid, fassetid);
        if (row.found) {
            fassetname = row.description;
            forgid = row.orgid;
            assetnamelabel->setText(fassetname);
        }
        // Passed again because fcontrolcontainer is public and a creator may have set it without
        // setcontrolcontainer.
        videobuttons->sethostcontainer(fcontrolcontainer);
        startasset(fassetid, fassetname, std::uint8_t(frequestownertype), frequestownerid, forgid);
        if (SystemNotifyEngine) {
            QString data = addxmltag(QString(), QStringLiteral("handle"), QString::number(fidentity));
            data = addxmltag(data, QStringLiteral("primary"), QStringLiteral("false"));
            data = addxmltag(data, QStringLiteral("owntype"), QString::number(int(frequestownertype)));
            data = addxmltag(data, QStringLiteral("ownid"), QString::number(frequestownerid));
            data = addxmltag(data, QStringLiteral("assetid"), QString::number(fassetid));
            data = addxmltag(data, QStringLiteral("focus"), QStringLiteral("true"));
            SystemNotifyEngine->sendnotifymsg(this, snrtinfopanel, snmidfocuswindowregister, data);
        }
    });
}

void Tmapinfoframe::menubtnClick()
{
    // Opens the menu 2 pixels below the button's lower left corner. popup returns at once, unlike
    // exec.
    guarded("menubtnClick",
            [this] { assetpopup->popup(menubtn->mapToGlobal(QPoint(0, menubtn->height() + 2))); });
}

// Decided anew at each opening: the entry shows only when both user function bits are set and the
// main window has an edit map for the asset's organisation. With no options object it is hidden.
void Tmapinfoframe::assetpopupPopup()
{
    guarded("assetpopupPopup", [this] {
        const aoptionsobj* o = optionsifcreated();
        const bool rights = o && ((o->userfunctions >> ufadmin) & 1u) && ((o->userfunctions >> ufPOIAOI) & 1u);
        amainformservices* m = mainformservices();
        createpoi->setVisible(rights && m && m->haseditmap(forgid));
    });
}

QString Tmapinfoframe::assetlist(const QString& tag) const
{
    return addxmltag(QString(), tag, QString::number(fassetid));
}

// A list with a single item, since the card shows one asset; follow with Ctrl and directions both
// hand it over.
QString Tmapinfoframe::managemaplist() const
{
    QString item = addxmltag(QString(), QStringLiteral("id"), QString::number(fassetid));
    item = addxmltag(item, QStringLiteral("name"), fassetname);
    return buildxmlstr(QStringList{item}, QStringLiteral("A"));
}

void Tmapinfoframe::trips(bool today)
{
    assetmovementrequest(assetnamelabel->text(), fassetid, today);
}

void Tmapinfoframe::tracklabelClick()
{
    // Ctrl alone asks for today. A plain click, Shift, or Ctrl with Shift asks for the last 24
    // hours.
    guarded("tracklabelClick", [this] { trips(ctrl() && !shift()); });
}

void Tmapinfoframe::rackDateSelect1Click()
{
    // The menu entry gives the same request as a Ctrl click on the trips button.
    guarded("rackDateSelect1Click", [this] { trips(true); });
}

void Tmapinfoframe::LiveTrackingWindow1Click()
{
    guarded("LiveTrackingWindow1Click", [this] {
        if (amainformlaunchers* l = mainformlaunchers())
            l->newlivevideoview(fassetid, frequestownertype, frequestownerid, nullptr, false);
    });
}

void Tmapinfoframe::SnapshotScan1Click()
{
    guarded("SnapshotScan1Click", [this] {
        const aoptionsobj* o = optionsifcreated();
        if (o && ((o->userfunctions >> ufblockreplayvideo) & 1u))
            return;
        // Filled before the panel opens; without an asset table manager it stays default
        // constructed, and the scan then gets its name from that empty record while the caption
        // still comes from the label.
        zqassetdetailsrecord details;
        if (datasystem && datasystem->AssetTableManager)
            details = datasystem->AssetTableManager->getassetdetails(fassetid);
        amainformservices* m = mainformservices();
        asnapshotviewpanel* scan = m ? m->opensnapshotscan(fassetid, assetnamelabel->text(), false) : nullptr;
        if (!scan)
            return;
        scan->setassetid(fassetid);
        scan->setassetname(details.assetname);
        scan->setassetdetails(details);
        // The last 30 minutes up to now, not tied to a trip.
        scan->setNonTripScan();
    });
}

void Tmapinfoframe::CreatePointofInterest1Click()
{
    guarded("CreatePointofInterest1Click", [this] {
        amainformservices* m = mainformservices();
        // The edit map is asked for again because it may have closed since the menu was shown. The
        // point is placed at the display's last position, so one must have arrived.
        if (m && m->haseditmap(forgid) && fdisplay->haslastposition())
            m->addeditmappoi(forgid, fdisplay->lastlatitude(), fdisplay->lastlongitude());
    });
}

void Tmapinfoframe::pollbtnClick()
{
    guarded("pollbtnClick", [this] {
        amainformservices* m = mainformservices();
        // Null when either the services or the function object is absent, and then no poll is
        // sent.
        if (zqcommfunctionobject* f = m ? m->functionobject() : nullptr)
            f->executepollrequest(this, fassetname, assetlist(QStringLiteral("A1")));
    });
}

void Tmapinfoframe::zoomtobtnClick()
{
    guarded("zoomtobtnClick", [this] { zoomtoasset(factivemap, fassetid, false); });
}

void Tmapinfoframe::followbtnClick()
{
    guarded("followbtnClick", [this] {
        // Comes before the Ctrl test, so the management map also opens only from a card that
        // belongs to a tracking map.
        if (!factivemap || fassetid == 0)
            return;
        if (ctrl()) {
            // The asset alone on its own management map, without a route.
            if (amainformlaunchers* l = mainformlaunchers())
                l->addtomanagemap(managemaplist(), forgid, true, false);
            return;
        }
        zoomtoasset(factivemap, fassetid, true);
    });
}

// Only users of the system level get past the check. The call differs from the Ctrl follow in its
// last argument, which asks for the route, and needs no tracking map.
void Tmapinfoframe::directionsbtnClick()
{
    guarded("directionsbtnClick", [this] {
        const aoptionsobj* o = optionsifcreated();
        if (!o || o->userlevel != ulsystem)
            return;
        if (amainformlaunchers* l = mainformlaunchers())
            l->addtomanagemap(managemaplist(), forgid, true, true);
    });
}

// Hands over makers, not objects: each call builds a new card as a child of the given owner. Until
// this has run, marker clicks cannot open this card.
void registermapinfoframe()
{
    registermapinfocard([](QWidget* owner) -> amapinfocard* { return new Tmapinfoframe(owner); });
    registertripvideobuttons(&maketripvideobuttons);
}
