// The asset list's selection texts.
#include "assets/assetdisplayfrme.h"
#include "assets/assetlistfrme.h"
#include "assets/assetselections.h"
#include "data/faultlog.h"
#include "foundation/listcontrolobject.h"
#include "foundation/UIntList.h"
#include "platform/db/dataset.h"

#include <QLabel>

namespace {

QList<std::uint32_t> tickedids(const TIntList& list)
{
    QList<std::uint32_t> ids;
    ids.reserve(list.GetCount());
    for (int i = 0; i < list.GetCount(); ++i)
        ids << std::uint32_t(list.Get(i));
    return ids;
}

// Copies just what a text needs. The device ids and recno stay at their 0 defaults, so this row
// must not go to code that tests a device id.
aselectionrow tilerow(Tassetdisplayframe* tile)
{
    aselectionrow r;
    r.assetid = tile->fassetid;
    // A tile without its name label gives an empty description instead of a fault.
    r.description = tile->assetname ? tile->assetname->text() : QString();
    r.devtype = tile->fdevtype;
    r.videodevtype = tile->fvideodevtype;
    return r;
}

} // namespace

// One builder over the ticked rows, else over a tile (the requesting one when
// requester is a tile and currentonly is off, else the current one).
static void buildlisttext(Tassetlistframe* list, QObject* requester, bool currentonly, alistselectionkind kind,
                          QString& text, const char* method)
{
    // Cleared before the checks, so that each early return leaves an empty text and not the
    // caller's old one.
    text.clear();
    try {
        if (list->stopping || !list->mainq || !list->mainq->active() || list->mainq->isEmpty())
            return;
        const int ownertype = list->holdrecordtype;
        // Ticked rows win over a tile, even when the request came from a tile that is not ticked.
        if (list->selectedassetslist && list->selectedassetslist->GetCount() > 0) {
            text = buildlistselection(
                readtickedassets(list->lookupq, list->holdtablename, tickedids(*list->selectedassetslist), false),
                kind, ownertype, list->holdrecordid);
            return;
        }
        // The cast gives null for a requester that is no tile, which leads on to the current panel
        // below.
        Tassetdisplayframe* tile = currentonly ? nullptr : qobject_cast<Tassetdisplayframe*>(requester);
        if (!tile && list->currentassetpanel)
            tile = qobject_cast<Tassetdisplayframe*>(list->currentassetpanel->control());
        if (tile)
            text = buildlistsingle(tilerow(tile), kind, ownertype, list->holdrecordid);
    } catch (const std::exception& e) {
        // A fault looks to the caller like an empty selection; the log tells them apart.
        text.clear();
        logfaults(QStringLiteral("Tassetlistframe.") + QLatin1String(method) + QStringLiteral(" : ") +
                      QString::fromUtf8(e.what()),
                  &e);
    }
}

void Tassetlistframe::getselectedassets(QObject* sender, QString& text)
{
    buildlisttext(this, sender, false, lskassets, text, "getselectedassets");
}

void Tassetlistframe::getselectedassetIDs(QObject* sender, QString& text)
{
    buildlisttext(this, sender, false, lskassetids, text, "getselectedassetIDs");
}

void Tassetlistframe::getselectedassetsNos(QObject* sender, QString& text)
{
    // currentonly is on here: with nothing ticked the sender is ignored, even when it is a tile.
    buildlisttext(this, sender, true, lsknos, text, "getselectedassetsNos");
}

void Tassetlistframe::getselecteddeviceassets(int devicekind, adevicetype& type, QString& text)
{
    text.clear();
    // Reset so that filterdeviceassets takes the type from the first ticked row and not from what
    // the caller left in it.
    type = dtnoncomms;
    try {
        if (stopping || !mainq || !mainq->active() || mainq->isEmpty())
            return;
        if (selectedassetslist && selectedassetslist->GetCount() > 0) {
            // The types are read here, unlike in buildlisttext, because the filter compares them.
            const QList<aselectionrow> rows =
                readtickedassets(lookupq, holdtablename, tickedids(*selectedassetslist), true);
            // Ticked rows of types A, B, A on that side give a text of the first and third row,
            // with type A.
            text = buildlistselection(filterdeviceassets(rows, devicekind, type), lskassets);
            return;
        }
        if (auto* tile = currentassetpanel ? qobject_cast<Tassetdisplayframe*>(currentassetpanel->control()) : nullptr) {
            // A lone tile is not filtered: its type is taken as it is, and the text is built even
            // for dtnoncomms.
            type = devicekind == 0 ? tile->fdevtype : tile->fvideodevtype;
            text = buildlistsingle(tilerow(tile), lskassets);
        }
    } catch (const std::exception& e) {
        text.clear();
        logfaults(QStringLiteral("Tassetlistframe.getselecteddeviceassets : ") + QString::fromUtf8(e.what()), &e);
    }
}
