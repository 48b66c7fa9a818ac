// Asset markers of the map frame and its web page synchronisation, over the
// recording web map bridge.

#include "gis/mapfrme.h"
#include "gis/mapfrme_markersdraw.h"
#include "gis/mapfrme_webfixture.h"

#include "data/options.h"
#include "foundation/GISFunc.h"
#include "foundation/UIntList.h"
#include "foundation/strfunc_measure.h"
#include "foundation/universal.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mapviewer.h"
#include "support/fakegmengine.h"
#include "support/qtwait.h"

#include <QFont>
#include <QJSEngine>
#include <QPainter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using vo::mapcanvas::fieldkind;
using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;

namespace {

// Expected widths are computed here at run time, because the pixel width of Arial text depends on
// the fonts of the machine; a fixed number in an expected script would fail elsewhere. The text is
// split into lines at "\r", as the captions and labels are.
int arial(const QString& text, int size) { return textlinepixelwidth(text, "\r", QFont("Arial", size)); }

// Fixture whose helpers keep the arguments a test doesn't care about constant: layer 255, course
// 90, status colour 0x00FF00. The fixed parts of the expected scripts, such as 90 and "#00FF00",
// come from these values, so changing a helper changes the expectations of many tests at once.
class MapFrameMarkers : public mapframewebtest
{
protected:
    // A frame on its ready web page looking at (18, -33) - (19, -34), with
    // the asset layer 255 shown.
    Tmapframe& make()
    {
        // The lambda reads the fixture's clock at the moment of the call, so a test may change the
        // clock after the frame is made and the frame sees the new time.
        return makewebframe([this](Tmapframe& f) {
            f.fclock = [this] { return clock; };
            f.addmultiassetassetlayer(255);
        });
    }
    tmaplayer* layer() { return frame->assetlayer(255); }
    // Looks an asset up through the layer's own query, over the layer's whole extent instead of
    // the view, so a hidden asset parked at longitude 200 is found as well. Null means that no
    // such asset is on the layer, so a test must check it before use.
    tmapshape* shape(std::uint32_t id)
    {
        const auto found = layer()->findshapes(layer()->extent(), "assetid=" + QString::number(id) + " and maptype=0");
        return found.empty() ? nullptr : found.front();
    }
    // An x of 200 lies beyond the valid longitudes and stands for an asset without a position yet.
    // An empty label leaves the caption as the text the marker shows.
    void add(std::uint32_t id, double x, double y, const QString& caption = "Truck 7", const QString& label = "")
    {
        frame->addmultimapasset(255, acvehicle, id, {x, y}, 90, caption, label, ascmoving, asdefault, 0x00FF00, 0);
    }
    // Goes through the frame and not through the shape, so it may be called from a worker thread
    // too: there the position is taken, but the page command has to wait for the main thread.
    void move(std::uint32_t id, double x, double y, bool pan = false, const QString& label = "")
    {
        frame->movemultimapasset(255, id, pan, {x, y}, 90, 0x00FF00, ascmoving, label, 0);
    }
    // The frame's symbol folder holds one picture: a red square for a car
    // heading 90.
    void usearedcarsymbol(const QTemporaryDir& symbols)
    {
        // The picture is 20 pixels square and of one colour, so a test can tell where it ends by
        // probing pixels around the marker's position.
        QImage red(20, 20, QImage::Format_ARGB32);
        red.fill(Qt::red);
        // A failed assertion here leaves just this helper and not the calling test, which then
        // goes on without a symbol. The folder is captured by reference below, so it must exist
        // for as long as the frame draws.
        ASSERT_TRUE(red.save(symbols.filePath("cary-90.png")));
        frame->fsymbolfolder = [&symbols] { return symbols.path(); };
    }

    // A fixed time, so that what the frame derives from its clock is the same in each run.
    TDateTime clock = 46000.0;
};

} // namespace

