// Focus and window-order tracking of the main window: every focus change tells
// it which dock panel the operator works in, which keeps the active asset
// display, map, map editor, management map and live video hold panel that the
// other commands use; floating windows buried under windows activated after
// them are flagged for their forced close. Also the information strip toggle,
// the resize handler and the main dock manager's handlers.

#include "shell/mainfrm.h"

#include "data/faultlog.h"
#include "data/globals.h"
#include "foundation/GISFunc.h"
#include "foundation/WinEvent.h"
#include "foundation/busywindowfrm.h"
#include "platform/debuglog/debuglog.h"
#include "platform/docking/docksite.h"
#include "shell/dockingfrme.h"
#include "shell/floatingfrm.h"
#include "shell/shellpanels.h"

#include <QApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QStatusBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// The low 32 bits of the address as eight upper-case digits, for log lines: 0x7FF612AB34CD gives
// "12AB34CD".
QString hex8(const void* p)
{
    return QStringLiteral("%1").arg(quintptr(p) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper();
}

// The content of a dock panel found under the suffix, or null if there is none or it is of another
// type. Callers have to test the result.
template <class T>
T* content(adockpanel* tab, const char* suffix)
{
    return dynamic_cast<T*>(dockpanelcontent(tab, suffix));
}

// The outer rectangle of a window with inclusive right and bottom edges.
TRect outerrect(const QWidget* w)
{
    // Takes in the title bar and borders. A window at left 10 with a width of 100 gets right 109,
    // so whoever computes a width from it has to add 1.
    const QRect g = w->frameGeometry();
    return TRect{g.left(), g.top(), g.left() + g.width() - 1, g.top() + g.height() - 1};
}

// Looks at the widget itself and then at its parents, so a control inside a busy window counts
// too. Null gives false.
bool isbusywindow(const QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (dynamic_cast<const Tbusywindow*>(w))
            return true;
    return false;
}

} // namespace

// Creates the event source and the information button once; a repeated call skips what exists but
// runs the two menu builders again.
void Tmainform::setupfocustracking()
{
    try {
        if (!WinEvent1) {
            WinEvent1 = new TWinEvent(this);
            WinEvent1->setObjectName(QStringLiteral("WinEvent1"));
            // The dock panels and floating windows belong to this process, so its own events must
            // not be left out.
            WinEvent1->SetSkipOwnProcess(false);
            WinEvent1->SetSkipOwnThread(false);
            WinEvent1->OnObjectFocus = [this](TCustomWinEvent* s, QWidget* h, std::int32_t o, std::int32_t c) {
                WinEvent1ObjectFocus(s, h, o, c);
            };
            WinEvent1->OnMoveSizeEnd = [this](TCustomWinEvent* s, QWidget* h) { WinEvent1MoveSizeEnd(s, h); };
            WinEvent1->OnObjectLocationChange = [this](TCustomWinEvent* s, QWidget* h, std::int32_t, std::int32_t) {
                WinEvent1ObjectLocationChange(s, h);
            };
            WinEvent1->OnForegroundWindow = [this](TCustomWinEvent* s, QWidget* h) { WinEvent1ForegroundWindow(s, h); };
            // Switched on last, when the handlers are in place, so that no event arrives before
            // there is something to receive it.
            WinEvent1->SetActive(true);
        }
        if (!infowindowbtn) {
            infowindowbtn = new QToolButton(statusBar());
            infowindowbtn->setObjectName(QStringLiteral("infowindowbtn"));
            infowindowbtn->setText(QStringLiteral("i"));
            infowindowbtn->setToolTip(QStringLiteral("Information"));
            infowindowbtn->setAutoRaise(true);
            statusBar()->addWidget(infowindowbtn);
            connect(infowindowbtn, &QToolButton::clicked, this, [this] { infowindowbtnClick(infowindowbtn); });
        }
        buildstoredlistmenu();
        buildhistorymenus();
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.setupfocustracking : "), e);
    }
}

// Stops the events but keeps the object. As setupfocustracking skips an existing WinEvent1,
// calling it afterwards does not switch them on again.
void Tmainform::stopfocustracking()
{
    if (WinEvent1)
        WinEvent1->SetActive(false);
}

// ---------------------------------------------------------------- focus

