// Organisation setup: the model from the three tables, the new profile's name
// check and local insert, and a second organisation opened while the first
// one's request is outstanding.

#include "siteadmin_fixture.h"

#include "admin/orgsetupfrm.h"
#include "data/datafiles.h"
#include "foundation/addeditfrm.h"
#include "foundation/strfunc_xml.h"
#include "comms/zqsecurity.h"
#include "data/datafiles_tables.h"
#include "data/dataservices.h"
#include "demohub/siteadminhistory.h"
#include "support/fakeside.h"

#include <QDir>

#include <QListWidget>

namespace {

// The form gets no engine here, so a test writes the rows itself and calls
// populateaftertableloaded, the step that builds the model from the tables.
class OsModel : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // The order of these members matters: they are destroyed from the last up, so the form goes
    // before the database it points to, and the database before the directory holding its file.
    vo::db::Database db;
    std::unique_ptr<Torganisationsetupform> form;

    void SetUp() override
    {
        db.setFileName(dir.filePath("system.db"));
        db.open();
        form = std::make_unique<Torganisationsetupform>(nullptr, nullptr, &db);
        // The unique_ptr owns the form; if closing it also deleted it, it would be freed twice.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        // The table names start with a prefix that the form supplies, so the form has to exist
        // before the tables can be made.
        const QString p = form->tableprefix();
        db.execute("CREATE TABLE " + p + "_eventprofiles (profileid INTEGER, orgid INTEGER, profilename VARCHAR(30))");
        db.execute("CREATE TABLE " + p + "_triggerevents (profileid INTEGER, eventid INTEGER, eventdescription VARCHAR(40), "
                   "triggermode INTEGER, endstatusbit INTEGER, endtriggerstate INTEGER, startstatusbit INTEGER, "
                   "starttriggerstate INTEGER, downloadvideo INTEGER, videochannels INTEGER, videstartgap INTEGER, "
                   "videoendgap INTEGER, videodownloadtype INTEGER)");
        db.execute("CREATE TABLE " + p + "_eventusers (eventid INTEGER, userid INTEGER, username VARCHAR(40), blocked INTEGER)");
    }
    // Each string is a ready SQL value list, quotes included. No columns are named, so it must
    // give a value for every column in the order of the CREATE TABLE statements above.
    void rows(const char* table, const QStringList& values)
    {
        for (const QString& v : values)
            db.execute("INSERT INTO " + form->tableprefix() + "_" + table + " VALUES (" + v + ")");
    }
    QStringList listed() const
    {
        QStringList out;
        for (int i = 0; i < form->profilelist->count(); ++i)
            out << form->profilelist->item(i)->text();
        return out;
    }
};

TEST_F(OsModel, ProfilesEventsAndUsersComeInNameOrder)
{
    // Empty tables are a valid state: no profiles, and no current row.
    form->populateaftertableloaded();
    EXPECT_TRUE(form->eventprofiles.empty());
    EXPECT_EQ(form->profilelist->count(), 0);
    EXPECT_EQ(form->profilelist->currentRow(), -1);

    // Stored in reverse order and with trailing spaces, so the list below proves both the sorting
    // and the trimming.
    rows("eventprofiles", {"2, 17, 'PANIC   '", "1, 17, 'IGNITION'"});
    // In column order, the first row ends with downloadvideo 1, channels 15, gaps of 10 and 20 and
    // type 2, which are read back below. The last row is all NULL after its two ids and must come
    // out as an empty text and zeros.
    rows("triggerevents", {"2, 11, 'Panic off', 1, 2, 0, 3, 1, 1, 15, 10, 20, 2",
                           "2, 10, 'Panic on', 1, 2, 1, 3, 0, 0, 0, 0, 0, 0",
                           "1, 12, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL"});
    // User 104 belongs to event 99, which no profile has, so it must turn up nowhere. Amy is
    // stored after zed and with trailing spaces, but is expected first and trimmed.
    rows("eventusers", {"11, 102, 'zed', 0", "11, 101, 'Amy  ', 1", "10, 103, 'bob', 0", "99, 104, 'nobody', 0"});
    form->populateaftertableloaded();
    EXPECT_EQ(listed(), (QStringList{"IGNITION", "PANIC"}));
    EXPECT_EQ(form->profilelist->currentRow(), 0);
    ASSERT_EQ(form->eventprofiles.size(), 2u);
    const zqevenprofilerecord& ignition = *form->eventprofiles[0];
    ASSERT_EQ(ignition.profilevents.size(), 1u);
    EXPECT_EQ(ignition.profilevents[0]->description, "");
    EXPECT_EQ(ignition.profilevents[0]->videochannels, 0u);
    const zqevenprofilerecord& panic = *form->eventprofiles[1];
    ASSERT_EQ(panic.profilevents.size(), 2u);
    // As text, "Panic off" sorts before "Panic on", although its event id, 11, is the higher one.
    EXPECT_EQ(panic.profilevents[0]->description, "Panic off");
    const zqtriggereventrecord& off = *panic.profilevents[0];
    EXPECT_TRUE(off.downloadvideo);
    EXPECT_EQ(off.videochannels, 15u);
    EXPECT_EQ(off.videoendgap, 20u);
    ASSERT_EQ(off.notifyusers.size(), 2);
    EXPECT_EQ(off.notifyusers[0].username, "Amy");
    EXPECT_TRUE(off.notifyusers[0].blocked);
    EXPECT_EQ(off.notifyusers[1].username, "zed");
    EXPECT_EQ(panic.profilevents[1]->notifyusers.size(), 1);
}

