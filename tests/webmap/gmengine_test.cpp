// The bridge without a browser: held scripts, status and feedback handling,
// map clicks and bad messages. Scripts are seen through the debug trace.

#include "webmap/googlemapfunc.h"

#include "foundation/strfunc_measure.h"
#include "platform/debuglog/debuglog.h"
#include "support/qtwait.h"

#include <gtest/gtest.h>

namespace {

// The lists stand before engine because its error callback writes into them: they are built first
// and destroyed after it.
struct bridge
{
    QStringList errors, scripts, logerrors;
    tgmengine engine{nullptr, [this](const QString& t) { errors << t; }, nullptr, nullptr};

    bridge()
    {
        vo::debuglog::setEnabled(true);
        vo::debuglog::setExtraSink([this](const vo::debuglog::Entry& e) {
            if (e.kind == vo::debuglog::EntryKind::Error)
                logerrors << e.title;
            else if (e.title.startsWith("ExecuteJavaScript "))
                scripts << e.title.mid(18);
        });
        engine.fdebug = true;
    }
    // The sink holds this object's address; left in place, the next log entry would write into
    // lists that are gone.
    ~bridge() { vo::debuglog::setExtraSink({}); }

    // Takes the same road as a message from a page. Its effects may come later through the event
    // loop, so the tests wait for them before checking.
    void status(int code) { engine.browserProcessMessageReceived("StatusChange", {code}); }
};

Qt::KeyboardModifiers gkeys;
Qt::KeyboardModifiers fakekeys() { return gkeys; }

} // namespace

// Three stages are told apart: a script given before status 1 is lost, one given between 1 and 2
// is held, and one given after 2 runs at once.
TEST(gmengine, holdsscriptsuntilthepageisready)
{
    bridge b;
    // Unlike a plain script, a map type set this early is remembered: it turns up below as
    // setthemaptypeid(2).
    b.engine.setmaptypeid(2);
    b.engine.executefunc("lost()");
    b.status(1);
    VO_TRY_VERIFY(b.engine.geinitiated);
    b.engine.executefunc("held()");
    b.engine.setmapextents(28, -25.5, 28.5, -26, -1);
    EXPECT_EQ(b.engine.delayedscripts(), QStringList{"held()"});
    b.status(2);
    VO_TRY_VERIFY(b.engine.geready);
    b.engine.executefunc("now()");
    // Bounds and map type go out ahead of the held script. The fifth and sixth figures are the
    // centre: (28 + 28.5) / 2 = 28.25 and (-25.5 - 26) / 2 = -25.75.
    EXPECT_EQ(b.scripts, (QStringList{"setmapbounds(28,-25.5,28.5,-26,28.25,-25.75,-1)", "setthemaptypeid(2)",
                                      "held()", "now()"}));
    EXPECT_TRUE(b.engine.delayedscripts().isEmpty());
}

TEST(gmengine, handlesstatusandfeedback)
{
    bridge b;
    int ready = 0, failed = 0, extents = 0;
    QStringList results;
    b.engine.fmapisready = [&](QObject*) { ++ready; };
    b.engine.fmaploadfailed = [&](QObject*) { ++failed; };
    b.engine.fuseronextentchange = [&](QObject*, const afloatrect& r) { ++extents; results << QString::number(r.right); };
    b.engine.fonmarkerclick = [&](const QString& t) { results << t; };
    b.engine.fpolygongeoresult = [&](const QString& t) { results << "geo " + t; };
    b.engine.foninfomessage = [&](const QString& t) { results << "info " + t; };

    b.status(1);
    b.status(2);
    VO_TRY_COMPARE(ready, 1);
    // The third figure is the right edge, so 29.5 is what the extent callback adds to results once
    // status 20 has come.
    b.engine.browserProcessMessageReceived("Extents", {28.0, -25.0, 29.5, -26.0});
    b.engine.browserProcessMessageReceived("zoomlevel", {11});
    EXPECT_EQ(b.engine.fzoomlevel, 11); // written at once
    b.status(20);
    VO_TRY_COMPARE(extents, 1);

    // The names match in any letter case and an unknown one gives 0. Neighbouring rows expect
    // different types, so each wait has to see a real change and not the value left by the row
    // before.
    struct { QString text; int type; } types[] = {{"SATELLITE", 2}, {"hybrid", 1}, {"Terrain", 3}, {"x", 0}};
    for (const auto& t : types) {
        b.engine.browserProcessMessageReceived("feedback", {12, t.text});
        VO_TRY_COMPARE(int(b.engine.fmaptypeid), t.type);
    }
    // Code 35 reaches the marker callback wrapped in ct and fb tags, while 11 and 44 have
    // callbacks of their own that get the bare text. With the extent entry from above that makes
    // four results.
    b.engine.browserProcessMessageReceived("feedback", {35, "7;28.1;-26"});
    b.engine.browserProcessMessageReceived("feedback", {11, ""});
    b.engine.browserProcessMessageReceived("feedback", {44, "<IND x=\"45\">Sorry!"});
    VO_TRY_COMPARE(results.size(), 4);
    EXPECT_EQ(results, (QStringList{"29.5", "<ct>35</ct><fb>7;28.1;-26</fb>", "geo ", "info <IND x=\"45\">Sorry!"}));

    b.status(99);
    VO_TRY_COMPARE(failed, 1);
    EXPECT_FALSE(b.engine.geinitiated || b.engine.geready || b.engine.factivated);
    // After the failure a script is not even held, as the bridge is back to the state before
    // status 1.
    b.engine.executefunc("dropped()");
    EXPECT_TRUE(b.engine.delayedscripts().isEmpty());
}

