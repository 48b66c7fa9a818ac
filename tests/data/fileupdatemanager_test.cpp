/*
 * Runs the file update manager against a fake hub, which supplies the file list, and two fake file
 * servers, which supply zipped files. A manager compares its version and stored list with what
 * lies in the root folder, asks the hub for a list if needed, then downloads, unpacks and dates
 * the files that differ. The tests look at both ends: the requests the fakes recorded, and the
 * files, dates and messages left behind. Engine, hub and servers belong to the fixture, so a
 * second manager in the same test sees the files and request counts of the first.
 */
#include "data/fileupdatemanager.h"

#include "comms/commsobject_engine.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "platform/zipfile/zipfile.h"
#include "support/fakefileupdate.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/hubsession.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Packs a date at a fixed 10:30, in the form used by the file lists and compared with the stamp on
// disk.
std::uint32_t packed(int y, int m, int d)
{
    return date2int(EncodeDateTime(QDate(y, m, d), QTime(10, 30, 0)));
}

QStringList downloads(const FakeSide& side)
{
    QStringList names;
    for (const FakeSide::Request& r : side.requests())
        names << r.elements.value(3);
    return names;
}

// The web-map set on an engine logged on to the fake hub, with two file servers.
class FileUpdateManagerTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    FakeHub hub;
    FakeFileUpdate service{hub};
    FakeSide first, second;
    std::unique_ptr<TClientCommsEngine> engine;
    // Guards errors and dialogs, which the manager's callbacks fill. Tests take it before reading
    // them.
    std::mutex lock;
    QStringList errors, dialogs;

    // Folder entries come first in the published list, so the fetch order is
    // c.css, b.png, a.js.
    const QList<FakeFileUpdate::File> files{
        {QStringLiteral("img/sub/c.css"), "body{}", packed(2026, 7, 14)},
        {QStringLiteral("img/b.png"), QByteArray(300, 'b'), packed(2026, 1, 20)},
        {QStringLiteral("a.js"), "var a = 1;", packed(2025, 12, 24)},
    };

    void SetUp() override
    {
        // The roots must point into the temporary directory before the engine starts, and are
        // given back in TearDown after it has gone.
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));
    }
    void TearDown() override
    {
        engine.reset();
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    QString root() const { return dir.filePath(QStringLiteral("Maps/Google")); }
    // Builds a manager wired to this fixture, with the same settings for all tests. Version and
    // stored list are what a test varies: an empty list leaves the manager nothing to compare
    // with, while a list from an earlier run lets it work without asking the hub. The callbacks
    // refer to the fixture, so a manager must not outlive it.
    std::unique_ptr<afileupdatemanager> manager(std::uint32_t version, const QString& storedlist = QString())
    {
        auto m = std::make_unique<afileupdatemanager>(engine.get(),
                                                      [this](const QString& text, const std::exception*) {
                                                          std::lock_guard g(lock);
                                                          errors << text;
                                                      });
        m->fdialogproc = [this](const QString& text) {
            std::lock_guard g(lock);
            dialogs << text;
        };
        m->setUpdateRequestType(furtgooglemap);
        m->setProcessName(QStringLiteral("Google Map System"));
        m->setServerID(QStringLiteral("DOWNLOADGMFILES"));
        m->setRootFolder(root());
        m->setVersion(version);
        m->setFileList(storedlist);
        // The order matters: the first server is tried before the second.
        m->setFileServers(FakeFileUpdate::serverelement(first, QStringLiteral("s1")) +
                          FakeFileUpdate::serverelement(second, QStringLiteral("s2")));
        return m;
    }
};

} // namespace

TEST_F(FileUpdateManagerTest, FirstServerFailingOnSecondFileCompletesFromSecond)
{
    const QString transport = FakeFileUpdate::transport(FakeFileUpdate::listjson(5, files));
    service.setList(5, transport);
    FakeFileUpdate::serve(first, files[0]);
    // The first server lacks b.png but does have a.js. That a.js is still fetched from the second
    // shows that the manager stays with the server it changed to.
    FakeFileUpdate::serve(first, files[2]);
    for (const auto& f : files)
        FakeFileUpdate::serve(second, f);

    auto m = manager(5);
    EXPECT_TRUE(m->UpdateFiles());
    EXPECT_EQ(service.requests(), 1);
    EXPECT_EQ(service.pacdata(), QStringList{QStringLiteral("1")});
    EXPECT_TRUE(m->FileInfoUpdate());
    EXPECT_EQ(m->Version(), 5u);
    EXPECT_EQ(m->FileList(), transport);

    // Waits until the fakes have recorded the requests, so that the lists compared below are
    // complete.
    ASSERT_TRUE(first.waitForRequests(2));
    ASSERT_TRUE(second.waitForRequests(2));
    // The server name is the path with backslashes and the extension replaced by zip:
    // img/sub/c.css is asked for as \img\sub\c.zip. The failed b.png appears on both servers.
    EXPECT_EQ(downloads(first),
              (QStringList{QStringLiteral("\\img\\sub\\c.zip"), QStringLiteral("\\img\\b.zip")}));
    EXPECT_EQ(downloads(second), (QStringList{QStringLiteral("\\img\\b.zip"), QStringLiteral("\\a.zip")}));
    EXPECT_EQ(first.requests()[0].elements.value(2), QStringLiteral("DOWNLOADGMFILES"));
    for (const auto& f : files) {
        const QString path = root() + QLatin1Char('/') + f.path;
        EXPECT_EQ(readtestfile(path), f.content) << f.path.toStdString();
        // Winter and summer dates alike read back as stamped.
        EXPECT_EQ(date2int(zqgetfiledate(path, ftmodify)), f.date) << f.path.toStdString();
        // The downloaded archive must not stay behind in the root folder.
        EXPECT_FALSE(QFileInfo::exists(root() + QLatin1Char('/') +
                                       QFileInfo(FakeFileUpdate::servername(f)).fileName()));
    }

    // The list kept from this run is current: nothing is asked or fetched again.
    auto again = manager(5, m->FileList());
    EXPECT_TRUE(again->UpdateFiles());
    EXPECT_FALSE(again->FileInfoUpdate());
    EXPECT_EQ(service.requests(), 1);
    // Two connections on each server from the first run, and none added by the second.
    EXPECT_EQ(first.connections() + second.connections(), 4);
}

