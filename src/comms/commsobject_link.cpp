/*
 * Drives one hub link from a thread of its own: start() launches executeconnection(), which
 * alternates runstep(), one step of the state machine, with a timed sleep on connectsleepevent.
 * Other threads do not touch the socket; they queue finished frames or set atomic flags and wake
 * the thread, which does the writing. Bytes read go to the packet decoder, whose callback
 * packetdatareceived() advances connectstatus on handshake replies and wakes the loop again. A
 * lost connection falls back to ccosconnect, where the clean-up of the old session is done before
 * the next attempt. A refusal of the login role parks the loop until stop() or setdisconnect(true)
 * ends it.
 */
#include "comms/commsobject_link.h"

#include "comms/zqsecurity.h"
#include "foundation/gsmmaths.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc.h"
#include "foundation/universal.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"
#include "platform/net/tcpclient.h"

#include <QDateTime>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <stdexcept>
#include <thread>

namespace {

QString timestamp() { return QTime::currentTime().toString("hh:mm:ss.zzz "); }

// Polls about once a millisecond and returns false on timeout. The condition is tested before the
// deadline, so a limit of 0 still returns true when nothing is busy.
bool waitwhile(int limitms, const std::function<bool()>& busy)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitms);
    while (busy()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

// Both queues take their error handler from the member ferrorproc, because the parameter has been
// moved from by then. This relies on ferrorproc being declared before the queues in the class, as
// members are initialised in declaration order.
zqclientconnectobject::zqclientconnectobject(zqcommsengineintf* owner, acommserrorproc errorproc)
    : OwnerEngine(owner), ferrorproc(std::move(errorproc)),
      connectsleepevent(std::make_unique<vo::net::WakeEvent>()),
      stopevent(std::make_unique<vo::net::WakeEvent>()),
      fsendbuffer(std::make_unique<zqthreadsafequeue<QByteArray>>(ferrorproc)),
      fprioritybuffer(std::make_unique<zqthreadsafequeue<QByteArray>>(ferrorproc))
{
    lastrx = nowms();
    lasttx = nowms();
}

zqclientconnectobject::~zqclientconnectobject()
{
    // Raised before stop() so that addsendmsg() and packetdatareceived() turn new work away while
    // the thread winds down. It is not lowered again.
    stopping = true;
    stop();
}

qint64 zqclientconnectobject::nowms() const
{
    // Milliseconds since construction on the steady clock, so a change of the system time cannot
    // stretch or shorten the timeouts and idle timers compared with it.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - epoch).count();
}

void zqclientconnectobject::report(const QString& text, const std::exception& e) const
{
    if (!ferrorproc)
        return;
    // report() is called from catch blocks, also on the connection thread, so an exception thrown
    // by the handler itself must not escape from here.
    try {
        ferrorproc(text, e);
    } catch (...) {
    }
}

void zqclientconnectobject::debugerror(const QString& text) const { vo::debuglog::error(timestamp() + text); }

void zqclientconnectobject::setProcessMessageProc(amessageprocessproc proc)
{
    // The callers copy the handler under this lock and run the copy after releasing it. A handler
    // may therefore call the setters without deadlock, but a replaced one can still be running
    // when the setter returns.
    std::lock_guard g(proclock);
    fmessageprocessproc = std::move(proc);
}

void zqclientconnectobject::setOnConnect(anotifyproc proc)
{
    std::lock_guard g(proclock);
    fonconnectproc = std::move(proc);
}

void zqclientconnectobject::setOnDisconnect(anotifyproc proc)
{
    std::lock_guard g(proclock);
    fondisconnectproc = std::move(proc);
}

void zqclientconnectobject::setdisconnect(bool value)
{
    // The flag is stored before the events are set, so the woken thread sees it: stopevent breaks
    // off a connect in progress and wakethread() ends the sleep. Passing false only clears the
    // flag; stopevent stays set until start() resets it.
    fdisconnect = value;
    if (value) {
        stopevent->set();
        wakethread();
    }
}

int zqclientconnectobject::SendBufferCount() const { return fsendbuffer->count(); }
int zqclientconnectobject::PriorityBufferCount() const { return fprioritybuffer->count(); }

void zqclientconnectobject::wakethread()
{
    // The same lock covers the reset at the top of the loop. A wake that comes while a step is
    // running leaves the event set, so the following sleep ends at once and the request is not
    // lost.
    std::lock_guard g(connectsleeplock);
    connectsleepevent->set();
}

// --- public operations --------------------------------------------------------------

bool zqclientconnectobject::start()
{
    try {
        const QString host = OwnerEngine->Host();
        const QString ports = OwnerEngine->PortNos();
        QString binding = OwnerEngine->BindIP();
        if (binding.compare("default", Qt::CaseInsensitive) == 0)
            binding.clear();
        // A running link with unchanged settings is kept as it is. The host is compared without
        // regard to case, but the port list and binding must match exactly, so even an added space
        // in the port list restarts the link.
        if (fcommsthread && fisconnected && host.compare(fhost, Qt::CaseInsensitive) == 0 && ports == fportnos &&
            binding == fbinding)
            return true;
        // The old thread reads fhost, fportnos and fbinding without a lock, so it must be gone
        // before they are assigned.
        stop();
        fhost = host;
        fportnos = ports;
        fbinding = binding;
        fdisconnect = false;
        // A previous stop() or setdisconnect(true) left this event set, which would break off the
        // new thread's first connect.
        stopevent->reset();
        // Must be true before the thread starts, because it is the loop condition of
        // executeconnection(). It says that the link thread is running, not that a hub has
        // answered; CommsEstablished() and ConnectStatus() tell how far the link has come.
        fisconnected = true;
        fcommsthread = std::make_unique<tsimpleexecthread>([this](QObject*) { executeconnection(); });
        fcommsthread->Start();
        return fisconnected;
    } catch (const std::exception& e) {
        report(QStringLiteral("zqclientconnectobject.start : ") + QString::fromLocal8Bit(e.what()), e);
    }
    return false;
}

// Does nothing without a thread, so it can be called repeatedly. It must not be called on the
// connection thread, for instance from an OnConnect handler, because it waits for that thread to
// end.
void zqclientconnectobject::stop()
{
    try {
        if (!fcommsthread)
            return;
        // Lowered before the events are set, so the loop finds it false when it wakes.
        fisconnected = false;
        stopevent->set();
        wakethread();
        fcommsthread->ThreadEnd().WaitFor(std::uint32_t(waitlimit));
        // Destroying the worker joins it; every wait of the connection thread is
        // bounded, so this ends.
        fcommsthread.reset();
    } catch (const std::exception& e) {
        report(QStringLiteral("zqclientconnectobject.stop : ") + QString::fromLocal8Bit(e.what()), e);
    }
}

void zqclientconnectobject::addsendmsg(const QString& text, bool highpriority, bool wake)
{
    addsendmsg(vo::codepage::toBytes(text), highpriority, wake);
}

void zqclientconnectobject::addsendmsg(const QByteArray& bytes, bool highpriority, bool wake)
{
    // Messages are dropped without a report once the object is being destroyed or closed. While
    // the link is merely down they are accepted and stay queued until the connected state flushes
    // them or the queues are cleared.
    if (stopping || fclosing)
        return;
    try {
        QByteArray frame;
        {
            // send() numbers its frames from the same counter on the connection thread, so both
            // package under this lock.
            std::lock_guard g(msgnolock);
            frame = packageVelmoracommsmessage(bytes, 0, false, msgnocnt, [this](const QString& t) {
                report(t, std::runtime_error(t.toStdString()));
            });
        }
        if (frame.isEmpty())
            return;
        (highpriority ? fprioritybuffer : fsendbuffer)->write(frame);
        // Without a wake the frame waits for the thread's next pass, which in the connected state
        // follows within about 100 ms.
        if (wake)
            wakethread();
    } catch (const std::exception& e) {
        report(QStringLiteral("zqclientconnectobject.addsendmsg : ") + QString::fromLocal8Bit(e.what()), e);
    }
}

void zqclientconnectobject::forceheartbeat()
{
    // Acted on in the connected state only. The connect, bind and log-on steps clear the flag, so
    // a request made before the log-on is complete is dropped.
    ftriggerheartbeat = true;
    wakethread();
}

// The connect step takes the flag once with exchange() and then ignores connectnotbefore for that
// attempt. A data link whose comms are still inactive returns before taking it, so the request is
// kept for a later pass.
void zqclientconnectobject::triggernextread()
{
    // The engine wakes the data link when comms become active: connect at once.
    fconnectnow = true;
    wakethread();
}

bool zqclientconnectobject::waitforemptybuffers()
{
    // Only the priority queue is awaited; ordinary messages may still be queued on return. flush()
    // removes a frame after writing it, so a queue emptied by sending means its frames were handed
    // to the socket. Returns false after waitlimit ms.
    if (fprioritybuffer->count() > 0)
        wakethread();
    return waitwhile(waitlimit, [this] { return fprioritybuffer->count() > 0; });
}

bool zqclientconnectobject::waitfornotbusy()
{
    // fbusy covers the handling of a received frame, including the owner's message handler, and
    // fsendbusy covers a running flush(). The flags are read again for the result, so work begun
    // just after the wait also counts as busy.
    waitwhile(waitlimit, [this] { return fbusy || fsendbusy; });
    return fbusy || fsendbusy;
}

void zqclientconnectobject::clearsendqueues()
{
    fsendbuffer->clearqueue();
    fprioritybuffer->clearqueue();
}

// --- the connection thread ----------------------------------------------------------

void zqclientconnectobject::executeconnection()
{
    try {
        fending = false;
        packetdecoder = std::make_unique<zqVelmoraServicePacketDecoder>(
            ferrorproc, [this](const QByteArray& frame) { packetdatareceived(frame); });
        // Port positions count from 1: the list "5000;5001" gives portcount 2, and portindex moves
        // from 1 to 2. An index above portcount means that the whole round has failed.
        const int portcount = notokens(fportnos, ";");
        int portindex = 1;
        int failcount = 0;
        ftcpclient = std::make_unique<vo::net::TcpClient>();
        ftcpclient->setOnConnected([this] {
            // The socket options are set before the handler runs, so a handler using
            // socketdescriptor() finds them in place and may change them.
            guardroute();
            anotifyproc proc;
            {
                std::lock_guard g(proclock);
                proc = fonconnectproc;
            }
            if (proc)
                proc(this);
        });
        // The object outlives its thread, so each run clears what the last one left. A
        // waitforterminate still set by a refusal, for example, would keep the new loop from
        // taking a single step.
        connectstatus = ccosconnect;
        waitamount = idlewait;
        waitforterminate = false;
        fcommsactive = false;
        ftriggerheartbeat = false;
        fconnectnow = false;
        connectnotbefore = 0;
        flogonstands = false;
        fquickretries = 0;

        while (fisconnected) {
            if (stopping) {
                fisconnected = false;
                break;
            }
            {
                std::lock_guard g(connectsleeplock);
                // Reset before the flags and state are examined. A stop that came earlier is seen
                // in fisconnected below, and one that comes later sets the event again, so neither
                // is slept through. Resetting just before the wait could discard a wake.
                connectsleepevent->reset();
            }
            if (fdisconnect) {
                fisconnected = false;
                break;
            }
            // After a refusal the loop takes no more steps and sleeps without a time limit. The
            // socket stays open until a stop or disconnect ends the loop.
            if (!waitforterminate)
                runstep(portindex, portcount, failcount);
            if (fisconnected && !fdisconnect && !stopping)
                connectsleepevent->wait(waitforterminate ? -1 : waitamount.load());
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("zqclientconnectobject.executeconnection Main Loop : ") + QString::fromLocal8Bit(e.what()), e);
    }

    // Also reached after setdisconnect(true) or an exception, when nobody called stop(). Clearing
    // the flag makes the next start() build a new thread instead of taking its early return.
    fisconnected = false;
    fending = true;
    if (packetdecoder)
        packetdecoder->setPaused(true);
    if (ftcpclient) {
        try {
            if (ftcpclient->connected()) {
                const auto role = fclientconnecttype.load();
                // Login and command links say goodbye with a log-off message; the pause gives it
                // time to leave before the socket is closed. A data link has no log-on of its own
                // and just disconnects.
                if (role == ccotlogin || role == ccotcmd) {
                    send(packmsgid(ccclogoff));
                    std::this_thread::sleep_for(std::chrono::milliseconds(logoffpause));
                }
                ftcpclient->discardInput();
                ftcpclient->disconnect();
            }
        } catch (const vo::net::SocketError& e) {
            // A connection that is already gone is normal while closing, so only other errors are
            // reported.
            if (!IsTCPConnecterror(e.text()))
                report(QStringLiteral("zqclientconnectobject.executeconnection Close TCPClient : ") + e.text(), e);
        } catch (const std::exception& e) {
            report(QStringLiteral("zqclientconnectobject.executeconnection Close TCPClient : ") + QString::fromLocal8Bit(e.what()), e);
        }
        ftcpclient.reset();
    }
    fcommsactive = false;
    try {
        if (packetdecoder) {
            packetdecoder->waitfornotbufferbusy();
            packetdecoder->resetbuffer();
            packetdecoder->waitforemptyqueue();
            packetdecoder.reset();
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("zqclientconnectobject.executeconnection Free packetdecoder Decoder : ") +
                   QString::fromLocal8Bit(e.what()),
               e);
    }
    // A received frame may still be in the owner's handler, which can queue replies. Waiting for
    // it first lets the clearing below catch those too.
    if (!waitwhile(waitlimit, [this] { return fbusy.load(); }))
        report(QStringLiteral("zqclientconnectobject.executeconnection Timeout waiting for package process"),
               std::runtime_error("timeout"));
    // What is still queued belongs to this session (its frames carry its session id):
    // it must not go out under the next one.
    clearsendqueues();
}

void zqclientconnectobject::refuse(const QString& text)
{
    // Called from the connection thread on timeouts and from the decoder's thread on refusals by
    // the hub. The flag is set before the owner is told, so the loop begins no new step while the
    // owner reacts.
    waitforterminate = true;
    OwnerEngine->setloginstatus(cclosdenied, text);
}

void zqclientconnectobject::doread()
{
    if (!ftcpclient->readable(0))
        return;
    // Incoming data often comes in bursts, so the next pass follows after 10 ms instead of the
    // state's normal wait.
    waitamount = 10;
    const QByteArray data = ftcpclient->readAvailable();
    packetdecoder->addtobuffer(data);
}

// Writes directly, bypassing both queues, for handshake, heartbeat and log-off messages. It must
// run on the connection thread. The lock is released before the write, so a slow socket does not
// hold up addsendmsg().
void zqclientconnectobject::send(const QString& payload)
{
    QByteArray frame;
    {
        std::lock_guard g(msgnolock);
        frame = packageVelmoracommsmessage(payload, 0, false, msgnocnt);
    }
    ftcpclient->writeAll(frame);
    lasttx = nowms();
}

int zqclientconnectobject::flush(zqthreadsafequeue<QByteArray>& queue)
{
    // The count taken here bounds the pass: with 50 frames queued and 10 added meanwhile, at most
    // 50 go out before the loop gets back to reading. The time limit is checked between frames, so
    // a single slow write can exceed it.
    const int n = queue.count();
    const qint64 began = nowms();
    int sent = 0;
    fsendbusy = true;
    try {
        while (queue.count() > 0 && sent < n && nowms() - began < sendmaxtime && fisconnected) {
            // The frame is removed only after it has been written; if writeAll() throws, it is
            // still at the head of the queue.
            const QByteArray frame = queue.peek();
            ftcpclient->writeAll(frame);
            queue.pop();
            ++sent;
        }
    } catch (...) {
        // Lowered before the error travels on, otherwise waitfornotbusy() would report a busy link
        // until some later flush.
        fsendbusy = false;
        throw;
    }
    fsendbusy = false;
    if (sent > 0) {
        queue.truncate();
        // Only real traffic moves the idle timer, so an idle link still sends heartbeats.
        lasttx = nowms();
        waitamount = 10;
    }
    return sent;
}

QString zqclientconnectobject::bindfields() const
{
    const auto role = fclientconnecttype.load();
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    const quint32 packedtime = date2int(EncodeDateTime(utc.date(), utc.time()));
    QString text;
    text = addxmltag(text, "p1", OwnerEngine->AppID());
    text = addxmltag(text, "p2", OwnerEngine->UserName());
    text = addxmltag(text, "p3", OwnerEngine->OrgName());
    text = addxmltag(text, "p4", OwnerEngine->MachineID());
    text = addxmltag(text, "p5", role == ccotdata ? "1" : "0");
    text = addxmltag(text, "p6", OwnerEngine->AppDesc());
    text = addxmltag(text, "p7", OwnerEngine->AppVer());
    text = addxmltag(text, "p8", OwnerEngine->Password());
    // Always eight upper-case hex digits with leading zeros: a packed value of 0x1a2b becomes
    // "00001A2B".
    text = addxmltag(text, "p9", QStringLiteral("%1").arg(packedtime, 8, 16, QChar('0')).toUpper());
    // Only the login role sends the machine identity block, encrypted and then written as hex so
    // that it fits in a text tag. The command role sends an empty p10 and the data role none.
    if (role == ccotlogin) {
        const QString protectedblock = zqEncrypt(OwnerEngine->machineidentityblock(), universalpwd());
        text = addxmltag(text, "p10", string2hex(protectedblock));
    } else if (role == ccotcmd) {
        text = addxmltag(text, "p10", QString());
    }
    return text;
}

void zqclientconnectobject::connectfailed(const QString& message, int& portindex, int portcount, int& failcount)
{
    const auto role = fclientconnecttype.load();
    if (IsTCPConnecterror(message)) {
        // The increment below turns this into portcount + 1. With three ports and a failure on the
        // first, portindex goes to 3 and then 4, so the login is refused at once.
        if (role == ccotlogin && message.contains("Socket Error # 11001"))
            portindex = portcount;  // the host is unknown: no other port will help
        debugerror(QStringLiteral("zqclientconnectobject Execute Connect : ") + message);
    } else {
        report(QStringLiteral("zqclientconnectobject.executeconnection ccosconnect Connect  : ") + message,
               std::runtime_error(message.toStdString()));
    }
    ++portindex;
    // A login tries each port once, 10 ms apart, and is refused after the last; it starts no
    // second round.
    if (role == ccotlogin) {
        waitamount = 10;
        if (portindex > portcount)
            refuse(QStringLiteral("Unable to Connect : ") + message);
        return;
    }
    int delay = 10;
    if (portindex > portcount) {
        portindex = 1;
        delay = idlewait;
        // A hub that was just lost (or comms that are still up) is looked for
        // quickly for five rounds, then at the idle pace, with the comms down.
        if (role == ccotcmd && (fquickretries > 0 || OwnerEngine->CommsActive())) {
            delay = retrywait;
            // With the default times, four failed rounds are each followed by 2000 ms, and the
            // fifth by 30000 ms. The fifth also zeroes both counters and takes the comms down, so
            // later rounds no longer enter this branch. fquickretries is only tested for being
            // above zero; failcount does the counting.
            if (++failcount >= 5) {
                delay = idlewait;
                failcount = 0;
                fquickretries = 0;
                if (OwnerEngine->CommsActive()) {
                    OwnerEngine->setcommsactive(false);
                    clearsendqueues();
                }
            }
        }
    }
    waitamount = delay;
    // waitamount alone would not hold the pace, because any wake ends the sleep early. The connect
    // step checks this time as well.
    connectnotbefore = nowms() + delay;
}

void zqclientconnectobject::runstep(int& portindex, int portcount, int& failcount)
{
    // Role and state are read once per step. The decoder's thread may change connectstatus
    // meanwhile, and the result steps compare it with this copy to see whether the reply has
    // already come.
    const auto role = fclientconnecttype.load();
    const auto state = connectstatus.load();
    try {
        switch (state) {
        case ccosconnect: {
            waitamount = idlewait;
            // Errors elsewhere only set the state back to ccosconnect; the old socket is closed
            // here. Both checks that follow clear their flag, so the clean-up runs once per lost
            // connection.
            if (ftcpclient->connected()) {
                ftcpclient->discardInput();
                ftcpclient->disconnect();
            }
            if (fcommsactive)
                disconnectedhandler();
            if (flogonstands.exchange(false) && role == ccotcmd)
                logonlost();
            ftriggerheartbeat = false;
            if (role == ccotdata && !OwnerEngine->CommsActive())
                return;
            // A send or a heartbeat request wakes the thread, but the next round
            // keeps its time, so steady traffic cannot hurry a failing hub's rounds.
            const qint64 early = connectnotbefore.load() - nowms();
            // A thread woken 500 ms into a 2000 ms delay gets early = 1500 and sleeps for the
            // rest.
            if (!fconnectnow.exchange(false) && early > 0) {
                waitamount = int(early);
                return;
            }
            try {
                bool ok = false;
                const int port = tokenvalue(fportnos, ";", portindex).trimmed().toInt(&ok);
                // An entry that is not a number from 1 to 65535 counts as a failed port, so the
                // remaining ports are still tried.
                if (!ok || port <= 0 || port > 65535)
                    throw vo::net::SocketError(vo::net::ErrorKind::Other,
                                               QStringLiteral("Invalid port number"));
                // Only a stop ends a connect in progress.
                ftcpclient->setWakeEvent(stopevent.get());
                ftcpclient->connect(fhost, quint16(port), fbinding, connecttimeout);
                ftcpclient->setWakeEvent(nullptr);
            } catch (const vo::net::SocketError& e) {
                ftcpclient->setWakeEvent(nullptr);
                // A stop is not a failed attempt, so the port position and the failure count stay
                // untouched.
                if (e.kind() == vo::net::ErrorKind::Woken) {
                    waitamount = 10;  // stopped: the loop ends
                    return;
                }
                connectfailed(e.text(), portindex, portcount, failcount);
                return;
            }
            lasttx = nowms();
            lastrx = nowms();
            waitamount = 10;
            fcommsactive = true;
            // portindex is left alone on success, so a reconnect begins with the port that worked
            // last. Only the login role goes through the machine ID step.
            connectstatus = role == ccotlogin ? ccosmachineid : ccosbind;
            break;
        }
        case ccosmachineid:
            waitamount = 10;
            if (role == ccotlogin && OwnerEngine->MachineID().isEmpty()) {
                stepstarted = nowms();
                // The awaiting state has to be in place before the reply is decoded, since
                // packetdatareceived() ignores a handshake message in any other state.
                connectstatus = ccosmachineidresult;
                waitamount = 100;
                send(packmsgid(cccmachineid));
            } else {
                connectstatus = ccosbind;
            }
            break;
        case ccosmachineidresult:
            waitamount = 100;
            doread();
            // The state is read again because the decoder may have handled the reply since the
            // step began; a reply that got through must not be refused as late.
            if (connectstatus == ccosmachineidresult && nowms() - stepstarted > machineidresulttime)
                refuse(QStringLiteral("Unable to Connect : Receipt for a new MachineID timeout"));
            break;
        case ccosbind: {
            waitamount = 100;
            ftriggerheartbeat = false;
            const QString packed = packagemsg(bindfields(), true, false);
            stepstarted = nowms();
            connectstatus = ccosbindresult;
            send(packmsgid(cccbind) + packed);
            break;
        }
        case ccosbindresult:
        case ccosloginresult: {
            waitamount = 100;
            doread();
            const int limit = state == ccosbindresult ? bindresulttime : loginresulttime;
            if (connectstatus == state && nowms() - stepstarted > limit) {
                // A login gives up and tells the user's side why, while the other roles drop the
                // connection and begin again after 10 ms.
                if (role == ccotlogin) {
                    refuse(state == ccosbindresult ? QStringLiteral("Unable to Connect : Connection Bind Timeout")
                                                   : QStringLiteral("Unable to Connect : Login Timeout"));
                } else {
                    connectstatus = ccosconnect;
                    waitamount = 10;
                }
            }
            break;
        }
        case ccoslogin:
            waitamount = 100;
            ftriggerheartbeat = false;
            stepstarted = nowms();
            connectstatus = ccosloginresult;
            send(packmsgid(ccclogin));
            break;
        case ccosconnected: {
            waitamount = 100;
            // Cleared here and not on the TCP connect, so a hub that accepts connections but never
            // completes the handshake does not reset the count.
            failcount = 0;
            if (role == ccotcmd) {
                flogonstands = true;
                if (!OwnerEngine->CommsActive())
                    OwnerEngine->setcommsactive(true);
            }
            // Reading comes first, then priority frames, then ordinary ones, so a long ordinary
            // backlog cannot delay a priority frame by more than one bounded flush.
            doread();
            flush(*fprioritybuffer);
            flush(*fsendbuffer);
            const qint64 now = nowms();
            // Both directions must have been silent. With heartbeattime at 60000, a last send 70 s
            // ago and a last receipt 20 s ago cause no heartbeat. send() moves lasttx, which
            // spaces the next one.
            if (ftriggerheartbeat || (now - lasttx > heartbeattime && now - lastrx > heartbeattime)) {
                ftriggerheartbeat = false;
                send(packmsgid(cccheartbeat));
            }
            break;
        }
        case ccossleep:
            // The hub turned the command link away, but the TCP connection is kept and still read.
            // A connection error raised by that read leads back to ccosconnect.
            waitamount = idlewait;
            if (role == ccotcmd && OwnerEngine->CommsActive()) {
                failcount = 0;
                OwnerEngine->setcommsactive(false);
                clearsendqueues();
            }
            doread();
            break;
        case ccosresetstatus:
            // A delayed change of state: packetdatareceived() stores the target and the wait, and
            // this pass puts them in force, so the target step normally runs after resetwait ms.
            connectstatus = resetstatus.load();
            waitamount = resetwait.load();
            break;
        }
    } catch (const std::exception& e) {
        const auto* socketerror = dynamic_cast<const vo::net::SocketError*>(&e);
        const QString message = socketerror ? socketerror->text() : QString::fromLocal8Bit(e.what());
        // A broken connection in any state leads to a reconnect after 10 ms. Other errors leave
        // connectstatus as it is, so the current step is tried again, except in the login role,
        // which is refused.
        if (IsTCPConnecterror(message)) {
            if (state == ccosconnected)
                debugerror(QStringLiteral("(*) zqcclientconnectobj.executeconnection Connected : ") + message);
            else if (state == ccossleep)
                debugerror(QStringLiteral("(*) zqcclientconnectobj.executeconnection ccossleep : ") + message);
            else
                debugerror(QStringLiteral("tclientconnectthread Execute ") + connectstatusname(state) + " : " + message);
            connectstatus = ccosconnect;
            waitamount = 10;
            return;
        }
        QString where;
        if (state == ccosconnect)
            where = QStringLiteral("zqclientconnectobject.executeconnection ccsconnect : ");
        else if (state == ccosconnected)
            where = QStringLiteral("zqcclientconnectobj.executeconnection ccsconnected : ");
        else if (state == ccossleep)
            where = QStringLiteral("zqcclientconnectobj.executeconnection ccossleep : ");
        else
            where = QStringLiteral("zqclientconnectobject.executeconnection ") + connectstatusname(state) + " : ";
        report(where + message, e);
        if (role == ccotlogin)
            refuse(QStringLiteral("Unable to Connect : Application Error"));
    }
}

// Runs from the connect step when an established connection was lost. The end of
// executeconnection() does not call it, so OnDisconnect is not raised by a stop().
void zqclientconnectobject::disconnectedhandler()
{
    fcommsactive = false;
    if (packetdecoder) {
        // Leftover bytes of a half-received frame must not be joined to the first bytes of the
        // next connection. The decoder is paused and idle before its buffer is emptied, then
        // released for the new stream.
        packetdecoder->setPaused(true);
        packetdecoder->waitfornotbufferbusy();
        packetdecoder->resetbuffer();
        packetdecoder->setPaused(false);
    }
    OwnerEngine->triggercommscheck(this);
    anotifyproc proc;
    {
        std::lock_guard g(proclock);
        proc = fondisconnectproc;
    }
    if (proc)
        proc(this);
}

// The command link's log-on is gone with its TCP connection. The hub keeps
// nothing of a session past its connection (its requests, the assets it sends
// positions of), so the comms are down until a new log-on stands: waiters of
// the old session are failed, what was queued for it is dropped, and owners
// ask again when the comms come back.
void zqclientconnectobject::logonlost()
{
    // The comms are taken down just below, so CommsActive() can no longer ask for quick rounds;
    // this value keeps connectfailed() on the fast pace.
    fquickretries = 5;
    if (OwnerEngine->CommsActive()) {
        OwnerEngine->setcommsactive(false);
        clearsendqueues();
    }
}

void zqclientconnectobject::guardroute()
{
    const int fd = ftcpclient ? ftcpclient->descriptor() : -1;
    if (fd < 0)
        return;
    const int on = 1;
    // With the defaults, 30 s of silence plus 6 probes 10 s apart make 90 s, the same as the
    // usertimeout of 90000 ms. An idle link and one with unacknowledged data are thus given up
    // after about the same time.
    const int idle = keepaliveidle, interval = keepaliveinterval, count = keepalivecount;
    const unsigned int timeout = unsigned(usertimeout);
    // Best effort: a socket that refuses an option still carries the link.
    (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
}

int zqclientconnectobject::socketdescriptor() const { return ftcpclient ? ftcpclient->descriptor() : -1; }

// --- received frames (decoder's thread) ---------------------------------------------

void zqclientconnectobject::packetdatareceived(const QByteArray& frame)
{
    if (stopping || fclosing)
        return;
    fbusy = true;
    try {
        const QString payload = vo::codepage::toText(framepayload(frame));
        // Any frame counts as a sign of life, even one whose message id then proves invalid.
        lastrx = nowms();
        uint id = 0;
        if (!readpayloadid(payload, id))
            throw std::invalid_argument("invalid message id");
        // The message id takes up the first two characters of the payload.
        const QString body = payload.mid(2);
        const auto role = fclientconnecttype.load();
        const auto state = connectstatus.load();

        if (id == cinewmachineid || id == cibindack || id == cibinknack || id == ciconnected || id == cinoconnect) {
            if (id == cinewmachineid && state == ccosmachineidresult) {
                if (ismachineid(body)) {
                    OwnerEngine->writemachineid(body);
                    connectstatus = ccosbind;
                } else {
                    refuse(QStringLiteral("Unable to Connect : Invalid Machine ID received"));
                }
                wakethread();
            } else if (id == cibindack && state == ccosbindresult) {
                // A data link is ready once it is bound; the other roles still have to log on.
                connectstatus = role == ccotdata ? ccosconnected : ccoslogin;
                wakethread();
            } else if (id == cibinknack && state == ccosbindresult) {
                if (role == ccotlogin) {
                    refuse(QStringLiteral("Unable to Connect : Bind Request Refused (") + body + ")");
                } else if (role == ccotdata) {
                    // A refused data link keeps its TCP connection and binds again on it after
                    // resetwaittime. The command role goes to sleep instead.
                    resetstatus = ccosbind;
                    resetwait = resetwaittime;
                    connectstatus = ccosresetstatus;
                    waitamount = 10;
                } else {
                    OwnerEngine->setlasterrormessage(body);
                    connectstatus = ccossleep;
                }
                wakethread();
            } else if (id == ciconnected && state == ccosloginresult) {
                // The hub may mark the packed reply as such; both forms log on.
                const QString packedmark = QStringLiteral("*PACKED*");
                const QString reply =
                    unpackagemsg(body.startsWith(packedmark) ? body.mid(packedmark.size()) : body, true, false);
                // Must be read before setlogindetails(), which may replace the session id.
                const QString oldssid = OwnerEngine->SSID();
                if (OwnerEngine->setlogindetails(reply)) {
                    if (role == ccotlogin) {
                        OwnerEngine->setloginstatus(cclosaccepted, QStringLiteral("Connection Accepted"));
                    } else if (OwnerEngine->SSID() != oldssid &&
                               (fsendbuffer->count() > 0 || fprioritybuffer->count() > 0)) {
                        // Done before the state becomes ccosconnected. Queues are flushed only in
                        // that state, so no frame leaves with the old session id.
                        rewritequeuedssid();
                    }
                    connectstatus = ccosconnected;
                } else if (role == ccotlogin) {
                    refuse(QStringLiteral("Communication Error [11304]"));
                } else {
                    OwnerEngine->setlasterrormessage(QStringLiteral("Communication Error [11304]"));
                    // Unlike a refused data bind, a log-on reply that cannot be used starts over
                    // with a new TCP connection.
                    resetstatus = ccosconnect;
                    resetwait = resetwaittime;
                    connectstatus = ccosresetstatus;
                    waitamount = 10;
                }
                wakethread();
            } else if (id == cinoconnect && state == ccosloginresult) {
                if (role == ccotlogin) {
                    refuse(body);
                } else {
                    // The reason may come wrapped in an "em" tag or as plain text; without the tag
                    // the whole body is used.
                    const QString text = xmltagexists(body, "em") ? getxmltag(body, "em") : body;
                    OwnerEngine->setlasterrormessage(text);
                    connectstatus = ccossleep;
                }
                wakethread();
            }
            // A handshake message in any other state is ignored.
        } else {
            amessageprocessproc proc;
            {
                std::lock_guard g(proclock);
                proc = fmessageprocessproc;
            }
            // The handler gets the complete frame, header included, not the decoded payload. It
            // runs while fbusy is set, so a slow handler also holds up waitfornotbusy().
            if (proc)
                proc(this, frame);
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("zqclientconnectobject.packetdatareceived : ") + QString::fromLocal8Bit(e.what()), e);
    }
    fbusy = false;
}

void zqclientconnectobject::rewritequeuedssid()
{
    const QString ssid = OwnerEngine->getencryptedssid();
    for (auto* queue : {fprioritybuffer.get(), fsendbuffer.get()}) {
        // The lock is held over the whole loop so that positions stay valid while frames are
        // replaced. A queue that cannot be locked is left unchanged.
        if (!queue->Lock())
            continue;
        try {
            const int n = queue->DataQueue().size();
            for (int i = 0; i < n; ++i) {
                const QByteArray frame = queue->readdata(i);
                if (frame.size() < kFrameHeaderSize)
                    continue;
                const QString payload = vo::codepage::toText(framepayload(frame));
                const QByteArray changed = vo::codepage::toBytes(replacexmltag(payload, "ssid", ssid));
                // The header fields are hex text at fixed positions: "0A" at offset 2 is queue id
                // 10, and "01F4" at offset 9 is message number 500. They are carried over, so the
                // rebuilt frame keeps its identity and place in the queue.
                const quint8 queueid = quint8(frame.mid(2, 2).toUInt(nullptr, 16));
                const bool spool = frame[4] == '1';
                const quint16 msgno = quint16(frame.mid(9, 4).toUInt(nullptr, 16));
                queue->replacedata(i, packageVelmoracommsframe(changed, queueid, spool, msgno));
            }
        } catch (const std::exception& e) {
            report(QStringLiteral("zqclientconnectobject.packetdatareceived : ") + QString::fromLocal8Bit(e.what()), e);
        }
        // Placed after the catch, so an error in one frame does not leave the queue locked. Frames
        // after the failing one keep their old session id.
        queue->Unlock();
    }
}
