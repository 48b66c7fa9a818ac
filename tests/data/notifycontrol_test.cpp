/*
 * Drives the request tracking from both ends: the tests add requests and notices as a client
 * would, while a fake service pushes status, activity, results and notices through the hub. Each
 * tracked item is a row of NOTIFYCONTROL in the system database, with popups queued beside it, and
 * the tests read the row straight from the table. Pushes take effect some time after the call, so
 * the tests wait with pump or rowbecomes before they look. The control is built once the database
 * is open and the engine is logged on, and it is released before that engine.
 */
#include "data/notifycontrol.h"

#include "comms/commsobject_engine.h"
#include "data/datafiles.h"
#include "data/datasystem.h"
#include "data/systemnotify.h"
#include "foundation/strfunc.h"
#include "foundation/threadfunc.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakehub.h"
#include "support/fakenotify.h"
#include "support/fakeside.h"
#include "support/hubsession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>

using namespace vo::db;

namespace {

// This is the text written to the row. The popup for the same time-out carries only the part
// before the full stop.
const QString kTimedOut = QStringLiteral("Request has Timed Out. Please try again");

// When found is false the other fields stay at zero. A wait for a zero value therefore needs a
// further check on the row to tell a reset field from a missing row.
struct Row {
    bool found = false;
    int msgtype = 0, status = 0, tickvalue = 0;
    QString title, statusmsg;
};

// The tracking of one log-on: a data module with its system database, an engine
// logged on to the fake hub that speaks "NOTIFYCTRL", and a file server for the
// results. The rows' clock is the test's.
class NotifyControl : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeHub hub;
    std::unique_ptr<FakeNotify> service;
    FakeSide side;
    Tdatasystem ds;
    asystemnotifyobject bus;
    std::unique_ptr<TClientCommsEngine> engine;
    std::unique_ptr<anotificationcontrol> nc;
    std::atomic<double> now{46000.5};  // a day in 2025, noon
    std::atomic<int> triggers{0};

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        ds.fdatafolder = dir.filePath(QStringLiteral("data"));
        ds.ferrorproc = [](const QString&, const std::exception*) {};
        ds.opensystemdatabase();
        service = std::make_unique<FakeNotify>(hub);
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));
        nc = std::make_unique<anotificationcontrol>(ds.systemdb, engine.get(), &ds);
        // The control asks this clock for the time, so a test can let a minute pass by adding to
        // now instead of waiting. The value is atomic so that it can be read from any thread.
        nc->fclock = [this] { return now.load(); };
        nc->ftempfolder = dir.filePath(QStringLiteral("tmp"));
        // The control announces its changes on the fixture's own bus, where a test can register
        // and listen.
        nc->fnotifyengine = &bus;
        nc->setOnNotifyTrigger([this](QObject*) {
            // Only triggers that arrive on the main thread are counted, so a positive count also
            // proves where they were delivered.
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ++triggers;
        });
    }
    void TearDown() override
    {
        // The control holds plain pointers to the engine and the data module, so it is released
        // first.
        nc.reset();
        engine.reset();
        service.reset();
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }

    // Waits, running the main thread's queue, until pred holds.
    static bool pump(const std::function<bool()>& pred, int ms = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The condition is tested before the deadline, so one that already holds returns at once,
        // and one that comes true in the last turn still counts.
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
        return true;
    }
    Row row(std::uint64_t id)
    {
        Query q(ds.systemdb);
        // The column is signed, so the id is looked up as the same 64 bits read with a sign:
        // 0xF123456789ABCDEF is asked for as minus 0x0EDCBA9876543211.
        q.setSQL(QStringLiteral("SELECT msgtype,status,tickvalue,title,statusmsg FROM NOTIFYCONTROL WHERE refno=")
                 + QString::number(qint64(id)));
        q.open();
        Row r;
        // Anything but exactly one match counts as not found, so a doubled row would fail the
        // tests too.
        if (q.recordCount() == 1) {
            r = {true, q.field(0)->asInteger(), q.field(1)->asInteger(), q.field(2)->asInteger(),
                 q.field(3)->asString(), q.field(4)->asString()};
        }
        return r;
    }
    bool rowbecomes(std::uint64_t id, const std::function<bool(const Row&)>& pred)
    {
        return pump([&] { return pred(row(id)); });
    }
    QStringList popups()
    {
        QStringList out;
        while (nc->getpopupmsgcount() > 0) {
            // Reading leaves the message at the head of the queue and only poppopupmsg takes it
            // off. The loop thus drains the queue, and a second call sees only what came since.
            out << nc->readnextpopupmsg().msg;
            nc->poppopupmsg();
        }
        return out;
    }
    static QString details(int reqtype, std::uint64_t id)
    {
        QString t = addxmltag(QString(), QStringLiteral("reqid"), FakeNotify::hexid(id));
        t = addxmltag(t, QStringLiteral("reqtype"), QString::number(reqtype));
        // Each value is made from its own tag name, such as v-startdate, so a field that was lost
        // or swapped on the way is seen at once.
        for (const char* name : {"startdate", "enddate", "reqdate", "assets", "PFN", "forcenew"})
            t = addxmltag(t, QString::fromLatin1(name), QStringLiteral("v-") + QLatin1String(name));
        return t;
    }
    // The movement package the service builds: two rows of M01_moves.
    QByteArray package()
    {
        Database src;
        src.setFileName(dir.filePath(QStringLiteral("server.db")));
        src.open();
        src.execute(QStringLiteral("CREATE TABLE moves (id INTEGER, speed INTEGER)"));
        src.execute(QStringLiteral("INSERT INTO moves VALUES (1, 40), (2, 55)"));
        Table t(&src);
        t.setTableName(QStringLiteral("moves"));
        t.open();
        adbpackager p(nullptr, QStringLiteral("<PFN>M01</PFN><DBtype>0</DBtype>"));
        // This text travels with the package and is expected at the end of what the result
        // procedure is given.
        p.packagetxt = QStringLiteral("<moverows>2</moverows>");
        p.addtable(&t, QStringLiteral("M01"), QString(), QStringLiteral("moves"));
        p.closepackage();
        return p.packagedata();
    }
};

