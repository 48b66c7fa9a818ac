/*
 * Puts a wrapper between one map viewer and its event handlers: it saves the handlers it finds,
 * installs its own, calls the saved ones from them and gives them back on destruction. A press
 * records button, time and position, a move marks a drag, and a click without a drag starts a
 * timer whose firing does the mode's zoom, the info call or the saved click handler. The current
 * mode steers both the viewer's own mode and these handlers. Fixed layers are held as plain
 * pointers in two lists while the viewer owns them, so a layer must leave its list when it is
 * deleted. Sorting reads those lists and the layers' user objects to rebuild the drawing order.
 */
#include "gis/tatukgisfunc_engine.h"

#include "platform/mapcanvas/layerparams.h"
#include "platform/mapcanvas/symbollist.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QWheelEvent>

#include <mutex>

using namespace vo::mapcanvas;

namespace {

QString messageof(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

// The clock starts at the first call, so a value means something only as a difference from another
// one, as between holdtime and the firing of the click timer. It is monotonic: a change of the
// system time does not disturb the measured hold.
qint64 steadyms()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// Screen coordinates, because the wheel event is compared by its global position and the widgets
// tested may have different parents.
QRect screenrect(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

} // namespace

alayerinfoobject* layerinfo(const tmaplayer* layer)
{
    return layer ? dynamic_cast<alayerinfoobject*>(layer->userobject()) : nullptr;
}

TGIS_Extent setgisextent(const afloatrect& rect)
{
    return setgisextent(rect.left, rect.top, rect.right, rect.bottom);
}

// The program's rectangle has the top second, the canvas extent the smallest y. Left 4, top 53,
// right 6, bottom 51 therefore becomes {4, 51, 6, 53}; tgis2floatrect swaps them back.
TGIS_Extent setgisextent(double left, double top, double right, double bottom)
{
    return TGIS_Extent{left, bottom, right, top};
}

afloatrect tgis2floatrect(const TGIS_Extent& extent)
{
    return setfloatrect(extent.xmin, extent.ymax, extent.xmax, extent.ymin);
}

// Without a shape the result is (0, 0), which is also a real map position, so a caller that must
// tell the two apart has to test the pointer itself.
afloatpoint shape2floatpoint(const TGIS_Shape* shape)
{
    if (!shape)
        return setfloatpoint(0, 0);
    const mappoint c = shape->centroid();
    return setfloatpoint(c.x, c.y);
}

// A view of 960 pixels is 960 / 96 x 0.0254 = 0.254 m wide on screen; over 2540 m of ground that
// gives 0.0001, a scale of 1:10000. A larger result means closer in.
double gisviewscale(const TGIS_Extent& visible, int widthpixels)
{
    const double midlat = (visible.ymin + visible.ymax) / 2;
    const double ground = Distance(visible.xmin, midlat, visible.xmax, midlat, dum);
    // Written as a negation so that a ground width that is not a number is refused as well as
    // zero. The 0 returned stands for no usable scale and avoids a division by zero.
    if (!(ground > 0) || widthpixels <= 0)
        return 0;
    return widthpixels / 96.0 * 0.0254 / ground;
}

void usegisviewscale()
{
    static std::once_flag once;
    std::call_once(once, [] { setscalemeasure(&gisviewscale); });
}

// ---------------------------------------------------------------- life

ttatukengine::ttatukengine(TGIS_ViewerWnd* viewer, QWidget* frame, aerrorproc errorproc)
    : fgis(viewer), fownerframe(frame), ferrorproc(std::move(errorproc)), fclock(&steadyms)
{
    // A failure is reported and does not leave the constructor, so the object exists even when its
    // setup stopped halfway.
    try {
        usegisviewscale();
        createengine();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("create Frame : ") + messageof(e));
    }
}

void ttatukengine::createengine()
{
    try {
        // The filter sits on the application, not on the viewer, because Qt sends a wheel event to
        // the widget under the pointer, while wheel() decides by focus and screen position.
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(this);
        // A repeating timer that works as a single shot, since mapclick stops it before anything
        // else. The 150 ms are the time a second press has to cancel the first click.
        clicktimer = new QTimer(this);
        clicktimer->setInterval(150);
        clicktimer->setSingleShot(false);
        connect(clicktimer, &QTimer::timeout, this, [this] { mapclick(); });
        toplayers.clear();
        bottomlayers.clear();
        fusermapsactive = true;
        factive = true;
        factivated = true;
        setgismode(gmpan);
        if (!fgis)
            return;
        // The handlers must be saved before they are replaced below; the other way round each
        // wrapper handler would end up calling itself.
        feonmousedown = fgis->OnMouseDown;
        feonmouseup = fgis->OnMouseUp;
        feonmousemove = fgis->OnMouseMove;
        feonkeydown = fgis->OnKeyDown;
        feonclick = fgis->OnClick;
        feonenter = fgis->OnEnter;
        feonexit = fgis->OnExit;
        // These handlers capture this, so they must not stay in the viewer after the wrapper is
        // gone; the destructor replaces them with the saved ones.
        fgis->OnMouseDown = [this](QObject* s, mousebutton b, shiftstate sh, int x, int y) {
            gisMouseDown(s, b, sh, x, y);
        };
        fgis->OnMouseUp = [this](QObject* s, mousebutton b, shiftstate sh, int x, int y) {
            gisMouseUp(s, b, sh, x, y);
        };
        fgis->OnMouseMove = [this](QObject* s, shiftstate sh, int x, int y) { gisMouseMove(s, sh, x, y); };
        fgis->OnKeyDown = [this](QObject* s, int& key, shiftstate sh) { gisKeyDown(s, key, sh); };
        fgis->OnClick = [this](QObject* s) { gisClick(s); };
        fgis->OnEnter = [this](QObject* s) {
            if (feonenter)
                feonenter(s);
        };
        fgis->OnExit = [this](QObject* s) {
            if (feonexit)
                feonexit(s);
        };
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("createengine : ") + messageof(e));
    }
}

