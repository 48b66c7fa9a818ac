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

void closefocuswindow(const void* panel, std::uint32_t handle)
{
    if (SystemNotifyEngine)
        SystemNotifyEngine->sendnotifymsg(panel, snrtinfopanel, snmidfocuswindowclose,
                                          addxmltag(QString(), QStringLiteral("handle"), QString::number(handle)));
}

void zoomtoasset(amaptrackpanel* map, std::uint32_t assetid, bool follow)
{
    if (!map || assetid == 0)
        return;
    map->zoomtomultimapasset(nullptr, assetid, follow);
    if (follow)
        map->setfocusedasset(assetid);
}

aassetrow readassetrow(std::uint8_t ownertype, std::uint32_t ownerid, std::uint32_t assetid, QString& tableprefix)
{
    aassetrow row;
    tableprefix.clear();
    if (datasystem && datasystem->AssetTableManager)
        tableprefix = datasystem->AssetTableManager->gettableprefix(static_cast<aassetownertypes>(ownertype), ownerid);
    vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
    const QString table = tableprefix + QStringLiteral("_asset");
    if (!db || tableprefix.isEmpty() || !vo::db::isPlainIdentifier(table) || !db->tableExists(table))
        return row;
    vo::db::Query q(db);
    q.setSQL(QStringLiteral("SELECT description,orgid,device,videodevice,devtype,videodevtype FROM ") + table +
             QStringLiteral(" WHERE assetid=?"));
    q.setParam(1, qint64(assetid));
    q.open();
    if (!q.isEmpty()) {
        q.first();
        const auto number = [&q](const char* f) { return q.findField(QLatin1String(f))->asLargeInt(); };
        row.found = true;
        row.description = RTrim(q.findField(QStringLiteral("description"))->asString());
        row.orgid = std::uint32_t(number("orgid"));
        row.device = std::uint32_t(number("device"));
        row.videodevice = std::uint32_t(number("videodevice"));
        row.devtype = int(number("devtype"));
        row.videodevtype = int(number("videodevtype"));
    }
    q.close();
    return row;
}

void assetmovementrequest(const QString& headertext, std::uint32_t assetid, bool today)
{
    amainformservices* m = mainformservices();
    if (!m)
        return;
    TDateTime start = 0;
    TDateTime end = 0;
    if (today) {
        const TDateTime localday = std::floor(Now());
        start = GetGMTTime(localday);
        end = GetGMTTime(localday + 1 - 1.0 / 86400);
    } else {
        end = GMTNow();
        start = end - 1;
    }
    m->executemapmovementrequest(QStringLiteral("Asset Movements : ") + headertext,
                                 addxmltag(QString(), QStringLiteral("A0"), QString::number(assetid)),
                                 date2int(start), date2int(end), today);
}

Tmapinfoframe::Tmapinfoframe(QWidget* owner) : QWidget(owner), fidentity(getpanelidentity())
{
    setObjectName(QStringLiteral("Tmapinfoframe"));
    try {
        buildcontrols();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Create"), &e);
    }
}

Tmapinfoframe::~Tmapinfoframe()
{
    fstopping = true;
    try {
        if (fdisplay)
            fdisplay->setstopping();
        if (videobuttons)
            videobuttons->setstopping();
        closefocuswindow(this, fidentity);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Destroy"), &e);
    }
}

void Tmapinfoframe::setrequestowner(std::uint8_t ownertype, std::uint32_t ownerid)
{
    frequestownertype = static_cast<aassetownertypes>(ownertype);
    frequestownerid = ownerid;
}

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

void Tmapinfoframe::setcontrolcontainer(QWidget* container)
{
    fhostcontainer = container;
    fcontrolcontainer = dynamic_cast<tflyingcontainer*>(container);
    videobuttons->sethostcontainer(fcontrolcontainer);
}

