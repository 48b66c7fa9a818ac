/*
 * Checks the program's start and end: the single-instance lock, the order in which runmainblock()
 * opens and frees things, the engine's version text and the test for loopback hosts. The fixture
 * puts the program's paths in a temporary directory and collects the titles of debug log entries,
 * and most order checks compare positions in that list. Callbacks in amainblockoptions stand in
 * for the log-on dialog and the event loop, so the main block runs to its end without a user.
 */
#include "shell/velmora.h"

#include "comms/commsobject_engine.h"
#include "data/datasystem_glyphs.h"
#include "data/options.h"
#include "platform/debuglog/debuglog.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"
#include "shell/shellpanels.h"
#include "support/fakehub.h"
#include "support/qtwait.h"
#include "webmap/uCEFLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>

namespace {

class MainBlock : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Guards lines, since log entries may come from threads other than the test's.
    std::mutex lock;
    QStringList lines;

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        vo::debuglog::setEnabled(true);
        // The sink captures the fixture, so TearDown() has to remove it before the list and its
        // mutex are destroyed.
        vo::debuglog::setExtraSink([this](const vo::debuglog::Entry& e) {
            std::lock_guard g(lock);
            lines << e.title;
        });
    }
    void TearDown() override
    {
        vo::debuglog::setExtraSink({});
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    // Returns a copy made under the lock, so a test can search it while later entries still
    // arrive.
    QStringList logged()
    {
        std::lock_guard g(lock);
        return lines;
    }
};

// The lock refuses a second holder even within one process. The list is cleared after the first
// call, so the exact comparison sees only the refused attempt, and the last call shows that
// releasing the first holder frees the lock.
TEST_F(MainBlock, SecondInstanceEndsBeforeAnythingElse)
{
    auto first = acquiresingleinstance();
    ASSERT_NE(first, nullptr);
    lines.clear();
    EXPECT_EQ(acquiresingleinstance(), nullptr);
    EXPECT_EQ(logged(), (QStringList{"Mutex Exists Exit", "Application Exit"}));
    first.reset();
    EXPECT_NE(acquiresingleinstance(), nullptr);
}

