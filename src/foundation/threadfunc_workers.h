#pragma once
// Worker threads and the main-thread hand-over of the threadfunc unit.
//
// Every worker is a std::thread owned by its object: create it, set its
// properties, Start() it. terminate() asks it to end the way each class
// describes; destroying the object stops it for good: it sets the stop flag,
// wakes the thread and joins it, so nothing the thread may still use is freed
// before it has ended (a run in progress is finished first, no further run
// starts). The end work (freeing the data object, calling the end or
// terminated procedure) happens on the worker thread after its last run. A
// worker may be destroyed from its own end procedure, never from its other
// procedures.
//
// "On the main thread" means: posted with QMetaObject::invokeMethod to a
// context object living on the main thread (the owner or sender given, when it
// lives there; the application otherwise), so a call to an owner that has been
// destroyed is dropped. A worker that hands a procedure to the main thread and
// waits for it gives up waiting when it is told to stop, so stopping a worker
// from the main thread never deadlocks; the abandoned call is dropped.

#include "foundation/threadfunc_locks.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class ttriggerthread;

using TNotifyEvent = std::function<void(QObject* sender)>;
using athreaderrorwrite = std::function<void(const QString& textstr, const std::exception& e)>;
using athreadnotify = std::function<void(ttriggerthread* sender)>;

// Where the workers' debug texts go (the debug log connects itself here);
// nothing is written until a sink is set.
void setthreaddebuglog(std::function<void(const QString& text)> sink);

struct tworkercontrol;
struct tsyncstate;

namespace threadfunc {
// A value that several threads read and write: copied in and out under its
// own lock.
template <typename T> class guarded
{
public:
    guarded() = default;
    explicit guarded(T value) : fvalue(std::move(value)) {}
    T get() const
    {
        std::lock_guard guard(fmutex);
        return fvalue;
    }
    void set(T value)
    {
        std::lock_guard guard(fmutex);
        fvalue = std::move(value);
    }

private:
    mutable std::mutex fmutex;
    T fvalue{};
};
} // namespace threadfunc

// The part every worker shares: the thread, the platform's stop flag, the
// bounded busy waits and the hand-over to the main thread.
class tworkerthread : public QObject
{
public:
    ~tworkerthread() override;

    void Start();
    bool Started() const { return fstarted.load(); }
    // True once the thread has left its loop and done its end work.
    bool Finished() const;
    // The platform's stop flag: set when the object is being destroyed.
    bool Terminated() const { return fplatformterminated.load(); }

    // Upper bound of waitfornotbusy / waitforready (10 s).
    std::chrono::milliseconds WaitLimit() const { return std::chrono::milliseconds(fwaitlimit.load()); }
    void setWaitLimit(std::chrono::milliseconds value) { fwaitlimit = value.count(); }

protected:
    tworkerthread();

    virtual void Execute() = 0;
    // End work, once: on the worker thread after Execute, or at destruction
    // when the worker never started.
    virtual void threadend() {}
    // Signals the worker's event under its lock.
    virtual void wake() = 0;

    // Every derived destructor calls this first.
    void stopandjoin();
    // Runs fn on the main thread (the context's thread) and waits until it has
    // run, was dropped, or the worker is told to stop. Runs fn at once when
    // called on that thread. An exception of fn is raised again here.
    bool synchronize(QObject* owner, const std::function<void()>& fn);
    // synchronize for pevent with sender powner, or this object when null.
    bool handtomain(const TNotifyEvent& pevent, QObject* powner);
    // Makes every present and later synchronize give up.
    void abandonsync();
    // Sleeps ms, ending early when the object is being destroyed.
    void sleepunlessstopped(int ms);
    bool waitwhileflag(const std::atomic<bool>& flag, bool whilevalue) const;

private:
    void threadmain(std::shared_ptr<tworkercontrol> control);

    std::thread fthread;
    std::shared_ptr<tworkercontrol> fcontrol;
    std::atomic<bool> fstarted{false};
    std::atomic<bool> fplatformterminated{false};
    std::atomic<bool> fendworkdone{false};
    std::atomic<long long> fwaitlimit{10000};
    std::mutex fsyncmutex;
    std::shared_ptr<tsyncstate> fsynccurrent;
    std::atomic<bool> fsyncabandon{false};
};

