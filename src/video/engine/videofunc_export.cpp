/*
 * Converts a span of a recorded H.264 file into an mp4, flv, webm, wmv or gif file. startconvert
 * opens its own reader on the player's file, registers one task with the encoder and starts a
 * worker thread. That worker pulls packets, each behind an 8-byte stamp, decodes them, lets the
 * hook draw on the pictures and repeats or drops pictures to keep a constant output rate. AddTask,
 * SetOutputFile and Start must be called in that order. At the end the writer closes its file
 * before OnReadClose runs, where the player judges the result and deletes a failed one.
 */
#include "video/engine/videofunc_export.h"

#include "video/engine/videodecoder.h"
#include "video/engine/videofunc_file.h"
#include "video/engine/videofunc_fileplayer.h"
#include "video/engine/videofunc_pacing.h"

#include "data/videofileframe.h"
#include "platform/debuglog/debuglog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QStringList>

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// av_strerror writes a generic text for a code it does not know, so an unknown code still gives a
// message.
QString exporterrortext(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The two tables run in step, and the format number is the index into both: wmv2 at 3 goes into
// the asf container at 3. An entry added or moved has to change in both tables, in the format
// numbers and in the literal 5 of writer::open.
const char* const exportcodecs[] = {"mpeg4", "flv", "libvpx", "wmv2", "gif"};
const char* const exportcontainers[] = {"mp4", "flv", "webm", "asf", "gif"};

} // namespace

// ---------------------------------------------------------------- the format tables

QString videoexportextension(std::uint8_t format)
{
    switch (format) {
    case vefmp4: return QStringLiteral(".mp4");
    case vefflv: return QStringLiteral(".flv");
    case vefwebm: return QStringLiteral(".webm");
    case vefwmv: return QStringLiteral(".wmv");
    case vefgif: return QStringLiteral(".gif");
    // startconvert takes the empty text as an unknown format and refuses the conversion.
    default: return {};
    }
}

// Size 0 gives an empty text, which videoexportoutputoptions turns into no -s option at all. Any
// number above 1 means the large size, so an unknown size is not refused.
QString videoexportsizetext(std::uint8_t size)
{
    switch (size) {
    case 0: return {};
    case 1: return QStringLiteral("352x240");
    default: return QStringLiteral("704x576");
    }
}

// Builds the text that parsevideoexportoutput reads back. Format mp4 with 352x240 gives "-c:v
// mpeg4 -s 352x240 -r 25 -q:v 1"; the other formats get 20 pictures a second. Each key needs
// exactly one value, because the parser walks the text in pairs.
QString videoexportoutputoptions(std::uint8_t format, const QString& sizetext)
{
    // Guards the table index below: a number past the last format would read beyond exportcodecs.
    if (format > vefgif)
        return {};
    const QString size = sizetext.isEmpty() ? QString() : QStringLiteral(" -s ") + sizetext;
    const QString rate = format == vefmp4 ? QStringLiteral(" -r 25") : QStringLiteral(" -r 20");
    const QString codec = format == vefflv ? QStringLiteral("flv") : QString::fromLatin1(exportcodecs[format]);
    return QStringLiteral("-c:v ") + codec + size + rate + QStringLiteral(" -q:v 1");
}

// AddTask looks only at -f, -input_type and -max_packet_size in this text, and refuses the task if
// either of the first two has another value.
QString videoexportinputoptions()
{
    return QStringLiteral("-f packetinput -input_type h264 -max_packet_size 1048576 -pix_fmt yuvj420p -r ")
           + QString::number(20.0, 'f', 2) + QStringLiteral(" -s 704x576 ");
}

// Takes the options two words at a time and gives up at the first unknown key or bad value,
// returning a default object rather than a partly filled one. Callers test valid before they use
// the other fields.
avideoexportoutput parsevideoexportoutput(const QString& options)
{
    avideoexportoutput o;
    const QStringList parts = options.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& key = parts[i];
        const QString& value = parts[i + 1];
        bool ok = true;
        if (key == QLatin1String("-c:v")) {
            o.codec = value;
        } else if (key == QLatin1String("-s")) {
            const QStringList wh = value.split(QLatin1Char('x'));
            bool okw = false, okh = false;
            if (wh.size() == 2) {
                o.width = wh[0].toInt(&okw);
                o.height = wh[1].toInt(&okh);
            }
            // Both sides must be whole numbers from 16 to 4096 around a lowercase x: 352x240
            // passes, while 352 alone or 352x8 does not.
            ok = okw && okh && o.width >= 16 && o.height >= 16 && o.width <= 4096 && o.height <= 4096;
        } else if (key == QLatin1String("-r")) {
            o.rate = value.toInt(&ok);
            ok = ok && o.rate > 0 && o.rate <= 120;
        } else if (key == QLatin1String("-q:v")) {
            o.quantiser = value.toInt(&ok);
            ok = ok && o.quantiser >= 0 && o.quantiser <= 31;
        } else {
            ok = false;
        }
        if (!ok)
            return avideoexportoutput{};
    }
    // The loop stops before a last word without a partner, so a dangling key, as in "-c:v mpeg4 -r
    // 25 -s", is caught here.
    if (parts.size() % 2 != 0)
        return avideoexportoutput{};
    // writer::open falls back to the first table entry for a name it does not find, so a codec
    // outside the table has to be stopped here or it would be encoded as mpeg4.
    bool known = false;
    for (const char* c : exportcodecs)
        known = known || o.codec == QLatin1String(c);
    o.valid = known && o.rate > 0;
    return o;
}

