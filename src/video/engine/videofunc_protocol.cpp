/*
 * Builds the text requests a client sends for live, replay, remote file, download, console and
 * snapshot sessions, and decodes the binary messages that come back. A request starts as a list of
 * values, is wrapped as XML text, gets a time tag, and goes through nvnetrequestwire for its
 * sending form. In the other direction readnvnetenvelope finds type, length and payload, and the
 * remaining readers take the envelope it returns. Those readers report bad input through a valid
 * flag in their result, so callers must test it before using the fields. The functions keep no
 * state between calls: the clock and the previous time mark come in as arguments.
 */
#include "video/engine/videofunc_protocol.h"

#include "video/engine/videofunc_bytes.h"

#include "comms/commsobject_frame.h"
#include "comms/zqsecurity.h"
#include "data/nvnetfunc.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/codepage/codepage.h"

#include <QBuffer>

#include <algorithm>
#include <iterator>

using namespace vo::videobytes;

namespace {

QString num(std::uint64_t v) { return QString::number(v); }

// An empty clock falls back to the system's GMT time; passing one lets the caller fix the time
// that ends up in the request.
TDateTime gmtnow(const avideoclock& clock) { return clock ? clock() : GMTNow(); }

QString withsynctime(const QString& text, const avideoclock& clock)
{
    return addxmltag(text, QStringLiteral("SYNCTIME"), num(date2int(gmtnow(clock))));
}

// The R list of kind and step, with the nested RD list as R-3 when there is one.
QString steprequest(std::uint8_t kind, std::uint8_t step, const QStringList& details, const avideoclock& clock)
{
    // Kind and step always come first in the list. With no details it stays at these two entries,
    // as in nvnetdownloadsendrequest, instead of carrying an empty RD list.
    QStringList r{num(kind), num(step)};
    if (!details.isEmpty())
        r << buildxmlstr(details, QStringLiteral("RD"));
    return withsynctime(buildxmlstr(r, QStringLiteral("R")), clock);
}

// The order is part of the message, since the values carry no names. Replay connect and snapshot
// connect both send exactly this list as their RD details.
QStringList userdevice(const nvnetrequestuser& user, const nvnetrequestdevice& device)
{
    return {user.username,          user.orgname,       num(user.userid),
            device.connectaddress,  device.macaddress,  device.unitid};
}

constexpr qsizetype kEnvelopeFixed = 8; // type and length

} // namespace

// ---------------------------------------------------------------- requests

QString nvnetliverequest(std::uint8_t kind, const nvnetrequestuser& user, const nvnetrequestdevice& device,
                         std::uint8_t channel, bool newconnect, std::uint32_t iframelimit, const avideoclock& clock)
{
    // Unlike the step requests, this is one flat list with no step number and no nested RD. The
    // channel goes out zero-based: channel 4 is sent as 3 and channel 1 as 0, while 0 also stays 0
    // rather than wrapping around in the unsigned subtraction.
    const QStringList r{num(kind),
                        user.username,
                        user.orgname,
                        num(user.userid),
                        device.connectaddress,
                        device.macaddress,
                        device.unitid,
                        num(channel > 0 ? channel - 1u : 0u)};
    QString text = withsynctime(buildxmlstr(r, QStringLiteral("R")), clock);
    // These two values are named tags added after the R list is closed, so they do not shift the
    // positions inside it.
    text = addxmltag(text, QStringLiteral("NewConnect"), bool2txt(newconnect));
    return addxmltag(text, QStringLiteral("LIFV"), num(iframelimit));
}

QString nvnetreplayconnectrequest(const nvnetrequestuser& user, const nvnetrequestdevice& device,
                                  const avideoclock& clock)
{
    return steprequest(vcrvelmorareplay, 0, userdevice(user, device), clock);
}

QString nvnetreplaystartrequest(std::uint32_t start, std::uint32_t end, std::uint8_t channel, bool forcedsd,
                                std::uint32_t offset, std::uint32_t offsetid, std::uint8_t playstate,
                                const avideoclock& clock)
{
    // The channel is sent here as given, without the subtraction that nvnetliverequest makes.
    return steprequest(vcrvelmorareplay, 2,
                       {num(start), num(end), num(channel), forcedsd ? QStringLiteral("1") : QStringLiteral("0"),
                        num(offset), num(offsetid), num(playstate)},
                       clock);
}

