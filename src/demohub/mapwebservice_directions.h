#pragma once
// Directions of the demonstration map web service: driving routes over the
// roads of the demonstration map, with up to two alternatives and via points,
// in the service's JSON form.

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

struct tdemopoint;

// Metres between two points, flat over the small demonstration area.
double demometres(const tdemopoint& a, const tdemopoint& b);
// "latitude,longitude" as the service's parameters hold a point.
std::optional<tdemopoint> demolatlng(const QString& text);

// The answer to the query of "/maps/api/directions/json".
nlohmann::ordered_json demodirections(const QString& query);
