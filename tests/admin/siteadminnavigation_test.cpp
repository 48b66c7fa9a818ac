// Refreshing the tree over new tables, the order of children, the letter
// jump, the focus report and the record updates.

#include "siteadmin_fixture.h"

#include <QTest>

namespace {

// Drives the tree of the administration frame through loading, expanding, selecting, focusing and
// key presses, and checks the nodes together with what the view shows. The level set before load
// decides what stands under the root: Agents for ulsystem, the organisation's own labels such as
// Users for ulorg. The tables in session.ds->systemdb feed the tree, so a test that wants new rows
// writes them there and then calls load or insertupdate. Node pointers taken early are used again
// after sorts and refreshes, which holds the frame to moving its nodes instead of making new ones.
class SiteAdminNavigation : public SiteAdminFixture
{
protected:
    tsiteadminnode* agents() { return child(frame->root.get(), "Agents"); }
    tsiteadminnode* orgy()
    {
        return child(child(child(agents(), "Agent X"), "Organisations"), "Org Y");
    }
};

TEST_F(SiteAdminNavigation, ARefreshKeepsTheSameRecordsOpenAndCollapsesChangedOnes)
{
    level = ulsystem;
    load();
    tsiteadminnode* org = orgy();
    tsiteadminnode* profiles = child(org, "Visual Profiles");
    tsiteadminnode* users = child(org, "Users");
    tsiteadminnode* blocked = child(agents(), "Blocked Agent");
    // All three are opened so that the refresh meets three cases: a label that loses its rows, a
    // label that gains one, and an agent whose place is taken by another record.
    for (tsiteadminnode* n : {profiles, users, blocked})
        frame->setexpanded(n, true);
    ASSERT_TRUE(profiles->expanded && users->expanded && blocked->expanded);
    frame->setfocusednode(org);

    tsarows rows = standardrows();
    rows.agents[2] = "7,'Blocked Two',0";                  // the second agent is another record now
    rows.profiles.clear();                                 // Org Y's profiles are gone
    rows.users << "108,'aaron',1,1,17,'F',0";             // and it has a new user
    // The tables are rewritten under the loaded tree; the second load then has to reconcile the
    // open nodes with them.
    writesatables(*session.ds->systemdb, rows);
    load();

    EXPECT_TRUE(agents()->expanded);
    EXPECT_TRUE(org->expanded);
    EXPECT_TRUE(users->expanded);
    ASSERT_EQ(users->children.size(), 4u);
    // The new user was appended last to the table but stands first in the tree, so the refreshed
    // list was sorted again by name.
    EXPECT_EQ(users->children[0]->data.description, QStringLiteral("aaron"));
    // The label without rows lost its expander.
    EXPECT_FALSE(profiles->expanded);
    EXPECT_TRUE(profiles->children.empty());
    EXPECT_FALSE(frame->model->hasChildren(frame->model->indexof(profiles)));
    // The node that now stands for agent 7 is closed.
    tsiteadminnode* second = agents()->children[1].get();
    EXPECT_EQ(second->data.id, 7u);
    EXPECT_FALSE(second->expanded);
    EXPECT_TRUE(second->children.empty());
    // The focus went back to the same organisation.
    ASSERT_TRUE(frame->focusednode());
    EXPECT_EQ(frame->focusednode()->data.dataorigin, doorg);
    EXPECT_EQ(frame->focusednode()->data.id, 17u);
    EXPECT_EQ(frame->getselectedcount(), 1);
}

TEST_F(SiteAdminNavigation, ASortTakesTheViewsSelectionAndCurrentRowAlongWithTheirNodes)
{
    // Org Y's profiles come in table order, "Profile B" (type 2) first; the
    // tree puts "Profile A" (type 0) first when their label opens.
    level = ulsystem;
    load();
    tsiteadminnode* org = orgy();
    ASSERT_TRUE(org);
    tsiteadminnode* profiles = nullptr;
    // Walked by hand with ensureinit and buildchildren, because the children are wanted in table
    // order: the label must not have been sorted yet, which the assertion on hasbeensorted makes
    // sure of.
    for (auto& c : org->children) {
        frame->ensureinit(c.get());
        if (c->data.description == QStringLiteral("Visual Profiles"))
            profiles = c.get();
    }
    ASSERT_TRUE(profiles);
    frame->buildchildren(profiles);
    ASSERT_EQ(profiles->children.size(), 2u);
    tsiteadminnode* b = profiles->children[0].get();
    tsiteadminnode* a = profiles->children[1].get();
    frame->ensureinit(a);
    frame->ensureinit(b);
    ASSERT_EQ(b->data.description, QStringLiteral("Profile B"));
    ASSERT_FALSE(profiles->data.hasbeensorted);
    // b is the row that will move and org one that will not; the focus goes to b.
    select({b, org});

    // Opening the label sorts it, and Profile B moves from row 0 to row 1. A selection kept by row
    // number would now mark Profile A, which has taken row 0.
    frame->setexpanded(profiles, true);

    ASSERT_EQ(profiles->children[0].get(), a);
    ASSERT_EQ(profiles->children[1].get(), b);
    QItemSelectionModel* sel = frame->vtree->selectionModel();
    EXPECT_TRUE(sel->isSelected(frame->model->indexof(b)));
    EXPECT_FALSE(sel->isSelected(frame->model->indexof(a)));
    EXPECT_TRUE(sel->isSelected(frame->model->indexof(org)));
    EXPECT_EQ(frame->focusednode(), b);
    // The nodes come back in tree order, the organisation ahead of the profile below it, though
    // they were selected the other way round.
    EXPECT_EQ(frame->selectednodes(), (std::vector<tsiteadminnode*>{org, b}));
    EXPECT_EQ(frame->getselectedcount(), 2);
}

TEST_F(SiteAdminNavigation, LabelsFirstProfilesByTypeNamesByLocale)
{
    // Bare nodes outside the tree, with just the four fields set that these comparisons turn on.
    const auto node = [](bool data, std::uint8_t kind, std::uint8_t type, const char* text) {
        tsiteadminnode n;
        n.data.datanode = data;
        n.data.dataorigin = kind;
        n.data.profiletype = type;
        n.data.description = QString::fromLatin1(text);
        return n;
    };
    tsiteadminnode label = node(false, dolabel, 0, "Zed"), user = node(true, douser, 0, "Abe");
    tsiteadminnode alpha = node(true, doorgprofile, 2, "Alpha"), zulu = node(true, doorgprofile, 0, "Zulu");
    tsiteadminnode lower = node(true, douser, 0, "abc"), upper = node(true, douser, 0, "ABC");
    // The names are chosen to go against the expected order: Zed the label comes before Abe the
    // user, and Zulu of type 0 before Alpha of type 2. A comparison by name alone would fail both.
    EXPECT_LT(frame->vtreeCompareNodes(&label, &user), 0);
    EXPECT_GT(frame->vtreeCompareNodes(&user, &label), 0);
    EXPECT_LT(frame->vtreeCompareNodes(&zulu, &alpha), 0);
    // Which of abc and ABC comes first is left to the locale. What is required is that they are
    // not equal and that swapping them turns the sign, as a sort needs a consistent order.
    const int cased = frame->vtreeCompareNodes(&lower, &upper);
    EXPECT_NE(cased, 0);
    EXPECT_EQ(frame->vtreeCompareNodes(&upper, &lower), -cased);
}

TEST_F(SiteAdminNavigation, TheSameLetterCyclesThroughSiblings)
{
    level = ulorg;
    load();
    frame->show();
    tsiteadminnode* users = child(frame->root.get(), "Users"); // agentuser extuser orguser seven sup
    frame->setexpanded(users, false);
    frame->setfocusednode(users);
    const auto focused = [this] { return frame->focusednode() ? frame->focusednode()->data.description : QString(); };
    // On a label: it opens and the search starts at its first child.
    QTest::keyClick(frame->vtree, Qt::Key_O);
    EXPECT_TRUE(users->expanded);
    EXPECT_EQ(focused(), QStringLiteral("orguser"));
    QTest::keyClick(frame->vtree, Qt::Key_S);
    EXPECT_EQ(focused(), QStringLiteral("seven"));
    QTest::keyClick(frame->vtree, Qt::Key_S);
    EXPECT_EQ(focused(), QStringLiteral("sup"));
    // From sup, the last child, the search wraps round to the start and comes to seven again,
    // since no name before it begins with s.
    QTest::keyClick(frame->vtree, Qt::Key_S);
    EXPECT_EQ(focused(), QStringLiteral("seven"));
    // No sibling begins with q, so the focus stays. A space and a tab are not taken as letters at
    // all, and vtreeKeyPress returns false for them.
    QTest::keyClick(frame->vtree, Qt::Key_Q);
    EXPECT_EQ(focused(), QStringLiteral("seven"));
    EXPECT_FALSE(frame->vtreeKeyPress(QLatin1Char(' ')));
    EXPECT_FALSE(frame->vtreeKeyPress(QChar(9)));
    EXPECT_EQ(focused(), QStringLiteral("seven"));
    EXPECT_EQ(frame->getselectedcount(), 1);
}

TEST_F(SiteAdminNavigation, ARunOfFocusChangesIsReportedOnce)
{
    level = ulorg;
    load();
    tsiteadminnode* users = child(frame->root.get(), "Users");
    // Set back to zero because loading and opening the tree may have moved the focus already.
    focusreports = 0;
    // Five moves without returning to the event loop: the timer is running but has not fired, so
    // nothing has been reported yet. The one report that follows belongs to the last of them,
    // child 4, which is sup with id 100.
    for (int i = 0; i < 5; ++i)
        frame->setfocusednode(users->children[size_t(i)].get());
    EXPECT_EQ(focusreports, 0);
    EXPECT_TRUE(frame->focuschangetimer->isActive());
    VO_TRY_COMPARE(focusreports, 1);
    EXPECT_FALSE(frame->focuschangetimer->isActive());
    const tMydata r = frame->activerecord();
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.description, QStringLiteral("sup"));
    EXPECT_EQ(r.id, 100u);
    EXPECT_EQ(r.orgid, 17u);
    EXPECT_EQ(r.editmode, emuserfull);
    EXPECT_TRUE(r.sqlid.isEmpty()); // not one of the copied fields
}

