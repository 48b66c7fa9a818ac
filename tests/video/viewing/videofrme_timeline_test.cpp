// The video panel's position bar and replay selection: the hover time, jumps
// and the refusals around them, the play speed steps, the 30-second step
// back reaching the video server, span jumps that add up, and "Reset Play".
#include "vtpanelfixture.h"

#include "support/videofixtures.h"

#include "data/nvnetfunc.h"
#include "shell/floatingfrm.h"
#include "video/engine/videofunc_stream.h"
#include "video/engine/videosurface.h"
#include "video/viewing/videopositionbar.h"

#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vtfx;

namespace {

// The span is 300 seconds long, and the tests state their expected times as seconds after vtstart.
const std::uint32_t vtstart = utc(2026, 3, 4, 10, 0, 0);
const std::uint32_t vtend = utc(2026, 3, 4, 10, 5, 0);

// A replay of 10:00:00 to 10:05:00 UTC granted by the server, so that its
// requests and frames pass.
struct vtreplay
{
    // Members are destroyed in reverse order, so the panel is gone before the server it connects
    // to.
    world w;
    FakeVideoServer server;
    std::unique_ptr<panel> p;
    // Returns with one (4, 2) request already on record, so a test that causes another waits for a
    // count of two and reads the last one.
    vtreplay()
    {
        p = std::make_unique<panel>(vcrvelmorareplay, server.hosts(), server.port());
        p->f.setstarttime(vtstart);
        p->f.setendtime(vtend);
        // With 301 pixels, one for each second counting both ends, a mouse x equals the seconds
        // after vtstart.
        p->f.videoposition->resize(301, 12);
        p->f.start();
        // The order matters: the (4, 0) request must have arrived before the envelope answers it,
        // and the (4, 2) request is awaited only after that answer.
        [this] {
            VO_TRY_COMPARE(server.requestsof(4, 0).size(), std::size_t(1));
            server.sendenvelope(0, doraz_Velmora_ClientCTS, QByteArray());
            VO_TRY_COMPARE(server.requestsof(4, 2).size(), std::size_t(1));
        }();
    }
    QString time() const { return p->f.videotimepanel->text(); }
};

} // namespace

TEST(VideoPanelTimeline, HoverShowsTheTimeUnderTheMouseAndAQuickReturnShowsItAtOnce)
{
    // Berlin is an hour ahead of UTC in early March, so the panel's text reads 11:00:00 for
    // vtstart while skiptodatepacked() stays in UTC.
    zone z("Europe/Berlin");
    vtreplay r;
    Tvideoframe& f = r.p->f;
    f.videopositionMouseEnter();
    f.videopositionMouseMove(0); // within 500 ms of entering: nothing yet
    EXPECT_EQ(f.skiptodatepacked(), 0u);
    // Called by hand in place of waiting; it takes up the position 0 that the early move left
    // behind.
    f.bufferpositiontimerTimer(); // the 600 ms timer
    EXPECT_EQ(f.skiptodatepacked(), vtstart);
    EXPECT_EQ(r.time(), QLatin1String("11:00:00"));
    EXPECT_TRUE(f.delaytimedisplay->isActive());

    f.videopositionMouseLeave();
    EXPECT_FALSE(f.delaytimedisplay->isActive());
    // 900 ms away is still under the second that counts as a quick return, so the next move needs
    // no timer call.
    r.p->later(900);
    f.videopositionMouseEnter();
    f.videopositionMouseMove(150); // 150 / 301 of 301 seconds
    EXPECT_EQ(f.skiptodatepacked(), plus(vtstart, 150));
    EXPECT_EQ(r.time(), QLatin1String("11:02:30"));

    // Away for longer than a second: the first move waits again.
    f.videopositionMouseLeave();
    r.p->later(1500);
    f.videopositionMouseEnter();
    f.videopositionMouseMove(30);
    // Still the value of the earlier hover: the move to 30 has not been taken up.
    EXPECT_EQ(f.skiptodatepacked(), plus(vtstart, 150));
}

