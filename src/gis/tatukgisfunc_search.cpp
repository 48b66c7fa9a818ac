#include "gis/tatukgisfunc_search.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc.h"
#include "foundation/threadfunc_queue.h"
#include "gis/tatukgisfunc_scramble.h"
#include "gis/tatukgisfunc_searchgeom.h"
#include "gis/tatukgisfunc_searchmap.h"
#include "platform/mapcanvas/shapefilelayer.h"
#include "platform/shapefile/shapefile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

using vo::mapcanvas::mapextent;
using vo::mapcanvas::mappoint;
using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;
using vo::mapcanvas::tshapefilelayer;

namespace {

const QString kPre = QStringLiteral("*PRE*");

QString messageof(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

// The element values of a tagged list read as numbers of that base; throws at
// the first that is not one.
template <typename F> void forids(const QString& list, int base, F&& f)
{
    QStringList values;
    expandxml(list, values);
    for (const QString& v : values) {
        bool ok = false;
        const qulonglong id = v.trimmed().toULongLong(&ok, base);
        if (!ok)
            throw std::invalid_argument(("'" + v.trimmed() + "' is not a valid integer value").toStdString());
        f(std::int64_t(id));
    }
}

void addabsent(std::vector<std::int64_t>& list, std::int64_t id)
{
    if (std::find(list.begin(), list.end(), id) == list.end())
        list.push_back(id);
}

} // namespace

ttatukmapsearchobject::ttatukmapsearchobject(vozizuvavezovuv* ownerengine, aerrorproc errorproc)
    : fownerengine(ownerengine), ferrorproc(std::move(errorproc))
{
    try {
        // The cleaner's hand-over runs on the main thread with this object as its
        // context, dropped once the object is gone, wherever it was made.
        if (QCoreApplication* app = QCoreApplication::instance())
            moveToThread(app->thread());
        for (ttatuksearchlevelobject& level : buildlist)
            level.reset();
        garbagecleaner = std::make_unique<tsimpletimethread>();
        garbagecleaner->setInterval(60000);
        garbagecleaner->setSkipFirstExecute(true);
        garbagecleaner->setactive(false);
        garbagecleaner->setOnTimer([this](QObject* sender) { cleanclosedsearchmaps(sender); });
        garbagecleaner->Start();
        requestqueue = std::make_unique<zqthreadsafequeue<tdescpositionrequestrecord>>(
            [this](const QString& text, const std::exception& e) { logerror(text, e); },
            [this](QObject* sender) { processdescposrequests(sender); });
        openmanagelayers();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("create : ") + messageof(e));
    }
}

ttatukmapsearchobject::~ttatukmapsearchobject()
{
    fstopping = true;
    // The request thread first: a search it runs may still start the cleaner.
    try {
        requestqueue.reset();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("destroy : ") + messageof(e));
    }
    try {
        // Joined inside the destructor, while the pointer still leads to it.
        delete garbagecleaner.get();
        (void)garbagecleaner.release();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("destroy Terminate garbagecleaner : ") + messageof(e));
    }
    std::lock_guard search(searchlock);
    try {
        std::lock_guard g(maplistlock);
        deletemaps.clear();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("destroy Free deletemaps : ") + messageof(e));
    }
    try {
        std::lock_guard g(maplistlock);
        activemaps.clear();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("destroy Free activemaps list : ") + messageof(e));
    }
    try {
        for (auto& list : searchlayers)
            list.clear();
        freemanagelayer();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("destroy : ") + messageof(e));
    }
}

void ttatukmapsearchobject::writeerror(const QString& text)
{
    try {
        if (ferrorproc)
            ferrorproc(QStringLiteral("ttatukmapsearchobject ") + text);
    } catch (...) {
    }
}

void ttatukmapsearchobject::logerror(const QString& text, const std::exception& e)
{
    writeerror(text + QStringLiteral(" : ") + messageof(e));
}

void ttatukmapsearchobject::setclock(std::function<TDateTime()> localnow)
{
    std::lock_guard g(fclocklock);
    fclock = std::move(localnow);
}

TDateTime ttatukmapsearchobject::localnow() const
{
    std::lock_guard g(fclocklock);
    return fclock ? fclock() : Now();
}

void ttatukmapsearchobject::setcleanerinterval(int milliseconds)
{
    if (garbagecleaner)
        garbagecleaner->setInterval(milliseconds);
}

