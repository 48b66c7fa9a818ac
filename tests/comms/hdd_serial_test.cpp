/*
 * Checks how hardware codes and the machine identity are derived from system files and network
 * adapters. The fixture writes a small /sys, /proc and /etc tree into a temporary folder and
 * points the sysinfo layer at it, together with a fixed adapter list. Section texts are reduced to
 * hashed codes, and buildmachineidentity joins such a code with the network data. Both
 * redirections are global, so they must be in place before a query and undone after the test.
 */
#include "comms/commsobject.h"
#include "comms/hdd_serial.h"

#include "foundation/strfunc_xml.h"
#include "platform/sysinfo/machineprobe.h"
#include "platform/sysinfo/sysroot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// A fixed machine: one disk, one processor, board, firmware, operating system and
// two adapters, eth0 with a gateway and wlan0 without.
class HubIdentity : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // The path starts with a slash and is appended to the temporary root as text; parent folders
    // are made on the way.
    void put(const QString& path, const QByteArray& content)
    {
        const QString full = dir.path() + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    void SetUp() override
    {
        put("/sys/block/sda/dev", "8:0\n");
        put("/sys/block/sda/size", "1000\n");
        put("/sys/block/sda/device/model", "DISK A\n");
        put("/proc/cpuinfo", "processor\t: 0\nvendor_id\t: V\ncpu family\t: 6\nmodel\t\t: 1\nmodel name\t: CPU X\nstepping\t: 2\n\n");
        put("/sys/class/dmi/id/board_serial", "BRD-1\n");
        put("/sys/class/dmi/id/bios_version", "1.0\n");
        put("/etc/os-release", "NAME=Linux\nPRETTY_NAME=\"Linux 1\"\nVERSION_ID=1\n");
        put("/etc/machine-id", "feedface\n");
        put("/sys/class/net/eth0/address", "52:54:00:ab:cd:ef\n");
        put("/sys/class/net/wlan0/address", "52:54:00:00:00:02\n");
        // The gateway is hex in little-endian order: 0101A8C0 is the bytes C0 A8 01 01, or
        // 192.168.1.1. The zero destination marks the default route, which ties that gateway to
        // eth0.
        put("/proc/net/route", "Iface\tDestination\tGateway\tFlags\n"
                               "eth0\t00000000\t0101A8C0\t0003\n");
        // Lists the gateway address from the route table, so its MAC can be looked up; wlan0 has
        // no entry in either table.
        put("/proc/net/arp", "IP address HW type Flags HW address Mask Device\n"
                             "192.168.1.1 0x1 0x2 aa:bb:cc:dd:ee:01 * eth0\n");
        put("/etc/resolv.conf", "nameserver 192.168.1.1\n");
        vo::sysinfo::setRoot(dir.path());
        vo::sysinfo::setInterfaceLister([] {
            return QList<vo::sysinfo::NetInterface>{{"lo", "127.0.0.1", "255.0.0.0"},
                                                    {"eth0", "192.168.1.20", "255.255.255.0"},
                                                    {"wlan0", "10.10.0.5", "255.255.255.0"}};
        });
    }
    void TearDown() override
    {
        // Both settings outlive the fixture object, so they are put back here to keep later tests
        // off a deleted folder.
        vo::sysinfo::setInterfaceLister({});
        vo::sysinfo::setRoot(QString());
    }
};

} // namespace

TEST(HubHardwareCodes, HardwareIdHexTakesTheFirstHalfOfTheUtf16Bytes)
{
    // Two characters are 41 00 42 00 in UTF-16LE, and half of those four bytes gives 4100. The
    // byte count used therefore equals the character count.
    EXPECT_EQ(GetHardwareIdHex("AB"), "4100");
    EXPECT_EQ(GetHardwareIdHex("ABCD"), "41004200");
    EXPECT_EQ(GetHardwareIdHex(""), "");
    EXPECT_EQ(loadinfotobuffer("<a-0>x</a-0><b-0></b-0><c-0>z</c-0>"), "x||z");
}

