/*
 * Turns unit commands, polls and report requests into packed messages and sends them through one
 * request object of the communications engine. The request methods build a body and pass it to
 * runrequest, which sends it and, where asked, holds the caller in a busy window. Replies enter at
 * processrequestmessage, which sorts them by kind and hands window work to the main thread; the
 * request number decides which reply may end the wait. Handlers reach the object through a shared
 * link that the destructor clears first. Meter values and video comments are edited in add/edit
 * dialogs instead.
 */
#include "data/commfunctions.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/HTMLDisplayfrm.h"
#include "data/datasystem.h"
#include "data/globals.h"
#include "foundation/GISFunc.h"
#include "foundation/addeditfrm.h"
#include "foundation/busywindowfrm.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/uniqueid.h"
#include "platform/debuglog/debuglog.h"

#include <QCoreApplication>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace {

const QString kclassname = QStringLiteral("zqcommfunctionobject");
const QString kunabletosend = QStringLiteral("Unable to send Request");
const QString kcommslost =
    QStringLiteral("Request cancelled due to loss of communications with Velmora Platform");
const QString ksystemerror = QStringLiteral("System Error : Please notify your System Administrator");
// Goes into the nqueue tag of the poll and output bodies built on devcallhead; the other requests
// carry no queue name.
const QString knotifyqueue = QStringLiteral("NOTIFYCTRL");

QString messageof(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Command 8 or 22: the function name, then the packed body.
QString funcmessage(aclientcallcmd cmd, const QString& dataid, const QString& body)
{
    // The function name stays readable in DATAID, while the arguments are packed into PACDATA
    // behind the marker. An empty body is packed in the same way, as for RESETUPGRADEUNITS.
    QString message = packmsgid(cmd);
    message = addxmltag(message, QStringLiteral("DATAID"), dataid);
    return addxmltag(message, QStringLiteral("PACDATA"),
                     QLatin1String(kZqPackedMarker) + packagemsg(body, true));
}

// Command 30: the packed body straight after the command.
QString devcallmessage(const QString& body)
{
    // There is no DATAID here: what is asked for stands inside the packed body, in its msgtype
    // tag.
    return packmsgid(ccdevcallrequests) + QLatin1String(kZqPackedMarker) + packagemsg(body, true);
}

QString assetsbody(const QString& assetlist)
{
    return addxmltag(QString(), QStringLiteral("assets"), assetlist);
}

// Head of the unit call bodies of poll and output requests.
QString devcallhead(const QString& assetlist)
{
    // The id is written as hexadecimal, padded with zeros to 16 digits and in capitals, so 0x1a2b
    // becomes 0000000000001A2B.
    QString body = addxmltag(QString(), QStringLiteral("reqid"),
                             QStringLiteral("%1").arg(getuniqueid(), 16, 16, QLatin1Char('0')).toUpper());
    body = addxmltag(body, QStringLiteral("nqueue"), knotifyqueue);
    return addxmltag(body, QStringLiteral("assets"), assetlist);
}

QString daterangebody(const QString& assetlist, TDateTime startdate, TDateTime enddate)
{
    // The dates go out as passed in, without conversion to GMT, and the local time zone bias
    // travels beside them in its own tag.
    QString body = assetsbody(assetlist);
    body = addxmltag(body, QStringLiteral("sdate"), QString::number(date2int(startdate)));
    body = addxmltag(body, QStringLiteral("edate"), QString::number(date2int(enddate)));
    return addxmltag(body, QStringLiteral("timezone"), QString::number(GetLocalTZBias()));
}

QString shortestnumber(double value)
{
    // Writes the fewest digits that still read back as the same double, so 0.1 stays 0.1 and a
    // coordinate loses nothing on the way. The decimal sign is a point whatever the user's locale.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

void showmodulebox(const QString& text, ataskicons icon)
{
    // Without a data module there is no box to show, so the text goes to the fault log rather than
    // being lost.
    if (datasystem)
        datasystem->showInfoMessage(text, icon, true);
    else
        logfaults(text);
}

// A whole number of the report: a JSON number, or text holding one.
std::int64_t jsoninteger(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    // A missing key throws instead of counting as 0, because a made-up zero reading would give a
    // false distance in the report.
    if (it == object.end())
        throw std::runtime_error(std::string("missing \"") + key + "\"");
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_unsigned())
        return static_cast<std::int64_t>(it->get<std::uint64_t>());
    // Fractions are cut towards zero: 12.9 gives 12 and -12.9 gives -12.
    if (it->is_number_float())
        return static_cast<std::int64_t>(std::trunc(it->get<double>()));
    if (it->is_string()) {
        bool ok = false;
        // Blanks around the digits are accepted, so " 123 " gives 123. Text such as "12.5" or an
        // empty string fails the conversion and ends in the throw below.
        const qint64 value = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return value;
    }
    throw std::runtime_error(std::string("\"") + key + "\" is not a whole number");
}

QString jsontext(const nlohmann::json& object, const char* key)
{
    // Missing keys and null give an empty text. A value that is not a string is shown as its JSON
    // form, so the number 42 becomes "42".
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return QString();
    return QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
}

} // namespace

