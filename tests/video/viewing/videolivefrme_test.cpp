// The live view of one asset: the width rule of its channel row, channel order
// with and without the map, rotation with a lock, the all-channels commands,
// shrinking until everything fits, and its position block.
#include "video/viewing/videolivefrme.h"

#include "vtpanelfixture.h"

#include "support/fakevideoserver.h"
#include "support/qtwait.h"
#include "support/videopanelworld.h"

#include "foundation/flyingcontainer.h"
#include "gis/mapfrme.h"
#include "platform/mapcanvas/maplayer.h"
#include "tracking/assetvideobuttons.h"
#include "video/viewing/videoAVselectfrme.h"

#include "data/datafiles_positions.h"
#include "data/gen3func.h"
#include "foundation/strfunc_dates.h"
#include "foundation/universal.h"
#include "tracking/assetposdisplay.h"

#include <QApplication>
#include <QLayout>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A shown view of asset 7 whose panels record their starts and toggles and
// play as the test says.
struct liveviewfixture : ::testing::Test
{
    // The map switch is saved in the settings: they go to a folder of the test's own.
    QTemporaryDir root;
    std::unique_ptr<Tvideoliveframe> view;
    // Channel numbers in the order their panels were started; the hook only notes them, so no
    // stream is opened.
    QList<int> started;
    QList<int> toggled;
    // A channel without an entry counts as stopped.
    QMap<int, bool> playing;
    // A channel without an entry counts as stopped by the system, not by its button.
    QMap<int, zqplaystoppedreason> reason;
    QStringList messages;
    bool ctrl = false;

    // Builds a fresh view, replacing the one before, but leaves the recorded lists and maps as
    // they are. The hooks are set before setrecorder() and before any channel opens. livechannels
    // is a bit mask with channel 1 in the lowest bit, so 15 stands for channels 1 to 4.
    void make(int width = 1400, int height = 300, std::uint8_t livechannels = 15)
    {
        vo::paths::setRoot(root.path());
        // Switched off before the view is created, so that the row starts without a map and item 0
        // is a channel.
        options().LiveVideoMapDisplay = false;
        view = std::make_unique<Tvideoliveframe>();
        view->fassetid = 7;
        view->fstartpanel = [this](Tvideoframe* v) { started << v->Channel(); };
        // Flips the stored state as a real toggle would, so a later question about playing sees
        // the result.
        view->ftoggleplay = [this](Tvideoframe* v) {
            toggled << v->Channel();
            playing[v->Channel()] = !playing.value(v->Channel());
        };
        view->fplaying = [this](const Tvideoframe* v) { return playing.value(v->Channel()); };
        view->fstopreason = [this](const Tvideoframe* v) { return reason.value(v->Channel(), psrsystem); };
        view->fctrldown = [this] { return ctrl; };
        view->fshiftdown = [] { return false; };
        view->fmessage = [this](const QString& t) { messages << t; };
        view->fgetassetvideodata = [](std::uint32_t) { return zqvideodetailsrecord{}; };
        view->setrecorder(60007, dtvelmoramdvr, livechannels);
        view->resize(width, height);
        view->show();
        // Lays the view out at once, so sizes can be checked without a turn of the event loop.
        view->layout()->activate();
    }
    void open(std::initializer_list<int> channels)
    {
        for (int c : channels)
            view->livevideo(QString::number(c));
    }
    // The row's channels from left to right, with 0 for an item that holds no video panel, which
    // is the map.
    QList<int> order() const
    {
        QList<int> out;
        for (int n = 0; n < view->itemcount(); ++n)
            out << (view->video(n) ? view->video(n)->Channel() : 0);
        return out;
    }
};

} // namespace

