// The demonstration service's changes of its site administration store:
// what each operator may change, the answers, and the refusals that leave
// the store as it was.

#include "admin/siteadminfunc.h"
#include "comms/zqsecurity.h"
#include "demohub/siteadminhistory.h"
#include "demohub/siteadminservice.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Sends site administration requests to a tsiteadminservice over a store file in a temporary
// directory, then compares the answers and the rows left behind. hubsdata and hubrecord build a
// request's markup, ask wraps it as a hub message and passes it on with the asker whose rights
// count, and kinds cuts the answer down to its element codes. dump and cell read the store file
// over connections of their own, so the checks see what was written and not the service's view of
// it. SetUp has to give the service its log-on users and callbacks and open it before ask is used.
// Several refusal tests take a dump first and compare it afterwards.
struct ahubfield
{
    const char* name;
    QString value, old;
};

// Numbers the fields by their position, starting at 1: the second field of the list goes into
// FI_2, with its name, new value and old value inside. The order of the list is therefore part of
// the request. The result is plain markup; a caller whose record type wants packed field data has
// to put packedfield around it.
QString hubsdata(const std::vector<ahubfield>& fields)
{
    QString t;
    for (size_t i = 0; i < fields.size(); ++i) {
        const QString name = QStringLiteral("FI_") + QString::number(i + 1);
        t = addxmltag(t, name, buildxmlstr({QLatin1String(fields[i].name), fields[i].value, fields[i].old}, name));
    }
    return t;
}

// Appends the elements to the packed command in the order DATAID, IDFLDS, FUPD, SDATA. idflds and
// sdata go in as given, so the caller decides whether they are packed: user records pass
// packedfield(hubsdata(...)), while event profiles pass hubsdata alone.
QString hubrecord(std::uint32_t command, const QString& dataid, const QString& idflds, const QString& sdata)
{
    QString m = addxmltag(packmsgid(command), QStringLiteral("DATAID"), dataid);
    m = addxmltag(m, QStringLiteral("IDFLDS"), idflds);
    m = addxmltag(m, QStringLiteral("FUPD"), QStringLiteral("False"));
    return addxmltag(m, QStringLiteral("SDATA"), sdata);
}

// A full set of user fields with empty old values, serving additions and edits alike. The entry
// [Asset Management] under adminaccess is what the add test later finds in the stored attributes
// as the single bit 1u << ufassetmanage.
std::vector<ahubfield> hubuser(const QString& name, const QString& password, const QString& type = QStringLiteral("1"))
{
    return {{"username", name, ""},       {"password", password, ""},    {"usertype", type, ""},
            {"functionlevel", "Operator", ""}, {"adminaccess", "[Asset Management]", ""}, {"machinelock", "0", ""},
            {"externallink", "False", ""}, {"smsnumber", "", ""},        {"emailaddress", "", ""}};
}

class SiteAdminHub : public ::testing::Test
{
protected:
    // Declared ahead of service and so destroyed after it: the directory is still there while the
    // service is being torn down.
    QTemporaryDir dir;
    std::unique_ptr<tsiteadminservice> service;
    // Filled by the service's callbacks. Password changes and log-offs reach the rest of the hub
    // this way, so a dump of the store alone would not show that a refused one had still been
    // passed on.
    QStringList changed;
    std::vector<std::uint32_t> loggedoff;
    // The three askers differ in level, in administration right and in reach: the supervisor works
    // at system level, orgadmin administers organisation 1001 under agent 2, and demo sits in that
    // same organisation with the right switched off. The 2001 to 2003 are their user ids, matching
    // the log-on users given in SetUp.
    const tsiteadminasker supervisor{ulsystem, true, 1, 0, 2002, {}};
    const tsiteadminasker orgadmin{ulorg, true, 2, 1001, 2003, {}};
    const tsiteadminasker demo{ulorg, false, 2, 1001, 2001, {}};

