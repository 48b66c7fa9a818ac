#pragma once
// Check value and hexadecimal text of side-connection requests.

#include <QByteArray>
#include <QString>

#include <cstdint>

// XOR of four 8-bit sums, one per byte position modulo 4; 0 for no bytes.
std::uint8_t ZELTCRC(const QByteArray& bytes);
// The same over the text's Windows-1252 bytes.
std::uint8_t ZELTCRC(const QString& text);
// Each pair of hex digits to the character of that byte; an odd last digit is
// ignored. A pair that is not hexadecimal raises EConvertError.
QString hex2string(const QString& hex);
// Each Windows-1252 byte as two upper-case hex digits.
QString string2hex(const QString& text);