void Tmapinfoframe::buildcontrols()
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("topdisplaypanel"));
    top->setFixedHeight(28);
    top->setAutoFillBackground(true);
    QPalette tp = top->palette();
    tp.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    top->setPalette(tp);
    auto* th = new QHBoxLayout(top);
    th->setContentsMargins(8, 0, 4, 0);
    assetnamelabel = new QLabel(top);
    assetnamelabel->setObjectName(QStringLiteral("assetname"));
    assetnamelabel->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 13px"));
    menubtn = makeflatbutton(top, "menubtn", QStringLiteral("\u2261"), QString());
    menubtn->setStyleSheet(QStringLiteral("color: white"));
    th->addWidget(assetnamelabel, 1);
    th->addWidget(menubtn);
    v->addWidget(top);

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("Panel2"));
    body->setAutoFillBackground(true);
    QPalette bp = body->palette();
    bp.setColor(QPalette::Window, Qt::white);
    body->setPalette(bp);
    auto* bl = new QVBoxLayout(body);
    bl->setContentsMargins(0, 0, 0, 0);
    fdisplay = new tassetposdisplay(tposdisplaykind::pdkmapinfo, body);
    bl->addWidget(fdisplay);
    v->addWidget(body, 1);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("buttonpanel"));
    bar->setAutoFillBackground(true);
    QPalette barp = bar->palette();
    barp.setColor(QPalette::Window, QColor(0xF5, 0xF6, 0xF7));
    bar->setPalette(barp);
    auto* bh = new QHBoxLayout(bar);
    bh->setContentsMargins(2, 1, 2, 1);
    directionsbtn = makeflatbutton(bar, "directionsbtn", QStringLiteral("Directions"), QStringLiteral("Get Directions"));
    zoomtobtn = makeflatbutton(bar, "zoomtobtn", QStringLiteral("Zoom"), QStringLiteral("Zoom to Asset"));
    followbtn = makeflatbutton(bar, "followbtn", QStringLiteral("Follow"), QStringLiteral("Follow Asset"));
    pollbtn = makeflatbutton(bar, "pollbtn", QStringLiteral("Poll"), QStringLiteral("Poll Asset"));
    trackbtn = makeflatbutton(bar, "trackbtn", QStringLiteral(" Trips"), QStringLiteral("Track Movements"));
    for (QToolButton* b : {directionsbtn, zoomtobtn, followbtn, pollbtn, trackbtn})
        bh->addWidget(b);
    avideobuttonsettings vs;
    vs.liveshortcuts = true;
    vs.hostcontainer = true;
    vs.floatbyctrl = true;
    videobuttons = new tassetvideobuttons(vs, QStringLiteral("Tmapinfoframe"), bar);
    bh->addWidget(videobuttons);
    bh->addStretch(1);
    v->addWidget(bar);

    assetpopup = new QMenu(this);
    assetpopup->setObjectName(QStringLiteral("assetpopup"));
    tripsdateselect = assetpopup->addAction(QStringLiteral("Trips (Date Select)"));
    livetracking = assetpopup->addAction(QStringLiteral("Live Video Tracking"));
    snapshotscan = assetpopup->addAction(QStringLiteral("Snapshot Scan"));
    createpoi = assetpopup->addAction(QStringLiteral("Create Point of Interest"));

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

void Tmapinfoframe::fault(const QString& method, const std::exception* e) const
{
    logfaults(QStringLiteral("Tmapinfoframe.") + method + QStringLiteral(" : ") +
                  (e ? QString::fromUtf8(e->what()) : QString()),
              e);
}

bool Tmapinfoframe::ctrl() const
{
    return fctrldown ? fctrldown() : isCtrlDown();
}

bool Tmapinfoframe::shift() const
{
    return fshiftdown ? fshiftdown() : isShiftDown();
}

void Tmapinfoframe::loadassetinfo()
{
    if (fstopping)
        return;
    try {
        logfaults(QStringLiteral("********************************* loadassetinfo Request Type ") +
                  QString::number(int(frequestownertype)) + QStringLiteral(" Requestor ID ") +
                  QString::number(frequestownerid) + QStringLiteral(" AssetID ") + QString::number(fassetid));
        const aassetrow row = readassetrow(frequestownertype, frequestownerid, fassetid, holdtableprefix);
        if (row.found) {
            holdtrackdevice = row.device;
            holdvideodevice = row.videodevice;
            holddevtype = row.devtype;
            holdvideodevtype = row.videodevtype;
            fassetname = row.description;
            forgid = row.orgid;
            assetnamelabel->setText(fassetname);
        }
        videobuttons->sethostcontainer(fcontrolcontainer);
        videobuttons->setasset(fassetid, fassetname, std::uint8_t(frequestownertype), frequestownerid, forgid,
                               holdvideodevice, std::uint8_t(holdvideodevtype));
        fdisplay->loadasset(fassetid, holdvideodevice, forgid);
        if (SystemNotifyEngine) {
            QString data = addxmltag(QString(), QStringLiteral("handle"), QString::number(fidentity));
            data = addxmltag(data, QStringLiteral("primary"), QStringLiteral("false"));
            data = addxmltag(data, QStringLiteral("owntype"), QString::number(int(frequestownertype)));
            data = addxmltag(data, QStringLiteral("ownid"), QString::number(frequestownerid));
            data = addxmltag(data, QStringLiteral("assetid"), QString::number(fassetid));
            data = addxmltag(data, QStringLiteral("focus"), QStringLiteral("true"));
            SystemNotifyEngine->sendnotifymsg(this, snrtinfopanel, snmidfocuswindowregister, data);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("loadassetinfo"), &e);
    }
}

