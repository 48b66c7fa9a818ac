/*
 * Checks version texts and comparison, address lookups, zip and file helpers, and the process
 * counters. Real files are made in temporary folders, and machine facts come from a fake file tree
 * that setRoot puts in place of the real one. The program version, the root and the interface
 * lister are settings that outlive a call, so the tests that change them put them back at their
 * end. A new test that redirects one of them must do the same, or later tests read its values.
 */
#include "foundation/strfunc_system.h"
#include "foundation/strfunc_text.h"
#include "platform/sysinfo/machineprobe.h"
#include "platform/sysinfo/sysroot.h"
#include "platform/sysinfo/versioninfo.h"
#include "platform/zipfile/zipfile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Creates the parent folders first, so a test can name a deep path straight away. A failed
// assertion leaves this helper but not the calling test, which goes on with the file absent.
void writeFile(const QString& name, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
// The marker text keeps a file that cannot be opened apart from an empty one when a comparison
// fails.
QByteArray readFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

TEST(StrfuncSystem, VersionTexts)
{
    vo::sysinfo::ProgramVersion v;
    v.major = 4;
    v.minor = 7;
    v.release = 26;
    v.build = 1203;
    v.productName = "Vidadev Oruz";
    vo::sysinfo::setProgramVersion(v);
    // The minor number is padded to two digits and the release is written in hexadecimal, so 7 and
    // 26 become 07 and 1A. The build number appears in the full text alone.
    EXPECT_EQ(buildversion(), QString("4.07:1A"));
    EXPECT_EQ(buildfullversion(), QString("4.7.26.1203"));
    tversionrecord rec;
    ASSERT_TRUE(getversioninfo("", rec));
    EXPECT_EQ(rec.productname, QString("Vidadev Oruz"));
    v.minor = 12;
    v.release = 300;
    vo::sysinfo::setProgramVersion(v);
    // Release 300 is 12C in hexadecimal, which shows that the part may grow past two digits.
    EXPECT_EQ(buildversion(), QString("4.12:12C"));

    // Another file has no version: numbers untouched, flags off, texts empty.
    tversionrecord other;
    other.majorversion = 9;
    other.debuginfo = true;
    other.description = "x";
    EXPECT_FALSE(getversioninfo("/bin/sh", other));
    EXPECT_EQ(other.majorversion, 9u);
    EXPECT_FALSE(other.debuginfo);
    EXPECT_TRUE(other.description.isEmpty());

    vo::sysinfo::clearProgramVersion();
    // Without a version the short text is all zeros, with no padding of the minor number, while
    // the full text is empty.
    EXPECT_EQ(buildversion(), QString("0.0:0"));
    EXPECT_EQ(buildfullversion(), QString());
}

TEST(StrfuncSystem, IsNewVersionTable)
{
    struct Case {
        const char* offered;
        bool equalisnew;
        bool result;
        bool minor;
    };
    const Case cases[] = {
        {"4.8.0.0", false, true, true},
        {"4.7.1.20", true, true, false},
        {"4.7.1.20", false, false, false},
        {"4.6.9.99", true, false, false},
        {"5.0.0.0", false, true, false},
        {"4.7.1.21", false, true, false},
        {"4.7.2.0", false, true, false},
        {"4.263.1.20", false, true, true},    // whole numbers: 263 is above 7
        {"4.7.1.256", false, true, false},
        {"4.7.1.20.9", false, false, false},  // parts after the fourth are not read
    };
    for (const Case& c : cases) {
        // Starting from the opposite value proves that the call sets the flag itself.
        bool minor = !c.minor;
        EXPECT_EQ(isnewversion("4.7.1.20", c.offered, minor, c.equalisnew), c.result) << c.offered;
        EXPECT_EQ(minor, c.minor) << c.offered;
    }
    bool minor = true;
    // The step from 255 to 256 checks that a part is not cut down to one byte.
    EXPECT_TRUE(isnewversion("4.2.5.255", "4.2.5.256", minor, false));
    EXPECT_FALSE(minor);
    EXPECT_FALSE(isnewversion("4.2.5.256", "4.2.5.255", minor, false));
    // Fewer than four parts is an error, whereas the table above accepts a fifth.
    EXPECT_THROW(isnewversion("4.7.1", "4.8.0.0", minor, false), EConvertError);
    EXPECT_THROW(isnewversion("4.7.1.20", "4.x.0.0", minor, false), EConvertError);
}

TEST(StrfuncSystem, AddressTexts)
{
    for (const char* good : {"10.0.0.1", "255.255.255.255", "0.0.0.0"})
        EXPECT_TRUE(IsIPAddress(good)) << good;
    // The last two cases matter for a pattern that ends in a dollar sign, since that also matches
    // before a final newline.
    for (const char* bad : {"256.1.1.1", "1.2.3", "1.2.3.4.5", "1..2.3", "01234.1.1.1", " 1.2.3.4", "1.2.3.a", "", "10.0.0.1\n", "10.0.0.1\r\n"})
        EXPECT_FALSE(IsIPAddress(bad)) << bad;
    EXPECT_EQ(ip2localhost("127.0.0.1:29300"), QString("localhost:29300"));
    EXPECT_EQ(ip2localhost("10.0.0.5:29300"), QString("10.0.0.5:29300"));
    // The address is replaced only when a port follows it.
    EXPECT_EQ(ip2localhost("127.0.0.1"), QString("127.0.0.1"));
}

TEST(StrfuncSystem, MacAddressesFromAFixedMachine)
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath("sys/class/net/eth0/address"), "52:54:00:ab:cd:ef\n");
    writeFile(tmp.filePath("sys/class/net/lo/address"), "00:00:00:00:00:00\n");
    writeFile(tmp.filePath("proc/net/arp"),
              "IP address       HW type     Flags       HW address            Mask     Device\n"
              "10.0.0.9         0x1         0x2         AA:BB:CC:DD:EE:0F     *        eth0\n"
              "10.0.0.10        0x1         0x0         00:00:00:00:00:00     *        eth0\n");
    // From here on, paths such as proc/net/arp are looked up below the temporary folder.
    vo::sysinfo::setRoot(tmp.path());
    // The loopback interface is listed first on purpose: the machine's own address must still come
    // from eth0.
    vo::sysinfo::setInterfaceLister([] {
        return QList<vo::sysinfo::NetInterface>{{"lo", "127.0.0.1", "255.0.0.0"}, {"eth0", "10.0.0.5", "255.255.255.0"}};
    });
    // An address found in the ARP table is returned in lower case with dashes, while the machine's
    // own is in upper case.
    EXPECT_EQ(GetMacAddr("10.0.0.9"), QString("aa-bb-cc-dd-ee-0f"));
    EXPECT_EQ(GetMACAdress(), QString("52-54-00-AB-CD-EF"));
    EXPECT_EQ(GetMacAddr("10.0.0.77"), QString("52-54-00-AB-CD-EF"));  // no answer: the first adapter's
    EXPECT_EQ(GetMacAddr("10.0.0.10"), QString("52-54-00-AB-CD-EF"));  // incomplete entry
    // The address files still exist, but with no interface listed there is no adapter to read.
    vo::sysinfo::setInterfaceLister([] { return QList<vo::sysinfo::NetInterface>{}; });
    EXPECT_EQ(GetMACAdress(), QString());
    // The temporary folder disappears with this test, so the lister and the root must not go on
    // pointing to it.
    vo::sysinfo::setInterfaceLister({});
    vo::sysinfo::setRoot({});
}

