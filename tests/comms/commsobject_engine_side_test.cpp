/*
 * Runs a real TClientCommsEngine against an in-process FakeSide server and checks the requests
 * that its file downloads produce. The fixture points the path and system roots at a temporary
 * directory before it builds the engine, and each test then starts the engine and logs on through
 * setlogindetails. The first test checks the order of start, log-on and download; the second
 * changes the log-on on another thread while downloads run.
 */
#include "comms/commsobject_engine.h"
#include "comms/commsobject_side.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "foundation/universal.h"
#include "support/fakehub.h"
#include "support/fakeside.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// The engine's side operations go through one side-connection object that carries
// the session of the last log-on.
class EngineSide : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::mutex errorlock;
    QStringList errors;
    // Declared last, so it is destroyed before the lock and the list that its error callback uses.
    std::unique_ptr<TClientCommsEngine> engine;

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        engine = std::make_unique<TClientCommsEngine>([this](const QString& t) {
            std::lock_guard g(errorlock);
            errors << t;
        });
    }
    void TearDown() override
    {
        // The engine goes first, while the roots it was built under are still set.
        engine.reset();
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
};

TEST_F(EngineSide, NeedsAStartedEngineThenCarriesTheLoggedOnSession)
{
    FakeSide server;
    server.setFile(QStringLiteral("pkg.zip"), QByteArray("package bytes"));
    QByteArray stream;

    // Before start() the call must fail without opening a connection, which the count of 0 proves.
    EXPECT_FALSE(engine->retrievestreamfile(server.address(), QStringLiteral("pkg.zip"), stream,
                                            QStringLiteral("DOWNLOAD"), 1000));
    EXPECT_EQ(server.connections(), 0);

    ASSERT_TRUE(engine->start());
    engine->setUserName(QStringLiteral("ann"));
    engine->setOrgName(QStringLiteral("org"));
    ASSERT_TRUE(engine->setlogindetails(
        QStringLiteral("<aid>1</aid><oid>2</oid><uid>42</uid><ut>3</ut><sid>SESSION9</sid>")));
    EXPECT_EQ(engine->sideconnections().SSID(), QStringLiteral("SESSION9"));

    ASSERT_TRUE(engine->retrievestreamfile(server.address(), QStringLiteral("pkg.zip"), stream,
                                           QStringLiteral("DOWNLOAD"), 2000));
    EXPECT_EQ(stream, QByteArray("package bytes"));
    ASSERT_TRUE(server.waitForRequests(1));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_TRUE(reqs[0].checkOk);
    // The first two elements are skipped here because they are encrypted: the session id, then
    // user@org. The next test decrypts them.
    EXPECT_EQ(reqs[0].elements.mid(2), (QStringList{QStringLiteral("DOWNLOAD"), QStringLiteral("pkg.zip")}));
}

TEST_F(EngineSide, NewLogOnWhileTransfersRunKeepsEachRequestWhole)
{
    // A log-on replaces the session while downloads build their requests on other
    // threads; each request must carry one whole session (and ThreadSanitizer sees
    // no unguarded access).
    FakeSide server;
    server.setFile(QStringLiteral("pkg.zip"), QByteArray(4096, 'p'));
    ASSERT_TRUE(engine->start());
    engine->setUserName(QStringLiteral("ann"));
    engine->setOrgName(QStringLiteral("org"));
    const QString details = QStringLiteral("<aid>1</aid><oid>2</oid><uid>42</uid><ut>3</ut><sid>SESSION%1</sid>");
    ASSERT_TRUE(engine->setlogindetails(details.arg(0)));

    std::atomic<int> logons{0};
    std::atomic<bool> done{false};
    std::thread logon([&] {
        // The bound ends the loop even if done were never set.
        for (int i = 1; !done && i < 1000000; ++i) {
            // Alternates SESSION1 and SESSION0, so a request that mixed two log-ons would match
            // neither.
            engine->setlogindetails(details.arg(i % 2));
            ++logons;
        }
    });
    // Waits for the first replacement, so that the downloads do not all finish before the other
    // thread gets going.
    while (logons == 0)
        std::this_thread::yield();
    constexpr int kDownloads = 5;
    int ok = 0;
    for (int i = 0; i < kDownloads; ++i) {
        QByteArray stream;
        // Successes are counted and checked after the join: an ASSERT returning from here would
        // destroy a joinable thread, which terminates the program.
        ok += engine->retrievestreamfile(server.address(), QStringLiteral("pkg.zip"), stream,
                                         QStringLiteral("DOWNLOAD"), 5000)
                  ? 1
                  : 0;
    }
    done = true;
    logon.join();
    EXPECT_EQ(ok, kDownloads);
    ASSERT_TRUE(server.waitForRequests(kDownloads));
    for (const auto& r : server.requests()) {
        EXPECT_TRUE(r.checkOk);
        const QString sid = FakeHub::decryptProtected(r.elements.value(0), universalpwd());
        EXPECT_TRUE(sid == QStringLiteral("SESSION0") || sid == QStringLiteral("SESSION1")) << sid.toStdString();
        EXPECT_EQ(FakeHub::decryptProtected(r.elements.value(1), universalpwd()), QStringLiteral("ann@org"));
    }
}

} // namespace
