#include "tracking/maptrackfrme.h"

#include "comms/commsobject_engine.h"
#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "foundation/strfunc_dates.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "demohub/assetservice.h"
#include "foundation/strfunc_xml.h"
#include "gis/mapfrme.h"
#include "gis/tatukgisfunc.h"
#include "gis/tatukgisfunc_display.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakeassets.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QDockWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

constexpr std::uint32_t korg = 1111;

// A real engine on the fake hub, the data module and its asset table manager,
// organisation 1111's package of 20 assets, and one map panel in a dock panel.
class MapTrack : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    FakeHub hub;
    FakeSide side;
    FakeAssetService service{hub};
    std::unique_ptr<Tdatasystem> ds;
    std::unique_ptr<TClientCommsEngine> engine;
    std::unique_ptr<asystemnotifyobject> bus;
    int busreceiver = 0;
    std::mutex buslock;
    std::vector<std::pair<int, QString>> busmessages;
    std::unique_ptr<QDockWidget> dock;
    Tmaptrackframe* map = nullptr;
    QObject sendera, senderb;
    QString heldoptions;
    std::unique_ptr<vozizuvavezovuv> mapsengine;
    vozizuvavezovuv* heldengine = nullptr;

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        heldoptions = options().filepath;
        options().filepath = dir.filePath(QStringLiteral("settings"));
        bus = std::make_unique<asystemnotifyobject>();
        SystemNotifyEngine = bus.get();
        bus->registernotifyowner(
            &busreceiver,
            [this](asystemnotifymsgid id, const QString& data) {
                std::lock_guard g(buslock);
                busmessages.push_back({int(id), data});
            },
            ~asystemnotifymsgids(0), snrtinfopanel);
        ds = std::make_unique<Tdatasystem>();
        datasystem = ds.get();
        ds->fdatafolder = dir.filePath(QStringLiteral("data"));
        ds->ferrorproc = [](const QString&, const std::exception*) {};
        ds->opensystemdatabase();
        engine = startfastengine();
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));
        ds->fcommsengine = engine.get();
        ds->AssetTableManager =
            std::make_unique<aassettablemanager>(ds.get(), dir.filePath(QStringLiteral("positions")), engine.get());
        std::vector<tpackageasset> assets;
        for (int i = 1; i <= 20; ++i) {
            tpackageasset a;
            a.assetid = std::uint32_t(i);
            a.description = QStringLiteral("Truck %1 ").arg(i);
            a.orgid = korg;
            assets.push_back(a);
        }
        const QString prefix = aassettablemanager::tableprefixof(aotorg, korg);
        side.setFile(QStringLiteral("assets.zip"),
                     assetservice::requestorpackage(dir.filePath(QStringLiteral("server.db")), prefix, assets, {}));
        service.setPackage(aotorg, korg, side.address(), QStringLiteral("assets.zip"));
        // A map engine without map sets, so that the map has its display object.
        mapsengine = std::make_unique<vozizuvavezovuv>();
        mapsengine->setrootfolder(dir.filePath(QStringLiteral("maps")));
        VO_TRY_VERIFY_WITH_TIMEOUT(!mapsengine->building(), 20000);
        heldengine = mapengine;
        mapengine = mapsengine.get();
        dock = std::make_unique<QDockWidget>();
        dock->setWindowTitle(QStringLiteral("Assets Map"));
        map = new Tmaptrackframe(dock.get());
        map->setzoominterval(100);
        dock->setWidget(map);
        dock->resize(600, 400);
        dock->show();
    }

    void TearDown() override
    {
        dock.reset();
        mapengine = heldengine;
        mapsengine.reset();
        ds->AssetTableManager.reset();
        engine.reset();
        SystemNotifyEngine = nullptr;
        bus.reset();
        datasystem = nullptr;
        ds.reset();
        options().filepath = heldoptions;
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }

    int markers(QObject* sender)
    {
        zqmapmonitorrecord* g = map->groupof(sender);
        vo::mapcanvas::tmaplayer* layer = g ? map->Map()->assetlayer(g->owner) : nullptr;
        return layer ? layer->count() : -1;
    }
    void group(QObject* sender, const QList<std::uint32_t>& ids, bool clearcurrent = true)
    {
        map->registerassetgroup(sender, aotorg, korg, korg, clearcurrent, ids, false);
        VO_TRY_VERIFY(map->groupof(sender) && map->groupof(sender)->assetlistloaded);
    }
    void push(std::uint32_t assetid, double longitude, const QString& mapids = QString())
    {
        apositionrecord p;
        p.valid = true;
        p.date = EncodeDateTime(QDate(2026, 7, 1), QTime(10, 15));
        p.longitude = longitude;
        p.latitude = -33.9;
        p.statusbytes = QStringLiteral("03");
        QString message = addxmltag(addxmltag(QString(), QStringLiteral("POS-1"), QString::number(assetid, 16)),
                                    QStringLiteral("POS-2"), buildpositionstring(p));
        if (!mapids.isEmpty())
            message = addxmltag(message, QStringLiteral("POS-4"),
                                buildxmlstr({mapids, QString(), QString::number(korg)}, QStringLiteral("MD")));
        service.pushposition(message);
    }
    int buscount(int id)
    {
        std::lock_guard g(buslock);
        return int(std::count_if(busmessages.begin(), busmessages.end(), [id](const auto& m) { return m.first == id; }));
    }
};

