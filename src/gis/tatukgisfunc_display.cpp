/*
 * Chooses which map sets one map view shows and keeps them open, hidden or freed as the visible
 * extent moves. An extent change runs setuplayers, which queries the master index, filters the
 * hits by the list of valid maps and then shows, hides or opens map sets. A hidden map set wakes
 * the cleaner thread, whose pass marks those hidden long enough and hands the freeing to the main
 * thread. Both sides share activemaps and deletemaps under maplistlock, while the valid list has
 * its own lock. The master index has to be open before a choice, since without it nothing is
 * wanted.
 */
#include "gis/tatukgisfunc_display.h"

#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc.h"
#include "gis/tatukgisfunc_engine.h"
#include "gis/tatukgisfunc_scramble.h"
#include "platform/db/sqlitedb.h"
#include "platform/mapcanvas/shapefilelayer.h"
#include "platform/shapefile/shapefile.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <stdexcept>

using namespace vo::mapcanvas;

namespace {

// Shared by all views in the process, so a choice in one view also turns away a choice started in
// another.
std::atomic<bool> g_setupactive{false};
std::atomic<std::uint32_t> g_uniquecounter{0};

QString uniquehex()
{
    // Incremented before use and padded to eight upper-case digits: the first call gives 00000001,
    // the 26th 0000001A.
    return QStringLiteral("%1").arg(++g_uniquecounter, 8, 16, QLatin1Char('0')).toUpper();
}

QString messageof(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

QString trimright(const QString& s)
{
    // Only trailing white space goes; leading blanks stay, so a caller that wants both ends clean
    // trims again.
    qsizetype n = s.size();
    while (n > 0 && s[n - 1].isSpace())
        --n;
    return s.left(n);
}

// The valid map list has one object slot per id, and the use count is stored in that slot as if it
// were a pointer. It points to nothing, so it must never be dereferenced or deleted, only read
// back through countof.
QObject* countobject(int count)
{
    return reinterpret_cast<QObject*>(quintptr(count));
}

int countof(QObject* o)
{
    return int(reinterpret_cast<quintptr>(o));
}

// "$" followed by the hexadecimal digits, as a 64-bit number.
std::int64_t hexid(const QString& text)
{
    // Empty text and non-hexadecimal text both fail the conversion and throw, so callers need a
    // handler.
    bool ok = false;
    const qulonglong v = text.trimmed().toULongLong(&ok, 16);
    if (!ok)
        throw std::invalid_argument(("'$" + text.trimmed() + "' is not a valid integer value").toStdString());
    // Parsed unsigned so that all 64 bits are accepted; FFFFFFFFFFFFFFFF comes out as -1.
    return std::int64_t(v);
}

// Exact comparison without tolerance: the smallest pan or zoom counts as a new extent.
bool sameextent(const afloatrect& a, const afloatrect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// ---------------------------------------------------------------- one open map set

ttatukmapactivemapobj::ttatukmapactivemapobj(const QString& folderin, tmapviewer* viewer, aerrorproc errorproc,
                                             std::function<TDateTime()> clock)
    : fgis(viewer), ferrorproc(std::move(errorproc)), fclock(clock ? std::move(clock) : std::function<TDateTime()>(&Now))
{
    QString folder = folderin;
    // Stops at one character, so a bare root separator is kept.
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/'))))
        folder.chop(1);
    fmapdb = std::make_unique<vo::db::Database>();
    // A fresh suffix for each object keeps session and database names distinct when several views
    // open the same folder.
    const QString unique = uniquehex();
    fmapdb->setSessionName(QStringLiteral("Session-") + unique);
    fmapdb->setDatabaseName(QStringLiteral("Database-") + unique);
    const QString mdb = vo::shapefile::findnocase(folder, QStringLiteral("map.mdb"));
    fmapdb->setFileName(mdb);
    fmapdb->setMultiUser(true);
    fmapdb->setOpenMode(vo::db::Database::OpenMode::readonly);
    // Without a catalogue the object stays empty: no layers, factive and alive() false, lastused()
    // still 0.
    if (!QFileInfo::exists(mdb))
        return;
    try {
        fmapdb->open();
        vo::db::Statement q(*fmapdb, QStringLiteral(
                                         "SELECT layerid, filename, levelpriority, layertype, params, displayname "
                                         "FROM layers"));
        // Set once the catalogue is open and the query is prepared. Layers that fail later do not
        // take it back, so a map set can be alive with only some of its layers.
        factive = true;
        falive = true;
        while (q.step()) {
            const QString filename = trimright(q.column(1).toString());
            if (filename.isEmpty())
                continue;
            const QString shp = vo::shapefile::findnocase(folder, filename + QStringLiteral(".shp"));
            if (!QFileInfo::exists(shp))
                continue;
            std::unique_ptr<tshapefilelayer> layer;
            QString name;
            // Each row has its own handler, so one damaged shapefile is reported and the remaining
            // rows still load.
            try {
                layer = std::make_unique<tshapefilelayer>(shp);
                layer->setscrambled(isSHPEncrypted(shp));
                // The viewer finds layers by name, so the unique suffix keeps the same file apart
                // when it is opened twice in one viewer.
                name = filename.trimmed() + QLatin1Char('_') + uniquehex();
                layer->setname(name);
                layer->setcaption(trimright(q.column(5).toString()) + QLatin1Char('_') + filename);
                layer->setusespatialindex(true);
                layer->setlabelsontop(false);
                layer->open();
                // The viewer takes over the layer below, which empties the unique_ptr; this plain
                // pointer is what the later steps use.
                tmaplayer* l = layer.get();
                // fgis is a QPointer and turns null when the viewer is destroyed.
                if (!fgis)
                    throw std::runtime_error("No viewer");
                fgis->add(std::move(layer));
                // Recorded only after the viewer has the layer, because the handler below uses
                // this list to tell who must free it.
                flayerlist << name;
                // The two-character break is tried first, so a CR LF pair splits once and does not
                // leave an empty line between parameters.
                l->loadparams(trimright(q.column(4).toString()).split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))));
                auto info = std::make_unique<alayerinfoobject>();
                info->id = q.column(0).toLongLong();
                // Narrowed to eight bits, so the catalogue value has to lie in 0 to 255 to be kept
                // as it is.
                info->layerpos = std::uint8_t(q.column(2).toInt());
                info->keepposition = false;
                info->layertype = std::uint8_t(q.column(3).toInt());
                l->setuserobject(std::move(info));
            } catch (const std::exception& e) {
                writeerror(QStringLiteral("create Open Layer Local (") + shp + QStringLiteral(") : ") + messageof(e));
                // A layer that failed before it reached the viewer is freed by its unique_ptr. One
                // that failed afterwards, for example in loadparams, has to be taken out of the
                // viewer here.
                if (!name.isEmpty() && flayerlist.contains(name)) {
                    flayerlist.removeAll(name);
                    if (fgis)
                        fgis->deletelayer(name);
                }
            }
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("create Open Data Stuctures : ") + messageof(e));
    }
}

