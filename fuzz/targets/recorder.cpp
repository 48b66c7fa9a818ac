// Recorder pages and message readers: the stored parameter pages of the MDVR,
// the video message header, the message version and the MDVR position text.
// The first input byte picks the parameter group, the rest is the page (one
// character per byte) and the message.
// Checks:
// - every reader takes any input without fault;
// - a page that is refused leaves the parameters as they were (every group's
//   page unchanged);
// - a page that is read gives a page that reads again to the same page;
// - the video header reader leaves the stream where it was when asked to, and
//   otherwise 12 bytes further on (or unmoved when fewer are left); the version
//   reader leaves a stream of 2 bytes or more at 2.
#include "fuzzcheck.h"

#include "data/nvnetfunc.h"
#include "platform/codepage/codepage.h"

#include <QBuffer>

namespace {

QStringList pages(const s_VMDVR_Parameters& p)
{
    QStringList out;
    for (int g = 0; g < 16; ++g)
        out << velmoramdvrgrouppage(p, std::uint8_t(g));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t group = data[0] % 16;
    QByteArray rest = fuzz::bytes(data + 1, size - 1);
    const QString page = vo::codepage::toText(rest);

    s_VMDVR_Parameters params = defaultVelmoraMDVRParameters();
    const QStringList before = pages(params);
    if (!extractvelmoramdvrdata(group, page, params)) {
        FUZZ_CHECK(pages(params) == before, "a refused page changes nothing");
    } else {
        const QString once = velmoramdvrgrouppage(params, group);
        s_VMDVR_Parameters again = defaultVelmoraMDVRParameters();
        FUZZ_CHECK(extractvelmoramdvrdata(group, once, again), "a written page reads");
        FUZZ_CHECK(velmoramdvrgrouppage(again, group) == once, "the page is stable");
    }

    QBuffer stream(&rest);
    stream.open(QIODevice::ReadOnly);
    const qint64 start = rest.size() > 3 ? 3 : 0;
    stream.seek(start);
    (void)getVelmoraMDVRVideoHeader(stream, true);
    FUZZ_CHECK(stream.pos() == start, "the header reader restores the position");
    (void)getVelmoraMDVRVideoHeader(stream, false);
    FUZZ_CHECK(stream.pos() == (rest.size() - start >= velmoramdvrvideoheadersize ? start + velmoramdvrvideoheadersize
                                                                                    : start),
               "the header reader moves over the header");
    stream.seek(0);
    (void)getVelmoraMessageVersion(stream);
    FUZZ_CHECK(rest.size() < 2 || stream.pos() == 2, "the version reader stops at 2");
    (void)nvnetvelmorapos2gen3pos(page);
    return 0;
}
