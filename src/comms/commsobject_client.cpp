/*
 * Keeps one framed TCP link to the hub alive on a thread of its own, and also offers one-shot
 * sends over short-lived sockets. Callers on other threads only put packed frames into queues and
 * wake the thread; the thread connects, writes the queues, replays spooled records, sends
 * heartbeats and feeds what it reads to a decoder, which hands back whole frames. Its loop runs
 * one pass per state, then sleeps for the delay that pass chose. Lost links lead back to the
 * connect state, where normal frames stay queued for the next link. Stopping sets the flag, wakes
 * every wait and then joins.
 */
#include "comms/commsobject_client.h"

#include <poll.h>

#include "comms/commsobject.h"
#include "comms/filespool.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_queue.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"
#include "platform/net/tcpclient.h"

#include <QTime>
#include <QtEndian>

#include <limits>
#include <stdexcept>

using vo::net::SocketError;
using vo::net::TcpClient;

namespace {

constexpr quint8 qlocalcomms = 0;
// The largest single read of a download, and so also the step at which progress is told and a
// cancel is noticed. A download of 150000 bytes is read as 65536, 65536 and 18928.
constexpr qsizetype kDownloadChunk = 64 * 1024;
// The room of the read array a connection keeps between reads.
constexpr qsizetype kKeptReadBytes = 512 * 1024;

QString timestamp()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz "));
}

} // namespace

// State shared by multiconnect and the threads of one round of tries. Each thread holds it through
// a shared pointer, because multiconnect returns at the first success while slower tries are still
// running. The lock guards the other three members.
struct zqcclientconnectobj::tryround {
    std::mutex lock;
    std::unique_ptr<TcpClient> winner;
    QString winnerhost;
    int active = 0;
};

// Collects the values of the tags whose names begin with D or P, in the order they appear:
// <D1>a</D1><X1>b</X1><P1>c</P1> gives a and c.
QStringList clientconnecthosts(const QString& hostlist)
{
    QStringList hosts;
    QString name;
    QString rest = hostlist;
    // Each round cuts the text behind the first closing tag, so the loop runs out of text by
    // itself; the guard bounds it for very long input.
    for (int guard = 0; guard < 10000; ++guard) {
        const QString value = getfirstxmltag(rest, name);
        if (name.isEmpty())
            break;
        if (name.startsWith(QLatin1Char('D')) || name.startsWith(QLatin1Char('P')))
            hosts << value;
        const QString close = QStringLiteral("</") + name + QLatin1Char('>');
        const qsizetype end = rest.indexOf(close);
        // Without a closing tag there is no place to go on from. The value just read has already
        // been judged and, if it is a host, kept.
        if (end < 0)
            break;
        rest = rest.mid(end + close.size());
    }
    return hosts;
}

// No thread is started here. The wake events and queues exist from the start, so stop and the send
// methods can be called before any start.
zqcclientconnectobj::zqcclientconnectobj(acommserrorproc errorproc, const QString& servicename)
    : ferrorproc(std::move(errorproc)),
      fservicename(servicename),
      stopwake(std::make_unique<vo::net::WakeEvent>()),
      sleepwake(std::make_unique<vo::net::WakeEvent>()),
      fsendbuffer(std::make_unique<zqthreadsafequeue<queuedframe>>()),
      fprioritybuffer(std::make_unique<zqthreadsafequeue<queuedframe>>()),
      ftunnelbuffer(std::make_unique<zqthreadsafequeue<queuedframe>>())
{
}

zqcclientconnectobj::~zqcclientconnectobj()
{
    // Set before stop, so that no send is queued and no new thread is started while the object
    // goes down. Destruction has to happen on a thread other than the connection thread, since
    // only there does stop join it.
    stopping = true;
    stop();
}

void zqcclientconnectobj::report(const QString& text, const std::exception& e) const
{
    // Called from catch blocks on the connection and try threads, where an exception leaving the
    // handler would end the program; whatever it throws is dropped.
    try {
        if (ferrorproc)
            ferrorproc(text, e);
    } catch (...) {
    }
}

// Runs an owner's handler and turns its exceptions into a report, so a failing handler does not
// break off the pass that called it. An empty handler is allowed.
void zqcclientconnectobj::callnotify(const anotifysenderproc& proc, void* sender)
{
    try {
        if (proc)
            proc(sender);
    } catch (const std::exception& e) {
        report(QStringLiteral("zqcclientconnectobj.notify : ") + QString::fromUtf8(e.what()), e);
    }
}

void zqcclientconnectobj::wake()
{
    {
        // Sleepers wait in one of two ways, so both are signalled: the flag with the condition
        // variable, and the wake event for a poll. The flag is set under the lock, so a wake
        // cannot slip in between a sleeper's check and its wait.
        std::lock_guard lock(connectsleeplock);
        sleepset = true;
    }
    sleepwake->set();
    connectsleepevent.notify_all();
}

void zqcclientconnectobj::triggernextread() { wake(); }

