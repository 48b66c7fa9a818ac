/*
 * Drives the map information card through real button clicks and menu triggers, and checks the
 * strings that a recording window, map and snapshot panel collect from it. One fixture runs the
 * card with no asset tables, so it falls back to a default name, while the other loads one
 * published asset through a fake hub. Both install process-wide services and options before a card
 * exists and put them back afterwards. A card's ids must be set before loadassetinfo, which uses
 * them to look up the name and announce the card. Two free-standing tests cover the factory and
 * the messages on the notify bus.
 */
#include "tracking/mapinfofrme.h"

#include "comms/commsobject_engine.h"
#include "data/commfunctions.h"
#include "data/datasystem.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "demohub/assetservice.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakeassets.h"
#include "support/fakefunctions.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "foundation/strfunc_dates.h"
#include "shell/mainformservices.h"
#include "tracking/cardfakes.h"
#include "support/qtwait.h"
#include "tracking/assetposdisplay.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace {

struct cardfixture : ::testing::Test
{
    recordingwindow window;
    recordingtrackmap map;
    aoptionsobj& opts = options();
    // The options object is shared by the whole process, so its level and rights are kept here and
    // written back in TearDown; otherwise one test's rights would leak into the next.
    std::uint8_t heldlevel = 0;
    std::uint16_t heldfunctions = 0;
    std::unique_ptr<Tmapinfoframe> card;
    // The card's key functions read these flags at each click, so a test can change the keys after
    // the card has been built.
    bool ctrl = false;
    bool shift = false;

    void SetUp() override
    {
        heldlevel = opts.userlevel;
        heldfunctions = opts.userfunctions;
        setmainformservices(&window);
        setmainformlaunchers(&window);
        card = std::make_unique<Tmapinfoframe>();
        card->fassetid = 42;
        card->frequestownertype = aotorg;
        card->frequestownerid = 3;
        card->fctrldown = [this] { return ctrl; };
        card->fshiftdown = [this] { return shift; };
        card->loadassetinfo();
    }
    void TearDown() override
    {
        // The card goes while the window is still installed. The two service pointers are cleared
        // afterwards, because the window dies with the fixture and they would dangle.
        card.reset();
        setmainformservices(nullptr);
        setmainformlaunchers(nullptr);
        opts.userlevel = heldlevel;
        opts.userfunctions = heldfunctions;
    }
};

} // namespace

TEST_F(cardfixture, without_tables_the_card_keeps_the_default_name_and_an_empty_header)
{
    EXPECT_TRUE(card->assetnamelabel->text().isEmpty());
    EXPECT_EQ(card->assetname(), QStringLiteral("Asset"));
    EXPECT_NE(card->handle(), 0u);
}

// Ctrl alone asks for today; no keys, or Ctrl with Shift, gives a period of one day. The string
// ends with that choice as 1 or 0.
TEST_F(cardfixture, trips_by_keys)
{
    struct row {
        bool ctrl, shift, today;
    };
    const row rows[] = {{false, false, false}, {true, false, true}, {true, true, false}};
    for (const row& r : rows) {
        ctrl = r.ctrl;
        shift = r.shift;
        window.calls.clear();
        QTest::mouseClick(card->trackbtn, Qt::LeftButton);
        ASSERT_EQ(window.calls.size(), 1);
        EXPECT_EQ(window.calls[0], QStringLiteral("movements Asset Movements :  <A0>42</A0> %1").arg(r.today));
        const auto [start, end] = window.lastperiod;
        if (r.today) {
            // Days are whole numbers and the time is the fraction, so the floor gives midnight,
            // which is then converted to GMT.
            EXPECT_EQ(start, date2int(GetGMTTime(std::floor(Now()))));
        } else {
            // The tolerance is one second, 1/86400 of a day, as the period passes through an
            // integer date form and back.
            EXPECT_NEAR(int2date(end) - int2date(start), 1.0, 1.0 / 86400);
        }
    }
    window.calls.clear();
    // With both keys released, the menu action still yields the flag 1 that the button gives only
    // with Ctrl.
    ctrl = shift = false;
    card->tripsdateselect->trigger();
    ASSERT_EQ(window.calls.size(), 1);
    EXPECT_TRUE(window.calls[0].endsWith(QStringLiteral(" 1")));
}

