/*
 * Lets page tests run without the network by swapping the remote map script for a bundled one. The
 * interceptor redirects the library's address to the vostub scheme, whose handler replies from the
 * resources, and it blocks other http and websocket requests. Both switches and counts are
 * process-wide atomics, so a change affects every page on the profile.
 */
#include "support/webmap/webmapstub.h"

#include "webmap/uCEFLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <atomic>
#include <memory>

// Kept outside the namespaces because the macro declares an external function, which would
// otherwise get the wrong qualified name.
static void initstubresources() { Q_INIT_RESOURCE(webmapstub); }

namespace {

std::atomic<bool> glibrary{true};
std::atomic<int> gblocked{0};

class stubinterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        // Schemes such as qrc or vostub leave here untouched, so the redirect target is not
        // blocked.
        if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss")
            return;
        if (url.host() == "maps.googleapis.com" && url.path() == "/maps/api/js" && glibrary) {
            info.redirect(QUrl("vostub://lib/maps.js"));
            return;
        }
        // The library's address gets this far only while glibrary is false: it is blocked but not
        // counted.
        if (!(url.host() == "maps.googleapis.com" && url.path() == "/maps/api/js"))
            ++gblocked;
        info.block(true);
    }
};

class stubhandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        // The job is the parent because the reply is read after this method returns.
        auto* f = new QFile(":/webmapstub/stubmaps.js", job);
        if (!f->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        job->reply("text/javascript", f);
    }
};

} // namespace

namespace vo::test {

void installwebmapstub()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    initstubresources();
    QWebEngineUrlScheme scheme("vostub");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    QWebEngineProfile* profile = GlobalCEFProfile();
    profile->setUrlRequestInterceptor(new stubinterceptor(profile));
    profile->installUrlSchemeHandler("vostub", new stubhandler(profile));
}

void setwebmaplibraryavailable(bool available) { glibrary = available; }
int webmapblockedrequests() { return gblocked; }

QString writewebmappage(const QString& folder)
{
    QDir().mkpath(folder + "/images");
    const QString prefix = ":/webmap/page/";
    for (const QString& res : webmappageresources()) {
        const QString target = folder + "/" + res.mid(prefix.size());
        // QFile::copy refuses to overwrite, so an earlier copy goes first; copies from resources
        // are read-only until given write permission.
        QFile::remove(target);
        QFile::copy(res, target);
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
    return folder + "/googlemap.htm";
}

QVariant runjs(QWebEnginePage* page, const QString& script, int timeoutms)
{
    // Shared with the callback, which may still run after a time-out has ended this function.
    auto state = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    page->runJavaScript(script, [state](const QVariant& v) { state->first = true; state->second = v; });
    QTest::qWaitFor([&] { return state->first; }, timeoutms);
    return state->second;
}

} // namespace vo::test
