/*
 * Tests the asset table manager, which fetches a requester's tables once, shares them among the
 * panels that ask and then merges position reports into them. AssetTableManagerTest puts a
 * recording channel under it and feeds the replies in by hand, so request numbers, refusals and
 * timeouts can be set exactly. AssetTablesOverComms runs the whole path: the request goes to the
 * fake hub, the package comes from the fake file server, its tables go into the system database,
 * and positions are pushed. Panels are told through callbacks that need a running event loop, so
 * the tests pump it while they wait and count the answers.
 */
#include "data/datafiles_assets.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "data/datafiles.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc.h"
#include "foundation/universal.h"
#include "platform/codepage/codepage.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "platform/zipfile/zipfile.h"
#include "support/fakeassets.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/hubsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Records what the manager sends; the replies are fed in by the test.
class recordingchannel : public agenerictablechannel {
public:
    // Every send succeeds, so the manager goes on to wait for a reply that only the test can give.
    // The user reference is kept because it holds the request number, the one a reply repeats in
    // its rno tag.
    bool sendmessage(const QString& message, bool, std::uint32_t userref, int, int) override
    {
        std::lock_guard<std::mutex> guard(lock);
        sent.push_back({message, userref});
        return true;
    }
    std::uint16_t awaitedresponseid() const override { return 0; }
    void cancelrequest(std::uint16_t) override {}
    QString lasterror() const override { return {}; }

    // Hands out a copy taken under the lock, so a test can go through it while the manager sends
    // more.
    std::vector<std::pair<QString, std::uint32_t>> messages()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sent;
    }
    // Tells requests apart by the DATAID tag in their text; the packed message id in front of it
    // does not matter here.
    int count(const QString& dataid)
    {
        int n = 0;
        for (const auto& m : messages())
            n += getxmltag(m.first, QStringLiteral("DATAID")) == dataid ? 1 : 0;
        return n;
    }

private:
    std::mutex lock;
    std::vector<std::pair<QString, std::uint32_t>> sent;
};

// Collects the answers one panel gets, one text for each call. The callback from proc keeps a
// pointer to this object, so it must not run once the object is gone.
struct panelanswers {
    std::mutex lock;
    QStringList infos;
    zqassetcallback proc()
    {
        return [this](QObject* sender) {
            auto* t = dynamic_cast<tsimpleexecthread*>(sender);
            std::lock_guard<std::mutex> guard(lock);
            // A sender of another type is recorded as an empty text, so the number of answers
            // still equals the number of calls.
            infos << (t ? t->Info() : QString());
        };
    }
    int size()
    {
        std::lock_guard<std::mutex> guard(lock);
        return infos.size();
    }
};

// Pumps the event loop until the condition holds or the time is up, and tests it once more at the
// end so that a change in the last pass counts. With a condition that stays false it serves as a
// pause of ms that keeps delivering events.
bool waitfor(const std::function<bool()>& cond, int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

class AssetTableManagerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    recordingchannel channel;
    std::unique_ptr<aassettablemanager> manager;
    QObject panel1, panel2;
    panelanswers answers1, answers2;

    void SetUp() override
    {
        // The same channel serves for both requests and positions, so all messages land in one
        // list in the order they were sent.
        manager = std::make_unique<aassettablemanager>(nullptr, dir.path() + QStringLiteral("/positions"), &channel,
                                                       &channel);
    }
};

