// The smaller controls of the video panel on the operator's road, each on a
// panel playing real video from the test video server: the replay buttons'
// glyphs, the linked map closed with the panel, the docked map's caption,
// replay positions reaching the map on the main thread, and the buffer size
// kept in the time display of limited live.
#include "video/viewing/vroadfixture.h"
#include "video/viewing/vtpanelfixture.h"

#include "data/globals.h"
#include "data/systemnotify.h"

#include <QLabel>
#include <QRegularExpression>
#include <QThread>
#include <QToolButton>

#include <atomic>
#include <thread>

using namespace vroad;

namespace {

// A map that records what the panel asks of it and on which thread.
class vrmap : public QWidget, public amaptrackpanel
{
public:
    QWidget* widget() override { return this; }
    void setcanfloat(bool) override {}
    void setfloatingform(bool) override {}
    void registermonitorasset(const QString&, std::uint32_t, bool) override {}
    void SetMapAsOwner() override {}
    void FocusOnMap() override {}
    std::uint32_t getfocusedasset() override { return 0; }
    void triggerassetroute(std::uint32_t, const QString&) override {}
    void closemap() override { ++closes; }
    void replaypositionreceived(areplayassettype, std::uint32_t, const QString& record) override
    {
        positions << record;
        threads.push_back(QThread::currentThread());
    }
    int closes = 0;
    QStringList positions;
    std::vector<QThread*> threads;
};

// The main window's map launcher: a docked map is a dock panel holding the
// map, as the main window makes it.
class vrwindow : public vtfx::window
{
public:
    std::vector<QPointer<adockpanel>> docks;
    QPointer<vrmap> map;
    amaptrackpanel* loadnewmap(bool, bool) override
    {
        auto* dock = new adockpanel;
        dock->setWindowTitle(QStringLiteral("New Map"));
        auto* m = new vrmap;
        dock->setWidget(m);
        docks.emplace_back(dock);
        map = m;
        return m;
    }
    ~vrwindow() override
    {
        for (auto& d : docks)
            delete d.data();
    }
};

std::uint32_t vrpacked(qint64 ms)
{
    return demopackeddate(ms);
}

// A replay panel of a minute the ring holds.
void vrreplay(road& r, livepanel& p, std::uint8_t channel)
{
    const qint64 now = r.ring0 + (QDateTime::currentMSecsSinceEpoch() - r.wall0) * r.pace;
    p.f->setrequesttype(vcrvelmorareplay);
    p.f->setchannel(channel);
    p.f->setstarttime(vrpacked(now - 10 * 60 * 1000));
    p.f->setendtime(vrpacked(now - 9 * 60 * 1000));
}

} // namespace

TEST(VideoPanelRoadControls, AReplayOpenedWithForcedSDTakesTheFirstPressAndTheChannelShowsItsGlyph)
{
    road r;
    livepanel p(r, vcrlivevideo);
    vrreplay(r, p, 3);
    p.f->setforcedSD(true);
    p.f->show();
    p.f->start();
    ASSERT_TRUE(picturemoves(*p.f));
    EXPECT_EQ(p.f->replaychannelbtn->property("glyph").toInt(), 2);
    EXPECT_EQ(p.f->replayforcedsdbtn->property("glyph").toInt(), 12);

    // The replay selection, then one press of "Force Video from SD" clears it.
    p.click(p.f->replaydownbtn);
    ASSERT_TRUE(p.f->replaypanel->isVisible());
    p.click(p.f->replayforcedsdbtn);
    EXPECT_FALSE(p.f->replayforcedSD());
    EXPECT_EQ(p.f->replayforcedsdbtn->property("glyph").toInt(), 11);

    // The channel set from outside shows on the replay channel button too;
    // a six-channel recorder's channel 5 has its own glyph.
    p.f->setchannel(2);
    EXPECT_EQ(p.f->replaychannelbtn->property("glyph").toInt(), 1);
    p.f->fdevicetype = dtvelmoraR7410;
    p.f->setchannel(5);
    EXPECT_EQ(p.f->replaychannelbtn->property("glyph").toInt(), 14);
}

TEST(VideoPanelRoadControls, ShowOnMapCaptionsTheDockAndTheDestroyedPanelClosesItsMap)
{
    road r;
    vrwindow mainwindow;
    livepanel p(r, vcrlivevideo);
    p.f->frequestownertype = 1;
    p.f->frequestownerid = 33;
    p.f->show();
    p.f->start();
    ASSERT_TRUE(picturemoves(*p.f));
    p.click(p.f->showonmapbtn);
    ASSERT_NE(mainwindow.map, nullptr);
    ASSERT_EQ(p.f->linkedmap(), mainwindow.map.data());
    EXPECT_EQ(mainwindow.docks.back()->windowTitle(), QLatin1String("Live Video Bus 7"));
    QPointer<vrmap> map = mainwindow.map;
    delete p.f.data();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->closes, 1);
}

