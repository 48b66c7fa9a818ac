// Live video from the asset management grid: a channel into the "Videos"
// list, floated out of it, and a second channel chosen from its picker.

#include "roadworld.h"

#include "assets/assetdisplayfrme.h"
#include "assets/assetmanagefrme.h"
#include "data/datasystem.h"
#include "foundation/imagelist.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"
#include "video/viewing/Videochannelselectfrme.h"
#include "video/viewing/videofrme.h"

#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QTableView>
#include <QToolButton>

namespace roads {
namespace {

// Whether w lies in the main window's "Videos" list.
bool invideolist(QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("VideoHoldPanel"))
            return true;
    return false;
}

// The video panels now shown, in any window.
QList<Tvideoframe*> shownpanels()
{
    QList<Tvideoframe*> out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (auto* v = dynamic_cast<Tvideoframe*>(top))
            out << v;
        for (QWidget* c : top->findChildren<QWidget*>())
            if (auto* v = dynamic_cast<Tvideoframe*>(c); v && v->isVisible())
                out << v;
    }
    return out;
}

// The panel's channel image is that of channel c, as the operator reads it.
bool showschannel(const Tvideoframe* panel, int c)
{
    const int image = videochannelimage(c);
    if (panel->Channel() != c || image < 0 || !datasystem || !datasystem->videoimages)
        return false;
    return panel->channelnopanel->pixmap().toImage() == datasystem->videoimages->pixmap(image).toImage();
}

