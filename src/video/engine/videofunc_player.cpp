/*
 * Plays one video stream from its buffer file in one of two modes. In vspmplay, VideoPIAReadPacket
 * supplies packets paced to the frames' own times, and the base class decodes and shows them;
 * otherwise a timer thread passes frames undecoded to callbacks through sendframedata. Both modes
 * read through the same VideoBuffer and VideoFrame, with freadlock guarding the read position. A
 * play is first marked by fplaying; start, called at once or when the stream's data begins, then
 * opens the buffer under playlock and sets fstarted. stop undoes only that second step, so the
 * player can be started again.
 */
#include "video/engine/videofunc_player.h"

#include "video/engine/videodecoder.h"
#include "video/engine/videofunc_file.h"
#include "video/engine/videofunc_pacing.h"
#include "video/engine/videosurface.h"

#include "data/stopwatch.h"
#include "data/videofileframe.h"
#include "foundation/strfunc_clickcontrol.h"
#include "foundation/strfunc_dates.h"
#include "foundation/threadfunc_workers.h"
#include "platform/debuglog/debuglog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>

#include <cmath>
#include <cstring>

namespace {

std::atomic<bool> playerdecoderunavailable{false};

bool playerlivekind(nvnetclientrequest k)
{
    return k == vcrlivevideo || k == vcrlimitedlive;
}

QString playerclocktext(const aMSDNDateStructure& t)
{
    const std::int64_t ms = videoframemilliseconds(t);
    // The second modulo brings negative times into range: -1 becomes 86399999 and shows as
    // 23:59:59.999, while 90061001 loses its whole day and shows as 01:01:01.001.
    const std::int64_t day = ((ms % 86400000) + 86400000) % 86400000;
    return QTime::fromMSecsSinceStartOfDay(int(day)).toString(QStringLiteral("hh:mm:ss.zzz"));
}

} // namespace

zqvideostreamplayerobj::zqvideostreamplayerobj(const creation& c)
    : avideostreamplayer(c), avideoplayback(QStringLiteral("VideoEncodePreviewBitmap"))
{
    fclienthandle = c.clienthandle;
    VideoFrame = std::make_unique<zqvideofileframe>();
    VideoBuffer = std::make_unique<zqvideostreamfileobject>(c.errorproc, c.bufferfolder);
    // The stream owns its buffer file and deletes it; a window's read handle
    // must never take the file away from the stream's other windows.
    VideoBuffer->DeleteOnDestroy = false;
    VideoBuffer->FileName = c.bufferfile;
    fplayermode = c.mode == vspmplay ? vspmstream : vspmplay; // so that the mode below counts as a change
    setplayermode(c.mode);
}

// The order matters. The alive flag is cleared before anything is torn down, so that calls still
// queued to another thread do nothing; then the waits are broken and the reading and timer threads
// are ended. The buffer file goes last because both threads read from it. Each part has its own
// try block, so a failure in one does not skip the rest.
zqvideostreamplayerobj::~zqvideostreamplayerobj()
{
    fstopping = true;
    *falive = false;
    wakepacing();
    if (fstarted) {
        fshutdown = true;
        waitfornotbusy();
    }
    try {
        stopreadthread();
    } catch (const std::exception& e) {
        report(QStringLiteral("destroy Free Video Player"), e);
    }
    try {
        if (framestreamer) {
            framestreamer->setactive(false);
            framestreamer->waitfornotbusy();
            framestreamer.reset();
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("destroy Free Frame Streamer"), e);
    }
    try {
        VideoBuffer.reset();
    } catch (const std::exception& e) {
        report(QStringLiteral("zqvideostreamplayerobj.destroy Video Buffer File"), e);
    }
}

avideoplayerfactory zqvideostreamplayerobj::factory()
{
    return [](const creation& c) -> std::unique_ptr<avideostreamplayer> {
        return std::make_unique<zqvideostreamplayerobj>(c);
    };
}

void zqvideostreamplayerobj::setdecoderunavailable(bool value)
{
    playerdecoderunavailable = value;
}

void zqvideostreamplayerobj::report(const QString& operation, const std::exception& e) const
{
    writeerror(QStringLiteral("zqvideostreamplayerobj.") + operation + QStringLiteral(" : ")
               + QString::fromUtf8(e.what()));
}

