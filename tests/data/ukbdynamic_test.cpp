/*
 * Pins the byte form that TKBDynamic gives to records and checks that those bytes read back into
 * equal records. Each helper struct is paired with a TKBTypeInfo description; toBytes takes both
 * and writes a four-byte header followed by the fields, while fromBytes and ReadFrom use the same
 * description to fill a record. Expected streams are written out by hand, so a change in layout,
 * field order or length form fails here. Further tests cover header mismatches, the stream
 * options, damaged input, size limits and the check of the descriptions themselves.
 */
#include "data/gen3func.h"
#include "data/uKBDynamic.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <array>
#include <cstring>

namespace {

// Spaces let the expected bytes be grouped by field; they are stripped before decoding.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// A flag, a text and a number: 9 stored bytes (flag at 0, text reference at 1, number at 5).
struct Sample
{
    bool flag = false;
    QString text;
    std::uint32_t number = 0;
};

// Offsets and the total count stored bytes, not the C++ layout. The text counts as a four-byte
// reference at 1, so number starts at 1 + 4 = 5 and the record ends at 5 + 4 = 9, whatever size
// QString has in memory.
const TKBTypeInfo& sampletype()
{
    static const TKBTypeInfo t = kbtypes::record<Sample>("Sample", 9, {
        KBFIELD(Sample, flag, 0, kbtypes::plain<bool>()),
        KBFIELD(Sample, text, 1, kbtypes::text()),
        KBFIELD(Sample, number, 5, kbtypes::plain<std::uint32_t>()),
    });
    return t;
}

// Nested and array kinds: a plain inner record, a fixed array of texts, a
// dynamic array of numbers, an 8-bit text and a dynamic array of records with texts.
struct Inner
{
    std::uint16_t a = 0;
    std::uint8_t b = 0;
};

struct Mixed
{
    Inner inner;
    QString names[2];
    std::vector<std::uint16_t> values;
    TKBAnsiString ansi;
    std::vector<Sample> samples;
};

// Stored without padding: two bytes for a and one for b make 3, although the struct may be larger
// in memory.
const TKBTypeInfo& innertype()
{
    static const TKBTypeInfo t = kbtypes::record<Inner>("Inner", 3, {
        KBFIELD(Inner, a, 0, kbtypes::plain<std::uint16_t>()),
        KBFIELD(Inner, b, 2, kbtypes::plain<std::uint8_t>()),
    });
    return t;
}

const TKBTypeInfo& mixedtype()
{
    // The member descriptions are handed on by address, so they are static as well and those
    // addresses stay valid after the function returns.
    static const TKBTypeInfo names = kbtypes::fixedarray<QString, 2>("names", kbtypes::text());
    static const TKBTypeInfo values = kbtypes::dynarray<std::uint16_t>("values", kbtypes::plain<std::uint16_t>());
    static const TKBTypeInfo samples = kbtypes::dynarray<Sample>("samples", &sampletype());
    // The offsets are running sums of the stored sizes: inner takes 3, the two text references 8,
    // then values, ansi and samples 4 each, which gives 3, 11, 15, 19 and an end at 23.
    static const TKBTypeInfo t = kbtypes::record<Mixed>("Mixed", 23, {
        KBFIELD(Mixed, inner, 0, &innertype()),
        KBFIELD(Mixed, names, 3, &names),
        KBFIELD(Mixed, values, 11, &values),
        KBFIELD(Mixed, ansi, 15, kbtypes::ansitext()),
        KBFIELD(Mixed, samples, 19, &samples),
    });
    return t;
}

struct Numbers
{
    std::vector<std::uint8_t> items;
};

const TKBTypeInfo& numberstype()
{
    static const TKBTypeInfo items = kbtypes::dynarray<std::uint8_t>("items", kbtypes::plain<std::uint8_t>());
    static const TKBTypeInfo t = kbtypes::record<Numbers>("Numbers", 4, {KBFIELD(Numbers, items, 0, &items)});
    return t;
}

} // namespace

