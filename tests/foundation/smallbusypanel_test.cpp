/*
 * Checks the spinner's delayed switching: a new active state shows only after activetimer has run
 * out, and loading another image ends a running animation.
 */
#include "support/qtwait.h"
#include "foundation/smallbusypanel.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

TEST(SmallSpinner, StateTakesEffectAfterTheDelayAndAFlipBackShowsNothing)
{
    Tsmallspinner spinner;
    EXPECT_EQ(spinner.size(), QSize(20, 20));
    EXPECT_EQ(spinner.toolTip(), QStringLiteral("Refresh"));
    const QImage still = spinner.pixmap().toImage();
    spinner.activetimer->setInterval(20);
    spinner.setactive(true);
    EXPECT_FALSE(spinner.animating());
    VO_TRY_VERIFY(spinner.animating());
    spinner.setactive(false);
    VO_TRY_VERIFY(!spinner.animating());
    EXPECT_EQ(spinner.pixmap().toImage(), still);

    // No event loop turns between the two calls, so the state is back at inactive before the 20 ms
    // timer can act. The 60 ms wait spans three intervals, enough for a stray start to show.
    spinner.setactive(true);
    spinner.setactive(false);
    QTest::qWait(60);
    EXPECT_FALSE(spinner.animating());
    EXPECT_EQ(spinner.pixmap().toImage(), still);
}

TEST(SmallSpinner, ImageTypeReloadsAndStopsAnActiveAnimation)
{
    Tsmallspinner spinner;
    spinner.activetimer->setInterval(1);
    spinner.setactive(true);
    VO_TRY_VERIFY(spinner.animating());
    spinner.setimagetype(ssitnoimage); // keeps what is loaded
    EXPECT_TRUE(spinner.active());
    spinner.setimagetype(ssitfbw24);
    EXPECT_FALSE(spinner.active());
    EXPECT_EQ(spinner.pixmap().size(), QSize(24, 24));
    EXPECT_EQ(spinner.imagetype(), ssitnoimage);
}
