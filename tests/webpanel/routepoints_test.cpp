// The routes page of the side panel over a real map frame on the recording
// web map bridge.
#include "webpanel/googlemapfuncfrme.h"

#include "assets/assetdisplayfrme.h"
#include "assets/assetselections.h"
#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "foundation/DnDfunc.h"
#include "gis/mapfrme_webfixture.h"
#include "support/fakeassets.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/qtwait.h"
#include "tracking/maptrackfrme.h"
#include "webpanel/routeitemfrme.h"

#include <QApplication>
#include <QMimeData>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// Runs the panel's routes page against a recording map: a test drives rows through the panel and
// reads back the scripts the map frame was told to run. The panel only borrows the frame through
// fownermap, so the frame has to exist first and go last.
class RoutePointsTest : public mapframewebtest
{
protected:
    void SetUp() override
    {
        mapframewebtest::SetUp();
        makewebframe();
        panel = std::make_unique<Tgooglemapfuncframe>(nullptr);
        panel->fownermap = frame.get();
        // An empty optional stands for no address found. Tests of locking and ordering thus get no
        // names they did not set; the map click test puts its own geocoder here.
        panel->fgeocoder = [](const afloatpoint&) { return std::optional<ageocodereply>(); };
        panel->show();
        // Qt gives keyboard focus only within the active window, so without this the hasFocus
        // checks in focused() could not succeed.
        QApplication::setActiveWindow(panel.get());
        panel->functionpagesChange(1);
        // Setting up the frame and switching pages may run scripts of their own. Clearing last
        // lets a test index the list from its own first script.
        gm().scripts.clear();
    }
    void TearDown() override
    {
        // The panel goes before the base class takes down the frame it points to.
        panel.reset();
        mapframewebtest::TearDown();
    }
    // The index is the row's present position, not its identity: adding, moving or clearing rows
    // can put another frame at the same index.
    Trouteitemframe* row(int i) const { return panel->routesearchframes.at(std::size_t(i)); }
    int rows() const { return int(panel->routesearchframes.size()); }
    // Takes longitude only, with the latitude fixed at -33.9. The true says the position is
    // already known, so the point is locked with a location at once.
    void lock(int i, const QString& name, double lng, arouteinfotype kind = ritaddress)
    {
        row(i)->setrouteinfo(kind, true, setfloatpoint(lng, -33.9), QString(), name, name, QString(), 0);
    }
    // Locks the first free point, wherever the last add put it.
    void lockfree(const QString& name, double lng)
    {
        // Needs a free point to exist: findnextroutepoint gives null once every row is locked, and
        // there is then no row to index.
        lock(panel->routeindex(panel->findnextroutepoint(false)), name, lng);
    }
    // Reports the real keyboard focus, which is separate from the panel's own
    // focusedroutesearchpanel. Focus may move only after events have run, so callers poll this
    // with VO_TRY_COMPARE.
    Trouteitemframe* focused() const
    {
        for (Trouteitemframe* r : panel->routesearchframes)
            if (r->searchlabel->hasFocus())
                return r;
        return nullptr;
    }
    std::unique_ptr<Tgooglemapfuncframe> panel;
};

// Covers both reasons for refusing a new row, an unlocked row and the limit of ten, and the change
// from the swap button to the up and down buttons once there are more than two points.
TEST_F(RoutePointsTest, AddingRowsNeedsEveryRowLockedAndAtMostTen)
{
    ASSERT_EQ(rows(), 2);
    EXPECT_TRUE(panel->routeswapbtn->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->routeupbtn->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->routedownbtn->isVisibleTo(panel.get()));

    lock(0, QStringLiteral("Main Road"), 18.5);
    panel->routeaddbtnClick();
    EXPECT_EQ(rows(), 2); // row 1 is unlocked
    lock(1, QStringLiteral("Harbour Road"), 18.6);
    // The new point comes after the focused one (the routes page focused the start).
    panel->focusedroutesearchpanel = row(1);
    panel->routeaddbtnClick();
    ASSERT_EQ(rows(), 3);
    EXPECT_FALSE(panel->routeswapbtn->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->routeupbtn->isVisibleTo(panel.get()));
    EXPECT_TRUE(row(2)->objectName().startsWith(QStringLiteral("RT")));
    VO_TRY_COMPARE(focused(), row(2));

    // Each pass locks the one free row and then adds the next. It enters with 3 rows, locks Stop 3
    // at 18.53 and goes to 4; the last pass locks Stop 9 at 18.59 and goes to 10, leaving the
    // tenth row free.
    while (rows() < 10) {
        lockfree(QStringLiteral("Stop %1").arg(rows()), 18.5 + rows() * 0.01);
        panel->routeaddbtnClick();
    }
    lockfree(QStringLiteral("Stop 10"), 18.7);
    // With no free row left, the refusal below can only come from the limit and not from an
    // unlocked row.
    ASSERT_EQ(panel->findnextroutepoint(false), nullptr);
    panel->routeaddbtnClick();
    EXPECT_EQ(rows(), 10);
}

