// The live view holder: 4 live views of 4 channels each play 16 live streams
// of 320 x 240 at 25 frames a second from a loopback fake video server; the
// CPU time of the window's thread and of the players' decoding threads (each
// reads its stream's frames, decodes and shows them) per second of video
// against the same 16 streams' frames through a plain decode loop
// (avcodec_send_packet / avcodec_receive_frame + sws_scale to RGB32) in the
// same run (goal: within 1.2 times). The whole process's CPU time, with the
// connections' and the stream's receiving threads, is printed beside it, and
// the plain loop with one decoding thread a stream, as the live players
// decode. The server runs in a child process started before anything else,
// so its sending is not counted. Then the height slider: the holder
// moved between two slider positions until the views and their rows are laid
// out again (goal: under 16 ms of process CPU for one change), against 4
// plain rows of 4 plain widgets of the same sizes.

#include "video/viewing/videofrme.h"
#include "video/viewing/videolivefrme.h"
#include "video/viewing/videoliveholdfrme.h"

#include "data/datafiles_positions.h"
#include "data/nvnetfunc.h"
#include "data/options.h"
#include "foundation/strfunc_dates.h"
#include "foundation/universal.h"
#include "platform/paths/apppaths.h"
#include "support/fakevideoserver.h"
#include "support/videofixtures.h"
#include "video/engine/videofunc_live.h"
#include "video/engine/videofunc_stream.h"
#include "video/engine/videofunc_player.h"

#include "benchmain.h"
#include "benchratio.h"
#include "plaindecodeloop.h"

#include <QGuiApplication>
#include <QLayout>
#include <QHBoxLayout>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <atomic>
#include <memory>
#include <thread>

void registervideoengineplayers();

