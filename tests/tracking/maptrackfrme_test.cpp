/*
 * Drives a tracking map panel against a real comms engine, data module and map engine, with a fake
 * hub at the far end. Positions pushed at the hub travel through the engine to the asset table
 * manager and on to the panel, where the tests read them back as markers, captions, zooms, search
 * results and subscriber calls. Much of that happens on other threads, so the tests wait for a
 * visible effect before they check what depends on it. The fixture puts its own objects in
 * process-wide pointers, and these must be set back before the objects they name are freed.
 */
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
#include "foundation/universal_catalogue.h"
#include "gis/mapfrme.h"
#include "shell/mainformservices.h"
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
#include <QLocale>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <mutex>

namespace {

// Used both as requestor id and as organisation id when a group is registered, so a check that
// must tell the two apart needs another number, such as the requestor 5 used further down.
constexpr std::uint32_t korg = 1111;

// The main window as far as the map calls it: the messages it would send.
class recordingwindow : public amainformservices
{
public:
    QWidget window;
    QStringList sent;
    QWidget* mainwindow() override { return &window; }
    bool isstopping() const override { return false; }
    tstackedmessagebox* systemmessagebox() override { return nullptr; }
    // Keeps each message as one line: the command padded to two digits, the data id and the data,
    // parted by spaces. Command 8 with USERPARAMDATA therefore starts "08 USERPARAMDATA".
    void sendnotifymessage(std::uint32_t command, const QString& dataid, const QString& data) override
    {
        sent << QString::number(command).rightJustified(2, QLatin1Char('0')) + QLatin1Char(' ') + dataid +
                    QLatin1Char(' ') + data;
    }
    void mdvrupgradeversionClick(QObject*) override {}
    QObject* siteadminframe() override { return nullptr; }
};

// The editor of points and areas, as the map sees it.
class fakeeditor : public amapeditwork
{
public:
    // Both widgets hang below the owner in Qt's parent tree and are freed with it, so the editor
    // object holds plain pointers and deletes nothing. The counter lets a test tell an editor used
    // again from a second one.
    explicit fakeeditor(QWidget* owner) : fwidget(new QWidget(owner)), fpanel(new QWidget(fwidget)) { ++made; }
    QWidget* widget() override { return fwidget; }
    QWidget* mappanel() override { return fpanel; }
    void setup(std::uint32_t agentid, std::uint32_t orgid, Tmapframe* map) override
    {
        agent = agentid, org = orgid, owner = map;
    }
    void triggerdataload() override { ++loads; }
    // The map's own close check has to pass this answer on while it is in edit mode, so a test
    // sets the field to false to see the refusal.
    bool checkifcanclose() override { return canclose; }
    void addPOI(double lng, double lat) override { pois << QPointF(lng, lat); }
    static inline int made = 0;
    // Set by the test's factory, not by the constructor. Ownership goes to the caller of the
    // factory, so this pointer is good only as long as the map keeps its editor.
    static inline fakeeditor* last = nullptr;
    QWidget* fwidget;
    QWidget* fpanel;
    std::uint32_t agent = 0, org = 0;
    Tmapframe* owner = nullptr;
    int loads = 0;
    bool canclose = true;
    QList<QPointF> pois;
};

// A real engine on the fake hub, the data module and its asset table manager,
// organisation 1111's package of 20 assets, and one map panel in a dock panel.
class MapTrack : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the folder, declared first, is removed after the
    // objects that may have files in it.
    QTemporaryDir dir;
    FakeHub hub;
    FakeSide side;
    // Holds on to the hub it is built with, so it has to be declared after it.
    FakeAssetService service{hub};
    std::unique_ptr<Tdatasystem> ds;
    std::unique_ptr<TClientCommsEngine> engine;
    std::unique_ptr<asystemnotifyobject> bus;
    // The value is never used. Its address names this fixture as the owner of the registration on
    // the bus.
    int busreceiver = 0;
    // Guards busmessages, which the bus callback fills and the tests read, possibly from different
    // threads.
    std::mutex buslock;
    std::vector<std::pair<int, QString>> busmessages;
    std::unique_ptr<QDockWidget> dock;
    // Borrowed: the dock owns the panel through Qt's parent tree, so this pointer dangles as soon
    // as the dock is reset.
    Tmaptrackframe* map = nullptr;
    // Stand for two asset panels. The map finds a group by the sender object, so their addresses
    // are all that counts.
    QObject sendera, senderb;
    QString heldoptions;
    std::unique_ptr<vozizuvavezovuv> mapsengine;
    vozizuvavezovuv* heldengine = nullptr;

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        heldoptions = options().filepath;
        // The options are process-wide. Moving their path into the temporary folder keeps the test
        // that saves defaults from writing to real settings, and TearDown puts the old path back.
        options().filepath = dir.filePath(QStringLiteral("settings"));
        bus = std::make_unique<asystemnotifyobject>();
        SystemNotifyEngine = bus.get();
        // The mask has all bits set, so the callback gets every message id and a test can count
        // whichever it needs.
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
        // Errors the data module reports are dropped here, so a test notices a failure only
        // through the state it checks.
        ds->ferrorproc = [](const QString&, const std::exception*) {};
        ds->opensystemdatabase();
        engine = startfastengine();
        // A fatal failure ends SetUp at once. Google Test then skips the test body but still runs
        // TearDown, which must therefore cope with members that were never made.
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(logontofakehub(*engine, hub));
        ds->fcommsengine = engine.get();
        ds->AssetTableManager =
            std::make_unique<aassettablemanager>(ds.get(), dir.filePath(QStringLiteral("positions")), engine.get());
        std::vector<tpackageasset> assets;
        for (int i = 1; i <= 20; ++i) {
            tpackageasset a;
            a.assetid = std::uint32_t(i);
            // Assets 11 and 12 get names of their own so that a search can pick them out from the
            // numbered trucks. The descriptions end in a space, while the search test expects
            // titles without it.
            a.description = i == 11 ? QStringLiteral("North Truck 4 ")
                            : i == 12 ? QStringLiteral("North Van ")
                                      : QStringLiteral("Truck %1 ").arg(i);
            a.orgid = korg;
            assets.push_back(a);
        }
        // The package has to be published before a group is registered, since that is when the map
        // asks for the list.
        publishorgassets(side, service, dir.filePath(QStringLiteral("server.db")), korg, assets);
        // A map engine without map sets, so that the map has its display object.
        mapsengine = std::make_unique<vozizuvavezovuv>();
        mapsengine->setrootfolder(dir.filePath(QStringLiteral("maps")));
        // The engine goes into the global pointer only once it has stopped building, so the panel
        // made below meets it in a settled state.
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

