/*
 * Runs procedures on worker threads: repeating and one-shot timers, triggered work, timeouts and
 * single executions, and hand-overs to the main thread. A worker's thread goes through threadmain,
 * which calls the derived Execute loop and then threadend. The loops sleep on an event, and
 * callers steer them by setting flags and then setting that event. Work meant for the main thread
 * goes through synchronize, which posts a call and blocks the worker until it has run, was dropped
 * or was given up. Each derived destructor must call stopandjoin while its own members still
 * exist. The free routines at the end hand out shared pointers, and a pool keeps the threads they
 * start until these have ended.
 */
#include "foundation/threadfunc_workers.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <stdexcept>
#include <vector>

namespace {

std::mutex& debuglock()
{
    // Built on first use, so a log call made during static initialisation elsewhere still finds
    // the mutex ready.
    static std::mutex m;
    return m;
}

std::function<void(const QString&)>& debugsink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

void debuglog(const QString& text)
{
    // The sink is copied under the lock and called outside it: a sink that logs or replaces the
    // sink would otherwise block on the mutex its own thread holds.
    std::function<void(const QString&)> sink;
    {
        std::lock_guard guard(debuglock());
        sink = debugsink();
    }
    if (sink)
        sink(text);
}

// The main-thread object a hand-over is posted to: the owner when it lives on
// the main thread (so that the call is dropped once the owner is destroyed),
// the application otherwise.
QObject* contextfor(QObject* owner)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no main thread to post to; synchronize then returns
    // false and posthandover posts nothing.
    if (!app)
        return nullptr;
    if (owner && owner->thread() == app->thread())
        return owner;
    return app;
}

// Owns the threads started by the hand-over routines and joins them once they
// have ended (at the next start, at the latest at exit).
class thandoverpool
{
public:
    ~thandoverpool()
    {
        std::vector<std::shared_ptr<tworkerthread>> all;
        {
            // The list is emptied under the lock but joined after it, because end work of a thread
            // being joined may itself start a hand-over and needs fmutex for that.
            std::lock_guard guard(fmutex);
            all.swap(fthreads);
        }
        all.clear(); // each destructor stops and joins its thread
    }

    void start(const std::shared_ptr<tworkerthread>& thread)
    {
        // Declared ahead of the locked block so that it outlives the lock; destroying the entries
        // may join threads and run code that comes back into the pool.
        std::vector<std::shared_ptr<tworkerthread>> ended;
        {
            std::lock_guard guard(fmutex);
            for (auto it = fthreads.begin(); it != fthreads.end();) {
                if ((*it)->Finished()) {
                    ended.push_back(std::move(*it));
                    it = fthreads.erase(it);
                } else {
                    ++it;
                }
            }
            // Stored before Start, so the pool holds a reference while the thread runs and the
            // caller may drop the returned pointer at once. A thread not yet started is not
            // Finished, so a concurrent start leaves it in the list.
            fthreads.push_back(thread);
        }
        thread->Start();
        // ended threads are joined here, outside the lock
    }

private:
    std::mutex fmutex;
    std::vector<std::shared_ptr<tworkerthread>> fthreads;
};

thandoverpool& handoverpool()
{
    static thandoverpool pool;
    return pool;
}

