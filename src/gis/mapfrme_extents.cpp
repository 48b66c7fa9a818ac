// The map frame's view: the live, previous and default extents and every rule
// that moves the view, the coordinate and size texts of the status bar, the
// mouse modes of both pages, the zoom lock, the pause of asset following and
// the pass-throughs to the two engines.

#include "gis/mapfrme.h"

#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/imagelist.h"
#include "foundation/stackedmessagebox.h"
#include "gis/tatukgisfunc_engine.h"
#include "platform/debuglog/debuglog.h"
#include "webmap/googlemapfunc.h"

#include <QLabel>
#include <QToolButton>

using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;

namespace {

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Times are counted in days, and a day has 86400 seconds.
constexpr TDateTime konesecond = 1.0 / 86400.0;

// Compares exactly, without a tolerance, so the smallest difference in one edge counts as a new
// rectangle.
bool sameedges(const afloatrect& a, const afloatrect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A rectangle collecting points: unset (all edges 200) until the first.
struct collector
{
    afloatrect r = unset();
    static afloatrect unset()
    {
        // 200 lies beyond every longitude and latitude, so it cannot be mistaken for a real edge.
        afloatrect u;
        u.left = u.top = u.right = u.bottom = 200;
        return u;
    }
    void add(double x, double y)
    {
        // The first point sets all four edges. Adding (10, 50) and then (12, 48) gives left 10,
        // right 12, top 50, bottom 48; top takes the larger y because y grows northward.
        if (r.left > 199) {
            r.left = r.right = x;
            r.top = r.bottom = y;
            return;
        }
        r.left = std::min(r.left, x);
        r.right = std::max(r.right, x);
        r.top = std::max(r.top, y);
        r.bottom = std::min(r.bottom, y);
    }
    // All four edges are tested, so a collector whose only point had one coordinate at 200 still
    // counts as unset and its callers fall back or leave the view alone.
    bool set() const { return r.left <= 199 && r.top <= 199 && r.right <= 199 && r.bottom <= 199; }
};

// Every point of every shape of the layer that the condition selects.
void collecttrip(collector& c, const tmaplayer& layer, const QString& condition)
{
    // The search area is the layer's whole extent, which leaves the selection to the condition.
    for (const tmapshape* s : layer.findshapes(layer.extent(), condition))
        for (int part = 0; part < s->partcount(); ++part)
            for (int i = 0; i < s->pointcount(part); ++i) {
                const vo::mapcanvas::mappoint p = s->point(part, i);
                c.add(p.x, p.y);
            }
}

} // namespace

// ---------------------------------------------------------------- extents

void Tmapframe::setlivemapextents(bool forceprev, double left, double top, double right, double bottom)
{
    try {
        // Each edge is held only on its outer side: a right edge of 190 becomes 180, while edges
        // already inside the world pass unchanged.
        left = std::max(left, -180.0);
        top = std::min(top, 90.0);
        right = std::min(right, 180.0);
        bottom = std::max(bottom, -90.0);
        const TDateTime t = now();
        // Changes within a second of each other keep the extent from before the burst.
        if (forceprev || t - lastextentchange > konesecond)
            fprevextents = fliveextents;
        // Moved on at every change, so the second is measured from the last change and not from
        // the start of the burst. After a quiet spell, changes at 10.0, 10.4 and 11.2 seconds have
        // gaps of 0.4 and 0.8, and fprevextents stays at the view from before 10.0.
        lastextentchange = t;
        fliveextents = setfloatrect(left, top, right, bottom);
        // faskedextents keeps the last view that was asked for. gisAfterVisibleExtentChanged
        // raises the flag around its call, so what the viewer made of the ask does not replace it.
        if (!fviewreporting)
            faskedextents = fliveextents;
        if (!fsimplemap && areapanel)
            areapanel->setText(arealabel(afloatpoint{left, top}, afloatpoint{right, bottom}, fmeasureformat));
        // Called last, when the live and previous extents already hold their new values. It is
        // also called when the new extents equal the old ones.
        if (fextentshavechanged)
            fextentshavechanged(this);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("setlivemapextents : ") + what(e));
    }
}

void Tmapframe::setlivemapextents(bool forceprev, const afloatrect& r)
{
    setlivemapextents(forceprev, r.left, r.top, r.right, r.bottom);
}

