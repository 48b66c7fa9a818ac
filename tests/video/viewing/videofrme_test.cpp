// The video panel: live start through the shared streams with their status
// line, the recorder link, the play guard, limited live intervals, images and
// bar colours, replay stepping and end of file, local files.
#include "video/viewing/videofrme.h"

#include "support/fakevideoserver.h"
#include "support/videopanelworld.h"
#include "support/qtwait.h"
#include "support/videofixtures.h"

#include "data/datafiles_positions.h"
#include "data/nvnetfunc.h"
#include "data/options.h"
#include "data/videofileframe.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_xml.h"
#include "platform/paths/apppaths.h"
#include "video/engine/videofunc_live.h"
#include "video/engine/videosurface.h"
#include "foundation/CRLabel.h"
#include "tracking/assetposdisplay.h"

#include <QVBoxLayout>
#include <QLabel>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A panel with a clock the test moves.
struct vfpanel
{
    // The panel's idea of time for its press guard. It stands still until later() moves it, and it
    // is declared ahead of f so that it outlives the clock function f holds.
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    Tvideoframe f;
    QStringList shown;
    // Counts the calls of OnPlayBTNClick, which come from start() as well as from the button.
    int presses = 0;
    // The default host and port are for tests that look at the panel, its streams and its player
    // and need no server to answer. Tests that read requests pass the address of their
    // FakeVideoServer.
    vfpanel(std::uint8_t kind, const QString& hosts = QStringLiteral("<D-1>127.0.0.1</D-1>"), quint16 port = 1)
    {
        f.fclock = [this] { return at; };
        f.fmessagewatch = [this](const QString& t) { shown << t; };
        f.OnPlayBTNClick = [this](Tvideoframe*) { ++presses; };
        f.fshowinfomessage = [](const QString&) {};
        // Asset 7 with channel 1 is the identity the tests look streams up by: streamkey(7, 1, 10)
        // is this panel's limited live at interval 10.
        f.fassetid = 7;
        f.funitid = QStringLiteral("060002");
        f.fhost = hosts;
        f.fportno = port;
        f.setchannel(1);
        f.setrequesttype(kind);
    }
    // Moves the clock of the press guard alone. The time a live panel displays comes from fgmtnow
    // and is not touched.
    void later(int ms) { at += std::chrono::milliseconds(ms); }
    // The panel's own player on its stream, found by the panel's handle; null while there is no
    // stream. Fetch it anew after a stop() and start(), since both stream and player are then
    // replaced. The cast is unchecked, so the stream's player must really be a vfplayer.
    vfplayer* player() const
    {
        zqvideostreamobj* s = f.streamobject();
        return s ? static_cast<vfplayer*>(s->getstreamplayer(f.HoldHandle())) : nullptr;
    }
};

// A small picture whose bytes can be told apart by seed: the red is seed * 20 % 255, so seeds 1 to
// 10 give 20 to 200. The same seed gives the same bytes again, which lets a test compare list
// entries with a fresh call.
QByteArray vfpng(int seed)
{
    QImage i(8, 6, QImage::Format_RGB32);
    i.fill(QColor(seed * 20 % 255, 10, 10));
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    i.save(&buf, "PNG");
    return b;
}

} // namespace

TEST(VideoPanelLive, ConnectingThenRequestingAndTheFirstFramesClearTheLine)
{
    vfworld w;
    FakeVideoServer server;
    vfpanel p(vcrlivevideo, server.hosts(), server.port());
    p.f.start();
    ASSERT_NE(p.f.streamobject(), nullptr);
    EXPECT_TRUE(p.f.Playing());
    EXPECT_EQ(p.f.PlayStopReason(), psrplaying);
    // The request arrives some time after start(), so the test waits for it; front() below needs
    // the list to be filled.
    VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(1));
    // The request names the recorder as the video details give it.
    EXPECT_EQ(server.requestsof(1).front().fields.value(5), QLatin1String("060002"));
    VO_TRY_COMPARE(p.shown, (QStringList{QStringLiteral("Connecting ..."), QStringLiteral("Requesting ...")}));
    EXPECT_EQ(p.f.messagetext(), QLatin1String("Requesting ..."));
    // The header goes out first, then a key frame led by its time stamp. Their arrival must both
    // empty the message line and hide it.
    server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    server.sendenvelope(0, doraz_Media_Video_IFrame, vo::videofx::shorttime(0, vo::videofx::packeddate(2026, 3, 4, 5, 6, 7)) +
                                                         vo::videofx::h264sample(true, 300, 1));
    VO_TRY_VERIFY(p.f.messagetext().isEmpty());
    EXPECT_FALSE(p.f.messagevisible());
}

