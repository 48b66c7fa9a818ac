/*
 * Plugs the main window into the callbacks that map frames call for their editors and received
 * reports. Each callback looks the window up afresh and keeps no pointer to it.
 */
#include "shell/mapframeservices_shell.h"

#include "gis/mapfrme_services.h"
#include "shell/mainfrm.h"
#include "shell/mainformservices.h"
#include "shell/shellpanels.h"

namespace {

// The main window while it runs and is not closing, else none.
Tmainform* runningwindow()
{
    auto* window = dynamic_cast<Tmainform*>(mainformservices());
    return window && !window->isstopping() ? window : nullptr;
}

} // namespace

void registermapframeservices()
{
    amapframeservices& s = mapframeservices();
    s.haseditmap = [](std::uint32_t orgid) {
        Tmainform* window = runningwindow();
        return window && window->findeditmap(orgid) != nullptr;
    };
    s.addeditmappoi = [](std::uint32_t orgid, const afloatpoint& point) {
        // The point's y is passed before its x, so putting these arguments in the usual order
        // would move the place.
        if (Tmainform* window = runningwindow())
            window->addeditmappoi(orgid, point.y, point.x);
    };
    s.openreceivedreports = [](const QString& filename) {
        if (Tmainform* window = runningwindow())
            window->openreceivedreports(filename);
    };
}