bool ttatukmapsearchobject::cleaneractive() const
{
    return garbagecleaner && garbagecleaner->getactive();
}

// ---------------------------------------------------------------- index and map sets

void ttatukmapsearchobject::freemanagelayer()
{
    fmanagelayer.reset();
}

void ttatukmapsearchobject::openmanagelayers()
{
    std::lock_guard search(searchlock);
    try {
        if (!fownerengine || !fownerengine->engineready())
            return;
        const QString path = vo::shapefile::findnocase(fownerengine->rootfolder(), QStringLiteral("maplayers.shp"));
        if (!QFileInfo::exists(path))
            return;
        auto layer = std::make_unique<tshapefilelayer>(path, QStringLiteral("maplayers"));
        layer->setscrambled(isSHPEncrypted(path));
        layer->setusespatialindex(true);
        layer->open();
        fmanagelayer = std::move(layer);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("openmanagelayers Activate Local layer index : ") + messageof(e));
    }
}

void ttatukmapsearchobject::closemaplayers(bool closemaps)
{
    std::lock_guard search(searchlock);
    try {
        freemanagelayer();
        if (closemaps) {
            std::lock_guard g(maplistlock);
            deletemaps.clear();
            activemaps.clear();
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("closemaplayers : ") + messageof(e));
    }
}

void ttatukmapsearchobject::closeclientmaplayers(bool close)
{
    if (!close)
        return;
    std::lock_guard search(searchlock);
    try {
        std::lock_guard g(maplistlock);
        for (auto it = activemaps.begin(); it != activemaps.end();) {
            if (it->second->mapid() == kclientmapid) {
                std::erase(deletemaps, it->second.get());
                it = activemaps.erase(it);
            } else {
                ++it;
            }
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("closeclientmaplayers : ") + messageof(e));
    }
}

void ttatukmapsearchobject::resetmapsets()
{
    std::lock_guard search(searchlock);
    try {
        freemanagelayer();
        try {
            std::lock_guard g(maplistlock);
            deletemaps.clear();
            activemaps.clear();
        } catch (const std::exception& e) {
            writeerror(QStringLiteral("resetmapsets Free activemaps list : ") + messageof(e));
        }
        openmanagelayers();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("resetmapsets : ") + messageof(e));
    }
}

void ttatukmapsearchobject::mapencoder(QObject* sender, std::int64_t position, void* buffer, std::size_t count)
{
    try {
        mapencrypt(sender, position, buffer, count);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("mapencoder : ") + messageof(e));
        throw;
    }
}

std::vector<std::pair<QString, bool>> ttatukmapsearchobject::openmapsets()
{
    std::lock_guard g(maplistlock);
    std::vector<std::pair<QString, bool>> list;
    for (const auto& [folder, map] : activemaps)
        list.emplace_back(folder, map->alive());
    return list;
}

// ---------------------------------------------------------------- id lists

void ttatukmapsearchobject::addvalidmaplist(const QString& maplist, bool increment)
{
    try {
        std::lock_guard g(validmaplistlock);
        forids(maplist, 16, [&](std::int64_t id) {
            const auto it = std::find_if(validmaplist.begin(), validmaplist.end(),
                                         [id](const auto& e) { return e.first == id; });
            if (it == validmaplist.end())
                validmaplist.emplace_back(id, 1);
            else if (increment)
                ++it->second;
        });
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("addvalidmaplist : ") + messageof(e));
    }
}

void ttatukmapsearchobject::delvalidmaplist(const QString& maplist)
{
    try {
        std::lock_guard g(validmaplistlock);
        forids(maplist, 16, [&](std::int64_t id) {
            const auto it = std::find_if(validmaplist.begin(), validmaplist.end(),
                                         [id](const auto& e) { return e.first == id; });
            if (it == validmaplist.end())
                return;
            if (it->second <= 1)
                validmaplist.erase(it);
            else
                --it->second;
        });
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("delvalidmaplist : ") + messageof(e));
    }
}

void ttatukmapsearchobject::setorgids(const QString& orglist)
{
    try {
        std::lock_guard g(validmaplistlock);
        clientorglist.clear();
        forids(orglist, 10, [&](std::int64_t id) { clientorglist.push_back(id); });
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("setorgids : ") + messageof(e));
    }
}

