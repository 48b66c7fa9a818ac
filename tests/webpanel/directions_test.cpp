// Directions on the side panel over a real map frame on the recording web map
// bridge and the map web service's fake: the request, the alternative routes,
// the page's feedback, the step list and the monitoring of a route's asset.
#include "webpanel/googlemapfuncfrme.h"

#include "data/datasystem.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_measure.h"
#include "gis/mapfrme_webfixture.h"
#include "platform/debuglog/debuglog.h"
#include "shell/mainformservices.h"
#include "support/fakehttp.h"
#include "support/polylinefixture.h"
#include "support/qtwait.h"
#include "tracking/mapinfofrme.h"
#include "tracking/maptrackfrme.h"
#include "webpanel/directiondisplayfrme.h"
#include "webpanel/routedisplayfrme.h"
#include "webpanel/routeitemfrme.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using nlohmann::json;

// Drives the side panel's directions from the route points to the drawn result. Answers come in
// two ways: from the fake web service over HTTP, or as text handed to the panel in place of the
// page, whose bridge records scripts. The panel turns an answer into a route record, result rows
// and changeDirections scripts, and the tests read those. Keyboard state, settings, data system
// and main window are globals that the fixture sets before the panel is built and puts back
// afterwards. Answers and positions arrive later, so checks on them wait first.
const char kDirPath[] = "/maps/api/directions/json";
// The main route runs A, B, C, D and the alternative A, E, D. The x value is the longitude and y
// the latitude. The expected numbers in the tests are these points written with eight decimals, so
// moving a point changes many of them.
const afloatpoint kDirA{18.55, -33.94}, kDirB{18.56, -33.942}, kDirC{18.562, -33.95}, kDirD{18.57, -33.95},
    kDirE{18.55, -33.95};

// Swaps the order: a point holds longitude in x, while the service's JSON names latitude first.
json dirll(const afloatpoint& p)
{
    return {{"lat", p.y}, {"lng", p.x}};
}

// One step of a service route. An empty maneuver means that the service names none for it.
struct adirstep
{
    afloatpoint from, to;
    const char* html;
    const char* maneuver;
};

// Builds one route in the shape of the service's answer, with a single leg over all the steps.
// Distances, times and bounds are fixed and do not follow the steps: the leg says 3 km and 270
// seconds, which fits three steps of 90, even when a route has two. The bounds span A to D, and
// the zoom tests rely on exactly these corners. The steps may not be empty, because the first and
// the last give the leg its ends.
json dirroute(const char* summary, const std::vector<adirstep>& steps, const char* startaddress = "Main Street, Demo Town")
{
    json js = json::array();
    for (const adirstep& s : steps) {
        json step = {{"distance", {{"text", "1 km"}, {"value", 1000}}},
                     {"duration", {{"text", "1 min"}, {"value", 90}}},
                     {"start_location", dirll(s.from)},
                     {"end_location", dirll(s.to)},
                     {"html_instructions", s.html},
                     {"polyline", {{"points", vo::test::encodepolyline({s.from, s.to})}}}};
        // The key is left out and not set to empty text, so the panel also has to cope with an
        // answer that lacks it.
        if (*s.maneuver)
            step["maneuver"] = s.maneuver;
        js.push_back(step);
    }
    json leg = {{"distance", {{"text", "3 km"}, {"value", 3000}}},
                {"duration", {{"text", "5 mins"}, {"value", 270}}},
                {"start_address", startaddress},
                {"start_location", dirll(steps.front().from)},
                {"end_address", "Harbour Road, Demo Town"},
                {"end_location", dirll(steps.back().to)},
                {"via_waypoint", json::array()},
                {"steps", js}};
    return {{"summary", summary},
            {"bounds", {{"northeast", dirll(afloatpoint{18.57, -33.94})}, {"southwest", dirll(afloatpoint{18.55, -33.95})}}},
            {"overview_polyline", {{"points", vo::test::encodepolyline({steps.front().from, steps.back().to})}}},
            {"legs", json::array({leg})}};
}

// The standard answer with two alternatives. The maneuver argument goes to the main route's second
// step, so a test can put in one that has no icon. The div in the last step becomes the
// instruction of the arrive row.
QByteArray dirtwo(const char* startaddress = "Main Street, Demo Town", const char* maneuver = "turn-right")
{
    const json a = dirroute("Main Street",
                            {{kDirA, kDirB, "Head <b>east</b>", ""},
                             {kDirB, kDirC, "Turn <b>right</b>", maneuver},
                             {kDirC, kDirD, "Turn <b>left</b><div>Destination will be on the right</div>", "turn-left"}},
                            startaddress);
    const json b = dirroute("Ring Road", {{kDirA, kDirE, "Head <b>south</b>", ""}, {kDirE, kDirD, "Turn <b>left</b>", "turn-left"}},
                            startaddress);
    return QByteArray::fromStdString(json({{"status", "OK"}, {"routes", {a, b}}}).dump());
}

