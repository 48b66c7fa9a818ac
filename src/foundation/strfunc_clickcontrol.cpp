/*
 * Tells clicks, double clicks, long clicks and drag starts apart, and in a separate class averages
 * a window of samples. eventFilter turns the events of attached widgets into calls of the OnMouse
 * methods: a press stores place and time, a left release inside the widget starts the click timer,
 * and its tick delivers the click unless a double click stops it first. The outside handlers for
 * press, click and double click run at once, also while the object is disabled; the other click
 * handlers do not run then.
 */
#include "foundation/strfunc_clickcontrol.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

std::int64_t steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Callers' handlers must not break the event delivery of the widget.
template <typename F, typename... A>
void callQuietly(const F& f, A&&... args)
{
    if (!f)
        return;
    try {
        f(std::forward<A>(args)...);
    } catch (...) {
    }
}

} // namespace

zqclickcontrolobject::zqclickcontrolobject(QObject* parent)
    : QObject(parent)
    , fclickobject(this)
    , fclock(steadyMilliseconds)
{
    fclicktimer = new QTimer(this);
    fclicktimer->setInterval(250);
    connect(fclicktimer, &QTimer::timeout, this, &zqclickcontrolobject::OnClickTimerTimer);
}

zqclickcontrolobject::~zqclickcontrolobject()
{
    fstopping = true;
    fclicktimer->stop();
}

void zqclickcontrolobject::attach(QWidget* control)
{
    if (control)
        control->installEventFilter(this);
}

void zqclickcontrolobject::detach(QWidget* control)
{
    if (control)
        control->removeEventFilter(this);
}

// A real change drops the held-back click along with the press time; setting the same value again
// leaves a pending click alone.
void zqclickcontrolobject::setdisable(bool value)
{
    if (value == fdisabled)
        return;
    fdisabled = value;
    fclicktimer->stop();
    clickdowntime = 0;
}

int zqclickcontrolobject::ClickDelay() const
{
    return fclicktimer->interval();
}

void zqclickcontrolobject::setclickdelay(quint16 milliseconds)
{
    fclicktimer->setInterval(milliseconds);
}

void zqclickcontrolobject::setClock(TClock clock)
{
    // An empty clock falls back to the steady one, because the press and click handlers call
    // fclock without a check.
    fclock = clock ? std::move(clock) : TClock(steadyMilliseconds);
}

void zqclickcontrolobject::OnMouseDown(QObject* sender, Qt::MouseButton button,
                                       Qt::KeyboardModifiers shift, int x, int y)
{
    if (fstopping)
        return;
    fmouseisdown = true;
    callQuietly(foutsidemousedown, sender, button, shift, x, y);
    if (fdisabled)
        return;
    // The press is the origin for the drag threshold and the start of the long-click time;
    // clearing the marks lets this press start a drag again.
    fDnDposition = QPoint(x, y);
    fDnDtriggered = false;
    fDnDactive = false;
    fDnDObject = sender;
    fclickobject = sender;
    clickdowntime = fclock();
}

void zqclickcontrolobject::OnMouseMove(QObject* /*sender*/, Qt::KeyboardModifiers shift, int x, int y)
{
    if (fstopping || !fDnDEnabled || !fmouseisdown || fDnDtriggered || fDnDactive)
        return;
    // Either axis alone is enough, and the limit itself is still no drag: with 5, a move of 5
    // pixels does nothing and one of 6 starts it. fDnDtriggered then keeps it to one start per
    // press.
    if (std::abs(x - fDnDposition.x()) > fDnDthreshhold || std::abs(y - fDnDposition.y()) > fDnDthreshhold) {
        fDnDtriggered = true;
        callQuietly(foutsidestartDnD, fDnDObject.data(), shift);
    }
}

void zqclickcontrolobject::OnMouseUp(QObject* /*sender*/, Qt::MouseButton /*button*/,
                                     Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/)
{
    if (!fstopping)
        fmouseisdown = false;
}

void zqclickcontrolobject::OnMouseClick(QObject* sender)
{
    fclicktimer->stop();
    if (fstopping)
        return;
    callQuietly(foutsidemouseclick, sender);
    if (fdisabled)
        return;
    fclickobject = sender;
    // Opens a new click that has not been delivered; OnMouseDblClick reads this to see whether the
    // single click is still held back.
    clickdone = false;
    clickuptime = fclock();
    fclicktimer->start();
}

void zqclickcontrolobject::OnMouseDblClick(QObject* sender)
{
    fclicktimer->stop();
    if (fstopping)
        return;
    callQuietly(foutsidemousedbclick, sender);
    if (fdisabled)
        return;
    fclickobject = sender;
    if (!clickdone)
        callQuietly(fondblclick, sender);
    else
        clickdone = false; // the single click went out already: no double click
}

