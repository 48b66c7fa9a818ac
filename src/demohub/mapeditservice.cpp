/*
 * Keeps an organisation's points, areas and map classes in memory and lets clients fetch, edit and
 * send them back. answer() sorts out the requests: a fetch has package() write the map as SQLite
 * tables and shapefiles and leaves the result on the file server, while a save claims an archive
 * the upload sink stored earlier and has applyarchive() replace the objects with it. Class changes
 * are made directly on the list. flock guards the shared state; answer() lets go of it before
 * calling package() or applyarchive(), which lock it themselves.
 */
#include "demohub/mapeditservice.h"

#include "comms/zqsecurity.h"
#include "data/datafiles.h"
#include "demohub/sideserver.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/mapcanvas/mapgeometry.h"
#include "platform/shapefile/shapefile.h"
#include "platform/zipfile/zipfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace sf = vo::shapefile;

namespace {

// The .prj text for WGS 84 in degrees, which fits the coordinates kept here: x is the longitude, y
// the latitude. package() writes it beside both shapefiles, and applyarchive() does not ask for it
// back.
const char* const kprojection =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

// The order is a contract with package(), which fills the columns by index: 0 is the id, 5 the
// name and the only text, 6 the radius or size, 8 the last update. A column added or moved here
// needs the same change in both value lists there. applyarchive() finds its columns by name
// instead.
QList<sf::afield> objectfields(bool areas)
{
    QList<sf::afield> f{{QStringLiteral("ORIG_ID"), sf::fieldtype::integer, 11, 0},
                        {QStringLiteral("agentid"), sf::fieldtype::integer, 11, 0},
                        {QStringLiteral("orgid"), sf::fieldtype::integer, 11, 0},
                        {QStringLiteral("ownertype"), sf::fieldtype::integer, 4, 0},
                        {QStringLiteral("ownerid"), sf::fieldtype::integer, 11, 0}};
    if (areas) {
        f << sf::afield{QStringLiteral("AREANAME"), sf::fieldtype::text, 50, 0}
          << sf::afield{QStringLiteral("areasize"), sf::fieldtype::number, 19, 8};
    } else {
        f << sf::afield{QStringLiteral("POINTNAME"), sf::fieldtype::text, 50, 0}
          << sf::afield{QStringLiteral("arearadius"), sf::fieldtype::integer, 8, 0};
    }
    f << sf::afield{QStringLiteral("mapclass"), sf::fieldtype::integer, 11, 0}
      << sf::afield{QStringLiteral("lastupdate"), sf::fieldtype::integer, 11, 0};
    return f;
}

// The new value of the first of the names among the fields an add/edit
// dialog sends ("SDATA": one element "FI_n" a field, holding its name, new and
// old value as "FI_n-1" to "FI_n-3").
QString formfield(const QString& mdata, const QStringList& names)
{
    const QString fields = getxmltag(mdata, QStringLiteral("SDATA"));
    for (int i = 1;; ++i) {
        const QString tag = QStringLiteral("FI_%1").arg(i);
        // The fields must be numbered without a gap, as the first missing number ends the search
        // with an empty string. With FI_1-1 "classname" and FI_1-2 "DEPOTS", a search for
        // "classname" gives "DEPOTS". When several names match, the order of the fields decides,
        // not that of the names.
        if (!xmltagexists(fields, tag))
            return QString();
        const QString field = getxmltag(fields, tag);
        if (names.contains(getxmltag(field, tag + QStringLiteral("-1")), Qt::CaseInsensitive))
            return getxmltag(field, tag + QStringLiteral("-2"));
    }
}

double ringarea(const std::vector<std::pair<double, double>>& ring)
{
    // polygonarea takes a list of parts, so the single ring is wrapped as a polygon of one part.
    vo::mapcanvas::mappart part;
    for (const auto& [x, y] : ring)
        part.push_back({x, y});
    return vo::mapcanvas::polygonarea({part});
}

} // namespace