ttatukengine::~ttatukengine()
{
    try {
        if (clicktimer)
            clicktimer->stop();
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(this);
        // A viewer that outlives the wrapper gets its own handlers back.
        if (fgis && factivated) {
            fgis->OnMouseDown = feonmousedown;
            fgis->OnMouseUp = feonmouseup;
            fgis->OnMouseMove = feonmousemove;
            fgis->OnKeyDown = feonkeydown;
            fgis->OnClick = feonclick;
            fgis->OnEnter = feonenter;
            fgis->OnExit = feonexit;
        }
        toplayers.clear();
        bottomlayers.clear();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("destroy : ") + messageof(e));
    }
}

// Swallows whatever the error procedure throws: this runs inside catch blocks and in the
// destructor, where an exception getting out would end the program.
void ttatukengine::writeerror(const QString& text)
{
    try {
        if (ferrorproc)
            ferrorproc(QStringLiteral("ttatukengine ") + text);
    } catch (...) {
    }
}

// ---------------------------------------------------------------- modes and view

void ttatukengine::setgismode(agismode mode)
{
    try {
        // The mode is kept even without a viewer. Several program modes share one viewer mode, so
        // the handlers ask fgismode and not the viewer to tell, for example, gmzoomin from
        // gmzoomout.
        fgismode = mode;
        if (!fgis)
            return;
        switch (mode) {
        case gmpan:
        case gmeditpan:
        case gmforcedpan:
            fgis->setmode(viewermode::drag);
            break;
        case gmzoomin:
        case gmzoomout:
        case gmzoomrect:
            fgis->setmode(viewermode::zoom);
            break;
        case gminfo:
        case gmselect:
            fgis->setmode(viewermode::select);
            break;
        case gmedit:
            fgis->setmode(viewermode::edit);
            break;
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("setgismode : ") + messageof(e));
    }
}

