/*
 * Exercises the program-wide state and helpers: status codes, billing counts, rights checks,
 * window handling and unique ids. Much of this works through global pointers and objects, so the
 * tests install their own profile or notify engine, or save the options, and put things back
 * afterwards. Two paths are timed or cross-threaded: billing counts are sent after a quiet
 * interval, and window moves travel over the notify engine. Their results are therefore collected
 * under a lock and checked after a wait.
 */
#include "support/qtwait.h"
#include "data/globals.h"

#include "comms/zqsecurity.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "data/uKBDynamic.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/uniqueid.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMainWindow>
#include <QTest>

#include <chrono>
#include <mutex>
#include <set>
#include <tuple>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Makes the profile for one test and takes it away again.
struct ProfileFixture : ::testing::Test
{
    // The global pointer refers to this member, so it is cleared before the fixture goes away.
    auserprofileobject profile;
    void SetUp() override { userprofile = &profile; }
    void TearDown() override { userprofile = nullptr; }
};

} // namespace

using GlobalsProfile = ProfileFixture;

TEST_F(GlobalsProfile, BuiltInStatusTableIsIndexedByCode)
{
    // Codes 0 to 58 without gaps, because a code is used directly as the index.
    ASSERT_EQ(profile.statuscodes.size(), 59u);
    EXPECT_TRUE(profile.statuscodes[0].description.isEmpty());
    EXPECT_EQ(profile.statuscodes[0].priority, 0);
    EXPECT_EQ(profile.statuscodes[8].description, QStringLiteral("Panic"));
    EXPECT_EQ(profile.statuscodes[8].priority, 10);
    EXPECT_EQ(profile.statuscodes[8].catagory, screaction);
    EXPECT_EQ(profile.statuscodes[9].active, false);
    EXPECT_EQ(profile.statuscodes[4].colour, 0x008000);
    EXPECT_EQ(profile.statuscodes[58].description, QStringLiteral("Driver Missing"));
    EXPECT_EQ(profile.speedunit, mfmetric);
    EXPECT_EQ(profile.coordformat, cfdegree);
    EXPECT_TRUE(profile.userstatuscodes.empty());
}

TEST_F(GlobalsProfile, StatusValuesOfTheProfile)
{
    // The text is a row of two-digit hexadecimal codes: 02 is Ignition Off and 08 is Panic. Panic
    // becomes the active status and leads the description although it comes second in the text.
    const astatusresultrecord all = extractstatusvalues(QStringLiteral("0208"), true, false);
    EXPECT_TRUE(all.valid);
    EXPECT_EQ(all.activestatus, QStringLiteral("Panic"));
    EXPECT_EQ(all.activecode, 8);
    EXPECT_EQ(all.activecolour, 0x0000FF);
    EXPECT_EQ(all.description, QStringLiteral("Panic, Ignition Off"));

    // With the second argument false the active status is left out of the description, for callers
    // that show it separately.
    const astatusresultrecord rest = extractstatusvalues(QStringLiteral("0208"), false, false);
    EXPECT_EQ(rest.activestatus, QStringLiteral("Panic"));
    EXPECT_EQ(rest.description, QStringLiteral("Ignition Off"));

    // HDD Fail (46) is a device status; Moving (3, priority 30) stays first.
    const astatusresultrecord dev = extractstatusvalues(QStringLiteral("2E03"), true, true);
    EXPECT_EQ(dev.activecode, 3);
    EXPECT_EQ(dev.description, QStringLiteral("Moving"));

    userprofile = nullptr;
    // Without a profile the answer is an invalid record, not a crash.
    EXPECT_FALSE(extractstatusvalues(QStringLiteral("0208"), true, false).valid);
}

TEST(GlobalsBilling, CountsAsTaggedText)
{
    agooglebillingobject counter;
    EXPECT_TRUE(counter.getcurrentbilling().isEmpty());
    counter.add(gbtgeocode);
    counter.add(gbtgeocode);
    // The tag is the number of the count type, and types without a count are left out.
    EXPECT_EQ(counter.getcurrentbilling(), QStringLiteral("<4>2</4>"));
    counter.add(gbtmap);
    // Ordered by type number, not by the order of adding. Reading leaves the counts in place,
    // while taking them, as in the next line, also clears them.
    EXPECT_EQ(counter.getcurrentbilling(), QStringLiteral("<0>1</0><4>2</4>"));
    EXPECT_EQ(counter.takecurrentbilling(), QStringLiteral("<0>1</0><4>2</4>"));
    EXPECT_TRUE(counter.getcurrentbilling().isEmpty());
    counter.add(gbtmapstreetview);
    counter.reset();
    EXPECT_TRUE(counter.getcurrentbilling().isEmpty());
}

