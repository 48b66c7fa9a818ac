// Shape editing of the map frame on its web page, the zoom to a shape and the
// marking of user-symbol layers.

#include "gis/mapfrme_webfixture.h"

#include "gis/tatukgisfunc_engine.h"
#include "platform/debuglog/debuglog.h"
#include "platform/mapcanvas/mapviewer.h"
#include "support/qtwait.h"
#include "platform/mapcanvas/maplayer.h"

#include <QDir>
#include <QImage>

#include <functional>
#include <mutex>

using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;

namespace {

// Adds shape building to the web page fixture, which supplies the frame and the fake map engine.
class MapFrameEdit : public mapframewebtest
{
protected:
    // A point gets one vertex. A polygon gets three more, the last equal to the first, which
    // closes the triangle. The layer owns the shape, so the returned pointer ends with the shape
    // or the layer.
    tmapshape* addshape(tmaplayer& layer, shapetype type)
    {
        tmapshape* s = layer.createshape(type);
        s->addpoint({18.5, -33.5});
        if (type == shapetype::polygon)
            for (const auto& p : {vo::mapcanvas::mappoint{18.6, -33.5}, {18.6, -33.6}, {18.5, -33.5}})
                s->addpoint(p);
        return s;
    }
};

} // namespace

TEST_F(MapFrameEdit, CancelWithoutAnEditResendsTheObjectsAndAfterAnEditDeletesTheCopy)
{
    makewebframe();
    int cancelled = 0;
    frame->feditwascancelled = [&](QObject*) { ++cancelled; };
    // Without an edit in progress the cancel is still announced and the page's objects are
    // renewed, but no command to clear an edit is sent.
    frame->canceledit();
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(gm().scripts.contains("clearallPOI()"));
    EXPECT_FALSE(gm().scripts.contains("cleareditmarker()"));
    EXPECT_FALSE(gm().scripts.contains("cleareditpolygon()"));

    tmaplayer layer("EDIT");
    // Points and polygons are edited by different means on the page, so each has its own clearing
    // command.
    for (const shapetype type : {shapetype::point, shapetype::polygon}) {
        tmapshape* s = addshape(layer, type);
        // Kept because cancelling deletes the shape; afterwards it can only be looked up by
        // number, not through the pointer.
        const int uid = s->uid();
        frame->editshape(s, 0, 42);
        EXPECT_EQ(frame->feditUID, 42);
        frame->editundo(); // the web page has no undo: nothing
        EXPECT_EQ(frame->feditshape, s);
        // Dropping the commands sent by the start of the edit makes the first entry below the
        // first one sent by the cancel.
        gm().scripts.clear();
        frame->canceledit();
        EXPECT_EQ(layer.shape(uid), nullptr);
        EXPECT_EQ(frame->feditshape, nullptr);
        EXPECT_EQ(gm().scripts.first(), type == shapetype::point ? "cleareditmarker()" : "cleareditpolygon()");
    }
    // One cancel without an edit and two with one.
    EXPECT_EQ(cancelled, 3);
}

TEST_F(MapFrameEdit, ZoomToAPointMovesOnlyWhenTheViewIsOneWholeKilometreAcross)
{
    makewebframe();
    tmaplayer layer("P");
    tmapshape* s = addshape(layer, shapetype::point);
    const afloatpoint p{18.5, -33.5};
    // Roughly 280 metres east of the point, so the point is inside each of the views below but not
    // at the centre.
    const afloatpoint off{18.503, -33.5};
    const struct
    {
        double w, h;
        bool moves;
    } cases[] = {{1200, 900, false}, {1600, 3000, true}, {2500, 3000, false}};
    // The smaller side counts, in whole kilometres rounded down: 900 gives 0, 1600 gives 1 and
    // 2500 gives 2. Only at 1 is the view shifted to bring the point inside margins of 100 pixels;
    // otherwise it is replaced by one of 1 km around the point.
    for (const auto& c : cases) {
        const afloatrect v = Distancerectangle(off, c.w, c.h);
        frame->fliveextents = v;
        frame->zoomtoshape(s, false);
        const afloatrect want = c.moves ? movemap(p, v, TRect{0, 0, 800, 600}, TRect{100, 100, 100, 100})
                                        : Distancerect(p, 1.0);
        EXPECT_DOUBLE_EQ(gm().lastextents.left, want.left) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(gm().lastextents.top, want.top) << c.w << "x" << c.h;
    }
}

