/*
 * Geometry for geographic and screen rectangles: overlap tests, distances, bearings, coordinate
 * texts, map zoom levels and encoded polylines. Geographic points hold longitude in x and latitude
 * in y, in degrees, and their rectangles have top above bottom numerically; in screen rectangles y
 * grows downwards, so the comparisons are mirrored. The rectangle tests pass through one template
 * to the segment intersection, which in turn leans on bearings and decimal rounding for end
 * points. Distances work in radians on a sphere, and the labels and pixel sizes are built on them.
 * The functions share constants but no changing state, so they can be called in any order.
 */
#include "foundation/GISFunc.h"
#include "foundation/GISFunc_polyline.h"

#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"

#include <QPoint>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

namespace {

constexpr double kPi = std::numbers::pi;
// Radius of Distance and everything built on it.
constexpr double kDistanceRadius = 6377338.5696922461;
// Radius of the square and rectangle around a point.
constexpr double kRectRadius = 6372563.921399489;
// Web map equatorial radius.
constexpr double kWebMapRadius = 6378137;
// Steps per degree of a packed coordinate. With the offsets below, -180 or -90 becomes 0 and
// longitude 180 becomes 10800000 (A4CB80), which still fits six hexadecimal digits.
constexpr double kPackedSteps = 30000;
constexpr double kLongitudeOffset = 5400000; // 180 * 30000
constexpr double kLatitudeOffset = 2700000;  //  90 * 30000

double rad(double degrees) { return degrees * kPi / 180; }
double deg(double radians) { return radians * 180 / kPi; }

// Nearest integer, ties to the even one (the default rounding mode).
double halfeven(double v) { return std::nearbyint(v); }

// Zero test of the intersection formulas: the value written with 14 decimals,
// cut to 12 and read back, so that magnitudes below about 1e-12 count as zero.
bool iszero12(double v)
{
    QString text = QString::number(v, 'f', 14);
    // Chopping cuts the last two decimals without rounding: 9e-13 is written 0.00000000000090,
    // becomes 0.000000000000 and reads back as zero.
    text.chop(2);
    return text.toDouble() == 0;
}

bool inrange(double v, double a, double b)
{
    // The ends count as inside and may come in either order, since segments are not sorted by
    // direction.
    return (v >= a && v <= b) || (v >= b && v <= a);
}

// Text of a number in the general decimal form, 15 significant digits.
QString general(double v) { return QString::number(v, 'g', 15); }

// Whole number with "," between groups of three digits.
QString groupedinteger(double v)
{
    // The sign is taken off first and put back last, so that -123456 becomes -123,456 and a
    // separator can't land behind the minus. Inserting from the right keeps the remaining
    // positions valid; stopping at i = 0 avoids a leading comma.
    const qint64 n = static_cast<qint64>(halfeven(v));
    QString digits = QString::number(n < 0 ? -n : n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

QString hemisphere(double value, bool islongitude)
{
    // Zero counts as E or N. The labels print the absolute value, so this letter is what carries
    // the sign.
    if (islongitude)
        return value < 0 ? QStringLiteral("W") : QStringLiteral("E");
    return value < 0 ? QStringLiteral("S") : QStringLiteral("N");
}

QString zeropadded(qint64 v, int width)
{
    // The width is a minimum: 7 in width 2 gives 07, while a longer number is written in full.
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

// Strict readers of the coordinate tokens.
bool readint(const QString& text, std::int32_t& value)
{
    bool ok = false;
    value = text.toInt(&ok, 10);
    return ok;
}

bool readdouble(const QString& text, double& value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

} // namespace

// ---------------------------------------------------------------- construction

afloatpoint setfloatpoint(double x, double y)
{
    return afloatpoint{x, y};
}

afloatrect setfloatrect(double left, double top, double right, double bottom)
{
    // The same numbers are kept twice, as four sides and as two corner points. The calculations in
    // these functions read the sides.
    afloatrect r;
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    r.topleft = setfloatpoint(left, top);
    r.bottomright = setfloatpoint(right, bottom);
    return r;
}

alongpoint longpoint(std::int32_t x, std::int32_t y)
{
    return alongpoint{x, y};
}

alongrect longrect(std::int32_t vleft, std::int32_t vtop, std::int32_t vright, std::int32_t vbottom)
{
    alongrect r;
    r.left = vleft;
    r.top = vtop;
    r.right = vright;
    r.bottom = vbottom;
    r.topleft = longpoint(vleft, vtop);
    r.bottomright = longpoint(vright, vbottom);
    return r;
}

alongrect recttolong(const TRect& rect)
{
    return longrect(rect.left, rect.top, rect.right, rect.bottom);
}

// The rectangle spanned by two opposite corners in any order. The sides are sorted so that left <=
// right and bottom <= top, which checkwithin relies on: (5, 1) and (2, 8) give left 2, right 5,
// top 8, bottom 1.
afloatrect createblockrect(const afloatpoint& p1, const afloatpoint& p2)
{
    afloatrect r;
    r.left = p1.x;
    r.right = p2.x;
    if (p2.x < p1.x)
        std::swap(r.left, r.right);
    r.top = p1.y;
    r.bottom = p2.y;
    if (p2.y > p1.y)
        std::swap(r.top, r.bottom);
    return r;
}

afloatpoint getcenterofrect(const afloatrect& rect)
{
    // Half the extent is added to the lower side of each axis, so a rectangle from 10 to 20 has
    // its centre at 15.
    return setfloatpoint(rect.left + (rect.right - rect.left) / 2, rect.bottom + (rect.top - rect.bottom) / 2);
}

double mod2(double x, double y)
{
    // Remainder with the quotient cut towards zero, so it takes the sign of x: mod2(7, 3) is 1 and
    // mod2(-7, 3) is -1. A y of 0 gives NaN.
    return x - y * std::trunc(x / y);
}

TRect clienttoscreenrect(const QWidget* control, const TRect& rect)
{
    // Without a control there is no origin to add, and the rectangle comes back unchanged.
    if (!control)
        return rect;
    const QPoint tl = control->mapToGlobal(QPoint(rect.left, rect.top));
    const QPoint br = control->mapToGlobal(QPoint(rect.right, rect.bottom));
    return TRect{tl.x(), tl.y(), br.x(), br.y()};
}

// ---------------------------------------------------------------- containment and overlap

bool checkscreenwithin(const alongrect& rect, const alongpoint& point)
{
    // The edges belong to the rectangle, and top is the smaller y here.
    return rect.left <= point.x && point.x <= rect.right && rect.top <= point.y && point.y <= rect.bottom;
}

bool checkscreenwithin(const TRect& rect, const TPoint& point)
{
    return checkscreenwithin(recttolong(rect), longpoint(point.x, point.y));
}

bool checkwithin(const afloatrect& rect, const afloatpoint& point)
{
    // The edges belong to the rectangle, and bottom is the smaller y here, the reverse of the
    // screen version.
    return rect.left <= point.x && point.x <= rect.right && rect.bottom <= point.y && point.y <= rect.top;
}

bool rectiswithinrect(const afloatrect& largerectangle, const afloatrect& smallrectangle)
{
    const afloatrect& l = largerectangle;
    const afloatrect& s = smallrectangle;
    // Both horizontal sides and both vertical sides of the small rectangle must fall in the larger
    // one's range. Shared edges count, so a rectangle lies within itself.
    return s.left >= l.left && s.left <= l.right && s.right >= l.left && s.right <= l.right
        && s.top <= l.top && s.top >= l.bottom && s.bottom <= l.top && s.bottom >= l.bottom;
}

namespace {

// The corners of a rectangle in order around it: (left, top), (right, top),
// (right, bottom), (left, bottom).
template <typename Point, typename Rect, typename Make>
void corners(const Rect& r, Point (&c)[4], Make make)
{
    // The cyclic order matters: rectstouch takes corner i and corner (i + 1) % 4 as one edge, and
    // another order would turn edges into diagonals.
    c[0] = make(r.left, r.top);
    c[1] = make(r.right, r.top);
    c[2] = make(r.right, r.bottom);
    c[3] = make(r.left, r.bottom);
}

// Corners of either inside the other, else edge against edge: a crossing, or
// a second collinear overlap, means the rectangles touch.
template <typename Point, typename Rect, typename Make, typename Within, typename Intersect>
bool rectstouch(const Rect& a, const Rect& b, Make make, Within within, Intersect intersect)
{
    Point ca[4];
    Point cb[4];
    corners(a, ca, make);
    corners(b, cb, make);
    // A corner inside the other rectangle settles most overlaps, containment included, without any
    // intersection work. Both directions are needed, because the larger rectangle has no corner
    // inside a smaller one that it encloses.
    for (const Point& p : ca)
        if (within(b, p))
            return true;
    for (const Point& p : cb)
        if (within(a, p))
            return true;
    // Reached when neither rectangle has a corner in the other, as with a plus shape: x 4 to 6, y
    // 0 to 10 against x 0 to 10, y 4 to 6. There the edges still cross.
    int collinear = 0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The intersection functions need somewhere to write the point; here just their result
            // code is used.
            Point out{};
            const std::uint8_t res = intersect(ca[i], ca[(i + 1) % 4], cb[j], cb[(j + 1) % 4], out);
            if (res == lineintersect_cross)
                return true;
            if (res == lineintersect_collinear && ++collinear >= 2)
                return true;
        }
    }
    return false;
}

} // namespace

bool checkScreenRectWithin(const alongrect& rect1, const alongrect& rect2)
{
    // The point type has to be named because it appears in no parameter of the template; the other
    // types are deduced from the arguments.
    return rectstouch<alongpoint>(
        rect1, rect2, [](std::int32_t x, std::int32_t y) { return longpoint(x, y); },
        [](const alongrect& r, const alongpoint& p) { return checkscreenwithin(r, p); },
        [](const alongpoint& a, const alongpoint& b, const alongpoint& c, const alongpoint& d, alongpoint& o) {
            return linescreenintersect(a, b, c, d, o);
        });
}

bool checkScreenRectWithin(const TRect& rect1, const TRect& rect2)
{
    return checkScreenRectWithin(recttolong(rect1), recttolong(rect2));
}

bool checkRectWithin(const afloatrect& rect1, const afloatrect& rect2)
{
    // Same test as for screen rectangles, but with the geographic containment rule and with
    // lineintersect, which also reports an end point lying on the other segment as a crossing.
    return rectstouch<afloatpoint>(
        rect1, rect2, [](double x, double y) { return setfloatpoint(x, y); },
        [](const afloatrect& r, const afloatpoint& p) { return checkwithin(r, p); },
        [](const afloatpoint& a, const afloatpoint& b, const afloatpoint& c, const afloatpoint& d,
           afloatpoint& o) { return lineintersect(a, b, c, d, o); });
}

TRect overlapscreenRect(const TRect& rect1, const TRect& rect2)
{
    // The test must come first: for rectangles that are apart, the max and min below would give
    // sides in the wrong order. Rectangles that merely share an edge pass and give an overlap of
    // zero width or height.
    if (!checkScreenRectWithin(rect1, rect2))
        return TRect{};
    return TRect{std::max(rect1.left, rect2.left), std::max(rect1.top, rect2.top),
                 std::min(rect1.right, rect2.right), std::min(rect1.bottom, rect2.bottom)};
}

afloatrect overlapRect(const afloatrect& rect1, const afloatrect& rect2)
{
    afloatrect r;
    if (!checkRectWithin(rect1, rect2))
        return r;
    r.left = std::max(rect1.left, rect2.left);
    r.right = std::min(rect1.right, rect2.right);
    // The upper side is the smaller top and the lower side the larger bottom, since latitude grows
    // upwards; overlapscreenRect has these two the other way round.
    r.top = std::min(rect1.top, rect2.top);
    r.bottom = std::max(rect1.bottom, rect2.bottom);
    return r;
}

// How much two rectangles cover each other, as the smaller of the two shares in percent. With
// areas of 100 and 200 and an overlap of 100 the shares are 100 and 50, and the result is 50; 0
// means they don't touch.
std::uint8_t overlappercent(const afloatrect& rect1, const afloatrect& rect2)
{
    if (!checkRectWithin(rect1, rect2))
        return 0;
    const double overlap = CalcRectArea(overlapRect(rect1, rect2));
    auto share = [overlap](const afloatrect& r) {
        const double own = CalcRectArea(r);
        // A rectangle without area would mean dividing by zero. It counts as fully covered, which
        // leaves the decision to the other rectangle; two such rectangles that touch give 100.
        return own <= 0 ? 100.0 : halfeven(overlap / own * 100);
    };
    return static_cast<std::uint8_t>(std::min({share(rect1), share(rect2), 100.0}, std::less<double>()));
}

afloatrect combinerects(const afloatrect& rect1, const afloatrect& rect2)
{
    // The smallest rectangle around both. The gap between rectangles that lie apart becomes part
    // of the result.
    afloatrect r = rect1;
    r.left = std::min(rect1.left, rect2.left);
    r.top = std::max(rect1.top, rect2.top);
    r.right = std::max(rect1.right, rect2.right);
    r.bottom = std::min(rect1.bottom, rect2.bottom);
    return r;
}

// Moves just the sides that the point lies beyond; a point inside or on an edge changes nothing.
// Calling it for one point after another builds up their common extent.
afloatrect checkextentexpand(const afloatrect& sourcerect, const afloatpoint& workpoint)
{
    afloatrect r = sourcerect;
    if (workpoint.x < r.left)
        r.left = workpoint.x;
    if (workpoint.x > r.right)
        r.right = workpoint.x;
    if (workpoint.y > r.top)
        r.top = workpoint.y;
    if (workpoint.y < r.bottom)
        r.bottom = workpoint.y;
    return r;
}

afloatrect keepworldextents(const afloatrect& extents)
{
    afloatrect r = extents;
    // An extent reaching past -180 is cut there, unless the part beyond is the larger one; then
    // that part is kept, at the eastern end. From -190 to 170 becomes -180 to 170, while -200 to
    // -170 has 20 degrees beyond and 10 inside, and becomes 160 to 180.
    if (r.left < -180) {
        const double o = -r.left - 180;
        r.left = -180;
        if (o > r.right + 180) {
            r.left = 180 - o;
            r.right = 180;
        }
    }
    // The mirror case: 170 to 200 has 20 degrees beyond 180 and 10 inside, so it becomes -180 to
    // -160.
    if (r.right > 180) {
        const double o = r.right - 180;
        r.right = 180;
        if (o > 180 - r.left) {
            r.left = -180;
            r.right = o - 180;
        }
    }
    if (r.top > 90) {
        const double o = r.top - 90;
        r.top = 90;
        if (o > 90 - r.bottom) {
            r.top = o - 90;
            r.bottom = -90;
        }
    }
    if (r.bottom < -90) {
        const double o = -r.bottom - 90;
        r.bottom = -90;
        if (o > r.top + 90) {
            r.top = 90;
            r.bottom = 90 - o;
        }
    }
    return r;
}

// ---------------------------------------------------------------- segments and areas

namespace {

// Segment p1-p2 against p3-p4 in plain numbers: a crossing at ua along the
// first segment (result 0), a collinear overlap (1) or nothing (255).
struct segmentcrossing
{
    // Starts as "nothing", so crosssegments can return early and x and y have a meaning only when
    // a crossing was set.
    std::uint8_t result = lineintersect_none;
    double x = 0;
    double y = 0;
};

segmentcrossing crosssegments(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4)
{
    segmentcrossing c;
    // n / d is the position of the crossing along the first segment, from 0 at its start to 1 at
    // its end. For (0,0)-(4,4) against (0,4)-(4,0), n is -16 and d is -32, so ua is 0.5 and the
    // crossing is (2, 2).
    const double n = (x4 - x3) * (y1 - y3) - (y4 - y3) * (x1 - x3);
    const double d = (y4 - y3) * (x2 - x1) - (x4 - x3) * (y2 - y1);
    // d is zero when the segments are parallel. The tolerance also keeps a nearly zero d, which
    // would throw the quotients far off, out of the divisions.
    if (!iszero12(d)) {
        const double ua = n / d;
        const double ub = ((x2 - x1) * (y1 - y3) - (y2 - y1) * (x1 - x3)) / d;
        // The infinite lines meet whenever d isn't zero; the segments meet only if the crossing
        // lies within both, ends included.
        if (ua >= 0 && ua <= 1 && ub >= 0 && ub <= 1) {
            c.result = lineintersect_cross;
            c.x = x1 + ua * (x2 - x1);
            c.y = y1 + ua * (y2 - y1);
        }
        return c;
    }
    // Parallel segments with n also zero lie on one line. They are reported as overlapping when an
    // end of the first falls within the second's range on both axes.
    if (iszero12(n) && (inrange(x1, x3, x4) || inrange(x2, x3, x4)) && (inrange(y1, y3, y4) || inrange(y2, y3, y4)))
        c.result = lineintersect_collinear;
    return c;
}

} // namespace

// Pixel version of the intersection. The coordinates become doubles before any arithmetic, so
// products of large values can't overflow an integer. The crossing is rounded to a whole pixel,
// ties to even; a collinear overlap gives p3, and without a result output keeps its old value.
std::uint8_t linescreenintersect(const alongpoint& p1, const alongpoint& p2, const alongpoint& p3,
                                 const alongpoint& p4, alongpoint& output)
{
    const segmentcrossing c = crosssegments(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, p4.x, p4.y);
    if (c.result == lineintersect_cross)
        output = longpoint(static_cast<std::int32_t>(halfeven(c.x)), static_cast<std::int32_t>(halfeven(c.y)));
    else if (c.result == lineintersect_collinear)
        output = p3;
    return c.result;
}

// Intersection of geographic segments. End points are tried first and returned exactly as given,
// which spares them the rounding of the general formula. output is written for a crossing and left
// alone for a collinear overlap or no result.
std::uint8_t lineintersect(const afloatpoint& p1, const afloatpoint& p2, const afloatpoint& p3,
                           const afloatpoint& p4, afloatpoint& output)
{
    // An end point lying on the other segment is the crossing itself.
    for (const auto& [a, b, p] : {std::tuple{p1, p2, p3}, std::tuple{p1, p2, p4}, std::tuple{p3, p4, p1},
                                  std::tuple{p3, p4, p2}}) {
        if (ispointonline(a, b, p)) {
            output = p;
            return lineintersect_cross;
        }
    }
    const segmentcrossing c = crosssegments(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, p4.x, p4.y);
    if (c.result == lineintersect_cross) {
        // Rounding may put the crossing a hair outside a segment's range.
        auto keep = [](double v, double a, double b) {
            // Matters most for a horizontal or vertical segment, whose range on one axis is a
            // single value: with both ends at x = 3, a computed 3.0000000001 is set back to 3.
            return inrange(v, a, b) ? v : std::min(a, b) + std::fabs(b - a) / 2;
        };
        // The value is fitted to the first segment's range and then to the second's, for x and y
        // separately.
        output = setfloatpoint(keep(keep(c.x, p1.x, p2.x), p3.x, p4.x), keep(keep(c.y, p1.y, p2.y), p3.y, p4.y));
    }
    return c.result;
}

// Whether the point lies on the segment, within a tolerance: its bearing from p1 must be within 5
// degrees of the segment's own, and it must lie in the box spanned by the segment. The bearing
// alone would accept points far beyond p2; the box alone would accept points well off a slanted
// segment.
bool ispointonline(const afloatpoint& p1, const afloatpoint& p2, const afloatpoint& point)
{
    // The point's own decimals count too: rounding it to the segment's
    // precision alone would move (0.1, 0.5) onto a segment along x = 0.
    const int places = std::max({noofdecimals(p1.x), noofdecimals(p1.y), noofdecimals(p2.x), noofdecimals(p2.y),
                                 noofdecimals(point.x), noofdecimals(point.y)});
    // The clamp keeps the conversion to 8 bits from wrapping round to a different number of
    // places.
    const auto places8 = static_cast<std::uint8_t>(std::clamp(places, 0, 255));
    auto rounded = [places8](const afloatpoint& p) {
        return setfloatpoint(decimalplaceval(p.x, places8), decimalplaceval(p.y, places8));
    };
    const afloatpoint a = rounded(p1);
    const afloatpoint b = rounded(p2);
    const afloatpoint c = rounded(point);
    const afloatrect box = createblockrect(a, b);
    const double a1 = LongLatAngle(a, b);
    const double a2 = LongLatAngle(a, c);
    double lower = a2 - 5;
    double upper = a2 + 5;
    // The range of bearings may run across north. A bearing of 2 gives lower -3, turned into 357,
    // and upper 7.
    if (lower < 0)
        lower += 360;
    if (upper > 360)
        upper -= 360;
    bool bearing;
    // When upper is below lower the range crosses north and is tested in two pieces: with 357 and
    // 7, a segment bearing of 359 passes by the first and 3 by the second.
    if (upper > lower)
        bearing = a1 >= lower && a1 <= upper;
    else
        bearing = (a1 >= lower && a1 < 360) || (a1 >= 0 && a1 <= upper);
    // For a horizontal or vertical segment the box is flat, so the rounded point must match that
    // coordinate exactly.
    return bearing && checkwithin(box, c);
}

// Area by the cross products of successive corners, in square units of the input, so square
// degrees for longitude and latitude. The absolute value makes the result independent of the
// direction in which the corners run.
double CalcRectArea(const afloatrect& rect)
{
    const afloatpoint c[4] = {setfloatpoint(rect.left, rect.top), setfloatpoint(rect.right, rect.top),
                              setfloatpoint(rect.right, rect.bottom), setfloatpoint(rect.left, rect.bottom)};
    double sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += c[i].x * c[(i + 1) % 4].y - c[(i + 1) % 4].x * c[i].y;
    return std::fabs(sum / 2);
}

afloatpoint CalcRectCentroid(const afloatrect& rect)
{
    // A single point has no area to weigh with, and is its own centroid.
    if (rect.left == rect.right && rect.top == rect.bottom)
        return setfloatpoint(rect.left, rect.top);
    // The corners run counterclockwise when top is above bottom, the opposite of CalcRectArea, so
    // that s comes out positive for a properly ordered rectangle.
    const afloatpoint c[4] = {setfloatpoint(rect.left, rect.top), setfloatpoint(rect.left, rect.bottom),
                              setfloatpoint(rect.right, rect.bottom), setfloatpoint(rect.right, rect.top)};
    double s = 0, sx = 0, sy = 0;
    for (int i = 0; i < 4; ++i) {
        const afloatpoint& p = c[i];
        const afloatpoint& q = c[(i + 1) % 4];
        const double ci = p.x * q.y - q.x * p.y;
        s += ci;
        sx += (p.x + q.x) * ci;
        sy += (p.y + q.y) * ci;
    }
    // s is twice the signed area. A flat rectangle, or one with its sides the wrong way round,
    // gives (0, 0) and never reaches the division.
    if (s <= 0)
        return setfloatpoint(0, 0);
    // s is twice the area, hence 3 * s where the centroid formula has six times the area. For x 0
    // to 4 and y 0 to 2, s is 16 and sx is 96, so x is 96 / 48 = 2.
    return setfloatpoint(sx / (3 * s), sy / (3 * s));
}

// Plain flat distance in the unit of the coordinates, so degrees for longitude and latitude.
// Distance is the one that gives metres.
double LongLatDistance(const afloatpoint& p1, const afloatpoint& p2)
{
    const double dx = p2.x - p1.x;
    const double dy = p2.y - p1.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Foot of the perpendicular from the point to the line, found as the crossing of two lines with
// slopes g and h. The line is taken as infinite, so the result can lie beyond either line point.
afloatpoint ShortestPoint2LineDistance(const afloatpoint& linepoint1, const afloatpoint& linepoint2,
                                       const afloatpoint& point)
{
    const double dx = linepoint2.x - linepoint1.x;
    const double dy = linepoint2.y - linepoint1.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    // Two equal line points give no direction; the line is that one point.
    if (len == 0)
        return linepoint1;
    // The clamp keeps a quotient that rounding has pushed past 1 from making acos return NaN. acos
    // covers just 0 to 180 degrees, so a line heading down is turned into 180 to 360 afterwards.
    double alpha = deg(std::acos(std::clamp(dx / len, -1.0, 1.0)));
    if (dy < 0)
        alpha = 360 - alpha;
    // The tiny extra angle keeps tan away from 90 and 270 degrees for lines along an axis, where
    // one of the two slopes would otherwise be practically infinite. The price is a very small
    // shift of the result.
    const double g = std::tan(rad(alpha + 0.0001));
    const double h = std::tan(rad(alpha + 90 + 0.0001));
    const double x = (point.y + g * linepoint1.x - h * point.x - linepoint1.y) / (g - h);
    const double y = linepoint1.y + g * (x - linepoint1.x);
    return setfloatpoint(x, y);
}

// ---------------------------------------------------------------- coordinate texts

double txttodecimaldeg(bool islongitude, const QString& text)
{
    constexpr double invalid = 200;
    const double limit = islongitude ? 180 : 90;
    const QString letters = islongitude ? QStringLiteral("EeWw") : QStringLiteral("NnSs");
    const QString space = QStringLiteral(" ");
    // The length test is needed because contains looks for a substring, and "Ee" would otherwise
    // pass as a letter.
    auto isletter = [&letters](const QString& t) { return t.size() == 1 && letters.contains(t); };
    const int count = notokens(text, space);
    if (count == 1) {
        double v = 0;
        if (readdouble(tokenvalue(text, space, 1), v) && v >= -limit && v <= limit)
            return v;
        return invalid;
    }
    if (count == 3) {
        std::int32_t degrees = 0;
        double minutes = 0;
        const QString hemi = tokenvalue(text, space, 3);
        if (!readint(tokenvalue(text, space, 1), degrees) || !readdouble(tokenvalue(text, space, 2), minutes))
            return invalid;
        // Degrees must not be negative here: the sign comes from the letter, in upper case because
        // degminsectodecimal compares with S and W as capitals.
        if (degrees >= 0 && degrees <= limit && minutes >= 0 && minutes < 60 && isletter(hemi))
            return degdecmintodecimal(degrees, minutes, hemi.toUpper());
        return invalid;
    }
    if (count == 4) {
        std::int32_t degrees = 0;
        double minutes = 0;
        double seconds = 0;
        const QString mintext = tokenvalue(text, space, 2);
        const QString hemi = tokenvalue(text, space, 4);
        if (!readint(tokenvalue(text, space, 1), degrees) || !readdouble(mintext, minutes)
            || !readdouble(tokenvalue(text, space, 3), seconds))
            return invalid;
        // With seconds given, the minutes must be written as a whole number: the text is compared
        // with its own truncated value, so "30" passes and "30.5" does not.
        if (mintext == QString::number(static_cast<qint64>(std::trunc(minutes))) && degrees >= 0
            && degrees <= limit && minutes >= 0 && minutes < 60 && seconds >= 0 && seconds < 60 && isletter(hemi))
            return degminsectodecimal(degrees, static_cast<std::int32_t>(std::trunc(minutes)), seconds,
                                      hemi.toUpper());
        return invalid;
    }
    return invalid;
}

double degdecmintodecimal(std::int32_t degrees, double minutes, const QString& hemisphere)
{
    // The fraction of the minutes is passed on as seconds: 30.5 becomes 30 minutes and 30 seconds.
    const double whole = std::trunc(minutes);
    return degminsectodecimal(degrees, static_cast<std::int32_t>(whole), (minutes - whole) * 60, hemisphere);
}

double degminsectodecimal(std::int32_t degrees, std::int32_t minutes, double seconds, const QString& hemisphere)
{
    // 12 degrees, 30 minutes, 30 seconds is 12 + 30.5 / 60, about 12.50833; with S or W it is
    // negated.
    double v = degrees + (minutes + seconds / 60) / 60;
    // The empty test comes first because every text contains the empty one, and a call without a
    // hemisphere would come out negative.
    if (!hemisphere.isEmpty() && QStringLiteral("SW").contains(hemisphere))
        v = -v;
    return v;
}

QString decimaltogarminlabel(double value, bool islongitude)
{
    // The letter leads and six decimals are fixed: -33.5 as a latitude becomes "S 33.500000".
    return hemisphere(value, islongitude) + QLatin1Char(' ') + QString::number(std::fabs(value), 'f', 6);
}

// Degrees and minutes with four decimals. The fraction is cut, not rounded, so the minutes can't
// show up as 60: the latitude -12.5078125 has 30.46875 minutes and becomes 12°30.4687' S.
QString decimaltodegminlabel(double value, bool islongitude)
{
    const double a = std::fabs(value);
    const double d = std::trunc(a);
    const double m = (a - d) * 60;
    const double wm = std::trunc(m);
    return QString::number(static_cast<qint64>(d)) + QChar(0x00B0) + zeropadded(static_cast<qint64>(wm), 2)
        + QLatin1Char('.') + zeropadded(static_cast<qint64>(std::trunc((m - wm) * 10000)), 4) + QStringLiteral("' ")
        + hemisphere(value, islongitude);
}

// The same cutting, one step further: the 0.46875 minutes left of -12.5078125 are 28.125 seconds,
// which gives 12°30'28.125" S.
QString decimaltodegminseclabel(double value, bool islongitude)
{
    const double a = std::fabs(value);
    const double d = std::trunc(a);
    const double m = (a - d) * 60;
    const double wm = std::trunc(m);
    const double s = (m - wm) * 60;
    const double ws = std::trunc(s);
    return QString::number(static_cast<qint64>(d)) + QChar(0x00B0) + zeropadded(static_cast<qint64>(wm), 2)
        + QLatin1Char('\'') + zeropadded(static_cast<qint64>(ws), 2) + QLatin1Char('.')
        + zeropadded(static_cast<qint64>(std::trunc((s - ws) * 1000)), 3) + QStringLiteral("\" ")
        + hemisphere(value, islongitude);
}

// Label of a position in the chosen format. The Garmin form puts latitude first, the others
// longitude; nodecimals applies to plain degrees alone. A format outside the enumeration, or an
// exception while building the text, ends in "Error".
QString geoposlabel(const afloatpoint& point, tcoordformat coordformat, std::uint8_t nodecimals)
{
    try {
        switch (coordformat) {
        case cfdegree:
            return QStringLiteral("Long: ") + QString::number(point.x, 'f', nodecimals) + QStringLiteral(", Lat: ")
                + QString::number(point.y, 'f', nodecimals);
        case cfgarmin:
            return decimaltogarminlabel(point.y, false) + QStringLiteral(", ") + decimaltogarminlabel(point.x, true);
        case cfdegmin:
            return decimaltodegminlabel(point.x, true) + QStringLiteral(", ") + decimaltodegminlabel(point.y, false);
        case cfdegminsec:
            return decimaltodegminseclabel(point.x, true) + QStringLiteral(", ")
                + decimaltodegminseclabel(point.y, false);
        }
    } catch (...) {
    }
    return QStringLiteral("Error");
}

QString longlat2hex(double value, bool islongitude)
{
    const double offset = islongitude ? kLongitudeOffset : kLatitudeOffset;
    // Rounding to the nearest step gives a resolution of 1/30000 degree. Longitude 0 becomes
    // 5400000 and is written as 5265C0.
    const auto packed = static_cast<std::int64_t>(halfeven(value * kPackedSteps + offset));
    // A value off the globe is negative here; it is written as its 32-bit pattern.
    const auto bits = static_cast<std::uint32_t>(packed);
    // Six digits is the minimum width, filled with zeros; larger numbers take more digits.
    return QStringLiteral("%1").arg(bits, 6, 16, QLatin1Char('0')).toUpper();
}

double hex2longlat(const QString& hex, bool islongitude)
{
    bool ok = false;
    // Hexadecimal digits only: a blank, a sign or a "0x" makes no coordinate.
    const qint64 v = ishexadecimal(hex) && hex.size() <= 15 ? hex.toLongLong(&ok, 16) : 0;
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid hexadecimal value").arg(hex).toStdString());
    const double offset = islongitude ? kLongitudeOffset : kLatitudeOffset;
    return (static_cast<double>(v) - offset) / kPackedSteps;
}

double int2longlat(std::uint32_t value, bool islongitude)
{
    // The unpacking of hex2longlat for a value already held as a number: 5400000 as a longitude
    // gives 0.
    const double offset = islongitude ? kLongitudeOffset : kLatitudeOffset;
    return (static_cast<double>(value) - offset) / kPackedSteps;
}

// ---------------------------------------------------------------- distances

double Distance(double Long1, double Lat1, double Long2, double Lat2, TDistanceUnit unit)
{
    const double lo1 = rad(Long1), la1 = rad(Lat1), lo2 = rad(Long2), la2 = rad(Lat2);
    // Flat approximation: the longitude difference is shrunk by the mean cosine of the two
    // latitudes, then combined with the latitude difference by Pythagoras. One degree of latitude
    // comes to about 111306 m.
    const double x = (lo1 - lo2) * (std::cos(la1) + std::cos(la2)) / 2;
    const double y = la1 - la2;
    const double d = kDistanceRadius * std::sqrt(x * x + y * y);
    switch (unit) {
    case duKm:
        return d / 1000;
    case dum:
        return d;
    }
    // Any other unit value gives 0.
    return 0;
}

// Width and height of the span between two points. The width is measured along the middle
// latitude, because a degree of longitude gets shorter towards the poles. Both results are zero or
// more, whatever the order of the points.
afloatpoint distancexy(const afloatpoint& p1, const afloatpoint& p2, TDistanceUnit pUnit)
{
    const double mlat = (p1.y + p2.y) / 2;
    const double mlon = (p1.x + p2.x) / 2;
    return setfloatpoint(Distance(p1.x, mlat, p2.x, mlat, pUnit), Distance(mlon, p1.y, mlon, p2.y, pUnit));
}

afloatpoint areadistance(const afloatrect& arearect)
{
    const afloatrect& r = arearect;
    // Width is measured at the middle latitude and height at the middle longitude, both in metres.
    const double mlat = r.top - (r.top - r.bottom) / 2;
    const double mlon = r.right - (r.right - r.left) / 2;
    return setfloatpoint(Distance(r.left, mlat, r.right, mlat, dum), Distance(mlon, r.top, mlon, r.bottom, dum));
}

double maxareadistance(const afloatrect& arearect)
{
    const afloatpoint d = areadistance(arearect);
    return std::max(d.x, d.y);
}

afloatpoint calcrectdistance(const afloatrect& rect)
{
    const afloatpoint c = getcenterofrect(rect);
    return setfloatpoint(Distance(rect.left, c.y, rect.right, c.y, dum), Distance(c.x, rect.top, c.x, rect.bottom, dum));
}

double calcmaxrectdistance(const afloatrect& rect)
{
    const afloatpoint d = calcrectdistance(rect);
    // The longer of width and height, in metres.
    return std::max(d.x, d.y);
}

afloatpoint calcpixeldistance(const afloatrect& mapextent, const alongrect& displayrect)
{
    const afloatpoint d = areadistance(mapextent);
    // The display sides are both part of the area, hence the + 1: 0 to 99 is 100 pixels. It also
    // keeps a display one pixel wide from dividing by zero.
    return setfloatpoint(d.x / (displayrect.right - displayrect.left + 1),
                         d.y / (displayrect.bottom - displayrect.top + 1));
}

// Rectangle around a point with the given full side in kilometres. Half the side, divided by the
// radius, is the angle to go in latitude; a negative side acts like a positive one.
afloatrect Distancerect(const afloatpoint& point, double sidekm)
{
    const double lam = rad(point.x);
    const double phi = rad(point.y);
    const double delta = std::fabs(sidekm * 1000 / 2 / kRectRadius);
    const double top = phi + delta;
    const double bottom = phi - delta;
    // The angle is widened by the mean cosine of the point's latitude and that of the edge, as in
    // Distance. The right side uses the upper edge and the left side the lower one, so away from
    // the equator the two differ slightly.
    const double right = lam + 2 * delta / (std::cos(phi + delta) + std::cos(phi));
    const double left = lam - 2 * delta / (std::cos(phi - delta) + std::cos(phi));
    return setfloatrect(deg(left), deg(top), deg(right), deg(bottom));
}

afloatrect Distancerectangle(const afloatpoint& point, double widthm, double heightm)
{
    // Like Distancerect, but with separate full width and height, both in metres and not in
    // kilometres.
    const double lam = rad(point.x);
    const double phi = rad(point.y);
    const double dw = std::fabs(widthm / 2 / kRectRadius);
    const double dh = std::fabs(heightm / 2 / kRectRadius);
    const double right = lam + 2 * dw / (std::cos(phi + dw) + std::cos(phi));
    const double left = lam - 2 * dw / (std::cos(phi - dw) + std::cos(phi));
    return setfloatrect(deg(left), deg(phi + dh), deg(right), deg(phi - dh));
}

// ---------------------------------------------------------------- bearings

double LongLatAngle(const afloatpoint& p1, const afloatpoint& p2)
{
    const double la1 = rad(p1.y), la2 = rad(p2.y);
    const double dlon = rad(p2.x - p1.x);
    const double y = std::sin(dlon) * std::cos(la2);
    const double x = std::cos(la1) * std::sin(la2) - std::sin(la1) * std::cos(la2) * std::cos(dlon);
    double b = deg(std::atan2(y, x));
    if (b < 0)
        b += 360;
    // A tiny negative angle plus 360 can round to exactly 360, which has to read as 0.
    if (b >= 360)
        b -= 360;
    return b;
}

QString txtdirection(std::uint16_t angle, bool degreesmode)
{
    // In degrees mode angles are told from north by the shorter side: 300 gives "60 degrees West
    // of North". Above 360 the text is empty.
    if (degreesmode) {
        if (angle == 0 || angle == 360)
            return QStringLiteral("North");
        if (angle < 180)
            return QString::number(angle) + QStringLiteral(" degrees East of North");
        if (angle == 180)
            return QStringLiteral("South");
        if (angle < 360)
            return QString::number(360 - angle) + QStringLiteral(" degrees West of North");
        return QString();
    }
    if (angle >= 24 && angle <= 66)
        return QStringLiteral("North East");
    if (angle >= 67 && angle <= 113)
        return QStringLiteral("East");
    if (angle >= 114 && angle <= 157)
        return QStringLiteral("South East");
    if (angle >= 158 && angle <= 203)
        return QStringLiteral("South");
    if (angle >= 204 && angle <= 246)
        return QStringLiteral("South West");
    if (angle >= 247 && angle <= 293)
        return QStringLiteral("West");
    if (angle >= 294 && angle <= 336)
        return QStringLiteral("North West");
    // What is left is 0 to 23 and everything from 337 up, the two halves of the sector around
    // north.
    return QStringLiteral("North");
}

afloatpoint anglepoint(const afloatpoint& start, double bearing, double metres)
{
    const double lam1 = rad(start.x);
    const double phi1 = rad(start.y);
    const double theta = rad(bearing);
    // Metres become nautical miles of 1852 m, each one minute of arc, and pi / 10800 is that
    // minute in radians. Going 1852 m north therefore adds 1/60 degree of latitude.
    const double delta = (metres / 1852) * kPi / 10800;
    const double phi2 = std::asin(std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(theta));
    double lam2;
    // At a pole all longitudes meet, so the starting one is kept.
    if (std::cos(phi2) == 0)
        lam2 = lam1;
    else
        lam2 = mod2(lam1
                        + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi1),
                                     std::cos(delta) - std::sin(phi1) * std::sin(phi2))
                        + kPi,
                    2 * kPi)
            - kPi;
    return setfloatpoint(deg(lam2), deg(phi2));
}

afloatpoint googleanglepoint(const afloatpoint& start, double heading, double metres)
{
    const double lam1 = rad(start.x);
    const double phi1 = rad(start.y);
    const double theta = rad(heading);
    const double delta = metres / EARTH_RADIUS;
    // s is the sine of the target latitude and serves both results. Unlike anglepoint, the
    // longitude isn't brought back into range, so a step east from 179.9 can end above 180.
    const double s = std::cos(theta) * std::sin(delta) * std::cos(phi1) + std::cos(delta) * std::sin(phi1);
    const double lam2 = lam1 + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi1),
                                          std::cos(delta) - std::sin(phi1) * s);
    return setfloatpoint(deg(lam2), deg(std::asin(s)));
}

