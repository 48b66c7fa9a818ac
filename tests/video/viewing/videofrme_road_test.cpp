// The video panel on the operator's road: real players decoding the moving
// test pattern of the demonstration recorders from the test video server,
// driven by clicks on the panel's own buttons. What is checked is what the
// operator sees: the display's drawn picture changes from one delivered frame
// to a later one, and no still picture lies over it.
#include "video/viewing/vroadfixture.h"

#include "video/viewing/videodisplayfrme.h"

#include "data/datafiles_positions.h"
#include "foundation/CRLabel.h"
#include "foundation/flyingcontainer.h"
#include "platform/sysinfo/sysroot.h"
#include "shell/floatingfrm.h"
#include "shell/mainfrm.h"
#include "video/viewing/Videochannelselectfrme.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include <map>

using namespace vroad;

namespace {

// Counts the paint events of the widgets given.
struct vrpaints : QObject
{
    std::map<QObject*, int> seen;
    explicit vrpaints(std::initializer_list<QWidget*> widgets)
    {
        for (QWidget* w : widgets) {
            seen[w] = 0;
            w->installEventFilter(this);
        }
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++seen[o];
        return false;
    }
};

} // namespace

TEST(VideoPanelRoad, StopThenPlayOfALivePanelMovesAgainAndAResizeKeepsTheStillAway)
{
    road r;
    livepanel p(r, vcrlivevideo);
    p.f->delayresizetimer->setInterval(20);
    p.f->show();
    p.f->start();
    ASSERT_TRUE(p.f->Playing());
    ASSERT_TRUE(picturemoves(*p.f));

    // Stopped: the last picture stands as the still.
    p.click(p.f->playbtn);
    ASSERT_FALSE(p.f->Playing());
    EXPECT_TRUE(p.f->backgroundimage->isVisible());
    EXPECT_FALSE(p.f->backgroundimage->pixmap().isNull());

    // Played again: the moving picture shows, the still has gone.
    p.click(p.f->playbtn);
    ASSERT_TRUE(p.f->Playing());
    EXPECT_TRUE(picturemoves(*p.f));
    EXPECT_TRUE(p.f->backgroundimage->isHidden());

    // A resize redraws no still over the playing picture.
    QSignalSpy resized(p.f->delayresizetimer, &QTimer::timeout);
    p.f->resize(480, 340);
    VO_TRY_VERIFY(resized.count() >= 1);
    EXPECT_TRUE(p.f->backgroundimage->isHidden());
    EXPECT_TRUE(picturemoves(*p.f));
}