TEST_F(cardfixture, follow_zoom_and_directions)
{
    // Without a map, zoom and follow do nothing.
    QTest::mouseClick(card->zoomtobtn, Qt::LeftButton);
    QTest::mouseClick(card->followbtn, Qt::LeftButton);
    EXPECT_TRUE(window.calls.isEmpty());

    card->factivemap = &map;
    QTest::mouseClick(card->zoomtobtn, Qt::LeftButton);
    QTest::mouseClick(card->followbtn, Qt::LeftButton);
    // The zoom click accounts for the first entry. The follow click adds two: a zoom whose last
    // field is 1, then the focus on the asset.
    EXPECT_EQ(map.calls, (QStringList{QStringLiteral("zoom 1 42 0"), QStringLiteral("zoom 1 42 1"),
                                       QStringLiteral("focus 42")}));
    ctrl = true;
    QTest::mouseClick(card->followbtn, Qt::LeftButton);
    // The asset alone on its own management map, no route.
    EXPECT_EQ(window.calls,
              QStringList{QStringLiteral("managemap <A-1><id>42</id><name>Asset</name></A-1> 0 1 0")});

    window.calls.clear();
    // Ctrl is still held from the step above. These three levels get no directions at all;
    // ulsystem gets the same managemap call as follow, with the last field 1 in place of 0.
    for (std::uint8_t level : {std::uint8_t(ulagent), std::uint8_t(ulorg), std::uint8_t(uluser)}) {
        opts.userlevel = level;
        QTest::mouseClick(card->directionsbtn, Qt::LeftButton);
    }
    EXPECT_TRUE(window.calls.isEmpty());
    opts.userlevel = ulsystem;
    QTest::mouseClick(card->directionsbtn, Qt::LeftButton);
    EXPECT_EQ(window.calls,
              QStringList{QStringLiteral("managemap <A-1><id>42</id><name>Asset</name></A-1> 0 1 1")});
}

TEST_F(cardfixture, point_of_interest_needs_both_rights_and_an_editor)
{
    window.editmap = true;
    struct row {
        std::uint16_t functions;
        bool shown;
    };
    // Rights are bits, one per function number. Each bit is tried alone to show that neither is
    // enough without the other.
    const row rows[] = {{0, false},
                        {std::uint16_t(1u << ufPOIAOI), false},
                        {std::uint16_t(1u << ufadmin), false},
                        {std::uint16_t((1u << ufadmin) | (1u << ufPOIAOI)), true}};
    for (const row& r : rows) {
        opts.userfunctions = r.functions;
        // The popup handler works out the visibility afresh on each call, so it has to run after
        // every change of rights or window state.
        card->assetpopupPopup();
        EXPECT_EQ(card->createpoi->isVisible(), r.shown) << r.functions;
    }
    // The options still hold both rights from the last row, so only the missing editor can hide
    // the item now.
    window.editmap = false;
    card->assetpopupPopup();
    EXPECT_FALSE(card->createpoi->isVisible());
}

TEST(MapInfoCardRegistry, TheMapFrameMakesTheCardThroughItsFactory)
{
    registermapinfoframe();
    recordingtrackmap map;
    auto* inner = new QWidget(&map); // the map frame's parent inside the panel
    QWidget owner;
    amapinfocard* card = createmapinfocard(&owner);
    ASSERT_NE(card, nullptr);
    auto* frame = dynamic_cast<Tmapinfoframe*>(card);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(card->widget()->parentWidget(), &owner);
    card->setassetid(42);
    card->setrequestowner(aotorg, 3);
    // The widget passed in is not a map itself; the card finds the map among its parents, here one
    // step up.
    card->setactivemap(inner);
    EXPECT_EQ(frame->fassetid, 42u);
    EXPECT_EQ(frame->frequestownertype, aotorg);
    EXPECT_EQ(frame->frequestownerid, 3u);
    EXPECT_EQ(frame->factivemap.get(), &map);
    // A widget that sits in no tracking map gives the card no map.
    QWidget elsewhere;
    card->setactivemap(&elsewhere);
    EXPECT_EQ(frame->factivemap.get(), nullptr);
    // Deleting the child takes it off the owner's list, so the owner does not delete it a second
    // time at the end of the scope.
    delete card->widget();
    // An empty factory undoes the process-wide registration made at the start of this test.
    registermapinfocard({});
}

