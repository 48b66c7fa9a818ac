/*
 * Checks the stopwatch's running state, its zero reading when not started, and the text form of an
 * elapsed time.
 */
#include "data/stopwatch.h"

#include <gtest/gtest.h>

TEST(StopWatch, StartedOnCreateThenStopped)
{
    TStopWatch w(true);
    EXPECT_TRUE(w.IsRunning());
    w.Stop();
    EXPECT_FALSE(w.IsRunning());
    EXPECT_GE(w.GetElapsedTicks(), 0);
    // A loose upper bound, so a slow machine does not fail the test.
    EXPECT_LT(w.GetElapsedMilliseconds(), 10000u);
    EXPECT_GT(w.Frequency(), 0);
}

TEST(StopWatch, NotStartedHasNothingElapsed)
{
    TStopWatch w(false);
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.GetElapsedTicks(), 0);
    EXPECT_EQ(w.GetElapsed(), QStringLiteral("0 days, 00:00:00.0"));
}

TEST(StopWatch, ElapsedText)
{
    struct Case { std::uint64_t ms; const char* text; };
    const Case cases[] = {
        {90061500, "1 days, 01:01:01.500"},
        {0, "0 days, 00:00:00.0"},
        {5, "0 days, 00:00:00.5"},
        {86399999, "0 days, 23:59:59.999"},
        {86400000ull * 40 + 61000, "40 days, 00:01:01.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TStopWatch::elapsedtext(c.ms), QString::fromLatin1(c.text)) << c.ms;
}