// Also called from the destructor's catch blocks, where an exception escaping from errorproc would
// end the program.
void zqvideostreamplayerobj::writeerror(const QString& text) const
{
    vo::debuglog::error(text);
    if (fcreation.errorproc) {
        try {
            fcreation.errorproc(text, nullptr);
        } catch (...) {
            // a failing error writer is ignored
        }
    }
}

void zqvideostreamplayerobj::debug(const QString& text) const
{
    if (DebugActive)
        vo::debuglog::message(text);
}

void zqvideostreamplayerobj::showfault(const QString& step, const QString& message) const
{
    writeerror(QStringLiteral("zqvideostreamplayerobj.") + step + message);
}

avideooverlaysettings zqvideostreamplayerobj::showsettings() const
{
    avideooverlaysettings s;
    s.mirror = fmirrorimage;
    s.trackinfodisplay = ftrackinfodisplay;
    s.position = ftrackinfoposition;
    if (s.trackinfodisplay)
        s.statustext = TrackingStatus();
    return s;
}

// The callback is copied when queued, so replacing OnFirstFrame later does not change a call
// already on its way. It runs on the context's thread, not on the reading thread.
void zqvideostreamplayerobj::firstframe()
{
    if (OnFirstFrame)
        queuewhilealive(FirstFrameContext ? FirstFrameContext.data() : QCoreApplication::instance(),
                        [this, proc = OnFirstFrame] { proc(this); });
}

void zqvideostreamplayerobj::timetick()
{
    if (OnTimeTick)
        OnTimeTick(this);
}

// videoframe has released ftimelock before it calls this; the mutex is not recursive, so that has
// to stay so.
void zqvideostreamplayerobj::firstdata(const aMSDNDateStructure& ft)
{
    std::lock_guard g(ftimelock);
    fbufferstarttime = ft;
}

// False without an owner, so callers may use owner() unchecked once it has returned true.
bool zqvideostreamplayerobj::livestream() const
{
    return owner() && playerlivekind(owner()->VideoRequest);
}

// ---------------------------------------------------------------- settings

void zqvideostreamplayerobj::setplayermode(zqvideostreamplayermode mode)
{
    try {
        // A started player keeps its mode. The mode is stored before the decoder is tried, so
        // after a failed open fready stays false and a second call with the same mode returns here
        // without another try.
        if (fstarted || mode == fplayermode)
            return;
        stopreadthread();
        fdecoder.reset();
        if (framestreamer) {
            framestreamer->setactive(false);
            framestreamer->waitfornotbusy();
            framestreamer.reset();
        }
        fready = false;
        fplayermode = mode;
        if (mode == vspmplay) {
            fdecoder = std::make_unique<avideodecoder>();
            // Many streams play at once, each a small picture: slice threads
            // for every one of them would multiply threads and wake-ups for
            // pictures one core decodes well within a frame's time.
            fdecoder->setthreadcount(1);
            QString why;
            if (playerdecoderunavailable || !fdecoder->open(&why)) {
                vo::debuglog::message(why);
                writeerror(QStringLiteral("Unable to load FFMPEG Dlls at ") + fcreation.dllpath);
                fdecoder.reset();
                return;
            }
            fdecoder->close(); // opened again by every start
            fready = true;
        } else {
            framestreamer = std::make_unique<tsimpletimethread>();
            framestreamer->setFreeDataOnTerminate(false);
            framestreamer->setInterval(1);
            framestreamer->setactive(false);
            framestreamer->setSkipFirstExecute(true);
            framestreamer->setOnTimer([this](QObject*) { sendframedata(); });
            framestreamer->Start();
            fready = true;
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("setplayermode"), e);
    }
}

// A change while running stops and starts the player; stop leaves fplaying set, which start
// requires. Because the buffer is opened anew, a live stream goes on from its last live position,
// while other streams begin again at the start of the buffer.
void zqvideostreamplayerobj::setframerate(double value)
{
    try {
        if (value == FrameRate)
            return;
        FrameRate = value;
        if (fstarted) {
            stop();
            std::this_thread::yield();
            start();
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("setframerate"), e);
    }
}

