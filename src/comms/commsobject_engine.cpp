/*
 * Runs the client side of a link to a message hub over two connections, one for commands and one
 * for data. start builds both without starting them. startcommunications then starts the command
 * connection in log-on mode, and an accepted status passed to setloginstatus turns it to command
 * mode and starts the data connection. Outgoing texts pass the comms-active flag in sendmessage,
 * while incoming frames from both links meet in receiveclientdata, which hands their elements to
 * the request objects in the registry. The flags are atomics, fieldlock covers texts and
 * procedures, and requestobjectlock covers the registry. File transfers go through fside and need
 * only a started engine here.
 */
#include "comms/commsobject_engine.h"

#include "comms/commsobject_link.h"
#include "comms/commsobject_request.h"
#include "comms/commsobject_side.h"
#include "foundation/strfunc_system.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "platform/codepage/codepage.h"

#include <stdexcept>
#include <vector>

namespace {

// Exception texts are bytes in the local encoding, so they are converted as such and not as UTF-8
// or Latin-1.
QString what(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

// A decimal identifier of the log-on reply, kept as 32 bits unsigned: a negative
// value (the hub sends -1 for "none") wraps as the stored form does.
std::uint32_t decimalid(const QString& reply, const char* tag)
{
    // Text that is no number, an empty one included, ends in the exception below, which
    // setlogindetails turns into a false return.
    const QString text = getxmltag(reply, QLatin1String(tag)).trimmed();
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    // The cast keeps the low 32 bits: "-1" becomes 4294967295, and "4294967297" becomes 1.
    if (ok)
        return std::uint32_t(v);
    // Reached by values too large for a signed 64-bit number, such as "9223372036854775808", as
    // well as by text that is not numeric.
    const qulonglong u = text.toULongLong(&ok);
    if (!ok)
        throw std::runtime_error(std::string("'") + tag + "' is not a valid integer value");
    return std::uint32_t(u);
}

} // namespace

// Only stores the error procedure and creates the side connections, whose errors come back through
// writetoerrorlog. No thread or hub connection is started before start.
TClientCommsEngine::TClientCommsEngine(aerrorproc errorproc)
    : ferrorproc(std::move(errorproc)),
      fside(std::make_unique<zqsideconnections>(
          [this](const QString& text, const std::exception& e) { writetoerrorlog(text, e); }))
{
}

TClientCommsEngine::~TClientCommsEngine()
{
    // Set ahead of the teardown so that add, remove, send and receive calls turn back at their
    // first test. An engine that never started, or whose start failed, has no communications to
    // stop and only needs its parts released.
    fstopping = true;
    if (fstarted)
        stop();
    else
        resetsystem();
}

// --- error routines ---------------------------------------------------------------

void TClientCommsEngine::writetoerrorlog(const QString& text, const std::exception&) const { writeErrorLog(text); }

// Called from catch blocks and from worker threads, so nothing may escape: an exception thrown by
// the owner's procedure is swallowed, and without a procedure the text is dropped.
void TClientCommsEngine::writeErrorLog(const QString& text) const
{
    if (!ferrorproc)
        return;
    try {
        ferrorproc(text);
    } catch (...) {
    }
}

// Gives log lines one form: a failure in stop reads "TClientCommsEngine.stop : " followed by the
// exception's text.
void TClientCommsEngine::report(const char* operation, const std::exception& e) const
{
    writeErrorLog(QStringLiteral("TClientCommsEngine.") + QLatin1String(operation) + " : " + what(e));
}

// --- life cycle -------------------------------------------------------------------

bool TClientCommsEngine::start()
{
    // Returns true once the parts exist, which says nothing about a log-on. A failure at some step
    // is logged, and resetsystem releases whatever had been made by then.
    try {
        fstopping = false;
        fidentitybuildstop = false;
        fcommsstarted = false;
        fcommsactive = false;
        // The build runs on its own thread and start does not wait for it. It takes the
        // application path and bind address as they are when the thread gets to them, so they have
        // to be set beforehand.
        startidentity(false);
        const acommserrorproc linkerror = [this](const QString& t, const std::exception& e) { writetoerrorlog(t, e); };
        const auto receive = [this](zqclientconnectobject* c, const QByteArray& f) { receiveclientdata(c, f); };
        fcommandconnection = std::make_unique<zqclientconnectobject>(this, linkerror);
        fcommandconnection->setProcessMessageProc(receive);
        fdataconnection = std::make_unique<zqclientconnectobject>(this, linkerror);
        // The data connection keeps this type for its whole life, while the command connection
        // changes between log-on and command mode.
        fdataconnection->setConnectionType(ccotdata);
        fdataconnection->setProcessMessageProc(receive);
        // The file is read before fieldlock is taken, so readers of other fields do not wait for
        // the disk.
        const QString id = readmachineidfile(linkerror);
        {
            std::lock_guard g(fieldlock);
            fmachineid = id;
        }
        // Set last, because this flag opens the side connections in sideready and makes the
        // destructor run a full stop.
        fstarted = true;
        return true;
    } catch (const std::exception& e) {
        report("start", e);
        resetsystem();
    }
    return false;
}

bool TClientCommsEngine::stop()
{
    try {
        // Must come before stopcommunications, which tests it to leave out the comms-down
        // notification, and it keeps new request objects out while the registry is emptied.
        fstopping = true;
        stopcommunications();
        resetsystem();
        fstarted = false;
        // Cleared again so that the same engine can be started once more.
        fstopping = false;
        fcommsstarted = false;
        // Written directly and not through setcommsactive, so neither the owner's procedure nor
        // the request objects are told.
        fcommsactive = false;
        return true;
    } catch (const std::exception& e) {
        // fstarted stays true on this path, so stop can be tried again and the destructor still
        // takes the full route.
        report("stop", e);
        fstopping = false;
    }
    return false;
}

// Replaces a running build with a new one. The old worker is joined first, so two builds never
// write fidentity at once.
void TClientCommsEngine::startidentity(bool networkonly)
{
    stopidentity();
    // Not ready until this build is done: a bind in between would carry the old block.
    fidentitybuilt = false;
    // stopidentity leaves this flag set when it ended a worker. It may only be cleared after that
    // join, or the old build could miss its order to stop.
    fidentitybuildstop = false;
    // Held until Start has returned, so that a stopidentity on another thread cannot take away a
    // worker that is not yet running.
    std::lock_guard g(identitylock);
    getidentity = std::make_unique<tsimpleexecthread>([this, networkonly](QObject*) {
        if (identitybuildhook)
            identitybuildhook();
        tmachineidentity id;
        QString bind, path;
        {
            // The build works on copies, starting from the identity stored so far, and therefore
            // holds no lock during its slow steps.
            std::lock_guard f(fieldlock);
            id = fidentity;
            bind = fbindip;
            path = fapplicationpath;
        }
        const bool done = buildmachineidentity(
            id, networkonly, bind, path, [this] { return fidentitybuildstop.load(); },
            [this](const QString& t, const std::exception& e) { writetoerrorlog(t, e); });
        // A build that was cut short publishes nothing: the stored identity stays as it was and
        // fidentitybuilt stays false.
        if (!done)
            return;
        {
            // The identity is stored before the flag goes up. In the other order
            // machineidentityblock could see the flag and still return the old block.
            std::lock_guard f(fieldlock);
            fidentity = id;
        }
        fidentitybuilt = true;
    });
    getidentity->Start();
}

// Takes the worker out under the lock and waits for it outside, so identitylock is never held for
// the length of a build. A second caller finds the pointer empty and returns without waiting.
void TClientCommsEngine::stopidentity()
{
    std::unique_ptr<tsimpleexecthread> thread;
    {
        std::lock_guard g(identitylock);
        thread = std::move(getidentity);
    }
    if (!thread)
        return;
    // The flag has to go up before the wait, otherwise the wait would last for the whole remaining
    // build.
    fidentitybuildstop = true;
    thread->waitfornotbusy();
    // Destroying the worker joins it; the build checks the stop flag between steps.
    thread.reset();
}

// Releases everything start and addRequestObject created. Each step has its own try block, so a
// failure in one does not keep the others from running. Pointers that are already empty do no
// harm, which lets a failed start and the destructor both call it.
void TClientCommsEngine::resetsystem()
{
    try {
        stopidentity();
    } catch (const std::exception& e) {
        writeErrorLog("TClientCommsEngine.resetsystem Terminate Identity Thread : " + what(e));
    }
    try {
        fcommandconnection.reset();
    } catch (const std::exception& e) {
        writeErrorLog("TClientCommsEngine.resetsystem Terminate commandconnection : " + what(e));
    }
    // Both connections go before the request objects, since they are the source of the frames that
    // receiveclientdata hands to those objects.
    try {
        fdataconnection.reset();
    } catch (const std::exception& e) {
        writeErrorLog("TClientCommsEngine.resetsystem Terminate dataconnection : " + what(e));
    }
    try {
        std::map<QString, std::unique_ptr<zqClientRequestObject>> objects;
        {
            std::lock_guard g(requestobjectlock);
            objects.swap(requestobjects);
        }
        // Freed outside the registry lock: each object joins its own threads.
        objects.clear();
    } catch (const std::exception& e) {
        writeErrorLog("TClientCommsEngine.resetsystem clear requestobject list: " + what(e));
    }
}

// --- log-on -----------------------------------------------------------------------

void TClientCommsEngine::startcommunications()
{
    try {
        // A second call is a restart: the running communications are taken down first, which also
        // lets queued sends go out.
        if (fcommsstarted)
            stopcommunications();
        if (!fcommandconnection)
            throw std::runtime_error("the engine is not started");
        fcommsstarted = true;
        // Needed on each start, because an earlier accepted log-on left the connection in command
        // mode.
        fcommandconnection->setConnectionType(ccotlogin);
        fcommandconnection->start();
        setloginstatus(cclosactive, QStringLiteral("Connection Started"));
    } catch (const std::exception& e) {
        report("startcommunications", e);
    }
}

void TClientCommsEngine::stopcommunications()
{
    try {
        fcommsstarted = false;
        // Set directly, so the log-on change procedure is not called for a stop, unlike the
        // changes that go through setloginstatus.
        flogonstatus = cclosinactive;
        // The data connection stops at once, while the command connection is first given time to
        // empty its buffers.
        if (fdataconnection)
            fdataconnection->stop();
        if (fcommandconnection) {
            // Gives the priority queue (a log-off, say) its chance to go out.
            fcommandconnection->waitforemptybuffers();
            fcommandconnection->stop();
        }
        // Stopped links carry nothing: the comms are down until a new log-on
        // stands, and that log-on's link tells its owners when they are up.
        // The engine's own stop clears the flag quietly.
        if (!fstopping)
            setcommsactive(false);
    } catch (const std::exception& e) {
        report("stopcommunications", e);
    }
}

void TClientCommsEngine::setloginstatus(zqcclientconnectlogonstatus status, const QString& info)
{
    try {
        std::function<void()> proc;
        {
            // The procedure is copied out and called after the lock is released. It may well read
            // CommsStatusInfo, which takes the same non-recursive mutex and would deadlock.
            std::lock_guard g(fieldlock);
            fcommsstatusinfo = info;
            // Only a denial becomes the last error message; other statuses replace just the status
            // text.
            if (status == cclosdenied)
                flasterrormessage = info;
            proc = flogonstatuschangeevent;
        }
        // Stored before the procedure runs, so that a handler asking LogonStatus gets the new
        // value.
        flogonstatus = status;
        // This is where the data connection comes to life. By the time the owner hears of the
        // accepted log-on, both connections have been switched over.
        if (status == cclosaccepted) {
            if (fcommandconnection)
                fcommandconnection->setConnectionType(ccotcmd);
            if (fdataconnection)
                fdataconnection->start();
        }
        if (proc)
            proc();
    } catch (const std::exception& e) {
        report("setloginstatus", e);
    }
}

bool TClientCommsEngine::setlogindetails(const QString& reply)
{
    try {
        // All four numbers are read before anything is stored, so a reply with a bad number leaves
        // the previous session data whole.
        const std::uint32_t aid = decimalid(reply, "aid");
        const std::uint32_t oid = decimalid(reply, "oid");
        const std::uint32_t uid = decimalid(reply, "uid");
        bool ok = false;
        const int ut = getxmltag(reply, QStringLiteral("ut")).trimmed().toInt(&ok);
        if (!ok)
            throw std::runtime_error("'ut' is not a valid integer value");
        {
            std::lock_guard g(fieldlock);
            fssid = getxmltag(reply, QStringLiteral("sid"));
            fuserattrib = getxmltag(reply, QStringLiteral("satt"));
        }
        fagentid = aid;
        forgid = oid;
        fuserid = uid;
        fusertype = ut;
        // Must stay outside the locked block above: SSID, UserName and OrgName each take fieldlock
        // themselves.
        fside->setsession(SSID(), UserName(), OrgName(), uid);
        return true;
    } catch (const std::exception& e) {
        report("setlogindetails", e);
        // The session id never reaches the log.
        writeErrorLog("Login Details = [" + replacexmltag(reply, QStringLiteral("sid"), QString()) + "]");
    }
    return false;
}

void TClientCommsEngine::triggercommscheck(void* sender)
{
    try {
        // The pointer is only compared, never followed. A sender that is neither of the two
        // connections has no effect; otherwise the opposite connection is made to send a
        // heartbeat.
        auto* from = static_cast<zqclientconnectobject*>(sender);
        if (from == fcommandconnection.get() && fdataconnection)
            fdataconnection->forceheartbeat();
        else if (from == fdataconnection.get() && fcommandconnection)
            fcommandconnection->forceheartbeat();
    } catch (const std::exception& e) {
        report("triggercommscheck", e);
    }
}

void TClientCommsEngine::setcommsactive(bool value)
{
    try {
        // The exchange succeeds only on a real change. With value true and the flag false,
        // expected is false, matches, and the flag turns true; a second call with true finds no
        // match and returns. Of several threads reporting the same change, one carries on.
        bool expected = !value;
        if (!fcommsactive.compare_exchange_strong(expected, value))
            return;
        anotifyproc proc;
        {
            // Copied under the lock and called without it, so the owner may use the engine's
            // fields. It runs after the flag has changed and before the request objects are told.
            std::lock_guard g(fieldlock);
            proc = foncommsactivechange;
        }
        if (proc)
            proc(this);
        if (!value) {
            std::lock_guard g(requestobjectlock);
            // A snapshot of the registry, because removing an object during a walk over the map
            // itself would invalidate the iterator.
            std::vector<std::pair<QString, zqClientRequestObject*>> objects;
            for (auto& [id, object] : requestobjects)
                objects.emplace_back(id, object.get());
            for (auto& [id, object] : objects) {
                // A comms-fail procedure may remove objects; only live ones are told.
                auto it = requestobjects.find(id);
                // The pointer is compared as well as the id: an object removed and registered anew
                // under the same id during the walk is a different one and is not cancelled.
                if (it != requestobjects.end() && it->second.get() == object)
                    object->commscancel();
            }
        } else if (fdataconnection && fdataconnection->IsStarted()) {
            fdataconnection->triggernextread();
        }
    } catch (const std::exception& e) {
        report("setcommsactive", e);
    }
}

// --- request objects and sending ----------------------------------------------------

zqClientRequestObject* TClientCommsEngine::addRequestObject(const QString& requestid,
                                                            std::function<void(const QString&)> processmessages,
                                                            arequestnotifyproc timeoutproc,
                                                            arequestnotifyproc commsfailproc)
{
    if (fstopping || fclosed)
        return nullptr;
    try {
        std::lock_guard g(requestobjectlock);
        // An empty id skips the search, so each such call makes a new object.
        if (!requestid.isEmpty()) {
            auto it = requestobjects.find(requestid);
            // The procedures passed in are dropped here; the existing object keeps those it was
            // created with.
            if (it != requestobjects.end())
                return it->second.get();
        }
        auto object = std::make_unique<zqClientRequestObject>(
            this, requestid, std::move(processmessages), std::move(timeoutproc), std::move(commsfailproc),
            [this](const QString& t, const std::exception& e) { writetoerrorlog(t, e); });
        // Taken while the local pointer still owns the object. The registry is the owner from the
        // next line on, so callers must not delete the result or use it after removeRequestObject
        // or a stop.
        auto* result = object.get();
        // The key is the id the object itself reports, which matters when the caller gave none.
        // std::move is only a cast, so the object is still there when RequestID is called;
        // ownership passes in the assignment.
        requestobjects[object->RequestID()] = std::move(object);
        return result;
    } catch (const std::exception& e) {
        report("addRequestObject", e);
    }
    return nullptr;
}

void TClientCommsEngine::removeRequestObject(const QString& requestid)
{
    // Does nothing during a stop, when resetsystem empties the whole registry itself.
    if (fstopping || fclosed)
        return;
    try {
        std::unique_ptr<zqClientRequestObject> object;
        {
            std::lock_guard g(requestobjectlock);
            auto it = requestobjects.find(requestid);
            if (it == requestobjects.end())
                return;
            // Moved out before the erase, which would otherwise destroy the object while the lock
            // is held.
            object = std::move(it->second);
            requestobjects.erase(it);
        }
        // Freed outside the lock: it joins its threads, which may be in an owner
        // procedure that calls the engine.
        object.reset();
    } catch (const std::exception& e) {
        report("removeRequestObject", e);
    }
}

// The lock covers the search only. The returned pointer stays valid just as long as no other
// thread removes the object.
zqClientRequestObject* TClientCommsEngine::findRequestObject(const QString& requestid)
{
    std::lock_guard g(requestobjectlock);
    auto it = requestobjects.find(requestid);
    return it == requestobjects.end() ? nullptr : it->second.get();
}

// True means that the text was queued on the command connection, not that it was sent. A refusal
// because comms are down leaves a text for LastErrorMessage; one while stopping or closed does
// not.
bool TClientCommsEngine::sendmessage(const QString& text, bool priority)
{
    if (fstopping || fclosed)
        return false;
    try {
        if (fcommsactive && fcommandconnection) {
            fcommandconnection->addsendmsg(text, priority, true);
            return true;
        }
        setlasterrormessage(QStringLiteral("Communications to Velmora Platform currently unavailable"));
    } catch (const std::exception& e) {
        report("sendmessage", e);
    }
    return false;
}

void TClientCommsEngine::receiveclientdata(zqclientconnectobject*, const QByteArray& frame)
{
    if (fstopping || fclosed)
        return;
    try {
        // Both connections deliver here, so frames are handled one at a time. This lock is taken
        // before requestobjectlock; code that needs both must keep that order.
        std::lock_guard receiving(receivedatalock);
        const QString payload = vo::codepage::toText(framepayload(frame));
        uint id = 0;
        // Only message 0 is dispatched; frames with another id or an unreadable one are dropped
        // without a log entry.
        if (!readpayloadid(payload, id) || id != 0)
            return;
        bool ok = false;
        // Drops the two characters of the message id, leaving the XML elements.
        const QString data = payload.mid(2);
        // The registry lock is held over the whole walk, so an object cannot be
        // freed while an element is handed to it; handing on only queues.
        std::lock_guard registry(requestobjectlock);
        // Element names do not matter, and every element may carry the same one.
        QStringList elements;
        expandxml(data, elements);
        zqClientRequestObject* target = nullptr;
        QString targetid;
        for (const QString& element : elements) {
            const QString rid = getxmltag(element, QStringLiteral("rid"));
            // A missing request id ends the frame. Elements ahead of it have already been handed
            // on and stay so; later ones are lost.
            if (rid.isEmpty()) {
                writeErrorLog(QStringLiteral("TClientCommsEngine.receiveclientdata cisenddata : Empty Request ID"));
                return;
            }
            const QString rnotext = getxmltag(element, QStringLiteral("rno")).trimmed();
            // An empty, negative or non-numeric number ends the frame too. Larger values are cut
            // to 16 bits when handed on, so 65537 arrives as 1.
            const uint rno = rnotext.toUInt(&ok);
            if (!ok) {
                writeErrorLog(QStringLiteral("TClientCommsEngine.receiveclientdata cisenddata : Request_No not numeric"));
                return;
            }
            // Neighbouring elements with the same id share one search of the registry. The
            // comparison ignores case, so "a1" right after a found "A1" goes to the same object,
            // although the registry search itself is case-sensitive. While there is no target,
            // each element searches again.
            if (!target || rid.compare(targetid, Qt::CaseInsensitive) != 0) {
                auto it = requestobjects.find(rid);
                target = it == requestobjects.end() ? nullptr : it->second.get();
                targetid = rid;
            }
            // Data for an unknown id is dropped.
            if (target)
                target->addrxmessage(deletexmltag(element, QStringLiteral("rid")), std::uint16_t(rno));
        }
    } catch (const std::exception& e) {
        report("receiveclientdata", e);
    }
}

// --- fields -------------------------------------------------------------------------


void TClientCommsEngine::setbindip(const QString& v)
{
    try {
        const QString value =
            v.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0 || !IsIPAddress(v) ? QString() : v;
        {
            std::lock_guard g(fieldlock);
            // The reduced value is compared, so "default" on top of an empty address changes
            // nothing and starts no build.
            if (value == fbindip)
                return;
            fbindip = value;
        }
        // A finished identity is built again with the new address. Until that ends Identityready
        // is false and machineidentityblock returns an empty string.
        if (fidentitybuilt)
            startidentity(true);
    } catch (const std::exception& e) {
        report("setbindip", e);
    }
}

// The id in memory changes first and stays changed even if writing the file fails. The file is
// written outside fieldlock, and errors go to the log.
void TClientCommsEngine::writemachineid(const QString& id)
{
    try {
        {
            std::lock_guard g(fieldlock);
            fmachineid = id;
        }
        writemachineidfile(id, [this](const QString& t, const std::exception& e) { writetoerrorlog(t, e); });
    } catch (const std::exception& e) {
        report("writemachineid", e);
    }
}

// Hands out a copy, which a later build does not alter. It does not test fidentitybuilt, so before
// the first build it holds the initial values.
tmachineidentity TClientCommsEngine::machineidentity() const
{
    std::lock_guard g(fieldlock);
    return fidentity;
}

QString TClientCommsEngine::machineidentityblock() const
{
    if (!fidentitybuilt)
        return QString();
    std::lock_guard g(fieldlock);
    return fidentity.mcblock();
}

QString TClientCommsEngine::getencryptedssid() const
{
    // EncryptString works in place, so it is given a copy and the stored session id stays plain.
    QString text = SSID();
    EncryptString(text);
    return text;
}

// setloginstatus calls a copy of the procedure outside the lock, so the previous one may still be
// running, or about to run, when this returns. Whatever it captured must live that long; the same
// holds for setOnCommsActiveChange.
void TClientCommsEngine::setLogonChangeEvent(std::function<void()> proc)
{
    std::lock_guard g(fieldlock);
    flogonstatuschangeevent = std::move(proc);
}

void TClientCommsEngine::setOnCommsActiveChange(anotifyproc proc)
{
    std::lock_guard g(fieldlock);
    foncommsactivechange = std::move(proc);
}

// --- side connections -----------------------------------------------------------

bool TClientCommsEngine::sideready(const char* operation) const
{
    // The gate ahead of each side exchange. A refusal is logged under the name of the operation,
    // and callers join it with &&, so fside is not touched and output arguments stay as they were.
    if (fstarted && !fstopping)
        return true;
    writeErrorLog(QStringLiteral("TClientCommsEngine.") + QString::fromLatin1(operation)
                  + QStringLiteral(" : Communications engine not started"));
    return false;
}

bool TClientCommsEngine::uploadfile(const QString& server, const QString& sourcefile, QString& serverfilename,
                                    bool deletesource)
{
    return sideready("uploadfile") && fside->uploadfile(server, sourcefile, serverfilename, deletesource);
}

bool TClientCommsEngine::uploadstream(const QString& server, const QByteArray& stream, QString& serverfilename)
{
    return sideready("uploadstream") && fside->uploadstream(server, stream, serverfilename);
}

bool TClientCommsEngine::retrievefile_ex(const QString& server, const QString& sourcefile,
                                         const QString& targetfile, std::uint64_t progressid,
                                         const std::function<void(std::uint64_t, std::uint8_t)>& progress,
                                         const QString& downloadcommand, std::uint32_t waitms)
{
    return sideready("retrievefile_ex")
           && fside->retrievefile_ex(server, sourcefile, targetfile, progressid, progress, downloadcommand, waitms);
}

bool TClientCommsEngine::retrievefile(const QString& server, const QString& sourcefile, const QString& targetfile,
                                      const QString& downloadcommand, std::uint32_t waitms)
{
    return sideready("retrievefile") && fside->retrievefile(server, sourcefile, targetfile, downloadcommand, waitms);
}

bool TClientCommsEngine::retrievestreamfile(const QString& server, const QString& sourcefile, QByteArray& stream,
                                            const QString& downloadcommand, std::uint32_t waitms)
{
    return sideready("retrievestreamfile")
           && fside->retrievestreamfile(server, sourcefile, stream, downloadcommand, waitms);
}

QString TClientCommsEngine::findvalidhost(const QString& hostlist)
{
    // An empty result also stands for an engine that is not started; only the log tells that case
    // apart.
    return sideready("findvalidhost") ? fside->findvalidhost(hostlist) : QString();
}

bool TClientCommsEngine::CheckUrl(const QString& address)
{
    // The leading :: selects the free function; without it the name would resolve to this
    // one-argument member. The check does not go through fside.
    return sideready("CheckUrl")
           && ::CheckUrl(address, [this](const QString& text, const std::exception& e) { writetoerrorlog(text, e); });
}
