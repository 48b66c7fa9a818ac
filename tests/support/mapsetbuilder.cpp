/*
 * A map set is written in two halves: shapefiles made through ShapeFile, each with its .prj, and
 * an SQLite database named map.mdb that lists them. For the synthetic world the layers come first:
 * worldlayers writes each shapefile and collects its catalogue row, and only when all of them
 * succeed does writecatalogue store the rows. Failures travel up as false, and whatever was
 * written before one stays in the folder. The catalogue's file date is part of the data, so it is
 * set only after the database is closed, and an update puts the old one back.
 */
#include "support/mapsetbuilder.h"

#include "foundation/strfunc_dates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace mapsetbuilder {

namespace {

bool exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Both statements number their parameters alike, so one set of binds serves the insert and the
// update. The UPDATE has no WHERE and changes each row there is, which after writecatalogue is a
// single one; on an empty table it still ends in SQLITE_DONE and counts as success.
bool setdetails(sqlite3* db, const acatalogue& d, bool insert)
{
    const char* sql = insert ? "INSERT INTO mapdetails (mapid, extleft, exttop, extright, extbottom, maxscale) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
                             : "UPDATE mapdetails SET mapid=?1, extleft=?2, exttop=?3, extright=?4, extbottom=?5, "
                               "maxscale=?6";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_int64(st, 1, d.mapid);
    sqlite3_bind_double(st, 2, d.west);
    sqlite3_bind_double(st, 3, d.north);
    sqlite3_bind_double(st, 4, d.east);
    sqlite3_bind_double(st, 5, d.south);
    sqlite3_bind_double(st, 6, d.maxscale);
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    return ok;
}

} // namespace

vo::shapefile::ashape rectangle(double west, double north, double east, double south)
{
    vo::shapefile::ashape s;
    s.type = vo::shapefile::stpolygon;
    // The ring runs clockwise with north up, the direction shapefiles use for an outer ring, and
    // returns to its first corner because a polygon ring must be closed: four corners, five
    // points.
    s.parts.push_back({{west, north}, {east, north}, {east, south}, {west, south}, {west, north}});
    return s;
}

bool writecatalogue(const QString& folder, const acatalogue& details, const QList<alayerrow>& layers,
                    std::uint32_t packeddate)
{
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/map.mdb");
    // An old catalogue has to go first, because SQLite would open it and CREATE TABLE would fail
    // on the tables already in it.
    QFile::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, so it is closed here too;
        // closing a null handle does nothing.
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    bool ok = exec(db, "CREATE TABLE mapdetails (mapid INTEGER, extleft REAL, exttop REAL, extright REAL, "
                       "extbottom REAL, maxscale REAL)") &&
              exec(db, "CREATE TABLE layers (layerid INTEGER, filename TEXT, levelpriority INTEGER, "
                       "layertype INTEGER, params TEXT, displayname TEXT, descpostype INTEGER, descposfields TEXT, "
                       "descsearchradius REAL, descmindistance REAL)") &&
              setdetails(db, details, true);
    for (const alayerrow& l : layers) {
        if (!ok)
            break;
        sqlite3_stmt* st = nullptr;
        ok = sqlite3_prepare_v2(db,
                                "INSERT INTO layers VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)", -1, &st,
                                nullptr) == SQLITE_OK;
        if (!ok)
            break;
        // A null QString becomes an empty byte array whose constData is "", so its column gets
        // empty text and not NULL.
        const QByteArray file = l.filename.toUtf8(), params = l.params.toUtf8(), name = l.displayname.toUtf8(),
                         fields = l.descposfields.toUtf8();
        sqlite3_bind_int64(st, 1, l.layerid);
        sqlite3_bind_text(st, 2, file.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 3, l.levelpriority);
        sqlite3_bind_int(st, 4, l.layertype);
        sqlite3_bind_text(st, 5, params.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 6, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 7, l.descpostype);
        sqlite3_bind_text(st, 8, fields.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 9, l.descsearchradius);
        sqlite3_bind_double(st, 10, l.descmindistance);
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
    }
    // Closing comes before stamping, so that no later write by SQLite can move the date. A packed
    // date of 0 leaves the file with the time it was written.
    sqlite3_close(db);
    if (ok && packeddate != 0)
        ok = zqsetfiledate(path, int2date(packeddate));
    return ok;
}

bool updatecatalogue(const QString& folder, const acatalogue& details)
{
    const QString path = folder + QStringLiteral("/map.mdb");
    // Read before the database is opened for writing, since the update itself changes the
    // modification time.
    const TDateTime date = zqgetfiledate(path, ftmodify);
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing catalogue is an error, where sqlite3_open would make an
    // empty one.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    const bool ok = setdetails(db, details, false);
    sqlite3_close(db);
    return ok && zqsetfiledate(path, date);
}

bool writelayer(const QString& folder, const QString& basename, int shapetype,
                const std::vector<afeature>& features, bool scrambled)
{
    std::vector<arecord> records;
    for (const afeature& ft : features)
        records.push_back({ft.shape, {ft.name}});
    return writerecords(folder, basename, shapetype, {{QStringLiteral("NAME"), vo::shapefile::fieldtype::text, 40, 0}},
                        records, scrambled);
}

