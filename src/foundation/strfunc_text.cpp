/*
 * Provides the text helpers: token lists cut by a separator, trimming and padding, escapes for
 * SQL, HTML and URLs, a keyed XOR scramble, and hexadecimal, bit and number texts. The escapes,
 * the scramble and the hex displays turn the text into bytes with vo::codepage and work on those,
 * so they count code page bytes and not UTF-16 units; URLEncode is the exception and uses UTF-8.
 * Token numbers and the positions from posX and PosR start at 1. Malformed hex, bit or integer
 * text raises EConvertError by way of notInteger, while ascipack and asciunpack report failure
 * through their ok and error pointers. No function keeps state between calls.
 */
#include "foundation/strfunc_text.h"

#include "platform/codepage/codepage.h"

#include <QIODevice>
#include <QUrl>
#include <QtEndian>

#include <cmath>

namespace {

// Marks an escaped byte and is followed by two hex digits. Each caller of escapeBytes must also
// escape 0x7F itself, otherwise unescapeBytes would take a literal one for the start of an escape.
const QChar kEscape(0x7F);

bool isTrimmable(QChar c)
{
    // Differs from QString::trimmed: the null character counts as trimmable, while Unicode spaces
    // such as the no-break space do not.
    return c.unicode() <= 32;
}

// Trim as the system has always done it: spaces and control characters off
// both ends.
QString trimControl(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isTrimmable(text.at(b)))
        ++b;
    while (e > b && isTrimmable(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

QString hex2(unsigned v)
{
    return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

[[noreturn]] void notInteger(const QString& text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
}

// The byte a pair of hex digits (one digit allowed) stands for.
unsigned char hexByte(const QString& digits)
{
    // The limit of two digits keeps the value within 0 to 255, so the cast at the end loses
    // nothing. "1F" gives 1 * 16 + 15 = 31, and a lone "A" gives 10.
    if (digits.isEmpty() || digits.size() > 2)
        notInteger(QLatin1Char('$') + digits);
    int v = 0;
    for (QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            notInteger(QLatin1Char('$') + digits);
        v = v * 16 + d;
    }
    return static_cast<unsigned char>(v);
}

QString bits8(unsigned char b)
{
    // The highest bit comes first: 5 becomes "00000101".
    QString out(8, QLatin1Char('0'));
    for (int i = 0; i < 8; ++i) {
        if (b & (0x80 >> i))
            out[i] = QLatin1Char('1');
    }
    return out;
}

std::uint64_t bitsValue(const QString& bits)
{
    // Takes a text of any length. An empty one gives 0, and beyond 64 digits the leading ones are
    // shifted out, leaving the value of the last 64.
    std::uint64_t v = 0;
    for (QChar c : bits) {
        if (c != QLatin1Char('0') && c != QLatin1Char('1'))
            notInteger(bits);
        v = (v << 1) | (c == QLatin1Char('1') ? 1 : 0);
    }
    return v;
}

// Escapes every byte for which mustEscape holds as the marker and two hex digits.
template <typename Pred> QString escapeBytes(const QString& text, Pred mustEscape)
{
    const QByteArray bytes = vo::codepage::toBytes(text);
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // A tab, for example, becomes the marker followed by "09". The digits are always two,
        // which lets unescapeBytes skip a fixed length.
        if (mustEscape(b)) {
            out += kEscape;
            out += hex2(b);
        } else {
            out += vo::codepage::charFromByte(b);
        }
    }
    return out;
}

// Reverses escapeBytes; throws EConvertError on a marker without two hex digits.
QString unescapeBytes(const QString& text)
{
    const QByteArray bytes = vo::codepage::toBytes(text);
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes.at(i)) != 0x7F) {
            out += bytes.at(i);
            continue;
        }
        // mid returns fewer than two bytes near the end of the data. The length is tested here
        // because hexByte would accept a single digit, and a cut-off escape must be refused.
        const QString digits = vo::codepage::toText(bytes.mid(i + 1, 2));
        if (digits.size() != 2)
            notInteger(QLatin1Char('$') + digits);
        out += char(hexByte(digits));
        i += 2;
    }
    return vo::codepage::toText(out);
}

