// Trips, stops and replay of the map frame over the recording web map bridge:
// the trip layer registry, the trip step of the full sync, the replay assets
// fed from a worker thread, and the export of trip lines.

#include "gis/mapfrme_webfixture.h"

#include "data/gen3func.h"
#include "data/options.h"
#include "foundation/GISFunc.h"
#include "platform/debuglog/debuglog.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/shapefile/shapefile.h"
#include "support/fakegmengine.h"
#include "support/mapsetbuilder.h"
#include "support/qtwait.h"

#include <QFile>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;

namespace {

// Everything the debug log receives, errors of the fault log included.
class logcapture
{
public:
    // The sink lambda keeps a raw pointer to this object, so the capture has to stay alive and in
    // place until its destructor hands the log an empty sink. Tests hold it as a local for that
    // reason.
    logcapture()
    {
        vo::debuglog::setExtraSink([this](const vo::debuglog::Entry& e) {
            // Entries can arrive from another thread than the one calling has(), so both sides
            // take the same lock around fentries.
            std::lock_guard g(flock);
            fentries << e.title;
        });
    }
    ~logcapture() { vo::debuglog::setExtraSink({}); }
    bool has(const QString& text)
    {
        // Matches by substring, so a test can name just the stable part of a title and leave out
        // whatever detail follows it.
        std::lock_guard g(flock);
        for (const QString& t : fentries)
            if (t.contains(text))
                return true;
        return false;
    }

private:
    std::mutex flock;
    QStringList fentries;
};

// Fixture for the web page tests. make() has to run before triplayer() or sync(), since both work
// on the frame that it sets up.
class MapFrameTrips : public mapframewebtest
{
protected:
    // The follow margins need a view of some size.
    Tmapframe& make()
    {
        makewebframe();
        frame->mappanel->resize(800, 600);
        return *frame;
    }

    // An in-memory trip layer "L" of asset 77 with trips 1 and 2 (field tripno).
    void triplayer()
    {
        // Nothing writes none.shp, so this call only registers the name and the asset; the shapes
        // come from the layer built by hand below.
        frame->addtripslayer("L", dir.filePath("none.shp"), 77);
        auto layer = std::make_unique<tmaplayer>("L");
        layer->addfield({"tripno", vo::mapcanvas::fieldkind::number, 10, 0});
        for (int trip : {1, 2}) {
            auto* s = layer->createshape(shapetype::arc);
            // Trip 1 runs from (18.1, -33.1) to (18.2, -33.2) and trip 2 from (36.2, -33.1) to
            // (36.4, -33.2). The start and end markers expected later are these points.
            s->addpoint({18.1 * trip, -33.1});
            s->addpoint({18.2 * trip, -33.2});
            s->setfield("tripno", trip);
        }
        // Stored under the same name as the registration, because the trips find their shapes
        // through that name. The local pointer is empty after the move.
        frame->ftriplayers["L"] = std::move(layer);
        frame->setactivetripfile("L");
        for (int trip : {1, 2})
            frame->addvisibletrip("L", trip, "tripno=" + QString::number(trip), {}, {}, 0x0000FF, 0.5, 3);
    }
    QStringList sync()
    {
        // Emptied first, so the returned list holds the scripts of this one full sync and counts
        // do not add up across calls.
        gm().scripts.clear();
        frame->populategmmapobjects();
        return gm().scripts;
    }

};

// Builds a position in the text form that replaypositionreceived takes. Date, heading and speed
// are fixed, so that two texts differ in place alone; x is the longitude and y the latitude.
QString positiontext(double x, double y)
{
    apositionrecord p;
    p.valid = true;
    p.date = 46000.5;
    p.longitude = x;
    p.latitude = y;
    p.heading = 45;
    p.speed = 30;
    return buildpositionstring(p);
}

} // namespace

