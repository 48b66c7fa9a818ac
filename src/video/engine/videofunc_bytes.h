#pragma once
// Little- and big-endian integers read from and written to byte arrays, for
// the video formats, which mix both orders within one header. Readers take an
// offset the caller has already checked against the size.

#include <QByteArray>

#include <cstdint>

namespace vo::videobytes {

inline std::uint32_t u8at(const QByteArray& b, qsizetype i) { return std::uint8_t(b[i]); }
inline std::uint16_t le16(const QByteArray& b, qsizetype i) { return std::uint16_t(u8at(b, i) | (u8at(b, i + 1) << 8)); }
inline std::uint16_t be16(const QByteArray& b, qsizetype i) { return std::uint16_t((u8at(b, i) << 8) | u8at(b, i + 1)); }
inline std::uint32_t le32(const QByteArray& b, qsizetype i)
{
    return u8at(b, i) | (u8at(b, i + 1) << 8) | (u8at(b, i + 2) << 16) | (u8at(b, i + 3) << 24);
}
inline std::uint32_t be32(const QByteArray& b, qsizetype i)
{
    return (u8at(b, i) << 24) | (u8at(b, i + 1) << 16) | (u8at(b, i + 2) << 8) | u8at(b, i + 3);
}
inline std::uint64_t le64(const QByteArray& b, qsizetype i)
{
    return std::uint64_t(le32(b, i)) | (std::uint64_t(le32(b, i + 4)) << 32);
}

inline void putle16(QByteArray& b, std::uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
inline void putbe16(QByteArray& b, std::uint16_t v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}
inline void putle32(QByteArray& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
inline void putbe32(QByteArray& b, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
inline void putle64(QByteArray& b, std::uint64_t v)
{
    putle32(b, std::uint32_t(v & 0xFFFFFFFFu));
    putle32(b, std::uint32_t(v >> 32));
}

} // namespace vo::videobytes