    // The panel goes first because it uses the engines and the data module. The asset table
    // manager goes before the comms engine it was given, and each global pointer is moved away
    // before its object is freed. A test may have reset the dock or the map engine already, as
    // resetting an empty pointer does nothing.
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

    // Counts the shapes on the layer that carries the group's owner key. It gives -1 when the
    // group or its layer is absent, so 0 means a layer that exists and is still empty.
    int markers(QObject* sender)
    {
        zqmapmonitorrecord* g = map->groupof(sender);
        vo::mapcanvas::tmaplayer* layer = g ? map->Map()->assetlayer(g->owner) : nullptr;
        return layer ? layer->count() : -1;
    }
    // Registers a group and waits until its asset list has arrived; an empty id list asks for all
    // assets of the organisation. For a group that was loaded before, the flag may be true from
    // the start, so a test that changes the selection must wait for the marker count as well.
    void group(QObject* sender, const QList<std::uint32_t>& ids, bool clearcurrent = true)
    {
        map->registerassetgroup(sender, aotorg, korg, korg, clearcurrent, ids, false);
        VO_TRY_VERIFY(map->groupof(sender) && map->groupof(sender)->assetlistloaded);
    }
    // Sends one fix at the fixed latitude -33.9, so tests tell reports apart by longitude. With
    // map ids given, the fix also carries a POS-4 tag made from the ids, an empty value and the
    // organisation.
    void push(std::uint32_t assetid, double longitude, const QString& mapids = QString())
    {
        QString message = fixmessage(assetid, longitude, -33.9);
        if (!mapids.isEmpty())
            message = addxmltag(message, QStringLiteral("POS-4"),
                                buildxmlstr({mapids, QString(), QString::number(korg)}, QStringLiteral("MD")));
        service.pushposition(message);
    }
    aassettablemanager* manager() { return ds->AssetTableManager.get(); }
    // Takes buslock itself. The mutex is not recursive, so a caller must not hold it already.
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
    // The baseline is taken before the selection is narrowed, so the check below covers both the
    // change to {7, 8} and its repetition: a loaded group serves either from the list it has.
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

