// The live view's position block and its inline map: the position display
// shared with the asset cards drives the block; the map takes the row's first
// slot and follows the asset, and its functions are copied into the view menu.
#include "video/viewing/videolivefrme.h"

#include "data/dataservices.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/datafiles_assets.h"
#include "data/faultlog.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "data/options.h"
#include "foundation/GISFunc.h"
#include "foundation/strfunc.h"
#include "foundation/universal.h"
#include "gis/mapfrme.h"
#include "tracking/assetposdisplay.h"
#include "video/engine/videofunc_live.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QSlider>
#include <QToolButton>
#include <QTimer>

namespace {

// Marks each entry that addmenuproc makes, so that loadmapmenu can later tell the copies from the
// view menu's own items and take only those out.
constexpr int kmapmenutag = 101;

// A copy of the item (its caption, shortcut, visibility and name) that runs
// the original, with its sub-items copied the same way.
void addmenuproc(QMenu* into, QAction* from)
{
    if (from->isSeparator()) {
        into->addSeparator()->setProperty("tag", kmapmenutag);
        return;
    }
    QAction* copy = nullptr;
    // Depth is kept by recursion: the sub-menu is filled first, then its menuAction stands as the
    // copy and gets name, visibility and tag below like a plain item.
    if (QMenu* sub = from->menu()) {
        QMenu* subcopy = into->addMenu(from->text());
        subcopy->setObjectName(sub->objectName());
        for (QAction* a : sub->actions())
            addmenuproc(subcopy, a);
        copy = subcopy->menuAction();
    } else {
        copy = into->addAction(from->text());
        copy->setShortcut(from->shortcut());
        copy->setCheckable(from->isCheckable());
        copy->setChecked(from->isChecked());
        // With the original as the context object, Qt drops the connection when that action is
        // destroyed, so a copy that outlives its map runs nothing instead of reaching a freed
        // action.
        QObject::connect(copy, &QAction::triggered, from, [from] { from->trigger(); });
    }
    copy->setObjectName(from->objectName());
    copy->setVisible(from->isVisible());
    copy->setProperty("tag", kmapmenutag);
}

} // namespace

void Tvideoliveframe::setpaused(bool value)
{
    fpaused = value;
    try {
        if (wrkmapframe)
            wrkmapframe->setpaused(value);
    } catch (const std::exception& e) {
        fault(QStringLiteral("setpaused"), &e);
    }
}

void Tvideoliveframe::positionchanged(const auipositionrecord& r)
{
    guarded("populatepositioninfo", [&] {
        // The recorder's link as the position reports it reaches every panel.
        if (holdvideodevice != 0 && r.videoconnected != 0)
            for (Tvideoframe* v : videos())
                v->setvideoconnectstate(1);
        // So does its video server's address: a server that came back
        // elsewhere is followed by the panels' next starts and by the
        // streams that run now.
        if (holdvideodevice != 0 && r.videovalid && !r.videoserver.isEmpty() && r.videoport != 0) {
            // An empty address or a port of 0 does not get here, so an incomplete position record
            // leaves the known server in place.
            for (Tvideoframe* v : videos()) {
                v->fhost = r.videoserver;
                v->fportno = r.videoport;
            }
            if (livevideomanager)
                livevideomanager->movestreams(fassetid, r.videoserver, r.videoport);
        }
        if (wrkmapframe) {
            const astatusresultrecord status = extractstatusvalues(r.status, true, false);
            // Layer and asset are the pair startmap gave to addmultimapasset, so the existing
            // marker is moved. Longitude comes first in the point, and colour and symbol are
            // worked out again from the status each time.
            wrkmapframe->movemultimapasset(identity, fassetid, false, afloatpoint{r.longitude, r.latitude},
                                           std::uint16_t(r.heading), std::uint32_t(status.activecolour),
                                           std::uint8_t(getmapstatussymbol(r.status, r.posdate)), QString(), 0);
        }
    });
}

