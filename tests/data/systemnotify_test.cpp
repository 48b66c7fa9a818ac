/*
 * Exercises the notification bus, which queues posts and delivers them on a thread of its own to
 * receivers chosen by address and message id. Receivers write to a locked log, and a test calls
 * flush() to wait until its earlier posts have been handled before reading that log. Further tests
 * cover reset and clearing while messages are queued, receivers that throw or remove themselves,
 * and the state in which the program is ending. Since a reset also removes the fixture's sentinel,
 * flush() works again only after registersentinel().
 */
#include "data/systemnotify.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Records what each receiver got.
struct Log {
    // Receivers add lines on the bus's thread while the test reads on its own, so both sides take
    // this lock.
    std::mutex lock;
    QStringList lines;
    void add(const QString& s)
    {
        std::lock_guard g(lock);
        lines << s;
    }
    // Returns a copy and leaves the lines in place; a test that needs an empty log must clear it.
    QStringList take()
    {
        std::lock_guard g(lock);
        return lines;
    }
};

class Bus : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus = std::make_unique<asystemnotifyobject>([this](const QString& t, const std::exception*) { errors.add(t); });
        registersentinel();
    }
    // A sentinel that takes only one id, to know when earlier posts are through.
    // A reset removes it; the test registers it again on the same bus.
    void registersentinel()
    {
        // The address of the sentinel member is the owner key, and registering again under it
        // replaces the entry instead of adding a second one.
        bus->registernotifyowner(&sentinel, [this](asystemnotifymsgid id, const QString& d) {
            if (id == snmideditmapchange && d == QLatin1String("flush"))
                ++flushed;
        }, notifymsgids({snmideditmapchange}), snrtsnapscan);
    }
    // Makes a receiver that logs "name:id:text", for example "map:28:b", and leaves out the flush
    // marker.
    auto recorder(const char* name)
    {
        return [this, name](asystemnotifymsgid id, const QString& d) {
            if (d != QLatin1String("flush"))
                log.add(QStringLiteral("%1:%2:%3").arg(QLatin1String(name)).arg(int(id)).arg(d));
        };
    }
    // Posts a marker after everything else and waits for it.
    bool flush()
    {
        // Relies on posts being delivered in order: once the marker has arrived, those before it
        // are done. The wait gives up after about 5 seconds (500 times 10 ms) and returns false.
        const int want = flushed.load() + 1;
        bus->sendnotifymsg(nullptr, snrtsnapscan, snmideditmapchange, QStringLiteral("flush"));
        for (int i = 0; i < 500 && flushed.load() < want; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return flushed.load() >= want;
    }
    int sentinel = 0;
    std::atomic<int> flushed{0};
    Log log, errors;
    // Declared last and so destroyed first, before the logs and the counter that its callbacks
    // use.
    std::unique_ptr<asystemnotifyobject> bus;
};

} // namespace

TEST_F(Bus, AddressingAndIdFilters)
{
    int map = 0, video = 0, picker = 0, sender = 0;
    // An id filter of 0 takes every message id; the picker below names just one.
    bus->registernotifyowner(&map, recorder("map"), 0, snrtmap);
    bus->registernotifyowner(&video, recorder("video"), 0, snrtvideoframe);
    bus->registernotifyowner(&picker, recorder("picker"), notifymsgids({snmidstoredvideorefresh}), snrtstorevideopanel);
    bus->registernotifyowner(&sender, recorder("sender"), 0, snrtvideoframe);

    // The sender is registered at this address too but does not hear its own post, so only "video"
    // logs "a".
    bus->sendnotifymsg(&sender, snrtvideoframe, snmidvideosyncclick, QStringLiteral("a"));
    bus->sendnotifymsg(nullptr, snrtall, snmidstopvideo, QStringLiteral("b"));
    bus->sendnotifymsg(nullptr, snrtstorevideopanel, snmidstoredvideorefresh, QStringLiteral("c"));
    // Right address, but an id outside the picker's set, so nobody gets it.
    bus->sendnotifymsg(nullptr, snrtstorevideopanel, snmidstoredvideoupdate, QStringLiteral("d"));
    // The generic id, 0, passes the picker's filter without being listed in it.
    bus->sendnotifymsg(nullptr, snrtstorevideopanel, snmidgeneric, QStringLiteral("e"));
    ASSERT_TRUE(flush());
    QStringList got = log.take();
    // Sorted because the test does not fix the order between receivers.
    got.sort();
    QStringList want{QStringLiteral("map:28:b"), QStringLiteral("picker:0:e"), QStringLiteral("picker:24:c"),
                     QStringLiteral("picker:28:b"), QStringLiteral("sender:28:b"), QStringLiteral("video:20:a"),
                     QStringLiteral("video:28:b")};
    // The id 28 is not in the picker's set: only "c" and the generic "e" reach it.
    want.removeAll(QStringLiteral("picker:28:b"));
    EXPECT_EQ(got, want);
}

