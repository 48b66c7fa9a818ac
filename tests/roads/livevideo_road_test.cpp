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
#include "video/viewing/videoAVselectfrme.h"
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
            ASSERT_TRUE(picturemoves(v, &why)) << "channel " << v->channelnopanel->text().toStdString() << ": " << why;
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
            ASSERT_TRUE(picturemoves(first, &why)) << "after pause and play: " << why;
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

// What the information strip shows, for a road that found no live video there.
QString stripstate(Tassetdisplayframe* t)
{
    QWidget* strip = mainform ? mainform->infostrip : nullptr;
    if (!strip)
        return QStringLiteral("no strip");
    QStringList out{QStringLiteral("strip %1, %2 px high, tile %3 chosen")
                        .arg(strip->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"))
                        .arg(strip->height())
                        .arg(t->assetname->text())};
    if (auto* live = strip->findChild<QToolButton*>(QStringLiteral("avlivebtn")))
        out << QStringLiteral("live button %1, %2")
                   .arg(live->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"))
                   .arg(live->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    else
        out << QStringLiteral("no live button");
    QStringList labels;
    for (QLabel* l : strip->findChildren<QLabel*>())
        if (l->isVisible() && !l->text().isEmpty())
            labels << l->text().left(40);
    out << QStringLiteral("labels: ") + labels.join(QStringLiteral(" | "));
    return out.join(QStringLiteral("; "));
}

// The vehicle chosen in the asset list, then the information strip's "Live
// Video" and the picker's "AV2": a new video panel of its second channel.
Tvideoframe* openchannelpanel(Tassetdisplayframe* t, const QList<Tvideoframe*>& before)
{
    // The strip rolls in from the status bar's "Information", then shows the
    // vehicle chosen.
    if (mainform && !mainform->infostrip->isVisible())
        click(button(mainform, QStringLiteral("Information")));
    click(t->assetname);
    QToolButton* live = nullptr;
    if (!QTest::qWaitFor([&] {
            QWidget* strip = mainform ? mainform->infostrip : nullptr;
            live = findshown<QToolButton>(strip, [](QToolButton* b) {
                return b->objectName() == QLatin1String("avlivebtn") && b->isEnabled();
            });
            return live && findshown<QLabel>(strip, [&](QLabel* l) { return l->text() == t->assetname->text(); });
        }, vo_waitlimit(20000))) {
        ADD_FAILURE() << "the information strip offers no live video: " << stripstate(t).toStdString();
        return nullptr;
    }
    click(live);
    tavselectbutton* two = nullptr;
    if (!QTest::qWaitFor([&] {
            return (two = findanywhere<tavselectbutton>([](tavselectbutton* b) { return b->text() == QStringLiteral("AV2"); })) != nullptr;
        }, vo_waitlimit(5000))) {
        ADD_FAILURE() << "the live video picker shows no AV2";
        return nullptr;
    }
    click(two);
    Tvideoframe* panel = nullptr;
    (void)QTest::qWaitFor([&] {
        return (panel = findanywhere<Tvideoframe>([&](Tvideoframe* v) { return !before.contains(v); })) != nullptr;
    }, vo_waitlimit(20000));
    return panel;
}

TEST_F(troad, TwoWindowsOnOneChannelTheFirstStoppedThenClosedTheSecondStillMoves)
{
    runprogram(QStringLiteral("demo"), [this] {
        Tassetdisplayframe* t = tile(QStringLiteral("Demo Vehicle 02"));
        ASSERT_TRUE(t);
        // Two panels of the vehicle's second channel, both live: one stream
        // of the recorder shared by both.
        QPointer<Tvideoframe> a = openchannelpanel(t, {});
        ASSERT_TRUE(a);
        VO_TRY_VERIFY_WITH_TIMEOUT(a->Playing(), 20000);
        QPointer<Tvideoframe> b = openchannelpanel(t, {a.data()});
        ASSERT_TRUE(b) << "the second \"Channel 2\" gave no panel of its own";
        VO_TRY_VERIFY_WITH_TIMEOUT(b->Playing(), 20000);
        EXPECT_EQ(livevideomanager->streams(), 1u);
        for (Tvideoframe* v : {a.data(), b.data()}) {
            std::string why;
            ASSERT_TRUE(picturemoves(v, &why)) << why;
            EXPECT_FALSE(stillshown(v));
        }

        // The first panel stopped by its play button, then closed: the
        // second still plays its picture on the shared stream.
        tpanelclock clock;
        clock.attach(a);
        clock.click(a->playbtn);
        VO_TRY_VERIFY_WITH_TIMEOUT(!a->Playing(), 10000);
        QTest::mouseClick(a->closebtn, Qt::LeftButton);
        VO_TRY_VERIFY_WITH_TIMEOUT(!a || !a->isVisible(), 10000);
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->Playing());
        // Frames still under way when the first closed may move it a little:
        // the picture goes on moving well after them.
        std::string why;
        EXPECT_TRUE(picturemoves(b, &why)) << "the second panel after the first closed: " << why;
        const std::uint64_t seen = delivered(b);
        VO_TRY_VERIFY_WITH_TIMEOUT(!b || delivered(b) >= seen + 50, 30000);
        ASSERT_TRUE(b);
        EXPECT_TRUE(picturemoves(b, &why)) << "the second panel, later: " << why;
        EXPECT_FALSE(stillshown(b));
        EXPECT_EQ(livevideomanager->streams(), 1u);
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
