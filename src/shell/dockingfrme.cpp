/*
 * Runs a frame with up to two dock sites side by side and keeps track of the panels in each, the
 * active site and the active panel. DockNewPanel puts a panel in the active site and hooks its
 * closing to DocPanelClose, which removes it, picks a successor and, once no visible site holds a
 * panel, closes or hides the panel around the frame. triggeractivepanel passes the focus on to the
 * active panel's content, at once or after the site reports its change. Resizes lay the sites out
 * immediately, while limits, saving and split proportions wait for a debounce timer. The fstopping
 * flag, set first in the destructor, turns the docking and focus methods into no-ops during
 * teardown.
 */
#include "shell/dockingfrme.h"

#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/strfunc_xml.h"
#include "platform/debuglog/debuglog.h"
#include "platform/docking/docksite.h"
#include "shell/shellpanels.h"

#include <QMouseEvent>
#include <QTimer>

#include <cmath>

using vo::docking::adocksite;

namespace {
constexpr int kSplitterWidth = 3;
}

Tdockingframe::Tdockingframe(QWidget* owner) : QWidget(owner)
{
    resize(300, 232);
    docksiteA = new adocksite(this);
    docksiteA->setObjectName(QStringLiteral("docksiteA"));
    docksiteB = new adocksite(this);
    docksiteB->setObjectName(QStringLiteral("docksiteB"));
    // The second site stays hidden until togglewindowsplit shows it.
    docksiteB->hide();
    docksplitter = new QWidget(this);
    docksplitter->setObjectName(QStringLiteral("docksplitter"));
    docksplitter->setFixedWidth(kSplitterWidth);
    docksplitter->setCursor(Qt::SplitHCursor);
    docksplitter->hide();
    // The splitter is a plain widget with no dragging of its own; eventFilter does that work.
    docksplitter->installEventFilter(this);
    docksiteA->onchange = [this](adocksite*) { docksiteAChange(); };
    docksiteB->onchange = [this](adocksite*) { docksiteBChange(); };
    layoutsites();
    // These two widths serve as proportions: frameresizeevent shares the frame's width out by
    // their ratio.
    dockawidth = std::uint16_t(docksiteA->width());
    dockbwidth = std::uint16_t(docksiteB->width());

    // This timer repeats, so closetimerTimer has to stop it itself.
    closetimer = new QTimer(this);
    closetimer->setInterval(100);
    connect(closetimer, &QTimer::timeout, this, [this] { closetimerTimer(); });
    // The resize debounce: one run 250 ms after the last resize of a burst.
    resizetimer = new QTimer(this);
    resizetimer->setSingleShot(true);
    resizetimer->setInterval(250);
    connect(resizetimer, &QTimer::timeout, this, [this] { frameresizeevent(); });

    // A panel's size is saved on every resize: off the window's thread, which
    // would otherwise wait for the disk at each one.
    fsaveparameter = [](const QString& name, const QString& value) {
        options().saveparameterlater(name, value, QStringLiteral("Tdockingframe.frameresizeevent : "));
    };
    if (SystemNotifyEngine)
        SystemNotifyEngine->registernotifyowner(
            this, [this](asystemnotifymsgid id, const QString& data) { systemmessages(int(id), data); },
            notifymsgids({snmidmapclosed}), snrtdockframe);
}

Tdockingframe::~Tdockingframe()
{
    // Set before anything is torn down, so that panels closing or sites changing below do not
    // start docking or focus work on a half-destroyed frame.
    fstopping = true;
    closetimer->stop();
    resizetimer->stop();
    // The registered callback holds a bare this, so it is withdrawn before the map and the content
    // go.
    if (SystemNotifyEngine)
        SystemNotifyEngine->deregisternotifyowner(this);
    // An exception leaving a destructor would end the program, so a failing map close is logged
    // and the teardown goes on.
    try {
        if (ashellpanel* map = Map())
            map->closemap();
    } catch (const std::exception& e) {
        log("Tdockingframe.Destroy Close Linked Map : ", e);
    }
    // The docked content goes while this frame still is one: a content
    // panel's own teardown asks it for its linked map.
    QList<QPointer<QWidget>> content;
    // Collected first, because each deletion changes the list of children being walked.
    for (QObject* child : children())
        if (child->isWidgetType())
            content << static_cast<QWidget*>(child);
    // Deleting one widget may take another of the list with it; its guarded pointer is then null,
    // and deleting null does nothing.
    for (const QPointer<QWidget>& w : std::as_const(content))
        delete w.data();
}

