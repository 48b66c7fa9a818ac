// The page's route feedback: reading its elements and what each does to a
// route record.
#include "webservice/directionfeedback.h"
#include "webservice/gen3func_routes.h"

#include "support/polylinefixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// An afloatpoint holds the longitude in x and the latitude in y, so {18.5, -33.9} becomes lat
// -33.9, lng 18.5.
json dfpoint(const afloatpoint& p)
{
    return {{"lat", p.y}, {"lng", p.x}};
}

// One route of two straight steps east, from the service, with the via points given.
QString dfanswer(const std::vector<afloatpoint>& vias, int routes = 1)
{
    const afloatpoint a{18.5, -33.9}, b{18.51, -33.902}, c{18.52, -33.9};
    // Every via point is put on step_index 1, the second step, which starts at b.
    json jvias = json::array();
    for (const afloatpoint& v : vias)
        jvias.push_back({{"step_index", 1}, {"location", dfpoint(v)}});
    json steps = json::array();
    for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, c}})
        steps.push_back({{"distance", {{"text", "1 km"}, {"value", 1000}}},
                         {"duration", {{"text", "1 min"}, {"value", 60}}},
                         {"start_location", dfpoint(from)},
                         {"end_location", dfpoint(to)},
                         {"html_instructions", "Head <b>east</b>"},
                         {"polyline", {{"points", vo::test::encodepolyline({from, to})}}}});
    json leg = {{"distance", {{"text", "2 km"}, {"value", 2000}}},
                {"duration", {{"text", "2 mins"}, {"value", 120}}},
                {"start_address", "Main Road"},
                {"start_location", dfpoint(a)},
                {"end_address", "Harbour Road"},
                {"end_location", dfpoint(c)},
                {"via_waypoint", jvias},
                {"steps", steps}};
    json route = {{"summary", "M5"},
                  {"bounds", {{"northeast", dfpoint(afloatpoint{18.52, -33.89})}, {"southwest", dfpoint(afloatpoint{18.5, -33.91})}}},
                  {"overview_polyline", {{"points", vo::test::encodepolyline({a, c})}}},
                  {"legs", json::array({leg})}};
    json answer = {{"status", "OK"}, {"routes", json::array()}};
    // The routes are copies of one another; their number only decides which click indexes name a
    // route.
    for (int i = 0; i < routes; ++i)
        answer["routes"].push_back(route);
    return QString::fromStdString(answer.dump());
}

// Fills the request in travel order: start, via points, end, so it holds vias + 2 points. The ends
// are the same as those of dfanswer, so the request and the route agree.
void dfrequest(arouterecordobject& record, int vias)
{
    aroutewaypointrecord p;
    p.location.location = afloatpoint{18.5, -33.9};
    record.addrequestpoint(p);
    for (int i = 0; i < vias; ++i) {
        p.location.location = afloatpoint{18.51, -33.902};
        record.addrequestpoint(p);
    }
    p.location.location = afloatpoint{18.52, -33.9};
    record.addrequestpoint(p);
}

} // namespace

