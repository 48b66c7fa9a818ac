// The file player's export and unpaced playback on a 10-second D1 clip (704 x
// 576, 25 frames a second, made by the demonstration camera).
// - Export to MP4 at the original size (decode, overlay, scale, mpeg4 at
//   quantiser 1, mp4 mux) against a plain loop of the same work written here:
//   libavcodec decode -> libswscale -> mpeg4 encode -> mp4 mux over the same
//   units (goal: the export at least 0.8 of its speed).
// - Playback with the time buffering ignored (1000 ms: the key frames only)
//   against a plain decode + scale loop over the same key frames (goal: at
//   least 0.9 of its speed); the file is loaded and the plain decoder opened
//   once, outside what is measured.
// The export runs on the encoder's thread and the decoder uses slice threads,
// so both sides are measured in CPU time of the whole process.

#include "video/engine/videodecoder.h"
#include "video/engine/videofunc_convert.h"
#include "video/engine/videofunc_fileplayer.h"

#include "support/videofixtures.h"

#include "benchmain.h"
#include "benchratio.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <map>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

using namespace vo::videofx;

namespace {

constexpr int kSeconds = 10, kFps = 25, kFrames = kSeconds * kFps;

double beprocessseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double beprocessrun(benchmark::State& state, const std::function<void()>& work)
{
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        const double t0 = beprocessseconds();
        work();
        total += beprocessseconds() - t0;
        ++n;
    }
    return n ? total / double(n) : 0;
}

struct beclip
{
    QTemporaryDir dir;
    const ah264clip* clip = nullptr;
    QString file;
    beclip()
    {
        clip = &h264clip(704, 576, kFps, kFrames);
        file = dir.filePath(QStringLiteral("clip.vvf"));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(vvfclipfile(*clip, 1773484200));
        f.close();
        QString error;
        ReindexVelmoraVideofile(file, error, {});
    }
};

beclip& befiles()
{
    static beclip c;
    return c;
}

std::map<std::string, double>& beseconds()
{
    static std::map<std::string, double> m;
    return m;
}