TEST_F(liveviewfixture, ItemsAreAPictureOfThreeByTwoPlusThePanelGap)
{
    make(1400, 300);
    // The expected width starts from 300, which holds only while the list takes up the view's full
    // height.
    ASSERT_EQ(view->videolist->height(), 300);
    // The gap is what a panel of the row adds to its picture.
    Tvideoframe probe;
    // The gap is measured on a panel in the same horizontal form the row uses, so the test follows
    // the strips' real heights instead of a fixed number.
    probe.sethorizontaldisplay(true);
    const int gap = probe.topinfopanel->height() + probe.sbpanel->height();
    ASSERT_EQ(view->VideoFrameGap(), gap);
    open({1});
    const int width = int((300 - gap) * 1.5); // 390 with a gap of 40
    EXPECT_EQ(view->itemwidth(), width);
    EXPECT_EQ(view->item(0)->width(), width);
    // The panel inside the item may take up its width a little later than the item, so this is
    // awaited.
    VO_TRY_COMPARE(view->video(0)->width(), width);
}

// A holder's slider changes the view's height: the row's items follow in the
// same layout, not a second layout and paint when the resize timer runs.
TEST_F(liveviewfixture, ItemsTakeTheirWidthWithTheHeightBeforeTheResizeTimer)
{
    make(1400, 300);
    open({1, 2, 3});
    // Runs the pending resize work first, so the loop starts from a settled row.
    view->resizetimerTimer();
    // Goes down, up and down again, and repeats 200, a resize that changes nothing and must leave
    // the widths right.
    for (const int height : {160, 295, 200, 200, 300}) {
        view->resize(1400, height);
        // With a list 200 high and a gap of 40, for example, this gives (200 - 40) * 1.5 = 240.
        const int width = int((view->videolist->height() - view->VideoFrameGap()) * 1.5);
        ASSERT_EQ(view->itemwidth(), width) << height;
        for (int n = 0; n < view->itemcount(); ++n) {
            EXPECT_EQ(view->item(n)->width(), width) << height << " item " << n;
            // The minimum has to follow too, or the layout could squeeze an item below its
            // picture's width.
            EXPECT_EQ(view->item(n)->minimumWidth(), width) << height << " item " << n;
        }
        // The timer still runs for what depends on the settled layout.
        EXPECT_TRUE(view->resizetimer->isActive()) << height;
    }
}

TEST_F(liveviewfixture, ChannelsOpenInOrderAndOnlyOnce)
{
    make();
    // Channel 3 opens last yet lands before 4: the row sorts by channel, not by time of opening.
    open({1, 2, 4, 3});
    EXPECT_EQ(order(), (QList<int>{1, 2, 3, 4}));
    open({2});
    EXPECT_EQ(order(), (QList<int>{1, 2, 3, 4}));
    // Opening 2 again adds no item and starts nothing, and the starts keep the order in which the
    // channels were asked for.
    EXPECT_EQ(started, (QList<int>{1, 2, 4, 3}));
    // Every panel opens as a limited live stream of the row's asset.
    for (Tvideoframe* v : view->videos()) {
        EXPECT_EQ(v->VideoRequest(), vcrlimitedlive);
        EXPECT_EQ(v->fassetid, 7u);
        EXPECT_TRUE(v->LimitedFloat);
    }
}

TEST_F(liveviewfixture, WithoutRecorderNothingOpensAndTheOperatorIsTold)
{
    make();
    // Two separate refusals: first no recorder at all, then a recorder of a type without video.
    // Each leaves the row empty and gives its own message.
    view->setrecorder(0, 0, 15);
    open({1});
    view->setrecorder(60007, dtvelmoraplus, 15);
    open({1});
    EXPECT_EQ(view->itemcount(), 0);
    EXPECT_EQ(messages, (QStringList{QStringLiteral("Asset does not have a video streaming device installed"),
                                     QStringLiteral("Installed device does not have video functionality")}));
}

