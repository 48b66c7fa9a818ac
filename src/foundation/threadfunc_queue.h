#pragma once
// First-in-first-out queue between threads. Producers write under the queue's
// lock; the consumer either polls it, or gives a pop procedure that the
// queue's trigger worker calls whenever items arrive. Writes made while the
// pop procedure runs (or during the 25 ms pause after it) give exactly one
// further run, so the procedure sees items in batches and drains what it
// finds with count and read. A few seconds after truncate, unless the queue
// is used again meanwhile, the list gives back its spare capacity.
// No operation raises: faults go to the error procedure (text and exception)
// and the operation returns its neutral result.

#include "foundation/threadfunc_workers.h"

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

template <typename T> class zqthreadsafequeue : public QObject
{
public:
    // The pop procedure gets the queue as sender; vtriggerproc, when given, is
    // called by the trigger worker instead (with the worker as sender). vowner
    // is the worker's Owner (and the main-thread context of SyncProc).
    explicit zqthreadsafequeue(athreaderrorwrite perrorproc = {}, TNotifyEvent ptriggerproc = {},
                               QObject* vowner = nullptr, athreadnotify vtriggerproc = {});
    ~zqthreadsafequeue() override;

    void write(const T& writeval);
    void insert(const T& writeval); // at the head: the next one read
    T read();                       // removes the head; T{} when empty or stopping
    T peek();
    void pop();
    int count();
    void clearqueue();
    // The spare capacity is given back TrimDelay (5 s) from now unless the
    // queue is written or read meanwhile.
    void truncate();
    // Between Lock and Unlock only.
    T readdata(int queuepos);
    void replacedata(int queuepos, const T& newdata);
    bool Lock();
    void Unlock();
    QList<T>& DataQueue() { return fqueue; }

    bool SyncProc() const { return fsyncproc.load(); }
    void setsyncproc(bool value);
    bool DebugActive() const { return fdebug.load(); }
    void setdebugactive(bool value);
    qsizetype getcapacity();
    qsizetype Capacity() { return getcapacity(); }
    QString OwnerName() const;
    void setOwnerName(const QString& value);
    bool Stopping() const { return fstopping.load(); }

    // Time constants, so that tests need not wait seconds.
    void setBatchPause(std::chrono::milliseconds value); // 25 ms
    void setTrimDelay(std::chrono::milliseconds value);  // 5000 ms
    void setWaitLimit(std::chrono::milliseconds value);  // 10 s

private:
    void report(const char* operation, const std::exception& e);
    template <typename R, typename F> R framed(const char* operation, R neutral, F listop);
    void canceltrim();
    void triggerready();
    void triggerproc();
    void trimcapacity();
    void wakeconsumer();

    std::atomic<bool> fstopping{false};
    QList<T> fqueue;
    std::unique_ptr<ttriggerthread> ftrigger;
    TILCriticalSection qlock;
    TNotifyEvent fpopproc;
    athreaderrorwrite ferrorproc;
    std::unique_ptr<tsimpletimethread> ftrimcapacity;
    std::atomic<bool> fdebug{false};
    std::atomic<bool> fsyncproc{false};
    mutable std::mutex fnamelock;
    QString fownername;
};

// ---- implementation

namespace threadfunc {
// Wraps a non-standard exception so it can be handed to an error procedure.
struct unknownfault : std::exception
{
    const char* what() const noexcept override { return "unknown exception"; }
};
} // namespace threadfunc

#define VO_QUEUE_GUARD(op, ...)                                                                              \
    catch (const std::exception& e)                                                                          \
    {                                                                                                        \
        report(op, e);                                                                                       \
        __VA_ARGS__;                                                                                         \
    }                                                                                                        \
    catch (...)                                                                                              \
    {                                                                                                        \
        report(op, threadfunc::unknownfault());                                                              \
        __VA_ARGS__;                                                                                         \
    }

template <typename T>
zqthreadsafequeue<T>::zqthreadsafequeue(athreaderrorwrite perrorproc, TNotifyEvent ptriggerproc,
                                        QObject* vowner, athreadnotify vtriggerproc)
    : fpopproc(std::move(ptriggerproc)), ferrorproc(std::move(perrorproc))
{
    try {
        if (fpopproc || vtriggerproc) {
            ftrigger = std::make_unique<ttriggerthread>([this](QObject*) { triggerproc(); });
            ftrigger->setsleeptime(25);
            ftrigger->setSkipFirstExecute(true);
            ftrigger->setStartNotifyProc([this](QObject*) { triggerready(); });
            if (vowner)
                ftrigger->setOwner(vowner);
            if (vtriggerproc)
                ftrigger->settriggerproc(std::move(vtriggerproc));
            ftrigger->Start();
        }
        ftrimcapacity = std::make_unique<tsimpletimethread>();
        ftrimcapacity->setOnTimer([this](QObject*) { trimcapacity(); });
        ftrimcapacity->setInterval(5000);
        ftrimcapacity->setactive(false);
        ftrimcapacity->setSkipFirstExecute(true);
        ftrimcapacity->Start();
    } catch (const std::exception& e) {
        if (ferrorproc)
            ferrorproc(QStringLiteral("zqthreadsafequeue<T>.Create : ") + QString::fromLocal8Bit(e.what()),
                       e);
    }
}

