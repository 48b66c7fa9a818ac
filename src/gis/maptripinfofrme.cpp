/*
 * Builds a small pixel-laid-out box over a map and fills it with the recorded position behind a
 * click. loadtripinfo branches on finfoboxtype: a route line goes through loadtrippoint, which
 * finds the nearest trip point in a shapefile and reads its row into posrecord, while a position
 * marker shows the posrecord already there. Both paths draw through populatepositioninfo, which
 * hands the text to view and the position to the video buttons. The click fields must be set
 * before loadtripinfo runs. Once the destructor sets fstopping, the loading and drawing methods
 * return at once.
 */
#include "gis/maptripinfofrme.h"

#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/strfunc_text.h"
#include "gis/maptripvideobuttons.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "platform/mapcanvas/mapgeometry.h"
#include "platform/mapcanvas/shapefilelayer.h"

#include <QLabel>
#include <QToolButton>

#include <cmath>
#include <limits>
#include <mutex>

using vo::mapcanvas::mapextent;
using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;

namespace {

// The layout is absolute: title bar 0 to 28, status area to 82, strip 82 to 102, button bar 102 to
// 128. A changed row height must be carried through to the rows below it and to boxheight.
constexpr int boxwidth = 244;
constexpr int boxheight = 128;

// Places a button owned by its parent; only x varies. At 26 pixels wide, the positions 4, 32 and
// 60 leave gaps of 2 pixels.
QToolButton* button(QWidget* parent, const char* name, const QString& hint, const QString& text, int x)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setText(text);
    b->setAutoRaise(true);
    b->setGeometry(x, 2, 26, 22);
    return b;
}

// The table of the movement package, or empty when the prefix cannot name one.
QString packagetable(const QString& prefix, const char* table)
{
    // A table name cannot be bound as a query parameter, so it is joined into the SQL text. The
    // identifier check keeps anything but a plain name out of the statement.
    const QString name = prefix + QLatin1String(table);
    return vo::db::isPlainIdentifier(name) ? name : QString();
}

// A column the result lacks reads as 0, so callers cannot tell it from a stored zero.
qint64 number(vo::db::Query& q, const char* field)
{
    const vo::db::Field* f = q.findField(QLatin1String(field));
    return f ? f->asLargeInt() : 0;
}

double decimal(vo::db::Query& q, const char* field)
{
    const vo::db::Field* f = q.findField(QLatin1String(field));
    return f ? f->asFloat() : 0;
}

} // namespace

