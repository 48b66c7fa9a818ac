/*
 * Checks that the folder picker gives a new folder the first free numbered name and then makes it
 * the selected path.
 */
#include "foundation/zqfolderdialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

TEST(FolderSelect, NewFolderTakesTheFirstFreeName)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("New Folder")));
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("New Folder (2)")));
    Tfolderselect picker(nullptr);
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Folder Selection"));
    // newfolder creates inside the selected path; with the plain name and (2) taken there, (3) is
    // next.
    picker.selectpath(root.path());
    const QString created = picker.newfolder();
    EXPECT_EQ(created, QDir(root.path()).filePath(QStringLiteral("New Folder (3)")));
    EXPECT_TRUE(QDir(created).exists());
    EXPECT_EQ(picker.resultpath, created);
    // a folder that does not exist creates nothing
    picker.resultpath = root.path() + QStringLiteral("/missing");
    EXPECT_TRUE(picker.newfolder().isEmpty());
}
