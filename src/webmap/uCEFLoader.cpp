/*
 * Runs the map page's private URL scheme and holds the one web engine profile that serves it.
 * CreateGlobalCEFApp registers the scheme, builds the profile and installs the handler, and later
 * calls return at once because gprofile is set. Each request is then mapped onto a file below
 * gpagefolder and streamed back, or refused. The folder is read anew per request, so
 * setmappagefolder takes effect without a new profile.
 */
#include "webmap/uCEFLoader.h"

#include "platform/debuglog/debuglog.h"
#include "platform/paths/apppaths.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

// Stands outside the namespace below because Q_INIT_RESOURCE may not be used inside one.
static void initpageresources() { Q_INIT_RESOURCE(webmappage); }

namespace {

QString gpagefolder;
QWebEngineProfile* gprofile = nullptr;

// Finds rel (components split by "/") inside root, each component matched
// without regard to case. Empty when a component is missing or leaves the folder.
QString resolveinside(const QString& root, const QStringList& parts)
{
    QString cur = root;
    for (const QString& p : parts) {
        // Refusing ".." here keeps the walk below root, since cur only ever grows by a name found
        // in the folder before it.
        if (p.isEmpty() || p == "." || p == "..")
            return {};
        QDir dir(cur);
        QString found;
        // The exact name is tried first, so where two entries differ only in case the one asked
        // for wins.
        if (QFileInfo::exists(dir.filePath(p)))
            found = p;
        else
            for (const QString& e : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                if (e.compare(p, Qt::CaseInsensitive) == 0) { found = e; break; }
        if (found.isEmpty())
            return {};
        cur = dir.filePath(found);
    }
    return cur;
}

class tmappageschemehandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QUrl url = job->requestUrl();
        QString folder = QDir::cleanPath(gpagefolder);
        QString path = QDir::cleanPath(url.path(QUrl::FullyDecoded));
        QString file;
        if (!folder.isEmpty() && url.host() == "page") {
            // The closing "/" stops a sibling from matching: with folder "/d/page",
            // "/d/page2/a.js" is refused, while "/d/page/js/a.js" leaves "js" and "a.js" to
            // resolve.
            const QString prefix = folder.endsWith('/') ? folder : folder + '/';
            if (path.startsWith(prefix, Qt::CaseInsensitive))
                file = resolveinside(folder, path.mid(prefix.size()).split('/'));
        }
        QFileInfo fi(file);
        if (file.isEmpty() || !fi.isFile()) {
            vo::debuglog::error("map page scheme: request refused", url.toString(QUrl::RemoveQuery));
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        // Owned by the job, because reply reads the device after this method has returned.
        auto* f = new QFile(file, job);
        if (!f->open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        static const QMimeDatabase mimes;
        QByteArray mime = mimes.mimeTypeForFile(fi, QMimeDatabase::MatchExtension).name().toUtf8();
        // Set by hand so that scripts get a JavaScript type whatever the MIME database calls them.
        if (fi.suffix().compare("js", Qt::CaseInsensitive) == 0)
            mime = "text/javascript";
        job->reply(mime, f);
    }
};

} // namespace

void CreateGlobalCEFApp()
{
    if (gprofile)
        return;
    initpageresources();
    // An unregistered name gives back a scheme with an empty name, so this avoids registering
    // twice.
    if (QWebEngineUrlScheme::schemeByName(webmapscheme).name().isEmpty()) {
        QWebEngineUrlScheme scheme(webmapscheme);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    const QString store = vo::paths::cacheDir() + "/WebMap";
    vo::paths::ensureDir(store);
    gprofile = new QWebEngineProfile("VOWebMap");
    gprofile->setPersistentStoragePath(store + "/storage");
    gprofile->setCachePath(store + "/cache");
    // The profile does not take ownership of an installed handler; the parent given here ties its
    // life to the profile.
    gprofile->installUrlSchemeHandler(webmapscheme, new tmappageschemehandler(gprofile));
}

bool GlobalCEFAppCreated() { return gprofile != nullptr; }

QWebEngineProfile* GlobalCEFProfile()
{
    CreateGlobalCEFApp();
    return gprofile;
}

void setmappagefolder(const QString& folder) { gpagefolder = folder; }
QString mappagefolder() { return gpagefolder; }

QStringList webmappageresources()
{
    initpageresources();
    QStringList out;
    QDirIterator it(":/webmap/page", QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}
