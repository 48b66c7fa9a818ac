/*
 * Drives anotificationmanager objects against a fake hub and a fake service, and checks what
 * reaches the system database, the notification bus and the error log. The fixture swaps in its
 * own global bus, logs an engine on to the hub and makes a video manager. A test then starts a
 * manager, pushes a message through the service or hands one straight to a process method.
 * Callbacks append their results to locked lists, and waitmain() runs the main thread's events
 * until the expected entries are there. Where a test must show that nothing was posted, flush()
 * first sends a marker through the bus.
 */
#include "data/notifymanager.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "data/datafiles.h"
#include "data/datasystem.h"
#include "data/systemnotify.h"
#include "foundation/strfunc.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakehub.h"
#include "support/fakenotifymanager.h"
#include "support/fakeside.h"
#include "support/hubsession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace vo::db;

namespace {

// Thread-safe list of texts.
struct Texts {
    // Mutable because all() is const and still has to lock.
    mutable std::mutex lock;
    QStringList items;
    void add(const QString& s)
    {
        std::lock_guard g(lock);
        items << s;
    }
    // Returns a copy made under the lock, so a test can compare or loop over the texts while
    // callbacks go on adding to the list.
    QStringList all() const
    {
        std::lock_guard g(lock);
        return items;
    }
    void clear()
    {
        std::lock_guard g(lock);
        items.clear();
    }
};

// Waits for pred while the main thread's events run (the managers hand their
// update procedure and error recording to the main thread).
bool waitmain(const std::function<bool()>& pred, int ms = 8000)
{
    // A steady clock keeps the limit right even if the system time changes during a run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before the deadline, so one that already holds succeeds at once, and
    // one that became true during a late pass still counts.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Callbacks queued for the main thread run inside this call; with a plain sleep alone the
        // awaited condition would stay false until the limit.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A video-download manager (and on demand an alarm manager) on an engine logged
// on to the fake hub, with the fake service answering their table requests.
class NotifyManagers : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the directory outlives the data system whose folder
    // lies inside it.
    QTemporaryDir dir;
    FakeHub hub;
    FakeSide side;
    // Built from hub and side, so it has to be declared after both.
    FakeNotifyService service{hub, side};
    Tdatasystem ds;
    asystemnotifyobject bus;
    asystemnotifyobject* oldbus = nullptr;
    std::unique_ptr<TClientCommsEngine> engine;
    std::unique_ptr<anotificationmanager> video;
    Texts faults, updates, panel, managerbus;
    // Serve as owner keys: the bus registrations take their addresses, and the values are not
    // read.
    int panelowner = 0, sentinel = 0;
    // Counts marker deliveries for flush(). It is atomic so that it can be read whichever thread
    // the bus delivers on.
    std::atomic<int> flushed{0};
    QByteArray videopackage;

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        ds.fdatafolder = dir.filePath(QStringLiteral("data"));
        // Errors of the data system itself are dropped here, which leaves faults to what the
        // managers report.
        ds.ferrorproc = [](const QString&, const std::exception*) {};
        ds.opensystemdatabase();
        // The bus is reached through a process-wide pointer. It is swapped before the engine and
        // the manager are made, and TearDown() puts the old one back because this bus dies with
        // the fixture.
        oldbus = SystemNotifyEngine;
        SystemNotifyEngine = &bus;
        // A stored-video list frame, and a marker receiver to know when earlier
        // posts have been delivered.
        bus.registernotifyowner(&panelowner, [this](asystemnotifymsgid id, const QString& t) {
            panel.add(QString::number(int(id)) + QLatin1Char(':') + t);
        }, notifymsgids({snmidstoredvideoupdate, snmidstoredvideofullrefresh}), snrtstorevideopanel);
        // The sentinel listens for a message id and receiver type that the panel does not
        // register, so a marker raises flushed without adding a panel entry.
        bus.registernotifyowner(&sentinel, [this](asystemnotifymsgid, const QString&) { ++flushed; },
                                notifymsgids({snmideditmapchange}), snrtsnapscan);
        videopackage = package();
        service.setPackage(ccvideodownloads, QStringLiteral("videos.zip"), videopackage);
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        // A fatal failure here ends SetUp() and GoogleTest skips the test body. TearDown() still
        // runs, so it has to cope with a video pointer that was not yet set.
        ASSERT_TRUE(logontofakehub(*engine, hub));
        video = make(QStringLiteral("Video Manager"), ccvideodownloads, QStringLiteral("VIDEODWNMSG"));
        anotificationmanager* m = video.get();
        // Routes pushed messages into the manager's own handler. The raw pointer is the manager
        // that holds the callback. make() installs no such handler, so a manager made by a test
        // has none unless the test adds it.
        m->setOnNotifyMessage([m](const QString& t) { m->processvideonotifymessage(t); });
    }
    void TearDown() override
    {
        // The manager was given a raw pointer to the engine, so it has to go first.
        video.reset();
        engine.reset();
        SystemNotifyEngine = oldbus;
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }

    std::unique_ptr<anotificationmanager> make(const QString& name, aclientcallcmd cmd, const QString& id)
    {
        // The new manager is not started. Its callbacks capture the fixture, so it must not
        // outlive it; a test may first shorten requesttimeoutms or set a terminating check.
        auto m = std::make_unique<anotificationmanager>(name, &ds, cmd, id, engine.get());
        m->ferrorproc = [this](const QString& t, const std::exception*) { faults.add(t); };
        // Records the thread of the call, not just the fact of it, so that tests can prove the
        // update procedure runs on the main thread.
        m->setOnUpdate([this](QObject*) {
            updates.add(QThread::currentThread() == QCoreApplication::instance()->thread() ? QStringLiteral("main")
                                                                                          : QStringLiteral("worker"));
        });
        return m;
    }

    // The video set as the service packs it: SYSTEM_videorequests with four
    // channels of three requests, two of them still to be seen by their owner.
    QByteArray package()
    {
        // A separate database file plays the server's side, so the rows can reach the system
        // database only by way of the package.
        Database src;
        src.setFileName(dir.filePath(QStringLiteral("server.db")));
        src.open();
        src.execute(QStringLiteral("CREATE TABLE videorequests (deviceid INTEGER, requestref INTEGER, downloadref "
                                   "INTEGER, ownerviewed INTEGER, resultstatus INTEGER, comment VARCHAR(20))"));
        // Five rows for four device and request pairs, as (5,1) occurs twice. Device 6 has
        // ownerviewed 1 and device 7 has resultstatus 3; the load test expects neither in the list
        // count, which leaves 2.
        src.execute(QStringLiteral("INSERT INTO videorequests VALUES (5,1,11,0,0,'a'), (5,1,12,0,1,'b'), "
                                   "(6,2,13,1,0,'seen'), (7,3,14,0,3,'failed'), (8,4,15,0,0,'c')"));
        Table t(&src);
        t.setTableName(QStringLiteral("videorequests"));
        t.open();
        adbpackager p(nullptr, QStringLiteral("<PFN>SYSTEM</PFN><DBtype>0</DBtype>"));
        // The name SYSTEM and the table name videorequests together give the SYSTEM_videorequests
        // that rows() reads after the load.
        p.addtable(&t, QStringLiteral("SYSTEM"), QString(), QStringLiteral("videorequests"));
        // The package is closed before its bytes are taken.
        p.closepackage();
        return p.packagedata();
    }

