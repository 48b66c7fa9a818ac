/*
 * Copies a shapefile set record by record into a new set whose bytes are scrambled as they are
 * written. encryptshpfile opens the source plainly, switches the scrambler on before it creates
 * the target, and then carries over shapes and attribute values. Its failures are turned into a
 * report and a false result, whereas the two hooks report and rethrow. Both routes end in
 * writeerror, which may run inside a catch block and therefore lets no exception out.
 */
#include "gis/sql2shpexport.h"

#include "gis/tatukgisfunc_scramble.h"
#include "platform/shapefile/shapefile.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {

QString basepath(const QString& path)
{
    // Drops the extension in either case, so "roads.SHP" and "roads" both give "roads", to which
    // the code adds its own extensions.
    return path.endsWith(QLatin1String(".shp"), Qt::CaseInsensitive) ? path.chopped(4) : path;
}

QString errortext(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace

tsql2shpexportobj::tsql2shpexportobj(aerrorproc errorproc) : ferrorproc(std::move(errorproc)) {}

void tsql2shpexportobj::writeerror(const QString& text) const
{
    try {
        if (ferrorproc)
            ferrorproc(QStringLiteral("tsql2shpexportobj.") + text);
    } catch (...) {
    }
}

void tsql2shpexportobj::doWrite(QObject* sender, std::int64_t position, std::size_t count, void* buffer)
{
    try {
        // The position goes along with the buffer, so the scrambler knows where in the file the
        // bytes belong. doread makes the same call.
        mapencrypt(sender, position, buffer, count);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("doWrite : ") + errortext(e));
        throw;
    }
}

void tsql2shpexportobj::doread(QObject* sender, std::int64_t position, std::size_t count, void* buffer)
{
    try {
        mapencrypt(sender, position, buffer, count);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("doread : ") + errortext(e));
        throw;
    }
}

bool tsql2shpexportobj::encryptshpfile(const QString& source, const QString& target)
{
    using namespace vo::shapefile;
    const QString from = basepath(source);
    const QString to = basepath(target);
    const QFileInfo info(from + QStringLiteral(".shp"));
    if (!QFileInfo::exists(findnocase(info.absolutePath(), info.fileName())))
        return false;
    try {
        // The source is still being read while the target is written, so the two may not be one
        // set. Absolute paths are compared, which also catches a relative and a full spelling of
        // the same place.
        if (QFileInfo(from).absoluteFilePath() == QFileInfo(to).absoluteFilePath())
            throw std::runtime_error("the target is the source");
        QString error;
        std::unique_ptr<ShapeFile> in = ShapeFile::open(from, false, false, &error);
        if (!in)
            throw std::runtime_error(error.toStdString());
        QList<afield> fields;
        for (int i = 0; i < in->fieldcount(); ++i)
            fields << in->field(i);
        // Every byte of the copy passes through the scrambler on its way to disk.
        usemapscrambler();
        std::unique_ptr<ShapeFile> out = ShapeFile::create(to, in->shapetype(), fields, true, &error);
        if (!out)
            throw std::runtime_error(error.toStdString());
        for (int r = 0; r < in->count(); ++r) {
            // Attributes go to the record number that addshape returns, not to r. Field numbers
            // match on both sides because the target was created with the source's fields in the
            // same order.
            const int n = out->addshape(in->shape(r));
            for (int f = 0; f < fields.size(); ++f) {
                // Null values are skipped, so no empty text or zero is written in their place.
                if (in->isnull(r, f))
                    continue;
                if (fields[f].type == fieldtype::text)
                    out->settext(n, f, in->text(r, f));
                else
                    out->setnumber(n, f, in->number(r, f));
            }
        }
        out->close();
        in->close();
        const QString prj = findnocase(QFileInfo(from).absolutePath(), QFileInfo(from).fileName() + QStringLiteral(".prj"));
        if (QFileInfo::exists(prj)) {
            // QFile::copy does not overwrite, so a projection file left by an earlier run has to
            // go first.
            QFile::remove(to + QStringLiteral(".prj"));
            if (!QFile::copy(prj, to + QStringLiteral(".prj")))
                throw std::runtime_error("Unable to copy the projection file");
        }
        return true;
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("encryptshpfile : ") + errortext(e));
        return false;
    }
}