void Tmainform::WinEvent1ObjectFocus(QObject*, QWidget* handle, int, int)
{
    if (stopping)
        return;
    // Goes into the error text to show how far the handler came: A for the search and the panel's
    // reaction, B or C for a panel found or not, D and up for telling the panel that was left.
    const char* step = "A";
    try {
        // Kept because ffocuseddockpanel is replaced further down, while the old panel is still
        // needed to tell entering from staying and to report the leaving.
        adockpanel* previous = ffocuseddockpanel;
        adockpanel* found = nullptr;
        // A focus on no widget of ours (another program's window) finds no dock panel.
        if (QWidget* control = handle) {
            if (QObject* owner = control->parent())
                vo::debuglog::message(QStringLiteral("*** Object=") + hex8(owner) + QLatin1Char(':')
                                      + owner->objectName() + QLatin1Char('.') + control->objectName());
            // Returns before anything is changed, so a busy window that takes the focus does not
            // count as leaving the dock panel, and a video hold panel gets no focusexit.
            if (isbusywindow(control)) {
                vo::debuglog::message(QStringLiteral("Is BUSY WINDOW - EXIT"));
                return;
            }
            // Held over the search and the reaction of the found panel. It is released at the end
            // of this block, before ffocuseddockpanel changes and focusexit is called.
            std::lock_guard<TILCriticalSection> hold(panelchangebusy);
            // Climbs from the control's parent to the nearest dock panel. A video hold panel
            // passed on the way becomes the active one even if the dock panel around it is of
            // another type.
            for (QObject* o = control->parent(); o; o = o->parent()) {
                if (auto* holder = dynamic_cast<avideoliveholdpanel*>(o))
                    factivevideopanel = holder;
                if (auto* p = dynamic_cast<adockpanel*>(o)) {
                    found = p;
                    break;
                }
            }
            if (found) {
                switch (found->fpaneltype) {
                case dptassetmanage:
                    // Here the actions are linked and the message is sent at each focus event,
                    // also for a move within the same panel. The asset list below does both only
                    // when the focus comes from another panel.
                    if (auto* grid = content<aassetmanagepanel>(found, "FRAME")) {
                        grid->linkactions();
                        factiveassetdisplay = grid;
                        grid->triggerfocusedmessage();
                    }
                    break;
                case dpassetlist:
                    if (auto* list = content<aassetlistpanel>(found, "FRAME")) {
                        factiveassetdisplay = list;
                        if (found != previous) {
                            list->linkactions();
                            list->triggerfocusedmessage();
                        }
                    }
                    break;
                case dptmap:
                    // The display map and the current map follow each focused map. The edit and
                    // manage maps change only if the map has the matching flag, so focusing a
                    // plain map keeps the last editor map available to the commands.
                    if (auto* map = content<amaptrackpanel>(found, "MAPPANEL")) {
                        factivedisplaymap = map;
                        factivemap = map;
                        if (map->feditmap)
                            factiveeditmap = map;
                        if (map->fmanagemap)
                            factivemanagemap = map;
                    }
                    break;
                case dptmovements:
                    // Told only when the focus enters the panel; moving between controls inside it
                    // sends nothing. The snapshot panel works the same way.
                    if (auto* movement = content<amovementpanel>(found, "MOVEMENTFRAME"); movement && found != previous)
                        movement->triggerfocusedmessage();
                    break;
                case dptsnapshotscan:
                    if (auto* scan = content<asnapshotviewpanel>(found, "SNAPSHOTFRAME"); scan && found != previous)
                        scan->triggerfocusedmessage();
                    break;
                case dptvideoholdpanel:
                    // Also covers a focused control that lies in the dock panel but outside the
                    // holder, which the climb above would not have met.
                    if (auto* holder = content<avideoliveholdpanel>(found, "VIDEOHOLDPANEL")) {
                        factivevideopanel = holder;
                        holder->focusenter();
                    }
                    break;
                default: break;
                }
            }
        }
        step = found ? "B" : "C";
        // A focus outside every dock panel leaves none focused, so a hold
        // panel is told of its focus leaving once.
        ffocuseddockpanel = found;
        step = "D";
        // Runs when the focus went to another dock panel or to none. Only video hold panels are
        // told that they lost it.
        if (previous && previous != found && previous->fpaneltype == dptvideoholdpanel) {
            step = "D1";
            if (auto* holder = content<avideoliveholdpanel>(previous, "VIDEOHOLDPANEL")) {
                step = "D2";
                holder->focusexit();
            }
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.WinEvent1ObjectFocus [") + QLatin1String(step) + QStringLiteral("] : "), e);
    }
}

// ---------------------------------------------------------------- window order

void Tmainform::WinEvent1MoveSizeEnd(QObject*, QWidget* handle)
{
    if (stopping)
        return;
    try {
        // A finished move or resize can cover or uncover floating windows, so their flags are
        // worked out again. Other windows play no part in that.
        if (dynamic_cast<Tfloatingform*>(handle))
            appformsorderchanged(this);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.WinEvent1MoveSizeEnd : "), e);
    }
}

void Tmainform::WinEvent1ObjectLocationChange(QObject*, QWidget* handle)
{
    // Only the look-up of the window: nothing follows from a move in progress.
    (void)dynamic_cast<Tfloatingform*>(handle);
}

void Tmainform::WinEvent1ForegroundWindow(QObject*, QWidget* handle)
{
    // With no widget behind the event, as when another program comes to the front, the recorded
    // order stays as it was.
    if (stopping || !handle)
        return;
    try {
        QWidget* window = handle->window();
        // Removes the window's earlier place and entries whose window has been destroyed, so each
        // window is held once. With A, B, C recorded, activating C gives C, A, B.
        fformorder.erase(std::remove_if(fformorder.begin(), fformorder.end(),
                                        [window](const QPointer<QWidget>& w) { return !w || w == window; }),
                         fformorder.end());
        fformorder.insert(fformorder.begin(), window);
        // The activation changed the order of the windows.
        appformsorderchanged(this);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.WinEvent1ForegroundWindow : "), e);
    }
}

// Flags each floating window that a single more recently activated one covers by at least about
// three quarters, and clears the flag of the others. The order comes from fformorder, so
// WinEvent1ForegroundWindow updates that before it calls here.
void Tmainform::appformsorderchanged(QObject*)
{
    if (stopping)
        return;
    try {
        // The floating windows, most recently activated first; those never
        // activated follow in the order they were made.
        std::vector<Tfloatingform*> forms;
        // fformorder holds activated windows of other kinds too; the cast drops them along with
        // entries already destroyed.
        for (const QPointer<QWidget>& w : fformorder)
            if (auto* f = dynamic_cast<Tfloatingform*>(w.data()))
                forms.push_back(f);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = dynamic_cast<Tfloatingform*>(w); f && std::find(forms.begin(), forms.end(), f) == forms.end())
                forms.push_back(f);
        // With fewer than two floating windows there is nothing to compare, and the flag of a
        // single one stays as it is. The loop below also relies on this: size() - 1 is unsigned
        // and must not wrap.
        if (forms.size() < 2)
            return;
        vo::debuglog::message(QStringLiteral("----------------------------------------"));
        vo::debuglog::message(QStringLiteral("appformsorderchanged"));
        // Nothing in the list was activated after the first window, so it cannot be buried.
        forms.front()->setforceclosedflag(false);
        for (std::size_t p = forms.size() - 1; p >= 1; --p) {
            const TRect pr = outerrect(forms[p]);
            const double parea = double(pr.right - pr.left + 1) * double(pr.bottom - pr.top + 1);
            bool buried = false;
            // Visits p - 1 down to 0, the windows activated after p, starting with the nearest.
            // Testing before the decrement keeps the unsigned index from wrapping.
            for (std::size_t q = p; q-- > 0;) {
                const TRect qr = outerrect(forms[q]);
                const TRect r = overlapscreenRect(pr, qr);
                // No common area: either the edges are crossed, or the rectangle is all zeros,
                // which is taken as no overlap.
                if (r.right < r.left || r.bottom < r.top || (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0))
                    continue;
                const double covered = double(r.right - r.left + 1) * double(r.bottom - r.top + 1);
                // Share of the lower window covered by this one, in whole percent. For a window of
                // 400 x 300, or 120000 pixels, a common area of 300 x 300 is 90000 and gives 75,
                // which buries it; 74 does not. Each window counts alone, so two that cover 50
                // percent each do not add up.
                const int share = parea > 0 ? int(std::nearbyint(covered / parea * 100.0)) : 0;
                if (share > 74) {
                    vo::debuglog::message(QStringLiteral("FormOverlap ") + QString::number(share) + QStringLiteral("% ")
                                          + forms[q]->objectName() + QStringLiteral(" | ") + forms[p]->objectName());
                    buried = true;
                    break;
                }
            }
            // Set either way, so a window that is no longer covered loses its flag.
            forms[p]->setforceclosedflag(buried);
        }
        vo::debuglog::message(QStringLiteral("----------------------------------------"));
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.appformsorderchanged : "), e);
    }
}