TEST(VideoPanelLive, ALinkDownRegistersNothingUntilTheStateComesBack)
{
    vfworld w;
    vfpanel p(vcrlivevideo);
    // Counts the lookups of the video details: none may happen while the link is down, and just
    // one when it comes back.
    int reads = 0;
    // The details differ on purpose from what the constructor set: unit 0099 for 060002, port 2
    // for port 1. The checks below can so tell that the tags U, M and C and the port were taken
    // over before the stream was opened.
    p.f.fgetassetvideodata = [&reads](std::uint32_t asset) {
        ++reads;
        EXPECT_EQ(asset, 7u);
        return zqvideodetailsrecord{true, true, QStringLiteral("<U>0099</U><M>AA:BB</M><C>10.1.1.1</C>"),
                                    QStringLiteral("<D-1>127.0.0.1</D-1>"), 2};
    };
    // The state is set before start(), so the start finds the link down and leaves neither a
    // stream nor a lookup behind.
    p.f.setvideoconnectstate(0);
    p.f.start();
    EXPECT_EQ(w.manager->streams(), 0u);
    EXPECT_EQ(p.f.streamobject(), nullptr);
    EXPECT_EQ(reads, 0);
    // The state coming back completes the start held back earlier: details are read, the stream is
    // registered and the player started, with no further press.
    p.f.setvideoconnectstate(1);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(p.f.funitid, QLatin1String("0099"));
    EXPECT_EQ(p.f.fmac, QLatin1String("AA:BB"));
    EXPECT_EQ(p.f.fconnectaddress, QLatin1String("10.1.1.1"));
    EXPECT_EQ(p.f.fportno, 2);
    EXPECT_EQ(w.manager->streams(), 1u);
    ASSERT_NE(p.player(), nullptr);
    EXPECT_EQ(p.player()->startplays, 1);
    EXPECT_TRUE(p.f.Playing());
}

TEST(VideoPanelLive, PressesWithinAQuarterSecondCountOnceAndStopLetsStartAgain)
{
    vfworld w;
    vfpanel p(vcrlivevideo);
    p.f.start();
    ASSERT_NE(p.player(), nullptr);
    EXPECT_EQ(p.presses, 1);
    // The clock has to move on before a press that is to count. Here the start is at 0 ms, the
    // stop at 1000 and the next start at 2000; the press at 2100 is 100 ms later, inside the
    // quarter second, and is dropped.
    p.later(1000);
    p.f.playbtnClick(p.f.playbtn); // stop
    EXPECT_FALSE(p.f.Playing());
    EXPECT_EQ(p.f.PlayStopReason(), psrbutton);
    p.later(1000);
    p.f.playbtnClick(p.f.playbtn); // start
    p.later(100);
    p.f.playbtnClick(p.f.playbtn); // dropped
    EXPECT_TRUE(p.f.Playing());
    // The counts add up over the stop and the restart because the button keeps the stream and its
    // player: two starts, one stop.
    EXPECT_EQ(p.player()->startplays, 2);
    EXPECT_EQ(p.player()->stopplays, 1);
    // One start() and three button presses. The owner's procedure is called for the dropped press
    // too.
    EXPECT_EQ(p.presses, 4);

    // Stop leaves the button stopped, so the next start plays instead of stopping.
    p.f.stop();
    // Unlike a press of the button, stop() gives the stream up, and with no other panel on it the
    // manager drops it.
    EXPECT_EQ(p.f.streamobject(), nullptr);
    EXPECT_EQ(w.manager->streams(), 0u);
    EXPECT_EQ(p.f.playbtnglyph(), 0);
    EXPECT_EQ(p.f.playbtntag(), 0);
    p.later(1000);
    p.f.start();
    ASSERT_NE(p.player(), nullptr);
    EXPECT_TRUE(p.f.Playing());
    // One and not three: this is a new player on a new stream.
    EXPECT_EQ(p.player()->startplays, 1);
    EXPECT_EQ(w.manager->streams(), 1u);
}