// The trip number goes into a key as decimal, the stop id and the asset id as eight upper-case hex
// digits padded with zeros. Asset 1234 is 0x4D2, which with the kind number 1 gives 000004D2_1.
TEST(MapFrameTripKeys, TripStopAndReplayKeys)
{
    EXPECT_EQ(tripkey("L1", 42), "L1_42");
    EXPECT_EQ(tripstopkey("L1", 42, 0xAB), "L1_42_000000AB");
    // The literal needs more than 32 bits; the mask drops the leading 1 and leaves 0x23456789,
    // which fills all eight digits.
    EXPECT_EQ(tripstopkey("L1", 42, 0x123456789u & 0xFFFFFFFFu), "L1_42_23456789");
    EXPECT_EQ(replaykey(1234, ratvideo), "000004D2_1");
    EXPECT_EQ(replaykey(0xFFFFFFFF, ratmovement), "FFFFFFFF_2");
}

// The first asset added sets factivereplaytype, an asset of the other kind is then refused, and
// deleting the last one sets it back to ratnone so that either kind can start again.
TEST_F(MapFrameTrips, ReplayKindsDoNotMixUntilTheLastOfTheOtherKindIsDeleted)
{
    make();
    logcapture log;
    frame->addreplayassetobject(ratvideo, 1234, 5, true, "Truck 7", {});
    ASSERT_EQ(frame->freplayassets.count("000004D2_1"), 1u);
    EXPECT_TRUE(frame->freplayassets.at("000004D2_1").zoom);
    EXPECT_EQ(frame->factivereplaytype, ratvideo);

    frame->addreplayassetobject(ratmovement, 99, 5, false, "", {});
    EXPECT_TRUE(log.has("Tmapframe.addreplayassetobject : Cannot Mix Replay types"));
    EXPECT_EQ(frame->freplayassets.size(), 1u);
    EXPECT_EQ(frame->factivereplaytype, ratvideo);

    frame->deletereplayassetobject(ratmovement, 1234); // another kind's key: nothing
    EXPECT_EQ(frame->factivereplaytype, ratvideo);
    frame->deletereplayassetobject(ratvideo, 1234);
    EXPECT_EQ(frame->factivereplaytype, ratnone);
    frame->addreplayassetobject(ratmovement, 99, 5, false, "", {});
    EXPECT_EQ(frame->factivereplaytype, ratmovement);
    // 99 is 0x63, hence 00000063_2. With an empty label the entry has no label width and does not
    // display one.
    ASSERT_EQ(frame->freplayassets.count("00000063_2"), 1u);
    EXPECT_EQ(frame->freplayassets.at("00000063_2").labelwidth, 0);
    EXPECT_FALSE(frame->freplayassets.at("00000063_2").displaylabel);
}

