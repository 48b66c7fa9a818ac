/*
 * Feeds made-up directions answers to a route record and checks what it keeps, shows and exports.
 * The helpers build one route from a few steps in the service's or the page's form; a test adds
 * request points, hands the answer to setroutejson and then reads the routes. Later tests edit the
 * request, search the step nearest to a position and follow an asset along the route. Request
 * points come before the answer, because the record compares the ends of the route with them.
 * Errors reach the fixture's list through the handler given to the record.
 */
#include "data/gen3func.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "support/polylinefixture.h"
#include "webservice/gen3func_routes.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Metres north of a point, on the sphere the distances use.
afloatpoint northof(const afloatpoint& p, double metres)
{
    return googleanglepoint(p, 0, metres);
}

using vo::test::encodepolyline;

json latlng(const afloatpoint& p) { return {{"lat", p.y}, {"lng", p.x}}; }

// One step of a made-up route. The path must not be empty, since its first and last points become
// the step's start and end; an empty maneuver is left out of the JSON.
struct astepfixture
{
    std::vector<afloatpoint> path;
    std::string html;
    std::string maneuver;
};

// Two steps east then south; leg start and end on the path's ends.
const afloatpoint kA{18.5, -33.9}, kB{18.51, -33.9}, kC{18.51, -33.91};
// The steps share kB, as steps of a real answer do. The div in the second instruction is there to
// be split off as added information.
const std::vector<astepfixture> kTwoSteps = {
    {{kA, kB}, "Head <b>east</b>", ""},
    {{kB, kC}, "Turn <b>right</b><div>Destination will be on the left</div>", "turn-right"},
};

// One route of a directions answer, in the service's form or the page's.
json routejson(bool pageform, const std::vector<astepfixture>& steps, const json& vias = json::array(),
               const json& distancevalue = 1900)
{
    json jsteps = json::array();
    for (const astepfixture& s : steps) {
        // Each step claims 1000 m and 60 s whatever its path measures. The search tests count on
        // this when they turn metres along a step into seconds.
        json js = {{"distance", {{"text", "1 km"}, {"value", 1000}}},
                   {"duration", {{"text", "1 min"}, {"value", 60}}},
                   {"start_location", latlng(s.path.front())},
                   {"end_location", latlng(s.path.back())},
                   {"polyline", {{"points", encodepolyline(s.path)}}}};
        // The two forms name the instruction differently and the page also gives each path as
        // points beside the polyline, so both ways of reading a path are covered.
        js[pageform ? "instructions" : "html_instructions"] = s.html;
        if (!s.maneuver.empty())
            js["maneuver"] = s.maneuver;
        if (pageform) {
            js["path"] = json::array();
            for (const afloatpoint& p : s.path)
                js["path"].push_back(latlng(p));
        }
        jsteps.push_back(js);
    }
    const afloatpoint start = steps.front().path.front(), end = steps.back().path.back();
    // The leg claims 1900 m and 180 s while its two steps add up to 2000 m and 120 s, so a test
    // can tell which of them the route's totals come from. The distance value is a json, so that a
    // test can pass 12.5 or a number beyond 32 bits.
    json leg = {{"distance", {{"text", "1.9 km"}, {"value", distancevalue}}},
                {"duration", {{"text", "3 mins"}, {"value", 180}}},
                {"start_address", "Main Road, Demo Town"},
                {"start_location", latlng(start)},
                {"end_address", "Harbour Road, Demo Town"},
                {"end_location", latlng(end)},
                {"via_waypoint", vias},
                {"steps", jsteps}};
    json r = {{"summary", "M5"}, {"legs", json::array({leg})}};
    const std::string overview = encodepolyline({start, end});
    // The page gives the bounds as four sides and the overview as a bare text; the service gives
    // two corners and an object with points. The numbers of the bounds are fixed and do not follow
    // the steps.
    if (pageform) {
        r["bounds"] = {{"south", -33.91}, {"west", 18.5}, {"north", -33.9}, {"east", 18.51}};
        r["overview_polyline"] = overview;
        r["overview_path"] = json::array({latlng(start), latlng(end)});
    } else {
        r["bounds"] = {{"northeast", {{"lat", -33.9}, {"lng", 18.51}}}, {"southwest", {{"lat", -33.91}, {"lng", 18.5}}}};
        r["overview_polyline"] = {{"points", overview}};
    }
    return r;
}

QString answer(const std::vector<json>& routes)
{
    json a = {{"status", "OK"}, {"routes", routes}};
    return QString::fromStdString(a.dump());
}

// The name goes into both locationname and location.text, so a test can see which of the two an
// operation has replaced.
aroutewaypointrecord point(const QString& name, const afloatpoint& at)
{
    aroutewaypointrecord p;
    p.locationname = name;
    p.location.text = name;
    p.location.location = at;
    return p;
}