QString messageof(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

void setthreaddebuglog(std::function<void(const QString& text)> sink)
{
    std::lock_guard guard(debuglock());
    debugsink() = std::move(sink);
}

// ---- tworkerthread

struct tworkercontrol
{
    // Held by both the object and its thread function. This lets threadmain still lock the mutex
    // and read gone after the object has been destroyed by its own end work.
    std::mutex m;
    bool finished = false;
    bool gone = false; // the object was destroyed from its own end work
    std::mutex stopmutex;
    std::condition_variable stopcond;
};

// State of one main-thread call. The normal path is pending, running, done; from pending it may
// instead go to dropped (the posted call was destroyed unrun) or abandoned (the worker gave up).
// Changes out of pending are made under m, so exactly one side wins.
struct tsyncstate
{
    enum State { pending, running, done, dropped, abandoned };
    std::mutex m;
    std::condition_variable cv;
    State state = pending;
    std::exception_ptr error;
};

tworkerthread::tworkerthread() : fcontrol(std::make_shared<tworkercontrol>()) {}

tworkerthread::~tworkerthread()
{
    // Derived destructors have stopped the thread; this only covers a
    // thread that was left running by mistake.
    fplatformterminated = true;
    abandonsync();
    // Destroying a joinable std::thread ends the program, and a thread cannot join itself, so the
    // object's own thread is detached. Derived wake and threadend can no longer be reached here,
    // which is why the derived destructors stop the thread earlier.
    if (fthread.joinable()) {
        if (fthread.get_id() == std::this_thread::get_id())
            fthread.detach();
        else
            fthread.join();
    }
}

void tworkerthread::Start()
{
    // Only the first call creates a thread. If creation fails the flag is taken back, so a later
    // Start can try again; the failure itself is not passed on.
    if (fstarted.exchange(true))
        return;
    try {
        // The thread function gets its own reference to the control block, as the object may be
        // gone before it returns.
        auto control = fcontrol;
        fthread = std::thread([this, control] { threadmain(control); });
    } catch (...) {
        fstarted = false;
    }
}

// Becomes true only after the end work has been done, so a join by the pool then has almost
// nothing left to wait for.
bool tworkerthread::Finished() const
{
    std::lock_guard guard(fcontrol->m);
    return fcontrol->finished;
}

// Exceptions from Execute and threadend stop here, because one leaving a thread function would end
// the whole program.
void tworkerthread::threadmain(std::shared_ptr<tworkercontrol> control)
{
    try {
        Execute();
    } catch (...) {
    }
    // The exchange lets the end work run once, either here or in stopandjoin, whichever comes
    // first.
    if (!fendworkdone.exchange(true)) {
        try {
            threadend();
        } catch (...) {
        }
    }
    // The end work may have destroyed this object: only the control block
    // is touched from here on.
    std::lock_guard guard(control->m);
    if (!control->gone)
        control->finished = true;
}

// Flags come first, then every place the worker may be blocked is released: a main-thread
// hand-over, its event, and the pause in sleepunlessstopped. Joining before any of these could
// block for as long as the worker sleeps.
void tworkerthread::stopandjoin()
{
    fplatformterminated = true;
    abandonsync();
    wake();
    {
        // The empty locked block closes a gap: a worker that tested the flag just before it was
        // set is either already waiting, and gets the notify, or has not yet taken the mutex, and
        // sees the flag.
        std::lock_guard guard(fcontrol->stopmutex);
    }
    fcontrol->stopcond.notify_all();
    if (fthread.joinable()) {
        if (fthread.get_id() == std::this_thread::get_id()) {
            // Destroyed from its own end procedure: the thread only returns.
            std::lock_guard guard(fcontrol->m);
            fcontrol->gone = true;
            fthread.detach();
        } else {
            fthread.join();
        }
    }
    // A worker that was never started still owes its end work, which then runs on the calling
    // thread. Hand-overs without an end procedure rely on this to free their data object.
    if (!fendworkdone.exchange(true)) {
        try {
            threadend();
        } catch (...) {
        }
    }
}

// Releases a worker waiting in synchronize, and makes later calls from the worker return false. A
// call already running on the main thread is not cut off; the worker waits for its end.
void tworkerthread::abandonsync()
{
    fsyncabandon = true;
    std::shared_ptr<tsyncstate> state;
    {
        std::lock_guard guard(fsyncmutex);
        state = fsynccurrent;
    }
    if (state) {
        {
            // Taking the mutex between setting the flag and notifying ensures that the waiter
            // cannot test the old flag and then miss the notify.
            std::lock_guard guard(state->m);
        }
        state->cv.notify_all();
    }
}

// Returns true only when fn ran to its end; false means there was no application, or the call was
// dropped or abandoned. An exception thrown by a posted fn is raised again on the worker.
bool tworkerthread::synchronize(QObject* owner, const std::function<void()>& fn)
{
    QObject* context = contextfor(owner);
    if (!context)
        return false;
    // Already on the right thread: posting and then waiting would block the very event loop that
    // has to run the call.
    if (context->thread() == QThread::currentThread()) {
        fn();
        return true;
    }
    if (fsyncabandon)
        return false;

    auto state = std::make_shared<tsyncstate>();
    {
        std::lock_guard guard(fsyncmutex);
        fsynccurrent = state;
    }
    // Tells the waiting worker when the posted call is destroyed unrun (its
    // context was destroyed, or the application went away).
    struct tdropguard
    {
        // The posted call holds this guard, and Qt destroys the call whether or not it ran. The
        // destructor changes only a pending state, so after a normal run it leaves done as it is.
        explicit tdropguard(std::shared_ptr<tsyncstate> s) : state(std::move(s)) {}
        tdropguard(const tdropguard&) = delete;
        std::shared_ptr<tsyncstate> state;
        ~tdropguard()
        {
            {
                std::lock_guard guard(state->m);
                if (state->state == tsyncstate::pending)
                    state->state = tsyncstate::dropped;
            }
            state->cv.notify_all();
        }
    };
    auto drop = std::make_shared<tdropguard>(state);
    QMetaObject::invokeMethod(
        context,
        [drop, fn] {
            tsyncstate& s = *drop->state;
            {
                // Testing and leaving pending is one step under the lock. Once the worker has
                // abandoned the call, fn must not start, as it may refer to variables on the
                // worker's stack that no longer exist.
                std::lock_guard guard(s.m);
                if (s.state != tsyncstate::pending)
                    return;
                s.state = tsyncstate::running;
            }
            try {
                fn();
            } catch (...) {
                // The exception is kept for the worker instead of passing through the event loop.
                // It is written before done is set under the lock, so the worker sees it once it
                // sees done.
                s.error = std::current_exception();
            }
            {
                std::lock_guard guard(s.m);
                s.state = tsyncstate::done;
            }
            s.cv.notify_all();
        },
        Qt::QueuedConnection);
    // The worker gives up its own reference; otherwise the guard would live as long as the wait,
    // and a dropped call would never be noticed.
    drop.reset();

    std::unique_lock lock(state->m);
    // Abandoning ends the wait only while the call is pending. In the running state the wait goes
    // on until done, because fn may still be using the worker's variables.
    state->cv.wait(lock, [&] {
        return state->state == tsyncstate::done || state->state == tsyncstate::dropped ||
               (state->state == tsyncstate::pending && fsyncabandon.load());
    });
    if (state->state == tsyncstate::pending)
        state->state = tsyncstate::abandoned;
    const bool ran = state->state == tsyncstate::done;
    const std::exception_ptr error = state->error;
    lock.unlock();
    {
        std::lock_guard guard(fsyncmutex);
        fsynccurrent.reset();
    }
    if (error)
        std::rethrow_exception(error);
    return ran;
}

bool tworkerthread::handtomain(const TNotifyEvent& pevent, QObject* powner)
{
    if (!pevent)
        return false;
    QObject* sender = powner ? powner : this;
    // The event and sender are captured by reference, which holds because synchronize does not
    // return while the call runs. When the worker is its own owner, null is passed and the call
    // goes to the application object.
    return synchronize(powner == this ? nullptr : powner, [&] { pevent(sender); });
}

// Pauses for ms milliseconds, cut short only by stopandjoin. A trigger or terminate during the
// pause sets another event and takes effect after it.
void tworkerthread::sleepunlessstopped(int ms)
{
    std::unique_lock lock(fcontrol->stopmutex);
    fcontrol->stopcond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Terminated(); });
}

