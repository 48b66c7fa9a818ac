/*
 * Drives a pop-up container that holds one line edit, using a real window, focus changes and key
 * presses. The fixture shows a main window, puts the edit into the container and counts the show
 * and close callbacks. The tests then show the container and end it by Escape, by moving focus
 * away or by an owner's call. Visibility and focus settle in the event loop, so most checks on
 * them poll instead of reading once.
 */
#include "foundation/flyingcontainer.h"

#include "support/qtwait.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct flyingfixture : ::testing::Test
{
    std::unique_ptr<QWidget> mainwin;
    tflyingcontainer* container = nullptr;
    QLineEdit* content = nullptr;
    int shows = 0;
    int closes = 0;

    void SetUp() override
    {
        mainwin = std::make_unique<QWidget>();
        mainwin->resize(400, 300);
        mainwin->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mainwin.get()));
        container = new tflyingcontainer(mainwin.get());
        content = new QLineEdit;
        container->setcontrol(content);
        container->fonshow = [this] { ++shows; };
        container->fonclose = [this] { ++closes; };
    }

    void TearDown() override
    {
        // A failed exposure check leaves SetUp early, yet TearDown still runs, so the container
        // can be null here.
        if (container)
            container->closecontainer();
        mainwin.reset();
    }

    void showit()
    {
        // The window is 300 high, so an offset of -100 from its lower edge puts the container at y
        // 200 inside it.
        container->showbeside(mainwin.get(), tflyingside::fsbelow, QPoint(10, -100));
        VO_TRY_VERIFY(container->isVisible());
    }
};

} // namespace

TEST_F(flyingfixture, escape_closes_and_is_reported)
{
    showit();
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(container->pos(), mainwin->mapToGlobal(QPoint(10, mainwin->height() - 100)));
    VO_TRY_VERIFY(content->hasFocus());
    QTest::keyClick(content, Qt::Key_Escape);
    VO_TRY_VERIFY(!container->isVisible());
    EXPECT_TRUE(container->escapeclosed());
    EXPECT_EQ(closes, 1);

    // A new show forgets the last Escape; a close of the owner's is no Escape.
    showit();
    EXPECT_FALSE(container->escapeclosed());
    container->closecontainer();
    VO_TRY_VERIFY(!container->isVisible());
    EXPECT_FALSE(container->escapeclosed());
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(closes, 2);
}

TEST_F(flyingfixture, focus_moving_into_a_picker_closes_it_unless_close_on_exit_is_off)
{
    for (const bool closeonexit : {false, true}) {
        SCOPED_TRACE(closeonexit);
        showit();
        container->setcloseonexit(closeonexit);
        auto* picker = new tflyingcontainer(content);
        auto* pickerbox = new QLineEdit;
        picker->setcontrol(pickerbox);
        picker->showbeside(content, tflyingside::fsabove);
        VO_TRY_VERIFY(pickerbox->hasFocus());
        // One turn of the event loop gives a close posted by the focus change the chance to run
        // before visibility is read.
        QTest::qWait(0);
        EXPECT_EQ(container->isVisible(), !closeonexit);
        EXPECT_FALSE(container->escapeclosed());

        // Escape in the picker closes only the picker.
        if (!closeonexit) {
            QTest::keyClick(pickerbox, Qt::Key_Escape);
            VO_TRY_VERIFY(!picker->isVisible());
            EXPECT_TRUE(picker->escapeclosed());
            EXPECT_TRUE(container->isVisible());
        }
        delete picker;
        // With close on exit off the container is still open here; left so, the next showit would
        // pass on the old visibility.
        container->setcloseonexit(true);
        container->closecontainer();
        VO_TRY_VERIFY(!container->isVisible());
    }
}

TEST_F(flyingfixture, delayed_focus_comes_in_a_later_turn)
{
    container->setdelayedfocus(true);
    container->showat(mainwin->mapToGlobal(QPoint(20, 20)));
    EXPECT_EQ(container->pos(), mainwin->mapToGlobal(QPoint(20, 20)));
    // Read with no event loop turn in between, so focus taken inside showat itself would fail
    // here.
    EXPECT_FALSE(content->hasFocus());
    VO_TRY_VERIFY(content->hasFocus());
    EXPECT_TRUE(container->isVisible());
}
