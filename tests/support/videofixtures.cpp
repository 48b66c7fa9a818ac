/*
 * Byte-exact video and GPS test data is built here in memory, from small integer writers up to
 * whole files. Each format fixes its own byte order and field widths, so the headers are
 * concatenated field by field and their total sizes matter to the positions stored inside them.
 * Real H.264 clips come from tvideopattern and are kept for the life of the process, and
 * vvfclipfile wraps such a clip in frames and a file header.
 */
#include "support/videofixtures.h"

#include "demohub/videopattern.h"

#include <QDateTime>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include <QDate>

namespace vo::videofx {

// Low byte first: 0x1234 becomes 34 12. The wider little-endian writers build on this one, low
// half first.
QByteArray le16(std::uint16_t v)
{
    QByteArray b;
    b.append(char(v & 0xFF)).append(char(v >> 8));
    return b;
}
QByteArray le32(std::uint32_t v) { return le16(std::uint16_t(v & 0xFFFF)) + le16(std::uint16_t(v >> 16)); }
QByteArray le64(std::uint64_t v) { return le32(std::uint32_t(v & 0xFFFFFFFFu)) + le32(std::uint32_t(v >> 32)); }
QByteArray be16(std::uint16_t v)
{
    QByteArray b;
    b.append(char(v >> 8)).append(char(v & 0xFF));
    return b;
}
QByteArray be32(std::uint32_t v) { return be16(std::uint16_t(v >> 16)) + be16(std::uint16_t(v & 0xFFFF)); }

// The start code is followed by the NAL byte of an IDR slice (0x65) or of another slice (0x41),
// then filler. Neighbouring filler bytes differ by 31 modulo 256, so two zeros never meet and no
// false start code appears. A size below 5 cuts into the prefix, and a negative one gives an empty
// array.
QByteArray h264sample(bool keyframe, int size, int seed)
{
    QByteArray b("\x00\x00\x00\x01", 4);
    b.append(char(keyframe ? 0x65 : 0x41));
    for (int i = 5; i < size; ++i)
        b.append(char((i * 31 + seed * 7) & 0xFF));
    return b.left(std::max(size, 0));
}

QByteArray hubframe(const QByteArray& payload, int version, std::uint16_t msgno)
{
    QByteArray b;
    b.append('\x01');
    b.append(char('0' + version));
    b.append("00");
    b.append('0');
    // Version 2 has the fixed text "0004" here and its real size as four binary bytes after the
    // 0x02. Other versions write the size in hex, 26 bytes as "001A"; padding never shortens, so
    // above 65535 the field grows past four digits and shifts what follows.
    b.append(version == 2 ? QByteArray("0004") : QByteArray::number(payload.size(), 16).toUpper().rightJustified(4, '0'));
    b.append(QByteArray::number(msgno, 16).toUpper().rightJustified(4, '0'));
    b.append('\x02');
    if (version == 2)
        b.append(le32(std::uint32_t(payload.size())));
    return b + payload;
}

// The stored length counts the 8 bytes of type and length too: a 10-byte payload gives 18. A
// non-zero lengthdelta makes that field disagree with the real size, -1 giving 17.
QByteArray envelope(std::uint32_t type, const QByteArray& payload, std::int64_t lengthdelta)
{
    return le32(type) + le32(std::uint32_t(std::int64_t(payload.size()) + 8 + lengthdelta)) + payload;
}

QByteArray shorttime(std::uint32_t milliseconds, std::uint32_t packeddate) { return le32(milliseconds) + le32(packeddate); }

// Byte order is mixed: number and length are big-endian, the two time fields little-endian. The
// header takes 15 bytes.
QByteArray serverframeheader(std::uint16_t frameno, std::uint32_t length, std::uint8_t type, std::uint32_t seconds,
                             std::uint32_t microseconds)
{
    return be16(frameno) + be32(length) + QByteArray(1, char(type)) + le32(seconds) + le32(microseconds);
}

QByteArray mdvrheader(std::uint16_t frameno, std::uint8_t type, std::uint32_t seconds, std::uint32_t microseconds)
{
    return be16(frameno) + QByteArray(1, '\x00') + QByteArray(1, char(type)) + le32(seconds) + le32(microseconds);
}

// Seconds fill the high half, so marks sort by time while microseconds stay below 1000000. 1 s and
// 500000 us give 0x000000010007A120.
std::uint64_t timemark(std::uint32_t seconds, std::uint32_t microseconds)
{
    return (std::uint64_t(seconds) << 32) | microseconds;
}

QByteArray vvfframe(std::uint16_t frameno, std::uint8_t type, std::uint64_t tm, const QByteArray& data)
{
    return le16(frameno) + le32(std::uint32_t(data.size())) + QByteArray(1, char(type)) + le64(tm) + data;
}

namespace {
// Takes max + 1 bytes: "U1" with max 20 is the byte 2, the text and 18 zeros. The text must not be
// longer than max, as nothing here cuts it.
QByteArray shortstring(const QByteArray& text, int max)
{
    return QByteArray(1, char(text.size())) + text + QByteArray(max - text.size(), '\0');
}
} // namespace

QByteArray vvffile(const QByteArray& body, std::uint64_t indexposition, std::uint8_t version, std::uint16_t datastart)
{
    QByteArray b("VelmoraVideo");
    b.append(char(version));
    b.append(le16(datastart));
    b += le32(1) + shortstring("U1", 20) + shortstring("Bus", 30) + le32(2) + shortstring("Org", 30) + le32(0) +
         QByteArray(1, '\x01') + le32(0);
    // Padding up to the data header when the data starts later than usual.
    if (datastart > 155)
        b += QByteArray(datastart - 155, '\0');
    // These 40 bytes end the header. The fields before them take 115, hence the 155 above; a
    // datastart of 200 adds 45 zeros in between, and one below 155 moves nothing.
    b += QByteArray(32, '\0') + le64(indexposition);
    return b + body;
}

QByteArray gen3header(std::uint32_t assetid, const QString& assetname, std::uint8_t channel0, std::uint32_t videostart)
{
    QByteArray b("*VELMORAVIDEO*", 14);
    b.append('\0');
    b.append('\x01');
    b += le32(assetid);
    b += QByteArray(8, '\0');
    // Cut to 31 bytes and zero-filled, so the zero appended next always ends the name and the
    // header stays 69 bytes long.
    QByteArray name = assetname.toLatin1().left(31);
    b += name + QByteArray(31 - name.size(), '\0');
    b.append('\0');
    b.append(char(channel0));
    b += le32(videostart);
    b += QByteArray(4, '\0');
    return b;
}

QByteArray serverheader(std::uint32_t unitid, std::uint8_t channel, std::uint32_t videostart, std::uint64_t endposition)
{
    QByteArray b("VelmoraVideoFile");
    b += le32(unitid) + QByteArray(4, '\0') + QByteArray(1, char(channel)) + le32(videostart) + QByteArray(17, '\0') +
         le64(endposition) + QByteArray(16, '\0');
    return b;
}

QByteArray serverfile(std::uint32_t unitid, std::uint8_t channel, std::uint32_t videostart,
                      const std::vector<aserverfxframe>& frames, std::int64_t endposition)
{
    QByteArray body;
    for (const aserverfxframe& f : frames)
        body += serverframeheader(f.frameno, std::uint32_t(f.data.size()), f.type, f.seconds, f.microseconds) + f.data;
    // A negative endposition means the true end: the 70-byte header plus the body. One frame of
    // 100 bytes with its 15-byte header gives 185. Other values are stored as given, even when
    // they don't match the file.
    const std::uint64_t end = endposition < 0 ? std::uint64_t(70 + body.size()) : std::uint64_t(endposition);
    return serverheader(unitid, channel, videostart, end) + body;
}

// Big-endian throughout, except the eight date bytes, which are copied as they stand. The record
// is 35 bytes long, or 47 when extended.
QByteArray recordergps(const arecordergps& r)
{
    QByteArray b(reinterpret_cast<const char*>(r.datetime), 8);
    b += be32(r.latitude) + be32(r.longitude) + be16(r.speed) + be16(r.altitude) + be16(r.heading);
    b.append(char(r.status));
    b += be32(r.alarms) + be32(r.odometer) + be32(r.hours);
    if (r.extended)
        b += be16(r.tanks[0]) + be16(r.tanks[1]) + be16(r.tanks[2]) + be16(r.g[0]) + be16(r.g[1]) + be16(r.g[2]);
    return b;
}

QByteArray dorazgps(const adorazgps& r)
{
    QByteArray b(68, '\0');
    // Replaces as many bytes as it writes, so the record stays at 68 bytes and the offsets after
    // it hold. Positions not set remain zero.
    auto put = [&b](int at, const QByteArray& v) { b.replace(at, v.size(), v); };
    b[24] = char(r.ignition);
    b[31] = char(r.alarms);
    b[36] = char(r.flags);
    put(38, le16(r.speed100));
    b[40] = char(r.latdeg);
    b[41] = char(r.latmin);
    b[42] = char(r.londeg);
    b[43] = char(r.lonmin);
    put(44, le32(std::uint32_t(r.latsec)));
    put(48, le32(std::uint32_t(r.lonsec)));
    put(52, le16(r.heading100));
    put(56, le16(r.altitude));
    put(60, le16(r.year));
    b[62] = char(r.month);
    b[63] = char(r.day);
    b[64] = char(r.hour);
    b[65] = char(r.minute);
    b[66] = char(r.second);
    return b;
}

std::uint32_t packeddate(int year, int month, int day, int hour, int minute, int second)
{
    const qint64 days = QDate(2000, 1, 1).daysTo(QDate(year, month, day));
    // A day has at most 86399 seconds, which fits the low 17 bits (131072 values). 2000-01-02
    // 00:01:00 is 1 << 17 | 60, or 131132.
    return (std::uint32_t(days) << 17) | std::uint32_t(hour * 3600 + minute * 60 + second);
}

const ah264clip& h264clip(int width, int height, int fps, int frames)
{
    static std::mutex lock;
    static std::map<std::tuple<int, int, int, int>, std::unique_ptr<ah264clip>> made;
    // Held while encoding as well, so a second thread asking for the same clip waits for it and
    // does not make another. The returned reference stays valid because clips are held by pointer
    // and never removed.
    std::lock_guard g(lock);
    auto& slot = made[{width, height, fps, frames}];
    if (!slot) {
        slot = std::make_unique<ah264clip>();
        slot->width = width;
        slot->height = height;
        slot->fps = fps;
        tvideopattern camera(width, height, fps, QStringLiteral("Clip"));
        QString why;
        // If the camera does not open, the clip stays without units and is remembered that way;
        // later calls do not try again.
        if (camera.open(&why)) {
            const QDateTime start(QDate(2026, 3, 14), QTime(10, 30, 0), Qt::UTC);
            for (int i = 0; i < frames; ++i) {
                QByteArray unit;
                bool key = false;
                if (!camera.encode(i, start.addMSecs(qint64(i) * 1000 / fps), unit, key))
                    break;
                slot->units.push_back(unit);
                slot->keys.push_back(key);
            }
        }
    }
    return *slot;
}

QByteArray vvfclipfile(const ah264clip& clip, std::uint32_t startseconds)
{
    QByteArray body;
    for (std::size_t i = 0; i < clip.units.size(); ++i) {
        // At 25 frames a second, frame index 30 falls at 1200 ms: one second after the start and
        // 200000 us.
        const std::uint64_t ms = std::uint64_t(i) * 1000 / std::uint64_t(clip.fps);
        body += vvfframe(std::uint16_t(i + 1), clip.keys[i] ? 0 : 2,
                         timemark(startseconds + std::uint32_t(ms / 1000), std::uint32_t(ms % 1000) * 1000),
                         clip.units[i]);
    }
    // The index position points just past the last frame, where the file ends.
    return vvffile(body, 155 + std::uint64_t(body.size()));
}

} // namespace vo::videofx
