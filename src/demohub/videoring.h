#pragma once
// What the demonstration recorders have recorded: per vehicle and channel the
// last 60 minutes of the moving test pattern, encoded a second (one group of
// pictures, from its key frame) at a time when first needed and dropped once
// it is older than the ring, the key frames snapshots ask for drawn alone until
// their second is encoded, and spans of any time encoded in one piece for the
// server's video files.
//
// A second at a time: a stream that starts, live or replayed, waits for the
// frames of its first second only, and a hub serving several programs spends
// on video what they are sent, not every minute they touch.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct tvideoringframe
{
    qint64 ms = 0; // milliseconds since 1970-01-01 00:00 GMT
    bool key = false;
    QByteArray data;
};
using tvideosegment = std::vector<tvideoringframe>;

class tvideoring
{
public:
    static constexpr int fps = 15;
    static constexpr int width = 320;
    static constexpr int height = 240;
    static constexpr int minutes = 60;

    // The clock of the ring (milliseconds since 1970 GMT); empty: the system's.
    explicit tvideoring(std::function<qint64()> clock = {});

    qint64 now() const;
    // The frame index (since 1970, at fps) of a moment, and its moment.
    static qint64 frameat(qint64 ms) { return ms * fps / 1000; }
    static qint64 frametime(qint64 frame) { return frame * 1000 / fps; }
    // True when the moment is inside the ring (not older than its 60 minutes, not ahead of now).
    bool holds(qint64 ms) const;
    // The frames of the minute that holds ms; none outside the ring or when
    // the encoder fails.
    std::shared_ptr<const tvideosegment> segment(const QString& vehicle, int channel, qint64 ms);
    // One frame by its index (since 1970), its second encoded when first
    // asked; false outside the ring.
    bool frame(const QString& vehicle, int channel, qint64 index, tvideoringframe& out);
    // The key frame that begins a group (index a multiple of fps) without
    // encoding its second: taken from the second when that is already
    // encoded, otherwise drawn alone by a fresh encoder (the same picture,
    // as a group needs nothing before its key frame) and kept while the
    // ring holds it. False outside the ring or off a group's start.
    bool keyframe(const QString& vehicle, int channel, qint64 index, tvideoringframe& out);
    // Frames of [startms, endms) encoded as the ring encodes them; false when the encoder fails.
    static bool encodespan(const QString& vehicle, int channel, qint64 startms, qint64 endms, tvideosegment& out);
    // Frames encoded by every ring and span of the process so far: what the
    // answers cost, for tests.
    static std::uint64_t encodedframes() { return fencoded.load(std::memory_order_relaxed); }

private:
    struct entry
    {
        std::mutex lock;
        std::map<qint64, std::shared_ptr<const tvideosegment>> seconds; // by second since 1970
        std::map<qint64, tvideoringframe> keyframes;                    // drawn alone, by frame index
    };
    std::shared_ptr<entry> entryof(const QString& vehicle, int channel);
    // The frames of one second, encoded when first needed; under the entry's lock.
    std::shared_ptr<const tvideosegment> secondof(entry& e, const QString& vehicle, int channel, qint64 second);
    // Drops what has left the ring; under the entry's lock.
    void prune(entry& e) const;
    static std::atomic<std::uint64_t> fencoded;
    std::function<qint64()> fclock;
    std::mutex flock;
    std::map<QString, std::shared_ptr<entry>> fentries;
};

// Packed date-times (days since 2000-01-01 << 17 | second of the day) of
// milliseconds since 1970 GMT, and back.
std::uint32_t demopackeddate(qint64 ms);
qint64 demopackedms(std::uint32_t packed);

// A server video file of a span: the 70-byte header (unit, channel, start, end
// position), then per second a GPS frame and the frames, each after its
// 15-byte server frame header.
QByteArray demoservervideofile(std::uint32_t unitid, std::uint8_t channel, const tvideosegment& frames,
                               const std::function<QByteArray(qint64 ms)>& gpsrecord);
