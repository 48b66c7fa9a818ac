/*
 * Opens one map set for searching: it reads the catalogue in the folder and opens each usable
 * shapefile layer it lists, filed by level type with its search settings attached as the user
 * object. The geometry tests later read those settings back from the layer. The object also
 * carries an alive flag and the time it was last needed, taken from a replaceable clock. Failures
 * are passed to the error callback instead of being thrown, so a map set may end up with some or
 * none of its layers.
 */
#include "gis/tatukgisfunc_searchmap.h"

#include "gis/tatukgisfunc_scramble.h"
#include "gis/tatukgisfunc_searchgeom.h"
#include "platform/db/sqlitedb.h"
#include "platform/mapcanvas/shapefilelayer.h"
#include "platform/shapefile/shapefile.h"

#include <QFileInfo>
#include <QHash>
#include <QVariant>

#include <stdexcept>

using vo::mapcanvas::tshapefilelayer;

namespace {

// Atomic, so map sets created on different threads still draw different numbers.
std::atomic<std::uint32_t> g_searchcounter{0};

// Names of catalogue sessions and layers only have to be unique in the process.
QString uniquehex()
{
    // Eight upper-case hex digits with leading zeros: a counter value of 26 gives 0000001A.
    return QStringLiteral("%1").arg(++g_searchcounter, 8, 16, QLatin1Char('0')).toUpper();
}

QString messageof(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

// Leading blanks stay, unlike with trimmed().
QString trimright(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1].isSpace())
        --n;
    return s.left(n);
}

} // namespace

