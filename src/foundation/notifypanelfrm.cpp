/*
 * Builds the popup window and the two ways to show it: showmsgwindow centres one over a control
 * and allows several at once, opennotifypanel allows a single one at the main window's corner.
 * Both fill in the popup, position it and call showpopup last, which starts the close timer. The
 * timer and a click both end in closepopup; closing deletes the window, and its destructor runs
 * the close callback. Popups with an owner control also follow that control's window through the
 * move listeners.
 */
#include "foundation/notifypanelfrm.h"

#include "foundation/mainformhost.h"
#include "foundation/strfunc_measure.h"
#include "platform/debuglog/debuglog.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTimer>

namespace {
// A guarded pointer, so it turns null when the popup is destroyed and the next opennotifypanel can
// go ahead.
QPointer<Tnotifypanelform> gnotifypanel;

QString rectlog(const QRect& r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}
} // namespace

Tnotifypanelform::Tnotifypanelform(QWidget* mainwindow)
    : QWidget(mainwindow, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Nobody has to delete a popup: close() leads to its deletion, so a pointer to it must not be
    // kept past that point.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowOpacity(240.0 / 255.0);
    setFixedSize(142, 87);
    auto* panel = new QFrame(this);
    panel->setGeometry(0, 0, 142, 87);
    panel->setStyleSheet(QStringLiteral("QFrame{background:black;border:1px solid white;} QLabel{border:none;color:white;}"));
    ficon = new QLabel(panel);
    ficon->setGeometry(9, 9, 16, 16);
    flabel = new QLabel(panel);
    flabel->setTextFormat(Qt::RichText);
    flabel->setWordWrap(true);
    flabel->setAlignment(Qt::AlignVCenter | Qt::AlignHCenter);
    flabel->setGeometry(6, 8, 142 - 12, 87 - 14);
    ficon->raise();
    fclosetimer = new QTimer(this);
    fclosetimer->setSingleShot(true);
    connect(fclosetimer, &QTimer::timeout, this, [this] { closepopup(); });
    // A popup follows its parent form when that moves; only the identity is
    // compared on the notifier's thread, the move is made on the main thread.
    fmovelistener = addmainformmovelistener([this](quintptr form) {
        if (form == 0 || form != fparentid.load())
            return;
        // Queued with the popup as context, so Qt drops the call if the popup is destroyed first.
        // The popup may also have begun closing before the call arrives, hence the check of
        // fstopping.
        QMetaObject::invokeMethod(this, [this] {
            if (!fstopping)
                calculateposition();
        }, Qt::QueuedConnection);
    });
}

Tnotifypanelform::~Tnotifypanelform()
{
    // Must come first: the removal waits for a running listener, and after it none can touch this
    // object while it is torn down.
    removemainformmovelistener(fmovelistener);
    try {
        fstopping = true;
        fclosetimer->stop();
        // Cleared before the close callback, so the callback can open the next notification
        // without being refused. Popups from showmsgwindow have ffreecontrol false and leave the
        // pointer alone.
        if (ffreecontrol && gnotifypanel == this)
            gnotifypanel = nullptr;
        // The popup is still whole here, so the callback may read it, but must not keep the
        // pointer.
        if (fcloseproc)
            fcloseproc(this);
    } catch (const std::exception& e) {
        writewidgetfault(QStringLiteral("Replaceme : ") + QString::fromUtf8(e.what()));
    }
}

void Tnotifypanelform::setownercontrol(QWidget* control)
{
    fownercontrol = control;
    fparentform = control ? control->window() : nullptr;
    // Move notifications name the top-level window, not the control. A null control stores 0,
    // which the listener ignores.
    fparentid = reinterpret_cast<quintptr>(fparentform.data());
    vo::debuglog::message(QStringLiteral("Message Parent Form : ") +
                          (fparentform ? fparentform->objectName() : QStringLiteral("NIL")));
}

void Tnotifypanelform::setkind(anotifycontroltypes kind)
{
    QStyle::StandardPixmap icon;
    switch (kind) {
    case nctinfo: icon = QStyle::SP_MessageBoxInformation; break;
    case ncterror: icon = QStyle::SP_MessageBoxCritical; break;
    case nctrequest: icon = QStyle::SP_MessageBoxQuestion; break;
    case nctmail: icon = QStyle::SP_FileDialogContentsView; break;
    // Any other kind leaves the icon as it was.
    default: return;
    }
    ficon->setPixmap(style()->standardIcon(icon).pixmap(16, 16));
}

void Tnotifypanelform::settext(const QString& text)
{
    flabel->setText(QStringLiteral("<P align=\"center\"><IND x=\"25\"/>") + text + QStringLiteral("</P>"));
}

QString Tnotifypanelform::htmltext() const { return flabel->text(); }

