// Trips on the local page of the map frame: the trip step made into two layers
// of the viewer (the trip lines, and the start, end, stop, parked and trip
// position markers above them), drawn in the trips' own colours, and the plain
// clicks on them that open the trip boxes as the web page's marker clicks do.
//
// The layers hold copies of the trip shapes, made again from the frame's trip
// records whenever those changed and the viewer is about to draw; the marker
// list the trip boxes read is built in the same walk, so a marker's number on
// the local page is its index there, as on the web page.

#include "gis/mapfrme.h"

#include "foundation/strfunc_xml.h"
#include "gis/mapfrme_markersdraw.h"
#include "gis/mapfrme_objects.h"
#include "gis/tatukgisfunc_engine.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mappaint.h"
#include "platform/mapcanvas/mapviewer.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using vo::mapcanvas::fieldkind;
using vo::mapcanvas::mappart;
using vo::mapcanvas::mappoint;
using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;

namespace {

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The kind of a shape of the marker layer: the trip marker types 1 to 4, and
// the trip position marker.
constexpr int kpositionmarker = 5;

// The pictures of the markers are 25 pixels square, their point at (12, 23).
constexpr double kmarkerside = 25;
const QPointF kmarkeranchor{12, 23};

// How near a click must come to a trip line, beyond half its width (pixels).
constexpr double klinetolerance = 3;

// Each layer needs an object of its own, because the layer takes over ownership when it is passed
// to setuserobject.
std::unique_ptr<alayerinfoobject> tripinfo(afixedlayertypes type)
{
    auto info = std::make_unique<alayerinfoobject>();
    info->keepposition = true;
    info->mapsystem = true;
    info->fixedlayertype = type;
    return info;
}

QColor tripcolour(std::uint32_t colour) { return statuscolour(colour); }

// A trip line: its parts as the layer's shape, with the colour, opacity and width.
void painttripline(tmaplayer* layer, tmapshape* shape)
{
    // The layer calls this while it is being painted; without a paint context or painter there is
    // nothing to draw on.
    vo::mapcanvas::tpaintcontext* ctx = layer->paintcontext();
    if (!ctx || !ctx->painter)
        return;
    QPainter& p = *ctx->painter;
    // lockedparts hands out the parts without locking, so the layer's mutex has to be held for as
    // long as they are used.
    std::lock_guard g(layer->mutex());
    // The colour is read as a 64-bit number because an unsigned 32-bit value may not fit an int. A
    // width of zero or less is raised to 1.
    QPen pen(tripcolour(std::uint32_t(shape->field(QStringLiteral("strokecolor")).toLongLong())),
             std::max(1, shape->field(QStringLiteral("strokewidth")).toInt()));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    // A cosmetic pen keeps its width in pixels whatever transform the painter has, which the click
    // test relies on when it works with half the width.
    pen.setCosmetic(true);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The trip's opacity multiplies the one already set on the painter: 0.5 on a layer drawn at
    // 0.5 gives 0.25. The clamp keeps stored values outside 0 to 1 from upsetting this.
    p.setOpacity(p.opacity() * std::clamp(shape->field(QStringLiteral("strokeopacity")).toDouble(), 0.0, 1.0));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Each part is drawn as a line of its own, so a gap between two parts is not bridged.
    for (const mappart& part : shape->lockedparts()) {
        QPolygonF line;
        line.reserve(qsizetype(part.size()));
        for (const mappoint& pt : part)
            line << ctx->toscreen(pt);
        p.drawPolyline(line);
    }
    p.restore();
}

// A pin with a coloured head (start green, stop dark green with a white
// square, end chequered), or a round blue "P" for a parked position.
void painttripmarker(QPainter& p, const QPointF& at, int type)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Moves the origin to the picture's top left corner, so the shapes below use picture
    // coordinates. A marker at (100, 100) is drawn from (88, 77).
    p.translate(at - kmarkeranchor);
    p.setPen(Qt::NoPen);
    // The parked sign shares nothing with the pin below, so it restores the painter and returns by
    // itself.
    if (type == 4) {
        p.setBrush(QColor(0x00, 0x33, 0xCC));
        p.drawEllipse(QPointF(12.5, 12.5), 11, 11);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(13);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, kmarkerside, kmarkerside), Qt::AlignCenter, QStringLiteral("P"));
        p.restore();
        return;
    }
    p.setBrush(QColor(0x33, 0x33, 0x33));
    p.drawEllipse(QPointF(12.5, 9), 8.5, 8.5);
    p.drawPolygon(QPolygonF{QPointF(5, 13), QPointF(20, 13), QPointF(12.5, 24)});
    switch (type) {
    case 1:
        p.setBrush(QColor(0x00, 0xFF, 0x00));
        p.drawEllipse(QPointF(12.5, 9), 5, 5);
        break;
    case 2:
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12.5, 9), 5, 5);
        // The two squares cover opposite quarters of the head's bounding box, which runs from
        // (7.5, 4) to (17.5, 14), and this gives the chequered look.
        p.setBrush(Qt::black);
        p.drawRect(QRectF(7.5, 4, 5, 5));
        p.drawRect(QRectF(12.5, 9, 5, 5));
        break;
    // Type 3, the stop, lands here, as would any type without a case of its own.
    default:
        p.setBrush(QColor(0x00, 0x99, 0x00));
        p.drawEllipse(QPointF(12.5, 9), 5, 5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(10, 6.5, 5, 5));
        break;
    }
    p.restore();
}

