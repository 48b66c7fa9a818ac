#pragma once
// What each index of the data module's image lists shows, in one table: an
// icon of the desktop's icon theme by its freedesktop name, or artwork drawn
// here at the list's size. The drawn artwork is also the fallback where the
// theme has no icon of that name. Status lights and coloured markers that
// carry a state are the program's own signs and are always drawn.
//
// Panels index the lists, so each list keeps its count and the order of its
// pictures: a glyph is changed here and nowhere else.

#include <QImage>
#include <QRgb>
#include <QSize>
#include <QString>

#include <vector>

// A drawn symbol: a shape, its colour and a short label (or a variant).
// Shapes: 'L' light, 'D' disc with label, 'S' rounded square with label,
// 'P' play triangle, 'G' magnifier, 'K' lock (label "1" closed), 'C' camera,
// 'V' drop-down arrow, 'X' check box (label "1" checked), 'A' arrow rotated by
// the label's degrees, 'R' roundabout (label "L" or "R"), 'U' U-turn (label
// "L" or "R").
struct aglyphsymbol {
    char shape = 'D';
    QRgb colour = 0xFF9A9A9A;
    const char* text = "";
};

// One picture of a list: its index, the theme icon names to try in order
// ("|" between them; empty: always drawn), the drawn symbol and, for a
// variant of another index's icon (a selected row's), a colour the theme
// icon is tinted with (0: none).
struct aglyph {
    int index = 0;
    const char* icon = "";
    aglyphsymbol symbol;
    QRgb tint = 0;
};

struct aglyphlist {
    const char* name;
    int width;
    int height;
    int count;
    std::vector<aglyph> glyphs;   // the indexes the panels use
    aglyphsymbol filler;          // every other index
};

// The lists the data module draws at start, in the order it makes them.
const std::vector<aglyphlist>& glyphlists();
const aglyphlist* findglyphlist(const QString& name);
const aglyph* findglyph(const aglyphlist& list, int index);

// The picture of one index at the list's size: the first theme icon of its
// names that the current theme has, else its drawn symbol (the filler for an
// index without an entry); a null image for an index outside the list.
QImage glyphimage(const aglyphlist& list, int index);
// The theme icon name the index shows, or an empty text where it is drawn.
QString glyphiconname(const aglyphlist& list, int index);
QImage drawglyphsymbol(const QSize& size, const aglyphsymbol& symbol);

// Every list's pictures drawn once for the process, so that a data module
// made later (at each log-on) takes them as they are instead of drawing them
// on the window's thread while the operator waits for the main window. Call
// on the window's thread (theme icons come through QIcon) before the first
// window is shown. The pictures are kept for the icon theme, its search
// paths and the font they were drawn with; a change of any of them draws
// again at the next use.
void prepareglyphimages();
// The pictures of a list, one an index: the prepared ones when they are
// still good, else drawn now.
std::vector<QImage> glyphimages(const aglyphlist& list);

// The icon theme used when the desktop names none.
inline constexpr const char* kfallbackicontheme = "Adwaita";
bool fallbackiconthemeinstalled();
// Sets the fallback theme when the desktop names none (or only the bare
// "hicolor" base theme) and the fallback is installed; true when it did.
bool usefallbackicontheme();