TEST_F(MapFrameMarkers, AddedWithoutPositionIsHiddenUntilItsFirstMoveAndAnExistingOneIsKept)
{
    make();
    // Longitude 200 can't be a real position, so the shape is created but stays hidden.
    add(1234, 200, 0);
    tmapshape* s = shape(1234);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->hidden());
    EXPECT_TRUE(gm().scripts.isEmpty()); // the next full sync shows it

    // The same id again, now with a valid position and other texts. None of it may be taken over:
    // the count stays 1, the caption and the empty label remain, and the marker stays hidden
    // although this position is inside the view.
    add(1234, 18.5, -33.5, "Other", "Other label");
    EXPECT_EQ(layer()->count(), 1);
    EXPECT_EQ(s->field("caption").toString(), "Truck 7");
    EXPECT_EQ(s->field("labeldata").toString(), "");
    EXPECT_TRUE(s->hidden());

    // A move, unlike a second add, does bring the position in and unhides the same shape.
    move(1234, 18.5, -33.5);
    EXPECT_FALSE(s->hidden());
    EXPECT_EQ(s->point(0, 0), (vo::mapcanvas::mappoint{18.5, -33.5}));

    // Unknown layers and assets: nothing.
    frame->addmultimapasset(9, acvehicle, 1, {18.5, -33.5}, 0, "x", "", 0, 0, 0, 0);
    // Panning is asked for here as well, so an unknown asset has every chance to have an effect.
    // The delete below names the real asset 1234 but an unknown layer, and must leave the one on
    // layer 255 alone.
    frame->movemultimapasset(255, 999, true, {18.5, -33.5}, 0, 0, 0, "", 0);
    frame->delmultimapasset(9, 1234, 0);
    EXPECT_EQ(layer()->count(), 1);
    EXPECT_EQ(frame->getvisibleassets(9), "");
}

TEST_F(MapFrameMarkers, MoveFromAWorkerThreadSendsOneMarkerCommandOnTheMainThread)
{
    make();
    add(1234, 25, -20); // outside the view
    std::thread worker([this] { move(1234, 18.5, -33.5); });
    worker.join();
    EXPECT_TRUE(startingwith(gm().scripts, "addmoveassetmarker(").isEmpty()); // not on the worker's thread
    // This wait runs the event loop, which is what lets the command handed over by the worker
    // reach the page. Until here no event was processed, so the check above can't see it by
    // accident.
    VO_TRY_VERIFY(!startingwith(gm().scripts, "addmoveassetmarker(").isEmpty());
    // One more round of events gives a second, unwanted command time to arrive before the whole
    // list is compared.
    QCoreApplication::processEvents();
    const QString w = QString::number(arial("Truck 7", 8));
    // No label was given, so the caption is the text. It has one line, hence "center", and its
    // width is measured at size 8. The closing 1 lets the marker join clusters.
    EXPECT_EQ(gm().scripts, QStringList{"addmoveassetmarker(\"1234_0\",18.5,-33.5,\"Truck 7\",1,90,\"#000000\","
                                        "\"#00FF00\",\"#000000\",\"#000000\",\"" + w + "px\",\"center\",1)"});
    EXPECT_EQ(frame->getvisibleassets(255), "1234");

    // Out of the view: the marker goes; outside to outside: nothing.
    gm().scripts.clear();
    move(1234, 25, -20);
    EXPECT_EQ(gm().scripts, QStringList{"delassetmarker(\"1234_0\")"});
    move(1234, 26, -21);
    // The list wasn't cleared since the delete command, so a size of 1 means that the move from
    // (25, -20) to (26, -21) added nothing.
    EXPECT_EQ(gm().scripts.size(), 1);
    EXPECT_EQ(frame->getvisibleassets(255), "");

    // Kept out of clusters: flag 0; deleted: its marker goes.
    frame->addtoclusterlist(1234);
    // Cleared so that the command of the next move stands at index 0, where its last argument is
    // checked.
    gm().scripts.clear();
    move(1234, 18.6, -33.6);
    ASSERT_EQ(gm().scripts.size(), 1);
    EXPECT_TRUE(gm().scripts[0].endsWith(",0)")) << gm().scripts[0].toStdString();
    frame->delmultimapasset(255, 1234, 0);
    EXPECT_EQ(gm().scripts.last(), "delassetmarker(\"1234_0\")");
    EXPECT_EQ(layer()->count(), 0);
}

