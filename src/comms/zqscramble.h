#pragma once
// The report-file scramble on bytes held in memory (ZQEnDecryptFile runs it
// over a file): applied twice with the same key it gives the bytes back.

#include <QByteArray>

#include <cstdint>

QByteArray ZQEnDecryptBytes(QByteArray data, std::uint16_t key);