void Tdockingframe::log(const char* where, const std::exception& e) const
{
    logfaults(QString::fromLatin1(where) + QString::fromUtf8(e.what()), &e);
}

// fmap counts only while fmapwidget is set, so callers should come through here and not read fmap
// directly.
ashellpanel* Tdockingframe::Map() const { return fmapwidget ? fmap : nullptr; }

void Tdockingframe::setMap(ashellpanel* map)
{
    fmap = map;
    fmapwidget = map ? map->widget() : nullptr;
}

void Tdockingframe::systemmessages(int msgid, const QString& data)
{
    try {
        if (msgid != snmidmapclosed)
            return;
        bool ok = false;
        // The data is the address of the closed map's widget in hexadecimal: "1F4A0" gives 128160.
        // It is only compared, never dereferenced, as the widget may be gone.
        const quintptr id = quintptr(data.trimmed().toULongLong(&ok, 16));
        if (!ok) {
            vo::debuglog::value(QStringLiteral("Tdockingframe.systemmessages not hexadecimal"), data);
            return;
        }
        // The comparison belongs to the main thread, where fmap lives.
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                // Checked when the queued call runs, not when the message came: by then the frame
                // may be stopping or another map may be linked, and that link must stay.
                if (!fstopping && fmapwidget && quintptr(fmapwidget.data()) == id)
                    setMap(nullptr);
            },
            Qt::QueuedConnection);
    } catch (const std::exception& e) {
        log("Tdockingframe.systemmessages : ", e);
    }
}

// Uses the frame's own counts, which DockNewPanel and DocPanelClose must keep in step with the
// sites. A null or foreign site gives 0.
int Tdockingframe::tabcount(const adocksite* site) const
{
    return site == docksiteA ? fcountA : site == docksiteB ? fcountB : 0;
}

// Anything but docksiteB, null included, gets the flag of docksiteA.
bool& Tdockingframe::delayedfocus(const adocksite* site) { return site == docksiteB ? delayedfocusb : delayedfocusa; }

// Finds the nearest dock panel above this frame, the one that holds it, and not a panel docked
// inside it. Null when the frame sits in no dock panel.
adockpanel* Tdockingframe::ownpanel() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* p = dynamic_cast<adockpanel*>(w))
            return p;
    return nullptr;
}

void Tdockingframe::DockNewPanel(adockpanel* dpanel)
{
    if (fstopping || !dpanel)
        return;
    try {
        // A frame emptied a moment ago waits to close itself: a panel docked
        // in that moment keeps it open.
        closetimer->stop();
        // With no active site, docksiteB is taken only if it is on screen; otherwise the panel
        // goes to docksiteA.
        if (!factivedocksite)
            factivedocksite = docksiteB->isVisible() ? docksiteB : docksiteA;
        adocksite* site = factivedocksite;
        if (site->isHidden()) {
            site->show();
            layoutsites();
        }
        int& count = site == docksiteA ? fcountA : fcountB;
        // Zero means this is the site's first panel. The panel around the frame may then have been
        // hidden by DocPanelClose, so it is brought back below.
        const int before = count;
        site->docktospace(dpanel);
        QPointer<Tdockingframe> self(this);
        // The panel can outlive the frame, hence the guarded pointer. With the frame gone
        // freeaction stays false and the panel is not deleted here.
        dpanel->fcloseproc = [self](adockpanel* p) {
            bool freeaction = false;
            if (self)
                self->DocPanelClose(p, freeaction);
            // Deletion is deferred, because code of the panel may still be on the stack.
            if (freeaction)
                p->deleteLater();
        };
        ++count;
        if (before == 0) {
            if (adockpanel* own = ownpanel()) {
                if (adocksite* main = adocksite::siteof(own)) {
                    main->sethidden(own, false);
                    main->setautohide(own, false);
                }
                own->show();
            }
        }
        vo::debuglog::message(QStringLiteral("*#*#* DockNewPanel"));
        // Comes after docking and counting, since it looks up the site that now holds the panel.
        SetActiveDockPanel(dpanel);
    } catch (const std::exception& e) {
        log("Tdockingframe.DockNewPanel : ", e);
    }
}

