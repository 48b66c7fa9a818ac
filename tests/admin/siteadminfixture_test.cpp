// The site administration fixture over a hub that refuses the log-on: its
// set-up fails once, and the steps a fixture adds over the session and its
// frame never run, so the test stops with the log-on's failure instead of a
// crash in a frame that was never made.

#include "siteadmin_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

namespace {

class RefusedLogon : public SiteAdminFixture
{
public:
    bool ownsteps = false;

    RefusedLogon() { hub.loginRefusal = QStringLiteral("Unknown user"); }
    void TestBody() override {}
    // What every fixture over this one does first: the tree is loaded.
    void SetUpOnSession() override
    {
        ownsteps = true;
        load();
    }
    using SiteAdminFixture::frame;
    using SiteAdminFixture::hub;
    using SiteAdminFixture::SetUp;
    using SiteAdminFixture::TearDown;
};

TEST(SiteAdminFixtureLogon, ARefusedLogonEndsTheSetUpBeforeTheFixturesOwnSteps)
{
    RefusedLogon fixture;
    testing::TestPartResultArray failures;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        fixture.SetUp();
    }
    // The hub was asked to log on (and refused it): the engine started.
    EXPECT_FALSE(fixture.hub.receivedWithId(QStringLiteral("02")).empty());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).fatally_failed());
    EXPECT_THAT(failures.GetTestPartResult(0).message(), testing::HasSubstr("did not log on to the fake hub"));
    EXPECT_FALSE(fixture.ownsteps);
    EXPECT_EQ(fixture.frame, nullptr);
    fixture.TearDown();
}

} // namespace
