// The master index build: every map set folder under the root is catalogued
// from its "map.mdb", and "maplayers.shp" (always scrambled) is brought in line
// with the catalogue: changed rectangles, scales and ids corrected, vanished map
// sets dropped, new ones added. The index is written only when something
// changed, and then as a whole to side files that replace it at once, so a
// reader never sees half an index.

#include "gis/tatukgisfunc.h"

#include "data/datasystem_maps.h"
#include "foundation/strfunc_system.h"
#include "foundation/threadfunc.h"
#include "gis/tatukgisfunc_scramble.h"
#include "platform/db/sqlitedb.h"
#include "platform/shapefile/shapefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

// Shared by all builds and atomic, so that two builds on different threads still draw different
// numbers for their database session names.
std::atomic<std::uint32_t> g_buildcounter{0};

QString messageof(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

// The shortest text that reads back as the same double, so 4.1 stays "4.1". run() depends on this
// when it compares the texts with stored coordinates by exact equality.
QString floattext(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Eight decimals, as the index field holds. Scales are compared in this form, so 0.0000123449 and
// 0.00001234 both give "0.00001234" and do not count as a change.
QString scaletext(double v)
{
    return QString::number(v, 'f', 8);
}

// One map set found on disk. The values are kept as text in the form used for comparing; done is
// set when an index record has been matched to it, and entries without it are added as new
// records.
struct acatalogueentry
{
    QString folder;
    QString west, north, east, south;
    QString maxscale;
    QString mapid;
    bool done = false;
};

// One index record in memory, independent of the open file, so the index can be closed before it
// is replaced.
struct aindexrecord
{
    vo::shapefile::ashape shape;
    QString folder;
    QByteArray maxscaleraw; // as stored, so an untouched record keeps its bytes
    QString mapid;
};

// The corners run clockwise from the north-west, the direction the shapefile format asks of an
// outer ring.
vo::shapefile::ashape rectangle(const acatalogueentry& e)
{
    const double w = e.west.toDouble(), n = e.north.toDouble(), ea = e.east.toDouble(), s = e.south.toDouble();
    vo::shapefile::ashape shape;
    shape.type = vo::shapefile::stpolygon;
    shape.parts.push_back({{w, n}, {ea, n}, {ea, s}, {w, s}});
    return shape;
}

// The order matters: writeindex addresses these fields as 0, 1 and 2. The width 14 and the 8
// decimals of the scale must agree with the padding in readindex and the calls of numberfieldtext.
const QList<vo::shapefile::afield>& indexfields()
{
    static const QList<vo::shapefile::afield> fields{
        {QStringLiteral("folder"), vo::shapefile::fieldtype::text, 200, 0},
        {QStringLiteral("maxscale"), vo::shapefile::fieldtype::number, 14, 8},
        {QStringLiteral("mapid"), vo::shapefile::fieldtype::text, 16, 0}};
    return fields;
}

// The state of one build, made for a single run: the walk through the folders fills the catalogue,
// then run() compares it with the index. The engine is held by reference and must outlive the
// build.
class abuild
{
public:
    abuild(vozizuvavezovuv& engine, tsimpleexecthread* thread, QString root)
        : fengine(engine), fthread(thread), froot(std::move(root))
    {
        const std::uint32_t n = ++g_buildcounter;
        // Eight upper-case hexadecimal digits: the 26th build gets "0000001A".
        fid = QStringLiteral("%1").arg(n, 8, 16, QLatin1Char('0')).toUpper();
    }

    // Without a thread object the answer is always false, and the build runs to its end.
    bool terminated() const { return fthread && fthread->ISTerminated(); }
    void run();

private:
    void addmapset(const QString& folder);
    void catalogue(const QString& folder);
    bool readindex(std::vector<aindexrecord>& records);
    void writeindex(const std::vector<aindexrecord>& records);
    void error(const QString& text) { fengine.writeerror(text); }

    vozizuvavezovuv& fengine;
    tsimpleexecthread* fthread;
    QString froot;
    QString fid;
    double fwest = 200, fnorth = -90, feast = -200, fsouth = 90;
    std::vector<acatalogueentry> fentries;
    // Holds positions in fentries, not pointers, so it stays valid when the vector grows. The
    // folder text is matched exactly, including case.
    QHash<QString, std::size_t> fbyfolder;
    TNameLock fnamelock;
};

// Adds the folder to the catalogue when it holds a readable map.mdb with usable details. A
// database that cannot be opened or read is reported and leaves the folder out, which also drops
// its record from an existing index.
void abuild::catalogue(const QString& folder)
{
    const QString mdb = findnocase(folder, QStringLiteral("map.mdb"));
    if (!QFileInfo(mdb).isFile())
        return;
    // The lock on the file name is held for the whole reading. Errors are caught inside it, so the
    // Leave at the end is reached after a failed open or query too.
    fnamelock.Enter(mdb);
    try {
        vo::db::Database db;
        db.setFileName(mdb);
        db.setOpenMode(vo::db::Database::OpenMode::readonly);
        db.setSessionName(QStringLiteral("Session-") + fid);
        db.setDatabaseName(QStringLiteral("Database-") + fid);
        db.open();
        {
            // The inner block ends the statement before the database is closed.
            vo::db::Statement q(db, QStringLiteral(
                                        "SELECT mapid, extleft, exttop, extright, extbottom, maxscale FROM mapdetails"));
            if (q.step()) {
                const std::int64_t mapid = q.column(0).toLongLong();
                const double w = q.column(1).toDouble(), n = q.column(2).toDouble(), e = q.column(3).toDouble(),
                             s = q.column(4).toDouble(), scale = q.column(5).toDouble();
                // Ids up to 1 and an extent of four zeros do not count as a map set. A single zero
                // is fine: west 0, north 52, east 5, south 50 is taken.
                if (mapid > 1 && !(w == 0 && n == 0 && e == 0 && s == 0) && !fbyfolder.contains(folder)) {
                    acatalogueentry entry{folder,           floattext(w), floattext(n), floattext(e), floattext(s),
                                          scaletext(scale), mapidtext(mapid)};
                    // The size before push_back is the position the new entry is about to get.
                    fbyfolder.insert(folder, fentries.size());
                    fentries.push_back(entry);
                    fwest = std::min(fwest, w);
                    fsouth = std::min(fsouth, s);
                    fnorth = std::max(fnorth, n);
                    feast = std::max(feast, e);
                }
            }
        }
        db.close();
    } catch (const std::exception& e) {
        error(QStringLiteral("checkmapstructures addmapset Open Mapset : ") + messageof(e));
    }
    fnamelock.Leave();
}

// Walks the tree depth first, the folder itself before its subfolders, these by name. An error
// while listing is reported at its own level, so the caller goes on with the next folder.
void abuild::addmapset(const QString& folder)
{
    catalogue(folder);
    // Called for each folder visited, with or without a map set, and before the test for
    // termination.
    if (fengine.fmapsetlooked)
        fengine.fmapsetlooked(fthread);
    if (terminated())
        return;
    try {
        // Links are not followed: a link back up the tree would never end.
        const QFileInfoList subs =
            QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& sub : subs) {
            if (terminated())
                return;
            // A folder named "backup" in any case is skipped with everything below it, so copies
            // of map sets kept there do not enter the index.
            if (sub.isSymLink() || sub.fileName().compare(QLatin1String("backup"), Qt::CaseInsensitive) == 0)
                continue;
            addmapset(folder + QLatin1Char('/') + sub.fileName());
        }
    } catch (const std::exception& e) {
        error(QStringLiteral("checkmapstructures addmapset : ") + messageof(e));
    }
}

// False means that a needed field is missing, an exception that the file cannot be opened; run()
// rebuilds the index in both cases. After a stop it returns true with only part of the records, so
// the caller must test terminated() before using them.
bool abuild::readindex(std::vector<aindexrecord>& records)
{
    QString err;
    auto index = vo::shapefile::ShapeFile::open(froot + QStringLiteral("/maplayers"), true, false, &err);
    if (!index)
        throw std::runtime_error(err.toStdString());
    const int ffolder = index->fieldindex(QStringLiteral("folder"));
    const int fscale = index->fieldindex(QStringLiteral("maxscale"));
    const int fmapid = index->fieldindex(QStringLiteral("mapid"));
    if (ffolder < 0 || fscale < 0 || fmapid < 0)
        return false;
    for (int i = 0; i < index->count(); ++i) {
        if (terminated())
            return true;
        aindexrecord r;
        r.shape = index->shape(i);
        if (r.shape.type != vo::shapefile::stpolygon)
            continue;
        r.folder = index->text(i, ffolder);
        const QByteArray stored = index->text(i, fscale).toLatin1();
        // Restores the right-aligned 14 characters of a number field: "0.00002500" has 10 and gets
        // 4 blanks in front. The minimum keeps the count from going negative for a longer text.
        r.maxscaleraw = QByteArray(14 - std::min<qsizetype>(14, stored.size()), ' ') + stored;
        r.mapid = index->text(i, fmapid);
        records.push_back(std::move(r));
    }
    return true;
}

// Writes the whole index to work files first, so an error while writing the records leaves the
// present index untouched.
void abuild::writeindex(const std::vector<aindexrecord>& records)
{
    const QString work = froot + QStringLiteral("/maplayers~w");
    QString err;
    {
        // The block makes sure the work files are closed and released before they are renamed.
        auto index = vo::shapefile::ShapeFile::create(work, vo::shapefile::stpolygon, indexfields(), true, &err);
        if (!index)
            throw std::runtime_error(err.toStdString());
        for (const aindexrecord& r : records) {
            const int id = index->addshape(r.shape);
            index->settext(id, 0, r.folder);
            index->setraw(id, 1, r.maxscaleraw);
            index->settext(id, 2, r.mapid);
        }
        index->close();
    }
    for (const char* ext : {".shx", ".dbf", ".shp"}) {
        const QString target = froot + QStringLiteral("/maplayers") + QLatin1String(ext);
        // QFile::rename does not overwrite, so the old file has to go first. If it cannot be
        // removed, the rename fails and the exception ends the replacing.
        QFile::remove(target);
        if (!QFile::rename(work + QLatin1String(ext), target))
            throw std::runtime_error(("Unable to replace " + target).toStdString());
    }
}

void abuild::run()
{
    try {
        // With an empty root the paths below would start at the root of the file system. This
        // return also passes over the end steps, whose patterns are built from the same text.
        if (froot.isEmpty())
            return;
        addmapset(froot);
        const QString shp = froot + QStringLiteral("/maplayers.shp");
        const QString dbf = froot + QStringLiteral("/maplayers.dbf");
        // With neither an index nor a map set there is nothing to do, and no empty index is
        // created.
        if (!terminated() && (QFileInfo::exists(shp) || !fentries.empty())) {
            // Removing the .shp is the signal for a full rebuild: the test further down finds it
            // missing and clears the rest. This applies to an index without its .dbf or without
            // the scrambled mapid field, and below to one that is not scrambled.
            if (QFileInfo::exists(shp) &&
                (!QFileInfo::exists(dbf) || !dbfencryptfieldexists(dbf, QStringLiteral("mapid"))))
                QFile::remove(shp);
            if (QFileInfo::exists(shp) && !isSHPEncrypted(shp))
                QFile::remove(shp);

            std::vector<aindexrecord> records;
            bool changed = false;
            if (!QFileInfo::exists(shp)) {
                // Leftover parts of the old index are cleared away, so that none of them is paired
                // with the new files.
                DeleteWildFile(froot + QStringLiteral("/maplayers.*"));
                changed = true;
            } else {
                try {
                    if (!readindex(records)) {
                        records.clear();
                        changed = true;
                    }
                } catch (const std::exception& e) {
                    // A damaged index is built again from the catalogue.
                    error(QStringLiteral("checkmapstructures : ") + messageof(e));
                    records.clear();
                    changed = true;
                }
            }

            std::vector<aindexrecord> kept;
            for (aindexrecord& r : records) {
                if (terminated())
                    break;
                const auto found = fbyfolder.constFind(r.folder);
                // Drops the record of a folder that is no longer catalogued, and also a second
                // record for a folder already matched: of two records for one map set the first
                // stays.
                if (found == fbyfolder.constEnd() || fentries[*found].done) {
                    changed = true;
                    continue;
                }
                acatalogueentry& e = fentries[*found];
                if (r.shape.minx != e.west.toDouble() || r.shape.maxy != e.north.toDouble() ||
                    r.shape.maxx != e.east.toDouble() || r.shape.miny != e.south.toDouble()) {
                    r.shape = rectangle(e);
                    changed = true;
                }
                // Compared as text with eight decimals, not as stored bytes. A record whose scale
                // agrees keeps its original bytes and does not cause the index to be written.
                if (scaletext(QString::fromLatin1(r.maxscaleraw).trimmed().toDouble()) != e.maxscale) {
                    r.maxscaleraw = vo::shapefile::numberfieldtext(e.maxscale.toDouble(), 14, 8);
                    changed = true;
                }
                if (r.mapid.compare(e.mapid, Qt::CaseInsensitive) != 0) {
                    r.mapid = e.mapid;
                    changed = true;
                }
                e.done = true;
                // The record is moved out here, so r must not be read after this line.
                kept.push_back(std::move(r));
            }
            // A stopped build writes nothing, since its catalogue or kept records may be
            // incomplete and map sets that still exist would be lost from the index.
            if (!terminated()) {
                for (acatalogueentry& e : fentries) {
                    // What is left without a match is new on disk and goes to the end, after the
                    // kept records in their old order.
                    if (e.done)
                        continue;
                    aindexrecord r;
                    r.shape = rectangle(e);
                    r.folder = e.folder;
                    r.maxscaleraw = vo::shapefile::numberfieldtext(e.maxscale.toDouble(), 14, 8);
                    r.mapid = e.mapid;
                    kept.push_back(std::move(r));
                    changed = true;
                }
                if (changed)
                    writeindex(kept);
            }
        }
    } catch (const std::exception& e) {
        error(QStringLiteral("checkmapstructures : ") + messageof(e));
    }
    // End steps, always.
    try {
        // Removes the work files a failed writeindex leaves behind; the pattern does not match the
        // finished index, whose names lack the "~w".
        DeleteWildFile(froot + QStringLiteral("/maplayers~w.*"));
        DeleteWildFile(froot + QStringLiteral("/maplayers*.fld"));
    } catch (const std::exception& e) {
        error(QStringLiteral("checkmapstructures free work layer : ") + messageof(e));
    }
}

} // namespace

// Runs the build on the calling thread, then hands the final step to the main thread. That step
// follows even after a failed build, because errors are caught and reported before it.
void vozizuvavezovuv::checkmapstructures(QObject* sender, std::uint32_t generation)
{
    try {
        // A sender that is not a tsimpleexecthread gives a null pointer, and the build then cannot
        // be stopped early.
        abuild build(*this, dynamic_cast<tsimpleexecthread*>(sender), rootfolder());
        build.run();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("checkmapstructures : ") + messageof(e));
    }
    // The ready flag and the views follow on the main thread; dropped when the
    // engine is gone by then, and when a newer build was started or this one
    // stopped meanwhile: views reopening the index while another build
    // replaces its files would read a mix of old and new ones.
    syncexecute(
        [this, generation](QObject* s) {
            if (generation == fbuildgeneration.load())
                threadopenmasterlayer(s);
        },
        fcontext.get());
}