// What the request channel's handlers reach the object through: cleared, under
// its lock, before the object goes, so that a handler never runs on a freed object.
struct zqcommfunctionobject::alink
{
    // Held for the whole of a handler's run, not just for the test of owner, so the destructor
    // waits for a running handler before it goes on. The mutex is not recursive: code inside run
    // must not call run on the same link again.
    std::mutex lock;
    zqcommfunctionobject* owner = nullptr;
    template <class F> void run(F fn)
    {
        std::lock_guard guard(lock);
        if (owner)
            fn(owner);
    }
};

// One request as runrequest takes it. The request methods fill it by position, so the order of the
// fields matters: { name, message, false, true } means no busy window but an awaited reply. Fields
// left out keep the defaults below, which wait in the busy window and show no text of their own.
struct zqcommfunctionobject::arequest
{
    // Used only to name the request in the logged text when an exception is caught.
    const char* name = "";
    QString message{};
    bool busy = true;         // waits in the busy window for the confirmation
    bool waitresponse = true; // the channel awaits a reply
    QString confirmation{};   // shown when the confirmation body is empty
    bool systemerror = false; // failures go to the fault log and a system error box
};

// Failures are logged and not thrown, so a constructed object may have no request object.
// runrequest tests for that and tells the user that the request could not be sent.
zqcommfunctionobject::zqcommfunctionobject(auniversalerrorwrite errorproc, TClientCommsEngine* commsengine)
    : ferrorproc(std::move(errorproc)), fcommsengine(commsengine), fcontext(std::make_unique<QObject>()),
      flink(std::make_shared<alink>())
{
    flink->owner = this;
    try {
        if (!fcommsengine)
            throw std::runtime_error("no communications engine");
        // The handlers copy this shared pointer and not the object's address. The link therefore
        // outlives the object for as long as a handler is kept, and a late call finds owner null
        // and does nothing.
        const std::shared_ptr<alink> link = flink;
        requestcomms = fcommsengine->addRequestObject(
            QString(),
            [link](const QString& reply) {
                link->run([&](zqcommfunctionobject* o) { o->processrequestmessage(reply); });
            },
            [link](zqClientRequestObject*) {
                link->run([](zqcommfunctionobject* o) { o->requesttimeoutproc(); });
            },
            [link](zqClientRequestObject*) {
                link->run([](zqcommfunctionobject* o) { o->requestcommscancel(); });
            });
        if (!requestcomms)
            throw std::runtime_error("the engine made no request object");
        requestcomms->setOnRequestsEmpty([link](zqClientRequestObject*) {
            link->run([](zqcommfunctionobject* o) { o->requestscompleted(); });
        });
    } catch (const std::exception& e) {
        logerror(kclassname + QStringLiteral(".create : ") + messageof(e), &e);
    }
}

// The order matters. The stop flag turns away new work, then clearing the owner under the lock
// waits for a running handler and shuts out later ones. After that the request object and the main
// thread context can go without a handler still using them.
zqcommfunctionobject::~zqcommfunctionobject()
{
    fstopping = true;
    {
        std::lock_guard guard(flink->lock);
        flink->owner = nullptr;
    }
    try {
        // While the application is closing down, the request object is left with the engine. That
        // does no harm to its handlers, as the link they hold is already cleared.
        if (requestcomms && fcommsengine && !QCoreApplication::closingDown())
            fcommsengine->removeRequestObject(requestcomms->RequestID());
    } catch (const std::exception& e) {
        logerror(kclassname + QStringLiteral(" Destroy remove requestcomms : ") + messageof(e), &e);
    }
    requestcomms = nullptr;
    // Hand-overs still queued for this object are dropped with their receiver.
    fcontext.reset();
}

// Called from catch blocks and from the destructor, where a further exception would escape or end
// the program, so whatever the error procedure throws is swallowed.
void zqcommfunctionobject::logerror(const QString& text, const std::exception* e) const
{
    try {
        if (ferrorproc)
            ferrorproc(text, e);
    } catch (...) {
    }
}

// Returns a copy made under the lock, as the text may be replaced while the caller is still using
// it.
QString zqcommfunctionobject::errormsg() const
{
    std::lock_guard guard(ftextlock);
    return ferrormsg;
}

// processrequestmessage stores this text directly, before its hand-over to the main thread, while
// runrequest reads it after the wait; hence the lock.
QString zqcommfunctionobject::fokresult() const
{
    std::lock_guard guard(ftextlock);
    return fokresulttext;
}