    void SetUp() override
    {
        service = std::make_unique<tsiteadminservice>(QDir(dir.path()).filePath(QStringLiteral("store.db")), dir.path(), 2);
        // The password given here for 2001 is the one the tests find again in the seeded row of
        // the user demo, and the old password that a change of it has to quote.
        service->setlogonusers({{2001, {QStringLiteral("demopw1"), QStringLiteral("0101010111110100001")}},
                                {2002, {QStringLiteral("superpw1"), QStringLiteral("1111111111111111001")}},
                                {2003, {QStringLiteral("adminpw1"), QStringLiteral("0111111111111100001")}}});
        service->onpasswordchanged = [this](std::uint32_t u, const QString& p) {
            changed << QString::number(u) + QLatin1Char('=') + p;
        };
        service->onlogoff = [this](std::uint32_t id) { loggedoff.push_back(id); };
        QString error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // store that did not open.
        ASSERT_TRUE(service->open(&error)) << error.toStdString();
    }
    // The rid R1 and rno 7 set here come back in the answer, which is why tests that compare whole
    // elements build them with the same two values. A request left unanswered is recorded as a
    // failure and gives an empty list, so the caller's comparisons go on without reading a missing
    // value.
    QStringList ask(const tsiteadminasker& who, const QString& mdata)
    {
        thubserver::Received r;
        r.id = QStringLiteral("05");
        r.body = QStringLiteral("<ssid>s</ssid><rid>R1</rid><rno>7</rno><mdata>") + mdata + QStringLiteral("</mdata>");
        const auto a = service->answer(r, who, {});
        EXPECT_TRUE(a.has_value()) << mdata.toStdString();
        return a.value_or(QStringList());
    }
    // The kinds of the answer's elements, in order.
    static QStringList kinds(const QStringList& answer)
    {
        // A refusal shows as the single kind 00. Accepted changes of records end in 04, with 03 or
        // 20 ahead of it where rows or text are sent along, and lock requests answer with 17 and
        // the state that now holds.
        QStringList k;
        for (const QString& e : answer)
            k << e.mid(4, 2); // <rd> then the reply's kind
        return k;
    }
    // Turns five tables into one string, a line for each row, so that two dumps are equal when the
    // same cells come back in the same order. Sorting by the first column keeps the order steady.
    // Event profiles are not among these tables; their test counts rows instead.
    QString dump()
    {
        vo::db::Database db;
        db.setFileName(service->storefile());
        db.open();
        QStringList out;
        for (const char* t : {"SA_agents", "SA_organisation", "SA_user", "SA_profiles", "hostdata"}) {
            vo::db::Query q(&db);
            q.setSQL(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QLatin1String(t)));
            q.open();
            // Rows of a Query count from 1 and its columns from 0, here and in the other readers
            // below.
            for (int r = 1; r <= q.recordCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < q.fieldCount(); ++c)
                    cells << q.cell(r, c).toString();
                out << QLatin1String(t) + QLatin1Char(':') + cells.join(QLatin1Char('|'));
            }
        }
        return out.join(QLatin1Char('\n'));
    }
    // Gives the first cell of the first row, or an invalid QVariant when the query finds no row.
    // Tests use isValid() to tell a deleted row from one that is there; toInt() on the invalid
    // value would give 0 and hide the difference.
    QVariant cell(const QString& sql)
    {
        vo::db::Database db;
        db.setFileName(service->storefile());
        db.open();
        vo::db::Query q(&db);
        q.setSQL(sql);
        q.open();
        return q.recordCount() ? q.cell(1, 0) : QVariant();
    }
};

TEST_F(SiteAdminHub, SeededUsersCarryAttributesTheTreeReads)
{
    vo::db::Database db;
    db.setFileName(service->storefile());
    db.open();
    vo::db::Query q(&db);
    q.setSQL(QStringLiteral("SELECT u.username, u.leveltype, u.levelid, u.useratt, a.agentid FROM SA_user u "
                            "LEFT JOIN SA_agents a ON u.leveltype=0 AND a.agentid=u.levelid"));
    q.open();
    // Without this the loop would pass over an empty table and prove nothing.
    ASSERT_GT(q.recordCount(), 0);
    for (int r = 1; r <= q.recordCount(); ++r) {
        const int lt = q.cell(r, 1).toInt();
        const auto lid = std::uint32_t(q.cell(r, 2).toLongLong());
        // The level follows from where the user hangs: leveltype 1 is an organisation, and
        // otherwise levelid 1 is the system and another id an agent. So (1, 1001) gives ulorg, (0,
        // 1) gives ulsystem and (0, 2) gives ulagent. checkuseratt is then asked whether the
        // stored attributes fit that place.
        const std::uint8_t level = lt == 1 ? ulorg : lid == 1 ? ulsystem : ulagent;
        auseratt att;
        EXPECT_EQ(checkuseratt(q.cell(r, 3).toString(), lt, lid, level, att), uacok) << q.cell(r, 0).toString().toStdString();
    }
    auseratt att;
    ASSERT_TRUE(decodeuseratt(cell(QStringLiteral("SELECT useratt FROM SA_user WHERE username='demo'")).toString(), att));
    EXPECT_EQ(att.password, QStringLiteral("demopw1"));
    EXPECT_EQ(att.functionlevel, floperator);
}

