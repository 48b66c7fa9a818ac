/*
 * Runs the blocking busy window with short timeouts and checks the modal result it returns, the
 * pointer it fills in and clears, and which callbacks ran.
 */
#include "foundation/busywindowfrm.h"

#include <gtest/gtest.h>

#include <QTimer>

TEST(BusyWindow, NoReplyEndsWithNoAtTheTimeOut)
{
    Tbusywindow* busy = nullptr;
    bool terminated = false, triggered = false;
    const int result = activatebusywindow(
        nullptr, busy, [&](Tbusywindow*) { triggered = true; }, [&](Tbusywindow*) { terminated = true; }, 50);
    EXPECT_EQ(result, mrNo);
    EXPECT_EQ(busy, nullptr);
    EXPECT_TRUE(terminated);
    EXPECT_FALSE(triggered); // the one-shot trigger comes only after 2 s
}

TEST(BusyWindow, ReplyOkIsKeptAfterTerminateAndTriggerFiresOnce)
{
    Tbusywindow* busy = nullptr;
    int triggers = 0;
    // The call below blocks, so this zero-delay timer runs inside its event loop, when busy
    // already points to the window, and cuts the trigger delay to 10 ms.
    QTimer::singleShot(0, [&] { busy->settriggertime(10); busy->triggertimer->start(); });
    const int result = activatebusywindow(
        nullptr, busy,
        [&](Tbusywindow* b) {
            ++triggers;
            b->setmodalresult(mrOk);
            b->terminate();
        },
        {}, 5000);
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(triggers, 1);

    QTimer::singleShot(10, [&] { busy->terminate(); });
    EXPECT_EQ(activatebusywindow(nullptr, busy, {}, {}, 5000), mrNo);
}