// ---------------------------------------------------------------- the encoder

// The output of a running task: the encoder, the container and the scaler.
struct avideoexportencoder::writer
{
    // The writer owns all of these and frees them in its destructor, so open can return false at
    // any point and leave the cleanup to it.
    AVFormatContext* fmt = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr; // the reference handed to the encoder
    AVFrame* last = nullptr;  // the picture the output repeats
    // The picture held before the current one; fresh fills its buffer again or frees it.
    AVFrame* spare = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;  // RGB32 pictures
    SwsContext* ysws = nullptr; // decoded frames
    // What the two scalers were built for; a picture with other values makes take build a new one.
    int swidth = 0, sheight = 0, ywidth = 0, yheight = 0, yformat = -1;
    bool yfull = false;
    // True from the written header until finish writes the trailer.
    bool headerwritten = false;
    std::uint64_t written = 0;

    // The order matters: the trailer still needs the open file, and fmt->pb has to be closed while
    // fmt exists, since avformat_free_context does not close it. A writer dropped halfway, by a
    // failure or an exception, still ends its file with a trailer once the header is out.
    ~writer()
    {
        if (fmt && headerwritten)
            av_write_trailer(fmt);
        if (fmt && !(fmt->oformat->flags & AVFMT_NOFILE) && fmt->pb)
            avio_closep(&fmt->pb);
        avformat_free_context(fmt);
        avcodec_free_context(&enc);
        av_frame_free(&frame);
        av_frame_free(&last);
        av_frame_free(&spare);
        av_packet_free(&packet);
        sws_freeContext(sws);
        sws_freeContext(ysws);
    }

