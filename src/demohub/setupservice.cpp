/*
 * Keeps asset set-ups and profiles in memory and answers the hub requests that read or change
 * them. A request first goes through answer, which recognises it, records it as a call and then
 * handles it by kind. Table requests run through package, which copies the matching rows into a
 * temporary database, packs both tables and hands the zip to the publisher. Profile saves and sent
 * set-ups change the lists, so a later table request shows them. The lists, the call record and
 * the counters share one lock, which answer releases before calling package or keepsent, as both
 * take it themselves.
 */
#include "demohub/setupservice.h"
#include "demohub/wirebytes.h"

#include "comms/zqsecurity.h"
#include "data/datafiles.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QTemporaryDir>

#include <algorithm>

// The publisher may be empty; package then returns an empty string and table requests are answered
// with an error.
tsetupservice::tsetupservice(publisher publish) : fpublish(std::move(publish)) {}

// Adding a set-up also makes its asset known to keepsent, which ignores assets without a row here.
void tsetupservice::addsetup(const setup& s)
{
    std::lock_guard g(flock);
    fsetups.push_back(s);
}

void tsetupservice::addprofile(const profile& p)
{
    std::lock_guard g(flock);
    fprofiles.push_back(p);
}

// Returns a copy, so the caller can walk it without the lock while new requests are being
// recorded.
std::vector<tsetupservice::call> tsetupservice::calls() const
{
    std::lock_guard g(flock);
    return fcalls;
}

std::vector<tsetupservice::profile> tsetupservice::profiles() const
{
    std::lock_guard g(flock);
    return fprofiles;
}

using namespace demowire;

namespace {


} // namespace

// Returns the reply text naming the server and file, or an empty string when nothing was
// published. Bit 0 of flags governs only the set-up rows: with flags 2 the setups table stays
// empty, while profiles matching the organisation and device type are still packed.
QString tsetupservice::package(const QString& prefix, int flags, std::uint32_t orgid, int devicetype,
                               std::uint32_t assetid)
{
    // Declared before the database so that it is destroyed after it; the directory and the file in
    // it go when the function returns.
    QTemporaryDir dir;
    vo::db::Database src;
    src.setFileName(dir.filePath(QStringLiteral("setups.db")));
    src.open();
    src.execute(QStringLiteral("CREATE TABLE setups (setuptype INTEGER, setupid INTEGER, assetid INTEGER, "
                               "setupdata VARCHAR(2000))"));
    src.execute(QStringLiteral("CREATE TABLE profiles (profileid INTEGER, orgid INTEGER, devicetype INTEGER, "
                               "setuptype INTEGER, profilename VARCHAR(40), profiledata VARCHAR(2000))"));
    {
        std::lock_guard g(flock);
        for (const setup& s : fsetups) {
            if (!(flags & 1) || s.assetid != assetid)
                continue;
            vo::db::Query q(&src);
            q.setSQL(QStringLiteral("INSERT INTO setups VALUES (?,?,?,?)"));
            q.setParam(1, s.setuptype);
            q.setParam(2, s.setupid);
            // Widened because an unsigned id above 2147483647 would turn negative as a 32-bit int.
            q.setParam(3, qint64(s.assetid));
            q.setParam(4, s.setupdata);
            q.execSQL();
        }
        for (const profile& p : fprofiles) {
            if (p.orgid != orgid || p.devicetype != devicetype)
                continue;
            vo::db::Query q(&src);
            q.setSQL(QStringLiteral("INSERT INTO profiles VALUES (?,?,?,?,?,?)"));
            q.setParam(1, qint64(p.profileid));
            q.setParam(2, qint64(p.orgid));
            q.setParam(3, p.devicetype);
            q.setParam(4, p.setuptype);
            q.setParam(5, p.profilename);
            q.setParam(6, p.profiledata);
            q.execSQL();
        }
    }
    adbpackager pack(nullptr, addxmltag(addxmltag(QString(), QStringLiteral("PFN"), prefix), QStringLiteral("DBtype"),
                                        QStringLiteral("0")));
    // Both tables are packed even without rows, so the package has the same two tables for any
    // request.
    for (const char* name : {"setups", "profiles"}) {
        vo::db::Table t(&src);
        t.setTableName(QString::fromLatin1(name));
        t.open();
        pack.addtable(&t, prefix, QString(), QString::fromLatin1(name));
    }
    pack.closepackage();
    int n = 0;
    {
        // Numbered under the lock so that simultaneous requests with one prefix get different file
        // names. With the counter at 4, prefix T1 gives setups-T1-5.zip.
        std::lock_guard g(flock);
        n = ++fpackages;
    }
    const QString file = QStringLiteral("setups-%1-%2.zip").arg(prefix).arg(n);
    const QString server = fpublish ? fpublish(file, pack.packagedata()) : QString();
    return server.isEmpty() ? QString() : QStringLiteral("<A>0</A><B>%1</B><C>%2</C><D></D>").arg(server, file);
}