TEST_F(liveviewfixture, TheMapStaysFirstWhileChannelsSortAndRotateBehindIt)
{
    // A narrow view, so that the row scrolls: at a height of 300 and a gap of 40 each item is 390
    // wide, and five need far more than 900.
    make(900);
    // Channel 2 is there before the map is, so the map has to move in front of it and not merely
    // be added first.
    open({2});
    view->mapdisplaybtnClick();
    ASSERT_TRUE(view->mapshown());
    open({4, 1, 3});
    EXPECT_EQ(order(), (QList<int>{0, 1, 2, 3, 4}));
    ASSERT_TRUE(view->rowscrolls());
    view->rotatecamerabtnClick();
    ASSERT_TRUE(view->scrolling());
    // Five steps take the four channels through a whole round and one step more, and the map must
    // lead after each of them.
    for (int n = 0; n < 5; ++n) {
        view->scrolltimerTimer();
        EXPECT_EQ(order().first(), 0);
    }
    view->mapdisplaybtnClick();
    EXPECT_FALSE(view->mapshown());
    // Only the map's item goes; the four channels stay open.
    EXPECT_EQ(view->itemcount(), 4);
}

TEST_F(liveviewfixture, ALockedCameraStaysInFrontWhileTheOthersRotate)
{
    make(600);
    open({1, 2, 3, 4});
    // A lock at 2 holds channels 1 and 2 in place, so just 3 and 4 are left to change places at
    // each step.
    view->scrolllockmenuclick(2);
    view->rotatecamerabtnClick();
    ASSERT_TRUE(view->scrolling());
    view->scrolltimerTimer();
    EXPECT_EQ(order(), (QList<int>{1, 2, 4, 3}));
    view->scrolltimerTimer();
    EXPECT_EQ(order(), (QList<int>{1, 2, 3, 4}));
    // The third step leaves the row out of order on purpose, so that clearing the lock has
    // something to restore.
    view->scrolltimerTimer();
    EXPECT_EQ(order(), (QList<int>{1, 2, 4, 3}));
    // Clearing the lock puts the channels back in order.
    view->scrolllockmenuclick(0);
    EXPECT_EQ(order(), (QList<int>{1, 2, 3, 4}));
}

TEST_F(liveviewfixture, ShrinkingUntilAllFitsStopsRotationAndRestoresOrder)
{
    make(600);
    open({1, 2, 3, 4});
    view->rotatecamerabtnClick();
    view->scrolltimerTimer();
    // One step moves the first channel to the end of the row.
    ASSERT_EQ(order(), (QList<int>{2, 3, 4, 1}));
    // Lower items get narrower until the four fit.
    view->resize(1800, 150);
    view->layout()->activate();
    // Called by hand in place of waiting for the timer, after the layout has settled, since
    // whether the row still scrolls depends on the new widths.
    view->resizetimerTimer();
    EXPECT_FALSE(view->rowscrolls());
    EXPECT_FALSE(view->scrolling());
    EXPECT_EQ(order(), (QList<int>{1, 2, 3, 4}));
}

TEST_F(liveviewfixture, PlayAllFollowsTheMajorityAndSparesPanelsStoppedByTheirButton)
{
    struct row {
        QMap<int, bool> playing;
        QMap<int, zqplaystoppedreason> reason;
        QList<int> toggled;
    };
    // Each row gives who is playing, why a channel stopped, and which channels the click must
    // toggle. Channels without a reason fall back to psrsystem and may be started.
    const row rows[] = {
        // Two playing, one stopped: stop the two.
        {{{1, true}, {2, true}, {3, false}}, {}, {1, 2}},
        // Two stopped (one by its button), one playing: start the other stopped one.
        {{{1, false}, {2, false}, {3, true}}, {{1, psrbutton}}, {2}},
    };
    for (const row& r : rows) {
        make();
        open({1, 2, 3});
        // Set after the panels are open, which is early enough because the hooks look the values
        // up when they are called.
        playing = r.playing;
        reason = r.reason;
        // The list belongs to the fixture and survives make(), so the toggles of the row before
        // must go.
        toggled.clear();
        view->playallbtnClick();
        EXPECT_EQ(toggled, r.toggled);
    }
}

