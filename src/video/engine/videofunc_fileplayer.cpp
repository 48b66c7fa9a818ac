/*
 * Plays one stored video file and hands its frames to a decoder. loadvideofile checks the file's
 * leading name, converts a server file into a temporary copy, takes the times and asset details
 * from the headers, writes the position index to a scratch file and starts the player paused. From
 * then on the reading thread calls VideoPIAReadPacket, which turns video frames into packets and
 * passes audio and GPS frames to their own handlers. playlock guards starting and stopping,
 * freadlock guards VideoBuffer and its read position, and small locks guard times, texts and
 * errors. Where both are needed, playlock is taken before freadlock.
 */
#include "video/engine/videofunc_fileplayer.h"

#include "video/engine/videodecoder.h"
#include "video/engine/videofunc_convert.h"
#include "video/engine/videofunc_export.h"
#include "video/engine/videofunc_file.h"
#include "video/engine/videofunc_gps.h"
#include "video/engine/videofunc_pacing.h"
#include "video/engine/videosurface.h"

#include "data/videofileframe.h"
#include "platform/debuglog/debuglog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// Shared by every player in the process. openandstart looks at it on each start, so a change does
// not touch a player that is already running.
std::atomic<bool> fileplayerdecoderunavailable{false};

// The headers of an own file at the fixed data start (the magic already checked).
bool readfileplayerheaders(const QString& path, zqvideostreamfileheader& h, zqvideostreamdataheader& d)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(videostreamdatastart);
    // A file shorter than the fixed data start cannot hold both headers, so it is refused before
    // any byte is picked out of it.
    if (head.size() < videostreamdatastart)
        return false;
    // Little-endian 16-bit value from bytes 13 and 14: the bytes 0x34 0x12 give 0x1234. It must
    // equal the fixed data start, because the slices below are cut at positions counted from that
    // constant.
    const int start = std::uint8_t(head[13]) | (std::uint8_t(head[14]) << 8);
    if (start != videostreamdatastart)
        return false;
    h = readvideofileheaderbytes(head.mid(videostreamheaderstartposition, videostreamfileheadersize));
    // The data header ends exactly where the data begins, so its position is counted back from the
    // data start.
    d = readvideodataheaderbytes(head.mid(videostreamdatastart - videostreamdataheadersize, videostreamdataheadersize));
    return true;
}

} // namespace

void zqvideofileplayerobj::setdecoderthreads(int count)
{
    // Either object can be null when the constructor was cut short by an exception, hence both
    // checks.
    if (fdecoder)
        fdecoder->setthreadcount(count);
    if (FFEncoder)
        FFEncoder->decoderthreads = count;
}

void zqvideofileplayerobj::setkeepdecodercontexts(bool keep)
{
    if (fdecoder)
        fdecoder->setkeepcontext(keep);
    if (FFEncoder)
        FFEncoder->keepdecodercontext = keep;
}

void zqvideofileplayerobj::setdecoderunavailable(bool value)
{
    fileplayerdecoderunavailable = value;
}