void Tmapframe::gisAfterVisibleExtentChanged(QObject* Sender)
{
    (void)Sender;
    try {
        if (fstopping || !gis)
            return;
        const TGIS_Extent e = gis->visibleextent();
        // Both x edges at zero are taken as a viewer without a view yet, and the recorded extents
        // are kept.
        if (e.xmin == 0 && e.xmax == 0)
            return;
        // Must be tested before setlivemapextents is called, as that sets lastextentchange to the
        // present and the gap would then look like zero.
        if (now() - lastextentchange > konesecond)
            gisprevextent = gisextent;
        gisextent = tgis2floatrect(e);
        // What the view reports is no ask of its own.
        fviewreporting = true;
        // setlivemapextents catches standard exceptions itself, so the flag is lowered again on
        // the next line even if the update fails.
        setlivemapextents(false, gisextent);
        fviewreporting = false;
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.gisAfterVisibleExtentChanged : ") + what(e));
    }
}

void Tmapframe::setnewextents(const afloatrect& extents, bool keeplevel, bool forceupdate)
{
    try {
        const afloatrect r = keepworldextents(extents);
        // The comparison uses the corrected rectangle, so asking again for the view already held
        // does nothing. forceupdate skips the test, and below it also forces the previous extents
        // to be replaced.
        if (!forceupdate && sameedges(r, fliveextents))
            return;
        const bool localactive = gisengine && gisengine->factivated;
        if (getactivemaptype() == mftgis) {
            setlivemapextents(forceupdate, r);
            if (localactive)
                gisengine->changeextents(r);
        } else if (getgmmapactivated() && getgmmapready()) {
            vo::debuglog::message(QStringLiteral("** setnewextents ") + (keeplevel ? "True" : "False"));
            // The live extents are not written in this branch, unlike in the other two. keeplevel
            // matters only here: the bridge gets its present zoom level, or -1 when the level may
            // change.
            gm->setmapextents(r.left, r.top, r.right, r.bottom, keeplevel ? gm->fzoomlevel : -1);
            if (forceupdate)
                redrawmaps();
        } else {
            // The web page takes the extents over when it becomes ready.
            vo::debuglog::message(QStringLiteral("** post setnewextents"));
            setlivemapextents(forceupdate, r);
            // An active local engine is moved as well, although the web page is the chosen one, so
            // it shows the same view while the page is not ready.
            if (localactive)
                gisengine->changeextents(r);
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.setnewextents : ") + what(e));
    }
}

void Tmapframe::setdefaultextents(const afloatrect& value)
{
    try {
        if (sameedges(value, fdefaultextents))
            return;
        // Stored as given; only the view made from it by setnewextents is corrected to the world's
        // bounds.
        fdefaultextents = setfloatrect(value.left, value.top, value.right, value.bottom);
        setnewextents(value, false, false);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("setdefaultextents : ") + what(e));
    }
}

void Tmapframe::zoomtoassetlayerextents(std::uint32_t layerid)
{
    try {
        // A request for a layer other than the active one is ignored, so callers may pass the id
        // of whichever layer changed.
        if (layerid != factiveassetmaplayer)
            return;
        tmaplayer* layer = assetlayer(layerid);
        if (!layer)
            return;
        collector c;
        int count = 0;
        for (const tmapshape* s : layer->shapes()) {
            if (s->hidden())
                continue;
            // Counted before the position is checked. One visible asset without a position
            // therefore gives a count of 1 and an unset collector, and the default extents are
            // what gets enlarged; with two visible assets of which one has a position, the count
            // is 2 and the other branch runs.
            ++count;
            if (s->partcount() == 0 || s->pointcount(0) == 0)
                continue;
            // Only the first point of the first part stands for the asset.
            const vo::mapcanvas::mappoint p = s->point(0, 0);
            // 200 marks an asset without a position.
            if (p.x >= -179 && p.y >= -89 && p.x <= 199 && p.y <= 199)
                c.add(p.x, p.y);
        }
        afloatrect r = c.set() ? c.r : fdefaultextents;
        // A single position makes a rectangle without width or height, so it takes fixed additions
        // on each side instead of being fitted to the map's size.
        if (count == 1) {
            r = increaseextents(r, TRect{500, 500, 500, 500});
        } else {
            TPoint size;
            getmapwidths(size);
            r = expandmapextents(r, size, TRect{25, 25, 25, 25});
        }
        setnewextents(r, false, false);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.zoomtoassetlayerextents : ") + what(e));
    }
}

