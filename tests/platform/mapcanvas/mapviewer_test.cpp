/*
 * Drives a viewer of 400 x 200 pixels through its extent and scale arithmetic, mouse panning,
 * shape editing, label placing and the timing of its drawing. The fixture starts at 40 x 20 map
 * units, 10 pixels a unit, and counts the reports of a changed extent. Layers go to the viewer,
 * which owns them, and the tests keep working through the raw pointer that add() returns. What is
 * drawn is judged by counting red pixels, either in renderimage(), which needs no window, or in a
 * grab of the shown widget.
 */
#include "platform/mapcanvas/mapviewer.h"

#include "platform/mapcanvas/maplayer.h"

#include "support/qtwait.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace vo::mapcanvas;

namespace {

class ViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        viewer.resize(400, 200);
        viewer.setvisibleextent({0, 0, 40, 20});
        // Set only after the first extent, so the count starts at 0 in each test.
        viewer.OnAfterVisibleExtentChanged = [this](QObject*) { ++changes; };
    }

    tmaplayer* points(const std::vector<mappoint>& at, const QStringList& lines)
    {
        auto l = std::make_unique<tmaplayer>("P");
        l->setdefaultshapetype(shapetype::point);
        l->addfield({"NAME", fieldkind::text});
        l->loadparams(lines);
        for (const mappoint& p : at) {
            tmapshape* s = l->createshape();
            s->addpoint(p);
            // The same name for every point, so that labels can count as duplicates of each other.
            s->setfield("NAME", "Depot");
        }
        return viewer.add(std::move(l));
    }

    // Counts pure red only. Pixels blended at the edges of text and markers are left out, which is
    // why the tests ask for more than 0 and not for an exact number.
    int redpixels(const QImage& img, const QRect& r)
    {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += img.pixelColor(x, y) == QColor(Qt::red);
        return n;
    }

    tmapviewer viewer;
    int changes = 0;
};

} // namespace

TEST_F(ViewerTest, ExtentZoomAndScreenConversions)
{
    EXPECT_EQ(viewer.visibleextent(), (mapextent{0, 0, 40, 20}));
    // A taller extent is shown whole: its height decides.
    viewer.setvisibleextent({0, 0, 10, 10});
    // 10 units over 200 pixels make 20 pixels a unit, so 400 pixels show 20 units. The middle
    // stays at x = 5, giving -5 to 15.
    EXPECT_EQ(viewer.visibleextent(), (mapextent{-5, 0, 15, 10}));
    const QPoint p(300, 50);
    const mappoint m = viewer.screentomap(p);
    viewer.zoomby(2, p);
    // Zooming by 2 halves the width from 20 to 10, and the map point under p must stay under p.
    EXPECT_NEAR(viewer.visibleextent().width(), 10, 1e-9);
    EXPECT_NEAR(viewer.screentomap(p).x, m.x, 1e-9);
    EXPECT_NEAR(viewer.screentomap(p).y, m.y, 1e-9);
    EXPECT_EQ(viewer.maptoscreen(m).toPoint(), p);
    viewer.centerviewport({100, 50});
    EXPECT_EQ(viewer.screentomap(QPoint(200, 100)), (mappoint{100, 50}));
    // One report each for setvisibleextent, zoomby and centerviewport.
    EXPECT_EQ(changes, 3);

    // Locked: one report at the last unlock.
    viewer.lock();
    viewer.lock();
    viewer.zoomby(2, p);
    viewer.centerviewport({0, 0});
    viewer.unlock();
    // Locks nest, so the inner unlock reports nothing yet. The outer one then makes a single
    // report for the zoom and the centring together.
    EXPECT_EQ(changes, 3);
    viewer.unlock();
    EXPECT_EQ(changes, 4);
}

TEST_F(ViewerTest, ScaleFollowsTheInstalledMeasure)
{
    setscalemeasure([](const mapextent& e, int px) { return px / e.width(); });
    // The measure gives pixels per map unit, 400 / 40 = 10. For a scale of 20 the width must then
    // become 400 / 20 = 20.
    EXPECT_DOUBLE_EQ(viewer.scale(), 10);
    viewer.setscale(20);
    EXPECT_NEAR(viewer.visibleextent().width(), 20, 1e-9);
    // The measure is not tied to one viewer, so it is cleared for the tests that follow; without
    // one the scale is 0.
    setscalemeasure({});
    EXPECT_EQ(viewer.scale(), 0);
}