void Tdockingframe::DocPanelClose(QObject* sender, bool& freeaction)
{
    if (fstopping)
        return;
    try {
        vo::debuglog::message(QStringLiteral("*#*#* DocPanelClose"));
        // Set before the site is checked, so a panel found in neither site is still freed. During
        // teardown the method has already returned with it unset, as the destructor deletes the
        // content itself.
        freeaction = true;
        auto* panel = dynamic_cast<adockpanel*>(sender);
        adocksite* site = panel ? adocksite::siteof(panel) : nullptr;
        if (site != docksiteA && site != docksiteB)
            return;
        int& count = site == docksiteA ? fcountA : fcountB;
        // The position and the successor are read while the panel is still in the site; after
        // removepanel its neighbours could no longer be found from it.
        const int i = site->indexinzone(panel);
        if (count > 0)
            --count;
        adockpanel* next = nullptr;
        // The count is already lowered here. Of three panels, closing index 1 leaves a count of 2,
        // so the page at 2 follows; closing index 2, the last, falls back to the page at 1.
        if (count > 0 && i >= 0)
            next = dynamic_cast<adockpanel*>(site->pageat(panel, i < count ? i + 1 : i - 1));
        site->removepanel(panel);
        if (count == 0)
            closeadocksite(site);
        // A site holds the frame open only if it is shown within the frame and has panels; the
        // panels of a hidden site do not count. isVisibleTo ignores whether the frame itself is on
        // screen.
        const bool aheld = docksiteA->isVisibleTo(this) && fcountA > 0;
        const bool bheld = docksiteB->isVisibleTo(this) && fcountB > 0;
        if (!aheld && !bheld) {
            factivedockpanel = nullptr;
            factivedocksite = nullptr;
            if (fcloseaction == eaclose) {
                // Closing is left to the timer, so that a panel docked within its 100 ms can still
                // cancel it.
                closetimer->start();
            } else if (fcloseaction == eahide) {
                if (adockpanel* own = ownpanel()) {
                    own->hide();
                    if (adocksite* main = adocksite::siteof(own)) {
                        main->setautohide(own, true);
                        // Nothing left to slide out: no button stands for it.
                        main->sethidden(own, true);
                    }
                }
            }
        } else if (count > 0) {
            if (next) {
                SetActiveDockPanel(next);
                // With the flag set, the site's next change report, such as one caused by
                // selectpanel, runs the focus step and clears the flag.
                delayedfocus(factivedocksite) = true;
                site->selectpanel(next);
            }
        } else if (factivedocksite) {
            // This site is empty but the other still holds panels. closeadocksite has made that
            // one active, so its selected panel takes over.
            SetActiveDockPanel(dynamic_cast<adockpanel*>(factivedocksite->selectedpanel()));
        }
    } catch (const std::exception& e) {
        log("Tdockingframe.DocPanelClose : ", e);
    }
}

void Tdockingframe::closeadockpanel(QObject* sender)
{
    // The sender is a dock panel or the content inside one (a panel's own
    // close button asks for the panel that holds it); anything else is ignored.
    for (QObject* o = sender; o; o = o->parent())
        if (auto* panel = dynamic_cast<adockpanel*>(o)) {
            panel->close();
            return;
        }
}

