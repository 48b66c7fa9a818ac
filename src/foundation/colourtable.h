#pragma once
// The shared table of named colours: 62 entries, numbered 1 to 62 from "Red"
// to "Yellow". Trips of a day take their colours from it in turn, and the live
// view's colour test steps through it.

#include <QString>

#include <cstdint>

inline constexpr int colourcount = 62;
// The entry's name; empty outside 1..62.
QString colourname(int entry);
// The entry as 0xRRGGBB; red outside 1..62.
std::uint32_t colourrgb(int entry);
// The entry as the program's colour value (0x00BBGGRR, red in the low byte).
std::uint32_t colourvalue(int entry);
// 0xRRGGBB as the program's colour value.
std::uint32_t rgb2tcolor(std::uint32_t rgb);