zqvideofileplayerobj::zqvideofileplayerobj(avideoerrorwrite verrlog, const QString& pscratchpath,
                                           const QString& pdllpath, const QString& psdlpath, quintptr pclient)
    : avideoplayback(QStringLiteral("drawvideohook")), ferrorproc(std::move(verrlog)), fscratchpath(pscratchpath),
      fdllpath(pdllpath), fsdlpath(psdlpath)
{
    fclienthandle = pclient;
    // An exception in here is reported and not passed on, so the object can exist with some
    // members still null and fready false. The other methods test these pointers for that reason.
    try {
        QDir().mkpath(fscratchpath);
        VideoFrame = std::make_unique<zqvideofileframe>();
        EncoderFrame = std::make_unique<zqvideofileframe>();
        fdecoder = std::make_unique<avideodecoder>();
        QString why;
        // Only whether the decoder is there: one thread is enough for that,
        // and the starts open it with the threads it plays with.
        fdecoder->setthreadcount(1);
        const bool opened = fdecoder->open(&why);
        // Back to 0, the default of one thread per core, so that the later starts do not inherit
        // the single thread of this probe.
        fdecoder->setthreadcount(0);
        if (opened) {
            fdecoder->close(); // opened again by every start
            // Without this flag start() refuses to run, while the rest of the object stays usable
            // for its settings and error text.
            fready = true;
        } else {
            vo::debuglog::message(why);
            writeerror(QStringLiteral("Unable to load FFMPEG Dlls at ") + fdllpath);
        }
        FFEncoder = std::make_unique<avideoexportencoder>();
        if (avideoexportencoder::librariesloaded(&why))
            fecoderready = true;
        else
            writeerror(QStringLiteral("Unable to load Encoder FFMPEG Dlls at ") + fdllpath + QStringLiteral(" (")
                       + why + QStringLiteral(")"));
        // These callbacks capture this and can run on the encoder's thread, so the destructor has
        // to free FFEncoder before the buffer and frame that the conversion reads with.
        FFEncoder->OnReadPacket = [this](char* buffer, int size) { return encoderPIAReadPacket(buffer, size); };
        FFEncoder->OnReadClose = [this] { videopiaReadClose(); };
        FFEncoder->OnVideoHook = [this](QImage& picture) { videoencoderVideoHook(picture); };
        FFEncoder->OnVideoHookWanted = [this] { return overlaydraws(overlaysettings(true)); };

        // The name joins the current minute with the low 32 bits of this object's address as eight
        // hex digits, so that players created in the same minute get separate index files. An
        // address ending in 0A1B2C3D gives "_0A1B2C3D.vvi".
        findexfilename = fscratchpath + QStringLiteral("/TMP_")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmm")) + QLatin1Char('_')
                         + QStringLiteral("%1").arg(quintptr(this) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper()
                         + QStringLiteral(".vvi");
        QFile::remove(findexfilename);
        videobufferindex = std::make_unique<QFile>(findexfilename);
        if (!videobufferindex->open(QIODevice::WriteOnly | QIODevice::Truncate))
            writeerror(QStringLiteral("zqvideofileplayerobj.Create Index File : ") + videobufferindex->errorString());
    } catch (const std::exception& e) {
        report(QStringLiteral("Create"), e);
    }
}

zqvideofileplayerobj::~zqvideofileplayerobj()
{
    // Set before anything is released: the reading step then returns -1 at its next call, and
    // waitfornotbusy also waits for a conversion.
    fstopping = true;
    *falive = false;
    fencodeloop = false;
    wakepacing();
    if (fstarted) {
        stop();
        waitfornotbusy();
    }
    // Each release is guarded on its own, so a failing step is logged and the later ones still
    // run. An exception leaving the destructor would end the program.
    const auto release = [this](const char* what, const std::function<void()>& step) {
        try {
            step();
        } catch (const std::exception& e) {
            writeerror(QStringLiteral("zqvideofileplayerobj.") + QLatin1String(what) + QString::fromUtf8(e.what()));
        }
    };
    // The reading thread goes first, because its reading step uses the decoder, VideoBuffer and
    // VideoFrame that are freed here and in the following steps.
    release("destroy Free Video Player : ", [this] { stopreadthread(); fdecoder.reset(); });
    release("destroy Video Buffer File : ", [this] { VideoBuffer.reset(); deleteconvertedcopy(); });
    release("destroy Video Buffer Index File : ", [this] {
        videobufferindex.reset();
        QFile::remove(findexfilename);
    });
    release("destroy Video Frame Object : ", [this] { VideoFrame.reset(); });
    // The encoder joins its thread: a running conversion ends at its next read.
    release("destroy Free Video Encoder : ", [this] { FFEncoder.reset(); });
    // The buffer and frame of the conversion follow the encoder, whose thread may use them until
    // it has been joined.
    release("destroy Encoder Buffer File : ", [this] { EncoderBuffer.reset(); });
    release("destroy Encoder Frame Object : ", [this] { EncoderFrame.reset(); });
    release("destroy Stopwatch : ", [this] { fpacing.reset(); });
}

void zqvideofileplayerobj::report(const QString& operation, const std::exception& e) const
{
    writeerror(QStringLiteral("zqvideofileplayerobj.") + operation + QStringLiteral(" : ")
               + QString::fromUtf8(e.what()));
}

// Called from catch blocks and from the destructor, so nothing the owner's writer throws may get
// out of it.
void zqvideofileplayerobj::writeerror(const QString& text) const
{
    vo::debuglog::error(text);
    if (ferrorproc) {
        try {
            ferrorproc(text, nullptr);
        } catch (...) {
            // a failing error writer is ignored
        }
    }
}

void zqvideofileplayerobj::showfault(const QString& step, const QString& message) const
{
    writeerror(QStringLiteral("zqvideofileplayerobj.") + step + message);
}

void zqvideofileplayerobj::firstframe()
{
    // The callback is copied into the queued call, so replacing OnFirstFrame afterwards does not
    // change a call already queued. Without a CallbackContext there is no receiver and the
    // notification is dropped.
    if (OnFirstFrame && CallbackContext)
        queuewhilealive(CallbackContext.data(), [this, proc = OnFirstFrame] { proc(this); });
}

void zqvideofileplayerobj::timetick()
{
    if (OnTimeTick)
        OnTimeTick(this);
}

// ---------------------------------------------------------------- properties

QString zqvideofileplayerobj::LastError() const
{
    std::lock_guard g(ferrorlock);
    return ferrortext;
}

QString zqvideofileplayerobj::BufferFileName() const
{
    return VideoBuffer ? VideoBuffer->filepath() : QString();
}

apositionrecord zqvideofileplayerobj::TrackingRecord() const
{
    std::lock_guard g(ftracklock);
    return ftrackingrecord;
}

QString zqvideofileplayerobj::TrackingStatus() const
{
    std::lock_guard g(ftracklock);
    return fstatustext;
}

QImage zqvideofileplayerobj::getcurrentframe() const
{
    // openandstart sets the counter to 2, and until it has come down to 0 a null image is
    // returned, so after a start or restart the caller gets no picture of the earlier run.
    if (!fstarted || ffirstframeprocessed != 0)
        return {};
    return currentpicture();
}

void zqvideofileplayerobj::setmirrorimage(bool value)
{
    fmirrorimage = value;
}

void zqvideofileplayerobj::settrackinfoflag(bool value)
{
    ftrackinfodisplay = value;
}

void zqvideofileplayerobj::setlogoflag(bool value)
{
    flogodisplay = value;
}

void zqvideofileplayerobj::setframerate(double value)
{
    Framerate = value;
}

void zqvideofileplayerobj::resetOSD()
{
    std::lock_guard g(ftracklock);
    fstatustext.clear();
}

void zqvideofileplayerobj::setpositionrecord(const apositionrecord& record)
{
    try {
        // The text is composed before ftracklock is taken, because the owner's
        // OnProcessTrackingStatus is handed over here. A callback asking for TrackingStatus()
        // under the lock would block on a mutex its own thread holds.
        const QString text =
            composetrackinfotext(record, OnProcessTrackingStatus, TrackingInfoObjects(), CoOrdFormat, MeasureFormat);
        std::lock_guard g(ftracklock);
        ftrackingrecord = record;
        fstatustext = text;
    } catch (const std::exception& e) {
        report(QStringLiteral("setpositionrecord"), e);
    }
}

// Conversion keeps its own record and text, since it reads the same file at another place than
// playback and the two would otherwise overwrite each other's status.
void zqvideofileplayerobj::setencoderpositionrecord(const apositionrecord& record)
{
    try {
        const QString text =
            composetrackinfotext(record, OnProcessTrackingStatus, TrackingInfoObjects(), CoOrdFormat, MeasureFormat);
        std::lock_guard g(ftracklock);
        fencodertrackingrecord = record;
        fencoderstatus = text;
    } catch (const std::exception& e) {
        report(QStringLiteral("setencoderpositionrecord"), e);
    }
}

// Returns false when either wait ran out. A conversion that has not been told to end is not waited
// for and does not make the result false.
bool zqvideofileplayerobj::waitfornotbusy()
{
    bool idle = waitnotbusy();
    // A conversion told to end completes on the encoder's thread, which reads
    // the completion callback there: an owner that changes the callbacks
    // afterwards waits for it as well (bounded like the other flags).
    if (FFEncoder && (!fencodeloop || fstopping) && !FFEncoder->waitnotrunning(std::chrono::seconds(5)))
        idle = false;
    return idle;
}

// ---------------------------------------------------------------- loading

void zqvideofileplayerobj::deleteconvertedcopy()
{
    if (!fconvertedcopy.isEmpty()) {
        QFile::remove(fconvertedcopy);
        fconvertedcopy.clear();
    }
}

void zqvideofileplayerobj::closevideofile()
{
    try {
        // Stopping and releasing have separate handlers, so the buffer and the converted copy are
        // still given up when stopping the player throws.
        try {
            std::lock_guard g(playlock);
            if (fstarted) {
                fplaystopped = true;
                // Stopped before freadlock is taken below: the reading step needs that lock, so
                // waiting for the thread while holding it could never end.
                stopreadthread();
                if (fdecoder)
                    fdecoder->close();
                fstarted = false;
            }
        } catch (const std::exception& e) {
            report(QStringLiteral("closevideofile Close Open Buffers"), e);
        }
        try {
            std::lock_guard pass(freadlock);
            VideoBuffer.reset();
            deleteconvertedcopy();
            lastIframedata.clear();
        } catch (const std::exception& e) {
            report(QStringLiteral("closevideofile Close Free Existing Video Buffer"), e);
        }
        ffileloaded = false;
    } catch (const std::exception& e) {
        report(QStringLiteral("closevideofile"), e);
    }
}

// Leaves its outcome in LastError() and FileIsLoaded(). Whatever was loaded before is closed
// first, so a failed load leaves no file open rather than the previous one.
void zqvideofileplayerobj::loadvideofile(const QString& playfilename)
{
    const auto fail = [this](const QString& text) {
        std::lock_guard g(ferrorlock);
        ferrortext = text;
    };
    try {
        // 1
        closevideofile();
        try {
            // The old entries have to go: findposition clamps to the end of this file, and
            // leftovers of a longer recording would give offsets that do not belong to the new
            // one.
            if (videobufferindex && videobufferindex->isOpen())
                videobufferindex->resize(0);
        } catch (const std::exception& e) {
            report(QStringLiteral("loadvideofile clear index Buffers"), e);
        }
        fstarted = false;
        fplaystopped = false;
        ffileloaded = false;
        // An empty text clears the error of the previous load.
        fail(QString());
        fsingleframe = false;
        fsingleallframe = false;
        resetOSD();
        // 2
        const QFileInfo info(playfilename);
        if (playfilename.isEmpty() || !info.isFile()) {
            fail(QStringLiteral("Unable to find Video File"));
            return;
        }
        // 3
        QByteArray magic;
        {
            QFile f(playfilename);
            if (f.open(QIODevice::ReadOnly))
                magic = f.read(16);
        }
        const QString tag = QString::fromLatin1(magic);
        // The first 12 characters are common to the own format and the server format, so this one
        // test refuses everything else. A file that cannot be opened leaves the name empty and
        // ends here too.
        if (tag.left(12).compare(QLatin1String(videostreammagic, 12), Qt::CaseInsensitive) != 0) {
            fail(QStringLiteral("Not an Velmora Video File"));
            return;
        }
        // 4
        QString path = info.absoluteFilePath();
        bool converted = false;
        // The full 16 characters tell a server file. Its copy is made with the asset details the
        // owner has set, and these are replaced further down by those in the copy's header.
        if (tag.compare(QStringLiteral("VelmoraVideoFile"), Qt::CaseInsensitive) == 0) {
            QString error;
            const QString copy = convertServerVideofile(path, fscratchpath, AssetID, AssetName, OrgID, Orgname,
                                                        error, ferrorproc);
            if (copy.isEmpty() || !QFileInfo(copy).isFile()) {
                if (!error.isEmpty())
                    vo::debuglog::error(QStringLiteral("loadvideofile convert"), error);
                fail(QStringLiteral("Unable to Open Video File"));
                return;
            }
            path = QFileInfo(copy).absoluteFilePath();
            converted = true;
        }
        // 5
        auto buffer = std::make_unique<zqvideostreamfileobject>(avideoerrorwrite{}, QFileInfo(path).absolutePath());
        buffer->DeleteOnDestroy = false; // a converted copy is removed by name below
        buffer->CheckForEOF = true;
        // Noted before the copy is opened, so that each failure from here on, an exception
        // included, still finds the name and deletes the copy.
        if (converted)
            fconvertedcopy = path;
        zqvideostreamfileheader h;
        zqvideostreamdataheader d;
        bool opened = buffer->Openfile(QFileInfo(path).fileName(), false) && buffer->Active();
        if (opened && buffer->ValidHeader()) {
            h = buffer->Header();
            d = buffer->DataHeader();
        } else if (opened) {
            // The magic in another letter case: the file object reads no
            // headers of it, so they are read here and handed to it.
            opened = readfileplayerheaders(path, h, d);
            if (opened) {
                buffer->setDataStartTime(d.starttime);
                buffer->setDataEndTime(d.endtime);
                buffer->setDataIndexPosition(d.indexposition);
            }
        }
        if (!opened) {
            buffer.reset();
            deleteconvertedcopy();
            fail(QStringLiteral("Unable to Open Video File"));
            return;
        }
        buffer->gotostart();
        // 6
        fstarttime = date2int(d.starttime.Date);
        fendtime = date2int(d.endtime.Date);
        fchannel = h.videochannel;
        AssetID = h.assetid;
        AssetName = h.assetname;
        OrgID = h.orgid;
        Orgname = h.orgname;
        UnitID = h.unitid;
        ffilestarttime = d.starttime;
        ffileendtime = d.endtime;
        {
            // Both play times begin at the file's start, so a reader of them sees no time of the
            // previous file before the first frame is played.
            std::lock_guard g(ftimelock);
            flastplayframetime = d.starttime;
            fbufferendtime = d.starttime;
        }
        // 7
        const QByteArray index = buffer->readindex();
        if (videobufferindex && videobufferindex->isOpen()) {
            videobufferindex->write(index);
            // findposition reads this file through a handle of its own and would miss entries
            // still held in the write buffer.
            videobufferindex->flush();
        }
        {
            // The buffer is handed over once it is open, positioned and indexed. From here on
            // other threads may use it, so it is touched under freadlock.
            std::lock_guard pass(freadlock);
            VideoBuffer = std::move(buffer);
            fcurrentposition = VideoBuffer->ReadPosition();
        }
        ffileloaded = true;
        // Set before start(), so the reading thread finds the player paused from its first pass.
        fpauseflag = true;
        // The result is not used: if the decoder cannot be opened, the file still counts as
        // loaded, Started() stays false and LastError() names the cause.
        start();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("loadvideofile : ") + QString::fromUtf8(e.what()));
        closevideofile();
        fail(QStringLiteral("Unable to Open Video File"));
    }
}

