/*
 * Plays the recorder's side of a console conversation: from the connection kind, the step and the
 * request text it builds the envelopes to send back, keeping no state between calls. Step 0 is
 * cleared to send and step 6 carries a command; other steps and kinds get an empty list. A command
 * is decoded from its tags, answered with a packet framed by demorecorderpacket, wrapped as tagged
 * text by consolereport and listed with its delay. A command that cannot be read gets an error
 * envelope.
 */
#include "demohub/videoconsole.h"

#include "comms/zqsecurity.h"
#include "demohub/wirebytes.h"
#include "foundation/strfunc_xml.h"
#include "platform/codepage/codepage.h"

namespace {

using demowire::le32;

constexpr std::uint32_t kconsoletext = 0x50001010, kconsolects = 0x50001019, kconsoleerror = 0x50001004;
constexpr std::uint16_t kconsoleterminal = 0x0001, kconsoleformatstatus = 0x0C03, kconsolestatusresult = 0x0C09;
// These are 32 bits wide because they are compared with the parsed RCMD before any narrowing, so
// 0x18C09 is not taken for 0x8C09.
constexpr std::uint32_t kconsoleformat = 0x8C03, kconsolestatus = 0x8C09;

// The drive states the demonstration recorders report: HDD normal, the SD
// card's tracking partition too slow.
constexpr char kdemohddstate[2] = {1, 1};
constexpr char kdemosdstate[2] = {1, 7};

// A report as the server words it: the command id in decimal, for the console
// a text, then the recorder packet.
QByteArray consolereport(int kind, std::uint16_t cmd, const QString& text, const QByteArray& packet)
{
    QString report = addxmltag(QString(), QStringLiteral("CMD"), QString::number(cmd));
    if (kind == 11)
        report = addxmltag(report, QStringLiteral("TXT"), text);
    // The binary packet goes through the code page to fit between tags as text, and the finished
    // report goes back to bytes the same way.
    report = addxmltag(report, QStringLiteral("DATA"), vo::codepage::toText(packet));
    return vo::codepage::toBytes(report);
}

QByteArray terminalbody(std::uint32_t answered, std::uint32_t result)
{
    QByteArray body;
    le32(body, answered);
    le32(body, result);
    return body;
}

} // namespace

QByteArray demorecorderpacket(std::uint16_t cmd, const QByteArray& body)
{
    QByteArray p("VM");
    demowire::be16(p, cmd);
    le32(p, std::uint32_t(body.size()));
    // Fills the header up to 23 bytes. The length field counts the body alone: a 3-byte drive
    // status makes a packet of 26 bytes.
    p.append(QByteArray(23 - p.size(), '\0'));
    return p + body;
}

QString demorecorderfirmware(std::size_t index)
{
    if (index == 1)
        return QStringLiteral("25.062");
    if (index == 2)
        return QStringLiteral("25.061");
    // Index 0 ends here too, not just 3 and above.
    return QString();
}

std::vector<tconsoleanswer> videoconsoleanswers(int kind, int step, const QString& request, bool packed)
{
    std::vector<tconsoleanswer> out;
    if (kind != 11 && kind != 13)
        return out;
    if (step == 0) {
        out.push_back({0, kconsolects, QByteArray()});
        return out;
    }
    if (step != 6)
        return out;
    const QString msg = getxmltag(request, QStringLiteral("msg"));
    if (!packed) {
        // A network recorder's raw packet: its type is its first four bytes.
        const QByteArray raw = vo::codepage::toBytes(msg);
        if (raw.size() < 4) {
            out.push_back({0, kconsoleerror, QByteArrayLiteral("Invalid Packet")});
            return out;
        }
        std::uint32_t type = 0;
        // Goes from the fourth byte down, so the first byte ends up lowest: 01 02 00 00 gives
        // 0x0201, reported as 513.
        for (int i = 3; i >= 0; --i)
            type = (type << 8) | std::uint8_t(raw[i]);
        QString report = addxmltag(QString(), QStringLiteral("CMD"), QString::number(type));
        report = addxmltag(report, QStringLiteral("TXT"), QStringLiteral("Echo "));
        report = addxmltag(report, QStringLiteral("DATA"), msg);
        out.push_back({0, kconsoletext, vo::codepage::toBytes(report)});
        return out;
    }
    bool ok = false;
    const std::uint32_t cmd = getxmltag(msg, QStringLiteral("RCMD")).toUInt(&ok, 16);
    QByteArray data;
    try {
        data = vo::codepage::toBytes(bit6totxt(getxmltag(msg, QStringLiteral("RDATA"))));
    } catch (const std::exception&) {
        ok = false;
    }
    // Covers both an RCMD that is not hexadecimal and RDATA whose decoding threw.
    if (!ok) {
        out.push_back({0, kconsoleerror, QByteArrayLiteral("Invalid Command")});
        return out;
    }
    // The drive code follows the four leading bytes 00 00 00 01.
    const int drive = data.size() > 4 ? std::uint8_t(data[4]) : -1;
    // A missing drive code (-1) or one above 1 matches neither branch, so such a status or format
    // request falls through to the plain acknowledgement with result 0.
    if (cmd == kconsolestatus && (drive == 0 || drive == 1)) {
        QByteArray body(1, char(drive));
        // The state arrays have no terminating zero, hence the explicit length. Drive 1 gives the
        // body 01 01 07.
        body.append(drive == 0 ? kdemohddstate : kdemosdstate, 2);
        out.push_back({0, kconsoletext,
                       consolereport(kind, kconsolestatusresult, QStringLiteral("Drive Status "),
                                     demorecorderpacket(kconsolestatusresult, body))});
        return out;
    }
    if (cmd == kconsoleformat && (drive == 0 || drive == 1)) {
        out.push_back({0, kconsoletext,
                       consolereport(kind, kconsoleterminal, QStringLiteral("Terminal Response "),
                                     demorecorderpacket(kconsoleterminal, terminalbody(cmd, 0)))});
        out.push_back({democonsoleformatms, kconsoletext,
                       consolereport(kind, kconsoleformatstatus, QStringLiteral("Format Status "),
                                     demorecorderpacket(kconsoleformatstatus, QByteArray(1, '\0')))});
        return out;
    }
    // Anything else is acknowledged, or refused as not supported when it is no
    // command towards a recorder.
    const std::uint32_t result = (cmd >= 0x8000 && cmd <= 0x8FFF) ? 0 : 3;
    // The full command id is echoed in the body: 0x8C10 comes back with result 0, 0x0C09 with
    // result 3.
    out.push_back({0, kconsoletext,
                   consolereport(kind, kconsoleterminal, QStringLiteral("Terminal Response "),
                                 demorecorderpacket(kconsoleterminal, terminalbody(cmd, result)))});
    return out;
}