// Periodic worker: runs OnTimer (or SyncEvent on the main thread) at the start
// of each pass and waits Interval ms at its end. Triggers coalesce: any number
// of triggers during a run give exactly one further pass straight after it.
class tsimpletimethread : public tworkerthread
{
public:
    tsimpletimethread();
    ~tsimpletimethread() override;

    void trigger();
    // Inactive: becomes active and runs at once, or one Interval later with
    // delayedstart. Active: nothing.
    void activate(bool delayedstart);
    // The next run comes one full Interval from now.
    void restart();
    void setactive(bool value);
    bool getactive() const { return factive.load(); }
    // The woken pass still runs once when due, then the worker ends.
    void terminate();
    void waitfornotbusy();
    // Stores pevent/powner as SyncEvent/SyncOwner and runs pevent on the main
    // thread now (from the worker's own procedures).
    void syncexec(TNotifyEvent pevent, QObject* powner);
    void syncexternalexec(TNotifyEvent pevent, QObject* powner);
    void syncexternalexec(TNotifyEvent pevent, QObject* powner, const QString& vinfo);

    int Interval() const { return finterval.load(); }
    void setInterval(int milliseconds) { finterval = milliseconds; }
    void setOnTimer(TNotifyEvent proc) { fexecuteproc.set(std::move(proc)); }
    void setOnTerminated(TNotifyEvent proc) { fterminatedproc.set(std::move(proc)); }
    void setErrorProc(athreaderrorwrite proc) { ferrorproc.set(std::move(proc)); }
    void setSyncEvent(TNotifyEvent proc) { fsyncevent.set(std::move(proc)); }
    QObject* SyncOwner() const { return fsyncowner.load(); }
    void setSyncOwner(QObject* owner) { fsyncowner = owner; }
    QObject* Data() const { return fdata.load(); }
    void setData(QObject* data) { fdata = data; }
    bool FreeDataOnTerminate() const { return ffreedataonterminate.load(); }
    void setFreeDataOnTerminate(bool value) { ffreedataonterminate = value; }
    bool SkipFirstExecute() const { return fskipfirstexecute.load(); }
    void setSkipFirstExecute(bool value) { fskipfirstexecute = value; }
    bool AutoDeactivate() const { return fautodeativate.load(); }
    void setAutoDeactivate(bool value) { fautodeativate = value; }
    bool Closed() const { return fclosed.load(); }
    void setClosed(bool value) { fclosed = value; }
    bool Debug() const { return fdebug.load(); }
    void setDebug(bool value) { fdebug = value; }
    bool Busy() const { return fbusy.load(); }
    bool IsTerminated() const { return Terminated() || fterminated.load(); }
    QString Info() const { return finfo.get(); }
    void setInfo(const QString& value) { finfo.set(value); }
    QString TimerName() const { return ftimername.get(); }
    void setTimerName(const QString& value) { ftimername.set(value); }

protected:
    void Execute() override;
    void threadend() override;
    void wake() override;

private:
    std::atomic<int> finterval{1000};
    std::atomic<QObject*> fdata{nullptr};
    std::atomic<bool> ffreedataonterminate{true};
    std::atomic<bool> fskipfirstexecute{false};
    std::atomic<bool> fautodeativate{false};
    std::atomic<bool> factive{true};
    std::atomic<bool> freset{false};
    std::atomic<bool> fbusy{false};
    std::atomic<bool> fdebug{false};
    std::atomic<bool> fclosed{false};
    std::atomic<bool> fterminated{false};
    std::atomic<bool> fterminateflag{false};
    std::atomic<QObject*> fsyncowner{nullptr};
    threadfunc::guarded<TNotifyEvent> fexecuteproc;
    threadfunc::guarded<TNotifyEvent> fterminatedproc;
    threadfunc::guarded<TNotifyEvent> fsyncevent;
    threadfunc::guarded<athreaderrorwrite> ferrorproc;
    threadfunc::guarded<QString> finfo;
    threadfunc::guarded<QString> ftimername;
    TILCriticalSection activelock;
    TILCriticalSection Timelock;
    TILEvent timeevent;
};

// One-shot worker: runs its procedure once on its own thread (or SyncEvent on
// the main thread with SyncExecute), signals ThreadEnd, frees its data object
// and calls EndProc on its thread.
class tsimpleexecthread : public tworkerthread
{
public:
    explicit tsimpleexecthread(TNotifyEvent pexecproc = {});
    ~tsimpleexecthread() override;

