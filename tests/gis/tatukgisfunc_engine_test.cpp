/*
 * Tests the engine that wraps a map viewer: how it stacks layers, and what it makes of mouse,
 * wheel and key input. The drawing tests build small layers, let sortlayers arrange them and read
 * single pixels of the rendered image, so they check what is seen as well as the z-order. Two
 * plain tests cover extents and scale. The input tests send Qt events to a viewer in a shown
 * window; a left click waits on a timer, and fireclick runs it without the wait.
 */
#include "gis/tatukgisfunc_engine.h"

#include "platform/mapcanvas/layerparams.h"
#include "platform/mapcanvas/shapefilelayer.h"
#include "platform/mapcanvas/symbollist.h"
#include "platform/shapefile/shapefile.h"
#include "support/qtwait.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace vo::mapcanvas;

namespace {

// Makes a layer with one rectangle. With clear set only the outline shows and the fill colour
// stays unseen. The user object carries layerpos, by which sortlayers ranks areas.
std::unique_ptr<tmaplayer> polygonlayer(const QString& name, const mapextent& r, const QColor& fill, bool clear,
                                        std::uint8_t layerpos, const QColor& outline = Qt::black, int outlinewidth = 0)
{
    auto l = std::make_unique<tmaplayer>(name);
    // createshape takes no type, so the default has to be set before the shape is made.
    l->setdefaultshapetype(shapetype::polygon);
    tlayerparams p;
    p.area.color = fill;
    p.area.pattern = clear ? fillpattern::clear : fillpattern::solid;
    p.area.outlinecolor = outline;
    p.area.outlinewidth = outlinewidth;
    l->setparams(p);
    tmapshape* s = l->createshape();
    // Four corners without a repeat of the first. The left side is the edge that closes the ring,
    // and the first test reads its outline at (2, 3).
    s->setparts({{{r.xmin, r.ymin}, {r.xmax, r.ymin}, {r.xmax, r.ymax}, {r.xmin, r.ymax}}});
    auto info = std::make_unique<alayerinfoobject>();
    info->layerpos = layerpos;
    l->setuserobject(std::move(info));
    return l;
}

std::unique_ptr<tmaplayer> linelayer(const QString& name, const mappart& line, const QColor& c, int width)
{
    auto l = std::make_unique<tmaplayer>(name);
    l->setdefaultshapetype(shapetype::arc);
    tlayerparams p;
    p.line.color = c;
    p.line.width = width;
    l->setparams(p);
    l->createshape()->setparts({line});
    l->setuserobject(std::make_unique<alayerinfoobject>());
    return l;
}

std::unique_ptr<tmaplayer> pointlayer(const QString& name, const mappoint& at, const QColor& c, int size)
{
    auto l = std::make_unique<tmaplayer>(name);
    l->setdefaultshapetype(shapetype::point);
    tlayerparams p;
    p.marker.color = c;
    // The outline has the marker's own colour, so a pixel near the edge reads the same as one in
    // the middle.
    p.marker.outlinecolor = c;
    p.marker.size = size;
    l->setparams(p);
    l->createshape()->addpoint(at);
    l->setuserobject(std::make_unique<alayerinfoobject>());
    return l;
}

std::unique_ptr<alayerinfoobject> fixedinfo(afixedlayertypes type)
{
    // Tests pass the same type to addtofixedlayers and attach this object only after that call has
    // returned the layer.
    auto info = std::make_unique<alayerinfoobject>();
    info->keepposition = true;
    info->fixedlayertype = type;
    return info;
}

QColor at(tmapviewer& v, const QImage& img, double x, double y)
{
    // The screen position is used as an image position, so the image must have the viewer's size
    // in pixels and the point must lie inside the visible extent.
    const QPoint p = v.maptoscreen({x, y}).toPoint();
    return img.pixelColor(p);
}

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        viewer.resize(200, 200);
        engine = std::make_unique<ttatukengine>(&viewer, &frame, [this](const QString& t) { errors << t; });
        // 200 pixels for 10 map units make 20 pixels a unit, which the pixel checks rely on.
        viewer.setvisibleextent({0, 0, 10, 10});
    }

    QWidget frame;
    // Declared after its parent, so it is destroyed first and takes itself off the frame, which
    // then does not delete it again.
    tmapviewer viewer{&frame};
    std::unique_ptr<ttatukengine> engine;
    QStringList errors;
};

} // namespace