// Waits up to delayms between two passes, or until a wake or stop when delayms is negative. On a
// live link it polls the socket together with both wake events; otherwise it waits on the
// condition variable.
void zqcclientconnectobj::sleepfor(int delayms)
{
    // Connected, after a pass that went well: input that arrives ends the
    // wait as a wake does, so frames are handed on when they come rather than
    // at the next pass.
    vo::net::TcpClient* client = fwaitinput && connectstatus == ccsconnected ? ftcpclient.get() : nullptr;
    // Both flags count for one wait only. A pass that failed does not set fwaitinput again, so a
    // socket that keeps signalling an error cannot make the loop spin without delay.
    fwaitinput = false;
    finputready = false;
    if (client && client->connected() && delayms > 0) {
        {
            // A wake that came while the pass was running has already set the flag; the next pass
            // then starts without a wait.
            std::lock_guard lock(connectsleeplock);
            if (sleepset || !running())
                return;
        }
        pollfd fds[3] = {{client->descriptor(), POLLIN, 0}, {sleepwake->fd(), POLLIN, 0}, {stopwake->fd(), POLLIN, 0}};
        // An interrupted wait only brings the next pass sooner.
        if (::poll(fds, 3, delayms) > 0) {
            // A wake is cleared only once it has ended a wait: one set while
            // no wait was on ends the next one at once, an extra pass at most.
            if (fds[1].revents & POLLIN)
                sleepwake->reset();
            // The pass that follows reads without asking the socket again.
            finputready = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        }
        return;
    }
    std::unique_lock lock(connectsleeplock);
    // Testing the flag inside the wait covers spurious wake-ups as well as a wake sent before the
    // wait began.
    auto done = [this] { return sleepset || !running(); };
    if (delayms < 0)
        connectsleepevent.wait(lock, done);
    else
        connectsleepevent.wait_for(lock, std::chrono::milliseconds(delayms), done);
}

bool zqcclientconnectobj::multihoststart(const QString& hostlist, quint16 port, const QString& binding)
{
    // Unlike start, this one ends the running thread even when the host list is the same.
    stop();
    return startthread(hostlist, port, binding, ccctmultiple);
}

bool zqcclientconnectobj::start(const QString& host, quint16 port, const QString& binding)
{
    // fbinding stores "default" as an empty text, so the argument is brought to the same form
    // before it is compared.
    const QString bind = binding.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0 ? QString() : binding;
    // Asked for the link it already serves, the thread is left alone. True here says that the
    // thread is at work, not that the hub has been reached; getconnected tells that.
    if (fcommsthread.joinable() && fisconnected && fconnecttype == ccctsingle &&
        fhost.compare(host, Qt::CaseInsensitive) == 0 && fportno == port && fbinding == bind)
        return true;
    stop();
    return startthread(host, port, binding, ccctsingle);
}

bool zqcclientconnectobj::startthread(const QString& host, quint16 port, const QString& binding,
                                      zqcclientconnectconnecttype type)
{
    if (stopping)
        return false;
    fhost = host;
    fportno = port;
    fbinding = binding.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0 ? QString() : binding;
    fconnecttype = type;
    // The event is still set from the last stop, and the sockets watch it: left set, it would
    // break off the first connect.
    stopwake->reset();
    // Means that the thread is wanted, not that a link is up. It is set before the thread starts,
    // as the thread's loop depends on it, and taken back if the thread cannot be made.
    fisconnected = true;
    try {
        fcommsthread = std::thread([this] { executeconnection(); });
        return true;
    } catch (const std::exception& e) {
        fisconnected = false;
        report(QStringLiteral("zqcclientconnectobj.start : ") + QString::fromUtf8(e.what()), e);
        return false;
    }
}

void zqcclientconnectobj::stop()
{
    // The flag goes first, so that whatever the two signals wake finds the stop already in force.
    fisconnected = false;
    stopwake->set();
    wake();
    // A handler may call stop on the connection thread itself, where a join would wait for itself.
    // The join is skipped there, and the loop ends once the handler has returned.
    if (fcommsthread.joinable() && fcommsthread.get_id() != std::this_thread::get_id())
        fcommsthread.join();
}

void zqcclientconnectobj::addsendmsg(const QString& text, bool highpriority, bool wakeup)
{
    addsendmsg(vo::codepage::toBytes(text), highpriority, wakeup);
}

// Packs data into a wire frame with the next message number. The counter is shared with tunnel
// data and heartbeats, so they all use it under fmsgnolock. Packing errors are reported under the
// calling operation's name, and callers take an empty result as nothing to send.
QByteArray zqcclientconnectobj::nextframe(const QByteArray& data, const char* opname)
{
    std::lock_guard lock(fmsgnolock);
    return packageVelmoracommsmessage(data, qlocalcomms, false, msgnocnt, [this, opname](const QString& t) {
        report(QStringLiteral("zqcclientconnectobj.%1 : ").arg(QLatin1String(opname)) + t,
               std::runtime_error(t.toStdString()));
    });
}

