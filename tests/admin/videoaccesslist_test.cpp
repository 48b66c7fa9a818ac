// The video server access list: loading, drops, unlimited access, deleting and
// the list sent back.

#include "admin/videoaccesslist.h"
#include "foundation/strfunc_xml.h"

#include <gtest/gtest.h>

namespace {

// A drag element as the administration tree builds it.
QString vaagent(int n, std::uint32_t id, const QString& name)
{
    const QString p = QStringLiteral("A%1").arg(n);
    return addxmltag(QString(), p, buildxmlstr({"2", QString::number(id), name, QString::number(id), name}, p));
}
QString vaorg(int n, std::uint32_t id, const QString& name, std::uint32_t agent, const QString& agentname)
{
    const QString p = QStringLiteral("A%1").arg(n);
    return addxmltag(QString(), p,
                     buildxmlstr({"4", QString::number(id), name, QString::number(agent), agentname}, p));
}

// Top nodes and their children as "text" / "  text".
QStringList vashown(const avideoaccesslist& l)
{
    QStringList out;
    for (const avsanode& n : l.nodes) {
        out << n.data.description;
        for (const tVSAData& c : n.children)
            out << "  " + c.description;
    }
    return out;
}

struct varow
{
    QVariant linktype, parentid, parentname, clientid, clientname;
};

void vaload(avideoaccesslist& l, const std::vector<varow>& rows)
{
    l.clear();
    for (const varow& r : rows)
        if (!l.addrow(r.linktype, r.parentid, r.parentname, r.clientid, r.clientname) && l.fullaccess)
            break;
    l.finishload();
}

TEST(VideoAccessList, LoadsBothLevelsInOrder)
{
    avideoaccesslist sys;
    sys.level = vsasystem;
    vaload(sys, {{2, 5, "Agent X", 18, "zeta org"},
                 {2, 5, "Agent X", 17, "Alpha Org"},
                 {9, 5, "Agent X", 19, "unknown kind"},
                 {2, 3, "  agent b with a name longer than thirty  ", 30, "Org C"},
                 {1, 4, "Agent A", 4, ""},
                 {2, 4, "Agent A", 40, "after unlimited"}});
    EXPECT_EQ(vashown(sys), (QStringList{"Agent A", "  Unlimited Agent Access", "agent b with a name longer tha",
                                         "  Org C", "Agent X", "  Alpha Org", "  zeta org"}));
    EXPECT_FALSE(sys.fullaccess);

    vaload(sys, {{2, 5, "Agent X", 17, "Org"}, {0, 0, "", 0, ""}, {2, 6, "Agent Y", 20, "Org"}});
    EXPECT_EQ(vashown(sys), QStringList{"Unlimited System Access"});
    EXPECT_TRUE(sys.fullaccess);
    EXPECT_EQ(sys.buildaccesslist(), "<A0><D-1>0</D-1><D-2>0</D-2></A0>");

    avideoaccesslist agent;
    agent.level = vsaagent;
    agent.agentid = 5;
    vaload(agent, {{2, 5, "Agent X", 18, "beta"}, {2, 5, "Agent X", 17, "Alpha"}, {QVariant(), 5, "", 1, "null"}});
    EXPECT_EQ(vashown(agent), (QStringList{"Alpha", "beta"}));
    vaload(agent, {{2, 5, "Agent X", 18, "beta"}, {1, 5, "Agent X", 5, ""}});
    EXPECT_EQ(vashown(agent), QStringList{"Unlimited Access"});
    EXPECT_EQ(agent.buildaccesslist(), "<A0><D-1>1</D-1><D-2>5</D-2></A0>");
}

TEST(VideoAccessList, DropsOnASystemLevelList)
{
    avideoaccesslist l;
    l.level = vsasystem;
    vaload(l, {{2, 5, "Agent X", 17, "Org Y"}});
    // An organisation of an unlisted agent brings its agent, sorted.
    l.addclients(vaorg(0, 40, "Org Q", 3, "Agent B") + vaorg(1, 41, "Org P", 3, "Agent B"));
    EXPECT_EQ(vashown(l), (QStringList{"Agent B", "  Org P", "  Org Q", "Agent X", "  Org Y"}));
    // The agent itself replaces its organisations; one of them later changes nothing.
    l.addclients(vaagent(0, 5, "Agent X"));
    l.addclients(vaorg(0, 18, "Org Z", 5, "Agent X"));
    EXPECT_EQ(vashown(l), (QStringList{"Agent B", "  Org P", "  Org Q", "Agent X", "  Unlimited Agent Access"}));
    EXPECT_TRUE(l.nodes[1].data.unlimited);
    // Only the children are sent; each element is named by the length so far.
    const QString first = "<A0><D-1>2</D-1><D-2>41</D-2></A0>";
    ASSERT_EQ(first.size(), 34);
    EXPECT_EQ(l.buildaccesslist(), first + "<A34><D-1>2</D-1><D-2>40</D-2></A34><A70><D-1>1</D-1><D-2>5</D-2></A70>");
}

TEST(VideoAccessList, AnAgentLevelListTakesOnlyItsOwnOrganisations)
{
    avideoaccesslist l;
    l.level = vsaagent;
    l.agentid = 5;
    vaload(l, {});
    l.addclients(vaorg(0, 30, "Other Org", 6, "Agent Y") + vaagent(1, 5, "Agent X") + vaorg(2, 17, "Org Y", 5, "Agent X"));
    l.addclients(vaorg(0, 17, "Org Y", 5, "Agent X"));
    EXPECT_EQ(vashown(l), QStringList{"Org Y"});
    EXPECT_EQ(l.buildaccesslist(), "<A0><D-1>2</D-1><D-2>17</D-2></A0>");
}

TEST(VideoAccessList, DeletingAndUnlimitedAccess)
{
    avideoaccesslist l;
    l.level = vsasystem;
    vaload(l, {{2, 5, "Agent X", 17, "Org A"}, {2, 5, "Agent X", 18, "Org B"}, {2, 5, "Agent X", 19, "Org C"},
               {2, 6, "Agent Y", 20, "Org D"}});
    // A child among others: focus to its next sibling, else the previous one.
    EXPECT_EQ(l.deletenode(0, 1), std::make_pair(0, 1));
    EXPECT_EQ(l.deletenode(0, 1), std::make_pair(0, 0));
    // The only child of one of two agents takes its agent.
    EXPECT_EQ(l.deletenode(1, 0), std::make_pair(0, -1));
    EXPECT_EQ(vashown(l), (QStringList{"Agent X", "  Org A"}));
    // The last organisation of the only agent empties the list.
    EXPECT_EQ(l.deletenode(0, 0), std::make_pair(-1, -1));
    EXPECT_TRUE(l.nodes.isEmpty());
    EXPECT_EQ(l.buildaccesslist(), "");

    l.toggleunlimited();
    EXPECT_EQ(vashown(l), QStringList{"Unlimited System Access"});
    EXPECT_EQ(l.deletenode(0, -1), std::make_pair(-1, -1));
    EXPECT_EQ(vashown(l), QStringList{"Unlimited System Access"});
    l.addclients(vaagent(0, 5, "Agent X"));
    EXPECT_EQ(vashown(l), QStringList{"Unlimited System Access"});
    l.toggleunlimited();
    EXPECT_TRUE(l.nodes.isEmpty());
    EXPECT_FALSE(l.fullaccess);
    EXPECT_EQ(l.buildaccesslist(), "");
}

} // namespace
