#pragma once
// Distance from a position to a line, as the place search measures roads: per
// segment the foot of the perpendicular when it falls on the segment, else the
// nearer end; the smallest over every segment of every part wins.

#include "foundation/GISFunc.h"

#include <cstdint>
#include <vector>

// Side in metres of the search square of point-of-interest layers.
constexpr std::uint32_t maxsearchrectsize = 5000;

struct adistancetolineresult
{
    bool found = false;
    double distance = 0;       // metres
    afloatpoint nearestpoint;  // on the line
    std::int32_t segment = 0;  // from 1, over all segments of all parts
};

// The parts of a line, each its points in order.
using alineparts = std::vector<std::vector<afloatpoint>>;

// Not found for a line without a segment of two different points. Never throws.
adistancetolineresult tatuk_distancetoline(const alineparts& parts, const afloatpoint& position);