// With 12 layers in the viewer, 2 in the top list and 1 in the bottom list the result is 9. It
// holds only while both lists name layers that are still in the viewer.
int ttatukengine::getnoofmaplayers() const
{
    if (!fgis)
        return 0;
    return fgis->layercount() - int(toplayers.size()) - int(bottomlayers.size());
}

void ttatukengine::zoomToscale(double x, double y, double scale)
{
    if (!fgis)
        return;
    fgis->lock();
    fgis->setscale(scale);
    fgis->centerviewport({x, y});
    fgis->unlock();
}

void ttatukengine::changeextents(const afloatrect& extent)
{
    if (fgis)
        fgis->setvisibleextent(setgisextent(extent));
}

// ---------------------------------------------------------------- fixed layers

void ttatukengine::addoceanlayer()
{
    try {
        auto ocean = std::make_unique<tmaplayer>(QStringLiteral("OCEAN"));
        ocean->setcaption(QStringLiteral("The Ocean"));
        ocean->setdefaultshapetype(shapetype::polygon);
        ocean->setsupportedshapes({shapetype::polygon});
        // A copy of the parameters is changed here; the changes reach the layer through setparams.
        tlayerparams p = ocean->params();
        readcolor(QStringLiteral("16764023"), p.area.color);
        p.area.pattern = fillpattern::solid;
        p.area.outlinewidth = 0;
        p.area.outlinestyle = penstyle::clear;
        ocean->setparams(p);
        tmapshape* s = ocean->createshape(shapetype::polygon);
        s->addpart();
        s->addpoint({-180, 90});
        s->addpoint({180, 90});
        s->addpoint({180, -90});
        s->addpoint({-180, -90});
        // The two flags have separate effects: keepposition makes sortlayers leave the placing to
        // the bottom list, mapsystem makes clearlayers pass the layer over even when asked to
        // remove all.
        auto info = std::make_unique<alayerinfoobject>();
        info->keepposition = true;
        info->mapsystem = true;
        ocean->setuserobject(std::move(info));
        ocean->savedata();
        addtofixedlayers(false, std::move(ocean), fltunknown, false);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("addoceanlayer : ") + messageof(e));
    }
}

TGIS_LayerVector* ttatukengine::addtofixedlayers(bool ontop, std::unique_ptr<TGIS_LayerVector> layer,
                                                 afixedlayertypes fixedlayertype, bool sort)
{
    try {
        if (!fgis)
            return nullptr;
        if (!layer)
            layer = std::make_unique<tmaplayer>();
        // The plain pointer is taken before the move, since the unique_ptr is empty once the
        // viewer owns the layer.
        TGIS_LayerVector* l = layer.get();
        fgis->add(std::move(layer));
        if (ontop) {
            // The top list stays ordered by type. A new layer goes before the first one with a
            // higher value: adding 3 to 1, 3, 6 gives 1, 3, 3, 6 with the new one second of the
            // equals, so it is drawn below the older. A layer without info is stepped over.
            auto at = toplayers.end();
            for (auto it = toplayers.begin(); it != toplayers.end(); ++it) {
                const alayerinfoobject* info = layerinfo(*it);
                if (info && info->fixedlayertype > fixedlayertype) {
                    at = it;
                    break;
                }
            }
            toplayers.insert(at, l);
        } else {
            // The bottom list keeps the order of adding and ignores the type; sortlayers gives its
            // first layer the deepest place.
            bottomlayers.push_back(l);
        }
        if (sort)
            sortlayers();
        return l;
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("addtofixedlayers : ") + messageof(e));
    }
    return nullptr;
}

