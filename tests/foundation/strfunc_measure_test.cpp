/*
 * Checks how text is measured and shortened to fit, how label colours and images are converted,
 * and where windows are placed. Expected widths and heights are taken from the same font through
 * QFontMetrics or the measuring functions themselves, so the checks compare results with each
 * other and do not depend on the pixel sizes of an installed font. The placement tests work on
 * plain rectangles with a fixed work area, which makes their expected points exact.
 */
#include "foundation/strfunc_measure.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QWidget>

TEST(TextMeasure, WidthsOfTextsAndLines)
{
    const QFont font(QStringLiteral("Sans"), 10);
    EXPECT_EQ(textpixelwidth(QString(), font), 0);
    // This width is the yardstick for the next checks, and it must be positive or the comparisons
    // below would prove nothing.
    const int one = textpixelwidth(QStringLiteral("mmmm"), font);
    ASSERT_GT(one, 0);
    // Twice the letters give twice the width, with one pixel left for rounding.
    EXPECT_NEAR(textpixelwidth(QStringLiteral("mmmmmmmm"), font), 2 * one, 1);
    EXPECT_GT(textpixelwidth(QStringLiteral("mmmm"), QFont(QStringLiteral("Sans"), 20)), one);
    // the widest line wherever it stands, blank lines counting nothing
    const int widest = textpixelwidth(QStringLiteral("abcdefgh"), font);
    for (const char* text : {"ab|abcdefgh||a", "abcdefgh|ab", "a| |abcdefgh"})
        EXPECT_EQ(textlinepixelwidth(QString::fromLatin1(text), QStringLiteral("|"), font), widest) << text;
    // Measured as one line, the separators and every part add up, so the result exceeds the widest
    // part.
    EXPECT_LT(widest, textpixelwidth(QStringLiteral("ab|abcdefgh||a"), font));
    // The middle line holds a space, which has a width of its own, yet a line of blanks counts as
    // zero.
    EXPECT_EQ(textlinepixelwidth(QStringLiteral("| |"), QStringLiteral("|"), font), 0);
    // With no separator there is nothing to split on, and the text is measured as one line.
    EXPECT_EQ(textlinepixelwidth(QStringLiteral("a,b"), QString(), font), textpixelwidth(QStringLiteral("a,b"), font));
    // word-wrapped: one line when it fits, a line a word when only one fits
    const QString words = QStringLiteral("one two three four five six seven eight");
    const int line = textlinespixelheight(QStringLiteral("one"), font, 4000);
    ASSERT_GT(line, 0);
    EXPECT_EQ(textlinespixelheight(words, font, 4000), line);
    // The wrap width is that of a single word, too narrow for two, so the eight words need eight
    // lines. The bounds allow one pixel of difference per line.
    const int wrapped = textlinespixelheight(words, font, textpixelwidth(QStringLiteral("three"), font));
    EXPECT_GE(wrapped, 8 * line - 8);
    EXPECT_LE(wrapped, 8 * line + 8);
}

TEST(TextMeasure, ChopToWidthByAlignment)
{
    const QFont font(QStringLiteral("Sans"), 10);
    const QFontMetrics fm(font);
    const QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(choptxt2size(text, font, 10000), text); // fits: unchanged, no dots
    // The dots have to fit in the width of these ten letters too, which is why the result is
    // checked against the width and not against a letter count.
    const int width = fm.horizontalAdvance(QStringLiteral("abcdefghij"));
    const QString left = choptxt2size(text, font, width);
    ASSERT_TRUE(left.endsWith(QStringLiteral("...")));
    // Removing the three dots must leave an unaltered start of the text.
    EXPECT_TRUE(text.startsWith(left.chopped(3)));
    EXPECT_LE(fm.horizontalAdvance(left), width);
    // Right alignment keeps the end of the text and puts the dots in front.
    const QString right = choptxt2size(text, font, width, Qt::AlignRight);
    ASSERT_TRUE(right.startsWith(QStringLiteral("...")));
    EXPECT_TRUE(text.endsWith(right.mid(3)));
    // Centring takes the cut from the middle, so both the first and the last letter survive.
    const QString centre = choptxt2size(text, font, width, Qt::AlignHCenter);
    EXPECT_TRUE(centre.contains(QStringLiteral("...")));
    EXPECT_TRUE(centre.startsWith(QLatin1Char('a')));
    EXPECT_TRUE(centre.endsWith(QLatin1Char('z')));
}

