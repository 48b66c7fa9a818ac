// The administration tree of each operator level over one fixture: kinds,
// record fields, path keys, child counts and icons of every node.

#include "siteadmin_fixture.h"

namespace {

using SiteAdminTree = SiteAdminFixture;

// Builds the administration tree from fixed rows at each operator level and compares it with an
// expected listing, one line for each node. The level is set before load(), since it decides which
// root and labels appear. Nodes are made in two steps: expanding or buildchildren creates them,
// and ensureinit fills in their record through a shared lookup query, so tests that read a node
// directly do both first. Further tests cover the icon choice, unreadable rows and a node's
// position among its siblings.
TEST_F(SiteAdminTree, SystemLevelShowsTheWholeStructure)
{
    level = ulsystem;
    load();
    // Found by the agent name SYSTEM, not by the id. Its users stand directly under the root, and
    // it is left out of the Agents list.
    EXPECT_EQ(frame->systemagentid, 1u);
    EXPECT_EQ(frame->systemagentname, QStringLiteral("SYSTEM"));
    // The s[] key is the parent's key plus one digit for a label or four for a data node: Agents
    // is 1, Agent X 10000, its Users 100000, agentuser 1000000000. The listing is ordered by name
    // while the key keeps its own numbering: Profile A ends in 0001 yet stands before Profile B
    // with 0000. A changed key, order or count fails the comparison.
    const QStringList expected{
        "0 k9 n em0 el0 [System] id1 a1 o0 s[] c2 i-1",
        "1 k5 n em3 el0 [Users] id0 a1 o0 s[0] c1 i-1",
        "2 k5 d em4 el0 [sup] id100 a1 o0 s[00000] c0 i13",
        "1 k2 n em1 el0 [Agents] id1 a1 o0 s[1] c2 i-1",
        "2 k2 d em2 el0 [Agent X] id5 a5 o0 s[10000] c2 i1",
        "3 k7 n em3 el1 [Users] id5 a5 o0 s[100000] c1 i-1",
        "4 k7 d em4 el1 [agentuser] id101 a5 o0 s[1000000000] c0 i13",
        "3 k4 n em5 el1 [Organisations] id5 a5 o0 s[100001] c2 i-1",
        "4 k4 d em6 el1 [Blocked Org] id18 a5 o18 s[1000010000] c2 i36",
        "5 k3 n em3 el2 [Users] id18 a5 o18 s[10000100000] c0 i-1",
        "5 k8 n em7 el2 [Visual Profiles] id18 a5 o18 s[10000100001] c0 i-1",
        "4 k4 d em6 el1 [Org Y] id17 a5 o17 s[1000010001] c2 i2",
        "5 k3 n em3 el2 [Users] id17 a5 o17 s[10000100010] c3 i-1",
        "6 k3 d em4 el2 [extuser] id103 a5 o17 s[100001000100000] c0 i33",
        "6 k3 d em4 el2 [orguser] id102 a5 o17 s[100001000100001] c0 i22",
        "6 k3 d em4 el2 [seven] id104 a5 o17 s[100001000100002] c0 i42",
        "5 k8 n em7 el2 [Visual Profiles] id17 a5 o17 s[10000100011] c2 i-1",
        "6 k8 d em8 el2 [Profile A] id201 a5 o17 s[100001000110001] c0 i11",
        "6 k8 d em8 el2 [Profile B] id200 a5 o17 s[100001000110000] c0 i12",
        "2 k2 d em2 el0 [Blocked Agent] id6 a6 o0 s[10001] c2 i35",
        "3 k7 n em3 el1 [Users] id6 a6 o0 s[100010] c0 i-1",
        "3 k4 n em5 el1 [Organisations] id6 a6 o0 s[100011] c0 i-1",
    };
    EXPECT_EQ(wholetree(), expected);

    // Names, mapids and profile data as the rows give them, trailing blanks cut.
    tsiteadminnode* org = child(child(child(child(frame->root.get(), "Agents"), "Agent X"), "Organisations"), "Org Y");
    // child() is chained through four levels, so a missing node is caught here before its data is
    // read.
    ASSERT_TRUE(org);
    EXPECT_EQ(org->data.orgname, QStringLiteral("Org Y"));
    EXPECT_EQ(org->data.agentname, QStringLiteral("Agent X"));
    EXPECT_EQ(org->data.mapids, QStringLiteral("2;3"));
    tsiteadminnode* profile = child(child(org, "Visual Profiles"), "Profile B");
    EXPECT_EQ(profile->data.nodeinfo, QStringLiteral("pd"));
    EXPECT_EQ(profile->data.mapids, QStringLiteral("9"));
    EXPECT_EQ(profile->data.profiletype, 2);
    tsiteadminnode* user = child(child(org, "Users"), "extuser");
    EXPECT_TRUE(user->data.externaluser);
    // The same map list as the user's organisation has above.
    EXPECT_EQ(user->data.mapids, QStringLiteral("2;3"));
    EXPECT_EQ(user->data.orgname, QStringLiteral("Org Y"));
    EXPECT_EQ(child(child(org, "Users"), "seven")->data.externaluser, true); // "t" reads as true
    EXPECT_EQ(child(child(org, "Users"), "orguser")->data.externaluser, false);

    // Labels are bold and underlined, data nodes are not.
    const QModelIndex rootindex = frame->model->indexof(frame->root.get());
    EXPECT_TRUE(frame->model->data(rootindex, Qt::FontRole).value<QFont>().underline());
    // An invalid value leaves the font to the view, so data nodes look plain without a font of
    // their own.
    EXPECT_FALSE(frame->model->data(frame->model->indexof(org), Qt::FontRole).isValid());
    EXPECT_EQ(frame->model->data(rootindex, Qt::SizeHintRole).toSize().height(), 21);
}

TEST_F(SiteAdminTree, AgentLevelStartsAtTheLoggedOnAgent)
{
    level = ulagent;
    load();
    // The root describes the logged-on operator, so its expected values are taken from the frame
    // and not from the rows.
    const QString a = QString::number(frame->logonagentid());
    const QString o = QString::number(frame->logonorgid());
    const QString name = frame->logonorgname();
    // This level does not filter by agent: agentuser and Org Y, which stood under agent 5 at
    // system level, appear here under agent 1. The three-argument arg() replaces all places in one
    // pass, so a percent sign in the name cannot disturb the ids.
    const QStringList expected{
        QStringLiteral("0 k6 n em0 el1 [%1] id%2 a%2 o%3 s[] c2 i6").arg(name, a, o),
        "1 k7 n em3 el1 [Users] id0 a1 o0 s[0] c2 i-1",
        "2 k7 d em4 el1 [agentuser] id101 a1 o0 s[00000] c0 i13",
        "2 k7 d em4 el1 [sup] id100 a1 o0 s[00001] c0 i13",
        "1 k4 n em5 el1 [Organisations] id1 a1 o0 s[1] c2 i-1",
        "2 k4 d em6 el1 [Blocked Org] id18 a1 o18 s[10000] c2 i36",
        "3 k3 n em3 el2 [Users] id18 a1 o18 s[100000000] c0 i-1",
        "3 k8 n em7 el2 [Visual Profiles] id18 a1 o18 s[100000001] c0 i-1",
        "2 k4 d em6 el1 [Org Y] id17 a1 o17 s[10001] c2 i2",
        "3 k3 n em3 el2 [Users] id17 a1 o17 s[100010000] c3 i-1",
        "4 k3 d em4 el2 [extuser] id103 a1 o17 s[1000100000000] c0 i33",
        "4 k3 d em4 el2 [orguser] id102 a1 o17 s[1000100000001] c0 i22",
        "4 k3 d em4 el2 [seven] id104 a1 o17 s[1000100000002] c0 i42",
        "3 k8 n em7 el2 [Visual Profiles] id17 a1 o17 s[100010001] c2 i-1",
        "4 k8 d em8 el2 [Profile A] id201 a1 o17 s[1000100010001] c0 i11",
        "4 k8 d em8 el2 [Profile B] id200 a1 o17 s[1000100010000] c0 i12",
    };
    EXPECT_EQ(wholetree(), expected);
    EXPECT_EQ(frame->root->data.agentname, name);
    // The root's agent name comes from the log-on, but its labels carry the name of the SYSTEM
    // row.
    EXPECT_EQ(frame->root->children[0]->data.agentname, QStringLiteral("SYSTEM"));
}

TEST_F(SiteAdminTree, OrganisationLevelListsItsOwnUsersAndProfiles)
{
    level = ulorg;
    load();
    EXPECT_EQ(frame->systemorgid, 17u);
    EXPECT_EQ(frame->systemagentid, 5u);
    const QString a = QString::number(frame->logonagentid());
    const QString o = QString::number(frame->logonorgid());
    // All five users of the table are listed, sup and agentuser included, because the level takes
    // the local rows as they are. In the root line the organisation is the second argument and
    // fills both id and o; the agent is the third.
    const QStringList expected{
        QStringLiteral("0 k10 n em0 el2 [%1] id%2 a%3 o%2 s[] c2 i20").arg(frame->logonorgname(), o, a),
        "1 k3 n em3 el2 [Users] id0 a5 o17 s[0] c5 i-1",
        "2 k3 d em4 el2 [agentuser] id101 a5 o17 s[00000] c0 i13",
        "2 k3 d em4 el2 [extuser] id103 a5 o17 s[00001] c0 i33",
        "2 k3 d em4 el2 [orguser] id102 a5 o17 s[00002] c0 i22",
        "2 k3 d em4 el2 [seven] id104 a5 o17 s[00003] c0 i42",
        "2 k3 d em4 el2 [sup] id100 a5 o17 s[00004] c0 i13",
        "1 k8 n em7 el2 [Visual Profiles] id0 a5 o17 s[1] c2 i-1",
        "2 k8 d em8 el2 [Profile A] id201 a5 o17 s[10000] c0 i11",
        "2 k8 d em8 el2 [Profile B] id200 a5 o17 s[10001] c0 i12",
    };
    EXPECT_EQ(wholetree(), expected);
    EXPECT_EQ(frame->root->children[0]->data.orgname, QStringLiteral("Org Y"));
}

TEST_F(SiteAdminTree, AnOrdinaryUserGetsNoTreeAndNoTables)
{
    level = uluser;
    load();
    EXPECT_FALSE(frame->root);
    // The model has to answer for a missing root as well, with no rows.
    EXPECT_EQ(frame->model->rowCount(), 0);
    // The tables stay closed, so this level reads nothing from them.
    EXPECT_FALSE(frame->agenttable->active());
    EXPECT_FALSE(frame->orgtable->active());
    EXPECT_FALSE(frame->usertable->active());
}

TEST_F(SiteAdminTree, WithoutASystemRowEveryAgentIsListed)
{
    tsarows rows = standardrows();
    // Keeps id 1 but loses the name SYSTEM, so no system agent is found and its id stays 0.
    rows.agents[0] = "1,'HEAD OFFICE',0";
    rows.users << "105,'nobody',1,0,0,'F',0";
    writesatables(*session.ds->systemdb, rows);
    level = ulsystem;
    load();
    EXPECT_EQ(frame->systemagentid, 0u);
    tsiteadminnode* agents = child(frame->root.get(), "Agents");
    ASSERT_TRUE(agents);
    frame->setexpanded(agents, true);
    // HEAD OFFICE, Agent X and Blocked Agent: with no system agent, none is left out.
    EXPECT_EQ(agents->children.size(), 3u);
    // "Users" now lists the users of agent 0.
    tsiteadminnode* users = child(frame->root.get(), "Users");
    frame->setexpanded(users, true);
    ASSERT_EQ(users->children.size(), 1u);
    // The description is blank until the node has been initialised.
    frame->ensureinit(users->children[0].get());
    EXPECT_EQ(users->children[0]->data.description, QStringLiteral("nobody"));
}

TEST(SiteAdminIcons, UsersAndProfilesAsTheTablesGiveThem)
{
    struct row
    {
        int type;
        bool connected, blocked, external;
        int icon;
    };
    // For type 1 the plain icon 13 becomes 20 when connected and 27 when external; type 5 moves by
    // the same steps, 17, 24 and 31. External outranks connected: a blocked user of type 3 has 19,
    // connected 26, and external as well 33. An external user of type 7 breaks the pattern with 42
    // connected and 43 not.
    const row rows[] = {
        {1, false, false, true, 27},  {1, true, false, false, 20}, {1, false, false, false, 13},
        {5, false, false, true, 31},  {5, true, false, false, 24}, {5, false, false, false, 17},
        {7, true, false, true, 42},   {7, false, false, true, 43}, {0, true, false, false, 6},
        {9, false, false, false, 3},  {3, true, true, true, 33},   {3, true, true, false, 26},
        {3, false, true, false, 19},  {2, true, true, true, 32},   {2, true, true, false, 25},
        {8, false, true, false, 18},
    };
    for (const row& r : rows)
        EXPECT_EQ(Tsiteadminframe::setusericon(r.type, r.connected, r.blocked, r.external), r.icon)
            << r.type << r.connected << r.blocked << r.external;
    EXPECT_EQ(Tsiteadminframe::setprofileicon(0), 11);
    EXPECT_EQ(Tsiteadminframe::setprofileicon(1), 34);
    EXPECT_EQ(Tsiteadminframe::setprofileicon(2), 12);
    // A type outside 0 to 2 gives -1, the value the labels carry for no icon.
    EXPECT_EQ(Tsiteadminframe::setprofileicon(3), -1);
}

TEST_F(SiteAdminTree, BadRowsGiveNodesOfWhatCanBeRead)
{
    tsarows rows = standardrows();
    const QString longname(70, QLatin1Char('L'));
    // NULL in the fields, text where numbers belong, a name of 70 letters with trailing blanks,
    // and a name of blanks alone.
    rows.users = {"NULL,NULL,NULL,0,1,NULL,NULL", "'x9','" + longname + "   ','seven',0,1,'maybe','b'",
                  "107,'   ',99,0,1,'1',0"};
    rows.agents << "'abc','',NULL";
    writesatables(*session.ds->systemdb, rows);
    level = ulsystem;
    load();
    // Walks the whole tree first, so that every bad row has been read into its node before the
    // checks.
    const QStringList tree = wholetree();
    ASSERT_FALSE(tree.isEmpty());
    tsiteadminnode* users = child(frame->root.get(), "Users");
    // A bad row still gives its node; none of the three is dropped.
    ASSERT_EQ(users->children.size(), 3u);
    QStringList texts;
    for (auto& c : users->children) {
        // The name of 70 letters is cut to 50, which the comparison after the loop confirms.
        EXPECT_LE(c->data.description.size(), 50);
        texts << c->data.description;
    }
    EXPECT_TRUE(texts.contains(QString(50, QLatin1Char('L'))));
    EXPECT_TRUE(texts.contains(QString()));
    // The failing count of a missing table behaves as no rows.
    session.ds->systemdb->execute(QStringLiteral("DROP TABLE SA_profiles"));
    EXPECT_EQ(frame->getdbcount(QStringLiteral("SELECT count(*) AS RCNT FROM SA_profiles")), 0);
    EXPECT_FALSE(frame->dataexists(QStringLiteral("SELECT * FROM SA_profiles")));
    // A table that does exist gives true, so the false above comes from the missing table.
    EXPECT_TRUE(frame->dataexists(QStringLiteral("SELECT * FROM SA_agents")));
}

TEST_F(SiteAdminTree, TheLookupQueryIsReusedWithinALabelAndReopenedAcrossLabels)
{
    level = ulorg;
    load();
    frame->ensureinit(frame->root.get());
    // Creates the label nodes without initialising anything beneath them, so the lookups counted
    // below are still to come.
    frame->buildchildren(frame->root.get());
    tsiteadminnode* users = frame->root->children[0].get();
    tsiteadminnode* profiles = frame->root->children[1].get();
    frame->buildchildren(users);
    frame->buildchildren(profiles);
    // Taken after the children are built, so any opening done by that does not count.
    const int before = frame->lookupopens;
    frame->ensureinit(users->children[0].get());
    frame->ensureinit(users->children[1].get());
    // Two users under one label share a single opening of the query.
    EXPECT_EQ(frame->lookupopens, before + 1);
    frame->ensureinit(profiles->children[0].get());
    frame->ensureinit(users->children[2].get());
    frame->ensureinit(profiles->children[1].get());
    // Users, profiles, users, profiles: the three changes of label after the first opening cost
    // one more each, which makes four.
    EXPECT_EQ(frame->lookupopens, before + 4);
    // After the switches each node must still hold its own row and not the one the shared query
    // stood on before.
    EXPECT_EQ(users->children[2]->data.description, QStringLiteral("orguser"));
    EXPECT_EQ(profiles->children[1]->data.description, QStringLiteral("Profile B"));
}

} // namespace

