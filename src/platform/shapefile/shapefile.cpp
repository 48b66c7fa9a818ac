/*
 * Reads and writes shapefiles (geometry plus attribute table) through shapelib, which does its
 * file access through the hooks defined here. Opening or creating picks the plain or the
 * scrambling open hook, which puts a flag in the hookfile that the read and write hooks consult to
 * pass bytes through the installed scrambler. A shape's index is also its attribute record number,
 * so addshape comes before the setters for that record. Shapelib's messages collect in a
 * per-thread string, which takeerror joins to the text of the failure reported to the caller.
 */
#include "platform/shapefile/shapefile.h"

#include "platform/codepage/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <shapefil.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vo::shapefile {

namespace {

// Atomic because it is shared by all threads. While it is null, reading or writing bytes of a
// scrambled file fails with "no scrambler".
std::atomic<scrambler> g_scrambler{nullptr};
// Kept per thread, so failures in two threads don't mix their messages.
thread_local std::string t_lasterror;

// What an SAFile handed to shapelib really points to. Made by openwith and deleted by closehook.
struct hookfile
{
    FILE* fp = nullptr;
    bool scrambled = false;
};

hookfile* asfile(SAFile f)
{
    return reinterpret_cast<hookfile*>(f);
}

// shapelib asks for "name.shp" then "name.SHP"; any spelling on disk is found.
QString resolvename(const char* filename, bool mustexist)
{
    const QString path = QFile::decodeName(filename);
    if (!mustexist || QFileInfo::exists(path))
        return path;
    // When nothing matches, findnocase gives back the exact path, so fopen fails on it and
    // shapelib can try its next spelling.
    const QFileInfo fi(path);
    return findnocase(fi.path(), fi.fileName());
}

SAFile openwith(const char* filename, const char* access, bool scrambled)
{
    // Both "rb" and "rb+" need an existing file, so they search for its spelling. A file being
    // created keeps the name as given.
    const bool reading = access && access[0] == 'r';
    const QString path = resolvename(filename, reading);
    FILE* fp = std::fopen(QFile::encodeName(path).constData(), access);
    if (!fp)
        return nullptr;
    auto* f = new hookfile;
    f->fp = fp;
    f->scrambled = scrambled;
    return reinterpret_cast<SAFile>(f);
}

// The hook's signature has no room for a flag, so each mode has an open function of its own.
SAFile openplain(const char* filename, const char* access)
{
    return openwith(filename, access, false);
}

SAFile openscrambled(const char* filename, const char* access)
{
    return openwith(filename, access, true);
}

SAOffset readhook(void* p, SAOffset size, SAOffset nmemb, SAFile file)
{
    hookfile* f = asfile(file);
    // Taken before fread moves it: the scrambler needs the file offset of the first byte in the
    // buffer.
    const long position = std::ftell(f->fp);
    const std::size_t bytes = std::fread(p, 1, size * nmemb, f->fp);
    if (f->scrambled && bytes > 0) {
        scrambler fn = g_scrambler.load();
        // Exceptions must not pass through shapelib's C code, so they become a stored message and
        // a count of zero.
        try {
            if (!fn)
                throw std::runtime_error("no scrambler");
            fn(position, p, bytes);
        } catch (const std::exception& e) {
            t_lasterror = e.what();
            return 0;
        }
    }
    // Only whole items count, as with fread: 250 bytes read in items of 100 give 2. The test
    // avoids dividing by zero.
    return size ? bytes / size : 0;
}

SAOffset writehook(void* p, SAOffset size, SAOffset nmemb, SAFile file)
{
    hookfile* f = asfile(file);
    const std::size_t bytes = size * nmemb;
    if (!f->scrambled)
        return std::fwrite(p, size, nmemb, f->fp);
    // The scrambler changes bytes in place, and the buffer belongs to shapelib, which may go on
    // using it, so a copy is scrambled.
    std::string copy(static_cast<const char*>(p), bytes);
    scrambler fn = g_scrambler.load();
    try {
        if (!fn)
            throw std::runtime_error("no scrambler");
        // The offset is again the one before the transfer, so these bytes are later read back with
        // the same position.
        fn(std::ftell(f->fp), copy.data(), bytes);
    } catch (const std::exception& e) {
        t_lasterror = e.what();
        return 0;
    }
    const std::size_t written = std::fwrite(copy.data(), 1, bytes, f->fp);
    return size ? written / size : 0;
}

SAOffset seekhook(SAFile file, SAOffset offset, int whence)
{
    return std::fseek(asfile(file)->fp, long(offset), whence);
}

SAOffset tellhook(SAFile file)
{
    return SAOffset(std::ftell(asfile(file)->fp));
}

int flushhook(SAFile file)
{
    return std::fflush(asfile(file)->fp);
}

int closehook(SAFile file)
{
    hookfile* f = asfile(file);
    const int rc = std::fclose(f->fp);
    // Freed even when fclose reports an error, since the handle can't be used after that either
    // way.
    delete f;
    return rc;
}

int removehook(const char* filename)
{
    return std::remove(filename);
}

void errorhook(const char* message)
{
    t_lasterror = message ? message : "";
}

// Attribute numbers never depend on the C library's locale.
double atofhook(const char* str)
{
    if (!str)
        return 0;
    // Number fields are padded on the left, and from_chars accepts neither leading blanks nor a
    // plus sign, so both are skipped here.
    while (*str == ' ')
        ++str;
    if (*str == '+')
        ++str;
    const char* end = str + std::strlen(str);
    double value = 0;
    // Stops at the first character that isn't part of the number and leaves the 0 when there is
    // none: "  +12.5" gives 12.5, "***" gives 0.
    std::from_chars(str, end, value);
    return value;
}

// The two kinds differ in FOpen alone. The other hooks serve both and look at the hookfile's flag
// where it matters.
SAHooks makehooks(bool scrambled)
{
    SAHooks hooks{};
    hooks.FOpen = scrambled ? &openscrambled : &openplain;
    hooks.FRead = &readhook;
    hooks.FWrite = &writehook;
    hooks.FSeek = &seekhook;
    hooks.FTell = &tellhook;
    hooks.FFlush = &flushhook;
    hooks.FClose = &closehook;
    hooks.Remove = &removehook;
    hooks.Error = &errorhook;
    hooks.Atof = &atofhook;
    return hooks;
}

// Drops only a final .shp in any case: "a/roads.v2.SHP" becomes "a/roads.v2", while other paths
// stay as they are.
QString basename(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.suffix().compare(QLatin1String("shp"), Qt::CaseInsensitive) == 0)
        return fi.path() + QLatin1Char('/') + fi.completeBaseName();
    return path;
}

