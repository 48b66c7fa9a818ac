/*
 * Computes extents, point and segment tests, line splitting, areas and centroids on plain
 * coordinates. The ring functions walk edges with a trailing index, so the last point joins the
 * first whether or not the ring repeats it. Splitting builds on the segment tests, while area and
 * centroid share the shoelace sums and the rule that tells outer rings from holes. The one piece
 * of shared state is the installed scale measure, kept under its own mutex.
 */
#include "platform/mapcanvas/mapgeometry.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <limits>
#include <mutex>

namespace vo::mapcanvas {

mapextent noextent()
{
    // Inverted bounds make isempty() true, so a loop can start from this value and unite points
    // into it.
    constexpr double big = std::numeric_limits<double>::max();
    return {big, big, -big, -big};
}

mapextent unite(const mapextent& a, const mapextent& b)
{
    if (a.isempty())
        return b;
    if (b.isempty())
        return a;
    return {std::min(a.xmin, b.xmin), std::min(a.ymin, b.ymin), std::max(a.xmax, b.xmax), std::max(a.ymax, b.ymax)};
}

bool overlaps(const mapextent& a, const mapextent& b)
{
    if (a.isempty() || b.isempty())
        return false;
    return a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
}

bool contains(const mapextent& e, const mappoint& p)
{
    return p.x >= e.xmin && p.x <= e.xmax && p.y >= e.ymin && p.y <= e.ymax;
}

bool pointinring(const mappart& ring, const mappoint& p)
{
    bool inside = false;
    const std::size_t n = ring.size();
    if (n < 3)
        return false;
    // j trails i by one and starts at the last point, which closes an open ring; on a closed ring
    // that extra edge has no height and changes nothing.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const mappoint& a = ring[i];
        const mappoint& b = ring[j];
        // Counts edges crossed by a ray going right from p. The uneven test on y counts a vertex
        // shared by a rising pair of edges once and skips horizontal edges, so the division is
        // never by zero. For p (1,2) and an edge from (4,0) to (4,4), the crossing is at x 4 and
        // the state flips.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

bool pointinpolygon(const std::vector<mappart>& rings, const mappoint& p)
{
    bool inside = false;
    for (const mappart& r : rings)
        if (pointinring(r, p))
            inside = !inside;
    return inside;
}

namespace {

// Positive when b lies to the left of the direction from o to a: o (0,0), a (1,0), b (0,1) gives
// 1. Zero means the three are collinear.
double cross(const mappoint& o, const mappoint& a, const mappoint& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Only a bounding box test, so it is right only for a point already known to be collinear with a
// and b.
bool onsegment(const mappoint& a, const mappoint& b, const mappoint& p)
{
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

int sign(double v)
{
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

} // namespace

bool segmentsmeet(const mappoint& a, const mappoint& b, const mappoint& c, const mappoint& d)
{
    const int d1 = sign(cross(c, d, a)), d2 = sign(cross(c, d, b));
    const int d3 = sign(cross(a, b, c)), d4 = sign(cross(a, b, d));
    if (d1 * d2 < 0 && d3 * d4 < 0)
        return true;
    // What remains is an end of one segment lying on the other, which also covers collinear
    // segments that overlap.
    return (d1 == 0 && onsegment(c, d, a)) || (d2 == 0 && onsegment(c, d, b)) || (d3 == 0 && onsegment(a, b, c)) ||
           (d4 == 0 && onsegment(a, b, d));
}

bool segmentscross(const mappoint& a, const mappoint& b, const mappoint& c, const mappoint& d)
{
    const int d1 = sign(cross(c, d, a)), d2 = sign(cross(c, d, b));
    const int d3 = sign(cross(a, b, c)), d4 = sign(cross(a, b, d));
    return d1 * d2 < 0 && d3 * d4 < 0;
}

bool linewithin(const std::vector<mappart>& line, const mapextent& e)
{
    for (const mappart& part : line)
        for (const mappoint& p : part)
            if (!contains(e, p))
                return false;
    return true;
}

namespace {

// Where segment a-b meets segment c-d, as the fraction along a-b; none when
// they do not meet or are collinear (a shared stretch is not a cut).
bool cutfraction(const mappoint& a, const mappoint& b, const mappoint& c, const mappoint& d, double& t)
{
    const double rx = b.x - a.x, ry = b.y - a.y, sx = d.x - c.x, sy = d.y - c.y;
    const double den = rx * sy - ry * sx;
    if (den == 0 || !segmentsmeet(a, b, c, d))
        return false;
    // For a (0,0), b (4,0), c (1,-1), d (1,1), den is 8 and t is 2 / 8 = 0.25, that is x = 1. The
    // clamp keeps rounding from placing a cut outside the segment.
    t = ((c.x - a.x) * sy - (c.y - a.y) * sx) / den;
    t = std::clamp(t, 0.0, 1.0);
    return true;
}

mappoint cutpoint(const mappoint& a, const mappoint& b, const mappoint& c, const mappoint& d, double t)
{
    mappoint p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    if (c.x == d.x)
        p.x = c.x;
    if (c.y == d.y)
        p.y = c.y;
    // An end of the segment is returned exactly, after the edge adjustment, so that
    // splitlineoncross() can recognise it by comparison.
    if (t == 0)
        p = a;
    else if (t == 1)
        p = b;
    return p;
}

// Shoelace sum over a ring (twice the signed area), and the centroid sums.
double ringsums(const mappart& r, double& cx, double& cy)
{
    double a = 0;
    cx = cy = 0;
    const std::size_t n = r.size();
    if (n < 3)
        return 0;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double f = r[j].x * r[i].y - r[i].x * r[j].y;
        a += f;
        // These sums are six times the signed area times the centroid, which is why
        // polygoncentroid() divides them by 6.
        cx += (r[j].x + r[i].x) * f;
        cy += (r[j].y + r[i].y) * f;
    }
    return a;
}

// +1 for an outer ring, -1 for a hole (inside an odd number of the others).
int ringsign(const std::vector<mappart>& rings, std::size_t k)
{
    if (rings[k].empty())
        return 1;
    int inside = 0;
    // The ring's first point decides for the whole ring, which presumes that rings do not cross
    // each other.
    for (std::size_t i = 0; i < rings.size(); ++i)
        if (i != k && pointinring(rings[i], rings[k].front()))
            ++inside;
    return inside % 2 ? -1 : 1;
}

} // namespace

std::vector<mappart> splitlineoncross(const std::vector<mappart>& line, const std::vector<mappart>& polygon)
{
    std::vector<mappart> stretches;
    for (const mappart& part : line) {
        if (part.size() < 2)
            continue;
        mappart stretch{part.front()};
        for (std::size_t i = 1; i < part.size(); ++i) {
            const mappoint& a = part[i - 1];
            const mappoint& b = part[i];
            std::vector<std::pair<double, mappoint>> cuts;
            for (const mappart& ring : polygon) {
                const std::size_t n = ring.size();
                for (std::size_t k = 0; n > 1 && k < n; ++k) {
                    const mappoint& c = ring[k];
                    const mappoint& d = ring[(k + 1) % n];
                    double t = 0;
                    // A ring that repeats its first point yields a zero-length closing edge, which
                    // is skipped.
                    if (!(c == d) && cutfraction(a, b, c, d, t))
                        cuts.emplace_back(t, cutpoint(a, b, c, d, t));
                }
            }
            // Cuts are found in ring order, but the stretches must follow the line from a to b.
            std::sort(cuts.begin(), cuts.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
            for (const auto& cut : cuts) {
                // A line from x 0 to 4 cut at 1 and 3 gives 0-1, 1-3 and 3-4. A cut found twice,
                // as at a ring corner, leaves a stretch of one point, which is not stored.
                if (!(stretch.back() == cut.second))
                    stretch.push_back(cut.second);
                if (stretch.size() >= 2)
                    stretches.push_back(stretch);
                stretch = mappart{cut.second};
            }
            if (!(stretch.back() == b))
                stretch.push_back(b);
        }
        if (stretch.size() >= 2)
            stretches.push_back(stretch);
    }
    return stretches;
}

double polygonarea(const std::vector<mappart>& rings)
{
    double total = 0;
    for (std::size_t k = 0; k < rings.size(); ++k) {
        double cx, cy;
        // The absolute value removes the winding direction, so only ringsign() decides: a 10 by 10
        // ring with a 2 by 2 hole gives 100 - 4 = 96.
        total += ringsign(rings, k) * std::fabs(ringsums(rings[k], cx, cy)) / 2;
    }
    return std::fabs(total);
}

mappoint polygoncentroid(const std::vector<mappart>& rings)
{
    double area = 0, sx = 0, sy = 0;
    mapextent e = noextent();
    for (std::size_t k = 0; k < rings.size(); ++k) {
        for (const mappoint& p : rings[k])
            e = unite(e, mapextent{p.x, p.y, p.x, p.y});
        double cx, cy;
        const double a2 = ringsums(rings[k], cx, cy);
        if (a2 == 0)
            continue;
        // The sums of a ring taken with its area's sign, then weighted as an
        // outer ring or a hole.
        const double w = ringsign(rings, k) * (a2 < 0 ? -1.0 : 1.0);
        area += w * a2 / 2;
        sx += w * cx / 6;
        sy += w * cy / 6;
    }
    // Without area there is nothing to divide by; rings without points give the origin.
    if (area == 0) {
        if (e.isempty())
            return {};
        return {(e.xmin + e.xmax) / 2, (e.ymin + e.ymax) / 2};
    }
    return {sx / area, sy / area};
}

namespace {
std::mutex g_measurelock;
scalemeasure g_measure;
} // namespace

void setscalemeasure(scalemeasure measure)
{
    std::lock_guard g(g_measurelock);
    g_measure = std::move(measure);
}

double measurescale(const mapextent& visible, int widthpixels)
{
    scalemeasure m;
    {
        // The measure is copied under the lock and called outside it, so it may take long or
        // install another one without a deadlock.
        std::lock_guard g(g_measurelock);
        m = g_measure;
    }
    return m ? m(visible, widthpixels) : 0;
}

} // namespace vo::mapcanvas