TEST_F(HubIdentity, SectionsAndCodesAreStableAndADiskChangesOnlyItsOwn)
{
    EXPECT_EQ(GetMotherBoardInfo(15), "<SerialNumber-0>BRD-1</SerialNumber-0><Manufacturer-0></Manufacturer-0>"
                                      "<Product-0></Product-0><Model-0></Model-0>");
    EXPECT_EQ(GetOS_Info(16), "<SerialNumber-0>feedface</SerialNumber-0>");

    const QString codes = CreateHardwareCodes(true, true, true, true, true);
    QStringList names;
    QString name;
    // Walks the tags by name: each call replaces name with the following tag, and an empty name
    // ends the list.
    getfirstxmltag(codes, name);
    while (!name.isEmpty()) {
        names << name;
        getnextxmltag(codes, name);
    }
    EXPECT_EQ(names, (QStringList{"HDD", "CPU", "MB", "BIOS", "OS", "HARDWARE"}));
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(getxmltag(codes, "HARDWARE")).hasMatch());
    // The board section above gives "BRD-1|||"; its code is the upper-case MD5 of the hex
    // of the first 8 of its UTF-16LE bytes, "4200520044002D00".
    EXPECT_EQ(loadinfotobuffer(GetMotherBoardInfo(15)), "BRD-1|||");
    // Eight characters make 16 bytes, so the half that is hashed covers just "BRD-".
    EXPECT_EQ(getxmltag(codes, "MB"), "47F32BB3E43B8A6901CD57D54ADBD301");
    EXPECT_EQ(CreateHardwareCodes(true, true, true, true, true), codes);

    // A second disk must alter its own section and the combined HARDWARE code while the other four
    // stay equal.
    put("/sys/block/sdb/dev", "8:16\n");
    put("/sys/block/sdb/size", "2000\n");
    const QString more = CreateHardwareCodes(true, true, true, true, true);
    EXPECT_NE(getxmltag(more, "HDD"), getxmltag(codes, "HDD"));
    EXPECT_NE(getxmltag(more, "HARDWARE"), getxmltag(codes, "HARDWARE"));
    for (const char* same : {"CPU", "MB", "BIOS", "OS"})
        EXPECT_EQ(getxmltag(more, same), getxmltag(codes, same)) << same;
}

TEST_F(HubIdentity, BuildFillsTheFourteenFieldsFromTheAdapterInUse)
{
    tmachineidentity id;
    ASSERT_TRUE(buildmachineidentity(id, false, "default", dir.path(), {}, {}));
    EXPECT_EQ(id.fmachineip, "192.168.1.20");
    EXPECT_EQ(id.fmachinemac.toUpper(), "52-54-00-AB-CD-EF");
    EXPECT_EQ(id.fmachineOS, "feedface");
    EXPECT_EQ(id.fmachinegateway, "192.168.1.1");
    EXPECT_EQ(id.fmachinegatewayMac.toUpper(), "AA-BB-CC-DD-EE-01");
    EXPECT_EQ(id.fmachineDNS, "192.168.1.1");
    EXPECT_EQ(id.fmachinehdd.size(), 8);  // no disk serial here: the volume serial
    EXPECT_EQ(getxmltag(CreateHardwareCodes(true, true, true, true, true), "HARDWARE"), id.fmachineIDcode);
    const QString block = id.mcblock();
    EXPECT_EQ(xmltagcount(block), 14);
    EXPECT_EQ(getxmltag(block, "MC-1"), "192.168.1.20");
    EXPECT_EQ(getxmltag(block, "MC-11"), "192.168.1.1");

    // A bind address on the adapter without a gateway: empty gateway fields.
    ASSERT_TRUE(buildmachineidentity(id, true, "10.10.0.5", dir.path(), {}, {}));
    EXPECT_EQ(id.fmachineip, "10.10.0.5");
    EXPECT_EQ(id.fmachinemac.toUpper(), "52-54-00-00-00-02");
    EXPECT_EQ(id.fmachinegateway, "");
    EXPECT_EQ(id.fmachinegatewayMac, "");
    EXPECT_EQ(getxmltag(id.mcblock(), "MC-11"), "");
    EXPECT_FALSE(id.fmachineIDcode.isEmpty());  // the network-only rebuild keeps the codes

    // A stop request ends the build at a step boundary, not ready.
    int steps = 0;
    // The callback lets two steps pass and asks for a stop on its third call.
    EXPECT_FALSE(buildmachineidentity(id, false, "", dir.path(), [&] { return ++steps > 2; }, {}));
}

TEST_F(HubIdentity, LocalAddressAndBindChoices)
{
    EXPECT_EQ(GetLocalIPAddr(), "192.168.1.20");
    EXPECT_EQ(GetIPAddrlist(), "<Nx>Default</Nx><N1>192.168.1.20</N1><N2>10.10.0.5</N2>");
    vo::sysinfo::setInterfaceLister([] { return QList<vo::sysinfo::NetInterface>{{"lo", "127.0.0.1", "255.0.0.0"}}; });
    EXPECT_EQ(GetLocalIPAddr(), "127.0.0.1");
    EXPECT_EQ(GetIPAddrlist(), "<Nx>Default</Nx>");
}