class RouteRecordTest : public ::testing::Test
{
protected:
    // The handler captures this and writes to errors, so errors is declared before record: it
    // exists before the record does and is destroyed after it.
    RouteRecordTest()
        : record([this](const QString& text, const std::exception& e) { errors.push_back(text + QString::fromUtf8(e.what())); })
    {
    }
    // Inner points all lie on kB and differ by name only, Stop 1, Stop 2 and so on, so a test can
    // follow a point by its name.
    void request(const afloatpoint& start, const afloatpoint& end, int vias = 0)
    {
        record.addrequestpoint(point(QStringLiteral("Start"), start));
        for (int i = 0; i < vias; ++i)
            record.addrequestpoint(point(QStringLiteral("Stop %1").arg(i + 1), kB));
        record.addrequestpoint(point(QStringLiteral("End"), end));
    }
    std::vector<QString> errors;
    arouterecordobject record;
};

TEST_F(RouteRecordTest, LegEndsFarFromTheRequestGetWalkingSteps)
{
    struct acase
    {
        double startgap, endgap;
        // Two leg steps plus one for each gap above 10 m: a gap of 8 adds none, 12.4 and 30.2 add
        // one each, hence 2, 3, 3 and 4.
        std::size_t steps;
    } cases[] = {{8, 0, 2}, {12.4, 0, 3}, {0, 30.2, 3}, {12.4, 30.2, 4}};
    for (const acase& c : cases) {
        SCOPED_TRACE(c.startgap);
        arouterecordobject r;
        const afloatpoint start = northof(kA, c.startgap), end = northof(kC, c.endgap);
        r.addrequestpoint(point(QStringLiteral("Start"), start));
        r.addrequestpoint(point(QStringLiteral("End"), end));
        r.setroutejson(answer({routejson(false, kTwoSteps)}));
        ASSERT_TRUE(r.Active());
        const arouterouteRecord& route = r.Routes().at(0);
        ASSERT_EQ(route.steps.size(), c.steps);
        if (c.startgap > 10) {
            const arouteStepRecord& s = route.steps.front();
            EXPECT_EQ(s.instructions, QStringLiteral("Depart from Main Road, Demo Town"));
            // The gap of 12.4 m is rounded to whole metres.
            EXPECT_EQ(s.distance.value, 12u);
            EXPECT_EQ(s.distance.text, distancedesc(12));
            EXPECT_EQ(s.duration.value, 9u); // 12 m at 83 m a minute
            EXPECT_EQ(s.duration.text, minutedesctimediff(9));
            // The requested start lies north of the leg's start, so the walk to it goes south.
            EXPECT_NEAR(s.heading, 180, 0.01);
            EXPECT_EQ(s.path.size(), 2u);
            // The walk also becomes part of the route itself: its path and start position begin at
            // the requested point, while the start text stays the address from the answer.
            EXPECT_EQ(route.path.front().y, start.y);
            EXPECT_EQ(route.startlocation.location.y, start.y);
            EXPECT_EQ(route.startlocation.text, QStringLiteral("Main Road, Demo Town"));
            // The first leg step's added information goes with it.
            EXPECT_EQ(s.addedinfo, route.steps[1].addedinfo);
        } else {
            EXPECT_EQ(route.steps.front().instructions, QStringLiteral("Head <b>east</b>"));
        }
        if (c.endgap > 10) {
            const arouteStepRecord& s = route.steps.back();
            EXPECT_EQ(s.instructions, QStringLiteral("Arrive at Harbour Road, Demo Town"));
            EXPECT_EQ(s.distance.value, 30u);
            // Counted from the rounded 30 m: 30 * 60 / 83 = 21.69, which rounds to 22.
            EXPECT_EQ(s.duration.value, 22u); // 21.69 s
            EXPECT_NEAR(s.heading, 0, 0.01);
            // The last leg step's added information is carried over to the walk, as the first
            // one's is at the start.
            EXPECT_EQ(s.addedinfo, QStringLiteral("<R0>Destination will be on the left</R0>"));
            EXPECT_EQ(route.endlocation.location.y, end.y);
            EXPECT_EQ(route.path.back().y, end.y);
        }
    }
}

