#pragma once
// The H.264 decoder of the players and the image engine: libavcodec called
// directly, one access unit per call with its time stamp, no demuxer. Low
// delay and slice threads only, so a picture comes out of the call that fed
// its unit. Pictures are converted by libswscale to Format_RGB32 QImages at
// the decoded size, or at a fixed output size when one is set (full range
// honoured for yuvj420p).

#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AVFrame;

// A decoded frame before any conversion; it is the decoder's and valid only
// during the call (av_frame_ref keeps it longer).
using avideodecodedframe = std::function<void(const AVFrame& frame)>;

class avideodecoder
{
public:
    // Units above this are refused before they reach the decoder.
    static constexpr int maxunitsize = 8 * 1024 * 1024;

    avideodecoder();
    ~avideodecoder();
    avideodecoder(const avideodecoder&) = delete;
    avideodecoder& operator=(const avideodecoder&) = delete;

    // Finds and opens the H.264 decoder; false with the reason when it is
    // missing or refuses. Opening again starts a fresh stream.
    bool open(QString* error = nullptr);
    bool isopen() const;
    void close();

    // Slice threads of the next open; 0 (the default): as many as the
    // machine has cores.
    void setthreadcount(int count) { fthreadcount = std::max(0, count); }
    // Kept (off by default): close and open keep the codec context, flushed,
    // while the thread count stays, instead of freeing it and making a new
    // one. Making one costs a megabyte of zeroed memory. A flushed context
    // still knows the parameter sets of the stream before, so a stream that
    // refers to sets it never carried decodes with those where a fresh
    // decoder refuses its units: for a caller feeding stream after stream
    // of its own (a fuzz run), not for a player of the operator's files.
    void setkeepcontext(bool keep) { fkeepcontext = keep; }

    // 0 x 0 (the default): pictures at the decoded size.
    void setoutputsize(int width, int height);
    // False: frames are decoded but not converted (pictures stay empty).
    void setconvert(bool convert) { fconvert = convert; }

    // Feeds one access unit with its time stamp (ms); decoded pictures are
    // appended to pictures. False when the unit was refused (too large, or the
    // decoder rejected it); the refusal is logged at most once a second.
    bool decode(const char* data, int size, std::int64_t pts, std::vector<QImage>& pictures);
    bool decode(const QByteArray& unit, std::int64_t pts, std::vector<QImage>& pictures);
    // Drains what the decoder still holds (end of input).
    void flush(std::vector<QImage>& pictures);
    // The same, handing each decoded frame unconverted to sink, for users
    // that convert it themselves or not at all.
    bool decode(const char* data, int size, std::int64_t pts, const avideodecodedframe& sink);
    void flush(const avideodecodedframe& sink);
    // A decoded frame as a Format_RGB32 picture at the output size; null
    // (and the frame refused) when the frame's format cannot be converted.
    QImage picture(const AVFrame& frame);
    // The same at width x height (0: the decoded size), whatever the output
    // size set; forscreen: only to be drawn, so scaled with the quicker filter.
    QImage picture(const AVFrame& frame, int width, int height, bool forscreen = false);
    // A frame at its decoded size, converted apart from any decoder, so any
    // thread may call it on a frame it holds a reference of.
    static QImage fullpicture(const AVFrame& frame);

    QString LastError() const { return flasterror; }
    std::uint64_t refusedunits() const { return frefused; }
    std::uint64_t decodedframes() const { return fdecoded; }
    // Interval of the refusal log (1 s); tests shorten it.
    std::chrono::milliseconds refusallogInterval{1000};

private:
    struct state;
    void receive(const avideodecodedframe& sink);
    avideodecodedframe collect(std::vector<QImage>& pictures);
    void refuse(const QString& why);

    std::unique_ptr<state> d;
    bool fconvert = true, fkeepcontext = false, fopen = false;
    int foutwidth = 0, foutheight = 0, fthreadcount = 0;
    QString flasterror;
    std::uint64_t frefused = 0, fdecoded = 0;
    std::chrono::steady_clock::time_point flastrefusallog{};
    bool frefusallogged = false;
};
