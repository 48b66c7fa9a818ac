/*
 * Keeps one registered version per process under a mutex and hands out copies, falling back to
 * parsing the application's version text.
 */
#include "platform/sysinfo/versioninfo.h"

#include <QCoreApplication>
#include <QStringList>

#include <mutex>
#include <optional>

namespace vo::sysinfo {

namespace {
std::mutex g_mutex;
std::optional<ProgramVersion> g_version;
} // namespace

void setProgramVersion(const ProgramVersion& v)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_version = v;
}

void clearProgramVersion()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_version.reset();
}

bool programVersion(ProgramVersion& out)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_version) {
            out = *g_version;
            return true;
        }
    }
    const QString text = QCoreApplication::applicationVersion();
    if (text.isEmpty())
        return false;
    const QStringList parts = text.split(QLatin1Char('.'));
    std::uint32_t n[4] = {0, 0, 0, 0};
    // "1.2" gives 1, 2, 0, 0, and parts after the fourth are ignored. A part such as "3b" fails
    // the whole call, with out still untouched.
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        n[i] = parts[i].toUInt(&ok);
        if (!ok)
            return false;
    }
    // Clears flags and texts left over in the caller's object.
    out = ProgramVersion{};
    out.major = n[0];
    out.minor = n[1];
    out.release = n[2];
    out.build = n[3];
    out.fileVersion = text;
    out.productVersion = text;
    out.productName = QCoreApplication::applicationName();
    return true;
}

} // namespace vo::sysinfo
