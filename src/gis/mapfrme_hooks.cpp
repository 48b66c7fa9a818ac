// Handlers of the map frame that later work fills: clicks on the map and its
// markers, information boxes, the function menu, shape editing and the track
// info strip. Until then they leave everything as it is.

#include "gis/mapfrme.h"

#include <QAction>

void Tmapframe::onstreetviewvisiblechange(QObject* Sender) { (void)Sender; }

