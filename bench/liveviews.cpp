// The live view holder: 4 live views of 4 channels each play 16 live streams
// of 320 x 240 at 25 frames a second from a loopback fake video server. The
// live path's CPU time per second of video, against the same work done
// plainly in the same run: per stream a thread of its own receiving the same
// frames at the same pace from a loopback socket, decoding them with one
// decoding thread, converting every picture to its window's size with
// libswscale and handing it to a widget of that size, which paints it; 16 at
// once (goal: the live path at most 1.5 times that, and the window's thread
// at most 40 ms a second of video). Both sides are timed with the process's
// CPU time, every thread of the work counted; the window thread's own CPU
// time is printed beside it. The same clip through plain decode loops alone
// (no receiving, no drawing) is printed for comparison. The server runs in a
// child process started before anything else, so its sending is not counted.
// Opening: four views of four channels opened in a shown holder until every
// stream has asked the server for its channel, the window thread's CPU time
// (goal: at most 100 ms a view). Then the height slider: the holder moved
// between two slider positions until the views and their rows are laid out
// again (goal: under 16 ms for one change), against 4 plain rows of 4 plain
// widgets of the same sizes, timed with the process's CPU time. The plain rows
// do less: their widgets are empty, with no picture, bar or text to lay out or
// paint, so that ratio has no goal. Ratios and figures are the medians over
// the repetitions. With VO_BENCH_MARKS set, the streaming and opening spans
// are written to the error output as monotonic seconds, so that a profile
// recorded with that clock can be cut to them.
// With VO_BENCH_COUNTS set, both streaming sides also write what their window
// thread did per second of video (paints of each widget, window passes,
// picture and backing-store sizes and formats); counting costs that thread a
// little, so the figures of such a run are not the ones to compare.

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
#include "video/engine/videosurface.h"

#include "benchmain.h"
#include "benchratio.h"
#include "plaindecodeloop.h"

#include <QBackingStore>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLayout>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <mutex>
#include <thread>

void registervideoengineplayers();

namespace {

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

// ---------------------------------------------------------------- the server's process

// A plain loopback listener on an ephemeral port; -1 when none.
int plainlistener(quint16& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, kStreams) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

bool sendall(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        data += k;
        n -= std::size_t(k);
    }
    return true;
}

// The fake video server in a child process, driven over two pipes: the parent
// writes 'W' (answered 'w' once every stream has asked for live video), 'S'
// (the clip sent to every stream that asked at 25 frames a second, answered
// 's') and 'P' (the same clip, each unit after its 4-byte little-endian
// length, to 16 plain connections on the plain port at the same pace, then
// closed; answered 'p'); the child first writes its two ports.
struct lvserverprocess
{
    pid_t pid = -1;
    int tochild = -1, fromchild = -1;
    quint16 port = 0, plainport = 0;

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
        return ::read(fromchild, &port, sizeof port) == sizeof port && port != 0
               && ::read(fromchild, &plainport, sizeof plainport) == sizeof plainport && plainport != 0;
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
        quint16 plain = 0;
        const int listener = plainlistener(plain);
        const quint16 p = server.port();
        if (::write(out, &p, sizeof p) != sizeof p || ::write(out, &plain, sizeof plain) != sizeof plain)
            return;
        // The requests of earlier runs stay in the server's list: each wait
        // takes the streams that asked after them.
        std::size_t earlier = 0;
        std::vector<int> connections;
        char command = 0;
        while (::read(in, &command, 1) == 1) {
            if (command == 'W') {
                while (server.requestsof(1).size() < earlier + std::size_t(kStreams))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                const auto requests = server.requestsof(1);
                connections.clear();
                for (std::size_t r = earlier; r < requests.size(); ++r)
                    connections.push_back(requests[r].connection);
                earlier = requests.size();
            } else if (command == 'S') {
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
            } else if (command == 'P' && listener >= 0) {
                std::vector<int> plains;
                for (int i = 0; i < kStreams; ++i) {
                    const int c = ::accept(listener, nullptr, nullptr);
                    if (c >= 0)
                        plains.push_back(c);
                }
                auto next = std::chrono::steady_clock::now();
                for (int f = 0; f < kFrames; ++f) {
                    const QByteArray& unit = clip.units[std::size_t(f)];
                    const quint32 n = quint32(unit.size());
                    const char length[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
                    for (int c : plains)
                        if (!sendall(c, length, 4) || !sendall(c, unit.constData(), std::size_t(unit.size())))
                            break;
                    next += std::chrono::milliseconds(1000 / kFps);
                    std::this_thread::sleep_until(next);
                }
                for (int c : plains)
                    ::close(c);
            }
            const char answer = char(command + 32);
            if (::write(out, &answer, 1) != 1)
                return;
        }
    }
};

