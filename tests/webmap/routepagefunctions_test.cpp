// The place and route functions of the map page on the stub library.

#include "webmapfixture.h"

#include <gtest/gtest.h>

namespace {

// The bound of a wait for the page's answer on a loaded machine.
constexpr int kPageAnswerMs = 60000;

// Two routes as the route record writes them; the first has a via point and
// two steps, the second neither.
QString tworoutes(const char* editable = "1")
{
    // The %1 is filled by arg(), so the text may hold no other percent sign followed by a digit.
    // The first route's destination has markup in its name to show that names are drawn as text.
    // The second route bends through latitude -33.89, north of the first, which lets a test tell
    // whether the view takes in both.
    return QStringLiteral(R"({"editableroute":"%1","routes":[)"
        R"({"bounds":{"northeast":{"lat":-33.9,"lng":18.52},"southwest":{"lat":-33.91,"lng":18.5}},)"
        R"("origin":{"text":"Main Road","location":{"lat":-33.9,"lng":18.5}},)"
        R"("destination":{"text":"<b>Harbour</b> Road","location":{"lat":-33.91,"lng":18.52}},)"
        R"("via_waypoints":[{"lat":-33.9,"lng":18.51}],)"
        R"("path":[{"lat":-33.9,"lng":18.5},{"lat":-33.9,"lng":18.51},{"lat":-33.91,"lng":18.52}],)"
        R"("steps":[{"start_location":{"lat":-33.9,"lng":18.5},"end_location":{"lat":-33.9,"lng":18.51},"maneuver":"","heading":90,)"
        R"("path":[{"lat":-33.9,"lng":18.5},{"lat":-33.9,"lng":18.51}]},)"
        R"({"start_location":{"lat":-33.9,"lng":18.51},"end_location":{"lat":-33.91,"lng":18.52},"maneuver":"turn-right","heading":135,)"
        R"("path":[{"lat":-33.9,"lng":18.51},{"lat":-33.91,"lng":18.52}]}]},)"
        R"({"bounds":{"northeast":{"lat":-33.89,"lng":18.52},"southwest":{"lat":-33.91,"lng":18.5}},)"
        R"("origin":{"text":"Main Road","location":{"lat":-33.9,"lng":18.5}},)"
        R"("destination":{"text":"Harbour Road","location":{"lat":-33.91,"lng":18.52}},)"
        R"("path":[{"lat":-33.9,"lng":18.5},{"lat":-33.89,"lng":18.51},{"lat":-33.91,"lng":18.52}]}]})")
        .arg(QLatin1String(editable));
}

// Gives each test its own loaded page, and the library is ready before the body starts. The
// start-up messages stay in f.messages, so a test that counts messages either clears the list or
// filters it.
class RoutePageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        page = f.readypage();
        VO_TRY_VERIFY_WITH_TIMEOUT(f.messages.contains("StatusChange:2"), kwebpagereadyms);
    }
    QVariant js(const QString& s) { return f.js(page, s); }
    bool sent(const QString& m) const { return f.messages.contains(m); }
    // Counts the route feedback of any kind, to show that an action sent none, or exactly one. A
    // wait for some later message has to come first, or the count may be taken too early.
    int feedback101() const { return f.messages.filter(QStringLiteral("feedback:101:")).size(); }
    void draw(const QString& json, int route = 0, int fit = 1)
    {
        // The JSON stands between single quotes in the script, so it may hold no apostrophe and no
        // backslash. It is also put in before the last arg(), so a percent sign with a digit in it
        // would be taken for a place to fill.
        js(QStringLiteral("changeDirections(%1,'%2',%3)").arg(route).arg(json).arg(fit));
    }
    webmapfixture f;
    QWebEnginePage* page = nullptr;
};