// Records what a result procedure got, and on which thread.
struct Handed {
    std::mutex lock;
    QString info;
    std::atomic<int> calls{0};
    std::atomic<bool> mainthread{false};
    TNotifyEvent proc()
    {
        return [this](QObject* sender) {
            auto* t = dynamic_cast<tsimpleexecthread*>(sender);
            std::lock_guard g(lock);
            info = t ? t->Info() : QString();
            mainthread = QThread::currentThread() == QCoreApplication::instance()->thread();
            // The count is raised last, so a test that sees it rise finds info and mainthread
            // already filled in.
            ++calls;
        };
    }
};

} // namespace

TEST_F(NotifyControl, TrackedRequestFromRowToMovementResult)
{
    // Above 2^63: the id must survive the signed column.
    const std::uint64_t id = 0xF123456789ABCDEFull;
    Handed handed;
    nc->addresultprocesslist(rftassetmovement, handed.proc());
    side.setFile(QStringLiteral("move-1.zip"), package());

    // The reqtype of 0 in these details is what leads the result to the procedure registered above
    // under rftassetmovement.
    ASSERT_TRUE(nc->addrequest(QStringLiteral("Asset Movements"), QStringLiteral("Truck 7"), details(0, id), id));
    Row r = row(id);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.msgtype, nctrequest);
    EXPECT_EQ(r.status, nstbusy);
    EXPECT_EQ(r.statusmsg, QStringLiteral("Received"));
    EXPECT_EQ(popups(), QStringList{QStringLiteral("Truck 7 Asset Movements Requested")});
    // A second request under a known id is refused. The popups further on still say Truck 7 Asset
    // Movements, so the first request's texts were left alone.
    EXPECT_FALSE(nc->addrequest(QStringLiteral("again"), QStringLiteral("x"), QString(), id));

    // Status 4 pops up, status 2 without popmsg does not; activity only ticks.
    service->pushStatus(id, nstcomplete, QStringLiteral("At the unit"));
    // Each sign of life moves tickvalue on by one and it wraps after 3, so the two statuses and
    // two tickers give 1, 2, 3 and 0. Waiting for each step shows that every push was counted.
    ASSERT_TRUE(rowbecomes(id, [](const Row& r) { return r.tickvalue == 1; }));
    EXPECT_EQ(row(id).statusmsg, QStringLiteral("At the unit"));
    service->pushStatus(id, nstbusy, QStringLiteral("Collecting"));
    ASSERT_TRUE(rowbecomes(id, [](const Row& r) { return r.tickvalue == 2; }));
    service->pushTicker(id);
    ASSERT_TRUE(rowbecomes(id, [](const Row& r) { return r.tickvalue == 3; }));
    service->pushTicker(id);
    ASSERT_TRUE(rowbecomes(id, [](const Row& r) { return r.tickvalue == 0; }));
    r = row(id);
    EXPECT_EQ(r.status, nstbusy);
    EXPECT_EQ(r.statusmsg, QStringLiteral("Collecting"));
    // One entry only: the queue was drained after the request, and neither the busy status nor the
    // two tickers added to it.
    EXPECT_EQ(popups(), QStringList{QStringLiteral("Truck 7 Asset Movements<BR>At the unit")});
    EXPECT_TRUE(pump([&] { return triggers.load() > 0; }));

    service->pushResult(id, side.address(), QStringLiteral("move-1.zip"));
    ASSERT_TRUE(pump([&] { return handed.calls.load() > 0; }, 10000));
    EXPECT_TRUE(handed.mainthread.load());
    {
        std::lock_guard g(handed.lock);
        // What is handed on is not the stored details unchanged: reqtype is gone and the title
        // stands in its place. The package's own text follows the last tag.
        QString want = addxmltag(QString(), QStringLiteral("reqid"), FakeNotify::hexid(id));
        want = addxmltag(want, QStringLiteral("title"), QStringLiteral("Asset Movements"));
        for (const char* name : {"startdate", "enddate", "reqdate", "assets", "PFN", "forcenew"})
            want = addxmltag(want, QString::fromLatin1(name), QStringLiteral("v-") + QLatin1String(name));
        EXPECT_EQ(handed.info, want + QStringLiteral("<moverows>2</moverows>"));
    }
    // A result that was handed on takes its row away and leaves no popup behind.
    EXPECT_FALSE(row(id).found);
    EXPECT_EQ(nc->getnotifylistcount(), 0);
    EXPECT_EQ(nc->getpopupmsgcount(), 0);
    const auto fetched = side.requests();
    ASSERT_EQ(fetched.size(), 1u);
    // The first two elements of the request are skipped; the command and the file name are what
    // matters here.
    EXPECT_EQ(fetched[0].elements.mid(2), (QStringList{QStringLiteral("DOWNLOAD"), QStringLiteral("move-1.zip")}));
    Query q(ds.systemdb);
    q.setSQL(QStringLiteral("SELECT speed FROM M01_moves ORDER BY id"));
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    // Rows count from 1 and columns from 0, so this is the speed in the second row.
    EXPECT_EQ(q.cell(2, 0).toInt(), 55);
}

