// Position JSON, the object in which the service and the video engine carry
// one position. The input is the JSON text (UTF-8).
// Checks:
// - reading any text is without fault other than std::runtime_error (not an
//   object, a key of the wrong type);
// - a record read, written with buildpositionstring and read again, is stable:
//   the second pass gives the same record (Compare) and the same text as the first.
#include "fuzzcheck.h"

#include "data/gen3func.h"
#include "data/uKBDynamic.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    apositionrecord rec;
    try {
        rec = extractpositionrecord(text);
    } catch (const std::runtime_error&) {
        return 0;
    }
    const QString once = buildpositionstring(rec);
    apositionrecord r1;
    try {
        r1 = extractpositionrecord(once);
    } catch (const std::runtime_error& e) {
        FUZZ_CHECK(false, e.what());
    }
    const QString twice = buildpositionstring(r1);
    const apositionrecord r2 = extractpositionrecord(twice);
    FUZZ_CHECK(twice == once, "the written text is stable");
    FUZZ_CHECK(TKBDynamic::Compare(&r1, &r2, apositionrecord_type()), "the record is stable");
    return 0;
}
