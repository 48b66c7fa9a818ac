/*
 * Collects facts about disks, processors, board, firmware, operating system and network, mostly by
 * parsing small text files read through the replaceable system root. stat, statfs and getifaddrs,
 * by contrast, ask the running system directly. Each hardware section returns rows whose values
 * stand in the same positions as the names in its property list, with an empty string where
 * nothing is known, so a list and its rows must change together. diskOfPath turns a path into a
 * device number for diskOfDevice, whose result suits diskSerial. macOfAddress and adapters both
 * start from interfaces(), which prefers a registered lister.
 */
#include "platform/sysinfo/machineprobe.h"

#include "platform/sysinfo/sysroot.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QHash>
#include <QMap>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <mutex>

namespace vo::sysinfo {

namespace {

QString line(const QString& path) { return readSystemLine(path); }

// Sorted by name, so callers that take the first or last match get the same answer on each run. A
// missing folder gives an empty list.
QStringList entries(const QString& absoluteDir)
{
    return QDir(systemPath(absoluteDir)).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::System,
                                                   QDir::Name);
}

bool isVirtualDisk(const QString& name)
{
    // These devices are backed by files, memory or the network, not by a disk of this machine.
    return name.startsWith("loop") || name.startsWith("ram") || name.startsWith("zram") ||
           name.startsWith("nbd");
}

QString interfaceType(const QString& disk)
{
    if (disk.startsWith("nvme"))
        return QStringLiteral("NVMe");
    // SATA and USB disks also appear as "sd", because Linux drives them through its SCSI layer.
    if (disk.startsWith("sd"))
        return QStringLiteral("SCSI");
    if (disk.startsWith("vd"))
        return QStringLiteral("VirtIO");
    if (disk.startsWith("mmcblk"))
        return QStringLiteral("MMC");
    if (disk.startsWith("hd"))
        return QStringLiteral("IDE");
    return QString();
}

// "KEY=value" lines, quotes removed.
QMap<QString, QString> keyValues(const QByteArray& text)
{
    QMap<QString, QString> out;
    for (const QByteArray& raw : text.split('\n')) {
        QString l = QString::fromUtf8(raw).trimmed();
        // Position 0 would mean an empty key, so such lines are dropped together with those that
        // have no "=".
        int eq = l.indexOf('=');
        if (l.isEmpty() || l.startsWith('#') || eq <= 0)
            continue;
        QString v = l.mid(eq + 1).trimmed();
        // Only a matching pair is removed. The size check keeps a lone quote from counting as both
        // the opening and the closing one.
        if (v.size() >= 2 && (v.startsWith('"') || v.startsWith('\'')) && v.endsWith(v[0]))
            v = v.mid(1, v.size() - 2);
        out.insert(l.left(eq).trimmed(), v);
    }
    return out;
}

// The route table prints the address as one number whose lowest byte is the first octet on
// little-endian machines: "0101A8C0" gives 192.168.1.1.
QString ipFromRouteHex(const QString& hex)
{
    bool ok = false;
    quint32 v = hex.toUInt(&ok, 16);
    if (!ok)
        return QString();
    return QStringLiteral("%1.%2.%3.%4").arg(v & 0xFF).arg((v >> 8) & 0xFF).arg((v >> 16) & 0xFF).arg(v >> 24);
}

QStringList gatewaysOf(const QString& iface)
{
    QStringList out;
    const QList<QByteArray> rows = readSystemFile("/proc/net/route").split('\n');
    // Row 0 holds the column headings. The fields used are interface, destination, gateway and
    // flags; destination 00000000 is the default route.
    for (int i = 1; i < rows.size(); ++i) {
        QStringList f = QString::fromLatin1(rows[i]).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        if (f.size() < 4 || f[0] != iface || f[1] != "00000000")
            continue;
        // A default route without this flag goes straight out of the interface and names no
        // gateway: flags 0003 pass, 0001 do not.
        if ((f[3].toUInt(nullptr, 16) & 0x2) == 0)  // RTF_GATEWAY
            continue;
        QString gw = ipFromRouteHex(f[2]);
        if (!gw.isEmpty() && !out.contains(gw))
            out << gw;
    }
    return out;
}

QStringList dnsServers()
{
    QStringList out;
    for (const QByteArray& raw : readSystemFile("/etc/resolv.conf").split('\n')) {
        // simplified() turns tabs and runs of blanks into single spaces, so the split yields no
        // empty fields between the words.
        QStringList f = QString::fromLatin1(raw).simplified().split(' ');
        if (f.size() >= 2 && f[0] == "nameserver")
            out << f[1];
    }
    return out;
}

QString dhcpServerOf(const QString& iface)
{
    // systemd-networkd keeps one lease file per interface index.
    QString index = line("/sys/class/net/" + iface + "/ifindex");
    // Without an index, or without a server in that lease, the search goes on to the dhclient
    // files.
    if (!index.isEmpty()) {
        auto kv = keyValues(readSystemFile("/run/systemd/netif/leases/" + index));
        if (!kv.value("SERVER_ADDRESS").isEmpty())
            return kv.value("SERVER_ADDRESS");
    }
    // dhclient: the last lease of the interface names its server.
    QString found;
    for (const QString& name : entries("/var/lib/dhcp")) {
        if (!name.endsWith(".leases"))
            continue;
        const QString text = QString::fromLatin1(readSystemFile("/var/lib/dhcp/" + name));
        for (const QString& lease : text.split("lease {")) {
            // Both quotes belong to the search text, so "eth1" does not match a lease of "eth10".
            if (!lease.contains("interface \"" + iface + "\""))
                continue;
            static const QRegularExpression re("option dhcp-server-identifier\\s+([0-9.]+)\\s*;");
            auto m = re.match(lease);
            // No break here: dhclient appends newer leases at the end, so the last match replaces
            // the earlier ones.
            if (m.hasMatch())
                found = m.captured(1);
        }
    }
    return found;
}

// Guards customLister, which may be replaced while another thread asks for the interfaces.
std::mutex listerLock;
InterfaceLister customLister;

QList<NetInterface> systemInterfaces()
{
    QList<NetInterface> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return out;
    // The list has one node per address, so an interface with two IPv4 addresses appears twice
    // under the same name. Nodes may also carry no address at all, hence the null test.
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char ip[INET_ADDRSTRLEN] = {};
        char mask[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, ip, sizeof ip);
        if (a->ifa_netmask)
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr, mask, sizeof mask);
        out.push_back({QString::fromLatin1(a->ifa_name), QString::fromLatin1(ip), QString::fromLatin1(mask)});
    }
    ::freeifaddrs(list);
    return out;
}