TEST_F(RoutePageTest, DrawsTheActiveRouteAboveItsAlternatives)
{
    draw(tworoutes());
    // Without a chosen step a route is one line, so the index in RoutesList is the route's number
    // here.
    EXPECT_EQ(js("RoutesList.length").toInt(), 2);
    EXPECT_EQ(js("RoutesList[0][1].get('strokeColor')").toString(), "#4285F4");
    EXPECT_EQ(js("RoutesList[0][1].get('strokeWeight')").toInt(), 7);
    EXPECT_EQ(js("RoutesList[0][1].get('zIndex')").toInt(), 3);
    EXPECT_EQ(js("RoutesList[1][1].get('strokeColor')").toString(), "#C0C0C0");
    // The alternative has no zIndex at all, which reads back as empty text; the active route's 3
    // puts it on top.
    EXPECT_EQ(js("RoutesList[1][1].get('zIndex')").toString(), "");
    // Start, via, end: ids by position; names are text.
    EXPECT_EQ(js("RouteMarkers.map(function (m) { return m[0]; }).join(',')").toString(), "0,1,2");
    EXPECT_EQ(js("RouteMarkers[0][1].getIcon().url").toString(), "images/routestart.png");
    EXPECT_EQ(js("RouteMarkers[1][1].getTitle()").toString(), "click to delete");
    EXPECT_EQ(js("RouteMarkers[2][1].get('label').text").toString(), "<b>Harbour</b> Road");
    // This point lies on the northern edge of the second route, outside the bounds of the first,
    // so the view was fitted to both routes.
    EXPECT_EQ(js("map.getBounds().contains(__stub.latlng(18.52, -33.89))").toBool(), true);

    js("__stub.clickobject(RoutesList[1][1], 18.51, -33.89)");
    VO_TRY_VERIFY_WITH_TIMEOUT(sent("feedback:101:<click>1</click>"), kPageAnswerMs);
    // The message carries the marker's id, 1 for the via point, and not its position.
    js("__stub.clickobject(RouteMarkers[1][1], 18.51, -33.9)");
    VO_TRY_VERIFY_WITH_TIMEOUT(sent("feedback:101:<clickdel>1</clickdel>"), kPageAnswerMs);

    // Making the alternative active swaps the colours.
    js("swapDirections(1, 0)");
    EXPECT_EQ(js("RoutesList[0][1].get('strokeColor')").toString(), "#C0C0C0");
    EXPECT_EQ(js("RoutesList[1][1].get('strokeColor')").toString(), "#4285F4");
    // The second route has no via point, so start and end remain.
    EXPECT_EQ(js("RouteMarkers.length").toInt(), 2);
    VO_TRY_VERIFY_WITH_TIMEOUT(sent("feedback:1:drawDirections Exit"), kPageAnswerMs);
}

TEST_F(RoutePageTest, DraggingTheRouteOrItsEndsReportsTheChange)
{
    draw(tworoutes());
    {
        SCOPED_TRACE("released where it began: nothing");
        f.messages.clear();
        // The click on the active line starts the drag: it creates routepoly and routemarker1,
        // which the drag and the release then work on.
        js("__stub.clickobject(RoutesList[0][1], 18.505, -33.9)");
        EXPECT_EQ(js("routemarker1.getTitle()").toString(), "#1");
        // The marker goes away and comes back to 18.505,-33.9, where it was clicked. The place of
        // release decides, not whether there was movement in between.
        js("__stub.drag(routemarker1, 18.6, -33.8); __stub.drag(routemarker1, 18.505, -33.9);"
           "__stub.mouseup(routemarker1, 18.505, -33.9)");
        // This message shows that the page has handled the release; without the wait the zero
        // count below would prove nothing.
        VO_TRY_VERIFY_WITH_TIMEOUT(sent("feedback:1:Route Change Mouse Up : 18.505,-33.9"), kPageAnswerMs);
        EXPECT_EQ(feedback101(), 0);
        EXPECT_TRUE(js("routepoly === null && routemarker1 === null").toBool());
    }
    {
        SCOPED_TRACE("the route dragged elsewhere");
        js("__stub.clickobject(RoutesList[0][1], 18.505, -33.9); __stub.drag(routemarker1, 18.6, -33.8)");
        // The drag line's middle point, index 1, follows the marker while the points beside it
        // stay.
        EXPECT_EQ(js("routepoly.getPath().getAt(1).lng()").toDouble(), 18.6);
        js("__stub.mouseup(routemarker1, 18.6, -33.8)");
        // Where the line was taken comes first, then where it was released, each as longitude and
        // latitude.
        VO_TRY_VERIFY_WITH_TIMEOUT(sent("feedback:101:<rtchange>18.505,-33.9,18.6,-33.8</rtchange>"), kPageAnswerMs);
    }
    {
        SCOPED_TRACE("the start marker moved");
        js("__stub.clickobject(RouteMarkers[0][1], 18.5, -33.9)");
        EXPECT_GT(js("routemarker0.getZIndex()").toInt(), 1000000);
        // The release comes from routemarker1 although an end marker was clicked. The report
        // starts with that marker's id, 0 for the start, followed by the old and the new position.
        js("__stub.mouseup(routemarker1, 18.4, -33.95)");
        VO_TRY_VERIFY_WITH_TIMEOUT(sent("feedback:101:<rtsechange>0,18.5,-33.9,18.4,-33.95</rtsechange>"), kPageAnswerMs);
    }
    {
        SCOPED_TRACE("a fixed route answers no clicks but its alternatives");
        // Drawn again with editableroute 0, which is the sole difference from the drawing above.
        draw(tworoutes("0"));
        f.messages.clear();
        // The click on the alternative comes last, so once its message has arrived an answer to
        // one of the three clicks before it would be in the list too, and the count would be above
        // 1.
        js("__stub.clickobject(RoutesList[0][1], 18.505, -33.9); __stub.clickobject(RouteMarkers[0][1], 18.5, -33.9);"
           "__stub.clickobject(RouteMarkers[1][1], 18.51, -33.9); __stub.clickobject(RoutesList[1][1], 18.51, -33.89)");
        VO_TRY_VERIFY_WITH_TIMEOUT(sent("feedback:101:<click>1</click>"), kPageAnswerMs);
        EXPECT_EQ(feedback101(), 1);
        EXPECT_TRUE(js("routepoly === null").toBool());
    }
}