void zqcclientconnectobj::addsendmsg(const QByteArray& data, bool highpriority, bool wakeup)
{
    // While shutting down, messages are dropped silently. Without a link they are still accepted:
    // normal ones wait for the next connection, priority ones are cleared when a connection ends.
    if (stopping || closing)
        return;
    const QByteArray frame = nextframe(data, "addsendmsg");
    if (frame.isEmpty())
        return;
    (highpriority ? fprioritybuffer : fsendbuffer)->write(queuedframe{frame, false});
    // Without a wake the frame goes out with the next pass, which lets a caller queue several and
    // wake the thread once.
    if (wakeup)
        wake();
}

void zqcclientconnectobj::addfiledownloadmsg(const QString& text, bool wakeup)
{
    addfiledownloadmsg(vo::codepage::toBytes(text), wakeup);
}

void zqcclientconnectobj::addfiledownloadmsg(const QByteArray& data, bool wakeup)
{
    if (stopping || closing)
        return;
    const QByteArray frame = nextframe(data, "addfiledownloadmsg");
    if (frame.isEmpty())
        return;
    // The frame itself carries the switch to raw reading, so the switch can come
    // neither before the request is written (a flush already running, or cut
    // short by its time limit) nor after other bytes were read as frames.
    fsendbuffer->write(queuedframe{frame, true});
    if (wakeup)
        wake();
}

void zqcclientconnectobj::sendtunneldata(const QByteArray& data)
{
    if (stopping || closing)
        return;
    try {
        QByteArray header;
        {
            // Only the header is built under the lock; joining it to the data needs no counter and
            // is done outside.
            std::lock_guard lock(fmsgnolock);
            header = packageVelmoracommsheader(data, qlocalcomms, false, msgnocnt);
        }
        if (header.isEmpty())
            return;
        // Written by the connection thread, the only one that touches the socket, at
        // once and ahead of the queues; its errors are handled there like any write's.
        ftunnelbuffer->write(queuedframe{header + data, false});
        wake();
    } catch (const std::exception& e) {
        report(QStringLiteral("zqcclientconnectobj.sendtunneldata : ") + QString::fromUtf8(e.what()), e);
    }
}

// Connects the caller's own socket, packs data and writes it, without touching the connection
// thread or its queues. The client stays open on success, so that the caller can still read an
// answer.
bool zqcclientconnectobj::oneshot(TcpClient& client, const QByteArray& data, const QString& host, quint16 port,
                                  const QString& binding, const char* opname)
{
    const QString bind = binding.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0 ? QString() : binding;
    try {
        // The inner block only adds "Open Connection : " to connect errors and throws them on; the
        // outer one reports everything and returns false.
        try {
            client.connect(host, port, bind, connecttimeoutms);
        } catch (const SocketError& e) {
            throw std::runtime_error(("Open Connection : " + e.text()).toStdString());
        }
        // Packed after the connect, so an unreachable host uses up no message number.
        const QByteArray frame = nextframe(data, opname);
        if (frame.isEmpty())
            return false;
        client.writeAll(frame);
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("zqcclientconnectobj.%1 : ").arg(QLatin1String(opname)) + QString::fromUtf8(e.what()), e);
        return false;
    }
}

bool zqcclientconnectobj::sendamessage(const QByteArray& data, const QString& host, quint16 port,
                                       const QString& binding)
{
    // Marks the send for waitfornotbusy, which the connection thread calls before it ends.
    fsendbusy = true;
    TcpClient client;
    const bool ok = oneshot(client, data, host, port, binding, "sendamessage");
    // Closing a TCP socket with unread input can reset the connection and cost the peer data that
    // was just sent, so the input is emptied first.
    client.discardInput();
    client.disconnect();
    fsendbusy = false;
    return ok;
}

bool zqcclientconnectobj::sendamessage(const QString& text, const QString& host, quint16 port,
                                       const QString& binding)
{
    return sendamessage(vo::codepage::toBytes(text), host, port, binding);
}

