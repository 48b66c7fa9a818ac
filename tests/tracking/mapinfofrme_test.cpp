#include "tracking/mapinfofrme.h"

#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/strfunc_dates.h"
#include "shell/mainformservices.h"
#include "tracking/cardfakes.h"
#include "support/qtwait.h"
#include "tracking/assetposdisplay.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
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
    std::uint8_t heldlevel = 0;
    std::uint16_t heldfunctions = 0;
    std::unique_ptr<Tmapinfoframe> card;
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
            EXPECT_EQ(start, date2int(GetGMTTime(std::floor(Now()))));
        } else {
            EXPECT_NEAR(int2date(end) - int2date(start), 1.0, 1.0 / 86400);
        }
    }
    window.calls.clear();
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
    EXPECT_EQ(map.calls, (QStringList{QStringLiteral("zoom 1 42 0"), QStringLiteral("zoom 1 42 1"),
                                       QStringLiteral("focus 42")}));
    ctrl = true;
    QTest::mouseClick(card->followbtn, Qt::LeftButton);
    // The asset alone on its own management map, no route.
    EXPECT_EQ(window.calls,
              QStringList{QStringLiteral("managemap <A-1><id>42</id><name>Asset</name></A-1> 0 1 0")});

    window.calls.clear();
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
    const row rows[] = {{0, false},
                        {std::uint16_t(1u << ufPOIAOI), false},
                        {std::uint16_t(1u << ufadmin), false},
                        {std::uint16_t((1u << ufadmin) | (1u << ufPOIAOI)), true}};
    for (const row& r : rows) {
        opts.userfunctions = r.functions;
        card->assetpopupPopup();
        EXPECT_EQ(card->createpoi->isVisible(), r.shown) << r.functions;
    }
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
    card->setactivemap(inner);
    EXPECT_EQ(frame->fassetid, 42u);
    EXPECT_EQ(frame->frequestownertype, aotorg);
    EXPECT_EQ(frame->frequestownerid, 3u);
    EXPECT_EQ(frame->factivemap.get(), &map);
    // A widget that sits in no tracking map gives the card no map.
    QWidget elsewhere;
    card->setactivemap(&elsewhere);
    EXPECT_EQ(frame->factivemap.get(), nullptr);
    delete card->widget();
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
    int receiver = 0;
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
    const QString handle = QString::number(card->handle());
    card->loadassetinfo();
    VO_TRY_COMPARE(count(), std::size_t(1));
    card.reset();
    VO_TRY_COMPARE(count(), std::size_t(2));
    bus.deregisternotifyowner(&receiver);
    SystemNotifyEngine = heldbus;
    EXPECT_EQ(received[0].first, int(snmidfocuswindowregister));
    EXPECT_EQ(received[0].second, QStringLiteral("<handle>") + handle +
                                      QStringLiteral("</handle><primary>false</primary><owntype>2</owntype>"
                                                     "<ownid>3</ownid><assetid>42</assetid><focus>true</focus>"));
    EXPECT_EQ(received[1].first, int(snmidfocuswindowclose));
    EXPECT_EQ(received[1].second, QStringLiteral("<handle>") + handle + QStringLiteral("</handle>"));
}
