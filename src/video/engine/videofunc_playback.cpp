#include "video/engine/videofunc_playback.h"

#include "video/engine/videodecoder.h"
#include "video/engine/videofunc_pacing.h"
#include "video/engine/videofunc_stream.h"
#include "video/engine/videosurface.h"

#include "data/videofileframe.h"
#include "platform/debuglog/debuglog.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QBuffer>
#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <cmath>
#include <cstring>
#include <pthread.h>
#include <vector>

namespace {

// The largest packet a read hands over: the time stamp and the largest unit
// the decoder accepts.
constexpr int playbackpacketcapacity = 8 + avideodecoder::maxunitsize;

} // namespace

avideoplayback::avideoplayback(QString showstep)
    : fpacing(std::make_unique<avideoframepacer>()), fshowstep(std::move(showstep))
{
}

avideoplayback::~avideoplayback() = default;

aMSDNDateStructure avideoplayback::LastFrameTime() const
{
    std::lock_guard g(ftimelock);
    return fbufferendtime;
}

aMSDNDateStructure avideoplayback::LastPlayFrameTime() const
{
    std::lock_guard g(ftimelock);
    return flastplayframetime;
}

void avideoplayback::queuewhilealive(QObject* context, std::function<void()> call) const
{
    if (!context)
        return;
    const std::weak_ptr<bool> alive = falive;
    QMetaObject::invokeMethod(
        context,
        [call = std::move(call), alive] {
            const auto a = alive.lock();
            if (a && *a)
                call();
        },
        Qt::QueuedConnection);
}

void avideoplayback::wakepacing()
{
    cmdTimelock.Enter();
    cmdsleepevent.SetEvent();
    cmdTimelock.Leave();
    if (avideodatasignal* s = datasignal()) {
        {
            std::lock_guard g(s->lock);
            fdatawake = true;
        }
        s->written.notify_all();
    }
}

void avideoplayback::idlewait(int ms)
{
    if (ms > 0)
        cmdsleepevent.WaitFor(std::uint32_t(ms));
}

std::uint64_t avideoplayback::datacount() const
{
    avideodatasignal* s = datasignal();
    return s ? s->count() : 0;
}

void avideoplayback::datawait(int ms, std::uint64_t seen)
{
    if (ms <= 0)
        return;
    avideodatasignal* s = datasignal();
    if (!s) {
        idlewait(ms);
        return;
    }
    std::unique_lock g(s->lock);
    s->written.wait_for(g, std::chrono::milliseconds(ms),
                        [&] { return fdatawake || s->frames != seen || freadthreadstop || fstopping; });
    fdatawake = false;
}

void avideoplayback::DelayPlay(int ms)
{
    // Nothing is waited while the time buffering is ignored or a single frame is stepped.
    if (fignoretimebuffering > 0 || fsingleframe)
        return;
    if (pacingwaiter)
        pacingwaiter(ms);
    else if (ms > 0)
        cmdsleepevent.WaitFor(std::uint32_t(ms));
    cmdTimelock.Enter();
    cmdsleepevent.ResetEvent();
    cmdTimelock.Leave();
}

void avideoplayback::countdownfirstframe()
{
    const std::uint8_t v = ffirstframeprocessed.load();
    if (v != 0 && v != 2)
        ffirstframeprocessed = std::uint8_t(v - 1);
}

int avideoplayback::heldpass(char* buffer, int size)
{
    cmdTimelock.Enter();
    cmdsleepevent.ResetEvent();
    cmdTimelock.Leave();
    if (avideodatasignal* s = datasignal()) {
        std::lock_guard g(s->lock);
        fdatawake = false;
    }
    if (!((fpauseflag && !fsingleframe) || fresetpending || feof))
        return -1;
    if (fredrawflag.exchange(false)) {
        std::lock_guard g(freadlock);
        if (!lastIframedata.isEmpty() && lastIframedata.size() + 8 <= size) {
            putvideopacketstamp(buffer, lastIFrameTime);
            std::memcpy(buffer + 8, lastIframedata.constData(), size_t(lastIframedata.size()));
            if (OnPacket)
                OnPacket(lastIFrameTime, 0);
            return int(lastIframedata.size() + 8);
        }
    }
    idlewait(idlewaitms);
    return 0;
}

bool avideoplayback::steppedover(const zqvideofileframe& f) const
{
    return fpauseflag && fsingleframe && !fsingleallframe && f.frametype != 0;
}

