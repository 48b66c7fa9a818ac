/*
 * Fills in the progress counters of the file update window, triggers a refresh from another thread
 * and checks the labels and bars.
 */
#include "support/qtwait.h"
#include "foundation/fileupdatedisplayfrm.h"
#include "foundation/threadfunc.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <thread>

TEST(FileUpdateDisplay, CountsWithThousandsAndOverallBar)
{
    Tfileupdatedisplayform form(nullptr);
    EXPECT_EQ(form.size(), QSize(204, 120));
    form.ftotalfiles = 5000;
    form.ffilesdone = 1234;
    form.fcurrentprogress = 40;
    form.setcurrentfile(QStringLiteral("map.zip"));
    // the manager's worker triggers; the window refreshes on the main thread
    std::thread worker([&] { form.fdisplaytrigger->trigger(); });
    worker.join();
    // Joining the worker does not mean the window has refreshed, so this first check retries until
    // the text arrives.
    VO_TRY_COMPARE(form.countlabel->text(), QStringLiteral("1,234 of 5,000"));
    // 1234 of 5000 is about 24.7 percent, shown as 25.
    EXPECT_EQ(form.totalbar->value(), 25);
    EXPECT_EQ(form.filebar->value(), 40);
    EXPECT_EQ(form.filelabel->text(), QStringLiteral("map.zip"));

    // A total of zero must not be divided by; the count goes blank instead.
    form.ftotalfiles = 0;
    form.displaystatus();
    EXPECT_TRUE(form.countlabel->text().isEmpty());
    EXPECT_EQ(form.totalbar->value(), 0);
}