// A span of a measure on the monotonic clock, for cutting a profile to it.
void markspan(const char* what, double from, double to)
{
    static const bool wanted = !qEnvironmentVariableIsEmpty("VO_BENCH_MARKS");
    if (wanted)
        std::fprintf(stderr, "mark %s %.6f %.6f\n", what, from, to);
}

// With VO_BENCH_COUNTS set, what the window thread did while a side
// streamed, per second of video: the paint events of each kind of widget, the
// windows' update passes (each one backing-store sync and flush), and the
// pictures' sizes and formats against the surfaces' and the backing store's.
class lvcounts : public QObject
{
public:
    static bool wanted()
    {
        static const bool w = !qEnvironmentVariableIsEmpty("VO_BENCH_COUNTS");
        return w;
    }
    void start()
    {
        fpaints.clear();
        fpasses = 0;
        fotherpasses = 0;
        fpicturepainted = true;
        fpaintedarea = 0;
        qApp->installEventFilter(this);
    }
    void stop() { qApp->removeEventFilter(this); }
    void print(const char* side, QWidget* window, std::uint64_t frames)
    {
        std::fprintf(stderr,
                     "counts %s: frames %.1f/s, window passes %.1f/s (%.1f/s with no picture), painted %.2f Mpx/s\n",
                     side, double(frames) / kSeconds, double(fpasses) / kSeconds, double(fotherpasses) / kSeconds,
                     double(fpaintedarea) / 1e6 / kSeconds);
        for (const auto& [what, n] : fpaints)
            std::fprintf(stderr, "counts %s:   paints of %s %.1f/s\n", side, what.c_str(), double(n) / kSeconds);
        if (QBackingStore* b = window->backingStore())
            if (QPaintDevice* d = b->paintDevice(); d && d->devType() == QInternal::Image)
                std::fprintf(stderr, "counts %s: backing store %dx%d format %d\n", side,
                             static_cast<QImage*>(d)->width(), static_cast<QImage*>(d)->height(),
                             int(static_cast<QImage*>(d)->format()));
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(o);
            std::string what = w->metaObject()->className();
            if (!w->objectName().isEmpty())
                what += " " + w->objectName().toStdString();
            ++fpaints[what];
            fpicturepainted = fpicturepainted || w->objectName() == QLatin1String("videodisplaypanel")
                              || w->objectName() == QLatin1String("plainview");
            const QRect r = static_cast<QPaintEvent*>(e)->rect();
            fpaintedarea += std::uint64_t(r.width()) * std::uint64_t(r.height());
        } else if (e->type() == QEvent::UpdateRequest && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) {
            ++fpasses;
            if (!fpicturepainted)
                ++fotherpasses;
            fpicturepainted = false;
        }
        return false;
    }

private:
    std::map<std::string, std::uint64_t> fpaints;
    std::uint64_t fpasses = 0, fpaintedarea = 0;
    // Passes that painted no picture: a pass of their own for another widget.
    std::uint64_t fotherpasses = 0;
    bool fpicturepainted = true;
};

lvcounts& lvcounter()
{
    static lvcounts c;
    return c;
}

lvserverprocess& lvserver()
{
    static lvserverprocess s;
    return s;
}

