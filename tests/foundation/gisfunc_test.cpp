/*
 * Checks the map arithmetic with hand-worked numbers: plane geometry, coordinate texts and packed
 * forms, distances and bearings on a sphere, web map zoom levels, and the moving of a map view.
 * The functions are called directly and compared within tolerances that fit their rounding. The
 * view tests at the end share a fixture with a one-degree extent on a 1000 pixel map, so that
 * degrees convert easily into pixels.
 */
#include "foundation/GISFunc.h"
#include "foundation/strfunc_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Arguments run left, top, right, bottom. Top is the northern edge and so the larger y, the
// reverse of the screen rectangles below.
afloatrect R(double l, double t, double r, double b) { return setfloatrect(l, t, r, b); }
afloatpoint P(double x, double y) { return setfloatpoint(x, y); }

} // namespace

// ---------------------------------------------------------------- points and rectangles

TEST(GISFuncGeometry, ContainmentAndOverlapOfExtents)
{
    const afloatrect a = R(0, 10, 10, 0);
    EXPECT_TRUE(checkwithin(a, P(10, 5)));   // on the eastern edge
    EXPECT_TRUE(checkwithin(a, P(0, 0)));    // on a corner
    EXPECT_FALSE(checkwithin(a, P(10.000001, 5)));

    // The two rectangles have only the line x = 10 in common, which counts as overlap; starting at
    // 11 leaves a gap.
    const afloatrect sharesedge = R(10, 10, 20, 0);
    EXPECT_TRUE(checkRectWithin(a, sharesedge));
    EXPECT_FALSE(checkRectWithin(a, R(11, 10, 20, 0)));
    // A cross: no corner of either lies inside the other, the edges cross.
    EXPECT_TRUE(checkRectWithin(R(4, 20, 6, -10), R(-10, 6, 20, 4)));

    EXPECT_EQ(overlappercent(a, a), 100);
    EXPECT_EQ(overlappercent(a, R(20, 10, 30, 0)), 0);
    // a quarter of each
    EXPECT_EQ(overlappercent(a, R(5, 5, 15, -5)), 25);

    // The shared part is x 5 to 10 and y 0 to 5, an area of 25 out of 100, which is also where the
    // 25 percent above comes from.
    const afloatrect o = overlapRect(a, R(5, 5, 15, -5));
    EXPECT_DOUBLE_EQ(o.left, 5);
    EXPECT_DOUBLE_EQ(o.top, 5);
    EXPECT_DOUBLE_EQ(o.right, 10);
    EXPECT_DOUBLE_EQ(o.bottom, 0);

    // The order of arguments matters: the outer rectangle comes first.
    EXPECT_TRUE(rectiswithinrect(a, R(1, 9, 9, 1)));
    EXPECT_FALSE(rectiswithinrect(R(1, 9, 9, 1), a));
}

TEST(GISFuncGeometry, ScreenRectangles)
{
    // Screen edges count as inside too: both rectangles contain x = 10, while 11 is one pixel too
    // far.
    EXPECT_TRUE(checkScreenRectWithin(TRect{0, 0, 10, 10}, TRect{10, 0, 20, 10}));
    EXPECT_FALSE(checkScreenRectWithin(TRect{0, 0, 10, 10}, TRect{11, 0, 20, 10}));
    const TRect o = overlapscreenRect(TRect{0, 0, 10, 10}, TRect{5, 5, 20, 20});
    EXPECT_EQ(o.left, 5);
    EXPECT_EQ(o.top, 5);
    EXPECT_EQ(o.right, 10);
    EXPECT_EQ(o.bottom, 10);
    const TRect none = overlapscreenRect(TRect{0, 0, 10, 10}, TRect{50, 50, 60, 60});
    // The bitwise or is 0 only if all four sides are 0, the result for rectangles that do not
    // meet.
    EXPECT_EQ(none.left | none.top | none.right | none.bottom, 0);
    EXPECT_TRUE(checkscreenwithin(TRect{0, 0, 10, 10}, TPoint{10, 10}));
}