// showsettings reads fmirrorimage, and start overwrites it with Mirror. Both are written so that
// the change shows now and survives the next start.
void zqvideostreamplayerobj::setmirrorimage(bool value)
{
    Mirror = value;
    fmirrorimage = value;
}

void zqvideostreamplayerobj::settrackinfoflag(bool value)
{
    ftrackinfodisplay = value;
}

void zqvideostreamplayerobj::setredrawflag(bool value)
{
    // Set before the wake: a reader woken first would find no redraw asked and idle again for up
    // to idlewaitms.
    fredrawflag = value;
    wakepacing();
}

void zqvideostreamplayerobj::setlocalfile(bool value)
{
    // The file object never deletes the stream's file (see the constructor);
    // a local file is the user's in any case.
    LocalFileMode = value;
}

void zqvideostreamplayerobj::setlimitediframe(std::uint16_t value)
{
    fappliedlimit = value;
    if (value == LimitedIframe)
        return;
    LimitedIframe = value;
    {
        std::lock_guard g(ftimelock);
        // With no last key frame on record, the next one passes at once under the new limit. The
        // lock is left before setlimitedgpsframe, which takes it too.
        flastiframetime = aMSDNDateStructure{};
    }
    setlimitedgpsframe(value);
}

void zqvideostreamplayerobj::setlimitedgpsframe(std::uint16_t value)
{
    if (value == flimitedgpsframe)
        return;
    // Capped at the key-frame limit: 30 asked with LimitedIframe at 10 gives 10. LimitedIframe has
    // to be set first, as setlimitediframe does.
    flimitedgpsframe = std::min(value, LimitedIframe);
    std::lock_guard g(ftimelock);
    flastgpsframetime = 0;
}

zqtrackinfoselectset zqvideostreamplayerobj::TrackingInfoObjects() const
{
    return zqtrackinfoselectset(ftrackinginfoobjects.load());
}

void zqvideostreamplayerobj::setTrackingInfoObjects(zqtrackinfoselectset value)
{
    ftrackinginfoobjects = value.bits;
}

QString zqvideostreamplayerobj::TrackingStatus() const
{
    std::lock_guard g(ftracklock);
    return fstatustext;
}

apositionrecord zqvideostreamplayerobj::trackingrecord() const
{
    std::lock_guard g(ftracklock);
    return ftrackingrecord;
}

// The text is composed outside ftracklock, so a status handler may itself ask for TrackingStatus
// or trackingrecord, which take that lock. The old text is cleared first: while the new one is
// being made, or if making it fails, pictures carry no text instead of that of an earlier
// position.
void zqvideostreamplayerobj::setpositionrecord(const apositionrecord& record)
{
    try {
        {
            std::lock_guard g(ftracklock);
            ftrackingrecord = record;
            fstatustext.clear();
        }
        const QString text = composetrackinfotext(record, OnProcessTrackingStatus, TrackingInfoObjects(),
                                                  fcoordformat.load(), fmeasureformat.load());
        std::lock_guard g(ftracklock);
        fstatustext = text;
    } catch (const std::exception& e) {
        report(QStringLiteral("setpositionrecord"), e);
    }
}

QString zqvideostreamplayerobj::BufferFileName() const
{
    return VideoBuffer ? VideoBuffer->FileName : QString();
}

void zqvideostreamplayerobj::setBufferFileName(const QString& name)
{
    if (VideoBuffer && !fstarted)
        VideoBuffer->FileName = name;
}

aMSDNDateStructure zqvideostreamplayerobj::VideoStartTime() const
{
    std::lock_guard g(ftimelock);
    return fbufferstarttime;
}

QImage zqvideostreamplayerobj::getcurrentframe() const
{
    // start sets ffirstframeprocessed to 2, the first packet makes it 1 and the next read call 0.
    // The reading thread decodes between those two calls, so at 0 the first packet has been
    // through the decoder.
    if (fplayermode != vspmplay || !fstarted || ffirstframeprocessed != 0)
        return {};
    return currentpicture();
}

std::uint64_t zqvideostreamplayerobj::getfilesize() const
{
    return VideoBuffer && VideoBuffer->Active() ? VideoBuffer->BufferSize() : 0;
}

void zqvideostreamplayerobj::setcreensize(QPoint size)
{
    fscreenwidth = size.x();
    fscreenheight = size.y();
}

// ---------------------------------------------------------------- starting