TEST_F(SiteAdminHub, OrganisationAdministratorsReachTheirOrganisationOnly)
{
    const QString before = dump();
    // An agent stands above the organisation, so its administrator may not add one. The whole
    // element is compared, which fixes the wording of the refusal as well as its kind.
    const QStringList refusedagent =
        ask(orgadmin, hubrecord(ccadddata, QStringLiteral("AGENT"), QString(), hubsdata({{"descript", "New Agent", ""}})));
    EXPECT_EQ(refusedagent.size(), 1);
    EXPECT_EQ(refusedagent.value(0), thubserver::dataElement(QStringLiteral("R1"), 7, QStringLiteral("00"),
                                                             QStringLiteral("Not permitted for this user")));
    // Partner Viewer belongs to Harbour Logistics.
    const QStringList refuseddelete = ask(
        orgadmin, deleterequest(QStringLiteral("USER"),
                                packedids({hexid(2), hexid(1002), hexid(2022), QStringLiteral("Partner Viewer")})));
    EXPECT_EQ(kinds(refuseddelete), QStringList{"00"});
    // Compared before the permitted deletion below, which does change the store.
    EXPECT_EQ(dump(), before);

    // The same request as the refused one, but for user 2010 in the asker's own organisation 1001.
    // It shows that the refusal above came from the organisation and not from the form of the
    // request.
    const QStringList deleted = ask(
        orgadmin, deleterequest(QStringLiteral("USER"), packedids({hexid(2), hexid(1001), hexid(2010), QStringLiteral("Driver One")})));
    EXPECT_EQ(kinds(deleted), (QStringList{"03", "04"}));
    EXPECT_FALSE(cell(QStringLiteral("SELECT userid FROM SA_user WHERE userid=2010")).isValid());
}

TEST_F(SiteAdminHub, WithoutAdministrationEveryChangeIsRefused)
{
    // Taken once ahead of the whole run: if one of the requests changed a row of the dumped
    // tables, the comparison at the end would show it.
    const QString before = dump();
    // One request of each sort: add, edit, delete, lock, log off and password change. The last one
    // concerns demo's own record, 2001, and quotes the right old password, so that the missing
    // right is what stands in its way.
    const QStringList requests = {
        hubrecord(ccadddata, QStringLiteral("ORG"), packedfield(hexid(2)), hubsdata({{"descript", "Org", ""}})),
        hubrecord(cceditdata, QStringLiteral("USER"), packedids({hexid(2), hexid(1001), hexid(2010), "2"}),
                  packedfield(hubsdata(hubuser("Driver Two", "secret1")))),
        deleterequest(QStringLiteral("VISUALPROFILE"), packedids({hexid(3001), hexid(1001), "Fleet Assets"})),
        softlockrequest(3, 2010, 1),
        logoffrequest(2010, "app", "machine"),
        hubrecord(cceditdata, QStringLiteral("PASSWORDCHANGE"), packedids({hexid(2), hexid(1001), hexid(2001)}),
                  packedfield(hubsdata({{"oldpassword", "demopw1", ""}, {"newpassword", "x", ""}, {"confirmpassword", "x", ""}}))),
    };
    for (const QString& m : requests) {
        const QStringList a = ask(demo, m);
        EXPECT_EQ(kinds(a), QStringList{"00"}) << m.toStdString();
        // The text is checked too, since a request that could not be read also answers with kind
        // 00 and would pass for a refusal on rights.
        EXPECT_TRUE(a.value(0).contains(QLatin1String("Not permitted for this user")));
    }
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(loggedoff.empty());
}

