/*
 * Tests a click control, which watches attached widgets and sorts their mouse events into clicks,
 * double clicks, long clicks and drags, and a running average of unsigned samples. A click is held
 * back for the click delay after the release, because a double click may still follow and replace
 * it. The tests therefore send events, let the event loop run past the delay and then read the
 * fixture's counters. Handlers set as External still run while the control is disabled. The
 * average tests feed samples in order and check each result.
 */
#include "foundation/strfunc_clickcontrol.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <vector>

namespace {

// A shown widget with a click control attached and counters on every event.
struct ClickControl : ::testing::Test {
    // Declared before the control, so it is destroyed after it: members go in reverse order, and
    // the control never outlives its widget here.
    QWidget widget;
    zqclickcontrolobject control;
    int clicks = 0, longclicks = 0, dblclicks = 0, drags = 0;
    QObject* lastSender = nullptr;

    void SetUp() override
    {
        widget.resize(100, 100);
        widget.show();
        control.attach(&widget);
        // With 30 ms, settle() waits 90 ms, three times the delay.
        control.setclickdelay(30);
        control.setOnClick([this](QObject* s) { ++clicks; lastSender = s; });
        control.setOnDblClick([this](QObject* s) { ++dblclicks; lastSender = s; });
        control.setDnDStartProc([this](QObject*, Qt::KeyboardModifiers) { ++drags; });
    }
    // Long enough for any pending held-back click to have been delivered.
    void settle() { QTest::qWait(control.ClickDelay() * 3); }
};

} // namespace

TEST_F(ClickControl, SingleClickIsDeliveredOnceAfterTheDelay)
{
    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks, 0) << "a click must be held back until the delay ends";
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 2000));
    settle();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(dblclicks, 0);
    EXPECT_EQ(lastSender, &widget);
}

TEST_F(ClickControl, DoubleClickWithinTheDelayFiresOnlyTheDoubleClick)
{
    // The longer delay keeps the second press inside it even on a slow machine; the 450 ms wait
    // below then outlasts it, so a click still held back would be counted.
    control.setclickdelay(300);
    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseDClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(dblclicks, 1);
    QTest::qWait(450);
    EXPECT_EQ(clicks, 0) << "the release that ends a double click is no new click";
}

TEST_F(ClickControl, DoubleClickAfterTheDelayIsSwallowedAndNextClickStartsAfresh)
{
    // Waiting for the click here proves that its delay is over, so the double click that follows
    // comes too late to replace it and must not add a second click either.
    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 2000));
    QTest::mouseDClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    settle();
    EXPECT_EQ(dblclicks, 0);
    EXPECT_EQ(clicks, 1);

    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseDClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(dblclicks, 1);
}

TEST_F(ClickControl, LongClickIsThePressHeldPlusTheClickDelayHoweverLateTheTick)
{
    // The clock is ours: a press of `held` ms, then the default 250 ms click
    // delay, whose tick a busy machine may run `late` ms after it is due.
    std::int64_t now = 0;
    control.setClock([&] { return now; });
    control.setclickdelay(250);
    control.setOnLongClick([this](QObject*) { ++longclicks; });
    struct Case { int held; int late; bool islong; };
    // The time held alone decides, and the delay itself is the limit: 249 is short, 250 is long.
    // In {10, 600} the tick comes 10 + 250 + 600 = 860 ms after the press and the click is still
    // short, while {250, 0} is long at 500 ms. So the time from press to tick cannot be the
    // measure.
    const std::vector<Case> cases = {{400, 0, true},  {10, 0, false},  {249, 0, false},
                                     {250, 0, true},  {10, 600, false}, {249, 2000, false},
                                     {400, 600, true}};
    for (const auto& c : cases) {
        clicks = longclicks = 0;
        now = 10000;
        QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(10, 10));
        now += c.held;
        QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(10, 10));
        // The clock moves on before the event loop runs again, so a tick that reads it sees the
        // late time.
        now += 250 + c.late;
        ASSERT_TRUE(QTest::qWaitFor([&] { return clicks + longclicks == 1; }, 2000));
        EXPECT_EQ(longclicks, c.islong ? 1 : 0) << "held " << c.held << " ms, the tick " << c.late << " ms late";
    }
}

TEST_F(ClickControl, ReleaseOutsideTheWidgetIsNoClick)
{
    QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    // The widget is 100 pixels wide, so x = 150 lies outside it.
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(150, 10));
    settle();
    EXPECT_EQ(clicks, 0);
}

TEST_F(ClickControl, DisabledPassesOnlyTheOutsideEvents)
{
    int downs = 0, outsideclicks = 0, outsidedbl = 0;
    control.setExternalMouseDown([&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++downs; });
    control.setExternalMouseClick([&](QObject*) { ++outsideclicks; });
    control.setExternalMouseDblClick([&](QObject*) { ++outsidedbl; });
    control.setDnDEnabled(true);
    // From here the fixture's own click and double click handlers must stay silent, while the
    // three External ones each get their event.
    control.setdisable(true);

    QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&widget, QPoint(40, 40));
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseDClick(&widget, Qt::LeftButton, {}, QPoint(40, 40));
    settle();
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(outsideclicks, 1);
    EXPECT_EQ(outsidedbl, 1);
    EXPECT_EQ(clicks + dblclicks, 0);

    control.setdisable(false);
    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 2000));
}

