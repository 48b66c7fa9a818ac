// The map object editor's map side: the map frame adapter, the Add and Edit
// click modes, map clicks, and the shape edit commands.

#include "tracking/MapEditWorkFrme.h"

#include "tracking/MapEditWorkFrme_p.h"

#include "foundation/GISFunc.h"
#include "gis/mapfrme.h"
#include "gis/tatukgisfunc_engine.h"
#include "platform/debuglog/debuglog.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mapviewer.h"
#include "platform/mapcanvas/shapefilelayer.h"

#include <QTabBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace mc = vo::mapcanvas;

// ---------------------------------------------------------------- the map frame adapter


void amapeditadapter::editshape(mc::tmapshape* shape, int part, std::int32_t uid)
{
    if (!shape)
        return;
    // Keeps the geometry as plain number pairs, ring by ring, from before the session starts.
    // editmodified compares against it, so it has to be taken before the frame can change the
    // shape.
    foriginal.clear();
    for (const mc::mappart& p : shape->parts()) {
        std::vector<std::pair<double, double>> ring;
        for (const mc::mappoint& pt : p)
            ring.emplace_back(pt.x, pt.y);
        foriginal.push_back(std::move(ring));
    }
    // The frame opens the edit on the page it shows: the local editor, or the
    // web map's edit marker or polygon.
    fmap->editshape(shape, part, uid);
}

mc::tmapshape* amapeditadapter::geteditshape() const
{
    // On the web map this first reads the edited geometry back from the page.
    return fmap->geteditshape();
}

bool amapeditadapter::editmodified() const
{
    // Looks at the shape the frame holds and does not read the web page. On the web map
    // geteditshape must therefore run first, as savebtnClick does; otherwise changes made on the
    // page would not be seen.
    mc::tmapshape* s = fmap->feditshape;
    if (!s)
        return false;
    const std::vector<mc::mappart> parts = s->parts();
    // A different number of parts is already a change. This test, and the one on the ring sizes
    // below, also keep the indexes into foriginal within range.
    if (parts.size() != foriginal.size())
        return true;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].size() != foriginal[i].size())
            return true;
        // Exact comparison in order: the smallest move counts as a change, and so does the same
        // ring begun at another point. A point moved and put back to the same numbers does not.
        for (std::size_t j = 0; j < parts[i].size(); ++j)
            if (parts[i][j].x != foriginal[i][j].first || parts[i][j].y != foriginal[i][j].second)
                return true;
    }
    return false;
}

void amapeditadapter::canceledit()
{
    // The frame ends the session and removes the edited copy from its layer.
    foriginal.clear();
    fmap->canceledit();
}

void amapeditadapter::editundo()
{
    fmap->editundo();
}

void amapeditadapter::editredo()
{
    fmap->editredo();
}

std::uint8_t amapeditadapter::mapmode() const
{
    return fmap->fmapmode;
}

void amapeditadapter::setmapmode(std::uint8_t mode)
{
    fmap->setgismode(tmapmode(mode));
}

void amapeditadapter::setpointeditlayer(mc::tmaplayer* layer)
{
    fmap->fpoieditlayer = layer;
}

void amapeditadapter::setareaeditlayer(mc::tmaplayer* layer)
{
    fmap->faoieditlayer = layer;
}

void amapeditadapter::addworklayer(mc::tmaplayer* layer)
{
    fmap->addaworklayer(layer, fltedit, true);
}

void amapeditadapter::removeworklayer(mc::tmaplayer* layer)
{
    // The editor and feditshape may still point to a shape of this layer. Both are released before
    // the layer goes, or they would be left pointing to a shape that no longer exists.
    if (fmap->gis && fmap->gis->editor().shape() && fmap->gis->editor().shape()->layer() == layer)
        fmap->gis->editor().forget(layer);
    if (fmap->feditshape && fmap->feditshape->layer() == layer)
        fmap->feditshape = nullptr;
    // A layer the frame holds has to leave through the frame, which still lists it. One that was
    // never added is deleted here, so the caller must not use its pointer afterwards.
    const bool held = std::find(fmap->gistoplayerholder.begin(), fmap->gistoplayerholder.end(), layer) !=
                      fmap->gistoplayerholder.end();
    if (held)
        fmap->removeaworklayer(layer, true);
    else
        delete layer;
}

