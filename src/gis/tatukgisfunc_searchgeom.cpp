/*
 * Measures one layer's shapes against a position and keeps the best named one in the caller's
 * running result. The point, line and area tests share one path: preparetest turns the layer's
 * settings into field names and a search square, findshapes picks the shapes there, a value is
 * worked out for each, and takecandidate decides whether it replaces the result. That value is
 * metres for points and lines and an area for polygons, and the smaller one wins. Since the result
 * is carried from layer to layer, a later layer has to beat what an earlier one left.
 */
#include "gis/tatukgisfunc_searchgeom.h"

#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"

#include <QVariant>

#include <algorithm>
#include <stdexcept>
#include <utility>

using vo::mapcanvas::mapextent;
using vo::mapcanvas::mappart;
using vo::mapcanvas::mappoint;
using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;

namespace {

// Both ends count as inside, and a and b may come in either order.
bool between(double v, double a, double b)
{
    return v >= std::min(a, b) && v <= std::max(a, b);
}

double metres(const afloatpoint& a, const afloatpoint& b)
{
    return Distance(a.x, a.y, b.x, b.y, dum);
}

mapextent toextent(const afloatrect& r)
{
    return {r.left, r.bottom, r.right, r.top};
}

// What a test needs of its layer: the settings, the name field and the extra
// fields (level index, field name) in the order the settings give them.
struct alayertest
{
    // Points into the layer's user object and is not owned, so a test must not outlive its layer.
    const asearchlayerinfoobject* settings = nullptr;
    QString namefield;
    std::vector<std::pair<QString, QString>> extrafields;
    afloatrect square;
};

bool preparetest(const tmaplayer& layer, descdeftypes t, const afloatpoint& position, bool pointtest,
                 alayertest& test)
{
    test.settings = dynamic_cast<const asearchlayerinfoobject*>(layer.userobject());
    if (!test.settings)
        return false;
    const QString own = QString::number(int(t));
    // For t = 3, an element 3 holding NAME and an element 5 holding CITY make NAME the name field
    // and (5, CITY) an extra field. Extra elements with a blank value are dropped.
    QString name;
    QString value = getfirstxmltag(test.settings->searchstring, name);
    while (!name.isEmpty()) {
        if (name == own)
            test.namefield = value.trimmed();
        else if (!value.trimmed().isEmpty())
            test.extrafields.emplace_back(name, value.trimmed());
        value = getnextxmltag(test.settings->searchstring, name);
    }
    if (test.namefield.isEmpty())
        return false;
    // A searchradius of 200 gives a square with sides of 400 m. Point-of-interest layers ignore
    // that setting when points are tested and use the fixed side, 2500 m each way, because each
    // object brings its own radius.
    const double side = pointtest && test.settings->searchtype == ddtpointofinterest
                            ? double(maxsearchrectsize)
                            : 2.0 * double(test.settings->searchradius);
    test.square = Distancerectangle(position, side, side);
    return true;
}

QString fieldtext(const tmapshape& shape, const QString& field)
{
    const QVariant v = shape.field(field);
    return v.isValid() ? v.toString().trimmed() : QString();
}

// Takes the object as the level's candidate when v is better; false when its
// name (after the level's blank label) is empty, so it was passed over.
bool takecandidate(const tmapshape& shape, descdeftypes t, const alayertest& test, double v,
                   const afloatpoint* centroid, asearchlevelresult& result)
{
    // A negative best means no candidate yet. With best at 40, another object at 40 changes
    // nothing, so the first one found keeps its place. True here does not mean that the object was
    // taken.
    if (!(result.best < 0 || v < result.best))
        return true;
    QString name = fieldtext(shape, test.namefield);
    if (name.isEmpty())
        name = descdeftable()[t].blanklabel;
    // The result is still untouched here, so a nearer object without a name cannot hide a named
    // one farther away.
    if (name.isEmpty())
        return false;
    result.name = name;
    result.best = v;
    // Areas pass no centroid; the result then keeps the one it already had.
    if (centroid)
        result.centroid = *centroid;
    // A negative setting becomes 0 before the unsigned conversion, which would turn -1 into
    // 4294967295.
    result.catchdistance = std::uint32_t(std::max(0, test.settings->mindistance));
    // The old extras belong to the object just replaced and must not be mixed with the new name.
    result.extra.clear();
    for (const auto& [level, field] : test.extrafields) {
        const QString text = fieldtext(shape, field);
        if (!text.isEmpty())
            result.extra = addxmltag(result.extra, level, text);
    }
    return true;
}

afloatpoint topoint(const mappoint& p)
{
    return {p.x, p.y};
}

} // namespace

void checkforpoints(tmaplayer& layer, descdeftypes t, const afloatpoint& position, asearchlevelresult& result)
{
    alayertest test;
    if (!preparetest(layer, t, position, true, test))
        return;
    for (tmapshape* shape : layer.findshapes(toextent(test.square))) {
        if (shape->partcount() == 0 || shape->pointcount(0) == 0)
            continue;
        // The first point of the first part stands for the whole shape.
        const afloatpoint point = topoint(shape->point(0, 0));
        const double v = metres(position, point);
        // A point of interest counts only within its own radius: with an arearadius of 300, a
        // position 300 m away matches and one 301 m away does not. A missing or non-numeric radius
        // throws and so ends the test of this layer.
        if (t == ddtpointofinterest) {
            const QVariant radius = shape->field(QStringLiteral("arearadius"));
            bool ok = false;
            const double r = radius.isValid() ? radius.toString().trimmed().toDouble(&ok) : 0;
            if (!ok)
                throw std::runtime_error(
                    ("'" + radius.toString() + "' is not a valid floating point value").toStdString());
            if (v > r)
                continue;
        }
        takecandidate(*shape, t, test, v, &point, result);
    }
}