// Two panels ask for the same organisation before any reply, and only the first may cause a
// request.
TEST_F(AssetTableManagerTest, SharedRequesterSendsOneRequestWithPrefix)
{
    manager->requestassets(&panel1, aotorg, 1111, answers1.proc(), false, true);
    manager->requestassets(&panel2, aotorg, 1111, answers2.proc(), false, true);
    EXPECT_EQ(channel.count(QStringLiteral("ASSETTABLE")), 1);
    // The prefix is the letter A, the requester type in two digits and the id as eight hex digits:
    // organisation 1111 is 0x457, which gives A, 02 and 00000457.
    EXPECT_EQ(manager->gettableprefix(aotorg, 1111), QStringLiteral("A0200000457"));
    // Nobody asked for 1112. Its prefix comes back as the word ERROR and its profile as an empty
    // text, so a caller has to compare the prefix before it builds a table name from it.
    EXPECT_EQ(manager->gettableprefix(aotorg, 1112), QStringLiteral("ERROR"));
    EXPECT_EQ(manager->getprofiledata(aotorg, 1112), QString());
    const auto sent = channel.messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].first.startsWith(packmsgid(cctablesrequest)));
    // Requests are numbered from 1, and the replies the other tests feed in refer to this number.
    EXPECT_EQ(sent[0].second, 1u);
    EXPECT_TRUE(getxmltag(sent[0].first, QStringLiteral("PACDATA")).startsWith(QStringLiteral("*PACKED*")));
}

// A refusal goes to the panel whose request was sent; the one that joined it hears nothing. This
// differs from a failed download, which is told to every waiting panel.
TEST_F(AssetTableManagerTest, RefusalCallsOnlyTheRequestInFlight)
{
    manager->requestassets(&panel1, aotorg, 7, answers1.proc(), false, true);
    manager->requestassets(&panel2, aotorg, 7, answers2.proc(), false, true);
    // A refusal starts with 00, names the request in rno and ends with the text that the panel is
    // to get as its ERROR.
    manager->processrequestmessage(QStringLiteral("00<rno>1</rno>No such organisation"));
    ASSERT_TRUE(waitfor([&] { return answers1.size() == 1; }));
    EXPECT_EQ(getxmltag(answers1.infos[0], QStringLiteral("ERROR")), QStringLiteral("No such organisation"));
    EXPECT_EQ(getxmltag(answers1.infos[0], QStringLiteral("PFN")), QStringLiteral("A0200000007"));
    EXPECT_EQ(answers2.size(), 0);
    // Complete now: asking again with keep answers at once, without keep asks the service again.
    manager->requestassets(&panel2, aotorg, 7, answers2.proc(), false, true);
    ASSERT_TRUE(waitfor([&] { return answers2.size() == 1; }));
    EXPECT_FALSE(xmltagexists(answers2.infos[0], QStringLiteral("ERROR")));
    // The last argument is keep. With false the existing record does not satisfy the ask, so a
    // second request has to go out.
    manager->requestassets(&panel2, aotorg, 7, answers2.proc(), false, false);
    EXPECT_EQ(channel.count(QStringLiteral("ASSETTABLE")), 2);
}

TEST_F(AssetTableManagerTest, FailedDownloadReportsErrorAndSenderDiffers)
{
    manager->requestassets(&panel1, aotuser, 5, answers1.proc(), false, true);
    // The service accepts and names a file at port 1 of this machine, where no server is expected
    // to listen, so the download itself has to fail.
    manager->processrequestmessage(packmsgid(20) + QStringLiteral("<rno>1</rno><A>0</A><B>127.0.0.1:1</B><C>file</C>"));
    // Longer than the default wait, because the attempt to download has to give up before the
    // panel is told.
    ASSERT_TRUE(waitfor([&] { return answers1.size() == 1; }, 15000));
    EXPECT_EQ(getxmltag(answers1.infos[0], QStringLiteral("ERROR")), QStringLiteral("Unable to download data from Server"));
    EXPECT_FALSE(getxmltag(answers1.infos[0], QStringLiteral("SENDER")).isEmpty());
}

