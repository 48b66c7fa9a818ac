// The trip route shapefile of a movement package as the movements map opens
// it. The input is three parts, each a 4-byte little-endian length and its
// bytes: the ".shp", ".shx" and ".dbf" files of "_TripRoute"; a short input
// leaves the later parts empty.
// Checks: opening the layer and selecting each of the first routes with the
// panel's filter "RType=1 AND RouteNo=" n is without fault, and every shape
// found carries points that are finite numbers.
#include "fuzzcheck.h"

#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/shapefilelayer.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

QByteArray part(const QByteArray& input, qsizetype& at)
{
    if (at + 4 > input.size()) {
        at = input.size();
        return {};
    }
    const auto* p = reinterpret_cast<const unsigned char*>(input.constData() + at);
    const qsizetype n = qsizetype(p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24));
    at += 4;
    const qsizetype take = std::min<qsizetype>(std::max<qsizetype>(n, 0), input.size() - at);
    const QByteArray out = input.mid(at, take);
    at += take;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    QTemporaryDir dir(fuzz::scratchTemplate());
    FUZZ_CHECK(dir.isValid(), "a scratch folder");
    const QString base = dir.filePath(QStringLiteral("TRACK00000000000000F1_TripRoute"));
    qsizetype at = 0;
    for (const char* ext : {".shp", ".shx", ".dbf"}) {
        QFile f(base + QLatin1String(ext));
        FUZZ_CHECK(f.open(QIODevice::WriteOnly), "the part is written");
        f.write(part(input, at));
    }
    try {
        vo::mapcanvas::tshapefilelayer layer(base + QStringLiteral(".shp"), QStringLiteral("TRACK00000000000000F1"));
        layer.open();
        if (!layer.isopen())
            return 0;
        for (int uid = 0; uid < 4; ++uid)
            for (const vo::mapcanvas::tmapshape* s :
                 layer.findshapes(layer.extent(), QStringLiteral("RType=1 AND RouteNo=") + QString::number(uid)))
                for (const auto& p : s->parts())
                    for (const auto& pt : p)
                        FUZZ_CHECK(std::isfinite(pt.x) && std::isfinite(pt.y), "route points are numbers");
    } catch (const std::exception&) {
        // A broken file is refused; the map goes on without routes.
    }
    return 0;
}
