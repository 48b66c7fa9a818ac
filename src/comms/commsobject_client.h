#pragma once
// A self-healing TCP client connection that speaks the hub frame with any server,
// without the hub's log-on: one connection thread connects (to one host, or to a list
// of hosts tried at once, the first to connect winning), reconnects after failures,
// writes queued frames (priority queue first), replays an attached send spool, sends
// a heartbeat, hands every received frame whole to the owner, and can read a known
// number of raw bytes into a stream. Callbacks must not stop or destroy the object.

#include "comms/commsobject_frame.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class tfilespool;
template <typename T> class zqthreadsafequeue;
namespace vo::net {
class TcpClient;
class WakeEvent;
}

enum zqcclientconnectstatus : std::uint8_t {
    ccsconnect = 0,
    ccsconnected = 1,
    ccsfiledownload = 2,
    ccswaitforterminate = 3,
};

enum zqcclientconnectconnecttype : std::uint8_t { ccctsingle = 0, ccctmultiple = 1 };

using anotifysenderproc = std::function<void(void* sender)>;
// The owner's procedure for a received frame (header and payload).
using zqcommspacketrx = std::function<void(void* sender, const QByteArray& frame)>;
using zqcommspacketrxfunc = std::function<bool(void* sender, const QByteArray& frame)>;

// The hosts of a multi-host list: the values of the elements whose tag begins with
// "D" or "P", in order.
QStringList clientconnecthosts(const QString& hostlist);

class zqcclientconnectobj {
public:
    zqcclientconnectobj(acommserrorproc errorproc, const QString& servicename);
    ~zqcclientconnectobj();
    zqcclientconnectobj(const zqcclientconnectobj&) = delete;
    zqcclientconnectobj& operator=(const zqcclientconnectobj&) = delete;

    bool multihoststart(const QString& hostlist, quint16 port, const QString& binding);
    bool start(const QString& host, quint16 port, const QString& binding);
    void stop();

    void addsendmsg(const QString& text, bool highpriority, bool wake);
    void addsendmsg(const QByteArray& data, bool highpriority, bool wake);
    // Queues, behind the normal frames, the request after which the server sends
    // the raw download (set DownloadStream and DownloadSize first). The connection
    // starts reading the download right after this frame is on the wire, not
    // before, and writes nothing more until the download has ended: the bytes that
    // follow the request on the socket are the file's.
    void addfiledownloadmsg(const QString& text, bool wake);
    void addfiledownloadmsg(const QByteArray& data, bool wake);
    // Writes a frame header and then the bytes straight onto the current connection.
    void sendtunneldata(const QByteArray& data);
    // One framed message on a connection of its own; true when it was written.
    bool sendamessage(const QByteArray& data, const QString& host, quint16 port, const QString& binding);
    bool sendamessage(const QString& text, const QString& host, quint16 port, const QString& binding);
    // The same, then the payload of the first whole frame that comes back within
    // timeoutms; empty when none came.
    QByteArray sendaresponsemessage(const QByteArray& data, const QString& host, int timeoutms,
                                    const QString& binding, quint16 port);
    QString sendaresponsemessage(const QString& text, const QString& host, int timeoutms, const QString& binding,
                                 quint16 port);
    // Waits up to busywaitms while a received frame or a one-shot send is being
    // handled; true when still busy.
    bool waitfornotbusy();
    void forceheartbeat();
    bool activatefilespooler();
    void triggernextread();
    bool getconnected() const;
    bool IsActive() const { return fisconnected.load(); }
    zqcclientconnectstatus status() const { return connectstatus.load(); }
    QString ServiceName() const { return fservicename; }
    // The host the current connection went to.
    QString connectedhost() const;

    // --- settings; set before start ---
    std::atomic<int> FailTimeOutCount{-1};
    std::atomic<bool> heartbeat{false};
    std::atomic<std::uint32_t> Heartbeattime{300};  // in heartbeat units (seconds)
    std::atomic<tfilespool*> FileSpooler{nullptr};  // optional, owned by the caller
    bool DebugFlag = false;
    // The received frames (and OnFramesDelivered) are handed on by the
    // connection's thread itself, right after the read that completed them,
    // rather than by the decoder's thread: no hand-over and no wake-up of a
    // second thread per read. The connection then reads again only once the
    // owner has dealt with them.
    bool deliveronreadingthread = false;

