// The asset panels as drag sources of the live view holder: a tile gives its
// selected assets, the management grid its selected rows with their requester.
#include "assets/assetliveviewdrop.h"
#include "assets/assetdisplayfrme.h"
#include "assets/assetmanagefrme.h"
#include "assets/assetselections.h"
#include "video/viewing/videoliveholdfrme.h"

#include <QAbstractItemView>

namespace {

// The drag may start from the grid frame or from a widget inside it, so the parents are searched
// up to the nearest frame. A null source gives null.
Tassetmanageframe* liveviewdropgrid(QObject* source)
{
    if (auto* m = qobject_cast<Tassetmanageframe*>(source))
        return m;
    for (QObject* o = source; o; o = o->parent())
        if (auto* m = qobject_cast<Tassetmanageframe*>(o))
            return m;
    return nullptr;
}

} // namespace

// Registers two callbacks that work out the kind of source themselves. Objects that are neither
// tile nor grid give an empty selection.
void registerassetliveviewdrops()
{
    aliveviewdropsource source;
    source.selection = [](QObject* s) -> QString {
        if (auto* tile = dynamic_cast<Tassetdisplayframe*>(s)) {
            QString text;
            tile->GetSelectedAssetIDs(text);
            return text;
        }
        // The grid's owner type and id go into the text along with the rows, read at the moment of
        // the drop.
        if (Tassetmanageframe* m = liveviewdropgrid(s))
            return m->selectiontext("buildselectedidrecords", true, [m](const QList<aselectionrow>& selected,
                                                                          const aselectionrow* current) {
                return buildselectedidrecords(selected, current, m->holdrecordtype, m->holdrecordid);
            });
        return QString();
    };
    // Tiles pass the request to their list through OnClearSelectedAssets; the management grid's
    // rows stay selected.
    source.clearselection = [](QObject* s) {
        if (auto* tile = dynamic_cast<Tassetdisplayframe*>(s))
            if (tile->OnClearSelectedAssets)
                tile->OnClearSelectedAssets(tile);
    };
    registerliveviewdropsource(source);
}
