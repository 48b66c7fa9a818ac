/*
 * Makes a non-blocking IPv4 socket look blocking: connects, reads and writes wait in poll() on the
 * socket and, when one is given, the wake descriptor. Bytes that readUntil() receives beyond its
 * stop byte stay in m_pending, where every later read looks first. The calls that may wait several
 * times turn their time limit into a deadline once, so that all their waits share it. Reported
 * errors leave through fail() or failErrno() as SocketError; a connection that was reset, aborted
 * or closed by the peer is closed here too before the caller sees the exception.
 */
#include "platform/net/tcpclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vo::net {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds left, cut towards zero and never negative: 1.7 ms left gives 1, a deadline
// already past gives 0. The zero matters because poll() takes a negative value as a wait without
// limit.
int remainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

} // namespace

QString errorText(ErrorKind kind, const QString& detail)
{
    // The socket error numbers are the ones the connection logic and the fault log
    // recognise; they stay the same on every platform.
    QString text;
    switch (kind) {
    case ErrorKind::Reset: text = QStringLiteral("Socket Error # 10054 Connection reset by peer."); break;
    case ErrorKind::Aborted: text = QStringLiteral("Socket Error # 10053 Software caused connection abort."); break;
    case ErrorKind::HostNotFound: text = QStringLiteral("Socket Error # 11001 Host not found."); break;
    case ErrorKind::ClosedByPeer: text = QStringLiteral("Connection Closed Gracefully."); break;
    case ErrorKind::NotConnected: text = QStringLiteral("Disconnected."); break;
    case ErrorKind::Refused: text = QStringLiteral("Socket Error # 10061 Connection refused."); break;
    case ErrorKind::TimedOut: text = QStringLiteral("Socket Error # 10060 Connection timed out."); break;
    case ErrorKind::Woken: text = QStringLiteral("Operation interrupted."); break;
    case ErrorKind::Other: text = QStringLiteral("Socket Error"); break;
    }
    // With a detail the result reads like "Socket Error (invalid bind address)"; the fixed text
    // stays in front, so it can still be matched.
    if (!detail.isEmpty())
        text += QStringLiteral(" (") + detail + QStringLiteral(")");
    return text;
}

SocketError::SocketError(ErrorKind kind, const QString& text)
    : std::runtime_error(text.toStdString()), m_kind(kind), m_text(text)
{
}

// ---------------------------------------------------------------------------------

WakeEvent::WakeEvent() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void WakeEvent::set()
{
    // An eventfd holds a counter and this adds one. A write refused because the counter is full
    // still leaves it above zero, so the event is set either way.
    quint64 one = 1;
    [[maybe_unused]] auto n = ::write(m_fd, &one, sizeof one);
}

void WakeEvent::reset()
{
    // One read sets the whole counter back to zero, however many set() calls came before. The
    // descriptor does not block, so with nothing set the read fails at once and changes nothing.
    quint64 value = 0;
    [[maybe_unused]] auto n = ::read(m_fd, &value, sizeof value);
}

bool WakeEvent::isSet() const { return wait(0); }

bool WakeEvent::wait(int timeoutMs) const
{
    pollfd p{m_fd, POLLIN, 0};
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // After a signal (EINTR) the loop polls again with the time that is left. Polling does not
        // read the counter, so one set() ends every wait until reset().
        int r = ::poll(&p, 1, timeoutMs < 0 ? -1 : remainingMs(deadline));
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// ---------------------------------------------------------------------------------

TcpClient::TcpClient() = default;

// Unlike disconnect(), this does not call the disconnected procedure.
TcpClient::~TcpClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void TcpClient::fail(ErrorKind kind, const QString& detail)
{
    throw SocketError(kind, errorText(kind, detail));
}

void TcpClient::failErrno(int err)
{
    // Several system errors fall together in Aborted and Other, so these two carry the system's
    // own words as detail. The number comes in as a parameter because closing the socket below may
    // change errno.
    ErrorKind kind = ErrorKind::Other;
    switch (err) {
    case ECONNRESET: kind = ErrorKind::Reset; break;
    case EPIPE:
    case ECONNABORTED:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH: kind = ErrorKind::Aborted; break;
    case ECONNREFUSED: kind = ErrorKind::Refused; break;
    case ETIMEDOUT: kind = ErrorKind::TimedOut; break;
    default: break;
    }
    QString detail = kind == ErrorKind::Other || kind == ErrorKind::Aborted
                         ? QString::fromLocal8Bit(std::strerror(err))
                         : QString();
    // The connection is gone in these cases, so the socket is closed and the disconnected
    // procedure runs before the exception is thrown. The other kinds leave the socket open.
    if (kind == ErrorKind::Reset || kind == ErrorKind::Aborted)
        disconnect();
    fail(kind, detail);
}

bool TcpClient::waitFor(short events, int timeoutMs)
{
    pollfd p[2] = {{m_fd, events, 0}, {m_wake ? m_wake->fd() : -1, POLLIN, 0}};
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int r = ::poll(p, m_wake ? 2 : 1, timeoutMs < 0 ? -1 : remainingMs(deadline));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            failErrno(errno);
        }
        if (r == 0)
            return false;
        // Looked at before the socket: when input and the wake event arrive together, the stop
        // request wins and the input stays in the socket.
        if (m_wake && (p[1].revents & POLLIN))
            fail(ErrorKind::Woken);
        // POLLERR and POLLHUP count as well, which poll() reports unasked; the caller's next
        // system call then finds the error or the end of input.
        return p[0].revents != 0;
    }
}

