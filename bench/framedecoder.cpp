// One connection's byte stream through the frame decoder: frames of a given
// payload size, built as the hub builds them, fed in 64 KB reads until the packet
// procedure has had the last one. The baseline copies the same reads once:
// it does far less than the decoder (no frame boundaries found, no header or
// check read, no packet handed on, no decoding thread woken), so it is a floor
// of the bytes' own cost, not a plain decoder to be matched. Clock: wall time
// (UseRealTime) on both sides, as the decoder delivers its packets on a thread
// of its own; run the program pinned to free cores (taskset) for a fair figure.
// The ratios, printed after the last benchmark, are from the medians over the
// repetitions (--benchmark_repetitions).

#include "comms/commsobject_frame.h"

#include "benchmain.h"
#include "benchratio.h"

#include <benchmark/benchmark.h>


#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr qsizetype kChunk = 64 * 1024;
constexpr qsizetype kStreamBytes = 16 * 1024 * 1024;

struct Stream {
    QByteArray bytes;
    std::int64_t frames = 0;
};

Stream streamOf(qsizetype payloadSize)
{
    Stream s;
    quint16 counter = 0;
    const QByteArray payload(payloadSize, 'p');
    while (s.bytes.size() < kStreamBytes || s.frames < 16) {
        s.bytes += packageVelmoracommsmessage(payload, 0, false, counter);
        ++s.frames;
    }
    return s;
}

std::vector<QByteArray> chunksOf(const QByteArray& bytes)
{
    std::vector<QByteArray> out;
    for (qsizetype off = 0; off < bytes.size(); off += kChunk)
        out.push_back(bytes.mid(off, kChunk));
    return out;
}

void BM_FrameDecoder(benchmark::State& state)
{
    const Stream s = streamOf(state.range(0));
    const std::vector<QByteArray> chunks = chunksOf(s.bytes);
    std::mutex lock;
    std::condition_variable done;
    std::int64_t delivered = 0;
    zqVelmoraServicePacketDecoder d([](const QString&, const std::exception&) {},
                                    [&](const QByteArray&) {
                                        std::lock_guard g(lock);
                                        if (++delivered % s.frames == 0)
                                            done.notify_all();
                                    });
    std::int64_t want = 0;
    const double t0 = wallseconds();
    for (auto _ : state) {
        for (const QByteArray& c : chunks)
            d.addtobuffer(c);
        want += s.frames;
        std::unique_lock g(lock);
        done.wait(g, [&] { return delivered >= want; });
    }
    recordfigure("decoder " + std::to_string(state.range(0)), state.max_iterations,
                 (wallseconds() - t0) / double(state.iterations()));
    state.SetBytesProcessed(state.iterations() * s.bytes.size());
    state.counters["frames"] = benchmark::Counter(double(want), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameDecoder)->Arg(100)->Arg(4096)->Arg(65536)->Arg(1024 * 1024)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FrameDecoderBaselineMemcpy(benchmark::State& state)
{
    const Stream s = streamOf(state.range(0));
    const std::vector<QByteArray> chunks = chunksOf(s.bytes);
    QByteArray sink(kChunk, Qt::Uninitialized);
    const double t0 = wallseconds();
    for (auto _ : state) {
        for (const QByteArray& c : chunks) {
            std::memcpy(sink.data(), c.constData(), size_t(c.size()));
            benchmark::DoNotOptimize(sink.data());
            benchmark::ClobberMemory();
        }
    }
    recordfigure("memcpy " + std::to_string(state.range(0)), state.max_iterations,
                 (wallseconds() - t0) / double(state.iterations()));
    state.SetBytesProcessed(state.iterations() * s.bytes.size());
    state.counters["frames"] = benchmark::Counter(double(state.iterations() * s.frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameDecoderBaselineMemcpy)->Arg(100)->Arg(4096)->Arg(65536)->Arg(1024 * 1024)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv, [] {
        for (const int size : {100, 4096, 65536, 1024 * 1024}) {
            const std::string n = std::to_string(size);
            printratio(("frames of " + n + " bytes against the copy").c_str(), "decoder " + n, "memcpy " + n,
                       "none: a floor", "wall time");
        }
    });
}