// Runs fn and turns a std::exception into a false ok, a message and an empty result. Both pointers
// may be null. As an empty input also gives an empty result, only ok or error tells the two cases
// apart.
template <typename Fn> QString reportingFailure(Fn fn, bool* ok, QString* error)
{
    try {
        QString r = fn();
        if (ok)
            *ok = true;
        if (error)
            error->clear();
        return r;
    } catch (const std::exception& e) {
        if (ok)
            *ok = false;
        if (error)
            *error = QStringLiteral("Error with string : ") + QString::fromStdString(e.what());
        return QString();
    }
}

QStringList splitTokens(const QString& text, const QString& separator)
{
    // QString::split with an empty separator would cut between all characters; here the whole text
    // is one token. An empty text also gives one token, an empty one, so the list always has at
    // least one entry.
    if (separator.isEmpty())
        return QStringList{text};
    return text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

QString hexDisplay(const QByteArray& bytes, bool brackets)
{
    QStringList parts;
    parts.reserve(bytes.size());
    for (char ch : bytes) {
        const QString h = hex2(static_cast<unsigned char>(ch));
        parts.append(brackets ? QLatin1Char('[') + h + QLatin1Char(']') : h);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

// ---- token lists

QString tokenvalue(const QString& text, const QString& separator, int n)
{
    if (n < 1)
        return QString();
    // Token 2 of "a;b;c" is "b". A number past the end and an empty token both give an empty text;
    // tokencount tells them apart.
    const QStringList fields = splitTokens(text, separator);
    return n <= fields.size() ? fields.at(n - 1) : QString();
}

int notokens(const QString& text, const QString& separator)
{
    // Differs from tokencount only for a blank text without a separator, which has 0 tokens here
    // and 1 there. A separator always counts: ";" has two tokens in both.
    const int separators = int(splitTokens(text, separator).size()) - 1;
    if (separators > 0)
        return separators + 1;
    return empty(text) ? 0 : 1;
}

int tokencount(const QString& text, const QString& separator)
{
    return int(splitTokens(text, separator).size());
}

QString tokenadd(const QString& list, const QString& value, const QString& separator, bool skipblank)
{
    if (skipblank && empty(value))
        return list;
    // No separator is put behind a blank list, so a blank value added first leaves no token of its
    // own: adding "" and then "b" gives "b", not ";b".
    return empty(list) ? list + value : list + separator + value;
}

QString replacetoken(const QString& text, const QString& separator, const QString& value, int n)
{
    const int c = notokens(text, separator);
    // The token just past the last one can still be set, which appends it below. Further out the
    // result is an empty text, not the unchanged list.
    if (n > c + 1)
        return QString();
    if (n < 1 || separator.isEmpty())
        return n == 1 ? value : text;
    // The first token has no separator in front of it, so the general cut below, which looks for
    // the (n-1)-th one, cannot serve it.
    if (n == 1) {
        const qsizetype p = text.indexOf(separator);
        return p < 0 ? value : value + text.mid(p);
    }
    if (n == c + 1)
        return text + separator + value;
    // Up to and including the (n-1)-th separator, then the value, then the rest
    // from the n-th separator on.
    const int before = posX(separator, text, n - 1);
    // For "a;b;c" and n = 2, before is 2 and after is 4: "a;" is kept, the value follows, and the
    // rest is ";c". For the last token after is 0 and nothing follows the value.
    const int after = posX(separator, text, n);
    QString out = text.left(before - 1 + separator.size()) + value;
    if (after > 0)
        out += text.mid(after - 1);
    return out;
}

QString deletetoken(const QString& text, const QString& separator, int n)
{
    const QStringList fields = splitTokens(text, separator);
    if (n < 1 || fields.size() < n)
        return text;
    QString out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i == n - 1)
            continue;
        // A separator is added only once out holds something other than spaces, so blank tokens at
        // the front leave no separator behind: deleting token 3 of ";b;c" gives "b".
        if (!empty(out))
            out += separator;
        out += fields.at(i);
    }
    return out;
}

QString remblanktokens(const QString& text, const QString& separator)
{
    QStringList kept;
    for (const QString& f : splitTokens(text, separator)) {
        // Tokens of spaces alone go as well: "a; ;b" becomes "a;b".
        if (!empty(f))
            kept.append(f);
    }
    return kept.join(separator);
}

int posX(const QString& part, const QString& text, int n)
{
    if (part.isEmpty() || n < 1)
        return 0;
    // Starting one part length before the text makes the first search begin at 0. Each later
    // search begins behind the previous match, so matches never overlap: the second "aa" in "aaaa"
    // is at position 3.
    qsizetype p = -part.size();
    for (int i = 0; i < n; ++i) {
        p = text.indexOf(part, p + part.size());
        if (p < 0)
            return 0;
    }
    return int(p + 1);
}

int PosR(const QString& part, const QString& text)
{
    if (part.isEmpty())
        return 0;
    return int(text.lastIndexOf(part) + 1);
}

QString blockstring(const QString& text, std::uint8_t blocklength, const QString& separator)
{
    if (blocklength == 0)
        return text;
    QStringList blocks;
    // The last block may be shorter: "ABCDE" in blocks of 2 with "-" gives "AB-CD-E".
    for (qsizetype i = 0; i < text.size(); i += blocklength)
        blocks.append(text.mid(i, blocklength));
    return blocks.join(separator);
}

QString addreadchar(const QString& text, const QString& separator, std::uint8_t n, bool fromleft)
{
    if (n == 0)
        return text;
    QString out;
    const qsizetype len = text.size();
    for (qsizetype i = 0; i < len; ++i) {
        out += text.at(i);
        // Counts the characters between this gap and the chosen end. With "," and n = 3, "1234567"
        // becomes "123,456,7" from the left and "1,234,567" from the right. The test on i + 1
        // prevents a separator after the last character.
        const qsizetype done = fromleft ? i + 1 : len - i - 1;
        if (i + 1 < len && done % n == 0)
            out += separator;
    }
    return out;
}

QString formattelno(const QString& text)
{
    if (text.size() <= 4)
        return text;
    // Groups are formed from the right, four digits and then three: "1234567890" becomes "123 456
    // 7890", and "12345" becomes "1 2345".
    const QString last = text.right(4);
    const QString rest = text.left(text.size() - 4);
    if (rest.size() > 3)
        return rest.left(rest.size() - 3) + QLatin1Char(' ') + rest.right(3) + QLatin1Char(' ') + last;
    return rest + QLatin1Char(' ') + last;
}

// ---- blank test, padding, trimming, character edits

bool empty(const QString& text)
{
    // Only the space counts as blank. A text holding a tab or a line break is not empty here,
    // although trimControl would strip it to nothing. The token functions rely on this meaning.
    for (QChar c : text) {
        if (c != QLatin1Char(' '))
            return false;
    }
    return true;
}

QString padl(const QString& text, int width, QChar fill)
{
    if (width <= 0)
        return QString();
    // The last argument cuts a longer text to the width, and the cut keeps the front: "12345" at
    // width 3 gives "123", not "345". padr cuts the same way.
    return text.rightJustified(width, fill, true);
}

QString padr(const QString& text, int width, QChar fill)
{
    if (width <= 0)
        return QString();
    return text.leftJustified(width, fill, true);
}

QString right(const QString& text, int n)
{
    // QString::right returns the whole text for a negative count, so the guard is what makes it
    // empty. snip raises a negative count to 0 for the same reason.
    if (n <= 0)
        return QString();
    return text.right(n);
}

QString snip(const QString& text, int n)
{
    if (n < 0)
        n = 0;
    return text.size() > n ? text.left(n) : text;
}

QString RTrim(const QString& text)
{
    qsizetype e = text.size();
    // Takes off spaces and null characters only; tabs and line breaks at the end stay.
    while (e > 0 && (text.at(e - 1) == QLatin1Char(' ') || text.at(e - 1).unicode() == 0))
        --e;
    return text.left(e);
}

QString TrimChar(const QString& text, QChar c)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text.at(b) == c)
        ++b;
    while (e > b && text.at(e - 1) == c)
        --e;
    return text.mid(b, e - b);
}