TEST(DirectionFeedback, ReadsElementsAndDropsWhatDoesNotRead)
{
    // The tag names come in mixed case and are still read. The expected list follows the order of
    // the text, one action for each of the five elements.
    const auto actions = readdirectionfeedback(
        QStringLiteral("<RTChange>18.505,-33.9,18.505,-33.901</RTChange><click>1</click>"
                       "<rtsechange>0,18.5,-33.9,18.4,-33.8</rtsechange><clickdel>2</clickdel>"
                       "<error>OVER_QUERY_LIMIT</error>"));
    ASSERT_EQ(actions.size(), 5u);
    EXPECT_EQ(actions[0].kind, dfkrtchange);
    // The four numbers are two longitude, latitude pairs, from and then to; the second pair
    // 18.505,-33.901 gives to.y = -33.901.
    EXPECT_DOUBLE_EQ(actions[0].to.y, -33.901);
    EXPECT_EQ(actions[1].kind, dfkclick);
    EXPECT_EQ(actions[1].index, 1);
    EXPECT_EQ(actions[2].kind, dfkrtsechange);
    EXPECT_EQ(actions[2].index, 0);
    EXPECT_DOUBLE_EQ(actions[2].to.x, 18.4);
    EXPECT_EQ(actions[3].index, 2);
    EXPECT_EQ(actions[4].text, QStringLiteral("OVER_QUERY_LIMIT"));

    // Each text breaks one rule: four numbers for a dragged line, finite ones, a longitude in
    // range (500 is not), a whole index, a known tag. The element is then dropped without an
    // exception.
    for (const char* bad : {"<rtchange>18.5,-33.9,18.5</rtchange>", "<rtchange>a,b,c,d</rtchange>",
                            "<rtchange>18.5,-33.9,nan,-33.9</rtchange>", "<rtchange>18.5,-33.9,500,-33.9</rtchange>",
                            "<rtsechange>0.5,18.5,-33.9,18.4,-33.8</rtsechange>", "<click></click>",
                            "<click>x</click>", "<clickdel>1.5</clickdel>", "<dragged>1</dragged>", "no elements"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(readdirectionfeedback(QLatin1String(bad)).empty());
    }
}

TEST(DirectionFeedback, ActionsChangeTheRequestOrNothing)
{
    arouterecordobject record;
    dfrequest(record, 1);
    record.setroutejson(dfanswer({afloatpoint{18.51, -33.902}}, 2));
    ASSERT_TRUE(record.Active());
    // Applies the one action of a text to the shared record, so later calls see what earlier ones
    // changed. EXPECT is used because ASSERT cannot stand in a lambda that returns a value; the
    // empty check then keeps front() off an empty list.
    const auto apply = [&](const char* text) {
        const auto actions = readdirectionfeedback(QLatin1String(text));
        EXPECT_EQ(actions.size(), 1u);
        return actions.empty() ? adirectionfeedbackresult{} : applydirectionfeedback(record, actions.front());
    };

    // A click naming no route, a via point index naming the start, the end or
    // nothing: no change.
    for (const char* nothing : {"<click>2</click>", "<click>-1</click>", "<clickdel>0</clickdel>",
                                "<clickdel>2</clickdel>", "<clickdel>9</clickdel>",
                                "<rtsechange>1,18.5,-33.9,18.4,-33.8</rtsechange>"}) {
        SCOPED_TRACE(nothing);
        // The lambda still expects one action here, so an index such as -1 or 9 passes the reader
        // and is refused only when applied to the record.
        EXPECT_EQ(apply(nothing).outcome, dfonone);
        EXPECT_EQ(record.Request().size(), 3u);
    }
    const adirectionfeedbackresult click = apply("<click>1</click>");
    EXPECT_EQ(click.outcome, dfoselect);
    EXPECT_EQ(click.index, 1);

    // A dragged line gets a via point more; a clicked via point goes.
    EXPECT_EQ(apply("<rtchange>18.505,-33.901,18.505,-33.905</rtchange>").outcome, dforerequest);
    // Start, new point, old via point, end. The line was caught at 18.505, before the via point at
    // 18.51, so the new point takes index 1, and it lies where the drag ended.
    ASSERT_EQ(record.Request().size(), 4u);
    EXPECT_DOUBLE_EQ(record.Request()[1].location.location.y, -33.905);
    EXPECT_EQ(record.Request()[1].locationname, QStringLiteral("Via Location"));
    // The via points are those of the drawn route, which has one.
    EXPECT_EQ(apply("<clickdel>1</clickdel>").outcome, dforerequest);
    // Four points shrink to two: the request is rebuilt from the drawn route's start, one via
    // point and end, and that via point is then taken out.
    EXPECT_EQ(record.Request().size(), 2u);

    // The start marker moved.
    EXPECT_EQ(apply("<rtsechange>0,18.5,-33.9,18.4,-33.8</rtsechange>").outcome, dforerequest);
    EXPECT_DOUBLE_EQ(record.Request().front().location.location.x, 18.4);
    EXPECT_EQ(apply("<error>NOT_FOUND</error>").outcome, dfoerror);
}
