// The hub's side of the protected text: it undoes what the client's protection does,
// written from the byte format (salt, cipher text, MAC) so that a test can read the
// machine identity block of a bind.
#include "support/fakehub.h"

#include "platform/codepage/codepage.h"
#include "platform/crypto/crypto.h"

#include <openssl/evp.h>

#include <array>

namespace {

using Block = std::array<unsigned char, 16>;

Block aesEncrypt(const vo::crypto::Aes256& aes, const Block& in)
{
    Block out;
    aes.encryptBlock(in.data(), out.data());
    return out;
}

Block aesDecrypt(const QByteArray& key, const unsigned char* in)
{
    Block out{};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, out.data(), &n, in, 16);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

void appendBe32(QByteArray& out, quint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xFF));
}

} // namespace

QString FakeHub::decryptProtected(const QString& text, const QString& password, bool* ok)
{
    if (ok)
        *ok = false;
    const QByteArray raw = vo::crypto::base64Decode(text.toLatin1());
    if (raw.size() < 32)
        return QString();
    const QByteArray salt = raw.left(16);
    const QByteArray cipher = raw.mid(16, raw.size() - 32);
    const QByteArray mac = raw.right(16);
    const QByteArray w = vo::codepage::toBytes(password);

    // Key: 32 bytes, byte i the XOR of the Whirlpool digest over (i, the key so far,
    // index 1, salt, password), lengths and numbers big-endian.
    QByteArray key;
    for (quint32 i = 0; i < 32; ++i) {
        QByteArray in;
        appendBe32(in, i);
        in += key;
        appendBe32(in, 1);
        appendBe32(in, quint32(salt.size()));
        in += salt;
        appendBe32(in, quint32(w.size()));
        in += w;
        unsigned char k = 0;
        for (char c : vo::crypto::whirlpool2000(in))
            k ^= static_cast<unsigned char>(c);
        key.append(char(k));
    }
    vo::crypto::Aes256 aes(key);
    Block f;
    f.fill(0xFF);
    f = aesEncrypt(aes, f);

    QByteArray plain;
    const auto* c = reinterpret_cast<const unsigned char*>(cipher.constData());
    const qsizetype whole = cipher.size() / 16 * 16;
    for (qsizetype off = 0; off < whole; off += 16) {
        Block p = aesDecrypt(key, c + off);
        for (int j = 0; j < 16; ++j)
            plain.append(char(p[j] ^ f[j]));
        std::copy(c + off, c + off + 16, f.begin());
    }
    for (qsizetype i = whole; i < cipher.size(); ++i) {
        const Block x = aesEncrypt(aes, f);
        plain.append(char(c[i] ^ x[0]));
        std::copy(f.begin() + 1, f.end(), f.begin());
        f[15] = c[i];
    }
    const Block expected = aesEncrypt(aes, f);
    if (ok)
        *ok = QByteArray(reinterpret_cast<const char*>(expected.data()), 16) == mac;
    return vo::codepage::toText(plain);
}
