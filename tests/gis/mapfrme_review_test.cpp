// Corrections of the map frame's interaction: the point info panel's pan keys,
// the user symbols of client point layers, and the click marker of the point box.

#include "gis/mapfrme_webfixture.h"

#include "data/gen3func.h"
#include "gis/mappointinfofrme.h"
#include "gis/tatukgisfunc_engine.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mapviewer.h"
#include "platform/mapcanvas/symbollist.h"

#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QWheelEvent>
#include <QTemporaryDir>

#include "support/qtwait.h"

#include <cmath>

namespace {

class MapReview : public mapframewebtest
{
protected:
    Tmappointinfoframe* box() const
    {
        const auto found = frame->mappointinfocontainer->findChildren<Tmappointinfoframe*>();
        return found.isEmpty() ? nullptr : found.first();
    }
    // The centre of the last "pantocenter(x,y)" call, or (200, 200) without one.
    afloatpoint lastpan()
    {
        const QStringList pans = startingwith(gm().calls, "pantocenter(");
        if (pans.isEmpty())
            return {200, 200};
        const QString args = pans.last().mid(12).chopped(1);
        return {args.section(',', 0, 0).toDouble(), args.section(',', 1, 1).toDouble()};
    }
};

} // namespace

// The view is 1 degree each way around (18.5, -33.5): a tenth is about 0.1
// degree, and the picture moves with the arrow, so the centre moves against it.
TEST_F(MapReview, PanKeysMoveTheCentreATenthOfTheViewAgainstTheArrow)
{
    makewebframe();
    frame->displayinfolabel("", {18.5, -33.25}, true);
    Tmappointinfoframe* b = box();
    ASSERT_NE(b, nullptr);
    struct step
    {
        int key;
        double x, y;
    };
    const step steps[] = {{Qt::Key_Left, 18.6, -33.5},     {Qt::Key_Right, 18.4, -33.5},
                          {Qt::Key_Up, 18.5, -33.6},       {Qt::Key_Down, 18.5, -33.4},
                          {Qt::Key_PageUp, 18.5, -33.7},   {Qt::Key_PageDown, 18.5, -33.3}};
    for (const step& s : steps) {
        gm().calls.clear();
        QKeyEvent press(QEvent::KeyPress, s.key, Qt::NoModifier);
        EXPECT_FALSE(b->handlemapevent(&press)) << s.key;
        ASSERT_EQ(startingwith(gm().calls, "pantocenter(").size(), 1) << s.key;
        const afloatpoint c = lastpan();
        EXPECT_NEAR(c.x, s.x, 0.002) << s.key;
        EXPECT_NEAR(c.y, s.y, 0.002) << s.key;
    }
    gm().calls.clear();
    b->scrollmap(Qt::Key_Home);
    EXPECT_TRUE(gm().calls.isEmpty());
}

// The click marker goes to the web page from either page, so that switching
// pages while the box is open shows it and closing the box clears it.
TEST_F(MapReview, ThePointBoxMarksTheClickOnTheWebPageFromTheLocalPageToo)
{
    makewebframe();
    frame->mappager->setCurrentIndex(mftgis);
    ASSERT_EQ(frame->getactivemaptype(), mftgis);
    frame->displayinfolabel("", {18.5, -33.25}, true);
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(startingwith(gm().scripts, "addmoveclickposmarker("),
              QStringList{"addmoveclickposmarker(18.500000,-33.250000)"});
    frame->mappointinfocontainerClose(frame->mappointinfocontainer);
    EXPECT_EQ(startingwith(gm().scripts, "clearclickposmarker()").size(), 1);
}

// A client point's pin is drawn 32 pixels wide with its tip on the point: a
// 16 x 16 picture is scaled to 32 x 32 and stands wholly above the point.
TEST_F(MapReview, APointOfInterestPinIs32PixelsWideWithItsTipOnThePoint)
{
    makewebframe();
    QTemporaryDir root;
    frame->fsymbolfolder = [&] { return root.path(); };
    ASSERT_TRUE(QDir(root.path()).mkpath("Symbols"));
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(root.filePath("Symbols/POI-Red.png")));
    vo::mapcanvas::tsymbollist::instance().clear();
    auto owned = std::make_unique<vo::mapcanvas::tmaplayer>("CPOI");
    owned->setuserobject(std::make_unique<alayerinfoobject>());
    vo::mapcanvas::tmaplayer* layer = frame->gis->add(std::move(owned));
    frame->setlayersymbols(layer, 1);
    layer->createshape(vo::mapcanvas::shapetype::point)->addpoint({18.5, -33.5});
    frame->gis->resize(400, 400);
    frame->gis->setvisibleextent({18, -34, 19, -33});
    const QImage img = frame->gis->renderimage().convertToFormat(QImage::Format_RGB32);
    const vo::mapcanvas::mapextent v = frame->gis->visibleextent();
    const double zoom = img.width() / v.width();
    const QPoint p(int((18.5 - v.xmin) * zoom), int((v.ymax + 33.5) * zoom));
    const auto isred = [&](int dx, int dy) { return img.pixelColor(p + QPoint(dx, dy)) == QColor(Qt::red); };
    // Inside the scaled picture: its corners above the point.
    EXPECT_TRUE(isred(-14, -30));
    EXPECT_TRUE(isred(14, -30));
    EXPECT_TRUE(isred(0, -3));
    // Outside: below the point and beyond the 32 pixels.
    EXPECT_FALSE(isred(0, 3));
    EXPECT_FALSE(isred(-14, 3));
    EXPECT_FALSE(isred(0, -35));
    EXPECT_FALSE(isred(18, -16));
}