TEST(gmengine, clicksfollowthemodifierkeys)
{
    setkeyboardshiftstatesource(&fakekeys);
    // An info click needs Ctrl alone and a handler for it; with Shift added, or without the
    // handler, the click goes to the map. In the last row the pre-click handler returns true,
    // which stops the map click.
    struct { Qt::KeyboardModifiers keys; bool infohandler; bool consume; QString expected; } cases[] = {
        {Qt::NoModifier, true, false, "map 28.5,-26.25"},
        {Qt::ControlModifier | Qt::ShiftModifier, true, false, "map 28.5,-26.25"},
        {Qt::ControlModifier, false, false, "map 28.5,-26.25"},
        {Qt::ControlModifier, true, false, "info 28.5,-26.25"},
        {Qt::NoModifier, true, true, "pre"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString() + " " + std::to_string(int(c.keys)));
        bridge b;
        QStringList got;
        gkeys = c.keys;
        auto pos = [](double x, double y) { return QString::number(x) + "," + QString::number(y); };
        if (c.infohandler)
            b.engine.foninfoclick = [&](QObject*, double x, double y) { got << "info " + pos(x, y); };
        b.engine.fpreonclick = [&](QObject*, double, double) { got << "pre"; return c.consume; };
        b.engine.fmapclickproc = [&](QObject*, double x, double y) { got << "map " + pos(x, y); };
        // The message carries latitude first and the callbacks take x first, so {-26.25, 28.5}
        // arrives as x 28.5, y -26.25.
        b.engine.browserProcessMessageReceived("ReportLatitudeLongitude", {-26.25, 28.5});
        VO_TRY_VERIFY(!got.isEmpty());
        EXPECT_EQ(got.last(), c.expected);
        // The pre-click handler runs ahead of map clicks and is passed over for an info click.
        EXPECT_EQ(got.contains("pre"), c.expected != "info 28.5,-26.25");
    }
    setkeyboardshiftstatesource(nullptr);
}

TEST(gmengine, dropsbadandunknownmessages)
{
    bridge b;
    int failed = 0;
    b.engine.fmaploadfailed = [&](QObject*) { ++failed; };
    // An unknown name is refused at once with false. A known name with bad arguments is accepted
    // with true, and its error shows up later in the log.
    EXPECT_FALSE(b.engine.browserProcessMessageReceived("Foo", {1}));
    EXPECT_TRUE(b.engine.browserProcessMessageReceived("StatusChange", {"x"}));
    EXPECT_TRUE(b.engine.browserProcessMessageReceived("Extents", {1.0, 2.0}));
    EXPECT_TRUE(b.engine.browserProcessMessageReceived("feedback", {34}));
    b.status(99); // a marker of the end of the queue
    VO_TRY_COMPARE(failed, 1);
    // One entry for the unknown name and one for each of the three malformed messages; status 99
    // adds none.
    ASSERT_EQ(b.logerrors.size(), 4);
    EXPECT_TRUE(b.logerrors[0].endsWith("Chromium1ProcessMessageReceived : Unknown Message (Foo)"));
    EXPECT_TRUE(b.logerrors[0].startsWith("[" + b.engine.engineid() + "]"));
    EXPECT_EQ(b.engine.fextents.right, 0);
}