TEST(VideoPanelLive, StatusTextsByCommand)
{
    vfworld w;
    vfpanel p(vcrlivevideo);
    p.f.start();
    ASSERT_NE(p.player(), nullptr);
    // The rows run in order on one panel, each starting from the line the row before left. Rows
    // with command 1 empty the line, so that a wrongly accepted text of a later row would show up.
    struct row
    {
        const char* status;
        // Whether the player already has a picture when the status comes. It decides the case of
        // command 3: the same text is dropped with true and shown with false.
        bool started;
        const char* line;
    } rows[] = {
        {"<cmd>2</cmd><msg>Device is busy</msg>", true, "Device is busy"},
        {"<cmd>1</cmd>", true, ""},
        {"<cmd>4</cmd><msg>Server error</msg>", true, "Server error"},
        {"<cmd>1</cmd>", true, ""},
        // A connection text once the picture runs is old news.
        {"<cmd>3</cmd><msg>Requesting ...</msg>", true, ""},
        {"<cmd>3</cmd><msg>Requesting ...</msg>", false, "Requesting ..."},
        {"<cmd>1</cmd>", true, ""},
        // Anything but a known number changes nothing.
        {"<cmd>x2</cmd><msg>bad</msg>", true, ""},
        {"<cmd>2.0</cmd><msg>bad</msg>", true, ""},
        {"<cmd>9</cmd><msg>bad</msg>", true, ""},
        {"<msg>bad</msg>", true, ""},
    };
    for (const row& r : rows) {
        p.player()->started = r.started;
        // The status is handed over directly, without a server, and the line is checked straight
        // after, with no events run in between.
        p.f.receivestatusproc(QString::fromLatin1(r.status));
        EXPECT_EQ(p.f.messagetext(), QLatin1String(r.line)) << r.status;
    }
}

TEST(VideoPanelLimited, SixtySecondsWhilePlayingAtTenOpensTheSixtyStream)
{
    vfworld w;
    FakeVideoServer server;
    vfpanel p(vcrlimitedlive, server.hosts(), server.port());
    // Both intervals are in place before the start: LimitedIframe is the one selected,
    // ActiveLimitedIframe the one in use, which goes to 0 during full live.
    EXPECT_EQ(p.f.LimitedIframe, 10);
    EXPECT_EQ(p.f.ActiveLimitedIframe(), 10);
    p.f.start();
    ASSERT_NE(w.manager->stream(zqlivevideostreammanager::streamkey(7, 1, 10)), nullptr);
    EXPECT_TRUE(p.f.Playing());
    EXPECT_EQ(p.f.Barcolor(), Tvideoframe::barwhite);
    VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(1));
    p.later(1000);
    p.f.N60sec1Click();
    EXPECT_EQ(p.f.ActiveLimitedIframe(), 60);
    // The interval is part of the stream's key, so a change of interval means another stream. The
    // old one must go, or the recorder would be asked for both.
    EXPECT_EQ(w.manager->stream(zqlivevideostreammanager::streamkey(7, 1, 10)), nullptr);
    ASSERT_NE(w.manager->stream(zqlivevideostreammanager::streamkey(7, 1, 60)), nullptr);
    EXPECT_TRUE(w.manager->stream(zqlivevideostreammanager::streamkey(7, 1, 60))->LimitedIframe == 60);
    EXPECT_TRUE(p.f.Playing());
    // The new stream makes its own request; at(1) below relies on this wait.
    VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(2));
    EXPECT_EQ(getxmltag(server.requestsof(1).at(1).text, QStringLiteral("LIFV")), QLatin1String("60"));
}

