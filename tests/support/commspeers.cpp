#include "support/commspeers.h"

#include "support/fakeside.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RefusingPort::RefusingPort()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    socklen_t len = sizeof addr;
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        m_port = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

HangingListener::HangingListener()
{
    // Backlog 0: the one connection of our own fills the accept queue, and the
    // kernel drops every later handshake until the connecting side gives up.
    m_listen = fakeListen("127.0.0.1", 0, 0, m_port);
    if (m_listen < 0)
        return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(m_port);
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(m_filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}

HangingListener::~HangingListener()
{
    if (m_filler >= 0)
        ::close(m_filler);
    if (m_listen >= 0)
        ::close(m_listen);
}

OneShotServer::OneShotServer(QByteArray answer) : m_answer(std::move(answer))
{
    m_listen = fakeListen("127.0.0.1", 0, 4, m_port);
    if (::pipe(m_wake) != 0)
        m_wake[0] = m_wake[1] = -1;
    m_thread = std::thread([this] { run(); });
}

OneShotServer::~OneShotServer()
{
    if (m_wake[1] >= 0) {
        const char c = 1;
        (void)!::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_listen, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

void OneShotServer::run()
{
    // Waits for fd or the wake pipe; false when woken (the test is over).
    auto waitfor = [this](int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0) {
        }
        return (fds[1].revents & POLLIN) == 0;
    };
    if (m_listen < 0 || !waitfor(m_listen))
        return;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // A request frame is whole once its header (14 bytes, the length at 5..8 in
    // hexadecimal) and that many payload bytes are in.
    QByteArray in;
    for (;;) {
        if (in.size() >= 14) {
            bool ok = false;
            const int length = in.mid(5, 4).toInt(&ok, 16);
            if (ok && in.size() >= 14 + length)
                break;
        }
        if (!waitfor(fd)) {
            ::close(fd);
            return;
        }
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            ::close(fd);
            return;
        }
        in.append(buf, n);
    }
    qsizetype done = 0;
    while (done < m_answer.size()) {
        const ssize_t n = ::send(fd, m_answer.constData() + done, size_t(m_answer.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    m_answered = true;
}