QString LTrimChar(const QString& text, QChar c)
{
    const QString t = trimControl(text);
    qsizetype b = 0;
    while (b < t.size() && t.at(b) == c)
        ++b;
    // A text made up of c alone keeps one of them, so stripping zeros turns "0012" into "12" but
    // "000" into "0". rTrimChar has no such rule and returns an empty text.
    if (b == t.size() && b > 0)
        return QString(c);
    return t.mid(b);
}

QString rTrimChar(const QString& text, QChar c)
{
    const QString t = trimControl(text);
    qsizetype e = t.size();
    while (e > 0 && t.at(e - 1) == c)
        --e;
    return t.left(e);
}

QString DeleteRepeatedChar(const QString& text, QChar c)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == c && !out.isEmpty() && out.back() == c)
            continue;
        out += text.at(i);
    }
    return out;
}

QString RemChar(const QString& text, const QString& set)
{
    QString out;
    // Spaces and control characters at both ends go even when set does not name them.
    for (QChar c : trimControl(text)) {
        if (!set.contains(c))
            out += c;
    }
    return out;
}

QString RemInvalidChar(const QString& text, const QString& set)
{
    QString out;
    for (QChar c : text) {
        // Here set lists the characters to keep, the reverse of its role in RemChar, and the ends
        // are not trimmed.
        if (set.contains(c))
            out += c;
    }
    return out;
}