tmapeditservice::tmapeditservice(tsideserver* files, QString scratch) : ffiles(files), fscratch(std::move(scratch))
{
    // The sink holds a plain pointer to this object, which is why the destructor takes it off
    // again. The file server is not owned and must outlive the service.
    if (ffiles)
        ffiles->setUploadSink([this](const QString& name, const QString& sid, const QByteArray& data) {
            // Bounds the memory held by archives nobody claims. New ones are appended, so the
            // front is the oldest, and a fifth upload pushes out the first. The same session's
            // upload of the same name is removed before the count, so sending a file again costs
            // no other upload its place.
            constexpr std::size_t kept = 4;
            std::lock_guard g(flock);
            // A name another session holds is not taken over: that upload stays its owner's.
            std::erase_if(fuploads, [&](const upload& u) { return u.name == name && u.sid == sid; });
            if (fuploads.size() >= kept)
                fuploads.erase(fuploads.begin());
            fuploads.push_back({name, sid, data});
        });
}

tmapeditservice::~tmapeditservice()
{
    if (ffiles)
        ffiles->setUploadSink({});
}

// Reads everything into local lists and swaps them in at the very end, so a failure at any step
// leaves the map as it was. The archive replaces all points and areas: an object it does not hold
// is gone afterwards. The classes stay untouched.
bool tmapeditservice::applyarchive(const QByteArray& archive, const QString& mask, QString& error)
{
    vo::zipfile::ZipReader zip;
    if (!zip.openData(archive)) {
        error = zip.error();
        return false;
    }
    QTemporaryDir folder;
    if (!folder.isValid()) {
        error = QStringLiteral("No scratch folder");
        return false;
    }
    // The three parts the shapefile reader needs of each kind; the projection is the hub's own.
    for (const char* kind : {"_POI", "_AOI"})
        for (const char* ext : {".shp", ".shx", ".dbf"}) {
            // With the mask "map1" the first name is map1_POI.shp. All six files must be there,
            // even when the map has no areas; the first one that cannot be extracted ends the work
            // and is named in the error.
            const QString name = mask + QLatin1String(kind) + QLatin1String(ext);
            if (!zip.extractTo(name, folder.filePath(name), 64 << 20)) {
                error = name + QStringLiteral(": ") + zip.error();
                return false;
            }
        }
    auto poi = sf::ShapeFile::open(folder.filePath(mask + QStringLiteral("_POI")), false, false, &error);
    // The areas are opened only when the points were, so the error text of a failed first open is
    // not overwritten.
    auto aoi = poi ? sf::ShapeFile::open(folder.filePath(mask + QStringLiteral("_AOI")), false, false, &error) : nullptr;
    if (!poi || !aoi)
        return false;
    auto field = [&error](const sf::ShapeFile& f, const char* name) {
        const int i = f.fieldindex(QLatin1String(name));
        if (i < 0)
            error = QStringLiteral("No field ") + QLatin1String(name);
        return i;
    };
    const int puid = field(*poi, "ORIG_ID"), pname = field(*poi, "POINTNAME"), pradius = field(*poi, "arearadius"),
              pclass = field(*poi, "mapclass");
    const int auid = field(*aoi, "ORIG_ID"), aname = field(*aoi, "AREANAME"), aclass = field(*aoi, "mapclass");
    // One test for all seven columns, since a missing one gives a negative index. Each was looked
    // up before, so with several missing the error names the last.
    if (std::min({puid, pname, pradius, pclass, auid, aname, aclass}) < 0)
        return false;
    std::vector<point> points;
    std::vector<area> areas;
    std::vector<std::int32_t> fresh; // indexes of objects without an id of the hub
    // Highest id found among points and areas together; new objects are numbered from it once both
    // lists are read.
    std::int32_t top = 0;
    try {
        for (int i = 0; i < poi->count(); ++i) {
            const sf::ashape s = poi->shape(i);
            if (s.parts.empty() || s.parts.front().empty())
                continue; // a row without its shape
            point p{std::int32_t(poi->number(i, puid)), poi->text(i, pname), s.parts.front().front().x,
                    s.parts.front().front().y, int(poi->number(i, pradius)), std::int32_t(poi->number(i, pclass))};
            top = std::max(top, p.uid);
            points.push_back(std::move(p));
        }
        for (int i = 0; i < aoi->count(); ++i) {
            const sf::ashape s = aoi->shape(i);
            // A closed ring repeats its first vertex at the end, so even a triangle has four;
            // anything shorter encloses nothing. Only the first part is taken over, because an
            // area holds a single ring.
            if (s.parts.empty() || s.parts.front().size() < 4)
                continue;
            area a{std::int32_t(aoi->number(i, auid)), aoi->text(i, aname), {}, std::int32_t(aoi->number(i, aclass))};
            for (const sf::apoint& v : s.parts.front())
                a.ring.emplace_back(v.x, v.y);
            top = std::max(top, a.uid);
            areas.push_back(std::move(a));
        }
    } catch (const std::exception& e) {
        // An exception thrown while the rows are read becomes an ordinary failure, and the
        // half-filled lists are dropped with the function.
        error = QString::fromLocal8Bit(e.what());
        return false;
    }
    // Needs its own pass, as an id given earlier could collide with one read later. With points
    // 101 and 0 and areas 201 and 0, top is 201, so the new point gets 202 and the new area 203.
    // Both kinds count on together, so a new id is unique across them.
    for (point& p : points)
        if (p.uid <= 0)
            p.uid = ++top;
    for (area& a : areas)
        if (a.uid <= 0)
            a.uid = ++top;
    // Locked only for the swap, so that unpacking and reading a large archive does not hold up
    // other requests.
    std::lock_guard g(flock);
    fpoints = std::move(points);
    fareas = std::move(areas);
    return true;
}

