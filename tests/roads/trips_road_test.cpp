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
#include "video/engine/videofunc_stream.h"
#include "video/viewing/videoAVselectfrme.h"
#include "video/viewing/videofrme.h"
#include "video/viewing/videopositionbar.h"

#include <QLabel>
#include <QScrollArea>
#include <QDockWidget>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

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
        // The view of a trip whose row counts its stops: the trip with its
        // stationary periods.
        Tmapmovementframe* movements = nullptr;
        ASSERT_NO_FATAL_FAILURE(
            opentripview(t, [](Ttripsummarydisplayframe* r) { return r->stopcount->isVisible(); }, movements));
        Tsingletripviewframe* view = movements->tripdisplayframe;
        ASSERT_TRUE(view->tripstationarySection->isVisible()) << "the trip view shows no stops";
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
        // The panel's bar is below what the "Videos" dock shows of it beside
        // the movements: its maximise button gives the dock the whole side.
        QScrollArea* list = findshown<QScrollArea>(replay->window(), [&](QScrollArea* a) { return a->isAncestorOf(replay); });
        ASSERT_TRUE(list) << "the replay is not in a scrolled list";
        QDockWidget* dock = nullptr;
        for (QWidget* a = list; a && !dock; a = a->parentWidget())
            dock = qobject_cast<QDockWidget*>(a);
        ASSERT_TRUE(dock);
        QWidget* maximise = dock->titleBarWidget() ? dock->titleBarWidget()->findChild<QWidget*>(QStringLiteral("maximisebutton")) : nullptr;
        ASSERT_TRUE(maximise && maximise->isVisible()) << "the Videos dock has no maximise button";
        click(maximise);
        VO_TRY_VERIFY(list->viewport()->rect().contains(bar->mapTo(list->viewport(), QPoint(0, bar->height() / 2))));

        const auto seconds = [](const QString& text) {
            const QTime t = QTime::fromString(text, QStringLiteral("hh:mm:ss"));
            return t.isValid() ? t.msecsSinceStartOfDay() / 1000 : -1;
        };
        const int before = seconds(replay->videotimepanel->text());
        ASSERT_GE(before, 0) << "the time shown reads " << replay->videotimepanel->text().toStdString();
        // The place 20 minutes after the time playing (the recording may
        // begin after the start asked for).
        const int from = TimeOf(GetLocalTime(start)).msecsSinceStartOfDay() / 1000;
        const double played = double((before - from + 86400) % 86400) / 60;
        ASSERT_GT(span, played + 21.0) << "the replay spans " << span << " minutes, " << played << " played";
        // The bar may still be taking its width in the maximised dock (the
        // dock's side and the list's items settle over a few layout passes):
        // a place is a part of the bar, turned into pixels of its width when
        // the pointer goes there.
        const double target = (played + 20) / span;
        const auto placeof = [&](double part) {
            return QPoint(std::clamp(int(part * bar->width()), 0, bar->width() - 1), bar->height() / 2);
        };
        const auto ahead = [&] {
            const int shown = seconds(replay->videotimepanel->text());
            // Past midnight the clock starts again.
            return shown >= 0 && (shown - before + 86400) % 86400 > 15 * 60 &&
                   (shown - before + 86400) % 86400 < 12 * 3600;
        };
        // The pointer comes over the picture, onto the bar, and rests at the
        // place: the panel shows the time there, and a click jumps to the
        // time shown while hovering (a click alone, without the pointer
        // having rested there, jumps nowhere).
        struct tpointer : QObject
        {
            int enters = 0, moves = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                enters += e->type() == QEvent::Enter;
                moves += e->type() == QEvent::MouseMove;
                return false;
            }
        } pointer;
        bar->installEventFilter(&pointer);
        hover(list->viewport(), QPoint(list->viewport()->width() / 2, 5));
        hover(bar, placeof(target / 2));
        // As an operator's hand does, the pointer goes on along the bar until
        // the time shown is far enough ahead (the bar's scale need not be the
        // replay's period exactly). At each place the hand waits for the time
        // of that place: a time still shown from an earlier place is no
        // reading of this one (the panel does not take every move, e.g. just
        // after the pointer came onto the bar).
        double part = target;
        int narrowed = 0;
        QPoint at;
        QStringList seen;
        bool shown = false;
        for (;;) {
            const QString was = replay->videotimepanel->text();
            at = placeof(part);
            hover(bar, at);
            shown = QTest::qWaitFor(
                [&] {
                    const QString now = replay->videotimepanel->text();
                    if (seen.isEmpty() || seen.last() != now)
                        seen << now;
                    return ahead() || (now != was && std::abs(seconds(now) - before) > 60);
                },
                vo_waitlimit(5000)) &&
                    ahead();
            // The bar may have narrowed under the pointer while the dock
            // settled: a place beyond its end reads a time past the replay's,
            // which no operator's pointer on the bar can give. The same part
            // of the bar is tried again at its new width.
            if (at.x() >= bar->width() && ++narrowed < 20)
                continue;
            if (shown || part >= 1.0)
                break;
            part = std::min(1.0, part + 1.0 / 40);
        }
        ASSERT_TRUE(shown) << "the time panel shows " << replay->videotimepanel->text().toStdString()
                           << " over the bar (shown " << seen.join(QStringLiteral(" ")).toStdString() << "; entered "
                           << pointer.enters << ", moved over " << pointer.moves << "; the bar " << bar->width()
                           << " px wide; played " << played << " of " << span << " min; the stream "
                           << (replay->streamobject() && replay->streamobject()->Active() ? "active" : "not active")
                           << (replay->streamobject() && replay->streamobject()->EOF_ ? ", at its end" : "") << ")";
        QTest::mouseClick(bar, Qt::LeftButton, {}, at);
        // The frames of the new time are played.
        VO_TRY_VERIFY_WITH_TIMEOUT(ahead(), 20000);
        std::string why;
        EXPECT_TRUE(picturemoves(replay, &why)) << why;
        EXPECT_TRUE(ahead()) << "the time shown went back to " << replay->videotimepanel->text().toStdString();
    });
}

} // namespace
} // namespace roads