    zqcommspacketrx ProcessMessageProc;
    zqcommspacketrxfunc ProcessMessageFunc;
    // Runs on the delivery thread after the frames that were waiting have been
    // handed to the procedures above, so an owner may keep the frames of one
    // read and act on them together (it runs also when stopping cut the
    // handing on short).
    anotifysenderproc OnFramesDelivered;
    anotifysenderproc OnConnect, OnDisconnect, OnConnectFail, OnFileDownloadProgress, OnFileDownloadFinished;
    // Runs on a multi-host try's own thread just before it connects to the host
    // (tests hold a try there to make its host answer late).
    std::function<void(const QString& host)> OnConnectTry;
    // Runs on the connection thread after each frame it has written (tests queue
    // frames there, as an owner's thread may while a flush runs).
    std::function<void(const QByteArray& frame)> OnFrameWritten;

    // --- raw download: the stream is the owner's and must outlive the download ---
    std::atomic<QByteArray*> DownloadStream{nullptr};
    std::atomic<std::uint64_t> DownloadSize{0};
    std::atomic<std::uint64_t> DownloadedBytes{0};
    std::atomic<bool> ForceCancel{false};
    std::atomic<bool> Drop{false};
    std::atomic<bool> closing{false};

    // --- time constants in milliseconds ---
    int reconnectdelayms = 30000;
    int faileddelayms = 1000;
    int idledelayms = 100;
    int workdelayms = 10;
    int connecttimeoutms = 10000;
    int flushlimitms = 5000;
    int downloadwaitms = 30000;
    int heartbeatunitms = 1000;
    int busywaitms = 10000;

private:
    using Clock = std::chrono::steady_clock;
    struct tryround;
    struct queuedframe {
        QByteArray bytes;
        bool startsdownload = false; // the raw download follows this frame
    };

    bool startthread(const QString& host, quint16 port, const QString& binding, zqcclientconnectconnecttype type);
    void executeconnection();
    void connectpass(int& delay, int& failedrounds);
    bool multiconnect();
    void connectedpass(int& delay);
    void filedownloadpass(int& delay);
    // True when it wrote a frame that starts the raw download; it stops there.
    bool flushqueue(zqthreadsafequeue<queuedframe>& queue);
    void replayspool();
    void closeclient();
    void onconnected();
    void ondisconnected();
    void deliver(const QByteArray& frame);
    void delivered();
    void report(const QString& text, const std::exception& e) const;
    void callnotify(const anotifysenderproc& proc, void* sender);
    void wake();
    void sleepfor(int delayms);
    bool running() const { return fisconnected.load() && !stopping.load(); }
    void writeframe(const QByteArray& frame);
    QByteArray nextframe(const QByteArray& data, const char* opname);
    // Connects a one-shot client and writes one frame; false (reported) on failure.
    bool oneshot(vo::net::TcpClient& client, const QByteArray& data, const QString& host, quint16 port,
                 const QString& binding, const char* opname);

    acommserrorproc ferrorproc;
    QString fservicename;
    QString fhost;
    quint16 fportno = 0;
    QString fbinding;
    zqcclientconnectconnecttype fconnecttype = ccctsingle;

    std::atomic<bool> fisconnected{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> fbusy{false};
    std::atomic<bool> fsendbusy{false};
    std::atomic<bool> fcommsactive{false};
    std::atomic<bool> flinkup{false};  // the published client is connected
    std::atomic<bool> ftriggerheartbeat{false};
    std::atomic<zqcclientconnectstatus> connectstatus{ccsconnect};
    Clock::time_point lasttx;

    std::thread fcommsthread;
    std::unique_ptr<vo::net::WakeEvent> stopwake;  // ends any socket wait at stop
    std::unique_ptr<vo::net::WakeEvent> sleepwake; // set by wake: ends a wait on input
    bool fwaitinput = false; // the connection's thread: the last pass went well, its wait watches the socket
    bool finputready = false; // the connection's thread: that wait ended with input on the socket
    std::mutex connectsleeplock;
    std::condition_variable connectsleepevent;
    bool sleepset = false;
    std::mutex fsendlock;
    mutable std::mutex fclientlock;  // guards ftcpclient (pointer) and fwinnerhost
    std::unique_ptr<vo::net::TcpClient> ftcpclient;
    QString fwinnerhost;
    std::vector<std::thread> ftries;
    std::unique_ptr<zqthreadsafequeue<queuedframe>> fsendbuffer, fprioritybuffer;
    std::unique_ptr<zqthreadsafequeue<queuedframe>> ftunnelbuffer;  // header and bytes of sendtunneldata
    std::unique_ptr<zqVelmoraServicePacketDecoder> packetdecoder;
    QByteArray freadbytes; // the connection's thread: what the last read got
    std::mutex fmsgnolock;
    quint16 msgnocnt = 0;
};