    bool open(const avideoexportoutput& o, const QString& file, int width, int height, QString& error)
    {
        const int index = [&] {
            for (int i = 0; i < 5; ++i)
                if (o.codec == QLatin1String(exportcodecs[i]))
                    return i;
            return 0;
        }();
        const AVCodec* codec = avcodec_find_encoder_by_name(exportcodecs[index]);
        if (!codec) {
            error = QStringLiteral("The encoder ") + o.codec + QStringLiteral(" is not available");
            return false;
        }
        const QByteArray name = QFile::encodeName(file);
        int rc = avformat_alloc_output_context2(&fmt, nullptr, exportcontainers[index], name.constData());
        if (rc < 0 || !fmt) {
            error = QStringLiteral("No container for ") + o.codec;
            return false;
        }
        enc = avcodec_alloc_context3(codec);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!enc || !frame || !packet) {
            error = QStringLiteral("Out of memory");
            return false;
        }
        // Odd sizes are rounded down to even ones, 353 to 352, because YUV420P stores its colour
        // at half the width and height.
        enc->width = width & ~1;
        enc->height = height & ~1;
        // One tick is one output picture, so the pts given to put is a running picture number: at
        // rate 20, picture 40 is shown at 2 seconds.
        enc->time_base = AVRational{1, o.rate};
        enc->framerate = AVRational{o.rate, 1};
        enc->thread_count = 1;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        AVDictionary* options = nullptr;
        if (index == vefgif) {
            // The palette formats the scaler can write; rgb8 keeps every picture's own colours.
            enc->pix_fmt = sws_isSupportedOutput(AV_PIX_FMT_PAL8) ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_RGB8;
        } else if (index == vefwebm) {
            // The best quality of VP8 at a speed that keeps conversion usable.
            enc->bit_rate = 20000000;
            enc->qmin = 0;
            enc->qmax = 10;
            av_dict_set(&options, "deadline", "good", 0);
            av_dict_set(&options, "cpu-used", "4", 0);
            av_dict_set(&options, "crf", "4", 0);
        } else if (o.quantiser > 0) {
            // A fixed quantiser for mpeg4, flv and wmv2. Quality counts in lambda units, 118 to a
            // quantiser step, so -q:v 1 becomes 118; a quantiser of 0 leaves the encoder's own
            // rate control.
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = FF_QP2LAMBDA * o.quantiser;
        }
        // Containers such as mp4 keep the codec's setup data in their header, and the encoder
        // supplies it that way only if the flag is set before avcodec_open2.
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(enc, codec, &options);
        // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed after
        // success and failure alike.
        av_dict_free(&options);
        if (rc < 0) {
            error = QStringLiteral("The encoder does not open : ") + exporterrortext(rc);
            return false;
        }
        stream = avformat_new_stream(fmt, nullptr);
        if (!stream || avcodec_parameters_from_context(stream->codecpar, enc) < 0) {
            error = QStringLiteral("No output stream");
            return false;
        }
        // Only a wish: avformat_write_header may choose another time base for the stream, which is
        // why drain converts the times of each packet.
        stream->time_base = enc->time_base;
        stream->avg_frame_rate = enc->framerate;
        if (!(fmt->oformat->flags & AVFMT_NOFILE)) {
            rc = avio_open(&fmt->pb, name.constData(), AVIO_FLAG_WRITE);
            if (rc < 0) {
                error = QStringLiteral("The output file does not open : ") + exporterrortext(rc);
                return false;
            }
        }
        rc = avformat_write_header(fmt, nullptr);
        if (rc < 0) {
            error = QStringLiteral("The output header is not written : ") + exporterrortext(rc);
            return false;
        }
        headerwritten = true;
        return true;
    }

    // Called after each send, so that the encoder has room for the next picture. EAGAIN means it
    // wants more input and AVERROR_EOF that it is fully flushed; both are the normal end of the
    // loop.
    bool drain(QString& error)
    {
        for (;;) {
            const int rc = avcodec_receive_packet(enc, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0) {
                error = QStringLiteral("Encoding failed : ") + exporterrortext(rc);
                return false;
            }
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int wrc = av_interleaved_write_frame(fmt, packet);
            av_packet_unref(packet);
            if (wrc < 0) {
                error = QStringLiteral("Writing failed : ") + exporterrortext(wrc);
                return false;
            }
        }
    }

    // A new frame of the encoder's format for one picture: a spare one whose
    // buffer the encoder has let go, else a fresh one.
    AVFrame* fresh(QString& error)
    {
        AVFrame* f = nullptr;
        // put gives the encoder references to a picture's buffer, not copies, and the encoder may
        // hold them for a while. Drawing into a buffer still shared would change a picture already
        // sent, so such a spare is dropped and its memory goes when the encoder releases it.
        if (spare && av_frame_is_writable(spare)) {
            f = spare;
            spare = nullptr;
            return f;
        }
        av_frame_free(&spare);
        f = av_frame_alloc();
        if (f) {
            f->format = enc->pix_fmt;
            f->width = enc->width;
            f->height = enc->height;
            if (av_frame_get_buffer(f, 0) >= 0)
                return f;
            av_frame_free(&f);
        }
        error = QStringLiteral("Out of memory");
        return nullptr;
    }

    // The picture that the output repeats from now on.
    void setlast(AVFrame* f)
    {
        // Takes ownership of f. The former last picture becomes the spare, so the writer never
        // holds more than these two pictures of its own.
        av_frame_free(&spare);
        spare = last;
        last = f;
    }

    // A picture drawn on: from RGB32 to the encoder's format.
    bool take(const QImage& picture, QString& error)
    {
        // The scaler is kept while the picture size stays the same. The pixel format is not part
        // of the test: the picture must hold 32-bit RGB, since the source format is fixed below.
        if (!sws || swidth != picture.width() || sheight != picture.height()) {
            sws_freeContext(sws);
            swidth = picture.width();
            sheight = picture.height();
            sws = sws_getContext(swidth, sheight, AV_PIX_FMT_RGB32, enc->width, enc->height, enc->pix_fmt,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!sws) {
                error = QStringLiteral("No scaler for the output format");
                return false;
            }
        }
        AVFrame* f = fresh(error);
        if (!f)
            return false;
        // constBits reads without detaching, so a picture that shares its data is not copied
        // first.
        const uint8_t* src[4] = {picture.constBits(), nullptr, nullptr, nullptr};
        const int srcstride[4] = {int(picture.bytesPerLine()), 0, 0, 0};
        sws_scale(sws, src, srcstride, 0, sheight, f->data, f->linesize);
        setlast(f);
        return true;
    }

    // A decoded frame nothing is drawn on: straight to the encoder's format
    // (a copy when size and format agree), without the round trip through RGB.
    bool take(const AVFrame& decoded, QString& error)
    {
        bool fullrange = false;
        AVPixelFormat source = AVPixelFormat(decoded.format);
        // The YUVJ formats are laid out like the plain ones and differ only in their full range.
        // They go to the scaler as plain YUV with the range kept apart, so both ways of marking
        // full range, the format and color_range, end in one flag.
        switch (source) {
        case AV_PIX_FMT_YUVJ420P: source = AV_PIX_FMT_YUV420P; fullrange = true; break;
        case AV_PIX_FMT_YUVJ422P: source = AV_PIX_FMT_YUV422P; fullrange = true; break;
        case AV_PIX_FMT_YUVJ444P: source = AV_PIX_FMT_YUV444P; fullrange = true; break;
        default: break;
        }
        fullrange = fullrange || decoded.color_range == AVCOL_RANGE_JPEG;
        if (!ysws || ywidth != decoded.width || yheight != decoded.height || yformat != decoded.format
            || yfull != fullrange) {
            sws_freeContext(ysws);
            ywidth = decoded.width;
            yheight = decoded.height;
            yformat = decoded.format;
            yfull = fullrange;
            ysws = sws_getContext(ywidth, yheight, source, enc->width, enc->height, enc->pix_fmt, SWS_BILINEAR,
                                  nullptr, nullptr, nullptr);
            if (!ysws) {
                error = QStringLiteral("No scaler for the output format");
                return false;
            }
            // sws_getContext has no argument for the range, so the current settings are read back
            // and set again with only the source range changed. Without this, full-range input
            // would be stretched as if it were limited range. If the settings cannot be read, the
            // scaler keeps its defaults.
            int* inv = nullptr;
            int* tab = nullptr;
            int srcrange = 0, dstrange = 0, brightness = 0, contrast = 0, saturation = 0;
            if (sws_getColorspaceDetails(ysws, &inv, &srcrange, &tab, &dstrange, &brightness, &contrast, &saturation)
                >= 0)
                sws_setColorspaceDetails(ysws, inv, fullrange ? 1 : 0, tab, dstrange, brightness, contrast,
                                         saturation);
        }
        AVFrame* f = fresh(error);
        if (!f)
            return false;
        sws_scale(ysws, decoded.data, decoded.linesize, 0, yheight, f->data, f->linesize);
        setlast(f);
        return true;
    }

    // Writes the last picture once more, as output picture pts.
    bool put(std::int64_t pts, int quantiser, QString& error)
    {
        // A second reference to last lets one converted picture be sent many times without a copy;
        // pts and quality are set on the reference, not on the picture itself.
        if (av_frame_ref(frame, last) < 0) {
            error = QStringLiteral("Out of memory");
            return false;
        }
        frame->pts = pts;
        if (quantiser > 0 && (enc->flags & AV_CODEC_FLAG_QSCALE))
            frame->quality = enc->global_quality;
        const int rc = avcodec_send_frame(enc, frame);
        // The encoder keeps its own reference, so this one is released whether the send worked or
        // not, and frame is empty for the next av_frame_ref.
        av_frame_unref(frame);
        if (rc < 0) {
            error = QStringLiteral("Encoding failed : ") + exporterrortext(rc);
            return false;
        }
        ++written;
        return drain(error);
    }

    // The null frame tells the encoder that no more pictures come, and drain then collects what it
    // still holds. Nothing can be put after this.
    bool finish(QString& error)
    {
        const int rc = avcodec_send_frame(enc, nullptr);
        if (rc < 0 && rc != AVERROR_EOF) {
            error = QStringLiteral("Encoding failed : ") + exporterrortext(rc);
            return false;
        }
        if (!drain(error))
            return false;
        const int trc = av_write_trailer(fmt);
        // Cleared before the result is looked at, so the destructor does not write a second
        // trailer even when this one failed.
        headerwritten = false;
        if (trc < 0) {
            error = QStringLiteral("Writing failed : ") + exporterrortext(trc);
            return false;
        }
        return true;
    }
};

