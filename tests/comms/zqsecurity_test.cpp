#include "comms/zqsecurity.h"

#include "foundation/strfunc_text.h"
#include "platform/codepage/codepage.h"
#include "platform/crypto/crypto.h"
#include "platform/zipfile/zipfile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <openssl/evp.h>

using vo::codepage::toBytes;
using vo::codepage::toText;

namespace {

// withNul: any byte, with a NUL in the middle and C1 bytes throughout.
// Otherwise ASCII 0x01-0x7F and 0x80, the bytes that the zero-avoiding scramble
// gives back (it maps both b and b XOR 0x80 XOR key to the same byte above 0x80).
QString randomPayload(QRandomGenerator& rng, int n, bool withNul)
{
    if (!withNul) {
        QByteArray b(n, Qt::Uninitialized);
        for (int i = 0; i < n; ++i)
            b[i] = static_cast<char>(i % 11 == 0 ? 0x80 : 1 + static_cast<int>(rng.bounded(127)));
        return toText(b);
    }
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
        int v = static_cast<int>(rng.bounded(256));
        if (i % 7 == 0)
            v = 0x80 + static_cast<int>(rng.bounded(0x20));  // the C1 range
        b[i] = static_cast<char>(v);
    }
    if (n > 0)
        b[n / 2] = '\0';
    return toText(b);
}

// AES-256 straight from OpenSSL, independent of the code under test.
struct TestAes {
    explicit TestAes(const QByteArray& key)
    {
        enc = EVP_CIPHER_CTX_new();
        dec = EVP_CIPHER_CTX_new();
        const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
        EVP_EncryptInit_ex(enc, EVP_aes_256_ecb(), nullptr, k, nullptr);
        EVP_DecryptInit_ex(dec, EVP_aes_256_ecb(), nullptr, k, nullptr);
        EVP_CIPHER_CTX_set_padding(enc, 0);
        EVP_CIPHER_CTX_set_padding(dec, 0);
    }
    ~TestAes()
    {
        EVP_CIPHER_CTX_free(enc);
        EVP_CIPHER_CTX_free(dec);
    }
    QByteArray run(EVP_CIPHER_CTX* ctx, const QByteArray& in) const
    {
        QByteArray out(16, '\0');
        int len = 0;
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                         reinterpret_cast<const unsigned char*>(in.constData()), 16);
        return out;
    }
    QByteArray E(const QByteArray& b) const { return run(enc, b); }
    QByteArray D(const QByteArray& b) const { return run(dec, b); }
    EVP_CIPHER_CTX* enc;
    EVP_CIPHER_CTX* dec;
};

QByteArray xor16(const QByteArray& a, const QByteArray& b)
{
    QByteArray r(16, '\0');
    for (int i = 0; i < 16; ++i)
        r[i] = static_cast<char>(a[i] ^ b[i]);
    return r;
}

QByteArray be32(quint32 v)
{
    QByteArray r;
    for (int s = 24; s >= 0; s -= 8)
        r.append(static_cast<char>((v >> s) & 0xFF));
    return r;
}

// CFB-8 decryption from feedback f.
QByteArray cfb8Decrypt(const TestAes& aes, QByteArray f, const QByteArray& cipher)
{
    QByteArray out;
    for (char c : cipher) {
        const QByteArray x = aes.E(f);
        out.append(static_cast<char>(c ^ x[0]));
        f = f.mid(1) + QByteArray(1, c);
    }
    return out;
}

