/*
 * Exercises the check that compares installed map sets with the file servers' versions, and the
 * small helpers that fetch a news image and write stored web files. The fixture logs a client on
 * to a fake hub, serves version lists and archives from two fake file servers, and registers a
 * fake map engine that records its calls. A test starts a check with a carrier, pumps events until
 * the carrier's request event has fired, then compares calls, messages, file contents and file
 * dates. What the callbacks collect is shared under a mutex, because they may run on other
 * threads. Services are global, so they are set before a check and cleared afterwards.
 */
#include "data/datasystem_maps.h"

#include "comms/commsobject_engine.h"
#include "data/datasystem.h"
#include "data/globals.h"
#include "data/mapengineservices.h"
#include "data/options.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "platform/zipfile/zipfile.h"
#include "support/fakefileupdate.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/hubsession.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

// The time is fixed at 08:00, so equal days give equal values and dates can be compared exactly.
std::uint32_t packed(int y, int m, int d)
{
    return date2int(EncodeDateTime(QDate(y, m, d), QTime(8, 0, 0)));
}

// Pumps the event loop while polling, so that work queued to the test's thread can run. The
// condition is evaluated many times, and once more after the timeout, so it must have no side
// effects.
bool waitfor(const std::function<bool()>& cond, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

// Gives the modification time in the same form as packed(), so the two compare directly.
std::uint32_t filedate(const QString& path)
{
    return date2int(zqgetfiledate(path, ftmodify));
}

// Records each engine call as a short text in the order of arrival; a test then checks the whole
// sequence with one comparison. The maps and root fields are not guarded, so fill them before
// starting a check.
class fakemapengine : public amapengineservices
{
public:
    QList<amaprecord> maps;
    QString root;

    void setenginelock(bool locked) override { add(locked ? "lock on" : "lock off"); }
    void setclientfileslocked(bool locked) override { add(locked ? "client on" : "client off"); }
    void setenginestatus(bool active) override { add(active ? "status on" : "status off"); }
    void rebuildmapsets(bool deleteindex) override { add(deleteindex ? "rebuild index" : "rebuild"); }
    QList<amaprecord> maplist() override { return maps; }
    QString rootfolder() override { return root; }
    void runmapupgradeform(QWidget*, bool forced) override { add(forced ? "upgrade forced" : "upgrade"); }

    // Returns a copy made under the lock, so the caller can compare it while further calls arrive.
    QStringList calls()
    {
        std::lock_guard g(lock);
        return fcalls;
    }

private:
    void add(const char* call)
    {
        std::lock_guard g(lock);
        fcalls << QLatin1String(call);
    }
    std::mutex lock;
    QStringList fcalls;
};

// A client map set (id 1) and a system set (id 2) under the map root, the
// client set's files on two file servers of which the first has none.
class MapChecksTest : public ::testing::Test
{
protected:
    // Declared first and therefore destroyed last: the folder outlives the members that work on
    // files in it.
    QTemporaryDir dir;
    FakeHub hub;
    FakeSide first, second;
    std::unique_ptr<TClientCommsEngine> engine;
    fakemapengine maps;
    Tdatasystem ds;
    std::unique_ptr<aoptionsobj> opts;
    std::mutex lock;
    QStringList infos, stacked, errors;
    // Counts fired request events. The tests take a count of 1 as the end of a check, so a test
    // that runs several checks resets it before each.
    std::atomic<int> requestprocs{0};

    // The installed client catalogue is dated 2025-11-03 and so differs from this date, which
    // makes the client set outdated. The system catalogue is written with systemdate and so counts
    // as current.
    const std::uint32_t clientdate = packed(2026, 7, 2);
    const std::uint32_t systemdate = packed(2026, 1, 15);

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        ds.ferrorproc = [this](const QString& text, const std::exception*) {
            std::lock_guard g(lock);
            errors << text;
        };
        // The log-on must come before the version file is registered below, as that file's request
        // text contains the engine's UserID().
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));

        maps.root = dir.filePath(QStringLiteral("maps"));
        // The client name keeps its backslash in the requests to the servers, while on disk the
        // set lies under Client/C1, as clientfolder() spells it.
        maps.maps = {{1, QStringLiteral("Client\\C1"), clientdate},
                     {2, QStringLiteral("Sys/S2"), systemdate}};
        registermapengineservices(&maps);
        ASSERT_TRUE(writedatedfile(clientfolder() + QStringLiteral("/map.mdb"), "old catalogue",
                                   packed(2025, 11, 3)));
        ASSERT_TRUE(
            writedatedfile(clientfolder() + QStringLiteral("/poi.shp"), "old points", packed(2025, 11, 3)));
        ASSERT_TRUE(writedatedfile(maps.root + QStringLiteral("/Sys/S2/map.mdb"), "system", systemdate));

        opts = std::make_unique<aoptionsobj>(dir.filePath(QStringLiteral("program")));
        amapcheckservices sv;
        sv.opts = opts.get();
        sv.engine = engine.get();
        sv.infomessage = [this](const QString& text, ataskicons, bool) {
            std::lock_guard g(lock);
            infos << text;
        };
        sv.stackedmessage = [this](const QString& text) {
            std::lock_guard g(lock);
            stacked << text;
        };
        sv.browserruntimepresent = [] { return true; };
        sv.terminating = [] { return false; };
        setmapcheckservices(sv);

        // A listed name of ../evil.shp would resolve from this work folder to data/evil.shp, which
        // is where the download test looks for it.
        opts->tmpfilesfolder = dir.filePath(QStringLiteral("data/TempFiles"));
        // The order matters: s1 is asked first and has no files, so the check has to move on to
        // s2.
        opts->fileservers = FakeFileUpdate::serverelement(first, QStringLiteral("s1")) +
                            FakeFileUpdate::serverelement(second, QStringLiteral("s2"));
        // Cleared so that a flag found true later was set by the check itself.
        opts->MapFilesok = opts->CEFFilesOK = opts->GMFilesOk = false;

        // One [MAPDATE] line, then one F element per file with its own date. The last two entries
        // have names that must be refused: one leaves the folder, the other has a foreign type.
        const QString version = QStringLiteral("[MAPDATE]%1\r\n").arg(clientdate) +
                                line("map.mdb", packed(2026, 6, 30)) + line("poi.shp", packed(2026, 1, 5)) +
                                line("../evil.shp", 1) + line("notes.txt", 1);
        // The server finds a file by the exact request text, here set name, user id and map date.
        // A difference in one of them means that no version file is found.
        second.setFile(buildxmlstr({QStringLiteral("Client\\C1"), QString::number(engine->UserID()),
                                    QString::number(clientdate)},
                                   QStringLiteral("DS")),
                       version.toLatin1());
        // The refused names are served as well, so their absence after a check shows that they
        // were rejected and not merely unavailable.
        servezip("map.mdb", "new catalogue");
        servezip("poi.shp", "new points");
        servezip("../evil.shp", "evil");
        servezip("notes.txt", "evil");
    }
    void TearDown() override
    {
        // Cleared first, because the services hold plain pointers to the engine and the options,
        // and the engine is destroyed below.
        setmapcheckservices(amapcheckservices());
        registermapengineservices(nullptr);
        engine.reset();
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }

    QString clientfolder() const { return maps.root + QStringLiteral("/Client/C1"); }
    static QString line(const char* name, std::uint32_t date)
    {
        return buildxmlstr(
                   {QLatin1String(name), QString::number(date), QStringLiteral("0"), QStringLiteral("0")},
                   QStringLiteral("F")) +
               QStringLiteral("\r\n");
    }
    static QString ziprequest(const QString& name)
    {
        return buildxmlstr({QStringLiteral("Client\\C1"), name}, QStringLiteral("DS"));
    }
    // The archive entry carries only the bare file name: ../evil.shp is packed as evil.shp. That
    // is why the download test also looks for evil.shp in the client folder.
    void servezip(const char* name, const QByteArray& content)
    {
        const QString n = QLatin1String(name);
        second.setFile(ziprequest(n), vo::zipfile::zipSingle(QFileInfo(n).fileName(), content));
    }
    // Runs a check as the main window starts it, the web-map set at version 0.
    void check(bool forced)
    {
        tsimpleexecthread carrier;
        // The check reads its input as tagged text; FORCED carries the flag as the word True or
        // False.
        carrier.setInfo(addxmltag(addxmltag(QString(), QStringLiteral("RESULT"), QStringLiteral("True")),
                                  QStringLiteral("FORCED"),
                                  forced ? QStringLiteral("True") : QStringLiteral("False")));
        carrier.setAttributes({QString(), 0, QString(), dir.filePath(QStringLiteral("maps/Google")), 0,
                               QString(), opts->fileservers});
        carrier.setRequestEvent([this](QObject*) { ++requestprocs; });
        checkmapversion(ds, &carrier);
    }
    QStringList stackedmessages()
    {
        std::lock_guard g(lock);
        return stacked;
    }
};

} // namespace