void amapeditadapter::setpoisymbol(mc::tmaplayer* layer)
{
    constexpr int poisymbol = 1; // the map frame's point of interest symbol
    fmap->setlayersymbols(layer, poisymbol);
}

mc::mapextent amapeditadapter::liveextent() const
{
    return mapedittoextent(fmap->fliveextents);
}

void amapeditadapter::setextent(const mc::mapextent& e)
{
    fmap->setnewextents(mapedittorect(e), false, true);
}

afloatpoint amapeditadapter::pixelmetres() const
{
    alongrect display;
    // Measures the canvas when there is one, else the whole frame. The size is at least 1 by 1, so
    // a view that has no size yet does not bring a zero into the calculation.
    const QWidget* view = fmap->gis ? static_cast<QWidget*>(fmap->gis) : static_cast<QWidget*>(fmap);
    display.right = std::max(1, view->width());
    display.bottom = std::max(1, view->height());
    return calcpixeldistance(fmap->fliveextents, display);
}

double amapeditadapter::metresperpixel() const
{
    const afloatpoint p = pixelmetres();
    // The two directions can differ; the larger value is taken, so 3.2 and 2.9 give 3.2.
    return std::max(p.x, p.y);
}

void amapeditadapter::zoomtoshape(mc::tmapshape* shape, bool flash)
{
    fmap->zoomtoshape(shape, flash);
}

void amapeditadapter::gotoshape(mc::tmapshape* shape, bool flash)
{
    fmap->gotoshape(shape, flash);
}

void amapeditadapter::centreon(mc::tmapshape* shape)
{
    if (!shape)
        return;
    const mc::mappoint c = shape->centroid();
    afloatpoint p;
    p.x = c.x;
    p.y = c.y;
    fmap->setnewextents(centermap(p, fmap->fliveextents), true, true);
}

void amapeditadapter::zoomtolocation(double lng, double lat, double metres)
{
    afloatpoint p;
    p.x = lng;
    p.y = lat;
    fmap->zoomtolocation(p, metres);
}

void amapeditadapter::displayinfolabel(double lng, double lat, const QString& text)
{
    // The map's point information box at the place, without its button for
    // creating a point there.
    fmap->displayinfolabel(text, afloatpoint{lng, lat}, true);
}

void amapeditadapter::resyncmaps()
{
    fmap->resyncmaps();
}

void amapeditadapter::redraw()
{
    if (fmap->gis)
        fmap->gis->Update();
}

QPoint amapeditadapter::screencentre() const
{
    // The middle of the frame in screen coordinates, which is what placing a dialog needs, not a
    // position on the map.
    return fmap->mapToGlobal(QPoint(fmap->width() / 2, fmap->height() / 2));
}

// ---------------------------------------------------------------- click modes

void Tmapeditworkframe::addeditbtnclick()
{
    try {
        // Also the common way out of an edit: saving, cancelling and addPOI call it to reset the
        // state. The map mode then follows from which buttons are down.
        editstate = menoedit;
        // A value other than 0 means that activateshapeedit opened an existing object, and hid it
        // if it was an area. It is shown again before its number is forgotten; a shape that is no
        // longer in the layer is skipped.
        if (editui != 0) {
            if (mc::tmapshape* s = activelayer ? activelayer->shape(editui) : nullptr)
                s->sethidden(false);
            editui = 0;
            if (fmap)
                fmap->redraw();
        }
        // With Add or Edit down, the map goes to select mode, in which onmapclickfunc accepts
        // clicks, and the pan button becomes available.
        if (addbtn->isChecked() || editbtn->isChecked()) {
            panbtn->setEnabled(true);
            if (panbtn->isChecked()) {
                // Pan stays in force while its button is down, and select mode is remembered for
                // the moment it is released.
                holdpanmode = mmselect;
                if (fmap)
                    fmap->setmapmode(mmforcedpan);
            } else if (fmap) {
                fmap->setmapmode(mmselect);
            }
        } else {
            if (fmap)
                fmap->setmapmode(mmpan);
            // With neither Add nor Edit down, the map pans anyway, so the separate pan button is
            // released and disabled.
            panbtn->setChecked(false);
            panbtn->setEnabled(false);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("addeditbtnclick"), &e);
    }
}