// Empties the stored message as it takes it, so that it can't turn up again in a later, unrelated
// error.
QString takeerror(const QString& what)
{
    const QString detail = QString::fromLocal8Bit(t_lasterror.c_str());
    t_lasterror.clear();
    return detail.isEmpty() ? what : what + QStringLiteral(": ") + detail;
}

} // namespace

// Either handle may be null when opening or creating stopped halfway, which close allows for.
struct ShapeFile::handles
{
    SAHooks hooks{};
    SHPHandle shp = nullptr;
    DBFHandle dbf = nullptr;
};

// The hooks load the function at each transfer, so a change also affects files already open.
void setscrambler(scrambler fn)
{
    g_scrambler = fn;
}

// The exact spelling wins, then the first entry that matches without regard to case. With no match
// the exact path is returned although it doesn't exist.
QString findnocase(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    const QString exact = dir.filePath(name);
    if (QFileInfo::exists(exact))
        return exact;
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return exact;
}

// Right-aligns the number: 3.14159 with width 8 and 2 decimals becomes four blanks and "3.14". A
// text longer than the width is returned whole.
QByteArray numberfieldtext(double value, int width, int decimals)
{
    QByteArray t = QByteArray::number(value, 'f', decimals);
    if (t.size() < width)
        t = QByteArray(width - t.size(), ' ') + t;
    return t;
}

ShapeFile::ShapeFile() : h(std::make_unique<handles>()) {}

ShapeFile::~ShapeFile()
{
    close();
}

// Shapelib brings the headers of changed files up to date on closing. Clearing the handles lets
// the destructor call this again after an explicit close.
void ShapeFile::close()
{
    if (h->shp)
        SHPClose(h->shp);
    if (h->dbf)
        DBFClose(h->dbf);
    h->shp = nullptr;
    h->dbf = nullptr;
}