TEST_F(SiteAdminHub, ASupervisorAddsEditsAndLocksAUser)
{
    const QStringList added = ask(supervisor, hubrecord(ccadddata, QStringLiteral("USER"),
                                                        packedids({hexid(2), hexid(1001), "2"}),
                                                        packedfield(hubsdata(hubuser("Night Driver", "secret1")))));
    ASSERT_EQ(kinds(added), (QStringList{"03", "04"}));
    // The service hands out the id of a new user, so it is looked up by name here and used for the
    // steps that follow.
    const QVariant id = cell(QStringLiteral("SELECT userid FROM SA_user WHERE username='Night Driver'"));
    ASSERT_TRUE(id.isValid());
    auseratt att;
    // The attributes have to fit the place the user was added to, organisation 1001 at leveltype
    // 1, and not the level of the supervisor who added it.
    EXPECT_EQ(checkuseratt(cell(QStringLiteral("SELECT useratt FROM SA_user WHERE userid=") + id.toString()).toString(), 1,
                           1001, ulorg, att),
              uacok);
    EXPECT_EQ(att.password, QStringLiteral("secret1"));
    EXPECT_EQ(att.userfunctions, 1u << ufassetmanage);

    const auto uid = std::uint32_t(id.toLongLong());
    // An edit names its record by one id more than an addition: agent, organisation, user. Reading
    // the new name back by userid shows that the same row was changed and no second one added.
    ask(supervisor, hubrecord(cceditdata, QStringLiteral("USER"), packedids({hexid(2), hexid(1001), hexid(uid), "2"}),
                              packedfield(hubsdata(hubuser("Night Driver 2", "secret2")))));
    EXPECT_EQ(cell(QStringLiteral("SELECT username FROM SA_user WHERE userid=") + id.toString()).toString(),
              QStringLiteral("Night Driver 2"));
    // A lock from the system level; an organisation's unlock leaves it.
    EXPECT_EQ(ask(supervisor, softlockrequest(3, uid, 1)).value(0),
              thubserver::dataElement(QStringLiteral("R1"), 7, QStringLiteral("17"), QStringLiteral("1")));
    // The answer carries the state that holds and not the one asked for: the request says 0, the
    // reply says 1, and blocked stays 1. A client can therefore show the right state without
    // asking again.
    const QStringList unlock = ask(orgadmin, softlockrequest(3, uid, 0));
    EXPECT_EQ(unlock.value(0), thubserver::dataElement(QStringLiteral("R1"), 7, QStringLiteral("17"), QStringLiteral("1")));
    EXPECT_EQ(cell(QStringLiteral("SELECT blocked FROM SA_user WHERE userid=") + id.toString()).toInt(), 1);
    // The supervisor's request with 2 does lift the lock, and blocked goes back to 0.
    ask(supervisor, softlockrequest(3, uid, 2));
    EXPECT_EQ(cell(QStringLiteral("SELECT blocked FROM SA_user WHERE userid=") + id.toString()).toInt(), 0);

    ask(orgadmin, logoffrequest(uid, "app", "machine"));
    EXPECT_EQ(loggedoff, std::vector<std::uint32_t>{uid});
}

TEST_F(SiteAdminHub, PasswordChangesNeedTheOldPassword)
{
    // The new password is sent twice, as newpassword and confirmpassword, so the old password is
    // the one part that differs between a refused and an accepted request below.
    const auto change = [](const QString& old, const QString& fresh) {
        return hubrecord(cceditdata, QStringLiteral("PASSWORDCHANGE"), packedids({hexid(2), hexid(1001), hexid(2001)}),
                         packedfield(hubsdata({{"oldpassword", old, ""}, {"newpassword", fresh, ""},
                                               {"confirmpassword", fresh, ""}})));
    };
    // Even the supervisor has to give the old password of user 2001. The wrong one is tried first,
    // while changed is still empty, so an announcement made in spite of the refusal would be seen.
    EXPECT_EQ(kinds(ask(supervisor, change(QStringLiteral("wrong"), QStringLiteral("newdemo1")))), QStringList{"00"});
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(kinds(ask(supervisor, change(QStringLiteral("demopw1"), QStringLiteral("newdemo1")))), (QStringList{"03", "04"}));
    // Announced once, with the user's id and the new password; the check after it finds the same
    // password in the stored attributes, so the callback and the store agree.
    EXPECT_EQ(changed, QStringList{"2001=newdemo1"});
    EXPECT_EQ(siteuserattpassword(cell(QStringLiteral("SELECT useratt FROM SA_user WHERE userid=2001")).toString()),
              QStringLiteral("newdemo1"));
    // The service's notes may hold neither password, nor the failed attempt. As the search is for
    // plain text, a note that used the word wrong in its own wording would fail here too.
    for (const QString& note : service->notes())
        for (const char* secret : {"demopw1", "newdemo1", "wrong"})
            EXPECT_FALSE(note.contains(QLatin1String(secret))) << note.toStdString();
}