TEST_F(MainBlock, LockOfAProcessThatIsGoneIsFreed)
{
    const QString path = vo::paths::runtimeDir() + "/VELMORA2002A";
    QDir().mkpath(vo::paths::runtimeDir());
    {
        // A process that ran and ended left its lock behind.
        QProcess p;
        // The shell prints its own process number, and once waitForFinished() has returned that
        // process is gone, so the number belongs to a dead one.
        p.start("/bin/sh", {"-c", "echo $$"});
        ASSERT_TRUE(p.waitForFinished());
        const QByteArray pid = p.readAllStandardOutput().trimmed();
        ASSERT_FALSE(pid.isEmpty());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // These are the lines QLockFile writes: process number, program name, host name. The host
        // must be this machine's, since a process number can only be checked where the process
        // ran.
        f.write(pid + "\nvidadev-oruz\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    EXPECT_NE(acquiresingleinstance(), nullptr);
}

TEST_F(MainBlock, SecondProcessWritesNoSettings)
{
    const QString program = QCoreApplication::applicationDirPath() + "/../src/vidadev-oruz";
    if (!QFileInfo::exists(program))
        GTEST_SKIP() << "program not built";
    QDir().mkpath(dir.filePath("xdgruntime"));
    // The test process itself plays the first instance by holding the lock file in the runtime
    // directory that the child is given below.
    QLockFile first(dir.filePath("xdgruntime") + "/VELMORA2002A");
    ASSERT_TRUE(first.tryLock(0));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", dir.filePath("xdgruntime"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("xdgconfig"));
    env.insert("XDG_DATA_HOME", dir.filePath("xdgdata"));
    env.insert("XDG_STATE_HOME", dir.filePath("xdgstate"));
    env.insert("XDG_CACHE_HOME", dir.filePath("xdgcache"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(program, {"--log-stderr"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains("Mutex Exists Exit")) << err.toStdString();
    EXPECT_TRUE(err.contains("Application Exit"));
    // The settings file must be absent, which shows that the refused instance left before writing
    // it.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("xdgconfig/Vidadev Oruz/Vidadev Oruz.ini")));
}

// A log-on dialog that returns false ends the main block with code 0. The engine is still freed
// and its global pointer cleared, but the "Application Exit" line is not written.
TEST_F(MainBlock, ClosedFirstDialogFreesTheEngineWithoutExitLine)
{
    amainblockoptions mb;
    mb.firstlogon = [](QWidget*) { return false; };
    EXPECT_EQ(runmainblock(mb), 0);
    const QStringList l = logged();
    EXPECT_TRUE(l.contains("Application CommsEngine Free"));
    EXPECT_FALSE(l.contains("Application Exit"));
    EXPECT_EQ(commsengine, nullptr);
}

// What the first log-on's dialog sees when it opens: the pictures of the
// image lists drawn, and the web map's browser runtime made when the program
// has web maps and not otherwise. A data module then takes the pictures as
// they are (a list asked twice gives the very same picture, not a new one).
TEST_F(MainBlock, TheFirstLogOnOpensWithThePicturesDrawnAndTheBrowserRuntimeOnlyForWebMaps)
{
    const aglyphlist* table = findglyphlist(QStringLiteral("videoimages16x16"));
    ASSERT_NE(table, nullptr);
    for (const bool webmaps : {false, true}) {
        SCOPED_TRACE(webmaps ? "with web maps" : "without web maps");
        // The runtime, once made, stays for the process: the case without
        // web maps runs first.
        if (webmaps)
            registermappool([](QWidget*, auniversalerrorwrite) -> std::shared_ptr<QObject> { return nullptr; });
        // runtime starts as the opposite of the expected value, so the check can't pass unless the
        // callback has really set it.
        bool called = false, prepared = false, runtime = !webmaps;
        amainblockoptions mb;
        mb.firstlogon = [&](QWidget*) {
            called = true;
            prepared = glyphimages(*table).at(0).cacheKey() == glyphimages(*table).at(0).cacheKey();
            runtime = GlobalCEFAppCreated();
            return false;
        };
        EXPECT_EQ(runmainblock(mb), 0);
        // Takes the registration back, so that later tests run without web maps.
        registermappool({});
        ASSERT_TRUE(called);
        EXPECT_TRUE(prepared);
        EXPECT_EQ(runtime, webmaps);
    }
}

// Goes through a whole session: the log-on callback connects the engine to the fake hub, the loop
// callback closes the main window, and the log then has to show the window destroyed before the
// engine was freed.
TEST_F(MainBlock, ExitFreesTheWindowsBeforeTheEngine)
{
    FakeHub hub;
    amainblockoptions mb;
    mb.programversion = "1.0.0";
    mb.firstlogon = [&hub](QWidget*) {
        commsengine->setHost("127.0.0.1");
        commsengine->setPortnos(QString::number(hub.port()));
        commsengine->setUserName("demo");
        commsengine->setOrgName("Demo Fleet");
        commsengine->setPassword("demo");
        commsengine->startcommunications();
        // The result serves as the dialog's answer: if the engine is not active within 20 seconds,
        // the main block is told that the log-on failed.
        return hub.waitFor([] { return commsengine->CommsActive(); }, 20000);
    };
    mb.runloop = [] {
        ASSERT_NE(mainform, nullptr);
        EXPECT_EQ(commsengine->AppVer().left(5), "02710");  // "1.00:00" read as decimal 10000
        mainform->close();
    };
    EXPECT_EQ(runmainblock(mb), 0);
    const QStringList l = logged();
    const qsizetype destroy = l.indexOf("MAINFORM Destroy");
    const qsizetype free = l.indexOf("Application CommsEngine Free");
    ASSERT_GE(destroy, 0);
    ASSERT_GE(free, 0);
    EXPECT_LT(l.indexOf("Application End"), destroy);
    EXPECT_LT(destroy, free);
    EXPECT_EQ(l.last(), "Application Exit");
    EXPECT_EQ(mainform, nullptr);
    EXPECT_EQ(appform, nullptr);
}

// The version's digits are read as one decimal number and written as five hexadecimal digits,
// followed by the date as eight. So "2.05:09" becomes 20509, which is 501D, and gives "0501D";
// "1.00:0A" is not decimal and counts as 0.
TEST(EngineIdentity, VersionReadAsDecimalThenDate)
{
    EXPECT_EQ(engineappversion("1.00:00", 0x12345678), "0271012345678");
    EXPECT_EQ(engineappversion("2.05:09", 1), "0501D00000001");
    EXPECT_EQ(engineappversion("1.00:0A", 1), "0000000000001");
}

// The name counts in either case, as do addresses beginning with 127 and the IPv6 loopback. The
// whole name must match, so "localhost.example" is refused, and so is an empty host.
TEST(DemoLogon, OnlyLoopbackHosts)
{
    for (const char* h : {"localhost", "LOCALHOST", "127.0.0.1", "127.1.2.3", "::1"})
        EXPECT_TRUE(isloopbackhost(QString::fromLatin1(h))) << h;
    for (const char* h : {"hub.example", "10.0.0.1", "", "localhost.example", "128.0.0.1"})
        EXPECT_FALSE(isloopbackhost(QString::fromLatin1(h))) << h;
}

} // namespace
