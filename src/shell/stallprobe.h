#pragma once
// A watch on the window's thread: a short timer that should fire every few
// milliseconds; any longer gap between two of its ticks is time the event loop
// spent on something else, which the operator saw as a frozen window. The
// longest gap of each minute is written to a file, for judging large fleets.
// With the file, each block longer than 80 ms is written beside it with the
// window thread's stacks sampled while it lasted (astallstacks), so a long
// block says what held the thread.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class astallstacks;

class astallprobe : public QObject {
public:
    // The window's longest stall, reported once its window of `windowms` is over.
    struct twindow {
        int index = 0;        // 0-based window number since the start
        qint64 longestms = 0; // longest gap between ticks beyond the tick interval
    };
    using treport = std::function<void(const twindow&)>;

    astallprobe(treport report, int intervalms = 10, qint64 windowms = 60000, QObject* parent = nullptr);

    void start();
    // A tick at `nowms` (milliseconds of a steady clock): the timer's own call,
    // and the tests' way of feeding ticks without waiting for them.
    void tick(qint64 nowms);
    qint64 longestoverall() const { return flongestoverall; }

    // Writes "minute N: longest stall X ms" lines to `path`, appending; the
    // program's --stall-probe option. Blocks over `blocksover` ms, with their
    // stacks, go to `path` + ".blocks" (--stall-blocks-over).
    static astallprobe* startwritingto(const QString& path, QObject* parent, qint64 blocksover = 80);

    // Samples the thread that runs the probe (the one that calls start())
    // while it is blocked; the probe owns it and tells it of each gap.
    void setstacks(std::unique_ptr<astallstacks> stacks);
    astallstacks* stacks() const { return fstacks.get(); }

private:
    treport freport;
    int finterval;
    qint64 fwindow;
    QTimer ftimer;
    QElapsedTimer fclock;
    qint64 fstart = -1;
    qint64 flast = -1;
    int fwindowindex = 0;
    qint64 fwindowlongest = 0;
    qint64 flongestoverall = 0;
    std::unique_ptr<astallstacks> fstacks;
};

// A sampler of one thread's stack while that thread is kept from its event
// loop. The watched thread beats (beat()) whenever it gets back; a thread of
// the sampler's own interrupts it with a signal every `sampleevery` ms once it
// has not beaten for `startafter` ms, and the handler takes its call stack.
// The watched thread reports each block it ended (blockended()); a block of
// at least `reportms` is handed to the report with the samples taken inside
// it, from the sampler's thread, so writing it costs the watched thread
// nothing. Times are milliseconds of the steady (monotonic) clock, so the
// blocks can be matched with an outside profile of the same run.
class astallstacks {
public:
    struct tframe {
        QString module;        // file of the loaded object holding the address
        quintptr offset = 0;   // address less that object's load base
        QString symbol;        // its exported symbol, when the object has one
    };
    struct tsample {
        qint64 atms = 0;
        std::vector<tframe> frames; // innermost first
    };
    struct tblock {
        qint64 startms = 0; // last beat before the block
        qint64 endms = 0;   // the beat that ended it
        qint64 blockedms = 0; // the gap less the beats' own interval
        qint64 cpums = 0;     // the watched thread's own processor time over the gap:
                              // far below blockedms, it was waiting (for a core, the disk, a lock)
        std::vector<tsample> samples;
    };
    using treport = std::function<void(const tblock&)>;

    // `intervalms` is the watched thread's own time between beats, not
    // counted as blocked.
    astallstacks(treport report, qint64 intervalms = 10, qint64 reportms = 80, qint64 startafter = 20,
                 qint64 sampleevery = 10);
    ~astallstacks();
    astallstacks(const astallstacks&) = delete;
    astallstacks& operator=(const astallstacks&) = delete;

    // Watches the calling thread from now on.
    void start();
    void stop();
    // Called by the watched thread when it is back in its event loop; a gap
    // since the last beat of more than the interval and `reportms` is a block.
    void beat();
    int samplestaken() const { return fsamplestaken.load(); }
    bool beaten() const { return flastbeat.load() > 0; }

    static qint64 nowms();
    // One block as text: its span, then each sample's frames as
    // "module+0xoffset symbol" lines, for scripts/stallstacks.py.
    static QString format(const tblock& block);

private:
    void run();
    bool sample(tsample& out);

    treport freport;
    qint64 finterval;
    qint64 freportms;
    qint64 fstartafter;
    qint64 fsampleevery;
    std::atomic<qint64> flastbeat{0};
    qint64 flastbeatcpu = 0; // the watched thread's, read and written by it alone
    std::deque<qint64> fendedcpu;
    std::atomic<int> fsamplestaken{0};
    pthread_t fwatched{};
    std::thread fthread;
    std::mutex fmutex;
    std::condition_variable fwake;
    bool fstop = false;
    std::deque<std::pair<qint64, qint64>> fended;
    std::deque<tsample> fsamples;
};