// ---------------------------------------------------------------- information strip

void Tmainform::infowindowbtnClick(QObject*)
{
    try {
        if (!infostrip)
            return;
        // May be null; the strip then still opens and closes, without the frame being told.
        auto* frame = dynamic_cast<ainfostrippanel*>(infopanel.get());
        // The strip's own height, kept while the animations change its limit.
        const QVariant kept = infostrip->property("fullheight");
        // The first click takes the height from the maximum if one is set, otherwise from the size
        // hint, and stores it. Later clicks use the stored value, since the maximum may hold an
        // intermediate height while the strip is rolling.
        const int height = kept.isValid() ? kept.toInt()
                           : infostrip->maximumHeight() < QWIDGETSIZE_MAX ? infostrip->maximumHeight()
                                                                          : infostrip->sizeHint().height();
        infostrip->setProperty("fullheight", height);
        // setFixedHeight, used when a roll ends, also raises the minimum. Left there, it would
        // outweigh the shrinking maximum and the strip would not roll.
        infostrip->setMinimumHeight(0);
        const auto animate = [this, height](int from, int to, bool hideafter) {
            // Without an animation time the strip is shown or hidden at once at its full height.
            if (infostripanimms <= 0) {
                infostrip->setFixedHeight(height);
                infostrip->setVisible(!hideafter);
                return;
            }
            // Belongs to the strip and deletes itself when it stops, so nothing has to keep it.
            auto* roll = new QPropertyAnimation(infostrip, "maximumHeight", infostrip);
            roll->setDuration(infostripanimms);
            roll->setStartValue(from);
            roll->setEndValue(to);
            QPointer<QWidget> strip(infostrip);
            connect(roll, &QPropertyAnimation::finished, infostrip, [strip, hideafter, height] {
                if (!strip)
                    return;
                // Hidden before the full height is given back; the other order would let the strip
                // spring open again at the end of the roll.
                if (hideafter)
                    strip->hide();
                strip->setFixedHeight(height);
            });
            roll->start(QAbstractAnimation::DeleteWhenStopped);
        };
        if (infostrip->isVisible()) {
            // Rolled away downward.
            if (frame)
                frame->setframevisible(false);
            animate(height, 0, true);
        } else {
            // Slid in upward above the status bar, as wide as the window.
            if (frame) {
                // The frame gets its map and its scroll size before it is made visible.
                frame->factivemap = mainmapframe();
                frame->resizescrollarea();
                frame->setframevisible(true);
            }
            // Starts from zero so that show does not display the full strip before the first step
            // of the animation.
            infostrip->setMaximumHeight(infostripanimms > 0 ? 0 : height);
            infostrip->show();
            animate(0, height, false);
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.infowindowbtnClick : "), e);
    }
}

// ---------------------------------------------------------------- resize and dock manager

void Tmainform::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize(this);
}