TEST_F(EngineTest, LayersDrawBottomToTopInTheProgramsOrder)
{
    engine->addoceanlayer();
    // Added in the reverse of the wanted order.
    tmaplayer* top = engine->addtofixedlayers(true, polygonlayer("TOP", {4.9, 4.9, 5.1, 5.1}, Qt::magenta, false, 0),
                                              fltasset, false);
    top->setuserobject(fixedinfo(fltasset));
    viewer.add(pointlayer("POINT", {5, 5}, Qt::yellow, 20));
    viewer.add(linelayer("LINE", {{0.5, 5}, {9.5, 5}}, Qt::blue, 5));
    // Shares position 1 with FILL but covers less ground, 36 square units against 64, so it has to
    // end up above it.
    viewer.add(polygonlayer("CLEAR", {2, 2, 8, 8}, Qt::white, true, 1, Qt::green, 5));
    viewer.add(polygonlayer("FILL", {1, 1, 9, 9}, Qt::red, false, 1));
    engine->sortlayers();

    EXPECT_EQ(viewer.layer(0), top);
    EXPECT_EQ(viewer.layer(viewer.layercount() - 1)->name(), "OCEAN");
    const QImage img = viewer.renderimage();
    EXPECT_EQ(at(viewer, img, 0.5, 0.5), QColor(119, 204, 255)); // the ocean
    EXPECT_EQ(at(viewer, img, 1.5, 1.5), QColor(Qt::red));       // fill over the ocean
    EXPECT_EQ(at(viewer, img, 3, 3), QColor(Qt::red));           // a clear area hides nothing
    EXPECT_EQ(at(viewer, img, 2, 3), QColor(Qt::green));         // its outline over the fill
    EXPECT_EQ(at(viewer, img, 2, 5), QColor(Qt::blue));          // the line over the outline
    // 5.4 is 8 pixels right of the middle: inside the marker of size 20, but outside TOP, which
    // ends at 5.1.
    EXPECT_EQ(at(viewer, img, 5.4, 5), QColor(Qt::yellow));      // the point over the line
    EXPECT_EQ(at(viewer, img, 5, 5), QColor(Qt::magenta));       // the top layer over the point
    // Counts POINT, LINE, CLEAR and FILL; the ocean and the fixed top layer are left out.
    EXPECT_EQ(engine->getnoofmaplayers(), 4);
}

TEST_F(EngineTest, EqualPositionsPutTheLargerAreaBelow)
{
    tmaplayer* small = viewer.add(polygonlayer("SMALL", {3, 3, 7, 7}, Qt::green, false, 2));
    tmaplayer* large = viewer.add(polygonlayer("LARGE", {1, 1, 9, 9}, Qt::red, false, 2));
    // Position counts before area: this is the smallest of the three, 4 square units, yet position
    // 1 puts it under both. The other two share position 2, so their areas of 16 and 64 decide.
    tmaplayer* lower = viewer.add(polygonlayer("LOWER", {0, 0, 2, 2}, Qt::blue, false, 1));
    engine->sortlayers();
    // A greater z-order lies further down, as index 0 is the top layer.
    EXPECT_GT(viewer.zorder(lower), viewer.zorder(large));
    EXPECT_GT(viewer.zorder(large), viewer.zorder(small));
    EXPECT_EQ(at(viewer, viewer.renderimage(), 5, 5), QColor(Qt::green));
}

TEST_F(EngineTest, TopLayersOrderByFixedType)
{
    auto add = [this](const char* name, afixedlayertypes type) {
        tmaplayer* l = engine->addtofixedlayers(true, std::make_unique<tmaplayer>(name), type, false);
        l->setuserobject(fixedinfo(type));
        return l;
    };
    tmaplayer* asset1 = add("A1", fltasset);
    tmaplayer* edit = add("E", fltedit);
    tmaplayer* asset2 = add("A2", fltasset);
    // The edit layer goes before the asset layers although it was added between them, and the two
    // of one type keep the order in which they were added.
    EXPECT_EQ(engine->toplayers, (std::vector<tmaplayer*>{edit, asset1, asset2}));
    viewer.add(polygonlayer("MAP", {1, 1, 9, 9}, Qt::red, false, 1));
    // MAP was added straight to the viewer after the fixed layers, and sorting has to leave those
    // above it.
    engine->sortlayers();
    EXPECT_EQ(viewer.layer(0), edit);
    EXPECT_EQ(viewer.layer(1), asset1);
    EXPECT_EQ(viewer.layer(2), asset2);

    // The layer leaves the viewer as well as toplayers, so the pointer is not used again after
    // this call.
    engine->removeafixedlayer(edit, true);
    EXPECT_EQ(viewer.get("E"), nullptr);
    EXPECT_EQ(engine->toplayers, (std::vector<tmaplayer*>{asset1, asset2}));
}