// Tables that could not be had are told to every panel that waits for them,
// the one whose request went out and the one that joined it in flight alike.
TEST_F(AssetTableManagerTest, FailedTablesAreToldToEveryWaitingPanel)
{
    manager->requestassets(&panel1, aotorg, 5, answers1.proc(), false, true);
    manager->requestassets(&panel2, aotorg, 5, answers2.proc(), false, true);
    manager->processrequestmessage(packmsgid(20) + QStringLiteral("<rno>1</rno><A>0</A><B>127.0.0.1:1</B><C>file</C>"));
    ASSERT_TRUE(waitfor([&] { return answers1.size() == 1 && answers2.size() == 1; }, 15000))
        << answers1.size() << " " << answers2.size();
    for (const auto* a : {&answers1, &answers2})
        EXPECT_EQ(getxmltag(a->infos[0], QStringLiteral("ERROR")), QStringLiteral("Unable to download data from Server"));
    // Both panels get the same error, but each answer names its own sender, so the two can be told
    // apart.
    EXPECT_NE(getxmltag(answers1.infos[0], QStringLiteral("SENDER")), getxmltag(answers2.infos[0], QStringLiteral("SENDER")));
    EXPECT_EQ(channel.count(QStringLiteral("ASSETTABLE")), 1);
}

TEST_F(AssetTableManagerTest, SilentHubTimesOutAndLateReplyIsIgnored)
{
    // Short enough for a test: with a look every 50 ms, a timeout of 200 ms is noticed well within
    // the default wait of 3 seconds.
    manager->requesttimeoutms = 200;
    manager->setcheckinterval(50);
    manager->requestassets(&panel1, aotorg, 9, answers1.proc(), false, true);
    ASSERT_TRUE(waitfor([&] { return answers1.size() == 1; }));
    EXPECT_EQ(getxmltag(answers1.infos[0], QStringLiteral("ERROR")), QStringLiteral("Timeout for Asset Request"));
    // Carries the number of the request that has just timed out. The panel already has its answer,
    // and the pause below would show a second one.
    manager->processrequestmessage(QStringLiteral("00<rno>1</rno>late"));
    waitfor([] { return false; }, 200);
    EXPECT_EQ(answers1.size(), 1);
}

// The record lives as long as one panel holds it: the first removal sends nothing, the second
// gives the requester up at the service and forgets its prefix.
TEST_F(AssetTableManagerTest, LastRemoveSendsDelRequestAndDropsRecord)
{
    manager->requestassets(&panel1, aotorg, 3, answers1.proc(), false, true);
    manager->requestassets(&panel2, aotorg, 3, answers2.proc(), false, true);
    manager->removerequest(&panel1, aotorg, 3);
    EXPECT_EQ(channel.count(QStringLiteral("DELREQUEST")), 0);
    manager->removerequest(&panel2, aotorg, 3);
    EXPECT_EQ(channel.count(QStringLiteral("DELREQUEST")), 1);
    EXPECT_EQ(manager->gettableprefix(aotorg, 3), QStringLiteral("ERROR"));
    const auto sent = channel.messages();
    EXPECT_TRUE(sent.back().first.startsWith(packmsgid(cctrackingreq)));
    // The removal goes out with reference 0, as there is no numbered reply to match it with.
    EXPECT_EQ(sent.back().second, 0u);
}

TEST_F(AssetTableManagerTest, RefreshAsksAgainAndTheOldNumberNoLongerTimesOut)
{
    manager->requesttimeoutms = 300;
    manager->setcheckinterval(50);
    manager->requestassets(&panel1, aotorg, 4, answers1.proc(), false, true);
    manager->RefreshAllAssetRequests();
    const auto sent = channel.messages();
    ASSERT_EQ(channel.count(QStringLiteral("ASSETTABLE")), 2);
    // Asking again takes a new number instead of reusing 1; this is what lets a late reply to the
    // first request be told from the awaited one.
    EXPECT_EQ(sent.back().second, 2u);
    // The answer to the first number is no longer awaited; the second's is.
    manager->processrequestmessage(QStringLiteral("00<rno>1</rno>stale"));
    manager->processrequestmessage(QStringLiteral("00<rno>2</rno>refused"));
    ASSERT_TRUE(waitfor([&] { return answers1.size() == 1; }));
    // Longer than the 300 ms timeout, so if the first number were still being watched, its timeout
    // would show up here as a second answer.
    waitfor([] { return false; }, 500);
    ASSERT_EQ(answers1.size(), 1);
    EXPECT_EQ(getxmltag(answers1.infos[0], QStringLiteral("ERROR")), QStringLiteral("refused"));
}

