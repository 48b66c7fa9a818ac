#include "comms/commsobject_engine.h"
#include "comms/commsobject_side.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakeside.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <mutex>

namespace {

// The engine's side operations go through one side-connection object that carries
// the session of the last log-on.
class EngineSide : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::mutex errorlock;
    QStringList errors;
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
    EXPECT_EQ(reqs[0].elements.mid(2), (QStringList{QStringLiteral("DOWNLOAD"), QStringLiteral("pkg.zip")}));
}

} // namespace
