#pragma once
// Scrambling of map files: a byte-wise XOR that depends on each byte's position
// in its file, so the same routine scrambles and unscrambles and any part of a
// file can be read or written on its own. The 8-byte key is shared with the
// service that makes the map sets (obfuscation, not protection); it comes from
// the installation settings and is never logged.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

class QObject;

using amapfilekey = std::array<std::uint8_t, 8>;

// The key in use (process-wide). setmapfilekey takes 16 hexadecimal digits and
// returns false (key unchanged) for anything else.
bool setmapfilekey(const QString& hexdigits);
void setmapfilekey(const amapfilekey& key);
amapfilekey mapfilekey();

// Scrambles or unscrambles count bytes of buffer in place, the first of them at
// byte position of its file. Raises "mapencrypt : ..." on a failure.
void mapencrypt(QObject* sender, std::int64_t position, void* buffer, std::size_t count);
// The same on a copy of bytes.
QByteArray decryptdata(std::int64_t position, const QByteArray& bytes);

// Makes the shapefile layer scramble the files it opens scrambled with
// mapencrypt (the engine does this when it is made).
void usemapscrambler();

// True when the file can be read and its first four bytes (missing ones count
// as 0) are not those of a plain shapefile (00 00 27 0A); false for a missing or
// unreadable file.
bool isSHPEncrypted(const QString& filename);
// Whether a scrambled attribute file defines a field of that name (any case).
bool dbfencryptfieldexists(const QString& dbffile, const QString& fieldname);
