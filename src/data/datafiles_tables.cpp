/*
 * Connects the generic table manager to the communications engine. Requests leave through a
 * channel that wraps the form's request object, replies come back through the owner's message
 * procedure, which hands them to the manager by request number, and a second channel fetches files
 * over the engine's own connection. Exceptions raised by engine calls are logged here and turned
 * into a false result, so callers have only the result to test. Completion is passed on by a
 * queued call, which keeps the form's callback off the worker thread.
 */
#include "data/datafiles_tables.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "data/faultlog.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"

#include <QCoreApplication>
#include <QPointer>

#include <exception>

namespace {

void reportfault(const char* operation, const std::exception& e)
{
    logfaults(QStringLiteral("agenerictablemanager.") + QString::fromLatin1(operation) + QStringLiteral(" : ")
                  + QString::fromUtf8(e.what()),
              &e);
}

} // namespace

bool agenerictablerequestchannel::sendmessage(const QString& message, bool waitforresponse, std::uint32_t userref,
                                              int priority, int timeoutms)
{
    if (!frequestobject)
        return false;
    try {
        // A negative timeout becomes 0 before the unsigned cast; -1 would otherwise turn into
        // 4294967295 ms. Priority shrinks to a flag, and userref keeps its low 16 bits, so 65537
        // is sent as 1.
        return frequestobject->sendmessage(message, waitforresponse, std::uint32_t(timeoutms < 0 ? 0 : timeoutms),
                                           priority != 0, std::uint16_t(userref));
    } catch (const std::exception& e) {
        reportfault("sendmessage", e);
        return false;
    }
}

std::uint16_t agenerictablerequestchannel::awaitedresponseid() const
{
    return frequestobject ? frequestobject->ResponseNo() : 0;
}

void agenerictablerequestchannel::cancelrequest(std::uint16_t requestid)
{
    try {
        // The owner may wait on the same object for something else once the
        // table reply came in; that wait is not ours to end.
        if (frequestobject && requestid != 0 && frequestobject->ResponseNo() == requestid)
            frequestobject->cancelrequest();
    } catch (const std::exception& e) {
        reportfault("cancelrequest", e);
    }
}

QString agenerictablerequestchannel::lasterror() const
{
    if (!frequestobject || !frequestobject->OwnerEngine)
        return QStringLiteral("Communication to Velmora Platform not created");
    return frequestobject->OwnerEngine->LastErrorMessage();
}

bool acommsdownloadchannel::retrievestreamfile(const QString& host, int port, const QString& command,
                                               const QString& fileref, QByteArray& data, int waitms)
{
    if (!fengine)
        return false;
    try {
        const QString server = host + QLatin1Char(':') + QString::number(port);
        return fengine->retrievestreamfile(server, fileref, data, command, std::uint32_t(waitms < 0 ? 0 : waitms));
    } catch (const std::exception& e) {
        reportfault("retrievestreamfile", e);
        return false;
    }
}

bool handgenerictablereply(agenerictablemanager& manager, const QString& reply)
{
    try {
        // The length test comes first, so the two characters cut off below are known to exist.
        if (reply.size() < 2 || unpackmsgid(reply) != crtablereqmsg)
            return false;
        const QString body = reply.mid(2);
        bool ok = false;
        const uint rno = getxmltag(body, QStringLiteral("rno")).trimmed().toUInt(&ok);
        // Numbers above 65535 are refused because the 16-bit cast would wrap them: 65537 would
        // finish request 1. An empty or missing number fails the conversion.
        if (!ok || rno > 65535)
            return false;
        manager.processresultmessage(std::uint16_t(rno), deletexmltag(body, QStringLiteral("rno")));
        return true;
    } catch (const std::exception& e) {
        reportfault("processresultmessage", e);
        return false;
    }
}

std::unique_ptr<agenerictablemanager> makeformtablemanager(zqClientRequestObject* requestobject,
                                                           std::unique_ptr<agenerictablerequestchannel>& channel,
                                                           const QString& prefix, const QString& command,
                                                           QObject* context, std::function<void()> oncomplete)
{
    auto manager = std::make_unique<agenerictablemanager>();
    if (requestobject) {
        channel = std::make_unique<agenerictablerequestchannel>(requestobject);
        // The manager gets a plain pointer while the caller's channel variable owns the object, so
        // the channel has to stay alive for as long as the manager may use it.
        manager->setcommsobj(channel.get());
    }
    manager->settableprefix(prefix);
    manager->setrequestcmd(command);
    QPointer<QObject> self(context);
    manager->setoncomplete([self, oncomplete = std::move(oncomplete)](QObject*) {
        // Posted to the application object, which does not depend on the form. The pointer is
        // tested when the queued call runs, not when it is posted, so a form closed in between is
        // noticed.
        QMetaObject::invokeMethod(
            qApp,
            [self, oncomplete] {
                if (self)
                    oncomplete();
            },
            Qt::QueuedConnection);
    });
    return manager;
}
