#pragma once
// What a fuzz target uses besides the library headers: a check that stops the
// process (libFuzzer keeps the input that made it fail; the corpus driver names
// the file), and the input as Qt types.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#define FUZZ_CHECK(cond, what)                                                                     \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "fuzz check failed: %s (%s) at %s:%d\n", (what), #cond, __FILE__, \
                         __LINE__);                                                                \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzz {

inline QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input read as UTF-16 little-endian code units (an odd last byte is
// dropped), so every text a caller could hold can be reached.
inline QString utf16(const std::uint8_t* data, std::size_t size)
{
    QString s;
    s.reserve(static_cast<qsizetype>(size / 2));
    for (std::size_t i = 0; i + 1 < size; i += 2)
        s.append(QChar(static_cast<char16_t>(data[i] | (data[i + 1] << 8))));
    return s;
}

// Where a target keeps its scratch files: memory-backed when the system has
// such a folder, so the syncs of every write cost nothing.
inline QString scratchTemplate()
{
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/vo-fuzz-XXXXXX")
                                                     : QDir::tempPath() + QStringLiteral("/vo-fuzz-XXXXXX");
}

// A scratch folder for the whole process, held by an object that is never
// destroyed (to stay clear of the application's end): removed when the process
// exits instead, so that runs do not leave their folders behind in memory.
class ProcessScratch : public QTemporaryDir
{
public:
    ProcessScratch() : QTemporaryDir(scratchTemplate())
    {
        static std::vector<ProcessScratch*> all;
        if (all.empty())
            std::atexit([] {
                for (ProcessScratch* d : all)
                    d->remove();
            });
        all.push_back(this);
    }
};

} // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