// The result 0 means that a crossing was stored in the output, 255 that the segments are parallel
// and apart, and 1 that they overlap on one line. For 0 to 10 against 5 to 15 the stored x is 5,
// where the overlap starts.
TEST(GISFuncGeometry, SegmentIntersections)
{
    alongpoint out{};
    EXPECT_EQ(linescreenintersect(longpoint(0, 0), longpoint(10, 10), longpoint(0, 10), longpoint(10, 0), out), 0);
    EXPECT_EQ(out.x, 5);
    EXPECT_EQ(out.y, 5);
    // 2.5 rounds to the even 2
    EXPECT_EQ(linescreenintersect(longpoint(0, 0), longpoint(5, 5), longpoint(0, 5), longpoint(5, 0), out), 0);
    EXPECT_EQ(out.x, 2);
    EXPECT_EQ(linescreenintersect(longpoint(0, 0), longpoint(10, 0), longpoint(0, 5), longpoint(10, 5), out), 255);
    EXPECT_EQ(linescreenintersect(longpoint(0, 0), longpoint(10, 0), longpoint(5, 0), longpoint(15, 0), out), 1);
    EXPECT_EQ(out.x, 5);

    afloatpoint f{};
    EXPECT_EQ(lineintersect(P(0, 0), P(2, 2), P(0, 2), P(2, 0), f), 0);
    EXPECT_NEAR(f.x, 1, 1e-12);
    EXPECT_NEAR(f.y, 1, 1e-12);
    EXPECT_EQ(lineintersect(P(0, 0), P(2, 0), P(0, 1), P(2, 1), f), 255);
    // The second segment starts on the first: that start point, no computing.
    f = P(-7, -7);
    // The preset of (-7, -7) shows that the values below were written by this call and not left
    // over from the first one.
    EXPECT_EQ(lineintersect(P(0, 0), P(0, 2), P(0, 1), P(3, 5), f), 0);
    EXPECT_DOUBLE_EQ(f.x, 0);
    EXPECT_DOUBLE_EQ(f.y, 1);
}

TEST(GISFuncGeometry, PointOnLineUsesABearingWindow)
{
    EXPECT_TRUE(ispointonline(P(0, 0), P(0, 1), P(0, 0.5)));
    // Seen from the segment's start this point bears about 11.3 degrees, outside the 5 degrees
    // allowed on either side of north.
    EXPECT_FALSE(ispointonline(P(0, 0), P(0, 1), P(0.1, 0.5)));
    // The window around bearing 0 runs from 355 through north to 5.
    EXPECT_NEAR(LongLatAngle(P(0, 0), P(-0.001, 1)), 359.94, 0.01);
    // The point bears 0 and the segment 359.94. Compared as plain numbers they are almost 360
    // apart, so the window has to wrap at north.
    EXPECT_TRUE(ispointonline(P(0, 0), P(-0.001, 1), P(0, 0.5)));
    // On the bearing but beyond the segment's end.
    EXPECT_FALSE(ispointonline(P(0, 0), P(0, 1), P(0, 1.5)));
}