bool zqvideostreamplayerobj::startplay()
{
    try {
        fresetpending = false;
        if (fplaying)
            return true;
        if (!fready || !owner())
            return false;
        debug(QStringLiteral("zqvideostreamplayerobj startplay"));
        // A refused start leaves no play of this player on the stream (the
        // stream takes its count back), so it does not count as playing:
        // its stopplay must not count down a play of another window.
        if (!owner()->startplay()) {
            vo::debuglog::error(QStringLiteral("zqvideostreamplayerobj.startplay cannot start streamobj startplay"));
            return false;
        }
        fcountedplay = true;
        // Set before DataReceived is asked: if the data begins in between, startstreaming finds
        // the player playing and starts it, and playlock in start settles the case where both
        // arrive.
        fplaying = true;
        // Without data yet, true only means that the play is registered, and startstreaming opens
        // the buffer later. If start fails here, fcountedplay stays set, so stopplay still takes
        // the count back.
        if (owner()->DataReceived())
            return start();
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("startplay"), e);
        return false;
    }
}

void zqvideostreamplayerobj::stopplay()
{
    try {
        if (fplaying) {
            // Cleared before stop: start tests it under playlock, so a start that comes later is
            // refused, and one already past the test is finished and then stopped here.
            fplaying = false;
            stop();
        }
        // Only a play this player counted on the stream is counted down:
        // a second stopplay (a stopped window closing) leaves the stream to
        // the other windows that show it.
        if (fcountedplay.exchange(false) && owner())
            owner()->stopplay();
    } catch (const std::exception& e) {
        report(QStringLiteral("stopplay"), e);
    }
}

void zqvideostreamplayerobj::startstreaming()
{
    try {
        debug(QStringLiteral("zqvideostreamplayerobj startstreaming"));
        if (fplaying)
            start();
    } catch (const std::exception& e) {
        report(QStringLiteral("startstreaming"), e);
    }
}

bool zqvideostreamplayerobj::startreplay()
{
    try {
        fresetpending = false;
        feof = false;
        if (fplaying) {
            // stop closes this player's read handle before the stream empties the buffer.
            stop();
            if (owner())
                owner()->resetbuffer();
            vo::debuglog::message(QStringLiteral("zqvideostreamplayerobj Reset Buffer"));
        }
        if (!fready || !owner()) {
            vo::debuglog::error(QStringLiteral("zqvideostreamplayerobj.startplay Not Ready"));
            return false;
        }
        // Playing before the request goes out: the server's header may come
        // on the receive thread before this call returns, and its start of
        // streaming only starts a player that already plays.
        fplaying = true;
        const bool accepted = owner()->startreplay(fpauseflag ? 2 : 1);
        if (!accepted)
            vo::debuglog::error(QStringLiteral("zqvideostreamplayerobj.startplay cannot start streamobj startplay"));
        return accepted;
    } catch (const std::exception& e) {
        report(QStringLiteral("startreplay"), e);
        return false;
    }
}

// For data that is already there: it needs DataReceived at the call and does not wait for
// startstreaming. The stream's own startplay is not called, so no play is counted for stopplay to
// take back. startlocalplay switches CheckForEOF on; startexternalplay leaves it as it is.
bool zqvideostreamplayerobj::startpacedplay(bool checkeof, const QString& operation)
{
    try {
        if (fplaying)
            return true;
        if (!fready || !owner() || !owner()->DataReceived())
            return false;
        ftimesyncbuffering = true; // a whole file is always paced
        if (checkeof)
            VideoBuffer->CheckForEOF = true;
        fplaying = true;
        return start();
    } catch (const std::exception& e) {
        report(operation, e);
        return false;
    }
}

bool zqvideostreamplayerobj::startlocalplay()
{
    return startpacedplay(true, QStringLiteral("startlocalplay"));
}

bool zqvideostreamplayerobj::startexternalplay()
{
    return startpacedplay(false, QStringLiteral("startexternalplay"));
}