TEST_F(RoutePointsTest, MarkersForLockedAddressPointsByPosition)
{
    lock(0, QStringLiteral("O'Brien's Yard"), 18.5);
    lock(1, QStringLiteral("Harbour Road"), 18.6);
    panel->focusedroutesearchpanel = row(1);
    panel->routeaddbtnClick();
    // An asset point gets no marker of its own but still takes up a position. Being last, it makes
    // Harbour Road at index 1 a through point and not the end.
    lock(2, QStringLiteral("Demo Vehicle 1"), 18.7, ritasset);
    gm().scripts.clear();
    panel->displayroutemarkers();
    // Names go escaped for the page, which decodes them.
    EXPECT_EQ(gm().scripts.value(0), QStringLiteral("clearallroutemarkers()"));
    // Each entry holds the row index, longitude, latitude, name and image, with five decimals. An
    // apostrophe would end the quoted script string early, so it travels as %27, while the space
    // stays as it is.
    EXPECT_EQ(gm().scripts.value(1).toStdString(),
              QStringLiteral("addroutemarkers([[0,18.50000,-33.90000,'O%27Brien%27s Yard','routestart.png'],"
                             "[1,18.60000,-33.90000,'Harbour Road','routethrough.png']])").toStdString());

    // Moving the through point to the end gives it the end image.
    panel->focusedroutesearchpanel = row(1);
    gm().scripts.clear();
    // False moves the focused point down. Harbour Road changes places with the vehicle, so the
    // markers now carry indexes 0 and 2, and the gap at 1 is the vehicle.
    panel->routemoveupdown(false);
    EXPECT_TRUE(gm().scripts.contains(
        QStringLiteral("addroutemarkers([[0,18.50000,-33.90000,'O%27Brien%27s Yard','routestart.png'],"
                       "[2,18.60000,-33.90000,'Harbour Road','routeend.png']])")));

    // One point's lock change replaces its marker only.
    gm().scripts.clear();
    // Typing into a locked box unlocks the point. Its marker goes by index, and as an unlocked
    // point has none, no add script may follow.
    QTest::keyClick(row(0)->searchlabel, Qt::Key_X);
    EXPECT_TRUE(gm().scripts.contains(QStringLiteral("Deleteroutemarker(0)")));
    EXPECT_FALSE(startingwith(gm().scripts, QStringLiteral("addroutemarkers(")).size() > 0);
}

TEST_F(RoutePointsTest, ClearKeepsTwoRowsResetAndFocusesTheFirst)
{
    for (int i = 0; i < 2; ++i)
        lock(i, QStringLiteral("P%1").arg(i), 18.5 + i * 0.1);
    // A row can be added only while all the others are locked, so each pass adds first and then
    // locks the new row. The loop ends with five locked rows.
    for (int i = 2; i < 5; ++i) {
        panel->routeaddbtnClick();
        lockfree(QStringLiteral("P%1").arg(i), 18.5 + i * 0.1);
    }
    ASSERT_EQ(rows(), 5);
    // Kept to compare identity: the frame that was last must survive as the second row, reset, and
    // not be replaced by a new one.
    Trouteitemframe* last = row(4);
    gm().scripts.clear();
    panel->clearallroutepointsbtnClick();
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(row(1), last);
    EXPECT_FALSE(row(0)->Locked());
    EXPECT_FALSE(row(1)->Locked());
    EXPECT_TRUE(row(1)->searchlabel->text().isEmpty());
    EXPECT_EQ(gm().scripts.value(0), QStringLiteral("clearallRoutes()"));
    VO_TRY_COMPARE(focused(), row(0));
}