// The modifier keys the panel believes are held. It is a global because the state source is a
// plain function pointer, which cannot carry a fixture with it. Set it just before a click and
// reset it right after, or later clicks take another path.
Qt::KeyboardModifiers gdirmods;
Qt::KeyboardModifiers dirmods()
{
    return gdirmods;
}

// The main window's part the directions use: its system log messages.
class dirwindow : public amainformservices
{
public:
    QWidget* mainwindow() override { return nullptr; }
    bool isstopping() const override { return false; }
    tstackedmessagebox* systemmessagebox() override { return nullptr; }
    void sendnotifymessage(std::uint32_t, const QString&, const QString&) override {}
    void mdvrupgradeversionClick(QObject*) override {}
    QObject* siteadminframe() override { return nullptr; }
    void systemlogmessage(const QString& text) override { logs << text; }
    QStringList logs;
};

// Connects the panel to the fake service, a fresh data system and a recording main window, all
// through the program's globals. A test first makes a panel, then sets route points, then asks for
// directions; chooseroute is for the tests that go on to the steps. The base class supplies the
// web frame and the bridge whose scripts are read back.
class DirectionsTest : public mapframewebtest
{
protected:
    void SetUp() override
    {
        mapframewebtest::SetUp();
        gdirmods = Qt::NoModifier;
        setkeyboardshiftstatesource(&dirmods);
        savedkey = opts.VelmoraGoogleKey;
        opts.VelmoraGoogleKey = QStringLiteral("SECRETKEY39");
        // The service gets its port when it starts, so the address can be put together only here.
        amapservicesettings s;
        s.host = QStringLiteral("127.0.0.1:%1").arg(service.port());
        s.authorityfile = service.authorityFile();
        setmapservicesettings(&s);
        service.setFile(QLatin1String(kDirPath), dirtwo());
        // The icon list has to be built before a step row looks up its manoeuvre.
        ds = std::make_unique<Tdatasystem>();
        ds->buildgoogledirectionimages(QString());
        datasystem = ds.get();
        setmainformservices(&window);
        // Log entries can come from the worker threads of the position tests, so the sink takes
        // the lock before it adds a title.
        vo::debuglog::setExtraSink([this](const vo::debuglog::Entry& e) {
            std::lock_guard g(loglock);
            logged << e.title;
        });
    }
    // Takes things down in the order of their use. The sink goes first because it holds this
    // fixture. The panel goes before the tracking map whose frame it points to, and the globals
    // are reset before the objects behind them disappear. The base class comes last, since the web
    // frame is its own.
    void TearDown() override
    {
        vo::debuglog::setExtraSink({});
        panel.reset();
        live.reset();
        setmainformservices(nullptr);
        datasystem = nullptr;
        ds.reset();
        setmapservicesettings(nullptr);
        opts.VelmoraGoogleKey = savedkey;
        setkeyboardshiftstatesource(nullptr);
        mapframewebtest::TearDown();
    }
    // The panel on a web map frame; false: on a live tracking map's frame.
    void makepanel(Tmapframe* owner)
    {
        // The panel gets a geocoder that finds nothing, so the route points keep the names the
        // tests give them. The last call switches to page 1, where the route points are entered.
        panel = std::make_unique<Tgooglemapfuncframe>(nullptr, &billing);
        panel->fownermap = owner;
        panel->fgeocoder = [](const afloatpoint&) { return std::optional<ageocodereply>(); };
        panel->resize(340, 420);
        panel->show();
        panel->functionpagesChange(1);
    }
    // The scripts sent while the frame was being built are dropped, so a test sees just those its
    // own actions cause.
    void usewebframe()
    {
        makewebframe();
        makepanel(frame.get());
        gm().scripts.clear();
    }
    Trouteitemframe* row(int i) const { return panel->routesearchframes.at(std::size_t(i)); }
    void point(int i, const afloatpoint& at, const char* name, arouteinfotype kind = ritaddress, std::uint32_t id = 0)
    {
        // Adds rows until the index exists, so a point can be set at 2 without a separate step to
        // add a third row. Setting an index that exists overwrites its row.
        while (int(panel->routesearchframes.size()) <= i)
            panel->routeaddbtnClick();
        row(i)->setrouteinfo(kind, true, at, QString(), QLatin1String(name), QLatin1String(name), QString(), id);
    }
    // Counts the directions requests the service has seen since it started, narrowed to those that
    // contain the given text. The empty default matches every one of them. The count is never
    // reset, so a later check compares with an earlier count.
    int requestsfor(const char* part = "") const
    {
        int n = 0;
        for (const QString& l : service.requestLines())
            n += l.contains(QLatin1String(kDirPath)) && l.contains(QLatin1String(part)) ? 1 : 0;
        return n;
    }
    // Ctrl + "Get Directions", waited for to its end.
    void webdirections()
    {
        // Waits for the counter of finished requests and not for a result. The counter also goes
        // up after a failed answer, a dropped one, and one stopped by the usage lock, so the same
        // wait serves those cases.
        const int before = panel->fdirectionanswers;
        gdirmods = Qt::ControlModifier;
        panel->getdirectionsbtnClick();
        gdirmods = Qt::NoModifier;
        VO_TRY_COMPARE(panel->fdirectionanswers, before + 1);
    }
    // Reads from the bridge made last and picks the calls by their start, in the order they were
    // sent. The opening bracket belongs in the prefix, so that a longer function name does not
    // match.
    QStringList scripts(const char* prefix) const { return startingwith(fakes.last()->scripts, QLatin1String(prefix)); }
    // Takes the same lock as the sink, since a worker thread may be logging at this moment.
    bool wasLogged(const QString& title)
    {
        std::lock_guard g(loglock);
        return logged.contains(title);
    }
    // Reads the arguments of a script call: the text after the first bracket, without the closing
    // one, split at the commas. zoomtoextents(18.55,-33.94,18.57,-33.95) gives west, north, east
    // and south at 0 to 3. An argument that is not a number becomes 0.
    static QList<double> numbers(const QString& call)
    {
        const QString inner = call.section(QLatin1Char('('), 1).chopped(1);
        QList<double> out;
        for (const QString& v : inner.split(QLatin1Char(',')))
            out << v.toDouble();
        return out;
    }
    // Chooses alternative 0 for the directions page.
    void chooseroute()
    {
        // A failed assertion leaves just this helper and not the calling test, but it keeps
        // front() from being called on an empty list.
        ASSERT_FALSE(panel->routeresults.empty());
        panel->routeresults.front()->directionsbtnClick();
        ASSERT_EQ(panel->functionpages->currentIndex(), 2);
    }

