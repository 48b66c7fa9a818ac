/*
 * Runs a small TCP server on a worker thread that records the frames its clients send and plays
 * back scripted bytes. The constructor opens the listener and starts run(), which polls, accepts,
 * passes received bytes to parse() and then handles what the test has queued. Test threads reach
 * the worker through the outbox, the reply map and the drop flag, all under m_mutex, and read the
 * frame record the same way. The destructor wakes the worker through a pipe and joins it before
 * closing the shared descriptors.
 */
#include "support/fakeframeserver.h"

#include "support/fakeside.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

FakeFrameServer::FakeFrameServer(const QString& address, quint16 port, int acceptDelayMs)
    : m_address(address), m_acceptDelayMs(acceptDelayMs)
{
    // Backlog 0: one waiting connection fills the accept queue.
    m_listen = fakeListen(address.toLatin1().constData(), port, 0, m_port);
    // No thread is started then, which the destructor's joinable() check allows for.
    if (m_listen < 0)
        return;
    if (acceptDelayMs > 0) {
        // A connection of our own waits in the accept queue, so a client's handshake
        // is not answered until it is taken away.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(m_port);
        ::inet_pton(AF_INET, address.toLatin1().constData(), &addr.sin_addr);
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(m_filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    // Without a pipe, poll skips the negative descriptor and the worker ends through m_stop after
    // its 10 ms wait.
    if (::pipe(m_wake) != 0) m_wake[0] = m_wake[1] = -1;
    // Started last, because run() uses the listener, the filler and the pipe set up above.
    m_thread = std::thread([this] { run(); });
}

FakeFrameServer::~FakeFrameServer()
{
    m_stop = true;
    if (m_wake[1] >= 0) {
        const char c = 1;
        (void)!::write(m_wake[1], &c, 1);
    }
    // Joined before the closes below: the worker polls these descriptors and may close m_filler
    // itself.
    if (m_thread.joinable()) m_thread.join();
    if (m_filler >= 0) ::close(m_filler);
    if (m_listen >= 0) ::close(m_listen);
    if (m_wake[0] >= 0) ::close(m_wake[0]);
    if (m_wake[1] >= 0) ::close(m_wake[1]);
}

std::vector<FakeFrameServer::Frame> FakeFrameServer::frames() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

bool FakeFrameServer::waitFor(const std::function<bool()>& pred, int ms) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // pred runs without m_mutex held, so it may call frames(). It is tried at least once, even
    // with ms at 0.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void FakeFrameServer::send(const QByteArray& bytes)
{
    std::lock_guard lock(m_mutex);
    m_outbox.push_back(bytes);
}

void FakeFrameServer::dropConnections()
{
    std::unique_lock lock(m_mutex);
    m_dropRequested = true;
    // The wait releases the mutex, so the worker can take it to clear the flag. After 5 seconds
    // this returns even if nothing was dropped.
    m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return !m_dropRequested; });
}

void FakeFrameServer::setRawReply(const QByteArray& payload, const QByteArray& bytes)
{
    std::lock_guard lock(m_mutex);
    m_rawReplies.insert(payload, bytes);
}

void FakeFrameServer::writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return;
        done += n;
    }
}

