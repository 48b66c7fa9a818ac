/*
 * Runs the strip against a real data engine on a fake hub and checks what choosing an asset shows
 * and what each button asks for. SetUp lands one organisation's tables, adds to them and makes the
 * strip; a test then usually calls listshows(), which registers the asset list and moves its
 * focus. The registry picks the display, the strip fills its labels and grids from the tables, and
 * clicks end up in the recording map, the recording window or the hub. Several globals are
 * borrowed, so TearDown must put them back in order.
 */
#include "assets/infopanelsfrme.h"

#include "assets/assetlistfrme.h"
#include "comms/commsobject_engine.h"
#include "data/commfunctions.h"
#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "demohub/assetservice.h"
#include "foundation/flyingcontainer.h"
#include "foundation/mainformhost.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/sqlitedb.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakeassets.h"
#include "support/fakefunctions.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/hubsession.h"
#include "support/qtwait.h"
#include "tracking/assetvideobuttons.h"
#include "tracking/cardfakes.h"

#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

constexpr std::uint32_t korg = 1111;
// Handles of three imagined panels; they only need to differ, since the registry tells senders
// apart by them.
constexpr std::uint32_t klist = 0x5001, kcard = 0x5002, kmovement = 0x5003;

// Kept at namespace scope because the keyboard source is a plain function, which cannot capture a
// test's state. SetUp clears it so that no key stays held from an earlier test.
Qt::KeyboardModifiers heldkeys = Qt::NoModifier;
Qt::KeyboardModifiers readkeys() { return heldkeys; }

// The live map, recording what the strip asks of it.
class fakemap : public amaptrackpanel {
public:
    QWidget view;
    std::vector<std::pair<std::uint32_t, bool>> zooms;
    // The owner passed with each zoom, in step with zooms. A null owner means the active asset
    // layer.
    std::vector<QObject*> layers;
    std::vector<std::uint32_t> focused;
    QWidget* widget() override { return &view; }
    void setcanfloat(bool) override {}
    void setfloatingform(bool) override {}
    void registermonitorasset(const QString&, std::uint32_t, bool) override {}
    void SetMapAsOwner() override {}
    void FocusOnMap() override {}
    // Answers with the latest asset focused, or 0 before the first.
    std::uint32_t getfocusedasset() override { return focused.empty() ? 0 : focused.back(); }
    void triggerassetroute(std::uint32_t, const QString&) override {}
    void registerassetgroup(QObject*, aassetownertypes, std::uint32_t, std::uint32_t, bool,
                            const QList<std::uint32_t>&, bool) override {}
    void removeassetgroup(QObject*) override {}
    void assetdisplayfocuschanged(QObject*) override {}
    void zoomtomultimapasset(QObject* owner, std::uint32_t id, bool follow) override
    {
        layers.push_back(owner);
        zooms.push_back({id, follow});
    }
    void setfocusedasset(std::uint32_t id) override { focused.push_back(id); }
};

// The main window, recording its calls; the poll goes to the hub.
class fakemainwindow : public ainfostriphost {
public:
    struct movement {
        QString caption, assets;
        std::uint32_t start, end;
        bool wholeday;
    };
    struct managemap {
        QString assets;
        std::uint32_t orgid;
        bool single, route;
    };
    std::vector<movement> movements;
    std::vector<managemap> maps;
    // A real command object on the session's engine, so it must be released before the session
    // closes.
    std::unique_ptr<zqcommfunctionobject> functions;
    void executemapmovementrequest(const QString& caption, const QString& assets, std::uint32_t start,
                                   std::uint32_t end, bool wholeday) override
    {
        movements.push_back({caption, assets, start, end, wholeday});
    }
    void addtomanagemap(const QString& assets, std::uint32_t orgid, bool single, bool route) override
    {
        maps.push_back({assets, orgid, single, route});
    }
    bool executepollrequest(QWidget* owner, const QString& description, const QString& assets) override
    {
        // The one call that is passed on instead of recorded, which lets a test look at the
        // request the hub receives.
        return functions->executepollrequest(owner, description, assets);
    }
};