void Tmapinfoframe::menubtnClick()
{
    if (fstopping)
        return;
    assetpopup->popup(menubtn->mapToGlobal(QPoint(0, menubtn->height() + 2)));
}

void Tmapinfoframe::assetpopupPopup()
{
    if (fstopping)
        return;
    try {
        const aoptionsobj* o = optionsifcreated();
        const bool rights = o && ((o->userfunctions >> ufadmin) & 1u) && ((o->userfunctions >> ufPOIAOI) & 1u);
        amainformservices* m = mainformservices();
        createpoi->setVisible(rights && m && m->haseditmap(forgid));
    } catch (const std::exception& e) {
        fault(QStringLiteral("assetpopupPopup"), &e);
    }
}

QString Tmapinfoframe::assetlist(const QString& tag) const
{
    return addxmltag(QString(), tag, QString::number(fassetid));
}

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
    if (fstopping)
        return;
    try {
        trips(ctrl() && !shift());
    } catch (const std::exception& e) {
        fault(QStringLiteral("tracklabelClick"), &e);
    }
}

void Tmapinfoframe::rackDateSelect1Click()
{
    if (fstopping)
        return;
    try {
        trips(true);
    } catch (const std::exception& e) {
        fault(QStringLiteral("rackDateSelect1Click"), &e);
    }
}

void Tmapinfoframe::LiveTrackingWindow1Click()
{
    if (fstopping)
        return;
    try {
        if (amainformlaunchers* l = mainformlaunchers())
            l->newlivevideoview(fassetid, frequestownertype, frequestownerid, nullptr, false);
    } catch (const std::exception& e) {
        fault(QStringLiteral("LiveTrackingWindow1Click"), &e);
    }
}

void Tmapinfoframe::SnapshotScan1Click()
{
    if (fstopping)
        return;
    try {
        const aoptionsobj* o = optionsifcreated();
        if (o && ((o->userfunctions >> ufblockreplayvideo) & 1u))
            return;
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
    } catch (const std::exception& e) {
        fault(QStringLiteral("SnapshotScan1Click"), &e);
    }
}

void Tmapinfoframe::CreatePointofInterest1Click()
{
    if (fstopping)
        return;
    try {
        amainformservices* m = mainformservices();
        if (m && m->haseditmap(forgid) && fdisplay->haslastposition())
            m->addeditmappoi(forgid, fdisplay->lastlatitude(), fdisplay->lastlongitude());
    } catch (const std::exception& e) {
        fault(QStringLiteral("CreatePointofInterest1Click"), &e);
    }
}

void Tmapinfoframe::pollbtnClick()
{
    if (fstopping)
        return;
    try {
        amainformservices* m = mainformservices();
        if (zqcommfunctionobject* f = m ? m->functionobject() : nullptr)
            f->executepollrequest(this, fassetname, assetlist(QStringLiteral("A1")));
    } catch (const std::exception& e) {
        fault(QStringLiteral("pollbtnClick"), &e);
    }
}

void Tmapinfoframe::zoomtobtnClick()
{
    if (fstopping || !factivemap || fassetid == 0)
        return;
    try {
        zoomtoasset(factivemap, fassetid, false);
    } catch (const std::exception& e) {
        fault(QStringLiteral("zoomtobtnClick"), &e);
    }
}

void Tmapinfoframe::followbtnClick()
{
    if (fstopping || !factivemap || fassetid == 0)
        return;
    try {
        if (ctrl()) {
            // The asset alone on its own management map, without a route.
            if (amainformlaunchers* l = mainformlaunchers())
                l->addtomanagemap(managemaplist(), forgid, true, false);
            return;
        }
        zoomtoasset(factivemap, fassetid, true);
    } catch (const std::exception& e) {
        fault(QStringLiteral("followbtnClick"), &e);
    }
}

void Tmapinfoframe::directionsbtnClick()
{
    if (fstopping)
        return;
    try {
        const aoptionsobj* o = optionsifcreated();
        if (!o || o->userlevel != ulsystem)
            return;
        if (amainformlaunchers* l = mainformlaunchers())
            l->addtomanagemap(managemaplist(), forgid, true, true);
    } catch (const std::exception& e) {
        fault(QStringLiteral("directionsbtnClick"), &e);
    }
}

void registermapinfoframe()
{
    registermapinfocard([](QWidget* owner) -> amapinfocard* { return new Tmapinfoframe(owner); });
}
