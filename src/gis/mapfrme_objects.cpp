/*
 * Turns shapes found in a vector layer into script array text for the page. Each list builder
 * queries the layer, formats one bracketed item per shape and joins the items; an empty string
 * means that nothing was found or no layer was given. Label texts pass two stages whose order
 * matters: gmlabel escapes them for HTML, then gmtext quotes the result for the script. Parts that
 * are the same for every item, such as colours, are formatted once before the loop.
 */
#include "gis/mapfrme_objects.h"

#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "platform/mapcanvas/maplayer.h"

#include <QFont>
#include <QLocale>
#include <QStringList>

#include <limits>

using vo::mapcanvas::mapextent;
using vo::mapcanvas::mappart;
using vo::mapcanvas::mappoint;
using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;

namespace {

// gmlabel removes blank lines, splits and measures with this one separator, so the three steps
// agree on what a line is.
const QString lineseparator = QStringLiteral("\r");

// Accepts the sides in either order: top 52 and bottom 51 give ymin 51 and ymax 52, as do top 51
// and bottom 52.
mapextent toextent(const afloatrect& r)
{
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
}

// A polygon of the rectangle's four corners, for the "interiors meet" test.
class rectangleshape
{
public:
    explicit rectangleshape(const afloatrect& r)
    {
        const mapextent e = toextent(r);
        fshape = flayer.createshape(shapetype::polygon);
        fshape->addpart();
        fshape->addpoint({e.xmin, e.ymax});
        fshape->addpoint({e.xmax, e.ymax});
        fshape->addpoint({e.xmax, e.ymin});
        fshape->addpoint({e.xmin, e.ymin});
        fshape->addpoint({e.xmin, e.ymax});
    }
    const tmapshape* shape() const { return fshape; }
    mapextent extent() const { return fshape->extent(); }

private:
    // The polygon is created in this private layer, so the object has to outlive the search that
    // is given shape().
    tmaplayer flayer;
    tmapshape* fshape = nullptr;
};

// An intersection matrix pattern (DE-9IM): T in first place demands that the two interiors share a
// point, and the stars leave the other eight relations open. A shape that only touches the
// rectangle's edge is therefore not found.
const QString meets = QStringLiteral("T********");

} // namespace

// Parts follow one another with the same separator as points, so the text does not show where a
// part ends. The points (1,2) and (3,4) give "1.00000000,2.00000000;3.00000000,4.00000000".
QString gmpointstext(const tmapshape& s)
{
    QString out;
    for (const mappart& part : s.parts())
        for (const mappoint& p : part) {
            if (!out.isEmpty())
                out += QLatin1Char(';');
            out += gmnum8(p.x) + QLatin1Char(',') + gmnum8(p.y);
        }
    return out;
}

