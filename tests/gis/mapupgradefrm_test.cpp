/*
 * Runs the map upgrade dialog from start to finish against a fake hub and a fake map side, with
 * real files in a temporary directory. The fixture logs a comms engine on to the hub, which
 * answers the question for map servers with the address of the map side, and starts a map engine
 * on a root that has no sets yet. A test then writes a set, names it in the map list, loads the
 * map side with a version list and file contents, and runs the form. Results are read from the
 * disk, the map side's log of requests and the messages the form gave.
 */
#include "gis/mapupgradefrm.h"

#include "comms/commsobject_engine.h"
#include "data/options.h"
#include "foundation/strfunc_dates.h"
#include "gis/tatukgisfunc.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakefileupdate.h"
#include "support/fakehub.h"
#include "support/fakemapside.h"
#include "support/hubsession.h"
#include "support/mapsetbuilder.h"
#include "support/qtwait.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTime>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// The hour is fixed at 08:00, so two results differ by their day alone. They compare directly with
// filedate(), which ends in the same date2int().
std::uint32_t packed(int y, int m, int d)
{
    return date2int(EncodeDateTime(QDate(y, m, d), QTime(8, 0, 0)));
}

std::uint32_t filedate(const QString& path)
{
    return date2int(zqgetfiledate(path, ftmodify));
}

// A file that can't be opened reads as an empty array, so a comparison with non-empty content also
// fails when the file is missing.
QByteArray readall(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opens the catalogue read-only as an SQLite database and lists the layer files in layerid order.
// If opening or preparing fails the list stays empty, and the caller's comparison with the
// expected names then fails.
QStringList layernames(const QString& mdb)
{
    QStringList names;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(mdb).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT filename FROM layers ORDER BY layerid", -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW)
                names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        }
        // st is still null when the prepare failed, and SQLite takes finalizing a null statement
        // as a no-op.
        sqlite3_finalize(st);
    }
    // Closing stands outside the success branch because SQLite usually hands out a handle even
    // when the open fails.
    sqlite3_close(db);
    return names;
}

