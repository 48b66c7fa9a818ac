/*
 * Builds lists of dated files with their zip archives, installs from them, publishes them and
 * deletes by them, all inside a temporary folder. The fixture logs an engine on to a fake hub; the
 * install test then serves the archives from a fake file server, and the publishing test reads the
 * request that reaches a fake service. The list is JSON made by buildfilelist, and
 * filelisttransport turns it into the form that the update manager and the deleting walk take.
 * Program roots and several globals are shared by the whole process, so each test has to leave
 * them reset.
 */
#include "shell/mainfrm.h"

#include "comms/commsobject_engine.h"
#include "comms/zqsecurity.h"
#include "data/fileupdatemanager.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "shell/appfrm.h"
#include "support/fakefileupdate.h"
#include "support/fakefunctions.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/hubsession.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Gives a day at 09:15:00 in the packed form the file list uses. The same number dates the test
// file and is expected back after installing, so both sides are compared at the same precision.
std::uint32_t packed(int y, int m, int d)
{
    return date2int(EncodeDateTime(QDate(y, m, d), QTime(9, 15, 0)));
}

// An engine logged on to the fake hub, for the service's and the file server's side.
class FileLists : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    FakeHub hub;
    std::unique_ptr<TClientCommsEngine> engine;

    void SetUp() override
    {
        // Both roots are moved to the temporary folder before the options and the engine are
        // created, so that these start with it in force.
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        appterminating = false;
        createoptions(QCoreApplication::applicationFilePath());
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));
    }
    void TearDown() override
    {
        // The engine goes first, while the hub and the temporary folder it was started with still
        // exist.
        engine.reset();
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    QString path(const QString& relative) const { return dir.filePath(relative); }
    // A missing file has size 0, so a check for more than 0 also shows that the archive was made.
    qint64 zipsize(const QString& relative) const { return QFileInfo(path(relative)).size(); }
};

} // namespace

