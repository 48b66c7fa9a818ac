/*
 * Serves a small framed file protocol on a loopback socket: one thread accepts a connection, reads
 * a single request, answers it and closes. listen starts that thread and shutdown ends it through
 * a pipe, whose read end is watched by the accept loop and by each read. Callers on other threads
 * share the file tables and sessions with it under m_filesLock, and the upload sink under
 * m_sinkLock. A file set while holding is on waits in m_held until claim publishes it for one
 * session; an acknowledged download or endsession then removes it.
 */
#include "demohub/sideserver.h"

#include "comms/zqsecurity_check.h"
#include "demohub/hubserver.h"
#include "foundation/gsmmaths.h"
#include "foundation/universal.h"
#include "platform/crypto/crypto.h"
#include "foundation/strfunc_xml.h"
#include "platform/codepage/codepage.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads exactly n bytes (false on close, time-out or wake-up).
bool readBytes(int fd, int wake, QByteArray& out, qsizetype n, int timeoutMs = 3000)
{
    // Counts what out already holds, so a 6-byte header arriving as 4 and 2 bytes takes two turns
    // and no byte past n is read. The time-out applies to each wait, not to the whole read. On
    // false, out keeps what did arrive, which the raw-answer path in serve uses.
    while (out.size() < n) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) <= 0 || fds[1].revents) return false;
        char buf[65536];
        const ssize_t got = ::read(fd, buf, size_t(std::min<qsizetype>(sizeof buf, n - out.size())));
        if (got <= 0) return false;
        out.append(buf, got);
    }
    return true;
}

void writeBytes(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL because writing to a connection the client has closed would otherwise raise
        // SIGPIPE and end the process. send may take only part of the data, hence the loop.
        const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return;
        done += n;
    }
}

// The short three-byte frame, 01 05 02 for code 5; the download answer that carries a size is
// built in serve.
QByteArray answer(char code)
{
    return QByteArray(1, '\x01') + QByteArray(1, code) + QByteArray(1, '\x02');
}

} // namespace

tsideserver::tsideserver()
{
    if (::pipe2(m_wake, O_CLOEXEC) != 0) m_wake[0] = m_wake[1] = -1;
}