TEST_F(MapFrameEdit, AFrameFreedWhileItsPageHasNotAnsweredIsLeftAlone)
{
    // Reading the edit and taking it to the local page both wait for the page
    // with the event loop running; the frame's owner frees it meanwhile.
    struct road
    {
        const char* name;
        std::function<void(Tmapframe&)> run;
    };
    // Each entry is one way into a wait for the page. Both start with a polygon being edited, so
    // there is something to ask the page for.
    for (const road& r : {road{"geteditshape", [](Tmapframe& f) { EXPECT_EQ(f.geteditshape(), nullptr); }},
                          road{"Local1Click", [](Tmapframe& f) { f.Local1Click(&f); }}}) {
        makewebframe();
        tmaplayer layer("EDIT");
        frame->editshape(addshape(layer, shapetype::polygon), 0, 42);
        // Resetting the frame clears the fixture's pointer, so the call goes through this copy.
        // Once the call returns it points to a deleted object.
        Tmapframe* f = frame.get();
        // With a delay of 0 this runs as soon as the event loop turns, which happens inside the
        // wait and not before it.
        QTimer::singleShot(0, [this] { frame.reset(); });
        r.run(*f);
        // Shows that the frame really was freed during the call; otherwise the case would have
        // tested nothing.
        EXPECT_EQ(frame, nullptr) << r.name;
    }
}

TEST_F(MapFrameEdit, UserSymbolsNeedALayerInformationObject)
{
    makewebframe();
    QStringList errors;
    std::mutex lock;
    // The sink refers to local variables, so it has to be removed before they go out of scope. The
    // lock allows for entries that arrive from another thread.
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) {
        std::lock_guard g(lock);
        errors << e.title;
    });
    tmaplayer layer("POI");
    // The layer was given no user object, so the call logs an error and installs no paint handler.
    frame->setlayersymbols(&layer, 1);
    vo::debuglog::setExtraSink({});
    EXPECT_TRUE(errors.filter("Tmapframe.setlayersymbols : User Layer not defined").size() >= 1);
    EXPECT_FALSE(bool(layer.onpaintshape()));
}

TEST_F(MapFrameEdit, GoToAShapeKeepsTheScaleUnlessTheShapeDoesNotFit)
{
    makewebframe();
    tmaplayer layer("A");
    // Gives the view's width and height in metres. The absolute values are taken because the sign
    // depends on the direction between the corners.
    const afloatpoint vd = distancexy({view.left, view.top}, {view.right, view.bottom}, dum);
    const double vw = std::abs(vd.x), vh = std::abs(vd.y);
    TPoint size;
    frame->getmapwidths(size);
    // Areas around (20, -30), outside the view: one smaller than the view in
    // both directions, one wider than it.
    const struct
    {
        double w, h; // metres
        bool grown;
    } cases[] = {{vw / 4, vh / 4, false}, {vw * 2, vh / 4, true}};
    // The first area is a quarter of the view each way and fits. The second is twice as wide as
    // the view, so the scale has to change.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        const afloatrect e = Distancerectangle({20, -30}, c.w, c.h);
        tmapshape* s = layer.createshape(shapetype::polygon);
        for (const auto& p : {vo::mapcanvas::mappoint{e.left, e.top}, {e.right, e.top}, {e.right, e.bottom},
                              {e.left, e.bottom}, {e.left, e.top}})
            s->addpoint(p);
        // Each case starts from the same view, not from the one the previous case moved to.
        frame->fliveextents = view;
        frame->gotoshape(s, false);
        const afloatpoint centre = getcenterofrect(e);
        const afloatpoint sd = distancexy({e.left, e.top}, {e.right, e.bottom}, dum);
        // Smaller: the view's own size around the area; wider: the area's size
        // with 10-pixel margins.
        const afloatrect want =
            c.grown ? increaseextent(Distancerect(centre, std::min(std::max(std::abs(sd.x), vw),
                                                                   std::max(std::abs(sd.y), vh)) / 1000),
                                     size, TRect{10, 10, 10, 10})
                    : Distancerect(centre, std::min(vw, vh) / 1000);
        // Only rounding differences are allowed, since the expected rectangle is worked out along
        // its own path.
        EXPECT_NEAR(gm().lastextents.left, want.left, 1e-9);
        EXPECT_NEAR(gm().lastextents.top, want.top, 1e-9);
        EXPECT_NEAR(gm().lastextents.right, want.right, 1e-9);
        EXPECT_NEAR(gm().lastextents.bottom, want.bottom, 1e-9);
        // Guards the expectation itself: the grown case must really be wider than the view it
        // started from.
        if (c.grown)
            EXPECT_GT(std::abs(want.right - want.left), std::abs(view.right - view.left));
    }
    // A point already in view leaves the view where it is.
    gm().calls.clear();
    frame->fliveextents = view;
    // The flash is asked for as well, but on the web page it must not cause a change of view.
    frame->gotoshape(addshape(layer, shapetype::point), true);
    EXPECT_TRUE(gm().calls.filter("setmapextents").isEmpty());
}