void ttatukengine::removeafixedlayer(TGIS_LayerVector* layer, bool ontop)
{
    try {
        if (!layer)
            return;
        // The list entry goes first, whether or not the viewer still has the layer. The viewer is
        // then asked for the z-order before the name is read, and the name must lead back to this
        // same layer before it is deleted.
        std::erase(ontop ? toplayers : bottomlayers, layer);
        if (fgis && fgis->zorder(layer) >= 0 && fgis->get(layer->name()) == layer)
            fgis->deletelayer(layer);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("removeafixedlayer : ") + messageof(e));
    }
}

void ttatukengine::clearlayers(bool removealllayers)
{
    if (!fgis)
        return;
    // Runs from the last index down, so that a deletion does not shift the layers still to be
    // visited.
    for (int i = fgis->layercount() - 1; i >= 0; --i) {
        tmaplayer* l = fgis->layer(i);
        const alayerinfoobject* info = layerinfo(l);
        if (info && info->mapsystem)
            continue;
        if (l->tag() == 1 && !removealllayers)
            continue;
        // No list keeps a layer that is gone.
        std::erase(toplayers, l);
        std::erase(bottomlayers, l);
        fgis->deletelayer(l);
    }
}

// Hands out z-orders from the highest, which is drawn deepest, to the lowest: bottom list, filled
// areas, clear areas, lines, points, then the top list. With 5 layers, one at the bottom, two
// filled, one of points and one on top, they get 4, then 3 and 2, then 1, then 0.
void ttatukengine::sortlayers()
{
    if (!fgis || fgis->layercount() == 0)
        return;
    struct entry
    {
        tmaplayer* layer;
        int tag;
        double area;
    };
    std::vector<entry> filled, clear, lines, points;
    for (int i = 0; i < fgis->layercount(); ++i) {
        tmaplayer* l = fgis->layer(i);
        const alayerinfoobject* info = layerinfo(l);
        if (info && info->keepposition)
            continue;
        // A layer without info counts as position 0, and an empty extent as area 0, which puts it
        // above larger layers of the same position.
        const entry e{l, info ? info->layerpos : 0, l->extent().isempty() ? 0 : l->extent().area()};
        switch (l->defaultshapetype()) {
        case shapetype::point:
        case shapetype::multipoint:
            points.push_back(e);
            break;
        case shapetype::arc:
            lines.push_back(e);
            break;
        case shapetype::polygon:
            (l->params().area.pattern == fillpattern::clear ? clear : filled).push_back(e);
            break;
        case shapetype::unknown:
            break;
        }
    }
    int z = fgis->layercount() - 1;
    for (tmaplayer* l : bottomlayers)
        if (fgis->zorder(l) >= 0)
            fgis->setzorder(l, z--);
    for (std::vector<entry>* cls : {&filled, &clear, &lines, &points}) {
        while (!cls->empty()) {
            // Picks the layer to be drawn deepest next: the lowest position, and among equals the
            // largest area, so that small maps are not hidden under large ones. Positions and
            // areas (0, 10), (1, 500), (0, 80) are placed as (0, 80), (0, 10), (1, 500) from
            // below.
            auto best = cls->begin();
            for (auto it = cls->begin() + 1; it != cls->end(); ++it)
                if (it->tag < best->tag || (it->tag == best->tag && it->area > best->area))
                    best = it;
            fgis->setzorder(best->layer, z--);
            cls->erase(best);
        }
    }
    // Walked backwards because z still falls: the last top layer is placed first, and the first
    // one ends up above everything placed here.
    for (auto it = toplayers.rbegin(); it != toplayers.rend(); ++it)
        if (fgis->zorder(*it) >= 0)
            fgis->setzorder(*it, z--);
}