void FakeFrameServer::parse(Conn& c)
{
    for (;;) {
        // A frame starts with 0x01, has its length in hexadecimal at 5 to 8 and 0x02 at 13. Bytes
        // before the first 0x01 are thrown away.
        const qsizetype start = c.in.indexOf('\x01');
        if (start < 0) {
            c.in.clear();
            return;
        }
        c.in.remove(0, start);
        if (c.in.size() < 14) return;
        bool ok = false;
        const quint32 length = c.in.mid(5, 4).toUInt(&ok, 16);
        // Only the false start byte is dropped, as a real frame may begin within the bytes after
        // it.
        if (!ok || c.in[13] != '\x02') {
            c.in.remove(0, 1);
            continue;
        }
        qsizetype offset = 14;
        quint64 payloadLength = length;
        // These frames carry their length in four more bytes, lowest first, which replaces the
        // hexadecimal one: 00 00 01 00 means 65536.
        if (c.in[1] == '2') {
            if (c.in.size() < 18) return;
            payloadLength = quint8(c.in[14]) | quint32(quint8(c.in[15])) << 8 | quint32(quint8(c.in[16])) << 16 |
                            quint32(quint8(c.in[17])) << 24;
            offset = 18;
        }
        // An incomplete frame stays in c.in until a later read brings the rest.
        if (quint64(c.in.size()) < offset + payloadLength) return;
        Frame f;
        f.connection = c.number;
        f.raw = c.in.left(offset + qsizetype(payloadLength));
        f.payload = f.raw.mid(offset);
        c.in.remove(0, f.raw.size());
        QByteArray reply;
        {
            std::lock_guard lock(m_mutex);
            m_frames.push_back(f);
            // Copied under the lock but written after it is released, so a slow client does not
            // block the test's threads.
            reply = m_rawReplies.value(f.payload);
        }
        if (!reply.isEmpty()) writeAll(c.fd, reply);
    }
}

void FakeFrameServer::run()
{
    const auto began = std::chrono::steady_clock::now();
    std::vector<Conn> conns;
    int number = 0;
    while (!m_stop) {
        if (m_filler >= 0 && std::chrono::steady_clock::now() - began >= std::chrono::milliseconds(m_acceptDelayMs)) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);  // the filler's own connection
            if (fd >= 0) ::close(fd);
            ::close(m_filler);
            m_filler = -1;
        }
        // Entry 0 is the wake pipe, entry 1 the listener, and connection i is entry i + 2. The 10
        // ms limit lets the loop notice the outbox, the drop flag and the end of the accept delay,
        // none of which wakes poll.
        std::vector<pollfd> fds;
        fds.push_back({m_wake[0], POLLIN, 0});
        // While the filler waits, the listener goes in as -1, which poll ignores.
        fds.push_back({m_filler >= 0 ? -1 : m_listen, POLLIN, 0});
        for (const Conn& c : conns) fds.push_back({c.fd, POLLIN, 0});
        ::poll(fds.data(), nfds_t(fds.size()), 10);
        if (fds[0].revents) break;
        const size_t polled = conns.size();  // a connection accepted now was not polled yet
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                ++m_accepted;
                conns.push_back({fd, ++number, {}});
            }
        }
        for (size_t i = 0; i < polled; ++i) {
            if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            const ssize_t n = ::read(conns[i].fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(conns[i].fd);
                // Only marked here and erased after the loop, so that the indexes keep matching
                // fds.
                conns[i].fd = -1;
                ++m_closedByClient;
                continue;
            }
            conns[i].in.append(buf, n);
            parse(conns[i]);
        }
        std::erase_if(conns, [](const Conn& c) { return c.fd < 0; });
        std::vector<QByteArray> outbox;
        bool drop = false;
        {
            std::lock_guard lock(m_mutex);
            outbox.swap(m_outbox);
            drop = m_dropRequested;
        }
        // Queued bytes go to the newest connection. With none open they are lost, since the swap
        // has already emptied the outbox.
        if (!conns.empty())
            for (const QByteArray& b : outbox) writeAll(conns.back().fd, b);
        if (drop) {
            for (Conn& c : conns) {
                // Lingering for zero seconds makes close reset the connection instead of ending it
                // in the orderly way.
                linger l{1, 0};
                ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                ::close(c.fd);
            }
            conns.clear();
            {
                std::lock_guard lock(m_mutex);
                // Cleared only after the closes, so dropConnections() wakes to find the
                // connections gone.
                m_dropRequested = false;
            }
            m_changed.notify_all();
        }
    }
    for (Conn& c : conns) ::close(c.fd);
}
