// The map frame over the real web map bridge and page, on the stub map library.

#include "gis/mapfrme.h"

#include "data/options.h"
#include "support/qtwait.h"
#include "support/webmap/webmapstub.h"
#include "webmap/googlemapfunc.h"

#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWidget>

#include <gtest/gtest.h>

TEST(MapFrameWeb, ShownFrameReachesAReadyPageThatTakesItsModes)
{
    vo::test::installwebmapstub();
    QTemporaryDir dir;
    QWidget holder;
    QStringList errors;
    tmapbrowserpool pool(&holder, [&](const QString& t) { errors << t; });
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
        frame.show();
        VO_TRY_VERIFY_WITH_TIMEOUT(frame.getgmmapready(), 30000);
        EXPECT_TRUE(frame.getgmmapactivated());
        // Shown once, activated once: one browser taken from the pool.
        frame.hide();
        frame.show();
        EXPECT_EQ(pool.getnoofbrowsers(), 1);
        frame.setgismode(mmedit);
        auto* bridge = dynamic_cast<tgmengine*>(frame.gm.get());
        ASSERT_TRUE(bridge);
        QWebEnginePage* page = bridge->GMBrowser();
        ASSERT_TRUE(page);
        VO_TRY_COMPARE_WITH_TIMEOUT(vo::test::runjs(page, "map.opts_.draggableCursor").toString(),
                                    QString("crosshair"), 10000);
        frame.OnClose();
    }
    pool.CloseAllBrowsers();
    mappool = held;
    opts.filepath = heldpath;
}