avideoexportencoder::avideoexportencoder() = default;

avideoexportencoder::~avideoexportencoder()
{
    // The worker uses this object's members up to its end, so it is joined before they go.
    Stop();
}

// Looks for the decoder alone; which encoder is needed depends on the format, so SetOutputFile
// checks that.
bool avideoexportencoder::librariesloaded(QString* why)
{
    if (!avcodec_find_decoder(AV_CODEC_ID_H264)) {
        if (why)
            *why = QStringLiteral("no H.264 decoder");
        return false;
    }
    return true;
}

// The worker and the calling thread both set the text, hence the lock.
void avideoexportencoder::seterror(const QString& text)
{
    std::lock_guard g(ferrlock);
    flasterror = text;
}

QString avideoexportencoder::LastErrorMessage() const
{
    std::lock_guard g(ferrlock);
    return flasterror;
}

// Holds one task at a time, always number 0. A new call replaces the earlier task and drops its
// output, so SetOutputFile has to follow each AddTask. Returns -1, with the reason in
// LastErrorMessage, when the input is not accepted or a run is under way.
int avideoexportencoder::AddTask(const QString& inputname, const QString& inputoptions)
{
    if (frunning) {
        seterror(QStringLiteral("A task is running"));
        return -1;
    }
    const QStringList parts = inputoptions.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto value = [&parts](const char* key) {
        const int i = int(parts.indexOf(QLatin1String(key)));
        return i >= 0 && i + 1 < parts.size() ? parts[i + 1] : QString();
    };
    if (value("-f") != QLatin1String("packetinput") || value("-input_type") != QLatin1String("h264")) {
        seterror(QStringLiteral("The input is not an H.264 packet input"));
        return -1;
    }
    bool ok = false;
    // Eight bytes are added for the stamp in front of each packet, so 1048576 gives a buffer of
    // 1048584. A missing, zero or too large value leaves the size as it was.
    const int maxpacket = value("-max_packet_size").toInt(&ok);
    if (ok && maxpacket > 0 && maxpacket <= avideodecoder::maxunitsize)
        maxpacketsize = 8 + maxpacket;
    finputname = inputname;
    finputoptions = inputoptions;
    fhastask = true;
    fhasoutput = false;
    return 0;
}

void avideoexportencoder::ClearTasks()
{
    // The worker reads the task's fields, so a call during a run changes nothing.
    if (frunning)
        return;
    fhastask = false;
    fhasoutput = false;
}

void avideoexportencoder::RemoveTask(int task)
{
    if (task == 0)
        ClearTasks();
}

