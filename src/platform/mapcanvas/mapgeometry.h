#pragma once
// Geometry of the map canvas. Coordinates are WGS84 degrees in a plain
// longitude/latitude plane (x east, y north); no projection is applied.
// Everything here is stateless and safe on any thread.

#include <functional>
#include <vector>

namespace vo::mapcanvas {

struct mappoint
{
    double x = 0;
    double y = 0;
    bool operator==(const mappoint&) const = default;
};

// The canvas' extent: minimum and maximum of x and y.
struct mapextent
{
    double xmin = 0;
    double ymin = 0;
    double xmax = 0;
    double ymax = 0;

    double width() const { return xmax - xmin; }
    double height() const { return ymax - ymin; }
    double area() const { return width() * height(); }
    bool isempty() const { return xmax < xmin || ymax < ymin; }
    bool operator==(const mapextent&) const = default;
};

// An extent that holds nothing; unite() with it gives the other.
mapextent noextent();
mapextent unite(const mapextent& a, const mapextent& b);
// Bounds inclusive.
bool overlaps(const mapextent& a, const mapextent& b);
bool contains(const mapextent& e, const mappoint& p);

using mappart = std::vector<mappoint>;

// The part's rings/lines as stored; a polygon ring may be open or closed.
bool pointinring(const mappart& ring, const mappoint& p);
// Even-odd rule over all rings (holes are rings inside rings).
bool pointinpolygon(const std::vector<mappart>& rings, const mappoint& p);
// True when the two segments share a point.
bool segmentsmeet(const mappoint& a, const mappoint& b, const mappoint& c, const mappoint& d);
// True when the segments cross at a point inside both (touching ends do not count).
bool segmentscross(const mappoint& a, const mappoint& b, const mappoint& c, const mappoint& d);

// Whether every point of the line's parts lies in the extent (bounds
// included); for an extent that is the whole line, as an extent is convex.
bool linewithin(const std::vector<mappart>& line, const mapextent& e);
// The line's parts cut where they cross or touch an edge of the polygon's
// rings: the stretches in order along each part. A cut on an edge of constant x
// (or y) takes that edge's x (or y) exactly, so the stretches of a line cut by a
// rectangle end on its outline, not a rounding step beside it. A part that
// meets no edge comes back whole; parts of fewer than two points are dropped.
std::vector<mappart> splitlineoncross(const std::vector<mappart>& line, const std::vector<mappart>& polygon);
// Area of a polygon of several rings in square coordinate units: a ring inside
// an odd number of the other rings is a hole and is taken away.
double polygonarea(const std::vector<mappart>& rings);
// Area centroid of the same polygon (holes taken away); the middle of the
// extent when the area is 0.
mappoint polygoncentroid(const std::vector<mappart>& rings);

// The measure of the view scale: (visible extent, view width in pixels) ->
// scale as a fraction (screen length over ground length). Installed once by
// the map code; 0 until then.
using scalemeasure = std::function<double(const mapextent& visible, int widthpixels)>;
void setscalemeasure(scalemeasure measure);
double measurescale(const mapextent& visible, int widthpixels);

} // namespace vo::mapcanvas