namespace {

double& lvholdseconds()
{
    static double s = 0;
    return s;
}

double& lvbaseseconds()
{
    static double s = 0;
    return s;
}

void settle()
{
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

constexpr int kViews = 4, kChannels = 4, kStreams = kViews * kChannels;
constexpr int kFps = 25, kSeconds = 4, kFrames = kFps * kSeconds;

const vo::videofx::ah264clip& lvclip()
{
    return vo::videofx::h264clip(320, 240, kFps, kFrames);
}

double processseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// ---------------------------------------------------------------- the server's process

// The fake video server in a child process, driven over two pipes: the parent
// writes 'W' (answered 'w' once every stream has asked for live video) and
// 'S' (the clip sent to every stream at 25 frames a second, answered 's'); the
// child first writes its port.
struct lvserverprocess
{
    pid_t pid = -1;
    int tochild = -1, fromchild = -1;
    quint16 port = 0;

    bool start()
    {
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0)
            return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            serve(down[0], up[1]);
            ::_exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        tochild = down[1];
        fromchild = up[0];
        return ::read(fromchild, &port, sizeof port) == sizeof port && port != 0;
    }
    bool ask(char command)
    {
        char answer = 0;
        return ::write(tochild, &command, 1) == 1 && ::read(fromchild, &answer, 1) == 1 && answer == command + 32;
    }
    void stop()
    {
        if (pid <= 0)
            return;
        ::close(tochild);
        ::waitpid(pid, nullptr, 0);
        ::close(fromchild);
        pid = -1;
    }

    static void serve(int in, int out)
    {
        // The clip's camera draws its captions: this process needs its own application.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int argc = 1;
        char name[] = "lvserver";
        char* argv[] = {name, nullptr};
        QGuiApplication app(argc, argv);
        const auto& clip = lvclip();
        FakeVideoServer server;
        const quint16 p = server.port();
        if (::write(out, &p, sizeof p) != sizeof p)
            return;
        // The requests of earlier runs stay in the server's list: each run
        // waits for and sends to the streams that asked after them.
        std::size_t earlier = 0;
        char command = 0;
        while (::read(in, &command, 1) == 1) {
            if (command == 'W') {
                while (server.requestsof(1).size() < earlier + std::size_t(kStreams))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } else if (command == 'S') {
                const auto requests = server.requestsof(1);
                std::vector<int> connections;
                for (std::size_t r = earlier; r < requests.size(); ++r)
                    connections.push_back(requests[r].connection);
                earlier = requests.size();
                for (int c : connections)
                    server.sendenvelope(c, doraz_Media_Header_Frame, QByteArray());
                const std::uint32_t start = date2int(GMTNow());
                auto next = std::chrono::steady_clock::now();
                for (int f = 0; f < kFrames; ++f) {
                    const QByteArray e = vo::videofx::envelope(
                        clip.keys[std::size_t(f)] ? doraz_Media_Video_IFrame : doraz_Media_Video_VFrame,
                        vo::videofx::shorttime(std::uint32_t(f % kFps) * 40, start + std::uint32_t(f / kFps)) +
                            clip.units[std::size_t(f)]);
                    for (int c : connections)
                        server.sendmessage(c, e);
                    next += std::chrono::milliseconds(1000 / kFps);
                    std::this_thread::sleep_until(next);
                }
            }
            const char answer = char(command + 32);
            if (::write(out, &answer, 1) != 1)
                return;
        }
    }
};

lvserverprocess& lvserver()
{
    static lvserverprocess s;
    return s;
}

struct lvfigures
{
    double cpu = 0, mainthread = 0, decoding = 0, plain = 0; // seconds per second of video
    double plainonethread = 0;                 // the plain loop with one decoding thread
    std::uint64_t shown = 0;
};

lvfigures& lvfig()
{
    static lvfigures f;
    return f;
}

std::uint64_t picturesshown(TVideoLiveHoldFrame& holder)
{
    std::uint64_t n = 0;
    for (Tvideoliveframe* v : holder.views())
        for (Tvideoframe* panel : v->videos())
            if (zqvideostreamobj* s = panel->streamobject())
                if (auto* p = dynamic_cast<zqvideostreamplayerobj*>(s->getstreamplayer(panel->HoldHandle())))
                    n += p->PicturesShown();
    return n;
}

double decodingseconds(TVideoLiveHoldFrame& holder)
{
    std::chrono::nanoseconds n{0};
    for (Tvideoliveframe* v : holder.views())
        for (Tvideoframe* panel : v->videos())
            if (zqvideostreamobj* s = panel->streamobject())
                if (auto* p = dynamic_cast<zqvideostreamplayerobj*>(s->getstreamplayer(panel->HoldHandle())))
                    n += p->ReadThreadCPUTime();
    return std::chrono::duration<double>(n).count();
}

// Asks the server's process on a thread of its own while this thread goes on
// handling its events; the main thread sleeps until an event comes (a frame's
// repaint, the answer), so the waiting costs it no time of its own.
void untilanswered(lvserverprocess& server, char command)
{
    std::atomic<bool> answered{false};
    std::thread ask([&server, &answered, command] {
        server.ask(command);
        answered = true;
        QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
    });
    while (!answered)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    ask.join();
}

void BM_HolderSixteenLiveStreams(benchmark::State& state)
{
    lvserverprocess& server = lvserver();
    if (server.pid <= 0) {
        state.SkipWithError("no server process");
        return;
    }
    QTemporaryDir dir;
    vo::paths::setRoot(dir.path());
    options().tmpfilesfolder = dir.path();
    options().LiveVideoMapDisplay = false;
    zqlivevideostreammanager manager{avideoerrorwrite{}};
    livevideomanager = &manager;
    registervideoplayerfactory(zqvideostreamplayerobj::factory());
    registervideoengineplayers();
    for (auto _ : state) {
        auto holder = std::make_unique<TVideoLiveHoldFrame>();
        const quint16 port = server.port;
        holder->fonnewview = [port](Tvideoliveframe* v) {
            v->fmessage = [](const QString&) {};
            v->fgetassetvideodata = [port](std::uint32_t) {
                return zqvideodetailsrecord{true, true, QStringLiteral("<U>060007</U><M>AA:BB</M><C>10.1.1.7</C>"),
                                            QStringLiteral("<D-1>127.0.0.1</D-1>"), port};
            };
            v->fautostart = false;
            v->setrecorder(60000 + v->fassetid, dtvelmoramdvr, 15);
        };
        holder->resize(1600, 1000);
        holder->show();
        for (std::uint32_t a = 1; a <= kViews; ++a)
            holder->addliveviewpanel(a, 3, 1);
        for (Tvideoliveframe* v : holder->views())
            v->playlivevideobtnClick();
        settle();
        // Wait (not timed) until every stream has asked for its channel.
        untilanswered(server, 'W');
        const double cpu0 = processseconds(), main0 = threadseconds(), decoding0 = decodingseconds(*holder);
        untilanswered(server, 'S');
        // The last frames sent may still be on their way to the windows.
        bool late = false;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [&late] { late = true; });
        deadline.start(1500);
        while (!late && picturesshown(*holder) < std::uint64_t(kStreams) * kFrames)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        lvfig().cpu = (processseconds() - cpu0) / kSeconds;
        lvfig().mainthread = (threadseconds() - main0) / kSeconds;
        lvfig().decoding = (decodingseconds(*holder) - decoding0) / kSeconds;
        lvfig().shown = picturesshown(*holder);
        holder->clearvideopanels();
        holder.reset();
        settle();
    }
    livevideomanager = nullptr;
    registervideoplayerfactory({});
    state.counters["cpu ms/s"] = (lvfig().mainthread + lvfig().decoding) * 1000;
    state.counters["frames"] = double(lvfig().shown);
}

