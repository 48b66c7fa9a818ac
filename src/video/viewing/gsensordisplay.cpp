/*
 * Shows two g values as a red ball over crossed axes, with optional solid and dotted circles. The
 * setters only store their value and request a repaint; the drawing is done in paintEvent. The
 * ball is kept ready in Smap and rebuilt only when its size changes, whereas centre, scale and
 * ball position are worked out by geometryfor at each paint, so they follow the widget's current
 * size.
 */
#include "video/viewing/gsensordisplay.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The pixel offset of a g value: whole g in whole spacings, then the fraction.
int gforceoffset(double g, int perg)
{
    // The sign is dropped here and applied by geometryfor. With 13 pixels per g, 2.5 g gives 2 *
    // 13 + 6 = 32.
    const double a = std::fabs(g);
    const double whole = std::trunc(a);
    return int(whole) * perg + int(std::trunc((a - whole) * perg));
}

} // namespace

TGSensorDisplay::TGSensorDisplay(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("TGSensorDisplay"));
    resize(65, 65);
    Smap = QImage(fswidth, fswidth, QImage::Format_ARGB32);
    paintSphere();
}

TGSensorDisplay::~TGSensorDisplay() = default;

void TGSensorDisplay::repaintdisplay()
{
    // Counts requests, not paint events: Qt may merge several update calls into one paint.
    ++frepaints;
    update();
}

void TGSensorDisplay::SetBrush(const QBrush& value)
{
    FBrush = value;
    repaintdisplay();
}

void TGSensorDisplay::SetBBrush(const QBrush& value)
{
    BBrush = value;
    repaintdisplay();
}

void TGSensorDisplay::SetPen(const QPen& value)
{
    FPen = value;
    repaintdisplay();
}

void TGSensorDisplay::Setspheresize(std::uint8_t value)
{
    if (value == fswidth)
        return;
    fswidth = value;
    // The image must have the new size before paintSphere draws into it.
    Smap = QImage(fswidth, fswidth, QImage::Format_ARGB32);
    paintSphere();
    repaintdisplay();
}

void TGSensorDisplay::Setdottedcircle(bool value)
{
    if (value == fdrawdottedcircle)
        return;
    fdrawdottedcircle = value;
    repaintdisplay();
}

void TGSensorDisplay::Setsolidcircle(bool value)
{
    if (value == fdrawsolidcircle)
        return;
    fdrawsolidcircle = value;
    repaintdisplay();
}

void TGSensorDisplay::SetXGValue(double value)
{
    if (value == fxgforce)
        return;
    fxgforce = value;
    repaintdisplay();
}

void TGSensorDisplay::SetYGValue(double value)
{
    if (value == fygforce)
        return;
    fygforce = value;
    repaintdisplay();
}

// The ball: a red disc with a white outline over its whole square, the corners
// left clear (the transparent colour of a bitmap that has no alpha).
void TGSensorDisplay::paintSphere()
{
    Smap.fill(Qt::transparent);
    // A size of 0 makes a null image, on which a painter cannot be opened.
    if (fswidth == 0)
        return;
    QPainter p(&Smap);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::white);
    p.setBrush(QColor(0xFF, 0, 0));
    // The outline reaches one pixel beyond the given width and height, so one less keeps it inside
    // the image.
    p.drawEllipse(0, 0, fswidth - 1, fswidth - 1);
}

int TGSensorDisplay::dottedradius(int i, int perg)
{
    // With 11 pixels per g the radii are 6, 16 and 28, from 5.5, 16.5 and 27.5.
    return int(std::nearbyint((i + 0.5) * perg)); // halves to even in the default rounding mode
}

TGSensorDisplay::ageometry TGSensorDisplay::geometryfor() const
{
    ageometry g;
    const int w = width(), h = height(), half = fswidth / 2;
    g.centre = QPoint(w / 2, h / 2);
    // Pixels per g: half the room between centre and edge, less half a ball, so about 2 g fit. A
    // 65 pixel widget with an 11 pixel ball gives (65 - 32 - 1 - 5) / 2 = 13.
    g.rx = (w - g.centre.x() - 1 - half) / 2;
    g.ry = (h - g.centre.y() - 1 - half) / 2;
    // Positive lateral force moves the ball left, positive longitudinal force down.
    int x = g.centre.x() + (fxgforce > 0 ? -1 : 1) * gforceoffset(fxgforce, g.rx);
    int y = g.centre.y() + (fygforce > 0 ? 1 : -1) * gforceoffset(fygforce, g.ry);
    // The ball is held fully inside the widget. The max keeps the upper bound from falling below
    // the lower one in a very small widget, which std::clamp does not allow.
    const int cx = std::clamp(x, half, std::max(half, w - half));
    const int cy = std::clamp(y, half, std::max(half, h - half));
    // Set only when clamping moved the ball; paintEvent then marks that edge with a bar.
    g.cutx = cx != x;
    g.cuty = cy != y;
    g.ball = QPoint(cx, cy);
    return g;
}

void TGSensorDisplay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height();
    p.setPen(FPen);
    p.setBrush(BBrush);
    p.fillRect(rect(), BBrush);
    const ageometry g = geometryfor();
    p.drawLine(g.centre.x(), 0, g.centre.x(), h);
    p.drawLine(0, g.centre.y(), w, g.centre.y());
    // Without this the circles would be filled with the background brush and cover the axes.
    p.setBrush(Qt::NoBrush);
    if (fdrawsolidcircle)
        for (int i = 1; i <= 3; ++i)
            p.drawEllipse(g.centre, solidradius(i, g.rx), solidradius(i, g.ry));
    if (fdrawdottedcircle) {
        QPen dotted = FPen;
        dotted.setStyle(Qt::DotLine);
        p.setPen(dotted);
        for (int i = 0; i <= 2; ++i)
            p.drawEllipse(g.centre, dottedradius(i, g.rx), dottedradius(i, g.ry));
        p.setPen(FPen);
    }
    QPen bar(QColor(0xFF, 0, 0), 3);
    if (g.cutx) {
        p.setPen(bar);
        // The clamped ball still lies on the side it ran off, which picks the edge. A 3 pixel pen
        // centred on 1 or w - 2 just touches the border.
        const int x = g.ball.x() < g.centre.x() ? 1 : w - 2;
        p.drawLine(x, 0, x, h);
    }
    if (g.cuty) {
        p.setPen(bar);
        const int y = g.ball.y() < g.centre.y() ? 1 : h - 2;
        p.drawLine(0, y, w, y);
    }
    // Drawn last so that the ball lies over axes, circles and bars; half its size is taken off
    // because ball holds the middle point.
    p.drawImage(g.ball.x() - fswidth / 2, g.ball.y() - fswidth / 2, Smap);
}