bool tworkerthread::waitwhileflag(const std::atomic<bool>& flag, bool whilevalue) const
{
    return threadfunc::waitwhile([&] { return flag.load() == whilevalue; }, WaitLimit());
}

// ---- tsimpletimethread

tsimpletimethread::tsimpletimethread() = default;

tsimpletimethread::~tsimpletimethread()
{
    stopandjoin();
}

void tsimpletimethread::trigger()
{
    if (fdebug)
        debuglog(QStringLiteral("tsimpletimethread Trigger"));
    std::lock_guard guard(Timelock);
    timeevent.SetEvent();
}

void tsimpletimethread::wake()
{
    std::lock_guard guard(Timelock);
    timeevent.SetEvent();
}

void tsimpletimethread::activate(bool delayedstart)
{
    // An already active timer is left alone, so its current interval is not started again; restart
    // does that.
    if (getactive())
        return;
    // Set before factive, so the pass started by the trigger below skips the handler and goes
    // straight to the wait. With an interval of 5000 the first run comes after 5 s instead of at
    // once.
    if (delayedstart)
        fskipfirstexecute = true;
    {
        std::lock_guard guard(activelock);
        factive = true;
    }
    trigger();
}

void tsimpletimethread::restart()
{
    // Makes the woken pass skip the handler and wait a full interval again. With an interval of
    // 5000 and a restart after 3000 ms, the handler runs at about 8000 ms.
    freset = true;
    {
        std::lock_guard guard(activelock);
        if (!factive)
            factive = true;
    }
    trigger();
}

void tsimpletimethread::setactive(bool value)
{
    {
        std::lock_guard guard(activelock);
        factive = value;
    }
    // Switching off needs no wake: the worker sleeps out its interval, finds itself inactive and
    // then waits without limit. Switching on wakes it, so the handler runs at once unless the
    // first run is to be skipped.
    if (value)
        trigger();
}

// Only asks the worker to end. Execute looks at the flag after the handler step, so an active
// timer may run its handler once more; a caller who does not want that switches the timer off
// first, as the queue's destructor does.
void tsimpletimethread::terminate()
{
    const char* step = "A";
    try {
        std::lock_guard guard(Timelock);
        step = "B";
        fterminateflag = true;
        step = "C";
        timeevent.SetEvent();
        step = "D";
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("tsimpletimethread.terminatethread Error [") + step +
                                 "] : " + e.what());
    }
    abandonsync();
}

