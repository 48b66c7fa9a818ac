/*
 * Drives the single-asset view on a session with a fake hub and looks at what it shows and what it
 * asks of its surroundings. SetUp publishes two assets, waits until the asset table has loaded
 * them, registers a factory for the fake video grid and only then makes the view. Tests load an
 * asset with show and call the click handlers directly. Results are read from the widgets and from
 * the text logs in the grid, window and map fakes and in closed.
 */
#include "tracking/assetsingleviewfrme.h"

#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/globals.h"
#include "demohub/assetservice.h"
#include "foundation/universal.h"
#include "gis/mapfrme.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakeassets.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/qtwait.h"
#include "tracking/assetposdisplay.h"
#include "tracking/cardfakes.h"
#include "tracking/recordingsession.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t korg = 1111;

// Records what the view asks of its live video grid.
class fakelivegrid : public QWidget, public aassetlivevideogrid
{
public:
    explicit fakelivegrid(QWidget* owner) : QWidget(owner) {}
    // One entry per call in order, with the argument where there is one; the tests mostly compare
    // the last entry.
    QStringList calls;
    QWidget* widget() override { return this; }
    void setassetid(std::uint32_t id) override { calls << QStringLiteral("asset %1").arg(id); }
    void closevideos() override { calls << QStringLiteral("close"); }
    void restartvideos() override { calls << QStringLiteral("restart"); }
};

// A real engine on the fake hub with organisation 1111's assets: 18 with a
// recorder, 19 without video; none has a position.
class SingleView : public recordingsession
{
protected:
    QObject requester;
    // Not owned: the factory below gives the grid a Qt parent, which deletes it.
    fakelivegrid* grid = nullptr;
    std::unique_ptr<QWidget> top;
    // Owned by top as its child, so it dies when top is reset.
    Tassetsingleviewframe* view = nullptr;
    QStringList closed;

    void SetUp() override
    {
        recordingsession::SetUp();
        // A failed assertion in the base SetUp only leaves that function, so without this check
        // the code below would use a half-built session.
        if (HasFatalFailure())
            return;
        std::vector<tpackageasset> assets;
        auto add = [&](std::uint32_t id, const char* name, std::uint32_t video, int videotype) {
            tpackageasset a;
            a.assetid = id;
            // Three trailing blanks pad the name; the label is expected to show "BUS 9" without
            // them.
            a.description = QLatin1String(name) + QStringLiteral("   ");
            a.orgid = korg;
            a.device = 500 + id;
            a.devtype = 2;
            a.videodevice = video;
            a.videodevtype = videotype;
            assets.push_back(a);
        };
        // A video device of 901 makes this the asset with video sections; the zero in the next one
        // means it has none.
        add(18, "VAN 2", 901, dtvelmoramdvr);
        add(19, "BUS 9", 0, 0);
        publishorgassets(side, service, dir.filePath(QStringLiteral("server.db")), korg, assets);
        bool loaded = false;
        // The load finishes through a callback, so the wait that follows keeps the view from
        // looking up assets that are not there yet.
        session.ds->AssetTableManager->requestassets(&requester, aotorg, korg, [&](QObject*) { loaded = true; },
                                                     false, false);
        VO_TRY_VERIFY(loaded);

        aassetvideoparts parts;
        // Keeps a pointer to the new grid for the tests while handing it to the view as the
        // interface.
        parts.livegrid = [this](QWidget* owner) -> aassetlivevideogrid* { return grid = new fakelivegrid(owner); };
        registerassetvideoparts(parts);
        top = std::make_unique<QWidget>();
        view = new Tassetsingleviewframe(top.get());
        view->fcloseprocedure = [this](Tassetsingleviewframe*) { closed << QStringLiteral("closed"); };
        top->show();
    }

    void TearDown() override
    {
        // The view goes first, while the session and the grid factory it was made with still
        // exist. The empty registration then keeps a factory that captured this fixture from
        // outliving it.
        top.reset();
        registerassetvideoparts({});
        recordingsession::TearDown();
    }

    void show(std::uint32_t asset)
    {
        // The asset and the owner it is requested under are set before loadassetinfo, which works
        // from them.
        view->setassetid(asset);
        view->frequestownertype = aotorg;
        view->frequestownerid = korg;
        view->loadassetinfo();
    }
};

} // namespace

