// An asset move reaching the real web map page (on the stub map library).

#include "gis/mapfrme_webpage.h"

#include "foundation/universal.h"
#include "support/qtwait.h"

#include <gtest/gtest.h>

TEST(MapFrameMarkersWeb, MovedAssetShowsAsOneMarkerOfThePage)
{
    webmappagescope web;
    {
        Tmapframe frame(nullptr, false);
        frame.resize(640, 480);
        frame.addmultiassetassetlayer(255);
        frame.show();
        // The page loads in the background, so the test waits for it before reading or changing
        // anything on it.
        VO_TRY_VERIFY_WITH_TIMEOUT(frame.getgmmapready(), 30000);
        QWebEnginePage* page = webmappagescope::page(frame);
        ASSERT_TRUE(page);
        // The corners go left, top, right, bottom. The asset is added at (25, -20), outside this
        // rectangle, and the move to (18.5, -33.5) brings it inside.
        frame.fliveextents = setfloatrect(18, -33, 19, -34);
        frame.addmultimapasset(255, acvehicle, 1234, {25, -20}, 90, "Truck 7", "", ascmoving, asdefault, 0x00FF00, 0);
        frame.movemultimapasset(255, 1234, false, {18.5, -33.5}, 90, 0x00FF00, ascmoving, "", 0);
        // The page runs scripts asynchronously, so the count is polled before entry 0 is read.
        VO_TRY_COMPARE_WITH_TIMEOUT(vo::test::runjs(page, "ASSETMarkers.length").toInt(), 1, 10000);
        EXPECT_EQ(vo::test::runjs(page, "ASSETMarkers[0][0]").toString(), "1234_0");
        EXPECT_DOUBLE_EQ(vo::test::runjs(page, "ASSETMarkers[0][1].getPosition().lng()").toDouble(), 18.5);
        frame.OnClose();
    }
}
