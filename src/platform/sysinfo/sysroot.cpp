/*
 * Maps absolute system paths to paths under one process-wide prefix and reads them, holding the
 * mutex only while the prefix is copied or replaced, not during file access.
 */
#include "platform/sysinfo/sysroot.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace vo::sysinfo {
namespace {
QMutex g_lock;
QString g_root;
} // namespace

void setRoot(const QString& r)
{
    QMutexLocker lock(&g_lock);
    // cleanPath drops a trailing slash, so "/tmp/fake/" and "/proc" join as "/tmp/fake/proc".
    g_root = r.isEmpty() ? QString() : QDir::cleanPath(r);
}

QString root()
{
    QMutexLocker lock(&g_lock);
    return g_root;
}

QString systemPath(const QString& absolutePath)
{
    const QString r = root();
    return r.isEmpty() ? absolutePath : r + absolutePath;
}

QByteArray readSystemFile(const QString& absolutePath)
{
    QFile f(systemPath(absolutePath));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString readSystemLine(const QString& absolutePath)
{
    const QByteArray all = readSystemFile(absolutePath);
    const qsizetype nl = all.indexOf('\n');
    return QString::fromUtf8(nl < 0 ? all : all.left(nl)).trimmed();
}

} // namespace vo::sysinfo
