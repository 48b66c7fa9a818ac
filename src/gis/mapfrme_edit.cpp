// Shape editing on both pages of the map frame (the viewer's editor on the
// local page, the edit marker or polygon of the web page), the view moves to a
// shape, and the point symbols and labels of layers marked for user symbols.

#include "gis/mapfrme.h"

#include "gis/tatukgisfunc.h"
#include "gis/tatukgisfunc_engine.h"
#include "platform/mapcanvas/mapeditor.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mapviewer.h"
#include "platform/mapcanvas/symbollist.h"
#include "webmap/googlemapfunc.h"

#include <QFileInfo>
#include <QStackedWidget>
#include <QTimer>

#include <stdexcept>

using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;

namespace {

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The one symbolid that drawusersymbol and drawuserlabel act on; for a layer with another id both
// return without touching the shape or its label.
constexpr int mspoi = 1;
constexpr int poimarkerwidth = 32;
constexpr vo::mapcanvas::mappoint poimarkertip{0.5, 1.0};

// The layer's layer information object; throws the two texts of a layer not marked for user symbols.
alayerinfoobject& userlayerinfo(const tmaplayer* layer)
{
    if (!layer || !layer->userobject())
        throw std::runtime_error("User Layer not defined");
    auto* info = dynamic_cast<alayerinfoobject*>(layer->userobject());
    if (!info)
        throw std::runtime_error("User Layer not a alayerinfoobject");
    return *info;
}

afloatrect shapeextent(const tmapshape& s)
{
    // The arguments run left, top, right, bottom, so ymax becomes the top: xmin 10, ymin -30, xmax
    // 20, ymax -25 gives left 10, top -25, right 20, bottom -30.
    const auto e = s.extent();
    return setfloatrect(e.xmin, e.ymax, e.xmax, e.ymin);
}

} // namespace

void Tmapframe::editshape(tmapshape* editshp, int part, std::int32_t editUID)
{
    try {
        // Both fields are set before either page is called and stay set if a later step throws; on
        // the web page geteditshape answers from feditshape.
        feditshape = editshp;
        feditUID = editUID;
        // Null only forgets the shape in the frame. Neither page is told, so ending an edit that
        // is open in the viewer is left to canceledit.
        if (!editshp)
            return;
        if (getactivemaptype() == mftgis) {
            if (gis)
                gis->editor().editshape(editshp, part);
        } else {
            populategmmapobjects();
            populategmmapeditobj();
        }
        if (gis)
            gis->Update();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("editshape : ") + what(e));
    }
}

// One step of the local editor while an edit is open there; the web page has none.
static void editstep(Tmapframe& f, const char* operation, bool (*can)(vo::mapcanvas::tmapeditor&),
                     void (*step)(vo::mapcanvas::tmapeditor&))
{
    try {
        // The order of the tests matters: the viewer must exist before its editor is asked, and
        // can is put only to an editor with an open edit. If a test fails, the step is silently
        // dropped.
        if (f.getactivemaptype() == mftgis && f.gis && f.gis->editor().inedit() && can(f.gis->editor()))
            step(f.gis->editor());
    } catch (const std::exception& e) {
        f.writeerror(QLatin1String(operation) + QStringLiteral(" : ") + what(e));
    }
}

void Tmapframe::editundo()
{
    editstep(*this, "editundo", [](vo::mapcanvas::tmapeditor& e) { return e.canundo(); },
             [](vo::mapcanvas::tmapeditor& e) { e.undo(); });
}

void Tmapframe::editredo()
{
    editstep(*this, "editredo", [](vo::mapcanvas::tmapeditor& e) { return e.canredo(); },
             [](vo::mapcanvas::tmapeditor& e) { e.redo(); });
}

void Tmapframe::editrevert()
{
    // There is no separate condition for a revert, so the open edit that editstep checks is what
    // decides.
    editstep(*this, "editrevert", [](vo::mapcanvas::tmapeditor&) { return true; },
             [](vo::mapcanvas::tmapeditor& e) { e.revert(); });
}

