/*
 * Turns the payload of a GPS frame into a stored position record. The entry function chooses one
 * of three parsers by frame type and calls it only when the payload has exactly a size that layout
 * allows, so the parsers read fixed offsets without checking bounds themselves. Each parser writes
 * straight into the caller's record and sets valid as its last step, so a record given up early
 * stays marked as not understood.
 */
#include "video/engine/videofunc_gps.h"

#include "video/engine/videofunc_bytes.h"

#include "data/gen3func.h"
#include "data/nvnetfunc.h"
#include "data/videofileframe.h"
#include "foundation/GISFunc.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"

#include <QBuffer>

using namespace vo::videobytes;

namespace {

constexpr std::uint16_t kNoTankReading = 0x8000;
constexpr std::uint8_t kNoFuelLevel = 255;

// Alarm and input bits 1 to 24 of the recorder's record, in bit order.
constexpr const char* kRecorderAlarmIds[24] = {"0A", "0B", "0C", "0D", "0E", "27", "28", "29",
                                               "2A", "2B", "2C", "2D", "10", "11", "0F", "31",
                                               "20", "32", "1F", "1D", "36", "33", "34", "35"};
// Status byte bits 2 to 5 of the recorder's record.
constexpr const char* kRecorderStatusIds[4] = {"06", "2E", "2F", "30"};
// Alarm bits 0 to 5 of the DORaz record.
constexpr const char* kDorazAlarmIds[6] = {"0A", "0B", "0C", "0D", "0E", "27"};

// Sets the extra fields to their no-reading values. recorderrecord calls it before it overwrites
// the tank and g values from a 47-byte record; fuellevel stays at 255 even then.
void noextras(apositionrecord& p)
{
    p.fuellevel = kNoFuelLevel;
    p.fueltank1 = p.fueltank2 = p.fueltank3 = kNoTankReading;
    p.gleftright = p.gfrontback = p.gtopbottom = 0;
}

void recorderrecord(const QByteArray& d, apositionrecord& p)
{
    try {
        p.date = BCD2DateTime(d.left(8));
    } catch (const std::exception&) {
        // A record whose date is no date is not understood: no position.
        return;
    }
    p.latitude = int2longlat(be32(d, 8), false);
    p.longitude = int2longlat(be32(d, 12), true);
    const std::uint16_t speed = be16(d, 16);
    p.speed = speed <= 3 ? 0 : speed;
    p.altitude = be16(d, 18);
    p.heading = be16(d, 20);
    QString status;
    const std::uint32_t statusbyte = u8at(d, 22);
    // A status byte of 0x14 has bits 2 and 4 set and so adds 06 and 2F; the byte's other bits are
    // not read.
    for (int bit = 2; bit <= 5; ++bit)
        if (statusbyte & (1u << bit))
            status += QLatin1String(kRecorderStatusIds[bit - 2]);
    const std::uint32_t alarms = be32(d, 23);
    status += (alarms & 1u) ? QLatin1String("01") : QLatin1String("02");
    // With alarms 0x41, bit 0 has given 01 and bit 6 adds the entry at index 5, which is 27. Bits
    // 25 to 31 are ignored.
    for (int bit = 1; bit <= 24; ++bit)
        if (alarms & (1u << bit))
            status += QLatin1String(kRecorderAlarmIds[bit - 1]);
    p.statusbytes = status;
    p.odometer = be32(d, 27);
    p.validodo = true;
    p.hourmeter = be32(d, 31);
    p.validhours = true;
    noextras(p);
    // The longer layout is the 35 bytes read above plus six two-byte values, 35 + 12 = 47; for the
    // short one the values from noextras stay.
    if (d.size() == 47) {
        p.fueltank1 = be16(d, 35);
        p.fueltank2 = be16(d, 37);
        p.fueltank3 = be16(d, 39);
        p.gleftright = be16(d, 41);
        p.gfrontback = be16(d, 43);
        p.gtopbottom = be16(d, 45);
    }
    p.valid = true;
}

// Reads multi-byte values as little-endian, where the recorder's record is big-endian.
void dorazrecord(const QByteArray& d, const zqvideofileframe& frame, apositionrecord& p)
{
    QString status = u8at(d, 24) == 1 ? QStringLiteral("01") : QStringLiteral("02");
    const std::uint32_t flags = u8at(d, 36);
    // This bit works the other way round from the alarm bits: its code is added when it is clear.
    if (!(flags & 1u))
        status += QLatin1String("06");
    const std::uint32_t alarms = u8at(d, 31);
    for (int bit = 0; bit <= 5; ++bit)
        if (alarms & (1u << bit))
            status += QLatin1String(kDorazAlarmIds[bit]);
    p.statusbytes = status;
    // The raw value is in hundredths and the integer division drops the rest, so 5678 gives 56;
    // the heading is cut the same way.
    p.speed = std::uint16_t(le16(d, 38) / 100);
    // Seconds come as integers scaled by ten million, so 123456789 becomes 12.3456789. Degrees and
    // minutes are single bytes, and the hemisphere comes from the flags: 0x05 means N and E.
    const auto latsec = std::int32_t(le32(d, 44));
    const auto lonsec = std::int32_t(le32(d, 48));
    p.latitude = degminsectodecimal(std::int32_t(u8at(d, 40)), std::int32_t(u8at(d, 41)), latsec / 10000000.0,
                                    (flags & 4u) ? QStringLiteral("N") : QStringLiteral("S"));
    p.longitude = degminsectodecimal(std::int32_t(u8at(d, 42)), std::int32_t(u8at(d, 43)), lonsec / 10000000.0,
                                     (flags & 2u) ? QStringLiteral("W") : QStringLiteral("E"));
    p.heading = std::uint16_t(le16(d, 52) / 100);
    p.altitude = le16(d, 56);
    // Zero padding gives each part a fixed width, 14 digits in all: 2024, 3, 7, 9, 5, 2 becomes
    // 20240307090502.
    const QString text = QStringLiteral("%1%2%3%4%5%6")
                             .arg(le16(d, 60), 4, 10, QLatin1Char('0'))
                             .arg(u8at(d, 62), 2, 10, QLatin1Char('0'))
                             .arg(u8at(d, 63), 2, 10, QLatin1Char('0'))
                             .arg(u8at(d, 64), 2, 10, QLatin1Char('0'))
                             .arg(u8at(d, 65), 2, 10, QLatin1Char('0'))
                             .arg(u8at(d, 66), 2, 10, QLatin1Char('0'));
    try {
        p.date = logstr2datetime(text);
    } catch (const std::exception&) {
        // An unreadable date does not reject this record as it does the recorder's; the frame's
        // own time takes its place.
        p.date = frame.MSDNTime.Date;
    }
    p.validodo = false;
    p.validhours = false;
    noextras(p);
    p.valid = true;
}

void owntextrecord(const QByteArray& d, apositionrecord& p)
{
    const QString text = vo::codepage::toText(d);
    vo::debuglog::value(QStringLiteral("vvdtvelmoragps Data"), txt2hexdisplay(d, 0, 0, false));
    const doraz_gpsrecord g = nvnetvelmorapos2gen3pos(text);
    if (!g.valid)
        return;
    p.date = g.datetime;
    p.longitude = g.longitude;
    p.latitude = g.latitude;
    p.speed = std::uint16_t(g.speed);
    p.heading = g.heading;
    p.altitude = std::uint16_t(g.altitude);
    noextras(p);
    const std::uint64_t bits = g.statusbits;
    auto on = [bits](int bit) { return (bits >> bit) & 1u; };
    QString status = on(0) ? QStringLiteral("01") : QStringLiteral("02");
    if (on(1))
        status += QLatin1String("06");
    static const char* const low[5] = {"0A", "0B", "0C", "0D", "0E"};
    // Bits 4 to 8 map to 0A to 0E, so 0x31 gives 01, 0A and 0B.
    for (int bit = 4; bit <= 8; ++bit)
        if (on(bit))
            status += QLatin1String(low[bit - 4]);
    if (on(22))
        status += QLatin1String("27");
    p.statusbytes = status;
    p.valid = true;
}

} // namespace

void extractvideoframepositionrecord(zqvideofileframe& frame, apositionrecord& position)
{
    position.valid = false;
    if (!frame.framedata)
        return;
    frame.framedata->seek(0);
    // The frame's length decides the record's kind; a record is read only whole.
    const QByteArray& held = frame.framedata->data();
    if (held.size() < qsizetype(frame.framelength))
        return;
    // Bytes past framelength are cut off, so the size tests below see the declared length and not
    // what the buffer happens to hold.
    const QByteArray d = held.left(qsizetype(frame.framelength));
    switch (frame.frametype) {
    case vvdtgps:
        if (d.size() == 35 || d.size() == 47)
            recorderrecord(d, position);
        break;
    case vvdtnetgps:
        if (d.size() == 68)
            dorazrecord(d, frame, position);
        break;
    case vvdtvelmoragps:
        if (d.size() == 32)
            owntextrecord(d, position);
        break;
    default:
        break;
    }
}
