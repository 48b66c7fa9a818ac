// Shape editing of the map frame on its web page, the zoom to a shape and the
// marking of user-symbol layers.

#include "gis/mapfrme_webfixture.h"

#include "platform/debuglog/debuglog.h"
#include "platform/mapcanvas/maplayer.h"

#include <mutex>

using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;

namespace {

class MapFrameEdit : public mapframewebtest
{
protected:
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
    frame->canceledit();
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(gm().scripts.contains("clearallPOI()"));
    EXPECT_FALSE(gm().scripts.contains("cleareditmarker()"));
    EXPECT_FALSE(gm().scripts.contains("cleareditpolygon()"));

    tmaplayer layer("EDIT");
    for (const shapetype type : {shapetype::point, shapetype::polygon}) {
        tmapshape* s = addshape(layer, type);
        const int uid = s->uid();
        frame->editshape(s, 0, 42);
        EXPECT_EQ(frame->feditUID, 42);
        frame->editundo(); // the web page has no undo: nothing
        EXPECT_EQ(frame->feditshape, s);
        gm().scripts.clear();
        frame->canceledit();
        EXPECT_EQ(layer.shape(uid), nullptr);
        EXPECT_EQ(frame->feditshape, nullptr);
        EXPECT_EQ(gm().scripts.first(), type == shapetype::point ? "cleareditmarker()" : "cleareditpolygon()");
    }
    EXPECT_EQ(cancelled, 3);
}

TEST_F(MapFrameEdit, ZoomToAPointMovesOnlyWhenTheViewIsOneWholeKilometreAcross)
{
    makewebframe();
    tmaplayer layer("P");
    tmapshape* s = addshape(layer, shapetype::point);
    const afloatpoint p{18.5, -33.5};
    const afloatpoint off{18.503, -33.5};
    const struct
    {
        double w, h;
        bool moves;
    } cases[] = {{1200, 900, false}, {1600, 3000, true}, {2500, 3000, false}};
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

TEST_F(MapFrameEdit, UserSymbolsNeedALayerInformationObject)
{
    makewebframe();
    QStringList errors;
    std::mutex lock;
    vo::debuglog::setExtraSink([&](const vo::debuglog::Entry& e) {
        std::lock_guard g(lock);
        errors << e.title;
    });
    tmaplayer layer("POI");
    frame->setlayersymbols(&layer, 1);
    vo::debuglog::setExtraSink({});
    EXPECT_TRUE(errors.filter("Tmapframe.setlayersymbols : User Layer not defined").size() >= 1);
    EXPECT_FALSE(bool(layer.onpaintshape()));
}
