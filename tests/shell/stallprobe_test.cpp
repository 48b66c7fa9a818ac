#include "shell/stallprobe.h"

#include <gtest/gtest.h>

#include <vector>

// Ticks are fed by hand: the probe's arithmetic, not the machine's timing.
TEST(StallProbe, EachWindowReportsItsLongestGapBeyondTheTickInterval)
{
    std::vector<astallprobe::twindow> seen;
    astallprobe probe([&](const astallprobe::twindow& w) { seen.push_back(w); }, 10, 1000);
    const std::vector<qint64> ticks = {
        0, 10, 20, 150, 160,   // window 0: one gap of 130 ms, 120 beyond the interval
        1005, 1015, 1020,      // window 1: the gap from 160 ends here (835 beyond)
        2500,                  // a gap ending in window 2 (1470 beyond)
        4100,                  // a gap over window 3 counts in window 4, where it ended
    };
    for (qint64 t : ticks)
        probe.tick(t);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].index, 0);
    EXPECT_EQ(seen[0].longestms, 120);
    EXPECT_EQ(seen[1].longestms, 835);
    EXPECT_EQ(seen[2].longestms, 1470);
    EXPECT_EQ(seen[3].index, 3);
    EXPECT_EQ(seen[3].longestms, 0);
    EXPECT_EQ(probe.longestoverall(), 1590);
}