void tsimpletimethread::waitfornotbusy()
{
    waitwhileflag(fbusy, true);
}

void tsimpletimethread::syncexec(TNotifyEvent pevent, QObject* powner)
{
    // The stored event replaces the timer handler in later passes, in addition to the immediate
    // call below. A null event clears it, and the worker's own handler is used again.
    fsyncevent.set(pevent);
    fsyncowner = powner;
    if (pevent)
        handtomain(pevent, powner ? powner : this);
}

// Runs the event once on the main thread and stores nothing, so later timer passes are unaffected.
void tsimpletimethread::syncexternalexec(TNotifyEvent pevent, QObject* powner)
{
    if (pevent)
        handtomain(pevent, powner ? powner : this);
}

void tsimpletimethread::syncexternalexec(TNotifyEvent pevent, QObject* powner, const QString& vinfo)
{
    setInfo(vinfo);
    syncexternalexec(std::move(pevent), powner);
}

void tsimpletimethread::Execute()
{
    const auto ending = [this] { return fterminated.load() || Terminated(); };
    try {
        while (!ending()) {
            {
                std::lock_guard guard(Timelock);
                // Reset before the work and not after it: a trigger that arrives while the handler
                // runs leaves the event set, and the wait at the end of the pass returns at once.
                timeevent.ResetEvent();
            }
            if (!fclosed) {
                if (ending())
                    continue;
                if (fskipfirstexecute) {
                    fskipfirstexecute = false;
                } else if (getactive() && !freset) {
                    const TNotifyEvent syncevent = fsyncevent.get();
                    if (syncevent) {
                        QObject* owner = fsyncowner.load();
                        if (!owner) {
                            owner = this;
                            fsyncowner = this;
                        }
                        handtomain(syncevent, owner);
                    } else {
                        const TNotifyEvent ontimer = fexecuteproc.get();
                        if (ontimer) {
                            fbusy = true;
                            try {
                                ontimer(this);
                            } catch (...) {
                                // Cleared before the exception goes on, so that waitfornotbusy
                                // does not wait for a run that is over. The exception then ends
                                // the loop for good, after a report to the error procedure.
                                fbusy = false;
                                throw;
                            }
                            fbusy = false;
                        }
                    }
                    // Turns the timer into a one-shot: the pass falls through to the unlimited
                    // wait until it is activated again.
                    if (fautodeativate)
                        factive = false;
                }
                if (ending())
                    continue;
            }
            freset = false;
            if (fclosed)
                factive = false;
            if (fterminateflag) {
                fterminated = true;
                continue;
            }
            if (factive) {
                // A timeout and a trigger both lead to a new pass, so a trigger brings the next
                // run forward. With an interval of 0 or less there is no wait and the passes
                // follow each other directly.
                const int interval = finterval;
                if (interval > 0)
                    timeevent.WaitFor(std::uint32_t(interval));
            } else {
                timeevent.WaitFor(TILEvent::INFINITE);
            }
        }
    } catch (const std::exception& e) {
        const athreaderrorwrite errorproc = ferrorproc.get();
        if (errorproc) {
            try {
                errorproc(QStringLiteral("tsimpletimethread Execute : ") + messageof(e), e);
            } catch (...) {
            }
        }
        return;
    }
    if (fdebug)
        debuglog(QStringLiteral("tsimpletimethread.Exit Execute"));
}

void tsimpletimethread::threadend()
{
    // The exchange leaves null behind, so the data object cannot be deleted twice, and the
    // terminated procedure called next no longer finds it.
    if (ffreedataonterminate)
        delete fdata.exchange(nullptr);
    const TNotifyEvent onterminated = fterminatedproc.get();
    if (onterminated)
        onterminated(this);
}

// ---- tsimpleexecthread

tsimpleexecthread::tsimpleexecthread(TNotifyEvent pexecproc) : fexecuteproc(std::move(pexecproc)) {}

tsimpleexecthread::~tsimpleexecthread()
{
    stopandjoin();
}

// Does not interrupt a running procedure; it only releases the worker from a main-thread hand-over
// that has not begun.
void tsimpleexecthread::terminate()
{
    fterminaterequest = true;
    abandonsync();
}

void tsimpleexecthread::waitfornotbusy()
{
    waitwhileflag(fbusy, true);
}

void tsimpleexecthread::syncexec(TNotifyEvent pevent, QObject* powner)
{
    setSyncEvent(pevent);
    fsyncowner = powner;
    handtomain(pevent, powner);
}

