#pragma once
// Byte writers of the recorder and video server formats the hub speaks, and
// the check of names that go into table and file names.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cmath>
#include <cstdint>

namespace demowire {

constexpr std::uint32_t kIFrame = 0x2001, kVFrame = 0x2002;

inline void le32(QByteArray& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
inline void le64(QByteArray& b, std::uint64_t v)
{
    le32(b, std::uint32_t(v & 0xFFFFFFFFu));
    le32(b, std::uint32_t(v >> 32));
}
inline void be16(QByteArray& b, std::uint16_t v) { b.append(char(v >> 8)).append(char(v & 0xFF)); }
inline void be32(QByteArray& b, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// A recorder's date and time in its GPS record: a byte the reader skips, then
// century, year, month, day, hour, minute and second, each as two decimal
// digits in one byte (2024 is 0x20 0x24).
inline void recorderdate(QByteArray& b, const QDateTime& utc)
{
    const QDate d = utc.date();
    const QTime t = utc.time();
    b.append(char(0));
    for (int pair : {d.year() / 100, d.year() % 100, d.month(), d.day(), t.hour(), t.minute(), t.second()})
        b.append(char(((pair / 10) << 4) | (pair % 10)));
}

// A recorder's coordinate: 1/30000 degree, offset so that it is never negative.
inline std::uint32_t coordinate(double degrees, bool longitude)
{
    return std::uint32_t(std::llround(degrees * 30000.0 + (longitude ? 5400000.0 : 2700000.0)));
}

// Letters and digits of ASCII only, at least one.
inline bool plainname(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return false;
    return true;
}

} // namespace demowire
