// Scrolling the row of sections of the information strip, and carrying a
// section to another place in the row.

#include "assets/infopanelsfrme.h"

#include "data/faultlog.h"
#include "tracking/assetposdisplay.h"

#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr std::uint32_t kenabledcolour = 13400576;  // RGB 0, 122, 204
constexpr std::uint32_t kdisabledcolour = 12632256; // silver

} // namespace

QPoint Tinfopanelframe::cursorpos() const
{
    // A set callback replaces the real cursor, so the drag code should ask here and not call
    // QCursor directly.
    return fcursorpos ? fcursorpos() : QCursor::pos();
}

TDateTime Tinfopanelframe::localnow() const
{
    // Uses the registry's clock when one is set, so edge scrolling and the press guards run on the
    // same time.
    return fregistry && fregistry->fclock ? fregistry->fclock() : Now();
}

// left is the running edge of the row and is advanced for the caller: loading sections 120 and 80
// pixels wide from 0 puts them at 0 and 120 and leaves it at 200.
void Tinfopanelframe::loadpanel(QWidget* section, int& left)
{
    section->setParent(scrollpanel);
    section->move(left, 0);
    left += section->width();
    // The hot spot is a child of the section, so it travels and is deleted with it, and the
    // handlers can find the section as its parent.
    auto* hotspot = new THotspot(section);
    hotspot->setObjectName(section->objectName() + QStringLiteral("HOTSPOT"));
    hotspot->setGeometry(0, 0, section->width(), section->height());
    hotspot->OnMouseDown = [this](THotspot* h, QMouseEvent*) { panelmousedown(h->parentWidget()); };
    hotspot->OnMouseMove = [this](THotspot* h, QMouseEvent*) { panelmousemove(h->parentWidget()); };
    hotspot->OnMouseUp = [this](THotspot* h, QMouseEvent*) { panelmouseup(h->parentWidget()); };
    hotspot->OnMouseLeave = [this](THotspot* h) { panelmouseleave(h->parentWidget()); };
    // Lies over the section's other children, so a press on a label or picture there also counts
    // as a press on the section.
    hotspot->raise();
    // Grids stand above the hot spot and report their own presses.
    for (QTableWidget* g : section->findChildren<QTableWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        g->raise();
        g->viewport()->installEventFilter(this);
    }
}