    // Asset 7 is in both groups and has a marker in each, so a single report counts as two moves.
    const long long before = map->fmovecount;
    push(7, 18.6);
    VO_TRY_COMPARE(map->fmovecount.load(), before + 2);

    map->removeassetgroup(&senderb);
    EXPECT_EQ(map->groupof(&senderb), nullptr);
    // Asset 7 is still held by the first group, so removing the second one takes nothing off the
    // map and all 20 remain.
    EXPECT_EQ(map->getmapassets().size(), 20);
}

TEST_F(MapTrack, FollowRestoresTheCaptionAndTheZoomWaitsForQuiet)
{
    group(&sendera, {});
    map->assetdisplayfocuschanged(&sendera);
    const int zooms = map->fzoomcount;
    push(3, 18.5);
    // The zoom also serves as the sign that the report has arrived. The follow below reads the
    // asset's record at once and would find none if it ran too early.
    VO_TRY_COMPARE(map->fzoomcount.load(), zooms + 1);
    map->zoomtomultimapasset(&sendera, 3, true);
    EXPECT_TRUE(dock->windowTitle().startsWith(QStringLiteral("Follow Truck 3")));
    // The map's info panel gets the followed asset's latest record, then every new one.
    EXPECT_TRUE(map->Map()->ffollowposdata.posvalid);
    EXPECT_EQ(map->Map()->ffollowposdata.longitude, 18.5);
    push(3, 18.55);
    VO_TRY_COMPARE(map->Map()->ffollowposdata.longitude, 18.55);
    map->setfocusedasset(4);
    EXPECT_TRUE(dock->windowTitle().startsWith(QStringLiteral("Follow Truck 4")));
    // Asset 0 means no focus: the dock gets back the title it had before the first follow, and the
    // info panel's record is marked invalid.
    map->setfocusedasset(0);
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Assets Map"));
    EXPECT_FALSE(map->Map()->ffollowposdata.posvalid);
    EXPECT_EQ(map->getfocusedasset(), 0u);
}

TEST_F(MapTrack, ClosingPostsItsIdentityAndAGridsCloseRemovesItsGroup)
{
    group(&sendera, {});
    // The bus names a group by its owner key, written as eight upper-case hex digits: a key of 42
    // would be sent as "0000002A".
    const std::uint32_t key = map->groupof(&sendera)->owner;
    bus->sendnotifymsg(this, snrtmapholder, snmidassetdisplayclose,
                       QString::number(key, 16).toUpper().rightJustified(8, QLatin1Char('0')));
    VO_TRY_COMPARE(map->groupof(&sendera), nullptr);
    // Must be read before the dock is reset, because that frees the panel.
    const QString id = QString::number(map->panelidentity(), 16).toUpper().rightJustified(8, QLatin1Char('0'));
    dock.reset();
    VO_TRY_COMPARE(buscount(snmidmapclosed), 1);
    // Locked only after the wait above, since buscount takes the same mutex. The check relies on
    // the closing message being the last one on the bus.
    std::lock_guard g(buslock);
    EXPECT_EQ(busmessages.back().second, id);
}

TEST_F(MapTrack, TheFirstReportWithMapIdsAfterANewGroupOpensItsMapSetsOnce)
{
    ttatukmapdisplayobject* display = map->Map()->fmapdisplay;
    ASSERT_NE(display, nullptr);
    group(&sendera, {});
    map->assetdisplayfocuschanged(&sendera);
    // A report without map ids must not use up the group's single chance to open map sets, so the
    // next one, which has them, still opens its set.
    push(3, 18.5);
    // The ids are hexadecimal: "2A" in the tag is map 0x2A on the display.
    push(4, 18.5, QStringLiteral("<MAP-1>2A</MAP-1>"));
    VO_TRY_VERIFY(display->isvalidmap(0x2A));
    // Later reports name their map sets in vain.
    const long long before = map->fmovecount;
    push(5, 18.6, QStringLiteral("<MAP-1>2B</MAP-1>"));
    // Waits for the marker to move, which shows that the report got through. Without this the
    // missing set 0x2B would prove nothing.
    VO_TRY_COMPARE(map->fmovecount.load(), before + 1);
    EXPECT_FALSE(display->isvalidmap(0x2B));
}

