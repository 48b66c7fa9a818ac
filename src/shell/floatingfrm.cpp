/*
 * Hosts one widget in a frameless tool window and supplies what a native frame would give: sizing
 * borders, a drag handle, a close button and a forced close. Moving and sizing are handed to the
 * window system; the resize and move events that come back only restart a single-shot timer, and
 * its timeout corrects picture proportions and saves the size. The hosted widget is asked for its
 * afloatcontent interface each time, so a plain widget can be hosted too but gets no picture, menu
 * or stop handling. Closing by timer or by deactivation first stops the content and then closes.
 */
#include "shell/floatingfrm.h"

#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/strfunc_xml.h"
#include "platform/debuglog/debuglog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <cstdlib>

namespace {
constexpr int kBorder = 5;           // width of the sizing grips
// 340 by 224 is about the 1.52 to 1 that endsizemove keeps; setprimarycontrol adds the content's
// non-picture height to the second value.
constexpr int kMinPictureWidth = 340;
constexpr int kMinPictureHeight = 224;
} // namespace

// The window deletes itself after an accepted close, so whoever keeps a pointer to it must drop
// that pointer in OnFormClosed or hold a QPointer.
Tfloatingform::Tfloatingform(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint)
{
    // A tool window of the main window: above it, not above every application.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("floatingform"));
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change when it merely passes over a border.
    setMouseTracking(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    captionpanel = new QWidget(this);
    captionpanel->setObjectName(QStringLiteral("captionpanel"));
    captionpanel->setFixedWidth(22);
    captionpanel->setAutoFillBackground(true);
    QPalette pal = captionpanel->palette();
    pal.setColor(QPalette::Window, QColor(0, 114, 198));
    captionpanel->setPalette(pal);
    auto* strip = new QVBoxLayout(captionpanel);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    closebtn = new QToolButton(captionpanel);
    closebtn->setObjectName(QStringLiteral("closebtn"));
    closebtn->setFixedSize(22, 22);
    closebtn->setText(QStringLiteral("\u2715"));
    closebtn->setToolTip(QStringLiteral("Close"));
    menubtn = new QToolButton(captionpanel);
    menubtn->setObjectName(QStringLiteral("menubtn"));
    menubtn->setFixedSize(22, 22);
    menubtn->setText(QStringLiteral("\u2261"));
    menubtn->hide();
    captionlabel = new QLabel(captionpanel);
    captionlabel->setObjectName(QStringLiteral("captionlabel"));
    captionlabel->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 13px;"));
    captionlabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    captionlabel->setWordWrap(true);
    // Presses on the label go to the label, not to this window; the filter turns them into a
    // window drag.
    captionlabel->installEventFilter(this);
    strip->addWidget(closebtn);
    strip->addWidget(menubtn);
    strip->addWidget(captionlabel, 1);
    layout->addWidget(captionpanel);
    captionpanel->hide();
    connect(closebtn, &QToolButton::clicked, this, [this] { closebtnClick(); });
    connect(menubtn, &QToolButton::clicked, this, [this] { menubtnClick(); });
    resize(493, 457);

    // Runs only while the force-close flag is set; 300000 ms are the five minutes.
    forceclosetimer = new QTimer(this);
    forceclosetimer->setSingleShot(true);
    forceclosetimer->setInterval(300000);
    connect(forceclosetimer, &QTimer::timeout, this, [this] { forcedcloseproc(); });
    // The end of a size or move: no further change for 200 ms.
    sizemovetimer = new QTimer(this);
    sizemovetimer->setSingleShot(true);
    sizemovetimer->setInterval(200);
    connect(sizemovetimer, &QTimer::timeout, this, [this] { endsizemove(); });
    // Saved at the end of each size or move, off the window's thread.
    fsaveparameter = [](const QString& name, const QString& value) {
        options().saveparameterlater(name, value, QStringLiteral("Tfloatingform.endsizemove : "));
    };
    // Baseline for the first endsizemove, which compares the new size with it to see which
    // dimension changed more.
    lastsizeval = size();
}

Tfloatingform::~Tfloatingform()
{
    forceclosetimer->stop();
    sizemovetimer->stop();
}

void Tfloatingform::log(const char* where, const std::exception& e) const
{
    logfaults(QString::fromLatin1(where) + QString::fromUtf8(e.what()), &e);
}

// A cross cast from the widget to an interface it may also implement; null when there is no
// control or it does not implement it, so callers test the result.
afloatcontent* Tfloatingform::content() const { return dynamic_cast<afloatcontent*>(fprimarycontrol); }

// Reparents and adds the widget only where needed, since setParent hides a widget even when the
// parent stays the same. The content kind decides the minimum size, so call this before
// setcaptionpanel, which also asks for the kind.
void Tfloatingform::setprimarycontrol(QWidget* value)
{
    fprimarycontrol = value;
    if (value && value->parentWidget() != this)
        value->setParent(this);
    if (value && layout()->indexOf(value) < 0)
        layout()->addWidget(value);
    // Reset first, so that content other than video does not inherit an earlier value. For video
    // with 60 pixels of controls the minimum height becomes 60 + 224 = 284.
    fheightdiff = 0;
    if (afloatcontent* c = content(); c && c->floatkind() == afloatcontent::fckvideo) {
        fheightdiff = c->fheightdiff();
        setMinimumSize(kMinPictureWidth, fheightdiff + kMinPictureHeight);
    }
}

// The menu button is a child of the strip: for a live holder it is marked visible here but appears
// only while the strip itself is shown.
void Tfloatingform::setcaptionpanel(bool visible)
{
    captionpanel->setVisible(visible);
    if (afloatcontent* c = content(); c && c->floatkind() == afloatcontent::fckliveholder)
        menubtn->setVisible(true);
}

// Splitting between all characters also yields empty entries at both ends; skipping them avoids
// blank lines, so "Map" becomes exactly three lines.
void Tfloatingform::setcaptiontext(const QString& text)
{
    // A vertical caption: one character a line.
    captionlabel->setText(text.split(QString(), Qt::SkipEmptyParts).join(QLatin1Char('\n')));
}

// The callback is stored in the content, which may outlive this window; the QPointer turns a late
// press into a no-op. Live views are left without a drag callback.
void Tfloatingform::setmousemovepanel(QWidget* frame)
{
    auto* c = dynamic_cast<afloatcontent*>(frame);
    if (!c || c->floatkind() == afloatcontent::fcklive)
        return;
    QPointer<Tfloatingform> self(this);
    c->setmousedownevent([self] {
        if (self)
            self->captionpanelMouseDown();
    });
}

// The window system follows the pointer until the button is released, so no drag state is kept
// here. There is no window handle before the native window exists, and then nothing happens.
void Tfloatingform::captionpanelMouseDown()
{
    try {
        if (QWindow* w = windowHandle())
            w->startSystemMove();
    } catch (const std::exception& e) {
        log("Tfloatingform.captionpanelMouseDown : ", e);
    }
}

// Rows are tested before columns so that corners win over plain edges. At a width of 493, x from 0
// to 4 is the left border and x from 488 to 492 the right one.
int Tfloatingform::hittest(const QPoint& pos) const
{
    const bool left = pos.x() < kBorder, right = pos.x() >= width() - kBorder;
    const bool top = pos.y() < kBorder, bottom = pos.y() >= height() - kBorder;
    int hit = htclient;
    if (top)
        hit = left ? httopleft : right ? httopright : httop;
    else if (bottom)
        hit = left ? htbottomleft : right ? htbottomright : htbottom;
    else if (left)
        hit = htleft;
    else if (right)
        hit = htright;
    // A corner changes the width as well, so a width lock takes the corners away together with the
    // two sides.
    if (WidthLimit && (hit == htleft || hit == htright || hit == httopleft || hit == httopright
                       || hit == htbottomleft || hit == htbottomright))
        return htnowhere;
    // Relies on the numeric order of the codes: 12 to 17 are top, bottom and the four corners,
    // while left (10) and right (11) stay usable.
    if (HeightLimit && hit >= httop && hit <= htbottomright)
        return htnowhere;
    return hit;
}

void Tfloatingform::mouseMoveEvent(QMouseEvent* event)
{
    switch (hittest(event->position().toPoint())) {
    case htleft:
    case htright: setCursor(Qt::SizeHorCursor); break;
    case httop:
    case htbottom: setCursor(Qt::SizeVerCursor); break;
    case httopleft:
    case htbottomright: setCursor(Qt::SizeFDiagCursor); break;
    case httopright:
    case htbottomleft: setCursor(Qt::SizeBDiagCursor); break;
    default: unsetCursor(); break;
    }
    QWidget::mouseMoveEvent(event);
}

// A left press on an unlocked border starts a system resize and is not passed on. Locked borders,
// the inner area and other buttons leave the edges empty or fail the button test, and go to the
// base class.
void Tfloatingform::mousePressEvent(QMouseEvent* event)
{
    Qt::Edges edges;
    switch (hittest(event->position().toPoint())) {
    case htleft: edges = Qt::LeftEdge; break;
    case htright: edges = Qt::RightEdge; break;
    case httop: edges = Qt::TopEdge; break;
    case htbottom: edges = Qt::BottomEdge; break;
    case httopleft: edges = Qt::TopEdge | Qt::LeftEdge; break;
    case httopright: edges = Qt::TopEdge | Qt::RightEdge; break;
    case htbottomleft: edges = Qt::BottomEdge | Qt::LeftEdge; break;
    case htbottomright: edges = Qt::BottomEdge | Qt::RightEdge; break;
    default: break;
    }
    if (edges && event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemResize(edges);
        return;
    }
    QWidget::mousePressEvent(event);
}

// Returning true consumes the press, so it is not handled a second time by the label or its
// parents.
bool Tfloatingform::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == captionlabel && event->type() == QEvent::MouseButtonPress) {
        captionpanelMouseDown();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Without a native frame the client area is the whole widget, so the caption strip is included
// when it is shown.
QSize Tfloatingform::clientsize() const { return size(); }

void Tfloatingform::setclientsize(int w, int h) { resize(w, h); }

// Each event restarts the countdown, so endsizemove runs once after the last change and not for
// every step of a drag.
void Tfloatingform::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    sizemovetimer->start();
}