// Centres first, then corrects each edge. With a work area from 0 to 1920 and an owner at x 1850,
// 60 wide, left is 1850 + (60 - 142) / 2 = 1809; the right edge at 1951 is too far, so left
// becomes 1920 - 142 - 5 = 1773.
void Tnotifypanelform::calculateposition()
{
    QRect owner;
    if (fownercontrol)
        owner = QRect(fownercontrol->mapToGlobal(QPoint(0, 0)), fownercontrol->size());
    else
        owner = QRect(QPoint(0, 0), size());
    int left = owner.left() + (owner.width() - width()) / 2;
    int top = owner.top() + (owner.height() - height()) / 2;
    const QRect work = workareaof(QRect(left, top, width(), height()));
    // Uses left plus width because QRect::right() is one pixel less than the real edge.
    const int workright = work.left() + work.width(), workbottom = work.top() + work.height();
    if (left < work.left())
        left = work.left() + 5;
    if (left + width() > workright)
        left = workright - width() - 5;
    if (top < work.top())
        top = work.top() + 5;
    if (top + height() > workbottom)
        top = workbottom - height() - 5;
    move(left, top);
    QScreen* screen = QGuiApplication::screenAt(work.center());
    vo::debuglog::value(QStringLiteral("Screen Bounds Rect"), rectlog(screen ? screen->geometry() : work));
    vo::debuglog::value(QStringLiteral("Screen Work Rect"), rectlog(work));
    vo::debuglog::value(QStringLiteral("Monitor No"), qint64(QGuiApplication::screens().indexOf(screen)));
    vo::debuglog::value(QStringLiteral("Info Window Rect"), rectlog(geometry()));
}

void Tnotifypanelform::showpopup()
{
    show();
    // The time is read here, so setclosetime has to be called before showpopup to count.
    fclosetimer->start(fclosetime);
}

void Tnotifypanelform::closepopup()
{
    // The timer and a click can both arrive; only the first one closes.
    if (fstopping)
        return;
    fstopping = true;
    fclosetimer->stop();
    close();
}

void Tnotifypanelform::mousePressEvent(QMouseEvent*)
{
    // A click closes the popup; it never takes the focus.
    closepopup();
}

void showmsgwindow(QWidget* ownercontrol, anotifycontroltypes kind, const QString& text, anotifycloseproc closeproc)
{
    try {
        vo::debuglog::message(QStringLiteral("showmsgwindow"));
        if (ownercontrol)
            vo::debuglog::value(QStringLiteral("showmsgwindow Ownercontrol"), ownercontrol->objectName());
        QWidget* main = mainformwindow();
        auto* popup = new Tnotifypanelform(main);
        popup->setownercontrol(ownercontrol ? ownercontrol : main);
        popup->ffreecontrol = false;
        popup->setkind(kind);
        popup->settext(text);
        popup->fcloseproc = std::move(closeproc);
        popup->calculateposition();
        popup->showpopup();
    } catch (const std::exception& e) {
        writewidgetfault(QStringLiteral("notifypanelfrm.showmsgwindow : ") + QString::fromUtf8(e.what()));
    }
}

QString msgwindowplaintext(const QString& text)
{
    // Escaping goes first, otherwise the inserted line breaks would be escaped too. "a<b\nc"
    // becomes "a&lt;b<br>c".
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

bool opennotifypanel(anotifycontroltypes kind, const QString& text, anotifycloseproc closeproc)
{
    try {
        // While one is showing, the new text is dropped and its close callback is not called; the
        // caller learns this from the false result.
        if (gnotifypanel)
            return false;
        QWidget* main = mainformwindow();
        auto* popup = new Tnotifypanelform(main);
        // No owner control is set, so the parent id stays 0 and this popup does not follow later
        // moves of the main window.
        popup->ffreecontrol = true;
        popup->setkind(kind);
        popup->settext(text);
        popup->fcloseproc = std::move(closeproc);
        gnotifypanel = popup;
        if (main) {
            const QRect frame = main->frameGeometry();
            amainformhost* host = mainformhost();
            const int statusbar = host ? host->statusbarheight() : 0;
            // For a frame at 0,0 of 1000 by 800 with a status bar of 25, the popup lands at x 1000
            // - 142 - 20 = 838 and y 800 - 25 - 87 - 10 = 678.
            popup->move(frame.left() + frame.width() - popup->width() - 20,
                        frame.top() + frame.height() - statusbar - popup->height() - 10);
        }
        popup->showpopup();
        return true;
    } catch (const std::exception& e) {
        writewidgetfault(QStringLiteral("notifypanelfrm.opennotifypanel : ") + QString::fromUtf8(e.what()));
        return false;
    }
}

Tnotifypanelform* notifypanel() { return gnotifypanel.data(); }