TEST(GlobalsBilling, SendsOnceAnIntervalAfterTheLastCount)
{
    constexpr int interval = 300;
    std::mutex lock;
    std::vector<std::pair<QString, int>> sent;
    std::chrono::steady_clock::time_point senttime;
    // Declared after the lock and the results its sender writes to, so it is destroyed before
    // them.
    agooglebillingobject counter({}, interval);
    counter.setsendtriggerproc(makegooglebillingsender([&](const QString& msg, int timeout) {
        std::lock_guard guard(lock);
        sent.emplace_back(msg, timeout);
        senttime = std::chrono::steady_clock::now();
        return true;
    }));

    counter.add(gbtgeocode);
    std::this_thread::sleep_for(100ms);
    counter.add(gbtgeocode);
    std::this_thread::sleep_for(100ms);
    // Taken before the last add, so the measured gap cannot come out shorter than the real one.
    const auto last = std::chrono::steady_clock::now();
    // Adds come at about 0, 100 and 200 ms. As each restarts the interval, the send is due near
    // 500 ms; a timer running from the first add would fire near 300, just 100 ms after the last
    // one.
    counter.add(gbtgeocode);
    std::this_thread::sleep_for(std::chrono::milliseconds(interval * 3));

    std::lock_guard guard(lock);
    ASSERT_EQ(sent.size(), 1u);
    // The 20 ms of slack allow for a timer that fires slightly early.
    EXPECT_GE(senttime - last, std::chrono::milliseconds(interval - 20));
    EXPECT_EQ(sent[0].second, 60000);
    const QString msg = sent[0].first;
    EXPECT_TRUE(msg.startsWith(packmsgid(ccfuncrequest)));
    EXPECT_EQ(getxmltag(msg, QStringLiteral("DATAID")), QStringLiteral("GOOGLEBILLING"));
    const QString pac = getxmltag(msg, QStringLiteral("PACDATA"));
    ASSERT_TRUE(pac.startsWith(QStringLiteral("*PACKED*")));
    // The packed text starts behind the eight characters of the marker. The three adds arrive as
    // one count of 3.
    EXPECT_EQ(unpackagemsg(pac.mid(8)), QStringLiteral("<billdata><4>3</4></billdata>"));
    EXPECT_TRUE(counter.getcurrentbilling().isEmpty());
}

TEST(GlobalsBilling, NothingCountedNothingSentAndDestroyWhilePending)
{
    std::atomic<int> calls{0};
    {
        // The counter lives in an inner block while calls lies outside, so a late send would be
        // counted instead of touching a dead variable.
        agooglebillingobject counter({}, 100);
        counter.setsendtriggerproc(makegooglebillingsender([&](const QString&, int) {
            ++calls;
            return true;
        }));
        counter.sendbilling(); // no counts: nothing to send
        counter.add(gbtmap);
    } // destroyed before its timer runs out
    // Twice the interval, long enough for a timer that had survived to show itself.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(calls.load(), 0);
}

TEST(GlobalsHelpers, CaptionsAndLayout)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"Visual Profile Trucks", "Trucks"}, {"Organisation Acme", "Acme"}, {"User Bob", "Bob"},
        {"Users", "Users"},                  {"Organisation", "Organisation"}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extractassetrequesttypecaption(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;

    setdefaultuserlayout();
    EXPECT_EQ(UserLayout.siteadmin_alignment, 3);
    EXPECT_TRUE(UserLayout.siteadmin_hidden);
    // Fixes the stored form of the defaults, so a changed default or field order shows up here.
    EXPECT_EQ(TKBDynamic::toBytes(UserLayout, zquserlayout_type()), QByteArray::fromHex("010901000301"));

    // Names are looked up by panel type. Checking entries up to the closing dummy reveals a name
    // added or lost in between.
    EXPECT_STREQ(adockpanelname[dpdockpanel], "Dock Panel");
    EXPECT_STREQ(adockpanelname[dptsingleassetview], "Single Asset Monitor");
    EXPECT_STREQ(adockpanelname[dptdummyend], "Dummy End");
}

TEST(GlobalsHelpers, RightsChecksReadTheLogOnOptions)
{
    aoptionsobj& o = options();
    // Copies of the values, not references: the options object is shared by the whole process and
    // gets these back after the loop.
    const auto saved = std::tuple(o.userlevel, o.functionlevel, o.userfunctions, o.opensiteadmin);
    constexpr std::uint16_t admin = 1u << ufadmin;
    struct Case
    {
        auserlevel level;
        afunctionlevel function;
        std::uint16_t functions;
        bool siteadmin;
        bool agent;
        bool adminrights;
    };
    // In this table admin rights need three things together: agent rights, the admin bit among the
    // functions, and site administration open. Rows with 0xFFFF show that having all function bits
    // does not help a level that lacks agent rights.
    const Case cases[] = {
        {ulsystem, flcustomer, 0, true, true, false},         // no admin function
        {ulagent, flcustomer, admin, true, true, true},
        {ulorg, fladministrator, admin, true, true, true},
        {uluser, flsupervisor, admin, true, true, true},
        {uluser, flsupervisor, admin, false, true, false},    // site administration closed
        {uluser, flsupervisor, 1u << ufassetmanage, true, true, false},
        {uluser, floperator, admin, true, false, false},
        {ulorg, flcustomer, 0xFFFF, true, false, false},
        {ulsystemclient, fltechnician, 0xFFFF, true, false, false},
    };
    for (const Case& c : cases) {
        o.userlevel = c.level;
        o.functionlevel = c.function;
        o.userfunctions = c.functions;
        o.opensiteadmin = c.siteadmin;
        EXPECT_EQ(CheckHasAgentRights(), c.agent) << int(c.level) << "/" << int(c.function);
        EXPECT_EQ(CheckHasAdminRights(), c.adminrights) << int(c.level) << "/" << int(c.function) << "/" << c.functions
                                                        << "/" << c.siteadmin;
    }
    std::tie(o.userlevel, o.functionlevel, o.userfunctions, o.opensiteadmin) = saved;
}

