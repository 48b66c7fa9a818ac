/*
 * Checks a list control that shows a window of query records in a fixed number of row panels. The
 * fixture fills a table, sizes the list and wires the callbacks; keys, wheel steps, scroll bar
 * actions and resizes then move the window. Results are read back as the top record, the cursor
 * record and the label texts. The clock is simulated, while the delayed repaints and resizes run
 * on real timers and have to be waited for.
 */
#include "support/qtwait.h"
#include "foundation/listcontrolobject.h"

#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <memory>

namespace {

// A list of `rows` rows of 50 px over a query of `records` numbered records;
// each row panel is a label showing the record it was painted with.
struct ListControl : ::testing::Test {
    // Declaration order matters here: members are destroyed in reverse, so the control goes before
    // the scroll bar, list and query it points to, and the database goes last.
    vo::db::Database db;
    std::unique_ptr<vo::db::Query> query;
    QWidget list;
    QScrollBar scrollbar{Qt::Vertical};
    std::unique_ptr<zqlistcontrolobj> control;
    int paints = 0, focuschanges = 0, destroyed = 0;
    // Simulated time in milliseconds; it stands still until a test adds to it, which makes the
    // wheel throttling exact.
    std::int64_t now = 100000;
    QStringList errors;

    // Must run before a test uses the control. The callbacks are set before the control is opened,
    // because opening already creates and paints rows.
    void make(int records, int rows, bool cursorbased = false)
    {
        db.open();
        // The in-memory catalogue outlives one connection.
        db.execute("DROP TABLE IF EXISTS T");
        db.execute("CREATE TABLE T (N INTEGER)");
        // Numbers the records from 1 without gaps, so the text of a row equals the record number
        // it was painted from.
        db.execute(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                                  "INSERT INTO T SELECT x FROM c")
                       .arg(records));
        query = std::make_unique<vo::db::Query>(&db);
        query->setSQL("SELECT N FROM T ORDER BY N");
        list.setContentsMargins(0, 0, 0, 0);
        list.resize(200, rows * 50);
        list.show();
        control = std::make_unique<zqlistcontrolobj>(
            [this](const QString& text, const std::exception*) { errors << text; }, query.get(), &list, &scrollbar);
        control->setcursorbased(cursorbased);
        control->setClock([this] { return now; });
        // Short delays keep the tests quick, but the work still happens in a later turn of the
        // event loop.
        control->setresizedelay(5);
        control->setwheelrepaintdelay(5);
        control->foncreateobject = [](zqlistitem* item) { item->setcontrol(new QLabel); };
        control->fondestroylistobject = [this](QWidget*) { ++destroyed; };
        control->fonpaintobject = [this](zqlistitem* item) {
            // Reads the query's current record, so the control has to position the query before
            // painting each row.
            static_cast<QLabel*>(item->control())->setText(query->findField("N")->asString());
        };
        control->fonafterpaint = [this](zqlistcontrolobj*) { ++paints; };
        control->fonfocuschanged = [this](zqlistcontrolobj*) { ++focuschanges; };
        query->open();
        control->open(true);
    }
    // Index 0 is the top row of the window, not the first record. The cast relies on the label
    // made in foncreateobject.
    QString row(int i) const { return static_cast<QLabel*>(control->item(i)->control())->text(); }
    void key(Qt::Key k, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(&list, k);
    }
    // A delta of 120 is one notch; a negative one moves down the list. The event is delivered
    // before this returns, so the top record can be checked at once.
    void wheel(int delta)
    {
        QWheelEvent e(QPointF(10, 10), list.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&list, &e);
    }
};

} // namespace

TEST_F(ListControl, FewRecordsMakeFewRowsAndDisableTheScrollBar)
{
    list.resize(200, 400);  // room for 8
    make(3, 8);
    // Eight rows would fit, but there are only three records, so no empty rows are made and there
    // is nothing to scroll.
    EXPECT_EQ(control->rowcount(), 3);
    EXPECT_EQ(control->itemcount(), 3);
    EXPECT_EQ(control->colorcnt(), 3);
    EXPECT_FALSE(scrollbar.isEnabled());
    EXPECT_EQ(row(0), "1");
    EXPECT_EQ(row(2), "3");
    EXPECT_EQ(control->getbottomrecno(), 3);
}

