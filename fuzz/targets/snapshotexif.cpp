// A snapshot picture as it arrives in a catalogue or a folder: the bytes are
// read as a JPEG and its EXIF comment as the picture's record.
// Checks:
// - no fault;
// - the same bytes give the same record twice;
// - a record is valid only when the comment held one.
#include "fuzzcheck.h"

#include "platform/exif/exiffile.h"
#include "video/recorded/snapshotviewfrme.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const asnapshotpositionrecord a = Tsnapshotviewframe::readimagerecorddata(input);
    const asnapshotpositionrecord b = Tsnapshotviewframe::readimagerecorddata(input);
    FUZZ_CHECK(a.valid == b.valid && a.dateid == b.dateid && a.status == b.status, "a stable record");
    if (a.valid) {
        const auto tags = vo::exif::readtags(input);
        FUZZ_CHECK(tags && !vo::exif::commenttext(*tags).isEmpty(), "a record only from a comment");
    }
    return 0;
}
