#pragma once
// The asset symbol and label of the local map page: which picture an asset
// shows, where the picture and its label go, and the label's colours.
//
// The map data gives an asset symbol the size -68 and the centre (3, -47) in
// the units of the drawing toolkit it was made for: a size below zero counts
// pixels, so -68 is a box of 68 pixels, the asset pictures' own size, and the
// centre is the picture's middle in the toolkit's symbol units (origin at the
// picture's bottom-left, y up, scaled to the box). On this canvas both reduce
// to one rule, kept in assetsymbolrect: a picture is drawn at its own pixel
// size with its middle on the asset's position. The label handler then lifts
// the label by half that box (34 pixels) so that it sits above the picture.

#include <QColor>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>

class QImage;
class QPointF;
class QSizeF;
namespace vo::mapcanvas {
class tmaplayer;
class tmapshape;
enum class labelposition;
struct tlayerparams;
}

// The toolkit's values of the asset symbols (see above).
inline constexpr int assetsymbolsize = -68;
inline constexpr QPoint assetsymbolcentre{3, -47};

// The picture file of an asset: "cary-" or "carv-" with the heading rounded to
// eighths of the circle for the vehicle class with the default or the video
// symbol, "pushpin.png" for everything else.
QString assetsymbolname(std::uint8_t assetclass, std::uint8_t symboltype, std::uint16_t headingval);
// The picture as a number (one per file name): the kind in the tens, the
// eighth in the units; 0 for "pushpin.png".
int assetsymbolcode(std::uint8_t assetclass, std::uint8_t symboltype, std::uint16_t headingval);
QString assetsymbolname(int code);
// The folder of the asset pictures under the map engine's root folder.
QString assetsymbolfolder(const QString& rootfolder);
// Where a picture of that pixel size goes for an asset at position (screen).
QRectF assetsymbolrect(const QPointF& position, const QSizeF& picture);
// The label handler's move of a label's top-left point.
void shiftassetlabel(vo::mapcanvas::labelposition where, QPoint& position);

// Background and text colour of an asset's label for its status colour (a
// colour value with blue, green, red from high to low).
struct aassetlabelcolours
{
    QColor area;
    QColor font;
};
QColor statuscolour(std::uint32_t colour);
aassetlabelcolours assetlabelcolours(std::uint32_t colour);

// The label positions an asset label may take, in the order they are tried:
// all eight around the point (495 in the toolkit's flags).
extern const vo::mapcanvas::labelposition assetlabelpositions[8];

// Draws the picture for the shape into the paint of its layer (only from the
// layer's paint event) and, when the layer shows labels, the label text in the
// colours of the status colour at the first of the positions that overlaps no
// label placed before (moved by the label handler first); false when no paint
// is running. Nothing is drawn without a picture.
using aassetlabelmove = std::function<void(vo::mapcanvas::labelposition where, QPoint& position)>;
bool paintassetsymbol(vo::mapcanvas::tmaplayer* layer, vo::mapcanvas::tmapshape* shape, const QImage& picture,
                      const QString& labeltext, std::uint32_t statuscolor, const aassetlabelmove& move);

// Measures the texts of asset labels ahead of their first drawing, in the
// label font of the layer's parameters (nothing when its labels are off): a
// batch in each pass of the main thread's event loop, so that the first
// drawing of a large fleet finds their sizes kept instead of measuring
// thousands of new texts in one block. The drawing measures a text not yet
// reached itself, in the same way, so what is drawn does not change. Any thread.
void measureassetlabelsahead(const vo::mapcanvas::tlayerparams& params, const QStringList& texts);
// Texts waiting to be measured ahead.
std::size_t assetlabelswaiting();
// The size of the text in the layer's label font is kept (measured ahead or drawn).
bool assetlabelmeasured(const vo::mapcanvas::tlayerparams& params, const QString& text);
