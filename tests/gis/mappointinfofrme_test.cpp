// The point info panel of a map frame's information click, and the texts of
// the client's edited points and areas that the click adds.

#include "gis/mapfrme_webfixture.h"

#include "foundation/strfunc_xml.h"
#include "gis/mapfrme_services.h"
#include "gis/mappointinfofrme.h"
#include "gis/tatukgisfunc_editdesc.h"
#include "platform/mapcanvas/maplayer.h"
#include "support/qtwait.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;

namespace {

// Adds to the web frame fixture the two global things these tests change: the coordinate format
// and the map frame's services.
class MapPointInfo : public mapframewebtest
{
protected:
    void SetUp() override
    {
        mapframewebtest::SetUp();
        heldformat = opts.locationcoordinatedisplayformat;
    }
    void TearDown() override
    {
        // The frame is freed before the services are cleared. A service set by a test may refer to
        // that test's local variables, so it must not stay behind for the next one.
        mapframewebtest::TearDown();
        opts.locationcoordinatedisplayformat = heldformat;
        mapframeservices() = {};
    }
    Tmappointinfoframe* box() const
    {
        // The box is found through the container on each call, so null means that no box is open
        // at that moment.
        const auto found = frame->mappointinfocontainer->findChildren<Tmappointinfoframe*>();
        return found.isEmpty() ? nullptr : found.first();
    }
    tcoordformat heldformat = cfdegree;
};

// Only the middle distance is right for a click at 18.5: Small Gate is nearest but 46 m exceeds
// its 10 m, and Far Depot holds the click but lies farther off than Near Yard. The right one is
// added last, so taking the first match fails.
std::unique_ptr<tmaplayer> editpoints()
{
    auto layer = std::make_unique<tmaplayer>("POIEDIT");
    layer->addfield({"POINTNAME", vo::mapcanvas::fieldkind::text, 40, 0});
    layer->addfield({"arearadius", vo::mapcanvas::fieldkind::number, 10, 0});
    const auto add = [&](const char* name, double x, double radius) {
        auto* s = layer->createshape(shapetype::point);
        s->addpoint({x, -33.5});
        s->setfield("POINTNAME", name);
        s->setfield("arearadius", radius);
    };
    add("Far Depot", 18.51, 5000);    // about 930 m away, within its radius
    add("Small Gate", 18.5005, 10);   // about 46 m away, outside its radius
    add("Near Yard", 18.502, 500);    // about 186 m away: the nearest that holds the click
    return layer;
}

// Three squares around the same centre, so a click there lies in all of them. The smallest is
// added second, so neither the first nor the last match is the right answer.
std::unique_ptr<tmaplayer> editareas()
{
    auto layer = std::make_unique<tmaplayer>("AOIEDIT");
    layer->addfield({"AREANAME", vo::mapcanvas::fieldkind::text, 40, 0});
    const auto add = [&](const char* name, double half) {
        auto* s = layer->createshape(shapetype::polygon);
        // The first corner is repeated as the fifth point, which closes the ring.
        for (const auto& p : {vo::mapcanvas::mappoint{18.5 - half, -33.5 + half}, {18.5 + half, -33.5 + half},
                              {18.5 + half, -33.5 - half}, {18.5 - half, -33.5 - half}, {18.5 - half, -33.5 + half}})
            s->addpoint(p);
        s->setfield("AREANAME", name);
    };
    add("Big Site", 0.0001);
    add("Tiny Site", 0.00005);
    add("Huge Site", 0.0002);
    return layer;
}

} // namespace

TEST(MapEditDescriptions, NearestPointWithinItsRadiusAndSmallestAreaHoldingTheClick)
{
    auto points = editpoints();
    const QString poi = buildPOIDesc(points.get(), {18.5, -33.5});
    const QString item = getxmltag(poi, "2");
    EXPECT_EQ(getxmltag(item, "I-2"), "Near Yard");
    EXPECT_EQ(getxmltag(item, "I-1"), "1");
    // The coordinate is that of the point found, 18.502, not that of the click at 18.5.
    EXPECT_EQ(getxmltag(item, "I-4"), longlat2hex(18.502, true));
    EXPECT_EQ(getxmltag(item, "I-6"), "0");
    EXPECT_EQ(getxmltag(item, "I-3").section('.', 1).size(), 3);

    auto areas = editareas();
    const QString aoi = buildAOIDesc(areas.get(), {18.5, -33.5});
    EXPECT_EQ(getxmltag(getxmltag(aoi, "1"), "I-2"), "Tiny Site");
    // An area has no single position, so the field that carries a point's longitude holds zero
    // here.
    EXPECT_EQ(getxmltag(getxmltag(aoi, "1"), "I-4"), longlat2hex(0, true));
    EXPECT_TRUE(buildAOIDesc(areas.get(), {19, -34}).isEmpty());

    // A layer that is switched off counts like no layer at all: both give an empty text.
    points->setactive(false);
    EXPECT_TRUE(buildPOIDesc(points.get(), {18.5, -33.5}).isEmpty());
    EXPECT_TRUE(buildPOIDesc(nullptr, {18.5, -33.5}).isEmpty());
}