TEST(VideoPanelTimeline, JumpsSkipThePlayingSecondAndTheEndOfAFinishedStream)
{
    vtreplay r;
    Tvideoframe& f = r.p->f;
    player* pl = r.p->p();
    ASSERT_NE(pl, nullptr);
    // Playback stands at 10:00:10, which makes second 11 the one the bar treats as playing.
    pl->lastplay = int2date(plus(vtstart, 10));
    // The second that is playing (the bar counts it as played + 1).
    f.skipvideoposition(plus(vtstart, 11));
    EXPECT_TRUE(pl->jumps.empty());
    f.skipvideoposition(plus(vtstart, 100));
    // Jumps are recorded as seconds from the start of the span, not as packed dates.
    EXPECT_EQ(pl->jumps, std::vector<std::uint32_t>{100});
    EXPECT_TRUE(pl->resetpending);
    EXPECT_EQ(f.videoposition->Level1Perc(), 33); // 100 / 301

    // Frames up to 10:00:20 arrived and the data ended.
    sendreplayframes(r.server, vtstart, {0, 10, 20});
    zqvideostreamobj* s = f.streamobject();
    // The last frame's time has to be in before EOF_ is set by hand, because the refusals that
    // follow depend on where the data ended.
    VO_TRY_COMPARE(date2int(s->LastFrameTime().Date), plus(vtstart, 20));
    s->EOF_ = true;
    // Second 200 lies past the last frame and second 20 is the last frame itself, so the count of
    // jumps stays at one. Second 5 lies before it and is accepted, even though it is earlier than
    // the playing second.
    f.skipvideoposition(plus(vtstart, 200));
    f.skipvideoposition(plus(vtstart, 20));
    EXPECT_EQ(pl->jumps.size(), 1u);
    f.skipvideoposition(plus(vtstart, 5));
    EXPECT_EQ(pl->jumps, (std::vector<std::uint32_t>{100, 5}));
}

TEST(VideoPanelTimeline, PlaySpeedStepsWithCtrlAndAPlainClickTogglesOff)
{
    vtreplay r;
    player* pl = r.p->p();
    keys = Qt::ControlModifier;
    std::vector<std::uint16_t> seen;
    // Four clicks make one full round from normal speed: 300, 500, 1000 and back to 0.
    for (int i = 0; i < 4; ++i) {
        r.p->f.playspeedbtnClick();
        seen.push_back(pl->speed);
    }
    EXPECT_EQ(seen, (std::vector<std::uint16_t>{300, 500, 1000, 0}));
    // A plain click from any step but the first shows that it goes straight to 0, and that the
    // next one starts again at 300 instead of returning to 500.
    pl->speed = 500;
    keys = Qt::NoModifier;
    r.p->f.playspeedbtnClick();
    EXPECT_EQ(pl->speed, 0);
    r.p->f.playspeedbtnClick();
    EXPECT_EQ(pl->speed, 300);
}

TEST(VideoPanelTimeline, ResetStartBy30SecondsAsksTheServerForTheEarlierSpan)
{
    vtreplay r;
    r.p->f.resetstartby30secbtnClick();
    VO_TRY_COMPARE(r.server.requestsof(4, 2).size(), std::size_t(2));
    const auto request = r.server.requestsof(4, 2).back();
    // Both ends move back by 30 seconds, so the span keeps its five minutes. The fields carry
    // packed UTC seconds as decimal text.
    EXPECT_EQ(request.fields.value(0), QString::number(utc(2026, 3, 4, 9, 59, 30)));
    EXPECT_EQ(request.fields.value(1), QString::number(utc(2026, 3, 4, 10, 4, 30)));
    EXPECT_EQ(r.p->f.StartTime(), utc(2026, 3, 4, 9, 59, 30));
}

