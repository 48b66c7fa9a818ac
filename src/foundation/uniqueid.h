#pragma once
// Ids unique within one run: the packed local date-time of the moment in the
// high 32 bits and a process-wide counter in the low 32 bits.

#include <cstdint>

std::uint64_t getuniqueid();

// The counter of getuniqueid (0 at start). Below 0xFFFFFF00 it is raised by
// one, otherwise it starts again at 1.
std::uint32_t uniqueno();
// Sets the counter (tests use it to reach the wrap).
void setuniqueno(std::uint32_t value);

// Identity of a panel or form for the run: from 1 upwards, never 0, so that 0
// can stand for "none" wherever a panel is named by its identity (table
// prefixes of 8 hexadecimal digits, focus-window handles).
std::uint32_t getpanelidentity();
