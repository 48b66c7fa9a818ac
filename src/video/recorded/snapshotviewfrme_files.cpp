// The scanner's files without its window: a picture written as JPEG with its
// record in the EXIF comment, the record read back, a catalogue extracted.

#include "video/recorded/snapshotviewfrme.h"

#include "data/faultlog.h"
#include "platform/exif/exiffile.h"
#include "platform/zipfile/zipfile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

namespace {

// Applied twice in extractcatalog: to the size an entry declares, and as the cap handed to readAt
// while it is unpacked.
constexpr qint64 kSnapCatalogEntryLimit = qint64(16) * 1024 * 1024;

// The plain name of a catalogue entry, empty when the entry would land
// anywhere but directly in the image folder.
QString snapcatalogentryname(const QString& entry)
{
    // Separators, colons and the two dot names are refused rather than repaired: "a/b.jpg" gives
    // an empty string, "b.jpg" comes back unchanged.
    if (entry.isEmpty() || entry.contains(QLatin1Char('\\')) || entry.contains(QLatin1Char('/')) ||
        entry.contains(QLatin1Char(':')) || entry == QLatin1String(".") || entry == QLatin1String(".."))
        return QString();
    // Control characters, codes 0 to 31, refuse the whole name as well.
    for (const QChar c : entry)
        if (c.unicode() < 32)
            return QString();
    return entry;
}

} // namespace

// Encodes and tags the picture in memory before the file is opened, so a failure in either step
// leaves an existing file of that name untouched. The error pointer may be null.
bool Tsnapshotviewframe::writesnapshotimage(const QImage& picture, const QString& info, const QString& name,
                                            QString* error)
{
    QByteArray jpeg;
    {
        // The inner scope ends the buffer's life before the bytes it wrote to are read below.
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "JPG", 90)) {
            if (error)
                *error = QStringLiteral("Unable to encode the picture");
            return false;
        }
    }
    vo::exif::atags tags;
    tags.xpauthor = vo::exif::utf16le(QStringLiteral("Velmora Video Tracking"));
    tags.xpcomment = vo::exif::utf16le(info);
    const std::optional<QByteArray> tagged = vo::exif::writetags(jpeg, tags, error);
    if (!tagged)
        return false;
    QFile f(name);
    // A short write counts as a failure, just like a file that cannot be opened.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(*tagged) != tagged->size()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

// A missing or unopenable file gives a default record without a log line; faults in the content
// are logged by readimagerecorddata.
asnapshotpositionrecord Tsnapshotviewframe::readimagerecord(const QString& file)
{
    QFile f(file);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return asnapshotpositionrecord{};
    return readimagerecorddata(f.readAll());
}

// Unreadable tags and a comment that does not parse both end in a default record, so the caller
// sees no exception from the parsing.
asnapshotpositionrecord Tsnapshotviewframe::readimagerecorddata(const QByteArray& picture)
{
    QString error;
    const std::optional<vo::exif::atags> tags = vo::exif::readtags(picture, &error);
    if (!tags) {
        logfaults(QStringLiteral("Tsnapshotviewframe.readimagerecord : ") + error);
        return asnapshotpositionrecord{};
    }
    try {
        return txt2snapposition(vo::exif::commenttext(*tags));
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tsnapshotviewframe.readimagerecord : ") + QString::fromUtf8(e.what()), &e);
    }
    return asnapshotpositionrecord{};
}

// Returns false when the archive cannot be opened or at the first entry that fails to read or
// write. Names already added stay in the list, and LoadSnapshotCatalog still shows them. Skipped
// or refused entries are logged and do not make the result false.
bool Tsnapshotviewframe::extractcatalog(const QString& catalogfile, const QString& folder, QStringList& names,
                                        QString* error, qint64 totallimit, int countlimit)
{
    vo::zipfile::ZipReader zip;
    if (!zip.openFile(catalogfile)) {
        if (error)
            *error = zip.error();
        return false;
    }
    bool ok = true;
    // A catalogue is outside input: what it may write is bounded as a whole too.
    qint64 total = 0;
    int written = 0;
    const QList<vo::zipfile::ZipEntryInfo> entries = zip.entries();
    for (int i = 0; i < entries.size(); ++i) {
        const QString name = snapcatalogentryname(entries.at(i).name);
        if (name.isEmpty() || entries.at(i).size > kSnapCatalogEntryLimit) {
            logfaults(QStringLiteral("Tsnapshotviewframe.LoadSnapshotCatalog : Entry skipped ") + entries.at(i).name);
            continue;
        }
        // Tested before unpacking, with the declared size; a negative one counts as 0. With a
        // limit of 100, 90 bytes written and 20 declared, 110 is too much and the loop ends, even
        // if a later entry would fit.
        if (written >= countlimit || total + qMax<qint64>(entries.at(i).size, 0) > totallimit) {
            logfaults(QStringLiteral("Tsnapshotviewframe.LoadSnapshotCatalog : Catalogue too large, %1 of %2 entries "
                                     "refused from ")
                          .arg(entries.size() - i)
                          .arg(entries.size()) +
                      entries.at(i).name);
            break;
        }
        const QString target = folder + QLatin1Char('/') + name;
        // Never write through a link left in the folder.
        if (QFileInfo(target).isSymLink())
            QFile::remove(target);
        bool read = false;
        const QByteArray bytes = zip.readAt(i, &read, kSnapCatalogEntryLimit);
        QFile f(target);
        if (!read || !f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
            if (error)
                *error = read ? f.errorString() : zip.error();
            ok = false;
            break;
        }
        // The running total grows by the bytes really unpacked, not by the declared size.
        total += bytes.size();
        ++written;
        // A name repeated, or differing just in case, is written again and counted again but
        // listed once, so the view gets no double row.
        if (!names.contains(name, Qt::CaseInsensitive))
            names << name;
    }
    return ok;
}