TEST_F(MapChecksTest, ClientMapWithOtherCatalogueDateIsDownloadedAndInstalled)
{
    check(false);
    ASSERT_TRUE(waitfor([&] { return stackedmessages().contains(QStringLiteral("Client Maps Upgraded")); }));
    ASSERT_TRUE(waitfor([&] { return requestprocs.load() == 1; }));
    EXPECT_FALSE(ds.mapversionbusy);
    // The engine lock is released before the client files are locked, so the installation runs
    // under the client lock alone.
    EXPECT_EQ(maps.calls(), (QStringList{QStringLiteral("lock on"), QStringLiteral("lock off"),
                                         QStringLiteral("client on"), QStringLiteral("client off")}));
    EXPECT_EQ(readtestfile(clientfolder() + QStringLiteral("/map.mdb")), QByteArray("new catalogue"));
    EXPECT_EQ(readtestfile(clientfolder() + QStringLiteral("/poi.shp")), QByteArray("new points"));
    // The catalogue takes the date of the whole set, 2026-07-02, and not its own listed
    // 2026-06-30. The next check compares this date, so the set then counts as current. Other
    // files keep their listed dates, as poi.shp shows.
    EXPECT_EQ(filedate(clientfolder() + QStringLiteral("/map.mdb")), clientdate);
    EXPECT_EQ(filedate(clientfolder() + QStringLiteral("/poi.shp")), packed(2026, 1, 5));
    // Refused names: nothing outside the work folder, no foreign file types.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("data/evil.shp"))));
    EXPECT_FALSE(QFileInfo::exists(clientfolder() + QStringLiteral("/notes.txt")));
    EXPECT_FALSE(QFileInfo::exists(clientfolder() + QStringLiteral("/evil.shp")));
    {
        std::lock_guard g(lock);
        // One refusal each for ../evil.shp and notes.txt.
        EXPECT_EQ(errors.filter(QStringLiteral("Tdatasystem.upgradeclientmaps : Refused map file")).size(), 2);
    }
    // The first server had no version file; everything came from the second.
    ASSERT_TRUE(first.waitForRequests(1));
    EXPECT_EQ(first.requests().size(), 1u);
    EXPECT_EQ(first.requests()[0].elements.value(2), QStringLiteral("MAPCLIENTVERSION"));
    ASSERT_TRUE(second.waitForRequests(3));
    EXPECT_EQ(second.requests()[1].elements.value(2), QStringLiteral("MAPCLIENTDOWNLOAD"));
    // One version request and two downloads, map.mdb and poi.shp; the refused names were never
    // asked for.
    EXPECT_EQ(second.requests().size(), 3u);
}

