// The side panel's search over its real local sources: the points of interest
// of a live tracking map's own map frame, the vehicles of that map's live group
// (tables and positions through the fake hub) and the map web service's fake.
#include "webpanel/googlemapfuncfrme.h"

#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "gis/mapfrme_webfixture.h"
#include "platform/debuglog/debuglog.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakeassets.h"
#include "support/fakehttp.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/qtwait.h"
#include "tracking/maptrackfrme.h"
#include "webpanel/googleplacefrme.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <mutex>

using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;

namespace {

// Shared by the vehicles, their live group and the ownerid of the points of interest.
constexpr std::uint32_t korg = 1111;
const char kLocalAutocomplete[] = "/maps/api/place/autocomplete/json";

// Builds a real panel on a real tracking map, with three vehicles and 25 points behind it and
// fakes in place of the hub and the web service. Tests type into the panel through search() and
// then read its rows, the map scripts collected in gm().scripts, the web requests and the log.
class LocalSearchTest : public mapframewebtest
{
protected:
    void SetUp() override
    {
        mapframewebtest::SetUp();
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        amapservicesettings s;
        s.host = QStringLiteral("127.0.0.1:%1").arg(web.port());
        s.authorityfile = web.authorityFile();
        setmapservicesettings(&s);
        vo::debuglog::setEnabled(true);
        // Entries may come from other threads, so the sink and waslogged() share loglock. Title
        // and details are joined by a blank, which lets a test look for either part.
        vo::debuglog::setExtraSink([this](const vo::debuglog::Entry& e) {
            std::lock_guard g(loglock);
            logged << e.title + QLatin1Char(' ') + e.details;
        });
        ASSERT_TRUE(session.open(hub, dir.path()));
        std::vector<tpackageasset> assets;
        // The blanks at the end are kept in the records; search() trims them from the names it
        // returns.
        const char* names[] = {"Truck 1 ", "Tanker 2 ", "Truck 3 "};
        for (std::uint32_t id = 1; id <= 3; ++id) {
            tpackageasset a;
            a.assetid = id;
            a.description = QLatin1String(names[id - 1]);
            a.orgid = korg;
            assets.push_back(a);
        }
        // The vehicles must be published before the group is registered below, as the wait there
        // needs the group's list to load.
        publishorgassets(side, assetservice, dir.filePath(QStringLiteral("server.db")), korg, assets);

        live = std::make_unique<Tmaptrackframe>(nullptr);
        live->resize(800, 600);
        Tmapframe* map = live->Map();
        map->setstartmaptype(mftgm);
        // The web map is marked active and ready by hand, so no page has to load before scripts
        // are taken.
        gm().factivated = true;
        gm().raiseready();
        // With the timer stopped, no timed refresh comes between a test's steps.
        map->gmrefreshtimer->stop();
        map->fliveextents = view;
        live->registerassetgroup(&sender, aotorg, korg, korg, true, {}, false);
        // Registering returns before the list is there. The group is looked up by the address of
        // sender, the same key it was registered with.
        VO_TRY_VERIFY(live->groupof(&sender) && live->groupof(&sender)->assetlistloaded);
        live->assetdisplayfocuschanged(&sender);
        for (std::uint32_t id = 1; id <= 3; ++id)
            push(id, 18.5 + id * 0.01);
        // Vehicle 3 is the last one pushed; the vehicles stand at longitudes 18.51, 18.52 and
        // 18.53.
        VO_TRY_VERIFY(session.ds->AssetTableManager->getassetposition(3).posrecordvalid);

        // 25 points of interest: "Truck Stop" and "Depot 01" to "Depot 24".
        QStringList points{QStringLiteral("Truck Stop")};
        // Two digits with a leading zero make the order by name the same as the order by number.
        for (int i = 1; i <= 24; ++i)
            points << QStringLiteral("Depot %1").arg(i, 2, 10, QLatin1Char('0'));
        pois = std::make_unique<tmaplayer>("POI");
        pois->addfield({"POINTNAME", vo::mapcanvas::fieldkind::text, 40, 0});
        pois->addfield({"ownerid", vo::mapcanvas::fieldkind::number, 10, 0});
        double x = 18.5;
        for (const QString& n : points) {
            auto* p = pois->createshape(shapetype::point);
            // x grows before it is used: Truck Stop, first in the list, gets 18.501 and Depot 24
            // gets 18.525.
            p->addpoint({x += 0.001, -33.95});
            p->setfield("POINTNAME", n);
            p->setfield("ownerid", int(korg));
        }
        // The map only borrows the layer, which the fixture owns; TearDown takes the pointer back.
        map->fpoieditlayer = pois.get();

        panel = std::make_unique<Tgooglemapfuncframe>(nullptr, &billing);
        panel->fownermap = map;
        // Drops what the setup itself sent, so that a test sees only the scripts of its own steps.
        gm().scripts.clear();
    }
    void TearDown() override
    {
        // Runs against the order of SetUp: the panel points at the map, so it goes first, and the
        // map lets go of the layer before it is destroyed itself. live can still be null here, as
        // TearDown also runs after an ASSERT has cut SetUp short.
        panel.reset();
        if (live)
            live->Map()->fpoieditlayer = nullptr;
        live.reset();
        session.close();
        vo::debuglog::setExtraSink({});
        setmapservicesettings(nullptr);
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
        mapframewebtest::TearDown();
    }
    void push(std::uint32_t assetid, double longitude)
    {
        apositionrecord p;
        p.valid = true;
        p.date = EncodeDateTime(QDate(2026, 7, 1), QTime(10, 15));
        p.longitude = longitude;
        p.latitude = -33.9;
        p.statusbytes = QStringLiteral("03");
        // The vehicle's id travels as hexadecimal text, next to the position packed into one
        // string.
        assetservice.pushposition(addxmltag(addxmltag(QString(), QStringLiteral("POS-1"), QString::number(assetid, 16)),
                                            QStringLiteral("POS-2"), buildpositionstring(p)));
    }
    // The names of the rows shown for a text, once the search has run.
    QStringList search(const QString& text)
    {
        panel->searchmapedit->setText(text);
        // The wait ends once the panel has taken up this text, so a text equal to the last one
        // returns at once with the rows already there. Web results are not waited for and may come
        // later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel->searchmapresultslist.lastsearchtext == text; }, 5000))
            << text.toStdString();
        QStringList out;
        for (Tgoogleplaceframe* row : panel->searchresults)
            out << row->placerecord().maintext.trimmed();
        return out;
    }
    int webrequests()
    {
        int n = 0;
        for (const QString& l : web.requestLines())
            n += l.contains(QLatin1String(kLocalAutocomplete)) ? 1 : 0;
        return n;
    }
    bool waslogged(const QString& part)
    {
        std::lock_guard g(loglock);
        for (const QString& l : std::as_const(logged))
            if (l.contains(part))
                return true;
        return false;
    }