TEST_F(MapTrack, TripFileAndEditHandOver)
{
    map->setactivetripfile(QStringLiteral("movements-1"));
    // Clearing names the file it means, so a request for another file leaves the active one in
    // place. A late clear cannot wipe a newer choice.
    map->clearactivetripfile(QStringLiteral("movements-2"));
    EXPECT_EQ(map->Map()->factivetripsfile, QStringLiteral("movements-1"));
    map->clearactivetripfile(QStringLiteral("movements-1"));
    EXPECT_TRUE(map->Map()->factivetripsfile.isEmpty());

    // The counter is static and outlives a test, so it starts again from 0 here.
    fakeeditor::made = 0;
    registermapeditfactory([](QWidget* owner) {
        auto e = std::make_unique<fakeeditor>(owner);
        fakeeditor::last = e.get();
        return e;
    });
    // Not in edit mode: no point is added and the map may close.
    map->addPOI(18.5, -33.9);
    EXPECT_TRUE(map->checkifmapcanclose());
    // Both ids are set before edit mode begins, because the editor receives them in its setup call
    // when it is made.
    map->feditorgid = 1001;
    map->feditagentid = 7;
    map->seteditmap(true);
    // Switching on twice must neither make a second editor nor load its data again, as the counts
    // of 1 below show.
    map->seteditmap(true);
    ASSERT_EQ(fakeeditor::made, 1);
    fakeeditor* e = fakeeditor::last;
    EXPECT_EQ(e->widget()->objectName(),
              QStringLiteral("MEF") + QString::number(map->panelidentity(), 16).toUpper().rightJustified(8, '0'));
    EXPECT_EQ(e->agent, 7u);
    EXPECT_EQ(e->org, 1001u);
    EXPECT_EQ(e->owner, map->Map());
    EXPECT_EQ(e->loads, 1);
    // In edit mode the one map frame is moved into the editor's panel instead of being copied, and
    // it must come out of the move unpaused.
    EXPECT_EQ(map->Map()->parentWidget(), e->mappanel());
    EXPECT_FALSE(map->Map()->getpaused());
    map->addPOI(18.5, -33.9);
    EXPECT_EQ(e->pois, QList<QPointF>{QPointF(18.5, -33.9)});
    e->canclose = false;
    EXPECT_FALSE(map->checkifmapcanclose());
    // Leaving edit mode brings the frame back to the panel but keeps the editor, so entering again
    // moves the frame over without a call to the factory.
    map->seteditmap(false);
    EXPECT_EQ(map->Map()->parentWidget(), map);
    map->seteditmap(true);
    EXPECT_EQ(fakeeditor::made, 1);
    EXPECT_EQ(map->Map()->parentWidget(), e->mappanel());
    map->seteditmap(false);
    // The factory is process-wide, so it is emptied to keep later tests from getting the fake
    // editor.
    registermapeditfactory({});
}