TEST(VideoPanelLimited, LiveStreamButtonTogglesFullLiveAndTheImagesKeepNine)
{
    vfworld w;
    vfpanel p(vcrlimitedlive);
    p.f.start();
    p.later(1000);
    p.f.playlivebtnClick();
    // Interval 0 stands for full live, in the panel and in the stream key. The second press goes
    // back to 10, the interval selected before.
    EXPECT_EQ(p.f.ActiveLimitedIframe(), 0);
    ASSERT_NE(w.manager->stream(zqlivevideostreammanager::streamkey(7, 1, 0)), nullptr);
    EXPECT_EQ(p.f.Barcolor(), Tvideoframe::barlikegreen);
    p.later(1000);
    p.f.playlivebtnClick();
    EXPECT_EQ(p.f.ActiveLimitedIframe(), 10);
    ASSERT_NE(w.manager->stream(zqlivevideostreammanager::streamkey(7, 1, 10)), nullptr);
    // Each change of mode let go of the stream it left, so one remains after two toggles.
    EXPECT_EQ(w.manager->streams(), 1u);

    // Ten images into a list that holds nine: image 1, the oldest, falls out, leaving 2 at the
    // front and 10 at the back.
    for (int i = 1; i <= 10; ++i)
        p.f.imagecompleted(vfpng(i));
    ASSERT_EQ(p.f.ImagesList().size(), 9u);
    EXPECT_EQ(p.f.ImagesList().front(), vfpng(2));
    EXPECT_EQ(p.f.ImagesList().back(), vfpng(10));
    // The picture may come up after imagecompleted() has returned, hence the wait. The copy taken
    // next must be of a picture already displayed.
    VO_TRY_VERIFY(p.f.VideoDisplayed());
    // An empty image is skipped: the list and the picture stay.
    const QImage before = p.f.VideoBitmap();
    p.f.imagecompleted(QByteArray());
    // Runs whatever the empty image might have queued, so that a late change of the picture would
    // be caught too.
    QCoreApplication::processEvents();
    EXPECT_EQ(p.f.ImagesList().back(), vfpng(10));
    EXPECT_EQ(p.f.VideoBitmap(), before);
}

TEST(VideoPanelLimited, AStopByTheStreamPaintsOrangeAndTheNextStartWhite)
{
    vfworld w;
    vfpanel p(vcrlimitedlive);
    p.f.start();
    ASSERT_TRUE(p.f.Playing());
    // The stopplay tag makes this more than a message: the panel stops with the reason psrsystem
    // instead of psrbutton and releases its stream.
    p.f.receivestatusproc(QStringLiteral("<cmd>4</cmd><msg>Device is currently Unavailable</msg><stopplay>true</stopplay>"));
    EXPECT_FALSE(p.f.Playing());
    EXPECT_EQ(p.f.Barcolor(), Tvideoframe::barorange);
    EXPECT_EQ(p.f.PlayStopReason(), psrsystem);
    EXPECT_EQ(w.manager->streams(), 0u);
    p.later(1000);
    p.f.start();
    EXPECT_TRUE(p.f.Playing());
    EXPECT_EQ(p.f.Barcolor(), Tvideoframe::barwhite);
}

namespace {

// Counts the events of some kinds a set of widgets receive.
struct vfeventcount : QObject
{
    QList<QEvent::Type> kinds;
    // One total over all the widgets given, counted from construction on. A test therefore creates
    // the counter after the events it does not want to count have run.
    int seen = 0;
    vfeventcount(std::initializer_list<QWidget*> widgets, QList<QEvent::Type> k) : kinds(std::move(k))
    {
        for (QWidget* w : widgets)
            w->installEventFilter(this);
    }
    // Returns false so that the widgets still get their events; the counting must not change what
    // is measured.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (kinds.contains(e->type()))
            ++seen;
        return false;
    }
};

// The colour of the status bar's time display and of its running text, as shown.
QColor vftimecolour(Tvideoframe& f)
{
    // Reads a pixel near the corner, away from the text. grab() paints the widget itself, so a
    // test counting paint events must read its count before calling this.
    return f.videotimepanel->grab().toImage().pixelColor(2, 2);
}
QColor vfbarcolour(Tvideoframe& f)
{
    return f.infolabel->grab().toImage().pixelColor(2, 2);
}

} // namespace