TEST(UKBDynamic, SampleRecordStreamsToTheGoldenBytes)
{
    const Sample s{true, QStringLiteral("hi"), 7};
    const QByteArray bytes = TKBDynamic::toBytes(s, sampletype());
    // Header, flag, text length in characters, two UTF-16 units with the low byte first, then the
    // number: 4 + 1 + 4 + 4 + 4 = 17 bytes. Both sides go through toHex so that a failure prints
    // readable bytes.
    EXPECT_EQ(bytes.toHex(' '), hex("01 09 01 00  01  02 00 00 00  68 00 69 00  07 00 00 00").toHex(' '));
    EXPECT_EQ(TKBDynamic::GetSize(&s, sampletype()), bytes.size());
    // GetSizeNH leaves out the four header bytes, so it gives 13 here.
    EXPECT_EQ(TKBDynamic::GetSizeNH(&s, sampletype()), bytes.size() - 4);

    Sample back;
    ASSERT_TRUE(TKBDynamic::fromBytes(bytes, back, sampletype()));
    EXPECT_TRUE(back.flag);
    EXPECT_EQ(back.text, QStringLiteral("hi"));
    EXPECT_EQ(back.number, 7u);
    EXPECT_TRUE(TKBDynamic::Compare(&s, &back, sampletype()));
}

TEST(UKBDynamic, PositionRecordImageAndTextLengths)
{
    auipositionrecord empty;
    const QByteArray bytes = TKBDynamic::toBytes(empty, auipositionrecord_type());
    ASSERT_EQ(bytes.size(), 125);
    EXPECT_EQ(bytes.left(4), hex("01090100"));
    // With default values the 121 bytes after the header are all zero; an empty text leaves just
    // its zero length.
    EXPECT_EQ(bytes.mid(4), QByteArray(121, '\0'));

    auipositionrecord r;
    r.assetid = 0x01020304;
    r.posvalid = true;
    r.driver = QStringLiteral("ab");
    r.maporg = 0xA1B2C3D4;
    const QByteArray b = TKBDynamic::toBytes(r, auipositionrecord_type());
    // The two characters of driver add 2 * 2 bytes. Fields behind it move back by four, so maporg
    // is checked from the end of the stream.
    ASSERT_EQ(b.size(), 125 + 4);
    EXPECT_EQ(b.mid(4, 5), hex("04030201 01"));
    // driver at offset 71: its length and two UTF-16 characters
    EXPECT_EQ(b.mid(4 + 71, 8), hex("02000000 61006200"));
    // maporg: the last four bytes
    EXPECT_EQ(b.right(4), hex("D4C3B2A1"));
}

TEST(UKBDynamic, NestedArraysAndAnsiTextsRoundTrip)
{
    Mixed m;
    m.inner = {0x0102, 9};
    m.names[0] = QStringLiteral("x");
    m.values = {1, 2};
    m.ansi.bytes = "A";
    // The sample's text is empty, so its stream part is flag, zero length and number: 9 bytes
    // after the array count.
    m.samples = {Sample{true, QString(), 5}};
    const QByteArray bytes = TKBDynamic::toBytes(m, mixedtype());
    EXPECT_EQ(bytes.toHex(' '),
              hex("01 09 01 00"
                  "02 01 09"                         // inner, plain
                  "01 00 00 00 78 00  00 00 00 00"   // names[0] "x", names[1] empty
                  "02 00 00 00 01 00 02 00"          // values
                  "01 00 00 00 41 E4 04"             // ansi "A" and code page 1252
                  "01 00 00 00  01 00 00 00 00 05 00 00 00") // one sample
                  .toHex(' '));

    Mixed back;
    ASSERT_TRUE(TKBDynamic::fromBytes(bytes, back, mixedtype()));
    EXPECT_TRUE(TKBDynamic::Compare(&m, &back, mixedtype()));
    EXPECT_EQ(back.inner.a, 0x0102);
    // E4 04 is 0x04E4, which is 1252; the code page travels with the 8-bit text.
    EXPECT_EQ(back.ansi.codepage, 1252);
    // One extra element must be enough to make the records unequal.
    back.values.push_back(3);
    EXPECT_FALSE(TKBDynamic::Compare(&m, &back, mixedtype()));
}

