#include "foundation/gsmmaths.h"
#include "foundation/strfunc_text.h"

#include <gtest/gtest.h>

TEST(GsmMaths, CheckValueOfTextAndBytes)
{
    EXPECT_EQ(ZELTCRC(QString("abc")), 0x60);
    EXPECT_EQ(ZELTCRC(QString()), 0);
    EXPECT_EQ(ZELTCRC(QByteArray("\x01\x02\x03\x04\x05", 5)), 3);  // (1 + 5) ^ 2 ^ 3 ^ 4
    // Sums wrap at 256: 0xFF + 0x02 in the first position gives 0x01.
    EXPECT_EQ(ZELTCRC(QByteArray("\xFF\x00\x00\x00\x02", 5)), 0x01);
    // The text goes through Windows-1252: the euro sign is byte 0x80.
    EXPECT_EQ(ZELTCRC(QString::fromUtf8("\u20ac")), 0x80);
}

TEST(GsmMaths, HexText)
{
    EXPECT_EQ(string2hex("KL"), QString("4B4C"));
    EXPECT_EQ(string2hex(QString::fromUtf8("\u20ac\u00ff")), QString("80FF"));
    EXPECT_EQ(hex2string("4B4C"), QString("KL"));
    EXPECT_EQ(hex2string("4b4"), QString("K"));
    EXPECT_EQ(hex2string(""), QString());
    EXPECT_EQ(hex2string("80"), QString::fromUtf8("\u20ac"));
    EXPECT_THROW(hex2string("4G"), EConvertError);
}