    FakeHub hub;
    FakeSide side;
    FakeAssetService assetservice{hub};
    tassetdatasession session;
    FakeHttp web{true};
    agooglebillingobject billing{{}, 3600000};
    std::unique_ptr<Tmaptrackframe> live;
    std::unique_ptr<tmaplayer> pois;
    std::unique_ptr<Tgooglemapfuncframe> panel;
    // Only its address counts: it is the key under which the live group is registered, found and
    // focused.
    QObject sender;
    // Both are used by the log sink, which TearDown removes before these members are destroyed.
    std::mutex loglock;
    QStringList logged;
};

} // namespace

// Prefixes pick the sources as the operator types them; the web source answers
// only where it is asked, and its failure leaves the local results shown.
TEST_F(LocalSearchTest, PrefixesPickTheLocalSourcesAndAFailingWebServiceLeavesThemShown)
{
    const QStringList points = search(QStringLiteral("#p"));
    ASSERT_EQ(points.size(), 20);
    // The layer's first twenty, by name.
    EXPECT_EQ(points.front(), QStringLiteral("Depot 01"));
    EXPECT_EQ(points.back(), QStringLiteral("Truck Stop"));
    // The limit of twenty applies in the layer's order, which is Truck Stop, then Depot 01
    // upwards. That takes in Depot 19 and leaves out Depot 20; sorting by name afterwards moves
    // Truck Stop to the end.
    EXPECT_FALSE(points.contains(QStringLiteral("Depot 20")));
    EXPECT_EQ(webrequests(), 0);

    // Neither the prefix nor the word depends on case. Tanker 2 is a vehicle as well but lacks the
    // word.
    EXPECT_EQ(search(QStringLiteral("#V truck")), (QStringList{QStringLiteral("Truck 1"), QStringLiteral("Truck 3")}));
    for (Tgoogleplaceframe* row : panel->searchresults)
        EXPECT_EQ(row->placerecord().placetype, gmstasset);
    EXPECT_EQ(webrequests(), 0);

    // No prefix: points and vehicles merged by name, while the web service fails (404).
    EXPECT_EQ(search(QStringLiteral("truck")),
              (QStringList{QStringLiteral("Truck 1"), QStringLiteral("Truck 3"), QStringLiteral("Truck Stop")}));
    // The request goes out on its own after the local rows are shown, so it has to be waited for.
    VO_TRY_COMPARE(webrequests(), 1);
    VO_TRY_VERIFY(waslogged(QStringLiteral("Tgooglemapfuncframe.populateGoogleSearchList : ")));
    // Gives anything still queued by the failed request the chance to change the rows before they
    // are counted again.
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->searchresults.size(), 3u);
    EXPECT_EQ(panel->searchresults[2]->placerecord().placetype, gmstpoi);
}

