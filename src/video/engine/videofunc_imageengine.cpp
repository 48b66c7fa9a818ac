/*
 * Serves a queue of picture requests one at a time. AddImageRequest queues a copy and fires the
 * trigger thread, whose pass takes the front request and either decodes it on the spot or starts a
 * worker that draws a blank picture. Both ways end in encodecompleted, which frees the single
 * active slot and fires the trigger for the next request or reports completion. factive marks that
 * slot, flock guards the queue, the active request and the last error, and fidle wakes whoever
 * waits for the engine to fall idle.
 */
#include "video/engine/videofunc_imageengine.h"

#include "video/engine/videodecoder.h"
#include "video/engine/videofunc_file.h"

#include "data/nvnetfunc.h"
#include "data/videofileframe.h"
#include "foundation/strfunc_dates.h"
#include "platform/debuglog/debuglog.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Converts at 96 dots per inch with 72 points to the inch: 10 points give 13 pixels, 24 give 32.
int imageenginepixels(int points)
{
    return int(std::lround(points * 96.0 / 72.0));
}

// Callers run this while building the arguments of imageenginehandover, so when it throws no
// result object exists yet and their own catch reports the failure.
QByteArray imageenginebmp(const QImage& picture)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    if (!picture.save(&out, "BMP"))
        throw std::runtime_error("the picture cannot be written as a bitmap");
    return bytes;
}

// Makes the result of a request and hands it to its result procedure: on the
// main thread for a synchronised request, on a one-shot worker otherwise. The
// hand-over owns the result and frees it after the call.
void imageenginehandover(const zqvideoimagerequest& request, bool valid, const QByteArray& bitmap,
                         const QString& error)
{
    if (!request.resultproc)
        return;
    auto* result = new zqvideoimageresult;
    result->Valid = valid;
    result->VideoImage = bitmap;
    result->LastError = error;
    result->ImageInfo = request.ImageInfo;
    result->ImageRecord = request.positionrecord;
    if (request.syncresult)
        syncexecute(request.resultproc, nullptr, result, QString());
    else
        ExecuteaThread(request.resultproc, nullptr, result, QString());
}

} // namespace

zqvideoimageresult* zqvideoimageresult::of(QObject* sender)
{
    auto* handover = dynamic_cast<tsimpleexecthread*>(sender);
    // Two checks are needed: the sender must be a hand-over thread, and the object it carries must
    // be a picture result.
    return handover ? dynamic_cast<zqvideoimageresult*>(handover->DataObject()) : nullptr;
}

zqvideoimageengine::zqvideoimageengine(avideoerrorwrite errorproc, const QString& libraryfolder,
                                       const QString& scratchfolder)
    : ferrorproc(std::move(errorproc)), flibraryfolder(libraryfolder), fscratchfolder(scratchfolder)
{
    // Passes of triggernextrequest run on this thread alone, which is why fdecoder, created and
    // used inside them, has no lock.
    ftrigger = std::make_unique<ttriggerthread>([this](QObject*) { triggernextrequest(); });
    ftrigger->setSkipFirstExecute(true);
    ftrigger->Start();
    ftrigger->waitforready();
}

zqvideoimageengine::~zqvideoimageengine()
{
    // Set before any waiting: from here on new requests are dropped, encodecompleted no longer
    // fires the trigger, and a blank picture not yet begun is skipped.
    fstopping = true;
    waitfornotbusy();
    // A blank picture's worker ends its request through the trigger: it is
    // waited for before the trigger goes.
    std::shared_ptr<tsimpleexecthread> blank;
    {
        std::lock_guard g(flock);
        blank = fblankthread;
    }
    // Waited for outside flock, because the worker takes flock in encodecompleted and would
    // otherwise never finish.
    if (blank)
        blank->waitfornotbusy();
    if (ftrigger) {
        ftrigger->setPause(true);
        ftrigger->waitfornotbusy();
        ftrigger.reset(); // joins
    }
}