void tmapeditservice::setorganisation(std::uint32_t orgid, std::uint32_t agentid)
{
    std::lock_guard g(flock);
    // This id serves twice: package() writes it as both orgid and ownerid, and answer() gives out
    // the map only when the request's OWNERID equals it.
    forgid = orgid;
    fagentid = agentid;
}

void tmapeditservice::setmap(std::vector<point> points, std::vector<area> areas, std::vector<mapclass> classes)
{
    // The three lists change under one lock, so a package made at the same time shows either the
    // old map or the new one, not a mixture.
    std::lock_guard g(flock);
    fpoints = std::move(points);
    fareas = std::move(areas);
    fclasses = std::move(classes);
}

void tmapeditservice::setuploadservers(std::vector<fileserver> servers)
{
    std::lock_guard g(flock);
    // An empty list is allowed: answer() then names the hub's own file server.
    fservers = std::move(servers);
}

void tmapeditservice::setrecoveryresult(bool ok)
{
    std::lock_guard g(flock);
    // With false a recovery reports failure even when its archive was read; the objects are
    // replaced all the same. Ordinary saves do not look at it.
    frecoveryok = ok;
}

void tmapeditservice::setsessionof(sessionlookup lookup)
{
    std::lock_guard g(flock);
    // answer() copies the lookup under the lock but calls it after unlocking, so the lookup does
    // not run with flock held.
    fsessionof = std::move(lookup);
}

// The caller must hold flock, as nothing is locked here. On success the data is moved out and the
// entry erased, so an upload can be claimed once; otherwise data is left alone.
tmapeditservice::claimresult tmapeditservice::claim(const QString& name, const QString& sid, QByteArray& data)
{
    claimresult result = claimresult::unknown;
    for (auto it = fuploads.begin(); it != fuploads.end(); ++it) {
        if (it->name != name)
            continue;
        // The search goes on, because several sessions may hold the same name. With a.zip stored
        // by s1 and then by s2, a claim by s2 first notes notyours, then finds its own entry and
        // returns taken.
        if (it->sid != sid) {
            result = claimresult::notyours;
            continue;
        }
        data = std::move(it->data);
        fuploads.erase(it);
        return claimresult::taken;
    }
    return result;
}