void tsimpleexecthread::Execute()
{
    // A main-thread hand-over that has already run only needs its end work
    // done on a thread of its own.
    if (fhandoverdone)
        return;
    try {
        if (fsyncexecute) {
            handtomain(fsyncevent.get(), fsyncowner.load());
        } else {
            const TNotifyEvent proc = fexecuteproc.get();
            fbusy = true;
            if (proc)
                proc(procsender());
        }
    } catch (...) {
    }
    fbusy = false;
    // Reached after a normal run and after an exception alike, so whoever waits for the close is
    // released in both cases.
    fwaitforclose.SetEvent();
}

void tsimpleexecthread::threadend()
{
    // Data and attributes are released before the end procedure runs, so that procedure cannot use
    // a data object the thread was told to free.
    if (ffreedataobj)
        delete fdataobj.exchange(nullptr);
    fattributes.set({});
    // The local copy keeps the procedure itself alive while it runs, even if it destroys this
    // object and the stored one with it.
    const TNotifyEvent endproc = fendproc.get();
    if (endproc)
        endproc(this); // the last thing: it may destroy this object
}

// ---- tsimpletimedexecthread

tsimpletimedexecthread::tsimpletimedexecthread(TNotifyEvent pexecproc, int pinterval)
    : finterval(pinterval), fexecuteproc(std::move(pexecproc))
{
}

tsimpletimedexecthread::~tsimpletimedexecthread()
{
    stopandjoin();
}

void tsimpletimedexecthread::wake()
{
    std::lock_guard guard(Timelock);
    timeevent.SetEvent();
}

void tsimpletimedexecthread::trigger()
{
    wake();
}

void tsimpletimedexecthread::reset()
{
    // Starts the interval over. With 200 ms and a reset after 150 ms, the procedure runs at about
    // 350 ms. A plain trigger instead ends the wait and lets the procedure run at once.
    freset = true;
    trigger();
}

void tsimpletimedexecthread::terminate()
{
    std::lock_guard guard(Timelock);
    fterminateflag = true;
    timeevent.SetEvent();
}

void tsimpletimedexecthread::syncexec(TNotifyEvent pevent, QObject* powner)
{
    setsyncevent(pevent);
    fsyncowner = powner;
    handtomain(pevent, powner);
}

void tsimpletimedexecthread::Execute()
{
    try {
        // Set so that the loop is entered; after that, another round happens only when reset was
        // called during the wait. Otherwise the procedure runs once and the thread ends.
        freset = true;
        while (freset && !fterminated) {
            freset = false;
            {
                std::lock_guard guard(Timelock);
                timeevent.ResetEvent();
            }
            if (fterminateflag) {
                fterminated = true;
                break;
            }
            // A negative interval counts as 0. Converted directly, -1 would become 4294967295 ms,
            // a wait of more than 49 days.
            timeevent.WaitFor(std::uint32_t(std::max(0, finterval.load())));
            if (fterminated || Terminated() || fcancelled)
                break;
            if (freset)
                continue;
            const TNotifyEvent syncevent = fsyncevent.get();
            if (syncevent) {
                handtomain(syncevent, fsyncowner.load());
            } else {
                const TNotifyEvent proc = fexecuteproc.get();
                if (proc)
                    proc(this);
            }
            break;
        }
    } catch (...) {
    }
}

void tsimpletimedexecthread::threadend()
{
    const TNotifyEvent endproc = fendproc.get();
    if (endproc)
        endproc(this);
}

// ---- ttriggerthread

ttriggerthread::ttriggerthread(TNotifyEvent pexecproc) : fexecuteproc(std::move(pexecproc)) {}

ttriggerthread::~ttriggerthread()
{
    stopandjoin();
}

void ttriggerthread::wake()
{
    std::lock_guard guard(triggerlock);
    triggerevent.SetEvent();
}

void ttriggerthread::trigger()
{
    wake();
}

void ttriggerthread::terminate()
{
    if (fterminated)
        return;
    {
        std::lock_guard guard(triggerlock);
        fterminateflag = true;
        triggerevent.SetEvent();
    }
    abandonsync();
}

void ttriggerthread::waitfornotbusy()
{
    waitwhileflag(fbusy, true);
}

// Ready means the worker has finished its pass and is parked waiting for a trigger, so this also
// waits out the work and the pause after it.
void ttriggerthread::waitforready()
{
    waitwhileflag(fisready, false);
}

void ttriggerthread::syncexec(TNotifyEvent pevent, QObject* powner)
{
    handtomain(pevent, powner);
}

