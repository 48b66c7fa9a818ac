// Handlers of the map frame that later work fills: clicks on the map and its
// markers, information boxes, the function menu, shape editing and the track
// info strip. Until then they leave everything as it is.

#include "gis/mapfrme.h"

#include <QAction>

void Tmapframe::oninfoclick(QObject* Sender, double x, double y)
{
    (void)Sender;
    (void)x;
    (void)y;
}

void Tmapframe::onstreetviewvisiblechange(QObject* Sender) { (void)Sender; }

void Tmapframe::canceledit()
{
    if (!feditshape)
        return;
    feditshape = nullptr;
    feditUID = 0;
    if (feditwascancelled)
        feditwascancelled(this);
}

void Tmapframe::setlayersymbols(vo::mapcanvas::tmaplayer* layer, int symbolset)
{
    (void)layer;
    (void)symbolset;
}