TEST_F(MapFrameMarkers, WorkerMovesReachTheMainThreadInOneHandOverEachMarkerAtItsNewestMove)
{
    make();
    add(1, 25, -20);
    add(2, 25, -20);
    add(3, 25, -20);
    // Four moves over three markers: the second move of 1 replaces the waiting one, so three
    // entries are left, in the order 1, 2, 3.
    std::thread worker([this] {
        move(1, 18.1, -33.1);
        move(2, 18.2, -33.2);
        move(1, 18.3, -33.3); // overtakes the first move of 1, keeping its place
        move(3, 18.4, -33.4);
    });
    worker.join();
    EXPECT_EQ(frame->pendingmarkermoves(), 3u);
    // A move made on the main thread meanwhile is newer than the waiting one of the same marker.
    move(3, 18.5, -33.5);
    // The main thread sends at once, without waiting for the hand-over, so marker 3 reaches the
    // page before 1 and 2, whose moves still wait.
    ASSERT_EQ(startingwith(gm().scripts, "addmoveassetmarker(").size(), 1);
    EXPECT_TRUE(gm().scripts[0].startsWith("addmoveassetmarker(\"3_0\",18.5,-33.5,"));
    gm().scripts.clear();
    // Running the events empties the queue. Two commands follow and not three, because the waiting
    // move of 3 to (18.4, -33.4) is older than the one already shown and is dropped.
    VO_TRY_COMPARE(frame->pendingmarkermoves(), 0u);
    VO_TRY_COMPARE(gm().scripts.size(), 2);
    QCoreApplication::processEvents();
    ASSERT_EQ(gm().scripts.size(), 2);
    // Marker 1 comes first although its newest move was made after that of 2: replacing a waiting
    // move keeps its place in the queue and changes just the position, here from 18.1 to 18.3.
    EXPECT_TRUE(gm().scripts[0].startsWith("addmoveassetmarker(\"1_0\",18.3,-33.3,")) << gm().scripts[0].toStdString();
    EXPECT_TRUE(gm().scripts[1].startsWith("addmoveassetmarker(\"2_0\",18.2,-33.2,")) << gm().scripts[1].toStdString();
    EXPECT_EQ(shape(1)->point(0, 0), (vo::mapcanvas::mappoint{18.3, -33.3}));
    // The dropped worker move must not reach the shape either; otherwise the layer and the page
    // would disagree on where marker 3 is.
    EXPECT_EQ(shape(3)->point(0, 0), (vo::mapcanvas::mappoint{18.5, -33.5}));
    EXPECT_EQ(frame->getvisibleassets(255), "1;2;3");

    // A marker deleted before the hand-over runs: its move does nothing.
    std::thread again([this] { move(2, 18.6, -33.6); });
    // Joining before the delete makes sure the move is already waiting when its marker goes.
    again.join();
    frame->delmultimapasset(255, 2, 0);
    // Marker 2 was in the view, so deleting it sends a command of its own. That is cleared here,
    // and whatever appears afterwards could come only from the leftover move.
    gm().scripts.clear();
    VO_TRY_COMPARE(frame->pendingmarkermoves(), 0u);
    QCoreApplication::processEvents();
    EXPECT_TRUE(gm().scripts.isEmpty());
    EXPECT_EQ(frame->getvisibleassets(255), "1;3");
}

TEST_F(MapFrameMarkers, MovesPanOnlyWhenNeitherReplayingNorPaused)
{
    make();
    add(1234, 18.5, -33.5);
    // The new position is outside the view and the page reports no new extents by itself, so a pan
    // is expected but no marker command.
    move(1234, 30, -10, true); // far out of the view: the map follows
    EXPECT_EQ(gm().calls.filter("pantocenter(").size(), 1);
    EXPECT_EQ(gm().calls.filter("pantocenter(").first(), "pantocenter(30,-10)");
    EXPECT_TRUE(startingwith(gm().scripts, "addmoveassetmarker(").isEmpty());

    gm().calls.clear();
    // One replay entry is enough to hold the map still, whichever asset it belongs to; the key
    // here is 77 while the moved asset is 1234.
    frame->freplayassets[replaykey(77, ratvideo)] = {};
    move(1234, 40, -5, true);
    // The replay is removed before following is paused, so that the second move tests the pause
    // alone. The check after both moves covers the two cases together.
    frame->freplayassets.clear();
    frame->ffollowassetpaused = true;
    move(1234, 45, -5, true);
    EXPECT_TRUE(gm().calls.filter("pantocenter(").isEmpty());
}

TEST_F(MapFrameMarkers, LabelOfTheCommandReadsBackEscaped)
{
    make();
    add(1234, 25, -20);
    // The label holds what could break the command on its way: double quotes, a line break, a
    // script's end and a trailing backslash, which unescaped would swallow the closing quote of
    // the string.
    move(1234, 18.5, -33.5, false, "He said \"hi\"\r</script>\\");
    ASSERT_EQ(gm().scripts.size(), 1);
    // The command is run by a real script engine, so the test checks what the page would receive
    // and not how the escaping is spelled. The stub names four parameters; JavaScript ignores the
    // rest of the arguments.
    QJSEngine js;
    js.evaluate("var got; function addmoveassetmarker(k, x, y, title) { got = title; }");
    const QJSValue r = js.evaluate(gm().scripts[0]);
    ASSERT_FALSE(r.isError()) << r.toString().toStdString();
    // Two layers of escaping meet here. The script string is undone by the engine, leaving the
    // HTML form: quotes and angle brackets as entities, "\r" as a line break element, and the
    // backslash single again.
    EXPECT_EQ(js.globalObject().property("got").toString(), "He said &quot;hi&quot;<br/>&lt;/script&gt;\\");
    // A text of more than one line is aligned left, where a single line is centred.
    EXPECT_TRUE(gm().scripts[0].contains(",\"left\",1)"));
}

