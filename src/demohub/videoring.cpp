/*
 * Encodes the test pattern of a vehicle's camera and hands it out by minute, by frame or by key
 * frame. Requests inside the ring go through entryof to the camera's entry, and under that entry's
 * lock prune drops old seconds before the wanted one is looked up or encoded by secondof. The ring
 * and encodespan share encodeframes and one process-wide frame counter. The packed dates and the
 * server video file built from a finished span are made here too.
 */
#include "demohub/videoring.h"
#include "demohub/wirebytes.h"

#include "demohub/videopattern.h"
#include "demohub/videosamples.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

using namespace demowire;

namespace {


QString patternname(const QString& vehicle, int channel)
{
    return vehicle + QStringLiteral("  AV") + QString::number(channel);
}

} // namespace

std::uint32_t demopackeddate(qint64 ms)
{
    // Seconds of the day reach 86399 and fit in 17 bits, which leaves 15 for the days. 2000-01-02
    // 00:01:40 gives 1 << 17 | 100 = 131172. Milliseconds are dropped.
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    const qint64 days = QDate(2000, 1, 1).daysTo(utc.date());
    return (std::uint32_t(days) << 17) | std::uint32_t(utc.time().msecsSinceStartOfDay() / 1000);
}

qint64 demopackedms(std::uint32_t packed)
{
    const QDateTime day(QDate(2000, 1, 1).addDays(packed >> 17), QTime(0, 0), QTimeZone::utc());
    return day.toMSecsSinceEpoch() + qint64(packed & 0x1FFFFu) * 1000;
}

tvideoring::tvideoring(std::function<qint64()> clock) : fclock(std::move(clock)) {}

qint64 tvideoring::now() const { return fclock ? fclock() : QDateTime::currentMSecsSinceEpoch(); }

bool tvideoring::holds(qint64 ms) const
{
    // The lower edge is a whole minute: at minute 100 and a half the ring begins at minute 41, so
    // a minute is held whole or not at all. The upper edge lies a minute past now, so a caller
    // that must not show frames early compares with now() itself.
    const qint64 t = now();
    const qint64 first = (t / 60000 - (minutes - 1)) * 60000;
    return ms >= first && ms <= t + 60000;
}

std::atomic<std::uint64_t> tvideoring::fencoded{0};

namespace {

// Frames first..last (indices since 1970) of the pattern, numbered from
// origin: the pattern moves with the frame's number since the start of its
// span, so a frame drawn alone shows what it shows inside the span.
bool encodeframes(const QString& vehicle, int channel, qint64 origin, qint64 first, qint64 last, tvideosegment& out,
                  std::atomic<std::uint64_t>& counter)
{
    // last is exclusive. After a failure out may hold the frames made so far, so callers go by the
    // result and not by what is in out.
    out.clear();
    tvideopattern camera(tvideoring::width, tvideoring::height, tvideoring::fps, patternname(vehicle, channel));
    if (!camera.open(nullptr))
        return false;
    for (qint64 f = first; f < last; ++f) {
        tvideoringframe frame;
        frame.ms = tvideoring::frametime(f);
        const QDateTime clock = QDateTime::fromMSecsSinceEpoch(frame.ms, QTimeZone::utc());
        counter.fetch_add(1, std::memory_order_relaxed);
        if (!camera.encode(int(f - origin), clock, frame.data, frame.key))
            return false;
        out.push_back(std::move(frame));
    }
    return true;
}

} // namespace

bool tvideoring::encodespan(const QString& vehicle, int channel, qint64 startms, qint64 endms, tvideosegment& out)
{
    // The pattern counts from the span's own first frame. A span from 1500 to 3000 ms takes frames
    // 22 to 44, numbered 0 to 22.
    const qint64 first = frameat(startms);
    return encodeframes(vehicle, channel, first, first, frameat(endms), out, fencoded);
}

std::shared_ptr<tvideoring::entry> tvideoring::entryof(const QString& vehicle, int channel)
{
    // flock covers the map alone. Encoding runs under the entry's own lock, so a slow encode for
    // one camera does not hold up another.
    std::lock_guard g(flock);
    auto& slot = fentries[vehicle + QLatin1Char('/') + QString::number(channel)];
    if (!slot)
        slot = std::make_shared<entry>();
    return slot;
}

void tvideoring::prune(entry& e) const
{
    // The same oldest minute as in holds. Both maps are ordered by time, so each loop can stop at
    // the first element still inside the ring.
    const qint64 oldest = now() / 60000 - (minutes - 1);
    for (auto it = e.seconds.begin(); it != e.seconds.end() && it->first / 60 < oldest;)
        it = e.seconds.erase(it);
    for (auto it = e.keyframes.begin(); it != e.keyframes.end() && frametime(it->first) / 60000 < oldest;)
        it = e.keyframes.erase(it);
}