TEST_F(liveviewfixture, LiveStreamAllSwitchesToFullLiveUnlessMostAreFull)
{
    make();
    open({1, 2, 3});
    playing = {{1, true}, {2, true}, {3, true}};
    for (Tvideoframe* v : view->videos()) {
        // LimitedIframe is the setting a panel returns to and the active value is what it uses
        // now; an active value of 0 means full live.
        v->LimitedIframe = 10;
        v->setactivelimitedframe(10);
    }
    // One of three is now full, which is no majority, so the first click turns the other two to
    // full as well. With all three full, the second click brings every panel back to its 10.
    view->videos()[0]->setactivelimitedframe(0);
    view->playlivevideobtnClick();
    for (Tvideoframe* v : view->videos())
        EXPECT_EQ(v->ActiveLimitedIframe(), 0) << int(v->Channel());
    view->playlivevideobtnClick();
    for (Tvideoframe* v : view->videos())
        EXPECT_EQ(v->ActiveLimitedIframe(), 10) << int(v->Channel());
}

TEST_F(liveviewfixture, TheColourTestStepsThroughTheTableThenSilver)
{
    make();
    open({1, 2});
    struct row {
        // The counter runs on across the rows, so the second row sends only 26 more double clicks
        // to reach 27.
        int clicks; // counted from the first
        QString label;
        // The lowest byte is red: 0x0000FF is pure red, and 0x00FFCC is full green with red at CC.
        std::uint32_t bar;
    };
    // The table has 61 colours, click 62 shows silver under the label 999, and click 63 starts
    // again at 1.
    const row rows[] = {
        {1, QStringLiteral("1 [Red]"), 0x0000FF},
        {27, QStringLiteral("27 [Like Green]"), Tvideoframe::barlikegreen},
        {61, QStringLiteral("61 [Yellow Green]"), 0x00FFCC},
        {62, QStringLiteral("999 [silver]"), 0xC0C0C0},
        {63, QStringLiteral("1 [Red]"), 0x0000FF},
    };
    int done = 0;
    for (const row& r : rows) {
        for (; done < r.clicks; ++done) {
            QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(2, 2), view->Panel6->mapToGlobal(QPointF(2, 2)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view->Panel6, &e);
        }
        EXPECT_EQ(view->colorlabel->text(), r.label);
        for (Tvideoframe* v : view->videos())
            EXPECT_EQ(v->Barcolor(), r.bar) << r.label.toStdString();
    }
}

TEST_F(liveviewfixture, TheDownloadPickerSendsItsChannelsOnTheClickThatClosesIt)
{
    vtfx::window window;
    // Kept from before the registration and put back at the end, because the registered parts are
    // shared beyond this test.
    const aassetvideoparts saved = assetvideoparts();
    registervideoavselectframe();
    make();
    // The test moves this clock by hand, so the 200 ms rule is checked without real waiting.
    auto at = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    view->fclock = [&at] { return at; };
    tassetvideobuttons* b = view->avbtnpanel;
    // Null when no picker is open, which is how the test tells open from closed.
    const auto picker = [b] { return dynamic_cast<TvideoAVselectframe*>(b->picker()); };
    // Open, toggle AV1 and AV3, close elsewhere: a later press reopens it with them marked.
    b->avbtnclick(b->avdownloadbtn);
    ASSERT_TRUE(picker());
    // The first and third buttons set bits 0 and 2, so the selection is 1 + 4 = 5.
    picker()->PanelClick(picker()->buttons()[0]);
    picker()->PanelClick(picker()->buttons()[2]);
    b->selectcontainer()->closecontainer();
    // 250 ms after closing is past the 200 ms limit, so this press opens the picker again instead
    // of counting as the one that closed it.
    at += std::chrono::milliseconds(250);
    b->avbtnclick(b->avdownloadbtn);
    ASSERT_TRUE(picker());
    EXPECT_EQ(picker()->fselectedbtns, 5);
    // Marking channels and closing elsewhere sends nothing; the marks are only kept.
    EXPECT_TRUE(window.downloads.empty());
    // The press that closes it lands on the button within 200 ms: one download.
    b->selectcontainer()->closecontainer();
    at += std::chrono::milliseconds(150);
    b->avbtnclick(b->avdownloadbtn);
    ASSERT_EQ(window.downloads.size(), 1u);
    EXPECT_EQ(window.downloads[0].asset, 7u);
    EXPECT_EQ(window.downloads[0].mask, 5);
    // The press that sends the download must not open the picker again as well.
    EXPECT_FALSE(picker());
    registerassetvideoparts(saved);
}