TEST(StrfuncSystem, ZipFileHelpers)
{
    QTemporaryDir tmp;
    const QString src = tmp.filePath("pos.pdb"), zip = tmp.filePath("pos.zip"), out = tmp.filePath("out.pdb");
    writeFile(src, QByteArray(5000, 'p'));
    file2zip(zip, "PositionDB.PDB", src);
    vo::zipfile::ZipReader r;
    ASSERT_TRUE(r.openFile(zip));
    EXPECT_EQ(r.entryNames(), QStringList({"PositionDB.PDB"}));
    // The target already exists with other content, which unpacking has to replace.
    writeFile(out, "old");
    // The entry was stored as PositionDB.PDB, so the lookup ignores case.
    zip2file(zip, "positiondb.pdb", out);
    EXPECT_EQ(readFile(out), QByteArray(5000, 'p'));

    // A missing source must not leave an empty archive behind.
    file2zip(tmp.filePath("none.zip"), "x", tmp.filePath("missing"));
    EXPECT_FALSE(QFile::exists(tmp.filePath("none.zip")));
    zip2file(tmp.filePath("missing.zip"), "x", tmp.filePath("never"));
    EXPECT_FALSE(QFile::exists(tmp.filePath("never")));
    writeFile(tmp.filePath("bad.zip"), "garbage");
    zip2file(tmp.filePath("bad.zip"), "x", out);  // swallowed
    // The failed unpacking leaves the earlier content of the target whole.
    EXPECT_EQ(readFile(out), QByteArray(5000, 'p'));
}

