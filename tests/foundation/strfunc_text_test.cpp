/*
 * Checks the string helpers: token lists, padding and trimming, quoting, escaping, scrambling, and
 * conversions between text, bytes and numbers. Many of the functions come in pairs, and their
 * tests send text through both directions and expect the original back. Token numbers and search
 * positions count from one, with zero for not found. Text is turned into bytes through the code
 * page, one byte a character, except in URLEncode, which writes UTF-8.
 */
#include "foundation/strfunc.h"
#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

#include <QBuffer>

namespace {
// The escape mark: ascipack and SQLstrip write it in front of the two hexadecimal digits of a
// byte.
const QString DEL(QChar(0x7F));
}

TEST(StrfuncText, TokenValues)
{
    // Number 0 and numbers past the last token give an empty text, the same as a token that is
    // really empty, so a caller cannot tell them apart by the result.
    const struct
    {
        QString text;
        int n;
        QString expected;
    } cases[] = {
        {"a,b,c", 1, "a"}, {"a,b,c", 2, "b"}, {"a,b,c", 3, "c"}, {"a,b,c", 0, ""},
        {"a,b,c", 4, ""},  {"a,,c", 2, ""},   {"", 1, ""},       {"a,,c", 3, "c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokenvalue(c.text, ",", c.n), c.expected) << c.text.toStdString() << " " << c.n;
    EXPECT_EQ(tokenvalue("a\r\nb", "\r\n", 2), "b");
}

TEST(StrfuncText, TokenCounts)
{
    // Blank text has no tokens here, while tokencount below finds one in an empty text.
    EXPECT_EQ(notokens("", ","), 0);
    EXPECT_EQ(notokens("   ", ","), 0);
    EXPECT_EQ(notokens("xyz", ","), 1);
    // A trailing separator opens one more, empty token.
    EXPECT_EQ(notokens("a,", ","), 2);
    EXPECT_EQ(notokens(",", ","), 2);
    EXPECT_EQ(tokencount("", ","), 1);
    EXPECT_EQ(tokencount("a;b;c", ";"), 3);
    // Separators of several characters are counted without overlap.
    EXPECT_EQ(notokens("a::::b", "::"), 3);
}

TEST(StrfuncText, TokenEdits)
{
    EXPECT_EQ(tokenadd("", "x", ";"), "x");
    // Blank text counts as having no tokens, so no separator is added, but its spaces are kept.
    EXPECT_EQ(tokenadd("  ", "x", ";"), "  x");
    EXPECT_EQ(tokenadd("a", "x", ";"), "a;x");
    EXPECT_EQ(tokenadd("a", " ", ";", true), "a");

    EXPECT_EQ(replacetoken("127.0.0.1:5000", ":", "localhost", 1), "localhost:5000");
    // The text has two tokens, so number 3 is just past the end and is appended. Number 4 would
    // leave a gap, and the result is empty instead of the unchanged text.
    EXPECT_EQ(replacetoken("127.0.0.1:5000", ":", "localhost", 3), "127.0.0.1:5000:localhost");
    EXPECT_EQ(replacetoken("127.0.0.1:5000", ":", "localhost", 4), "");
    EXPECT_EQ(replacetoken("a;b;c", ";", "X", 2), "a;X;c");
    EXPECT_EQ(replacetoken("a;b;c", ";", "X", 3), "a;b;X");
    EXPECT_EQ(replacetoken("abc", ";", "X", 1), "X");

    EXPECT_EQ(deletetoken("a;b;c", ";", 2), "a;c");
    EXPECT_EQ(deletetoken("a;b;c", ";", 5), "a;b;c");
    // Removing the last token also loses the two empty ones at the front, so the result is not
    // just the text minus one token.
    EXPECT_EQ(deletetoken(";;b;c", ";", 4), "b");
    EXPECT_EQ(remblanktokens("a;; ;b", ";"), "a;b");
}

TEST(StrfuncText, PositionsAndBlocks)
{
    // The text holds the part at positions 2 and 4, and the second occurrence is asked for.
    EXPECT_EQ(posX("ab", "xabab", 2), 4);
    EXPECT_EQ(posX("aa", "aaaa", 2), 3); // no overlap
    EXPECT_EQ(posX("ab", "xabab", 3), 0);
    EXPECT_EQ(PosR("ab", "xabab"), 4);
    EXPECT_EQ(PosR("q", "xabab"), 0);
    EXPECT_EQ(blockstring("abcdefg", 3, "|"), "abc|def|g");
    EXPECT_EQ(addreadchar("abcdefg", " ", 3), "abc def g");
    // When the length is an exact multiple of the group size, no separator is left at the end.
    EXPECT_EQ(addreadchar("abcdef", " ", 3), "abc def");
    // Groups are counted from the right: the last four digits, then three, then the rest. Four
    // digits or fewer have nothing to split.
    EXPECT_EQ(formattelno("0821234567"), "082 123 4567");
    EXPECT_EQ(formattelno("12345"), "1 2345");
    EXPECT_EQ(formattelno("1234"), "1234");
}

TEST(StrfuncText, PaddingAndTrimming)
{
    EXPECT_TRUE(empty(""));
    EXPECT_TRUE(empty("   "));
    // Only spaces count as empty, so a tab is content.
    EXPECT_FALSE(empty("\t"));
    EXPECT_EQ(padl("7", 3, '0'), "007");
    // Padding also cuts: text longer than the width keeps its left part, even though the fill goes
    // on the left.
    EXPECT_EQ(padl("12345", 3, '0'), "123");
    EXPECT_EQ(padr("7", 3, '-'), "7--");
    EXPECT_EQ(right("abcdef", 2), "ef");
    EXPECT_EQ(right("ab", 5), "ab");
    EXPECT_EQ(right("ab", 0), "");
    EXPECT_EQ(snip("abcdef", 3), "abc");
    // Zero characters at the end are trimmed along with the spaces.
    EXPECT_EQ(RTrim(QString("ab  ") + QChar(0) + " "), "ab");
    EXPECT_EQ(RTrim("    "), "");
    EXPECT_EQ(TrimChar("xxaxx", 'x'), "a");
    EXPECT_EQ(TrimChar("xxx", 'x'), "");
    // One character is kept when the whole text would go, so a number made of zeros stays a
    // number. The right-hand trim below has no such rule.
    EXPECT_EQ(LTrimChar("0000", '0'), "0");
    EXPECT_EQ(LTrimChar(" 0012 ", '0'), "12");
    EXPECT_EQ(rTrimChar("C:\\data\\\\", '\\'), "C:\\data");
    EXPECT_EQ(rTrimChar("\\\\", '\\'), "");
    EXPECT_EQ(DeleteRepeatedChar("a  b   c", ' '), "a b c");
    EXPECT_EQ(RemChar("  a-b-c ", "-"), "abc");
    // The second text lists the characters to keep, the reverse of RemChar above.
    EXPECT_EQ(RemInvalidChar("+27 (82) 555", "0123456789"), "2782555");
}

TEST(StrfuncText, ChangeChar)
{
    EXPECT_EQ(changeChar("a\\b\\c", "\\", "/"), "a/b/c");
    // Searching again from the start catches occurrences that an edit creates.
    EXPECT_EQ(changeChar("aab", "ab", "b"), "b");
    EXPECT_EQ(changeChar("a  b", "  ", " "), "a b");
    // A replacement that holds the part ends instead of growing for ever.
    EXPECT_EQ(changeChar("a'b", "'", "''"), "a''b");
    // An empty part would match everywhere, so the text is returned as it is.
    EXPECT_EQ(changeChar("abc", "", "x"), "abc");
}

TEST(StrfuncText, SqlAndHtmlQuoting)
{
    // Blank text becomes one space. A single quote is doubled, but a pair already there is left
    // alone, so quoting a quoted text again changes nothing.
    const struct
    {
        QString in, out;
    } cases[] = {
        {"", " "},      {"   ", " "}, {"O'Brien", "O''Brien"}, {"O''Brien", "O''Brien"}, {"''xyz", "''xyz"},
        {" a ", " a "}, {"'", "''"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkstring(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(checkhtmlstring("it's a\\b"), "it%27s a%5Cb");
    EXPECT_EQ(checkhtmlstring(" "), " ");
    // A doubled and a single apostrophe both turn into one code.
    EXPECT_EQ(convertapos("O''Br'en", true), "O%27Br%27en");
}

TEST(StrfuncText, AsciPack)
{
    EXPECT_EQ(ascipack("a\tb"), "a" + DEL + "09b");
    // The mark itself has to be escaped, or unpacking would take it for the start of a code.
    EXPECT_EQ(ascipack(DEL), DEL + "7F");
    EXPECT_EQ(ascipack("a b", true), "a" + DEL + "20b");
    // The euro sign becomes the single byte 80, as in Windows-1252, and not its three UTF-8 bytes.
    EXPECT_EQ(ascipack(QString::fromUtf8("é€")), DEL + "E9" + DEL + "80");

    bool ok = false;
    EXPECT_EQ(asciunpack("a" + DEL + "09b", &ok), "a\tb");
    EXPECT_TRUE(ok);
    // Every byte survives packing and unpacking.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString text = vo::codepage::toText(all);
    EXPECT_EQ(asciunpack(ascipack(text)), text);
    EXPECT_EQ(asciunpack(ascipack(text, true)), text);
}

TEST(StrfuncText, AsciUnpackReportsFailure)
{
    // The three ways a code can be broken: a digit that is not hexadecimal, one digit missing, and
    // nothing after the mark. The readable start of the text is not returned either.
    for (const QString& bad : {QString("x") + DEL + "G1", QString("x") + DEL + "4", QString("x") + DEL}) {
        // The flag starts as true, so the call has to clear it.
        bool ok = true;
        QString error;
        EXPECT_EQ(asciunpack(bad, &ok, &error), "") << bad.toStdString();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.startsWith("Error with string : ")) << error.toStdString();
    }
}

TEST(StrfuncText, SqlStrip)
{
    EXPECT_EQ(SQLstrip("it's"), "it" + DEL + "27s");
    EXPECT_EQ(SQLstrip("a\"b\\c d"), "a" + DEL + "22b" + DEL + "5Cc d");
    EXPECT_EQ(SQLstrip(QString::fromUtf8("é")), DEL + "E9");
    // The switch works both ways: it leaves the accented letter alone and escapes the space, which
    // the default keeps.
    EXPECT_EQ(SQLstrip(QString::fromUtf8("é d"), true), QString::fromUtf8("é") + DEL + "20d");
    EXPECT_EQ(SQLUnstrip("it" + DEL + "27s"), "it's");
    // The message is checked as well as the type, so the exception is caught here, and reaching
    // the line after the call counts as a failure.
    try {
        SQLUnstrip("x" + DEL + "ZZ");
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_TRUE(QString(e.what()).startsWith("SQLUNSTRIP ")) << e.what();
    }
}

TEST(StrfuncText, EncryptStringUndoesItself)
{
    // Text of ASCII bytes and 128 comes back in every mode; raw mode is a plain
    // exclusive-or and gives every byte back.
    QByteArray ascii;
    for (int b = 1; b < 128; ++b)
        ascii += char(b);
    ascii += char(128);
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all += char(b);
    for (bool oldtable : {false, true}) {
        for (bool raw : {false, true}) {
            // Zero is left out of both sets because it has its own check at the end.
            const QString original = vo::codepage::toText(raw ? all : ascii);
            QString t = original;
            EncryptString(t, oldtable, raw);
            EXPECT_NE(t, original);
            if (!raw) {
                // A byte equal to its key byte would scramble to zero, which must not appear in
                // the text without raw mode.
                EXPECT_FALSE(vo::codepage::toBytes(t).contains('\0'));
            }
            EncryptString(t, oldtable, raw);
            EXPECT_EQ(t, original) << oldtable << raw;
        }
    }
    // Without raw, the byte that scrambles to 128 (key byte XOR 0x80) comes back as
    // the key byte; EncryptStringKeeps names exactly those texts, for bytes 81-FF too.
    for (bool oldtable : {false, true}) {
        int lost = 0;
        for (int pos = 0; pos < 8; ++pos) {
            for (int b = 1; b < 256; ++b) {
                // The filler moves the byte under test along, so that it meets each of the eight
                // key positions in turn.
                QByteArray bytes(pos, 'a');
                bytes += char(b);
                const QString original = vo::codepage::toText(bytes);
                QString t = original;
                EncryptString(t, oldtable, false);
                EncryptString(t, oldtable, false);
                const bool kept = t == original;
                EXPECT_EQ(EncryptStringKeeps(original, oldtable), kept) << pos << " " << b;
                lost += kept ? 0 : 1;
                if (!kept) {
                    // A key byte from 01 to 7F has its partner at 81 to FF; 41, for example, would
                    // pair with C1. Plain ASCII text is therefore not affected.
                    EXPECT_GE(b, 0x81);
                }
            }
        }
        EXPECT_EQ(lost, 8) << oldtable;  // one partner byte per key position
    }
    QString nul = QString("a") + QChar(0) + "b";
    EncryptString(nul);
    EncryptString(nul);
    // The zero does not come back: 128 stands in its place, and its neighbours are restored.
    EXPECT_EQ(nul, QString("a") + vo::codepage::charFromByte(128) + "b");
}

TEST(StrfuncText, HexDisplays)
{
    EXPECT_EQ(txt2hexdisplay("KL"), "4B 4C");
    EXPECT_EQ(txt2hexdisplay("KL", true), "[4B] [4C]");
    const QByteArray bytes("\x01\x02\xFF\x10", 4);
    // The numbers are a start counted from zero and a byte count. A count of 0 means up to the
    // end, and a count that is too large is cut to what is there.
    EXPECT_EQ(txt2hexdisplay(bytes, 1, 2, false), "02 FF");
    EXPECT_EQ(txt2hexdisplay(bytes, 2, 0, true), "[FF] [10]");
    EXPECT_EQ(txt2hexdisplay(bytes, 3, 9, false), "10");
    EXPECT_EQ(txt2hexdisplay(bytes, 9, 1, false), "");

    QByteArray data = bytes;
    QBuffer buf(&data);
    ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
    buf.seek(1);
    // The start is counted from the beginning of the device and not from its current position,
    // which is put back after reading.
    EXPECT_EQ(txt2hexdisplay(&buf, 2, 5, false), "FF 10");
    EXPECT_EQ(buf.pos(), 1);

    EXPECT_EQ(ex_changeextchar("a\r\nb"), "a [0D] [0A] b");
    EXPECT_EQ(ex_changeextchar("ab", true), "[a] [b] ");
    EXPECT_EQ(hexblock2txtval("a[0D][0A]b"), "a\r\nb");
    // A single character in brackets stands for itself, while two are read as a hexadecimal code.
    // Trailing spaces are dropped.
    EXPECT_EQ(hexblock2txtval("[a][b]  "), "ab");
    EXPECT_EQ(hexblock2txtval("x[41]y[4"), "xAy[4"); // an unclosed block ends the walk
    for (const char* bad : {"[ZZ]", "x[]y", "[]"})
        EXPECT_THROW(hexblock2txtval(bad), EConvertError) << bad;
    EXPECT_EQ(hexstr2hexval("4B 4C"), "KL");
    EXPECT_THROW(hexstr2hexval("4G"), EConvertError);
}

TEST(StrfuncText, BitsAndBytes)
{
    EXPECT_EQ(hextobit("A5"), "10100101");
    // An odd number of digits is filled up on the left to whole bytes, so F01 is read as 0F 01.
    EXPECT_EQ(hextobit("F01"), "0000111100000001");
    EXPECT_EQ(char2bit("A"), "01000001");
    // Surrounding spaces are ignored and missing leading zeros are allowed: 1000001 is 65, the
    // letter A.
    EXPECT_EQ(bit2char(" 1000001 "), "A");
    EXPECT_EQ(bit2num("100000001"), 257u);
    EXPECT_THROW(bit2num("102"), EConvertError);
    EXPECT_EQ(int2strval(0x4142, 4), "AB");
    EXPECT_EQ(int2strval(0x4142, 4, true), "BA");
    // The size counts hexadecimal digits, so 4 gives two bytes and a small value gets a leading
    // zero byte.
    EXPECT_EQ(int2strval(0x41, 4), QString(QChar(0)) + "A");
    EXPECT_EQ(bytes2word(QByteArray("\x34\x12", 2)), 0x1234);
    // The low byte comes first, and a missing high byte counts as zero.
    EXPECT_EQ(bytes2word(QByteArray("\x34", 1)), 0x34);
    EXPECT_EQ(bytes2cardinal(QByteArray("\x78\x56\x34\x12", 4)), 0x12345678u);
    EXPECT_EQ(endianword(0x1234), 0x3412);
    EXPECT_EQ(endiancardinal(0x12345678u), 0x78563412u);
    EXPECT_EQ(endianint64(0x0102030405060708LL), 0x0807060504030201LL);
}

TEST(StrfuncText, Str2Cardinal)
{
    EXPECT_EQ(str2cardinal("4294967295"), 4294967295u);
    EXPECT_EQ(str2cardinal("$1A"), 26u);
    // Well-formed numbers outside the range get a message of their own that quotes the text.
    for (const QString& t : {QString("4294967296"), QString("-1")}) {
        try {
            str2cardinal(t);
            ADD_FAILURE() << t.toStdString();
        } catch (const EConvertError& e) {
            EXPECT_EQ(QString(e.what()), "\"" + t + "\" is not within range of Cardinal data type");
        }
    }
    EXPECT_THROW(str2cardinal("12x"), EConvertError);
}

TEST(StrfuncText, BooleansAndNumbers)
{
    for (const char* t : {"t", "True", "1", "TRUE", "T"})
        EXPECT_TRUE(txt2bool(t)) << t;
    // Unknown words, and beginnings of the word true, are simply false and raise no error.
    for (const char* t : {"yes", "0", "", "Tr"})
        EXPECT_FALSE(txt2bool(t)) << t;
    EXPECT_EQ(bool2num(true), "1");
    EXPECT_EQ(bool2txt(false), "False");
    EXPECT_FALSE(isnumeric(" 12"));
    EXPECT_FALSE(isnumeric(""));
    EXPECT_TRUE(isnumeric("-1.5"));
    EXPECT_TRUE(ishexadecimal("09afAF"));
    EXPECT_FALSE(ishexadecimal("0x1"));
    EXPECT_EQ(r2p(2, 10), 1024);
    EXPECT_EQ(r2p(5, 0), 1);
    // The result does not fit in 32 bits, hence the 64-bit variant.
    EXPECT_EQ(r642p(10, 12), 1000000000000LL);
    EXPECT_DOUBLE_EQ(decimalplaceval(2.5, 0), 2.0);
    EXPECT_DOUBLE_EQ(decimalplaceval(3.5, 0), 3.0); // the fraction is rounded, not the value
    // The fraction .25 is scaled to 2.5, a tie that goes to the even 2, which gives 2.2.
    EXPECT_DOUBLE_EQ(decimalplaceval(2.25, 1), 2.2);
    EXPECT_DOUBLE_EQ(decimalplaceval(1.125, 2), 1.12); // an exact tie goes to even
    EXPECT_DOUBLE_EQ(decimalplaceval(-1.5, 0), -1.0);
    EXPECT_DOUBLE_EQ(decimalplaceval(1.135, 2), 1.14);
    EXPECT_EQ(noofdecimals(1.25), 2);
    EXPECT_EQ(noofdecimals(3.0), 0);
    // 0.1 has no exact binary form, so the count must follow its short decimal text and not the
    // stored digits.
    EXPECT_EQ(noofdecimals(0.1), 1);
    // Written out, this is 0.00000015, which has eight decimals.
    EXPECT_EQ(noofdecimals(1.5e-7), 8);
    EXPECT_EQ(iffunc(true, "a", "b"), "a");
    EXPECT_EQ(iffunc(false, 1, 2), 2);
}

TEST(StrfuncText, SizeText)
{
    // The steps are powers of 1000 and not 1024, and three decimals are shown even below the first
    // step.
    EXPECT_EQ(bit2size(999), "999.000");
    EXPECT_EQ(bit2size(1000), "1.000K");
    EXPECT_EQ(bit2size(1500000), "1.500MB");
    EXPECT_EQ(bit2size(5000000000ULL), "5.000GB");
}

TEST(StrfuncText, UrlEncode)
{
    // A space becomes %20 and not a plus sign, and the accented letter takes two codes because it
    // is written as UTF-8.
    EXPECT_EQ(URLEncode("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
}
