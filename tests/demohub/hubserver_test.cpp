/*
 * Runs a logged-on client engine against a fake hub and checks which answers come back, in what
 * form and to which request object. The HubChain fixture logs on and registers "GENERAL" for
 * replies and "NOTIFY" for notices, each feeding its own inbox. A test installs answerers or fake
 * services on the hub, sends through "GENERAL", waits until enough texts have arrived and only
 * then indexes into them.
 */
#include "demohub/hubserver.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "support/fakeassets.h"
#include "support/fakehub.h"
#include "support/fakeprofile.h"
#include "support/fakeside.h"
#include "support/hubsession.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// What one request object of the client received, in order.
struct inbox {
    // Guards texts, so the engine's callback may append on another thread while a test is polling.
    std::mutex lock;
    QStringList texts;
    // The callback keeps a pointer to this inbox, which must therefore outlive the request object
    // it is registered for.
    std::function<void(const QString&)> proc()
    {
        return [this](const QString& t) {
            std::lock_guard g(lock);
            texts << t;
        };
    }
    // Returns a copy taken under the lock, so a caller can index it while further texts arrive.
    QStringList all()
    {
        std::lock_guard g(lock);
        return texts;
    }
};

// Builds the message id followed by a DATAID and a PACDATA tag. PACDATA is written even when data
// is empty, and always holds the marker plus the packed form.
QString request(std::uint32_t command, const QString& dataid, const QString& data = QString())
{
    return packmsgid(command) + addxmltag(addxmltag(QString(), QStringLiteral("DATAID"), dataid),
                                          QStringLiteral("PACDATA"), QStringLiteral("*PACKED*") + packagemsg(data));
}

class HubChain : public ::testing::Test {
protected:
    FakeHub hub;
    std::unique_ptr<TClientCommsEngine> engine;
    inbox general, notify;
    zqClientRequestObject* obj = nullptr;

    void SetUp() override
    {
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));
        obj = engine->addRequestObject(QStringLiteral("GENERAL"), general.proc(), {}, {});
        ASSERT_NE(engine->addRequestObject(QStringLiteral("NOTIFY"), notify.proc(), {}, {}), nullptr);
    }
    // Members are destroyed in reverse order, so both inboxes would go before the engine. Removing
    // the objects and resetting the engine here ends the callbacks while the inboxes still exist.
    void TearDown() override
    {
        engine->removeRequestObject(QStringLiteral("GENERAL"));
        engine->removeRequestObject(QStringLiteral("NOTIFY"));
        engine.reset();
    }
    // Passes false for both flags; tests that check the rno of a reply call sendmessage directly
    // with both true.
    bool send(const QString& text) { return obj->sendmessage(text, false, 60000, false, 0); }
    // Accepts n or more texts, so a test that needs an exact number checks the size itself.
    bool waitforreplies(int n) { return hub.waitFor([&] { return general.all().size() >= n; }, 10000); }
};

} // namespace

// Several services on one hub: each takes its own requests, the rest pass on, and
// what nobody takes is counted and gets no reply.
TEST_F(HubChain, ServicesShareOneHubAndUnclaimedRequestsAreLogged)
{
    FakeProfileService profile(hub);
    FakeAssetService assets(hub);
    profile.setProfile(QStringLiteral("<ASSETS>101</ASSETS>"));
    // The ASSETTABLE request below names ID 7 too, so its answer is this refusal, not a table.
    assets.setRefusal(aotorg, 7, QStringLiteral("not yours"));

    ASSERT_TRUE(obj->sendmessage(request(ccfuncrequest, QStringLiteral("USERPROFILEDATA")), true, 60000, true, 0));
    // Sent between the two answered requests: three go out and two replies are awaited. With
    // requests handled in order, this one is already counted when the second reply arrives.
    ASSERT_TRUE(send(request(ccfuncrequest, QStringLiteral("NOBODYKNOWSME"))));
    ASSERT_TRUE(send(request(cctablesrequest, QStringLiteral("ASSETTABLE"), QStringLiteral("<Type>2</Type><ID>7</ID>"))));
    ASSERT_TRUE(waitforreplies(2));
    EXPECT_EQ(hub.unansweredRequests(), 1);
    const QStringList got = general.all();
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[0].startsWith(QLatin1String("16")));
    EXPECT_EQ(getxmltag(got[0], QStringLiteral("rno")), QStringLiteral("1"));
    EXPECT_EQ(getxmltag(got[0], QStringLiteral("ASSETS")), QStringLiteral("101"));
    EXPECT_TRUE(got[1].startsWith(QLatin1String("00")));
    EXPECT_TRUE(got[1].contains(QLatin1String("not yours")));
    EXPECT_EQ(profile.count(QStringLiteral("USERPROFILEDATA")), 1);
    EXPECT_EQ(profile.count(QStringLiteral("NOBODYKNOWSME")), 0);
    EXPECT_EQ(assets.count(QStringLiteral("ASSETTABLE")), 1);
}

