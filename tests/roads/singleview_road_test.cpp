// The single-asset view of a vehicle and its four-channel live grid.

#include "roadworld.h"

#include "assets/assetdisplayfrme.h"
#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "support/qtwait.h"
#include "tracking/assetsingleviewfrme.h"
#include "video/engine/videosurface.h"
#include "video/viewing/videodisplayfrme.h"
#include "video/viewing/videofrme.h"

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

namespace roads {
namespace {

TEST_F(troad, SingleAssetViewFourChannelGridEveryQuarterFillsItsQuarter)
{
    runprogram(QStringLiteral("demo"), [this] {
        // A double click on the tile opens the vehicle's own view.
        Tassetdisplayframe* t = tile(QStringLiteral("Demo Vehicle 02"));
        ASSERT_TRUE(t);
        doubleclick(t->assetname);
        Tassetsingleviewframe* view = nullptr;
        VO_TRY_VERIFY((view = findanywhere<Tassetsingleviewframe>()) != nullptr);
        VO_TRY_VERIFY(view->AssetVideoSection->isVisible());
        if (!view->AssetVideoSection->expanded()) {
            QWidget* caption = button(view->AssetVideoSection, QStringLiteral("Live Video"));
            ASSERT_TRUE(caption);
            click(caption);
        }
        Tvideodisplayframe* grid = nullptr;
        VO_TRY_VERIFY((grid = findshown<Tvideodisplayframe>(view)) != nullptr);

        // The vehicle's video link is known to the program, as its tile's
        // video light shows (before, a channel button answers that the
        // vehicle is off-line).
        VO_TRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const zqvideodetailsrecord d = datasystem->AssetTableManager->getassetvideodata(grid->AssetID());
                return d.valid && d.connected;
            }(),
            20000);

        // Each channel's button plays its quarter.
        QToolButton* const buttons[] = {grid->av1btn, grid->av2btn, grid->av3btn, grid->av4btn};
        Tvideoframe* const quarters[] = {grid->videoframeAv1, grid->videoframeAv2, grid->videoframeAv3,
                                         grid->videoframeAv4};
        for (int c = 0; c < 4; ++c) {
            ASSERT_TRUE(buttons[c]->isVisible()) << "AV" << c + 1;
            click(buttons[c]);
        }
        for (int c = 0; c < 4; ++c) {
            Tvideoframe* v = quarters[c];
            SCOPED_TRACE("AV" + std::to_string(c + 1));
            VO_TRY_VERIFY_WITH_TIMEOUT(v->Playing(), 20000);
            std::string why;
            EXPECT_TRUE(picturemoves(v, &why)) << why;
            // The quarter is the grid's cell; its picture takes all of it but
            // the panel's own bar.
            const int index = grid->videogrid->indexOf(v);
            ASSERT_GE(index, 0);
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->videogrid->getItemPosition(index, &row, &column, &rows, &columns);
            const QRect cell = grid->videogrid->cellRect(row, column);
            EXPECT_EQ(v->geometry(), cell);
            const QWidget* picture = v->videodisplaypanel;
            const int bar = v->sbpanel->isVisible() ? v->sbpanel->height() : 0;
            EXPECT_EQ(picture->height(), cell.height() - bar)
                << "quarter " << cell.width() << "x" << cell.height() << ", picture " << picture->width() << "x"
                << picture->height() << ", bar " << bar;
            EXPECT_EQ(picture->width(), cell.width());
            EXPECT_FALSE(stillshown(v));
        }
    });
}

} // namespace
} // namespace roads