QString nvnetreplayjumprequest(std::uint32_t offset, std::uint32_t offsetid, const avideoclock& clock)
{
    return steprequest(vcrvelmorareplay, 3, {num(offset), num(offsetid)}, clock);
}

QString nvnetremotefileconnectrequest(const nvnetrequestuser& user, const QString& filename,
                                      const avideoclock& clock)
{
    return steprequest(vcrremotefileplay, 0, {user.username, user.orgname, num(user.userid), filename}, clock);
}

QString nvnetremotefilestartrequest(std::uint32_t offsetid, const avideoclock& clock)
{
    return steprequest(vcrremotefileplay, 2, {num(offsetid)}, clock);
}

QString nvnetremotefilejumprequest(std::uint32_t offset, std::uint32_t offsetid, const avideoclock& clock)
{
    return steprequest(vcrremotefileplay, 3, {num(offset), num(offsetid)}, clock);
}

QString nvnetdownloadrequest(const QString& filename, const avideoclock& clock)
{
    // The file name is the third R entry itself, not wrapped in an RD list, which is why
    // steprequest is not used here.
    return withsynctime(buildxmlstr({num(vcrremotedownload), num(0), filename}, QStringLiteral("R")), clock);
}

QString nvnetdownloadsendrequest(const avideoclock& clock)
{
    return steprequest(vcrremotedownload, 5, {}, clock);
}

QString nvnetconsoleconnectrequest(std::uint8_t kind, const nvnetrequestdevice& device, const avideoclock& clock)
{
    // Console requests put named tags in the third R entry where the step requests have a
    // positional RD list; nvnetconsolepacketrequest does the same with msg and ack.
    QString r3 = addxmltag(QString(), QStringLiteral("connectadd"), device.connectaddress);
    r3 = addxmltag(r3, QStringLiteral("unitid"), device.unitid);
    r3 = addxmltag(r3, QStringLiteral("macadd"), device.macaddress);
    return withsynctime(buildxmlstr({num(kind), num(0), r3}, QStringLiteral("R")), clock);
}

QString nvnetconsolepacketrequest(std::uint8_t kind, const QString& packet, bool ack, const avideoclock& clock)
{
    QString r3 = addxmltag(QString(), QStringLiteral("msg"), packet);
    r3 = addxmltag(r3, QStringLiteral("ack"), bool2txt(ack));
    return withsynctime(buildxmlstr({num(kind), num(6), r3}, QStringLiteral("R")), clock);
}

QString nvnetsnapshotconnectrequest(const nvnetrequestuser& user, const nvnetrequestdevice& device,
                                    const avideoclock& clock)
{
    return steprequest(vcrsnapshotplay, 0, userdevice(user, device), clock);
}

QString nvnetsnapshotimagerequest(std::uint32_t start, std::uint8_t channel, bool fromsd, const avideoclock& clock)
{
    // Date values count in days, so 5.0 / 86400.0 is five seconds: the request asks for a window
    // that ends five seconds after start.
    const std::uint32_t end = date2int(int2date(start) + 5.0 / 86400.0);
    return steprequest(vcrsnapshotplay, 7,
                       {num(start), num(end), num(channel), fromsd ? QStringLiteral("1") : QStringLiteral("0")},
                       clock);
}

QString nvnetrequestwire(const QString& request, bool plain)
{
    if (plain)
        return request;
    // The marker stays outside the packed text, so it can be recognised before anything is
    // unpacked. A plain request goes out unchanged and without it.
    return QLatin1String(kZqPackedMarker) + packagemsg(request, true, false);
}

// ---------------------------------------------------------------- envelopes

QByteArray nvnetenvelope::declaredpayload() const
{
    // The length field counts its own 8 bytes of type and length, so a length of 20 means 12
    // payload bytes. The result is cut to what really arrived, and a length below 8 gives an empty
    // payload.
    const qsizetype want = length >= kEnvelopeFixed ? qsizetype(length - kEnvelopeFixed) : 0;
    return payload.left(std::min(want, payload.size()));
}

