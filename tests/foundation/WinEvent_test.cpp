/*
 * Moves, activates and focuses real windows and checks which typed events the window-event hook
 * reports, how often and for which window. A burst of moves gives one start at once and one end
 * after a quiet delay, so the tests wait for the end and then wait again to catch a surplus one.
 * Events that are hard to provoke are fed straight into the hook procedure.
 */
#include "foundation/WinEvent.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

namespace {

// A shown top-level window and an active hook counting what it reports.
struct WinEventHook : ::testing::Test {
    // Declared before the hook, so the hook is destroyed first, while the window it watches still
    // exists.
    QWidget window;
    TWinEvent hook;
    int starts = 0, ends = 0, locations = 0;
    std::vector<QWidget*> endwindows;

    void SetUp() override
    {
        window.setGeometry(100, 100, 200, 150);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Short, to keep the tests quick; settle() derives its wait from it, 4 * 40 = 160 ms.
        hook.SetMoveSizeEndDelay(40);
        hook.OnMoveSizeStart = [this](TCustomWinEvent*, QWidget*) { ++starts; };
        hook.OnMoveSizeEnd = [this](TCustomWinEvent*, QWidget* w) { ++ends; endwindows.push_back(w); };
        hook.OnObjectLocationChange = [this](TCustomWinEvent*, QWidget*, int, int) { ++locations; };
        // Activated last, once the window is exposed and the handlers are set, so showing the
        // window is not counted as a move.
        hook.SetActive(true);
    }
    // Two moves and a resize without a pause: three location changes that belong to a single
    // move-size start and end.
    void dragwindow()
    {
        window.move(window.x() + 10, window.y());
        window.move(window.x() + 10, window.y() + 5);
        window.resize(window.width() + 20, window.height());
        QCoreApplication::processEvents();
    }
    // Waits four times the end delay, long enough for a pending end to fire. Checks that nothing
    // more happened need this wait first.
    void settle() { QTest::qWait(hook.MoveSizeEndDelay() * 4); }
};

} // namespace

TEST_F(WinEventHook, OneEndOfMovePerMoveOfTheWindow)
{
    dragwindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends == 1; }, 2000));
    settle();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(starts, 1);
    EXPECT_GE(locations, 3);
    EXPECT_EQ(endwindows.front(), &window);

    // A second burst after the quiet time has to start a new pair, which shows that the first end
    // reset the state.
    dragwindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends == 2; }, 2000));
    settle();
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(starts, 2);
}

TEST_F(WinEventHook, NothingWhileInactiveOrSkippedOrOutsideTheRange)
{
    hook.SetActive(false);
    dragwindow();
    settle();
    // The counters only grow, so a sum of zero means that all three are zero.
    EXPECT_EQ(starts + ends + locations, 0);

    hook.SetActive(true);
    const auto first = hook.HookHandle();
    hook.SetSkipOwnThread(true);
    EXPECT_TRUE(hook.Active()) << "changing a filter re-installs and stays active";
    // A new handle shows that the filter took effect through a fresh hook. Code that keeps a
    // handle has to read it again after changing a filter.
    EXPECT_NE(hook.HookHandle(), first);
    dragwindow();
    settle();
    EXPECT_EQ(starts + ends + locations, 0) << "every window lives on our own thread";

    hook.SetSkipOwnThread(false);
    // Raising the lower bound cuts off the move-size events and leaves the object events, so
    // locations are still counted while starts and ends stay at zero.
    hook.SetEventMin(TCustomWinEvent::evObjectCreate);
    dragwindow();
    settle();
    EXPECT_EQ(starts + ends, 0);
    EXPECT_GE(locations, 1);
}

TEST_F(WinEventHook, ClearingEnableSuppressesTheTypedEvent)
{
    std::vector<std::uint32_t> seen;
    hook.OnWinEvent = [&](TCustomWinEvent* sender, std::uint32_t ev, QWidget*, int, int, std::uint32_t, std::uint32_t,
                          bool& enable) {
        EXPECT_EQ(sender, &hook);
        EXPECT_TRUE(enable);
        seen.push_back(ev);
        // enable is passed by reference and arrives true. Clearing it here stops the typed handler
        // for the same event, so the general handler has to run first.
        enable = false;
    };
    dragwindow();
    settle();
    EXPECT_EQ(starts + ends + locations, 0);
    // The end was still raised and seen here; just its typed handler was held back.
    EXPECT_NE(std::find(seen.begin(), seen.end(), TCustomWinEvent::evMoveSizeEnd), seen.end());
}

TEST_F(WinEventHook, TwoComponentsEachGetTheEventsOfTheirOwnHook)
{
    TWinEvent second;
    int secondends = 0, secondfoci = 0;
    second.SetMoveSizeEndDelay(40);
    second.OnMoveSizeEnd = [&](TCustomWinEvent*, QWidget*) { ++secondends; };
    second.OnObjectFocus = [&](TCustomWinEvent*, QWidget*, int, int) { ++secondfoci; };
    second.SetActive(true);
    dragwindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondends == 1; }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends == 1; }, 2000));

    // The handle selects the component: the same focus event sent with the first hook's handle
    // must not reach the second.
    WinEventHookProc(hook.HookHandle(), TCustomWinEvent::evObjectFocus, &window, TCustomWinEvent::objClient, 0, 0, 0);
    EXPECT_EQ(secondfoci, 0);
    WinEventHookProc(second.HookHandle(), TCustomWinEvent::evObjectFocus, &window, TCustomWinEvent::objClient, 0, 0, 0);
    EXPECT_EQ(secondfoci, 1);
}

