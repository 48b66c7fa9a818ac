#include "gis/tatukgisfunc_searchgeom.h"

#include <algorithm>

namespace {

bool between(double v, double a, double b)
{
    return v >= std::min(a, b) && v <= std::max(a, b);
}

double metres(const afloatpoint& a, const afloatpoint& b)
{
    return Distance(a.x, a.y, b.x, b.y, dum);
}

} // namespace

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
                const bool inlatitude = a.y != b.y ? between(foot.y, a.y, b.y) : between(foot.x, a.x, b.x);
                double distance;
                afloatpoint point;
                if (inlongitude && inlatitude) {
                    distance = metres(foot, position);
                    point = foot;
                } else {
                    const double da = metres(a, position);
                    const double db = metres(b, position);
                    distance = da <= db ? da : db;
                    point = da <= db ? a : b;
                }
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
        return adistancetolineresult{};
    }
    return result;
}