// ---------------------------------------------------------------- starting and stopping

bool zqvideofileplayerobj::start()
{
    try {
        fresetpending = false;
        fplaystopped = false;
        // A running player keeps a single-frame step it was asked for.
        if (fstarted)
            return true;
        if (!fready) {
            vo::debuglog::error(QStringLiteral("zqvideofileplayerobj.start Player Not Ready - Exit"));
            std::lock_guard g(ferrorlock);
            ferrortext = QStringLiteral("Unable to Open Video Decoder");
            return false;
        }
        if (!VideoBuffer) {
            vo::debuglog::error(QStringLiteral("zqvideofileplayerobj.start Video Buffers Not Ready - Exit"));
            return false;
        }
        // The test above is made without the lock and spares a running player the wait. It is
        // repeated below because another thread may have started the player in between.
        std::lock_guard g(playlock);
        // Started meanwhile by another thread: it is not opened twice.
        if (fstarted)
            return true;
        fsingleframe = false;
        fsingleallframe = false;
        return openandstart();
    } catch (const std::exception& e) {
        report(QStringLiteral("start"), e);
        return false;
    }
}

// Under playlock: a fresh decoder stream and the reading thread.
bool zqvideofileplayerobj::openandstart()
{
    // The flags are reset before the thread starts, since the reading step works on them from its
    // first pass and a later reset would wipe out its progress.
    feof = false;
    firstdatareceived = false;
    ffirstframeplayed = false;
    ffirstframeprocessed = 2;
    QString why;
    // The switch is tested first, so with it set the decoder is not opened, why stays empty and
    // the error text carries no detail.
    if (fileplayerdecoderunavailable || !fdecoder || !fdecoder->open(&why)) {
        // Reported instead of counting the player as started over a decoder that is not there.
        vo::debuglog::error(QStringLiteral("zqvideofileplayerobj.start FAILED"), why);
        std::lock_guard g(ferrorlock);
        ferrortext = QStringLiteral("Unable to Open Video Decoder") + (why.isEmpty() ? QString() : QStringLiteral(" : ") + why);
        return false;
    }
    fstarted = true;
    startreadthread();
    return true;
}

