/*
 * Answers place search, place details, reverse geocoding and directions requests as JSON, working
 * from the demonstration roads alone. The server hands each request to answer(), which picks a
 * handler by path; the handler reads its parameters from the query text and json() wraps its
 * result. Failures such as INVALID_REQUEST travel in the JSON status while the HTTP status stays
 * 200. Autocomplete and details read one shared list of places, so an id handed out by the first
 * is found by the second. start() has to come before host(), which needs the listening port.
 */
#include "demohub/mapwebservice.h"

#include "demohub/demofleet.h"
#include "demohub/mapwebservice_directions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

using ojson = nlohmann::ordered_json;

const char kTown[] = "Demo Town";
constexpr double kgeocodereach = 500; // metres

struct tplace {
    QString id;
    QString name;
    tdemopoint at;
};

double metres(const tdemopoint& a, const tdemopoint& b)
{
    return demometres(a, b);
}

// Works on a flat metre grid with p at the origin. t is the foot of the perpendicular along a-b,
// clamped to 0..1 so that beyond an end the distance is to that end; a zero-length segment takes t
// = 0 and measures to a. At latitude 60 a degree of longitude counts 0.5 * 111320 = 55660 m.
double segmentmetres(const tdemopoint& p, const tdemopoint& a, const tdemopoint& b)
{
    const double k = std::cos(p.lat * M_PI / 180) * 111320.0, m = 110540.0;
    const double ax = (a.lon - p.lon) * k, ay = (a.lat - p.lat) * m;
    const double bx = (b.lon - p.lon) * k, by = (b.lat - p.lat) * m;
    const double dx = bx - ax, dy = by - ay;
    const double len = dx * dx + dy * dy;
    const double t = len > 0 ? std::clamp(-(ax * dx + ay * dy) / len, 0.0, 1.0) : 0.0;
    return std::hypot(ax + t * dx, ay + t * dy);
}

// Every road, at its middle point, and every junction of two roads.
const std::vector<tplace>& places()
{
    // Built at the first call and kept; C++ runs this initialisation once even when several
    // threads arrive together.
    static const std::vector<tplace> all = [] {
        std::vector<tplace> list;
        const auto& roads = demoroads();
        for (std::size_t i = 0; i < roads.size(); ++i)
            list.push_back({QStringLiteral("demo-road-%1").arg(i), roads[i].name,
                            roads[i].points[roads[i].points.size() / 2]});
        for (std::size_t i = 0; i < roads.size(); ++i)
            for (std::size_t j = i + 1; j < roads.size(); ++j) {
                // A pair of roads gives one junction at most: the first two points under 30 m
                // apart end both loops. Points are compared, not segments, so roads crossing
                // between their points give none.
                bool found = false;
                for (const auto& p : roads[i].points) {
                    for (const auto& q : roads[j].points)
                        if (metres(p, q) < 30) {
                            list.push_back({QStringLiteral("demo-junction-%1-%2").arg(i).arg(j),
                                            roads[i].name + QStringLiteral(" and ") + roads[j].name, p});
                            found = true;
                            break;
                        }
                    if (found)
                        break;
                }
            }
        return list;
    }();
    return all;
}

std::optional<tdemopoint> latlngof(const QString& text)
{
    return demolatlng(text);
}

thttpanswer json(const ojson& j)
{
    thttpanswer a;
    a.status = 200;
    a.body = QByteArray::fromStdString(j.dump());
    return a;
}

std::string str(const QString& s)
{
    return s.toStdString();
}

