#pragma once
// Byte-exact Windows-1252 codec. Every byte 0x00-0xFF maps to exactly one
// character and back, including the five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D map to the C1 controls of the same value), so
// binary data carried as text survives the round trip. A character outside the
// code page becomes '?' (one per character, also for a character
// outside the Basic Multilingual Plane).

#include <QByteArray>
#include <QChar>
#include <QString>

namespace vo::codepage {

// The character that byte b stands for.
QChar charFromByte(unsigned char b);
// The byte of character c, or '?' when the code page has none.
unsigned char byteFromChar(QChar c);
// True when c has a byte of its own in the code page.
bool representable(QChar c);

QString toText(const QByteArray& bytes);
QString toText(const char* data, qsizetype size);
QByteArray toBytes(const QString& text);

} // namespace vo::codepage