TEST_F(EngineTest, ClearLayersKeepsTheOceanAndTaggedLayers)
{
    engine->addoceanlayer();
    viewer.add(polygonlayer("MAP", {1, 1, 9, 9}, Qt::red, false, 1));
    // The tag spares this layer when clearlayers gets false; with true it is removed as well.
    viewer.add(polygonlayer("TAGGED", {1, 1, 2, 2}, Qt::red, false, 1))->settag(1);
    // Has no user object, so clearing must also cope with a layer that carries none.
    viewer.add(std::make_unique<tmaplayer>("PLAIN"));
    engine->clearlayers(false);
    EXPECT_EQ(viewer.layercount(), 2);
    EXPECT_NE(viewer.get("OCEAN"), nullptr);
    EXPECT_NE(viewer.get("TAGGED"), nullptr);
    engine->clearlayers(true);
    EXPECT_EQ(viewer.layercount(), 1);
    EXPECT_NE(viewer.get("OCEAN"), nullptr);
    EXPECT_TRUE(engine->bottomlayers.size() == 1);
}

TEST_F(EngineTest, ASymbolWhoseFileIsMissingIsNotDrawn)
{
    QTemporaryDir dir;
    // The names in the objsymbol field are looked up in this folder beside the shapefile.
    QDir().mkpath(dir.filePath("Symbols"));
    QImage car(6, 6, QImage::Format_ARGB32);
    car.fill(Qt::red);
    ASSERT_TRUE(car.save(dir.filePath("Symbols/car.png")));
    {
        // The inner block ends the life of the writer, so the shapefile is closed before the layer
        // opens it by name.
        auto f = vo::shapefile::ShapeFile::create(dir.filePath("sym"), vo::shapefile::stpoint,
                                                  {{"objsymbol", vo::shapefile::fieldtype::text, 20, 0}}, false);
        ASSERT_TRUE(f);
        // Three points for three cases: a symbol whose file exists, a name without a file, and an
        // empty name.
        const double xs[] = {3, 6, 8};
        const char* names[] = {"car.png", "missing.png", ""};
        for (int i = 0; i < 3; ++i) {
            vo::shapefile::ashape s;
            s.type = vo::shapefile::stpoint;
            s.parts = {{{xs[i], 5}}};
            f->settext(f->addshape(s), 0, names[i]);
        }
    }
    auto layer = std::make_unique<tshapefilelayer>(dir.filePath("sym.shp"));
    layer->open();
    tmaplayer* l = viewer.add(std::move(layer));
    l->setonpaintshape([this](tmaplayer* sender, tmapshape* shape) { engine->drawsymbol(sender, shape); });
    const QImage img = viewer.renderimage();
    // Taken after the first painting, which has loaded the image, so the second painting must not
    // raise the count.
    const int reads = tsymbollist::instance().reads();
    viewer.renderimage(); // the image is prepared once
    EXPECT_EQ(tsymbollist::instance().reads(), reads);
    EXPECT_EQ(at(viewer, img, 3, 5), QColor(Qt::red));
    // White is the bare background: no plain marker takes the place of the symbol, and the missing
    // file is not reported as an error either.
    EXPECT_EQ(at(viewer, img, 6, 5), QColor(Qt::white));
    EXPECT_EQ(at(viewer, img, 8, 5), QColor(Qt::white));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST(GisExtents, ConversionsSwapTopAndBottom)
{
    // The rectangle lists left, top, right, bottom with the northern -33 as its top, while the
    // extent lists xmin, ymin, xmax, ymax. Without the swap ymin would be -33 and lie above ymax.
    const TGIS_Extent e = setgisextent(setfloatrect(18, -33, 19, -34));
    EXPECT_EQ(e, (TGIS_Extent{18, -34, 19, -33}));
    // The form with four numbers takes them in the rectangle's order, not in the extent's.
    EXPECT_EQ(setgisextent(18, -33, 19, -34), e);
    const afloatrect r = tgis2floatrect(e);
    EXPECT_EQ(r.left, 18);
    EXPECT_EQ(r.top, -33);
    EXPECT_EQ(r.right, 19);
    EXPECT_EQ(r.bottom, -34);
}

TEST(GisScale, ViewWidthOverGroundWidth)
{
    // 960 pixels are 0.254 m on screen.
    const double perdegree = Distance(0, 0, 1, 0, dum);
    // The degree was measured on the equator, where the extents below are centred, so these widths
    // match the metres they stand for.
    const double km126 = 12600 / perdegree, km128 = 12800 / perdegree;
    EXPECT_NEAR(gisviewscale({0, -0.1, km126, 0.1}, 960), 0.254 / 12600, 1e-12);
    // 0.254 / 12600 is 0.00002016 and 0.254 / 12800 is 0.00001984, so the two widths lie on either
    // side of 0.00002.
    EXPECT_GE(gisviewscale({0, -0.1, km126, 0.1}, 960), 0.00002);
    EXPECT_LT(gisviewscale({0, -0.1, km128, 0.1}, 960), 0.00002);
}

// ---------------------------------------------------------------- input

namespace {

class EngineInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame.resize(400, 300);
        // Owned by the frame, which is declared before the engine and so outlives it; the viewer
        // still exists when the engine is destroyed.
        viewer = new tmapviewer(&frame);
        viewer->setGeometry(0, 0, 400, 300);
        cover = new QWidget(viewer);
        cover->setGeometry(0, 0, 100, 100);
        // Both handlers are in place before the engine is built, which then stands in front of
        // them: a click is counted only when mapclick runs, and keys that the engine uses itself
        // are not counted.
        viewer->OnClick = [this](QObject*) { ++clicks; };
        viewer->OnKeyDown = [this](QObject*, int&, shiftstate) { ++framekeys; };
        engine = std::make_unique<ttatukengine>(viewer, &frame, [](const QString&) {});
        engine->fcovercontrol = cover;
        // Time stands still unless a test adds to nowms, so the length of a press is exact.
        engine->fclock = [this] { return nowms; };
        engine->foninfoclick = [this](QObject*, double x, double y) { infoclicks.push_back({x, y}); };
        engine->addoceanlayer();
        frame.show();
        QApplication::setActiveWindow(&frame);
        viewer->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        viewer->setvisibleextent({0, 0, 40, 30}); // 10 pixels a degree
    }

    void fireclick()
    {
        // The release must have started the timer, and mapclick has to stop it, or the same click
        // would run a second time.
        ASSERT_TRUE(engine->clicktimer->isActive());
        // What the timer runs when it fires, without waiting for it.
        engine->mapclick();
        EXPECT_FALSE(engine->clicktimer->isActive());
    }

    void wheel(const QPoint& pos, int delta, int sideways = 0, Qt::ScrollPhase phase = Qt::NoScrollPhase)
    {
        // sendEvent delivers to the widget it is given, so the child under the cursor is picked
        // here, as Qt does for a real wheel, and the position is turned into that child's
        // coordinates.
        QWidget* target = viewer->childAt(pos) ? viewer->childAt(pos) : viewer;
        const QPoint local = target->mapFrom(viewer, pos);
        // The angle delta holds the sideways turn as x and the ordinary turn as y; 120 is one
        // notch of a common wheel.
        QWheelEvent e(local, target->mapToGlobal(local), QPoint(), QPoint(sideways, delta), Qt::NoButton,
                      Qt::NoModifier, phase, false);
        QApplication::sendEvent(target, &e);
    }

    double width() const { return viewer->visibleextent().width(); }

    QWidget frame;
    tmapviewer* viewer = nullptr;
    QWidget* cover = nullptr;
    std::unique_ptr<ttatukengine> engine;
    int clicks = 0, framekeys = 0;
    qint64 nowms = 1000;
    std::vector<mappoint> infoclicks;
};

} // namespace

