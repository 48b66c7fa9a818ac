/*
 * Checks an event, a critical section, a user-counting lock and a name lock, largely by watching
 * whether a second thread gets past a call while the test thread holds the lock. The second thread
 * is a tbackground: a short finishedwithin that runs out shows that it is blocked, and a later
 * five-second one shows that it was let through. Its destructor joins the thread, so whatever the
 * thread waits for has to be released before the object leaves scope.
 */
#include "foundation/threadfunc_locks.h"

#include "platform/paths/apppaths.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Runs fn on a thread and says whether it finished within the given time; the
// thread is always joined before returning false.
struct tbackground
{
    // Declared before thread, because members are initialised in that order and the new thread may
    // write the flag at once.
    std::atomic<bool> done{false};
    std::thread thread;
    template <typename F>
    explicit tbackground(F fn)
        : thread([this, fn] {
              fn();
              done = true;
          })
    {
    }
    ~tbackground() { thread.join(); }
    bool finishedwithin(std::chrono::milliseconds limit)
    {
        // A false result leaves the thread running and unjoined, so the same object can be asked
        // again after the lock is released.
        return threadfunc::waitwhile([this] { return !done.load(); }, limit);
    }
};

} // namespace

TEST(ThreadfuncLocks, EventTimeoutsAndResetModes)
{
    TILEvent autoevent;
    EXPECT_FALSE(autoevent.WaitFor(0));
    autoevent.SetEvent();
    EXPECT_TRUE(autoevent.WaitFor(0));
    EXPECT_FALSE(autoevent.WaitFor(0)) << "a successful wait resets an auto-reset event";

    // With both flags true the event starts out set and stays set through waits until ResetEvent.
    TILEvent manual(true, true);
    EXPECT_TRUE(manual.WaitFor(0));
    EXPECT_TRUE(manual.WaitFor(0));
    manual.ResetEvent();
    EXPECT_FALSE(manual.WaitFor(10));

    TILEvent crossthread;
    tbackground waiter([&] { EXPECT_TRUE(crossthread.WaitFor(TILEvent::INFINITE)); });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(waiter.done);
    crossthread.SetEvent();
    EXPECT_TRUE(waiter.finishedwithin(5s));
}

TEST(ThreadfuncLocks, CriticalSectionLockedIsOneFlagNotACount)
{
    TILCriticalSection section;
    section.Enter();
    section.Enter();
    section.Leave();
    // The first Leave already clears the flag although one Enter is still open, so false does not
    // mean that another thread could get in.
    EXPECT_FALSE(section.Locked());
    // Still held once: another thread cannot enter until the last Leave.
    tbackground other([&] {
        section.Enter();
        section.Leave();
    });
    EXPECT_FALSE(other.finishedwithin(50ms));
    section.Leave();
    EXPECT_TRUE(other.finishedwithin(5s));
}

TEST(ThreadfuncLocks, CounterlockUsersAndClosedState)
{
    TILCounterlock lock;
    lock.Leave();
    EXPECT_EQ(lock.NoUsers(), 0);
    EXPECT_TRUE(lock.TryEnter());
    lock.setclosed(true);
    EXPECT_TRUE(lock.Closed());
    // A closed lock refuses TryEnter without counting it, while Enter still counts: 1 user stays
    // 1, then becomes 2. The three Leave calls below stop at 0.
    EXPECT_FALSE(lock.TryEnter());
    EXPECT_EQ(lock.NoUsers(), 1);
    lock.Enter();
    EXPECT_EQ(lock.NoUsers(), 2);
    lock.Leave();
    lock.Leave();
    lock.Leave();
    EXPECT_EQ(lock.NoUsers(), 0);
}

TEST(ThreadfuncLocks, CounterlockExclusiveLock)
{
    TILCounterlock lock;
    lock.Enter();
    EXPECT_FALSE(lock.Lock());
    {
        tbackground other([&] { lock.Leave(); }); // the wait lock was left free
        EXPECT_TRUE(other.finishedwithin(5s));
    }
    ASSERT_TRUE(lock.Lock());
    tbackground user([&] {
        EXPECT_TRUE(lock.TryEnter());
        lock.Leave();
    });
    EXPECT_FALSE(user.finishedwithin(50ms)) << "TryEnter must wait for Unlock";
    {
        tbackground stranger([&] { lock.Unlock(); }); // not the holder: nothing
        EXPECT_TRUE(stranger.finishedwithin(5s));
    }
    EXPECT_FALSE(user.finishedwithin(30ms));
    lock.Unlock();
    EXPECT_TRUE(user.finishedwithin(5s));
    EXPECT_EQ(lock.NoUsers(), 0);
}

TEST(ThreadfuncLocks, CounterlockTimedLockRetriesUntilUsersLeave)
{
    TILCounterlock lock;
    lock.setRetryPace(5ms);
    lock.Enter();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(lock.Lock(0)) << "a time-out of 0 makes one try";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);

    tbackground leaver([&] {
        std::this_thread::sleep_for(50ms);
        lock.Leave();
    });
    // Has to keep trying past the leaver's 50 ms pause; a single try, as with 0, would fail here.
    EXPECT_TRUE(lock.Lock(5));
    lock.Unlock();

    lock.Enter();
    // The user entered above stays until after the wait, so only this limit can end it.
    lock.setWaitLimit(30ms);
    const auto waitstart = std::chrono::steady_clock::now();
    lock.waitfornotbusy(); // gives up after the limit
    EXPECT_LT(std::chrono::steady_clock::now() - waitstart, 3s);
    lock.Leave();
}

class ThreadfuncNameLock : public ::testing::Test
{
protected:
    void SetUp() override { vo::paths::setRoot(root.path()); }
    // Runs before the fixture's members are destroyed, so the paths stop pointing at the temporary
    // directory before it is removed.
    void TearDown() override { vo::paths::setRoot({}); }
    QTemporaryDir root;
};

TEST_F(ThreadfuncNameLock, EnterTwiceHoldsOnlyTheSecondName)
{
    TNameLock lock;
    lock.Enter(QStringLiteral("C:_maps_first.cat"));
    lock.Enter(QStringLiteral("C:_maps_second.cat"));
    EXPECT_TRUE(lock.Locked());

    {
        tbackground first([] {
            TNameLock other;
            other.Enter(QStringLiteral("C:_maps_first.cat"));
            EXPECT_TRUE(other.Locked());
        });
        EXPECT_TRUE(first.finishedwithin(5s)) << "the first name was released";
    }
    tbackground second([] {
        TNameLock other;
        other.Enter(QStringLiteral("C:_maps_second.cat"));
        other.Leave();
    });
    EXPECT_FALSE(second.finishedwithin(50ms));
    lock.Leave();
    EXPECT_FALSE(lock.Locked());
    EXPECT_TRUE(second.finishedwithin(5s));
    lock.Leave(); // holds nothing: does nothing
    EXPECT_FALSE(lock.Locked());
}

TEST_F(ThreadfuncNameLock, NameBecomesAPlainFileInTheRuntimeFolder)
{
    const QString file = TNameLock::lockfilename(QStringLiteral("/home/u/../../etc/passwd"));
    const QFileInfo info(file);
    EXPECT_EQ(info.absolutePath(), QFileInfo(vo::paths::runtimeDir()).absoluteFilePath());
    EXPECT_FALSE(info.fileName().contains(QLatin1Char('/')));
    // Replacing the slash by an underscore alone would map both names to one file and make
    // unrelated locks block each other.
    EXPECT_NE(TNameLock::lockfilename(QStringLiteral("a/b")), TNameLock::lockfilename(QStringLiteral("a_b")));
}