std::vector<std::pair<std::int64_t, int>> ttatukmapsearchobject::validmaps()
{
    std::lock_guard g(validmaplistlock);
    return validmaplist;
}

std::vector<std::int64_t> ttatukmapsearchobject::orgids()
{
    std::lock_guard g(validmaplistlock);
    return clientorglist;
}

void ttatukmapsearchobject::addclientfilters(std::uint32_t, const QString&, bool) {}
void ttatukmapsearchobject::delclientfilters(std::uint32_t, const QString&) {}
void ttatukmapsearchobject::clearclientfilters() {}

QString ttatukmapsearchobject::clientfilter(const std::vector<std::int64_t>& orgids,
                                            const std::vector<std::int64_t>& profiles)
{
    const auto terms = [](const std::vector<std::int64_t>& ids) {
        QStringList list;
        for (const std::int64_t id : ids)
            list << QStringLiteral("ownerid=") + QString::number(id);
        return list.join(QStringLiteral(" or "));
    };
    QString filter;
    if (!orgids.empty())
        filter = QStringLiteral("(") + terms(orgids) + QStringLiteral(")");
    if (!profiles.empty()) {
        const QString part = QStringLiteral("(ownertype=3 and (") + terms(profiles) + QStringLiteral("))");
        filter = filter.isEmpty() ? part : filter + QStringLiteral(" or ") + part;
    }
    return filter;
}

// ---------------------------------------------------------------- the search

QString ttatukmapsearchobject::getposition(const afloatpoint& position, adescposreqtype resulttype,
                                           const QString& previous, ameasureformat distanceunit, tcoordformat geounit,
                                           bool simplesearch)
{
    bool found = false;
    return getposition_ex(position, found, resulttype, previous, distanceunit, geounit, simplesearch, QString(),
                          QString(), 0, false, 0);
}

QString ttatukmapsearchobject::getposition_ex(const afloatpoint& position, bool& found, adescposreqtype resulttype,
                                              const QString& previous, ameasureformat distanceunit,
                                              tcoordformat geounit, bool simplesearch, const QString& mapids,
                                              const QString& vprofiles, std::uint32_t porgid, bool newclient,
                                              std::uint32_t orgmaptime)
{
    found = false;
    QString result;
    QString stepmark = QStringLiteral("A");
    try {
        result = geoposlabel(position, geounit, 5);
        std::lock_guard search(searchlock);
        try {
            const QString text = this->search(position, found, resulttype, previous, distanceunit, geounit,
                                              simplesearch, mapids, vprofiles, porgid, newclient, orgmaptime,
                                              stepmark);
            if (found)
                result = text;
        } catch (const std::exception& e) {
            found = false;
            writeerror(QStringLiteral("getposition_ex [") + stepmark + QStringLiteral("] : ") + messageof(e));
        }
        for (auto& list : searchlayers)
            list.clear();
    } catch (const std::exception& e) {
        found = false;
        writeerror(QStringLiteral("getposition_ex [") + stepmark + QStringLiteral("] : ") + messageof(e));
    }
    return result;
}

void ttatukmapsearchobject::restorelevels(const QString& text, const QString& previous, bool newclient)
{
    try {
        // Client levels are searched again when they may have changed.
        readprevresultlevels(text, buildlist, newclient ? int(ddtpointofinterest) + 1 : 0,
                             [&](const QString& name, const QString& error) {
                                 writeerror(QStringLiteral("getposition Populate Prev Query Result Loop (") + name +
                                            QStringLiteral(")[") + previous + QStringLiteral("] : ") + error);
                             });
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("getposition Populate Prev Query Result [") + previous + QStringLiteral("] : ") +
                   messageof(e));
    }
}

