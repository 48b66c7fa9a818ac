#pragma once
// The plain decode loop the video benchmarks compare against: the units of an
// H.264 stream through avcodec_send_packet / avcodec_receive_frame, every
// picture converted with sws_scale into an RGB32 image.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QImage>

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

// An H.264 decoder as the plain loops open it: low delay, slice threads
// (threads 0: one a core).
inline AVCodecContext* openplainh264decoder(int threads = 0)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    c->thread_type = FF_THREAD_SLICE;
    c->thread_count = threads;
    avcodec_open2(c, codec, nullptr);
    return c;
}

inline void plaindecodeloop(const std::vector<QByteArray>& units, int threads = 0)
{
    AVCodecContext* c = openplainh264decoder(threads);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    SwsContext* sws = nullptr;
    int pts = 0;
    for (const QByteArray& unit : units) {
        av_new_packet(pkt, int(unit.size()));
        std::memcpy(pkt->data, unit.constData(), size_t(unit.size()));
        pkt->pts = pts += 40;
        avcodec_send_packet(c, pkt);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(c, f) == 0) {
            if (!sws)
                sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                     AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            QImage picture(f->width, f->height, QImage::Format_RGB32);
            std::uint8_t* dst[4] = {picture.bits(), nullptr, nullptr, nullptr};
            int stride[4] = {int(picture.bytesPerLine()), 0, 0, 0};
            sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
            benchmark::DoNotOptimize(picture.constBits());
            av_frame_unref(f);
        }
    }
    sws_freeContext(sws);
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
}