adatavideoimageenginefactory zqvideoimageengine::factory()
{
    return [](auniversalerrorwrite errorproc, const QString& dllfolder,
              const QString& tmpfolder) -> std::unique_ptr<adatavideoimageengine> {
        return std::make_unique<zqvideoimageengine>(std::move(errorproc), dllfolder, tmpfolder);
    };
}

void zqvideoimageengine::report(const QString& operation, const QString& message) const
{
    const QString text = operation + QStringLiteral(" : ") + message;
    vo::debuglog::error(text);
    // report is called from catch handlers, so an exception from the writer must not get out of
    // here; the debug log already has the text.
    if (ferrorproc) {
        try {
            ferrorproc(QStringLiteral("zqvideoimageengine.") + text, nullptr);
        } catch (...) {
            // a failing error writer is ignored
        }
    }
}

QString zqvideoimageengine::LastError() const
{
    std::lock_guard g(flock);
    return flasterror;
}

int zqvideoimageengine::queuedrequests() const
{
    std::lock_guard g(flock);
    return int(fqueue.size());
}

void zqvideoimageengine::setimagesize(int width, int height)
{
    // Takes effect with the next picture, since convert and blankimage read both values anew for
    // each request.
    fimagewidth = width;
    fimageheight = height;
}

std::pair<int, int> zqvideoimageengine::blankfontsizes(int width, int height)
{
    // The product is formed in double, so large sizes do not overflow int. 176 x 120 gives 2,
    // raised to 10 for both; 640 x 360 gives 22 for both; 640 x 480 gives 29, cut to 24 and 28.
    const int s = int(std::nearbyint(double(width) * double(height) * 0.0000946));
    return {std::clamp(s, 10, 24), std::clamp(s, 10, 28)};
}

// ---------------------------------------------------------------- requests

zqvideoimagerequest zqvideoimageengine::NewRequest()
{
    return zqvideoimagerequest{};
}

zqvideoimagerequest zqvideoimageengine::loadmessage(const zqvideoimagerequest& request, const QByteArray& message)
{
    // Empty videodata in the returned copy is the sign that the message was refused: wrong
    // envelope type, unreadable frame, or a frame type other than 0.
    zqvideoimagerequest r = request;
    r.videodata.clear();
    if (fstopping)
        return r;
    const nvnetenvelope env = readnvnetenvelope(message);
    if (!env.valid || (env.type != doraz_Media_Video_IFrame && env.type != doraz_VelmoraMDVR_Video))
        return r;
    const nvnetmediaframe f = nvnetreadmediaframe(env);
    if (!f.valid || f.frametype != 0)
        return r;
    a_VMDVR_VideoFrameHeader h;
    h.Frameno = env.type == doraz_Media_Video_IFrame ? 1 : f.frameno;
    h.FrameLen = std::uint32_t(f.data.size());
    h.Frametype = 0;
    h.TimeMark = f.timemark;
    // convert skips exactly this header before decoding, so it has to be in front even though the
    // picture data alone is decoded. With 5000 bytes of data, videodata holds 15 + 5000.
    appendvideoframeheader(r.videodata, h);
    r.videodata += f.data;
    return r;
}

// Reads from the device's current position to its end. A standard exception is reported and turned
// into a copy with empty videodata, so the caller sees a refused message and a failed one alike.
zqvideoimagerequest zqvideoimageengine::LoadVideoFrame(const zqvideoimagerequest& request, QIODevice& message)
{
    try {
        return loadmessage(request, message.readAll());
    } catch (const std::exception& e) {
        report(QStringLiteral("LoadVideoFrame"), QString::fromUtf8(e.what()));
        zqvideoimagerequest r = request;
        r.videodata.clear();
        return r;
    }
}

zqvideoimagerequest zqvideoimageengine::LoadVideoFrame(const zqvideoimagerequest& request, const QByteArray& message)
{
    try {
        return loadmessage(request, message);
    } catch (const std::exception& e) {
        report(QStringLiteral("LoadVideoFrame"), QString::fromUtf8(e.what()));
        zqvideoimagerequest r = request;
        r.videodata.clear();
        return r;
    }
}