TEST_F(ListControl, PageBasedKeys)
{
    make(100, 10);
    EXPECT_EQ(control->itemcount(), 10);
    EXPECT_TRUE(scrollbar.isEnabled());
    EXPECT_EQ(control->toprecno(), 1);

    key(Qt::Key_End);
    // The window is kept full: with 100 records and 10 rows the last possible top is 100 - 10 + 1
    // = 91.
    EXPECT_EQ(control->toprecno(), 91);
    EXPECT_EQ(row(0), "91");
    EXPECT_EQ(row(9), "100");
    EXPECT_EQ(scrollbar.value(), 91);
    key(Qt::Key_Down);
    EXPECT_EQ(control->toprecno(), 91) << "the last record is already shown";

    key(Qt::Key_Home);
    EXPECT_EQ(control->toprecno(), 1);
    key(Qt::Key_Up);
    EXPECT_EQ(control->toprecno(), 1);
    key(Qt::Key_Down, 84);
    EXPECT_EQ(control->toprecno(), 85);
    key(Qt::Key_PageDown);
    // A full page from 85 would lead to 95, so the step is held at 91.
    EXPECT_EQ(control->toprecno(), 91);
    EXPECT_EQ(control->getbottomrecno(), 100);

    key(Qt::Key_Home);
    key(Qt::Key_Down, 4);
    key(Qt::Key_PageUp);
    // The top was at 5, and a page of 10 back stops at the first record.
    EXPECT_EQ(control->toprecno(), 1);
    key(Qt::Key_PageDown);
    EXPECT_EQ(control->toprecno(), 11);
    EXPECT_EQ(row(0), "11");
    EXPECT_EQ(control->cursorrecord(), 1) << "no cursor moves in the page model";
}

TEST_F(ListControl, CursorBasedKeysMoveTheCursorAndTheWindowFollows)
{
    make(100, 10, true);
    key(Qt::Key_Down, 9);
    EXPECT_EQ(control->cursorrecord(), 10);
    EXPECT_EQ(control->toprecno(), 1);
    key(Qt::Key_Down);
    EXPECT_EQ(control->cursorrecord(), 11);
    EXPECT_EQ(control->prevcursorrecord(), 10);
    // Record 11 is one below the window 1..10, so the window moves by just one row and the cursor
    // stays on the last row.
    EXPECT_EQ(control->toprecno(), 2);
    EXPECT_EQ(control->getcursorlistitem(), control->item(9));

    key(Qt::Key_Up, 9);
    EXPECT_EQ(control->cursorrecord(), 2);
    EXPECT_EQ(control->toprecno(), 2);
    key(Qt::Key_Up);
    EXPECT_EQ(control->toprecno(), 1);

    key(Qt::Key_End);
    EXPECT_EQ(control->cursorrecord(), 100);
    EXPECT_EQ(control->toprecno(), 91);
    key(Qt::Key_PageUp);
    EXPECT_EQ(control->cursorrecord(), 90);
    // Cursor and window both move by a page, which keeps the cursor on the same row of the window.
    EXPECT_EQ(control->toprecno(), 81);
    key(Qt::Key_Home);
    EXPECT_EQ(control->cursorrecord(), 1);
    key(Qt::Key_PageDown);
    EXPECT_EQ(control->cursorrecord(), 11);
    EXPECT_EQ(control->toprecno(), 11);
}

TEST_F(ListControl, WheelStepsAreThrottledAndRepaintOnce)
{
    make(100, 10);
    // Opening has already painted, so later counts are compared with this one and not with 0.
    const int before = paints;
    wheel(-120);
    now += 10;
    wheel(-120);
    EXPECT_EQ(control->toprecno(), 2) << "a step 10 ms after the last is dropped";
    EXPECT_EQ(paints, before) << "the repaint waits for the timer";
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints == before + 1; }, 2000));
    EXPECT_EQ(row(0), "2");
    EXPECT_EQ(scrollbar.value(), 2);
    now += 100;
    wheel(120);
    EXPECT_EQ(control->toprecno(), 1);

    // The cursor model takes steps 25 ms apart.
    control->setcursorbased(true);
    now += 30;
    wheel(-120);
    now += 30;
    wheel(-120);
    EXPECT_EQ(control->cursorrecord(), 3);
}