TEST_F(MapFrameMarkers, ZoomToAssetWidensForOneNeighbourOnly)
{
    make();
    frame->show(); // the de-cluttering measures the web page in pixels
    QCoreApplication::processEvents();
    // With a smaller page the two markers could lie close together in pixels at the first zoom
    // tried, and the widened extents expected below would no longer hold.
    ASSERT_GE(std::min(frame->gmmap->width(), frame->gmmap->height()), 300);
    add(1, 18.5, -33.5);
    frame->zoomtomultimapasset(255, 1, 1000, 0, 0);
    // The distance 1000 corresponds to a Distancerect of 1.0 here, while zoomtolocation given the
    // same 1000 uses 0.5.
    const afloatrect alone = Distancerect({18.5, -33.5}, 1.0);
    EXPECT_DOUBLE_EQ(gm().lastextents.left, alone.left);
    EXPECT_DOUBLE_EQ(gm().lastextents.top, alone.top);
    EXPECT_EQ(gm().scripts.last(), "assetmarkertotop(\"1_0\")");

    // One neighbour 450 m east, inside the square and far apart at the first zoom tried.
    add(2, googleanglepoint({18.5, -33.5}, 90, 450).x, -33.5);
    frame->zoomtomultimapasset(255, 1, 1000, 0, 0);
    // With the neighbour in the square the first result is widened by 500 on the four sides. The
    // expected value starts from the extents of the lone asset, so both zooms must begin with the
    // same square.
    const afloatrect wide = increaseextents(alone, TRect{500, 500, 500, 500});
    EXPECT_DOUBLE_EQ(gm().lastextents.left, wide.left);
    EXPECT_DOUBLE_EQ(gm().lastextents.right, wide.right);
    EXPECT_DOUBLE_EQ(gm().lastextents.bottom, wide.bottom);
}

TEST_F(MapFrameMarkers, ZoomToLocationPansWhenLargerOrLocked)
{
    make();
    frame->zoomtolocation({18.5, -33.5}, 1e6); // larger than the view
    EXPECT_EQ(gm().calls, QStringList{"pantocenter(18.5,-33.5)"});
    gm().calls.clear();
    // With the zoom locked, a distance that fits the view well still gives a pan. After unlocking,
    // the very same call sets the extents, so the lock is the one thing that differs.
    frame->setzoomlock(true);
    frame->zoomtolocation({18.5, -33.5}, 1000);
    EXPECT_EQ(gm().calls, QStringList{"pantocenter(18.5,-33.5)"});
    gm().calls.clear();
    frame->setzoomlock(false);
    frame->zoomtolocation({18.5, -33.5}, 1000);
    ASSERT_EQ(gm().calls.size(), 1);
    EXPECT_TRUE(gm().calls[0].startsWith("setmapextents("));
    EXPECT_DOUBLE_EQ(gm().lastextents.left, Distancerect({18.5, -33.5}, 0.5).left);
}

TEST_F(MapFrameMarkers, StreetViewButtonOpensAtTheFollowedAssetAndCountsOnce)
{
    make();
    int counted = 0;
    frame->fcountstreetview = [&] { ++counted; };
    add(1234, 18.5, -33.5);
    frame->setfocusedasset(1234);
    frame->streetviewbtnClick(frame.get());
    // The position is written with eight decimals, and the 90 is the course the asset was added
    // with, so the view opens looking the way the asset heads.
    EXPECT_EQ(gm().scripts, QStringList{"openstreetview(18.50000000,-33.50000000,90,1,0)"});
    EXPECT_EQ(counted, 1);
}

// ---------------------------------------------------------------- the full sync

