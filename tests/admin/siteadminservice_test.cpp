// The demonstration's site administration service on the fake hub's chain:
// the seeded store, the package of each reach, and the tree it gives.

#include "siteadmin_fixture.h"

#include "data/datafiles_tables.h"
#include "data/dataservices.h"
#include "demohub/siteadminservice.h"
#include "foundation/busywindowfrm.h"
#include "foundation/smallbusypanel.h"
#include "support/fakeside.h"

#include <QDir>

namespace {

// Runs the demonstration service behind the fake hub and checks the tree the frame builds from its
// package. The hub passes a request to the service together with the asker, whose level and rights
// decide the answer; the package goes to the side server, from which the frame downloads it. A
// test therefore sets both the asker, for the service, and the level, for the frame, before it
// triggers the request. The local site tables are dropped first, so the tree cannot come from rows
// already there.
class SiteAdminService : public SiteAdminFixture
{
protected:
    FakeSide side;
    std::unique_ptr<tsiteadminservice> service;
    std::unique_ptr<acommsdownloadchannel> channel;
    tsiteadminasker asker;
    int answerer = 0;
    // Counts the requests the service took up, a refusal included, so a test can tell a refused
    // request from one not yet handled.
    std::atomic<int> answered{0};

    void SetUpOnSession() override
    {
        for (const char* t : {"SA_agents", "SA_organisation", "SA_user", "SA_userconnection", "SA_profiles"})
            session.ds->systemdb->execute(QStringLiteral("DROP TABLE %1").arg(QLatin1String(t)));
        channel = std::make_unique<acommsdownloadchannel>(session.engine.get());
        registerdownloadchannel(channel.get());
        service = std::make_unique<tsiteadminservice>(QDir(dir.path()).filePath(QStringLiteral("store.db")), dir.path(), 2);
        QString error;
        ASSERT_TRUE(service->open(&error)) << error.toStdString();
        answerer = hub.addRequestAnswerer([this](const thubserver::Received& r) {
            // The service hands over the finished package and gets back the address to name in its
            // reply, so the file is in place before the frame learns of it.
            auto a = service->answer(r, asker, [this](const QString& file, const QByteArray& package) {
                side.setFile(file, package);
                return side.address();
            });
            if (a)
                ++answered;
            return a;
        });
    }
    void TearDown() override
    {
        // The answerer captures this fixture and uses the service and the side server, so it
        // leaves the hub before anything is taken down.
        hub.removeRequestAnswerer(answerer);
        frame.reset();
        registerdownloadchannel(nullptr);
        channel.reset();
        SiteAdminFixture::TearDown();
    }
    // Expanding creates the children, but their text is filled in only by ensureinit, so both
    // steps come before the read. The result keeps the tree's order.
    QStringList texts(tsiteadminnode* n)
    {
        QStringList out;
        frame->setexpanded(n, true);
        for (auto& c : n->children) {
            frame->ensureinit(c.get());
            out << c->data.description;
        }
        return out;
    }
};

TEST_F(SiteAdminService, TheSupervisorSeesEveryAgentWithDemoFleet)
{
    asker.userlevel = ulsystem;
    asker.agentrights = true;
    asker.connected = {2001, 2002};
    level = ulsystem;
    frame->triggerdbrequest();
    VO_TRY_VERIFY(frame->root != nullptr);
    EXPECT_EQ(frame->systemagentid, 1u);
    EXPECT_EQ(texts(frame->root.get()), (QStringList{"Users", "Agents"}));
    EXPECT_EQ(texts(child(frame->root.get(), "Users")), (QStringList{"Central Video Server", "supervisor"}));
    tsiteadminnode* agents = child(frame->root.get(), "Agents");
    EXPECT_EQ(texts(agents), (QStringList{"Coastal Agents", "Velmora Agents"}));
    tsiteadminnode* orgs = child(child(agents, "Velmora Agents"), "Organisations");
    EXPECT_EQ(texts(orgs), (QStringList{"Demo Fleet", "Harbour Logistics"}));
    tsiteadminnode* users = child(child(orgs, "Demo Fleet"), "Users");
    const QStringList names = texts(users);
    EXPECT_TRUE(names.contains("demo") && names.contains("orgadmin")) << names.join(',').toStdString();
    // The same icons as setusericon gives without blocking: 6 for a connected user of type 0, 3
    // for one who is not connected.
    for (auto& c : users->children)
        if (c->data.description == QLatin1String("demo"))
            EXPECT_EQ(c->data.imageindex, 6); // connected
        else if (c->data.description == QLatin1String("orgadmin"))
            EXPECT_EQ(c->data.imageindex, 3);
}

TEST_F(SiteAdminService, AnOrganisationPackageHoldsOnlyItsOwn)
{
    asker.userlevel = ulorg;
    asker.agentrights = true;
    asker.orgid = 1001;
    level = ulorg;
    frame->triggerdbrequest();
    VO_TRY_VERIFY(frame->root != nullptr);
    EXPECT_EQ(frame->systemorgid, 1001u);
    const QStringList users = texts(child(frame->root.get(), "Users"));
    // The supervisor and the partner's user stay out because the service limits the package to
    // organisation 1001.
    EXPECT_FALSE(users.contains("supervisor"));
    EXPECT_FALSE(users.contains("Partner Viewer"));
    EXPECT_TRUE(users.contains("demo"));
    EXPECT_EQ(texts(child(frame->root.get(), "Visual Profiles")), (QStringList{"Fleet Assets", "Incidents"}));
}

// The agent right is left at its default here; the organisation test above sets it and gets a
// package.
TEST_F(SiteAdminService, WithoutAgentRightsTheRequestIsRefused)
{
    asker.userlevel = ulorg;
    asker.orgid = 1001;
    level = ulorg;
    frame->triggerdbrequest();
    // Waiting for the answer first keeps the checks below from passing merely because nothing has
    // come back yet.
    VO_TRY_COMPARE(answered.load(), 1);
    VO_TRY_VERIFY(!frame->mainspinner->active());
    EXPECT_EQ(frame->packagereplies, 0);
    EXPECT_FALSE(frame->root);
}

TEST_F(SiteAdminService, ADeleteAndALockReachTheStoreAndTheTree)
{
    asker.userlevel = ulsystem;
    asker.agentrights = true;
    level = ulsystem;
    frame->fadminrights = [] { return true; };
    // Answers the confirmation in code, so no dialog stops the test.
    frame->faskyesno = [](const QString&) { return true; };
    frame->triggerdbrequest();
    VO_TRY_VERIFY(frame->root != nullptr);
    // Walks down from the root at every call, so no node pointer is kept across a change that may
    // replace nodes.
    const auto users = [this] {
        return child(child(child(child(child(frame->root.get(), "Agents"), "Velmora Agents"), "Organisations"), "Demo Fleet"),
                     "Users");
    };
    tsiteadminnode* driver = child(users(), "Driver One");
    ASSERT_NE(driver, nullptr);
    select({driver});
    // Lets any work begun by the selection finish before the delete is asked for.
    VO_TRY_VERIFY(!frame->mainspinner->active());
    frame->PopupeditaddrequestClick(2);
    // Read straight after the click without a wait, so the click has to run its whole exchange
    // before it returns.
    EXPECT_EQ(frame->lastbusyresult, mrOk);
    EXPECT_FALSE(texts(users()).contains("Driver One"));
    // The service's statement reaches the local table too.
    VO_TRY_COMPARE(frame->getdbcount(QStringLiteral("SELECT count(*) AS RCNT FROM SA_user WHERE userid=2010")), 0);

    tsiteadminnode* admin = child(users(), "orgadmin");
    ASSERT_NE(admin, nullptr);
    select({admin});
    VO_TRY_VERIFY(!frame->mainspinner->active());
    frame->Softlockprocedure(true);
    EXPECT_EQ(frame->lastbusyresult, mrOk);
    // The third argument is the blocked flag: the lock has to show as the icon of a blocked user
    // who is not connected.
    EXPECT_EQ(child(users(), "orgadmin")->data.imageindex, Tsiteadminframe::setusericon(0, false, true, false));
}

} // namespace
