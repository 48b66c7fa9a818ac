/*
 * Reports on the running program and its machine (version, volume serial, hardware address,
 * process counters) and does small file chores such as single-entry zip archives and wildcard
 * deletes. The version texts start from getversioninfo, which reads only the program's own
 * version, and the counters come from the proc file system through vo::sysinfo. Failure handling
 * differs by function: the version texts and memorycounts turn an exception into a fixed result
 * and the zip helpers swallow it, while isnewversion and the single counters let it reach the
 * caller. No function depends on an earlier call of another.
 */
#include "foundation/strfunc_system.h"

#include "foundation/strfunc_text.h"
#include "platform/sysinfo/machineprobe.h"
#include "platform/sysinfo/sysroot.h"
#include "platform/sysinfo/versioninfo.h"
#include "platform/zipfile/zipfile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <stdexcept>

#include <unistd.h>

bool getversioninfo(const QString& filename, tversionrecord& rec)
{
    rec.debuginfo = rec.prerelease = rec.privatebuild = rec.specialbuild = false;
    rec.description.clear();
    rec.FileVersion.clear();
    rec.InternalName.clear();
    rec.copyright.clear();
    rec.productname.clear();
    rec.productversion.clear();
    // canonicalFilePath resolves symbolic links and relative parts, so a link to the program
    // counts as the program itself. For a missing file it is empty, which matches nothing as long
    // as the executable is on disk.
    const bool own = filename.isEmpty() ||
                     QFileInfo(filename).canonicalFilePath() ==
                         QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    vo::sysinfo::ProgramVersion v;
    if (!own || !vo::sysinfo::programVersion(v))
        return false;
    rec.signature = 0xFEEF04BD;  // the signature word of fixed version information
    rec.majorversion = v.major;
    rec.minorversion = v.minor;
    rec.releaseversion = v.release;
    rec.buildversion = v.build;
    rec.debuginfo = v.debuginfo;
    rec.prerelease = v.prerelease;
    rec.privatebuild = v.privatebuild;
    rec.specialbuild = v.specialbuild;
    rec.description = v.description;
    rec.FileVersion = v.fileVersion;
    rec.InternalName = v.internalName;
    rec.copyright = v.copyright;
    rec.productname = v.productName;
    rec.productversion = v.productVersion;
    return true;
}

QString buildversion()
{
    try {
        tversionrecord r;
        if (!getversioninfo(QString(), r))
            return QStringLiteral("0.0:0");
        // Version 4.2 with release 10 reads "4.02:0A": the minor number is padded in decimal, the
        // release in hexadecimal, and the build number is left out.
        return QString::number(r.majorversion) + QLatin1Char('.') +
               QStringLiteral("%1").arg(r.minorversion, 2, 10, QLatin1Char('0')) + QLatin1Char(':') +
               QStringLiteral("%1").arg(r.releaseversion, 2, 16, QLatin1Char('0')).toUpper();
    } catch (...) {
        return QStringLiteral("0.0:0");
    }
}

QString buildfullversion()
{
    try {
        tversionrecord r;
        if (!getversioninfo(QString(), r))
            return {};
        return QStringLiteral("%1.%2.%3.%4").arg(r.majorversion).arg(r.minorversion).arg(r.releaseversion).arg(r.buildversion);
    } catch (...) {
        return {};
    }
}

namespace {
// Each field is compared as a whole unsigned number: kept in 8 bits, an
// offered 4.2.5.256 would read as older than a running 4.2.5.255.
void versionParts(const QString& text, quint64 out[4])
{
    // Parts after the fourth are ignored. An empty part, as in "4..5.1", is no number and raises
    // like any other bad text.
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() < 4)
        throw EConvertError(("'" + text + "' is not a valid version").toStdString());
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const quint64 v = parts[i].trimmed().toULongLong(&ok);
        if (!ok)
            throw EConvertError(("'" + parts[i] + "' is not a valid integer value").toStdString());
        out[i] = v;
    }
}
} // namespace

bool isnewversion(const QString& current, const QString& offered, bool& minorraised, bool equalisnew)
{
    minorraised = false;
    quint64 cur[4], off[4];
    versionParts(current, cur);
    versionParts(offered, off);
    for (int i = 0; i < 4; ++i) {
        if (off[i] < cur[i])
            return false;
        if (off[i] > cur[i]) {
            minorraised = (i == 1);
            return true;
        }
    }
    return equalisnew;
}

std::int64_t GetHDSerialNumber()
{
    return std::llabs(static_cast<long long>(vo::sysinfo::volumeSerial(QDir::currentPath())));
}

QString GetMACAdress()
{
    // Holds the latest address seen. The loop stops at the first one that is not all zeros, so
    // when only zero addresses turn up the result is "00-00-00-00-00-00" and not an empty text.
    QString last;
    for (const vo::sysinfo::AdapterConfig& a : vo::sysinfo::adapters()) {
        if (a.macAddress.isEmpty())
            continue;
        last = a.macAddress.toUpper().replace(QLatin1Char(':'), QLatin1Char('-'));
        if (last != QLatin1String("00-00-00-00-00-00"))
            break;
    }
    return last;
}

QString GetMacAddr(const QString& ip)
{
    QString mac;
    try {
        mac = vo::sysinfo::macOfAddress(ip).toLower();
    } catch (...) {
        mac.clear();
    }
    // The two sources differ in letter case: a looked-up address is lower case, the fallback upper
    // case. Compare results without regard to case.
    return mac.isEmpty() ? GetMACAdress() : mac;
}

