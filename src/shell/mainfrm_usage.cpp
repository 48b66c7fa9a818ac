// The main window's messages to the server about its own use: the system log
// lines that panels hand over on the main thread.

#include "shell/mainfrm.h"
#include "shell/shellpanels.h"

#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/faultlog.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/universal.h"
#include "platform/debuglog/debuglog.h"

void Tmainform::systemlogmessageSend(QObject* sender)
{
    try {
        if (stopping)
            return;
        auto* thread = dynamic_cast<tsimpleexecthread*>(sender);
        if (!thread)
            return;
        const QString text = thread->Info();
        if (text.isEmpty() || !requestcomms)
            return;
        vo::debuglog::value(QStringLiteral("systemlogmessageSend"), text);
        const QString packed = QLatin1String(kZqPackedMarker) + packagemsg(addxmltag(QString(), QStringLiteral("logdata"), text));
        requestcomms->sendmessage(builddatarequest(ccfuncrequest, QStringLiteral("SYSTEMLOGMSG"), packed), false, 60000,
                                  false, 0);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.systemlogmessageSend : "), e);
    }
}
