/*
 * Checks the hashing, cipher, base64 and random functions of vo::crypto against fixed known
 * answers. Each hash or cipher result is turned to hex, whose lower-case digits must match the
 * expected text exactly. Base64 is also run there and back on random bytes, because a round trip
 * needs no stored answer. Bad input is reported in three ways, and the tests hold each one: a flag
 * on the cipher object, an exception for a wrong block size, and an ok flag with an empty result
 * for base64.
 */
#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>

using namespace vo::crypto;

TEST(Crypto, Whirlpool2000MatchesPublishedVectors)
{
    struct Case {
        QByteArray message;
        const char* digest;
    };
    // The messages run from 0 to 80 bytes. Whirlpool works in 64-byte blocks and ends the padding
    // with a 32-byte length, so 62 bytes already need a second block (62 + 1 + 32 = 95), and 80
    // bytes fill more than one block with data alone.
    const Case cases[] = {
        {"", "b3e1ab6eaf640a34f784593f2074416accd3b8e62c620175fca0997b1ba2347339aa0d79e754c308209ea36811dfa40c1c32f1a2b9004725d987d3635165d3c8"},
        {"a", "f4b620445ae62431dbd6dbcec64d2a3031cd2f48df5e755f30b3d069929ed4b4eda0ae65441bc86746021fb7f2167f84d67566efaba003f0abb67a42a2ce5b13"},
        {"abc", "54ee18b0bbd4dd38a211699f2829793156e5842df502a2a25995c6c541f28cc050ff57d4af772dee7cedcc4c34c3b8ec06446c6657f2f36c2c06464399879b86"},
        {"message digest", "29e158ba336ce7f930115178a6c86019f0f413adb283d8f0798af06ca0a06d6d6f295a333b1c24bda2f429ac918a3748aef90f7a2c8bfb084d5f979cf4e7b2b5"},
        {"abcdefghijklmnopqrstuvwxyz", "5ac9757e1407432daf348a972b8ad4a65c1123cf1f9b779c1ae7ee2d540f30b3cefa8f98dca5fbb42084c5c2f161a7b40eb6b4a1fc7f9aaab92a4bb6002edc5e"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "cae4175f09753de84974cfa968621092fe41ee9de913919c2b452e6cb424056721d640e563f628f29dd3bd0030837ae4ac14aa17308505a92e5f7a92f112be75"},
        {QByteArray("1234567890").repeated(8), "e5965b4565b041a0d459610e5e48e944c4830cd16feba02d9d263e7da8de6a6b88966709bf28a5328d928312e7a172da4cff72fe6de02277dae4b1dba49689a2"},
        {"The quick brown fox jumps over the lazy dog", "4f8f5cb531e3d49a61cf417cd133792ccfa501fd8da53ee368fed20e5fe0248c3a0b64f98a6533cee1da614c3a8ddec791ff05fee6d971d57c1348320f4eb42d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(whirlpool2000(c.message).toHex(), QByteArray(c.digest)) << c.message.left(20).toStdString();
}

TEST(Crypto, AesSha1AndBase64KnownAnswers)
{
    Aes256 aes(QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
    ASSERT_TRUE(aes.isValid());
    EXPECT_EQ(aes.encryptBlock(QByteArray::fromHex("00112233445566778899aabbccddeeff")).toHex(),
              QByteArray("8ea2b7ca516745bfeafc49904b496089"));
    // A key of 16 bytes is refused through isValid, not by an exception from the constructor.
    EXPECT_FALSE(Aes256(QByteArray(16, 'k')).isValid());
    EXPECT_THROW(aes.encryptBlock(QByteArray(15, 'x')), std::runtime_error);

    EXPECT_EQ(sha1("abc").toHex(), QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));

    EXPECT_EQ(base64Encode("ab"), QByteArray("YWI="));
    // The explicit length keeps the leading zero byte. The 24 bits split into 0, 15, 63 and 62, so
    // this answer covers both '/' and '+'.
    EXPECT_EQ(base64Encode(QByteArray("\x00\xff\xfe", 3)), QByteArray("AP/+"));
    // The lengths leave each remainder of division by 3, so no padding, one '=' and two '=' all
    // occur.
    for (int n : {0, 1, 2, 3, 31, 32}) {
        const QByteArray bytes = randomBytes(n);
        ASSERT_EQ(bytes.size(), n);
        bool ok = false;
        EXPECT_EQ(base64Decode(base64Encode(bytes), &ok), bytes);
        EXPECT_TRUE(ok);
    }
    // ok starts as true, so the first failure shows that the decoder itself clears it: "YWI" lacks
    // its padding, and '!' is not in the alphabet.
    bool ok = true;
    EXPECT_TRUE(base64Decode("YWI", &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(base64Decode("Y!I=", &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_NE(randomBytes(16), randomBytes(16));
}
