/*
 * Records are appended to the current write file until it is full, and whole files are read back
 * in the order of their names. Reading is a two-step exchange: getnextrecords hands out a file and
 * remembers it in lastread, then clearlastread deletes it, resetlastread keeps it for another try,
 * or setasidelastread renames it. The file being read and the file being written are kept apart by
 * dropping writename whenever the reader picks that file. Locker guards these names in the public
 * operations that use them, and choosereadfile expects it to be held.
 */
#include "comms/filespool.h"

#include "platform/codepage/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <mutex>

namespace {

// New files and every folder scan share this ending, so a file renamed to another one drops out of
// the queue.
constexpr char kExtension[] = ".dhq";

QString msgof(const QFile& f)
{
    return f.errorString();
}

} // namespace

tfilespool::tfilespool(const QString& folder) : workdir(folder) {}

// Takes no lock, since the methods here call it with Locker held. Whatever goes wrong is
// swallowed, because a failed log entry must not fail the operation that reports it.
void tfilespool::writeerror(const QString& text)
{
    try {
        QDir().mkpath(workdir);
        QFile log(QDir(workdir).filePath(QStringLiteral("DHQError.txt")));
        if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd,hhmmss")) +
                             QLatin1Char(',') + text.trimmed() + QLatin1Char('\n');
        log.write(vo::codepage::toBytes(line));
    } catch (...) {
    }
}

// Fixed-width fields from year down to millisecond make the order of names the order of time, on
// which firstspoolfile relies.
QString tfilespool::newfilename() const
{
    return QDir(workdir).filePath(clock().toString(QStringLiteral("yyyyMMddhhmmsszzz")) + QLatin1String(kExtension));
}

QString tfilespool::firstspoolfile() const
{
    // Names are creation times, so name order is the order of writing.
    const QStringList names = QDir(workdir).entryList({QStringLiteral("*") + QLatin1String(kExtension)},
                                                      QDir::Files | QDir::Hidden, QDir::Name);
    return names.isEmpty() ? QString() : QDir(workdir).filePath(names.first());
}

bool tfilespool::saverec(const QByteArray& record)
{
    std::lock_guard lock(Locker);
    try {
        // A full or vanished write file is given up for a new one. At the default limit of 5120, a
        // file of 5000 bytes still takes a record of 116 bytes (5000 + 4 + 116 = 5120), while one
        // of 117 starts a new file. A new file is not held to the limit, so a larger record gets
        // through in a file of its own.
        if (!writename.isEmpty() &&
            (!QFileInfo::exists(writename) || writesize + 4 + record.size() > maxfilesize))
            writename.clear();
        QFile file;
        if (!writename.isEmpty()) {
            file.setFileName(writename);
            if (!file.open(QIODevice::ReadWrite)) {
                writeerror(QStringLiteral("tfilespool.saverec Old File Create : ") + msgof(file));
                writename.clear();
            }
        }
        // Also reached when the old file would not open.
        if (writename.isEmpty()) {
            if (!QDir().mkpath(workdir)) {
                writeerror(QStringLiteral("tfilespool.saverec New File Create : cannot make folder ") + workdir);
                return false;
            }
            QString name = newfilename();
            // Two files made in one millisecond would share a name; asking again until the clock
            // moves on avoids that.
            while (QFileInfo::exists(name))
                name = newfilename();
            file.setFileName(name);
            if (!file.open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
                writeerror(QStringLiteral("tfilespool.saverec New File Create : ") + msgof(file));
                return false;
            }
            writename = name;
        }
        quint16 count = 0;
        if (file.size() > 0) {
            uchar raw[2];
            if (file.read(reinterpret_cast<char*>(raw), 2) == 2)
                count = qFromLittleEndian<quint16>(raw);
            else
                writeerror(QStringLiteral("tfilespool.saverec Get Recordcnt : ") + msgof(file));
        }
        uchar raw[4];
        qToLittleEndian<quint16>(quint16(count + 1), raw);
        file.seek(0);
        file.write(reinterpret_cast<const char*>(raw), 2);
        // The count is rewritten in place and the record goes to the end. The floor of 2 puts the
        // first record of a new file behind the count: a 10-byte record makes that file 2 + 4 + 10
        // = 16 bytes long.
        file.seek(qMax<qint64>(file.size(), 2));
        qToLittleEndian<qint32>(qint32(record.size()), raw);
        QByteArray block(reinterpret_cast<const char*>(raw), 4);
        block += record;
        if (file.write(block) != block.size())
            writeerror(QStringLiteral("tfilespool.saverec : Write size is not the same as the actual size"));
        file.flush();
        writesize = file.size();
        return true;
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("tfilespool.saverec : ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Leaves readname at the file to read next, or empty when the folder has none. Both readers start
// here, so getnextsize after getnextrecords also takes an unconfirmed file as sent and deletes it;
// resetlastread has to come first if the file is to be kept.
void tfilespool::choosereadfile(const char* opname)
{
    if (!lastread.isEmpty() && lastread == readname) {
        // Handed out and neither confirmed nor reset: taken as sent.
        QFile file(readname);
        if (file.exists() && !file.remove())
            writeerror(QStringLiteral("tfilespool.%1 Delete Sent File : ").arg(QLatin1String(opname)) + msgof(file));
        readname.clear();
    }
    lastread.clear();
    if (readname.isEmpty()) {
        readname = firstspoolfile();
        // saverec must not append to a file being read: a record added after the hand-out would be
        // deleted with it, unsent.
        if (!readname.isEmpty() && readname == writename)
            writename.clear();
    }
}

std::int64_t tfilespool::getnextsize()
{
    std::lock_guard lock(Locker);
    try {
        choosereadfile("getnextsize");
        if (readname.isEmpty())
            return -1;
        const QFileInfo info(readname);
        if (!info.exists()) {
            // The file chosen earlier has gone; the next call looks for another.
            readname.clear();
            return -1;
        }
        if (info.size() == 0)
            writeerror(QStringLiteral("tfilespool.getnextsize : File Exists with zero size"));
        return info.size();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("tfilespool.getnextsize : ") + QString::fromUtf8(e.what()));
        return -1;
    }
}

void tfilespool::getnextrecords(int& count, QByteArray& stream)
{
    count = 0;
    stream.clear();
    std::lock_guard lock(Locker);
    try {
        choosereadfile("getnextrecords");
        while (!readname.isEmpty()) {
            QFile file(readname);
            const qint64 length = file.size();
            if (length == 0 && file.exists()) {
                writeerror(QStringLiteral("tfilespool.getnextrecords : File Exists with zero size"));
                return;
            }
            bool whole = false;
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray head = file.read(2);
                const QByteArray rest = file.readAll();
                // Whole means that the count and all bytes after it were read: a file of 16 bytes
                // must give 2 and 14. The record lengths inside are not checked here.
                if (head.size() == 2 && rest.size() == length - 2) {
                    count = qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(head.constData()));
                    stream = rest;
                    whole = true;
                }
                file.close();
            }
            if (whole) {
                // From here on the file counts as handed out, and clearlastread or
                // setasidelastread can act on it.
                lastread = readname;
                return;
            }
            writeerror(QStringLiteral("tfilespool.getnextrecords : faulty file ") + QFileInfo(readname).fileName());
            if (file.exists() && !file.remove())
                writeerror(QStringLiteral("tfilespool.getnextrecords Delete Faulty File : ") + msgof(file));
            if (readname == writename)
                writename.clear();
            readname = firstspoolfile();
            if (!readname.isEmpty() && readname == writename)
                writename.clear();
            if (!file.fileName().isEmpty() && readname == file.fileName())
                return;  // could not be removed: do not spin on it
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("tfilespool.getnextrecords : ") + QString::fromUtf8(e.what()));
        count = 0;
        stream.clear();
    }
}

