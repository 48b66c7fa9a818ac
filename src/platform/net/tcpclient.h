#pragma once
// Blocking TCP client for a connection's own thread. Every wait goes through poll()
// together with a wake-up descriptor, so a stop request never waits for a read or a
// connect to time out. Failures are thrown as SocketError (on the connection thread
// only); its kind tells the connection logic how to react and its text is the one the
// connection shows and logs.

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>

namespace vo::net {

enum class ErrorKind {
    Reset,         // the peer reset the connection
    Aborted,       // the connection was aborted locally (network down, broken pipe)
    HostNotFound,  // the host name does not resolve
    ClosedByPeer,  // the peer closed the connection in order
    NotConnected,  // an operation on a client that is not connected
    Refused,       // nobody listens on the port
    TimedOut,      // connect, read or write did not complete in time
    Woken,         // the wake-up descriptor ended the wait (a stop request)
    Other,
};

// The text shown for a kind, with the system's detail appended where there is one.
QString errorText(ErrorKind kind, const QString& detail = QString());

class SocketError : public std::runtime_error {
public:
    SocketError(ErrorKind kind, const QString& text);
    ErrorKind kind() const { return m_kind; }
    QString text() const { return m_text; }

private:
    ErrorKind m_kind;
    QString m_text;
};

// A wake-up descriptor (eventfd): set() from any thread, waited on by poll().
// Stays set until reset(), like a manual-reset event.
class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void set();
    void reset();
    bool isSet() const;
    // Waits up to timeoutMs (negative: without limit); true when set.
    bool wait(int timeoutMs) const;
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

class TcpClient {
public:
    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // A set wake event ends any wait of this client with ErrorKind::Woken.
    void setWakeEvent(const WakeEvent* wake) { m_wake = wake; }
    void setOnConnected(std::function<void()> fn) { m_onConnected = std::move(fn); }
    void setOnDisconnected(std::function<void()> fn) { m_onDisconnected = std::move(fn); }

    // Connects to host:port; bindAddress (IPv4 text) fixes the local address when not
    // empty. Throws SocketError.
    void connect(const QString& host, quint16 port, const QString& bindAddress = QString(),
                 int timeoutMs = 10000);
    bool connected() const { return m_fd >= 0; }
    // Closes the socket; calls the disconnected procedure when it was connected.
    void disconnect();

    // True when input (or the peer's close) is waiting, after at most timeoutMs.
    bool readable(int timeoutMs = 0);
    // All input waiting now (possibly empty). Throws ClosedByPeer when the peer closed.
    // Input read is acknowledged to the peer at once.
    QByteArray readAvailable();
    // The same into into (emptied first), whose room is used again when no
    // one else shares it: a connection that reads all day need not allocate
    // a fresh array for every read. Empty when nothing was waiting.
    void readAvailable(QByteArray& into);
    // Bytes up to and including the first `stop` byte, waiting at most timeoutMs in all.
    // A line longer than maxBytes (stop byte included) is refused with ErrorKind::Other
    // before more than that is held.
    QByteArray readUntil(char stop, int timeoutMs, qsizetype maxBytes = kDefaultLineLimit);
    static constexpr qsizetype kDefaultLineLimit = 64 * 1024;
    // Exactly n bytes, waiting at most timeoutMs in all.
    QByteArray readExactly(qsizetype n, int timeoutMs);
    // Writes every byte, waiting at most timeoutMs in all.
    void writeAll(const QByteArray& data, int timeoutMs = 30000);
    // Drops whatever input is waiting; never throws.
    void discardInput();

    int descriptor() const { return m_fd; }

private:
    // poll() for `events` on the socket and the wake descriptor; false on time-out.
    bool waitFor(short events, int timeoutMs);
    [[noreturn]] void fail(ErrorKind kind, const QString& detail = QString());
    [[noreturn]] void failErrno(int err);
    qsizetype readSome(char* buf, qsizetype max, bool& closed);
    void acknowledge();
    // What readAvailable offers the first receive, and at most any later one.
    static constexpr qsizetype kReadChunk = 64 * 1024;
    static constexpr qsizetype kReadChunkLimit = 1024 * 1024;

    int m_fd = -1;
    const WakeEvent* m_wake = nullptr;
    QByteArray m_pending;  // read past a readUntil stop byte, served first
    std::function<void()> m_onConnected;
    std::function<void()> m_onDisconnected;
};

} // namespace vo::net