// An upgrade is all or nothing: map.mdb arrives whole in both rounds, yet it must not be installed
// when poi.shp fails.
TEST_F(MapChecksTest, FailingZipLeavesTheInstalledMapAsItWas)
{
    // First the server refuses the second archive, then it sends a damaged one.
    second.pushPlan({});
    // Plans are used up one per request: the version list and map.mdb are answered normally, then
    // poi.shp is refused.
    second.pushPlan({});
    FakeSide::Plan refuse;
    refuse.code = 0x04;
    second.pushPlan(refuse);
    for (const char* poizip : {"", "not a zip archive"}) {
        if (*poizip)
            second.setFile(ziprequest(QStringLiteral("poi.shp")), QByteArray(poizip));
        EXPECT_FALSE(upgradeclientmaps(ds));
        EXPECT_EQ(readtestfile(clientfolder() + QStringLiteral("/map.mdb")), QByteArray("old catalogue"));
        EXPECT_EQ(readtestfile(clientfolder() + QStringLiteral("/poi.shp")), QByteArray("old points"));
        // The old date matters as much as the content: it still differs from the set's date, so a
        // later check tries again.
        EXPECT_EQ(filedate(clientfolder() + QStringLiteral("/map.mdb")), packed(2025, 11, 3));
    }
    // The client files are locked only for installing, so a missing "client on" shows that this
    // step was not reached.
    EXPECT_FALSE(maps.calls().contains(QStringLiteral("client on")));
}

