/*
 * Translates the settings of tracking units and recorders between records and the byte pages kept
 * for them as text, supplies default pages, and renders status bits as hexadecimal codes. The
 * describe templates state the field offsets of each record once for whatever visitor is passed
 * in, so reading and writing share one layout. A page is built as bytes, either from a record or
 * from a literal template, and then passes through the codepage conversion to become text;
 * extraction runs the opposite way. Default pages are chosen first by device type and then by
 * parameter group. The status string depends only on its arguments and a constant table.
 */
#include "data/unitfunc.h"

#include "data/nvnetfunc.h"
#include "data/recordimage.h"

#include "foundation/strfunc_text.h"
#include "platform/codepage/codepage.h"

#include <QStringList>

#include <initializer_list>
#include <utility>

using namespace vo::data;

// ---------------------------------------------------------------- own tracking unit records

template <class V> void describe(V& v, s_vp_smsnumber& r, int b)
{
    v.text(b + 0, r.smsnumber);
}

template <class V> void describe(V& v, s_vp_gprssetup& r, int b)
{
    // Each text takes four bytes of the layout whatever its length, so host starts at 4 and
    // hostisIP at 8. The fields are packed without alignment, which is why the 16-bit portno sits
    // at the odd offset 9.
    v.text(b + 0, r.APN);
    v.text(b + 4, r.host);
    v.u8(b + 8, r.hostisIP);
    v.u16(b + 9, r.portno);
}

template <class V> void describe(V& v, s_vp_unitsetup_samplerecord& r, int b)
{
    // Every one-byte unit is followed by three undescribed bytes, so the next 32-bit rate starts
    // on a multiple of four: the unit at 4 is followed by reportrate at 8, not 5.
    v.u32(b + 0, r.samplerate);
    v.u8(b + 4, r.sampleunit);
    v.u32(b + 8, r.reportrate);
    v.u8(b + 12, r.reportunit);
    v.u32(b + 16, r.durationrate);
    v.u8(b + 20, r.durationunit);
}

template <class V> void describe(V& v, s_vp_unitsetup& r, int b)
{
    // Four sample records fill offsets 0 to 95, which leaves 24 bytes for each; the third one
    // therefore starts at 48. A different record size would collide with the fixed offsets below
    // or leave a gap before them.
    for (int i = 0; i < 4; ++i)
        describe(v, r.Timesets[i], b + i * s_vp_unitsetup_samplerecord::size);
    // Bytes 102 and 103 belong to no field, because the 32-bit immediatereport is aligned to 104.
    // It ends at 108, the length of the default page for this group.
    v.u16(b + 96, r.timeforesleep);
    v.u16(b + 98, r.outofcoveragetime);
    v.u16(b + 100, r.delayedign);
    v.u32(b + 104, r.immediatereport);
}

template <class V> void describe(V& v, s_vp_speedbrakesetup& r, int b)
{
    v.u16(b + 0, r.speedvalue);
    v.u16(b + 2, r.excessidlevalue);
    v.u16(b + 4, r.deceleratevalue);
    v.u16(b + 6, r.deceleratetime);
}

template <class V> void describe(V& v, s_vp_driversetup& r, int b)
{
    v.u8(b + 0, r.vehiclecodeno);
}

// Records holding texts go out as streams, since their four-byte text slots have no room for the
// characters. Records made only of numbers go out as their fixed image.
QByteArray recordstream(const s_vp_smsnumber& r) { return recimage::streamrecord(r); }
QByteArray recordstream(const s_vp_gprssetup& r) { return recimage::streamrecord(r); }
QByteArray recordimage(const s_vp_unitsetup& r) { return recimage::packrecord(r); }
QByteArray recordimage(const s_vp_speedbrakesetup& r) { return recimage::packrecord(r); }
QByteArray recordimage(const s_vp_driversetup& r) { return recimage::packrecord(r); }

bool extractvelmoraplusdata(std::uint8_t group, const QString& text, avelmoraplusrecords& records)
{
    const QByteArray bytes = vo::codepage::toBytes(text);
    // Only the member of records that belongs to the group is passed on for filling. Each case
    // must use the counterpart of the form chosen in velmorapluspopulate: stream for smsnumber and
    // gprs, image for the rest. An unknown group returns false and leaves records untouched.
    switch (group) {
    case velmora_config_unit: return recimage::unpackrecordfill(bytes, records.unit);
    case velmora_config_speedidlebrake: return recimage::unpackrecordfill(bytes, records.speedbrake);
    case velmora_config_smsnumber: return recimage::unstreamrecord(bytes, records.sms);
    case velmora_config_gprs: return recimage::unstreamrecord(bytes, records.gprs);
    case velmora_config_driverid: return recimage::unpackrecordfill(bytes, records.driver);
    default: return false;
    }
}

