#pragma once
// The access list of a video server account as a two-level list: for an account
// at system level, agents with their organisations (or the agent's unlimited
// entry), or the single unlimited system entry; for an account at agent level,
// organisations of its own agent, or the single unlimited entry. Filled from the
// service's "_clients" rows and from the tree's drag payloads, edited, and
// written back as the list of pairs the service stores.

#include "foundation/universal.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>

struct tVSAData
{
    alevelids idtype = lidsystem;
    std::uint32_t id = 0;
    QString description; // at most 30 characters
    std::uint32_t parentid = 0;
    bool unlimited = false;
    bool sortneeded = false;
};

struct avsanode
{
    tVSAData data;
    QList<tVSAData> children;
};

// The levels an account may have here; other levels get an empty list.
enum avsalevel : std::uint8_t { vsasystem = 0, vsaagent = 1, vsaother = 2 };

class avideoaccesslist
{
public:
    avsalevel level = vsaother;
    std::uint32_t agentid = 0; // the account's agent
    bool fullaccess = false;
    QList<avsanode> nodes;

    void clear();
    // One "_clients" row: linktype, parentid, parentname, clientid, clientname
    // (already in the service's order). False once the list is complete (an
    // unlimited row ends it) or for a row that is skipped.
    bool addrow(const QVariant& linktype, const QVariant& parentid, const QVariant& parentname,
                const QVariant& clientid, const QVariant& clientname);
    // Sorts as shown once every row is in.
    void finishload();
    // A drag payload of the administration tree: elements of kind (2 agent,
    // 4 organisation), id, name, parent agent id, parent agent name.
    void addclients(const QString& payload);
    void toggleunlimited();
    // Deletes the top node `top` (child < 0) or one of its children; returns the
    // node that takes the focus as (top, child), (-1, -1) when none is left.
    std::pair<int, int> deletenode(int top, int child);
    // The list of pairs: elements "A" + length so far, each "D-1" kind, "D-2" id.
    QString buildaccesslist() const;

    static QString cut30(const QString& text);
    static bool toplessthan(const avsanode& a, const avsanode& b);
    static bool childlessthan(const tVSAData& a, const tVSAData& b);

private:
    void sorttop();
    void sortchildren(avsanode& n);
    bool floaded = false;
};
