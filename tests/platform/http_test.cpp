/*
 * Exercises the HTTP client's three calls: a status query, a download to a file and a fetch into
 * memory. Most tests create their own FakeHttp servers, register paths on them, make the call, and
 * then check both the returned result and the server's request log, which shows what really
 * reached it. For downloads a server's authority is trusted through a setting outside the call,
 * held by a guard object, while fetches into memory take it in their own options. Failures must
 * show up in the result's error text, with status 0 where no HTTP answer was accepted.
 */
#include "platform/http/httpclient.h"
#include "support/fakehttp.h"
#include "support/qtwait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(platform_http, StatusOfEachAnswerAndNoRedirectFollowed)
{
    FakeHttp server;
    // Only this path is registered here; the other three rely on what the fake answers without
    // setup.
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
    // ASSERT ends the test on a wrong count, because the lines below index the list and an empty
    // one would be read out of range.
    ASSERT_EQ(heads.size(), 4);
    EXPECT_TRUE(heads[0].contains(QStringLiteral("User-Agent: Agent/1.0")));
    EXPECT_TRUE(heads[0].contains(QStringLiteral("no-cache")));
}

TEST(platform_http, NobodyListeningGivesErrorAndNoStatus)
{
    // The port comes from a server that is destroyed at the end of the inner scope. The number was
    // valid a moment ago and now most likely has no listener, so the connection is refused.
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
    // This path usually exists on Linux, so the error has to come from the scheme and not from a
    // missing file.
    const auto r = vo::http::requestStatus(QStringLiteral("file:///etc/hostname"), QStringLiteral("A"), 2000);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.error.isEmpty());
}

namespace {

// A file that can't be opened gives the same empty array as an empty file, so compare only with
// content that isn't empty when the file must exist.
QByteArray readall(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fake service's authority is trusted for the test's life only.
struct TrustedAuthority {
    explicit TrustedAuthority(const QString& pem) { vo::http::setTrustedAuthorityFile(pem); }
    // The destructor also runs when an ASSERT leaves the test early, so later tests don't inherit
    // this authority.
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
    // Declared after the server and so destroyed before it: the setting is cleared while the
    // server still exists.
    TrustedAuthority trust(server.authorityFile());

    std::int64_t last = 0, total = 0;
    vo::http::DownloadOptions o;
    o.agent = QStringLiteral("Agent/2.0");
    o.httpsOnly = true;
    // Returning true lets the transfer go on; false cancels it, as a case of the next test does.
    // Only the values of the latest call are kept, so the checks below need a last report of
    // 200000 received out of 200000.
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
    // Both speak https, but only the authority of the first one is trusted below, so stranger
    // fails on its certificate although it has the file.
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
    // Only the missing file has an HTTP status to report. The cancelled case expects 0 as well,
    // although its server has the file, and is told apart by the cancelled flag.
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
            // Each case starts from a target rewritten to the same three bytes, so damage done by
            // one case can't carry over to the next. The inner scope closes the file, which
            // flushes it before the download starts.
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
        // Listing the folder also catches a partial or temporary file left beside the target.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.bin")}) << c.what;
    }
    // The untrusted server saw a handshake, never a request; plain http was never asked.
    EXPECT_TRUE(stranger.requests().isEmpty());
    EXPECT_TRUE(plain.requests().isEmpty());
}

namespace {

// Trust given this way lasts for the calls that use these options and leaves nothing to reset
// afterwards, unlike TrustedAuthority.
vo::http::GetOptions trusting(const FakeHttp& server)
{
    vo::http::GetOptions o;
    o.authorityFile = server.authorityFile();
    return o;
}

} // namespace

TEST(platform_http, GetIntoMemoryFollowsHttpsRedirectsOnly)
{
    FakeHttp server(true);
    server.setFile(QStringLiteral("/data"), "{\"status\":\"OK\"}");
    // The hop stays on https, the second redirect leaves it for plain http, and the third has a
    // relative target that leads back to itself.
    server.setRedirect(QStringLiteral("/hop"), server.url(QStringLiteral("/data")));
    server.setRedirect(QStringLiteral("/plain"), QStringLiteral("http://127.0.0.1:%1/data").arg(server.port()));
    server.setRedirect(QStringLiteral("/loop"), QStringLiteral("/loop"));

    auto r = vo::http::getToMemory(server.url(QStringLiteral("/hop?key=SECRET")), trusting(server));
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, QByteArray("{\"status\":\"OK\"}"));