TEST_F(MapFrameMarkers, FullSyncSendsTheObjectsOfTheView)
{
    make();
    add(1234, 18.5, -33.5);
    add(55, 200, 0); // no position yet: no marker
    add(66, 18.25, -33.75, "Bus", "Line 1\r\rDepot");
    // Shows up as the closing 0 in the command of 1234 below, against the 1 of asset 66.
    frame->addtoclusterlist(1234);

    tmaplayer poi("POIEDIT");
    poi.addfield({"POINTNAME", fieldkind::text, 50});
    tmapshape* edited = poi.createshape(shapetype::point);
    edited->addpoint({18.1, -33.1});
    edited->setfield("POINTNAME", "Gate");
    tmapshape* other = poi.createshape(shapetype::point);
    other->addpoint({18.2, -33.2});
    other->setfield("POINTNAME", "Yard");
    frame->fpoieditlayer = &poi;

    tmaplayer aoi("AOI");
    aoi.addfield({"AREANAME", fieldkind::text, 50});
    // Two closed triangles, starting at x = 18.3 and 18.5. The first gets uid 1 and the second uid
    // 2, which is how the second is fetched for its centroid further down.
    for (int i = 0; i < 2; ++i) {
        tmapshape* a = aoi.createshape(shapetype::polygon);
        const double x = 18.3 + i * 0.2;
        for (auto p : {vo::mapcanvas::mappoint{x, -33.5}, {x + 0.1, -33.5}, {x + 0.1, -33.4}, {x, -33.5}})
            a->addpoint(p);
        a->setfield("AREANAME", i == 0 ? "Edited" : "Zone");
    }
    frame->faoilayer = &aoi;
    frame->feditshape = edited;
    // The uid decides what the page's edit object replaces. The point with uid 1 is sent under the
    // text "INVISIBLE", and the area with uid 1 is left out, although the edited shape itself is
    // the point.
    frame->feditUID = edited->uid(); // uid 1 in both layers
    // 14 is a level at which points and areas are sent; the second half of the test uses 13, where
    // they are not.
    gm().fzoomlevel = 14;
    gm().scripts.clear();

    frame->populategmmapobjects();
    const QString w10 = QString::number(arial("INVISIBLE", 10)), wy = QString::number(arial("Yard", 10));
    const QString wz = QString::number(arial("Zone", 10));
    const QStringList want = {
        "clearinvisibleASSETMarkers()", "clearallPOI()", "clearallAOI()", "clearallpolylines()",
        "clearalltrippolylines()", "clearalltripmarkers()",
        "addmoveassetmarker(\"1234_0\",18.5,-33.5,\"Truck 7\",1,90,\"#000000\",\"#00FF00\",\"#000000\",\"#000000\",\""
            + QString::number(arial("Truck 7", 8)) + "px\",\"center\",0)",
        "addmoveassetmarker(\"66_0\",18.25,-33.75,\"Line 1<br/>Depot\",1,90,\"#000000\",\"#00FF00\",\"#000000\","
        "\"#000000\",\"" + QString::number(std::max(arial("Line 1", 8), arial("Depot", 8))) + "px\",\"left\",1)",
        "addpoimarkers([[18.10000000,-33.10000000,\"INVISIBLE\",\"POI-Red.png\",\"#000000\",\"#FFFFFF\",\"" + w10
            + "px\",\"center\",[32,32,0,0,16,31,32,32]],[18.20000000,-33.20000000,\"Yard\",\"POI-Red.png\","
              "\"#000000\",\"#FFFFFF\",\"" + wy + "px\",\"center\",[32,32,0,0,16,31,32,32]]])",
        "addaoipolygons([[\"Zone\"," + QString::number(aoi.shape(2)->centroid().x, 'f', 8) + ","
            + QString::number(aoi.shape(2)->centroid().y, 'f', 8) + ",\"" + wz
            + "px\",\"18.50000000,-33.50000000;18.60000000,-33.50000000;18.60000000,-33.40000000;"
              "18.50000000,-33.50000000\",\"#808080\",1,\"#FF0000\",0.5]])"};
    EXPECT_EQ(gm().scripts, want);

    // Below the zoom levels and with empty layers nothing of them is sent.
    poi.deleteshape(other->uid());
    poi.deleteshape(edited->uid());
    // The edited shape was deleted with the layer's points just above, so the pointer and its uid
    // are reset before the next sync can look at them.
    frame->feditshape = nullptr;
    frame->feditUID = 0;
    gm().fzoomlevel = 13;
    gm().scripts.clear();
    frame->populategmmapobjects();
    EXPECT_TRUE(startingwith(gm().scripts, "addpoimarkers(").isEmpty());
    EXPECT_TRUE(startingwith(gm().scripts, "addaoipolygons(").isEmpty());
    // Both layers are locals of this test while the frame belongs to the fixture and outlives
    // them, so it must let go of them here.
    frame->fpoieditlayer = nullptr;
    frame->faoilayer = nullptr;
}

