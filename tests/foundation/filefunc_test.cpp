/*
 * Checks mask-based deletion inside a temporary directory, and the lookup of special folders under
 * a data root redirected to one.
 */
#include "foundation/filefunc.h"
#include "platform/paths/apppaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(FileFunc, CleanupFilesByMaskWithAndWithoutFolders)
{
    QTemporaryDir tmp;
    QDir d(tmp.path());
    // The mask must match without regard to case and include hidden files, so all but keep.dat are
    // expected to go.
    for (const char* name : {"a.tmp", "B.TMP", ".h.tmp", "keep.dat"}) {
        QFile f(d.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    d.mkpath("sub.tmp/inner");
    QFile(d.filePath("sub.tmp/inner/x")).open(QIODevice::WriteOnly);
    ASSERT_EQ(::mkfifo(QFile::encodeName(d.filePath("pipe.tmp")).constData(), 0600), 0);

    cleanupfiles(tmp.path() + "///", "*.tmp", false);
    EXPECT_FALSE(QFile::exists(d.filePath("a.tmp")));
    EXPECT_FALSE(QFile::exists(d.filePath("B.TMP")));
    EXPECT_FALSE(QFile::exists(d.filePath(".h.tmp")));
    EXPECT_TRUE(QFile::exists(d.filePath("keep.dat")));
    EXPECT_TRUE(QFile::exists(d.filePath("pipe.tmp")));  // special files stay
    EXPECT_TRUE(QDir(d.filePath("sub.tmp")).exists());

    // With folders included, a matching folder goes with its whole content, even though inner/x
    // does not match the mask itself.
    cleanupfiles(tmp.path(), "*.tmp", true);
    EXPECT_FALSE(QDir(d.filePath("sub.tmp")).exists());
    EXPECT_TRUE(QFile::exists(d.filePath("keep.dat")));

    cleanupfiles(tmp.filePath("missing"), "*", true);  // silently nothing
}

TEST(FileFunc, SpecialFolders)
{
    QTemporaryDir tmp;
    vo::paths::setRoot(tmp.path());
    const QString common = GetSpecialFolder(CSIDL_COMMON_DOCUMENTS, true);
    EXPECT_EQ(common, vo::paths::dataHome());
    EXPECT_TRUE(QDir(common).exists());
    EXPECT_EQ(GetSpecialFolder(0x7777, true), QString());
    // The root outlives this test while the temporary directory does not, so it is reset for later
    // tests.
    vo::paths::setRoot({});
}