ttatukmapactivemapobj::~ttatukmapactivemapobj()
{
    try {
        // The viewer holds the layers, so they are removed by name; if the viewer is already gone
        // there is nothing left to remove.
        if (fgis)
            for (const QString& name : flayerlist)
                fgis->deletelayer(name);
        flayerlist.clear();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("ttatukmapactivemapobj.destroy Free Layers : ") + messageof(e));
    }
    try {
        if (fmapdb)
            fmapdb->close();
        fmapdb.reset();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("ttatukmapactivemapobj.destroy Free Map Database : ") + messageof(e));
    }
}

void ttatukmapactivemapobj::setalive(bool alive)
{
    try {
        // Hiding a hidden map set again changes nothing, so its waiting time runs from the first
        // hiding and is not renewed by each further choice.
        if (falive.load() == alive)
            return;
        if (!alive && fgis)
            for (const QString& name : flayerlist)
                if (tmaplayer* l = fgis->get(name))
                    l->setactive(false);
        // The time is stored before the flag, so a cleaner pass that sees alive() false also sees
        // the matching time. Making a map set alive does not switch its layers on; setactivelayers
        // has to follow.
        if (!alive)
            flastused = fclock();
        falive = alive;
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("setalive : ") + messageof(e));
    }
}

bool ttatukmapactivemapobj::setactivelayers(const afloatrect& extent)
{
    bool activated = false;
    try {
        if (!fgis)
            return false;
        for (const QString& name : flayerlist) {
            tmaplayer* l = fgis->get(name);
            if (!l)
                continue;
            const bool on = checkRectWithin(tgis2floatrect(l->extent()), extent);
            // Only a switch from off to on is reported. Layers that merely go off leave the result
            // false, and the caller then neither sorts nor redraws.
            if (on && !l->active())
                activated = true;
            l->setactive(on);
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("setactivelayers : ") + messageof(e));
    }
    return activated;
}

