#pragma once
// What the two players of the own format (a stream's window player and the
// stored file player) share in play mode: the reading thread that hands
// packets to the decoder, the redraw of the last key frame while playback is
// held, the step of one video frame (single frames, pacing to the frames'
// own times, ignoring the time buffering, the packet and the key-frame
// cache) and the decode-and-show step (overlay, the current picture, the
// window's surface). Each player keeps its own reading pass around these
// steps: where its frames come from, its end of input, audio and GPS.

#include "video/engine/videofunc_overlay.h"

#include "foundation/strfunc_dates.h"
#include "foundation/threadfunc_locks.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;
struct AVFrame;
class avideodecoder;
class avideoframepacer;
class zqvideofileframe;
struct avideodatasignal;

struct avideobusyflag;

class avideoplayback
{
    friend struct avideobusyflag;

public:
    // ---- seams: the pacing clock (ms) and wait; empty: the steady clock and
    // a wait on the command event (woken by every command)
    std::function<std::int64_t()> pacingclock;
    std::function<void(int ms)> pacingwaiter;
    // Watches every packet handed to the decoder (time stamp, frame type).
    std::function<void(std::int64_t pts, std::uint8_t frametype)> OnPacket;
    // The idle waits of the reading step: held, at the end of input, after a pass.
    int idlewaitms = 250, eofwaitms = 25, breathwaitms = 15;

    std::uint64_t PicturesShown() const { return fpicturesshown.load(); }
    // The CPU time the reading thread (read, decode and show) has used since
    // it started; zero when none runs.
    std::chrono::nanoseconds ReadThreadCPUTime() const;
    // The stamp of the last frame read and of the last frame shown.
    aMSDNDateStructure LastFrameTime() const;
    aMSDNDateStructure LastPlayFrameTime() const;

protected:
    // showstep names the drawing step in failure texts.
    explicit avideoplayback(QString showstep);
    virtual ~avideoplayback(); // the owner has stopped the reading thread
    avideoplayback(const avideoplayback&) = delete;
    avideoplayback& operator=(const avideoplayback&) = delete;

    // ---- what each player supplies
    // One reading pass: a packet (8-byte little-endian stamp in ms, then the
    // frame) into buffer; its length, 0 for nothing now, -1 to end the input.
    virtual int readpacket(char* buffer, int size) = 0;
    // The overlay of the next picture shown.
    virtual avideooverlaysettings showsettings() const = 0;
    // A failure of the drawing step stepname or of the step itself.
    virtual void showfault(const QString& step, const QString& message) const = 0;
    // The first frame of a start was let through; the new whole second played.
    virtual void firstframe() {}
    virtual void timetick() {}
    // The first video frame of a start (before any pacing).
    virtual void firstdata(const aMSDNDateStructure&) {}

    // ---- the steps
    // Runs call on context's thread, unless this player is gone by then.
    void queuewhilealive(QObject* context, std::function<void()> call) const;
    void wakepacing();
    void idlewait(int ms);
    // The wait at the end of the input: up to ms, ended by a command as the
    // idle wait is, and by a frame written after the count seen was taken
    // (datacount). Without a frames-written signal it is the idle wait.
    void datawait(int ms, std::uint64_t seen);
    std::uint64_t datacount() const;
    // The frames-written signal of the input, if it has one.
    virtual avideodatasignal* datasignal() const { return nullptr; }
    // The countdown that offers the current picture one call after the first frame.
    void countdownfirstframe();
    // While paused (and no single frame asked), pending or at the end: a
    // redraw asked replays the cached key frame into buffer; else an idle
    // wait. -1 when playback is not held.
    int heldpass(char* buffer, int size);
    // A video frame (type 0..2) of the pass as packet pts: false when it is
    // passed over (a single frame that is not a key frame, a frame that
    // ignoring the time buffering drops, one too large), true with length
    // set once it is in buffer. paced: the frames' own gaps are waited.
    bool videoframe(zqvideofileframe& f, std::int64_t pts, bool paced, char* buffer, int size, int& length);
    // The same judgement on a frame's header alone, before its data is read:
    // true for a video frame that videoframe will pass over as a single
    // frame that is not a key frame or as one that ignoring the time
    // buffering drops. A frame whose data was stepped over is always passed
    // over by videoframe, should a setting change in between.
    bool passesover(const zqvideofileframe& f) const;
    // The end of a pass. A single-frame step is ended by the frame that
    // answers it (videoframe), never by a pass that found none.
    void endpass(bool readytowait);
    // Decodes one packet of readpacket and shows its pictures.
    void decodeandshow(const char* packet, int length);
    // full: the decoded frame of a picture made smaller than it, or null.
    void showpicture(QImage& picture, std::shared_ptr<AVFrame> full);
    void startreadthread();
    // Asks the reading thread to end and joins it (not from itself).
    void stopreadthread();
    QImage currentpicture() const;
    // Waits (at most 5 s) until no read, decode or reading thread is busy.
    bool waitnotbusy() const;