TEST_F(MapFrameTrips, WorkerThreadPositionsZoomFirstThenPanOnlyWhenTheAssetLeavesTheView)
{
    make();
    frame->addreplayassetobject(ratvideo, 1234, 5, true, "Truck 7\r\rDriver <Jo>", {});
    // Joining before the return keeps the feeds in order and keeps the references captured by the
    // thread valid while it runs.
    const auto feed = [this](areplayassettype kind, std::uint32_t id, const QString& text) {
        std::thread worker([&] { frame->replaypositionreceived(kind, id, text); });
        worker.join();
    };
    // Not registered, another kind, no position: nothing at all.
    feed(ratvideo, 55, positiontext(18.5, -33.5));
    feed(ratmovement, 1234, positiontext(18.5, -33.5));
    feed(ratvideo, 1234, QString());
    // Gives any update queued for this thread the chance to run; without it the two checks below
    // would pass even if a wrong update were waiting.
    QCoreApplication::processEvents();
    EXPECT_TRUE(gm().scripts.isEmpty());
    EXPECT_TRUE(gm().calls.isEmpty());

    feed(ratvideo, 1234, positiontext(18.5, -33.5));
    EXPECT_TRUE(gm().scripts.isEmpty()); // never from the stream's thread
    // The marker appears once this thread's event loop runs, so the test waits for it. The scripts
    // are not cleared in between, and the expected counts go on from 1 to 2 and 3.
    VO_TRY_COMPARE(startingwith(gm().scripts, "AddMoveMovementMarker(").size(), 1);
    const QString marker = gm().scripts.first();
    // The two carriage returns in the label become a single line break, and the angle brackets of
    // the name are escaped before the text reaches the page.
    EXPECT_TRUE(marker.startsWith("AddMoveMovementMarker(\"000004D2_1\",18.5,-33.5,\"Truck 7<br/>Driver &lt;Jo&gt;\","))
        << marker.toStdString();
    EXPECT_TRUE(marker.endsWith(",\"center\",1)")) << marker.toStdString();
    // The asset was added with zoom on, so its first position sets the view to the square that
    // Distancerect gives around that point.
    const afloatrect square = Distancerect({18.5, -33.5}, 1.0);
    ASSERT_EQ(gm().calls.filter("setmapextents(").size(), 1);
    EXPECT_DOUBLE_EQ(gm().lastextents.left, square.left);
    EXPECT_DOUBLE_EQ(gm().lastextents.bottom, square.bottom);
    EXPECT_EQ(frame->videoposdata().assetid, 1234u);
    EXPECT_DOUBLE_EQ(frame->videoposdata().longitude, 18.5);

    // The page took the square; a small move inside it neither zooms nor pans.
    frame->fliveextents = gm().lastextents;
    // Drops the zoom call, so that the checks from here on see only what the later positions
    // cause.
    gm().calls.clear();
    feed(ratvideo, 1234, positiontext(18.5001, -33.5001));
    VO_TRY_COMPARE(startingwith(gm().scripts, "AddMoveMovementMarker(").size(), 2);
    EXPECT_TRUE(gm().calls.isEmpty());

    // Inside the view but within its 25-pixel margin: a pan as well; 80 pixels in: none.
    const double pixel = (frame->fliveextents.right - frame->fliveextents.left) / frame->mappanel->width();
    // Here pixel is the longitude covered by one pixel of the panel's width. This point lies 16
    // pixels inside the right edge, which is within the margin of 25, while the one fed first at
    // 80 pixels is clear of it.
    const double near = frame->fliveextents.right - 16 * pixel;
    feed(ratvideo, 1234, positiontext(frame->fliveextents.right - 80 * pixel, -33.5));
    VO_TRY_COMPARE(startingwith(gm().scripts, "AddMoveMovementMarker(").size(), 3);
    EXPECT_TRUE(gm().calls.isEmpty());
    feed(ratvideo, 1234, positiontext(near, -33.5));
    VO_TRY_COMPARE(gm().calls.filter("pantocenter(").size(), 1);

    // Out of the view: a pan to the new position.
    feed(ratvideo, 1234, positiontext(18.6, -33.5));
    VO_TRY_COMPARE(gm().calls.filter("pantocenter(").size(), 2);
    EXPECT_EQ(gm().calls.filter("pantocenter(").last(), "pantocenter(18.6,-33.5)");
    // The zoom belongs to the first position; even leaving the view brings a pan and no new
    // extents.
    EXPECT_TRUE(gm().calls.filter("setmapextents(").isEmpty());
}

