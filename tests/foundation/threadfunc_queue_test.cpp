/*
 * Exercises a thread-safe queue in two ways: polled, where the test itself reads the items, and
 * with a pop procedure that runs in response to writes. The pop procedure receives the queue as
 * its sender and takes the items out itself, usually on the queue's own worker thread, or on the
 * main thread when that is switched on. The tests record the runs and wait for them by polling.
 * What the procedures capture is declared before the queue and so outlives it.
 */
#include "foundation/threadfunc_queue.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// qWaitFor goes on processing events between checks, which a plain sleep would not; a pop
// procedure sent to the main thread depends on that.
bool waitfor(const std::function<bool()>& cond, int ms = 5000)
{
    return QTest::qWaitFor(cond, ms);
}

using textqueue = zqthreadsafequeue<QString>;

// What the pop procedure saw, run by run.
struct tbatches
{
    std::mutex m;
    std::vector<QStringList> runs;

    // A run that finds the queue empty still records an empty batch, so count() gives the number
    // of runs, not of items.
    void drain(QObject* sender)
    {
        auto* queue = static_cast<textqueue*>(sender);
        QStringList batch;
        while (queue->count() > 0)
            batch << queue->read();
        std::lock_guard guard(m);
        runs.push_back(batch);
    }
    std::size_t count()
    {
        std::lock_guard guard(m);
        return runs.size();
    }
};

} // namespace

TEST(ThreadfuncQueue, PolledQueueOperations)
{
    zqthreadsafequeue<QByteArray> queue;
    EXPECT_EQ(queue.read(), QByteArray());
    EXPECT_EQ(queue.peek(), QByteArray());
    queue.pop();
    EXPECT_EQ(queue.count(), 0);

    queue.write("b");
    queue.write("c");
    queue.insert("a");
    EXPECT_EQ(queue.peek(), QByteArray("a"));
    EXPECT_EQ(queue.count(), 3);

    // Positions count from 0, so in a, b, c position 1 is b and position 3 lies one past the end,
    // where a read gives an empty value.
    ASSERT_TRUE(queue.Lock());
    EXPECT_EQ(queue.readdata(1), QByteArray("b"));
    queue.replacedata(1, "B");
    queue.replacedata(3, "beyond"); // position equal to count: nothing
    EXPECT_EQ(queue.readdata(3), QByteArray());
    queue.Unlock();

    EXPECT_EQ(queue.read(), QByteArray("a"));
    // Drops the replaced B unread.
    queue.pop();
    EXPECT_EQ(queue.read(), QByteArray("c"));
    EXPECT_EQ(queue.count(), 0);
    queue.write("x");
    queue.clearqueue();
    EXPECT_EQ(queue.count(), 0);
}