// The least a main form host can offer: a window, a status bar height and a sink for messages.
class popuphost : public amainformhost {
public:
    QWidget window;
    QWidget* mainwindow() override { return &window; }
    int statusbarheight() override { return 20; }
    void addsystemmessage(const QString&) override {}
};

// Builds the message a panel sends to register itself. addxmltag returns the longer text, so the
// tags are chained through m, and focus is set to true in every registration.
QString reg(std::uint32_t handle, bool primary, int owntype, int ownid, std::uint32_t asset)
{
    QString m = addxmltag(QString(), QStringLiteral("handle"), QString::number(handle));
    m = addxmltag(m, QStringLiteral("primary"), primary ? QStringLiteral("true") : QStringLiteral("false"));
    m = addxmltag(m, QStringLiteral("owntype"), QString::number(owntype));
    m = addxmltag(m, QStringLiteral("ownid"), QString::number(ownid));
    m = addxmltag(m, QStringLiteral("assetid"), QString::number(asset));
    return addxmltag(m, QStringLiteral("focus"), QStringLiteral("true"));
}

// Builds the shorter message for a panel that is already registered and now shows another asset.
QString change(std::uint32_t handle, std::uint32_t asset)
{
    return addxmltag(addxmltag(QString(), QStringLiteral("handle"), QString::number(handle)),
                     QStringLiteral("assetid"), QString::number(asset));
}

