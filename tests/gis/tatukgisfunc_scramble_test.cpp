/*
 * Checks the scramble laid over map files: an XOR whose mask depends on the key and on the byte's
 * position in the file, so the same call both scrambles and restores. The fixture sets a known
 * key, which is shared by the whole program, and puts the earlier one back afterwards. The tests
 * go from the bare mask through key parsing and file detection to field lookup in a scrambled
 * table.
 */
#include "gis/tatukgisfunc_scramble.h"

#include "platform/shapefile/shapefile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const amapfilekey kkey{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

class ScrambleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = mapfilekey();
        setmapfilekey(kkey);
        usemapscrambler();
    }
    void TearDown() override { setmapfilekey(previous); }

    bool write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    amapfilekey previous{};
    QTemporaryDir dir;
};

} // namespace

// Byte p becomes byte ^ ((p * (K[7 - p mod 8] div 8)) mod 64) ^ K[p mod 8],
// worked out by hand for the key 01 23 45 67 89 AB CD EF.
TEST_F(ScrambleTest, ZeroBytesBecomeTheHandComputedTable)
{
    // Zero bytes show the mask itself. At position 1, K[6] is CD, 205 div 8 gives 25, hex 19, and
    // 19 ^ 23 is 3A, the second byte. The mask repeats after 64 bytes.
    const QByteArray expected = QByteArray::fromHex(
        "013A6F54B983D5EF2902575C9983F5EF110A7F64B983D5EF3912676C9983F5EF"
        "211A4F74B983D5EF0922777C9983F5EF312A5F44B983D5EF1932474C9983F5EF");
    ASSERT_EQ(expected.size(), 64);
    const QByteArray scrambled = decryptdata(0, QByteArray(64, '\0'));
    EXPECT_EQ(scrambled, expected);
    // Position 8: K[0] ^ ((8 * (K[7] div 8)) mod 64) = 01 ^ 28.
    EXPECT_EQ(std::uint8_t(scrambled[8]), 0x29);
    EXPECT_EQ(std::uint8_t(scrambled[0]), kkey[0]);
}

TEST_F(ScrambleTest, TwiceGivesTheInputAndSplitCallsAgreeWithOne)
{
    QByteArray data;
    for (int i = 0; i < 1000; ++i)
        data.append(char(i * 7 + 3));
    const QByteArray once = decryptdata(100, data);
    EXPECT_NE(once, data);
    EXPECT_EQ(decryptdata(100, once), data);

    QByteArray split = data;
    // Positions count from the start of the file, not of the piece: 100 + 1 = 101 and 101 + 500 =
    // 601, and 1 + 500 + 499 covers all 1000 bytes.
    mapencrypt(nullptr, 100, split.data(), 1);
    mapencrypt(nullptr, 101, split.data() + 1, 500);
    mapencrypt(nullptr, 601, split.data() + 501, 499);
    EXPECT_EQ(split, once);
}

TEST_F(ScrambleTest, KeyTextMustBeSixteenHexDigits)
{
    EXPECT_FALSE(setmapfilekey(QStringLiteral("0123")));
    EXPECT_FALSE(setmapfilekey(QStringLiteral("0123456789ABCDEG")));
    // Both refused texts must leave the key as it was.
    EXPECT_EQ(mapfilekey(), kkey);
    EXPECT_TRUE(setmapfilekey(QStringLiteral("0011223344556677")));
    EXPECT_EQ(mapfilekey(), (amapfilekey{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
}

TEST_F(ScrambleTest, ScrambledIsAnythingButThePlainSignature)
{
    // A plain .shp begins with 00 00 27 0A, the file code 9994. Files too short to hold it count
    // as scrambled, a missing file does not.
    struct
    {
        const char* name;
        QByteArray bytes;
        bool scrambled;
    } cases[] = {
        {"plain.shp", QByteArray::fromHex("0000270A00000000"), false},
        {"other.shp", QByteArray::fromHex("0000270B00000000"), true},
        {"empty.shp", QByteArray(), true},
        {"three.shp", QByteArray::fromHex("000027"), true},
        {"one.shp", QByteArray::fromHex("00"), true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(write(QLatin1String(c.name), c.bytes));
        EXPECT_EQ(isSHPEncrypted(dir.filePath(QLatin1String(c.name))), c.scrambled) << c.name;
    }
    EXPECT_FALSE(isSHPEncrypted(dir.filePath(QStringLiteral("missing.shp"))));
}

TEST_F(ScrambleTest, FieldLookupReadsThroughTheScramble)
{
    const QList<vo::shapefile::afield> fields{{QStringLiteral("folder"), vo::shapefile::fieldtype::text, 200, 0},
                                              {QStringLiteral("mapid"), vo::shapefile::fieldtype::text, 16, 0}};
    for (bool scrambled : {true, false}) {
        const QString base = dir.filePath(scrambled ? QStringLiteral("s") : QStringLiteral("p"));
        auto f = vo::shapefile::ShapeFile::create(base, vo::shapefile::stpolygon, fields, scrambled);
        ASSERT_NE(f, nullptr);
        f->close();
        EXPECT_EQ(isSHPEncrypted(base + QStringLiteral(".shp")), scrambled);
        // True needs both the scramble and the field: the plain table has mapid too, yet gives
        // false. Capitals match as well.
        EXPECT_EQ(dbfencryptfieldexists(base + QStringLiteral(".dbf"), QStringLiteral("MAPID")), scrambled);
        EXPECT_FALSE(dbfencryptfieldexists(base + QStringLiteral(".dbf"), QStringLiteral("maxscale")));
    }
    EXPECT_FALSE(dbfencryptfieldexists(dir.filePath(QStringLiteral("none.dbf")), QStringLiteral("mapid")));
}
