#pragma once
// Hardware sections of the machine as tagged text, and the stable hardware codes
// built from them (an MD5 per section and one over all of them).

#include <QString>

#include <cstdint>

struct tNICInfo {
    QString IPAddress, MACAddress, Gateway, DNSServer, DHCPServer, Subnetmask;
};

// Bit j of a mask selects property j of the section (the masks with every bit set:
// disk 511, processor 31, board 15, firmware 127, operating system 63). Each
// instance i gives the elements property + "-" + i.
QString GetHDDInfo(std::uint32_t mask);
QString GetCPUInfo(std::uint32_t mask);
QString GetMotherBoardInfo(std::uint32_t mask);
QString GetBIOSInfo(std::uint32_t mask);
QString GetOS_Info(std::uint32_t mask);

// Elements HDD, CPU, MB, BIOS, OS for the sections asked for, then HARDWARE.
QString CreateHardwareCodes(bool hdd, bool cpu, bool mb, bool bios, bool os);
// The values of the section's top-level elements joined by "|".
QString loadinfotobuffer(const QString& section);
// The first n bytes of the UTF-16LE form of a text of n characters, in hex.
QString GetHardwareIdHex(const QString& text);

// The adapter with that IPv4 address, or else with that MAC address.
tNICInfo GetNICAdapterInfo(const QString& ip, const QString& mac);