void Tvideoliveframe::mapdisplaybtnClick()
{
    if (stopping)
        return;
    // Goes into the log text: 0 is the path that takes the map away, 1 the path that builds it.
    int step = 0;
    try {
        if (wrkmapframe) {
            // The map frame is its slot's item: it leaves the row with it.
            removemap();
            relayout();
        } else {
            step = 1;
            startmap();
        }
        // Read back from the pointer and not assumed from the path taken: removemap logs its own
        // faults and may leave the map in place, and then the option is stored as shown.
        const bool shown = wrkmapframe != nullptr;
        options().saveparameter(QStringLiteral("LiveVideoMap"), bool2txt(shown));
        options().LiveVideoMapDisplay = shown;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tvideoliveframe.mapdisplaybtnClick [") + QString::number(step) +
                      QStringLiteral("] : ") + QString::fromUtf8(e.what()),
                  &e);
    }
}

// The marker is put on the layer named by identity, so the layer is added first; zoom and focus
// name the marker, so they follow it. An exception that leaves this method skips the saving of the
// option in mapdisplaybtnClick.
void Tvideoliveframe::startmap()
{
    wrkmapframe = new Tmapframe(videolist, true);
    wrkmapframe->setObjectName(QStringLiteral("MF") + QStringLiteral("%1").arg(identity, 8, 16, QLatin1Char('0')).toUpper());
    insertitem(0, wrkmapframe);
    fitems.first().video = nullptr;
    const QList<QWidget*> hidden{wrkmapframe->zoomtoallbtn, wrkmapframe->clustervisiblebtn,
                                 wrkmapframe->cancelfollowbtn, wrkmapframe->mapzoombar,
                                 wrkmapframe->areapanel,  wrkmapframe->trackinfobtn,
                                 wrkmapframe->sbpanel};
    for (QWidget* w : hidden)
        if (w)
            w->hide();
    wrkmapframe->setassetlabelvisible(false);
    // The callback is kept by the map and checks that the view still exists; if it is gone, the
    // request's owner stays as it was.
    QPointer<Tvideoliveframe> self(this);
    wrkmapframe->fassetinforeqfunc = [self](std::uint32_t, Tmapframe::aassetrequestowner& owner) {
        if (self)
            self->getassetownerinfo(owner.ownertype, owner.ownerid);
    };
    wrkmapframe->setcoordformat(cfdegree);
    wrkmapframe->setsimplemap(true);
    wrkmapframe->setclusterflag(false);
    wrkmapframe->addmultiassetassetlayer(identity);
    wrkmapframe->setassetmaplayer(identity);
    // The search object comes from the engine and goes back to it: removemap hands it to
    // deletesearchobject. Without a registered engine the map runs without one.
    if (adatamapengine* engine = registeredmapengine())
        wrkmapframe->fdescposobject = engine->createsearchobject();
    const aoptionsobj& o = options();
    if (wrkmapframe->poiactivemenu)
        wrkmapframe->poiactivemenu->setChecked(o.mappoiactive);
    if (wrkmapframe->aoiactivemenu)
        wrkmapframe->aoiactivemenu->setChecked(o.mapaoiactive);
    wrkmapframe->setstartmaptype(o.mapdefaultmaptype);

    // Without a valid fix the marker goes to longitude 200, which no map shows.
    auipositionrecord r;
    if (datasystem && datasystem->AssetTableManager)
        r = datasystem->AssetTableManager->getassetposition(fassetid);
    // Both flags have to be set. A record with only one is treated as no fix, and the marker then
    // gets the colour 0xFFFFFF, the symbol for an empty status and heading 0.
    const bool valid = r.posvalid && r.posrecordvalid;
    const afloatpoint point = valid ? afloatpoint{r.longitude, r.latitude} : afloatpoint{200, 0};
    const std::uint32_t colour = valid ? std::uint32_t(extractstatusvalues(r.status, true, false).activecolour) : 0xFFFFFFu;
    const auto symbol = valid ? std::uint8_t(getmapstatussymbol(r.status, r.posdate))
                              : std::uint8_t(getmapstatussymbol(QString(), 0));
    const QString label = o.hidemapassetname ? QStringLiteral("Velmora Video") : QString();
    wrkmapframe->addmultimapasset(identity, acvehicle, fassetid, point, std::uint16_t(valid ? r.heading : 0),
                                  RTrim(assetname->text()), label, symbol, asdefault, colour, 0);
    wrkmapframe->zoomtomultimapasset(identity, fassetid, 2000, 0, 0);
    wrkmapframe->setfocusedasset(fassetid);
    wrkmapframe->DelayedStartTrigger();
    // A fault in the menu is caught here on its own, so the map stays, its deferred OnShow is
    // still set up and mapdisplaybtnClick still saves it as shown.
    try {
        loadmapmenu();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tvideoliveframe.mapdisplaybtnClick loadmapmenu : ") + QString::fromUtf8(e.what()), &e);
    }
    QPointer<Tmapframe> map(wrkmapframe);
    later([map] {
        if (map)
            map->OnShow();
    });
}

