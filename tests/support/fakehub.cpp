#include "support/fakehub.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc_xml.h"
#include "platform/codepage/codepage.h"

#include <QStringList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

struct FakeHub::Connection {
    int fd = -1;
    int number = 0;
    QByteArray in;
    quint16 msgno = 0;
    std::chrono::steady_clock::time_point lastSent = std::chrono::steady_clock::now();
};

namespace {

bool hexField(const QByteArray& b, int from, int n, quint32& out)
{
    const QByteArray digits = b.mid(from, n);
    bool ok = digits.size() == n && !digits.contains(' ') && !digits.contains('+') && !digits.contains('-');
    out = ok ? digits.toUInt(&ok, 16) : 0;
    return ok;
}

void abortiveClose(int fd)
{
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

} // namespace

QByteArray FakeHub::frame(const QByteArray& payload, quint16 msgno)
{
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
        for (int i = 0; i < 4; ++i)
            f.append(char((n >> (8 * i)) & 0xFF));
    }
    return f + payload;
}

FakeHub::FakeHub()
{
    loginReply = addxmltag(QString(), "sid", "SESSION-1");
    loginReply = addxmltag(loginReply, "satt", "FFFF");
    loginReply = addxmltag(loginReply, "aid", "11");
    loginReply = addxmltag(loginReply, "oid", "22");
    loginReply = addxmltag(loginReply, "uid", "33");
    loginReply = addxmltag(loginReply, "ut", "1");

    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_listen, 16);
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    [[maybe_unused]] int r = ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK);
    m_thread = std::thread([this] { run(); });
}

