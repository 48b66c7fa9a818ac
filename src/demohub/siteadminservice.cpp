/*
 * Serves the site administration windows from a SQLite file of agents, organisations, users and
 * profiles. open() creates and seeds that file and gives users an encoded attribute with their
 * level, password and rights, so it belongs before the other calls. answer() offers a request to
 * the connection history first, then either packs the tables within the asker's reach for the
 * client or hands the request to answerchange(). That method checks the reach, edits the store in
 * one transaction and can send back statements that bring the client's own copy into line. The
 * methods that work on the store take flock and open their own connection, so what they share is
 * the file, the log-on users and the notes.
 */
#include "demohub/siteadminservice.h"

#include "demohub/siteadminhistory.h"

#include "data/datafiles.h"
#include "comms/zqsecurity.h"
#include "foundation/gsmmaths.h"
#include "platform/codepage/codepage.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QVariant>

#include <algorithm>

namespace {

// One table of the client's set; the columns text goes into CREATE TABLE as it stands.
struct atabledef
{
    const char* name;
    const char* columns;
};

// The column order is part of the contract: seed(), copyrows() and answerchange() insert by
// position, so a column added or moved here has to be followed in their value lists. The tables
// are made with IF NOT EXISTS, so a change here does not reach a store file that already has them.
// The three characters of the "SA_" prefix matter too, as package() cuts them off for the client's
// table names.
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

// Used for the store and for the scratch copy of package(), so rows can move between the two by
// position. Running it again on a filled store leaves the rows alone.
void createtables(vo::db::Database& db)
{
    for (const atabledef& t : ktables)
        db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(QLatin1String(t.name), QLatin1String(t.columns)));
}

// Binds the values in list order to the question marks of the statement; parameters count from 1
// while the list counts from 0. A database error leaves as an exception, which the callers rely on
// to abandon their transaction.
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
    // One transaction for the whole seed, so the rows become visible together and the file is not
    // synchronised once per INSERT.
    db.execute(QStringLiteral("BEGIN"));
    const QString agent = QStringLiteral("INSERT INTO SA_agents VALUES (?,?,?)");
    run(db, agent, {1, QStringLiteral("SYSTEM"), 0});
    run(db, agent, {2, QStringLiteral("Velmora Agents"), 0});
    run(db, agent, {3, QStringLiteral("Coastal Agents"), 0});
    const QString org = QStringLiteral("INSERT INTO SA_organisation VALUES (?,?,?,?,?)");
    run(db, org, {1001, 2, QStringLiteral("Demo Fleet"), maps, 0});
    run(db, org, {1002, 2, QStringLiteral("Harbour Logistics"), maps, 0});
    run(db, org, {1003, 3, QStringLiteral("Coastal Couriers"), maps, 0});
    // SA_user has eleven columns: seven are bound first, then machinelock, smsnumber and emailaddr
    // are fixed as 0 and two empty texts, and the last mark is useratt. The rows below pass an
    // empty useratt, which fillattributes() fills in right after the seed.
    const QString user = QStringLiteral("INSERT INTO SA_user VALUES (?,?,?,?,?,?,?,0,'','',?)");
    struct arow
    {
        int id;
        const char* name;
        int type, leveltype, levelid;
        const char* external;
        int blocked;
    };
    // The level id depends on the level type: with type 0 it is an agent's id, with type 1 an
    // organisation's. So "Agent Desk" (0, 2) belongs to agent 2 and "demo" (1, 1001) to
    // organisation 1001, and the ids must match the agents and organisations inserted above.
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
    // Video server accounts (user type 7) whose access lists can be edited: one
    // of the SYSTEM agent (system level) and one of Velmora Agents (agent level).
    for (const arow& u : {arow{2015, "Central Video Server", 7, 0, 1, "F", 0},
                          arow{2016, "Agent Video Server", 7, 0, 2, "F", 0}})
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
    // SELECT * and the positional INSERT fit together because both databases get their tables from
    // createtables(). The condition runs in the source database, so its sub-queries see the
    // complete store and not the partly filled copy. An empty condition copies the whole table.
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
    // Rows of a query count from 1, its columns from 0.
    for (int r = 1; r <= q.recordCount(); ++r) {
        QVariantList values;
        for (int c = 0; c < q.fieldCount(); ++c)
            values << q.cell(r, c);
        run(to, insert, values);
    }
    to.execute(QStringLiteral("COMMIT"));
}

// The attribute bits of a user: the level code of its level, the function
// level's code and the functions.
QString userbits(int leveltype, std::uint32_t levelid, int functionlevel, std::uint16_t functions)
{
    // An organisation's user gets "01", one of agent 1 gets "11" and one of another agent "10";
    // the function level then picks from the same four codes. The functions follow from the lowest
    // bit upwards, through ufshowwarnings inclusive. Level type 1, function level 0 and functions
    // 1 thus give "01", "11" and a "1" with zeros after it.
    const QString codes[4] = {QStringLiteral("11"), QStringLiteral("10"), QStringLiteral("01"), QStringLiteral("00")};
    QString bits = leveltype == 1 ? codes[2] : levelid == 1 ? codes[0] : codes[1];
    // Clamped because the level indexes an array of four.
    bits += codes[std::clamp(functionlevel, 0, 3)];
    for (int i = 0; i <= ufshowwarnings; ++i)
        bits += (functions >> i) & 1u ? QLatin1Char('1') : QLatin1Char('0');
    return bits;
}

// Writes 64 random bits in base 36 and keeps at most ten characters. Digits and lower-case letters
// cannot contain the 0x81 separator of the attribute.
QString randompassword()
{
    return QString::number(QRandomGenerator::system()->generate64(), 36).left(10);
}

// Declared ahead for agreeingfields(); the definition stands in a later block of the same unnamed
// namespace, next to the encoder whose steps it undoes.
QStringList userattfields(const QString& hex);

// The record's attribute fields when they read and agree with the row's level.
QStringList agreeingfields(const QString& att, int leveltype, std::uint32_t levelid)
{
    // The level id is compared as upper-case hexadecimal because encodesiteuseratt() writes it so:
    // organisation 1001 must read "3E9". An empty list covers both an unreadable attribute and one
    // made for another level, so callers need test just the size.
    const QStringList f = userattfields(att);
    if (f.size() != 4 || f[0] != QString::number(leveltype) || f[1] != QString::number(levelid, 16).toUpper())
        return {};
    return f;
}

// Gives every user without a stored attribute one: the log-on users (known by
// their ids) their passwords of the hub's settings with their first rights, any
// other a random password (the hub logs on only its own users). A log-on user
// whose attribute reads keeps its rights as they were last edited; only its
// password follows the settings, which its log-on checks.
void fillattributes(vo::db::Database& db, const QMap<std::uint32_t, tsiteadminservice::logonuser>& logon)
{
    vo::db::Query q(&db);
    q.setSQL(QStringLiteral("SELECT userid, leveltype, levelid, useratt FROM SA_user"));
    q.open();
    struct arow
    {
        qint64 id;
        QString att;
    };
    // Collected first and written after the loop, so SA_user is not changed while its rows are
    // being walked.
    std::vector<arow> changes;
    for (int r = 1; r <= q.recordCount(); ++r) {
        const qint64 id = q.cell(r, 0).toLongLong();
        const int lt = q.cell(r, 1).toInt();
        const auto lid = std::uint32_t(q.cell(r, 2).toLongLong());
        const QString stored = q.cell(r, 3).toString().trimmed();
        // The range test comes before the cast: an id such as 4294969297 would otherwise shrink to
        // 2001 and be taken for that log-on user.
        const auto user = id >= 0 && id <= 0xFFFFFFFFLL ? logon.constFind(std::uint32_t(id)) : logon.constEnd();
        QString password, bits;
        if (user == logon.constEnd()) {
            // For users outside the log-on list anything stored is kept, even if it does not read,
            // so their random password is drawn once and not at each opening.
            if (!stored.isEmpty())
                continue;
            bits = userbits(lt, lid, floperator, 0);
        } else {
            const QStringList f = agreeingfields(stored, lt, lid);
            // Nothing to write when the level agrees and the password already follows the
            // settings; repeated openings therefore leave the row as it is.
            if (f.size() == 4 && f[2] == user->password)
                continue;
            password = user->password;
            // The configured first rights serve only when the stored attribute does not read or
            // belongs to another level. Otherwise the stored bits are carried over and just the
            // password is replaced.
            bits = f.size() == 4 ? hextobit(f[3]) : user->bits;
        }
        QString att;
        // encodesiteuseratt() returns an empty text for a password it cannot encode. A random
        // password is drawn anew on each try, while a log-on user's stays the same. If the eighth
        // try fails too, the empty text is stored and the next opening treats the row as one
        // without an attribute.
        for (int tries = 0; att.isEmpty() && tries < 8; ++tries)
            att = encodesiteuseratt(lt, lid, user == logon.constEnd() ? randompassword() : password, bits);
        changes.push_back({id, att});
    }
    db.execute(QStringLiteral("BEGIN"));
    for (const arow& c : changes)
        run(db, QStringLiteral("UPDATE SA_user SET useratt=? WHERE userid=?"), {c.att, c.id});
    db.execute(QStringLiteral("COMMIT"));
}

} // namespace