// Decrypts a zqEncrypt text: ok is false when the MAC does not match.
QByteArray decryptZq(const QString& text, const QByteArray& password, bool* macOk)
{
    const QByteArray raw = QByteArray::fromBase64(text.toLatin1());
    const QByteArray salt = raw.left(16);
    const QByteArray cipher = raw.mid(16, raw.size() - 32);
    const QByteArray mac = raw.right(16);
    QByteArray key;
    for (quint32 i = 0; i < 32; ++i) {
        const QByteArray d = vo::crypto::whirlpool2000(be32(i) + key + be32(1) + be32(16) + salt +
                                                       be32(static_cast<quint32>(password.size())) + password);
        char k = 0;
        for (char c : d)
            k ^= c;
        key.append(k);
    }
    TestAes aes(key);
    QByteArray f = aes.E(QByteArray(16, '\xFF'));
    QByteArray plain;
    const int whole = static_cast<int>(cipher.size() / 16 * 16);
    for (int off = 0; off < whole; off += 16) {
        const QByteArray c = cipher.mid(off, 16);
        plain += xor16(aes.D(c), f);
        f = c;
    }
    const QByteArray tail = cipher.mid(whole);
    plain += cfb8Decrypt(aes, f, tail);
    for (char c : tail)
        f = f.mid(1) + QByteArray(1, c);
    *macOk = aes.E(f) == mac;
    return plain;
}

QByteArray utf16le(const QString& s)
{
    QByteArray r;
    for (QChar c : s) {
        r.append(static_cast<char>(c.unicode() & 0xFF));
        r.append(static_cast<char>(c.unicode() >> 8));
    }
    return r;
}

} // namespace

TEST(ZqSecurity, PackingTableHasThirtyTwoSymbolsAndCannotStartThePrefix)
{
    const QByteArray table(kZqPackingTable);
    ASSERT_EQ(table.size(), 32);
    QSet<char> seen(table.begin(), table.end());
    EXPECT_EQ(seen.size(), 32);
    for (char c : table)
        EXPECT_TRUE(c > 32 && c < 127);
    EXPECT_FALSE(seen.contains('O') && seen.contains('_'));
}

TEST(ZqSecurity, PackedFormGoldenValues)
{
    // "KL" = 0x4B 0x4C: 0000 01001011 01001100 -> 00000 10010 11010 01100.
    EXPECT_EQ(packagemsg("KL", false, false), QString("Q86c"));
    EXPECT_EQ(packagemsg("KL", false, true), QString("O_OQ86c"));
    // One byte gives two symbols; the first holds its top 3 bits.
    EXPECT_EQ(packagemsg(toText(QByteArray("\xFF", 1)), false, false), QString("au"));  // 00111 11111
    EXPECT_EQ(packagemsg("", true, false), QString());
    EXPECT_EQ(packagemsg("", true, true), QString("O_O"));
    EXPECT_EQ(unpackagemsg("", true, false), QString());
    EXPECT_EQ(unpackagemsg("O_O", true, false), QString());
    EXPECT_EQ(unpackagemsg("Q86c", false, false), QString("KL"));
    // "!" is not in the table and reads as 11111: 11111 00010 -> lead 11, byte 11100010.
    EXPECT_EQ(toBytes(unpackagemsg("!m", false, false)), QByteArray("\x03\xE2"));
    // So does any character beyond ASCII; one outside the Basic Multilingual Plane
    // is one symbol, a lone high surrogate another.
    EXPECT_EQ(toBytes(unpackagemsg(QString::fromUtf8("\u00e9m"), false, false)), QByteArray("\x03\xE2"));
    EXPECT_EQ(toBytes(unpackagemsg(QString::fromUtf8("\U0001F600m"), false, false)), QByteArray("\x03\xE2"));
    EXPECT_EQ(toBytes(unpackagemsg(QString(QChar(0xD800)) + "Q86c", false, false)), QByteArray("\x01\xF0\x4B\x4C"));
    EXPECT_EQ(bit32tostr("10010"), QString("8"));
    EXPECT_EQ(bit32tostr("1"), QString("7"));
    EXPECT_EQ(strtobit32(QChar('8')), QString("10010"));
    EXPECT_EQ(strtobit32(QChar('O')), QString("11111"));
    EXPECT_THROW(bit32tostr("102"), std::invalid_argument);
}

