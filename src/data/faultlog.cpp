#include "data/faultlog.h"

#include "data/options.h"
#include "foundation/strfunc_system.h"
#include "foundation/threadfunc_locks.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"
#include "platform/paths/apppaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <mutex>

namespace {

// Serialises every append, so the debug entry and the line of one call are one
// step and two threads never open the file at once.
TILCriticalSection& errorlock()
{
    static TILCriticalSection lock;
    return lock;
}

std::mutex g_clockMutex;
std::function<QDateTime()> g_clock;

QDateTime faultnow()
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

QString faultversion()
{
    if (const aoptionsobj* o = optionsifcreated())
        return o->versionstr;
    return buildversion();
}

} // namespace

QString faultfolder() { return vo::paths::stateDir() + QStringLiteral("/Errors"); }

QString faultfilename(const QDate& day)
{
    return faultfolder() + QStringLiteral("/EXE_Errors_") + day.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".txt");
}

void setfaultclock(std::function<QDateTime()> clock)
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_clock = std::move(clock);
}

void logfaults(const QString& text, const std::exception* /*e*/)
{
    try {
        std::lock_guard<TILCriticalSection> lock(errorlock());
        try {
            const QDateTime now = faultnow();
            vo::debuglog::error(now.toString(QStringLiteral("mm:ss.zzz ")) + text);
            if (!vo::paths::ensureDir(faultfolder()))
                return;
            QFile f(faultfilename(now.date()));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
                return;
            // Month names in English whatever the desktop's language, as the file always had.
            const QString line = QLocale::c().toString(now, QStringLiteral("dd MMM yyyy hh:mm:ss:zzz")) +
                                 QStringLiteral(", ") + faultversion() + QStringLiteral(" : ") + text +
                                 QStringLiteral("\r\n");
            f.write(vo::codepage::toBytes(line));
            f.close();
        } catch (...) {
            // the fault is lost; the caller goes on
        }
    } catch (...) {
    }
}

void avclglobalerrobj::writecomponenterror(const QString& text, const std::exception* e) const { logfaults(text, e); }

void avclglobalerrobj::logerror(const QString& text) const { logfaults(text, nullptr); }

void avclglobalerrobj::componenterrorevent(QObject*, const std::exception& e, bool&) const
{
    logfaults(QStringLiteral("Component Error Event ") + QString::fromLocal8Bit(e.what()), &e);
}

auniversalerrorwrite avclglobalerrobj::callback() const
{
    return [this](const QString& text, const std::exception* e) { writecomponenterror(text, e); };
}

avclglobalerrobj& universalerror()
{
    static avclglobalerrobj sink;
    return sink;
}