void zqclickcontrolobject::OnClickTimerTimer()
{
    // The timer repeats by itself, so it is stopped here to give one tick per click.
    fclicktimer->stop();
    // With neither handler set clickdone stays false, so a late double click still goes out.
    if (fstopping || fdisabled || (!fonclick && !fonlongclick))
        return;
    clickdone = true;
    QObject* target = fclickobject.data();
    if (fonlongclick) {
        // The press held, then the click delay: the tick itself may come late
        // on a busy machine, and a quick click must not turn long for it.
        const std::int64_t elapsed = std::llabs(clickuptime - clickdowntime) + fclicktimer->interval();
        // With the defaults a press of 249 ms makes 249 + 250 = 499, a click; one of 250 ms makes
        // 500, a long click.
        if (elapsed < flongclickduration)
            callQuietly(fonclick, target);
        else
            callQuietly(fonlongclick, target);
    } else {
        callQuietly(fonclick, target);
    }
}

bool zqclickcontrolobject::repeatedbyparent(QObject* watched, const QEvent* event)
{
    const auto* me = static_cast<const QMouseEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    seenmouseevent& last = flastmouseevent;
    // The copy Qt gives a parent keeps the type, the time stamp and the screen
    // position of the event the child ignored.
    if (widget && last.widget && widget->isAncestorOf(last.widget) && last.type == int(event->type())
        && last.timestamp == me->timestamp() && last.global == me->globalPosition())
        return true;
    // A repeat returns before this, so a grandparent is still compared with the innermost widget.
    last = {int(event->type()), me->timestamp(), me->globalPosition(), widget};
    return false;
}

bool zqclickcontrolobject::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // The innermost attached widget under the mouse takes each event once:
        // a drag starts from the part pressed, a double click counts once.
        if (repeatedbyparent(watched, event))
            return QObject::eventFilter(watched, event);
        break;
    default:
        break;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint p = me->position().toPoint();
        fdoubleclickpending = false;
        OnMouseDown(watched, me->button(), me->modifiers(), p.x(), p.y());
        break;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint p = me->position().toPoint();
        OnMouseMove(watched, me->modifiers(), p.x(), p.y());
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint p = me->position().toPoint();
        OnMouseUp(watched, me->button(), me->modifiers(), p.x(), p.y());
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool inside = !widget || widget->rect().contains(p);
        const bool wasdouble = fdoubleclickpending;
        fdoubleclickpending = false;
        if (me->button() == Qt::LeftButton && inside && !wasdouble)
            OnMouseClick(watched);
        break;
    }
    // Qt sends this event in place of the second press, so OnMouseDown is not called for it and
    // the second press starts no drag.
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            fdoubleclickpending = true;
            OnMouseDblClick(watched);
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

zqcardinalmoveaverageobject::zqcardinalmoveaverageobject(quint16 vnoitems)
    : fnoitems(vnoitems)
{
    valueslist.reserve(vnoitems);
}

// Until the window is full it divides by the samples held. With three places, 10, 20 and 30 give
// 10, 15 and 20; then 60 replaces the 10 and 110 / 3 gives 37. Without places the sample itself is
// returned.
quint32 zqcardinalmoveaverageobject::AddNewValue(quint32 newvalue)
{
    if (fnoitems == 0)
        return newvalue;
    if (valueslist.size() < fnoitems) {
        valueslist.push_back(newvalue);
        ftotalamt += newvalue;
    } else {
        ftotalamt = ftotalamt + newvalue - valueslist[fnextreplace];
        valueslist[fnextreplace] = newvalue;
        fnextreplace = (fnextreplace + 1 >= fnoitems) ? 0 : fnextreplace + 1;
    }
    const auto held = static_cast<quint64>(valueslist.size());
    if (weighted) {
        // weightvalue can only rise here and outlasts the sample that set it, until resetaverage
        // sets another.
        if (newvalue > weightvalue)
            weightvalue = newvalue;
        return static_cast<quint32>(std::nearbyint((static_cast<double>(ftotalamt) + weightvalue) / held));
    }
    // Integer rounding, ties to the even result.
    quint64 q = ftotalamt / held;
    // Comparing twice the remainder avoids fractions: 5 / 2 stays 2, 7 / 2 becomes 4.
    const quint64 twice = 2 * (ftotalamt % held);
    if (twice > held || (twice == held && (q & 1)))
        ++q;
    return static_cast<quint32>(q);
}

// weightvalue is kept; resetaverage sets it apart from this.
void zqcardinalmoveaverageobject::reset()
{
    ftotalamt = 0;
    fnextreplace = 0;
    valueslist.clear();
}