QByteArray zqcclientconnectobj::sendaresponsemessage(const QByteArray& data, const QString& host, int timeoutms,
                                                     const QString& binding, quint16 port)
{
    fsendbusy = true;
    QByteArray response;
    TcpClient client;
    // Taken before the connect, so the time spent connecting counts against timeoutms.
    const auto began = Clock::now();
    if (oneshot(client, data, host, port, binding, "sendaresponsemessage")) {
        try {
            // A decoder for this call alone, with no frame handler: in single-response mode the
            // answer is fetched from it after the loop.
            zqVelmoraServicePacketDecoder decoder(ferrorproc, {});
            decoder.setSingleResponsePacket(true);
            // Elapsed time is cut to whole seconds, so the wait runs past timeoutms: with 2500,
            // two seconds count as 2000 and go on, three count as 3000 and end it. With 5000 it
            // ends at six seconds.
            try {
                // Whole seconds since the start, as the wait is measured by the service too.
                while (!decoder.ResponseReceived() &&
                       std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count() * 1000 <=
                           timeoutms) {
                    if (client.readable(10))
                        decoder.addtobuffer(client.readAvailable());
                    else
                        std::this_thread::yield();
                }
            } catch (const SocketError& e) {
                // A server that answers and closes is the usual case: the answer that
                // came before the close is still taken below.
                if (!IsTCPConnecterror(e.text()))
                    report(QStringLiteral("zqcclientconnectobj.sendaresponsemessage : ") + e.text(), e);
            }
            // The decoder hands a whole frame over on its own thread.
            decoder.waitforemptyqueue();
            // Without a complete answer the result stays empty, the same as after a failed send.
            if (decoder.ResponseReceived())
                response = decoder.ResponseMessage();
        } catch (const std::exception& e) {
            report(QStringLiteral("zqcclientconnectobj.sendaresponsemessage : ") + QString::fromUtf8(e.what()), e);
        }
    }
    client.discardInput();
    client.disconnect();
    fsendbusy = false;
    return response;
}

QString zqcclientconnectobj::sendaresponsemessage(const QString& text, const QString& host, int timeoutms,
                                                  const QString& binding, quint16 port)
{
    return vo::codepage::toText(sendaresponsemessage(vo::codepage::toBytes(text), host, timeoutms, binding, port));
}