tmapshape* Tmapframe::geteditshape()
{
    try {
        if (getactivemaptype() == mftgis)
            return gis && gis->editor().inedit() ? gis->editor().shape() : nullptr;
        // The wait for the page runs the event loop: the frame may be freed
        // meanwhile, and then there is no shape to give.
        if (!synceditgeodata(false))
            return nullptr;
        // Read only after the wait, so if canceledit ran in the meantime the caller gets null and
        // not the shape it deleted.
        return feditshape;
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("geteditshape : ") + what(e));
    }
    return nullptr;
}

void Tmapframe::canceledit()
{
    bool haveshape = false;
    shapetype type = shapetype::unknown;
    int uid = 0;
    tmaplayer* layer = nullptr;
    try {
        // What the later steps need is copied out first: feditshape is cleared below, type picks
        // the script for the web page, and layer and uid name the shape for the deletion at the
        // end.
        if (feditshape) {
            haveshape = true;
            type = feditshape->type();
            uid = feditshape->uid();
            layer = feditshape->layer();
        }
        feditshape = nullptr;
        feditUID = 0;
        if (gis && gis->editor().inedit()) {
            // Taken while the edit is still open, since revertall needs the layer after endedit
            // has run.
            tmaplayer* edited = gis->editor().shape() ? gis->editor().shape()->layer() : nullptr;
            gis->editor().endedit();
            if (edited)
                gis->editor().revertall(edited);
        }
        // A point is cleared as a marker, any other type as a polygon. With no shape on record
        // neither script is sent, but the page's objects are still populated again.
        if (getactivemaptype() == mftgm && gm) {
            if (haveshape && type == shapetype::point)
                gm->executefunc(QStringLiteral("cleareditmarker()"));
            else if (haveshape)
                gm->executefunc(QStringLiteral("cleareditpolygon()"));
            populategmmapobjects();
        }
        // Called even if no edit was open, as setgismode_ex comes here on mode changes that do not
        // keep an edit. The editing copy has not been deleted yet, so the listener must leave its
        // layer alive for the steps below.
        if (feditwascancelled)
            feditwascancelled(this);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("canceledit : ") + what(e));
    }
    // The shape handed to editshape is the owner's editing copy: it goes, whatever failed above.
    try {
        if (layer) {
            layer->deleteshape(uid);
            layer->savedata();
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("canceledit : ") + what(e));
    }
}

void Tmapframe::reseteditmap()
{
    try {
        if (fgooglemapfunctions)
            fgooglemapfunctions->reseteditmap();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.reseteditmap : ") + what(e));
    }
}

// ---------------------------------------------------------------- view moves to a shape

namespace {

// The view of the shape with 10-pixel margins at the active page's scale.
afloatrect shapeview(const afloatpoint& centre, double dx, double dy, const TPoint& size)
{
    // The smaller side divided by 1000 sets the distance: 4000 by 2500 gives Distancerect 2.5.
    return increaseextent(Distancerect(centre, std::min(dx, dy) / 1000.0), size, TRect{10, 10, 10, 10});
}

} // namespace

// The view becomes r on the active page.
static void showshapeview(Tmapframe& f, afloatrect r)
{
    r = keepworldextents(r);
    // The view is recorded before the page moves, and also when the page is not ready to move.
    // False leaves it to the time since the last change whether the previous extents are replaced.
    f.setlivemapextents(false, r);
    if (f.getactivemaptype() == mftgis) {
        if (f.gisengine && f.gisengine->factivated)
            f.gisengine->changeextents(r);
    } else if (f.getgmmapactivated() && f.getgmmapready()) {
        f.gm->setmapextents(r.left, r.top, r.right, r.bottom, -1);
    }
}