    std::atomic<bool> fstopping{false}, fshutdown{false};
    std::atomic<bool> fpauseflag{false}, fredrawflag{false}, fsingleframe{false}, fsingleallframe{false};
    std::atomic<bool> fresetpending{false}, feof{false};
    std::atomic<std::uint16_t> fignoretimebuffering{0};
    std::atomic<bool> firstdatareceived{false}, ffirstframeplayed{false};
    std::atomic<std::uint8_t> ffirstframeprocessed{0};
    std::atomic<bool> videoreadbusy{false}, videohookbusy{false}, videoplaybusy{false};
    // The three busy flags are cleared under it, and waitnotbusy woken by fidle.
    mutable std::mutex fidlelock;
    mutable std::condition_variable fidle;
    void clearbusy(std::atomic<bool>& flag) const;
    std::atomic<bool> freadthreadstop{false};
    std::atomic<quintptr> fclienthandle{0};

    mutable std::mutex ftimelock;
    aMSDNDateStructure fbufferendtime, flastplayframetime;
    TDateTime flastframeseconds = 0;

    std::unique_ptr<avideoframepacer> fpacing;
    std::unique_ptr<avideodecoder> fdecoder;
    std::mutex freadlock; // one read pass, a decode, or a seek of the read position
    QByteArray lastIframedata;
    std::int64_t lastIFrameTime = 0;
    std::shared_ptr<bool> falive = std::make_shared<bool>(true);

    TILCriticalSection cmdTimelock, playlock;
    TILEvent cmdsleepevent{false, false};

private:
    void readloop();
    void drawoverlay(QImage& picture, const avideooverlaysettings& s) const;
    void DelayPlay(int ms);
    bool steppedover(const zqvideofileframe& f) const;
    // Ignoring the time buffering drops a frame that is not a key frame
    // within that many ms after the previous frame (previous, current: ms).
    bool bufferingdrops(std::uint8_t frametype, std::int64_t previous, std::int64_t current) const;

    const QString fshowstep;
    // The reading thread's packet: one thread at a time uses it (a start
    // joins a thread that has ended before it makes the next).
    std::unique_ptr<char[]> fpacket;
    std::thread freadthread;
    // A command came since the last pass began (under the signal's lock).
    bool fdatawake = false;
    std::atomic<bool> freadclockset{false};
    std::atomic<clockid_t> freadclock{0};
    mutable std::mutex fpicturelock;
    QImage fcurrentframe;
    std::shared_ptr<AVFrame> fcurrentfull;
    avideooverlaysettings fcurrentsettings;
    std::atomic<std::uint64_t> fpicturesshown{0};
};

// Sets a busy flag of a player for the life of a step.
struct avideobusyflag
{
    const avideoplayback& p;
    std::atomic<bool>& f;
    avideobusyflag(const avideoplayback& player, std::atomic<bool>& flag) : p(player), f(flag) { f = true; }
    ~avideobusyflag() { p.clearbusy(f); }
    avideobusyflag(const avideobusyflag&) = delete;
    avideobusyflag& operator=(const avideobusyflag&) = delete;
};
