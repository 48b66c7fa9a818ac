// The flat box of the live views' rows and of the holder's column: its items
// one after another along its axis, its bar only when they do not fit, and
// the scrolling a scroll area gives by wheel, keys and focus.
#include "video/viewing/videoscrollbox.h"

#include "support/qtwait.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct boxfixture : ::testing::Test
{
    std::unique_ptr<tvideoscrollbox> box;
    QList<QWidget*> items;

    // A box of the axis, 300 x 200, with items of that extent along it.
    void make(Qt::Orientation axis, std::initializer_list<int> extents)
    {
        items.clear();
        box = std::make_unique<tvideoscrollbox>(axis);
        box->resize(300, 200);
        for (int e : extents) {
            auto* w = new QPushButton(box.get());
            if (axis == Qt::Horizontal)
                w->setFixedWidth(e);
            else
                w->setFixedHeight(e);
            items << w;
        }
        box->setitems(items);
        box->show();
        VO_TRY_VERIFY(items.last()->isVisible());
    }
    bool horizontal() const { return box->scrollbar()->orientation() == Qt::Horizontal; }
    int start(QWidget* w) const { return horizontal() ? w->x() : w->y(); }
    void wheel(int delta)
    {
        const QPoint at(5, 5);
        QWheelEvent e(at, box->mapToGlobal(at), QPoint(), horizontal() ? QPoint(delta, 0) : QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(box.get(), &e);
    }
};

} // namespace

TEST_F(boxfixture, ItemsFollowOneAnotherAndTheBarShowsOnlyWhenTheyDoNotFit)
{
    struct row {
        Qt::Orientation axis;
        std::initializer_list<int> extents;
        bool bar;
        int range;
    };
    for (const row& r : {row{Qt::Horizontal, {100, 100, 100}, false, 0}, row{Qt::Horizontal, {150, 150, 100}, true, 100},
                         row{Qt::Vertical, {60, 60, 80}, false, 0}, row{Qt::Vertical, {160, 160}, true, 120}}) {
        make(r.axis, r.extents);
        QScrollBar* bar = box->scrollbar();
        EXPECT_EQ(bar->isVisible(), r.bar);
        EXPECT_EQ(bar->maximum(), r.range);
        int at = 0;
        for (QWidget* w : items) {
            EXPECT_EQ(start(w), at);
            // Across the axis an item takes the box, less the bar when it shows.
            const int across = (horizontal() ? 200 : 300) - (r.bar ? (horizontal() ? bar->height() : bar->width()) : 0);
            EXPECT_EQ(horizontal() ? w->height() : w->width(), across);
            at += horizontal() ? w->width() : w->height();
        }
        // Scrolled, every item moves by the bar's value.
        bar->setValue(bar->maximum());
        EXPECT_EQ(start(items.first()), -r.range);
    }
}

TEST_F(boxfixture, AnItemGrowingOrHiddenMovesTheOthers)
{
    make(Qt::Vertical, {50, 50, 50});
    items[0]->setFixedHeight(120);
    VO_TRY_COMPARE(items[1]->y(), 120);
    EXPECT_EQ(items[2]->y(), 170);
    items[1]->hide();
    VO_TRY_COMPARE(items[2]->y(), 120);
    EXPECT_TRUE(box->scrollbar()->isHidden());
    delete items.takeFirst();
    VO_TRY_COMPARE(items[1]->y(), 0);
}

TEST_F(boxfixture, TheWheelAndTheKeysOfItsAxisScrollIt)
{
    for (Qt::Orientation axis : {Qt::Vertical, Qt::Horizontal}) {
        make(axis, {200, 200, 200});
        QScrollBar* bar = box->scrollbar();
        wheel(-120);
        EXPECT_GT(bar->value(), 0);
        wheel(120);
        EXPECT_EQ(bar->value(), 0);
        QTest::keyClick(box.get(), horizontal() ? Qt::Key_Right : Qt::Key_Down);
        EXPECT_EQ(bar->value(), bar->singleStep());
        // The other axis's key is taken and does nothing.
        QTest::keyClick(box.get(), horizontal() ? Qt::Key_Down : Qt::Key_Right);
        EXPECT_EQ(bar->value(), bar->singleStep());
        if (!horizontal()) {
            QTest::keyClick(box.get(), Qt::Key_PageDown);
            EXPECT_EQ(bar->value(), bar->singleStep() + bar->pageStep());
        }
    }
}

TEST_F(boxfixture, AControlTakingTheFocusByTabIsScrolledIntoView)
{
    make(Qt::Vertical, {150, 150, 150});
    QScrollBar* bar = box->scrollbar();
    box->activateWindow();
    items[0]->setFocus();
    VO_TRY_VERIFY(items[0]->hasFocus());
    QTest::keyClick(items[0], Qt::Key_Tab);
    ASSERT_TRUE(items[1]->hasFocus());
    QTest::keyClick(items[1], Qt::Key_Tab);
    ASSERT_TRUE(items[2]->hasFocus());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_GE(items[2]->y(), 0);
    EXPECT_LE(items[2]->y() + items[2]->height(), box->height());
}