void zqcommfunctionobject::seterrormsg(const QString& text)
{
    std::lock_guard guard(ftextlock);
    ferrormsg = text;
}

// The context object is given as the receiver, which ties the procedure to this object's lifetime:
// once the destructor has freed the context, procedures still waiting are dropped and never touch
// a freed object.
void zqcommfunctionobject::onmainthread(std::function<void()> fn)
{
    if (fcontext)
        syncexecute([fn = std::move(fn)](QObject*) { fn(); }, fcontext.get());
}

// Ends the wait without a confirmation. Only the crcmdok branch sets mrOk, so runrequest goes on
// to its error text after this and returns false.
void zqcommfunctionobject::endbusywindow()
{
    if (fbusywindow)
        fbusywindow->terminate();
}

// ---------------------------------------------------------------- sending

bool zqcommfunctionobject::runrequest(QWidget* owner, const arequest& request)
{
    if (fstopping)
        return false;
    try {
        // Remembered because message replies arrive later and without a window of their own;
        // displaytextmsg shows them over this control.
        fdisplaywincontrol = owner;
        // Cleared before sending, so that an error left by an earlier request is not shown as the
        // failure of this one.
        seterrormsg(QString());
        if (!requestcomms ||
            !requestcomms->sendmessage(request.message, request.waitresponse, responsetimeout, false, 0)) {
            showmsgwindow(owner, ncterror, kunabletosend, {});
            return false;
        }
        // For requests without the busy window, true means only that the message was sent, not
        // that it was confirmed.
        if (!request.busy)
            return true;
        // Replies are matched with this number during the wait. While 7 is being waited for, a
        // confirmation numbered 6 leaves the window open. It goes back to 0 afterwards, which
        // tells checkcompleted that nothing is being waited for.
        fwaitrequestno = requestcomms->ResponseNo();
        const int result = activatebusywindow(owner, fbusywindow, {}, {}, busytimeout);
        fwaitrequestno = 0;
        if (result == mrOk) {
            // The text of the reply comes before the request's own confirmation. If both are
            // empty, the request succeeds without a box.
            QString text = fokresult();
            if (text.isEmpty())
                text = request.confirmation;
            if (!text.isEmpty())
                showmsgwindow(owner, nctinfo, text, {});
            return true;
        }
        // The text is empty when the wait ended without an error reply, as after a timeout or a
        // lost connection. No box is shown here then; requestcommscancel shows its own.
        const QString error = errormsg();
        if (!error.isEmpty())
            showmsgwindow(owner, ncterror, error, {});
    } catch (const std::exception& e) {
        const QString text = kclassname + QLatin1Char('.') + QLatin1String(request.name) +
                             QStringLiteral(" : ") + messageof(e);
        // These requests write to the fault log and tell the user through the module's box; the
        // others report only to the error procedure given to the constructor.
        if (request.systemerror) {
            logfaults(text, &e);
            showmodulebox(ksystemerror, ttierror);
        } else {
            logerror(text, &e);
        }
    }
    return false;
}

// Returns as soon as the message is sent, without a busy window, although the channel is told to
// await a reply.
bool zqcommfunctionobject::sendassetdisconnect(QWidget* owner, std::uint32_t assetid)
{
    const QString body = addxmltag(QString(), QStringLiteral("A1"), QString::number(assetid));
    return runrequest(owner, {"sendassetdisconnect",
                              funcmessage(ccfuncrequest, QStringLiteral("DISCONNECTUNITS"), body), false,
                              true, QString()});
}

// Uses the defaults: it waits for the confirmation and shows a box only if the reply brings a
// text.
bool zqcommfunctionobject::sendremovefuturepositions(QWidget* owner, std::uint32_t assetid)
{
    const QString body = addxmltag(QString(), QStringLiteral("A1"), QString::number(assetid));
    return runrequest(owner, {"sendremovefuturepositions",
                              funcmessage(ccfuncrequest, QStringLiteral("REMOVEFUTUREPOSITIONS"), body)});
}

bool zqcommfunctionobject::addeditassetgroup(QWidget* owner, std::uint32_t groupid,
                                             aassetownertypes ownertype, std::uint32_t recordid,
                                             const QString& groupname, const QString& assetlist)
{
    QString body = addxmltag(QString(), QStringLiteral("grpid"), QString::number(groupid));
    body = addxmltag(body, QStringLiteral("reqtype"), QString::number(int(ownertype)));
    // Here reqid is the record of the owner named by reqtype. In the bodies from devcallhead the
    // same tag holds a fresh unique id, so the two must not be mixed up.
    body = addxmltag(body, QStringLiteral("reqid"), QString::number(recordid));
    body = addxmltag(body, QStringLiteral("name"), groupname);
    body = addxmltag(body, QStringLiteral("assets"), assetlist);
    return runrequest(
        owner, {"addeditassetgroup", funcmessage(ccfuncrequest, QStringLiteral("ADDEDITASSETGROUP"), body)});
}