TEST_F(EngineInputTest, DoubleClickInPanModeZoomsInByTwoAndCancelsTheClick)
{
    // This pixel is map point (30, 10). Zooming by two about it turns 0..40 by 0..30 into 15..35
    // by 5..20, so the point stays under the cursor instead of moving to the middle.
    const QPoint p(300, 200);
    const mappoint under = viewer->screentomap(p);
    QTest::mouseClick(viewer, Qt::LeftButton, {}, p);
    // The first click only starts the timer, which gives the double click time to call it off.
    EXPECT_TRUE(engine->clicktimer->isActive());
    QTest::mouseDClick(viewer, Qt::LeftButton, {}, p);
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, p);
    EXPECT_FALSE(engine->clicktimer->isActive());
    EXPECT_NEAR(width(), 20, 1e-9);
    EXPECT_NEAR(viewer->screentomap(p).x, under.x, 1e-9);
    EXPECT_NEAR(viewer->screentomap(p).y, under.y, 1e-9);
    EXPECT_EQ(clicks, 0);
}

TEST_F(EngineInputTest, WheelZoomsAtTheCursorExceptOverTheCoverControl)
{
    const QPoint p(300, 200);
    const mappoint under = viewer->screentomap(p);
    wheel(p, 120);
    // One notch narrows the view from 40 to 32 degrees; the notch back widens it by the same
    // factor and ends at 40 again.
    EXPECT_NEAR(width(), 40 / 1.25, 1e-9);
    EXPECT_NEAR(viewer->screentomap(p).x, under.x, 1e-9);
    wheel(p, -120);
    EXPECT_NEAR(width(), 40, 1e-9);
    wheel(QPoint(50, 50), 120); // over the cover control
    EXPECT_NEAR(width(), 40, 1e-9);
}

