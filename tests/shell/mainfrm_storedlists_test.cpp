// The stored-video list launchers: the scope the catalogue button and the menu
// choose, and the list tabs they open or reload.

#include "shell/mainfrm_focusfakes.h"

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
