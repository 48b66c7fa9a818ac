#pragma once
// Encodes points as the directions service writes its polylines (5 decimals,
// latitude first), for fixtures of directions answers.

#include "foundation/GISFunc_polyline.h"

#include <cmath>
#include <string>
#include <vector>

namespace vo::test {

inline std::string encodepolyline(const std::vector<afloatpoint>& points)
{
    return googlepolylineencode(points);
}

} // namespace vo::test