void ttatukengine::drawsymbol(TGIS_LayerVector* sender, TGIS_Shape* shape)
{
    try {
        if (!sender || !shape || sender->fieldindex(QStringLiteral("objsymbol")) < 0)
            return;
        QString folder = QFileInfo(sender->path()).path();
        // Trailing separators are cut, but a lone one stays, since it is the root folder.
        while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
            folder.chop(1);
        const QString symbols = folder + QStringLiteral("/Symbols");
        const QString name = shape->field(QStringLiteral("objsymbol")).toString().trimmed();
        // An empty name would make the path below the Symbols folder itself, which passes the test
        // for existence.
        if (name.isEmpty())
            return;
        // A plain name inside the symbol folder only.
        const QString file = symbols + QLatin1Char('/') + QFileInfo(QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
        // Only the last part of the stored name counts: "icons\ship.png" is looked up as
        // "Symbols/ship.png". When the file is missing or gives no picture, the method returns
        // before the shape's marker is touched.
        if (!QFileInfo::exists(file))
            return;
        if (tsymbollist::instance().Prepare(file).isNull())
            return;
        shape->setmarkersymbol(file);
        shape->draw();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("drawsymbol : ") + messageof(e));
    }
}

// ---------------------------------------------------------------- input

bool ttatukengine::eventFilter(QObject* watched, QEvent* event)
{
    // Qt can offer the same wheel event to a window object before the widget; the widget test
    // keeps it from being handled there. Returning true ends the event, so the widget under the
    // pointer does not scroll as well.
    if (event->type() == QEvent::Wheel && watched->isWidgetType())
        return wheel(event);
    return false;
}

bool ttatukengine::wheel(QEvent* event)
{
    if (!factivated || !factive || !fgis)
        return false;
    auto* we = static_cast<QWheelEvent*>(event);
    const QWidget* focus = QApplication::focusWidget();
    // The wheel zooms only while the viewer or its frame has the focus, so that a list or an input
    // field in use keeps its own scrolling.
    if (!focus || (focus != fgis.data() && focus != fownerframe.data()))
        return false;
    const QPoint global = we->globalPosition().toPoint();
    if (fcovercontrol && fcovercontrol->isVisible() && screenrect(fcovercontrol).contains(global))
        return false;
    if (!screenrect(fgis).contains(global) || fgis->isempty())
        return false;
    // A sideways wheel, or the start and end of a touchpad scroll, turn
    // nothing vertically: they are no zoom either way.
    const int delta = we->angleDelta().y();
    if (delta == 0)
        return false;
    // The factors are each other's inverse, 1.25 x 0.8 = 1, so one step in and one step out
    // restore the scale. The point under the mouse is passed as the place to zoom at.
    fgis->zoomby(delta > 0 ? 1.25 : 0.8, fgis->mapFromGlobal(global));
    return true;
}

void ttatukengine::gisMouseDown(QObject* sender, mousebutton button, shiftstate shift, int x, int y)
{
    // Kept for mapclick, which runs after the release and needs to know which button was pressed
    // and when.
    holdshift = shift;
    holdtime = fclock ? fclock() : 0;
    mouseisdown = true;
    if (QWidget* focus = QApplication::focusWidget(); focus && focus != fgis.data())
        fgis->setFocus();
    if (!fgis->isempty()) {
        startclickpos = newclickpos = QPoint(x, y);
        mousehasmoved = false;
        // Must be stored before the Ctrl case below changes the mode to gmeditpan, as gisMouseUp
        // goes back to this value.
        holdmapstate = fgismode;
        // The second press of a double click stops the timer the first click started, so mapclick
        // does not run for it.
        if ((shift & ssDouble) && (shift & ssLeft))
            clicktimer->stop();
        const QPoint at(x, y);
        switch (fgismode) {
        case gmzoomin:
        case gmzoomrect:
            // An exact comparison: with a modifier key or the double click flag in the state, the
            // right button does nothing here.
            if (shift == ssRight)
                fgis->zoomby(0.5, at);
            break;
        case gmzoomout:
            if (shift == ssRight)
                fgis->zoomby(2, at);
            break;
        case gmedit:
            if ((shift & ssDouble) && (shift & ssLeft))
                break;
            [[fallthrough]];
        case gmselect:
            // Ctrl with the left button pans for as long as the button is down, without leaving
            // selecting or editing for good.
            if ((shift & ssCtrl) && (shift & ssLeft))
                setgismode(gmeditpan);
            break;
        default:
            if (shift & ssDouble) {
                if (shift & ssLeft)
                    fgis->zoomby(2, at);
                else if (shift & ssRight)
                    fgis->zoomby(0.5, at);
            }
            break;
        }
    }
    if (feonmousedown)
        feonmousedown(sender, button, shift, x, y);
}

