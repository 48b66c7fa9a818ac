#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

using namespace vo::codepage;

TEST(Codepage, EveryByteSurvivesBytesTextBytes)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = toText(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(toBytes(text), all);
    // No two bytes share a character.
    for (int i = 0; i < 256; ++i)
        for (int j = i + 1; j < 256; ++j)
            ASSERT_NE(text[i], text[j]) << i << " " << j;
}

TEST(Codepage, KnownMappings)
{
    struct Case { unsigned char byte; char16_t ch; };
    const Case cases[] = {
        {0x41, u'A'},    {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F},
        {0x90, 0x0090},  {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9},
        {0x7F, 0x007F},  {0x00, 0x0000}, {0x96, 0x2013}, {0x99, 0x2122}};
    for (const auto& c : cases) {
        EXPECT_EQ(charFromByte(c.byte).unicode(), c.ch) << int(c.byte);
        EXPECT_EQ(byteFromChar(QChar(c.ch)), c.byte) << int(c.byte);
    }
}

TEST(Codepage, CharacterOutsideBecomesQuestionMark)
{
    EXPECT_EQ(toBytes(QString::fromUtf8("a\u0100b\u4E2D")), QByteArray("a?b?"));
    // Outside the Basic Multilingual Plane: one '?' per character, not per UTF-16 unit;
    // a lone surrogate is still one unknown character.
    EXPECT_EQ(toBytes(QString::fromUtf8("x\U0001F600y\U00010348")), QByteArray("x?y?"));
    EXPECT_EQ(toBytes(QString(QChar(0xD83D)) + QLatin1String("z")), QByteArray("?z"));
    EXPECT_EQ(toBytes(QLatin1String("z") + QChar(0xDE00)), QByteArray("z?"));
    EXPECT_FALSE(representable(QChar(0x0100)));
    // 0x80-0x9F as plain controls are only representable where the code page leaves a hole.
    EXPECT_FALSE(representable(QChar(0x0080)));
    EXPECT_TRUE(representable(QChar(0x0081)));
}