TEST(TextMeasure, ChopToLabelHeight)
{
    const QFont font(QStringLiteral("Sans"), 10);
    const QFontMetrics fm(font);
    const QString sentence = QStringLiteral("the quick brown fox jumps over the lazy dog again and again");
    const int width = fm.horizontalAdvance(QStringLiteral("the quick brown"));
    const QString two = choptexttolabelheight(sentence, font, std::int16_t(width), 2);
    EXPECT_TRUE(two.endsWith(QStringLiteral("...")));
    // Integer division drops the remainder, so extra pixels short of a full third line still count
    // as two lines.
    EXPECT_LE(textlinespixelheight(two, font, width) / fm.height(), 2);
    EXPECT_EQ(choptexttolabelheight(QStringLiteral("short"), font, 500, 1), QStringLiteral("short"));
    // a long word without spaces never fits a 1-pixel width: it shrinks by
    // five characters a step and ends as "..." once under ten remain
    EXPECT_EQ(choptexttolabelheight(QString(40, QLatin1Char('W')), font, 1, 0), QStringLiteral("..."));
}

TEST(LabelColour, ReadableTextAndWebColour)
{
    struct Case { QColor background; QColor expected; };
    const Case cases[] = {{Qt::black, Qt::white}, {Qt::blue, Qt::white}, {Qt::white, Qt::black}, {Qt::yellow, Qt::black}};
    for (const Case& c : cases)
        EXPECT_EQ(setlabelcolor(c.background), c.expected) << c.background.name().toStdString();
    // The lowest byte of the number is red and comes out first, so 0A0B0C reads back as 0C0B0A.
    EXPECT_EQ(color2rgb(0x0000FF), QStringLiteral("FF0000"));
    EXPECT_EQ(color2rgb(0xFF0000), QStringLiteral("0000FF"));
    EXPECT_EQ(color2rgb(0x0A0B0C), QStringLiteral("0C0B0A"));
}

TEST(LabelColour, PngKeepsAlphaAndUnpremultiplies)
{
    QImage bmp(2, 1, QImage::Format_ARGB32_Premultiplied);
    bmp.setPixel(0, 0, qRgba(64, 0, 0, 128)); // premultiplied: red 128 at half alpha
    bmp.setPixel(1, 0, qRgba(0, 0, 0, 0));
    const QImage png = PNG4TransparentBitMap(bmp);
    EXPECT_EQ(png.format(), QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(png.pixel(0, 0)), 128);
    // Undoing the premultiplication gives 64 * 255 / 128 = 127.5, so the tolerance accepts either
    // rounding.
    EXPECT_NEAR(qRed(png.pixel(0, 0)), 127, 1);
    // With alpha zero there is no colour to recover, and the pixel stays all zero.
    EXPECT_EQ(png.pixel(1, 0), qRgba(0, 0, 0, 0));
}

TEST(Placement, CentreMoveTowardPointAndClamp)
{
    const QRect work(0, 0, 1000, 800);
    const QRect owner(100, 100, 400, 300);
    const QRect win(0, 0, 100, 50);
    // The owner's centre is (300, 225 + 25); taking off half the window, 50 by 25, gives (250,
    // 225).
    EXPECT_EQ(centerscreenrects(win, owner, false, QPoint(), work), QPoint(250, 225));
    // point inside the owner but outside the centred window: centred on it
    EXPECT_EQ(centerscreenrects(win, owner, true, QPoint(150, 120), work), QPoint(100, 95));
    // point left of the owner: centred on the owner's left edge
    EXPECT_EQ(centerscreenrects(win, owner, true, QPoint(10, 250), work).x(), 50);
    // an oversize window ends with its right and bottom edges on the work area's
    const QRect huge(0, 0, 1200, 900);
    // The top left corner lands at (-200, -100), outside the work area.
    EXPECT_EQ(centerscreenrects(huge, owner, false, QPoint(), work), QPoint(1000 - 1200, 800 - 900));
    // kept inside at the right
    EXPECT_EQ(centerscreenrects(win, QRect(950, 10, 40, 40), false, QPoint(), work).x(), 900);
}

TEST(Placement, ForceRectInside)
{
    const QRect outer(10, 10, 100, 100);
    EXPECT_EQ(ForceRectInside(outer, QRect(20, 30, 10, 10)), QPoint(20, 30));
    // The outer rectangle ends at 110 both ways, so a 20-pixel square can start at 90 at the
    // latest.
    EXPECT_EQ(ForceRectInside(outer, QRect(105, 100, 20, 20)), QPoint(90, 90));
    EXPECT_EQ(ForceRectInside(outer, QRect(0, 0, 20, 20)), QPoint(10, 10));
}

TEST(Placement, OwnerChain)
{
    // The form owns the frame and the frame owns the control, so both are deleted with the form.
    QWidget form;
    auto* frame = new QWidget(&form);
    auto* control = new QWidget(frame);
    QWidget other;
    EXPECT_TRUE(IsOwnerOfControl(control, frame));
    // The form is two levels up, so the whole parent chain has to be walked.
    EXPECT_TRUE(IsOwnerOfControl(control, &form));
    EXPECT_FALSE(IsOwnerOfControl(control, &other));
    EXPECT_FALSE(IsOwnerOfControl(nullptr, &form));
}