void ttatukmapactivemapobj::mapencoder(QObject* sender, std::int64_t position, void* buffer, std::size_t count)
{
    mapencrypt(sender, position, buffer, count);
}

void ttatukmapactivemapobj::writeerror(const QString& text)
{
    // Called from destructors and from catch blocks, so an exception thrown by the error procedure
    // must not get out.
    try {
        if (ferrorproc)
            ferrorproc(QStringLiteral("ttatukmapactivemapobj ") + text);
    } catch (...) {
    }
}

// ---------------------------------------------------------------- the display object

bool ttatukmapdisplayobject::choosing()
{
    return g_setupactive.load();
}

ttatukmapdisplayobject::ttatukmapdisplayobject(vozizuvavezovuv* engine, tmapviewer* viewer, ttatukengine* gisengine,
                                               aerrorproc errorproc)
    : fclock(&Now), fownerengine(engine), fgisengine(gisengine), fgis(viewer), ferrorproc(std::move(errorproc))
{
    try {
        usegisviewscale();
        validmaplist = std::make_unique<TIntList>();
        // A left edge of 200 marks that no extent has been handled yet; setuplayers tests for
        // exactly this value and then does not take its shortcut.
        currextent = setfloatrect(200, 0, 0, 0);
        forcemapsetup = false;
        garbagecleaner = std::make_unique<tsimpletimethread>();
        garbagecleaner->setInterval(60000);
        // The thread starts idle and setuplayers wakes it when a map set becomes hidden, so a view
        // with nothing hidden runs no passes.
        garbagecleaner->setSkipFirstExecute(true);
        garbagecleaner->setactive(false);
        garbagecleaner->setOnTimer([this](QObject* sender) { cleanclosedmaps(sender); });
        garbagecleaner->Start();
        if (fgis) {
            // The viewer has one handler slot. The previous handler is kept, called from
            // mapExtentChange and put back by the destructor.
            fextentchanged = fgis->OnAfterVisibleExtentChanged;
            fgis->OnAfterVisibleExtentChanged = [this](QObject* sender) { mapExtentChange(sender); };
        }
        // The order matters: the first choice needs both the valid ids and the open master index.
        loaddefaultvalidmaps();
        openmanagelayers();
        setuplayers();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("create : ") + messageof(e));
    }
}

ttatukmapdisplayobject::~ttatukmapdisplayobject()
{
    try {
        // A pass in progress ends before anything is freed.
        garbagecleaner.reset();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("destroy Terminate garbagecleaner : ") + messageof(e));
    }
    // Put back before the members go, because the installed handler captures this object.
    if (fgis)
        fgis->OnAfterVisibleExtentChanged = fextentchanged;
    try {
        std::lock_guard g(maplistlock);
        // deletemaps holds plain pointers to map sets owned by activemaps, so it is emptied before
        // the owners are.
        deletemaps.clear();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("destroy Free deletemaps : ") + messageof(e));
    }
    freeall(QStringLiteral("destroy Free activemaps list : "));
    try {
        std::lock_guard g(validmaplistlock);
        validmaplist.reset();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("destroy Free validmaplist : ") + messageof(e));
    }
    fmanagelayer.reset();
}

TDateTime ttatukmapdisplayobject::now() const
{
    return fclock ? fclock() : Now();
}

void ttatukmapdisplayobject::writeerror(const QString& text)
{
    try {
        if (ferrorproc)
            ferrorproc(QStringLiteral("ttatukmapdisplayobject ") + text);
    } catch (...) {
    }
}

void ttatukmapdisplayobject::attached(vozizuvavezovuv& engine)
{
    if (!fgisengine)
        return;
    // The user layers are created here only when the GIS engine already has them switched on.
    fgisengine->fmapengine = &engine;
    if (fgisengine->fusermapsactive && fgisengine->fcreateusermapproc)
        fgisengine->fcreateusermapproc(this);
}

void ttatukmapdisplayobject::setcleanerinterval(int ms)
{
    if (garbagecleaner)
        garbagecleaner->setInterval(ms);
}

void ttatukmapdisplayobject::freeall(const QString& failuretext)
{
    try {
        std::lock_guard g(maplistlock);
        // Pending deletions are dropped first, as they point into activemaps; the map sets then go
        // from the last opened to the first.
        deletemaps.clear();
        while (!activemaps.empty())
            activemaps.pop_back();
    } catch (const std::exception& e) {
        writeerror(failuretext + messageof(e));
    }
}