TEST_F(MapTrack, SavedDefaultsGoToTheOptionsAndTheServerWithPointsWhateverTheLocale)
{
    recordingwindow window;
    setmainformservices(&window);
    const char* held = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string heldlocale = held ? held : "C";
    // German writes a decimal comma, so a conversion that follows the locale would give "18,25".
    // The C locale and Qt's default are separate settings, and both are changed to catch either
    // way of formatting.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const QLocale heldqlocale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    afloatrect r;
    // All four values are exact in binary, so the texts and the comparison with 18.75 need no
    // tolerance.
    r.left = 18.25, r.top = -33.5, r.right = 18.75, r.bottom = -34.125;
    map->Map()->fliveextents = r;
    map->SaveasDefaultMapExtents1Click();
    map->Map()->poiactivemenu->setChecked(true);
    map->Map()->aoiactivemenu->setChecked(false);
    map->SaveasDefaultMapType1Click();

    // Restored before the first assertion, since a failing ASSERT leaves the function and would
    // carry the German locale and a pointer to the local window into later tests.
    QLocale::setDefault(heldqlocale);
    std::setlocale(LC_ALL, heldlocale.c_str());
    setmainformservices(nullptr);

    EXPECT_EQ(options().mapdefaultextents.right, 18.75);
    QFile settings(options().settingsfile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(settings.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("ExtentLeft=18.25"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("ExtentBottom=-34.125"))) << text.toStdString();
    // One message for each save, in the order of the calls: the extents under parameter 8, then
    // the map type under 7 with the state of the two menu items.
    ASSERT_EQ(window.sent.size(), 2);
    EXPECT_EQ(window.sent[0], QStringLiteral("08 USERPARAMDATA <P-1>8</P-1><P-2><left>18.25</left><top>-33.5</top>"
                                             "<right>18.75</right><bottom>-34.125</bottom></P-2>"));
    EXPECT_EQ(window.sent[1], QStringLiteral("08 USERPARAMDATA <P-1>7</P-1><P-2><type>0</type><poi>True</poi>"
                                             "<aoi>False</aoi></P-2>"));
    EXPECT_TRUE(options().mappoiactive);
    EXPECT_FALSE(options().mapaoiactive);
}

TEST_F(MapTrack, SearchListsMatchingAssetsWithAPositionAndSubscribersGetEveryRecordOnTheWorker)
{
    map->fmanagemap = true;
    group(&sendera, {});
    for (std::uint32_t id : {3u, 11u, 12u})
        push(id, 18.5);
    // Asset 12 was pushed last, so its record is taken as the sign that all three have arrived.
    VO_TRY_VERIFY(manager()->getassetposition(12).posrecordvalid);
    // Runs a search and gives each hit as "title:id", so one comparison covers the names, the ids
    // and their order.
    const auto titles = [this](const QStringList& words) {
        QList<zqtextsearchrecord> list;
        map->populateAssetSearchList(list, words);
        QStringList out;
        for (const zqtextsearchrecord& l : list)
            out << l.title + QLatin1Char(':') + QString::number(l.id);
        return out;
    };
    const QString all = QStringLiteral("\u20ACALL\u20AC");
    // Without a live group only the managed assets are searched.
    EXPECT_TRUE(titles({all}).isEmpty());
    map->assetdisplayfocuschanged(&sendera);
    // Each word has to occur in the name, whatever its case: "North Van" lacks "truck" and "Truck
    // 3" lacks "north", which leaves asset 11.
    EXPECT_EQ(titles({QStringLiteral("north"), QStringLiteral("truck")}), QStringList{QStringLiteral("North Truck 4:11")});
    // The special word matches every asset, yet only the three with a position are listed out of
    // 20. They come in order of title, as the ids 11, 12, 3 show.
    EXPECT_EQ(titles({all}), (QStringList{QStringLiteral("North Truck 4:11"), QStringLiteral("North Van:12"),
                                          QStringLiteral("Truck 3:3")}));
    EXPECT_TRUE(titles({}).isEmpty());
    // A managed asset also in the live group is listed twice.
    map->registermonitorasset(QStringLiteral("<A-1><id>3</id><name>Truck 3</name></A-1>"), korg, false);
    // "Truck 13" contains a 3 as well but has never reported, so both hits are asset 3: one from
    // the managed assets, one from the live group.
    EXPECT_EQ(titles({QStringLiteral("3")}), (QStringList{QStringLiteral("Truck 3:3"), QStringLiteral("Truck 3:3")}));

    // One object follows the asset with two of its procedures: each is a subscription
    // of its own, and registering one again keeps one.
    struct follower {
        std::mutex lock;
        QList<double> seen, alsoseen;
        // Starts true and stays false after a single report on the main thread, so the final check
        // covers all reports received by the first procedure.
        bool onworker = true;
        void report(const auipositionrecord& r)
        {
            std::lock_guard g(lock);
            seen << r.longitude;
            onworker = onworker && QThread::currentThread() != qApp->thread();
        }
        void alsoreport(const auipositionrecord& r)
        {
            std::lock_guard g(lock);
            alsoseen << r.longitude;
        }
    } f;
    const zqpositionsubscription sub = positionsubscription(&f, &follower::report);
    const zqpositionsubscription also = positionsubscription(&f, &follower::alsoreport);
    map->registerAssetSearchPosition(12, sub);
    map->registerAssetSearchPosition(12, sub);
    map->registerAssetSearchPosition(12, also);
    map->registerAssetSearchPosition(12, also);
    EXPECT_EQ(map->subscriptioncount(12), 2);
    push(12, 18.6);
    push(12, 18.7);
    // The reports arrive on another thread, so even this polling condition has to take the lock
    // before it looks at the lists.
    VO_TRY_VERIFY([&] { std::lock_guard g(f.lock); return f.seen.contains(18.7) && f.alsoseen.contains(18.7); }());
    {
        std::lock_guard g(f.lock);
        // The earlier report may still have been on its way when the subscription came.
        f.seen.removeAll(18.5);
        f.alsoseen.removeAll(18.5);
        // Both fixes must be there, in order and once each: records are not merged into the
        // latest, and the double registration does not double them.
        EXPECT_EQ(f.seen, (QList<double>{18.6, 18.7}));
        EXPECT_EQ(f.alsoseen, (QList<double>{18.6, 18.7}));
        EXPECT_TRUE(f.onworker);
    }
    // The subscriptions point at the local follower, so both have to be gone before it leaves
    // scope. Removing one that is already gone changes nothing.
    map->deregisterAssetSearchPosition(12, sub);
    EXPECT_EQ(map->subscriptioncount(12), 1);
    map->deregisterAssetSearchPosition(12, sub);
    EXPECT_EQ(map->subscriptioncount(12), 1);
    map->deregisterAssetSearchPosition(12, also);
    // With its last subscription the asset's entry goes too, and the count is then -1, not 0.
    EXPECT_EQ(map->subscriptioncount(12), -1);
}

TEST_F(MapTrack, DroppedAssetsLayerOwnersAndTheOrganisationFilter)
{
    // Not a management map: a drop adds nothing.
    const QString drop = QStringLiteral("<assets><A-1><id>5</id><name>Truck 5</name></A-1></assets><org>x</org>");
    map->registerdragassets(drop, false);
    EXPECT_TRUE(map->getmapassets().isEmpty());
    map->fmanagemap = true;
    // A drop that names an organisation but no assets adds nothing even on a management map.
    map->registerdragassets(QStringLiteral("<org>1111</org>"), false);
    EXPECT_TRUE(map->getmapassets().isEmpty());
    map->registerdragassets(drop, true);
    // The second drop of the same asset, now without the follow flag, neither lists it twice nor
    // takes the focus from it.
    map->registerdragassets(drop, false);
    EXPECT_EQ(map->getmapassets(), QList<std::uint32_t>{5});
    EXPECT_EQ(map->getfocusedasset(), 5u);

    group(&sendera, {});
    Tmapframe::aassetrequestowner owner;
    // The map frame knows a layer only by its owner key and asks the panel who stands behind it. A
    // group's key gives its requestor, the panel's own identity stands for the managed assets, and
    // an unknown key gives type 0.
    map->Map()->fassetinforeqfunc(map->groupof(&sendera)->owner, owner);
    EXPECT_EQ(owner.ownertype, std::uint8_t(aotorg));
    EXPECT_EQ(owner.ownerid, korg);
    map->Map()->fassetinforeqfunc(map->panelidentity(), owner);
    EXPECT_EQ(owner.ownertype, std::uint8_t(aotspecified));
    EXPECT_EQ(owner.ownerid, 0u);
    map->Map()->fassetinforeqfunc(12345, owner);
    EXPECT_EQ(owner.ownertype, 0);

    // A system user's filter: the live group's organisation, then the managed assets' (the drop's "x" read 0).
    const std::uint8_t held = options().userlevel;
    options().userlevel = ulsystem;
    map->assetdisplayfocuschanged(&sendera);
    EXPECT_EQ(map->lastorgids(), QStringLiteral("<Org0>1111</Org0><Org1>0</Org1>"));
    options().userlevel = ulorg;
    map->updatemaporgids();
    // Below system level the groups on the map play no part: the filter holds just the
    // organisation of the logged-on user.
    EXPECT_EQ(map->lastorgids(), QStringLiteral("<Org1>") + QString::number(engine->OrgID()) + QStringLiteral("</Org1>"));
    options().userlevel = held;
}

TEST_F(MapTrack, ServicesOfTheFocusedAssetTheVisibleAssetsAndTheView)
{
    group(&sendera, {});
    map->assetdisplayfocuschanged(&sendera);
    push(3, 18.5);
    push(4, 18.51);
    VO_TRY_VERIFY(manager()->getassetposition(4).posrecordvalid);
    // A stored position is not yet a drawn one. The test waits for the queue of marker moves to
    // empty and then for asset 4's marker to be shown, because the list of visible assets below
    // depends on it.
    VO_TRY_COMPARE(map->Map()->pendingmarkermoves(), 0u);
    VO_TRY_VERIFY(!map->Map()->assetlayer(map->groupof(&sendera)->owner)->findshapes(
                          map->Map()->assetlayer(map->groupof(&sendera)->owner)->extent(), "assetid=4")
                       .front()
                       ->hidden());

    // The focused asset, with its place only when its latest position is valid.
    struct focuscase
    {
        std::uint32_t asset;
        bool valid;
        double longitude;
    };
    // The three cases are no focus at all, an asset that has reported, and asset 5, which is in
    // the group but has no position, so its id comes back without a place.
    for (const focuscase& c : {focuscase{0, false, 0}, focuscase{3, true, 18.5}, focuscase{5, false, 0}}) {
        map->setfocusedasset(c.asset);
        const zqmapfollowassetinforecord info = map->getfocusedassetinfo();
        EXPECT_EQ(info.assetid, c.asset);
        EXPECT_EQ(info.validlocation, c.valid) << c.asset;
        if (c.valid) {
            EXPECT_EQ(info.location.x, c.longitude);
            EXPECT_EQ(info.location.y, -33.9);
        }
    }
    map->setfocusedasset(0);

    // A view of 5 km round the two: both are listed for the active layer, nothing for an unknown sender.
    // Other panels reach these through the shell's map interface.
    amaptrackpanel* panel = map;
    panel->zoomtolocation(afloatpoint{18.505, -33.9}, 5000);
    EXPECT_TRUE(checkwithin(map->Map()->fliveextents, afloatpoint{18.5, -33.9}));
    EXPECT_LT(map->Map()->fliveextents.right - map->Map()->fliveextents.left, 0.1);
    EXPECT_EQ(panel->getvisibleassets(nullptr), QStringLiteral("3;4"));
    EXPECT_EQ(map->getvisibleassets(&sendera), QStringLiteral("3;4"));
    EXPECT_EQ(map->getvisibleassets(&senderb), QString());

    // Go to an asset: with follow the group follows it and the map's info panel gets its record.
    map->zoomtolocation(afloatpoint{19.5, -33.0}, 5000);
    map->gotomultimapasset(nullptr, 4, false);
    EXPECT_TRUE(checkwithin(map->Map()->fliveextents, afloatpoint{18.51, -33.9}));
    EXPECT_EQ(map->groupof(&sendera)->followasset.load(), 0u);
    map->gotomultimapasset(&sendera, 3, true);
    EXPECT_EQ(map->groupof(&sendera)->followasset.load(), 3u);
    EXPECT_EQ(map->Map()->ffollowposdata.assetid, 3u);
    EXPECT_EQ(map->Map()->ffollowposdata.longitude, 18.5);

    // The properties read from and set on the map frame.
    map->setshowclusters(false);
    EXPECT_FALSE(map->Map()->fclusteractive);
    map->setshowclusters(true);
    EXPECT_TRUE(map->Map()->fclusteractive);
    EXPECT_EQ(map->GMMapIsActivated(), map->Map()->getgmmapactivated());
    EXPECT_EQ(map->MapIsReady(), map->Map()->getgmmapready());
    EXPECT_FALSE(map->PrimaryMap());
    // From here on the guarded queries answer false or empty without regard to the state of the
    // map frame.
    map->setstopping();
    EXPECT_FALSE(map->GMMapIsActivated());
    EXPECT_FALSE(map->MapIsReady());
    EXPECT_EQ(map->getvisibleassets(nullptr), QString());
}

TEST_F(MapTrack, AnEmptyGroupAsksForNothingUntilItIsRegisteredWithItsAssets)
{
    const int requests = service.count(QStringLiteral("ASSETTABLE"));
    // Registering the same empty group twice must be harmless. The layer is made straight away,
    // which is why the marker count below is 0 and not -1.
    map->registernewassetgroup(&sendera, aotorg, korg, korg);
    map->registernewassetgroup(&sendera, aotorg, korg, korg);
    zqmapmonitorrecord* g = map->groupof(&sendera);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->requestortype, aotorg);
    EXPECT_EQ(g->requestorid, korg);
    EXPECT_EQ(g->orgid, korg);
    EXPECT_FALSE(g->assetlistloaded);
    EXPECT_EQ(markers(&sendera), 0);
    EXPECT_EQ(service.count(QStringLiteral("ASSETTABLE")), requests);
    // The first registration with the same requestor fills it.
    group(&sendera, {});
    EXPECT_EQ(markers(&sendera), 20);
    // Another requestor on an existing group: stored, nothing asked for.
    const int after = service.count(QStringLiteral("ASSETTABLE"));
    map->registernewassetgroup(&sendera, aotuser, 5, korg);
    EXPECT_EQ(map->groupof(&sendera)->requestortype, aotuser);
    EXPECT_EQ(map->groupof(&sendera)->requestorid, 5u);
    EXPECT_EQ(service.count(QStringLiteral("ASSETTABLE")), after);
}

