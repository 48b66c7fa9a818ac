#pragma once
// Version texts, addresses of the machine, file chores and the process counters
// of the diagnostics line.

#include <QString>

#include <cstdint>

class QIODevice;

struct tversionrecord {
    std::uint32_t signature = 0;
    std::uint32_t majorversion = 0, minorversion = 0, releaseversion = 0, buildversion = 0;
    bool debuginfo = false, prerelease = false, privatebuild = false, specialbuild = false;
    QString description, FileVersion, InternalName, copyright, productname, productversion;
};

// Fills rec from the version of the file ("" = the running program). Files other
// than the program carry no version here: rec keeps its numbers, flags false,
// texts empty. False when nothing was read.
bool getversioninfo(const QString& filename, tversionrecord& rec);
// major + "." + minor (2+ digits) + ":" + release (2+ upper-case hex digits);
// "0.0:0" when the version cannot be read.
QString buildversion();
// "major.minor.release.build"; "" when the version cannot be read.
QString buildfullversion();
// True when offered is newer than current (first four dot-separated parts, each
// compared as a whole unsigned number); minorraised when the second part decided it; equalisnew when all
// are equal. Fewer than four parts raise EConvertError.
bool isnewversion(const QString& current, const QString& offered, bool& minorraised, bool equalisnew);

// Volume serial of the current folder's file system, non-negative.
std::int64_t GetHDSerialNumber();
// Hardware address of an IPv4 host as lower-case pairs joined by "-"; when it is
// unknown, GetMACAdress().
QString GetMacAddr(const QString& ip);
// Address of the first adapter with a non-zero one, upper-case pairs joined by
// "-"; "" when no adapter answers.
QString GetMACAdress();
bool IsIPAddress(const QString& text);
// "127.0.0.1:port" (any case) becomes "localhost:port"; other texts unchanged.
QString ip2localhost(const QString& text);

// A new archive holding the source file under the entry name (deflate); nothing
// when the source is missing. Failures are swallowed.
void file2zip(const QString& archive, const QString& entry, const QString& source);
// Extracts the entry (name without regard to case) to dest, replacing it; nothing
// when the archive is missing. Failures are swallowed.
void zip2file(const QString& archive, const QString& entry, const QString& dest);
// Deletes every file matching a path with wildcards in its last part (hidden
// ones included; folders are not touched).
void DeleteWildFile(const QString& wildpath);
// Size in bytes, -1 when the file does not exist.
std::int64_t GetFileSize(const QString& filename);
// The folder part of the path (up to its last separator, "/" or "\") with
// exactly one trailing "/".
QString xfilepath(const QString& path);
// Position 0 and size 0.
void resetastream(QIODevice* stream);

// Process counters; raise std::runtime_error when a counter cannot be read.
std::int64_t GetOpenHandles();
std::int64_t CurrentProcessMemory();
std::int64_t GetTThreadsCount(std::int64_t pid);
// "Memory: 1,234.5 K, Handles: 12, Threads: 8"; "Unknown" on any failure.
QString memorycounts();