TEST_F(SingleView, TheVideoSectionsFollowTheVideoDevice)
{
    show(19);
    EXPECT_EQ(view->assetname->text(), QStringLiteral("BUS 9"));
    EXPECT_FALSE(view->AssetMapSection->isHidden());
    for (tviewsection* s : {view->AssetVideoSection, view->assetstoredvideosection, view->AssetPositionSection})
        EXPECT_TRUE(s->isHidden()) << s->objectName().toStdString();

    // The same view is reused, so the sections hidden for asset 19 have to come back.
    show(18);
    EXPECT_FALSE(view->AssetVideoSection->isHidden());
    EXPECT_TRUE(view->AssetVideoSection->expanded());
    EXPECT_FALSE(view->assetstoredvideosection->isHidden());
    EXPECT_FALSE(view->assetstoredvideosection->expanded());
    EXPECT_TRUE(view->AssetPositionSection->isHidden());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->calls.back(), QStringLiteral("asset 18"));
}

TEST_F(SingleView, AnAssetWithoutAFixIsAddedHidden)
{
    show(19);
    vo::mapcanvas::tmaplayer* layer = view->wrkmapframe->assetlayer(view->handle());
    ASSERT_NE(layer, nullptr);
    // The marker must exist even without a fix; otherwise the test of the hidden state would have
    // nothing to look at.
    ASSERT_EQ(layer->count(), 1);
    // Longitude 200 is no position: the map keeps the marker but hides it.
    EXPECT_TRUE(layer->shapes().front()->hidden());
    EXPECT_TRUE(view->display()->activestatus->isHidden());
    // Street view needs a fix.
    view->OpenStreetview1Click();
    EXPECT_FALSE(view->wrkmapframe->fstreetviewvisible);
}

TEST_F(SingleView, BackOnAnEmbeddedViewStopsItsVideosAndHandsBack)
{
    show(18);
    // Embedded, the double click stops the videos and calls the close procedure but leaves the
    // surrounding window open.
    view->assetnameDblClick();
    EXPECT_EQ(closed, QStringList{QStringLiteral("closed")});
    EXPECT_EQ(grid->calls.back(), QStringLiteral("close"));
    EXPECT_TRUE(top->isVisible());

    view->setfloatingform(true);
    EXPECT_EQ(grid->calls.back(), QStringLiteral("restart"));
    EXPECT_TRUE(view->floatframebtn->isHidden());
    // Floating, the same double click hides the window instead, and the close procedure is not
    // called again, so the count stays at one.
    view->assetnameDblClick();
    EXPECT_FALSE(top->isVisible());
    EXPECT_EQ(closed.size(), 1);
}

TEST_F(SingleView, FloatWithoutAFloatProcedureReopensTheViewFloating)
{
    show(18);
    // An unusual size, so that 329 and 600 in the logged call can only come from the view's own
    // width and height.
    view->resize(329, 600);
    view->floatwindowbtnClick();
    EXPECT_EQ(closed, QStringList{QStringLiteral("closed")});
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("singleview 18 2 1111 329 600")});

    int floats = 0;
    view->ffloatprocedure = [&](Tassetsingleviewframe*) { ++floats; };
    // With a procedure set, the click goes to it alone: the window log stays at one entry.
    view->floatwindowbtnClick();
    EXPECT_EQ(floats, 1);
    EXPECT_EQ(window.calls.size(), 1);
}

TEST_F(SingleView, ZoomAndFollowNeedAnActiveMapAndUseItsActiveLayer)
{
    show(18);
    view->zoomtobtnClick();
    view->followbtnClick();
    // An asset is loaded by now, so the silence is due to the missing active map.
    EXPECT_TRUE(map.calls.isEmpty());
    view->factivemap = &map;
    view->zoomtobtnClick();
    view->followbtnClick();
    // The list covers both clicks together and is compared in order.
    EXPECT_EQ(map.calls, (QStringList{QStringLiteral("zoom 1 18 0"), QStringLiteral("zoom 1 18 1"),
                                      QStringLiteral("focus 18")}));
}

TEST(SingleViewRegistry, TheShellMakesTheViewThroughItsFactory)
{
    registerassetsingleviewframe();
    QWidget owner;
    std::unique_ptr<ashellpanel> panel = createshellpanel(spksingleasset, &owner);
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(dynamic_cast<asingleassetpanel*>(panel.get()), nullptr);
    EXPECT_TRUE(panel->widget()->objectName() == QStringLiteral("Tassetsingleviewframe"));
    // The registry outlives this test, so the factory is replaced by an empty one; the panel is
    // then handed over for disposal while its owner widget still exists.
    registershellpanel(spksingleasset, {});
    discardshellpanel(std::move(panel));
}