QString interfaceMac(const QString& iface) { return line("/sys/class/net/" + iface + "/address").toUpper(); }

} // namespace

// --- hardware sections ---------------------------------------------------------------

QStringList diskProperties()
{
    return {"Caption", "InterfaceType", "Model", "Signature", "Size",
            "TotalCylinders", "TotalHeads", "TotalSectors", "TotalTracks"};
}

ProbeInstances diskDrives()
{
    ProbeInstances out;
    for (const QString& disk : entries("/sys/block")) {
        // Mapped devices sit on top of other disks that are listed themselves, and "sr" devices
        // are optical drives.
        if (isVirtualDisk(disk) || disk.startsWith("dm-") || disk.startsWith("sr"))
            continue;
        const QString base = "/sys/block/" + disk;
        const QString model = line(base + "/device/model");
        // Missing or unreadable text converts to 0, which leaves both Size and TotalSectors empty
        // below.
        const quint64 sectors = line(base + "/size").toULongLong();
        // The identifier is looked for on the block device first and then on the device behind it,
        // since its place depends on the driver.
        const QString wwid = line(base + "/wwid").isEmpty() ? line(base + "/device/wwid") : line(base + "/wwid");
        // The kernel counts this size in units of 512 bytes whatever the disk's own sector size:
        // 1000215216 sectors give 512110190592 bytes.
        out << QStringList{model, interfaceType(disk), model, wwid,
                           sectors ? QString::number(sectors * 512) : QString(),
                           QString(), QString(), sectors ? QString::number(sectors) : QString(), QString()};
    }
    return out;
}

QStringList processorProperties() { return {"Description", "Manufacturer", "Name", "ProcessorId", "UniqueId"}; }

