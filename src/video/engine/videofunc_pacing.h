#pragma once
// What the players share when they pace the frames of a file or buffer to
// their own times: the packet time stamp form (8 bytes little-endian, ms) and
// the pacer that turns the times of two frames into the wait between them.

#include "foundation/strfunc_dates.h"

#include <cstdint>
#include <functional>
#include <memory>

class TStopWatch;
class zqcardinalmoveaverageobject;

// A time as whole milliseconds: its date to the second plus the milliseconds kept beside it.
std::int64_t videoframemilliseconds(const aMSDNDateStructure& t);
void putvideopacketstamp(char* at, std::int64_t v);
std::int64_t getvideopacketstamp(const char* at);

// Measures how long a frame took since the last one was let through and
// answers how long to wait before the next: the rest of the frames' own gap
// within a second (an unusually long rest is replaced by the moving average
// of the last 10), five averages across a whole second, 500 ms across more.
class avideoframepacer
{
public:
    avideoframepacer();
    ~avideoframepacer();
    // The measure's clock in ms; empty: the stopwatch.
    std::function<std::int64_t()> clock;
    // The first frame: the average is cleared and the measure starts.
    void reset();
    // The wait (ms) before the frame at current (ms) after the one at previous;
    // -1 when it is already due. Call restart once it has been waited.
    int waitbefore(std::int64_t previous, std::int64_t current);
    void restart();

private:
    std::uint64_t stopandread();
    std::unique_ptr<TStopWatch> fstopwatch;
    std::unique_ptr<zqcardinalmoveaverageobject> faverage;
    std::uint32_t faveragemilliseconds = 0;
    std::int64_t ffakestart = 0;
};