TEST(MapTrackRegistry, TheShellMakesTheMapThroughItsFactory)
{
    registermaptrackframe();
    QWidget owner;
    std::unique_ptr<ashellpanel> panel = createshellpanel(spkmaptrack, &owner);
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->placeholder());
    EXPECT_NE(dynamic_cast<Tmaptrackframe*>(panel.get()), nullptr);
    panel.release(); // the owner frees the widget
}

TEST_F(MapTrack, GroupsSelectionsAndOneAssetInTwoGroups)
{
    group(&sendera, {});
    EXPECT_EQ(markers(&sendera), 20);
    const int requests = service.count(QStringLiteral("ASSETTABLE"));
    // The same requestor with a selection shows only it; the same again asks nothing.
    group(&sendera, {7, 8});
    VO_TRY_COMPARE(markers(&sendera), 2);
    map->registerassetgroup(&sendera, aotorg, korg, korg, true, {7, 8}, false);
    EXPECT_EQ(service.count(QStringLiteral("ASSETTABLE")), requests);
    // "Display all" (empty, clearcurrent false) on a group with a selection shows every asset.
    map->registerassetgroup(&sendera, aotorg, korg, korg, false, {}, false);
    VO_TRY_COMPARE(markers(&sendera), 20);
    group(&senderb, {7});
    EXPECT_EQ(markers(&senderb), 1);
    map->assetdisplayfocuschanged(&sendera);
    EXPECT_EQ(map->livegroup(), map->groupof(&sendera));

    const long long before = map->fmovecount;
    push(7, 18.6);
    VO_TRY_COMPARE(map->fmovecount.load(), before + 2);

    map->removeassetgroup(&senderb);
    EXPECT_EQ(map->groupof(&senderb), nullptr);
    EXPECT_EQ(map->getmapassets().size(), 20);
}

TEST_F(MapTrack, FollowRestoresTheCaptionAndTheZoomWaitsForQuiet)
{
    group(&sendera, {});
    map->assetdisplayfocuschanged(&sendera);
    const int zooms = map->fzoomcount;
    push(3, 18.5);
    VO_TRY_COMPARE(map->fzoomcount.load(), zooms + 1);
    map->zoomtomultimapasset(&sendera, 3, true);
    EXPECT_TRUE(dock->windowTitle().startsWith(QStringLiteral("Follow Truck 3")));
    map->setfocusedasset(4);
    EXPECT_TRUE(dock->windowTitle().startsWith(QStringLiteral("Follow Truck 4")));
    map->setfocusedasset(0);
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Assets Map"));
    EXPECT_EQ(map->getfocusedasset(), 0u);
}

TEST_F(MapTrack, ClosingPostsItsIdentityAndAGridsCloseRemovesItsGroup)
{
    group(&sendera, {});
    const std::uint32_t key = map->groupof(&sendera)->owner;
    bus->sendnotifymsg(this, snrtmapholder, snmidassetdisplayclose,
                       QString::number(key, 16).toUpper().rightJustified(8, QLatin1Char('0')));
    VO_TRY_COMPARE(map->groupof(&sendera), nullptr);
    const QString id = QString::number(map->panelidentity(), 16).toUpper().rightJustified(8, QLatin1Char('0'));
    dock.reset();
    VO_TRY_COMPARE(buscount(snmidmapclosed), 1);
    std::lock_guard g(buslock);
    EXPECT_EQ(busmessages.back().second, id);
}

TEST_F(MapTrack, TheFirstReportWithMapIdsAfterANewGroupOpensItsMapSetsOnce)
{
    ttatukmapdisplayobject* display = map->Map()->fmapdisplay;
    ASSERT_NE(display, nullptr);
    group(&sendera, {});
    map->assetdisplayfocuschanged(&sendera);
    push(3, 18.5);
    push(4, 18.5, QStringLiteral("<MAP-1>2A</MAP-1>"));
    VO_TRY_VERIFY(display->isvalidmap(0x2A));
    // Later reports name their map sets in vain.
    const long long before = map->fmovecount;
    push(5, 18.6, QStringLiteral("<MAP-1>2B</MAP-1>"));
    VO_TRY_COMPARE(map->fmovecount.load(), before + 1);
    EXPECT_FALSE(display->isvalidmap(0x2B));
}

} // namespace