    FakeHttp service{true};
    agooglebillingobject billing{{}, 3600000};
    std::unique_ptr<Tdatasystem> ds;
    dirwindow window;
    std::unique_ptr<Tgooglemapfuncframe> panel;
    std::unique_ptr<Tmaptrackframe> live;
    QString savedkey;
    // Guards logged, which the sink fills from whichever thread writes the log.
    std::mutex loglock;
    QStringList logged;
};

} // namespace

TEST_F(DirectionsTest, WebServiceRequestsAndTheirAnswers)
{
    usewebframe();
    point(0, kDirA, "Main Street");
    point(1, kDirD, "Harbour Road");
    webdirections();
    ASSERT_EQ(requestsfor(), 1);
    EXPECT_EQ(requestsfor("waypoints="), 0);
    // The request gives latitude before longitude, the reverse of the page's zoom scripts.
    EXPECT_EQ(requestsfor("origin=-33.94000000,18.55000000&destination=-33.95000000,18.57000000"
                          "&alternatives=true&units=metric&key=SECRETKEY39"),
              1);
    // The usage text goes up by one for each request asked for; the later checks count on from
    // here.
    EXPECT_EQ(billing.getcurrentbilling(), QStringLiteral("<5>1</5>"));
    ASSERT_EQ(panel->routeresults.size(), 2u);
    EXPECT_EQ(panel->routeresults[1]->routename->text(), QStringLiteral("via Ring Road"));
    EXPECT_EQ(panel->infodisplaypages->currentWidget(), panel->routeresultsheet);
    EXPECT_FALSE(panel->mainspinner->active());

    // Three points: one via point.
    point(2, kDirD, "Harbour Road");
    // Row 1 was the end and now becomes the point in between. The end has been set again in the
    // new row 2, so this request goes from A by way of A to D.
    point(1, kDirA, "Main Street");
    webdirections();
    EXPECT_EQ(requestsfor("&waypoints=via:-33.94000000,18.55000000&alternatives=true"), 1);

    // No route: nothing shown and an empty list; another status is shown.
    service.setFile(QLatin1String(kDirPath), R"({"status":"ZERO_RESULTS","routes":[]})");
    webdirections();
    EXPECT_TRUE(panel->routeresults.empty());
    EXPECT_EQ(panel->infodisplaypages->currentWidget(), panel->infoblanksheet);
    service.setFile(QLatin1String(kDirPath), R"({"status":"OVER_QUERY_LIMIT"})");
    webdirections();
    bool shown = false;
    // The message is a window of its own and not a child of the panel, so it has to be looked for
    // among the top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = dynamic_cast<Tnotifypanelform*>(w); p && p->isVisible())
            shown = shown || p->htmltext().contains(QStringLiteral("Error : Directions Request [OVER_QUERY_LIMIT]"));
    EXPECT_TRUE(shown);
    // A failed request counts its use as well.
    service.queueReply(QLatin1String(kDirPath), 500, QByteArray());
    webdirections();
    EXPECT_TRUE(panel->routeresults.empty());
    // Five requests so far: two points, three points, no route, over the limit and the failed one.
    // The outcome makes no difference to the count.
    EXPECT_EQ(billing.getcurrentbilling(), QStringLiteral("<5>5</5>"));

    // With the usage lock nothing is sent and the spinner stops.
    billing.fbillinglocked = true;
    const int sent = requestsfor();
    // The wait inside still ends, because a refused request counts as finished although nothing
    // goes out.
    webdirections();
    EXPECT_EQ(requestsfor(), sent);
    EXPECT_FALSE(panel->mainspinner->active());
}

