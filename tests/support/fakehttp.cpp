#include "support/fakehttp.h"

#include "support/fakeside.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

FakeHttp::FakeHttp()
{
    m_status.insert(QStringLiteral("/ok"), 200);
    m_status.insert(QStringLiteral("/moved"), 302);
    m_listen = fakeListen("127.0.0.1", 0, 8, m_port);
    if (::pipe(m_wake) != 0) m_wake[0] = m_wake[1] = -1;
    m_thread = std::thread([this] { run(); });
}

FakeHttp::~FakeHttp()
{
    if (m_wake[1] >= 0) {
        const char c = 1;
        (void)!::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listen);
    if (m_wake[0] >= 0) ::close(m_wake[0]);
    if (m_wake[1] >= 0) ::close(m_wake[1]);
}

QString FakeHttp::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void FakeHttp::setStatus(const QString& path, int status)
{
    std::lock_guard lock(m_mutex);
    m_status.insert(path, status);
}

QStringList FakeHttp::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void FakeHttp::run()
{
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, 5000) < 0) return;
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve(fd);
        ::close(fd);
    }
}

void FakeHttp::serve(int fd)
{
    QByteArray head;
    while (!head.contains("\r\n\r\n") && head.size() < 16384) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return;
        char buf[1024];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return;
        head.append(buf, n);
    }
    head = head.left(head.indexOf("\r\n\r\n"));
    const QString text = QString::fromLatin1(head);
    const QString path = text.section(QLatin1Char(' '), 1, 1);
    int status = 404;
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(text);
        status = m_status.value(path, 404);
    }
    QByteArray answer = "HTTP/1.0 " + QByteArray::number(status) + " Status\r\n";
    if (status == 302) answer += "Location: /ok\r\n";
    answer += "Content-Length: 2\r\nConnection: close\r\n\r\nok";
    (void)!::write(fd, answer.constData(), answer.size());
}
