/*
 * Checks how a fixed-size record is written as a byte stream and read back: little-endian fields
 * first, then a round trip with length-prefixed texts, then refusals.
 */
#include "data/recordimage.h"

#include <gtest/gtest.h>

using namespace vo::data::recimage;

TEST(RecordImage, LittleEndianFieldsStayInsideTheImage)
{
    QByteArray img(6, '\0');
    putle(img, 1, 0x11223344, 4);
    // Four bytes from offset 4 would need 8 in a 6-byte image, so the whole write is dropped, not
    // cut short.
    putle(img, 4, 0xAABB, 4); // would run past the end: ignored
    EXPECT_EQ(img, QByteArray::fromHex("004433221100"));
    EXPECT_EQ(getle(img, 1, 4), 0x11223344u);
    EXPECT_EQ(getle(img, 4, 4), 0u);
}

TEST(RecordImage, StreamOrdersTextsByOffset)
{
    // 10-byte record: byte, text at 1, byte at 5, text at 6.
    QByteArray img = QByteArray::fromHex("AA 00000000 BB 00000000");
    const QByteArray s = streamimage(img, {{6, "z"}, {1, ""}});
    EXPECT_EQ(s, QByteArray::fromHex("01090100 AA 00000000 BB 01000000 7A E404"));

    QByteArray back;
    QList<QByteArray> texts;
    // Texts come back in the order of the offsets asked for, {6, 1}, although the stream holds
    // them as 1, 6.
    ASSERT_TRUE(unstreamimage(s, 10, {6, 1}, back, texts));
    EXPECT_EQ(back, img);
    EXPECT_EQ(texts, (QList<QByteArray>{"z", ""}));
}

TEST(RecordImage, RefusesForeignOrShortStreams)
{
    struct Case { const char* bytes; };
    const Case cases[] = {
        {""}, {"010901"}, {"02090100 AA 00000000 BB 00000000"}, {"01090200 AA 00000000 BB 00000000"},
        {"01090100 AA FFFFFFFF"}, {"01090100 AA 00000000 BB 02000000 7A"}, {"01090100 AA 00000000 BB 01000000 7A E4"},
    };
    for (const Case& c : cases) {
        // A preset value shows that a refused stream leaves the caller's image untouched.
        QByteArray img("keep");
        QList<QByteArray> texts;
        QString error;
        EXPECT_FALSE(unstreamimage(QByteArray::fromHex(c.bytes), 10, {1, 6}, img, texts, &error)) << c.bytes;
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(img, QByteArray("keep"));
    }
}