// The file stays loaded with its read position and index, so a later start() goes on from where
// playback stopped, with a newly opened decoder.
void zqvideofileplayerobj::stop()
{
    try {
        // Wakes a reading thread that is waiting for a frame's time, so that stopping does not
        // have to sit out that wait.
        wakepacing();
        std::lock_guard g(playlock);
        if (!fstarted)
            return;
        vo::debuglog::message(QStringLiteral("zqvideofileplayerobj stop"));
        fplaystopped = true;
        stopreadthread();
        {
            // Taken after the thread has been stopped, so the decoder is not closed in the middle
            // of a reading pass.
            std::lock_guard pass(freadlock);
            if (fdecoder)
                fdecoder->close();
        }
        fstarted = false;
    } catch (const std::exception& e) {
        report(QStringLiteral("stop"), e);
    }
}

void zqvideofileplayerobj::restart(quintptr handle)
{
    try {
        std::lock_guard g(playlock);
        // Stored even when the player is not running, so that the handle is in place for a later
        // start.
        fclienthandle = handle;
        if (!fstarted)
            return;
        wakepacing();
        stopreadthread();
        {
            std::lock_guard pass(freadlock);
            if (fdecoder)
                fdecoder->close();
        }
        fstarted = false;
        fplaystopped = false;
        // Called directly because playlock is already held, and because start() would clear a
        // pending single-frame request, which a restart keeps. If it fails, the player is left
        // stopped with the reason in LastError().
        openandstart();
        vo::debuglog::message(QStringLiteral("Player Restart C"));
    } catch (const std::exception& e) {
        report(QStringLiteral("restart"), e);
    }
}