TEST_F(MapFrameEdit, ShapeFlashesOnTheLocalPageOnlyAndEndsAsItWas)
{
    makewebframe();
    auto owned = std::make_unique<tmaplayer>("FLASH");
    // The viewer takes ownership of the layer; the returned pointer stays usable as long as the
    // viewer holds it.
    tmaplayer* layer = frame->gis->add(std::move(owned));
    tmapshape* s = addshape(*layer, shapetype::point);
    // Shortens the time between flash steps to a millisecond so that the waits below are brief.
    frame->fflashms = 1;
    frame->fliveextents = view;

    // The web page: no flash.
    frame->gotoshape(s, true);
    EXPECT_EQ(frame->fflashsteps, 0);

    frame->mappager->setCurrentIndex(mftgis);
    ASSERT_EQ(frame->getactivemaptype(), mftgis);
    frame->gotoshape(s, true); // in view: only the flash
    // The first step happens within the call and inverts the shape's state, so a visible shape is
    // hidden at once.
    EXPECT_TRUE(s->hidden());
    EXPECT_GT(frame->fflashsteps, 0);
    // The count falls to 0 when the flash is over; only then is the original state certain to be
    // back.
    VO_TRY_COMPARE(frame->fflashsteps, 0);
    EXPECT_FALSE(s->hidden());
    EXPECT_FALSE(frame->fflashtimer->isActive());

    // A shape hidden before ends hidden; one deleted meanwhile ends the flash.
    s->sethidden(true);
    // For a hidden shape the same first step shows it, and the end hides it again.
    frame->zoomtoshape(s, true);
    EXPECT_FALSE(s->hidden());
    VO_TRY_COMPARE(frame->fflashsteps, 0);
    EXPECT_TRUE(s->hidden());
    frame->zoomtoshape(s, true);
    // The pointer is dead from here on, so only the step count and the timer are checked.
    layer->deleteshape(s->uid());
    VO_TRY_COMPARE(frame->fflashsteps, 0);
    EXPECT_FALSE(frame->fflashtimer->isActive());

    // A shape of a layer the local page does not hold does not flash.
    tmaplayer other("OTHER");
    frame->gotoshape(addshape(other, shapetype::point), true);
    EXPECT_EQ(frame->fflashsteps, 0);
}

TEST_F(MapFrameEdit, PointLayerDrawsItsSymbolOnlyWithThePicture)
{
    makewebframe();
    QTemporaryDir root;
    frame->fsymbolfolder = [&] { return root.path(); };
    auto owned = std::make_unique<tmaplayer>("CPOI");
    // setlayersymbols needs this object on the layer; without it there would only be an error
    // entry and no paint handler.
    auto info = std::make_unique<alayerinfoobject>();
    owned->setuserobject(std::move(info));
    tmaplayer* layer = frame->gis->add(std::move(owned));
    frame->setlayersymbols(layer, 1); // points of interest
    for (double x : {18.25, 18.75})
        layer->createshape(shapetype::point)->addpoint({x, -33.5});
    // One degree over 400 pixels puts the two points near (100, 200) and (300, 200), far enough
    // apart for their search areas not to overlap.
    frame->gis->resize(400, 400);
    frame->gis->setvisibleextent({18, -34, 19, -33});
    // Red pixels of the picture at each point.
    const auto drawn = [&] {
        const QImage img = frame->gis->renderimage().convertToFormat(QImage::Format_RGB32);
        // The extent is read back instead of assumed, since the viewer may fit the requested one
        // to its own shape.
        const vo::mapcanvas::mapextent v = frame->gis->visibleextent();
        const double zoom = img.width() / v.width();
        int n = 0;
        for (double x : {18.25, 18.75}) {
            // Pixel rows count downwards while latitude grows upwards, hence the distance from the
            // top edge: v.ymax - (-33.5).
            const QPoint p(int((x - v.xmin) * zoom), int((v.ymax + 33.5) * zoom));
            bool red = false;
            // Looks through 25 by 25 pixels around the point, so the exact anchor of the 10-pixel
            // symbol does not matter. The bounds check comes first because pixelColor needs a
            // position inside the image.
            for (int dy = -12; dy <= 12 && !red; ++dy)
                for (int dx = -12; dx <= 12 && !red; ++dx)
                    red = img.rect().contains(p.x() + dx, p.y() + dy)
                          && img.pixelColor(p.x() + dx, p.y() + dy) == QColor(Qt::red);
            n += red;
        }
        return n;
    };
    EXPECT_EQ(drawn(), 0); // no "POI-Red.png": no point drawn, not even as a plain marker
    ASSERT_TRUE(QDir(root.path()).mkpath("Symbols"));
    QImage red(10, 10, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(root.filePath("Symbols/POI-Red.png")));
    // The symbols were not set again after the picture was saved, so the file is looked for when
    // painting and an earlier miss is not remembered.
    EXPECT_EQ(drawn(), 2);
    // Painting has also left the picture's path on each shape.
    for (tmapshape* s : layer->shapes())
        EXPECT_EQ(s->markersymbol(), root.filePath("Symbols/POI-Red.png"));
    // Another symbol kind draws nothing.
    frame->setlayersymbols(layer, 0);
    EXPECT_EQ(drawn(), 0);
}