TEST_F(RoutePageTest, StepDisplayMarksTheStepAndKeepsTheEndMarkerIds)
{
    draw(tworoutes());
    // With a step chosen the active route is drawn step by step: two lines for its two steps, plus
    // one for the alternative.
    js("changeroutestep(1)");
    // Two step lines and the alternative; the chosen step on top in red.
    EXPECT_EQ(js("RoutesList.map(function (l) { return l[0] + l[1].get('strokeColor'); }).join(',')").toString(),
              "0#4285F4,1#FF0000,1#C0C0C0");
    // 4 is one above the active route's usual 3, so the red step covers its neighbours.
    EXPECT_EQ(js("RoutesList[1][1].get('zIndex')").toInt(), 4);
    EXPECT_EQ(js("RouteMarkers[0][1].getIcon().url").toString(), "images/routestart.png");
    // The step's arrow is added behind the end marker, at index 3. The end marker keeps id 2,
    // which the program needs in order to know which route point was moved.
    EXPECT_EQ(js("RouteMarkers[2][1].getIcon().url").toString(), "images/routeend.png");
    // The arrow takes its rotation from the heading of the second step, 135.
    EXPECT_EQ(js("RouteMarkers[3][1].getIcon().rotation").toInt(), 135);
    js("__stub.clickobject(RouteMarkers[2][1], 18.52, -33.91); __stub.mouseup(routemarker1, 18.53, -33.92)");
    VO_TRY_VERIFY_WITH_TIMEOUT(sent("feedback:101:<rtsechange>2,18.52,-33.91,18.53,-33.92</rtsechange>"), kPageAnswerMs);

    // A route without steps draws whole and forgets the step.
    js("changeroutestep(0); swapDirections(1, 0)");
    // The second route has no steps, so a kept step number would point at nothing; -1 stands for
    // no step, and both routes are whole lines again.
    EXPECT_EQ(js("currentstep").toInt(), -1);
    EXPECT_EQ(js("RoutesList.length").toInt(), 2);
}

TEST_F(RoutePageTest, DirectionsAnswerGoesBackWithoutDrawing)
{
    // The stub answers the request with this object. GetDirections takes latitude before
    // longitude, unlike the page's drawing functions.
    js("__stub.directions = { status: 'OK', result: { routes: [ { summary: 'M5' } ] } };"
       "GetDirections(-33.9, 18.5, -33.91, 18.52, '')");
    VO_TRY_VERIFY_WITH_TIMEOUT(sent(R"(feedback:100:{"routes":[{"summary":"M5"}]})"), kPageAnswerMs);
    // An empty via text leaves waypoints out of the request and does not send an empty list.
    EXPECT_TRUE(js("__stub.directionsrequest.waypoints === undefined").toBool());
    EXPECT_TRUE(js("__stub.directionsrequest.provideRouteAlternatives").toBool());
    EXPECT_EQ(js("__stub.directionsrequest.travelMode").toString(), "DRIVING");
    EXPECT_EQ(js("__stub.directionsrequest.origin.lng()").toDouble(), 18.5);
    // The answer goes to the program as it came; nothing is drawn until changeDirections is called
    // with a route record.
    EXPECT_EQ(js("RoutesList.length + RouteMarkers.length").toInt(), 0);

    // The via text puts longitude first, unlike the four numbers before it: 18.515,-33.905 becomes
    // a waypoint with latitude -33.905.
    js("__stub.directions = { status: 'NOT_FOUND', result: null };"
       "GetDirections(-33.9, 18.5, -33.91, 18.52, '18.51,-33.9;18.515,-33.905')");
    VO_TRY_VERIFY_WITH_TIMEOUT(sent("feedback:101:<error>NOT_FOUND</error>"), kPageAnswerMs);
    EXPECT_EQ(js("__stub.directionsrequest.waypoints.length").toInt(), 2);
    EXPECT_EQ(js("__stub.directionsrequest.waypoints[1].location.lat()").toDouble(), -33.905);
    // A via point shapes the route without being a stop on it.
    EXPECT_FALSE(js("__stub.directionsrequest.waypoints[0].stopover").toBool());
}

