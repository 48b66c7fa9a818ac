/*
 * Answers requests about asset groups, comms numbers and grid administration, and writes the
 * groups into a package's tables. A request is recognised by its DATAID alone, logged with its
 * unpacked body, and then handled by one branch of answer. Only the group branches alter stored
 * state, and they report it through changed. One mutex guards the groups, the call log and the id
 * counter, and the getters hand out copies taken under it. addgrouptables takes no lock, as it
 * works on the list it is given.
 */
#include "demohub/assetadminservice.h"

#include "comms/zqsecurity.h"
#include "data/datafiles.h"
#include "demohub/demofleet.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QDate>
#include <QTime>

#include <algorithm>

namespace {

bool isgroupcall(const QString& dataid)
{
    return dataid == QLatin1String("ADDEDITASSETGROUP") || dataid == QLatin1String("DELETEASSETGROUP");
}

// A name listed here is logged and acknowledged by the last line of answer, with no other effect.
// A request that needs real work must get its own branch before that line.
bool isadmincall(const QString& dataid)
{
    static const char* const names[] = {"ASSETADD",          "ASSETEDIT",         "ASSETDELETE",   "PROFILEDELETE",
                                        "ASSETDEVICEREMOVE", "VIDEODEVICEREMOVE", "SETUPALLASSETS", "PROFILELINK",
                                        "USERPROFILELINK",   "USERPROFILEUNLINK"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return dataid == QLatin1String(n); });
}

} // namespace

std::vector<tpackagegroup> tassetadminservice::groups() const
{
    std::lock_guard g(flock);
    return fgroups;
}

std::vector<tassetadminservice::call> tassetadminservice::calls() const
{
    std::lock_guard g(flock);
    return fcalls;
}

std::optional<QStringList> tassetadminservice::answer(const thubserver::Received& r,
                                                      const std::vector<tdemovehicle>& fleet,
                                                      const std::vector<number>& numbers, const QString& orgname,
                                                      bool& changed)
{
    // Cleared before any return, so the caller reads false after an unrecognised, refused or
    // read-only request.
    changed = false;
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    const QString command = mdata.left(2);
    const QString dataid = getxmltag(mdata, QStringLiteral("DATAID"));
    const bool lookup = dataid == QLatin1String("IDENTIFYCOMMSASSET") || dataid == QLatin1String("COMMSASSETHISTORY");
    // Leaves before the lock and the log, so a request meant for another service leaves no trace
    // here.
    if (!isgroupcall(dataid) && !isadmincall(dataid) && !lookup)
        return std::nullopt;
    const QString rid = thubserver::requestField(r, QStringLiteral("rid"));
    // Text that is not a number gives 0, and the cast keeps the low 16 bits, so 65537 would become
    // 1.
    const auto rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    // Adds and edits carry their identification in "IDFLDS", deletes too.
    const QString body = xmltagexists(mdata, QStringLiteral("PACDATA"))
                             ? unpackifpacked(getxmltag(mdata, QStringLiteral("PACDATA")))
                             : unpackifpacked(getxmltag(mdata, QStringLiteral("IDFLDS")));
    // Echoes the request's own rid and rno, which tie the answer to its request.
    auto reply = [&](int kind, const QString& data) {
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(std::uint32_t(kind)), data)};
    };
    // Held until the answer is built, so looking up a group, giving out an id and storing the
    // group form one step. The call is logged before its content is checked, so refused requests
    // are in the log too.
    std::lock_guard g(flock);
    fcalls.push_back({command, dataid, body});

    if (dataid == QLatin1String("ADDEDITASSETGROUP")) {
        const QString name = getxmltag(body, QStringLiteral("name"));
        // The blank test works on a trimmed copy; an accepted name is stored as sent, outer spaces
        // included.
        if (name.trimmed().isEmpty() || name.contains(QLatin1Char('<')) || name.contains(QLatin1Char('>')))
            return reply(crerror, QStringLiteral("Invalid group name"));
        QList<quint32> members;
        const QString assets = getxmltag(body, QStringLiteral("assets"));
        QString element;
        // Walks the child elements until no element name comes back; the names themselves do not
        // matter. Values that are 0 or not numbers are skipped and repeats are dropped, with the
        // order kept: 7, 7, x, 9 gives 7, 9.
        for (QString v = getfirstxmltag(assets, element); !element.isEmpty(); v = getnextxmltag(assets, element)) {
            const quint32 id = v.toUInt();
            if (id != 0 && !members.contains(id))
                members << id;
        }
        // A missing or unreadable grpid becomes 0, which asks for a new group. Stored groups are
        // numbered from 1, so 0 does not match one.
        std::uint32_t id = getxmltag(body, QStringLiteral("grpid")).toUInt();
        auto it = std::find_if(fgroups.begin(), fgroups.end(), [id](const tpackagegroup& x) { return x.groupid == id; });
        if (id != 0 && it == fgroups.end())
            return reply(crerror, QStringLiteral("Asset group not found"));
        if (id == 0) {
            tpackagegroup grp;
            // Sets id as well as the group's own number, because the reply below sends id back.
            // The first group gets 1, the next 2, and a deleted number is not given out again.
            grp.groupid = id = fnextgroup++;
            grp.linktype = getxmltag(body, QStringLiteral("reqtype")).toInt();
            grp.linkid = getxmltag(body, QStringLiteral("reqid")).toUInt();
            fgroups.push_back(grp);
            // push_back may move the vector's storage, so the iterator found earlier cannot be
            // used and is taken anew.
            it = fgroups.end() - 1;
        }
        // Shared by add and edit. The member list is replaced whole, not merged, while linktype
        // and linkid keep the values set when the group was made.
        it->description = name;
        it->assetids = members;
        changed = true;
        return reply(crcmdok, QString::number(id));
    }
    if (dataid == QLatin1String("DELETEASSETGROUP")) {
        const std::uint32_t id = getxmltag(body, QStringLiteral("grpid")).toUInt();
        const auto before = fgroups.size();
        fgroups.erase(std::remove_if(fgroups.begin(), fgroups.end(),
                                     [id](const tpackagegroup& x) { return x.groupid == id; }),
                      fgroups.end());
        // Deleting an unknown group changes nothing, so it does not cause packages to be made
        // anew.
        changed = fgroups.size() != before;
        // An empty list means the request was handled and has no answer; nullopt would mean it was
        // not recognised.
        return QStringList{};
    }
    if (lookup) {
        const QString wanted = getxmltag(body, QStringLiteral("commsno")).trimmed();
        // Goes from number to asset id to vehicle. An unknown number and a number whose asset is
        // not in the fleet both end at fleet.end() and get the same error.
        const auto n = std::find_if(numbers.begin(), numbers.end(), [&](const number& x) { return x.commsno == wanted; });
        const auto v = n == numbers.end()
                           ? fleet.end()
                           : std::find_if(fleet.begin(), fleet.end(),
                                          [&](const tdemovehicle& x) { return x.assetid == n->assetid; });
        if (v == fleet.end())
            return reply(crerror, QStringLiteral("Comms Number ") + wanted + QStringLiteral(" is not known"));
        QString data = addxmltag(QString(), QStringLiteral("asset"), v->name);
        data = addxmltag(data, QStringLiteral("org"), orgname);
        if (dataid == QLatin1String("COMMSASSETHISTORY")) {
            // The demonstration's numbers were all fitted on one day and are still in use.
            const std::uint32_t fitted = date2int(EncodeDateTime(QDate(2026, 1, 5), QTime(8, 0)));
            data = addxmltag(addxmltag(data, QStringLiteral("sdate"), QString::number(fitted)), QStringLiteral("edate"),
                             QStringLiteral("0"));
            // The history form nests all fields in a single h1 entry, while IDENTIFYCOMMSASSET
            // returns asset and org at the top level.
            data = addxmltag(QString(), QStringLiteral("h1"), data);
        }
        return reply(crtextresult, data);
    }
    // The grid's administration and link requests are acknowledged; the
    // demonstration's fleet itself stays as it is.
    return reply(crcmdok, QString());
}