// Waits at most busywaitms for handlers and one-shot sends to finish. The result is true when
// something is still busy, that is, when the wait ran out.
bool zqcclientconnectobj::waitfornotbusy()
{
    const auto end = Clock::now() + std::chrono::milliseconds(busywaitms);
    while ((fbusy || fsendbusy) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return fbusy || fsendbusy;
}

void zqcclientconnectobj::forceheartbeat()
{
    // Set before the wake, so the woken pass sees it. It takes effect only on a live link with
    // heartbeat switched on; a new connect clears it.
    ftriggerheartbeat = true;
    wake();
}

// Only wakes the thread: every connected pass that is not cut short looks at the spool by itself.
bool zqcclientconnectobj::activatefilespooler()
{
    wake();
    return true;
}

bool zqcclientconnectobj::getconnected() const
{
    return fisconnected && flinkup;
}

QString zqcclientconnectobj::connectedhost() const
{
    // The host is changed together with the client under this lock. It is empty while no link is
    // held.
    std::lock_guard lock(fclientlock);
    return fwinnerhost;
}

// Receives each whole frame from the decoder. Both handlers are called when both are set, the
// function's result being ignored; if the first throws, the second is skipped for that frame and
// the error reported.
void zqcclientconnectobj::deliver(const QByteArray& frame)
{
    if (stopping || closing)
        return;
    // Raised for as long as the handlers run, so that the ending thread can wait for them in
    // waitfornotbusy.
    fbusy = true;
    try {
        if (ProcessMessageProc)
            ProcessMessageProc(this, frame);
        if (ProcessMessageFunc)
            (void)ProcessMessageFunc(this, frame);
    } catch (const std::exception& e) {
        report(QStringLiteral("zqcclientconnectobj.processmessage : ") + QString::fromUtf8(e.what()), e);
    }
    fbusy = false;
}

void zqcclientconnectobj::delivered()
{
    if (!OnFramesDelivered)
        return;
    fbusy = true;
    callnotify(OnFramesDelivered, this);
    fbusy = false;
}

void zqcclientconnectobj::onconnected()
{
    callnotify(OnConnect, this);
}

// Cleans up after a lost or closed link. It runs as the client's disconnect handler, and
// connectpass calls it directly when a link that was active ended without it.
void zqcclientconnectobj::ondisconnected()
{
    // Cleared first: connectpass tests this flag after closing the client, and so does not run the
    // clean-up and OnDisconnect twice.
    fcommsactive = false;
    if (packetdecoder) {
        // The half frame left from the old link must not be joined to the first bytes of the next.
        // Pausing and waiting come before the reset, so the buffer is not in use while it is
        // emptied.
        packetdecoder->setPaused(true);
        packetdecoder->waitfornotbufferbusy();
        packetdecoder->resetbuffer();
        packetdecoder->setPaused(false);
    }
    // Priority frames and tunnel data belong to the connection that is gone; normal
    // frames wait for the next.
    fprioritybuffer->clearqueue();
    ftunnelbuffer->clearqueue();
    callnotify(OnDisconnect, this);
}

void zqcclientconnectobj::closeclient()
{
    // The client is moved out under the lock but disconnected after its release. Disconnecting
    // runs the owner's OnDisconnect, which may ask for connectedhost and would then wait for the
    // same lock.
    std::unique_ptr<TcpClient> client;
    flinkup = false;
    {
        std::lock_guard lock(fclientlock);
        client = std::move(ftcpclient);
        fwinnerhost.clear();
    }
    if (client) {
        client->discardInput();
        client->disconnect();  // runs the disconnected handler when it was connected
    }
}

// Writes one frame whole or throws. Callers hold fsendlock, and OnFrameWritten, told only after a
// complete write, runs under it too.
void zqcclientconnectobj::writeframe(const QByteArray& frame)
{
    TcpClient* client = ftcpclient.get();
    if (!client)
        throw SocketError(vo::net::ErrorKind::NotConnected, vo::net::errorText(vo::net::ErrorKind::NotConnected));
    client->writeAll(frame);
    if (OnFrameWritten)
        OnFrameWritten(frame);
}

// Body of the connection thread. It makes the decoder, runs one pass per state until stopped, then
// takes everything down in an order that leaves no thread or handler using what has gone.
void zqcclientconnectobj::executeconnection()
{
    int delay = reconnectdelayms;
    int failedrounds = 0;
    try {
        packetdecoder = std::make_unique<zqVelmoraServicePacketDecoder>(
            ferrorproc, [this](const QByteArray& frame) { deliver(frame); }, [this] { delivered(); },
            deliveronreadingthread);
        packetdecoder->debugflag = DebugFlag;
        connectstatus = ccsconnect;
        // A multi-host start with no usable host does not end the thread. The owner is told, and
        // the thread then sleeps until it is stopped.
        if (fconnecttype == ccctmultiple && clientconnecthosts(fhost).isEmpty()) {
            const QString msg = QStringLiteral("No Hosts Found [") + fhost + QLatin1Char(']');
            report(QStringLiteral("zqcclientconnectobj.executeconnection ccctmultiple : ") + msg,
                   std::runtime_error(msg.toStdString()));
            callnotify(OnConnectFail, this);
            connectstatus = ccswaitforterminate;
        }
        while (running()) {
            {
                // Cleared before the pass rather than after it, so that a wake arriving during the
                // pass still cuts the following sleep short.
                std::lock_guard lock(connectsleeplock);
                sleepset = false;
            }
            switch (connectstatus.load()) {
            case ccsconnect:
                connectpass(delay, failedrounds);
                break;
            case ccsconnected:
                connectedpass(delay);
                break;
            case ccsfiledownload:
                filedownloadpass(delay);
                break;
            case ccswaitforterminate:
                // A negative delay sleeps until a wake or a stop; a plain wake leads straight back
                // here.
                delay = -1;
                break;
            }
            if (!running())
                break;
            sleepfor(delay);
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("zqcclientconnectobj.executeconnection Main Loop : ") + QString::fromUtf8(e.what()), e);
    }
    // Also reached after an error in the loop, so the flag is taken back here too; otherwise start
    // would take this ended thread for a working one.
    fisconnected = false;
    try {
        if (packetdecoder)
            packetdecoder->setPaused(true);
        closeclient();
        // Ends connects still in progress, so that joining the try threads does not have to sit
        // out the connect timeout. They use this object and have to be gone before the thread
        // ends.
        stopwake->set();
        for (std::thread& t : ftries)
            if (t.joinable())
                t.join();
        ftries.clear();
        if (packetdecoder) {
            // Bytes not yet decoded are thrown away, whole frames already queued are waited for,
            // and only then is the decoder destroyed.
            packetdecoder->waitfornotbufferbusy();
            packetdecoder->resetbuffer();
            packetdecoder->waitforemptyqueue();
            packetdecoder.reset();
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("zqcclientconnectobj.executeconnection : ") + QString::fromUtf8(e.what()), e);
    }
    if (waitfornotbusy())
        report(QStringLiteral("zqcconnectobj.executeconnection Timeout waiting for package process"),
               std::runtime_error("timeout"));
}

void zqcclientconnectobj::connectpass(int& delay, int& failedrounds)
{
    // A failed round, counted while a fail count is set; past the count the owner is told.
    auto countfailedround = [&] {
        // A negative count switches counting off: the long delay stays and OnConnectFail is not
        // raised for failed rounds.
        if (FailTimeOutCount < 0)
            return;
        delay = faileddelayms;
        // With a count of 3, rounds one to three are followed by faileddelayms; the fourth tells
        // the owner, starts the count again and goes back to the long delay.
        if (++failedrounds > FailTimeOutCount) {
            callnotify(OnConnectFail, this);
            failedrounds = 0;
            delay = reconnectdelayms;
        }
    };
    delay = reconnectdelayms;
    Drop = false;
    // Whatever is left of the old link goes first. Its disconnect handler normally does the
    // clean-up; the test below catches a link for which it did not run.
    closeclient();
    if (fcommsactive)
        ondisconnected();
    ftriggerheartbeat = false;
    try {
        if (fconnecttype == ccctsingle) {
            // Connected before it is published, so other threads only ever see a
            // client that is connected or closed.
            auto client = std::make_unique<TcpClient>();
            client->setWakeEvent(stopwake.get());
            client->connect(fhost, fportno, fbinding, connecttimeoutms);
            client->setOnDisconnected([this] { ondisconnected(); });
            {
                std::lock_guard lock(fclientlock);
                ftcpclient = std::move(client);
                fwinnerhost = fhost;
            }
            // Raised before OnConnect, so a handler that asks getconnected is told true.
            flinkup = true;
            onconnected();
        } else if (multiconnect()) {
            flinkup = true;
            onconnected();
        }
        if (!running())
            return;
        // Tested again after the owner's handler, as the link may have gone while it ran. Only
        // here does the state move on to connected, and the count of failed rounds starts afresh.
        if (ftcpclient && ftcpclient->connected()) {
            connectstatus = ccsconnected;
            fcommsactive = true;
            lasttx = Clock::now();
            delay = workdelayms;
            failedrounds = 0;
            fwaitinput = true;
            return;
        }
        // Reached when no host of the round answered, or when the link was lost before it could be
        // used; both count as a failed round.
        closeclient();
        countfailedround();
    } catch (const SocketError& e) {
        {
            std::lock_guard lock(fclientlock);
            ftcpclient.reset();
        }
        // A single host that cannot be reached is tried again after the long delay;
        // only multi-host rounds are counted. A stop ends a connect with Woken.
        if (IsTCPConnecterror(e.text()))
            vo::debuglog::message(timestamp() + QStringLiteral("zqcclientconnectobj.executeconnection ccsconnect : ") +
                                  e.text());
        else if (e.kind() != vo::net::ErrorKind::Woken || running())
            report(QStringLiteral("zqcclientconnectobj.executeconnection ccsconnect : ") + e.text(), e);
    } catch (const std::exception& e) {
        report(QStringLiteral("zqcclientconnectobj.executeconnection ccsconnect : ") + QString::fromUtf8(e.what()), e);
    }
}

// Tries all hosts at once, each on its own thread, and takes over the first that connects. Returns
// false when every try failed or a stop came first.
bool zqcclientconnectobj::multiconnect()
{
    // Slow tries of the last round may still be connecting. They are joined before new ones start,
    // so rounds do not pile up threads.
    for (std::thread& t : ftries)
        if (t.joinable())
            t.join();
    ftries.clear();
    auto round = std::make_shared<tryround>();
    for (const QString& host : clientconnecthosts(fhost)) {
        {
            std::lock_guard lock(round->lock);
            if (round->winner)
                break;
            // Counted before the thread exists, so the wait below cannot find zero while a try has
            // yet to begin.
            ++round->active;
        }
        ftries.emplace_back([this, round, host] {
            auto client = std::make_unique<TcpClient>();
            client->setWakeEvent(stopwake.get());
            try {
                bool go = false;
                {
                    // Asked again on the thread itself, since a stop or another host's success may
                    // have come before it got to run.
                    std::lock_guard lock(round->lock);
                    go = running() && !round->winner;
                }
                if (go) {
                    if (OnConnectTry)
                        OnConnectTry(host);
                    // No binding is passed here: fbinding applies to single-host connections only.
                    client->connect(host, fportno, QString(), connecttimeoutms);
                }
            } catch (const SocketError& e) {
                // Hosts that cannot be reached are expected in a round and stay silent, as does a
                // connect ended by a stop. Other errors are reported with the host's name.
                if (!IsTCPConnecterror(e.text()) && e.kind() != vo::net::ErrorKind::Woken)
                    report(QStringLiteral("zqcclientconnectobj.tryconnection [") + host +
                               QStringLiteral("] Connect Fail : ") + e.text(),
                           e);
            } catch (const std::exception& e) {
                report(QStringLiteral("zqcclientconnectobj.tryconnection [") + host + QStringLiteral("] Connect Fail : ") +
                           QString::fromUtf8(e.what()),
                       e);
            }
            // Held to the end of the thread's work, so that choosing the winner and lowering the
            // count appear to the waiting loop as one step.
            std::lock_guard lock(round->lock);
            if (client->connected() && !round->winner && running()) {
                round->winner = std::move(client);
                round->winnerhost = host;
            }
            --round->active;
            // A later success is closed here, as the client goes.
        });
    }
    for (;;) {
        {
            std::lock_guard lock(round->lock);
            if (round->winner || round->active == 0 || !running())
                break;
        }
        // Polls at idledelayms but at least every 100 ms, which bounds how long a success or a
        // stop goes unnoticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(idledelayms, 100)));
    }
    std::lock_guard lock(round->lock);
    if (!round->winner)
        return false;
    // Set only on the client that is taken over, so a try that loses the race can close its socket
    // without clearing the queues of the live link.
    round->winner->setOnDisconnected([this] { ondisconnected(); });
    std::lock_guard clientlock(fclientlock);
    ftcpclient = std::move(round->winner);
    fwinnerhost = round->winnerhost;
    return true;
}

// Writes queued frames to the link and returns true once a download request has gone out. The
// caller must then stop framed traffic, and frames behind the request stay queued until the
// download is over.
bool zqcclientconnectobj::flushqueue(zqthreadsafequeue<queuedframe>& queue)
{
    // Only as many frames as were waiting at the start are written, and only within flushlimitms,
    // so busy senders cannot keep a pass from reading or from the other queues.
    const int n = queue.count();
    const auto began = Clock::now();
    std::lock_guard lock(fsendlock);
    for (int written = 0; written < n && queue.count() > 0 && running() &&
                          Clock::now() - began < std::chrono::milliseconds(flushlimitms);
         ++written) {
        // Taken off the queue only after the write. When the write throws, a normal frame is still
        // at the head and is sent again, whole, over the next link.
        const queuedframe frame = queue.peek();
        writeframe(frame.bytes);
        queue.pop();
        if (frame.startsdownload) {
            connectstatus = ccsfiledownload;
            return true;
        }
    }
    return false;
}

// Sends records kept in the spool over the live link, a batch per pass. The batch is confirmed
// only when all of it was written; a lost link or a stop takes the read back instead.
void zqcclientconnectobj::replayspool()
{
    tfilespool* spool = FileSpooler;
    if (!spool || spool->getnextsize() <= 0)
        return;
    int count = 0;
    QByteArray records;
    spool->getnextrecords(count, records);
    if (records.isEmpty())
        return;
    bool complete = true;
    try {
        std::lock_guard lock(fsendlock);
        qsizetype pos = 0;
        while (records.size() - pos >= 4) {
            // Each record is a four-byte little-endian length followed by that many bytes. A
            // length of 3 at position 0 moves pos to 4, takes bytes 4 to 6 and leaves pos at 7.
            const qint32 len = qFromLittleEndian<qint32>(reinterpret_cast<const uchar*>(records.constData() + pos));
            pos += 4;
            // Checked against what is left, so a damaged length neither runs past the end nor
            // sends a shortened frame. Records before it have already been written.
            if (len < 0 || len > records.size() - pos)
                throw std::length_error("Invalid File Spool Size");
            if (!running()) {
                complete = false;
                break;
            }
            writeframe(records.mid(pos, len));
            pos += len;
        }
    } catch (const SocketError&) {
        // The batch is not confirmed, and the error goes on to connectedpass, which decides
        // whether to reconnect.
        spool->resetlastread();
        throw;
    } catch (const std::length_error& e) {
        // A damaged file would be replayed, its good part again and again: it is set
        // aside under another name, kept but never replayed.
        spool->writeerror(QStringLiteral("zqcclientconnectobj.executeconnection Spool : ") +
                                QString::fromUtf8(e.what()));
        spool->setasidelastread();
        report(QStringLiteral("zqcclientconnectobj.executeconnection Spool : ") + QString::fromUtf8(e.what()), e);
        return;
    }
    if (complete)
        spool->clearlastread();
    else
        spool->resetlastread();
    // Replayed records count as traffic and put off the next heartbeat.
    lasttx = Clock::now();
}

// One round on a live link: read first, then write tunnel data, priority frames and normal frames,
// then the spool, and last a heartbeat if the link has been quiet. The delay starts as the idle
// one and is shortened when bytes or frames have moved.
void zqcclientconnectobj::connectedpass(int& delay)
{
    delay = idledelayms;
    try {
        // An owner's request to drop the link is used up here. The state stays connected, so the
        // next pass finds no client and takes the error path below.
        if (Drop) {
            Drop = false;
            closeclient();
            delay = workdelayms;
            return;
        }
        TcpClient* client = ftcpclient.get();
        if (!client)
            throw SocketError(vo::net::ErrorKind::NotConnected, vo::net::errorText(vo::net::ErrorKind::NotConnected));
        // When the sleep ended because of the socket, its finding is used in place of another
        // query. It holds for this pass only.
        const bool input = finputready || client->readable(0);
        finputready = false;
        if (input) {
            client->readAvailable(freadbytes);
            if (!freadbytes.isEmpty() && packetdecoder)
                packetdecoder->addtobuffer(freadbytes);
            // The room is kept for the next read, unless a burst made it large.
            if (freadbytes.capacity() > kKeptReadBytes)
                freadbytes = QByteArray();
            delay = workdelayms;
        }
        if (ftunnelbuffer->count() > 0) {
            // The result can be ignored here and for the priority queue: download requests are put
            // into the normal queue only.
            flushqueue(*ftunnelbuffer);
            ftunnelbuffer->truncate();
            lasttx = Clock::now();
            delay = workdelayms;
        }
        if (fprioritybuffer->count() > 0) {
            flushqueue(*fprioritybuffer);
            fprioritybuffer->truncate();
            lasttx = Clock::now();
            delay = workdelayms;
        }
        if (fsendbuffer->count() > 0) {
            // The state has already been switched when this is true; what remains is to leave
            // before the spool or a heartbeat writes to the link.
            const bool download = flushqueue(*fsendbuffer);
            fsendbuffer->truncate();
            lasttx = Clock::now();
            delay = workdelayms;
            if (download) {
                // Nothing more is written or read as frames: the download comes next.
                delay = 0;
                return;
            }
        }
        replayspool();
        if (heartbeat) {
            // Quiet time is counted in whole units, with at least 1 ms to a unit so the division
            // is defined. With a unit of 1000 and a heartbeat time of 60, 60999 ms gives 60 and
            // sends nothing; 61000 gives 61 and sends.
            const auto units = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lasttx).count() /
                               std::max(1, heartbeatunitms);
            if (ftriggerheartbeat || units > qint64(Heartbeattime.load())) {
                ftriggerheartbeat = false;
                // The frame is packed in its own block, so the counter's lock is released before
                // the send lock is taken and the two are not held together.
                QByteArray frame;
                {
                    std::lock_guard lock(fmsgnolock);
                    frame = packageVelmoracommsmessage(QStringLiteral("H^B"), qlocalcomms, false, msgnocnt);
                }
                std::lock_guard lock(fsendlock);
                writeframe(frame);
                lasttx = Clock::now();
            }
        }
        // Reached only when the whole pass went well, which allows the coming sleep to watch the
        // socket.
        fwaitinput = true;
    } catch (const SocketError& e) {
        // A broken link goes back to connecting after a short delay, and connectpass then closes
        // the client. Any other error is reported, and the link is kept and tried again.
        if (IsTCPConnecterror(e.text())) {
            connectstatus = ccsconnect;
            delay = workdelayms;
            vo::debuglog::message(timestamp() + QStringLiteral("(*) zqcclientconnectobj.executeconnection Connected : ") +
                                  e.text());
        } else {
            report(QStringLiteral("zqcclientconnectobj.executeconnection Connected : ") + e.text(), e);
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("zqcclientconnectobj.executeconnection Connected : ") + QString::fromUtf8(e.what()), e);
    }
}