QString changeChar(const QString& text, const QString& part, const QString& replacement)
{
    if (part.isEmpty())
        return text;
    QString out = text;
    // A replacement holding the part would be found again without end: replace
    // each occurrence once instead.
    if (replacement.contains(part))
        return out.replace(part, replacement);
    // Replacing may join a new occurrence across the edit, never before it, so
    // the search resumes just in front of the edit rather than at the start.
    qsizetype p = out.indexOf(part);
    // Repeats until no occurrence is left, unlike a single replace: four spaces, with two replaced
    // by one, shrink to three, two and then one. A new occurrence can begin at most part.size() -
    // 1 characters before the edit, which is how far the search steps back.
    while (p >= 0) {
        out.replace(p, part.size(), replacement);
        p = out.indexOf(part, qMax<qsizetype>(0, p - part.size() + 1));
    }
    return out;
}

// ---- escaping

QString convertapos(const QString& text, bool html)
{
    const QString apos(QLatin1Char('\''));
    const QString doubled = QStringLiteral("''");
    QString t = text;
    // Pairs are first reduced to single apostrophes so that text already doubled is not doubled
    // again: "it's" and "it''s" both end as "it''s", or as "it%27s" for html.
    if (t.contains(doubled))
        t = t.split(doubled).join(apos);
    return t.split(apos).join(html ? QStringLiteral("%27") : doubled);
}

QString checkstring(const QString& text)
{
    // A blank text becomes one space, so the result is never empty.
    if (empty(text))
        return QStringLiteral(" ");
    return text.contains(QLatin1Char('\'')) ? convertapos(text) : text;
}

QString convertabackslash(const QString& text)
{
    QString t = text;
    return t.replace(QLatin1Char('\\'), QStringLiteral("%5C"));
}

QString checkhtmlstring(const QString& text)
{
    if (empty(text))
        return QStringLiteral(" ");
    QString t = text;
    if (t.contains(QLatin1Char('\'')))
        t = convertapos(t, true);
    if (t.contains(QLatin1Char('\\')))
        t = convertabackslash(t);
    return t;
}

