#include "assets/assethostsetup.h"

#include "comms/zqsecurity.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "foundation/addeditfrm.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"

#include <QPointer>

namespace {

constexpr int kgsmhost = 1, kgsmport = 2, kwifihost = 4, kwifiport = 5;

QString packed(const QString& payload)
{
    return QStringLiteral("*PACKED*") + packagemsg(payload);
}

QString requestmessage(const QString& dataid, const QString& payload)
{
    return packmsgid(ccfuncrequest) + addxmltag(QString(), QStringLiteral("DATAID"), dataid) +
           addxmltag(QString(), QStringLiteral("PACDATA"), packed(payload));
}

QString rowdata(Taddeditform* dialog, int row)
{
    taeditobject* f = dialog->field(row);
    return f ? f->Data : QString();
}

void fault(const char* method, const std::exception& e)
{
    logfaults(QStringLiteral("assethostsetup.") + QLatin1String(method) + QStringLiteral(" : ") +
                  QString::fromUtf8(e.what()),
              &e);
}

} // namespace

QString hostrequestdata(std::uint32_t assetid)
{
    QString t = addxmltag(QString(), QStringLiteral("ReqID"), QStringLiteral("ASSET"));
    t = addxmltag(t, QStringLiteral("ASSET"), QString::number(assetid));
    t = addxmltag(t, QStringLiteral("REQOBJ"), QStringLiteral("0"));
    return addxmltag(t, QStringLiteral("REQTYPE"), QStringLiteral("0"));
}

QString hostpopulaterequest(std::uint32_t assetid)
{
    return requestmessage(QStringLiteral("GETASSETHOSTDATA"),
                          addxmltag(QString(), QStringLiteral("ASSET"), QString::number(assetid)));
}

QString hostdragdata(std::uint32_t assetid, const QString& name)
{
    return addxmltag(QString(), QStringLiteral("D0"),
                     buildxmlstr({QString::number(assetid), RTrim(name)}, QStringLiteral("DD")));
}

QString hostsavemessage(const QString& requestdata, const QString& dragdata, const QString& gsmhost,
                        const QString& gsmport, const QString& wifihost, const QString& wifiport)
{
    QString hosts = addxmltag(QString(), QStringLiteral("GSMHOST"), gsmhost);
    hosts = addxmltag(hosts, QStringLiteral("GSMPORT"), gsmport);
    hosts = addxmltag(hosts, QStringLiteral("WIFIHOST"), wifihost);
    hosts = addxmltag(hosts, QStringLiteral("WIFIPORT"), wifiport);
    const QString type = getxmltag(requestdata, QStringLiteral("REQTYPE"));
    const QString payload =
        buildxmlstr({QString::number(isnumeric(type) ? type.toInt() : 0), dragdata, hosts}, QStringLiteral("PD"));
    return requestmessage(QStringLiteral("SET") + getxmltag(requestdata, QStringLiteral("ReqID")) +
                              QStringLiteral("HOSTDATA"),
                          payload);
}

void processprefferedhostreply(Taddeditform* dialog)
{
    if (!dialog)
        return;
    try {
        const QString data = dialog->freceivedremotedata();
        dialog->updateeditdata(kgsmhost, getxmltag(data, QStringLiteral("GSMHost")));
        dialog->updateeditdata(kgsmport, getxmltag(data, QStringLiteral("GSMPort")));
        dialog->updateeditdata(kwifihost, getxmltag(data, QStringLiteral("WIFIHost")));
        dialog->updateeditdata(kwifiport, getxmltag(data, QStringLiteral("WIFIPort")));
    } catch (const std::exception& e) {
        fault("processprefferedhostreply", e);
    }
}

void prepareprefferedhostmsg(Taddeditform* dialog, QString& message)
{
    message.clear();
    if (!dialog)
        return;
    try {
        message = hostsavemessage(dialog->fprepdata, dialog->fDndData, rowdata(dialog, kgsmhost),
                                  rowdata(dialog, kgsmport), rowdata(dialog, kwifihost), rowdata(dialog, kwifiport));
    } catch (const std::exception& e) {
        message.clear();
        fault("prepareprefferedhostmsg", e);
    }
}

int validateprefferedhost(Taddeditform* dialog)
{
    for (int row : {kgsmhost, kwifihost}) {
        taeditobject* f = dialog ? dialog->field(row) : nullptr;
        if (f && (f->Data.contains(QLatin1Char('<')) || f->Data.contains(QLatin1Char('>')))) {
            f->errormsg = QStringLiteral("Host cannot contain < or >");
            return row;
        }
    }
    return -1;
}

bool openassethostsetup(QWidget* owner, std::uint32_t assetid, const QString& name,
                        const std::function<void(Taddeditform*)>& show)
{
    try {
        QPointer<Taddeditform> dialog = createaddeditform(owner, efuncreqedit, QStringLiteral("HOSTSETTINGS"),
                                                 QString(), {}, validateprefferedhost, QString(), TPoint{}, false,
                                                 TPoint{});
        if (!dialog) {
            if (datasystem)
                datasystem->showInfoMessage(QStringLiteral("Error : Unable to create Host Setup Form"), ttierror,
                                            false);
            return false;
        }
        dialog->fprepdata = hostrequestdata(assetid);
        dialog->fdatapopulaterequestmsg = hostpopulaterequest(assetid);
        dialog->fDndData = hostdragdata(assetid, name);
        dialog->fremoteflddatarecproc = [](Taddeditform* d, const QString&) { processprefferedhostreply(d); };
        dialog->fremotemessagebuildproc = prepareprefferedhostmsg;
        dialog->setWindowTitle(QStringLiteral("Asset Host Setup"));
        const QString hints = buildxmlstr({QStringLiteral("Video;29410"), QStringLiteral("Plus;29999")},
                                          QStringLiteral("H"));
        const taespinrecord port = buildspinrecord(0, 1, 65535, 0, false);
        const QString gsm = QStringLiteral("GSM Host Details");
        const QString wifi = QStringLiteral("WIFI Host Details");
        dialog->addeditobject(gsm, QString(), QString(), QString(), QString(), QString(), 0, buildspinrecord(),
                              etcategory);
        dialog->addeditobject(QStringLiteral("Host"), gsm, QString(), QString(), QStringLiteral("gsmhostname"),
                              QString(), 50, buildspinrecord(), etsimple);
        dialog->addeditobject(QStringLiteral("Port"), gsm, QString(), QString(), QStringLiteral("gsmportno"),
                              QString(), 5, port, etspinedit, {}, {}, 0, false, hints);
        dialog->addeditobject(wifi, QString(), QString(), QString(), QString(), QString(), 0, buildspinrecord(),
                              etcategory);
        dialog->addeditobject(QStringLiteral("Host"), wifi, QString(), QString(), QStringLiteral("wifihostname"),
                              QString(), 50, buildspinrecord(), etsimple);
        dialog->addeditobject(QStringLiteral("Port"), wifi, QString(), QString(), QStringLiteral("wifiportno"),
                              QString(), 5, port, etspinedit, {}, {}, 0, false, hints);
        if (show)
            show(dialog);
        else
            dialog->exec();
        delete dialog.data();
        return true;
    } catch (const std::exception& e) {
        fault("openassethostsetup", e);
        return false;
    }
}
