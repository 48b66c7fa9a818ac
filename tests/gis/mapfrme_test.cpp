/*
 * Drives a map frame that switches between a web map page and a local map page, without a real
 * browser. The fixture points the shared options at a temporary folder and builds frames with
 * make(); a fake factory hands each frame a bridge that records the calls and scripts it is sent.
 * Tests call the frame's handlers directly, then compare its fields, the local viewer and those
 * records. A web page that is not ready is sent no extents, so zoom tests call webready() first.
 * The client-layer fixture also writes shapefiles and swaps the global mapengine, which has to
 * happen before make(), because a frame loads its client layers while it is built.
 */
#include "gis/mapfrme.h"

#include "data/options.h"
#include "foundation/GISFunc.h"
#include "foundation/UIntList.h"
#include "foundation/threadfunc_workers.h"
#include "gis/tatukgisfunc.h"
#include "gis/tatukgisfunc_display.h"
#include "gis/tatukgisfunc_engine.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mapviewer.h"
#include "support/fakegmengine.h"
#include "support/mapsetbuilder.h"
#include "support/qtwait.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;

namespace {

// Edges go left, top, right, bottom in degrees, and top is the larger latitude: rect(18, -33, 19,
// -34) is one degree on each side.
afloatrect rect(double l, double t, double r, double b) { return setfloatrect(l, t, r, b); }

// Four separate non-fatal checks, so a failure names the edge that is off and the others are still
// compared.
void expectedges(const afloatrect& got, const afloatrect& want)
{
    EXPECT_DOUBLE_EQ(got.left, want.left);
    EXPECT_DOUBLE_EQ(got.top, want.top);
    EXPECT_DOUBLE_EQ(got.right, want.right);
    EXPECT_DOUBLE_EQ(got.bottom, want.bottom);
}

// The operator's options pointed at a folder of the test; one fake bridge per frame.
class MapFrame : public ::testing::Test
{
protected:
    // The options object is shared by the whole program, so its two paths are held first and put
    // back in TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        heldpath = opts.filepath;
        heldmapfolder = opts.mapfolder;
        opts.filepath = dir.filePath("settings");
        opts.mapfolder = dir.filePath("maps");
        // With no saved place the track info panel falls back to its default of 13, 50, so tests
        // start from the same position.
        opts.saveparameter("MAPINFOPANEL", QString());
    }
    void TearDown() override
    {
        // The frame goes before the paths are put back, so whatever it reads or saves while being
        // destroyed still concerns the test's folder.
        frame.reset();
        opts.filepath = heldpath;
        opts.mapfolder = heldmapfolder;
    }

    // Builds a frame that is not shown and whose ready handling is not delayed. The new frame is
    // built before the assignment destroys an old one, so a test that needs a second frame resets
    // the first beforehand.
    Tmapframe& make()
    {
        frame = std::make_unique<Tmapframe>(nullptr, false);
        frame->resize(800, 600);
        // The frame asks this function for the time, so a test steps the clock field instead of
        // waiting.
        frame->fclock = [this] { return clock; };
        return *frame;
    }
    // The bridge of the frame built last. Call it after make(); once a second frame is built it
    // means the new one.
    fakegmengine& gm() { return *fakes.last(); }
    // The web page shown, its bridge activated and ready.
    void webready()
    {
        // The frame is not shown here, so nothing activates the bridge by itself: the flag is set
        // by hand before the ready event is raised.
        frame->setstartmaptype(mftgm);
        gm().factivated = true;
        gm().raiseready();
    }
    // Puts one more point in an asset layer, x being the longitude and y the latitude. The layer
    // must have been added with addmultiassetassetlayer before, because the pointer is used at
    // once.
    tmaplayer* addasset(std::uint32_t layerid, double x, double y)
    {
        tmaplayer* l = frame->assetlayer(layerid);
        auto* s = l->createshape(shapetype::point);
        s->addpoint({x, y});
        return l;
    }

    QTemporaryDir dir;
    aoptionsobj& opts = options();
    QString heldpath, heldmapfolder;
    fakegmfactory fakes;
    // Counted in days, so one second is 1/86400.
    TDateTime clock = 46000.0;
    // Declared last and therefore destroyed first, while the clock that its fclock function reads
    // and the bridge factory still exist.
    std::unique_ptr<Tmapframe> frame;
};

} // namespace

// ---------------------------------------------------------------- life

TEST_F(MapFrame, NeverShownNeverActivatesAndDestructionFreesBothEnginesAndTheDisplayObject)
{
    QTemporaryDir maps;
    vozizuvavezovuv engine;
    engine.setrootfolder(maps.path());
    // A local engine stands in for the global one. The old pointer goes back after frame.reset(),
    // so the frame lives entirely with the engine it was built with.
    vozizuvavezovuv* held = mapengine;
    mapengine = &engine;
    make();
    // A QPointer turns null when its object is destroyed, so the checks after the reset can tell
    // that the object was freed without touching freed memory.
    QPointer<ttatukmapdisplayobject> display = frame->fmapdisplay;
    QPointer<ttatukengine> local = frame->gisengine.get();
    ASSERT_TRUE(display);
    EXPECT_EQ(display->fgisengine.data(), frame->gisengine.get());
    EXPECT_EQ(gm().activatecount, 0);
    EXPECT_EQ(gm().fownerframe, frame.get());
    EXPECT_EQ(gm().fmappanel, frame->getmapwebpage());
    frame.reset();
    EXPECT_FALSE(fakes.alive(0));
    EXPECT_FALSE(local);
    EXPECT_FALSE(display);
    mapengine = held;
}