    int rows(const QString& where = QStringLiteral("1=1"))
    {
        // The condition is pasted into the statement as it stands. The default 1=1 keeps the WHERE
        // clause valid and counts the whole table.
        Query q(ds.systemdb);
        q.setSQL(QStringLiteral("SELECT * FROM SYSTEM_videorequests WHERE ") + where);
        q.open();
        return q.recordCount();
    }
    // Waits until every bus post made so far has been delivered.
    bool flush()
    {
        // The target is fixed before the marker is posted: with flushed at 2 it waits for 3. This
        // relies on the bus delivering in the order of posting, so that an earlier post has
        // arrived once the marker has.
        const int want = flushed.load() + 1;
        bus.sendnotifymsg(nullptr, snrtsnapscan, snmideditmapchange, QString());
        return waitmain([&] { return flushed.load() >= want; });
    }
    bool startandload(anotificationmanager& m)
    {
        // Needs an empty updates list beforehand, or an older entry would satisfy the wait before
        // the load has reported.
        m.start(QString());
        return waitmain([&] { return m.Active() && !updates.all().isEmpty(); });
    }
    static QString addsql(const QString& sql)
    {
        // The two dates are fixed so that a test can recognise them in the refresh post that
        // follows. SQLstrip() is applied because the statement travels inside a tagged message.
        return QStringLiteral("<cmd>ADD</cmd><sdate>100</sdate><edate>200</edate><SQL>") + SQLstrip(sql) +
               QStringLiteral("</SQL>");
    }
};

} // namespace

TEST_F(NotifyManagers, StartLoadsTheSystemTableSetOnce)
{
    // The second start comes while the first request may still be open; the single request counted
    // below shows that it asks for nothing more.
    video->start(QString());
    video->start(QString());
    ASSERT_TRUE(waitmain([&] { return video->Active() && !updates.all().isEmpty(); }));
    EXPECT_FALSE(video->Error());
    EXPECT_FALSE(video->FullRefresh());

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    // The request goes out under an id of its own, different from VIDEODWNMSG, the id that pushed
    // messages are addressed to.
    EXPECT_EQ(r.rid, video->requestcomms()->RequestID());
    EXPECT_NE(r.rid, QStringLiteral("VIDEODWNMSG"));
    EXPECT_EQ(r.command, std::uint32_t(ccvideodownloads));
    EXPECT_EQ(r.dataid, QStringLiteral("PRIMARYTABLE"));
    EXPECT_TRUE(r.packedmarker);
    EXPECT_EQ(r.packed, (QMap<QString, QString>{{QStringLiteral("PFN"), QStringLiteral("SYSTEM")},
                                                 {QStringLiteral("DBtype"), QStringLiteral("0")},
                                                 {QStringLiteral("DBExport"), QStringLiteral("0")}}));
    EXPECT_EQ(r.userdata, QString());
    ASSERT_TRUE(side.waitForRequests(1));
    // The first two elements are skipped, which leaves the command and the file name asked for.
    EXPECT_EQ(side.requests()[0].elements.mid(2),
              (QStringList{QStringLiteral("DOWNLOAD"), QStringLiteral("videos.zip")}));

    EXPECT_EQ(rows(), 5);
    EXPECT_EQ(video->getvideolistcount(), 2);  // (5,1) and (8,4)
    EXPECT_EQ(updates.all(), QStringList{QStringLiteral("main")});

    // A refresh always asks again, with the caller's data behind the request.
    video->refreshdata(QStringLiteral("<X>1</X>"));
    // The list still holds the entry of the first load, so a size of 2 marks the end of the
    // second.
    ASSERT_TRUE(waitmain([&] { return updates.all().size() == 2; }));
    ASSERT_EQ(service.requestcount(), 2);
    EXPECT_EQ(service.requests()[1].userdata, QStringLiteral("<X>1</X>"));
    // Still 5 and not 10: the second load replaces the rows instead of adding to them.
    EXPECT_EQ(rows(), 5);
    EXPECT_EQ(updates.all(), (QStringList{QStringLiteral("main"), QStringLiteral("main")}));
    EXPECT_TRUE(faults.all().isEmpty()) << faults.all().join(QLatin1Char('\n')).toStdString();
}