void Tmainform::FormResize(QObject*)
{
    if (stopping)
        return;
    try {
        // Only an open and visible notification panel has to be placed again, as it is tied to its
        // button and the status bar, which move with the window.
        if (factivenotifypanel != nptclosed && notifypanel && notifypanel->isVisible()) {
            QWidget* btn = factivenotifypanel == nptvideo ? videowindowbtn
                         : factivenotifypanel == nptalarm ? alarmwindowbtn
                                                          : notificationwindowbtn;
            if (btn) {
                int records = 0;
                const int height = calculatenotifywindowheight(records);
                // The panel's right edge lines up with that of its button: an edge at 900 and a
                // panel 300 wide put its left at 600.
                const int right = btn->mapTo(this, QPoint(btn->width(), 0)).x();
                // Leaves one pixel row free above the status bar. With the bar at 700 and a height
                // of 200, top is 499 and the panel's last row is 698.
                const int top = statusBar()->geometry().top() - height - 1;
                notifypanel->setGeometry(right - notifypanel->width(), top, notifypanel->width(), height);
            }
        }
        // The message pop-ups and the bus's receivers follow as on a move.
        OnMoving();
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.FormResize : "), e);
    }
}

// Puts the docking frame around the first visible asset list back to the width that list has
// locked, after the docking layout changed.
void Tmainform::maindockmanagerLayoutChange(QObject*)
{
    try {
        for (adockpanel* p : findChildren<adockpanel*>()) {
            // Other panels and hidden lists are passed over. The first visible list that has its
            // content decides, and the search ends there even if no docking frame is found around
            // it.
            if (p->fpaneltype != dpassetlist || !p->isVisible())
                continue;
            auto* list = content<aassetlistpanel>(p, "FRAME");
            if (!list)
                continue;
            // Climbs to the nearest docking frame, since other widgets may lie between it and the
            // panel.
            for (QWidget* w = p->parentWidget(); w; w = w->parentWidget())
                if (auto* frame = dynamic_cast<Tdockingframe*>(w)) {
                    frame->changepanelwidth(list->lockedframesize);
                    break;
                }
            return;
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.maindockmanagerLayoutChange : "), e);
    }
}