void TcpClient::connect(const QString& host, quint16 port, const QString& bindAddress, int timeoutMs)
{
    if (m_fd >= 0)
        disconnect();
    m_pending.clear();

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    QByteArray hostBytes = host.trimmed().toUtf8();
    QByteArray portText = QByteArray::number(port);
    int gai = ::getaddrinfo(hostBytes.constData(), portText.constData(), &hints, &found);
    if (gai != 0 || !found)
        fail(ErrorKind::HostNotFound);

    // Only the first address found is tried. It is copied out because the list is freed before the
    // socket is opened.
    sockaddr_in target{};
    std::memcpy(&target, found->ai_addr, sizeof target);
    ::freeaddrinfo(found);

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        failErrno(errno);
    // Stored before the connection stands because waitFor() and failErrno() work on m_fd.
    m_fd = fd;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    try {
        QString bind = bindAddress.trimmed();
        if (!bind.isEmpty()) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            if (::inet_pton(AF_INET, bind.toLatin1().constData(), &local.sin_addr) != 1)
                fail(ErrorKind::Other, QStringLiteral("invalid bind address"));
            if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
                failErrno(errno);
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            if (errno != EINPROGRESS)
                failErrno(errno);
            // A connect in progress makes the socket writable when it ends, whether it succeeded
            // or not. SO_ERROR then tells which: 0 means connected.
            if (!waitFor(POLLOUT, timeoutMs))
                fail(ErrorKind::TimedOut);
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0)
                failErrno(err);
        }
    } catch (...) {
        // failErrno() may already have closed the socket through disconnect(). m_fd is then -1,
        // and closing the old number again could hit a descriptor opened since by another thread.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        throw;
    }
    if (m_onConnected)
        m_onConnected();
}

void TcpClient::disconnect()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    // Cleared before the procedure runs, so that it sees connected() as false and a disconnect()
    // from inside it returns at once.
    m_fd = -1;
    m_pending.clear();
    if (m_onDisconnected)
        m_onDisconnected();
}

bool TcpClient::readable(int timeoutMs)
{
    if (m_fd < 0)
        fail(ErrorKind::NotConnected);
    // Bytes kept from an earlier read count as input; polling the socket alone could wait for data
    // that has already been received.
    if (!m_pending.isEmpty())
        return true;
    return waitFor(POLLIN, timeoutMs);
}