void tfilespool::getnext(int& count, QString& text)
{
    QByteArray stream;
    getnextrecords(count, stream);
    // The text keeps the four length bytes in front of each record, decoded like the rest.
    text = vo::codepage::toText(stream);
}

void tfilespool::clearlastread()
{
    std::lock_guard lock(Locker);
    // Without a file handed out nothing is deleted, so a second call has no effect.
    if (!lastread.isEmpty() && lastread == readname) {
        QFile file(readname);
        if (file.exists() && !file.remove())
            writeerror(QStringLiteral("tfilespool.clearlastread : ") + msgof(file));
        readname.clear();
    }
    lastread.clear();
}

void tfilespool::resetlastread()
{
    std::lock_guard lock(Locker);
    // readname stays, so the next read finds no hand-out to delete and takes the same file again.
    lastread.clear();
}

bool tfilespool::setasidelastread()
{
    std::lock_guard lock(Locker);
    bool done = false;
    if (!lastread.isEmpty() && lastread == readname) {
        QFile file(readname);
        // The added ending takes the file out of the folder scans. A name already taken gets a
        // number: x.dhq.bad, then x.dhq.1.bad, then x.dhq.2.bad.
        QString aside = readname + QStringLiteral(".bad");
        for (int n = 1; QFileInfo::exists(aside); ++n)
            aside = readname + QStringLiteral(".%1.bad").arg(n);
        done = file.rename(aside);
        if (!done)
            writeerror(QStringLiteral("tfilespool.setasidelastread : ") + msgof(file));
        readname.clear();
    }
    lastread.clear();
    return done;
}

tfilespooltotals tfilespool::totalofqueues()
{
    tfilespooltotals totals;
    std::lock_guard lock(Locker);
    // Forgetting both names makes the next record start a new file and the next read choose again.
    // A file handed out but not yet confirmed no longer matches lastread, so clearlastread leaves
    // it to be handed out again.
    readname.clear();
    writename.clear();
    const QDir dir(workdir);
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*") + QLatin1String(kExtension)}, QDir::Files)) {
        ++totals.files;
        totals.bytes += info.size();
        // A file with nothing after its count adds to files and bytes but not to records. The
        // bytes include counts and length fields.
        if (info.size() > 2) {
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray head = file.read(2);
                if (head.size() == 2)
                    totals.records += qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(head.constData()));
            } else {
                writeerror(QStringLiteral("tfilespool.totalofqueues : ") + msgof(file));
            }
        }
    }
    return totals;
}

void tfilespool::removequeue()
{
    std::lock_guard lock(Locker);
    QDir dir(workdir);
    for (const QString& name : dir.entryList({QStringLiteral("*") + QLatin1String(kExtension)}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.remove())
            writeerror(QStringLiteral("tfilespool.removequeue : ") + msgof(file));
    }
    // Succeeds only on an empty folder, so an error log or a file set aside keeps the folder.
    dir.rmdir(dir.absolutePath());
    readname.clear();
    writename.clear();
}

// Only the state in memory is dropped; the files stay, and a later read finds them by scanning the
// folder.
void tfilespool::shutdown()
{
    std::lock_guard lock(Locker);
    readname.clear();
    writename.clear();
    lastread.clear();
    writesize = 0;
}