std::shared_ptr<const tvideosegment> tvideoring::secondof(entry& e, const QString& vehicle, int channel, qint64 second)
{
    if (auto it = e.seconds.find(second); it != e.seconds.end())
        return it->second;
    // Numbered from the start of its minute, as the pattern of a recorded
    // minute moves; the second's key frame needs nothing before it.
    const qint64 first = second * fps;
    // Second 125 begins at frame 1875 and its minute at frame 1800, so the pattern is numbered 75
    // to 89. A failed encode stores nothing, and the next request tries again.
    auto made = std::make_shared<tvideosegment>();
    if (!encodeframes(vehicle, channel, frameat(second / 60 * 60000), first, first + fps, *made, fencoded))
        return nullptr;
    e.seconds.emplace(second, made);
    // The second's own key frame answers from now on.
    e.keyframes.erase(first);
    return made;
}

std::shared_ptr<const tvideosegment> tvideoring::segment(const QString& vehicle, int channel, qint64 ms)
{
    if (!holds(ms))
        return nullptr;
    const std::shared_ptr<entry> e = entryof(vehicle, channel);
    const qint64 minute = ms / 60000;
    std::lock_guard g(e->lock);
    prune(*e);
    auto out = std::make_shared<tvideosegment>();
    out->reserve(std::size_t(60 * fps));
    // Gathers 60 seconds of 15 frames, 900 in all. If one second fails there is no segment, but
    // the seconds already encoded stay in the entry for later calls.
    for (qint64 second = minute * 60; second < (minute + 1) * 60; ++second) {
        const auto s = secondof(*e, vehicle, channel, second);
        if (!s)
            return nullptr;
        out->insert(out->end(), s->begin(), s->end());
    }
    return out;
}

bool tvideoring::keyframe(const QString& vehicle, int channel, qint64 index, tvideoringframe& out)
{
    const qint64 ms = frametime(index);
    if (!holds(ms))
        return false;
    const qint64 minute = ms / 60000;
    const qint64 origin = frameat(minute * 60000);
    // Refused before the entry is touched: a frame inside a group cannot be drawn without those
    // before it.
    if ((index - origin) % fps != 0)
        return false;
    const std::shared_ptr<entry> e = entryof(vehicle, channel);
    std::lock_guard g(e->lock);
    prune(*e);
    if (const auto s = e->seconds.find(index / fps); s != e->seconds.end()) {
        if (s->second->empty())
            return false;
        out = s->second->front();
        return out.key;
    }
    if (const auto k = e->keyframes.find(index); k != e->keyframes.end()) {
        out = k->second;
        return true;
    }
    tvideosegment one;
    // Kept only when the encoder really gave a single key frame, so whatever the keyframes map
    // holds can be returned unchecked.
    if (!encodeframes(vehicle, channel, origin, index, index + 1, one, fencoded) || one.size() != 1 || !one.front().key)
        return false;
    out = one.front();
    e->keyframes.emplace(index, std::move(one.front()));
    return true;
}

bool tvideoring::frame(const QString& vehicle, int channel, qint64 index, tvideoringframe& out)
{
    if (!holds(frametime(index)))
        return false;
    const std::shared_ptr<entry> e = entryof(vehicle, channel);
    std::lock_guard g(e->lock);
    prune(*e);
    const auto s = secondof(*e, vehicle, channel, index / fps);
    // The place inside the second: frame 1880 lies in second 125, which begins at 1875, so it is
    // number 5.
    const qint64 at = index - index / fps * fps;
    if (!s || at >= qint64(s->size()))
        return false;
    out = (*s)[std::size_t(at)];
    return true;
}

QByteArray demoservervideofile(std::uint32_t unitid, std::uint8_t channel, const tvideosegment& frames,
                               const std::function<QByteArray(qint64 ms)>& gpsrecord)
{
    QByteArray body;
    std::uint16_t frameno = 0;
    qint64 lastsecond = -1;
    for (const tvideoringframe& f : frames) {
        // Starting from -1 makes the first frame bring a position too; after that one goes out
        // whenever the second changes. Positions and pictures share the running frame number.
        if (gpsrecord && f.ms / 1000 != lastsecond) {
            lastsecond = f.ms / 1000;
            const QByteArray gps = gpsrecord(f.ms);
            body += demoserverframeheader(frameno++, std::uint32_t(gps.size()), 4, 0, 0) + gps;
        }
        body += demoserverframeheader(frameno++, std::uint32_t(f.data.size()), f.key ? 0 : 2,
                                      std::uint32_t(f.ms / 1000), std::uint32_t(f.ms % 1000) * 1000u) +
                f.data;
    }
    // "VelmoraVideoFile", unit, channel, video start, end of the frames.
    QByteArray head("VelmoraVideoFile");
    le32(head, unitid);
    head += QByteArray(4, '\0');
    head.append(char(channel));
    le32(head, frames.empty() ? 0 : demopackeddate(frames.front().ms));
    head += QByteArray(17, '\0');
    // The header is 16 + 4 + 4 + 1 + 4 + 17 + 4 + 4 + 16 = 70 bytes, so the end position equals
    // the file's size: a body of 100 bytes gives 170. It is written low half first.
    const std::uint64_t end = std::uint64_t(70 + body.size());
    le32(head, std::uint32_t(end & 0xFFFFFFFFu));
    le32(head, std::uint32_t(end >> 32));
    head += QByteArray(16, '\0');
    return head + body;
}
