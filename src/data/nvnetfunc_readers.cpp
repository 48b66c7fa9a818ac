// Readers of what the own MDVR sends: the video header, the message version
// digit and the position text.

#include "data/nvnetfunc.h"

#include "foundation/GISFunc.h"
#include "foundation/strfunc_text.h"

#include <QIODevice>

#include <exception>

avelmoramdvrvideoheader getVelmoraMDVRVideoHeader(QIODevice& stream, bool restoreposition)
{
    avelmoramdvrvideoheader h;
    const qint64 start = stream.pos();
    if (stream.size() - start < velmoramdvrvideoheadersize)
        return h;
    const QByteArray b = stream.read(velmoramdvrvideoheadersize);
    if (restoreposition)
        stream.seek(start);
    if (b.size() < velmoramdvrvideoheadersize) {
        stream.seek(start);
        return h;
    }
    auto u8 = [&b](int i) { return std::uint32_t(std::uint8_t(b[i])); };
    auto le32 = [&](int i) { return u8(i) | (u8(i + 1) << 8) | (u8(i + 2) << 16) | (u8(i + 3) << 24); };
    h.frameno = std::uint16_t((u8(0) << 8) | u8(1));
    h.headerbyte = std::uint8_t(u8(2));
    h.datatype = std::uint8_t(u8(3));
    h.timemark = (std::uint64_t(le32(4)) << 32) | le32(8);
    h.MSDNTime = MSDN_2_date(std::int64_t(h.timemark), false);
    h.valid = true;
    return h;
}

std::uint8_t getVelmoraMessageVersion(QIODevice& stream)
{
    if (stream.size() < 2)
        return 0;
    if (!stream.seek(1))
        return 0;
    char c = 0;
    if (!stream.getChar(&c))
        return 0;
    return (c >= '0' && c <= '9') ? std::uint8_t(c - '0') : 0;
}

namespace {

// Status word bit -> status bit of the position record.
struct statusbitmap {
    int wordbit;
    int statusbit;
};
constexpr statusbitmap positionstatusbits[] = {
    {0, 0}, {1, 1}, {2, 21}, {3, 11}, {4, 10}, {5, 9}, {6, 15},
    {8, 4}, {9, 5}, {10, 6}, {11, 7}, {12, 8}, {13, 22},
};

// Characters of an MDVR position text, 0-based.
constexpr int minpositiontext = 30;

// A field of hexadecimal digits only: the number reader would also take a
// blank, a sign or a "0x" in it.
std::uint32_t hexfield(const QString& text, int from, int count)
{
    bool ok = false;
    const QString s = text.mid(from, count);
    const std::uint32_t v = ishexadecimal(s) ? s.toUInt(&ok, 16) : 0;
    if (!ok)
        throw EConvertError("'" + s.toStdString() + "' is not a valid hexadecimal value");
    return v;
}

} // namespace

doraz_gpsrecord nvnetvelmorapos2gen3pos(const QString& text)
{
    doraz_gpsrecord rec;
    if (text.size() < minpositiontext)
        return rec;
    try {
        doraz_gpsrecord r;
        r.datetime = int2date(hexfield(text, 0, 8));
        r.longitude = hex2longlat(text.mid(8, 6), true);
        r.latitude = hex2longlat(text.mid(14, 6), false);
        r.speed = std::int16_t(hexfield(text, 20, 4));
        r.heading = std::uint16_t(hexfield(text, 24, 4));
        // Low byte first; a text of 30 or 31 characters has no high byte.
        const std::uint32_t low = hexfield(text, 28, 2);
        const std::uint32_t high = text.size() > 30 ? hexfield(text, 30, 2) : 0;
        const std::uint32_t word = (high << 8) | low;
        r.statusbits = 0;
        for (const statusbitmap& m : positionstatusbits)
            if (word & (1u << m.wordbit))
                r.statusbits |= std::uint64_t(1) << m.statusbit;
        r.valid = true;
        rec = r;
    } catch (const std::exception&) {
        // An undecodable text is simply not a position.
    }
    return rec;
}