// On a switch the frame keeps the live extents under the layer being left and applies those kept
// for the layer being entered. Neither shapefile exists, and the switching works without them.
TEST_F(MapFrameTrips, SwitchingTheActiveTripLayerAwayAndBackRestoresItsExtents)
{
    make();
    frame->addtripslayer("A", dir.filePath("a.shp"), 1);
    frame->addtripslayer("B", dir.filePath("b.shp"), 2);
    EXPECT_FALSE(frame->ftriplayermanager.at("A").tableexists);
    frame->setactivetripfile("A");
    const afloatrect seena = setfloatrect(20, -30, 21, -31);
    // Stands in for the user moving the map while A is active; the switch to B has to remember
    // this view for A.
    frame->fliveextents = seena;
    frame->setactivetripfile("B"); // B was registered while the view was `view`
    EXPECT_DOUBLE_EQ(gm().lastextents.left, view.left);
    // A third view, different from both others, so that finding A's extents afterwards proves they
    // were restored and not just left in place.
    frame->fliveextents = setfloatrect(22, -28, 23, -29);
    frame->setactivetripfile("A");
    EXPECT_DOUBLE_EQ(gm().lastextents.left, seena.left);
    EXPECT_DOUBLE_EQ(gm().lastextents.bottom, seena.bottom);
}

TEST_F(MapFrameTrips, SingleTripDrawsOnlyItAndItsEndsButEveryStop)
{
    make();
    triplayer();
    frame->addtripstoppedobjecttrip("L", 1, 0x10, {18.15, -33.15});
    frame->addtripstoppedobjecttrip("L", 2, 0x20, {36.3, -33.15});
    frame->setfocusedtrip("L", 2);

    QStringList all = sync();
    EXPECT_EQ(startingwith(all, "addtrippolylines(").size(), 2);
    // Two trips with a start and an end make four markers, and the two stops bring them to six.
    EXPECT_EQ(startingwith(all, "addtripmarker(").size(), 6);
    EXPECT_EQ(all.last(), "triptotop(2)");

    // Trip 1 loses its line and both ends but keeps its stop, so four markers remain.
    frame->setsingletrip("L", 2);
    all = sync();
    const QStringList lines = startingwith(all, "addtrippolylines(");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith("addtrippolylines(2,"));
    // The first argument is a running index that matches the position in ftripmarkerlist, and the
    // last is the marker type: 1 for a start, 2 for an end, 3 for a stop. Index 2 is therefore the
    // stop of trip 1.
    EXPECT_EQ(startingwith(all, "addtripmarker("),
              (QStringList{"addtripmarker(0,36.20000000,-33.10000000,1)", "addtripmarker(1,36.40000000,-33.20000000,2)",
                           "addtripmarker(2,18.15000000,-33.15000000,3)",
                           "addtripmarker(3,36.30000000,-33.15000000,3)"}));
    ASSERT_EQ(frame->ftripmarkerlist.size(), 4u);
    EXPECT_EQ(frame->ftripmarkerlist[2].tripUID, 1);
    EXPECT_EQ(frame->ftripmarkerlist[2].assetid, 77u);
    EXPECT_EQ(frame->ftripmarkerlist[2].markertype, 3);

    // A trip whose query selects nothing: no lines, no ends.
    frame->setsingletrip("L", -1);
    frame->removevisibletrip("L", 1);
    frame->addvisibletrip("L", 9, "tripno=99", {}, {}, 0, 1, 1);
    all = sync();
    EXPECT_EQ(startingwith(all, "addtrippolylines(").size(), 1);
    // The two ends of trip 2 and both stops: taking trip 1 off the visible list did not remove its
    // stop.
    EXPECT_EQ(startingwith(all, "addtripmarker(").size(), 4);

    // Forgetting the layer's trips forgets its stops too.
    frame->removevisibletrips("L");
    EXPECT_TRUE(frame->ftripslist.empty());
    EXPECT_TRUE(frame->ftripstoplist.empty());
}