TEST_F(NotifyManagers, PushedChangesUpdateTheTableAndReachTheBus)
{
    ASSERT_TRUE(startandload(*video));
    // Gives the manager a bus handler of its own beside the panel's, so the test can compare what
    // the two receive.
    video->setSystemmessageSet(notifymsgids({snmidstoredvideoupdate, snmidstoredvideorefresh}));
    video->setSystemMessageProc([this](asystemnotifymsgid id, const QString& t) {
        managerbus.add(QString::number(int(id)) + QLatin1Char(':') + t);
    });

    // The doubled quote has to come through the tagged message intact, or the insert would fail or
    // store a different comment.
    service.push(QStringLiteral("VIDEODWNMSG"), crremotesql,
                 addsql(QStringLiteral("INSERT INTO SYSTEM_videorequests VALUES (9,5,16,0,0,'it''s new')")));
    ASSERT_TRUE(waitmain([&] { return !panel.all().isEmpty(); }));
    // The post carries just the date range; the SQL is run by the manager and not passed on.
    EXPECT_EQ(panel.all(), QStringList{QStringLiteral("25:<sdate>100</sdate><edate>200</edate>")});
    EXPECT_EQ(rows(QStringLiteral("deviceid=9 AND comment='it''s new'")), 1);
    // The load left this flag false, so the pushed change is what raised it.
    EXPECT_TRUE(video->FullRefresh());
    ASSERT_TRUE(waitmain([&] { return updates.all().size() == 2; }));

    // The owner id is 4294967297, that is 2^32 + 1. Cut to 32 bits it would come out as 1, so the
    // post below proves the wider value survives.
    const QString data = QStringLiteral("<cmd>VIDEOSQL</cmd><DATA><deviceid>9</deviceid><downloadref>16</downloadref>"
                                        "<requestref>5</requestref><ownertype>1</ownertype><ownerid>4294967297</ownerid>"
                                        "<notifycmd>1</notifycmd><notifydata>x</notifydata><updatesql>u</updatesql>"
                                        "</DATA>");
    service.push(QStringLiteral("VIDEODWNMSG"), crremotesql, data);
    // The post has its own order and names: requestref becomes reqref and ownerid becomes
    // ownerref. The message has no activatedate, so that field is filled with 0.
    const QString posted = QStringLiteral("23:<cmd>1</cmd><reqref>5</reqref><downloadref>16</downloadref>"
                                          "<deviceid>9</deviceid><ownertype>1</ownertype><ownerref>4294967297</ownerref>"
                                          "<activatedate>0</activatedate><updatesql>u</updatesql>"
                                          "<notifydata>x</notifydata>");
    // Two separate receivers are involved, so the wait covers both.
    ASSERT_TRUE(waitmain([&] { return panel.all().size() == 2 && !managerbus.all().isEmpty(); }));
    EXPECT_EQ(panel.all().at(1), posted);
    // The main window's handler gets the change (no sender), never the manager's
    // own full-refresh post.
    ASSERT_TRUE(flush());
    EXPECT_EQ(managerbus.all(), QStringList{posted});
    EXPECT_TRUE(faults.all().isEmpty()) << faults.all().join(QLatin1Char('\n')).toStdString();
}

