// The own video file read frame by frame, and a server file converted into it,
// each against a plain run over the same bytes in the same program: a ".vvf" of
// 10 minutes of 704 x 576 video at 25 frames a second (a key frame of 40 kB
// every second, P-frames of 8 kB, one GPS record a second) read with
// readnextframe to the end, against a buffered read of the file in 64 kB
// pieces (goal: at least 0.85 of its speed); the same content as a server file
// converted, against a plain copy of that file (goal: at least 0.7).
// Clock: the process's CPU time of a run (user and system, every thread), the
// same on both sides of a ratio; the ratios are printed from the medians over
// the repetitions (each a fixed number of runs).

#include "video/engine/videofunc_convert.h"
#include "video/engine/videofunc_file.h"

#include "data/nvnetfunc.h"
#include "data/videofileframe.h"
#include "support/videofixtures.h"

#include <benchmark/benchmark.h>

#include "benchmain.h"
#include "benchratio.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace vo::videofx;

namespace {

constexpr std::uint32_t k10h = 1773482400u;
constexpr int kSeconds = 600;
constexpr int kFps = 25;

struct samples
{
    QTemporaryDir dir;
    QString vvf, server;
    qint64 bytes = 0;

    samples()
    {
        const QByteArray key = h264sample(true, 40000, 1);
        const QByteArray p = h264sample(false, 8000, 2);
        const QByteArray gps(35, '\0');
        QFile own(dir.filePath(QStringLiteral("ten.vvf")));
        QFile srv(dir.filePath(QStringLiteral("ten.bin")));
        own.open(QIODevice::WriteOnly);
        srv.open(QIODevice::WriteOnly);
        own.write(vvffile(QByteArray()));
        srv.write(serverheader(60002, 1, packeddate(2026, 3, 14, 10, 0, 0), ~std::uint64_t(0)));
        std::uint16_t no = 0;
        for (int s = 0; s < kSeconds; ++s) {
            for (int f = 0; f < kFps; ++f) {
                const QByteArray& data = f == 0 ? key : p;
                const std::uint8_t type = f == 0 ? vvdtiframe : vvdtpframe;
                const std::uint32_t us = std::uint32_t(f * 40000);
                own.write(vvfframe(no, type, timemark(k10h + s, us), data));
                srv.write(serverframeheader(no, std::uint32_t(data.size()), type, k10h + s, us) + data);
                ++no;
            }
            own.write(vvfframe(no, vvdtgps, timemark(k10h + s, 0), gps));
            srv.write(serverframeheader(no, std::uint32_t(gps.size()), vvdtgps, 0, 0) + gps);
            ++no;
        }
        bytes = own.size();
        vvf = own.fileName();
        server = srv.fileName();
    }
};

samples& files()
{
    static samples s;
    return s;
}

// Runs body once per iteration; the mean time of a run is the repetition's figure.
template <class F> void timed(benchmark::State& state, const char* name, F&& body)
{
    recordfigure(name, timedrun(state, body));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * files().bytes);
}

void BM_PlainRead(benchmark::State& state)
{
    timed(state, "plain read", [] {
        QFile f(files().vvf);
        f.open(QIODevice::ReadOnly);
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        qint64 total = 0, got = 0;
        while ((got = f.read(chunk.data(), chunk.size())) > 0)
            total += got;
        benchmark::DoNotOptimize(total);
    });
}

void BM_ReadNextFrame(benchmark::State& state)
{
    timed(state, "readnextframe", [] {
        zqvideostreamfileobject f({}, QFileInfo(files().vvf).absolutePath());
        f.DeleteOnDestroy = false;
        f.Openfile(QFileInfo(files().vvf).fileName(), false);
        zqvideofileframe frame;
        std::uint64_t n = 0;
        while (f.readnextframe(frame))
            n += frame.framelength;
        benchmark::DoNotOptimize(n);
    });
}

void BM_PlainCopy(benchmark::State& state)
{
    timed(state, "plain copy", [] {
        const QString to = files().dir.filePath(QStringLiteral("copy.bin"));
        QFile::remove(to);
        QFile in(files().server), out(to);
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::WriteOnly);
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        qint64 got = 0;
        while ((got = in.read(chunk.data(), chunk.size())) > 0)
            out.write(chunk.constData(), got);
    });
}

void BM_ConvertServerFile(benchmark::State& state)
{
    timed(state, "convert server file", [] {
        QString error;
        const QString out = convertServerVideofile(files().server, files().dir.filePath(QStringLiteral("out")), error, {});
        benchmark::DoNotOptimize(out);
    });
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
BENCHMARK(BM_ReadNextFrame)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(BM_ConvertServerFile)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

void report()
{
    auto ratio = [](const char* plain, const char* ours, double goal) {
        if (!hasfigure(plain) || !hasfigure(ours))
            return;
        const double p = medianfigure(plain), o = medianfigure(ours);
        std::printf("%-20s %8.1f ms  %-20s %8.1f ms  speed ratio %.2f (goal >= %.2f; process CPU, medians of %zu "
                    "repetitions)\n",
                    plain, p * 1000, ours, o * 1000, p / o, goal, figurecount(ours));
    };
    std::printf("file: %.1f MB, %d frames\n", files().bytes / 1e6, kSeconds * (kFps + 1));
    ratio("plain read", "readnextframe", 0.85);
    ratio("plain copy", "convert server file", 0.7);
}

} // namespace

int main(int argc, char** argv)
{
    return runbenchmarks(argc, argv, report);
}
