// GPS frames of the video files and streams: the first input byte picks the
// frame type (0 to 7), the rest is the frame's data of any length.
// Checks:
// - any frame decodes without fault;
// - a position is given only for the recorder's record (35 or 47 bytes), the
//   DORaz record (68) and the own text record (32);
// - the status text of a position is a run of two-digit upper-case
//   hexadecimal ids;
// - a recorder's position has a date of two decimal digits in each of its
//   bytes 1 to 7; an own text position is hexadecimal digits throughout.
#include "fuzzcheck.h"

#include "video/engine/videofunc_gps.h"

#include "data/gen3func.h"
#include "data/nvnetfunc.h"
#include "data/videofileframe.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    zqvideofileframe frame;
    frame.frametype = std::uint8_t(data[0] % 8);
    frame.framedata->buffer() = fuzz::bytes(data + 1, size - 1);
    frame.framelength = std::uint32_t(size - 1);
    apositionrecord p;
    extractvideoframepositionrecord(frame, p);
    if (!p.valid)
        return 0;
    const std::size_t n = size - 1;
    FUZZ_CHECK((frame.frametype == vvdtgps && (n == 35 || n == 47)) || (frame.frametype == vvdtnetgps && n == 68) ||
                   (frame.frametype == vvdtvelmoragps && n == 32),
               "a position only from a whole record of its kind");
    const QByteArray d = frame.framedata->data();
    if (frame.frametype == vvdtgps)
        for (int i = 1; i <= 7; ++i)
            FUZZ_CHECK((std::uint8_t(d[i]) >> 4) <= 9 && (std::uint8_t(d[i]) & 0x0F) <= 9,
                       "a recorder's date is decimal digits");
    if (frame.frametype == vvdtvelmoragps)
        for (char c : d)
            FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'),
                       "an own text position is hexadecimal digits");
    FUZZ_CHECK(p.statusbytes.size() % 2 == 0, "status ids are pairs");
    for (QChar c : p.statusbytes)
        FUZZ_CHECK((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F')),
                   "status ids are upper-case hexadecimal");
    return 0;
}