TEST_F(RouteRecordTest, PageAndServiceFormsGiveOneRecord)
{
    // The address is cut at the comma for display, so "Main Road, Demo Town" shows as Main Road.
    // The path strings the step paths together as they are, which is why the shared point kB
    // stands in it twice. The totals 1900 and 180 are those of the leg.
    const char* expected =
        R"({"editableroute":"1","routes":[{"bounds":{"northeast":{"lat":-33.9,"lng":18.51},"southwest":{"lat":-33.91,"lng":18.5}},)"
        R"("distance":{"text":"1.9 km","value":1900},"duration":{"text":"3 mins","value":180},)"
        R"("origin":{"text":"Main Road","location":{"lat":-33.9,"lng":18.5}},)"
        R"("destination":{"text":"Harbour Road","location":{"lat":-33.91,"lng":18.51}},)"
        R"("path":[{"lat":-33.9,"lng":18.5},{"lat":-33.9,"lng":18.51},{"lat":-33.9,"lng":18.51},{"lat":-33.91,"lng":18.51}]}]})";
    QString display[2];
    arouterouteRecord routes[2];
    // Pass 0 reads the service's form and pass 1 the page's; a fresh record each time keeps the
    // first answer from helping the second.
    for (int page = 0; page < 2; ++page) {
        arouterecordobject r;
        r.addrequestpoint(point(QStringLiteral("Start"), kA));
        r.addrequestpoint(point(QStringLiteral("End"), kC));
        r.setroutejson(answer({routejson(page == 1, kTwoSteps)}));
        ASSERT_TRUE(r.Active());
        EXPECT_EQ(r.ActiveRoute(), 0);
        display[page] = r.MapDisplayJSON();
        routes[page] = r.Routes().at(0);
    }
    EXPECT_EQ(display[0].toStdString(), expected);
    EXPECT_EQ(display[1], display[0]);
    const arouterouteRecord &s = routes[0], &p = routes[1];
    EXPECT_EQ(p.summary, s.summary);
    EXPECT_EQ(p.polyline, s.polyline);
    // Left and right are longitudes, top and bottom latitudes with north on top, so top is the
    // larger number: -33.9 against -33.91.
    for (const arouterouteRecord* r : {&s, &p}) {
        EXPECT_EQ(r->bounds.left, 18.5);
        EXPECT_EQ(r->bounds.top, -33.9);
        EXPECT_EQ(r->bounds.right, 18.51);
        EXPECT_EQ(r->bounds.bottom, -33.91);
    }
    ASSERT_EQ(p.steps.size(), s.steps.size());
    // Compared field by field, because the display text leaves the steps out here and would not
    // show a difference in them.
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
        const arouteStepRecord &a = s.steps[i], &b = p.steps[i];
        EXPECT_EQ(a.instructions, b.instructions);
        EXPECT_EQ(a.addedinfo, b.addedinfo);
        EXPECT_EQ(a.maneuver, b.maneuver);
        EXPECT_EQ(a.heading, b.heading);
        EXPECT_EQ(a.bounds.left, b.bounds.left);
        EXPECT_EQ(a.bounds.bottom, b.bounds.bottom);
        EXPECT_EQ(a.endlocation.y, b.endlocation.y);
        EXPECT_EQ(a.path.size(), b.path.size());
    }
    // The div has left the instruction and stands in addedinfo between R0 marks instead.
    EXPECT_EQ(s.steps[1].instructions, QStringLiteral("Turn <b>right</b>"));
    EXPECT_EQ(s.steps[1].addedinfo, QStringLiteral("<R0>Destination will be on the left</R0>"));
    EXPECT_NEAR(s.steps[0].heading, 90, 0.01);
    EXPECT_NEAR(s.steps[1].heading, 180, 0.01);
}

TEST_F(RouteRecordTest, JsonFormsKeepTheirKeyOrder)
{
    request(kA, kC);
    record.setroutejson(answer({routejson(false, kTwoSteps, json::array({{{"step_index", 1}, {"location", latlng(kB)}}}))}));
    // With the direction engine on and a via point in the route, the display also has steps and
    // via_waypoints; the text expected in the test before has neither.
    record.setDirectionEngine(true);
    // Lists the keys in the order they were written. That takes ordered_json, since the plain json
    // type sorts its keys and would hide a changed order. Every key is followed by a blank, so the
    // expected texts end in one.
    auto keys = [](const nlohmann::ordered_json& j) {
        std::string out;
        for (auto it = j.begin(); it != j.end(); ++it)
            out += it.key() + " ";
        return out;
    };
    const auto display = nlohmann::ordered_json::parse(record.MapDisplayJSON().toStdString());
    EXPECT_EQ(keys(display["routes"][0]), "bounds distance duration origin destination via_waypoints path steps ");
    EXPECT_EQ(keys(display["routes"][0]["steps"][0]), "start_location end_location maneuver heading path ");
    const auto exported = nlohmann::ordered_json::parse(record.ExportJSON().toStdString());
    EXPECT_EQ(keys(exported), "editableroute routes ");
    EXPECT_EQ(keys(exported["routes"][0]),
              "bounds distance duration origin destination via_waypoints steps polylinepath path ");
    const auto& step = exported["routes"][0]["steps"][1];
    EXPECT_EQ(keys(step), "distance duration start_location end_location polyline instruction addedinfo maneuver path ");
    // The polyline goes URL-encoded: its "|" and "@" characters become escapes.
    const std::string raw = encodepolyline(kTwoSteps[1].path);
    EXPECT_EQ(step["polyline"], URLEncode(QString::fromStdString(raw)).toStdString());
    EXPECT_EQ(step["instruction"], "Turn <b>right</b>");
}