void Tmapeditworkframe::panbtnClick()
{
    if (!fmap)
        return;
    // Pressing stores the present mode and releasing brings it back, so a pan in the middle of a
    // shape edit returns to mmedit and not to select mode.
    if (panbtn->isChecked()) {
        holdpanmode = fmap->mapmode();
        fmap->setmapmode(mmforcedpan);
    } else {
        fmap->setmapmode(holdpanmode);
    }
}

void Tmapeditworkframe::seteditbtns(bool on)
{
    for (QToolButton* b : {undobtn, redobtn, savebtn, canceleditbtn})
        b->setEnabled(on);
    // Switching the buttons off also ends the edit state. Switching them on does not set it, since
    // only the caller knows whether it is an add or an edit.
    if (!on)
        editstate = menoedit;
}

void Tmapeditworkframe::mapeditcancel()
{
    seteditbtns(false);
}

void Tmapeditworkframe::cleareditlayer()
{
    if (!editlayer)
        return;
    for (mc::tmapshape* s : editlayer->shapes())
        editlayer->deleteshape(s->uid());
    // An edit layer that was already empty has no unsaved change and is not written again.
    if (editlayer->mustsave())
        editlayer->savedata();
}

// ---------------------------------------------------------------- map clicks

bool Tmapeditworkframe::onmapclickfunc(QObject* /*sender*/, double lng, double lat)
{
    try {
        vo::debuglog::message(QStringLiteral("onmapclickfunc"));
        // The times are in days, so 1.0 / 86400.0 is one second: a click that comes less than a
        // second after formactivatetime is ignored.
        if (now() - formactivatetime < 1.0 / 86400.0 || !fmap || !mapsloaded)
            return false;
        // While the map is being panned, or a shape is open for editing, a click must not start a
        // second add or edit.
        if (fmap->mapmode() == mmforcedpan || editstate != menoedit)
            return false;
        const bool areas = mapsettabs->currentIndex() == 1;
        if (addbtn->isChecked()) {
            const afloatpoint wh = areadistance(mapedittorect(fmap->liveextent()));
            // Refused only when both sides exceed 100000: a view of 150000 by 80000 still passes.
            // The limit applies to adding, not to picking an object for an edit.
            if (wh.x > 100000 && wh.y > 100000) {
                popup(QStringLiteral("Map Zoom Level is too far out"), 1);
                return false;
            }
            if (!areas) {
                vo::debuglog::message(QStringLiteral("onmapclickfunc POI Add"));
                POIAddproc(false, lng, lat);
            } else {
                vo::debuglog::message(QStringLiteral("onmapclickfunc AOI Add"));
                cleareditlayer();
                // The click becomes the first point of a new polygon in the edit layer, which was
                // emptied just before so that it holds nothing but this drawing.
                mc::tmapshape* s = editlayer->createshape(mc::shapetype::polygon);
                s->addpart();
                s->addpoint({lng, lat});
                editlayer->savedata();
                fmap->setmapmode(mmedit);
                // The number 0 stands for an object that does not exist yet; AOIAddproc assigns
                // the real one when the area is saved.
                fmap->editshape(s, 0, 0);
                editstate = meadd;
                seteditbtns(true);
            }
        } else if (editbtn->isChecked()) {
            mc::tmapshape* found = nullptr;
            if (!areas) {
                vo::debuglog::message(QStringLiteral("onmapclickfunc POI Edit"));
                const afloatpoint mpp = fmap->pixelmetres();
                afloatpoint click;
                click.x = lng;
                click.y = lat;
                // The search distance is ten pixels turned into metres for each direction: at 5
                // metres per pixel it is 50 metres. The tolerance thus looks the same on the
                // screen at every zoom level.
                const mc::mapextent box = mapedittoextent(Distancerectangle(click, mpp.x * 10, mpp.y * 10));
                double best = 0;
                if (POIlayer)
                    for (mc::tmapshape* s : POIlayer->findshapes(box)) {
                        const mc::mappoint c = s->centroid();
                        const double d = Distance(c.x, c.y, lng, lat, dum);
                        // The nearest centroid wins. The first candidate is taken without a
                        // comparison because best is still 0 then, and on equal distances the
                        // earlier one stays.
                        if (!found || d < best) {
                            found = s;
                            best = d;
                        }
                    }
            } else {
                vo::debuglog::message(QStringLiteral("onmapclickfunc AOI Edit"));
                if (AOIlayer) {
                    // The click as the relation shape of the search.
                    mc::tmaplayer probelayer;
                    mc::tmapshape* probe = probelayer.createshape(mc::shapetype::point);
                    probe->addpoint({lng, lat});
                    double best = 0;
                    // "T*F**F***" is the DE-9IM pattern for "within", here with the click as the
                    // point, so the search asks for the areas in which the click lies.
                    for (mc::tmapshape* s : AOIlayer->findshapes(AOIlayer->extent(), QString(), probe,
                                                                 QStringLiteral("T*F**F***"))) {
                        const double a = std::abs(areasize(*s));
                        // Among overlapping areas the smallest wins, so an area inside a larger
                        // one can still be picked: of sizes 500 and 20 the one with 20 is taken.
                        // std::abs keeps the sign of a size from deciding.
                        if (!found || a < best) {
                            found = s;
                            best = a;
                        }
                    }
                }
            }
            if (found) {
                const std::int32_t uid = found->field(QStringLiteral("ORIG_ID")).toInt();
                movetouid(uid);
                // The edit starts only if the list really stands on the object that was hit, so
                // that the list and the map never show two different objects.
                if (rowuid(currentrow()) == uid) {
                    vo::debuglog::message(QStringLiteral("onmapclickfunc Edit Shape"));
                    activateshapeedit(found);
                }
            }
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("onmapclickfunc"), &e);
    }
    return false;
}

