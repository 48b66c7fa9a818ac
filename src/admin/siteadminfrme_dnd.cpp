// What the site administration tree's selection may be dropped on, and the
// tagged lists the drop receivers read or forward to the service. Every
// method reads the current selection in tree order; a node's element number
// is its position in that walk, whether it qualifies or not.

#include "admin/siteadminfrme.h"

#include "data/faultlog.h"
#include "foundation/strfunc_xml.h"
#include "platform/db/dataset.h"

#include <QTreeView>

#include <charconv>
#include <initializer_list>

namespace {

// The set is a bit mask with one bit per kind. With kinds 5 (bits 0 and 2), kind 2 tests 5 & 4 and
// is in, while kind 1 tests 5 & 2 and is out. Kinds from 16 up are refused before the shift, which
// would be undefined for a count as wide as the integer.
bool inset(adataoriginset kinds, std::uint8_t kind)
{
    return kind < 16 && (kinds & (1u << kind)) != 0;
}

QString num(std::uint32_t v)
{
    return QString::number(v);
}

// The texts below are written in place, without a string made and dropped
// for every tag: the drop receivers ask for them at every move of a drag,
// over selections of thousands of nodes.

void appendnumber(QString& out, qint64 v)
{
    // The longest qint64 takes 20 characters, a sign and 19 digits, so to_chars cannot run out of
    // room. It writes no terminator, hence the length taken from the end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(QLatin1StringView(digits, end - digits));
}

// prefix, then n when n >= 0, then "-" and sub when sub > 0.
void appendname(QString& out, QStringView prefix, int n, int sub)
{
    // Prefix A with n 3 and sub 2 gives A3-2; with sub 0 it gives A3. Prefix AI with n -1 and sub
    // 1 gives AI-1.
    out.append(prefix);
    if (n >= 0)
        appendnumber(out, n);
    if (sub > 0) {
        out.append(QLatin1Char('-'));
        appendnumber(out, sub);
    }
}

void opentag(QString& out, QStringView prefix, int n, int sub = 0)
{
    out.append(QLatin1Char('<'));
    appendname(out, prefix, n, sub);
    out.append(QLatin1Char('>'));
}

void closetag(QString& out, QStringView prefix, int n, int sub = 0)
{
    out.append(QLatin1String("</"));
    appendname(out, prefix, n, sub);
    out.append(QLatin1Char('>'));
}

// The numbered list buildxmlstr writes under the name prefix + n: each item
// tagged prefix n "-" its place from 1.
void appendlist(QString& out, QStringView prefix, int n, std::initializer_list<QStringView> items)
{
    // The items are views, not copies. A string built inside the caller's braces lives until the
    // calling statement ends, which is long enough because nothing is kept after the loop. With n
    // 4 and two items the tags are named A4-1 and A4-2.
    int sub = 0;
    for (const QStringView item : items) {
        ++sub;
        opentag(out, prefix, n, sub);
        out.append(item);
        closetag(out, prefix, n, sub);
    }
}

} // namespace

QObject* Tsiteadminframe::tree() const
{
    return vtree;
}

// Counts every selected node, including those a validator would refuse or a builder would leave
// out.
int Tsiteadminframe::selectedcount() const
{
    return int(selectednodes().size());
}

// Stops at the first node that fails. An empty selection gives true, so the validators built on
// this accept it, and a receiver that needs at least one node must check selectedcount as well.
bool Tsiteadminframe::selectedqualify(const std::function<bool(const tsiteadminnode*)>& test)
{
    for (const tsiteadminnode* n : selectednodes())
        if (!test(n))
            return false;
    return true;
}

// The shared frame of the builders. The callback appends the inner text to out and returns whether
// the node belongs in the list; it may write before refusing, since the text is cut back. It must
// only append, because start marks a position in the same string.
QString Tsiteadminframe::buildeach(const std::function<bool(QString& out, const tsiteadminnode*, int n)>& element)
{
    QString result;
    int n = 0;
    for (const tsiteadminnode* node : selectednodes()) {
        // Appended in place: remaking the whole text for every element made a
        // large selection's text quadratic in its length.
        const qsizetype start = result.size();
        opentag(result, u"A", n);
        if (element(result, node, n))
            closetag(result, u"A", n);
        else
            result.truncate(start);
        // Counted for refused nodes too: with three nodes selected and the middle one refused, the
        // result holds A0 and A2 with no A1.
        ++n;
    }
    return result;
}

// ---------------------------------------------------------------- validators

