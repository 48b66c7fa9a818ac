/*
 * Holds the access entries of one account as top nodes with children and turns them back into
 * pairs of kind and id. The owner sets level and agentid, then calls clear, addrow for the rows
 * and finishload, after which addrow takes nothing more. At system level the top nodes are agents
 * and the access itself lies in their children; at agent level the top nodes are the entries.
 * While fullaccess is set, one node stands for everything, and addrow, addclients and deletenode
 * leave the list alone.
 */
#include "admin/videoaccesslist.h"

#include "foundation/strfunc_xml.h"

#include <algorithm>

namespace {

const QString kunlimitedsystem = QStringLiteral("Unlimited System Access");
const QString kunlimitedagent = QStringLiteral("Unlimited Agent Access");
const QString kunlimited = QStringLiteral("Unlimited Access");

std::uint32_t u32(const QVariant& v)
{
    // Text that is no number, or a number too large, becomes 0 instead of being cut to 32 bits:
    // 4294967296 gives 0, not a wrapped value.
    bool ok = false;
    const qulonglong n = v.toULongLong(&ok);
    return ok && n <= 0xFFFFFFFFull ? std::uint32_t(n) : 0;
}

} // namespace

QString avideoaccesslist::cut30(const QString& text)
{
    return text.trimmed().left(30);
}

bool avideoaccesslist::toplessthan(const avsanode& a, const avsanode& b)
{
    return a.data.description.compare(b.data.description, Qt::CaseInsensitive) < 0;
}

bool avideoaccesslist::childlessthan(const tVSAData& a, const tVSAData& b)
{
    // The kind is put in front of the name, so entries are grouped by kind first: "1Zeta" comes
    // before "2Alpha".
    const QString ta = QString::number(int(a.idtype)) + a.description;
    const QString tb = QString::number(int(b.idtype)) + b.description;
    return ta.compare(tb, Qt::CaseInsensitive) < 0;
}

void avideoaccesslist::clear()
{
    // level and agentid stay as they are, so a reload for the same account need not set them
    // again.
    nodes.clear();
    fullaccess = false;
    floaded = false;
}

void avideoaccesslist::sorttop()
{
    // The sort is stable, so nodes whose names differ only in case keep their order.
    if (nodes.size() >= 2)
        std::stable_sort(nodes.begin(), nodes.end(), toplessthan);
}

void avideoaccesslist::sortchildren(avsanode& n)
{
    if (n.children.size() >= 2)
        std::stable_sort(n.children.begin(), n.children.end(), childlessthan);
}

bool avideoaccesslist::addrow(const QVariant& linktype, const QVariant& parentid, const QVariant& parentname,
                              const QVariant& clientid, const QVariant& clientname)
{
    if (floaded || fullaccess)
        return false;
    bool ok = false;
    const int link = linktype.toInt(&ok);
    if (!ok || link < 0 || link > 2)
        return false; // an unknown kind of entry
    if (level == vsasystem) {
        // An unlimited row replaces whatever was gathered before it, and fullaccess makes the
        // following calls return at once.
        if (link == 0) {
            nodes.clear();
            nodes << avsanode{tVSAData{lidsystem, 0, kunlimitedsystem, 0, false, false}, {}};
            fullaccess = true;
            return false;
        }
        const std::uint32_t parent = u32(parentid);
        // Only the last node is compared, so rows of one agent must come together; if they were
        // scattered, the agent would appear more than once.
        if (nodes.isEmpty() || nodes.last().data.id != parent)
            nodes << avsanode{tVSAData{lidagent, parent, cut30(parentname.toString()), 0, false, true}, {}};
        avsanode& agent = nodes.last();
        // Once an agent is unlimited, its further rows are accepted but add nothing. With rows
        // ordered by linktype, the unlimited row (1) precedes the organisations (2), so it stays
        // the agent's only child.
        if (!agent.data.unlimited) {
            tVSAData child{alevelids(link), u32(clientid), QString(), parent, false, false};
            if (link == 1) {
                child.description = kunlimitedagent;
                agent.data.unlimited = true;
                agent.data.sortneeded = false;
            } else {
                child.description = cut30(clientname.toString());
            }
            agent.children << child;
        }
        return true;
    }
    if (level == vsaagent) {
        if (link == 1) {
            nodes.clear();
            nodes << avsanode{tVSAData{lidagent, u32(clientid), kunlimited, 0, false, false}, {}};
            fullaccess = true;
            return false;
        }
        nodes << avsanode{tVSAData{alevelids(link), u32(clientid), cut30(clientname.toString()), u32(parentid), false, false},
                          {}};
        return true;
    }
    return false;
}

void avideoaccesslist::finishload()
{
    floaded = true;
    sorttop();
    // Nodes have children at system level only, so nothing else needs sorting below the top.
    if (level == vsasystem)
        for (avsanode& n : nodes) {
            sortchildren(n);
            n.data.sortneeded = false;
        }
}