// Neither opens the busy window nor has the channel await a reply, so true says only that the
// message was sent.
bool zqcommfunctionobject::deleteassetgroup(QWidget* owner, std::uint32_t groupid, aassetownertypes ownertype,
                                            std::uint32_t recordid)
{
    QString body = addxmltag(QString(), QStringLiteral("grpid"), QString::number(groupid));
    body = addxmltag(body, QStringLiteral("reqtype"), QString::number(int(ownertype)));
    body = addxmltag(body, QStringLiteral("reqid"), QString::number(recordid));
    return runrequest(owner, {"deleteassetgroup",
                              funcmessage(ccfuncrequest, QStringLiteral("DELETEASSETGROUP"), body), false,
                              false, QString()});
}

bool zqcommfunctionobject::executepollrequest(QWidget* owner, const QString& /*description*/,
                                              const QString& assetlist)
{
    QString body = devcallhead(assetlist);
    body = addxmltag(body, QStringLiteral("msgtype"), QStringLiteral("1"));
    // The tag is added even though a poll has no data, which gives the body the same set of tags
    // as that of an output request.
    body = addxmltag(body, QStringLiteral("msgdata"), QString());
    return runrequest(owner, {"executepollrequest", devcallmessage(body), true, true,
                              QStringLiteral("Request Received"), true});
}

// Although started like a poll, this goes out as a function call: its body holds only the asset
// list, with no request id or notification queue.
bool zqcommfunctionobject::executesmsidrequest(QWidget* owner, const QString& /*description*/,
                                               const QString& assetlist)
{
    const QString body = assetsbody(assetlist);
    return runrequest(owner,
                      {"executesmsidrequest", funcmessage(ccfuncrequest, QStringLiteral("SMSID"), body), true,
                       true, QStringLiteral("SMS ID Request is Being Sent"), true});
}

bool zqcommfunctionobject::executeoutputrequest(QWidget* owner, const QString& /*description*/,
                                                const QString& assetlist, std::uint32_t outputchannel,
                                                bool activate)
{
    QString body = devcallhead(assetlist);
    body = addxmltag(body, QStringLiteral("msgtype"), QStringLiteral("2"));
    // The channel and its wanted state are built into a small tagged text of their own, which
    // becomes the content of the single msgdata tag.
    body = addxmltag(body, QStringLiteral("msgdata"),
                     buildxmlstr({QString::number(outputchannel), bool2txt(activate)}, QStringLiteral("md")));
    return runrequest(owner, {"executeoutputrequest", devcallmessage(body), true, true,
                              QStringLiteral("Request Received"), true});
}

// The body is empty, so the call names no assets. sendassetupgradereset is the one that takes a
// list.
bool zqcommfunctionobject::resetallassetupgrades(QWidget* owner)
{
    return runrequest(owner, {"resetallassetupgrades",
                              funcmessage(ccfuncrequest, QStringLiteral("RESETUPGRADEUNITS"), QString()),
                              true, true, QStringLiteral("Reset Upgrades Request has been received")});
}

bool zqcommfunctionobject::sendassetupgrade(QWidget* owner, const QString& assetlist, bool forceddisconnect)
{
    QString body = assetsbody(assetlist);
    // The flag is sent in both cases, so the receiver need not tell a missing tag from false.
    body = addxmltag(body, QStringLiteral("trigger"), bool2txt(forceddisconnect));
    return runrequest(owner,
                      {"sendassetupgrade", funcmessage(ccfuncrequest, QStringLiteral("UPGRADEUNITS"), body),
                       true, true, QStringLiteral("Upgrade Request has been received")});
}

bool zqcommfunctionobject::sendassetupgradereset(QWidget* owner, const QString& assetlist)
{
    const QString body = assetsbody(assetlist);
    return runrequest(owner, {"sendassetupgradereset",
                              funcmessage(ccfuncrequest, QStringLiteral("RESETUNITUPGRADE"), body), true,
                              true, QStringLiteral("Upgrade Reset Request has been received")});
}

// The version text is the whole body, without a tag around it, unlike the other calls that carry
// arguments.
bool zqcommfunctionobject::sendmdvrsoftupdate(QWidget* owner, const QString& newversion)
{
    return runrequest(owner,
                      {"sendmdvrsoftupdate",
                       funcmessage(ccfuncrequest, QStringLiteral("SETUNITSOFTWAREVERSION"), newversion), true,
                       true, QStringLiteral("Software Version Upgrade Request has been received")});
}

