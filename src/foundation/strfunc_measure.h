#pragma once
// Text measuring, label colours, PNG alpha, window placement and keyboard
// state for the forms and panels. Measuring draws nothing: it asks the font's
// metrics.

#include <QPoint>
#include <QRect>
#include <QString>
#include <Qt>

#include <cstdint>

class QColor;
class QFont;
class QImage;
class QWidget;

int textpixelwidth(const QString& text, const QFont& font);
int textlinepixelwidth(const QString& text, const QString& separator, const QFont& font);
int textlinespixelheight(const QString& text, const QFont& font, int width);
QString choptxt2size(const QString& text, const QFont& font, int width, Qt::Alignment alignment = Qt::AlignLeft);
QString choptexttolabelheight(const QString& text, const QFont& font, std::int16_t width, std::int16_t lines);

// Black or white, whichever reads better on the background.
QColor setlabelcolor(const QColor& background);
// colour as 0x00BBGGRR -> "RRGGBB" in upper case.
QString color2rgb(std::uint32_t colour);
// A non-premultiplied ARGB copy of a 32-bit bitmap, its alpha kept.
QImage PNG4TransparentBitMap(const QImage& bitmap);

// Top-left corner for win centred on owner (moved toward p with usepoint),
// kept inside the work area of the monitor nearest the owner. The overload
// takes the work area itself.
QPoint centerscreenrects(const QRect& win, const QRect& owner, bool usepoint, const QPoint& p);
QPoint centerscreenrects(const QRect& win, const QRect& owner, bool usepoint, const QPoint& p, const QRect& workarea);
QPoint ForceRectInside(const QRect& outer, const QRect& inner);
bool MouseInsideControl(const QWidget* control);
bool IsOwnerOfControl(const QWidget* control, const QWidget* formorframe);
// Work area of the monitor nearest the rectangle.
QRect workareaof(const QRect& rect);

bool isAltDown();
bool isCtrlDown();
bool isShiftDown();
// The side of a held Shift, as the presses seen since
// installshiftsidetracker tell it; with no side known both read the Shift state.
bool isLeftShiftDown();
bool isRightShiftDown();
void installshiftsidetracker();
// Tests: the sides held (bit 0 left, bit 1 right); null returns to the tracker.
using ashiftsidesource = int (*)();
void setshiftsidesource(ashiftsidesource source);
Qt::KeyboardModifiers getkeyboardshiftstate();
// Where getkeyboardshiftstate reads the keys; null returns to the window system.
using akeyboardstatesource = Qt::KeyboardModifiers (*)();
void setkeyboardshiftstatesource(akeyboardstatesource source);