    // The platform's terminate: sets the flag that ISTerminated reads. A
    // long-running procedure polls it (and wakes its own waits).
    void terminate();
    bool ISTerminated() const { return fterminaterequest.load() || Terminated(); }
    void waitfornotbusy();
    // Sets SyncEvent and ForcedSender and runs pevent on the main thread now
    // (for use from inside the in-thread procedure).
    void syncexec(TNotifyEvent pevent, QObject* powner);

    TILEvent& ThreadEnd() { return fwaitforclose; }
    bool Busy() const { return fbusy.load(); }
    bool SyncExecute() const { return fsyncexecute.load(); }
    void setSyncExecute(bool value) { fsyncexecute = value; }
    void setSyncEvent(TNotifyEvent proc) { fsyncevent.set(std::move(proc)); }
    void setEndProc(TNotifyEvent proc) { fendproc.set(std::move(proc)); }
    QObject* ForcedSender() const { return fsyncowner.load(); }
    void setForcedSender(QObject* sender) { fsyncowner = sender; }
    QString Info() const { return finfo.get(); }
    void setInfo(const QString& value) { finfo.set(value); }
    QByteArray InfoBytes() const { return finfobytes.get(); }
    void setInfoBytes(const QByteArray& value) { finfobytes.set(value); }
    QVariantList Attributes() const { return fattributes.get(); }
    void setAttributes(const QVariantList& value) { fattributes.set(value); }
    QObject* DataObject() const { return fdataobj.load(); }
    void setDataObject(QObject* data) { fdataobj = data; }
    bool FreeDataObject() const { return ffreedataobj.load(); }
    void setFreeDataObject(bool value) { ffreedataobj = value; }
    // Carried for the receiver; the thread never calls it.
    TNotifyEvent RequestEvent() const { return freqevent.get(); }
    void setRequestEvent(TNotifyEvent proc) { freqevent.set(std::move(proc)); }

protected:
    void Execute() override;
    void threadend() override;
    void wake() override {}

private:
    friend struct thandover;
    QObject* procsender() { return fsyncowner.load() ? fsyncowner.load() : this; }
    void runinthread();
    void runhandover();

    std::atomic<bool> fsyncexecute{false};
    std::atomic<bool> fbusy{false};
    std::atomic<bool> fterminaterequest{false};
    std::atomic<bool> fhandoverdone{false};
    std::atomic<bool> ffreedataobj{true};
    std::atomic<QObject*> fsyncowner{nullptr};
    std::atomic<QObject*> fdataobj{nullptr};
    threadfunc::guarded<TNotifyEvent> fexecuteproc;
    threadfunc::guarded<TNotifyEvent> fsyncevent;
    threadfunc::guarded<TNotifyEvent> fendproc;
    threadfunc::guarded<TNotifyEvent> freqevent;
    threadfunc::guarded<QString> finfo;
    threadfunc::guarded<QByteArray> finfobytes;
    threadfunc::guarded<QVariantList> fattributes;
    TILEvent fwaitforclose;
};

// One-shot worker after a delay: waits TimeInterval ms, then runs its
// procedure (or syncevent on the main thread) once.
class tsimpletimedexecthread : public tworkerthread
{
public:
    tsimpletimedexecthread(TNotifyEvent pexecproc, int pinterval);
    ~tsimpletimedexecthread() override;

    void trigger();   // ends the wait now: the procedure runs at once
    void reset();     // the full interval starts again
    void terminate(); // the woken thread runs the procedure and ends
    void syncexec(TNotifyEvent pevent, QObject* powner);

    int TimeInterval() const { return finterval.load(); }
    void setTimeInterval(int milliseconds) { finterval = milliseconds; }
    // Does not wake the thread: it ends at the end of its wait without running.
    bool Cancelled() const { return fcancelled.load(); }
    void setCancelled(bool value) { fcancelled = value; }
    void setsyncevent(TNotifyEvent proc) { fsyncevent.set(std::move(proc)); }
    QObject* syncowner() const { return fsyncowner.load(); }
    void setsyncowner(QObject* owner) { fsyncowner = owner; }
    void setEndProc(TNotifyEvent proc) { fendproc.set(std::move(proc)); }
    QString Info() const { return finfo.get(); }
    void setInfo(const QString& value) { finfo.set(value); }

protected:
    void Execute() override;
    void threadend() override;
    void wake() override;

private:
    friend struct ttimedhandover;
    std::atomic<int> finterval;
    std::atomic<bool> freset{false};
    std::atomic<bool> fcancelled{false};
    std::atomic<bool> fterminated{false};
    std::atomic<bool> fterminateflag{false};
    std::atomic<QObject*> fsyncowner{nullptr};
    threadfunc::guarded<TNotifyEvent> fexecuteproc;
    threadfunc::guarded<TNotifyEvent> fsyncevent;
    threadfunc::guarded<TNotifyEvent> fendproc;
    threadfunc::guarded<QString> finfo;
    TILCriticalSection Timelock;
    TILEvent timeevent;
};