// Follows four files through the whole chain: listed and zipped, put on a server, fetched,
// unpacked and dated as before.
TEST_F(FileLists, TreeGivesTheListAndArchivesTheFileUpdateManagerInstalls)
{
    const QString root = path(QStringLiteral("runtime"));
    const struct {
        const char* file;
        QByteArray content;
        std::uint32_t date;
    } files[] = {
        {"locales/en-GB.pak", "english", packed(2026, 1, 20)},
        {"locales/extra/x.dat", "x", packed(2026, 7, 14)},
        {"a.bin", QByteArray(500, 'a'), packed(2025, 12, 24)},
        {"B.txt", "bee", packed(2026, 3, 29)},
    };
    for (const auto& f : files)
        ASSERT_TRUE(writedatedfile(root + QLatin1Char('/') + QLatin1String(f.file), f.content, f.date));
    // An earlier run's archives: removed by the publishing run, never listed.
    ASSERT_TRUE(writedatedfile(root + QStringLiteral("/UpdateFiles/stale.zip"), "old", packed(2025, 1, 1)));
    QDir(root + QStringLiteral("/UpdateFiles")).removeRecursively();

    const QString json = buildfilelist(root, 77, QStringLiteral("test : "));
    // Reads the size of the archive just written, as the compressed size is not fixed by the test.
    // It may therefore be called only after buildfilelist.
    const auto z = [&](const char* archive) {
        return QString::number(QFileInfo(root + QStringLiteral("/UpdateFiles/") + QLatin1String(archive)).size());
    };
    // The expected order is folders before files, each sorted without regard to case: "extra"
    // comes before "en-GB.pak", and "a.bin" before "B.txt". Type 0 is a folder and 1 a file. An
    // archive takes the file's name with .zip in place of its extension, so x.dat is measured as
    // x.zip.
    const QString expected =
        QStringLiteral("{\"Version\":77,\"Files\":[{\"Type\":0,\"Name\":\"locales\",\"Files\":["
                       "{\"Type\":0,\"Name\":\"extra\",\"Files\":[{\"Type\":1,\"Name\":\"x.dat\",\"Size\":1,\"ZipSize\":") +
        z("locales/extra/x.zip") + QStringLiteral(",\"Date\":") + QString::number(files[1].date) +
        QStringLiteral("}]},{\"Type\":1,\"Name\":\"en-GB.pak\",\"Size\":7,\"ZipSize\":") + z("locales/en-GB.zip") +
        QStringLiteral(",\"Date\":") + QString::number(files[0].date) +
        QStringLiteral("}]},{\"Type\":1,\"Name\":\"a.bin\",\"Size\":500,\"ZipSize\":") + z("a.zip") +
        QStringLiteral(",\"Date\":") + QString::number(files[2].date) +
        QStringLiteral("},{\"Type\":1,\"Name\":\"B.txt\",\"Size\":3,\"ZipSize\":") + z("B.zip") +
        QStringLiteral(",\"Date\":") + QString::number(files[3].date) + QStringLiteral("}]}");
    EXPECT_EQ(json, expected);
    EXPECT_TRUE(checkfilelist(json, root));
    for (const char* archive : {"locales/extra/x.zip", "locales/en-GB.zip", "a.zip", "B.zip"})
        EXPECT_GT(zipsize(QStringLiteral("runtime/UpdateFiles/") + QLatin1String(archive)), 0) << archive;

    // The archives on a file server: the file update manager fetches and unpacks each.
    FakeSide server;
    for (const char* archive : {"locales/extra/x.zip", "locales/en-GB.zip", "a.zip", "B.zip"}) {
        // The server knows its files by a leading backslash and backslashes throughout:
        // "locales/extra/x.zip" is stored as "\locales\extra\x.zip".
        QString name = QLatin1Char('\\') + QLatin1String(archive);
        name.replace(QLatin1Char('/'), QLatin1Char('\\'));
        server.setFile(name, readtestfile(root + QStringLiteral("/UpdateFiles/") + QLatin1String(archive)));
    }
    const QString target = path(QStringLiteral("installed"));
    // The manager reports trouble through this function, so even a problem it recovers from fails
    // the test and shows its text.
    afileupdatemanager manager(engine.get(), [](const QString& text, const std::exception*) {
        ADD_FAILURE() << text.toStdString();
    });
    manager.setProcessName(QStringLiteral("Chromium"));
    manager.setServerID(QStringLiteral("DOWNLOADCEFFILES"));
    manager.setRootFolder(target);
    manager.setVersion(77);
    manager.setFileList(filelisttransport(json));
    manager.setFileServers(FakeFileUpdate::serverelement(server, QStringLiteral("s1")));
    EXPECT_TRUE(manager.UpdateFiles());
    for (const auto& f : files) {
        const QString installed = target + QLatin1Char('/') + QLatin1String(f.file);
        EXPECT_EQ(readtestfile(installed), f.content) << f.file;
        // An installed file must carry the date from the list and not the time at which it was
        // unpacked.
        EXPECT_EQ(date2int(zqgetfiledate(installed, ftmodify)), f.date) << f.file;
    }
}

// Both files would be packed as name.zip, and one archive cannot serve two entries. The build has
// to stop with an exception that names both files.
TEST_F(FileLists, FilesSharingAnArchiveAreRefusedNamingBoth)
{
    const QString root = path(QStringLiteral("maps"));
    ASSERT_TRUE(writedatedfile(root + QStringLiteral("/name.dat"), "d", packed(2026, 1, 1)));
    ASSERT_TRUE(writedatedfile(root + QStringLiteral("/name.bin"), "b", packed(2026, 1, 1)));
    try {
        buildfilelist(root, 1, QStringLiteral("test : "));
        // Reached only when nothing was thrown.
        ADD_FAILURE() << "no refusal";
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.contains(QStringLiteral("name.dat")) && text.contains(QStringLiteral("name.bin")))
            << e.what();
    }
}