QString velmorapluspopulate(std::uint8_t group, const avelmoraplusrecords& records)
{
    QByteArray bytes;
    switch (group) {
    case velmora_config_unit: bytes = recordimage(records.unit); break;
    case velmora_config_speedidlebrake: bytes = recordimage(records.speedbrake); break;
    case velmora_config_smsnumber: bytes = recordstream(records.sms); break;
    case velmora_config_gprs: bytes = recordstream(records.gprs); break;
    case velmora_config_driverid: bytes = recordimage(records.driver); break;
    // An unknown group leaves here with a null string, before any conversion takes place.
    default: return QString();
    }
    return vo::codepage::toText(bytes);
}

// ---------------------------------------------------------------- default pages

namespace {

using bytevalues = std::initializer_list<std::pair<int, std::uint8_t>>;

// A template of `size` zero bytes with the listed (offset, value) bytes set.
QByteArray sparse(int size, bytevalues values)
{
    // Starting from zeros means a template lists only its nonzero bytes. Every listed offset must
    // be below size.
    QByteArray b(size, '\0');
    for (const auto& [offset, value] : values)
        b[offset] = char(value);
    return b;
}

// A template written out as hexadecimal pairs, "[01 02 ...]".
QByteArray hextemplate(const QString& text)
{
    return vo::codepage::toBytes(hexstr2hexval(RemChar(text, QStringLiteral("[] "))));
}

void putbytes(QByteArray& b, int offset, const QByteArray& what)
{
    // Replacing as many bytes as are inserted keeps the page length, provided the piece fits. A
    // piece running past the end would make the page longer, so callers must cut variable text
    // beforehand.
    b.replace(offset, what.size(), what);
}

// Four bytes of a dotted IPv4 address in dotted order; zero when not one.
QByteArray ipbytes(const QString& dotted)
{
    QByteArray out(4, '\0');
    const QStringList parts = dotted.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return out;
    QByteArray b;
    for (const QString& p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok);
        if (!ok || v > 255)
            return out;
        b.append(char(v));
    }
    return b;
}

void putport(QByteArray& b, int offset, quint16 port)
{
    // Ports are stored low byte first, unlike the addresses in dotted order: 29410 is 0x72E2 and
    // becomes E2 72.
    recimage::putle(b, offset, port, 2);
}

constexpr quint16 unitgprsport = 29399;
constexpr quint16 recorderport = 29410;

QString velmoraunitpage(std::uint8_t group)
{
    const arecordersitedefaults site = recordersitedefaults();
    switch (group) {
    // Read with the s_vp_unitsetup layout, byte 0 puts 5 in the first samplerate and byte 96 puts
    // 3 in timeforesleep. Some listed bytes, such as 5, 6, 29 and 30, fall between fields, so this
    // page cannot be rebuilt from field values alone.
    case velmora_config_unit:
        return vo::codepage::toText(sparse(
            108, {{0, 0x05},  {4, 0x01},  {5, 0x12},  {6, 0x0A},  {8, 0x02},  {12, 0x02}, {24, 0x01},
                  {28, 0x01}, {29, 0xFD}, {30, 0x13}, {32, 0x01}, {36, 0x02}, {45, 0xC8}, {46, 0x19},
                  {47, 0x02}, {48, 0x1E}, {53, 0xFC}, {54, 0x13}, {56, 0x0F}, {60, 0x01}, {61, 0xB1},
                  {62, 0x46}, {64, 0x01}, {68, 0x03}, {69, 0x48}, {70, 0xCD}, {71, 0x0E}, {72, 0x0A},
                  {77, 0xB0}, {78, 0x46}, {79, 0x01}, {80, 0x02}, {84, 0x01}, {85, 0x76}, {86, 0x46},
                  {88, 0x05}, {92, 0x02}, {96, 0x03}, {98, 0x05}, {100, 0x64}, {103, 0x01}, {104, 0x0F}}));
    case velmora_config_speedidlebrake:
        return vo::codepage::toText(hextemplate(QStringLiteral("[78 00 00 00 07 00 01 00]")));
    case velmora_config_smsnumber:
        return vo::codepage::toText(recordstream(s_vp_smsnumber{site.smsnumber}));
    case velmora_config_gprs:
        return vo::codepage::toText(recordstream(s_vp_gprssetup{site.apn, site.videohubhost, 0, unitgprsport}));
    case velmora_config_driverid:
        return vo::codepage::toText(hextemplate(QStringLiteral("[01]")));
    default:
        return QString();
    }
}