// Makes the tables of ktables without seeding them, filling attributes or adding hostdata, which
// open() does. Errors reach the caller as exceptions here, whereas open() turns them into a
// message.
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

// Can be called again on an existing store: tables are created when absent, the seed is skipped,
// and the attributes are brought in line with the log-on users. Every std::exception ends as
// false, with the text in *error if the caller passed a pointer.
bool tsiteadminservice::open(QString* error)
{
    try {
        std::lock_guard g(flock);
        // Must be read before the database is opened and its tables are made; after that the file
        // would exist and the seed would be skipped for a new store.
        const bool existed = QFile::exists(fstore);
        vo::db::Database db;
        db.setFileName(fstore);
        db.open();
        createtables(db);
        // Kept apart from ktables, so the host settings are not packed for the client; they travel
        // on request through the host data branch of answerchange(). kind is 1 for an organisation
        // and 2 for an agent.
        db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS hostdata (kind INTEGER, id INTEGER, gsmhost VARCHAR(50), "
                                  "gsmport VARCHAR(5), wifihost VARCHAR(50), wifiport VARCHAR(5), userhost VARCHAR(50), "
                                  "userport VARCHAR(5))"));
        // Depends on the file and not on empty tables, so records deleted by an administrator do
        // not come back at the next start.
        if (!existed)
            seed(db, fmapid);
        // Reads flogonusers, so the log-on users have to be set before open(); one missing from
        // the list would be handled as an ordinary user and get a random password if it has no
        // attribute.
        fillattributes(db, flogonusers);
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QStringLiteral("The site administration store %1 cannot be opened: %2")
                         .arg(fstore, QString::fromUtf8(e.what()));
        return false;
    }
}

// Gives the rights as last stored for the user. An empty text stands for an unknown user, an
// attribute that does not read or does not fit the row's level, and a failing store alike; the
// caller cannot tell these apart.
QString tsiteadminservice::storedbits(std::uint32_t userid) const
{
    try {
        std::lock_guard g(flock);
        vo::db::Database db;
        db.setFileName(fstore);
        db.open();
        vo::db::Query q(&db);
        q.setSQL(QStringLiteral("SELECT leveltype, levelid, useratt FROM SA_user WHERE userid=?"));
        q.setParam(1, qint64(userid));
        q.open();
        // SA_user declares no unique key, so two rows with the same id count as no answer instead
        // of one being picked.
        if (q.recordCount() != 1)
            return QString();
        const QStringList f = agreeingfields(q.cell(1, 2).toString(), q.cell(1, 0).toInt(),
                                             std::uint32_t(q.cell(1, 1).toLongLong()));
        return f.size() == 4 ? hextobit(f[3]) : QString();
    } catch (const std::exception&) {
        return QString();
    }
}

// Copies the rows the asker may see into a new scratch database and packs that, so the selection
// happens before anything is handed out. It throws when the store or the scratch file fails;
// answer() turns that into an error reply.
QByteArray tsiteadminservice::package(const tsiteadminasker& asker)
{
    std::lock_guard g(flock);
    vo::db::Database store;
    store.setFileName(fstore);
    store.open();
    // The counter, raised under the lock, gives each package of this service its own file. A file
    // of that name left by an earlier run is removed first, since createtables() would keep its
    // tables and the old rows would be packed with the new ones.
    const QString scratch = QDir(fscratch).filePath(QStringLiteral("siteadmin%1.db").arg(++fpackages));
    QFile::remove(scratch);
    vo::db::Database out;
    out.setFileName(scratch);
    out.open();
    createtables(out);
    // These stay empty for the system level, and copyrows() takes an empty condition as the whole
    // table. A new level needs its own branch or falls to the narrow organisation filter below.
    QString agents, orgs, users, profiles;
    const QString a = QString::number(asker.agentid), o = QString::number(asker.orgid);
    if (asker.userlevel == ulagent) {
        const QString myorgs = QStringLiteral("(SELECT orgid FROM SA_organisation WHERE agentid=%1)").arg(a);
        agents = QStringLiteral("agentid=") + a;
        orgs = QStringLiteral("agentid=") + a;
        // For agent 2 this takes the users at the agent itself and those of its organisations,
        // 1001 and 1002 in the seed. The level type has to be part of the test because the same
        // levelid column holds agent ids and organisation ids.
        users = QStringLiteral("(leveltype=0 AND levelid=%1) OR (leveltype=1 AND levelid IN %2)").arg(a, myorgs);
        profiles = QStringLiteral("orgid IN ") + myorgs;
    } else if (asker.userlevel != ulsystem) {
        // An organisation's asker still gets the row of the one agent above it, but not the other
        // organisations of that agent.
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
    // Must follow the copy of SA_user: the INSERT selects from the copied users, so a connected
    // user outside the asker's reach adds no row.
    for (std::uint32_t id : asker.connected)
        run(out, QStringLiteral("INSERT INTO SA_userconnection SELECT userid FROM SA_user WHERE userid=?"), {qint64(id)});
    out.execute(QStringLiteral("COMMIT"));

    adbpackager package(nullptr, QStringLiteral("<PFN>SA</PFN><DBtype>0</DBtype>"));
    // Tables without rows are packed as well. mid(3) turns "SA_user" into "user", the same short
    // names answerchange() uses for its statements to the client.
    for (const atabledef& t : ktables) {
        vo::db::Table table(&out);
        table.setTableName(QLatin1String(t.name));
        table.open();
        package.addtable(&table, QStringLiteral("SA"), QString(), QLatin1String(t.name).mid(3));
    }
    package.closepackage();
    return package.packagedata();
}

// Returns nullopt for a request that is none of this service's, so the caller can go on looking.
// Commands are told apart by the first two characters of mdata together with its DATAID.
std::optional<QStringList> tsiteadminservice::answer(const thubserver::Received& r, const tsiteadminasker& asker,
                                                     const apublish& publish)
{
    // Asked before flock is taken, and its answer is final when there is one.
    if (auto history = answersiteadminhistory(fstore, fscratch, r, asker, publish))
        return history;
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    if (mdata.left(2) != packmsgid(ccgetdbtable) || getxmltag(mdata, QStringLiteral("DATAID")) != QLatin1String("SITEADMIN"))
        return answerchange(r, asker);
    const QString rid = thubserver::requestField(r, QStringLiteral("rid"));
    // An unreadable number becomes 0.
    const auto rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    // Without agent rights no table is packed, whatever the asker's level says.
    if (!asker.agentrights)
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crerror),
                                                   QStringLiteral("Site administration needs agent rights"))};
    try {
        const QString file = QStringLiteral("siteadmin%1.zip").arg(rno);
        // package() runs to its end before publish() is called, so a failure while copying
        // publishes nothing; either failure lands in the handler below.
        const QString server = publish(file, package(asker));
        // Field B carries what publish() returned and C the file name; request number 7, for
        // example, gives "siteadmin7.zip".
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crgetdbresult),
                                                   QStringLiteral("<A>0</A><B>%1</B><C>%2</C>").arg(server, file))};
    } catch (const std::exception& e) {
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crerror),
                                                   QStringLiteral("Site administration tables unavailable: ")
                                                       + QString::fromUtf8(e.what()))};
    }
}

