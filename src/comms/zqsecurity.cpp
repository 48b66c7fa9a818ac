/*
 * Converts texts and bytes between plain, packed, encrypted, scrambled and hashed forms. The
 * packed form carries bytes as 5-bit symbols: packagemsg scrambles and packs, and unpackagemsg
 * reverses both through prepared look-up tables. txtto6bit and bit6totxt work with 6-bit symbols,
 * and ziptxtdata and unziptxtdata carry a zip archive in that form. The two encryption schemes lay
 * out their output differently but share the byte-wise feedback step for short remainders.
 * TMd5Stream keeps a running state that is fed byte by byte and starts afresh after each digest.
 * The look-up tables are built on first use and only read afterwards.
 */
#include "comms/zqsecurity.h"
#include "comms/zqsecurity_check.h"
#include "comms/zqscramble.h"

#include "foundation/strfunc_text.h"
#include "platform/codepage/codepage.h"
#include "platform/crypto/crypto.h"
#include "platform/zipfile/zipfile.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace {

// The position of a symbol is its value; base64Value computes the inverse and has to agree with
// it.
constexpr const char* kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 5-bit value of each byte of a packed text; a byte outside the table is 31.
const std::array<unsigned char, 256>& packingValues()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t;
        t.fill(31);
        for (int i = 0; i < 32; ++i)
            t[static_cast<unsigned char>(kZqPackingTable[i])] = static_cast<unsigned char>(i);
        return t;
    }();
    return table;
}

// Throws for any symbol outside the alphabet, including "=" padding and line breaks, so bit6totxt
// accepts unpadded text only.
int base64Value(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == '/')
        return 63;
    throw std::invalid_argument("invalid 6-bit text symbol");
}

// Emits one byte of bit6totxt's output.
void storebytes(QByteArray& out, unsigned value)
{
    // The mask lets bit6totxt pass a whole shifted accumulator; bits above the low eight are
    // dropped.
    out.append(static_cast<char>(value & 0xFF));
}