QString ascipack(const QString& text, bool alsospace, bool* ok, QString* error)
{
    return reportingFailure(
        [&] {
            // Bytes 33 to 126 pass unchanged, and the space too unless alsospace is set. A line
            // feed becomes the marker and "0A".
            return escapeBytes(
                text, [alsospace](unsigned char b) { return b < 32 || b > 126 || (alsospace && b == 32); });
        },
        ok, error);
}

QString asciunpack(const QString& text, bool* ok, QString* error)
{
    return reportingFailure([&] { return unescapeBytes(text); }, ok, error);
}

QString SQLstrip(const QString& text, bool alsospace)
{
    // 34, 39 and 92 are the double quote, the apostrophe and the backslash. The two forms differ
    // in more than the space: this one leaves bytes from 128 up as they are, the other escapes
    // them. Both escape 127, the marker, and SQLUnstrip reads the output of either.
    if (alsospace)
        return escapeBytes(
            text, [](unsigned char b) { return b <= 32 || b == 34 || b == 39 || b == 92 || b == 127; });
    return escapeBytes(text,
                       [](unsigned char b) { return b < 32 || b == 34 || b == 39 || b == 92 || b >= 127; });
}

QString SQLUnstrip(const QString& text)
{
    try {
        return unescapeBytes(text);
    } catch (const std::exception& e) {
        throw EConvertError(std::string("SQLUNSTRIP ") + e.what());
    }
}

QString URLEncode(const QString& text)
{
    // Letters, digits and "-._~" stay as they are and every other UTF-8 byte becomes "%" and two
    // hex digits, so a space turns into "%20" and not "+".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

namespace {
// Key table of EncryptString: bytes 0-7 the old table, 8-15 the current one.
// This is obfuscation shared with the service, not protection; both sides must
// hold the same bytes. No key table makes the zero-avoiding scramble lossless:
// for every key byte k the byte k XOR 0x80 scrambles to 0x80, which the second
// pass reads as a zero and so gives back k instead (see EncryptStringKeeps).
constexpr unsigned char kMasterKeyTable[16] = {0x5A, 0x13, 0x6E, 0x29, 0x47, 0x71, 0x0C, 0x38,
                                               0x2B, 0x64, 0x1F, 0x53, 0x7A, 0x06, 0x4D, 0x35};

// The result points at eight bytes, so callers must mask their index with 7 to stay in the chosen
// half.
const unsigned char* keyOf(bool oldtable) { return kMasterKeyTable + (oldtable ? 0 : 8); }
} // namespace

bool EncryptBytesKeeps(const QByteArray& bytes, bool oldtable)
{
    const unsigned char* key = keyOf(oldtable);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    // Uses the same key index as EncryptBytes, where byte 0 meets key byte 1. The two loops must
    // change together, or this test would look at the wrong key byte. It concerns the
    // zero-avoiding mode; with raw set the XOR undoes itself for every byte.
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i)
        if ((p[i] ^ key[(i + 1) & 7]) == 0x80)
            return false;
    return true;
}

bool EncryptStringKeeps(const QString& text, bool oldtable)
{
    return EncryptBytesKeeps(vo::codepage::toBytes(text), oldtable);
}

void EncryptBytes(QByteArray& bytes, bool oldtable, bool raw)
{
    const unsigned char* key = keyOf(oldtable);
    // data() gives this array its own copy of the bytes if they are shared, so other QByteArray
    // copies keep the old content.
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i) {
        unsigned char b = p[i];
        // Without raw, 128 stands for zero on the way in and out, so the result holds no zero
        // byte. A byte equal to its key byte gives 0 and is stored as 128; the second pass reads
        // 128 as 0 and gets the key byte, which is the original, back. Scrambling and unscrambling
        // are the same call with the same flags.
        if (!raw && b == 128)
            b = 0;
        b ^= key[(i + 1) & 7];
        if (!raw && b == 0)
            b = 128;
        p[i] = b;
    }
}

void EncryptString(QString& text, bool oldtable, bool raw)
{
    QByteArray bytes = vo::codepage::toBytes(text);
    EncryptBytes(bytes, oldtable, raw);
    text = vo::codepage::toText(bytes);
}