// A live stream opens at the last recorded live position, so a new player joins there instead of
// running through the whole buffer. A position of 0 counts as none recorded, and the stream then
// opens at the beginning like any other.
bool zqvideostreamplayerobj::openbuffer()
{
    if (!VideoBuffer->Openfile(VideoBuffer->FileName, false) || !VideoBuffer->Active())
        return false;
    if (livestream()) {
        const std::uint64_t live = owner()->LastLivePosition();
        if (live > 0)
            VideoBuffer->gotoposition(live);
        else
            VideoBuffer->gotostart();
    } else {
        VideoBuffer->gotostart();
    }
    return true;
}

bool zqvideostreamplayerobj::start()
{
    // Marks how far the start came, for the error report: A before the buffer is opened, B while
    // opening it, C from the decoder or timer on.
    QString step = QStringLiteral("A");
    try {
        fresetpending = false;
        fplaystopped = false;
        // A running player keeps a single-frame step it was asked for: only
        // a start that opens the buffer begins without one.
        if (fstarted)
            return true;
        if (!fready) {
            vo::debuglog::error(QStringLiteral("zqvideostreamplayerobj.start Not Ready - Exit"));
            return false;
        }
        debug(QStringLiteral("zqvideostreamplayerobj.start"));
        std::lock_guard g(playlock);
        // The window's play and the stream's start of streaming (its receive
        // thread) may both get here: the second finds the player started.
        if (fstarted)
            return true;
        fsingleframe = false;
        fsingleallframe = false;
        feof = false;
        if (!fplaying) {
            vo::debuglog::message(QStringLiteral("zqvideostreamplayerobj.start Not Playing - Exit"));
            return false;
        }
        // While this is false, videoframe lets the next frame through unpaced and resets the
        // pacer, so time that passed since an earlier play does not count.
        firstdatareceived = false;
        ffirstframeplayed = false;
        ffirstframeprocessed = 2;
        fmirrorimage = Mirror;
        if (LimitedIframe != fappliedlimit) {
            // Set by the stream as a plain field: the setter's rules apply now.
            const std::uint16_t limit = LimitedIframe;
            // The old value is put back so that the setter sees a change. With 0 applied and 10
            // written by the stream, the field returns to 0, and setlimitediframe(10) then clears
            // the last key-frame time and sets the GPS limit.
            LimitedIframe = fappliedlimit;
            setlimitediframe(limit);
        }
        step = QStringLiteral("B");
        if (!openbuffer()) {
            vo::debuglog::error(QStringLiteral("zqvideostreamplayerobj.start Unable to Open File - Exit"));
            return false;
        }
        step = QStringLiteral("C");
        if (fplayermode == vspmplay) {
            vo::debuglog::value(QStringLiteral("<!!> Player fimagewidth"), qint64(ImageWidth));
            vo::debuglog::value(QStringLiteral("<!!> Player fimageheight"), qint64(ImageHeight));
            QString why;
            if (!fdecoder || !fdecoder->open(&why)) {
                vo::debuglog::error(QStringLiteral("zqvideostreamplayerobj.start FAILED"), why);
                VideoBuffer->Close();
                return false;
            }
            fstarted = true;
            startreadthread();
        } else {
            fstarted = true;
            framestreamer->activate(false);
        }
        debug(QStringLiteral("zqvideostreamplayerobj.start - STARTED"));
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("start [") + step + QStringLiteral("]"), e);
        return false;
    }
}

void zqvideostreamplayerobj::startreadthread()
{
    // Cleared even when no thread is made: otherwise a direct call of VideoPIAReadPacket would end
    // at once with -1.
    freadthreadstop = false;
    if (ReadThread)
        avideoplayback::startreadthread();
}

void zqvideostreamplayerobj::decodepacket(const char* packet, int length)
{
    decodeandshow(packet, length);
}

// ---------------------------------------------------------------- reading