TEST_F(FileUpdateManagerTest, StoredListChecksSizeAndDateUnlessLimited)
{
    const QString transport = FakeFileUpdate::transport(FakeFileUpdate::listjson(7, files));
    ASSERT_TRUE(writedatedfile(root() + QStringLiteral("/img/sub/c.css"), files[0].content, files[0].date));
    ASSERT_TRUE(writedatedfile(root() + QStringLiteral("/img/b.png"), files[1].content,
                               files[1].date + 1)); // same size, other date
    ASSERT_TRUE(writedatedfile(root() + QStringLiteral("/a.js"), files[2].content, files[2].date));
    for (const auto& f : files)
        FakeFileUpdate::serve(first, f);

    auto limited = manager(7, transport);
    // A limited update does not look at the differing date of b.png. It has to run before the full
    // one, which repairs the file and would leave nothing to overlook.
    limited->setLimitedUpdate(true);
    EXPECT_TRUE(limited->UpdateFiles());
    EXPECT_EQ(first.connections(), 0);

    auto full = manager(7, transport);
    EXPECT_TRUE(full->UpdateFiles());
    ASSERT_TRUE(first.waitForRequests(1));
    EXPECT_EQ(downloads(first), QStringList{QStringLiteral("\\img\\b.zip")});
    // The unpacked file gets the date from the list, not the time of the download; otherwise it
    // would be fetched again on the next run.
    EXPECT_EQ(date2int(zqgetfiledate(root() + QStringLiteral("/img/b.png"), ftmodify)), files[1].date);
    // The stored list already belongs to version 7, so the hub is not asked at all.
    EXPECT_EQ(service.requests(), 0);
}

TEST_F(FileUpdateManagerTest, VersionZeroDoesNothing)
{
    auto m = manager(0);
    EXPECT_TRUE(m->UpdateFiles());
    EXPECT_EQ(service.requests(), 0);
    EXPECT_EQ(first.connections() + second.connections(), 0);
    // Not even the root folder is created, though the answer is still true.
    EXPECT_FALSE(QFileInfo::exists(root()));
}

TEST_F(FileUpdateManagerTest, NamesLeavingTheRootAreRefusedAndTheRestGoesOn)
{
    const FakeFileUpdate::File good{QStringLiteral("ok.txt"), "fine", packed(2026, 3, 1)};
    // Its content is four bytes long, matching the Size in the entries, so a size check would not
    // be what stops them.
    const QByteArray evil = vo::zipfile::zipSingle(QStringLiteral("x"), "evil");
    // Five entries that must be refused: a parent step, an absolute path, a subfolder inside a
    // name, a parent step with a backslash (doubled for JSON), and a harmless name inside a folder
    // called "..". Folders have to come as entries of Type 0, so even sub/x is refused. One arg()
    // call fills in every %1.
    const QString extra =
        QStringLiteral(
            R"([{"Type":1,"Name":"../x","Size":4,"ZipSize":%1,"Date":1},)"
            R"({"Type":1,"Name":"/tmp/x","Size":4,"ZipSize":%1,"Date":1},)"
            R"({"Type":1,"Name":"sub/x","Size":4,"ZipSize":%1,"Date":1},)"
            R"({"Type":1,"Name":"..\\x","Size":4,"ZipSize":%1,"Date":1},)"
            R"({"Type":0,"Name":"..","Files":[{"Type":1,"Name":"x","Size":4,"ZipSize":%1,"Date":1}]}])")
            .arg(evil.size());
    service.setList(2, FakeFileUpdate::transport(FakeFileUpdate::listjson(2, {good}, extra)));
    FakeFileUpdate::serve(first, good);
    // The server does offer these archives, so a missing file can only be due to the refusal and
    // not to a failed download.
    for (const char* name : {"\\..\\x.zip", "\\tmp\\x.zip", "\\sub\\x.zip", "\\x.zip"})
        first.setFile(QLatin1String(name), evil);

    auto m = manager(2);
    EXPECT_TRUE(m->UpdateFiles());
    EXPECT_EQ(readtestfile(root() + QStringLiteral("/ok.txt")), good.content);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Maps/x"))));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/x")));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/sub")));
    ASSERT_TRUE(first.waitForRequests(1));
    // Refused names are not even requested; the check comes before the download.
    EXPECT_EQ(downloads(first), QStringList{QStringLiteral("\\ok.zip")});
    std::lock_guard g(lock);
    EXPECT_EQ(errors.filter(QStringLiteral("Refused file name")).size(), 5)
        << errors.join('\n').toStdString();
}

TEST_F(FileUpdateManagerTest, ErrorReplyIsShownAndAnswersFalse)
{
    service.setError(QStringLiteral("No file list for this set"));
    auto m = manager(3);
    EXPECT_FALSE(m->UpdateFiles());
    EXPECT_FALSE(m->FileInfoUpdate());
    // A failed request leaves the version as it was set, and no new list is reported.
    EXPECT_EQ(m->Version(), 3u);
    std::lock_guard g(lock);
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("Google Map System Error : No file list for this set")});
}
