// An asset move reaching the real web map page (on the stub map library).

#include "gis/mapfrme.h"

#include "data/options.h"
#include "foundation/universal.h"
#include "support/qtwait.h"
#include "support/webmap/webmapstub.h"
#include "webmap/googlemapfunc.h"

#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWidget>

#include <gtest/gtest.h>

TEST(MapFrameMarkersWeb, MovedAssetShowsAsOneMarkerOfThePage)
{
    vo::test::installwebmapstub();
    QTemporaryDir dir;
    QWidget holder;
    tmapbrowserpool pool(&holder, [](const QString&) {});
    pool.setGoogleAPIKey("TESTKEY");
    pool.setGoogleMapFile(vo::test::writewebmappage(dir.filePath("Google")));
    tmapbrowserpool* held = mappool;
    mappool = &pool;
    aoptionsobj& opts = options();
    const QString heldpath = opts.filepath;
    opts.filepath = dir.filePath("settings");
    {
        Tmapframe frame(nullptr, false);
        frame.resize(640, 480);
        frame.addmultiassetassetlayer(255);
        frame.show();
        VO_TRY_VERIFY_WITH_TIMEOUT(frame.getgmmapready(), 30000);
        auto* bridge = dynamic_cast<tgmengine*>(frame.gm.get());
        ASSERT_TRUE(bridge);
        QWebEnginePage* page = bridge->GMBrowser();
        ASSERT_TRUE(page);
        frame.fliveextents = setfloatrect(18, -33, 19, -34);
        frame.addmultimapasset(255, acvehicle, 1234, {25, -20}, 90, "Truck 7", "", ascmoving, asdefault, 0x00FF00, 0);
        frame.movemultimapasset(255, 1234, false, {18.5, -33.5}, 90, 0x00FF00, ascmoving, "", 0);
        VO_TRY_COMPARE_WITH_TIMEOUT(vo::test::runjs(page, "ASSETMarkers.length").toInt(), 1, 10000);
        EXPECT_EQ(vo::test::runjs(page, "ASSETMarkers[0][0]").toString(), "1234_0");
        EXPECT_DOUBLE_EQ(vo::test::runjs(page, "ASSETMarkers[0][1].getPosition().lng()").toDouble(), 18.5);
        frame.OnClose();
    }
    pool.CloseAllBrowsers();
    mappool = held;
    opts.filepath = heldpath;
}
