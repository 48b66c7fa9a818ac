/*
 * Looks up fixed colours by a number that starts at 1 and swaps their byte order for callers that
 * want red in the low byte. colourvalue chains the two steps: colourrgb finds the entry or its
 * fallback, then rgb2tcolor reorders it. The data is constant and nothing here keeps state.
 */
#include "foundation/colourtable.h"

#include <array>

namespace {

struct acolourentry
{
    const char* name;
    std::uint32_t rgb;
};

// The position in this list is the colour's number, so inserting or moving an entry renumbers the
// ones after it. Keep the length equal to colourcount: a shorter list would still compile and
// leave null names at the end.
constexpr std::array<acolourentry, colourcount> kcolours{{
    {"Red", 0xFF0000},          {"Lime", 0x00FF00},         {"Blue", 0x0000FF},        {"Fuchsia", 0xFF00FF},
    {"Aqua", 0x00FFFF},         {"Green", 0x008000},        {"Olive", 0x808000},       {"Navy", 0x000080},
    {"Purple", 0x800080},       {"Teal", 0x008080},         {"Blue Green", 0x00CCCC},  {"Brick", 0x993300},
    {"Brown", 0x996600},        {"Big Brown", 0xA05860},    {"Burnt Sienna", 0x880000}, {"Butterfly", 0xB810EF},
    {"Cosmo", 0xF202C8},        {"Dark Blue", 0x000077},    {"Dark green", 0x005500},  {"Dark Orange", 0xCC9900},
    {"Dark Purple", 0x3E0DAE},  {"Dark Rose", 0xFF6699},    {"Dark Teal", 0x339999},   {"Dark Violet", 0x993399},
    {"Editor", 0x160495},       {"Grape", 0x7867B1},        {"Like Green", 0x56CA2B},  {"Honey", 0xE6AE1C},
    {"Khaki", 0x999966},        {"Light Blue", 0x99CCFF},   {"Light Brown", 0xB08F68}, {"Light Cyan", 0x99FFFF},
    {"Light Grape", 0xC785BD},  {"Light Green", 0xCCFFCC},  {"Light Orange", 0xFFCC99}, {"Light Purple", 0x9DA2FB},
    {"Light Purps", 0xCCCCFF},  {"Light Violet", 0xFFCCFF}, {"Medium Grey", 0xA0A0A4}, {"Money Green", 0xC0DCC0},
    {"Mustard", 0xC4C400},      {"Naval Blue", 0x3399CC},   {"Olive Green", 0x669900}, {"Orange", 0xFFCC33},
    {"Pale Blue", 0xCCFFFF},    {"Pale Green", 0x91FF79},   {"Pale Yellow", 0xFFFFCC}, {"Palish Yellow", 0xFBFCE2},
    {"Peach", 0xF97E64},        {"Pink", 0xFB4086},         {"Pumpkin", 0xFF9900},     {"Purple Zone", 0x9900CC},
    {"Red Baron", 0xFF3300},    {"Rose", 0xF4245E},         {"Sea", 0x0B0FB9},         {"Sea Green", 0x00FFCC},
    {"Sky", 0x4D8AFD},          {"Sky Blue", 0xA6CAF0},     {"Slab", 0x7EB6B3},        {"Violet", 0xFF33FF},
    {"Yellow Green", 0xCCFF00}, {"Yellow", 0xFFFF00},
}};

} // namespace

QString colourname(int entry)
{
    return entry >= 1 && entry <= colourcount ? QString::fromLatin1(kcolours[std::size_t(entry - 1)].name) : QString();
}

std::uint32_t colourrgb(int entry)
{
    // The range test comes before the index, so 0 or 63 gives red and never reads outside the
    // array.
    return entry >= 1 && entry <= colourcount ? kcolours[std::size_t(entry - 1)].rgb : 0xFF0000u;
}

std::uint32_t rgb2tcolor(std::uint32_t rgb)
{
    // Swaps the outer bytes and keeps the middle one: 0x993300 becomes 0x003399. Bits above the
    // low 24 are dropped.
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

std::uint32_t colourvalue(int entry)
{
    return rgb2tcolor(colourrgb(entry));
}