// ---- hexadecimal, bit and byte helpers

QString txt2hexdisplay(const QString& text, bool brackets)
{
    return hexDisplay(vo::codepage::toBytes(text), brackets);
}

QString txt2hexdisplay(const QByteArray& bytes, qsizetype start, qsizetype count, bool brackets)
{
    if (start < 0)
        start = 0;
    if (start >= bytes.size())
        return QString();
    // A count of 0 or less, or one past the end, means everything up to the end: with 10 bytes,
    // start 8 and count 5 show the last two. Comparing with the bytes left avoids adding start and
    // count, which could overflow.
    const qsizetype avail = bytes.size() - start;
    return hexDisplay(bytes.mid(start, count <= 0 || count > avail ? avail : count), brackets);
}

QString txt2hexdisplay(QIODevice* stream, qint64 start, qint64 count, bool brackets)
{
    if (!stream)
        return QString();
    // The caller's position is put back afterwards, also when the seek to start fails; the display
    // is then empty.
    const qint64 saved = stream->pos();
    QByteArray bytes;
    if (stream->seek(qMax<qint64>(0, start))) {
        const qint64 avail = stream->size() - stream->pos();
        bytes = stream->read(count <= 0 || count > avail ? qMax<qint64>(0, avail) : count);
    }
    stream->seek(saved);
    return hexDisplay(bytes, brackets);
}

QString ex_changeextchar(const QString& text, bool bracketall)
{
    QString out;
    for (QChar c : text) {
        const ushort u = c.unicode();
        // Characters outside 0 to 127 and control characters are shown by their code page byte in
        // hex. 127 itself is not among them and is shown as it stands.
        const bool ext = u < 32 || u > 127;
        if (!ext && !bracketall) {
            out += c;
            continue;
        }
        // Keeps a bracket apart from the text before it without doubling the space that the
        // previous bracket left: a tab between A and B gives "A [09] B". A bracket at the end
        // leaves its trailing space in the result.
        if (!out.isEmpty() && !out.endsWith(QLatin1Char(' ')))
            out += QLatin1Char(' ');
        out += QLatin1Char('[');
        out += ext ? hex2(vo::codepage::byteFromChar(c)) : QString(c);
        out += QStringLiteral("] ");
    }
    return out;
}

QString hexblock2txtval(const QString& text)
{
    const QString src = vo::codepage::toText(vo::codepage::toBytes(text));
    qsizetype len = src.size();
    // Only spaces at the end are dropped. Those between blocks are ordinary characters and appear
    // in the result.
    while (len > 0 && src.at(len - 1) == QLatin1Char(' '))
        --len;
    const QString rest = src.left(len);
    QByteArray out;
    qsizetype i = 0;
    while (i < rest.size()) {
        const QChar c = rest.at(i);
        if (c != QLatin1Char('[')) {
            out += char(vo::codepage::byteFromChar(c));
            ++i;
            continue;
        }
        const qsizetype close = rest.indexOf(QLatin1Char(']'), i);
        if (close < 0) {
            // An open bracket without its close: the rest is kept as it stands.
            out += vo::codepage::toBytes(rest.mid(i));
            break;
        }
        const QString block = rest.mid(i, close - i + 1);
        i = close + 1;
        if (block.size() < 2)
            continue;
        // One character between the brackets, or one followed by a space, stands for itself;
        // otherwise the first two are hex digits. So "[4]" gives the character 4, while "[41]"
        // gives the byte 0x41, which is "A".
        if (block.size() == 3 || (block.size() > 2 && block.at(2) == QLatin1Char(' ')))
            out += char(vo::codepage::byteFromChar(block.at(1)));
        else // an empty block "[]" holds no byte and is refused like any other that is not hexadecimal
            out += char(hexByte(block.mid(1, 2)));
    }
    return vo::codepage::toText(out);
}

