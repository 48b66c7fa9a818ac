// The map frame over the real web map bridge and page, on the stub map library.

#include "gis/mapfrme_webpage.h"

#include "support/qtwait.h"

#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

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

// A web engine view makes the window it enters composite every repaint on the
// GPU path for the rest of that window's life, so a window whose maps show no
// web map holds no web engine view: not for a frame switched to its local map
// before it was shown, nor for one whose web page failed to load. The web map
// chosen afterwards still comes up in the frame, with the page that loaded.
TEST(MapFrameWeb, AWindowShowingNoWebMapHoldsNoWebView)
{
    webmappagescope web;
    struct road
    {
        const char* name;
        bool library;
    };
    for (const road& r : {road{"local map chosen before the frame was shown", true},
                          road{"web page that failed to load", false}}) {
        vo::test::setwebmaplibraryavailable(r.library);
        web.pool.CloseAllBrowsers(); // every road loads its own page
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* frame = new Tmapframe(&window, false);
        layout->addWidget(frame);
        if (r.library)
            frame->changemaptype(mftgis);
        window.resize(800, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << r.name;
        const auto views = [&] { return window.findChildren<QWebEngineView*>(); };
        if (r.library) {
            VO_TRY_VERIFY_WITH_TIMEOUT(frame->getgmmapready(), 30000);
        } else {
            // The failed page puts the local map up in its place.
            VO_TRY_COMPARE_WITH_TIMEOUT(int(frame->getactivemaptype()), int(mftgis), 30000);
        }
        EXPECT_EQ(int(frame->getactivemaptype()), int(mftgis)) << r.name;
        EXPECT_TRUE(views().isEmpty()) << r.name;
        if (r.library) {
            QWebEnginePage* page = webmappagescope::page(*frame);
            ASSERT_TRUE(page);
            vo::test::runjs(page, "window.loadedonce = 5");
            QTest::mouseClick(frame->mapselectbtn, Qt::LeftButton);
            EXPECT_EQ(int(frame->getactivemaptype()), int(mftgm));
            ASSERT_EQ(views().size(), 1);
            QWebEngineView* view = views().front();
            EXPECT_EQ(view->page(), page);
            EXPECT_TRUE(view->isVisible());
            EXPECT_TRUE(frame->mappanel->isAncestorOf(view));
            VO_TRY_COMPARE(view->size(), frame->mappanel->size());
            EXPECT_EQ(vo::test::runjs(page, "window.loadedonce").toInt(), 5);
            frame->setgismode(mmedit);
            VO_TRY_COMPARE_WITH_TIMEOUT(vo::test::runjs(page, "map.opts_.draggableCursor").toString(),
                                        QString("crosshair"), 10000);
        }
        frame->OnClose();
    }
    vo::test::setwebmaplibraryavailable(true);
}
