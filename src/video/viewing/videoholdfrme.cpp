/*
 * Holds a column of video panels in a scroll area and keeps their heights in step with the
 * column's width. Each panel sits in a fixed-height wrapper widget, and adding, removing and
 * sizing work on the list of wrapper and panel pairs. A resize starts a short timer whose handler
 * limits the width, saves it and then sizes the wrappers. The destructor sets a stopping flag that
 * turns later adds, removals and timer work into no-ops.
 */
#include "video/viewing/videoholdfrme.h"

#include "data/faultlog.h"
#include "data/options.h"
#include "platform/docking/docksite.h"
#include "video/viewing/videofrme.h"

#include <QDockWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

void holdfault(const char* handler, const std::exception& e)
{
    logfaults(QStringLiteral("Tvideoholdframe.") + QLatin1String(handler) + QStringLiteral(" : ") +
                  QString::fromUtf8(e.what()),
              &e);
}

} // namespace

Tvideoholdframe::Tvideoholdframe(QWidget* owner) : QWidget(owner)
{
    try {
        setObjectName(QStringLiteral("videoholdframe"));
        // A negative limit means no limit: resizetimerTimer applies a bound when it is zero or
        // more.
        fmaxwidth = -1;
        fminwidth = -1;
        foriginalwidth = 0;
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        videolist = new QScrollArea(this);
        videolist->setObjectName(QStringLiteral("videolist"));
        videolist->setFrameShape(QFrame::NoFrame);
        videolist->setFocusPolicy(Qt::NoFocus);
        videolist->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        videolist->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        videolist->setWidgetResizable(true);
        fcontent = new QWidget(videolist);
        fcolumn = new QVBoxLayout(fcontent);
        fcolumn->setContentsMargins(0, 0, 0, 0);
        fcolumn->setSpacing(0);
        // The stretch must stay the last entry: it takes the spare height, so that the panels pack
        // at the top.
        fcolumn->addStretch(1);
        videolist->setWidget(fcontent);
        l->addWidget(videolist);
        resizetimer = new QTimer(this);
        resizetimer->setInterval(100);
        resizetimer->setSingleShot(true);
        connect(resizetimer, &QTimer::timeout, this, [this] { resizetimerTimer(); });
        bool ok = false;
        const int saved = options().getparameter(QStringLiteral("VideoHoldWidth")).trimmed().toInt(&ok);
        // If the saved text is not a number the remembered width stays 0, and the first timer pass
        // saves the real one.
        if (ok)
            foriginalwidth = saved;
    } catch (const std::exception& e) {
        holdfault("Create", e);
    }
}

Tvideoholdframe::~Tvideoholdframe()
{
    stopping = true;
    resizetimer->stop();
    clearvideolist(0);
}

// Truncates the scaled width, then adds a fixed 28: a width of 255 gives 173.4, cut to 173, and so
// 201.
int Tvideoholdframe::itemheight(int width)
{
    return int(std::trunc(width * 0.68)) + 28;
}

Tvideoframe* Tvideoholdframe::video(int index) const
{
    return index >= 0 && index < fitems.size() ? fitems.at(index).video : nullptr;
}

// Returns null while stopping or when building the panel throws.
avideopanel* Tvideoholdframe::addvideo()
{
    if (stopping)
        return nullptr;
    try {
        auto* item = new QWidget(fcontent);
        auto* il = new QVBoxLayout(item);
        il->setContentsMargins(0, 0, 0, 0);
        auto* v = new Tvideoframe(item);
        il->addWidget(v);
        item->setFixedHeight(itemheight(width()));
        // count() - 1 is the stretch's index, so the new item goes below the other panels and
        // above the stretch.
        fcolumn->insertWidget(fcolumn->count() - 1, item);
        item->show();
        v->onpanelclick = [this](Tvideoframe*) { videolist->setFocus(); };
        v->CloseProc = [this](Tvideoframe* sender) {
            // Closed from inside the panel's own click: removed once it has returned.
            QPointer<Tvideoframe> p(sender);
            QMetaObject::invokeMethod(
                this,
                [this, p] {
                    // The pointer reads null if the panel was deleted while the call was waiting.
                    if (p)
                        removevideo(p.data());
                },
                Qt::QueuedConnection);
        };
        fitems.append({item, v});
        return v;
    } catch (const std::exception& e) {
        holdfault("addvideo", e);
        return nullptr;
    }
}

// The index must be valid. The entry leaves the list before its wrapper is deleted, and deleting
// the wrapper also deletes a panel that is still its child.
void Tvideoholdframe::removeitem(int index, bool freevideo)
{
    aitem it = fitems.takeAt(index);
    if (!freevideo && it.video && it.video->parentWidget() == it.item) {
        // Being moved into a floating window: it leaves the list alive.
        it.video->setParent(nullptr);
    }
    delete it.item;
}

void Tvideoholdframe::removevideo(avideopanel* panel)
{
    if (stopping || !panel)
        return;
    try {
        for (int i = 0; i < fitems.size(); ++i) {
            if (fitems.at(i).video != panel)
                continue;
            removeitem(i, !fitems.at(i).video->BusyFloating());
            break;
        }
        if (!fitems.isEmpty())
            return;
        // With no panels left, the nearest enclosing dock is hidden and its site told to auto-hide
        // it.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* dock = qobject_cast<QDockWidget*>(w)) {
                dock->hide();
                if (vo::docking::adocksite* site = vo::docking::adocksite::siteof(dock))
                    site->setautohide(dock, true);
                break;
            }
    } catch (const std::exception& e) {
        holdfault("removevideo", e);
    }
}

// Deletes from the end until `from` items are left; a negative count clears the list. Unlike
// removevideo it leaves the dock alone.
void Tvideoholdframe::clearvideolist(int from)
{
    try {
        while (fitems.size() > std::max(0, from))
            removeitem(int(fitems.size()) - 1, true);
    } catch (const std::exception& e) {
        holdfault("clearvideolist", e);
    }
}

void Tvideoholdframe::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Starting a running timer restarts it, so the handler waits for 100 ms without a resize.
    if (!stopping)
        resizetimer->start();
}

void Tvideoholdframe::sizeitems()
{
    const int h = itemheight(width());
    for (const aitem& it : fitems)
        it.item->setFixedHeight(h);
}

void Tvideoholdframe::resizetimerTimer()
{
    resizetimer->stop();
    if (stopping)
        return;
    try {
        QDockWidget* dock = nullptr;
        for (QWidget* w = parentWidget(); w && !dock; w = w->parentWidget())
            dock = qobject_cast<QDockWidget*>(w);
        vo::docking::adocksite* site = dock ? vo::docking::adocksite::siteof(dock) : nullptr;
        // The width of an auto-hidden dock is neither limited nor saved; the heights below are
        // still updated.
        if (!(site && site->autohidden(dock))) {
            // -1 means the width is within its limits. With limits of 200 and 400, a width of 450
            // gives 400 and one of 150 gives 200.
            int target = -1;
            if (fmaxwidth >= 0 && width() > fmaxwidth)
                target = fmaxwidth;
            else if (fminwidth >= 0 && width() < fminwidth)
                target = fminwidth;
            if (target >= 0) {
                if (site && dock)
                    site->resizeDocks({dock}, {target}, Qt::Horizontal);
                resize(target, height());
            }
            if (width() != foriginalwidth) {
                options().saveparameter(QStringLiteral("VideoHoldWidth"), QString::number(width()));
                foriginalwidth = width();
            }
        }
        sizeitems();
    } catch (const std::exception& e) {
        holdfault("resizetimerTimer", e);
    }
}