// The trip position marker: an arrow along the heading in the status colour.
void paintpositionmarker(QPainter& p, const QPointF& at, std::uint16_t heading, std::uint32_t statuscolor)
{
    const aassetlabelcolours colours = assetlabelcolours(statuscolor);
    // The outline is drawn in a space about 100 units square, with its tip at the top and (50, 50)
    // as its centre.
    QPainterPath arrow;
    arrow.moveTo(50, 0);
    arrow.lineTo(82.865221, 100.08776);
    arrow.lineTo(50, 85.360169);
    arrow.lineTo(16.835157, 100.29962);
    arrow.closeSubpath();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The painter applies these steps to a point in reverse order: centre, shrink, turn, move. For
    // heading 90 the tip (50, 0) becomes (0, -50), then (0, -12.5), then (12.5, 0), so the arrow
    // points right. In another order the arrow would swing around the wrong point.
    p.translate(at);
    p.rotate(heading);
    p.scale(0.25, 0.25);
    p.translate(-50, -50);
    p.setPen(QPen(colours.font, 2));
    p.setBrush(colours.area);
    p.drawPath(arrow);
    p.restore();
}

void painttripinfo(tmaplayer* layer, tmapshape* shape)
{
    vo::mapcanvas::tpaintcontext* ctx = layer->paintcontext();
    if (!ctx || !ctx->painter)
        return;
    std::lock_guard g(layer->mutex());
    const auto& parts = shape->lockedparts();
    // A shape without a point has no place on the screen and is skipped.
    if (parts.empty() || parts.front().empty())
        return;
    const QPointF at = ctx->toscreen(parts.front().front());
    const int type = shape->field(QStringLiteral("markertype")).toInt();
    if (type == kpositionmarker)
        paintpositionmarker(*ctx->painter, at, std::uint16_t(shape->field(QStringLiteral("heading")).toInt()),
                            std::uint32_t(shape->field(QStringLiteral("statuscolor")).toLongLong()));
    else
        painttripmarker(*ctx->painter, at, type);
}

// Squared distance from p to the segment a-b.
double segmentdistance2(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    // t is where p projects onto the segment, 0 at a and 1 at b, and the clamp keeps it between
    // the ends. For a (0, 0), b (10, 0) and p (13, 4), t is 1.3, cut to 1, and the result is 9 +
    // 16 = 25. If a and b coincide, t is 0, which avoids a division by zero and gives the distance
    // to a.
    double t = len2 > 0 ? QPointF::dotProduct(p - a, ab) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF d = p - (a + t * ab);
    return QPointF::dotProduct(d, d);
}

} // namespace

// Only sets a flag and asks the viewer to draw. The layers are made again later, so a run of
// changes can share one rebuild.
void Tmapframe::gistripschanged()
{
    fgistripschanged = true;
    if (gis)
        gis->Update();
}