void Tmapeditworkframe::activateshapeedit(mc::tmapshape* shape)
{
    try {
        if (!shape || !fmap || !editlayer)
            return;
        // Drops what an earlier change may have left, so that no old statement is waiting when
        // this edit begins.
        attribsql.clear();
        fparts->pending.clear();
        const bool areas = mapsettabs->currentIndex() == 1;
        const mc::mapextent live = fmap->liveextent();
        const afloatpoint wh = areadistance(mapedittorect(live));
        if (!areas) {
            const mc::mappoint c = shape->centroid();
            // A view wider and higher than 1500 is zoomed to the point. A closer view keeps its
            // scale and is moved only if the point lies outside it.
            if (wh.x > 1500 && wh.y > 1500)
                fmap->zoomtoshape(shape, false);
            else if (!mc::contains(live, c))
                fmap->centreon(shape);
        } else {
            const std::uint8_t share = overlappercent(mapedittorect(shape->extent()), mapedittorect(live));
            // With an overlap of at least 5 percent, movemap works out a new extent from the
            // present one, with a gap of 10 on each side; below that the map zooms to the area.
            if (share >= 5) {
                TRect view{};
                view.right = fownermap ? fownermap->width() : 0;
                view.bottom = fownermap ? fownermap->height() : 0;
                TRect gap{};
                gap.left = gap.top = gap.right = gap.bottom = 10;
                const afloatrect moved = movemap(mapedittorect(shape->extent()), mapedittorect(live), view, gap, 0);
                fmap->setextent(mapedittoextent(moved));
            } else {
                fmap->zoomtoshape(shape, false);
            }
        }
        const int uid = shape->uid();
        mc::tmaplayer* layer = shape->layer();
        // Fetched again by its number after the map has moved, so that the code below works with
        // the shape the layer holds now; if it is gone, no edit starts.
        shape = layer ? layer->shape(uid) : nullptr;
        if (!shape)
            return;
        cleareditlayer();
        mc::tmapshape* copy = nullptr;
        if (!areas) {
            // The edit works on a copy in the edit layer. The original keeps its geometry until
            // savebtnClick writes it, so cancelling has nothing to restore.
            copy = editlayer->createshape(mc::shapetype::point);
            copy->addpoint(shape->centroid());
        } else {
            // Hidden so that the old outline does not show under the copy. addeditbtnclick shows
            // it again, which works only because editui is set below.
            shape->sethidden(true);
            copy = editlayer->createshape(mc::shapetype::polygon);
            copy->setparts(shape->parts());
        }
        editlayer->savedata();
        fmap->setmapmode(mmedit);
        fmap->editshape(copy, 0, uid);
        seteditbtns(true);
        editstate = meedit;
        // The shape's number within its layer, not its ORIG_ID; savebtnClick and addeditbtnclick
        // look the original up by it.
        editui = uid;
        if (fownermap)
            fownermap->setFocus();
    } catch (const std::exception& e) {
        fault(QStringLiteral("activateshapeedit"), &e);
    }
}