// Activation belongs to the first show: hiding and showing again leaves the count at 1. It is
// OnClose, checked last, that has to deactivate the bridge.
TEST_F(MapFrame, ShownActivatesTheBridgeOnce)
{
    make().show();
    EXPECT_EQ(gm().activatecount, 1);
    frame->hide();
    frame->show();
    EXPECT_EQ(gm().activatecount, 1);
    frame->OnClose();
    EXPECT_TRUE(gm().calls.contains("deactivate"));
}

// ---------------------------------------------------------------- pages

TEST_F(MapFrame, StartTypeAndChangeOfPage)
{
    make();
    EXPECT_EQ(frame->getactivemaptype(), mftgm);
    // Choosing the local page as the start type does not leave a web page that is available: the
    // page stays and the local engine remains inactive.
    frame->setstartmaptype(mftgis);
    EXPECT_EQ(frame->getactivemaptype(), mftgm);
    EXPECT_TRUE(frame->fgmactive);
    EXPECT_FALSE(frame->gisengine->factive);

    frame->changemaptype(mftgis);
    EXPECT_EQ(frame->getactivemaptype(), mftgis);
    EXPECT_TRUE(frame->fgisactive);
    EXPECT_FALSE(frame->fgmactive);
    EXPECT_TRUE(frame->gisengine->factive);
    // The button's picture and hint tell which page is shown now, not the one a click leads to: 0
    // with "Local Map", 1 with "Google Map".
    EXPECT_EQ(buttonimage(frame->mapselectbtn), 0);
    EXPECT_EQ(frame->mapselectbtn->toolTip(), "Local Map");

    frame->mapselectbtnClick(frame->mapselectbtn);
    EXPECT_EQ(frame->getactivemaptype(), mftgm);
    EXPECT_EQ(buttonimage(frame->mapselectbtn), 1);
    EXPECT_EQ(frame->mapselectbtn->toolTip(), "Google Map");
    frame->mapselectbtnClick(frame->mapselectbtn);
    EXPECT_EQ(frame->getactivemaptype(), mftgis);
}

TEST_F(MapFrame, UnavailableWebPageIsNeverShown)
{
    make().changemaptype(mftgis);
    // Switching the web page off sets its tag to 1. From then on a change of page, a start type
    // and a click on the select button are each refused, and the local page stays.
    frame->switchongooglemaps(false);
    EXPECT_EQ(frame->pagetag(mftgm), 1);
    EXPECT_FALSE(frame->GoogleMap1->isVisible());
    frame->changemaptype(mftgm);
    EXPECT_EQ(frame->getactivemaptype(), mftgis);
    frame->setstartmaptype(mftgm);
    EXPECT_EQ(frame->getactivemaptype(), mftgis);
    frame->mapselectbtnClick(frame->mapselectbtn);
    EXPECT_EQ(frame->getactivemaptype(), mftgis);
}

TEST_F(MapFrame, WithoutBrowserPoolStartsOnTheLocalPage)
{
    // Has to come before make(), because the frame picks its first page while it is being built.
    fakes.setpoolavailable(false);
    make();
    EXPECT_EQ(frame->getactivemaptype(), mftgis);
    EXPECT_EQ(frame->pagetag(mftgm), 1);
    EXPECT_TRUE(frame->fgisactive);
    frame->setstartmaptype(mftgm);
    EXPECT_EQ(frame->getactivemaptype(), mftgis);
}

TEST_F(MapFrame, LocalPageWithUnsetLiveExtentsShowsTheDefaultExtents)
{
    make();
    // A left edge of 200 marks extents that were not set yet. No real longitude reaches it, so it
    // cannot be mistaken for a place.
    EXPECT_EQ(frame->fliveextents.left, 200);
    frame->Local1Click(frame->Local1);
    // The view keeps its pixels square, so the whole world lies inside it.
    const afloatrect shown = tgis2floatrect(frame->gis->visibleextent());
    // Inequalities, because the view takes the shape of the widget: in a 4:3 view, 360 degrees of
    // width bring 270 degrees of height, well past the poles.
    EXPECT_LE(shown.left, -180);
    EXPECT_GE(shown.top, 90);
    EXPECT_GE(shown.right, 180);
    EXPECT_LE(shown.bottom, -90);
    // Showing the page also stores the extents of the view as the live ones, which replaces the
    // unset mark.
    EXPECT_NE(frame->fliveextents.left, 200);
}

