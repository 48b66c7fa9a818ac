/*
 * Tests a repeating timer, a trigger-driven worker, a one-shot time-out, a job counter and the
 * calls that hand a procedure to the main thread or to a thread of its own. Callbacks note their
 * runs in atomics and the test polls these with waitfor, which also lets the event loop deliver
 * calls meant for the main thread. A tgate holds a callback inside a run while the test sends
 * triggers or destroys the worker. Several checks for surplus runs sleep a little before they read
 * the count.
 */
#include "foundation/threadfunc_workers.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace {

bool onmainthread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A gate a callback waits at until the test opens it (bounded, so a failing
// test never hangs).
class tgate
{
public:
    void open()
    {
        {
            // Set under the mutex, so a callback cannot check the flag, miss the notification and
            // then wait out the whole limit.
            std::lock_guard guard(fmutex);
            fopen = true;
        }
        fcond.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(fmutex);
        // The gate stays open once opened, so later runs pass at once. Running into the limit
        // returns in the same way and is not reported.
        fcond.wait_for(lock, 10s, [this] { return fopen; });
    }

private:
    std::mutex fmutex;
    std::condition_variable fcond;
    bool fopen = false;
};

// Counts destruction, for the data objects the threads own.
class tdata : public QObject
{
public:
    explicit tdata(std::atomic<int>& freed) : ffreed(freed) {}
    ~tdata() override { ++ffreed; }

private:
    // A reference, so the counter has to outlive the data object, which a thread may free late.
    std::atomic<int>& ffreed;
};

bool waitfor(const std::function<bool()>& cond, int ms = 5000)
{
    return QTest::qWaitFor(cond, ms);
}

} // namespace

// ---- tsimpletimethread

TEST(ThreadfuncTimeThread, InactiveRunsNothingUntilActivated)
{
    std::atomic<int> runs{0};
    tsimpletimethread timer;
    timer.setInterval(20);
    // Done before Start, since an active timer makes its first run without waiting for an
    // interval.
    timer.setactive(false);
    timer.setOnTimer([&](QObject* sender) {
        EXPECT_EQ(sender, &timer);
        ++runs;
    });
    timer.Start();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(runs, 0);
    // False asks for a run without the initial delay; reaching 2 runs shows that the timer then
    // repeats by itself.
    timer.activate(false);
    EXPECT_TRUE(waitfor([&] { return runs >= 2; }));
    timer.setactive(false);
}

TEST(ThreadfuncTimeThread, DelayedActivateRunsOneIntervalLater)
{
    std::atomic<int> runs{0};
    clock_type::time_point first;
    tsimpletimethread timer;
    timer.setInterval(150);
    timer.setactive(false);
    timer.setOnTimer([&](QObject*) {
        // Written before runs is raised, so the test may read it once it has seen runs reach 1.
        if (runs == 0)
            first = clock_type::now();
        ++runs;
    });
    timer.Start();
    const auto start = clock_type::now();
    timer.activate(true);
    timer.activate(true); // already active: nothing, not even the skip
    ASSERT_TRUE(waitfor([&] { return runs >= 1; }));
    EXPECT_GE(first - start, 140ms);
    timer.setactive(false);
}

TEST(ThreadfuncTimeThread, TriggersDuringARunGiveExactlyOneFurtherRun)
{
    tgate gate;
    std::atomic<int> runs{0};
    tsimpletimethread timer;
    // So long that a second run during the test can come only from a trigger, not from the
    // interval.
    timer.setInterval(60000);
    timer.setOnTimer([&](QObject*) {
        if (++runs == 1)
            gate.pass();
    });
    timer.Start();
    // Makes sure that the first run is inside its callback before the triggers come; three of them
    // then add one run, giving 2 and not 4.
    ASSERT_TRUE(waitfor([&] { return timer.Busy(); }));
    timer.trigger();
    timer.trigger();
    timer.trigger();
    gate.open();
    ASSERT_TRUE(waitfor([&] { return runs >= 2; }));
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(runs, 2);
}

