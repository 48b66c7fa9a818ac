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
    const qint64 t = now();
    const qint64 first = (t / 60000 - (minutes - 1)) * 60000;
    return ms >= first && ms <= t + 60000;
}

bool tvideoring::encodespan(const QString& vehicle, int channel, qint64 startms, qint64 endms, tvideosegment& out)
{
    out.clear();
    tvideopattern camera(width, height, fps, patternname(vehicle, channel));
    if (!camera.open(nullptr))
        return false;
    const qint64 first = frameat(startms);
    const qint64 last = frameat(endms);
    for (qint64 f = first; f < last; ++f) {
        tvideoringframe frame;
        frame.ms = frametime(f);
        const QDateTime clock = QDateTime::fromMSecsSinceEpoch(frame.ms, QTimeZone::utc());
        if (!camera.encode(int(f - first), clock, frame.data, frame.key))
            return false;
        out.push_back(std::move(frame));
    }
    return true;
}

std::shared_ptr<const tvideosegment> tvideoring::segment(const QString& vehicle, int channel, qint64 ms)
{
    if (!holds(ms))
        return nullptr;
    std::shared_ptr<entry> e;
    {
        std::lock_guard g(flock);
        auto& slot = fentries[vehicle + QLatin1Char('/') + QString::number(channel)];
        if (!slot)
            slot = std::make_shared<entry>();
        e = slot;
    }
    const qint64 minute = ms / 60000;
    std::lock_guard g(e->lock);
    // Older segments leave the ring.
    const qint64 oldest = now() / 60000 - (minutes - 1);
    for (auto it = e->segments.begin(); it != e->segments.end() && it->first < oldest;)
        it = e->segments.erase(it);
    auto it = e->segments.find(minute);
    if (it != e->segments.end())
        return it->second;
    auto made = std::make_shared<tvideosegment>();
    if (!encodespan(vehicle, channel, minute * 60000, (minute + 1) * 60000, *made))
        return nullptr;
    e->segments.emplace(minute, made);
    return made;
}

bool tvideoring::frame(const QString& vehicle, int channel, qint64 index, tvideoringframe& out)
{
    const qint64 ms = frametime(index);
    const auto s = segment(vehicle, channel, ms);
    if (!s || s->empty())
        return false;
    const qint64 first = frameat((ms / 60000) * 60000);
    const qint64 at = index - first;
    if (at < 0 || at >= qint64(s->size()))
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
    const std::uint64_t end = std::uint64_t(70 + body.size());
    le32(head, std::uint32_t(end & 0xFFFFFFFFu));
    le32(head, std::uint32_t(end >> 32));
    head += QByteArray(16, '\0');
    return head + body;
}