TEST_F(liveviewfixture, TheMapOfAnAssetWithoutPositionAndItsMenuAfterToggling)
{
    make();
    view->mapdisplaybtnClick();
    ASSERT_TRUE(view->mapshown());
    // Longitude 200 marks a missing position: the map keeps that marker hidden.
    const auto markerhidden = [this] {
        vo::mapcanvas::tmaplayer* layer = view->AssetMap()->assetlayer(view->maplayerid());
        // Without a layer the list is empty and the result is false, so a missing map fails the
        // check instead of being dereferenced.
        const auto found = layer ? layer->findshapes(layer->extent(), QStringLiteral("assetid=7 and maptype=0"))
                                 : std::vector<vo::mapcanvas::tmapshape*>{};
        // The count is tested first, so front() is reached only when there is exactly one marker.
        return found.size() == 1 && found.front()->hidden();
    };
    EXPECT_TRUE(markerhidden());
    // The menu holds its own copy of the map's entry, so it is found by its text and not by its
    // pointer.
    const auto poicopies = [this] {
        QList<QAction*> out;
        for (QAction* a : view->MapMenu->actions())
            if (a->text() == view->AssetMap()->poiactivemenu->text())
                out << a;
        return out;
    };
    // Counted before the map is toggled, to show later that closing and reopening leaves no extra
    // entries behind.
    const qsizetype items = view->MapMenu->actions().size();
    ASSERT_EQ(poicopies().size(), 1);

    view->mapdisplaybtnClick();
    view->mapdisplaybtnClick();
    // Objects marked with deleteLater() go only when these events are delivered, so this is done
    // before the menu is counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(view->mapshown());
    EXPECT_EQ(view->MapMenu->actions().size(), items);
    ASSERT_EQ(poicopies().size(), 1);
    // Listens on the map shown now: the copy in the menu must trigger its action, and once only.
    QSignalSpy onnewmap(view->AssetMap()->poiactivemenu, &QAction::triggered);
    poicopies().first()->trigger();
    EXPECT_EQ(onnewmap.count(), 1);
    EXPECT_TRUE(markerhidden());
}

TEST(LiveViewStreams, PlayAllOnAnEmptyRowAsksTheServerForTheLiveChannelsOnly)
{
    // No start hook is set here, so the panels really connect to the fake server.
    vfworld w;
    FakeVideoServer server;
    Tvideoliveframe view;
    view.fassetid = 7;
    view.fgetassetvideodata = [&server](std::uint32_t) {
        return zqvideodetailsrecord{true, true, QStringLiteral("<U>060007</U><M>AA:BB</M><C>10.1.1.7</C>"),
                                    server.hosts(), server.port()};
    };
    view.fmessage = [](const QString&) {};
    // Mask 5 is binary 101: channels 1 and 3.
    view.setrecorder(60007, dtvelmoramdvr, 5);
    view.resize(1400, 250);
    view.playallbtnClick();
    VO_TRY_COMPARE(view.videos().size(), 2);
    VO_TRY_COMPARE(server.requestsof(1).size(), std::size_t(2));
    QList<int> channels;
    // The request counts channels from 0, hence the + 1.
    for (const auto& r : server.requestsof(1))
        channels << r.fields.value(6).toInt() + 1;
    // The two streams connect on their own and may arrive in either order.
    std::sort(channels.begin(), channels.end());
    EXPECT_EQ(channels, (QList<int>{1, 3}));
    for (Tvideoframe* v : view.videos())
        EXPECT_EQ(v->funitid, QLatin1String("060007"));
}

