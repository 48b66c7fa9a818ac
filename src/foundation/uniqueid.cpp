/*
 * Hands out run-wide ids from two independent atomic counters, one behind getuniqueid and one
 * behind getpanelidentity, so threads may call in without a lock.
 */
#include "foundation/uniqueid.h"

#include "foundation/strfunc_dates.h"

#include <atomic>

namespace {

std::atomic<std::uint32_t> counter{0};

std::uint32_t nextcount()
{
    std::uint32_t current = counter.load();
    std::uint32_t next;
    // A failed exchange reloads current with the counter's present value, so next is worked out
    // afresh on the following round.
    do {
        next = current < 0xFFFFFF00u ? current + 1 : 1;
    } while (!counter.compare_exchange_weak(current, next));
    return next;
}

} // namespace

std::uint64_t getuniqueid()
{
    const std::uint32_t low = nextcount();
    return static_cast<std::uint64_t>(int64structure(date2int(Now()), low));
}

std::uint32_t uniqueno()
{
    return counter.load();
}

void setuniqueno(std::uint32_t value)
{
    counter.store(value);
}

std::uint32_t getpanelidentity()
{
    static std::atomic<std::uint32_t> panels{0};
    std::uint32_t id = panels.fetch_add(1) + 1;
    while (id == 0)  // after a wrap: skip the "none" value
        id = panels.fetch_add(1) + 1;
    return id;
}