TEST_F(AssetTableManagerTest, EarlierPositionStoresAreRemovedAtStart)
{
    // The manager from SetUp has its own store in this folder, so it is closed first; the new one
    // then starts on nothing but the files placed here.
    manager.reset();
    const QString folder = dir.path() + QStringLiteral("/positions");
    // Both spellings of the extension must be found, and a file of another kind must be left
    // alone.
    for (const char* name : {"old.PDB", "Other.pdb", "keep.txt"}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    manager = std::make_unique<aassettablemanager>(nullptr, folder, &channel, &channel);
    // QDir matches name filters without regard to case unless told otherwise, so these masks would
    // also show a surviving Other.pdb.
    const QStringList masks{QStringLiteral("*.PDB"), QStringLiteral("*.txt")};
    EXPECT_EQ(QDir(folder).entryList(masks, QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("PositionDB.PDB"), QStringLiteral("keep.txt")}));
    // The manager's own store goes with it, which is why nothing but the text file is left.
    manager.reset();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
}

// The manager as the data module makes it: on an engine logged on to the fake
// hub, whose asset service answers from packages on the fake file server.
class AssetTablesOverComms : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeHub hub;
    FakeSide side;
    FakeAssetService service{hub};
    Tdatasystem ds;
    std::unique_ptr<TClientCommsEngine> engine;
    std::unique_ptr<aassettablemanager> manager;
    QObject panel1, panel2;
    panelanswers answers1, answers2;
    // Numbers the source databases that package creates, so each call gets a file of its own.
    int packages = 0;

    // The data folder is set before the system database opens in it, and the package is on the
    // file server before anything can ask for it. The manager comes last, as it builds its request
    // and position objects on the engine that has just logged on.
    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        ds.fdatafolder = dir.filePath(QStringLiteral("data"));
        ds.ferrorproc = [](const QString&, const std::exception*) {};
        ds.opensystemdatabase();
        side.setFile(QStringLiteral("assets-1111.zip"), package());
        service.setPackage(aotorg, 1111, side.address(), QStringLiteral("assets-1111.zip"));
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));
        manager = std::make_unique<aassettablemanager>(&ds, dir.filePath(QStringLiteral("positions")), engine.get());
        ASSERT_NE(manager->requestobject(), nullptr);
        ASSERT_NE(manager->positionobject(), nullptr);
    }
    // The manager uses the engine and goes first. The roots are reset only after both are gone.
    void TearDown() override
    {
        manager.reset();
        engine.reset();
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }

    // Organisation 1111's tables as the service packs them: assets 1 and 2
    // (asset 1 alone when withtwo is false).
    QByteArray package(bool withtwo = true)
    {
        vo::db::Database src;
        // A new file name each time: in a file used before, the CREATE TABLE below would fail
        // because the table already exists.
        src.setFileName(dir.filePath(QStringLiteral("server%1.db").arg(packages++)));
        src.open();
        src.execute(QStringLiteral("CREATE TABLE asset (assetid INTEGER, description VARCHAR(30), orgid INTEGER, "
                                   "regno VARCHAR(10), device INTEGER, devtype INTEGER, version VARCHAR(10), "
                                   "videodevice INTEGER, videodevtype INTEGER, videoversion VARCHAR(10))"));
        // The spaces after the first name and registration are deliberate; the look-up test
        // expects both values back without them. Asset 1 has recorder 601, asset 2 has none.
        src.execute(QStringLiteral("INSERT INTO asset VALUES (1,'Truck one  ',1111,'CA 1 ',501,2,'4.1',601,8,'2.0')") +
                    (withtwo ? QStringLiteral(",(2,'Truck two',1111,'CA 2',502,2,'4.1',0,0,'')") : QString()));
        vo::db::Table t(&src);
        t.setTableName(QStringLiteral("asset"));
        t.open();
        adbpackager p(nullptr, QStringLiteral("<PFN>A0200000457</PFN><DBtype>0</DBtype>"));
        // Travels in the package beside the tables and is what getprofiledata returns once they
        // are in.
        p.packagetxt = QStringLiteral("<ProfileData>north</ProfileData>");
        p.addtable(&t, QStringLiteral("A0200000457"), QString(), QStringLiteral("asset"));
        p.closepackage();
        return p.packagedata();
    }

    // Builds one report as the service pushes it, dated now in GMT. The asset id is written in
    // hex, so asset 26 would be 1a.
    static QString position(std::uint32_t assetid, double lon, double lat)
    {
        apositionrecord p;
        p.valid = true;
        p.date = GMTNow();
        p.longitude = lon;
        p.latitude = lat;
        p.speed = 30;
        p.statusbytes = QStringLiteral("03");
        return addxmltag(addxmltag(QString(), QStringLiteral("POS-1"), QString::number(assetid, 16)),
                         QStringLiteral("POS-2"), buildpositionstring(p));
    }

    // A report that also tells the recorder's link: on line at its video server.
    static QString onlineposition(std::uint32_t assetid, double lon, double lat)
    {
        const QString video = buildxmlstr({QStringLiteral("1"), buildxmlstr({QStringLiteral("601")}, QStringLiteral("VI")),
                                           buildxmlstr({QStringLiteral("127.0.0.1")}, QStringLiteral("D")),
                                           QStringLiteral("7001")},
                                          QStringLiteral("VD"));
        // The link data goes in as a further tag of the same report, so position and video state
        // arrive together. The tests expect port 7001 back from getassetvideodata.
        return addxmltag(position(assetid, lon, lat), QStringLiteral("POS-5"), video);
    }

    // Has two panels ask for organisation 1111 and waits until each has exactly one answer. Call
    // it once in a test, and only while both answer lists are empty, or the counts will not match.
    bool tablesarrive()
    {
        manager->requestassets(&panel1, aotorg, 1111, answers1.proc(), false, true);
        manager->requestassets(&panel2, aotorg, 1111, answers2.proc(), false, true);
        return waitfor([&] { return answers1.size() == 1 && answers2.size() == 1; }, 10000);
    }
};