// All checks come before the first field is set, so a refused call leaves an earlier output in
// place.
bool avideoexportencoder::SetOutputFile(int task, const QString& filename, const QString& options)
{
    if (task != 0 || !fhastask || frunning) {
        seterror(QStringLiteral("No such task"));
        return false;
    }
    if (filename.isEmpty()) {
        seterror(QStringLiteral("No output file name"));
        return false;
    }
    const avideoexportoutput o = parsevideoexportoutput(options);
    if (!o.valid) {
        seterror(QStringLiteral("Output options not understood : ") + options);
        return false;
    }
    if (!avcodec_find_encoder_by_name(o.codec.toLatin1().constData())) {
        seterror(QStringLiteral("The encoder ") + o.codec + QStringLiteral(" is not available"));
        return false;
    }
    fout = o;
    foutputname = filename;
    foutputoptions = options;
    fhasoutput = true;
    return true;
}

// The task and its output stay registered after a run, so the same conversion can be started again
// without a new AddTask.
bool avideoexportencoder::Start()
{
    if (frunning || !fhastask || !fhasoutput) {
        seterror(QStringLiteral("Nothing to start"));
        return false;
    }
    // A worker that has ended is still joinable, and assigning to a joinable std::thread would
    // terminate the program.
    if (fthread.joinable())
        fthread.join();
    fstop = false;
    foutputok = false;
    fwritten = 0;
    // Set before the thread exists: set afterwards, it could overwrite the false of a run that has
    // already ended.
    frunning = true;
    fthread = std::thread([this] { run(); });
    return true;
}

// Ends the loops only: run still flushes the decoder and completes the file with the pictures it
// has, and a read under way has to return first. Called from a callback on the worker, it sets the
// flag without joining, because a thread cannot join itself.
void avideoexportencoder::Stop()
{
    fstop = true;
    if (fthread.joinable() && fthread.get_id() != std::this_thread::get_id())
        fthread.join();
}