// The card tells the information strip about itself as a focus window.
TEST(MapInfoCardFocus, TheLoadRegistersAndTheDestructionClosesTheFocusWindow)
{
    asystemnotifyobject bus;
    asystemnotifyobject* heldbus = SystemNotifyEngine;
    SystemNotifyEngine = &bus;
    std::mutex lock;
    std::vector<std::pair<int, QString>> received;
    // Only the address matters: it is the key under which the handler is registered and later
    // removed.
    int receiver = 0;
    // The inverted zero sets every bit of the id mask, so no message id is filtered out. The
    // handler takes the lock because the bus may call it on another thread while the test polls
    // the count.
    bus.registernotifyowner(
        &receiver,
        [&](asystemnotifymsgid id, const QString& data) {
            std::lock_guard g(lock);
            received.push_back({int(id), data});
        },
        ~asystemnotifymsgids(0), snrtinfopanel);
    const auto count = [&] {
        std::lock_guard g(lock);
        return received.size();
    };
    auto card = std::make_unique<Tmapinfoframe>();
    card->fassetid = 42;
    card->frequestownertype = aotorg;
    card->frequestownerid = 3;
    // Read now, because the card is already gone when the close message is compared.
    const QString handle = QString::number(card->handle());
    card->loadassetinfo();
    // Waiting for the first message before destroying the card fixes the order in which the two
    // are received.
    VO_TRY_COMPARE(count(), std::size_t(1));
    card.reset();
    VO_TRY_COMPARE(count(), std::size_t(2));
    // The handler refers to locals that are destroyed before the bus, so it is removed first; the
    // checks below then read the list without the lock.
    bus.deregisternotifyowner(&receiver);
    SystemNotifyEngine = heldbus;
    EXPECT_EQ(received[0].first, int(snmidfocuswindowregister));
    // The request owner set above, aotorg and 3, comes out as owntype 2 and ownid 3.
    EXPECT_EQ(received[0].second, QStringLiteral("<handle>") + handle +
                                      QStringLiteral("</handle><primary>false</primary><owntype>2</owntype>"
                                                     "<ownid>3</ownid><assetid>42</assetid><focus>true</focus>"));
    EXPECT_EQ(received[1].first, int(snmidfocuswindowclose));
    EXPECT_EQ(received[1].second, QStringLiteral("<handle>") + handle + QStringLiteral("</handle>"));
}

namespace {

constexpr std::uint32_t korg = 1111;

// A real engine on the fake hub with organisation 1111's tables ("Truck 7" is
// asset 42), the main window's function object answered by the fake service.
struct loadedcard : ::testing::Test
{
    QTemporaryDir dir;
    // The hub is declared ahead of the service and functions built on it, so it is destroyed after
    // them.
    FakeHub hub;
    FakeSide side;
    FakeAssetService service{hub};
    FakeFunctions functions{hub};
    tassetdatasession session;
    QObject requester;
    std::unique_ptr<zqcommfunctionobject> funcs;
    recordingwindow window;
    recordingtrackmap map;
    recordingsnapshotpanel snapshot;
    aoptionsobj& opts = options();
    std::uint16_t heldfunctions = 0;
    bool ctrl = false;