TEST_F(RouteRecordTest, BrokenAnswersFailWholeAndKeepTheRoutesReadBefore)
{
    // 4294967296 is one more than an unsigned 32-bit number holds; kept in 32 bits it would wrap
    // to 0.
    json bigvalue = routejson(false, kTwoSteps, json::array(), 4294967296LL);
    json missing = routejson(false, kTwoSteps);
    missing["legs"][0].erase("end_address");
    json wrongtype = routejson(false, kTwoSteps);
    wrongtype["legs"][0]["steps"][0]["distance"]["value"] = json::array();
    json brokenline = routejson(false, kTwoSteps);
    std::string cut = brokenline["legs"][0]["steps"][0]["polyline"]["points"];
    // The last character ends a number of the encoded line; without it the line breaks off in the
    // middle of a longitude.
    cut.pop_back();
    brokenline["legs"][0]["steps"][0]["polyline"]["points"] = cut;
    json fractional = routejson(false, kTwoSteps, json::array(), 12.5);
    // Positions beyond the poles or the date line, and step indexes beyond 32 bits.
    json polar = routejson(false, kTwoSteps);
    polar["legs"][0]["start_location"]["lat"] = 95.0;
    // Built in the page's form, because only there does a step have a path of points; the bounds
    // below need that form for their west side.
    json eastof = routejson(true, kTwoSteps);
    eastof["legs"][0]["steps"][1]["path"][1]["lng"] = 180.5;
    json bounds = routejson(true, kTwoSteps);
    bounds["bounds"]["west"] = -1e300;
    // Step indexes must be whole, not negative and within 32 bits; the three rows from here each
    // break one of these.
    json hugeindex = routejson(false, kTwoSteps, json::array({{{"location", latlng(kB)}, {"step_index", 4294967296LL}}}));
    json floatindex = routejson(false, kTwoSteps, json::array({{{"location", latlng(kB)}, {"step_index", 1e300}}}));
    json negativeindex = routejson(false, kTwoSteps, json::array({{{"location", latlng(kB)}, {"step_index", -1}}}));
    const json bad[] = {bigvalue, missing,  wrongtype, brokenline,  fractional,
                        polar,    eastof,   bounds,    hugeindex,   floatindex, negativeindex};
    for (const json& b : bad) {
        arouterecordobject r([this](const QString& text, const std::exception& e) {
            errors.push_back(text + QString::fromUtf8(e.what()));
        });
        r.addrequestpoint(point(QStringLiteral("Start"), kA));
        r.addrequestpoint(point(QStringLiteral("End"), kC));
        // The list is shared by all cases, so it is emptied before each call and the counts below
        // belong to that call alone.
        errors.clear();
        r.setroutejson(answer({b}));
        // The broken value may sit deep in a step, yet no part of that route is kept: no route, no
        // active index and an empty display text, with one error reported.
        EXPECT_FALSE(r.Active());
        EXPECT_EQ(r.ActiveRoute(), -1);
        EXPECT_TRUE(r.Routes().empty());
        EXPECT_EQ(r.MapDisplayJSON(), QString());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("arouterecordobject.setroutejson : "))) << errors[0].toStdString();

        // A good first route stays whole and active when the second fails.
        errors.clear();
        // The same record takes a second answer. Routes are added one by one, so the failing
        // second route is reported once and leaves the first untouched, with its two steps.
        r.setroutejson(answer({routejson(false, kTwoSteps), b}));
        EXPECT_TRUE(r.Active());
        EXPECT_EQ(r.ActiveRoute(), 0);
        ASSERT_EQ(r.Routes().size(), 1u);
        EXPECT_EQ(r.Routes()[0].steps.size(), 2u);
        EXPECT_EQ(errors.size(), 1u);
    }
    arouterecordobject r;
    r.addrequestpoint(point(QStringLiteral("Start"), kA));
    r.addrequestpoint(point(QStringLiteral("End"), kC));
    // The largest value that fits is accepted, which puts the limit exactly between this number
    // and the 4294967296 refused above.
    r.setroutejson(answer({routejson(false, kTwoSteps, json::array(), 4294967295LL)}));
    EXPECT_TRUE(r.Active());
    EXPECT_EQ(r.Routes()[0].distance.value, 4294967295u);
}

TEST_F(RouteRecordTest, AWalkingStepBeyondEveryDistanceIsBounded)
{
    // A requested start nowhere on the Earth gives a walking step of the
    // longest distance the record holds, not a conversion out of range.
    request(afloatpoint{std::numeric_limits<double>::infinity(), -33.9}, kC);
    record.setroutejson(answer({routejson(false, kTwoSteps)}));
    ASSERT_TRUE(record.Active());
    const arouterouteRecord& r = record.Routes()[0];
    // Only the start is off, so a single walking step joins the two leg steps.
    ASSERT_EQ(r.steps.size(), 3u);
    EXPECT_EQ(r.steps[0].distance.value, 4294967295u);
    // The duration is worked out from the bounded metres and fits 32 bits too: 4294967295 * 60 /
    // 83 is about 3.1 thousand million.
    EXPECT_EQ(r.steps[0].duration.value, std::uint32_t(std::nearbyint(4294967295.0 * 60 / 83))); // at 83 m a minute
}