// Follows one requester through its whole life: shared tables, look-ups by asset, positions
// reaching a registered cache, and the release by the last panel.
TEST_F(AssetTablesOverComms, SharedTablesPositionsAndRelease)
{
    // A second requester the service never answers: its missing tables do not
    // spoil the look-ups of the first.
    manager->requestassets(&panel1, aotorg, 2222, answers1.proc(), false, true);
    // Holds although panel 1 also asked for 2222, because that request stays unanswered and adds
    // nothing to its list.
    ASSERT_TRUE(tablesarrive());
    EXPECT_EQ(service.count(QStringLiteral("ASSETTABLE")), 2);
    const auto table = service.requests().front();
    EXPECT_EQ(table.rid, manager->requestobject()->RequestID());
    const auto sent = service.requests();
    // Searched by id, since the request for 2222 is in the list as well.
    const auto org = std::find_if(sent.begin(), sent.end(), [](const auto& r) { return r.id == 1111; });
    ASSERT_NE(org, sent.end());
    EXPECT_EQ(org->prefix, QStringLiteral("A0200000457"));
    EXPECT_EQ(org->type, int(aotorg));
    EXPECT_EQ(org->extuser, QStringLiteral("False"));

    const QString info1 = answers1.infos[0], info2 = answers2.infos[0];
    EXPECT_FALSE(xmltagexists(info1, QStringLiteral("ERROR")));
    EXPECT_FALSE(xmltagexists(info1, QStringLiteral("WARNING")));
    EXPECT_EQ(getxmltag(info1, QStringLiteral("PFN")), QStringLiteral("A0200000457"));
    EXPECT_NE(getxmltag(info1, QStringLiteral("SENDER")), getxmltag(info2, QStringLiteral("SENDER")));
    EXPECT_TRUE(ds.systemdb->tableExists(QStringLiteral("A0200000457_asset")));
    // One subscription to positions, for the organisation whose tables are in. It is waited for
    // because it may reach the service after the panels have been told.
    EXPECT_TRUE(hub.waitFor([&] { return service.count(QStringLiteral("ADDREQUEST")) == 1; }));
    EXPECT_EQ(manager->getprofiledata(aotorg, 1111), QStringLiteral("north"));

    const zqassetdetailsrecord details = manager->getassetdetails(1);
    EXPECT_TRUE(details.valid);
    EXPECT_EQ(details.assetname, QStringLiteral("Truck one"));
    EXPECT_EQ(details.regno, QStringLiteral("CA 1"));
    EXPECT_EQ(details.videodevice, 601u);
    EXPECT_EQ(details.orgname, QStringLiteral("Fleet Org"));
    // An asset that is in no table gives a record marked invalid, so callers have to test valid
    // before they use the rest.
    EXPECT_FALSE(manager->getassetdetails(99).valid);
    const zqassetrequestinforesult ref = manager->getassetrequestref(2);
    EXPECT_EQ(ref.requestortype, aotorg);
    EXPECT_EQ(ref.requestorid, 1111u);

    zqassetpositioncacheobject cache(nullptr, [](const QString&, const std::exception*) {});
    // Atomic, so the count stays right even if the cache reports an update from another thread
    // than the one waiting here.
    std::atomic<int> updates{0};
    cache.setPositionUpdateProc([&](QObject*) { ++updates; });
    cache.setRefreshInterval(5);   // the view's 1 s tick, shortened
    cache.addassettocache(1);
    // Put into the cache although no table lists it, so that its absence below is due to the
    // tables and not to the cache.
    cache.addassettocache(3);
    manager->registerCache(&cache);
    // Pushed before the report for asset 1, so by the time that one shows, this one has had its
    // turn and can be checked for having left no trace.
    service.pushposition(position(3, 18.5, -33.9)); // in no table: ignored
    service.pushposition(position(1, 18.4, -33.9));
    ASSERT_TRUE(waitfor([&] { return updates.load() > 0; }, 5000));
    EXPECT_TRUE(manager->getassetposition(1).posrecordvalid);
    EXPECT_FALSE(manager->getassetposition(3).posvalid);
    auipositionrecord cached;
    EXPECT_TRUE(cache.getpositionrecord(1, cached));
    EXPECT_DOUBLE_EQ(cached.longitude, 18.4);

    manager->removerequest(&panel1, aotorg, 2222);
    manager->removerequest(&panel1, aotorg, 1111);
    // Panel 2 still holds the organisation, so its table must survive the first removal; only the
    // second may drop it.
    EXPECT_TRUE(ds.systemdb->tableExists(QStringLiteral("A0200000457_asset")));
    manager->removerequest(&panel2, aotorg, 1111);
    // Two in all: one for 2222, which is given up although its tables never came, and one for
    // 1111.
    EXPECT_TRUE(hub.waitFor([&] { return service.count(QStringLiteral("DELREQUEST")) == 2; }));
    EXPECT_FALSE(ds.systemdb->tableExists(QStringLiteral("A0200000457_asset")));
    EXPECT_EQ(manager->gettableprefix(aotorg, 1111), QStringLiteral("ERROR"));
    EXPECT_FALSE(manager->getassetposition(1).posvalid);
    // The cache is a local while the manager lives until TearDown, so it is taken out before it is
    // destroyed.
    manager->removecache(&cache);
}

