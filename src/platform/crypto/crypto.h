#pragma once
// Cipher, hash and encoding primitives under the program's message and key
// protection. AES-256, SHA-1, Base64 and random bytes come from OpenSSL
// libcrypto; Whirlpool in its first (2000) version is our own (whirlpool2000.cpp),
// because no library carries that version.

#include <QByteArray>

#include <memory>

namespace vo::crypto {

// AES-256 (Rijndael, 16-byte blocks, 14 rounds) with one fixed key, for the
// chaining modes that are built block by block on top of it.
class Aes256 {
public:
    // key must be 32 bytes; isValid() is false otherwise.
    explicit Aes256(const QByteArray& key);
    ~Aes256();
    Aes256(const Aes256&) = delete;
    Aes256& operator=(const Aes256&) = delete;

    bool isValid() const;
    // Encrypts one 16-byte block in place (in and out may be the same).
    // Throws std::runtime_error when the cipher fails.
    void encryptBlock(const unsigned char in[16], unsigned char out[16]) const;
    QByteArray encryptBlock(const QByteArray& block16) const;
    // CBC over n bytes (a multiple of 16) in one cipher call: chain is the IV on
    // entry and the last cipher block on return. Safe to call from several threads.
    // Throws std::runtime_error when the cipher fails.
    void encryptCbc(unsigned char chain[16], const unsigned char* in, qsizetype n, unsigned char* out) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// SHA-1 digest (20 bytes).
QByteArray sha1(const QByteArray& data);

// Whirlpool, first (2000) version, 64-byte digest.
QByteArray whirlpool2000(const QByteArray& data);

// Standard Base64 ("+", "/", "=" padding, no line breaks).
QByteArray base64Encode(const QByteArray& data);
// Decodes standard Base64; ok false (and empty result) for malformed input.
QByteArray base64Decode(const QByteArray& text, bool* ok = nullptr);

// n cryptographically strong random bytes. Throws std::runtime_error when the
// random source fails.
QByteArray randomBytes(int n);

} // namespace vo::crypto
