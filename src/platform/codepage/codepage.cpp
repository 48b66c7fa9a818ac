/*
 * Converts text to Windows-1252 bytes and back. Both directions share one table for 0x80-0x9F:
 * decoding indexes it by the byte, encoding searches it through lookup(), and every other byte
 * value equals its code point.
 */
#include "platform/codepage/codepage.h"

#include <array>

namespace vo::codepage {
namespace {

// 0x80-0x9F; the undefined positions keep their own value.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Gives the byte value 0-255, or -1 when there is none, so the sign must be checked before
// narrowing to a byte. U+20AC sits at index 0 and gives 0x80; U+0080 is not in the table and gives
// -1.
int lookup(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == u)
            return 0x80 + i;
    return -1;
}

} // namespace

QChar charFromByte(unsigned char b)
{
    if (b >= 0x80 && b <= 0x9F)
        return QChar(kHigh[b - 0x80]);
    return QChar(char16_t(b));
}

unsigned char byteFromChar(QChar c)
{
    const int b = lookup(c.unicode());
    return b < 0 ? '?' : static_cast<unsigned char>(b);
}

bool representable(QChar c) { return lookup(c.unicode()) >= 0; }

QString toText(const char* data, qsizetype size)
{
    QString out(size, Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < size; ++i)
        dst[i] = charFromByte(static_cast<unsigned char>(data[i]));
    return out;
}

QString toText(const QByteArray& bytes) { return toText(bytes.constData(), bytes.size()); }

QByteArray toBytes(const QString& text)
{
    // One byte per UTF-16 unit is the upper bound; surrogate pairs use less.
    QByteArray out(text.size(), Qt::Uninitialized);
    char* dst = out.data();
    const QChar* src = text.constData();
    const qsizetype n = text.size();
    qsizetype w = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // A character outside the Basic Multilingual Plane is two UTF-16 units
        // but still one character: it becomes one '?', not two.
        if (src[i].isHighSurrogate() && i + 1 < n && src[i + 1].isLowSurrogate())
            ++i;
        // After a surrogate pair i stands on the low half, which lookup() does not find, hence the
        // single '?'.
        dst[w++] = static_cast<char>(byteFromChar(src[i]));
    }
    out.truncate(w);
    return out;
}

} // namespace vo::codepage
