#pragma once
// Encoded polylines read as points, for readers of many of them (the text
// forms of googlepolylinedecode are built from the same points).

#include "foundation/GISFunc.h"

#include <string>
#include <vector>

// The points the decoder reads (x longitude, y latitude); false when the text
// ends inside a value or holds a character outside the encoding's range.
bool googlepolylinepoints(const QString& encodedstr, std::vector<afloatpoint>& points);

// The points encoded as the directions service writes its polylines (5
// decimals, latitude first).
std::string googlepolylineencode(const std::vector<afloatpoint>& points);
