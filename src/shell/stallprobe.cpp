#include "shell/stallprobe.h"

#include "platform/debuglog/debuglog.h"

#include <QFile>
#include <QTextStream>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

astallprobe::astallprobe(treport report, int intervalms, qint64 windowms, QObject* parent)
    : QObject(parent), freport(std::move(report)), finterval(intervalms), fwindow(windowms)
{
    ftimer.setTimerType(Qt::PreciseTimer);
    ftimer.setInterval(finterval);
    QObject::connect(&ftimer, &QTimer::timeout, this, [this] { tick(fclock.elapsed()); });
}

void astallprobe::start()
{
    fclock.start();
    ftimer.start();
    if (fstacks)
        fstacks->start();
}

void astallprobe::tick(qint64 nowms)
{
    if (fstacks)
        fstacks->beat();
    if (fstart < 0) {
        fstart = flast = nowms;
        return;
    }
    // Windows that ended before this tick are reported first; a gap spanning
    // several windows counts in the one where it ended.
    const qint64 gap = std::max<qint64>(0, nowms - flast - finterval);
    flast = nowms;
    const int index = int((nowms - fstart) / fwindow);
    while (fwindowindex < index) {
        if (freport)
            freport(twindow{fwindowindex, fwindowlongest});
        ++fwindowindex;
        fwindowlongest = 0;
    }
    fwindowlongest = std::max(fwindowlongest, gap);
    flongestoverall = std::max(flongestoverall, gap);
}

astallprobe* astallprobe::startwritingto(const QString& path, QObject* parent, qint64 blocksover)
{
    auto* probe = new astallprobe(
        [path](const twindow& w) {
            QFile f(path);
            if (!f.open(QIODevice::Append | QIODevice::Text)) {
                vo::debuglog::message(QStringLiteral("stall probe: cannot write ") + path);
                return;
            }
            QTextStream(&f) << "minute " << (w.index + 1) << ": longest stall " << w.longestms << " ms\n";
        },
        10, 60000, parent);
    const QString blocks = path + QStringLiteral(".blocks");
    probe->setstacks(std::make_unique<astallstacks>([blocks](const astallstacks::tblock& b) {
        QFile f(blocks);
        if (f.open(QIODevice::Append | QIODevice::Text))
            f.write(astallstacks::format(b).toLocal8Bit());
    }, 10, blocksover));
    probe->start();
    return probe;
}

void astallprobe::setstacks(std::unique_ptr<astallstacks> stacks) { fstacks = std::move(stacks); }

// ---- the stack sampler -------------------------------------------------

