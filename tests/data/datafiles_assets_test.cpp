#include "data/datafiles_assets.h"

#include "data/datafiles.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc.h"
#include "foundation/universal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

// Records what the manager sends; the replies are fed in by the test.
class recordingchannel : public agenerictablechannel {
public:
    bool sendmessage(const QString& message, bool, std::uint32_t userref, int, int) override
    {
        std::lock_guard<std::mutex> guard(lock);
        sent.push_back({message, userref});
        return true;
    }
    std::uint16_t awaitedresponseid() const override { return 0; }
    void cancelrequest(std::uint16_t) override {}
    QString lasterror() const override { return {}; }

    std::vector<std::pair<QString, std::uint32_t>> messages()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sent;
    }
    int count(const QString& dataid)
    {
        int n = 0;
        for (const auto& m : messages())
            n += getxmltag(m.first, QStringLiteral("DATAID")) == dataid ? 1 : 0;
        return n;
    }

private:
    std::mutex lock;
    std::vector<std::pair<QString, std::uint32_t>> sent;
};

struct panelanswers {
    std::mutex lock;
    QStringList infos;
    zqassetcallback proc()
    {
        return [this](QObject* sender) {
            auto* t = dynamic_cast<tsimpleexecthread*>(sender);
            std::lock_guard<std::mutex> guard(lock);
            infos << (t ? t->Info() : QString());
        };
    }
    int size()
    {
        std::lock_guard<std::mutex> guard(lock);
        return infos.size();
    }
};

bool waitfor(const std::function<bool()>& cond, int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

class AssetTableManagerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    recordingchannel channel;
    std::unique_ptr<aassettablemanager> manager;
    QObject panel1, panel2;
    panelanswers answers1, answers2;

    void SetUp() override
    {
        manager = std::make_unique<aassettablemanager>(nullptr, dir.path() + QStringLiteral("/positions"), &channel,
                                                       &channel);
    }
};

TEST_F(AssetTableManagerTest, SharedRequesterSendsOneRequestWithPrefix)
{
    manager->requestassets(&panel1, aotorg, 1111, answers1.proc(), false, true);
    manager->requestassets(&panel2, aotorg, 1111, answers2.proc(), false, true);
    EXPECT_EQ(channel.count(QStringLiteral("ASSETTABLE")), 1);
    EXPECT_EQ(manager->gettableprefix(aotorg, 1111), QStringLiteral("A0200000457"));
    EXPECT_EQ(manager->gettableprefix(aotorg, 1112), QStringLiteral("ERROR"));
    EXPECT_EQ(manager->getprofiledata(aotorg, 1112), QString());
    const auto sent = channel.messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].first.startsWith(packmsgid(cctablesrequest)));
    EXPECT_EQ(sent[0].second, 1u);
    EXPECT_TRUE(getxmltag(sent[0].first, QStringLiteral("PACDATA")).startsWith(QStringLiteral("*PACKED*")));
}

TEST_F(AssetTableManagerTest, RefusalCallsOnlyTheRequestInFlight)
{
    manager->requestassets(&panel1, aotorg, 7, answers1.proc(), false, true);
    manager->requestassets(&panel2, aotorg, 7, answers2.proc(), false, true);
    manager->processrequestmessage(QStringLiteral("00<rno>1</rno>No such organisation"));
    ASSERT_TRUE(waitfor([&] { return answers1.size() == 1; }));
    EXPECT_EQ(getxmltag(answers1.infos[0], QStringLiteral("ERROR")), QStringLiteral("No such organisation"));
    EXPECT_EQ(getxmltag(answers1.infos[0], QStringLiteral("PFN")), QStringLiteral("A0200000007"));
    EXPECT_EQ(answers2.size(), 0);
    // Complete now: asking again with keep answers at once, without keep asks the service again.
    manager->requestassets(&panel2, aotorg, 7, answers2.proc(), false, true);
    ASSERT_TRUE(waitfor([&] { return answers2.size() == 1; }));
    EXPECT_FALSE(xmltagexists(answers2.infos[0], QStringLiteral("ERROR")));
    manager->requestassets(&panel2, aotorg, 7, answers2.proc(), false, false);
    EXPECT_EQ(channel.count(QStringLiteral("ASSETTABLE")), 2);
}

TEST_F(AssetTableManagerTest, FailedDownloadReportsErrorAndSenderDiffers)
{
    manager->requestassets(&panel1, aotuser, 5, answers1.proc(), false, true);
    manager->processrequestmessage(packmsgid(20) + QStringLiteral("<rno>1</rno><a>127.0.0.1:1</a><b>file</b>"));
    ASSERT_TRUE(waitfor([&] { return answers1.size() == 1; }, 15000));
    EXPECT_EQ(getxmltag(answers1.infos[0], QStringLiteral("ERROR")), QStringLiteral("Unable to download data from Server"));
    EXPECT_FALSE(getxmltag(answers1.infos[0], QStringLiteral("SENDER")).isEmpty());
}

TEST_F(AssetTableManagerTest, SilentHubTimesOutAndLateReplyIsIgnored)
{
    manager->requesttimeoutms = 200;
    manager->setcheckinterval(50);
    manager->requestassets(&panel1, aotorg, 9, answers1.proc(), false, true);
    ASSERT_TRUE(waitfor([&] { return answers1.size() == 1; }));
    EXPECT_EQ(getxmltag(answers1.infos[0], QStringLiteral("ERROR")), QStringLiteral("Timeout for Asset Request"));
    manager->processrequestmessage(QStringLiteral("00<rno>1</rno>late"));
    waitfor([] { return false; }, 200);
    EXPECT_EQ(answers1.size(), 1);
}

TEST_F(AssetTableManagerTest, LastRemoveSendsDelRequestAndDropsRecord)
{
    manager->requestassets(&panel1, aotorg, 3, answers1.proc(), false, true);
    manager->requestassets(&panel2, aotorg, 3, answers2.proc(), false, true);
    manager->removerequest(&panel1, aotorg, 3);
    EXPECT_EQ(channel.count(QStringLiteral("DELREQUEST")), 0);
    manager->removerequest(&panel2, aotorg, 3);
    EXPECT_EQ(channel.count(QStringLiteral("DELREQUEST")), 1);
    EXPECT_EQ(manager->gettableprefix(aotorg, 3), QStringLiteral("ERROR"));
    const auto sent = channel.messages();
    EXPECT_TRUE(sent.back().first.startsWith(packmsgid(cctrackingreq)));
    EXPECT_EQ(sent.back().second, 0u);
}

} // namespace