TEST_F(EngineInputTest, WheelWithoutAVerticalTurnLeavesTheViewAlone)
{
    const QPoint p(300, 200);
    struct turn
    {
        int sideways;
        Qt::ScrollPhase phase;
    };
    // A vertical turn of 0 has no direction and must not be taken for a turn backwards. It comes
    // with sideways scrolling and with the events that begin and end a scroll.
    for (const turn t : {turn{120, Qt::NoScrollPhase}, turn{-120, Qt::NoScrollPhase}, turn{0, Qt::ScrollBegin},
                         turn{0, Qt::ScrollEnd}}) {
        wheel(p, 0, t.sideways, t.phase);
        EXPECT_NEAR(width(), 40, 1e-9) << t.sideways << " " << int(t.phase);
    }
}

TEST_F(EngineInputTest, ZoomRectanglePressHeldASecondDoesNotZoom)
{
    engine->setgismode(gmzoomrect);
    const QPoint p(200, 150);
    QTest::mousePress(viewer, Qt::LeftButton, {}, p);
    // Exactly 1000 ms is already too long, while the 999 ms below still zoom. Press and release
    // hit the same pixel, so this is a click and not a drawn rectangle.
    nowms += 1000;
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, p);
    fireclick();
    EXPECT_NEAR(width(), 40, 1e-9);

    QTest::mousePress(viewer, Qt::LeftButton, {}, p);
    nowms += 999;
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, p);
    fireclick();
    EXPECT_NEAR(width(), 20, 1e-9);
    // The long press lost only its zoom; both clicks reached the handler.
    EXPECT_EQ(clicks, 2);
}

TEST_F(EngineInputTest, CtrlClickIsAnInfoClickAndCtrlAltClickIsNot)
{
    const QPoint p(200, 100);
    QTest::mouseClick(viewer, Qt::LeftButton, Qt::ControlModifier, p);
    fireclick();
    // The first entry is read next, so an empty list has to end the test here. The pixel (200,
    // 100) is 20 degrees from the left and, as map y runs upwards, 30 - 10 = 20 from the bottom.
    ASSERT_EQ(infoclicks.size(), 1u);
    EXPECT_NEAR(infoclicks[0].x, 20, 1e-9);
    EXPECT_NEAR(infoclicks[0].y, 20, 1e-9);
    // An info click takes the place of the ordinary one; with Alt held as well, the ordinary click
    // comes back.
    EXPECT_EQ(clicks, 0);

    QTest::mouseClick(viewer, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, p);
    fireclick();
    EXPECT_EQ(infoclicks.size(), 1u);
    EXPECT_EQ(clicks, 1);
}

TEST_F(EngineInputTest, CtrlZInEditModeUndoesWithoutTheFramesKeyHandler)
{
    tmaplayer* l = viewer->add(std::make_unique<tmaplayer>("EDIT"));
    l->setdefaultshapetype(shapetype::arc);
    tmapshape* s = l->createshape();
    s->setparts({{{1, 1}, {2, 2}}});
    viewer->editor().editshape(s);
    // Gives the editor one step to undo: the second point goes from (2, 2) to (3, 3).
    viewer->editor().movepoint(1, {3, 3});
    // Outside edit mode a plain key passes through, which shows that the frame's handler is
    // connected before its silence is tested.
    QTest::keyClick(viewer, Qt::Key_A);
    EXPECT_EQ(framekeys, 1);

    engine->setgismode(gmedit);
    QTest::keyClick(viewer, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(s->point(0, 1).x, 2);
    QTest::keyClick(viewer, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(s->point(0, 1).x, 3);
    // Still 1 from the A key: neither the undo nor the redo key was passed on.
    EXPECT_EQ(framekeys, 1);
}
