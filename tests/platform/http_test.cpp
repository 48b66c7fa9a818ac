#include "platform/http/httpclient.h"
#include "support/fakehttp.h"

#include <gtest/gtest.h>

TEST(platform_http, StatusOfEachAnswerAndNoRedirectFollowed)
{
    FakeHttp server;
    server.setStatus(QStringLiteral("/gone"), 410);
    const struct { const char* path; long status; } cases[] = {
        {"/ok", 200}, {"/moved", 302}, {"/missing", 404}, {"/gone", 410}};
    for (const auto& c : cases) {
        const auto r = vo::http::requestStatus(server.url(QString::fromLatin1(c.path)), QStringLiteral("Agent/1.0"));
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_TRUE(r.error.isEmpty()) << c.path;
    }
    // The redirect was reported, not followed: one request per call.
    const QStringList heads = server.requests();
    ASSERT_EQ(heads.size(), 4);
    EXPECT_TRUE(heads[0].contains(QStringLiteral("User-Agent: Agent/1.0")));
    EXPECT_TRUE(heads[0].contains(QStringLiteral("no-cache")));
}

TEST(platform_http, NobodyListeningGivesErrorAndNoStatus)
{
    quint16 port = 0;
    {
        FakeHttp gone;
        port = gone.port();
    }
    const auto r = vo::http::requestStatus(QStringLiteral("http://127.0.0.1:%1/ok").arg(port), QStringLiteral("A"), 2000);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST(platform_http, OtherSchemesAreRefused)
{
    const auto r = vo::http::requestStatus(QStringLiteral("file:///etc/hostname"), QStringLiteral("A"), 2000);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.error.isEmpty());
}
