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

#include <thread>

class FaultLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        vo::paths::setRoot(tmp.path());
        vo::sysinfo::ProgramVersion v;
        v.major = 4;
        v.minor = 7;
        v.release = 26;
        vo::sysinfo::setProgramVersion(v);
        setfaultclock([this] { return now; });
    }
    void TearDown() override
    {
        setfaultclock({});
        vo::sysinfo::clearProgramVersion();
        vo::debuglog::setExtraSink({});
        vo::paths::setRoot({});
    }
    static QByteArray read(const QString& name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir tmp;
    QDateTime now{QDate(2026, 12, 15), QTime(23, 59, 59, 998)};
};

TEST_F(FaultLog, LineFormatFolderAndDayTurnAtMidnight)
{
    QStringList titles;
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) {
        if (e.kind == vo::debuglog::EntryKind::Error)
            titles.append(e.title);
    });
    ASSERT_FALSE(QDir(faultfolder()).exists());
    logfaults("Tdatasystem.checkmapversion : disk full");
    now = QDateTime(QDate(2026, 12, 16), QTime(0, 0, 0, 1));
    logfaults("two\r\nlines");

    EXPECT_EQ(faultfolder(), vo::paths::stateDir() + "/Errors");
    EXPECT_EQ(faultfilename(QDate(2026, 12, 15)), faultfolder() + "/EXE_Errors_20261215.txt");
    EXPECT_EQ(read(faultfilename(QDate(2026, 12, 15))),
              QByteArray("15 Dec 2026 23:59:59:998, 4.07:1A : Tdatasystem.checkmapversion : disk full\r\n"));
    EXPECT_EQ(read(faultfilename(QDate(2026, 12, 16))), QByteArray("16 Dec 2026 00:00:00:001, 4.07:1A : two\r\nlines\r\n"));
    EXPECT_EQ(titles, QStringList({"59:59.998 Tdatasystem.checkmapversion : disk full", "00:00.001 two\r\nlines"}));
}

TEST_F(FaultLog, ThreadsWriteWholeLines)
{
    const QString longText = QString(300, QChar('x'));
    auto worker = [&](const QString& who) {
        for (int i = 0; i < 200; ++i)
            logfaults(who + " " + longText);
    };
    std::thread a(worker, QString("A"));
    std::thread b(worker, QString("B"));
    a.join();
    b.join();
    const QList<QByteArray> lines = read(faultfilename(now.date())).split('\n');
    ASSERT_EQ(lines.size(), 401);  // 400 lines and the empty rest after the last LF
    const QRegularExpression re("^15 Dec 2026 23:59:59:998, 4\\.07:1A : [AB] x{300}\r$");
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
    bool abort = true;
    universalerror().componenterrorevent(nullptr, e, abort);
    EXPECT_TRUE(abort);
    const auniversalerrorwrite cb = universalerror().callback();
    cb("aassettablemanager.load : " + QString::fromLatin1(e.what()), &e);
    EXPECT_EQ(read(faultfilename(now.date())),
              QByteArray("15 Dec 2026 23:59:59:998, 4.07:1A : one\r\n"
                         "15 Dec 2026 23:59:59:998, 4.07:1A : Component Error Event bad xml\r\n"
                         "15 Dec 2026 23:59:59:998, 4.07:1A : aassettablemanager.load : bad xml\r\n"));
}
