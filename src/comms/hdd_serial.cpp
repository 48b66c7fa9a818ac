/*
 * Turns the machine's hardware descriptions into tagged text and hashes them into codes. The
 * section readers pass their property names and probed instances to one helper;
 * CreateHardwareCodes then strips the tags with loadinfotobuffer, turns the values into hex and
 * hashes them. GetNICAdapterInfo stands apart and looks up one network adapter in the probed list.
 * The values, their order and the separators all enter the hashes, so a change to any of them
 * gives the same machine other codes.
 */
#include "comms/hdd_serial.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/sysinfo/machineprobe.h"

#include <QStringList>

namespace {

// Goes through the instances in order and, within each, the properties in bit order: mask 5 takes
// properties 0 and 2 of each instance. The shift allows at most 32 properties.
QString section(const QStringList& properties, const vo::sysinfo::ProbeInstances& instances, std::uint32_t mask)
{
    QString out;
    for (int i = 0; i < instances.size(); ++i)
        for (int j = 0; j < properties.size(); ++j)
            if (mask & (1u << j))
                out = addxmltag(out, properties[j] + "-" + QString::number(i), instances[i].value(j));
    return out;
}

} // namespace

QString GetHDDInfo(std::uint32_t mask)
{
    return section(vo::sysinfo::diskProperties(), vo::sysinfo::diskDrives(), mask);
}

QString GetCPUInfo(std::uint32_t mask)
{
    return section(vo::sysinfo::processorProperties(), vo::sysinfo::processors(), mask);
}

QString GetMotherBoardInfo(std::uint32_t mask)
{
    return section(vo::sysinfo::boardProperties(), vo::sysinfo::boards(), mask);
}

QString GetBIOSInfo(std::uint32_t mask)
{
    return section(vo::sysinfo::biosProperties(), vo::sysinfo::bioses(), mask);
}

QString GetOS_Info(std::uint32_t mask)
{
    return section(vo::sysinfo::osProperties(), vo::sysinfo::operatingSystems(), mask);
}

QString loadinfotobuffer(const QString& text)
{
    QStringList values;
    expandxml(text, values);
    QString out;
    for (const QString& v : values)
        out = tokenadd(out, v, "|");
    return out;
}

QString GetHardwareIdHex(const QString& text)
{
    // Only the first half of the UTF-16 bytes: that is what the codes were made of.
    QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // On a little-endian machine "AB" is the bytes 41 00 42 00, of which the first two give
    // "4100".
    return QString::fromLatin1(utf16.left(text.size()).toHex().toUpper());
}

QString CreateHardwareCodes(bool hdd, bool cpu, bool mb, bool bios, bool os)
{
    QString out;
    QString all;
    try {
        struct Section {
            bool wanted;
            const char* name;
            QString (*read)(std::uint32_t);
            std::uint32_t mask;
        } sections[] = {{hdd, "HDD", GetHDDInfo, 511},
                        {cpu, "CPU", GetCPUInfo, 31},
                        {mb, "MB", GetMotherBoardInfo, 15},
                        {bios, "BIOS", GetBIOSInfo, 127},
                        {os, "OS", GetOS_Info, 63}};
        for (const Section& s : sections) {
            if (!s.wanted)
                continue;
            const QString info = loadinfotobuffer(s.read(s.mask));
            // The values are gathered in table order, so HARDWARE depends on which sections were
            // asked for.
            all = tokenadd(all, info, "|");
            out = addxmltag(out, s.name, GetMD5(GetHardwareIdHex(info)).toUpper());
        }
        out = addxmltag(out, "HARDWARE", GetMD5(GetHardwareIdHex(all)).toUpper());
    } catch (...) {
    }
    // After a failure the elements finished so far are returned, without HARDWARE.
    return out;
}

tNICInfo GetNICAdapterInfo(const QString& ip, const QString& mac)
{
    tNICInfo info;
    try {
        const QString wantedMac = QString(mac).replace('-', ':');
        const auto list = vo::sysinfo::adapters();
        const vo::sysinfo::AdapterConfig* found = nullptr;
        // The whole list is searched by address first, so an address match wins over a MAC match
        // on an earlier adapter. Only the first address of an adapter counts.
        for (const auto& a : list)
            if (!a.ipAddresses.isEmpty() && a.ipAddresses.first().compare(ip, Qt::CaseInsensitive) == 0) {
                found = &a;
                break;
            }
        // The test for an empty MAC keeps an adapter without one from matching a caller who gave
        // none.
        if (!found)
            for (const auto& a : list)
                if (!wantedMac.isEmpty() && a.macAddress.compare(wantedMac, Qt::CaseInsensitive) == 0) {
                    found = &a;
                    break;
                }
        if (!found)
            return info;
        info.IPAddress = found->ipAddresses.value(0);
        info.MACAddress = found->macAddress;
        info.Gateway = found->gateways.join('|');
        info.DNSServer = found->dnsServers.join('|');
        info.Subnetmask = found->subnets.value(0);
        if (found->dhcpEnabled && !found->dhcpServer.isEmpty())
            info.DHCPServer = found->dhcpServer;
    } catch (...) {
    }
    return info;
}