TEST_F(SiteAdminHub, RequestsThatDoNotReadAreRefused)
{
    const QString before = dump();
    // Asked by the supervisor, who has the rights, so that what is refused is the content: an id
    // that is not hexadecimal, text behind the packing mark that does not unpack, a user id that
    // does not exist, and a lock request for kind 9 where the user tests send 3. The ids of an
    // organisation come in the order organisation, agent, and those of a user in the order agent,
    // organisation, user.
    const QStringList bad = {
        deleterequest(QStringLiteral("USER"), packedids({hexid(2), hexid(1001), QStringLiteral("zz"), "x"})),
        deleterequest(QStringLiteral("USER"), QStringLiteral("*PACKED*###")),
        deleterequest(QStringLiteral("USER"), packedids({hexid(2), hexid(1001), hexid(99999), "x"})),
        hubrecord(cceditdata, QStringLiteral("ORG"), packedids({hexid(1001), hexid(2)}), hubsdata({{"colour", "red", ""}})),
        hubrecord(cceditdata, QStringLiteral("USER"), packedids({hexid(2), hexid(1001), hexid(2010), "2"}),
                  hubsdata(hubuser("Driver One", "secret1"))), // field data not packed
        softlockrequest(9, 2010, 1),
    };
    for (const QString& m : bad)
        EXPECT_EQ(kinds(ask(supervisor, m)), QStringList{"00"}) << m.toStdString();
    EXPECT_EQ(dump(), before);
}

TEST_F(SiteAdminHub, HostDataIsKeptPerAgentAndOrganisation)
{
    // Builds the three parts in the order the request expects: a leading 0, the record's id and
    // name inside D0, then the six hosts and ports. Tags ending in PORT get 29300 and the others
    // h.example, so a host stored in place of a port would show up in the answer.
    const auto payload = [](std::uint32_t id, const QString& name) {
        QString hosts;
        for (const char* t : {"GSMHOST", "GSMPORT", "WIFIHOST", "WIFIPORT", "USERHOST", "USERPORT"})
            hosts = addxmltag(hosts, QLatin1String(t),
                              QString::fromLatin1(t).endsWith(QLatin1String("PORT")) ? QStringLiteral("29300")
                                                                                      : QStringLiteral("h.example"));
        return buildxmlstr({QStringLiteral("0"),
                            addxmltag(QString(), QStringLiteral("D0"), buildxmlstr({QString::number(id), name}, QStringLiteral("DD"))),
                            hosts},
                           QStringLiteral("PD"));
    };
    const auto request = [](const QString& dataid, const QString& p) {
        return addxmltag(addxmltag(packmsgid(ccfuncrequest), QStringLiteral("DATAID"), dataid), QStringLiteral("PACDATA"),
                         packedfield(p));
    };
    // An organisation's hosts are the system's to set.
    EXPECT_TRUE(ask(orgadmin, request(QStringLiteral("SETORGHOSTDATA"), payload(1001, "Demo Fleet")))
                    .value(0)
                    .contains(QLatin1String("Not permitted for this user")));
    EXPECT_EQ(kinds(ask(supervisor, request(QStringLiteral("SETORGHOSTDATA"), payload(1001, "Demo Fleet")))),
              QStringList{"04"});
    const QStringList got = ask(supervisor, request(QStringLiteral("GETORGHOSTDATA"), QStringLiteral("<ASSET>1001</ASSET>")));
    // The tags come back in mixed case, GSMHost and USERPort, though they were sent as GSMHOST and
    // USERPORT. The comparison is case-sensitive, so it fixes the spelling a client has to look
    // for.
    EXPECT_TRUE(got.value(0).contains(QLatin1String("<GSMHost>h.example</GSMHost>"))) << got.value(0).toStdString();
    EXPECT_TRUE(got.value(0).contains(QLatin1String("<USERPort>29300</USERPort>")));
    // Another agent's hosts are still empty.
    EXPECT_TRUE(ask(supervisor, request(QStringLiteral("GETAGENTHOSTDATA"), QStringLiteral("<ASSET>2</ASSET>")))
                    .value(0)
                    .contains(QLatin1String("<GSMHost></GSMHost>")));
}