// ---------------------------------------------------------------- stored user attribute

QString encodesiteuseratt(int leveltype, std::uint32_t levelid, const QString& password, const QString& bits)
{
    // Separates the four fields: level type, level id, password and bits. A password containing it
    // would split into a fifth field and make the attribute unreadable, so it is refused with an
    // empty result.
    const QChar separator(0x81);
    if (password.contains(separator))
        return QString();
    // Zeros are added at the end until the bits fill whole bytes, since each eight become two
    // hexadecimal digits: "01111" is padded to "01111000" and written as "78". Readers can
    // therefore find more bits than were passed in.
    QString padded = bits;
    while (padded.size() % 8)
        padded += QLatin1Char('0');
    QString hexbits;
    for (qsizetype i = 0; i < padded.size(); i += 8)
        hexbits += QStringLiteral("%1").arg(padded.mid(i, 8).toUInt(nullptr, 2), 2, 16, QLatin1Char('0')).toUpper();
    // Level type 1, level 1001, password "abc" and bits "01111" give the fields 1, 3E9, abc and
    // 78.
    QString text = QString::number(leveltype) + separator + QString::number(levelid, 16).toUpper() + separator + password
                   + separator + hexbits;
    // The check digits cover the text before them, separators included; userattfields() cuts off
    // the last two characters and computes the same value again.
    text += QStringLiteral("%1").arg(ZELTCRC(text), 2, 16, QLatin1Char('0')).toUpper();
    // The caller gets an empty text instead of an attribute that fails these checks;
    // fillattributes() then draws another password and answerchange() refuses the request.
    if (!EncryptStringKeeps(text) || vo::codepage::toBytes(text).contains('\0'))
        return QString();
    // userattfields() calls the same routine to get the readable text back, so the two must change
    // together.
    EncryptString(text);
    return string2hex(text);
}

namespace {

// The attribute's fields (level type, level id, password, bits in hexadecimal); empty when it does not read.
QStringList userattfields(const QString& hex)
{
    // Undoes encodesiteuseratt() step by step. The hexadecimal text can be damaged or empty, so an
    // exception counts as not readable instead of stopping the caller's loop over the users.
    try {
        QString text = hex2string(hex.trimmed());
        EncryptString(text);
        // Shorter text has no room for the two check digits.
        if (text.size() < 2)
            return {};
        const QString body = text.left(text.size() - 2);
        bool ok = false;
        // ok is tested besides the value because toUInt() gives 0 for characters that are no
        // hexadecimal digits, and that would match a check value of 0.
        if (text.right(2).toUInt(&ok, 16) != ZELTCRC(body) || !ok)
            return {};
        const QStringList f = body.split(QChar(0x81));
        // Four fields or none: callers index f[2] and f[3] after testing the size.
        return f.size() == 4 ? f : QStringList();
    } catch (const std::exception&) {
        return {};
    }
}

QString bitsofhex(const QString& hex)
{
    return hextobit(hex);
}

} // namespace

// Returns the password in readable form. An attribute that does not read gives an empty text, the
// same as a stored empty password would.
QString siteuserattpassword(const QString& hex)
{
    const QStringList f = userattfields(hex);
    return f.size() == 4 ? f[2] : QString();
}

// ---------------------------------------------------------------- changes

namespace {

struct achange
{
    QString rid;
    quint16 rno = 0;
    QStringList replies;
    QString refusal; // set: refused with this note
    bool denied = false;
};

// A request that could not be read.
struct arefused : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
// A request beyond the asker's reach.
struct adenied : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Text without the marker is returned unchanged, so a caller that insists on packing has to test
// for the marker itself before calling this. The marker is eight characters long, hence mid(8). A
// packed text that unpacks to nothing is refused.
QString unpackedtext(const QString& text)
{
    if (!text.startsWith(QLatin1String("*PACKED*")))
        return text;
    const QString t = unpackagemsg(text.mid(8), true, false);
    if (t.isEmpty())
        throw arefused("wrong packing");
    return t;
}

// Reads ids written in hexadecimal: "3E9" is organisation 1001. Empty text, other characters and
// values above 32 bits end the request, so a bad id is not cut down to some other record's id.
std::uint32_t hexnumber(const QString& text)
{
    bool ok = false;
    const qulonglong v = text.trimmed().toULongLong(&ok, 16);
    if (!ok || v > 0xFFFFFFFFull || text.trimmed().isEmpty())
        throw arefused("bad hexadecimal");
    return std::uint32_t(v);
}

// The decimal counterpart of hexnumber(). The two are not interchangeable: "1001" read by the
// other one would be 4097. Empty text is refused here as well, because the conversion fails on it.
std::uint32_t decnumber(const QString& text)
{
    bool ok = false;
    const qulonglong v = text.trimmed().toULongLong(&ok, 10);
    if (!ok || v > 0xFFFFFFFFull)
        throw arefused("bad number");
    return std::uint32_t(v);
}

// Gives the raw text of part n; what the part means differs by request, so the caller picks
// hexnumber() or decnumber() for it.
QString ids(const QString& list, int n)
{
    return getxmltag(list, QStringLiteral("IDS-") + QString::number(n));
}

// The fields of SDATA by name: value and old value.
QMap<QString, QPair<QString, QString>> sdatafields(const QString& sdata, const QStringList& allowed)
{
    // The fields must come as FI_1, FI_2 and so on without a gap, each with its name in part 1,
    // the new value in part 2 and the old one in part 3. If a name occurs twice the later one
    // replaces the earlier. A field that was not sent reads as empty through QMap::value(), so it
    // is up to the caller's checks whether it may be left out.
    QMap<QString, QPair<QString, QString>> out;
    QString tag;
    QString value = getfirstxmltag(sdata, tag);
    int n = 0;
    while (!tag.isEmpty()) {
        ++n;
        if (tag != QStringLiteral("FI_") + QString::number(n))
            throw arefused("unknown field");
        // Lowered before the comparison, so the allowed lists have to be written in lower case.
        const QString name = getxmltag(value, tag + QStringLiteral("-1")).toLower();
        if (!allowed.contains(name))
            throw arefused("unknown field");
        out.insert(name, {getxmltag(value, tag + QStringLiteral("-2")), getxmltag(value, tag + QStringLiteral("-3"))});
        value = getnextxmltag(sdata, tag);
    }
    return out;
}

// Returns the trimmed name, and it is this result that has to be stored, not the text received.
// The limit applies after trimming. Angle brackets are refused because names are passed on inside
// tagged text.
QString checkedname(const QString& name, int limit)
{
    const QString t = name.trimmed();
    if (t.isEmpty() || t.size() > limit || t.contains(QLatin1Char('@')) || t.contains(QLatin1Char('<'))
        || t.contains(QLatin1Char('>')))
        throw arefused("bad name");
    return t;
}

// Text is tested first, so an empty string becomes '' and not NULL. Inner quotes are doubled:
// O'Neil gives 'O''Neil'. Other values are written as whole numbers, which fits the INTEGER and
// VARCHAR columns of ktables but would cut off a fraction.
QString literal(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString)
        return QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    if (v.isNull())
        return QStringLiteral("NULL");
    return QString::number(v.toLongLong());
}

// A statement on one of the client's site tables, as a kind 3 reply body.
QString sqlbody(const QString& table, const QString& sql)
{
    // The table's name travels beside the statement, which itself carries *TABLE* in its place.
    return addxmltag(addxmltag(QString(), QStringLiteral("TABLE"), table), QStringLiteral("SQL"), SQLstrip(sql));
}

