/*
 * Builds folder paths from the XDG environment variables or, once setRoot() has given one, from a
 * single root, and creates folders on request. The path functions share g_root under g_lock and
 * look at it anew in each call, so a changed root counts from the next call on.
 */
#include "platform/paths/apppaths.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <sys/stat.h>

#include <cerrno>

namespace vo::paths {
namespace {

QMutex g_lock;
QString g_root;

QString xdg(const char* var, const char* fallbackUnderHome)
{
    // A relative value is ignored like an empty one: with XDG_DATA_HOME=data the answer is
    // .local/share under the home folder.
    const QByteArray v = qgetenv(var);
    if (!v.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(v)))
        return QDir::cleanPath(QString::fromLocal8Bit(v));
    return QDir::cleanPath(QDir::homePath() + "/" + fallbackUnderHome);
}

QString base(const char* sub, const char* var, const char* fallback)
{
    QMutexLocker lock(&g_lock);
    if (!g_root.isEmpty())
        return g_root + "/" + sub;
    return xdg(var, fallback);
}

} // namespace

QString dataHome() { return base("data", "XDG_DATA_HOME", ".local/share"); }
QString configDir() { return base("config", "XDG_CONFIG_HOME", ".config") + "/" + kAppFolder; }
QString stateDir() { return base("state", "XDG_STATE_HOME", ".local/state") + "/" + kAppFolder; }
QString dataDir() { return dataHome() + "/" + kAppFolder; }
QString cacheDir() { return base("cache", "XDG_CACHE_HOME", ".cache") + "/" + kAppFolder; }

QString runtimeDir()
{
    {
        // The lock ends with this block because cacheDir() below takes it again, and a plain
        // QMutex locked twice by one thread blocks for ever.
        QMutexLocker lock(&g_lock);
        if (!g_root.isEmpty())
            return g_root + "/runtime";
    }
    const QByteArray v = qgetenv("XDG_RUNTIME_DIR");
    if (!v.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(v));
    return cacheDir() + "/runtime";
}

void setRoot(const QString& r)
{
    QMutexLocker lock(&g_lock);
    g_root = r.isEmpty() ? QString() : QDir::cleanPath(r);
}

QString root()
{
    QMutexLocker lock(&g_lock);
    return g_root;
}

bool ensureDir(const QString& path) { return QDir().mkpath(path); }

bool ensurePrivateDir(const QString& path, bool tighten)
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // The missing folders, outermost first.
    QStringList missing;
    // Climbs to the first folder that exists: with /a present, /a/b/c leaves /a/b and /a/b/c to be
    // made.
    for (QString at = clean; !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    for (const QString& folder : missing) {
        const QByteArray native = QFile::encodeName(folder);
        // mkdir's mode is cut by the umask; the chmod after it is not.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        ::chmod(native.constData(), 0700);
    }
    // mkdir also answers EEXIST when a file has that name, so the end result is checked here.
    const QFileInfo info(clean);
    if (!info.isDir())
        return false;
    if (tighten && missing.isEmpty())
        ::chmod(QFile::encodeName(clean).constData(), 0700);
    return true;
}

} // namespace vo::paths