// Settings come first, then the labels, then the buttons. Without a user profile the degree and
// metric defaults of the header stay in force.
Tmaptripinfoframe::Tmaptripinfoframe(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("Tmaptripinfoframe"));
    fgisfolder = options().tmpfilesfolder;
    if (userprofile) {
        fcoordformat = userprofile->coordformat;
        fmeasureformat = userprofile->speedunit;
    }
    resize(boxwidth, boxheight);
    setMinimumSize(boxwidth, boxheight);
    // A child widget does not paint its own palette background unless this is set; without it the
    // map would show through the white.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    titlebar = new QWidget(this);
    titlebar->setObjectName(QStringLiteral("titlebar"));
    titlebar->setGeometry(0, 0, boxwidth, 28);
    titlebar->setAutoFillBackground(true);
    QPalette grey = titlebar->palette();
    grey.setColor(QPalette::Window, QColor(0xA0, 0xA0, 0xA0));
    titlebar->setPalette(grey);

    view.activestatus = positionlabel(this, "activestatus", QRect(4, 32, 20, 20));
    view.statuslabel = positionlabel(this, "statuslabel", QRect(28, 34, 120, 16));
    view.timelabel = positionlabel(this, "timelabel", QRect(140, 30, 100, 16));
    view.timelabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setbold(view.timelabel);
    view.datelabel = positionlabel(this, "datelabel", QRect(140, 46, 100, 14));
    view.datelabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    view.descriptionlabel = positionlabel(this, "descriptionlabel", QRect(4, 60, boxwidth - 8, 22));
    view.descriptionlabel->setWordWrap(true);
    view.descriptionlabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette greytext = view.descriptionlabel->palette();
    greytext.setColor(QPalette::WindowText, QColor(0x60, 0x60, 0x60));
    view.descriptionlabel->setPalette(greytext);
    view.sbpanel = new QWidget(this);
    view.sbpanel->setObjectName(QStringLiteral("sbpanel"));
    view.sbpanel->setGeometry(0, 82, boxwidth, 20);
    view.makestrip();

    auto* buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("buttonbar"));
    buttons->setGeometry(0, 102, boxwidth, 26);
    // The factory may return null, which selects the plain buttons below. The group is held by a
    // unique_ptr member, so it is destroyed before the QWidget base deletes the child widgets.
    fvideobuttons.reset(createtripvideobuttons(buttons));
    if (fvideobuttons) {
        // The registered group's replay and download take the box's glyphs and places.
        avreplaybtn = fvideobuttons->replaybutton();
        avdownloadbtn = fvideobuttons->downloadbutton();
        // 54 pixels hold two 26 pixel buttons and a gap of 2, ending at 58, just before the play
        // button at 60.
        fvideobuttons->widget()->setGeometry(4, 2, 54, 22);
        const std::pair<QToolButton*, QString> glyphs[] = {{avreplaybtn, QStringLiteral("\u21BB")},
                                                           {avdownloadbtn, QStringLiteral("\u2193")}};
        for (const auto& [b, glyph] : glyphs) {
            b->setText(glyph);
            b->setFixedSize(26, 22);
        }
    } else {
        avreplaybtn = button(buttons, "avreplaybtn", QStringLiteral("Replay Video"), QStringLiteral("\u21BB"), 4);
        avdownloadbtn = button(buttons, "avdownloadbtn", QStringLiteral("Download Video"), QStringLiteral("\u2193"),
                               32);
    }
    avplaybtn = button(buttons, "avplaybtn", QStringLiteral("Play Video"), QStringLiteral("\u25B6"), 60);
    zoomtobtn = button(buttons, "zoomtobtn", QStringLiteral("Zoom to Asset"), QStringLiteral("\u2295"), boxwidth - 30);
    // Has to come last: it writes to avplaybtn and to the labels in view.
    cleardata();
}

// The flag goes up before any member is torn down, and the video group is told to stop while it
// still exists.
Tmaptripinfoframe::~Tmaptripinfoframe()
{
    fstopping = true;
    if (fvideobuttons)
        fvideobuttons->setstopping();
}

void Tmaptripinfoframe::updatevideobuttons()
{
    if (!fvideobuttons)
        return;
    // A record that is invalid or belongs to another asset is passed on as time 0, so the buttons
    // never get a time of a different asset.
    const bool shown = posrecord.posvalid && posrecord.assetid == fassetid;
    fvideobuttons->setposition(fassetid, fassetdetails.assetname, fassetdetails.videodevice,
                               std::uint8_t(fassetdetails.videodevtype), shown ? posrecord.posdate : 0);
    fvideobuttons->sethostcontainer(fcontrolcontainer);
}

void Tmaptripinfoframe::fault(const QString& handler, const std::exception& e) const
{
    logfaults(QStringLiteral("Tmaptripinfoframe.") + handler + QStringLiteral(" : ") + QString::fromUtf8(e.what()), &e);
}

bool Tmaptripinfoframe::loadtripinfo()
{
    if (fstopping)
        return false;
    try {
        vo::debuglog::message(QStringLiteral("********************************* loadtripinfo"));
        // Fetched before the branch because updatevideobuttons later reads the asset's name and
        // video device from these details.
        if (datasystem && datasystem->AssetTableManager)
            fassetdetails = datasystem->AssetTableManager->getassetdetails(fassetid);
        switch (finfoboxtype) {
        case mcftrippoly:
            return loadtrippoint();
        case mcftripmarker:
            // A trip or stop marker shows nothing yet: its kind and reference
            // go to the debug log only.
            vo::debuglog::message(QStringLiteral("mcftripmarker"));
            vo::debuglog::message(QStringLiteral("Click Reference ") + QString::number(fclickrefno));
            vo::debuglog::message(QStringLiteral("Click Type ") + QString::number(fclicktype));
            return false;
        case mcftripposition:
            populatepositioninfo();
            return true;
        default:
            return false;
        }
    } catch (const std::exception& e) {
        // Also receives what the shapefile search and the position query in loadtrippoint throw,
        // since neither has a handler of its own.
        fault(QStringLiteral("loadtripinfo"), e);
        return false;
    }
}