// One whole conversion, on the worker thread. The first part collects its failure in error, which
// is published once afterwards, so OnReadClose and the change of frunning are reached after a
// failed conversion as well as a good one.
void avideoexportencoder::run()
{
    QString error;
    try {
        // Kept from run to run with its picture buffers and conversion; its
        // stream is opened fresh for every run.
        if (!fdecoder)
            fdecoder = std::make_unique<avideodecoder>();
        avideodecoder& decoder = *fdecoder;
        // Closes the decoder's stream on each way out of the block, an exception included, while
        // the decoder itself stays for the next run.
        struct closer
        {
            avideodecoder& d;
            ~closer() { d.close(); }
        } closeatend{decoder};
        decoder.setthreadcount(decoderthreads);
        decoder.setkeepcontext(keepdecodercontext);
        decoder.setoutputsize(fout.width, fout.height);
        QString why;
        if (!decoder.open(&why)) {
            error = QStringLiteral("The decoder does not open : ") + why;
        } else {
            // Not cleared, and kept from run to run (one run at a time: a start
            // joins the one before): a read writes what it hands over, and a
            // fresh buffer of the largest packet would be mapped and touched
            // whole for every conversion.
            const std::size_t capacity = std::size_t(std::max(maxpacketsize, 16));
            if (!fpacket || fpacketcapacity != capacity) {
                fpacket.reset(new char[capacity]);
                fpacketcapacity = capacity;
            }
            char* const buffer = fpacket.get();
            std::unique_ptr<writer> w;
            bool haslast = false;
            std::int64_t next = 0; // the next output picture
            bool failed = false;
            // A decoded frame at stamp pts (ms): drawn on through the hook
            // when it wants to draw, else converted as it is; the previous
            // picture fills the output pictures due before it (repeated or
            // not used at all), so the output keeps a constant rate.
            const auto take = [&](const AVFrame& frame, std::int64_t pts) {
                if (failed || frame.width <= 0 || frame.height <= 0)
                    return;
                // Opened with the first decoded frame, which supplies a size the options left out.
                // Input without any picture therefore creates no output file.
                if (!w) {
                    w = std::make_unique<writer>();
                    const int width = fout.width > 0 ? fout.width : frame.width;
                    const int height = fout.height > 0 ? fout.height : frame.height;
                    if (!w->open(fout, foutputname, width, height, error)) {
                        failed = true;
                        return;
                    }
                }
                // Picture number next is due at next * 1000 / rate ms; multiplying instead of
                // dividing avoids rounding. At rate 20, a frame at 100 ms arriving with next at 0
                // makes the previous picture fill 0 and 1, and the new one starts at 2. A frame
                // replaced before its slot comes is never written.
                while (haslast && next * 1000 < pts * fout.rate && !fstop) {
                    if (!w->put(next, fout.quantiser, error)) {
                        failed = true;
                        return;
                    }
                    ++next;
                }
                if (OnVideoHook && (!OnVideoHookWanted || OnVideoHookWanted())) {
                    // A null picture leaves the previous one in place, and that goes on being
                    // repeated.
                    QImage picture = decoder.picture(frame);
                    if (picture.isNull())
                        return;
                    OnVideoHook(picture);
                    failed = !w->take(picture, error);
                } else {
                    failed = !w->take(frame, error);
                }
                haslast = !failed;
            };
            // A stamp that jumps more than maxgapms from the one before (a
            // recorder's clock set, a damaged time) is moved to follow it by
            // one picture: the output holds the input's pictures, not years
            // of repeats of one, nor nothing after a jump back.
            const std::int64_t onepicture = (1000 + fout.rate - 1) / fout.rate;
            std::int64_t shift = 0, lastpts = 0;
            bool stamped = false;
            // shift is what later stamps lose as well. At rate 20 onepicture is 50: if lastpts is
            // 1000 and the next stamp is 9000000, too far off, shift becomes 8998950 and the
            // result 1050; the stamp 9000050 after it gives 1100.
            const auto outputstamp = [&](std::int64_t stamp) {
                std::int64_t pts = stamp - shift;
                if (stamped && (pts - lastpts > maxgapms || lastpts - pts > maxgapms)) {
                    shift += pts - (lastpts + onepicture);
                    pts = lastpts + onepicture;
                }
                stamped = true;
                // A small step back passes unchanged but does not lower lastpts, so jumps are
                // measured from the highest stamp reached.
                lastpts = std::max(lastpts, pts);
                return pts;
            };
            while (!fstop && !failed) {
                // A negative result, or no reader at all, ends the input. Fewer than 8 bytes
                // cannot hold a stamp, so the loop asks again.
                const int n = OnReadPacket ? OnReadPacket(buffer, int(capacity)) : -1;
                if (n < 0)
                    break;
                if (n < 8) {
                    std::this_thread::yield();
                    continue;
                }
                const std::int64_t pts = outputstamp(getvideopacketstamp(buffer));
                decoder.decode(buffer + 8, n - 8, pts, [&](const AVFrame& f) { take(f, pts); });
            }
            // Frames the decoder held back get the next free slot instead of their own time. With
            // next at 7 and rate 20 the stamp is 351 ms, so take writes picture 7 and stops before
            // 8; next has then grown, and the following frame moves on by one in turn.
            decoder.flush([&](const AVFrame& f) { take(f, next * 1000 / fout.rate + 1); });
            // take writes a picture only when a later one arrives, so the last picture is still
            // waiting here and is written once.
            if (!failed && w && haslast) {
                failed = !w->put(next, fout.quantiser, error) || !w->finish(error);
                fwritten = w->written;
                foutputok = !failed;
            } else if (!failed) {
                error = QStringLiteral("No picture was decoded");
            }
            // Closes the output before OnReadClose, where the owner may delete it; Windows refuses
            // to delete a file that is still open this way.
            w.reset();
        }
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty()) {
        seterror(error);
        vo::debuglog::error(QStringLiteral("avideoexportencoder"), error);
    }
    // frunning is still set during this call, so the owner finishes its closing work before Start
    // is accepted again.
    try {
        if (OnReadClose)
            OnReadClose();
    } catch (...) {
        // the owner reports its own failures
    }
    {
        // waitnotrunning tests the flag under the same lock. Without it, the change and the notice
        // could fall between that test and the wait, and the waiter would sleep on until its
        // limit.
        std::lock_guard g(frunlock);
        frunning = false;
    }
    fended.notify_all();
}

// False means that the limit passed with the run still going.
bool avideoexportencoder::waitnotrunning(std::chrono::milliseconds limit) const
{
    std::unique_lock g(frunlock);
    return fended.wait_for(g, limit, [this] { return !frunning.load(); });
}

// ---------------------------------------------------------------- the file player's conversion

QString zqvideofileplayerobj::ConvertedFile() const
{
    std::lock_guard g(ferrorlock);
    return fencodedfile;
}

// Returns a copy made under the lock, because the worker sets the time with each frame it reads.
aMSDNDateStructure zqvideofileplayerobj::LastEncodeFrameTime() const
{
    std::lock_guard g(ftimelock);
    return flastencodeframetime;
}

apositionrecord zqvideofileplayerobj::EncoderTrackingRecord() const
{
    std::lock_guard g(ftracklock);
    return fencodertrackingrecord;
}

QString zqvideofileplayerobj::EncoderStatusText() const
{
    std::lock_guard g(ftracklock);
    return fencoderstatus;
}