TEST(ThreadfuncQueue, WritesDuringAPopRunAreSeenByExactlyOneFurtherRunInOrder)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> inrun{false};
    tbatches seen;
    textqueue queue({}, [&](QObject* sender) {
        seen.drain(sender);
        // Holds the first run open after it has emptied the queue, so the five writes below all
        // arrive during that run.
        if (seen.count() == 1) {
            inrun = true;
            std::unique_lock lock(m);
            cv.wait_for(lock, 10s, [&] { return release; });
        }
    });
    queue.write(QStringLiteral("first"));
    ASSERT_TRUE(waitfor([&] { return inrun.load(); }));
    for (int i = 1; i <= 5; ++i)
        queue.write(QString::number(i));
    {
        // Set under the mutex, or the waiting run could miss the notification between its check
        // and its wait.
        std::lock_guard guard(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(waitfor([&] { return seen.count() == 2; }));
    std::this_thread::sleep_for(80ms);
    // Guards direct access to runs; calling seen.count() from here would lock the same mutex
    // twice.
    std::lock_guard guard(seen.m);
    ASSERT_EQ(seen.runs.size(), 2u);
    EXPECT_EQ(seen.runs[0], QStringList{QStringLiteral("first")});
    EXPECT_EQ(seen.runs[1], (QStringList{"1", "2", "3", "4", "5"}));
}

TEST(ThreadfuncQueue, ItemsWrittenBeforeTheWorkerStartsAreDelivered)
{
    // The write right after construction usually comes before the worker's
    // first pass, which resets its trigger; the start notification finds
    // the items anyway.
    for (int round = 0; round < 20; ++round) {
        tbatches seen;
        textqueue queue({}, [&](QObject* sender) { seen.drain(sender); });
        queue.write(QStringLiteral("early"));
        ASSERT_TRUE(waitfor([&] { return seen.count() >= 1; })) << "round " << round;
    }
}

TEST(ThreadfuncQueue, DestroyWaitsForTheRunningPopAndRefusesItsWrites)
{
    std::atomic<int> runs{0};
    std::atomic<bool> running{false};
    // This and the next two start with values the checks below reject, so a pop procedure that
    // ended early would fail the test.
    std::atomic<bool> stoppingseen{false};
    std::atomic<int> countwhilestopping{-1};
    std::atomic<bool> lockwhilestopping{true};
    auto queue = std::make_unique<textqueue>(athreaderrorwrite{}, [&](QObject* sender) {
        auto* q = static_cast<textqueue*>(sender);
        ++runs;
        while (q->count() > 0)
            q->read();
        running = true;
        // Still running when the destructor starts.
        threadfunc::waitwhile([&] { return !q->Stopping(); }, 5000ms);
        stoppingseen = q->Stopping();
        q->write(QStringLiteral("late"));
        countwhilestopping = q->count();
        lockwhilestopping = q->Lock();
    });
    queue->write(QStringLiteral("a"));
    ASSERT_TRUE(waitfor([&] { return running.load(); }));
    const auto start = std::chrono::steady_clock::now();
    // Blocks until the pop procedure returns, since that still uses the queue; the values checked
    // below are final from then on.
    queue.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(stoppingseen);
    EXPECT_EQ(countwhilestopping, 0) << "the write was refused";
    EXPECT_FALSE(lockwhilestopping);
}

TEST(ThreadfuncQueue, FaultOfThePopProcedureIsReportedAndTheWorkerGoesOn)
{
    std::mutex m;
    QStringList faults;
    std::atomic<int> runs{0};
    textqueue queue(
        [&](const QString& text, const std::exception&) {
            std::lock_guard guard(m);
            faults << text;
        },
        [&](QObject* sender) {
            // Takes the item out before throwing, so the failed run leaves nothing behind for the
            // next.
            static_cast<textqueue*>(sender)->read();
            if (++runs == 1)
                throw std::runtime_error("bad item");
        });
    queue.setBatchPause(0ms);
    queue.write(QStringLiteral("one"));
    ASSERT_TRUE(waitfor([&] { return runs == 1; }));
    queue.write(QStringLiteral("two"));
    // Faults are read only after a second run, because runs goes up before the throw and its
    // report.
    ASSERT_TRUE(waitfor([&] { return runs == 2; }));
    std::lock_guard guard(m);
    ASSERT_EQ(faults.size(), 1);
    EXPECT_EQ(faults[0], QStringLiteral(" zqthreadsafequeue<T>.triggerproc : bad item"));
}

TEST(ThreadfuncQueue, SyncProcRunsThePopProcedureOnTheMainThread)
{
    std::atomic<bool> onmain{false};
    std::atomic<int> runs{0};
    QObject owner;
    textqueue queue(
        {},
        [&](QObject* sender) {
            onmain = QThread::currentThread() == QCoreApplication::instance()->thread();
            static_cast<textqueue*>(sender)->clearqueue();
            ++runs;
        },
        &owner);
    queue.setsyncproc(true);
    EXPECT_TRUE(queue.SyncProc());
    queue.write(QStringLiteral("x"));
    ASSERT_TRUE(waitfor([&] { return runs == 1; }));
    EXPECT_TRUE(onmain);
}

TEST(ThreadfuncQueue, TruncateTrimsAfterTheDelayUnlessTheQueueIsUsed)
{
    zqthreadsafequeue<QByteArray> queue;
    queue.setTrimDelay(400ms);
    EXPECT_EQ(queue.Capacity(), 0);
    const auto fill = [&] {
        // 40 writes less 35 reads leave 5 items in storage that grew for more.
        for (int i = 0; i < 40; ++i)
            queue.write(QByteArray::number(i));
        for (int i = 0; i < 35; ++i)
            queue.read();
    };
    fill();
    ASSERT_GT(queue.Capacity(), queue.count());

    queue.truncate();
    std::this_thread::sleep_for(30ms);
    queue.peek(); // traffic within the delay cancels the trim
    // Together 630 ms have passed since truncate, well over the 400 ms delay, so a trim still
    // pending would have happened.
    std::this_thread::sleep_for(600ms);
    EXPECT_GT(queue.Capacity(), queue.count());

    queue.truncate();
    queue.truncate(); // already armed: nothing changes
    EXPECT_TRUE(waitfor([&] { return queue.Capacity() == queue.count(); }));
    EXPECT_EQ(queue.count(), 5);
}