// Sends the same positions in two archives that differ only in the name of their entry. The wrong
// one goes first, while no asset has a position that could hide the result.
TEST_F(AssetTablesOverComms, PositionFileFeedsEveryAssetOnlyWhenItHasItsEntry)
{
    ASSERT_TRUE(tablesarrive());
    const auto zip = [](const QString& entry, const QString& text) {
        vo::zipfile::ZipWriter w;
        w.addEntry(entry, vo::codepage::toBytes(text));
        return w.toData();
    };
    // Both reports are filled in by a single arg call, so a percent sign inside the first could
    // not be taken for the place of the second.
    const QString positions = QStringLiteral("<header>2,1111</header><a1>%1</a1><a2>%2</a2>")
                                  .arg(position(1, 18.1, -33.1), position(2, 18.2, -33.2));
    side.setFile(QStringLiteral("wrong.zip"), zip(QStringLiteral("other"), positions));
    side.setFile(QStringLiteral("positions.zip"), zip(QStringLiteral("PositionData"), positions));

    service.pushpositionfile(aotorg, 1111, side.address(), QStringLiteral("wrong.zip"));
    ASSERT_TRUE(side.waitForRequests(2, 5000)); // the package, then this file
    // The request shows only that the file was fetched. The pause leaves time to read it, so a
    // position taken from the wrong entry would be seen.
    waitfor([] { return false; }, 300);
    EXPECT_FALSE(manager->getassetposition(1).posvalid);

    service.pushpositionfile(aotorg, 1111, side.address(), QStringLiteral("positions.zip"));
    // Waits for the second asset of the file; the checks below then show that each asset got its
    // own coordinates.
    ASSERT_TRUE(waitfor([&] { return manager->getassetposition(2).posrecordvalid; }, 5000));
    EXPECT_DOUBLE_EQ(manager->getassetposition(1).longitude, 18.1);
    EXPECT_DOUBLE_EQ(manager->getassetposition(2).latitude, -33.2);
}