ttatukmapactivesearchmap::ttatukmapactivesearchmap(const QString& folderin, aerrorproc errorproc, QObject*,
                                                   std::function<TDateTime()> clock)
    : ferrorproc(std::move(errorproc)), fclock(clock ? std::move(clock) : std::function<TDateTime()>(&Now))
{
    try {
        QString folder = folderin;
        // Cuts all trailing separators but leaves a single character, so "/maps/a//" becomes
        // "/maps/a" and the root "/" survives.
        while (folder.size() > 1 && (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/'))))
            folder.chop(1);
        fmapdb = std::make_unique<vo::db::Database>();
        fmapdb->setSessionName(QStringLiteral("Session-") + uniquehex());
        fmapdb->setDatabaseName(QStringLiteral("Database-") + uniquehex());
        fmapdb->setMultiUser(true);
        fmapdb->setOpenMode(vo::db::Database::OpenMode::readonly);
        const QString mdb = vo::shapefile::findnocase(folder, QStringLiteral("map.mdb"));
        fmapdb->setFileName(mdb);
        // A folder without a catalogue is not reported; the object simply has no layers.
        if (QFileInfo::exists(mdb))
            opendatastructures(folder);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("create : ") + messageof(e));
    }
}

// Errors are caught at three depths: a bad map id or a broken layer is reported and loading goes
// on, while a failure of the catalogue itself ends it and keeps the layers already listed.
void ttatukmapactivesearchmap::opendatastructures(const QString& folder)
{
    try {
        fmapdb->open();
        try {
            vo::db::Statement q(*fmapdb, QStringLiteral("SELECT mapid FROM mapdetails"));
            // Only the first row is read; an empty table leaves fmapid as it was.
            if (q.step()) {
                bool ok = false;
                const qlonglong id = q.column(0).toLongLong(&ok);
                if (!ok)
                    throw std::runtime_error(("'" + q.column(0).toString() + "' is not a valid integer value")
                                                 .toStdString());
                fmapid = id;
            }
        } catch (const std::exception& e) {
            writeerror(QStringLiteral("create Open Data Structures Get Map ID : ") + messageof(e));
        }
        // Columns are looked up by name: a catalogue without an optional column
        // still opens, and a row needing the missing column is passed over.
        vo::db::Statement q(*fmapdb, QStringLiteral("SELECT * FROM layers"));
        QHash<QString, int> columns;
        // Keys are stored in lower case to match the names asked for below; a missing column gives
        // -1.
        for (int i = 0; i < q.columnCount(); ++i)
            columns.insert(q.columnName(i).toLower(), i);
        const auto column = [&](const char* name) { return columns.value(QLatin1String(name), -1); };
        const int cfile = column("filename"), cdisplay = column("displayname"), ctype = column("descpostype"),
                  cfields = column("descposfields"), cradius = column("descsearchradius"),
                  cmin = column("descmindistance");
        // Set before the rows are read, so a catalogue that opens but yields no usable layer still
        // counts as active.
        factive = true;
        falive = true;
        while (q.step()) {
            const QString filename = cfile < 0 ? QString() : trimright(q.column(cfile).toString());
            if (filename.trimmed().isEmpty() || ctype < 0 || cfields < 0 || cradius < 0 || cmin < 0)
                continue;
            const auto type = std::uint8_t(q.column(ctype).toLongLong());
            const QString fields = trimright(q.column(cfields).toString());
            // The type is the index into flayerlist, so only 1 to 9 may pass.
            if (type == 0 || type > 9 || fields.trimmed().isEmpty())
                continue;
            const QString shp = vo::shapefile::findnocase(folder, filename + QStringLiteral(".shp"));
            if (!QFileInfo::exists(shp))
                continue;
            try {
                auto layer = std::make_unique<tshapefilelayer>(shp);
                // Set before open(), so the layer knows from the start whether its file is
                // scrambled.
                layer->setscrambled(isSHPEncrypted(shp));
                // The suffix keeps layers apart when two map sets hold the same file name, as in
                // roads_0000001A.
                layer->setname(filename.trimmed() + QLatin1Char('_') + uniquehex());
                const QString display = cdisplay < 0 ? QString() : q.column(cdisplay).toString().trimmed();
                layer->setcaption(display + QLatin1Char('_') + filename.trimmed());
                layer->setusespatialindex(true);
                layer->open();
                auto info = std::make_unique<asearchlayerinfoobject>();
                info->searchtype = descdeftypes(type);
                info->searchstring = fields;
                // Fractions are cut off, so 250.7 becomes 250, and an empty or non-numeric value
                // becomes 0.
                info->searchradius = std::int32_t(q.column(cradius).toDouble());
                info->mindistance = std::int32_t(q.column(cmin).toDouble());
                layer->setuserobject(std::move(info));
                // Reached only once the layer is open and has its settings; a layer that fails
                // earlier is freed and never listed.
                flayerlist[type].push_back(std::move(layer));
            } catch (const std::exception& e) {
                writeerror(QStringLiteral("Local Create Proc create Open Layer (") + shp + QStringLiteral(") : ") +
                           messageof(e));
            }
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Local create Open Data Stuctures : ") + messageof(e));
    }
}

// Layers go first, then the catalogue. Each step has its own handler, so a failure in one does not
// keep the other from running.
ttatukmapactivesearchmap::~ttatukmapactivesearchmap()
{
    try {
        for (alayerlist& list : flayerlist)
            list.clear();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("ttatukmapactivesearchmap.destroy Free Layers : ") + messageof(e));
    }
    try {
        if (fmapdb)
            fmapdb->close();
        fmapdb.reset();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("ttatukmapactivesearchmap.destroy Free Map Database : ") + messageof(e));
    }
}

void ttatukmapactivesearchmap::setalive(bool alive)
{
    // Repeating the same state must not renew the stamp: told false at 10:00 and again at 10:01,
    // the map set keeps 10:00 as its last use.
    if (falive.load() == alive)
        return;
    falive = alive;
    if (!alive)
        flastused = fclock();
}

void ttatukmapactivesearchmap::mapencoder(QObject* sender, std::int64_t position, void* buffer, std::size_t count)
{
    mapencrypt(sender, position, buffer, count);
}

void ttatukmapactivesearchmap::writeerror(const QString& text)
{
    // Called from exception handlers and from the destructor, where an exception escaping from the
    // callback would end the program; it is therefore swallowed.
    try {
        if (ferrorproc)
            ferrorproc(QStringLiteral("ttatukmapactivesearchmap ") + text);
    } catch (...) {
    }
}