TEST_F(DirectionsTest, AnAnswerForChangedRoutePointsIsDropped)
{
    usewebframe();
    point(0, kDirA, "Main Street");
    point(1, kDirD, "Harbour Road");
    gdirmods = Qt::ControlModifier;
    // Clicked directly and not through webdirections, which would wait for the answer; the point
    // has to change while the request is still under way.
    panel->getdirectionsbtnClick();
    gdirmods = Qt::NoModifier;
    // The end point changes before the answer is back.
    row(1)->setlocked(false);
    point(1, kDirC, "Long Avenue");
    // The answer is counted as handled, yet it leaves no record and no rows, since it belongs to
    // an end point that is no longer there.
    VO_TRY_COMPARE(panel->fdirectionanswers, 1);
    EXPECT_FALSE(panel->routerecord->Active());
    EXPECT_TRUE(panel->routeresults.empty());
}

TEST_F(DirectionsTest, InPageDirectionsAndThePagesFeedback)
{
    usewebframe();
    point(0, kDirA, "Main Street");
    point(1, kDirD, "Harbour Road");
    // Without Ctrl the panel asks the page's own library, so the request shows up as a script and
    // not at the service.
    panel->getdirectionsbtnClick();
    EXPECT_EQ(scripts("GetDirections("),
              QStringList{QStringLiteral("GetDirections(-33.94000000,18.55000000,-33.95000000,18.57000000,'')")});
    // The use is counted when the page is asked, before there is an answer.
    EXPECT_EQ(billing.getcurrentbilling(), QStringLiteral("<5>1</5>"));
    EXPECT_TRUE(panel->mainspinner->active());
    // The bridge records scripts and does not run them, so the answer the page would send is
    // handed to the panel here.
    panel->directionresultreceived(QString::fromUtf8(dirtwo()));
    VO_TRY_COMPARE(panel->routeresults.size(), 2u);
    const QStringList first = scripts("changeDirections(");
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(first.front().startsWith(QStringLiteral("changeDirections(0,'{")));
    // The last argument 1 fits the view to the new route. After a drag it is 0, because the user
    // is working at the current view.
    EXPECT_TRUE(first.front().endsWith(QStringLiteral("}',1)")));
    EXPECT_FALSE(panel->mainspinner->active());

    // A dragged line: one new via point, asked of the page, redrawn keeping the view.
    panel->directionchangereceived(QStringLiteral("<rtchange>18.555,-33.94,18.555,-33.935</rtchange>"));
    VO_TRY_COMPARE(scripts("GetDirections(").size(), 2);
    // The via point is the place of release, 18.555,-33.935, and not the place where the line was
    // taken.
    EXPECT_EQ(scripts("GetDirections(").last(),
              QStringLiteral("GetDirections(-33.94000000,18.55000000,-33.95000000,18.57000000,'18.55500000,-33.93500000')"));
    // Start, the new via point and end.
    EXPECT_EQ(panel->routerecord->Request().size(), 3u);
    panel->directionresultreceived(QString::fromUtf8(dirtwo()));
    VO_TRY_COMPARE(scripts("changeDirections(").size(), 2);
    EXPECT_TRUE(scripts("changeDirections(").last().endsWith(QStringLiteral("',0)")));

    // A click on route 1's line selects it.
    const int swaps = scripts("swapDirections(").size();
    panel->directionchangereceived(QStringLiteral("<click>1</click>"));
    VO_TRY_COMPARE(scripts("swapDirections(").size(), swaps + 1);
    EXPECT_EQ(scripts("swapDirections(").last(), QStringLiteral("swapDirections(1,0)"));
    EXPECT_EQ(panel->routeresults[1]->selectbar->property("colorref").toUInt(), 14591263u);
    EXPECT_EQ(panel->routeresults[0]->selectbar->property("colorref").toUInt(), 0xFFFFFFu);
    // Selecting the selected route does nothing.
    panel->onroutepanelclick(panel->routeresults[1]);
    // Gives queued work the chance to run, so a swap sent late would be seen by the next check.
    QCoreApplication::processEvents();
    EXPECT_EQ(scripts("swapDirections(").size(), swaps + 1);

    // Feedback that does not read changes nothing.
    panel->directionchangereceived(QStringLiteral("<clickdel>7</clickdel><click>x</click><drag>1</drag>"));
    panel->directionchangereceived(QStringLiteral("<error>NOT_FOUND</error>"));
    // Waiting for this log line shows that the feedback was processed before the counts below are
    // compared.
    VO_TRY_VERIFY(wasLogged(QStringLiteral("Direction feedback dropped : no such via point")));
    EXPECT_EQ(scripts("GetDirections(").size(), 2);
    EXPECT_EQ(panel->routerecord->ActiveRoute(), 1);
}

