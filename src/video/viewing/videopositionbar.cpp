#include "video/viewing/videopositionbar.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

int vpbclamp(int percent)
{
    return std::clamp(percent, 0, 100);
}

} // namespace

avideopositionbar::avideopositionbar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("videoposition"));
    setMouseTracking(true);
    setMinimumHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QColor avideopositionbar::playedcolor()
{
    // 0x00C67200 as a colour reference: red 0, green 114, blue 198.
    return QColor(0, 114, 198);
}

void avideopositionbar::setPosition(int percent)
{
    percent = vpbclamp(percent);
    if (percent == fposition)
        return;
    fposition = percent;
    update();
}

void avideopositionbar::setLevel1Perc(int percent)
{
    percent = vpbclamp(percent);
    if (percent == flevel1)
        return;
    flevel1 = percent;
    update();
}

void avideopositionbar::setbackground(const QColor& colour)
{
    if (colour == fbackground)
        return;
    fbackground = colour;
    update();
}

void avideopositionbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect().adjusted(0, 2, -1, -3);
    p.fillRect(r, fbackground);
    const int w = r.width();
    if (fposition > 0)
        p.fillRect(QRect(r.left(), r.top(), w * fposition / 100, r.height()), QColor(0xB4, 0xB4, 0xB4));
    if (flevel1 > 0)
        p.fillRect(QRect(r.left(), r.top(), w * flevel1 / 100, r.height()), playedcolor());
    p.setPen(QColor(0x90, 0x90, 0x90));
    p.drawRect(r);
}

void avideopositionbar::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (onenter)
        onenter();
}

void avideopositionbar::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (onleave)
        onleave();
}

void avideopositionbar::mouseMoveEvent(QMouseEvent* event)
{
    if (onmove)
        onmove(event->position().toPoint().x());
}

void avideopositionbar::mouseReleaseEvent(QMouseEvent* event)
{
    if (onmouseup)
        onmouseup(event->button(), event->modifiers(), event->position().toPoint().x());
}