TEST_F(WinEventHook, ActivationAndFocusOfOwnWindows)
{
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(first);
    layout->addWidget(other);
    std::vector<QWidget*> foreground, focused;
    hook.OnForegroundWindow = [&](TCustomWinEvent*, QWidget* w) { foreground.push_back(w); };
    hook.OnObjectFocus = [&](TCustomWinEvent*, QWidget* w, int objectid, int) {
        EXPECT_EQ(objectid, TCustomWinEvent::objClient);
        focused.push_back(w);
    };
    QWidget second;
    second.setGeometry(400, 100, 100, 100);
    second.show();
    second.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The exact list also proves that no activation is reported twice.
    EXPECT_EQ(foreground, (std::vector<QWidget*>{&second, &window}));
    other->setFocus();
    QCoreApplication::processEvents();
    ASSERT_FALSE(focused.empty());
    // Just the last entry is compared, as the window switches before it may have reported focus as
    // well.
    EXPECT_EQ(focused.back(), other);
}

TEST_F(WinEventHook, OwnMessageBoxIsReportedAsSystemAlert)
{
    int alerts = 0;
    TSystemAlert kind = saUnknown;
    QString caption, text;
    TCustomWinEvent::TMsgDlgButtons buttons = 0;
    hook.OnSystemAlert = [&](TCustomWinEvent*, TSystemAlert a, QWidget*, const QString& c, const QString& t,
                             TCustomWinEvent::TMsgDlgButtons b) {
        ++alerts;
        kind = a;
        caption = c;
        text = t;
        buttons = b;
    };
    QMessageBox box(QMessageBox::Question, "Confirm", "Delete the record?", QMessageBox::Ok | QMessageBox::Cancel);
    box.setInformativeText("A second text");
    box.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts == 1; }, 2000));
    EXPECT_EQ(kind, saQuestion);
    EXPECT_EQ(caption, "Confirm");
    // The informative text is left out of the reported text; the main text arrives alone.
    EXPECT_EQ(text, "Delete the record?");
    EXPECT_EQ(buttons, TCustomWinEvent::mbOK | TCustomWinEvent::mbCancel);
    box.hide();
}

// Calls HookProc directly, so neither an active hook nor a window is needed. The object id picks
// the kind: 0, -1 and -3 give context, system and window menu, -4 gives unknown, while -5 and -6
// give vertical and horizontal scrolling.
TEST(WinEvent, HookProcDecodesMenuAndScrollingKinds)
{
    TWinEvent hook;
    std::vector<TMenuType> menus;
    std::vector<TScrollingType> scrolls;
    int valuechanges = 0, namechanges = 0, descriptions = 0;
    hook.OnMenuStart = [&](TCustomWinEvent*, QWidget*, TMenuType t) { menus.push_back(t); };
    hook.OnScrollingEnd = [&](TCustomWinEvent*, QWidget*, TScrollingType t) { scrolls.push_back(t); };
    hook.OnObjectValueChange = [&](TCustomWinEvent*, QWidget*, int, int) { ++valuechanges; };
    hook.OnObjectNameChange = [&](TCustomWinEvent*, QWidget*, int, int) { ++namechanges; };
    // Counts location events under the name descriptions: a description change must not come out
    // as one of those.
    hook.OnObjectLocationChange = [&](TCustomWinEvent*, QWidget*, int, int) { ++descriptions; };
    for (int id : {0, -1, -3, -4})
        hook.HookProc(TCustomWinEvent::evMenuStart, nullptr, id, 0, 0, 0);
    for (int id : {-5, -6})
        hook.HookProc(TCustomWinEvent::evScrollingEnd, nullptr, id, 0, 0, 0);
    hook.HookProc(TCustomWinEvent::evObjectValueChange, nullptr, 0, 0, 0, 0);
    hook.HookProc(TCustomWinEvent::evObjectNameChange, nullptr, 0, 0, 0, 0);
    hook.HookProc(TCustomWinEvent::evObjectDescriptionChange, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(menus, (std::vector<TMenuType>{mtContext, mtSystem, mtWindow, mtUnknown}));
    EXPECT_EQ(scrolls, (std::vector<TScrollingType>{stVertical, stHorizontal}));
    EXPECT_EQ(valuechanges, 1);
    EXPECT_EQ(namechanges, 1);
    EXPECT_EQ(descriptions, 0) << "the description change has no event";
}

TEST_F(WinEventHook, HandlerMayDeactivateTheHook)
{
    // Deactivates the hook from inside its own callback. The location change of the same move and
    // the delayed end must both stay away afterwards, so the hook has to check its state again
    // once a handler returns.
    hook.OnMoveSizeStart = [this](TCustomWinEvent* sender, QWidget*) {
        ++starts;
        sender->SetActive(false);
    };
    dragwindow();
    settle();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends + locations, 0);
    EXPECT_FALSE(hook.Active());
}
