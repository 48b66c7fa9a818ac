#pragma once
// Map and screen geometry: points, rectangles, segments, coordinates and their
// texts, distances and bearings on the earth, distance units, web-map zoom
// arithmetic, encoded polylines and the packed 1/30000-degree coordinate form,
// and the functions that move and resize a map view's extent.
//
// Map units are degrees (x longitude, y latitude, double); screen units are
// signed 32-bit pixels. Every function is stateless. Rounding to an integer
// goes to the nearest integer, ties to the even one.

#include <QString>

#include <cstdint>

class QWidget;

// ---------------------------------------------------------------- records

struct afloatpoint
{
    double x = 0; // longitude
    double y = 0; // latitude
};

// left is the western and right the eastern longitude, top the northern and
// bottom the southern latitude. Only setfloatrect fills the corner points;
// functions that move edges afterwards set the four edges only, so readers of
// an extent use the edges.
struct afloatrect
{
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    afloatpoint topleft;
    afloatpoint bottomright;
};

struct alongpoint
{
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Screen space: top <= bottom.
struct alongrect
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    alongpoint topleft;
    alongpoint bottomright;
};

// Integer point and rectangle of the window layer (edges, not a width and a
// height), used alongside alongpoint and alongrect with the same meaning.
struct TPoint
{
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct TRect
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

static_assert(sizeof(afloatpoint) == 16);
static_assert(sizeof(afloatrect) == 64);

// ---------------------------------------------------------------- enumerations

enum tlinerectsameresult : std::uint8_t { lrstopleft = 0, lrsbottomright = 1, lrsboth = 2 };
enum Aleveltype : std::uint8_t { Labels = 0, Points = 1, Polylines = 2, Polygons = 3, Backdrops = 4, Unknown = 5 };

enum tcoordformat : std::uint8_t { cfdegree = 0, cfgarmin = 1, cfdegmin = 2, cfdegminsec = 3 };
enum ameasureformat : std::uint8_t { mfmetric = 0, mfimperial = 1 };
enum TDistanceUnit : std::uint8_t { duKm = 0, dum = 1 };
enum googlepolylineresulttype : std::uint8_t { gprtgooglestring = 0, gprtxml = 1, gprtjson = 2 };

inline constexpr double EARTH_RADIUS = 6371009;

// Results of the segment intersection tests.
inline constexpr std::uint8_t lineintersect_cross = 0;
inline constexpr std::uint8_t lineintersect_collinear = 1;
inline constexpr std::uint8_t lineintersect_none = 255;

// ---------------------------------------------------------------- construction

afloatpoint setfloatpoint(double x, double y);
afloatrect setfloatrect(double left, double top, double right, double bottom);
alongpoint longpoint(std::int32_t x, std::int32_t y);
alongrect longrect(std::int32_t vleft, std::int32_t vtop, std::int32_t vright, std::int32_t vbottom);
alongrect recttolong(const TRect& rect);
afloatrect createblockrect(const afloatpoint& p1, const afloatpoint& p2);
afloatpoint getcenterofrect(const afloatrect& rect);
// x - y * trunc(x / y): the sign follows x.
double mod2(double x, double y);
// Both corners converted from the control's client coordinates to the screen.
TRect clienttoscreenrect(const QWidget* control, const TRect& rect);

// ---------------------------------------------------------------- containment and overlap (bounds inclusive)

bool checkscreenwithin(const alongrect& rect, const alongpoint& point);
bool checkscreenwithin(const TRect& rect, const TPoint& point);
bool checkwithin(const afloatrect& rect, const afloatpoint& point);
bool rectiswithinrect(const afloatrect& largerectangle, const afloatrect& smallrectangle);
// True when the rectangles touch or overlap.
bool checkScreenRectWithin(const TRect& rect1, const TRect& rect2);
bool checkScreenRectWithin(const alongrect& rect1, const alongrect& rect2);
bool checkRectWithin(const afloatrect& rect1, const afloatrect& rect2);
TRect overlapscreenRect(const TRect& rect1, const TRect& rect2);
afloatrect overlapRect(const afloatrect& rect1, const afloatrect& rect2);
// 0 .. 100: the smaller of the two rectangles' shares of their overlap.
std::uint8_t overlappercent(const afloatrect& rect1, const afloatrect& rect2);
afloatrect combinerects(const afloatrect& rect1, const afloatrect& rect2);
afloatrect checkextentexpand(const afloatrect& sourcerect, const afloatpoint& workpoint);
afloatrect keepworldextents(const afloatrect& extents);

// ---------------------------------------------------------------- segments, areas, planar distances

// Segment p1-p2 against segment p3-p4: 0 = they cross (output = the crossing),
// 1 = collinear and overlapping (screen: output = p3; map: output unchanged),
// 255 = no crossing.
std::uint8_t linescreenintersect(const alongpoint& p1, const alongpoint& p2, const alongpoint& p3,
                                 const alongpoint& p4, alongpoint& output);
std::uint8_t lineintersect(const afloatpoint& p1, const afloatpoint& p2, const afloatpoint& p3,
                           const afloatpoint& p4, afloatpoint& output);
// True when the point lies on segment p1-p2 within 5 degrees of bearing.
bool ispointonline(const afloatpoint& p1, const afloatpoint& p2, const afloatpoint& point);
double CalcRectArea(const afloatrect& rect);
afloatpoint CalcRectCentroid(const afloatrect& rect);
double LongLatDistance(const afloatpoint& p1, const afloatpoint& p2);
// The foot of the perpendicular from point onto the line through the two line
// points (a point, not a distance).
afloatpoint ShortestPoint2LineDistance(const afloatpoint& linepoint1, const afloatpoint& linepoint2,
                                       const afloatpoint& point);

// ---------------------------------------------------------------- coordinate texts

// Decimal degrees, or 200 when the text is not a valid coordinate.
double txttodecimaldeg(bool islongitude, const QString& text);
double degdecmintodecimal(std::int32_t degrees, double minutes, const QString& hemisphere);
double degminsectodecimal(std::int32_t degrees, std::int32_t minutes, double seconds, const QString& hemisphere);
QString decimaltogarminlabel(double value, bool islongitude);
QString decimaltodegminlabel(double value, bool islongitude);
QString decimaltodegminseclabel(double value, bool islongitude);
QString geoposlabel(const afloatpoint& point, tcoordformat coordformat, std::uint8_t nodecimals);

// Packed coordinates in steps of 1/30000 degree, offset so that they are never
// negative on the globe, written as (at least) six upper-case hex digits.
QString longlat2hex(double value, bool islongitude);
// Throws EConvertError when the text is not hexadecimal.
double hex2longlat(const QString& hex, bool islongitude);
double int2longlat(std::uint32_t value, bool islongitude);

// ---------------------------------------------------------------- distances

// Kilometres for duKm, metres for dum, 0 for any other unit value.
double Distance(double Long1, double Lat1, double Long2, double Lat2, TDistanceUnit unit);
// (east-west distance along the mean latitude, north-south along the mean longitude)
afloatpoint distancexy(const afloatpoint& p1, const afloatpoint& p2, TDistanceUnit pUnit);
// (width through the middle latitude, height through the middle longitude), metres.
afloatpoint areadistance(const afloatrect& arearect);
double maxareadistance(const afloatrect& arearect);
afloatpoint calcrectdistance(const afloatrect& rect);
double calcmaxrectdistance(const afloatrect& rect);
// Metres per pixel of the extent shown in the display rectangle.
afloatpoint calcpixeldistance(const afloatrect& mapextent, const alongrect& displayrect);
// The square extent of side sidekm kilometres around the point.
afloatrect Distancerect(const afloatpoint& point, double sidekm);
afloatrect Distancerectangle(const afloatpoint& point, double widthm, double heightm);

// ---------------------------------------------------------------- bearings and destination points

// Initial great-circle bearing, degrees clockwise from north, 0 <= b < 360.
double LongLatAngle(const afloatpoint& p1, const afloatpoint& p2);
QString txtdirection(std::uint16_t angle, bool degreesmode);
// Destination on the sphere of one arc minute per 1852 m, longitude wrapped.
afloatpoint anglepoint(const afloatpoint& start, double bearing, double metres);
// Destination on the EARTH_RADIUS sphere, longitude not wrapped.
afloatpoint googleanglepoint(const afloatpoint& start, double heading, double metres);

// ---------------------------------------------------------------- units and labels

QString distancelabel(double metres, ameasureformat format);
QString arealabel(const afloatpoint& p1, const afloatpoint& p2, ameasureformat format);

// ---------------------------------------------------------------- web map zoom

double googlemetersperpixel(double latitude, std::uint8_t zoomlevel);
std::uint8_t googlegetzoomfordistance(const afloatpoint& point, double zoomdistance, std::int32_t widthpx,
                                      double& pixeldist, std::uint8_t startlevel, std::uint8_t maxzoom);
double latRad(double latitude);
std::int32_t zoom(double mappx, double worldpx, double fraction);
std::int32_t googlegetzoomlevel(const afloatrect& bounds, const TPoint& mapsize);

// ---------------------------------------------------------------- encoded polylines

QString googlepolylinedecode(const QString& encodedstr, googlepolylineresulttype resulttype);

// ---------------------------------------------------------------- map view extents

afloatrect expandmapextents(const afloatrect& extent, const TPoint& viewsize, const TRect& pixelgap);
// The inner area in which a followed point may move without the map moving.
afloatrect shrinktonewbounds(const afloatrect& extent, const TPoint& viewsize, const TRect& pixelgap);
afloatrect movemap_ex(const afloatpoint& oldpoint, const afloatpoint& newpoint, const afloatrect& extent,
                      const TPoint& viewsize, const TRect& pixelgap);
// Shows the object extent with its margins; with gmzoom > 0 settles, where it
// can, on that web-map zoom level.
afloatrect movemap(const afloatrect& objectextent, const afloatrect& currentextent, const TRect& viewrect,
                   const TRect& pixelgap, std::uint8_t gmzoom);
// Pans just enough to show the point with its margins.
afloatrect movemap(const afloatpoint& point, const afloatrect& currentextent, const TRect& viewrect,
                   const TRect& pixelgap);
afloatrect centermap(const afloatpoint& point, const afloatrect& extent);
afloatrect increaseextents(const afloatrect& extent, const TRect& metres);
afloatrect increaseextent(const afloatrect& extent, const TPoint& viewsize, const TRect& pixelgap);
// s.x shrinks east-west and s.y north-south, in metres, on both sides.
afloatrect shrinkextent(const afloatrect& extent, const TPoint& shrink);
