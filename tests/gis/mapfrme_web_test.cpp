// The map frame over the real web map bridge and page, on the stub map library.

#include "gis/mapfrme_webpage.h"

#include "support/qtwait.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

TEST(MapFrameWeb, ShownFrameReachesAReadyPageThatTakesItsModes)
{
    webmappagescope web;
    tmapbrowserpool& pool = web.pool;
    {
        Tmapframe frame(nullptr, false);
        frame.resize(640, 480);
        frame.show();
        VO_TRY_VERIFY_WITH_TIMEOUT(frame.getgmmapready(), 30000);
        EXPECT_TRUE(frame.getgmmapactivated());
        // Shown once, activated once: one browser taken from the pool.
        frame.hide();
        frame.show();
        EXPECT_EQ(pool.getnoofbrowsers(), 1);
        frame.setgismode(mmedit);
        QWebEnginePage* page = webmappagescope::page(frame);
        ASSERT_TRUE(page);
        VO_TRY_COMPARE_WITH_TIMEOUT(vo::test::runjs(page, "map.opts_.draggableCursor").toString(),
                                    QString("crosshair"), 10000);
        frame.OnClose();
    }
}

TEST(MapFrameWeb, AFrameFreedWithoutItsCloseOrClosedWhilePausedGivesItsPageBack)
{
    webmappagescope web;
    tmapbrowserpool& pool = web.pool;
    struct road
    {
        const char* name;
        std::function<void(Tmapframe&)> end;
    };
    for (const road& r : {road{"freed without its close", [](Tmapframe&) {}},
                          road{"closed while paused", [](Tmapframe& f) {
                                   f.setpaused(true);
                                   f.OnClose();
                               }}}) {
        auto frame = std::make_unique<Tmapframe>(nullptr, false);
        frame->resize(640, 480);
        frame->show();
        VO_TRY_VERIFY_WITH_TIMEOUT(frame->getgmmapready(), 30000);
        EXPECT_EQ(pool.getnoofavailablebrowsers(), 0) << r.name;
        r.end(*frame);
        frame.reset();
        EXPECT_EQ(pool.getnoofbrowsers(), 1) << r.name;
        EXPECT_EQ(pool.getnoofavailablebrowsers(), 1) << r.name;
    }
}