// ---------------------------------------------------------------- units and labels

QString distancelabel(double metres, ameasureformat format)
{
    // Infinity and NaN can't be converted to a whole number; they give an empty text.
    if (!std::isfinite(metres))
        return QString();
    if (format == mfimperial) {
        const double feet = metres * 3.2808;
        // The rounded value is compared, so the smaller unit never shows its own limit: 999.6 m
        // rounds to 1000 and becomes "1 km" by the metric branch, and feet work the same way with
        // 5280.
        if (halfeven(feet) < 5280)
            return QString::number(static_cast<qint64>(halfeven(feet))) + QStringLiteral(" ft");
        return groupedinteger(feet / 5280) + QStringLiteral(" mi");
    }
    if (halfeven(metres) < 1000)
        return QString::number(static_cast<qint64>(halfeven(metres))) + QStringLiteral(" m");
    // Whole kilometres, ties to even: both 1500 and 2500 metres give "2 km".
    return groupedinteger(metres / 1000) + QStringLiteral(" km");
}

QString arealabel(const afloatpoint& p1, const afloatpoint& p2, ameasureformat format)
{
    const afloatpoint d = distancexy(p1, p2, dum);
    QString width = distancelabel(d.x, format);
    const QString height = distancelabel(d.y, format);
    const qsizetype ws = width.lastIndexOf(QLatin1Char(' '));
    const qsizetype hs = height.lastIndexOf(QLatin1Char(' '));
    // A unit shared by both sides is written once: "3 km" and "5 km" become "3 x 5 km", while "800
    // m x 2 km" keeps both.
    if (ws >= 0 && hs >= 0 && width.mid(ws) == height.mid(hs))
        width.truncate(ws);
    return width + QStringLiteral(" x ") + height;
}

