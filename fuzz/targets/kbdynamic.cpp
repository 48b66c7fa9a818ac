// Record streaming of the stored layouts: the position record of the position
// database, the snapshot position record and the user layout. The first input
// byte picks the layout, the rest is the stream.
// Checks:
// - reading is without fault other than the stream's read error or the
//   streaming's own refusals (EStreamError, EKBDynamic);
// - a record read is written again with the options its header carried in as
//   many bytes as were read (every text and array kept whole; a boolean of the
//   plain image may come back as 1), and reads back equal (Compare), with the
//   same stream bytes the second time;
// - a refused header (not version 1) reads nothing.
#include "fuzzcheck.h"

#include "data/gen3func.h"
#include "data/globals.h"
#include "data/uKBDynamic.h"
#include "foundation/universal_catalogue.h"

#include <QBuffer>

namespace {

template <typename T>
void roundtrip(const QByteArray& stream, const TKBTypeInfo& type)
{
    T rec{};
    bool read = false;
    QByteArray bytes = stream;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        read = TKBDynamic::ReadFrom(buffer, rec, type);
    } catch (const EStreamError&) {
        return;
    } catch (const EKBDynamic&) {
        return;
    }
    if (!read) {
        FUZZ_CHECK(stream.size() < 4 || stream.at(0) != 1 || stream.at(2) != 1 || stream.at(3) != 0,
                   "a version-1 header is read");
        return;
    }
    const TKBDynamicOptions o = kboptionsfromheader(static_cast<std::uint8_t>(stream.at(1)));
    QByteArray again;
    try {
        again = TKBDynamic::toBytes(rec, type, 1, o);
    } catch (const EKBDynamic&) {
        // A UTF-16 text with a lone surrogate has no UTF-8 form; nothing else fails.
        FUZZ_CHECK(o & kdoUTF16ToUTF8, "what was read can be written");
        return;
    }
    FUZZ_CHECK(again.size() == buffer.pos(), "the record is written back in the bytes it was read from");
    T back{};
    FUZZ_CHECK(TKBDynamic::fromBytes(again, back, type), "the rewritten stream reads");
    FUZZ_CHECK(TKBDynamic::Compare(&rec, &back, type), "the record reads back equal");
    FUZZ_CHECK(TKBDynamic::toBytes(back, type, 1, o) == again, "the same bytes the second time");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray stream = fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        roundtrip<auipositionrecord>(stream, auipositionrecord_type());
        break;
    case 1:
        roundtrip<asnapshotpositionrecord>(stream, asnapshotpositionrecord_type());
        break;
    default:
        roundtrip<zquserlayout>(stream, zquserlayout_type());
        break;
    }
    return 0;
}