TEST(ZqSecurity, PackedFormRoundTripsRandomPayloads)
{
    QRandomGenerator rng(20261215);
    for (int n : {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 255, 1024, 1999, 2000}) {
        const QString withNul = randomPayload(rng, n, true);
        const QString noNul = randomPayload(rng, n, false);
        EXPECT_EQ(unpackagemsg(packagemsg(withNul, false, false), false, false), withNul) << n;
        EXPECT_EQ(unpackagemsg(packagemsg(withNul, true, true), true, false), withNul) << n;  // raw scramble
        const QString packed = packagemsg(noNul, true, false);
        EXPECT_EQ(packed.size(), (8 * n + 4) / 5);
        EXPECT_EQ(unpackagemsg(packed, true, false), noNul) << n;
    }
    // Every byte 01-FF at every key position comes back, 81-FF included: a byte that
    // the zero-avoiding scramble would turn into the key byte switches the text to
    // the plain variant; any other text packs as before, without the prefix.
    for (int shift = 0; shift < 8; ++shift) {
        QByteArray all(shift, 'a');
        for (int b = 1; b < 256; ++b)
            all += char(b);
        const QString text = toText(all);
        const QString packed = packagemsg(text, true, false);
        EXPECT_EQ(packed.startsWith(QStringLiteral("O_O")), !EncryptStringKeeps(text)) << shift;
        EXPECT_EQ(toBytes(unpackagemsg(packed, true, false)), all) << shift;
    }
    // E4 at position 0 meets key byte 64: E4 XOR 64 = 80, which would come back as 64 ("dpfel").
    const QString apfel = QString::fromUtf8("\u00e4pfel");
    const QString apfelPacked = packagemsg(apfel, true, false);
    EXPECT_TRUE(apfelPacked.startsWith(QStringLiteral("O_O")));
    EXPECT_EQ(unpackagemsg(apfelPacked, true, false), apfel);
    for (int n : {1, 16, 2000}) {
        const QString text = randomPayload(rng, n, true);
        EXPECT_EQ(unpackagemsg(packagemsg(text, true, false), true, false).size(), text.size()) << n;
        if (toBytes(text).contains('\0'))
            continue;
        EXPECT_EQ(unpackagemsg(packagemsg(text, true, false), true, false), text) << n;
    }
    // A text the scramble keeps is packed exactly as the plain scramble does: "KL"
    // scrambled with the current key table (2B 64 1F 53 7A 06 4D 35, position i uses
    // byte (i + 1) mod 8) is 0x4B^0x64 0x4C^0x1F = 2F 53.
    EXPECT_EQ(packagemsg("KL", true, false), packagemsg(toText(QByteArray("\x2F\x53")), false, false));
    // The zero-avoiding scramble gives a NUL back as character 128, as the service expects.
    const QString nul = toText(QByteArray("a\0b", 3));
    EXPECT_EQ(toBytes(unpackagemsg(packagemsg(nul, true, false), true, false)), QByteArray("a\x80" "b"));
}

TEST(ZqSecurity, ReceivedValuesUnpackOnlyWithTheMarker)
{
    const QString payload = "<P-1>x</P-1>";
    EXPECT_EQ(unpackifpacked(QString(kZqPackedMarker) + packagemsg(payload)), payload);
    EXPECT_EQ(unpackifpacked(payload), payload);
    EXPECT_EQ(unpackifpacked("*PACKE"), QString("*PACKE"));
}

TEST(ZqSecurity, SixBitText)
{
    EXPECT_EQ(txtto6bit(""), QString("A"));
    EXPECT_EQ(bit6totxt("A"), QString());
    EXPECT_EQ(txtto6bit("KL"), QString("LxE"));
    EXPECT_EQ(bit6totxt("LxE"), QString("KL"));
    EXPECT_EQ(txtto6bit("a").size(), 2);
    EXPECT_EQ(txtto6bit("ab").size(), 3);
    EXPECT_EQ(txtto6bit("abc").size(), 4);
    EXPECT_EQ(bit6totxt("*XE3*S0w"), QString("KL"));
    EXPECT_EQ(bit6totxt("*XE3*YWJj"), QString("abc"));
    QRandomGenerator rng(7);
    for (int n : {1, 2, 3, 4, 100, 301}) {
        const QString t = randomPayload(rng, n, true);
        EXPECT_EQ(bit6totxt(txtto6bit(t)), t) << n;
    }
    EXPECT_THROW(bit6totxt("ab!c"), std::invalid_argument);
}

