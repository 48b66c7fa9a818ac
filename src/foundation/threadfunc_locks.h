#pragma once
// Locks and events of the threadfunc unit: an event, a re-entrant critical
// section, a lock between processes by name and a counting lock with a closed
// state. None of them reports or logs anything.

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Auto-reset or manual-reset event. Every worker uses an auto-reset event that
// starts unsignalled.
class TILEvent
{
public:
    static constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;

    explicit TILEvent(bool ManualReset = false, bool InitialState = false);
    TILEvent(const TILEvent&) = delete;
    TILEvent& operator=(const TILEvent&) = delete;

    // Waits up to Timeout ms (INFINITE = no limit); true only when the event was
    // signalled. A successful wait on an auto-reset event resets it.
    bool WaitFor(std::uint32_t Timeout);
    void SetEvent();
    void ResetEvent();

private:
    std::mutex fmutex;
    std::condition_variable fcond;
    bool fmanualreset;
    bool fsignalled;
};

// Re-entrant critical section. Locked is one flag for the whole object, not a
// count: a nested Leave clears it although the section is still held once.
// lock()/unlock() let std::lock_guard stand in for Enter/try/finally/Leave.
class TILCriticalSection
{
public:
    TILCriticalSection() = default;
    TILCriticalSection(const TILCriticalSection&) = delete;
    TILCriticalSection& operator=(const TILCriticalSection&) = delete;

    void Enter();
    void Leave();
    bool Locked() const { return flocked.load(); }

    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex fsection;
    std::atomic<bool> flocked{false};
};

// Exclusive lock shared by every process of the user, by name. The name may be
// anything (a full file path, say): it is reduced to a plain lock file name in
// the runtime folder. One object holds at most one name at a time.
class TNameLock
{
public:
    TNameLock() = default;
    ~TNameLock();
    TNameLock(const TNameLock&) = delete;
    TNameLock& operator=(const TNameLock&) = delete;

    // Leaves a lock already held, then waits (without a time-out) for the lock
    // of lockname. When the lock file cannot be opened it returns at once,
    // unlocked.
    void Enter(const QString& lockname);
    void Leave();
    bool Locked() const { return flocked; }

    // The lock file that stands for lockname.
    static QString lockfilename(const QString& lockname);

private:
    int ffd = -1;
    bool flocked = false;
};

// Counting lock: users register around short operations; an owner that must
// change what they read takes the lock exclusively once no user is registered.
class TILCounterlock
{
public:
    TILCounterlock() = default;
    TILCounterlock(const TILCounterlock&) = delete;
    TILCounterlock& operator=(const TILCounterlock&) = delete;

    void Enter();    // one more user, also while closed
    bool TryEnter(); // one more user unless closed
    void Leave();    // one user less, never below 0
    int NoUsers() const { return fusers.load(); }
    bool Closed() const { return fclosed.load(); }
    void setclosed(bool Value);

    // True when no user is registered: the lock is then held exclusively (every
    // other caller of this object waits) until Unlock on the same thread.
    bool Lock();
    // Retries Lock every RetryPace (100 ms) until timeout whole seconds have
    // passed; timeout 0 makes exactly one try.
    bool Lock(std::uint16_t timeout);
    void Unlock();

    // Waits while users are registered, at most WaitLimit (10 s).
    void waitfornotbusy();

    std::chrono::milliseconds RetryPace() const { return fretrypace; }
    void setRetryPace(std::chrono::milliseconds value) { fretrypace = value; }
    std::chrono::milliseconds WaitLimit() const { return fwaitlimit; }
    void setWaitLimit(std::chrono::milliseconds value) { fwaitlimit = value; }

private:
    std::atomic<int> fusers{0};
    TILCriticalSection fwaitlock;
    std::atomic<bool> fclosed{false};
    std::atomic<std::thread::id> fexclusive{};
    std::chrono::milliseconds fretrypace{100};
    std::chrono::milliseconds fwaitlimit{10000};
};

namespace threadfunc {
// Polls cond, yielding between polls, until it is false or limit has passed.
// Returns true when cond cleared in time.
template <typename Cond> bool waitwhile(Cond cond, std::chrono::milliseconds limit)
{
    const auto start = std::chrono::steady_clock::now();
    while (cond()) {
        if (std::chrono::steady_clock::now() - start >= limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}
} // namespace threadfunc
