/*
 * Gives each panel test a temporary directory, a user profile, a notify bus and an open data
 * session, and takes them down again in TearDown. A test calls servepackage first, so that the
 * fake service has an answer ready, then makes its panel and binds it. What the panel sends out is
 * read back from two records: the call lists of the fake map and the id and text pairs of the bus,
 * which a lock guards because the callback fills them.
 */
#pragma once
// The asset panels against the fake hub: a real engine logged on, the data
// module and its asset table manager, requestor packages served by the fake
// asset service, a bus recorder on the information strip's receiver kind and a
// map that records what the panels tell it.

#include "assets/assetlistfrme.h"
#include "assets/assetmanagefrme.h"
#include "comms/commsobject_engine.h"
#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "data/systemnotify.h"
#include "demohub/assetservice.h"
#include "platform/paths/apppaths.h"
#include "platform/sysinfo/sysroot.h"
#include "support/fakeassets.h"
#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/hubsession.h"
#include "support/qtwait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

// The map an asset panel drives, recording what it is told in one call list.
class tpanelfakemap : public amaptrackpanel
{
public:
    // Only the owner, the ids and the forced flag of a call are kept. The ids are a copy, while
    // owner stays a plain pointer that must not be followed once the panel is gone.
    struct registration
    {
        QObject* owner;
        QList<std::uint32_t> ids;
        bool forced;
    };
    QWidget view;
    std::vector<registration> registrations;
    int focuschanges = 0, removed = 0;
    std::uint32_t followed = 0;
    // "zoom <id> follow|nofollow" and "focus <id>" in call order.
    QStringList calls;

    QWidget* widget() override { return &view; }
    void setcanfloat(bool) override {}
    void setfloatingform(bool) override {}
    void registermonitorasset(const QString&, std::uint32_t, bool) override {}
    void SetMapAsOwner() override {}
    void FocusOnMap() override {}
    std::uint32_t getfocusedasset() override { return followed; }
    void triggerassetroute(std::uint32_t, const QString&) override {}
    void registerassetgroup(QObject* owner, aassetownertypes, std::uint32_t, std::uint32_t, bool,
                            const QList<std::uint32_t>& ids, bool forced) override
    {
        registrations.push_back({owner, ids, forced});
    }
    // Leaves registrations as it is, so the size of that list counts the registrations ever made,
    // not the groups still present.
    void removeassetgroup(QObject*) override { ++removed; }
    void assetdisplayfocuschanged(QObject*) override { ++focuschanges; }
    void zoomtomultimapasset(QObject*, std::uint32_t id, bool follow) override
    {
        calls << QStringLiteral("zoom %1 %2").arg(id).arg(follow ? QStringLiteral("follow") : QStringLiteral("nofollow"));
    }
    void setfocusedasset(std::uint32_t id) override
    {
        followed = id;
        calls << QStringLiteral("focus %1").arg(id);
    }
};

class AssetPanelFixture : public ::testing::Test
{
protected:
    static constexpr std::uint32_t korg = 1111;
    static constexpr std::uint32_t kprofile = 3333;
    static constexpr std::uint32_t kuser = 4444;

    // The order of the members counts: service takes hub in its initialiser, ds and engine refer
    // into session, and dir, declared first, is destroyed last.
    QTemporaryDir dir;
    FakeHub hub;
    FakeSide side;
    FakeAssetService service{hub};
    auserprofileobject profile;
    auserprofileobject* heldprofile = nullptr;
    // The data module, its engine and asset table manager.
    tassetdatasession session;
    std::unique_ptr<Tdatasystem>& ds = session.ds;
    std::unique_ptr<TClientCommsEngine>& engine = session.engine;
    std::unique_ptr<asystemnotifyobject> bus;
    // These two ints serve by their addresses, as the owner keys of the two receivers.
    int busreceiver = 0;
    int mapholder = 0;
    std::mutex buslock;
    std::vector<std::pair<int, QString>> busmessages;
    tpanelfakemap map;