void Tfloatingform::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Positioning the window while it is still hidden must not count as a move by the user.
    if (isVisible())
        sizemovetimer->start();
}

// The dimension that changed more since the last end leads and the other is computed from it; a
// tie goes to the width. Content other than video and images keeps its size and is only saved.
void Tfloatingform::endsizemove()
{
    try {
        const int dx = std::abs(lastsizeval.width() - width());
        const int dy = std::abs(lastsizeval.height() - height());
        if (afloatcontent* c = content();
            c && (c->floatkind() == afloatcontent::fckvideo || c->floatkind() == afloatcontent::fckimages)) {
            // For picture content a plain move changes neither dimension, so there is nothing to
            // correct or save.
            if (dx == 0 && dy == 0)
                return;
            // The non-picture height of video was stored when the control was set; images are
            // asked again each time.
            const int extra = c->floatkind() == afloatcontent::fckvideo ? fheightdiff : c->fheightdiff();
            const QSize client = clientsize();
            // With 40 extra pixels, a width of 505 gives trunc(333.3) + 40 = 373. The other way
            // round, a height of 373 gives 333 * 1.52 = 506.16, rounded to 506. The extra height
            // is kept out of the ratio both ways.
            if (dx >= dy)
                setclientsize(client.width(), int(std::trunc(client.width() * 0.66)) + extra);
            else
                setclientsize(int(std::nearbyint((client.height() - extra) * 1.52)), client.height());
            sizemovetimer->stop(); // our own change ends nothing
        }
        // Taken after the correction, so the next comparison starts from the corrected size.
        lastsizeval = size();
        if (!SizeSaveID.isEmpty() && fsaveparameter) {
            const QSize client = clientsize();
            fsaveparameter(SizeSaveID,
                           addxmltag(addxmltag(QString(), QStringLiteral("width"), QString::number(client.width())),
                                     QStringLiteral("height"), QString::number(client.height())));
        }
    } catch (const std::exception& e) {
        log("Tfloatingform.endsizemove : ", e);
    }
}

