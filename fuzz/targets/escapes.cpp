// Escaped texts (character 127 and two hexadecimal digits for one byte) and the
// hexadecimal and bit readers. The input is read as UTF-16 text.
// Checks:
// - asciunpack and SQLUnstrip of any text: no fault other than their reported
//   failure (ok false with an empty result; EConvertError);
// - ascipack / SQLstrip, both variants, then asciunpack / SQLUnstrip give the
//   text back, as its Windows-1252 form (characters without a byte become "?");
// - the hexadecimal and bit readers take any text without fault.
#include "fuzzcheck.h"

#include "foundation/strfunc.h"
#include "platform/codepage/codepage.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = fuzz::utf16(data, size);
    const QString plain = vo::codepage::toText(vo::codepage::toBytes(text));

    bool ok = true;
    QString error;
    const QString un = asciunpack(text, &ok, &error);
    FUZZ_CHECK(ok || (un.isEmpty() && !error.isEmpty()), "a failed asciunpack is empty and says why");
    try {
        SQLUnstrip(text);
    } catch (const EConvertError&) {
    }

    for (bool alsospace : {false, true}) {
        const QString packed = ascipack(plain, alsospace, &ok);
        FUZZ_CHECK(ok, "ascipack takes any text");
        FUZZ_CHECK(asciunpack(packed, &ok) == plain && ok, "ascipack round trip");
        QString stripped;
        try {
            stripped = SQLstrip(plain, alsospace);
        } catch (const EConvertError&) {
            FUZZ_CHECK(false, "SQLstrip takes any text");
        }
        FUZZ_CHECK(SQLUnstrip(stripped) == plain, "SQLstrip round trip");
        for (QChar c : stripped)
            FUZZ_CHECK(c != QLatin1Char('\'') && c != QLatin1Char('"') && c != QLatin1Char('\\'),
                       "no quote or backslash left for SQL");
    }

    try {
        hexblock2txtval(text);
        hexstr2hexval(text);
        hextobit(text.left(64));
        bit2char(text);
        bit2num(text.left(64));
        str2cardinal(text);
        ishexadecimal(text);
        isnumeric(text);
        txt2hexdisplay(text, true);
        ex_changeextchar(text, true);
    } catch (const EConvertError&) {
    }
    return 0;
}