class MapUpgradeTest : public ::testing::Test
{
protected:
    // The three dates rise: the catalogue on disk carries olddate, file records carry newdate, and
    // the map list carries listdate, so the listed set is newer than the local one.
    const std::uint32_t olddate = packed(2025, 3, 1);
    const std::uint32_t newdate = packed(2026, 6, 1);
    const std::uint32_t listdate = packed(2026, 6, 2);

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        // Requests that mapupgradeserversanswer() doesn't recognise get an empty answer. The
        // address of the map side is asked for at each request, not when the lambda is made.
        hub.setRequestAnswerer([this](const FakeHub::Received& r) {
            const auto answer = mapupgradeserversanswer(r, QStringLiteral("<S1>") + side.address() +
                                                               QStringLiteral("</S1>"));
            return answer ? *answer : QStringList{};
        });
        comms = startfastengine();
        ASSERT_NE(comms, nullptr);
        ASSERT_TRUE(logontofakehub(*comms, hub));
        root = dir.filePath(QStringLiteral("maps"));
        opts = std::make_unique<aoptionsobj>(dir.filePath(QStringLiteral("program")));
        opts->scratchfolder = dir.filePath(QStringLiteral("scratch"));
        // Keeps the migration of old maps out of the tests; the one test that is about it sets
        // this back to false.
        opts->oldmapcheckdone = true;
        engine = std::make_unique<vozizuvavezovuv>();
        engine->setrootfolder(root);
        // The index build of the empty root is over before the map sets are made.
        VO_TRY_VERIFY(!engine->building());
    }

    // The 2 in the a element is the number under which the tests load the map side, as in
    // setversion(2, ...), and the c element is listdate.
    void setmaplist(const QString& folder)
    {
        engine->setmaplist(QStringLiteral("<m><a>2</a><b>%1</b><c>%2</c><d>F</d><e>T</e></m>")
                               .arg(folder)
                               .arg(listdate));
    }

    // The form refers to the fixture's engine, comms and options and its callback captures the
    // fixture, so it must be gone before they are; the tests hold it as a local for that. The
    // callback locks so that it may run on another thread than the polling in shown().
    std::unique_ptr<Tmapupgradeform> makeform()
    {
        auto form = std::make_unique<Tmapupgradeform>(nullptr, *engine, comms.get());
        form->fopts = opts.get();
        form->finfomessage = [this](const QString& text, ataskicons) {
            std::lock_guard g(lock);
            messages << text;
        };
        return form;
    }

    // Returns a copy taken under the lock, so the caller can search it while messages are still
    // being added.
    QStringList shown()
    {
        std::lock_guard g(lock);
        return messages;
    }

    // A file of the map set with its date, and its record with that CRC-32.
    QString existing(const QString& name, const QByteArray& content, std::uint32_t date)
    {
        EXPECT_TRUE(writedatedfile(setfolder() + QLatin1Char('/') + name, content, date));
        return FakeMapSide::record(name, date, FakeMapSide::crc32of(content), content.size());
    }

    QString setfolder() const { return root + QStringLiteral("/sets/two"); }

    // Waits for the final message and then for the form to hide, so on return both have happened.
    // The text must equal a whole message: "Map Upgrade was not successful" doesn't satisfy a wait
    // for the successful one.
    void runupgrade(Tmapupgradeform& form, const QString& finaltext)
    {
        form.show();
        form.continuetbtnClick();
        VO_TRY_VERIFY_WITH_TIMEOUT(shown().contains(finaltext), 20000);
        VO_TRY_VERIFY(!form.isVisible());
    }

    // Members are destroyed from the bottom up, so the map engine and comms go before the fake
    // servers they talk to, and the directory goes last.
    QTemporaryDir dir;
    FakeHub hub;
    FakeMapSide side;
    std::unique_ptr<TClientCommsEngine> comms;
    std::unique_ptr<aoptionsobj> opts;
    std::unique_ptr<vozizuvavezovuv> engine;
    QString root;
    std::mutex lock;
    QStringList messages;
};

} // namespace

TEST_F(MapUpgradeTest, OnlyTheFileWhoseCrcDiffersIsFetchedAndStamped)
{
    ASSERT_TRUE(mapsetbuilder::writecatalogue(setfolder(), {2, 1, 2, 3, 1, 0}, {}, olddate));
    // The list names the folder with a backslash while the set lies in sets/two, so the upgrade
    // has to accept either separator.
    setmaplist(QStringLiteral("sets\\two"));
    const QString a = existing(QStringLiteral("a.shp"), "aaaa", newdate);
    const QString b = existing(QStringLiteral("b.dbf"), "bbbb", newdate);
    // The c.prj on disk has the same date and the same 4 bytes of length as the record below; only
    // the CRC of "cccc" against "CCCC" tells them apart.
    existing(QStringLiteral("c.prj"), "cccc", newdate);
    // The first and last lines aren't file records, and the run must still succeed with them in
    // the list.
    side.setversion(2, listdate,
                    {QStringLiteral("[MAPDATE]3"), a, b,
                     FakeMapSide::record(QStringLiteral("c.prj"), newdate, FakeMapSide::crc32of("CCCC"), 4),
                     QStringLiteral("this line is no record")});
    side.setfile(2, QStringLiteral("c.prj"), "CCCC");
    auto form = makeform();
    runupgrade(*form, QStringLiteral("Map Upgrade was successful"));
    EXPECT_EQ(side.downloads(), QStringList{QStringLiteral("c.prj")});
    EXPECT_EQ(side.requests(QStringLiteral("MAPSETVERSION")), 1);
    EXPECT_EQ(readall(setfolder() + QStringLiteral("/c.prj")), QByteArray("CCCC"));
    // The fetched file carries the date of its record, not the time of the download.
    EXPECT_EQ(filedate(setfolder() + QStringLiteral("/c.prj")), newdate);
    EXPECT_EQ(readall(setfolder() + QStringLiteral("/a.shp")), QByteArray("aaaa"));
    EXPECT_FALSE(QFileInfo::exists(setfolder() + QStringLiteral("/c.ice")));
    // The version list is gone from the scratch folder too; its name holds the set number 2 padded
    // to 16 digits.
    EXPECT_FALSE(QFileInfo::exists(opts->scratchfolder + QStringLiteral("/mapversion0000000000000002.dat")));
    EXPECT_EQ(form->result(), int(QDialog::Accepted));
}

