#pragma once
// The check of a text scrambled with zqEncrypt, for the side that knows what
// the text should be.

#include <QString>

// True when cipher is a zqEncrypt of plain under password (same salt, same text).
bool zqEncryptedFrom(const QString& cipher, const QString& plain, const QString& password);