void ttriggerthread::setstreamdata(const QByteArray& stream)
{
    // An empty stream is ignored and leaves the earlier data in place; it cannot be used to clear
    // it.
    if (!stream.isEmpty())
        fstreamdata.set(stream);
}

void ttriggerthread::Execute()
{
    const auto ending = [this] { return fterminated.load() || Terminated(); };
    bool firstpass = true;
    try {
        while (!ending()) {
            // A trigger that came before the worker first waited is kept: owners
            // trigger right after Start() and that request must not be lost.
            if (!firstpass) {
                std::lock_guard guard(triggerlock);
                // Resetting before the work means that whatever is triggered during the work or
                // the pause sets the event again. A hundred triggers in that time still give a
                // single further run, because the event does not count them.
                triggerevent.ResetEvent();
            }
            if (ending())
                continue;
            if (firstpass) {
                // Called once, before the first wait. The queue uses it to trigger itself if items
                // were written before the worker was up.
                const TNotifyEvent ready = ftriggerreadyproc.get();
                if (ready)
                    ready(this);
                firstpass = false;
            }
            if (fskipfirstexecute) {
                fskipfirstexecute = false;
            } else if (!fpause) {
                const TNotifyEvent work = fexecuteproc.get();
                if (work) {
                    // In this mode the work runs on the main thread in the owner's context, and
                    // the replacement trigger procedure, the done procedure and the busy flag play
                    // no part.
                    if (fsyncproc) {
                        synchronize(fowner.load(), [&] { work(this); });
                    } else {
                        const athreadnotify own = ftriggerproc.get();
                        const TNotifyEvent done = ftiggerdoneproc.get();
                        fbusy = true;
                        try {
                            // The replacement is called instead of the work procedure, but only if
                            // a work procedure is set too; the queue therefore always passes one.
                            if (own)
                                own(this);
                            else
                                work(this);
                            if (done)
                                done(this);
                        } catch (...) {
                            fbusy = false;
                            throw;
                        }
                        fbusy = false;
                    }
                    if (fcleardataobjects) {
                        fstreamdata.set({});
                        ftxtdata.set({});
                        fdebugtext.set({});
                    }
                    if (ending())
                        continue;
                }
                // The pause gathers further triggers into one batch. A negative value leaves it
                // out.
                const int pause = fsleeptime;
                if (pause >= 0)
                    sleepunlessstopped(pause);
            }
            if (ending())
                continue;
            // Tested only after the work, so a trigger given before terminate normally still gets
            // its run, unless stopandjoin ends the loop first.
            if (fterminateflag) {
                fterminated = true;
            } else {
                fisready = true;
                triggerevent.WaitFor(TILEvent::INFINITE);
                fisready = false;
            }
        }
    } catch (...) {
    }
}

void ttriggerthread::threadend()
{
    if (ffreedataobj)
        delete fdata.exchange(nullptr);
}

// ---- ttimeoutthread

ttimeoutthread::ttimeoutthread(TNotifyEvent ptimeoutproc, std::uint32_t ptimeoutinterval)
    : fdefaultinterval(ptimeoutinterval), finterval(ptimeoutinterval), ftimeoutproc(std::move(ptimeoutproc))
{
}

ttimeoutthread::~ttimeoutthread()
{
    stopandjoin();
}

void ttimeoutthread::wake()
{
    std::lock_guard guard(Timelock);
    timeevent.SetEvent();
}

void ttimeoutthread::starttimer(std::uint32_t newtimeinterval)
{
    std::lock_guard guard(Timelock);
    // Zero selects the interval given at construction. A start during a running countdown wakes
    // the worker, which begins a full new interval without reporting a timeout.
    finterval = newtimeinterval ? newtimeinterval : fdefaultinterval;
    ftimeractive = true;
    timeevent.SetEvent();
}

void ttimeoutthread::stoptimer()
{
    std::lock_guard guard(Timelock);
    ftimeractive = false;
    timeevent.SetEvent();
}

void ttimeoutthread::trigger()
{
    wake();
}

void ttimeoutthread::terminate()
{
    std::lock_guard guard(Timelock);
    fterminateflag = true;
    timeevent.SetEvent();
}

void ttimeoutthread::waitfornotbusy()
{
    waitwhileflag(fbusy, true);
}