namespace {

// The world's layers and their catalogue rows (as writeworld writes them).
bool worldlayers(const QString& folder, bool scrambled, QList<alayerrow>& rows)
{
    using vo::shapefile::apoint;
    using vo::shapefile::ashape;
    const auto point = pointshape;
    ashape road;
    road.type = vo::shapefile::starc;
    road.parts.push_back({{18.10, -33.50}, {18.50, -33.50}, {18.90, -33.45}});

    struct layer
    {
        const char* file;
        const char* display;
        int type;
        int desc;
        std::vector<afeature> features;
    };
    // The positions depend on each other. Town and point of interest both lie inside the suburb,
    // but the province ends at -33.5, so only the point of interest (-33.49) is inside it and the
    // town (-33.52) is not. The road follows that edge up to 18.50 and then climbs; at 18.52 it is
    // at -33.4975, just south of the point of interest.
    const std::vector<layer> layers{
        {"country", "Countries", vo::shapefile::stpolygon, 4, {{rectangle(18.0, -33.0, 19.0, -34.0), "Westland"}}},
        {"province", "Provinces", vo::shapefile::stpolygon, 6,
         {{rectangle(18.0, -33.0, 19.0, -33.5), "North Province"}}},
        {"suburb", "Suburbs", vo::shapefile::stpolygon, 8, {{rectangle(18.40, -33.40, 18.60, -33.60), "Riverton"}}},
        {"road", "Roads", vo::shapefile::starc, 5, {{road, "Main Road"}}},
        {"town", "Towns", vo::shapefile::stpoint, 9, {{point(18.50, -33.52), "Springfield"}}},
        {"poi", "Points of Interest", vo::shapefile::stpoint, 2, {{point(18.52, -33.49), "Depot 4"}}}};
    int n = 0;
    for (const layer& l : layers) {
        if (!writelayer(folder, QLatin1String(l.file), l.type, l.features, scrambled))
            return false;
        alayerrow row;
        // Id and level priority are the same running number, from 1 for the country to 6 for the
        // point of interest, so reordering the table changes both.
        row.layerid = ++n;
        row.filename = QLatin1String(l.file);
        row.levelpriority = n;
        row.layertype = l.type;
        row.displayname = QLatin1String(l.display);
        row.descpostype = l.desc;
        row.descposfields = QStringLiteral("NAME");
        row.descsearchradius = 500;
        row.descmindistance = 50;
        rows << row;
    }
    return true;
}

bool writeprj(const QString& base)
{
    QFile prj(base + QStringLiteral(".prj"));
    if (!prj.open(QIODevice::WriteOnly))
        return false;
    prj.write("GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
              "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]");
    return true;
}

} // namespace

bool writeworld(const QString& folder, std::int64_t mapid, std::uint32_t packeddate, bool scrambled)
{
    QList<alayerrow> rows;
    return worldlayers(folder, scrambled, rows) &&
           writecatalogue(folder, acatalogue{mapid, 18.0, -33.0, 19.0, -34.0, 0}, rows, packeddate);
}

bool writesearchworld(const QString& folder, std::int64_t mapid, std::uint32_t packeddate, bool scrambled)
{
    QList<alayerrow> rows;
    if (!worldlayers(folder, scrambled, rows))
        return false;
    for (alayerrow& row : rows) {
        // Both %1 markers take the same number, so type 4 gives "<4>NAME</4>".
        row.descposfields = QStringLiteral("<%1>NAME</%1>").arg(row.descpostype);
        row.descmindistance = 30;
        // This comes after the tag is built: the point of interest keeps "<2>NAME</2>" while its
        // type becomes 0.
        if (row.descpostype == 2)
            row.descpostype = 0;
    }
    return writecatalogue(folder, acatalogue{mapid, 18.0, -33.0, 19.0, -34.0, 0}, rows, packeddate);
}

vo::shapefile::ashape pointshape(double x, double y)
{
    vo::shapefile::ashape s;
    s.type = vo::shapefile::stpoint;
    s.parts.push_back({vo::shapefile::apoint{x, y}});
    return s;
}

bool writerecords(const QString& folder, const QString& basename, int shapetype,
                  const QList<vo::shapefile::afield>& fields, const std::vector<arecord>& records, bool scrambled)
{
    QDir().mkpath(folder);
    // The inner block lets go of the shapefile object before the .prj is added beside it.
    const QString base = folder + QLatin1Char('/') + basename;
    {
        auto f = vo::shapefile::ShapeFile::create(base, shapetype, fields, scrambled);
        if (!f)
            return false;
        try {
            for (const arecord& r : records) {
                const int id = f->addshape(r.shape);
                // The shorter list sets the end: surplus values are ignored, and fields without a
                // value are left unset.
                for (int i = 0; i < r.values.size() && i < fields.size(); ++i) {
                    if (r.values[i].isNull())
                        continue;
                    if (fields[i].type == vo::shapefile::fieldtype::text)
                        f->settext(id, i, r.values[i].toString());
                    else
                        f->setnumber(id, i, r.values[i].toDouble());
                }
            }
        } catch (...) {
            // An exception thrown while records are added becomes a plain false, so callers need
            // to check only the result.
            return false;
        }
    }
    return writeprj(base);
}

} // namespace mapsetbuilder