QList<QWidget*> Tinfopanelframe::sectionorder() const
{
    QList<QWidget*> order;
    // Leaves out the placeholder. A section being carried is missing as well, since its parent is
    // then the carrier.
    for (QWidget* w : scrollpanel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != fillpanel && !w->isHidden())
            order << w;
    // The sort is stable, so widgets with the same left edge keep their order in the child list.
    std::stable_sort(order.begin(), order.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    return order;
}

// Lays the visible children of the row out from the left in the order of their left edges.
void Tinfopanelframe::realignrow()
{
    // Unlike in sectionorder(), the placeholder counts here while it is visible, so laying out the
    // row during a drag keeps the gap open.
    QList<QWidget*> order;
    for (QWidget* w : scrollpanel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->isHidden())
            order << w;
    std::stable_sort(order.begin(), order.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    int left = 0;
    for (QWidget* w : order) {
        w->move(left, 0);
        left += w->width();
    }
}

void Tinfopanelframe::setscrollstatus(QWidget* button)
{
    // Any widget other than leftscroll is coloured by the state of the right button.
    const bool enabled = button == leftscroll ? leftenabled : rightenabled;
    const std::uint32_t colour = enabled ? kenabledcolour : kdisabledcolour;
    // Without this the palette's window colour would not be painted behind the button.
    button->setAutoFillBackground(true);
    QPalette p = button->palette();
    p.setColor(QPalette::Window, colorrefcolor(colour));
    p.setColor(QPalette::WindowText, Qt::white);
    button->setPalette(p);
    button->setProperty("colorref", colour);
}

void Tinfopanelframe::resizescrollarea()
{
    try {
        int width = 0;
        for (QWidget* w : scrollpanel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!w->isHidden())
                width += w->width();
        realignrow();
        const int v = displaypanel->width();
        int l = scrollpanel->x();
        // A row wider than the view may not leave a gap at either end. With a row of 1000 in a
        // view of 400, a position of -700 would leave 100 pixels empty on the right and is pulled
        // back to -600.
        if (width > v) {
            if (l > 0)
                l = 0;
            else if (l < 0 && v - (width + l) > 0)
                l = v - width;
        } else {
            // A row that fits is centred: 300 pixels in a view of 400 start at 50.
            l = (v - width) / 2;
        }
        scrollpanel->setGeometry(l, 0, width, displaypanel->height());
        leftenabled = l < 0;
        // An overhang of a single pixel on the right does not enable the button here.
        rightenabled = v < l + width - 1;
        setscrollstatus(leftscroll);
        setscrollstatus(rightscroll);
    } catch (const std::exception& e) {
        fault(QStringLiteral("resizescrollarea"), &e);
    }
}

void Tinfopanelframe::leftscrollClick()
{
    if (!leftenabled)
        return;
    const int v = displaypanel->width(), r = scrollpanel->width();
    int l = scrollpanel->x();
    // Moves by 100 pixels at most and stops flush with the left edge: from -150 the row goes to
    // -50 and then to 0.
    l += std::min(-l, 100);
    scrollpanel->move(l, 0);
    leftenabled = l < 0;
    rightenabled = v < r + l;
    setscrollstatus(leftscroll);
    setscrollstatus(rightscroll);
}

void Tinfopanelframe::rightscrollClick()
{
    if (!rightenabled)
        return;
    const int v = displaypanel->width(), r = scrollpanel->width();
    int l = scrollpanel->x();
    // The step is limited to what still hangs over on the right. A row of 1000 at -550 in a view
    // of 400 has 50 pixels left and stops at -600.
    l -= std::min(r + l - v, 100);
    scrollpanel->move(l, 0);
    leftenabled = l < 0;
    rightenabled = v < r + l;
    setscrollstatus(leftscroll);
    setscrollstatus(rightscroll);
}

void Tinfopanelframe::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (resizetimer) {
        // Each resize starts the wait again, so the row is laid out once the resizing pauses and
        // not at every step.
        resizetimer->stop();
        resizetimer->start();
    }
}

void Tinfopanelframe::resizetimerTimer()
{
    resizetimer->stop();
    resizescrollarea();
}

void Tinfopanelframe::panelmousedown(QWidget* section)
{
    try {
        mousedowntimer->stop();
        if (fregistry)
            fregistry->stamppress();
        mousedownpanel = section;
        // Carrying starts only if the button is still held when this timer fires; a release or a
        // leave before that stops it.
        mousedowntimer->start();
    } catch (const std::exception& e) {
        fault(QStringLiteral("panelmousedown"), &e);
    }
}

void Tinfopanelframe::mousedowntimerTimer()
{
    mousedowntimer->stop();
    if (!mousedownpanel || movepanel)
        return;
    try {
        QWidget* section = mousedownpanel;
        const QPoint c = cursorpos();
        // Screen coordinates are used for the whole drag, because the section changes its parent
        // and the row may scroll under it.
        const QRect sectionrect(section->mapToGlobal(QPoint(0, 0)), section->size());
        // QRect::right() is the left edge plus the width minus 1, so for a section 50 wide at 100
        // a cursor at 150 still passes and 151 does not.
        if (c.x() < sectionrect.left() || c.x() > sectionrect.right() + 1 || c.y() < sectionrect.top() ||
            c.y() > sectionrect.bottom() + 1)
            return;
        movepanel = section;
        oldmovepos = c;
        originalpoint = sectionrect.topLeft();
        const QRect viewport(displaypanel->mapToGlobal(QPoint(0, 0)), displaypanel->size());
        // Only the part inside the view counts, as a section may be partly scrolled out.
        const QRect visible = viewport.intersected(sectionrect);
        const int gapleft = c.x() - visible.left();
        const int gapright = visible.left() + visible.width() - c.x();
        // The placeholder keeps the section's place; the section is carried as a translucent copy.
        fillpanel->setGeometry(section->x(), 0, section->width(), section->height());
        fillpanel->show();
        // A child of the frame and not of the row, so that it does not move along when the row
        // scrolls during the drag.
        carrier = new QWidget(this);
        carrier->setObjectName(QStringLiteral("carrier"));
        auto* effect = new QGraphicsOpacityEffect(carrier);
        effect->setOpacity(170.0 / 255.0);
        carrier->setGraphicsEffect(effect);
        carrier->setGeometry(QRect(mapFromGlobal(originalpoint), section->size()));
        // Until this call section->x() is a position in the row, so the placeholder has to be
        // placed before it.
        section->setParent(carrier);
        section->move(0, 0);
        // Changing the parent hides a widget, so it has to be shown again.
        section->show();
        carrier->show();
        carrier->raise();
        if (auto* hotspot = THotspot::of(section))
            hotspot->grabMouse();
        // The part of the section under the cursor never leaves the viewport.
        lockleft = viewport.left() + gapleft;
        // With the view at 0 to 400, the section's visible part at 100 to 220 and the cursor at
        // 130, the gaps are 30 and 90, so the cursor is held between 30 and 310.
        lockright = viewport.left() + viewport.width() - gapright;
        // Starting both times now delays the first edge scroll by fedgescrollms, even if the drag
        // begins at an edge.
        leftlocktime = rightlocktime = localnow();
        // Set last, since panelmousemove() does nothing before it and needs the carrier and the
        // limits.
        moving = true;
    } catch (const std::exception& e) {
        fault(QStringLiteral("mousedowntimerTimer"), &e);
        movepanel = nullptr;
    }
}

void Tinfopanelframe::panelmousemove(QWidget* section)
{
    if (!moving || !movepanel || section != movepanel)
        return;
    try {
        QPoint c = cursorpos();
        // std::clamp needs its lower limit to be no greater than the upper one, hence the
        // std::max; the cursor is then pinned at lockleft.
        c.setX(std::clamp(c.x(), lockleft, std::max(lockleft, lockright)));
        const TDateTime now = localnow();
        // At the edge the row scrolls one step, and then not again until fedgescrollms have
        // passed.
        if (c.x() <= lockleft && zqmillisecondsbetween(now, leftlocktime) > fedgescrollms) {
            leftscrollClick();
            leftlocktime = now;
        } else if (c.x() >= lockright - 1 && zqmillisecondsbetween(now, rightlocktime) > fedgescrollms) {
            rightscrollClick();
            rightlocktime = now;
        }
        // Shifts the section by as much as the cursor moved since the drag began: taken at 130
        // with its left edge at 100, a cursor at 180 puts it at 150. The height stays fixed.
        carrier->move(mapFromGlobal(QPoint(c.x() - oldmovepos.x() + originalpoint.x(), originalpoint.y())).x(),
                      carrier->y());
    } catch (const std::exception& e) {
        fault(QStringLiteral("panelmousemove"), &e);
    }
}

void Tinfopanelframe::dropcarried()
{
    QWidget* section = movepanel;
    mousedownpanel = nullptr;
    try {
        QPoint c = cursorpos();
        c.setX(std::clamp(c.x(), lockleft, std::max(lockleft, lockright)));
        const QPoint formleft(c.x() - oldmovepos.x() + originalpoint.x(), originalpoint.y());
        QPoint p = scrollpanel->mapFromGlobal(formleft);
        const int rowwidth = scrollpanel->width();
        if (p.x() == 0)
            p.setX(-1);
        // Past the end of the row no section reaches beyond this value, so the search below finds
        // none and the section is put last.
        if (section->width() + p.x() >= rowwidth - 1)
            p.setX(rowwidth + 1);
        fillpanel->hide();
        fillpanel->move(rowwidth, 0);
        // The section takes the place where its left edge fell.
        QList<QWidget*> order = sectionorder();
        int at = int(order.size());
        // Goes before the first section whose right edge lies beyond the drop point. With
        // neighbours at 0 to 100 and 200 to 300, dropping at 50 gives the first place and at 150
        // the second.
        for (int i = 0; i < order.size(); ++i)
            if (order[i]->x() + order[i]->width() > p.x()) {
                at = i;
                break;
            }
        order.insert(at, section);
        section->setParent(scrollpanel);
        int left = 0;
        for (QWidget* w : order) {
            w->move(left, 0);
            left += w->width();
        }
        section->show();
    } catch (const std::exception& e) {
        fault(QStringLiteral("panelmouseup"), &e);
        // The section must be out of the carrier before that is deleted below, or it would be
        // deleted with it.
        if (section && section->parentWidget() != scrollpanel)
            section->setParent(scrollpanel);
        fillpanel->hide();
    }
    if (auto* hotspot = THotspot::of(section))
        hotspot->releaseMouse();
    delete carrier;
    carrier = nullptr;
    movepanel = nullptr;
    moving = false;
    // Recomputes the row's width, position and buttons now that the placeholder is hidden and the
    // section counts again.
    resizescrollarea();
}

void Tinfopanelframe::panelmouseup(QWidget* section)
{
    // A release before the timer fires was a plain click, so nothing is carried and the remembered
    // section is dropped.
    mousedowntimer->stop();
    if (moving && movepanel && section == movepanel)
        dropcarried();
    else
        mousedownpanel = nullptr;
}

void Tinfopanelframe::panelmouseleave(QWidget* section)
{
    // Leaving the section ends a pending press; during a drag it sets the section down just as a
    // release does.
    mousedowntimer->stop();
    if (moving && movepanel && section == movepanel)
        dropcarried();
}

bool Tinfopanelframe::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    if (type == QEvent::MouseButtonPress && watched == leftscroll) {
        leftscrollClick();
        // The press is consumed here, so the button itself does not receive it.
        return true;
    }
    if (type == QEvent::MouseButtonPress && watched == rightscroll) {
        rightscrollClick();
        return true;
    }
    if (type == QEvent::MouseButtonPress && qobject_cast<QToolButton*>(watched)) {
        // Only notes the time of the press; the event goes on, so the button still works as usual.
        if (fregistry)
            fregistry->stamppress(); // the press guard of the focus registry
        return QWidget::eventFilter(watched, event);
    }
    // A grid's viewport: its section is the grid's parent.
    QWidget* w = qobject_cast<QWidget*>(watched);
    QWidget* section = w && w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr;
    // A section being carried has the carrier as its parent, so it is let through by comparing
    // with movepanel.
    if (!section || (section->parentWidget() != scrollpanel && section != movepanel))
        return QWidget::eventFilter(watched, event);
    if (type == QEvent::MouseButtonPress)
        panelmousedown(section);
    else if (type == QEvent::MouseMove)
        panelmousemove(section);
    else
        panelmouseup(section);
    // The event is passed on, so the grid also handles the press itself, for instance to select a
    // row.
    return QWidget::eventFilter(watched, event);
}
