// The map frame's side of the web page: readiness, failure, extents, the
// objects sent to the page, clustering, street view, following and the
// main-thread ends of worker hand-overs.

#include "gis/mapfrme.h"

#include "data/datasystem.h"
#include "data/globals.h"
#include "foundation/UIntList.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/universal_catalogue.h"
#include "gis/mapfrme_markers_sync.h"
#include "gis/mapfrme_objects.h"
#include "gis/tatukgisfunc_engine.h"
#include "platform/debuglog/debuglog.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mapviewer.h"
#include "webmap/googlemapfunc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <limits>

using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;

namespace {

// The host of the web map service named in the load failure message.
const QString webmaphost = QStringLiteral("maps.googleapis.com");

// A null engine is refused before its flags are read, so callers may pass gm.get() unchecked. Both
// flags must be set before such callers send the page a command.
bool ready(const agmenginebase* gm) { return gm && gm->factivated && gm->geready; }

// Locking an asset out of clustering and releasing it must name the same marker, so both build the
// key here: asset 57 becomes 57_0 before gmtext prepares it as a script argument.
QString clusterkey(std::uint32_t id) { return gmtext(QString::number(id) + QStringLiteral("_0")); }

// Reads the first count fields of a comma-separated text and ignores further ones, so "1.5, 2,x"
// with count 2 succeeds with 1.5 and 2. The decimal sign is a dot whatever the user's locale. On
// false, out may already hold the fields before the bad one, so callers must not use it.
bool readnumbers(const QString& text, int count, double* out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() < count)
        return false;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        out[i] = parts[i].trimmed().toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

// gmmapisready, gmextentschange and setfocusedasset all call this, so whichever comes first makes
// the connections. The flag keeps later calls from connecting twice, which would run each handler
// twice per signal. The controls must therefore exist by the first call, since a null one is
// passed over and not tried again.
void Tmapframe::bindwebsync()
{
    if (fwebsyncbound)
        return;
    fwebsyncbound = true;
    if (gmrefreshtimer)
        QObject::connect(gmrefreshtimer, &QTimer::timeout, this, [this] { gmrefreshtimerTimer(this); });
    if (mapzoombar)
        QObject::connect(mapzoombar, &QSlider::valueChanged, this, [this] { mapzoombarPropertiesChange(this); });
    const std::pair<QToolButton*, void (Tmapframe::*)(QObject*)> buttons[] = {
        {streetviewbtn, &Tmapframe::streetviewbtnClick},
        {cancelfollowbtn, &Tmapframe::cancelfollowbtnClick},
        {pausefollowassetbtn, &Tmapframe::pausefollowassetbtnClick},
        {zoomtoassetbtn, &Tmapframe::zoomtoassetbtnClick},
        {lockzoomlevelbtn, &Tmapframe::lockzoomlevelbtnClick}};
    // The handler is copied into the lambda because the array is local and gone by the time a
    // button is clicked. Passing this as the context object ends the connection together with the
    // frame.
    for (const auto& [button, handler] : buttons)
        if (button)
            QObject::connect(button, &QToolButton::clicked, this, [this, h = handler] { (this->*h)(this); });
}

// Sends a command while the web map is the current page of mappager. On another page the command
// is dropped and not queued, so callers that need its effect later must keep their own state.
void Tmapframe::executegmcommand(const QString& command)
{
    try {
        if (fstopping)
            return;
        vo::debuglog::message(QStringLiteral("executegmcommand ") + command);
        if (gm && mappager && mappager->currentIndex() == mftgm)
            gm->executefunc(command);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.executegmcommand : ") + e.what());
    }
}

// Brings a newly loaded page up to the frame's state. The order matters: cluster setting, then
// extents, then mode, work layers, the edited shape and the other objects, because the object
// lists are built for the live extents and the current zoom level.
void Tmapframe::gmmapisready(QObject* Sender)
{
    (void)Sender;
    try {
        if (fstopping || !gm)
            return;
        bindwebsync();
        if (pagetag(mftgm) == 1)
            switchongooglemaps(true);
        // In these two cases the connections and the page switch are already done, but the page
        // gets no extents or objects from here and fgmready is not called.
        if ((extentswitch && extentswitch->isChecked()) || fdelayedmapready)
            return;
        // OpenStreetview, CloseStreetView and the street view button all decide by this copy of
        // the engine's state.
        fstreetviewvisible = gm->fstreetviewvisible;
        vo::debuglog::coloredMessage(0x00FF00, QStringLiteral("gmmapisready"));
        if (fsimplemap)
            gm->executefunc(QStringLiteral("togglecontroloption(0)"));
        // setclusterflag sends the flag only on a change while the page is ready, so a value
        // chosen earlier has to be sent here.
        gm->executefunc(QStringLiteral("SetClusterFlag(") + (fclusteractive ? QStringLiteral("1") : QStringLiteral("0"))
                        + QLatin1Char(')'));
        gm->executefunc(QStringLiteral("getclusterinfo()"));
        fliveextents = keepworldextents(fliveextents);
        // A left edge of exactly 200 selects the default extents instead of the live ones. The
        // test is made on the result of keepworldextents, so that call has to come first.
        if (fliveextents.left == 200) {
            gm->setmapextents(fdefaultextents.left, fdefaultextents.top, fdefaultextents.right,
                              fdefaultextents.bottom, -1);
        } else if (fgmresetactive) {
            // Used once: after a reset the engine's own zoom level goes along with the extents,
            // where the other two branches pass -1. Clearing the flag first lets the next load
            // take the normal path.
            fgmresetactive = false;
            gm->setmapextents(fliveextents.left, fliveextents.top, fliveextents.right, fliveextents.bottom,
                              gm->fzoomlevel);
        } else {
            gm->setmapextents(fliveextents.left, fliveextents.top, fliveextents.right, fliveextents.bottom, -1);
        }
        setgismode_ex(fmapmode, true);
        syncgmmap();
        populategmmapeditobj();
        populategmmapobjects();
        // The tick stops the timer again, so this leads to one more object sync and not to a
        // repeating one.
        if (gmrefreshtimer)
            gmrefreshtimer->start();
        // Comes last so that the callback finds extents, mode and objects already sent.
        if (fgmready)
            fgmready(this);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.gmmapisready : ") + e.what());
    }
}

// Turns the web map off, leaves its page through mapselectbtnClick if that page is still the
// current one, and tells the user which host could not be reached. The index is read after
// switchongooglemaps, which comes first.
void Tmapframe::gmmapfailed(QObject* Sender)
{
    (void)Sender;
    try {
        if (fstopping)
            return;
        switchongooglemaps(false);
        if (mappager && mappager->currentIndex() == mftgm)
            mapselectbtnClick(this);
        if (datasystem)
            datasystem->DisplayInfoMessage(finfomessages, QStringLiteral("Could not access ") + webmaphost
                                                              + QStringLiteral(".\rCheck internet connection and/or "
                                                                               "firewall settings."));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.gmmapfailed : ") + e.what());
    }
}

// Takes over a view change reported by the page: it stores the new extents, moves the zoom slider
// to match and starts the timer whose tick sends the objects for the new view.
void Tmapframe::gmextentschange(QObject* Sender, const afloatrect& extents)
{
    (void)Sender;
    try {
        if (fstopping || !gm)
            return;
        bindwebsync();
        if (gmrefreshtimer)
            gmrefreshtimer->stop();
        // Runs once per request. The control that had the focus is remembered and the map panel
        // takes over; firstclick then makes the next gmmouseclick keep that remembered control
        // instead of forgetting it.
        if (fcheckfocuschange) {
            QWidget* focus = QApplication::focusWidget();
            if (focus && focus != mappanel) {
                fprioractivecontrol = focus;
                if (mappanel)
                    mappanel->setFocus();
                firstclick = true;
            }
            fcheckfocuschange = false;
        }
        // The comparison and the stored extents below both use the rectangle createblockrect makes
        // of the two corners, not the raw values from the page.
        const afloatrect r = createblockrect(afloatpoint{extents.left, extents.top},
                                             afloatpoint{extents.right, extents.bottom});
        // A clock set in fclock takes the place of the system time.
        const TDateTime now = fclock ? fclock() : Now();
        // Times count in days, so 1.0 / 86400.0 is one second. Within a second of lastextentchange
        // the older gmprevextent stays. This has to run before gmextent is replaced below, or the
        // previous view would be lost.
        if (now - lastextentchange > 1.0 / 86400.0)
            gmprevextent = gmextent;
        if (r.left == gmextent.left && r.top == gmextent.top && r.right == gmextent.right
            && r.bottom == gmextent.bottom)
            return;
        gmextent = r;
        setlivemapextents(false, r);
        if (mapzoombar) {
            // Without the blocker setValue would call mapzoombarPropertiesChange. If the slider
            // had clipped the value to its range, that handler would see a difference and send the
            // page a zoom it never had. The slider counts ten steps per level, so zoom 12 is 120.
            const QSignalBlocker block(mapzoombar);
            mapzoombar->setValue(gm->fzoomlevel * 10);
        }
        // The wait begins anew with each new extent, so a drag reporting many of them in quick
        // succession ends in one object sync and not one for every step.
        if (gmrefreshtimer)
            gmrefreshtimer->start();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.gmextentschange : ") + e.what());
    }
}

// Stopping the timer first makes each start good for one sync; gmextentschange and gmmapisready
// start it again when there is something new to send.
void Tmapframe::gmrefreshtimerTimer(QObject* Sender)
{
    (void)Sender;
    try {
        if (gmrefreshtimer)
            gmrefreshtimer->stop();
        vo::debuglog::message(QStringLiteral("** gmrefreshtimerTimer"));
        populategmmapobjects();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.gmrefreshtimerTimer : ") + e.what());
    }
}

// Converts the slider's ten steps per level to a whole level by integer division: at zoom 12, a
// slider value of 137 sends setthezoom(13). A value that already equals the engine's level times
// ten sends nothing, which keeps slider and page from answering each other.
void Tmapframe::mapzoombarPropertiesChange(QObject* Sender)
{
    (void)Sender;
    try {
        if (mapzoombar && gm && mapzoombar->value() != gm->fzoomlevel * 10 && ready(gm.get()))
            gm->executefunc(QStringLiteral("setthezoom(") + QString::number(mapzoombar->value() / 10)
                            + QLatin1Char(')'));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.mapzoombarPropertiesChange : ") + e.what());
    }
}

// A relative step, unlike the absolute level the slider sends: -1 gives changethezoom(-1). The
// int8 is promoted to int, so it is written as a number and not as a character.
void Tmapframe::changegmzoom(std::int8_t zoominc)
{
    try {
        if (mappager && mappager->currentIndex() == mftgm && ready(gm.get()))
            gm->executefunc(QStringLiteral("changethezoom(") + QString::number(zoominc) + QLatin1Char(')'));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.changegmzoom : ") + e.what());
    }
}

void Tmapframe::GMBrowserWindowClosing(QObject* Sender, bool childwindow, bool& cancel)
{
    (void)Sender;
    (void)childwindow;
    (void)cancel;
}

void Tmapframe::gmmousemove(QObject* Sender, double longitude, double latitude)
{
    (void)Sender;
    try {
        displaymapmousecoord(longitude, latitude);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.gmmousemove : ") + e.what());
    }
}

// Keeps fprioractivecontrol in step with clicks on the map. A click while another control has the
// focus stores that control and moves the focus to the panel; the next click with the panel
// focused clears firstclick and keeps the control; the one after that forgets it.
void Tmapframe::gmmouseclick(QObject* Sender)
{
    (void)Sender;
    try {
        QWidget* focus = QApplication::focusWidget();
        if (focus && focus != mappanel) {
            fprioractivecontrol = focus;
            if (mappanel)
                mappanel->setFocus();
            firstclick = true;
            // The focus has been dealt with here, so gmextentschange need not do it again.
            fcheckfocuschange = false;
        } else if (firstclick) {
            firstclick = false;
        } else {
            fprioractivecontrol = nullptr;
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.gmmouseclick : ") + e.what());
    }
}

// ---------------------------------------------------------------- map styles and reset

void Tmapframe::Road1Click(QObject* Sender) { setmapstyle(Sender, 0); }
void Tmapframe::Hybrid1Click(QObject* Sender) { setmapstyle(Sender, 1); }
void Tmapframe::Satellite1Click(QObject* Sender) { setmapstyle(Sender, 2); }
void Tmapframe::errain1Click(QObject* Sender) { setmapstyle(Sender, 3); }

// The four style handlers differ only in the id passed, 0 to 3. An engine that does not exist yet
// is left alone, and the choice is not kept for later.
void Tmapframe::setmapstyle(QObject* Sender, std::uint8_t id)
{
    (void)Sender;
    try {
        if (gm)
            gm->setmaptypeid(id);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.setmapstyle : ") + e.what());
    }
}

void Tmapframe::ResetMap1Click(QObject* Sender)
{
    (void)Sender;
    try {
        vo::debuglog::message(QStringLiteral("ResetMap1Click"));
        if (gm)
            gm->reset();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.ResetMap1Click : ") + e.what());
    }
}

void Tmapframe::ResetTheMap()
{
    try {
        vo::debuglog::message(QStringLiteral("ResetTheMap"));
        if (gm)
            gm->reset();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.ResetTheMap : ") + e.what());
    }
}

void Tmapframe::ZoomLevel1Click(QObject* Sender)
{
    (void)Sender;
    if (gm)
        vo::debuglog::message(QStringLiteral("Map Zoom Level ") + QString::number(gm->fzoomlevel));
}

// ---------------------------------------------------------------- clustering

void Tmapframe::setclusterflag(bool value)
{
    try {
        if (value == fclusteractive)
            return;
        // Stored even when the page is not ready; gmmapisready sends the stored value once it is.
        fclusteractive = value;
        if (ready(gm.get()))
            gm->executefunc(QStringLiteral("SetClusterFlag(") + (value ? QStringLiteral("1") : QStringLiteral("0"))
                            + QLatin1Char(')'));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.setclusterflag : ") + e.what());
    }
}

// Takes an asset out of clustering by sending 0 for its key, and remembers the id so that
// delfromclusterlist or clearclusterlist can later send 1. An id already listed sends nothing.
void Tmapframe::addtoclusterlist(std::uint32_t passetid)
{
    try {
        if (!clusterlocklist)
            clusterlocklist = std::make_unique<TIntList>();
        if (clusterlocklist->IndexOf(passetid) >= 0)
            return;
        clusterlocklist->Add(passetid);
        executegmcommand(QStringLiteral("SetAssetCluster(") + clusterkey(passetid) + QStringLiteral(",0)"));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.addtoclusterlist : ") + e.what());
    }
}

void Tmapframe::delfromclusterlist(std::uint32_t passetid)
{
    try {
        // The list is made on the first add, so before that every id counts as not found and
        // nothing is sent.
        const int i = clusterlocklist ? clusterlocklist->IndexOf(passetid) : -1;
        if (i < 0)
            return;
        clusterlocklist->Delete(i);
        executegmcommand(QStringLiteral("SetAssetCluster(") + clusterkey(passetid) + QStringLiteral(",1)"));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.delfromclusterlist : ") + e.what());
    }
}

void Tmapframe::clearclusterlist()
{
    try {
        if (!clusterlocklist)
            return;
        // Each asset is given back to clustering while its id is still known; clearing the list
        // first would leave no record of which markers to release.
        for (int i = 0; i < clusterlocklist->Count(); ++i)
            executegmcommand(QStringLiteral("SetAssetCluster(") + clusterkey(std::uint32_t(clusterlocklist->Get(i)))
                             + QStringLiteral(",1)"));
        clusterlocklist->Clear();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.clearclusterlist : ") + e.what());
    }
}

// ---------------------------------------------------------------- the full sync

void Tmapframe::populategmmapobjects()
{
    try {
        // The sync does its work only while the web page is the current one and ready. Otherwise
        // it leaves without touching the one-shot values below, so a pending marker reset or
        // topmost marker waits for a later sync.
        if (fstopping || !mappager || mappager->currentIndex() != mftgm || !ready(gm.get()))
            return;
        agmenginebase& g = *gm;
        // A full clear happens once on request. In a normal sync asset markers that are still
        // visible stay on the page, and the loop below removes just the invisible ones.
        if (fresetassetdisplay) {
            g.executefunc(QStringLiteral("clearallASSETMarkers()"));
            fresetassetdisplay = false;
        }
        // Unlike the visible assets, points, areas, lines and trips are dropped whole and built
        // again below, so these clears must precede every add.
        for (const char* c : {"clearinvisibleASSETMarkers()", "clearallPOI()", "clearallAOI()", "clearallpolylines()",
                              "clearalltrippolylines()", "clearalltripmarkers()"})
            g.executefunc(QLatin1String(c));
        // The page's trip markers have just been cleared, so the frame's list of them must be
        // empty too before populatetripobjects runs.
        ftripmarkerlist.clear();
        // The shape being edited has its own marker or polygon from populategmmapeditobj. Leaving
        // its UID out of the point and area lists keeps it from being drawn twice; without an edit
        // the value is 0.
        const int skip = feditshape ? feditUID : 0;

        // The clusters are refreshed a second after the last full sync with assets.
        if (Tmapframe_sendassetmarkers(*this, g) > 0 && repainttrigger) {
            // If the trigger is already waiting, its wait starts over, so syncs in quick
            // succession share one cluster refresh.
            if (repainttrigger->getactive())
                repainttrigger->restart();
            else
                repainttrigger->activate(true);
        }
        // Must follow the sending of the asset markers, because the marker to raise may be among
        // those just added. The name is used for one sync and then cleared.
        if (!topassetmarker.isEmpty())
            g.executefunc(QStringLiteral("assetmarkertotop(") + gmtext(topassetmarker) + QLatin1Char(')'));
        topassetmarker.clear();

        // Serves both the edit layer and the normal layer, limited to the live extents and the
        // layer's own query. The layer is dereferenced at once, so callers test it for null. An
        // empty list sends no call.
        const auto points = [&](tmaplayer* layer) {
            const QString list = buildgooglemarkers(layer, fliveextents, layer->query(), QStringLiteral("POINTNAME"),
                                                    0x000000, 0xFFFFFF, QStringLiteral("POI-Red.png"), {32, 32},
                                                    {0, 0}, {16, 31}, {32, 32}, skip);
            if (!list.isEmpty())
                g.executefunc(QStringLiteral("addpoimarkers(") + list + QLatin1Char(')'));
        };
        const auto areas = [&](tmaplayer* layer) {
            const QString list = buildgooglepolygon(layer, fliveextents, layer->query(), QStringLiteral("AREANAME"),
                                                    0x808080, 0x0000FF, skip);
            if (!list.isEmpty())
                g.executefunc(QStringLiteral("addaoipolygons(") + list + QLatin1Char(')'));
        };
        // The edit layers appear from the configurable fpaoizoomlevel on and need not be active.
        // The normal point and area layers further down must be active and need zoom 14 or more.
        if (fpoieditlayer && g.fzoomlevel >= fpaoizoomlevel)
            points(fpoieditlayer);
        if (faoieditlayer && g.fzoomlevel >= fpaoizoomlevel)
            areas(faoieditlayer);
        populatetripobjects();
        if (fmovetraillayer) {
            const QString list = buildgooglepolylines(fmovetraillayer, fliveextents, QString(), 0x0000FF, 0.8, 2);
            if (!list.isEmpty())
                g.executefunc(QStringLiteral("addpolylines(") + list + QLatin1Char(')'));
        }
        if (fpoilayer && fpoilayer->active() && g.fzoomlevel >= 14)
            points(fpoilayer);
        if (faoilayer && faoilayer->active() && g.fzoomlevel >= 14)
            areas(faoilayer);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.populategmmapobjects : ") + e.what());
    }
}

void Tmapframe::syncgmmap()
{
    try {
        if (gm)
            Tmapframe_sendworklayers(*this, *gm);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.syncgmmap : ") + e.what());
    }
}

// ---------------------------------------------------------------- the shape being edited

void Tmapframe::populategmmapeditobj()
{
    try {
        // No readiness test is made here, only that there is an edit and an engine.
        if (!feditshape || !gm)
            return;
        if (feditshape->type() == shapetype::point) {
            const auto c = feditshape->centroid();
            // The old marker goes first, so calling this again after a change leaves one edit
            // marker on the page. The polygon branch does the same.
            gm->executefunc(QStringLiteral("cleareditmarker()"));
            gm->executefunc(QStringLiteral("addeditmarker(") + gmnum8(c.x) + QLatin1Char(',') + gmnum8(c.y)
                            + QStringLiteral(",\"POI-Green.png\")"));
        } else {
            // The list holds the points text, a grey line colour with 1, and a green colour with
            // 0.3, in the order addeditpolygon receives them. Any shape that is not a point takes
            // this branch.
            const QString list = QLatin1Char('[') + gmtext(gmpointstext(*feditshape)) + QLatin1Char(',')
                                 + gmtext(gmcolour(0x808080)) + QStringLiteral(",1,") + gmtext(gmcolour(0x00FF00))
                                 + QStringLiteral(",0.3]");
            gm->executefunc(QStringLiteral("cleareditpolygon()"));
            gm->executefunc(QStringLiteral("addeditpolygon(") + list + QLatin1Char(')'));
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.populategmmapeditobj : ") + e.what());
    }
}

// The receiving end of synceditgeodata: that method polls this field, and the first text that is
// not empty ends its wait. Marker and polygon answers both arrive through the same field.
void Tmapframe::populatepolygongeomerty(const QString& data)
{
    try {
        fgeodataresult = data;
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.populatepolygongeomerty : ") + e.what());
    }
}

// Asks the page for the edited geometry, waits for the answer and writes it into the local shape.
// False means that the frame was destroyed during the wait, and the caller must not touch it any
// more. True covers all else, including no edit, no answer in time and a reported error.
bool Tmapframe::synceditgeodata(bool mapchange)
{
    // Becomes null by itself when the frame is destroyed, which the events run below can bring
    // about.
    QPointer<Tmapframe> self(this);
    try {
        if (!feditshape || !ready(gm.get()))
            return true;
        const bool point = feditshape->type() == shapetype::point;
        if (!point && feditshape->type() != shapetype::polygon)
            return true;
        // Kept to notice, after the wait, that a different shape has come under edit meanwhile;
        // the answer would then belong to the old one.
        const int uid = feditUID;
        // An answer left from an earlier call would end the wait at once and be taken for the new
        // one.
        fgeodataresult.clear();
        gm->executefunc(point ? QStringLiteral("geteditmarkerdata()") : QStringLiteral("geteditpolygondata()"));
        // The page answers through the bridge; other events of the frame may
        // run meanwhile, so the frame and its edit are checked again after.
        QElapsedTimer waited;
        waited.start();
        // self is tested first because the other conditions read members of the frame. Each pass
        // handles events for at most about 50 ms, and the elapsed time against fgeodatawait bounds
        // the whole wait.
        while (self && !fstopping && fgeodataresult.isEmpty() && waited.elapsed() < fgeodatawait)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!self)
            return false;
        if (fstopping || fgeodataresult.isEmpty() || !feditshape || feditUID != uid)
            return true;
        tmapshape* s = feditshape;
        {
            // The old points are removed and the new ones added between lock and unlock, so the
            // geometry is replaced as one change.
            s->lock();
            s->reset();
            s->addpart();
            if (point) {
                double v[2];
                if (readnumbers(fgeodataresult, 2, v))
                    s->addpoint({v[0], v[1]});
            } else {
                // Pairs are parted by semicolons. From "1,2;1,2;x;3,4;" the shape gets (1,2) and
                // (3,4): the repeated neighbour, the unreadable pair and the empty end are
                // skipped. Only neighbours are compared, so a last point equal to the first is
                // kept.
                bool first = true;
                vo::mapcanvas::mappoint last;
                for (const QString& pair : fgeodataresult.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                    double v[2];
                    if (!readnumbers(pair, 2, v))
                        continue;
                    const vo::mapcanvas::mappoint p{v[0], v[1]};
                    // The first flag is needed because last starts with a default value, and a
                    // genuine first point equal to it would otherwise be dropped.
                    if (!first && p == last)
                        continue;
                    s->addpoint(p);
                    last = p;
                    first = false;
                }
            }
            s->unlock();
        }
        if (mapchange) {
            // The local editor starts again on the new geometry.
            if (gis)
                gis->editor().editshape(s, 0);
            // The local editor has the shape now, so the page's copy of it is removed.
            gm->executefunc(point ? QStringLiteral("cleareditmarker()") : QStringLiteral("cleareditpolygon()"));
        }
    } catch (const std::exception& e) {
        // writeerror belongs to the frame, so the frame must be known to exist before the error
        // can be reported.
        if (!self)
            return false;
        writeerror(QStringLiteral("Tmapframe.synceditgeodata : ") + e.what());
    }
    return !self.isNull();
}

// ---------------------------------------------------------------- street view and following

void Tmapframe::OpenStreetview(double Long, double lat, std::uint16_t heading, std::uint8_t zoom, std::int32_t pitch)
{
    try {
        // With a street view already showing, nothing is sent and nothing is counted.
        if (fstreetviewvisible || !gm)
            return;
        // The page's own function takes these five; the control size has no place there.
        gm->executefunc(QStringLiteral("openstreetview(") + gmnum8(Long) + QLatin1Char(',') + gmnum8(lat)
                        + QLatin1Char(',') + QString::number(heading) + QLatin1Char(',') + QString::number(zoom)
                        + QLatin1Char(',') + QString::number(pitch) + QLatin1Char(')'));
        // Counted after the command, so an exception while sending skips the count. A callback in
        // fcountstreetview replaces the GoogleBilling counter; the two never both count one
        // opening.
        if (fcountstreetview)
            fcountstreetview();
        else if (GoogleBilling)
            GoogleBilling->add(gbtstreetview);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.OpenStreetview : ") + e.what());
    }
}

void Tmapframe::CloseStreetView()
{
    try {
        if (fstreetviewvisible && gm)
            gm->executefunc(QStringLiteral("closestreetview()"));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.CloseStreetView : ") + e.what());
    }
}

// Works as a toggle: an open street view is closed, otherwise one is opened at the focused asset.
// Without a focused asset, or if its shape is not found in the active layer, nothing opens.
void Tmapframe::streetviewbtnClick(QObject* Sender)
{
    (void)Sender;
    try {
        if (fstreetviewvisible) {
            CloseStreetView();
            // Matches setfocusedasset, which shows image 9 while there is an asset or a street
            // view and 10 when there is neither.
            if (ffocusedasset == 0)
                setbuttonimage(streetviewbtn, mapselectimages, 10);
            return;
        }
        if (ffocusedasset == 0)
            return;
        const auto it = gisassetlayerlist.find(factiveassetmaplayer);
        if (it == gisassetlayerlist.end() || !it->second)
            return;
        // Searches the layer's whole extent and not just the visible part, so an asset outside the
        // current view is found too. For asset 57 the query reads "assetid=57 and maptype=0".
        const auto found = it->second->findshapes(
            it->second->extent(), QStringLiteral("assetid=") + QString::number(ffocusedasset) + QStringLiteral(" and maptype=0"));
        if (found.empty())
            return;
        const auto p = found.front()->point(0, 0);
        OpenStreetview(p.x, p.y, std::uint16_t(found.front()->field(QStringLiteral("heading")).toInt()), 1, 0);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.streetviewbtnClick : ") + e.what());
    }
}

// The one way in for starting, changing and ending the following of an asset, with 0 for none. It
// keeps the button images, the paused state and the track info in line with the id. Setting the
// same id again does nothing, so a paused follow stays paused.
void Tmapframe::setfocusedasset(std::uint32_t assetid)
{
    try {
        if (assetid == ffocusedasset)
            return;
        // An asset can be focused before the page has reported anything, and the follow buttons
        // must answer from then on.
        bindwebsync();
        ffocusedasset = assetid;
        setbuttonimage(streetviewbtn, mapselectimages, (assetid != 0 || fstreetviewvisible) ? 9 : 10);
        setbuttonimage(cancelfollowbtn, mapselectimages, assetid != 0 ? 8 : 7);
        setbuttonimage(zoomtoassetbtn, mapselectimages, assetid != 0 ? 11 : 12);
        setfocusedassetpaused(false);
        trackinfoactivate();
        // Told only when following ends, not on a change from one asset to another, and after all
        // state is updated.
        if (assetid == 0 && ffollowassetstopped)
            ffollowassetstopped(this);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.setfocusedasset : ") + e.what());
    }
}

void Tmapframe::cancelfollowbtnClick(QObject* Sender)
{
    (void)Sender;
    if (ffocusedasset != 0)
        setfocusedasset(0);
}

void Tmapframe::pausefollowassetbtnClick(QObject* Sender)
{
    (void)Sender;
    if (ffocusedasset != 0)
        setfocusedassetpaused(!ffollowassetpaused);
}

void Tmapframe::zoomtoassetbtnClick(QObject* Sender)
{
    (void)Sender;
    if (factiveassetmaplayer != 0 && ffocusedasset != 0)
        zoomtomultimapasset(factiveassetmaplayer, ffocusedasset, 1000, 0, 0);
}

void Tmapframe::lockzoomlevelbtnClick(QObject* Sender)
{
    (void)Sender;
    setzoomlock(!fzoomlocked);
}

// ---------------------------------------------------------------- locations

void Tmapframe::zoomtolocation(const afloatpoint& location, double distance)
{
    try {
        const afloatpoint wh = calcrectdistance(fliveextents);
        // Never zooms out: if the wanted distance exceeds the longer side of the present view, or
        // the zoom is locked, the map is just moved to the location.
        if (fzoomlocked || distance > std::max(wh.x, wh.y)) {
            pantocenter(location);
            return;
        }
        // The fraction is cut off, the whole number halved and the result divided by 1000: a
        // distance of 1001.9 becomes 1001, then 500, and 0.5 is passed on.
        const afloatrect r = Distancerect(location, double(std::int64_t(distance) / 2) / 1000.0);
        showextents(r);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.zoomtolocation : ") + e.what());
    }
}

// Records the extents before asking a map to show them, so they are kept even if the engine is not
// ready. Without a pager the local map is taken as the one in use.
void Tmapframe::showextents(const afloatrect& r)
{
    setlivemapextents(false, r);
    if (!mappager || mappager->currentIndex() == mftgis) {
        if (gisengine && gisengine->factivated)
            gisengine->changeextents(r);
    } else if (ready(gm.get())) {
        gm->setmapextents(r.left, r.top, r.right, r.bottom, -1);
    }
}

void Tmapframe::centertolocation(const afloatpoint& location)
{
    try {
        if (gm)
            gm->pantocenter(location);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.centertolocation : ") + e.what());
    }
}

// ---------------------------------------------------------------- hand-overs from worker threads

void Tmapframe::threadedgmexecute(const QString& text)
{
    // Text handed over by a worker may arrive after shutdown has begun, hence the test of
    // fstopping. Unlike executegmcommand, this does not ask which page is current.
    try {
        if (!fstopping && gm)
            gm->executefunc(text);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.threadedgmexecute : ") + e.what());
    }
}

void Tmapframe::threadedsetextents(const QString& text)
{
    try {
        if (fstopping)
            return;
        double v[4];
        // Fewer than four fields or an unreadable number is logged with the text, and the map
        // stays where it is.
        if (!readnumbers(text, 4, v)) {
            writeerror(QStringLiteral("Tmapframe.procedure Tmapframe.threadedsetextents(sender : tobject); : ")
                       + QStringLiteral("not four numbers: ") + text);
            return;
        }
        // The fifth field is optional. "1,2,3,4,true" passes true, while "1,2,3,4" yields an empty
        // text here and so passes false; case and surrounding spaces do not matter.
        const QString keep = text.section(QLatin1Char(','), 4, 4).trimmed().toUpper();
        vo::debuglog::message(QStringLiteral("Threadextents ~") + text);
        setnewextents(setfloatrect(v[0], v[1], v[2], v[3]), keep == "TRUE" || keep == "T" || keep == "1", false);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.procedure Tmapframe.threadedsetextents(sender : tobject); : ") + e.what());
    }
}

void Tmapframe::threadedpantocenter(const QString& text)
{
    try {
        if (fstopping)
            return;
        double v[2];
        // The two numbers become the x and y of the point in that order; any further fields are
        // ignored.
        if (!readnumbers(text, 2, v)) {
            writeerror(QStringLiteral("Tmapframe.threadedpantocenter : not two numbers: ") + text);
            return;
        }
        pantocenter(afloatpoint{v[0], v[1]});
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.threadedpantocenter : ") + e.what());
    }
}