TEST_F(NotifyManagers, ChangeMessagesPostWhatTheyCarry)
{
    ASSERT_TRUE(startandload(*video));
    // Carries notifycmd 4, so the 7 in the first expected post can only come from the STATUS
    // command.
    const QString full = QStringLiteral("<deviceid>3</deviceid><downloadref>4</downloadref><requestref>2</requestref>"
                                        "<ownertype>0</ownertype><ownerid>8</ownerid><notifycmd>4</notifycmd>"
                                        "<notifydata>n</notifydata>");
    // Command names match in either case. A STATUS message with device 0 or a downloadref of x
    // posts nothing; nor does a VIDEOSQL message with empty notifydata or without a notifycmd.
    // Fields left out of an accepted message become 0 or empty, but ownertype becomes -1.
    const struct {
        QString message;
        QString posted;  // empty: nothing posted
    } cases[] = {
        // A status change is always a status update, whatever its data says.
        {QStringLiteral("<cmd>STATUS</cmd><DATA>") + full + QStringLiteral("</DATA>"),
         QStringLiteral("23:<cmd>7</cmd><reqref>2</reqref><downloadref>4</downloadref><deviceid>3</deviceid>"
                        "<ownertype>0</ownertype><ownerref>8</ownerref><activatedate>0</activatedate>"
                        "<updatesql></updatesql><notifydata>n</notifydata>")},
        {QStringLiteral("<cmd>status</cmd><DATA><deviceid>0</deviceid><downloadref>4</downloadref>"
                        "<notifydata>n</notifydata></DATA>"),
         QString()},
        {QStringLiteral("<cmd>STATUS</cmd><DATA><deviceid>3</deviceid><downloadref>x</downloadref>"
                        "<notifydata>n</notifydata></DATA>"),
         QString()},
        {QStringLiteral("<cmd>VIDEOSQL</cmd><DATA><deviceid>3</deviceid><notifycmd>5</notifycmd>"
                        "<notifydata></notifydata></DATA>"),
         QString()},
        {QStringLiteral("<cmd>VideoSql</cmd><DATA><deviceid>3</deviceid><notifycmd>5</notifycmd>"
                        "<notifydata>d</notifydata></DATA>"),
         QStringLiteral("23:<cmd>5</cmd><reqref>0</reqref><downloadref>0</downloadref><deviceid>3</deviceid>"
                        "<ownertype>-1</ownertype><ownerref>0</ownerref><activatedate>0</activatedate>"
                        "<updatesql></updatesql><notifydata>d</notifydata>")},
        {QStringLiteral("<cmd>VIDEOSQL</cmd><DATA><deviceid>3</deviceid><notifydata>d</notifydata></DATA>"), QString()},
        {QStringLiteral("<cmd>OTHER</cmd><DATA>") + full + QStringLiteral("</DATA>"), QString()},
    };
    for (const auto& c : cases) {
        panel.clear();
        // Called directly rather than through the service, so a case depends on neither the hub
        // nor its timing.
        video->processvideosqlmessage(c.message);
        // Without the marker an empty panel could just mean that the post is still on its way.
        ASSERT_TRUE(flush());
        EXPECT_EQ(panel.all(), c.posted.isEmpty() ? QStringList{} : QStringList{c.posted}) << c.message.toStdString();
    }

    // Service SQL runs one statement on the system database, nothing outside it.
    const QString refused[] = {
        QStringLiteral("ATTACH DATABASE '") + dir.filePath(QStringLiteral("other.db")) + QStringLiteral("' AS o"),
        QStringLiteral("PRAGMA writable_schema=1"),
        QStringLiteral("DELETE FROM SYSTEM_videorequests; DROP TABLE SYSTEM_videorequests"),
    };
    for (const QString& sql : refused) {
        panel.clear();
        faults.clear();
        // Wrapped just like the accepted insert of the earlier test, so the difference in outcome
        // is due to the SQL itself.
        video->processvideosqlmessage(addsql(sql));
        ASSERT_TRUE(flush());
        EXPECT_TRUE(panel.all().isEmpty()) << sql.toStdString();
        // A refusal is reported once and posts no refresh.
        EXPECT_EQ(faults.all().size(), 1) << sql.toStdString();
    }
    // The third text begins with a DELETE. All five rows still being there shows that it was
    // refused as a whole, not run up to the semicolon.
    EXPECT_EQ(rows(), 5);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("other.db"))));
}

