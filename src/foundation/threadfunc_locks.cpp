/*
 * Blocks and wakes threads through a mutex-guarded flag with a condition variable, and shuts out
 * other processes through flock on a file derived from a name. The counting lock guards its user
 * count and closed state with one re-entrant section. Enter, TryEnter and Leave hold that section
 * only for the update, while a successful Lock keeps it, so those calls from other threads block
 * until Unlock.
 */
#include "foundation/threadfunc_locks.h"

#include "platform/paths/apppaths.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// ---- TILEvent

TILEvent::TILEvent(bool ManualReset, bool InitialState) : fmanualreset(ManualReset), fsignalled(InitialState)
{
}

bool TILEvent::WaitFor(std::uint32_t Timeout)
{
    std::unique_lock lock(fmutex);
    // Tested before sleeping and after each wake-up, so an earlier SetEvent is not missed, a
    // spurious wake-up does not end the wait, and Timeout 0 only polls.
    const auto signalled = [this] { return fsignalled; };
    bool ok;
    if (Timeout == INFINITE) {
        fcond.wait(lock, signalled);
        ok = true;
    } else {
        ok = fcond.wait_for(lock, std::chrono::milliseconds(Timeout), signalled);
    }
    // Cleared under the same mutex, so one signal releases one waiter; two SetEvent calls before a
    // wait count as one.
    if (ok && !fmanualreset)
        fsignalled = false;
    return ok;
}

void TILEvent::SetEvent()
{
    {
        std::lock_guard lock(fmutex);
        fsignalled = true;
    }
    if (fmanualreset)
        fcond.notify_all();
    else
        fcond.notify_one();
}

void TILEvent::ResetEvent()
{
    std::lock_guard lock(fmutex);
    fsignalled = false;
}

// ---- TILCriticalSection

void TILCriticalSection::Enter()
{
    fsection.lock();
    flocked = true;
}

void TILCriticalSection::Leave()
{
    fsection.unlock();
    flocked = false;
}

// ---- TNameLock

TNameLock::~TNameLock()
{
    Leave();
}

QString TNameLock::lockfilename(const QString& lockname)
{
    // A readable part for whoever looks into the folder, and a hash of the
    // whole name so that names differing only in the replaced characters do
    // not share a lock.
    QString plain;
    // Replacing "/" keeps the file directly in the runtime folder: "/tmp/a b" gives "_tmp_a_b".
    for (const QChar c : lockname.right(80)) {
        const bool safe = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                          c == QLatin1Char('-');
        plain += safe ? c : QLatin1Char('_');
    }
    const QByteArray hash =
        QCryptographicHash::hash(lockname.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return vo::paths::runtimeDir() + QLatin1Char('/') + plain + QLatin1Char('-') + QString::fromLatin1(hash) +
           QStringLiteral(".lock");
}

void TNameLock::Enter(const QString& lockname)
{
    Leave();
    if (!vo::paths::ensureDir(vo::paths::runtimeDir()))
        return;
    const QByteArray path = QFile::encodeName(lockfilename(lockname));
    // Without O_CLOEXEC a program started meanwhile would inherit the descriptor and could keep
    // the lock after this process dies.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    int rc;
    do {
        // A signal can interrupt the wait; only that case is retried.
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return;
    }
    ffd = fd;
    flocked = true;
}

// The file stays behind: deleting it could let two processes lock different files under one name.
void TNameLock::Leave()
{
    if (!flocked)
        return;
    ::flock(ffd, LOCK_UN);
    ::close(ffd);
    ffd = -1;
    flocked = false;
}

// ---- TILCounterlock

void TILCounterlock::Enter()
{
    std::lock_guard guard(fwaitlock);
    ++fusers;
}

bool TILCounterlock::TryEnter()
{
    std::lock_guard guard(fwaitlock);
    if (fclosed)
        return false;
    ++fusers;
    return true;
}

void TILCounterlock::Leave()
{
    std::lock_guard guard(fwaitlock);
    if (fusers > 0)
        --fusers;
}

void TILCounterlock::setclosed(bool Value)
{
    std::lock_guard guard(fwaitlock);
    fclosed = Value;
}

bool TILCounterlock::Lock()
{
    fwaitlock.Enter();
    if (fusers == 0) {
        fexclusive = std::this_thread::get_id();
        return true;
    }
    fwaitlock.Leave();
    return false;
}

bool TILCounterlock::Lock(std::uint16_t timeout)
{
    const auto start = std::chrono::steady_clock::now();
    bool result = Lock();
    while (!result && std::chrono::steady_clock::now() - start < std::chrono::seconds(timeout)) {
        // The failed try has released the section, so users can leave during the sleep.
        std::this_thread::sleep_for(fretrypace);
        result = Lock();
    }
    return result;
}

void TILCounterlock::Unlock()
{
    // Only the thread whose Lock succeeded may leave: leaving a section held
    // by another thread (one inside Enter, say) would break it.
    if (!fwaitlock.Locked() || fexclusive.load() != std::this_thread::get_id())
        return;
    // Cleared before the section is released; afterwards it could wipe the id of the next owner.
    fexclusive = std::thread::id();
    fwaitlock.Leave();
}

void TILCounterlock::waitfornotbusy()
{
    // Holds nothing and drops the result, so callers cannot tell idle from timed out.
    threadfunc::waitwhile([this] { return fusers.load() > 0; }, fwaitlimit);
}