// ---------------------------------------------------------------- web map zoom

double googlemetersperpixel(double latitude, std::uint8_t zoomlevel)
{
    // The circumference at this latitude spread over 256 pixels, doubled with each level: about
    // 156543 m per pixel on the equator at level 0, half that at level 1.
    return std::cos(rad(latitude)) * 2 * kPi * kWebMapRadius / (256 * std::pow(2.0, zoomlevel));
}

// First level at which zoomdistance covers at least widthpx pixels. On the equator, 1000 m and 400
// pixels give 16: about 209 pixels at level 15, about 419 at 16. pixeldist receives the metres per
// pixel of the level returned.
std::uint8_t googlegetzoomfordistance(const afloatpoint& point, double zoomdistance, std::int32_t widthpx,
                                      double& pixeldist, std::uint8_t startlevel, std::uint8_t maxzoom)
{
    // An empty range of levels is reported as 99 with a pixel size of 0.
    if (startlevel > maxzoom) {
        pixeldist = 0;
        return 99;
    }
    // The counter is an int because an 8-bit one would wrap at 255 and never pass a maxzoom of
    // 255.
    for (int level = startlevel; level <= maxzoom; ++level) {
        const double m = googlemetersperpixel(point.y, static_cast<std::uint8_t>(level));
        if (zoomdistance / m >= widthpx) {
            pixeldist = m;
            return static_cast<std::uint8_t>(level);
        }
    }
    pixeldist = googlemetersperpixel(point.y, maxzoom);
    return maxzoom;
}

