#pragma once
// Drawing of layers and shapes into a QPainter (used by the viewer; not a
// public part of the canvas).

#include "platform/mapcanvas/layerparams.h"
#include "platform/mapcanvas/mapgeometry.h"

#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QHash>
#include <QSet>
#include <QString>

#include <vector>

class QPainter;

namespace vo::mapcanvas {

class tmaplayer;
class tmapshape;

// The labels placed so far in one drawing, by the squares of the screen they
// cover, so that a new label is tried against its neighbours only. It reads
// the placed list itself: whatever was added there is looked at too.
class tlabelspace
{
public:
    // No placed label intersects r (as QRectF::intersects tells).
    bool isfree(const std::vector<QRectF>& placed, const QRectF& r);

private:
    // A rectangle by its edges, left <= right and top <= bottom as
    // QRectF::intersects reads a rectangle of negative size.
    struct box
    {
        double l, r, t, b;
    };
    static box boxof(const QRectF& r);
    static bool isnull(const box& a) { return a.l == a.r || a.t == a.b; }
    static bool meet(const box& a, const box& b)
    {
        return !(a.l >= b.r || b.l >= a.r) && !(a.t >= b.b || b.t >= a.b);
    }
    static constexpr double kcell = 64;
    // The squares of a screen up to 4K and a margin around it are kept in
    // one array; squares further off in a table.
    static constexpr int korigin = 16;
    static constexpr int kspan = 96;
    void take(const std::vector<QRectF>& placed);
    static bool cellsof(const box& r, int& x0, int& y0, int& x1, int& y1);
    static quint64 key(int x, int y) { return (quint64(quint32(x)) << 32) | quint32(y); }
    std::vector<box>& cell(int x, int y);
    const std::vector<box>* findcell(int x, int y) const;

    std::size_t ftaken = 0;
    // The boxes themselves, not their places in the list: the squares a
    // label is tried against are read straight through.
    std::vector<std::vector<box>> fnear; // kspan * kspan once a label is placed
    QHash<quint64, std::vector<box>> ffar;
    std::vector<box> fwide; // over many squares (or not finite): always looked at
};

struct tpaintcontext
{
    QPainter* painter = nullptr;
    mapextent visible;
    double zoom = 1; // pixels per degree
    double scale = 0;
    tlayerparams params; // of the layer being drawn
    std::vector<QRectF> labelsplaced; // over all layers of one drawing
    tlabelspace labelspace;           // of labelsplaced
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