// Playback and conversion share every setting except the status text, which follows the GPS frames
// each has read itself. The text is copied under ftracklock and only when it is shown. The logos
// are passed as the caller's pointers, so the images must outlive their use.
avideooverlaysettings zqvideofileplayerobj::overlaysettings(bool encoder) const
{
    avideooverlaysettings s;
    s.mirror = fmirrorimage;
    s.trackinfodisplay = ftrackinfodisplay;
    s.position = ftrackinfoposition;
    if (s.trackinfodisplay) {
        std::lock_guard g(ftracklock);
        s.statustext = encoder ? fencoderstatus : fstatustext;
    }
    s.logodisplay = flogodisplay;
    s.logoposition = flogoposition;
    s.smalllogo = SmallLogo;
    s.mediumlogo = MediumLogo;
    s.largelogo = LargeLogo;
    return s;
}

void zqvideofileplayerobj::takegpsframe(zqvideofileframe& frame, bool encoder)
{
    frame.framedata->seek(0);
    apositionrecord rec;
    extractvideoframepositionrecord(frame, rec);
    // A frame without a valid record changes nothing: the last good position and its text stay on
    // show.
    if (!rec.valid)
        return;
    const apositionrecord previous = encoder ? EncoderTrackingRecord() : TrackingRecord();
    // The new status is worked out from the previous one. For the first valid record there is
    // none, so its own bytes take that place and no change is seen between the two.
    rec.statusbytes =
        modifydrivingstatus(previous.valid ? previous.statusbytes : rec.statusbytes, rec.statusbytes, rec.speed);
    if (encoder)
        setencoderpositionrecord(rec);
    else
        setpositionrecord(rec);
}