double latRad(double latitude)
{
    const double s = std::sin(rad(latitude));
    const double r = std::log((1 + s) / (1 - s)) / 2;
    // At the poles the logarithm is infinite; the clamp turns that into pi. After halving, pole to
    // pole spans exactly pi, which makes the latitude fraction in googlegetzoomlevel 1.
    return std::clamp(r, -kPi, kPi) / 2;
}

std::int32_t zoom(double mappx, double worldpx, double fraction)
{
    // Each level doubles the map, hence log2, rounded down so that the extent still fits: 1024
    // pixels, a world of 256 and a fraction of 0.5 give log2(8) = 3.
    const double z = std::floor(std::log2(mappx / worldpx / fraction));
    // A fraction of 0 has no zoom level; the highest one stands for it.
    if (!std::isfinite(z))
        return 21;
    return static_cast<std::int32_t>(std::clamp(z, -1000.0, 1000.0));
}

std::int32_t googlegetzoomlevel(const afloatrect& bounds, const TPoint& mapsize)
{
    constexpr double world = 256;
    constexpr std::int32_t maxlevel = 21;
    const double latfraction = (latRad(bounds.top) - latRad(bounds.bottom)) / kPi;
    double lngdiff = bounds.right - bounds.left;
    // Bounds across the date line have right below left: 170 to -170 gives -340, and with 360
    // added the true width of 20 degrees.
    if (lngdiff < 0)
        lngdiff += 360;
    const double lngfraction = lngdiff / 360;
    // The smaller level wins so that both height and width fit. A width of 20 degrees on 512
    // pixels gives log2(36), rounded down to 5.
    return std::min({zoom(mapsize.y, world, latfraction), zoom(mapsize.x, world, lngfraction), maxlevel});
}