// Most significant byte first on any machine, as the key derivation hashes these bytes.
void appendBe32(QByteArray& out, std::uint32_t v)
{
    out.append(static_cast<char>((v >> 24) & 0xFF));
    out.append(static_cast<char>((v >> 16) & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
    out.append(static_cast<char>(v & 0xFF));
}

using Block = std::array<unsigned char, 16>;

// 8-bit cipher feedback over a running feedback block f: every byte is combined
// with the first byte of E(f), then shifted into f.
void cfb8Encrypt(const vo::crypto::Aes256& aes, Block& f, const char* in, qsizetype n, QByteArray& out)
{
    // The feedback block is changed in place, so a caller can go on from where the last byte left
    // it. Each byte costs a whole block encryption.
    for (qsizetype i = 0; i < n; ++i) {
        Block x;
        aes.encryptBlock(f.data(), x.data());
        const auto c = static_cast<unsigned char>(static_cast<unsigned char>(in[i]) ^ x[0]);
        out.append(static_cast<char>(c));
        std::copy(f.begin() + 1, f.end(), f.begin());
        f[15] = c;
    }
}

// One step of cipher block chaining: reads exactly 16 bytes of plain text and returns the cipher
// block, which the caller passes as the chain of the next step.
Block cbcStep(const vo::crypto::Aes256& aes, const Block& chain, const char* plain)
{
    Block x;
    for (int j = 0; j < 16; ++j)
        x[j] = static_cast<unsigned char>(plain[j]) ^ chain[j];
    aes.encryptBlock(x.data(), x.data());
    return x;
}

void appendBlock(QByteArray& out, const Block& b, int count = 16)
{
    out.append(reinterpret_cast<const char*>(b.data()), count);
}

// ---------------------------------------------------------------- unpacking

// The 5-bit value of a character of a packed text, read as its Windows-1252 byte
// would be: only the table's own (ASCII) symbols count, every other one is 31.
inline std::uint32_t symbolValue(char16_t u)
{
    // Masking keeps the index inside the table, and the OR sets all five bits for a non-ASCII
    // character: U+0141 looks up entry 65, but the result is 31 whatever stands there.
    return packingValues()[u & 127] | (u > 127 ? 31u : 0u);
}

// The numeric values index the three tables in unpackRows, so a new mode needs a table there too.
enum class Unscramble { None, Keyed, Raw };
// The character an unpacked byte becomes at each of the eight key positions: the
// reversal of the scramble (none, zero-avoiding or raw) and the code page in one
// look-up. Built once from the scramble and the code page themselves.
using UnpackRows = std::array<std::array<char16_t, 256>, 8>;

const UnpackRows& unpackRows(Unscramble mode)
{
    static const std::array<UnpackRows, 3> tables = [] {
        std::array<UnpackRows, 3> t;
        // Byte b at every position p: index 8b + p takes the key of position p.
        QByteArray bytes(256 * 8, Qt::Uninitialized);
        // Index 523 holds byte 65 (523 / 8) at position 3 (523 % 8); its decoded character ends up
        // in row 3, column 65.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i / 8);
        for (int m = 0; m < 3; ++m) {
            QByteArray b = bytes;
            // The arguments match those packagemsg packs with, so each table undoes exactly one of
            // its variants.
            if (m != int(Unscramble::None))
                EncryptBytes(b, false, m == int(Unscramble::Raw));
            const QString chars = vo::codepage::toText(b);
            // Relies on the code page giving one character per byte; otherwise index and byte
            // would no longer match.
            for (int i = 0; i < chars.size(); ++i)
                t[m][i % 8][i / 8] = chars[i].unicode();
        }
        return t;
    }();
    return tables[int(mode)];
}

// The text of nsym symbols (sym(s) gives the value of symbol s): the bits that do
// not fill a whole byte come first and make a byte of their own unless they are
// all zero; each byte then goes through rows at its position.
template <typename Symbol>
QString unpackSymbols(Symbol sym, qsizetype nsym, const UnpackRows& rows)
{
    // Four symbols are 20 bits: 4 leading bits and two bytes. packagemsg pads with at most 4 zero
    // bits, which are exactly these leading bits, so its own output never yields an extra
    // character.
    const qsizetype nbits = nsym * 5;
    const int lead = static_cast<int>(nbits % 8);
    // Room for the whole bytes and a possible leading one; the surplus is cut off at the end.
    QString out(nbits / 8 + 1, Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    qsizetype w = 0;
    std::uint64_t acc = 0;
    int held = 0;
    qsizetype s = 0;
    if (lead > 0) {
        // Takes one symbol for up to 5 leading bits and two for 6 or 7. At most 4 bits are left
        // over in acc for the next byte.
        while (held < lead) {
            acc = (acc << 5) | sym(s++);
            held += 5;
        }
        held -= lead;
        const auto leadValue = static_cast<unsigned>(acc >> held);
        acc &= (1u << held) - 1;
        // An extra character also moves every later byte on by one key position, as the row
        // follows the output position.
        if (leadValue != 0) {
            dst[w] = rows[w & 7][leadValue];
            ++w;
        }
    }
    // Eight symbols are five whole bytes.
    for (; s + 8 <= nsym; s += 8) {
        std::uint64_t group = 0;
        for (int k = 0; k < 8; ++k)
            group = (group << 5) | sym(s + k);
        // With at most 4 bits held, acc needs no more than 44 of its 64 bits. The number held is
        // the same after each group, since 40 bits come in and five bytes go out.
        acc = (acc << 40) | group;
        for (int k = 4; k >= 0; --k) {
            dst[w] = rows[w & 7][(acc >> (held + 8 * k)) & 0xFF];
            ++w;
        }
        acc &= (std::uint64_t(1) << held) - 1;
    }
    // Up to seven symbols remain. Since the leading bits were taken off first, the last symbol
    // completes a byte and no bits are left over.
    for (; s < nsym; ++s) {
        acc = (acc << 5) | sym(s);
        held += 5;
        if (held >= 8) {
            held -= 8;
            dst[w] = rows[w & 7][(acc >> held) & 0xFF];
            ++w;
            acc &= (std::uint64_t(1) << held) - 1;
        }
    }
    out.truncate(w);
    return out;
}

} // namespace

// ---------------------------------------------------------------- packed form

QString bit32tostr(const QString& bits)
{
    // A shorter group is read as a plain number, so "101" and "00101" both give symbol 5 of the
    // table.
    if (bits.isEmpty() || bits.size() > 5)
        throw std::invalid_argument("bit group must hold 1 to 5 bits");
    int v = 0;
    for (QChar c : bits) {
        if (c != u'0' && c != u'1')
            throw std::invalid_argument("bit group holds a character other than 0 and 1");
        v = v * 2 + (c == u'1');
    }
    return QString(QChar::fromLatin1(kZqPackingTable[v]));
}

// The inverse of bit32tostr, always five digits long. A character that is no symbol gives "11111",
// the same value the unpacker takes for it.
QString strtobit32(QChar symbol)
{
    const char16_t u = symbol.unicode();
    const int v = u > 0 && u < 128 ? packingValues()[u] : 31;
    QString bits(5, u'0');
    for (int i = 0; i < 5; ++i)
        if (v & (16 >> i))
            bits[i] = u'1';
    return bits;
}

QString packagemsg(const QString& text, bool scramble, bool prefix)
{
    try {
        // A text of ASCII only, the usual message, is its own Windows-1252 bytes.
        const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        QByteArray bytes = ascii ? text.toLatin1() : vo::codepage::toBytes(text);
        // The zero-avoiding scramble cannot carry a byte that scrambles to 128 (it
        // comes back as the key byte); such a text goes in the plain variant, which
        // the "O_O" prefix announces to the unpacker and which keeps every byte.
        if (scramble && !prefix && !EncryptBytesKeeps(bytes))
            prefix = true;
        // Scrambling comes before packing because its key goes by byte position, which the 5-bit
        // groups do not keep.
        if (scramble)
            EncryptBytes(bytes, false, prefix);
        const qsizetype nbits = bytes.size() * 8;
        // Rounded up to whole symbols: 3 bytes are 24 bits, hence 5 symbols and 1 padding bit.
        // Unscrambled "A" is 01000001; with 2 padding bits it becomes 00010 00001, symbols 2 and
        // 1.
        const qsizetype nsym = (nbits + 4) / 5;
        const int pad = static_cast<int>(nsym * 5 - nbits);  // leading zero bits of the first group
        const qsizetype head = prefix ? 3 : 0;
        QString out(head + nsym, Qt::Uninitialized);
        QChar* dst = out.data();
        if (prefix) {
            dst[0] = u'O';
            dst[1] = u'_';
            dst[2] = u'O';
        }
        char16_t* sym = reinterpret_cast<char16_t*>(dst + head);
        const auto* src = reinterpret_cast<const unsigned char*>(bytes.constData());
        const qsizetype n = bytes.size();
        // Bits wait in acc until a whole group of five is there; the first group
        // starts with the padding's zero bits.
        std::uint64_t acc = 0;
        // Counting the padding as bits already held puts the zeros in front, where unpackSymbols
        // expects them.
        int held = pad;
        qsizetype i = 0;
        // Five bytes are eight whole symbols.
        for (; i + 5 <= n; i += 5) {
            std::uint64_t group = 0;
            for (int k = 0; k < 5; ++k)
                group = (group << 8) | src[i + k];
            // At most 4 bits wait here, so 44 bits fit easily. The eight symbols are taken from
            // the top, and the same number of bits waits again afterwards.
            acc = (acc << 40) | group;
            for (int k = 7; k >= 0; --k)
                *sym++ = static_cast<unsigned char>(kZqPackingTable[(acc >> (held + 5 * k)) & 31]);
            acc &= (1u << held) - 1;
        }
        // Up to four bytes remain. Padding and data together fill whole symbols, so nothing is
        // held after the last one.
        for (; i < n; ++i) {
            acc = (acc << 8) | src[i];
            held += 8;
            while (held >= 5) {
                held -= 5;
                *sym++ = static_cast<unsigned char>(kZqPackingTable[(acc >> held) & 31]);
            }
            acc &= (1u << held) - 1;
        }
        return out;
    } catch (...) {
        // An empty result stands for a failure as well as for an empty text packed without the
        // prefix.
        return {};
    }
}

QString unpackagemsg(const QString& text, bool scramble, bool prefix)
{
    try {
        const QChar* chars = text.constData();
        const qsizetype n = text.size();
        qsizetype first = 0;
        // The prefix in the text overrides the caller's argument, so a text that packagemsg
        // switched to the other variant is unpacked correctly by a caller who passed false.
        if (n >= 3 && chars[0] == u'O' && chars[1] == u'_' && chars[2] == u'O') {
            first = 3;
            prefix = true;
        }
        const UnpackRows& rows = unpackRows(scramble ? (prefix ? Unscramble::Raw : Unscramble::Keyed) : Unscramble::None);
        chars += first;
        const qsizetype count = n - first;
        // A character outside the Basic Multilingual Plane is one symbol, like the one
        // '?' it would become; such texts take their symbols from a copy first.
        const bool pairs = std::any_of(chars, chars + count, [](QChar c) { return c.isHighSurrogate(); });
        if (!pairs)
            return unpackSymbols([chars](qsizetype s) { return symbolValue(chars[s].unicode()); }, count, rows);
        QByteArray sym(count, Qt::Uninitialized);
        auto* values = reinterpret_cast<unsigned char*>(sym.data());
        qsizetype nsym = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const char16_t u = chars[i].unicode();
            // The low half is skipped and the high half, being outside ASCII, gives 31. That keeps
            // later characters at their proper bit positions.
            if (QChar::isHighSurrogate(u) && i + 1 < count && chars[i + 1].isLowSurrogate())
                ++i;
            values[nsym++] = symbolValue(u);
        }
        return unpackSymbols([values](qsizetype s) { return std::uint32_t(values[s]); }, nsym, rows);
    } catch (...) {
        return {};
    }
}

// A value without the marker comes back unchanged, so packed and plain values can be mixed.
// unpackagemsg still recognises the "O_O" prefix behind the marker.
QString unpackifpacked(const QString& value)
{
    const QString marker = QString::fromLatin1(kZqPackedMarker);
    if (value.startsWith(marker))
        return unpackagemsg(value.mid(marker.size()), true, false);
    return value;
}

// ---------------------------------------------------------------- 6-bit text

QString txtto6bit(const QString& text)
{
    const QByteArray b = vo::codepage::toBytes(text);
    QString out;
    out.reserve(b.size() * 4 / 3 + 2);
    auto put = [&](unsigned v) { out += QChar::fromLatin1(kBase64Alphabet[v & 63]); };
    unsigned carry = 0;
    int phase = 0;
    for (char ch : b) {
        const auto c = static_cast<unsigned char>(ch);
        switch (phase) {
        case 0:
            put(c & 63);
            carry = c >> 6;
            break;
        case 1:
            put(carry | ((c & 15) << 2));
            carry = c >> 4;
            break;
        default:
            put(carry | ((c & 3) << 4));
            put(c >> 2);
            carry = 0;
            break;
        }
        phase = (phase + 1) % 3;
    }
    // Writes the bits left from an incomplete group of three. An empty text gives the single
    // symbol "A", which bit6totxt turns back into an empty text.
    if (phase != 0 || b.isEmpty())
        put(carry);
    return out;
}

QString bit6totxt(const QString& text)
{
    QByteArray out;
    // The marker selects the high-bits-first order of standard Base64; without it the order of
    // txtto6bit applies.
    if (text.startsWith(QLatin1String("*XE3*"))) {
        const QString body = text.mid(5);
        unsigned acc = 0;
        int n = 0;
        for (QChar c : body) {
            acc = (acc << 6) | static_cast<unsigned>(base64Value(c));
            if (++n == 4) {
                storebytes(out, acc >> 16);
                storebytes(out, acc >> 8);
                storebytes(out, acc);
                acc = 0;
                n = 0;
            }
        }
        // Leftover symbols are shifted up as if the group were full, and only the bytes they cover
        // are stored. "QQ" is 16 and 16: acc is 1040, shifted by 12 it is 4259840, and its top
        // byte is 65, "A". A single leftover symbol still gives one byte.
        if (n == 1) {
            storebytes(out, acc << 2);
        } else if (n == 2) {
            acc <<= 12;
            storebytes(out, acc >> 16);
        } else if (n == 3) {
            acc <<= 6;
            storebytes(out, acc >> 16);
            storebytes(out, acc >> 8);
        }
        return vo::codepage::toText(out);
    }
    // Mirrors txtto6bit: held carries the upper bits of one symbol into the low bits of the next
    // byte. "BB" gives 1 | (1 << 6) = 65. Bits still held at the end are dropped, as they do not
    // make a whole byte.
    unsigned held = 0;
    int phase = 0;
    for (QChar c : text) {
        const unsigned v = static_cast<unsigned>(base64Value(c));
        switch (phase) {
        case 0:
            held = v;
            break;
        case 1:
            storebytes(out, held | ((v & 3) << 6));
            held = v >> 2;
            break;
        case 2:
            storebytes(out, held | ((v & 15) << 4));
            held = v >> 4;
            break;
        default:
            storebytes(out, held | (v << 2));
            held = 0;
            break;
        }
        phase = (phase + 1) % 4;
    }
    return vo::codepage::toText(out);
}

QString ziptxtdata(const QString& text)
{
    const QByteArray zip = vo::zipfile::zipSingle(QStringLiteral("zipfile"), vo::codepage::toBytes(text));
    if (zip.isEmpty())
        throw std::runtime_error("ziptxtdata: cannot build the archive");
    // The archive travels as text and txtto6bit turns it back into bytes, so the code page must
    // map every byte value both ways without loss.
    return txtto6bit(vo::codepage::toText(zip));
}

// Uses the caller's reader when there is one, and a local one otherwise. A caller's reader is left
// with this archive opened. Bad symbols, an unreadable archive and an archive without entries all
// end in an exception.
QString unziptxtdata(vo::zipfile::ZipReader* reader, const QString& data)
{
    vo::zipfile::ZipReader own;
    vo::zipfile::ZipReader& r = reader ? *reader : own;
    if (!r.openData(vo::codepage::toBytes(bit6totxt(data))))
        throw std::runtime_error(("unziptxtdata: " + r.error()).toStdString());
    // Stays false when the archive has no entry, so that case throws below instead of passing for
    // an empty text.
    bool ok = false;
    // Packed texts are small; the archive's claimed size is outside input.
    constexpr qint64 kTextLimit = qint64(4) << 20;
    const QByteArray bytes = r.count() > 0 ? r.readAt(0, &ok, kTextLimit) : QByteArray();
    if (!ok)
        throw std::runtime_error(("unziptxtdata: " + r.error()).toStdString());
    return vo::codepage::toText(bytes);
}

// ---------------------------------------------------------------- protection

namespace {

// The result is the salt, the cipher text as long as the plain bytes, and a closing block. With a
// 16-byte salt, 20 plain bytes give 16 + 20 + 16 = 52. The same text, password and salt give the
// same bytes, which zqEncryptedFrom depends on.
QByteArray zqEncryptBytes(const QString& plain, const QString& password, const QByteArray& salt)
{
    const QByteArray p = vo::codepage::toBytes(plain);
    const QByteArray w = vo::codepage::toBytes(password);

    QByteArray key;
    // Each round adds one key byte. It hashes the round number, the key so far, the salt and the
    // password, then folds the digest by XOR into that byte, so each byte depends on those before
    // it. The order and the length fields belong to the format: changing them makes existing
    // cipher texts fail the comparison.
    for (std::uint32_t i = 0; i < 32; ++i) {
        QByteArray in;
        appendBe32(in, i);
        in += key;
        appendBe32(in, 1);  // key-derivation index
        appendBe32(in, static_cast<std::uint32_t>(salt.size()));
        in += salt;
        appendBe32(in, static_cast<std::uint32_t>(w.size()));
        in += w;
        const QByteArray digest = vo::crypto::whirlpool2000(in);
        unsigned char k = 0;
        for (char c : digest)
            k ^= static_cast<unsigned char>(c);
        key.append(static_cast<char>(k));
    }

    vo::crypto::Aes256 aes(key);
    Block f;
    f.fill(0xFF);
    // The IV follows from the key alone and need not be stored.
    aes.encryptBlock(f.data(), f.data());  // the IV, first feedback block

    const qsizetype whole = p.size() / 16 * 16;
    QByteArray out(salt.size() + whole, Qt::Uninitialized);
    out.reserve(salt.size() + p.size() + 16);
    std::copy(salt.begin(), salt.end(), out.begin());
    // Only whole blocks go through here; the remaining 0 to 15 bytes follow in feedback mode. That
    // step continues from f, so encryptCbc has to leave the last cipher block in it.
    aes.encryptCbc(f.data(), reinterpret_cast<const unsigned char*>(p.constData()), whole,
                   reinterpret_cast<unsigned char*>(out.data()) + salt.size());
    cfb8Encrypt(aes, f, p.constData() + whole, p.size() - whole, out);
    Block mac;
    aes.encryptBlock(f.data(), mac.data());
    appendBlock(out, mac);
    return out;
}

} // namespace

// A new salt for every call makes the same text encrypt differently each time, so two results
// cannot be compared directly; zqEncryptedFrom does the check.
QString zqEncrypt(const QString& plain, const QString& password)
{
    return QString::fromLatin1(vo::crypto::base64Encode(zqEncryptBytes(plain, password, vo::crypto::randomBytes(16))));
}

// Nothing is decrypted: the salt is taken from the first 16 bytes, the text is encrypted again
// with it and the results are compared. Input that is not Base64 gives false.
bool zqEncryptedFrom(const QString& cipher, const QString& plain, const QString& password)
{
    bool ok = false;
    const QByteArray bytes = vo::crypto::base64Decode(cipher.toLatin1(), &ok);
    // Salt and closing block alone make 32 bytes, the length for an empty text.
    if (!ok || bytes.size() < 32)
        return false;
    const QByteArray again = zqEncryptBytes(plain, password, bytes.left(16));
    // Compared in full whatever differs first, so that the time taken tells nothing.
    if (again.size() != bytes.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        diff |= static_cast<unsigned char>(bytes[i] ^ again[i]);
    return diff == 0;
}

// The result is the marker and the Base64 of an 8-byte seed followed by as many cipher bytes as
// there are plain bytes. An empty text gives the bare marker, without a seed.
QString zqLockboxEncrypt(const QString& plain, const QString& password)
{
    const QByteArray p = vo::codepage::toBytes(plain);
    if (p.isEmpty())
        return QStringLiteral("*LB*");

    QByteArray key;
    // A password of 16 characters is used directly, its UTF-16 units low byte first making the 32
    // key bytes. Any other length is hashed: 20 bytes of SHA-1 and the first 12 of them again.
    if (password.size() == 16) {
        key.reserve(32);
        for (QChar c : password) {
            key.append(static_cast<char>(c.unicode() & 0xFF));
            key.append(static_cast<char>(c.unicode() >> 8));
        }
    } else {
        const QByteArray digest = vo::crypto::sha1(vo::codepage::toBytes(password));
        key = digest + digest.left(12);
    }
    vo::crypto::Aes256 aes(key);

    const QByteArray seed = vo::crypto::randomBytes(8);
    // The seed fills the first half of the IV and the other half stays zero, so the 8 bytes at the
    // front of the output are enough to rebuild it.
    Block iv{};
    std::copy(seed.begin(), seed.end(), iv.begin());

    QByteArray out = seed;
    // Cipher-text stealing needs at least one whole block, so shorter texts go byte by byte.
    if (p.size() < 16) {
        cfb8Encrypt(aes, iv, p.constData(), p.size(), out);
    } else {
        const qsizetype m = p.size() / 16;  // whole blocks
        const int k = static_cast<int>(p.size() % 16);
        Block chain = iv;
        // With a remainder, the last whole block is held back for the stealing step: 40 bytes are
        // 2 blocks and 8 bytes, of which one block is chained normally.
        const qsizetype plainCbc = k == 0 ? m : m - 1;
        for (qsizetype b = 0; b < plainCbc; ++b) {
            chain = cbcStep(aes, chain, p.constData() + b * 16);
            appendBlock(out, chain);
        }
        if (k != 0) {
            // Cipher-text stealing over the last whole block and the partial one.
            const Block before = chain;
            // For 20 bytes, the first 16 are encrypted to cm; the last 4 plain bytes and bytes 4
            // to 15 of cm form a second block. That block is encrypted and written first, then the
            // first 4 bytes of cm, 20 in all. Both steps chain from the same block.
            const Block cm = cbcStep(aes, before, p.constData() + (m - 1) * 16);
            char last[16];
            std::copy(p.constData() + m * 16, p.constData() + m * 16 + k, last);
            std::copy(cm.begin() + k, cm.end(), last + k);
            appendBlock(out, cbcStep(aes, before, last));
            appendBlock(out, cm, k);
        }
    }
    return QStringLiteral("*LB*") + QString::fromLatin1(vo::crypto::base64Encode(out));
}

QByteArray ZQEnDecryptBytes(QByteArray data, std::uint16_t key)
{
    // The mask repeats every 32 bytes; the bytes are walked through one
    // pointer (indexing a QByteArray checks for sharing at every byte).
    unsigned char mask[32];
    // Key 1 gives FE for the first byte and FF for the rest. The key has 16 bits, so from k = 16
    // on the shifted value is 0 and the mask is FF.
    for (int k = 0; k < 32; ++k)
        mask[k] = static_cast<unsigned char>(~((static_cast<std::uint32_t>(key) >> k) & 0xFF));
    auto* p = reinterpret_cast<unsigned char*>(data.data());
    const std::size_t n = std::size_t(data.size());
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (std::size_t k = 0; k < 32; ++k)
            p[i + k] ^= mask[k];
    // The blocks before covered a multiple of 32 bytes, so the mask starts again at its first
    // byte.
    for (std::size_t k = 0; i < n; ++i, ++k)
        p[i] ^= mask[k];
    return data;
}

// Returns false only when the source does not exist, and even then an old destination is removed.
// Failures to open, delete or write throw.
bool ZQEnDecryptFile(const QString& source, const QString& destination, std::uint16_t key)
{
    // The source is read before the destination goes, so that a file scrambled
    // onto itself is not lost.
    QByteArray data;
    const bool haveSource = QFile::exists(source);
    if (haveSource) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error(("Cannot open " + source + ": " + in.errorString()).toStdString());
        data = in.readAll();
    }
    if (QFile::exists(destination) && !QFile::remove(destination))
        throw std::runtime_error(("Cannot delete " + destination).toStdString());
    if (!haveSource)
        return false;
    data = ZQEnDecryptBytes(data, key);
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
        throw std::runtime_error(("Cannot write " + destination + ": " + out.errorString()).toStdString());
    return true;
}

// ---------------------------------------------------------------- MD5

namespace {

constexpr std::uint32_t kMd5T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// One row per round, used in turn by step number modulo 4.
constexpr int kMd5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must be from 1 to 31, as a shift by 32 is undefined; the table above stays within 4 to 23.
inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

} // namespace

TMd5Stream::TMd5Stream()
{
    Initialize();
    open(QIODevice::WriteOnly);
}

void TMd5Stream::Initialize()
{
    fA = 0x67452301;
    fB = 0xefcdab89;
    fC = 0x98badcfe;
    fD = 0x10325476;
    fBuffer.fill(0);
    fCount = 0;
    fBlocks = 0;
}

// Takes all bytes at once and never reports a partial write; message length does not matter, as
// whole blocks are digested on the way.
qint64 TMd5Stream::writeData(const char* data, qint64 len)
{
    for (qint64 i = 0; i < len; ++i)
        AddByte(static_cast<std::uint8_t>(data[i]));
    return len;
}

// fCount is between 0 and 63 on entry and on return. The padding in GetDigest also comes through
// here, so its last byte triggers the final block.
void TMd5Stream::AddByte(std::uint8_t b)
{
    fBuffer[static_cast<size_t>(fCount++)] = b;
    if (fCount == 64) {
        UpdateDigest();
        fCount = 0;
        ++fBlocks;
    }
}

void TMd5Stream::UpdateDigest()
{
    std::uint32_t x[16];
    // The words are put together low byte first by hand, which gives the same digest on any
    // machine.
    for (int i = 0; i < 16; ++i)
        x[i] = std::uint32_t(fBuffer[4 * i]) | (std::uint32_t(fBuffer[4 * i + 1]) << 8) |
               (std::uint32_t(fBuffer[4 * i + 2]) << 16) | (std::uint32_t(fBuffer[4 * i + 3]) << 24);
    std::uint32_t a = fA, b = fB, c = fC, d = fD;
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        std::uint32_t f;
        int g;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
            break;
        }
        // The old d is kept because the three assignments that follow overwrite it before it
        // becomes the new a.
        const std::uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kMd5T[i] + x[g], kMd5Shift[round][i % 4]);
        a = t;
    }
    fA += a;
    fB += b;
    fC += c;
    fD += d;
}