int zqvideostreamplayerobj::VideoPIAReadPacket(char* buffer, int size)
{
    // 1: the countdown that offers CurrentFrame one call after the first frame
    countdownfirstframe();
    // 2: stopping
    if (fstopping || fshutdown || fonhold || freadthreadstop) {
        vo::debuglog::message(QStringLiteral("VideoPIAReadPacket Ready to stop"));
        if (!fplaystopped) {
            vo::debuglog::message(QStringLiteral("VideoPIAReadPacket Run Stop Flag"));
            fplaystopped = true;
            freadthreadstop = true;
        }
        return -1;
    }
    // From here to the return the pass counts as busy, its waits included. pause and the
    // destructor wait for this flag to clear, which is why they wake the pacing first.
    avideobusyflag busy(*this, videoreadbusy);
    // 4: held, pending or ended: redraw from the cache or idle
    const int held = heldpass(buffer, size);
    // Zero or more means that heldpass has dealt with the call, by a replayed key frame or an idle
    // wait. It takes freadlock itself, so it has to run before the pass below locks it.
    if (held >= 0)
        return held;

    // 5: one pass under the stream's counter lock
    // Shared: the players of one stream read at once; closed only while the
    // stream empties the buffer.
    std::shared_lock<std::shared_mutex> control;
    if (videofilecontrol) {
        // Tried, not waited for: while the stream holds the lock to empty the buffer, the reader
        // idles in a wait that commands can break and comes back with 0.
        control = std::shared_lock<std::shared_mutex>(*videofilecontrol, std::try_to_lock);
        if (!control.owns_lock()) {
            idlewait(idlewaitms);
            return 0;
        }
    }
    int result = 0;
    bool readytowait = true;
    {
        // Held for the whole pass, pacing waits included. changeplayposition calls wakepacing
        // before it takes this lock, or it could sit through a frame's full delay.
        std::lock_guard pass(freadlock);
        // Goes on until a video frame fills buffer: audio and GPS frames are handed over on the
        // way, and a frame that videoframe passes over leaves result at 0.
        while (result == 0 && !fstopping && !freadthreadstop) {
            fbufferendposition = VideoBuffer->ReadPosition();
            // Taken before the read: a frame written after it ends the wait below.
            const std::uint64_t seen = datacount();
            if (!VideoBuffer->readnextframe(*VideoFrame)) {
                // A failed read alone may only mean that the next frame is not written yet. The
                // end is declared when the stream is finished too and the read position has
                // reached its last data. feof then makes later passes hold in heldpass, so OnEOF
                // is not called again until feof is cleared.
                zqvideostreamobj* s = owner();
                if (VideoFrame->eof && s && s->EOF_ && VideoBuffer->ReadPosition() >= s->LastDataPosition()
                    && !feof) {
                    aMSDNDateStructure end;
                    {
                        std::lock_guard g(ftimelock);
                        flastplayframetime = fbufferendtime;
                        end = fbufferendtime;
                    }
                    vo::debuglog::message(QStringLiteral("EOF REACHED ") + playerclocktext(end));
                    feof = true;
                    if (OnEOF)
                        OnEOF(this);
                }
                datawait(eofwaitms, seen);
                // The wait above stands in for the one in endpass, which would otherwise come on
                // top.
                readytowait = false;
                break;
            }
            fbufferfullsize = VideoBuffer->ReadPosition();
            zqvideofileframe& f = *VideoFrame;
            framereceived(f);
            if (DebugActive)
                vo::debuglog::value(QStringLiteral("*** FRAME NO"), qint64(f.frameserialno));
            if (f.frametype <= 2) {
                const std::int64_t framems = videoframemilliseconds(f.MSDNTime);
                // A frame five seconds or more behind the stream's last is
                // paced even without the time buffering.
                bool behind = false;
                std::int64_t pts = framems;
                if (zqvideostreamobj* s = owner()) {
                    // Integer division sets the limit: 5000 ms behind gives 5 and is paced, 4999
                    // gives 4 and is not.
                    behind = (videoframemilliseconds(s->LastFrameTime()) - framems) / 1000 >= 5;
                    // The stamp counts from the stream's start: a frame at 12500 in a stream begun
                    // at 10000 gets 2500. Without an owner it stays the absolute time.
                    pts = framems - videoframemilliseconds(s->VideoStartTime());
                }
                if (videoframe(f, pts, ftimesyncbuffering || behind, buffer, size, result) && livestream())
                    owner()->setlastliveposition(f.frameendposition);
            } else if (f.frametype == 3) {
                if (audioframeproc)
                    audioframeproc(this, f);
            } else if (f.frametype >= 4 && f.frametype <= 6) {
                if (gpsframeproc)
                    gpsframeproc(this, f);
            }
        }
    }
    // Both locks are free before the wait in endpass, so the stream can empty the buffer and a
    // seek can move the read position meanwhile.
    if (control.owns_lock())
        control.unlock();
    // 6: after the pass
    endpass(readytowait);
    return result;
}