namespace {

// The handler runs on the interrupted thread and only fills this slot; the
// sampler's thread waits for it and reads it. One sampling at a time.
struct tsampleslot {
    void* frames[128];
    std::atomic<int> count{-1};
};
tsampleslot gslot;
std::mutex gsampling;

void onsamplesignal(int)
{
    const int saved = errno;
    gslot.count.store(backtrace(gslot.frames, 128), std::memory_order_release);
    errno = saved;
}

int samplesignal() { return SIGRTMIN + 4; }

qint64 threadcpums()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

astallstacks::astallstacks(treport report, qint64 intervalms, qint64 reportms, qint64 startafter,
                           qint64 sampleevery)
    : freport(std::move(report)), finterval(intervalms), freportms(reportms), fstartafter(startafter),
      fsampleevery(sampleevery)
{
}

astallstacks::~astallstacks() { stop(); }

qint64 astallstacks::nowms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void astallstacks::start()
{
    if (fthread.joinable())
        return;
    // The first backtrace loads the unwinder; that must not happen inside
    // the handler.
    void* warm[4];
    backtrace(warm, 4);
    struct sigaction sa {};
    sa.sa_handler = onsamplesignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(samplesignal(), &sa, nullptr);
    // Nothing is sampled before the first beat: the probe counts its gaps
    // from there.
    flastbeat.store(0);
    fwatched = pthread_self();
    fstop = false;
    fthread = std::thread([this] { run(); });
}

void astallstacks::stop()
{
    {
        std::lock_guard lock(fmutex);
        fstop = true;
    }
    fwake.notify_all();
    if (fthread.joinable())
        fthread.join();
}

void astallstacks::beat()
{
    // Under the lock, so the sampler never sees the new beat without the
    // block it ended.
    bool ended = false;
    const qint64 cpu = threadcpums();
    {
        std::lock_guard lock(fmutex);
        const qint64 now = nowms();
        const qint64 last = flastbeat.exchange(now);
        if (last > 0 && now - last - finterval > freportms) {
            fended.emplace_back(last, now);
            fendedcpu.push_back(cpu - flastbeatcpu);
            ended = true;
        }
    }
    flastbeatcpu = cpu;
    if (ended)
        fwake.notify_all();
}

bool astallstacks::sample(tsample& out)
{
    std::lock_guard one(gsampling);
    gslot.count.store(-1);
    if (pthread_kill(fwatched, samplesignal()) != 0)
        return false;
    // The handler runs as soon as the thread is scheduled; a thread that does
    // not run for this long gives no sample this time.
    for (int i = 0; i < 500 && gslot.count.load(std::memory_order_acquire) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    const int n = gslot.count.load(std::memory_order_acquire);
    if (n < 0)
        return false;
    out.atms = nowms();
    out.frames.clear();
    // The first two frames are the handler and the signal's return path.
    for (int i = 2; i < n; ++i) {
        tframe f;
        Dl_info info{};
        if (dladdr(gslot.frames[i], &info) && info.dli_fname) {
            f.module = QString::fromLocal8Bit(info.dli_fname);
            f.offset = quintptr(gslot.frames[i]) - quintptr(info.dli_fbase);
            if (info.dli_sname) {
                int status = 0;
                char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                f.symbol = QString::fromLocal8Bit(status == 0 && plain ? plain : info.dli_sname);
                std::free(plain);
            }
        } else {
            f.offset = quintptr(gslot.frames[i]);
        }
        out.frames.push_back(std::move(f));
    }
    fsamplestaken.fetch_add(1);
    return true;
}

void astallstacks::run()
{
    std::unique_lock lock(fmutex);
    qint64 lastsample = 0;
    while (!fstop) {
        // The sampler's own pace: it looks at the watched thread's beat a
        // few times for each sample it may take.
        fwake.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(1, fsampleevery / 2)));
        while (!fended.empty()) {
            const auto [from, to] = fended.front();
            fended.pop_front();
            tblock block;
            block.cpums = fendedcpu.front();
            fendedcpu.pop_front();
            block.startms = from;
            block.endms = to;
            block.blockedms = to - from - finterval;
            while (!fsamples.empty() && fsamples.front().atms <= to) {
                if (fsamples.front().atms >= from)
                    block.samples.push_back(std::move(fsamples.front()));
                fsamples.pop_front();
            }
            lock.unlock();
            if (freport)
                freport(block);
            lock.lock();
        }
        if (fstop)
            break;
        const qint64 now = nowms();
        const qint64 beat = flastbeat.load();
        if (beat > 0 && now - beat > finterval + fstartafter && now - lastsample >= fsampleevery) {
            lastsample = now;
            lock.unlock();
            tsample s;
            const bool taken = sample(s);
            lock.lock();
            if (taken)
                fsamples.push_back(std::move(s));
        }
        // Samples of a stall shorter than a reported block are let go.
        while (!fsamples.empty() && fsamples.front().atms < flastbeat.load() - finterval - fsampleevery)
            fsamples.pop_front();
    }
}

QString astallstacks::format(const tblock& block)
{
    QString out;
    QTextStream t(&out);
    t << "block " << block.startms << " " << block.endms << ": " << block.blockedms << " ms (cpu "
      << block.cpums << " ms), " << block.samples.size() << " samples\n";
    for (const tsample& s : block.samples) {
        t << " sample " << s.atms << "\n";
        for (const tframe& f : s.frames) {
            t << "  " << (f.module.isEmpty() ? QStringLiteral("?") : f.module) << "+0x"
              << QString::number(f.offset, 16);
            if (!f.symbol.isEmpty())
                t << " " << f.symbol;
            t << "\n";
        }
    }
    return out;
}