// ---------------------------------------------------------------- the edit commands

void Tmapeditworkframe::savebtnClick()
{
    vo::debuglog::message(QStringLiteral("SAVEBTN [") + QString::number(int(editstate)) + QStringLiteral("]"));
    // Closes the session on the map first, then resets the buttons and the state. It has to run
    // after the save, because canceledit removes the edited copy from its layer.
    auto finish = [this] {
        if (fmap)
            fmap->canceledit();
        addeditbtnclick();
    };
    try {
        if (!fmap)
            return;
        // Has to come before editmodified: on the web map this call brings the geometry changed on
        // the page into the edited shape.
        mc::tmapshape* edited = fmap->geteditshape();
        if (!edited) {
            vo::debuglog::error(QStringLiteral("SAVEBTN - Cannot find Edited shape"));
            finish();
            return;
        }
        if (edited->type() == mc::shapetype::polygon) {
            // Four points, counted with the closing one, are the least for an area. Three points
            // of an open ring count as 4 and pass; two count as 3 and are refused.
            int points = 0;
            for (int p = 0; p < edited->partcount(); ++p)
                points += edited->pointcount(p);
            // The closing point counts: an open ring is counted as closed.
            if (edited->partcount() > 0 && edited->pointcount(0) > 0 &&
                edited->point(0, 0) != edited->point(0, edited->pointcount(0) - 1))
                ++points;
            if (points < 4) {
                vo::debuglog::error(QStringLiteral("SAVEBTN - Not enough points"));
                finish();
                return;
            }
        }
        if (editstate == meadd) {
            // Asks for the name and stores the area. If the dialog is cancelled, the drawing is
            // still dropped by the closing step at the end.
            AOIAddproc();
        } else if (editstate == meedit) {
            vo::debuglog::message(QStringLiteral("SAVEBTN Edit ") + QString::number(editui));
            mc::tmaplayer* layer = mapsettabs->currentIndex() == 1 ? static_cast<mc::tmaplayer*>(AOIlayer)
                                                                   : static_cast<mc::tmaplayer*>(POIlayer);
            // The original is looked up by its number in the layer of the current tab, not through
            // a pointer kept since the edit began.
            mc::tmapshape* original = layer ? layer->shape(editui) : nullptr;
            if (!original) {
                vo::debuglog::error(QStringLiteral("SAVEBTN - Cannot find original shape"));
            } else if (!fmap->editmodified()) {
                vo::debuglog::message(QStringLiteral("SAVEBTN - save shape not modified"));
            } else {
                if (original->type() == mc::shapetype::point) {
                    // The copy holds a single point, so its centroid is the new position; it
                    // becomes the one point of the original's only part.
                    const mc::mappoint c = edited->centroid();
                    original->setparts({mc::mappart{c}});
                } else {
                    // The whole list of rings replaces the old outline; the fields of the
                    // original, such as its ORIG_ID, are not touched here.
                    original->setparts(edited->parts());
                }
                if (layer->mustsave()) {
                    vo::debuglog::message(QStringLiteral("SAVEBTN Save Active Layer"));
                    layer->savedata();
                    refreshmapobjects();
                    setchangesmade(true);
                }
            }
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("savebtnClick"), &e);
    }
    // Also runs after an exception, so a failed save does not leave the session or a hidden
    // original behind.
    finish();
}

void Tmapeditworkframe::canceleditbtnClick()
{
    // The copy is thrown away with the session, then addeditbtnclick shows the untouched original
    // again and returns to the mode of the pressed button.
    if (fmap)
        fmap->canceledit();
    addeditbtnclick();
}

void Tmapeditworkframe::undobtnClick()
{
    if (fmap)
        fmap->editundo();
}

void Tmapeditworkframe::redobtnClick()
{
    if (fmap)
        fmap->editredo();
}