// True means only that the worker has started; the outcome is decided later in videopiaReadClose.
bool zqvideofileplayerobj::startconvert(std::uint8_t pfileformat, std::uint8_t pvideosize, std::uint32_t pstartdate,
                                        std::uint32_t pendtime)
{
    const auto fail = [this](const QString& text) {
        std::lock_guard g(ferrorlock);
        ferrortext = text;
        return false;
    };
    try {
        // 1
        fencodesuccessful = false;
        {
            std::lock_guard g(ferrorlock);
            fencodedfile.clear();
        }
        fencodeloop = false;
        fencodeendstamp = pendtime;
        // 2
        const QString source = BufferFileName();
        // These refusals set no error text. fconvertbusy and Running are both tested, because
        // videopiaReadClose clears the first while the encoder's worker is still on its way out.
        if (fstopping || !ffileloaded || !VideoBuffer || fconvertbusy || !fready || !fecoderready || !FFEncoder
            || FFEncoder->Running() || !QFileInfo::exists(source))
            return false;
        // 3
        try {
            EncoderBuffer.reset();
        } catch (const std::exception& e) {
            report(QStringLiteral("startconvert Destroy existing Video Buffer"), e);
        }
        // A second reader on the same file, so the conversion moves its own position and not that
        // of VideoBuffer.
        EncoderBuffer = std::make_unique<zqvideostreamfileobject>(avideoerrorwrite{}, QFileInfo(source).absolutePath());
        EncoderBuffer->DeleteOnDestroy = false;
        EncoderBuffer->CheckForEOF = true;
        if (!EncoderBuffer->Openfile(QFileInfo(source).fileName(), false)) {
            EncoderBuffer.reset();
            return fail(QStringLiteral("Unable to Open Video File"));
        }
        // Only a start later than the file's own gives an offset: a start 90 seconds into the file
        // looks up the position for 90, an earlier or equal one converts from the beginning.
        const std::int64_t seconds =
            pstartdate != fstarttime && pstartdate > fstarttime ? zqsecondsbetween(int2date(fstarttime), int2date(pstartdate)) : 0;
        if (seconds > 0) {
            const std::uint64_t pos = findposition(std::uint32_t(seconds));
            if (pos == 0)
                EncoderBuffer->gotostart();
            else
                EncoderBuffer->gotoposition(pos);
        } else {
            EncoderBuffer->gotostart();
        }
        // 4
        FFEncoder->ClearTasks();
        const QString inputoptions = videoexportinputoptions();
        const int task = FFEncoder->AddTask(QString::number(quintptr(FFEncoder.get())), inputoptions);
        if (task < 0) {
            writeerror(QStringLiteral("zqvideofileplayerobj.startconvert : Unable to Register Convert Task [")
                       + FFEncoder->LastErrorMessage() + QStringLiteral("] Options = ") + inputoptions);
            return fail(QStringLiteral("Unable to Register Conversion Task"));
        }
        // 5
        const QString extension = videoexportextension(pfileformat);
        QString output;
        if (extension.isEmpty()) {
            writeerror(QStringLiteral("zqvideofileplayerobj.startconvert : Unknown File Format [")
                       + QString::number(pfileformat) + QStringLiteral("]"));
            fail(QStringLiteral("System Error : Notify the System Administator"));
        } else {
            QString folder = fscratchpath;
            while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
                folder.chop(1);
            const QString name = QFileInfo(source).fileName();
            // The name is cut at its first dot, not its last: clip.a.dat becomes clip.mp4 in the
            // scratch folder.
            const int dot = int(name.indexOf(QLatin1Char('.')));
            output = folder + QLatin1Char('/') + (dot >= 0 ? name.left(dot) : name) + extension;
            QFile::remove(output);
            std::lock_guard g(ferrorlock);
            fencodedfile = output;
        }
        // 6
        const QString outputoptions = videoexportoutputoptions(pfileformat, videoexportsizetext(pvideosize));
        if (outputoptions.isEmpty())
            writeerror(QStringLiteral("zqvideofileplayerobj.startconvert : Unknown File Format [")
                       + QString::number(pfileformat) + QStringLiteral("]"));
        if (output.isEmpty() || !FFEncoder->SetOutputFile(task, output, outputoptions)) {
            FFEncoder->RemoveTask(task);
            writeerror(QStringLiteral("zqvideofileplayerobj.startconvert : Unable to Register Output [")
                       + FFEncoder->LastErrorMessage() + QStringLiteral("]"));
            // For an unknown format step 5 has already set its own error text, which this one
            // would overwrite.
            if (!extension.isEmpty())
                fail(QStringLiteral("Unable to Register Conversion Task"));
            EncoderBuffer.reset();
            return false;
        }
        // 7
        Encoderstarttimestamp = true;
        {
            std::lock_guard g(ftracklock);
            fencodertrackingrecord = apositionrecord{};
            fencoderstatus.clear();
        }
        lastencodestatustime = 0;
        // Both flags are set before Start, because the worker may read packets, or even finish,
        // before Start returns. Set afterwards, fencodeloop could make the first read end the
        // input, and fconvertbusy could stay true after the conversion is over.
        fencodeloop = true;
        fconvertbusy = true;
        if (!FFEncoder->Start()) {
            fconvertbusy = false;
            fencodeloop = false;
            EncoderBuffer.reset();
            return fail(QStringLiteral("Unable to Register Conversion Task"));
        }
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("startconvert"), e);
        fconvertbusy = false;
        return false;
    }
}

