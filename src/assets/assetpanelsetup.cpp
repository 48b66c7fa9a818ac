/*
 * Turns the outcome of a panel's request (a reply, a timeout or a lost link) into what the
 * operator sees. Information and dialogs go through syncexecute to the data system, while the busy
 * window is touched only in code queued to the application object's thread. That code tests
 * busywindow when it runs, not when it is posted, as the window may have gone in between.
 */
#include "assets/assetpanelsetup.h"

#include "foundation/busywindowfrm.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "platform/debuglog/debuglog.h"

#include <QCoreApplication>

namespace assetpanel {

void replyreceived(const QString& reply, bool logdialog)
{
    // The first two characters hold the message number, and the text starts at the third.
    const std::uint32_t msgid = unpackmsgid(reply.left(2));
    QString rest = reply.mid(2);
    if (xmltagexists(rest, QStringLiteral("rno")))
        rest = deletexmltag(rest, QStringLiteral("rno"));
    Tdatasystem* ds = datasystem;
    if (!ds)
        return;
    switch (msgid) {
    case 0:
        syncexecute([ds](QObject* s) { ds->threadeddisplayinfo(s); }, nullptr, rest);
        break;
    case 1:
        if (logdialog)
            vo::debuglog::message(QStringLiteral("*** Test Message [") + rest + QStringLiteral("]"));
        syncexecute([ds](QObject* s) { ds->threadeddisplaydialog(s); }, nullptr, rest);
        break;
    case 4:
        QMetaObject::invokeMethod(qApp, [] {
            if (busywindow)
                busywindow->setmodalresult(1);
        }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void requesttimedout()
{
    QMetaObject::invokeMethod(qApp, [] {
        if (busywindow)
            busywindow->terminate();
    }, Qt::QueuedConnection);
}

void requestcancelled(std::function<bool()> stillwanted)
{
    QMetaObject::invokeMethod(qApp, [stillwanted = std::move(stillwanted)] {
        if (busywindow)
            busywindow->terminate();
        // An empty stillwanted counts as wanted, so the message is then shown.
        if (!stillwanted || stillwanted())
            displayinfomsg(QStringLiteral("Request cancelled due to loss of communications with Velmora Platform"),
                           ttierror, true);
    }, Qt::QueuedConnection);
}

} // namespace assetpanel
