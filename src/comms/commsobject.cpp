/*
 * Supplies the helpers a hub connection relies on: names and error texts of the link, local
 * addresses, the identity of the machine and the small file that keeps its id. The identity is
 * gathered step by step from the system probes, hardware first and network last, because the
 * gateway lookup needs the address and MAC found just before. Probe and file failures go to the
 * caller's error procedure and come back as false or an empty text, not as exceptions.
 */
#include "comms/commsobject.h"

#include "comms/hdd_serial.h"
#include "foundation/universal.h"
#include "foundation/strfunc_system.h"
#include "foundation/strfunc_xml.h"
#include "platform/codepage/codepage.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/machineprobe.h"

#include <QDir>
#include <QFile>

#include <mutex>
#include <stdexcept>

namespace {

void reportError(const acommserrorproc& errorproc, const QString& text, const std::exception& e)
{
    if (errorproc)
        errorproc(text + QString::fromLocal8Bit(e.what()), e);
}

} // namespace

QString connectstatusname(zqcclientconnectobjstatus status)
{
    // Indexed by the enumeration value, so the order has to follow zqcclientconnectobjstatus from
    // 0 to 9. A new state needs a name here and a new upper bound in the test below.
    static const char* names[] = {"ccosconnect",   "ccosmachineid",   "ccosmachineidresult", "ccosbind",
                                  "ccosbindresult", "ccoslogin",       "ccosloginresult",     "ccosconnected",
                                  "ccossleep",      "ccosresetstatus"};
    return status <= ccosresetstatus ? QString::fromLatin1(names[status]) : QStringLiteral("unknown");
}

bool IsTCPConnecterror(const QString& message)
{
    // Only the wording decides, so the socket layer has to keep these phrases. "Disconnected."
    // counts just at the start of the text, the others anywhere in it.
    return message.contains("Socket Error # 10054") || message.contains("Socket Error # 10053") ||
           message.contains("Socket Error # 11001") || message.startsWith("Disconnected.") ||
           message.contains("Connection Closed Gracefully.") || message.contains("Socket Error # 10061");
}

bool readpayloadid(const QString& payload, uint& id)
{
    std::uint32_t v = 0;
    // The length is tested before parsing, and id is left untouched when the payload is refused.
    if (payload.size() < 2 || !trymsgid(payload, v))
        return false;
    id = v;
    return true;
}

QString GetLocalIPAddr()
{
    for (const auto& i : vo::sysinfo::interfaces())
        if (i.address != "127.0.0.1")
            return i.address;
    return QStringLiteral("127.0.0.1");
}

QString GetIPAddrlist()
{
    QString out = addxmltag(QString(), "Nx", "Default");
    const auto list = vo::sysinfo::interfaces();
    for (int i = 0; i < list.size(); ++i)
        if (list[i].address != "127.0.0.1")
            out = addxmltag(out, "N" + QString::number(i), list[i].address);
    return out;
}

// --- machine identity ---------------------------------------------------------------

QString tmachineidentity::mcblock() const
{
    // The position in this list gives the tag number, from MC-1 for the address to MC-14 for DHCP.
    // Inserting a field in the middle would renumber the ones after it.
    return buildxmlstr({fmachineip, fmachinemac, fmachinehdd, fmachineOS, fmachineIDcode, fmachineboardcode,
                        fmachineHDDcode, fmachineCPUcode, fmachineBIOScode, fmachineOScode, fmachinegateway,
                        fmachinegatewayMac, fmachineDNS, fmachineDHCP},
                       "MC");
}

void tmachineidentity::clearnetwork()
{
    // Only the six values that depend on the network are emptied; disk, system and hardware codes
    // survive a network-only rebuild.
    fmachineip.clear();
    fmachinemac.clear();
    fmachinegateway.clear();
    fmachinegatewayMac.clear();
    fmachineDNS.clear();
    fmachineDHCP.clear();
}

void tmachineidentity::clearall() { *this = tmachineidentity{}; }

