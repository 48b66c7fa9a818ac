// The street view of the web page opening and closing.

#include "gis/mapfrme.h"

#include "data/globals.h"
#include "webmap/googlemapfunc.h"

void Tmapframe::onstreetviewvisiblechange(QObject* Sender)
{
    (void)Sender;
    try {
        if (fstopping || !gm)
            return;
        fstreetviewvisible = gm->fstreetviewvisible;
        if (fstreetviewvisible) {
            // The page's own street view counts apart from the frame's street-view command.
            if (GoogleBilling)
                GoogleBilling->add(gbtmapstreetview);
        } else if (ffocusedasset != 0) {
            gotomultimapasset(factiveassetmaplayer, ffocusedasset, 0, 0, true);
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.onstreetviewvisiblechange : ") + QString::fromUtf8(e.what()));
    }
}