TEST_F(MapFrame, ExtentsAskedForBeforeTheFirstShowAreWhatTheSizedViewShows)
{
    const afloatrect asked = rect(18.4, -33.8, 18.8, -34.2);
    // Once sized, the view fits the asked extents on one axis and holds them
    // on the other: a wider view means the viewer's unsized report was fitted.
    auto shown = [this] { return tgis2floatrect(frame->gis->visibleextent()); };
    auto fits = [&] {
        const afloatrect v = shown();
        const double wide = (v.right - v.left) / (asked.right - asked.left);
        const double high = (v.top - v.bottom) / (asked.top - asked.bottom);
        // The smaller ratio belongs to the axis that was fitted, so that one must be 1. The asked
        // box is 0.4 degrees both ways: a view of 900 by 450 pixels gives wide = 2 and high = 1.
        // The width check holds the result back until the viewer has been laid out.
        return frame->gis->isVisible() && frame->gis->width() > 100 && std::abs(std::min(wide, high) - 1.0) < 1e-6;
    };
    // Shown on its own; or sized inside a panel not shown yet, which shows later.
    for (bool inpanel : {false, true}) {
        SCOPED_TRACE(inpanel ? "in a panel shown later" : "shown on its own");
        // A new panel gives its extents while the viewer has no size of its own.
        fakes.setpoolavailable(false);
        make();
        // A short interval, since the test has to wait for the resize handling to finish.
        frame->resizetimer->setInterval(10);
        frame->setdefaultextents(asked);
        QWidget panel;
        if (inpanel) {
            auto* layout = new QVBoxLayout(&panel);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(frame.get());
            panel.resize(900, 500);
            // Qt holds back resize events of a widget that is not visible, so the handler is
            // called by hand. Waiting for the timer makes sure the handling has run before the
            // panel is shown.
            frame->FrameResize(frame.get());
            VO_TRY_VERIFY(!frame->resizetimer->getactive());
            panel.show();
        } else {
            frame->show();
            frame->resize(900, 500);
        }
        VO_TRY_VERIFY(fits());
        const afloatrect v = shown();
        EXPECT_LE(v.left, asked.left + 1e-9);
        EXPECT_GE(v.right, asked.right - 1e-9);
        EXPECT_GE(v.top, asked.top - 1e-9);
        EXPECT_LE(v.bottom, asked.bottom + 1e-9);
        // The live extents are the sized view's.
        expectedges(frame->fliveextents, v);
        // Adding the frame to the layout made the panel its parent. Destroying the frame here
        // takes it out of the panel; left until the panel's end, it would be deleted by the panel
        // and again by the unique_ptr.
        frame.reset();
    }
}

TEST_F(MapFrame, SwitchMovesTheOtherPageOnlyBelowEightyPercentOverlap)
{
    make();
    webready();
    frame->changemaptype(mftgis);
    frame->fliveextents = rect(0, 10, 10, 0);
    // Both boxes are 10 by 10 degrees and differ only in longitude, so they share 10 - left
    // degrees of width. With left = 2 that is 80 percent and the web page stays put; with 2.1 it
    // is 79 percent and the page is moved.
    struct
    {
        double left;
        bool moved;
    } cases[] = {{2, false}, {2.1, true}};
    for (const auto& c : cases) {
        // The pass before ended on the web page, so each pass goes back to the local one. The
        // extents are set after the switch, because showing the local page can store new live
        // extents.
        frame->changemaptype(mftgis);
        frame->fliveextents = rect(0, 10, 10, 0);
        frame->gmextent = rect(c.left, 10, c.left + 10, 0);
        gm().calls.clear();
        frame->GoogleMap1Click(frame->GoogleMap1);
        EXPECT_EQ(gm().calls.contains("setmapextents(0,10,10,0,-1)"), c.moved) << c.left;
    }
}

TEST_F(MapFrame, IndependentMapsAskTheWebPageForItsExtents)
{
    make();
    webready();
    frame->changemaptype(mftgis);
    frame->setextentsindependent(true);
    frame->fliveextents = rect(0, 10, 10, 0);
    gm().calls.clear();
    frame->GoogleMap1Click(frame->GoogleMap1);
    // Comparing the whole list also shows that no setmapextents was sent: with independent maps
    // the web page keeps its own view and is only asked for it.
    EXPECT_EQ(gm().calls, QStringList{"getmapextents"});
}

TEST_F(MapFrame, DelayedStartRunsTheReadyHandlingWhenTriggered)
{
    // Built here because make() passes false for the delay. The flag stays set until the trigger
    // runs the ready handling.
    frame = std::make_unique<Tmapframe>(nullptr, true);
    EXPECT_TRUE(frame->fdelayedmapready);
    frame->DelayedStartTrigger();
    EXPECT_FALSE(frame->fdelayedmapready);
}

// ---------------------------------------------------------------- extents

TEST_F(MapFrame, LiveExtentsAreClampedToTheWorld)
{
    make();
    int changes = 0;
    frame->fextentshavechanged = [&](QObject* s) {
        EXPECT_EQ(s, frame.get());
        ++changes;
    };
    // Each edge lies outside the world, by 20 degrees at the left, 10 at the right and 5 at the
    // top and bottom. Clamping all four still counts as one change.
    frame->setlivemapextents(false, -200, 95, 190, -95);
    expectedges(frame->fliveextents, rect(-180, 90, 180, -90));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(frame->areapanel->text().isEmpty());
}

