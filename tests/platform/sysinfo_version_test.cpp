/*
 * Checks where programVersion takes its answer from: a version registered with setProgramVersion
 * comes first, and without one the application's version string is parsed.
 */
#include "platform/sysinfo/versioninfo.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

TEST(SysinfoVersion, RegisteredVersionElseApplicationVersion)
{
    const QString savedVersion = QCoreApplication::applicationVersion();
    vo::sysinfo::clearProgramVersion();
    vo::sysinfo::ProgramVersion v;

    QCoreApplication::setApplicationVersion({});
    EXPECT_FALSE(vo::sysinfo::programVersion(v));
    QCoreApplication::setApplicationVersion("4.7");
    ASSERT_TRUE(vo::sysinfo::programVersion(v));
    EXPECT_EQ(v.major, 4u);
    EXPECT_EQ(v.minor, 7u);
    EXPECT_EQ(v.release, 0u);
    QCoreApplication::setApplicationVersion("4.x.1.2");
    EXPECT_FALSE(vo::sysinfo::programVersion(v));

    // The application version is still "4.x.1.2" here, which has just been refused, so success
    // with major 9 can come only from the registered value.
    vo::sysinfo::ProgramVersion mine;
    mine.major = 9;
    mine.build = 77;
    vo::sysinfo::setProgramVersion(mine);
    ASSERT_TRUE(vo::sysinfo::programVersion(v));
    EXPECT_EQ(v.major, 9u);
    EXPECT_EQ(v.build, 77u);
    vo::sysinfo::clearProgramVersion();
    QCoreApplication::setApplicationVersion(savedVersion);
}
