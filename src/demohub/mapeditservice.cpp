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

#include <QDir>
#include <QFile>

#include <algorithm>

namespace sf = vo::shapefile;

namespace {

const char* const kprojection =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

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

double ringarea(const std::vector<std::pair<double, double>>& ring)
{
    vo::mapcanvas::mappart part;
    for (const auto& [x, y] : ring)
        part.push_back({x, y});
    return vo::mapcanvas::polygonarea({part});
}

} // namespace

tmapeditservice::tmapeditservice(tsideserver* files, QString scratch) : ffiles(files), fscratch(std::move(scratch)) {}

void tmapeditservice::setorganisation(std::uint32_t orgid, std::uint32_t agentid)
{
    std::lock_guard g(flock);
    forgid = orgid;
    fagentid = agentid;
}

void tmapeditservice::setmap(std::vector<point> points, std::vector<area> areas, std::vector<mapclass> classes)
{
    std::lock_guard g(flock);
    fpoints = std::move(points);
    fareas = std::move(areas);
    fclasses = std::move(classes);
}

void tmapeditservice::setuploadservers(std::vector<fileserver> servers)
{
    std::lock_guard g(flock);
    fservers = std::move(servers);
}

void tmapeditservice::setrecoveryresult(bool ok)
{
    std::lock_guard g(flock);
    frecoveryok = ok;
}

void tmapeditservice::setdemomap()
{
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
    return fcalls;
}

QByteArray tmapeditservice::package(const QString& prefix) const
{
    std::lock_guard g(flock);
    QDir().mkpath(fscratch);
    const QString base = fscratch + QLatin1Char('/') + prefix;
    vo::db::Database src;
    src.setFileName(base + QStringLiteral(".db"));
    src.open();
    for (const char* t : {"POI", "AOI", "classNames"})
        src.execute(QStringLiteral("DROP TABLE IF EXISTS ") + QLatin1String(t));
    src.execute(QStringLiteral("CREATE TABLE POI (UID INTEGER, agentid INTEGER, orgid INTEGER, ownertype INTEGER, "
                               "ownerid INTEGER, POINTNAME VARCHAR(50), arearadius INTEGER, mapclass INTEGER, "
                               "lastupdate INTEGER)"));
    src.execute(QStringLiteral("CREATE TABLE AOI (UID INTEGER, agentid INTEGER, orgid INTEGER, ownertype INTEGER, "
                               "ownerid INTEGER, AREANAME VARCHAR(50), areasize FLOAT, mapclass INTEGER, "
                               "lastupdate INTEGER)"));
    src.execute(QStringLiteral("CREATE TABLE classNames (classid INTEGER, maptype INTEGER, classname VARCHAR(50))"));
    src.execute(QStringLiteral("BEGIN"));
    auto insert = [&src](const QString& sql, const QVariantList& values) {
        vo::db::Statement s(src, sql);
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
        insert(QStringLiteral("INSERT INTO POI VALUES (?,?,?,1,?,?,?,?,0)"),
               {p.uid, qint64(fagentid), qint64(forgid), qint64(forgid), p.name, p.radius, p.mapclass});
        sf::ashape s;
        s.type = sf::stpoint;
        s.parts = {{{p.lng, p.lat}}};
        const int id = poi->addshape(s);
        const QVariantList values{p.uid, qint64(fagentid), qint64(forgid), 1, qint64(forgid), p.name, p.radius, p.mapclass, 0};
        for (int f = 0; f < values.size(); ++f) {
            if (f == 5)
                poi->settext(id, f, values[f].toString());
            else
                poi->setnumber(id, f, values[f].toDouble());
        }
    }
    for (const area& a : fareas) {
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
            const QString name = prefix + QLatin1String(kind) + QLatin1String(ext);
            out.addfilefile(fscratch + QLatin1Char('/') + name, name);
        }
    out.closepackage();
    return out.packagedata();
}

std::optional<QStringList> tmapeditservice::answer(const thubserver::Received& r)
{
    const QString rid = thubserver::requestField(r, QStringLiteral("rid"));
    const auto rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    const QString command = mdata.left(2);
    const QString dataid = getxmltag(mdata, QStringLiteral("DATAID"));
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
        fcalls.push_back({command, dataid, dataid == QLatin1String("MAPCLASS") ? mdata : body});
    }
    const QString ok = thubserver::dataElement(rid, rno, packmsgid(crcmdok), QString());
    const QString reqid = getxmltag(body, QStringLiteral("reqid"));
    if (dataid == QLatin1String("GETOWNERMAPDATA")) {
        QString prefix = getxmltag(body, QStringLiteral("PFN"));
        bool plain = !prefix.isEmpty();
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
        if (getxmltag(body, QStringLiteral("RECOVERY")) != QLatin1String("true"))
            return QStringList{ok};
        bool result = true;
        {
            std::lock_guard g(flock);
            result = frecoveryok;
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
        std::erase_if(fclasses, [id](const mapclass& c) { return c.classid == id; });
        return QStringList{ok};
    }
    const QString add = unpackifpacked(getxmltag(mdata, QStringLiteral("IDFLDS")));
    QString name = getxmltag(mdata, QStringLiteral("descript"));
    if (name.isEmpty())
        name = getxmltag(mdata, QStringLiteral("classname"));
    std::int32_t id = 0;
    {
        std::lock_guard g(flock);
        if (command == packmsgid(ccadddata)) {
            id = fnextclass++;
            fclasses.push_back({id, getxmltag(add, QStringLiteral("IDS-1")).toInt(), name});
        } else {
            id = getxmltag(add, QStringLiteral("idv-2")).toInt();
            for (mapclass& c : fclasses)
                if (c.classid == id)
                    c.classname = name;
        }
    }
    QString result = addxmltag(QString(), QStringLiteral("classid"), QString::number(id));
    result = addxmltag(result, QStringLiteral("classname"), name);
    return QStringList{thubserver::dataElement(rid, rno, packmsgid(crtextresult), result), ok};
}
