/*
 * Loads a shapefile into a map layer and writes the layer back to one. Loading builds fields and
 * shapes in local lists and hands them to the layer only at the end, under its mutex, so a failure
 * on the way leaves the layer's contents as they were. Saving holds the mutex throughout, creates
 * the file from the layer's fields and shapes and then calls acceptsaved. Both throw
 * std::runtime_error with the reported text when the file cannot be opened or created.
 */
#include "platform/mapcanvas/shapefilelayer.h"

#include "platform/debuglog/debuglog.h"

#include <cmath>

#include "platform/shapefile/shapefile.h"

#include <QFileInfo>

namespace vo::mapcanvas {

namespace sf = vo::shapefile;

namespace {

// Types outside these four, the null type included, become unknown.
shapetype fromfile(int t)
{
    switch (t) {
    case sf::stpoint:
        return shapetype::point;
    case sf::stmultipoint:
        return shapetype::multipoint;
    case sf::starc:
        return shapetype::arc;
    case sf::stpolygon:
        return shapetype::polygon;
    default:
        return shapetype::unknown;
    }
}

int tofile(shapetype t)
{
    switch (t) {
    case shapetype::point:
        return sf::stpoint;
    case shapetype::multipoint:
        return sf::stmultipoint;
    case shapetype::arc:
        return sf::starc;
    case shapetype::polygon:
        return sf::stpolygon;
    case shapetype::unknown:
        break;
    }
    // An unknown shape is written as a null record, which open later gives the file's own type.
    return sf::stnull;
}

} // namespace

// Only stores the path; open does the reading. Without a name, a path ending in roads.v2.shp gives
// roads.v2.
tshapefilelayer::tshapefilelayer(const QString& path, const QString& name)
    : tmaplayer(name.isEmpty() ? QFileInfo(path).completeBaseName() : name)
{
    setpath(path);
}

void tshapefilelayer::open()
{
    QString error;
    auto file = sf::ShapeFile::open(path(), fscrambled, false, &error);
    if (!file)
        throw std::runtime_error(error.toStdString());
    QList<tfielddef> fields;
    for (int i = 0; i < file->fieldcount(); ++i) {
        const sf::afield f = file->field(i);
        // Every type other than text is held as a number.
        fields << tfielddef{f.name.trimmed(), f.type == sf::fieldtype::text ? fieldkind::text : fieldkind::number,
                            f.width, f.decimals};
    }
    const shapetype type = fromfile(file->shapetype());
    std::vector<std::unique_ptr<tmapshape>> shapes;
    int skipped = 0;
    const int n = file->count();
    shapes.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        sf::ashape s = file->shape(i);
        std::vector<mappart> parts;
        parts.reserve(s.parts.size());
        for (const auto& part : s.parts) {
            mappart p;
            p.reserve(part.size());
            for (const auto& pt : part) {
                // A point that is no number is no place: drawing, extents and
                // searches would all take it as one.
                if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) {
                    ++skipped;
                    continue;
                }
                p.push_back({pt.x, pt.y});
            }
            // Added even when all its points were left out, so part numbers still match the file.
            parts.push_back(std::move(p));
        }
        std::vector<QVariant> values(std::size_t(fields.size()));
        for (int f = 0; f < fields.size(); ++f) {
            // The value stays an invalid QVariant, which keeps an empty cell apart from 0 or an
            // empty text.
            if (file->isnull(i, f))
                continue;
            values[std::size_t(f)] = fields[f].kind == fieldkind::text ? QVariant(file->text(i, f))
                                                                      : QVariant(file->number(i, f));
        }
        // Shape ids start at 1 while records start at 0, so record 0 becomes shape 1.
        auto shape = makeshape(i + 1, s.type == sf::stnull ? type : fromfile(s.type));
        setshapedata(*shape, std::move(parts), std::move(values));
        shapes.push_back(std::move(shape));
    }
    {
        // Taken only for the handover, so the slow reading does not hold up other threads that
        // need the mutex.
        std::lock_guard g(mutex());
        setdefaultshapetype(type);
        loadshapes(fields, std::move(shapes));
        fskippedpoints = skipped;
        fopen = true;
    }
    if (skipped > 0)
        vo::debuglog::error(QStringLiteral("Shapefile ") + path() + QStringLiteral(": ") + QString::number(skipped) +
                            QStringLiteral(" points that are not numbers left out"));
}

void tshapefilelayer::savedata()
{
    std::lock_guard g(mutex());
    QList<sf::afield> fields;
    const QList<tfielddef> defs = this->fields();
    // A field without a width gets a default one: 254 for text, 19 for numbers.
    for (const tfielddef& f : defs)
        fields << sf::afield{f.name, f.kind == fieldkind::text ? sf::fieldtype::text : sf::fieldtype::number,
                             f.width > 0 ? f.width : (f.kind == fieldkind::text ? 254 : 19), f.decimals};
    QString error;
    auto file = sf::ShapeFile::create(path(), tofile(defaultshapetype()), fields, fscrambled, &error);
    if (!file)
        throw std::runtime_error(error.toStdString());
    for (tmapshape* s : shapes()) {
        sf::ashape out;
        out.type = tofile(s->type());
        for (const mappart& part : s->parts()) {
            std::vector<sf::apoint> p;
            for (const mappoint& pt : part)
                p.push_back({pt.x, pt.y});
            out.parts.push_back(std::move(p));
        }
        // The record must exist first, since its id addresses the field values below.
        const int id = file->addshape(out);
        for (int f = 0; f < defs.size(); ++f) {
            const QVariant v = s->field(f);
            // Nothing is written for a missing value, so it does not turn into 0 or an empty text
            // here.
            if (v.isNull() || !v.isValid())
                continue;
            if (defs[f].kind == fieldkind::text)
                file->settext(id, f, v.toString());
            else
                file->setnumber(id, f, v.toDouble());
        }
    }
    // The file is closed before the layer counts as saved; an exception earlier skips acceptsaved.
    file->close();
    acceptsaved();
}

} // namespace vo::mapcanvas