TEST_F(NotifyManagers, FailuresAreRecordedUntilRead)
{
    // Each case makes its own manager with the same name and message id, so the fixture's one is
    // removed first.
    video.reset();
    const QString fault = QStringLiteral("Video Manager Fault. Notify System Administrator");
    const struct {
        const char* name;
        FakeNotifyService::Answer answer;
        QByteArray package;
        // Turns the engine's comms off before the start, so that the send itself fails.
        bool refuse;
        QString logged;
        // The damaged package is the one case that ends active although an error is recorded.
        bool active;
    } cases[] = {
        {"error reply", FakeNotifyService::Answer::Error, videopackage, false,
         QStringLiteral("Video Manager : No video list for you"), false},
        {"damaged package", FakeNotifyService::Answer::Package, QByteArray("not a zip"), false,
         QStringLiteral("Video Manager : Corrupt Header"), true},
        {"missing file", FakeNotifyService::Answer::Package, QByteArray(), false,
         QStringLiteral("Video Manager : Unable to download data from Server"), false},
        {"time-out", FakeNotifyService::Answer::Silent, videopackage, false,
         QStringLiteral("Video Manager : TIMEOUT : Unable to populate Video Manager information"), false},
        {"refused send", FakeNotifyService::Answer::Package, videopackage, true,
         QStringLiteral("Video Manager : Unable to send Asset Request"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        faults.clear();
        updates.clear();
        service.setPackage(ccvideodownloads, QString::fromLatin1(c.name) + QStringLiteral(".zip"), c.package);
        service.setAnswer(ccvideodownloads, c.answer, QStringLiteral("No video list for you"));
        auto m = make(QStringLiteral("Video Manager"), ccvideodownloads, QStringLiteral("VIDEODWNMSG"));
        // Short enough for the silent case to run out well within the 8000 ms that waitmain()
        // allows.
        m->requesttimeoutms = 200;
        if (c.refuse)
            engine->setcommsactive(false);
        m->start(QString());
        ASSERT_TRUE(waitmain([&] { return m->Error() && !updates.all().isEmpty(); }))
            << faults.all().join(QLatin1Char('\n')).toStdString();
        // A manager whose request could not be sent does not count as started, while one whose
        // request failed later does.
        EXPECT_EQ(m->Started(), !c.refuse);
        // Waited for rather than compared at once, as the state may settle after the error has
        // been recorded.
        ASSERT_TRUE(waitmain([&] { return m->Active() == c.active; }));
        // The specific reason goes to the error procedure. The check looks for the entry and lets
        // others stand beside it.
        EXPECT_TRUE(faults.all().contains(c.logged)) << faults.all().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(updates.all().contains(QStringLiteral("worker")));
        // Reading the text also clears it: Error() turns false and a second read is empty. The
        // wait on Error() therefore has to come before this line. The text is the same in all five
        // cases and does not give the reason.
        EXPECT_EQ(m->LastError(), fault);
        EXPECT_FALSE(m->Error());
        EXPECT_EQ(m->LastError(), QString());
        if (c.refuse)
            engine->setcommsactive(true);
    }
}

TEST_F(NotifyManagers, TableReplyWithoutRequestNumberChangesNothing)
{
    Texts debug;
    // The sink is global and refers to a local list, so it is removed again before the test ends.
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) { debug.add(e.title); });
    // A body with an address and a file name, enough to show up as a connection to side if a
    // download were started.
    const QString body = QStringLiteral("<A>0</A><B>%1</B><C>videos.zip</C>").arg(side.address());
    // The three messages have no number, the number 0 and a number that is not numeric. All three
    // must stop at the same check, hence the count of 3.
    video->processrequestmessage(packmsgid(crtablereqmsg) + body);
    video->processrequestmessage(packmsgid(crtablereqmsg) + QStringLiteral("<rno>0</rno>") + body);
    video->processrequestmessage(packmsgid(crerror) + QStringLiteral("<rno>x</rno>boom"));
    // Gives a wrongly started download time to connect before the count of connections is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    QCoreApplication::processEvents();
    vo::debuglog::setExtraSink({});
    EXPECT_EQ(debug.all().count(QStringLiteral("No Request Details - Exit")), 3);
    EXPECT_EQ(side.connections(), 0);
    EXPECT_FALSE(video->Active());
    // Stays false although the third message was an error reply: without a valid request number it
    // is not recorded against the manager.
    EXPECT_FALSE(video->Error());
    EXPECT_TRUE(updates.all().isEmpty());
}