// ---------------------------------------------------------------- encoded polylines

bool googlepolylinepoints(const QString& encodedstr, std::vector<afloatpoint>& points)
{
    points.clear();
    const qsizetype len = encodedstr.size();
    qsizetype index = 0;
    std::int64_t lat = 0;
    std::int64_t lng = 0;
    bool whole = true;
    // One value of 5-bit groups, low group first; false when the text ends first.
    auto next = [&](std::int64_t& delta) {
        std::int64_t value = 0;
        int shift = 0;
        int b = 0;
        do {
            if (index >= len)
                return false;
            b = encodedstr.at(index++).unicode() - 63;
            // A bad character spoils the result flag but doesn't stop the decoding.
            if (b < 0 || b > 63)
                whole = false;
            // Further groups are read but dropped, since shifting beyond the width of the 64-bit
            // value would be undefined.
            if (shift < 60)
                value |= static_cast<std::int64_t>(b & 0x1f) << shift;
            shift += 5;
        } while (b >= 0x20);
        // The lowest bit is the sign: 2 gives 1, 1 gives -1, 3 gives -2. The text "gE" holds the
        // groups 8 and 6, so 8 + 6 * 32 = 200, and that is 100 or 0.001 degree.
        delta = (value & 1) ? ~(value >> 1) : (value >> 1);
        return true;
    };
    while (index < len) {
        std::int64_t dlat = 0;
        std::int64_t dlng = 0;
        if (!next(dlat) || !next(dlng)) {
            whole = false;
            break;
        }
        // The values are differences from the previous point, so the running sums must carry over
        // between rounds.
        lat += dlat;
        lng += dlng;
        points.push_back(afloatpoint{static_cast<double>(lng) / 100000, static_cast<double>(lat) / 100000});
    }
    return whole;
}

