// A report panel freed while the program closes down leaves its request channel
// to the engine. What that channel hands on afterwards (a cancelled wait when the
// communications go down) must not reach the freed panel.

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "reports/ReportViewerfrme.h"
#include "reports/reportselfrme.h"
#include "shell/appfrm.h"
#include "support/fakehub.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The program's closing-down flag for the test's span.
struct tclosingdown
{
    tclosingdown() { appterminating = true; }
    ~tclosingdown() { appterminating = false; }
};

template <class Panel>
struct ReportChannels : ::testing::Test
{
};

using tpanels = ::testing::Types<Treportselectframe, TReportViewerFrame>;
TYPED_TEST_SUITE(ReportChannels, tpanels);

TYPED_TEST(ReportChannels, AChannelLeftToTheEngineAtCloseDownNoLongerReachesItsPanel)
{
    FakeHub hub;
    std::unique_ptr<TClientCommsEngine> engine = startfastengine();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(logontofakehub(*engine, hub));
    // Requests stay unanswered: the channel's wait is still open when the
    // communications go down.
    hub.silent = true;

    auto* panel = new TypeParam(nullptr, engine.get());
    ASSERT_TRUE(panel->requestcomms);
    const QString id = panel->requestcomms->RequestID();
    ASSERT_TRUE(panel->requestcomms->sendmessage(QStringLiteral("<request/>"), true, 600000, false, 0));
    {
        const tclosingdown closing;
        delete panel;
    }
    zqClientRequestObject* left = engine->findRequestObject(id);
    ASSERT_TRUE(left) << "the panel removed its channel: this case no longer arises";
    ASSERT_TRUE(left->ResponseActive());

    // The communications go down: every channel still waiting is told, this
    // one too. Its panel is gone, so nothing may be handed to it.
    engine->stopcommunications();
    EXPECT_FALSE(left->ResponseActive());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    engine->stop();
}

} // namespace