void Tfloatingform::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    try {
        // Sizing before the window is shown may have started the timer; stopping it keeps the
        // opening size from being corrected or saved. OnShowProc runs afterwards, so a resize made
        // there does count.
        lastsizeval = size();
        sizemovetimer->stop();
        if (OnShowProc)
            OnShowProc(this);
        vo::debuglog::message(QStringLiteral("[") + objectName() + QStringLiteral("] ## Tfloatingform.FormShow Exit"));
    } catch (const std::exception& e) {
        log("Tfloatingform.FormShow : ", e);
    }
}

// The deletion is deferred, so a second close can arrive before the object is gone. The flag is
// set before OnFormClosed runs, which keeps the callback to one call even if it closes the window
// itself. The event is accepted even when the callback throws.
void Tfloatingform::closeEvent(QCloseEvent* event)
{
    try {
        vo::debuglog::message(QStringLiteral("Floatform Close !!!!"));
        forceclosetimer->stop();
        sizemovetimer->stop();
        if (!fclosed) {
            fclosed = true;
            if (OnFormClosed)
                OnFormClosed(this);
        }
    } catch (const std::exception& e) {
        log("Tfloatingform.FormClose : ", e);
    }
    event->accept();
}

// The same event reports gaining and losing the activation; isActiveWindow tells which one it was.
void Tfloatingform::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    try {
        if (isActiveWindow()) {
            vo::debuglog::message(QStringLiteral("[") + objectName() + QStringLiteral("] Tfloatingform.ACTIVATE"));
        } else {
            vo::debuglog::coloredMessage(0x0000FF, QStringLiteral("[") + objectName()
                                                        + QStringLiteral("] Tfloatingform.FormDeactivate"));
            if (CloseOnDeactivate) {
                precloseform();
                close();
            }
        }
    } catch (const std::exception& e) {
        log("Tfloatingform.FormDeactivate : ", e);
    }
}