TEST_F(MapFrame, ExtentChangesWithinOneSecondKeepThePreviousExtentFromBeforeTheBurst)
{
    make();
    // The clock counts days, so this is one second as a fraction of a day.
    const double second = 1.0 / 86400;
    frame->setlivemapextents(false, rect(1, 2, 3, 0));
    clock += 2 * second;
    frame->setlivemapextents(false, rect(10, 20, 30, 0));
    // Half a second after the last change is within the burst: the live extents move on to 11, 21,
    // 31, 0, while the previous ones stay at 1, 2, 3, 0.
    clock += 0.5 * second;
    frame->setlivemapextents(false, rect(11, 21, 31, 0));
    expectedges(frame->fprevextents, rect(1, 2, 3, 0));
    // Two seconds end the burst. The extents shown last in it, 11, 21, 31, 0, become the previous
    // ones; 10, 20, 30, 0 is skipped.
    clock += 2 * second;
    frame->setlivemapextents(false, rect(12, 22, 32, 0));
    expectedges(frame->fprevextents, rect(11, 21, 31, 0));
    // forced: the previous extent is always the one just shown.
    frame->setlivemapextents(true, rect(13, 23, 33, 0));
    expectedges(frame->fprevextents, rect(12, 22, 32, 0));
}

TEST_F(MapFrame, AssetZoomOfOneAssetGrowsItsPointByFiveHundredMetres)
{
    make();
    webready();
    frame->addmultiassetassetlayer(1);
    addasset(1, 18.5, -33.5);
    frame->zoomtoassetlayerextents(1);
    // A single point is a box without width or height, so it has to be grown before a map can fit
    // it. The expected box comes from the same helpers, with 500 on each side.
    expectedges(gm().lastextents, keepworldextents(increaseextents(rect(18.5, -33.5, 18.5, -33.5),
                                                                   TRect{500, 500, 500, 500})));
    EXPECT_EQ(gm().lastlevel, -1);
}

TEST_F(MapFrame, AssetZoomOfSeveralAssetsUsesTheirBoxWithTwentyFivePixels)
{
    make();
    webready();
    TPoint size;
    frame->getmapwidths(size);
    // Two assets at 10, 10 and 12, 8 give the box 10, 10, 12, 8 in every case; the third asset
    // decides whether it grows. At -179, -89 it still counts and pulls the left and bottom edges
    // out to itself. The other two leave the box as it was.
    struct
    {
        double x, y;
        afloatrect box;
    } cases[] = {
        {-179, -89, rect(-179, 10, 12, -89)}, // the lowest that count
        {-179.5, 5, rect(10, 10, 12, 8)},      // west of -179 is left out
        {200, 200, rect(10, 10, 12, 8)},       // an asset without a position
    };
    std::uint32_t id = 10;
    for (const auto& c : cases) {
        frame->addmultiassetassetlayer(id);
        // The layer must be the shown one before the zoom, or the zoom does nothing.
        frame->setassetmaplayer(id);
        addasset(id, 10, 10);
        addasset(id, 12, 8);
        addasset(id, c.x, c.y);
        frame->zoomtoassetlayerextents(id);
        expectedges(gm().lastextents, keepworldextents(expandmapextents(c.box, size, TRect{25, 25, 25, 25})));
        ++id;
    }
    // Only the shown asset layer zooms.
    gm().lastextents.left = 200;
    // The loop ended with layer 12 shown, so asking for layer 10 sends nothing and the mark of 200
    // survives.
    frame->zoomtoassetlayerextents(10);
    EXPECT_EQ(gm().lastextents.left, 200);
}

TEST_F(MapFrame, ZoomLockStopsTheTripZoomUnlessForced)
{
    make();
    webready();
    auto layer = std::make_unique<tmaplayer>("TRIPS");
    layer->addfield({"tripno", vo::mapcanvas::fieldkind::number, 10, 0});
    auto* s = layer->createshape(shapetype::arc);
    s->addpoint({18, -33});
    s->addpoint({19, -34});
    s->setfield("tripno", 4);
    frame->ftriplayers["T1"] = std::move(layer);
    frame->factivetripsfile = "T1";
    // The trip is found through its file key and number, and "tripno=4" matches the field set on
    // the shape. The layer, the active file and this entry all use the key "T1".
    frame->ftripslist[tripkey("T1", 4)] = {"T1", 4, true, "tripno=4"};
    gm().lastextents = rect(200, 200, 200, 200); // forget the extents set when the page became ready
    frame->setzoomlock(true);
    EXPECT_EQ(buttonimage(frame->lockzoomlevelbtn), 16);
    EXPECT_EQ(frame->lockzoomlevelbtn->toolTip(), "Unlock Zoom Level");
    // The second argument forces the zoom. Without it the lock holds and the mark stays at 200;
    // with it the bounds of the trip's line go out with no margin.
    frame->zoomtotrip(4, false);
    EXPECT_EQ(gm().lastextents.left, 200);
    frame->zoomtotrip(4, true);
    expectedges(gm().lastextents, rect(18, -33, 19, -34));
    frame->setzoomlock(false);
    EXPECT_EQ(buttonimage(frame->lockzoomlevelbtn), 15);
}

TEST_F(MapFrame, NewExtentsOnAWebPageNotReadyAreRecordedForLater)
{
    make();
    // The web page gets nothing yet, but the local viewer takes the extents at once and the live
    // extents follow it. The view may be wider than what was asked for, hence the inequalities
    // below.
    frame->setnewextents(rect(18, -33, 19, -34), false, false);
    EXPECT_EQ(gm().lastextents.left, 200);
    expectedges(frame->fliveextents, tgis2floatrect(frame->gis->visibleextent()));
    EXPECT_LE(frame->fliveextents.left, 18);
    EXPECT_GE(frame->fliveextents.right, 19);
}