void tmapeditservice::setdemomap()
{
    // The city ring repeats its first corner as its last, the closed form applyarchive() expects.
    // Classes of map type 0 are used by points and those of type 1 by areas here; the harbour
    // gate's class 0 matches no entry of the class list.
    setmap({{101, QStringLiteral("CENTRAL DEPOT"), 18.575, -33.921, 150, 1},
            {102, QStringLiteral("HARBOUR GATE"), 18.62, -33.942, 80, 0},
            {103, QStringLiteral("NORTH YARD"), 18.60, -33.905, 100, 1}},
           {{201, QStringLiteral("CITY CENTRE"),
             {{18.57, -33.93}, {18.61, -33.93}, {18.61, -33.96}, {18.57, -33.96}, {18.57, -33.93}}, 2}},
           {{1, 0, QStringLiteral("DEPOTS")}, {2, 1, QStringLiteral("ZONES")}});
}

std::vector<tmapeditservice::call> tmapeditservice::calls() const
{
    std::lock_guard g(flock);
    // Returned as a copy made under the lock, so the caller can walk through it while further
    // requests are being logged.
    return fcalls;
}

// Holds flock to the end: the tables and the shapefiles must describe the same map, and two
// requests with one prefix would write the same scratch files. The prefix becomes part of file
// names, so answer() checks it first. Throws when a shapefile cannot be created.
QByteArray tmapeditservice::package(const QString& prefix) const
{
    std::lock_guard g(flock);
    QDir().mkpath(fscratch);
    const QString base = fscratch + QLatin1Char('/') + prefix;
    vo::db::Database src;
    src.setFileName(base + QStringLiteral(".db"));
    src.open();
    // The database file stays in the scratch folder, so a second request with the same prefix
    // finds the tables of the first, and creating them again would fail.
    for (const char* t : {"POI", "AOI", "classNames"})
        src.execute(QStringLiteral("DROP TABLE IF EXISTS ") + QLatin1String(t));
    src.execute(QStringLiteral("CREATE TABLE POI (UID INTEGER, agentid INTEGER, orgid INTEGER, ownertype INTEGER, "
                               "ownerid INTEGER, POINTNAME VARCHAR(50), arearadius INTEGER, mapclass INTEGER, "
                               "lastupdate INTEGER)"));
    src.execute(QStringLiteral("CREATE TABLE AOI (UID INTEGER, agentid INTEGER, orgid INTEGER, ownertype INTEGER, "
                               "ownerid INTEGER, AREANAME VARCHAR(50), areasize FLOAT, mapclass INTEGER, "
                               "lastupdate INTEGER)"));
    src.execute(QStringLiteral("CREATE TABLE classNames (classid INTEGER, maptype INTEGER, classname VARCHAR(50))"));
    // One transaction around all rows; otherwise SQLite would commit every insert by itself, which
    // is far slower.
    src.execute(QStringLiteral("BEGIN"));
    auto insert = [&src](const QString& sql, const QVariantList& values) {
        vo::db::Statement s(src, sql);
        // SQLite counts its parameters from 1, the list from 0.
        for (int i = 0; i < values.size(); ++i)
            s.bind(i + 1, values[i]);
        s.step();
    };
    QString error;
    auto poi = sf::ShapeFile::create(base + QStringLiteral("_POI"), sf::stpoint, objectfields(false), false, &error);
    auto aoi = sf::ShapeFile::create(base + QStringLiteral("_AOI"), sf::stpolygon, objectfields(true), false, &error);
    if (!poi || !aoi)
        throw std::runtime_error(error.toStdString());
    for (const point& p : fpoints) {
        // Seven values fill nine columns: owner type 1 and last update 0 stand in the SQL itself.
        // The organisation appears twice, as orgid and as ownerid. For the demo depot the row ends
        // with its name, 150, 1 and 0.
        insert(QStringLiteral("INSERT INTO POI VALUES (?,?,?,1,?,?,?,?,0)"),
               {p.uid, qint64(fagentid), qint64(forgid), qint64(forgid), p.name, p.radius, p.mapclass});
        sf::ashape s;
        s.type = sf::stpoint;
        s.parts = {{{p.lng, p.lat}}};
        const int id = poi->addshape(s);
        // Here the constants 1 and 0 are in the list, because it must match objectfields() column
        // by column. Index 5 is the name and goes in as text, the rest as numbers.
        const QVariantList values{p.uid, qint64(fagentid), qint64(forgid), 1, qint64(forgid), p.name, p.radius, p.mapclass, 0};
        for (int f = 0; f < values.size(); ++f) {
            if (f == 5)
                poi->settext(id, f, values[f].toString());
            else
                poi->setnumber(id, f, values[f].toDouble());
        }
    }
    for (const area& a : fareas) {
        // Worked out once, so that the table and the shapefile carry the same size.
        const double size = ringarea(a.ring);
        insert(QStringLiteral("INSERT INTO AOI VALUES (?,?,?,1,?,?,?,?,0)"),
               {a.uid, qint64(fagentid), qint64(forgid), qint64(forgid), a.name, size, a.mapclass});
        sf::ashape s;
        s.type = sf::stpolygon;
        std::vector<sf::apoint> ring;
        for (const auto& [x, y] : a.ring)
            ring.push_back({x, y});
        s.parts = {ring};
        const int id = aoi->addshape(s);
        const QVariantList values{a.uid, qint64(fagentid), qint64(forgid), 1, qint64(forgid), a.name, size, a.mapclass, 0};
        for (int f = 0; f < values.size(); ++f) {
            if (f == 5)
                aoi->settext(id, f, values[f].toString());
            else
                aoi->setnumber(id, f, values[f].toDouble());
        }
    }
    // Closed before the packager picks the files up below, so that it finds them complete.
    poi->close();
    aoi->close();
    for (const mapclass& c : fclasses)
        insert(QStringLiteral("INSERT INTO classNames VALUES (?,?,?)"), {c.classid, c.maptype, c.classname});
    src.execute(QStringLiteral("COMMIT"));
    for (const char* kind : {"_POI.prj", "_AOI.prj"}) {
        QFile prj(base + QLatin1String(kind));
        if (prj.open(QIODevice::WriteOnly))
            prj.write(kprojection);
    }
    adbpackager out(nullptr, addxmltag(addxmltag(QString(), QStringLiteral("PFN"), prefix), QStringLiteral("DBtype"),
                                       QStringLiteral("0")));
    for (const char* name : {"POI", "AOI", "classNames"}) {
        vo::db::Table t(&src);
        t.setTableName(QLatin1String(name));
        t.open();
        out.addtable(&t, prefix, QString(), QLatin1String(name));
    }
    for (const char* kind : {"_AOI", "_POI"})
        for (const char* ext : {".shp", ".dbf", ".prj", ".shx"}) {
            // Inside the package the names go without the scratch path, as in map1_AOI.shp. That
            // is the form applyarchive() looks for when the edited files come back with the mask
            // map1.
            const QString name = prefix + QLatin1String(kind) + QLatin1String(ext);
            out.addfilefile(fscratch + QLatin1Char('/') + name, name);
        }
    out.closepackage();
    return out.packagedata();
}