QByteArray dorazpage(std::uint8_t group)
{
    const arecordersitedefaults site = recordersitedefaults();
    switch (group) {
    case doraz_ParameterType_Base:
        // The values at 8 to 12 are the character '0' (0x30), not zero bytes, so they must be
        // listed.
        return sparse(108, {{2, 0x1E}, {4, 0x0E}, {8, '0'}, {9, '0'}, {10, '0'}, {11, '0'}, {12, '0'}});
    case doraz_ParameterType_Record: {
        QByteArray b = sparse(216, {{1, 0x01}, {2, 0x01}, {3, 0x01}, {6, 0x1E}});
        const QByteArray block = hextemplate(QStringLiteral("[01 00 00 01 19 00 01 00 40 06 1C 00]"));
        // The same 12-byte block is repeated at 8, 20, 32 and 44; everything from 56 on stays
        // zero.
        for (int i = 0; i < 4; ++i)
            putbytes(b, 8 + i * 12, block);
        return b;
    }
    case doraz_ParameterType_Power:
        return hextemplate(QStringLiteral("[01 00 05 00 58 4D 00 00 78 4A 01 00]"));
    case doraz_ParameterType_IO:
        // The page consists of eight 20-byte blocks. Byte 9 of each is 1, and the first byte of
        // blocks 0 to 5 is the block's index, as in 60 holding 3.
        return sparse(160, {{9, 0x01},  {20, 0x01},  {29, 0x01},  {40, 0x02},  {49, 0x01},
                            {60, 0x03}, {69, 0x01},  {80, 0x04},  {89, 0x01},  {100, 0x05},
                            {109, 0x01}, {129, 0x01}, {149, 0x01}});
    case doraz_ParameterType_Network: {
        QByteArray b(100, '\0');
        putbytes(b, 0, ipbytes(QStringLiteral("192.168.1.195")));
        putbytes(b, 4, ipbytes(QStringLiteral("255.255.255.0")));
        putbytes(b, 8, ipbytes(QStringLiteral("192.168.1.1")));
        b[12] = char(0x20);
        b[13] = char(0x10);
        b[20] = char(0x01);
        // The host name fills the bytes up to the server address, zero-filled.
        putbytes(b, 22, vo::codepage::toBytes(site.serverhostname).left(84 - 22));
        // A server address that is not dotted IPv4 leaves bytes 84 to 87 zero; the page keeps its
        // 100 bytes either way.
        putbytes(b, 84, ipbytes(site.serveraddress));
        putport(b, 88, recorderport);
        putbytes(b, 92, ipbytes(QStringLiteral("192.168.0.100")));
        putport(b, 96, recorderport);
        return b;
    }
    case doraz_ParameterType_Translate:
        return hextemplate(QStringLiteral("[05 1E 01 01 05 01 01 00 00 00 00 00]"));
    case doraz_ParameterType_3G: {
        QByteArray b(188, '\0');
        b[0] = char(0x01);
        // The texts are shorter than the space up to the next item, and the zeros already in the
        // page end them.
        putbytes(b, 4, QByteArrayLiteral("internet"));
        putbytes(b, 32, QByteArrayLiteral("*99#"));
        return b;
    }
    case doraz_ParameterType_Wifi: {
        QByteArray b(124, '\0');
        putbytes(b, 0, ipbytes(QStringLiteral("192.168.0.192")));
        putbytes(b, 4, ipbytes(QStringLiteral("192.168.0.1")));
        putbytes(b, 8, ipbytes(QStringLiteral("255.255.255.0")));
        putbytes(b, 76, QByteArrayLiteral("WIFI"));
        return b;
    }
    // 2.0 is 0x40000000, so in little-endian order only the last byte of each four is nonzero:
    // offsets 3, 7 and 11.
    case doraz_ParameterType_GSensorAlarm:
        // Three thresholds of 2.0 as IEEE single precision.
        return sparse(16, {{3, 0x40}, {7, 0x40}, {11, 0x40}});
    case doraz_ParameterType_SubStream:
        return hextemplate(QStringLiteral("[A0 00 0A 00 00 00 32 00 02 00 03 00]"));
    case doraz_ParameterType_Motion:
        return sparse(800, {{0, 0x02}, {200, 0x02}, {400, 0x02}});
    case doraz_ParameterType_OverSpeed:
        return hextemplate(QStringLiteral("[78 00 00 00 03 00 00 00]"));
    case doraz_ParameterType_SD:
        // Eight zero bytes are a real page, distinct from the empty array returned for an unknown
        // group.
        return QByteArray(8, '\0');
    default:
        return QByteArray();
    }
}