// The surfaces' sizes of the last holder run: the plain widgets take them.
std::vector<QSize>& lvsurfacesizes()
{
    static std::vector<QSize> v;
    return v;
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

// The live stream manager and the players of the engine, for a run.
struct lvengine
{
    QTemporaryDir dir;
    zqlivevideostreammanager manager{avideoerrorwrite{}};
    lvengine()
    {
        vo::paths::setRoot(dir.path());
        options().tmpfilesfolder = dir.path();
        options().LiveVideoMapDisplay = false;
        livevideomanager = &manager;
        registervideoplayerfactory(zqvideostreamplayerobj::factory());
        registervideoengineplayers();
    }
    ~lvengine()
    {
        livevideomanager = nullptr;
        registervideoplayerfactory({});
    }
};

// A shown holder whose views take the server's channels.
std::unique_ptr<TVideoLiveHoldFrame> lvholder(quint16 port)
{
    auto holder = std::make_unique<TVideoLiveHoldFrame>();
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
    settle();
    return holder;
}

// Four views of four channels opened and started, until every stream has asked for its channel.
void lvopenviews(TVideoLiveHoldFrame& holder, lvserverprocess& server)
{
    for (std::uint32_t a = 1; a <= kViews; ++a)
        holder.addliveviewpanel(a, 3, 1);
    for (Tvideoliveframe* v : holder.views())
        v->playlivevideobtnClick();
    settle();
    untilanswered(server, 'W');
}

void lvclose(std::unique_ptr<TVideoLiveHoldFrame>& holder)
{
    holder->clearvideopanels();
    holder.reset();
    settle();
}

void BM_HolderSixteenLiveStreams(benchmark::State& state)
{
    lvserverprocess& server = lvserver();
    if (server.pid <= 0) {
        state.SkipWithError("no server process");
        return;
    }
    lvengine engine;
    for (auto _ : state) {
        auto holder = lvholder(server.port);
        // Not timed: the views open and every stream asks for its channel.
        lvopenviews(*holder, server);
        lvsurfacesizes().clear();
        for (Tvideoliveframe* v : holder->views())
            for (Tvideoframe* panel : v->videos())
                lvsurfacesizes().push_back(avideosurface::pixelsize(panel->HoldHandle()));
        const double cpu0 = processseconds(), main0 = threadseconds(), decoding0 = decodingseconds(*holder);
        const double wall0 = wallseconds();
        const std::uint64_t shown0 = picturesshown(*holder);
        if (lvcounts::wanted())
            lvcounter().start();
        untilanswered(server, 'S');
        markspan("live", wall0, wallseconds());
        if (lvcounts::wanted()) {
            lvcounter().stop();
            lvcounter().print("live", holder.get(), picturesshown(*holder) - shown0);
            // Each kind of surface against the last picture it was handed.
            std::map<std::string, int> kinds;
            for (Tvideoliveframe* v : holder->views())
                for (Tvideoframe* panel : v->videos())
                    if (avideosurface* s = panel->videodisplaypanel) {
                        const QImage p = s->picture();
                        const QSize px = avideosurface::pixelsize(s->surfaceid());
                        ++kinds[QStringLiteral("surface %1x%2 (%3x%4 device pixels), picture %5x%6 format %7")
                                    .arg(s->width())
                                    .arg(s->height())
                                    .arg(px.width())
                                    .arg(px.height())
                                    .arg(p.width())
                                    .arg(p.height())
                                    .arg(int(p.format()))
                                    .toStdString()];
                    }
            for (const auto& [kind, n] : kinds)
                std::fprintf(stderr, "counts live:   %d of %s\n", n, kind.c_str());
        }
        // The last frames sent may still be on their way to the windows.
        bool late = false;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [&late] { late = true; });
        deadline.start(1500);
        while (!late && picturesshown(*holder) < std::uint64_t(kStreams) * kFrames)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        settle();
        recordfigure("live cpu", (processseconds() - cpu0) / kSeconds);
        recordfigure("live window", (threadseconds() - main0) / kSeconds);
        recordfigure("live decoding", (decodingseconds(*holder) - decoding0) / kSeconds);
        recordfigure("live shown", double(picturesshown(*holder)));
        lvclose(holder);
    }
    // The repetition's own figures; the medians are printed at the end.
    state.counters["cpu ms/s"] = benchfigures()["live cpu"].back() * 1000;
    state.counters["window ms/s"] = benchfigures()["live window"].back() * 1000;
}

// ---------------------------------------------------------------- the plain side

// A widget that paints the last picture handed to it.
class lvplainview : public QWidget
{
public:
    using QWidget::QWidget;
    void hand(QImage picture)
    {
        {
            std::lock_guard g(flock);
            fpicture = std::move(picture);
        }
        QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QImage shown;
        {
            std::lock_guard g(flock);
            shown = fpicture;
        }
        QPainter p(this);
        if (shown.isNull())
            p.fillRect(rect(), Qt::black);
        else
            p.drawImage(rect(), shown);
    }

private:
    std::mutex flock;
    QImage fpicture;
};