// Needs both the geometry and the attribute file. On failure it returns null, and the destructor
// closes whatever had been opened.
std::unique_ptr<ShapeFile> ShapeFile::open(const QString& basepath, bool scrambled, bool writable, QString* error)
{
    std::unique_ptr<ShapeFile> f(new ShapeFile);
    f->h->hooks = makehooks(scrambled);
    const QByteArray base = QFile::encodeName(basename(basepath));
    const char* access = writable ? "rb+" : "rb";
    t_lasterror.clear();
    f->h->shp = SHPOpenLL(base.constData(), access, &f->h->hooks);
    if (!f->h->shp) {
        if (error)
            *error = takeerror(QStringLiteral("Unable to open the shapefile ") + basename(basepath));
        return nullptr;
    }
    f->h->dbf = DBFOpenLL(base.constData(), access, &f->h->hooks);
    if (!f->h->dbf) {
        if (error)
            *error = takeerror(QStringLiteral("Unable to open the attribute file of ") + basename(basepath));
        return nullptr;
    }
    return f;
}

std::unique_ptr<ShapeFile> ShapeFile::create(const QString& basepath, int shapetype, const QList<afield>& fields,
                                             bool scrambled, QString* error)
{
    std::unique_ptr<ShapeFile> f(new ShapeFile);
    f->h->hooks = makehooks(scrambled);
    const QByteArray base = QFile::encodeName(basename(basepath));
    t_lasterror.clear();
    f->h->shp = SHPCreateLL(base.constData(), shapetype, &f->h->hooks);
    // No code page is named to shapelib, since names and texts are converted by vo::codepage here.
    if (f->h->shp)
        f->h->dbf = DBFCreateLL(base.constData(), nullptr, &f->h->hooks);
    if (!f->h->shp || !f->h->dbf) {
        if (error)
            *error = takeerror(QStringLiteral("Unable to create the shapefile ") + basename(basepath));
        return nullptr;
    }
    // The columns are set up before the caller can add a record. A type other than text or integer
    // becomes a double field.
    for (const afield& fd : fields) {
        const DBFFieldType t = fd.type == fieldtype::text      ? FTString
                               : fd.type == fieldtype::integer ? FTInteger
                                                               : FTDouble;
        const QByteArray name = vo::codepage::toBytes(fd.name);
        if (DBFAddField(f->h->dbf, name.constData(), t, fd.width, fd.decimals) < 0) {
            if (error)
                *error = takeerror(QStringLiteral("Unable to add the field ") + fd.name);
            return nullptr;
        }
    }
    return f;
}

int ShapeFile::count() const
{
    int n = 0, type = 0;
    SHPGetInfo(h->shp, &n, &type, nullptr, nullptr);
    return n;
}

int ShapeFile::shapetype() const
{
    int n = 0, type = 0;
    SHPGetInfo(h->shp, &n, &type, nullptr, nullptr);
    return type;
}

void ShapeFile::bounds(double& minx, double& miny, double& maxx, double& maxy) const
{
    // Shapelib fills four values for each corner (x, y, z, m), of which only x and y are passed
    // on.
    double mn[4] = {}, mx[4] = {};
    int n = 0, type = 0;
    SHPGetInfo(h->shp, &n, &type, mn, mx);
    minx = mn[0];
    miny = mn[1];
    maxx = mx[0];
    maxy = mx[1];
}

ashape ShapeFile::shape(int index) const
{
    SHPObject* o = SHPReadObject(h->shp, index);
    if (!o)
        throw std::runtime_error(takeerror(QStringLiteral("Unable to read shape %1").arg(index)).toStdString());
    ashape s;
    s.type = o->nSHPType;
    s.minx = o->dfXMin;
    s.miny = o->dfYMin;
    s.maxx = o->dfXMax;
    s.maxy = o->dfYMax;
    // A shape with vertices but no part list, such as a point, counts as one part. An empty shape
    // has none.
    const int parts = std::max(o->nParts, o->nVertices > 0 ? 1 : 0);
    for (int p = 0; p < parts; ++p) {
        const int start = o->nParts > 0 ? o->panPartStart[p] : 0;
        // A part ends where the next one starts, the last at the vertex count: starts 0 and 5 with
        // 12 vertices give 0 to 4 and 5 to 11.
        const int end = (o->nParts > 0 && p + 1 < o->nParts) ? o->panPartStart[p + 1] : o->nVertices;
        std::vector<apoint> points;
        for (int v = start; v < end && v < o->nVertices; ++v)
            points.push_back({o->padfX[v], o->padfY[v]});
        s.parts.push_back(std::move(points));
    }
    SHPDestroyObject(o);
    return s;
}