// Argument: the decoding threads a stream (0: one a core, the engine's
// default; 1: as the live players decode).
void BM_PlainSixteenDecodeLoops(benchmark::State& state)
{
    const auto& clip = lvclip();
    const int threads = int(state.range(0));
    double& figure = threads == 1 ? lvfig().plainonethread : lvfig().plain;
    for (auto _ : state) {
        const double cpu0 = processseconds();
        for (int n = 0; n < kStreams; ++n)
            plaindecodeloop(clip.units, threads);
        figure = (processseconds() - cpu0) / kSeconds;
    }
    state.counters["cpu ms/s"] = figure * 1000;
}

// The slider case and its plain rows are timed on the process's CPU clock:
// the paint hands large fills to Qt's pooled threads, which the calling
// thread's clock leaves out. Both sides are timed the same way.
double timedprocessrun(benchmark::State& state, const std::function<void()>& work)
{
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        const double t0 = processseconds();
        work();
        total += processseconds() - t0;
        ++n;
    }
    return n ? total / double(n) : 0;
}

void BM_HolderSliderChange(benchmark::State& state)
{
    TVideoLiveHoldFrame holder;
    holder.fonnewview = [](Tvideoliveframe* v) {
        v->fstartpanel = [](Tvideoframe*) {};
        v->fmessage = [](const QString&) {};
        v->fgetassetvideodata = [](std::uint32_t) { return zqvideodetailsrecord{}; };
        v->fautostart = false;
        v->setrecorder(60000 + v->fassetid, dtvelmoramdvr, 15);
    };
    holder.resize(1600, 1000);
    holder.show();
    for (std::uint32_t a = 1; a <= 4; ++a)
        holder.addliveviewpanel(a, 3, 1);
    for (Tvideoliveframe* v : holder.views())
        for (int c = 1; c <= 4; ++c)
            v->livevideo(QString::number(c));
    settle();
    int position = 0;
    lvholdseconds() = timedprocessrun(state, [&] {
        position = position == 0 ? 9 : 0;
        holder.noofpanelsbar->setValue(position);
        for (Tvideoliveframe* v : holder.views()) {
            v->layout()->activate();
            v->resizetimerTimer();
        }
        settle();
    });
    state.counters["ms"] = lvholdseconds() * 1000;
}

void BM_PlainRowsResize(benchmark::State& state)
{
    QWidget box;
    auto* column = new QVBoxLayout(&box);
    QList<QWidget*> rows;
    QList<QWidget*> cells;
    for (int r = 0; r < 4; ++r) {
        auto* row = new QWidget(&box);
        auto* h = new QHBoxLayout(row);
        for (int c = 0; c < 4; ++c) {
            auto* cell = new QWidget(row);
            h->addWidget(cell);
            cells << cell;
        }
        column->addWidget(row);
        rows << row;
    }
    box.resize(1600, 1000);
    box.show();
    settle();
    int height = 160;
    lvbaseseconds() = timedprocessrun(state, [&] {
        height = height == 160 ? 295 : 160;
        for (QWidget* row : rows)
            row->setFixedHeight(height);
        for (QWidget* cell : cells)
            cell->setFixedWidth(int((height - 40) * 1.5));
        settle();
    });
    state.counters["ms"] = lvbaseseconds() * 1000;
}

BENCHMARK(BM_PlainSixteenDecodeLoops)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HolderSixteenLiveStreams)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PlainRowsResize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HolderSliderChange)->Unit(benchmark::kMillisecond);

void lvreport()
{
    const lvfigures& f = lvfig();
    if (f.plain > 0 && f.cpu > 0) {
        const double measured = f.mainthread + f.decoding;
        std::printf("16 live streams in a holder: %.1f ms CPU of the window thread and the decoding threads per second "
                    "of video (window thread %.1f ms, decoding %.1f ms), %llu of %d frames shown; plain decode loop of "
                    "the same streams %.1f ms; ratio %.2f (goal <= 1.2)\n",
                    measured * 1000, f.mainthread * 1000, f.decoding * 1000,
                    static_cast<unsigned long long>(f.shown), kStreams * kFrames, f.plain * 1000, measured / f.plain);
        std::printf("the whole process, with the receiving threads: %.1f ms; ratio %.2f\n", f.cpu * 1000,
                    f.cpu / f.plain);
        if (f.plainonethread > 0)
            std::printf("the plain loop with one decoding thread a stream, as the live players decode: %.1f ms; "
                        "ratio %.2f\n",
                        f.plainonethread * 1000, measured / f.plainonethread);
    }
    if (lvbaseseconds() > 0)
        std::printf("slider change: %.2f ms process CPU (goal < 16 ms); plain rows %.2f ms; ratio %.2f\n",
                    lvholdseconds() * 1000, lvbaseseconds() * 1000, lvholdseconds() / lvbaseseconds());
}

} // namespace

int main(int argc, char** argv)
{
    // The server's process is made while this one has a single thread.
    std::signal(SIGPIPE, SIG_IGN);
    lvserver().start();
    const int result = runbenchmarks(argc, argv, lvreport);
    lvserver().stop();
    return result;
}
