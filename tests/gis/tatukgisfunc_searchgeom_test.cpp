#include "gis/tatukgisfunc_searchgeom.h"

#include <gtest/gtest.h>

TEST(DistanceToLine, FootOnTheSegmentOrTheNearerEnd)
{
    // A road along the equator from 0 to 0.01 degrees east (about 1.1 km).
    const alineparts road = {{{0.0, 0.0}, {0.01, 0.0}}};

    // 0.001 degrees north of its middle: the foot is on the road, about 111 m.
    adistancetolineresult r = tatuk_distancetoline(road, {0.005, 0.001});
    ASSERT_TRUE(r.found);
    EXPECT_NEAR(r.distance, Distance(0.005, 0.0, 0.005, 0.001, dum), 0.5);
    EXPECT_NEAR(r.nearestpoint.x, 0.005, 1e-6);
    EXPECT_EQ(r.segment, 1);

    // Beyond its eastern end: the end itself.
    r = tatuk_distancetoline(road, {0.02, 0.0});
    ASSERT_TRUE(r.found);
    EXPECT_DOUBLE_EQ(r.nearestpoint.x, 0.01);
    EXPECT_DOUBLE_EQ(r.distance, Distance(0.01, 0.0, 0.02, 0.0, dum));

    // A north-south road: the constant longitude does not fail the foot.
    r = tatuk_distancetoline({{{1.0, 0.0}, {1.0, 0.01}}}, {1.001, 0.005});
    ASSERT_TRUE(r.found);
    EXPECT_NEAR(r.nearestpoint.y, 0.005, 1e-6);
}

TEST(DistanceToLine, SegmentsAreCountedOverPartsAndDegenerateLinesAreNotFound)
{
    const alineparts road = {{{0.0, 0.0}, {0.01, 0.0}}, {{0.0, 0.1}, {0.005, 0.1}, {0.01, 0.1}}};
    const adistancetolineresult r = tatuk_distancetoline(road, {0.008, 0.099});
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.segment, 3);  // the second segment of the second part

    EXPECT_FALSE(tatuk_distancetoline({{{2.0, 2.0}, {2.0, 2.0}, {2.0, 2.0}}}, {2.0, 2.0}).found);
    EXPECT_FALSE(tatuk_distancetoline({{{2.0, 2.0}}}, {2.0, 2.0}).found);
    EXPECT_FALSE(tatuk_distancetoline({}, {2.0, 2.0}).found);
}

// ---------------------------------------------------------------- the layer tests

#include <memory>

namespace {

using vo::mapcanvas::fieldkind;
using vo::mapcanvas::mappart;
using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;

const afloatpoint kP{18.45, -33.5};

// A point so many metres north and east of kP.
afloatpoint offset(double northm, double eastm)
{
    const double perlat = Distance(kP.x, kP.y, kP.x, kP.y + 0.01, dum) / 0.01;
    const double perlon = Distance(kP.x, kP.y, kP.x + 0.01, kP.y, dum) / 0.01;
    return {kP.x + eastm / perlon, kP.y + northm / perlat};
}

// An in-memory layer of one level with fields NAME, SUBURB and arearadius.
std::unique_ptr<tmaplayer> searchlayer(descdeftypes level, int radius, int mindistance, const QString& fields)
{
    auto layer = std::make_unique<tmaplayer>(QStringLiteral("test"));
    layer->addfield({QStringLiteral("NAME"), fieldkind::text, 40, 0});
    layer->addfield({QStringLiteral("SUBURB"), fieldkind::text, 40, 0});
    layer->addfield({QStringLiteral("arearadius"), fieldkind::number, 10, 0});
    auto info = std::make_unique<asearchlayerinfoobject>();
    info->searchtype = level;
    info->searchstring = fields;
    info->searchradius = radius;
    info->mindistance = mindistance;
    layer->setuserobject(std::move(info));
    return layer;
}

tmapshape* add(tmaplayer& layer, shapetype type, const std::vector<mappart>& parts, const QString& name,
               const QVariant& radius = QVariant())
{
    tmapshape* s = layer.createshape(type);
    s->setparts(parts);
    s->setfield(QStringLiteral("NAME"), name);
    if (radius.isValid())
        s->setfield(QStringLiteral("arearadius"), radius);
    return s;
}

mappart at(const afloatpoint& p)
{
    return {{p.x, p.y}};
}

} // namespace

TEST(SearchGeometry, PointsOfInterestKeepToTheirOwnRadiusAndTheFirstMetWins)
{
    auto layer = searchlayer(ddtpointofinterest, 10, 0, QStringLiteral("<2>NAME</2>"));
    add(*layer, shapetype::point, {at(offset(40, 0))}, QStringLiteral("Too small"), 25);
    asearchlevelresult r;
    checkforpoints(*layer, ddtpointofinterest, kP, r);
    EXPECT_TRUE(r.name.isEmpty());

    // The 5000 m square of the level, not the layer's 10 m radius.
    add(*layer, shapetype::point, {at(offset(0, 40))}, QStringLiteral("Depot 4"), 50);
    add(*layer, shapetype::point, {at(offset(0, -40))}, QStringLiteral("Depot 5"), 50);
    checkforpoints(*layer, ddtpointofinterest, kP, r);
    EXPECT_EQ(r.name, QStringLiteral("Depot 4"));
    EXPECT_NEAR(r.best, 40, 0.5);
    EXPECT_NEAR(r.centroid.x, offset(0, 40).x, 1e-12);

    // A radius that is not a number fails the test; what was taken stays.
    add(*layer, shapetype::point, {at(offset(0, 1))}, QStringLiteral("Broken"), QStringLiteral("wide"));
    EXPECT_THROW(checkforpoints(*layer, ddtpointofinterest, kP, r), std::exception);
    EXPECT_EQ(r.name, QStringLiteral("Depot 4"));
}

