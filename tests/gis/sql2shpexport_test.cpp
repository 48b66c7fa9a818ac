/*
 * Writes a small point shapefile, lets the exporter make a scrambled copy, and checks that copy
 * byte by byte after descrambling and again through the normal reader. The map file key is shared
 * state: neither the exporter nor the checks are handed a key, so the one the fixture installs
 * must stay in place from the export to the last read. Sources that are missing or broken are
 * covered too.
 */
#include "gis/sql2shpexport.h"

#include "gis/tatukgisfunc_scramble.h"
#include "platform/shapefile/shapefile.h"
#include "support/mapsetbuilder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vo::shapefile;

namespace {

const amapfilekey kkey{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

QByteArray readfile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old key has to be saved before the new one is set; TearDown() puts it back so that
        // later tests in the process aren't affected.
        previous = mapfilekey();
        setmapfilekey(kkey);
        // The records are picked for their edge cases: accented letters in a name, a number with
        // decimals, and a null RADIUS in the second.
        ASSERT_TRUE(mapsetbuilder::writerecords(
            dir.path(), "depots", stpoint,
            {{"NAME", fieldtype::text, 20, 0}, {"RADIUS", fieldtype::number, 10, 2}, {"COUNT", fieldtype::integer, 5, 0}},
            {{mapsetbuilder::pointshape(28.0, -26.0), {QString::fromUtf8("D\u00e9p\u00f4t"), 12.5, 3}},
             {mapsetbuilder::pointshape(28.5, -26.5), {"Yard", QVariant(), 7}}},
            false));
        exporter = std::make_unique<tsql2shpexportobj>([this](const QString& t) { reports << t; });
    }
    void TearDown() override { setmapfilekey(previous); }
    QString path(const QString& name) const { return dir.filePath(name); }

    amapfilekey previous{};
    QTemporaryDir dir;
    QStringList reports;
    std::unique_ptr<tsql2shpexportobj> exporter;
};

// The 100-byte main file header: file code 9994 and length in 16-bit words
// (big-endian), version 1000 and shape type (little-endian), then the extent
// 28, -26.5, 28.5, -26 and the unused z and m ranges.
QByteArray mainheader(const char* lengthwords)
{
    // The counts are of hex digits, two to a byte: 40 zeros are 20 bytes and 64 are 32, so the
    // total is 4 + 20 + 4 + 8 + 32 + 32 = 100 bytes. lengthwords must be 8 digits.
    return QByteArray::fromHex(QByteArray("0000270A") + QByteArray(40, '0') + lengthwords +
                               "E803000001000000"
                               "0000000000003C40" "0000000000803AC0" "0000000000803C40" "0000000000003AC0"
                               + QByteArray(64, '0'));
}

} // namespace