TEST_F(Bus, RegisteringAgainReplacesTheEntry)
{
    int owner = 0;
    bus->registernotifyowner(&owner, recorder("first"), 0, snrtmap);
    bus->registernotifyowner(&owner, recorder("second"), notifymsgids({snmidassetchange}), snrtassetlist);
    // The owner counts once despite two registrations; the other entry is the sentinel.
    EXPECT_EQ(bus->receivercount(), 2);
    // Of the three posts, x goes to the replaced address, y has an id outside the new set, and z
    // matches both.
    bus->sendnotifymsg(nullptr, snrtmap, snmidassetchange, QStringLiteral("x"));
    bus->sendnotifymsg(nullptr, snrtassetlist, snmidpositionchange, QStringLiteral("y"));
    bus->sendnotifymsg(nullptr, snrtassetlist, snmidassetchange, QStringLiteral("z"));
    ASSERT_TRUE(flush());
    EXPECT_EQ(log.take(), QStringList{QStringLiteral("second:2:z")});
    bus->deregisternotifyowner(&owner);
    bus->deregisternotifyowner(&log);   // not registered: ignored
    EXPECT_EQ(bus->receivercount(), 1);
}

TEST_F(Bus, MessagesWithoutReceiversAreLost)
{
    bus->reset();
    EXPECT_EQ(bus->receivercount(), 0);
    int late = 0;
    bus->sendnotifymsg(nullptr, snrtall, snmidassetchange, QStringLiteral("early"));
    // The receiver must be registered after the early post has left the queue, otherwise it could
    // still hear it. The wait is limited to about a second.
    for (int i = 0; i < 200 && bus->queuedcount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(bus->queuedcount(), 0);
    bus->registernotifyowner(&late, recorder("late"), 0, snrtmap);
    registersentinel();
    ASSERT_TRUE(flush());
    EXPECT_TRUE(log.take().isEmpty());
}

// A reset drops what is queued: no earlier receiver is called afterwards.
TEST_F(Bus, ResetDropsQueuedMessages)
{
    int slow = 0, other = 0;
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    // Holds the bus's thread inside a callback, so the ten messages posted below stay queued
    // behind it.
    bus->registernotifyowner(&slow, [&](asystemnotifymsgid, const QString&) {
        ++calls;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }, notifymsgids({snmidassetchange}), snrtmap);
    bus->registernotifyowner(&other, recorder("other"), notifymsgids({snmidpositionchange}), snrtmap);
    bus->sendnotifymsg(nullptr, snrtmap, snmidassetchange, QString());
    for (int i = 0; i < 10; ++i)
        bus->sendnotifymsg(nullptr, snrtmap, snmidpositionchange, QString::number(i));
    // Reset must start while the callback is running, not before delivery has begun.
    while (calls.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Another thread lifts the block after 50 ms, because the test thread may still be inside
    // reset() at that point.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    bus->reset();
    releaser.join();
    EXPECT_EQ(bus->receivercount(), 0);
    EXPECT_EQ(bus->queuedcount(), 0);
    // The same bus goes on: a fresh receiver hears only what is posted after the
    // reset, never the ten messages queued before it.
    registersentinel();
    bus->registernotifyowner(&other, recorder("other"), 0, snrtmap);
    bus->sendnotifymsg(nullptr, snrtall, snmidassetchange, QStringLiteral("after"));
    ASSERT_TRUE(flush());
    EXPECT_EQ(log.take(), QStringList{QStringLiteral("other:2:after")});
    // The slow receiver ran for the first message only and was not called again after the reset.
    EXPECT_EQ(calls.load(), 1);
}

// A post that lands while the queue is being cleared is delivered on its own,
// without waiting for another post.
TEST_F(Bus, PostDuringClearIsDeliveredWithoutAnotherPost)
{
    // Runs the same check for both ways to empty the queue: clearmessages keeps the receivers,
    // while reset drops them as well.
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "reset" : "clearmessages");
        int owner = 0;
        std::atomic<int> got{0};
        const auto hear = [&](asystemnotifymsgid, const QString& d) {
            if (d == QLatin1String("during"))
                ++got;
        };
        bus->registernotifyowner(&owner, hear, notifymsgids({snmidassetchange}), snrtmap);
        // The hook runs in the middle of the clearing. After a reset the owner is gone, so it is
        // registered again there before the post.
        bus->setclearedhook([&] {
            if (full)
                bus->registernotifyowner(&owner, hear, notifymsgids({snmidassetchange}), snrtmap);
            bus->sendnotifymsg(nullptr, snrtmap, snmidassetchange, QStringLiteral("during"));
            // Give the paused sender time to take that trigger and turn it down,
            // which is the interleaving that used to strand the post.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        });
        if (full)
            bus->reset();
        else
            bus->clearmessages();
        // The hook refers to variables of this loop pass and must not outlive it.
        bus->setclearedhook({});
        // Waits without flush(), since its marker would be another post and could wake the sender,
        // hiding a stranded message.
        for (int i = 0; i < 500 && got.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(got.load(), 1);
        EXPECT_EQ(bus->queuedcount(), 0);
        registersentinel();
    }
}

TEST_F(Bus, FailingReceiverIsLoggedAndOthersStillServed)
{
    int bad = 0, good = 0;
    // Throws on each delivery. The other receiver must still get both messages in order, and each
    // failure must give one error line, two in all.
    bus->registernotifyowner(&bad, [](asystemnotifymsgid, const QString&) { throw std::runtime_error("boom"); }, 0, snrtmap);
    bus->registernotifyowner(&good, recorder("good"), 0, snrtmap);
    bus->sendnotifymsg(nullptr, snrtmap, snmidassetchange, QStringLiteral("1"));
    bus->sendnotifymsg(nullptr, snrtmap, snmidassetchange, QStringLiteral("2"));
    ASSERT_TRUE(flush());
    EXPECT_EQ(log.take(), (QStringList{QStringLiteral("good:2:1"), QStringLiteral("good:2:2")}));
    const QStringList errs = errors.take();
    ASSERT_EQ(errs.size(), 2);
    EXPECT_TRUE(errs.at(0).startsWith(QStringLiteral("asystemnotifyobject.sendmessages")));
    EXPECT_TRUE(errs.at(0).endsWith(QStringLiteral("boom")));
}

TEST_F(Bus, ReceiverMayDeregisterItselfDuringDelivery)
{
    int self = 0;
    std::atomic<int> calls{0};
    bus->registernotifyowner(&self, [&](asystemnotifymsgid, const QString&) {
        ++calls;
        // Removing the entry from inside its own callback must not block, and the second post then
        // finds no receiver.
        bus->deregisternotifyowner(&self);
    }, 0, snrtmap);
    bus->sendnotifymsg(nullptr, snrtmap, snmidassetchange, QString());
    bus->sendnotifymsg(nullptr, snrtmap, snmidassetchange, QString());
    ASSERT_TRUE(flush());
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(Bus, NothingHappensWhileTerminating)
{
    int owner = 0;
    std::atomic<bool> terminating{false};
    bus->registernotifyowner(&owner, recorder("owner"), 0, snrtmap);
    bus->sendnotifymsg(nullptr, snrtmap, snmidassetchange, QStringLiteral("queued"));
    ASSERT_TRUE(flush());
    log.take();
    {
        // take() only copied the line from "queued", so the log is emptied here to make the last
        // check meaningful.
        std::lock_guard g(log.lock);
        log.lines.clear();
    }
    bus->setterminatingcheck([&] { return terminating.load(); });
    // From here on, registering, deregistering and posting are all ignored: the count stays at 2,
    // the owner and the sentinel, and nothing is queued.
    terminating = true;
    int another = 0;
    bus->registernotifyowner(&another, recorder("another"), 0, snrtmap);
    bus->deregisternotifyowner(&owner);
    bus->sendnotifymsg(nullptr, snrtmap, snmidassetchange, QStringLiteral("late"));
    EXPECT_EQ(bus->receivercount(), 2);
    EXPECT_EQ(bus->queuedcount(), 0);
    // A plain pause, because flush() would post a marker that is ignored too and then wait its
    // full time.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(log.take().isEmpty());
}
