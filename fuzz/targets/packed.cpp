// Packed texts ("*PACKED*" values), the 6-bit text form and zipped texts, all
// read from hub messages. The first input byte picks the variant (scramble,
// prefix), the rest is read as UTF-16 text.
// Checks:
// - unpacking, unpackifpacked, bit6totxt and unziptxtdata of any text are
//   without fault other than their documented refusals;
// - packing then unpacking gives the text back for texts of the bytes 01-7F,
//   in every variant; other texts (bytes 80-FF, which the scrambled form can
//   lose, kept in the corpus) are only required to pack and unpack without
//   fault here;
// - the 6-bit form of a text read back is the text's Windows-1252 form.
#include "fuzzcheck.h"

#include "comms/zqsecurity.h"
#include "platform/codepage/codepage.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool scramble = data[0] & 1;
    const bool prefix = data[0] & 2;
    const QString text = fuzz::utf16(data + 1, size - 1);
    const QString plain = vo::codepage::toText(vo::codepage::toBytes(text));

    (void)unpackagemsg(text, scramble, prefix);
    (void)unpackifpacked(QLatin1String(kZqPackedMarker) + text);
    try {
        (void)bit6totxt(text);
    } catch (const std::invalid_argument&) {
    }
    try {
        (void)unziptxtdata(nullptr, text);
    } catch (const std::exception&) {
    }

    bool ascii = true;
    for (QChar c : plain)
        ascii = ascii && c.unicode() >= 1 && c.unicode() <= 0x7F;
    const QString packed = packagemsg(plain, scramble, prefix);
    const QString back = unpackagemsg(packed, scramble, prefix);
    if (ascii) {
        FUZZ_CHECK(!packed.isEmpty() || plain.isEmpty(), "a text packs");
        FUZZ_CHECK(back == plain, "packed text round trip");
        FUZZ_CHECK(unpackifpacked(QLatin1String(kZqPackedMarker) + packed) == plain || !scramble || prefix,
                   "a received packed value unpacks");
    }
    FUZZ_CHECK(bit6totxt(txtto6bit(plain)) == plain, "6-bit round trip");
    return 0;
}
