/*
 * Measures an interval as two stamps of the monotonic clock. The constructor fixes how many ticks
 * make a second, Start and Stop each take a stamp in that unit, and the elapsed methods work on
 * the difference. Read them after Stop, since a running watch still holds its old stop stamp.
 */
#include "data/stopwatch.h"

#include <chrono>

namespace {

using counter = std::chrono::steady_clock;

} // namespace

TStopWatch::TStopWatch(bool startOnCreate)
{
    fIsRunning = false;
    // The monotonic clock is the high-resolution counter; its tick is a fixed
    // fraction of a second.
    fIsHighResolution = counter::is_steady;
    fFrequency = fIsHighResolution ? std::int64_t(counter::period::den / counter::period::num) : 1000;
    if (fFrequency <= 0)
        fFrequency = 1000;
    if (startOnCreate)
        Start();
}

void TStopWatch::Start()
{
    fStartCount = SetTickStamp();
    fIsRunning = true;
}

void TStopWatch::Stop()
{
    fStopCount = SetTickStamp();
    fIsRunning = false;
}

std::int64_t TStopWatch::GetElapsedTicks() const
{
    return fStopCount - fStartCount;
}

std::uint64_t TStopWatch::GetElapsedMilliseconds() const
{
    // Split so that a long interval on a fine counter does not overflow.
    const std::int64_t ticks = GetElapsedTicks();
    // Whole seconds and the remainder are scaled apart: at 1000000000 ticks a second, 1500000000
    // ticks give 1 * 1000 + 500000000 * 1000 / 1000000000 = 1500.
    const std::int64_t ms = (ticks / fFrequency) * 1000 + (ticks % fFrequency) * 1000 / fFrequency;
    return std::uint64_t(ms);
}

QString TStopWatch::GetElapsed() const
{
    return elapsedtext(GetElapsedMilliseconds());
}

QString TStopWatch::elapsedtext(std::uint64_t milliseconds)
{
    constexpr std::uint64_t msperday = 86400000;
    const std::uint64_t days = milliseconds / msperday;
    std::uint64_t rest = milliseconds % msperday;
    const std::uint64_t h = rest / 3600000;
    rest %= 3600000;
    const std::uint64_t n = rest / 60000;
    rest %= 60000;
    const std::uint64_t s = rest / 1000;
    const std::uint64_t z = rest % 1000;
    // Milliseconds are not padded, so 5 ms ends in .5.
    return QStringLiteral("%1 days, %2:%3:%4.%5")
        .arg(days)
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(n, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .arg(z);
}

std::int64_t TStopWatch::SetTickStamp() const
{
    if (fIsHighResolution)
        return std::int64_t(counter::now().time_since_epoch().count());
    // Stamps must be in the unit of fFrequency, here 1000 a second.
    return std::chrono::duration_cast<std::chrono::milliseconds>(counter::now().time_since_epoch()).count();
}
