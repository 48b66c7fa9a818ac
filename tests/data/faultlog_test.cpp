/*
 * Checks the daily fault file byte for byte: line format, change of day, collapsing of repeats,
 * size limit, file modes and behaviour under threads. The fixture redirects the state folder to a
 * temporary directory and replaces the clock with its own time, so a test moves through the day by
 * assigning that member and then logging. The log keeps state between calls, such as a pending
 * repeat count, which is why it is reset before and after a test and flushed before final counts
 * are read.
 */
#include "data/faultlog.h"

#include "platform/debuglog/debuglog.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/versioninfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

class FaultLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        vo::paths::setRoot(tmp.path());
        vo::sysinfo::ProgramVersion v;
        // Version 4, 7, 26 appears in the lines as 4.07:1A: the minor number is padded to two
        // digits and the release is written in hexadecimal (26 = 0x1A).
        v.major = 4;
        v.minor = 7;
        v.release = 26;
        vo::sysinfo::setProgramVersion(v);
        // The clock reads the fixture's member through this, so TearDown has to remove it before
        // the fixture is destroyed.
        setfaultclock([this] { return now; });
        resetfaultlog();
    }
    void TearDown() override
    {
        setfaultclock({});
        setfaultlogdaylimit(0);
        resetfaultlog();
        vo::sysinfo::clearProgramVersion();
        vo::debuglog::setExtraSink({});
        vo::paths::setRoot({});
    }
    static QByteArray read(const QString& name)
    {
        QFile f(name);
        // The marker keeps an absent file apart from an empty one in a failed comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir tmp;
    // Two milliseconds before midnight, so a small step already changes the day and with it the
    // file name.
    QDateTime now{QDate(2026, 12, 15), QTime(23, 59, 59, 998)};
};

TEST_F(FaultLog, LineFormatFolderAndDayTurnAtMidnight)
{
    QStringList titles;
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) {
        if (e.kind == vo::debuglog::EntryKind::Error)
            titles.append(e.title);
    });
    // The folder is created by the first logged fault, not by setting the root or resetting the
    // log.
    ASSERT_FALSE(QDir(faultfolder()).exists());
    logfaults("Tdatasystem.checkmapversion : disk full");
    now = QDateTime(QDate(2026, 12, 16), QTime(0, 0, 0, 1));
    logfaults("two\r\nlines");

    EXPECT_EQ(faultfolder(), vo::paths::stateDir() + "/Errors");
    EXPECT_EQ(faultfilename(QDate(2026, 12, 15)), faultfolder() + "/EXE_Errors_20261215.txt");
    EXPECT_EQ(read(faultfilename(QDate(2026, 12, 15))),
              QByteArray("15 Dec 2026 23:59:59:998, 4.07:1A : Tdatasystem.checkmapversion : disk full\r\n"));
    // A line break inside the text is kept as it is; the log adds just one CR LF at the end.
    EXPECT_EQ(read(faultfilename(QDate(2026, 12, 16))), QByteArray("16 Dec 2026 00:00:00:001, 4.07:1A : two\r\nlines\r\n"));
    // The debug log title has its own short time, minutes, seconds and milliseconds, without date
    // or version.
    EXPECT_EQ(titles, QStringList({"59:59.998 Tdatasystem.checkmapversion : disk full", "00:00.001 two\r\nlines"}));
}

TEST_F(FaultLog, ThreadsWriteWholeLines)
{
    const QString longText = QString(300, QChar('x'));
    // Each text its own, so none of them is a repeat of the one before.
    auto worker = [&](const QString& who) {
        for (int i = 0; i < 200; ++i)
            logfaults(who + " " + QString::number(i) + " " + longText);
    };
    std::thread a(worker, QString("A"));
    std::thread b(worker, QString("B"));
    a.join();
    b.join();
    // Splitting at LF leaves the CR on the lines, which is why the pattern below ends in one. A
    // line torn by the other thread would fail the pattern or change the count.
    const QList<QByteArray> lines = read(faultfilename(now.date())).split('\n');
    ASSERT_EQ(lines.size(), 401);  // 400 lines and the empty rest after the last LF
    const QRegularExpression re("^15 Dec 2026 23:59:59:998, 4\\.07:1A : [AB] \\d+ x{300}\r$");
    int as = 0;
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(re.match(QString::fromLatin1(lines[i])).hasMatch()) << lines[i].left(60).toStdString();
        as += lines[i].contains(" : A ");
    }
    EXPECT_EQ(as, 200);
}