TEST(VideoPanelRoadControls, ReplayPositionsReachTheMapOnTheMainThreadAndNotAfterItClosed)
{
    road r;
    vrwindow mainwindow;
    livepanel p(r, vcrlivevideo);
    vrreplay(r, p, 1);
    p.f->show();
    p.f->start();
    ASSERT_TRUE(picturemoves(*p.f));
    p.click(p.f->showonmapbtn);
    ASSERT_NE(mainwindow.map, nullptr);
    EXPECT_EQ(mainwindow.docks.back()->windowTitle(), QLatin1String("Video Replay Bus 7"));
    zqvideostreamobj* stream = p.f->streamobject();
    ASSERT_TRUE(bool(stream->ReplayPositionRXProc));

    // The stream hands positions over on its player's thread.
    std::thread([stream] { stream->ReplayPositionRXProc(1, 7, QStringLiteral("first")); }).join();
    VO_TRY_COMPARE(mainwindow.map->positions, QStringList{QStringLiteral("first")});
    EXPECT_EQ(mainwindow.map->threads.front(), QThread::currentThread());

    // A map gone before its position came is left alone.
    std::thread([stream] { stream->ReplayPositionRXProc(1, 7, QStringLiteral("second")); }).join();
    for (auto& d : mainwindow.docks)
        delete d.data();
    ASSERT_EQ(mainwindow.map, nullptr);
    bool settled = false;
    QTimer::singleShot(0, [&] { settled = true; });
    VO_TRY_VERIFY(settled);
}

// The player hands replay positions over on its own thread, and goes on
// doing so while the map closes on the main thread and the panel lets go of
// the procedure it gave the stream.
TEST(VideoPanelRoadControls, AMapClosingWhilePositionsComeIsLetGoOfSafely)
{
    asystemnotifyobject bus;
    struct busset
    {
        explicit busset(asystemnotifyobject* b) { SystemNotifyEngine = b; }
        ~busset() { SystemNotifyEngine = nullptr; }
    } busheld(&bus);
    {
        road r;
        vrwindow mainwindow;
        livepanel p(r, vcrlivevideo);
        vrreplay(r, p, 1);
        p.f->show();
        p.f->start();
        ASSERT_TRUE(picturemoves(*p.f));
        p.click(p.f->showonmapbtn);
        ASSERT_NE(mainwindow.map, nullptr);
        zqvideostreamobj* stream = p.f->streamobject();
        ASSERT_TRUE(bool(stream->ReplayPositionRXProc));

        std::atomic<bool> done{false};
        std::atomic<int> handed{0};
        std::thread player([&] {
            while (!done) {
                // As the stream does with a position of a GPS frame.
                if (stream->ReplayPositionRXProc) {
                    stream->ReplayPositionRXProc(1, 7, QStringLiteral("moving"));
                    ++handed;
                }
            }
        });
        struct joiner
        {
            std::atomic<bool>& done;
            std::thread& t;
            ~joiner()
            {
                done = true;
                t.join();
            }
        } joined{done, player};
        VO_TRY_VERIFY(!mainwindow.map->positions.isEmpty());
        // The map tells that it closed; the panel unlinks it and clears the
        // procedure while the player calls it.
        bus.sendnotifymsg(nullptr, snrtall, snmidmapclosed, QStringLiteral("00000000"));
        VO_TRY_VERIFY(p.f->linkedmap() == nullptr);
        EXPECT_FALSE(bool(stream->ReplayPositionRXProc));
        EXPECT_GT(handed.load(), 0);
    }
}

TEST(VideoPanelRoadControls, LimitedLiveKeepsTheBufferSizeInTheTimeDisplay)
{
    // The ring's clock at four times the wall clock: a key frame of the
    // 10-second interval every two and a half seconds.
    road r(4);
    livepanel p(r, vcrlimitedlive);
    p.f->fImageEngine = r.imageengine();
    p.f->show();
    p.f->start();
    ASSERT_TRUE(p.f->Playing());
    VO_TRY_VERIFY_WITH_TIMEOUT(!p.f->ImagesList().empty(), 30000);
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(time.match(p.f->videotimepanel->text()).hasMatch()) << p.f->videotimepanel->text().toStdString();

    // A double click on the time display: the buffer's size instead of the time.
    QTest::mouseDClick(p.f->videotimepanel, Qt::LeftButton);
    ASSERT_EQ(p.f->videotimepaneltag(), 1);
    const std::size_t images = p.f->ImagesList().size();
    VO_TRY_VERIFY_WITH_TIMEOUT(p.f->ImagesList().size() > images, 30000);
    const QString shown = p.f->videotimepanel->text();
    EXPECT_FALSE(time.match(shown).hasMatch()) << shown.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d\\d\\d(K|MB|GB)?$")).match(shown).hasMatch())
        << shown.toStdString();
}

TEST(VideoPanelRoadControls, APausedReplayShowsItsSingleFrameStepsWithNoStillOverThem)
{
    road r;
    livepanel p(r, vcrlivevideo);
    vrreplay(r, p, 1);
    p.f->show();
    p.f->start();
    ASSERT_TRUE(picturemoves(*p.f));
    p.click(p.f->playbtn);
    ASSERT_FALSE(p.f->Playing());
    EXPECT_TRUE(p.f->backgroundimage->isHidden());
    avideosurface* s = p.f->videodisplaypanel;
    const QImage paused = s->grab().toImage();

    // Ctrl with play: one frame forward, drawn where the operator looks.
    // The replay arrives as it is recorded, so the reader waits at the end
    // of the data and the next key frame a step shows is up to a second
    // away: each step waits for it. Two steps in a row, as an operator
    // steps: the second finds no key frame buffered ahead.
    setkeyboardshiftstatesource([] { return Qt::KeyboardModifiers(Qt::ControlModifier); });
    struct ctrlheld
    {
        ~ctrlheld() { setkeyboardshiftstatesource(nullptr); }
    } released;
    QImage before = paused;
    for (int step = 1; step <= 2; ++step) {
        SCOPED_TRACE(step);
        p.click(p.f->playbtn);
        EXPECT_FALSE(p.f->Playing());
        ASSERT_TRUE(delivered(s, 1));
        const QImage shown = s->grab().toImage();
        EXPECT_NE(shown, before);
        EXPECT_TRUE(p.f->backgroundimage->isHidden());
        before = shown;
    }
}
