#pragma once
// Which files a report target reads as a workbook. Every workbook read starts
// a child process, a copy of the whole sanitized fuzzing process, which is
// most of an input's time; the workbook reader refuses a file that does not
// begin with the compound document signature before it reads on. So files
// that begin with it are read, and of the others only the first of the
// process, whose refusal the target checks.
// Copying the process costs in proportion to its resident memory, and most of
// that is the sanitizer's quarantine of freed memory (256 MB by default). A
// target that reads workbooks keeps a smaller one: 16 MB still holds what
// some hundred inputs free, so a use after free within an input is caught as
// before. ASAN_OPTIONS still decides when it names a size.

#include <QByteArray>

namespace fuzz {

enum class workbookread { read, refusal, skip };

inline workbookread workbookreading(const QByteArray& head)
{
    static const QByteArray signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    static bool refusalread = false;
    if (head.startsWith(signature))
        return workbookread::read;
    if (refusalread)
        return workbookread::skip;
    refusalread = true;
    return workbookread::refusal;
}

} // namespace fuzz

// Included by one source file of each such target, so defined once.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
