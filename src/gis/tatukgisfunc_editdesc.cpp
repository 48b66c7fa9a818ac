// Point and area texts of the client's edited places for a map click.

#include "gis/tatukgisfunc_editdesc.h"

#include "foundation/strfunc_xml.h"
#include "platform/mapcanvas/mapgeometry.h"
#include "platform/mapcanvas/maplayer.h"

#include <QStringList>

#include <mutex>

using vo::mapcanvas::mapextent;
using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;

namespace {

mapextent toextent(const afloatrect& r)
{
    // Puts the edges in ascending order whichever way the rectangle runs: top 52 and bottom 51
    // give 51 as the lower and 52 as the upper value.
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
}

QString describe(const QString& element, const QString& name, double value, const afloatpoint& location)
{
    // The value is written with three decimals, so 12.3456 becomes 12.346.
    const QStringList items{QStringLiteral("1"), name, QString::number(value, 'f', 3), longlat2hex(location.x, true),
                            longlat2hex(location.y, false), QStringLiteral("0")};
    return addxmltag(QString(), element, buildxmlstr(items, QStringLiteral("I")));
}

} // namespace

QString buildPOIDesc(tmaplayer* layer, const afloatpoint& point)
{
    if (!layer || !layer->active())
        return {};
    // Held until the text is built, because best points to a shape inside the layer.
    std::lock_guard g(layer->mutex());
    const tmapshape* best = nullptr;
    double bestdistance = 0;
    for (const tmapshape* s : layer->findshapes(toextent(Distancerectangle(point, 5000, 5000)))) {
        if (s->type() != shapetype::point || s->partcount() == 0 || s->pointcount(0) == 0)
            continue;
        const auto p = s->point(0, 0);
        const double d = Distance(point.x, point.y, p.x, p.y, dum);
        // Each place has its own reach: at distance 300 with a radius of 200 it is passed over, at
        // 120 with 150 it counts. The nearest remaining one wins, and on a tie the first found.
        if (d > s->field(QStringLiteral("arearadius")).toDouble())
            continue;
        if (!best || d < bestdistance) {
            best = s;
            bestdistance = d;
        }
    }
    if (!best)
        return {};
    const auto p = best->point(0, 0);
    return describe(QStringLiteral("2"), best->field(QStringLiteral("POINTNAME")).toString(), bestdistance, {p.x, p.y});
}

QString buildAOIDesc(tmaplayer* layer, const afloatpoint& point)
{
    if (!layer || !layer->active())
        return {};
    // A temporary layer that exists only to make the click a shape for the spatial test.
    tmaplayer scratch;
    tmapshape* click = scratch.createshape(shapetype::point);
    click->addpoint({point.x, point.y});
    std::lock_guard g(layer->mutex());
    const tmapshape* best = nullptr;
    double bestarea = 0;
    // The mask is the DE-9IM pattern for "within". It needs the interiors to meet, so a click
    // exactly on an area's edge does not match.
    for (const tmapshape* s : layer->findshapes(toextent(Distancerectangle(point, 20, 20)), QString(), click,
                                                QStringLiteral("T*F**F***"))) {
        if (s->type() != shapetype::polygon)
            continue;
        const double a = vo::mapcanvas::polygonarea(s->parts());
        // Where areas are nested the smallest wins, so a click in a park inside a town describes
        // the park.
        if (!best || a < bestarea) {
            best = s;
            bestarea = a;
        }
    }
    if (!best)
        return {};
    // An area has no single position, so zeros fill the location fields.
    return describe(QStringLiteral("1"), best->field(QStringLiteral("AREANAME")).toString(), bestarea, {0, 0});
}