bool IsIPAddress(const QString& text)
{
    // Anchored on the whole text: "$" alone would also match before a final
    // line break.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})")));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i)
        if (m.captured(i).toInt() > 255)
            return false;
    return true;
}

QString ip2localhost(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return text;
    if (text.left(colon).compare(QLatin1String("127.0.0.1"), Qt::CaseInsensitive) != 0)
        return text;
    return QStringLiteral("localhost") + text.mid(colon);
}

void file2zip(const QString& archive, const QString& entry, const QString& source)
{
    try {
        if (!QFile::exists(source))
            return;
        vo::zipfile::ZipWriter w;
        // The archive is written only after the source was added, so a source that cannot be added
        // leaves an existing archive as it was.
        if (w.addFile(entry, source))
            w.writeFile(archive);
    } catch (...) {
    }
}

void zip2file(const QString& archive, const QString& entry, const QString& dest)
{
    try {
        if (!QFile::exists(archive))
            return;
        vo::zipfile::ZipReader r;
        if (r.openFile(archive))
            r.extractTo(entry, dest);
    } catch (...) {
    }
}

void DeleteWildFile(const QString& wildpath)
{
    QString p = wildpath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "logs\*.tmp" splits into the folder "logs/" and the mask "*.tmp". Wildcards in the folder
    // part are not expanded, and a path ending in a separator has no mask and deletes nothing.
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : p.left(slash + 1);
    const QString mask = p.mid(slash + 1);
    if (mask.isEmpty())
        return;
    // The matching names as the folder lists them: neither sorted nor each
    // looked up again, only removed.
    QDirIterator it(folder, {mask}, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isDir())
            QFile::remove(path);
    }
}

std::int64_t GetFileSize(const QString& filename)
{
    const QFileInfo fi(filename);
    // A folder also gives -1, although it exists.
    return fi.exists() && !fi.isDir() ? fi.size() : -1;
}

QString xfilepath(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    QString folder = p.left(slash + 1).trimmed();
    // Several separators in a row shrink to one: "dir\sub//a.txt" gives "dir/sub/".
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QLatin1Char('/');
}

void resetastream(QIODevice* stream)
{
    if (!stream)
        return;
    if (auto* b = qobject_cast<QBuffer*>(stream)) {
        b->buffer().clear();
        b->seek(0);
    } else if (auto* f = qobject_cast<QFileDevice*>(stream)) {
        // Shrinking a file does not move its position, so without the seek the next write would
        // start at the old offset and leave a gap.
        f->resize(0);
        f->seek(0);
    } else {
        stream->seek(0);
    }
}

namespace {
// Finds the first line that starts with field and returns its number times unit. "VmRSS: 5120 kB"
// with unit 1024 gives 5242880. Pass the colon as part of field, so that a longer name with the
// same start does not match. A line whose value is not a number is skipped, and when no line
// serves the function throws.
std::int64_t statusField(const QString& statusFile, const char* field, std::int64_t unit)
{
    const QByteArray data = vo::sysinfo::readSystemFile(statusFile);
    for (const QByteArray& line : data.split('\n')) {
        if (line.startsWith(field)) {
            const QList<QByteArray> parts = line.mid(static_cast<qsizetype>(qstrlen(field))).simplified().split(' ');
            bool ok = false;
            const qint64 v = parts.value(0).toLongLong(&ok);
            if (ok)
                return v * unit;
        }
    }
    throw std::runtime_error(std::string("cannot read ") + field + " of " + statusFile.toStdString());
}
} // namespace

std::int64_t GetOpenHandles()
{
    QDir fd(vo::sysinfo::systemPath(QStringLiteral("/proc/self/fd")));
    if (!fd.exists())
        throw std::runtime_error("cannot read the open handles");
    // Each entry is one open descriptor. QDir::System is needed because descriptors of sockets and
    // pipes are links without an existing target, which the listing would otherwise leave out.
    return fd.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

std::int64_t CurrentProcessMemory() { return statusField(QStringLiteral("/proc/self/status"), "VmRSS:", 1024); }

std::int64_t GetTThreadsCount(std::int64_t pid)
{
    // A thread count has no unit to convert, hence the factor 1. The call throws when the process
    // has no readable status, for instance because it has ended.
    return statusField(QStringLiteral("/proc/%1/status").arg(pid), "Threads:", 1);
}

QString memorycounts()
{
    try {
        const double k = static_cast<double>(CurrentProcessMemory()) / 1024.0;
        QLocale c = QLocale::c();
        // The C locale keeps the text the same under any regional settings, but it leaves out
        // group separators until its options are reset. 5120 K is formatted as "5,120.0" and then
        // loses its ".0".
        c.setNumberOptions(QLocale::DefaultNumberOptions);  // with the thousands separator
        QString mem = c.toString(k, 'f', 1);
        if (mem.endsWith(QLatin1String(".0")))
            mem.chop(2);
        return QStringLiteral("Memory: ") + mem + QStringLiteral(" K, Handles: ") + QString::number(GetOpenHandles()) +
               QStringLiteral(", Threads: ") + QString::number(GetTThreadsCount(static_cast<std::int64_t>(::getpid())));
    } catch (...) {
        return QStringLiteral("Unknown");
    }
}
