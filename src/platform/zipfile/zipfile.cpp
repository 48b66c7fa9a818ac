/*
 * Reads and writes ZIP archives through libzip, with the whole archive in memory. On the reading
 * side openFile loads the bytes and hands them to openData, and read and extractTo both end in
 * readAt, which checks sizes and damage. The writer merely collects entries until toData builds
 * the archive, which writeFile then stores. Failures return false or empty data and leave a
 * message; success does not clear an older one, so error() tells something only right after a
 * failure.
 */
#include "platform/zipfile/zipfile.h"

#include <QFile>
#include <QSaveFile>

#include <zip.h>

#include <algorithm>
#include <limits>

namespace vo::zipfile {

namespace {

QString libzipError(zip_error_t* err)
{
    return QString::fromUtf8(zip_error_strerror(err));
}

QString archiveError(zip_t* za)
{
    return za ? QString::fromUtf8(zip_strerror(za)) : QStringLiteral("no archive");
}

// Replaces fileName with data in one step; false with error set on failure.
bool writeWhole(const QString& fileName, const QByteArray& data, QString& error)
{
    QSaveFile out(fileName);
    // QSaveFile writes to a temporary file and renames it on commit, so a failure at any of these
    // steps leaves the old file as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        error = QStringLiteral("Cannot write ") + fileName + QStringLiteral(": ") + out.errorString();
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- reader

struct ZipReader::Impl {
    // Null means closed; the other methods test this before they call libzip.
    zip_t* archive = nullptr;
    QByteArray data;  // keeps the memory of an archive opened from bytes alive
    // Mutable because the const read methods also record why they failed.
    mutable QString error;
};

ZipReader::ZipReader() : d(std::make_unique<Impl>()) {}
ZipReader::~ZipReader() { close(); }

void ZipReader::close()
{
    if (d->archive) {
        // Frees the archive without writing anything. It must come before the bytes are cleared,
        // since the archive still points into them.
        zip_discard(d->archive);
        d->archive = nullptr;
    }
    d->data.clear();
}

bool ZipReader::isOpen() const { return d->archive != nullptr; }

bool ZipReader::openFile(const QString& fileName)
{
    // Closes first, so after a failed open the reader is closed and does not still show the
    // previous archive.
    close();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        d->error = QStringLiteral("Cannot open archive ") + fileName + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return openData(f.readAll());
}

bool ZipReader::openData(const QByteArray& archive)
{
    close();
    if (archive.isEmpty()) {
        d->error = QStringLiteral("Invalid ZIP archive: no data");
        return false;
    }
    // The source below refers to these bytes without copying them, so they must not change while
    // the archive is open. The 0 passed with them tells libzip not to free them.
    d->data = archive;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(d->data.constData(),
                                                 static_cast<zip_uint64_t>(d->data.size()), 0, &err);
    if (!src) {
        d->error = libzipError(&err);
        zip_error_fini(&err);
        d->data.clear();
        return false;
    }
    // ZIP_CHECKCONS makes libzip compare the directory with the entry headers and refuse an
    // archive where they disagree.
    d->archive = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!d->archive) {
        // The archive takes over the source only when opening succeeds; after a failure it must be
        // freed here.
        zip_source_free(src);
        d->error = QStringLiteral("Invalid ZIP archive: ") + libzipError(&err);
        zip_error_fini(&err);
        d->data.clear();
        return false;
    }
    zip_error_fini(&err);
    return true;
}

int ZipReader::count() const
{
    if (!d->archive)
        return 0;
    const zip_int64_t n = zip_get_num_entries(d->archive, 0);
    return n < 0 ? 0 : static_cast<int>(n);
}

QList<ZipEntryInfo> ZipReader::entries() const
{
    QList<ZipEntryInfo> list;
    const int n = count();
    for (int i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // An entry that cannot be described is left out, so a position in this list is not
        // necessarily the index readAt expects; indexOf gives that one.
        if (zip_stat_index(d->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &st) != 0)
            continue;
        ZipEntryInfo e;
        e.name = QString::fromUtf8(st.name);
        // libzip marks which fields it filled in; an unknown size is reported as 0.
        e.size = (st.valid & ZIP_STAT_SIZE) ? static_cast<qint64>(st.size) : 0;
        e.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? static_cast<qint64>(st.comp_size) : 0;
        list.append(e);
    }
    return list;
}

QStringList ZipReader::entryNames() const
{
    QStringList names;
    for (const ZipEntryInfo& e : entries())
        names.append(e.name);
    return names;
}

int ZipReader::indexOf(const QString& name) const
{
    const int n = count();
    for (int i = 0; i < n; ++i) {
        const char* nm = zip_get_name(d->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        // Ignores case, and the first match wins when names differ only in case.
        if (nm && QString::fromUtf8(nm).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QByteArray ZipReader::readAt(int index, bool* ok, qint64 maxSize) const
{
    // Set to false up front so that each early return reports failure. Callers need the flag
    // because an empty entry also gives empty data.
    if (ok)
        *ok = false;
    if (!d->archive || index < 0 || index >= count()) {
        d->error = QStringLiteral("No such entry");
        return {};
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(d->archive, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        d->error = archiveError(d->archive);
        return {};
    }
    // A negative maximum becomes 0, which admits only empty entries, and the upper bound is
    // 1073741823 bytes whatever the caller asks for.
    const qint64 limit = std::clamp<qint64>(maxSize, 0, std::numeric_limits<int>::max() / 2);
    if (st.size > static_cast<zip_uint64_t>(limit)) {
        d->error = QStringLiteral("Entry too large: ") + QString::number(st.size) + QStringLiteral(" bytes declared, ") +
                   QString::number(limit) + QStringLiteral(" allowed");
        return {};
    }
    zip_file_t* zf = zip_fopen_index(d->archive, static_cast<zip_uint64_t>(index), 0);
    if (!zf) {
        d->error = archiveError(d->archive);
        return {};
    }
    // The declared size is only a claim of the archive: grow with the data.
    const qsizetype declared = static_cast<qsizetype>(st.size);
    constexpr qsizetype chunk = 256 * 1024;
    QByteArray out;
    // An entry that declares 1 GB reserves only 256 KiB at first; more memory is taken only as
    // data really arrives.
    out.reserve(std::min(declared, chunk));
    char buffer[16 * 1024];
    for (;;) {
        const zip_int64_t r = zip_fread(zf, buffer, sizeof buffer);
        if (r < 0) {
            d->error = QString::fromUtf8(zip_file_strerror(zf));
            zip_fclose(zf);
            return {};
        }
        if (r == 0)
            break;
        // Stops as soon as the data outgrows the declared size, which has already been checked
        // against the limit, so the limit holds for the real data too.
        if (out.size() + r > declared) {
            zip_fclose(zf);
            d->error = QStringLiteral("Damaged entry");
            return {};
        }
        out.append(buffer, static_cast<qsizetype>(r));
    }
    // A CRC or size mismatch shows when the entry is closed.
    const int closed = zip_fclose(zf);
    // Catches the opposite case as well, an entry that ends before its declared size.
    if (out.size() != declared || closed != 0) {
        d->error = QStringLiteral("Damaged entry");
        return {};
    }
    if (ok)
        *ok = true;
    return out;
}

QByteArray ZipReader::read(const QString& name, bool* ok, qint64 maxSize) const
{
    const int i = indexOf(name);
    if (i < 0) {
        if (ok)
            *ok = false;
        d->error = QStringLiteral("No entry ") + name;
        return {};
    }
    return readAt(i, ok, maxSize);
}

bool ZipReader::extractTo(const QString& name, const QString& destFile, qint64 maxSize) const
{
    bool ok = false;
    const QByteArray data = read(name, &ok, maxSize);
    // The destination is touched only after the entry has been read and checked completely.
    return ok && writeWhole(destFile, data, d->error);
}

QString ZipReader::error() const { return d->error; }

// ---------------------------------------------------------------- writer

struct ZipWriter::Impl {
    QList<QPair<QString, QByteArray>> entries;
    QString error;
    // For deflate, libzip takes 0 as its default level, not as "no compression".
    int level = 0;
};

ZipWriter::ZipWriter() : d(std::make_unique<Impl>()) {}
ZipWriter::~ZipWriter() = default;

void ZipWriter::addEntry(const QString& name, const QByteArray& data)
{
    for (auto& e : d->entries) {
        // Names are unique without regard to case, matching the reader's lookup. The replacement
        // keeps the old position but takes the new spelling and data.
        if (e.first.compare(name, Qt::CaseInsensitive) == 0) {
            e = {name, data};
            return;
        }
    }
    d->entries.append({name, data});
}

bool ZipWriter::addFile(const QString& name, const QString& sourceFile)
{
    QFile f(sourceFile);
    if (!f.open(QIODevice::ReadOnly)) {
        d->error = QStringLiteral("Cannot read ") + sourceFile + QStringLiteral(": ") + f.errorString();
        return false;
    }
    // The contents are read now, so later changes to the source file do not reach the archive.
    addEntry(name, f.readAll());
    return true;
}

int ZipWriter::count() const { return static_cast<int>(d->entries.size()); }
void ZipWriter::clear() { d->entries.clear(); }
void ZipWriter::setCompressionLevel(int level) { d->level = std::clamp(level, 0, 9); }
int ZipWriter::compressionLevel() const { return d->level; }

QByteArray ZipWriter::toData()
{
    if (d->entries.isEmpty()) {
        // libzip writes nothing for an archive without entries; the format's empty
        // archive is the end-of-central-directory record alone.
        QByteArray empty(22, '\0');
        // The signature is followed by 18 zero bytes: no entries, no directory and no comment.
        empty[0] = 'P';
        empty[1] = 'K';
        empty[2] = 5;
        empty[3] = 6;
        return empty;
    }
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!mem) {
        d->error = libzipError(&err);
        zip_error_fini(&err);
        return {};
    }
    zip_t* za = zip_open_from_source(mem, ZIP_TRUNCATE, &err);
    if (!za) {
        d->error = libzipError(&err);
        zip_error_fini(&err);
        zip_source_free(mem);
        return {};
    }
    // Closing or discarding the archive releases one reference to the memory source; this extra
    // one is why each later path frees it once more.
    zip_source_keep(mem);  // read back after the archive is closed
    zip_error_fini(&err);

    bool failed = false;
    for (const auto& e : d->entries) {
        // The buffer must live until zip_close; the entry list does.
        zip_source_t* s = zip_source_buffer(za, e.second.isEmpty() ? "" : e.second.constData(),
                                            static_cast<zip_uint64_t>(e.second.size()), 0);
        if (!s) {
            failed = true;
            break;
        }
        const QByteArray name = e.first.toUtf8();
        const zip_int64_t idx = zip_file_add(za, name.constData(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            // A source belongs to the archive only once it has been added, so a rejected one is
            // freed here.
            zip_source_free(s);
            failed = true;
            break;
        }
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(d->level));
    }
    if (failed) {
        // The message lives in the archive and must be copied before the discard.
        d->error = archiveError(za);
        zip_discard(za);
        zip_source_free(mem);
        return {};
    }
    // Compression and writing happen here, not in the loop above. A failed close leaves the
    // archive allocated, so it still has to be discarded.
    if (zip_close(za) != 0) {
        d->error = archiveError(za);
        zip_discard(za);
        zip_source_free(mem);
        return {};
    }

    QByteArray out;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(mem, &st) == 0 && zip_source_open(mem) == 0) {
        out.resize(static_cast<qsizetype>(st.size));
        const zip_int64_t r = zip_source_read(mem, out.data(), st.size);
        zip_source_close(mem);
        // A short read counts as failure, so a truncated archive is never returned.
        if (r < 0 || static_cast<zip_uint64_t>(r) != st.size) {
            d->error = QStringLiteral("Cannot read archive from memory");
            out.clear();
        }
    } else {
        d->error = QStringLiteral("Cannot read archive from memory");
    }
    zip_source_free(mem);
    return out;
}

bool ZipWriter::writeFile(const QString& fileName)
{
    const QByteArray data = toData();
    // Empty data can only mean failure, as even an archive without entries has 22 bytes.
    return !data.isEmpty() && writeWhole(fileName, data, d->error);
}

QString ZipWriter::error() const { return d->error; }

// The writer and its message are gone on return, so an empty result is the only sign of failure.
QByteArray zipSingle(const QString& entryName, const QByteArray& data)
{
    ZipWriter w;
    w.addEntry(entryName, data);
    return w.toData();
}

} // namespace vo::zipfile