s_kelb_parameters defaultkelbparameters()
{
    const arecordersitedefaults site = recordersitedefaults();
    s_kelb_parameters k;
    k.validdata = true;
    k.IGN_ON_reportinterval = 6;
    k.IGN_OFF_reportinterval = 360;
    k.SpeedLimit = 0;
    k.GPRSAlert = {1, 3, 0, 0, 0};
    k.APN = site.apn;
    k.Host = site.videohubhost;
    k.Port = unitgprsport;
    return k;
}

} // namespace

QString getdefaultunitsetup(adevicetype devicetype, std::uint8_t group)
{
    switch (devicetype) {
    case dtvelmoraplus:
        return velmoraunitpage(group);
    case dtnvnet:
        return vo::codepage::toText(dorazpage(group));
    case dtvelmoramdvr:
    case dtvelmoraR7410:
        return velmoramdvrgrouppage(defaultVelmoraMDVRParameters(), group);
    // The group is not consulted here: this device type has a single parameter record, returned
    // whole for any group.
    case dtkelbalarm:
        return vo::codepage::toText(recordstream(defaultkelbparameters()));
    default:
        return QString();
    }
}

// ---------------------------------------------------------------- status codes

namespace {

// Codes are written in decimal here but emitted in hexadecimal, so 39 appears as "27". Table order
// decides output order, which is why bits 22 to 24 come out before bit 9. Bit 0 is absent because
// ignition is handled separately with codes 1 to 5, and a set bit without an entry, such as 20,
// adds nothing.
struct statuscode {
    int bit;
    std::uint8_t code;
};

// Codes of the set status bits, in the order they are appended.
constexpr statuscode statuscodes[] = {
    {1, 6},   {2, 8},   {3, 7},   {4, 10},  {5, 11},  {6, 12},  {7, 13},  {8, 14},  {22, 39}, {23, 40},
    {24, 41}, {9, 15},  {10, 16}, {11, 17}, {12, 24}, {13, 30}, {14, 32}, {15, 31}, {16, 54}, {17, 27},
    {18, 26}, {19, 27}, {21, 38}, {25, 42}, {26, 43}, {27, 44}, {28, 45}, {29, 46}, {30, 47}, {31, 48},
    {32, 49}, {33, 50}, {34, 51}, {35, 52}, {36, 53}, {43, 55}, {44, 56}, {45, 57},
};

bool comparesignition(adevicetype t)
{
    // Types outside this list get no ignition code at all when buildstatuscodestring is asked to
    // compare.
    switch (t) {
    case dtvelmoraplus:
    case dtvelmora:
    case dtnvnet:
    case dtvelmoramdvr:
    case dtkelbalarm:
    case dtvelmoraR7410:
        return true;
    default:
        return false;
    }
}

} // namespace

QString buildstatuscodestring(adevicetype devicetype, std::uint64_t previousbits, std::uint64_t currentbits,
                              const QString& starttext, std::uint16_t speed, bool compare)
{
    QString out = starttext;
    auto addstatus = [&out](std::uint8_t code) {
        // Padding to two digits keeps each code the same width, so 10 becomes "0A". Only the new
        // digits are uppercased; starttext stays as given.
        out += QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
    };
    const bool was = previousbits & 1;
    const bool now = currentbits & 1;
    if (compare) {
        if (comparesignition(devicetype)) {
            // Ignition staying on gives 3 when moving and 4 when standing, switching off gives 2,
            // switching on gives 1 and staying off gives 5. Speed matters only in the first case.
            if (was && now)
                addstatus(speed != 0 ? 3 : 4);
            else if (was)
                addstatus(2);
            else if (now)
                addstatus(1);
            else
                addstatus(5);
        }
    } else {
        // Without comparison previousbits is ignored and every device type gets a code for the
        // present state, never 1 or 2.
        addstatus(now ? (speed != 0 ? 3 : 4) : 5);
    }
    // These codes follow currentbits alone, so a bit that stays set is reported on every call. The
    // shift is done in 64 bits because the table reaches bit 45. With compare false, speed 0 and
    // bits 0 and 22 set, "0427" is appended.
    for (const statuscode& s : statuscodes)
        if (currentbits & (std::uint64_t(1) << s.bit))
            addstatus(s.code);
    return out;
}