void ttimeoutthread::Execute()
{
    const auto ending = [this] { return fterminated.load() || Terminated(); };
    try {
        while (!ending()) {
            bool armed;
            std::uint32_t interval;
            {
                // The reset and the taking of the armed state are one step,
                // so a starttimer between them is never lost.
                std::lock_guard guard(Timelock);
                timeevent.ResetEvent();
                if (fpaused)
                    ftimeractive = false;
                armed = ftimeractive;
                // The armed state is used up by one wait, which makes the timer one-shot: after a
                // timeout or a signal, only another starttimer arms it.
                ftimeractive = false;
                interval = finterval;
            }
            if (ending())
                continue;
            if (fterminateflag) {
                fterminated = true;
                continue;
            }
            bool signalled;
            if (armed)
                signalled = timeevent.WaitFor(interval);
            else
                signalled = timeevent.WaitFor(TILEvent::INFINITE);
            // Only a wait that ran out counts as a timeout; a signal means the timer was started
            // anew, stopped or woken. The flags are tested again because they may have changed
            // during the wait.
            if (armed && !signalled && !ending() && !fterminateflag && !fpaused && ftimeoutproc) {
                fbusy = true;
                try {
                    ftimeoutproc(this);
                } catch (...) {
                    fbusy = false;
                    throw;
                }
                fbusy = false;
            }
        }
    } catch (...) {
    }
}

// ---- zqthreadcontroller

zqthreadcontroller::zqthreadcontroller(athreaderrorwrite perrorproc) : ferrorproc(std::move(perrorproc)) {}

zqthreadcontroller::~zqthreadcontroller()
{
    fstopping = true;
}

void zqthreadcontroller::report(const char* operation, const std::exception& e)
{
    if (!ferrorproc)
        return;
    try {
        ferrorproc(QStringLiteral("zqthreadcontroller.") + QLatin1String(operation) + QStringLiteral(" : ") +
                       messageof(e),
                   e);
    } catch (...) {
    }
}

bool zqthreadcontroller::add()
{
    try {
        // Once stopping, no new work is counted; a caller that gets false has nothing to take back
        // with remove.
        if (fstopping)
            return false;
        std::lock_guard guard(fcountlock);
        ++fcounter;
        return true;
    } catch (const std::exception& e) {
        report("add", e);
        return false;
    }
}

void zqthreadcontroller::remove()
{
    try {
        std::lock_guard guard(fcountlock);
        // Keeps a surplus remove from driving the counter below zero, which would hide later work
        // from waitfornotbusy.
        if (fcounter > 0)
            --fcounter;
    } catch (const std::exception& e) {
        report("remove", e);
    }
}

void zqthreadcontroller::waitfornotbusy()
{
    threadfunc::waitwhile([this] { return fcounter.load() > 0; }, fwaitlimit);
}

// ---- hand-over routines

// Carries a main-thread hand-over until it has run or was dropped; then the
// hand-over's end work follows: on a thread of its own when there is an end
// procedure, otherwise when the hand-over object is freed.
struct thandover
{
    explicit thandover(std::shared_ptr<tsimpleexecthread> t) : thread(std::move(t)) {}
    thandover(const thandover&) = delete;
    std::shared_ptr<tsimpleexecthread> thread;
    bool finished = false;

    void run()
    {
        const TNotifyEvent proc = thread->fsyncevent.get();
        try {
            if (proc)
                proc(thread->procsender());
        } catch (...) {
        }
        finish();
    }

    // Reached from run and again from the destructor, hence the flag. If the posted call is
    // destroyed unrun, the destructor is the only way here, so waiters are released and the end
    // work follows in that case too.
    void finish()
    {
        if (finished)
            return;
        finished = true;
        // Must be set before the pool starts the thread: Execute then returns at once and only
        // threadend, with the end procedure, runs there.
        thread->fhandoverdone = true;
        thread->fwaitforclose.SetEvent();
        if (thread->fendproc.get())
            handoverpool().start(thread);
    }

    ~thandover() { finish(); }
};

namespace {

std::shared_ptr<tsimpleexecthread> posthandover(TNotifyEvent pproc, TNotifyEvent endproc, QObject* powner,
                                                QObject* dataobj, const QString& info,
                                                const QVariantList* values)
{
    auto thread = std::make_shared<tsimpleexecthread>();
    // The hand-over runs, and is mostly freed, on the main thread: the object
    // belongs there. Left with the calling worker it would keep that thread's Qt
    // data alive after the worker ended, to be torn down later on the main thread
    // without any ordering against the worker's own end.
    if (QCoreApplication* app = QCoreApplication::instance())
        thread->moveToThread(app->thread());
    // Everything is set before the job is posted, since the main thread may run it before this
    // function returns.
    thread->setSyncExecute(true);
    thread->setSyncEvent(std::move(pproc));
    thread->setForcedSender(powner);
    thread->setDataObject(dataobj);
    thread->setInfo(info);
    if (values)
        thread->setAttributes(*values);
    if (endproc)
        thread->setEndProc(std::move(endproc));
    auto job = std::make_shared<thandover>(thread);
    // Queued even when the caller is on the main thread, so the procedure runs later from the
    // event loop and the caller does not wait for it.
    if (QObject* context = contextfor(powner))
        QMetaObject::invokeMethod(
            context, [job] { job->run(); }, Qt::QueuedConnection);
    return thread; // job is dropped here when it could not be posted
}

std::shared_ptr<tsimpleexecthread> startthread(TNotifyEvent pproc, TNotifyEvent endproc, QObject* powner,
                                               QObject* dataobj, const QString& info)
{
    auto thread = std::make_shared<tsimpleexecthread>(std::move(pproc));
    thread->setForcedSender(powner);
    thread->setDataObject(dataobj);
    thread->setInfo(info);
    if (endproc)
        thread->setEndProc(std::move(endproc));
    // Started last, as the thread may read the sender, data and end procedure immediately.
    handoverpool().start(thread);
    return thread;
}

} // namespace

