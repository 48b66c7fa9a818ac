/*
 * Computes a one-byte check value and converts text to and from hexadecimal. The text functions go
 * through the code page conversion, so they work on its bytes and not on the UTF-16 units of the
 * QString.
 */
#include "foundation/gsmmaths.h"

#include "foundation/strfunc_text.h"
#include "platform/codepage/codepage.h"

std::uint8_t ZELTCRC(const QByteArray& bytes)
{
    std::uint8_t sums[4] = {0, 0, 0, 0};
    // Each sum wraps at 256. The bytes 1 2 3 4 5 give the sums 6 2 3 4, whose XOR is 3.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        sums[i % 4] = static_cast<std::uint8_t>(sums[i % 4] + static_cast<std::uint8_t>(bytes[i]));
    return sums[0] ^ sums[1] ^ sums[2] ^ sums[3];
}

std::uint8_t ZELTCRC(const QString& text) { return ZELTCRC(vo::codepage::toBytes(text)); }

QString hex2string(const QString& hex)
{
    QByteArray out;
    out.reserve(hex.size() / 2);
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2) {
        bool ok = false;
        const uint v = hex.mid(i, 2).toUInt(&ok, 16);
        // toUInt accepts a sign, so "+A" would otherwise pass as 10.
        if (!ok || hex[i] == u'+' || hex[i] == u'-')
            throw EConvertError(("'" + hex.mid(i, 2) + "' is not a valid hexadecimal pair").toStdString());
        out.append(static_cast<char>(v));
    }
    return vo::codepage::toText(out);
}

QString string2hex(const QString& text)
{
    return QString::fromLatin1(vo::codepage::toBytes(text).toHex().toUpper());
}