// Reads through the connection of the running transaction, so it sees the changes already made in
// it. It holds a reference and must not outlive the database.
struct astore
{
    vo::db::Database& db;
    // Gives the first row as a map with lower-case column names, whatever case the table uses. No
    // row gives an empty map, which callers use as their test for existence.
    QVariantMap row(const QString& sql, const QVariantList& values)
    {
        vo::db::Query q(&db);
        q.setSQL(sql);
        for (int i = 0; i < values.size(); ++i)
            q.setParam(i + 1, values[i]);
        q.open();
        QVariantMap m;
        if (q.recordCount() > 0)
            for (int c = 0; c < q.fieldCount(); ++c)
                m.insert(q.fieldDefs().at(c).name.toLower(), q.cell(1, c));
        return m;
    }
    // One above the highest id, but at least floor: agents 1 to 3 give 4, and an empty table gives
    // floor because max() is then NULL and counts as 0. The id of a deleted last record is handed
    // out again, so whatever refers to it has to go with it (see deletedependents()). Two requests
    // cannot draw the same id, since answerchange() holds flock.
    qint64 nextid(const QString& table, const QString& key, qint64 floor)
    {
        const QVariantMap m = row(QStringLiteral("SELECT max(%1) AS m FROM %2").arg(key, table), {});
        return std::max(floor, m.value(QStringLiteral("m")).toLongLong() + 1);
    }
    // The INSERT of the row as the client's table takes it.
    QString insertof(const QString& table, const QString& key, qint64 id)
    {
        // Reads the row back from the store after its INSERT, so the client gets the stored values
        // in the store's column order. The row must exist, because the first row's cells are read
        // without a test.
        vo::db::Query q(&db);
        q.setSQL(QStringLiteral("SELECT * FROM %1 WHERE %2=?").arg(table, key));
        q.setParam(1, id);
        q.open();
        QStringList values;
        for (int c = 0; c < q.fieldCount(); ++c)
            values << literal(q.cell(1, c));
        return QStringLiteral("INSERT INTO *TABLE* VALUES (%1)").arg(values.join(QLatin1Char(',')));
    }
    // The UPDATE that gives the client's row the store's values (one
    // statement: the client may run the statements of one answer side by side).
    QString updateof(const QString& table, const QString& key, qint64 id)
    {
        vo::db::Query q(&db);
        q.setSQL(QStringLiteral("SELECT * FROM %1 WHERE %2=?").arg(table, key));
        q.setParam(1, id);
        q.open();
        QStringList sets;
        // The key stays out of the SET list, as it is what the WHERE clause finds the row by.
        for (int c = 0; c < q.fieldCount(); ++c)
            if (q.fieldDefs().at(c).name.compare(key, Qt::CaseInsensitive) != 0)
                sets << q.fieldDefs().at(c).name + QLatin1Char('=') + literal(q.cell(1, c));
        return QStringLiteral("UPDATE *TABLE* SET %1 WHERE %2=%3").arg(sets.join(QLatin1Char(',')), key).arg(id);
    }
};

// The reach of the asker over a record.
struct areach
{
    // Each check returns quietly when permitted and throws otherwise, so calling it before a write
    // is enough to stop the request. adenied means out of reach; arefused, from the look-up, means
    // the organisation does not exist.
    const tsiteadminasker& a;
    vo::db::Database& db;
    // The level alone does not count: without agent rights a system-level asker is treated like
    // the others.
    bool system() const { return a.agentrights && a.userlevel == ulsystem; }
    // Finds the agent an organisation belongs to and doubles as a test that it exists; some
    // callers use it just for the exception.
    std::uint32_t agentoforg(std::uint32_t org) const
    {
        astore s{db};
        const QVariantMap m = s.row(QStringLiteral("SELECT agentid FROM SA_organisation WHERE orgid=?"), {qint64(org)});
        if (m.isEmpty())
            throw arefused("organisation not in the store");
        return std::uint32_t(m.value(QStringLiteral("agentid")).toLongLong());
    }
    void agents() const
    {
        if (!system())
            throw adenied("agents");
    }
    // Covers the organisations under one agent: system level or that agent itself. An asker at
    // organisation level does not pass, even for its own organisation.
    void orgsof(std::uint32_t agent) const
    {
        if (system())
            return;
        if (a.agentrights && a.userlevel == ulagent && agent == a.agentid)
            return;
        throw adenied("organisations");
    }
    // Looks the agent up first, so an unknown organisation is refused for the system level too.
    void org(std::uint32_t orgid) const { orgsof(agentoforg(orgid)); }
    // An agent reaches its own users and those of its organisations, an organisation just its own.
    // Agent 2 passes for level (0, 2) and for (1, 1001), since 1001 belongs to it, but not for (1,
    // 1003).
    void usersat(int leveltype, std::uint32_t levelid) const
    {
        if (system())
            return;
        if (!a.agentrights)
            throw adenied("users");
        // The look-up comes last and runs for organisation users alone; with an agent's id in
        // levelid it would throw for an organisation that does not exist.
        if (a.userlevel == ulagent
            && ((leveltype == 0 && levelid == a.agentid) || (leveltype == 1 && agentoforg(levelid) == a.agentid)))
            return;
        if (a.userlevel == ulorg && leveltype == 1 && levelid == a.orgid)
            return;
        throw adenied("users");
    }
    // Wider than org(): an organisation passes for its own profiles. A system asker passes without
    // a look-up, so a caller that needs the organisation to exist has to ask agentoforg() too.
    void profilesof(std::uint32_t orgid) const
    {
        if (system())
            return;
        if (a.agentrights && a.userlevel == ulorg && orgid == a.orgid)
            return;
        if (a.agentrights && a.userlevel == ulagent && agentoforg(orgid) == a.agentid)
            return;
        throw adenied("profiles");
    }
};

// The names a client may send for a user; a further one ends the request in sdatafields(). They
// are the names in the request and not the columns: "emailaddress", for one, is stored in
// emailaddr.
const QStringList kuserfields = {QStringLiteral("username"), QStringLiteral("password"), QStringLiteral("usertype"),
                                 QStringLiteral("functionlevel"), QStringLiteral("adminaccess"),
                                 QStringLiteral("machinelock"), QStringLiteral("externallink"),
                                 QStringLiteral("smsnumber"), QStringLiteral("emailaddress")};

// The position in the list is the result and later picks the code in userbits(), so the order must
// stay: "Supervisor" is 1 and gives "10". Upper and lower case must match.
int functionlevelof(const QString& text)
{
    const QStringList levels{QStringLiteral("Administrator"), QStringLiteral("Supervisor"), QStringLiteral("Operator"),
                             QStringLiteral("Customer")};
    const int i = int(levels.indexOf(text.trimmed()));
    if (i < 0)
        throw arefused("bad function level");
    return i;
}

// Takes a set such as "[name,name]" and sets, for each name, the bit of its position in the list
// of loadfunctionstring(). userbits() writes the bits in the same order. A repeated name changes
// nothing, an unknown one refuses the request.
std::uint16_t functionsof(const QString& set)
{
    if (!set.startsWith(QLatin1Char('[')) || !set.endsWith(QLatin1Char(']')))
        throw arefused("bad function set");
    const QString all = loadfunctionstring(false);
    const QStringList names = all.mid(1, all.size() - 2).split(QLatin1Char(','));
    std::uint16_t f = 0;
    const QString inner = set.mid(1, set.size() - 2);
    // Returned here because splitting an empty text gives one empty name, which the loop would
    // refuse.
    if (inner.isEmpty())
        return 0;
    for (const QString& n : inner.split(QLatin1Char(','))) {
        const int i = int(names.indexOf(n));
        if (i < 0)
            throw arefused("unknown function");
        f |= std::uint16_t(1u << i);
    }
    return f;
}

// A missing field arrives as empty text and counts as false; anything other than the two words is
// refused instead of guessed.
bool truetext(const QString& v)
{
    const QString t = v.trimmed().toUpper();
    if (t == QLatin1String("TRUE"))
        return true;
    if (t == QLatin1String("FALSE") || t.isEmpty())
        return false;
    throw arefused("bad flag");
}

} // namespace