TEST(GISFuncGeometry, AreasCentroidsAndHelpers)
{
    EXPECT_DOUBLE_EQ(CalcRectArea(R(0, 1, 2, 0)), 2);
    const afloatpoint c = CalcRectCentroid(R(0, 1, 2, 0));
    EXPECT_DOUBLE_EQ(c.x, 1);
    EXPECT_DOUBLE_EQ(c.y, 0.5);
    // Top 0 lies below bottom 1, so the rectangle is inverted and gives (0, 0). A rectangle shrunk
    // to a single point is still valid and gives that point.
    const afloatpoint inverted = CalcRectCentroid(R(0, 0, 2, 1));
    EXPECT_DOUBLE_EQ(inverted.x, 0);
    EXPECT_DOUBLE_EQ(inverted.y, 0);
    const afloatpoint single = CalcRectCentroid(R(3, 4, 3, 4));
    EXPECT_DOUBLE_EQ(single.x, 3);
    EXPECT_DOUBLE_EQ(single.y, 4);

    // The remainder keeps the sign of its first argument, so a negative bearing is not brought
    // into 0 to 360 by this call.
    EXPECT_DOUBLE_EQ(mod2(-1, 360), -1);
    EXPECT_DOUBLE_EQ(mod2(370, 360), 10);

    // Longitudes are cut off at the limit, not wrapped: -190 becomes -180 and not 170.
    const afloatrect w = keepworldextents(R(-190, 10, -170, 0));
    EXPECT_DOUBLE_EQ(w.left, -180);
    EXPECT_DOUBLE_EQ(w.right, -170);
    const afloatrect n = keepworldextents(R(0, 95, 10, 80));
    EXPECT_DOUBLE_EQ(n.top, 90);
    EXPECT_DOUBLE_EQ(n.bottom, 80);

    // The corners may come in either order; the result is sorted, with the larger y as top.
    const afloatrect b = createblockrect(P(5, -1), P(2, 3));
    EXPECT_DOUBLE_EQ(b.left, 2);
    EXPECT_DOUBLE_EQ(b.right, 5);
    EXPECT_DOUBLE_EQ(b.top, 3);
    EXPECT_DOUBLE_EQ(b.bottom, -1);

    const afloatrect u = combinerects(R(0, 1, 1, 0), R(2, 5, 3, -2));
    EXPECT_DOUBLE_EQ(u.left, 0);
    EXPECT_DOUBLE_EQ(u.top, 5);
    EXPECT_DOUBLE_EQ(u.right, 3);
    EXPECT_DOUBLE_EQ(u.bottom, -2);

    const afloatrect x = checkextentexpand(R(0, 1, 1, 0), P(-1, 2));
    EXPECT_DOUBLE_EQ(x.left, -1);
    EXPECT_DOUBLE_EQ(x.top, 2);
    EXPECT_DOUBLE_EQ(x.right, 1);

    // The foot of the perpendicular from (1, 1) onto the x axis.
    const afloatpoint foot = ShortestPoint2LineDistance(P(0, 0), P(2, 0), P(1, 1));
    EXPECT_NEAR(foot.x, 1, 1e-5);
    EXPECT_NEAR(foot.y, 0, 1e-5);
}

// ---------------------------------------------------------------- coordinates and distances

