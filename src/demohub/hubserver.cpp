/*
 * Runs a message hub on one thread that owns the client sockets. run polls them and feeds received
 * bytes to parse, which cuts out frames; handle then obtains a payload from answer, and reply
 * numbers, frames and sends it. Other threads do not touch the sockets while the hub runs: they
 * leave flags or queued payloads under m_lock and write a byte to a wake pipe, and run picks these
 * up on its next pass. Hooks are called on the hub thread without m_lock held, so they may call
 * sendTo and similar methods.
 */
#include "demohub/hubserver.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc_xml.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

// State of one client. A closed connection keeps its entry with fd -1 until the end of the pass in
// run; fd changes under m_lock because openConnections reads it from other threads.
struct thubserver::Connection {
    int fd = -1;
    int number = 0;
    // Bytes received but not yet parsed, possibly ending in an incomplete frame.
    QByteArray in;
    // Number of the last frame sent; 0 until the first one.
    quint16 msgno = 0;
    QMap<QString, QString> bind;
    std::chrono::steady_clock::time_point lastSent = std::chrono::steady_clock::now();
};

namespace {

bool hexField(const QByteArray& b, int from, int n, quint32& out)
{
    const QByteArray digits = b.mid(from, n);
    // toUInt would accept signs and surrounding spaces, so they are ruled out first. The size test
    // catches a field cut short. "00FF" gives 255, and a bad field gives false with out set to 0.
    bool ok = digits.size() == n && !digits.contains(' ') && !digits.contains('+') && !digits.contains('-');
    out = ok ? digits.toUInt(&ok, 16) : 0;
    return ok;
}

void abortiveClose(int fd)
{
    // Lingering switched on with a zero timeout makes close discard unsent data and reset the
    // connection.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

// A frame announcing more than this is refused: the hub carries messages, the
// bulk data goes over the side connections.
constexpr quint64 maxframe = 64u << 20;

} // namespace

bool isloopbackaddress(const QString& address)
{
    if (address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    in_addr a{};
    return ::inet_pton(AF_INET, address.toLatin1().constData(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

int loopbacklisten(const QString& address, quint16 port, int backlog, quint16& bound)
{
    if (!isloopbackaddress(address))
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    else
        ::inet_pton(AF_INET, address.toLatin1().constData(), &addr.sin_addr);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Lets a restarted server bind a fixed port while old connections on it are still in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    // For port 0 the system chose the port at bind, so the real number is read back from the
    // socket.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    bound = ntohs(addr.sin_port);
    return fd;
}

QByteArray thubserver::frame(const QByteArray& payload, quint16 msgno)
{
    // Four hexadecimal digits hold at most FFFF, 65535, so a longer payload takes version 2, where
    // the length field is a fixed "0004" and the real length follows the header as four bytes. A
    // 5-byte payload with number 10 has the header \x01, "1", "000", "0005", "000A", \x02, which
    // is 14 bytes.
    const bool v2 = payload.size() > 65535;
    QByteArray f;
    f.append('\x01');
    f.append(v2 ? "2" : "1");
    f.append("000");
    f.append(v2 ? QByteArray("0004") : QByteArray::number(qulonglong(payload.size()), 16).toUpper().rightJustified(4, '0'));
    f.append(QByteArray::number(msgno, 16).toUpper().rightJustified(4, '0'));
    f.append('\x02');
    if (v2) {
        quint32 n = quint32(payload.size());
        // Lowest byte first: 70000 is 0x00011170 and is sent as 70 11 01 00.
        for (int i = 0; i < 4; ++i)
            f.append(char((n >> (8 * i)) & 0xFF));
    }
    return f + payload;
}

thubserver::thubserver()
{
    // Non-blocking, so run can read until the pipe is empty and a caller waking the hub never
    // waits on a full pipe.
    [[maybe_unused]] int r = ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK);
}

thubserver::~thubserver()
{
    // Does nothing when a subclass has already called it in its own destructor.
    shutdown();
    if (m_listen >= 0)
        ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

bool thubserver::listen(const QString& address, quint16 port, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (m_thread.joinable())
        return fail(QStringLiteral("The hub is already listening"));
    if (!isloopbackaddress(address))
        return fail(QStringLiteral("Refused to listen on %1: the hub listens on loopback addresses only").arg(address));
    m_listen = loopbacklisten(address, port, 16, m_port);
    if (m_listen < 0)
        return fail(QStringLiteral("Unable to listen on %1:%2").arg(address).arg(port));
    m_thread = std::thread([this] { run(); });
    return true;
}

void thubserver::shutdown()
{
    if (!m_thread.joinable())
        return;
    // Set before the wake-up byte, so the woken thread finds it and leaves its loop.
    m_stop = true;
    [[maybe_unused]] auto n = ::write(m_wake[1], "x", 1);
    m_thread.join();
    std::lock_guard g(m_lock);
    // With the thread gone, the remaining connections are closed here; disconnected is not called
    // for them.
    for (auto& c : m_connections)
        if (c->fd >= 0) {
            ::close(c->fd);
            c->fd = -1;
        }
}

int thubserver::addRequestAnswerer(requestanswerer answerer)
{
    std::lock_guard g(m_answererLock);
    // Ids start at 1 and are not reused, so an old id cannot remove a later answerer.
    m_answerers.emplace_back(++m_nextAnswerer, std::move(answerer));
    return m_nextAnswerer;
}

void thubserver::removeRequestAnswerer(int id)
{
    // Waits for an answerer running on the hub thread, so once a call from another thread returns,
    // the removed one is no longer in use. The recursive lock also lets an answerer remove itself.
    std::lock_guard g(m_answererLock);
    std::erase_if(m_answerers, [id](const auto& a) { return a.first == id; });
}

std::optional<QStringList> thubserver::askanswerers(const Received& request)
{
    std::lock_guard g(m_answererLock);
    // An answerer may add or remove answerers while it runs, so the walk uses a copy; such changes
    // count from the next request on.
    const auto chain = m_answerers;
    for (const auto& [id, answerer] : chain)
        if (answerer)
            if (auto elements = answerer(request))
                return elements;
    return std::nullopt;
}

void thubserver::dropConnections()
{
    std::lock_guard g(m_lock);
    // Only a request: the hub thread does the closing, so connections may still be open when this
    // returns.
    m_dropRequested = true;
    [[maybe_unused]] auto n = ::write(m_wake[1], "x", 1);
}

void thubserver::closeListener()
{
    std::lock_guard g(m_lock);
    m_closeListenerRequested = true;
    [[maybe_unused]] auto n = ::write(m_wake[1], "x", 1);
}

void thubserver::sendTo(int connection, const QString& payload)
{
    std::lock_guard g(m_lock);
    // The payload is queued and not sent here, so message numbers and socket writes stay with the
    // hub thread.
    m_outbox.emplace_back(connection, payload);
    [[maybe_unused]] auto n = ::write(m_wake[1], "x", 1);
}

void thubserver::pushRequestData(int connection, const QStringList& elements)
{
    sendTo(connection, "00" + elements.join(QString()));
}

QString thubserver::requestField(const Received& request, const QString& name)
{
    return getxmltag(request.body, name);
}

QString thubserver::requestData(const QString& mdata)
{
    const QString data = getxmltag(mdata, QStringLiteral("PACDATA"));
    // The marker "*PACKED*" is 8 characters long, and only the text after it is unpacked.
    return data.startsWith(QLatin1String("*PACKED*")) ? unpackagemsg(data.mid(8)) : data;
}

QString thubserver::dataElement(const QString& rid, quint16 rno, const QString& replyid, const QString& data)
{
    QString content = replyid;
    content = addxmltag(content, "rid", rid);
    content = addxmltag(content, "rno", QString::number(rno));
    return addxmltag(QString(), "rd", content + data);
}

int thubserver::openConnections() const
{
    std::lock_guard g(m_lock);
    int n = 0;
    for (const auto& c : m_connections)
        n += c->fd >= 0;
    return n;
}

QMap<QString, QString> thubserver::bindFields(const Received& bind)
{
    QMap<QString, QString> out;
    const QString text = unpackagemsg(bind.body, true, false);
    QString name;
    QString value = getfirstxmltag(text, name);
    // An empty name marks the end of the fields. When a name occurs twice, the later value
    // replaces the earlier one.
    while (!name.isEmpty()) {
        out.insert(name, value);
        value = getnextxmltag(text, name);
    }
    return out;
}

void thubserver::writeraw(Connection& c, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size() && c.fd >= 0) {
        ssize_t n = ::send(c.fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        // A failed send drops the rest and leaves the socket open; run notices a broken connection
        // when it reads.
        if (n <= 0)
            return;
        done += n;
    }
}

void thubserver::reply(Connection& c, const QString& payload)
{
    // Numbers run from 1 to 65535 and then start at 1 again, so 0 is never sent and the number
    // always fits four hexadecimal digits.
    c.msgno = c.msgno == 65535 ? 1 : c.msgno + 1;
    // The text is encoded before framing because the frame's length counts bytes, not characters.
    writeframe(c, frame(vo::codepage::toBytes(payload), c.msgno));
    c.lastSent = std::chrono::steady_clock::now();
}

QString thubserver::answer(const Received& r, const QMap<QString, QString>& bind)
{
    if (r.id == "00")
        return machineidreply(r);
    if (r.id == "01")
        return bindreply(r, bind);
    if (r.id == "02")
        return logonreply(r, bind);
    if (r.id != "05")
        return QString();
    // An empty list means the request was taken without a reply, so it is neither answered nor
    // counted as unanswered.
    if (const auto elements = askanswerers(r))
        return elements->isEmpty() ? QString() : "00" + elements->join(QString());
    ++m_unanswered;
    // The request's own text may hold a secret (a password change), so only its
    // command id and data id are logged.
    const QString mdata = requestField(r, QStringLiteral("mdata"));
    note(QStringLiteral("Unanswered request"), mdata.left(2) + QLatin1Char(' ') + getxmltag(mdata, QStringLiteral("DATAID")));
    return QString();
}

void thubserver::note(const QString& title, const QString& details)
{
    vo::debuglog::error(QStringLiteral("thubserver ") + title, details);
}

void thubserver::handle(Connection& c, const Received& r)
{
    // Stored before the message is answered, so bindreply already sees these fields, and a later
    // log-on on this connection gets them too.
    if (r.id == "01")
        c.bind = bindFields(r);
    received(r);
    const QString payload = answer(r, c.bind);
    if (!payload.isEmpty())
        reply(c, payload);
}

void thubserver::parse(Connection& c)
{
    for (;;) {
        // One read may bring several frames or part of one. Bytes before a start byte are
        // discarded, and an incomplete frame stays in the buffer for the next read.
        qsizetype start = c.in.indexOf('\x01');
        if (start < 0) {
            c.in.clear();
            return;
        }
        c.in.remove(0, start);
        // The fixed header has the version at offset 1, the length at 5 to 8, the message number
        // at 9 to 12 and \x02 at 13.
        if (c.in.size() < 14)
            return;
        quint32 length = 0, msgno = 0;
        const char version = c.in[1];
        if (c.in[13] != '\x02' || !hexField(c.in, 5, 4, length) || !hexField(c.in, 9, 4, msgno)) {
            // Only the false start byte is dropped, so a real frame beginning among the following
            // bytes is still found.
            c.in.remove(0, 1);
            continue;
        }
        qsizetype offset = 14;
        quint64 payloadLength = length;
        if (version == '2') {
            if (c.in.size() < 18)
                return;
            // The cast to quint8 keeps bytes above 127 from turning negative where char is signed.
            // The bytes 70 11 01 00 give 70000.
            payloadLength = quint8(c.in[14]) | quint32(quint8(c.in[15])) << 8 | quint32(quint8(c.in[16])) << 16 |
                            quint32(quint8(c.in[17])) << 24;
            offset = 18;
        }
        // The limit is 67108864 bytes; without it a false length could keep the hub collecting
        // data for a frame that never completes.
        if (payloadLength > maxframe) {
            c.in.remove(0, 1);
            continue;
        }
        if (quint64(c.in.size()) < offset + payloadLength)
            return;
        const QString payload = vo::codepage::toText(c.in.mid(offset, qsizetype(payloadLength)));
        c.in.remove(0, offset + qsizetype(payloadLength));
        Received r;
        r.connection = c.number;
        r.id = payload.left(2);
        r.body = payload.mid(2);
        r.version = version == '2' ? 2 : 1;
        r.msgno = quint16(msgno);
        handle(c, r);
    }
}

void thubserver::run()
{
    while (!m_stop) {
        // Slot 0 is the wake pipe, slot 1 the listener, and slot 2 + i belongs to
        // m_connections[i]. That match holds for the whole pass because entries are only appended
        // until the erase at the end. poll ignores a closed listener's -1.
        std::vector<pollfd> fds;
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_listen, POLLIN, 0});
        for (auto& c : m_connections)
            fds.push_back({c->fd, POLLIN, 0});
        ::poll(fds.data(), nfds_t(fds.size()), 5);
        if (m_stop)
            break;
        char drain[64];
        // The pipe is emptied before the requests are taken, so one made after this point leaves
        // its byte for the next poll.
        while (::read(m_wake[0], drain, sizeof drain) > 0) {
        }

        bool drop = false, closeListen = false;
        std::vector<std::pair<int, QString>> outbox;
        {
            std::lock_guard g(m_lock);
            // Swapping takes each request and clears it in one step, and the lock is released
            // before any slow work or hook.
            std::swap(drop, m_dropRequested);
            std::swap(closeListen, m_closeListenerRequested);
            outbox.swap(m_outbox);
        }
        const int hubBeat = heartbeatms();
        if (closeListen && m_listen >= 0) {
            ::close(m_listen);
            // Keeps the destructor from closing the descriptor a second time.
            m_listen = -1;
        }
        std::vector<int> closed;
        if (drop) {
            std::lock_guard g(m_lock);
            for (auto& c : m_connections)
                if (c->fd >= 0) {
                    abortiveClose(c->fd);
                    c->fd = -1;
                    closed.push_back(c->number);
                }
        }
        if (m_listen >= 0 && (fds[1].revents & POLLIN)) {
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                auto c = std::make_unique<Connection>();
                c->fd = fd;
                c->number = ++m_accepted;
                std::lock_guard g(m_lock);
                m_connections.push_back(std::move(c));
            }
        }
        for (size_t i = 0; i < m_connections.size(); ++i) {
            Connection& c = *m_connections[i];
            // A connection accepted in this pass has no slot yet: with two polled clients fds has
            // 4 entries, and the third, at index 2, would need slot 4. It is read in the next
            // pass.
            if (c.fd < 0 || 2 + i >= fds.size() || fds[2 + i].fd != c.fd || !fds[2 + i].revents)
                continue;
            char buf[65536];
            ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) {
                // Zero means the client closed its side. EAGAIN and EINTR only mean there is
                // nothing to read now; other errors end the connection.
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    std::lock_guard g(m_lock);
                    ::close(c.fd);
                    c.fd = -1;
                    closed.push_back(c.number);
                }
                continue;
            }
            c.in.append(buf, n);
            parse(c);
        }
        for (auto& [number, payload] : outbox) {
            Connection* target = nullptr;
            // The loop runs to the end without stopping, so for number 0 the last match is the
            // latest accepted connection still open. A payload without a target is dropped.
            for (auto& c : m_connections)
                if (c->fd >= 0 && (number == 0 || c->number == number))
                    target = c.get();
            if (target)
                reply(*target, payload);
        }
        if (hubBeat > 0) {
            auto now = std::chrono::steady_clock::now();
            // Silence is measured from the hub's own last reply, not from what the client sends.
            // The 5 ms limit on poll brings the thread back here even when no data arrives.
            for (auto& c : m_connections)
                if (c->fd >= 0 && now - c->lastSent > std::chrono::milliseconds(hubBeat))
                    reply(*c, QStringLiteral("03"));
        }
        // Called once the descriptors are -1 and before the lock is taken, so the hook can call
        // openConnections without blocking and the closed client is no longer counted.
        for (int number : closed)
            disconnected(number);
        // Closed connections are forgotten, so a long-running hub does not grow.
        std::lock_guard g(m_lock);
        std::erase_if(m_connections, [](const auto& c) { return c->fd < 0; });
    }
}