TEST_F(troad, GridLiveVideoChannelTwoFloatedThenASecondChannelFromThePicker)
{
    runprogram(QStringLiteral("demo"), [this] {
        // The top bar's "Assets" puts the asset management grid on the screen,
        // once the vehicle's tile lights its recorder's lamp.
        Tassetdisplayframe* t = tile(QStringLiteral("Demo Vehicle 02"));
        ASSERT_TRUE(t);
        VO_TRY_VERIFY_WITH_TIMEOUT(t->videoconnectled->isVisible(), 20000);
        QToolButton* assets = mainform->assetlayoutbtn;
        ASSERT_TRUE(assets && assets->isVisible());
        ASSERT_EQ(plain(assets->text()), QStringLiteral("Assets"));
        click(assets);
        Tassetmanageframe* manage = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((manage = findanywhere<Tassetmanageframe>()) != nullptr, 20000);
        QTableView* grid = manage->datagrid;
        // The grid is rebuilt as data comes: the row is found again each time.
        const auto findrow = [grid]() -> QModelIndex {
            for (int r = 0; r < grid->model()->rowCount(); ++r)
                for (int c = 0; c < grid->model()->columnCount(); ++c) {
                    const QModelIndex i = grid->model()->index(r, c);
                    if (i.data().toString() == QLatin1String("Demo Vehicle 02") && grid->visualRect(i).isValid())
                        return i;
                }
            return {};
        };
        VO_TRY_VERIFY_WITH_TIMEOUT(findrow().isValid(), 20000);

        // The row's "Video" column shows the recorder on line, as the operator
        // waits to see it before asking for its picture; vehicle 01's tracking
        // link over the mobile network lights its connection column.
        const auto columnof = [grid](const QString& caption) {
            for (int c = 0; c < grid->model()->columnCount(); ++c)
                if (grid->model()->headerData(c, Qt::Horizontal).toString() == caption)
                    return c;
            return -1;
        };
        const int videocolumn = columnof(QStringLiteral("Video"));
        ASSERT_GE(videocolumn, 0) << "no Video column";
        const int connectcolumn = columnof(QString());
        ASSERT_GE(connectcolumn, 0) << "no connection column";
        ASSERT_TRUE(datasystem && datasystem->gridvideoimages && datasystem->gridimages);
        ASSERT_GE(datasystem->gridvideoimages->count(), 2);
        ASSERT_GE(datasystem->gridimages->count(), 1);
        const QImage online = datasystem->gridvideoimages->pixmap(1).toImage();
        const QImage connected = datasystem->gridimages->pixmap(0).toImage();
        const auto picture = [grid](const QModelIndex& row, int column) {
            return row.isValid() ? grid->model()->index(row.row(), column).data(Qt::DecorationRole).value<QPixmap>().toImage()
                                 : QImage();
        };
        const auto rowof = [grid](const QString& name) -> QModelIndex {
            for (int r = 0; r < grid->model()->rowCount(); ++r)
                for (int c = 0; c < grid->model()->columnCount(); ++c)
                    if (grid->model()->index(r, c).data().toString() == name)
                        return grid->model()->index(r, c);
            return {};
        };
        VO_TRY_VERIFY_WITH_TIMEOUT(!online.isNull() && picture(findrow(), videocolumn) == online, 20000);
        VO_TRY_VERIFY_WITH_TIMEOUT(!connected.isNull() &&
                                       picture(rowof(QStringLiteral("Demo Vehicle 01")), connectcolumn) == connected,
                                   20000);

        // Its menu's "Live Video" > "Channel 2": the channel plays in the
        // "Videos" list. An on-line recorder is never told "Off-Line": the
        // position store keeps the vehicle's video link while the grid loads
        // the requester the asset list holds too.
        const auto offline = std::make_shared<bool>(false);
        const auto watching = std::make_shared<bool>(true);
        whenshown(
            [watching]() -> QWidget* {
                if (!*watching)
                    return nullptr;
                return findanywhere<QMessageBox>(
                    [](QMessageBox* m) { return m->text().contains(QLatin1String("Off-Line")); });
            },
            [offline](QWidget* box) {
                *offline = true;
                static_cast<QMessageBox*>(box)->close();
            });
        const tstepdone chosen = choosemenu({QStringLiteral("Live Video"), QStringLiteral("Channel 2")});
        const QModelIndex row = findrow();
        ASSERT_TRUE(row.isValid());
        rightclick(grid->viewport(), grid->visualRect(row).center());
        VO_TRY_VERIFY(*chosen);
        *watching = false;
        ASSERT_FALSE(*offline) << "\"Live Video\" said \"Asset is currently Off-Line\" for an on-line recorder the "
                                  "grid shows: the position store lost the vehicle's record";
        Tvideoframe* panel = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((panel = findanywhere<Tvideoframe>()) != nullptr, 20000);
        QPointer<Tvideoframe> alive = panel;
        EXPECT_TRUE(invideolist(panel)) << "the channel did not open in the Videos list";
        EXPECT_EQ(panel->assetnamepanel->text(), QStringLiteral("Demo Vehicle 02"));
        EXPECT_TRUE(showschannel(panel, 2));
        VO_TRY_VERIFY_WITH_TIMEOUT(panel->Playing(), 20000);
        {
            std::string why;
            ASSERT_TRUE(picturemoves(panel, &why)) << why;
            EXPECT_FALSE(stillshown(panel));
        }

        // "F" floats it: out of the list into a window of its own, where the
        // picture goes on moving.
        ASSERT_TRUE(panel->floatframebtn && panel->floatframebtn->isVisible());
        EXPECT_EQ(panel->floatframebtn->toolTip(), QStringLiteral("Float"));
        click(panel->floatframebtn);
        VO_TRY_VERIFY_WITH_TIMEOUT(alive && alive->isVisible() && alive->window() != mainform, 10000);
        ASSERT_FALSE(invideolist(alive));
        VO_TRY_VERIFY_WITH_TIMEOUT(alive->Playing(), 10000);
        {
            std::string why;
            ASSERT_TRUE(picturemoves(alive, &why)) << "floated: " << why;
            EXPECT_FALSE(stillshown(alive));
        }

        // The channel image opens the picker; another channel chosen there
        // plays beside the first, which plays on.
        click(alive->channelnopanel);
        TVideoChannelSelectFrame* picker = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((picker = findanywhere<TVideoChannelSelectFrame>()) != nullptr, 10000);
        QToolButton* three = picker->channel[2];
        ASSERT_TRUE(three && three->isVisible());
        const QList<Tvideoframe*> before = shownpanels();
        click(three);
        Tvideoframe* beside = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT(
            (beside = findanywhere<Tvideoframe>([&](Tvideoframe* v) { return !before.contains(v); })) != nullptr,
            20000);
        EXPECT_TRUE(showschannel(beside, 3));
        EXPECT_EQ(beside->assetnamepanel->text(), QStringLiteral("Demo Vehicle 02"));
        VO_TRY_VERIFY_WITH_TIMEOUT(beside->Playing(), 20000);
        {
            std::string why;
            EXPECT_TRUE(picturemoves(beside, &why)) << "second channel: " << why;
        }
        ASSERT_TRUE(alive);
        std::string why;
        EXPECT_TRUE(picturemoves(alive, &why)) << "first channel beside the second: " << why;
    });
}

} // namespace
} // namespace roads
