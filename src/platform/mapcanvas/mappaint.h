#pragma once
// Drawing of layers and shapes into a QPainter (used by the viewer; not a
// public part of the canvas).

#include "platform/mapcanvas/layerparams.h"
#include "platform/mapcanvas/mapgeometry.h"

#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSet>
#include <QString>

#include <vector>

class QPainter;

namespace vo::mapcanvas {

class tmaplayer;
class tmapshape;

struct tpaintcontext
{
    QPainter* painter = nullptr;
    mapextent visible;
    double zoom = 1; // pixels per degree
    double scale = 0;
    tlayerparams params; // of the layer being drawn
    std::vector<QRectF> labelsplaced; // over all layers of one drawing
    struct pending
    {
        tmapshape* shape;
        QPointF anchor;
        double markerhalf;
    };
    std::vector<pending> labels; // of the layer being drawn
    struct deferredlabels
    {
        tmaplayer* layer;
        tlayerparams params;
        std::vector<pending> labels;
    };
    std::vector<deferredlabels> deferred; // of layers whose labels go above every layer
    bool wantlabels = false;     // the layer shows labels
    int styled = -1;             // the shape type the painter is set up for
    QPolygonF buffer;

    QPointF toscreen(const mappoint& p) const
    {
        return {(p.x - visible.xmin) * zoom, (visible.ymax - p.y) * zoom};
    }
};

void paintshape(tpaintcontext& ctx, tmapshape& shape);
void paintlayer(tpaintcontext& ctx, tmaplayer& layer);
// The labels of the layers that put theirs above every layer (after the last layer).
void paintdeferredlabels(tpaintcontext& ctx);

} // namespace vo::mapcanvas
