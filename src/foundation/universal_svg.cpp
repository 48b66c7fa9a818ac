// The status icons of the asset states. Placeholders are replaced by the
// caller before drawing: **fcolor** fill, **scolor** stroke, **ccolor** the
// centre mark, **rotate** the heading in degrees.
#include "foundation/universal.h"

namespace {

// The adjacent string literals are joined at compile time, so an icon is one text that begins with
// the XML declaration, which has to come first in a document.
#define VO_SVG_HEAD "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
// The # operator turns the argument into text: 20 gives a width and height of 20 and a viewBox of
// "0 0 20 20", so one drawing unit is one pixel at the natural size. Pass a plain number, as #
// does not expand a macro given to it.
#define VO_SVG_OPEN(size)                                                                                    \
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" #size "\" height=\"" #size                          \
    "\" viewBox=\"0 0 " #size " " #size "\">\n"

// Has no placeholders, so the caller's replacements leave it as it is. getstatussvg also returns
// it for a class outside its table.
const char* const kUnknown = VO_SVG_HEAD VO_SVG_OPEN(
    20) "<circle cx=\"10\" cy=\"10\" r=\"8.5\" fill=\"#999999\" stroke=\"#000000\" stroke-width=\"1.5\"/>\n"
        "<circle cx=\"10\" cy=\"10\" r=\"3\" fill=\"#00ff00\" stroke=\"#ffffff\" stroke-width=\"1\"/>\n"
        "</svg>\n";

// The group turns about (10, 10), the centre of the box. A rotate of 0 leaves the tip at (10, 1),
// pointing up, and 90 points it right. The fill colour stands in two places, so a replacement has
// to cover both.
const char* const kMoving = VO_SVG_HEAD VO_SVG_OPEN(
    20) "<g transform=\"rotate(**rotate** 10 10)\">\n"
        "<ellipse cx=\"10\" cy=\"11\" rx=\"5\" ry=\"6\" fill=\"**fcolor**\" stroke=\"#000000\" "
        "stroke-width=\"1\"/>\n"
        "<path d=\"M10 1 L16 12 L10 9 L4 12 Z\" fill=\"**fcolor**\" stroke=\"#000000\" stroke-width=\"1\"/>\n"
        "</g>\n</svg>\n";

const char* const kStopped =
    VO_SVG_HEAD VO_SVG_OPEN(20) "<circle cx=\"10\" cy=\"10\" r=\"8.5\" fill=\"**fcolor**\" "
                                "stroke=\"**scolor**\" stroke-width=\"1.5\"/>\n"
                                "<path d=\"M6 6 H14 V14 H6 Z\" fill=\"**ccolor**\"/>\n"
                                "</svg>\n";

// The arc runs from (6.5, 6.5) to (13.5, 6.5) the long way round, below the centre, which leaves
// the gap at the top for the upright stroke. Without fill none the arc would be filled in black,
// the SVG default.
const char* const kIgnition =
    VO_SVG_HEAD VO_SVG_OPEN(20) "<circle cx=\"10\" cy=\"10\" r=\"8.5\" fill=\"**fcolor**\" "
                                "stroke=\"**scolor**\" stroke-width=\"1.5\"/>\n"
                                "<path d=\"M10 4 V10 M6.5 6.5 A5 5 0 1 0 13.5 6.5\" fill=\"none\" "
                                "stroke=\"**ccolor**\" stroke-width=\"2\"/>\n"
                                "</svg>\n";

const char* const kIdle =
    VO_SVG_HEAD VO_SVG_OPEN(20) "<circle cx=\"10\" cy=\"10\" r=\"8.5\" fill=\"**fcolor**\" "
                                "stroke=\"**scolor**\" stroke-width=\"1.5\"/>\n"
                                "<rect x=\"5\" y=\"8.5\" width=\"10\" height=\"3\" fill=\"**ccolor**\" "
                                "stroke=\"#999999\" stroke-width=\"0.5\"/>\n"
                                "</svg>\n";

// One stroke of the cross takes ccolor and the other stays white, so a white fill hides the second
// stroke.
const char* const kGpsUnlock =
    VO_SVG_HEAD VO_SVG_OPEN(20) "<circle cx=\"10\" cy=\"10\" r=\"8.5\" fill=\"**fcolor**\" "
                                "stroke=\"**scolor**\" stroke-width=\"1.5\"/>\n"
                                "<path d=\"M6 6 L14 14\" stroke=\"**ccolor**\" stroke-width=\"2\"/>\n"
                                "<path d=\"M14 6 L6 14\" stroke=\"#ffffff\" stroke-width=\"2\"/>\n"
                                "</svg>\n";

const char* const kSos = VO_SVG_HEAD VO_SVG_OPEN(
    20) "<ellipse cx=\"10\" cy=\"10\" rx=\"9\" ry=\"8\" fill=\"**fcolor**\" stroke=\"**scolor**\" "
        "stroke-width=\"1.5\"/>\n"
        "<path d=\"M10 4 V12 M10 14 V16\" stroke=\"**ccolor**\" stroke-width=\"2.5\"/>\n"
        "</svg>\n";

// Drawn in a box of 25, not 20, so its centre is 12.5: code that centres icons must go by the size
// of the one it got.
const char* const kTripStart =
    VO_SVG_HEAD VO_SVG_OPEN(25) "<circle cx=\"12.5\" cy=\"12.5\" r=\"11\" fill=\"#00ff00\" "
                                "stroke=\"#000000\" stroke-width=\"1.5\"/>\n"
                                "<ellipse cx=\"12.5\" cy=\"12.5\" rx=\"7\" ry=\"7\" fill=\"#ffffff\"/>\n"
                                "<path d=\"M10 8 L17 12.5 L10 17 Z\" fill=\"#000000\"/>\n"
                                "</svg>\n";

// Later shapes cover earlier ones, so the order of the elements matters: black disc, white disc,
// then two squares in opposite quarters for the chequered look.
const char* const kTripEnd =
    VO_SVG_HEAD VO_SVG_OPEN(25) "<ellipse cx=\"12.5\" cy=\"12.5\" rx=\"11.5\" ry=\"11\" fill=\"#ffffff\" "
                                "stroke=\"#000000\" stroke-width=\"1.5\"/>\n"
                                "<circle cx=\"12.5\" cy=\"12.5\" r=\"8\" fill=\"#000000\"/>\n"
                                "<circle cx=\"12.5\" cy=\"12.5\" r=\"5\" fill=\"#ffffff\"/>\n"
                                "<path d=\"M8 8 H12.5 V12.5 H8 Z\" fill=\"#000000\"/>\n"
                                "<path d=\"M12.5 12.5 H17 V17 H12.5 Z\" fill=\"#000000\"/>\n"
                                "</svg>\n";

// The arc joins two points 6 apart with radius 3, so it is exactly the half circle that closes the
// bowl of the P.
const char* const kIdleParked =
    VO_SVG_HEAD VO_SVG_OPEN(20) "<rect x=\"1.5\" y=\"1.5\" width=\"17\" height=\"17\" rx=\"3\" "
                                "fill=\"**fcolor**\" stroke=\"**scolor**\" "
                                "stroke-width=\"1.5\"/>\n"
                                "<path d=\"M7 15 V5 H11 A3 3 0 0 1 11 11 H7\" fill=\"none\" "
                                "stroke=\"**ccolor**\" stroke-width=\"2\"/>\n"
                                "</svg>\n";

const char* const kExpired = VO_SVG_HEAD VO_SVG_OPEN(
    20) "<path d=\"M10 1 L19 18 H1 Z\" fill=\"#ff6600\" stroke=\"#000000\" stroke-width=\"1\"/>\n"
        "<path d=\"M10 6 V12 M10 14 V16\" fill=\"#ffffff\" stroke=\"#e6e6e6\" stroke-width=\"2\"/>\n"
        "</svg>\n";

#undef VO_SVG_OPEN
#undef VO_SVG_HEAD

} // namespace

QString getstatussvg(int statusclass)
{
    // The status class is the index, so the order here must match the class constants. An entry
    // put in the middle would shift the icon of the classes after it.
    static const char* const icons[] = {kUnknown, kMoving,    kStopped, kIgnition,   kIdle,   kGpsUnlock,
                                        kSos,     kTripStart, kTripEnd, kIdleParked, kExpired};
    // With 11 entries, 0 to 10 pass, while -1 and 11 fall back to ascunknown.
    if (statusclass < 0 || statusclass >= int(std::size(icons)))
        statusclass = ascunknown;
    return QString::fromLatin1(icons[statusclass]);
}
