/*
 * Finds driving routes over the demonstration roads and writes them as directions JSON. The roads
 * become a graph once: their points are nodes, with extra nodes and joins where roads meet. Each
 * request copies that graph, snaps its origin, via points and destination onto the nearest roads
 * as new nodes, and chains shortest paths between them. Alternatives come from searching again
 * with one road's stretch of the best route barred. A route is then cut into runs on one road, and
 * each run becomes a step with its distance, duration, turn and polyline. Road numbers are indexes
 * into demoroads() throughout, so graph and road list must keep the same order.
 */
#include "demohub/mapwebservice_directions.h"

#include "demohub/demofleet.h"
#include "demohub/httpsserver.h"
#include "foundation/GISFunc_polyline.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <vector>

namespace {

using ojson = nlohmann::ordered_json;

// Two roads meet where a point of one lies this close to the other, and a
// road's end is joined to a road this close (the harbour road ends 44 m
// from the ring road).
constexpr double kDirMeetMetres = 30;
constexpr double kDirEndMetres = 50;
// Farther than this from every road a point finds no route.
constexpr double kDirSnapMetres = 2000;
// 40 km/h in metres per second, the one speed for all roads: 2000 m takes 180 s.
constexpr double kDirSpeedMs = 40.0 / 3.6;

double dirmetres(const tdemopoint& a, const tdemopoint& b)
{
    return demometres(a, b);
}

// The foot of p on the segment a-b and its distance.
tdemopoint dirfoot(const tdemopoint& p, const tdemopoint& a, const tdemopoint& b, double& t)
{
    // The offsets are in metres from p, so that t is a true perpendicular foot; the result is then
    // interpolated in degrees with the same t. A zero-length segment yields a.
    const double k = std::cos(p.lat * M_PI / 180) * 111320.0, m = 110540.0;
    const double ax = (a.lon - p.lon) * k, ay = (a.lat - p.lat) * m;
    const double dx = (b.lon - a.lon) * k, dy = (b.lat - a.lat) * m;
    const double len = dx * dx + dy * dy;
    t = len > 0 ? std::clamp(-(ax * dx + ay * dy) / len, 0.0, 1.0) : 0.0;
    return tdemopoint{a.lon + t * (b.lon - a.lon), a.lat + t * (b.lat - a.lat)};
}

// Degrees clockwise from north, from 0 up to 360. The longitude difference is shrunk by the cosine
// of the mean latitude to match the latitude scale. Due west gives -90 from atan2 and so 270.
double dirbearing(const tdemopoint& a, const tdemopoint& b)
{
    const double mean = (a.lat + b.lat) / 2 * M_PI / 180;
    const double h = std::atan2((b.lon - a.lon) * std::cos(mean), b.lat - a.lat) * 180 / M_PI;
    return h < 0 ? h + 360 : h;
}

// The bearing of a run's first (or last) stretch longer than a metre.
double dirrunbearing(const std::vector<tdemopoint>& path, bool first)
{
    // Stretches under a metre are skipped because their direction says little. For the last
    // stretch the search runs backwards from the end, but a and b stay in travel order, so the
    // bearing is still the direction of travel. A path with no long enough stretch gives 0, north.
    for (std::size_t k = 1; k < path.size(); ++k) {
        const tdemopoint& a = first ? path[k - 1] : path[path.size() - k - 1];
        const tdemopoint& b = first ? path[k] : path[path.size() - k];
        if (dirmetres(a, b) >= 1)
            return dirbearing(a, b);
    }
    return 0;
}

struct tdiredge {
    int to = 0;
    double metres = 0;
    int road = -1; // -1: a join between two roads
};

// nodes and edges run in parallel and only grow, so a node's index stays valid while others are
// added. Nodes must be added through add() to keep the two the same length.
struct tdirgraph {
    std::vector<tdemopoint> nodes;
    std::vector<std::vector<tdiredge>> edges;
    // Per road, its nodes in order along it.
    std::vector<std::vector<int>> roadnodes;