    void SetUp() override
    {
        vo::paths::setRoot(dir.path());
        vo::sysinfo::setRoot(dir.path());
        heldprofile = userprofile;
        userprofile = &profile;
        bus = std::make_unique<asystemnotifyobject>();
        SystemNotifyEngine = bus.get();
        for (auto [owner, kind] : {std::pair{&busreceiver, snrtinfopanel}, std::pair{&mapholder, snrtmapholder}})
            bus->registernotifyowner(
                owner,
                [this](asystemnotifymsgid id, const QString& data) {
                    std::lock_guard g(buslock);
                    busmessages.push_back({int(id), data});
                },
                0, kind);
        // Stands last because a fatal failure leaves SetUp at once. TearDown still runs then and
        // finds the profile, roots and bus already set.
        ASSERT_TRUE(session.open(hub, dir.path()));
    }

    void TearDown() override
    {
        // Panels send bus messages while they are destroyed, so they go while session and bus
        // still exist. The global bus pointer is cleared before the bus object is deleted, so it
        // never points at a dead one.
        destroypanels();
        session.close();
        SystemNotifyEngine = nullptr;
        bus.reset();
        userprofile = heldprofile;
        vo::sysinfo::setRoot(QString());
        vo::paths::setRoot(QString());
    }
    // The panels go before the data module.
    virtual void destroypanels() {}

    // The requestor's package of count assets named "Asset 001".. (stored in
    // reverse order), every odd one with a recorder, and group 5 of 1, 2, 3.
    void servepackage(int type, std::uint32_t id, int count, const tpackagegridtables& grid = {},
                      const QString& profiledata = QString(), const QString& file = QString())
    {
        std::vector<tpackageasset> assets;
        // Counting down and padding the description with blanks makes sorting and trimming
        // visible: a grid that shows "Asset 001" in row 0 has done both. Asset 3 gets device 503
        // and recorder 903, asset 2 device 502 and no recorder.
        for (int i = count; i >= 1; --i) {
            tpackageasset a;
            a.assetid = std::uint32_t(i);
            a.description = QStringLiteral("Asset %1  ").arg(i, 3, 10, QLatin1Char('0'));
            a.orgid = korg;
            a.regno = QStringLiteral("CA %1").arg(1000 + i);
            a.device = 500 + std::uint32_t(i);
            a.devtype = 2;
            a.videodevice = i % 2 ? 900 + std::uint32_t(i) : 0;
            a.videodevtype = i % 2 ? 8 : 0;
            assets.push_back(a);
        }
        std::vector<tpackagegroup> groups{{5, 0, korg, QStringLiteral("North Depot "), {1, 2, 3}}};
        // The prefix comes from the table manager's own rule, so the tables in the package carry
        // the names the manager will look for.
        const QString prefix = aassettablemanager::tableprefixof(aassetownertypes(type), id);
        const QString name = file.isEmpty() ? QStringLiteral("assets%1-%2.zip").arg(type).arg(id) : file;
        side.setFile(name, assetservice::requestorpackage(dir.filePath(QStringLiteral("server.db")), prefix, assets,
                                                          groups, profiledata, grid));
        service.setPackage(type, id, side.address(), name);
    }

    // Counts what arrived since SetUp or the last clearbus, for both receivers together. Messages
    // can arrive late, so tests poll this instead of reading it once.
    int buscount(int id)
    {
        std::lock_guard g(buslock);
        return int(std::count_if(busmessages.begin(), busmessages.end(), [id](const auto& m) { return m.first == id; }));
    }
    QStringList busdata(int id)
    {
        std::lock_guard g(buslock);
        QStringList out;
        for (const auto& m : busmessages)
            if (m.first == id)
                out << m.second;
        return out;
    }
    void clearbus()
    {
        std::lock_guard g(buslock);
        busmessages.clear();
    }
};
