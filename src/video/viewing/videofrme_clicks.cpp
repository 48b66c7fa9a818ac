// How the video panel answers the mouse on its picture and top strip, how its
// owner changes its look, and the windows it opens from itself: a floating
// copy, another channel, a 30-second replay, the history images, a map, the
// asset's tracking information and its live view.

#include "video/viewing/videofrme.h"

#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/systemnotify.h"
#include "foundation/flyingcontainer.h"
#include "foundation/strfunc_clickcontrol.h"
#include "foundation/strfunc_measure.h"
#include "shell/floatingfrm.h"
#include "shell/mainformlaunchers.h"
#include "tracking/assetposdisplay.h"
#include "tracking/mapinfofrme.h"
#include "video/engine/videofunc_stream.h"
#include "video/engine/videosurface.h"
#include "video/viewing/Videochannelselectfrme.h"
#include "video/viewing/imagesdisplayfrme.h"

#include <QCursor>
#include <QDockWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {

// Callers pass rules keyed by object name, such as "#sbpanel", so a border stays on that one
// widget and does not spread to its children. An empty string takes the rule away again.
void vckbevel(QWidget* w, const QString& css)
{
    w->setStyleSheet(css);
}

// The requestor the asset belongs to; unknown when there is none.
zqassetrequestinforesult vckrequestor(std::uint32_t assetid)
{
    if (!datasystem || !datasystem->AssetTableManager)
        return {};
    return datasystem->AssetTableManager->getassetrequestref(assetid);
}

} // namespace

// Run this once the child widgets and clicktimer exist, since they are wired up here. Mouse input
// arrives by two routes: fclickcontrol reports clicks on the picture and the info label, while
// eventFilter sees the raw events of the picture and the top strip.
void Tvideoframe::buildclickcontrols()
{
    fclickcontrol = new zqclickcontrolobject(this);
    fclickcontrol->attach(videodisplaypanel);
    fclickcontrol->attach(simpleinfotxtlabel);
    fclickcontrol->setOnClick([this](QObject*) { videopanelClick(); });
    // This callback carries no position, so the cursor is read in global coordinates, which is
    // what the handler compares with the picture's edges.
    fclickcontrol->setOnDblClick([this](QObject*) { videodisplaypanelDblClick(QCursor::pos()); });
    fclickcontrol->setOnLongClick([this](QObject*) { videodisplaypanelLongClick(); });
    // Presses on the picture come in through this hook, and their releases through eventFilter.
    // The two must stay paired, because a press starts clicktimer and a release stops it.
    fclickcontrol->setExternalMouseDown(
        [this](QObject*, Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
            videodisplaypanelMouseDown(b, s, x, y);
        });
    for (QWidget* w : std::initializer_list<QWidget*>{videodisplaypanel, topinfopanel, assetnamepanel, channelnopanel})
        w->installEventFilter(this);
    connect(clicktimer, &QTimer::timeout, this, [this] { clicktimerTimer(); });
    connect(floatframebtn, &QToolButton::clicked, this, [this] { floatframebtnClick(floatframebtn); });
    connect(replay30secbtn, &QToolButton::clicked, this, [this] { replay30secbtnClick(replay30secbtn); });
    connect(showonmapbtn, &QToolButton::clicked, this, [this] { showonmapbtnClick(); });
    mapinfocontainer = new tflyingcontainer(this);
    mapinfocontainer->setObjectName(QStringLiteral("mapinfocontainer"));
    // The tracking information loads when the container shows, through fmapinfo.
    // currvehicleinfomenuClick therefore has to set fmapinfo before it calls showfrom. If the
    // frame is gone, the cast gives null and nothing loads.
    mapinfocontainer->fonshow = [this] {
        if (auto* info = dynamic_cast<Tmapinfoframe*>(fmapinfo.data()))
            info->loadassetinfo();
    };
    // The control is detached before it is deleted, so the container keeps no pointer to it.
    // deleteLater puts the deletion off until control returns to the event loop, because the close
    // may come from one of the control's own handlers.
    mapinfocontainer->fonclose = [this] {
        if (QWidget* c = mapinfocontainer->control()) {
            mapinfocontainer->setcontrol(nullptr);
            c->hide();
            c->deleteLater();
        }
    };
}