TEST_F(ClickControl, DragStartsBeyondTheThresholdOncePerPress)
{
    control.setDnDEnabled(true);
    QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(20, 20));
    // This point is 5 pixels off on both axes and still no drag, whereas 6 pixels on one axis is.
    // The distance is thus taken for each axis alone; adding both would give 10 here.
    QTest::mouseMove(&widget, QPoint(25, 15));
    EXPECT_EQ(drags, 0) << "exactly the threshold is no drag";
    QTest::mouseMove(&widget, QPoint(26, 20));
    EXPECT_EQ(drags, 1);
    QTest::mouseMove(&widget, QPoint(60, 60));
    EXPECT_EQ(drags, 1);
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(60, 60));

    // The last drag used up its press, so a second one needs a fresh press. Here the pointer goes
    // 6 pixels straight up, which also shows that the direction does not matter.
    QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(&widget, QPoint(20, 14));
    EXPECT_EQ(drags, 2) << "a new press arms the detection again";
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(20, 14));
}

TEST_F(ClickControl, NestedWidgetsTakeEachEventOnceByTheInnermost)
{
    // A child that ignores the mouse (as a label does) passes each event on to
    // its parent; both are attached.
    QWidget inner(&widget);
    // The inner point (5, 5) is (45, 45) for the parent, so the two copies of one event carry
    // different coordinates.
    inner.setGeometry(40, 40, 30, 30);
    inner.show();
    control.attach(&inner);
    control.setDnDEnabled(true);
    QObject* dragged = nullptr;
    control.setDnDStartProc([&](QObject* o, Qt::KeyboardModifiers) {
        ++drags;
        dragged = o;
    });
    int downs = 0;
    control.setExternalMouseDown([&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++downs; });

    QTest::mousePress(&inner, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(downs, 1);
    // A move of 4 pixels is below the threshold. The parent's copy arrives at x = 49; measured
    // against the inner press at x = 5 it would look like 44 pixels and start a drag.
    QTest::mouseMove(&inner, QPoint(9, 5));
    EXPECT_EQ(drags, 0) << "the parent's copy is no move of its own";
    QTest::mouseMove(&inner, QPoint(12, 5));
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(dragged, &inner);
    QTest::mouseRelease(&inner, Qt::LeftButton, {}, QPoint(12, 5));

    QTest::mouseDClick(&inner, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(dblclicks, 1);
    EXPECT_EQ(lastSender, &inner);

    // The parent pressed on its own still takes the press.
    QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&widget, QPoint(30, 10));
    EXPECT_EQ(dragged, &widget);
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(30, 10));
}

TEST(MoveAverage, RunningAverageRoundsHalfToEven)
{
    struct Case { quint16 window; std::vector<quint32> in, out; };
    // Until the window is full the average covers the samples so far: 10, then 30 / 2 = 15, then
    // 60 / 3 = 20. The fourth sample pushes out the first: (20 + 30 + 40) / 3 = 30. Two samples of
    // 4000000000 add up to more than 32 bits hold, so the sum must be kept wider than a sample.
    const std::vector<Case> cases = {
        {3, {10, 20, 30, 40}, {10, 15, 20, 30}},
        {3, {1, 2}, {1, 2}},        // 1.5 -> 2
        {3, {1, 4}, {1, 2}},        // 2.5 -> 2
        {2, {4000000000u, 4000000000u, 4000000000u}, {4000000000u, 4000000000u, 4000000000u}},
        {0, {7, 9}, {7, 9}},        // no window: the sample itself
    };
    for (const auto& c : cases) {
        zqcardinalmoveaverageobject avg(c.window);
        for (size_t i = 0; i < c.in.size(); ++i)
            EXPECT_EQ(avg.AddNewValue(c.in[i]), c.out[i]) << "window " << c.window << " sample " << i;
    }
}

TEST(MoveAverage, ResetAndWeighted)
{
    zqcardinalmoveaverageobject avg(3);
    avg.AddNewValue(100);
    avg.AddNewValue(200);
    // Had the old samples stayed, the next result would be (100 + 200 + 6) / 3 = 102.
    avg.reset();
    EXPECT_EQ(avg.AddNewValue(6), 6u);

    zqcardinalmoveaverageobject w(2);
    w.weighted = true;
    EXPECT_EQ(w.AddNewValue(10), 20u); // (10 + max 10) / 1
    EXPECT_EQ(w.AddNewValue(4), 12u);  // (14 + 10) / 2
    // Only the largest value is forgotten; the 4 stays in the window. With the old maximum of 10
    // the next result would be (6 + 10) / 2 = 8.
    w.resetaverage(0);
    EXPECT_EQ(w.AddNewValue(2), 4u);   // samples 2, 4; largest since reset 2: (6 + 2) / 2
}