TEST_F(RoutePointsTest, AMapClickNamesTheEmptyFocusedPoint)
{
    std::mutex m;
    std::condition_variable cv;
    QList<double> asked;
    // The lock guards asked in case the panel calls the geocoder from another thread. Points hold
    // longitude in x and latitude in y, so the list collects latitudes.
    panel->fgeocoder = [&](const afloatpoint& p) {
        std::lock_guard g(m);
        asked << p.y;
        ageocodereply r{QStringLiteral("OK"), QStringLiteral("Harbour Road, Demo Town"), QStringLiteral("G1")};
        return std::optional<ageocodereply>(r);
    };
    row(0)->setfocused();
    VO_TRY_VERIFY(row(0)->searchlabel->hasFocus());
    EXPECT_EQ(panel->focusedroutesearchpanel, row(0));
    // Not the focused box, or text in it: no.
    EXPECT_FALSE(panel->maprouteclick(row(1)->searchlabel, 18.55, -33.94));
    // The click locks the point and moves the focus on without waiting for a name. The address and
    // place id arrive later from the geocoder, hence the polling below.
    EXPECT_TRUE(panel->maprouteclick(row(0)->searchlabel, 18.55, -33.94));
    EXPECT_TRUE(row(0)->Locked());
    EXPECT_EQ(row(0)->RouteInfoType(), ritaddress);
    VO_TRY_COMPARE(focused(), row(1));
    VO_TRY_COMPARE(row(0)->searchlabel->text(), QStringLiteral("Harbour Road, Demo Town"));
    EXPECT_EQ(row(0)->PlaceID(), QStringLiteral("G1"));
    EXPECT_FALSE(panel->maprouteclick(row(0)->searchlabel, 18.6, -33.9)); // locked now
    {
        std::lock_guard g(m);
        // Exactly one latitude shows that neither refused click, the one on the wrong box and the
        // one on the locked point, asked the geocoder.
        EXPECT_EQ(asked, QList<double>{-33.94});
    }

    // An answer for where the point was before it moved is dropped.
    row(0)->reset();
    row(0)->setlocation(setfloatpoint(18.6, -33.9));
    // The coordinates shown as text put latitude first, the reverse of the argument order of
    // setfloatpoint.
    VO_TRY_COMPARE(row(0)->searchlabel->text(), QStringLiteral("-33.90000,18.60000"));
    // An answer is matched to the row by the position it was asked for. 18.55, -33.94 no longer
    // fits a row at 18.6, -33.9, while the next answer does.
    panel->geocodeanswer(row(0), setfloatpoint(18.55, -33.94), QStringLiteral("Old Road"), QStringLiteral("G0"));
    panel->geocodeanswer(row(0), setfloatpoint(18.6, -33.9), QStringLiteral("New Road"), QStringLiteral("G2"));
    VO_TRY_COMPARE(row(0)->searchlabel->text(), QStringLiteral("New Road"));
    EXPECT_EQ(row(0)->PlaceID(), QStringLiteral("G2"));
}