    int add(const tdemopoint& p)
    {
        nodes.push_back(p);
        edges.emplace_back();
        return int(nodes.size()) - 1;
    }
    // Edges go in both directions with the same length, so no road is one-way.
    void link(int a, int b, int road)
    {
        const double d = dirmetres(nodes[std::size_t(a)], nodes[std::size_t(b)]);
        edges[std::size_t(a)].push_back({b, d, road});
        edges[std::size_t(b)].push_back({a, d, road});
    }
};

// A point placed on a road: the road, the segment (between its nodes k and
// k+1) and where on it.
struct tdirsnap {
    // The defaults mean "nothing found": road stays -1 when no road has a segment, which callers
    // test before using the rest.
    int road = -1;
    std::size_t segment = 0;
    double t = 0;
    tdemopoint at;
    double metres = std::numeric_limits<double>::max();
};

// Tries every segment of every road and keeps the nearest foot; on equal distances the earlier
// road wins. The road in the result is an index into this graph's own roadnodes.
tdirsnap dirsnap(const tdirgraph& g, const tdemopoint& p, int notroad = -1)
{
    tdirsnap best;
    for (std::size_t r = 0; r < g.roadnodes.size(); ++r) {
        if (int(r) == notroad)
            continue;
        const auto& list = g.roadnodes[r];
        for (std::size_t k = 0; k + 1 < list.size(); ++k) {
            double t = 0;
            const tdemopoint f = dirfoot(p, g.nodes[std::size_t(list[k])], g.nodes[std::size_t(list[k + 1])], t);
            const double d = dirmetres(p, f);
            if (d < best.metres)
                best = {int(r), k, t, f, d};
        }
    }
    return best;
}

// Puts a node at the snap into the road's list (or uses the node it is on).
int dirinsert(tdirgraph& g, const tdirsnap& s, bool addtoroad)
{
    auto& list = g.roadnodes[std::size_t(s.road)];
    const int a = list[s.segment], b = list[s.segment + 1];
    // Within a metre of an existing node that node is used, which avoids tiny edges and gives
    // stops at the same place the same node.
    if (dirmetres(g.nodes[std::size_t(a)], s.at) < 1)
        return a;
    if (dirmetres(g.nodes[std::size_t(b)], s.at) < 1)
        return b;
    const int n = g.add(s.at);
    // Splitting the segment in the list lets a later snap land between the new node and its
    // neighbour. With stops at 30 m and 70 m on a 100 m segment, the second is linked straight to
    // the first, 40 m away; left out of the list, it would be linked only to the segment's ends
    // and the way would be 100 m.
    if (addtoroad)
        list.insert(list.begin() + std::ptrdiff_t(s.segment) + 1, n);
    g.link(n, a, s.road);
    g.link(n, b, s.road);
    return n;
}

// The road graph: roads' points, joined where roads meet.
tdirgraph dirbuildgraph()
{
    tdirgraph g;
    const auto& roads = demoroads();
    for (const tdemoroad& r : roads) {
        std::vector<int> list;
        for (const tdemopoint& p : r.points) {
            // A ring road comes back to its first point: one node closes it.
            int same = -1;
            for (int n : list)
                if (dirmetres(g.nodes[std::size_t(n)], p) < 1)
                    same = n;
            list.push_back(same >= 0 ? same : g.add(p));
        }
        g.roadnodes.push_back(list);
    }
    // The joins put nodes into the roads' lists: the roads' own points are read from these.
    const std::vector<std::vector<int>> own = g.roadnodes;
    // Joins come before the road edges because dirinsert() puts nodes into the lists; only when
    // the lists are complete do neighbouring entries give the right edges.
    for (std::size_t i = 0; i < roads.size(); ++i)
        for (std::size_t k = 0; k < roads[i].points.size(); ++k) {
            const bool end = k == 0 || k + 1 == roads[i].points.size();
            const int from = own[i][k];
            for (std::size_t j = 0; j < roads.size(); ++j) {
                if (j == i)
                    continue;
                // A graph holding only road j limits the snap to that road. Its edges stay empty
                // as dirsnap() does not read them, and the road found is numbered 0 there, so it
                // is set back to j before the insert.
                tdirgraph one;
                one.nodes = g.nodes;
                one.roadnodes = {g.roadnodes[j]};
                tdirsnap s = dirsnap(one, g.nodes[std::size_t(from)]);
                if (s.road < 0 || s.metres > (end ? kDirEndMetres : kDirMeetMetres))
                    continue;
                s.road = int(j);
                const int to = dirinsert(g, s, true);
                if (to != from)
                    g.link(from, to, -1);
            }
        }
    // The road edges.
    for (std::size_t r = 0; r < g.roadnodes.size(); ++r)
        for (std::size_t k = 0; k + 1 < g.roadnodes[r].size(); ++k)
            g.link(g.roadnodes[r][k], g.roadnodes[r][k + 1], int(r));
    return g;
}

struct tdirhop {
    int node = 0;
    int road = -1; // the road of the edge that reached it
};

using tdiredges = std::set<std::pair<int, int>>;

// Shortest path from a to b avoiding some edges; empty when there is none.
std::vector<tdirhop> dirshortest(const tdirgraph& g, int a, int b, const tdiredges& avoid)
{
    const std::size_t n = g.nodes.size();
    std::vector<double> dist(n, std::numeric_limits<double>::max());
    std::vector<int> prev(n, -1), prevroad(n, -1);
    using item = std::pair<double, int>;
    std::priority_queue<item, std::vector<item>, std::greater<>> open;
    dist[std::size_t(a)] = 0;
    open.push({0, a});
    while (!open.empty()) {
        const auto [d, u] = open.top();
        open.pop();
        // A node is pushed again whenever a shorter way to it turns up, so older entries with a
        // larger distance are passed over here.
        if (d > dist[std::size_t(u)])
            continue;
        // Lengths are never negative, so b's distance is final once it leaves the queue.
        if (u == b)
            break;
        for (const tdiredge& e : g.edges[std::size_t(u)]) {
            // Barred edges are matched by node pair and direction, not by road, so parallel edges
            // between the same two nodes are barred together.
            if (avoid.count({u, e.to}))
                continue;
            const double nd = d + e.metres;
            if (nd < dist[std::size_t(e.to)]) {
                dist[std::size_t(e.to)] = nd;
                prev[std::size_t(e.to)] = u;
                prevroad[std::size_t(e.to)] = e.road;
                open.push({nd, e.to});
            }
        }
    }
    if (a != b && prev[std::size_t(b)] < 0)
        return {};
    std::vector<tdirhop> path;
    for (int v = b; v >= 0 && v != a; v = prev[std::size_t(v)])
        path.push_back({v, prevroad[std::size_t(v)]});
    path.push_back({a, -1});
    std::reverse(path.begin(), path.end());
    return path;
}

std::string dirtext(const QString& s)
{
    return s.toStdString();
}

std::string dirdistancetext(double m)
{
    // The choice is made before rounding: 999.6 m is written "1000 m", and 1000 m is "1.0 km".
    if (m < 1000)
        return std::to_string(std::lround(m)) + " m";
    char b[32];
    std::snprintf(b, sizeof b, "%.1f km", m / 1000);
    return b;
}

std::string dirdurationtext(double s)
{
    // Never less than a minute: 20 s rounds to 0 and is shown as "1 min", 100 s as "2 mins".
    const long mins = std::max(1L, std::lround(s / 60));
    return std::to_string(mins) + (mins == 1 ? " min" : " mins");
}

std::string direncode(const std::vector<tdemopoint>& points)
{
    std::vector<afloatpoint> out;
    out.reserve(points.size());
    // Longitude goes first in the encoder's point, the reverse of the order in the JSON.
    for (const tdemopoint& p : points)
        out.push_back(afloatpoint{p.lon, p.lat});
    return googlepolylineencode(out);
}

ojson dirlatlng(const tdemopoint& p)
{
    return {{"lat", p.lat}, {"lng", p.lon}};
}

const char* dircompass(double h)
{
    static const char* names[] = {"north", "northeast", "east", "southeast", "south", "southwest", "west", "northwest"};
    // Each name covers 45 degrees centred on its direction. The remainder brings the top end back
    // to north: 350 / 45 rounds to 8, which becomes 0.
    return names[int(std::lround(h / 45)) % 8];
}

// The manoeuvre and its words for a turn of delta degrees (positive: right).
void dirturn(double delta, std::string& maneuver, std::string& words)
{
    const double a = std::fabs(delta);
    const std::string side = delta > 0 ? "right" : "left";
    if (a < 20) {
        maneuver = "straight";
        words = "Continue straight";
    } else if (a < 60) {
        maneuver = "turn-slight-" + side;
        words = "Turn slightly <b>" + side + "</b>";
    } else if (a < 135) {
        maneuver = "turn-" + side;
        words = "Turn <b>" + side + "</b>";
    } else {
        maneuver = "turn-sharp-" + side;
        words = "Turn sharply <b>" + side + "</b>";
    }
}

struct tdirroute {
    std::vector<tdirhop> hops;
    std::vector<std::size_t> vianodes; // indexes into hops of the via points
    double metres = 0;
    std::vector<int> roads; // road of each run, in order
};

// Chains the shortest paths between neighbouring stops into one route; if any leg has no path
// there is no route at all.
std::optional<tdirroute> dirjoin(const tdirgraph& g, const std::vector<int>& stops, const tdiredges& avoid)
{
    tdirroute r;
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        std::vector<tdirhop> leg = dirshortest(g, stops[i], stops[i + 1], avoid);
        if (leg.empty())
            return std::nullopt;
        if (!r.hops.empty()) {
            // The last hop so far is the via point, and the next leg starts with that same node,
            // so its first hop is dropped. Legs of 4 and 3 hops give 6 hops with the via at index
            // 3.
            r.vianodes.push_back(r.hops.size() - 1);
            leg.erase(leg.begin());
        }
        r.hops.insert(r.hops.end(), leg.begin(), leg.end());
    }
    for (std::size_t k = 1; k < r.hops.size(); ++k) {
        r.metres += dirmetres(g.nodes[std::size_t(r.hops[k - 1].node)], g.nodes[std::size_t(r.hops[k].node)]);
        const int road = r.hops[k].road;
        if (road >= 0 && (r.roads.empty() || r.roads.back() != road))
            r.roads.push_back(road);
    }
    return r;
}

