// The asset management strip at the top of the window: it stands for the
// asset management grid, so it is on the screen only while a grid is there to
// slide out, with the requestor's assets in its rows.

#include "roadworld.h"

#include "assets/assetmanagefrme.h"
#include "foundation/smallbusypanel.h"
#include "shell/appfrm.h"
#include "shell/dockingfrme.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"
#include "tracking/mapinfofrme.h"

#include <QAbstractItemModel>
#include <QDockWidget>
#include <QLabel>
#include <QTableView>
#include <QToolButton>

namespace roads {
namespace {

// The strip's "Asset Management" button as the operator sees it, if shown.
QToolButton* managestrip()
{
    return findanywhere<QToolButton>(
        [](QToolButton* b) { return plain(b->text()) == QLatin1String("Asset Management"); });
}

// The grid shows a row of that vehicle where the operator can read it.
QModelIndex rowcell(QTableView* grid, const QString& name)
{
    if (!grid || !grid->isVisible() || !grid->model())
        return {};
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            const QModelIndex i = grid->model()->index(r, c);
            if (i.data().toString() == name && grid->viewport()->rect().contains(grid->visualRect(i).center()))
                return i;
        }
    return {};
}

bool showsrow(QTableView* grid, const QString& name)
{
    return rowcell(grid, name).isValid();
}

} // namespace

TEST_F(troad, AssetManagementStripSlidesOutTheGridThatAssetsOpened)
{
    runprogram(QStringLiteral("demo"), [this] {
        ASSERT_TRUE(assetlist());
        // Nothing has opened asset management yet: no strip button offers
        // an empty panel.
        EXPECT_EQ(managestrip(), nullptr) << "an \"Asset Management\" button stands for an empty panel";
        EXPECT_EQ(findanywhere<Tassetmanageframe>(), nullptr);

        // "Assets" opens the grid over the fleet.
        click(mainform->assetlayoutbtn);
        Tassetmanageframe* manage = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((manage = findanywhere<Tassetmanageframe>()) != nullptr, 20000);
        VO_TRY_VERIFY_WITH_TIMEOUT(showsrow(manage->datagrid, QStringLiteral("Demo Vehicle 01")), 20000);

        // Back on the map the grid leaves the screen for its strip button,
        // which slides it out again with its rows.
        click(mainform->maplayoutbtn);
        QToolButton* strip = nullptr;
        VO_TRY_VERIFY((strip = managestrip()) != nullptr);
        VO_TRY_VERIFY(!manage->isVisible());
        click(strip);
        VO_TRY_VERIFY(showsrow(manage->datagrid, QStringLiteral("Demo Vehicle 01")));
        const QAbstractItemModel* model = manage->datagrid->model();
        bool description = false;
        for (int c = 0; c < model->columnCount(); ++c)
            description = description || model->headerData(c, Qt::Horizontal).toString() == QLatin1String("Description");
        EXPECT_TRUE(description) << "the slid-out grid has no \"Description\" column";

        // The grid's tab closed, nothing is left to slide out: the button goes.
        QWidget* tab = manage->parentWidget();
        while (tab && !qobject_cast<QDockWidget*>(tab))
            tab = tab->parentWidget();
        ASSERT_TRUE(tab);
        QToolButton* close = findshown<QToolButton>(
            tab, [](QToolButton* b) { return b->objectName() == QLatin1String("closebutton"); });
        ASSERT_TRUE(close);
        click(close);
        VO_TRY_VERIFY(findanywhere<Tassetmanageframe>() == nullptr);
        VO_TRY_VERIFY(managestrip() == nullptr);
    });
}

// A double click on a row of the grid opens the asset's card over the grid,
// naming the asset of that row.
TEST_F(troad, AssetManagementRowDoubleClickedOpensTheAssetsCard)
{
    runprogram(QStringLiteral("demo"), [this] {
        ASSERT_TRUE(assetlist());
        click(mainform->assetlayoutbtn);
        Tassetmanageframe* manage = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((manage = findanywhere<Tassetmanageframe>()) != nullptr, 20000);
        const QString name = QStringLiteral("Demo Vehicle 03");
        VO_TRY_VERIFY_WITH_TIMEOUT(showsrow(manage->datagrid, name), 20000);
        // The spinner of the first load stops before the grid takes clicks.
        VO_TRY_VERIFY_WITH_TIMEOUT(!manage->mainspinner->active(), 20000);
        const QModelIndex cell = rowcell(manage->datagrid, name);
        ASSERT_TRUE(cell.isValid());
        presseddoubleclick(manage->datagrid->viewport(), manage->datagrid->visualRect(cell).center());
        Tmapinfoframe* card = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((card = findanywhere<Tmapinfoframe>()) != nullptr, 20000);
        VO_TRY_VERIFY(card->assetnamelabel && card->assetnamelabel->text() == name);
    });
}

} // namespace roads