// Results that cannot be handed on end as error rows; a report lands in its file.
TEST_F(NotifyControl, ResultKindsAndFailures)
{
    Handed report;
    nc->addresultprocesslist(rftreport, report.proc());
    side.setFile(QStringLiteral("rep.vrf"), QByteArray("report bytes"));
    // The case without details uses a single blank, because an empty reqinfo would be replaced by
    // details(). Type 7 has no procedure registered, and the missing files were never given to the
    // file server.
    const struct {
        QString reqinfo;  // empty: details(reqtype) of the id
        int reqtype;
        QString file;
        QString error;    // empty: handed on
    } cases[] = {
        {{}, rftreport, QStringLiteral("rep.vrf"), {}},
        {{}, 7, QStringLiteral("rep.vrf"), QStringLiteral("System Error : No function found to process request type [7]")},
        {{}, rftassetmovement, QStringLiteral("missing.zip"), QStringLiteral("Unable to download data from Server")},
        {{}, rftreport, QStringLiteral("missing.vrf"), QStringLiteral("Unable to download data from Server")},
        {QStringLiteral("<reqtype>abc</reqtype>"), 0, QStringLiteral("rep.vrf"),
         QStringLiteral("System Error : Incorrect Request Type found [abc]")},
        {QStringLiteral(" "), 0, QStringLiteral("rep.vrf"),
         QStringLiteral("System Error : Unable to find details for the request")},
    };
    std::uint64_t id = 0x100;
    for (const auto& c : cases) {
        ++id;
        SCOPED_TRACE(c.error.toStdString());
        ASSERT_TRUE(nc->addrequest(QStringLiteral("Report"), QStringLiteral("Daily"),
                                   c.reqinfo.isEmpty() ? details(c.reqtype, id) : c.reqinfo, id));
        // The popup of the request itself is removed, so what popups() returns below came after
        // the result was pushed.
        nc->clearpopupmsg();
        const int before = report.calls.load();
        service->pushResult(id, side.address(), c.file);
        if (c.error.isEmpty()) {
            ASSERT_TRUE(pump([&] { return report.calls.load() > before; }, 10000));
            // The file is named after the title and the id and keeps the extension of the server's
            // file, inside the folder given as ftempfolder.
            const QString path = dir.filePath(QStringLiteral("tmp/Report") + FakeNotify::hexid(id) + QStringLiteral(".vrf"));
            std::lock_guard g(report.lock);
            EXPECT_TRUE(report.mainthread.load());
            EXPECT_EQ(getxmltag(report.info, QStringLiteral("ReportFile")), path);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray("report bytes"));
            EXPECT_FALSE(row(id).found);
        } else {
            ASSERT_TRUE(rowbecomes(id, [](const Row& r) { return r.status == nsterror; }));
            EXPECT_EQ(row(id).statusmsg, c.error);
            // The error is the second popup after the push. Should there be none, value(1) gives
            // an empty text and the comparison fails without a crash.
            EXPECT_EQ(popups().value(1), QStringLiteral("Daily Report<BR>") + c.error);
            EXPECT_EQ(report.calls.load(), before);
        }
    }
    // A result for an id not in the table changes nothing.
    service->pushResult(0x999, side.address(), QStringLiteral("rep.vrf"));
    service->pushError(0x999, QStringLiteral("late"));
    // That nothing happens cannot be waited for, so the pushes get a moment to arrive before the
    // table is read.
    QThread::msleep(100);
    EXPECT_FALSE(row(0x999).found);
}