TEST_F(FaultLog, UnwritableFileLosesTheLineQuietly)
{
    // A folder in the file's place cannot be appended to (and does not depend on permissions).
    ASSERT_TRUE(QDir().mkpath(faultfilename(now.date())));
    EXPECT_NO_THROW(logfaults("lost"));
    EXPECT_TRUE(QFileInfo(faultfilename(now.date())).isDir());
}

TEST_F(FaultLog, GlobalSinkForwards)
{
    universalerror().logerror("one");
    const std::runtime_error e("bad xml");
    // Passed in as true to show that the handler leaves the caller's choice alone.
    bool abort = true;
    universalerror().componenterrorevent(nullptr, e, abort);
    EXPECT_TRUE(abort);
    const auniversalerrorwrite cb = universalerror().callback();
    // The exception goes along as a pointer, yet its message appears once in the file: the line is
    // built from the text alone.
    cb("aassettablemanager.load : " + QString::fromLatin1(e.what()), &e);
    EXPECT_EQ(read(faultfilename(now.date())),
              QByteArray("15 Dec 2026 23:59:59:998, 4.07:1A : one\r\n"
                         "15 Dec 2026 23:59:59:998, 4.07:1A : Component Error Event bad xml\r\n"
                         "15 Dec 2026 23:59:59:998, 4.07:1A : aassettablemanager.load : bad xml\r\n"));
}

namespace {

// Splits a fault file into its lines and drops the empty rest after the final CR LF. Without that,
// the line counts in the tests would be one too high. An empty file gives an empty list.
QStringList linesof(const QByteArray& file)
{
    QStringList out = QString::fromLatin1(file).split("\r\n");
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

} // namespace

TEST_F(FaultLog, RepeatedTextIsOneLineAndItsCount)
{
    int debugentries = 0;
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) {
        debugentries += e.kind == vo::debuglog::EntryKind::Error;
    });
    now = QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0, 0));
    // Counts from a fixed 10:00:00, not from the current value, so the calls do not add up.
    const auto at = [this](int ms) { now = QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0, 0)).addMSecs(ms); };
    for (int i = 0; i < 5; ++i) {
        at(i);
        logfaults("TClientCommsEngine.rx : invalid message id");
    }
    at(10);
    // A different text ends the run: the count of the four repeats is written first, stamped with
    // the last repeat (004), and then the new text with its own time.
    logfaults("other");
    at(11);
    logfaults("TClientCommsEngine.rx : invalid message id");
    at(12);
    // Four lines so far: the first text, its count, "other" and the text again. This repeat is
    // still held back in memory.
    logfaults("TClientCommsEngine.rx : invalid message id");
    // Not written yet: the count waits for the next text or the end.
    EXPECT_EQ(linesof(read(faultfilename(now.date()))).size(), 4);
    flushfaultlog();
    flushfaultlog();  // nothing pending: writes nothing
    EXPECT_EQ(linesof(read(faultfilename(now.date()))),
              QStringList({"15 Dec 2026 10:00:00:000, 4.07:1A : TClientCommsEngine.rx : invalid message id",
                           "15 Dec 2026 10:00:00:004, 4.07:1A : Previous fault repeated 4 more times",
                           "15 Dec 2026 10:00:00:010, 4.07:1A : other",
                           "15 Dec 2026 10:00:00:011, 4.07:1A : TClientCommsEngine.rx : invalid message id",
                           "15 Dec 2026 10:00:00:012, 4.07:1A : Previous fault repeated 1 more time"}));
    // The live viewer still sees every call.
    EXPECT_EQ(debugentries, 8);
}

