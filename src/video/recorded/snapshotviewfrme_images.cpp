// The scanner's pictures and catalogues: each picture a JPEG whose EXIF
// comment carries its record; a catalogue a ZIP archive of the pictures.

#include "video/recorded/snapshotviewfrme.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/strfunc_dates.h"
#include "platform/exif/exiffile.h"
#include "platform/zipfile/zipfile.h"
#include "video/engine/videofunc_snapshot.h"

#include <QApplication>
#include <QBuffer>
#include <QCollator>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

// Makes the asset name usable inside a file name: "Van 1/2" becomes "Van 1_2", so a separator in
// it cannot turn into a folder of the proposed path.
QString Tsnapshotviewframe::safeassetname() const
{
    QString name = fassetname;
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 32)
            c = QLatin1Char('_');
    return name;
}

// Packs the pictures into a temporary archive in the image folder first and asks for the
// destination afterwards, so the dialog does not appear when there is nothing to save or the
// archive cannot be written.
void Tsnapshotviewframe::SaveImageCatalog1Click()
{
    guarded("SaveImageCatalog1Click", [&] {
        if (scanning() || fsavefolder.isEmpty())
            return;
        const QString tmp = fsavefolder + QStringLiteral("/tmp") + ftag + QStringLiteral(".zip");
        // A leftover of an earlier run under the same tag must not be mistaken for the new
        // archive.
        QFile::remove(tmp);
        // Removes the temporary file on every way out of the lambda, a cancel or an exception
        // included. After a successful rename nothing is left at that path and the removal has no
        // effect.
        const struct tmpremover {
            QString file;
            ~tmpremover() { QFile::remove(file); }
        } removetmp{tmp};
        vo::zipfile::ZipWriter zip;
        // The pattern takes in hidden pictures but not the temporary archive, which ends in .zip.
        const QStringList files = QDir(fsavefolder).entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden);
        for (const QString& f : files)
            zip.addFile(f, fsavefolder + QLatin1Char('/') + f);
        if (zip.count() == 0)
            return;
        if (!zip.writeFile(tmp)) {
            logfaults(QStringLiteral("Tsnapshotviewframe.SaveImageCatalog1Click : ") + zip.error());
            return;
        }
        const auto stamp = [](std::uint32_t t) {
            return TDateTimeToDateTime(GetLocalTime(int2date(t))).toString(QStringLiteral("yyyyMMddhhmm"));
        };
        const QString proposed = QStringLiteral("Snapshot_") + safeassetname() + QLatin1Char('_') +
                                 stamp(fsnapshotrequestinfo.limitstarttime) + QStringLiteral("_to_") +
                                 stamp(fsnapshotrequestinfo.limitendtime) + QStringLiteral(".vsc");
        // Asks again after a failed save, until a save succeeds or the user cancels; the temporary
        // archive survives the failed tries, so it is not packed again.
        for (;;) {
            const QString folder = optionsifcreated() ? options().videosavefolder : QString();
            const QString chosen =
                fsavecatalogdialog
                    ? fsavecatalogdialog(folder, proposed)
                    : QFileDialog::getSaveFileName(this, QString(), QDir(folder).filePath(proposed),
                                                   QStringLiteral("Velmora Snapshot Catalog (*.vsc)"));
            if (chosen.isEmpty())
                return;
            QString target = chosen;
            // "trip" becomes "trip.vsc", while a name that already has a suffix, such as
            // "trip.zip", is kept.
            if (QFileInfo(target).suffix().isEmpty())
                target += QStringLiteral(".vsc");
            const QString dir = QFileInfo(target).absolutePath();
            // The folder is remembered before the save is tried, so the next round of the loop
            // opens where the user last was.
            if (optionsifcreated() && dir.compare(folder, Qt::CaseInsensitive) != 0) {
                options().videosavefolder = dir;
                options().save(QStringLiteral("videosavefolder"));
            }
            // QFile::rename and QFile::copy do not overwrite, so an existing target has to go
            // first.
            QFile::remove(target);
            // If the file cannot be moved, it is copied and the temporary one deleted.
            if (QFile::rename(tmp, target) || (QFile::copy(tmp, target) && QFile::remove(tmp)))
                return;
            popup(nctinfo, QStringLiteral("Unable to Save Snapshot Image Catalog"));
        }
    });
}

void Tsnapshotviewframe::LoadImageCatalog1Click()
{
    guarded("LoadImageCatalog1Click", [&] {
        if (scanning())
            return;
        // The folder last used for opening is preferred; the save folder stands in when that one
        // is empty.
        QString folder = optionsifcreated() ? options().getfolder(QStringLiteral("OpenVideoFiles")) : QString();
        if (folder.isEmpty() && optionsifcreated())
            folder = options().videosavefolder;
        const QString chosen = fopencatalogdialog ? fopencatalogdialog(folder)
                                                  : QFileDialog::getOpenFileName(
                                                        this, QString(), folder,
                                                        QStringLiteral("Velmora Snapshot Catalog (*.vsc)"));
        if (chosen.isEmpty())
            return;
        const QString dir = QFileInfo(chosen).absolutePath();
        if (optionsifcreated() && dir.compare(folder, Qt::CaseInsensitive) != 0)
            options().savefolder(QStringLiteral("OpenVideoFiles"), dir);
        LoadSnapshotCatalog(chosen);
    });
}

// Replaces the pictures on show with those of a catalogue. The old images and snapshots are
// cleared before extraction, because the new files go into the same folder. A failed extraction is
// logged, and whatever was unpacked before the failure is still listed.
void Tsnapshotviewframe::LoadSnapshotCatalog(const QString& catalogfile)
{
    guarded("LoadSnapshotCatalog", [&] {
        if (scanning() || fsavefolder.isEmpty())
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Restores the cursor on return and on an exception alike; override cursors stack, so one
        // left behind would keep the wait cursor showing.
        const struct cursorrestore {
            ~cursorrestore() { QApplication::restoreOverrideCursor(); }
        } restore;
        clearimages();
        snapshotrequestengine->ClearSnapshots();
        QStringList names;
        QString error;
        if (!extractcatalog(catalogfile, fsavefolder, names, &error))
            logfaults(QStringLiteral("Tsnapshotviewframe.LoadSnapshotCatalog : ") + error);
        // The archive's own order is not relied on: names are sorted without regard to case.
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        QStringList files;
        files.reserve(names.size());
        for (const QString& n : std::as_const(names))
            files << fsavefolder + QLatin1Char('/') + n;
        fimages->addlist(files);
        // A single picture is selected at once and its map marker updated; with none or several,
        // nothing is selected here.
        if (fimages->rowCount() == 1) {
            selectindex(0);
            updatemapmarker();
        }
    });
}