ojson autocomplete(const QString& query)
{
    const QStringList words = queryvalue(query, QStringLiteral("input")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto origin = latlngof(queryvalue(query, QStringLiteral("origin")));
    ojson predictions = ojson::array();
    for (const tplace& p : places()) {
        // Every word must occur in the name, in any order. Empty input has no words and matches
        // nothing, giving ZERO_RESULTS instead of the whole list.
        bool all = !words.isEmpty();
        for (const QString& w : words)
            all = all && p.name.contains(w, Qt::CaseInsensitive);
        if (!all)
            continue;
        ojson item;
        item["description"] = str(p.name) + ", " + kTown;
        if (origin)
            item["distance_meters"] = std::llround(metres(*origin, p.at));
        item["place_id"] = str(p.id);
        item["structured_formatting"] = {{"main_text", str(p.name)}, {"secondary_text", kTown}};
        predictions.push_back(item);
    }
    return {{"predictions", predictions}, {"status", predictions.empty() ? "ZERO_RESULTS" : "OK"}};
}

ojson details(const QString& query)
{
    const QString id = queryvalue(query, QStringLiteral("place_id"));
    for (const tplace& p : places())
        if (p.id == id)
            return {{"result",
                     {{"formatted_address", str(p.name) + ", " + kTown},
                      {"geometry", {{"location", {{"lat", p.at.lat}, {"lng", p.at.lon}}}}},
                      {"icon", "geocode-71.png"},
                      {"name", str(p.name)},
                      {"types", {"route"}}}},
                    {"status", "OK"}};
    return {{"status", "NOT_FOUND"}};
}

ojson geocode(const QString& query)
{
    const auto at = latlngof(queryvalue(query, QStringLiteral("latlng")));
    if (!at)
        return {{"results", ojson::array()}, {"status", "INVALID_REQUEST"}};
    const auto& roads = demoroads();
    std::optional<std::size_t> best;
    double nearest = kgeocodereach;
    for (std::size_t i = 0; i < roads.size(); ++i)
        for (std::size_t s = 0; s + 1 < roads[i].points.size(); ++s) {
            const double d = segmentmetres(*at, roads[i].points[s], roads[i].points[s + 1]);
            // A road at exactly 500 m still counts, and of two equally near roads the later one
            // wins.
            if (d <= nearest) {
                nearest = d;
                best = i;
            }
        }
    if (!best)
        return {{"results", ojson::array()}, {"status", "ZERO_RESULTS"}};
    // The id has the same form as in places(), so details() accepts it.
    const ojson result = {{"formatted_address", str(roads[*best].name) + ", " + kTown},
                          {"place_id", str(QStringLiteral("demo-road-%1").arg(*best))}};
    return {{"results", {result}}, {"status", "OK"}};
}

} // namespace

tmapwebservice::tmapwebservice()
    : fserver(std::make_unique<thttpsserver>(true, [this](const thttprequest& q) { return answer(q); }))
{
}

tmapwebservice::~tmapwebservice()
{
    // The server's handler calls into this object, so the server goes first, while the members are
    // still there.
    fserver.reset();
}

bool tmapwebservice::start(const QString& address, QString* error)
{
    faddress = address;
    // Port 0 leaves the choice of a free port to the system.
    return fserver->listen(address, 0, error);
}

QString tmapwebservice::host() const
{
    return QStringLiteral("%1:%2").arg(faddress).arg(fserver->port());
}

thttpanswer tmapwebservice::answer(const thttprequest& q) const
{
    const bool known = q.path == QLatin1String("/maps/api/place/autocomplete/json")
                       || q.path == QLatin1String("/maps/api/place/details/json")
                       || q.path == QLatin1String("/maps/api/geocode/json")
                       || q.path == QLatin1String("/maps/api/directions/json");
    // Full paths are compared here, so the endings tested below only have to tell four known paths
    // apart, and the last needs no test.
    if (!known)
        return thttpanswer{};
    if (q.path.endsWith(QLatin1String("/directions/json")))
        return json(demodirections(q.query));
    if (q.path.endsWith(QLatin1String("/autocomplete/json")))
        return json(autocomplete(q.query));
    if (q.path.endsWith(QLatin1String("/details/json")))
        return json(details(q.query));
    return json(geocode(q.query));
}
