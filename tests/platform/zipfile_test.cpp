/*
 * Writes archives with ZipWriter, in memory or to disk, and reads them back with ZipReader to
 * check names, contents and failures. The later tests alter the finished bytes before opening
 * them, so that the reader meets an archive its own writer would not produce. A failed read
 * returns an empty array, as an empty entry does, so the ok flag is what tells the two apart.
 */
#include "platform/zipfile/zipfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vo::zipfile;

namespace {
QByteArray binaryPayload()
{
    // The low byte of i * 7 runs through all 256 values and then repeats, so the payload holds
    // every byte value, zero included, and still has enough repetition to shrink when deflated.
    QByteArray b;
    for (int i = 0; i < 3000; ++i)
        b.append(static_cast<char>((i * 7) & 0xFF));
    return b;
}
} // namespace

TEST(ZipFile, MemoryRoundTripKeepsEntriesInOrderAndFindsNamesWithoutCase)
{
    ZipWriter w;
    w.addEntry("Tables/Assets.XML", "<a/>");
    w.addEntry("empty.txt", {});
    w.addEntry("bin.dat", binaryPayload());
    const QByteArray zip = w.toData();
    ASSERT_FALSE(zip.isEmpty()) << w.error().toStdString();
    EXPECT_TRUE(zip.startsWith("PK\x03\x04"));

    ZipReader r;
    ASSERT_TRUE(r.openData(zip)) << r.error().toStdString();
    EXPECT_EQ(r.entryNames(), QStringList({"Tables/Assets.XML", "empty.txt", "bin.dat"}));
    EXPECT_EQ(r.indexOf("tables/assets.xml"), 0);
    EXPECT_EQ(r.read("TABLES/ASSETS.XML"), QByteArray("<a/>"));
    bool ok = false;
    EXPECT_TRUE(r.read("Empty.TXT", &ok).isEmpty());
    EXPECT_TRUE(ok);  // empty entry, not a failure
    EXPECT_EQ(r.read("bin.dat"), binaryPayload());
    EXPECT_EQ(r.entries().at(2).size, 3000);
    EXPECT_LT(r.entries().at(2).compressedSize, 3000);  // deflated
    r.read("missing", &ok);
    EXPECT_FALSE(ok);
}

TEST(ZipFile, SameNameAddedTwiceReplacesAndEmptyArchiveIsValid)
{
    ZipWriter w;
    w.addEntry("a.txt", "one");
    w.addEntry("A.TXT", "two");
    ZipReader r;
    ASSERT_TRUE(r.openData(w.toData()));
    EXPECT_EQ(r.count(), 1);
    EXPECT_EQ(r.read("a.txt"), QByteArray("two"));

    ZipWriter none;
    ZipReader r2;
    ASSERT_TRUE(r2.openData(none.toData())) << r2.error().toStdString();
    EXPECT_EQ(r2.count(), 0);
}

TEST(ZipFile, FileRoundTripAndExtract)
{
    QTemporaryDir tmp;
    const QString src = tmp.filePath("source.bin");
    {
        // The block ends the QFile's life, which flushes and closes it, so addFile below finds the
        // whole payload on disk.
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(binaryPayload());
    }
    ZipWriter w;
    ASSERT_TRUE(w.addFile("Source.bin", src));
    EXPECT_FALSE(w.addFile("x", tmp.filePath("nothere")));
    const QString zipName = tmp.filePath("out.zip");
    ASSERT_TRUE(w.writeFile(zipName)) << w.error().toStdString();

    ZipReader r;
    ASSERT_TRUE(r.openFile(zipName));
    const QString dest = tmp.filePath("dest.bin");
    {
        QFile f(dest);  // an existing destination is replaced
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old contents that are longer than nothing");
    }
    ASSERT_TRUE(r.extractTo("source.BIN", dest));
    QFile f(dest);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), binaryPayload());
    EXPECT_FALSE(r.extractTo("nothing", tmp.filePath("n")));
    // A name that is not in the archive must leave no empty file behind at the destination.
    EXPECT_FALSE(QFile::exists(tmp.filePath("n")));
}