// A parked record takes the place of the layer's lines, ends and stops, although both trips are
// still visible. It lasts until resettripparkedrecord.
TEST_F(MapFrameTrips, ParkedOnlyLayerDrawsOneParkedMarkerThatTheTripMarkerHides)
{
    make();
    triplayer();
    frame->addtripparkedrecord("L", 31, {18.5, -33.5});
    QStringList all = sync();
    EXPECT_TRUE(startingwith(all, "addtrippolylines(").isEmpty());
    EXPECT_EQ(startingwith(all, "addtripmarker("), QStringList{"addtripmarker(0,18.50000000,-33.50000000,4)"});
    EXPECT_EQ(frame->ftripmarkerlist.at(0).tripUID, 31);

    gm().scripts.clear();
    // The position marker goes to the page at once, without a full sync. The sync that follows
    // then leaves the parked marker out.
    frame->movetripmarker("L", {18.6, -33.6}, 90, 0x00FF00, ascmoving);
    ASSERT_EQ(startingwith(gm().scripts, "addmovetripposmarker(").size(), 1);
    EXPECT_TRUE(gm().scripts.first().startsWith("addmovetripposmarker(18.6,-33.6,1,90,")) << gm().scripts.first().toStdString();
    EXPECT_TRUE(gm().calls.filter("pantocenter(").isEmpty()); // well inside the view
    all = sync();
    EXPECT_TRUE(startingwith(all, "addtripmarker(").isEmpty());

    gm().scripts.clear();
    frame->cleartripmarker("L");
    EXPECT_TRUE(gm().scripts.contains("cleartripposmarker()"));
    // Clearing the position marker does not end the parked state; the record has to be reset as
    // well before the two lines come back.
    frame->resettripparkedrecord("L");
    all = sync();
    EXPECT_EQ(startingwith(all, "addtrippolylines(").size(), 2);
}

// This test writes a real shapefile instead of using triplayer(), so the layer is loaded by
// addtripslayer itself.
TEST_F(MapFrameTrips, ExportAppendsEveryTripOfTheActiveLayerAsLongitudeLatitudeLines)
{
    make();
    const QString shp = dir.filePath("trips.shp");
    vo::shapefile::ashape one;
    one.type = vo::shapefile::starc;
    one.parts = {{{28.141, -26.0025}}};
    vo::shapefile::ashape two;
    two.type = vo::shapefile::starc;
    two.parts = {{{1.5, -2.25}, {-3.125, 4}}};
    ASSERT_TRUE(mapsetbuilder::writerecords(dir.path(), "trips", vo::shapefile::starc,
                                            {{"tripno", vo::shapefile::fieldtype::integer, 8, 0}},
                                            {{one, {1}}, {two, {2}}}, false));
    frame->addtripslayer("T", shp, 5);
    ASSERT_TRUE(frame->ftriplayermanager.at("T").tableexists);
    ASSERT_EQ(frame->ftriplayers.count("T"), 1u);
    frame->setactivetripfile("T");
    frame->addvisibletrip("T", 1, "tripno=1", {}, {}, 0, 1, 1);

    const QString out = dir.filePath("export.txt");
    frame->exportpolylinestofile(out);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One line per point: longitude, latitude with eight decimals each, then a 0. Every line, the
    // last included, ends in a bare carriage return.
    EXPECT_EQ(f.readAll(), QByteArray("28.14100000,-26.00250000,0\x0D"));
    f.close();

    frame->addvisibletrip("T", 2, "tripno=2", {}, {}, 0, 1, 1);
    frame->setsingletrip("T", 1); // the export takes every trip all the same
    frame->exportpolylinestofile(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first line is left from the earlier export; the second export adds one point of trip 1
    // and two of trip 2 after it.
    EXPECT_EQ(f.readAll(), QByteArray("28.14100000,-26.00250000,0\x0D"
                                      "28.14100000,-26.00250000,0\x0D"
                                      "1.50000000,-2.25000000,0\x0D"
                                      "-3.12500000,4.00000000,0\x0D"));
    f.close();

    logcapture log;
    // The folder does not exist, so the file cannot be opened and the failure shows up in the log
    // under the method's name.
    frame->exportpolylinestofile(dir.filePath("no/such/folder/x.txt"));
    EXPECT_TRUE(log.has("exportpolylinestofile : "));
}