// A new event profile of an organisation: stored in capitals and answered
// as text (id and name) ahead of the confirmation; a name the organisation
// has already, or an organisation beyond the asker, leaves the store alone.
TEST_F(SiteAdminHub, EventProfilesAreAddedWithinReachAndAnsweredAsText)
{
    // The organisation's id goes in as a decimal number inside a packed IDS element, unlike the
    // hexid values the other record types use, and the field data stays unpacked.
    const auto add = [this](const tsiteadminasker& who, std::uint32_t org, const QString& name) {
        return ask(who, hubrecord(ccadddata, QStringLiteral("EVENTPROFILE"),
                                  QStringLiteral("*PACKED*") + packagemsg(buildxmlstr({QString::number(org)}, QStringLiteral("IDS"))),
                                  hubsdata({{"profilename", name, ""}})));
    };
    const auto count = [this] { return cell(QStringLiteral("SELECT COUNT(*) FROM SA_eventprofiles")).toInt(); };
    const QStringList added = add(orgadmin, 1001, QStringLiteral("Night Alerts"));
    ASSERT_EQ(kinds(added), (QStringList{"20", "04"}));
    // The text element carries rno 0 and not the request's own 7.
    EXPECT_TRUE(added[0].contains(QLatin1String("<rno>0</rno>"))) << added[0].toStdString();
    EXPECT_TRUE(added[0].contains(QLatin1String("<profileid>4003</profileid><profilename>NIGHT ALERTS</profilename>")))
        << added[0].toStdString();
    EXPECT_EQ(cell(QStringLiteral("SELECT orgid||':'||profilename FROM SA_eventprofiles WHERE profileid=4003")).toString(),
              QStringLiteral("1001:NIGHT ALERTS"));

    // Has the administration right, but for agent 3, while organisation 1001 belongs to agent 2.
    // This sets the refusal for reach apart from the one for the missing right, which demo covers.
    const tsiteadminasker otheragent{ulagent, true, 3, 0, 2004, {}};
    // The first name differs from the stored one in case alone: in capitals both are NIGHT ALERTS,
    // so it counts as a duplicate. The last one is markup used as a name, refused although the
    // asker and the organisation are in order.
    for (const auto& [who, org, name] : std::initializer_list<std::tuple<tsiteadminasker, std::uint32_t, QString>>{
             {orgadmin, 1001, QStringLiteral("night alerts")}, // the name is there already
             {demo, 1001, QStringLiteral("Morning")},          // no agent rights
             {otheragent, 1001, QStringLiteral("Morning")},    // another agent's organisation
             {supervisor, 9999, QStringLiteral("Morning")},    // no such organisation
             {orgadmin, 1001, QStringLiteral("<b>")}})
        EXPECT_EQ(kinds(add(who, org, name)), QStringList{"00"}) << name.toStdString();
    EXPECT_EQ(count(), 3); // the two seeded and the one added
}