void ttatukmapdisplayobject::openmanagelayers()
{
    try {
        // An engine that is not ready or is locked leaves fmanagelayer as it was; resetmapsets or
        // a later call can open the index.
        if (!fownerengine || !fownerengine->engineready() || fownerengine->enginelocked())
            return;
        const QString path = vo::shapefile::findnocase(fownerengine->rootfolder(), QStringLiteral("maplayers.shp"));
        if (!QFileInfo::exists(path))
            return;
        auto layer = std::make_unique<tshapefilelayer>(path, QStringLiteral("maplayers"));
        layer->setscrambled(isSHPEncrypted(path));
        layer->setusespatialindex(true);
        layer->open();
        // Stored only after open() has succeeded, so a failure never leaves a half-opened index
        // behind.
        fmanagelayer = std::move(layer);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("openmanagelayers : ") + messageof(e));
    }
}

void ttatukmapdisplayobject::closemaplayers(bool all)
{
    try {
        // The index is released in both cases, and with all the open map sets too. If they are
        // kept, the next choice that gets past its extent check finds nothing wanted and hides
        // them.
        fmanagelayer.reset();
        if (all)
            freeall(QStringLiteral("closemaplayers : "));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("closemaplayers : ") + messageof(e));
    }
}

void ttatukmapdisplayobject::resetlastextent()
{
    // Makes the next setuplayers run even if the view has not moved.
    currextent.left = 200;
}

void ttatukmapdisplayobject::repaint()
{
    if (fgis)
        fgis->Update();
}

void ttatukmapdisplayobject::resetmapsets()
{
    // Everything is closed before the index is reopened, so nothing from the old files is carried
    // over. The extent mark is then reset, because the view itself has not moved and setuplayers
    // would otherwise return early.
    fmanagelayer.reset();
    freeall(QStringLiteral("resetmapsets Free activemaps list : "));
    try {
        openmanagelayers();
        currextent.left = 200;
        setuplayers();
        setuserlayersstatus(true);
        repaint();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("resetmapsets : ") + messageof(e));
    }
}

void ttatukmapdisplayobject::setuserlayersstatus(bool open)
{
    try {
        if (!fgisengine)
            return;
        if (open) {
            if (fgisengine->fcreateusermapproc)
                fgisengine->fcreateusermapproc(this);
        } else if (fgisengine->fcloseusermapproc) {
            fgisengine->fcloseusermapproc(nullptr);
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("setuserlayersstatus (") + (open ? QStringLiteral("True") : QStringLiteral("False")) +
                   QStringLiteral(") : ") + messageof(e));
    }
}

// ---------------------------------------------------------------- valid map sets

void ttatukmapdisplayobject::loaddefaultvalidmaps()
{
    try {
        if (!fownerengine)
            return;
        std::lock_guard g(validmaplistlock);
        // An id that is already listed keeps its count; a new one starts with a single use.
        for (const tmaplistobject& e : fownerengine->mapentries())
            if (e.defaultmap && validmaplist->IndexOf(e.mapid) < 0)
                validmaplist->AddObject(e.mapid, countobject(1));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("loaddefaultvalidmaps : ") + messageof(e));
    }
}

void ttatukmapdisplayobject::addvalidmaplist(const QString& idlist, bool increment)
{
    bool added = false;
    try {
        QStringList ids;
        // An id that is not hexadecimal ends the loop. Ids before it keep their changes, and a map
        // added by then still leads to a new choice.
        expandxml(idlist, ids);
        std::lock_guard g(validmaplistlock);
        for (const QString& t : ids) {
            const std::int64_t id = hexid(t);
            const int i = validmaplist->IndexOf(id);
            // A new id starts at 1 whatever increment says; a known id gains a use only with
            // increment. Adding 1A twice with increment gives 2, and it then takes two removals
            // before the map stops being valid.
            if (i < 0) {
                validmaplist->AddObject(id, countobject(1));
                added = true;
            } else if (increment) {
                validmaplist->PutObject(i, countobject(countof(validmaplist->GetObject(i)) + 1));
            }
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("addvalidmaplist : ") + messageof(e));
    }
    // Runs after the lock is released, since setuplayers takes the same lock through isvalidmap.
    // The force flag is needed because the extent is unchanged.
    if (added) {
        forcemapsetup = true;
        setuplayers();
    }
}