TEST(ZipFile, DamagedOrMissingArchiveIsRefusedWithAMessage)
{
    ZipReader r;
    EXPECT_FALSE(r.openData("this is not a zip archive"));
    EXPECT_FALSE(r.error().isEmpty());
    EXPECT_FALSE(r.openData({}));
    EXPECT_FALSE(r.openFile("/nonexistent/archive.zip"));
    EXPECT_FALSE(r.isOpen());
    EXPECT_EQ(r.count(), 0);
    EXPECT_TRUE(r.read("x").isEmpty());

    // A flipped byte inside the compressed data fails the CRC check.
    ZipWriter w;
    w.addEntry("bin.dat", binaryPayload());
    QByteArray zip = w.toData();
    // A local header has 30 fixed bytes and the name "bin.dat" adds 7, so without an extra field
    // the data starts at 37 and byte 45 lies inside it.
    zip[45] = static_cast<char>(zip[45] ^ 0x55);
    ZipReader r2;
    // Refusing the archive at opening is accepted too, so the entry is read only if the opening
    // succeeded.
    if (r2.openData(zip)) {
        bool ok = true;
        const QByteArray got = r2.read("bin.dat", &ok);
        EXPECT_FALSE(ok && got == binaryPayload());
    }
}

namespace {
void putLe32(QByteArray& b, qsizetype at, quint32 v)
{
    // Overwrites four bytes in place, lowest first, as zip headers store their numbers: 900u << 20
    // is 0x38400000 and becomes 00 00 40 38. The array must already reach to at + 3.
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
} // namespace

// An archive is outside input: a small one may claim a huge entry.
TEST(ZipFile, EntryLargerThanTheCallersLimitIsRefusedBeforeReading)
{
    ZipWriter w;
    w.addEntry("big.txt", QByteArray(1000, 'a'));
    w.addEntry("small.txt", QByteArray("kept"));
    QByteArray zip = w.toData();
    ASSERT_LT(zip.size(), 400);
    // Claim 900 MiB for big.txt in its local header and its central directory entry.
    const quint32 claimed = 900u << 20;
    // indexOf finds the first signature of each kind, and big.txt was added first, so both offsets
    // belong to its headers and not to those of small.txt.
    const qsizetype local = zip.indexOf(QByteArray("PK\x03\x04", 4));
    const qsizetype central = zip.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_EQ(local, 0);
    ASSERT_GT(central, 0);
    // The uncompressed size is at offset 22 of a local header but at 24 of a central one, which
    // has an extra two-byte version field near its start. Both are changed so that the two headers
    // agree on the claim.
    putLe32(zip, local + 22, claimed);
    putLe32(zip, central + 24, claimed);

    ZipReader r;
    ASSERT_TRUE(r.openData(zip)) << r.error().toStdString();
    bool ok = true;
    // The limit of 8 MiB is far below the claimed 900 MiB, so the claim alone is enough to refuse
    // the entry.
    EXPECT_TRUE(r.read("big.txt", &ok, 8 << 20).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(r.error().startsWith("Entry too large")) << r.error().toStdString();
    EXPECT_FALSE(r.extractTo("big.txt", QTemporaryDir().filePath("big.txt"), 8 << 20));

    // Within the limit the claim is still only a claim: the entry holds 1000
    // bytes, so the read fails as damaged instead of handing back 900 MiB.
    ok = true;
    EXPECT_TRUE(r.read("big.txt", &ok).isEmpty());
    EXPECT_FALSE(ok);

    // The honest entry next to it reads, under a limit just its size.
    EXPECT_EQ(r.read("small.txt", &ok, 4), QByteArray("kept"));
    EXPECT_TRUE(ok);
    // The limit is inclusive: "kept" has 4 bytes, so 4 lets it through and 3 does not.
    EXPECT_TRUE(r.read("small.txt", &ok, 3).isEmpty());
    EXPECT_FALSE(ok);
}
