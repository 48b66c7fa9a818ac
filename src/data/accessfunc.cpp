/*
 * Deletes the entries directly inside a folder whose names match a mask, subfolders only on
 * request; exceptions are swallowed and nothing is reported.
 */
#include "data/accessfunc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void cleanupfiles(const QString& folder, const QString& mask, bool deletefolders)
{
    try {
        QDir dir(folder);
        if (!dir.exists())
            return;
        dir.setNameFilters({mask});
        dir.setFilter(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        const QFileInfoList entries = dir.entryInfoList();
        for (const QFileInfo& fi : entries) {
            // A linked folder counts as a file here, so its target is not emptied recursively.
            if (fi.isDir() && !fi.isSymLink()) {
                if (deletefolders)
                    QDir(fi.absoluteFilePath()).removeRecursively();
            } else {
                QFile::remove(fi.absoluteFilePath());
            }
        }
    } catch (...) {
    }
}