bool buildmachineidentity(tmachineidentity& id, bool networkonly, const QString& bindip,
                          const QString& programpath, const std::function<bool()>& stop,
                          const acommserrorproc& errorproc)
{
    // An empty stop procedure means the build is not interruptible.
    auto stopped = [&] { return stop && stop(); };
    try {
        if (networkonly) {
            id.clearnetwork();
        } else {
            id.clearall();
            if (stopped())
                return false;
            id.fmachinehdd = vo::sysinfo::diskSerial(vo::sysinfo::diskOfPath(programpath)).trimmed();
            // Fallback when the disk gives no serial: the volume serial as eight upper-case
            // hexadecimal digits, padded with zeros, so 0x1a2b becomes 00001A2B.
            if (id.fmachinehdd.isEmpty())
                id.fmachinehdd = QStringLiteral("%1").arg(vo::sysinfo::volumeSerial(programpath), 8, 16, QChar('0')).toUpper();
            if (stopped())
                return false;
            QStringList os;
            expandxml(GetOS_Info(16), os, 1);
            // value(0) yields an empty text when the list came back empty, where an index would be
            // out of range.
            id.fmachineOS = os.value(0);
            if (stopped())
                return false;
            const QString codes = CreateHardwareCodes(true, true, true, true, true);
            id.fmachineIDcode = getxmltag(codes, "HARDWARE");
            id.fmachineboardcode = getxmltag(codes, "MB");
            id.fmachineHDDcode = getxmltag(codes, "HDD");
            id.fmachineCPUcode = getxmltag(codes, "CPU");
            id.fmachineBIOScode = getxmltag(codes, "BIOS");
            id.fmachineOScode = getxmltag(codes, "OS");
        }
        if (stopped())
            return false;
        const QString bind = bindip.compare("default", Qt::CaseInsensitive) == 0 ? QString() : bindip;
        id.fmachineip = bind.isEmpty() ? GetLocalIPAddr() : bind;
        id.fmachinemac = GetMacAddr(id.fmachineip);
        if (stopped())
            return false;
        const tNICInfo nic = GetNICAdapterInfo(id.fmachineip, id.fmachinemac);
        // The adapter's MAC is compared in colon form, so the dashes are replaced first:
        // AA-BB-CC-00-11-22 becomes AA:BB:CC:00:11:22.
        const QString colonMac = QString(id.fmachinemac).replace('-', ':');
        // Either a matching address or a matching MAC is enough. With no match, gateway, DNS and
        // DHCP stay empty from the clearing at the start.
        if ((!nic.IPAddress.isEmpty() && nic.IPAddress == id.fmachineip) ||
            (!nic.MACAddress.isEmpty() && nic.MACAddress.compare(colonMac, Qt::CaseInsensitive) == 0)) {
            id.fmachinegateway = nic.Gateway;
            // The gateway text can list several separated by a bar; only the first is looked up,
            // so "a|b" asks for the MAC of "a".
            if (!id.fmachinegateway.isEmpty())
                id.fmachinegatewayMac = GetMacAddr(id.fmachinegateway.section('|', 0, 0));
            id.fmachineDNS = nic.DNSServer;
            id.fmachineDHCP = nic.DHCPServer;
        }
        // A stop that came during the last probe still gives false, even though the fields are
        // filled by then.
        return !stopped();
    } catch (const std::exception& e) {
        reportError(errorproc, QStringLiteral("buildmachineidentity : "), e);
    }
    return false;
}

bool ismachineid(const QString& text)
{
    if (text.size() != 12)
        return false;
    for (QChar c : text)
        if (!c.isDigit() && !(c >= 'A' && c <= 'F') && !(c >= 'a' && c <= 'f'))
            return false;
    return true;
}

QString machineidfilepath() { return vo::paths::dataHome() + QStringLiteral("/Velmora/VELMORAMACHINE.ID"); }

QString readmachineidfile(const acommserrorproc& errorproc)
{
    try {
        QFile f(machineidfilepath());
        if (!f.exists())
            return QString();
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(f.errorString().toStdString());
        const QByteArray content = f.read(64);  // an id is 12 bytes; more is no id
        const QString text = vo::codepage::toText(content);
        // The whole content has to be the id: twelve hexadecimal characters followed by a line
        // break make thirteen and are refused.
        return ismachineid(text) ? text : QString();
    } catch (const std::exception& e) {
        reportError(errorproc, QStringLiteral("TClientCommsEngine.readmachineid : "), e);
    }
    return QString();
}

bool writemachineidfile(const QString& id, const acommserrorproc& errorproc)
{
    try {
        const QString path = machineidfilepath();
        if (!vo::paths::ensureDir(QFileInfo(path).path()))
            throw std::runtime_error("cannot create the folder of the machine id");
        // NewOnly below refuses an existing file, so the old one must go first. If it cannot be
        // removed, the open fails and is reported.
        QFile::remove(path);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw std::runtime_error(f.errorString().toStdString());
        const QByteArray bytes = vo::codepage::toBytes(id);
        if (f.write(bytes) != bytes.size())
            throw std::runtime_error(f.errorString().toStdString());
        return true;
    } catch (const std::exception& e) {
        reportError(errorproc, QStringLiteral("TClientCommsEngine.writemachineid : "), e);
    }
    return false;
}