void avideoaccesslist::addclients(const QString& payload)
{
    if (fullaccess)
        return;
    QStringList elements;
    expandxml(payload, elements);
    bool resort = false;
    for (const QString& element : elements) {
        const int kind = getxmltag(element, 1).toInt();
        const std::uint32_t id = u32(getxmltag(element, 2));
        const QString name = getxmltag(element, 3);
        const std::uint32_t parent = u32(getxmltag(element, 4));
        const QString parentname = getxmltag(element, 5);
        // The payload has its own kind numbers: 2 becomes a lidagent entry and 4 a lidorg entry.
        // Elements of another kind are skipped.
        if (kind != 2 && kind != 4)
            continue;
        if (level == vsasystem) {
            // The whole list is searched here, unlike in addrow, because the nodes are sorted by
            // name and the payload may come in any order.
            auto it = std::find_if(nodes.begin(), nodes.end(), [&](const avsanode& n) { return n.data.id == parent; });
            if (it == nodes.end()) {
                nodes << avsanode{tVSAData{lidagent, parent, cut30(parentname), 0, false, true}, {}};
                it = nodes.end() - 1;
                resort = true;
            }
            avsanode& agent = *it;
            // An agent node just created has no children and is not unlimited, so it cannot be
            // skipped here and never stays empty.
            const bool listed = std::any_of(agent.children.begin(), agent.children.end(),
                                            [&](const tVSAData& c) { return c.id == id; });
            if (agent.data.unlimited || listed)
                continue;
            if (kind == 2) {
                // Unlimited access covers the agent's single organisations, so they are replaced
                // by the one entry.
                agent.children.clear();
                agent.children << tVSAData{lidagent, id, kunlimitedagent, parent, false, false};
                agent.data.unlimited = true;
                agent.data.sortneeded = false;
            } else {
                agent.children << tVSAData{lidorg, id, cut30(name), parent, false, false};
                agent.data.sortneeded = true;
            }
        } else if (level == vsaagent) {
            if (kind != 4 || parent != agentid)
                continue; // only organisations of the account's own agent
            const bool listed =
                std::any_of(nodes.begin(), nodes.end(), [&](const avsanode& n) { return n.data.id == id; });
            if (!listed) {
                nodes << avsanode{tVSAData{lidorg, id, cut30(name), parent, false, false}, {}};
                resort = true;
            }
        }
    }
    // Sorting waits until the loop is done, and happens only if a top node was added. Children are
    // sorted only for agents flagged above.
    if (resort)
        sorttop();
    for (avsanode& n : nodes) {
        if (level == vsasystem && n.data.sortneeded)
            sortchildren(n);
        n.data.sortneeded = false;
    }
}

void avideoaccesslist::toggleunlimited()
{
    // Switching off leaves an empty list; the entries from before switching on are not kept.
    const bool was = fullaccess;
    nodes.clear();
    if (!was) {
        if (level == vsasystem)
            nodes << avsanode{tVSAData{lidsystem, 0, kunlimitedsystem, 0, false, false}, {}};
        else
            nodes << avsanode{tVSAData{lidagent, agentid, kunlimited, 0, false, false}, {}};
    }
    fullaccess = !was;
}

std::pair<int, int> avideoaccesslist::deletenode(int top, int child)
{
    if (fullaccess || top < 0 || top >= nodes.size())
        return {-1, -1};
    // count is the size before the removal. With three entries, deleting index 1 keeps 1, where
    // the next entry has moved in, while deleting index 2 gives 1.
    const auto sibling = [](int at, int count) { return at + 1 < count ? at : at - 1; };
    if (child >= 0) {
        avsanode& agent = nodes[top];
        if (child >= agent.children.size())
            return {-1, -1};
        // The last child is not removed alone: control falls through and removes the agent too, so
        // no agent is left without children.
        if (agent.children.size() > 1) {
            agent.children.removeAt(child);
            return {top, sibling(child, int(agent.children.size()) + 1)};
        }
    }
    if (nodes.size() == 1) {
        nodes.clear();
        return {-1, -1};
    }
    const int count = int(nodes.size());
    nodes.removeAt(top);
    return {sibling(top, count), -1};
}

QString avideoaccesslist::buildaccesslist() const
{
    QList<std::pair<int, std::uint32_t>> pairs;
    // Full access is written as one pair: 0 and 0 at system level, otherwise 1 and the account's
    // agent.
    if (fullaccess)
        pairs << (level == vsasystem ? std::pair<int, std::uint32_t>{0, 0} : std::pair<int, std::uint32_t>{1, agentid});
    else if (level == vsasystem)
        for (const avsanode& n : nodes)
            for (const tVSAData& c : n.children)
                pairs << std::pair<int, std::uint32_t>{int(c.idtype), c.id};
    else
        for (const avsanode& n : nodes)
            pairs << std::pair<int, std::uint32_t>{int(n.data.idtype), n.data.id};
    QString list;
    // The text length so far serves as the tag number, so the first tag is A0 and later ones get
    // larger numbers as the text grows.
    for (const auto& [kind, id] : pairs)
        list = addxmltag(list, QStringLiteral("A") + QString::number(list.size()),
                         buildxmlstr({QString::number(kind), QString::number(id)}, QStringLiteral("D")));
    return list;
}
