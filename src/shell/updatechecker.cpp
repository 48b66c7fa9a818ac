/*
 * Fetches an information file in INI form, compares the version it offers with the local one and,
 * when staging, downloads the listed files and keeps those whose CRC-32 matches. start() claims
 * the busy flag and launches a thread; run() makes the check there and hands over to stage(). The
 * callbacks are called on that thread, so they and the public settings must be in place before a
 * start. Cancelling sets an atomic flag that the transfers and the file loop look at, and a mutex
 * guards the two result lists.
 */
#include "shell/updatechecker.h"

#include "data/faultlog.h"
#include "data/fileupdatemanager.h"
#include "foundation/strfunc_system.h"
#include "platform/http/httpclient.h"
#include "platform/ini/inifile.h"
#include "platform/paths/apppaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

#include <zlib.h>

namespace {

const char kagent[] = "TWebUpdate";

// Day comes before month. A missing or unreadable value gives an invalid QDate and does not make
// the file fail.
QDate readdate(const vo::ini::IniFile& ini, const QString& section)
{
    return QDate::fromString(ini.ReadString(section, QStringLiteral("date"), QString()).trimmed(),
                             QStringLiteral("dd/MM/yyyy"));
}

QTime readtime(const vo::ini::IniFile& ini, const QString& section)
{
    return QTime::fromString(ini.ReadString(section, QStringLiteral("time"), QString()).trimmed(),
                             QStringLiteral("hh:mm"));
}

bool httpsaddress(const QString& url)
{
    const QUrl u(url.trimmed());
    return u.isValid() && u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !u.host().isEmpty();
}

} // namespace

// Just three things reject a file: no sections, a wrong signature, or a bad offered version. Other
// missing keys take the defaults given here. After a failure info holds only what was read up to
// that point.
bool readupdateinfo(const QString& path, aupdateinfo& info, QString& error)
{
    info = aupdateinfo();
    const vo::ini::IniFile ini(path);
    if (ini.ReadSections().isEmpty()) {
        error = QStringLiteral("no update information");
        return false;
    }
    const QString u = QStringLiteral("update");
    info.signature = ini.ReadString(u, QStringLiteral("signature"), QString()).trimmed();
    if (info.signature != QLatin1String("WebUpdate")) {
        error = QStringLiteral("signature \"") + info.signature + QStringLiteral("\" is not WebUpdate");
        return false;
    }
    info.newversion = ini.ReadString(u, QStringLiteral("newversion"), QString()).trimmed();
    const QStringList parts = info.newversion.split(QLatin1Char('.'));
    bool valid = parts.size() == 4;
    QStringList numbers;
    for (const QString& p : parts) {
        bool ok = false;
        const quint64 v = p.trimmed().toULongLong(&ok);
        valid = valid && ok;
        numbers << QString::number(v);
    }
    if (!valid) {
        error = QStringLiteral("offered version \"") + info.newversion + QStringLiteral("\" is not four numbers");
        return false;
    }
    info.parsedversion = numbers.join(QLatin1Char('.'));
    info.descr = ini.ReadString(u, QStringLiteral("descr"), QString());
    info.localversion = ini.ReadString(u, QStringLiteral("localversion"), QString()).trimmed();
    info.date = readdate(ini, u);
    info.time = readtime(ini, u);
    info.unconditional = ini.ReadInteger(u, QStringLiteral("unconditional"), 0) == 1;
    info.newsize = ini.ReadInteger(u, QStringLiteral("newsize"), 0);
    info.newchecksum = ini.ReadInteger(u, QStringLiteral("newchecksum"), -1);
    const qint64 count = ini.ReadInteger(QStringLiteral("files"), QStringLiteral("count"), 0);
    // Sections are numbered from 1, and 10000 caps the loop whatever count says. A count of zero
    // gives an empty list and still succeeds. A numbered section that is absent yields an entry
    // with an empty url, which stage() refuses.
    for (qint64 n = 1; n <= count && n <= 10000; ++n) {
        const QString s = QStringLiteral("file") + QString::number(n);
        aupdatefileinfo f;
        f.url = ini.ReadString(s, QStringLiteral("url"), QString()).trimmed();
        f.localversion = ini.ReadString(s, QStringLiteral("localversion"), QString());
        f.newversion = ini.ReadString(s, QStringLiteral("newversion"), QString());
        f.customversion = ini.ReadString(s, QStringLiteral("customversion"), QString());
        f.descr = ini.ReadString(s, QStringLiteral("descr"), QString());
        f.targetdir = ini.ReadString(s, QStringLiteral("targetdir"), QString());
        f.newsize = ini.ReadInteger(s, QStringLiteral("newsize"), 0);
        f.filesize = ini.ReadInteger(s, QStringLiteral("filesize"), 0);
        // The default must be negative, since 0 is a possible CRC-32; stage() refuses a file that
        // has none.
        f.newchecksum = ini.ReadInteger(s, QStringLiteral("newchecksum"), -1);
        f.date = readdate(ini, s);
        f.time = readtime(ini, s);
        f.compressed = ini.ReadInteger(s, QStringLiteral("compressed"), 0) == 1;
        f.mandatory = ini.ReadInteger(s, QStringLiteral("mandatory"), 0) == 1;
        // Unlike the other switches, this one is on when the key is missing.
        f.preselect = ini.ReadInteger(s, QStringLiteral("preselect"), 1) == 1;
        f.hidden = ini.ReadInteger(s, QStringLiteral("hidden"), 0) == 1;
        info.files << f;
    }
    return true;
}