TEST_F(RouteRecordTest, RequestPointsFollowTheActiveRoute)
{
    // Two via points on the route, one intermediate request point: the
    // second via point has no request point and is named for what it is.
    request(kA, kC, 1);
    const afloatpoint v1{18.505, -33.9}, v2{18.51, -33.905};
    record.setroutejson(answer({routejson(false, kTwoSteps,
                                          json::array({{{"step_index", 0}, {"location", latlng(v1)}},
                                                       {{"step_index", 1}, {"location", latlng(v2)}}}))}));
    const awaypointrecordlist list = record.RequestedWaypoints();
    // The route decides the length: start, its two via points, end, although the request held only
    // three points.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].location.text, QStringLiteral("Main Road, Demo Town"));
    EXPECT_EQ(list[1].locationname, QStringLiteral("Stop 1"));
    // The name comes from the request but the position from the route: 18.505 of the via point,
    // not the 18.51 that Stop 1 was requested at.
    EXPECT_EQ(list[1].location.location.x, v1.x);
    EXPECT_EQ(list[2].locationname, QStringLiteral("Via Location"));
    EXPECT_EQ(list[2].location.text, QStringLiteral("Via Location"));
    EXPECT_EQ(list[2].locationid, 0);
    EXPECT_EQ(list[2].location.location.y, v2.y);
    EXPECT_EQ(list[3].location.text, QStringLiteral("Harbour Road, Demo Town"));
}

// The step search measures against slanted segments (its foot test needs a
// segment with extent in both directions), so these routes run diagonally.
const afloatpoint kP0{18.5, -33.9}, kP1{18.51, -33.905}, kPc{18.515, -33.915}, kP2{18.525, -33.91}, kP3{18.535, -33.915};

TEST_F(RouteRecordTest, InsertingAViaPointFindsItsPlaceOnTheRoute)
{
    // The second step bends at kPc, so the line points on it lie on different segments: online
    // before the bend, later behind it.
    const std::vector<astepfixture> diagonal = {{{kP0, kP1}, "a", ""}, {{kP1, kPc, kP2}, "b", ""}};
    const afloatpoint onstep0{18.505, -33.9025}, online{18.5125, -33.91}, later{18.52, -33.9125};
    const afloatpoint newpoint{18.6, -33.8};
    // Where the search puts the line point: a via point there exists already.
    afloatpoint found;
    {
        arouterecordobject r;
        r.addrequestpoint(point(QStringLiteral("Start"), kP0));
        r.addrequestpoint(point(QStringLiteral("End"), kP2));
        r.setroutejson(answer({routejson(false, diagonal)}));
        arouteStepResultRecord result;
        // The search puts the point on the route line. Its centroid is kept, because a via point
        // at the very place the search returns is what the "at an existing via point" case needs.
        r.findsteplocation(online, 0, result);
        ASSERT_EQ(result.stepno, 1);
        found = result.centroid;
    }
    auto via = [](int step, const afloatpoint& at) { return json{{"step_index", step}, {"location", latlng(at)}}; };
    struct acase
    {
        const char* name;
        json vias;
        afloatpoint linepoint;
        // The index the new point gets in the list, start included. With via points on step 0 and
        // further along step 1, it falls between them, after start and the first via point, hence
        // 2.
        int position; // -1: nothing inserted
    } cases[] = {
        {"no via points", json::array(), online, 1},
        {"before a via point of the same step", json::array({via(0, onstep0), via(1, later)}), online, 2},
        {"after the last via point", json::array({via(0, onstep0)}), online, 2},
        {"at an existing via point", json::array({via(0, onstep0), via(1, found)}), online, -1},
        {"off the route", json::array({via(0, onstep0)}), afloatpoint{18.7, -33.5}, -1},
        {"eight via points already", json::array({via(0, onstep0), via(0, onstep0), via(0, onstep0), via(0, onstep0),
                                                  via(1, later), via(1, later), via(1, later), via(1, later)}),
         online, -1},
    };
    for (const acase& c : cases) {
        SCOPED_TRACE(c.name);
        arouterecordobject r;
        r.addrequestpoint(point(QStringLiteral("Start"), kP0));
        r.addrequestpoint(point(QStringLiteral("End"), kP2));
        r.setroutejson(answer({routejson(false, diagonal, c.vias)}));
        awaypointrecordlist list;
        // newpoint is where the new via point goes; linepoint only decides its place in the order.
        // When nothing can be inserted the list stays empty, which tells the caller that no new
        // request is due.
        r.insertwaypoint(c.linepoint, newpoint, list);
        if (c.position < 0) {
            EXPECT_TRUE(list.empty());
            continue;
        }
        // The via points of the route, the new one, and the two ends.
        ASSERT_EQ(list.size(), c.vias.size() + 3);
        EXPECT_EQ(list[c.position].locationname, QStringLiteral("Via Location"));
        EXPECT_EQ(list[c.position].location.location.x, newpoint.x);
        EXPECT_EQ(list.front().locationname, QStringLiteral("Start"));
        EXPECT_EQ(list.back().locationname, QStringLiteral("End"));
    }
}