// Returning true swallows the event, which happens for the time panel's double click and the
// channel number's release. The other events handled here only start or stop the held-press timer
// and then go on to their widget as usual.
bool Tvideoframe::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (watched == videotimepanel && t == QEvent::MouseButtonDblClick) {
        videotimepanelDblClick();
        return true;
    }
    if (watched == channelnopanel && t == QEvent::MouseButtonRelease) {
        // The press reached the top strip and started the held-press timer;
        // this release is taken here, so it must stop that timer itself, or
        // the timer takes the focus and the picker closes again.
        videodisplaypanelMouseUp();
        channelnopanelClick();
        return true;
    }
    // Only the release is handled for the picture. Its press already arrives through
    // fclickcontrol, so handling it here as well would record it twice.
    if (watched == videodisplaypanel && t == QEvent::MouseButtonRelease) {
        videodisplaypanelMouseUp();
    } else if ((watched == topinfopanel || watched == assetnamepanel) &&
               (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease)) {
        auto* m = static_cast<QMouseEvent*>(event);
        if (t == QEvent::MouseButtonPress) {
            // The position is relative to the strip widget that was pressed, not to the picture,
            // and it is stored that way for OnMouseDownEvent.
            const QPoint at = m->position().toPoint();
            videodisplaypanelMouseDown(m->button(), m->modifiers(), at.x(), at.y());
        } else {
            videodisplaypanelMouseUp();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- display modes

void Tvideoframe::setselected(bool value)
{
    if (fstopping || value == fselected)
        return;
    fselected = value;
    QPalette p = assetnamepanel->palette();
    // Without auto fill a plain child widget does not paint its own palette background, and the
    // selection colour would not show.
    assetnamepanel->setAutoFillBackground(true);
    p.setColor(QPalette::Window, colorrefcolor(value ? 0x00FF7D13 : 0x00F6F6F6));
    assetnamepanel->setPalette(p);
}

// Simple display hides the top strip and sbpanel. The message panel is deactivated first, while
// SimpleDisplay still holds the old mode. Setting the current value again does nothing, so a
// message on show is left alone.
void Tvideoframe::setsimpledisplay(bool value)
{
    if (fstopping || value == SimpleDisplay)
        return;
    deactivatemessagepanel();
    SimpleDisplay = value;
    topinfopanel->setVisible(!value);
    sbpanel->setVisible(!value);
}

// Horizontal display draws the separating borders on the right edge instead of the bottom and
// makes the top strip 22 pixels high instead of 18. As in setsimpledisplay, the message panel goes
// before the mode changes.
void Tvideoframe::sethorizontaldisplay(bool value)
{
    if (fstopping || value == fhorizontaldisplay)
        return;
    deactivatemessagepanel();
    fhorizontaldisplay = value;
    if (value) {
        vckbevel(sbpanel, QStringLiteral("#sbpanel { border-right: 1px solid #c0c0c0; }"));
        topinfopanel->setFixedHeight(22);
        vckbevel(topinfopanel, QStringLiteral("#topinfopanel { border-right: 1px solid #c0c0c0; }"));
        vckbevel(videodisplaypanel, QStringLiteral("#videodisplaypanel { border-right: 1px solid #808080; }"));
    } else {
        vckbevel(sbpanel, QStringLiteral("#sbpanel { border-bottom: 1px solid #c0c0c0; }"));
        topinfopanel->setFixedHeight(18);
        vckbevel(topinfopanel, QString());
        vckbevel(videodisplaypanel, QString());
    }
}

// ---------------------------------------------------------------- clicks

void Tvideoframe::bringmaptofront()
{
    auto* map = linkedmap();
    if (!map)
        return;
    QWidget* w = map->widget();
    // A floating map has a window of its own to raise, so the dock search and FocusOnMap below are
    // skipped for it.
    if (map->ffloatingform) {
        map->ffloatingform->raise();
        map->ffloatingform->activateWindow();
        return;
    }
    // The map may sit at any depth inside its dock, so the search climbs from the widget itself to
    // the nearest QDockWidget. Finding none is harmless, as the map still gets the focus
    // afterwards.
    for (QWidget* p = w; p; p = p->parentWidget())
        if (auto* dock = qobject_cast<QDockWidget*>(p)) {
            // raise does not make a hidden widget visible, so a closed dock has to be shown first.
            dock->show();
            dock->raise();
            break;
        }
    map->FocusOnMap();
}

// A click is announced in a fixed order: to synchronised panels if SyncVideoCode is not 0, then to
// the linked map, then to the owner through OnClickStopEvent and onpanelclick.
void Tvideoframe::videopanelClick()
{
    if (fstopping || IgnoreClick)
        return;
    try {
        // The press has turned out to be a click, so the held-press action in clicktimerTimer must
        // not follow it.
        clicktimer->stop();
        if (SyncVideoCode != 0)
            sendsync(snmidvideosyncclick, QStringLiteral("<syncno>%1</syncno>").arg(SyncVideoCode));
        bringmaptofront();
        if (OnClickStopEvent)
            OnClickStopEvent(this);
        if (onpanelclick)
            onpanelclick(this);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.videopanelClick : "), e);
    }
}

void Tvideoframe::videodisplaypanelDblClick(const QPoint& globalpos)
{
    if (fstopping || IgnoreClick)
        return;
    try {
        // 1.
        clicktimer->stop();
        if (OnClickStopEvent)
            OnClickStopEvent(this);
        // 2. The outer quarters of a replay step through the spans.
        if (fvideorequest == vcrvelmorareplay) {
            // Only the horizontal position counts. For a picture 400 wide with its left edge at
            // 100, q is 100: x from 100 to 200 calls resetstarttime(false), 400 to 500 calls
            // resetstarttime(true), and the middle falls through to step 3. The right edge is
            // worked out as left plus width because QRect::right() is one less.
            const QRect r(videodisplaypanel->mapToGlobal(QPoint(0, 0)), videodisplaypanel->size());
            const int q = int(std::nearbyint(r.width() / 4.0));
            const int right = r.left() + r.width();
            if (globalpos.x() >= r.left() && globalpos.x() <= r.left() + q) {
                resetstarttime(false);
                return;
            }
            if (globalpos.x() >= right - q && globalpos.x() <= right) {
                resetstarttime(true);
                return;
            }
        }
        // 3.
        if (!DblClickFloat) {
            // With DblClickFloat off, a double click is simply passed to the owner. With it on, a
            // panel that already floats closes, and one that does not float is passed to the owner
            // and then ignores the next press.
            if (OnDblClick)
                OnDblClick(this);
        } else if (FloatingForm) {
            closebtnClick();
        } else {
            if (OnDblClick)
                OnDblClick(this);
            // The next videodisplaypanelMouseDown clears this flag and returns early, so that
            // press starts no timer and leaves mousedownrecord as it was.
            fignoresecondclick = true;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.videodisplaypanelDblClick : "), e);
    }
}

// A long click needs no work here, because held presses are acted on by clicktimerTimer.
void Tvideoframe::videodisplaypanelLongClick() {}

void Tvideoframe::videodisplaypanelMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    if (fstopping)
        return;
    if (fignoresecondclick) {
        // The second press of a double click that opened a window.
        fignoresecondclick = false;
        // Any mouse grab still held is given up, so that later mouse events can reach the window
        // under the cursor.
        if (QWidget* grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
        return;
    }
    // Starting a running timer begins its interval afresh, so the wait is measured from the latest
    // press. The press is recorded because the timer's handler has no mouse event to read it from.
    clicktimer->start();
    mousedownrecord.Button = button;
    mousedownrecord.Shift = shift;
    mousedownrecord.X = x;
    mousedownrecord.Y = y;
}

void Tvideoframe::videodisplaypanelMouseUp()
{
    if (!fstopping)
        clicktimer->stop();
}

// Runs when the button has stayed down for the whole interval, since a release or a finished click
// stops the timer first. Stopping it here gives one action for each press, with the recorded
// button, modifiers and position passed to the owner.
void Tvideoframe::clicktimerTimer()
{
    clicktimer->stop();
    if (fstopping)
        return;
    try {
        setFocus();
        if (isEnabled() && OnMouseDownEvent)
            OnMouseDownEvent(clicktimer, mousedownrecord.Button, mousedownrecord.Shift, mousedownrecord.X,
                             mousedownrecord.Y);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.clicktimerTimer : "), e);
    }
}

// A floating panel closes through its window, and a panel inside an owner asks that owner through
// CloseProc. Play is paused first in both cases. If FloatingForm is set but the window is not a
// Tfloatingform, the owner's route is used.
void Tvideoframe::closebtnClick()
{
    if (fstopping)
        return;
    try {
        pause();
        if (FloatingForm) {
            if (auto* form = dynamic_cast<Tfloatingform*>(window())) {
                form->close();
                return;
            }
        }
        if (CloseProc) {
            // The owner frees the panel once this click has returned.
            QPointer<Tvideoframe> self(this);
            QMetaObject::invokeMethod(
                this,
                [self] {
                    // Both are tested again because the panel or its CloseProc may have gone
                    // between the click and this queued call.
                    if (self && self->CloseProc)
                        self->CloseProc(self.data());
                },
                Qt::QueuedConnection);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.closebtnClick : "), e);
    }
}

// ---------------------------------------------------------------- another channel

void Tvideoframe::channelnopanelClick()
{
    if (fstopping ||
        !(fvideorequest == vcrlivevideo || fvideorequest == vcrvelmorareplay || fvideorequest == vcrlimitedlive))
        return;
    try {
        // A picker left open from an earlier click is closed before a new one is put in the same
        // container.
        replayselectcontainerClose();
        auto* picker = new TVideoChannelSelectFrame(replayselectcontainer);
        picker->setnochannels(fdevicetype == dtvelmoraR7410 ? 6 : 4);
        QPointer<Tvideoframe> self(this);
        picker->fchannelclosefunc = [self](TVideoChannelSelectFrame* sender) {
            if (!self)
                return;
            // The choice is read before the container closes, so nothing depends on the picker
            // afterwards. Channel 0 means that none was chosen, and then the container just
            // closes.
            const std::uint8_t c = sender->SelectedChannel();
            self->replayselectcontainer->closecontainer();
            if (c != 0)
                self->openadditionalchannelclick(c);
        };
        replayselectcontainer->setcontrol(picker);
        replayselectcontainer->showfrom(topinfopanel, QPoint(channelnopanel->x(), channelnopanel->height()));
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.channelnopanelClick : "), e);
    }
}

void Tvideoframe::openadditionalchannelclick(std::uint8_t channel)
{
    if (fstopping)
        return;
    try {
        // Ctrl changes two things: it bypasses the owner's OnNewChannelClick, and it makes a
        // replay start again from offset 0 instead of from the last played time.
        const bool ctrl = getkeyboardshiftstate() & Qt::ControlModifier;
        // 1. The owner opens the channel itself.
        if (OnNewChannelClick && !ctrl) {
            QPointer<Tvideoframe> self(this);
            // Queued, so the picker's close callback has returned before the owner acts on the new
            // channel.
            QMetaObject::invokeMethod(
                this,
                [self, channel] {
                    if (self && self->OnNewChannelClick)
                        self->OnNewChannelClick(self.data(), channel);
                },
                Qt::QueuedConnection);
            return;
        }
        // 2.
        const bool limited = fvideorequest == vcrlimitedlive && factivelimitedframe > 0;
        if (channel == fchannel && !limited)
            return;
        if (livekind()) {
            // Live video opens the channel in another panel and leaves this one playing. Channel,
            // request type and requestor are all set before start, so the new panel begins with
            // complete settings.
            amainformlaunchers* m = mainformlaunchers();
            auto* v = m ? dynamic_cast<Tvideoframe*>(m->videoplay(fassetid, FloatingForm, width(), -999, -999))
                        : nullptr;
            if (!v)
                return;
            v->setassetcaption(assetnamepanel->text());
            v->setchannel(channel);
            v->setrequesttype(vcrlivevideo);
            v->frequestownertype = frequestownertype;
            v->frequestownerid = frequestownerid;
            v->start();
        } else if (fvideorequest == vcrvelmorareplay) {
            // A replay changes channel in this same panel. The time to resume from is taken before
            // setchannel and forcefreshplay, while it still belongs to the old channel's play.
            restartoffsettime = ctrl ? 0 : lastplaypacked();
            setchannel(channel);
            forcefreshplay();
            start();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.openadditionalchannelclick : "), e);
    }
}

// ---------------------------------------------------------------- floating

QSize Tvideoframe::floatsize(int clientwidth, double smallfactor)
{
    // Widths above 320 grow by a fifth and smaller ones by smallfactor; the result is capped at
    // 704 and the height is 0.66 of it, cut to whole pixels. So 400 gives 480 by 316, 600 gives
    // 704 by 464, and 320 with a factor of 2 gives 640 by 422.
    int w = clientwidth > 320 ? int(std::trunc(clientwidth * 1.2)) : int(std::trunc(clientwidth * smallfactor));
    w = std::min(w, 704);
    return {w, int(std::trunc(w * 0.66))};
}

QRect Tvideoframe::keepinworkarea(QRect window, const QRect& workarea)
{
    if (workarea.isEmpty())
        return window;
    // The right and bottom edges are corrected before the left and top, so a window too large for
    // the screen still shows its top left corner. On an area from 0 to 1920, a window 480 wide at
    // 1600 moves to 1420. One 2000 wide at 0 first moves to -100 and then to 5.
    const int waright = workarea.left() + workarea.width(), wabottom = workarea.top() + workarea.height();
    if (window.left() + window.width() > waright)
        window.moveLeft(waright - window.width() - 20);
    if (window.top() + window.height() > wabottom)
        window.moveTop(wabottom - window.height() - 20);
    if (window.left() < workarea.left())
        window.moveLeft(workarea.left() + 5);
    if (window.top() < workarea.top())
        window.moveTop(workarea.top() + 5);
    return window;
}

namespace {

QRect vckworkarea(const QPoint& at)
{
    QScreen* s = QGuiApplication::screenAt(at);
    if (!s)
        s = QGuiApplication::primaryScreen();
    // With no screen at all the rectangle is empty, which keepinworkarea takes as no limit.
    return s ? s->availableGeometry() : QRect();
}

} // namespace

QRect Tvideoframe::newfloatgeometry() const
{
    const QSize s = floatsize(width());
    // HeightDifference comes on top of the picture's height and counts in the centring. With a
    // difference of 0, a panel 400 wide centred on (1000, 500) gives a window 480 by 316 at (760,
    // 342), before it is kept on the screen.
    const QSize size(s.width(), s.height() + HeightDifference);
    const QPoint centre = mapToGlobal(QPoint(width() / 2, height() / 2));
    QRect r(QPoint(centre.x() - size.width() / 2, centre.y() - size.height() / 2), size);
    return keepinworkarea(r, vckworkarea(centre));
}

void Tvideoframe::floatframebtnClick(QObject* sender)
{
    (void)sender;
    if (fstopping)
        return;
    try {
        fdoubleclickexecute = false;
        amainformlaunchers* m = mainformlaunchers();
        if (!m)
            return;
        // With LimitedFloat this panel stays where it is and a second, live panel for the same
        // asset and channel opens over it. Otherwise this panel itself moves into the floating
        // window.
        if (LimitedFloat) {
            const QRect g = newfloatgeometry();
            auto* v = dynamic_cast<Tvideoframe*>(m->videoplay(fassetid, true, g.width(), g.left(), g.top()));
            if (!v)
                return;
            v->setassetcaption(fassetname);
            v->setchannel(fchannel);
            v->setrequesttype(vcrlivevideo);
            v->frequestownertype = frequestownertype;
            v->frequestownerid = frequestownerid;
            v->DblClickFloat = DblClickFloat;
            v->start();
            return;
        }
        // Held while it moves; the window restarts it once it sits in its new place.
        fbusyfloating = true;
        pause();
        m->floatvideopanel(this);
        if (CloseProc)
            CloseProc(this);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.floatframebtnClick : "), e);
    }
}

// Opens a floating panel for the same asset and channel with the given request and span of packed
// times. The span is set before start, and nothing happens if the launcher returns no Tvideoframe.
void Tvideoframe::openfloatingpanel(std::uint8_t request, std::uint32_t start, std::uint32_t end)
{
    amainformlaunchers* m = mainformlaunchers();
    if (!m)
        return;
    const QRect g = newfloatgeometry();
    auto* v = dynamic_cast<Tvideoframe*>(m->videoplay(fassetid, true, g.width(), g.left(), g.top()));
    if (!v)
        return;
    v->setassetcaption(fassetname);
    v->setchannel(fchannel);
    v->setrequesttype(request);
    v->setstarttime(start);
    v->setendtime(end);
    v->setforcedSD(false);
    v->start();
}

void Tvideoframe::replay30secbtnClick(QObject* sender)
{
    (void)sender;
    if (fstopping)
        return;
    try {
        // The replay ends at the last frame shown, or at the current GMT time if no frame has come
        // yet. TDateTime counts days, so 30.0 / 86400.0 is 30 seconds: a last frame at 12:00:10
        // gives a span from 11:59:40.
        const TDateTime last = flastframetime.Date != 0 ? flastframetime.Date : gmtnow();
        const std::uint32_t end = date2int(last);
        const std::uint32_t start = date2int(last - 30.0 / 86400.0);
        // Open replays of the asset close first: a recorder plays one replay at a time.
        sendsync(snmidclosevideoreplay, QStringLiteral("%1").arg(fassetid, 8, 16, QLatin1Char('0')).toUpper());
        openfloatingpanel(vcrvelmorareplay, start, end);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.replay30secbtnClick : "), e);
    }
}

Tfloatingform* Tvideoframe::historyimageswindow() const
{
    return fhistorywindow.data();
}

void Tvideoframe::displayhistoryimages(QObject* sender)
{
    (void)sender;
    if (fstopping || imagehistory.empty())
        return;
    try {
        // One history window is kept per panel, so the earlier one closes before fhistorywindow is
        // pointed at the new one.
        if (fhistorywindow)
            fhistorywindow->close();
        auto* form = new Tfloatingform(this);
        form->setWindowFlag(Qt::Tool, true);
        form->CloseOnDeactivate = true;
        auto* viewer = new Timagesdisplayframe(form);
        const QSize s = floatsize(width(), 2.0);
        const int picture = s.height();
        form->setprimarycontrol(viewer);
        form->setmousemovepanel(viewer);
        // The viewer holds a guarded pointer to its window, so a close request that comes after
        // the window has gone does nothing.
        viewer->fcloseowner = [f = QPointer<Tfloatingform>(form)] {
            if (f)
                f->close();
        };
        viewer->resize(s.width(), viewer->height());
        const int sheet = viewer->singleimagesheet ? viewer->singleimagesheet->height() : 0;
        // The viewer's height without its sheet is kept, and the picture height takes the sheet's
        // place. A viewer 500 high with a sheet of 380 and a picture of 422 gives 542. The width
        // is set first, before these heights are read.
        const int clientheight = viewer->height() + picture - sheet;
        form->setclientsize(s.width(), clientheight);
        const QPoint centre = mapToGlobal(QPoint(width() / 2, height() / 2));
        QRect r(QPoint(centre.x() - s.width() / 2, centre.y() + sheet - picture / 2 - viewer->height()),
                QSize(form->width(), form->height()));
        r = keepinworkarea(r, vckworkarea(centre));
        form->move(r.topLeft());
        viewer->setvideoparent(this);
        fhistorywindow = form;
        form->show();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.displayhistoryimages : "), e);
    }
}

// ---------------------------------------------------------------- maps and tracking information

amaptrackpanel* Tvideoframe::linkedmap() const
{
    // Null both before a map is opened and once the map's widget has gone, so showonmapbtnClick
    // then opens a new one.
    return fmap ? dynamic_cast<amaptrackpanel*>(fmap.data()) : nullptr;
}

void Tvideoframe::showonmapbtnClick()
{
    if (fstopping || !VideoStreamObject || !VideoStreamPlayer)
        return;
    try {
        // 1.
        if (linkedmap()) {
            bringmaptofront();
            return;
        }
        amainformlaunchers* m = mainformlaunchers();
        if (!m)
            return;
        const auto openmap = [this, m](const QString& floatcaption, const QString& dockcaption) -> amaptrackpanel* {
            amaptrackpanel* map = nullptr;
            // A floating panel gets a floating map at its own window's position. A panel in the
            // main window gets a new map there, and its title is set on the nearest dock above the
            // map's widget.
            if (FloatingForm) {
                const QPoint at = window()->pos();
                map = m->loadfloatmap(floatcaption, at.x(), at.y());
            } else {
                map = m->loadnewmap(true, false);
                if (map)
                    for (QWidget* p = map->widget(); p; p = p->parentWidget())
                        if (auto* dock = qobject_cast<QDockWidget*>(p)) {
                            dock->setWindowTitle(dockcaption);
                            break;
                        }
            }
            return map;
        };
        amaptrackpanel* map = nullptr;
        if (livekind()) {
            // 2. Live: the asset's requestor drives the map.
            if (frequestownertype == aotunknown || frequestownerid == 0)
                return;
            const QString caption = QStringLiteral("Live Video ") + fassetname;
            map = openmap(caption, caption);
            if (!map)
                return;
            // The asset's group is registered first, because the calls after it zoom to and focus
            // an asset that the map has to know.
            map->registerassetgroup(this, static_cast<aassetownertypes>(frequestownertype), frequestownerid,
                                    fassetorgid, true, {fassetid}, false);
            map->assetdisplayfocuschanged(this);
            map->setclusterflag(false);
            map->zoomtomultimapasset(this, fassetid, true);
            map->setfocusedasset(fassetid);
        } else if (filekind()) {
            // 3. Replays: the replay's own positions move a replay marker.
            map = openmap(QStringLiteral("Live Replay ") + fassetname, QStringLiteral("Video Replay ") + fassetname);
            if (!map)
                return;
            map->setclusterflag(false);
            const QString label =
                VideoStreamObject->AssetName.isEmpty() ? QStringLiteral("Video Replay") : VideoStreamObject->AssetName;
            // A local file names its asset in the stream, while other replays use the panel's own
            // asset. The marker is added before ReplayPositionRXProc is set, so it is already
            // there when the first position arrives.
            const std::uint32_t asset = fvideorequest == vcrlocalfileplay ? VideoStreamObject->AssetID : fassetid;
            map->addreplayassetobject(ratvideo, asset, 0, true, label, apositionrecord{});
            // The stream calls this on its player's thread; the map is a
            // main-thread object that may close meanwhile, so the position is
            // handed to the panel (alive while its stream runs) and the map is
            // looked for there.
            QPointer<QWidget> target(map->widget());
            VideoStreamObject->ReplayPositionRXProc = [this, target](std::uint8_t type, std::uint32_t id,
                                                                     const QString& record) {
                QMetaObject::invokeMethod(
                    this,
                    [this, target, type, id, record] {
                        // Tested here on the main thread, since the panel may have begun stopping
                        // or the map may have closed after the position was queued.
                        if (fstopping || !target)
                            return;
                        if (auto* shown = dynamic_cast<amaptrackpanel*>(target.data()))
                            shown->replaypositionreceived(static_cast<areplayassettype>(type), id, record);
                    },
                    Qt::QueuedConnection);
            };
        } else {
            return;
        }
        // The map is remembered only after it has been set up, and the next click then just brings
        // it to the front.
        fmap = map->widget();
        fmappanelid = map->panelidentity();
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.showonmapbtnClick : "), e);
    }
}

void Tvideoframe::currvehicleinfomenuClick()
{
    if (fstopping || fassetid == 0)
        return;
    try {
        const zqassetrequestinforesult owner = vckrequestor(fassetid);
        if (owner.requestortype == aotunknown)
            return;
        auto* info = new Tmapinfoframe(mapinfocontainer);
        info->setassetid(fassetid);
        info->setrequestowner(owner.requestortype, owner.requestorid);
        if (amainformlaunchers* m = mainformlaunchers())
            if (amaptrackpanel* main = m->mainmapframe())
                info->setactivemap(main->widget());
        info->setcontrolcontainer(mapinfocontainer);
        // fmapinfo has to be set before showfrom, because the container's fonshow finds the frame
        // through it to load the information.
        fmapinfo = info;
        mapinfocontainer->setcontrol(info);
        // Lines up the frame's right edge with the strip's, one pixel below it. A strip 400 wide
        // and a frame 250 wide give x = 150.
        mapinfocontainer->showfrom(topinfopanel,
                                   QPoint(topinfopanel->width() - info->width(), topinfopanel->height() + 1));
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.currvehicleinfomenuClick : "), e);
    }
}

void Tvideoframe::LiveVideoTracking1Click()
{
    if (fstopping || fassetid == 0)
        return;
    try {
        // A requestor looked up here is kept in the panel, so later clicks skip the lookup and
        // showonmapbtnClick can use it for a live map.
        if (frequestownertype == aotunknown) {
            const zqassetrequestinforesult owner = vckrequestor(fassetid);
            if (owner.requestortype == aotunknown)
                return;
            frequestownertype = owner.requestortype;
            frequestownerid = owner.requestorid;
        }
        if (amainformlaunchers* m = mainformlaunchers())
            m->newlivevideoview(fassetid, static_cast<aassetownertypes>(frequestownertype), frequestownerid, nullptr,
                                false);
    } catch (const std::exception& e) {
        fault(QStringLiteral("Tvideoframe.LiveVideoTracking1Click : "), e);
    }
}
