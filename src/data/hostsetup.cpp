/*
 * Turns a list of host pairs into edit rows and into the request and save messages that belong to
 * them. openhostsetup puts the request texts on the dialog and hooks in the functions that fill
 * the rows from a reply, check them and build the save message. The hooks share no state but the
 * dialog and find a pair's rows by position, so the rows must be added in the order that hostrow
 * and portrow count on.
 */
#include "data/hostsetup.h"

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

// The payload travels packed inside PACDATA behind its marker, while DATAID stays readable in
// front of it and names the request.
QString requestmessage(const QString& dataid, const QString& payload)
{
    return packmsgid(ccfuncrequest) + addxmltag(QString(), QStringLiteral("DATAID"), dataid)
           + addxmltag(QString(), QStringLiteral("PACDATA"), QStringLiteral("*PACKED*") + packagemsg(payload));
}

void fault(const char* method, const std::exception& e)
{
    logfaults(QStringLiteral("hostsetup.") + QLatin1String(method) + QStringLiteral(" : ") + QString::fromUtf8(e.what()),
              &e);
}

// A pair takes three rows: caption, host and port. Pair 0 has its host in row 1 and its port in
// row 2; row 3 is the next caption, so pair 1 has rows 4 and 5.
int hostrow(int pair) { return 3 * pair + 1; }
int portrow(int pair) { return 3 * pair + 2; }

// Derives the names from two stems: gsm and GSM give the fields gsmhostname and gsmportno, the
// reply elements GSMHost and GSMPort, and the save elements GSMHOST and GSMPORT.
ahostpair pair(const char* category, const char* prefix, const char* reply, const QStringList& hints)
{
    const QString p = QString::fromLatin1(prefix), r = QString::fromLatin1(reply);
    return {QString::fromLatin1(category), p + QStringLiteral("hostname"), p + QStringLiteral("portno"),
            r + QStringLiteral("Host"), r + QStringLiteral("Port"), r.toUpper() + QStringLiteral("HOST"),
            r.toUpper() + QStringLiteral("PORT"), hints};
}

} // namespace

QList<ahostpair> assethostpairs()
{
    const QStringList units{QStringLiteral("Video;29410"), QStringLiteral("Plus;29999")};
    return {pair("GSM Host Details", "gsm", "GSM", units), pair("WIFI Host Details", "wifi", "WIFI", units)};
}

QList<ahostpair> levelhostpairs()
{
    QList<ahostpair> pairs = assethostpairs();
    // Appended last, so the shared pairs keep their rows and the user host lands in row 7, its
    // port in row 8.
    pairs << pair("User Host Details", "user", "USER", {QStringLiteral("User;29300")});
    return pairs;
}

// hostsetupsavemessage reads ReqID and REQTYPE back out of this text, so their names must stay the
// same in both places.
QString hostsetuprequestdata(const QString& requestid, std::uint32_t id, int requestobject)
{
    QString t = addxmltag(QString(), QStringLiteral("ReqID"), requestid);
    t = addxmltag(t, QStringLiteral("ASSET"), QString::number(id));
    t = addxmltag(t, QStringLiteral("REQOBJ"), QString::number(requestobject));
    return addxmltag(t, QStringLiteral("REQTYPE"), QStringLiteral("0"));
}

QString hostsetuppopulaterequest(const QString& requestid, std::uint32_t id)
{
    return requestmessage(QStringLiteral("GET") + requestid + QStringLiteral("HOSTDATA"),
                          addxmltag(QString(), QStringLiteral("ASSET"), QString::number(id)));
}

QString hostsetupdragdata(std::uint32_t id, const QString& name)
{
    return addxmltag(QString(), QStringLiteral("D0"), buildxmlstr({QString::number(id), RTrim(name)}, QStringLiteral("DD")));
}

QString hostsetupsavemessage(const QString& requestdata, const QString& dragdata, const QList<ahostpair>& pairs,
                             const QStringList& values)
{
    QString hosts;
    for (int i = 0; i < pairs.size(); ++i) {
        // Pair 1 takes values 2 and 3. value() gives an empty text past the end of the list, so a
        // short list yields empty elements.
        hosts = addxmltag(hosts, pairs[i].sendhost, values.value(2 * i));
        hosts = addxmltag(hosts, pairs[i].sendport, values.value(2 * i + 1));
    }
    // A REQTYPE that is missing or not a number is sent as 0.
    const QString type = getxmltag(requestdata, QStringLiteral("REQTYPE"));
    const QString payload =
        buildxmlstr({QString::number(isnumeric(type) ? type.toInt() : 0), dragdata, hosts}, QStringLiteral("PD"));
    return requestmessage(QStringLiteral("SET") + getxmltag(requestdata, QStringLiteral("ReqID")) + QStringLiteral("HOSTDATA"),
                          payload);
}