TEST_F(OsModel, ANewProfileNameIsCheckedAndStoredAsTyped)
{
    rows("eventprofiles", {"1, 17, 'PROFILE A'"});
    form->populateaftertableloaded();
    Taddeditform dialog(nullptr);
    // The check takes the typed name from this field's Data and leaves its complaint in the same
    // field's errormsg, so the test keeps the pointer to play the user's part.
    taeditobject* name = dialog.addeditobject("Name", QString(), QString(), QString(), "profilename", QString(), 30,
                                              taespinrecord{}, etsimple);
    // The first name differs from the stored one in case alone and still counts as taken. The
    // third contains quotes and must be compared as plain text: no profile has that name, so it is
    // accepted.
    const std::pair<const char*, const char*> cases[] = {
        {"profile a", "Profile Name already exists"},
        {"   ", "Profile Name cannot be left empty"},
        {"x' OR '1'='1", ""},
        {"PROFILE B", ""},
    };
    for (const auto& [typed, error] : cases) {
        name->Data = QString::fromLatin1(typed);
        // Cleared each time, so that a message left by the case before cannot pass for this one's.
        name->errormsg.clear();
        // The check answers -1 when the name may be added and 0 when it is refused.
        EXPECT_EQ(form->eventalert_precheckadd(&dialog), *error ? 0 : -1) << typed;
        EXPECT_EQ(name->errormsg, QString::fromLatin1(error)) << typed;
    }

    // The new profile must appear in the list as the current item and also in the local table,
    // with its apostrophe intact in both.
    form->addnewprofile(300, "O'NEIL");
    EXPECT_EQ(form->profilelist->currentItem()->text(), "O'NEIL");
    vo::db::Statement st(db, "SELECT profileid, orgid, profilename FROM " + form->tableprefix() +
                                 "_eventprofiles WHERE profileid = 300");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column(2).toString(), "O'NEIL");
    // The profile just added counts at once, without the tables being loaded again, and again
    // regardless of case.
    name->Data = "o'neil";
    EXPECT_EQ(form->eventalert_precheckadd(&dialog), 0);
    EXPECT_EQ(name->errormsg, "Profile Name already exists");
}

class OsHub : public SiteAdminFixture
{
protected:
    int answerer = 0;
    void SetUpOnSession() override
    {
        // The set-up request stays unanswered.
        answerer = hub.addRequestAnswerer([](const thubserver::Received& r) -> std::optional<QStringList> {
            // An empty list takes the request and sends nothing back; nullopt leaves other
            // requests to be handled as usual.
            if (getxmltag(thubserver::requestField(r, "mdata"), "DATAID") == "ORGSETUP")
                return QStringList{};
            return std::nullopt;
        });
    }
    void TearDown() override
    {
        hub.removeRequestAnswerer(answerer);
        SiteAdminFixture::TearDown();
    }
    // The organisation ids of the set-up requests the hub has received, in order of arrival. A
    // repeated request would show as a repeated id.
    QStringList askedfor() const
    {
        QStringList out;
        for (const auto& r : hub.received()) {
            const QString mdata = thubserver::requestField(r, "mdata");
            if (getxmltag(mdata, "DATAID") == "ORGSETUP")
                out << getxmltag(thubserver::requestData(mdata), "rd-1");
        }
        return out;
    }
};