// The bar is set on every tick of the key-frame colour; the hover over the
// position bar paints the time display white meanwhile. Each colour set is
// the one shown, also when it is the colour the bar had before the hover.
TEST(VideoPanelBar, TheColourSetIsShownAlsoAfterTheHoverPaintedTheTimeWhite)
{
    vfworld w;
    vfpanel p(vcrlimitedlive);
    p.f.resize(400, 271);
    p.f.show();
    QCoreApplication::processEvents();
    const QColor white = colorrefcolor(Tvideoframe::barwhite);
    struct step {
        std::uint32_t colour;
        bool hoverfirst; // the mouse leaves the position bar before the colour is set
    };
    // The third and fifth steps are the telling ones: the bar is already orange or green, the
    // hover has painted the time display white, and the same colour is set again. Comparing with
    // Barcolor() alone would skip the work and leave the time white.
    const step steps[] = {{Tvideoframe::barorange, false}, {Tvideoframe::barorange, false},
                          {Tvideoframe::barorange, true},  {Tvideoframe::barlikegreen, false},
                          {Tvideoframe::barlikegreen, true}, {Tvideoframe::barwhite, false},
                          {Tvideoframe::barorange, true}};
    int n = 0;
    for (const step& s : steps) {
        if (s.hoverfirst) {
            p.f.videopositionMouseLeave();
            ASSERT_EQ(vftimecolour(p.f), white) << n;
        }
        p.f.setsbbarcolor(s.colour);
        EXPECT_EQ(p.f.Barcolor(), s.colour) << n;
        EXPECT_EQ(vftimecolour(p.f), colorrefcolor(s.colour)) << n;
        EXPECT_EQ(vfbarcolour(p.f), colorrefcolor(s.colour)) << n;
        ++n;
    }
}