void processhostsetupreply(Taddeditform* dialog, const QList<ahostpair>& pairs)
{
    if (!dialog)
        return;
    try {
        const QString data = dialog->freceivedremotedata();
        for (int i = 0; i < pairs.size(); ++i) {
            dialog->updateeditdata(hostrow(i), getxmltag(data, pairs[i].replyhost));
            dialog->updateeditdata(portrow(i), getxmltag(data, pairs[i].replyport));
        }
    } catch (const std::exception& e) {
        fault("processprefferedhostreply", e);
    }
}

void preparehostsetupmsg(Taddeditform* dialog, const QList<ahostpair>& pairs, QString& message)
{
    // Cleared first, so that each early way out leaves the message empty.
    message.clear();
    if (!dialog)
        return;
    try {
        QStringList values;
        for (int i = 0; i < pairs.size(); ++i)
            for (int row : {hostrow(i), portrow(i)}) {
                // A missing row still adds an empty value; without it the values behind it would
                // move up and end under the wrong element names.
                taeditobject* f = dialog->field(row);
                values << (f ? f->Data : QString());
            }
        message = hostsetupsavemessage(dialog->fprepdata, dialog->fDndData, pairs, values);
    } catch (const std::exception& e) {
        message.clear();
        fault("prepareprefferedhostmsg", e);
    }
}

// Gives the row number of the first bad host and leaves the reason on that row. Ports are not
// checked here, and without a dialog the result is -1.
int validatehostsetup(Taddeditform* dialog, const QList<ahostpair>& pairs)
{
    for (int i = 0; i < pairs.size(); ++i) {
        taeditobject* f = dialog ? dialog->field(hostrow(i)) : nullptr;
        if (f && (f->Data.contains(QLatin1Char('<')) || f->Data.contains(QLatin1Char('>')))) {
            f->errormsg = QStringLiteral("Host cannot contain < or >");
            return hostrow(i);
        }
    }
    return -1;
}

bool openhostsetup(QWidget* owner, const QString& requestid, std::uint32_t id, int requestobject, const QString& name,
                   const QString& caption, const QList<ahostpair>& pairs, const std::function<void(Taddeditform*)>& show)
{
    try {
        // The QPointer turns null if the dialog is destroyed elsewhere, for instance together with
        // its owner during the modal run. The lambda holds its own copy of the pairs, since the
        // parameter is only a reference.
        QPointer<Taddeditform> dialog = createaddeditform(
            owner, efuncreqedit, QStringLiteral("HOSTSETTINGS"), QString(), {},
            [pairs](Taddeditform* d) { return validatehostsetup(d, pairs); }, QString(), TPoint{}, false, TPoint{});
        if (!dialog) {
            if (datasystem)
                datasystem->showInfoMessage(QStringLiteral("Error : Unable to create Host Setup Form"), ttierror, false);
            return false;
        }
        // The texts and hooks are set before the dialog is shown, because it asks for the current
        // values when it appears.
        dialog->fprepdata = hostsetuprequestdata(requestid, id, requestobject);
        dialog->fdatapopulaterequestmsg = hostsetuppopulaterequest(requestid, id);
        dialog->fDndData = hostsetupdragdata(id, name);
        dialog->fremoteflddatarecproc = [pairs](Taddeditform* d, const QString&) { processhostsetupreply(d, pairs); };
        dialog->fremotemessagebuildproc = [pairs](Taddeditform* d, QString& m) { preparehostsetupmsg(d, pairs, m); };
        dialog->setWindowTitle(caption);
        const taespinrecord port = buildspinrecord(0, 1, 65535, 0, false);
        // Caption, host, port: this order is what hostrow and portrow rely on.
        for (const ahostpair& p : pairs) {
            dialog->addeditobject(p.category, QString(), QString(), QString(), QString(), QString(), 0, buildspinrecord(),
                                  etcategory);
            dialog->addeditobject(QStringLiteral("Host"), p.category, QString(), QString(), p.hostfield, QString(), 50,
                                  buildspinrecord(), etsimple);
            dialog->addeditobject(QStringLiteral("Port"), p.category, QString(), QString(), p.portfield, QString(), 5,
                                  port, etspinedit, {}, {}, 0, false, buildxmlstr(p.hints, QStringLiteral("H")));
        }
        if (show)
            show(dialog);
        else
            dialog->exec();
        // Deleting a null pointer does nothing, so this also holds when the dialog has already
        // gone.
        delete dialog.data();
        return true;
    } catch (const std::exception& e) {
        fault("openhostsetup", e);
        return false;
    }
}