// Every second of live play the time display shows a new time. The operator
// sees it change; the window repaints the time display for it, not the
// status bar or the panel lying behind it.
TEST(VideoPanelRoad, ANewSecondOfLivePlayRepaintsTheTimeDisplayAlone)
{
    road r;
    QWidget host;
    host.resize(420, 320);
    livepanel p(r, vcrlivevideo, &host);
    host.show();
    p.f->start();
    ASSERT_TRUE(p.f->Playing());
    ASSERT_TRUE(picturemoves(*p.f));
    QLabel* time = p.f->videotimepanel;
    // The message line has gone with the first pictures; its repaint is done.
    VO_TRY_VERIFY(!p.f->infolabel->isVisible() || p.f->infolabel->RText().isEmpty());
    QCoreApplication::processEvents();
    // What the window shows of the time display.
    const auto shown = [&] {
        return host.grab(QRect(time->mapTo(&host, QPoint()), time->size())).toImage().convertToFormat(
            QImage::Format_RGB32);
    };
    const QString before = time->text();
    const QImage shownbefore = shown();
    vrpaints paints({&host, p.f.data(), p.f->sbpanel, time});
    VO_TRY_VERIFY(time->text() != before);
    VO_TRY_VERIFY(paints.seen[time] > 0);
    EXPECT_EQ(paints.seen[p.f->sbpanel], 0) << "the status bar was repainted for the time";
    EXPECT_EQ(paints.seen[p.f.data()], 0) << "the panel was repainted for the time";
    EXPECT_EQ(paints.seen[&host], 0);
    // The new time on the bar's white.
    const QImage shownafter = shown();
    EXPECT_NE(shownafter, shownbefore);
    EXPECT_EQ(shownafter.pixelColor(2, 2), QColor(Qt::white));
    EXPECT_EQ(shownafter, time->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

TEST(VideoPanelRoad, LimitedLiveShowsItsStillAndFullLiveThenMovesThroughAResize)
{
    road r;
    livepanel p(r, vcrlimitedlive);
    p.f->fImageEngine = r.imageengine();
    p.f->delayresizetimer->setInterval(20);
    p.f->show();
    p.f->start();
    ASSERT_TRUE(p.f->Playing());
    // Limited live: the key frame's picture is the still, shown while it plays.
    VO_TRY_VERIFY_WITH_TIMEOUT(!p.f->backgroundimage->pixmap().isNull(), 30000);
    EXPECT_TRUE(p.f->backgroundimage->isVisible());

    // "Live Stream Video": full live of the same channel, a moving picture.
    p.click(p.f->playlivebtn);
    ASSERT_EQ(p.f->ActiveLimitedIframe(), 0);
    ASSERT_TRUE(p.f->Playing());
    EXPECT_TRUE(picturemoves(*p.f));
    EXPECT_TRUE(p.f->backgroundimage->isHidden());

    QSignalSpy resized(p.f->delayresizetimer, &QTimer::timeout);
    p.f->resize(460, 320);
    VO_TRY_VERIFY(resized.count() >= 1);
    EXPECT_TRUE(p.f->backgroundimage->isHidden());
    EXPECT_TRUE(picturemoves(*p.f));
}

TEST(VideoPanelRoad, AFloatedPanelKeepsMoving)
{
    road r;
    vo::sysinfo::setRoot(r.dir.path());
    createoptions(QCoreApplication::applicationFilePath());
    options().tmpfilesfolder = r.dir.path();
    {
        Tmainform form(nullptr);
        QWidget host;
        host.resize(420, 320);
        livepanel p(r, vcrlivevideo, &host);
        QObject* closedfrom = nullptr;
        p.f->CloseProc = [&](Tvideoframe* sender) { closedfrom = sender; };
        host.show();
        p.f->start();
        ASSERT_TRUE(picturemoves(*p.f));

        p.click(p.f->floatframebtn);
        auto* window = dynamic_cast<Tfloatingform*>(p.f->window());
        ASSERT_NE(window, nullptr) << "the panel sits in a floating window";
        EXPECT_TRUE(p.f->FloatingForm);
        EXPECT_EQ(closedfrom, p.f.data());
        EXPECT_TRUE(p.f->Playing());
        EXPECT_TRUE(picturemoves(*p.f));
        delete p.f.data();
    }
    vo::sysinfo::setRoot(QString());
}

TEST(VideoPanelRoad, TheChannelPickerStaysOpenAfterAClickAndOpensTheChosenChannel)
{
    road r;
    livepanel p(r, vcrlivevideo);
    std::vector<int> chosen;
    p.f->OnNewChannelClick = [&](Tvideoframe*, std::uint8_t channel) { chosen.push_back(channel); };
    // The held-press timer at a short interval; the picker is checked well after it.
    p.f->clicktimer->setInterval(10);
    p.f->show();
    p.f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.f));
    p.f->start();
    ASSERT_TRUE(picturemoves(*p.f));

    p.click(p.f->channelnopanel);
    tflyingcontainer* container = p.f->replayselectcontainer;
    auto* picker = dynamic_cast<TVideoChannelSelectFrame*>(container->control());
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(container->isVisible());
    bool waited = false;
    QTimer::singleShot(p.f->clicktimer->interval() * 30, [&] { waited = true; });
    VO_TRY_VERIFY(waited);
    EXPECT_FALSE(p.f->clicktimer->isActive());
    EXPECT_TRUE(container->isVisible()) << "the picker closed by itself";

    // Channel 2 chosen in the picker goes to the owner, and the picker closes.
    QToolButton* two = picker->findChildren<QToolButton*>().value(1);
    ASSERT_NE(two, nullptr);
    QTest::mouseClick(two, Qt::LeftButton);
    VO_TRY_COMPARE(chosen, std::vector<int>{2});
    EXPECT_FALSE(container->isVisible());
}

TEST(VideoGridRoad, TheQuartersAreInSimpleDisplayAndTheirPicturesFillThem)
{
    road r;
    Tvideodisplayframe grid;
    grid.fgetassetvideodata = [&r](std::uint32_t) {
        return zqvideodetailsrecord{true, true, QStringLiteral("<U>060002</U><M>AA:07</M><C>10.0.0.7</C>"),
                                    r.server.hosts(), r.server.port()};
    };
    grid.fmessage = [](const QString&) {};
    grid.resize(640, 500);
    grid.setassetid(7);
    grid.show();
    QTest::mouseClick(grid.av1btn, Qt::LeftButton);
    Tvideoframe* av1 = grid.videoframeAv1;
    ASSERT_TRUE(av1->Playing());
    EXPECT_TRUE(grid.buttonon(1));
    for (Tvideoframe* quarter : {grid.videoframeAv1, grid.videoframeAv2, grid.videoframeAv3, grid.videoframeAv4}) {
        EXPECT_TRUE(quarter->topinfopanel->isHidden());
        EXPECT_TRUE(quarter->sbpanel->isHidden());
    }
    // The picture takes the whole quarter.
    EXPECT_GE(av1->height(), 200);
    EXPECT_EQ(av1->videodisplaypanel->height(), av1->height());
    ASSERT_TRUE(picturemoves(*av1));
    // What the operator sees reaches the quarter's bottom: the test pattern,
    // not the black of an empty surface.
    const QImage shown = av1->videodisplaypanel->grab().toImage();
    int lit = 0;
    for (int x = 0; x < shown.width(); x += 4)
        lit += qGray(shown.pixel(x, shown.height() - 3)) > 24;
    EXPECT_GT(lit, shown.width() / 16);
}
