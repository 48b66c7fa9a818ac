#pragma once
// The player of one display window of a video stream. It reads the stream's
// buffer file on a thread of its own and either (play mode) paces the video
// frames to their time stamps, decodes them, burns in mirror and on-screen
// data and shows the picture on the window's surface, or (stream mode, for
// limited live) hands frames to a callback at a limited rate without decoding.
// Audio and GPS frames go to the stream in both modes.

#include "video/engine/videofunc_overlay.h"
#include "video/engine/videofunc_playback.h"
#include "video/engine/videofunc_stream.h"

#include "data/gen3func.h"
#include "foundation/GISFunc.h"
#include "foundation/strfunc_dates.h"
#include "foundation/threadfunc_locks.h"

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;
class TStopWatch;
class avideodecoder;
class avideoframepacer;
class tsimpletimethread;
class zqcardinalmoveaverageobject;
class zqvideofileframe;
class zqvideostreamfileobject;

class zqvideostreamplayerobj;
using avideoprocessframeproc = std::function<void(zqvideostreamplayerobj* sender, zqvideofileframe& videoframe)>;
using avideoframeproc = std::function<void(zqvideofileframe& videoframe)>;
using avideoplayernotify = std::function<void(zqvideostreamplayerobj* sender)>;

class zqvideostreamplayerobj : public avideostreamplayer, public avideoplayback
{
public:
    explicit zqvideostreamplayerobj(const creation& c);
    ~zqvideostreamplayerobj() override;

    // The factory the stream objects use (fills the stream's player factory).
    static avideoplayerfactory factory();

    // ---- what the stream asks of every player
    void startstreaming() override;
    void stop(bool wait) override;
    void ShutDown() override { fshutdown = true; wakepacing(); }
    bool waitfornotbusy() override;
    void settrackingrecord(const apositionrecord& r) override { setpositionrecord(r); }
    apositionrecord trackingrecord() const override;

    // ---- operations
    void setplayermode(zqvideostreamplayermode mode);
    void setframerate(double value);
    void setmirrorimage(bool value);
    void settrackinfoflag(bool value);
    void setpause(bool value) { fpauseflag = value; }
    void setredrawflag(bool value);
    void setlocalfile(bool value);
    void setlimitediframe(std::uint16_t value);
    void setlimitedgpsframe(std::uint16_t value);
    // The last picture shown, once the call after the first delivered frame
    // has run; a null image otherwise.
    QImage getcurrentframe() const;
    std::uint64_t getfilesize() const;
    bool startplay();
    void stopplay();
    bool startreplay();
    bool startlocalplay();
    bool startexternalplay();
    bool start();
    void stop();
    void pause();
    void restart(quintptr handle);
    void changeplayposition(std::uint32_t psecondsfromstart);
    void setcreensize(QPoint size);
    void setpositionrecord(const apositionrecord& record);

    // The reading step: one packet (8-byte little-endian time stamp, then the
    // frame) into buffer; its length, 0 for nothing now, -1 to end the input.
    int VideoPIAReadPacket(char* buffer, int size);
    // One pass of stream mode.
    void sendframedata();

    // ---- properties
    bool Ready() const { return fready.load(); }
    bool Started() const { return fstarted.load(); }
    bool Playing() const { return fplaying.load(); }
    zqvideostreamplayermode PlayerMode() const { return fplayermode; }
    bool Onhold() const { return fonhold.load(); }
    bool EOF_() const { return feof.load(); }
    void setEOF(bool value) { feof = value; }
    quintptr DisplayHandle() const { return fclienthandle.load(); }
    bool MirrorImage() const { return fmirrorimage.load(); }
    bool TrackInfoDisplay() const { return ftrackinfodisplay.load(); }
    zqtrackinfoposition TrackInfoPosition() const { return ftrackinfoposition.load(); }
    void setTrackInfoPosition(zqtrackinfoposition value) { ftrackinfoposition = value; }
    zqtrackinfoselectset TrackingInfoObjects() const;
    void setTrackingInfoObjects(zqtrackinfoselectset value);
    tcoordformat CoOrdFormat() const { return fcoordformat.load(); }
    void setCoOrdFormat(tcoordformat value) { fcoordformat = value; }
    ameasureformat MeasureFormat() const { return fmeasureformat.load(); }
    void setMeasureFormat(ameasureformat value) { fmeasureformat = value; }
    QString TrackingStatus() const;
    bool paused() const { return fpauseflag.load(); }
    void setGetSingleFrame(bool value) { fsingleframe = value; wakepacing(); }
    void setGetAllSingleFrame(bool value) { fsingleallframe = value; wakepacing(); }
    std::uint16_t IgnoreTimeBuffering() const { return fignoretimebuffering.load(); }
    void setIgnoreTimeBuffering(std::uint16_t ms) { fignoretimebuffering = ms; }
    bool ResetPending() const { return fresetpending.load(); }
    void setResetPending(bool value) { fresetpending = value; }
    QString BufferFileName() const;
    void setBufferFileName(const QString& name);
    bool FirstFrameProcessed() const { return ffirstframeprocessed.load() == 0; }
    bool FirstFramePlayed() const { return ffirstframeplayed.load(); }
    aMSDNDateStructure VideoStartTime() const;
    std::uint64_t LastFramePosition() const { return fbufferendposition.load(); }
    std::uint64_t CurrentDataPosition() const { return fbufferfullsize.load(); }
    std::uint16_t LimitedGPSframe() const { return flimitedgpsframe.load(); }