ProbeInstances processors()
{
    // One instance per physical package, described by its first logical processor.
    QMap<QString, QStringList> byPackage;
    const QString text = QString::fromUtf8(readSystemFile("/proc/cpuinfo"));
    for (const QString& block : text.split(QRegularExpression("\\n\\s*\\n"), Qt::SkipEmptyParts)) {
        QHash<QString, QString> kv;
        for (const QString& l : block.split('\n')) {
            int colon = l.indexOf(':');
            if (colon > 0)
                kv.insert(l.left(colon).trimmed(), l.mid(colon + 1).trimmed());
        }
        // Some architectures add a block about the whole machine, which has no "processor" line
        // and must not count as a package.
        if (!kv.contains("processor"))
            continue;
        // Where the kernel reports no package, all logical processors fall together into package
        // "0".
        const QString package = kv.value("physical id", "0");
        if (byPackage.contains(package))
            continue;
        QString description;
        if (kv.contains("cpu family"))
            description = QStringLiteral("Family %1 Model %2 Stepping %3")
                              .arg(kv.value("cpu family"), kv.value("model"), kv.value("stepping"));
        byPackage.insert(package, {description, kv.value("vendor_id"), kv.value("model name"), QString(), QString()});
    }
    return byPackage.values();
}

QStringList boardProperties() { return {"SerialNumber", "Manufacturer", "Product", "Model"}; }

ProbeInstances boards()
{
    const QString d = "/sys/class/dmi/id/";
    // Linux normally lets only root read the board serial, so SerialNumber is empty for an
    // ordinary user.
    return {{line(d + "board_serial"), line(d + "board_vendor"), line(d + "board_name"), line(d + "board_version")}};
}

QStringList biosProperties()
{
    return {"BIOSVersion", "BuildNumber", "Description", "Manufacturer", "Name", "SerialNumber", "Version"};
}

ProbeInstances bioses()
{
    const QString d = "/sys/class/dmi/id/";
    const QString version = line(d + "bios_version");
    // The version text fills BIOSVersion, Description and Name, while Version carries the firmware
    // date. The serial is that of the whole product, which is also normally readable by root only.
    return {{version, line(d + "bios_release"), version, line(d + "bios_vendor"), version,
             line(d + "product_serial"), line(d + "bios_date")}};
}

QStringList osProperties() { return {"BuildNumber", "BuildType", "Manufacturer", "Name", "SerialNumber", "Version"}; }

ProbeInstances operatingSystems()
{
    auto release = keyValues(readSystemFile("/etc/os-release"));
    // /etc/os-release takes precedence; the copy under /usr/lib is the standard's fallback.
    if (release.isEmpty())
        release = keyValues(readSystemFile("/usr/lib/os-release"));
    // The build values come from the running kernel, the name and version from the distribution,
    // and the machine id serves as the serial number.
    return {{line("/proc/sys/kernel/osrelease"), line("/proc/sys/kernel/ostype"), release.value("NAME"),
             release.value("PRETTY_NAME"), line("/etc/machine-id"), release.value("VERSION_ID")}};
}

// --- disks -----------------------------------------------------------------------------

QString diskOfDevice(const QString& majorMinor)
{
    // Compares the number with each disk and then with its partitions. Mapped devices are included
    // here, because a file system often lies on one.
    for (const QString& disk : entries("/sys/block")) {
        if (isVirtualDisk(disk))
            continue;
        const QString base = "/sys/block/" + disk;
        bool match = line(base + "/dev") == majorMinor;
        if (!match) {
            for (const QString& part : entries(base)) {
                // Only partition folders contain a "partition" file, which rules out other
                // subfolders of the disk.
                if (!readSystemFile(base + "/" + part + "/partition").isEmpty() &&
                    line(base + "/" + part + "/dev") == majorMinor) {
                    match = true;
                    break;
                }
            }
        }
        if (!match)
            continue;
        if (disk.startsWith("dm-")) {
            // A mapped device (LVM, encryption): the disk under its first member.
            for (const QString& slave : entries(base + "/slaves")) {
                QString dev = line(base + "/slaves/" + slave + "/dev");
                if (dev.isEmpty())
                    dev = line("/sys/class/block/" + slave + "/dev");
                // The member may itself be mapped, so the search recurses: a volume on an
                // encrypted partition goes from dm-1 to dm-0 and then to sda.
                QString under = dev.isEmpty() ? QString() : diskOfDevice(dev);
                if (!under.isEmpty())
                    return under;
            }
            // Reports unknown rather than the mapped device's name, since callers expect a
            // physical disk.
            return QString();
        }
        return disk;
    }
    return QString();
}

