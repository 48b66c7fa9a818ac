#pragma once
// Waiting checks for GoogleTest: Qt's own QTRY_* macros report through the
// QTest logger and return, which GoogleTest never sees as a failure.

#include "support/qtwait.h"
#include <QTest>

#include <gtest/gtest.h>

// How many times its limit a wait may run: 1 unless a test program stretches
// its waits, as the operator roads do, whose every step runs through the whole
// program and its hub and so waits on everything a loaded machine delays.
inline int& vo_waitscale()
{
    static int scale = 1;
    return scale;
}

// A wait ends on its event; its limit only ends a hang. Under a sanitizer the
// program runs several times slower, so the limits stretch with it.
template <class T>
T vo_waitlimit(T ms)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return ms * 4 * vo_waitscale();
#else
    return ms * vo_waitscale();
#endif
}

// Processes events until expr holds, then fails the test when it never did.
#define VO_TRY_VERIFY_WITH_TIMEOUT(expr, ms) \
    ASSERT_TRUE(QTest::qWaitFor([&]() { return static_cast<bool>(expr); }, vo_waitlimit(ms))) << "never held: " #expr
#define VO_TRY_VERIFY(expr) VO_TRY_VERIFY_WITH_TIMEOUT(expr, 5000)

// Processes events until actual equals expected, then compares them.
#define VO_TRY_COMPARE_WITH_TIMEOUT(actual, expected, ms)                     \
    do {                                                                      \
        (void)QTest::qWaitFor([&]() { return (actual) == (expected); }, vo_waitlimit(ms)); \
        ASSERT_EQ(actual, expected);                                          \
    } while (false)
#define VO_TRY_COMPARE(actual, expected) VO_TRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
