/*
 * Checks the hardware and network probe against a made-up machine. The fixture writes files laid
 * out like /proc, /sys, /etc and /run into a temporary folder, points the probe there with setRoot
 * and replaces its list of network interfaces; the tests then compare the answers with those
 * files. Both settings live outside the fixture and must be put back after each test, because the
 * last test questions the real machine.
 */
#include "platform/sysinfo/machineprobe.h"
#include "platform/sysinfo/sysroot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vo::sysinfo;

namespace {

// A fixed machine under a temporary root: one SATA disk with two partitions, one
// processor package with two logical processors, DMI data, an adapter with a gateway
// and a second one without.
class MachineProbeFake : public ::testing::Test {
protected:
    // The framework builds a new fixture for each test, so every test gets its own folder, which
    // is removed after TearDown.
    QTemporaryDir dir;

    // Takes the path as the machine would see it and places it under the temporary folder. Parent
    // folders are made first, because opening a QFile for writing doesn't create them.
    void put(const QString& path, const QByteArray& content)
    {
        QString full = dir.path() + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    void SetUp() override
    {
        put("/sys/block/sda/dev", "8:0\n");
        put("/sys/block/sda/size", "1953525168\n");
        put("/sys/block/sda/device/model", "FAKE DISK 1TB   \n");
        // The header holds zero bytes, which would end a plain C string, so its length of 4 is
        // given explicitly. Its last byte, 0x0C, is 12, the length of the padded text behind it.
        put("/sys/block/sda/device/vpd_pg80", QByteArray("\x00\x80\x00\x0C", 4) + "  WD-123456 ");
        put("/sys/block/sda/sda1/partition", "1\n");
        put("/sys/block/sda/sda1/dev", "8:1\n");
        put("/sys/block/sda/sda2/partition", "2\n");
        put("/sys/block/sda/sda2/dev", "8:2\n");
        put("/sys/block/loop0/dev", "7:0\n");
        put("/sys/block/vdb/dev", "252:16\n");
        put("/sys/block/vdb/size", "100\n");
        // Both blocks carry physical id 0, which makes them one package.
        put("/proc/cpuinfo",
            "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
            "model name\t: Fake CPU @ 3.00GHz\nstepping\t: 10\nphysical id\t: 0\n\n"
            "processor\t: 1\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
            "model name\t: Fake CPU @ 3.00GHz\nstepping\t: 10\nphysical id\t: 0\n\n");
        put("/sys/class/dmi/id/board_serial", "BRD-42\n");
        put("/sys/class/dmi/id/board_vendor", "Board Maker\n");
        put("/sys/class/dmi/id/board_name", "B-100\n");
        put("/sys/class/dmi/id/bios_vendor", "Bios Maker\n");
        put("/sys/class/dmi/id/bios_version", "1.2.3\n");
        put("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n");
        put("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
        put("/proc/sys/kernel/osrelease", "6.1.0-13-amd64\n");
        put("/sys/class/net/eth0/address", "52:54:00:ab:cd:ef\n");
        put("/sys/class/net/eth0/ifindex", "2\n");
        put("/sys/class/net/wlan0/address", "52:54:00:00:00:02\n");
        put("/sys/class/net/lo/address", "00:00:00:00:00:00\n");
        // Addresses here are hexadecimal with the lowest byte first: 0101A8C0 reads backwards as
        // C0 A8 01 01, which is 192.168.1.1. Only the first eth0 line names a gateway.
        put("/proc/net/route",
            "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
            "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\n"
            "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\n"
            "wlan0\t00000A0A\t00000000\t0001\t0\t0\t600\t00FFFFFF\n");
        // Flags 0x2 marks a resolved neighbour and 0x0 one whose hardware address isn't known.
        put("/proc/net/arp",
            "IP address       HW type     Flags       HW address            Mask     Device\n"
            "192.168.1.1      0x1         0x2         aa:bb:cc:dd:ee:01     *        eth0\n"
            "192.168.1.9      0x1         0x0         00:00:00:00:00:00     *        eth0\n");
        put("/etc/resolv.conf", "# generated\nnameserver 192.168.1.1\nnameserver 9.9.9.9\n");
        // The lease file is named after the interface index, 2 for eth0. Nothing here gives wlan0
        // a lease, so it must report no DHCP.
        put("/run/systemd/netif/leases/2", "ADDRESS=192.168.1.20\nSERVER_ADDRESS=192.168.1.254\n");
        setRoot(dir.path());
        // The interface addresses aren't in any of the files above, so the list is supplied here
        // to match them.
        setInterfaceLister([] {
            return QList<NetInterface>{{"lo", "127.0.0.1", "255.0.0.0"},
                                       {"eth0", "192.168.1.20", "255.255.255.0"},
                                       {"wlan0", "10.10.0.5", "255.255.255.0"}};
        });
    }
    // Runs even after a failed assertion in the test body, so neither the fake root nor the fake
    // list reaches another test.
    void TearDown() override
    {
        setInterfaceLister({});
        setRoot(QString());
    }
};

} // namespace

TEST_F(MachineProbeFake, HardwareSectionsComeFromTheSystemFiles)
{
    auto disks = diskDrives();
    ASSERT_EQ(disks.size(), 2);  // the loop device is no disk
    // Each row must have one column for each property, since callers find values by position.
    EXPECT_EQ(disks[0].size(), diskProperties().size());
    EXPECT_EQ(disks[0][0], "FAKE DISK 1TB");
    EXPECT_EQ(disks[0][1], "SCSI");
    // The size file counts sectors of 512 bytes: 1953525168 * 512 = 1000204886016.
    EXPECT_EQ(disks[0][4], "1000204886016");
    EXPECT_EQ(disks[1][1], "VirtIO");

    auto cpus = processors();
    ASSERT_EQ(cpus.size(), 1);  // two logical processors, one package
    EXPECT_EQ(cpus[0], (QStringList{"Family 6 Model 158 Stepping 10", "GenuineIntel", "Fake CPU @ 3.00GHz", "", ""}));

    // The empty last column shows that a value without a source file keeps its place as empty
    // text.
    EXPECT_EQ(boards(), (ProbeInstances{{"BRD-42", "Board Maker", "B-100", ""}}));
    ASSERT_EQ(bioses().size(), 1);
    EXPECT_EQ(bioses()[0][3], "Bios Maker");
    auto os = operatingSystems();
    ASSERT_EQ(os.size(), 1);
    EXPECT_EQ(os[0][4], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(os[0][3], "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(os[0][0], "6.1.0-13-amd64");
}

TEST_F(MachineProbeFake, DiskOfADeviceAndItsSerial)
{
    // A partition's device number leads to the disk that holds it, and the disk's own number to
    // itself. A loop device and an unknown number both give an empty name.
    EXPECT_EQ(diskOfDevice("8:2"), "sda");
    EXPECT_EQ(diskOfDevice("8:0"), "sda");
    EXPECT_EQ(diskOfDevice("7:0"), "");
    EXPECT_EQ(diskOfDevice("9:9"), "");
    EXPECT_EQ(diskSerial("sda"), "WD-123456");
    // This disk has no serial file, which gives an empty text and no failure.
    EXPECT_EQ(diskSerial("vdb"), "");
}

TEST_F(MachineProbeFake, AddressesGatewaysAndAdapters)
{
    // The machine's own address is resolved through its interface, the next one through the
    // neighbour table. Both come back in capitals with dashes, while adapters() uses colons.
    EXPECT_EQ(macOfAddress("192.168.1.20"), "52-54-00-AB-CD-EF");
    EXPECT_EQ(macOfAddress("192.168.1.1"), "AA-BB-CC-DD-EE-01");
    EXPECT_EQ(macOfAddress("192.168.1.9"), "");  // incomplete neighbour entry
    EXPECT_EQ(macOfAddress("127.0.0.1"), "");

    // The adapters keep the order of the supplied list, so index 1 is eth0 and 2 is wlan0. The
    // size is asserted first because both are indexed below.
    auto list = adapters();
    ASSERT_EQ(list.size(), 3);
    const AdapterConfig& eth = list[1];
    EXPECT_EQ(eth.name, "eth0");
    EXPECT_EQ(eth.ipAddresses, QStringList{"192.168.1.20"});
    EXPECT_EQ(eth.subnets, QStringList{"255.255.255.0"});
    EXPECT_EQ(eth.macAddress, "52:54:00:AB:CD:EF");
    EXPECT_EQ(eth.gateways, QStringList{"192.168.1.1"});
    EXPECT_EQ(eth.dnsServers, (QStringList{"192.168.1.1", "9.9.9.9"}));
    EXPECT_TRUE(eth.dhcpEnabled);
    EXPECT_EQ(eth.dhcpServer, "192.168.1.254");
    const AdapterConfig& wlan = list[2];
    EXPECT_TRUE(wlan.gateways.isEmpty());
    EXPECT_FALSE(wlan.dhcpEnabled);
}

// Uses no fixture, so the probe reads the real system; only facts that hold on any test machine
// are checked.
TEST(MachineProbe, RealMachineAnswersWithoutFailing)
{
    // The loopback is always listed; the disk of "/" may be unknown in a container.
    bool loopback = false;
    for (const auto& i : interfaces())
        loopback |= i.address == "127.0.0.1";
    EXPECT_TRUE(loopback);
    // The result is dropped on purpose: the disk name may be empty here, and the call only has to
    // return.
    diskSerial(diskOfPath("/"));
    EXPECT_EQ(operatingSystems().size(), 1);
}