TEST_F(MapPointInfo, BoxStandsCentredTenPixelsAboveTheBottomAndItsCloseClearsTheMarker)
{
    makewebframe();
    frame->show();
    frame->displayinfolabel("", {18.5, -33.25}, false);
    Tmappointinfoframe* b = box();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(gm().scripts.contains("addmoveclickposmarker(18.500000,-33.250000)"));
    EXPECT_FALSE(b->poicreatebtn->isVisibleTo(b)); // no organisation
    // Both rectangles are compared in the same coordinates. With pages 600 high from 0 and a box
    // 150 high, the top must be at 600 - 150 - 10 = 440.
    const QRect pages = frame->mappager->geometry();
    const QRect c = frame->mappointinfocontainer->geometry();
    EXPECT_EQ(c.left(), pages.left() + (pages.width() - c.width()) / 2);
    EXPECT_EQ(c.top(), pages.top() + pages.height() - c.height() - 10);

    frame->mappointinfocontainerClose(frame->mappointinfocontainer);
    // The box is gone as soon as the close returns; no event loop runs in between.
    EXPECT_EQ(box(), nullptr);
    EXPECT_TRUE(gm().scripts.contains("clearclickposmarker()"));
}

// Each click moves to the next format, shows it and saves it as CoOrdType. One click gives 1, and
// three more pass the last format and return to 0. The degree label puts the longitude first, the
// second format the latitude.
TEST_F(MapPointInfo, FourCoordinateClicksComeBackToTheFirstFormat)
{
    makewebframe();
    opts.locationcoordinatedisplayformat = cfdegree;
    frame->displayinfolabel("", {18.5, -33.25}, true);
    Tmappointinfoframe* b = box();
    ASSERT_NE(b, nullptr);
    const QString first = b->locationlnglat->text();
    EXPECT_EQ(first, "Lng: 18.500000   Lat: -33.250000");
    b->locationlnglatClick();
    EXPECT_EQ(opts.locationcoordinatedisplayformat, cfgarmin);
    EXPECT_EQ(opts.getparameter("CoOrdType"), "1");
    EXPECT_EQ(b->locationlnglat->text(), decimaltogarminlabel(-33.25, false) + "   " + decimaltogarminlabel(18.5, true));
    b->locationlnglatClick();
    b->locationlnglatClick();
    b->locationlnglatClick();
    EXPECT_EQ(b->locationlnglat->text(), first);
    EXPECT_EQ(opts.getparameter("CoOrdType"), "0");
}

TEST_F(MapPointInfo, WheelAtTheZoomLimitsChangesNothingAndIsConsumedOtherKeysLeaveTheMap)
{
    makewebframe();
    frame->show();
    frame->displayinfolabel("", {18.5, -33.25}, true);
    Tmappointinfoframe* b = box();
    ASSERT_NE(b, nullptr);
    const auto wheel = [&](int delta) {
        // 120 is one notch of an ordinary wheel, and its sign gives the direction.
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        return b->handlemapevent(&e);
    };
    // 22 is the upper limit and 2 the lower, so each notch here points past its limit. The event
    // is still reported as handled.
    gm().fzoomlevel = 22;
    EXPECT_TRUE(wheel(120));
    gm().fzoomlevel = 2;
    EXPECT_TRUE(wheel(-120));
    EXPECT_TRUE(startingwith(gm().scripts, "changethezoom(").isEmpty());
    gm().fzoomlevel = 10;
    EXPECT_TRUE(wheel(120));
    EXPECT_EQ(startingwith(gm().scripts, "changethezoom("), QStringList{"changethezoom(1)"});

    gm().calls.clear();
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_FALSE(b->handlemapevent(&other));
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, "+");
    EXPECT_FALSE(b->handlemapevent(&plus)); // keys go on to their own controls
    // One script from the wheel at level 10 and one from the plus key; the A key added none.
    EXPECT_EQ(startingwith(gm().scripts, "changethezoom(").size(), 2);
    EXPECT_TRUE(gm().calls.isEmpty());
}

TEST_F(MapPointInfo, ALookUpThatFindsNothingCanBeRepeatedASuccessfulOneCannot)
{
    makewebframe();
    frame->displayinfolabel("", {18.5, -33.25}, true);
    Tmappointinfoframe* b = box();
    ASSERT_NE(b, nullptr);
    // Atomic, so the look-up may count from a thread other than the test's.
    std::atomic<int> asked{0};
    QString address;
    mapframeservices().googlegeocode = [&](const afloatpoint&, QString& a, QString& id) {
        ++asked;
        a = address;
        id = address.isEmpty() ? QString() : "place-1";
    };
    const QString before = b->locationdescription->text();
    b->googlegeobtnClick();
    // The button comes back when the look-up has ended, so it is safe to change address
    // afterwards.
    VO_TRY_VERIFY(b->googlegeobtn->isEnabled());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(b->locationdescription->text(), before);
    EXPECT_FALSE(b->fgoogledata);

    address = "1 Long Street, Cape Town";
    b->googlegeobtnClick();
    VO_TRY_VERIFY(b->fgoogledata);
    EXPECT_TRUE(b->locationdescription->text().contains("1 Long Street, Cape Town"));
    EXPECT_EQ(b->fplaceid, "place-1");
    b->googlegeobtnClick();
    // Gives a look-up that was wrongly started the chance to run before the count is read; it must
    // stay at 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 2);
}