// The recorder's video server comes back at another address and the
// positions say so: the view's running streams go on there, and its panels
// start there from now on.
TEST(LiveViewStreams, PositionsWithANewVideoAddressMoveTheRunningStreams)
{
    vfworld w;
    // The view's details name the old server throughout, so only the position record can lead the
    // streams to the other one.
    FakeVideoServer old, moved;
    Tvideoliveframe view;
    view.fassetid = 7;
    view.fgetassetvideodata = [&old](std::uint32_t) {
        return zqvideodetailsrecord{true, true, QStringLiteral("<U>060007</U><M>AA:BB</M><C>10.1.1.7</C>"),
                                    old.hosts(), old.port()};
    };
    view.fmessage = [](const QString&) {};
    view.setrecorder(60007, dtvelmoramdvr, 5);
    view.resize(1400, 250);
    view.playallbtnClick();
    VO_TRY_COMPARE(view.videos().size(), 2);
    VO_TRY_COMPARE(old.requestsof(1).size(), std::size_t(2));

    tassetposdisplay* d = view.positiondisplay();
    ASSERT_NE(d, nullptr);
    // Descriptions are not under test, so the request for one is left unanswered.
    d->setdescrequest([](const tposdescquery&, std::function<void(const QString&)>) {});
    d->loadasset(7, 60007, 5);
    auipositionrecord r;
    r.assetid = 7;
    r.posvalid = r.posrecordvalid = true;
    r.posdate = date2int(GMTNow());
    r.connected = 1;
    r.videoconnected = 1;
    r.videovalid = true;
    // The first record repeats the known address, and that alone must not move any stream.
    r.videoserver = old.hosts();
    r.videoport = old.port();
    d->populatepositioninfo(r);
    EXPECT_EQ(moved.connectionsAccepted(), 0);

    r.videoserver = moved.hosts();
    r.videoport = moved.port();
    d->populatepositioninfo(r);
    // Both streams must ask again at the new address, for the same channels as before.
    VO_TRY_COMPARE(moved.requestsof(1).size(), std::size_t(2));
    QList<int> channels;
    for (const auto& q : moved.requestsof(1))
        channels << q.fields.value(6).toInt() + 1;
    std::sort(channels.begin(), channels.end());
    EXPECT_EQ(channels, (QList<int>{1, 3}));
    for (Tvideoframe* v : view.videos()) {
        // The panels' own address has to change as well, since later starts use it.
        EXPECT_EQ(v->fhost, moved.hosts());
        EXPECT_EQ(v->fportno, moved.port());
    }
}

// ---------------------------------------------------------------- the position block

namespace {

// Takes the parts as local time and converts them to UTC, so a test gets the same local hour in
// any time zone.
TDateTime liveutcof(int y, int mo, int d, int h, int mi)
{
    return GetGMTTime(EncodeDateTime(QDate(y, mo, d), QTime(h, mi)));
}

// A valid, connected position of asset 7 with its description filled in. In the tooltips checked
// below, a connection value of 1 reads as 3G and 2 as WIFI.
auipositionrecord liverecord(TDateTime fixutc, const QString& status, double speed = 100)
{
    auipositionrecord r;
    r.assetid = 7;
    r.posvalid = r.posrecordvalid = true;
    r.posdescpopulated = true;
    r.posdesc = QStringLiteral("Harbour Road");
    r.posdate = date2int(fixutc);
    r.lastrecchange = 5;
    r.status = status;
    r.speed = speed;
    r.connected = 1;
    r.videoconnected = 2;
    return r;
}

} // namespace