TEST_F(ViewerTest, DragModePansAndReportsOnRelease)
{
    viewer.setmode(viewermode::drag);
    QTest::mousePress(&viewer, Qt::LeftButton, {}, QPoint(200, 100));
    QTest::mouseMove(&viewer, QPoint(150, 100));
    QTest::mouseMove(&viewer, QPoint(100, 100));
    EXPECT_EQ(changes, 0);
    QTest::mouseRelease(&viewer, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(changes, 1);
    // Dragging 100 pixels to the left at 10 pixels a unit moves the extent 10 units to the right.
    // The moves themselves report nothing, only the release does.
    EXPECT_NEAR(viewer.visibleextent().xmin, 10, 1e-9);
}

TEST_F(ViewerTest, EditorUndoRedoRevertAndRevertAll)
{
    auto owned = std::make_unique<tmaplayer>("E");
    tmaplayer* l = viewer.add(std::move(owned));
    l->setdefaultshapetype(shapetype::polygon);
    tmapshape* s = l->createshape();
    s->setparts({{{0, 0}, {1, 0}, {1, 1}}});
    l->savedata();
    tmapeditor& e = viewer.editor();
    e.editshape(s);
    e.movepoint(1, {2, 0});
    e.addpoint({0, 1});
    e.deletepoint(0);
    // Three points, one added and one deleted, make three again. The two undos take back the
    // deletion and then the addition, but keep the moved point at (2, 0).
    EXPECT_EQ(s->pointcount(0), 3);
    e.undo();
    e.undo();
    EXPECT_EQ(s->parts(), (std::vector<mappart>{{{0, 0}, {2, 0}, {1, 1}}}));
    e.redo();
    EXPECT_EQ(s->pointcount(0), 4);
    // Only the addition has been redone; the deletion is still waiting.
    EXPECT_TRUE(e.canredo());
    e.insertpoint(0, {5, 5}); // a new change drops what could be redone
    EXPECT_FALSE(e.canredo());
    e.revert();
    EXPECT_EQ(s->parts(), (std::vector<mappart>{{{0, 0}, {1, 0}, {1, 1}}}));
    // Revert goes back to the shape as it was when editing began, but does not end the edit.
    EXPECT_TRUE(e.inedit());
    EXPECT_THROW(e.movepoint(7, {0, 0}), std::out_of_range);
    e.movepoint(0, {3, 3});
    e.endedit();
    EXPECT_FALSE(e.inedit());
    // Ending the edit keeps the change in the shape, though the layer has not saved it. Only
    // revertall returns to the state of savedata.
    EXPECT_TRUE(l->mustsave());
    e.revertall(l);
    EXPECT_EQ(s->point(0, 0), (mappoint{0, 0}));
    EXPECT_FALSE(l->mustsave());
    // A layer that leaves the viewer leaves the editor too.
    e.editshape(s);
    viewer.deletelayer("E");
    EXPECT_FALSE(e.inedit());
}

TEST_F(ViewerTest, LabelsTakeTheFirstFreePositionOrNone)
{
    const QStringList base{"Label.Field=NAME", "Label.Color=RED", "Marker.Color=BLUE", "Marker.Size=4"};
    // Two points at the same place with only one position allowed: the first label takes it and
    // the second is not drawn.
    tmaplayer* l = points({{10, 10}, {10, 10}}, base + QStringList{"Label.Position=UPRIGHT"});
    const QPoint c = viewer.maptoscreen({10, 10}).toPoint();
    // Both rectangles begin a few pixels away from the point, up to the right and down to the
    // left. The marker is blue, so any red in them comes from a label.
    const QRect upright(c.x() + 3, c.y() - 12, 10, 8), downleft(c.x() - 14, c.y() + 3, 10, 8);
    QImage img = viewer.renderimage();
    EXPECT_GT(redpixels(img, upright), 0);
    EXPECT_EQ(redpixels(img, downleft), 0); // the second label has no free place
    // Loads one key only; the field and colour read earlier must stay in force.
    l->loadparams({"Label.Position=UPRIGHT:DOWNLEFT"});
    img = viewer.renderimage();
    EXPECT_GT(redpixels(img, upright), 0);
    EXPECT_GT(redpixels(img, downleft), 0);
    // Both labels read "Depot", so the second is now left out although its place is free.
    l->loadparams({"Label.Duplicates=NO"});
    EXPECT_EQ(redpixels(viewer.renderimage(), downleft), 0);

    // A layer drawn above covers the labels, unless they go on top.
    auto cover = std::make_unique<tmaplayer>("COVER");
    cover->setdefaultshapetype(shapetype::polygon);
    cover->loadparams({"Area.Color=BLUE", "Area.OutlineWidth=0"});
    cover->createshape()->setparts({{{0, 0}, {40, 0}, {40, 20}, {0, 20}}});
    viewer.add(std::move(cover));
    EXPECT_EQ(redpixels(viewer.renderimage(), upright), 0);
    l->setlabelsontop(true);
    EXPECT_GT(redpixels(viewer.renderimage(), upright), 0);
}

TEST_F(ViewerTest, AnUpdateDrawsInAPassOfItsOwnThenTheWindowPaintsTheDrawnPicture)
{
    tmaplayer* l = points({{10, 10}}, {"Marker.Color=RED", "Marker.Size=6"});
    int renders = 0, paints = 0, paintsatrender = -1;
    viewer.OnBeforeRender = [&](QObject*) {
        ++renders;
        // Notes how many paints had begun when the drawing started. The event filter counts a
        // paint before the viewer handles it, so a drawing made inside a paint would see one more
        // than paintsbefore.
        paintsatrender = paints;
    };
    struct tcountpaints : QObject {
        int* n;
        explicit tcountpaints(int* c) : n(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*n;
            // False lets the event go on to the viewer.
            return false;
        }
    } counter(&paints);
    viewer.installEventFilter(&counter);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    VO_TRY_VERIFY(paints > 0 && renders > 0);

    // Several changes before the pass: one drawing, before any paint of it.
    const int paintsbefore = paints, rendersbefore = renders;
    // No event is handled between these calls, so both updates are still waiting when the pass
    // comes and must share one drawing.
    l->createshape()->addpoint({30, 10});
    viewer.Update();
    l->createshape()->addpoint({20, 5});
    viewer.Update();
    VO_TRY_VERIFY(renders > rendersbefore);
    EXPECT_EQ(renders, rendersbefore + 1);
    EXPECT_EQ(paintsatrender, paintsbefore) << "drawn inside the window's paint";
    VO_TRY_VERIFY(paints > paintsbefore);
    EXPECT_EQ(renders, rendersbefore + 1) << "the paint draws again what its pass drew";
    const QImage shown = viewer.grab().toImage();
    for (const mappoint& p : {mappoint{30, 10}, mappoint{20, 5}}) {
        const QPoint c = viewer.maptoscreen(p).toPoint();
        EXPECT_GT(redpixels(shown, QRect(c - QPoint(2, 2), QSize(5, 5))), 0) << p.x << "," << p.y;
    }

    // A paint that comes before the pass draws the change itself.
    l->createshape()->addpoint({5, 15});
    viewer.Update();
    const QPoint c = viewer.maptoscreen({5, 15}).toPoint();
    // grab() paints at once, before the event loop could run the pass, so the new marker has to be
    // drawn by this paint.
    EXPECT_GT(redpixels(viewer.grab().toImage(), QRect(c - QPoint(2, 2), QSize(5, 5))), 0);
}

TEST_F(ViewerTest, MovedMarkersAreDrawnAtMostOnceAnIntervalAndAPaintMeanwhileShowsTheLastDrawing)
{
    tmaplayer* l = points({{10, 10}}, {"Marker.Color=RED", "Marker.Size=6"});
    int renders = 0;
    viewer.OnBeforeRender = [&](QObject*) { ++renders; };
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    VO_TRY_VERIFY(renders > 0);
    // Looking is itself a paint: each call grabs the widget, which must not start a drawing while
    // moves are waiting.
    auto shown = [this](const mappoint& p) {
        const QPoint c = viewer.maptoscreen(p).toPoint();
        return redpixels(viewer.grab().toImage(), QRect(c - QPoint(2, 2), QSize(5, 5))) > 0;
    };

    // Drawn just now, with an interval far longer than the test: the move waits.
    viewer.setmovedinterval(3600 * 1000);
    int before = renders;
    l->createshape()->addpoint({30, 10});
    viewer.Updatemoved();
    // Gives a pass that was wrongly scheduled the chance to run before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown({30, 10})) << "a paint drew the moved marker before its pass";
    EXPECT_EQ(renders, before);
    // Any other change draws at once, the moves with it.
    viewer.Update();
    VO_TRY_VERIFY(renders > before);
    EXPECT_TRUE(shown({30, 10}));

    // Past the interval, moves are drawn in the next pass, several in one drawing.
    viewer.setmovedinterval(0);
    before = renders;
    l->createshape()->addpoint({20, 5});
    viewer.Updatemoved();
    l->createshape()->addpoint({5, 15});
    viewer.Updatemoved();
    VO_TRY_VERIFY(renders > before);
    EXPECT_EQ(renders, before + 1);
    EXPECT_TRUE(shown({20, 5}));
    EXPECT_TRUE(shown({5, 15}));
    // Counted again after the two grabs: they showed the finished picture and drew nothing anew.
    EXPECT_EQ(renders, before + 1);
}