// Only hides the site: its panels and count stay, so a later split shows them again.
void Tdockingframe::closeadocksite(adocksite* site)
{
    if (fstopping || !site)
        return;
    try {
        site->hide();
        docksplitter->hide();
        // Null means there is no split; layoutsites then gives a visible site the whole frame.
        fright = nullptr;
        // If the other site is not shown either, the active site is left as it was.
        if (site == docksiteA && docksiteB->isVisibleTo(this))
            factivedocksite = docksiteB;
        else if (site == docksiteB && docksiteA->isVisibleTo(this))
            factivedocksite = docksiteA;
        layoutsites();
    } catch (const std::exception& e) {
        log("Tdockingframe.closeadocksite : ", e);
    }
}

void Tdockingframe::changepanelwidth(int newsize)
{
    try {
        adockpanel* own = ownpanel();
        if (!own)
            return;
        // Only a panel docked at an edge is sized through its dock site; an auto-hidden one or one
        // in the site's space gets just the plain resize below.
        if (adocksite* main = adocksite::siteof(own); main && !main->autohidden(own) && !main->inspace(own))
            main->resizeDocks({own}, {newsize}, Qt::Horizontal);
        own->resize(newsize, own->height());
    } catch (const std::exception& e) {
        log("Tdockingframe.changepanelwidth : ", e);
    }
}

void Tdockingframe::SetActiveDockPanel(adockpanel* value)
{
    // Naming the panel that is already active does nothing, so its content is not given the focus
    // a second time.
    if (fstopping || !value || value == factivedockpanel)
        return;
    try {
        vo::debuglog::message(QStringLiteral("*#*#* SetActiveDockPanel"));
        factivedockpanel = value;
        adocksite* site = adocksite::siteof(value);
        if (site == docksiteA || site == docksiteB)
            factivedocksite = site;
        // With a delayed focus pending, sitechanged runs this step once the site reports its
        // change.
        if (!delayedfocus(factivedocksite))
            triggeractivepanel();
    } catch (const std::exception& e) {
        log("Tdockingframe.SetActiveDockPanel : ", e);
    }
}

// Keeps the same record as SetActiveDockPanel but does not tell the content, so the call cannot
// start another round of focusing.
void Tdockingframe::SetFocusedPanel(adockpanel* value)
{
    if (fstopping || !value || value == factivedockpanel)
        return;
    factivedockpanel = value;
    adocksite* site = adocksite::siteof(value);
    if (site == docksiteA || site == docksiteB)
        factivedocksite = site;
}

void Tdockingframe::docksiteAChange() { sitechanged(delayedfocusa, "*#*#* docksiteAChange"); }

void Tdockingframe::docksiteBChange() { sitechanged(delayedfocusb, "*#*#* docksiteBChange"); }

void Tdockingframe::sitechanged(bool& delayed, const char* logtext)
{
    if (fstopping || !delayed)
        return;
    // Cleared before the focus step, so that a change caused by that step does not run it again.
    delayed = false;
    vo::debuglog::message(QString::fromLatin1(logtext));
    triggeractivepanel();
}

// The content is found by name: in an asset list frame, a panel named ABC must hold a widget named
// ABCFRAME. It must also report the frame's own kind, otherwise nothing is called.
void Tdockingframe::triggeractivepanel()
{
    if (fstopping || !factivedockpanel)
        return;
    try {
        const char* suffix = nullptr;
        switch (fdockframetype) {
        case dftmapmovement: suffix = "MOVEMENTFRAME"; break;
        case dftassetlist:
        case dftassetmanage: suffix = "FRAME"; break;
        case dftsnapshotview: suffix = "SNAPSHOTFRAME"; break;
        default: return;
        }
        adockpanel* panel = factivedockpanel;
        const QString name = panel->objectName() + QLatin1String(suffix);
        auto* content = dynamic_cast<adockframecontent*>(panel->findChild<QWidget*>(name));
        if (!content || content->contentkind() != fdockframetype)
            return;
        const QString caption = panel->windowTitle();
        // The two hooks differ by one letter: map movement and snapshot content get
        // focuseprocedure, asset content gets focusedprocedure.
        switch (fdockframetype) {
        case dftmapmovement:
            vo::debuglog::message(QStringLiteral("*** triggeractivepanel MAPMovement ") + caption);
            content->focuseprocedure();
            break;
        case dftassetlist:
            vo::debuglog::coloredMessage(0x0000FF, QStringLiteral("triggeractivepanel ASSET LIST PANEL ") + caption);
            content->focusedprocedure();
            break;
        case dftassetmanage:
            vo::debuglog::coloredMessage(0x0000FF, QStringLiteral("triggeractivepanel ASSET MANAGE PANEL ") + caption);
            content->focusedprocedure();
            break;
        // Only the snapshot kind gets here, because the first switch has returned for kinds it
        // does not list.
        default:
            vo::debuglog::message(QStringLiteral("*** triggeractivepanel SNAPSHOT ") + caption);
            content->focuseprocedure();
            break;
        }
    } catch (const std::exception& e) {
        log("Tdockingframe.triggeractivepanel : ", e);
    }
}