// Ends the message and resets the stream, so a second call gives the digest of an empty message.
TMd5Stream::Digest TMd5Stream::GetDigest()
{
    // Must be taken before the padding, because AddByte moves the counters it is computed from.
    const std::uint64_t bitCount = (fBlocks * 64 + static_cast<std::uint64_t>(fCount)) * 8;
    AddByte(0x80);
    // Fills up to the 8 length bytes. After 3 bytes the marker makes 4 and 52 zeros follow; after
    // 60 bytes the marker makes 61, so 3 zeros finish that block and 56 more go into a new one.
    while (fCount != 56)
        AddByte(0);
    for (int i = 0; i < 8; ++i)
        AddByte(static_cast<std::uint8_t>(bitCount >> (8 * i)));
    const Digest dg{fA, fB, fC, fD};
    Initialize();
    return dg;
}

// Gives the 16 raw bytes, each word low byte first, not hex digits.
QByteArray TMd5Stream::GetDigestString()
{
    const Digest dg = GetDigest();
    QByteArray out;
    for (std::uint32_t w : {dg.A, dg.B, dg.C, dg.D})
        for (int i = 0; i < 4; ++i)
            out.append(static_cast<char>((w >> (8 * i)) & 0xFF));
    return out;
}

// Hashes the code-page bytes, not the UTF-16 form, and returns 32 lower-case hex digits.
QString GetMD5(const QString& text)
{
    TMd5Stream s;
    s.write(vo::codepage::toBytes(text));
    return QString::fromLatin1(s.GetDigestString().toHex());
}
