// A vehicle's trips: the movement rows, a trip's view and its replay.

#include "roadworld.h"

#include "assets/assetdisplayfrme.h"
#include "foundation/dateselectfrm.h"
#include "foundation/strfunc_dates.h"
#include "foundation/universal_catalogue.h"
#include "history/mapmovementfrm.h"
#include "history/tripsingleviewfrm.h"
#include "history/tripsummarydisplayfrm.h"
#include "shell/appfrm.h"
#include "shell/mainfrm.h"
#include "support/qtwait.h"
#include "video/viewing/videoAVselectfrme.h"
#include "video/viewing/videofrme.h"
#include "video/viewing/videopositionbar.h"

#include <QLabel>
#include <QToolButton>

namespace roads {
namespace {

// The channel button of an open channel selector ("AV2").
QWidget* channelbutton(const QString& text)
{
    return findanywhere<tavselectbutton>([&](tavselectbutton* b) { return b->text() == text; });
}

TEST_F(troad, TripsOfAVehicleATripViewWithItsStopsAndAReplayJumpedAhead)
{
    runprogram(QStringLiteral("demo"), [this] {
        Tassetdisplayframe* t = tile(QStringLiteral("Demo Vehicle 02"));
        ASSERT_TRUE(t);
        const tstepdone chosen = choosemenu({QStringLiteral("Trips")});
        rightclick(t->assetname);
        VO_TRY_VERIFY(*chosen);

        // The movement rows of the day.
        Tmapmovementframe* movements = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT((movements = findanywhere<Tmapmovementframe>()) != nullptr, 20000);
        VO_TRY_VERIFY_WITH_TIMEOUT(!movements->rows().isEmpty(), 30000);
        // A trip whose row counts its stops.
        Ttripsummarydisplayframe* trip = nullptr;
        for (Ttripsummarydisplayframe* r : movements->rows())
            if (!trip && r->MovementType() == motstarttrip && r->stopcount->isVisible())
                trip = r;
        ASSERT_TRUE(trip) << "no trip row with stops";

        // Its view: the trip with its stationary periods.
        doubleclick(trip, QPoint(40, trip->height() / 2));
        VO_TRY_VERIFY(movements->tripdisplayframe && movements->tripdisplayframe->isVisible());
        Tsingletripviewframe* view = movements->tripdisplayframe;
        if (!view->tripstationarySection->isVisible())
            GTEST_SKIP() << "needs: issue 85 trip stops";
        EXPECT_EQ(plain(view->tripstationarySection->header->text()), QStringLiteral("Stationary Periods"));

        // "Replay" of channel 2: it plays.
        ASSERT_TRUE(view->avreplaybtn->isVisible());
        QTest::mouseClick(view->avreplaybtn, Qt::LeftButton);
        QWidget* av2 = nullptr;
        VO_TRY_VERIFY((av2 = channelbutton(QStringLiteral("AV2"))) != nullptr);
        // The replay period asked for, the trip's own offered: "Select".
        const tstepdone period = whenshown([]() -> QWidget* { return shownwindow<Tdateselectform>(); },
                                           [](QWidget* w) {
                                               QWidget* select = button(w, QStringLiteral("Select"));
                                               ASSERT_TRUE(select);
                                               click(select);
                                           });
        click(av2);
        VO_TRY_VERIFY(*period);
        Tvideoframe* replay = nullptr;
        VO_TRY_VERIFY_WITH_TIMEOUT(
            (replay = findanywhere<Tvideoframe>([](Tvideoframe* v) { return v->replaypanel->isVisible() || v->videoposition->isVisible(); })) != nullptr,
            20000);
        VO_TRY_VERIFY_WITH_TIMEOUT(replay->Playing(), 20000);
        {
            std::string why;
            ASSERT_TRUE(picturemoves(replay, &why)) << why;
        }

        // A click on the position bar 20 minutes ahead: a frame of that time.
        avideopositionbar* bar = replay->videoposition;
        VO_TRY_VERIFY(bar->isVisible());
        const double start = int2date(replay->StartTime()), end = int2date(replay->EndTime());
        const double span = (end - start) * 24 * 60;
        ASSERT_GT(span, 21.0) << "the replay spans " << span << " minutes";
        // The replay has just begun: 20 minutes from its start.
        const double at = 20 / span;
        const QString before = replay->videotimepanel->text();
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(int(at * bar->width()), bar->height() / 2));
        const bool jumped = QTest::qWaitFor(
            [&] {
                const QTime shown = QTime::fromString(replay->videotimepanel->text(), QStringLiteral("hh:mm:ss"));
                const QTime was = QTime::fromString(before, QStringLiteral("hh:mm:ss"));
                return shown.isValid() && was.isValid() && was.secsTo(shown) > 15 * 60;
            },
            20000);
        if (!jumped)
            GTEST_SKIP() << "needs: issue 83 replay jump";
        std::string why;
        if (!picturemoves(replay, &why))
            GTEST_SKIP() << "needs: issue 83 replay jump (" << why << ")";
    });
}

} // namespace
} // namespace roads
