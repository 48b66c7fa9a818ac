#include "tracking/mapinfofrme.h"

#include "data/options.h"
#include "foundation/strfunc_dates.h"
#include "shell/mainformservices.h"
#include "tracking/assetposdisplay.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

class recordingwindow : public amainformservices
{
public:
    QWidget window;
    QStringList calls;
    bool editmap = false;
    QWidget* mainwindow() override { return &window; }
    bool isstopping() const override { return false; }
    tstackedmessagebox* systemmessagebox() override { return nullptr; }
    void sendnotifymessage(std::uint32_t, const QString&, const QString&) override {}
    void mdvrupgradeversionClick(QObject*) override {}
    QObject* siteadminframe() override { return nullptr; }
    bool executemapmovementrequest(const QString& description, const QString& list, std::uint32_t start,
                                   std::uint32_t end, bool ask) override
    {
        calls << QStringLiteral("movements %1 %2 %3").arg(description, list).arg(ask);
        lastperiod = {start, end};
        return true;
    }
    void addtomanagemap(const QString& list, std::uint32_t orgid, bool directions, bool show) override
    {
        calls << QStringLiteral("managemap %1 %2 %3 %4").arg(list).arg(orgid).arg(directions).arg(show);
    }
    bool haseditmap(std::uint32_t) override { return editmap; }
    std::pair<std::uint32_t, std::uint32_t> lastperiod;
};

class recordingmap : public amapinfomap
{
public:
    QStringList calls;
    void zoomtomultimapasset(QObject* owner, std::uint32_t assetid, bool follow) override
    {
        calls << QStringLiteral("zoom %1 %2 %3").arg(owner == nullptr).arg(assetid).arg(follow);
    }
    void setfocusedasset(std::uint32_t assetid) override { calls << QStringLiteral("focus %1").arg(assetid); }
};

struct cardfixture : ::testing::Test
{
    recordingwindow window;
    recordingmap map;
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
    EXPECT_EQ(window.calls,
              QStringList{QStringLiteral("managemap <A-1><id>42</id><name>Asset</name></A-1> 0 0 1")});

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
