#include "platform/mapcanvas/mapgeometry.h"

#include <gtest/gtest.h>

using namespace vo::mapcanvas;

TEST(MapGeometry, LineWithinAnExtentCountsItsBounds)
{
    const mapextent square{0, 0, 10, 10};
    EXPECT_TRUE(linewithin({{{0, 0}, {10, 10}}, {{5, 5}, {10, 0}}}, square));
    EXPECT_FALSE(linewithin({{{1, 1}, {5, 5}}, {{5, 5}, {10.0001, 5}}}, square));
    EXPECT_TRUE(linewithin({}, square));
}

TEST(MapGeometry, LineIsCutWhereItCrossesTheOutlineAndStretchesEndOnIt)
{
    const std::vector<mappart> square = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    // In from the west, out to the east: three stretches, the middle one inside
    // with its ends exactly on the two edges.
    std::vector<mappart> stretches = splitlineoncross({{{-5, 3}, {4, 3.3}, {15, 7.1}}}, square);
    ASSERT_EQ(stretches.size(), 3u);
    EXPECT_EQ(stretches[0].front(), (mappoint{-5, 3}));
    EXPECT_EQ(stretches[1].front().x, 0.0);
    EXPECT_EQ(stretches[1][1], (mappoint{4, 3.3}));
    EXPECT_EQ(stretches[1].back().x, 10.0);
    EXPECT_EQ(stretches[2].back(), (mappoint{15, 7.1}));
    EXPECT_TRUE(linewithin({stretches[1]}, mapextent{0, 0, 10, 10}));

    // A part that meets no edge comes back whole; a one-point part is dropped.
    stretches = splitlineoncross({{{2, 2}, {3, 3}}, {{20, 20}}}, square);
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_EQ(stretches[0], (mappart{{2, 2}, {3, 3}}));
}

TEST(MapGeometry, AreaAndCentroidOfPolygonsWithSeveralParts)
{
    const mappart outer{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const mappart hole{{4, 4}, {4, 6}, {6, 6}, {6, 4}};      // inside the outer ring
    const mappart second{{20, 0}, {22, 0}, {22, 2}, {20, 2}}; // a second island
    EXPECT_DOUBLE_EQ(polygonarea({outer}), 100);
    EXPECT_DOUBLE_EQ(polygonarea({outer, hole}), 96);
    EXPECT_DOUBLE_EQ(polygonarea({outer, hole, second}), 100);
    // Ring direction does not matter.
    EXPECT_DOUBLE_EQ(polygonarea({{{0, 0}, {0, 10}, {10, 10}, {10, 0}}}), 100);

    EXPECT_EQ(polygoncentroid({outer, hole}), (mappoint{5, 5}));
    // Island weights: 100 at (5, 5) and 4 at (21, 1).
    const mappoint c = polygoncentroid({outer, second});
    EXPECT_NEAR(c.x, (100 * 5 + 4 * 21) / 104.0, 1e-12);
    EXPECT_NEAR(c.y, (100 * 5 + 4 * 1) / 104.0, 1e-12);
    // No area: the middle of its extent.
    EXPECT_EQ(polygoncentroid({{{0, 0}, {4, 0}, {2, 0}}}), (mappoint{2, 0}));
}
