/*
 * Converts between stored record fields and the values shown on the set-up pages, in both
 * directions. The interval, speed and scaled-number functions are independent of each other and
 * keep no state. The g-sensor pair shares one table: gsensorinstallation looks up the grid for two
 * chosen directions, and gsensorfacing reads a direction back out of a grid.
 */
#include "assets/assetsetuppages.h"

#include <cmath>

akelbinterval kelbintervalshown(std::uint16_t field)
{
    // 360 gives 3600 seconds and so {1, 2}, 90 gives {15, 1} and 9 gives {90, 0}. The lower bounds
    // keep 0 at {0, 0}, since 0 divides by every unit.
    const std::uint64_t seconds = std::uint64_t(field) * 10;
    if (seconds >= 3600 && seconds % 3600 == 0)
        return {seconds / 3600, 2};
    if (seconds >= 60 && seconds % 60 == 0)
        return {seconds / 60, 1};
    return {seconds, 0};
}

std::uint16_t kelbintervalfield(std::uint32_t count, int unitindex)
{
    static constexpr std::uint64_t factor[] = {1, 60, 3600, 86400};
    // An index outside 0 to 3 counts as seconds.
    const std::uint64_t seconds = std::uint64_t(count) * factor[unitindex >= 0 && unitindex < 4 ? unitindex : 0];
    return std::uint16_t(seconds / 10);
}

std::uint16_t kelbspeedlimitfield(int shown)
{
    return std::uint16_t(std::nearbyint(double(shown) / 10.0) * 10); // rounding mode: to even
}

std::uint16_t shownscaled(double shown, int decimals, int scale)
{
    const double unit = std::pow(10.0, decimals);
    const long long digits = std::llround(shown * unit);
    // Multiplying before dividing keeps the digits: 2.35 with two decimals and scale 10 gives 235
    // * 10 / 100 = 23.
    return std::uint16_t(digits * scale / static_cast<long long>(unit));
}

namespace {

constexpr std::uint8_t X = 0, Y = 1, Z = 2;
constexpr agsensoraxis n(std::uint8_t a) { return {a, false}; }
constexpr agsensoraxis r(std::uint8_t a) { return {a, true}; }

struct installation {
    int front, top;
    agsensorgrid grid;
};

// Every installation that can be resolved: each is a rotation, so the lists
// read back from the grid it gives.
constexpr installation installations[] = {
    {0, 2, {r(Z), n(Y), n(X)}}, {0, 3, {n(Z), n(Y), r(X)}}, {0, 4, {n(X), n(Y), n(Z)}}, {0, 5, {r(X), n(Y), r(Z)}},
    {1, 2, {r(Z), r(Y), r(X)}}, {1, 3, {n(Z), r(Y), n(X)}}, {1, 4, {r(X), r(Y), n(Z)}}, {1, 5, {n(X), r(Y), r(Z)}},
    {2, 0, {r(Y), n(Z), r(X)}}, {2, 1, {r(Y), r(Z), n(X)}}, {2, 4, {r(Y), n(X), n(Z)}}, {2, 5, {r(Y), r(X), r(Z)}},
    {3, 0, {n(Y), n(Z), n(X)}}, {3, 1, {n(Y), r(Z), r(X)}}, {3, 4, {n(Y), r(X), n(Z)}}, {3, 5, {n(Y), n(X), r(Z)}},
    {4, 0, {r(X), n(Z), n(Y)}}, {4, 1, {n(X), r(Z), n(Y)}}, {4, 2, {r(Z), r(X), n(Y)}}, {4, 3, {n(Z), n(X), n(Y)}},
    {5, 0, {n(X), n(Z), r(Y)}}, {5, 1, {r(X), r(Z), r(Y)}}, {5, 2, {r(Z), n(X), r(Y)}}, {5, 3, {n(Z), r(X), r(Y)}},
};

} // namespace

std::optional<agsensorgrid> gsensorinstallation(int frontofunit, int topofunit)
{
    for (const installation& i : installations)
        if (i.front == frontofunit && i.top == topofunit)
            return i.grid;
    return std::nullopt;
}

std::optional<int> gsensorfacing(const agsensorgrid& grid, std::uint8_t axis)
{
    const agsensoraxis& lr = grid[0];
    const agsensoraxis& fb = grid[1];
    const agsensoraxis& tb = grid[2];
    // Undoes the table: for front 0 and top 2 the grid is r(Z), n(Y), n(X), so Y gives 0 and Z
    // gives 2.
    if (fb == n(axis))
        return 0;
    if (fb == r(axis))
        return 1;
    if (lr == r(axis))
        return 2;
    if (lr == n(axis))
        return 3;
    if (tb == n(axis))
        return 4;
    if (tb == r(axis))
        return 5;
    return std::nullopt;
}
