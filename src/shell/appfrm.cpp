#include "shell/appfrm.h"

#include "data/faultlog.h"
#include "data/options.h"
#include "data/globals.h"
#include "data/systemnotify.h"
#include "foundation/busywindowfrm.h"
#include "platform/debuglog/debuglog.h"
#include "shell/logonfrm.h"
#include "shell/mainfrm.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QThread>
#include <QTimer>

TClientCommsEngine* commsengine = nullptr;
bool loginok = false;
std::atomic<bool> appstopping{false};
std::atomic<bool> appterminating{false};
Tlogonform* logonform = nullptr;
Tappform* appform = nullptr;
Tmainform* mainform = nullptr;

namespace {

void logfailure(const char* where, const std::exception& e)
{
    logfaults(QString::fromLatin1(where) + QString::fromUtf8(e.what()), &e);
}

} // namespace

bool runlogondialog(QWidget* owner)
{
    Tlogonform form(owner, commsengine, &options());
    logonform = &form;
    form.exec();
    logonform = nullptr;
    return form.loginresult;
}

Tappform::Tappform(alogonproc logon, amainformproc makemainform)
    : QWidget(nullptr), flogon(std::move(logon)), fmakemainform(std::move(makemainform))
{
    setObjectName(QStringLiteral("appform"));
    if (!flogon)
        flogon = [](Tappform* owner) { return runlogondialog(owner); };
    logofftimer = new QTimer(this);
    logofftimer->setInterval(10);
    connect(logofftimer, &QTimer::timeout, this, [this] { logofftimerTimer(); });
    FormCreate();
}

Tappform::~Tappform()
{
    FormDestroy();
}

void Tappform::FormCreate()
{
    busywindow = nullptr;
    appisclosing = false;
    SystemNotifyEngine = new asystemnotifyobject(universalerror().callback());
    createmainform();
}

void Tappform::createmainform()
{
    mainform = fmakemainform ? fmakemainform() : new Tmainform(commsengine);
    mainform->show();
}

void Tappform::FormDestroy()
{
    try {
        appisclosing = true;
        logofftimer->stop();
        // The main window goes first: its threads are joined while the bus
        // and the engine it uses are still there.
        if (mainform) {
            Tmainform* m = mainform;
            mainform = nullptr;
            delete m;
        }
        delete SystemNotifyEngine;
        SystemNotifyEngine = nullptr;
        vo::debuglog::message(QStringLiteral("APPFORM Destroy"));
    } catch (const std::exception& e) {
        logfailure("Tappform.FormDestroy : ", e);
    }
}

void Tappform::executelogoff()
{
    logofftimer->start();
}

void Tappform::preclose()
{
    try {
        if (mainform)
            mainform->preclosefunctions();
    } catch (const std::exception& e) {
        logfailure("Tappform.preclose : ", e);
    }
}

void Tappform::saveuserlayout()
{
    try {
        if (mainform)
            mainform->saveuserlayout();
    } catch (const std::exception& e) {
        logfailure("Tappform.saveuserlayout : ", e);
    }
}

void Tappform::loadchromeapp()
{
    try {
        // The browser runtime is the system's: there is no global application
        // to make here, only the log line that marks the step.
        vo::debuglog::message(QStringLiteral("App.loadchromeapp"));
    } catch (const std::exception& e) {
        logfailure("Tappform.loadchromeapp : ", e);
    }
}

bool Tappform::endnestedloops()
{
    bool nested = QThread::currentThread()->loopLevel() > toplooplevel;
    QWidget* modal = QApplication::activeModalWidget();
    if (busywindow && static_cast<QWidget*>(busywindow) != modal) {
        nested = true;
        static_cast<QDialog*>(busywindow)->reject();
    }
    if (modal) {
        nested = true;
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog)
            modal->hide();
        else if (modal == frejected)
            // It refused its own reject (a dialog that may not be cancelled
            // now): its loop ends all the same.
            dialog->QDialog::done(QDialog::Rejected);
        else
            dialog->reject();
        frejected = modal;
    } else {
        frejected = nullptr;
    }
    return nested;
}

void Tappform::logofftimerTimer()
{
    try {
        logofftimer->stop();
        if (appisclosing)
            return;
        appstopping = true;
        // The old window may only go from the loop that runs it: a dialog or
        // busy window of it runs a loop of its own on the stack, whose objects
        // die with the window. Those are closed first and the cycle waits
        // until their loops have returned.
        if (endnestedloops()) {
            logofftimer->start();
            return;
        }
        ++logoffcycles;
        if (mainform) {
            mainform->preclosefunctions();
            mainform->saveuserlayout();
        }
        if (SystemNotifyEngine) {
            SystemNotifyEngine->reset();
            SystemNotifyEngine->setactive(false);
        }
        if (mainform) {
            Tmainform* old = mainform;
            mainform = nullptr;
            old->forcedclose = true;
            old->close();
            // Freed before the log-on, from the top-level loop: its request
            // objects leave the engine before a new window registers the same
            // names.
            delete old;
        }
        const bool ok = flogon(this);
        if (ok) {
            appstopping = false;
            if (SystemNotifyEngine)
                SystemNotifyEngine->setactive(true);
            createmainform();
        } else {
            appterminating = true;
            close();
            if (onquit)
                onquit();
            else
                QCoreApplication::quit();
        }
    } catch (const std::exception& e) {
        logfailure("Tappform.logofftimerTimer : ", e);
    }
}