TEST_F(FileLists, EmptyRootIsStillPublished)
{
    FakeFunctions service(hub);
    const QString root = path(QStringLiteral("empty"));
    QDir().mkpath(root);
    // The main window works with these two globals, so they are set before it is created. At the
    // end the form is deleted first and they are cleared after it.
    SystemNotifyEngine = new asystemnotifyobject();
    commsengine = engine.get();
    auto* form = new Tmainform(engine.get(), [](QObject*) {});
    EXPECT_TRUE(form->publishfilelist(root, true, 1234));
    // The log-on's own profile request reaches the service too.
    FakeFunctions::Request r;
    // Read without waiting: once publishfilelist has returned true, the request must already have
    // reached the service.
    for (const FakeFunctions::Request& each : service.requests())
        if (each.dataid == QLatin1String("SETCEFFILES"))
            r = each;
    EXPECT_EQ(r.cmd, 8);
    EXPECT_EQ(r.dataid, QStringLiteral("SETCEFFILES"));
    EXPECT_EQ(getxmltag(r.body, QStringLiteral("ver")), QStringLiteral("1234"));
    const QString files = getxmltag(r.body, QStringLiteral("files"));
    EXPECT_EQ(unziptxtdata(nullptr, SQLUnstrip(files)), QStringLiteral("{\"Version\":1234,\"Files\":[]}"));
    // The archive folder is made even when there is nothing to put in it.
    EXPECT_TRUE(QDir(root + QStringLiteral("/UpdateFiles")).exists());
    delete form;
    commsengine = nullptr;
    delete SystemNotifyEngine;
    SystemNotifyEngine = nullptr;
}

TEST_F(FileLists, DeletingWalkStaysInsideAndEndsOnlyTheListThatFailed)
{
    const QString base = path(QStringLiteral("base"));
    const QString root = base + QStringLiteral("/program");
    for (const char* f : {"F/f1", "F/unlisted", "g.txt", "D/E/e1", "D/d3", "r.txt"})
        ASSERT_TRUE(writedatedfile(root + QLatin1Char('/') + QLatin1String(f), "x", packed(2026, 1, 1)));
    ASSERT_TRUE(writedatedfile(base + QStringLiteral("/outside.txt"), "keep", packed(2026, 1, 1)));
    // Makes one file entry. The date of 1 does not match the files written above, which are
    // deleted all the same: the walk goes by the name.
    const auto file = [](const char* name) {
        return QStringLiteral("{\"Type\":1,\"Name\":\"%1\",\"Size\":1,\"ZipSize\":1,\"Date\":1}").arg(QLatin1String(name));
    };
    const auto folder = [](const char* name, const QString& entries) {
        return QStringLiteral("{\"Type\":0,\"Name\":\"%1\",\"Files\":[%2]}").arg(QLatin1String(name), entries);
    };
    const auto list = [](const QString& entries) {
        return filelisttransport(QStringLiteral("{\"Version\":1,\"Files\":[") + entries + QStringLiteral("]}"));
    };

    // A folder holding unlisted files stays, and the rest of its list is skipped.
    EXPECT_TRUE(deletelistedfiles(list(folder("F", file("f1")) + QLatin1Char(',') + file("g.txt")), root));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/F/f1")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/F/unlisted")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/g.txt")));

    // "../x" ends the inner list only; the emptied folder goes and the outer lists go on.
    const QString inner = file("e1") + QLatin1Char(',') + file("../../outside.txt") + QLatin1Char(',') + file("never");
    // In E, e1 is deleted, then the name with ".." ends that list before "never". E is empty and
    // goes, D carries on with d3 and goes too, and the top list still reaches r.txt.
    EXPECT_TRUE(deletelistedfiles(
        list(folder("D", folder("E", inner) + QLatin1Char(',') + file("d3")) + QLatin1Char(',') + file("r.txt")), root));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/outside.txt")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/D")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/r.txt")));

    // Text that cannot be read as a list gives false and deletes nothing, unlike the lists above,
    // which were cut short and still gave true.
    EXPECT_FALSE(deletelistedfiles(QStringLiteral("not a list"), root));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/g.txt")));
}