// A real engine on the fake hub with organisation 1111's tables landed, their
// versions, view levels and comms numbers added, and a shown strip.
class InfoStrip : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the directory outlives the services and the
    // session that keep files in it.
    QTemporaryDir dir;
    FakeHub hub;
    FakeSide side;
    FakeAssetService service{hub};
    FakeFunctions functions{hub};
    auserprofileobject profile;
    auserprofileobject* heldprofile = nullptr;
    aoptionsobj& opts = options();
    std::uint8_t heldlevel = 0;
    tassetdatasession session;
    // Borrowed from the session, which owns it.
    Tdatasystem* ds = nullptr;
    std::unique_ptr<asystemnotifyobject> bus;
    popuphost mainhost;
    // Only gives requestassets an object to name as the asker.
    QObject requester;
    fakemap map;
    fakemainwindow window;
    std::unique_ptr<Tinfopanelframe> strip;

    void SetUp() override
    {
        // Both roots point into the temporary directory, so files made through them vanish with
        // the fixture.
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        setmainformhost(&mainhost);
        heldprofile = userprofile;
        userprofile = &profile;
        heldlevel = opts.userlevel;
        // The highest view of the fields is wanted by default; a lower level hides the video lock
        // level.
        opts.userlevel = ulsystem;
        heldkeys = Qt::NoModifier;
        setkeyboardshiftstatesource(readkeys);
        bus = std::make_unique<asystemnotifyobject>();
        SystemNotifyEngine = bus.get();
        // A failure here ends SetUp and skips the test body, but TearDown still runs, so it has to
        // cope with a strip that was never made.
        ASSERT_TRUE(session.open(hub, dir.path()));
        ds = session.ds.get();
        window.functions = std::make_unique<zqcommfunctionobject>(auniversalerrorwrite{}, session.engine.get());

        std::vector<tpackageasset> assets;
        auto add = [&](std::uint32_t id, const char* name, std::uint32_t device, int devtype, std::uint32_t video,
                       int videotype) {
            tpackageasset a;
            a.assetid = id;
            // Padded with blanks on purpose: the caption is expected as "TRUCK 5", so the strip
            // has to trim it.
            a.description = QLatin1String(name) + QStringLiteral("   ");
            a.orgid = korg;
            a.regno = QStringLiteral("CA %1").arg(id);
            a.make = QStringLiteral("Volvo");
            a.device = device;
            a.devtype = devtype;
            a.videodevice = video;
            a.videodevtype = videotype;
            assets.push_back(a);
        };
        // Three kinds of asset: 17 has a tracker and a recorder, 18 only the recorder, 19 only a
        // tracker. 17 and 18 share recorder 901 and therefore its numbers.
        add(17, "TRUCK 5", 501, 2, 901, 11);
        add(18, "VAN 2", 0, 0, 901, 11);
        add(19, "BUS 9", 503, 8, 0, 0);
        publishorgassets(side, service, dir.filePath(QStringLiteral("server.db")), korg, assets);
        const QString prefix = aassettablemanager::tableprefixof(aotorg, korg);
        bool loaded = false;
        // The tables arrive later, through the callback. It writes to a local by reference, so
        // SetUp must wait for it before going on to change the tables.
        ds->AssetTableManager->requestassets(&requester, aotorg, korg, [&](QObject*) { loaded = true; }, false,
                                             false);
        VO_TRY_VERIFY(loaded);
        vo::db::Database* db = ds->systemdb;
        const QString t = prefix + QStringLiteral("_asset");
        db->execute(QStringLiteral("ALTER TABLE ") + t + QStringLiteral(" ADD COLUMN videoviewlevel INTEGER"));
        // The version carries a trailing blank that the label must not show.
        db->execute(QStringLiteral("UPDATE ") + t +
                    QStringLiteral(" SET version='4.1 ', videoversion='R2.7', videoviewlevel=2 WHERE assetid=17"));
        // 7 has no name among the view levels and tests the out-of-range case.
        db->execute(QStringLiteral("UPDATE ") + t + QStringLiteral(" SET videoviewlevel=7 WHERE assetid=18"));
        db->execute(QStringLiteral("CREATE TABLE ") + prefix +
                    QStringLiteral("_commsno (deviceid INTEGER, number VARCHAR(20), type INTEGER)"));
        // The last column is the connection type, which decides both the caption and how the
        // number is grouped.
        const char* rows[] = {"(501,'0123456789 ',0)", "(501,'0123456789',1)", "(501,'0123456789',2)",
                              "(901,'0123456789',3)", "(901,'0123456789',5)"};
        for (const char* r : rows)
            db->execute(QStringLiteral("INSERT INTO ") + prefix + QStringLiteral("_commsno VALUES ") +
                        QLatin1String(r));

        makestrip();
    }

    // Kept apart from SetUp so that a test can make the strip again under other conditions.
    void makestrip()
    {
        strip = std::make_unique<Tinfopanelframe>();
        strip->fhost = &window;
        strip->setLinkedMap(&map);
        strip->resize(1200, 140);
        strip->show();
        strip->setframevisible(true);
    }

    void TearDown() override
    {
        // Order matters: the strip points at the window and the map and goes first, then the
        // command object that uses the engine, then the session. The notify pointer is cleared
        // before its object is deleted, and the borrowed globals come last.
        strip.reset();
        window.functions.reset();
        session.close();
        SystemNotifyEngine = nullptr;
        bus.reset();
        userprofile = heldprofile;
        opts.userlevel = heldlevel;
        setkeyboardshiftstatesource(nullptr);
        setmainformhost(nullptr);
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }

    ainfofocusregistry& registry() { return *strip->fregistry; }
    // The asset list focuses the asset.
    void listshows(std::uint32_t asset)
    {
        // The list registers once, as primary, for the organisation and without an asset. Later
        // calls only change its asset, as a user moving through the list would.
        if (!registry().fwindowregister.contains(klist))
            registry().focuswindowregister(reg(klist, true, aotorg, korg, 0));
        registry().focusassetchanged(change(klist, asset));
    }
    QStringList column(QTableWidget* grid, int c) const
    {
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r)
            out << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
        return out;
    }
    // Looks up a row by its caption in column 0 and returns column 2. The text for a missing row
    // differs from an empty value, so the two cannot be confused.
    QString value(const QString& label) const
    {
        for (int r = 0; r < strip->infogrid->rowCount(); ++r)
            if (strip->infogrid->item(r, 0)->text() == label)
                return strip->infogrid->item(r, 2)->text();
        return QStringLiteral("<none>");
    }
};

