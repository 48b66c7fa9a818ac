#include "support/qtwait.h"
#include "foundation/CRLabel.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>

TEST(RunningLabel, SpeedIsClampedAndReverseTurnsWhereItStands)
{
    TRunString label;
    EXPECT_EQ(label.size(), QSize(105, 20));
    EXPECT_EQ(label.RText(), QStringLiteral("Running label"));
    struct Case { int asked, expected; };
    for (const Case& c : {Case{0, 1}, Case{5000, 1000}, Case{150, 150}}) {
        label.SetSpeed(c.asked);
        EXPECT_EQ(label.Speed(), c.expected);
    }
    label.RLStart(10);
    EXPECT_EQ(label.RLStop(), 10);
    const QPoint before = label.textorigin();
    label.RLReverse();
    EXPECT_EQ(label.GetCurrentStep(), 56);
    EXPECT_EQ(label.Direction(), rdLeftToRight);
    EXPECT_NEAR(label.textorigin().x(), before.x(), 1);
}

TEST(RunningLabel, AutotextScrollsOnlyWhatDoesNotFit)
{
    TRunString label;
    label.SetSpeed(1);
    label.autotext(QStringLiteral("ok"), rdRightToLeft);
    EXPECT_EQ(label.Direction(), rdStatic);
    EXPECT_FALSE(label.running());
    const QPoint centred = label.textorigin();
    EXPECT_GT(centred.x(), 0);

    int begins = 0, ends = 0;
    label.FOnBegin = [&](TRunString*) { ++begins; };
    label.FOnEnd = [&](TRunString*) { ++ends; };
    label.autotext(QStringLiteral("a status text much wider than the label itself"), rdRightToLeft);
    EXPECT_EQ(label.Direction(), rdRightToLeft);
    EXPECT_TRUE(label.running());
    EXPECT_EQ(label.textorigin().x(), label.width()); // starts at the right edge
    VO_TRY_VERIFY(ends >= 1);
    EXPECT_TRUE(label.running()); // auto-restart
    EXPECT_GE(begins, 1);
    label.RLStop();
    label.RLStart(66);
    label.RLStop();
    const int textw = QFontMetrics(label.font()).horizontalAdvance(label.RText());
    Q_UNUSED(textw);
    EXPECT_LT(label.textorigin().x(), 0); // the last step has left the left edge
}
