#pragma once
// The player of one stored file of the program's own format: it plays the
// file into a window (paced to the frames' own times, with mirror, logo and
// the on-screen data of the file's GPS frames) and converts a span of the
// same file into a common format through a second read handle, so playback
// and a conversion run side by side. A video server file is converted into
// the own format on loading and that copy is played and deleted afterwards.

#include "video/engine/videofunc_overlay.h"
#include "video/engine/videofunc_playback.h"
#include "video/engine/videofunc_protocol.h"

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

class QFile;
class QObject;
class avideodecoder;
class avideoframepacer;
class avideoexportencoder;
class zqvideofileframe;
class zqvideostreamfileobject;

class zqvideofileplayerobj;
using avideofileplayernotify = std::function<void(zqvideofileplayerobj* sender)>;
using avideofileframeproc = std::function<void(zqvideofileplayerobj* sender, zqvideofileframe& frame)>;

// The export formats of startconvert; 5 is known to the table but writes nothing.
enum avideoexportformat : std::uint8_t {
    vefmp4 = 0,
    vefflv = 1,
    vefwebm = 2,
    vefwmv = 3,
    vefgif = 4,
};

// The extension (".mp4") of a format, empty for an unknown one.
QString videoexportextension(std::uint8_t format);
// The size text of a size index ("352x240", "704x576"); empty for size 0,
// which converts at the file's own decoded size.
QString videoexportsizetext(std::uint8_t size);
// The encoder's output options of a format at a size text, empty for an unknown format.
QString videoexportoutputoptions(std::uint8_t format, const QString& sizetext);
// The fixed input options of every conversion task.
QString videoexportinputoptions();

class zqvideofileplayerobj : public avideoplayback
{
public:
    zqvideofileplayerobj(avideoerrorwrite verrlog, const QString& pscratchpath, const QString& pdllpath,
                         const QString& psdlpath, quintptr pclient);
    ~zqvideofileplayerobj() override;
    zqvideofileplayerobj(const zqvideofileplayerobj&) = delete;
    zqvideofileplayerobj& operator=(const zqvideofileplayerobj&) = delete;

    // ---- the loaded file
    void loadvideofile(const QString& playfilename);
    void closevideofile();
    bool start();
    void stop();
    void restart(quintptr handle);
    void changeplayposition(std::uint32_t psecondsfromstart);
    std::uint64_t findposition(std::uint32_t seconds);

    // ---- display settings
    void setmirrorimage(bool value);
    void settrackinfoflag(bool value);
    void setlogoflag(bool value);
    void setframerate(double value);
    void setpause(bool value) { fpauseflag = value; wakepacing(); }
    void setredrawflag(bool value) { fredrawflag = value; wakepacing(); }
    void setlocalfile(bool value) { flocalfile = value; }
    void setcreensize(QPoint size) { fscreensize = size; }
    QImage getcurrentframe() const;
    // Waits (at most 5 s for each) until playback is not busy and a conversion
    // told to end (cancelled, or the player stopping) has completed.
    bool waitfornotbusy();
    void resetOSD();
    void setpositionrecord(const apositionrecord& record);
    void setencoderpositionrecord(const apositionrecord& record);

    // ---- conversion of a span (videofunc_export.cpp)
    bool startconvert(std::uint8_t pfileformat, std::uint8_t pvideosize, std::uint32_t pstartdate,
                      std::uint32_t pendtime);
    void cancelconvert() { fencodeloop = false; }
    bool ConvertBusy() const { return fconvertbusy.load(); }
    QString ConvertedFile() const;
    bool ConvertSuccessful() const { return fencodesuccessful.load(); }
    aMSDNDateStructure LastEncodeFrameTime() const;
    apositionrecord EncoderTrackingRecord() const;
    QString EncoderStatusText() const;

