/*
 * Wraps OpenSSL's EVP calls for AES-256 encryption, SHA-1, Base64 and random bytes. The Aes256
 * constructor leaves a null context when setup fails, and both encryption paths test that context
 * first and throw without it. Single blocks go through the stored ECB context, while CBC builds a
 * new context from the stored key on each call. The remaining functions are independent of each
 * other and keep no state.
 */
#include "platform/crypto/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace vo::crypto {

// The key is stored only once the context is ready, so a non-null ctx means encryptCbc() has its
// key too.
struct Aes256::Impl {
    EVP_CIPHER_CTX* ctx = nullptr;
    QByteArray key;
};

Aes256::Aes256(const QByteArray& key) : d(std::make_unique<Impl>())
{
    if (key.size() != 32)
        return;
    d->ctx = EVP_CIPHER_CTX_new();
    if (!d->ctx)
        return;
    if (EVP_EncryptInit_ex(d->ctx, EVP_aes_256_ecb(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), nullptr) != 1) {
        EVP_CIPHER_CTX_free(d->ctx);
        d->ctx = nullptr;
        return;
    }
    EVP_CIPHER_CTX_set_padding(d->ctx, 0);
    d->key = key;
}

Aes256::~Aes256()
{
    if (d->ctx)
        EVP_CIPHER_CTX_free(d->ctx);
}

bool Aes256::isValid() const { return d->ctx != nullptr; }

void Aes256::encryptBlock(const unsigned char in[16], unsigned char out[16]) const
{
    if (!d->ctx)
        throw std::runtime_error("AES-256 key not set");
    // The result goes through buf, so out is unchanged when the cipher fails.
    unsigned char buf[16];
    int len = 0;
    // ECB without padding keeps no state between blocks, so one context serves every call.
    if (EVP_EncryptUpdate(d->ctx, buf, &len, in, 16) != 1 || len != 16)
        throw std::runtime_error("AES-256 block encryption failed");
    std::copy(buf, buf + 16, out);
}

void Aes256::encryptCbc(unsigned char chain[16], const unsigned char* in, qsizetype n, unsigned char* out) const
{
    if (!d->ctx)
        throw std::runtime_error("AES-256 key not set");
    if (n % 16 != 0 || n < 0)
        throw std::runtime_error("AES-256 CBC needs whole blocks");
    // Without this return the final copy would read 16 bytes before out; chain stays as it was.
    if (n == 0)
        return;
    // A context per call: the chaining state never crosses threads.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!c || EVP_EncryptInit_ex(c.get(), EVP_aes_256_cbc(), nullptr,
                                 reinterpret_cast<const unsigned char*>(d->key.constData()), chain) != 1 ||
        EVP_CIPHER_CTX_set_padding(c.get(), 0) != 1)
        throw std::runtime_error("AES-256 CBC encryption failed");
    for (qsizetype off = 0; off < n;) {
        // EVP_EncryptUpdate takes an int length, so long input is split. The 2^30 cap is a
        // multiple of 16, which keeps every step on whole blocks: n = 2^30 + 32 runs as 2^30, then
        // 32.
        const int step = static_cast<int>(std::min<qsizetype>(n - off, qsizetype(1) << 30));
        int len = 0;
        if (EVP_EncryptUpdate(c.get(), out + off, &len, in + off, step) != 1 || len != step)
            throw std::runtime_error("AES-256 CBC encryption failed");
        off += step;
    }
    // Handing back the last cipher block lets the next call continue the chain: 16 then 32 bytes
    // give the same output as 48 at once.
    std::copy(out + n - 16, out + n, chain);
}

QByteArray Aes256::encryptBlock(const QByteArray& block16) const
{
    if (block16.size() != 16)
        throw std::runtime_error("AES-256 block must be 16 bytes");
    QByteArray out(16, Qt::Uninitialized);
    encryptBlock(reinterpret_cast<const unsigned char*>(block16.constData()),
                 reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

QByteArray sha1(const QByteArray& data)
{
    QByteArray out(SHA_DIGEST_LENGTH, Qt::Uninitialized);
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()),
                   reinterpret_cast<unsigned char*>(out.data()), &len, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 failed");
    return out;
}

QByteArray base64Encode(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // writes: 4 bytes need 4 * 2 + 1 = 9, and resizing to n = 8 drops the NUL.
    QByteArray out(4 * ((data.size() + 2) / 3) + 1, Qt::Uninitialized);
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(data.constData()),
                                  static_cast<int>(data.size()));
    out.resize(n);
    return out;
}

QByteArray base64Decode(const QByteArray& text, bool* ok)
{
    if (ok)
        *ok = false;
    if (text.isEmpty()) {
        if (ok)
            *ok = true;
        return {};
    }
    if (text.size() % 4 != 0)
        return {};
    QByteArray out(text.size() / 4 * 3, Qt::Uninitialized);
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.constData()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return {};
    // EVP_DecodeBlock counts the padding as zero bytes.
    int pad = 0;
    if (text.endsWith("=="))
        pad = 2;
    else if (text.endsWith('='))
        pad = 1;
    // "TQ==" gives n = 3 and pad = 2, leaving the single byte 'M'.
    out.resize(n - pad);
    if (ok)
        *ok = true;
    return out;
}

// A count of zero or less gives an empty array, not an exception.
QByteArray randomBytes(int n)
{
    if (n <= 0)
        return {};
    QByteArray out(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), n) != 1)
        throw std::runtime_error("random source failed");
    return out;
}

} // namespace vo::crypto