adockpanel* Tdockingframe::Getactivepanel() const
{
    if (fstopping || !factivedocksite)
        return nullptr;
    try {
        if (tabcount(factivedocksite) > 0)
            return dynamic_cast<adockpanel*>(factivedocksite->selectedpanel());
    } catch (const std::exception& e) {
        log("Tdockingframe.Getactivepanel : ", e);
    }
    return nullptr;
}

// Counts the active site only, not both sides of a split.
int Tdockingframe::getdockedcount() const
{
    if (fstopping || !factivedocksite)
        return 0;
    return tabcount(factivedocksite);
}

// Returns true when the frame is split afterwards. Undoing a split keeps the active site and hides
// the other.
bool Tdockingframe::togglewindowsplit()
{
    if (fstopping)
        return false;
    try {
        const bool avisible = docksiteA->isVisibleTo(this), bvisible = docksiteB->isVisibleTo(this);
        if (avisible && bvisible) {
            closeadocksite(factivedocksite == docksiteA ? docksiteB : docksiteA);
            return false;
        }
        adocksite* site = avisible ? docksiteB : docksiteA;
        // Each site gets half of what the splitter leaves: a frame 803 wide gives 400 and 400.
        const int w = (width() - kSplitterWidth) / 2;
        // Must be set, and the site resized, before layoutsites runs: that places both sites from
        // the width of fright, and without it both would cover the whole frame.
        fright = site;
        site->resize(w, height());
        site->show();
        docksplitter->show();
        dockawidth = dockbwidth = std::uint16_t(w);
        factivedocksite = site;
        layoutsites();
        return true;
    } catch (const std::exception& e) {
        log("Tdockingframe.togglewindowsplit : ", e);
        return false;
    }
}

void Tdockingframe::setresizedelay(int ms) { resizetimer->setInterval(ms); }

void Tdockingframe::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The sites follow each resize at once. In a split the right site keeps its width and the left
    // takes up the difference, until frameresizeevent restores the proportions.
    layoutsites();
    // FrameResize: restart the debounce.
    if (!fstopping)
        resizetimer->start();
}

void Tdockingframe::layoutsites()
{
    const bool avisible = docksiteA->isVisibleTo(this), bvisible = docksiteB->isVisibleTo(this);
    if (avisible && bvisible && fright) {
        adocksite* left = fright == docksiteA ? docksiteB : docksiteA;
        // Limited so that the left site never gets a negative width; the inner max keeps the upper
        // bound from falling below 0 in a very narrow frame.
        const int w = std::clamp(fright->width(), 0, std::max(0, width() - kSplitterWidth));
        // In a frame 800 wide with a right site of 300, that site starts at 500, the splitter at
        // 497, and the left site is 497 wide.
        fright->setGeometry(width() - w, 0, w, height());
        docksplitter->setGeometry(width() - w - kSplitterWidth, 0, kSplitterWidth, height());
        left->setGeometry(0, 0, width() - w - kSplitterWidth, height());
        docksplitter->raise();
    } else {
        if (avisible)
            docksiteA->setGeometry(rect());
        if (bvisible)
            docksiteB->setGeometry(rect());
    }
}