// A node's position follows its siblings through a sort, an insert in front
// of it and a removal, each read after the positions were read before.
TEST(SiteAdminNodes, PositionFollowsTheSiblingsAfterEveryChange)
{
    tsiteadminnode parent;
    // Inserts a new node at the given place. The parent owns it; the returned pointer only
    // observes.
    const auto add = [&parent](std::size_t at) {
        auto n = std::make_unique<tsiteadminnode>();
        n->parent = &parent;
        tsiteadminnode* p = n.get();
        parent.children.insert(parent.children.begin() + std::ptrdiff_t(at), std::move(n));
        return p;
    };
    std::vector<tsiteadminnode*> nodes;
    for (std::size_t i = 0; i < 5; ++i)
        nodes.push_back(add(i));
    // Lists positions in order of creation, not of the siblings. Calling it before every change
    // means that a position remembered from the last read would show up as a wrong number.
    const auto positions = [&] {
        std::vector<int> v;
        for (tsiteadminnode* n : nodes)
            v.push_back(n->index());
        return v;
    };
    EXPECT_EQ(positions(), (std::vector<int>{0, 1, 2, 3, 4}));
    // Swaps the owning pointers and not the nodes, so the observers stay valid; the first node is
    // now at place 4.
    std::reverse(parent.children.begin(), parent.children.end());
    EXPECT_EQ(positions(), (std::vector<int>{4, 3, 2, 1, 0}));
    // The new node takes place 0 and moves the other five up by one, so the first node goes from 4
    // to 5.
    nodes.push_back(add(0));
    EXPECT_EQ(positions(), (std::vector<int>{5, 4, 3, 2, 1, 0}));
    parent.children.erase(parent.children.begin() + 2); // nodes[3]
    // Erasing the owner destroyed the node, so its observer must go before positions() is called
    // again.
    nodes.erase(nodes.begin() + 3);
    EXPECT_EQ(positions(), (std::vector<int>{4, 3, 2, 1, 0}));
    // A node no longer among its parent's children stands first, as before.
    tsiteadminnode stray;
    stray.parent = &parent;
    EXPECT_EQ(stray.index(), 0);
    // A node without a parent gives 0 as well.
    EXPECT_EQ(parent.index(), 0);
}