// A tick that sets the colour the bar already has restyles and repaints nothing.
TEST(VideoPanelBar, TheColourItHasAlreadyRestylesNothing)
{
    vfworld w;
    vfpanel p(vcrlimitedlive);
    p.f.resize(400, 271);
    p.f.show();
    QCoreApplication::processEvents();
    // The colour is set and its repaint finished before the counters exist, so they see the
    // repeated ticks alone.
    p.f.setsbbarcolor(Tvideoframe::barlikegreen);
    QCoreApplication::processEvents();
    vfeventcount restyles({p.f.videotimepanel, p.f.sbpanel, p.f.infolabel},
                          {QEvent::StyleChange, QEvent::PaletteChange, QEvent::FontChange});
    vfeventcount paints({p.f.sbpanel, p.f.videotimepanel, p.f.infolabel}, {QEvent::Paint});
    for (int tick = 0; tick < 3; ++tick) {
        p.f.setsbbarcolor(Tvideoframe::barlikegreen);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(restyles.seen, 0);
    EXPECT_EQ(paints.seen, 0);
    // A new colour still goes everywhere.
    p.f.setsbbarcolor(Tvideoframe::barorange);
    QCoreApplication::processEvents();
    EXPECT_GT(restyles.seen, 0);
    EXPECT_EQ(vfbarcolour(p.f), colorrefcolor(Tvideoframe::barorange));
}

// A live panel started in a shown holder, on a clock the test moves.
struct vfheldlive
{
    vfworld w;
    FakeVideoServer server;
    vfpanel p{vcrlivevideo, server.hosts(), server.port()};
    // Declared after p and so destroyed before it, which is why the destructor takes the clock
    // function away from the panel.
    TDateTime now = GMTNow();
    QWidget holder;

    vfheldlive()
    {
        p.f.fgmtnow = [this] { return now; };
        auto* column = new QVBoxLayout(&holder);
        column->addWidget(&p.f);
        holder.resize(400, 300);
        holder.show();
        p.f.start();
    }
    // The panel is a plain member but became a child of holder through the layout. holder is
    // destroyed first and would delete its children, so the panel has to be taken out of it here.
    ~vfheldlive()
    {
        p.f.fgmtnow = nullptr;
        holder.layout()->removeWidget(&p.f);
        p.f.setParent(nullptr);
    }
};

// The time display of a playing live panel changes every second: the new
// text is painted without laying out the bar, the panel or what holds them.
TEST(VideoPanelLive, ANewSecondOnTheTimeDisplayLaysOutNothing)
{
    vfheldlive held;
    vfpanel& p = held.p;
    TDateTime& now = held.now;
    QWidget& holder = held.holder;
    ASSERT_TRUE(p.f.Playing());
    // The message line settles first: it shows and hides parts of the bar.
    VO_TRY_COMPARE(p.shown, (QStringList{QStringLiteral("Connecting ..."), QStringLiteral("Requesting ...")}));
    // The first tick puts a time on the display, and its layout and paint events are run off
    // before counting starts.
    p.f.playticktime();
    QCoreApplication::processEvents();
    vfeventcount layouts({&holder, &p.f, p.f.sbpanel}, {QEvent::LayoutRequest});
    QStringList times;
    for (int second = 0; second < 3; ++second) {
        // A TDateTime counts in days, so this is one second.
        now += 1.0 / 86400;
        p.f.playticktime();
        times << p.f.videotimepanel->text();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(times.size(), 3);
    EXPECT_NE(times.first(), times.last());
    EXPECT_EQ(layouts.seen, 0);
    // The display keeps a width of 64 and the bar's height whatever the text, so a new time gives
    // the layout nothing to do.
    EXPECT_EQ(p.f.videotimepanel->geometry().size(), QSize(64, p.f.sbpanel->height()));
}

// The tick of a new second comes just before that second's first picture is
// handed to the display: the window repaints the new time and the picture in
// one pass, not the time in a pass of its own first.
TEST(VideoPanelLive, ANewSecondOnTheTimeDisplayIsRepaintedWithTheNextPicture)
{
    vfheldlive held;
    vfpanel& p = held.p;
    TDateTime& now = held.now;
    QWidget& holder = held.holder;
    ASSERT_TRUE(p.f.Playing());
    VO_TRY_COMPARE(p.shown, (QStringList{QStringLiteral("Connecting ..."), QStringLiteral("Requesting ...")}));
    p.f.playticktime();
    VO_TRY_VERIFY(!p.f.videotimepanel->text().isEmpty());
    // Has the size of the display, so that pixel (5, 5) can be compared directly after the picture
    // is drawn.
    QImage picture(p.f.videodisplaypanel->size(), QImage::Format_RGB32);
    for (int second = 0; second < 3; ++second) {
        QCoreApplication::processEvents();
        // Qt posts UpdateRequest to the top-level window for a repaint pass, so the count on
        // holder is the number of passes.
        vfeventcount passes({&holder}, {QEvent::UpdateRequest});
        vfeventcount time({p.f.videotimepanel}, {QEvent::Paint});
        vfeventcount pictures({p.f.videodisplaypanel}, {QEvent::Paint});
        const QString before = p.f.videotimepanel->text();
        now += 1.0 / 86400;
        p.f.playticktime();
        // The panel's text is the new one at once.
        EXPECT_NE(p.f.videotimepanel->text(), before) << second;
        // Hues 0, 100 and 200: each round's picture differs from the last. No events run between
        // the tick and setpicture(), so both changes can share a pass.
        picture.fill(QColor::fromHsv(second * 100, 255, 255));
        p.f.videodisplaypanel->setpicture(picture);
        VO_TRY_VERIFY(time.seen > 0 && pictures.seen > 0);
        EXPECT_EQ(passes.seen, 1) << second;
        EXPECT_EQ(p.f.videodisplaypanel->grab().toImage().pixelColor(5, 5), picture.pixelColor(5, 5)) << second;
    }
    // With no picture to come the new time is still shown.
    vfeventcount time({p.f.videotimepanel}, {QEvent::Paint});
    now += 1.0 / 86400;
    p.f.playticktime();
    VO_TRY_VERIFY(time.seen > 0);
}

TEST(VideoPanelReplay, CtrlStepsAPausedReplayAndTheEndOfFileOnlyUnpauses)
{
    vfworld w;
    vfpanel p(vcrvelmorareplay);
    p.f.setstarttime(vo::videofx::packeddate(2026, 3, 4, 5, 0, 0));
    p.f.setendtime(vo::videofx::packeddate(2026, 3, 4, 5, 1, 0));
    p.f.start();
    ASSERT_NE(p.player(), nullptr);
    EXPECT_EQ(p.f.playbtnglyph(), 2);
    EXPECT_FALSE(p.player()->paused);
    p.later(1000);
    p.f.playbtnClick(p.f.playbtn);
    EXPECT_EQ(p.f.playbtntag(), 0);
    EXPECT_TRUE(p.player()->paused);

    for (const Qt::KeyboardModifiers keys : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                             Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)}) {
        // Cleared in each round, so the flags seen below come from this round's press. Ctrl sets
        // single; Shift held with it sets allsingle as well.
        p.player()->single = p.player()->allsingle = false;
        vfkeys = keys;
        p.later(1000);
        p.f.playbtnClick(p.f.playbtn);
        EXPECT_TRUE(p.player()->single);
        EXPECT_EQ(p.player()->allsingle, bool(keys & Qt::ShiftModifier));
        EXPECT_EQ(p.f.playbtntag(), 0);
        EXPECT_TRUE(p.player()->paused);
    }
    // vfkeys is shared beyond this test. Left at Ctrl, the next press would be a step instead of a
    // plain play.
    vfkeys = Qt::NoModifier;
    // At the end of the file a press unpauses the player, but the button stays as stopped, with
    // glyph and tag 0, where a running replay had glyph 2.
    p.player()->eof = true;
    p.later(1000);
    p.f.playbtnClick(p.f.playbtn);
    EXPECT_FALSE(p.player()->paused);
    EXPECT_EQ(p.f.playbtnglyph(), 0);
    EXPECT_EQ(p.f.playbtntag(), 0);
}

