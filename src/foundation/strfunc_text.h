#pragma once
// Token lists, padding and trimming, escaping for SQL, settings values and
// HTML, hexadecimal and bit displays, byte-order helpers, boolean and number
// texts. Field numbers and text positions are 1-based. Text that becomes bytes
// goes through the Windows-1252 code page.

#include <QByteArray>
#include <QChar>
#include <QString>

#include <cstdint>
#include <stdexcept>

class QIODevice;

// The conversion error: a text that is not the number it should be.
class EConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// ---- token lists
QString tokenvalue(const QString& text, const QString& separator, int n);
int notokens(const QString& text, const QString& separator);
int tokencount(const QString& text, const QString& separator);
QString tokenadd(const QString& list, const QString& value, const QString& separator, bool skipblank = false);
QString replacetoken(const QString& text, const QString& separator, const QString& value, int n);
QString deletetoken(const QString& text, const QString& separator, int n);
QString remblanktokens(const QString& text, const QString& separator);
int posX(const QString& part, const QString& text, int n);
int PosR(const QString& part, const QString& text);
QString blockstring(const QString& text, std::uint8_t blocklength, const QString& separator);
QString addreadchar(const QString& text, const QString& separator, std::uint8_t n, bool fromleft = true);
QString formattelno(const QString& text);

// ---- blank test, padding, trimming, character edits
bool empty(const QString& text);
QString padl(const QString& text, int width, QChar fill = QLatin1Char(' '));
QString padr(const QString& text, int width, QChar fill = QLatin1Char(' '));
QString right(const QString& text, int n);
QString snip(const QString& text, int n);
QString RTrim(const QString& text);
QString TrimChar(const QString& text, QChar c);
QString LTrimChar(const QString& text, QChar c);
QString rTrimChar(const QString& text, QChar c);
QString DeleteRepeatedChar(const QString& text, QChar c);
QString RemChar(const QString& text, const QString& set);
QString RemInvalidChar(const QString& text, const QString& set);
QString changeChar(const QString& text, const QString& part, const QString& replacement);

// ---- escaping
QString checkstring(const QString& text);
// Apostrophes doubled once (already doubled ones count once); with html each
// apostrophe is written "%27" instead.
QString convertapos(const QString& text, bool html = false);
QString checkhtmlstring(const QString& text);
QString convertabackslash(const QString& text);

// ascipack / asciunpack report failure through ok: the result is then empty
// and error (when given) holds "Error with string : " and the reason, for the
// fault log.
QString ascipack(const QString& text, bool alsospace = false, bool* ok = nullptr, QString* error = nullptr);
QString asciunpack(const QString& text, bool* ok = nullptr, QString* error = nullptr);
// Throw EConvertError on failure.
QString SQLstrip(const QString& text, bool alsospace = false);
QString SQLUnstrip(const QString& text);
QString URLEncode(const QString& text);
// Scrambles or unscrambles text in place; applying it twice gives the text back,
// except that without raw a NUL comes back as character 128 and a byte that
// scrambles to 128 comes back as the key byte (see EncryptStringKeeps).
void EncryptString(QString& text, bool oldtable = false, bool raw = false);
// True when the scramble without raw gives every byte of the text back, NULs
// aside: no byte XOR its key byte is 0x80.
bool EncryptStringKeeps(const QString& text, bool oldtable = false);
// The same scramble and test on a text already turned into its Windows-1252 bytes.
void EncryptBytes(QByteArray& bytes, bool oldtable = false, bool raw = false);
bool EncryptBytesKeeps(const QByteArray& bytes, bool oldtable = false);

// ---- hexadecimal, bit and byte helpers
QString txt2hexdisplay(const QString& text, bool brackets = false);
QString txt2hexdisplay(const QByteArray& bytes, qsizetype start, qsizetype count, bool brackets);
QString txt2hexdisplay(QIODevice* stream, qint64 start, qint64 count, bool brackets);
QString ex_changeextchar(const QString& text, bool bracketall = false);
QString hexblock2txtval(const QString& text);
QString hexstr2hexval(const QString& text);
QString hextobit(const QString& hex);
QString char2bit(const QString& text);
QString bit2char(const QString& bits);
std::uint64_t bit2num(const QString& bits);
QString int2strval(std::int64_t value, std::uint8_t width, bool littleendian = false);
std::uint16_t bytes2word(const QByteArray& bytes);
std::uint32_t bytes2cardinal(const QByteArray& bytes);
std::uint16_t endianword(std::uint16_t value);
std::uint32_t endiancardinal(std::uint32_t value);
std::int64_t endianint64(std::int64_t value);
std::uint32_t str2cardinal(const QString& text);

// ---- booleans and numbers
QString bool2num(bool value);
std::uint8_t bool2byte(bool value);
QString bool2txt(bool value);
bool txt2bool(const QString& text);
bool num2bool(std::uint8_t value);
bool isnumeric(const QString& text);
bool ishexadecimal(const QString& text);
std::int32_t r2p(std::int32_t base, std::int32_t exponent);
std::int64_t r642p(std::int64_t base, std::int64_t exponent);
double decimalplaceval(double value, std::uint8_t places);
int noofdecimals(double value);
QString iffunc(bool condition, const QString& a, const QString& b);
std::int64_t iffunc(bool condition, std::int64_t a, std::int64_t b);
QString bit2size(std::uint64_t bytes);
