// The drag selections of the tree, byte for byte, and the checks the drop
// receivers make with them.

#include "siteadmin_fixture.h"

#include "data/siteadminservices.h"
#include "foundation/DnDfunc.h"
#include "foundation/strfunc_xml.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QTreeView>

#include <functional>

namespace {

// Folds a list of kinds into the mask that the builders and checks take, one bit for each kind.
constexpr adataoriginset bits(std::initializer_list<tdataorigin> kinds)
{
    adataoriginset s = 0;
    for (tdataorigin k : kinds)
        s |= dataoriginbit(k);
    return s;
}

// The node pointers belong to the frame's tree and are good only until the tables are loaded
// again, since a load rebuilds the tree.
class SiteAdminDnD : public SiteAdminFixture
{
protected:
    tsiteadminnode *agentx = nullptr, *agentusers = nullptr, *orgy = nullptr, *orgusers = nullptr,
                   *profiles = nullptr, *sup = nullptr;
    void SetUpOnSession() override
    {
        // The load asks the frame's fuserlevel, which returns this member, so it is set first.
        level = ulsystem;
        load();
        // child() opens each node on the way down and passes a null on, so a missing step anywhere
        // in these chains ends as a null pointer and is caught by the one assertion below.
        tsiteadminnode* agents = child(frame->root.get(), "Agents");
        agentx = child(agents, "Agent X");
        agentusers = child(agentx, "Users");
        orgy = child(child(agentx, "Organisations"), "Org Y");
        orgusers = child(orgy, "Users");
        profiles = child(orgy, "Visual Profiles");
        sup = child(child(frame->root.get(), "Users"), "sup");
        ASSERT_TRUE(agentx && agentusers && orgy && orgusers && profiles && sup);
        frame->setexpanded(agentusers, true);
    }
    tsiteadminnode* user(const char* name) { return child(orgusers, name); }
    tsiteadminnode* profile(const char* name) { return child(profiles, name); }
};

TEST_F(SiteAdminDnD, TheWorkedExamplesByteForByte)
{
    // Agent X at 0, a label at 1, Org Y at 2.
    select({agentx, agentusers, orgy});
    EXPECT_EQ(frame->selectedcount(), 3);
    // The number in a tag is the place in the selection, not a count of what was written: the
    // label uses up 1, so Org Y stays A2. Inside come the kind code (1 agent, 2 organisation), the
    // id and the text.
    EXPECT_EQ(frame->buildselecteditems(bits({doagent, doorg})),
              QStringLiteral("<A0><A0-1>1</A0-1><A0-2>5</A0-2><A0-3>Agent X</A0-3></A0>"
                             "<A2><A2-1>2</A2-1><A2-2>17</A2-2><A2-3>Org Y</A2-3></A2>"));
    // This text has kind codes of its own, 2 for an agent and 4 for an organisation, and adds the
    // id and name of the owning agent. An agent is given as its own owner.
    EXPECT_EQ(frame->buildvideoaccessselected(bits({doagent, doorg}), 0u),
              QStringLiteral("<A0><A0-1>2</A0-1><A0-2>5</A0-2><A0-3>Agent X</A0-3><A0-4>5</A0-4><A0-5>Agent X</A0-5></A0>"
                             "<A2><A2-1>4</A2-1><A2-2>17</A2-2><A2-3>Org Y</A2-3><A2-4>5</A2-4><A2-5>Agent X</A2-5></A2>"));
    // One label makes the whole selection invalid, whereas the builders above merely step over it.
    EXPECT_FALSE(frame->validDnDitems(bits({doagent, doorg, doagentuser})));

    select({sup});
    // Without an organisation, the inner tags are a fixed AI-1 and AI-2 instead of carrying the
    // element's number. With one, as in the user list tests below, the element holds just the id.
    EXPECT_EQ(frame->buildselectedusers(bits({dosystemuser, douser, doagentuser})),
              QStringLiteral("<A0><AI-1>100</AI-1><AI-2>sup</AI-2></A0>"));
    EXPECT_TRUE(frame->validDnDitems(bits({douser, dosystemuser, doagentuser}), true));
}

TEST_F(SiteAdminDnD, ALabelAndADataNode)
{
    tsiteadminnode* agents = child(frame->root.get(), "Agents");
    select({agents, agentx});
    EXPECT_FALSE(frame->validDnDitems(bits({doagent})));
    EXPECT_EQ(frame->buildselecteditems(bits({doagent})),
              QStringLiteral("<A1><A1-1>1</A1-1><A1-2>5</A1-2><A1-3>Agent X</A1-3></A1>"));
}

TEST_F(SiteAdminDnD, KindCodesAndOrganisationsOfProfileLinks)
{
    select({profile("Profile A")});
    // The same profile has code 8 here but 3 in the two texts that follow, so the codes of one
    // builder must not be read with the table of another.
    EXPECT_EQ(frame->buildselecteditems(bits({doorgprofile})),
              QStringLiteral("<A0><A0-1>8</A0-1><A0-2>201</A0-2><A0-3>Profile A</A0-3></A0>"));
    EXPECT_EQ(frame->buildprofileselected(bits({doorgprofile}), 17),
              QStringLiteral("<A0><A0-1>3</A0-1><A0-2>201</A0-2></A0>"));
    EXPECT_EQ(frame->buildassetsetupselect(), QStringLiteral("<A0><A0-1>3</A0-1><A0-2>201</A0-2><A0-3>Profile A</A0-3></A0>"));

    // An external user of another organisation qualifies, an ordinary one does not.
    select({user("extuser"), user("orguser")});
    // User 103 is stored as external ('T') and 102 is not ('F'), so for organisation 99 only 103
    // is written. For their own organisation, 17, both are.
    EXPECT_EQ(frame->buildprofileselected(bits({douser, doorgprofile}), 99),
              QStringLiteral("<A0><A0-1>2</A0-1><A0-2>103</A0-2></A0>"));
    EXPECT_EQ(frame->buildprofileselected(bits({douser}), 17),
              QStringLiteral("<A0><A0-1>2</A0-1><A0-2>103</A0-2></A0><A1><A1-1>2</A1-1><A1-2>102</A1-2></A1>"));
    // Here orguser, who is not external, makes the check fail: the next selection keeps extuser,
    // puts Profile B in the other's place and passes.
    EXPECT_FALSE(frame->validuserlinkDnD(bits({douser, doorgprofile}), 17));
    select({user("extuser"), profile("Profile B")});
    EXPECT_TRUE(frame->validuserlinkDnD(bits({douser, doorgprofile}), 17));
    EXPECT_FALSE(frame->validuserlinkDnD(bits({douser, doorgprofile}), 18));
    EXPECT_EQ(frame->determinedndselectedtypes(bits({douser, doorgprofile}), 17, 1), 0b110);
    // The agent's users are administered at agent level: never a profile link.
    select({agentusers->children[0].get()});
    EXPECT_EQ(frame->buildprofileselected(bits({douser, doagentuser}), 0), QString());
}

TEST_F(SiteAdminDnD, UserListsByTypeAndOrganisation)
{
    // orguser: type 3; extuser: type 3, external; seven: type 7, external.
    select({user("extuser"), user("orguser"), user("seven")});
    EXPECT_EQ(frame->buildselectedusers(bits({douser}), 17),
              QStringLiteral("<A0>103</A0><A1>102</A1><A2>104</A2>"));
    EXPECT_EQ(frame->buildselectedusers(bits({douser}), 18), QString());
    EXPECT_EQ(frame->builduseruserselected(bits({douser}), 17, 7), QStringLiteral("<A2>104</A2>"));
    // Nothing comes out for 3, though two of the selected users are stored with type 3. They come
    // out for 2 on the next line, so this argument is not simply the stored type.
    EXPECT_EQ(frame->builduseruserselected(bits({douser}), 17, 3), QString());
    EXPECT_EQ(frame->builduseruserselected(bits({douser}), 17, 2), QStringLiteral("<A0>103</A0><A1>102</A1>"));
    select({profile("Profile A"), profile("Profile B")});
    // Profile B is stored with type 2 and answers to 2; Profile A is stored with type 0 and
    // answers to 1 on the next line. B keeps its place in the selection, hence A1.
    EXPECT_EQ(frame->builduserprofileselected(bits({doorgprofile}), 17, 2), QStringLiteral("<A1>200</A1>"));
    EXPECT_EQ(frame->builduserprofileselected(bits({doorgprofile}), 17, 1), QStringLiteral("<A0>201</A0>"));
}

// The texts are written in place; over a selection long enough for two-digit
// element numbers they read as the tagging functions of the foundation build
// them, element by element.
TEST_F(SiteAdminDnD, ALongSelectionIsTaggedAsTheFoundationTagsIt)
{
    // A std::function, because the lambda has to call itself. A node is initialised before its
    // child count is read.
    const std::function<void(tsiteadminnode*)> expand = [&](tsiteadminnode* n) {
        frame->ensureinit(n);
        if (n->data.storechildcount >= 1)
            frame->setexpanded(n, true);
        for (auto& c : n->children)
            expand(c.get());
    };
    expand(frame->root.get());
    // selectAll reaches only rows under expanded parents, which is why the whole tree is opened
    // first.
    frame->vtree->selectAll();
    const auto nodes = frame->selectednodes();
    ASSERT_GE(nodes.size(), 12u);
    QString items, users, ids;
    // The counter also runs over the labels that are skipped, which keeps the tag numbers equal to
    // the places in the selection.
    for (int n = 0; n < int(nodes.size()); ++n) {
        const tMydata& d = nodes[n]->data;
        if (!d.datanode)
            continue;
        const QString a = QStringLiteral("A") + QString::number(n);
        // Kinds without a code, such as users, get no element in the item text.
        const int code = d.dataorigin == doagent ? 1 : d.dataorigin == doorg ? 2 : d.dataorigin == doorgprofile ? 8 : 0;
        if (code)
            items = addxmltag(items, a, buildxmlstr({QString::number(code), QString::number(d.id), d.description}, a));
        // With every kind allowed, the user list takes any data node, not just users, so this is
        // added outside the test of the code.
        users = addxmltag(users, a, buildxmlstr({QString::number(d.id), d.description}, QStringLiteral("AI")));
        if (d.orgid == 17)
            ids = addxmltag(ids, a, QString::number(d.id));
    }
    // Two-digit element numbers are among them.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("<A1[0-9]><AI-1>")).match(users).hasMatch()) << users.toStdString();
    EXPECT_EQ(frame->buildselecteditems(0xFFFF), items);
    EXPECT_EQ(frame->buildselectedusers(0xFFFF), users);
    EXPECT_EQ(frame->buildselectedusers(0xFFFF, 17), ids);
}

TEST_F(SiteAdminDnD, TheSelectionReadAgainFollowsARenameARemovalAndAReload)
{
    const auto names = [this] {
        QStringList out;
        for (const tsiteadminnode* n : frame->selectednodes())
            out << n->data.description;
        return out;
    };
    select({user("extuser"), user("orguser"), user("seven")});
    ASSERT_EQ(names(), (QStringList{"extuser", "orguser", "seven"}));
    // A rename sorts the siblings again: the selection's order follows them.
    frame->setfocusednode(user("extuser"), false);
    // This changes the node but not the SA_user row, which is why the reload at the end brings the
    // old name back.
    frame->renameupdate(QStringLiteral("zed"));
    EXPECT_EQ(names(), (QStringList{"orguser", "seven", "zed"}));
    // The tag numbers follow the new order: 103 moves from A0 to A2.
    EXPECT_EQ(frame->buildselectedusers(bits({douser}), 17), QStringLiteral("<A0>102</A0><A1>104</A1><A2>103</A2>"));
    // A removed node leaves the selection.
    tsiteadminnode* seven = user("seven");
    // The erase has to stand between beginrows and endrows, so that the view learns of the lost
    // row and drops it from the selection. It also frees the node, so the pointer must not be used
    // afterwards.
    frame->model->beginrows(orgusers, seven->index(), seven->index(), false);
    orgusers->children.erase(orgusers->children.begin() + seven->index());
    frame->model->endrows(false);
    EXPECT_EQ(names(), (QStringList{"orguser", "zed"}));
    // A reload clears the selection and selects the focused record again,
    // under its name in the tables.
    frame->loadtablestimerTimer();
    EXPECT_EQ(names(), QStringList{"extuser"});
    EXPECT_EQ(frame->selectedcount(), 1);
}

TEST_F(SiteAdminDnD, OpeningARequestorAndTheEmptySelection)
{
    select({orgy});
    // Org Y has id 17, so the pair 2 and 17 names the organisation itself and is refused; a change
    // in either number lets it through.
    EXPECT_FALSE(frame->validopenrequestorDnD(2, 17));
    EXPECT_TRUE(frame->validopenrequestorDnD(1, 17));
    EXPECT_TRUE(frame->validopenrequestorDnD(2, 18));
    select({orgy, user("orguser")});
    // The id is 99 here, so it is the second node that makes the selection unfit.
    EXPECT_FALSE(frame->validopenrequestorDnD(2, 99));
    select({agentx});
    EXPECT_FALSE(frame->validopenrequestorDnD(2, 99));
    // The SMS account form of agent 5 takes its organisation, not one of another agent.
    select({orgy});
    EXPECT_TRUE(frame->validvideoaccessDnD(bits({doorg}), 5u));
    EXPECT_FALSE(frame->validvideoaccessDnD(bits({doorg}), 6u));
    EXPECT_TRUE(frame->validassetsetupDnD());

    select({});
    // With nothing selected, each of these checks says yes, even the pair 2 and 17 refused above.
    // A yes therefore does not promise that there is anything to drop: the texts below are all
    // empty.
    EXPECT_TRUE(frame->validDnDitems(bits({doorg}), true));
    EXPECT_TRUE(frame->validvideoaccessDnD(bits({doorg}), 5u));
    EXPECT_TRUE(frame->validuserlinkDnD(bits({douser}), 17));
    EXPECT_TRUE(frame->validopenrequestorDnD(2, 17));
    EXPECT_TRUE(frame->validassetsetupDnD());
    for (const QString& text : {frame->buildselecteditems(0xFFFF), frame->buildprofileselected(0xFFFF, 17),
                                frame->buildassetsetupselect(), frame->buildvideoaccessselected(0xFFFF, 0u),
                                frame->buildselectedusers(0xFFFF), frame->buildselectedusers(0xFFFF, 17)})
        EXPECT_TRUE(text.isEmpty());
}

TEST_F(SiteAdminDnD, TheFrameIsTheRegisteredDragSourceWhileItLives)
{
    EXPECT_EQ(siteadminservices(), frame.get());
    select({orgy});
    // The index list passed in is empty and data still comes back, because the model takes what is
    // dragged from the tree's selection. The caller owns the result.
    std::unique_ptr<QMimeData> data(frame->model->mimeData({}));
    ASSERT_TRUE(data);
    // The data leads back to the tree it came from, so a receiver can tell its source.
    EXPECT_EQ(GetTreeFromDataObject(data.get()), frame->tree());
    EXPECT_EQ(frame->getorgname(17).name, QStringLiteral("Org Y"));
    EXPECT_EQ(frame->getorgname(17).agentid, 5u);
    // An unknown organisation is reported with agent 0 rather than as an error.
    EXPECT_EQ(frame->getorgname(99).agentid, 0u);
    select({frame->root.get()});
    // The root alone cannot be dragged, so there is no data at all.
    EXPECT_EQ(frame->model->mimeData({}), nullptr);
    // Freeing the frame must also withdraw its registration, or later callers would reach a dead
    // object. The reset in TearDown then finds nothing left to free.
    frame.reset();
    EXPECT_EQ(siteadminservices(), nullptr);
}

} // namespace