void ttatukmapdisplayobject::delvalidmaplist(const QString& idlist)
{
    bool removed = false;
    try {
        QStringList ids;
        expandxml(idlist, ids);
        std::lock_guard g(validmaplistlock);
        for (const QString& t : ids) {
            const int i = validmaplist->IndexOf(hexid(t));
            if (i < 0)
                continue;
            const int count = countof(validmaplist->GetObject(i));
            // Only the last use removes the id; with a count of 3 the map stays valid at 2 and no
            // new choice is made.
            if (count > 1) {
                validmaplist->PutObject(i, countobject(count - 1));
            } else {
                validmaplist->Delete(i);
                removed = true;
            }
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("delvalidmaplist : ") + messageof(e));
    }
    if (removed) {
        forcemapsetup = true;
        setuplayers();
        // setuplayers redraws only when something came into view, so a map set that was merely
        // hidden needs this call to vanish from the screen.
        repaint();
    }
}

bool ttatukmapdisplayobject::isvalidmap(std::int64_t mapid)
{
    return validmapcount(mapid) > 0;
}

int ttatukmapdisplayobject::validmapcount(std::int64_t mapid)
{
    std::lock_guard g(validmaplistlock);
    // The list may already have been released, in which case no map counts as valid.
    const int i = validmaplist ? validmaplist->IndexOf(mapid) : -1;
    return i < 0 ? 0 : countof(validmaplist->GetObject(i));
}

// ---------------------------------------------------------------- the choice

void ttatukmapdisplayobject::mapExtentChange(QObject*)
{
    // The choice comes first, so the chained handler sees the layers already switched for the new
    // extent.
    setuplayers();
    try {
        if (fextentchanged)
            fextentchanged(fgis);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("mapExtentChange : ") + messageof(e));
    }
}

void ttatukmapdisplayobject::setuplayers()
{
    // The exchange lets one caller in and sends any other away at once, including a nested call.
    // The one sent away leaves currextent and forcemapsetup untouched, so a later call still finds
    // work to do.
    if (g_setupactive.exchange(true))
        return;
    // Declared after the test above, so only the caller that set the flag clears it, on every way
    // out including the early returns.
    struct release
    {
        ~release() { g_setupactive = false; }
    } releaser;
    try {
        if (!fgis)
            return;
        const afloatrect visible = tgis2floatrect(fgis->visibleextent());
        if (!forcemapsetup && currextent.left != 200 && sameextent(visible, currextent))
            return;
        // Cleared before the work starts, so a request made while this choice runs survives for
        // the next one.
        forcemapsetup = false;
        currextent = visible;
        bool changed = false;
        if (fduringchoice)
            fduringchoice();
        QStringList wanted;
        // If the index cannot be used, wanted stays empty and every open map set is hidden below.
        if (fownerengine && fownerengine->engineready() && !fownerengine->enginelocked() && fmanagelayer &&
            fmanagelayer->active()) {
            // A maxscale of 0 means no limit. At scale 0.25 a row with 0.1 passes and a row with
            // 0.5 does not.
            const QString condition = QStringLiteral("maxscale=0 or maxscale<=") +
                                      QString::number(fgis->scale(), 'g', QLocale::FloatingPointShortest);
            for (tmapshape* s : fmanagelayer->findshapes(setgisextent(visible), condition)) {
                const std::int64_t id = hexid(s->field(QStringLiteral("mapid")).toString());
                if (isvalidmap(id))
                    wanted << s->field(QStringLiteral("folder")).toString();
            }
        }
        {
            std::lock_guard g(maplistlock);
            for (auto& [folder, map] : activemaps) {
                // The folder is escaped because its backslashes would otherwise act as pattern
                // signs, and anchored so that one folder does not match a longer path containing
                // it.
                const qsizetype at = wanted.indexOf(QRegularExpression(
                    QStringLiteral("^") + QRegularExpression::escape(folder) + QStringLiteral("$"),
                    QRegularExpression::CaseInsensitiveOption));
                if (at < 0) {
                    if (map->alive()) {
                        map->setalive(false);
                        // Done while maplistlock is held, the same lock under which the cleaner
                        // puts itself to sleep.
                        if (garbagecleaner && !garbagecleaner->getactive())
                            garbagecleaner->activate(false);
                    }
                    continue;
                }
                if (!map->alive())
                    changed = true;
                map->setalive(true);
                // Matched folders leave the list, so what remains after this loop is exactly what
                // has to be opened.
                wanted.removeAt(at);
                if (map->setactivelayers(visible))
                    changed = true;
            }
            for (const QString& folder : wanted) {
                auto map = std::make_unique<ttatukmapactivemapobj>(
                    folder, fgis, [this](const QString& t) { writeerror(t); }, [this] { return now(); });
                map->setactivelayers(visible);
                activemaps.emplace_back(folder, std::move(map));
                changed = true;
            }
        }
        // Sorting and redrawing are skipped when layers only went off or nothing changed. The
        // choice flag is still set here, so a call that comes back in during the redraw returns at
        // the top.
        if (fgisengine && fgisengine->getnoofmaplayers() > 0 && changed) {
            fgisengine->sortlayers();
            fgis->Update();
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("setuplayers : ") + messageof(e));
    }
}