bool Tsiteadminframe::validDnDitems(adataoriginset kinds, bool singleonly)
{
    try {
        const auto nodes = selectednodes();
        // singleonly sets an upper limit only; an empty selection passes here and through the loop
        // below.
        if (singleonly && nodes.size() > 1)
            return false;
        for (const tsiteadminnode* n : nodes)
            if (!n->data.datanode || !inset(kinds, n->data.dataorigin))
                return false;
        return true;
    } catch (const std::exception& e) {
        fault(QStringLiteral("validDnDitems"), &e);
        return false;
    }
}

bool Tsiteadminframe::validvideoaccessDnD(adataoriginset kinds, std::optional<std::uint32_t> agentlink)
{
    try {
        // No agent link and a link of 0 mean the same: nodes of any agent pass.
        const std::uint32_t agent = agentlink.value_or(0);
        return selectedqualify([&](const tsiteadminnode* n) {
            return inset(kinds, n->data.dataorigin) && (agent == 0 || n->data.agentid == agent);
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("validvideoaccessDnD"), &e);
        return false;
    }
}

// Accepts a mix of two sorts of node: external users at level ulorg, whose own organisation is not
// compared, and profiles that belong to orgid. Any other kind is refused even when kinds contains
// it.
bool Tsiteadminframe::validuserlinkDnD(adataoriginset kinds, std::uint32_t orgid)
{
    try {
        return selectedqualify([&](const tsiteadminnode* n) {
            const tMydata& d = n->data;
            if (!inset(kinds, d.dataorigin) || !d.datanode)
                return false;
            if (d.dataorigin == douser)
                return d.externaluser && d.editlevel == ulorg;
            if (d.dataorigin == doorgprofile)
                return d.orgid == orgid;
            return false;
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("validuserlinkDnD"), &e);
        return false;
    }
}

// Keeps a requestor from being dropped on itself. No selection is accepted, more than one node is
// not, and a single node must be a user, an organisation, a system organisation or an organisation
// profile.
bool Tsiteadminframe::validopenrequestorDnD(std::uint8_t requestortype, std::uint32_t requestorid)
{
    try {
        const auto nodes = selectednodes();
        if (nodes.empty())
            return true;
        if (nodes.size() > 1)
            return false;
        const tMydata& d = nodes.front()->data;
        if (!d.datanode)
            return false;
        const std::uint8_t k = d.dataorigin;
        if (k != douser && k != doorg && k != doorgprofile && k != dosystemorg)
            return false;
        // Ids are only unique within a kind as far as this test goes, so an equal id alone does
        // not refuse the node. For requestor type 1 with id 7, user 7 is refused by the checks
        // below but organisation 7 is accepted.
        if (d.id != requestorid)
            return true;
        if (requestortype == 1 && k == douser)
            return false;
        if (requestortype == 2 && (k == doorg || k == dosystemorg))
            return false;
        if (requestortype == 3 && k == doorgprofile)
            return false;
        return true;
    } catch (const std::exception& e) {
        fault(QStringLiteral("validopenrequestorDnD"), &e);
        return false;
    }
}

bool Tsiteadminframe::validassetsetupDnD()
{
    try {
        return selectedqualify([](const tsiteadminnode* n) {
            const tMydata& d = n->data;
            // A user counts only at level ulorg, the same condition that buildassetsetupselect
            // puts on users.
            if (d.dataorigin == douser)
                return d.editlevel == ulorg;
            return d.dataorigin == doorg || d.dataorigin == doorgprofile;
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("validassetsetupDnD"), &e);
        return false;
    }
}

// ---------------------------------------------------------------- builders

QString Tsiteadminframe::buildprofileselected(adataoriginset kinds, std::uint32_t orgid)
{
    try {
        return buildeach([&](QString& out, const tsiteadminnode* node, int n) -> bool {
            const tMydata& d = node->data;
            if (!d.datanode || !inset(kinds, d.dataorigin))
                return false;
            if (d.dataorigin == douser && d.editlevel != ulorg)
                return false;
            // Nodes must belong to orgid, except external users, who are let through whatever
            // their organisation.
            if (d.orgid != orgid && !(d.dataorigin == douser && d.externaluser))
                return false;
            // Organisation is 1, user 2 and profile 3; 0 marks a kind that kinds may contain but
            // this list cannot express. User 42 in third place gives A2-1 holding 2 and A2-2
            // holding 42.
            const int code = d.dataorigin == douser ? 2 : d.dataorigin == doorg ? 1 : d.dataorigin == doorgprofile ? 3 : 0;
            if (!code)
                return false;
            appendlist(out, u"A", n, {QString::number(code), num(d.id)});
            return true;
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("buildprofileselected"), &e);
        return {};
    }
}

QString Tsiteadminframe::buildselecteditems(adataoriginset kinds)
{
    try {
        return buildeach([&](QString& out, const tsiteadminnode* node, int n) -> bool {
            const tMydata& d = node->data;
            if (!d.datanode || !inset(kinds, d.dataorigin))
                return false;
            // These codes differ from the other builders: an organisation is 2 here but 1 in
            // buildprofileselected and buildassetsetupselect. The numbering belongs to each list,
            // so the code choices cannot be merged into one helper as they stand.
            const int code = d.dataorigin == doagent ? 1 : d.dataorigin == doorg ? 2 : d.dataorigin == doorgprofile ? 8 : 0;
            if (!code)
                return false;
            appendlist(out, u"A", n, {QString::number(code), num(d.id), d.description});
            return true;
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("buildselecteditems"), &e);
        return {};
    }
}

QString Tsiteadminframe::buildassetsetupselect()
{
    try {
        return buildeach([&](QString& out, const tsiteadminnode* node, int n) -> bool {
            const tMydata& d = node->data;
            if (!d.datanode)
                return false;
            // Takes no set of kinds, so this switch alone decides what is listed. A code still at
            // 0 afterwards, as for a user not at level ulorg, drops the node.
            int code = 0;
            switch (d.dataorigin) {
            case douser: code = d.editlevel == ulorg ? 2 : 0; break;
            case doorg: code = 1; break;
            case doorgprofile: code = 3; break;
            default: break;
            }
            if (!code)
                return false;
            appendlist(out, u"A", n, {QString::number(code), num(d.id), d.description});
            return true;
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("buildassetsetupselect"), &e);
        return {};
    }
}

QString Tsiteadminframe::buildvideoaccessselected(adataoriginset kinds, std::optional<std::uint32_t> agentlink)
{
    try {
        const std::uint32_t agent = agentlink.value_or(0);
        return buildeach([&](QString& out, const tsiteadminnode* node, int n) -> bool {
            const tMydata& d = node->data;
            if (!d.datanode || !inset(kinds, d.dataorigin) || (agent != 0 && d.agentid != agent))
                return false;
            if (d.dataorigin == doagent) {
                // Both sorts of entry have five parts: code, id, description, agent id and agent
                // name. An agent is its own agent, so its id and description fill the last two
                // parts again.
                const QString id = num(d.id);
                appendlist(out, u"A", n, {u"2", id, d.description, id, d.description});
                return true;
            }
            if (d.dataorigin == doorg) {
                appendlist(out, u"A", n, {u"4", num(d.id), d.description, num(d.agentid), d.agentname});
                return true;
            }
            return false;
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("buildvideoaccessselected"), &e);
        return {};
    }
}

QString Tsiteadminframe::buildselectedusers(adataoriginset kinds)
{
    try {
        return buildeach([&](QString& out, const tsiteadminnode* node, int) -> bool {
            const tMydata& d = node->data;
            if (!d.datanode || !inset(kinds, d.dataorigin))
                return false;
            // With n at -1 the inner names are AI-1 and AI-2 in every element; only the enclosing
            // A tag carries the node's number.
            appendlist(out, u"AI", -1, {num(d.id), d.description});
            return true;
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("buildselectedusers"), &e);
        return {};
    }
}

QString Tsiteadminframe::buildselectedusers(adataoriginset kinds, std::uint32_t orgid)
{
    try {
        return buildeach([&](QString& out, const tsiteadminnode* node, int) -> bool {
            const tMydata& d = node->data;
            // Unlike the overload without orgid, this one keeps to a single organisation and
            // writes the bare id straight into the element, with no inner tags.
            if (!d.datanode || !inset(kinds, d.dataorigin) || d.orgid != orgid)
                return false;
            appendnumber(out, d.id);
            return true;
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("buildselectedusers"), &e);
        return {};
    }
}

QString Tsiteadminframe::builduserprofileselected(adataoriginset kinds, std::uint32_t orgid, int usertype)
{
    try {
        return buildeach([&](QString& out, const tsiteadminnode* node, int) -> bool {
            const tMydata& d = node->data;
            if (!d.datanode || !inset(kinds, d.dataorigin) || d.orgid != orgid)
                return false;
            if (d.dataorigin == douser && d.editlevel != ulorg)
                return false;
            // User types 2 and 3 take profile type 2 exactly; every other user type takes profile
            // types below 2. A node of profile type 3 is therefore never listed.
            const bool fits = usertype == 2 || usertype == 3 ? d.profiletype == 2 : d.profiletype < 2;
            if (fits)
                appendnumber(out, d.id);
            return fits;
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("builduserprofileselected"), &e);
        return {};
    }
}

// The organisation argument is left unnamed because it plays no part: nodes of any organisation
// can be listed.
QString Tsiteadminframe::builduseruserselected(adataoriginset kinds, std::uint32_t, int usertype)
{
    try {
        return buildeach([&](QString& out, const tsiteadminnode* node, int) -> bool {
            const tMydata& d = node->data;
            if (!d.datanode || !inset(kinds, d.dataorigin))
                return false;
            if (d.dataorigin == douser && d.editlevel != ulorg)
                return false;
            bool fits = false;
            // User type 2 takes profile type 3 in any case and profile type 2 only for external
            // users. User type 3 matches nothing and gives an empty text. Any other type, say 1,
            // needs an external node whose profile type is also 1.
            if (usertype == 2)
                fits = d.profiletype == 3 || (d.profiletype == 2 && d.externaluser);
            else if (usertype != 3)
                fits = int(d.profiletype) == usertype && d.externaluser;
            if (fits)
                appendnumber(out, d.id);
            return fits;
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("builduseruserselected"), &e);
        return {};
    }
}

// Sums up the selection as bits instead of text. Nodes that do not qualify are skipped and do not
// make the whole answer fail, as they would in the validators.
std::uint8_t Tsiteadminframe::determinedndselectedtypes(adataoriginset kinds, std::uint32_t orgid, int)
{
    std::uint8_t result = 0;
    try {
        for (const tsiteadminnode* node : selectednodes()) {
            const tMydata& d = node->data;
            if (!d.datanode || !inset(kinds, d.dataorigin))
                continue;
            const bool user = d.dataorigin == douser;
            // Users count only when external, whatever their organisation; all other kinds must
            // belong to orgid.
            if (!((user && d.externaluser) || (!user && d.orgid == orgid)))
                continue;
            if (user && d.editlevel != ulorg)
                continue;
            // A user sets bit 1, a profile bit 2 and any other kind bit 0. Two users and a profile
            // give 2 | 4 = 6, since repeats set the same bit again.
            result |= std::uint8_t(1u << (user ? 1 : d.dataorigin == doorgprofile ? 2 : 0));
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("determinedndselectedtypes"), &e);
        // Drops the bits gathered before the failure, so a partly read selection is reported as
        // nothing.
        return 0;
    }
    return result;
}

// ---------------------------------------------------------------- organisation look-up

aorgdetailrecord Tsiteadminframe::getorgname(std::uint32_t orgid)
{
    aorgdetailrecord r;
    try {
        // workq is a member, so a result set left open on it is closed before its SQL is replaced.
        if (workq->active())
            workq->close();
        workq->setSQL(QStringLiteral("SELECT * FROM SA_organisation WHERE orgid=?1"));
        workq->clearParams();
        workq->setParam(1, qlonglong(orgid));
        workq->open();
        // When no row matches, the record goes back with its default values; the caller gets no
        // other sign that orgid is unknown.
        if (workq->recordCount() > 0) {
            workq->first();
            if (const vo::db::Field* f = workq->findField(QStringLiteral("agentid")))
                r.agentid = std::uint32_t(f->asLargeInt());
            if (const vo::db::Field* f = workq->findField(QStringLiteral("descript")))
                r.name = siteadminrtrim(f->asString());
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("getorgname"), &e);
        // A failure after agentid was read would otherwise return a record with only half its
        // fields set.
        r = aorgdetailrecord();
    }
    // Closing has its own try block, so that it also runs after a failed query and a failure to
    // close does not cost the caller the record already read.
    try {
        if (workq->active())
            workq->close();
    } catch (const std::exception&) {
    }
    return r;
}

// Only these two fields of result are written. They are overwritten even when the look-up fails,
// so values from an earlier organisation do not remain in them.
void Tsiteadminframe::getorgname(std::uint32_t orgid, zqactiveorgrecord& result)
{
    const aorgdetailrecord r = getorgname(orgid);
    result.agentid = r.agentid;
    result.orgname = r.name;
}
