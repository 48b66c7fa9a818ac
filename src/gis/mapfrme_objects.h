#pragma once
// What the map frame writes into its web map page commands: script string
// literals, numbers and colours in the page's notation, the label and title
// rule of asset markers, points and areas, and the lists of points, areas and
// lines built from a vector layer. Stateless; safe on any thread (the label
// widths measure with QFontMetrics, which needs the application object).

#include "foundation/GISFunc.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace vo::mapcanvas {
class tmaplayer;
class tmapshape;
}

// A script string literal (JSON string notation with the quotes): backslash,
// quotes, control characters and the two line separators are escaped and "</"
// is written "<\/", so a text can neither end the literal nor the page's
// script element.
QString gmtext(const QString& text);
// The text with "&", "<", ">", '"' and "'" as HTML character references.
QString gmhtml(const QString& text);
// A number in the shortest general form (up to 15 significant digits), "." as
// decimal separator.
QString gmnum(double value);
// A number with exactly 8 decimals.
QString gmnum8(double value);
// A colour value (blue, green, red from high to low) as "#RRGGBB".
QString gmcolour(std::uint32_t colour);

// The label of a marker or the title of a point or area as the page shows it.
struct agmlabel
{
    QString html;   // the lines HTML-escaped and joined by "<br/>"; one blank when none is left
    int width = 0;  // pixel width of the widest line
    bool multiline = false;
    QString align() const { return multiline ? QStringLiteral("left") : QStringLiteral("center"); }
    QString widthtext() const { return QString::number(width) + QStringLiteral("px"); }
};

// The points of every part of the shape in order, each longitude "," latitude
// with 8 decimals, separated by ";".
QString gmpointstext(const vo::mapcanvas::tmapshape& shape);

// The marker label rule: empty lines (lines are separated by carriage return)
// are removed, the alignment follows the number of lines left (or, with
// alignbeforeremoving, the number of lines before removing) and the width is
// that of the widest line in "Arial" of fontsize points.
agmlabel gmlabel(const QString& text, int fontsize, bool alignbeforeremoving = false);
// The label text of an asset: its label, or its caption when the label is empty.
QString assetlabeltext(const QString& label, const QString& caption);

// The marker list of the layer's shapes matching searchtxt inside extent, in
// the layer's order; the shape skipUID shows the title "INVISIBLE". Empty text
// when no shape matches. Throws vo::mapcanvas::equeryerror for a bad query.
QString buildgooglemarkers(vo::mapcanvas::tmaplayer* wrklayer, const afloatrect& extent, const QString& searchtxt,
                           const QString& titlefield, std::uint32_t fontcolor, std::uint32_t backcolor,
                           const QString& symbolname, const TPoint& symbolsize, const TPoint& symbolorigin,
                           const TPoint& symbolanchor, const TPoint& symbolscalesize, int skipUID);
// The polygon list of the layer's shapes matching searchtxt whose interior
// meets extent; the shape skipUID is left out.
QString buildgooglepolygon(vo::mapcanvas::tmaplayer* wrklayer, const afloatrect& extent, const QString& searchtxt,
                           const QString& titlefield, std::uint32_t strokecolor, std::uint32_t fillcolor, int skipUID);
// The polyline list of the layer's shapes matching searchtxt that meet extent,
// or of all of them when extent's left side is 200. The second form also gives
// the first point of the first line and the last point of the last one (both
// unchanged when there is no line).
QString buildgooglepolylines(vo::mapcanvas::tmaplayer* wrklayer, const afloatrect& extent, const QString& searchtxt,
                             std::uint32_t strokecolor, double strokeopacity, int strokewidth);
QString buildgooglepolylines(vo::mapcanvas::tmaplayer* wrklayer, const afloatrect& extent, const QString& searchtxt,
                             std::uint32_t strokecolor, double strokeopacity, int strokewidth, afloatpoint& startpos,
                             afloatpoint& endpos);
// The first point of the first of the shapes that has one and the last point
// of the last of them that has one (both unchanged when none has); false when
// there is no shape.
bool shapeends(const std::vector<vo::mapcanvas::tmapshape*>& shapes, afloatpoint& first, afloatpoint& last);
