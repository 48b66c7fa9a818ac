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
