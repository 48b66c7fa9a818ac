#include "platform/debuglog/debuglog.h"

#include "platform/paths/apppaths.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vo::debuglog {

namespace {

std::atomic<bool> g_enabled{true};
std::atomic<bool> g_stderr{false};
std::mutex g_mutex;  // one entry at a time, so lines never interleave
std::function<void(const Entry&)> g_extra;

const char* kindName(EntryKind k)
{
    switch (k) {
    case EntryKind::Message: return "message";
    case EntryKind::ColoredMessage: return "colored";
    case EntryKind::Value: return "value";
    case EntryKind::Error: return "error";
    }
    return "message";
}

QByteArray formatLine(const Entry& e)
{
    QJsonObject o;
    o.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    o.insert(QStringLiteral("kind"), QString::fromLatin1(kindName(e.kind)));
    o.insert(QStringLiteral("title"), e.title);
    if (!e.details.isEmpty())
        o.insert(QStringLiteral("details"), e.details);
    if (e.kind == EntryKind::ColoredMessage)
        o.insert(QStringLiteral("color"), QStringLiteral("#%1").arg(e.rgb & 0xFFFFFF, 6, 16, QLatin1Char('0')));
    QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // Writes up to PIPE_BUF bytes reach a pipe whole; longer entries are cut.
    if (line.size() > PIPE_BUF - 1) {
        // Cut to an eighth: fits even when every character is escaped to six bytes.
        Entry cut = e;
        cut.details.clear();
        cut.title = e.title.left(PIPE_BUF / 8) + QStringLiteral(" ...");
        return cut.title.size() < e.title.size() || !e.details.isEmpty() ? formatLine(cut) : QByteArray();
    }
    line.append('\n');
    return line;
}

// Writes to the pipe without blocking and without the SIGPIPE that a reader
// closing its end would raise: the signal is blocked on this thread for the
// write and a pending one is taken back.
void writePipe(const QByteArray& line)
{
    const QByteArray path = QFile::encodeName(pipePath());
    struct stat st;
    if (::stat(path.constData(), &st) != 0) {
        if (!vo::paths::ensureDir(vo::paths::runtimeDir()))
            return;
        if (::mkfifo(path.constData(), 0600) != 0 && errno != EEXIST)
            return;
    } else if (!S_ISFIFO(st.st_mode)) {
        return;  // something else holds the name: never write into a plain file
    }
    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;  // ENXIO: nobody reads
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const ssize_t n = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    if (n < 0 && errno == EPIPE) {
        const timespec zero{0, 0};
        sigtimedwait(&pipeSet, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(fd);  // EAGAIN (pipe full): the entry is dropped
}

void send(const Entry& e)
{
    if (!g_enabled.load())
        return;
    try {
        const QByteArray line = formatLine(e);
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!line.isEmpty())
            writePipe(line);
        if (g_stderr.load())
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        if (g_extra)
            g_extra(e);
    } catch (...) {
        // the debug log is best effort and must not fail its caller
    }
}

} // namespace

void setEnabled(bool on) { g_enabled.store(on); }
bool isEnabled() { return g_enabled.load(); }
void setStderr(bool on) { g_stderr.store(on); }

QString pipePath() { return vo::paths::runtimeDir() + QStringLiteral("/Vidadev Oruz debug log"); }

void message(const QString& title) { send({EntryKind::Message, title, {}, 0}); }
void coloredMessage(unsigned rgb, const QString& title) { send({EntryKind::ColoredMessage, title, {}, rgb}); }
void value(const QString& name, const QString& v) { send({EntryKind::Value, name, v, 0}); }
void value(const QString& name, qint64 v) { send({EntryKind::Value, name, QString::number(v), 0}); }
void error(const QString& title, const QString& details) { send({EntryKind::Error, title, details, 0}); }

void setExtraSink(std::function<void(const Entry&)> sink)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_extra = std::move(sink);
}

} // namespace vo::debuglog