// Returns nullopt for a request of another kind, before anything is recorded; a recognised one
// always gets a single reply element carrying its own rid and rno.
std::optional<QStringList> tsetupservice::answer(const thubserver::Received& r)
{
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    call c;
    c.rid = thubserver::requestField(r, QStringLiteral("rid"));
    c.rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    c.command = mdata.left(2);
    c.dataid = getxmltag(mdata, QStringLiteral("DATAID"));
    const bool table = c.command == packmsgid(ccgentablerequest) && c.dataid == QLatin1String("ASSETSETUP");
    const bool save = c.command == packmsgid(ccprofileupdate);
    const bool func = c.command == packmsgid(ccfuncrequest) &&
                      (c.dataid == QLatin1String("SENDASSETSETUP") || c.dataid == QLatin1String("ASSETSETUPCLEAR") ||
                       c.dataid == QLatin1String("DISCONNECTUNITS"));
    if (!table && !save && !func)
        return std::nullopt;
    if (save) {
        const QString body = mdata.mid(2);
        c.body = body.startsWith(QLatin1String("*PACKED*")) ? unpackagemsg(body.mid(8)) : body;
    } else {
        c.body = thubserver::requestData(mdata);
    }
    {
        // Recorded before handling, so calls() also lists requests that are then refused with an
        // error.
        std::lock_guard g(flock);
        fcalls.push_back(c);
    }
    const auto reply = [&](int kind, const QString& data) {
        return QStringList{thubserver::dataElement(c.rid, c.rno, packmsgid(std::uint32_t(kind)), data)};
    };
    if (table) {
        const QString prefix = getxmltag(c.body, QStringLiteral("PFN"));
        const QString query = getxmltag(c.body, QStringLiteral("QUERY"));
        // Checked first because the prefix becomes part of the published file name.
        if (!plainname(prefix))
            return reply(crerror, QStringLiteral("The set-up request has no valid table prefix"));
        // A number that does not parse becomes 0, so unreadable flags leave the set-up rows out.
        const QString ready = package(prefix, getxmltag(query, QStringLiteral("rd-1")).toInt(),
                                      getxmltag(query, QStringLiteral("rd-2")).toUInt(),
                                      getxmltag(query, QStringLiteral("rd-3")).toInt(),
                                      getxmltag(query, QStringLiteral("rd-4")).toUInt());
        if (ready.isEmpty())
            return reply(crerror, QStringLiteral("The set-up tables could not be made"));
        return reply(crtablereqmsg, ready);
    }
    if (save) {
        const QString pd = getxmltag(c.body, QStringLiteral("D-3"));
        profile p;
        p.profileid = getxmltag(pd, QStringLiteral("PD-1")).toUInt();
        p.orgid = getxmltag(pd, QStringLiteral("PD-2")).toUInt();
        p.devicetype = getxmltag(pd, QStringLiteral("PD-4")).toInt();
        p.setuptype = getxmltag(pd, QStringLiteral("PD-5")).toInt();
        p.profilename = getxmltag(pd, QStringLiteral("PD-6"));
        p.profiledata = getxmltag(pd, QStringLiteral("PD-7"));
        std::lock_guard g(flock);
        // Id 0 asks for a new profile. The id drawn here goes back in the reply, so the sender can
        // name the profile in later saves.
        if (p.profileid == 0) {
            p.profileid = fnextprofileid++;
            fprofiles.push_back(p);
            QString record = addxmltag(QString(), QStringLiteral("Profileid"), QString::number(p.profileid));
            record = addxmltag(record, QStringLiteral("orgid"), QString::number(p.orgid));
            return reply(crnewrecorddata, record);
        }
        for (profile& old : fprofiles)
            if (old.profileid == p.profileid) {
                // Only the name and data are replaced; organisation, device type and set-up type
                // stay as first stored.
                old.profilename = p.profilename;
                old.profiledata = p.profiledata;
            }
        return reply(crcmdok, QString());
    }
    // The other two functions are only recorded and acknowledged.
    if (c.dataid == QLatin1String("SENDASSETSETUP"))
        keepsent(c.body);
    return reply(crcmdok, QString());
}

void tsetupservice::keepsent(const QString& body)
{
    // A set-up sent to single assets becomes each one's last sent set-up, the
    // row a later table request gives with set-up id 1; what the device itself
    // reports (set-up id 0) changes only when the device reports again.
    if (getxmltag(body, QStringLiteral("PD-1")).toInt() != 0)
        return;
    // Tells a real set-up type 0 from a missing or unreadable one, which would also convert to 0.
    bool typed = false;
    const int setuptype = getxmltag(body, QStringLiteral("PD-3")).toInt(&typed);
    const QString text = getxmltag(body, QStringLiteral("PD-6"));
    const QString selection = getxmltag(body, QStringLiteral("PD-5"));
    if (!typed || text.isEmpty())
        return;
    std::lock_guard g(flock);
    QString name;
    QString value = getfirstxmltag(selection, name);
    // The selection holds one element per asset; an empty name marks its end.
    while (!name.isEmpty()) {
        bool numeric = false;
        const std::uint32_t assetid = getxmltag(value, 1, false).toUInt(&numeric);
        // Only the service's own devices keep set-ups.
        const bool known = numeric && std::any_of(fsetups.cbegin(), fsetups.cend(),
                                                  [assetid](const setup& s) { return s.assetid == assetid; });
        if (known) {
            // Asset, type and id 1 together identify the row, so repeated sends overwrite it. If
            // asset 7 has only its reported row of type 3, the first send of type 3 adds a row
            // with id 1 and the second replaces that row's text.
            auto sent = std::find_if(fsetups.begin(), fsetups.end(), [&](const setup& s) {
                return s.assetid == assetid && s.setuptype == setuptype && s.setupid == 1;
            });
            if (sent == fsetups.end())
                fsetups.push_back({setuptype, 1, assetid, text});
            else
                sent->setupdata = text;
        }
        // Runs for skipped assets too; without this step the loop would not end.
        value = getnextxmltag(selection, name);
    }
}
