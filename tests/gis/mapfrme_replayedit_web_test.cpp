// A video replay's positions and a point edit reaching the real web map page
// (on the stub map library), read back from the page.

#include "gis/mapfrme_webpage.h"

#include "data/gen3func.h"
#include "foundation/universal.h"
#include "platform/mapcanvas/maplayer.h"
#include "support/qtwait.h"

#include <gtest/gtest.h>

#include <thread>

using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;

TEST(MapFrameReplayEditWeb, ReplayPositionShowsItsMarkerAndACancelledPointEditLeavesNoEditMarker)
{
    webmappagescope web;
    {
        Tmapframe frame(nullptr, false);
        frame.resize(640, 480);
        frame.show();
        VO_TRY_VERIFY_WITH_TIMEOUT(frame.getgmmapready(), 30000);
        QWebEnginePage* page = webmappagescope::page(frame);
        ASSERT_TRUE(page);
        frame.fliveextents = setfloatrect(18, -33, 19, -34);

        // The replay's first position comes from the video stream's thread.
        frame.addreplayassetobject(ratvideo, 1234, 5, true, "Truck 7", {});
        apositionrecord p;
        p.valid = true;
        p.date = 46000.5;
        p.longitude = 18.5;
        p.latitude = -33.5;
        p.heading = 45;
        p.speed = 30;
        const QString text = buildpositionstring(p);
        std::thread stream([&] { frame.replaypositionreceived(ratvideo, 1234, text); });
        stream.join();
        VO_TRY_COMPARE_WITH_TIMEOUT(vo::test::runjs(page, "moveassets.length").toInt(), 1, 10000);
        EXPECT_EQ(vo::test::runjs(page, "moveassets[0][0]").toString(), "000004D2_1");
        EXPECT_DOUBLE_EQ(vo::test::runjs(page, "moveassets[0][1].getPosition().lng()").toDouble(), 18.5);
        EXPECT_TRUE(vo::test::runjs(page, "moveassets[0][1].getVisible()").toBool());

        // A point edited on the page, then cancelled.
        tmaplayer layer("EDIT");
        auto* point = layer.createshape(shapetype::point);
        point->addpoint({18.6, -33.6});
        frame.editshape(point, 0, 42);
        VO_TRY_VERIFY_WITH_TIMEOUT(vo::test::runjs(page, "editmarker !== null").toBool(), 10000);
        frame.canceledit();
        VO_TRY_VERIFY_WITH_TIMEOUT(vo::test::runjs(page, "editmarker === null").toBool(), 10000);
        EXPECT_EQ(frame.feditshape, nullptr);
        frame.OnClose();
    }
}