// Builds both tables in src, fills them and hands them to the package. With no groups they are
// still created and added, only empty.
void addgrouptables(vo::db::Database& src, adbpackager& package, const QString& prefix,
                    const std::vector<tpackagegroup>& groups)
{
    // Dropped first so that a database file already used for an earlier package can be used again.
    for (const char* t : {"assetgroups", "assetgrouplinks"})
        src.execute(QStringLiteral("DROP TABLE IF EXISTS ") + QLatin1String(t));
    src.execute(QStringLiteral("CREATE TABLE assetgroups (groupid INTEGER, linktype INTEGER, linkid INTEGER, "
                               "description VARCHAR(50))"));
    src.execute(QStringLiteral("CREATE TABLE assetgrouplinks (groupid INTEGER, assetid INTEGER)"));
    {
        vo::db::Query grp(&src);
        grp.setSQL(QStringLiteral("INSERT INTO assetgroups VALUES (?,?,?,?)"));
        vo::db::Query link(&src);
        link.setSQL(QStringLiteral("INSERT INTO assetgrouplinks VALUES (?,?)"));
        // Each group gives one assetgroups row and one link row per member: members 7 and 9 make
        // two link rows, an empty group none.
        for (const tpackagegroup& g : groups) {
            grp.clearParams();
            grp.setParam(1, qint64(g.groupid));
            grp.setParam(2, g.linktype);
            grp.setParam(3, qint64(g.linkid));
            grp.setParam(4, g.description);
            grp.execSQL();
            for (quint32 id : g.assetids) {
                link.clearParams();
                link.setParam(1, qint64(g.groupid));
                link.setParam(2, qint64(id));
                link.execSQL();
            }
        }
    }
    for (const char* name : {"assetgroups", "assetgrouplinks"}) {
        vo::db::Table t(&src);
        t.setTableName(QLatin1String(name));
        t.open();
        package.addtable(&t, prefix, QString(), QLatin1String(name));
    }
}
