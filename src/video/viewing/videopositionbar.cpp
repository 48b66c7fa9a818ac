/*
 * Paints a two-level percentage bar, passes its mouse events on to optional callbacks, and times
 * when a hovered position is worth working out. The setters clamp and store a value and request a
 * repaint only when it changed; paintEvent turns the stored percentages into pixels. The hover
 * timing keeps no link to the widget: its owner calls enter, move and leave with times from one
 * clock.
 */
#include "video/viewing/videopositionbar.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace {

int vpbclamp(int percent)
{
    return std::clamp(percent, 0, 100);
}

} // namespace

avideopositionbar::avideopositionbar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("videoposition"));
    // Without tracking, moves would arrive only while a button is held, and hovering would go
    // unreported.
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
    // Clamping comes before the comparison, so 120 on a bar already at 100 causes no repaint.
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

void avideopositionbar::setLevel2Perc(int percent)
{
    percent = vpbclamp(percent);
    if (percent == flevel2)
        return;
    flevel2 = percent;
    update();
}

void avideopositionbar::setspanbar(bool value)
{
    if (value == fspan)
        return;
    fspan = value;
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
    // drawRect's outline reaches one pixel past the rectangle's width and height, so the right
    // edge is pulled in to keep it visible.
    const QRect r = rect().adjusted(0, 2, -1, -3);
    p.fillRect(r, fbackground);
    const int w = r.width();
    if (fposition > 0)
        p.fillRect(QRect(r.left(), r.top(), w * fposition / 100, r.height()), QColor(0xB4, 0xB4, 0xB4));
    const int from = fspan ? flevel1 : 0;
    const int to = fspan ? flevel2 : flevel1;
    if (to > from) {
        const int x1 = w * from / 100;
        // The width is the difference of two rounded ends, so the right end never shifts with the
        // start: at w 199, 33 to 66 fills from 65 up to 131.
        p.fillRect(QRect(r.left() + x1, r.top(), w * to / 100 - x1, r.height()), playedcolor());
    }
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

void avideopositionhover::enter(std::int64_t now)
{
    // Left at 10000 and entered at 10800, the mark becomes 5800, so the next move already passes
    // the spacing test.
    mark = exittime != 0 && now - exittime <= reentryms ? now - 5000 : now;
    exittime = 0;
}

bool avideopositionhover::move(std::int64_t now)
{
    if (mark == 0) {
        mark = now + reentryms;
        return false;
    }
    // The distance counts on both sides: a mark set to 3000 by a move at 2000 passes moves up to
    // 2500 and from 3500.
    return std::llabs(now - mark) >= spacingms;
}

void avideopositionhover::leave(std::int64_t now)
{
    mark = 0;
    exittime = now;
}
