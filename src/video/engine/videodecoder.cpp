#include "video/engine/videodecoder.h"

#include "platform/debuglog/debuglog.h"

#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// The converters write whole blocks of pixels, past the end of a row whose
// width is not a multiple of 16 (the last row's past the end of the buffer):
// every row gets room for a block more.
qsizetype picturestride(int width)
{
    return (qsizetype(width) * 4 + 64 + 63) / 64 * 64;
}

// The pixel buffers of one decoder's pictures. A picture handed out owns its
// buffer until its last copy goes; the buffer then comes back here for a
// later picture of the same size instead of going back to the system, which
// would hand out fresh pages (zeroed, faulted in) for every picture.
struct avideopicturepool
{
    std::mutex lock;
    qsizetype bytes = 0;
    std::vector<uchar*> spare;

    ~avideopicturepool()
    {
        for (uchar* b : spare)
            av_free(b);
    }
};

struct avideopicturebuffer
{
    std::weak_ptr<avideopicturepool> pool;
    uchar* bits = nullptr;
    qsizetype bytes = 0;
};

void releasepicturebuffer(void* info)
{
    auto* b = static_cast<avideopicturebuffer*>(info);
    if (const auto pool = b->pool.lock()) {
        std::lock_guard g(pool->lock);
        // A few spares cover the pictures on their way to the window.
        if (pool->bytes == b->bytes && pool->spare.size() < 4) {
            pool->spare.push_back(b->bits);
            b->bits = nullptr;
        }
    }
    av_free(b->bits);
    delete b;
}

// A Format_RGB32 picture of width x height with the converters' stride, its
// buffer from pool when one is given (null: out of memory).
QImage newpicture(int width, int height, const std::shared_ptr<avideopicturepool>& pool)
{
    const qsizetype stride = picturestride(width);
    const qsizetype bytes = stride * height;
    uchar* bits = nullptr;
    if (pool) {
        std::lock_guard g(pool->lock);
        if (pool->bytes != bytes) {
            for (uchar* b : pool->spare)
                av_free(b);
            pool->spare.clear();
            pool->bytes = bytes;
        } else if (!pool->spare.empty()) {
            bits = pool->spare.back();
            pool->spare.pop_back();
        }
    }
    if (!bits)
        bits = static_cast<uchar*>(av_malloc(std::size_t(bytes)));
    if (!bits)
        return {};
    auto* info = new avideopicturebuffer{pool, bits, bytes};
    return QImage(bits, width, height, stride, QImage::Format_RGB32, releasepicturebuffer, info);
}

// One libswscale conversion to Format_RGB32, made again only when the
// frame's size or format or the output size changes.
struct avideoscaler
{
    SwsContext* scale = nullptr;
    int swidth = 0, sheight = 0, sformat = -1, sowidth = 0, soheight = 0;
    bool sfast = false, sfullrange = false;

    avideoscaler() = default;
    avideoscaler(const avideoscaler&) = delete;
    avideoscaler& operator=(const avideoscaler&) = delete;
    ~avideoscaler() { release(); }
    void release()
    {
        sws_freeContext(scale);
        scale = nullptr;
        sformat = -1;
    }
    // Null, with why set, when the frame's format cannot be converted.
    // fast: the quicker filter, for pictures only drawn on screen. The
    // picture's buffer comes from pool when one is given.
    QImage convert(const AVFrame& f, int ow, int oh, QString& why, bool fast = false,
                   const std::shared_ptr<avideopicturepool>& pool = {});

private:
    // The context for the frame and the output; false with why when none can be made.
    bool prepare(const AVFrame& f, int ow, int oh, QString& why, bool fast);
    void run(const AVFrame& f, QImage& picture);

public:
};

} // namespace

struct avideodecoder::state
{
    const AVCodec* codec = nullptr;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // The thread count the context was opened with.
    int threads = -1;
    avideoscaler scaler;
    std::vector<std::uint8_t> padded;
    // The buffers of the pictures handed out.
    std::shared_ptr<avideopicturepool> pool = std::make_shared<avideopicturepool>();

    ~state() { release(); }
    // The decoder's stream state goes; the conversion and the picture
    // buffers stay for the next open: they depend only on the pictures'
    // size and format, and a player opens again at every start.
    void release()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        threads = -1;
    }
};