    // ---- properties
    bool Ready() const { return fready.load(); }
    bool Started() const { return fstarted.load(); }
    bool EOF_() const { return feof.load(); }
    bool FileIsLoaded() const { return ffileloaded.load(); }
    QString LastError() const;
    QString BufferFileName() const;
    quintptr DisplayHandle() const { return fclienthandle.load(); }
    std::uint32_t StartTime() const { return fstarttime; }
    std::uint32_t EndTime() const { return fendtime; }
    std::uint8_t Channel() const { return fchannel; }
    aMSDNDateStructure FileStartTime() const { return ffilestarttime; }
    aMSDNDateStructure FileEndTime() const { return ffileendtime; }
    // The file's asset details: set by the owner before a load (they name a
    // converted server file), read back from the loaded file's header.
    std::uint32_t AssetID = 0, OrgID = 0, DeviceID = 0;
    QString AssetName, Orgname, UnitID;
    double Framerate = 25.0;
    bool MirrorImage() const { return fmirrorimage.load(); }
    bool TrackInfoDisplay() const { return ftrackinfodisplay.load(); }
    bool LogoDisplay() const { return flogodisplay.load(); }
    zqtrackinfoposition TrackInfoPosition() const { return ftrackinfoposition.load(); }
    void setTrackInfoPosition(zqtrackinfoposition value) { ftrackinfoposition = value; fredrawflag = true; }
    zqtrackinfoposition LogoPosition() const { return flogoposition.load(); }
    void setLogoPosition(zqtrackinfoposition value) { flogoposition = value; fredrawflag = true; }
    zqtrackinfoselectset TrackingInfoObjects() const { return zqtrackinfoselectset(ftrackinginfoobjects.load()); }
    void setTrackingInfoObjects(zqtrackinfoselectset value) { ftrackinginfoobjects = value.bits; }
    tcoordformat CoOrdFormat = cfdegree;
    ameasureformat MeasureFormat = mfmetric;
    apositionrecord TrackingRecord() const;
    QString TrackingStatus() const;
    bool paused() const { return fpauseflag.load(); }
    void setGetSingleFrame(bool value) { fsingleframe = value; wakepacing(); }
    void setGetAllSingleFrame(bool value) { fsingleallframe = value; wakepacing(); }
    bool GetSingleFrame() const { return fsingleframe.load(); }
    std::uint16_t IgnoreTimeBuffering() const { return fignoretimebuffering.load(); }
    void setIgnoreTimeBuffering(std::uint16_t ms) { fignoretimebuffering = ms; wakepacing(); }
    bool ResetPending() const { return fresetpending.load(); }
    void setResetPending(bool value) { fresetpending = value; }
    void setRefreshImage(bool value) { setredrawflag(value); }
    bool FirstFrameProcessed() const { return ffirstframeprocessed.load() == 0; }
    bool FirstFramePlayed() const { return ffirstframeplayed.load(); }
    std::uint64_t CurrentDataPosition() const { return fcurrentposition.load(); }
    bool LocalFile() const { return flocalfile.load(); }
    // Logo images, the caller's (may stay null).
    const QImage* SmallLogo = nullptr;
    const QImage* MediumLogo = nullptr;
    const QImage* LargeLogo = nullptr;

    // ---- callbacks (set before a load)
    // Every new whole second played / the end of the file; the reading thread.
    avideofileplayernotify OnTimeTick, OnEOF;
    // Once per start, queued to the main thread with CallbackContext as receiver.
    avideofileplayernotify OnFirstFrame;
    avideoprocessstatus OnProcessTrackingStatus;
    avideofileframeproc AudioFrameProc;
    // Progress: once for each new second of encoded video, on the encoder's thread.
    avideofileplayernotify OnConvertStatus;
    // The end of every conversion that started, queued to the main thread with
    // CallbackContext as receiver (sender null); dropped once that is gone.
    avideofileplayernotify OnConvertCompleted;
    QPointer<QObject> CallbackContext;

    // Tests: called on the encoder's thread at the end of a conversion, just
    // as it reads OnConvertCompleted, with whether that is still set.
    std::function<void(bool completionset)> OnCompletionRead;