// Only the folder's own files go: not a folder's, nor what a link to a folder
// holds; a link to a file goes, not the file it names.
TEST(StrfuncSystem, WildDeleteRemovesOnlyTheFoldersOwnFiles)
{
    QTemporaryDir tmp;
    QDir(tmp.path()).mkpath("sub");
    writeFile(tmp.filePath("sub/c.vdb"), "1");
    writeFile(tmp.filePath("target.txt"), "2");
    // The link's name matches the pattern although it leads to a folder, so matching by name is
    // not enough to delete it.
    ASSERT_TRUE(QFile::link(tmp.filePath("sub"), tmp.filePath("linked.vdb")));
    ASSERT_TRUE(QFile::link(tmp.filePath("target.txt"), tmp.filePath("file.vdb")));
    DeleteWildFile(tmp.filePath("*.vdb"));
    EXPECT_TRUE(QFile::exists(tmp.filePath("sub/c.vdb")));
    // This looks at the link itself, where an existence check would follow it to its target.
    EXPECT_TRUE(QFileInfo(tmp.filePath("linked.vdb")).isSymLink());
    EXPECT_FALSE(QFileInfo(tmp.filePath("file.vdb")).isSymLink());
    EXPECT_TRUE(QFile::exists(tmp.filePath("target.txt")));
}

TEST(StrfuncSystem, FileChores)
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath("a.VDB"), "1");
    writeFile(tmp.filePath("b.vdb"), "22");
    writeFile(tmp.filePath(".hidden.vdb"), "3");
    writeFile(tmp.filePath("keep.txt"), "4");
    QDir(tmp.path()).mkpath("folder.vdb");
    // The pattern ignores case and takes in hidden files, but a folder with a matching name stays.
    DeleteWildFile(tmp.filePath("*.vdb"));
    EXPECT_FALSE(QFile::exists(tmp.filePath("a.VDB")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("b.vdb")));
    EXPECT_FALSE(QFile::exists(tmp.filePath(".hidden.vdb")));
    EXPECT_TRUE(QFile::exists(tmp.filePath("keep.txt")));
    EXPECT_TRUE(QDir(tmp.filePath("folder.vdb")).exists());

    EXPECT_EQ(GetFileSize(tmp.filePath("keep.txt")), 1);
    // Minus one tells a missing file from an empty one, whose size is 0.
    EXPECT_EQ(GetFileSize(tmp.filePath("missing")), -1);

    EXPECT_EQ(xfilepath("/data/file.txt"), QString("/data/"));
    // The last part is taken as a file name even without an extension, so only the root is left.
    EXPECT_EQ(xfilepath("/data"), QString("/"));
    // Backslashes become slashes, and the result ends in a single slash.
    EXPECT_EQ(xfilepath("C:\\data\\file.txt"), QString("C:/data/"));
    EXPECT_EQ(xfilepath("C:\\data"), QString("C:/"));
    EXPECT_EQ(xfilepath("/data//file.txt"), QString("/data/"));

    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    buf.write("content");
    resetastream(&buf);
    EXPECT_EQ(buf.pos(), 0);
    EXPECT_EQ(buf.size(), 0);
    QFile f(tmp.filePath("keep.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Standing at the end of the one-byte file shows that the reset clears the content before the
    // position as well.
    f.seek(1);
    resetastream(&f);
    EXPECT_EQ(f.size(), 0);
    // A null stream is accepted and does nothing.
    resetastream(nullptr);
}

TEST(StrfuncSystem, ProcessCounters)
{
    // The live figures vary from run to run, so they are only checked for a lower bound; exact
    // values follow with the fake root.
    EXPECT_GT(CurrentProcessMemory(), 0);
    EXPECT_GT(GetOpenHandles(), 0);
    EXPECT_GE(GetTThreadsCount(QCoreApplication::applicationPid()), 1);
    const QString line = memorycounts();
    EXPECT_TRUE(QRegularExpression("^Memory: [0-9,]+(\\.[0-9])? K, Handles: [0-9]+, Threads: [0-9]+$").match(line).hasMatch())
        << line.toStdString();

    QTemporaryDir tmp;
    writeFile(tmp.filePath("proc/self/status"), "Name:\tx\nVmRSS:\t  1234567 kB\nThreads:\t3\n");
    QDir(tmp.path()).mkpath("proc/self/fd");
    writeFile(tmp.filePath("proc/self/fd/0"), "");
    vo::sysinfo::setRoot(tmp.path());
    // The status file gives kilobytes, which are converted to bytes.
    EXPECT_EQ(CurrentProcessMemory(), 1234567 * 1024LL);
    // Handles are counted as entries of the fd folder, which holds one file here.
    EXPECT_EQ(GetOpenHandles(), 1);
    EXPECT_THROW(GetTThreadsCount(999999), std::runtime_error);
    // The lookup throws for an unknown process, but the summary text turns that into a fixed word.
    EXPECT_EQ(memorycounts(), QString("Unknown"));  // this process's thread count is not in the fake root
    // Threads are looked up by process number and not through self, so the status file is needed
    // under that number too.
    writeFile(tmp.filePath(QString("proc/%1/status").arg(QCoreApplication::applicationPid())), "Threads:\t3\n");
    EXPECT_EQ(memorycounts(), QString("Memory: 1,234,567 K, Handles: 1, Threads: 3"));
    vo::sysinfo::setRoot({});
}