TEST_F(MapChecksTest, EngineLockIsHeldAroundTheCheck)
{
    struct Case
    {
        const char* name;
        bool forced;
        bool systemcurrent;
        bool clientcurrent;
        QStringList calls;
    };
    // With an outdated system set the engine's status is switched off before the upgrade form
    // runs, and the map sets are rebuilt after it.
    const QStringList upgraded{QStringLiteral("lock on"), QStringLiteral("status off"),
                               QStringLiteral("upgrade"), QStringLiteral("rebuild")};
    const std::vector<Case> cases{
        {"all current", false, true, true, {QStringLiteral("lock on"), QStringLiteral("lock off")}},
        {"system set outdated", false, false, true, upgraded},
        {"forced",
         true,
         true,
         true,
         {QStringLiteral("lock on"), QStringLiteral("status off"), QStringLiteral("upgrade forced"),
          QStringLiteral("rebuild")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case starts with an empty call list. It hides the fixture's
        // engine, and the fixture's maps are registered again before it goes out of scope.
        fakemapengine engine;
        engine.root = maps.root;
        engine.maps = maps.maps;
        registermapengineservices(&engine);
        ASSERT_TRUE(writedatedfile(clientfolder() + QStringLiteral("/map.mdb"), "catalogue",
                                   c.clientcurrent ? clientdate : packed(2020, 1, 1)));
        if (c.systemcurrent) {
            ASSERT_TRUE(writedatedfile(maps.root + QStringLiteral("/Sys/S2/map.mdb"), "system", systemdate));
        } else {
            // A missing catalogue is how this case makes the system set outdated.
            QFile::remove(maps.root + QStringLiteral("/Sys/S2/map.mdb"));
        }
        requestprocs = 0;
        opts->MapFilesok = false;

        check(c.forced);
        ASSERT_TRUE(waitfor([&] { return requestprocs.load() == 1; }));
        EXPECT_EQ(engine.calls(), c.calls);
        // Two calls mean lock on and lock off only, so nothing needed upgrading and the flag
        // becomes true. With four calls an upgrade was started and the flag stays false.
        EXPECT_EQ(opts->MapFilesok, c.calls.size() == 2);
        EXPECT_FALSE(ds.mapversionbusy);
        EXPECT_TRUE(opts->CEFFilesOK);
        EXPECT_TRUE(opts->GMFilesOk);
        registermapengineservices(&maps);
    }
    EXPECT_TRUE(stackedmessages().contains(QStringLiteral("Latest version of Maps are installed")));
}

TEST_F(MapChecksTest, SecondCheckWhileOneRunsOnlySaysSo)
{
    // Set by hand to play a running check. The second check must leave it set, since it belongs to
    // the first, and must not touch the engine.
    ds.mapversionbusy = true;
    check(false);
    EXPECT_TRUE(ds.mapversionbusy);
    EXPECT_TRUE(maps.calls().isEmpty());
    std::lock_guard g(lock);
    EXPECT_EQ(infos, QStringList{QStringLiteral("Map Version Validation is currently in operation")});
}

TEST_F(MapChecksTest, WhatsNewImageIsFetchedAndCountedDown)
{
    // Works on a copy of the services in force, because the setter takes the whole set; the
    // options and engine from SetUp are kept.
    amapcheckservices sv = mapcheckservices();
    QString url, agent;
    sv.whatsnewserver = QStringLiteral("https://news.example/");
    sv.httpget = [&](const QString& u, const QString& a, const QString& target) {
        url = u;
        agent = a;
        QFile f(target);
        // Reports success only when all 6 bytes were written.
        return f.open(QIODevice::WriteOnly) && f.write("GIF89a") == 6;
    };
    setmapcheckservices(sv);
    const QString folder = vo::paths::dataDir() + QStringLiteral("/whatsnew");
    ASSERT_TRUE(writedatedfile(folder + QStringLiteral("/whatsnew41.gif"), "old", packed(2025, 1, 1)));
    whatsnewflag = 3;

    tsimpleexecthread carrier;
    carrier.setInfo(QStringLiteral("42"));
    setupwhatsnew(ds, &carrier);
    EXPECT_EQ(url, QStringLiteral("https://news.example/whatsnew4/whatsnew42.gif"));
    EXPECT_EQ(agent,
              QStringLiteral("Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; DEZE)"));
    EXPECT_EQ(readtestfile(folder + QStringLiteral("/whatsnew42.gif")), QByteArray("GIF89a"));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/whatsnew41.gif")));
    EXPECT_EQ(opts->whatsnewdate, QStringLiteral("42"));
    // A successful fetch lowers the counter by one, from 3 to 2, stores the new number and removes
    // the previous image.
    EXPECT_EQ(whatsnewflag.load(), 2);

    // A failed download changes neither the stored number nor the counter, so 42 and 2 remain.
    sv.httpget = [](const QString&, const QString&, const QString&) { return false; };
    setmapcheckservices(sv);
    carrier.setInfo(QStringLiteral("43"));
    setupwhatsnew(ds, &carrier);
    EXPECT_EQ(opts->whatsnewdate, QStringLiteral("42"));
    EXPECT_EQ(whatsnewflag.load(), 2);
}

TEST(StoredFilesTest, WritesOnlyMissingOrDifferentFiles)
{
    QTemporaryDir dir;
    vo::paths::setRoot(dir.path());
    aoptionsobj opts(dir.filePath(QStringLiteral("program")));
    amapcheckservices sv;
    sv.opts = &opts;
    setmapcheckservices(sv);
    const astoreditem item{QStringLiteral("page.html"), "<html>1</html>"};
    const QString path = dir.filePath(QStringLiteral("web/page.html"));
    struct Case
    {
        const char* name;
        QByteArray ondisk; // null: missing
        bool written;
    };
    // The item is 14 bytes long. "<html>2</html>" has the same length, so only a comparison of
    // contents finds the difference, while "<html></html>" has 13. The identical file is left
    // alone although its date is old.
    for (const Case& c : {Case{"missing", QByteArray(), true}, Case{"identical", "<html>1</html>", false},
                          Case{"same size, other content", "<html>2</html>", true},
                          Case{"other size", "<html></html>", true}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (!c.ondisk.isNull()) {
            ASSERT_TRUE(writedatedfile(path, c.ondisk, packed(2025, 1, 1)));
        }
        EXPECT_EQ(
            updatestoredfiles(item, QStringLiteral("page.html"), dir.filePath(QStringLiteral("web")), false),
            c.written);
        // Holds for each case, whether the file was written or was already right.
        EXPECT_EQ(readtestfile(path), item.content);
    }
    // With skipupgrades set even a missing file is not written, unless the last argument is true,
    // which overrides the option.
    opts.skipupgrades = true;
    QFile::remove(path);
    EXPECT_FALSE(
        updatestoredfiles(item, QStringLiteral("page.html"), dir.filePath(QStringLiteral("web")), false));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(
        updatestoredfiles(item, QStringLiteral("page.html"), dir.filePath(QStringLiteral("web")), true));
    // The services point to the local options, so they are cleared before those go out of scope.
    setmapcheckservices(amapcheckservices());
    vo::paths::setRoot(QString());
}