// ---------------------------------------------------------------- layers

TEST_F(MapFrame, AssetLayersOneByIdAndTheFirstIsShown)
{
    make();
    EXPECT_TRUE(frame->gis->get("ASSETS"));
    EXPECT_TRUE(frame->gis->get("REPLAY"));
    EXPECT_EQ(frame->gistoplayerholder.size(), 2u);
    frame->addmultiassetassetlayer(255);
    // Adding an id a second time creates nothing, so three calls leave two layers.
    frame->addmultiassetassetlayer(255);
    frame->addmultiassetassetlayer(7);
    EXPECT_EQ(frame->gisassetlayerlist.size(), 2u);
    // The layer name is "AL" and the id as eight hexadecimal digits: 255 gives AL000000FF and 7
    // gives AL00000007.
    tmaplayer* first = frame->gis->get("AL000000FF");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fields().size(), 9);
    EXPECT_EQ(layerinfo(first)->descname, "Asset Layer AL000000FF");
    EXPECT_EQ(frame->assetmaplayer(), 255u);
    EXPECT_TRUE(first->active());
    EXPECT_FALSE(frame->gis->get("AL00000007")->active());

    frame->setassetmaplayer(7);
    EXPECT_FALSE(first->active());
    EXPECT_TRUE(frame->gis->get("AL00000007")->active());
    // An id without a layer shows no layer at all: the shown id falls to 0 and the layer shown
    // before is switched off.
    frame->setassetmaplayer(99);
    EXPECT_EQ(frame->assetmaplayer(), 0u);
    EXPECT_FALSE(frame->gis->get("AL00000007")->active());
}

TEST_F(MapFrame, RemovingOrClearingTheShownLayerClearsTheWebMarkers)
{
    make();
    webready();
    frame->addmultiassetassetlayer(255);
    frame->addmultiassetassetlayer(7);
    frame->clearmultiassetassetlayer(255); // empty: nothing to clear
    EXPECT_FALSE(gm().scripts.contains("clearallASSETMarkers()"));
    addasset(255, 1, 1);
    frame->clearmultiassetassetlayer(255);
    EXPECT_EQ(frame->assetlayer(255)->count(), 0);
    EXPECT_EQ(gm().scripts.count("clearallASSETMarkers()"), 1);

    // Removing the shown layer sends the clear script again, although the layer was already
    // emptied.
    frame->removemultiassetassetlayer(255);
    EXPECT_EQ(gm().scripts.count("clearallASSETMarkers()"), 2);
    EXPECT_FALSE(frame->gis->get("AL000000FF"));
    // The shown id stays at 255 after its layer is gone, so code that reads it cannot assume that
    // the layer still exists.
    EXPECT_EQ(frame->assetmaplayer(), 255u);
    frame->removemultiassetassetlayer(255); // unknown now
    frame->setassetmaplayer(7);
    EXPECT_TRUE(frame->gis->get("AL00000007")->active());
    EXPECT_TRUE(frame->fresetassetdisplay);
}

TEST_F(MapFrame, WorkLayersOfTheOwner)
{
    make();
    auto* layer = new tmaplayer("EDITPOI");
    frame->addaworklayer(layer, fltpoi, false);
    EXPECT_EQ(frame->gis->get("EDITPOI"), layer);
    EXPECT_EQ(layerinfo(layer)->descname, "U-6");
    EXPECT_EQ(frame->gistoplayerholder.back(), layer);
    // A null layer is accepted and changes nothing; the next call does the removal.
    frame->removeaworklayer(nullptr, true);
    frame->removeaworklayer(layer, true);
    EXPECT_FALSE(frame->gis->get("EDITPOI"));
    EXPECT_EQ(frame->gistoplayerholder.size(), 2u);
    // This takes out the frame's own two work layers as well, not just those the owner added.
    frame->removeworklayers();
    EXPECT_TRUE(frame->gistoplayerholder.empty());
    EXPECT_FALSE(frame->gis->get("ASSETS"));
}

TEST_F(MapFrame, MapLayerKindComesFromTheFileNamesLastExtension)
{
    make();
    // The dot in the folder name is deliberate: a kind taken from the first dot of the whole path
    // would come out wrong.
    const QString folder = dir.filePath("a.b/layers");
    ASSERT_TRUE(mapsetbuilder::writelayer(folder, "roads", vo::shapefile::stpolygon,
                                          {{mapsetbuilder::rectangle(1, 2, 3, 1), "Road"}}, false));
    EXPECT_EQ(frame->addmaplayer(folder + "/missing.shp", false), nullptr);
    EXPECT_EQ(frame->addmaplayer(folder + "/roads.dbf", false), nullptr);
    tmaplayer* l = frame->addmaplayer(folder + "/roads.shp", true);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->name(), "roads");
    // The same file can be loaded twice. The second layer gets a suffix after "roads_" so that the
    // two names differ in the viewer.
    tmaplayer* again = frame->addmaplayer(folder + "/roads.shp", false);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->name().startsWith("roads_"));
}

// ---------------------------------------------------------------- client layers and filter