TEST_F(InfoStrip, BusMessagesChooseTheShownAsset)
{
    QObject list;
    // Sent over the bus, not to the registry directly, which checks that the strip listens there.
    // The registration has to come before the asset change.
    bus->sendnotifymsg(&list, snrtinfopanel, snmidfocuswindowregister, reg(klist, true, aotorg, korg, 0));
    bus->sendnotifymsg(&list, snrtinfopanel, snmidfocusassetchange, change(klist, 17));
    VO_TRY_COMPARE(strip->assetcaption->text(), QStringLiteral("TRUCK 5"));
    EXPECT_EQ(registry().fcurrentdisplay.assetid, 17u);
    EXPECT_EQ(registry().fprimarydisplay.sender, klist);
}

TEST_F(InfoStrip, FieldRowsAreBuiltOncePerRequestorOwner)
{
    listshows(17);
    EXPECT_EQ(strip->fieldrowbuilds, 1);
    EXPECT_EQ(value(QStringLiteral("Registration")), QStringLiteral("CA 17"));
    EXPECT_EQ(value(QStringLiteral("Make")), QStringLiteral("Volvo"));
    EXPECT_EQ(column(strip->infogrid, 0).last(), QStringLiteral("Visual Profiles"));
    listshows(18);
    // 18 belongs to the same organisation, so the rows stay and only their values are filled
    // again.
    EXPECT_EQ(strip->fieldrowbuilds, 1);
    EXPECT_EQ(value(QStringLiteral("Registration")), QStringLiteral("CA 18"));
    // The same asset from another panel changes nothing.
    registry().focuswindowregister(reg(kcard, false, aotorg, korg, 18));
    EXPECT_EQ(registry().fcurrentdisplay.sender, klist);
    // The movement panel registers owner 0, 0: the next asset rebuilds.
    registry().focuswindowregister(reg(kmovement, false, 0, 0, 17));
    EXPECT_EQ(strip->fieldrowbuilds, 1);
    EXPECT_EQ(registry().fcurrentdisplay.sender, kmovement);
    // Hands the focus back to the list with no asset; 19 then arrives from another owner than the
    // one shown last, and the rows are built a second time.
    registry().focuswindowfocus(change(klist, 0));
    listshows(19);
    EXPECT_EQ(strip->fieldrowbuilds, 2);
    EXPECT_EQ(strip->assetcaption->text(), QStringLiteral("BUS 9"));
}