// A replay label with an apostrophe reaches the page as an asset marker label
// does, escaped once: the page shows "Joe's Truck", not "Joe''s Truck".
TEST_F(MapReview, AReplayLabelShowsItsApostropheOnce)
{
    makewebframe();
    frame->addreplayassetobject(ratvideo, 1234, 5, true, "Joe's Truck", {});
    apositionrecord at;
    at.valid = true;
    at.date = 46000.5;
    at.longitude = 18.5;
    at.latitude = -33.5;
    frame->replaypositionreceived(ratvideo, 1234, buildpositionstring(at));
    VO_TRY_COMPARE(startingwith(gm().scripts, "AddMoveMovementMarker(").size(), 1);
    const QString marker = startingwith(gm().scripts, "AddMoveMovementMarker(").first();
    EXPECT_TRUE(marker.startsWith("AddMoveMovementMarker(\"000004D2_1\",18.5,-33.5,\"Joe&#39;s Truck\","))
        << marker.toStdString();
}

// A real click on the coordinates advances the format once, and a double
// click on the description or the icon centres the map once.
TEST_F(MapReview, OneClickOnTheCoordinatesIsOneFormatStep)
{
    makewebframe();
    const tcoordformat held = opts.locationcoordinatedisplayformat;
    opts.locationcoordinatedisplayformat = cfdegree;
    frame->show();
    frame->displayinfolabel("", {18.5, -33.25}, true);
    Tmappointinfoframe* b = box();
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b->locationlnglat, Qt::LeftButton);
    EXPECT_EQ(opts.locationcoordinatedisplayformat, cfgarmin);
    EXPECT_EQ(opts.getparameter("CoOrdType"), "1");
    gm().calls.clear();
    QTest::mouseDClick(b->locationdescription, Qt::LeftButton);
    EXPECT_EQ(startingwith(gm().calls, "pantocenter(").size(), 1);
    ASSERT_NE(b->Image1, nullptr);
    QTest::mouseDClick(b->Image1, Qt::LeftButton);
    EXPECT_EQ(startingwith(gm().calls, "pantocenter(").size(), 2);
    opts.locationcoordinatedisplayformat = held;
}

// The point box is a flying panel: a press anywhere outside it, or Escape,
// closes it (and with it the key and wheel hook); a press inside keeps it.
TEST_F(MapReview, APressOutsideThePointBoxOrEscapeClosesIt)
{
    makewebframe();
    frame->show();
    frame->displayinfolabel("", {18.5, -33.25}, true);
    ASSERT_NE(box(), nullptr);
    QTest::mousePress(box()->locationdescription, Qt::LeftButton);
    QTest::mouseRelease(box()->locationdescription, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_NE(box(), nullptr);
    EXPECT_TRUE(startingwith(gm().scripts, "clearclickposmarker()").isEmpty());

    QWidget elsewhere;
    elsewhere.resize(50, 50);
    elsewhere.show();
    QTest::mousePress(&elsewhere, Qt::LeftButton);
    VO_TRY_VERIFY(box() == nullptr);
    EXPECT_EQ(startingwith(gm().scripts, "clearclickposmarker()").size(), 1);
    EXPECT_FALSE(frame->mappointinfocontainer->isVisible());

    frame->displayinfolabel("", {18.5, -33.25}, true);
    ASSERT_NE(box(), nullptr);
    QTest::keyClick(&elsewhere, Qt::Key_Escape);
    VO_TRY_VERIFY(box() == nullptr);
}

// Only the vertical wheel zooms and is consumed; the zoom keys work with and
// without Shift.
TEST_F(MapReview, ASidewaysWheelIsLeftAloneAndTheZoomKeysWorkWithShift)
{
    makewebframe();
    frame->displayinfolabel("", {18.5, -33.25}, true);
    Tmappointinfoframe* b = box();
    ASSERT_NE(b, nullptr);
    gm().fzoomlevel = 10;
    for (const QPoint delta : {QPoint(120, 0), QPoint(0, 0)}) {
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), {}, delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        EXPECT_FALSE(b->handlemapevent(&e));
    }
    EXPECT_TRUE(startingwith(gm().scripts, "changethezoom(").isEmpty());

    const struct
    {
        int key;
        Qt::KeyboardModifiers mods;
    } keys[] = {{Qt::Key_Plus, Qt::ShiftModifier}, {Qt::Key_Equal, Qt::NoModifier},
                {Qt::Key_Minus, Qt::NoModifier},   {Qt::Key_Underscore, Qt::ShiftModifier},
                {Qt::Key_Plus, Qt::KeypadModifier}, {Qt::Key_Minus, Qt::KeypadModifier}};
    for (const auto& k : keys) {
        QKeyEvent press(QEvent::KeyPress, k.key, k.mods);
        EXPECT_FALSE(b->handlemapevent(&press));
    }
    EXPECT_EQ(startingwith(gm().scripts, "changethezoom("),
              (QStringList{"changethezoom(1)", "changethezoom(1)", "changethezoom(-1)", "changethezoom(-1)",
                           "changethezoom(1)", "changethezoom(-1)"}));
}
