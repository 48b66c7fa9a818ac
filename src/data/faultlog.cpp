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
#include <QFileInfo>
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

QString faultline(const QDateTime& at, const QString& text)
{
    // Month names in English whatever the desktop's language, as the file always had.
    return QLocale::c().toString(at, QStringLiteral("dd MMM yyyy hh:mm:ss:zzz")) + QStringLiteral(", ") +
           faultversion() + QStringLiteral(" : ") + text + QStringLiteral("\r\n");
}

// Everything below is only touched under errorlock.

// The last text written and the identical calls since that are not written yet.
struct arepeat
{
    QString text;
    QString file;  // the file it went to: another day or another folder is another log
    qint64 count = 0;
    QDateTime first;  // the first of the counted calls
    QDateTime last;   // the last of them
};
arepeat g_repeat;
// The file that reached its limit: further lines of its day are dropped.
QString g_fullfile;
qint64 g_daylimit = kfaultlogdaylimit;

QString fullnote()
{
    return QStringLiteral("Fault log full for today (%1 bytes): further faults of the day go to the debug log only")
        .arg(g_daylimit);
}

bool endswith(QFile& f, const QByteArray& tail)
{
    const qint64 size = f.size();
    if (size < tail.size() || !f.seek(size - tail.size()))
        return false;
    return f.read(tail.size()) == tail;
}

void appendline(const QString& file, const QDateTime& at, const QString& text)
{
    if (file == g_fullfile)
        return;
    if (!vo::paths::ensurePrivateDir(QFileInfo(file).path()))
        return;
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    // A file made by an earlier version, before the log was the owner's alone.
    if (f.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                           QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther))
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray line = vo::codepage::toBytes(faultline(at, text));
    if (f.size() + line.size() <= g_daylimit) {
        f.write(line);
        f.close();
        return;
    }
    // Full: one closing line (also when an earlier run of the day filled it), then
    // nothing more of this day.
    const QByteArray note = vo::codepage::toBytes(fullnote() + QStringLiteral("\r\n"));
    if (!endswith(f, note))
        f.write(vo::codepage::toBytes(faultline(at, fullnote())));
    f.close();
    g_fullfile = file;
}

// Writes the count of the repeats not written yet, into the file of their day.
void writerepeats()
{
    if (g_repeat.count <= 0)
        return;
    const qint64 n = g_repeat.count;
    g_repeat.count = 0;
    appendline(g_repeat.file, g_repeat.last, QStringLiteral("Previous fault repeated %1 more time%2")
                                  .arg(n)
                                  .arg(n == 1 ? QString() : QStringLiteral("s")));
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

void setfaultlogdaylimit(qint64 bytes)
{
    std::lock_guard<TILCriticalSection> lock(errorlock());
    g_daylimit = bytes > 0 ? bytes : kfaultlogdaylimit;
    g_fullfile.clear();
}

void resetfaultlog()
{
    std::lock_guard<TILCriticalSection> lock(errorlock());
    g_repeat = arepeat();
    g_fullfile.clear();
}

void logfaults(const QString& text, const std::exception* /*e*/)
{
    try {
        std::lock_guard<TILCriticalSection> lock(errorlock());
        try {
            const QDateTime now = faultnow();
            vo::debuglog::error(now.toString(QStringLiteral("mm:ss.zzz ")) + text);
            const QString file = faultfilename(now.date());
            if (text == g_repeat.text && file == g_repeat.file) {
                // A burst of one fault (a peer speaking garbage, a broken file
                // read again and again) is one line and its count: the count is
                // written when another fault comes, at the end of the program,
                // and at least once a minute while the burst goes on.
                if (g_repeat.count++ == 0)
                    g_repeat.first = now;
                g_repeat.last = now;
                if (g_repeat.first.msecsTo(now) >= kfaultrepeatinterval_ms)
                    writerepeats();
                return;
            }
            writerepeats();
            g_repeat.text = text;
            g_repeat.file = file;
            appendline(file, now, text);
        } catch (...) {
            // the fault is lost; the caller goes on
        }
    } catch (...) {
    }
}

void flushfaultlog()
{
    try {
        std::lock_guard<TILCriticalSection> lock(errorlock());
        try {
            writerepeats();
        } catch (...) {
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