std::shared_ptr<tsimpleexecthread> syncexecute(TNotifyEvent pproc, QObject* powner, const QString& info)
{
    return posthandover(std::move(pproc), {}, powner, nullptr, info, nullptr);
}

std::shared_ptr<tsimpleexecthread> syncexecute(TNotifyEvent pproc, QObject* powner, QObject* dataobj,
                                               const QString& info)
{
    return posthandover(std::move(pproc), {}, powner, dataobj, info, nullptr);
}

std::shared_ptr<tsimpleexecthread> syncexecute(TNotifyEvent pproc, QObject* powner,
                                               const QVariantList& values)
{
    return posthandover(std::move(pproc), {}, powner, nullptr, QString(), &values);
}

// The procedure runs on the main thread but the end procedure on a separate thread, and also when
// the hand-over was dropped without running.
std::shared_ptr<tsimpleexecthread> syncexecute_EX(TNotifyEvent pproc, TNotifyEvent endproc, QObject* powner,
                                                  const QString& info)
{
    return posthandover(std::move(pproc), std::move(endproc), powner, nullptr, info, nullptr);
}

std::shared_ptr<tsimpleexecthread> threadexecute(TNotifyEvent pproc, QObject* /*powner*/)
{
    // The owner is not used: the forced sender stays null.
    return startthread(std::move(pproc), {}, nullptr, nullptr, QString());
}

std::shared_ptr<tsimpleexecthread> ExecuteaThread(TNotifyEvent pproc, QObject* powner, QObject* dataobj,
                                                  const QString& info)
{
    return startthread(std::move(pproc), {}, powner, dataobj, info);
}

std::shared_ptr<tsimpleexecthread> ExecuteaThread(TNotifyEvent pproc, TNotifyEvent endproc, QObject* powner,
                                                  QObject* dataobj, const QString& info)
{
    return startthread(std::move(pproc), std::move(endproc), powner, dataobj, info);
}

// Runs the timed hand-over on the main thread once its moment has come; a
// timer that fires early (coarse timers may) is set again for the rest.
struct ttimedhandover
{
    static void fireat(std::shared_ptr<tsimpletimedexecthread> thread,
                       std::chrono::steady_clock::time_point due)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now < due) {
            // Rounded up, so that 0.4 ms left gives a timer of 1 ms; rounding down would give 0
            // and fire again before the moment has come.
            const auto rest = std::chrono::ceil<std::chrono::milliseconds>(due - now);
            QTimer::singleShot(rest, Qt::PreciseTimer, QCoreApplication::instance(),
                               [thread, due] { fireat(thread, due); });
            return;
        }
        // Cancelling is looked at only when the moment has come; until then the pending timer
        // keeps the object alive through its captured pointer.
        if (thread->fcancelled)
            return;
        const TNotifyEvent proc = thread->fsyncevent.get();
        try {
            if (proc)
                proc(thread.get());
        } catch (...) {
        }
    }
};

std::shared_ptr<tsimpletimedexecthread> synctimedexecute(TNotifyEvent pproc, int pinterval,
                                                         const QString& info)
{
    // This worker is never started. It carries the event and the cancel flag, while a timer on the
    // main thread does the waiting.
    auto thread = std::make_shared<tsimpletimedexecthread>(TNotifyEvent{}, pinterval);
    thread->setsyncevent(std::move(pproc));
    thread->setsyncowner(thread.get());
    thread->setInfo(info);
    // Fixed before posting, so time spent in the event queue counts towards the interval: with 100
    // ms asked and the main thread busy for 40, the timer is set for about 60.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, pinterval));
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [thread, due] { ttimedhandover::fireat(thread, due); }, Qt::QueuedConnection);
    return thread;
}
