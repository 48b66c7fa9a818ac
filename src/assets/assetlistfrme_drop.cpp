// The asset list as a drop target of the site administration tree.
#include "assets/assetlistfrme.h"

#include "assets/assetselections_drop.h"
#include "data/siteadminservices.h"
#include "foundation/DnDfunc.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_measure.h"
#include "shell/mainformlaunchers.h"

#include <QLabel>
#include <QMimeData>

namespace {

// Lets a node dragged from the site administration tree open its requestor from this list. The
// filter set up by installdrops gets two callbacks: assetlistDragOver answers whether the data is
// acceptable, and executeDrop takes the focus and passes the opening to the main form launchers.
// Both use the panel's stopping flag and busy state, so a list that is closing or loading takes no
// drop.
constexpr adataoriginset kopenkinds = adataoriginset(dataoriginbit(douser) | dataoriginbit(doorg) |
                                                     dataoriginbit(dosystemuser) | dataoriginbit(dosystemorg));

} // namespace

void Tassetlistframe::installdrops()
{
    auto* filter = new tassetdropfilter(
        this, [this](const QMimeData* data, bool drop) { return assetlistDragOver(data, drop); },
        [this](QObject* source) { executeDrop(source); });
    filter->watch(assetlist);
    filter->watch(assetgroupdisplaypanel);
    // The function bar: the bar that holds the refresh spinner.
    if (mainspinner && mainspinner->parentWidget() != this)
        filter->watch(mainspinner->parentWidget());
}

bool Tassetlistframe::assetlistDragOver(const QMimeData* data, bool drop)
{
    try {
        if (stopping || (mainspinner && mainspinner->active()) || !adminallowed)
            return false;
        asiteadminservices* site = siteadminservices();
        QObject* source = GetTreeFromDataObject(data);
        // Only a drag that started in the tree held by the site services counts; a drag from
        // another widget is refused.
        if (!site || !source || site->tree() != source)
            return false;
        if (groupeditpanel && !groupeditpanel->isHidden())
            return false;
        if (!site->validDnDitems(kopenkinds, false))
            return false;
        // The drop tests the source and the kinds again; the requestor test
        // belongs to the drag.
        return drop || site->validopenrequestorDnD(holdrecordtype, holdrecordid);
    } catch (const std::exception& e) {
        fault(drop ? QStringLiteral("assetlistDragDrop") : QStringLiteral("assetlistDragOver"), &e);
    }
    // An exception in the tests also ends here, so a failed test refuses the data.
    return false;
}

void Tassetlistframe::executeDrop(QObject* source)
{
    try {
        // Tested again because a data request may have started since the drag was accepted.
        if (stopping || datarequestbusy || !source)
            return;
        // With Ctrl held the keyboard focus stays where it is.
        if (!isCtrlDown())
            setasfocused();
        if (amainformlaunchers* l = mainformlaunchers())
            l->monitorassetsactionExecute(this);
    } catch (const std::exception& e) {
        fault(QStringLiteral("executeDrop"), &e);
    }
}