FakeHub::~FakeHub()
{
    m_stop = true;
    [[maybe_unused]] auto n = ::write(m_wake[1], "x", 1);
    m_thread.join();
    for (auto& c : m_connections)
        if (c->fd >= 0)
            ::close(c->fd);
    if (m_listen >= 0)
        ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void FakeHub::dropConnections()
{
    std::lock_guard g(m_lock);
    m_dropRequested = true;
    [[maybe_unused]] auto n = ::write(m_wake[1], "x", 1);
}

void FakeHub::closeListener()
{
    std::lock_guard g(m_lock);
    m_closeListenerRequested = true;
    [[maybe_unused]] auto n = ::write(m_wake[1], "x", 1);
}

void FakeHub::sendTo(int connection, const QString& payload)
{
    std::lock_guard g(m_lock);
    m_outbox.emplace_back(connection, payload);
    [[maybe_unused]] auto n = ::write(m_wake[1], "x", 1);
}

void FakeHub::setRequestAnswerer(std::function<QStringList(const Received&)> answerer)
{
    std::lock_guard g(m_lock);
    m_requestAnswerer = std::move(answerer);
}

void FakeHub::pushRequestData(int connection, const QStringList& elements)
{
    sendTo(connection, "00" + elements.join(QString()));
}

QString FakeHub::requestField(const Received& request, const QString& name)
{
    return getxmltag(request.body, name);
}

QString FakeHub::dataElement(const QString& rid, quint16 rno, const QString& replyid, const QString& data)
{
    QString content = replyid;
    content = addxmltag(content, "rid", rid);
    content = addxmltag(content, "rno", QString::number(rno));
    return addxmltag(QString(), "rd", content + data);
}

std::vector<FakeHub::Received> FakeHub::received() const
{
    std::lock_guard g(m_lock);
    return m_received;
}

std::vector<FakeHub::Received> FakeHub::receivedWithId(const QString& id) const
{
    std::vector<Received> out;
    for (const auto& r : received())
        if (r.id == id)
            out.push_back(r);
    return out;
}

int FakeHub::openConnections() const
{
    std::lock_guard g(m_lock);
    int n = 0;
    for (const auto& c : m_connections)
        n += c->fd >= 0;
    return n;
}

QMap<QString, QString> FakeHub::bindFields(const Received& bind)
{
    QMap<QString, QString> out;
    const QString text = unpackagemsg(bind.body, true, false);
    QString name;
    QString value = getfirstxmltag(text, name);
    while (!name.isEmpty()) {
        out.insert(name, value);
        value = getnextxmltag(text, name);
    }
    return out;
}

bool FakeHub::waitFor(const std::function<bool()>& pred, int ms) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool FakeHub::waitForCount(const QString& id, int n, int ms) const
{
    return waitFor([&] { return int(receivedWithId(id).size()) >= n; }, ms);
}

void FakeHub::writeRaw(Connection& c, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size() && c.fd >= 0) {
        ssize_t n = ::send(c.fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += n;
    }
}

void FakeHub::reply(Connection& c, const QString& payload)
{
    int delay, split;
    bool garbage;
    {
        std::lock_guard g(m_lock);
        delay = replyDelayMs;
        split = splitReplies;
        garbage = garbageBetweenFrames;
    }
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    c.msgno = c.msgno == 65535 ? 1 : c.msgno + 1;
    QByteArray bytes = frame(vo::codepage::toBytes(payload), c.msgno);
    if (garbage)
        bytes = QByteArray("\x7F junk \x02\x01" "1Z\x02", 13) + bytes + QByteArray("tail\x03", 5);
    if (split > 0) {
        for (qsizetype at = 0; at < bytes.size(); at += split) {
            writeRaw(c, bytes.mid(at, split));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else {
        writeRaw(c, bytes);
    }
    c.lastSent = std::chrono::steady_clock::now();
}

void FakeHub::handle(Connection& c, const Received& r)
{
    QString refusalBind, refusalLogin, id, replyText;
    bool anMachine, anBind, anLogin, quiet;
    std::function<QStringList(const Received&)> answerer;
    {
        std::lock_guard g(m_lock);
        m_received.push_back(r);
        refusalBind = bindRefusal;
        refusalLogin = loginRefusal;
        id = machineIdToAssign;
        replyText = loginReply;
        anMachine = answerMachineId;
        anBind = answerBind;
        anLogin = answerLogin;
        quiet = silent;
        answerer = m_requestAnswerer;
    }
    if (quiet)
        return;
    if (r.id == "00" && anMachine)
        reply(c, "06" + id);
    else if (r.id == "01" && anBind)
        reply(c, refusalBind.isEmpty() ? QStringLiteral("14") : "15" + refusalBind);
    else if (r.id == "02" && anLogin)
        reply(c, refusalLogin.isEmpty() ? "04" + packagemsg(replyText, true, false) : "05" + refusalLogin);
    else if (r.id == "05" && answerer) {
        const QStringList elements = answerer(r);
        if (!elements.isEmpty())
            reply(c, "00" + elements.join(QString()));
    }
}

void FakeHub::parse(Connection& c)
{
    for (;;) {
        qsizetype start = c.in.indexOf('\x01');
        if (start < 0) {
            c.in.clear();
            return;
        }
        c.in.remove(0, start);
        if (c.in.size() < 14)
            return;
        quint32 length = 0, msgno = 0;
        const char version = c.in[1];
        if (c.in[13] != '\x02' || !hexField(c.in, 5, 4, length) || !hexField(c.in, 9, 4, msgno)) {
            c.in.remove(0, 1);
            continue;
        }
        qsizetype offset = 14;
        quint64 payloadLength = length;
        if (version == '2') {
            if (c.in.size() < 18)
                return;
            payloadLength = quint8(c.in[14]) | quint32(quint8(c.in[15])) << 8 | quint32(quint8(c.in[16])) << 16 |
                            quint32(quint8(c.in[17])) << 24;
            offset = 18;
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

void FakeHub::run()
{
    while (!m_stop) {
        std::vector<pollfd> fds;
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_listen, POLLIN, 0});
        for (auto& c : m_connections)
            fds.push_back({c->fd, POLLIN, 0});
        ::poll(fds.data(), nfds_t(fds.size()), 5);
        if (m_stop)
            break;
        char drain[64];
        while (::read(m_wake[0], drain, sizeof drain) > 0) {
        }

        bool drop = false, closeListen = false;
        std::vector<std::pair<int, QString>> outbox;
        int hubBeat = 0;
        {
            std::lock_guard g(m_lock);
            std::swap(drop, m_dropRequested);
            std::swap(closeListen, m_closeListenerRequested);
            outbox.swap(m_outbox);
            hubBeat = silent ? 0 : hubHeartbeatMs.load();
        }
        if (closeListen && m_listen >= 0) {
            ::close(m_listen);
            m_listen = -1;
        }
        if (drop) {
            std::lock_guard g(m_lock);
            for (auto& c : m_connections)
                if (c->fd >= 0) {
                    abortiveClose(c->fd);
                    c->fd = -1;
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
            if (c.fd < 0 || 2 + i >= fds.size() || fds[2 + i].fd != c.fd || !fds[2 + i].revents)
                continue;
            char buf[65536];
            ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) {
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    std::lock_guard g(m_lock);
                    ::close(c.fd);
                    c.fd = -1;
                }
                continue;
            }
            c.in.append(buf, n);
            parse(c);
        }
        for (auto& [number, payload] : outbox) {
            Connection* target = nullptr;
            for (auto& c : m_connections)
                if (c->fd >= 0 && (number == 0 || c->number == number))
                    target = c.get();
            if (target)
                reply(*target, payload);
        }
        if (hubBeat > 0) {
            auto now = std::chrono::steady_clock::now();
            for (auto& c : m_connections)
                if (c->fd >= 0 && now - c->lastSent > std::chrono::milliseconds(hubBeat))
                    reply(*c, QStringLiteral("03"));
        }
    }
}