    // ---- callbacks (set before start)
    // Every new whole second of played video / the end played; reading thread.
    avideoplayernotify OnTimeTick, OnEOF;
    // Once per start, queued to the main thread with FirstFrameContext (the
    // owner) as receiver: dropped when the owner is gone.
    avideoplayernotify OnFirstFrame;
    QPointer<QObject> FirstFrameContext;
    avideoprocessstatus OnProcessTrackingStatus;
    // Stream mode: every passed frame, on the streamer thread.
    avideoframeproc OnVideFrameRX;
    // Every frame read from the buffer, in either mode and before any limit,
    // on the player's thread (the reading thread or the streamer).
    avideoframeproc OnFrameReceived;

    // False: start opens the buffer and the decoder but starts no reading
    // thread; the caller drives VideoPIAReadPacket and decodepacket itself.
    bool ReadThread = true;
    // Decodes one packet of VideoPIAReadPacket and shows its pictures.
    void decodepacket(const char* packet, int length);
    // Tests: the decoder counts as missing ("Unable to load FFMPEG Dlls at ").
    static void setdecoderunavailable(bool value);

protected:
    int readpacket(char* buffer, int size) override { return VideoPIAReadPacket(buffer, size); }
    avideooverlaysettings showsettings() const override;
    void showfault(const QString& step, const QString& message) const override;
    void firstframe() override;
    void timetick() override;
    void firstdata(const aMSDNDateStructure& ft) override;
    avideodatasignal* datasignal() const override { return avideostreamplayer::datasignal.get(); }

private:
    void report(const QString& operation, const std::exception& e) const;
    void writeerror(const QString& text) const;
    void debug(const QString& text) const;
    bool openbuffer();
    bool startpacedplay(bool checkeof, const QString& operation);
    void startreadthread();
    void framereceived(zqvideofileframe& f);
    zqvideostreamobj* owner() const { return fcreation.owner; }
    bool livestream() const;

    std::atomic<bool> fplaystopped{false}, fonhold{false};
    zqvideostreamplayermode fplayermode = vspmplay;
    std::atomic<bool> fready{false}, fstarted{false}, fplaying{false};
    // The stream accepted this player's live startplay and has not had its stopplay.
    std::atomic<bool> fcountedplay{false};
    std::atomic<int> fscreenwidth{0}, fscreenheight{0};

    std::atomic<bool> fmirrorimage{false}, ftrackinfodisplay{false};
    std::atomic<zqtrackinfoposition> ftrackinfoposition{tiprightbottom};
    std::atomic<std::uint8_t> ftrackinginfoobjects{1u << tisstatus};
    std::atomic<tcoordformat> fcoordformat{cfdegree};
    std::atomic<ameasureformat> fmeasureformat{mfmetric};
    mutable std::mutex ftracklock;
    apositionrecord ftrackingrecord;
    QString fstatustext;

    std::atomic<bool> ftimesyncbuffering{false};
    std::atomic<std::uint16_t> flimitedgpsframe{0};
    std::uint16_t fappliedlimit = 0; // the I-frame limit the setter's rules were applied to

    aMSDNDateStructure flastiframetime, fbufferstarttime; // under ftimelock
    std::uint32_t flastgpsframetime = 0;
    std::atomic<std::uint64_t> fbufferendposition{0}, fbufferfullsize{0};

    std::unique_ptr<zqvideostreamfileobject> VideoBuffer;
    std::unique_ptr<zqvideofileframe> VideoFrame;
    std::unique_ptr<tsimpletimethread> framestreamer;
};