TEST_F(DirectionsTest, ZoomsToARouteAndItsEnds)
{
    usewebframe();
    point(0, kDirA, "Main Street");
    point(1, kDirD, "Harbour Road");
    webdirections();
    ASSERT_EQ(panel->routeresults.size(), 2u);
    struct acase
    {
        Qt::KeyboardModifiers mods;
        afloatpoint centre;
        double width; // metres
    } cases[] = {{Qt::ControlModifier, kDirA, 500}, {Qt::AltModifier, kDirD, 500}};
    for (const acase& c : cases) {
        gm().scripts.clear();
        gdirmods = c.mods;
        panel->onroutepaneldblclick(panel->routeresults[0]);
        gdirmods = Qt::NoModifier;
        const QStringList zoom = scripts("zoomtoextents(");
        ASSERT_EQ(zoom.size(), 1);
        const QList<double> n = numbers(zoom.front());
        // Items 0 and 2 are west and east, 1 and 3 north and south, so their means give the
        // centre.
        EXPECT_NEAR((n[0] + n[2]) / 2, c.centre.x, 1e-6);
        EXPECT_NEAR((n[1] + n[3]) / 2, c.centre.y, 1e-6);
        // Measured along the centre's own latitude, since a degree of longitude gets shorter away
        // from the equator. The tolerance is 2 m because the script gives rounded degrees.
        EXPECT_NEAR(Distance(n[0], c.centre.y, n[2], c.centre.y, dum), c.width, 2);
    }
    gm().scripts.clear();
    panel->onroutepaneldblclick(panel->routeresults[0]);
    // These are the bounds from the service's answer, north-west corner first.
    EXPECT_EQ(scripts("zoomtoextents("),
              QStringList{QStringLiteral("zoomtoextents(18.55000000,-33.94000000,18.57000000,-33.95000000)")});
}

TEST_F(DirectionsTest, TheDisplayJsonReachesThePageAsItIs)
{
    usewebframe();
    point(0, kDirA, "O'Brien \\ Main");
    point(1, kDirD, "Harbour Road");
    // The apostrophe and the backslash come both from the route point's name and from the
    // service's address, so either path into the JSON would show a missing escape.
    service.setFile(QLatin1String(kDirPath), dirtwo("O'Brien \\ Main, Demo Town"));
    webdirections();
    const QStringList calls = scripts("changeDirections(");
    ASSERT_EQ(calls.size(), 1);
    // The page reads the argument as a script string literal.
    QString literal = calls.front().mid(calls.front().indexOf(QLatin1Char('\'')) + 1);
    // Cuts off the four characters that close the call, which leaves the text between the outer
    // quotes.
    literal.chop(QStringLiteral("',1)").size());
    QString read;
    // Undoes the script's escaping the way the page would: a backslash is dropped and the
    // character after it kept, with n read as a new line. O\'Brien becomes O'Brien again. A bare
    // apostrophe fails at once, because the page would end the text there.
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal[i] == QLatin1Char('\\') && i + 1 < literal.size()) {
            const QChar c = literal[++i];
            read += c == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : c;
        } else {
            ASSERT_NE(literal[i], QLatin1Char('\'')) << "an unescaped apostrophe ends the literal";
            read += literal[i];
        }
    }
    EXPECT_EQ(read, panel->routerecord->MapDisplayJSON());
    // Parsing shows that the second layer of escaping is right too: a backslash in the name is
    // escaped once for the JSON and once more for the script.
    const json parsed = json::parse(read.toStdString());
    EXPECT_EQ(parsed["routes"][0]["origin"]["text"], "O'Brien \\ Main");
}

TEST_F(DirectionsTest, OnTheLocalPageGetDirectionsAsksTheService)
{
    makewebframe();
    // The map is switched to the local page before the panel is made. That page has no directions
    // of its own, so the plain click below has to go to the service.
    frame->changemaptype(mftgis);
    makepanel(frame.get());
    point(0, kDirA, "Main Street");
    point(1, kDirD, "Harbour Road");
    const int before = panel->fdirectionanswers;
    panel->getdirectionsbtnClick();
    VO_TRY_COMPARE(panel->fdirectionanswers, before + 1);
    EXPECT_EQ(requestsfor(), 1);
    EXPECT_EQ(panel->routeresults.size(), 2u);
}