TEST_F(RouteRecordTest, EditsOfTheRequest)
{
    request(kA, kC, 1);
    record.setroutejson(answer({routejson(false, kTwoSteps)}));
    const afloatpoint moved{18.7, -33.7};
    // Index 1 of three points is neither end, so the call refuses and changes nothing; 0 and 2 are
    // the ends.
    EXPECT_FALSE(record.changestartend(1, {}, moved));
    EXPECT_EQ(record.Request()[1].location.location.x, kB.x);
    EXPECT_TRUE(record.changestartend(2, {}, moved));
    EXPECT_EQ(record.Request()[2].location.location.x, moved.x);
    // Only the position moves; the empty text passed along does not replace the name.
    EXPECT_EQ(record.Request()[2].location.text, QStringLiteral("End"));
    EXPECT_TRUE(record.changestartend(0, {}, moved));
    EXPECT_EQ(record.Request()[0].location.location.y, moved.y);

    // Rebuilding keeps the current ends and takes the inner points given.
    awaypointrecordlist list = {point(QStringLiteral("x"), kA), point(QStringLiteral("P"), kB),
                                point(QStringLiteral("Q"), kB), point(QStringLiteral("y"), kC)};
    // The first and last entries of the list, x and y, are passed over in favour of the record's
    // own ends; only P and Q are taken.
    record.repopulaterequest(list);
    ASSERT_EQ(record.Request().size(), 4u);
    EXPECT_EQ(record.Request()[0].locationname, QStringLiteral("Start"));
    EXPECT_EQ(record.Request()[1].locationname, QStringLiteral("P"));
    EXPECT_EQ(record.Request()[3].locationname, QStringLiteral("End"));
    // A list of one entry leaves just the start: the end is not added back.
    record.repopulaterequest({point(QStringLiteral("x"), kA)});
    ASSERT_EQ(record.Request().size(), 1u);
    EXPECT_EQ(record.Request()[0].locationname, QStringLiteral("Start"));

    record.SwapStartEnd();
    EXPECT_TRUE(record.EndsSwapped());
    // The start and end records of the route change places, but the path is not turned round and
    // still begins at kA.
    EXPECT_EQ(record.Routes()[0].startlocation.text, QStringLiteral("Harbour Road, Demo Town"));
    EXPECT_EQ(record.Routes()[0].path.front().x, kA.x); // the path stays

    // After this the record is as new: no route, no request and the ends no longer marked as
    // swapped. An edit of an end is then refused without an error being reported.
    record.clear();
    EXPECT_FALSE(record.Active());
    EXPECT_FALSE(record.EndsSwapped());
    EXPECT_EQ(record.ActiveRoute(), -1);
    EXPECT_TRUE(record.Request().empty());
    EXPECT_EQ(record.MapDisplayJSON(), QString());
    EXPECT_FALSE(record.changestartend(0, {}, moved));
    EXPECT_TRUE(errors.empty());
}

TEST_F(RouteRecordTest, DirectionRecordTellsWhatToDoAtEachStepEnd)
{
    const afloatpoint kD{18.52, -33.91};
    const std::vector<astepfixture> three = {
        {{kA, kB}, "Head east", ""},
        {{kB, kC}, "Turn right", "turn-right"},
        {{kC, kD}, "Turn left<div>Toll road</div><div>Your destination is on the left</div>", "turn-left"},
    };
    request(kA, kD);
    record.setroutejson(answer({routejson(false, three)}));
    arouterecordobject directions;
    // The leg steps say what to do at their start. The direction record shifts the instructions by
    // one, so that each step runs along a path and tells what comes at its end; a departure and an
    // arrival close the gaps, and three steps become four.
    directions.setasdirectionrecord(record.Routes()[0]);
    EXPECT_TRUE(directions.Active());
    EXPECT_TRUE(directions.FixedRoute());
    EXPECT_EQ(directions.ActiveRoute(), 0);
    const astepsrecordlist& s = directions.Routes()[0].steps;
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].maneuver, QStringLiteral("depart"));
    EXPECT_EQ(s[0].instructions, QStringLiteral("Head east"));
    // The departure has no length and no path, only the start point. Its bounds are widened around
    // that point, as the two checks below show, so that they enclose an area.
    EXPECT_EQ(s[0].distance.value, 0u);
    EXPECT_TRUE(s[0].path.empty());
    EXPECT_EQ(s[0].endlocation.x, kA.x);
    EXPECT_LT(s[0].bounds.left, kA.x);
    EXPECT_GT(s[0].bounds.top, kA.y);
    // Step 1 runs along the first leg step towards the turn it announces.
    EXPECT_EQ(s[1].instructions, QStringLiteral("Turn right"));
    EXPECT_EQ(s[1].endlocation.x, kB.x);
    EXPECT_EQ(s[2].instructions, QStringLiteral("Turn left"));
    EXPECT_EQ(s[2].endlocation.y, kC.y);
    // The third leg step has two divs. The first, Toll road, stays as added information; the last
    // becomes the instruction of the arrival step.
    EXPECT_EQ(s[2].addedinfo, QStringLiteral("<R0>Toll road</R0>"));
    EXPECT_EQ(s[3].maneuver, QStringLiteral("arrive"));
    EXPECT_EQ(s[3].instructions, QStringLiteral("Your destination is on the left"));
    EXPECT_EQ(s[3].addedinfo, QStringLiteral("<R0>Toll road</R0>"));
    EXPECT_EQ(s[3].startlocation.x, kD.x);
    // A direction record is a fixed route, hence editableroute 0, where an ordinary record shows
    // 1.
    EXPECT_TRUE(directions.MapDisplayJSON().startsWith(QStringLiteral(R"({"editableroute":"0",)")));

    arouterouteRecord one = record.Routes()[0];
    // With one leg step there is no turn to announce, so only departure and arrival are left. Its
    // single added entry, Toll road, does not become the arrival instruction, and the general text
    // is used.
    one.steps.resize(1);
    one.steps[0].addedinfo = QStringLiteral("<R0>Toll road</R0>");
    directions.setasdirectionrecord(one);
    ASSERT_EQ(directions.Routes()[0].steps.size(), 2u);
    EXPECT_EQ(directions.Routes()[0].steps[0].maneuver, QStringLiteral("depart"));
    EXPECT_EQ(directions.Routes()[0].steps[1].instructions, QStringLiteral("Arrive at Destination"));
}