// The file list is passed on as it stands; the caller must already have it in the form the
// receiver reads.
bool zqcommfunctionobject::sendCEFFilesupdate(QWidget* owner, std::uint32_t version, const QString& files)
{
    QString body = addxmltag(QString(), QStringLiteral("ver"), QString::number(version));
    body = addxmltag(body, QStringLiteral("files"), files);
    return runrequest(owner,
                      {"sendCEFFilesupdate", funcmessage(ccfuncrequest, QStringLiteral("SETCEFFILES"), body),
                       true, true, QStringLiteral("CEF File Versions has been received")});
}

bool zqcommfunctionobject::sendGoogleMapFilesupdate(QWidget* owner, std::uint32_t version,
                                                    const QString& files)
{
    QString body = addxmltag(QString(), QStringLiteral("ver"), QString::number(version));
    body = addxmltag(body, QStringLiteral("files"), files);
    return runrequest(owner, {"sendGoogleMapFilesupdate",
                              funcmessage(ccfuncrequest, QStringLiteral("SETGMFILES"), body), true, true,
                              QStringLiteral("Google Map File Versions has been received")});
}

bool zqcommfunctionobject::sendassetvideoviewlevel(QWidget* owner, const QString& assetlist,
                                                   std::uint8_t viewlevel)
{
    QString body = assetsbody(assetlist);
    // The one-byte level is widened to an integer by the call, so 3 is written as the digit "3"
    // and not as a character code.
    body = addxmltag(body, QStringLiteral("viewlevel"), QString::number(viewlevel));
    return runrequest(owner, {"sendassetvideoviewlevel",
                              funcmessage(ccfuncrequest, QStringLiteral("VIDEOVIEWLEVEL"), body), true, true,
                              QStringLiteral("Video View Level Request has been received")});
}

bool zqcommfunctionobject::sendunitreset(QWidget* owner, const QString& assetlist)
{
    const QString body = assetsbody(assetlist);
    return runrequest(owner, {"sendunitreset", funcmessage(ccfuncrequest, QStringLiteral("RESETUNITS"), body),
                              true, true, QStringLiteral("Reset Request has been received")});
}

// The return value tells only whether the request was confirmed. The figures come in a
// crtextresult reply, which executetxtresult passes to executedailyodo to open the report window.
bool zqcommfunctionobject::reqdaileyodos(QWidget* owner, const QString& assetlist, TDateTime startdate,
                                         TDateTime enddate)
{
    return runrequest(owner, {"reqdaileyodos", funcmessage(ccreportrequest, QStringLiteral("DAILYODO"),
                                                           daterangebody(assetlist, startdate, enddate))});
}

bool zqcommfunctionobject::reqareapositions(QWidget* owner, const QString& assetlist, TDateTime startdate,
                                            TDateTime enddate, const afloatrect& area)
{
    QString body = daterangebody(assetlist, startdate, enddate);
    // The four edges are written with full precision, since rounding them would move the border of
    // the searched area.
    body = addxmltag(body, QStringLiteral("left"), shortestnumber(area.left));
    body = addxmltag(body, QStringLiteral("top"), shortestnumber(area.top));
    body = addxmltag(body, QStringLiteral("right"), shortestnumber(area.right));
    body = addxmltag(body, QStringLiteral("bottom"), shortestnumber(area.bottom));
    return runrequest(
        owner, {"reqareapositions", funcmessage(ccreportrequest, QStringLiteral("AREAPOSITIONS"), body)});
}

// ---------------------------------------------------------------- replies

void zqcommfunctionobject::processrequestmessage(const QString& reply)
{
    if (fstopping)
        return;
    try {
        vo::debuglog::value(QStringLiteral("zqcommfunctionobject processrequestmessage"),
                            ex_changeextchar(reply));
        // The first two characters hold the message id, so anything shorter cannot be decoded and
        // is dropped.
        if (reply.size() < 2)
            return;
        const std::uint32_t kind = unpackmsgid(reply);
        const QString rest = reply.mid(2);
        // The request number is taken out of the text before it is stored or shown. A reply with
        // rno 7 followed by "Done" gives the body "Done" and requestno 7.
        const QString body = deletexmltag(rest, QStringLiteral("rno"));
        bool numbered = false;
        // numbered stays false if the tag is missing, is not a number or exceeds 65535. Such a
        // confirmation can still end the current wait, because there is nothing to compare.
        const std::uint16_t requestno = getxmltag(rest, QStringLiteral("rno")).toUShort(&numbered);
        switch (kind) {
        case crerror:
        case crmsgdialog:
            // The whole reply is handed over, id included, because displaytxtmessage decodes the
            // kind again.
            onmainthread([this, reply] { displaytxtmessage(reply); });
            break;
        case crcmdok: {
            {
                // The text is stored before the hand-over that closes the busy window, so
                // runrequest finds it as soon as its wait ends.
                std::lock_guard guard(ftextlock);
                fokresulttext = body;
            }
            onmainthread([this, requestno, numbered] {
                // A late confirmation of an earlier request does not end the wait of this one.
                if (fbusywindow && (!numbered || fwaitrequestno == 0 || requestno == fwaitrequestno))
                    fbusywindow->setmodalresult(mrOk);
            });
            break;
        }
        case crtextresult:
            onmainthread([this, body] { executetxtresult(body); });
            break;
        default:
            break;
        }
        // Number 0 counts as no number, since fwaitrequestno uses 0 for no wait. For an error
        // reply the text is stored by the earlier hand-over, so it is in place when checkcompleted
        // closes the window and runrequest reads it.
        if (numbered && requestno != 0) {
            flasthandledno = requestno;
            // Any other answer ends the request unconfirmed, after its own hand-over above.
            if (kind != crcmdok)
                onmainthread([this] { checkcompleted(); });
        }
    } catch (const std::exception& e) {
        logerror(kclassname + QStringLiteral(".processrequestmessage : ") + messageof(e), &e);
    }
}