zqvideoimagerequest zqvideoimageengine::LoadVideoFrame(const zqvideoimagerequest& request, zqvideofileframe& frame)
{
    zqvideoimagerequest r = request;
    r.videodata.clear();
    try {
        a_VMDVR_VideoFrameHeader h;
        h.Frameno = frame.frameserialno;
        h.FrameLen = frame.framelength;
        h.Frametype = frame.frametype;
        h.TimeMark = frame.frametimemark;
        appendvideoframeheader(r.videodata, h);
        // Takes no more than framelength bytes, so anything behind the frame in the buffer stays
        // out. The frame type is copied into the header without a test here.
        r.videodata += frame.framedata->buffer().left(qsizetype(frame.framelength));
    } catch (const std::exception& e) {
        report(QStringLiteral("LoadVideoFrame"), QString::fromUtf8(e.what()));
        // The header may already be in place when the copy fails; clearing keeps a half-built
        // frame from being queued.
        r.videodata.clear();
    }
    return r;
}

void zqvideoimageengine::AddImageRequest(const zqvideoimagerequest& request)
{
    try {
        if (fstopping)
            return;
        // A new request withdraws an earlier setProcessCompleted(true); the owner has to set it
        // again after its last request.
        fprocesscompleted = false;
        {
            std::lock_guard g(flock);
            fqueue.push_back(request);
            fqueue.back().active = false;
        }
        // Tested after the push: if factive is still set, the encodecompleted that clears it finds
        // this request in the queue and fires the trigger. While paused, setPaused(false) does so.
        if (!factive && !fpaused)
            ftrigger->trigger();
    } catch (const std::exception& e) {
        report(QStringLiteral("AddImageRequest"), QString::fromUtf8(e.what()));
    }
}

void zqvideoimageengine::setPaused(bool value)
{
    // exchange returns the old value, so setting the same state again does nothing and fires no
    // extra trigger.
    if (fpaused.exchange(value) == value)
        return;
    if (!value && ftrigger)
        ftrigger->trigger();
}

void zqvideoimageengine::setProcessCompleted(bool value)
{
    if (fprocesscompleted.exchange(value) == value)
        return;
    if (!value || !OnCompletion)
        return;
    // With nothing queued or active no encodecompleted will follow, so completion is reported from
    // here; otherwise the end of the last request reports it.
    bool idle = false;
    {
        std::lock_guard g(flock);
        idle = !factive && fqueue.empty();
    }
    // Called after flock is released, because a handler that asks for queuedrequests or adds a
    // request takes the same non-recursive mutex.
    if (idle)
        syncexecute(OnCompletion, this);
}

void zqvideoimageengine::clearrequests()
{
    // The pause keeps new passes from taking a request while the queue is emptied. An active
    // request is not cancelled, but deliver drops a picture that becomes ready during the pause.
    setPaused(true);
    {
        std::lock_guard g(flock);
        fqueue.clear();
    }
    setPaused(false);
}

void zqvideoimageengine::waitfornotbusy()
{
    std::unique_lock g(flock);
    // Both flags count: a blank picture's worker keeps factive set after the trigger's pass has
    // ended. After waitlimitms the wait gives up without telling the caller.
    fidle.wait_for(g, std::chrono::milliseconds(waitlimitms), [this] { return !ftriggerbusy && !factive; });
}

// ---------------------------------------------------------------- serving