template <typename T> zqthreadsafequeue<T>::~zqthreadsafequeue()
{
    const auto fault = [this](const QString& text, const std::exception& e) {
        if (ferrorproc)
            ferrorproc(text + QString::fromLocal8Bit(e.what()), e);
    };
    QString step = QStringLiteral("A");
    try {
        fstopping = true;
        if (ftrimcapacity)
            ftrimcapacity->setactive(false);
    } catch (const std::exception& e) {
        fault(QStringLiteral("zqthreadsafequeue<T>.Destroy [") + step + QStringLiteral("] : "), e);
    }
    // A pop run in progress finishes (it finds the queue stopping: nothing
    // more to read, writes refused); the worker is joined before anything is
    // freed and starts no further run.
    try {
        if (ftrigger) {
            ftrigger->setPause(false);
            ftrigger->waitfornotbusy();
            ftrigger->terminate();
            ftrigger.reset();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("zqthreadsafequeue<T>.Destroy Free Trigger Thread : "), e);
    }
    step = QStringLiteral("C");
    try {
        if (ftrimcapacity) {
            step = QStringLiteral("C1");
            ftrimcapacity->waitfornotbusy();
            step = QStringLiteral("C2");
            ftrimcapacity->terminate();
            step = QStringLiteral("C3");
            ftrimcapacity.reset();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("zqthreadsafequeue<T>.Destroy Free ftrimcapacity [") + step +
                  QStringLiteral("] : "),
              e);
    }
    try {
        step = QStringLiteral("D");
        fqueue.clear();
        step = QStringLiteral("F");
    } catch (const std::exception& e) {
        fault(QStringLiteral("zqthreadsafequeue<T>.Destroy [") + step + QStringLiteral("] : "), e);
    }
}

template <typename T> void zqthreadsafequeue<T>::report(const char* operation, const std::exception& e)
{
    if (!ferrorproc)
        return;
    try {
        ferrorproc(OwnerName() + QStringLiteral(" zqthreadsafequeue<T>.") + QLatin1String(operation) +
                       QStringLiteral(" : ") + QString::fromLocal8Bit(e.what()),
                   e);
    } catch (...) {
    }
}

template <typename T> void zqthreadsafequeue<T>::canceltrim()
{
    if (ftrimcapacity && ftrimcapacity->getactive())
        ftrimcapacity->setactive(false);
}

template <typename T> void zqthreadsafequeue<T>::wakeconsumer()
{
    if (ftrigger)
        ftrigger->trigger();
}

// The common frame of the operations on the head and tail: nothing while
// stopping, any queue traffic cancels a pending trim, the list operation under
// the lock, faults reported.
template <typename T>
template <typename R, typename F>
R zqthreadsafequeue<T>::framed(const char* operation, R neutral, F listop)
{
    if (fstopping)
        return neutral;
    try {
        canceltrim();
        std::lock_guard guard(qlock);
        return listop(fqueue);
    }
    VO_QUEUE_GUARD(operation, return neutral)
}

template <typename T> void zqthreadsafequeue<T>::write(const T& writeval)
{
    if (framed("write", false, [&](QList<T>& q) {
            q.append(writeval);
            return true;
        }))
        wakeconsumer();
}

template <typename T> void zqthreadsafequeue<T>::insert(const T& writeval)
{
    if (framed("insert", false, [&](QList<T>& q) {
            q.prepend(writeval);
            return true;
        }))
        wakeconsumer();
}

template <typename T> T zqthreadsafequeue<T>::read()
{
    return framed("read", T{}, [](QList<T>& q) { return q.isEmpty() ? T{} : q.takeFirst(); });
}

template <typename T> T zqthreadsafequeue<T>::peek()
{
    return framed("peek", T{}, [](QList<T>& q) { return q.isEmpty() ? T{} : q.first(); });
}