void Tdockingframe::frameresizeevent()
{
    if (fstopping)
        return;
    try {
        // A direct call also cancels a pending run, so the work is not done twice.
        resizetimer->stop();
        adockpanel* own = ownpanel();
        adocksite* main = own ? adocksite::siteof(own) : nullptr;
        // An auto-hidden panel is neither limited nor saved.
        if (own && !(main && main->autohidden(own))) {
            // A limit of -1 means none. The maximum is tested first: with a maximum of 400, a
            // width of 500 becomes 400.
            if (fmaxwidth != -1 || fminwidth != -1 || fmaxheight != -1 || fminheight != -1) {
                int w = own->width(), h = own->height();
                if (fmaxwidth != -1 && fmaxwidth < w)
                    w = fmaxwidth;
                else if (fminwidth != -1 && fminwidth > w)
                    w = fminwidth;
                if (fmaxheight != -1 && fmaxheight < h)
                    h = fmaxheight;
                else if (fminheight != -1 && fminheight > h)
                    h = fminheight;
                const bool docked = main && !main->inspace(own);
                if (w != own->width()) {
                    if (docked)
                        main->resizeDocks({own}, {w}, Qt::Horizontal);
                    own->resize(w, own->height());
                }
                if (h != own->height()) {
                    if (docked)
                        main->resizeDocks({own}, {h}, Qt::Vertical);
                    own->resize(own->width(), h);
                }
            }
            // Saved after the limits are applied, so the stored size is the corrected one.
            if (!fresizeparamname.isEmpty() && fsaveparameter)
                fsaveparameter(fresizeparamname,
                               addxmltag(addxmltag(QString(), QStringLiteral("width"), QString::number(own->width())),
                                         QStringLiteral("height"), QString::number(own->height())));
        }
        // The sum is tested because it is the divisor below.
        if (fright && docksiteA->isVisibleTo(this) && docksiteB->isVisibleTo(this) && dockawidth + dockbwidth > 0) {
            const int remembered = fright == docksiteA ? dockawidth : dockbwidth;
            // With remembered widths of 300 on the left and 100 on the right, a frame 803 wide
            // gives the right site 800 * 100 / 400 = 200. The remembered widths are not changed
            // here, so rounding does not build up over many resizes.
            const double share = double(width() - kSplitterWidth) * remembered / (dockawidth + dockbwidth);
            fright->resize(int(std::nearbyint(share)), height());
            layoutsites();
        }
    } catch (const std::exception& e) {
        log("Tdockingframe.frameresizeevent : ", e);
    }
}

// Takes the widths after a drag as the new proportions; without this the next resize would undo
// the drag.
void Tdockingframe::docksplitterMoved()
{
    dockawidth = std::uint16_t(docksiteA->width());
    dockbwidth = std::uint16_t(docksiteB->width());
}

bool Tdockingframe::eventFilter(QObject* watched, QEvent* event)
{
    // Dragging the splitter moves the border between the two sites.
    if (watched == docksplitter && fright) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Global coordinates, because the splitter moves under the mouse and its local ones
            // would shift with it.
            fdragx = static_cast<QMouseEvent*>(event)->globalPosition().toPoint().x();
            return true;
        }
        if (event->type() == QEvent::MouseMove && fdragx >= 0) {
            const int x = static_cast<QMouseEvent*>(event)->globalPosition().toPoint().x();
            // Moving right narrows the right site: 10 pixels take it from 300 to 290. In a frame
            // 800 wide it stays between 20 and 780.
            fright->resize(std::clamp(fright->width() - (x - fdragx), 20, std::max(20, width() - 20)), height());
            // The next move is measured from here, so each event adds only its own step.
            fdragx = x;
            layoutsites();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && fdragx >= 0) {
            // Ends the drag; later moves are passed on until the next press.
            fdragx = -1;
            docksplitterMoved();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Tdockingframe::closetimerTimer()
{
    closetimer->stop();
    if (fstopping)
        return;
    // The surrounding panel is looked up now, not when the timer was started, as the frame may
    // have been moved since.
    if (adockpanel* own = ownpanel())
        own->close();
}
