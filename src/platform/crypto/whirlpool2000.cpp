// Whirlpool, first version (2000): the substitution box below (a fixed
// pseudo-random permutation, first values 0x68, 0xD0, 0xEB, 0x2B), the circulant
// diffusion matrix cir(1, 1, 3, 1, 5, 8, 9, 5) over GF(2^8) with the polynomial
// x^8 + x^4 + x^3 + x^2 + 1, ten rounds, Miyaguchi-Preneel chaining and a
// 256-bit length field. The later revisions changed the S-box and the matrix and
// give other digests, so this version is kept here on its own.

#include "platform/crypto/crypto.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vo::crypto {

namespace {

constexpr std::array<uint8_t, 256> kSbox = {
    0x68, 0xd0, 0xeb, 0x2b, 0x48, 0x9d, 0x6a, 0xe4, 0xe3, 0xa3, 0x56, 0x81, 0x7d, 0xf1, 0x85, 0x9e,
    0x2c, 0x8e, 0x78, 0xca, 0x17, 0xa9, 0x61, 0xd5, 0x5d, 0x0b, 0x8c, 0x3c, 0x77, 0x51, 0x22, 0x42,
    0x3f, 0x54, 0x41, 0x80, 0xcc, 0x86, 0xb3, 0x18, 0x2e, 0x57, 0x06, 0x62, 0xf4, 0x36, 0xd1, 0x6b,
    0x1b, 0x65, 0x75, 0x10, 0xda, 0x49, 0x26, 0xf9, 0xcb, 0x66, 0xe7, 0xba, 0xae, 0x50, 0x52, 0xab,
    0x05, 0xf0, 0x0d, 0x73, 0x3b, 0x04, 0x20, 0xfe, 0xdd, 0xf5, 0xb4, 0x5f, 0x0a, 0xb5, 0xc0, 0xa0,
    0x71, 0xa5, 0x2d, 0x60, 0x72, 0x93, 0x39, 0x08, 0x83, 0x21, 0x5c, 0x87, 0xb1, 0xe0, 0x00, 0xc3,
    0x12, 0x91, 0x8a, 0x02, 0x1c, 0xe6, 0x45, 0xc2, 0xc4, 0xfd, 0xbf, 0x44, 0xa1, 0x4c, 0x33, 0xc5,
    0x84, 0x23, 0x7c, 0xb0, 0x25, 0x15, 0x35, 0x69, 0xff, 0x94, 0x4d, 0x70, 0xa2, 0xaf, 0xcd, 0xd6,
    0x6c, 0xb7, 0xf8, 0x09, 0xf3, 0x67, 0xa4, 0xea, 0xec, 0xb6, 0xd4, 0xd2, 0x14, 0x1e, 0xe1, 0x24,
    0x38, 0xc6, 0xdb, 0x4b, 0x7a, 0x3a, 0xde, 0x5e, 0xdf, 0x95, 0xfc, 0xaa, 0xd7, 0xce, 0x07, 0x0f,
    0x3d, 0x58, 0x9a, 0x98, 0x9c, 0xf2, 0xa7, 0x11, 0x7e, 0x8b, 0x43, 0x03, 0xe2, 0xdc, 0xe5, 0xb2,
    0x4e, 0xc7, 0x6d, 0xe9, 0x27, 0x40, 0xd8, 0x37, 0x92, 0x8f, 0x01, 0x1d, 0x53, 0x3e, 0x59, 0xc1,
    0x4f, 0x32, 0x16, 0xfa, 0x74, 0xfb, 0x63, 0x9f, 0x34, 0x1a, 0x2a, 0x5a, 0x8d, 0xc9, 0xcf, 0xf6,
    0x90, 0x28, 0x88, 0x9b, 0x31, 0x0e, 0xbd, 0x4a, 0xe8, 0x96, 0xa6, 0x0c, 0xc8, 0x79, 0xbc, 0xbe,
    0xef, 0x6e, 0x46, 0x97, 0x5b, 0xed, 0x19, 0xd9, 0xac, 0x99, 0xa8, 0x29, 0x64, 0x1f, 0xad, 0x55,
    0x13, 0xbb, 0xf7, 0x6f, 0xb9, 0x47, 0x2f, 0xee, 0xb8, 0x7b, 0x89, 0x30, 0xd3, 0x7f, 0x76, 0x82,
};

constexpr std::array<uint8_t, 8> kMatrixRow = {1, 1, 3, 1, 5, 8, 9, 5};
constexpr int kRounds = 10;

constexpr uint8_t gfMul(uint8_t a, uint8_t b)
{
    unsigned r = 0;
    unsigned x = a;
    while (b) {
        if (b & 1)
            r ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= 0x11d;
        b >>= 1;
    }
    return static_cast<uint8_t>(r);
}

// The state as eight 64-bit rows, byte j of a row in bits 8j..8j+7. Row table
// C[k][v] is the contribution of a byte v (before substitution) taken from
// column k: S[v] * M[(j - k) mod 8] in byte j, so a round costs 64 look-ups.
using State = std::array<uint64_t, 8>;

struct Tables {
    std::array<std::array<uint64_t, 256>, 8> c{};
    std::array<uint64_t, kRounds> rc{};
    Tables()
    {
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < 8; ++k) {
                uint64_t w = 0;
                for (int j = 0; j < 8; ++j)
                    w |= uint64_t(gfMul(kSbox[v], kMatrixRow[(j - k + 8) & 7])) << (8 * j);
                c[k][v] = w;
            }
        for (int r = 0; r < kRounds; ++r) {
            uint64_t w = 0;
            for (int j = 0; j < 8; ++j)
                w |= uint64_t(kSbox[8 * r + j]) << (8 * j);
            rc[r] = w;
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

// One round: substitute, shift column k down by k rows, mix each row by the
// circulant matrix, add the round key. Row i column k takes input row (i - k) mod 8.
// The rows are plain scalars: table look-ups vectorised into SSE lanes spend
// more time moving bytes between register kinds than looking up.
struct Rows {
    uint64_t r0, r1, r2, r3, r4, r5, r6, r7;
};

#define VO_WP_B(t, x, k) (t).c[k][((x) >> (8 * (k))) & 0xFF]
#define VO_WP_ROW(t, in, a0, a1, a2, a3, a4, a5, a6, a7)                                                         \
    (VO_WP_B(t, in.a0, 0) ^ VO_WP_B(t, in.a1, 1) ^ VO_WP_B(t, in.a2, 2) ^ VO_WP_B(t, in.a3, 3) ^                   \
     VO_WP_B(t, in.a4, 4) ^ VO_WP_B(t, in.a5, 5) ^ VO_WP_B(t, in.a6, 6) ^ VO_WP_B(t, in.a7, 7))

inline Rows roundFn(const Tables& t, const Rows& in, const Rows& key)
{
    Rows out;
    out.r0 = key.r0 ^ VO_WP_ROW(t, in, r0, r7, r6, r5, r4, r3, r2, r1);
    out.r1 = key.r1 ^ VO_WP_ROW(t, in, r1, r0, r7, r6, r5, r4, r3, r2);
    out.r2 = key.r2 ^ VO_WP_ROW(t, in, r2, r1, r0, r7, r6, r5, r4, r3);
    out.r3 = key.r3 ^ VO_WP_ROW(t, in, r3, r2, r1, r0, r7, r6, r5, r4);
    out.r4 = key.r4 ^ VO_WP_ROW(t, in, r4, r3, r2, r1, r0, r7, r6, r5);
    out.r5 = key.r5 ^ VO_WP_ROW(t, in, r5, r4, r3, r2, r1, r0, r7, r6);
    out.r6 = key.r6 ^ VO_WP_ROW(t, in, r6, r5, r4, r3, r2, r1, r0, r7);
    out.r7 = key.r7 ^ VO_WP_ROW(t, in, r7, r6, r5, r4, r3, r2, r1, r0);
    return out;
}

#undef VO_WP_ROW
#undef VO_WP_B

inline uint64_t loadRow(const uint8_t* p)
{
    uint64_t w = 0;
    for (int j = 0; j < 8; ++j)
        w |= uint64_t(p[j]) << (8 * j);
    return w;
}

Rows toRows(const State& s) { return {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]}; }

void processBlock(State& hash, const uint8_t* block)
{
    const Tables& t = tables();
    const Rows m{loadRow(block), loadRow(block + 8), loadRow(block + 16), loadRow(block + 24),
                 loadRow(block + 32), loadRow(block + 40), loadRow(block + 48), loadRow(block + 56)};
    Rows key = toRows(hash);
    Rows st{m.r0 ^ key.r0, m.r1 ^ key.r1, m.r2 ^ key.r2, m.r3 ^ key.r3,
            m.r4 ^ key.r4, m.r5 ^ key.r5, m.r6 ^ key.r6, m.r7 ^ key.r7};
    for (int r = 0; r < kRounds; ++r) {
        key = roundFn(t, key, Rows{t.rc[r], 0, 0, 0, 0, 0, 0, 0});
        st = roundFn(t, st, key);
    }
    hash[0] ^= st.r0 ^ m.r0;
    hash[1] ^= st.r1 ^ m.r1;
    hash[2] ^= st.r2 ^ m.r2;
    hash[3] ^= st.r3 ^ m.r3;
    hash[4] ^= st.r4 ^ m.r4;
    hash[5] ^= st.r5 ^ m.r5;
    hash[6] ^= st.r6 ^ m.r6;
    hash[7] ^= st.r7 ^ m.r7;
}

} // namespace

QByteArray whirlpool2000(const QByteArray& data)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    const qsizetype n = data.size();
    State hash{};
    const qsizetype whole = n / 64 * 64;
    for (qsizetype off = 0; off < whole; off += 64)
        processBlock(hash, p + off);
    // The tail, 0x80, zeros up to 32 bytes before a block's end, then the 256-bit
    // big-endian length (its top 24 bytes are zero for any size we hold).
    uint8_t last[128] = {};
    const qsizetype rest = n - whole;
    std::copy(p + whole, p + n, last);
    last[rest] = 0x80;
    const int blocks = rest + 1 > 32 ? 2 : 1;
    const uint64_t bits = static_cast<uint64_t>(n) * 8u;
    for (int i = 0; i < 8; ++i)
        last[blocks * 64 - 1 - i] = static_cast<uint8_t>((bits >> (8 * i)) & 0xFF);
    for (int b = 0; b < blocks; ++b)
        processBlock(hash, last + 64 * b);
    QByteArray out(64, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            out[i * 8 + j] = static_cast<char>((hash[i] >> (8 * j)) & 0xFF);
    return out;
}

} // namespace vo::crypto