TEST(VideoPanelTimeline, SpanJumpsAddUpAndApplyOnceAndNeverReachTheFuture)
{
    vtreplay r;
    Tvideoframe& f = r.p->f;
    // A "now" on the following day keeps the three jumps clear of the future.
    f.fgmtnow = [] { return int2date(utc(2026, 3, 5, 0, 0, 0)); };
    // A short interval keeps the wait for the delayed apply brief.
    f.jumptimer->setInterval(30);
    f.resize(400, 300);
    // The double-click handler is given screen coordinates, so the display's rectangle is mapped
    // to the screen first.
    const QRect display(f.videodisplaypanel->mapToGlobal(QPoint(0, 0)), f.videodisplaypanel->size());
    const QPoint right(display.left() + display.width() - 10, display.center().y());
    for (int i = 0; i < 3; ++i)
        f.videodisplaypanelDblClick(right);
    // Each jump moves by the span's own length: 3 x 300 = 900 seconds.
    EXPECT_EQ(f.replaystarttime(), plus(vtstart, 900));
    EXPECT_EQ(f.replayendtime(), plus(vtend, 900));
    EXPECT_EQ(f.StartTime(), vtstart); // not applied yet
    VO_TRY_COMPARE(f.StartTime(), plus(vtstart, 900));
    // Three clicks cost a single new request, the second in all.
    VO_TRY_COMPARE(r.server.requestsof(4, 2).size(), std::size_t(2));
    EXPECT_EQ(r.server.requestsof(4, 2).back().fields.value(0), QString::number(plus(vtstart, 900)));
    EXPECT_FALSE(f.jumptimer->isActive());

    // The next span would start at "now": refused, nothing waits.
    f.fgmtnow = [] { return int2date(plus(vtstart, 1200)); };
    f.videodisplaypanelDblClick(right);
    EXPECT_EQ(f.replaystarttime(), plus(vtstart, 900));
    EXPECT_FALSE(f.jumptimer->isActive());
    // The left quarter goes back.
    f.videodisplaypanelDblClick(QPoint(display.left() + 2, display.center().y()));
    EXPECT_EQ(f.replaystarttime(), plus(vtstart, 600));
}

TEST(VideoPanelTimeline, ResetPlayWithCtrlAfterOnlyAnotherChannelContinuesAtThePlayTime)
{
    for (const bool ctrl : {true, false}) {
        vtreplay r;
        Tvideoframe& f = r.p->f;
        // Second 42 is the play time that the Ctrl case must carry over to the new channel.
        r.p->p()->lastplay = int2date(plus(vtstart, 42));
        // Picks channel 2 and leaves the span alone, the condition for continuing at the play
        // time.
        f.closereplayselectcontainer(2);
        EXPECT_EQ(f.replaychannel(), 2);
        keys = ctrl ? Qt::KeyboardModifiers(Qt::ControlModifier) : Qt::KeyboardModifiers();
        f.replayPlaybtnClick();
        EXPECT_EQ(f.Channel(), 2);
        VO_TRY_COMPARE(r.server.requestsof(4, 2).size(), std::size_t(2));
        const auto request = r.server.requestsof(4, 2).back();
        EXPECT_EQ(request.fields.value(2), QLatin1String("2"));
        // The offset from the span's start where the new channel begins.
        EXPECT_EQ(request.fields.value(4), ctrl ? QLatin1String("42") : QLatin1String("0")) << ctrl;
        // The modifier state lives outside the objects of one pass, so it is put back for whatever
        // runs next.
        keys = Qt::NoModifier;
    }
}

TEST(VideoPanelTimeline, TheReplayPanelGrowsAndShrinksAFloatingWindow)
{
    world w;
    Tfloatingform form(nullptr);
    auto* f = new Tvideoframe(&form);
    f->setrequesttype(vcrvelmorareplay);
    form.setprimarycontrol(f);
    f->setfloatingform(true);
    form.resize(400, 300);
    const int before = f->HeightDifference;
    f->replaydownbtnClick();
    // The window grows by one pixel less than the replay panel's height, and the second click must
    // take back exactly that amount.
    const int grow = f->replaypanel->height() - 1;
    EXPECT_FALSE(f->replaypanel->isHidden());
    EXPECT_EQ(f->HeightDifference, before + grow);
    EXPECT_EQ(form.height(), 300 + grow);
    f->replaydownbtnClick();
    EXPECT_TRUE(f->replaypanel->isHidden());
    EXPECT_EQ(f->HeightDifference, before);
    EXPECT_EQ(form.height(), 300);
}