// The speed and status texts need the profile's status codes: the asset
// cards' tests of the same display cover them.
TEST(LiveViewPosition, TimeTextAndLights)
{
    const TDateTime now = liveutcof(2026, 3, 12, 12, 0);
    struct row {
        TDateTime fix;
        QString status;
        int measure;
        QString timetext;
    };
    const QString moving = QStringLiteral("03"); // driving
    const QString parked = QStringLiteral("05");
    // Dates count in days, so 47.0 / 24 is 47 hours and 0.1 is 2 hours 24 minutes. Both show the
    // time alone, while a fix two full days old shows its date too.
    const row rows[] = {
        {now - 47.0 / 24, moving, 0, QStringLiteral("hh:mm")},
        {now - 2, moving, 1, QStringLiteral("ddd dd MMM yyyy hh:mm")},
        {now - 0.1, parked, 0, QStringLiteral("hh:mm")},
    };
    for (const row& c : rows) {
        tassetposdisplay d(tposdisplaykind::pdkliveview);
        // A fixed clock keeps a fix's age exact, which matters for the rows at 47 hours and two
        // days.
        d.setclock([now] { return now; });
        d.setmeasureformat(c.measure);
        d.setdescrequest([](const tposdescquery&, std::function<void(const QString&)>) {});
        // Recorder 0 means no video device, so the record's videoconnected value of 2 must not
        // show on the video light.
        d.loadasset(7, 0, 3);
        d.populatepositioninfo(liverecord(c.fix, c.status));
        const QString shown =
            QLocale::c().toString(TDateTimeToDateTime(GetLocalTime(c.fix)), c.timetext) + QStringLiteral(" : [");
        EXPECT_TRUE(d.descriptionlabel->text().startsWith(shown)) << d.descriptionlabel->text().toStdString();
        EXPECT_TRUE(d.descriptionlabel->text().endsWith(QStringLiteral("Harbour Road")));
        // Without a video device the video light repeats the tracking light.
        EXPECT_EQ(d.videoconnectled->property("colorref"), d.trackconnectled->property("colorref"));
        EXPECT_EQ(d.videoconnectled->toolTip(), QStringLiteral("Tracking Device Connected 3G"));
    }
}

TEST(LiveViewPosition, WarningFlagsLineUpFromTheRightAndOtherAssetsClear)
{
    tassetposdisplay d(tposdisplaykind::pdkliveview);
    d.setdescrequest([](const tposdescquery&, std::function<void(const QString&)>) {});
    d.resize(260, 90);
    // A known width for the strip, because the flags' places are worked out from its right edge.
    d.sbpanel->resize(220, 18);
    d.loadasset(7, 60007, 3);
    d.populatepositioninfo(liverecord(GMTNow(), QStringLiteral("052F07")));
    ASSERT_FALSE(d.sdflag->isHidden());
    ASSERT_FALSE(d.batteryflag->isHidden());
    EXPECT_GT(d.sdflag->x(), d.batteryflag->x());
    // The rightmost flag ends one pixel short of the strip's edge at 220.
    EXPECT_EQ(d.sdflag->x(), 220 - d.hddflag->width() - 1);
    // The recorder's own link: WiFi.
    EXPECT_EQ(d.videoconnectled->toolTip(), QStringLiteral("Video Device Connected WIFI"));
    auipositionrecord other = liverecord(GMTNow(), QStringLiteral("052F"));
    // The display is loaded for asset 7, so a record of asset 8 must not be shown; it empties the
    // flags and the text instead of leaving the old ones standing.
    other.assetid = 8;
    d.populatepositioninfo(other);
    EXPECT_TRUE(d.sdflag->isHidden());
    EXPECT_TRUE(d.descriptionlabel->text().isEmpty());
}