// Reads in blocks so that a large file need not fit in memory: 150000 bytes go through as 65536,
// 65536 and 18928. The result lies between 0 and 4294967295, so -1 cannot be mistaken for a
// checksum; an empty file gives 0.
std::int64_t filecrc32(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // zlib's way to get the starting value for a running checksum.
    uLong crc = crc32(0L, Z_NULL, 0);
    while (!f.atEnd()) {
        const QByteArray block = f.read(1 << 16);
        // An empty block alone is no failure; the error state decides.
        if (block.isEmpty() && f.error() != QFileDevice::NoError)
            return -1;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.constData()), uInt(block.size()));
    }
    return std::int64_t(crc);
}

QString offeredversionof(const QString& statustext)
{
    if (statustext.left(13).compare(QLatin1String("Version check"), Qt::CaseInsensitive) != 0)
        return QString();
    const qsizetype at = statustext.indexOf(QLatin1String("with "));
    if (at < 0)
        return QString();
    return statustext.mid(at + 5).trimmed().section(QLatin1Char(':'), 0, 0).trimmed();
}

// ---------------------------------------------------------------- the checker

tupdatechecker::tupdatechecker() = default;

// Destroying a std::thread that is still joinable ends the process, hence the join. The checker
// must not be destroyed from its own callbacks, where wait() skips it.
tupdatechecker::~tupdatechecker()
{
    Cancel();
    wait();
}

bool tupdatechecker::DoThreadUpdate()
{
    return start(false);
}

bool tupdatechecker::DoThreadStage()
{
    return start(true);
}

// The exchange lets one of several simultaneous callers through; the others get false. True means
// that the run has begun, not that it will succeed.
bool tupdatechecker::start(bool stage)
{
    bool expected = false;
    if (!fbusy.compare_exchange_strong(expected, true))
        return false;
    // A finished thread stays joinable until joined, and assigning over it would end the process.
    // As fbusy is already clear, at most the tail of the last run is waited for.
    if (fthread.joinable())
        fthread.join();
    // Cleared after the join, so that a cancel meant for the last run does not stop this one.
    fcancel = false;
    fthread = std::thread([this, stage] {
        try {
            run(stage);
        } catch (const std::exception& e) {
            // An exception that left the thread's function would end the process, so it is logged
            // here and the run still reports its end.
            logfaults(QStringLiteral("tupdatechecker.run : ") + QString::fromUtf8(e.what()), &e);
        }
        // Cleared before the callback, so whoever is told of the end can start again. That start
        // must come from another thread, because start() joins this one.
        fbusy = false;
        try {
            if (OnThreadUpdateDone)
                OnThreadUpdateDone();
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("tupdatechecker.OnThreadUpdateDone : ") + QString::fromUtf8(e.what()), &e);
        }
    });
    return true;
}

// Returns at once. The flag is noticed when a transfer reports progress or before the next file,
// so call wait() to be sure that the run has ended.
void tupdatechecker::Cancel()
{
    fcancel = true;
}

// Does not cancel: without Cancel() it blocks until the run ends by itself. A call from the
// checker's own thread returns at once, since a thread cannot join itself.
void tupdatechecker::wait()
{
    if (fthread.joinable() && fthread.get_id() != std::this_thread::get_id())
        fthread.join();
}

// Hands out a copy made under the lock, so the caller can keep it while a new run empties the
// list. run() clears both lists for a plain check too.
QStringList tupdatechecker::stagedfiles() const
{
    std::lock_guard g(flock);
    return fstaged;
}

QStringList tupdatechecker::discardedfiles() const
{
    std::lock_guard g(flock);
    return fdiscarded;
}

void tupdatechecker::status(int code, const QString& text)
{
    if (OnStatus)
        OnStatus(code, text);
}

// The one path by which this class downloads. code and error are filled in on failure and left
// alone on success.
bool tupdatechecker::fetch(const QString& url, const QString& target, const QString& name, int& code,
                           QString& error)
{
    vo::http::DownloadOptions o;
    o.agent = QString::fromLatin1(kagent);
    o.httpsOnly = true;
    o.timeoutMs = timeoutms;
    o.progress = [this, name](std::int64_t received, std::int64_t total) {
        if (fcancel || (OnProgressCancel && OnProgressCancel())) {
            // Keeps the callback's answer, so that stage() also skips the files still to come and
            // not just this one.
            fcancel = true;
            return false;
        }
        // Without a known total there is no percentage to give. The order turns round here: the
        // callback takes size first, then position.
        if (OnFileProgress && total > 0)
            OnFileProgress(name, total, received);
        return true;
    };
    const vo::http::DownloadResult r = vo::http::downloadToFile(url, target, o);
    if (r.ok())
        return true;
    // Status 0 counts as an access error; any other status of a failed download is reported as not
    // found, 500 as much as 404.
    code = r.status == 0 ? usaccesserror : usnotfound;
    error = r.error;
    return false;
}