QString hexstr2hexval(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char(' '));
    QByteArray out;
    // Pairs are taken from the left, so an odd last digit becomes a byte of its own: "414" gives
    // 0x41 and 0x04. hextobit pads at the front instead.
    for (qsizetype i = 0; i < t.size(); i += 2)
        out += char(hexByte(t.mid(i, 2)));
    return vo::codepage::toText(out);
}

QString hextobit(const QString& hex)
{
    // The leading zero keeps the value of an odd number of digits: "1F3" is read as 01 F3 and
    // gives "0000000111110011".
    const QString t = hex.size() % 2 ? QLatin1Char('0') + hex : hex;
    QString out;
    for (qsizetype i = 0; i < t.size(); i += 2)
        out += bits8(hexByte(t.mid(i, 2)));
    return out;
}

QString char2bit(const QString& text)
{
    if (text.isEmpty())
        return QString();
    return bits8(vo::codepage::byteFromChar(text.at(0)));
}

QString bit2char(const QString& bits)
{
    // Only the first eight digits count, and a shorter text is filled with zeros on the left:
    // "101" is read as "00000101" and gives byte 5.
    const QString t = padl(trimControl(bits).left(8), 8, QLatin1Char('0'));
    return QString(vo::codepage::charFromByte(static_cast<unsigned char>(bitsValue(t))));
}

std::uint64_t bit2num(const QString& bits)
{
    QString t = trimControl(bits);
    if (t.size() % 8)
        t = QString(8 - t.size() % 8, QLatin1Char('0')) + t;
    return bitsValue(t);
}

QString int2strval(std::int64_t value, std::uint8_t width, bool littleendian)
{
    // The cast gives a negative value its two's complement digits, so -1 becomes sixteen F and
    // thus eight bytes. width counts hex digits, not bytes, and never shortens: 258 with width 8
    // is "00000102", stored as 00 00 01 02, or as 02 01 00 00 with littleendian.
    QString hex = QString::number(static_cast<quint64>(value), 16).toUpper();
    if (hex.size() < width)
        hex = QString(width - hex.size(), QLatin1Char('0')) + hex;
    if (hex.size() % 2)
        hex = QLatin1Char('0') + hex;
    QString out;
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        const QChar c = vo::codepage::charFromByte(hexByte(hex.mid(i, 2)));
        if (littleendian)
            out.prepend(c);
        else
            out += c;
    }
    return out;
}

std::uint16_t bytes2word(const QByteArray& bytes)
{
    // The first byte is the lowest: 02 01 gives 0x0102 = 258. Missing bytes count as zero and
    // bytes after the second are ignored.
    std::uint16_t v = 0;
    for (int i = 0; i < 2 && i < bytes.size(); ++i)
        v |= std::uint16_t(static_cast<unsigned char>(bytes.at(i))) << (8 * i);
    return v;
}

std::uint32_t bytes2cardinal(const QByteArray& bytes)
{
    std::uint32_t v = 0;
    // Widening to 32 unsigned bits before the shift matters for the fourth byte: as a signed int,
    // a value of 128 or more shifted by 24 would not fit.
    for (int i = 0; i < 4 && i < bytes.size(); ++i)
        v |= std::uint32_t(static_cast<unsigned char>(bytes.at(i))) << (8 * i);
    return v;
}

std::uint16_t endianword(std::uint16_t value)
{
    // Swaps on every host, whatever its own byte order: 0x0102 becomes 0x0201, and a second call
    // restores it.
    return qbswap(value);
}
std::uint32_t endiancardinal(std::uint32_t value)
{
    return qbswap(value);
}
std::int64_t endianint64(std::int64_t value)
{
    return qbswap(value);
}

std::uint32_t str2cardinal(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    // Parsed as a signed 64-bit number so that -1 or 4294967296 arrives whole and gets the range
    // message instead of wrapping. "$FF", "0xFF" and "255" all give 255.
    qint64 v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    if (!ok)
        notInteger(text);
    if (v < 0 || v > 4294967295LL)
        throw EConvertError(
            (QLatin1Char('"') + text + QStringLiteral("\" is not within range of Cardinal data type"))
                .toStdString());
    return static_cast<std::uint32_t>(v);
}

