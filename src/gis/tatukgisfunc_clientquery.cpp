/*
 * Answers two questions about a position from an organisation's own shape files: which of its
 * points catches it, and which of its areas holds it. The constructor finds the folder through the
 * engine and opens one layer per file; a layer that could not be opened stays null, and its search
 * then finds nothing. Both searches filter on forgid, so it has to be set between construction and
 * the first search. Standard exceptions are caught here and passed on as text to the error
 * procedure.
 */
#include "gis/tatukgisfunc_clientquery.h"

#include "gis/tatukgisfunc_scramble.h"
#include "platform/mapcanvas/shapefilelayer.h"
#include "platform/shapefile/shapefile.h"

#include <QFileInfo>
#include <QVariant>

#include <stdexcept>

using vo::mapcanvas::mapextent;
using vo::mapcanvas::mappoint;
using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;
using vo::mapcanvas::tshapefilelayer;

namespace {

QString messageof(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

mapextent squarearound(const afloatpoint& p, double sidem)
{
    const afloatrect r = Distancerectangle(p, sidem, sidem);
    return {r.left, r.bottom, r.right, r.top};
}

} // namespace

ttatukclientqueryobject::ttatukclientqueryobject(vozizuvavezovuv* ownerengine, aerrorproc errorproc)
    : fownerengine(ownerengine), ferrorproc(std::move(errorproc))
{
    try {
        QString folder = fownerengine ? fownerengine->rootfolder() : QString();
        tmaplistobject entry;
        if (fownerengine && fownerengine->clientmap(entry))
            folder += QLatin1Char('/') + entry.folder;
        // A missing file gives null without a report, while a file that fails to open gives null
        // after one. Catching here rather than in the constructor's own handler lets the POI layer
        // still open when the AOI layer has failed.
        const auto openlayer = [&](const char* file, shapetype type, const char* failure) {
            const QString path = vo::shapefile::findnocase(folder, QLatin1String(file));
            if (!QFileInfo::exists(path))
                return std::unique_ptr<tshapefilelayer>();
            try {
                auto layer = std::make_unique<tshapefilelayer>(path);
                layer->setsupportedshapes({type});
                layer->setdefaultshapetype(type);
                layer->setscrambled(isSHPEncrypted(path));
                layer->setusespatialindex(true);
                layer->open();
                return layer;
            } catch (const std::exception& e) {
                writeerror(QLatin1String(failure) + messageof(e));
            }
            return std::unique_ptr<tshapefilelayer>();
        };
        AOIlayer = openlayer("C0000000100000001.shp", shapetype::polygon, "create Open AOI Layer : ");
        POIlayer = openlayer("C0000000200000001.shp", shapetype::point, "create Open POI Layer : ");
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("create : ") + messageof(e));
    }
}

ttatukclientqueryobject::~ttatukclientqueryobject()
{
    // The layers are freed in the body instead of being left to member destruction: ferrorproc is
    // declared after them, so it would already be gone by then.
    try {
        AOIlayer.reset();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("destroy Free AOI layer : ") + messageof(e));
    }
    try {
        POIlayer.reset();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("destroy Free POI layer : ") + messageof(e));
    }
}

void ttatukclientqueryobject::writeerror(const QString& text)
{
    // This runs inside catch blocks and in the destructor, so whatever the error procedure throws
    // is dropped here instead of escaping from them.
    try {
        if (ferrorproc)
            ferrorproc(QStringLiteral("ttatukclientqueryobject ") + text);
    } catch (...) {
    }
}

void ttatukclientqueryobject::logerror(const QString& text, const std::exception& e)
{
    writeerror(text + QStringLiteral(" : ") + messageof(e));
}

void ttatukclientqueryobject::searchPOI(const afloatpoint& position, double searchdistance,
                                        aclientqueryresult& result)
{
    // Only found is cleared; the other fields keep their old contents when nothing matches, so
    // test found before reading them.
    result.found = false;
    try {
        if (!POIlayer || !POIlayer->active() || forgid == 0)
            return;
        const QString query = QStringLiteral("ownerid=") + QString::number(forgid);
        const tmapshape* best = nullptr;
        double bestdistance = 0;
        afloatpoint bestpoint;
        for (const tmapshape* shape :
             POIlayer->findshapes(squarearound(position, 5000), query)) {
            if (shape->partcount() == 0 || shape->pointcount(0) == 0)
                continue;
            const mappoint p = shape->point(0, 0);
            const double d = Distance(position.x, position.y, p.x, p.y, dum);
            double radius = searchdistance;
            if (radius < 0) {
                bool ok = false;
                radius = shape->field(QStringLiteral("arearadius")).toString().trimmed().toDouble(&ok);
                // An unreadable radius ends the whole search, not just this point: the throw goes
                // to the outer catch, and found is still false because it is set after the loop.
                if (!ok)
                    throw std::runtime_error(
                        ("'" + shape->field(QStringLiteral("arearadius")).toString() +
                         "' is not a valid floating point value")
                            .toStdString());
            }
            // The strict comparison keeps the first of equals. With a radius of 100 and distances
            // 120, 80, 60 and 60, the first is out of reach, the second is taken, the third
            // replaces it and the fourth is passed over.
            if (d > radius || (best && !(d < bestdistance)))
                continue;
            best = shape;
            bestdistance = d;
            bestpoint = afloatpoint{p.x, p.y};
        }
        if (best) {
            result.found = true;
            result.UID = best->uid();
            result.centroid = bestpoint;
            result.name = best->field(QStringLiteral("POINTNAME")).toString();
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("searchPOI : ") + messageof(e));
    }
}

void ttatukclientqueryobject::searchAOI(const afloatpoint& position, aclientqueryresult& result)
{
    result.found = false;
    try {
        if (!AOIlayer || !AOIlayer->active() || forgid == 0)
            return;
        const QString query = QStringLiteral("ownerid=") + QString::number(forgid);
        tmaplayer scratch;
        tmapshape* here = scratch.createshape(shapetype::point);
        here->addpoint(mappoint{position.x, position.y});
        const tmapshape* best = nullptr;
        double bestarea = 0;
        // T*F**F*** is the DE-9IM pattern for "within": the interiors meet and no part of the
        // point lies outside the polygon. A position exactly on an edge therefore does not match.
        for (const tmapshape* shape :
             AOIlayer->findshapes(squarearound(position, 20), query, here, QStringLiteral("T*F**F***"))) {
            const double area = vo::mapcanvas::polygonarea(shape->parts());
            // Where areas nest, the smaller one wins: sizes 900, 250 and 250 leave the second as
            // the answer.
            if (best && !(area < bestarea))
                continue;
            best = shape;
            bestarea = area;
        }
        if (best) {
            const mappoint c = vo::mapcanvas::polygoncentroid(best->parts());
            result.found = true;
            result.UID = best->uid();
            result.centroid = afloatpoint{c.x, c.y};
            result.name = best->field(QStringLiteral("AREANAME")).toString();
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("searchAOI : ") + messageof(e));
    }
}
