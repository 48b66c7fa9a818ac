// Route progress of a followed asset: 10,000 positions along and beside a
// route of 400 steps x 50 points, each searched for its nearest step
// (findsteplocation) and turned into progress and status (updatetripstatus).
// The baseline of the same run measures every position's distance to every
// path point of the route in a plain loop; the goal is the progress within 3
// times the baseline. The baseline runs last and reports the ratio.

#include "webservice/gen3func_routes.h"

#include "benchmain.h"
#include "benchratio.h"
#include "support/polylinefixture.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kSteps = 400, kPoints = 50, kPositions = 10000;

afloatpoint pathpoint(int i)
{
    // A gentle zigzag south-east, so that each step's bounds hold its own path.
    return setfloatpoint(18.5 + i * 11e-5, -33.9 - i * 7e-5 - ((i / 25) % 2) * 2e-5);
}

QString answertext()
{
    nlohmann::json steps = nlohmann::json::array();
    for (int s = 0; s < kSteps; ++s) {
        std::vector<afloatpoint> points;
        for (int i = 0; i < kPoints; ++i)
            points.push_back(pathpoint(s * (kPoints - 1) + i));
        steps.push_back({{"distance", {{"text", "0.6 km"}, {"value", 600}}},
                         {"duration", {{"text", "1 min"}, {"value", 54}}},
                         {"start_location", {{"lat", points.front().y}, {"lng", points.front().x}}},
                         {"end_location", {{"lat", points.back().y}, {"lng", points.back().x}}},
                         {"html_instructions", "Continue onto <b>Main Road</b>"},
                         {"polyline", {{"points", vo::test::encodepolyline(points)}}}});
    }
    const afloatpoint start = pathpoint(0), end = pathpoint(kSteps * (kPoints - 1));
    nlohmann::json leg = {{"distance", {{"text", "240 km"}, {"value", 240000}}},
                          {"duration", {{"text", "6 hours"}, {"value", 21600}}},
                          {"start_address", "Main Road"},
                          {"start_location", {{"lat", start.y}, {"lng", start.x}}},
                          {"end_address", "Harbour Road"},
                          {"end_location", {{"lat", end.y}, {"lng", end.x}}},
                          {"steps", steps}};
    nlohmann::json route = {{"bounds", {{"northeast", {{"lat", -33.0}, {"lng", 19.0}}}, {"southwest", {{"lat", -34.0}, {"lng", 18.0}}}}},
                            {"summary", "M5"},
                            {"overview_polyline", {{"points", vo::test::encodepolyline({start, end})}}},
                            {"legs", nlohmann::json::array({leg})}};
    return QString::fromStdString(nlohmann::json({{"status", "OK"}, {"routes", {route}}}).dump());
}

// Every other position on the path, the rest 30 m or 120 m beside it.
std::vector<afloatpoint> positions()
{
    std::vector<afloatpoint> out;
    const int last = kSteps * (kPoints - 1);
    for (int i = 0; i < kPositions; ++i) {
        const afloatpoint p = pathpoint(int(std::int64_t(i) * last / kPositions));
        const double off = i % 2 == 0 ? 0 : (i % 4 == 1 ? 30 : 120);
        out.push_back(off == 0 ? p : googleanglepoint(p, 45, off));
    }
    return out;
}

struct afixture
{
    afixture()
    {
        aroutewaypointrecord p;
        p.location.location = pathpoint(0);
        record.addrequestpoint(p);
        p.location.location = pathpoint(kSteps * (kPoints - 1));
        record.addrequestpoint(p);
        record.setroutejson(answertext());
        for (const arouteStepRecord& s : record.Routes().front().steps)
            path.insert(path.end(), s.path.begin(), s.path.end());
        at = positions();
    }
    arouterecordobject record;
    std::vector<afloatpoint> path;
    std::vector<afloatpoint> at;
};

afixture& fixture()
{
    static afixture f;
    return f;
}

std::map<std::string, double> measured;

void BM_RouteProgress(benchmark::State& state)
{
    afixture& f = fixture();
    int matched = 0;
    measured["progress"] = timedrun(state, [&] {
        matched = 0;
        for (const afloatpoint& p : f.at) {
            arouteStepResultRecord result;
            f.record.findsteplocation(p, 0, result);
            f.record.updatetripstatus(result);
            matched += result.stepno >= 0 ? 1 : 0;
        }
    });
    state.counters["positions"] = double(f.at.size());
    state.counters["matched"] = double(matched);
    state.counters["pathpoints"] = double(f.path.size());
}
BENCHMARK(BM_RouteProgress)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BaselineDistanceToEveryPoint(benchmark::State& state)
{
    afixture& f = fixture();
    const double t = timedrun(state, [&] {
        double nearest = 0;
        for (const afloatpoint& p : f.at) {
            double best = 1e300;
            for (const afloatpoint& q : f.path)
                best = std::min(best, Distance(p.x, p.y, q.x, q.y, dum));
            nearest += best;
        }
        benchmark::DoNotOptimize(nearest);
    });
    if (t > 0)
        state.counters["ratio_progress"] = measured["progress"] / t;
}
BENCHMARK(BM_BaselineDistanceToEveryPoint)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv);
}