void zqvideoimageengine::triggernextrequest()
{
    if (fstopping || fpaused)
        return;
    // A scope object, so that each return below, and an exception too, clears the flag and wakes
    // the waiters.
    struct busyflag
    {
        zqvideoimageengine& e;
        explicit busyflag(zqvideoimageengine& engine) : e(engine) { e.ftriggerbusy = true; }
        ~busyflag()
        {
            {
                // Under the lock: a waiter that has just found it set is
                // already waiting when the wake comes.
                std::lock_guard g(e.flock);
                e.ftriggerbusy = false;
            }
            e.fidle.notify_all();
        }
    } busy(*this);
    try {
        // A blank picture may still be in work on its own thread; its encodecompleted fires the
        // trigger again.
        if (factive)
            return;
        zqvideoimagerequest request;
        {
            std::lock_guard g(flock);
            if (fqueue.empty())
                return;
            // Leaving the queue and setting factive happen under one lock, so setProcessCompleted
            // cannot find the queue empty and the slot free in between.
            request = std::move(fqueue.front());
            fqueue.pop_front();
            request.active = true;
            factiverequest = request;
            factive = true;
        }
        if (request.BlankImage) {
            // The request is captured by value because this pass returns while the worker is still
            // drawing. The thread is stored before the pass stops being busy, so that the
            // destructor can find it after its wait.
            auto thread = ExecuteaThread([this, request](QObject*) { blankimage(request); }, nullptr, nullptr,
                                         QString());
            std::lock_guard g(flock);
            fblankthread = thread;
            return;
        }
        // A refused or failed load ends up here: the request ends without a call of its result
        // procedure, and the queue goes on.
        if (request.videodata.isEmpty()) {
            encodecompleted();
            return;
        }
        convert(request);
    } catch (const std::exception& e) {
        report(QStringLiteral("triggernextrequest"), QString::fromUtf8(e.what()));
        // Ends the request only if it still holds the slot, since the exception may have come
        // before it was taken or after it was released.
        if (factive)
            encodecompleted();
    }
}

void zqvideoimageengine::endfailed(const zqvideoimagerequest& request, const QString& error)
{
    {
        std::lock_guard g(flock);
        flasterror = error;
    }
    // The request ends, invalid, so that the engine goes on with the next.
    imageenginehandover(request, false, QByteArray(), error);
    encodecompleted();
}

void zqvideoimageengine::convert(const zqvideoimagerequest& request)
{
    {
        std::lock_guard g(flock);
        flasterror.clear();
    }
    // Opened with the first request and kept for later ones. If opening fails, fdecoder stays null
    // and the next request tries again.
    if (!fdecoder) {
        auto d = std::make_unique<avideodecoder>();
        QString why;
        if (d->open(&why)) {
            fdecoder = std::move(d);
            fready = true;
        } else {
            report(QStringLiteral("buildencoder"), QStringLiteral("Unable to load FFMPEG Dlls at ") + flibraryfolder);
        }
    }
    if (!fready || !fdecoder) {
        endfailed(request, QStringLiteral("Unable to load FFMPEG Dlls at ") + flibraryfolder);
        return;
    }
    if (startfault && startfault()) {
        report(QStringLiteral("startconvert"), QStringLiteral("Unable to Register Convert Task"));
        endfailed(request, QStringLiteral("Unable to Register Conversion Task : ") + fdecoder->LastError());
        return;
    }
    fstarted = true;
    std::vector<QImage> pictures;
    const QByteArray& v = request.videodata;
    if (v.size() > a_VMDVR_VideoFrameHeader::size) {
        fdecoder->setoutputsize(fimagewidth, fimageheight);
        fdecoder->decode(v.constData() + a_VMDVR_VideoFrameHeader::size,
                         int(v.size() - a_VMDVR_VideoFrameHeader::size), 0, pictures);
        // A single frame is all the decoder gets, so the flush fetches pictures it may still be
        // holding back. Each picture in the list is delivered on its own.
        fdecoder->flush(pictures);
    }
    for (QImage& p : pictures)
        deliver(request, p);
    encodecompleted();
}

void zqvideoimageengine::deliver(const zqvideoimagerequest& request, const QImage& decoded)
{
    if (!request.resultproc || fpaused || decoded.isNull())
        return;
    try {
        // QImage shares its pixels until one side is written to, so drawing the overlay leaves the
        // decoded picture unchanged.
        QImage picture = decoded;
        const zqvideoimagerequestprocessdata& pd = request.ImageProcessData;
        avideooverlaysettings s;
        s.mirror = pd.fmirrorimage;
        s.trackinfodisplay = pd.ftrackinfodisplay;
        s.position = pd.ftrackinfoposition;
        s.statustext = pd.fstatustext;
        drawvideooverlay(picture, s, QStringLiteral("VideoEncodePreviewBitmap"),
                         [this](const QString& step, const QString& message) { report(step.chopped(3), message); });
        imageenginehandover(request, true, imageenginebmp(picture), QString());
    } catch (const std::exception& e) {
        report(QStringLiteral("VideoEncodePreviewBitmap"), QString::fromUtf8(e.what()));
    }
}

