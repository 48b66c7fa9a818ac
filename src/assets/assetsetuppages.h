#pragma once
// Value rules of the set-up pages that are more than a plain copy between a
// record field and a control: the alarm tracker's intervals and speed limit,
// decimal fields kept in tenths or hundredths, and the g-sensor installation
// wizard.

#include <array>
#include <cstdint>
#include <optional>

// An interval of the alarm tracker as shown: a count and a unit index (0 "Sec",
// 1 "Min", 2 "Hour").
struct akelbinterval {
    std::uint64_t count = 0;
    int unitindex = 0;
};
// From the field (tens of seconds): the largest unit that divides the seconds;
// whole days show in hours, as the unit list has no days.
akelbinterval kelbintervalshown(std::uint16_t field);
// To the field: the seconds of count units, divided by ten, the remainder dropped.
std::uint16_t kelbintervalfield(std::uint32_t count, int unitindex);
// The speed limit in whole tens, halves to the even ten (25 gives 20, 35 gives 40).
std::uint16_t kelbspeedlimitfield(int shown);

// A field kept in units of 1/scale from the value a box shows with `decimals`
// decimals: computed from the shown digits, so 2.30 with scale 100 gives 230
// (a binary product would give 229); any fraction left is cut.
std::uint16_t shownscaled(double shown, int decimals, int scale);

// The g-sensor axis of one vehicle axis: bits 0-6 the axis (0 X, 1 Y, 2 Z),
// bit 7 reversed.
struct agsensoraxis {
    std::uint8_t axis = 0;
    bool reverse = false;
    std::uint8_t code() const { return std::uint8_t(axis | (reverse ? 0x80 : 0)); }
    static agsensoraxis of(std::uint8_t code) { return {std::uint8_t(code & 0x7F), (code & 0x80) != 0}; }
    bool operator==(const agsensoraxis&) const = default;
};
// The rows Left - Right, Front - Back, Top - Bottom.
using agsensorgrid = std::array<agsensoraxis, 3>;

// Directions of the wizard's lists: 0 "Front of Vehicle", 1 "Back of Vehicle",
// 2 "Left Door of vehicle", 3 "Right Door of Vehicle", 4 "Roof of Vehicle",
// 5 "Floor of Vehicle".
// The grid for an installation; none when front and top lie along one axis.
std::optional<agsensorgrid> gsensorinstallation(int frontofunit, int topofunit);
// The direction in which the recorder's front (Y) or top (Z) faces by the
// grid; none when no row holds that axis.
std::optional<int> gsensorfacing(const agsensorgrid& grid, std::uint8_t axis);