TEST(UKBDynamic, HeaderMismatchLeavesStreamAndValue)
{
    // Bytes 2 and 3 of the header hold the version, here 2.
    QByteArray bytes = hex("01 09 02 00  01  02 00 00 00  68 00 69 00  07 00 00 00");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(0);
    Sample s{false, QStringLiteral("keep"), 1};
    // A version mismatch is reported by the return value, not by an exception, and the position
    // goes back to the start so that the caller can try another version.
    EXPECT_FALSE(TKBDynamic::ReadFrom(buffer, s, sampletype(), 1));
    EXPECT_EQ(buffer.pos(), 0);
    EXPECT_EQ(s.text, QStringLiteral("keep"));
    // The same stream asked for as version 2 reads.
    EXPECT_TRUE(TKBDynamic::ReadFrom(buffer, s, sampletype(), 2));
    EXPECT_EQ(s.text, QStringLiteral("hi"));
}

TEST(UKBDynamic, OptionsTravelInTheHeader)
{
    const Sample s{false, QString::fromUtf8("h\xC3\xA9"), 1};
    QByteArray utf8 = TKBDynamic::toBytes(s, sampletype(), 1, kdoAnsiStringCodePage | kdoUTF16ToUTF8);
    // The second header byte carries the options: 0B here, 03 with kdoUTF16ToUTF8 alone and 05
    // with kdoLimitToWordSize. With UTF-8 the length counts bytes, so the two characters give 3.
    EXPECT_EQ(utf8.toHex(' '), hex("01 0B 01 00  00  03 00 00 00 68 C3 A9  01 00 00 00").toHex(' '));
    // A leading U+FEFF is the text's own character, not a byte-order mark.
    const Sample bom{false, QStringLiteral(u"\uFEFF"), 1};
    EXPECT_EQ(TKBDynamic::toBytes(bom, sampletype(), 1, kdoUTF16ToUTF8).toHex(' '),
              hex("01 03 01 00  00  03 00 00 00 EF BB BF  01 00 00 00").toHex(' '));
    // Covers U+FEFF alone, in front of other text and doubled, and a character that needs a
    // surrogate pair. fromBytes is not told the options; it takes them from the header.
    for (const QString& text : {s.text, QStringLiteral(u"\uFEFF"), QStringLiteral(u"\uFEFFx"),
                                QStringLiteral(u"\uFEFF\uFEFF"), QStringLiteral(u"a\U0001F600")}) {
        const Sample in{true, text, 2};
        Sample back;
        ASSERT_TRUE(TKBDynamic::fromBytes(TKBDynamic::toBytes(in, sampletype(), 1, kdoUTF16ToUTF8), back,
                                          sampletype()));
        EXPECT_EQ(back.text, text) << text.toStdString();
    }

    const QByteArray word = TKBDynamic::toBytes(s, sampletype(), 1, kdoLimitToWordSize);
    // The length shrinks to two bytes and counts UTF-16 units again.
    EXPECT_EQ(word.toHex(' '), hex("01 05 01 00  00  02 00 68 00 E9 00  01 00 00 00").toHex(' '));
    Sample back2;
    ASSERT_TRUE(TKBDynamic::fromBytes(word, back2, sampletype()));
    EXPECT_EQ(back2.text, s.text);
}