TEST_F(MapTrack, AGroupsViewKeepsItsInfoPanel)
{
    group(&sendera, {});
    group(&senderb, {});
    map->assetdisplayfocuschanged(&sendera);
    push(3, 18.5);
    VO_TRY_VERIFY(manager()->getassetposition(3).posrecordvalid);
    VO_TRY_COMPARE(map->Map()->pendingmarkermoves(), 0u);
    // Runs with the info panel shown and then hidden, since one state alone could match by chance
    // what the panel does on every switch.
    for (const bool shown : {true, false}) {
        map->assetdisplayfocuschanged(&sendera);
        map->zoomtomultimapasset(&sendera, 3, true);
        map->Map()->setinfopanelvisible(shown);
        ASSERT_EQ(map->Map()->getinfopanelvisible(), shown);
        // Another group without a followed asset: nothing to show.
        map->assetdisplayfocuschanged(&senderb);
        // The followed asset belongs to the group and not to the map, so the switch shows this
        // group's own value, which is none.
        EXPECT_EQ(map->getfocusedasset(), 0u);
        EXPECT_FALSE(map->Map()->getinfopanelvisible());
        // Back: the followed asset and the panel as the group left them.
        map->assetdisplayfocuschanged(&sendera);
        EXPECT_EQ(map->getfocusedasset(), 3u);
        EXPECT_EQ(map->Map()->getinfopanelvisible(), shown) << shown;
        EXPECT_EQ(map->Map()->ffollowposdata.assetid, 3u);
        map->assetdisplayfocuschanged(&senderb);
    }
}

