#pragma once
// Reading the map web service usage text (one element per kind, named by the
// kind's number and holding its count), as the usage counter writes it.

#include <QString>

#include <array>
#include <cstdint>

// The counts by kind; elements that are missing or not a count read 0.
std::array<std::uint32_t, 7> readgooglebilling(const QString& counts);