void BM_ExportToMp4(benchmark::State& state)
{
    zqvideofileplayerobj p({}, befiles().dir.filePath(QStringLiteral("scratch")), QString(), QString(), 0);
    p.setlogoflag(false);
    p.loadvideofile(befiles().file);
    const double s = beprocessrun(state, [&] {
        if (!p.startconvert(0, 0, p.StartTime(), p.EndTime()))
            return;
        while (p.ConvertBusy())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    beseconds()["export"] = s;
    state.counters["fps"] = kFrames / s;
}

void BM_PlainExportLoop(benchmark::State& state)
{
    const ah264clip& clip = *befiles().clip;
    const QByteArray out = QFile::encodeName(befiles().dir.filePath(QStringLiteral("plain.mp4")));
    const double s = beprocessrun(state, [&] {
        const AVCodec* dcodec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext* d = avcodec_alloc_context3(dcodec);
        d->flags |= AV_CODEC_FLAG_LOW_DELAY;
        d->thread_type = FF_THREAD_SLICE;
        d->thread_count = 0;
        avcodec_open2(d, dcodec, nullptr);
        AVFormatContext* fmt = nullptr;
        avformat_alloc_output_context2(&fmt, nullptr, "mp4", out.constData());
        const AVCodec* ecodec = avcodec_find_encoder_by_name("mpeg4");
        AVCodecContext* e = avcodec_alloc_context3(ecodec);
        e->width = 704;
        e->height = 576;
        e->time_base = AVRational{1, 25};
        e->framerate = AVRational{25, 1};
        e->pix_fmt = AV_PIX_FMT_YUV420P;
        e->thread_count = 1;
        e->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_GLOBAL_HEADER;
        e->global_quality = FF_QP2LAMBDA * 1;
        avcodec_open2(e, ecodec, nullptr);
        AVStream* st = avformat_new_stream(fmt, nullptr);
        avcodec_parameters_from_context(st->codecpar, e);
        st->time_base = e->time_base;
        avio_open(&fmt->pb, out.constData(), AVIO_FLAG_WRITE);
        avformat_write_header(fmt, nullptr);
        AVPacket* pkt = av_packet_alloc();
        AVPacket* opkt = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        AVFrame* y = av_frame_alloc();
        y->format = AV_PIX_FMT_YUV420P;
        y->width = 704;
        y->height = 576;
        av_frame_get_buffer(y, 0);
        SwsContext* sws = nullptr;
        std::int64_t n = 0;
        const auto drain = [&] {
            while (avcodec_receive_packet(e, opkt) == 0) {
                av_packet_rescale_ts(opkt, e->time_base, st->time_base);
                opkt->stream_index = st->index;
                av_interleaved_write_frame(fmt, opkt);
            }
        };
        for (const QByteArray& unit : clip.units) {
            av_new_packet(pkt, int(unit.size()));
            std::memcpy(pkt->data, unit.constData(), size_t(unit.size()));
            avcodec_send_packet(d, pkt);
            av_packet_unref(pkt);
            while (avcodec_receive_frame(d, f) == 0) {
                if (!sws)
                    sws = sws_getContext(f->width, f->height, AVPixelFormat(f->format), 704, 576, AV_PIX_FMT_YUV420P,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
                av_frame_make_writable(y);
                sws_scale(sws, f->data, f->linesize, 0, f->height, y->data, y->linesize);
                y->pts = n++;
                y->quality = e->global_quality;
                avcodec_send_frame(e, y);
                drain();
                av_frame_unref(f);
            }
        }
        avcodec_send_frame(e, nullptr);
        drain();
        av_write_trailer(fmt);
        avio_closep(&fmt->pb);
        avformat_free_context(fmt);
        sws_freeContext(sws);
        av_frame_free(&f);
        av_frame_free(&y);
        av_packet_free(&pkt);
        av_packet_free(&opkt);
        avcodec_free_context(&d);
        avcodec_free_context(&e);
    });
    beseconds()["plain export"] = s;
    state.counters["fps"] = kFrames / s;
}

int bekeyframes()
{
    int n = 0;
    for (bool k : befiles().clip->keys)
        n += k ? 1 : 0;
    return n;
}

// Playback only: the file is loaded once and every pass plays it from its
// start to its end; the plain loop likewise opens its decoder once.
void BM_PlaybackIgnoringBuffering(benchmark::State& state)
{
    zqvideofileplayerobj p({}, befiles().dir.filePath(QStringLiteral("scratch")), QString(), QString(), 0);
    p.setlogoflag(false);
    // No rest between passes; the idle waits while held and at the end stay,
    // since commands wake them: a reader that spun through them instead
    // would count CPU time that playback does not spend.
    p.breathwaitms = 0;
    p.pacingwaiter = [](int) {};
    // The end is waited for without polling, which would count wake-ups of its own.
    std::mutex lock;
    std::condition_variable ended;
    bool atend = false;
    p.OnEOF = [&](zqvideofileplayerobj*) {
        std::lock_guard g(lock);
        atend = true;
        ended.notify_all();
    };
    p.loadvideofile(befiles().file);
    p.setIgnoreTimeBuffering(1000);
    std::uint64_t shown = 0, bytes = 0;
    const double s = beprocessrun(state, [&] {
        const std::uint64_t before = p.PicturesShown();
        const std::uint64_t readbefore = p.FileBytesRead();
        {
            std::lock_guard g(lock);
            atend = false;
        }
        p.changeplayposition(0);
        p.setpause(false);
        {
            std::unique_lock g(lock);
            ended.wait(g, [&] { return atend; });
        }
        p.setpause(true);
        shown = p.PicturesShown() - before;
        bytes = p.FileBytesRead() - readbefore;
    });
    p.stop();
    beseconds()["playback"] = s;
    state.counters["fps"] = bekeyframes() / s;
    state.counters["pictures"] = double(shown);
    // What a pass read of the file, against the file's frames.
    state.counters["kB read"] = double(bytes) / 1024.0;
    state.counters["kB frames"] = double(QFileInfo(befiles().file).size()) / 1024.0;
}

void BM_PlainKeyFrameDecode(benchmark::State& state)
{
    const ah264clip& clip = *befiles().clip;
    avideodecoder d;
    d.open();
    std::vector<QImage> pictures;
    const double s = beprocessrun(state, [&] {
        for (std::size_t i = 0; i < clip.units.size(); ++i) {
            if (!clip.keys[i])
                continue;
            pictures.clear();
            d.decode(clip.units[i], std::int64_t(i) * 40, pictures);
            benchmark::DoNotOptimize(pictures.data());
        }
    });
    beseconds()["plain decode"] = s;
    state.counters["fps"] = bekeyframes() / s;
}

BENCHMARK(BM_PlainExportLoop)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ExportToMp4)->Unit(benchmark::kMillisecond)->MinTime(3);
// The count of passes follows the process's CPU time: the playback's own
// thread is idle while the reading thread works.
BENCHMARK(BM_PlainKeyFrameDecode)->Unit(benchmark::kMillisecond)->MinTime(2)->MeasureProcessCPUTime();
BENCHMARK(BM_PlaybackIgnoringBuffering)->Unit(benchmark::kMillisecond)->MinTime(2)->MeasureProcessCPUTime();

void bereport()
{
    auto& s = beseconds();
    if (s.count("plain export") && s.count("export"))
        std::printf("plain export loop %8.1f ms  export %8.1f ms  speed ratio %.2f (goal >= 0.8)\n",
                    s["plain export"] * 1000, s["export"] * 1000, s["plain export"] / s["export"]);
    if (s.count("plain decode") && s.count("playback"))
        std::printf("plain key-frame decode %8.1f ms  playback %8.1f ms  speed ratio %.2f (goal >= 0.9)\n",
                    s["plain decode"] * 1000, s["playback"] * 1000, s["plain decode"] / s["playback"]);
}

} // namespace

int main(int argc, char** argv) { return runbenchmarks(argc, argv, bereport); }