void zqvideostreamplayerobj::framereceived(zqvideofileframe& f)
{
    if (!OnFrameReceived || !f.valid || fstopping || fshutdown)
        return;
    // Rewound before and after the callback, since a handler that reads the data would leave the
    // position where it stopped for the audio or GPS handler that follows.
    f.framedata->seek(0);
    OnFrameReceived(f);
    f.framedata->seek(0);
}

// Handles at most one frame for each timer call. freadlock covers just the read, so the handlers
// run without it. With LimitedIframe above 0, key frames spaced by that many seconds and frames of
// type 4 go on; the others are dropped.
void zqvideostreamplayerobj::sendframedata()
{
    try {
        if (fstopping || fshutdown || fonhold)
            return;
        zqvideofileframe& f = *VideoFrame;
        {
            std::lock_guard pass(freadlock);
            if (!VideoBuffer->readnextframe(f) || !f.valid)
                return;
        }
        framereceived(f);
        const std::uint16_t limit = LimitedIframe;
        if (f.frametype == 0) {
            std::lock_guard g(ftimelock);
            if (limit > 0 && flastiframetime.Date != 0) {
                const double seconds = zqdecimalsecondsbetween(f.MSDNTime, flastiframetime);
                // Rounding decides near the limit: with 10, a key frame 9.4 s after the last
                // becomes 9 and is dropped, 9.6 s becomes 10 and passes. The absolute value lets a
                // jump back in time pass in the same way.
                if (std::nearbyint(std::fabs(seconds)) < limit)
                    return;
            }
            flastiframetime = f.MSDNTime;
        } else if (f.frametype != 4 && limit > 0) {
            return;
        }
        // The position of the key frame itself is kept, not its end, so a later openbuffer begins
        // with that key frame.
        if (f.frametype == 0 && livestream())
            owner()->setlastliveposition(f.frameposition);
        if (OnVideFrameRX) {
            f.framedata->seek(0);
            OnVideFrameRX(f);
        }
        if (f.frametype >= 4 && f.frametype <= 6) {
            const std::uint32_t date = date2int(f.MSDNTime.Date);
            {
                // This limit affects gpsframeproc alone, as OnVideFrameRX has had the frame by
                // now. A stored time of 0 means that no GPS frame is on record. The lock ends
                // before the handler is called.
                std::lock_guard g(ftimelock);
                const std::uint16_t glimit = flimitedgpsframe;
                if (glimit > 0 && flastgpsframetime != 0
                    && zqsecondsbetween(int2date(flastgpsframetime), f.MSDNTime.Date) < glimit)
                    return;
                flastgpsframetime = date;
            }
            if (gpsframeproc) {
                f.framedata->seek(0);
                gpsframeproc(this, f);
            }
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("sendframedata"), e);
    }
}

// ---------------------------------------------------------------- seeking, stopping

void zqvideostreamplayerobj::changeplayposition(std::uint32_t psecondsfromstart)
{
    try {
        wakepacing();
        zqvideostreamobj* s = owner();
        if (!s)
            return;
        const TDateTime target = int2date(s->StartTime) + double(psecondsfromstart) / 86400.0;
        {
            std::lock_guard g(ftimelock);
            flastplayframetime = aMSDNDateStructure{target, 0};
            // The next frame is paced against the target; measured from the old place, a jump back
            // or far ahead would cost a 500 ms wait.
            fbufferendtime = aMSDNDateStructure{target, 0};
        }
        feof = false;
        const TDateTime bufferstart = int2date(s->BufferRequestDate());
        const TDateTime last = s->LastFrameTime().Date;
        // The stream itself has to move when nothing is buffered yet or the target lies before or
        // after what the buffer holds. The player is then stopped, but fplaying stays set, so
        // startstreaming can start it again when new data begins. Inside the buffered range only
        // the read position moves.
        if (!s->StreamToBufferStarted() || target < bufferstart || target > last) {
            vo::debuglog::value(QStringLiteral("changeplayposition StreamToBufferStarted"),
                                qint64(s->StreamToBufferStarted()));
            vo::debuglog::value(QStringLiteral("changeplayposition dt"), QString::number(target, 'f', 6));
            vo::debuglog::value(QStringLiteral("changeplayposition BufferStartTime"),
                                QString::number(bufferstart, 'f', 6));
            vo::debuglog::value(QStringLiteral("changeplayposition LastFrameTime"), QString::number(last, 'f', 6));
            if (fplaying) {
                stop();
                s->resetbuffer();
            }
            s->jumptoposition(psecondsfromstart);
        } else {
            const std::int64_t secs = zqsecondsbetween(target, bufferstart);
            const std::uint64_t pos = s->findposition(std::uint32_t(std::max<std::int64_t>(0, secs)));
            std::lock_guard pass(freadlock);
            if (pos == 0)
                VideoBuffer->gotostart();
            else
                VideoBuffer->gotoposition(pos);
        }
        // Cleared after the move: while it is set, heldpass holds the reader and videoframe
        // records no frame times over the target.
        fresetpending = false;
    } catch (const std::exception& e) {
        report(QStringLiteral("changeplayposition"), e);
    }
}