TEST_F(MapUpgradeTest, FailedDownloadRestoresTheBackup)
{
    ASSERT_TRUE(mapsetbuilder::writecatalogue(setfolder(), {2, 1, 2, 3, 1, 0}, {}, olddate));
    setmaplist(QStringLiteral("sets/two"));
    existing(QStringLiteral("roads.shp"), "old roads", olddate);
    // The length 9 equals that of "old roads", but the newer date and the CRC of 1 don't match the
    // file on disk, so a download is tried, which failfile() makes fail.
    side.setversion(2, listdate, {FakeMapSide::record(QStringLiteral("roads.shp"), newdate, 1, 9)});
    side.failfile(2, QStringLiteral("roads.shp"));
    auto form = makeform();
    runupgrade(*form, QStringLiteral("Map Upgrade was not successful"));
    EXPECT_EQ(readall(setfolder() + QStringLiteral("/roads.shp")), QByteArray("old roads"));
    // The old date has to come back along with the content, and neither the .ice nor the .zip file
    // may stay behind.
    EXPECT_EQ(filedate(setfolder() + QStringLiteral("/roads.shp")), olddate);
    EXPECT_FALSE(QFileInfo::exists(setfolder() + QStringLiteral("/roads.ice")));
    EXPECT_FALSE(QFileInfo::exists(setfolder() + QStringLiteral("/roads.zip")));
}

TEST_F(MapUpgradeTest, NamesLeavingTheMapSetAreRefusedAndTheRestGoesOn)
{
    ASSERT_TRUE(mapsetbuilder::writecatalogue(setfolder(), {2, 1, 2, 3, 1, 0}, {}, olddate));
    setmaplist(QStringLiteral("sets/two"));
    QStringList lines;
    // Covers a climb with a slash, an absolute path, a climb with a backslash and a climb that
    // starts in a subfolder. Each name is also served, so a name that got through would show up in
    // downloads().
    for (const char* bad : {"../x", "/etc/x", "..\\x", "Symbols/../../x"}) {
        lines << FakeMapSide::record(QLatin1String(bad), newdate, 0, 1);
        side.setfile(2, QLatin1String(bad), "x");
    }
    // Recorded with a backslash but served with a slash: the name is converted before it is
    // requested and stored.
    lines << FakeMapSide::record(QStringLiteral("Symbols\\depot.png"), newdate, FakeMapSide::crc32of("png"), 3);
    side.setversion(2, listdate, lines);
    side.setfile(2, QStringLiteral("Symbols/depot.png"), "png");
    auto form = makeform();
    runupgrade(*form, QStringLiteral("Map Upgrade was successful"));
    EXPECT_EQ(side.downloads(), QStringList{QStringLiteral("Symbols/depot.png")});
    EXPECT_EQ(readall(setfolder() + QStringLiteral("/Symbols/depot.png")), QByteArray("png"));
    // From sets/two, "../x" leads to sets/x, and "Symbols/../../x" comes to the same place.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/sets/x")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/x")));
}

