#include "demohub/siteadminservice.h"

#include "demohub/siteadminhistory.h"

#include "data/datafiles.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QDir>
#include <QFile>
#include <QVariant>

namespace {

struct atabledef
{
    const char* name;
    const char* columns;
};

const atabledef ktables[] = {
    {"SA_agents", "agentid INTEGER, descript VARCHAR(50), blocked INTEGER"},
    {"SA_organisation", "orgid INTEGER, agentid INTEGER, descript VARCHAR(50), mapids VARCHAR(100), blocked INTEGER"},
    {"SA_user",
     "userid INTEGER, username VARCHAR(50), usertype INTEGER, leveltype INTEGER, levelid INTEGER, "
     "externallink VARCHAR(5), blocked INTEGER, machinelock INTEGER, smsnumber VARCHAR(20), emailaddr VARCHAR(50), "
     "useratt VARCHAR(250)"},
    {"SA_userconnection", "devuser INTEGER"},
    {"SA_profiles",
     "profileid INTEGER, orgid INTEGER, profilename VARCHAR(50), profiletype INTEGER, profiledata VARCHAR(250), "
     "mapids VARCHAR(100)"},
};

void createtables(vo::db::Database& db)
{
    for (const atabledef& t : ktables)
        db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(QLatin1String(t.name), QLatin1String(t.columns)));
}

void run(vo::db::Database& db, const QString& sql, const QVariantList& values)
{
    vo::db::Query q(&db);
    q.setSQL(sql);
    for (int i = 0; i < values.size(); ++i)
        q.setParam(i + 1, values[i]);
    q.execSQL();
}

// The demonstration's administrative structure: the SYSTEM agent with the
// supervisor, two agents (ids above 1) with Demo Fleet and two more
// organisations, the demo and orgadmin users of Demo Fleet and users of the
// other kinds a tree shows.
void seed(vo::db::Database& db, qint64 mapid)
{
    const QString maps = QString::number(mapid);
    db.execute(QStringLiteral("BEGIN"));
    const QString agent = QStringLiteral("INSERT INTO SA_agents VALUES (?,?,?)");
    run(db, agent, {1, QStringLiteral("SYSTEM"), 0});
    run(db, agent, {2, QStringLiteral("Velmora Agents"), 0});
    run(db, agent, {3, QStringLiteral("Coastal Agents"), 0});
    const QString org = QStringLiteral("INSERT INTO SA_organisation VALUES (?,?,?,?,?)");
    run(db, org, {1001, 2, QStringLiteral("Demo Fleet"), maps, 0});
    run(db, org, {1002, 2, QStringLiteral("Harbour Logistics"), maps, 0});
    run(db, org, {1003, 3, QStringLiteral("Coastal Couriers"), maps, 0});
    const QString user = QStringLiteral("INSERT INTO SA_user VALUES (?,?,?,?,?,?,?,0,'','',?)");
    struct arow
    {
        int id;
        const char* name;
        int type, leveltype, levelid;
        const char* external;
        int blocked;
    };
    const arow users[] = {
        {2002, "supervisor", 0, 0, 1, "F", 0},      {2001, "demo", 0, 1, 1001, "F", 0},
        {2003, "orgadmin", 0, 1, 1001, "F", 0},     {2010, "Driver One", 1, 1, 1001, "F", 0},
        {2011, "Video Desk", 7, 1, 1001, "F", 0},   {2012, "Fleet Technician", 8, 1, 1001, "F", 0},
        {2013, "Depot Modem", 9, 1, 1001, "F", 0},  {2014, "SMS Gateway", 10, 1, 1001, "F", 0},
        {2020, "Agent Desk", 0, 0, 2, "F", 0},      {2021, "Former Driver", 1, 1, 1001, "F", 1},
        {2022, "Partner Viewer", 2, 1, 1002, "T", 0},
    };
    for (const arow& u : users)
        run(db, user,
            {u.id, QString::fromLatin1(u.name), u.type, u.leveltype, u.levelid, QString::fromLatin1(u.external), u.blocked,
             QString()});
    const QString profile = QStringLiteral("INSERT INTO SA_profiles VALUES (?,?,?,?,?,?)");
    run(db, profile, {3001, 1001, QStringLiteral("Fleet Assets"), 0, QString(), maps});
    run(db, profile, {3002, 1001, QStringLiteral("Incidents"), 2, QString(), maps});
    db.execute(QStringLiteral("COMMIT"));
}