namespace {
// Runs inside the handlers of answerchange(), so its own failure is swallowed and the first error
// stays the one reported. The connection is tested because db.open() itself may have been what
// failed.
void rollback(vo::db::Database& db)
{
    try {
        if (db.connected())
            db.execute(QStringLiteral("ROLLBACK"));
    } catch (const std::exception&) {
        // No transaction was open.
    }
}
// The rows of the store that hang on the users, organisations and agent being
// deleted (lists of ids as SQL sub-queries or lists; empty: none): their video
// access lists and the lists that name them, the organisations' event
// profiles with their events and the users told, the users' connection
// history and the hosts. Run before the rows themselves go, in their
// transaction.
void deletedependents(vo::db::Database& db, const QString& users, const QString& orgs, const QString& agent)
{
    const auto in = [](const QString& column, const QString& list) {
        return list.isEmpty() ? QString() : column + QStringLiteral(" IN ") + list;
    };
    // Drops the empty terms and puts brackets round the rest, so the AND inside a term is not torn
    // apart by the OR between them. If nothing is left the result is empty, which means nothing to
    // delete.
    const auto any = [](const QStringList& terms) {
        QStringList t;
        for (const QString& x : terms)
            if (!x.isEmpty())
                t << QLatin1Char('(') + x + QLatin1Char(')');
        return t.join(QStringLiteral(" OR "));
    };
    // The organisations lead to their event profiles and these to their events, as nested
    // sub-queries that are evaluated anew by each DELETE.
    const QString profiles = orgs.isEmpty() ? QString()
                                            : QStringLiteral("(SELECT profileid FROM SA_eventprofiles WHERE orgid IN %1)").arg(orgs);
    const QString events =
        profiles.isEmpty() ? QString() : QStringLiteral("(SELECT eventid FROM SA_triggerevents WHERE profileid IN %1)").arg(profiles);
    // The order matters: the users told are found through SA_triggerevents and the events through
    // SA_eventprofiles, so the rows furthest down go first. In the other order the sub-queries
    // would find nothing and leave rows behind. In SA_videoaccess, linktype 1 marks an agent as
    // the client and 2 an organisation.
    const std::pair<const char*, QString> deletes[] = {
        {"SA_videoaccess",
         any({in(QStringLiteral("userid"), users), orgs.isEmpty() ? QString() : QStringLiteral("linktype=2 AND clientid IN ") + orgs,
              agent.isEmpty() ? QString() : QStringLiteral("linktype=1 AND clientid=") + agent})},
        {"SA_eventusers", any({in(QStringLiteral("eventid"), events), in(QStringLiteral("userid"), users)})},
        {"SA_triggerevents", in(QStringLiteral("profileid"), profiles)},
        {"SA_eventprofiles", in(QStringLiteral("orgid"), orgs)},
        {"SA_connectlog", in(QStringLiteral("userid"), users)},
        {"hostdata", any({orgs.isEmpty() ? QString() : QStringLiteral("kind=1 AND id IN ") + orgs,
                          agent.isEmpty() ? QString() : QStringLiteral("kind=2 AND id=") + agent})},
    };
    // An empty condition must skip the table, since it would otherwise leave a DELETE without a
    // usable WHERE clause. The existence test is needed because, apart from hostdata, these tables
    // are not made by open() of this service.
    for (const auto& [table, where] : deletes)
        if (!where.isEmpty() && db.tableExists(QLatin1String(table)))
            db.execute(QStringLiteral("DELETE FROM %1 WHERE %2").arg(QLatin1String(table), where));
}

} // namespace

void tsiteadminservice::recordconnection(std::uint32_t userid, std::uint64_t machineid, std::uint32_t program, bool connect)
{
    recordsiteadminconnection(fstore, fscratch, userid, machineid, program, connect);
}

// Returns a copy made under the lock, as answerchange() may be appending in another thread.
QStringList tsiteadminservice::notes() const
{
    std::lock_guard g(flock);
    return fnotes;
}