TEST(VideoPanelReplay, ASecondStartPushesTheNewSelectionIntoTheStream)
{
    vfworld w;
    vfpanel p(vcrvelmorareplay);
    p.f.setstarttime(vo::videofx::packeddate(2026, 3, 4, 5, 0, 0));
    p.f.setendtime(vo::videofx::packeddate(2026, 3, 4, 5, 1, 0));
    p.f.start();
    zqvideostreamobj* s = p.f.streamobject();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Channel.load(), 1);
    EXPECT_FALSE(s->ForcedSD);
    p.f.setchannel(3);
    p.f.setforcedSD(true);
    p.f.setstarttime(vo::videofx::packeddate(2026, 3, 4, 6, 0, 0));
    p.f.setendtime(vo::videofx::packeddate(2026, 3, 4, 6, 2, 0));
    // A start with a stream already open keeps that stream and replaces its channel, SD flag and
    // times. The test's clock has not moved since the first start, and the selection gets through
    // all the same.
    p.f.start();
    EXPECT_EQ(p.f.streamobject(), s);
    EXPECT_EQ(s->Channel.load(), 3);
    EXPECT_TRUE(s->ForcedSD);
    EXPECT_EQ(s->StartTime.load(), vo::videofx::packeddate(2026, 3, 4, 6, 0, 0));
    EXPECT_EQ(s->EndTime.load(), vo::videofx::packeddate(2026, 3, 4, 6, 2, 0));
}

TEST(VideoPanelFile, AFileThatFailsShowsWhyAndFlaggedFilesGoWithThePanel)
{
    vfworld w;
    // The same failing file is played twice, once flagged for deletion and once not, so the flag
    // alone explains the difference at the end.
    for (const bool flagged : {true, false}) {
        const QString name = flagged ? QStringLiteral("flagged.vvf") : QStringLiteral("kept.vvf");
        QFile f(w.dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a video file");
        f.close();
        {
            vfpanel p(vcrlocalfileplay);
            p.f.VideoFile = name;
            p.f.VideoFileFolder = w.dir.path();
            p.f.DeletLocalFile = flagged;
            p.f.start();
            // The stream object stays after the failed open, since the reason is read from it. An
            // empty reason is replaced by a general text.
            ASSERT_NE(p.f.streamobject(), nullptr);
            const QString error = p.f.streamobject()->LastError();
            EXPECT_EQ(p.f.messagetext(), error.isEmpty() ? QStringLiteral("Unable to Open Video File") : error);
            EXPECT_FALSE(p.f.Playing());
        }
        // Checked outside the block, because the file is deleted when the panel is destroyed and
        // not when playing fails.
        EXPECT_EQ(QFile::exists(w.dir.filePath(name)), !flagged) << name.toStdString();
    }
}