TEST_F(MapUpgradeTest, OldMapsAreMigratedOnce)
{
    opts->oldmapcheckdone = false;
    const QString set = root + QStringLiteral("/old");
    QList<mapsetbuilder::alayerrow> rows;
    // One name is the beginning of the other, so a rename that took in everything starting with
    // "1" would spoil layer 12.
    for (const char* name : {"1", "12"}) {
        mapsetbuilder::alayerrow row;
        row.layerid = rows.size() + 1;
        row.filename = QLatin1String(name);
        rows << row;
        ASSERT_TRUE(mapsetbuilder::writelayer(set, QLatin1String(name), vo::shapefile::stpoint, {}, false));
    }
    ASSERT_TRUE(mapsetbuilder::writecatalogue(set, {3, 1, 2, 3, 1, 0}, rows, olddate));
    ASSERT_TRUE(writedatedfile(set + QStringLiteral("/1.cpg"), "1252", olddate));
    // These folders under the root hold a numbered layer and a catalogue just like the old set,
    // yet the migration must pass them by.
    for (const char* kept : {"backup/b", "clients/c", "Google/g"}) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(kept);
        ASSERT_TRUE(mapsetbuilder::writelayer(folder, QStringLiteral("5"), vo::shapefile::stpoint, {}, false));
        ASSERT_TRUE(mapsetbuilder::writecatalogue(folder, {4, 1, 2, 3, 1, 0}, rows, olddate));
    }
    // Read before the run, because 12.shp is renamed to M12.shp and its bytes must stay the same.
    const QByteArray twelve = readall(set + QStringLiteral("/12.shp"));
    engine->setmaplist(QString());
    auto form = makeform();
    runupgrade(*form, QStringLiteral("Map Upgrade was successful"));

    for (const char* ext : {".shp", ".shx", ".dbf", ".prj"}) {
        EXPECT_TRUE(QFileInfo::exists(set + QStringLiteral("/M1") + QLatin1String(ext))) << ext;
        EXPECT_TRUE(QFileInfo::exists(set + QStringLiteral("/M12") + QLatin1String(ext))) << ext;
        EXPECT_FALSE(QFileInfo::exists(set + QStringLiteral("/1") + QLatin1String(ext))) << ext;
        EXPECT_FALSE(QFileInfo::exists(set + QStringLiteral("/12") + QLatin1String(ext))) << ext;
        // The originals are kept under their old names, at the set's path below backup.
        EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/backup/old/1") + QLatin1String(ext))) << ext;
    }
    EXPECT_FALSE(QFileInfo::exists(set + QStringLiteral("/1.cpg")));
    EXPECT_EQ(readall(set + QStringLiteral("/M12.shp")), twelve);
    EXPECT_EQ(layernames(set + QStringLiteral("/map.mdb")), (QStringList{QStringLiteral("M1"), QStringLiteral("M12")}));
    // A leftover write-ahead log could hold catalogue changes that aren't in map.mdb itself.
    EXPECT_FALSE(QFileInfo::exists(set + QStringLiteral("/map.mdb-wal")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/backup/old/map.mdb")));
    EXPECT_EQ(readall(set + QStringLiteral("/oldmap.txt")), QByteArray("Velmora Old Map Upgraded"));
    for (const char* kept : {"backup/b", "clients/c", "Google/g"}) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(kept);
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/5.shp"))) << kept;
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/M5.shp"))) << kept;
    }
    EXPECT_TRUE(opts->oldmapcheckdone);
    EXPECT_TRUE(form->forcedvalidate);

    // A later upgrade leaves the migrated set as it is.
    auto again = makeform();
    // The messages of the first run are still in the list, so here the wait for the form to hide
    // is what marks the end of the second run.
    runupgrade(*again, QStringLiteral("Map Upgrade was successful"));
    // A second migration would put the prefix on again and turn M1 into MM1.
    EXPECT_FALSE(QFileInfo::exists(set + QStringLiteral("/MM1.shp")));
    EXPECT_EQ(layernames(set + QStringLiteral("/map.mdb")), (QStringList{QStringLiteral("M1"), QStringLiteral("M12")}));
}

