/*
 * Points the path and system-file lookups at a temporary directory and checks what they return; a
 * root stays set after the call, so each test sets an empty one again for the tests that follow.
 */
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(AppPaths, RootRedirectsEveryFolderAndKeepsProgramNames)
{
    QTemporaryDir tmp;
    vo::paths::setRoot(tmp.path());
    EXPECT_EQ(vo::paths::configDir(), tmp.path() + "/config/Vidadev Oruz");
    EXPECT_EQ(vo::paths::stateDir(), tmp.path() + "/state/Vidadev Oruz");
    EXPECT_EQ(vo::paths::dataDir(), tmp.path() + "/data/Vidadev Oruz");
    EXPECT_EQ(vo::paths::dataHome(), tmp.path() + "/data");
    EXPECT_EQ(vo::paths::cacheDir(), tmp.path() + "/cache/Vidadev Oruz");
    EXPECT_EQ(vo::paths::runtimeDir(), tmp.path() + "/runtime");
    vo::paths::setRoot({});
    EXPECT_FALSE(vo::paths::configDir().startsWith(tmp.path()));
}

TEST(SysRoot, ReadsSystemFilesUnderReplacedRoot)
{
    QTemporaryDir tmp;
    QDir(tmp.path()).mkpath("etc");
    QFile f(tmp.path() + "/etc/machine-id");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The blanks and the second line are there to be dropped: readSystemLine must give the first
    // line trimmed, "abc123".
    f.write("  abc123  \nsecond\n");
    f.close();
    vo::sysinfo::setRoot(tmp.path());
    EXPECT_EQ(vo::sysinfo::readSystemLine("/etc/machine-id"), "abc123");
    EXPECT_TRUE(vo::sysinfo::readSystemFile("/etc/none").isEmpty());
    vo::sysinfo::setRoot({});
}