TEST_F(MapTrack, OnceDestructionBeganOnlyTheUnguardedOperationsReachTheMap)
{
    apositionrecord p;
    p.valid = true;
    p.longitude = 18.5;
    p.latitude = -33.9;
    map->addreplayassetobject(ratvideo, 7, 0, false, QString(), p);
    EXPECT_EQ(map->Map()->factivereplaytype.load(), ratvideo);
    map->deletereplayassetobject(ratvideo, 7);
    EXPECT_TRUE(map->Map()->freplayassets.empty());

    map->setstopping();
    // The same call as before the stop, now with asset 8, is ignored, while setting the trip file
    // below still reaches the map frame.
    map->addreplayassetobject(ratvideo, 8, 0, false, QString(), p);
    EXPECT_TRUE(map->Map()->freplayassets.empty());
    map->setactivetripfile(QStringLiteral("movements-3"));
    EXPECT_EQ(map->Map()->factivetripsfile, QStringLiteral("movements-3"));
}

} // namespace

TEST_F(MapTrack, PanelsFreedAfterTheMapEngineLeaveItsSearchObjectAlone)
{
    // A log-off frees the map engine, and the search objects it made, before the
    // dock layout: the asset panels going then still remove their groups, which
    // resets the map's organisation filter.
    group(&sendera, {});
    map->assetdisplayfocuschanged(&sendera);
    // The global pointer is moved off the engine before the engine is freed, in the same order as
    // in TearDown, which then repeats both steps without effect.
    mapengine = heldengine;
    mapsengine.reset();
    ASSERT_EQ(registeredmapengine(), nullptr);
    map->removeassetgroup(&sendera);
    EXPECT_EQ(map->groupof(&sendera), nullptr);
    // Changing the filters must also work with no map engine registered.
    map->addclientfilters(korg, QStringLiteral("1"), true);
    map->clearclientfilters();
    dock.reset();
}