TEST_F(RouteRecordTest, NearestStepSearch)
{
    // Step 1 turns a corner, so its bounds have room beside its path.
    const std::vector<astepfixture> three = {{{kP0, kP1}, "a", ""}, {{kP1, kPc, kP2}, "b", ""}, {{kP2, kP3}, "c", ""}};
    request(kP0, kP3);
    record.setroutejson(answer({routejson(false, three)}));
    const afloatpoint mid{18.505, -33.9025}, side{18.5125, -33.91};
    // Bearing of the corner's first leg plus 90: away from the path, inside the bounds.
    const double across = LongLatAngle(kP1, kPc) - 90;
    struct acase
    {
        const char* name;
        afloatpoint at;
        int first;
        int step;
    } cases[] = {
        {"on the path", mid, 0, 0},
        {"40 m beside the path", googleanglepoint(side, across, 40), 0, 1},
        {"60 m beside the path", googleanglepoint(side, across, 60), 0, -1},
        {"near but outside every step's bounds", northof(kP0, 20), 0, -1},
        {"from a later step", mid, 1, -1},
        {"first step not below the last", googleanglepoint(kP2, 120, 5), 2, -1},
    };
    for (const acase& c : cases) {
        SCOPED_TRACE(c.name);
        arouteStepResultRecord result;
        record.findsteplocation(c.at, c.first, result);
        EXPECT_EQ(result.stepno, c.step);
    }
    arouteStepResultRecord result;
    record.findsteplocation(mid, 0, result);
    // Half of the first step lies behind this point, measured on the ground from kP0 with 1 m to
    // spare.
    EXPECT_NEAR(result.stepdistancedone, Distance(kP0.x, kP0.y, mid.x, mid.y, dum), 1.0);
    // Time follows distance by the step's claimed 1000 m in 60 s: about 539 m done gives some 32
    // s.
    EXPECT_NEAR(result.steptimedone, result.stepdistancedone / 1000 * 60, 1e-9);
    // The index of the path point that the current segment leads to: 1 on the first segment, 2
    // once past the corner.
    EXPECT_EQ(result.pathpointno, 1u);
    record.findsteplocation(side, 0, result);
    EXPECT_EQ(result.stepno, 1);
    EXPECT_NEAR(result.stepdistancedone, Distance(kP1.x, kP1.y, side.x, side.y, dum), 1.0);
    // Steps already behind count with their claimed 1000 m and 60 s; only the current step is
    // measured.
    EXPECT_NEAR(result.tripdistance, 1000 + result.stepdistancedone, 1e-6);
    EXPECT_NEAR(result.triptime, 60 + result.steptimedone, 1e-6);
    // Past the corner: the distance along the step counts the first segment whole.
    const afloatpoint beyond{18.52, -33.9125};
    record.findsteplocation(beyond, 0, result);
    EXPECT_EQ(result.stepno, 1);
    EXPECT_EQ(result.pathpointno, 2u);
    EXPECT_NEAR(result.stepdistancedone,
                Distance(kP1.x, kP1.y, kPc.x, kPc.y, dum) + Distance(kPc.x, kPc.y, beyond.x, beyond.y, dum), 1.0);
    EXPECT_TRUE(errors.empty());
}

} // namespace

namespace {

// Makes the position report of an asset. The longitude comes from x and the latitude from y, and
// the description is what the record later shows as the asset's text.
auipositionrecord positionat(std::uint32_t assetid, const afloatpoint& p, const char* desc)
{
    auipositionrecord r;
    r.assetid = assetid;
    r.longitude = p.x;
    r.latitude = p.y;
    r.posdesc = QLatin1String(desc);
    return r;
}

class RouteProgressTest : public RouteRecordTest
{
protected:
    void SetUp() override
    {
        const std::vector<astepfixture> three = {
            {{kP0, kP1}, "a", ""}, {{kP1, kPc, kP2}, "b", ""}, {{kP2, kP3}, "c", ""}};
        request(kP0, kP3);
        record.setroutejson(answer({routejson(false, three)}));
        // A failed ASSERT in SetUp keeps the test body from running, so the bodies can rely on
        // three steps.
        ASSERT_EQ(record.Routes().front().steps.size(), 3u);
        // The handlers are set only after the route has been read, so the list holds nothing from
        // the setup. They read the asset through WorkAssetRecord, which during the call names the
        // asset being registered or dropped.
        record.AssetPosRegister = [this](arouterecordobject* r) {
            events << QStringLiteral("register %1").arg(r->WorkAssetRecord().assetid);
        };
        record.AssetPosDeregister = [this](arouterecordobject* r) {
            events << QStringLiteral("deregister %1").arg(r->WorkAssetRecord().assetid);
        };
        record.RouteDisplayChange = [this](arouterecordobject*) { events << QStringLiteral("display"); };
    }
    // The record outlives this fixture's members and tells its registrations
    // when it is freed: those calls must not reach the events list by then.
    void TearDown() override
    {
        record.AssetPosRegister = nullptr;
        record.AssetPosDeregister = nullptr;
        record.RouteDisplayChange = nullptr;
    }
    // 40 to 60 m beside the corner step's path, inside its bounds.
    afloatpoint beside(double metres) const
    {
        return googleanglepoint(afloatpoint{18.5125, -33.91}, LongLatAngle(kP1, kPc) - 90, metres);
    }
    QStringList events;
};

} // namespace