// Works in three steps: the trip's time range, the nearest point within it, then the position row
// stored for that point's time. The early exits return false without redrawing the box.
bool Tmaptripinfoframe::loadtrippoint()
{
    // Dropped first, so that an early exit or an exception does not leave the previous click's
    // record marked as current.
    posrecord.posvalid = false;
    vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
    const QString trips = packagetable(ftripfilename, "_maptrips");
    const QString positions = packagetable(ftripfilename, "_positions");
    if (!db || trips.isEmpty() || positions.isEmpty())
        return false;

    // The trip's start and end.
    std::uint32_t stime = 0, etime = 0;
    try {
        vo::db::Query q(db);
        q.setSQL(QStringLiteral("SELECT stime,etime FROM ") + trips + QStringLiteral(" WHERE assetid=? AND UID=?"));
        q.setParam(1, qint64(fassetid));
        q.setParam(2, qint64(fclickrefno));
        q.open();
        const bool found = !q.isEmpty();
        if (found) {
            q.first();
            stime = std::uint32_t(number(q, "stime"));
            etime = std::uint32_t(number(q, "etime"));
        }
        q.close();
        if (!found)
            return false;
    } catch (const std::exception& e) {
        fault(QStringLiteral("loadtripinfo get trip start-end times"), e);
        return false;
    }

    // The trip point nearest to the click within the search square; on equal
    // distance the later one.
    vo::mapcanvas::tshapefilelayer layer(
        fgisfolder + QLatin1Char('/') + ftripfilename + QStringLiteral("_TripRoutePts.shp"), ftripfilename);
    layer.open();
    // The search size is at least 100 metres, which also covers an unset tolerance of 0. A
    // tolerance of 250.6 becomes 251 and is passed on as 0.251.
    const double side = std::round(std::max(fpixelmeters, 100.0));
    const afloatrect square = Distancerect(fclicklocation, side / 1000.0);
    // Serves just to create the search polygon, and stays in scope until the search is over.
    tmaplayer scratch;
    tmapshape* polygon = scratch.createshape(shapetype::polygon);
    polygon->addpoint({square.left, square.top});
    polygon->addpoint({square.right, square.top});
    polygon->addpoint({square.right, square.bottom});
    polygon->addpoint({square.left, square.bottom});
    // Repeats the first corner to close the ring.
    polygon->addpoint({square.left, square.top});
    bool kept = false;
    double nearest = std::numeric_limits<double>::max();
    std::uint32_t keptdate = 0;
    {
        // The search returns pointers to shapes, so the lock covers the whole loop that reads them
        // and not just the call.
        std::lock_guard g(layer.mutex());
        // Narrows the search to the clicked trip. The pattern passed with it asks that the
        // interiors of shape and square meet, so a point exactly on the square's edge does not
        // match.
        const QString condition = QStringLiteral("RType=1 AND RouteNo=") + QString::number(fclickrefno);
        for (const tmapshape* s : layer.findshapes(layer.extent(), condition, polygon, QStringLiteral("T********"))) {
            // A shape without points must be skipped before point(0, 0) is read.
            if (s->partcount() == 0 || s->pointcount(0) == 0)
                continue;
            const std::uint32_t pdate = std::uint32_t(s->field(QStringLiteral("PDate")).toLongLong());
            // Both ends of the trip count as inside, so its first and last points can be chosen.
            if (pdate < stime || pdate > etime)
                continue;
            const vo::mapcanvas::mappoint p = s->point(0, 0);
            const double d = Distance(fclicklocation.x, fclicklocation.y, p.x, p.y, dum);
            // With distances 12, 8 and 8 at times 100, 200 and 300, the point at 300 is kept. The
            // time comparison makes the result independent of the order in which shapes arrive.
            if (!kept || d < nearest || (d == nearest && pdate > keptdate)) {
                kept = true;
                nearest = d;
                keptdate = pdate;
            }
        }
    }
    if (!kept)
        return false;
    fclicktime = keptdate;

    // The recorded position at that time, with its status and whether video
    // was requested around it.
    const QString status = packagetable(ftripfilename, "_posstatus");
    const QString videos = packagetable(ftripfilename, "_videoreflist");
    // Either table may be absent from a package. The SELECT then supplies a constant under the
    // same column name, so the reading code below needs no second variant.
    const bool hasstatus = db->tableExists(status);
    const bool hasvideos = db->tableExists(videos);
    QString sql = QStringLiteral("SELECT a.*,");
    sql += hasstatus ? QStringLiteral("b.statusbytes") : QStringLiteral("NULL AS statusbytes");
    // A subquery limited to one row, not a join: several requests covering the same time would
    // otherwise repeat the position.
    sql += hasvideos ? QStringLiteral(",(SELECT requestref FROM ") + videos
                           + QStringLiteral(" WHERE assetid=a.assetid AND a.dateid>=sdate AND a.dateid<=edate"
                                            " LIMIT 1) AS requestref")
                     : QStringLiteral(",0 AS requestref");
    sql += QStringLiteral(" FROM ") + positions + QStringLiteral(" a");
    // The left join keeps a position that has no status row.
    if (hasstatus)
        sql += QStringLiteral(" LEFT JOIN ") + status + QStringLiteral(" b ON b.assetid=a.assetid AND b.dateid=a.dateid");
    sql += QStringLiteral(" WHERE a.assetid=? AND a.dateid=?");
    vo::db::Query q(db);
    q.setSQL(sql);
    q.setParam(1, qint64(fassetid));
    q.setParam(2, qint64(fclicktime));
    q.open();
    bool result = false;
    if (!q.isEmpty()) {
        q.first();
        // Filled as a local and assigned whole, so a failure halfway leaves posrecord invalid
        // instead of half filled.
        auipositionrecord r;
        r.assetid = fassetid;
        r.posvalid = r.posrecordvalid = r.pospopulated = true;
        r.posdate = std::uint32_t(number(q, "dateid"));
        r.validodo = number(q, "validodometer") != 0;
        r.odo = std::uint32_t(number(q, "odometer"));
        r.validhour = number(q, "validhours") != 0;
        r.hourmeter = std::uint32_t(number(q, "hourmeter"));
        r.speed = std::uint16_t(number(q, "speed"));
        r.heading = std::uint16_t(number(q, "heading"));
        r.longitude = decimal(q, "longitude");
        r.latitude = decimal(q, "latitude");
        r.gleftright = std::uint16_t(number(q, "gleftright"));
        r.gfrontback = std::uint16_t(number(q, "gfrontback"));
        r.gtopbottom = std::uint16_t(number(q, "gtopbottom"));
        r.cameraimage = number(q, "requestref") > 0;
        const vo::db::Field* bytes = q.findField(QStringLiteral("statusbytes"));
        r.status = bytes ? RTrim(bytes->asString()) : QString();
        posrecord = r;
        result = true;
    }
    q.close();
    // Runs without a row too: posvalid is still false then, and the box is cleared although the
    // method returns false.
    populatepositioninfo();
    return result;
}