TEST_F(FaultLog, LongBurstWritesItsCountEveryMinuteAndAtMidnight)
{
    // One fault every 100 ms from 23:58:00 to 00:00:30: 1,500 calls.
    const QDateTime start(QDate(2026, 12, 15), QTime(23, 58, 0, 0));
    for (int i = 0; i < 1500; ++i) {
        now = start.addMSecs(qint64(i) * 100);
        // Call 0 is written. Call 600 comes exactly 60 s later and does not yet trigger the count;
        // call 601, at 60.1 s, does, giving 601 repeats. Calls 602 to 1199 make 598 and are closed
        // by midnight in the old day's file. Call 1200 falls on 00:00:00.000 and is written in
        // full to the new file, leaving 299 repeats for the flush.
        logfaults("zqvideostreamobj.writeframe : short write");
    }
    flushfaultlog();
    const QStringList first = linesof(read(faultfilename(QDate(2026, 12, 15))));
    const QStringList second = linesof(read(faultfilename(QDate(2026, 12, 16))));
    EXPECT_EQ(first, QStringList({"15 Dec 2026 23:58:00:000, 4.07:1A : zqvideostreamobj.writeframe : short write",
                                  "15 Dec 2026 23:59:00:100, 4.07:1A : Previous fault repeated 601 more times",
                                  "15 Dec 2026 23:59:59:900, 4.07:1A : Previous fault repeated 598 more times"}));
    EXPECT_EQ(second, QStringList({"16 Dec 2026 00:00:00:000, 4.07:1A : zqvideostreamobj.writeframe : short write",
                                   "16 Dec 2026 00:00:29:900, 4.07:1A : Previous fault repeated 299 more times"}));
}

TEST_F(FaultLog, DayFileStopsAtItsLimitWithOneClosingLine)
{
    // The prefix takes 36 bytes, "fault 000 " 10, the filler 52 and CR LF 2, together 100. Twenty
    // lines, fault 000 to 019, fill the limit exactly, and the closing line is written beyond it.
    setfaultlogdaylimit(2000);
    const QString file = faultfilename(now.date());
    // Texts that differ, so nothing collapses: a 100-byte line each.
    for (int i = 0; i < 100; ++i)
        logfaults(QString("fault %1 ").arg(i, 3, 10, QChar('0')) + QString(52, QChar('y')));
    const QByteArray full = read(file);
    const QStringList lines = linesof(full);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.size(), 21);  // 20 whole lines of 100 bytes fit into 2000, then the closing line
    EXPECT_TRUE(lines.last().endsWith(" : Fault log full for today (2000 bytes): further faults of the day go to the "
                                      "debug log only"))
        << lines.last().toStdString();
    EXPECT_TRUE(lines[19].contains("fault 019 "));
    // A later run of the same day adds no second closing line.
    resetfaultlog();
    logfaults("after a restart");
    EXPECT_EQ(read(file), full);
    // The next day starts a file of its own.
    now = now.addDays(1);
    logfaults("next day");
    EXPECT_EQ(linesof(read(faultfilename(now.date()))).size(), 1);
}

TEST_F(FaultLog, FileAndFoldersAreTheOwnersAlone)
{
    // With this mask a plainly created file gets 0644, so a result of 0600 must come from the log
    // itself. The mask belongs to the whole process and is put back after the last fault.
    const mode_t old = ::umask(022);
    logfaults("first");
    QFile stale(faultfilename(now.date().addDays(1)));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));  // as an older version left it: 0644
    stale.close();
    now = now.addDays(1);
    // Appending to a file that already exists has to narrow its mode too, not just creating one.
    logfaults("second");
    ::umask(old);
    const auto mode = [](const QString& path) {
        struct stat st {};
        // A failed stat gives -1, which matches no expected mode.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    EXPECT_EQ(mode(faultfilename(now.date().addDays(-1))), 0600);
    EXPECT_EQ(mode(faultfilename(now.date())), 0600);
    EXPECT_EQ(mode(faultfolder()), 0700);
    EXPECT_EQ(mode(vo::paths::stateDir()), 0700);
}