TEST_F(RouteProgressTest, PositionsMoveTheStatusAlongTheRoute)
{
    record.registeredasset(7, QStringLiteral("Demo Vehicle 07"), kP0, QStringLiteral("Main Road"));
    // Registering raises only the register event; a display event comes with the later position
    // updates.
    EXPECT_EQ(events, QStringList{QStringLiteral("register 7")});
    EXPECT_EQ(record.ActiveRouteStatus().status, rsvstart);
    EXPECT_TRUE(record.ActiveRouteStatus().validroute);

    struct acase
    {
        const char* name;
        afloatpoint at;
        aroutestatusvalue status;
        int step;          // of the progress
        int completedstep; // of the completed status
    } cases[] = {
        {"49 m beside the corner step", beside(49), rsvonroute, 1, 1},
        {"51 m beside: off the route, completed kept", beside(51), rsvoffroute, -1, 1},
        {"on the point two steps share: the earlier", kP1, rsvstart, 0, 0},
        {"at the end of the last step", kP3, rsvend, 2, 2},
    };
    for (const acase& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that exactly one display event has to come from each position,
        // on the route or off it.
        events.clear();
        record.registerassetposrecordupdate(positionat(7, c.at, c.name));
        EXPECT_EQ(events, QStringList{QStringLiteral("display")});
        EXPECT_EQ(record.ActiveRouteStatus().status, c.status);
        EXPECT_EQ(record.ActiveRouteStatus().stepno, c.step);
        EXPECT_EQ(record.CompletedStatus().stepno, c.completedstep);
        EXPECT_EQ(record.ActiveAsset().location.text, QLatin1String(c.name));
    }
    // The asset is at the end of the last step: two finished steps claim 1000 m each, and the
    // third measures about 1077 m on the ground.
    EXPECT_GE(record.CompletedStatus().distancedone, 3000u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(RouteProgressTest, RegistrationsRaiseTheirEventsInOrder)
{
    // A record follows one active asset at a time, so registering 8 first drops 7. Route assets
    // are a separate list: 9 leaves 8 active, and registering it a second time neither raises an
    // event nor adds an entry.
    record.registeredasset(7, QStringLiteral("Demo Vehicle 07"), kP0, QString());
    record.registeredasset(8, QStringLiteral("Demo Vehicle 08"), kP1, QString());
    record.registerrouteasset(9, QStringLiteral("Demo Vehicle 09"), kP2, QString());
    record.registerrouteasset(9, QStringLiteral("Demo Vehicle 09"), kP2, QString());
    EXPECT_EQ(events, (QStringList{QStringLiteral("register 7"), QStringLiteral("deregister 7"),
                                   QStringLiteral("register 8"), QStringLiteral("register 9")}));
    ASSERT_EQ(record.RouteAssets().size(), 1u);
    // A way-point asset's position moves only its point.
    events.clear();
    record.assetwaypointposrecordupdate(positionat(9, kP3, "Harbour Road"));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(record.RouteAssets().front().location.location.x, kP3.x);
    EXPECT_EQ(record.RouteAssets().front().location.text, QStringLiteral("Harbour Road"));
    EXPECT_EQ(record.ActiveAsset().assetid, 8u);
    record.clear();
    // The active asset is dropped first and the route assets after it, each with its own event.
    EXPECT_EQ(events, (QStringList{QStringLiteral("deregister 8"), QStringLiteral("deregister 9")}));
    EXPECT_EQ(record.ActiveRouteStatus().status, rsvnone);
}

TEST_F(RouteProgressTest, AOneStepRouteIsNeverSearched)
{
    // Removes the route and the request points of SetUp; without it the new points would be added
    // behind the old ones.
    record.clear();
    request(kP0, kP1);
    record.setroutejson(answer({routejson(false, {{{kP0, kP1}, "a", ""}})}));
    record.registeredasset(7, QStringLiteral("Demo Vehicle 07"), kP0, QString());
    // The asset stands exactly on the start of the route and is still off the route. The search
    // needs a first step below the last one, and with a single step index 0 is already the last.
    EXPECT_EQ(record.ActiveRouteStatus().status, rsvoffroute);
}