void zqvideoimageengine::encodecompleted()
{
    fstarted = false;
    bool completed = false;
    {
        std::lock_guard g(flock);
        // Replacing the record releases the frame data and the result procedure that the finished
        // request held.
        factiverequest = zqvideoimagerequest{};
        factive = false;
        // Completion waits for the queue: requests still queued are served first.
        completed = fprocesscompleted && fqueue.empty();
    }
    fidle.notify_all();
    if (fstopping)
        return;
    if (completed) {
        if (OnCompletion)
            syncexecute(OnCompletion, this);
    } else if (!fpaused && ftrigger) {
        // Fired even when the queue is empty; the pass then finds nothing and returns.
        ftrigger->trigger();
    }
}

void zqvideoimageengine::blankimage(zqvideoimagerequest request)
{
    try {
        if (!fstopping && !fpaused) {
            // Read once, so that the picture and the text layout agree even if the size is changed
            // meanwhile.
            const int W = fimagewidth, H = fimageheight;
            QImage picture(W, H, QImage::Format_RGB32);
            picture.fill(Qt::black);
            const auto [headersize, textsize] = blankfontsizes(W, H);
            {
                // The inner block ends the painter before the picture is written out as a bitmap.
                QPainter p(&picture);
                p.setRenderHint(QPainter::TextAntialiasing);
                p.setPen(Qt::white);
                p.setBrush(Qt::NoBrush);
                QFont font(QStringLiteral("Tahoma"));
                if (request.positionrecord.valid) {
                    font.setPixelSize(imageenginepixels(headersize));
                    p.setFont(font);
                    const QFontMetrics fm(font);
                    const QString when = TDateTimeToDateTime(GetLocalTime(int2date(request.positionrecord.dateid)))
                                             .toString(QStringLiteral("yyyy MM dd hh:mm:ss"));
                    // drawText with a point places the baseline, so the ascent is added to put the
                    // top of the text 10 pixels down.
                    p.drawText(QPoint(10, 10 + fm.ascent()), when);
                    const QString channel = QStringLiteral("CH ") + QString::number(request.positionrecord.avchannel);
                    // Right-aligned with a 10-pixel margin: at width 640, a text 60 pixels wide
                    // starts at 570.
                    p.drawText(QPoint(W - fm.horizontalAdvance(channel) - 10, 10 + fm.ascent()), channel);
                }
                if (!request.BlankTxt.isEmpty()) {
                    font.setPixelSize(imageenginepixels(textsize));
                    p.setFont(font);
                    const QFontMetrics fm(font);
                    // Measured with the same flags and width as the drawing below, so the line
                    // breaks agree; the huge height leaves room for any number of lines.
                    const QRect measured = fm.boundingRect(QRect(0, 0, std::max(1, W - 20), 1 << 20),
                                                           Qt::AlignHCenter | Qt::TextWordWrap, request.BlankTxt);
                    const int th = measured.height();
                    // Centres the text 5 pixels below the middle: height 120 with 30 pixels of
                    // text gives (120 - 30 - 10) / 2 + 10 = 50.
                    const int top = (H - th - 10) / 2 + 10;
                    p.drawText(QRect(10, top, W - 20, th), Qt::AlignHCenter | Qt::TextWordWrap, request.BlankTxt);
                }
            }
            if (request.resultproc)
                imageenginehandover(request, true, imageenginebmp(picture), QString());
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("blankimage"), QString::fromUtf8(e.what()));
    }
    // Outside the try block, so a skipped or failed picture also frees the slot; without it
    // factive would stay set and no later request would be served.
    encodecompleted();
}