// One stream plainly: its frames off a loopback socket, decoded with one
// decoding thread, converted with libswscale (the players' filter for
// pictures only drawn) to the view's size and handed to the view.
void lvplainstream(quint16 port, lvplainview* view, QSize size, std::atomic<int>& pictures)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    auto readfull = [fd](char* to, std::size_t n) {
        while (n > 0) {
            const ssize_t k = ::recv(fd, to, n, 0);
            if (k <= 0)
                return false;
            to += k;
            n -= std::size_t(k);
        }
        return true;
    };
    AVCodecContext* c = openplainh264decoder(1);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::int64_t pts = 0;
    unsigned char length[4];
    while (readfull(reinterpret_cast<char*>(length), 4)) {
        const int n = int(length[0] | length[1] << 8 | length[2] << 16 | quint32(length[3]) << 24);
        if (n <= 0 || av_new_packet(pkt, n) != 0)
            break;
        if (!readfull(reinterpret_cast<char*>(pkt->data), std::size_t(n)))
            break;
        pkt->pts = pts += 40;
        avcodec_send_packet(c, pkt);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(c, f) == 0) {
            if (!sws)
                sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), size.width(), size.height(),
                                     AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
            QImage picture(size, QImage::Format_RGB32);
            std::uint8_t* dst[4] = {picture.bits(), nullptr, nullptr, nullptr};
            int stride[4] = {int(picture.bytesPerLine()), 0, 0, 0};
            sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
            view->hand(std::move(picture));
            ++pictures;
            av_frame_unref(f);
        }
    }
    sws_freeContext(sws);
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    ::close(fd);
}

void BM_PlainSixteenLiveLoops(benchmark::State& state)
{
    lvserverprocess& server = lvserver();
    if (server.pid <= 0) {
        state.SkipWithError("no server process");
        return;
    }
    std::vector<QSize> sizes = lvsurfacesizes();
    sizes.resize(kStreams, QSize(320, 240));
    for (QSize& s : sizes)
        if (s.isEmpty())
            s = QSize(320, 240);
    for (auto _ : state) {
        QWidget window;
        auto* grid = new QGridLayout(&window);
        std::vector<lvplainview*> views;
        for (int i = 0; i < kStreams; ++i) {
            auto* v = new lvplainview(&window);
            v->setObjectName(QStringLiteral("plainview"));
            v->setAttribute(Qt::WA_OpaquePaintEvent);
            v->setFixedSize(sizes[std::size_t(i)]);
            grid->addWidget(v, i / kChannels, i % kChannels);
            views.push_back(v);
        }
        window.resize(1600, 1000);
        window.show();
        settle();
        std::atomic<int> pictures{0};
        const double cpu0 = processseconds(), main0 = threadseconds(), wall0 = wallseconds();
        std::vector<std::thread> streams;
        for (int i = 0; i < kStreams; ++i)
            streams.emplace_back(lvplainstream, server.plainport, views[std::size_t(i)], sizes[std::size_t(i)],
                                 std::ref(pictures));
        if (lvcounts::wanted())
            lvcounter().start();
        untilanswered(server, 'P');
        markspan("plain", wall0, wallseconds());
        if (lvcounts::wanted()) {
            lvcounter().stop();
            lvcounter().print("plain", &window, std::uint64_t(pictures.load()));
        }
        for (std::thread& t : streams)
            t.join();
        settle();
        recordfigure("plain cpu", (processseconds() - cpu0) / kSeconds);
        recordfigure("plain window", (threadseconds() - main0) / kSeconds);
        recordfigure("plain shown", double(pictures.load()));
    }
    state.counters["cpu ms/s"] = benchfigures()["plain cpu"].back() * 1000;
}

// The clip's decoding alone: argument the decoding threads a stream (0: one
// a core; 1: as the live players decode).
void BM_PlainSixteenDecodeLoops(benchmark::State& state)
{
    const auto& clip = lvclip();
    const int threads = int(state.range(0));
    const std::string name = threads == 1 ? "decode one thread" : "decode";
    for (auto _ : state) {
        const double cpu0 = processseconds();
        for (int n = 0; n < kStreams; ++n)
            plaindecodeloop(clip.units, threads);
        recordfigure(name, (processseconds() - cpu0) / kSeconds);
    }
    state.counters["cpu ms/s"] = benchfigures()[name].back() * 1000;
}

