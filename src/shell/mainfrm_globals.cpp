/*
 * Keeps the asset flags under a mutex and the update-check time in an atomic; the flags are
 * returned as a copy made while the lock is held, so readers never see a half-written string.
 */
#include "shell/mainfrm_globals.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex globallock;
QString gassetavailable = QStringLiteral("00000");
std::atomic<double> gupdatechecktime{0};

} // namespace

QString assetavailable()
{
    std::lock_guard g(globallock);
    return gassetavailable;
}

void setassetavailable(const QString& flags)
{
    std::lock_guard g(globallock);
    gassetavailable = flags;
}

QString defaultmapids()
{
    return QString();
}

double updatechecktime()
{
    return gupdatechecktime.load();
}

void setupdatechecktime(double value)
{
    gupdatechecktime = value;
}
