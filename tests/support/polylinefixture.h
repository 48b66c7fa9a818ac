#pragma once
// Encodes points as the directions service writes its polylines (5 decimals,
// latitude first), for fixtures of directions answers.

#include "foundation/GISFunc.h"

#include <cmath>
#include <string>
#include <vector>

namespace vo::test {

inline std::string encodepolyline(const std::vector<afloatpoint>& points)
{
    std::string out;
    long long plat = 0, plng = 0;
    auto put = [&out](long long v) {
        unsigned long long u = v < 0 ? ~(static_cast<unsigned long long>(v) << 1) : static_cast<unsigned long long>(v) << 1;
        while (u >= 0x20) {
            out += static_cast<char>((0x20 | (u & 0x1f)) + 63);
            u >>= 5;
        }
        out += static_cast<char>(u + 63);
    };
    for (const afloatpoint& p : points) {
        const long long lat = std::llround(p.y * 1e5), lng = std::llround(p.x * 1e5);
        put(lat - plat);
        put(lng - plng);
        plat = lat;
        plng = lng;
    }
    return out;
}

} // namespace vo::test