// A requester asked for again (a panel that holds it re-asks without keep, or
// the link to the service returns) keeps its assets' records and their video
// links while its tables are on the way: the other panels of the requester go
// on showing them and opening their video. Once the tables are in, an asset
// they no longer list loses its record and the others go on merging.
TEST_F(AssetTablesOverComms, AskedAgainTheRequesterKeepsItsRecordsUntilItsTablesAreIn)
{
    // The two ways to ask again. Both must behave alike, so they go through the same steps.
    struct acase {
        const char* name;
        std::function<void()> askagain;
    };
    const acase cases[] = {
        {"a panel asks again without keep",
         [this] { manager->requestassets(&panel2, aotorg, 1111, answers2.proc(), false, false); }},
        {"the link to the service returns", [this] { manager->RefreshAllAssetRequests(); }},
    };
    ASSERT_TRUE(tablesarrive());
    // Moves on with every report, so a position left from an earlier step cannot pass for the new
    // one: 18.0 and 18.5 in the first case, 19.0 and 19.5 in the second. Steps of a half are exact
    // in binary, which is why == can be used.
    double longitude = 18.0;
    for (const acase& c : cases) {
        SCOPED_TRACE(c.name);
        service.pushposition(onlineposition(1, longitude, -33.9));
        service.pushposition(onlineposition(2, longitude, -33.8));
        ASSERT_TRUE(waitfor([&] {
            return manager->getassetvideodata(1).valid && manager->getassetposition(2).posrecordvalid &&
                   manager->getassetposition(1).longitude == longitude;
        }, 5000));
        // The next tables drop asset 2.
        side.setFile(QStringLiteral("assets-1111.zip"), package(false));
        // Taken before asking, because panel 2 already has answers from earlier steps and only a
        // further one tells that the new tables are in.
        const int before = answers2.size();
        c.askagain();
        // Asked, not yet answered: nothing is lost.
        const zqvideodetailsrecord video = manager->getassetvideodata(1);
        EXPECT_TRUE(video.valid);
        EXPECT_TRUE(video.connected);
        EXPECT_EQ(video.port, 7001);
        EXPECT_TRUE(manager->getassetposition(1).posrecordvalid);
        EXPECT_TRUE(manager->getassetposition(2).posrecordvalid);

        ASSERT_TRUE(waitfor([&] { return answers2.size() > before; }, 10000));
        EXPECT_FALSE(xmltagexists(answers2.infos.back(), QStringLiteral("ERROR")));
        EXPECT_TRUE(manager->getassetvideodata(1).valid) << "the tables came in and the record went";
        // The last position is still that from before the ask: new tables replace the list of
        // assets, not the reports already merged.
        EXPECT_DOUBLE_EQ(manager->getassetposition(1).longitude, longitude);
        EXPECT_FALSE(manager->getassetposition(2).posvalid) << "an asset the tables no longer list kept its record";

        // Reports go on merging, once per asset.
        longitude += 0.5;
        service.pushposition(onlineposition(1, longitude, -33.9));
        EXPECT_TRUE(waitfor([&] { return manager->getassetposition(1).longitude == longitude; }, 5000));
        // Both assets listed again for the next case.
        side.setFile(QStringLiteral("assets-1111.zip"), package());
        // The full package is loaded again through a refresh, whose answer is awaited so that the
        // next case does not start on tables still under way.
        const int listed = answers2.size();
        manager->RefreshAllAssetRequests();
        ASSERT_TRUE(waitfor([&] { return answers2.size() > listed; }, 10000));
        longitude += 0.5;
    }
}

} // namespace