void Tmapframe::zoomtotriplayerextents()
{
    try {
        if (factivetripsfile.isEmpty())
            return;
        const auto rec = ftriplayermanager.find(factivetripsfile);
        if (rec == ftriplayermanager.end())
            return;
        afloatrect r;
        // A locked zoom switches off both narrower views, the parked location here and the single
        // trip below, so the visible trips of the file are then shown together.
        if (!fzoomlocked && rec->second.parkedrecordonly) {
            r = Distancerect(rec->second.parkedlocation, 1.0);
        } else {
            collector c;
            const auto layer = ftriplayers.find(factivetripsfile);
            if (!ftripslist.empty() && layer != ftriplayers.end() && layer->second) {
                // A negative singletripUID means no single trip is chosen; 0 is a valid trip.
                const bool single = !fzoomlocked && rec->second.singletripUID >= 0;
                // The list can hold trips of several files, so each is matched against the active
                // one. One collector takes the points of every trip that passes, which makes the
                // result the rectangle around them all.
                for (const auto& [key, trip] : ftripslist) {
                    if (trip.tableref != factivetripsfile || !trip.visible)
                        continue;
                    if (single && trip.tripUID != rec->second.singletripUID)
                        continue;
                    collecttrip(c, *layer->second, trip.seachtext);
                }
            }
            // No trip passed or none had points: the view stays where it is.
            if (!c.set())
                return;
            vo::debuglog::message(QStringLiteral("zoomtotriplayerextents New Extents"));
            TPoint size;
            getmapwidths(size);
            r = expandmapextents(c.r, size, TRect{40, 50, 60, 50});
        }
        setnewextents(r, false, false);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.zoomtotriplayerextents : ") + what(e));
    }
}