void zqvideostreamplayerobj::stop(bool)
{
    stop();
}

// The reading thread is joined before freadlock is taken, because its last pass needs that lock to
// finish; decoder and buffer are closed after that. playlock spans it all, so start cannot open
// the buffer halfway through. fplaying is untouched, so start is still allowed after a bare stop.
void zqvideostreamplayerobj::stop()
{
    try {
        fresetpending = false;
        wakepacing();
        std::lock_guard g(playlock);
        if (!fstarted)
            return;
        vo::debuglog::message(QStringLiteral("zqvideostreamplayerobj stop"));
        fplaystopped = true;
        if (fplayermode == vspmplay) {
            stopreadthread();
            std::lock_guard pass(freadlock);
            if (fdecoder)
                fdecoder->close();
        } else if (framestreamer) {
            framestreamer->setactive(false);
            framestreamer->waitfornotbusy();
        }
        {
            std::lock_guard pass(freadlock);
            VideoBuffer->Close();
        }
        fstarted = false;
    } catch (const std::exception& e) {
        report(QStringLiteral("stop"), e);
    }
}

// Ends the reading but keeps the buffer open at its position and the decoder as it is, so restart
// goes on from there. This differs from fpauseflag, under which the thread keeps running and
// heldpass answers redraws.
void zqvideostreamplayerobj::pause()
{
    try {
        if (!fstarted)
            return;
        const auto stamp = [] { return QTime::currentTime().toString(QStringLiteral("mm:ss.zzz")); };
        vo::debuglog::message(stamp() + QStringLiteral(" Player pause A"));
        fplaystopped = true;
        fonhold = true;
        wakepacing();
        vo::debuglog::message(stamp() + QStringLiteral(" Player pause B"));
        if (fplayermode == vspmplay) {
            stopreadthread();
        } else if (framestreamer) {
            framestreamer->setactive(false);
            framestreamer->waitfornotbusy();
        }
        vo::debuglog::message(stamp() + QStringLiteral(" Player pause C"));
        waitfornotbusy();
        vo::debuglog::message(stamp() + QStringLiteral(" Player pause D"));
    } catch (const std::exception& e) {
        report(QStringLiteral("pause"), e);
    }
}

void zqvideostreamplayerobj::restart(quintptr handle)
{
    try {
        const auto stamp = [] { return QTime::currentTime().toString(QStringLiteral("mm:ss.zzz")); };
        vo::debuglog::message(stamp() + QStringLiteral(" Player Restart A"));
        // Hold and window are set before the thread starts: with fonhold still true its first read
        // would return -1 and end it, and pictures go to the window in fclienthandle.
        fonhold = false;
        fclienthandle = handle;
        vo::debuglog::message(stamp() + QStringLiteral(" Player Restart B"));
        if (fstarted) {
            fplaystopped = false;
            if (fplayermode == vspmplay) {
                vo::debuglog::message(stamp() + QStringLiteral(" Player Restart C"));
                startreadthread();
            } else if (framestreamer) {
                framestreamer->activate(false);
            }
        }
        vo::debuglog::message(stamp() + QStringLiteral(" Player Restart D"));
    } catch (const std::exception& e) {
        report(QStringLiteral("restart"), e);
    }
}

bool zqvideostreamplayerobj::waitfornotbusy()
{
    return waitnotbusy();
}