namespace {

QString decodererrortext(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The J formats are the full-range twins of the plain ones: the scaler wants
// the plain format with full range set on its source.
AVPixelFormat decoderplainformat(AVPixelFormat f, bool& fullrange)
{
    fullrange = false;
    switch (f) {
    case AV_PIX_FMT_YUVJ420P: fullrange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullrange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullrange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: fullrange = true; return AV_PIX_FMT_YUV440P;
    default: return f;
    }
}

} // namespace

avideodecoder::avideodecoder() : d(std::make_unique<state>()) {}

avideodecoder::~avideodecoder() = default;

bool avideodecoder::isopen() const
{
    return fopen;
}

void avideodecoder::close()
{
    fopen = false;
    if (fkeepcontext && d->context)
        avcodec_flush_buffers(d->context);
    else
        d->release();
}

bool avideodecoder::open(QString* error)
{
    if (fkeepcontext && d->context && d->threads == fthreadcount) {
        avcodec_flush_buffers(d->context);
        fopen = true;
        return true;
    }
    fopen = false;
    d->release();
    auto fail = [&](const QString& why) {
        flasterror = why;
        if (error)
            *error = why;
        d->release();
        return false;
    };
    av_log_set_level(AV_LOG_QUIET);
    d->codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!d->codec)
        return fail(QStringLiteral("no H.264 decoder"));
    d->context = avcodec_alloc_context3(d->codec);
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (!d->context || !d->packet || !d->frame)
        return fail(QStringLiteral("out of memory"));
    // Low delay and slice threads only: frame threads would hold pictures back.
    d->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    d->context->thread_type = FF_THREAD_SLICE;
    d->context->thread_count = fthreadcount;
    d->context->pkt_timebase = AVRational{1, 1000};
    const int rc = avcodec_open2(d->context, d->codec, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("H.264 decoder refused to open: ") + decodererrortext(rc));
    d->threads = fthreadcount;
    fopen = true;
    return true;
}

void avideodecoder::setoutputsize(int width, int height)
{
    foutwidth = std::max(0, width);
    foutheight = std::max(0, height);
}

void avideodecoder::refuse(const QString& why)
{
    ++frefused;
    flasterror = why;
    // A damaged stream refuses every unit until the next key frame: one line a
    // second is enough to see it.
    const auto now = std::chrono::steady_clock::now();
    if (!frefusallogged || now - flastrefusallog >= refusallogInterval) {
        frefusallogged = true;
        flastrefusallog = now;
        vo::debuglog::error(QStringLiteral("avideodecoder unit refused"), why);
    }
}

bool avideodecoder::decode(const QByteArray& unit, std::int64_t pts, std::vector<QImage>& pictures)
{
    return decode(unit.constData(), int(unit.size()), pts, collect(pictures));
}

bool avideodecoder::decode(const char* data, int size, std::int64_t pts, std::vector<QImage>& pictures)
{
    return decode(data, size, pts, collect(pictures));
}

void avideodecoder::flush(std::vector<QImage>& pictures)
{
    flush(collect(pictures));
}

avideodecodedframe avideodecoder::collect(std::vector<QImage>& pictures)
{
    return [this, &pictures](const AVFrame& f) {
        if (!fconvert || f.width <= 0 || f.height <= 0) {
            pictures.emplace_back();
            return;
        }
        QImage p = picture(f);
        if (!p.isNull())
            pictures.push_back(std::move(p));
    };
}