ojson dirroutejson(const tdirgraph& g, const tdirroute& route, const QString& startname, const QString& endname)
{
    const auto& roads = demoroads();
    // Runs: consecutive hops on one road; a join belongs to the run after it.
    struct trun {
        int road = -1;
        std::vector<tdemopoint> path;
        std::size_t lasthop = 0;
    };
    std::vector<trun> runs;
    // Hop 0 is only the starting node, so runs begin at hop 1 and take the node before them as
    // their first point. Hops on roads 2, 2, -1, 5 give a run on road 2 ending at hop 2 and a run
    // on road 5, join included, ending at hop 4.
    std::size_t k = 1;
    while (k < route.hops.size()) {
        trun run;
        run.path.push_back(g.nodes[std::size_t(route.hops[k - 1].node)]);
        while (k < route.hops.size() && route.hops[k].road < 0) {
            run.path.push_back(g.nodes[std::size_t(route.hops[k].node)]);
            ++k;
        }
        // Joins at the very end have no run after them and take the road of the run before, or
        // road 0 when there is none.
        run.road = k < route.hops.size() ? route.hops[k].road : (runs.empty() ? 0 : runs.back().road);
        while (k < route.hops.size() && route.hops[k].road == run.road) {
            run.path.push_back(g.nodes[std::size_t(route.hops[k].node)]);
            ++k;
        }
        run.lasthop = k - 1;
        // A join that leads back onto the same road makes no new step: the run is added to the one
        // before, without its first point, which is already that run's last.
        if (!runs.empty() && runs.back().road == run.road) {
            runs.back().path.insert(runs.back().path.end(), run.path.begin() + 1, run.path.end());
            runs.back().lasthop = run.lasthop;
        } else {
            runs.push_back(run);
        }
    }
    ojson steps = ojson::array();
    std::vector<tdemopoint> all;
    // Each bound starts at the opposite extreme, so the first point sets all four.
    double north = -90, south = 90, east = -180, west = 180;
    std::map<int, double> roadmetres;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const trun& run = runs[i];
        double m = 0;
        for (std::size_t p = 1; p < run.path.size(); ++p)
            m += dirmetres(run.path[p - 1], run.path[p]);
        roadmetres[run.road] += m;
        const std::string name = dirtext(roads[std::size_t(run.road)].name);
        std::string maneuver, html;
        const double out = dirrunbearing(run.path, true);
        if (i == 0) {
            html = std::string("Head <b>") + dircompass(out) + "</b> on <b>" + name + "</b>";
        } else {
            const double in = dirrunbearing(runs[i - 1].path, false);
            // Brings the difference into -180 up to 180, positive to the right. From 350 to 10: 10
            // - 350 + 540 = 200, less 180 is 20, a slight right. Adding 540 keeps the fmod
            // argument positive.
            double delta = std::fmod(out - in + 540.0, 360.0) - 180.0;
            std::string words;
            dirturn(delta, maneuver, words);
            html = words + " onto <b>" + name + "</b>";
        }
        if (i + 1 == runs.size()) {
            // Which side the end lies on, seen along the last stretch.
            html += "<div style=\"font-size:0.9em\">Destination will be on the right</div>";
        }
        ojson step;
        step["distance"] = {{"text", dirdistancetext(m)}, {"value", std::lround(m)}};
        step["duration"] = {{"text", dirdurationtext(m / kDirSpeedMs)}, {"value", std::lround(m / kDirSpeedMs)}};
        step["end_location"] = dirlatlng(run.path.back());
        step["html_instructions"] = html;
        if (!maneuver.empty())
            step["maneuver"] = maneuver;
        step["polyline"] = {{"points", direncode(run.path)}};
        step["start_location"] = dirlatlng(run.path.front());
        step["travel_mode"] = "DRIVING";
        steps.push_back(step);
        for (const tdemopoint& p : run.path) {
            // Neighbouring runs share a node, which must appear only once in the overview line.
            if (all.empty() || p.lon != all.back().lon || p.lat != all.back().lat)
                all.push_back(p);
            north = std::max(north, p.lat), south = std::min(south, p.lat);
            east = std::max(east, p.lon), west = std::min(west, p.lon);
        }
    }
    ojson vias = ojson::array();
    for (std::size_t v : route.vianodes) {
        std::size_t step = 0;
        // The step is the first whose last hop reaches the via point. With runs ending at hops 2
        // and 4, a via at hop 2 belongs to step 0 and one at hop 3 to step 1.
        while (step + 1 < runs.size() && runs[step].lasthop < v)
            ++step;
        vias.push_back({{"location", dirlatlng(g.nodes[std::size_t(route.hops[v].node)])}, {"step_index", step}});
    }
    int longest = runs.empty() ? 0 : runs.front().road;
    // The summary names the road with the most metres over all its runs; on a tie with the first
    // road the first is kept.
    for (const auto& [road, m] : roadmetres)
        if (m > roadmetres[longest])
            longest = road;
    const tdemopoint start = all.empty() ? tdemopoint{} : all.front(), end = all.empty() ? tdemopoint{} : all.back();
    // There is one leg however many via points there are; they are listed in via_waypoint. Its
    // distance is rounded from the full sum, so the rounded step values may add up slightly
    // differently.
    ojson leg;
    leg["distance"] = {{"text", dirdistancetext(route.metres)}, {"value", std::lround(route.metres)}};
    leg["duration"] = {{"text", dirdurationtext(route.metres / kDirSpeedMs)},
                       {"value", std::lround(route.metres / kDirSpeedMs)}};
    leg["end_address"] = dirtext(endname) + ", Demo Town";
    leg["end_location"] = dirlatlng(end);
    leg["start_address"] = dirtext(startname) + ", Demo Town";
    leg["start_location"] = dirlatlng(start);
    leg["steps"] = steps;
    leg["via_waypoint"] = vias;
    ojson r;
    r["bounds"] = {{"northeast", {{"lat", north}, {"lng", east}}}, {"southwest", {{"lat", south}, {"lng", west}}}};
    r["legs"] = ojson::array({leg});
    r["overview_polyline"] = {{"points", direncode(all)}};
    r["summary"] = dirtext(roads[std::size_t(longest)].name);
    return r;
}

} // namespace

