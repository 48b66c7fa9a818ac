// The ZIP reader, which data packages, position files and zipped texts go
// through. The input is the archive.
// Checks:
// - opening and reading any archive is without fault;
// - each entry's name is found again by indexOf (without regard to case);
// - an entry read with ok holds its declared uncompressed size;
// - the entries read are written by the ZIP writer and read back the same.
// An archive that declares an entry far larger than itself (kept in the
// corpus) is only required to be read without fault here.
#include "fuzzcheck.h"

#include "platform/zipfile/zipfile.h"

#include <QSet>

using namespace vo::zipfile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ZipReader zip;
    if (!zip.openData(fuzz::bytes(data, size)))
        return 0;
    const QList<ZipEntryInfo> entries = zip.entries();
    FUZZ_CHECK(entries.size() == zip.count(), "one description per entry");
    ZipWriter writer;
    QList<QPair<QString, QByteArray>> good;
    QSet<QString> names;
    for (int i = 0; i < entries.size() && i < 64; ++i) {
        const int at = zip.indexOf(entries[i].name);
        FUZZ_CHECK(at >= 0 && entries[at].name.compare(entries[i].name, Qt::CaseInsensitive) == 0,
                   "an entry is found by its name");
        bool ok = false;
        const QByteArray bytes = zip.readAt(i, &ok);
        if (!ok)
            continue;
        FUZZ_CHECK(bytes.size() == entries[i].size, "an entry read holds its declared size");
        const QString key = entries[i].name.toLower();
        if (entries[i].name.isEmpty() || names.contains(key))
            continue;
        names.insert(key);
        good.append({entries[i].name, bytes});
        writer.addEntry(entries[i].name, bytes);
    }
    if (good.isEmpty())
        return 0;
    const QByteArray again = writer.toData();
    FUZZ_CHECK(!again.isEmpty(), "the writer takes what the reader read");
    ZipReader back;
    FUZZ_CHECK(back.openData(again), "the written archive opens");
    for (const auto& [name, bytes] : good) {
        bool ok = false;
        FUZZ_CHECK(back.read(name, &ok) == bytes && ok, "the entry reads back the same");
    }
    return 0;
}
