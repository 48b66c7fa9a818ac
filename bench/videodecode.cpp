// The players' decode and convert path on a 10-second D1 clip (704 x 576, 25
// frames a second, made by the demonstration camera), in the same run as a
// plain loop of avcodec_send_packet / avcodec_receive_frame + sws_scale over
// the same units with one decoding thread, as the players decode (goal: the
// player's path at least 0.85 of its speed; with the overlay drawn, the figure
// is printed beside it). The plain loop with slice threads, one a core, is
// printed for comparison only: it is not the players' way of decoding. Then
// 16 players at once on buffers of that clip, unpaced, each on its own
// reading thread (goal: at least 400 frames a second in total on 4 cores; the
// cores this process may use, its affinity mask, are printed).
// Clocks: the player's path and the plain loops are timed with the process's
// CPU time, which counts every decoding thread on both sides; the 16
// players with the wall time, so run it pinned (taskset) to the cores it is
// to be judged on. Ratios are printed from the medians over the repetitions.

#include "video/engine/videodecoder.h"
#include "video/engine/videofunc_player.h"

#include "support/videofixtures.h"

#include "benchmain.h"
#include "benchratio.h"
#include "plaindecodeloop.h"

#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <thread>

using namespace vo::videofx;

namespace {

constexpr int kSeconds = 10, kFps = 25, kFrames = kSeconds * kFps;

struct bdclip
{
    QTemporaryDir dir;
    const ah264clip* clip = nullptr;
    bdclip()
    {
        clip = &h264clip(704, 576, kFps, kFrames);
        QFile f(dir.filePath(QStringLiteral("clip.vvf")));
        f.open(QIODevice::WriteOnly);
        f.write(vvfclipfile(*clip, 1773484200));
    }
};

bdclip& bdfiles()
{
    static bdclip c;
    return c;
}

// A local-play stream on the clip and its player, unpaced.
struct bdplayer
{
    std::unique_ptr<zqvideostreamobj> stream;
    zqvideostreamplayerobj* player = nullptr;
    bdplayer(quintptr client, bool driven)
    {
        stream = std::make_unique<zqvideostreamobj>(avideoerrorwrite{}, bdfiles().dir.path(), QString(), QString());
        stream->setplayerfactory(zqvideostreamplayerobj::factory());
        stream->VideoRequest = vcrlocalfileplay;
        stream->FileLocation = bdfiles().dir.path();
        stream->Filename = QStringLiteral("clip.vvf");
        stream->start();
        stream->registerdisplayclient(client, zqvideostatusproc{});
        player = dynamic_cast<zqvideostreamplayerobj*>(stream->getstreamplayer(client));
        player->ReadThread = !driven;
        player->idlewaitms = player->eofwaitms = player->breathwaitms = 0;
        player->pacingwaiter = [](int) {};
    }
};

void bdplayerpath(benchmark::State& state, bool overlay)
{
    std::vector<char> buffer(8 + avideodecoder::maxunitsize);
    const double s = timedrun(state, [&] {
        bdplayer p(1, true);
        if (overlay) {
            p.player->settrackinfoflag(true);
            p.player->setTrackInfoPosition(tiprightbottom);
            p.player->setTrackingInfoObjects({tisstatus, tisgsensor, tislonglat});
            p.player->OnProcessTrackingStatus = [](const apositionrecord&) {
                astatusresultrecord r;
                r.valid = true;
                r.description = QStringLiteral("Moving, Ignition On");
                return r;
            };
            apositionrecord rec;
            rec.statusbytes = QStringLiteral("03");
            rec.speed = 62;
            rec.longitude = 28.123456;
            rec.latitude = -26.5;
            p.player->setpositionrecord(rec);
        }
        p.player->startlocalplay();
        std::uint64_t shown = 0;
        while (p.player->PicturesShown() < std::uint64_t(kFrames)) {
            const int n = p.player->VideoPIAReadPacket(buffer.data(), int(buffer.size()));
            if (n > 0)
                p.player->decodepacket(buffer.data(), n);
            else if (p.player->EOF_())
                break;
            shown = p.player->PicturesShown();
        }
        benchmark::DoNotOptimize(shown);
        p.player->stop();
    });
    recordfigure(overlay ? "player with overlay" : "player", s);
    state.counters["fps"] = kFrames / s;
}

void BM_PlayerDecodePath(benchmark::State& state) { bdplayerpath(state, false); }
void BM_PlayerDecodePathOverlay(benchmark::State& state) { bdplayerpath(state, true); }

// Argument: the decoding threads (1: as the players decode; 0: one a core).
void BM_PlainDecodeLoop(benchmark::State& state)
{
    const ah264clip& clip = *bdfiles().clip;
    const int threads = int(state.range(0));
    const double s = timedrun(state, [&] { plaindecodeloop(clip.units, threads); });
    recordfigure(threads == 1 ? "plain loop" : "plain loop, a thread a core", s);
    state.counters["fps"] = kFrames / s;
}

// Wall time: the players run on their own threads.
void BM_SixteenPlayers(benchmark::State& state)
{
    double best = 1e30;
    for (auto _ : state) {
        std::vector<std::unique_ptr<bdplayer>> players;
        for (int i = 0; i < 16; ++i)
            players.push_back(std::make_unique<bdplayer>(quintptr(100 + i), false));
        const auto t0 = std::chrono::steady_clock::now();
        for (auto& p : players)
            p->player->startlocalplay();
        for (auto& p : players)
            while (p->player->PicturesShown() < std::uint64_t(kFrames) && !p->player->EOF_())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        for (auto& p : players)
            p->player->stop();
    }
    recordfigure("16 players", best);
    state.counters["fps"] = 16.0 * kFrames / best;
}

// Fixed iterations: every call of a benchmark is one repetition of its figure.
BENCHMARK(BM_PlainDecodeLoop)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(BM_PlayerDecodePath)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(BM_PlayerDecodePathOverlay)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(BM_SixteenPlayers)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->UseRealTime();

void bdreport()
{
    const double plain = medianfigure("plain loop");
    if (hasfigure("plain loop") && hasfigure("player"))
        std::printf("plain loop, one decoding thread %8.1f ms  player %8.1f ms  speed ratio %.2f (goal >= 0.85; "
                    "process CPU, medians of %zu repetitions)\n",
                    plain * 1000, medianfigure("player") * 1000, plain / medianfigure("player"), figurecount("player"));
    if (hasfigure("plain loop") && hasfigure("player with overlay"))
        std::printf("plain loop %8.1f ms  player with overlay %8.1f ms  speed ratio %.2f\n", plain * 1000,
                    medianfigure("player with overlay") * 1000, plain / medianfigure("player with overlay"));
    if (hasfigure("plain loop, a thread a core"))
        std::printf("plain loop with a decoding thread a core (%d cores allowed): %.1f ms\n", allowedcores(),
                    medianfigure("plain loop, a thread a core") * 1000);
    if (hasfigure("16 players"))
        std::printf("16 players: %.0f frames a second in total (goal >= 400 on 4 cores; wall time, median of %zu), "
                    "%d cores allowed\n",
                    16.0 * kFrames / medianfigure("16 players"), figurecount("16 players"), allowedcores());
}

} // namespace

int main(int argc, char** argv) { return runbenchmarks(argc, argv, bdreport); }