TEST_F(MapFrameMarkers, BurstOfPageExtentsGivesOneSyncAndEqualExtentsNone)
{
    make();
    // A short interval keeps the wait short, and the three reports below still fall into one burst
    // because no event is processed between them.
    frame->gmrefreshtimer->setInterval(5);
    gm().raiseextents(setfloatrect(18, -33, 19, -34));
    gm().raiseextents(setfloatrect(18.1, -33, 19.1, -34));
    gm().raiseextents(setfloatrect(18.2, -33, 19.2, -34));
    EXPECT_TRUE(gm().scripts.isEmpty());
    VO_TRY_COMPARE(gm().scripts.count("clearinvisibleASSETMarkers()"), 1);
    EXPECT_FALSE(frame->gmrefreshtimer->isActive());

    // Equal to the last extents of the burst, so the timer isn't even started.
    gm().raiseextents(setfloatrect(18.2, -33, 19.2, -34));
    EXPECT_FALSE(frame->gmrefreshtimer->isActive());
}

TEST_F(MapFrameMarkers, PageReadyShowsDefaultLiveOrKeptZoomExtents)
{
    // Built by hand and not by make(), because the ready signal of the page is the very step under
    // test and has to come after the extents are prepared.
    frame = std::make_unique<Tmapframe>(nullptr, false);
    frame->fclock = [this] { return clock; };
    frame->setdefaultextents(setfloatrect(16, -22, 33, -35));
    frame->setstartmaptype(mftgm);
    frame->fliveextents.left = 200; // none yet
    gm().factivated = true;
    gm().raiseready();
    EXPECT_EQ(gm().lastextents.left, frame->fdefaultextents.left);
    EXPECT_EQ(gm().lastextents.bottom, frame->fdefaultextents.bottom);
    // Level -1 says that no zoom level goes with the extents, so the page fits them; a reload
    // further down passes the current level 12 instead.
    EXPECT_EQ(gm().lastlevel, -1);
    EXPECT_TRUE(gm().scripts.contains("SetClusterFlag(1)"));

    frame->fliveextents = view;
    gm().fzoomlevel = 12;
    frame->reload();
    gm().raiseready();
    EXPECT_EQ(gm().lastextents.left, 18);
    EXPECT_EQ(gm().lastlevel, 12);

    // The reset keeps the live extents, left 18, but drops the zoom level kept by a reload, so the
    // level is -1 again.
    frame->ResetMap1Click(frame.get());
    gm().raiseready();
    EXPECT_EQ(gm().lastextents.left, 18);
    EXPECT_EQ(gm().lastlevel, -1);
}

// ---------------------------------------------------------------- the local page

TEST_F(MapFrameMarkers, LocalPageDrawsThePictureOnThePositionAndItsLabelAbove)
{
    make();
    QTemporaryDir symbols;
    usearedcarsymbol(symbols);
    add(1, 18.5, -33.5, "Truck 7");                                                     // heading 90: drawn
    frame->addmultimapasset(255, acvehicle, 2, {18.25, -33.5}, 0, "X", "", 1, 0, 0x00FF00, 0); // no picture
    frame->gis->resize(400, 400);
    // One degree over 400 pixels each way. If the viewer takes the extent unchanged, the first
    // asset is at pixel (200, 200) and the second at (100, 200).
    frame->gis->setvisibleextent({18, -34, 19, -33});
    const QImage img = frame->gis->renderimage().convertToFormat(QImage::Format_RGB32);
    const vo::mapcanvas::mapextent v = frame->gis->visibleextent();
    // The scale is taken from the extent the viewer really shows, which may differ from the one
    // asked for when it keeps the aspect.
    const double zoom = img.width() / v.width();
    const auto at = [&](double x, double y) { return QPoint(int((x - v.xmin) * zoom), int((v.ymax - y) * zoom)); };
    const QPoint p = at(18.5, -33.5);
    EXPECT_EQ(img.pixelColor(p), QColor(Qt::red));
    // Half of the 20 pixel picture is 10, so an offset of 9 is still inside and one of 11 is
    // outside. A scaled or shifted picture fails one of the two.
    EXPECT_EQ(img.pixelColor(p + QPoint(9, 9)), QColor(Qt::red));
    EXPECT_NE(img.pixelColor(p + QPoint(11, 11)), QColor(Qt::red)); // the picture's own size, centred
    // The search around this point skips columns within 80 pixels of the first marker, as that
    // one's green label could reach into the area and be mistaken for a label of this asset.
    const QPoint q = at(18.25, -33.5);
    EXPECT_NE(img.pixelColor(q), QColor(0, 255, 0));
    // The label in the status colour somewhere in the 34 pixels lifted above.
    bool green = false;
    for (int y = p.y() - 60; y < p.y() - 20 && !green; ++y)
        for (int x = p.x() - 60; x < p.x() + 60 && !green; ++x)
            green = img.rect().contains(x, y) && img.pixelColor(x, y) == QColor(0, 255, 0);
    EXPECT_TRUE(green);
    // Nothing of the asset without a picture, label included.
    for (int y = q.y() - 60; y < q.y() + 20; ++y)
        for (int x = q.x() - 60; x < q.x() + 60; ++x)
            if (img.rect().contains(x, y) && std::abs(x - p.x()) > 80)
                ASSERT_NE(img.pixelColor(x, y), QColor(0, 255, 0)) << x << "," << y;
}