// Gives nullopt for a request that is not about the map, so the caller can pass it on elsewhere.
// Otherwise the list holds the messages in the order they have to go out.
std::optional<QStringList> tmapeditservice::answer(const thubserver::Received& r)
{
    const QString rid = thubserver::requestField(r, QStringLiteral("rid"));
    const auto rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    const QString command = mdata.left(2);
    const QString dataid = getxmltag(mdata, QStringLiteral("DATAID"));
    // The three named data ids count only together with their command, while MAPCLASS is taken
    // with any command and sorted out at the end.
    const bool ours = (command == packmsgid(ccmaprequest) &&
                       (dataid == QLatin1String("GETOWNERMAPDATA") || dataid == QLatin1String("SAVEOWNERMAPDATA"))) ||
                      (command == packmsgid(ccfuncrequest) && dataid == QLatin1String("GETUPLOADSERVERS")) ||
                      dataid == QLatin1String("MAPCLASS");
    if (!ours)
        return std::nullopt;
    const QString body = unpackifpacked(getxmltag(mdata, dataid == QLatin1String("MAPCLASS") ? QStringLiteral("IDFLDS")
                                                                                                  : QStringLiteral("PACDATA")));
    {
        std::lock_guard g(flock);
        // Logged before any check, so refused requests show up as well. For MAPCLASS the whole
        // message is kept, since the new values sit in SDATA, outside the body.
        fcalls.push_back({command, dataid, dataid == QLatin1String("MAPCLASS") ? mdata : body});
    }
    const QString ok = thubserver::dataElement(rid, rno, packmsgid(crcmdok), QString());
    const QString reqid = getxmltag(body, QStringLiteral("reqid"));
    if (dataid == QLatin1String("GETOWNERMAPDATA")) {
        QString prefix = getxmltag(body, QStringLiteral("PFN"));
        bool plain = !prefix.isEmpty();
        // The prefix is used in file names below the scratch folder, so only ASCII letters and
        // digits pass: "map1" does, while "../x", "é" and an empty one are refused.
        for (QChar c : prefix)
            plain = plain && c.isLetterOrNumber() && c.unicode() < 128;
        if (!plain || getxmltag(body, QStringLiteral("OWNERID")).toUInt() != forgid)
            return QStringList{thubserver::dataElement(
                rid, rno, packmsgid(crerror),
                addxmltag(addxmltag(QString(), QStringLiteral("reqid"), reqid), QStringLiteral("errmsg"),
                          QStringLiteral("No map is available for this organisation")))};
        QString name;
        {
            std::lock_guard g(flock);
            // A new name for each request, such as mapedit1.zip and then mapedit2.zip, keeps a
            // later package from replacing one that is still to be fetched. The lock ends with
            // this block because package() takes it again.
            name = QStringLiteral("mapedit%1.zip").arg(++fpackages);
        }
        ffiles->setFile(name, package(prefix));
        return QStringList{thubserver::dataElement(
            rid, rno, packmsgid(crgetdbresult),
            QStringLiteral("<A>0</A><B>%1</B><C>%2</C>").arg(ffiles->address(), name) +
                addxmltag(QString(), QStringLiteral("reqid"), reqid))};
    }
    if (dataid == QLatin1String("GETUPLOADSERVERS")) {
        std::vector<fileserver> servers;
        {
            std::lock_guard g(flock);
            servers = fservers;
        }
        if (servers.empty()) {
            const QString address = ffiles->address();
            const int colon = address.lastIndexOf(QLatin1Char(':'));
            servers.push_back({address.left(colon), address.mid(colon + 1), address.left(colon)});
        }
        QString list;
        int n = 0;
        for (const fileserver& s : servers) {
            QString e = addxmltag(QString(), QStringLiteral("externalhost"), s.externalhost);
            e = addxmltag(e, QStringLiteral("port"), s.port);
            e = addxmltag(e, QStringLiteral("localhost"), s.localhost);
            list = addxmltag(list, QStringLiteral("S%1").arg(++n), e);
        }
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crtextresult), list)};
    }
    if (dataid == QLatin1String("SAVEOWNERMAPDATA")) {
        // An archive this session uploaded to the package server is taken
        // over; one sent to a file server the hub does not see is only
        // acknowledged. Another session's archive is refused as a bad request
        // and stays for the session that uploaded it.
        std::optional<QByteArray> uploaded;
        claimresult claimed = claimresult::unknown;
        {
            sessionlookup lookup;
            {
                std::lock_guard g(flock);
                lookup = fsessionof;
            }
            const QString sid = lookup ? lookup(r.connection) : QString();
            std::lock_guard g(flock);
            QByteArray data;
            claimed = claim(getxmltag(body, QStringLiteral("UPLOADFILE")), sid, data);
            // The archive has left the store by now, even if reading it fails below; the client
            // then has to upload it again before another try.
            if (claimed == claimresult::taken)
                uploaded = std::move(data);
        }
        if (claimed == claimresult::notyours)
            return QStringList{thubserver::dataElement(
                rid, rno, packmsgid(crerror),
                addxmltag(addxmltag(QString(), QStringLiteral("reqid"), reqid), QStringLiteral("errmsg"),
                          QStringLiteral("The map files were not uploaded by this session")))};
        QString error;
        // Without an archive nothing is read and the save counts as applied.
        const bool applied = !uploaded || applyarchive(*uploaded, getxmltag(body, QStringLiteral("FILEMASK")), error);
        const bool recovery = getxmltag(body, QStringLiteral("RECOVERY")) == QLatin1String("true");
        if (!recovery)
            return QStringList{applied ? ok
                                       : thubserver::dataElement(
                                             rid, rno, packmsgid(crerror),
                                             addxmltag(addxmltag(QString(), QStringLiteral("reqid"), reqid),
                                                       QStringLiteral("errmsg"),
                                                       QStringLiteral("The map files could not be read: ") + error))};
        // A recovery is answered with OK even when its archive was unreadable; the failure shows
        // only in the second message, as rmsg 0. For rmsg 1 the archive must have been applied, or
        // none been found, and frecoveryok must be set.
        bool result = applied;
        {
            std::lock_guard g(flock);
            result = result && frecoveryok;
        }
        // The recovery's result follows its acceptance.
        QString done = addxmltag(QString(), QStringLiteral("reqid"), reqid);
        done = addxmltag(done, QStringLiteral("rmsg"), result ? QStringLiteral("1") : QStringLiteral("0"));
        // Request number 0: a message of the request object, not the answer to a request.
        return QStringList{ok, thubserver::dataElement(rid, 0, packmsgid(crfuncresult), done)};
    }
    // "MAPCLASS": add and rename answer with the stored class, delete with OK.
    if (command == packmsgid(ccdeletedata)) {
        const std::int32_t id = getxmltag(body, QStringLiteral("idv-2")).toInt();
        std::lock_guard g(flock);
        // An id without a class removes nothing and is still answered with OK. Points and areas of
        // the deleted class keep its number.
        std::erase_if(fclasses, [id](const mapclass& c) { return c.classid == id; });
        return QStringList{ok};
    }
    const QString add = unpackifpacked(getxmltag(mdata, QStringLiteral("IDFLDS")));
    // Two field names are accepted for the class name; whichever comes first among the sent fields
    // counts.
    const QString name = formfield(mdata, {QStringLiteral("descript"), QStringLiteral("classname")});
    std::int32_t id = 0;
    {
        std::lock_guard g(flock);
        if (command == packmsgid(ccadddata)) {
            id = fnextclass++;
            // A new class takes its map type from IDS-1 and its id from the running counter,
            // whereas a rename names the existing class by idv-2.
            fclasses.push_back({id, getxmltag(add, QStringLiteral("IDS-1")).toInt(), name});
        } else {
            id = getxmltag(add, QStringLiteral("idv-2")).toInt();
            // When no class has the id, nothing changes, and the answer carries the id and name of
            // the request all the same.
            for (mapclass& c : fclasses)
                if (c.classid == id)
                    c.classname = name;
        }
    }
    QString result = addxmltag(QString(), QStringLiteral("classid"), QString::number(id));
    result = addxmltag(result, QStringLiteral("classname"), name);
    // The stored class goes first as a message of the request object (number 0):
    // the first answer bearing the request's number ends the request, and the
    // dialog closes on the OK.
    return QStringList{thubserver::dataElement(rid, 0, packmsgid(crtextresult), result), ok};
}

std::optional<QByteArray> tmapeditservice::takeupload(const QString& name, const QString& sid)
{
    std::lock_guard g(flock);
    QByteArray data;
    // Another session's upload and an unknown name look alike to the caller: both give nullopt. A
    // taken upload is gone from the store, so asking again for it gives nullopt too.
    if (claim(name, sid, data) != claimresult::taken)
        return std::nullopt;
    return data;
}
