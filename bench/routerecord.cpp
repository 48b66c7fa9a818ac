// A directions answer of the service of 3 routes x 400 steps x 50 points read
// into the route record (parsing, the HTML of the instructions, the decoded
// step polylines, bounds and headings), and the map display JSON written from
// it. The baseline of the same run parses the same text with the JSON library
// alone; the goal is the reading within 3 times the baseline. The baseline
// runs last and reports the ratios.

#include "webservice/gen3func_routes.h"

#include "benchmain.h"
#include "benchratio.h"
#include "support/polylinefixture.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <string>

namespace {

// Each route carries 400 x 50 = 20,000 step points, so the whole answer holds 60,000, besides the
// 50 points of each overview line.
constexpr int kRoutes = 3, kSteps = 400, kPoints = 50;

// first shifts the piece along one long diagonal. Step s passes s * 50, so step 0 covers indexes 0
// to 49 and step 1 begins at 50, at longitude 18.5055 and latitude -33.9035; neighbouring steps
// share no point. setfloatpoint takes the longitude first.
std::string encodedline(int first)
{
    std::vector<afloatpoint> points;
    for (int i = 0; i < kPoints; ++i)
        points.push_back(setfloatpoint(18.5 + (first + i) * 11e-5, -33.9 - (first + i) * 7e-5));
    return vo::test::encodepolyline(points);
}

const QString& answertext()
{
    // Built on the first call and kept, so the benchmarks read one identical text. They ask for it
    // before their timed part, which keeps the building out of the figures.
    static const QString text = [] {
        nlohmann::json routes = nlohmann::json::array();
        for (int r = 0; r < kRoutes; ++r) {
            nlohmann::json steps = nlohmann::json::array();
            for (int s = 0; s < kSteps; ++s) {
                // The doubled braces matter: nlohmann::json makes an object from a list of pairs
                // that start with a string, while a single pair in that place would become an
                // array of two.
                steps.push_back({{"distance", {{"text", "0.4 km"}, {"value", 400}}},
                                 {"duration", {{"text", "1 min"}, {"value", 40}}},
                                 {"start_location", {{"lat", -33.9}, {"lng", 18.5}}},
                                 {"end_location", {{"lat", -33.9}, {"lng", 18.5}}},
                                 {"html_instructions", "Turn <b>right</b> onto <b>Main Road</b><div style=\"font-size:0.9em\">Toll road</div>"},
                                 {"maneuver", "turn-right"},
                                 {"polyline", {{"points", encodedline(s * kPoints)}}}});
            }
            // The totals agree with the steps: 400 x 400 = 160,000 for the distance and 400 x 40 =
            // 16,000 for the duration.
            nlohmann::json leg = {{"distance", {{"text", "160 km"}, {"value", 160000}}},
                                  {"duration", {{"text", "4 hours"}, {"value", 16000}}},
                                  {"start_address", "Main Road, Demo Town"},
                                  {"start_location", {{"lat", -33.9}, {"lng", 18.5}}},
                                  {"end_address", "Harbour Road, Demo Town"},
                                  {"end_location", {{"lat", -33.9}, {"lng", 18.5}}},
                                  {"via_waypoint", nlohmann::json::array()},
                                  {"steps", steps}};
            routes.push_back({{"bounds", {{"northeast", {{"lat", -33.0}, {"lng", 19.0}}},
                                          {"southwest", {{"lat", -34.0}, {"lng", 18.0}}}}},
                              {"summary", "M5"},
                              {"overview_polyline", {{"points", encodedline(0)}}},
                              {"legs", nlohmann::json::array({leg})}});
        }
        return QString::fromStdString(nlohmann::json({{"status", "OK"}, {"routes", routes}}).dump());
    }();
    return text;
}

// Two points fit the single leg of each route. Both callers add them before setroutejson.
void request(arouterecordobject& r)
{
    aroutewaypointrecord p;
    p.location.location = setfloatpoint(18.5, -33.9);
    r.addrequestpoint(p);
    r.addrequestpoint(p);
}

// The first two benchmarks fill this and the baseline reads it, so the order of the BENCHMARK
// lines matters. operator[] yields 0 for a missing figure: a run filtered to the baseline alone
// reports ratios of 0.
std::map<std::string, double> measured;

void BM_SetRouteJson(benchmark::State& state)
{
    const QString& text = answertext();
    std::size_t points = 0;
    // Each pass makes a new record, so no pass reads into one already filled; making and releasing
    // it is part of the figure.
    measured["read"] = timedrun(state, [&] {
        arouterecordobject r;
        request(r);
        r.setroutejson(text);
        points = r.Routes().empty() ? 0 : r.Routes()[0].path.size();
    });
    state.counters["routepoints"] = double(points);
    state.counters["answerbytes"] = double(text.size());
}
BENCHMARK(BM_SetRouteJson)->Unit(benchmark::kMillisecond);

void BM_MapDisplayJson(benchmark::State& state)
{
    arouterecordobject r;
    request(r);
    r.setroutejson(answertext());
    qsizetype size = 0;
    measured["display"] = timedrun(state, [&] { size = r.MapDisplayJSON().size(); });
    state.counters["displaybytes"] = double(size);
}
BENCHMARK(BM_MapDisplayJson)->Unit(benchmark::kMillisecond);

void BM_BaselineJsonParse(benchmark::State& state)
{
    const QString& text = answertext();
    const double t = timedrun(state, [&] {
        // The same conversion of the text the record makes, then the parse.
        const QByteArray bytes = text.toUtf8();
        const auto j = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
        benchmark::DoNotOptimize(j.size());
    });
    // Keeps a zero time from being a divisor. Both sides come from timedrun, so the unit cancels
    // out.
    if (t > 0) {
        state.counters["ratio_read"] = measured["read"] / t;
        state.counters["ratio_display"] = measured["display"] / t;
    }
}
BENCHMARK(BM_BaselineJsonParse)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv);
}