nvnetenvelope readnvnetenvelope(const QByteArray& message, bool consoleoffset)
{
    nvnetenvelope e;
    QBuffer stream;
    stream.setData(message);
    if (stream.open(QIODevice::ReadOnly))
        e.version = getVelmoraMessageVersion(stream);
    // In version 2 the type field starts four bytes later, at 18 instead of 14. Console messages
    // use 14 whatever their version says.
    const qsizetype at = (!consoleoffset && e.version == 2) ? 18 : 14;
    // A message must reach the end of the length field, 22 bytes or 26 for version 2. A shorter
    // one returns with valid unset, though its version is already filled in.
    if (message.size() < at + kEnvelopeFixed)
        return e;
    e.type = le32(message, at);
    e.length = le32(message, at + 4);
    e.payloadstart = at + kEnvelopeFixed;
    // A length below its own 8 bytes is no envelope: it would give a negative payload.
    if (e.length < kEnvelopeFixed)
        return e;
    // This is everything after the header, which may be more or less than the length field
    // declares. Readers that need the declared part call declaredpayload; nvnetreadmediaframe
    // works on the whole of it.
    e.payload = sharedbytes(message, e.payloadstart);
    e.valid = true;
    return e;
}

QString nvnettextpayload(const nvnetenvelope& envelope)
{
    if (!envelope.valid)
        return QString();
    return vo::codepage::toText(envelope.declaredpayload());
}

nvneteoftext nvnetapplyeof(const QString& errortext)
{
    nvneteoftext r;
    r.text = errortext;
    const QString open = QStringLiteral("<EOF>");
    const QString close = QStringLiteral("</EOF>");
    const qsizetype o = errortext.indexOf(open);
    // The closing tag is searched for after the opening one, so a stray earlier closing tag is
    // ignored and the value's length cannot be negative.
    const qsizetype c = o < 0 ? -1 : errortext.indexOf(close, o + open.size());
    if (c < 0)
        return r; // no tag: stop, the data has not ended
    const QString value = errortext.mid(o + open.size(), c - o - open.size());
    r.text = errortext.left(o) + errortext.mid(c + close.size());
    r.endofdata = true;
    // Anything but the word false stops play, including an empty value. "Done<EOF>false</EOF>"
    // gives the text "Done" with endofdata set and stopplay unset.
    r.stopplay = value.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    return r;
}

nvnetremotefileinfo nvnetreadremotefileinfo(const nvnetenvelope& envelope)
{
    nvnetremotefileinfo r;
    const QByteArray p = envelope.declaredpayload();
    // Nine bytes are needed: the channel in byte 0, the start time in bytes 1 to 4 and the end
    // time in bytes 5 to 8, both little-endian.
    if (!envelope.valid || p.size() < 9)
        return r;
    r.channel = std::uint8_t(u8at(p, 0));
    r.starttime = le32(p, 1);
    r.endtime = le32(p, 5);
    r.valid = true;
    return r;
}

nvnetremotefilesize nvnetreadremotefilesize(const nvnetenvelope& envelope)
{
    nvnetremotefilesize r;
    if (!envelope.valid)
        return r;
    const QString text = nvnettextpayload(envelope).trimmed();
    bool ok = false;
    // The size arrives as hexadecimal text, so "1F4" is 500. Text that does not parse or exceeds
    // 64 bits clears ok, and signed text is refused below. Zero is a legal size, so callers must
    // look at valid and not at size.
    const std::uint64_t v = text.toULongLong(&ok, 16);
    if (ok && !text.isEmpty() && !text.startsWith(QLatin1Char('-')) && !text.startsWith(QLatin1Char('+'))) {
        r.valid = true;
        r.size = v;
    }
    return r;
}

QString nvnetunknownlog(const QByteArray& message)
{
    // At most the first 50 bytes are shown, which keeps the log line short for a large message.
    return QStringLiteral("nvdatareceived Unknown ") + txt2hexdisplay(message, 0, std::min<qsizetype>(50, message.size()), false);
}

bool nvnethandledtype(std::uint32_t type)
{
    // The values are not one continuous range: 0x50001009 is followed by 0x50001010, and
    // 0x5000100A to 0x5000100F are not handled. A simple range test would accept too much.
    static const std::uint32_t handled[] = {
        0x2001, 0x2002, 0x2003, 0x2008, 0x2009,
        0x50001001, 0x50001002, 0x50001003, 0x50001004, 0x50001005, 0x50001006, 0x50001007, 0x50001008,
        0x50001009, 0x50001010, 0x50001011, 0x50001012, 0x50001013, 0x50001018, 0x50001019, 0x50001020,
        0x50001021, 0x50001022, 0x50001023};
    return std::find(std::begin(handled), std::end(handled), type) != std::end(handled);
}