TEST_F(RoutePointsTest, KeysMoveBetweenRowsAroundTheEnds)
{
    lock(0, QStringLiteral("A"), 18.5);
    lock(1, QStringLiteral("B"), 18.6);
    panel->focusedroutesearchpanel = row(1);
    panel->routeaddbtnClick();
    ASSERT_EQ(rows(), 3);
    row(2)->setfocused();
    VO_TRY_COMPARE(focused(), row(2));
    // Tab on the last of three rows wraps to the first, and Up on the first wraps back to the
    // last.
    QTest::keyClick(row(2)->searchlabel, Qt::Key_Tab);
    VO_TRY_COMPARE(focused(), row(0));
    QTest::keyClick(row(0)->searchlabel, Qt::Key_Up);
    VO_TRY_COMPARE(focused(), row(2));
    // Ctrl with keypad minus removes the focused point.
    QTest::keyClick(row(2)->searchlabel, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(rows(), 2);
    EXPECT_TRUE(panel->routeswapbtn->isVisibleTo(panel.get()));
    // Ctrl with keypad plus adds one after the focused point.
    VO_TRY_VERIFY(focused() != nullptr);
    Trouteitemframe* at = focused();
    // Both remaining rows, A and B, are locked, so the rule that every row be locked before an add
    // is met.
    QTest::keyClick(at->searchlabel, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(rows(), 3);
}

TEST_F(RoutePointsTest, NavigatingToAPlaceFillsTheLastFreePoint)
{
    // Leaves the routes page first, so that the page index checked at the end shows that
    // triggernavigate itself switched to it.
    panel->functionpagesChange(0);
    lock(1, QStringLiteral("B"), 18.6);
    panel->triggernavigate(setfloatpoint(18.55, -33.94), QStringLiteral("PX"), QStringLiteral("Harbour Road"));
    EXPECT_TRUE(row(0)->Locked());
    EXPECT_EQ(row(0)->PlaceID(), QStringLiteral("PX"));
    EXPECT_EQ(row(0)->searchlabel->text(), QStringLiteral("Harbour Road"));
    EXPECT_EQ(panel->functionpages->currentIndex(), 1);
    // Both points are locked by now, yet filling the last one must not start a route request by
    // itself.
    EXPECT_FALSE(panel->routerecord->Active()); // no directions asked
}

// The routes page on a live management map over a real engine: organisation
// 1111's assets 7, 8 and 9 with positions, dropped from an asset tile.
class RouteAssetDrops : public mapframewebtest
{
protected:
    static constexpr std::uint32_t korg = 1111;
    // Builds from the data up: the assets are published and loaded, then their positions arrive,
    // and only then are the map and the panel made on top of them.
    void SetUp() override
    {
        mapframewebtest::SetUp();
        ASSERT_TRUE(session.open(hub, dir.path()));
        std::vector<tpackageasset> assets;
        for (std::uint32_t id : {7u, 8u, 9u}) {
            tpackageasset a;
            a.assetid = id;
            a.description = QStringLiteral("Demo Vehicle %1 ").arg(id);
            a.orgid = korg;
            assets.push_back(a);
        }
        publishorgassets(side, service, dir.filePath(QStringLiteral("server.db")), korg, assets);
        bool loaded = false;
        // The callback writes to a local by reference, so the wait below must see it run before
        // SetUp returns.
        session.ds->AssetTableManager->requestassets(&requester, aotorg, korg, [&](QObject*) { loaded = true; },
                                                     false, false);
        VO_TRY_VERIFY(loaded);
        // Longitudes follow the id: asset 7 is at 18.57, 8 at 18.58 and 9 at 18.59. The wait that
        // follows is for the last one pushed.
        for (std::uint32_t id : {7u, 8u, 9u})
            service.pushposition(fixmessage(id, 18.5 + id * 0.01, -33.9));
        VO_TRY_VERIFY(session.ds->AssetTableManager->getassetposition(9).posrecordvalid);
        live = std::make_unique<Tmaptrackframe>(nullptr);
        live->fmanagemap = true;
        panel = std::make_unique<Tgooglemapfuncframe>(nullptr);
        panel->fownermap = live->Map();
        panel->fgeocoder = [](const afloatpoint&) { return std::optional<ageocodereply>(); };
        panel->show();
        panel->functionpagesChange(1);
    }
    void TearDown() override
    {
        // Reverse order of building: the panel points into the live map, and the map works on the
        // session's data.
        panel.reset();
        live.reset();
        session.close();
        mapframewebtest::TearDown();
    }
    // Drops the tile's selection of the assets onto the row.
    void drop(Trouteitemframe* row, const QList<std::uint32_t>& ids)
    {
        // The drag data refers to this local tile, and the tile's callback holds ids by reference.
        // Both live only until this method returns, so the row has to read the selection during
        // the drop call.
        Tassetdisplayframe tile;
        tile.forgid = korg;
        tile.fselectedassetsproc = [&ids](Tassetdisplayframe*, QString& s) {
            QList<aselectionrow> rows;
            for (std::uint32_t id : ids)
                rows.append(aselectionrow{id, QStringLiteral("Demo Vehicle %1").arg(id)});
            s = buildlistselection(rows, lskassets);
        };
        QMimeData data;
        settreereference(&data, &tile);
        row->searchlabelDragDrop(&data);
    }
    Trouteitemframe* row(int i) const { return panel->routesearchframes.at(std::size_t(i)); }

    FakeHub hub;
    FakeSide side;
    FakeAssetService service{hub};
    tassetdatasession session;
    QObject requester;
    std::unique_ptr<Tmaptrackframe> live;
    std::unique_ptr<Tgooglemapfuncframe> panel;
};

TEST_F(RouteAssetDrops, ThreeDroppedAssetsMakeAPointOfTheFirstAndAResetEndsItsPositions)
{
    // A count of -1 means that the asset has no subscription at all; 1 means one subscriber.
    ASSERT_EQ(live->subscriptioncount(7), -1);
    drop(row(0), {7, 8, 9});
    ASSERT_TRUE(row(0)->Locked());
    EXPECT_EQ(row(0)->RouteInfoType(), ritasset);
    EXPECT_EQ(row(0)->ObjectID(), 7u);
    EXPECT_EQ(row(0)->searchlabel->text(), QStringLiteral("Demo Vehicle 7"));
    EXPECT_NEAR(row(0)->Location().x, 18.57, 1e-5);
    // The surplus assets of the selection do not spill into the next free row.
    EXPECT_FALSE(row(1)->Locked());
    // The management map follows the whole selection; the point follows its asset only.
    const QList<std::uint32_t> followed = live->getmapassets();
    for (std::uint32_t id : {7u, 8u, 9u})
        EXPECT_TRUE(followed.contains(id)) << id;
    // Being shown on the map is not a subscription: asset 8 is among the map's assets but its
    // count stays -1, while 7 has the row as its one subscriber.
    EXPECT_EQ(live->subscriptioncount(7), 1);
    EXPECT_EQ(live->subscriptioncount(8), -1);

    // Reset, the point follows nothing: the asset has no subscriber left.
    row(0)->reset();
    EXPECT_FALSE(row(0)->Locked());
    EXPECT_EQ(live->subscriptioncount(7), -1);
}

TEST_F(RouteAssetDrops, AVehicleDroppedOnALockedEndReplacesTheRouteAndIsFollowed)
{
    const auto at = [](double lng) { return nlohmann::json{{"lat", -33.9}, {"lng", lng}}; };
    const auto detail = [](const char* text, int value) { return nlohmann::json{{"text", text}, {"value", value}}; };
    // In nlohmann::json a braced list becomes an object when each element is a pair led by a
    // string, and an array otherwise. So distance and the like become members, while path becomes
    // an array of two positions.
    const nlohmann::json step = {{"distance", detail("10 km", 10000)},
                                 {"duration", detail("9 mins", 540)},
                                 {"instructions", "Head <b>east</b>"},
                                 {"polyline", {{"points", ""}}},
                                 {"path", {at(18.5), at(18.6)}}};
    const nlohmann::json leg = {{"distance", detail("10 km", 10000)}, {"duration", detail("9 mins", 540)},
                                {"start_address", "Main Road"},       {"start_location", at(18.5)},
                                {"end_address", "Harbour Road"},      {"end_location", at(18.6)},
                                {"steps", {step}}};
    const nlohmann::json answer = {
        {"routes",
         {{{"bounds", {{"south", -33.9}, {"west", 18.5}, {"north", -33.9}, {"east", 18.6}}},
           {"summary", "M5"},
           {"overview_polyline", ""},
           {"overview_path", {at(18.5), at(18.6)}},
           {"legs", {leg}}}}}};
    // The reply is handed to the panel directly, with no request made, so the route record needs
    // the same two points that the rows show.
    for (int i = 0; i < 2; ++i) {
        const double lng = i ? 18.6 : 18.5;
        const QString name = i ? QStringLiteral("Harbour Road") : QStringLiteral("Main Road");
        row(i)->setrouteinfo(ritaddress, true, setfloatpoint(lng, -33.9), QString(), name, name, QString(), 0);
        aroutewaypointrecord p;
        p.locationname = name;
        p.location.location = setfloatpoint(lng, -33.9);
        panel->routerecord->addrequestpoint(p);
    }
    panel->directionresultreceived(QString::fromStdString(answer.dump()));
    VO_TRY_COMPARE(panel->routeresults.size(), std::size_t(1));
    // Without an active route here, the later check that the drop ended it would prove nothing.
    ASSERT_TRUE(panel->routerecord->Active());

    // Demo Vehicle 7 onto the locked end: the route was for the old end.
    drop(row(1), {7});
    EXPECT_EQ(row(1)->RouteInfoType(), ritasset);
    EXPECT_EQ(row(1)->ObjectID(), 7u);
    EXPECT_EQ(row(1)->searchlabel->text(), QStringLiteral("Demo Vehicle 7"));
    EXPECT_FALSE(panel->routerecord->Active());
    EXPECT_TRUE(panel->routeresults.empty());
    EXPECT_EQ(live->subscriptioncount(7), 1);

    // Another vehicle onto it: the first one is let go.
    drop(row(1), {8});
    EXPECT_EQ(row(1)->ObjectID(), 8u);
    EXPECT_EQ(live->subscriptioncount(7), -1);
    EXPECT_EQ(live->subscriptioncount(8), 1);
}

} // namespace