void zqcommfunctionobject::checkcompleted()
{
    // Only the answer of the request being waited for ends the wait: the channel
    // may report its end late, when the next request is already out.
    if (fbusywindow && fwaitrequestno != 0 && flasthandledno.load() == fwaitrequestno)
        endbusywindow();
}

// Closes the window without comparing numbers. With no error reply stored, runrequest then returns
// false without a box.
void zqcommfunctionobject::requesttimeoutproc()
{
    onmainthread([this] { endbusywindow(); });
}

// Goes through the number check instead of closing the window outright: if 7 was the last one
// handled and 8 is being waited for, the window stays open.
void zqcommfunctionobject::requestscompleted()
{
    onmainthread([this] { checkcompleted(); });
}

void zqcommfunctionobject::requestcommscancel()
{
    onmainthread([this] {
        // The busy window is ended before the message is shown, so that the box does not appear on
        // top of a wait that can no longer succeed. The stop flag is tested when the procedure
        // runs, as the object may have begun to close since the hand-over.
        endbusywindow();
        if (!fstopping)
            displaytextmsg(kcommslost, 2);
    });
}

void zqcommfunctionobject::displaytxtmessage(const QString& reply)
{
    try {
        if (reply.size() < 2)
            return;
        const std::uint32_t kind = unpackmsgid(reply);
        const QString body = deletexmltag(reply.mid(2), QStringLiteral("rno"));
        // An error is only stored; runrequest shows it once the busy window has closed. A message
        // dialog belongs to no wait and is shown at once.
        if (kind == crerror)
            seterrormsg(body);
        else if (kind == crmsgdialog)
            displaytextmsg(body, 1);
    } catch (const std::exception& e) {
        logerror(kclassname + QStringLiteral(".displaytxtmessage : ") + messageof(e), &e);
    }
}

// Kind 2 is shown as an error, other values as information.
void zqcommfunctionobject::displaytextmsg(const QString& text, int kind)
{
    try {
        QWidget* owner = fdisplaywincontrol;
        QWidget* parent = owner ? owner->parentWidget() : nullptr;
        // If the control's parent is marked as a form container and a data module exists, the
        // module's box is used. Otherwise the message window is placed over the control itself,
        // which also covers a request made without an owner.
        if (parent && parent->property(kformcontainerproperty).toBool() && datasystem)
            datasystem->showInfoMessage(text, kind == 2 ? ttierror : ttiinfo, true);
        else
            showmsgwindow(owner, kind == 2 ? ncterror : nctinfo, text, {});
    } catch (const std::exception& e) {
        logerror(kclassname + QStringLiteral(".displaytextmsg : ") + messageof(e), &e);
    }
}

void zqcommfunctionobject::executetxtresult(const QString& body)
{
    try {
        // The first element names the result and the second holds its content. Names are compared
        // without regard to case, and an unknown one is logged instead of shown.
        const QString first = getxmltag(body, 1);
        if (first.compare(QLatin1String("DAILYODO"), Qt::CaseInsensitive) == 0)
            executedailyodo(getxmltag(body, 2));
        else
            logfaults(kclassname + QStringLiteral(".executetxtresult : Unknown Result [") + first +
                      QLatin1Char(']'));
    } catch (const std::exception& e) {
        logfaults(kclassname + QStringLiteral(".executetxtresult : ") + messageof(e), &e);
    }
}