int zqvideofileplayerobj::VideoPIAReadPacket(char* buffer, int size)
{
    countdownfirstframe();
    // Tested before any reading. Setting freadthreadstop here makes the following calls end as
    // well, whichever of the three flags was the cause.
    if (fstopping || fshutdown || freadthreadstop) {
        fplaystopped = true;
        freadthreadstop = true;
        return -1;
    }
    avideobusyflag busy(*this, videoreadbusy);
    // Zero or more is a finished answer for this pass and the file is not read. A negative value
    // means that the next frame is to be fetched.
    const int held = heldpass(buffer, size);
    if (held >= 0)
        return held;

    int result = 0;
    bool readytowait = true;
    {
        std::lock_guard pass(freadlock);
        // Goes on until a video frame has filled the buffer. Audio and GPS frames leave result at
        // 0, so several of them can be handled in one call before a packet is returned.
        while (result == 0 && !fstopping && !freadthreadstop && VideoBuffer) {
            if (!VideoBuffer->readnextframe(*VideoFrame, fpassover)) {
                // The end of the file, or a frame that cannot be read: the end of playback.
                if (!feof) {
                    {
                        std::lock_guard g(ftimelock);
                        flastplayframetime = fbufferendtime;
                    }
                    vo::debuglog::message(QStringLiteral("EOF REACHED"));
                    // Set before the callback and tested above, so OnEOF comes once for each
                    // arrival at the end. changeplayposition and a new start clear it. Returning 0
                    // and not -1 keeps the input open, so playback can go on after a jump back.
                    feof = true;
                    if (OnEOF)
                        OnEOF(this);
                }
                // Slows down the repeated attempts at the end of the file. The wait takes place
                // with freadlock held.
                idlewait(eofwaitms);
                readytowait = false;
                break;
            }
            fcurrentposition = VideoBuffer->ReadPosition();
            zqvideofileframe& f = *VideoFrame;
            if (f.frametype <= 2) {
                // Packet times count from the start of the file and not from the last jump: a
                // frame recorded 2.5 s after the file's start gets 2500, however playback came to
                // it.
                const std::int64_t pts = videoframemilliseconds(f.MSDNTime) - videoframemilliseconds(ffilestarttime);
                videoframe(f, pts, true, buffer, size, result);
            } else if (f.frametype == 3) {
                // Runs on the reading thread with freadlock held, so a slow handler delays the
                // next video frame and any position change.
                if (AudioFrameProc)
                    AudioFrameProc(this, f);
            } else if (f.frametype >= 4 && f.frametype <= 6) {
                takegpsframe(f, false);
            }
        }
    }
    // Done after freadlock is released, so a position change can get in between. At the end of the
    // file the waiting is already done, which is why false is passed then.
    endpass(readytowait);
    return result;
}