void checkforlines(tmaplayer& layer, descdeftypes t, const afloatpoint& position, asearchlevelresult& result)
{
    alayertest test;
    if (!preparetest(layer, t, position, false, test))
        return;
    const afloatrect& sq = test.square;
    // The square as a polygon of its four corners, in a layer of its own.
    tmaplayer scratch;
    // The shape belongs to the scratch layer, which therefore has to live until the search below
    // is done.
    tmapshape* square = scratch.createshape(shapetype::polygon);
    square->setparts({{{sq.left, sq.top}, {sq.right, sq.top}, {sq.right, sq.bottom}, {sq.left, sq.bottom}}});
    const std::vector<mappart> outline = square->parts();
    const mapextent extent = toextent(sq);
    for (tmapshape* line : layer.findshapes(extent, QString(), square, QStringLiteral("T********"))) {
        if (line->type() != shapetype::arc)
            continue;
        const std::vector<mappart> parts = line->parts();
        // A line that leaves the square is cut where it crosses the outline, so that its inner
        // stretches can be judged apart from the outer ones. A line wholly within needs no
        // cutting.
        const std::vector<mappart> geometry =
            vo::mapcanvas::linewithin(parts, extent) ? parts : vo::mapcanvas::splitlineoncross(parts, outline);
        for (const mappart& part : geometry) {
            // Each stretch is measured as a line of its own. One point outside the square discards
            // the whole stretch, so a road entering from the left loses its outer piece and keeps
            // the inner one.
            alineparts working(1);
            bool inside = true;
            for (const mappoint& p : part) {
                if (!checkwithin(sq, topoint(p))) {
                    inside = false;
                    break;
                }
                working[0].push_back(topoint(p));
            }
            if (!inside)
                continue;
            const adistancetolineresult d = tatuk_distancetoline(working, position);
            if (!d.found)
                continue;
            // All stretches of a line share its name fields, so once the name proves empty the
            // rest of this line is not tried.
            if (!takecandidate(*line, t, test, d.distance, &d.nearestpoint, result))
                break;
        }
    }
}

void checkforpolys(tmaplayer& layer, descdeftypes t, const afloatpoint& position, const tmapshape& positionshape,
                   asearchlevelresult& result)
{
    alayertest test;
    if (!preparetest(layer, t, position, false, test))
        return;
    // The mask is the standard "within" relation with the position as first geometry: the point
    // must lie in the area's interior, and a position exactly on the border does not match.
    for (tmapshape* area : layer.findshapes(toextent(test.square), QString(), &positionshape,
                                            QStringLiteral("T*F**F***"))) {
        if (area->type() != shapetype::polygon)
            continue;
        // Here best holds an area, not metres, so it can only be compared with other areas. Where
        // a district lies inside a larger region, the district wins.
        takecandidate(*area, t, test, vo::mapcanvas::polygonarea(area->parts()), nullptr, result);
    }
}

// Walks every segment and keeps the nearest point found so far. The 255 in nearest marks that no
// segment has been taken yet.
adistancetolineresult tatuk_distancetoline(const alineparts& parts, const afloatpoint& position)
{
    adistancetolineresult result;
    try {
        double best = 9999999.0;
        afloatpoint nearest{255, 0};  // an impossible longitude: nothing yet
        std::int32_t bestsegment = 0;
        std::int32_t segment = 0;
        for (const std::vector<afloatpoint>& part : parts) {
            if (part.size() < 2)
                continue;
            for (std::size_t i = 0; i + 1 < part.size(); ++i) {
                // Counted before the zero-length check, so numbers follow the points as given: for
                // P, P, Q the only measurable segment is number 2. Parts with fewer than two
                // points add nothing to the count.
                ++segment;
                const afloatpoint& a = part[i];
                const afloatpoint& b = part[i + 1];
                if (a.x == b.x && a.y == b.y)
                    continue;
                const afloatpoint foot = ShortestPoint2LineDistance(a, b, position);
                // The foot is computed with a slightly tilted line, so along a
                // segment of constant longitude (latitude) its longitude
                // (latitude) is not tested against the ends.
                const bool inlongitude = a.x != b.x ? between(foot.x, a.x, b.x) : between(foot.y, a.y, b.y);
                // For a = (10, 50) and b = (10, 51) both tests compare latitudes, so a foot at
                // (10.0000001, 50.5) still counts as on the segment.
                const bool inlatitude = a.y != b.y ? between(foot.y, a.y, b.y) : between(foot.x, a.x, b.x);
                double distance;
                afloatpoint point;
                if (inlongitude && inlatitude) {
                    distance = metres(foot, position);
                    point = foot;
                } else {
                    // The foot lies beyond an end, so the nearer end is the closest point; on a
                    // tie it is a.
                    const double da = metres(a, position);
                    const double db = metres(b, position);
                    distance = da <= db ? da : db;
                    point = da <= db ? a : b;
                }
                // Strictly smaller, so when the nearest point is a corner shared by segments 1 and
                // 2, segment 1 is reported.
                if (distance < best) {
                    best = distance;
                    nearest = point;
                    bestsegment = segment;
                }
            }
        }
        if (nearest.x != 255) {
            result.found = true;
            result.distance = best;
            result.nearestpoint = nearest;
            result.segment = bestsegment;
        }
    } catch (...) {
        // A fresh result, so nothing half filled reaches the caller, who sees a failure as not
        // found.
        return adistancetolineresult{};
    }
    return result;
}
