/*
 * Serves scripted replies per path from tables that the setters fill. The server calls answer()
 * for each request, which records the head and picks the reply under m_mutex, so a test can change
 * the script while the server runs. The constructor fills the default paths and writes the
 * authority file before it listens, so no request finds them unfinished.
 */
#include "support/fakehttp.h"

FakeHttp::FakeHttp(bool https)
{
    m_status.insert(QStringLiteral("/ok"), 200);
    m_status.insert(QStringLiteral("/moved"), 302);
    m_server = std::make_unique<thttpsserver>(https, [this](const thttprequest& q) { return answer(q); });
    if (https) {
        m_authority = m_dir.filePath(QStringLiteral("authority.pem"));
        m_server->writeauthority(m_authority);
    }
    m_server->listen(QStringLiteral("127.0.0.1"), 0, nullptr);
}

FakeHttp::~FakeHttp()
{
    m_server.reset();
}

QString FakeHttp::url(const QString& path) const
{
    // The path goes in last, so a percent sign in it, as in "/a%20b", is not taken for a
    // placeholder.
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_server->https() ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port())
        .arg(path);
}

void FakeHttp::setStatus(const QString& path, int status)
{
    std::lock_guard lock(m_mutex);
    m_status.insert(path, status);
}

void FakeHttp::setFile(const QString& path, const QByteArray& body)
{
    std::lock_guard lock(m_mutex);
    m_files.insert(path, body);
}

void FakeHttp::queueReply(const QString& path, int status, const QByteArray& body)
{
    std::lock_guard lock(m_mutex);
    m_queued[path].append({status, body});
}

void FakeHttp::setRedirect(const QString& path, const QString& location)
{
    std::lock_guard lock(m_mutex);
    m_redirects.insert(path, location);
}

void FakeHttp::setStall(const QString& path, bool stall)
{
    std::lock_guard lock(m_mutex);
    // Removing first keeps one entry per path at most, so a single call with false ends the stall.
    m_stalls.removeAll(path);
    if (stall)
        m_stalls.append(path);
}

QStringList FakeHttp::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

QStringList FakeHttp::requestLines() const
{
    std::lock_guard lock(m_mutex);
    QStringList lines;
    for (const QString& head : m_requests)
        lines.append(head.section(QStringLiteral("\r\n"), 0, 0));
    return lines;
}

thttpanswer FakeHttp::answer(const thttprequest& q)
{
    std::lock_guard lock(m_mutex);
    m_requests.append(q.head);
    thttpanswer a;
    a.stall = m_stalls.contains(q.path);
    // A redirect outranks queued replies, files and statuses, and no method takes it back.
    if (m_redirects.contains(q.path)) {
        a.status = 302;
        a.location = m_redirects.value(q.path);
    } else if (!m_queued.value(q.path).isEmpty()) {
        // Each queued reply serves one request: with 500 and 503 queued, the third request falls
        // through to the file or status.
        const auto reply = m_queued[q.path].takeFirst();
        a.status = reply.first;
        a.body = reply.second;
    } else if (m_files.contains(q.path)) {
        a.status = 200;
        a.body = m_files.value(q.path);
    } else {
        a.status = m_status.value(q.path, 404);
        // Covers "/moved" and any path given status 302 through setStatus, which carries no
        // location.
        if (a.status == 302)
            a.location = QStringLiteral("/ok");
    }
    return a;
}
