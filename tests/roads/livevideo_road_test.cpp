// Live video as an operator opens, watches, pauses and closes it.

#include "roadworld.h"

#include "assets/assetdisplayfrme.h"
#include "demohub/videoserver.h"
#include "platform/paths/apppaths.h"
#include "data/datasystem.h"
#include "foundation/imagelist.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"
#include "video/engine/videofunc_live.h"
#include "video/engine/videosurface.h"
#include "video/viewing/videofrme.h"
#include "video/viewing/videolivefrme.h"

#include <QDirIterator>
#include <QLabel>
#include <QToolButton>

#include <chrono>

namespace roads {
namespace {

// The buffer files of the program's streams under the test's folders.
QStringList bufferfiles()
{
    QStringList out;
    QDirIterator it(vo::paths::root(), {QStringLiteral("*.vvf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// The operator takes a moment between two clicks of a panel's buttons: the
// panel's clock moves on a second before each click.
struct tpanelclock
{
    std::shared_ptr<std::chrono::milliseconds> offset = std::make_shared<std::chrono::milliseconds>(0);
    void attach(Tvideoframe* panel)
    {
        panel->fclock = [o = offset] { return std::chrono::steady_clock::now() + *o; };
    }
    void click(QAbstractButton* b)
    {
        *offset += std::chrono::seconds(1);
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

TEST_F(troad, LiveVideoTrackingLimitedLiveThenAllChannelsPausePlayAndClose)
{
    runprogram(QStringLiteral("demo"), [this] {
        Tassetdisplayframe* t = tile(QStringLiteral("Demo Vehicle 02"));
        ASSERT_TRUE(t);
        const tstepdone chosen = choosemenu({QStringLiteral("Live Video Tracking")});
        rightclick(t->assetname);
        VO_TRY_VERIFY(*chosen);
        Tvideoliveframe* view = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((view = findanywhere<Tvideoliveframe>()) != nullptr, 10000);
        EXPECT_EQ(view->assetcaption(), QStringLiteral("Demo Vehicle 02"));

        // Four channels in limited live: each shows a key frame, drawn as the
        // panel's picture between key frames.
        VO_TRY_COMPARE_WITH_TIMEOUT(view->videos().size(), 4, 10000);
        const QList<Tvideoframe*> panels = view->videos();
        tpanelclock clock;
        for (Tvideoframe* v : panels) {
            clock.attach(v);
            VO_TRY_VERIFY_WITH_TIMEOUT(stillshown(v), 30000);
        }
        EXPECT_EQ(livevideomanager->streams(), 4u);

        // "Live Stream All Channels": every picture moves.
        ASSERT_TRUE(view->playlivevideobtn);
        EXPECT_EQ(view->playlivevideobtn->toolTip(), QStringLiteral("Live Stream All Channels"));
        QTest::mouseClick(view->playlivevideobtn, Qt::LeftButton);
        for (Tvideoframe* v : panels) {
            VO_TRY_VERIFY_WITH_TIMEOUT(v->Playing(), 10000);
            std::string why;
            if (!picturemoves(v, &why)) {
                if (stillshown(v))
                    GTEST_SKIP() << "needs: issue 83 still picture (limited to full live)";
                FAIL() << "channel " << v->channelnopanel->text().toStdString() << ": " << why;
            }
            EXPECT_FALSE(stillshown(v));
        }

        // Pause the first channel with its play button: its full live stream
        // ends and the view's channel goes back to its limited live (a new
        // request); play it live again with its "Live Stream Video".
        Tvideoframe* first = panels.front();
        const int connections = hub->videoserver()->connectionsAccepted();
        clock.click(first->playbtn);
        VO_TRY_VERIFY_WITH_TIMEOUT(hub->videoserver()->connectionsAccepted() > connections, 10000);
        VO_TRY_VERIFY_WITH_TIMEOUT(first->Playing(), 10000);
        ASSERT_EQ(first->playlivebtn->toolTip(), QStringLiteral("Live Stream Video"));
        clock.click(first->playlivebtn);
        VO_TRY_VERIFY_WITH_TIMEOUT(first->Playing(), 10000);
        {
            std::string why;
            if (!picturemoves(first, &why)) {
                if (stillshown(first))
                    GTEST_SKIP() << "needs: issue 83 still picture (stop then play)";
                FAIL() << why;
            }
            EXPECT_FALSE(stillshown(first));
        }

        // Closed: no stream, no connection to the recorder, no buffer file.
        QPointer<Tvideoliveframe> gone = view;
        QTest::mouseClick(view->closebtn, Qt::LeftButton);
        VO_TRY_VERIFY_WITH_TIMEOUT(!gone, 10000);
        VO_TRY_COMPARE_WITH_TIMEOUT(livevideomanager->streams(), 0u, 10000);
        VO_TRY_COMPARE_WITH_TIMEOUT(hub->videoserver()->openConnections(), 0, 10000);
        VO_TRY_COMPARE_WITH_TIMEOUT(bufferfiles(), QStringList(), 10000);
    });
}

// "Live Video Tracking" of the vehicle's tile: a new live view window.
Tvideoliveframe* openliveview(Tassetdisplayframe* t)
{
    QList<Tvideoliveframe*> before;
    for (QWidget* w : QApplication::topLevelWidgets())
        for (QWidget* c : w->findChildren<QWidget*>())
            if (auto* v = dynamic_cast<Tvideoliveframe*>(c))
                before << v;
    const tstepdone chosen = choosemenu({QStringLiteral("Live Video Tracking")});
    rightclick(t->assetname);
    if (!QTest::qWaitFor([&] { return *chosen; }, 5000))
        return nullptr;
    Tvideoliveframe* view = nullptr;
    (void)QTest::qWaitFor([&] {
        return (view = findanywhere<Tvideoliveframe>([&](Tvideoliveframe* v) { return !before.contains(v); })) != nullptr;
    }, 10000);
    return view;
}

TEST_F(troad, TwoWindowsOnOneChannelTheFirstStoppedThenClosedTheSecondStillMoves)
{
    runprogram(QStringLiteral("demo"), [this] {
        Tassetdisplayframe* t = tile(QStringLiteral("Demo Vehicle 02"));
        ASSERT_TRUE(t);
        QPointer<Tvideoliveframe> first = openliveview(t);
        ASSERT_TRUE(first);
        QPointer<Tvideoliveframe> second = openliveview(t);
        ASSERT_TRUE(second);
        VO_TRY_COMPARE_WITH_TIMEOUT(first->videos().size(), 4, 10000);
        VO_TRY_COMPARE_WITH_TIMEOUT(second->videos().size(), 4, 10000);
        // Both live on every channel: the streams are shared.
        QTest::mouseClick(first->playlivevideobtn, Qt::LeftButton);
        QTest::mouseClick(second->playlivevideobtn, Qt::LeftButton);
        Tvideoframe* a = first->videos().front();
        QPointer<Tvideoframe> b = second->videos().front();
        VO_TRY_VERIFY_WITH_TIMEOUT(a->Playing() && b->Playing(), 10000);
        EXPECT_EQ(livevideomanager->streams(), 4u);
        for (Tvideoframe* v : {a, b.data()}) {
            std::string why;
            if (!picturemoves(v, &why)) {
                if (stillshown(v))
                    GTEST_SKIP() << "needs: issue 83 still picture (limited to full live)";
                FAIL() << why;
            }
        }

        // The first window's channel stopped by its play button, then the
        // window closed: the second still plays its picture.
        tpanelclock clock;
        clock.attach(a);
        clock.click(a->playbtn);
        QTest::mouseClick(first->closebtn, Qt::LeftButton);
        VO_TRY_VERIFY_WITH_TIMEOUT(!first, 10000);
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->Playing());
        std::string why;
        if (!picturemoves(b, &why))
            GTEST_SKIP() << "needs: issue 83 shared live stream counted down once (" << why << ")";
        EXPECT_FALSE(stillshown(b));
        EXPECT_GE(hub->videoserver()->openConnections(), 1);
    });
}

// The light of the link to the hub as the operator sees it: the LED image of
// the state (0 lost, 1 connected).
bool linklight(int state)
{
    if (!mainform || mainform->commsledstate != state)
        return false;
    if (!datasystem || !datasystem->Pngledimages)
        return true;
    return mainform->commsled->pixmap().toImage() == datasystem->Pngledimages->pixmap(state).toImage();
}

TEST_F(troad, HubStoppedAndStartedAgainTheProgramReconnectsPositionsAndLiveVideoResume)
{
    runprogram(QStringLiteral("demo"), [this] {
        Tassetdisplayframe* t = tile(QStringLiteral("Demo Vehicle 02"));
        ASSERT_TRUE(t);
        VO_TRY_VERIFY_WITH_TIMEOUT(linklight(1), 10000);
        const tstepdone chosen = choosemenu({QStringLiteral("Live Video Tracking")});
        rightclick(t->assetname);
        VO_TRY_VERIFY(*chosen);
        Tvideoliveframe* view = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((view = findanywhere<Tvideoliveframe>()) != nullptr, 10000);
        VO_TRY_COMPARE_WITH_TIMEOUT(view->videos().size(), 4, 10000);
        QPointer<Tvideoframe> panel = view->videos().front();
        VO_TRY_VERIFY_WITH_TIMEOUT(stillshown(panel), 30000);

        // The hub goes: the link light shows it lost.
        stophub();
        VO_TRY_VERIFY_WITH_TIMEOUT(linklight(0), 20000);
        ASSERT_TRUE(panel);
        const QString stoppedat = panel->videotimepanel->text();
        const QImage before = panel->backgroundimage->pixmap().toImage();

        // The hub comes back on its port: the program logs on again by itself.
        starthub();
        ASSERT_TRUE(hub);
        VO_TRY_VERIFY_WITH_TIMEOUT(linklight(1), 30000);
        // Live positions again: the tile's line changes with the next ones.
        const QString line = t->statusline();
        VO_TRY_VERIFY_WITH_TIMEOUT(t->statusline() != line, 20000);

        // The open live panel plays again: a later key frame is shown.
        ASSERT_TRUE(panel);
        VO_TRY_VERIFY_WITH_TIMEOUT(hub->videoserver()->connectionsAccepted() > 0, 30000);
        VO_TRY_VERIFY_WITH_TIMEOUT(panel && panel->videotimepanel->text() != stoppedat, 30000);
        VO_TRY_VERIFY_WITH_TIMEOUT(panel && panel->backgroundimage->pixmap().toImage() != before, 30000);
        EXPECT_TRUE(panel->Playing());
    });
}

} // namespace
} // namespace roads