    r = vo::http::getToMemory(server.url(QStringLiteral("/plain?key=SECRET")), trusting(server));
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_FALSE(r.error.contains(QStringLiteral("SECRET"))) << r.error.toStdString();

    // The log keeps the requests of the earlier calls, so the loop is measured as a difference.
    const qsizetype before = server.requests().size();
    r = vo::http::getToMemory(server.url(QStringLiteral("/loop")), trusting(server));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(server.requests().size() - before, 6); // the request and five redirects

    // Plain http is refused as a starting address too, not only as the target of a redirect.
    r = vo::http::getToMemory(QStringLiteral("http://127.0.0.1:%1/data").arg(server.port()), trusting(server));
    EXPECT_FALSE(r.ok());
}

TEST(platform_http, GetIntoMemoryFailures)
{
    FakeHttp server(true);
    FakeHttp other(true);
    server.setStatus(QStringLiteral("/fail"), 500);
    server.setFile(QStringLiteral("/big"), QByteArray(5000, 'x'));

    // With foreign set, the call trusts the other server's authority and so can't accept this
    // one's certificate. A cap of 4999 is one byte short of the 5000-byte body, while 8 << 20 is
    // 8388608 and leaves room for it.
    struct Case {
        const char* path;
        bool foreign;
        std::int64_t cap;
        const char* error;
    } cases[] = {
        {"/fail?key=SECRET", false, 8 << 20, "HTTP status 500"},
        {"/big", false, 4999, "longer than 4999"},
        {"/big?key=SECRET", true, 8 << 20, ""},
    };
    for (const Case& c : cases) {
        vo::http::GetOptions o = trusting(c.foreign ? other : server);
        o.maxBytes = c.cap;
        const auto r = vo::http::getToMemory(server.url(QString::fromLatin1(c.path)), o);
        EXPECT_FALSE(r.ok()) << c.path;
        EXPECT_TRUE(r.body.isEmpty()) << c.path;
        EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.error))) << r.error.toStdString();
        EXPECT_FALSE(r.error.contains(QStringLiteral("SECRET"))) << r.error.toStdString();
    }
    // The whole body within the cap passes.
    vo::http::GetOptions o = trusting(server);
    // With the 4999 case above, this fixes the cap as inclusive: a body of exactly maxBytes is
    // accepted.
    o.maxBytes = 5000;
    EXPECT_EQ(vo::http::getToMemory(server.url(QStringLiteral("/big")), o).body.size(), 5000);
}

TEST(platform_http, GetIntoMemoryEndsAStallByLimitOrCancel)
{
    FakeHttp server(true);
    server.setStall(QStringLiteral("/slow"), true);

    vo::http::GetOptions limited = trusting(server);
    limited.timeoutMs = 200;
    auto r = vo::http::getToMemory(server.url(QStringLiteral("/slow")), limited);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.cancelled);
    // The server may notice the closed connection a moment after the call returns, so the count is
    // waited for instead of read once.
    VO_TRY_COMPARE(server.closedStalls(), 1);

    std::atomic<bool> stop{false};
    vo::http::GetOptions o = trusting(server);
    // Ten minutes, so that the cancel callback and not the time limit ends this call.
    o.timeoutMs = 600000;
    o.cancelled = [&] { return stop.load(); };
    // The worker writes r and polls stop while this thread goes on. The flag is therefore atomic,
    // and r must not be read before the join.
    std::thread worker([&] { r = vo::http::getToMemory(server.url(QStringLiteral("/slow")), o); });
    // The log already holds the first /slow request, so a count of 2 means the worker's request
    // has arrived. Setting stop earlier could cancel before there is a stall to end.
    VO_TRY_COMPARE(server.requests().size(), 2);
    stop = true;
    worker.join();
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.ok());
    VO_TRY_COMPARE(server.closedStalls(), 2);
}