void ttatukengine::gisMouseUp(QObject* sender, mousebutton button, shiftstate shift, int x, int y)
{
    // The saved handler runs before the mode is restored, so it still sees gmeditpan at the end of
    // a temporary pan.
    if (feonmouseup)
        feonmouseup(sender, button, shift, x, y);
    mouseisdown = false;
    if (fgismode == gmeditpan)
        setgismode(holdmapstate);
}

void ttatukengine::gisMouseMove(QObject* sender, shiftstate shift, int x, int y)
{
    if (mouseisdown) {
        newclickpos = QPoint(x, y);
        // Once set, the mark stays until the next press, even if the pointer returns to its start;
        // a drag back to the same pixel is still no click.
        if (newclickpos != startclickpos)
            mousehasmoved = true;
    }
    if (feonmousemove)
        feonmousemove(sender, shift, x, y);
}

void ttatukengine::gisClick(QObject*)
{
    try {
        clicktimer->stop();
        // The key state is taken now because the keys may have been released by the time the timer
        // fires.
        clickstate = fgis ? fgis->lastshiftstate() : 0;
        if (!mousehasmoved)
            clicktimer->start();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("gisClick : ") + messageof(e));
    }
}

void ttatukengine::mapclick()
{
    clicktimer->stop();
    if (!fgis || fgis->isempty())
        return;
    const QPoint cursor = fgis->cursorpos();
    const mappoint at = fgis->screentomap(cursor);
    // Ctrl alone asks for information and ends the click: no zoom and no saved handler. Without an
    // info handler the click goes on as an ordinary one.
    if ((clickstate & ssCtrl) && !(clickstate & ssAlt) && !(clickstate & ssShift) && foninfoclick) {
        foninfoclick(this, at.x, at.y);
        return;
    }
    bool handled = false;
    if (fgismode == gmselect && fpreonclick)
        handled = fpreonclick(this, at.x, at.y);
    if (!handled) {
        // The time runs from the press to the firing of the timer, so it includes the 150 ms wait.
        // In gmzoomrect a button held 800 ms gives about 950 and zooms, one held 900 ms gives
        // about 1050 and does not; gmzoomin has no such limit.
        const qint64 held = (fclock ? fclock() : 0) - holdtime;
        if ((fgismode == gmzoomin || (fgismode == gmzoomrect && held < 1000)) && holdshift == ssLeft)
            fgis->zoomby(2, cursor);
        else if (fgismode == gmzoomout && holdshift == ssLeft)
            fgis->zoomby(0.5, cursor);
    }
    // Called even when fpreonclick reported the click as handled; that result holds back just the
    // zoom.
    if (feonclick)
        feonclick(fgis);
}

void ttatukengine::gisKeyDown(QObject* sender, int& key, shiftstate shift)
{
    // While editing, the viewer is updated after every key and the saved handler gets none of
    // them. Undo and redo need Ctrl alone, so Ctrl+Shift+Z does nothing.
    if (fgismode == gmedit) {
        tmapeditor& editor = fgis->editor();
        if (key == Qt::Key_Y && shift == ssCtrl && editor.canredo())
            editor.redo();
        else if (key == Qt::Key_Z && shift == ssCtrl && editor.canundo())
            editor.undo();
        fgis->Update();
        return;
    }
    if (feonkeydown)
        feonkeydown(sender, key, shift);
}