TEST(ZqSecurity, ZqEncryptIsReadByAnIndependentDecryptor)
{
    const QString password = "s3cret pass";
    for (const QString& plain : {QString(), QString("abcdefghijklmnopqrst"), QString("0123456789ABCDEF"),
                                 toText(QByteArray("\x80\x9F\x00zz", 5))}) {
        const QString text = zqEncrypt(plain, password);
        const QByteArray raw = QByteArray::fromBase64(text.toLatin1());
        EXPECT_EQ(raw.size(), 32 + toBytes(plain).size());
        bool macOk = false;
        EXPECT_EQ(decryptZq(text, toBytes(password), &macOk), toBytes(plain));
        EXPECT_TRUE(macOk);
        EXPECT_FALSE(text.contains('\n'));
    }
    EXPECT_EQ(QByteArray::fromBase64(zqEncrypt("abcdefghijklmnopqrst", password).toLatin1()).size(), 52);
    // A fresh salt every call.
    EXPECT_NE(zqEncrypt("same", password), zqEncrypt("same", password));
    bool macOk = true;
    decryptZq(zqEncrypt("abc", password), "wrong", &macOk);
    EXPECT_FALSE(macOk);
}

TEST(ZqSecurity, LockboxCodecSizesAndKeys)
{
    EXPECT_EQ(zqLockboxEncrypt("", "whatever"), QString("*LB*"));
    const QString pw16 = "0123456789abcdef";
    TestAes aes(utf16le(pw16));

    // 10 bytes: seed and a CFB-8 tail from IV = seed + 8 zeros.
    const QString ten = zqLockboxEncrypt("tenbytes!!", pw16);
    ASSERT_TRUE(ten.startsWith("*LB*"));
    QByteArray raw = QByteArray::fromBase64(ten.mid(4).toLatin1());
    ASSERT_EQ(raw.size(), 18);
    QByteArray iv = raw.left(8) + QByteArray(8, '\0');
    EXPECT_EQ(cfb8Decrypt(aes, iv, raw.mid(8)), QByteArray("tenbytes!!"));

    // 20 bytes: one block and a stolen tail of 4.
    const QByteArray plain20 = "twenty bytes of text";
    raw = QByteArray::fromBase64(zqLockboxEncrypt(QString::fromLatin1(plain20), pw16).mid(4).toLatin1());
    ASSERT_EQ(raw.size(), 28);
    iv = raw.left(8) + QByteArray(8, '\0');
    const QByteArray full = raw.mid(8, 16);
    const QByteArray shortPart = raw.mid(24, 4);
    const QByteArray lastPlus = xor16(aes.D(full), iv);  // partial plain + stolen bytes of C(m)
    EXPECT_EQ(lastPlus.left(4), plain20.mid(16));
    const QByteArray cm = shortPart + lastPlus.mid(4);
    EXPECT_EQ(xor16(aes.D(cm), iv), plain20.left(16));

    // 32 bytes: plain CBC.
    const QByteArray plain32 = "exactly thirty-two bytes of text";
    raw = QByteArray::fromBase64(zqLockboxEncrypt(QString::fromLatin1(plain32), pw16).mid(4).toLatin1());
    ASSERT_EQ(raw.size(), 40);
    iv = raw.left(8) + QByteArray(8, '\0');
    EXPECT_EQ(xor16(aes.D(raw.mid(8, 16)), iv) + xor16(aes.D(raw.mid(24, 16)), raw.mid(8, 16)), plain32);

    // Any other password length goes through SHA-1 (20 bytes + its first 12).
    const QByteArray d = vo::crypto::sha1("short");
    TestAes shaAes(d + d.left(12));
    raw = QByteArray::fromBase64(zqLockboxEncrypt("tenbytes!!", "short").mid(4).toLatin1());
    EXPECT_EQ(cfb8Decrypt(shaAes, raw.left(8) + QByteArray(8, '\0'), raw.mid(8)), QByteArray("tenbytes!!"));
}

