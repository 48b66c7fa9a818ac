#pragma once
// Shapefiles (main file, shape index, attribute file) through shapelib, behind
// small owning wrappers. A file set may be opened scrambled: every byte read or
// written then passes through the scrambler with its position in its own file.
// Files are found without regard to case ("Roads.SHP" beside "roads.dbf").
// Coordinates are degrees as stored; a ".prj" file is carried, never read.
// Numbers in attribute files are written and read with "." whatever the locale.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vo::shapefile {

// Scrambles or unscrambles count bytes at byte position of their file; may throw
// (the read or write then fails).
using scrambler = void (*)(std::int64_t position, void* buffer, std::size_t count);
// The process-wide scrambler of files opened scrambled (set once at start).
void setscrambler(scrambler fn);

enum shapetypes : int { stnull = 0, stpoint = 1, starc = 3, stpolygon = 5, stmultipoint = 8 };

struct apoint
{
    double x = 0, y = 0;
};

struct ashape
{
    int type = stnull;
    std::vector<std::vector<apoint>> parts;
    double minx = 0, miny = 0, maxx = 0, maxy = 0; // as stored
};

enum class fieldtype { text, integer, number };

struct afield
{
    QString name;
    fieldtype type = fieldtype::text;
    int width = 0;
    int decimals = 0;
};

// The file of that name in folder, found without regard to case; folder + "/" +
// name when there is none.
QString findnocase(const QString& folder, const QString& name);

class ShapeFile
{
public:
    ~ShapeFile();
    ShapeFile(const ShapeFile&) = delete;
    ShapeFile& operator=(const ShapeFile&) = delete;

    // basepath: the file set without extension (or with ".shp"). Returns none
    // and sets error when the main file, its index or its attribute file cannot
    // be opened or is damaged.
    static std::unique_ptr<ShapeFile> open(const QString& basepath, bool scrambled, bool writable,
                                           QString* error = nullptr);
    // Creates the three files (replacing any) with those fields.
    static std::unique_ptr<ShapeFile> create(const QString& basepath, int shapetype, const QList<afield>& fields,
                                             bool scrambled, QString* error = nullptr);

    int count() const;
    int shapetype() const;
    // The header's extent: min x, min y, max x, max y.
    void bounds(double& minx, double& miny, double& maxx, double& maxy) const;
    // Throws std::runtime_error for a record that cannot be read.
    ashape shape(int index) const;

    int fieldcount() const;
    afield field(int index) const;
    int fieldindex(const QString& name) const; // any case; -1 when missing
    // The attribute as stored, trailing and leading blanks removed (Windows-1252).
    QString text(int record, int field) const;
    double number(int record, int field) const; // 0 for an empty or bad value
    bool isnull(int record, int field) const;

    // Appends a shape with empty attributes; returns its index. Throws on failure.
    int addshape(const ashape& shape);
    // Writes a text field, or any field as its exact stored characters.
    void settext(int record, int field, const QString& value);
    void setraw(int record, int field, const QByteArray& value);
    void setnumber(int record, int field, double value);

    void close();

private:
    ShapeFile();
    struct handles;
    std::unique_ptr<handles> h;
};

// The stored form of a number field: value with that many decimals, "." as the
// separator, right-aligned in width.
QByteArray numberfieldtext(double value, int width, int decimals);

} // namespace vo::shapefile
