// Makes the demonstration map set: the synthetic world, scrambled, in one
// folder with its catalogue stamped with the given packed date. Its road layer
// carries the roads the demonstration fleet drives on, and the map folder above
// it gets the asset pictures the maps draw vehicles with (the service hands
// both out with its map files).
// Usage: vo-makemapset <folder> <packed date> [map id, default 2]

#include "demohub/demofleet.h"
#include "gis/mapfrme_markersdraw.h"
#include "gis/tatukgisfunc_scramble.h"
#include "support/mapsetbuilder.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QStringList>

#include <cstdio>

namespace {

bool writeroads(const QString& folder)
{
    std::vector<mapsetbuilder::afeature> roads;
    mapsetbuilder::afeature main;
    main.shape.type = vo::shapefile::starc;
    main.shape.parts.push_back({{18.10, -33.50}, {18.50, -33.50}, {18.90, -33.45}});
    main.name = QStringLiteral("Main Road");
    roads.push_back(main);
    for (const tdemoroad& r : demoroads()) {
        mapsetbuilder::afeature f;
        f.shape.type = vo::shapefile::starc;
        std::vector<vo::shapefile::apoint> part;
        for (const tdemopoint& p : r.points)
            part.push_back({p.lon, p.lat});
        f.shape.parts.push_back(part);
        f.name = r.name;
        roads.push_back(f);
    }
    return mapsetbuilder::writelayer(folder, QStringLiteral("road"), vo::shapefile::starc, roads, true);
}

// An arrow pointing along the heading (0 north, clockwise), or a round pin.
QImage assetpicture(int code)
{
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.5));
    if (code < 10) {
        p.setBrush(QColor(220, 40, 40));
        p.drawEllipse(QRectF(5, 5, 14, 14));
        return image;
    }
    p.setBrush(code >= 20 ? QColor(150, 70, 220) : QColor(250, 200, 0));
    p.translate(12, 12);
    p.rotate((code % 10) * 45);
    p.drawPolygon(QPolygonF({QPointF(0, -10), QPointF(8, 9), QPointF(0, 4), QPointF(-8, 9)}));
    return image;
}

bool writepictures(const QString& mapfolder)
{
    const QString folder = assetsymbolfolder(mapfolder);
    if (!QDir().mkpath(folder))
        return false;
    QList<int> codes{0};
    for (int kind : {10, 20})
        for (int eighth = 0; eighth < 8; ++eighth)
            codes << kind + eighth;
    for (int code : codes) {
        const QString file = folder + QLatin1Char('/') + assetsymbolname(code);
        if (!QFileInfo::exists(file) && !assetpicture(code).save(file))
            return false;
    }
    // The point of interest symbol the maps draw an organisation's points with: a red pin.
    const QString poi = folder + QStringLiteral("/POI-Red.png");
    if (!QFileInfo::exists(poi)) {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(90, 0, 0), 1.5));
        p.setBrush(QColor(220, 30, 30));
        p.drawPolygon(QPolygonF({QPointF(16, 31), QPointF(7, 15), QPointF(25, 15)}));
        p.drawEllipse(QRectF(6, 2, 20, 20));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(12, 8, 8, 8));
        p.end();
        if (!image.save(poi))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool okdate = false, okid = true;
    const std::uint32_t date = args.value(2).toUInt(&okdate);
    const std::int64_t mapid = args.size() > 3 ? args.value(3).toLongLong(&okid) : 2;
    if (args.size() < 3 || !okdate || !okid || mapid <= 1) {
        std::fprintf(stderr, "usage: vo-makemapset <folder> <packed date> [map id > 1]\n");
        return 2;
    }
    usemapscrambler();
    const QString folder = args.value(1);
    if (!mapsetbuilder::writesearchworld(folder, mapid, date, true) || !writeroads(folder)) {
        std::fprintf(stderr, "vo-makemapset: unable to write the map set in %s\n", qPrintable(folder));
        return 1;
    }
    if (!writepictures(QFileInfo(folder).absolutePath())) {
        std::fprintf(stderr, "vo-makemapset: unable to write the asset pictures next to %s\n", qPrintable(folder));
        return 1;
    }
    return 0;
}