TEST_F(OsHub, ASecondOrganisationIsAskedForAtOnce)
{
    Torganisationsetupform form(nullptr, session.engine.get(), session.ds->systemdb);
    // This form lives on the stack, so closing it must not delete it.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.showorganisation(17, "Org Y");
    EXPECT_EQ(form.windowTitle(), "Organisation Org Y Setup");
    // The second organisation is opened only after the hub has the first request; otherwise the
    // test would not show that a request still waiting for its answer does not hold back the next.
    VO_TRY_COMPARE(askedfor(), QStringList{"17"});
    EXPECT_TRUE(form.tablemanager->active());
    form.showorganisation(18, "Blocked Org");
    EXPECT_EQ(form.windowTitle(), "Organisation Blocked Org Setup");
    // The form belongs to the new organisation straight away, before any answer has come.
    EXPECT_EQ(form.OrgID(), 18u);
    VO_TRY_COMPARE(askedfor(), (QStringList{"17", "18"}));
    // The same organisation again asks nothing more while its answer is out.
    form.showorganisation(18, "Blocked Org");
    EXPECT_EQ(askedfor(), (QStringList{"17", "18"}));
}

// The demonstration's service answers the set-up of Demo Fleet.
class OsDemo : public SiteAdminFixture
{
protected:
    FakeSide side;
    std::unique_ptr<tsiteadminservice> store;
    std::unique_ptr<tsiteadminhistory> history;
    std::unique_ptr<acommsdownloadchannel> channel;
    // The answerer reads this member at each request, so a test can change who is asking between
    // two calls.
    tsiteadminasker asker;
    int answerer = 0;
    void SetUpOnSession() override
    {
        // The set-up arrives as a package to be downloaded, not in the answer itself, so a
        // download channel has to be registered before a form asks for it.
        channel = std::make_unique<acommsdownloadchannel>(session.engine.get());
        registerdownloadchannel(channel.get());
        const QString file = QDir(dir.path()).filePath(QStringLiteral("store.db"));
        store = std::make_unique<tsiteadminservice>(file, dir.path(), 2);
        ASSERT_TRUE(store->open(nullptr));
        history = std::make_unique<tsiteadminhistory>(file, dir.path());
        ASSERT_TRUE(history->open(nullptr));
        asker.userlevel = ulagent;
        asker.agentid = 2;
        asker.agentrights = true;
        // The history hands over the finished package through the callback, which puts it on the
        // fake side server and returns the address to fetch it from.
        answerer = hub.addRequestAnswerer([this](const thubserver::Received& r) {
            return history->answer(r, asker, [this](const QString& f, const QByteArray& package) {
                side.setFile(f, package);
                return side.address();
            });
        });
    }
    void TearDown() override
    {
        // The order counts. The answerer uses this fixture's members, so it goes first; the
        // registration is a plain pointer, so it is cleared before the channel is freed; and the
        // channel goes before the base class closes the session whose engine it was given.
        hub.removeRequestAnswerer(answerer);
        registerdownloadchannel(nullptr);
        channel.reset();
        SiteAdminFixture::TearDown();
    }
};

TEST_F(OsDemo, TheServiceSetUpOfAnOrganisationIsListed)
{
    Torganisationsetupform form(nullptr, session.engine.get(), session.ds->systemdb);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.showorganisation(1001, "Demo Fleet");
    // The package comes in asynchronously, so the test waits for the rows before it reads the
    // model directly.
    VO_TRY_COMPARE(form.profilelist->count(), 2);
    EXPECT_EQ(form.profilelist->item(0)->text(), "IGNITION ALERTS");
    EXPECT_EQ(form.profilelist->item(1)->text(), "PANIC");
    ASSERT_EQ(form.eventprofiles[1]->profilevents.size(), 1u);
    const zqtriggereventrecord& panic = *form.eventprofiles[1]->profilevents[0];
    EXPECT_EQ(panic.description, "Panic button");
    ASSERT_EQ(panic.notifyusers.size(), 2);
    EXPECT_EQ(panic.notifyusers[0].username, "demo");
    EXPECT_EQ(panic.notifyusers[1].username, "orgadmin");

    // Another agent's organisation is refused: nothing is listed for it.
    asker.agentid = 3;
    form.showorganisation(1002, "Harbour Logistics");
    VO_TRY_VERIFY(!form.tablemanager->active());
    // These two rows are still those of organisation 1001: a refusal leaves the list as it was.
    EXPECT_EQ(form.profilelist->count(), 2);
}

} // namespace
