// The Windows-1252 codec, the road of every text that becomes bytes.
// Checks:
// - bytes -> text -> bytes gives the same bytes, one character per byte;
// - the input read as UTF-16 -> bytes -> text: each character that has a byte
//   of its own comes back unchanged; for a text without surrogates the byte
//   count is the character count;
// - representable() agrees with byteFromChar() (only '?' itself maps to '?').
#include "fuzzcheck.h"

#include "platform/codepage/codepage.h"

using namespace vo::codepage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray in = fuzz::bytes(data, size);
    const QString text = toText(in);
    FUZZ_CHECK(text.size() == in.size(), "one character per byte");
    FUZZ_CHECK(toBytes(text) == in, "bytes survive the round trip");

    const QString wide = fuzz::utf16(data, size);
    const QByteArray b = toBytes(wide);
    bool surrogates = false;
    for (QChar c : wide)
        surrogates = surrogates || c.isSurrogate();
    if (!surrogates) {
        FUZZ_CHECK(b.size() == wide.size(), "one byte per character");
        const QString back = toText(b);
        for (qsizetype i = 0; i < wide.size(); ++i) {
            const QChar c = wide.at(i);
            const bool own = representable(c);
            FUZZ_CHECK(own == (byteFromChar(c) != '?' || c == QLatin1Char('?')), "representable agrees");
            FUZZ_CHECK(back.at(i) == (own ? c : QLatin1Char('?')), "a character comes back or as '?'");
        }
    }
    return 0;
}