void Tfloatingform::closebtnClick() { close(); }

// Stops video and live content only; a live holder is left running. Errors are logged and
// swallowed, so the close() that follows in the callers still happens.
void Tfloatingform::precloseform()
{
    try {
        vo::debuglog::message(QStringLiteral("Floatform precloseform !!!!"));
        if (afloatcontent* c = content();
            c && (c->floatkind() == afloatcontent::fckvideo || c->floatkind() == afloatcontent::fcklive))
            c->stop();
    } catch (const std::exception& e) {
        log("Tfloatingform.precloseform : ", e);
    }
}

// Opens two pixels right of the button, level with its top; popup returns at once and does not
// wait for a choice.
void Tfloatingform::menubtnClick()
{
    try {
        afloatcontent* c = content();
        if (!c || c->floatkind() != afloatcontent::fckliveholder || !c->mainmenu())
            return;
        c->mainmenu()->popup(menubtn->mapToGlobal(QPoint(menubtn->width() + 2, 0)));
    } catch (const std::exception& e) {
        log("Tfloatingform.menubtnClick : ", e);
    }
}

void Tfloatingform::setforceclosedflag(bool flag)
{
    // Setting the flag again while it is set must not restart the countdown, or repeated calls
    // could put off the close for good.
    if (flag == fforceflag)
        return;
    fforceflag = flag;
    // Set: the close comes one full interval later; cleared: it does not come.
    if (flag)
        forceclosetimer->start();
    else
        forceclosetimer->stop();
}

void Tfloatingform::forcedcloseproc()
{
    try {
        vo::debuglog::message(QStringLiteral("[") + objectName() + QStringLiteral("] Tfloatingform.forcedcloseproc"));
        forceclosetimer->stop();
        precloseform();
        close();
    } catch (const std::exception& e) {
        log("Tfloatingform.forcedcloseproc : ", e);
    }
}

// If the countdown is already running, it starts over with the new length.
void Tfloatingform::setforcecloseinterval(int ms) { forceclosetimer->setInterval(ms); }

void Tfloatingform::setsizemovedelay(int ms) { sizemovetimer->setInterval(ms); }
