/*
 * Draws a numbered frame as a picture, converts it to planar YUV and encodes it as H.264, giving
 * back the bytes of that frame. The picture depends on the frame number, the clock passed in and
 * the settings from the constructor, so the motion needs no stored position. The codec context,
 * frame, packet and scaler are made once by open() and reused by encode(), so open() must have
 * succeeded first. Frame numbers also serve as timestamps and should rise from call to call.
 */
#include "demohub/videopattern.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

struct tvideopattern::state
{
    int width = 0, height = 0, fps = 25;
    QString name;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scale = nullptr;

    // These calls accept null pointers, so an object that was never opened, or was opened partway,
    // is released the same way.
    ~state()
    {
        sws_freeContext(scale);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }

    QImage draw(int n, const QDateTime& clock) const
    {
        QImage image(width, height, QImage::Format_RGB32);
        QPainter p(&image);
        // Colour bars that scroll one bar width every two seconds.
        static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black};
        // At least 1, since a width below 8 would otherwise give a step of 0 and an endless loop.
        const int bar = std::max(1, width / 8);
        // With width 320 and 25 fps a bar is 40 wide: frame 25 shifts by 20, frame 50 by 40, which
        // is one whole bar.
        const int shift = (n * bar) / (2 * fps);
        // Starts one bar early and runs one bar past the right edge, so the leftward shift leaves
        // no gap there.
        for (int x = -bar; x < width + bar; x += bar) {
            // The double modulo keeps the index in 0 to 7 when x is negative: at frame 0 the first
            // bar gives -1, which becomes 7.
            const int i = (((x + shift) / bar) % 8 + 8) % 8;
            p.fillRect(x - (shift % bar), 0, bar, height * 2 / 3, bars[i]);
        }
        // A ball that bounces along the lower third.
        p.fillRect(0, height * 2 / 3, width, height - height * 2 / 3, QColor(30, 30, 30));
        const int period = 4 * fps;
        const int phase = n % period;
        // Goes right for two seconds and back for two. With width 320 and 25 fps, frames 25 and 75
        // both give 140; the 40 pixels held back leave room for the 32-pixel ball.
        const int bx = (phase < period / 2 ? phase : period - phase) * (width - 40) / (period / 2);
        p.setBrush(QColor(255, 140, 0));
        p.setPen(Qt::NoPen);
        p.drawEllipse(bx, height * 2 / 3 + 8, 32, 32);
        QFont font = p.font();
        font.setPixelSize(std::max(12, height / 14));
        font.setBold(true);
        p.setFont(font);
        // Text is drawn with the pen, which was switched off for the ball.
        p.setPen(Qt::white);
        const QRect top(8, 4, width - 16, font.pixelSize() + 8);
        p.fillRect(top, QColor(0, 0, 0, 160));
        p.drawText(top, Qt::AlignLeft | Qt::AlignVCenter, name);
        const QRect bottom(8, height - font.pixelSize() - 12, width - 16, font.pixelSize() + 8);
        p.fillRect(bottom, QColor(0, 0, 0, 160));
        p.drawText(bottom, Qt::AlignRight | Qt::AlignVCenter, clock.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
        return image;
    }
};

tvideopattern::tvideopattern(int width, int height, int fps, const QString& vehiclename) : d(std::make_unique<state>())
{
    d->width = width;
    d->height = height;
    d->fps = fps;
    d->name = vehiclename;
}

tvideopattern::~tvideopattern() = default;

bool tvideopattern::open(QString* error)
{
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) {
        if (error)
            *error = QStringLiteral("no libx264 encoder in libavcodec");
        return false;
    }
    d->codec = avcodec_alloc_context3(h264);
    d->codec->width = d->width;
    d->codec->height = d->height;
    // One tick per frame, so the frame number can be used directly as the timestamp.
    d->codec->time_base = AVRational{1, d->fps};
    d->codec->framerate = AVRational{d->fps, 1};
    d->codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // Equal longest and shortest key frame distances, with scene cut detection off below, keep key
    // frames on the one-second grid that encode() asks for.
    d->codec->gop_size = d->fps;
    d->codec->keyint_min = d->fps;
    // B-frames would need later frames first and so delay the output.
    d->codec->max_b_frames = 0;
    d->codec->bit_rate = 400000;
    // A picture this small gains nothing from the encoder's own threads: they
    // only multiply the threads a hub serving many streams asks the machine
    // to run (libx264 otherwise starts several per encoder).
    d->codec->thread_count = 1;
    // Without global headers libx264 repeats the parameter sets at every key frame.
    av_opt_set(d->codec->priv_data, "profile", "baseline", 0);
    av_opt_set(d->codec->priv_data, "preset", "ultrafast", 0);
    av_opt_set(d->codec->priv_data, "tune", "zerolatency", 0);
    av_opt_set(d->codec->priv_data, "x264-params", "scenecut=0:repeat-headers=1", 0);
    if (avcodec_open2(d->codec, h264, nullptr) < 0) {
        if (error)
            *error = QStringLiteral("libx264 does not open");
        return false;
    }
    d->frame = av_frame_alloc();
    d->frame->format = AV_PIX_FMT_YUV420P;
    d->frame->width = d->width;
    d->frame->height = d->height;
    // The buffer is sized from the format, width and height, so these must be set before.
    if (av_frame_get_buffer(d->frame, 0) < 0)
        return false;
    d->packet = av_packet_alloc();
    // The size stays the same; this converts the pixel format. Format_RGB32 lies in memory as B,
    // G, R, filler on little-endian machines, which is why the source is BGRA.
    d->scale = sws_getContext(d->width, d->height, AV_PIX_FMT_BGRA, d->width, d->height, AV_PIX_FMT_YUV420P,
                              SWS_BILINEAR, nullptr, nullptr, nullptr);
    return d->scale != nullptr;
}

bool tvideopattern::encode(int n, const QDateTime& clock, QByteArray& unit, bool& key)
{
    unit.clear();
    key = false;
    if (!d->codec)
        return false;
    const QImage image = d->draw(n, clock);
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame its own copy before it is overwritten.
    if (av_frame_make_writable(d->frame) < 0)
        return false;
    const std::uint8_t* src[1] = {image.constBits()};
    const int stride[1] = {int(image.bytesPerLine())};
    sws_scale(d->scale, src, stride, 0, d->height, d->frame->data, d->frame->linesize);
    d->frame->pts = n;
    // Forces an intra picture at frames 0, 25, 50 and so on at 25 fps; the type of the others is
    // left to the encoder.
    d->frame->pict_type = n % d->fps == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(d->codec, d->frame) < 0)
        return false;
    // Collects what the encoder has ready until it wants another frame. The packet is unreferenced
    // after its bytes are copied so it can be reused.
    while (avcodec_receive_packet(d->codec, d->packet) == 0) {
        unit.append(reinterpret_cast<const char*>(d->packet->data), d->packet->size);
        key = key || (d->packet->flags & AV_PKT_FLAG_KEY);
        av_packet_unref(d->packet);
    }
    return !unit.isEmpty();
}