class MapFrameClient : public MapFrame
{
protected:
    // The base runs first because it sets the map folder that the files are written to. The engine
    // becomes the global one only after its index build has ended, so a frame built by the test
    // finds it idle.
    void SetUp() override
    {
        MapFrame::SetUp();
        const QString client = opts.mapfolder + "/client";
        vo::shapefile::ashape point;
        point.type = vo::shapefile::stpoint;
        point.parts.push_back({{18.5, -33.5}});
        ASSERT_TRUE(mapsetbuilder::writelayer(client, "C0000000200000001", vo::shapefile::stpoint,
                                              {{point, "Depot"}}, false));
        if (withareas)
            ASSERT_TRUE(mapsetbuilder::writelayer(client, "C0000000100000001", vo::shapefile::stpolygon,
                                                  {{mapsetbuilder::rectangle(18, -33, 19, -34), "Yard"}}, false));
        engine = std::make_unique<vozizuvavezovuv>();
        // The entry names the "client" folder that the shapefiles were just written to, below the
        // root folder set next.
        engine->setmaplist("<m><a>1</a><b>client</b><c>0</c><d>F</d><e>T</e></m>");
        engine->setrootfolder(opts.mapfolder);
        // The index build ends (there is no map set to index).
        VO_TRY_VERIFY_WITH_TIMEOUT(!engine->building(), 20000);
        held = mapengine;
        mapengine = engine.get();
    }
    // The base destroys the frame while the test's engine is still the global one. The old pointer
    // goes back next, and the engine itself is freed with the fixture.
    void TearDown() override
    {
        MapFrame::TearDown();
        mapengine = held;
    }
    bool withareas = true;
    std::unique_ptr<vozizuvavezovuv> engine;
    vozizuvavezovuv* held = nullptr;
};

TEST_F(MapFrameClient, ClientLayersFollowTheOrganisationFilter)
{
    make();
    ASSERT_TRUE(frame->fpoilayer);
    ASSERT_TRUE(frame->faoilayer);
    EXPECT_EQ(frame->fpoilayer->name(), "POILAYER");
    EXPECT_EQ(frame->faoilayer->params().transparency, 50);
    frame->poiactivemenuClick(frame->poiactivemenu);
    frame->aoiactivemenuClick(frame->aoiactivemenu);
    EXPECT_TRUE(frame->poiactivemenu->isChecked());
    EXPECT_TRUE(frame->aoiactivemenu->isChecked());
    // No organisation: nothing of the client shows, whatever the menu says.
    EXPECT_EQ(frame->clientlayerfilter, "");
    EXPECT_FALSE(frame->fpoilayer->active());
    EXPECT_FALSE(frame->faoilayer->active());

    frame->setorgids("<o>12</o>");
    EXPECT_EQ(frame->clientlayerfilter, "(ownerid=12)");
    EXPECT_EQ(frame->fpoilayer->query(), "(ownerid=12)");
    EXPECT_TRUE(frame->fpoilayer->active());
    EXPECT_TRUE(frame->faoilayer->active());
    EXPECT_EQ(frame->getprimaryorgid(), 12);

    frame->setorgids("<o>12</o><o>15</o>");
    EXPECT_EQ(frame->clientlayerfilter, "(ownerid=12 or ownerid=15)");
    // The filter text keeps the earlier order, 12 before 15, which shows that ids are compared as
    // a set and not by position.
    frame->setorgids("<o>15</o><o>12</o>"); // the same ids: no rebuild
    EXPECT_EQ(frame->clientlayerfilter, "(ownerid=12 or ownerid=15)");
    // Reading ends at "x", so 15 alone is in the list, yet the filter text stays as it was for 12
    // and 15.
    frame->setorgids("<o>15</o><o>x</o>"); // stops at the bad value
    EXPECT_EQ(frame->clientorglist->Count(), 1);
    EXPECT_EQ(frame->clientlayerfilter, "(ownerid=12 or ownerid=15)");

    frame->clearclientfilters();
    EXPECT_EQ(frame->clientlayerfilter, "");
    EXPECT_FALSE(frame->fpoilayer->active());
    EXPECT_EQ(frame->getprimaryorgid(), 0);

    frame->removeuserlayers(nullptr);
    EXPECT_FALSE(frame->fpoilayer);
    EXPECT_FALSE(frame->gis->get("POILAYER"));
    EXPECT_FALSE(frame->gis->get("AOILAYER"));
}

TEST_F(MapFrameClient, MissingClientFileLeavesThatLayerOut)
{
    // Has to happen before make(), since the frame loads both client layers while it is built. The
    // point layer must still load without the area file.
    QFile::remove(opts.mapfolder + "/client/C0000000100000001.shp");
    make();
    EXPECT_TRUE(frame->fpoilayer);
    EXPECT_FALSE(frame->faoilayer);
}

// ---------------------------------------------------------------- status-bar texts

