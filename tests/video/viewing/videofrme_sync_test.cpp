// Synchronised video panels on a real notification bus: play and pause
// follow within a group and are not echoed back, panels in other states or
// without a code stay, "Sync Videos" lines every panel up, replay closes go
// to the asset's own replay only, and map closes unlink only their panels.
#include "vtpanelfixture.h"

#include "support/videofixtures.h"

#include "data/nvnetfunc.h"
#include "video/engine/videofunc_stream.h"

#include <mutex>

#include <gtest/gtest.h>

using namespace vtfx;

namespace {

const std::uint32_t vsstart = utc(2026, 3, 4, 10, 0, 0);
const std::uint32_t vsend = utc(2026, 3, 4, 10, 5, 0);

// Sees every message sent to the video panels, and a marker that tells that
// everything sent before it has been delivered.
struct vsspy
{
    std::mutex lock;
    std::vector<std::pair<int, QString>> seen;
    int marks = 0;
    asystemnotifyobject& fbus;
    explicit vsspy(asystemnotifyobject& bus) : fbus(bus)
    {
        bus.registernotifyowner(
            this,
            [this](asystemnotifymsgid id, const QString& data) {
                std::lock_guard g(lock);
                if (id == snmidgeneric)
                    ++marks;
                else
                    seen.emplace_back(int(id), data);
            },
            0, snrtvideoframe);
    }
    ~vsspy() { fbus.deregisternotifyowner(this); }
    int count(int id)
    {
        std::lock_guard g(lock);
        return int(std::count_if(seen.begin(), seen.end(), [id](const auto& m) { return m.first == id; }));
    }
    // Waits until the bus has delivered what was sent so far, and the panels
    // have run what they queued.
    void settle(asystemnotifyobject& bus)
    {
        const int before = [this] {
            std::lock_guard g(lock);
            return marks;
        }();
        bus.sendnotifymsg(nullptr, snrtvideoframe, snmidgeneric, QString());
        VO_TRY_VERIFY([&] {
            std::lock_guard g(lock);
            return marks > before;
        }());
        QCoreApplication::processEvents();
    }
};

std::unique_ptr<panel> vsreplay(FakeVideoServer& server, std::uint32_t code, std::uint32_t asset = 7)
{
    auto p = std::make_unique<panel>(vcrvelmorareplay, server.hosts(), server.port(), asset);
    p->f.setstarttime(vsstart);
    p->f.setendtime(vsend);
    p->f.SyncVideoCode = code;
    p->f.start();
    p->later(1000);
    return p;
}

} // namespace

TEST(VideoPanelSync, PausingOnePausesItsGroupWithoutAnEcho)
{
    world w;
    FakeVideoServer server;
    vsspy spy(*w.bus);
    auto a = vsreplay(server, 55), b = vsreplay(server, 55);
    ASSERT_TRUE(a->f.Playing());
    ASSERT_TRUE(b->f.Playing());
    spy.settle(*w.bus);
    const int before = spy.count(snmidvideosyncplaychange); // the starts
    a->f.playbtnClick(a->f.playbtn);
    EXPECT_FALSE(a->f.Playing());
    VO_TRY_VERIFY(!b->f.Playing());
    EXPECT_EQ(b->f.PlayStopReason(), psrbutton);
    spy.settle(*w.bus);
    EXPECT_EQ(spy.count(snmidvideosyncplaychange), before + 1);
}

TEST(VideoPanelSync, OtherStatesAndPanelsWithoutACodeStayWhereTheyAre)
{
    world w;
    FakeVideoServer server;
    vsspy spy(*w.bus);
    auto a = vsreplay(server, 55), paused = vsreplay(server, 0), nocode = vsreplay(server, 0);
    paused->f.playbtnClick(paused->f.playbtn);
    ASSERT_FALSE(paused->f.Playing());
    paused->f.SyncVideoCode = 55;
    player* np = nocode->p();
    // Play, speed, a jump and a click of the group reach no panel without a code.
    a->f.playbtnClick(a->f.playbtn);
    a->p()->speed = 0;
    a->f.playspeedbtnClick();
    a->f.videopanelClick();
    spy.settle(*w.bus);
    EXPECT_FALSE(paused->f.Playing());
    w.bus->sendnotifymsg(nullptr, snrtvideoframe, snmidvideosyncposchange,
                         QStringLiteral("<syncno>55</syncno><date>%1</date>").arg(plus(vsstart, 100)));
    spy.settle(*w.bus);
    EXPECT_TRUE(nocode->f.Playing());
    EXPECT_EQ(np->speed, 0);
    EXPECT_TRUE(np->jumps.empty());
    // The paused one of the group follows the speed and the jump.
    EXPECT_EQ(paused->p()->speed, 300);
    EXPECT_EQ(paused->p()->jumps, std::vector<std::uint32_t>{100});
    // A code that is no number is refused and logged; nothing follows.
    w.bus->sendnotifymsg(nullptr, snrtvideoframe, snmidvideosyncplayspeed,
                         QStringLiteral("<syncno>55x</syncno><speed>500</speed>"));
    spy.settle(*w.bus);
    EXPECT_EQ(paused->p()->speed, 300);
}