TEST_F(RoutePageTest, PlaceAndRoutePointMarkers)
{
    // Adding P1 again makes a third marker and does not replace the first, so an id may stand for
    // several markers.
    js("adddetailmarkers([['P1',18.5,-33.9,'Caf%C3%A9 <i>'],['P2',18.6,-33.8,'100%']],'poi.png');"
       "adddetailmarkers([['P1',18.7,-33.7,'Again']],'poi.png')");
    EXPECT_EQ(js("DetailsPOI.length").toInt(), 3);
    EXPECT_EQ(js("DetailsPOI[0][1].getTitle()").toString(), QString::fromUtf8("Caf\xc3\xa9 <i>"));
    // A percent sign that starts no valid escape stays in the name.
    EXPECT_EQ(js("DetailsPOI[1][1].getTitle()").toString(), "100%");
    EXPECT_EQ(js("DetailsPOI[0][1].getIcon().anchor.y").toInt(), 35);
    js("movedetailmarker('P1', 19, -34)");
    // Both markers of P1 have moved to longitude 19, which adds up to 38.
    EXPECT_EQ(js("DetailsPOI[0][1].getPosition().lng() + DetailsPOI[2][1].getPosition().lng()").toInt(), 38);
    // The highlight works on the last marker of the id.
    js("highlightdetailmarker('P1','true','poi.png')");
    EXPECT_EQ(js("DetailsPOI[2][1].getAnimation()").toInt(), 1);
    EXPECT_EQ(js("DetailsPOI[2][1].getZIndex()").toInt(), 0);
    // While highlighted the marker has no picture of its own; switching the highlight off puts
    // poi.png back.
    EXPECT_TRUE(js("DetailsPOI[2][1].getIcon() === null").toBool());
    EXPECT_TRUE(js("DetailsPOI[0][1].getAnimation() === null").toBool());
    // An id without a marker changes nothing, so the checks below still see the result of the
    // first call.
    js("highlightdetailmarker('P1','false','poi.png'); highlightdetailmarker('none','true','poi.png')");
    EXPECT_TRUE(js("DetailsPOI[2][1].getAnimation() === null").toBool());
    EXPECT_EQ(js("DetailsPOI[2][1].getIcon().url").toString(), "images/poi.png");
    js("clearalldetailmarkers()");
    EXPECT_EQ(js("DetailsPOI.length").toInt(), 0);

    // The number is the marker's id and not its index: 7 is unknown and ignored, 0 removes the
    // start marker, and End moves up to index 0.
    js("addroutemarkers([[0,18.5,-33.9,'Start','routestart.png'],[1,18.6,-33.8,'End','routeend.png']]);"
       "Deleteroutemarker(7); Deleteroutemarker(0)");
    EXPECT_EQ(js("RouteMarkers.length").toInt(), 1);
    EXPECT_EQ(js("RouteMarkers[0][1].getIcon().url").toString(), "images/routeend.png");
    js("clearallroutemarkers()");
    VO_TRY_VERIFY_WITH_TIMEOUT(sent("feedback:1:clearallroutemarkers"), kPageAnswerMs);
    EXPECT_EQ(js("RouteMarkers.length").toInt(), 0);

    // A JSON text that does not parse draws nothing.
    draw(tworoutes());
    // The try lets the script end normally whether or not the page throws. The two lines of the
    // drawing before it must still be there, so the text is parsed before the old route is
    // cleared.
    js("try { changeDirections(0, '{broken', 0); } catch (e) {}");
    EXPECT_EQ(js("RoutesList.length").toInt(), 2);
}

} // namespace
