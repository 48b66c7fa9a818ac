#include "platform/http/httpclient.h"
#include "support/fakehttp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

namespace {

QByteArray readall(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fake service's authority is trusted for the test's life only.
struct TrustedAuthority {
    explicit TrustedAuthority(const QString& pem) { vo::http::setTrustedAuthorityFile(pem); }
    ~TrustedAuthority() { vo::http::setTrustedAuthorityFile(QString()); }
};

} // namespace

TEST(platform_http, HttpsDownloadWritesTheBodyAndReportsProgress)
{
    FakeHttp server(true);
    const QByteArray body(200000, 'v');
    server.setFile(QStringLiteral("/files/a.bin"), body);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.bin"));
    TrustedAuthority trust(server.authorityFile());

    std::int64_t last = 0, total = 0;
    vo::http::DownloadOptions o;
    o.agent = QStringLiteral("Agent/2.0");
    o.httpsOnly = true;
    o.progress = [&](std::int64_t received, std::int64_t all) {
        last = received;
        total = all;
        return true;
    };
    const auto r = vo::http::downloadToFile(server.url(QStringLiteral("/files/a.bin")), target, o);
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.bytes, body.size());
    EXPECT_EQ(readall(target), body);
    EXPECT_EQ(last, body.size());
    EXPECT_EQ(total, body.size());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].contains(QStringLiteral("User-Agent: Agent/2.0")));
}

TEST(platform_http, FailedDownloadsLeaveTheTargetAsItWas)
{
    FakeHttp server(true), stranger(true);
    server.setFile(QStringLiteral("/a.bin"), QByteArray(100000, 'n'));
    stranger.setFile(QStringLiteral("/a.bin"), QByteArray(10, 'n'));
    FakeHttp plain;
    plain.setFile(QStringLiteral("/a.bin"), QByteArray(10, 'p'));
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.bin"));
    TrustedAuthority trust(server.authorityFile());

    vo::http::DownloadOptions httpsonly;
    httpsonly.httpsOnly = true;
    vo::http::DownloadOptions cancelling;
    cancelling.progress = [](std::int64_t, std::int64_t) { return false; };
    const struct {
        const char* what;
        QString url;
        vo::http::DownloadOptions options;
        long status;
        bool cancelled;
    } cases[] = {
        {"missing file", server.url(QStringLiteral("/none")), {}, 404, false},
        {"untrusted certificate", stranger.url(QStringLiteral("/a.bin")), {}, 0, false},
        {"plain http refused", plain.url(QStringLiteral("/a.bin")), httpsonly, 0, false},
        {"cancelled", server.url(QStringLiteral("/a.bin")), cancelling, 0, true},
    };
    for (const auto& c : cases) {
        {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        const auto r = vo::http::downloadToFile(c.url, target, c.options);
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.cancelled, c.cancelled) << c.what;
        EXPECT_EQ(readall(target), QByteArray("old")) << c.what;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.bin")}) << c.what;
    }
    // The untrusted server saw a handshake, never a request; plain http was never asked.
    EXPECT_TRUE(stranger.requests().isEmpty());
    EXPECT_TRUE(plain.requests().isEmpty());
}
