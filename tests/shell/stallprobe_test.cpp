#include "shell/stallprobe.h"

#include "support/qtwait.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <vector>

// Ticks are fed by hand: the probe's arithmetic, not the machine's timing.
TEST(StallProbe, EachWindowReportsItsLongestGapBeyondTheTickInterval)
{
    std::vector<astallprobe::twindow> seen;
    astallprobe probe([&](const astallprobe::twindow& w) { seen.push_back(w); }, 10, 1000);
    const std::vector<qint64> ticks = {
        0, 10, 20, 150, 160,   // window 0: one gap of 130 ms, 120 beyond the interval
        1005, 1015, 1020,      // window 1: the gap from 160 ends here (835 beyond)
        2500,                  // a gap ending in window 2 (1470 beyond)
        4100,                  // a gap over window 3 counts in window 4, where it ended
    };
    for (qint64 t : ticks)
        probe.tick(t);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].index, 0);
    EXPECT_EQ(seen[0].longestms, 120);
    EXPECT_EQ(seen[1].longestms, 835);
    EXPECT_EQ(seen[2].longestms, 1470);
    EXPECT_EQ(seen[3].index, 3);
    EXPECT_EQ(seen[3].longestms, 0);
    EXPECT_EQ(probe.longestoverall(), 1590);
}

namespace {

// Keeps the calling thread from its events until the sampler has taken `n`
// stacks of it: a block whose length is set by the sampler's own pace, not
// by a clock of the test's.
__attribute__((noinline)) void holduntilsampled(const astallstacks& stacks, int n)
{
    while (stacks.samplestaken() < n)
        asm volatile("" ::: "memory");
}

quintptr offsetinmodule(const void* address, QString* module)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return 0;
    *module = QString::fromLocal8Bit(info.dli_fname);
    return quintptr(address) - quintptr(info.dli_fbase);
}

} // namespace

TEST(StallStacks, ABlockIsReportedWithTheStacksOfWhatHeldTheThread)
{
    std::mutex m;
    std::condition_variable cv;
    std::vector<astallstacks::tblock> blocks;
    // No interval, blocks over 30 ms, sampling from 5 ms into a block every 5 ms:
    // eight samples mean more than 5 + 7 * 5 = 40 ms without a beat.
    astallstacks stacks(
        [&](const astallstacks::tblock& b) {
            std::lock_guard lock(m);
            blocks.push_back(b);
            cv.notify_all();
        },
        0, 30, 5, 5);
    stacks.start();
    stacks.beat(); // the first beat: sampling starts from it
    holduntilsampled(stacks, 8);
    stacks.beat();
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(vo_waitlimit(10)), [&] { return !blocks.empty(); }));
    }
    stacks.stop();
    // On a loaded machine a gap between two other calls may be a block too:
    // the held one is the one with the samples.
    const auto held = std::max_element(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) {
        return a.samples.size() < b.samples.size();
    });
    const astallstacks::tblock& b = *held;
    EXPECT_GT(b.blockedms, 30);
    EXPECT_EQ(b.blockedms, b.endms - b.startms);
    ASSERT_GE(b.samples.size(), 8u);

    QString module;
    const quintptr fn = offsetinmodule(reinterpret_cast<const void*>(&holduntilsampled), &module);
    ASSERT_FALSE(module.isEmpty());
    std::size_t inside = 0;
    for (const astallstacks::tsample& s : b.samples) {
        EXPECT_GE(s.atms, b.startms);
        EXPECT_LE(s.atms, b.endms);
        ASSERT_FALSE(s.frames.empty());
        // The interrupted instruction is the sample's first frame: inside the
        // loop that held the thread (a last sample may catch it on its way out).
        inside += s.frames[0].module == module && s.frames[0].offset >= fn && s.frames[0].offset < fn + 256;
    }
    EXPECT_GE(inside, 8u);
    // The thread's own processor time over the block is within it.
    EXPECT_GE(b.cpums, 0);
    EXPECT_LE(b.cpums, b.blockedms + 1);

    const QString text = astallstacks::format(b);
    const QString first = QStringLiteral("block %1 %2: %3 ms (cpu %4 ms), %5 samples\n")
                              .arg(b.startms)
                              .arg(b.endms)
                              .arg(b.blockedms)
                              .arg(b.cpums)
                              .arg(b.samples.size());
    EXPECT_TRUE(text.startsWith(first)) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("  %1+0x%2\n").arg(module, QString::number(b.samples[0].frames[0].offset, 16))))
        << text.left(400).toStdString();
}

TEST(StallStacks, AGapNoLongerThanTheReportLengthIsNoBlock)
{
    int reported = 0;
    // Blocks over an hour: the gaps of this test are all shorter.
    astallstacks stacks([&](const astallstacks::tblock&) { ++reported; }, 0, 3600 * 1000, 5, 5);
    stacks.start();
    for (int i = 0; i < 100; ++i)
        stacks.beat();
    stacks.stop();
    EXPECT_EQ(reported, 0);
}

TEST(StallStacks, TheProbesFileModeWritesEachLongBlockBesideItsMinutes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("stalls.txt"));
    std::unique_ptr<astallprobe> probe(astallprobe::startwritingto(path, nullptr));
    ASSERT_TRUE(probe->stacks());
    // Sampling starts at the probe's first tick.
    VO_TRY_VERIFY(probe->stacks()->beaten());
    // Blocks over 80 ms with a 10 ms tick, sampled from 20 ms every 10 ms:
    // twelve samples are more than 10 + 20 + 110 ms of block.
    holduntilsampled(*probe->stacks(), 12);
    QFile blocks(path + QStringLiteral(".blocks"));
    VO_TRY_VERIFY(blocks.exists() && blocks.size() > 0);
    probe.reset();
    ASSERT_TRUE(blocks.open(QIODevice::ReadOnly | QIODevice::Text));
    const QByteArray text = blocks.readAll();
    EXPECT_TRUE(text.startsWith("block ")) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains(" sample ")) << text.left(200).toStdString();
}