TEST_F(MapFrame, CoordinatePanelShowsEachFormat)
{
    make();
    // The point is 18.5 east and 33.25 south: half a degree is 30 minutes and a quarter is 15. The
    // short form has five decimals instead of eight. The Garmin form puts the latitude first, the
    // others the longitude.
    struct
    {
        tcoordformat format;
        bool shortformat;
        QString text;
    } cases[] = {
        {cfdegree, false, "X: 18.50000000  Y: -33.25000000"},
        {cfdegree, true, "X: 18.50000  Y: -33.25000"},
        {cfgarmin, false, "S 33.250000   E 18.500000"},
        {cfdegmin, false, QString::fromUtf8("18\u00B030.0000' E   33\u00B015.0000' S")},
        {cfdegminsec, false, QString::fromUtf8("18\u00B030'00.000\" E  33\u00B015'00.000\" S")},
    };
    for (const auto& c : cases) {
        frame->fcoordshortformat = c.shortformat;
        frame->setcoordformat(c.format);
        frame->displaymapmousecoord(18.5, -33.25);
        EXPECT_EQ(frame->coordpanel->text(), c.text);
    }
    frame->setcoordformat(cfdegree);
    // Each click goes one format further, and the click after the last one wraps round to plain
    // degrees.
    for (tcoordformat next : {cfgarmin, cfdegmin, cfdegminsec, cfdegree}) {
        frame->coordpanelClick(frame->coordpanel);
        EXPECT_EQ(frame->fcoordformat, next);
    }
    frame->fliveextents = rect(18, -33, 19, -34);
    frame->areapanelClick(frame->areapanel);
    EXPECT_EQ(frame->fmeasureformat, mfimperial);
    // The label is worked out from two opposite corners, top left and bottom right, so the live
    // extents have to be set before the click.
    EXPECT_EQ(frame->areapanel->text(), arealabel({18, -33}, {19, -34}, mfimperial));
}

TEST_F(MapFrame, SimpleMapWritesNeitherPanel)
{
    make();
    frame->setsimplemap(true);
    // Emptied after the switch to the simple map, so any text found later must come from the calls
    // below. The clicks must not change the formats either.
    frame->coordpanel->clear();
    frame->areapanel->clear();
    frame->displaymapmousecoord(18.5, -33.25);
    frame->setlivemapextents(false, rect(18, -33, 19, -34));
    frame->coordpanelClick(frame->coordpanel);
    frame->areapanelClick(frame->areapanel);
    EXPECT_EQ(frame->coordpanel->text(), "");
    EXPECT_EQ(frame->areapanel->text(), "");
    EXPECT_EQ(frame->fcoordformat, cfdegree);
    EXPECT_EQ(frame->fmeasureformat, mfmetric);
}

// ---------------------------------------------------------------- modes

TEST_F(MapFrame, ModeChangesCancelEditingExceptForcedPan)
{
    make().changemaptype(mftgis);
    int cancelled = 0;
    frame->feditwascancelled = [&](QObject*) { ++cancelled; };
    tmaplayer* l = frame->gis->get("ASSETS");
    // Setting an edit shape gives the frame something to cancel; each cancel counts once.
    auto edit = [&] { frame->feditshape = l->createshape(shapetype::point); };

    edit();
    frame->setgismode(mmzoomin);
    EXPECT_EQ(frame->gisengine->gismode(), gmzoomin);
    EXPECT_EQ(cancelled, 1);

    edit();
    frame->setgismode(mmeditpan); // cancels, stored, neither page changes
    EXPECT_EQ(cancelled, 2);
    EXPECT_EQ(frame->fmapmode, mmeditpan);
    EXPECT_EQ(frame->gisengine->gismode(), gmzoomin);

    // This edit lives through the forced pan and the edit mode, so the count stays at 2, and the
    // plain pan then cancels it as the third.
    edit();
    frame->setgismode(mmforcedpan);
    EXPECT_EQ(frame->gisengine->gismode(), gmeditpan);
    frame->setgismode(mmedit);
    EXPECT_EQ(frame->gisengine->gismode(), gmedit);
    EXPECT_EQ(cancelled, 2);
    frame->setgismode(mmpan);
    EXPECT_EQ(cancelled, 3);
}

TEST_F(MapFrame, ModesOnTheWebPageChangeItsCursor)
{
    make();
    webready();
    gm().scripts.clear();
    // Five modes but four cursor scripts: mmeditpan is stored without touching the page, so the
    // two empty cursors belong to mmpan and mminfo.
    for (tmapmode m : {mmselect, mmedit, mmpan, mmeditpan, mminfo})
        frame->setgismode(m);
    // Each change also cancels the edit, which sends the map objects again.
    EXPECT_EQ(gm().scripts.filter("changecursor("), (QStringList{"changecursor(\"default\")", "changecursor(\"crosshair\")",
                                         "changecursor(\"\")", "changecursor(\"\")"}));
    // The local page takes the mode over at the switch.
    frame->changemaptype(mftgis);
    EXPECT_EQ(frame->gisengine->gismode(), gminfo);
}

TEST_F(MapFrame, HeldBackScriptsReachThePageWhenReady)
{
    make();
    frame->setgismode(mmedit); // page not initiated: dropped
    gm().raiseinitiated();
    frame->setgismode(mmselect); // initiated: held back
    EXPECT_TRUE(gm().scripts.isEmpty());
    gm().raiseready();
    // The held script runs first, before what the ready handling sends.
    ASSERT_FALSE(gm().scripts.isEmpty());
    // Had the script of the first mode change been kept, the crosshair would come first.
    EXPECT_EQ(gm().scripts.first(), "changecursor(\"default\")");
}