// A flat approximation for short distances, with longitude scaled at the mean latitude. At
// latitude 60, 0.01 degrees is 556.6 m east-west and 1105.4 m north-south.
double demometres(const tdemopoint& a, const tdemopoint& b)
{
    const double mean = (a.lat + b.lat) / 2 * M_PI / 180;
    return std::hypot((b.lon - a.lon) * std::cos(mean) * 111320.0, (b.lat - a.lat) * 110540.0);
}

std::optional<tdemopoint> demolatlng(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    bool a = false, b = false;
    if (parts.size() != 2)
        return std::nullopt;
    const double lat = parts[0].toDouble(&a), lng = parts[1].toDouble(&b);
    if (!a || !b)
        return std::nullopt;
    // The text has latitude first, while the point takes longitude first.
    return tdemopoint{lng, lat};
}

nlohmann::ordered_json demodirections(const QString& query)
{
    const auto origin = demolatlng(queryvalue(query, QStringLiteral("origin")));
    const auto destination = demolatlng(queryvalue(query, QStringLiteral("destination")));
    if (!origin || !destination)
        return {{"routes", ojson::array()}, {"status", "INVALID_REQUEST"}};
    std::vector<tdemopoint> points{*origin};
    for (QString via : queryvalue(query, QStringLiteral("waypoints")).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (via.startsWith(QLatin1String("via:")))
            via = via.mid(4);
        const auto p = demolatlng(via);
        if (!p)
            return {{"routes", ojson::array()}, {"status", "INVALID_REQUEST"}};
        points.push_back(*p);
    }
    points.push_back(*destination);
    // Origin and destination count too, so eight via points are the most accepted.
    if (points.size() > 10)
        return {{"routes", ojson::array()}, {"status", "MAX_WAYPOINTS_EXCEEDED"}};

    // Building snaps every road point against every other road, so it is done once. Requests work
    // on a copy because dirinsert() changes the graph, and one request's stops must not show up in
    // another's.
    static const tdirgraph base = dirbuildgraph();
    tdirgraph g = base;
    std::vector<int> stops;
    for (const tdemopoint& p : points) {
        const tdirsnap s = dirsnap(g, p);
        if (s.road < 0 || s.metres > kDirSnapMetres)
            return {{"routes", ojson::array()}, {"status", "ZERO_RESULTS"}};
        stops.push_back(dirinsert(g, s, true));
    }
    const auto best = dirjoin(g, stops, {});
    // A single hop means that all stops fell on one node; there is no edge to make a step from.
    if (!best || best->hops.size() < 2)
        return {{"routes", ojson::array()}, {"status", "ZERO_RESULTS"}};
    const auto& roads = demoroads();
    const QString startname = roads[std::size_t(dirsnap(g, points.front()).road)].name;
    const QString endname = roads[std::size_t(dirsnap(g, points.back()).road)].name;
    ojson routes = ojson::array({dirroutejson(g, *best, startname, endname)});
    if (queryvalue(query, QStringLiteral("alternatives")) == QLatin1String("true")) {
        std::vector<tdirroute> others;
        const auto nodesof = [](const tdirroute& r) {
            std::vector<int> nodes;
            for (const tdirhop& h : r.hops)
                nodes.push_back(h.node);
            return nodes;
        };
        // Barring different stretches can lead to the same detour; the node sequence identifies a
        // route, so each is offered once and the best is not repeated.
        std::set<std::vector<int>> seen{nodesof(*best)};
        // Each alternative leaves out one stretch of one road of the best.
        tdiredges stretch;
        int current = -1;
        for (std::size_t k = 1; k <= best->hops.size(); ++k) {
            // -2 marks the position past the last hop, where the final stretch still has to be
            // tried. Joins (-1) neither close a stretch nor enter it. Hops on roads 2, 2, -1, 5
            // give two searches: one without both hops on road 2, one without the hop on road 5.
            const int road = k < best->hops.size() ? best->hops[k].road : -2;
            if ((road == -2 || (road >= 0 && road != current)) && !stretch.empty()) {
                const auto other = dirjoin(g, stops, stretch);
                if (other && seen.insert(nodesof(*other)).second)
                    others.push_back(*other);
                stretch.clear();
            }
            if (road >= 0) {
                current = road;
                // Both directions are barred, since each link is stored as two directed edges.
                stretch.insert({best->hops[k - 1].node, best->hops[k].node});
                stretch.insert({best->hops[k].node, best->hops[k - 1].node});
            }
        }
        // Sorted by length so that the two shortest detours are the ones added, making three
        // routes at most.
        std::sort(others.begin(), others.end(), [](const tdirroute& a, const tdirroute& b) { return a.metres < b.metres; });
        for (std::size_t i = 0; i < others.size() && i < 2; ++i)
            routes.push_back(dirroutejson(g, others[i], startname, endname));
    }
    return {{"geocoded_waypoints", ojson::array()}, {"routes", routes}, {"status", "OK"}};
}