void Tvideoliveframe::loadmapmenu()
{
    if (!wrkmapframe || fmenumap == wrkmapframe)
        return;
    // Items of an earlier map act on a map that is gone.
    for (QAction* a : MapMenu->actions())
        if (a->property("tag").toInt() == kmapmenutag || a->objectName() == QLatin1String("streetviewmenu")) {
            MapMenu->removeAction(a);
            // A copied sub-menu owns its action: freeing the menu frees both.
            if (QMenu* sub = a->menu(); sub && sub->parent() == MapMenu)
                sub->deleteLater();
            else
                a->deleteLater();
        }
    // Run before the copying, because the copies take captions, visibility and check marks as they
    // stand at that moment.
    wrkmapframe->gefunctionpopupPopup(wrkmapframe);
    if (wrkmapframe->gefunctionpopup)
        for (QAction* a : wrkmapframe->gefunctionpopup->actions())
            addmenuproc(MapMenu, a);
    QAction* street = MapMenu->addAction(QStringLiteral("StreetView"));
    street->setObjectName(QStringLiteral("streetviewmenu"));
    connect(street, &QAction::triggered, this, [this] { OpenStreetview1Click(); });
    fmenumap = wrkmapframe;
}

// The search object goes back to the engine, the map is told to close, its slot leaves fitems, and
// only then is the frame deleted, so that no slot is left with a freed pointer. Laying the row out
// again is left to the caller.
void Tvideoliveframe::removemap()
{
    try {
        if (wrkmapframe) {
            if (ttatukmapsearchobject* search = wrkmapframe->fdescposobject) {
                // Cleared before the engine frees the object, so the frame does not hold a freed
                // one, and a second removemap after a fault does not free it twice.
                wrkmapframe->fdescposobject = nullptr;
                if (adatamapengine* engine = registeredmapengine())
                    engine->deletesearchobject(search);
            }
            wrkmapframe->OnClose();
            for (int n = 0; n < fitems.size(); ++n)
                if (fitems[n].item == wrkmapframe) {
                    fitems.removeAt(n);
                    break;
                }
            delete wrkmapframe;
        }
        wrkmapframe = nullptr;
    } catch (const std::exception& e) {
        fault(QStringLiteral("removemap"), &e);
    }
}

void Tvideoliveframe::zoomtobtnClick()
{
    guarded("zoomtobtnClick", [this] {
        if (wrkmapframe)
            wrkmapframe->zoomtomultimapasset(identity, fassetid, 2000, 0, 0);
    });
}

void Tvideoliveframe::OpenStreetview1Click()
{
    guarded("OpenStreetview1Click", [this] {
        if (!wrkmapframe)
            return;
        if (wrkmapframe->fstreetviewvisible) {
            wrkmapframe->CloseStreetView();
            return;
        }
        // The position comes from the caption panel, not from the map's marker; as long as the
        // panel has none, the click opens nothing.
        if (maincaptionpanel->haslastposition())
            wrkmapframe->OpenStreetview(maincaptionpanel->lastlongitude(), maincaptionpanel->lastlatitude(), 0, 1, 0);
    });
}

void Tvideoliveframe::getassetownerinfo(std::uint8_t& ownertype, std::uint32_t& ownerid) const
{
    // While the view is stopping, type 0 is given in place of the stored owner type; the id is
    // still filled in.
    ownertype = stopping ? 0 : frequestownertype;
    ownerid = frequestownerid;
}