void Tmapframe::populategistripobjects()
{
    // The flag is cleared before the work, so a change made during the rebuild marks the layers as
    // out of date again and is not lost.
    fgistripschanged = false;
    if (fstopping || !gisengine || !gis)
        return;
    try {
        // The two layers are made once and then reused; later calls only replace their shapes. The
        // engine takes ownership, and the members are plain pointers to layers it holds.
        if (!gistriplayer) {
            auto lines = std::make_unique<tmaplayer>(QStringLiteral("TRIPS"));
            lines->setcaption(QStringLiteral("Trips"));
            lines->setdefaultshapetype(shapetype::arc);
            // Ten digits are enough for any unsigned 32-bit value, the largest being 4294967295,
            // so the colours fit.
            for (const char* f : {"tripuid", "strokecolor", "strokewidth"})
                lines->addfield({QLatin1String(f), fieldkind::number, 10, 0});
            lines->addfield({QStringLiteral("strokeopacity"), fieldkind::number, 10, 4});
            lines->setonpaintshape(painttripline);
            lines->setuserobject(tripinfo(flttrip));
            gistriplayer = gisengine->addtofixedlayers(true, std::move(lines), flttrip, false);

            auto markers = std::make_unique<tmaplayer>(QStringLiteral("TRIPINFO"));
            markers->setcaption(QStringLiteral("Trip Markers"));
            markers->setdefaultshapetype(shapetype::point);
            for (const char* f : {"markerno", "markertype", "tripuid", "heading", "statuscolor"})
                markers->addfield({QLatin1String(f), fieldkind::number, 10, 0});
            markers->setonpaintshape(painttripinfo);
            markers->setuserobject(tripinfo(flttripinfo));
            gistripinfolayer = gisengine->addtofixedlayers(true, std::move(markers), flttripinfo, true);
        }
        if (!gistriplayer || !gistripinfolayer)
            return;
        // The old shapes go before the active file is tested, so clearing the active file leaves
        // no trips on the local page.
        for (tmaplayer* l : {gistriplayer, gistripinfolayer})
            for (tmapshape* s : l->shapes())
                l->deleteshape(s->uid());
        // tripstep numbers markers by the size of this list, so it has to be emptied together with
        // the marker layer or the numbers would not start at 0.
        ftripmarkerlist.clear();
        if (factivetripsfile.isEmpty())
            return;

        // The lines in trip order, the focused trip's last so that it lies on top.
        struct drawn
        {
            std::int32_t tripuid;
            // Points into ftripslist. It stays good because the shapes are made from it further
            // down in this same call, with no change to the list in between.
            const atripdisplayrecord* trip;
            std::vector<std::vector<mappart>> shapes;
        };
        std::vector<drawn> trips;
        std::int32_t focused = -1;
        atripstepdraw local;
        local.markerfault = QStringLiteral("Tmapframe.populategistripobjects addnewtripmarker : ");
        local.trip = [&trips](const atripdisplayrecord& trip, tmaplayer& layer, afloatpoint& first, afloatpoint& last) {
            std::vector<tmapshape*> found;
            // A search text the layer cannot parse counts as a trip with nothing to draw, so the
            // other trips still appear. Other errors end the whole rebuild and are logged below.
            try {
                found = layer.findshapes(layer.extent(), trip.seachtext);
            } catch (const vo::mapcanvas::equeryerror&) {
                return false;
            }
            drawn d{trip.tripUID, &trip, {}};
            // The parts are copied under the trip layer's lock, and the local layer is filled from
            // the copies after it has been released.
            std::lock_guard g(layer.mutex());
            for (const tmapshape* s : found)
                d.shapes.push_back(s->lockedparts());
            // Without two usable ends the trip is not added to the list, so line and markers are
            // left out together.
            if (!shapeends(found, first, last))
                return false;
            trips.push_back(std::move(d));
            return true;
        };
        local.marker = [this](const atripmarkerrecord& m) {
            tmapshape* s = gistripinfolayer->createshape(shapetype::point);
            s->addpoint({m.location.x, m.location.y});
            s->setfield(QStringLiteral("markerno"), qint64(m.markerno));
            s->setfield(QStringLiteral("markertype"), int(m.markertype));
            s->setfield(QStringLiteral("tripuid"), m.tripUID);
        };
        // tripstep reports the focus after the trips have been collected, so it is only noted here
        // and used for the ordering below.
        local.focused = [&focused](std::int32_t tripuid) { focused = tripuid; };
        tripstep(local);

        // Stable, so the other trips keep their order: trips 3, 5 and 8 with 5 focused become 3, 8
        // and 5. Later shapes are drawn on top.
        std::stable_partition(trips.begin(), trips.end(), [focused](const drawn& d) { return d.tripuid != focused; });
        for (const drawn& d : trips)
            for (const auto& parts : d.shapes) {
                tmapshape* s = gistriplayer->createshape(shapetype::arc);
                s->setparts(parts);
                s->setfield(QStringLiteral("tripuid"), d.tripuid);
                s->setfield(QStringLiteral("strokecolor"), qint64(d.trip->strokecolor));
                s->setfield(QStringLiteral("strokewidth"), d.trip->strokewidth);
                s->setfield(QStringLiteral("strokeopacity"), d.trip->strokeopacity);
            }

        // Added after tripstep, so it is drawn above the other markers. It has no entry in
        // ftripmarkerlist and gets no marker number, which is why clicks on it must be told apart
        // by type.
        const auto rec = ftriplayermanager.find(factivetripsfile);
        if (rec != ftriplayermanager.end() && rec->second.tripmarkervisible) {
            const atriplayermanagerecord& r = rec->second;
            tmapshape* s = gistripinfolayer->createshape(shapetype::point);
            s->addpoint({r.tripmarkerlonglat.x, r.tripmarkerlonglat.y});
            s->setfield(QStringLiteral("markertype"), kpositionmarker);
            s->setfield(QStringLiteral("heading"), int(r.tripmarkerheading));
            s->setfield(QStringLiteral("statuscolor"), qint64(r.tripmarkercolor));
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.populategistripobjects : ") + what(e));
    }
}

// Returns true when the click hit something and was passed on, and false for a miss, for another
// map type or after a logged failure.
bool Tmapframe::gistripclick(const QPoint& at)
{
    try {
        if (fstopping || !gis || getactivemaptype() != mftgis)
            return false;
        // Changes still waiting for a draw are applied first, so that the click is tested against
        // current shapes and the marker number sent matches the current list.
        if (fgistripschanged)
            populategistripobjects();
        const QPointF click(at);
        // Wraps the code and its data in the "ct" and "fb" tags that onmapmarkerclick takes. It
        // returns true so that each hit can send and leave in one statement.
        const auto send = [this](int code, const QString& data) {
            onmapmarkerclick(addxmltag(addxmltag(QString(), QStringLiteral("ct"), QString::number(code)),
                                       QStringLiteral("fb"), data));
            return true;
        };
        // The topmost first: the position marker, the markers last drawn, then
        // the lines last drawn.
        if (gistripinfolayer) {
            std::vector<tmapshape*> shapes = gistripinfolayer->shapes();
            // Moves the position marker to the end of the list; the loop runs backwards and so
            // tests it first.
            std::stable_partition(shapes.begin(), shapes.end(), [](const tmapshape* s) {
                return s->field(QStringLiteral("markertype")).toInt() != kpositionmarker;
            });
            for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) {
                const tmapshape* s = *it;
                const QPointF c = gis->maptoscreen(s->point(0, 0));
                if (s->field(QStringLiteral("markertype")).toInt() == kpositionmarker) {
                    // The arrow is centred on its point, so the test is a circle of radius 12.5
                    // around it and not the pin's square.
                    if (QLineF(c, click).length() <= kmarkerside / 2) {
                        const mappoint p = gis->screentomap(at);
                        return send(37, QString::number(p.x, 'g', 12) + QLatin1Char(';')
                                            + QString::number(p.y, 'g', 12));
                    }
                } else if (QRectF(c - kmarkeranchor, QSizeF(kmarkerside, kmarkerside)).contains(click)) {
                    // The pin is hit anywhere in its picture square, transparent corners included:
                    // a marker at (100, 100) takes clicks from (88, 77) to (113, 102).
                    return send(36, QString::number(s->field(QStringLiteral("markerno")).toLongLong()));
                }
            }
        }
        if (gistriplayer) {
            const std::vector<tmapshape*> shapes = gistriplayer->shapes();
            for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) {
                const tmapshape* s = *it;
                const double reach = s->field(QStringLiteral("strokewidth")).toInt() / 2.0 + klinetolerance;
                for (const mappart& part : s->parts())
                    for (std::size_t i = 0; i < part.size(); ++i) {
                        const QPointF a = gis->maptoscreen(part[i]);
                        // The last point is paired with itself, so a part with a single point can
                        // still be hit.
                        const QPointF b = i + 1 < part.size() ? gis->maptoscreen(part[i + 1]) : a;
                        if (segmentdistance2(click, a, b) <= reach * reach) {
                            const mappoint p = gis->screentomap(at);
                            // The data is the trip number and the clicked map position, not the
                            // nearest point of the line, separated by semicolons.
                            return send(35, QString::number(s->field(QStringLiteral("tripuid")).toInt())
                                                + QLatin1Char(';') + QString::number(p.x, 'g', 12)
                                                + QLatin1Char(';') + QString::number(p.y, 'g', 12));
                        }
                    }
            }
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.gistripclick : ") + what(e));
    }
    return false;
}

void Tmapframe::gisclick(QObject* Sender)
{
    (void)Sender;
    if (!gisengine || !gis)
        return;
    // Clicks are taken only in the two pan modes, so a click that belongs to another map tool does
    // not open a trip box.
    const agismode mode = gisengine->gismode();
    if (mode != gmpan && mode != gmforcedpan)
        return;
    // A click with Shift, Alt or Ctrl held is not a plain click and is left alone.
    if (gisengine->clickstate & (vo::mapcanvas::ssShift | vo::mapcanvas::ssAlt | vo::mapcanvas::ssCtrl))
        return;
    gistripclick(gis->cursorpos());
}
