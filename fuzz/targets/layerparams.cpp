// The reader of layer parameter texts (catalogue params and the map code's
// own texts). The input is the text (Latin-1 bytes).
// Checks:
// - reading any text is without fault;
// - what it reads stays in range: transparency 0..100, sizes and widths
//   bounded, scales finite and not negative, at least one label position;
// - reading the same text a second time changes nothing.
#include "fuzzcheck.h"

#include "platform/mapcanvas/layerparams.h"

#include <cmath>

using vo::mapcanvas::tlayerparams;

namespace {

bool inrange(const tlayerparams& p)
{
    const auto bounded = [](int v) { return v >= -1000000 && v <= 1000000; };
    return p.transparency >= 0 && p.transparency <= 100 && bounded(p.area.outlinewidth) && bounded(p.line.width) &&
           bounded(p.marker.size) && bounded(p.label.fontsize) && bounded(p.label.outlinewidth) &&
           std::isfinite(p.minscale) && std::isfinite(p.maxscale) && p.minscale >= 0 && p.maxscale >= 0 &&
           !p.label.positions.empty();
}

bool same(const tlayerparams& a, const tlayerparams& b)
{
    return a.area.color == b.area.color && a.area.pattern == b.area.pattern &&
           a.area.outlinewidth == b.area.outlinewidth && a.line.width == b.line.width &&
           a.marker.size == b.marker.size && a.marker.symbol == b.marker.symbol && a.label.field == b.label.field &&
           a.label.positions == b.label.positions && a.label.bold == b.label.bold &&
           a.label.clear == b.label.clear && a.visible == b.visible && a.transparency == b.transparency &&
           a.minscale == b.minscale && a.maxscale == b.maxscale && a.query == b.query;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    tlayerparams once;
    once.load(text);
    FUZZ_CHECK(inrange(once), "parameters stay in range");
    tlayerparams twice = once;
    twice.load(text);
    FUZZ_CHECK(same(once, twice), "reading again changes nothing");
    (void)once.visibleatscale(0.00002);
    return 0;
}
