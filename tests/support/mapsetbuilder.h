#pragma once
// Builds map sets on disk for tests and the demonstration: a catalogue
// "map.mdb" (tables mapdetails and layers) stamped with a packed date, and
// layer shapefiles, plain or scrambled. writeworld makes a small synthetic
// world: country "Westland", province "North Province", suburb "Riverton",
// road "Main Road", town "Springfield" and point of interest "Depot 4".

#include "platform/shapefile/shapefile.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <vector>

namespace mapsetbuilder {

struct acatalogue
{
    std::int64_t mapid = 2;
    double west = 0, north = 0, east = 0, south = 0;
    double maxscale = 0;
};

struct alayerrow
{
    std::int64_t layerid = 0;
    QString filename; // base name of the shapefile
    int levelpriority = 0;
    int layertype = 0;
    QString params;
    QString displayname;
    int descpostype = 0;
    QString descposfields;
    double descsearchradius = 0;
    double descmindistance = 0;
};

struct afeature
{
    vo::shapefile::ashape shape;
    QString name; // the "NAME" attribute
};

// Writes (replacing) folder/map.mdb; with packeddate non-zero its modification
// time becomes that date. False on any failure.
bool writecatalogue(const QString& folder, const acatalogue& details, const QList<alayerrow>& layers,
                    std::uint32_t packeddate);
// Changes the first mapdetails record in place, keeping the file's date.
bool updatecatalogue(const QString& folder, const acatalogue& details);
// Writes folder/basename.shp, .shx, .dbf (field "NAME") and a ".prj".
bool writelayer(const QString& folder, const QString& basename, int shapetype,
                const std::vector<afeature>& features, bool scrambled);
// The synthetic world as one map set in folder (catalogue and six layers).
bool writeworld(const QString& folder, std::int64_t mapid, std::uint32_t packeddate, bool scrambled);

// One object of a layer with fields of its own: its values in field order
// (text for text fields, numbers for the others; a null value stays empty).
struct arecord
{
    vo::shapefile::ashape shape;
    QList<QVariant> values;
};

// Writes folder/basename.shp, .shx, .dbf with those fields, and a ".prj".
bool writerecords(const QString& folder, const QString& basename, int shapetype,
                  const QList<vo::shapefile::afield>& fields, const std::vector<arecord>& records, bool scrambled);

// The synthetic world as the position search reads it: the catalogue names each
// layer's name field for its own level ("<4>NAME</4>"), with search radius 500
// and catch distance 30; the point of interest is not searchable (the map set
// has none of the client's points).
bool writesearchworld(const QString& folder, std::int64_t mapid, std::uint32_t packeddate, bool scrambled);

// A point shape.
vo::shapefile::ashape pointshape(double x, double y);

// A rectangle polygon west, north, east, south.
vo::shapefile::ashape rectangle(double west, double north, double east, double south);

} // namespace mapsetbuilder