TEST_F(SiteAdminNavigation, FindDragPermissionAndRemovingTheOnlyChild)
{
    level = ulsystem;
    load();
    tsiteadminnode* agentx = child(agents(), "Agent X");
    tsiteadminnode* agentusers = child(agentx, "Users");
    tsiteadminnode* orgusers = child(orgy(), "Users");
    // The search text need not be a whole name or match in case: ORG finds the second user. A text
    // that fits no child gives a null pointer.
    EXPECT_EQ(frame->finddatanode(orgusers, QStringLiteral("ORG")), orgusers->children[1].get());
    EXPECT_EQ(frame->finddatanode(orgusers, QStringLiteral("nobody")), nullptr);
    EXPECT_EQ(frame->finddatanode(child(orgy(), "Visual Profiles"), QStringLiteral("x")), nullptr);

    select({});
    EXPECT_TRUE(frame->vtreeDragAllowed());
    select({agentx, orgusers->children[0].get()});
    EXPECT_TRUE(frame->vtreeDragAllowed());
    // A single label among the selected nodes is enough to forbid the drag, as is the root. Data
    // nodes of different kinds may go together, and an empty selection counts as allowed.
    select({agentx, agentusers});
    EXPECT_FALSE(frame->vtreeDragAllowed());
    select({frame->root.get()});
    EXPECT_FALSE(frame->vtreeDragAllowed());

    select({agentusers->children[0].get()});
    // Removes the focused node. It was the only child, so there is no sibling to take the focus
    // and it goes up to the label, which stays in the tree without children.
    frame->removeupdate();
    EXPECT_EQ(frame->focusednode(), agentusers);
    EXPECT_TRUE(agentusers->children.empty());
}