void zqcommfunctionobject::executedailyodo(const QString& json)
{
    try {
        // Read all of it first: a damaged result opens no half-filled window.
        QStringList lines{QStringLiteral("<b>Daily ODO Report</b>")};
        const nlohmann::json report = nlohmann::json::parse(json.toStdString());
        // The checks throw, and the catch at the end turns that into one fault log entry, so the
        // user sees either the whole report or no window.
        if (!report.is_array())
            throw std::runtime_error("the result is not a JSON array");
        for (const auto& asset : report) {
            if (!asset.is_object())
                throw std::runtime_error("an element of the result is not an object");
            vo::debuglog::message(QStringLiteral("-------------------------------------"));
            lines << QString();
            vo::debuglog::value(QStringLiteral("AssetID"), jsontext(asset, "AssetID"));
            // Names and dates are escaped because the lines are marked-up text; a name containing
            // "<" or "&" would otherwise be read as markup.
            lines << QStringLiteral("<b><U>") + jsontext(asset, "AssetName").toHtmlEscaped() +
                         QStringLiteral("</U></b>");
            const auto dates = asset.find("ODODates");
            // An asset without a list of dates keeps its heading and simply has no rows.
            if (dates == asset.end() || !dates->is_array())
                continue;
            for (const auto& day : *dates) {
                if (!day.is_object())
                    throw std::runtime_error("an ODO date is not an object");
                // Each row shows the start, the end and their difference: 12000 and 12050 give 50.
                // The IND marks set the columns.
                const std::int64_t start = jsoninteger(day, "StartODO");
                const std::int64_t end = jsoninteger(day, "EndODO");
                lines << QStringLiteral("<IND x=\"15\">") + jsontext(day, "Date").toHtmlEscaped() +
                             QStringLiteral("<IND x=\"100\">") + QString::number(start) +
                             QStringLiteral("<IND x=\"150\">") + QString::number(end) +
                             QStringLiteral("<IND x=\"200\">") + QString::number(end - start);
            }
        }
        // The window is shown without blocking and outlives this method, so it is not deleted
        // here.
        auto* form = new Thtmldisplayform(reportwindowowner());
        form->setWindowTitle(QStringLiteral("Daily ODO Report"));
        for (const QString& line : lines)
            form->addtxtline(line);
        form->show();
    } catch (const std::exception& e) {
        logfaults(kclassname + QStringLiteral(".executetxtresult executedailyodo  : ") + messageof(e), &e);
    }
}

// ---------------------------------------------------------------- meters

void zqcommfunctionobject::SetODOHourMeter(QWidget* owner, asettype kind, std::uint32_t assetid,
                                           double currentvalue, ameasureformat distanceformat)
{
    if (fstopping)
        return;
    try {
        QString title = QStringLiteral("Set Hour Meter");
        QString caption = QStringLiteral("Hour Meter");
        if (kind == svtodo) {
            title = QStringLiteral("Set Odometer");
            caption = distanceformat == mfimperial ? QStringLiteral("Odometer (Mile)")
                                                   : QStringLiteral("Odometer (KM)");
        }
        // A guarded pointer, because the form may be destroyed along with its owner while exec
        // runs. The delete after exec then meets a null pointer, which does nothing.
        QPointer<Taddeditform> form = createaddeditform(owner, efuncreqedit, QStringLiteral("SETVALUE"),
                                                        title, {}, {}, QString(), TPoint{}, false, TPoint{});
        if (!form) {
            showmodulebox(QStringLiteral("Error : Unable to create Setup Form"), ttierror);
            return;
        }
        form->fmanualclose = true;
        // The message procedure receives only the dialog, so the kind, asset and unit travel with
        // it in this text. The tag names must match those read in prepareodohourmetermsg.
        QString prep = addxmltag(QString(), QStringLiteral("ReqID"), QString::number(int(kind)));
        prep = addxmltag(prep, QStringLiteral("ASSET"), QString::number(assetid));
        prep = addxmltag(prep, QStringLiteral("DistFormat"), QString::number(int(distanceformat)));
        form->fprepdata = prep;
        form->fremotemessagebuildproc = &zqcommfunctionobject::prepareodohourmetermsg;
        form->setWindowTitle(title);
        if (kind == svtodo) {
            // The odometer is edited in whole units, with the fraction cut off: 1234.9 is offered
            // as 1234.
            const QString value = QString::number(qint64(std::trunc(currentvalue)));
            form->addeditobject(caption, QString(), value, value, QStringLiteral("odometer"), QString(), 0,
                                buildspinrecord(0, 1, 9999999, 0, false), etspinedit);
        } else {
            // The hour meter keeps one decimal and is rounded to it: 1234.56 is offered as 1234.6.
            const QString value = QString::number(currentvalue, 'f', 1);
            form->addeditobject(caption, QString(), value, value, QStringLiteral("hourmeter"), QString(), 5,
                                buildspinrecord(1, 1, 99999.9, 0, true), etspinedit);
        }
        // Both rows start from the same moment; when the message is built, the date is taken from
        // the first and the time of day from the second.
        const QString now = QString::number(date2int(Now()));
        form->addeditobject(QStringLiteral("Activate Date"), QString(), now, now,
                            QStringLiteral("activatedate"), QString(), 0, buildspinrecord(), etdate);
        form->addeditobject(QStringLiteral("Activate Time"), QString(), now, now,
                            QStringLiteral("activatetime"), QString(), 0, buildspinrecord(), ettime);
        form->exec();
        delete form.data();
    } catch (const std::exception& e) {
        logerror(kclassname + QStringLiteral(".SetODOHourMeter : ") + messageof(e), &e);
    }
}