TEST_F(NotifyControl, SilentRequestTimesOutOnTheShortenedClock)
{
    nc->settimeoutcheckinterval(20);
    // The clock counts in days, so one second is 1/86400 of its unit.
    const double second = 1.0 / 86400.0;
    ASSERT_TRUE(nc->addrequest(QStringLiteral("Poll"), QStringLiteral("Unit 1"), details(1, 1), 1));
    ASSERT_TRUE(nc->addrequest(QStringLiteral("Poll"), QStringLiteral("Unit 2"), details(1, 2), 2));
    nc->clearpopupmsg();
    now = now.load() + 30 * second;
    service->pushTicker(2);
    // The ticker must be taken in before the clock moves again. Otherwise it could be stamped with
    // the later time, and the 31 s below would not hold.
    ASSERT_TRUE(rowbecomes(2, [](const Row& r) { return r.tickvalue == 1; }));

    // 61 s after the add, 31 s after the other one's last sign of life.
    now = now.load() + 31 * second;
    ASSERT_TRUE(rowbecomes(1, [](const Row& r) { return r.status == nsterror; }));
    EXPECT_EQ(row(1).statusmsg, kTimedOut);
    QThread::msleep(100);
    EXPECT_EQ(row(2).status, nstbusy);
    // One popup only: 61 s of silence is too long and 31 s is not, so the limit lies between the
    // two.
    EXPECT_EQ(popups(), QStringList{QStringLiteral("Unit 1 Poll<BR>Request has Timed Out")});

    // With nothing pending the check stops; the next request starts it again.
    nc->cancelrequest(2);
    QThread::msleep(100);
    ASSERT_TRUE(nc->addrequest(QStringLiteral("Poll"), QStringLiteral("Unit 3"), details(1, 3), 3));
    now = now.load() + 61 * second;
    ASSERT_TRUE(rowbecomes(3, [](const Row& r) { return r.status == nsterror; }));
    EXPECT_EQ(row(3).statusmsg, kTimedOut);
}