tsideserver::~tsideserver()
{
    // The thread must be joined before the descriptors it polls are closed.
    shutdown();
    if (m_listen >= 0) ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

bool tsideserver::listen(const QString& address, quint16 port, QString* error)
{
    // A second call is refused as well, since assigning to a std::thread that is still joinable
    // terminates the program.
    if (!isloopbackaddress(address) || m_thread.joinable()) {
        if (error) *error = QStringLiteral("Refused to listen on %1: loopback addresses only").arg(address);
        return false;
    }
    m_listen = loopbacklisten(address, port, 8, m_port);
    if (m_listen < 0) {
        if (error) *error = QStringLiteral("Unable to listen on %1:%2").arg(address).arg(port);
        return false;
    }
    m_address = address;
    m_thread = std::thread([this] { run(); });
    return true;
}

void tsideserver::shutdown()
{
    // Makes a repeated call harmless: the destructor calls this again after a subclass has done
    // so.
    if (!m_thread.joinable()) return;
    // One byte is enough. It is never read back, so the pipe stays readable and stops both a read
    // inside serve and the next poll in run.
    const char c = 1;
    (void)!::write(m_wake[1], &c, 1);
    m_thread.join();
}

QString tsideserver::address() const
{
    return QStringLiteral("%1:%2").arg(m_address.isEmpty() ? QStringLiteral("127.0.0.1") : m_address).arg(m_port);
}

void tsideserver::setFile(const QString& name, const QByteArray& content)
{
    std::lock_guard lock(m_filesLock);
    if (m_holding)
        m_held.insert(name, content);
    else
        m_files.insert(name, content);
}

QString tsideserver::publish(const QString& sid, const QString& name, const QByteArray& content)
{
    // 128 random bits ahead of the service's own name, which keeps its extension.
    const QByteArray random = vo::crypto::randomBytes(16).toHex().toUpper();
    // The 16 bytes become 32 hexadecimal digits, so "a.zip" is served as 32 digits, a dash and
    // "a.zip", and publishing one name twice gives two entries.
    const QString served = QString::fromLatin1(random) + QLatin1Char('-') + name;
    std::lock_guard lock(m_filesLock);
    m_published.insert(served, {sid, content});
    return served;
}

// Affects later setFile calls only: files already in m_files go on being served, and held ones
// stay held after holding is turned off.
void tsideserver::setholding(bool hold)
{
    std::lock_guard lock(m_filesLock);
    m_holding = hold;
}

QString tsideserver::claim(const QString& name, const QString& sid)
{
    // The content is copied out and the lock released before publish is called, because publish
    // takes the same non-recursive mutex and would block forever.
    QByteArray content;
    {
        std::lock_guard lock(m_filesLock);
        const auto it = m_held.constFind(name);
        if (it == m_held.constEnd())
            return QString();
        content = *it;
        if (!m_reusable.contains(name))
            m_held.erase(it);
    }
    return sid.isEmpty() ? QString() : publish(sid, name, content);
}

void tsideserver::setreusable(const QString& name)
{
    std::lock_guard lock(m_filesLock);
    if (!m_reusable.contains(name))
        m_reusable << name;
}

QStringList tsideserver::heldnamesin(const QString& text) const
{
    QStringList names;
    std::lock_guard lock(m_filesLock);
    // The angle brackets demand a whole value: "a.zip" is found in "<B>a.zip</B>" but not in
    // "<B>xa.zip</B>".
    for (auto it = m_held.constBegin(); it != m_held.constEnd(); ++it)
        if (text.contains(QLatin1Char('>') + it.key() + QLatin1Char('<')))
            names << it.key();
    return names;
}

void tsideserver::setsessionsrequired(bool required)
{
    std::lock_guard lock(m_filesLock);
    m_sessionsrequired = required;
}

void tsideserver::opensession(const QString& sid)
{
    std::lock_guard lock(m_filesLock);
    if (!sid.isEmpty() && !m_sessions.contains(sid))
        m_sessions << sid;
}

// An empty string means that no session is needed, which differs from nullopt, the refusal; serve
// tests only whether there is a value.
std::optional<QString> tsideserver::uploadsession(const Request& req) const
{
    std::lock_guard lock(m_filesLock);
    if (!m_sessionsrequired)
        return QString();
    if (!req.lengthOk || !req.checkOk)
        return std::nullopt;
    // The first element is the session id as the client scrambles it.
    const QString scrambled = req.elements.value(0);
    for (const QString& sid : m_sessions)
        if (zqEncryptedFrom(scrambled, sid, universalpwd()))
            return sid;
    return std::nullopt;
}

void tsideserver::endsession(const QString& sid)
{
    std::lock_guard lock(m_filesLock);
    m_sessions.removeAll(sid);
    // erase gives the iterator after the removed entry, so the loop steps on by itself only when
    // the entry stays. Held files belong to no session and are left alone.
    for (auto it = m_published.begin(); it != m_published.end();)
        it = it->sid == sid ? m_published.erase(it) : std::next(it);
}

int tsideserver::publishedcount() const
{
    std::lock_guard lock(m_filesLock);
    return int(m_published.size());
}

// Since the sink runs under this lock, it must not call setUploadSink itself; once this returns,
// the earlier sink is no longer running.
void tsideserver::setUploadSink(uploadsink sink)
{
    std::lock_guard lock(m_sinkLock);
    m_uploadSink = std::move(sink);
}

void tsideserver::run()
{
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A time-out of 5 seconds returns 0 and merely starts another wait.
        if (::poll(fds, 2, 5000) < 0 || fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++m_connections;
        serve(fd);
        ::close(fd);
    }
}

void tsideserver::serve(int fd)
{
    // Taken before any byte is read, so a malformed request uses up a plan too. The early returns
    // below send nothing and do not call served.
    const Plan plan = nextplan();
    Request req;
    if (!readBytes(fd, m_wake[0], req.raw, 6) || req.raw[0] != '\x01' || req.raw[5] != '\x02') return;
    req.lengthField = req.raw.mid(1, 4);
    bool ok = false;
    // The length counts the tagged text and its 2 check digits: "001A" is 26, which leaves 24
    // bytes of text.
    const int length = req.lengthField.toInt(&ok, 16);
    if (!ok || length < 2) return;
    QByteArray body;
    if (!readBytes(fd, m_wake[0], body, length)) return;
    req.raw += body;
    const QString tagged = vo::codepage::toText(body.left(length - 2));
    // Padded to two capital digits, so a check value of 10 compares as "0A".
    const QString check = QStringLiteral("%1").arg(ZELTCRC(tagged), 2, 16, QLatin1Char('0')).toUpper();
    req.checkOk = vo::codepage::toText(body.right(2)) == check;
    // A wrong length field cuts the body elsewhere than after its last element.
    req.lengthOk = req.lengthField == req.lengthField.toUpper() && tagged.endsWith(QLatin1Char('>'));
    // Stops at the first missing number. The list counts from 0, so value(2) is D-3, the command,
    // and value(3) is D-4, the file name; a missing element reads as empty.
    for (int i = 1; xmltagexists(tagged, QStringLiteral("D-%1").arg(i)); ++i)
        req.elements << getxmltag(tagged, QStringLiteral("D-%1").arg(i));
    const QString command = req.elements.value(2);

    // served comes first as no answer will follow; the read then holds the line until the client
    // closes, 10 seconds pass without data, or shutdown wakes it.
    if (plan.silent) {
        served(req);
        QByteArray rest;
        readBytes(fd, m_wake[0], rest, 1 << 20, 10000);
        return;
    }
    if (!plan.rawAnswer.isEmpty()) {
        writeBytes(fd, plan.rawAnswer);
        readBytes(fd, m_wake[0], req.uploaded, 1 << 20, 500);  // whatever the client sends back
        served(req);
        return;
    }
    if (command == QLatin1String("CONNECTTEST")) {
        served(req);
        writeBytes(fd, answer(plan.code ? plan.code : '\x03'));
        return;
    }
    if (command == QLatin1String("UPLOAD")) {
        // Refused before the data: the client stops without trying again.
        const std::optional<QString> sender = uploadsession(req);
        // A plan's code wins over the session check; without one, a sender gives 05 (send the
        // data) and nullopt gives 04.
        const char code = plan.code ? plan.code : sender ? '\x05' : '\x04';
        writeBytes(fd, answer(code));
        if (code == '\x05') {
            const qsizetype size = req.elements.value(4).toLongLong();
            // If the data stops short, neither the sink nor an acknowledgement follows, though
            // served still runs.
            if (readBytes(fd, m_wake[0], req.uploaded, size)) {
                // Kept before the acknowledgement: the client's next request may name it.
                if (plan.afterData == '\x03') {
                    std::lock_guard lock(m_sinkLock);
                    if (m_uploadSink) m_uploadSink(req.elements.value(3), sender.value_or(QString()), req.uploaded);
                }
                writeBytes(fd, answer(plan.afterData));
            }
        }
        served(req);
        return;
    }
    QByteArray content;
    bool known = false;
    const QString name = req.elements.value(3);
    bool oneshot = false;
    {
        std::lock_guard lock(m_filesLock);
        known = m_files.contains(name);
        // Copied under the lock so that the slow sending below runs without it, even if the file
        // is replaced meanwhile.
        content = m_files.value(name);
        const auto it = m_published.constFind(name);
        if (!known && it != m_published.constEnd()) {
            // Served to its session only: the request's first element is the
            // session id as the client scrambles it.
            known = zqEncryptedFrom(req.elements.value(0), it->sid, universalpwd());
            if (known) {
                content = it->content;
                oneshot = true;
            }
        }
    }
    if (plan.code || !known) {
        served(req);
        writeBytes(fd, answer(plan.code ? plan.code : '\x04'));
        return;
    }
    // Sixteen digits with leading zeros: 300 bytes are announced as 000000000000012C.
    const QByteArray size = QStringLiteral("%1").arg(quint64(content.size()), 16, 16, QLatin1Char('0')).toUpper().toLatin1();
    writeBytes(fd, QByteArray("\x01\x05") + size + QByteArray(1, '\x02'));
    // 0 is a valid plan, announcing the full size and closing before the first byte; only a
    // negative value turns this off.
    if (plan.dropAfterBytes >= 0) {
        writeBytes(fd, content.left(plan.dropAfterBytes));
        ::shutdown(fd, SHUT_RDWR);
        served(req);
        return;
    }
    writeBytes(fd, content);
    QByteArray ack;
    req.acknowledged = readBytes(fd, m_wake[0], ack, 3) && ack == QByteArray("\x01\x03\x02");
    // Applies to published files only; those in m_files stay for the next request.
    if (oneshot && req.acknowledged) {
        // Downloaded: gone. Until then a broken download may be tried again.
        std::lock_guard lock(m_filesLock);
        m_published.remove(name);
    }
    served(req);
}
