// The stored-video list launchers: the scope the catalogue button and the menu
// choose, and the list tabs they open or reload.

#include "shell/mainfrm_focusfakes.h"

#include "platform/docking/docksite.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace {

class StoredLists : public FocusWindow
{
protected:
    void SetUp() override
    {
        FocusWindow::SetUp();
        registerfake<focuslist>(spkassetlist);
        registerfake<fakevideolistpanel>(spkvideolist);
    }
    fakevideolistpanel* activelist()
    {
        return contentof<fakevideolistpanel>(form->videolistdockpanel->Getactivepanel(), "FRAME");
    }
    // What the active list was last asked for.
    QString lastopened()
    {
        fakevideolistpanel* list = activelist();
        return list && !list->opened.isEmpty() ? list->opened.back() : QString();
    }
};

} // namespace

TEST_F(StoredLists, CatalogueButtonChoosesTheScopeFromTheLevelAndTheActiveList)
{
    start();
    options().userlevel = ulsystem;
    // Without an asset list, the whole system.
    form->storedvideobtnclick();
    EXPECT_EQ(lastopened(), "1/0/0/4/0");
    EXPECT_EQ(form->videolistdockpanel->Getactivepanel()->windowTitle(), "System");
    ASSERT_NE(form->newassetlist(aotorg, 12, 12, 0, 0, "Organisation Acme", QString(), 0), nullptr);

    form->storedvideobtnclick();
    EXPECT_EQ(lastopened(), "3/12/12/4/0");
    adockpanel* tab = form->videolistdockpanel->Getactivepanel();
    EXPECT_EQ(tab->windowTitle(), "Acme");
    EXPECT_TRUE(tab->objectName().startsWith("VL"));
    EXPECT_EQ(tab->objectName().size(), 10);
    EXPECT_EQ(tab->fpaneltype, dptvideolist);
    // Shift: the system's, in the same tab.
    focuskeys() = Qt::ShiftModifier;
    form->storedvideobtnclick();
    EXPECT_EQ(lastopened(), "1/0/0/4/0");
    EXPECT_EQ(panels(dptvideolist).size(), 1u);
    // Ctrl: a second tab.
    focuskeys() = Qt::ControlModifier;
    form->storedvideobtnclick();
    EXPECT_EQ(panels(dptvideolist).size(), 2u);
    EXPECT_EQ(lastopened(), "3/12/12/4/0");
    focuskeys() = Qt::NoModifier;

    // An agent operator with the list gets the list's organisation too, and
    // an organisation operator always the window's organisation.
    options().userlevel = ulagent;
    form->storedvideobtnclick();
    EXPECT_EQ(lastopened(), "3/12/12/4/0");
    options().userlevel = ulorg;
    form->activeorgid = 33;
    form->activeorgname = "Organisation Bolt";
    form->storedvideobtnclick();
    EXPECT_EQ(lastopened(), "3/33/33/4/0");
    EXPECT_EQ(form->videolistdockpanel->Getactivepanel()->windowTitle(), "Bolt");

    // Blocked replay opens and loads nothing.
    options().userfunctions |= 1u << ufblockreplayvideo;
    const int loads = activelist()->opened.size();
    focuskeys() = Qt::ControlModifier;
    form->storedvideobtnclick();
    form->storedvideossystemmenuClick();
    EXPECT_EQ(panels(dptvideolist).size(), 2u);
    EXPECT_EQ(activelist()->opened.size(), loads);
}

TEST_F(StoredLists, MenuItemsFollowTheLevelAndTheOperator)
{
    start();
    // The agent and system scopes of an agent operator.
    options().userlevel = ulagent;
    form->storedvideoimage->click();
    EXPECT_EQ(lastopened(), "2/11/0/4/0");
    form->storedvideosusermenuClick();
    EXPECT_EQ(lastopened(), "4/33/22/4/0");
    form->storedvideosagentmenuClick();
    EXPECT_EQ(lastopened(), "2/11/0/4/0");
    // Organisation Videos needs an active list for an agent operator.
    form->storedvideosorgmenuClick();
    EXPECT_EQ(lastopened(), "2/11/0/4/0");

    const struct
    {
        std::uint8_t level;
        bool withlist;
        bool system, agent, org;
    } cases[] = {{ulsystem, false, true, false, false}, {ulagent, false, false, true, false},
                 {ulorg, false, false, false, true},    {uluser, false, false, false, true},
                 {ulsystem, true, true, false, true},   {ulagent, true, false, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.level) * 10 + c.withlist);
        if (c.withlist && form->assetlistdockpanel->getdockedcount() == 0) {
            ASSERT_NE(form->newassetlist(aotorg, 12, 12, 0, 0, "Organisation Acme", QString(), 0), nullptr);
        }
        options().userlevel = c.level;
        form->storedvideomenuPopup();
        EXPECT_EQ(form->storedvideossystemmenu->isVisible(), c.system);
        EXPECT_EQ(form->storedvideosagentmenu->isVisible(), c.agent);
        EXPECT_EQ(form->storedvideosorgmenu->isVisible(), c.org);
        EXPECT_TRUE(form->storedvideosusermenu->isVisible());
    }
    options().userlevel = ulagent;
    form->storedvideosorgmenu->trigger();
    EXPECT_EQ(lastopened(), "3/12/12/4/0");
    EXPECT_EQ(form->videolistdockpanel->Getactivepanel()->windowTitle(), "Acme");
}

// The operator's road: with an asset list shown on the left, "Stored Video
// Catalog" opens the "Stored Videos" panel beside it, the whole height of the
// side and at its saved width, with its list showing; the asset list keeps
// its place and size.
TEST_F(StoredLists, CatalogueOpensBesideTheShownAssetListAtItsWidth)
{
    start();
    options().userlevel = ulorg;
    form->activeorgid = 33;
    form->activeorgname = "Organisation Bolt";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    ASSERT_NE(form->newassetlist(aotorg, 33, 33, 0, 0, "Organisation Bolt", QString(), 0), nullptr);
    adockpanel* assets = form->assetlistdockpanel->ownpanel();
    adockpanel* stored = form->videolistdockpanel->ownpanel();
    ASSERT_TRUE(assets && stored);
    vo::docking::adocksite* site = form->maindocksite;
    VO_TRY_VERIFY(assets->isVisible() && !site->autohidden(assets) && assets->height() > site->height() / 2 &&
                  assets->width() == 300);
    ASSERT_TRUE(site->autohidden(stored));
    const QSize listsize = assets->size();

    QTest::mouseClick(form->storedvideoimage, Qt::LeftButton);
    EXPECT_EQ(lastopened(), "3/33/33/4/0");
    // Laid out beside the list at its width: the same top and height, not
    // over it, the list as wide and high as before.
    const auto beside = [&] {
        const QRect g = stored->geometry();
        return stored->isVisible() && !site->autohidden(stored) && g.top() == assets->geometry().top() &&
               g.size() == QSize(300, listsize.height()) && !g.intersects(assets->geometry()) &&
               assets->size() == listsize;
    };
    VO_TRY_VERIFY(beside());
    EXPECT_EQ(site->sideof(stored), vo::docking::dsleft);
    fakevideolistpanel* list = activelist();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_GT(list->height(), stored->height() / 2);
}
