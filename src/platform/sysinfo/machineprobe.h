#pragma once
// Probes of the machine's hardware, operating system and network set-up, from which
// the machine identity is built. Files under /sys, /proc, /etc, /run and /var are read
// through the replaceable system root (sysroot.h); the interface list comes from a
// replaceable function, so tests describe a fixed machine.
//
// Each hardware section lists its instances; each instance holds one value per
// property, in the order of the section's property list.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vo::sysinfo {

using ProbeInstances = QList<QStringList>;

// Caption, InterfaceType, Model, Signature, Size, TotalCylinders, TotalHeads,
// TotalSectors, TotalTracks: one instance per physical disk, by block device name.
QStringList diskProperties();
ProbeInstances diskDrives();
// Description, Manufacturer, Name, ProcessorId, UniqueId: one instance per socket.
QStringList processorProperties();
ProbeInstances processors();
// SerialNumber, Manufacturer, Product, Model.
QStringList boardProperties();
ProbeInstances boards();
// BIOSVersion, BuildNumber, Description, Manufacturer, Name, SerialNumber, Version.
QStringList biosProperties();
ProbeInstances bioses();
// BuildNumber, BuildType, Manufacturer, Name, SerialNumber, Version.
QStringList osProperties();
ProbeInstances operatingSystems();

// The physical disk (block device name, e.g. "sda") that holds the file system of
// path; empty when unknown.
QString diskOfPath(const QString& path);
// The disk whose partition or whole device carries "major:minor"; empty when none.
QString diskOfDevice(const QString& majorMinor);
// The serial number a disk reports, trimmed; empty when none.
QString diskSerial(const QString& disk);
// The volume serial of the file system holding path, as a non-negative number.
quint32 volumeSerial(const QString& path);

// One network interface with an IPv4 address.
struct NetInterface {
    QString name;     // "eth0"
    QString address;  // "192.168.1.20"
    QString netmask;  // "255.255.255.0"
};
using InterfaceLister = std::function<QList<NetInterface>()>;
// Replaces the interface list (getifaddrs); an empty function restores it.
void setInterfaceLister(InterfaceLister lister);
// IPv4 interfaces in the system's order, the loopback included.
QList<NetInterface> interfaces();

// The adapter address of an IPv4 address (a local interface's own, else the neighbour
// table's) as six upper-case hexadecimal pairs joined by "-"; empty when unknown.
QString macOfAddress(const QString& ip);

// The set-up of one adapter, as the identity reads it.
struct AdapterConfig {
    QString name;
    QStringList ipAddresses;
    QStringList subnets;
    QString macAddress;  // pairs joined by ":"
    QStringList gateways;
    QStringList dnsServers;
    bool dhcpEnabled = false;
    QString dhcpServer;
};
QList<AdapterConfig> adapters();

} // namespace vo::sysinfo