bool ttatukmapsearchobject::searchlevel(descdeftypes t, const afloatpoint& position, bool simplesearch,
                                        const tmapshape& positionshape)
{
    asearchlevelresult r;
    // A failing test ends the search of that layer only.
    const auto run = [this](const char* failure, const std::function<void()>& test) {
        try {
            test();
        } catch (const std::exception& e) {
            writeerror(QLatin1String(failure) + messageof(e));
        }
    };
    for (tmaplayer* layer : searchlayers[t]) {
        if (!layer->active())
            continue;
        const shapetype type = layer->defaultshapetype();
        if (type == shapetype::point)
            run("getposition checkforpoints : ", [&] { checkforpoints(*layer, t, position, r); });
        else if (type == shapetype::arc && !simplesearch)
            run("getposition checkforlines : ", [&] { checkforlines(*layer, t, position, r); });
        else if (type == shapetype::polygon && !simplesearch)
            run("getposition checkforpolys : ", [&] { checkforpolys(*layer, t, position, positionshape, r); });
    }
    if (r.name.isEmpty())
        return false;
    ttatuksearchlevelobject& level = buildlist[t];
    level.searchresult = r.name;
    level.searchdistance = r.best;
    level.searchcentroid = r.centroid;
    level.mindistance = r.catchdistance;
    level.status = ssfound;
    // The winning object's names for other levels.
    QString name;
    QString value = getfirstxmltag(r.extra, name);
    while (!name.isEmpty()) {
        bool ok = false;
        const int index = name.toInt(&ok);
        if (ok && index >= 0 && index < descdeftypecount && buildlist[std::size_t(index)].status != ssfound) {
            ttatuksearchlevelobject& other = buildlist[std::size_t(index)];
            other.status = ssfound;
            other.searchresult = value;
            other.searchdistance = r.best;
            other.mindistance = r.catchdistance;
            other.searchcentroid = afloatpoint{descnocentroid, descnocentroid};
        }
        value = getnextxmltag(r.extra, name);
    }
    return true;
}