QString diskOfPath(const QString& path)
{
    // The path is used as given, without the system root, but the number found is then looked up
    // below that root. A test with a fake machine therefore needs a matching "dev" file.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    // Builds the form used in the "dev" files, such as "8:1". File systems without a block device,
    // such as tmpfs, match nothing and give an empty name.
    return diskOfDevice(QStringLiteral("%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev)));
}

QString diskSerial(const QString& disk)
{
    if (disk.isEmpty())
        return QString();
    const QString base = "/sys/block/" + disk;
    // The first place with a non-empty text wins; the SCSI page is read only when both are empty.
    for (const QString& f : {base + "/device/serial", base + "/serial"}) {
        QString s = line(f);
        if (!s.isEmpty())
            return s;
    }
    // SCSI unit serial number page: 4 header bytes, then the text.
    QByteArray page = readSystemFile(base + "/device/vpd_pg80");
    if (page.size() > 4)
        return QString::fromLatin1(page.mid(4)).trimmed();
    return QString();
}

quint32 volumeSerial(const QString& path)
{
    struct statfs fs {};
    if (::statfs(QFile::encodeName(path).constData(), &fs) != 0)
        return 0;
    // The members of fsid_t have no portable name, so its bytes are copied out; the assertion
    // stops the build if the sizes ever differ.
    int val[2];
    static_assert(sizeof val == sizeof fs.f_fsid);
    std::memcpy(val, &fs.f_fsid, sizeof val);
    // Folds the two halves into one number: 0x12345678 and 0x0000FFFF give 0x1234A987. A result of
    // 0 is also what a failed call returns.
    return quint32(val[0]) ^ quint32(val[1]);
}

// --- network ---------------------------------------------------------------------------

void setInterfaceLister(InterfaceLister lister)
{
    std::lock_guard g(listerLock);
    customLister = std::move(lister);
}

QList<NetInterface> interfaces()
{
    InterfaceLister lister;
    {
        // The lister is copied under the lock and called outside it, so it may itself call
        // setInterfaceLister or interfaces() without a deadlock.
        std::lock_guard g(listerLock);
        lister = customLister;
    }
    return lister ? lister() : systemInterfaces();
}

QString macOfAddress(const QString& ip)
{
    QString mac;
    // The machine's own addresses come first, because the neighbour table lists other hosts only.
    for (const NetInterface& i : interfaces()) {
        if (i.address == ip) {
            mac = interfaceMac(i.name);
            break;
        }
    }
    if (mac.isEmpty()) {
        const QList<QByteArray> rows = readSystemFile("/proc/net/arp").split('\n');
        for (int r = 1; r < rows.size() && mac.isEmpty(); ++r) {
            QStringList f = QString::fromLatin1(rows[r]).simplified().split(' ');
            // Flags 0x0 mark an entry whose address has not been resolved, so its hardware address
            // means nothing.
            if (f.size() >= 4 && f[0] == ip && f[2] != "0x0")
                mac = f[3].toUpper();
        }
    }
    // The loopback interface reports all zeros, which counts as unknown.
    if (mac == "00:00:00:00:00:00")
        mac.clear();
    return mac.replace(':', '-');
}

QList<AdapterConfig> adapters()
{
    QList<AdapterConfig> out;
    const QStringList dns = dnsServers();
    for (const NetInterface& i : interfaces()) {
        AdapterConfig* a = nullptr;
        // Gathers the addresses of one interface into a single adapter; adapters keep the order in
        // which their names first appear.
        for (auto& existing : out)
            if (existing.name == i.name)
                a = &existing;
        if (!a) {
            out.push_back(AdapterConfig{});
            // The pointer stays valid because nothing more is appended to the list during this
            // turn of the loop.
            a = &out.back();
            a->name = i.name;
            a->macAddress = interfaceMac(i.name);
            a->gateways = gatewaysOf(i.name);
            // Decided by the interface's first address alone; a loopback adapter gets no name
            // servers.
            if (!i.address.startsWith("127."))
                a->dnsServers = dns;
            a->dhcpServer = dhcpServerOf(i.name);
            // Derived from the lease search: an adapter counts as using DHCP exactly when a server
            // was found for it.
            a->dhcpEnabled = !a->dhcpServer.isEmpty();
        }
        // Both lists grow together, even when the mask is empty, so the same position in each
        // belongs to one address.
        a->ipAddresses << i.address;
        a->subnets << i.netmask;
    }
    return out;
}

} // namespace vo::sysinfo