TEST_F(ListControl, EnlargingAtTheEndPullsTheTopBack)
{
    make(100, 10);
    key(Qt::Key_End);
    ASSERT_EQ(control->toprecno(), 91);
    list.resize(200, 12 * 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->rowcount() == 12; }, 2000));
    // Twelve rows from 91 would run to record 102, so the top goes back to 100 - 12 + 1 = 89.
    EXPECT_EQ(control->toprecno(), 89);
    EXPECT_EQ(row(11), "100");
    EXPECT_EQ(control->colorcnt(), 2) << "only the new rows are made";

    list.resize(200, 5 * 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->rowcount() == 5; }, 2000));
    // Going from 12 rows to 5 removes 7 panels. The top can stay, since a smaller window is still
    // full.
    EXPECT_EQ(destroyed, 7);
    EXPECT_EQ(control->toprecno(), 89);
}

TEST_F(ListControl, CursorBelowTheShrunkWindowMovesTheTop)
{
    make(100, 10, true);
    int resets = 0;
    control->fonfocuseditemreset = [&](zqlistcontrolobj*) { ++resets; };
    key(Qt::Key_Down, 9);  // cursor 10 on the last row
    list.resize(200, 6 * 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->rowcount() == 6; }, 2000));
    // Six rows from 1 would end at record 6 and hide the cursor, so the top becomes 10 - 6 + 1 = 5
    // and the cursor is again on the last row.
    EXPECT_EQ(control->toprecno(), 5);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(row(5), "10");
}

TEST_F(ListControl, ScrollBarSteps)
{
    make(100, 10);
    scrollbar.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(control->toprecno(), 2);
    scrollbar.triggerAction(QAbstractSlider::SliderPageStepAdd);
    // A page step adds the ten visible rows to the top of 2.
    EXPECT_EQ(control->toprecno(), 12);
    scrollbar.triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(control->toprecno(), 91);
    EXPECT_EQ(scrollbar.value(), 91);
    scrollbar.setSliderDown(true);
    scrollbar.setSliderPosition(40);
    EXPECT_EQ(control->toprecno(), 91) << "thumb tracking waits for the release";
    scrollbar.setSliderDown(false);
    EXPECT_EQ(control->toprecno(), 40);
    EXPECT_EQ(row(0), "40");
}

TEST_F(ListControl, OwnerPositionsTheQueryOnOpen)
{
    make(100, 10);
    control->fonopendb = [this](zqlistcontrolobj*) { query->setRecNo(50); };
    control->open(false);
    EXPECT_EQ(control->toprecno(), 50);
    EXPECT_EQ(row(0), "50");
    control->fonopendb = [this](zqlistcontrolobj*) { query->setRecNo(97); };
    control->open(false);
    // Starting at 97 would leave only four records for ten rows.
    EXPECT_EQ(control->toprecno(), 91) << "a record near the end still fills the window";
    EXPECT_GE(focuschanges, 2);

    // This local hides the fixture's row() from here on. It starts at -1, and the last lookup must
    // set it back to -1 after a hit has made it 3.
    int row = -1;
    EXPECT_EQ(control->findlistitem(control->item(3)->control(), row), control->item(3));
    EXPECT_EQ(row, 3);
    QLabel stranger;
    EXPECT_EQ(control->findlistitem(&stranger, row), nullptr);
    EXPECT_EQ(row, -1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(ListControl, DestroyingWithAPendingWheelRepaintDoesNotRepaint)
{
    make(100, 10);
    // a wheel step moves the window at once and repaints it later
    int before = paints;
    wheel(-120);
    EXPECT_EQ(control->toprecno(), 2);
    EXPECT_EQ(paints, before);
    VO_TRY_COMPARE(paints, before + 1);
    EXPECT_EQ(row(0), "2");

    // destroyed while the next repaint waits: the destruction paints nothing
    now += 1000;
    before = paints;
    wheel(-120);
    ASSERT_EQ(control->toprecno(), 3);
    ASSERT_EQ(paints, before);
    control.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(paints, before);
}

TEST_F(ListControl, PausedAndClosedQueriesDoNothing)
{
    make(100, 10);
    control->setpaused(true);
    key(Qt::Key_End);
    EXPECT_EQ(control->toprecno(), 1);
    // While paused, and likewise with the query closed, -1 and null stand for no answer.
    EXPECT_EQ(control->getbottomrecno(), -1);
    EXPECT_EQ(control->getcursorlistitem(), nullptr);
    control->setpaused(false);
    query->close();
    key(Qt::Key_End);
    EXPECT_EQ(control->toprecno(), 1);
    EXPECT_EQ(control->getbottomrecno(), -1);
}
