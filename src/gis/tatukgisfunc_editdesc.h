#pragma once
// The texts a map click adds for the client's edited, unsaved points and
// areas: the nearest point whose radius holds the click, and the smallest area
// that contains it, as the descriptive position's point and area elements.

#include "foundation/GISFunc.h"

#include <QString>

namespace vo::mapcanvas {
class tmaplayer;
}

// Element "2": the nearest point of the layer (within 5 km) whose "arearadius"
// metres reach the click. Empty without an active layer or a point.
QString buildPOIDesc(vo::mapcanvas::tmaplayer* layer, const afloatpoint& point);
// Element "1": the smallest area of the layer containing the click.
QString buildAOIDesc(vo::mapcanvas::tmaplayer* layer, const afloatpoint& point);
