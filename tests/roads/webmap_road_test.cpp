// The asset map's web page on a machine that cannot reach its map library.

#include "roadworld.h"

#include "gis/mapfrme.h"
#include "platform/mapcanvas/mapviewer.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"
#include "support/webmap/webmapstub.h"

#include <QToolButton>
#include <QWebEngineView>

namespace roads {
namespace {

// The web page fails, the asset map puts its local map up in its place, and
// the main window holds no browser view: a browser view would turn every
// repaint of the window into GPU compositing for the rest of the session.
TEST_F(troad, AnAssetMapWhoseWebPageCannotLoadShowsTheLocalMapInAWindowWithoutABrowserView)
{
    vo::test::installwebmapstub();
    vo::test::setwebmaplibraryavailable(false);
    runprogram(QStringLiteral("demo"), [this] {
        ASSERT_TRUE(assetlist());
        Tmapframe* map = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((map = findshown<Tmapframe>(mainform)) != nullptr, 30000);
        VO_TRY_COMPARE_WITH_TIMEOUT(int(map->getactivemaptype()), int(mftgis), 60000);
        EXPECT_EQ(map->mapselectbtn->toolTip(), QStringLiteral("Local Map"));
        EXPECT_TRUE(map->gis->isVisible());
        EXPECT_TRUE(mainform->findChildren<QWebEngineView*>().isEmpty());
    });
}

} // namespace
} // namespace roads