// Deleting an organisation, and then an agent, deletes in the same change
// the rows of the store that hang on them: video access lists of and to them,
// event profiles with their events and the users told, the connection
// history of their users and their hosts; the rows of others stay.
TEST_F(SiteAdminHub, DeletingAnOrganisationOrAnAgentDeletesTheRowsThatHangOnIt)
{
    tsiteadminhistory history(service->storefile(), dir.path());
    ASSERT_TRUE(history.open(nullptr));
    {
        // The connection is local to this block and gone before the service is asked to delete
        // anything.
        vo::db::Database db;
        db.setFileName(service->storefile());
        db.open();
        for (const char* sql : {
                 // Central Video Server's list: Harbour Logistics, Demo Fleet, Coastal Agents;
                 // Partner Viewer (of Harbour Logistics) has a list of its own.
                 "INSERT INTO SA_videoaccess VALUES (2015, 2, 1002), (2015, 2, 1001), (2015, 1, 3), (2022, 2, 1001)",
                 "INSERT INTO SA_eventprofiles VALUES (4101, 1002, 'HARBOUR'), (4102, 1003, 'COAST')",
                 "INSERT INTO SA_triggerevents VALUES (4101, 5101, 'Harbour in', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0), "
                 "(4102, 5102, 'Coast in', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0)",
                 // Partner Viewer is told of a Demo Fleet event too.
                 "INSERT INTO SA_eventusers VALUES (5101, 2001, 'demo', 0), (5003, 2022, 'Partner Viewer', 0), "
                 "(5102, 2001, 'demo', 0)",
                 "INSERT INTO SA_connectlog VALUES (2022, 77, 8195, 20261001, 100000, 1)",
                 "INSERT INTO hostdata VALUES (1, 1002, 'h', '1', '', '', '', ''), (1, 1001, 'h', '1', '', '', '', ''), "
                 "(1, 1003, 'h', '1', '', '', '', ''), (2, 3, 'h', '1', '', '', '', ''), (2, 2, 'h', '1', '', '', '', '')"})
            db.execute(QLatin1String(sql));
    }
    // Cells are joined by a colon and rows come back as a list, so state can write an access row
    // as 2015:2:1002, that is user, link type and client. Link type 2 points to an organisation
    // and 1 to an agent.
    const auto rows = [this](const char* sql) {
        vo::db::Database db;
        db.setFileName(service->storefile());
        db.open();
        vo::db::Query q(&db);
        q.setSQL(QLatin1String(sql));
        q.open();
        QStringList out;
        for (int r = 1; r <= q.recordCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < q.fieldCount(); ++c)
                cells << q.cell(r, c).toString();
            out << cells.join(QLatin1Char(':'));
        }
        return out;
    };
    // Six strings, one for each table watched. The limits 4100 and 5100 keep to the profiles and
    // events inserted above, and userid=2022 adds the row in which Partner Viewer is told of the
    // event 5003, which belongs to another organisation.
    const auto state = [&] {
        return QStringList{rows("SELECT * FROM SA_videoaccess ORDER BY userid, linktype, clientid").join(' '),
                           rows("SELECT profileid FROM SA_eventprofiles WHERE profileid>4100 ORDER BY 1").join(' '),
                           rows("SELECT eventid FROM SA_triggerevents WHERE eventid>5100 ORDER BY 1").join(' '),
                           rows("SELECT eventid||':'||userid FROM SA_eventusers WHERE eventid>5100 OR userid=2022 "
                                "ORDER BY 1").join(' '),
                           rows("SELECT COUNT(*) FROM SA_connectlog WHERE userid=2022").join(' '),
                           rows("SELECT kind||':'||id FROM hostdata ORDER BY 1").join(' ')};
    };
    // Checks the starting point, so that a row missing later was deleted and not absent from the
    // outset.
    ASSERT_EQ(state(), (QStringList{"2015:1:3 2015:2:1001 2015:2:1002 2022:2:1001", "4101 4102", "5101 5102",
                                    "5003:2022 5101:2001 5102:2001", "1", "1:1001 1:1002 1:1003 2:2 2:3"}));

    const QStringList org = ask(supervisor, deleterequest(QStringLiteral("ORG"),
                                                          packedids({hexid(1002), hexid(2), QStringLiteral("Harbour Logistics")})));
    // The last kind alone is compared, because the number of elements ahead of the confirmation is
    // not the point here. For an empty answer the index is -1, for which value() gives an empty
    // string, and the check fails without a crash.
    EXPECT_EQ(kinds(org).value(kinds(org).size() - 1), QStringLiteral("04"));
    // Gone with organisation 1002: the list entry pointing to it (2015:2:1002), its user's own
    // list (2022:2:1001), profile 4101 with event 5101 and the user told of it, 5003:2022, the
    // logged connection and host row 1:1002. Event 5102 and the rows of 1001 and 1003 stay.
    EXPECT_EQ(state(), (QStringList{"2015:1:3 2015:2:1001", "4102", "5102", "5102:2001", "0", "1:1001 1:1003 2:2 2:3"}));

    const QStringList agent = ask(supervisor, deleterequest(QStringLiteral("AGENT"),
                                                            packedids({hexid(3), QStringLiteral("Coastal Agents")})));
    EXPECT_EQ(kinds(agent).value(kinds(agent).size() - 1), QStringLiteral("04"));
    // Agent 3 takes its organisation 1003 along: profile 4102, event 5102 and host row 1:1003 go,
    // as well as the agent's own 2:3 and the list entry 2015:1:3. What is left belongs to agent 2
    // and its organisation 1001.
    EXPECT_EQ(state(), (QStringList{"2015:2:1001", "", "", "", "0", "1:1001 2:2"}));
}

} // namespace
