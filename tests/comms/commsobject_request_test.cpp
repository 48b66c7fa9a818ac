#include "comms/commsobject_request.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_link.h"
#include "platform/codepage/codepage.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakehub.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A request object of an engine that is started but not connected: comms are made
// active by hand, requests only queue, and replies are handed to the engine's receive
// routine as the hub would frame them.
class RequestObject : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TClientCommsEngine> engine;
    zqClientRequestObject* object = nullptr;

    std::mutex lock;
    std::vector<QString> replies;  // a vector: it is never shared with the copies got() hands out
    std::atomic<int> timeouts{0}, commsfails{0}, empties{0};

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        engine = std::make_unique<TClientCommsEngine>();
        ASSERT_TRUE(engine->start());
        engine->setcommsactive(true);
        object = add("FORM1");
        ASSERT_NE(object, nullptr);
        object->setcheckinterval(10);
    }
    void TearDown() override
    {
        engine.reset();
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    zqClientRequestObject* add(const QString& id)
    {
        return engine->addRequestObject(
            id,
            [this](const QString& r) {
                std::lock_guard g(lock);
                replies.push_back(r);
            },
            [this](zqClientRequestObject*) { ++timeouts; }, [this](zqClientRequestObject*) { ++commsfails; });
    }
    void deliver(quint16 rno, const QString& data, const QString& rid = "FORM1")
    {
        const QString payload = "00" + FakeHub::dataElement(rid, rno, "04", data);
        engine->receiveclientdata(nullptr, FakeHub::frame(vo::codepage::toBytes(payload), 1));
    }
    QStringList got()
    {
        std::lock_guard g(lock);
        return QStringList(replies.begin(), replies.end());
    }
    bool waitFor(const std::function<bool()>& pred, int ms = 3000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    bool waitReplies(int n) { return waitFor([&] { return got().size() >= n; }); }
};

TEST_F(RequestObject, WaitedRequestsAreNumberedAndOnlyOneMayBeAwaited)
{
    EXPECT_TRUE(object->sendmessage("0Aone", true, 60000, false, 0));
    EXPECT_TRUE(object->ResponseActive());
    EXPECT_EQ(object->ResponseNo(), 1);

    EXPECT_FALSE(object->sendmessage("0Atwo", true, 60000, false, 0));
    EXPECT_EQ(engine->LastErrorMessage(), "Already waiting for a response to last message sent");
    // Without a wait it goes, under the caller's reference; that number is the one
    // kept open, so its reply is accepted.
    EXPECT_TRUE(object->sendmessage("0Athree", false, 60000, false, 77));
    EXPECT_TRUE(object->isopen(77));
    EXPECT_EQ(object->ResponseNo(), 1);
    deliver(77, "<x>77</x>");
    ASSERT_TRUE(waitReplies(1));
    EXPECT_EQ(got().at(0), "04<rno>77</rno><x>77</x>");
    EXPECT_TRUE(object->ResponseActive());  // the awaited one is still 1

    deliver(1, "<x>1</x>");
    ASSERT_TRUE(waitReplies(2));
    EXPECT_FALSE(object->ResponseActive());
    EXPECT_EQ(engine->commandconnection()->SendBufferCount(), 2);
}

TEST_F(RequestObject, CounterWrapsFrom65535ToOne)
{
    for (int i = 1; i <= 65535; ++i) {
        ASSERT_TRUE(object->sendmessage("x", true, 60000, false, 0));
        object->cancelrequest();
    }
    ASSERT_TRUE(object->sendmessage("x", true, 60000, false, 0));
    EXPECT_EQ(object->ResponseNo(), 1);
}

TEST_F(RequestObject, OnlyOpenNumbersAndNumberZeroAreDelivered)
{
    ASSERT_TRUE(object->sendmessage("0Aa", true, 60000, false, 0));
    deliver(9, "<x>never sent</x>");
    deliver(0, "<x>zero</x>");
    deliver(1, "<x>one</x>");
    deliver(1, "<x>one again</x>");  // no longer open
    deliver(0, "<x>zero later</x>");
    ASSERT_TRUE(waitReplies(3));
    EXPECT_EQ(got(), (QStringList{"04<rno>0</rno><x>zero</x>", "04<rno>1</rno><x>one</x>",
                                  "04<rno>0</rno><x>zero later</x>"}));

    // Replies are handed over in order, so once this one is in, nothing dropped
    // above can still come.
    object->setIgnoreInternalRefNos(true);
    deliver(9, "<x>any</x>");
    ASSERT_TRUE(waitReplies(4));
    EXPECT_EQ(got().size(), 4);
    EXPECT_EQ(got().at(3), "04<rno>9</rno><x>any</x>");
}

TEST_F(RequestObject, LateReplyAfterTimeOutIsDeliveredUntilTheNumberAgesOut)
{
    // A short time-out: the number stays open after it.
    ASSERT_TRUE(object->sendmessage("0Aa", true, 50, false, 0));
    ASSERT_TRUE(waitFor([&] { return timeouts.load() == 1; }));
    EXPECT_FALSE(object->ResponseActive());
    EXPECT_TRUE(object->isopen(1));
    deliver(1, "<x>late</x>");
    ASSERT_TRUE(waitReplies(1));

    // A short life: once the number has aged out, its reply is dropped.
    object->openrequestlife = 100;
    ASSERT_TRUE(object->sendmessage("0Ab", true, 60000, false, 0));
    ASSERT_TRUE(waitFor([&] { return !object->isopen(2); }));
    deliver(2, "<x>too late</x>");
    deliver(0, "<x>marker</x>");
    ASSERT_TRUE(waitReplies(2));
    EXPECT_EQ(got(), (QStringList{"04<rno>1</rno><x>late</x>", "04<rno>0</rno><x>marker</x>"}));
    EXPECT_EQ(timeouts.load(), 1);
}

TEST_F(RequestObject, LossOfCommsFailsEveryWaiterOnceAndEmptiesTheirLists)
{
    auto* idle = add("IDLE");
    ASSERT_TRUE(object->sendmessage("0Aa", true, 60000, false, 0));
    ASSERT_TRUE(idle->sendmessage("0Ab", false, 60000, false, 0));
    object->setOnRequestsEmpty([&](zqClientRequestObject*) { ++empties; });

    engine->setcommsactive(false);
    engine->setcommsactive(false);  // no change: nothing happens
    EXPECT_EQ(commsfails.load(), 1);  // the idle object's owner is not told
    EXPECT_FALSE(object->ResponseActive());
    EXPECT_EQ(object->ResponseNo(), 0);
    EXPECT_EQ(object->openrequests(), 0);
    EXPECT_EQ(idle->openrequests(), 1);
    EXPECT_TRUE(waitFor([&] { return empties.load() == 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(empties.load(), 1);  // once, then the checker sleeps

    EXPECT_FALSE(object->sendmessage("0Ac", true, 60000, false, 0));
    EXPECT_EQ(engine->LastErrorMessage(), "Communications to Velmora Platform currently unavailable");
}

// The owner hears that nothing is open only after it has had the last reply,
// even when the list empties while that reply is still being handled.
TEST_F(RequestObject, EmptyListIsReportedAfterTheLastReplyWasHandled)
{
    std::atomic<bool> release{false}, handled{false};
    std::atomic<bool> emptybeforehandled{false};
    std::atomic<int> emptied{0};
    // The handler is let go however the test ends, so that tear-down can stop it.
    struct letgo {
        std::atomic<bool>& flag;
        ~letgo() { flag = true; }
    } guard{release};
    auto* slow = engine->addRequestObject(
        "SLOW",
        [&](const QString&) {
            while (!release)
                std::this_thread::sleep_for(1ms);
            handled = true;
        },
        {}, {});
    slow->setcheckinterval(10);
    slow->setOnRequestsEmpty([&](zqClientRequestObject*) {
        if (!handled)
            emptybeforehandled = true;
        ++emptied;
    });
    ASSERT_TRUE(slow->sendmessage("0Aa", true, 60000, false, 0));
    deliver(1, "<x>one</x>", "SLOW");
    ASSERT_TRUE(waitFor([&] { return slow->openrequests() == 0; }));
    std::this_thread::sleep_for(60ms);  // several checker passes while the reply is handled
    release = true;
    ASSERT_TRUE(waitFor([&] { return emptied.load() >= 1; }));
    EXPECT_FALSE(emptybeforehandled.load());
}

TEST_F(RequestObject, ReplyStaysQueuedWhenTheOwnerFails)
{
    std::atomic<int> calls{0};
    auto* failing = engine->addRequestObject(
        "FAILING",
        [&](const QString& r) {
            if (++calls == 1)
                throw std::runtime_error("owner busy");
            std::lock_guard g(lock);
            replies.push_back(r);
        },
        {}, {});
    failing->setIgnoreInternalRefNos(true);
    deliver(1, "<x>first</x>", "FAILING");
    ASSERT_TRUE(waitFor([&] { return calls.load() >= 1; }));
    deliver(2, "<x>second</x>", "FAILING");
    ASSERT_TRUE(waitReplies(2));
    EXPECT_EQ(got(), (QStringList{"04<rno>1</rno><x>first</x>", "04<rno>2</rno><x>second</x>"}));
}

TEST_F(RequestObject, AReplyTheOwnerCannotHandleDoesNotHoldBackLaterOnes)
{
    auto* picky = engine->addRequestObject(
        "PICKY",
        [&](const QString& r) {
            if (r.contains("bad"))
                throw std::runtime_error("cannot handle it");
            std::lock_guard g(lock);
            replies.push_back(r);
        },
        {}, {});
    ASSERT_NE(picky, nullptr);
    deliver(0, "<x>bad</x>", "PICKY");
    deliver(0, "<x>after 1</x>", "PICKY");
    deliver(0, "<x>after 2</x>", "PICKY");
    ASSERT_TRUE(waitReplies(2));
    EXPECT_EQ(got(), (QStringList{"04<rno>0</rno><x>after 1</x>", "04<rno>0</rno><x>after 2</x>"}));
}

// The number is open and the wait armed before the request leaves, so a reply that
// comes back while the engine is still taking the request ends the wait.
TEST_F(RequestObject, ReplyFasterThanTheSendEndsTheWait)
{
    object->beforesendhook = [&] { deliver(1, "<x>fast</x>"); };
    ASSERT_TRUE(object->sendmessage("0Aa", true, 60000, false, 0));
    object->beforesendhook = {};
    ASSERT_TRUE(waitReplies(1));
    EXPECT_EQ(got().at(0), "04<rno>1</rno><x>fast</x>");
    EXPECT_FALSE(object->ResponseActive());
    EXPECT_TRUE(object->sendmessage("0Ab", true, 60000, false, 0));
}

TEST_F(RequestObject, RequestTheEngineRefusesLeavesNoWaitAndNoOpenNumber)
{
    object->beforesendhook = [&] { engine->setClosed(true); };
    EXPECT_FALSE(object->sendmessage("0Aa", true, 60000, false, 0));
    EXPECT_FALSE(object->sendmessage("0Ab", false, 60000, false, 5));
    object->beforesendhook = {};
    engine->setClosed(false);
    EXPECT_FALSE(object->ResponseActive());
    EXPECT_EQ(object->ResponseNo(), 0);
    EXPECT_EQ(object->openrequests(), 0);
    EXPECT_TRUE(object->sendmessage("0Ac", true, 60000, false, 0));
    EXPECT_TRUE(object->ResponseActive());
}

TEST_F(RequestObject, AnEmptyIdIsMadeFromTheObjectsAddress)
{
    auto* anonymous = add(QString());
    ASSERT_NE(anonymous, nullptr);
    EXPECT_EQ(anonymous->RequestID(),
              QString::number(quintptr(anonymous), 16).toUpper().rightJustified(16, '0'));
    EXPECT_EQ(engine->findRequestObject(anonymous->RequestID()), anonymous);
}

} // namespace
