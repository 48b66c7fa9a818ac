// The tree's popup menu: which entries the operator's levels and the focused
// node show.

#include "siteadmin_fixture.h"

#include "admin/siteadminfunc.h"
#include "admin/userconnectfrm.h"

#include <QAction>
#include <QMenu>

namespace {

// The list arrives by value, so the sort leaves the caller's copy alone. Comparing sorted lists
// ignores menu order but still catches a missing, extra or repeated entry.
QStringList popupsorted(QStringList l)
{
    l.sort();
    return l;
}

// Calls the rule popupvisibleentries directly with hand-made states, without a frame or a tree. A
// row gives the full expected set, so an entry that appears by mistake fails just as a missing one
// does.
TEST(SiteAdminPopupRule, EntriesFollowLevelsAndNode)
{
    // ufadmin is a bit position, not a mask, so it has to be shifted before it can go into the
    // functions field. Rows with 0 there describe an operator without that bit.
    const std::uint16_t admin = 1u << ufadmin;
    struct acase
    {
        const char* name;
        bool focused;
        std::uint8_t kind, userlevel, functionlevel;
        std::uint16_t functions;
        bool datanode;
        int usertype;
        bool ownname;
        std::uint8_t editlevel;
        // Order does not matter, but the spelling must match the menu caption exactly, down to the
        // space at the end of "Video Server Access ".
        QStringList shown;
    };
    // The three go together in the table. Focused rows with fladministrator have them, apart from
    // the label row, while the supervisor and operator rows do not.
    const QStringList ned{"New", "Edit", "Delete"};
    // Some rows are meant to be read in pairs. "no focus" and "system agent" differ in the focused
    // flag alone, and that empties the menu. "org admin on a user" and "org supervisor on a user"
    // differ in the function level alone, which costs the supervisor New, Edit, Delete and Change
    // Password. The next row gets Change Password back without the admin bit, with ownname set.
    const std::vector<acase> cases = {
        {"no focus", false, doagent, ulsystem, fladministrator, admin, true, 0, false, ulsystem, {}},
        {"system agent", true, doagent, ulsystem, fladministrator, admin, true, 0, false, ulsystem,
         ned + QStringList{"Exports", "Soft-Lock", "Preferred Host Settings", "Map Management"}},
        {"system agents label", true, doagent, ulsystem, fladministrator, 0, false, 0, false, ulsystem,
         ned + QStringList{"Exports", "Soft-Lock"}},
        {"org admin on a user", true, douser, ulorg, fladministrator, admin, true, 1, false, ulorg,
         ned + QStringList{"User", "Monitor Assets", "Manage Assets", "Change Password"}},
        {"org supervisor on a user", true, douser, ulorg, flsupervisor, admin, true, 1, false, ulorg,
         {"User", "Monitor Assets", "Manage Assets"}},
        {"system supervisor without admin, own name", true, douser, ulsystem, flsupervisor, 0, true, 1, true, ulorg,
         {"User", "Monitor Assets", "Manage Assets", "Change Password"}},
        {"video server user", true, douser, ulsystem, fladministrator, admin, true, 7, false, ulorg,
         ned + QStringList{"User", "Video Server Access ", "Change Password", "Exports", "Soft-Lock"}},
        {"technician", true, douser, ulagent, fladministrator, admin, true, 8, false, ulorg,
         ned + QStringList{"User", "Change Password", "Exports", "Soft-Lock"}},
        {"gsm modem", true, douser, ulsystem, fladministrator, admin, true, 9, false, ulorg,
         ned + QStringList{"User", "Monitor Assets", "Manage Assets", "SMS Account Manage", "Change Password",
                           "User Profile Management", "Computer Links", "Exports", "Soft-Lock"}},
        {"system org", true, doorg, ulsystem, fladministrator, admin, true, 0, false, ulagent,
         ned + QStringList{"Monitor Assets", "Manage Assets", "Computer Links", "Preferred Host Settings",
                           "Map Management", "Organisation Setup", "Exports", "Soft-Lock", "Areas and Points of Interest"}},
        {"org root of an org operator", true, dosystemorg, ulorg, floperator, 0, false, 0, false, ulorg,
         {"Monitor Assets", "Manage Assets"}},
        {"system user", true, dosystemuser, ulsystem, fladministrator, admin, true, 0, false, ulsystem,
         ned + QStringList{"User", "Map Management", "API Key"}},
        {"agent user gateway", true, doagentuser, ulagent, floperator, 0, true, 10, false, ulagent, {"User"}},
        {"profile", true, doorgprofile, ulagent, fladministrator, admin, true, 0, false, ulorg,
         ned + QStringList{"Monitor Assets", "Manage Assets", "Exports", "Areas and Points of Interest"}},
        {"system root", true, dosystem, ulsystem, floperator, 0, false, 0, false, ulsystem, {"Map Management"}},
        {"label", true, dolabel, ulsystem, fladministrator, admin, false, 0, false, ulsystem, {}},
    };
    for (const acase& c : cases) {
        // A fresh state for each row keeps values of the previous one from leaking in.
        apopupstate s;
        s.focused = c.focused;
        s.kind = c.kind;
        s.userlevel = c.userlevel;
        s.functionlevel = c.functionlevel;
        s.functions = c.functions;
        s.datanode = c.datanode;
        s.usertype = c.usertype;
        s.ownname = c.ownname;
        s.editlevel = c.editlevel;
        EXPECT_EQ(popupsorted(popupvisibleentries(s)), popupsorted(c.shown)) << c.name;
    }
}

class SiteAdminPopup : public SiteAdminFixture
{
protected:
    // The popup handler has to run first, because it sets the visibility for the node focused now.
    // The result covers the captions of popupruleentries, so entries outside the rule, such as
    // Current Connections, do not show up here. A caption without an action is skipped silently,
    // which is why the test below checks that they all exist.
    QStringList visible()
    {
        frame->vtreepopupPopup();
        QStringList out;
        for (const QString& caption : popupruleentries())
            if (QAction* a = frame->popupentry(caption); a && a->isVisible())
                out << caption;
        return out;
    }
};

TEST_F(SiteAdminPopup, TheMenuShowsTheRulesEntriesForTheFocusedNode)
{
    // These hooks stand for the operator: supervisor level, no function bits, and a logon name in
    // capitals although the tree's node is "orguser".
    frame->ffunctionlevel = [] { return std::uint8_t(flsupervisor); };
    frame->fuserfunctions = [] { return std::uint16_t(0); };
    frame->flogonname = [] { return QStringLiteral("ORGUSER"); };
    load();
    frame->vtree->selectionModel()->clear();
    // Stops here if a node is still focused, since the empty menu expected next would then mean
    // nothing.
    ASSERT_EQ(frame->focusednode(), nullptr);
    EXPECT_EQ(visible(), QStringList());
    for (const QString& caption : popupruleentries())
        EXPECT_NE(frame->popupentry(caption), nullptr) << caption.toStdString();
    // The always present entries stay.
    EXPECT_TRUE(frame->popupentry(QStringLiteral("Current Connections"))->isVisible());
    // Read from the inside out: root, Agents, Agent X, Organisations, Org Y, Users.
    tsiteadminnode* users = child(child(child(child(child(frame->root.get(), QStringLiteral("Agents")),
                                                     QStringLiteral("Agent X")),
                                               QStringLiteral("Organisations")),
                                         QStringLiteral("Org Y")),
                                   QStringLiteral("Users"));
    // ORGUSER and orguser count as the same name, so Change Password is offered although the
    // operator has no admin bit.
    select({child(users, QStringLiteral("orguser"))});
    EXPECT_EQ(popupsorted(visible()), popupsorted({"User", "Monitor Assets", "Manage Assets", "Change Password"}));
    // The same frame is used again, so entries shown for the previous node must be hidden by the
    // handler, not just left as they were.
    select({child(users, QStringLiteral("seven"))});
    EXPECT_EQ(popupsorted(visible()), QStringList{"User"});
    EXPECT_EQ(frame->popupentry(QStringLiteral("New"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
}

TEST_F(SiteAdminPopup, ConnectionTimesOpensOneHistoryWindowForTheFocusedUser)
{
    load();
    tsiteadminnode* users = child(child(child(child(child(frame->root.get(), QStringLiteral("Agents")),
                                                     QStringLiteral("Agent X")),
                                               QStringLiteral("Organisations")),
                                         QStringLiteral("Org Y")),
                                   QStringLiteral("Users"));
    tsiteadminnode* user = child(users, QStringLiteral("orguser"));
    select({user});
    // userconnectform is a global. A window left over from elsewhere would make the checks on
    // opening pointless.
    ASSERT_EQ(userconnectform, nullptr);
    frame->popupentry(QStringLiteral("Connection Times"))->trigger();
    ASSERT_NE(userconnectform, nullptr);
    Tuserconnectform* first = userconnectform;
    EXPECT_EQ(first->windowTitle(), user->data.description + QStringLiteral(" User Connections"));
    frame->popupentry(QStringLiteral("Connection Times"))->trigger();
    // The second trigger must reuse the open window, so the pointer has to stay the same.
    EXPECT_EQ(userconnectform, first);
    // The global outlives the test, so the window is deleted here and the pointer cleared.
    // Otherwise a later run would find a dangling pointer.
    delete userconnectform;
    userconnectform = nullptr;
}

} // namespace