bool avideoplayback::bufferingdrops(std::uint8_t frametype, std::int64_t previous, std::int64_t current) const
{
    const std::uint16_t ignore = fignoretimebuffering;
    return ignore > 0 && frametype != 0 && current >= previous && current - previous < ignore;
}

bool avideoplayback::passesover(const zqvideofileframe& f) const
{
    if (f.frametype > 2)
        return false;
    if (steppedover(f))
        return true;
    // The first video frame of a start is never dropped.
    if (!firstdatareceived)
        return false;
    aMSDNDateStructure previous;
    {
        std::lock_guard g(ftimelock);
        previous = fbufferendtime;
    }
    return bufferingdrops(f.frametype, videoframemilliseconds(previous), videoframemilliseconds(f.MSDNTime));
}

bool avideoplayback::videoframe(zqvideofileframe& f, std::int64_t pts, bool paced, char* buffer, int size,
                                int& length)
{
    if (steppedover(f))
        return false;
    const aMSDNDateStructure ft = f.MSDNTime;
    avideoframepacer& pc = *fpacing;
    pc.clock = pacingclock;
    if (!firstdatareceived) {
        firstdatareceived = true;
        {
            std::lock_guard g(ftimelock);
            flastplayframetime = ft;
        }
        firstdata(ft);
        flastframeseconds = ft.Date;
        ffirstframeplayed = false;
        pc.reset();
    } else {
        if (!ffirstframeplayed.exchange(true))
            firstframe();
        aMSDNDateStructure previoust;
        {
            std::lock_guard g(ftimelock);
            flastplayframetime = fbufferendtime;
            previoust = fbufferendtime;
        }
        const std::int64_t previous = videoframemilliseconds(previoust);
        const std::int64_t current = videoframemilliseconds(ft);
        if (f.dataskipped || bufferingdrops(f.frametype, previous, current))
            return false;
        const int wait = pc.waitbefore(previous, current);
        if (wait >= 0 && paced)
            DelayPlay(wait);
        pc.restart();
        if (std::fabs(ft.Date - flastframeseconds) * 86400.0 >= 1.0 - 1e-6) {
            if (!fresetpending)
                timetick();
            flastframeseconds = ft.Date;
        }
    }
    if (!fresetpending) {
        std::lock_guard g(ftimelock);
        fbufferendtime = ft;
    }
    if (f.dataskipped)
        return false;
    const QByteArray& data = f.framedata->buffer();
    if (data.size() + 8 > size || data.size() > avideodecoder::maxunitsize) {
        vo::debuglog::error(QStringLiteral("VideoPIAReadPacket frame too large"), QString::number(data.size()));
        return false;
    }
    putvideopacketstamp(buffer, pts);
    std::memcpy(buffer + 8, data.constData(), size_t(data.size()));
    if (f.frametype == 0) {
        lastIframedata = data;
        lastIFrameTime = pts;
    }
    length = int(data.size() + 8);
    // This frame answers a single-frame step. The step ends here and not at
    // the end of the pass: a step asked while the reader waits at the end of
    // the data (a replay arrives as it is recorded, its next key frame maybe
    // a second away) stays asked until a frame it may show comes, and one
    // asked after this frame was taken is left for the next frame.
    if (fsingleframe.exchange(false))
        fsingleallframe = false;
    if (ffirstframeprocessed == 2)
        ffirstframeprocessed = 1;
    if (OnPacket)
        OnPacket(pts, f.frametype);
    return true;
}

void avideoplayback::endpass(bool readytowait)
{
    if (readytowait && !fresetpending)
        idlewait(breathwaitms);
}

void avideoplayback::decodeandshow(const char* packet, int length)
{
    if (length < 8 || !fdecoder)
        return;
    try {
        std::vector<std::pair<QImage, std::shared_ptr<AVFrame>>> pictures;
        {
            std::lock_guard pass(freadlock);
            // A picture shown smaller than it was decoded is converted
            // straight to the window's size, which costs less than converting
            // it whole and scaling it when drawn; the frame is kept so that the
            // current picture can still be had at the decoded size.
            const QSize shown = avideosurface::pixelsize(fclienthandle);
            fdecoder->decode(packet + 8, length - 8, getvideopacketstamp(packet), [&](const AVFrame& f) {
                const bool smaller =
                    !shown.isEmpty() && qint64(shown.width()) * shown.height() < qint64(f.width) * f.height;
                if (!smaller) {
                    QImage p = fdecoder->picture(f, 0, 0);
                    if (!p.isNull())
                        pictures.emplace_back(std::move(p), nullptr);
                    return;
                }
                std::shared_ptr<AVFrame> full(av_frame_clone(&f), [](AVFrame* k) { av_frame_free(&k); });
                QImage p = fdecoder->picture(f, shown.width(), shown.height(), true);
                if (!p.isNull() && full)
                    pictures.emplace_back(std::move(p), std::move(full));
            });
        }
        for (auto& [p, full] : pictures)
            showpicture(p, full);
    } catch (const std::exception& e) {
        showfault(QStringLiteral("VideoHook : "), QString::fromUtf8(e.what()));
    }
}

