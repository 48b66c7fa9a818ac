/*
 * Draws the shapes, markers and labels of a map layer through a QPainter and keeps labels from
 * overlapping. paintlayer picks the visible shapes and hands them to paintshape or to the layer's
 * paint event; paintshape draws a shape and queues its label in the context. The queue is drawn
 * when the layer's shapes are done, or moved to a deferred list that paintdeferredlabels draws
 * after the last layer. The context carries the state shared by these steps: the layer's
 * parameters, the pen and brush now set, and the labels placed so far, which tlabelspace indexes
 * by grid squares.
 */
#include "platform/mapcanvas/mappaint.h"

#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/symbollist.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

namespace vo::mapcanvas {

// Orders the edges so that left <= right and top <= bottom even for a negative size: x 10 with
// width -4 gives left 6 and right 10.
tlabelspace::box tlabelspace::boxof(const QRectF& r)
{
    // As QRectF::intersects takes the edges of a rectangle.
    double l = r.x(), rr = r.x(), t = r.y(), b = r.y();
    if (r.width() < 0)
        l += r.width();
    else
        rr += r.width();
    if (r.height() < 0)
        t += r.height();
    else
        b += r.height();
    return {l, rr, t, b};
}

namespace {

// The square of a coordinate already in squares, |v| < 2^20: std::floor is a
// library call on the plain x86-64 target, and this runs for every try.
int floorcell(double v)
{
    // The cast truncates towards zero, so only negative fractions need the step down: -0.5 gives
    // 0, which is greater than -0.5, hence -1; 2.7 stays 2.
    const int i = int(v);
    return double(i) > v ? i - 1 : i;
}

} // namespace

// Gives the inclusive range of squares the box touches, or false when the box is unfit for the
// grid; the outputs are then not to be used.
bool tlabelspace::cellsof(const box& r, int& x0, int& y0, int& x1, int& y1)
{
    constexpr double per = 1 / kcell; // a power of two: exact as a division
    const double l = r.l * per, t = r.t * per, rr = r.r * per, b = r.b * per;
    constexpr double limit = 1 << 20;
    // Written as a negation so that NaN, for which every comparison is false, is refused too. The
    // limit also keeps the conversion to int in range.
    if (!(std::fabs(l) < limit && std::fabs(t) < limit && std::fabs(rr) < limit && std::fabs(b) < limit))
        return false;
    x0 = floorcell(l);
    x1 = floorcell(rr);
    y0 = floorcell(t);
    y1 = floorcell(b);
    // Caps the squares one box is entered in or looked up in: 8 by 8 is accepted, 9 by 8 is not.
    return (qint64(x1) - x0 + 1) * (qint64(y1) - y0 + 1) <= 64;
}

std::vector<tlabelspace::box>& tlabelspace::cell(int x, int y)
{
    // As unsigned, a negative sum becomes a huge number, so one comparison per axis checks both
    // ends of the near block.
    const unsigned cx = unsigned(x + korigin), cy = unsigned(y + korigin);
    if (cx < unsigned(kspan) && cy < unsigned(kspan)) {
        // The near block is allocated on the first write that falls in it; findcell must therefore
        // cope with it being empty.
        if (fnear.empty())
            fnear.resize(std::size_t(kspan) * kspan);
        return fnear[std::size_t(cy) * kspan + cx];
    }
    return ffar[key(x, y)];
}

// The reading twin of cell: it creates no square and returns null where nothing can have been
// entered.
const std::vector<tlabelspace::box>* tlabelspace::findcell(int x, int y) const
{
    const unsigned cx = unsigned(x + korigin), cy = unsigned(y + korigin);
    if (cx < unsigned(kspan) && cy < unsigned(kspan))
        return fnear.empty() ? nullptr : &fnear[std::size_t(cy) * kspan + cx];
    const auto it = ffar.constFind(key(x, y));
    return it == ffar.constEnd() ? nullptr : &*it;
}

// Brings the index up to date with the list, reading only the entries added since the last call.
// Entries already taken are not looked at again, so between calls the list may only be appended
// to, or be started anew with fewer entries.
void tlabelspace::take(const std::vector<QRectF>& placed)
{
    if (placed.size() < ftaken) {
        // Not the list this space was made over: start again.
        ftaken = 0;
        // Emptying each square rather than the block itself keeps the memory for the next filling.
        for (auto& c : fnear)
            c.clear();
        ffar.clear();
        fwide.clear();
    }
    for (; ftaken < placed.size(); ++ftaken) {
        const box b = boxof(placed[ftaken]);
        // An empty rectangle meets none.
        if (isnull(b))
            continue;
        int x0, y0, x1, y1;
        // Boxes that do not fit the grid go to a plain list that isfree tests in full.
        if (!cellsof(b, x0, y0, x1, y1)) {
            fwide.push_back(b);
            continue;
        }
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                cell(x, y).push_back(b);
    }
}

// Tells whether r overlaps none of the placed rectangles. It compares r with the wide boxes and
// with those sharing a square with it; a box entered in several squares may be compared more than
// once, which does not change the answer.
bool tlabelspace::isfree(const std::vector<QRectF>& placed, const QRectF& r)
{
    take(placed);
    const box q = boxof(r);
    if (isnull(q))
        return true;
    for (const box& o : fwide)
        if (meet(o, q))
            return false;
    int x0, y0, x1, y1;
    // Too large for the grid itself, so r is compared with the whole list instead of square by
    // square.
    if (!cellsof(q, x0, y0, x1, y1)) {
        for (const QRectF& o : placed)
            if (o.intersects(r))
                return false;
        return true;
    }
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (const std::vector<box>* c = findcell(x, y))
                for (const box& o : *c)
                    if (meet(o, q))
                        return false;
    return true;
}

namespace {

Qt::PenStyle qtpen(penstyle s)
{
    switch (s) {
    case penstyle::solid:
        return Qt::SolidLine;
    case penstyle::dash:
        return Qt::DashLine;
    case penstyle::dot:
        return Qt::DotLine;
    case penstyle::dashdot:
        return Qt::DashDotLine;
    case penstyle::dashdotdot:
        return Qt::DashDotDotLine;
    case penstyle::clear:
        break;
    }
    return Qt::NoPen;
}

Qt::BrushStyle qtbrush(fillpattern p)
{
    switch (p) {
    case fillpattern::solid:
        return Qt::SolidPattern;
    case fillpattern::clear:
        return Qt::NoBrush;
    case fillpattern::bdiagonal:
        return Qt::BDiagPattern;
    case fillpattern::fdiagonal:
        return Qt::FDiagPattern;
    case fillpattern::cross:
        return Qt::CrossPattern;
    case fillpattern::diagcross:
        return Qt::DiagCrossPattern;
    case fillpattern::horizontal:
        return Qt::HorPattern;
    case fillpattern::vertical:
        return Qt::VerPattern;
    }
    return Qt::SolidPattern;
}

// A width of 0 has to become no pen here, because Qt draws a pen of width 0 as a one-pixel line.
// Cosmetic pens keep their width in pixels whatever the painter's transform.
QPen makepen(const QColor& c, int width, penstyle style)
{
    if (style == penstyle::clear || width <= 0)
        return QPen(Qt::NoPen);
    QPen pen(c, width, qtpen(style));
    pen.setCosmetic(true);
    return pen;
}

// Converts a part to screen points in the context's one buffer, which saves an allocation per
// part. The result is overwritten by the next call, so draw or copy it first.
const QPolygonF& screenpart(tpaintcontext& ctx, const mappart& part)
{
    QPolygonF& poly = ctx.buffer;
    poly.resize(qsizetype(part.size()));
    QPointF* out = poly.data();
    for (const mappoint& p : part)
        *out++ = ctx.toscreen(p);
    return poly;
}

// Draws one marker at screen point c: the image when symbol names one that loads, otherwise the
// layer's marker style.
void paintmarker(tpaintcontext& ctx, const QPointF& c, const QString& symbol, int symbolwidth = 0,
                 const mappoint& anchor = {0.5, 0.5})
{
    QPainter& p = *ctx.painter;
    const auto& m = ctx.params.marker;
    if (!symbol.isEmpty()) {
        const QImage img = tsymbollist::instance().Prepare(symbol);
        if (!img.isNull()) {
            if (symbolwidth <= 0 || symbolwidth == img.width()) {
                p.drawImage(QPointF(c.x() - img.width() * anchor.x, c.y() - img.height() * anchor.y), img);
            } else {
                // An image of 32 by 64 drawn 16 wide becomes 32 high; with anchor (0.5, 1) its top
                // left is at c.x - 8, c.y - 32, so the middle of its bottom edge sits on the
                // point.
                const double w = symbolwidth, h = double(img.height()) * symbolwidth / img.width();
                p.drawImage(QRectF(c.x() - w * anchor.x, c.y() - h * anchor.y, w, h), img);
            }
            return;
        }
    }
    const double h = m.size / 2.0;
    // The pen and brush are about to change, so the next line or polygon must set its own again.
    // The image branch above leaves them alone and needs no reset.
    ctx.styled = -1;
    p.setPen(makepen(m.outlinecolor, m.outlinewidth, penstyle::solid));
    p.setBrush(m.color);
    const QRectF r(c.x() - h, c.y() - h, m.size, m.size);
    switch (m.style) {
    case markerstyle::box:
        p.drawRect(r);
        break;
    case markerstyle::circle:
        p.drawEllipse(r);
        break;
    case markerstyle::cross:
        // The arms are strokes in the fill colour. The minimum of 1 matters for sizes below 4,
        // where the integer division gives 0 and makepen would return no pen.
        p.setPen(makepen(m.color, std::max(1, m.size / 4), penstyle::solid));
        p.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
        p.drawLine(QPointF(c.x(), r.top()), QPointF(c.x(), r.bottom()));
        break;
    case markerstyle::diagcross:
        p.setPen(makepen(m.color, std::max(1, m.size / 4), penstyle::solid));
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
        break;
    case markerstyle::triangleup:
        p.drawPolygon(QPolygonF{QPointF(c.x(), r.top()), r.bottomRight(), r.bottomLeft()});
        break;
    case markerstyle::triangledown:
        p.drawPolygon(QPolygonF{r.topLeft(), r.topRight(), QPointF(c.x(), r.bottom())});
        break;
    case markerstyle::triangleleft:
        p.drawPolygon(QPolygonF{QPointF(r.left(), c.y()), r.topRight(), r.bottomRight()});
        break;
    case markerstyle::triangleright:
        p.drawPolygon(QPolygonF{r.topLeft(), QPointF(r.right(), c.y()), r.bottomLeft()});
        break;
    }
}

// Places a label of that size around anchor a, with y growing downwards. For a at (100, 50), size
// 40 by 10 and gap 4, upleft gives the top left (56, 36) and upcenter (80, 36). Centred axes
// ignore the gap.
QRectF labelrect(labelposition where, const QPointF& a, const QSizeF& size, double gap)
{
    double x = a.x(), y = a.y();
    switch (where) {
    case labelposition::upleft:
    case labelposition::middleleft:
    case labelposition::downleft:
        x -= size.width() + gap;
        break;
    case labelposition::upcenter:
    case labelposition::middlecenter:
    case labelposition::downcenter:
        x -= size.width() / 2;
        break;
    default:
        x += gap;
        break;
    }
    switch (where) {
    case labelposition::upleft:
    case labelposition::upcenter:
    case labelposition::upright:
        y -= size.height() + gap;
        break;
    case labelposition::middleleft:
    case labelposition::middlecenter:
    case labelposition::middleright:
        y -= size.height() / 2;
        break;
    default:
        y += gap;
        break;
    }
    return QRectF(QPointF(x, y), size);
}

// Draws the queued labels in order, each at the first of the layer's positions that is free; a
// label with no free position is dropped. The painter's font and pen are left changed, so callers
// wrap this in save and restore.
void paintlabels(tpaintcontext& ctx, tmaplayer& layer)
{
    const auto& l = ctx.params.label;
    if (!l.visible || l.field.isEmpty() || ctx.labels.empty())
        return;
    QPainter& p = *ctx.painter;
    QFont font = p.font();
    if (!l.fontname.isEmpty())
        font.setFamily(l.fontname);
    // Points to pixels at 96 per inch in integers: 9 gives 12, 10 gives 13. Qt needs a pixel size
    // above 0.
    font.setPixelSize(std::max(1, l.fontsize * 96 / 72));
    font.setBold(l.bold);
    font.setItalic(l.italic);
    font.setUnderline(l.underline);
    font.setStrikeOut(l.strikeout);
    p.setFont(font);
    const QFontMetricsF fm(font);
    const auto event = layer.onlabelposition();
    QSet<QString> seen;
    for (const auto& pend : ctx.labels) {
        const QString text = pend.shape->field(l.field).toString().trimmed();
        if (text.isEmpty())
            continue;
        if (!l.duplicates && seen.contains(text))
            continue;
        // Room for the outline on both sides plus 2 pixels of width: an outline of 1 adds 4 to the
        // width and 2 to the height.
        const QSizeF size = fm.size(0, text) + QSizeF(2 + 2 * l.outlinewidth, 2 * l.outlinewidth);
        const QRectF area(0, 0, p.device()->width(), p.device()->height());
        bool placed = false;
        QRectF where;
        for (labelposition pos : l.positions) {
            QRectF r = labelrect(pos, pend.anchor, size, pend.markerhalf);
            // The event runs for each position tried, before the overlap test, so the test sees
            // the moved rectangle. Only the corner can move; the size stays.
            if (event) {
                QPoint topleft = r.topLeft().toPoint();
                event(&layer, pend.shape, pos, topleft, area.toRect());
                r.moveTopLeft(topleft);
            }
            if (!l.allocator || ctx.labelspace.isfree(ctx.labelsplaced, r)) {
                where = r;
                placed = true;
                break;
            }
        }
        if (!placed)
            continue;
        // Noted only once placed, so a text that found no room can still be drawn for a later
        // shape with the same text.
        seen.insert(text);
        // Recorded even when the layer does not avoid overlaps itself, so that labels of other
        // layers drawn with this context can avoid this one.
        ctx.labelsplaced.push_back(where);
        if (!l.clear)
            p.fillRect(where, l.color);
        const Qt::Alignment align = l.alignment == labelalignment::leftjustify    ? Qt::AlignLeft
                                    : l.alignment == labelalignment::rightjustify ? Qt::AlignRight
                                                                                   : Qt::AlignHCenter;
        if (l.outlinewidth > 0) {
            p.setPen(l.outlinecolor);
            // The outline is the text repeated at every offset around its place: 8 copies for
            // width 1, 24 for width 2. The text proper must come last to lie on top.
            for (int dx = -l.outlinewidth; dx <= l.outlinewidth; ++dx)
                for (int dy = -l.outlinewidth; dy <= l.outlinewidth; ++dy)
                    if (dx || dy)
                        p.drawText(where.translated(dx, dy), align | Qt::AlignVCenter, text);
        }
        p.setPen(l.fontcolor);
        p.drawText(where, align | Qt::AlignVCenter, text);
    }
}

} // namespace

// Draws one shape with the parameters in the context and queues its label if labels are wanted.
// The lock is held throughout because the parts are read without a copy.
void paintshape(tpaintcontext& ctx, tmapshape& shape)
{
    QPainter& p = *ctx.painter;
    std::lock_guard g(shape.layer()->mutex());
    const std::vector<mappart>& parts = shape.lockedparts();
    // The label code for points below relies on the first part having a point.
    if (parts.empty() || parts.front().empty())
        return;
    const tlayerparams& prm = ctx.params;
    const int type = int(shape.type());
    switch (shape.type()) {
    case shapetype::polygon: {
        if (prm.area.smartsize > 0) {
            const mapextent e = shape.extent();
            // Skipped, label included, only when both sides are too small: 10 by 3 units at zoom
            // 0.5 is 5 by 1.5, left out for a limit of 6 but drawn for 5.
            if (e.width() * ctx.zoom < prm.area.smartsize && e.height() * ctx.zoom < prm.area.smartsize)
                return;
        }
        // styled holds the shape type whose pen and brush are set, so a run of polygons sets them
        // once; -1 means unknown.
        if (ctx.styled != type) {
            p.setPen(makepen(prm.area.outlinecolor, prm.area.outlinewidth, prm.area.outlinestyle));
            p.setBrush(QBrush(prm.area.color, qtbrush(prm.area.pattern)));
            ctx.styled = type;
        }
        if (parts.size() == 1) {
            p.drawPolygon(screenpart(ctx, parts.front()));
        } else {
            // All rings go into one path so that the odd-even rule leaves inner rings unfilled as
            // holes. addPolygon leaves a ring open, hence the explicit close.
            QPainterPath path;
            path.setFillRule(Qt::OddEvenFill);
            for (const mappart& part : parts) {
                path.addPolygon(screenpart(ctx, part));
                path.closeSubpath();
            }
            p.drawPath(path);
        }
        if (ctx.wantlabels)
            ctx.labels.push_back({&shape, ctx.toscreen(shape.centroid()), 0});
        break;
    }
    case shapetype::arc: {
        // The outline is a wider line underneath: width 3 with outline 1 is stroked 5 wide. All
        // parts get it before any line is drawn, so one part's outline does not cover another
        // part's line.
        if (prm.line.outlinewidth > 0) {
            p.setPen(makepen(prm.line.outlinecolor, prm.line.width + 2 * prm.line.outlinewidth, prm.line.style));
            for (const mappart& part : parts)
                p.drawPolyline(screenpart(ctx, part));
            ctx.styled = -1;
        }
        if (ctx.styled != type) {
            p.setBrush(Qt::NoBrush);
            p.setPen(makepen(prm.line.color, prm.line.width, prm.line.style));
            ctx.styled = type;
        }
        for (const mappart& part : parts)
            p.drawPolyline(screenpart(ctx, part));
        if (ctx.wantlabels)
            ctx.labels.push_back({&shape, ctx.toscreen(shape.centroid()), 0});
        break;
    }
    case shapetype::point:
    case shapetype::multipoint: {
        QString symbol = shape.markersymbol();
        int symbolwidth = 0;
        mappoint anchor{0.5, 0.5};
        // A layer symbol is drawn at its own size and centred; width and anchor apply only to a
        // symbol set on the shape.
        if (symbol.isEmpty()) {
            symbol = prm.marker.symbol;
        } else {
            symbolwidth = shape.markerwidth();
            anchor = shape.markeranchor();
        }
        for (const mappart& part : parts)
            for (const mappoint& pt : part)
                paintmarker(ctx, ctx.toscreen(pt), symbol, symbolwidth, anchor);
        // One label at the first point, even for a multipoint, kept half a marker size away from
        // it.
        if (ctx.wantlabels)
            ctx.labels.push_back({&shape, ctx.toscreen(parts.front().front()), prm.marker.size / 2.0});
        break;
    }
    case shapetype::unknown:
        break;
    }
}

// Draws one layer under its lock, which is recursive, so paintshape and the events may take it
// again.
void paintlayer(tpaintcontext& ctx, tmaplayer& layer)
{
    std::lock_guard g(layer.mutex());
    // A copy, so the whole pass draws with the same parameters even if an event changes the
    // layer's.
    ctx.params = layer.params();
    if (!layer.active() || !ctx.params.visible || !ctx.params.visibleatscale(ctx.scale))
        return;
    std::vector<tmapshape*> shapes;
    try {
        shapes = layer.findshapes(ctx.visible);
    } catch (const equeryerror&) {
        // A query that cannot be answered leaves the layer undrawn; nothing has been saved on the
        // painter yet, so returning here is balanced.
        return;
    }
    QPainter& p = *ctx.painter;
    p.save();
    // 100 is opaque and 0 invisible, despite the name.
    p.setOpacity(ctx.params.transparency / 100.0);
    ctx.labels.clear();
    // Worked out once so that paintshape can skip computing centroids when no label will be drawn.
    ctx.wantlabels = ctx.params.label.visible && !ctx.params.label.field.isEmpty();
    ctx.styled = -1;
    const auto event = layer.onpaintshape();
    // Lets a shape draw itself from within the paint event; taken back after the loop, as the
    // context belongs to this drawing only.
    layer.setpaintcontext(&ctx);
    for (tmapshape* s : shapes) {
        if (s->hidden())
            continue;
        if (event) {
            // The event may change the painter: set it up again afterwards.
            event(&layer, s);
            ctx.styled = -1;
        } else {
            paintshape(ctx, *s);
        }
    }
    layer.setpaintcontext(nullptr);
    // Deferred labels take their parameters along, because the next layer replaces those in the
    // context. The entry refers to the layer and its shapes by pointer, so both must still exist
    // when it is drawn.
    if (layer.labelsontop() && !ctx.labels.empty())
        ctx.deferred.push_back({&layer, ctx.params, std::move(ctx.labels)});
    else
        paintlabels(ctx, layer);
    ctx.labels.clear();
    p.restore();
}

// Call it after the last paintlayer, so that these labels lie above every layer. Layers are taken
// in drawing order, so earlier ones get the first choice of free space.
void paintdeferredlabels(tpaintcontext& ctx)
{
    // Taking the list out first leaves the context's own list empty for the next drawing.
    auto deferred = std::move(ctx.deferred);
    ctx.deferred.clear();
    for (auto& d : deferred) {
        std::lock_guard g(d.layer->mutex());
        // paintlabels reads its parameters and queue from the context, so each layer's are put
        // back before the call; the opacity is set again because paintlayer restored the painter.
        ctx.params = d.params;
        ctx.labels = std::move(d.labels);
        ctx.painter->save();
        ctx.painter->setOpacity(ctx.params.transparency / 100.0);
        paintlabels(ctx, *d.layer);
        ctx.painter->restore();
        ctx.labels.clear();
    }
}

} // namespace vo::mapcanvas
