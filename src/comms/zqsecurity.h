#pragma once
// Text transformations and protections of the messages exchanged with the hub:
// the packed form ("*PACKED*"), the 6-bit text form, the keyed protection of
// server-bound values, the "*LB*" codec text of stored keys, the byte scramble of
// report files and MD5 digests. No routine keeps state between calls; all may be
// called from any thread.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <array>
#include <cstdint>

// Symbol i (0-31) of the packed form stands for the 5-bit value i. This table,
// like the key table of EncryptString, is obfuscation agreed with the service,
// not protection: client, service and the test hub must hold the same symbols.
// It holds no "O" (nor "_"), so a packed body can never begin with the "O_O"
// prefix of the plain-scramble variant.
inline constexpr char kZqPackingTable[33] = "Q7mZk2XaR9vHc4TfWp8LbN3sYg6JdE5u";

// Marker in front of a packed value.
inline constexpr char kZqPackedMarker[] = "*PACKED*";

// One group of up to 5 bits, written as "0"/"1" characters, to its symbol; a
// text that is not such a group raises std::invalid_argument.
QString bit32tostr(const QString& bits);
// One symbol back to its 5 bits as "0"/"1" text; a symbol outside the table is
// "11111".
QString strtobit32(QChar symbol);

// Packed form of text; empty on any failure. With scramble on and the prefix flag
// off, a text that the zero-avoiding scramble would damage is packed in the plain
// variant with the "O_O" prefix instead, so every byte comes back.
QString packagemsg(const QString& text, bool scramble = true, bool prefix = false);
// Reverses packagemsg (text without the "*PACKED*" marker); empty on any failure.
QString unpackagemsg(const QString& text, bool scramble = true, bool prefix = false);
// A received value that may be packed: unpacked when it starts with "*PACKED*",
// otherwise returned as it stands.
QString unpackifpacked(const QString& value);

QString txtto6bit(const QString& text);
// Raises std::invalid_argument for a symbol outside the Base64 alphabet.
QString bit6totxt(const QString& text);

namespace vo::zipfile {
class ZipReader;
}
// The text compressed into a ZIP archive with one entry "zipfile", the archive
// then written as 6-bit text. Raises std::runtime_error on failure.
QString ziptxtdata(const QString& text);
// Reverses ziptxtdata: the first entry of the archive, as text. reader, when
// given, is the reader to use (it is left open on the archive). Raises on a
// damaged archive or 6-bit text.
QString unziptxtdata(vo::zipfile::ZipReader* reader, const QString& data);

// Base64(salt + cipher text + MAC) under a key derived from password; raises
// std::runtime_error when a primitive fails.
QString zqEncrypt(const QString& plain, const QString& password);
// "*LB*" + Base64(seed + cipher text); raises std::runtime_error on failure.
QString zqLockboxEncrypt(const QString& plain, const QString& password);
// Scrambles (and, called again with the same key, restores) a file. False when
// the source does not exist; raises std::runtime_error when a file cannot be
// read or written.
bool ZQEnDecryptFile(const QString& source, const QString& destination, std::uint16_t key);

// MD5 of the text's Windows-1252 bytes as 32 lower-case hex digits.
QString GetMD5(const QString& text);

// Write-only stream computing the MD5 digest (RFC 1321) of what is written to it.
class TMd5Stream : public QIODevice {
public:
    struct Digest {
        std::uint32_t A, B, C, D;
    };

    TMd5Stream();
    bool isSequential() const override { return true; }
    bool seek(qint64) override { return false; }  // cannot be positioned

    void AddByte(std::uint8_t b);
    // Pads, returns the chaining words and starts a new digest.
    Digest GetDigest();
    // The 16 digest bytes in order (also starts a new digest).
    QByteArray GetDigestString();
    void Initialize();

protected:
    qint64 readData(char*, qint64) override { return 0; }
    qint64 writeData(const char* data, qint64 len) override;
    void UpdateDigest();

private:
    std::uint32_t fA = 0, fB = 0, fC = 0, fD = 0;
    std::array<std::uint8_t, 64> fBuffer{};
    int fCount = 0;
    std::uint64_t fBlocks = 0;
};
