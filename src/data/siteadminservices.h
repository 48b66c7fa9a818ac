#pragma once
// What the SMS account form uses of the main window's site administration
// frame: its tree (the only source from which agents and organisations may be
// dragged) and the checks and lists of the tree's selection. The frame
// implements this interface and registers it; until it does, nothing can be
// dragged onto the form.

#include "foundation/universal.h"

#include <QString>

#include <cstdint>
#include <optional>

class QObject;

// A set of tdataorigin kinds: kind n at bit n.
using adataoriginset = std::uint16_t;
constexpr adataoriginset dataoriginbit(tdataorigin kind)
{
    return adataoriginset(1u << kind);
}

class asiteadminservices
{
public:
    virtual ~asiteadminservices() = default;
    // The frame's tree, or none while the frame is not open.
    virtual QObject* tree() const = 0;
    // True when every selected node has an allowed kind and, with an agent
    // link, belongs to that agent; true for an empty selection; false on an
    // error (which the frame logs).
    virtual bool validvideoaccessDnD(adataoriginset kinds, std::optional<std::uint32_t> agentlink) = 0;
    // One element per selected data node of an allowed kind ("A" + its 0-based
    // position in the sorted selection), its value buildxmlstr with that name
    // as prefix of: kind, id, name and two more values of the node.
    virtual QString buildvideoaccessselected(adataoriginset kinds,
                                             std::optional<std::uint32_t> agentlink) = 0;
    // The device setup form's drop: true when every selected node may be
    // dropped there (false on an error); the selection as one element "A" +
    // position per node, holding kind code (1, 2 or 3), id and name.
    virtual bool validassetsetupDnD() { return false; }
    virtual QString buildassetsetupselect() { return QString(); }
    // The asset panels' drops. The number of selected nodes.
    virtual int selectedcount() const { return 0; }
    // True when every selected node is a data node of an allowed kind (and,
    // with singleonly, at most one is selected). The asset panels allow
    // several nodes; the map management form's drop asks with agents,
    // organisations or visual profiles.
    virtual bool validDnDitems(adataoriginset kinds, bool singleonly = false)
    {
        return (void)kinds, (void)singleonly, false;
    }
    // True when the selection (one node at most) may be opened by a panel of
    // that requestor: a user, organisation, organisation profile or system
    // organisation node that is not the requestor itself; true for none.
    virtual bool validopenrequestorDnD(std::uint8_t requestortype, std::uint32_t requestorid)
    {
        return (void)requestortype, (void)requestorid, false;
    }
    // True when every selected node is of an allowed kind and may be linked to
    // a user of that organisation.
    virtual bool validuserlinkDnD(adataoriginset kinds, std::uint32_t orgid) { return (void)kinds, (void)orgid, false; }
    // One element "A" + position per linkable node, its sub-elements named
    // after it: kind code (2 user, 1 organisation, 3 organisation profile), id.
    virtual QString buildprofileselected(adataoriginset kinds, std::uint32_t orgid)
    {
        return (void)kinds, (void)orgid, QString();
    }
    // The map management form's drop: the selected items of those kinds as
    // one top-level element per item (empty: none).
    virtual QString buildselecteditems(adataoriginset kinds) { return (void)kinds, QString(); }
};

void setsiteadminservices(asiteadminservices* services);
asiteadminservices* siteadminservices();