bool avideodecoder::decode(const char* data, int size, std::int64_t pts, const avideodecodedframe& sink)
{
    if (!fopen || !d->context) {
        refuse(QStringLiteral("decoder not open"));
        return false;
    }
    if (size <= 0 || !data)
        return true;
    if (size > maxunitsize) {
        refuse(QStringLiteral("unit of %1 bytes is larger than %2").arg(size).arg(maxunitsize));
        return false;
    }
    // The packet borrows a padded copy of the caller's bytes (the decoder may
    // read past the end); the copy's buffer is kept from unit to unit.
    d->padded.resize(std::size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(d->padded.data(), data, std::size_t(size));
    std::memset(d->padded.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    av_packet_unref(d->packet);
    d->packet->data = d->padded.data();
    d->packet->size = size;
    d->packet->pts = pts;
    d->packet->dts = pts;
    const int rc = avcodec_send_packet(d->context, d->packet);
    d->packet->data = nullptr;
    d->packet->size = 0;
    bool ok = true;
    if (rc < 0 && rc != AVERROR(EAGAIN)) {
        refuse(decodererrortext(rc));
        ok = false;
    }
    receive(sink);
    return ok;
}

void avideodecoder::flush(const avideodecodedframe& sink)
{
    if (!fopen || !d->context)
        return;
    if (avcodec_send_packet(d->context, nullptr) >= 0)
        receive(sink);
    avcodec_flush_buffers(d->context);
}

void avideodecoder::receive(const avideodecodedframe& sink)
{
    for (;;) {
        const int rc = avcodec_receive_frame(d->context, d->frame);
        if (rc < 0) {
            if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
                refuse(decodererrortext(rc));
            return;
        }
        ++fdecoded;
        try {
            sink(*d->frame);
        } catch (...) {
            av_frame_unref(d->frame);
            throw;
        }
        av_frame_unref(d->frame);
    }
}

bool avideoscaler::prepare(const AVFrame& frame, int ow, int oh, QString& why, bool fast)
{
    const AVFrame* f = &frame;
    bool fullrange = false;
    const AVPixelFormat src = decoderplainformat(AVPixelFormat(f->format), fullrange);
    fullrange = fullrange || f->color_range == AVCOL_RANGE_JPEG;
    if (!scale || swidth != f->width || sheight != f->height || sformat != f->format || sowidth != ow
        || soheight != oh || sfast != fast || sfullrange != fullrange) {
        sws_freeContext(scale);
        scale = sws_getContext(f->width, f->height, src, ow, oh, AV_PIX_FMT_BGRA,
                               fast ? SWS_FAST_BILINEAR : SWS_BILINEAR, nullptr, nullptr, nullptr);
        sfast = fast;
        sfullrange = fullrange;
        swidth = f->width;
        sheight = f->height;
        sformat = f->format;
        sowidth = ow;
        soheight = oh;
        if (scale) {
            int* inv = nullptr;
            int* tab = nullptr;
            int srcrange = 0, dstrange = 0, brightness = 0, contrast = 0, saturation = 0;
            if (sws_getColorspaceDetails(scale, &inv, &srcrange, &tab, &dstrange, &brightness, &contrast,
                                         &saturation) >= 0)
                sws_setColorspaceDetails(scale, inv, fullrange ? 1 : 0, tab, 1, brightness, contrast, saturation);
        }
    }
    if (!scale) {
        const char* name = av_get_pix_fmt_name(AVPixelFormat(f->format));
        why = QStringLiteral("no conversion from %1").arg(QString::fromUtf8(name ? name : "?"));
        return false;
    }
    return true;
}

void avideoscaler::run(const AVFrame& f, QImage& picture)
{
    std::uint8_t* dst[4] = {picture.bits(), nullptr, nullptr, nullptr};
    int dststride[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    sws_scale(scale, f.data, f.linesize, 0, f.height, dst, dststride);
}

QImage avideoscaler::convert(const AVFrame& frame, int ow, int oh, QString& why, bool fast,
                             const std::shared_ptr<avideopicturepool>& pool)
{
    if (!prepare(frame, ow, oh, why, fast))
        return {};
    // BGRA in memory is Format_RGB32's 0xffRRGGBB on little-endian machines.
    QImage picture = newpicture(ow, oh, pool);
    if (picture.isNull()) {
        why = QStringLiteral("out of memory");
        return {};
    }
    run(frame, picture);
    return picture;
}

QImage avideodecoder::picture(const AVFrame& frame)
{
    return picture(frame, foutwidth, foutheight);
}

QImage avideodecoder::picture(const AVFrame& frame, int width, int height, bool forscreen)
{
    if (frame.width <= 0 || frame.height <= 0)
        return {};
    QString why;
    const int ow = width > 0 ? width : frame.width, oh = height > 0 ? height : frame.height;
    QImage p = d->scaler.convert(frame, ow, oh, why, forscreen, d->pool);
    if (p.isNull())
        refuse(why);
    return p;
}

QImage avideodecoder::fullpicture(const AVFrame& frame)
{
    if (frame.width <= 0 || frame.height <= 0)
        return {};
    avideoscaler scaler;
    QString why;
    return scaler.convert(frame, frame.width, frame.height, why);
}
