/*
 * Deletes files by wildcard, trims path separators and maps Windows folder ids to folders of this
 * platform. The clean-up turns backslashes into slashes before it opens the folder, and the id
 * lookup picks a path first and creates it only on request.
 */
#include "foundation/filefunc.h"

#include "platform/paths/apppaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString stripTrailingSeparators(QString folder)
{
    // The size test leaves at least one character, so "/" stays as it is while "a//" becomes "a".
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    return folder;
}

void cleanupfiles(const QString& folder, const QString& mask, bool withfolders)
{
    try {
        QString f = folder;
        f.replace(QLatin1Char('\\'), QLatin1Char('/'));
        QDir dir(stripTrailingSeparators(f));
        if (!dir.exists())
            return;
        const QFileInfoList entries =
            dir.entryInfoList({mask}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& fi : entries) {
            // isDir() follows links, so a link to a folder goes to the branch below, which removes
            // the link and leaves its target alone.
            if (fi.isDir() && !fi.isSymLink()) {
                if (withfolders && !QDir(fi.absoluteFilePath()).removeRecursively())
                    return;
            } else if (fi.isFile() || fi.isSymLink()) {
                if (!QFile::remove(fi.absoluteFilePath()))
                    return;
            }
        }
    } catch (...) {
    }
}

QString GetSpecialFolder(int csidl, bool create)
{
    QString path;
    switch (csidl) {
    case CSIDL_PERSONAL:
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
    case CSIDL_COMMON_APPDATA:
    case CSIDL_COMMON_DOCUMENTS:
        path = vo::paths::dataHome();
        break;
    default:
        return {};
    }
    if (create)
        vo::paths::ensureDir(path);
    return path;
}