void Tmapframe::zoomtoshape(tmapshape* workshape, bool flash)
{
    try {
        if (!workshape)
            return;
        afloatrect r;
        if (workshape->type() == shapetype::point) {
            const auto c = workshape->centroid();
            const afloatpoint p{c.x, c.y};
            const afloatpoint size = areadistance(fliveextents);
            // Cutting to whole numbers makes 1 stand for 1000 up to just under 2000. A live view
            // of 1800 by 5200 gives 1 and 5, so movemap works from the live extents; 2500 by 2100
            // gives 2 and 2, so a new rectangle of distance 1.0 is used.
            const int wkm = int(size.x / 1000), hkm = int(size.y / 1000);
            if (size.x >= 1000 && size.y >= 1000 && (wkm == 1 || hkm == 1))
                r = movemap(p, fliveextents, TRect{0, 0, width(), height()}, TRect{100, 100, 100, 100});
            else
                r = Distancerect(p, 1.0);
        } else {
            const afloatrect e = shapeextent(*workshape);
            const afloatpoint d = distancexy({e.left, e.top}, {e.right, e.bottom}, dum);
            TPoint size;
            getmapwidths(size);
            r = shapeview(getcenterofrect(e), std::abs(d.x), std::abs(d.y), size);
        }
        showshapeview(*this, r);
        if (flash && getactivemaptype() == mftgis)
            flashshape(workshape);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("zoomtoshape : ") + what(e));
    }
}

void Tmapframe::gotoshape(tmapshape* workshape, bool flash)
{
    try {
        if (!workshape)
            return;
        afloatpoint c;
        afloatpoint shapesize;
        if (workshape->type() == shapetype::point) {
            const auto p = workshape->centroid();
            c = {p.x, p.y};
        } else {
            const afloatrect e = shapeextent(*workshape);
            c = getcenterofrect(e);
            const afloatpoint d = distancexy({e.left, e.top}, {e.right, e.bottom}, dum);
            shapesize = {std::abs(d.x), std::abs(d.y)};
        }
        const bool flashit = flash && getactivemaptype() == mftgis;
        // Only the centre counts: a shape centred in the live view leaves the view where it is,
        // even if its edges lie outside.
        if (checkwithin(fliveextents, c)) {
            if (flashit)
                flashshape(workshape);
            return;
        }
        const afloatpoint v = distancexy({fliveextents.left, fliveextents.top},
                                         {fliveextents.right, fliveextents.bottom}, dum);
        // Each side starts as the live view's and is raised to the shape's if that is larger. A
        // view of 3000 by 2000 and a shape of 5000 by 800 give 5000 by 2000 with grown set, so
        // shapeview adds margins. If neither side grows, the view's own smaller side is used
        // without margins.
        double w = std::abs(v.x), h = std::abs(v.y);
        bool grown = false;
        if (shapesize.x > w) {
            w = shapesize.x;
            grown = true;
        }
        if (shapesize.y > h) {
            h = shapesize.y;
            grown = true;
        }
        TPoint size;
        getmapwidths(size);
        afloatrect r = grown ? shapeview(c, w, h, size) : Distancerect(c, std::min(w, h) / 1000.0);
        showshapeview(*this, r);
        if (flashit)
            flashshape(workshape);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("gotoshape : ") + what(e));
    }
}

void Tmapframe::flashshape(tmapshape* workshape)
{
    tmaplayer* layer = workshape ? workshape->layer() : nullptr;
    // Only a named layer of the local page can be found again at each step.
    if (!gis || !layer || layer->name().isEmpty() || gis->get(layer->name()) != layer)
        return;
    const tmapshape* current = layer->shape(workshape->uid());
    if (!current)
        return;
    // This must come before the fields below are overwritten. One step left sends flashtimerTimer
    // into its closing branch, which returns the old shape to fflashhidden; otherwise that shape
    // could stay flipped.
    if (fflashtimer && fflashtimer->isActive()) {
        fflashsteps = 1; // the flash running ends first, as its shape was
        flashtimerTimer();
    }
    if (!fflashtimer) {
        fflashtimer = new QTimer(this);
        connect(fflashtimer, &QTimer::timeout, this, [this] { flashtimerTimer(); });
    }
    fflashlayer = layer->name();
    fflashuid = current->uid();
    // Taken after an earlier flash has ended, so flashing the same shape again records its usual
    // state and not a flipped one.
    fflashhidden = current->hidden();
    // Each flash takes two steps, one out and one back, so a count of 3 gives 6. The direct call
    // below goes to 5 and flips the shape at once, 4 restores it, and so on; at 1 it is flipped
    // for the last time and the next tick closes. A negative count gives 0 and starts nothing.
    fflashsteps = 2 * std::max(fflashcount, 0);
    if (fflashsteps == 0)
        return;
    fflashtimer->start(std::max(fflashms, 1));
    flashtimerTimer();
}