TEST_F(DirectionsTest, OnAWebPageWhoseLibraryNeverLoadedGetDirectionsAsksTheService)
{
    // The web page is the map's page, but it never reported ready.
    frame = std::make_unique<Tmapframe>(nullptr, false);
    frame->resize(800, 600);
    frame->setstartmaptype(mftgm);
    gm().factivated = true;
    frame->gmrefreshtimer->stop();
    // Makes sure the web page really is the active map; otherwise the service would be asked for
    // the reason the previous test covers.
    ASSERT_EQ(frame->getactivemaptype(), mftgm);
    makepanel(frame.get());
    point(0, kDirA, "Main Street");
    point(1, kDirD, "Harbour Road");
    const int before = panel->fdirectionanswers;
    panel->getdirectionsbtnClick();
    VO_TRY_COMPARE(panel->fdirectionanswers, before + 1);
    EXPECT_EQ(requestsfor(), 1);
    // No script may be sent to a page that is not ready: nothing would answer it and the spinner
    // would keep turning.
    EXPECT_TRUE(scripts("GetDirections(").isEmpty());
    EXPECT_EQ(panel->routeresults.size(), 2u);
}

TEST_F(DirectionsTest, StepsAreSelectedByClicksAndKeysOnTheMap)
{
    usewebframe();
    point(0, kDirA, "Main Street");
    point(1, kDirD, "Harbour Road");
    webdirections();
    chooseroute();
    // Three steps from the service give four rows: row 0 is the start, and rows 1 to 3 end at B, C
    // and D.
    ASSERT_EQ(panel->directionresults.size(), 4u);
    EXPECT_EQ(panel->directionsroutename->text(), QStringLiteral("Main Street to Harbour Road via Main Street"));
    EXPECT_EQ(panel->directionsroutedistance->text(), QStringLiteral("(3 km)"));
    EXPECT_EQ(panel->infodisplaypages->currentWidget(), panel->directionsresultsheet);
    // The arrive step has its "Destination" line as instruction; no step lacks an icon.
    EXPECT_EQ(panel->directionresults[3]->instructions->text(), QStringLiteral("Destination will be on the right"));
    EXPECT_FALSE(panel->directionresults[3]->additionalinfo->isVisibleTo(panel->directionresults[3]));
    // Missing icons are reported through the event queue, so the queue has to run before an empty
    // log means anything.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.logs.isEmpty());

    // A click while another control has the focus only focuses the map.
    QLineEdit other;
    other.show();
    QApplication::setActiveWindow(&other);
    other.setFocus();
    // Focus changes arrive as events, so the click has to wait until the line edit really has it.
    VO_TRY_COMPARE(QApplication::focusWidget(), &other);
    gm().scripts.clear();
    panel->ondirectionspanelclick(panel->directionresults[1]);
    EXPECT_TRUE(scripts("changeroutestep(").isEmpty());
    frame->show();
    QApplication::setActiveWindow(frame.get());
    frame->FocusOnMap();
    // The step keys and the second click depend on the focus being inside the map frame, and
    // activating a window takes effect later.
    VO_TRY_VERIFY(IsOwnerOfControl(QApplication::focusWidget(), frame.get()));

    panel->ondirectionspanelclick(panel->directionresults[1]);
    EXPECT_EQ(scripts("changeroutestep("), QStringList{QStringLiteral("changeroutestep(1)")});
    EXPECT_EQ(panel->directionresults[1]->selectbar->property("colorref").toUInt(), 255u);
    // Step 1 runs A to B: dztfull shows its bounds.
    EXPECT_EQ(scripts("zoomtoextents(").last(),
              QStringLiteral("zoomtoextents(18.55000000,-33.94000000,18.56000000,-33.94200000)"));

    // The keys walk the steps while the map has the focus.
    struct akey
    {
        Qt::Key key;
        // The walk starts at row 1, selected by the click above. Down at the last row and Up at
        // the first stay where they are, and Escape gives -1, no step.
        int step;
    } keys[] = {{Qt::Key_Down, 2}, {Qt::Key_End, 3}, {Qt::Key_Down, 3}, {Qt::Key_Home, 0},
                {Qt::Key_Up, 0},   {Qt::Key_Down, 1}, {Qt::Key_Escape, -1}};
    for (const akey& k : keys) {
        SCOPED_TRACE(k.key);
        QTest::keyClick(QApplication::focusWidget(), k.key);
        EXPECT_EQ(panel->fcurrentstepid, k.step);
        // Escape has cleared the selection, so row 1 is selected again. The second click further
        // down needs a selected row to unselect.
        if (panel->fcurrentstepid < 0)
            panel->ondirectionspanelclick(panel->directionresults[1]);
    }
    // One unselect in the whole walk, from Escape; the other keys go straight from step to step.
    EXPECT_EQ(scripts("changeroutestep(").filter(QStringLiteral("(-1)")).size(), 1);

    // A second click on the selected step unselects it and shows the route.
    gm().scripts.clear();
    panel->ondirectionspanelclick(panel->directionresults[1]);
    EXPECT_EQ(scripts("changeroutestep("), QStringList{QStringLiteral("changeroutestep(-1)")});
    EXPECT_EQ(scripts("zoomtoextents(").last(),
              QStringLiteral("zoomtoextents(18.55000000,-33.94000000,18.57000000,-33.95000000)"));

    // With the zoom locked a step only pans to its end.
    frame->fzoomlocked = true;
    gm().scripts.clear();
    panel->ondirectionspanelclick(panel->directionresults[2]);
    // Row 2 ends at C, and that is where the map is centred.
    EXPECT_EQ(scripts("pantocenter("), QStringList{QStringLiteral("pantocenter(18.56200000,-33.95000000)")});
    EXPECT_TRUE(scripts("zoomtoextents(").isEmpty());
    frame->fzoomlocked = false;

    // The icon's double click: at most 200 m around the step's end.
    gm().scripts.clear();
    panel->ondirectionsicondblclick(panel->directionresults[2]);
    EXPECT_EQ(panel->fdirectionzoomtype, Tgooglemapfuncframe::dztpoint);
    const QList<double> n = numbers(scripts("zoomtoextents(").last());
    // 200 m to either side of the step's end makes 400 m from west to east.
    EXPECT_NEAR(Distance(n[0], -33.95, n[2], -33.95, dum), 400, 2);
    EXPECT_NEAR((n[1] + n[3]) / 2, -33.95, 1e-6);

    // Off the directions page the keys are the other pages' own.
    panel->functionpagesChange(0);
    frame->FocusOnMap();
    const int step = panel->fcurrentstepid;
    // On this page Home would jump to row 0 if the directions still listened to it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    EXPECT_EQ(panel->fcurrentstepid, step);
}