QString ttatukmapsearchobject::search(const afloatpoint& position, bool& found, adescposreqtype resulttype,
                                      const QString& previous, ameasureformat distanceunit, tcoordformat,
                                      bool simplesearch, const QString& mapids, const QString& vprofiles,
                                      std::uint32_t porgid, bool newclient, std::uint32_t orgmaptime,
                                      QString& stepmark)
{
    // A.
    if (!fownerengine || !fownerengine->engineready() || fownerengine->enginelocked() || !fmanagelayer ||
        !fmanagelayer->active())
        return QString();

    // B.
    stepmark = QStringLiteral("B");
    for (ttatuksearchlevelobject& level : buildlist)
        level.reset();
    for (auto& list : searchlayers)
        list.clear();
    std::vector<std::int64_t> validids, profileids, orgids;
    try {
        std::lock_guard g(validmaplistlock);
        for (const auto& e : validmaplist)
            validids.push_back(e.first);
        profileids = clientvplist;
        orgids = clientorglist;
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("getposition copyintlists : ") + messageof(e));
    }
    try {
        // The map ids do not narrow the search; they are kept as given.
        forids(mapids, 16, [&](std::int64_t id) { addabsent(validids, id); });
        forids(vprofiles, 16, [&](std::int64_t id) { addabsent(profileids, id); });
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("getposition copyintlists : ") + messageof(e));
    }
    if (porgid > 0)
        addabsent(orgids, porgid);

    // C.
    stepmark = QStringLiteral("C");
    const QString filter = clientfilter(orgids, profileids);

    // D.
    stepmark = QStringLiteral("D");
    tmaplayer scratch;
    tmapshape* positionshape = scratch.createshape(shapetype::point);
    positionshape->addpoint(mappoint{position.x, position.y});

    // E.
    stepmark = QStringLiteral("E");
    bool restored = false;
    if (!empty(previous)) {
        QString text = previous;
        if (xmltagexists(text, QStringLiteral("time"))) {
            const QString made = getxmltag(text, QStringLiteral("time")).trimmed();
            if (isnumeric(made) && orgmaptime > made.toUInt())
                newclient = true;
            text = deletexmltag(text, QStringLiteral("time"));
        } else {
            newclient = true;
        }
        if (!text.startsWith(kPre) && !isxmldata(text)) {
            if (resulttype == dprtfinal) {
                found = true;
                return previous;
            }
        } else {
            if (text.startsWith(kPre))
                text.remove(0, kPre.size());
            restorelevels(text, previous, newclient);
            restored = std::any_of(buildlist.begin(), buildlist.end(),
                                   [](const ttatuksearchlevelobject& l) { return l.status == ssfound; });
        }
    }

    // F.
    stepmark = QStringLiteral("F");
    std::vector<aneededmap> needed;
    for (tmapshape* s : fmanagelayer->findshapes(fmanagelayer->extent(), QString(), positionshape,
                                                 QStringLiteral("T*F**F***"))) {
        const QString folder = s->field(QStringLiteral("folder")).toString().trimmed();
        if (!folder.isEmpty())
            needed.push_back({folder, false});
    }
    tmaplistobject cliententry;
    if (fownerengine->clientmap(cliententry))
        needed.push_back({fownerengine->rootfolder() + QLatin1Char('/') + cliententry.folder, true});

    bool collected = false;
    {
        // G.
        stepmark = QStringLiteral("G");
        std::lock_guard g(maplistlock);
        for (auto& [folder, map] : activemaps) {
            const auto it = std::find_if(needed.begin(), needed.end(),
                                         [&f = folder](const aneededmap& n) { return n.folder == f; });
            if (it == needed.end()) {
                if (map->alive()) {
                    map->setalive(false);
                    if (garbagecleaner && !garbagecleaner->getactive())
                        garbagecleaner->activate(false);
                }
            } else {
                map->setalive(true);
                if (map->fclientlayer)
                    map->fclientsql = filter;
                needed.erase(it);
            }
        }

        // H.
        stepmark = QStringLiteral("H");
        for (const aneededmap& n : needed) {
            if (n.client && fownerengine->clientfileslocked())
                continue;
            auto map = std::make_unique<ttatukmapactivesearchmap>(
                n.folder, [this](const QString& t) { writeerror(t); }, this, [this] { return localnow(); });
            if (n.client) {
                map->fclientlayer = true;
                map->fclientsql = filter;
            }
            activemaps.emplace_back(n.folder, std::move(map));
        }

        // I.
        stepmark = QStringLiteral("I");
        const mappoint here{position.x, position.y};
        for (auto& [folder, map] : activemaps) {
            if (!map->alive() || map->mapid() == 0 || (map->fclientlayer && map->fclientsql.isEmpty()))
                continue;
            for (int k = 1; k < descdeftypecount; ++k) {
                for (const auto& layer : map->layers(k)) {
                    if (!vo::mapcanvas::contains(layer->extent(), here))
                        continue;
                    layer->setquery(map->fclientlayer ? map->fclientsql : QString());
                    searchlayers[std::size_t(k)].push_back(layer.get());
                    collected = true;
                }
            }
        }
    }
    stepmark = QStringLiteral("J");
    // Levels restored from a previous text still make a sentence where no map
    // layer can be searched.
    if (!collected && !restored)
        return QString();

    // K.
    stepmark = QStringLiteral("K");
    int accepted = -1;
    std::vector<descdeftypes> acceptedtypes;
    const QStringList& queries = desdefquerylist();
    for (int entry = 0; entry < queries.size() && accepted < 0; ++entry) {
        std::vector<descdeftypes> types, conditions;
        QString name;
        QString value = getfirstxmltag(queries[entry], name);
        while (!name.isEmpty()) {
            const auto t = descdeftypes(value.toInt());
            types.push_back(t);
            if (name.startsWith(QLatin1Char('C')))
                conditions.push_back(t);
            value = getnextxmltag(queries[entry], name);
        }
        stepmark = QStringLiteral("K-1");
        for (std::size_t m = 0; m < types.size(); ++m) {
            ttatuksearchlevelobject& level = buildlist[types[m]];
            if (level.status == sspending) {
                if (!searchlevel(types[m], position, simplesearch, *positionshape)) {
                    level.status = ssdone;
                    if (m == 0)
                        break;
                }
            } else if (level.status == ssdone && m == 0) {
                break;
            }
        }
        stepmark = QStringLiteral("J");
        if (types.empty() || buildlist[types[0]].status != ssfound)
            continue;
        if (!conditions.empty() && std::none_of(conditions.begin(), conditions.end(), [&](descdeftypes t) {
                return buildlist[t].status == ssfound;
            }))
            continue;
        accepted = entry;
        acceptedtypes = types;
    }
    if (accepted < 0)
        return QString();

    // L.
    stepmark = QStringLiteral("L");
    QString text;
    if (resulttype == dprtpredata) {
        text = buildprevresulttext(buildlist, date2int(GMTNow()));
    } else {
        adescsentence sentence{position, distanceunit, QString()};
        for (std::size_t m = 0; m < acceptedtypes.size(); ++m) {
            const ttatuksearchlevelobject& level = buildlist[acceptedtypes[m]];
            if (level.status != ssfound)
                continue;
            try {
                text = addtodescription(level, acceptedtypes[m], text, m == 0, sentence);
            } catch (const std::exception& e) {
                writeerror(QStringLiteral("getposition addtodescription : ") + messageof(e));
            }
        }
        if (!text.isEmpty())
            text[0] = text[0].toUpper();
    }
    found = true;
    // M.
    stepmark = QStringLiteral("M");
    return text;
}

