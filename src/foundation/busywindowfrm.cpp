/*
 * Runs a modal event loop behind a fully transparent dialog. activatebusywindow builds the window,
 * installs the two callbacks and blocks in exec, while showEvent starts the close and trigger
 * timers. The handlers that end the loop stop both timers before they call done. The terminate
 * callback runs from the destructor, so it comes after exec has returned, whatever the result was.
 */
#include "foundation/busywindowfrm.h"

#include "foundation/mainformhost.h"
#include "platform/debuglog/debuglog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

Tbusywindow::Tbusywindow(QWidget* owner)
    : QDialog(owner, Qt::FramelessWindowHint | Qt::Dialog)
{
    // Nothing of the window is visible: it only holds the modal loop.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowOpacity(0.0);
    setFixedSize(87, 60);
    setToolTip(QStringLiteral("Press Esc to Cancel"));
    setModal(true);
    closetimer = new QTimer(this);
    closetimer->setSingleShot(true);
    triggertimer = new QTimer(this);
    triggertimer->setSingleShot(true);
    triggertimer->setInterval(2000);
    // A std::exception from the callback is logged here, because Qt does not support exceptions
    // that leave a slot.
    connect(triggertimer, &QTimer::timeout, this, [this] {
        try {
            if (ftimetriggerproc)
                ftimetriggerproc(this);
        } catch (const std::exception& e) {
            writewidgetfault(QStringLiteral("Tbusywindow.triggertimerTimer : ") + QString::fromUtf8(e.what()));
        }
    });
    connect(closetimer, &QTimer::timeout, this, [this] {
        vo::debuglog::message(QStringLiteral("Tbusywindow.closetimerTimer Activated !!!!!"));
        stoptimers();
        done(mrNo);
    });
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

Tbusywindow::~Tbusywindow()
{
    stoptimers();
    try {
        if (fterminateproc)
            fterminateproc(this);
    } catch (const std::exception& e) {
        writewidgetfault(QStringLiteral("Tbusywindow.FormDestroy : ") + QString::fromUtf8(e.what()));
    }
}

// A QTimer starts with interval 0, so set this before the window shows; otherwise the close timer
// fires as soon as events run.
void Tbusywindow::setclosetime(int ms) { closetimer->setInterval(ms); }
void Tbusywindow::settriggertime(int ms) { triggertimer->setInterval(ms); }

void Tbusywindow::stoptimers()
{
    closetimer->stop();
    triggertimer->stop();
}

void Tbusywindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    closetimer->start();
    triggertimer->start();
}

void Tbusywindow::terminate()
{
    vo::debuglog::message(QStringLiteral("Tbusywindow.terminate CALLED !!!!!"));
    stoptimers();
    // exec resets the result to 0, so mrNone means nobody has set one and 7 is returned.
    done(result() == mrNone ? int(mrNo) : result());
}

void Tbusywindow::setmodalresult(int value)
{
    stoptimers();
    done(value);
}

void Tbusywindow::reject()
{
    stoptimers();
    done(result() == mrNone ? int(mrCancel) : result());
}

int activatebusywindow(QWidget* owner, Tbusywindow*& busy, abusywindowproc triggerproc,
                       abusywindowproc terminateproc, int timeoutms)
{
    auto* window = new Tbusywindow(owner);
    busy = window;
    window->setclosetime(timeoutms);
    window->ftimetriggerproc = std::move(triggerproc);
    window->fterminateproc = std::move(terminateproc);
    const int result = window->exec();
    // Cleared before the delete, so the terminate callback must use its argument and not the
    // caller's pointer.
    busy = nullptr;
    delete window;
    return result;
}