// The first answerer added is asked first; once removed, the next one answers; a
// legacy answerer set with setRequestAnswerer is one slot of the same chain.
TEST_F(HubChain, FirstAddedAnswersFirstUntilRemoved)
{
    // Both answerers claim whatever they are offered, so the who tag shows which was asked first.
    // The inner lambda holds text by value because it outlives this call, and the reply echoes the
    // request's own rid.
    const auto answerwith = [](const QString& text) {
        return [text](const FakeHub::Received& r) -> std::optional<QStringList> {
            return QStringList{FakeHub::dataElement(FakeHub::requestField(r, QStringLiteral("rid")), 0, QStringLiteral("20"),
                                                    addxmltag(QString(), QStringLiteral("who"), text))};
        };
    };
    const int first = hub.addRequestAnswerer(answerwith(QStringLiteral("first")));
    hub.addRequestAnswerer(answerwith(QStringLiteral("second")));
    ASSERT_TRUE(send(request(ccfuncrequest, QStringLiteral("ANY"))));
    ASSERT_TRUE(waitforreplies(1));
    // Removed only after the first reply is in; earlier, the second answerer could have taken the
    // first request as well.
    hub.removeRequestAnswerer(first);
    ASSERT_TRUE(send(request(ccfuncrequest, QStringLiteral("ANY"))));
    ASSERT_TRUE(waitforreplies(2));
    const QStringList got = general.all();
    EXPECT_EQ(getxmltag(got[0], QStringLiteral("who")), QStringLiteral("first"));
    EXPECT_EQ(getxmltag(got[1], QStringLiteral("who")), QStringLiteral("second"));
    EXPECT_EQ(hub.unansweredRequests(), 0);
}

// The profile service's scripted replies carry the request's number, its notices
// reach "NOTIFY", and the report structure request is served with notice 31.
TEST_F(HubChain, ProfileServiceRepliesAndNotices)
{
    FakeSide side;
    FakeProfileService profile(hub);
    // The reply number arrives as two hex digits at the front of the text: 4 becomes "04" and 32
    // becomes "20".
    profile.setReply(QStringLiteral("PASSWORDCHANGE"), 4, QString());
    profile.setReply(QStringLiteral("GETGOOGLEAPIKEY"), 32, QStringLiteral("<key>k</key>"));
    profile.setReportStructure(side, QStringLiteral("MapReport.vrs"), QByteArray("structure"));

    ASSERT_TRUE(obj->sendmessage(request(ccfuncrequest, QStringLiteral("PASSWORDCHANGE"), QStringLiteral("<A>x</A>")),
                                 true, 60000, true, 0));
    // Waiting between the two sends fixes which reply is got[0] and which is got[1].
    ASSERT_TRUE(waitforreplies(1));
    ASSERT_TRUE(obj->sendmessage(request(ccfuncrequest, QStringLiteral("GETGOOGLEAPIKEY")), true, 60000, true, 0));
    ASSERT_TRUE(waitforreplies(2));
    const QStringList got = general.all();
    EXPECT_TRUE(got[0].startsWith(QLatin1String("04")));
    EXPECT_EQ(getxmltag(got[0], QStringLiteral("rno")), QStringLiteral("1"));
    EXPECT_TRUE(got[1].startsWith(QLatin1String("20")));
    EXPECT_EQ(getxmltag(got[1], QStringLiteral("rno")), QStringLiteral("2"));
    // The request went out packed, yet the service records the plain text.
    EXPECT_EQ(profile.requests().front().data, QStringLiteral("<A>x</A>"));

    // Built by hand because PACDATA here is plain text, without the marker and packing that
    // request() adds.
    ASSERT_TRUE(send(packmsgid(ccreportrequest) +
                     addxmltag(addxmltag(QString(), QStringLiteral("DATAID"), QStringLiteral("DOWNLOADREPORTSTRUCTURE")),
                               QStringLiteral("PACDATA"), QStringLiteral("0_025"))));
    // The structure notice must be in before others are pushed, so that it is notices[0].
    ASSERT_TRUE(hub.waitFor([&] { return notify.all().size() == 1; }, 10000));
    for (int id : {1, 24, 38, 39})
        profile.pushnotice(id, QStringLiteral("n%1").arg(id));
    ASSERT_TRUE(hub.waitFor([&] { return notify.all().size() == 5; }, 10000));
    const QStringList notices = notify.all();
    EXPECT_TRUE(notices[0].startsWith(QLatin1String("1F")));
    // mid(2) cuts off the two hex digits; rno is dropped before the fields are read by position.
    const QString list = deletexmltag(notices[0].mid(2), QStringLiteral("rno"));  // as the main window reads it
    EXPECT_EQ(getxmltag(list, 2), side.address());
    EXPECT_EQ(getxmltag(list, 3), QStringLiteral("MapReport.vrs"));
    // The pushed ids 1, 24, 38 and 39 in hex, for example 38 = 2 * 16 + 6 = "26". They start at
    // notices[1], after the structure notice.
    const QStringList ids{QStringLiteral("01"), QStringLiteral("18"), QStringLiteral("26"), QStringLiteral("27")};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(notices[i + 1].startsWith(ids[i])) << notices[i + 1].toStdString();
}