QString googlepolylinedecode(const QString& encodedstr, googlepolylineresulttype resulttype)
{
    QString result;
    std::vector<afloatpoint> points;
    // The result flag isn't looked at: a damaged text gives the points that could be read.
    googlepolylinepoints(encodedstr, points);
    int count = 0;
    for (const afloatpoint& p : points) {
        const QString la = general(p.y);
        const QString lo = general(p.x);
        switch (resulttype) {
        case gprtgooglestring:
            result = tokenadd(result, lo + QLatin1Char(',') + la, QStringLiteral(";"));
            break;
        case gprtxml:
            // The tags are numbered from 0: R0, R1 and so on. Like the string form they hold
            // longitude before latitude.
            result = addxmltag(result, QStringLiteral("R") + QString::number(count), lo + QLatin1Char(',') + la);
            break;
        case gprtjson:
            if (!result.isEmpty())
                result += QLatin1Char(',');
            result += QStringLiteral("{\"lat\":") + la + QStringLiteral(",\"lng\":") + lo + QLatin1Char('}');
            break;
        }
        ++count;
    }
    // The brackets go on last, since the comma test above relies on the text being empty before
    // the first point; no points give [].
    if (resulttype == gprtjson)
        result = QLatin1Char('[') + result + QLatin1Char(']');
    return result;
}

std::string googlepolylineencode(const std::vector<afloatpoint>& points)
{
    std::string out;
    long long plat = 0, plng = 0;
    auto put = [&out](long long v) {
        // Puts the sign into the lowest bit, the reverse of the decoder: 1 becomes 2 and -1
        // becomes 1. The shift is done unsigned, where the top bit may fall off without harm.
        unsigned long long u = v < 0 ? ~(static_cast<unsigned long long>(v) << 1) : static_cast<unsigned long long>(v) << 1;
        // Five bits at a time, lowest first; 0x20 marks that another group follows. Adding 63
        // keeps the characters printable, from 63 to 126.
        while (u >= 0x20) {
            out += static_cast<char>((0x20 | (u & 0x1f)) + 63);
            u >>= 5;
        }
        out += static_cast<char>(u + 63);
    };
    for (const afloatpoint& p : points) {
        // Positions are rounded before the difference is taken, so rounding errors don't add up
        // along the line.
        const long long lat = std::llround(p.y * 1e5), lng = std::llround(p.x * 1e5);
        put(lat - plat);
        put(lng - plng);
        plat = lat;
        plng = lng;
    }
    return out;
}
