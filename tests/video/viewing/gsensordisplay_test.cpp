/*
 * Checks a control that shows a pair of X and Y values as a ball over concentric rings. The first
 * two tests set values and read the computed geometry without painting, the third grabs the
 * painted picture and samples pixels, and the last counts repaints. Each test builds its own
 * control and relies on its default size.
 */
#include "video/viewing/gsensordisplay.h"

#include <QImage>

#include <gtest/gtest.h>

// The ring unit is 12 pixels: solid rings lie at i * 12 and dotted ones halfway between, at 6 + i
// * 12.
TEST(GSensorDisplay, RingsAndScaleOfTheDefaultControl)
{
    TGSensorDisplay d;
    ASSERT_EQ(d.size(), QSize(65, 65));
    EXPECT_EQ(d.SphereWidth(), 15);
    const auto g = d.geometryfor();
    EXPECT_EQ(g.centre, QPoint(32, 32));
    EXPECT_EQ(g.rx, 12);
    EXPECT_EQ(g.ry, 12);
    std::vector<int> solid, dotted;
    for (int i = 1; i <= 3; ++i)
        solid.push_back(TGSensorDisplay::solidradius(i, g.rx));
    for (int i = 0; i <= 2; ++i)
        dotted.push_back(TGSensorDisplay::dottedradius(i, g.rx));
    EXPECT_EQ(solid, (std::vector<int>{12, 24, 36}));
    EXPECT_EQ(dotted, (std::vector<int>{6, 18, 30}));
    EXPECT_EQ(g.ball, QPoint(32, 32));
}

// One unit is 12 pixels, positive X going left and positive Y down: 1.5 moves the ball 18 pixels,
// from 32 to 14. A value of 3 would need 36 pixels and leave the control, so the ball is held near
// the edge and the cut flag of that axis is set.
TEST(GSensorDisplay, BallPositionsAndCutValues)
{
    struct row {
        double x, y;
        QPoint ball;
        bool cutx, cuty;
    };
    const row rows[] = {
        {1.5, 0, {14, 32}, false, false},
        {0, -1.5, {32, 14}, false, false},
        {-1.5, 1.5, {50, 50}, false, false},
        {3, 0, {7, 32}, true, false},
        {0, 3, {32, 58}, false, true},
    };
    for (const row& r : rows) {
        TGSensorDisplay d;
        d.SetXGValue(r.x);
        d.SetYGValue(r.y);
        const auto g = d.geometryfor();
        EXPECT_EQ(g.ball, r.ball) << r.x << " " << r.y;
        EXPECT_EQ(g.cutx, r.cutx) << r.x;
        EXPECT_EQ(g.cuty, r.cuty) << r.y;
    }
}

// The rings are switched off so that they cannot cover a sampled pixel. X is cut on the left, so
// the bar shows at x 1 while the right edge keeps the brush colour.
TEST(GSensorDisplay, CutValueDrawsTheRedBarOnThatSide)
{
    TGSensorDisplay d;
    d.SetBBrush(QColor(0x7B, 0x7F, 0x8B));
    d.SetPen(QPen(Qt::white));
    d.Setsolidcircle(false);
    d.Setdottedcircle(false);
    d.SetXGValue(3);
    const QImage img = d.grab().toImage();
    EXPECT_EQ(QColor(img.pixel(1, 5)), QColor(0xFF, 0, 0));
    EXPECT_EQ(QColor(img.pixel(63, 5)), QColor(0x7B, 0x7F, 0x8B));
    // The ball sits at x 7 on the centre line.
    EXPECT_EQ(QColor(img.pixel(7, 32)), QColor(0xFF, 0, 0));
}

// Only the first call changes anything; Y 0, solid rings and size 15 are already the defaults.
TEST(GSensorDisplay, TheSameValueTwiceRepaintsOnce)
{
    TGSensorDisplay d;
    const int before = d.repaints();
    d.SetXGValue(0.5);
    d.SetXGValue(0.5);
    d.SetYGValue(0);
    EXPECT_EQ(d.repaints(), before + 1);
    d.Setsolidcircle(true);
    d.Setspheresize(15);
    EXPECT_EQ(d.repaints(), before + 1);
}
