#pragma once
// The tests that find the best named map object of one layer for one level of
// a descriptive position search: the nearest point, the nearest stretch of line
// wholly inside the search square, the smallest area holding the position.
// Also the distance from a position to a line, as the search measures roads:
// per segment the foot of the perpendicular when it falls on the segment, else
// the nearer end; the smallest over every segment of every part wins.
// Everything here runs on the search's thread and touches only the layer and
// the running result handed to it.

#include "foundation/GISFunc.h"
#include "gis/tatukgisfunc_descpos.h"
#include "platform/mapcanvas/maplayer.h"

#include <QString>

#include <cstdint>
#include <vector>

// The search settings of a searchable layer (its user object), from the map
// set's catalogue.
class asearchlayerinfoobject : public vo::mapcanvas::tlayeruserobject
{
public:
    descdeftypes searchtype = ddunknown;
    // Tagged text: element name = level index, value = the field holding that
    // level's name on this layer's objects.
    QString searchstring;
    std::int32_t searchradius = 0;  // metres: half the side of the search square
    std::int32_t mindistance = 0;   // metres: the catch distance ("on" or "near")
};

// The running result of one level, shared by all the level's layers.
struct asearchlevelresult
{
    QString name;
    QString extra;  // tagged text: element name = level index, value = a name
    afloatpoint centroid{descnocentroid, descnocentroid};
    std::uint32_t catchdistance = 0;
    double best = -1;  // below 0: nothing yet
};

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

// The layer's tests for level type t at the position. Each replaces the running
// result only with a strictly better candidate; a layer without settings or
// without a name field for the level does nothing. They throw on a failure
// (the caller reports it); what was taken before the failure stays.
void checkforpoints(vo::mapcanvas::tmaplayer& layer, descdeftypes t, const afloatpoint& position,
                    asearchlevelresult& result);
void checkforlines(vo::mapcanvas::tmaplayer& layer, descdeftypes t, const afloatpoint& position,
                   asearchlevelresult& result);
// positionshape: a point shape at the position (any layer's).
void checkforpolys(vo::mapcanvas::tmaplayer& layer, descdeftypes t, const afloatpoint& position,
                   const vo::mapcanvas::tmapshape& positionshape, asearchlevelresult& result);