TEST_F(DirectionsTest, TheWheelScrollsTheStepListOnlyInsideIt)
{
    usewebframe();
    point(0, kDirA, "Main Street");
    point(1, kDirD, "Harbour Road");
    webdirections();
    chooseroute();
    // Made lower so that the four rows no longer fit, since without a visible scroll bar there is
    // nothing to scroll.
    panel->resize(340, 260);
    QApplication::setActiveWindow(panel.get());
    // Nothing has the focus: the list's own wheel.
    if (QWidget* f = QApplication::focusWidget())
        f->clearFocus();
    QScrollBar* bar = panel->directionsdisplaybox->verticalScrollBar();
    VO_TRY_VERIFY(bar->isVisible());
    QWidget* viewport = panel->directionsdisplaybox->viewport();
    // Builds the wheel event by hand and sends it straight to the widget, so the result does not
    // depend on where the real mouse pointer is. A delta of 120 is one notch, and a negative one
    // scrolls down.
    const auto wheel = [&](QWidget* at, int delta) {
        const QPointF local(10, 10);
        QWheelEvent e(local, at->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(at, &e);
    };
    wheel(viewport, -120);
    // One notch down moves the list by 15, and one notch up brings it back to the top.
    EXPECT_EQ(bar->value(), 15);
    wheel(viewport, 120);
    EXPECT_EQ(bar->value(), 0);
    wheel(viewport, -120);
    // Over the search box the wheel must leave the list where the last notch put it, at 15.
    wheel(panel->searchmapedit, -120);
    EXPECT_EQ(bar->value(), 15);
}

TEST_F(DirectionsTest, AManoeuvreWithoutIconIsReportedOnce)
{
    usewebframe();
    service.setFile(QLatin1String(kDirPath), dirtwo("Main Street, Demo Town", "ferry"));
    point(0, kDirA, "Main Street");
    point(1, kDirD, "Harbour Road");
    webdirections();
    chooseroute();
    // The steps carry the manoeuvre at their end: the ferry is step 1's.
    VO_TRY_COMPARE(window.logs.size(), 1);
    const QString text = window.logs.front();
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "Missing Direction Icon : <start>Main Street, Demo Town</start><end>Harbour Road, Demo Town</end>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<maneuver>ferry</maneuver>")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("<stepno>1</stepno>")));
    // -1 means that the row shows no icon.
    EXPECT_EQ(panel->directionresults[1]->directionIcon->property("imageindex").toInt(), -1);
    // No manoeuvre: the "straight" icon.
    Tdirectiondisplayframe row(nullptr);
    row.setdirectiondetails(QString(), QStringLiteral("Continue"), 60, 500, QString());
    EXPECT_EQ(row.fmaneuver, QStringLiteral("straight"));
    EXPECT_EQ(row.directionIcon->property("imageindex").toInt(), int(ds->googledirectionlist.indexOf(QStringLiteral("straight"))));
    // The row was given 60 seconds and 500 metres, which come out as 1 min and 500 m.
    EXPECT_EQ(row.distancelabel->text(), QStringLiteral("500 m"));
    EXPECT_EQ(row.durationlabel->text(), QStringLiteral("1 min"));
}

