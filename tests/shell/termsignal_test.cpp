// SIGTERM, as a desktop logout or shutdown sends it: the program stops as its
// Exit does, and leaves neither its lock file nor its position store behind.
#include "shell/termsignal.h"

#include "support/demohubprocess.h"
#include "support/qtwait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the nine permission bits, or -1 when the file can't be examined, so a missing file fails a
// comparison with 0600 instead of looking like mode 0.
int filemode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

// The process sends itself a real SIGTERM and waits for the callback, which notes its thread to
// show where it ran. The inner scope matters: both watches must be gone before the handling is
// read again and compared with what was there at the start.
TEST(TermSignal, ArrivesOnTheWindowsThreadAndTheOldHandlingComesBack)
{
    int calls = 0;
    Qt::HANDLE thread = nullptr;
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        atermsignalwatch watch([&] {
            ++calls;
            thread = QThread::currentThreadId();
        });
        ASSERT_TRUE(watch.active());
        // Only one watch per process: a second one takes nothing over.
        atermsignalwatch second([] { ADD_FAILURE() << "the second watch was called"; });
        EXPECT_FALSE(second.active());
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        // One signal must give exactly one call. The wait is needed because the callback need not
        // have run by the time kill() returns.
        VO_TRY_COMPARE(calls, 1);
        EXPECT_EQ(thread, QThread::currentThreadId());
        // The handler has given SIGTERM its default back: a second one during
        // a stop that hangs ends the process.
        struct sigaction now {};
        ::sigaction(SIGTERM, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

#if defined(VO_DEMOHUB_PATH) && defined(VO_PROGRAM_PATH)
// Runs the built program as a child against a demo hub, waits until it is logged on, and then
// checks what a SIGTERM leaves on disk. It is compiled only when the build gives the paths of both
// programs.
TEST(TermSignal, ProgramLoggedOnStopsAsItsExitDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath("config"), data = dir.filePath("data"), state = dir.filePath("state"),
                  cache = dir.filePath("cache"), runtime = dir.filePath("runtime");
    // Made before the hub starts, because the hub is given the path of a settings file inside this
    // folder.
    ASSERT_TRUE(QDir().mkpath(config + "/Vidadev Oruz"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    // The XDG rules want the runtime directory open to its owner alone, which mkpath does not
    // ensure by itself.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    tdemohubprocess hub;
    ASSERT_TRUE(hub.start(QStringLiteral(VO_DEMOHUB_PATH),
                          {"--fleet-size", "3", "--seed", "7", "--demo-password", "demo", "--client-user", "demo",
                           "--client-settings", config + "/Vidadev Oruz/Vidadev Oruz.ini"}))
        << hub.process.readAllStandardError().toStdString();

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("XDG_DATA_HOME", data);
    env.insert("XDG_STATE_HOME", state);
    env.insert("XDG_CACHE_HOME", cache);
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VO_DEMO_PASSWORD", "demo");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QObject::connect(&program, &QProcess::readyRead, [&] { output += program.readAll(); });
    // Under the umask most desktops give, which lets others read new files.
    const mode_t oldmask = ::umask(022);
    // The child inherits the umask at its start, so the test's own is changed only around this
    // call. Under 022 a plain new file would get 0644 and a folder 0755, so the modes checked
    // below show that the program narrows them itself.
    program.start(QStringLiteral(VO_PROGRAM_PATH), {"--demo-logon", "--log-stderr"});
    ::umask(oldmask);
    ASSERT_TRUE(program.waitForStarted());

    const QString lock = runtime + "/VELMORA2002A";
    const QString store = data + "/Vidadev Oruz/PositionData/PositionDB.PDB";
    // Logged on: the position store is made when the asset tables come.
    VO_TRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(store) || program.state() == QProcess::NotRunning, 120000);
    // The wait above also ends when the program dies early, so that case fails here at once and
    // shows the program's output.
    ASSERT_EQ(program.state(), QProcess::Running) << output.toStdString();
    ASSERT_TRUE(QFileInfo::exists(lock));
    EXPECT_EQ(filemode(store), 0600);
    EXPECT_EQ(filemode(data + "/Vidadev Oruz"), 0700);
    EXPECT_EQ(filemode(state + "/Vidadev Oruz"), 0700);

    program.terminate();  // SIGTERM
    VO_TRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 120000);
    output += program.readAll();
    // A process killed by the signal's default action would be reported as CrashExit, so
    // NormalExit shows that the program ended by its own path.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(output.contains("Terminate Signal")) << output.toStdString();
    EXPECT_TRUE(output.contains("Application Exit")) << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(lock)) << "the lock file stayed behind";
    // The empty suffix checks the store itself, the other two the side files SQLite keeps in its
    // write-ahead mode.
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_FALSE(QFileInfo::exists(store + suffix)) << "left behind: " << (store + suffix).toStdString();
}
#endif