std::uint64_t zqvideofileplayerobj::FileBytesRead() const
{
    return VideoBuffer ? VideoBuffer->FrameBytesRead() : 0;
}

// ---------------------------------------------------------------- positions

std::uint64_t zqvideofileplayerobj::findposition(std::uint32_t seconds)
{
    // The answer for second 0, a missing index or any failure below: playback then begins at the
    // first data.
    std::uint64_t result = VideoBuffer ? VideoBuffer->DataStart() : std::uint64_t(videostreamdatastart);
    try {
        if (!ffileloaded || seconds == 0 || !videobufferindex || !QFileInfo::exists(findexfilename))
            return result;
        // A separate read handle is needed because videobufferindex is opened for writing only.
        QFile f(findexfilename);
        if (!f.open(QIODevice::ReadOnly))
            return result;
        // Entries are 8 bytes each, and a partial one at the end is left out: a size of 84 gives
        // 80 usable bytes.
        const qint64 usable = f.size() - f.size() % 8;
        if (usable < 8)
            return result;
        // The first entry belongs to second 1, so second 61 is read at byte 480. A second beyond
        // the index takes the last entry: with 80 usable bytes, second 50 asks for byte 392 and
        // gets byte 72.
        qint64 at = qint64(seconds - 1) * 8;
        if (at > usable - 8)
            at = usable - 8;
        if (!f.seek(at))
            return result;
        const QByteArray b = f.read(8);
        // The entry has the same 8-byte form as a packet stamp, so the same reader serves, but the
        // value here is a byte position in the file and not a time.
        if (b.size() == 8)
            result = std::uint64_t(getvideopacketstamp(b.constData()));
    } catch (const std::exception& e) {
        report(QStringLiteral("findposition"), e);
    }
    return result;
}

void zqvideofileplayerobj::changeplayposition(std::uint32_t psecondsfromstart)
{
    try {
        // The reading step may be waiting with freadlock held, so it is woken before this method
        // asks for the lock.
        wakepacing();
        // Date values count in days, hence the division: 21600 seconds add 0.25.
        const TDateTime target = int2date(fstarttime) + double(psecondsfromstart) / 86400.0;
        {
            std::lock_guard g(ftimelock);
            // Both times jump to the target at once, so the play time is right before the first
            // frame at the new place has been read.
            flastplayframetime = aMSDNDateStructure{target, 0};
            fbufferendtime = aMSDNDateStructure{target, 0};
        }
        feof = false;
        const std::uint64_t pos = findposition(std::uint32_t(zqsecondsbetween(int2date(fstarttime), target)));
        {
            std::lock_guard pass(freadlock);
            if (VideoBuffer) {
                // Offset 0 is the file header and not a frame, so a zero entry is taken as the
                // start of the data.
                if (pos == 0)
                    VideoBuffer->gotostart();
                else
                    VideoBuffer->gotoposition(pos);
                fcurrentposition = VideoBuffer->ReadPosition();
            }
        }
        fresetpending = false;
    } catch (const std::exception& e) {
        report(QStringLiteral("changeplayposition"), e);
    }
}