qsizetype TcpClient::readSome(char* buf, qsizetype max, bool& closed)
{
    // A result of 0 has two meanings: with closed set the peer has ended its side, without it
    // nothing is waiting now.
    closed = false;
    for (;;) {
        ssize_t n = ::recv(m_fd, buf, size_t(max), 0);
        if (n > 0)
            return n;
        if (n == 0) {
            closed = true;
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        failErrno(errno);
    }
}

QByteArray TcpClient::readAvailable()
{
    QByteArray out;
    readAvailable(out);
    return out;
}

void TcpClient::readAvailable(QByteArray& out)
{
    if (m_fd < 0)
        fail(ErrorKind::NotConnected);
    if (!m_pending.isEmpty()) {
        out = m_pending;
        m_pending.clear();
    } else {
        out.resize(0);
    }
    // The bytes go straight from the socket into the array handed back, with
    // room that grows while reads fill it; the first read takes all the room
    // the array already has. A read that comes back short has emptied the
    // socket, so no further call is made only to hear "nothing".
    qsizetype room = out.isDetached() ? qMax(kReadChunk, out.capacity() - out.size()) : kReadChunk;
    bool got = false;
    for (;;) {
        const qsizetype at = out.size();
        out.resize(at + room);
        bool closed = false;
        qsizetype n = 0;
        try {
            n = readSome(out.data() + at, room, closed);
        } catch (...) {
            // What came before a failed read is lost with it, as it always was.
            out.resize(0);
            throw;
        }
        out.resize(at + n);
        got = got || n > 0;
        if (closed) {
            if (!out.isEmpty()) {
                // Hand over what came before the close; the next read reports it.
                break;
            }
            disconnect();
            fail(ErrorKind::ClosedByPeer);
        }
        if (n < room)
            break;
        // The room doubles once reads keep filling it: 64 KiB, 64 KiB again, then 128, 256 and 512
        // KiB, and from there 1 MiB for each further read.
        room = qMin(qMax(room, out.size()), kReadChunkLimit);
    }
    if (got)
        acknowledge();
}

void TcpClient::acknowledge()
{
    // Acknowledged at once rather than after the delayed-acknowledgement
    // timer: a sender that holds a small write back until its last one is
    // acknowledged (Nagle's rule, the default of a TCP socket) would
    // otherwise send the rest of a burst tens of milliseconds late, and a
    // client that only receives has no reply of its own to carry the
    // acknowledgement. The kernel drops back to delayed acknowledgements by
    // itself, so it is asked again after every read.
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

QByteArray TcpClient::readUntil(char stop, int timeoutMs, qsizetype maxBytes)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto tooLong = [&] {
        fail(ErrorKind::Other, QStringLiteral("no end byte within %1 bytes").arg(maxBytes));
    };
    QByteArray got;
    for (;;) {
        // With "AB\nCD" pending and a newline as stop, "AB\n" is returned and "CD" stays for the
        // next read.
        qsizetype at = m_pending.indexOf(stop);
        if (at >= 0) {
            if (got.size() + at + 1 > maxBytes)
                tooLong();
            got += m_pending.left(at + 1);
            m_pending.remove(0, at + 1);
            return got;
        }
        // The part without a stop byte moves to got, so the next round searches new bytes only.
        got += m_pending;
        m_pending.clear();
        if (got.size() >= maxBytes)
            tooLong();
        if (!readable(remainingMs(deadline)))
            fail(ErrorKind::TimedOut);
        // Never more than the rest of the limit (and one byte to see it exceeded),
        // so a peer that sends without end cannot grow the line.
        char buf[4096];
        const qsizetype room = qMin<qsizetype>(qsizetype(sizeof buf), maxBytes - got.size() + 1);
        bool closed = false;
        const qsizetype n = readSome(buf, room, closed);
        // A line cut off by the close is dropped with the connection, unlike in readAvailable(),
        // which hands over what came first.
        if (closed) {
            disconnect();
            fail(ErrorKind::ClosedByPeer);
        }
        if (n > 0)
            acknowledge();
        m_pending.append(buf, n);
    }
}

QByteArray TcpClient::readExactly(qsizetype n, int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    QByteArray got;
    while (got.size() < n) {
        // The socket is read only when m_pending is used up. For 10 bytes with 4 pending, those 4
        // are taken first; if 20 more arrive, 6 complete the result and 14 stay pending.
        if (m_pending.isEmpty()) {
            if (!readable(remainingMs(deadline)))
                fail(ErrorKind::TimedOut);
            m_pending = readAvailable();
        }
        qsizetype take = qMin(n - got.size(), m_pending.size());
        got += m_pending.left(take);
        m_pending.remove(0, take);
    }
    return got;
}

void TcpClient::writeAll(const QByteArray& data, int timeoutMs)
{
    if (m_fd < 0)
        fail(ErrorKind::NotConnected);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    qsizetype done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into the error EPIPE, reported as
        // Aborted, where the signal SIGPIPE would by default end the process.
        ssize_t n = ::send(m_fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            failErrno(errno);
        // Reached when the send buffer is full, and the one place where a wake event is noticed.
        // On Woken or TimedOut a first part of the data may already have been sent.
        if (!waitFor(POLLOUT, remainingMs(deadline)))
            fail(ErrorKind::TimedOut);
    }
}

void TcpClient::discardInput()
{
    m_pending.clear();
    if (m_fd < 0)
        return;
    char buf[4096];
    for (;;) {
        ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        // A close or an error found here is not reported; it is left to the next read or write.
        return;
    }
}

} // namespace vo::net