// Reads frames until one holds video, then puts its stamp and data into buffer and returns their
// joint length. -1 ends the input for good or bad; which of the two it was stands in
// fencodesuccessful.
int zqvideofileplayerobj::encoderPIAReadPacket(char* buffer, int size)
{
    try {
        // 1
        if (!EncoderBuffer)
            return -1;
        if (EncoderBuffer->Eof() && EncoderFrame->eof) {
            fencodesuccessful = true;
            return -1;
        }
        if (!fencodeloop)
            return -1;
        // 2
        zqvideofileframe& f = *EncoderFrame;
        int length = 0;
        // length stays 0 for frames that are not video, so they are dealt with here without going
        // back to the encoder.
        while (length == 0 && fencodeloop && !fstopping && !EncoderBuffer->Eof()) {
            if (!EncoderBuffer->readnextframe(f)) {
                // A read that fails at the clean end of the file ends the span
                // there; a damaged frame ends it without success.
                if (f.eof)
                    fencodesuccessful = true;
                break;
            }
            {
                std::lock_guard g(ftimelock);
                flastencodeframetime = f.MSDNTime;
            }
            const std::uint32_t framedate = date2int(f.MSDNTime.Date);
            // A frame at the end time itself still belongs to the span; the first one after it
            // ends the input and is not converted.
            if (framedate > fencodeendstamp) {
                fencodesuccessful = true;
                break;
            }
            if (f.frametype <= 2) {
                std::int64_t stamp = 0;
                // The first video frame is the zero point and gets stamp 0. If it was taken at
                // 10:00:00.000, a frame of 10:00:01.250 gets 1250.
                if (Encoderstarttimestamp.exchange(false)) {
                    std::lock_guard g(ftimelock);
                    EncoderStartTime = f.MSDNTime;
                } else {
                    std::lock_guard g(ftimelock);
                    stamp = videoframemilliseconds(f.MSDNTime) - videoframemilliseconds(EncoderStartTime);
                }
                const QByteArray& data = f.framedata->buffer();
                // The 8 bytes of the stamp count towards the size. A frame that does not fit is
                // left out, and the next one is read.
                if (data.size() + 8 > size) {
                    vo::debuglog::error(QStringLiteral("encoderPIAReadPacket frame too large"),
                                        QString::number(data.size()));
                    continue;
                }
                putvideopacketstamp(buffer, stamp);
                std::memcpy(buffer + 8, data.constData(), size_t(data.size()));
                length = int(data.size()) + 8;
                // Frames that follow each other with the same date value cause one report, not one
                // each.
                if (OnConvertStatus && framedate != lastencodestatustime) {
                    lastencodestatustime = framedate;
                    OnConvertStatus(this);
                }
            } else if (f.frametype >= 4 && f.frametype <= 6) {
                takegpsframe(f, true);
            }
            // After the file's last frame success is noted at once, while its packet is still
            // returned below.
            if (EncoderBuffer->Eof())
                fencodesuccessful = true;
        }
        // 3
        if (fencodeloop && !fstopping && length > 0)
            return length;
        return -1;
    } catch (const std::exception& e) {
        report(QStringLiteral("encoderPIAReadPacket"), e);
        return -1;
    }
}

// Closes the conversion on the worker thread: the reader goes first, then the outcome is settled
// and a failed output deleted, and only then are the flags cleared and the listeners told, so they
// find a finished state.
void zqvideofileplayerobj::videopiaReadClose()
{
    vo::debuglog::message(QStringLiteral("PIA Read Close"));
    try {
        EncoderBuffer.reset();
    } catch (const std::exception& e) {
        report(QStringLiteral("videopiaReadClose Free Buffer File"), e);
    }
    // A cancelled span, or an output that could not be written, is no result.
    if (!fencodeloop || (FFEncoder && !FFEncoder->OutputWritten()))
        fencodesuccessful = false;
    if (!fencodesuccessful) {
        const QString file = ConvertedFile();
        if (!file.isEmpty())
            QFile::remove(file);
    }
    // Cleared only now, since the test above takes a false fencodeloop for a cancel.
    fencodeloop = false;
    fconvertbusy = false;
    if (OnCompletionRead)
        OnCompletionRead(bool(OnConvertCompleted));
    if (fstopping || !OnConvertCompleted)
        return;
    QObject* context = CallbackContext ? CallbackContext.data() : QCoreApplication::instance();
    if (!context)
        return;
    // The queued call may run after this player is gone, so it uses copies alone and calls proc
    // only if the flag behind falive still exists and is true.
    const auto proc = OnConvertCompleted;
    const std::weak_ptr<bool> alive = falive;
    // Queued, so the callback runs in the thread of context and not on the encoder's worker.
    QMetaObject::invokeMethod(
        context,
        [proc, alive] {
            const auto a = alive.lock();
            if (a && *a)
                proc(nullptr);
        },
        Qt::QueuedConnection);
}

// An exception from the overlay is reported and goes no further, so the picture is still encoded
// as far as it was drawn and the conversion continues.
void zqvideofileplayerobj::videoencoderVideoHook(QImage& picture)
{
    try {
        const avideooverlaysettings s = overlaysettings(true);
        if (overlaydraws(s))
            drawvideooverlay(picture, s, QStringLiteral("drawvideohook"),
                             [this](const QString& step, const QString& message) {
                                 writeerror(QStringLiteral("zqvideofileplayerobj.") + step + message);
                             });
    } catch (const std::exception& e) {
        report(QStringLiteral("videoencoderVideoHook"), e);
    }
}