TEST_F(InfoStrip, DevicesVersionsNumbersAndViewLevel)
{
    listshows(17);
    // The tracker comes first and the recorder after the slash, in the type as in the version.
    EXPECT_EQ(strip->devicetypelabel->text(), QStringLiteral("Velmora/VelmoraMDVR"));
    EXPECT_EQ(strip->deviceverlabel->text(), QStringLiteral("4.1/R2.7"));
    EXPECT_TRUE(strip->gsensorpanel->isHidden());
    EXPECT_FALSE(strip->ODOpanel->isHidden());
    EXPECT_FALSE(strip->VideoLockLevel->isHidden());
    EXPECT_EQ(strip->VideoLockLevel->text(), QStringLiteral("Agent"));
    EXPECT_EQ(column(strip->devicenoslist, 0),
              (QStringList{"(T) Internet", "(T) GSM Simm", "(T) GSM SMS", "(V) GSM Data", "(V) Iridium"}));
    // The same ten digits are grouped by type: types 0 and 1 end in a single digit, 2 and 3 in a
    // group of four, and type 5 is left ungrouped.
    EXPECT_EQ(column(strip->devicenoslist, 2), (QStringList{"012 345 678 9", "012 345 678 9", "012 345 6789",
                                                            "012 345 6789", "0123456789"}));
    // A video-only asset keeps the sections; a view level out of range keeps the label's text.
    listshows(18);
    EXPECT_EQ(strip->devicetypelabel->text(), QStringLiteral("VelmoraMDVR"));
    EXPECT_TRUE(strip->gsensorpanel->isHidden());
    EXPECT_FALSE(strip->ODOpanel->isHidden());
    // The text is still that of asset 17, whose level 2 reads Agent; level 7 does not overwrite
    // it.
    EXPECT_EQ(strip->VideoLockLevel->text(), QStringLiteral("Agent"));
    EXPECT_EQ(column(strip->devicenoslist, 0), (QStringList{"GSM Data", "Iridium"})); // one device: no prefix
    // An organisation operator never sees the level.
    opts.userlevel = ulorg;
    // The level is checked while an asset is being shown, so the change of user takes effect only
    // with this call.
    listshows(17);
    EXPECT_TRUE(strip->VideoLockLevel->isHidden());
}

TEST_F(InfoStrip, AnAssetNoRequestorHoldsEmptiesTheStrip)
{
    listshows(17);
    // No table holds 4242. The strip must fall back to its default caption and release the display
    // rather than keep TRUCK 5.
    listshows(4242);
    EXPECT_EQ(strip->assetcaption->text(), QStringLiteral("Asset Details"));
    EXPECT_EQ(strip->infogrid->rowCount(), 0);
    EXPECT_EQ(strip->devicenoslist->rowCount(), 0);
    EXPECT_EQ(registry().fcurrentdisplay.sender, 0u);
}

TEST_F(InfoStrip, ButtonsWithAnEmptyStripDoNothing)
{
    // The registry has no asset yet, so the clicks must not reach the window, the map or the hub,
    // not even with an asset id of 0.
    strip->pollbtnClick();
    strip->trackbtnClick();
    strip->directionsbtnClick();
    strip->followbtnClick();
    strip->zoomtobtnClick();
    EXPECT_TRUE(window.movements.empty());
    EXPECT_TRUE(window.maps.empty());
    EXPECT_TRUE(map.zooms.empty());
    EXPECT_TRUE(functions.requests().empty());
}

TEST_F(InfoStrip, PollReachesTheHub)
{
    listshows(17);
    strip->pollbtnClick();
    ASSERT_TRUE(functions.waitForRequests(1));
    // A poll numbers its assets from A1, whereas the trip request below starts at A0.
    EXPECT_TRUE(functions.requests().front().body.contains(QStringLiteral("<assets><A1>17</A1></assets>")));
}

TEST_F(InfoStrip, FollowZoomAndDirections)
{
    listshows(17);
    strip->followbtnClick();
    strip->zoomtobtnClick();
    ASSERT_EQ(map.zooms.size(), 2u);
    // Both buttons zoom to the asset and differ in the follow flag: true for follow, false for
    // zoom.
    EXPECT_EQ(map.zooms[0], (std::pair<std::uint32_t, bool>{17, true}));
    EXPECT_EQ(map.zooms[1], (std::pair<std::uint32_t, bool>{17, false}));
    EXPECT_EQ(map.layers, (std::vector<QObject*>{nullptr, nullptr})); // the active asset layer
    // Two clicks, but only one of them sets the focused asset.
    EXPECT_EQ(map.focused, (std::vector<std::uint32_t>{17}));
    // With Ctrl held, follow opens the asset in a managed map instead. Directions does so without
    // a key and differs by asking for a route.
    heldkeys = Qt::ControlModifier;
    strip->followbtnClick();
    heldkeys = Qt::NoModifier;
    strip->directionsbtnClick();
    ASSERT_EQ(window.maps.size(), 2u);
    EXPECT_EQ(window.maps[0].assets, QStringLiteral("<A-1><id>17</id><name>TRUCK 5</name></A-1>"));
    EXPECT_EQ(window.maps[0].orgid, korg);
    EXPECT_TRUE(window.maps[0].single);
    EXPECT_FALSE(window.maps[0].route);
    EXPECT_TRUE(window.maps[1].route);
}

