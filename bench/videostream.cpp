// Live streams into their buffers, against a plain socket into a file, in the
// same run: 16 live streams from the fake video server on loopback, each
// iteration one second of D1 video per stream (25 frames: a 40 kB key frame
// and 24 P-frames of 8 kB), written into the streams' buffers and indexes;
// the same bytes read off a plain loopback socket and written into a file
// (goal: the streams reach at least 0.8 of its speed); one findposition of a
// buffer with an hour of index (it costs one 8-byte read).
// Both sides make the hub frames in the timed part and send them one send a
// frame, as the server does; the plain side puts them in a buffer it keeps
// (the server's frames come from memory the allocator hands back warm), reads
// 64 kB at a time and writes what it read, where a stream writes the frames of
// each read as soon as that read is done (its players see them then), each
// with its buffer header. The plain side does less than the streams must: one
// socket and one file, where the streams keep 16 connections, 16 buffers and
// 16 indexes, take the frames apart and number them. The same sockets and
// filesystem serve both (the benchmark's temporary folder); the plain side's
// bytes count the hub frame headers, the streams' do not.
// Clock: wall time of an iteration on both sides, from the first hub frame
// made to the last byte stored (the work is the waiting for bytes as much as
// the handling of them), so run it pinned to its cores (taskset). The waits of the benchmark sleep until the streams' buffers
// signal a written frame; none spins. The ratio is printed from the medians
// over the repetitions.
// With VO_BENCH_COUNTS set, each side also gives the context switches and the
// process CPU time of an iteration's timed part (counters "switches" and
// "cpu_ms"); VO_BENCH_ITERATIONS sets the iterations of a repetition (40), so
// that two runs under a syscall counter give the counts of an iteration as
// their difference.

#include "video/engine/videofunc_stream.h"

#include "data/nvnetfunc.h"
#include "support/fakevideoserver.h"
#include "support/videofixtures.h"

#include <benchmark/benchmark.h>

#include "benchmain.h"
#include "benchratio.h"

#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <sys/resource.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace vo::videofx;

namespace {

constexpr int kStreams = 16;
constexpr int kFps = 25;

int iterations()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VO_BENCH_ITERATIONS", &ok);
    return ok && n > 0 ? n : 40;
}

// What the process spent in the timed parts: context switches of all its
// threads and their CPU time. Only with VO_BENCH_COUNTS: the two calls a part
// cost nothing otherwise.
class vscounts
{
public:
    static bool wanted()
    {
        static const bool w = !qEnvironmentVariableIsEmpty("VO_BENCH_COUNTS");
        return w;
    }
    void begin()
    {
        if (wanted())
            read(fswitches0, fcpu0);
    }
    void end()
    {
        if (!wanted())
            return;
        double switches = 0, cpu = 0;
        read(switches, cpu);
        fswitches += switches - fswitches0;
        fcpu += cpu - fcpu0;
    }
    void report(benchmark::State& state) const
    {
        if (!wanted())
            return;
        state.counters["switches"] = benchmark::Counter(fswitches, benchmark::Counter::kAvgIterations);
        state.counters["cpu_ms"] = benchmark::Counter(fcpu * 1e3, benchmark::Counter::kAvgIterations);
    }

private:
    static void read(double& switches, double& cpu)
    {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        switches = double(u.ru_nvcsw + u.ru_nivcsw);
        cpu = processseconds();
    }
    double fswitches0 = 0, fcpu0 = 0, fswitches = 0, fcpu = 0;
};

class bsplayer : public avideostreamplayer
{
public:
    using avideostreamplayer::avideostreamplayer;
    void startstreaming() override {}
    void stop(bool) override {}
    void ShutDown() override {}
    bool waitfornotbusy() override { return true; }
};

// One second of video as envelopes, starting at the packed second.
std::vector<QByteArray> onesecond(std::uint32_t packed)
{
    static const QByteArray key = h264sample(true, 40000, 1), p = h264sample(false, 8000, 2);
    std::vector<QByteArray> out;
    for (int f = 0; f < kFps; ++f)
        out.push_back(envelope(f == 0 ? doraz_Media_Video_IFrame : doraz_Media_Video_VFrame,
                               shorttime(std::uint32_t(f * 40), packed) + (f == 0 ? key : p)));
    return out;
}