TEST_F(NotifyControl, PopupQueueAndNotices)
{
    // Reading an empty queue is allowed and gives a message of type nctempty.
    EXPECT_EQ(nc->readnextpopupmsg().msgtype, nctempty);

    // A fixed reference gives one row however often it comes, and a popup each time.
    for (int i = 0; i < 2; ++i)
        nc->addinfomsg(QStringLiteral("Software Update"), QStringLiteral("A new version is available"), nctinfo,
                       4294967047ull);
    nc->addinfomsg(QStringLiteral("Video Manager"), QStringLiteral("Video Manager Fault"), ncterror);
    // The update came twice under one reference and the video fault once, which makes two rows but
    // three popups.
    EXPECT_EQ(nc->getnotifylistcount(), 2);
    EXPECT_EQ(row(4294967047ull).status, nstinfo);
    ASSERT_EQ(nc->getpopupmsgcount(), 3);
    EXPECT_EQ(nc->readnextpopupmsg().refno, 4294967047ull);
    // Of the three popups two share this reference. One goes, and the head of the queue is still
    // the update.
    nc->cancelpopupmsg(4294967047ull, true);   // the first of them only
    EXPECT_EQ(nc->getpopupmsgcount(), 2);
    auto first = nc->readnextpopupmsg();
    EXPECT_EQ(first.refno, 4294967047ull);
    EXPECT_EQ(first.msg, QStringLiteral("Software Update<BR>A new version is available"));
    nc->poppopupmsg();
    first = nc->readnextpopupmsg();
    EXPECT_EQ(first.msgtype, ncterror);
    EXPECT_EQ(first.msg, QStringLiteral("Video Manager<BR>Video Manager Fault"));
    nc->clearpopupmsg();
    EXPECT_EQ(nc->getpopupmsgcount(), 0);

    // Notices of the service; a kind the window cannot show is an information.
    service->pushNotice(QStringLiteral("Server"), QStringLiteral("Down at 6"), nctmail, 0x77);
    service->pushNotice(QStringLiteral("Odd"), QStringLiteral("kind 0"), 0, 0x78);
    ASSERT_TRUE(rowbecomes(0x78, [](const Row& r) { return r.found; }));
    ASSERT_TRUE(rowbecomes(0x77, [](const Row& r) { return r.found; }));
    EXPECT_EQ(row(0x77).msgtype, nctmail);
    EXPECT_EQ(row(0x78).msgtype, nctinfo);
    EXPECT_EQ(row(0x78).statusmsg, QStringLiteral("kind 0"));
    nc->clearpopupmsg();

    // While the list is open rows are written and nothing pops up.
    nc->setListVisible(true);
    nc->addinfomsg(QStringLiteral("Local Client Maps"), QStringLiteral("Maps have been updated"), nctinfo, 4294967045ull);
    ASSERT_TRUE(nc->addrequest(QStringLiteral("Poll"), QStringLiteral("Unit 9"), details(1, 9), 9));
    // A complete status pops up by itself and the last argument asks for a popup as well, so the
    // zero count below is owed to the open list alone.
    service->pushStatus(9, nstcomplete, QStringLiteral("Done"), QStringLiteral("True"));
    ASSERT_TRUE(rowbecomes(9, [](const Row& r) { return r.status == nstcomplete; }));
    EXPECT_EQ(nc->getpopupmsgcount(), 0);
    nc->setListVisible(false);

    // Closing the list clears what was viewed of states 3, 4 and 6.
    nc->markasviewed(QStringLiteral("UPDATE NOTIFYCONTROL SET viewed=1"));
    nc->clearnotifymessages();
    EXPECT_EQ(nc->getnotifylistcount(), 0);
}