// Carries out one change or function request. It sorts the request by command and DATAID, then
// works in a single transaction: read the ids, check the reach, check the values, write, collect
// the replies. A problem on the way is thrown, which undoes the writes and gives one error reply.
// Callbacks wait until the transaction is through.
std::optional<QStringList> tsiteadminservice::answerchange(const thubserver::Received& r, const tsiteadminasker& asker)
{
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    const QString command = mdata.left(2);
    const QString rest = mdata.mid(2);
    const QString dataid = getxmltag(rest, QStringLiteral("DATAID"));
    static const QStringList records{QStringLiteral("AGENT"), QStringLiteral("ORG"), QStringLiteral("USER"),
                                     QStringLiteral("VISUALPROFILE")};
    static const QStringList functions{QStringLiteral("SOFTLOCK"), QStringLiteral("LOGOFFUSER"),
                                       QStringLiteral("GETAGENTHOSTDATA"), QStringLiteral("GETORGHOSTDATA"),
                                       QStringLiteral("SETAGENTHOSTDATA"), QStringLiteral("SETORGHOSTDATA")};
    const bool record = (command == packmsgid(ccadddata) || command == packmsgid(cceditdata)
                         || command == packmsgid(ccdeletedata))
                        && records.contains(dataid);
    const bool password = command == packmsgid(cceditdata) && dataid == QLatin1String("PASSWORDCHANGE");
    const bool function = command == packmsgid(ccfuncrequest) && functions.contains(dataid);
    const bool eventprofile = command == packmsgid(ccadddata) && dataid == QLatin1String("EVENTPROFILE");
    // Left before the lock and the database are touched, so requests meant for others cost little.
    if (!record && !password && !function && !eventprofile)
        return std::nullopt;
    const QString rid = thubserver::requestField(r, QStringLiteral("rid"));
    const auto rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    const auto reply = [&](std::uint32_t kind, const QString& body) {
        return thubserver::dataElement(rid, rno, packmsgid(kind), body);
    };
    // Held until the return, callbacks at the end included, so these should not call back into
    // methods that take flock.
    std::lock_guard g(flock);
    vo::db::Database db;
    db.setFileName(fstore);
    QStringList replies;
    // Noted during the transaction and acted on after COMMIT, so nobody is told of a change that
    // was then undone.
    std::optional<std::uint32_t> changedpassworduser;
    QString changedpassword;
    std::optional<std::uint32_t> logoff;
    try {
        db.open();
        astore store{db};
        const areach reach{asker, db};
        // Opened before the first look-up, so checks, id choice and writes belong together and a
        // later refusal also undoes earlier writes.
        db.execute(QStringLiteral("BEGIN"));
        const QString idflds = unpackedtext(getxmltag(rest, QStringLiteral("IDFLDS")));
        const auto exec = [&](const QString& sql, const QVariantList& values) { run(db, sql, values); };
        // The statements go without the request's number: a request takes one
        // answer of its number (the confirmation that follows them).
        const auto client = [&](const char* table, const QString& sql) {
            replies << thubserver::dataElement(rid, 0, packmsgid(crexesql), sqlbody(QString::fromLatin1(table), sql));
        };
        if (record && command == packmsgid(ccdeletedata)) {
            if (dataid == QLatin1String("AGENT")) {
                const std::uint32_t agent = hexnumber(ids(idflds, 1));
                reach.agents();
                // Agent 1 is the SYSTEM agent and cannot be deleted.
                if (agent == 1 || store.row(QStringLiteral("SELECT agentid FROM SA_agents WHERE agentid=?"), {qint64(agent)}).isEmpty())
                    throw arefused("agent not in the store");
                const QString a = QString::number(agent);
                const QString orgs = QStringLiteral("(SELECT orgid FROM SA_organisation WHERE agentid=%1)").arg(a);
                // First, while SA_user and SA_organisation still hold the rows its sub-queries
                // select from.
                deletedependents(db,
                                 QStringLiteral("(SELECT userid FROM SA_user WHERE (leveltype=1 AND levelid IN %1) OR "
                                                "(leveltype=0 AND levelid=%2))")
                                     .arg(orgs, a),
                                 orgs, a);
                // Users and profiles are found through SA_organisation, so the organisations have
                // to go after them, and the agent last. The conditions have the ids written in
                // instead of bound, because the same text is also sent to the client.
                for (const auto& [table, where] :
                     std::initializer_list<std::pair<const char*, QString>>{
                         {"user", QStringLiteral("(leveltype=1 AND levelid IN %1) OR (leveltype=0 AND levelid=%2)").arg(orgs, a)},
                         {"profiles", QStringLiteral("orgid IN ") + orgs},
                         {"organisation", QStringLiteral("agentid=") + a},
                         {"agents", QStringLiteral("agentid=") + a}}) {
                    exec(QStringLiteral("DELETE FROM SA_%1 WHERE %2").arg(QLatin1String(table), where), {});
                    client(table, QStringLiteral("DELETE FROM *TABLE* WHERE ") + where);
                }
            } else if (dataid == QLatin1String("ORG")) {
                const std::uint32_t org = hexnumber(ids(idflds, 1));
                reach.org(org);
                const QString o = QString::number(org);
                // Passed in brackets, as "(1001)", because the text is placed directly after IN.
                // The empty agent leaves the agent's own access lists and hosts untouched.
                deletedependents(db, QStringLiteral("(SELECT userid FROM SA_user WHERE leveltype=1 AND levelid=%1)").arg(o),
                                 QLatin1Char('(') + o + QLatin1Char(')'), QString());
                for (const auto& [table, where] : std::initializer_list<std::pair<const char*, QString>>{
                         {"user", QStringLiteral("leveltype=1 AND levelid=") + o},
                         {"profiles", QStringLiteral("orgid=") + o},
                         {"organisation", QStringLiteral("orgid=") + o}}) {
                    exec(QStringLiteral("DELETE FROM SA_%1 WHERE %2").arg(QLatin1String(table), where), {});
                    client(table, QStringLiteral("DELETE FROM *TABLE* WHERE ") + where);
                }
            } else if (dataid == QLatin1String("USER")) {
                const std::uint32_t user = hexnumber(ids(idflds, 3));
                const QVariantMap u = store.row(QStringLiteral("SELECT * FROM SA_user WHERE userid=?"), {qint64(user)});
                if (u.isEmpty())
                    throw arefused("user not in the store");
                // The level is taken from the stored row and not from the request, so the sender
                // cannot name a level of its own reach for someone else's user.
                reach.usersat(u.value(QStringLiteral("leveltype")).toInt(),
                              std::uint32_t(u.value(QStringLiteral("levelid")).toLongLong()));
                deletedependents(db, QLatin1Char('(') + QString::number(user) + QLatin1Char(')'), QString(), QString());
                exec(QStringLiteral("DELETE FROM SA_user WHERE userid=?"), {qint64(user)});
                client("user", QStringLiteral("DELETE FROM *TABLE* WHERE userid=") + QString::number(user));
            } else {
                const std::uint32_t profile = hexnumber(ids(idflds, 1));
                const QVariantMap p = store.row(QStringLiteral("SELECT * FROM SA_profiles WHERE profileid=?"), {qint64(profile)});
                if (p.isEmpty())
                    throw arefused("profile not in the store");
                // As with users, the organisation comes from the stored profile.
                reach.profilesof(std::uint32_t(p.value(QStringLiteral("orgid")).toLongLong()));
                exec(QStringLiteral("DELETE FROM SA_profiles WHERE profileid=?"), {qint64(profile)});
                client("profiles", QStringLiteral("DELETE FROM *TABLE* WHERE profileid=") + QString::number(profile));
            }
            replies << reply(crcmdok, QString());
        } else if (eventprofile) {
            // The client inserts the new profile itself from the text result,
            // so no statement goes back; the result goes without the request's
            // number, ahead of the confirmation that ends the request.
            const std::uint32_t org = decnumber(ids(idflds, 1));
            // Called for its exception alone: profilesof() lets the system level through without a
            // look-up. The organisation's id is decimal in this request, unlike the hexadecimal
            // ids of the record requests.
            reach.agentoforg(org);
            reach.profilesof(org);
            // The table belongs to the history part and is missing until that has made its tables.
            if (!db.tableExists(QStringLiteral("SA_eventprofiles")))
                throw arefused("no alerting set-up");
            const auto f = sdatafields(unpackedtext(getxmltag(rest, QStringLiteral("SDATA"))), {QStringLiteral("profilename")});
            // Stored in capitals and compared in capitals, so names that differ just in case count
            // as the same. The comparison stays within one organisation; another may use the same
            // name.
            const QString name = checkedname(f.value(QStringLiteral("profilename")).first, 30).toUpper();
            if (!store.row(QStringLiteral("SELECT profileid FROM SA_eventprofiles WHERE orgid=? AND UPPER(profilename)=?"),
                           {qint64(org), name})
                     .isEmpty())
                throw arefused("profile exists");
            const qint64 id = store.nextid(QStringLiteral("SA_eventprofiles"), QStringLiteral("profileid"), 4001);
            exec(QStringLiteral("INSERT INTO SA_eventprofiles VALUES (?,?,?)"), {id, qint64(org), name});
            QString result = addxmltag(QString(), QStringLiteral("profileid"), QString::number(id));
            result = addxmltag(result, QStringLiteral("profilename"), name);
            replies << thubserver::dataElement(rid, 0, packmsgid(crtextresult), result);
            replies << reply(crcmdok, QString());
        } else if (record || password) {
            const bool add = command == packmsgid(ccadddata);
            const QString sdatatext = getxmltag(rest, QStringLiteral("SDATA"));
            // These two requests carry passwords and are accepted in packed form only. The test
            // has to look at the raw text, since unpackedtext() passes plain text through.
            if ((dataid == QLatin1String("USER") || password) && !sdatatext.startsWith(QLatin1String("*PACKED*")))
                throw arefused("field data not packed");
            const QString sdata = unpackedtext(sdatatext);
            if (dataid == QLatin1String("AGENT")) {
                reach.agents();
                const auto f = sdatafields(sdata, {QStringLiteral("descript")});
                const QString name = checkedname(f.value(QStringLiteral("descript")).first, 30);
                // The name of agent 1 cannot be given to another agent, in whatever case it is
                // written.
                if (name.compare(QLatin1String("SYSTEM"), Qt::CaseInsensitive) == 0)
                    throw arefused("reserved name");
                qint64 id = 0;
                if (add) {
                    // The floor of 2 keeps id 1 for the SYSTEM agent even if no other agent is
                    // left.
                    id = store.nextid(QStringLiteral("SA_agents"), QStringLiteral("agentid"), 2);
                    exec(QStringLiteral("INSERT INTO SA_agents VALUES (?,?,0)"), {id, name});
                    client("agents", store.insertof(QStringLiteral("SA_agents"), QStringLiteral("agentid"), id));
                } else {
                    // When an agent is edited the whole IDFLDS text is its hexadecimal id, whereas
                    // the delete request has it in part 1.
                    id = hexnumber(idflds);
                    if (id == 1 || store.row(QStringLiteral("SELECT agentid FROM SA_agents WHERE agentid=?"), {id}).isEmpty())
                        throw arefused("agent not in the store");
                    exec(QStringLiteral("UPDATE SA_agents SET descript=? WHERE agentid=?"), {name, id});
                    client("agents", QStringLiteral("UPDATE *TABLE* SET descript=%1 WHERE agentid=%2").arg(literal(name)).arg(id));
                }
            } else if (dataid == QLatin1String("ORG")) {
                const auto f = sdatafields(sdata, {QStringLiteral("descript")});
                const QString name = checkedname(f.value(QStringLiteral("descript")).first, 30);
                if (add) {
                    // For a new organisation IDFLDS is the id of the agent it goes under; for an
                    // edit, part 1 is the organisation's own id.
                    const std::uint32_t agent = hexnumber(idflds);
                    // Tested separately because orgsof() compares numbers and does not look the
                    // agent up.
                    if (store.row(QStringLiteral("SELECT agentid FROM SA_agents WHERE agentid=?"), {qint64(agent)}).isEmpty())
                        throw arefused("agent not in the store");
                    reach.orgsof(agent);
                    const qint64 id = store.nextid(QStringLiteral("SA_organisation"), QStringLiteral("orgid"), 1001);
                    exec(QStringLiteral("INSERT INTO SA_organisation VALUES (?,?,?,?,0)"),
                         {id, qint64(agent), name, QString::number(fmapid)});
                    client("organisation", store.insertof(QStringLiteral("SA_organisation"), QStringLiteral("orgid"), id));
                } else {
                    const std::uint32_t org = hexnumber(ids(idflds, 1));
                    reach.org(org);
                    exec(QStringLiteral("UPDATE SA_organisation SET descript=? WHERE orgid=?"), {name, qint64(org)});
                    client("organisation",
                           QStringLiteral("UPDATE *TABLE* SET descript=%1 WHERE orgid=%2").arg(literal(name)).arg(org));
                }
            } else if (dataid == QLatin1String("VISUALPROFILE")) {
                const auto f = sdatafields(sdata, {QStringLiteral("profilename"), QStringLiteral("profiletype")});
                const QString name = checkedname(f.value(QStringLiteral("profilename")).first, 30);
                // A missing type is refused as a bad number and does not become 0.
                const std::uint32_t type = decnumber(f.value(QStringLiteral("profiletype")).first);
                if (type > 2)
                    throw arefused("bad profile type");
                if (add) {
                    const std::uint32_t org = hexnumber(idflds);
                    reach.profilesof(org);
                    const qint64 id = store.nextid(QStringLiteral("SA_profiles"), QStringLiteral("profileid"), 3001);
                    exec(QStringLiteral("INSERT INTO SA_profiles VALUES (?,?,?,?,'',?)"),
                         {id, qint64(org), name, qint64(type), QString::number(fmapid)});
                    client("profiles", store.insertof(QStringLiteral("SA_profiles"), QStringLiteral("profileid"), id));
                } else {
                    const std::uint32_t profile = hexnumber(ids(idflds, 1));
                    const QVariantMap p = store.row(QStringLiteral("SELECT * FROM SA_profiles WHERE profileid=?"), {qint64(profile)});
                    if (p.isEmpty())
                        throw arefused("profile not in the store");
                    reach.profilesof(std::uint32_t(p.value(QStringLiteral("orgid")).toLongLong()));
                    exec(QStringLiteral("UPDATE SA_profiles SET profilename=?, profiletype=? WHERE profileid=?"),
                         {name, qint64(type), qint64(profile)});
                    client("profiles", QStringLiteral("UPDATE *TABLE* SET profilename=%1, profiletype=%2 WHERE profileid=%3")
                                           .arg(literal(name))
                                           .arg(type)
                                           .arg(profile));
                }
            } else if (password) {
                const std::uint32_t user = hexnumber(ids(idflds, 3));
                const QVariantMap u = store.row(QStringLiteral("SELECT * FROM SA_user WHERE userid=?"), {qint64(user)});
                if (u.isEmpty())
                    throw arefused("user not in the store");
                const int lt = u.value(QStringLiteral("leveltype")).toInt();
                const auto lid = std::uint32_t(u.value(QStringLiteral("levelid")).toLongLong());
                reach.usersat(lt, lid);
                const auto f = sdatafields(sdata, {QStringLiteral("oldpassword"), QStringLiteral("newpassword"),
                                                   QStringLiteral("confirmpassword")});
                // The old password is compared with the one inside the stored attribute, so a user
                // whose attribute does not read cannot change it this way.
                const QStringList old = userattfields(u.value(QStringLiteral("useratt")).toString());
                const QString fresh = f.value(QStringLiteral("newpassword")).first;
                // The size test must stay first, as it guards old[2]. Knowing the old password is
                // not sufficient by itself: usersat() above has to pass as well.
                if (old.size() != 4 || f.value(QStringLiteral("oldpassword")).first != old[2])
                    throw arefused("old password does not match");
                // The new password is stored as typed, spaces included; just one made entirely of
                // blanks is refused.
                if (fresh.trimmed().isEmpty() || fresh != f.value(QStringLiteral("confirmpassword")).first
                    || fresh.contains(QLatin1Char('<')) || fresh.contains(QLatin1Char('>')))
                    throw arefused("new password refused");
                // The stored bits are carried over, so changing the password leaves the rights as
                // they are.
                const QString att = encodesiteuseratt(lt, lid, fresh, bitsofhex(old[3]));
                if (att.isEmpty())
                    throw arefused("new password refused");
                exec(QStringLiteral("UPDATE SA_user SET useratt=? WHERE userid=?"), {att, qint64(user)});
                client("user", QStringLiteral("UPDATE *TABLE* SET useratt=%1 WHERE userid=%2").arg(literal(att)).arg(user));
                // fillattributes() takes log-on passwords from this list, so without the update
                // the next open() would put the old password back.
                if (flogonusers.contains(user)) {
                    flogonusers[user].password = fresh;
                    changedpassworduser = user;
                    changedpassword = fresh;
                }
            } else { // USER add and edit
                const auto f = sdatafields(sdata, kuserfields);
                const QString name = checkedname(f.value(QStringLiteral("username")).first, 30);
                const QString pw = f.value(QStringLiteral("password")).first;
                // The password is needed for an edit too, because the attribute is built anew from
                // the request. It takes 6 to 15 characters and is not trimmed.
                if (pw.size() < 6 || pw.size() > 15 || pw.contains(QLatin1Char('<')) || pw.contains(QLatin1Char('>')))
                    throw arefused("password refused");
                const std::uint32_t type = decnumber(f.value(QStringLiteral("usertype")).first);
                const std::uint32_t lock = decnumber(f.value(QStringLiteral("machinelock")).first);
                if (type > 10 || lock > 2)
                    throw arefused("bad type");
                const int flevel = functionlevelof(f.value(QStringLiteral("functionlevel")).first);
                // Function level and functions also come from the request each time; a function
                // left out of the set is taken away from the user.
                const std::uint16_t fset = functionsof(f.value(QStringLiteral("adminaccess")).first);
                const bool external = truetext(f.value(QStringLiteral("externallink")).first);
                const QString sms = f.value(QStringLiteral("smsnumber")).first.trimmed();
                const QString email = f.value(QStringLiteral("emailaddress")).first.trimmed();
                for (const QString& t : {sms, email})
                    if (t.contains(QLatin1Char('<')) || t.contains(QLatin1Char('>')) || t.size() > 100)
                        throw arefused("bad text");
                int lt = 0;
                std::uint32_t lid = 0;
                qint64 id = 0;
                if (add) {
                    // Part 3 means two things: the level of the new user when adding, the user's
                    // own id when editing.
                    const int level = int(decnumber(ids(idflds, 3)));
                    if (level > 2)
                        throw arefused("bad level");
                    // Level 2 puts the user under an organisation, whose id is in part 2;
                    // otherwise the agent in part 1 is meant. Level 2 with "3E9" in part 2 gives
                    // level type 1 and level id 1001.
                    lt = level == 2 ? 1 : 0;
                    lid = hexnumber(ids(idflds, level == 2 ? 2 : 1));
                    // usersat() does not look anything up for the system level, so the existence
                    // of the organisation or agent is settled here first.
                    if (lt == 1)
                        reach.agentoforg(lid);
                    else if (store.row(QStringLiteral("SELECT agentid FROM SA_agents WHERE agentid=?"), {qint64(lid)}).isEmpty())
                        throw arefused("agent not in the store");
                    reach.usersat(lt, lid);
                    id = store.nextid(QStringLiteral("SA_user"), QStringLiteral("userid"), 2000);
                } else {
                    id = hexnumber(ids(idflds, 3));
                    const QVariantMap u = store.row(QStringLiteral("SELECT * FROM SA_user WHERE userid=?"), {id});
                    if (u.isEmpty())
                        throw arefused("user not in the store");
                    // An edit cannot move a user: the level stays that of the stored row, and the
                    // attribute is encoded for it.
                    lt = u.value(QStringLiteral("leveltype")).toInt();
                    lid = std::uint32_t(u.value(QStringLiteral("levelid")).toLongLong());
                    reach.usersat(lt, lid);
                }
                // The record itself is left out by its id, so an edit that keeps the name is not
                // refused. When adding, the id is new and leaves nothing out. The same name under
                // another level id is allowed.
                if (!store.row(QStringLiteral("SELECT userid FROM SA_user WHERE levelid=? AND LOWER(username)=? AND userid<>?"),
                               {qint64(lid), name.toLower(), id})
                         .isEmpty())
                    throw arefused("user exists");
                const QString att = encodesiteuseratt(lt, lid, pw, userbits(lt, lid, flevel, fset));
                if (att.isEmpty())
                    throw arefused("password refused");
                // A new user starts unblocked through the fixed 0 in the seventh column. The
                // UPDATE leaves blocked alone, so editing a locked user does not unlock it.
                if (add)
                    exec(QStringLiteral("INSERT INTO SA_user VALUES (?,?,?,?,?,?,0,?,?,?,?)"),
                         {id, name, qint64(type), qint64(lt), qint64(lid), external ? QStringLiteral("T") : QStringLiteral("F"),
                          qint64(lock), sms, email, att});
                else
                    exec(QStringLiteral("UPDATE SA_user SET username=?, usertype=?, externallink=?, machinelock=?, "
                                        "smsnumber=?, emailaddr=?, useratt=? WHERE userid=?"),
                         {name, qint64(type), external ? QStringLiteral("T") : QStringLiteral("F"), qint64(lock), sms, email,
                          att, id});
                client("user", add ? store.insertof(QStringLiteral("SA_user"), QStringLiteral("userid"), id)
                                   : store.updateof(QStringLiteral("SA_user"), QStringLiteral("userid"), id));
                // Only an edit of a log-on user's own record (by its id) changes its
                // log-on: a user of another level may carry the same name.
                if (!add && flogonusers.contains(std::uint32_t(id)) && flogonusers.value(std::uint32_t(id)).password != pw) {
                    flogonusers[std::uint32_t(id)].password = pw;
                    changedpassworduser = std::uint32_t(id);
                    changedpassword = pw;
                }
            }
            replies << reply(crcmdok, QString());
        } else if (dataid == QLatin1String("SOFTLOCK")) {
            const QString p = getxmltag(rest, QStringLiteral("PACDATA"));
            const std::uint32_t kind = decnumber(getxmltag(p, QStringLiteral("I-1")));
            const std::uint32_t id = decnumber(getxmltag(p, QStringLiteral("I-2")));
            const std::uint32_t value = decnumber(getxmltag(p, QStringLiteral("I-3")));
            // 1 and 3 lock the record, 0 and 2 unlock it.
            if (value > 3)
                throw arefused("bad lock value");
            QString table, key;
            // Agents and organisations can be checked by id at once. For a user the level is
            // needed first, so its check waits until the row has been read.
            if (kind == 2) {
                table = QStringLiteral("SA_agents"), key = QStringLiteral("agentid");
                reach.agents();
            } else if (kind == 4) {
                table = QStringLiteral("SA_organisation"), key = QStringLiteral("orgid");
                reach.org(id);
            } else if (kind == 3) {
                table = QStringLiteral("SA_user"), key = QStringLiteral("userid");
            } else {
                throw arefused("bad object kind");
            }
            const QVariantMap row = store.row(QStringLiteral("SELECT * FROM %1 WHERE %2=?").arg(table, key), {qint64(id)});
            if (row.isEmpty())
                throw arefused("record not in the store");
            if (kind == 3)
                reach.usersat(row.value(QStringLiteral("leveltype")).toInt(),
                              std::uint32_t(row.value(QStringLiteral("levelid")).toLongLong()));
            const int now = row.value(QStringLiteral("blocked")).toInt();
            const bool lock = value == 1 || value == 3;
            // The stored value tells who locked: 1 for the system level, 2 for an asker below it,
            // 0 for no lock. An organisation's asker who unlocks a record holding 2 gets 0, while
            // one holding 1 keeps it.
            int blocked = lock ? (reach.system() ? 1 : 2) : 0;
            // A system lock stays until the system level lifts it.
            if (!lock && now == 1 && !reach.system())
                blocked = 1;
            exec(QStringLiteral("UPDATE %1 SET blocked=? WHERE %2=?").arg(table, key), {blocked, qint64(id)});
            // Reports the state that was stored, which can differ from the one asked for, so the
            // client shows what holds.
            replies << reply(crnewrecorddata, QString::number(blocked));
        } else if (dataid == QLatin1String("LOGOFFUSER")) {
            const QString p = getxmltag(rest, QStringLiteral("PACDATA"));
            const std::uint32_t user = decnumber(getxmltag(p, QStringLiteral("I-1")));
            const QVariantMap u = store.row(QStringLiteral("SELECT * FROM SA_user WHERE userid=?"), {qint64(user)});
            if (u.isEmpty())
                throw arefused("user not in the store");
            reach.usersat(u.value(QStringLiteral("leveltype")).toInt(),
                          std::uint32_t(u.value(QStringLiteral("levelid")).toLongLong()));
            // Only noted here; no row changes, and whether the user is connected is not looked at.
            // The callback runs after the transaction.
            logoff = user;
            replies << reply(crcmdok, QString());
        } else { // host data
            const bool agent = dataid.contains(QLatin1String("AGENT"));
            const QString p = unpackedtext(getxmltag(rest, QStringLiteral("PACDATA")));
            const bool get = dataid.startsWith(QLatin1String("GET"));
            // The id is decimal in both directions, but a GET has it directly in ASSET and a SET
            // in DD-1 inside PD-2.
            const std::uint32_t id = get ? decnumber(getxmltag(p, QStringLiteral("ASSET")))
                                         : decnumber(getxmltag(getxmltag(p, QStringLiteral("PD-2")), QStringLiteral("DD-1")));
            if (agent) {
                // An agent cannot read or set its own hosts: this passes for the system level
                // alone. An organisation's hosts are open to its agent as well, through
                // reach.org().
                reach.agents();
                if (store.row(QStringLiteral("SELECT agentid FROM SA_agents WHERE agentid=?"), {qint64(id)}).isEmpty())
                    throw arefused("agent not in the store");
            } else {
                reach.org(id);
            }
            // Agent and organisation ids share the table, so kind belongs to the key;
            // deletedependents() uses the same two values.
            const int kind = agent ? 2 : 1;
            static const char* const tags[] = {"GSM", "WIFI", "USER"};
            if (get) {
                // With nothing stored the map is empty, and the client gets the six fields without
                // values instead of an error.
                const QVariantMap h = store.row(QStringLiteral("SELECT * FROM hostdata WHERE kind=? AND id=?"), {kind, qint64(id)});
                QString body;
                for (const char* t : tags) {
                    const QString low = QString::fromLatin1(t).toLower();
                    body = addxmltag(body, QLatin1String(t) + QStringLiteral("Host"), h.value(low + QStringLiteral("host")).toString());
                    body = addxmltag(body, QLatin1String(t) + QStringLiteral("Port"), h.value(low + QStringLiteral("port")).toString());
                }
                replies << reply(crmsreturndata, body);
            } else {
                const QString hosts = getxmltag(p, QStringLiteral("PD-3"));
                // Filled in the column order of hostdata: kind, id, then host and port for GSM,
                // WIFI and USER. The order of tags must therefore match the table made in open().
                QVariantList values{kind, qint64(id)};
                for (const char* t : tags) {
                    const QString host = getxmltag(hosts, QLatin1String(t) + QStringLiteral("HOST")).trimmed();
                    const QString port = getxmltag(hosts, QLatin1String(t) + QStringLiteral("PORT")).trimmed();
                    // An empty port is allowed and means none was given; otherwise it must be a
                    // number up to 65535.
                    if (host.size() > 50 || host.contains(QLatin1Char('<')) || (!port.isEmpty() && decnumber(port) > 65535))
                        throw arefused("bad host");
                    values << host << port;
                }
                // Replaces the whole row, since hostdata has no unique key that would stop a
                // second one. Fields missing from the request end up empty instead of keeping
                // their old value.
                exec(QStringLiteral("DELETE FROM hostdata WHERE kind=? AND id=?"), {kind, qint64(id)});
                exec(QStringLiteral("INSERT INTO hostdata VALUES (?,?,?,?,?,?,?,?)"), values);
                replies << reply(crcmdok, QString());
            }
        }
        db.execute(QStringLiteral("COMMIT"));
    } catch (const adenied& e) {
        // This handler has to come before the general one, which would catch adenied too. The
        // client is told just that it is not permitted; which check failed goes into the notes.
        rollback(db);
        fnotes << dataid + QStringLiteral(" refused: not permitted (") + QString::fromUtf8(e.what()) + QLatin1Char(')');
        return QStringList{reply(crerror, QStringLiteral("Not permitted for this user"))};
    } catch (const std::exception& e) {
        rollback(db);
        fnotes << dataid + QStringLiteral(" refused: ") + QString::fromUtf8(e.what());
        // Returns a new list, so statements already collected in replies are dropped and the
        // client does not apply changes the store has undone.
        return QStringList{reply(crerror, QStringLiteral("Request refused: ") + QString::fromUtf8(e.what()))};
    }
    // Reached only after COMMIT, as both handlers return. An unset callback is skipped, and an
    // exception thrown by one is not caught here.
    if (changedpassworduser && onpasswordchanged)
        onpasswordchanged(*changedpassworduser, changedpassword);
    if (logoff && onlogoff)
        onlogoff(*logoff);
    return replies;
}
