#include "shell/termsignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One watch per process: the handler can reach nothing but these.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous {};

void onsigterm(int)
{
    const int saved = errno;
    // Only async-signal-safe calls here. The next SIGTERM is the default one:
    // a stop that hangs can still be ended.
    ::signal(SIGTERM, SIG_DFL);
    const char byte = 'T';
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

atermsignalwatch::atermsignalwatch(std::function<void()> onterm, QObject* parent)
    : QObject(parent), fonterm(std::move(onterm))
{
    if (g_pipe[0] >= 0)
        return;  // the one watch of the process is there already
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    fnotifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(fnotifier, &QSocketNotifier::activated, this, [this] { readpipe(); });
    struct sigaction sa {};
    sa.sa_handler = &onsigterm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, &g_previous);
}

atermsignalwatch::~atermsignalwatch()
{
    if (!fnotifier)
        return;
    ::sigaction(SIGTERM, &g_previous, nullptr);
    delete fnotifier;
    fnotifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void atermsignalwatch::readpipe()
{
    char bytes[16];
    bool got = false;
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0)
        got = true;
    if (got && fonterm)
        fonterm();
}
