/*
 * Draws and runs a small busy indicator on a label. setimagetype renders one still picture and one
 * frame for each dot; setactive only records the wanted state and starts a short delay, after
 * which activetimerTimer starts the animation or puts the still picture back. While it runs, a
 * second timer calls nextframe to step through the frames.
 */
#include "foundation/smallbusypanel.h"

#include <QPainter>
#include <QTimer>

namespace {
// The icon sets are drawn, not loaded: a ring of dots in black or white, 16 or
// 24 pixels; the animation brightens one dot after the other.
constexpr int kdots = 8;

QPixmap drawspinner(int size, const QColor& colour, int lead)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(size / 2.0, size / 2.0);
    const double radius = size * 0.36, dot = size * 0.09;
    for (int i = 0; i < kdots; ++i) {
        QColor c = colour;
        // With lead 2, dot 2 is fully opaque and the others have alpha 0.25; a negative lead gives
        // every dot 0.8, the still picture. Adding kdots keeps the remainder from going negative.
        c.setAlphaF(lead < 0 ? 0.8 : 0.25 + 0.75 * (((i - lead + kdots) % kdots) == 0 ? 1.0 : 0.0));
        painter.setBrush(c);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(radius, 0), dot, dot);
        // Each dot is drawn at the same point, and turning the painter by 45 degrees spreads the
        // eight round the ring.
        painter.rotate(360.0 / kdots);
    }
    return pixmap;
}
} // namespace

Tsmallspinner::Tsmallspinner(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(20, 20);
    setToolTip(QStringLiteral("Refresh"));
    activetimer = new QTimer(this);
    activetimer->setSingleShot(true);
    activetimer->setInterval(100);
    connect(activetimer, &QTimer::timeout, this, [this] { activetimerTimer(); });
    fanimation = new QTimer(this);
    fanimation->setInterval(80);
    connect(fanimation, &QTimer::timeout, this, [this] { nextframe(); });
    setimagetype(ssitfbb16);
}

Tsmallspinner::~Tsmallspinner()
{
    activetimer->stop();
    fanimation->stop();
}

void Tsmallspinner::setimagetype(tspinnerimagetype type)
{
    try {
        if (type == ssitnoimage)
            return;
        if (factive) {
            // A change of pictures ends a running animation, so the caller must call
            // setactive(true) again.
            factive = false;
            fanimation->stop();
        }
        clear();
        const int size = (type == ssitfbb24 || type == ssitfbw24) ? 24 : 16;
        const QColor colour = (type == ssitfbw16 || type == ssitfbw24) ? QColor(Qt::white) : QColor(Qt::black);
        goimage.clear();
        for (int i = 0; i < kdots; ++i)
            goimage.append(drawspinner(size, colour, i));
        stopimage = drawspinner(size, colour, -1);
        setPixmap(stopimage);
        // the stored type stays "none", as the forms store it
    } catch (...) {
    }
}

void Tsmallspinner::setactive(bool value)
{
    if (value == factive)
        return;
    factive = value;
    // Each change restarts the 100 ms delay, so only the last state counts: switched on and then
    // off 40 ms later, the animation never starts.
    activetimer->start();
}

bool Tsmallspinner::animating() const { return fanimation->isActive(); }

void Tsmallspinner::activetimerTimer()
{
    try {
        activetimer->stop();
        if (factive) {
            fframe = 0;
            nextframe();
            fanimation->start();
        } else {
            fanimation->stop();
            setPixmap(stopimage);
        }
    } catch (...) {
    }
}

void Tsmallspinner::nextframe()
{
    if (goimage.isEmpty())
        return;
    // The counter keeps growing and the remainder wraps it; eight frames at 80 ms make one turn in
    // 640 ms.
    setPixmap(goimage[fframe % goimage.size()]);
    ++fframe;
}