// Each early return reports a status and leaves OnSuccess uncalled; start() announces the end of
// the run in either case.
void tupdatechecker::run(bool staging)
{
    {
        std::lock_guard g(flock);
        fstaged.clear();
        fdiscarded.clear();
    }
    if (ChooseSource)
        URL = ChooseSource();
    if (!httpsaddress(URL)) {
        status(usaccesserror, QStringLiteral("No update source"));
        return;
    }
    const QString cache = vo::paths::cacheDir();
    QDir().mkpath(cache);
    QTemporaryFile control(cache + QStringLiteral("/Velmora.INF.XXXXXX"));
    if (!control.open()) {
        status(usaccesserror, QStringLiteral("Unable to write ") + control.fileTemplate());
        return;
    }
    // The download writes to the file by its name, so this handle is let go first. The file itself
    // stays until control goes out of scope, which covers the reading below.
    control.close();
    const QString name = QUrl(URL).fileName();
    status(usinformation, QStringLiteral("Connecting"));
    int code = 0;
    QString error;
    if (!fetch(URL, control.fileName(), name, code, error)) {
        status(code, (code == usnotfound ? QStringLiteral("Not found : ") : QStringLiteral("Access error : ")) + error);
        return;
    }
    aupdateinfo info;
    if (!readupdateinfo(control.fileName(), info, error)) {
        status(usundefined, QStringLiteral("Update information : ") + error);
        return;
    }
    // The offered version as the file gives it, then as it was read.
    status(usinformation, QStringLiteral("Version check : Version compare of ") + localfile + QLatin1Char(':') +
                              localversion + QStringLiteral(" with ") + info.newversion + QLatin1Char(':') +
                              info.parsedversion);
    bool forced = false, newer = false;
    // A version that cannot be compared ends the run with a status, not with an exception that
    // start() would merely log.
    try {
        newer = isnewversion(localversion, info.parsedversion, forced, false);
    } catch (const std::exception& e) {
        status(usundefined, QStringLiteral("Version check : ") + QString::fromUtf8(e.what()));
        return;
    }
    // An unconditional offer goes on even when its version is the same or older.
    if (!newer && !info.unconditional) {
        status(usnonewversion, QStringLiteral("No new version"));
        return;
    }
    if (!staging) {
        status(usnewversion, QStringLiteral("New version ") + info.parsedversion);
        return;
    }
    stage(info);
}

// A file that fails is listed as discarded and the loop goes on, so one bad entry does not cost
// the others.
void tupdatechecker::stage(const aupdateinfo& info)
{
    if (stagingfolder.isEmpty()) {
        status(usaccesserror, QStringLiteral("No staging folder"));
        return;
    }
    QDir staging(stagingfolder);
    // Removes whatever the folder holds, so that files of an earlier run do not mix with the new
    // ones. stagingfolder must therefore be a folder kept for this purpose alone.
    if (staging.exists())
        staging.removeRecursively();
    QDir().mkpath(stagingfolder);
    for (const aupdatefileinfo& f : info.files) {
        if (fcancel)
            break;
        // fileName() takes the last part of the address's path; an empty result from
        // listedplainname() refuses the file.
        const QString name = listedplainname(QUrl(f.url).fileName());
        if (!httpsaddress(f.url) || name.isEmpty()) {
            logfaults(QStringLiteral("tupdatechecker.stage : Refused file address \"") + f.url + QLatin1Char('"'));
            std::lock_guard g(flock);
            fdiscarded << f.url;
            continue;
        }
        const QString target = stagingfolder + QLatin1Char('/') + name;
        int code = 0;
        QString error;
        if (!fetch(f.url, target, name, code, error)) {
            status(code, name + QStringLiteral(" : ") + error);
            std::lock_guard g(flock);
            fdiscarded << name;
            continue;
        }
        const std::int64_t crc = filecrc32(target);
        // The test for a negative checksum has to stay: an unreadable file gives -1, which would
        // equal the -1 of an entry without a checksum and be kept.
        if (f.newchecksum < 0 || crc != f.newchecksum) {
            QFile::remove(target);
            logfaults(QStringLiteral("tupdatechecker.stage : Discarded ") + name + QStringLiteral(", checksum ") +
                      QString::number(crc) + QStringLiteral(" is not ") + QString::number(f.newchecksum));
            std::lock_guard g(flock);
            fdiscarded << name;
            continue;
        }
        // Locked just for the append, so readers of the lists do not wait for a download.
        std::lock_guard g(flock);
        fstaged << name;
    }
    // Files kept before the cancel stay in the folder and in the list, but OnSuccess is not
    // called.
    if (fcancel) {
        status(usundefined, QStringLiteral("Update cancelled"));
        return;
    }
    // Called before OnThreadUpdateDone and also when no file was kept, so receivers have to look
    // at the lists.
    if (OnSuccess)
        OnSuccess();
}