TEST(ThreadfuncTimeThread, AutoDeactivateAndRestart)
{
    std::atomic<int> runs{0};
    tsimpletimethread timer;
    timer.setInterval(10);
    timer.setAutoDeactivate(true);
    timer.setOnTimer([&](QObject*) { ++runs; });
    timer.Start();
    // Both are checked, because the callback raises runs while its pass is still going on and the
    // timer may still be active.
    ASSERT_TRUE(waitfor([&] { return runs == 1 && !timer.getactive(); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(runs, 1) << "one run per activation";

    timer.setAutoDeactivate(false);
    timer.setInterval(200);
    const auto start = clock_type::now();
    timer.restart(); // no run at the wake; the next one a full interval later
    ASSERT_TRUE(waitfor([&] { return runs >= 2; }));
    // A run right at the wake would give a gap near 0 instead of about 200 ms.
    EXPECT_GE(clock_type::now() - start, 190ms);
    timer.setactive(false);
}

TEST(ThreadfuncTimeThread, ExceptionIsReportedOnceAndEndsTheWorker)
{
    std::atomic<int> reports{0};
    QString text;
    std::atomic<int> freed{0};
    std::atomic<int> terminated{0};
    tsimpletimethread timer;
    timer.setInterval(5);
    // The thread takes ownership: the object is freed by the time the worker has finished, while
    // the timer itself still exists.
    timer.setData(new tdata(freed));
    timer.setOnTimer([](QObject*) { throw std::runtime_error("disk gone"); });
    timer.setErrorProc([&](const QString& t, const std::exception&) {
        text = t;
        ++reports;
    });
    timer.setOnTerminated([&](QObject* sender) {
        EXPECT_EQ(sender, &timer);
        ++terminated;
    });
    timer.Start();
    // Waiting for the end of the worker makes the text and the counters final; with an interval of
    // 5 ms a worker that went on would soon report again.
    ASSERT_TRUE(waitfor([&] { return timer.Finished(); }));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(text, QStringLiteral("tsimpletimethread Execute : disk gone"));
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(terminated, 1);
}

TEST(ThreadfuncTimeThread, TerminateRunsTheDuePassThenEnds)
{
    std::atomic<int> runs{0};
    tsimpletimethread timer;
    timer.setInterval(60000);
    timer.setOnTimer([&](QObject*) { ++runs; });
    timer.Start();
    ASSERT_TRUE(waitfor([&] { return runs == 1; }));
    timer.terminate();
    ASSERT_TRUE(waitfor([&] { return timer.Finished(); }));
    // The interval is 60 s, so the second run comes from terminate, which wakes the worker for one
    // last pass.
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(timer.IsTerminated());
}

TEST(ThreadfuncTimeThread, SyncEventRunsOnTheMainThread)
{
    std::atomic<int> runs{0};
    std::atomic<bool> onmain{false};
    QObject owner;
    tsimpletimethread timer;
    timer.setInterval(60000);
    timer.setSyncOwner(&owner);
    timer.setSyncEvent([&](QObject* sender) {
        onmain = onmainthread();
        EXPECT_EQ(sender, &owner);
        ++runs;
    });
    timer.Start();
    ASSERT_TRUE(waitfor([&] { return runs == 1; }));
    EXPECT_TRUE(onmain);
    EXPECT_FALSE(timer.Busy());
}

TEST(ThreadfuncTimeThread, DestroyingEndsWithinBoundsWhileRunOrMainThreadCallIsPending)
{
    // A run in progress is finished, and no further run starts.
    {
        tgate gate;
        std::atomic<int> runs{0};
        auto timer = std::make_unique<tsimpletimethread>();
        // The next run is due at once, so a count of 1 after the destruction shows that the
        // destructor held it back.
        timer->setInterval(0);
        timer->setOnTimer([&](QObject*) {
            ++runs;
            gate.pass();
        });
        timer->Start();
        ASSERT_TRUE(waitfor([&] { return timer->Busy(); }));
        // The reset below blocks this thread until the run is over, so the gate has to be opened
        // from another one.
        std::thread opener([&] {
            std::this_thread::sleep_for(30ms);
            gate.open();
        });
        timer.reset();
        opener.join();
        EXPECT_EQ(runs, 1);
    }
    // A worker waiting for the main thread gives up; the call is dropped.
    {
        std::atomic<int> runs{0};
        auto timer = std::make_unique<tsimpletimethread>();
        timer->setSyncEvent([&](QObject*) { ++runs; });
        timer->Start();
        // Using waitfor in place of this sleep would process events and run the call that has to
        // stay pending.
        std::this_thread::sleep_for(30ms); // the worker now waits for this thread
        const auto start = clock_type::now();
        timer.reset();
        EXPECT_LT(clock_type::now() - start, 2s);
        // Would deliver a call left behind by the destroyed timer, if there were one.
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, 0);
    }
}

// ---- ttriggerthread

TEST(ThreadfuncTriggerThread, TriggersDuringOneRunGiveExactlyOneFurtherRun)
{
    tgate gate;
    std::atomic<int> runs{0};
    std::atomic<int> started{0};
    ttriggerthread worker([&](QObject* sender) {
        EXPECT_NE(dynamic_cast<ttriggerthread*>(sender), nullptr);
        if (++runs == 1)
            gate.pass();
    });
    worker.setStartNotifyProc([&](QObject*) { ++started; });
    worker.Start();
    // Returns once the worker waits for triggers, by which time the start notification has been
    // made.
    worker.waitforready();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(runs, 0) << "a new worker waits for its first trigger";

    worker.trigger();
    ASSERT_TRUE(waitfor([&] { return worker.busy(); }));
    worker.trigger();
    worker.trigger();
    worker.trigger();
    gate.open();
    // Also waits for IsReady, as runs goes up at the start of a run. Three triggers during run 1
    // merge into one, so the count stops at 2.
    ASSERT_TRUE(waitfor([&] { return runs == 2 && worker.IsReady(); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(runs, 2);

    worker.trigger();
    ASSERT_TRUE(waitfor([&] { return runs == 3; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(runs, 3);
}

TEST(ThreadfuncTriggerThread, TriggerBeforeTheFirstWaitIsKept)
{
    std::atomic<int> runs{0};
    ttriggerthread worker([&](QObject*) { ++runs; });
    worker.Start();
    worker.trigger(); // at once, before the worker has reached its first wait
    ASSERT_TRUE(waitfor([&] { return runs == 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(runs, 1);
}

TEST(ThreadfuncTriggerThread, SleeptimePausesBeforeTheFollowingRun)
{
    tgate gate;
    std::vector<clock_type::time_point> starts, ends;
    std::mutex m;
    ttriggerthread worker([&](QObject*) {
        {
            std::lock_guard guard(m);
            starts.push_back(clock_type::now());
        }
        // Only the worker changes starts, so it can read the size here without the mutex.
        if (starts.size() == 1)
            gate.pass();
        std::lock_guard guard(m);
        ends.push_back(clock_type::now());
    });
    worker.setsleeptime(25);
    worker.Start();
    worker.waitforready();
    worker.trigger();
    ASSERT_TRUE(waitfor([&] { return worker.busy(); }));
    worker.trigger();
    worker.trigger();
    gate.open();
    ASSERT_TRUE(waitfor([&] {
        std::lock_guard guard(m);
        return ends.size() == 2;
    }));
    std::this_thread::sleep_for(60ms);
    std::lock_guard guard(m);
    ASSERT_EQ(starts.size(), 2u);
    // Measured from the end of run 1 to the start of run 2, since the pause lies between them; 24
    // ms leaves 1 ms of tolerance.
    EXPECT_GE(starts[1] - ends[0], 24ms);
}

TEST(ThreadfuncTriggerThread, OwnTriggerProcDoneProcAndDataClearing)
{
    std::atomic<int> work{0}, own{0}, done{0};
    QString seen;
    ttriggerthread worker([&](QObject*) { ++work; });
    worker.settriggerproc([&](ttriggerthread* sender) {
        seen = sender->TXTData();
        ++own;
    });
    worker.setTriggerDoneProc([&](QObject*) { ++done; });
    worker.Start();
    worker.waitforready();
    worker.setTXTData(QStringLiteral("latest"));
    worker.setstreamdata(QByteArray("abc"));
    worker.setstreamdata(QByteArray()); // empty: changes nothing
    EXPECT_EQ(worker.Streamdata(), QByteArray("abc"));
    worker.trigger();
    ASSERT_TRUE(waitfor([&] { return done == 1; }));
    EXPECT_EQ(own, 1);
    EXPECT_EQ(work, 0);
    EXPECT_EQ(seen, QStringLiteral("latest"));
    // The data is cleared only after the trigger procedure has seen it, and this may come later
    // than the done procedure, so it is polled.
    EXPECT_TRUE(waitfor([&] { return worker.TXTData().isEmpty() && worker.Streamdata().isEmpty(); }));
}

TEST(ThreadfuncTriggerThread, PausedWorkerConsumesTriggers)
{
    std::atomic<int> runs{0};
    ttriggerthread worker([&](QObject*) { ++runs; });
    worker.setPause(true);
    worker.Start();
    worker.waitforready();
    worker.trigger();
    // Gives the paused worker time to consume the trigger; lifting the pause earlier could let
    // that trigger still cause a run.
    std::this_thread::sleep_for(40ms);
    worker.setPause(false);
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(runs, 0) << "un-pausing alone runs nothing";
    worker.trigger();
    EXPECT_TRUE(waitfor([&] { return runs == 1; }));
}

TEST(ThreadfuncTriggerThread, SyncProcedureRunsOnMainThreadWithoutOwnProcs)
{
    std::atomic<int> runs{0}, own{0}, done{0};
    std::atomic<bool> onmain{false};
    ttriggerthread worker([&](QObject*) {
        onmain = onmainthread();
        ++runs;
    });
    // Sends the constructor's procedure to the main thread and bypasses both the trigger procedure
    // and the done procedure set below.
    worker.setSyncProcedure(true);
    worker.settriggerproc([&](ttriggerthread*) { ++own; });
    worker.setTriggerDoneProc([&](QObject*) { ++done; });
    worker.Start();
    worker.waitforready();
    worker.trigger();
    ASSERT_TRUE(waitfor([&] { return runs == 1; }));
    EXPECT_TRUE(onmain);
    EXPECT_EQ(own, 0);
    EXPECT_EQ(done, 0);
}

TEST(ThreadfuncTriggerThread, TerminateRunsOnceMoreThenEndsAndFreesData)
{
    std::atomic<int> runs{0};
    std::atomic<int> freed{0};
    auto worker = std::make_unique<ttriggerthread>([&](QObject*) { ++runs; });
    worker->setData(new tdata(freed));
    worker->Start();
    worker->waitforready();
    // Wakes the worker for one last run although nothing was triggered, so runs goes from 0 to 1.
    worker->terminate();
    ASSERT_TRUE(waitfor([&] { return worker->Finished(); }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(worker->ISTerminated());
    EXPECT_EQ(freed, 1);
    worker->terminate(); // already ended: nothing
    worker.reset();
    EXPECT_EQ(freed, 1);
}

TEST(ThreadfuncTriggerThread, DestroyWhileRunningWaitsForTheRunOnly)
{
    tgate gate;
    std::atomic<int> runs{0};
    auto worker = std::make_unique<ttriggerthread>([&](QObject*) {
        ++runs;
        gate.pass();
    });
    worker->Start();
    worker->waitforready();
    worker->trigger();
    ASSERT_TRUE(waitfor([&] { return worker->busy(); }));
    // Leaves a further run pending, which the destructor has to discard.
    worker->trigger();
    std::thread opener([&] {
        std::this_thread::sleep_for(30ms);
        gate.open();
    });
    const auto start = clock_type::now();
    worker.reset();
    opener.join();
    EXPECT_LT(clock_type::now() - start, 5s);
    EXPECT_EQ(runs, 1) << "no run starts once the worker is being destroyed";
}

// ---- ttimeoutthread

TEST(ThreadfuncTimeoutThread, FiresOncePerStartAndCanBeStoppedOrRestarted)
{
    std::atomic<int> fired{0};
    clock_type::time_point firedat;
    ttimeoutthread timer(
        [&](QObject*) {
            firedat = clock_type::now();
            ++fired;
        },
        60);
    timer.Start();

    auto start = clock_type::now();
    timer.starttimer(0); // the default interval
    ASSERT_TRUE(waitfor([&] { return fired == 1; }));
    EXPECT_GE(firedat - start, 55ms);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(fired, 1) << "each arming fires once";

    timer.starttimer(400);
    std::this_thread::sleep_for(20ms);
    timer.stoptimer();
    // Together with the 20 ms above this passes the 400 ms mark, so a stop without effect would
    // show as a second firing.
    std::this_thread::sleep_for(450ms);
    EXPECT_EQ(fired, 1);

    timer.starttimer(400);
    std::this_thread::sleep_for(50ms);
    start = clock_type::now();
    timer.starttimer(400); // the full interval again from here
    ASSERT_TRUE(waitfor([&] { return fired == 2; }));
    // If the second call kept the old deadline, the firing would come 350 ms after start, 400 less
    // the 50 already waited, and fail this bound.
    EXPECT_GE(firedat - start, 390ms);

    timer.setPaused(true);
    timer.starttimer(10);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(fired, 2);
}

TEST(ThreadfuncTimeoutThread, TerminateEndsWithoutFiring)
{
    std::atomic<int> fired{0};
    ttimeoutthread timer([&](QObject*) { ++fired; }, 30);
    timer.Start();
    timer.starttimer();
    // Unlike the timer and the trigger worker, this thread makes no last run when terminated, even
    // with the timer armed.
    timer.terminate();
    ASSERT_TRUE(waitfor([&] { return timer.Finished(); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fired, 0);
}

// ---- zqthreadcontroller

TEST(ThreadfuncController, CountsUntilStoppingAndWaitsBounded)
{
    zqthreadcontroller controller;
    controller.remove();
    EXPECT_EQ(controller.count(), 0u);
    EXPECT_TRUE(controller.add());
    EXPECT_TRUE(controller.add());
    controller.remove();
    EXPECT_EQ(controller.count(), 1u);
    controller.setStopping(true);
    EXPECT_FALSE(controller.add());
    EXPECT_EQ(controller.count(), 1u);

    controller.setWaitLimit(30ms);
    auto start = clock_type::now();
    // The job still counted does not leave during this wait, so only the 30 ms limit can end it.
    controller.waitfornotbusy();
    EXPECT_LT(clock_type::now() - start, 3s);

    controller.setWaitLimit(10s);
    std::thread job([&] {
        std::this_thread::sleep_for(30ms);
        controller.remove();
    });
    start = clock_type::now();
    controller.waitfornotbusy();
    EXPECT_EQ(controller.count(), 0u);
    // Well under the 10 s limit, so the wait ended through the remove and not by running out.
    EXPECT_LT(clock_type::now() - start, 5s);
    job.join();
}

// ---- hand-over

TEST(ThreadfuncHandover, SyncexecuteRunsLaterFromTheEventLoop)
{
    std::atomic<int> runs{0};
    QString info;
    QObject* seen = nullptr;
    std::atomic<int> freed{0};
    // Even when called on the main thread the procedure is only queued, and it runs when the event
    // loop next gets control. The sender is the same object that the call returns.
    auto handover = syncexecute(
        [&](QObject* sender) {
            EXPECT_TRUE(onmainthread());
            seen = sender;
            auto* thread = dynamic_cast<tsimpleexecthread*>(sender);
            ASSERT_NE(thread, nullptr);
            info = thread->Info();
            EXPECT_EQ(freed, 0) << "the data object lives while the procedure runs";
            ++runs;
        },
        nullptr, new tdata(freed), QStringLiteral("row 7"));
    EXPECT_EQ(runs, 0) << "has not run when the call returns";
    ASSERT_TRUE(waitfor([&] { return runs == 1; }));
    EXPECT_EQ(seen, handover.get());
    EXPECT_EQ(info, QStringLiteral("row 7"));
    EXPECT_TRUE(handover->ThreadEnd().WaitFor(0));
    // By the time the caller gives up its handle, the data object must have been freed, and just
    // once.
    handover.reset();
    EXPECT_EQ(freed, 1);
}

TEST(ThreadfuncHandover, SyncexecuteToDestroyedOwnerIsDropped)
{
    std::atomic<int> runs{0};
    auto* owner = new QObject;
    syncexecute([&](QObject*) { ++runs; }, owner, QStringLiteral("gone"));
    QVariantList values{1, QStringLiteral("two")};
    QVariantList seen;
    // This second call has no owner and is queued after the first, so once it has run the first
    // would have had its turn too.
    syncexecute([&](QObject* sender) { seen = static_cast<tsimpleexecthread*>(sender)->Attributes(); },
                nullptr, values);
    // Happens before any events are processed, so the first call is still pending when its owner
    // goes.
    delete owner;
    ASSERT_TRUE(waitfor([&] { return !seen.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(seen, values);
}

TEST(ThreadfuncHandover, SyncexecuteFromAWorkerGivesTheOwnerAsSender)
{
    QObject owner;
    std::atomic<QObject*> seen{nullptr};
    std::atomic<bool> onmain{false};
    std::thread worker([&] {
        syncexecute(
            [&](QObject* sender) {
                onmain = onmainthread();
                // Stored last, because the test waits for seen and then reads onmain.
                seen = sender;
            },
            &owner);
    });
    // The join comes before any events are processed, so syncexecute must return without waiting
    // for the procedure; otherwise both threads would wait for each other.
    worker.join();
    ASSERT_TRUE(waitfor([&] { return seen.load() != nullptr; }));
    EXPECT_EQ(seen.load(), &owner);
    EXPECT_TRUE(onmain);
}

TEST(ThreadfuncHandover, SyncexecuteEXEndProcFollowsOnTheHandoverThread)
{
    std::atomic<int> order{0};
    std::atomic<int> procat{0}, endat{0};
    std::atomic<bool> endonmain{true};
    std::atomic<QObject*> endsender{nullptr};
    auto handover = syncexecute_EX([&](QObject*) { procat = ++order; },
                                   [&](QObject* sender) {
                                       endonmain = onmainthread();
                                       endsender = sender;
                                       // The shared counter records the sequence: the procedure
                                       // takes 1 and the end procedure 2. This is stored last, as
                                       // the test waits for endat before reading the rest.
                                       endat = ++order;
                                   },
                                   nullptr, QStringLiteral("x"));
    ASSERT_TRUE(waitfor([&] { return endat.load() != 0; }));
    EXPECT_EQ(procat, 1);
    EXPECT_EQ(endat, 2);
    EXPECT_FALSE(endonmain);
    EXPECT_EQ(endsender.load(), handover.get());
}

TEST(ThreadfuncHandover, ThreadRoutinesRunOffTheMainThread)
{
    QObject owner;
    std::atomic<QObject*> sender1{nullptr}, sender2{nullptr}, endsender{nullptr};
    std::atomic<bool> onmain{true};
    std::atomic<int> freed{0};
    auto first = threadexecute(
        [&](QObject* sender) {
            onmain = onmainthread();
            sender1 = sender;
        },
        &owner);
    // Here the procedure gets the owner as sender, while the end procedure gets the thread object.
    auto second = ExecuteaThread([&](QObject* sender) { sender2 = sender; },
                                 [&](QObject* sender) { endsender = sender; }, &owner, new tdata(freed),
                                 QStringLiteral("sql"));
    ASSERT_TRUE(first->ThreadEnd().WaitFor(5000));
    ASSERT_TRUE(waitfor([&] { return endsender.load() != nullptr; }));
    EXPECT_FALSE(onmain);
    EXPECT_EQ(sender1.load(), first.get()) << "threadexecute ignores the owner";
    EXPECT_EQ(sender2.load(), &owner);
    EXPECT_EQ(endsender.load(), second.get());
    EXPECT_TRUE(waitfor([&] { return freed == 1; }));
    EXPECT_TRUE(waitfor([&] { return first->Finished() && second->Finished(); }));
}

TEST(ThreadfuncHandover, SynctimedexecuteRunsNoEarlierThanTheInterval)
{
    std::atomic<int> runs{0};
    QString info;
    const auto start = clock_type::now();
    clock_type::time_point ranat;
    synctimedexecute(
        [&](QObject* sender) {
            ranat = clock_type::now();
            EXPECT_TRUE(onmainthread());
            info = static_cast<tsimpletimedexecthread*>(sender)->Info();
            ++runs;
        },
        120, QStringLiteral("later"));
    ASSERT_TRUE(waitfor([&] { return runs == 1; }));
    EXPECT_GE(ranat - start, 120ms);
    EXPECT_EQ(info, QStringLiteral("later"));
}

TEST(ThreadfuncHandover, ExecThreadSyncexecFromItsProcedure)
{
    std::atomic<bool> onmain{false};
    QObject owner;
    std::atomic<QObject*> seen{nullptr};
    tsimpleexecthread thread([&](QObject* sender) {
        auto* self = static_cast<tsimpleexecthread*>(sender);
        self->syncexec(
            [&](QObject* s) {
                onmain = onmainthread();
                seen = s;
            },
            &owner);
    });
    thread.Start();
    // Polled through waitfor, because blocking in WaitFor would keep the main thread from running
    // the inner procedure.
    ASSERT_TRUE(waitfor([&] { return thread.ThreadEnd().WaitFor(0); }));
    EXPECT_TRUE(onmain);
    EXPECT_EQ(seen.load(), &owner);
}

TEST(ThreadfuncHandover, TimedExecThreadResetCancelAndTrigger)
{
    std::atomic<int> runs{0};
    {
        tsimpletimedexecthread cancelled([&](QObject*) { ++runs; }, 30);
        cancelled.Start();
        cancelled.setCancelled(true);
        ASSERT_TRUE(waitfor([&] { return cancelled.Finished(); }));
        EXPECT_EQ(runs, 0);
    }
    {
        tsimpletimedexecthread triggered([&](QObject*) { ++runs; }, 60000);
        triggered.Start();
        std::this_thread::sleep_for(20ms);
        // Ends the 60 s wait early and runs the procedure at once.
        triggered.trigger();
        ASSERT_TRUE(waitfor([&] { return triggered.Finished(); }));
        EXPECT_EQ(runs, 1);
    }
    {
        clock_type::time_point ranat;
        tsimpletimedexecthread delayed(
            [&](QObject*) {
                ranat = clock_type::now();
                ++runs;
            },
            500);
        delayed.Start();
        std::this_thread::sleep_for(20ms);
        const auto start = clock_type::now();
        delayed.reset();
        ASSERT_TRUE(waitfor([&] { return runs == 2; }));
        // The thread's own reset starts the 500 ms wait afresh. Without it the run would come 480
        // ms after start, because 20 ms had already passed, and would fail this bound.
        EXPECT_GE(ranat - start, 490ms);
    }
}
