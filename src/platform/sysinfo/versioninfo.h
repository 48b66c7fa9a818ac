#pragma once
// The version texts of the running program. Linux programs carry no version
// resource, so the program's version is registered at start (from the build) and
// read back here; tests register their own.

#include <QString>

#include <cstdint>

namespace vo::sysinfo {

struct ProgramVersion {
    std::uint32_t major = 0, minor = 0, release = 0, build = 0;
    bool debuginfo = false, prerelease = false, privatebuild = false, specialbuild = false;
    QString description, fileVersion, internalName, copyright, productName, productVersion;
};

// Registers the running program's version; replaces any earlier one.
void setProgramVersion(const ProgramVersion& v);
void clearProgramVersion();
// The registered version, else the application's version text ("a.b.c.d",
// missing parts 0) when it has one; false when neither is there.
bool programVersion(ProgramVersion& out);

} // namespace vo::sysinfo
