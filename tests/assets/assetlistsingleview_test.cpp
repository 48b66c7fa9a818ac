// The single-asset view inside the asset list: a double click on a tile shows
// the tile's asset in place of the tiles, back hands the list back, float
// moves the view into a window of its own.

#include "assets/assetdisplayfrme.h"
#include "assets/assetlistfrme.h"
#include "comms/commsobject_engine.h"
#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/globals.h"
#include "demohub/assetservice.h"
#include "foundation/listcontrolobject.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "shell/floatingfrm.h"
#include "support/fakeassets.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/qtwait.h"
#include "tracking/assetsingleviewfrme.h"
#include "tracking/cardfakes.h"
#include "tracking/recordingsession.h"

#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t korg = 1111;

// A list bound to organisation 1111's 30 assets on the fake hub, driving a
// recording map; the main window records its launchers.
class ListSingleView : public recordingsession
{
protected:
    std::unique_ptr<Tassetlistframe> frame;

    void SetUp() override
    {
        recordingsession::SetUp();
        if (HasFatalFailure())
            return;
        const std::vector<tpackageasset> assets = numberedassets(30, korg, 2);
        publishorgassets(side, service, dir.filePath(QStringLiteral("server.db")), korg, assets);

        frame = std::make_unique<Tassetlistframe>();
        frame->factivemap = &map;
        frame->flistcontrol->setresizedelay(1);
        frame->resize(358, 700);
        frame->show();
        frame->loadassetmanagerecords(aotorg, korg, korg, 0, 0, QString(), false, QString());
        VO_TRY_VERIFY(!frame->datarequestbusy && frame->firstdataloaded && frame->flistcontrol->itemcount() > 3);
    }

    void TearDown() override
    {
        frame.reset();
        recordingsession::TearDown();
    }

    Tassetdisplayframe* tile(int row)
    {
        return qobject_cast<Tassetdisplayframe*>(frame->flistcontrol->item(row)->control());
    }
    bool listshown() const { return !frame->assetlist->isHidden() && !frame->scrollbarpanel->isHidden(); }
};

} // namespace

TEST_F(ListSingleView, ADoubleClickShowsTheTilesAssetInPlaceOfTheTilesAndBackHandsTheListBack)
{
    Tassetdisplayframe* t = tile(2);
    ASSERT_NE(t, nullptr);
    frame->assetlistDBLClick(t);
    QPointer<Tassetsingleviewframe> view = frame->fsingleview.data();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(listshown());
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->parentWidget(), frame->assetlist->parentWidget());
    EXPECT_EQ(view->assetid(), t->fassetid);
    EXPECT_EQ(view->assetname->text(), QStringLiteral("Asset 003"));
    EXPECT_EQ(view->frequestownertype, std::uint8_t(aotorg));
    EXPECT_EQ(view->frequestownerid, korg);
    EXPECT_FALSE(view->ffloating);
    EXPECT_FALSE(view->floatframebtn->isHidden());
    // Zoom and follow act on the list's map.
    map.calls.clear();
    QTest::mouseClick(view->followbtn, Qt::LeftButton);
    EXPECT_EQ(map.calls, (QStringList{QStringLiteral("zoom 1 3 1"), QStringLiteral("focus 3")}));

    // Another tile shows its asset in the same view.
    frame->assetlistDBLClick(tile(4));
    EXPECT_EQ(frame->fsingleview.data(), view.data());
    EXPECT_EQ(view->assetid(), tile(4)->fassetid);

    QTest::mouseClick(view->closebtn, Qt::LeftButton);
    EXPECT_TRUE(listshown());
    EXPECT_EQ(frame->fsingleview.data(), nullptr);
    VO_TRY_VERIFY(view.isNull());
}

TEST_F(ListSingleView, FloatMovesTheViewIntoItsOwnWindowAndTheListShowsItsTiles)
{
    frame->assetlistDBLClick(tile(0));
    QPointer<Tassetsingleviewframe> view = frame->fsingleview.data();
    ASSERT_NE(view, nullptr);

    // Without a window to float in, the view stays.
    QTest::mouseClick(view->floatframebtn, Qt::LeftButton);
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("floatsingleview")});
    EXPECT_EQ(frame->fsingleview.data(), view.data());
    EXPECT_FALSE(listshown());

    QPointer<Tfloatingform> form;
    window.ffloatsingleview = [&form](QWidget* v) {
        form = new Tfloatingform(nullptr);
        v->setParent(form);
        return form.data();
    };
    QTest::mouseClick(view->floatframebtn, Qt::LeftButton);
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(view->parentWidget(), form.data());
    EXPECT_TRUE(view->ffloating);
    EXPECT_TRUE(view->floatframebtn->isHidden());
    EXPECT_EQ(frame->fsingleview.data(), nullptr);
    EXPECT_TRUE(listshown());

    // The floating view outlives the list; its back closes its own window.
    frame.reset();
    form->show();
    QTest::mouseClick(view->closebtn, Qt::LeftButton);
    VO_TRY_VERIFY(!form->isVisible());
    delete form.data();
}

TEST_F(ListSingleView, ANewBindingClosesTheViewAndShowsTheTiles)
{
    frame->assetlistDBLClick(tile(1));
    QPointer<Tassetsingleviewframe> view = frame->fsingleview.data();
    ASSERT_NE(view, nullptr);
    frame->mainspinnerClick();
    EXPECT_TRUE(listshown());
    EXPECT_EQ(frame->fsingleview.data(), nullptr);
    VO_TRY_VERIFY(view.isNull());
    VO_TRY_VERIFY(!frame->datarequestbusy);
}