TEST_F(MapUpgradeTest, CancelStopsAfterTheCurrentFileAndASecondCancelCloses)
{
    ASSERT_TRUE(mapsetbuilder::writecatalogue(setfolder(), {2, 1, 2, 3, 1, 0}, {}, olddate));
    setmaplist(QStringLiteral("sets/two"));
    QStringList lines;
    for (const char* name : {"a.shp", "b.shp", "c.shp"}) {
        lines << FakeMapSide::record(QLatin1String(name), newdate, FakeMapSide::crc32of("new"), 3);
        side.setfile(2, QLatin1String(name), "new");
    }
    side.setversion(2, listdate, lines);
    auto form = makeform();
    std::mutex m;
    std::condition_variable cv;
    bool clicked = false;
    std::atomic<int> files{0};
    // Holds the run after its first file until the test has clicked cancel. Without this the other
    // two files could be fetched before the click.
    form->ffiledone = [&](const QString&) {
        if (++files != 1)
            return;
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return clicked; });
    };
    form->show();
    form->continuetbtnClick();
    VO_TRY_VERIFY_WITH_TIMEOUT(files.load() == 1, 20000);
    // The tag is 1 during a run and 0 after it. The same button stops the run in the first state
    // and closes the form in the second.
    EXPECT_EQ(form->canceltag(), 1);
    form->cancelbutton()->click();
    {
        // Set under the mutex, so the change can't fall between the waiter's check of the flag and
        // its going to sleep.
        std::lock_guard g(m);
        clicked = true;
    }
    cv.notify_all();
    // The hook refers to locals declared after the form, which are destroyed before it, so the
    // worker has to be idle before the test ends.
    VO_TRY_VERIFY_WITH_TIMEOUT(!form->workerbusy(), 20000);
    EXPECT_EQ(side.downloads(), QStringList{QStringLiteral("a.shp")});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->canceltag(), 0);
    EXPECT_EQ(form->mapsetprogress(), 0);
    // A cancelled run ends without a final message, and the form stays open.
    EXPECT_TRUE(shown().isEmpty());
    form->cancelbutton()->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), int(QDialog::Rejected));
}

TEST_F(MapUpgradeTest, ClientMapSetUsesItsOwnRequests)
{
    const QString folder = root + QStringLiteral("/clients/C1");
    ASSERT_TRUE(mapsetbuilder::writecatalogue(folder, {1, 1, 2, 3, 1, 0}, {}, olddate));
    // Unlike setmaplist(), this entry has number 1, a folder below clients and F in the e element.
    engine->setmaplist(QStringLiteral("<m><a>1</a><b>clients/C1</b><c>%1</c><d>F</d><e>F</e></m>").arg(listdate));
    ASSERT_TRUE(writedatedfile(folder + QStringLiteral("/poi.shp"), "old", olddate));
    // The map side keys this set by folder and user rather than by set number; UserID() is that of
    // the logon in SetUp.
    side.setclientversion(QStringLiteral("clients/C1"), comms->UserID(), listdate,
                          {FakeMapSide::record(QStringLiteral("poi.shp"), newdate, FakeMapSide::crc32of("new"), 3)});
    side.setclientfile(QStringLiteral("clients/C1"), QStringLiteral("poi.shp"), "new");
    auto form = makeform();
    runupgrade(*form, QStringLiteral("Map Upgrade was successful"));
    EXPECT_EQ(side.requests(QStringLiteral("MAPCLIENTVERSION")), 1);
    EXPECT_EQ(side.requests(QStringLiteral("MAPCLIENTDOWNLOAD")), 1);
    EXPECT_EQ(side.requests(QStringLiteral("MAPSETVERSION")), 0);
    EXPECT_EQ(readall(folder + QStringLiteral("/poi.shp")), QByteArray("new"));
    EXPECT_EQ(filedate(folder + QStringLiteral("/poi.shp")), newdate);
}