TEST(SearchGeometry, TownPointFarAwayIsWordedWithDistanceAndDirection)
{
    auto layer = searchlayer(ddttown, 20000, 0, QStringLiteral("<9>NAME</9>"));
    add(*layer, shapetype::point, {at(offset(-8485, -8485))}, QStringLiteral("Springfield"));
    asearchlevelresult r;
    checkforpoints(*layer, ddttown, kP, r);
    ASSERT_EQ(r.name, QStringLiteral("Springfield"));
    EXPECT_NEAR(r.best, 12000, 20);

    ttatuksearchlevelobject level;
    level.status = ssfound;
    level.searchresult = r.name;
    level.searchdistance = r.best;
    level.searchcentroid = r.centroid;
    adescsentence sentence{kP, mfmetric, QString()};
    EXPECT_EQ(addtodescription(level, ddttown, QString(), true, sentence),
              distancelabel(r.best, mfmetric) + QStringLiteral(" North East of Springfield"));
}

TEST(SearchGeometry, RoadsAreMeasuredOnlyOverStretchesInsideTheSquare)
{
    const int radius = 500;
    auto layer = searchlayer(ddtroad, radius, 30, QStringLiteral("<5>NAME</5><8>SUBURB</8>"));
    // One road of two parts: one just outside the square's north edge (about
    // 525 m away), one inside near its north-east corner (about 636 m away).
    const afloatpoint o1 = offset(525, -100), o2 = offset(525, 100);
    const afloatpoint i1 = offset(425, 475), i2 = offset(475, 425);
    tmapshape* road = add(*layer, shapetype::arc, {{{o1.x, o1.y}, {o2.x, o2.y}}, {{i1.x, i1.y}, {i2.x, i2.y}}},
                          QStringLiteral("Main Road"));
    road->setfield(QStringLiteral("SUBURB"), QStringLiteral("Riverton"));
    asearchlevelresult r;
    checkforlines(*layer, ddtroad, kP, r);
    ASSERT_EQ(r.name, QStringLiteral("Main Road"));
    EXPECT_NEAR(r.best, Distance(kP.x, kP.y, offset(450, 450).x, offset(450, 450).y, dum), 2);
    EXPECT_EQ(r.catchdistance, 30u);
    EXPECT_EQ(r.extra, QStringLiteral("<8>Riverton</8>"));

    // A road crossing the square is cut at its outline and measured inside; one
    // without a name is the unnamed road.
    const afloatpoint w = offset(100, -2000), e = offset(100, 2000);
    add(*layer, shapetype::arc, {{{w.x, w.y}, {e.x, e.y}}}, QString());
    checkforlines(*layer, ddtroad, kP, r);
    EXPECT_EQ(r.name, QStringLiteral("Unnamed Road"));
    EXPECT_NEAR(r.best, 100, 1);
    EXPECT_TRUE(r.extra.isEmpty());
}

TEST(SearchGeometry, SmallestAreaHoldingThePositionWinsAndUnnamedAreasArePassedOver)
{
    auto layer = searchlayer(ddtsuburb, 500, 0, QStringLiteral("<8>NAME</8>"));
    const auto box = [](double half) {
        return std::vector<mappart>{
            {{kP.x - half, kP.y + half}, {kP.x + half, kP.y + half}, {kP.x + half, kP.y - half}, {kP.x - half, kP.y - half}}};
    };
    add(*layer, shapetype::polygon, box(0.001), QString());
    add(*layer, shapetype::polygon, box(0.2), QStringLiteral("Greater Riverton"));
    add(*layer, shapetype::polygon, box(0.05), QStringLiteral("Riverton"));
    add(*layer, shapetype::polygon, {{{19, -33}, {19.1, -33}, {19.1, -33.1}}}, QStringLiteral("Elsewhere"));
    tmaplayer scratch;
    tmapshape* here = scratch.createshape(shapetype::point);
    here->addpoint({kP.x, kP.y});
    asearchlevelresult r;
    checkforpolys(*layer, ddtsuburb, kP, *here, r);
    EXPECT_EQ(r.name, QStringLiteral("Riverton"));
    EXPECT_NEAR(r.best, 0.01, 1e-12);
    EXPECT_EQ(r.centroid.x, descnocentroid);
}

TEST(SearchGeometry, LayerWithoutItsLevelsNameFieldIsNotSearched)
{
    auto layer = searchlayer(ddtsuburb, 500, 0, QStringLiteral("<5>NAME</5>"));
    add(*layer, shapetype::point, {at(kP)}, QStringLiteral("Here"));
    asearchlevelresult r;
    checkforpoints(*layer, ddtsuburb, kP, r);
    EXPECT_TRUE(r.name.isEmpty());
}