void BM_LiveStreamsIntoBuffers(benchmark::State& state)
{
    FakeVideoServer server;
    QTemporaryDir dir;
    QObject window;
    std::vector<std::unique_ptr<zqvideostreamobj>> streams;
    for (int i = 0; i < kStreams; ++i) {
        auto s = std::make_unique<zqvideostreamobj>(avideoerrorwrite{}, dir.path(), QString(), QString());
        s->setplayerfactory([](const avideostreamplayer::creation& c) { return std::make_unique<bsplayer>(c); });
        s->VideoRequest = vcrlivevideo;
        s->Hosts = server.hosts();
        s->Portno = server.port();
        s->registerdisplayclient(1, {&window, [](const QString&) {}});
        s->startplay();
        streams.push_back(std::move(s));
    }
    // Not timed: every stream has asked for its channel.
    while (server.requestsof(1).size() < std::size_t(kStreams))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int c = 1; c <= kStreams; ++c)
        server.sendenvelope(c, doraz_Media_Header_Frame, QByteArray());
    std::vector<std::shared_ptr<avideodatasignal>> written;
    for (auto& s : streams)
        written.push_back(s->getstreamplayer(1)->datasignal);
    std::uint32_t packed = packeddate(2026, 3, 14, 10, 0, 0);
    std::int64_t bytes = 0;
    double seconds = 0;
    vscounts counts;
    for (auto _ : state) {
        const auto second = onesecond(packed++);
        counts.begin();
        const double t0 = wallseconds();
        std::vector<std::uint64_t> target;
        for (auto& s : streams)
            target.push_back(s->LastDataPosition());
        for (int c = 1; c <= kStreams; ++c)
            for (const QByteArray& e : second)
                server.sendmessage(c, e);
        for (const QByteArray& e : second)
            for (auto& t : target)
                t += std::uint64_t(e.size() - 8 - 8 + 15);
        for (std::size_t i = 0; i < streams.size(); ++i) {
            std::unique_lock g(written[i]->lock);
            written[i]->written.wait(g, [&] {
                return streams[i]->LastDataPosition() >= target[i] && streams[i]->DataReceived();
            });
        }
        seconds += wallseconds() - t0;
        counts.end();
        for (const QByteArray& e : second)
            bytes += e.size() * kStreams;
    }
    counts.report(state);
    state.SetBytesProcessed(bytes);
    if (seconds > 0)
        recordfigure("streams", double(bytes) / seconds);
    for (auto& s : streams)
        s->stopplay();
}

void BM_PlainSocketIntoFile(benchmark::State& state)
{
    // A loopback TCP pair, as the streams have.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int server = ::accept(listener, nullptr, nullptr);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("plain.bin")));
    file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    std::uint32_t packed = packeddate(2026, 3, 14, 10, 0, 0);
    std::int64_t bytes = 0;
    double seconds = 0;
    char buf[65536];
    // Kept over the iterations, as the server's frame buffers are (the
    // allocator hands it the same memory each message): a fresh one would
    // time page faults the streams' side does not have.
    QByteArray all;
    std::vector<qsizetype> ends;
    vscounts counts;
    for (auto _ : state) {
        const auto second = onesecond(packed++);
        // The hub frames are made in the timed part, as the server makes them
        // for the streams while it sends.
        counts.begin();
        const double t0 = wallseconds();
        all.resize(0);
        ends.clear();
        for (int c = 0; c < kStreams; ++c)
            for (const QByteArray& e : second) {
                all += hubframe(e);
                ends.push_back(all.size());
            }
        // One send a hub frame, as the server writes them to the streams.
        std::thread writer([&] {
            qsizetype done = 0;
            for (const qsizetype end : ends)
                while (done < end) {
                    const ssize_t n = ::send(server, all.constData() + done, size_t(end - done), MSG_NOSIGNAL);
                    if (n <= 0)
                        return;
                    done += n;
                }
        });
        qsizetype got = 0;
        while (got < all.size()) {
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            file.write(buf, n);
            got += n;
        }
        writer.join();
        seconds += wallseconds() - t0;
        counts.end();
        bytes += all.size();
    }
    counts.report(state);
    state.SetBytesProcessed(bytes);
    if (seconds > 0)
        recordfigure("plain", double(bytes) / seconds);
    ::close(client);
    ::close(server);
    ::close(listener);
}

void BM_FindPosition(benchmark::State& state)
{
    QTemporaryDir dir;
    zqvideostreamobj s({}, dir.path(), QString(), QString());
    s.VideoRequest = vcrvelmorareplay;
    s.EndTime = 0xFFFFFFFFu;
    s.openscratchbuffer();
    {
        QFile index(s.indexfilepath());
        index.open(QIODevice::WriteOnly | QIODevice::Append);
        QByteArray entries;
        for (std::uint64_t i = 0; i < 3600; ++i)
            entries += le64(155 + i * 240000);
        index.write(entries);
    }
    std::uint32_t second = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.findposition(second));
        second = second % 3600 + 1;
    }
}

} // namespace

// Fixed iterations: every call of a benchmark is one repetition of its figure.
BENCHMARK(BM_PlainSocketIntoFile)->Unit(benchmark::kMillisecond)->Iterations(iterations())->Repetitions(5)->UseRealTime();
BENCHMARK(BM_LiveStreamsIntoBuffers)->Unit(benchmark::kMillisecond)->Iterations(iterations())->Repetitions(5)->UseRealTime();
BENCHMARK(BM_FindPosition)->Unit(benchmark::kMicrosecond);

void vsreport()
{
    if (!hasfigure("plain") || !hasfigure("streams"))
        return;
    const double plain = medianfigure("plain"), streams = medianfigure("streams");
    std::printf("wall time, medians of %zu / %zu repetitions on %d cores: plain socket into a file %.1f MB/s, "
                "16 live streams into their buffers %.1f MB/s; ratio %.2f (goal >= 0.8)\n",
                figurecount("plain"), figurecount("streams"), allowedcores(), plain / 1e6, streams / 1e6,
                streams / plain);
}

int main(int argc, char** argv) { return runbenchmarks(argc, argv, vsreport); }
