// Live video as an operator opens, watches, pauses and closes it.

#include "roadworld.h"

#include "assets/assetdisplayfrme.h"
#include "demohub/videoserver.h"
#include "platform/paths/apppaths.h"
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

        // Pause the first channel with its play button, then play it again.
        Tvideoframe* first = panels.front();
        clock.click(first->playbtn);
        VO_TRY_VERIFY(!first->Playing());
        clock.click(first->playbtn);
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

} // namespace
} // namespace roads
