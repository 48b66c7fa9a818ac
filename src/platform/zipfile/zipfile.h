#pragma once
// ZIP archives over libzip: read an archive from a file or from memory, list its
// entries, read an entry by name (case-insensitive, as server-named entries are),
// and write a new archive with deflate entries to a file or to memory.
// Nothing here throws; failures come back as false / empty with a message in
// error().

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace vo::zipfile {

struct ZipEntryInfo {
    QString name;
    qint64 size = 0;         // uncompressed size in bytes
    qint64 compressedSize = 0;
};

class ZipReader {
public:
    ZipReader();
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    bool openFile(const QString& fileName);
    bool openData(const QByteArray& archive);
    void close();
    bool isOpen() const;

    QList<ZipEntryInfo> entries() const;
    QStringList entryNames() const;
    int count() const;
    // Index of the entry of that name, compared without regard to case; -1 when none.
    int indexOf(const QString& name) const;
    bool contains(const QString& name) const { return indexOf(name) >= 0; }

    // Contents of an entry; ok (when given) tells a missing, damaged or too
    // large entry from an empty one. An entry whose declared size is above
    // maxSize is refused before anything is read; the rest is read in chunks, so
    // memory follows what the entry really holds, not what its header claims.
    // Callers pass the most they expect of that kind of entry.
    QByteArray read(const QString& name, bool* ok = nullptr, qint64 maxSize = defaultEntryLimit) const;
    QByteArray readAt(int index, bool* ok = nullptr, qint64 maxSize = defaultEntryLimit) const;
    // Writes the entry to a file, replacing it; false on any failure.
    bool extractTo(const QString& name, const QString& destFile, qint64 maxSize = defaultEntryLimit) const;

    // The largest entry read when the caller names no limit.
    static constexpr qint64 defaultEntryLimit = qint64(1) << 30;

    QString error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class ZipWriter {
public:
    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Entries are kept in the order added; a second entry of the same name
    // (case-insensitive) replaces the first.
    void addEntry(const QString& name, const QByteArray& data);
    bool addFile(const QString& name, const QString& sourceFile);
    int count() const;
    void clear();

    // Deflate level of the entries written from here on: 1 (fastest) to 9
    // (smallest); 0, the start value, leaves it to the library, which packs
    // hardest. Every level reads back the same.
    void setCompressionLevel(int level);
    int compressionLevel() const;

    // The archive as bytes; empty with error() set on failure.
    QByteArray toData();
    // Writes the archive to a file (replacing it); false on failure.
    bool writeFile(const QString& fileName);

    QString error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Convenience: the archive bytes of one entry.
QByteArray zipSingle(const QString& entryName, const QByteArray& data);

} // namespace vo::zipfile