    // Tests: the decoder counts as missing.
    static void setdecoderunavailable(bool value);
    // Slice threads of the decoder from the next start, and of the
    // conversion's decoder from the next conversion; 0 (the default): as
    // many as the machine has cores. A caller playing many short files one
    // after another (a fuzz run) sets 1 to not start a pool for every start.
    void setdecoderthreads(int count);
    // The decoders of playback and of conversion keep their codec contexts
    // from start to start (avideodecoder::setkeepcontext); off by default.
    void setkeepdecodercontexts(bool keep);
    // The index file of the loaded file (tests).
    QString IndexFileName() const { return findexfilename; }
    // Bytes playback read from the loaded file (tests).
    std::uint64_t FileBytesRead() const;

    // The reading step: one packet (8-byte little-endian stamp in ms, then the
    // frame) into buffer; its length, 0 for nothing now, -1 to end the input.
    int VideoPIAReadPacket(char* buffer, int size);
    // The encoder's reading step (same packet form).
    int encoderPIAReadPacket(char* buffer, int size);

protected:
    int readpacket(char* buffer, int size) override { return VideoPIAReadPacket(buffer, size); }
    avideooverlaysettings showsettings() const override { return overlaysettings(false); }
    void showfault(const QString& step, const QString& message) const override;
    void firstframe() override;
    void timetick() override;

private:
    void report(const QString& operation, const std::exception& e) const;
    void writeerror(const QString& text) const;
    bool openandstart();
    avideooverlaysettings overlaysettings(bool encoder) const;
    void takegpsframe(zqvideofileframe& frame, bool encoder);
    void deleteconvertedcopy();
    // videofunc_export.cpp
    void videopiaReadClose();
    void videoencoderVideoHook(QImage& picture);

    avideoerrorwrite ferrorproc;
    QString fscratchpath, fdllpath, fsdlpath;
    std::atomic<bool> fplaystopped{false};
    std::atomic<bool> fready{false}, fstarted{false}, ffileloaded{false};
    std::atomic<bool> flocalfile{false};
    QPoint fscreensize;

    std::atomic<bool> fmirrorimage{false}, ftrackinfodisplay{false}, flogodisplay{true};
    std::atomic<zqtrackinfoposition> ftrackinfoposition{tiprightbottom}, flogoposition{tipbottomleft};
    std::atomic<std::uint8_t> ftrackinginfoobjects{1u << tisstatus};
    mutable std::mutex ftracklock;
    apositionrecord ftrackingrecord, fencodertrackingrecord;
    QString fstatustext, fencoderstatus;

    aMSDNDateStructure flastencodeframetime, EncoderStartTime; // under ftimelock
    std::atomic<std::uint64_t> fcurrentposition{0};

    std::uint32_t fstarttime = 0, fendtime = 0;
    std::uint8_t fchannel = 99;
    aMSDNDateStructure ffilestarttime, ffileendtime;
    mutable std::mutex ferrorlock;
    QString ferrortext;
    QString fconvertedcopy; // a converted server file, deleted when replaced or freed

    QString findexfilename;
    std::unique_ptr<QFile> videobufferindex;
    std::unique_ptr<zqvideostreamfileobject> VideoBuffer;
    std::unique_ptr<zqvideofileframe> VideoFrame;
    // Frames playback passes over are stepped past unread.
    const std::function<bool(const zqvideofileframe&)> fpassover = [this](const zqvideofileframe& f) {
        return passesover(f);
    };

    // conversion
    std::unique_ptr<avideoexportencoder> FFEncoder;
    std::unique_ptr<zqvideostreamfileobject> EncoderBuffer;
    std::unique_ptr<zqvideofileframe> EncoderFrame;
    std::atomic<bool> fecoderready{false}, fconvertbusy{false}, fencodeloop{false}, fencodesuccessful{false};
    std::atomic<bool> Encoderstarttimestamp{false};
    std::uint32_t fencodeendstamp = 0, lastencodestatustime = 0;
    QString fencodedfile;
};
