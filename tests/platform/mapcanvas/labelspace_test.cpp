#include "platform/mapcanvas/mappaint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace vo::mapcanvas;

namespace {

bool labelspacescan(const std::vector<QRectF>& placed, const QRectF& r)
{
    for (const QRectF& o : placed)
        if (o.intersects(r))
            return false;
    return true;
}

} // namespace

// The space of placed labels answers as a scan of every placed label does,
// for labels placed through it and added to the list behind its back, of
// every size and place: touching edges, empty, inverted, huge, far off the
// screen and not finite.
TEST(LabelSpace, AnswersAsAScanOfEveryPlacedLabel)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QRectF odd[] = {{0, 0, 64, 64},    {64, 0, 10, 10},    {63.5, 63.5, 1, 1}, {10, 10, 0, 0},
                          {30, 30, -20, -5}, {-5000, -10, 1e4, 20}, {-1e9, -1e9, 5, 5}, {0, 0, inf, 5},
                          {nan, 0, 5, 5},    {200, 200, 1e7, 1e7}};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> at(-100, 2000), size(0, 150);
    tlabelspace space;
    std::vector<QRectF> placed;
    int answered = 0;
    for (int i = 0; i < 3000; ++i) {
        const QRectF r = i % 50 < 10 ? odd[i % 10] : QRectF(at(rng), at(rng) / 2, size(rng), size(rng) / 4);
        const bool free = labelspacescan(placed, r);
        ASSERT_EQ(space.isfree(placed, r), free) << i;
        if (free || i % 7 == 0)
            placed.push_back(r); // also the way another layer's labels come in
        answered += free;
    }
    EXPECT_GT(answered, 0);
    EXPECT_LT(answered, 3000);
}
