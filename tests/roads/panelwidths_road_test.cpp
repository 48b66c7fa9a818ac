// The widths the operator meets at start: the asset list beside the map shows
// whole tiles with their menu marks, and a snapshot scan opened from a tile's
// trip view docks at its own width with its strip's buttons in view, neither
// squeezing the list nor widening the window.

#include "roadworld.h"

#include "assets/assetdisplayfrme.h"
#include "assets/assetlistfrme.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"
#include "history/mapmovementfrm.h"
#include "history/tripsingleviewfrm.h"
#include "history/tripsummarydisplayfrm.h"
#include "video/recorded/snapshotviewfrme.h"

#include <QDockWidget>
#include <QLabel>
#include <QToolButton>


namespace roads {
namespace {

// Whether the operator sees all of the widget: shown and cut by none of the
// panels around it.
bool wholeinview(QWidget* w, std::string* why)
{
    if (!w->isVisible()) {
        *why = "hidden";
        return false;
    }
    const QRect seen = w->visibleRegion().boundingRect();
    if (seen != w->rect()) {
        *why = "only " + std::to_string(seen.width()) + " x " + std::to_string(seen.height()) + " of " +
               std::to_string(w->width()) + " x " + std::to_string(w->height()) + " in view";
        return false;
    }
    return true;
}

TEST_F(troad, TheAssetListShowsWholeTilesAndASnapshotScanDocksAtItsWidthWithItsScanButtonInView)
{
    runprogram(QStringLiteral("demo"), [this] {
        Tassetdisplayframe* t = tile(QStringLiteral("Demo Vehicle 02"));
        ASSERT_TRUE(t);
        QWidget* window = mainform;
        ASSERT_TRUE(window);
        const int windowwidth = window->width();
        auto* listdock = window->findChild<QDockWidget*>(QStringLiteral("ASSETLISTDOCKPANEL"));
        ASSERT_TRUE(listdock);
        // The list's dock takes its default width (its tile and scroll bar,
        // 358) as far as its frame's limit of 350 lets it, beside the map
        // however wide the map's own bar would be.
        VO_TRY_VERIFY(listdock->width() == 350) << "the list is " << listdock->width();

        // The pointer over the tile, once it shows a position, shows its
        // menu mark, wholly in view.
        VO_TRY_VERIFY_WITH_TIMEOUT(!t->nopositiondata(), 20000);
        hover(t->assetname);
        VO_TRY_VERIFY(t->mouseover());
        std::string why;
        VO_TRY_VERIFY(wholeinview(t->menuselectbtn, &why)) << "the menu mark: " << why;
        EXPECT_TRUE(wholeinview(t->assetname, &why)) << "the name: " << why;

        // A snapshot scan of the vehicle's first trip, from its trip view.
        Tmapmovementframe* movements = nullptr;
        ASSERT_NO_FATAL_FAILURE(opentripview(t, [](Ttripsummarydisplayframe*) { return true; }, movements));
        click(movements->tripdisplayframe->snapshotscanbtn);
        Tsnapshotviewframe* scan = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((scan = findanywhere<Tsnapshotviewframe>()) != nullptr, 20000);
        auto* holder = window->findChild<QDockWidget*>(QStringLiteral("SNAPSHOTSCAN"));
        ASSERT_TRUE(holder);
        VO_TRY_VERIFY(holder->width() >= 200 && holder->width() <= 400) << "the scan is " << holder->width();
        // The others keep their room, the window its width.
        EXPECT_EQ(window->width(), windowwidth);
        VO_TRY_VERIFY(listdock->width() >= 265) << "the list is " << listdock->width();
        VO_TRY_VERIFY(wholeinview(scan->scanBtn, &why)) << "\"Scan\": " << why;
        EXPECT_TRUE(wholeinview(scan->imagesizebtn, &why)) << "image size: " << why;
        EXPECT_TRUE(wholeinview(scan->showonmapbtn, &why)) << "show on map: " << why;

        // A scan starts from it.
        click(scan->scanBtn);
        VO_TRY_VERIFY_WITH_TIMEOUT(scan->scanBtn->text() == QStringLiteral("Stop"), 20000)
            << "the scan shows " << scan->processpanel->text().toStdString();
    });
}

} // namespace
} // namespace roads