TEST_F(NotifyControl, StoredVideoActionsSendAndChangeTheirRows)
{
    // Stands in for the table an unpacked video package would bring. Request 500 has two files, 50
    // and 51, so a change made by request must cope with more than one row.
    ds.systemdb->execute(QStringLiteral(
        "CREATE TABLE SYSTEM_videorequests (deviceid INTEGER, downloadref INTEGER, requestref INTEGER, "
        "ownerviewed LOGICAL, resultstatus INTEGER, deletedate INTEGER, comment VARCHAR(100))"));
    ds.systemdb->execute(QStringLiteral("INSERT INTO SYSTEM_videorequests VALUES (5, 50, 500, 0, 0, 0, ''), "
                                        "(5, 51, 500, 0, 1, 0, ''), (6, 60, 600, 0, 0, 12345, ''), "
                                        "(7, 70, 700, 0, 2, 0, '')"));
    std::mutex lock;
    QStringList posted;
    int token = 0;
    bus.registernotifyowner(&token, [&](asystemnotifymsgid, const QString& d) {
        std::lock_guard g(lock);
        posted << d;
    }, notifymsgids({snmidstoredvideoupdate}), snrtgeneric);
    // The list is also written by the bus callback, so its size is read under the lock. A caller
    // must not hold that lock already, as the mutex is not recursive.
    auto postedcount = [&] {
        std::lock_guard g(lock);
        return int(posted.size());
    };
    EXPECT_EQ(nc->getvideolistcount(), 2);

    // This video was one of the two counted above, so marking it as seen leaves one.
    EXPECT_TRUE(nc->setvideoasseen(6, 60));
    EXPECT_EQ(nc->getvideolistcount(), 1);
    EXPECT_TRUE(nc->videorequestcommentchange(5, 500, QStringLiteral("driver's view")));
    Query q(ds.systemdb);
    q.setSQL(QStringLiteral("SELECT comment FROM SYSTEM_videorequests WHERE requestref=500"));
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.cell(1, 0).toString(), QStringLiteral("driver's view"));

    // False comes back from the unlocking here and from the locking below, so the result cannot be
    // read as the new state. The date that is sent tells them apart.
    EXPECT_FALSE(nc->togglevideolocked(QStringLiteral("SYSTEM_videorequests"), 6, 600));  // locked: unlock
    // The lock is stamped with the current time, which the test cannot know exactly, so it takes
    // the time on either side and checks that the stamp falls between.
    const std::uint32_t before = date2int(GMTNow());
    EXPECT_FALSE(nc->togglevideolocked(QStringLiteral("SYSTEM_videorequests"), 5, 500));  // lock now
    const std::uint32_t after = date2int(GMTNow());

    ASSERT_TRUE(service->waitForActions(4));
    const auto a = service->actions();
    EXPECT_EQ(a[0].msgid, QStringLiteral("08"));
    EXPECT_EQ(a[0].dataid, QStringLiteral("VIDEOFILESEEN"));
    EXPECT_EQ(a[0].tags, QStringLiteral("<devid>6</devid><dwnref>60</dwnref>"));
    EXPECT_EQ(a[1].dataid, QStringLiteral("VIDEOCOMMENTCHANGE"));
    // The dwnref tag carries the request number 500 here, and 600 in the lock change, whereas the
    // seen message above carries the download number 60.
    EXPECT_EQ(a[1].tags, QStringLiteral("<devid>5</devid><dwnref>500</dwnref><comment>driver's view</comment>"));
    EXPECT_EQ(a[2].dataid, QStringLiteral("VIDEOLOCKCHANGE"));
    // The row held 12345 as its deletedate and so counted as locked; unlocking sends 0.
    EXPECT_EQ(a[2].tags, QStringLiteral("<devid>6</devid><dwnref>600</dwnref><newdt>0</newdt>"));
    const uint newdt = getxmltag(a[3].tags, QStringLiteral("newdt")).toUInt();
    EXPECT_GE(newdt, before);
    EXPECT_LE(newdt, after);

    // Without communications: the removal is still announced, a re-request is not.
    engine->setcommsactive(false);
    // True comes back although nothing is sent or announced, so the result does not show that the
    // service was reached.
    EXPECT_TRUE(nc->rerequestvideo(7, 700, true));
    EXPECT_TRUE(nc->removeavideo(7, 700, false));
    // Three are due: the two lock changes and the removal. The pause after it leaves time for an
    // unwanted fourth to show itself.
    ASSERT_TRUE(pump([&] { return postedcount() >= 3; }));
    QThread::msleep(100);
    std::lock_guard g(lock);
    ASSERT_EQ(posted.size(), 3);
    EXPECT_EQ(posted[0], QStringLiteral("<cmd>2</cmd><reqref>600</reqref><deviceid>6</deviceid><deldate>0</deldate>"));
    // The bus is told the same date that went to the service, not one taken afresh.
    EXPECT_EQ(getxmltag(posted[1], QStringLiteral("deldate")).toUInt(), newdt);
    EXPECT_EQ(posted[2], QStringLiteral("<cmd>5</cmd><reqref>700</reqref><deviceid>7</deviceid><fullreset>False</fullreset>"));
    // Still the four from before communications were switched off.
    EXPECT_EQ(service->actions().size(), 4u);
}
