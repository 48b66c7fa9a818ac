/*
 * Turns the times of two successive frames into the wait between them, and packs times in ms into
 * the 8-byte stamps placed before a frame's data. The pacer works as a cycle: reset for the first
 * frame, then for a later one waitbefore reads the time already used, and restart begins the next
 * measure once the wait is over.
 */
#include "video/engine/videofunc_pacing.h"

#include "data/stopwatch.h"
#include "foundation/strfunc_clickcontrol.h"

#include <algorithm>

std::int64_t videoframemilliseconds(const aMSDNDateStructure& t)
{
    return zqDateTimeToMilliseconds(t.Date) + std::int64_t(t.Microsecond);
}

void putvideopacketstamp(char* at, std::int64_t v)
{
    // Shifting an unsigned value fixes the byte order on any host: 258 is stored as 2, 1 and six
    // zeros.
    const auto u = std::uint64_t(v);
    for (int i = 0; i < 8; ++i)
        at[i] = char((u >> (8 * i)) & 0xFF);
}

std::int64_t getvideopacketstamp(const char* at)
{
    std::uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | std::uint8_t(at[i]);
    return std::int64_t(u);
}

avideoframepacer::avideoframepacer()
    : fstopwatch(std::make_unique<TStopWatch>()), faverage(std::make_unique<zqcardinalmoveaverageobject>(10))
{
}

avideoframepacer::~avideoframepacer() = default;

void avideoframepacer::reset()
{
    faveragemilliseconds = 0;
    faverage->reset();
    restart();
}

void avideoframepacer::restart()
{
    if (clock)
        ffakestart = clock();
    else
        fstopwatch->Start();
}

std::uint64_t avideoframepacer::stopandread()
{
    if (clock)
        return std::uint64_t(std::max<std::int64_t>(0, clock() - ffakestart));
    fstopwatch->Stop();
    return fstopwatch->GetElapsedMilliseconds();
}

int avideoframepacer::waitbefore(std::int64_t previous, std::int64_t current)
{
    const bool forward = current >= previous;
    const std::int64_t gap = (forward ? current - previous : previous - current) / 1000;
    const std::uint64_t elapsed = stopandread();
    int result = 500;
    if (forward && gap == 0) {
        const std::int64_t delta = current == previous ? 25 : current - previous;
        if (std::int64_t(elapsed) >= delta) {
            result = -1;
        } else {
            // wait is above zero here, so dividing by it is defined. With an average of 40, a wait
            // of 160 (25%) is kept and averaged; 200 (20%) becomes 40 but still enters the
            // average; 500 (8%) becomes 40 and is left out.
            std::uint32_t wait = std::uint32_t(delta - std::int64_t(elapsed));
            const double avg = faveragemilliseconds;
            if (faveragemilliseconds == 0 || avg / wait * 100.0 >= 25.0) {
                faveragemilliseconds = faverage->AddNewValue(wait);
            } else {
                // Unusually long: the average is waited instead.
                const std::uint32_t longwait = wait;
                wait = faveragemilliseconds;
                if (avg / longwait * 100.0 >= 10.0)
                    faveragemilliseconds = faverage->AddNewValue(longwait);
            }
            result = int(wait);
        }
    } else if (forward && gap == 1) {
        // Zero while no average exists yet.
        result = int(5 * faveragemilliseconds);
    }
    return result;
}