void avideoplayback::showpicture(QImage& picture, std::shared_ptr<AVFrame> full)
{
    if (picture.isNull() || fstopping || fshutdown)
        return;
    avideobusyflag busy(*this, videohookbusy);
    try {
        avideooverlaysettings s = showsettings();
        drawoverlay(picture, s);
        {
            std::lock_guard g(fpicturelock);
            fcurrentframe = picture;
            fcurrentfull = std::move(full);
            fcurrentsettings = std::move(s);
        }
        ++fpicturesshown;
        avideosurface::deliver(fclienthandle, picture);
    } catch (const std::exception& e) {
        showfault(fshowstep + QStringLiteral(" : "), QString::fromUtf8(e.what()));
    }
}

QImage avideoplayback::currentpicture() const
{
    std::shared_ptr<AVFrame> full;
    avideooverlaysettings s;
    {
        std::lock_guard g(fpicturelock);
        if (!fcurrentfull)
            return fcurrentframe;
        full = fcurrentfull;
        s = fcurrentsettings;
    }
    // Shown smaller than decoded: made again at the decoded size, with the
    // same on-screen data.
    QImage picture = avideodecoder::fullpicture(*full);
    drawoverlay(picture, s);
    return picture;
}

void avideoplayback::drawoverlay(QImage& picture, const avideooverlaysettings& s) const
{
    if (picture.isNull() || !overlaydraws(s))
        return;
    drawvideooverlay(picture, s, fshowstep, [this](const QString& step, const QString& message) {
        showfault(step.endsWith(QStringLiteral(" : ")) ? step : step + QStringLiteral(" : "), message);
    });
}

void avideoplayback::startreadthread()
{
    freadthreadstop = false;
    if (freadthread.joinable()) {
        // One that is still reading goes on; one that has ended is joined.
        if (videoplaybusy || freadthread.get_id() == std::this_thread::get_id())
            return;
        freadthread.join();
    }
    videoplaybusy = true;
    freadthread = std::thread([this] { readloop(); });
}

void avideoplayback::stopreadthread()
{
    freadthreadstop = true;
    wakepacing();
    if (!freadthread.joinable())
        return;
    // A callback of the reading thread that stops the player only asks: the
    // thread ends on its own and is joined later.
    if (freadthread.get_id() == std::this_thread::get_id())
        return;
    freadthread.join();
    clearbusy(videoplaybusy);
}

std::chrono::nanoseconds avideoplayback::ReadThreadCPUTime() const
{
    timespec t{};
    if (!freadclockset || clock_gettime(freadclock.load(), &t) != 0)
        return std::chrono::nanoseconds{0};
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

void avideoplayback::readloop()
{
    clockid_t clock{};
    if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
        freadclock = clock;
        freadclockset = true;
    }
    // Not cleared: a read writes what it hands over, and the pages of the
    // largest unit are only touched when such a unit comes. Kept for the
    // player's life: a player started file after file would otherwise map
    // and unmap the whole capacity at every start.
    if (!fpacket)
        fpacket.reset(new char[playbackpacketcapacity]);
    char* const packet = fpacket.get();
    while (!freadthreadstop) {
        int n = -1;
        try {
            n = readpacket(packet, playbackpacketcapacity);
        } catch (const std::exception& e) {
            showfault(QStringLiteral("VideoPIAReadPacket : "), QString::fromUtf8(e.what()));
            n = 0;
        }
        if (n < 0)
            break;
        if (n > 0)
            decodeandshow(packet, n);
    }
    freadclockset = false;
    clearbusy(videoplaybusy);
}

void avideoplayback::clearbusy(std::atomic<bool>& flag) const
{
    {
        // Under the lock: a waiter that has just found the flag set is
        // already waiting when the wake comes.
        std::lock_guard g(fidlelock);
        flag = false;
    }
    fidle.notify_all();
}

bool avideoplayback::waitnotbusy() const
{
    std::unique_lock g(fidlelock);
    return fidle.wait_for(g, std::chrono::seconds(5),
                          [this] { return !videoreadbusy && !videohookbusy && !videoplaybusy; });
}
