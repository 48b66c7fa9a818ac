#pragma once
// How a report target reads workbooks. The program reads every workbook in a
// child process of its own, which copies the whole sanitized fuzzing process:
// a child's memory faults are the child's, and its coverage is lost with it.
// So a target runs the reader's own side in this process on every workbook,
// where the sanitizer watches the reader's code and libFuzzer sees which of
// the project's own edges it reached (the library has none to see), and
// reads a share of them again as the program does, through the child
// (isolatedshare), so that road stays proved too.
// Copying the process costs in proportion to its resident memory, and most of
// that is the sanitizer's quarantine of freed memory (256 MB by default). A
// target that reads workbooks keeps a smaller one: 16 MB still holds what
// some hundred inputs free, so a use after free within an input is caught as
// before. ASAN_OPTIONS still decides when it names a size.
// The workbook library is not built with the sanitizer; what the sanitizer
// sees of it is its calls into the C library. One of them is a known fault of
// the library that the child process exists for (a crafted file makes it
// convert characters from before a buffer on its stack, kept in the corpus):
// the character conversion's own report is left out here, so the target can
// go on past it, and a child that meets it does not spend a symbolizer run of
// a tenth of a second on a report nobody reads. Every other call of the
// library is still checked.
// The library also loses memory of its own on some broken files (a refused
// file keeps a 64 KB buffer, kept in the corpus), which no handle can give
// back; the program reads in the child, whose memory goes with it, so leaks
// whose allocation passes through the library are left out too. A leak of
// the project's own code is still a finding.

#include "fuzzcheck.h"

#include "reports/reportpackage.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VO_FUZZ_ASAN 1
#endif
#endif
#ifdef VO_FUZZ_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace fuzz {

// The child may take 1 GB beyond the program; some broken files make the
// library take memory without end until that limit stops it, and so must a
// read in this process be stopped. Under the sanitizer (whose shadow memory
// leaves no room for an address-space limit) the library's allocations fail
// once the read holds 128 MB, which keeps the fuzzing process under its own
// limit; without it the address space is limited as the child's is.
struct readbudget
{
    static constexpr std::size_t sanitized = std::size_t(128) << 20;
    static inline bool active = false;
    static inline bool exceeded = false;
    static inline std::size_t start = 0;
};

inline bool workbooksignature(const QByteArray& head)
{
    static const QByteArray signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    return head.startsWith(signature);
}

// The inputs read again through the child: the first with the compound
// document signature and the first without it of each process, then one in
// 32 by their bytes, so that an input fails the same way when it runs alone.
inline bool isolatedshare(const QByteArray& input)
{
    static bool signedseen = false, unsignedseen = false;
    bool& seen = workbooksignature(input) ? signedseen : unsignedseen;
    if (!seen) {
        seen = true;
        return true;
    }
    std::uint32_t h = 2166136261u; // FNV-1a
    for (const char c : input)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return (h & 31u) == 0;
}

// A workbook read as the reader child reads it, but in this process.
struct sheet
{
    bool read = false;
    treportcells cells;
    int columns = 0;
    QString error;
};

inline QString toomanycells()
{
    return QStringLiteral("The file holds more cells than can be shown");
}

inline QString overmemory()
{
    return QStringLiteral("The file could not be read within the reader's memory limit");
}

// The errors only the child can give, and a read here at its memory limit:
// it stopped on a fault or at a limit.
inline bool childerror(const QString& error)
{
    return error.startsWith(QLatin1String("The file could not be read")) || error == toomanycells();
}

inline sheet readhere(const QString& path)
{
    const std::size_t limit = treportreaderlimits().outputbytes;
    QByteArray answer;
    bool toolarge = false;
    const auto write = [&](const char* data, std::size_t size) {
        if (std::size_t(answer.size()) + size > limit) {
            toolarge = true;
            return false;
        }
        answer.append(data, qsizetype(size));
        return true;
    };
    const QByteArray name = QFile::encodeName(path);
    bool written = false;
#ifdef VO_FUZZ_ASAN
    readbudget::start = __sanitizer_get_current_allocated_bytes();
    readbudget::exceeded = false;
    readbudget::active = true;
    written = reportxlsanswer(name.constData(), write);
    readbudget::active = false;
    const bool overbudget = readbudget::exceeded;
#else
    rlimit before{};
    ::getrlimit(RLIMIT_AS, &before);
    std::size_t mapped = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long pages = 0;
        if (std::fscanf(statm, "%lu", &pages) == 1)
            mapped = std::size_t(pages) * std::size_t(::sysconf(_SC_PAGESIZE));
        std::fclose(statm);
    }
    const rlim_t most = rlim_t(mapped + treportreaderlimits().memorybytes);
    const rlimit reading{std::min(most, before.rlim_cur), before.rlim_max};
    ::setrlimit(RLIMIT_AS, &reading);
    written = reportxlsanswer(name.constData(), write);
    ::setrlimit(RLIMIT_AS, &before);
    const bool overbudget = false;
#endif
    sheet s;
    if (overbudget) {
        s.error = overmemory();
        return s;
    }
    if (toolarge) {
        s.error = toomanycells();
        return s;
    }
    FUZZ_CHECK(written, "the reader's writes all land");
    s.read = reportxlsanswercells(answer, s.cells, s.columns, s.error);
    return s;
}

} // namespace fuzz

// Included by one source file of each such target, so defined once.
#ifdef VO_FUZZ_ASAN
// The sanitizer's own allocation, which a definition here takes the place of.
extern "C" void* __interceptor_malloc(std::size_t size);
extern "C" void* malloc(std::size_t size)
{
    if (fuzz::readbudget::active &&
        __sanitizer_get_current_allocated_bytes() + size > fuzz::readbudget::start + fuzz::readbudget::sanitized) {
        fuzz::readbudget::exceeded = true;
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_malloc(size);
}
#endif
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
extern "C" const char* __asan_default_suppressions() { return "interceptor_name:iconv\n"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libfreexl.so\n"; }