TEST(GISFuncCoordinates, CoordinateTexts)
{
    // The value 200 reports a text that cannot be read. It lies outside the range of latitudes and
    // of longitudes, so it cannot be mistaken for a position. In the first case 57.56688 / 60 =
    // 0.959448 is added to 33, and S makes the sum negative.
    struct Case { bool lon; const char* text; double expect; };
    const Case cases[] = {
        {false, "33 57.56688 S", -33.959448},
        {false, "33 57 34.0128 S", -33.959448},
        {false, "33 57 34 X", 200},
        {false, "33 07 34 S", 200},  // minutes must read back as the integer text
        {false, "33 7.5 34 S", 200},
        {false, "33 7 34 s", -(33 + (7 + 34 / 60.0) / 60)},
        {false, "-33.9", -33.9},
        {false, "91", 200},
        {true, "181", 200},
        {true, "18 30 E", 18.5},
        {true, "18 60 E", 200},
        {true, "abc", 200},
        {true, "", 200},
        {true, "1 2", 200},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(txttodecimaldeg(c.lon, QString::fromUtf8(c.text)), c.expect, 1e-6) << c.text;

    EXPECT_DOUBLE_EQ(degminsectodecimal(10, 30, 0, QStringLiteral("N")), 10.5);
    EXPECT_DOUBLE_EQ(degminsectodecimal(10, 30, 0, QStringLiteral("W")), -10.5);

    // The last decimal is cut, not rounded: 57.56688 minutes are shown as 57.5668, and 34.0128
    // seconds as 34.012.
    EXPECT_EQ(decimaltodegminlabel(-33.959448, false), QString::fromUtf8("33°57.5668' S"));
    EXPECT_EQ(decimaltodegminseclabel(-33.959448, false), QString::fromUtf8("33°57'34.012\" S"));
    EXPECT_EQ(decimaltogarminlabel(18.5, true), QStringLiteral("E 18.500000"));
    // The last argument gives the decimals in the degree format, which puts longitude first. The
    // other format puts latitude first and prints six decimals although 0 is passed.
    EXPECT_EQ(geoposlabel(P(18.5, -33.25), cfdegree, 2), QStringLiteral("Long: 18.50, Lat: -33.25"));
    EXPECT_EQ(geoposlabel(P(18.5, -33.25), cfgarmin, 0), QStringLiteral("S 33.250000, E 18.500000"));
}

TEST(GISFuncCoordinates, PackedCoordinates)
{
    // Coordinates are packed as 30000 steps per degree, counted from -180 for longitude and -90
    // for latitude. Longitude 0 thus gives 180 x 30000 = 5400000, hex 5265C0, and latitude 90
    // gives the same number; the flag tells them apart.
    EXPECT_EQ(longlat2hex(0, true), QStringLiteral("5265C0"));
    EXPECT_DOUBLE_EQ(hex2longlat(QStringLiteral("5265C0"), true), 0);
    EXPECT_EQ(longlat2hex(-90, false), QStringLiteral("000000"));
    EXPECT_EQ(longlat2hex(90, false), QStringLiteral("5265C0"));
    EXPECT_DOUBLE_EQ(int2longlat(5400000 + 30000, true), 1);
    EXPECT_DOUBLE_EQ(hex2longlat(QStringLiteral("2932E0"), false), 0);
    EXPECT_DOUBLE_EQ(hex2longlat(QStringLiteral("5265c0"), true), 0);
    // Lower-case digits are accepted, but blanks, signs, a 0x prefix and an empty text must all
    // throw instead of being skipped or read as 0.
    for (const char* bad : {"", " 5265C0", "5265C0 ", "-5265C0", "+5265C0", "0x5265C0", "52 5C0"})
        EXPECT_THROW(hex2longlat(QString::fromLatin1(bad), true), EConvertError) << bad;
}

TEST(GISFuncCoordinates, DistancesAndBearings)
{
    // One degree along the equator is the radius times pi / 180, about 111305.56 m.
    const double degree = 6377338.5696922461 * std::numbers::pi / 180;
    EXPECT_NEAR(Distance(0, 0, 1, 0, dum), degree, 1e-6);
    EXPECT_NEAR(Distance(0, 0, 1, 0, dum), 111305.56, 0.01);
    EXPECT_NEAR(Distance(0, 0, 1, 0, duKm), 111.30556, 1e-5);
    // A unit outside the enumeration gives 0 rather than a distance in some default unit.
    EXPECT_EQ(Distance(0, 0, 1, 0, static_cast<TDistanceUnit>(7)), 0);

    // Bearings run clockwise from north, so east is 90 and south 180.
    EXPECT_NEAR(LongLatAngle(P(0, 0), P(1, 0)), 90, 1e-9);
    EXPECT_NEAR(LongLatAngle(P(0, 0), P(0, -1)), 180, 1e-9);

    // One arc minute north is 1852 m on anglepoint's sphere.
    const afloatpoint north = anglepoint(P(10, 0), 0, 1852);
    EXPECT_NEAR(north.y, 1.0 / 60, 1e-12);
    EXPECT_NEAR(north.x, 10, 1e-12);
    // The longitude wraps past the date line.
    EXPECT_LT(anglepoint(P(179.99, 0), 90, 5000).x, -179);
    // The same step with this function stays above 180, so its callers must be ready for
    // longitudes past the date line.
    EXPECT_GT(googleanglepoint(P(179.99, 0), 90, 5000).x, 180);

    const afloatrect sq = Distancerect(P(0, 0), 2);
    EXPECT_NEAR(sq.top, -sq.bottom, 1e-12);
    // The rectangle measures 2 km from top to bottom on a slightly smaller sphere than the one
    // Distance uses. The ratio of the two radii turns the 2000 m into about 2001.5 m.
    EXPECT_NEAR(Distance(0, sq.top, 0, sq.bottom, dum), 2000 * 6377338.5696922461 / 6372563.921399489, 1e-3);
    EXPECT_DOUBLE_EQ(sq.topleft.x, sq.left);

    const afloatpoint wh = areadistance(R(0, 1, 1, 0));
    EXPECT_NEAR(wh.y, degree, 1e-6);
    EXPECT_NEAR(maxareadistance(R(0, 1, 1, 0)), degree, 1e-6);
}

TEST(GISFuncCoordinates, LabelsAndDirections)
{
    struct Case { double m; ameasureformat f; const char* text; };
    // The rounded number decides the unit: 999.4 m stays 999 m, but 999.5 m would round to 1000
    // and so becomes 1 km.
    const Case cases[] = {
        {999.4, mfmetric, "999 m"},   {999.5, mfmetric, "1 km"},       {1234567, mfmetric, "1,235 km"},
        {1000, mfimperial, "3281 ft"}, {1609.4, mfimperial, "1 mi"},    {0, mfmetric, "0 m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(distancelabel(c.m, c.f), QString::fromUtf8(c.text)) << c.m;

    // The sides are 111.3 m and 55.7 m, and a unit common to both is written once. In the next
    // case 11.1 km and 556.5 m need different units, so each side carries its own.
    EXPECT_EQ(arealabel(P(0, 0), P(0.001, 0.0005), mfmetric), QStringLiteral("111 x 56 m"));
    EXPECT_EQ(arealabel(P(0, 0), P(0.1, 0.005), mfmetric), QStringLiteral("11 km x 557 m"));

    // With true, the angle is given as degrees away from north, so 270 becomes 360 - 270 = 90 to
    // the west.
    EXPECT_EQ(txtdirection(270, true), QStringLiteral("90 degrees West of North"));
    EXPECT_EQ(txtdirection(90, true), QStringLiteral("90 degrees East of North"));
    EXPECT_EQ(txtdirection(360, true), QStringLiteral("North"));
    EXPECT_EQ(txtdirection(180, true), QStringLiteral("South"));
    EXPECT_EQ(txtdirection(45, false), QStringLiteral("North East"));
    // The sector for north is wider than an even eighth, which would end at 22.5 degrees: 23 and
    // 337 still count as north.
    EXPECT_EQ(txtdirection(23, false), QStringLiteral("North"));
    EXPECT_EQ(txtdirection(337, false), QStringLiteral("North"));
    EXPECT_EQ(txtdirection(250, false), QStringLiteral("West"));
}

TEST(GISFuncCoordinates, WebMapZoom)
{
    EXPECT_NEAR(googlemetersperpixel(0, 0), 156543.03, 0.01);
    // Level 9 spreads 256 x 2^9 = 131072 pixels over 360 degrees, about 364 per degree, which fits
    // into 512; level 10 would need 728. Ten degrees take about 455 pixels at level 6.
    EXPECT_EQ(googlegetzoomlevel(R(-0.5, 0.5, 0.5, -0.5), TPoint{512, 512}), 9);
    EXPECT_EQ(googlegetzoomlevel(R(-5, 5, 5, -5), TPoint{512, 512}), 6);

    double px = -1;
    // 1000 m over 100 px wants 10 m per pixel or less: level 14 (9.55 m).
    EXPECT_EQ(googlegetzoomfordistance(P(0, 0), 1000, 100, px, 0, 21), 14);
    EXPECT_NEAR(px, googlemetersperpixel(0, 14), 1e-9);
    // The highest allowed level caps the answer, and px then reports the scale of that level, not
    // the one asked for.
    EXPECT_EQ(googlegetzoomfordistance(P(0, 0), 1000, 100, px, 0, 10), 10);
    EXPECT_NEAR(px, googlemetersperpixel(0, 10), 1e-9);
    // A lowest level above the highest leaves nothing to choose from: the result is 99 and px is
    // set to 0.
    EXPECT_EQ(googlegetzoomfordistance(P(0, 0), 1000, 100, px, 12, 10), 99);
    EXPECT_EQ(px, 0);
}

TEST(GISFuncCoordinates, EncodedPolylines)
{
    const QString encoded = QStringLiteral("_p~iF~ps|U_ulLnnqC_mqNvxq`@");
    // JSON output names latitude first, while the two other formats write longitude before
    // latitude.
    EXPECT_EQ(googlepolylinedecode(encoded, gprtjson),
              QStringLiteral("[{\"lat\":38.5,\"lng\":-120.2},{\"lat\":40.7,\"lng\":-120.95},"
                             "{\"lat\":43.252,\"lng\":-126.453}]"));
    EXPECT_EQ(googlepolylinedecode(encoded, gprtgooglestring),
              QStringLiteral("-120.2,38.5;-120.95,40.7;-126.453,43.252"));
    EXPECT_EQ(googlepolylinedecode(encoded, gprtxml),
              QStringLiteral("<R0>-120.2,38.5</R0><R1>-120.95,40.7</R1><R2>-126.453,43.252</R2>"));
    // A point cut short by the end of the text is not produced.
    EXPECT_EQ(googlepolylinedecode(QStringLiteral("_p~iF~ps|U_ulL"), gprtgooglestring),
              QStringLiteral("-120.2,38.5"));
    EXPECT_EQ(googlepolylinedecode(QString(), gprtjson), QStringLiteral("[]"));
}

// ---------------------------------------------------------------- map view extents

namespace {

// A one-degree view over a 1000 x 1000 pixel map with 50-pixel margins.
struct ViewFixture : ::testing::Test
{
    const afloatrect extent = R(18, -33, 19, -34);
    const TPoint view{1000, 1000};
    const TRect viewrect{0, 0, 1000, 1000};
    const TRect gap{50, 50, 50, 50};
    const double mlat = -33.5;
    // metres per pixel east-west
    double mx() const { return Distance(18, mlat, 19, mlat, dum) / 1000; }
    // Converts a span of longitude at the middle latitude into map pixels. The full degree gives
    // 1000, so 0.05 degrees are 50 pixels, one margin.
    double px(double lon1, double lon2) const { return Distance(lon1, mlat, lon2, mlat, dum) / mx(); }
};

} // namespace

using GISFuncExtents = ViewFixture;

TEST_F(GISFuncExtents, FollowedPointInsideTheInnerAreaKeepsTheExtent)
{
    // The new point is about 600 pixels from the western edge, within the 50 to 950 that the
    // margins leave free.
    const afloatrect r = movemap_ex(P(18.5, -33.5), P(18.6, -33.4), extent, view, gap);
    EXPECT_DOUBLE_EQ(r.left, extent.left);
    EXPECT_DOUBLE_EQ(r.right, extent.right);
    EXPECT_DOUBLE_EQ(r.top, extent.top);
    EXPECT_DOUBLE_EQ(r.bottom, extent.bottom);

    const afloatrect inner = shrinktonewbounds(extent, view, gap);
    EXPECT_NEAR(px(extent.left, inner.left), 50, 0.2);
    const afloatrect outer = expandmapextents(extent, view, gap);
    EXPECT_NEAR(px(outer.left, extent.left), 50, 0.2);
    EXPECT_GT(outer.top, extent.top);
}

TEST_F(GISFuncExtents, JumpOfMoreThanAViewKeepsTheOldOffsets)
{
    const afloatpoint o = P(18.3, -33.6);
    const afloatpoint n = P(20.6, -33.6);
    // The jump of 2.3 degrees is wider than the view, so the left edge goes to about 20.6 - 0.3 =
    // 20.3.
    const afloatrect r = movemap_ex(o, n, extent, view, gap);
    // o's offset from the western edge was 0.3 degrees (300 px)
    EXPECT_NEAR(px(r.left, n.x), 300, 1.5);
    EXPECT_NEAR((r.right - r.left), 1.0, 0.005);
    // The tolerance of 100 m is just under one pixel, as a degree of latitude over 1000 pixels
    // gives about 111 m each.
    EXPECT_NEAR(Distance(18.5, n.y, 18.5, r.bottom, dum), Distance(18.5, o.y, 18.5, extent.bottom, dum), 100);
}

TEST_F(GISFuncExtents, EastwardMoveLooksAhead)
{
    const afloatpoint o = P(18.5, -33.5);
    const afloatpoint n = P(18.97, -33.5); // 470 px east, past the inner area
    const afloatrect r = movemap_ex(o, n, extent, view, gap);
    // The point lands at the western margin, with about 950 pixels of map ahead of it, so a steady
    // eastward move does not shift the view at every step.
    EXPECT_NEAR(px(r.left, n.x), 50, 0.5);
    EXPECT_NEAR(r.right - r.left, 1.0, 0.005);
    EXPECT_TRUE(checkwithin(r, n));
}

TEST_F(GISFuncExtents, MoveMapForAPoint)
{
    const afloatrect same = movemap(P(18.5, -33.5), extent, viewrect, gap);
    EXPECT_DOUBLE_EQ(same.left, extent.left);
    EXPECT_DOUBLE_EQ(same.top, extent.top);

    const afloatrect r = movemap(P(18.97, -33.5), extent, viewrect, gap);
    EXPECT_GT(r.left, extent.left);
    EXPECT_NEAR(r.right - r.left, 1.0, 0.005);
    // Without a previous point there is no direction to look ahead in. The view moves just far
    // enough to restore the margin, from 18..19 to about 18.02..19.02.
    EXPECT_NEAR(px(18.97, r.right), 50, 0.5);
    EXPECT_DOUBLE_EQ(r.top, extent.top);
    EXPECT_DOUBLE_EQ(r.bottom, extent.bottom);
}

TEST_F(GISFuncExtents, MoveMapForAnObject)
{
    const afloatrect wide = R(17, -33.3, 20, -33.7);
    const afloatrect r = movemap(wide, extent, viewrect, gap, 0);
    EXPECT_LT(r.left, 17);
    // The margins are measured at the old scale of 1000 pixels per degree, so the view grows to
    // about 16.95..20.05.
    EXPECT_NEAR(px(r.left, 17), 50, 0.5);
    EXPECT_NEAR(px(20, r.right), 50, 0.5);

    // A small object inside the view with its margins leaves the view alone.
    const afloatrect small = movemap(R(18.4, -33.4, 18.6, -33.6), extent, viewrect, gap, 0);
    EXPECT_DOUBLE_EQ(small.left, extent.left);

    // A small object outside is centred; asking for a zoom level below the
    // first one still ends.
    const afloatrect centred = movemap(R(21.4, -33.4, 21.6, -33.6), extent, viewrect, gap, 3);
    EXPECT_NEAR((centred.left + centred.right) / 2, 21.5, 0.01);
}

TEST_F(GISFuncExtents, ShrinkAndIncrease)
{
    const afloatrect s = shrinkextent(extent, TPoint{0, 100});
    EXPECT_DOUBLE_EQ(s.left, extent.left);
    EXPECT_DOUBLE_EQ(s.right, extent.right);
    EXPECT_LT(s.top, extent.top);
    EXPECT_GT(s.bottom, extent.bottom);
    // The point's values are metres, not pixels: a degree has 60 minutes of 1852 m each. The x of
    // 0 leaves the sides alone.
    EXPECT_NEAR((extent.top - s.top) * 60 * 1852, 100, 0.01);

    const afloatrect g = increaseextent(extent, view, TRect{0, 0, 0, 0});
    // The extent grows by 0.01 degrees even though all margins are 0.
    EXPECT_NEAR(extent.left - g.left, 0.01, 1e-12);
    EXPECT_NEAR(g.top - extent.top, 0.01, 1e-12);
    EXPECT_DOUBLE_EQ(g.topleft.x, g.left);

    const afloatrect c = centermap(P(10, 0), extent);
    EXPECT_NEAR((c.left + c.right) / 2, 10, 1e-9);
    // The width is kept in metres, not in degrees. A degree of longitude is longer at the equator
    // than at -33.5, so the centred view spans fewer degrees there.
    EXPECT_NEAR(Distance(c.left, 0, c.right, 0, dum), Distance(18, mlat, 19, mlat, dum) * 6377338.57 / 6366707.02,
                1);

    const afloatrect m = increaseextents(extent, TRect{1852, 0, 0, 0});
    EXPECT_LT(m.left, extent.left);
    EXPECT_DOUBLE_EQ(m.right, extent.right);
}
