#include "video/viewing/videoscrollbox.h"

#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPalette>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

tvideoscrollbox::tvideoscrollbox(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), forientation(orientation)
{
    // White behind and beside the items, as the views have always shown.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    fbar = new QScrollBar(orientation, this);
    fbar->setObjectName(horizontal() ? QStringLiteral("qt_scrollarea_hbar") : QStringLiteral("qt_scrollarea_vbar"));
    fbar->setSingleStep(20);
    fbar->hide();
    connect(fbar, &QScrollBar::valueChanged, this, [this] { relayout(); });
}

void tvideoscrollbox::setitems(const QList<QWidget*>& items)
{
    fitems.clear();
    for (QWidget* w : items)
        if (w && w->parentWidget() == this && w != fbar && !fitems.contains(w))
            fitems.append(w);
    relayout();
    // A new item shows once the events in hand are done, as in a layout;
    // it is placed already, so it appears where it belongs.
    for (QWidget* w : fitems)
        if (w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            QMetaObject::invokeMethod(
                w,
                [w] {
                    if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide))
                        w->show();
                },
                Qt::QueuedConnection);
}

int tvideoscrollbox::extentof(const QWidget* w) const
{
    // An item of fixed extent keeps it; another takes its wish within its limits.
    const int lo = horizontal() ? w->minimumWidth() : w->minimumHeight();
    const int hi = horizontal() ? w->maximumWidth() : w->maximumHeight();
    if (lo == hi)
        return lo;
    const QSize hint = w->sizeHint();
    return std::clamp(horizontal() ? hint.width() : hint.height(), lo, std::max(lo, hi));
}

bool tvideoscrollbox::shown(const QWidget* w)
{
    // Hidden by the program, not merely not shown yet.
    return !(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

int tvideoscrollbox::contentextent() const
{
    int total = 0;
    for (const QWidget* w : fitems)
        if (shown(w))
            total += extentof(w);
    return total;
}

void tvideoscrollbox::relayout()
{
    if (flaying)
        return;
    flaying = true;
    const int total = contentextent();
    const int along = horizontal() ? width() : height();
    const bool barshown = total > along;
    const int thickness = barshown ? (horizontal() ? fbar->sizeHint().height() : fbar->sizeHint().width()) : 0;
    const int across = std::max(0, (horizontal() ? height() : width()) - thickness);
    fbar->setRange(0, std::max(0, total - along));
    fbar->setPageStep(std::max(1, along));
    if (barshown) {
        fbar->setGeometry(horizontal() ? QRect(0, height() - thickness, width(), thickness)
                                       : QRect(width() - thickness, 0, thickness, height()));
        // The items never lie under the bar: it goes first among the
        // children, so that a repaint in an item has no bar to look at.
        fbar->lower();
    }
    fbar->setVisible(barshown);
    int at = -fbar->value();
    for (QWidget* w : fitems) {
        if (!shown(w))
            continue;
        const int extent = extentof(w);
        const QRect place = horizontal() ? QRect(at, 0, extent, across) : QRect(0, at, across, extent);
        if (w->geometry() != place)
            w->setGeometry(place);
        at += extent;
    }
    flaying = false;
}

QSize tvideoscrollbox::sizeHint() const
{
    // As small as a scroll area asks: the items never widen the box.
    const int h = fontMetrics().height();
    return {12 * h, 8 * h};
}

QSize tvideoscrollbox::minimumSizeHint() const
{
    return fbar->sizeHint();
}

bool tvideoscrollbox::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::LayoutRequest:
    case QEvent::Show:
        relayout();
        break;
    case QEvent::ChildRemoved:
        // The child may be half destroyed: only its address is compared.
        fitems.removeAll(static_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()));
        break;
    default: break;
    }
    return QWidget::event(e);
}

void tvideoscrollbox::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    relayout();
}

void tvideoscrollbox::wheelEvent(QWheelEvent* e)
{
    // A wheel along the box's axis moves its bar; one across it is not ours.
    const QPoint d = e->angleDelta();
    const bool across = std::abs(d.x()) > std::abs(d.y());
    if (across != horizontal()) {
        e->ignore();
        return;
    }
    QCoreApplication::sendEvent(fbar, e);
}

void tvideoscrollbox::keyPressEvent(QKeyEvent* e)
{
    // The scroll keys of a scroll area: those of the other axis do nothing,
    // but are taken all the same.
    QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
    bool vertical = true;
    if (e == QKeySequence::MoveToPreviousPage) {
        action = QAbstractSlider::SliderPageStepSub;
    } else if (e == QKeySequence::MoveToNextPage) {
        action = QAbstractSlider::SliderPageStepAdd;
    } else {
        switch (e->key()) {
        case Qt::Key_Up: action = QAbstractSlider::SliderSingleStepSub; break;
        case Qt::Key_Down: action = QAbstractSlider::SliderSingleStepAdd; break;
        case Qt::Key_Left:
            action = QAbstractSlider::SliderSingleStepSub;
            vertical = false;
            break;
        case Qt::Key_Right:
            action = QAbstractSlider::SliderSingleStepAdd;
            vertical = false;
            break;
        default: e->ignore(); return;
        }
    }
    if (vertical != horizontal())
        fbar->triggerAction(action);
    e->accept();
}

bool tvideoscrollbox::focusNextPrevChild(bool next)
{
    if (!QWidget::focusNextPrevChild(next))
        return false;
    if (QWidget* f = focusWidget(); f && isAncestorOf(f))
        ensurevisible(f);
    return true;
}

void tvideoscrollbox::ensurevisible(const QWidget* w)
{
    // The focused control is brought in with a margin, as a scroll area does.
    constexpr int margin = 50;
    const QRect r(w->mapTo(this, QPoint(0, 0)), w->size());
    const int start = (horizontal() ? r.left() : r.top()) + fbar->value();
    const int extent = horizontal() ? r.width() : r.height();
    const int along = horizontal() ? width() : height();
    const int shown = fbar->value();
    if (start >= shown && start + extent <= shown + along)
        return;
    const int lo = start - margin, hi = start + extent + margin;
    if (hi - lo > along)
        fbar->setValue((lo + hi) / 2 - along / 2);
    else if (hi > shown + along)
        fbar->setValue(hi - along);
    else if (lo < shown)
        fbar->setValue(lo);
}