TEST_F(MapFrame, FollowPauseHoldsTheZoomLevel)
{
    make();
    gm().fzoomlevel = 12;
    // Pausing copies the bridge's zoom level into the frame, so following can go on at the level
    // it had.
    frame->setfocusedassetpaused(true);
    EXPECT_EQ(frame->ffollowpausezoomlevel, 12);
    EXPECT_EQ(buttonimage(frame->pausefollowassetbtn), 19);
    EXPECT_EQ(frame->pausefollowassetbtn->toolTip(), "Resume Follow Asset");
    frame->setfocusedassetpaused(false);
    EXPECT_EQ(buttonimage(frame->pausefollowassetbtn), 20);
    EXPECT_FALSE(frame->refollowassettime->getactive()); // no followed asset
}

TEST_F(MapFrame, PassThroughsToTheWebEngine)
{
    make();
    webready();
    frame->setgmmaptype(2);
    // Asking for the type already set sends no second script.
    frame->setgmmaptype(2);
    EXPECT_EQ(gm().scripts.count("setthemaptypeid(2)"), 1);
    EXPECT_EQ(frame->getgmmaptype(), 2);
    frame->setpaused(true);
    EXPECT_TRUE(frame->getpaused());
    frame->pantocenter({1, 2});
    EXPECT_TRUE(gm().calls.contains("pantocenter(1,2)"));
    frame->reload();
    EXPECT_TRUE(frame->fgmresetactive);
    EXPECT_TRUE(gm().calls.contains("reset"));
    frame->setfloatmapproc([](QObject*) {});
    // isHidden() reads the button's own state. isVisible() would be false either way, because the
    // frame is not shown.
    EXPECT_FALSE(frame->floatmapbtn->isHidden());
    frame->setfloatmapproc({});
    EXPECT_TRUE(frame->floatmapbtn->isHidden());
}

// ---------------------------------------------------------------- the track info panel

TEST_F(MapFrame, TrackInfoPanelPlace)
{
    make();
    EXPECT_EQ(frame->trackinfopanel->pos(), QPoint(13, 50));
    EXPECT_EQ(opts.getparameter("MAPINFOPANEL"), "<Left>13</Left><Top>50</Top>");
    frame.reset();

    opts.saveparameter("MAPINFOPANEL", "<Left>120</Left><Top>80</Top>");
    make();
    EXPECT_EQ(frame->trackinfopanel->pos(), QPoint(120, 80));
    frame.reset();

    // One unreadable value rejects the whole saved place: the valid top of 80 is dropped too, and
    // the default is written back.
    opts.saveparameter("MAPINFOPANEL", "<Left>x</Left><Top>80</Top>");
    make();
    EXPECT_EQ(frame->trackinfopanel->pos(), QPoint(13, 50));
    EXPECT_EQ(opts.getparameter("MAPINFOPANEL"), "<Left>13</Left><Top>50</Top>");
}

TEST_F(MapFrame, ResizeBurstMovesTheTrackInfoPanelInsideOnceItEnds)
{
    make();
    frame->resizetimer->setInterval(20);
    frame->trackinfopanel->resize(100, 40);
    frame->show();
    // Far outside both edges, so the panel has to come back along both axes.
    frame->trackinfopanel->move(5000, 5000);
    for (int w : {700, 710, 720})
        frame->resize(w, 500);
    const QRect inner = frame->mappager->geometry().adjusted(10, 10, -10, -10);
    VO_TRY_VERIFY(inner.contains(frame->trackinfopanel->geometry()));
    // The panel is moved only as far as needed, which puts its corner exactly on the corner of the
    // allowed area.
    EXPECT_EQ(frame->trackinfopanel->geometry().bottomRight(), inner.bottomRight());
    VO_TRY_VERIFY(!frame->resizetimer->getactive());
}

TEST_F(MapFrame, TrackInfoStripComesThroughItsFactory)
{
    // The strip is a child widget of its owner, which frees it.
    struct strip : QWidget, atrackinfostrip
    {
        explicit strip(QWidget* owner) : QWidget(owner) { setFixedSize(200, 60); }
        QWidget* widget() override { return this; }
        zqtrackinfotype TrackInfoType() const override { return titunknown; }
        void setinfotype(zqtrackinfotype) override {}
        std::uint32_t AssetID() const override { return 0; }
        void setassetid(std::uint32_t) override {}
        void setassetcaption(const QString&) override {}
        void populatepositioninfo(const auipositionrecord&) override {}
        void setcloseproc(std::function<void()> proc) override { closeproc = std::move(proc); }
        std::function<void()> closeproc;
    };
    make();
    EXPECT_FALSE(frame->trackinfodisplay); // none registered: the panel stays empty
    frame.reset();
    registertrackinfostrip([](QWidget* owner) -> atrackinfostrip* { return new strip(owner); });
    make();
    // The registration is global, so it is emptied as soon as the frame has its strip and later
    // tests start without one.
    registertrackinfostrip({});
    ASSERT_TRUE(frame->trackinfodisplay);
    EXPECT_EQ(frame->trackinfodisplay->widget()->parentWidget(), frame->trackinfopanel);
    // The strip is 200 by 60 and the panel adds 4 pixels on each side.
    EXPECT_EQ(frame->trackinfopanel->size(), QSize(208, 68));
    EXPECT_TRUE(frame->trackinfopanel->isHidden());
    EXPECT_TRUE(bool(static_cast<strip*>(frame->trackinfodisplay)->closeproc));
}