// Builds the SETVALUE message from the dialog's rows. It reads what SetODOHourMeter stored in
// fprepdata and finds the rows by the names given there. On failure the message is left empty and
// the reason goes to the fault log, so a half-built message is never handed back.
void zqcommfunctionobject::prepareodohourmetermsg(Taddeditform* dialog, QString& message)
{
    message.clear();
    try {
        if (!dialog)
            throw std::runtime_error("no dialog");
        const QString prep = dialog->fprepdata;
        const int kind = getxmltag(prep, QStringLiteral("ReqID")).toInt();
        const QString asset = getxmltag(prep, QStringLiteral("ASSET"));
        const int unit = getxmltag(prep, QStringLiteral("DistFormat")).toInt();
        const taeditobject* value = dialog->field(dialog->findeditobjectpos(
            kind == svtodo ? QStringLiteral("odometer") : QStringLiteral("hourmeter")));
        const taeditobject* date = dialog->field(dialog->findeditobjectpos(QStringLiteral("activatedate")));
        const taeditobject* time = dialog->field(dialog->findeditobjectpos(QStringLiteral("activatetime")));
        if (!value || !date || !time)
            throw std::runtime_error("the dialog lacks a value row");
        // Unless miles are converted below, the value is sent as the user's trimmed text; the
        // parsed number serves only as a check.
        QString newvalue = value->Data.trimmed();
        bool ok = false;
        const double number = newvalue.toDouble(&ok);
        if (!ok)
            throw std::runtime_error("the value is not a number");
        // Miles are sent as whole kilometres, with the fraction cut off: 100 / 0.6214 is about
        // 160.93 and goes out as 160. Hour meters are never converted, whatever the distance
        // format.
        if (kind == svtodo && unit == mfimperial)
            newvalue = QString::number(qint64(std::trunc(number / 0.6214)));
        bool dateok = false, timeok = false;
        const TDateTime day = std::floor(int2date(date->Data.toUInt(&dateok)));
        const TDateTime moment = int2date(time->Data.toUInt(&timeok));
        if (!dateok || !timeok)
            throw std::runtime_error("the activation moment is not a date");
        // The whole part of a date value is the day and the fraction is the time of day. A date
        // row of 45000 and a time row of 45010.75 give 45000.75, which is 18:00 on the chosen day.
        const TDateTime local = day + (moment - std::floor(moment));
        // The moment is converted to GMT here, so no time zone bias goes with it, unlike the
        // report requests. The order of the four elements is part of the message: kind, asset,
        // value, moment.
        const QString body = buildxmlstr(
            {QString::number(kind), asset, newvalue, QString::number(date2int(GetGMTTime(local)))},
            QStringLiteral("I"));
        message = funcmessage(ccfuncrequest, QStringLiteral("SETVALUE"), body);
    } catch (const std::exception& e) {
        message.clear();
        logfaults(kclassname + QStringLiteral(".prepareodohourmetermsg : ") + messageof(e), &e);
    }
}

// ---------------------------------------------------------------- video comment

bool modifyvideocomment(QWidget* owner, QString& comment, const QPoint& position)
{
    try {
        // Held through a guarded pointer, as the form may be gone when exec returns; it is tested
        // again before its field is read.
        QPointer<Taddeditform> form = createaddeditform(
            owner, efuncedit, QStringLiteral("VideoComment"), QStringLiteral("Video Comment Edit"), {}, {},
            QString(), TPoint{position.x(), position.y()}, true, TPoint{});
        if (!form) {
            showmodulebox(QStringLiteral("Error : Unable to create Video Comment Edit Form"), ttierror);
            return false;
        }
        form->fmanualclose = true;
        form->flocaladdedit = true;
        form->setWindowTitle(QStringLiteral("Video Comment Edit"));
        form->addeditobject(QStringLiteral("Comment"), QString(), comment, comment,
                            QStringLiteral("descript"), QString(), 50, buildspinrecord(), etsimple);
        const bool accepted = form->exec() == QDialog::Accepted;
        // The caller's text changes only after acceptance, so cancelling leaves it as it was. The
        // row is read before the form is deleted, because its data goes with the form.
        if (accepted && form && form->field(0))
            comment = form->field(0)->Data;
        delete form.data();
        return accepted;
    } catch (const std::exception& e) {
        // An exception counts as not accepted: it is logged and the function returns false.
        logfaults(QStringLiteral("commfunctions modifyvideocomment : ") + messageof(e), &e);
    }
    return false;
}