    void SetUp() override
    {
        // Both roots point into the temporary directory, which keeps the test's files apart from
        // real settings; TearDown resets them to empty.
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        heldfunctions = opts.userfunctions;
        setmainformservices(&window);
        setmainformlaunchers(&window);
        ASSERT_TRUE(session.open(hub, dir.path()));
        funcs = std::make_unique<zqcommfunctionobject>(auniversalerrorwrite{}, session.engine.get());
        window.functions = funcs.get();
        tpackageasset a;
        a.assetid = 42;
        // The trailing blanks are deliberate: the card is expected to show "Truck 7" without them.
        a.description = QStringLiteral("Truck 7   ");
        a.orgid = korg;
        a.device = 542;
        a.devtype = 2;
        publishorgassets(side, service, dir.filePath(QStringLiteral("server.db")), korg, {a});
        bool loaded = false;
        // The tables arrive asynchronously. Set-up waits for the callback, since a card loaded
        // earlier would find no row, and since the callback writes to a local variable.
        session.ds->AssetTableManager->requestassets(&requester, aotorg, korg, [&](QObject*) { loaded = true; },
                                                     false, false);
        VO_TRY_VERIFY(loaded);
    }
    void TearDown() override
    {
        // The function object works on the session's engine, so it has to go before the session
        // closes.
        funcs.reset();
        session.close();
        setmainformservices(nullptr);
        setmainformlaunchers(nullptr);
        opts.userfunctions = heldfunctions;
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    // Returns a loaded card owned by the test, which therefore dies before TearDown removes the
    // window and session. Ctrl follows the fixture's flag, while Shift is never held.
    std::unique_ptr<Tmapinfoframe> card(aassetownertypes type, std::uint32_t id)
    {
        auto c = std::make_unique<Tmapinfoframe>();
        c->fassetid = 42;
        c->frequestownertype = type;
        c->frequestownerid = id;
        c->factivemap = &map;
        c->fctrldown = [this] { return ctrl; };
        c->fshiftdown = [] { return false; };
        c->loadassetinfo();
        return c;
    }
};

} // namespace

TEST_F(loadedcard, the_asset_row_names_the_card_and_its_management_map_list)
{
    auto c = card(aotorg, korg);
    EXPECT_EQ(c->assetnamelabel->text(), QStringLiteral("Truck 7"));
    ctrl = true;
    QTest::mouseClick(c->followbtn, Qt::LeftButton);
    // The field after the list is 1111 here. The same click without tables gives 0 although the
    // request owner is 3, so the number does not simply repeat the request owner.
    EXPECT_EQ(window.calls,
              QStringList{QStringLiteral("managemap <A-1><id>42</id><name>Truck 7</name></A-1> 1111 1 0")});
    // The card does have a map, yet following with Ctrl leaves it untouched.
    EXPECT_TRUE(map.calls.isEmpty());
}

TEST_F(loadedcard, poll_without_tables_sends_the_asset_under_the_default_name)
{
    // Organisation 5 has no tables here.
    auto c = card(aotorg, 5);
    EXPECT_TRUE(c->assetnamelabel->text().isEmpty());
    EXPECT_EQ(c->assetname(), QStringLiteral("Asset"));
    // Polling needs only the asset id, so it works without a table row. The request travels
    // through the window's function object to the fake service, hence the wait.
    QTest::mouseClick(c->pollbtn, Qt::LeftButton);
    ASSERT_TRUE(functions.waitForRequests(1));
    const FakeFunctions::Request r = functions.requests()[0];
    EXPECT_EQ(r.cmd, 30);
    EXPECT_TRUE(r.body.contains(QLatin1String("<assets><A1>42</A1></assets>"))) << r.body.toStdString();
}

TEST_F(loadedcard, snapshot_scan_opens_a_scan_of_the_last_half_hour_unless_replay_is_blocked)
{
    auto c = card(aotorg, korg);
    // This right blocks the scan before the window is even asked, so nothing is recorded.
    opts.userfunctions = std::uint16_t(1u << ufblockreplayvideo);
    c->snapshotscan->trigger();
    EXPECT_TRUE(window.calls.isEmpty());

    opts.userfunctions = 0;
    c->snapshotscan->trigger(); // the window makes no panel
    window.snapshot = &snapshot;
    c->snapshotscan->trigger();
    // Two calls for two unblocked triggers: the first got no panel and ended there, so the panel
    // below is filled only once.
    EXPECT_EQ(window.calls, (QStringList{QStringLiteral("snapshotscan 42 Truck 7 0"),
                                         QStringLiteral("snapshotscan 42 Truck 7 0")}));
    EXPECT_EQ(snapshot.calls, (QStringList{QStringLiteral("asset 42"), QStringLiteral("name Truck 7"),
                                           QStringLiteral("details 1 42"), QStringLiteral("nontrip")}));
    // The device number exists only in the published row, which shows that the details came from
    // the loaded table.
    EXPECT_EQ(snapshot.details.device, 542u);
}