// Draws posrecord if it is valid and belongs to fassetid, otherwise blanks the box. Both branches
// go on to refresh the description and the video buttons.
void Tmaptripinfoframe::populatepositioninfo()
{
    if (fstopping)
        return;
    try {
        const auipositionrecord& r = posrecord;
        QString list;
        QString place;
        if (r.posvalid && r.assetid == fassetid) {
            // Kept apart from the record so that displaythetime can redraw the time alone.
            flasttimereceived = r.posdate;
            list = view.show(r, fmeasureformat, fshorttimeformat);
            // A description already in the record wins; fdescribe is asked only when there is
            // none.
            if (r.posdescpopulated)
                place = r.posdesc;
            else if (fdescribe)
                place = fdescribe(r.longitude, r.latitude);
            avplaybtn->setProperty("imageindex", r.cameraimage ? 6 : 7);
        } else {
            flasttimereceived = 0;
            cleardata();
        }
        // After the clearing branch both strings are empty, which wipes the previous text.
        view.showdescription(list, place);
        updatevideobuttons();
    } catch (const std::exception& e) {
        fault(QStringLiteral("populatepositioninfo"), e);
    }
}

// Redraws the last shown time using the current fshorttimeformat, without touching the other
// fields.
void Tmaptripinfoframe::displaythetime()
{
    if (fstopping)
        return;
    try {
        view.showtime(flasttimereceived, fshorttimeformat);
    } catch (const std::exception& e) {
        fault(QStringLiteral("displaythetime"), e);
    }
}

// Resets the display only. posrecord and flasttimereceived keep their values, which is why
// populatepositioninfo zeroes the time itself before calling this.
void Tmaptripinfoframe::cleardata()
{
    if (fstopping)
        return;
    view.clear();
    avplaybtn->setProperty("imageindex", 7);
}