TEST_F(MapFrameMarkers, EditedPolygonComesBackFromThePageWithoutRepeatedPoints)
{
    make();
    tmaplayer layer("EDIT");
    tmapshape* area = layer.createshape(shapetype::polygon);
    for (auto p : {vo::mapcanvas::mappoint{18.1, -33.1}, {18.2, -33.1}, {18.2, -33.2}})
        area->addpoint(p);
    frame->feditshape = area;
    frame->feditUID = area->uid();
    frame->populategmmapeditobj();
    EXPECT_EQ(gm().scripts, (QStringList{"cleareditpolygon()",
                                         "addeditpolygon([\"18.10000000,-33.10000000;18.20000000,-33.10000000;"
                                         "18.20000000,-33.20000000\",\"#808080\",1,\"#00FF00\",0.3])"}));
    gm().scripts.clear();

    // The page answers while the frame waits.
    QTimer::singleShot(0, frame.get(), [this] { frame->populatepolygongeomerty("18.3,-33.3;18.3,-33.3;18.4,-33.3;18.4,-33.4"); });
    // The call waits with the event loop running, which is what lets the zero timer above deliver
    // the page's answer. With true the polygon is also cleared from the page afterwards.
    frame->synceditgeodata(true);
    EXPECT_EQ(gm().scripts, (QStringList{"geteditpolygondata()", "cleareditpolygon()"}));
    // Four points came back, the first two equal, so three are left and index 1 is (18.4, -33.3).
    ASSERT_EQ(area->pointcount(0), 3);
    EXPECT_EQ(area->point(0, 1), (vo::mapcanvas::mappoint{18.4, -33.3}));

    // No answer: the shape keeps its geometry.
    frame->fgeodatawait = 20;
    frame->synceditgeodata(false);
    // Still the three points of the last answer: a wait that runs out must not empty the shape.
    EXPECT_EQ(area->pointcount(0), 3);
    frame->feditshape = nullptr;
}

