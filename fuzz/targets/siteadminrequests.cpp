// Request bodies to the demonstration service's site administration over its
// seeded store. The input is Latin-1 text: its first character picks who asks
// ('0' the system supervisor, '1' the organisation administrator, '2' the
// organisation operator without administration, any other the agent level of
// agent 2), the second how the rest is read: 'R' the request body as sent;
// 'U', 'O' or 'P' the field data of a user edit, an organisation edit or a
// password change of user 2010, sent packed; any other the id list of a user
// delete, sent packed. Checks:
// - every request is refused (kind 0) or applied, without fault;
// - every row of the store stays complete (ids, names, a user's attribute that
//   reads at its own level, an organisation's agent, a profile's organisation);
// - no password is in the service's notes.
#include "fuzzcheck.h"

#include "admin/siteadminfunc.h"
#include "comms/zqsecurity.h"
#include "demohub/siteadminservice.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The hub's log-on users by their user ids in the seeded store.
const QMap<std::uint32_t, tsiteadminservice::logonuser> kpasswords = {
    {2001, {QStringLiteral("demofuzz1"), QStringLiteral("0101010111110100001")}},
    {2002, {QStringLiteral("superfuzz1"), QStringLiteral("1111111111111111001")}},
    {2003, {QStringLiteral("adminfuzz1"), QStringLiteral("0111111111111100001")}}};

struct aseeded
{
    aseeded()
    {
        seed = root.filePath(QStringLiteral("seed.db"));
        tsiteadminservice s(seed, root.path(), 2);
        s.setlogonusers(kpasswords);
        QString error;
        FUZZ_CHECK(s.open(&error), "the seeded store opens");
    }
    fuzz::ProcessScratch root;
    QString seed;
};

aseeded& seeded()
{
    static aseeded* s = [] {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "vo_fuzz_siteadminrequests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        return new aseeded;
    }();
    return *s;
}

void checkrows(const QString& file)
{
    vo::db::Database db;
    db.setFileName(file);
    db.open();
    vo::db::Query q(&db);
    q.setSQL(QStringLiteral("SELECT u.userid, u.username, u.leveltype, u.levelid, u.useratt, "
                            "(SELECT count(*) FROM SA_agents a WHERE u.leveltype=0 AND a.agentid=u.levelid), "
                            "(SELECT count(*) FROM SA_organisation o WHERE u.leveltype=1 AND o.orgid=u.levelid) "
                            "FROM SA_user u"));
    q.open();
    for (int r = 1; r <= q.recordCount(); ++r) {
        FUZZ_CHECK(!q.cell(r, 0).isNull() && !q.cell(r, 1).toString().trimmed().isEmpty(), "a user has an id and a name");
        const int lt = q.cell(r, 2).toInt();
        const auto lid = std::uint32_t(q.cell(r, 3).toLongLong());
        FUZZ_CHECK(q.cell(r, 5).toInt() + q.cell(r, 6).toInt() == 1, "a user's level is in the store");
        auseratt att;
        const std::uint8_t level = lt == 1 ? ulorg : lid == 1 ? ulsystem : ulagent;
        FUZZ_CHECK(checkuseratt(q.cell(r, 4).toString(), lt, lid, level, att) == uacok, "a user's attribute reads");
    }
    for (const char* sql : {"SELECT count(*) FROM SA_organisation o WHERE o.descript IS NULL OR trim(o.descript)='' "
                            "OR NOT EXISTS (SELECT 1 FROM SA_agents a WHERE a.agentid=o.agentid)",
                            "SELECT count(*) FROM SA_profiles p WHERE p.profilename IS NULL OR trim(p.profilename)='' "
                            "OR NOT EXISTS (SELECT 1 FROM SA_organisation o WHERE o.orgid=p.orgid)",
                            "SELECT count(*) FROM SA_agents WHERE agentid IS NULL OR descript IS NULL OR trim(descript)=''"}) {
        vo::db::Query c(&db);
        c.setSQL(QString::fromLatin1(sql));
        c.open();
        FUZZ_CHECK(c.cell(1, 0).toInt() == 0, sql);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    aseeded& s = seeded();
    const QString input = QString::fromLatin1(fuzz::bytes(data, size));
    if (input.size() < 2)
        return 0;
    const QString store = s.root.filePath(QStringLiteral("store.db"));
    QFile::remove(store);
    FUZZ_CHECK(QFile::copy(s.seed, store), "the store is copied");
    tsiteadminservice service(store, s.root.path(), 2);
    service.setlogonusers(kpasswords);
    QStringList changed;
    service.onpasswordchanged = [&changed](std::uint32_t, const QString& p) { changed << p; };
    QString error;
    FUZZ_CHECK(service.open(&error), "the store opens");

    tsiteadminasker asker;
    switch (input.at(0).unicode()) {
    case '0': asker = {ulsystem, true, 1, 0, 2002, {}}; break;
    case '1': asker = {ulorg, true, 2, 1001, 2003, {}}; break;
    case '2': asker = {ulorg, false, 2, 1001, 2001, {}}; break;
    default: asker = {ulagent, true, 2, 0, 2020, {}}; break;
    }
    const QString rest = input.mid(2);
    QString mdata;
    const auto edit = [](const QString& dataid, const QString& ids, const QString& sdata) {
        QString m = addxmltag(packmsgid(cceditdata), QStringLiteral("DATAID"), dataid);
        m = addxmltag(m, QStringLiteral("IDFLDS"), ids);
        return addxmltag(m, QStringLiteral("SDATA"), sdata);
    };
    switch (input.at(1).unicode()) {
    case 'R': mdata = rest; break;
    case 'U': mdata = edit(QStringLiteral("USER"), packedids({hexid(2), hexid(1001), hexid(2010), "2"}), packedfield(rest)); break;
    case 'O': mdata = edit(QStringLiteral("ORG"), packedids({hexid(1001), hexid(2)}), rest); break;
    case 'P':
        mdata = edit(QStringLiteral("PASSWORDCHANGE"), packedids({hexid(2), hexid(1001), hexid(2010)}), packedfield(rest));
        break;
    default: mdata = addxmltag(addxmltag(packmsgid(ccdeletedata), QStringLiteral("DATAID"), QStringLiteral("USER")),
                               QStringLiteral("IDFLDS"), packedfield(rest));
    }
    thubserver::Received r;
    r.id = QStringLiteral("05");
    r.body = QStringLiteral("<ssid>s</ssid><rid>F</rid><rno>1</rno><mdata>") + mdata + QStringLiteral("</mdata>");
    const auto answer = service.answer(r, asker, [](const QString&, const QByteArray&) { return QString(); });
    if (answer)
        for (const QString& e : *answer)
            FUZZ_CHECK(e.startsWith(QLatin1String("<rd>")), "every answer is a reply element");
    checkrows(store);
    QStringList secrets = changed;
    for (const auto& u : kpasswords)
        secrets << u.password;
    for (const QString& note : service.notes())
        for (const QString& secret : secrets)
            FUZZ_CHECK(secret.size() < 6 || !note.contains(secret), "no password in the notes");
    return 0;
}