namespace {

QString quotedcolour(std::uint32_t colour) { return QLatin1Char('"') + gmcolour(colour) + QLatin1Char('"'); }

QString joinlist(const QStringList& items)
{
    return items.isEmpty() ? QString() : QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace

QString gmtext(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    QChar prev;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\b': out += QStringLiteral("\\b"); break;
        case '\f': out += QStringLiteral("\\f"); break;
        case '/':
            // Only a slash directly after "<" is escaped: "</b>" becomes "<\/b>", while "a/b"
            // stays as it is.
            out += prev == QLatin1Char('<') ? QStringLiteral("\\/") : QStringLiteral("/");
            break;
        default:
            if (u < 0x20 || u == 0x2028 || u == 0x2029 || u == 0x7F)
                out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
        prev = c;
    }
    out += QLatin1Char('"');
    return out;
}

QString gmhtml(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\'': out += QStringLiteral("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

// Gives the fewest digits that read back as the same double, so 0.5 is written "0.5"; very large
// or very small values take an exponent.
QString gmnum(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

QString gmnum8(double value) { return QString::number(value, 'f', 8); }

QString gmcolour(std::uint32_t colour) { return QLatin1Char('#') + color2rgb(colour); }

agmlabel gmlabel(const QString& text, int fontsize, bool alignbeforeremoving)
{
    agmlabel l;
    const QString kept = remblanktokens(text, lineseparator);
    const QStringList lines = kept.isEmpty() ? QStringList() : kept.split(lineseparator);
    // The text "A\r" is multiline when counted before removing, as it holds one separator, but not
    // afterwards, when only "A" is left.
    l.multiline = alignbeforeremoving ? text.count(lineseparator) > 0 : lines.size() > 1;
    // Measured before HTML escaping, so "&" counts as the one character shown and not as "&amp;".
    l.width = textlinepixelwidth(kept, lineseparator, QFont(QStringLiteral("Arial"), fontsize));
    QStringList escaped;
    escaped.reserve(lines.size());
    // Lines are escaped before joining, as escaping the joined text would turn the "<br/>" tags
    // into visible text.
    for (const QString& line : lines)
        escaped << gmhtml(line);
    l.html = escaped.join(QStringLiteral("<br/>"));
    if (l.html.trimmed().isEmpty())
        l.html = QStringLiteral(" ");
    return l;
}

QString assetlabeltext(const QString& label, const QString& caption) { return label.isEmpty() ? caption : label; }

QString buildgooglemarkers(tmaplayer* wrklayer, const afloatrect& extent, const QString& searchtxt,
                           const QString& titlefield, std::uint32_t fontcolor, std::uint32_t backcolor,
                           const QString& symbolname, const TPoint& symbolsize, const TPoint& symbolorigin,
                           const TPoint& symbolanchor, const TPoint& symbolscalesize, int skipUID)
{
    if (!wrklayer)
        return {};
    const QString geometry = QStringLiteral("[%1,%2,%3,%4,%5,%6,%7,%8]")
                                 .arg(symbolsize.x)
                                 .arg(symbolsize.y)
                                 .arg(symbolorigin.x)
                                 .arg(symbolorigin.y)
                                 .arg(symbolanchor.x)
                                 .arg(symbolanchor.y)
                                 .arg(symbolscalesize.x)
                                 .arg(symbolscalesize.y);
    const QString colours = quotedcolour(fontcolor) + QLatin1Char(',') + quotedcolour(backcolor);
    const QString image = gmtext(symbolname);
    QStringList items;
    for (tmapshape* s : wrklayer->findshapes(toextent(extent), searchtxt)) {
        // Unlike in the polygon list, the skipped shape keeps its place here and only its title is
        // replaced.
        const QString title =
            s->uid() == skipUID ? QStringLiteral("INVISIBLE") : RTrim(s->field(titlefield).toString());
        const agmlabel l = gmlabel(title, 10);
        const mappoint c = s->centroid();
        // Items carry no field names, so their order is the contract with the page: x before y,
        // then label, image, colours, width, alignment and geometry.
        items << QLatin1Char('[') + gmnum8(c.x) + QLatin1Char(',') + gmnum8(c.y) + QLatin1Char(',') + gmtext(l.html)
                     + QLatin1Char(',') + image + QLatin1Char(',') + colours + QLatin1Char(',') + gmtext(l.widthtext())
                     + QLatin1Char(',') + gmtext(l.align()) + QLatin1Char(',') + geometry + QLatin1Char(']');
    }
    return joinlist(items);
}

QString buildgooglepolygon(tmaplayer* wrklayer, const afloatrect& extent, const QString& searchtxt,
                           const QString& titlefield, std::uint32_t strokecolor, std::uint32_t fillcolor, int skipUID)
{
    if (!wrklayer)
        return {};
    const rectangleshape area(extent);
    const QString stroke = quotedcolour(strokecolor), fill = quotedcolour(fillcolor);
    QStringList items;
    for (tmapshape* s : wrklayer->findshapes(area.extent(), searchtxt, area.shape(), meets)) {
        if (s->uid() == skipUID)
            continue;
        const agmlabel l = gmlabel(s->field(titlefield).toString(), 10);
        const mappoint c = s->centroid();
        // Here the label comes before the position, unlike in a marker item, and the points go in
        // as one quoted string, not as a nested list.
        items << QLatin1Char('[') + gmtext(l.html) + QLatin1Char(',') + gmnum8(c.x) + QLatin1Char(',') + gmnum8(c.y)
                     + QLatin1Char(',') + gmtext(l.widthtext()) + QLatin1Char(',') + gmtext(gmpointstext(*s))
                     + QLatin1Char(',') + stroke + QStringLiteral(",1,") + fill + QStringLiteral(",0.5]");
    }
    return joinlist(items);
}

bool shapeends(const std::vector<tmapshape*>& shapes, afloatpoint& first, afloatpoint& last)
{
    // True until a first point has been taken, so later shapes can only move last.
    bool none = true;
    for (const tmapshape* s : shapes) {
        const std::vector<mappart> parts = s->parts();
        if (none) {
            for (const mappart& part : parts)
                if (!part.empty()) {
                    first = {part.front().x, part.front().y};
                    none = false;
                    break;
                }
        }
        // Runs for every shape, from its last part backwards past empty ones; a shape without
        // points leaves the earlier end in place.
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            if (!it->empty()) {
                last = {it->back().x, it->back().y};
                break;
            }
    }
    // Tells whether there were shapes, not whether a point was found: a single shape with only
    // empty parts gives true and leaves both ends untouched.
    return !shapes.empty();
}

QString buildgooglepolylines(tmaplayer* wrklayer, const afloatrect& extent, const QString& searchtxt,
                             std::uint32_t strokecolor, double strokeopacity, int strokewidth)
{
    afloatpoint startpos, endpos;
    return buildgooglepolylines(wrklayer, extent, searchtxt, strokecolor, strokeopacity, strokewidth, startpos,
                                endpos);
}

QString buildgooglepolylines(tmaplayer* wrklayer, const afloatrect& extent, const QString& searchtxt,
                             std::uint32_t strokecolor, double strokeopacity, int strokewidth, afloatpoint& startpos,
                             afloatpoint& endpos)
{
    if (!wrklayer)
        return {};
    std::vector<tmapshape*> found;
    // No longitude reaches 200, so the value can stand for "no area limit"; the other three sides
    // are then ignored.
    if (extent.left == 200) {
        constexpr double big = std::numeric_limits<double>::max();
        found = wrklayer->findshapes(mapextent{-big, -big, big, big}, searchtxt);
    } else {
        const rectangleshape area(extent);
        found = wrklayer->findshapes(area.extent(), searchtxt, area.shape(), meets);
    }
    const QString tail = QLatin1Char(',') + quotedcolour(strokecolor) + QLatin1Char(',') + gmnum(strokeopacity)
                         + QLatin1Char(',') + QString::number(strokewidth) + QLatin1Char(']');
    QStringList items;
    shapeends(found, startpos, endpos);
    for (const tmapshape* s : found)
        items << QLatin1Char('[') + gmtext(gmpointstext(*s)) + tail;
    return joinlist(items);
}