TEST_F(ExportTest, ScrambledCopyHasTheGoldenHeadersAndReadsBackTheSame)
{
    // The source is given with its extension and the target without; the exporter adds one for
    // each file it writes.
    ASSERT_TRUE(exporter->encryptshpfile(path("depots.shp"), path("secret")));
    EXPECT_TRUE(reports.isEmpty());
    for (const char* ext : {".shp", ".shx", ".dbf"}) {
        const QByteArray plain = readfile(path(QString("depots") + ext));
        const QByteArray scrambled = readfile(path(QString("secret") + ext));
        ASSERT_EQ(scrambled.size(), plain.size()) << ext;
        EXPECT_NE(scrambled, plain) << ext;
    }
    EXPECT_TRUE(isSHPEncrypted(path("secret.shp")));
    // The projection file is copied as plain text.
    EXPECT_EQ(readfile(path("secret.prj")), readfile(path("depots.prj")));

    // Main file: 100 + 2 x (8 + 20) bytes = 78 words; index: 100 + 2 x 8 = 58 words.
    const QByteArray shp = decryptdata(0, readfile(path("secret.shp")));
    EXPECT_EQ(shp.left(100).toHex(), mainheader("0000004E").toHex());
    const QByteArray shx = decryptdata(0, readfile(path("secret.shx")));
    // Each index entry is an offset and a length in 16-bit words. The first record starts at 50
    // (hex 32), right after the header, with 10 words of content; the second at 50 + 4 + 10 = 64
    // (hex 40).
    EXPECT_EQ(shx.toHex(), (mainheader("0000003A") + QByteArray::fromHex("000000320000000A000000400000000A")).toHex());

    // Attribute file: version 3, shapelib's fixed date 95-07-26, 2 records,
    // header 32 + 3 x 32 + 1 = 129 bytes, records 1 + 20 + 10 + 5 = 36 bytes.
    const QByteArray dbf = decryptdata(0, readfile(path("secret.dbf")));
    // After the version and date come the record count 2 and, low byte first, 129 as 8100 and 36
    // as 2400; with the 20 zeros this makes 32 bytes.
    QByteArray head = QByteArray::fromHex("035F071A0200000081002400") + QByteArray(20, '\0');
    // Builds one 32-byte field descriptor: 11 for the zero-padded name, 1 for the type, 4 zeros,
    // the width, the decimals and 14 zeros.
    const auto field = [](const char* name, char type, int width, int decimals) {
        QByteArray f(name);
        f.append(QByteArray(11 - f.size(), '\0'));
        f.append(type);
        f.append(QByteArray(4, '\0'));
        f.append(char(width));
        f.append(char(decimals));
        f.append(QByteArray(14, '\0'));
        return f;
    };
    head += field("NAME", 'C', 20, 0) + field("RADIUS", 'N', 10, 2) + field("COUNT", 'N', 5, 0) + "\r";
    ASSERT_EQ(head.size(), 129);
    EXPECT_EQ(dbf.left(129).toHex(), head.toHex());
    // The leading space marks a record that isn't deleted. Text is stored with one byte per letter
    // and filled up on the right, while numbers are filled up on the left.
    EXPECT_EQ(dbf.mid(129, 36), QByteArray(" D\xE9p\xF4t") + QByteArray(15, ' ') + "     12.50" + "    3");

    std::unique_ptr<ShapeFile> back = ShapeFile::open(path("secret"), true, false);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->count(), 2);
    EXPECT_EQ(back->shapetype(), stpoint);
    const ashape second = back->shape(1);
    ASSERT_EQ(second.parts.size(), 1u);
    EXPECT_DOUBLE_EQ(second.parts[0][0].x, 28.5);
    EXPECT_DOUBLE_EQ(second.parts[0][0].y, -26.5);
    EXPECT_EQ(back->text(0, 0), QString::fromUtf8("D\u00e9p\u00f4t"));
    EXPECT_DOUBLE_EQ(back->number(0, 1), 12.5);
    // The null RADIUS must come back as null and not as 0.
    EXPECT_TRUE(back->isnull(1, 1));
    EXPECT_DOUBLE_EQ(back->number(1, 2), 7);
}

TEST_F(ExportTest, MissingOrBrokenSourcesGiveFalse)
{
    EXPECT_FALSE(exporter->encryptshpfile(path("nothing.shp"), path("out")));
    // A missing source returns false silently, whereas the broken file below also gives one
    // report.
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_FALSE(QFile::exists(path("out.shp")));

    QFile bad(path("bad.shp"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("this is not a shapefile");
    // Closing flushes the text to disk before the exporter opens the file.
    bad.close();
    EXPECT_FALSE(exporter->encryptshpfile(path("bad.shp"), path("out")));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith("tsql2shpexportobj.encryptshpfile : ")) << reports[0].toStdString();

    // A failing callback is swallowed.
    tsql2shpexportobj throwing([](const QString&) { throw std::runtime_error("callback"); });
    EXPECT_FALSE(throwing.encryptshpfile(path("bad.shp"), path("out")));
}
