#include "platform/mapcanvas/mapgeometry.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace vo::mapcanvas {

mapextent noextent()
{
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
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const mappoint& a = ring[i];
        const mappoint& b = ring[j];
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

double cross(const mappoint& o, const mappoint& a, const mappoint& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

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
    return (d1 == 0 && onsegment(c, d, a)) || (d2 == 0 && onsegment(c, d, b)) || (d3 == 0 && onsegment(a, b, c)) ||
           (d4 == 0 && onsegment(a, b, d));
}

bool segmentscross(const mappoint& a, const mappoint& b, const mappoint& c, const mappoint& d)
{
    const int d1 = sign(cross(c, d, a)), d2 = sign(cross(c, d, b));
    const int d3 = sign(cross(a, b, c)), d4 = sign(cross(a, b, d));
    return d1 * d2 < 0 && d3 * d4 < 0;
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
        std::lock_guard g(g_measurelock);
        m = g_measure;
    }
    return m ? m(visible, widthpixels) : 0;
}

} // namespace vo::mapcanvas