// The window thread's CPU time opening four views of four channels.
void BM_HolderOpenFourViews(benchmark::State& state)
{
    lvserverprocess& server = lvserver();
    if (server.pid <= 0) {
        state.SkipWithError("no server process");
        return;
    }
    lvengine engine;
    for (auto _ : state) {
        auto holder = lvholder(server.port);
        const double main0 = threadseconds(), cpu0 = processseconds(), wall0 = wallseconds();
        lvopenviews(*holder, server);
        settle();
        markspan("open", wall0, wallseconds());
        const double window = (threadseconds() - main0) / kViews;
        // The first opening of the process (styles, fonts and the decoder's
        // libraries made ready) is printed apart from the median.
        if (!hasfigure("open window"))
            recordfigure("open window first", window);
        recordfigure("open window", window);
        recordfigure("open cpu", (processseconds() - cpu0) / kViews);
        state.PauseTiming();
        lvclose(holder);
        state.ResumeTiming();
    }
    state.counters["window ms/view"] = benchfigures()["open window"].back() * 1000;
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
    const double seconds = timedrun(state, [&] {
        position = position == 0 ? 9 : 0;
        holder.noofpanelsbar->setValue(position);
        for (Tvideoliveframe* v : holder.views()) {
            v->layout()->activate();
            v->resizetimerTimer();
        }
        settle();
    });
    recordfigure("slider", seconds);
    state.counters["ms"] = seconds * 1000;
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
    const double seconds = timedrun(state, [&] {
        height = height == 160 ? 295 : 160;
        for (QWidget* row : rows)
            row->setFixedHeight(height);
        for (QWidget* cell : cells)
            cell->setFixedWidth(int((height - 40) * 1.5));
        settle();
    });
    recordfigure("plain rows", seconds);
    state.counters["ms"] = seconds * 1000;
}

// Fixed iterations: every call of a benchmark is one repetition of its figures.
BENCHMARK(BM_HolderSixteenLiveStreams)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_PlainSixteenLiveLoops)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_PlainSixteenDecodeLoops)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_HolderOpenFourViews)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_PlainRowsResize)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5);
BENCHMARK(BM_HolderSliderChange)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5);

void lvreport()
{
    std::printf("process CPU per second of video unless said, medians of the repetitions, %d cores\n", allowedcores());
    if (hasfigure("live cpu")) {
        std::printf("16 live streams in a holder: %.1f ms (window thread %.1f ms, decoding threads %.1f ms), %.0f of %d "
                    "frames shown (%zu repetitions)\n",
                    medianfigure("live cpu") * 1000, medianfigure("live window") * 1000,
                    medianfigure("live decoding") * 1000, medianfigure("live shown"), kStreams * kFrames,
                    figurecount("live cpu"));
        std::printf("the window thread: %.1f ms (goal <= 40)\n", medianfigure("live window") * 1000);
    }
    if (hasfigure("plain cpu")) {
        std::printf("16 plain streams (socket, one decoding thread, libswscale to the window's size, a widget): "
                    "%.1f ms (window thread %.1f ms), %.0f of %d frames shown\n",
                    medianfigure("plain cpu") * 1000, medianfigure("plain window") * 1000,
                    medianfigure("plain shown"), kStreams * kFrames);
        if (hasfigure("live cpu"))
            std::printf("live path against the plain streams: ratio %.2f (goal <= 1.5)\n",
                        medianfigure("live cpu") / medianfigure("plain cpu"));
    }
    if (hasfigure("decode") || hasfigure("decode one thread"))
        std::printf("decoding alone, plain loops over the clip: %.1f ms (one decoding thread a stream %.1f ms)\n",
                    medianfigure("decode") * 1000, medianfigure("decode one thread") * 1000);
    if (hasfigure("open window"))
        std::printf("opening four views of four channels: %.1f ms of the window thread a view (goal <= 100), "
                    "%.1f ms of the process a view\n",
                    medianfigure("open window") * 1000, medianfigure("open cpu") * 1000);
    if (hasfigure("open window first"))
        std::printf("the first opening in the process: %.1f ms of the window thread a view\n",
                    medianfigure("open window first") * 1000);
    if (hasfigure("slider") && hasfigure("plain rows"))
        std::printf("slider change: %.2f ms (goal < 16 ms); plain rows %.2f ms; ratio %.2f\n",
                    medianfigure("slider") * 1000, medianfigure("plain rows") * 1000,
                    medianfigure("slider") / medianfigure("plain rows"));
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