// Event-driven worker: one run per wake. Triggers during a run (or during its
// sleeptime pause) give exactly one further run; data handed over in Data,
// TXTData or Streamdata therefore describes the latest request only.
class ttriggerthread : public tworkerthread
{
public:
    explicit ttriggerthread(TNotifyEvent pexecproc = {});
    ~ttriggerthread() override;

    void trigger();
    // The woken pass still runs once unless paused or skipped, then the worker
    // ends. Nothing when the worker has already ended.
    void terminate();
    void waitfornotbusy();
    // Waits until the worker is waiting for a trigger (at most WaitLimit).
    void waitforready();
    void syncexec(TNotifyEvent pevent, QObject* powner);

    void settriggerproc(athreadnotify proc) { ftriggerproc.set(std::move(proc)); }
    void setTriggerDoneProc(TNotifyEvent proc) { ftiggerdoneproc.set(std::move(proc)); }
    void setStartNotifyProc(TNotifyEvent proc) { ftriggerreadyproc.set(std::move(proc)); }
    bool SyncProcedure() const { return fsyncproc.load(); }
    void setSyncProcedure(bool value) { fsyncproc = value; }
    bool SkipFirstExecute() const { return fskipfirstexecute.load(); }
    void setSkipFirstExecute(bool value) { fskipfirstexecute = value; }
    int sleeptime() const { return fsleeptime.load(); }
    void setsleeptime(int milliseconds) { fsleeptime = milliseconds; }
    bool Pause() const { return fpause.load(); }
    void setPause(bool value) { fpause = value; }
    bool busy() const { return fbusy.load(); }
    bool IsReady() const { return fisready.load(); }
    bool ISTerminated() const { return Terminated() || fterminated.load(); }
    QObject* Data() const { return fdata.load(); }
    void setData(QObject* data) { fdata = data; }
    bool FreeDataObject() const { return ffreedataobj.load(); }
    void setFreeDataObject(bool value) { ffreedataobj = value; }
    bool ClearDataObjects() const { return fcleardataobjects.load(); }
    void setClearDataObjects(bool value) { fcleardataobjects = value; }
    QObject* Owner() const { return fowner.load(); }
    void setOwner(QObject* owner) { fowner = owner; }
    bool DebugActive() const { return fdebug.load(); }
    void setDebugActive(bool value) { fdebug = value; }
    QString TXTData() const { return ftxtdata.get(); }
    void setTXTData(const QString& value) { ftxtdata.set(value); }
    QString DebugText() const { return fdebugtext.get(); }
    void setDebugText(const QString& value) { fdebugtext.set(value); }
    QByteArray Streamdata() const { return fstreamdata.get(); }
    // Copies a non-empty stream into the worker's own; an empty one changes nothing.
    void setstreamdata(const QByteArray& stream);

protected:
    void Execute() override;
    void threadend() override;
    void wake() override;

private:
    std::atomic<bool> fsyncproc{false};
    std::atomic<bool> fskipfirstexecute{true};
    std::atomic<int> fsleeptime{-1};
    std::atomic<bool> fpause{false};
    std::atomic<bool> fbusy{false};
    std::atomic<bool> fisready{false};
    std::atomic<QObject*> fdata{nullptr};
    std::atomic<bool> ffreedataobj{true};
    std::atomic<bool> fcleardataobjects{true};
    std::atomic<QObject*> fowner{nullptr};
    std::atomic<bool> fdebug{false};
    std::atomic<bool> fterminated{false};
    std::atomic<bool> fterminateflag{false};
    threadfunc::guarded<TNotifyEvent> fexecuteproc;
    threadfunc::guarded<athreadnotify> ftriggerproc;
    threadfunc::guarded<TNotifyEvent> ftiggerdoneproc;
    threadfunc::guarded<TNotifyEvent> ftriggerreadyproc;
    threadfunc::guarded<QString> ftxtdata;
    threadfunc::guarded<QString> fdebugtext;
    threadfunc::guarded<QByteArray> fstreamdata;
    TILCriticalSection triggerlock;
    TILEvent triggerevent;
};