// A vehicle row keeps its vehicle out of the web map's clusters while it is
// selected and follows its live position; a point of interest gets a marker.
TEST_F(LocalSearchTest, AVehicleRowUnclustersItsVehicleAndAPointGetsAMarker)
{
    // Clamping makes the counts comparable: with -1 taken as 0, one new subscription gives before
    // + 1.
    const auto subscriptions = [&] { return std::max(0, live->subscriptioncount(1)); }; // -1: none
    const int before = subscriptions();
    ASSERT_EQ(search(QStringLiteral("#v truck 1")), QStringList{QStringLiteral("Truck 1")});
    // Being listed is enough for the subscription; the row is selected only in the next step.
    EXPECT_EQ(subscriptions(), before + 1);
    panel->loadsearchobject(0);
    VO_TRY_VERIFY(!startingwith(gm().scripts, QStringLiteral("SetAssetCluster(")).isEmpty());
    EXPECT_TRUE(startingwith(gm().scripts, QStringLiteral("adddetailmarkers(")).isEmpty());
    const QString unclustered = startingwith(gm().scripts, QStringLiteral("SetAssetCluster(")).front();
    // The last argument is the cluster switch: 0 takes the vehicle out of the clusters, 1 further
    // down puts it back.
    EXPECT_TRUE(unclustered.endsWith(QStringLiteral(",0)"))) << unclustered.toStdString();

    // A live position moves the row's record.
    push(1, 18.6);
    // Compared exactly, so the longitude must survive its way through the position string
    // unchanged.
    VO_TRY_VERIFY(panel->searchresults[0]->placerecord().location.x == 18.6);

    // Another search frees the row and its subscription, and lets the vehicle cluster again.
    gm().scripts.clear();
    ASSERT_EQ(search(QStringLiteral("#p stop")), QStringList{QStringLiteral("Truck Stop")});
    EXPECT_EQ(subscriptions(), before);
    const QStringList clusters = startingwith(gm().scripts, QStringLiteral("SetAssetCluster("));
    ASSERT_EQ(clusters.size(), 1);
    EXPECT_TRUE(clusters.front().endsWith(QStringLiteral(",1)")));
    // The marker carries longitude before latitude, each with five decimals: 18.501 becomes
    // 18.50100.
    panel->loadsearchobject(0);
    VO_TRY_VERIFY(!startingwith(gm().scripts, QStringLiteral("adddetailmarkers(")).isEmpty());
    EXPECT_EQ(startingwith(gm().scripts, QStringLiteral("adddetailmarkers(")).front(),
              QStringLiteral("adddetailmarkers([[0,18.50100,-33.95000,'Truck Stop']],'places.png')"));
}