void Tmapframe::zoomtotrip(std::int32_t tripno, bool forcezoom)
{
    try {
        // forcezoom lets a caller move the view in spite of the lock.
        if (fzoomlocked && !forcezoom)
            return;
        if (factivetripsfile.isEmpty() || ftripslist.empty())
            return;
        const auto layer = ftriplayers.find(factivetripsfile);
        if (layer == ftriplayers.end() || !layer->second)
            return;
        // The first trip with this number in the active file ends the search, whether or not it
        // has points. Unlike zoomtotriplayerextents, this does not ask if the trip is visible and
        // adds no margins.
        for (const auto& [key, trip] : ftripslist) {
            if (trip.tableref != factivetripsfile || trip.tripUID != tripno)
                continue;
            collector c;
            collecttrip(c, *layer->second, trip.seachtext);
            if (c.set())
                setnewextents(c.r, false, false);
            return;
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.zoomtotrip : ") + what(e));
    }
}

void Tmapframe::forcenewextents()
{
    try {
        if (getactivemaptype() != mftgm)
            return;
        vo::debuglog::message(QStringLiteral("forcenewextents"));
        // This only puts the question to the page; nothing is returned or recorded here.
        if (getgmmapready())
            gm->getmapextents();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.forcenewextents : ") + what(e));
    }
}

void Tmapframe::pantocenter(const afloatpoint& center)
{
    try {
        if (getactivemaptype() == mftgm && getgmmapactivated() && getgmmapready())
            gm->pantocenter(center);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.pantocenter : ") + what(e));
    }
}

void Tmapframe::zoomToscale(double x, double y, double scale)
{
    try {
        if (getactivemaptype() == mftgis && gisengine && gisengine->factivated)
            gisengine->zoomToscale(x, y, scale);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.zoomToscale : ") + what(e));
    }
}

void Tmapframe::getmapwidths(TPoint& size) const
{
    // Measures the widget of the active page. If that widget is missing the size is 0 by 0, which
    // the zoom methods pass on as it is.
    const QWidget* w = getactivemaptype() == mftgis ? static_cast<const QWidget*>(gis) : mappanel;
    size.x = w ? w->width() : 0;
    size.y = w ? w->height() : 0;
}

void Tmapframe::refreshmaps()
{
    try {
        if (getactivemaptype() != mftgis || !gis)
            return;
        const afloatrect visible = tgis2floatrect(gis->visibleextent());
        const afloatrect whole = tgis2floatrect(gis->extent());
        // The view goes back to the whole map when it does not pass the containment test, or when
        // it is larger than the map: a map area of 4 against a visible area of 9 resets it.
        if (!checkRectWithin(visible, whole) || CalcRectArea(whole) < CalcRectArea(visible))
            gis->setvisibleextent(gis->extent());
        gis->Update();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.refreshmaps : ") + what(e));
    }
}

void Tmapframe::redrawmaps()
{
    try {
        vo::debuglog::message(QStringLiteral("*** redrawmaps"));
        if (getactivemaptype() == mftgis) {
            if (gis)
                gis->Update();
        } else {
            // The web page has no repaint call here; its objects are populated again instead.
            // resyncmaps does the same for that page but leaves the local viewer alone.
            populategmmapobjects();
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.redrawmaps : ") + what(e));
    }
}

void Tmapframe::resyncmaps()
{
    try {
        if (getactivemaptype() == mftgm)
            populategmmapobjects();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.resyncmaps : ") + what(e));
    }
}

void Tmapframe::reload()
{
    try {
        vo::debuglog::message(QStringLiteral("reload"));
        if (getgmmapactivated()) {
            // Read before the reset, so it keeps the state the page had until then.
            fgmresetactive = gm->geinitiated;
            gm->reset();
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.reload : ") + what(e));
    }
}

void Tmapframe::refreshclusters(QObject* Sender)
{
    (void)Sender;
    try {
        // Switched off before the stopping test, so the trigger does not stay armed when the
        // method returns early.
        if (repainttrigger)
            repainttrigger->setactive(false);
        if (fstopping)
            return;
        vo::debuglog::message(QStringLiteral("refreshclusters"));
        if (webshownready() && fclusteractive)
            gm->executefunc(QStringLiteral("clusterrefresh()"));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.refreshclusters : ") + what(e));
    }
}

// ---------------------------------------------------------------- status-bar texts

void Tmapframe::gisMouseMove(QObject* Sender, int shift, int X, int Y)
{
    (void)Sender;
    (void)shift;
    try {
        if (!gis || gis->isempty())
            return;
        const vo::mapcanvas::mappoint p = gis->screentomap(QPoint(X, Y));
        displaymapmousecoord(p.x, p.y);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.gisMouseMove : ") + what(e));
    }
}

void Tmapframe::displaymapmousecoord(double x, double y)
{
    try {
        if (fsimplemap || !coordpanel)
            return;
        // Kept so that setcoordformat and coordpanelClick can write the text again in another
        // format without a mouse move.
        lastmousepos = afloatpoint{x, y};
        QString text;
        // The Garmin format puts latitude first, the other three put longitude first. The flag
        // given to the label functions is true for x and false for y, so value and flag must be
        // swapped together.
        switch (fcoordformat) {
        case cfdegree:
            text = fcoordshortformat ? QString::asprintf("X: %-7.5f  Y: %-5.5f", x, y)
                                     : QString::asprintf("X: %-10.8f  Y: %-9.8f", x, y);
            break;
        case cfgarmin:
            text = decimaltogarminlabel(y, false) + "   " + decimaltogarminlabel(x, true);
            break;
        case cfdegmin:
            text = decimaltodegminlabel(x, true) + "   " + decimaltodegminlabel(y, false);
            break;
        case cfdegminsec:
            text = decimaltodegminseclabel(x, true) + "  " + decimaltodegminseclabel(y, false);
            break;
        }
        coordpanel->setText(text);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.displaymapmousecoord : ") + what(e));
    }
}

void Tmapframe::setcoordformat(tcoordformat value)
{
    if (value == fcoordformat)
        return;
    fcoordformat = value;
    // An x of 200 means no mouse position has been recorded, so the new format waits for the next
    // mouse move.
    if (lastmousepos.x != 200)
        displaymapmousecoord(lastmousepos.x, lastmousepos.y);
}

void Tmapframe::coordpanelClick(QObject* Sender)
{
    (void)Sender;
    if (fsimplemap)
        return;
    // Steps through the four formats and returns to the first: 3 plus 1 modulo 4 is 0. A new
    // tcoordformat value needs this number raised and a case in displaymapmousecoord.
    fcoordformat = tcoordformat((int(fcoordformat) + 1) % 4);
    if (lastmousepos.x != 200)
        displaymapmousecoord(lastmousepos.x, lastmousepos.y);
}

void Tmapframe::areapanelClick(QObject* Sender)
{
    (void)Sender;
    try {
        if (fsimplemap)
            return;
        fmeasureformat = fmeasureformat == mfmetric ? mfimperial : mfmetric;
        // A left edge of 200 marks extents that were never set, for which there is no size to
        // write.
        if (fliveextents.left != 200 && areapanel)
            areapanel->setText(arealabel(afloatpoint{fliveextents.left, fliveextents.top},
                                         afloatpoint{fliveextents.right, fliveextents.bottom}, fmeasureformat));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.areapanelClick : ") + what(e));
    }
}

// ---------------------------------------------------------------- modes

void Tmapframe::setgismode(tmapmode value) { setgismode_ex(value, false); }

void Tmapframe::setgismode_ex(tmapmode mode, bool force)
{
    try {
        // With force the mode argument is not read: the mode already held in fmapmode is applied
        // to the active page again, and an open edit is left alone.
        if (!force) {
            if (mode == fmapmode)
                return;
            // Going to mmforcedpan keeps an edit, and so does coming back from it to mmedit. Going
            // from mmforcedpan to mmselect cancels it, like any other change.
            const bool keepedit = mode == mmforcedpan || (fmapmode == mmforcedpan && mode == mmedit);
            // Runs before fmapmode changes, so a listener to the cancellation still finds the old
            // mode.
            if (!keepedit)
                canceledit();
            fmapmode = mode;
        }
        if (getactivemaptype() == mftgis)
            applygismode(fmapmode);
        else
            applygmmode(fmapmode);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("setgismode : ") + what(e));
    }
}

void Tmapframe::applygismode(tmapmode mode)
{
    if (!gisengine || mode == mmeditpan)
        return;
    // Apart from mmforcedpan the mode is converted by its number, so tmapmode and agismode must
    // keep equal values for the modes that reach this line.
    gisengine->setgismode(mode == mmforcedpan ? gmeditpan : agismode(mode));
}

void Tmapframe::applygmmode(tmapmode mode)
{
    if (!gm || mode == mmeditpan)
        return;
    // Modes other than mmselect and mmedit send an empty name, as in changecursor("").
    const char* cursor = mode == mmselect ? "default" : mode == mmedit ? "crosshair" : "";
    gm->executefunc(QStringLiteral("changecursor(\"%1\")").arg(QLatin1String(cursor)));
}

void Tmapframe::setmapfunction(agismode mfunc)
{
    // Goes straight to the local engine; fmapmode is not updated and an open edit is not
    // cancelled.
    if (gisengine)
        gisengine->setgismode(mfunc);
}

void Tmapframe::setzoomlock(bool value)
{
    try {
        if (value == fzoomlocked)
            return;
        // zoomtotrip and zoomtotriplayerextents read this flag. The tooltip names what the next
        // click does, not the present state.
        fzoomlocked = value;
        setbuttonimage(lockzoomlevelbtn, mapselectimages, value ? 16 : 15);
        if (lockzoomlevelbtn)
            lockzoomlevelbtn->setToolTip(value ? QStringLiteral("Unlock Zoom Level") : QStringLiteral("Lock Zoom Level"));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.setzoomlock : ") + what(e));
    }
}

void Tmapframe::setfocusedassetpaused(bool value)
{
    // Goes into the error text to show how far the method got: A before the branches, B once the
    // zoom level is noted, C while resuming.
    char stepletter = 'A';
    try {
        if (value == ffollowassetpaused)
            return;
        ffollowassetpaused = value;
        if (value) {
            // The level is noted only if no refollow is waiting, so this must come before the
            // timer is switched off. Pause at 15, resume, then pause again before the timer fires:
            // 15 is kept, even if the zoom has changed since.
            if (refollowassettime && !refollowassettime->getactive() && gm)
                ffollowpausezoomlevel = std::uint8_t(gm->fzoomlevel);
            stepletter = 'B';
            if (refollowassettime)
                refollowassettime->setactive(false);
            setbuttonimage(pausefollowassetbtn, mapselectimages, 19);
            pausefollowassetbtn->setToolTip(QStringLiteral("Resume Follow Asset"));
        } else {
            stepletter = 'C';
            setbuttonimage(pausefollowassetbtn, mapselectimages, 20);
            pausefollowassetbtn->setToolTip(QStringLiteral("Pause Follow Asset"));
            // Without a focused asset there is nothing to return to, so the timer is not started.
            // One already running begins its wait again.
            if (ffocusedasset != 0 && refollowassettime) {
                if (refollowassettime->getactive())
                    refollowassettime->restart();
                else
                    refollowassettime->activate(true);
            }
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.setfocusedassetpaused [") + QChar(stepletter) + "] : " + what(e));
    }
}

void Tmapframe::delayedassetrefocus(QObject* Sender)
{
    (void)Sender;
    try {
        // Switched off first, so one resume leads to one refocus.
        if (refollowassettime)
            refollowassettime->setactive(false);
        if (fstopping || ffocusedasset == 0)
            return;
        // If the zoom level is still the one noted at the pause, the map only goes to the asset;
        // if it was changed meanwhile, the zooming call is used.
        if (getzoomlevel() == ffollowpausezoomlevel)
            gotomultimapasset(factiveassetmaplayer, ffocusedasset, 0, 0, true);
        else
            zoomtomultimapasset(factiveassetmaplayer, ffocusedasset, 1000, 0, 0);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.delayedassetrefocus : ") + what(e));
    }
}

// ---------------------------------------------------------------- other setters

void Tmapframe::setfloatmapproc(TNotifyEvent proc)
{
    ffloatmapproc = std::move(proc);
    // The button is shown only while there is a procedure to call; passing an empty one hides it.
    if (floatmapbtn)
        floatmapbtn->setVisible(bool(ffloatmapproc));
}

void Tmapframe::setsimplemap(bool value)
{
    try {
        if (value == fsimplemap)
            return;
        fsimplemap = value;
        // The panel needs all three: user level 0, the developer option and a map that is not
        // simple.
        if (mapexpandbtnpanel)
            mapexpandbtnpanel->setVisible(options().userlevel == 0 && options().developer && !fsimplemap);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.setsimplemap : ") + what(e));
    }
}

void Tmapframe::setinfomessagebox(tstackedmessagebox* box)
{
    finfomessages = box;
    if (!box)
        return;
    box->setimages(PngImageList1);
    // The guarded pointer turns null when the frame is deleted, so a click on a box that outlives
    // the frame does nothing.
    QPointer<Tmapframe> self(this);
    box->onclick = [self](tstackedmessagebox* b, int index) {
        if (self)
            self->infomessagesClick(b, index);
    };
}

void Tmapframe::setcoveringcontrol(QWidget* control)
{
    // The control is held by the engine alone, so the engine has to exist before this is called.
    if (gisengine)
        gisengine->fcovercontrol = control;
}

void Tmapframe::setpreonclick(std::function<bool(QObject* sender, double x, double y)> proc)
{
    // Both engines get the same procedure, so it must cope with clicks from either page. An engine
    // that does not exist yet is skipped and gets nothing later.
    if (gisengine)
        gisengine->fpreonclick = proc;
    if (gm)
        gm->fpreonclick = proc;
}

bool Tmapframe::getgmmapactivated() const { return gm && gm->factivated; }
bool Tmapframe::getgmmapready() const { return gm && gm->geready; }
// Without a bridge the level reads as 0, which delayedassetrefocus then compares with the level
// noted at the pause.
int Tmapframe::getzoomlevel() const { return gm ? gm->fzoomlevel : 0; }
std::uint8_t Tmapframe::getgmmaptype() const { return gm ? gm->fmaptypeid : 0; }

void Tmapframe::setgmmaptype(std::uint8_t value)
{
    try {
        if (gm && value != gm->fmaptypeid)
            gm->setmaptypeid(value);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("setgmmaptype : ") + what(e));
    }
}

void Tmapframe::setassetlabelvisible(bool value)
{
    if (gm)
        gm->setassetlabelvisible(value);
}

bool Tmapframe::getpaused() const { return gm && gm->fpaused; }

void Tmapframe::setpaused(bool value)
{
    try {
        // The bridge keeps the web panel it was made with, so a resume shows
        // the browser there again.
        if (gm && value != gm->fpaused)
            gm->setpaused(value);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.setpaused : ") + what(e));
    }
}

void Tmapframe::onmapchanging(QObject* Sender) { (void)Sender; }

void Tmapframe::onmapchangcomplete(QObject* Sender)
{
    (void)Sender;
    // Writes to the debug log only; the state of the frame does not depend on this event.
    vo::debuglog::message(QStringLiteral("Map Completed"));
}