TEST(VideoPanelSync, SyncVideosWithoutADownloadMovesEveryPanelWithAPlayer)
{
    world w;
    FakeVideoServer server;
    vsspy spy(*w.bus);
    auto origin = vsreplay(server, 0), other = vsreplay(server, 0);
    other->f.Replayref = 9;
    panel live(vcrlivevideo, server.hosts(), server.port());
    live.f.start();
    origin->p()->lastplay = int2date(plus(vsstart, 60));
    origin->f.SyncVideosmenuClick();
    ASSERT_NE(origin->f.SyncVideoCode, 0u);
    spy.settle(*w.bus);
    EXPECT_EQ(other->f.SyncVideoCode, origin->f.SyncVideoCode);
    EXPECT_EQ(other->p()->jumps, std::vector<std::uint32_t>{61});
    // A live panel takes the code and keeps its picture.
    EXPECT_EQ(live.f.SyncVideoCode, origin->f.SyncVideoCode);
    EXPECT_TRUE(live.f.Playing());
    EXPECT_EQ(spy.count(snmidvideosyncposchange), 0);
}

TEST(VideoPanelSync, ReplayCloseReachesOnlyTheAssetsReplayAndWaitsForADownloadRequest)
{
    world w;
    window mainwindow;
    FakeVideoServer server;
    vsspy spy(*w.bus);
    auto a = vsreplay(server, 0, 7), b = vsreplay(server, 0, 8);
    int closeda = 0, closedb = 0;
    a->f.CloseProc = [&](Tvideoframe*) { ++closeda; };
    b->f.CloseProc = [&](Tvideoframe*) { ++closedb; };
    // While a's download request is asked, the close is ignored.
    mainwindow.ondownload = [&] {
        w.bus->sendnotifymsg(nullptr, snrtall, snmidclosevideoreplay, QStringLiteral("00000007"));
        spy.settle(*w.bus);
        return false;
    };
    a->f.servervideodownloadmenuClick();
    ASSERT_EQ(mainwindow.downloads.size(), 1u);
    QCoreApplication::processEvents();
    EXPECT_EQ(closeda, 0);

    w.bus->sendnotifymsg(nullptr, snrtall, snmidclosevideoreplay, QStringLiteral("00000007"));
    spy.settle(*w.bus);
    VO_TRY_COMPARE(closeda, 1);
    EXPECT_EQ(closedb, 0);
}

namespace {

// A map that only tells its reference.
class vsmap : public QWidget, public amaptrackpanel
{
public:
    explicit vsmap(std::uint32_t id) : fid(id) {}
    QWidget* widget() override { return this; }
    void setcanfloat(bool) override {}
    void setfloatingform(bool) override {}
    void registermonitorasset(const QString&, std::uint32_t, bool) override {}
    void SetMapAsOwner() override {}
    void FocusOnMap() override {}
    std::uint32_t getfocusedasset() override { return 0; }
    void triggerassetroute(std::uint32_t, const QString&) override {}
    std::uint32_t panelidentity() const override { return fid; }
    int replaymarkers = 0;
    void addreplayassetobject(areplayassettype, std::uint32_t, std::int32_t, bool, const QString&,
                              const apositionrecord&) override
    {
        ++replaymarkers;
    }

private:
    std::uint32_t fid;
};

class vsmapwindow : public window
{
public:
    std::vector<std::unique_ptr<vsmap>> opened;
    amaptrackpanel* loadnewmap(bool, bool) override
    {
        opened.push_back(std::make_unique<vsmap>(0x100 + std::uint32_t(opened.size())));
        return opened.back().get();
    }
};

} // namespace

TEST(VideoPanelSync, ClosingOneMapUnlinksOnlyThePanelsLinkedToIt)
{
    world w;
    vsmapwindow mainwindow;
    FakeVideoServer server;
    vsspy spy(*w.bus);
    auto a = vsreplay(server, 0), b = vsreplay(server, 0);
    a->f.showonmapbtnClick();
    b->f.showonmapbtnClick();
    ASSERT_EQ(mainwindow.opened.size(), 2u);
    EXPECT_EQ(mainwindow.opened[0]->replaymarkers, 1);
    ASSERT_NE(a->f.linkedmap(), nullptr);
    EXPECT_TRUE(bool(a->f.streamobject()->ReplayPositionRXProc));
    w.bus->sendnotifymsg(nullptr, snrtall, snmidmapclosed, QStringLiteral("00000100"));
    spy.settle(*w.bus);
    EXPECT_EQ(a->f.linkedmap(), nullptr);
    EXPECT_FALSE(bool(a->f.streamobject()->ReplayPositionRXProc));
    EXPECT_EQ(b->f.linkedmap(), mainwindow.opened[1].get());
    EXPECT_TRUE(bool(b->f.streamobject()->ReplayPositionRXProc));
}
