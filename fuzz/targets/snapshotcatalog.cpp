// A snapshot catalogue (".vsc", a ZIP archive of pictures) as an operator
// loads it: the bytes are written as the archive and extracted into an image
// folder inside a scratch folder.
// Checks:
// - no fault;
// - nothing is written outside the image folder;
// - every name reported is a plain name of a file in the image folder.
#include "fuzzcheck.h"

#include "video/recorded/snapshotviewfrme.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // In memory: on a disk, making and removing the folders of every input
    // waits on the file system's journal.
    QTemporaryDir scratch(fuzz::scratchTemplate());
    FUZZ_CHECK(scratch.isValid(), "a scratch folder");
    const QString archive = scratch.filePath(QStringLiteral("in.vsc"));
    {
        QFile f(archive);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly), "the archive written");
        f.write(fuzz::bytes(data, size));
    }
    const QString folder = scratch.filePath(QStringLiteral("images"));
    FUZZ_CHECK(QDir().mkpath(folder), "the image folder");
    QStringList names;
    Tsnapshotviewframe::extractcatalog(archive, folder, names);
    QDirIterator all(scratch.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QString path = all.next();
        FUZZ_CHECK(path == archive || path == folder || QFileInfo(path).absolutePath() == QDir(folder).absolutePath(),
                   "nothing outside the image folder");
        FUZZ_CHECK(!QFileInfo(path).isDir() || path == folder, "no folder made");
    }
    for (const QString& n : names) {
        FUZZ_CHECK(!n.contains(QLatin1Char('/')) && !n.contains(QLatin1Char('\\')), "a plain name");
        FUZZ_CHECK(QFileInfo::exists(folder + QLatin1Char('/') + n), "a reported file exists");
    }
    return 0;
}