TEST_F(NotifyManagers, AlarmManagerDropsPushedMessages)
{
    auto alarm = make(QStringLiteral("Alarm Manager"), ccalarms, QStringLiteral("ALARMMSG"));
    // Loading the video set first creates the table that both inserts name.
    ASSERT_TRUE(startandload(*video));
    // Pushed before the video message, so by the time the video change shows on the panel this one
    // has long been sent; the pause adds a margin.
    service.push(QStringLiteral("ALARMMSG"), crremotesql,
                 addsql(QStringLiteral("INSERT INTO SYSTEM_videorequests VALUES (20,1,1,0,0,'alarm')")));
    service.push(QStringLiteral("VIDEODWNMSG"), crremotesql,
                 addsql(QStringLiteral("INSERT INTO SYSTEM_videorequests VALUES (21,1,1,0,0,'video')")));
    ASSERT_TRUE(waitmain([&] { return !panel.all().isEmpty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(flush());
    // One entry, from device 21. A second would mean that the alarm insert was run as well.
    EXPECT_EQ(panel.all().size(), 1);
    EXPECT_EQ(rows(QStringLiteral("deviceid=21")), 1);
    EXPECT_EQ(rows(QStringLiteral("deviceid=20")), 0);
    EXPECT_FALSE(alarm->Active());
    EXPECT_FALSE(alarm->Error());
}

// While the program closes down a freed manager leaves its request objects to
// the engine; a time-out that fires afterwards must not reach the freed manager
// (under AddressSanitizer the unguarded call is a use after free).
TEST_F(NotifyManagers, RequestObjectsLeftWhileClosingNoLongerReachTheFreedManager)
{
    // No answer comes, so the request is still open when the manager is freed and its time-out is
    // left to fire.
    service.setAnswer(ccalarms, FakeNotifyService::Answer::Silent, QString());
    auto alarm = make(QStringLiteral("Alarm Manager"), ccalarms, QStringLiteral("ALARMMSG"));
    alarm->requesttimeoutms = 50;
    // Makes the manager believe the program is closing, the state in which its destructor leaves
    // the request objects behind.
    alarm->setterminatingcheck([] { return true; });
    alarm->start(QString());
    // The manager must not be freed before its request is really out, or there would be no
    // time-out to test.
    ASSERT_TRUE(waitmain([&] { return service.requestcount() == 1; }));
    zqClientRequestObject* request = alarm->requestcomms();
    ASSERT_NE(request, nullptr);
    // Copied now, as the object has to be found by id after the manager has gone.
    const QString id = request->RequestID();
    alarm.reset();
    // Under load the time-out may already have fired while the manager lived;
    // what counts is that nothing reaches it once it is freed.
    faults.clear();
    // Confirms that the engine still holds the object, which is what makes the raw pointer usable
    // below.
    ASSERT_EQ(engine->findRequestObject(id), request);
    ASSERT_NE(engine->findRequestObject(QStringLiteral("ALARMMSG")), nullptr);

    // Has to be read before the object is removed, since the pointer is not to be used after that.
    ASSERT_TRUE(waitmain([&] { return !request->ResponseActive(); }));
    engine->removeRequestObject(id);  // ends the request object's threads: its time-out has run
    // Lets error recording that was queued for the main thread run, so a late time-out entry would
    // show in faults.
    QCoreApplication::processEvents();
    for (const QString& f : faults.all())
        EXPECT_FALSE(f.contains(QStringLiteral("TIMEOUT"))) << f.toStdString();
}

TEST_F(NotifyManagers, UnknownIdsReachTheFaultLog)
{
    Texts debug;
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) { debug.add(e.title); });
    // Carries a valid number, so it gets past the request number check and fails on its command
    // id.
    video->processrequestmessage(packmsgid(crcmdok) + QStringLiteral("<rno>3</rno>"));
    video->processvideonotifymessage(packmsgid(crtablereqmsg) + QStringLiteral("x"));
    vo::debuglog::setExtraSink({});
    const QString reply = QStringLiteral("Unknown CMD ID [") + QString::number(int(crcmdok)) + QLatin1Char(']');
    const QString pushed = QStringLiteral("Unknown CMD ID [") + QString::number(int(crtablereqmsg)) + QLatin1Char(']');
    // Compared without waiting: on the main thread both calls have recorded their fault by the
    // time they return. The order shows the reply first and the pushed message second.
    EXPECT_EQ(faults.all(), (QStringList{reply, pushed}));
    EXPECT_EQ(debug.all().count(reply), 1);
    EXPECT_EQ(debug.all().count(pushed), 1);
}
