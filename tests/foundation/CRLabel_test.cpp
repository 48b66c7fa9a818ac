/*
 * Drives a scrolling label through speed changes, starts, stops and reversals, and compares the
 * text origin with the position worked out for a given step. RLStart(n) followed at once by RLStop
 * freezes the label at step n, which makes a moving position testable.
 */
#include "support/qtwait.h"
#include "foundation/CRLabel.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>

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
    // Reversing mirrors the step within 0..66, so 66 - 10 = 56. The origin stays where it was,
    // give or take a pixel of rounding.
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
    // the text's box is its advance plus twice the depth (1)
    const auto box = [&](const QString& text) { return label.textwidth(text) + 2; };
    const int okbox = box(QStringLiteral("ok"));
    // Text that fits is centred and stays still, although a scrolling direction was asked for.
    EXPECT_EQ(label.textorigin().x(), (label.width() - okbox) / 2);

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
    const int wide = box(label.RText());
    ASSERT_GT(wide, label.width());
    label.RLStart(33); // half way: round((box + width) / 2) - box
    label.RLStop();
    // nearbyint rounds halves to even by default: a box of 200 gives 305 / 2 = 152.5, so 152, and
    // an origin of -48.
    EXPECT_EQ(label.textorigin().x(), int(std::nearbyint((wide + label.width()) * 0.5)) - wide);
    label.RLStart(66);
    label.RLStop();
    EXPECT_EQ(label.textorigin().x(), -wide); // the last step has just left the left edge
}