template <typename T> void zqthreadsafequeue<T>::pop()
{
    framed("pop", false, [](QList<T>& q) {
        if (!q.isEmpty())
            q.removeFirst();
        return true;
    });
}

template <typename T> int zqthreadsafequeue<T>::count()
{
    if (fstopping)
        return 0;
    try {
        std::lock_guard guard(qlock);
        return int(fqueue.size());
    }
    VO_QUEUE_GUARD("count", return 0)
}

template <typename T> void zqthreadsafequeue<T>::clearqueue()
{
    try {
        std::lock_guard guard(qlock);
        fqueue.clear();
    }
    VO_QUEUE_GUARD("clearqueue", (void)0)
}

template <typename T> void zqthreadsafequeue<T>::truncate()
{
    if (fstopping)
        return;
    try {
        if (ftrimcapacity)
            ftrimcapacity->activate(true);
    }
    VO_QUEUE_GUARD("truncate", (void)0)
}

template <typename T> void zqthreadsafequeue<T>::trimcapacity()
{
    try {
        ftrimcapacity->setactive(false);
        if (fstopping)
            return;
        std::lock_guard guard(qlock);
        fqueue.squeeze();
    }
    VO_QUEUE_GUARD("truncate", (void)0)
}

template <typename T> T zqthreadsafequeue<T>::readdata(int queuepos)
{
    if (fstopping)
        return T{};
    try {
        if (queuepos < 0 || queuepos >= fqueue.size())
            return T{};
        return fqueue.at(queuepos);
    }
    VO_QUEUE_GUARD("readdata", return T{})
}

template <typename T> void zqthreadsafequeue<T>::replacedata(int queuepos, const T& newdata)
{
    if (fstopping)
        return;
    try {
        if (queuepos < 0 || queuepos >= fqueue.size())
            return;
        fqueue.replace(queuepos, newdata);
    }
    VO_QUEUE_GUARD("replacedata", (void)0)
}

template <typename T> bool zqthreadsafequeue<T>::Lock()
{
    if (fstopping)
        return false;
    try {
        qlock.Enter();
        return true;
    }
    VO_QUEUE_GUARD("Lock", return false)
}

template <typename T> void zqthreadsafequeue<T>::Unlock()
{
    try {
        qlock.Leave();
    }
    VO_QUEUE_GUARD("Unlock", (void)0)
}

template <typename T> void zqthreadsafequeue<T>::triggerready()
{
    try {
        if (count() > 0)
            wakeconsumer();
    }
    VO_QUEUE_GUARD("triggerready", (void)0)
}

template <typename T> void zqthreadsafequeue<T>::triggerproc()
{
    try {
        if (fpopproc)
            fpopproc(this);
    }
    VO_QUEUE_GUARD("triggerproc", (void)0)
}

template <typename T> void zqthreadsafequeue<T>::setsyncproc(bool value)
{
    try {
        if (!ftrigger)
            return;
        fsyncproc = value;
        ftrigger->setSyncProcedure(value);
    }
    VO_QUEUE_GUARD("setsyncproc", (void)0)
}

template <typename T> void zqthreadsafequeue<T>::setdebugactive(bool value)
{
    try {
        fdebug = value;
        if (ftrigger)
            ftrigger->setDebugActive(value);
    }
    VO_QUEUE_GUARD("setdebugactive", (void)0)
}

template <typename T> qsizetype zqthreadsafequeue<T>::getcapacity()
{
    std::lock_guard guard(qlock);
    return fqueue.capacity();
}

template <typename T> QString zqthreadsafequeue<T>::OwnerName() const
{
    std::lock_guard guard(fnamelock);
    return fownername;
}

template <typename T> void zqthreadsafequeue<T>::setOwnerName(const QString& value)
{
    std::lock_guard guard(fnamelock);
    fownername = value;
}

template <typename T> void zqthreadsafequeue<T>::setBatchPause(std::chrono::milliseconds value)
{
    if (ftrigger)
        ftrigger->setsleeptime(int(value.count()));
}

template <typename T> void zqthreadsafequeue<T>::setTrimDelay(std::chrono::milliseconds value)
{
    if (ftrimcapacity)
        ftrimcapacity->setInterval(int(value.count()));
}

template <typename T> void zqthreadsafequeue<T>::setWaitLimit(std::chrono::milliseconds value)
{
    if (ftrigger)
        ftrigger->setWaitLimit(value);
    if (ftrimcapacity)
        ftrimcapacity->setWaitLimit(value);
}

#undef VO_QUEUE_GUARD

// Compiled once in threadfunc.cpp.
extern template class zqthreadsafequeue<QByteArray>;
extern template class zqthreadsafequeue<QString>;