// One-shot time-out timer: each starttimer arms it once; the procedure runs
// when an armed wait ends by time-out.
class ttimeoutthread : public tworkerthread
{
public:
    ttimeoutthread(TNotifyEvent ptimeoutproc, std::uint32_t ptimeoutinterval);
    ~ttimeoutthread() override;

    // Arms for newtimeinterval ms (the default interval when 0); while armed it
    // starts the full interval again.
    void starttimer(std::uint32_t newtimeinterval = 0);
    void stoptimer();
    void trigger();
    void terminate(); // ends the worker without firing
    void waitfornotbusy();

    bool Paused() const { return fpaused.load(); }
    void setPaused(bool value) { fpaused = value; }
    bool busy() const { return fbusy.load(); }
    std::uint32_t DefaultInterval() const { return fdefaultinterval; }

protected:
    void Execute() override;
    void wake() override;

private:
    const std::uint32_t fdefaultinterval;
    std::uint32_t finterval;   // under Timelock
    bool ftimeractive = false; // under Timelock
    std::atomic<bool> fbusy{false};
    std::atomic<bool> fpaused{false};
    std::atomic<bool> fterminated{false};
    std::atomic<bool> fterminateflag{false};
    TNotifyEvent ftimeoutproc;
    TILCriticalSection Timelock;
    TILEvent timeevent;
};

// Counts the running background jobs the main window waits for at exit.
class zqthreadcontroller
{
public:
    explicit zqthreadcontroller(athreaderrorwrite perrorproc = {});
    ~zqthreadcontroller();

    bool add();    // false (and no count) once Stopping
    void remove(); // never below 0
    void waitfornotbusy();
    std::uint32_t count() const { return fcounter.load(); }
    bool Stopping() const { return fstopping.load(); }
    void setStopping(bool value) { fstopping = value; }
    std::chrono::milliseconds WaitLimit() const { return fwaitlimit; }
    void setWaitLimit(std::chrono::milliseconds value) { fwaitlimit = value; }

private:
    void report(const char* operation, const std::exception& e);

    std::atomic<bool> fstopping{false};
    std::atomic<std::uint32_t> fcounter{0};
    TILCriticalSection fcountlock;
    athreaderrorwrite ferrorproc;
    std::chrono::milliseconds fwaitlimit{10000};
};

// ---- hand-over routines. None waits; the returned object may be kept (it
// stays valid) but need not be: the hand-over frees itself when done.

// pproc on the main thread with sender powner, or the hand-over object (whose
// Info, DataObject and Attributes the procedure may read) when powner is null.
std::shared_ptr<tsimpleexecthread> syncexecute(TNotifyEvent pproc, QObject* powner,
                                               const QString& info = QString());
std::shared_ptr<tsimpleexecthread> syncexecute(TNotifyEvent pproc, QObject* powner, QObject* dataobj,
                                               const QString& info);
std::shared_ptr<tsimpleexecthread> syncexecute(TNotifyEvent pproc, QObject* powner,
                                               const QVariantList& values);
// As syncexecute, then endproc on a thread of its own with the hand-over
// object as sender.
std::shared_ptr<tsimpleexecthread> syncexecute_EX(TNotifyEvent pproc, TNotifyEvent endproc, QObject* powner,
                                                  const QString& info);
// pproc on a new thread, sender the hand-over thread (powner is not used).
std::shared_ptr<tsimpleexecthread> threadexecute(TNotifyEvent pproc, QObject* powner);
// pproc on a new thread with sender powner, or the hand-over thread.
std::shared_ptr<tsimpleexecthread> ExecuteaThread(TNotifyEvent pproc, QObject* powner, QObject* dataobj,
                                                  const QString& info);
std::shared_ptr<tsimpleexecthread> ExecuteaThread(TNotifyEvent pproc, TNotifyEvent endproc, QObject* powner,
                                                  QObject* dataobj, const QString& info);
// pproc on the main thread no earlier than pinterval ms from now, sender the
// timed object (whose Info it may read).
std::shared_ptr<tsimpletimedexecthread> synctimedexecute(TNotifyEvent pproc, int pinterval,
                                                         const QString& info = QString());
