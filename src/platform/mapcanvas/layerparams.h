#pragma once
// Drawing parameters of a layer, read from the parameter texts the map sets
// and the map code carry: one "Key=Value" a line, keys in any case, e.g.
//   [TatukGIS Layer]
//   Area.Color=RED
//   Area.OutlineColor=$10101
//   Label.Position=UPLEFT:UPCENTER:DOWNRIGHT
//   MaxScale=1.7E308
// Section header lines ("[...]") and blank lines are skipped. An unknown key is
// ignored (named once per process in the debug log); a value that cannot be
// read leaves that parameter at its default. Colours are a name (RED, NAVY,
// ...), "$" and hexadecimal digits or a decimal number, both as blue-green-red
// (16764023 = red 119, green 204, blue 255). Scales are fractions ("2E-05"),
// denominators ("50000", "1:50000"); a layer shows between its two scales.

#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

namespace vo::mapcanvas {

enum class fillpattern { solid, clear, bdiagonal, fdiagonal, cross, diagcross, horizontal, vertical };
enum class penstyle { solid, dash, dot, dashdot, dashdotdot, clear };
enum class markerstyle { box, circle, cross, diagcross, triangleup, triangledown, triangleleft, triangleright };
enum class labelposition {
    upleft,
    upcenter,
    upright,
    middleleft,
    middlecenter,
    middleright,
    downleft,
    downcenter,
    downright
};
enum class labelalignment { single, leftjustify, center, rightjustify };

struct tlayerparams
{
    struct
    {
        QColor color{Qt::gray};
        fillpattern pattern = fillpattern::solid;
        QColor outlinecolor{Qt::black};
        int outlinewidth = 1;
        penstyle outlinestyle = penstyle::solid;
        int smartsize = 0; // areas smaller than this many pixels are not drawn
    } area;
    struct
    {
        QColor color{Qt::black};
        int width = 1;
        penstyle style = penstyle::solid;
        QColor outlinecolor{Qt::black};
        int outlinewidth = 0;
    } line;
    struct
    {
        QColor color{Qt::red};
        int size = 8;
        markerstyle style = markerstyle::box;
        QColor outlinecolor{Qt::black};
        int outlinewidth = 1;
        QString symbol; // image file drawn in place of the marker
    } marker;
    struct
    {
        QString field;
        bool visible = true;
        QColor color{Qt::white}; // background; clear draws none
        bool clear = true;
        QColor fontcolor{Qt::black};
        int fontsize = 8;
        QString fontname;
        bool bold = false, italic = false, underline = false, strikeout = false;
        std::vector<labelposition> positions{labelposition::upright};
        bool duplicates = true;
        labelalignment alignment = labelalignment::single;
        int outlinewidth = 0;
        QColor outlinecolor{Qt::white};
        bool allocator = true; // keep labels from overlapping
    } label;
    bool visible = true;
    int transparency = 100; // 100 opaque .. 0 invisible
    double minscale = 0;
    double maxscale = 0; // 0: no upper bound
    QString query;       // attribute condition of the shapes drawn

    // The parameters after reading the lines over the current ones.
    void load(const QStringList& lines);
    void load(const QString& text);
    // Whether a view of that scale shows the layer.
    bool visibleatscale(double scale) const;
};

// A colour text as above; false when it is none.
bool readcolor(const QString& text, QColor& color);

} // namespace vo::mapcanvas