// Every panel waiting for a requester opens its new tables on the window's
// thread, a large fleet's list or map for a good part of a tenth of a second:
// the panels are told one a pass of the window's event loop, and a timer of
// the window that falls due meanwhile (as its paints and input do) runs
// before the next panel is told.
TEST_F(AssetTablesOverComms, EachPanelIsToldInAPassOfItsOwnWithTheWindowsTimersBetween)
{
    QObject panel3;
    QStringList order;
    // Keeps the timers alive beyond the callback that starts them; a local timer would be
    // destroyed before it could fire. The vector may grow, as it moves only the pointers and not
    // the timers.
    std::vector<std::unique_ptr<QTimer>> timers;
    // Makes a callback that notes its panel and starts a timer due at once. If two panels were
    // told in one pass, the second would be noted before the first one's timer.
    const auto told = [&](const QString& name) {
        return zqassetcallback([&order, &timers, name](QObject*) {
            order << name;
            auto& timer = timers.emplace_back(std::make_unique<QTimer>());
            timer->setSingleShot(true);
            timer->setInterval(0);
            QObject::connect(timer.get(), &QTimer::timeout, [&order, name] { order << "timer of " + name; });
            timer->start();
        });
    };
    manager->requestassets(&panel1, aotorg, 1111, told("panel 1"), false, true);
    manager->requestassets(&panel2, aotorg, 1111, told("panel 2"), false, true);
    manager->requestassets(&panel3, aotorg, 1111, told("panel 3"), false, true);
    // Six entries: three panels, each with its timer.
    ASSERT_TRUE(waitfor([&] { return order.size() == 6; }, 10000)) << order.join(", ").toStdString();
    // Checks pairs and not a fixed order of the panels: entries 0 and 1 belong together, then 2
    // and 3, then 4 and 5.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(order[2 * i].startsWith("panel ")) << order.join(", ").toStdString();
        EXPECT_EQ(order[2 * i + 1], "timer of " + order[2 * i]) << order.join(", ").toStdString();
    }
    EXPECT_EQ(service.count(QStringLiteral("ASSETTABLE")), 1);

    // Tables already in, asked for on the window's thread, as a panel does
    // when another's tables open: a timer of the window due before the ask
    // runs before the panel is told.
    QObject panel4;
    order.clear();
    QTimer due;
    due.setSingleShot(true);
    due.setInterval(0);
    QObject::connect(&due, &QTimer::timeout, [&order] { order << "due"; });
    // Due before the ask. A manager that called the panel directly from requestassets would put
    // "panel 4" first.
    due.start();
    manager->requestassets(&panel4, aotorg, 1111, zqassetcallback([&order](QObject*) { order << "panel 4"; }), false, true);
    ASSERT_TRUE(waitfor([&] { return order.size() == 2; }, 10000)) << order.join(", ").toStdString();
    EXPECT_EQ(order, QStringList({"due", "panel 4"}));
    // Still the single request from the start: the tables were in, so the fourth panel was served
    // without the service.
    EXPECT_EQ(service.count(QStringLiteral("ASSETTABLE")), 1);
}