// Copies the rows of the query into the table of the same columns.
void copyrows(vo::db::Database& from, vo::db::Database& to, const QString& table, const QString& where)
{
    vo::db::Query q(&from);
    q.setSQL(QStringLiteral("SELECT * FROM %1%2").arg(table, where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where));
    q.open();
    if (q.recordCount() == 0)
        return;
    QStringList marks;
    for (int i = 0; i < q.fieldCount(); ++i)
        marks << QStringLiteral("?");
    const QString insert = QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(table, marks.join(QLatin1Char(',')));
    to.execute(QStringLiteral("BEGIN"));
    for (int r = 1; r <= q.recordCount(); ++r) {
        QVariantList values;
        for (int c = 0; c < q.fieldCount(); ++c)
            values << q.cell(r, c);
        run(to, insert, values);
    }
    to.execute(QStringLiteral("COMMIT"));
}

} // namespace

void createsiteadmintables(const QString& dbfile)
{
    vo::db::Database db;
    db.setFileName(dbfile);
    db.open();
    createtables(db);
}

tsiteadminservice::tsiteadminservice(QString storefile, QString scratch, qint64 mapid)
    : fstore(std::move(storefile)), fscratch(std::move(scratch)), fmapid(mapid)
{
}

bool tsiteadminservice::open(QString* error)
{
    try {
        std::lock_guard g(flock);
        const bool existed = QFile::exists(fstore);
        vo::db::Database db;
        db.setFileName(fstore);
        db.open();
        createtables(db);
        if (!existed)
            seed(db, fmapid);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QStringLiteral("The site administration store %1 cannot be opened: %2")
                         .arg(fstore, QString::fromUtf8(e.what()));
        return false;
    }
}

QByteArray tsiteadminservice::package(const tsiteadminasker& asker)
{
    std::lock_guard g(flock);
    vo::db::Database store;
    store.setFileName(fstore);
    store.open();
    const QString scratch = QDir(fscratch).filePath(QStringLiteral("siteadmin%1.db").arg(++fpackages));
    QFile::remove(scratch);
    vo::db::Database out;
    out.setFileName(scratch);
    out.open();
    createtables(out);
    QString agents, orgs, users, profiles;
    const QString a = QString::number(asker.agentid), o = QString::number(asker.orgid);
    if (asker.userlevel == ulagent) {
        const QString myorgs = QStringLiteral("(SELECT orgid FROM SA_organisation WHERE agentid=%1)").arg(a);
        agents = QStringLiteral("agentid=") + a;
        orgs = QStringLiteral("agentid=") + a;
        users = QStringLiteral("(leveltype=0 AND levelid=%1) OR (leveltype=1 AND levelid IN %2)").arg(a, myorgs);
        profiles = QStringLiteral("orgid IN ") + myorgs;
    } else if (asker.userlevel != ulsystem) {
        agents = QStringLiteral("agentid IN (SELECT agentid FROM SA_organisation WHERE orgid=%1)").arg(o);
        orgs = QStringLiteral("orgid=") + o;
        users = QStringLiteral("leveltype=1 AND levelid=") + o;
        profiles = QStringLiteral("orgid=") + o;
    }
    copyrows(store, out, QStringLiteral("SA_agents"), agents);
    copyrows(store, out, QStringLiteral("SA_organisation"), orgs);
    copyrows(store, out, QStringLiteral("SA_user"), users);
    copyrows(store, out, QStringLiteral("SA_profiles"), profiles);
    out.execute(QStringLiteral("BEGIN"));
    for (std::uint32_t id : asker.connected)
        run(out, QStringLiteral("INSERT INTO SA_userconnection SELECT userid FROM SA_user WHERE userid=?"), {qint64(id)});
    out.execute(QStringLiteral("COMMIT"));

    adbpackager package(nullptr, QStringLiteral("<PFN>SA</PFN><DBtype>0</DBtype>"));
    for (const atabledef& t : ktables) {
        vo::db::Table table(&out);
        table.setTableName(QLatin1String(t.name));
        table.open();
        package.addtable(&table, QStringLiteral("SA"), QString(), QLatin1String(t.name).mid(3));
    }
    package.closepackage();
    return package.packagedata();
}

std::optional<QStringList> tsiteadminservice::answer(const thubserver::Received& r, const tsiteadminasker& asker,
                                                     const apublish& publish)
{
    if (auto history = answersiteadminhistory(fstore, fscratch, r, asker, publish))
        return history;
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    if (mdata.left(2) != packmsgid(ccgetdbtable) || getxmltag(mdata, QStringLiteral("DATAID")) != QLatin1String("SITEADMIN"))
        return std::nullopt;
    const QString rid = thubserver::requestField(r, QStringLiteral("rid"));
    const auto rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    if (!asker.agentrights)
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crerror),
                                                   QStringLiteral("Site administration needs agent rights"))};
    try {
        const QString file = QStringLiteral("siteadmin%1.zip").arg(rno);
        const QString server = publish(file, package(asker));
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crgetdbresult),
                                                   QStringLiteral("<A>0</A><B>%1</B><C>%2</C>").arg(server, file))};
    } catch (const std::exception& e) {
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crerror),
                                                   QStringLiteral("Site administration tables unavailable: ")
                                                       + QString::fromUtf8(e.what()))};
    }
}