TEST_F(InfoStrip, TripsOfTodayOrTheLastDay)
{
    // Berlin is never on UTC, so a day taken in UTC by mistake would give other limits than the
    // ones expected below.
    const QByteArray heldtz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    listshows(17);
    // With Ctrl the request covers the whole local day. The strip still uses the real clock for
    // this click, as does the expected date below.
    heldkeys = Qt::ControlModifier;
    strip->trackbtnClick();
    heldkeys = Qt::NoModifier;
    const TDateTime utcnow = 46100.25;
    // Fixed for the second click only, which asks for the 24 hours up to now: 46099.25 to
    // 46100.25.
    strip->fgmtnow = [utcnow] { return utcnow; };
    strip->trackbtnClick();
    ASSERT_EQ(window.movements.size(), 2u);
    const QTimeZone berlin("Europe/Berlin");
    const QDate today = QDateTime::currentDateTimeUtc().toTimeZone(berlin).date();
    // Local midnight and 23:59:59 are turned into UTC before packing, the form in which the
    // request carries its times.
    const auto packed = [](const QDateTime& dt) { return date2int(DateTimeToTDateTime(dt.toUTC())); };
    const auto& day = window.movements[0];
    EXPECT_EQ(day.caption, QStringLiteral("Asset Movements : TRUCK 5"));
    EXPECT_EQ(day.assets, QStringLiteral("<A0>17</A0>"));
    EXPECT_EQ(day.start, packed(QDateTime(today, QTime(0, 0), berlin)));
    EXPECT_EQ(day.end, packed(QDateTime(today, QTime(23, 59, 59), berlin)));
    EXPECT_TRUE(day.wholeday);
    const auto& last = window.movements[1];
    EXPECT_EQ(last.end, date2int(utcnow));
    EXPECT_EQ(last.start, date2int(utcnow - 1));
    EXPECT_FALSE(last.wholeday);
    // A null value means TZ was not set at all, which differs from set but empty, so it is removed
    // and not written back.
    if (heldtz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", heldtz);
    // The C library keeps the zone it has read until tzset is called again.
    tzset();
}

TEST_F(InfoStrip, ANoticeForTheShownFixRepaintsOnlyTimeAndAge)
{
    listshows(17);
    auipositionrecord r;
    r.assetid = 17;
    r.posvalid = r.posrecordvalid = true;
    r.posdate = date2int(GMTNow() - 0.01);
    r.status = QStringLiteral("03");
    r.posdescpopulated = true;
    r.posdesc = QStringLiteral("Dock Road");
    strip->populatepositioninfo(r);
    EXPECT_EQ(strip->locationlonglabel->text(), QStringLiteral("0.000000"));
    // A marker the strip would never write: if it survives, the coordinates were not repainted.
    strip->locationlonglabel->setText(QStringLiteral("marker"));
    // Tells when the cache holds this very fix; an update is not there at once, so the test waits
    // for it before firing the timer.
    const auto cached = [this](std::uint32_t posdate) {
        auipositionrecord c;
        return strip->positioncache->getpositionrecord(17, c) && c.posdate == posdate;
    };
    strip->positioncache->updatepositionrecord(17, r);
    VO_TRY_VERIFY(cached(r.posdate));
    // The cached date equals the one shown, so only time and age are refreshed.
    strip->TimeExpiredTimerTimer();
    EXPECT_EQ(strip->locationlonglabel->text(), QStringLiteral("marker"));
    EXPECT_FALSE(strip->locationtimelabel->text().isEmpty());
    // One step later counts as a new fix and repaints everything. The record's coordinates were
    // never set, hence 0.000000.
    r.posdate += 1;
    strip->positioncache->updatepositionrecord(17, r);
    VO_TRY_VERIFY(cached(r.posdate));
    strip->TimeExpiredTimerTimer();
    EXPECT_EQ(strip->locationlonglabel->text(), QStringLiteral("0.000000"));
}

// The main window makes the strip before the log-on makes the data module: the
// strip's own cache must still follow the shown asset's positions.
TEST_F(InfoStrip, PositionsReachAStripMadeBeforeTheDataModule)
{
    // The strip from SetUp was made with the data module present, so it is replaced by one made
    // while the global is null. The module is back before an asset is chosen.
    strip.reset();
    datasystem = nullptr;
    makestrip();
    datasystem = ds;
    listshows(17);
    ASSERT_EQ(strip->assetcaption->text(), QStringLiteral("TRUCK 5"));
    apositionrecord p;
    p.valid = true;
    p.date = GMTNow() - 0.001;
    p.longitude = 18.4;
    p.latitude = -33.9;
    p.speed = 40;
    p.statusbytes = QStringLiteral("03");
    // The position travels the full way, from the hub through the engine and the cache to the
    // label, which is why the wait below is longer.
    service.pushposition(addxmltag(addxmltag(QString(), QStringLiteral("POS-1"), QStringLiteral("11")),
                                   QStringLiteral("POS-2"), buildpositionstring(p)));
    VO_TRY_COMPARE_WITH_TIMEOUT(strip->locationlonglabel->text(), QStringLiteral("18.400000"), 10000);
    EXPECT_EQ(strip->locationlatlabel->text(), QStringLiteral("-33.900000"));
    EXPECT_NE(strip->locationtimelabel->text(), QStringLiteral("No Position"));
    EXPECT_FALSE(strip->locationdurationlabel->text().isEmpty());
    EXPECT_FALSE(strip->locationstatuslabel->text().isEmpty());
}

TEST_F(InfoStrip, VideoButtonsActOnTheShownAssetOnly)
{
    fakevideoparts parts;
    tassetvideobuttons* group = strip->videobuttons;
    // No asset is shown yet, so the click must not create a selection window.
    group->avbtnclick(strip->avlivebtn);
    EXPECT_EQ(parts.made, 0);
    listshows(17);
    group->avbtnclick(strip->avdownloadbtn);
    ASSERT_EQ(parts.made, 1);
    // In a row left of the button, four channels for this recorder.
    EXPECT_EQ(parts.last->forientation, avohorizontal);
    EXPECT_EQ(parts.last->fnochannels, 4);
    EXPECT_EQ(parts.last->fselecttype, avstavselect);
    // Closes the popup while the strip and its buttons still exist.
    group->selectcontainer()->closecontainer();
}

TEST(InfoStripRegistry, TheShellMakesTheStripThroughItsFactory)
{
    registerinfopanelframe();
    QWidget owner;
    std::unique_ptr<ashellpanel> panel = createshellpanel(spkinfopanel, &owner);
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->placeholder());
    auto* strip = dynamic_cast<Tinfopanelframe*>(panel.get());
    ASSERT_NE(strip, nullptr);
    // The main window's toggle reaches the strip through its interface and links the map there.
    auto* toggle = dynamic_cast<ainfostrippanel*>(panel.get());
    ASSERT_NE(toggle, nullptr);
    fakemap map;
    // Assigning here sets the strip's own link, so code that knows only the interface can connect
    // the map.
    toggle->factivemap = &map;
    EXPECT_EQ(strip->LinkedMap().get(), &map);
    // Unlinked while the map is still alive, before the panel is discarded.
    toggle->factivemap = nullptr;
    // An empty factory replaces the strip's, so the registration does not reach into later tests.
    registershellpanel(spkinfopanel, {});
    discardshellpanel(std::move(panel));
}

} // namespace