ttatukmapactivemapobj* ttatukmapdisplayobject::activemap(const QString& folder)
{
    std::lock_guard g(maplistlock);
    // Hidden map sets are found too. The pointer stays owned by activemaps and is valid only until
    // that map set is freed.
    for (auto& [f, map] : activemaps)
        if (f.compare(folder, Qt::CaseInsensitive) == 0)
            return map.get();
    return nullptr;
}

int ttatukmapdisplayobject::activemapcount()
{
    std::lock_guard g(maplistlock);
    return int(activemaps.size());
}

// ---------------------------------------------------------------- the cleaner

void ttatukmapdisplayobject::cleanclosedmaps(QObject*)
{
    try {
        bool allalive = true;
        bool todelete = false;
        {
            std::lock_guard g(maplistlock);
            const TDateTime t = now();
            for (auto& [folder, map] : activemaps) {
                if (map->alive())
                    continue;
                allalive = false;
                // Times are in days, so 1/720 is two minutes. A set hidden at 12:00:00 is not yet
                // due at 12:01:30 but is at 12:02:30. The search keeps a map set still waiting
                // from an earlier pass from being listed twice.
                if (t - map->lastused() > 1.0 / 720 &&
                    std::find(deletemaps.begin(), deletemaps.end(), map.get()) == deletemaps.end())
                    deletemaps.push_back(map.get());
            }
            todelete = !deletemaps.empty();
            // Under the lock: a map set hidden meanwhile finds the cleaner
            // asleep and wakes it, so no hidden map set is left without one.
            if (allalive && garbagecleaner)
                garbagecleaner->setactive(false);
        }
        // Handed over after the lock is released, because deleteclosedmaps takes maplistlock
        // itself.
        if (todelete)
            syncexecute([this](QObject* sender) { deleteclosedmaps(sender); }, this);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("cleanclosedmaps : ") + messageof(e));
    }
    if (fcleanerpass)
        fcleanerpass();
}

void ttatukmapdisplayobject::deleteclosedmaps(QObject*)
{
    try {
        std::lock_guard g(maplistlock);
        for (ttatukmapactivemapobj* doomed : deletemaps) {
            // One made alive again since the cleaner's pass stays open.
            std::erase_if(activemaps, [doomed](const auto& entry) {
                // The pointer is compared first and followed only when an entry still owns it.
                return entry.second.get() == doomed && !doomed->alive();
            });
        }
        // Sets that were revived are dropped from the list as well; if hidden again they wait the
        // full time anew.
        deletemaps.clear();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("deleteclosedmaps : ") + messageof(e));
    }
}

void ttatukmapdisplayobject::mapencoder(QObject* sender, std::int64_t position, void* buffer, std::size_t count)
{
    mapencrypt(sender, position, buffer, count);
}

// ---------------------------------------------------------------- the engine's side

ttatukmapdisplayobject* vozizuvavezovuv::addmap(tmapviewer* viewer, ttatukengine* gisengine)
{
    try {
        if (stopping)
            return nullptr;
        auto obj = std::make_unique<ttatukmapdisplayobject>(this, viewer, gisengine,
                                                             [this](const QString& t) { writeerror(t); });
        // Taken before the move empties obj, and returned only if the other addmap accepts the
        // object.
        ttatukmapdisplayobject* result = obj.get();
        return addmap(std::move(obj)) ? result : nullptr;
    } catch (const std::exception& e) {
        reportfailure(QStringLiteral("addmap"), e);
    }
    return nullptr;
}

std::vector<tmaplistobject> vozizuvavezovuv::mapentries() const
{
    // Returns a copy made under the lock, so callers can walk the entries without holding it.
    std::lock_guard g(fstatelock);
    return fmaplist;
}