// Reads DownloadSize raw bytes from the link into the owner's DownloadStream. Stream, size and
// finish handler have to be set before the request is queued, as this pass follows right after the
// request is written.
void zqcclientconnectobj::filedownloadpass(int& delay)
{
    delay = workdelayms;
    QByteArray* stream = DownloadStream;
    const std::uint64_t size = DownloadSize;
    // With no target, no size or nobody to tell, nothing is read raw and the link goes back to
    // frames.
    if (!stream || size == 0 || !OnFileDownloadFinished) {
        connectstatus = ccsconnected;
        return;
    }
    try {
        TcpClient* client = ftcpclient.get();
        if (!client)
            throw SocketError(vo::net::ErrorKind::NotConnected, vo::net::errorText(vo::net::ErrorKind::NotConnected));
        // The file is held in one memory block, so sizes above the largest int are refused before
        // any byte is read; the failure is told through OnConnectFail.
        if (size > std::uint64_t(std::numeric_limits<int>::max()))
            throw std::length_error("download too large for memory");
        stream->clear();
        DownloadedBytes = 0;
        std::uint64_t done = 0;
        while (done < size) {
            const qsizetype n = qsizetype(std::min<std::uint64_t>(kDownloadChunk, size - done));
            stream->append(client->readExactly(n, downloadwaitms));
            done += std::uint64_t(n);
            // Reading the request also clears it, so one cancel ends one download. It is looked at
            // after each chunk, so at least one chunk is read first.
            if (ForceCancel.exchange(false)) {
                vo::debuglog::message(QStringLiteral("zqcclientconnectobj ABORT"));
                // The rest of the file is still on its way and would be taken for frames, so the
                // link itself has to be given up.
                closeclient();
                throw SocketError(vo::net::ErrorKind::Aborted,
                                  vo::net::errorText(vo::net::ErrorKind::Aborted, QStringLiteral("zqcclientconnectobj ABORT")));
            }
            // Updated before the call, so the progress handler reads the count that includes this
            // chunk.
            DownloadedBytes = done;
            callnotify(OnFileDownloadProgress, this);
        }
        // Called with no sender, while progress passes this object. The state returns to frames
        // only after the handler has run.
        callnotify(OnFileDownloadFinished, nullptr);
        connectstatus = ccsconnected;
        lasttx = Clock::now();
    } catch (const SocketError& e) {
        // The missing sender tells a failed download from a failed connect, for which the same
        // handler gets this object.
        callnotify(OnConnectFail, nullptr);
        if (IsTCPConnecterror(e.text())) {
            connectstatus = ccsconnect;
            vo::debuglog::message(timestamp() +
                                  QStringLiteral("(*) zqcclientconnectobj.executeconnection ccsfiledownload : ") + e.text());
        } else {
            // Back to framed reading, the failure told, rather than taking later frames as file bytes.
            connectstatus = ccsconnected;
            report(QStringLiteral("zqcclientconnectobj.executeconnection ccsfiledownload : ") + e.text(), e);
        }
    } catch (const std::exception& e) {
        callnotify(OnConnectFail, nullptr);
        connectstatus = ccsconnected;
        report(QStringLiteral("zqcclientconnectobj.executeconnection ccsfiledownload : ") + QString::fromUtf8(e.what()), e);
    }
}