TEST_F(DirectionsTest, ARouteFromAnAssetIsMonitored)
{
    live = std::make_unique<Tmaptrackframe>(nullptr);
    makepanel(live->Map());
    point(0, kDirA, "Demo Vehicle 07", ritasset, 7);
    point(1, kDirD, "Harbour Road");
    webdirections();
    // The route point follows its asset itself; the directions follow it once more.
    const int rowsubscriptions = live->subscriptioncount(7);
    chooseroute();
    EXPECT_EQ(live->subscriptioncount(7), rowsubscriptions + 1);
    ASSERT_NE(panel->fdirectioninfoframe, nullptr);
    EXPECT_EQ(panel->directionrouteinfopages->currentWidget(), panel->directionroutefollowassetsheet);
    EXPECT_EQ(panel->fdirectioninfoframe->fassetid, 7u);

    // Positions come on the tracking map's worker thread.
    const auto feed = [&](const afloatpoint& at) {
        auipositionrecord r;
        r.assetid = 7;
        r.longitude = at.x;
        r.latitude = at.y;
        r.posdesc = QStringLiteral("Main Street");
        // The join makes the call finish before the record goes out of scope, which the capture by
        // reference needs. What the panel passes on to the main thread comes later still, hence
        // the waits after each feed.
        std::thread([&] { panel->directionassetposition(r); }).join();
    };
    // Halfway between A (18.55,-33.94) and B (18.56,-33.942), so exactly on the first stretch.
    feed(setfloatpoint(18.555, -33.941));
    VO_TRY_VERIFY(wasLogged(QStringLiteral("On-Route")));
    EXPECT_TRUE(wasLogged(QStringLiteral("========= Demo Vehicle 07 =========")));
    // The same longitude but about 4.5 km further north, far from the route.
    feed(setfloatpoint(18.555, -33.90));
    VO_TRY_VERIFY(wasLogged(QStringLiteral("OFF Route")));
    {
        // Off the route the report uses the completed status.
        std::lock_guard g(loglock);
        // The last match is used because the log may hold more than one report. The lines after
        // the heading have a fixed order: the ETA comes next, and the step stands fifth.
        const qsizetype off = logged.lastIndexOf(QStringLiteral("OFF Route"));
        ASSERT_GT(logged.size(), off + 1);
        EXPECT_TRUE(logged[off + 1].startsWith(QStringLiteral("ETA : ")));
        // Row 1 ends at B, so this is the stretch on which the asset was last seen on the route.
        EXPECT_EQ(logged[off + 5], QStringLiteral("Step : 1"));
    }

    panel->directionscancelbtnClick();
    // Cancelling gives back the directions' own subscription and leaves the route point's in
    // place.
    EXPECT_EQ(live->subscriptioncount(7), rowsubscriptions);
    EXPECT_EQ(panel->fdirectioninfoframe, nullptr);
    {
        std::lock_guard g(loglock);
        // The earlier reports have to go, or the check at the end would find their On-Route line.
        logged.clear();
    }
    // This position lies near the route and would have been reported before the cancel; now it
    // must leave no trace in the log.
    feed(setfloatpoint(18.555, -33.94));
    QCoreApplication::processEvents();
    EXPECT_FALSE(wasLogged(QStringLiteral("On-Route")));
}

TEST_F(DirectionsTest, ARouteToAnAssetHasNoAssignedAsset)
{
    live = std::make_unique<Tmaptrackframe>(nullptr);
    makepanel(live->Map());
    point(0, kDirA, "Main Street");
    point(1, kDirD, "Demo Vehicle 07", ritasset, 7);
    webdirections();
    const int rowsubscriptions = live->subscriptioncount(7);
    chooseroute();
    // An asset is monitored along the route when it stands at the start. At the end it is a moving
    // destination, so the active asset stays at id 0.
    EXPECT_EQ(panel->directionrecord->ActiveAsset().assetid, 0u);
    EXPECT_EQ(panel->directionrecord->RouteAssets().size(), 1u);
    // The asset is still followed once more by the directions, because the destination may move.
    EXPECT_EQ(live->subscriptioncount(7), rowsubscriptions + 1);
    EXPECT_EQ(panel->fdirectioninfoframe, nullptr);
    EXPECT_EQ(panel->directionrouteinfopages->currentWidget(), panel->directionroutedirectionsheet);
    auipositionrecord r;
    r.assetid = 7;
    r.longitude = kDirD.x;
    r.latitude = kDirD.y;
    // Positions of a route point's asset come in through a different call from those of a
    // monitored asset, again on a worker thread.
    std::thread([&] { panel->directionwaypointposition(r); }).join();
    VO_TRY_VERIFY(panel->directionrecord->RouteAssets().front().location.location.x == kDirD.x);
    // The monitoring report opens with this line, so its absence shows that the position was not
    // taken for progress along the route.
    EXPECT_FALSE(wasLogged(QStringLiteral("========= Demo Vehicle 07 =========")));
}
