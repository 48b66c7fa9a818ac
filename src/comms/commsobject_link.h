#pragma once
// One TCP connection of the communications engine to the message hub: a thread with
// a small state machine (connect, machine id, bind, log-on, connected), send queues,
// heartbeats and reconnects. Handshake frames are consumed here; every other frame
// goes to ProcessMessageProc on the decoder's thread.

#include "comms/commsobject.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class tsimpleexecthread;
template <typename T> class zqthreadsafequeue;
namespace vo::net {
class TcpClient;
class WakeEvent;
}

class zqclientconnectobject {
public:
    using amessageprocessproc = std::function<void(zqclientconnectobject* sender, const QByteArray& frame)>;
    using anotifyproc = std::function<void(zqclientconnectobject* sender)>;

    zqclientconnectobject(zqcommsengineintf* owner, acommserrorproc errorproc);
    ~zqclientconnectobject();
    zqclientconnectobject(const zqclientconnectobject&) = delete;
    zqclientconnectobject& operator=(const zqclientconnectobject&) = delete;

    bool start();
    void stop();

    void addsendmsg(const QString& text, bool highpriority = false, bool wake = true);
    void addsendmsg(const QByteArray& bytes, bool highpriority = false, bool wake = true);
    void forceheartbeat();
    void triggernextread();
    bool waitforemptybuffers();
    // True when still busy after the wait.
    bool waitfornotbusy();
    void clearsendqueues();

    zqclientconnectobjecttype ConnectionType() const { return fclientconnecttype; }
    void setConnectionType(zqclientconnectobjecttype value) { fclientconnecttype = value; }
    bool IsStarted() const { return fisconnected; }
    bool closing() const { return fclosing; }
    void setclosing(bool value) { fclosing = value; }
    bool disconnect() const { return fdisconnect; }
    void setdisconnect(bool value);
    zqcclientconnectobjstatus ConnectStatus() const { return connectstatus; }
    bool CommsEstablished() const { return fcommsactive; }
    int SendBufferCount() const;
    int PriorityBufferCount() const;

    void setProcessMessageProc(amessageprocessproc proc);
    void setOnConnect(anotifyproc proc);
    void setOnDisconnect(anotifyproc proc);

    zqcommsengineintf* OwnerEngine = nullptr;

    // Time constants in milliseconds; tests shorten them.
    int heartbeattime = defaultheartbeattime * 1000;
    int machineidresulttime = defaultmachineidresult * 1000;
    int bindresulttime = defaultbindresult * 1000;
    int loginresulttime = 30000;
    int idlewait = 30000;        // unreachable, sleeping, data link without comms
    int retrywait = 2000;        // command link retry while comms are active
    int resetwaittime = 30000;   // refused data bind, failed re-log-on
    int sendmaxtime = sendmaxtimeout * 1000;
    int connecttimeout = 10000;
    int logoffpause = 100;
    int waitlimit = 10000;
    // A route that died without a reset (a cable pulled, a NAT entry dropped)
    // answers nothing, and the hub answers no heartbeat: the kernel gives the
    // link up once keepalive probes (after keepaliveidle s of silence, every
    // keepaliveinterval s, keepalivecount of them) or sent data stay
    // unacknowledged for usertimeout ms.
    int keepaliveidle = 30;
    int keepaliveinterval = 10;
    int keepalivecount = 6;
    int usertimeout = 90000;

    // The socket of the connection being made, for OnConnect only (it runs on
    // the connection thread, the one thread that touches the socket).
    int socketdescriptor() const;

private:
    void executeconnection();
    void runstep(int& portindex, int portcount, int& failcount);
    void connectfailed(const QString& message, int& portindex, int portcount, int& failcount);
    void packetdatareceived(const QByteArray& frame);
    void disconnectedhandler();
    void logonlost();
    void guardroute();
    void doread();
    void send(const QString& payload);
    int flush(zqthreadsafequeue<QByteArray>& queue);
    QString bindfields() const;
    void refuse(const QString& text);
    void rewritequeuedssid();
    void wakethread();
    void report(const QString& text, const std::exception& e) const;
    void debugerror(const QString& text) const;
    qint64 nowms() const;

    acommserrorproc ferrorproc;
    std::atomic<zqclientconnectobjecttype> fclientconnecttype{ccotunknown};
    QString fhost, fportnos, fbinding;

    std::atomic<bool> fisconnected{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> fclosing{false};
    std::atomic<bool> fdisconnect{false};
    std::atomic<bool> fcommsactive{false};
    std::atomic<bool> ftriggerheartbeat{false};
    std::atomic<bool> waitforterminate{false};
    std::atomic<bool> fbusy{false};
    std::atomic<bool> fsendbusy{false};
    std::atomic<bool> fending{false};
    std::atomic<bool> fconnectnow{false};      // connect at the next pass, whatever the round's time
    std::atomic<bool> flogonstands{false};     // this TCP connection carries a log-on (command role)
    std::atomic<int> fquickretries{0};         // fast rounds left after a log-on was lost
    std::atomic<qint64> connectnotbefore{0};   // a failed round's next connect, in nowms()

    std::atomic<zqcclientconnectobjstatus> connectstatus{ccosconnect};
    std::atomic<zqcclientconnectobjstatus> resetstatus{ccosconnect};
    std::atomic<int> waitamount{30000};
    std::atomic<int> resetwait{30000};
    std::atomic<qint64> lastrx{0};
    std::atomic<qint64> lasttx{0};
    std::atomic<qint64> stepstarted{0};  // when the awaited request went out

    std::mutex connectsleeplock;
    std::unique_ptr<vo::net::WakeEvent> connectsleepevent;
    std::unique_ptr<vo::net::WakeEvent> stopevent;  // ends a connect in progress: set by a stop only
    std::unique_ptr<tsimpleexecthread> fcommsthread;
    std::unique_ptr<vo::net::TcpClient> ftcpclient;
    std::unique_ptr<zqthreadsafequeue<QByteArray>> fsendbuffer;
    std::unique_ptr<zqthreadsafequeue<QByteArray>> fprioritybuffer;
    std::unique_ptr<zqVelmoraServicePacketDecoder> packetdecoder;

    mutable std::mutex proclock;
    amessageprocessproc fmessageprocessproc;
    anotifyproc fonconnectproc;
    anotifyproc fondisconnectproc;

    std::mutex msgnolock;
    quint16 msgnocnt = 0;
    std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
};