// ---- booleans and numbers

QString bool2num(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}
std::uint8_t bool2byte(bool value)
{
    return value ? 1 : 0;
}
QString bool2txt(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool txt2bool(const QString& text)
{
    // The text is not trimmed, and whatever is not listed counts as false, " true" with its
    // leading space included.
    return text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ||
           text.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

bool num2bool(std::uint8_t value)
{
    return value != 0;
}

namespace {
// Tests the characters, not the form of a number: "1-2.+" passes as numeric. A blank text fails,
// and so does a space between digits.
bool allOf(const QString& text, QLatin1String set)
{
    if (empty(text))
        return false;
    for (QChar c : text) {
        if (!QString(set).contains(c))
            return false;
    }
    return true;
}
} // namespace

bool isnumeric(const QString& text)
{
    return allOf(text, QLatin1String("0123456789.-+"));
}
bool ishexadecimal(const QString& text)
{
    return allOf(text, QLatin1String("0123456789ABCDEFabcdef"));
}

std::int32_t r2p(std::int32_t base, std::int32_t exponent)
{
    std::uint32_t r = 1; // wraps like the 32-bit original instead of overflowing
    // An exponent of 0 or less skips the loop and gives 1; r642p does the same.
    for (std::int32_t i = 0; i < exponent; ++i)
        r *= static_cast<std::uint32_t>(base);
    return static_cast<std::int32_t>(r);
}

std::int64_t r642p(std::int64_t base, std::int64_t exponent)
{
    std::uint64_t r = 1;
    for (std::int64_t i = 0; i < exponent; ++i)
        r *= static_cast<std::uint64_t>(base);
    return static_cast<std::int64_t>(r);
}

double decimalplaceval(double value, std::uint8_t places)
{
    const double scale = std::pow(10.0, places);
    const double whole = std::trunc(value);
    // Only the fraction is scaled, which keeps large whole parts out of the multiplication.
    // nearbyint rounds halves to the even neighbour in the default rounding mode: to two places
    // 2.125 gives 2.12 and 2.375 gives 2.38.
    return whole + std::nearbyint((value - whole) * scale) / scale;
}

int noofdecimals(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Digits after the point of the 15-significant-digit text, counted as if
    // it were written without an exponent.
    const QString g = QString::number(value, 'g', 15);
    // 0.00000015 is written "1.5e-07": one digit after the point and exponent -7 make 1 + 7 = 8
    // decimals. For "1.5e+20" the difference is negative and qMax turns it into 0.
    const qsizetype e = g.indexOf(QLatin1Char('e'));
    const QString mantissa = e < 0 ? g : g.left(e);
    const int exponent = e < 0 ? 0 : g.mid(e + 1).toInt();
    const qsizetype dot = mantissa.indexOf(QLatin1Char('.'));
    const int frac = dot < 0 ? 0 : int(mantissa.size() - dot - 1);
    return qMax(0, frac - exponent);
}

QString iffunc(bool condition, const QString& a, const QString& b)
{
    return condition ? a : b;
}
std::int64_t iffunc(bool condition, std::int64_t a, std::int64_t b)
{
    return condition ? a : b;
}

QString bit2size(std::uint64_t bytes)
{
    const double n = double(bytes);
    // The steps are powers of 1000, not 1024: 1500 gives "1.500K". The unit is chosen before
    // rounding, so 999999999 reads "1000.000MB", and from 1000000000 up everything stays in GB.
    if (bytes < 1000ULL)
        return QString::number(n, 'f', 3);
    if (bytes < 1000000ULL)
        return QString::number(n / 1e3, 'f', 3) + QLatin1Char('K');
    if (bytes < 1000000000ULL)
        return QString::number(n / 1e6, 'f', 3) + QStringLiteral("MB");
    return QString::number(n / 1e9, 'f', 3) + QStringLiteral("GB");
}