TEST(GlobalsHelpers, DockPanelAndCentredWindow)
{
    adockpanel panel;
    EXPECT_EQ(panel.fpaneltype, dpdockpanel);
    EXPECT_FALSE(panel.fprimarypanel);
    EXPECT_FALSE(panel.fclosing);
    adockpanel* closed = nullptr;
    panel.fcloseproc = [&](adockpanel* p) { closed = p; };
    panel.show();
    panel.close();
    EXPECT_TRUE(panel.fclosing);
    // The close callback receives the panel itself, so one handler can serve several panels.
    EXPECT_EQ(closed, &panel);

    // A floating panel that moves posts its reference to the message windows.
    asystemnotifyobject bus;
    SystemNotifyEngine = &bus;
    std::mutex lock;
    QString received;
    int receivedid = -1;
    // Its address alone serves as the owner's key for registering and deregistering.
    int marker = 0;
    bus.registernotifyowner(&marker, [&](asystemnotifymsgid id, const QString& data) {
        std::lock_guard guard(lock);
        receivedid = id;
        received = data;
    }, notifymsgids({snmidmainformmove}), snrtmsgwindow);
    adockpanel floating;
    floating.setFloating(true);
    floating.show();
    floating.move(floating.x() + 40, floating.y() + 30);
    QCoreApplication::processEvents();
    // The message may arrive later and on another thread, so the wait takes the lock for each
    // look.
    VO_TRY_VERIFY([&] {
        std::lock_guard guard(lock);
        return receivedid >= 0;
    }());
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(receivedid, snmidmainformmove);
        // The reference travels as the window's address in decimal text.
        EXPECT_EQ(received, QString::number(reinterpret_cast<quintptr>(&floating)));
    }
    // The handler refers to local variables, so it is removed before they go out of scope, and the
    // global pointer is cleared before the engine is destroyed.
    bus.deregisternotifyowner(&marker);
    SystemNotifyEngine = nullptr;

    QWidget main;
    main.setGeometry(100, 100, 800, 600);
    main.show();
    QWidget form;
    // An odd width shows the rounding: 201 / 2 gives 100, so the form starts 400 - 100 = 300 to
    // the right of the main window's origin, and 300 - 50 = 250 below it.
    form.resize(201, 100);
    showwindowform(&main, &form);
    EXPECT_TRUE(form.isVisible());
    const QPoint origin = main.mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(form.x(), origin.x() + 400 - 100);
    EXPECT_EQ(form.y(), origin.y() + 300 - 50);
}

TEST(GlobalsUniqueId, CounterWrapsAndIdsStayUnique)
{
    // The upper half of an id is the packed time and the lower half a counter. The second may
    // change during the call, so the time is checked against a value from before and one from
    // after.
    const std::uint32_t before = date2int(Now());
    const std::uint64_t id = getuniqueid();
    EXPECT_GE(static_cast<std::uint32_t>(id >> 32), before);
    EXPECT_LE(static_cast<std::uint32_t>(id >> 32), date2int(Now()));
    // Reading the counter does not advance it: it still equals the lower half of the last id.
    EXPECT_EQ(static_cast<std::uint32_t>(id), uniqueno());

    setuniqueno(0xFFFFFEFFu);
    EXPECT_EQ(static_cast<std::uint32_t>(getuniqueid()), 0xFFFFFF00u);
    // After 0xFFFFFF00 the counter starts again at 1, so 0 is skipped.
    EXPECT_EQ(static_cast<std::uint32_t>(getuniqueid()), 1u);

    std::mutex lock;
    std::set<std::uint64_t> ids;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Ids are gathered per thread and merged at the end, so the lock does not put the
            // calls under test in sequence.
            std::vector<std::uint64_t> mine;
            for (int i = 0; i < 2000; ++i)
                mine.push_back(getuniqueid());
            std::lock_guard guard(lock);
            ids.insert(mine.begin(), mine.end());
        });
    for (auto& t : threads)
        t.join();
    // 4 threads with 2000 ids each; the set drops duplicates, so a single repeated id would make
    // it smaller.
    EXPECT_EQ(ids.size(), 8000u);
}