// ---------------------------------------------------------------- the queue

void ttatukmapsearchobject::requestposition(std::uint32_t requestid, std::uint32_t reftime,
                                            std::function<void(const QString& answer)> callback,
                                            const afloatpoint& position, adescposreqtype resulttype,
                                            const QString& previous, ameasureformat distanceunit,
                                            tcoordformat geounit, bool simplesearch, const QString& mapids,
                                            const QString& profiles, std::uint32_t orgid)
{
    try {
        if (fstopping || !requestqueue)
            return;
        tdescpositionrequestrecord r;
        r.requestid = requestid;
        r.reftime = reftime;
        r.searchpos = position;
        r.resulttype = resulttype;
        r.prevposdata = previous;
        r.simplesearch = simplesearch;
        r.measureformat = distanceunit;
        r.coordformat = geounit;
        r.mapids = mapids;
        r.mapprofiles = profiles;
        r.maporg = orgid;
        r.resultproc = std::move(callback);
        requestqueue->write(r);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("ttatukmapsearchobject.requestposition : ") + messageof(e));
    }
}

void ttatukmapsearchobject::processdescposrequests(QObject*)
{
    try {
        if (fstopping || !requestqueue)
            return;
        const int n = requestqueue->count();
        for (int handled = 0; handled < n && requestqueue->count() > 0 && !fstopping; ++handled) {
            tdescpositionrequestrecord r = requestqueue->read();
            QString previous = r.prevposdata;
            if (previous.startsWith(QLatin1String("[*]")))
                previous = unziptxtdata(nullptr, previous.mid(3));
            // The queued search always asks for the full sentence.
            bool found = false;
            const QString text = getposition_ex(r.searchpos, found, dprtfinal, previous, r.measureformat,
                                                r.coordformat, false, r.mapids, r.mapprofiles, r.maporg, false, 0);
            QString answer = addxmltag(QString(), QStringLiteral("refid"), QString::number(r.requestid));
            answer = addxmltag(answer, QStringLiteral("postime"), QString::number(r.reftime));
            answer = addxmltag(answer, QStringLiteral("posdesc"), text);
            if (r.resultproc)
                r.resultproc(answer);
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("processdescposrequests : ") + messageof(e));
    }
}

// ---------------------------------------------------------------- the cleaner

void ttatukmapsearchobject::cleanclosedsearchmaps(QObject*)
{
    try {
        bool handover = false;
        {
            std::lock_guard g(maplistlock);
            const TDateTime now = localnow();
            bool allalive = true;
            for (const auto& [folder, map] : activemaps) {
                if (map->alive())
                    continue;
                allalive = false;
                if ((now - map->lastused()) * 86400.0 > closedmapseconds &&
                    std::find(deletemaps.begin(), deletemaps.end(), map.get()) == deletemaps.end())
                    deletemaps.push_back(map.get());
            }
            if (allalive && garbagecleaner)
                garbagecleaner->setactive(false);
            handover = !deletemaps.empty();
        }
        if (handover && !fstopping)
            syncexecute([this](QObject*) { deleteclosedsearchmaps(this); }, this);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("cleanclosedsearchmaps : ") + messageof(e));
    }
}

void ttatukmapsearchobject::deleteclosedsearchmaps(QObject*)
{
    try {
        std::lock_guard g(maplistlock);
        for (ttatukmapactivesearchmap* map : deletemaps) {
            // Only while it is still listed and no search has needed it again.
            const auto it = std::find_if(activemaps.begin(), activemaps.end(),
                                         [map](const auto& e) { return e.second.get() == map; });
            if (it != activemaps.end() && !map->alive())
                activemaps.erase(it);
        }
        deletemaps.clear();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("deleteclosedsearchmaps : ") + messageof(e));
    }
}