void Tmapframe::flashtimerTimer()
{
    try {
        // Looked up by name and uid on each step, because the layer or the shape may have gone
        // since the last tick. While the frame is stopping the layer counts as gone, which ends
        // the flash without touching the viewer.
        tmaplayer* layer = gis && !fstopping ? gis->get(fflashlayer) : nullptr;
        tmapshape* shape = layer ? layer->shape(fflashuid) : nullptr;
        if (!shape || fflashsteps <= 1) {
            fflashsteps = 0;
            if (fflashtimer)
                fflashtimer->stop();
            if (shape)
                shape->sethidden(fflashhidden);
        } else {
            --fflashsteps;
            // Odd steps left: the shape is out of its usual state.
            shape->sethidden(fflashsteps % 2 == 1 ? !fflashhidden : fflashhidden);
        }
        if (gis && !fstopping)
            gis->Update();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("flashshape : ") + what(e));
    }
}

// ---------------------------------------------------------------- user symbols

void Tmapframe::setlayersymbols(tmaplayer* setlayer, int symbolid)
{
    try {
        // Throws for an unmarked layer before a hook is set, so such a layer stays unchanged and
        // only the error is written.
        alayerinfoobject& info = userlayerinfo(setlayer);
        // Both hooks hold a plain pointer to this frame, so the layer must not call them after the
        // frame is freed.
        setlayer->setonpaintshape([this](tmaplayer* s, tmapshape* shape) { drawusersymbol(s, shape); });
        setlayer->setonlabelposition(
            [this](tmaplayer* s, tmapshape* shape, vo::mapcanvas::labelposition where, QPoint& position,
                   const QRect& area) { drawuserlabel(s, shape, where, position, area); });
        // The id is held in eight bits, so callers must stay within 0 to 255. The hooks read it at
        // each call, so a later change of id takes effect at the next paint.
        info.symbolid = std::uint8_t(symbolid);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.setlayersymbols : ") + what(e));
    }
}

void Tmapframe::drawusersymbol(tmaplayer* sender, tmapshape* shape)
{
    try {
        if (!shape)
            return;
        // The sender stands in only for a shape without a layer. The exception for an unmarked
        // layer is caught in this method, so it does not pass into the viewer's painting.
        if (userlayerinfo(shape->layer() ? shape->layer() : sender).symbolid != mspoi)
            return;
        QString root = fsymbolfolder ? fsymbolfolder() : (mapengine ? mapengine->rootfolder() : QString());
        // Trailing slashes are cut so that the joined path has just one: "maps//" gives
        // "maps/Symbols/POI-Red.png".
        while (root.endsWith(QLatin1Char('/')))
            root.chop(1);
        const QString file = root + QStringLiteral("/Symbols/POI-Red.png");
        // The shared list prepares a file once; a missing file draws nothing.
        if (vo::mapcanvas::tsymbollist::instance().Prepare(file).isNull())
            return;
        // The pin is 32 pixels wide and stands with its tip (the middle of its
        // bottom edge) on the point, as on the web page.
        shape->setmarkersymbol(file, poimarkerwidth, poimarkertip);
        shape->draw();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("drawusersymbol : ") + what(e));
    }
}

void Tmapframe::drawuserlabel(tmaplayer* sender, tmapshape* shape, vo::mapcanvas::labelposition where,
                              QPoint& position, const QRect& area)
{
    (void)where;
    (void)area;
    try {
        if (!shape)
            return;
        // Changes the caller's position in place. Qt's y grows downward, so 200 becomes 184 and
        // the label moves up.
        if (userlayerinfo(shape->layer() ? shape->layer() : sender).symbolid == mspoi)
            position.ry() -= 16;
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("drawuserlabel : ") + what(e));
    }
}