int ShapeFile::fieldcount() const
{
    return DBFGetFieldCount(h->dbf);
}

afield ShapeFile::field(int index) const
{
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    int width = 0, decimals = 0;
    const DBFFieldType t = DBFGetFieldInfo(h->dbf, index, name, &width, &decimals);
    afield f;
    f.name = vo::codepage::toText(name, qsizetype(std::strlen(name)));
    f.type = t == FTString ? fieldtype::text : t == FTInteger ? fieldtype::integer : fieldtype::number;
    f.width = width;
    f.decimals = decimals;
    return f;
}

// Only the stored name is trimmed, so the name asked for should have no blanks around it. The
// first match wins, and -1 means none.
int ShapeFile::fieldindex(const QString& name) const
{
    for (int i = 0; i < fieldcount(); ++i)
        if (field(i).name.trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString ShapeFile::text(int record, int fieldno) const
{
    // The string belongs to shapelib, which reuses its buffer on later reads, so it is converted
    // at once.
    const char* v = DBFReadStringAttribute(h->dbf, record, fieldno);
    if (!v)
        return QString();
    return vo::codepage::toText(v, qsizetype(std::strlen(v))).trimmed();
}

// Goes through the text to use the same parser as the Atof hook. An empty field gives 0, which
// isnull can tell from a stored zero.
double ShapeFile::number(int record, int fieldno) const
{
    const QByteArray t = vo::codepage::toBytes(text(record, fieldno));
    return atofhook(t.constData());
}

bool ShapeFile::isnull(int record, int fieldno) const
{
    return DBFIsAttributeNULL(h->dbf, record, fieldno) != 0;
}

int ShapeFile::addshape(const ashape& shape)
{
    std::vector<int> starts;
    std::vector<double> xs, ys;
    for (const auto& part : shape.parts) {
        // A part starts at the number of vertices gathered so far: parts of 5 and 7 points give 0
        // and 5.
        starts.push_back(int(xs.size()));
        for (const apoint& p : part) {
            xs.push_back(p.x);
            ys.push_back(p.y);
        }
    }
    SHPObject* o = SHPCreateObject(shape.type, -1, int(starts.size()), starts.data(), nullptr, int(xs.size()),
                                   xs.data(), ys.data(), nullptr, nullptr);
    if (!o)
        throw std::runtime_error("Unable to make a shape");
    // The -1 appends the shape, and the result is its new index.
    const int id = SHPWriteObject(h->shp, -1, o);
    SHPDestroyObject(o);
    if (id < 0)
        throw std::runtime_error(takeerror(QStringLiteral("Unable to write a shape")).toStdString());
    // Every record gets its attribute row at once, empty until set.
    for (int i = 0; i < fieldcount(); ++i)
        DBFWriteNULLAttribute(h->dbf, id, i);
    return id;
}

void ShapeFile::settext(int record, int fieldno, const QString& value)
{
    const QByteArray v = vo::codepage::toBytes(value);
    if (!DBFWriteStringAttribute(h->dbf, record, fieldno, v.constData()))
        throw std::runtime_error(takeerror(QStringLiteral("Unable to write a field")).toStdString());
}

// Hands shapelib the finished field text, without code page conversion or number formatting.
void ShapeFile::setraw(int record, int fieldno, const QByteArray& value)
{
    QByteArray copy = value;
    if (!DBFWriteAttributeDirectly(h->dbf, record, fieldno, copy.data()))
        throw std::runtime_error(takeerror(QStringLiteral("Unable to write a field")).toStdString());
}

void ShapeFile::setnumber(int record, int fieldno, double value)
{
    // The column's own width and decimals shape the text, which setraw then writes with its left
    // padding intact.
    const afield f = field(fieldno);
    setraw(record, fieldno, numberfieldtext(value, f.width, f.decimals));
}

} // namespace vo::shapefile