TEST_F(SiteAdminNavigation, InsertAndRenameFollowTheTables)
{
    level = ulorg;
    load();
    tsiteadminnode* users = child(frame->root.get(), "Users");
    frame->setfocusednode(users->children[2].get());
    // The row has to be in the table before insertupdate is called, which is given just the name;
    // the id 109 found in the node below comes from this row.
    session.ds->systemdb->execute(
        QStringLiteral("INSERT INTO SA_user VALUES (109,'bella',1,1,17,'F',0,0,'','','')"));
    frame->insertupdate(QStringLiteral("bella"));
    ASSERT_EQ(users->children.size(), 6u);
    ASSERT_TRUE(frame->focusednode());
    EXPECT_EQ(frame->focusednode()->data.description, QStringLiteral("bella"));
    EXPECT_EQ(frame->focusednode()->data.id, 109u);
    // Sorted into place between agentuser and extuser, and not appended.
    EXPECT_EQ(users->children[1].get(), frame->focusednode());

    // The name has 4 + 60 = 64 characters and is cut to 50 in the node. Beginning with z it sorts
    // behind sup, so the node moves to the end and the focus goes with it.
    frame->renameupdate(QStringLiteral("zora") + QString(60, QLatin1Char('z')));
    EXPECT_EQ(frame->focusednode()->data.description.size(), 50);
    EXPECT_EQ(users->children.back().get(), frame->focusednode());
}

} // namespace