// ---------------------------------------------------------------- frame headers and times

aserverframeheader readserverframeheader(const QByteArray& bytes, qsizetype offset)
{
    aserverframeheader h;
    if (offset < 0 || bytes.size() - offset < aserverframeheader::size)
        return h;
    // Frame number and length are big-endian, but the time mark is two little-endian halves with
    // the high half first. Bytes 01 00 00 00 02 00 00 00 from offset 7 give 0x0000000100000002.
    h.frameno = be16(bytes, offset);
    h.framelength = be32(bytes, offset + 2);
    h.frametype = std::uint8_t(u8at(bytes, offset + 6));
    h.timemark = (std::uint64_t(le32(bytes, offset + 7)) << 32) | le32(bytes, offset + 11);
    h.valid = true;
    return h;
}

std::uint64_t shorttime2timemark(std::uint32_t milliseconds, std::uint32_t packeddate)
{
    return std::uint64_t(date_2_MSDN(int64structure(packeddate, milliseconds * 1000u), false));
}

nvnetmediaframe nvnetreadmediaframe(const nvnetenvelope& envelope, std::uint64_t previoustimemark)
{
    // An invalid result with an empty error means the envelope was bad or its type carries no
    // video. An error text can also accompany a valid frame, so valid decides whether the frame
    // may be used.
    nvnetmediaframe f;
    if (!envelope.valid)
        return f;
    const QByteArray& p = envelope.payload;
    switch (envelope.type) {
    case doraz_Media_Video_IFrame:
    case doraz_Media_Video_VFrame:
        if (p.size() < 8) {
            f.error = QStringLiteral("doraz_Media_Video Not enough Data");
            return f;
        }
        f.frametype = envelope.type == doraz_Media_Video_IFrame ? vvdtiframe : vvdtpframe;
        f.timemark = shorttime2timemark(le32(p, 0), le32(p, 4));
        f.data = sharedbytes(p, 8);
        break;
    case doraz_VelmoraServer_Video: {
        const aserverframeheader h = readserverframeheader(p);
        // The header must be tested first: once it is valid the payload holds at least its size,
        // so the subtraction cannot go below zero. The length is then checked against both the
        // fixed maximum and the bytes present.
        if (!h.valid || h.framelength > videomaxframelength ||
            qsizetype(h.framelength) > p.size() - aserverframeheader::size) {
            f.error = QStringLiteral("doraz_VelmoraServer_Video Not enough Data");
            return f;
        }
        f.frameno = h.frameno;
        f.frametype = h.frametype;
        // A GPS frame takes the time mark the caller passes in, and the one in its own header is
        // ignored.
        f.timemark = h.frametype == vvdtgps ? previoustimemark : h.timemark;
        f.data = sharedbytes(p, aserverframeheader::size, h.framelength);
        // Surplus bytes are dropped and reported, but the frame stays valid. With a frame length
        // of 100 and 104 bytes after the header, the error text ends in 4.
        const qsizetype extra = p.size() - aserverframeheader::size - qsizetype(h.framelength);
        if (extra > 0)
            f.error = QStringLiteral("doraz_VelmoraServer_Video Extra Data Dropped : ") + QString::number(extra);
        break;
    }
    case doraz_VelmoraMDVR_Video: {
        if (p.size() < velmoramdvrvideoheadersize) {
            f.error = QStringLiteral("doraz_VelmoraMDVR_Video Not enough Data");
            return f;
        }
        // The header reader needs a stream, so just the header bytes are copied into a buffer of
        // their own. All that follows them becomes the frame data.
        QByteArray head = p.left(velmoramdvrvideoheadersize);
        QBuffer stream(&head);
        stream.open(QIODevice::ReadOnly);
        const avelmoramdvrvideoheader h = getVelmoraMDVRVideoHeader(stream, false);
        f.frameno = h.frameno;
        f.frametype = h.datatype;
        f.timemark = h.timemark;
        f.data = sharedbytes(p, velmoramdvrvideoheadersize);
        break;
    }
    default:
        return f;
    }
    f.valid = true;
    return f;
}