TEST(ZqSecurity, FileScrambleGoldenAndRestores)
{
    QTemporaryDir tmp;
    const QString src = tmp.filePath("r.bin"), dst = tmp.filePath("r.enc"), back = tmp.filePath("r.out");
    auto write = [](const QString& name, const QByteArray& data) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    auto read = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    write(src, QByteArray(33, '\0'));
    ASSERT_TRUE(ZQEnDecryptFile(src, dst, 0x1234));
    const QByteArray enc = read(dst);
    ASSERT_EQ(enc.size(), 33);
    EXPECT_EQ(static_cast<unsigned char>(enc[0]), 0xCB);   // NOT 0x34
    EXPECT_EQ(static_cast<unsigned char>(enc[1]), 0xE5);   // NOT 0x1A
    EXPECT_EQ(static_cast<unsigned char>(enc[4]), 0xDC);   // NOT (0x1234 >> 4 = 0x123 -> 0x23)
    EXPECT_EQ(enc.mid(16, 16), QByteArray(16, '\xFF'));    // key shifted out: plain inversion
    EXPECT_EQ(static_cast<unsigned char>(enc[32]), 0xCB);  // the cycle restarts
    ASSERT_TRUE(ZQEnDecryptFile(dst, back, 0x1234));
    EXPECT_EQ(read(back), QByteArray(33, '\0'));

    write(src, {});
    EXPECT_TRUE(ZQEnDecryptFile(src, dst, 7));
    EXPECT_EQ(read(dst), QByteArray());

    // A missing source: false, and the old destination is gone.
    EXPECT_FALSE(ZQEnDecryptFile(tmp.filePath("none"), dst, 7));
    EXPECT_FALSE(QFile::exists(dst));

    // Scrambling a file onto itself keeps its contents.
    write(src, "report");
    ASSERT_TRUE(ZQEnDecryptFile(src, src, 99));
    ASSERT_TRUE(ZQEnDecryptFile(src, src, 99));
    EXPECT_EQ(read(src), QByteArray("report"));
}

TEST(ZqSecurity, Md5MatchesRfc1321)
{
    const std::pair<QString, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {QString("1234567890").repeated(8), "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : vectors)
        EXPECT_EQ(GetMD5(text), QString(digest)) << text.toStdString();

    // Written in pieces, and the stream starts afresh after a digest.
    TMd5Stream s;
    s.write("message ");
    s.write("digest");
    EXPECT_EQ(s.GetDigestString().toHex(), QByteArray("f96b697d7cb7938d525a2f31aaf161d0"));
    EXPECT_EQ(s.GetDigestString().toHex(), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
    char buf[4];
    EXPECT_EQ(s.read(buf, 4), -1);  // write-only
}

TEST(ZqSecurity, ZipTextRoundTripAndDamage)
{
    const QString text = QString::fromUtf8("<T-1>Caf\u00e9 \u20ac</T-1>").repeated(50);
    const QString packed = ziptxtdata(text);
    EXPECT_LT(packed.size(), text.size());
    EXPECT_EQ(unziptxtdata(nullptr, packed), text);
    vo::zipfile::ZipReader reader;
    EXPECT_EQ(unziptxtdata(&reader, packed), text);
    EXPECT_EQ(reader.entryNames(), QStringList({"zipfile"}));
    EXPECT_EQ(unziptxtdata(nullptr, ziptxtdata("")), QString());
    EXPECT_THROW(unziptxtdata(nullptr, txtto6bit("not a zip")), std::runtime_error);
    EXPECT_THROW(unziptxtdata(nullptr, "!!"), std::invalid_argument);
}