TEST_F(MapFrameMarkers, HalfTransparentPictureBlendsAsThePictureFileDrawnOnTheMap)
{
    make();
    QTemporaryDir symbols;
    // Every alpha from clear to opaque over colours that premultiplying rounds.
    QImage picture(24, 24, QImage::Format_ARGB32);
    // The alpha runs with the pixel's index, x + y * 24, from 0 to 575: index 0 gives 0, index 575
    // gives 255, and with 576 pixels for 256 values no value is skipped.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(37 + x * 9, 251 - y * 7, (x * y) % 256, (x + y * 24) * 255 / 575));
    ASSERT_TRUE(picture.save(symbols.filePath("cary-90.png")));
    // The expected picture is drawn from the file as read back, not from the image in memory, so
    // both sides start from the same bytes.
    const QImage asread(symbols.filePath("cary-90.png"));
    ASSERT_EQ(asread.format(), QImage::Format_ARGB32);
    frame->fsymbolfolder = [&] { return symbols.path(); };
    frame->gis->resize(400, 400);
    frame->gis->setvisibleextent({18, -34, 19, -33});
    // The map without the asset, then the picture file drawn on it where the asset is.
    QImage expected = frame->gis->renderimage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRectF box = assetsymbolrect(frame->gis->maptoscreen({18.5, -33.5}), asread.size());
    {
        // The inner block ends the painter before the image is converted; a painter must not be
        // active on an image that is then replaced.
        QPainter p(&expected);
        p.drawImage(box.topLeft(), asread);
    }
    expected = expected.convertToFormat(QImage::Format_RGB32);

    // Added after the bare map was rendered, or the background used for the expectation would
    // already hold the asset.
    add(1, 18.5, -33.5, "Truck 7");
    const QImage img = frame->gis->renderimage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(img.size(), expected.size());
    // One pixel more on each side, where the bare map must show through, catches a picture drawn
    // too large or slightly off.
    const QRect r = box.toAlignedRect().adjusted(-1, -1, 1, 1);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ASSERT_EQ(img.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
}

TEST_F(MapFrameMarkers, LabelTextsOfNewMarkersAreMeasuredInLaterPassesAndTheDrawingUsesThoseSizes)
{
    make();
    QTemporaryDir symbols;
    usearedcarsymbol(symbols);
    const vo::mapcanvas::tlayerparams params = layer()->params();
    ASSERT_TRUE(params.label.visible);
    // Texts no other test draws, more than one pass measures, added on the
    // main thread and on a worker's.
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8); // a caption keeps 30 characters
    // Measured sizes are kept outside the frame and could be there from another test, so the
    // random tag makes the texts new. 700 is more than one pass handles.
    const int count = 700;
    const auto caption = [&](int i) { return QStringLiteral("Ahead %1 %2").arg(i).arg(tag); };
    for (int i = 1; i <= count / 2; ++i)
        frame->addmultimapasset(255, acvehicle, std::uint32_t(i), {200, 0}, 90, caption(i), "", ascmoving, asdefault,
                                0x00FF00, 0);
    std::thread worker([&] {
        for (int i = count / 2 + 1; i <= count; ++i)
            frame->addmultimapasset(255, acvehicle, std::uint32_t(i), {200, 0}, 90, caption(i), "", ascmoving,
                                    asdefault, 0x00FF00, 0);
    });
    worker.join();
    // A label of its own: its text, and the caption a move without it shows.
    const QString label = QStringLiteral("Own label ") + tag;
    frame->addmultimapasset(255, acvehicle, count + 1, {200, 0}, 90, caption(count + 1), label, ascmoving, asdefault,
                            0x00FF00, 0);

    // Nothing measured while adding: the texts wait for the passes that follow.
    EXPECT_GE(assetlabelswaiting(), std::size_t(count + 2));
    // Samples the first and last caption of the main thread's half, 1 and 350, of the worker's
    // half, 351 and 700, and the one with its own label, 701.
    for (int i : {1, count / 2, count / 2 + 1, count, count + 1})
        EXPECT_FALSE(assetlabelmeasured(params, caption(i))) << i;
    VO_TRY_COMPARE(assetlabelswaiting(), std::size_t(0));
    for (int i = 1; i <= count + 1; ++i)
        ASSERT_TRUE(assetlabelmeasured(params, caption(i))) << i;
    EXPECT_TRUE(assetlabelmeasured(params, label));

    // The drawing puts the box of the measured size above the marker.
    frame->gis->resize(400, 400);
    frame->gis->setvisibleextent({18, -34, 19, -33});
    // Brings a single asset into the view; the others stay hidden at longitude 200, so the green
    // found below belongs to one label.
    move(1, 18.5, -33.5);
    const QImage img = frame->gis->renderimage().convertToFormat(QImage::Format_RGB32);
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == QColor(0, 255, 0))
                box |= QRect(x, y, 1, 1);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(params.label.fontsize * 96 / 72);
    // The label's box is filled with the status colour, so the bounds of the green pixels are the
    // box: the measured text plus 4 pixels in width and 2 in height.
    EXPECT_EQ(box.size(), QFontMetrics(font).size(0, caption(1)) + QSize(4, 2));
}

TEST_F(MapFrameMarkers, TextsAddedWhileNoEventLoopRunsWaitUpToABoundTheRestLeftToTheDrawing)
{
    make();
    const vo::mapcanvas::tlayerparams params = layer()->params();
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    QStringList texts;
    for (int i = 0; i < 60000; ++i)
        texts << QStringLiteral("Bound %1 %2").arg(i).arg(tag);
    measureassetlabelsahead(params, texts);
    // Of the 60000 texts the first 50000 are kept and 10000 turned away. The count is exact, so
    // the test needs an empty queue at its start.
    EXPECT_EQ(assetlabelswaiting(), std::size_t(50000));
    VO_TRY_COMPARE_WITH_TIMEOUT(assetlabelswaiting(), std::size_t(0), 30000);
    // Index 49999 is the last text that found room and 50000 the first that didn't. The latter
    // stays unmeasured even after the queue has drained.
    EXPECT_TRUE(assetlabelmeasured(params, texts[49999]));
    EXPECT_FALSE(assetlabelmeasured(params, texts[50000]));
}