TEST(UKBDynamic, DamagedStreamsAndLimits)
{
    struct Case { const char* name; const char* bytes; };
    // The first case claims 255 characters with two bytes left; the second holds two of the
    // number's four bytes. A header cut short throws, unlike a complete header with the wrong
    // version.
    const Case cases[] = {
        {"text longer than the stream", "01 09 01 00  01  FF 00 00 00  68 00"},
        {"cut inside the image", "01 09 01 00  01  00 00 00 00  07 00"},
        {"cut inside the header", "01 09"},
    };
    for (const Case& c : cases) {
        Sample s;
        try {
            TKBDynamic::fromBytes(hex(c.bytes), s, sampletype());
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EReadError& e) {
            EXPECT_STREQ(e.what(), "Stream read error") << c.name;
        }
    }

    // An array count far beyond the stream is refused before anything is made.
    Numbers n;
    // The count is 0x7FFFFFFF with a single byte behind it.
    EXPECT_THROW(TKBDynamic::fromBytes(hex("01 09 01 00 FF FF FF 7F 01"), n, numberstype()), EReadError);

    Numbers big;
    // One more than a two-byte count can hold; 65535 below is the largest that fits and gives
    // header, count and items.
    big.items.resize(65536);
    try {
        TKBDynamic::toBytes(big, numberstype(), 1, kdoLimitToWordSize);
        ADD_FAILURE() << "no word limit error";
    } catch (const EKBDynamicWordLimit& e) {
        EXPECT_EQ(e.size(), 65536);
        EXPECT_EQ(e.max(), 65535);
        EXPECT_STREQ(e.what(), "Invalid dynamic array size 65536 (max 65535)");
    }
    big.items.resize(65535);
    EXPECT_EQ(TKBDynamic::toBytes(big, numberstype(), 1, kdoLimitToWordSize).size(), 4 + 2 + 65535);

    // UTF-8 that decodes to nothing usable.
    Sample s;
    // C3 opens a two-byte sequence, but 28 is not a continuation byte.
    EXPECT_THROW(TKBDynamic::fromBytes(hex("01 0B 01 00 00 02 00 00 00 C3 28 01 00 00 00"), s, sampletype()),
                 EKBDynamic);
    // A lone surrogate has no UTF-8 form.
    const Sample bad{false, QString(QChar(0xD800)), 0};
    EXPECT_THROW(TKBDynamic::toBytes(bad, sampletype(), 1, kdoUTF16ToUTF8), EKBDynamic);
}

TEST(UKBDynamic, DescriptionsAreChecked)
{
    EXPECT_NO_THROW(kbcheckdescription(apositionrecord_type()));
    EXPECT_NO_THROW(kbcheckdescription(auipositionrecord_type()));
    EXPECT_NO_THROW(kbcheckdescription(asnapshotpositionrecord_type()));
    EXPECT_NO_THROW(kbcheckdescription(mixedtype()));
    EXPECT_EQ(apositionrecord_type().size, 87u);
    EXPECT_EQ(asnapshotpositionrecord_type().size, 55u);

    // The flag lies at byte 0 and the number covers bytes 0 to 3, so they share a byte.
    const TKBTypeInfo overlapping = kbtypes::record<Sample>("Overlap", 9, {
        KBFIELD(Sample, flag, 0, kbtypes::plain<bool>()),
        KBFIELD(Sample, number, 0, kbtypes::plain<std::uint32_t>()),
    });
    EXPECT_THROW(kbcheckdescription(overlapping), EKBDynamicInvalidType);
    // The number needs bytes 5 to 8, but the record ends after byte 5.
    const TKBTypeInfo toolong = kbtypes::record<Sample>("TooLong", 6, {
        KBFIELD(Sample, number, 5, kbtypes::plain<std::uint32_t>()),
    });
    EXPECT_THROW(kbcheckdescription(toolong), EKBDynamicInvalidType);

    // A description of another type is refused.
    auipositionrecord r;
    // The mismatch compiles, so it has to be caught at run time.
    EXPECT_THROW(TKBDynamic::toBytes(r, sampletype()), EKBDynamicInvalidType);
}
