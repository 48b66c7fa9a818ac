// The live tracking map panel: what other panels ask of its map, the saved map
// defaults, floating, the filters set from outside and the hand-over to the
// editor of points and areas.

#include "tracking/maptrackfrme.h"

#include "data/options.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "gis/mapfrme.h"
#include "gis/tatukgisfunc_search.h"
#include "shell/floatingfrm.h"
#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"

#include <QAction>
#include <QDockWidget>
#include <QLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// Holds the one factory shared by every panel in the program. As a static inside the function it
// is built on the first call, so a registration made while other statics are still being
// initialised finds it ready. Until registermapeditfactory runs it is empty, and seteditmap tests
// for that.
amapeditfactory& editfactory()
{
    static amapeditfactory factory;
    return factory;
}

// A user parameter for the server: P-1 the parameter's number, P-2 its elements.
void senduserparameter(int number, const QString& elements)
{
    // With no main form services the parameter is dropped without a message. The callers save to
    // the local options before they get here, so that copy does not depend on this send.
    if (amainformservices* m = mainformservices())
        m->sendnotifymessage(ccfuncrequest, QStringLiteral("USERPARAMDATA"),
                             buildxmlstr({QString::number(number), elements}, QStringLiteral("P")));
}

// The general floating-point form, with "." whatever the locale.
QString floattext(double v) { return QString::number(v, 'g', 15); }

} // namespace

// Replaces any factory registered earlier. A panel that has already built its editor keeps it,
// since seteditmap asks for the factory only while editmapframe is null.
void registermapeditfactory(amapeditfactory factory) { editfactory() = std::move(factory); }

// ---------------------------------------------------------------- forwarded map operations

// One forwarded operation: its faults are logged; guarded ones do nothing
// once destruction has begun.
template <typename F>
void Tmaptrackframe::forward(const char* operation, bool guarded, F&& call)
{
    // A missing map makes any operation do nothing, guarded or not. An unguarded one still runs
    // during destruction for as long as wrkmapframe is set.
    if ((guarded && fstopping) || !wrkmapframe)
        return;
    try {
        // The call runs here, before forward returns. That is why the lambdas below may capture
        // their arguments by reference; if this were ever queued for later they would need copies.
        call(*wrkmapframe);
    } catch (const std::exception& e) {
        // The operation's name goes into the log entry, so the text given to forward has to follow
        // the method when it is renamed. Only exceptions derived from std::exception stop here.
        fault(QLatin1String(operation), &e);
    }
}

void Tmaptrackframe::setactivetripfile(const QString& fileid)
{
    forward("setactivetripfile", false, [&](Tmapframe& m) { m.setactivetripfile(fileid); });
}

void Tmaptrackframe::clearactivetripfile(const QString& fileid)
{
    // Only the caller's own file: another panel's active file stays.
    forward("clearactivetripfile", false, [&](Tmapframe& m) {
        // With file A active, a call for B changes nothing, while a call for A sets the empty id
        // through the same setter that activates a file.
        if (m.factivetripsfile == fileid)
            m.setactivetripfile(QString());
    });
}

void Tmaptrackframe::addtripslayer(const QString& layerid, const QString& layerfile, std::uint32_t passetid)
{
    forward("addtripslayer", false, [&](Tmapframe& m) { m.addtripslayer(layerid, layerfile, passetid); });
}

void Tmaptrackframe::removetriplayer(const QString& layerid)
{
    forward("removetriplayer", false, [&](Tmapframe& m) { m.removetriplayer(layerid); });
}

void Tmaptrackframe::addtripparkedrecord(const QString& layerid, std::uint32_t parkeduid, const afloatpoint& location)
{
    forward("addtripparkedrecord", false, [&](Tmapframe& m) { m.addtripparkedrecord(layerid, parkeduid, location); });
}

void Tmaptrackframe::resettripparkedrecord(const QString& layerid)
{
    forward("resettripparkedrecord", false, [&](Tmapframe& m) { m.resettripparkedrecord(layerid); });
}

void Tmaptrackframe::addvisibletrip(const QString& layerid, std::int32_t tripuid, const QString& searchtxt,
                                    const afloatpoint& startpos, const afloatpoint& endpos, std::uint32_t tripcolor,
                                    double tripopacity, std::int32_t tripwidth)
{
    forward("addvisibletrip", true, [&](Tmapframe& m) {
        m.addvisibletrip(layerid, tripuid, searchtxt, startpos, endpos, tripcolor, tripopacity, tripwidth);
    });
}

// Takes out the one trip named by layer and trip uid; removevisibletrips needs only the layer.
void Tmaptrackframe::removevisibletrip(const QString& layerid, std::int32_t tripuid)
{
    forward("removevisibletrip", true, [&](Tmapframe& m) { m.removevisibletrip(layerid, tripuid); });
}

void Tmaptrackframe::removevisibletrips(const QString& layerid)
{
    forward("removevisibletrips", true, [&](Tmapframe& m) { m.removevisibletrips(layerid); });
}

void Tmaptrackframe::addtripstoppedobjecttrip(const QString& layerid, std::int32_t tripuid, std::uint32_t starttime,
                                              const afloatpoint& location)
{
    forward("addtripstoppedobjecttrip", true,
            [&](Tmapframe& m) { m.addtripstoppedobjecttrip(layerid, tripuid, starttime, location); });
}

// A stop is named by layer, trip and start time together, so the caller must pass the same three
// values it gave to addtripstoppedobjecttrip.
void Tmaptrackframe::removetripstoppedobject(const QString& layerid, std::int32_t tripuid, std::uint32_t starttime)
{
    forward("removetripstoppedobject", true,
            [&](Tmapframe& m) { m.removetripstoppedobject(layerid, tripuid, starttime); });
}

void Tmaptrackframe::removetripstopobjects(const QString& layerid)
{
    forward("removetripstopobjects", true, [&](Tmapframe& m) { m.removetripstopobjects(layerid); });
}

void Tmaptrackframe::setfocusedtrip(const QString& layerid, std::int32_t tripuid)
{
    forward("setfocusedtrip", false, [&](Tmapframe& m) { m.setfocusedtrip(layerid, tripuid); });
}

void Tmaptrackframe::setsingletrip(const QString& layerid, std::int32_t tripuid)
{
    forward("setsingletrip", false, [&](Tmapframe& m) { m.setsingletrip(layerid, tripuid); });
}

void Tmaptrackframe::movetripmarker(const QString& layerid, const afloatpoint& geopos, std::uint16_t vheading,
                                    std::uint32_t statuscolor, aassetstatusclass vsymbolid)
{
    forward("movetripmarker", false,
            [&](Tmapframe& m) { m.movetripmarker(layerid, geopos, vheading, statuscolor, vsymbolid); });
}

void Tmaptrackframe::cleartripmarker(const QString& layerid)
{
    forward("cleartripmarker", false, [&](Tmapframe& m) { m.cleartripmarker(layerid); });
}

void Tmaptrackframe::addreplayassetobject(areplayassettype replaytype, std::uint32_t passetid, std::int32_t ptripUID,
                                          bool pshowlabel, const QString& plabeltext,
                                          const apositionrecord& positiondata)
{
    forward("addreplayassetobject", true, [&](Tmapframe& m) {
        m.addreplayassetobject(replaytype, passetid, ptripUID, pshowlabel, plabeltext, positiondata);
    });
}

void Tmaptrackframe::setclusterflag(bool value)
{
    forward("setclusterflag", false, [&](Tmapframe& m) { m.setclusterflag(value); });
}

// Takes the frame from Map() and does not go through forward, so an exception thrown here reaches
// the caller and is not logged by this panel.
void Tmaptrackframe::replaypositionreceived(areplayassettype ppositiontype, std::uint32_t passetid,
                                            const QString& posrecord)
{
    // The map frame hands the position to the main thread itself.
    if (Tmapframe* m = Map())
        m->replaypositionreceived(ppositiontype, passetid, posrecord);
}

void Tmaptrackframe::deletereplayassetobject(areplayassettype replaytype, std::uint32_t passetid)
{
    forward("deletereplayassetobject", true, [&](Tmapframe& m) { m.deletereplayassetobject(replaytype, passetid); });
}

void Tmaptrackframe::zoomtotrip(std::int32_t tripno)
{
    // The second argument is fixed to false here; callers of the panel cannot choose it.
    forward("zoomtotrip", false, [&](Tmapframe& m) { m.zoomtotrip(tripno, false); });
}

void Tmaptrackframe::zoomtotriplayerextents()
{
    forward("zoomtotriplayerextents", false, [](Tmapframe& m) { m.zoomtotriplayerextents(); });
}

void Tmaptrackframe::triggerassetroute(std::uint32_t assetid, const QString& name)
{
    forward("triggerassetroute", false, [&](Tmapframe& m) { m.triggerassetroute(assetid, name); });
}

void Tmaptrackframe::exportpolylinestofile(const QString& exportname)
{
    forward("exportpolylinestofile", true, [&](Tmapframe& m) { m.exportpolylinestofile(exportname); });
}

// ---------------------------------------------------------------- filters

void Tmaptrackframe::setorgids(const QString& vorgids)
{
    // The search object and the map are told separately, and either may be absent. Both calls
    // share one try, so a throw from the first is logged and the second is not made. The three
    // client filter methods below work the same way, but tell the map first.
    try {
        if (ttatukmapsearchobject* search = searchobject())
            search->setorgids(vorgids);
        if (wrkmapframe)
            wrkmapframe->setorgids(vorgids);
    } catch (const std::exception& e) {
        fault(QStringLiteral("setorgids"), &e);
    }
}

void Tmaptrackframe::addclientfilters(std::uint32_t vorgid, const QString& vvpfilters, bool increment)
{
    try {
        if (wrkmapframe)
            wrkmapframe->addclientfilters(vorgid, vvpfilters, increment);
        if (ttatukmapsearchobject* search = searchobject())
            search->addclientfilters(vorgid, vvpfilters, increment);
    } catch (const std::exception& e) {
        fault(QStringLiteral("addclientfilters"), &e);
    }
}

void Tmaptrackframe::delclientfilters(std::uint32_t vorgid, const QString& vvpfilters)
{
    try {
        if (wrkmapframe)
            wrkmapframe->delclientfilters(vorgid, vvpfilters);
        if (ttatukmapsearchobject* search = searchobject())
            search->delclientfilters(vorgid, vvpfilters);
    } catch (const std::exception& e) {
        fault(QStringLiteral("delclientfilters"), &e);
    }
}

void Tmaptrackframe::clearclientfilters()
{
    try {
        if (wrkmapframe)
            wrkmapframe->clearclientfilters();
        if (ttatukmapsearchobject* search = searchobject())
            search->clearclientfilters();
    } catch (const std::exception& e) {
        fault(QStringLiteral("clearclientfilters"), &e);
    }
}

// ---------------------------------------------------------------- pause

bool Tmaptrackframe::getpaused() const
{
    // No map counts as not paused, and so does a map that throws; the exception is swallowed
    // without a log entry.
    try {
        return wrkmapframe && wrkmapframe->getpaused();
    } catch (const std::exception&) {
        return false;
    }
}

void Tmaptrackframe::setpaused(bool value)
{
    try {
        // The map is told only when the state really changes, so a repeated call with the same
        // value has no effect on it.
        if (wrkmapframe && wrkmapframe->getpaused() != value)
            wrkmapframe->setpaused(value);
    } catch (const std::exception& e) {
        fault(QStringLiteral("setpaused"), &e);
    }
}

void Tmaptrackframe::setshowclusters(bool value)
{
    // Reaches the same map call as setclusterflag, but guarded, so it does nothing once
    // destruction has begun.
    forward("setshowclusters", true, [value](Tmapframe& m) { m.setclusterflag(value); });
}

bool Tmaptrackframe::GMMapIsActivated() const
{
    try {
        // fstopping is tested first, so a map that is being torn down is not asked. MapIsReady
        // follows the same order.
        return !fstopping && wrkmapframe && wrkmapframe->getgmmapactivated();
    } catch (const std::exception&) {
        return false;
    }
}

bool Tmaptrackframe::MapIsReady() const
{
    try {
        return !fstopping && wrkmapframe && wrkmapframe->getgmmapready();
    } catch (const std::exception&) {
        return false;
    }
}

// Unlike the two queries above, this does not look at fstopping and reads a plain field of the
// map.
bool Tmaptrackframe::PrimaryMap() const { return wrkmapframe && wrkmapframe->fprimarymap; }

// ---------------------------------------------------------------- floating

void Tmaptrackframe::setcanfloat(bool value)
{
    (void)value;
    // The callback holds a bare pointer to this panel, so the map must not call it after the panel
    // is gone. The object the map passes is ignored, because activatefloatmap finds the dock by
    // itself.
    if (wrkmapframe)
        wrkmapframe->setfloatmapproc([this](QObject*) { activatefloatmap(); });
}

void Tmaptrackframe::setfloatingform(bool value)
{
    // Floating is not kept as a flag of its own: it means that ffloatingform holds a window. A
    // call that asks for the present state returns before the map's callback is touched.
    const bool floating = !ffloatingform.isNull();
    if (value == floating || !wrkmapframe)
        return;
    // window() gives the top-level window at this moment, so the panel must already sit in its
    // floating form when this is called with true.
    ffloatingform = value ? window() : nullptr;
    // The callback is emptied in both directions. After a return from floating, the map gets one
    // again only through setcanfloat.
    wrkmapframe->setfloatmapproc({});
}

void Tmaptrackframe::activatefloatmap()
{
    // A panel that already floats ignores the request, so it is not handed to the launcher twice.
    if (fstopping || ffloatingform)
        return;
    try {
        QDockWidget* dock = nullptr;
        // Climbs the parents and stops at the nearest dock widget. If the panel sits in none, dock
        // stays null and there is nothing to close below.
        for (QWidget* w = parentWidget(); w && !dock; w = w->parentWidget())
            dock = qobject_cast<QDockWidget*>(w);
        // The hand-over comes before the close. If the launcher throws, control jumps to the catch
        // and the dock stays open with the panel.
        if (amainformlaunchers* l = mainformlaunchers())
            l->floatmappanel(dock, panelcaption(), this);
        if (dock)
            dock->close();
    } catch (const std::exception& e) {
        fault(QStringLiteral("activatefloatmap"), &e);
    }
}

// ---------------------------------------------------------------- saved defaults

void Tmaptrackframe::SaveasDefaultMapExtents1Click()
{
    if (!wrkmapframe)
        return;
    // A copy is taken once, so the local options and the server get the same rectangle even if the
    // map moves in between.
    const afloatrect r = wrkmapframe->fliveextents;
    // Saving locally and sending to the server fail on their own.
    try {
        options().mapdefaultextents = r;
        options().save(QStringLiteral("mapextent"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("SaveasDefaultMapExtents1Click"), &e);
    }
    try {
        // Each addxmltag call takes the text built so far and returns it with one more element.
        // floattext keeps up to 15 significant digits and may switch to an exponent: 151.25
        // becomes "151.25", but 0.00001 becomes "1e-05", so whoever reads these elements has to
        // accept both forms.
        QString extents = addxmltag(QString(), QStringLiteral("left"), floattext(r.left));
        extents = addxmltag(extents, QStringLiteral("top"), floattext(r.top));
        extents = addxmltag(extents, QStringLiteral("right"), floattext(r.right));
        extents = addxmltag(extents, QStringLiteral("bottom"), floattext(r.bottom));
        // Parameter 8 carries the extents, while SaveasDefaultMapType1Click uses 7 for its
        // elements. The two numbers must stay different and agree with the receiver.
        senduserparameter(8, extents);
    } catch (const std::exception& e) {
        fault(QStringLiteral("SaveasDefaultMapExtents1Click"), &e);
    }
}

void Tmaptrackframe::SaveasDefaultMapType1Click()
{
    if (!wrkmapframe)
        return;
    const std::uint8_t type = wrkmapframe->getactivemaptype();
    // The state comes from the check mark of the menu entry. An entry that does not exist counts
    // as off, and the same holds for the areas below.
    const bool poi = wrkmapframe->poiactivemenu && wrkmapframe->poiactivemenu->isChecked();
    const bool aoi = wrkmapframe->aoiactivemenu && wrkmapframe->aoiactivemenu->isChecked();
    try {
        aoptionsobj& o = options();
        o.mapdefaultmaptype = type;
        o.mappoiactive = poi;
        o.mapaoiactive = aoi;
        o.save(QStringLiteral("mapsetup"));
    } catch (const std::exception& e) {
        fault(QStringLiteral("SaveasDefaultMapType1Click"), &e);
    }
    try {
        // The type is an 8-bit unsigned value, which is promoted to int here, so 3 is sent as the
        // digit "3" and not as a character code.
        QString elements = addxmltag(QString(), QStringLiteral("type"), QString::number(type));
        elements = addxmltag(elements, QStringLiteral("poi"), bool2txt(poi));
        elements = addxmltag(elements, QStringLiteral("aoi"), bool2txt(aoi));
        senduserparameter(7, elements);
    } catch (const std::exception& e) {
        fault(QStringLiteral("SaveasDefaultMapType1Click"), &e);
    }
}

void Tmaptrackframe::buildmapfunctions()
{
    // wrkmapframe is used below without a test, so the map frame must exist before this is called.
    // The menu belongs to the panel, and each call makes a new one.
    mapfunctions = new QMenu(this);
    mapfunctions->addAction(QStringLiteral("Save as Default Map Type"), this, [this] { SaveasDefaultMapType1Click(); });
    mapfunctions->addAction(QStringLiteral("Save as Default Map Extents"), this,
                            [this] { SaveasDefaultMapExtents1Click(); });
    wrkmapframe->addtofunctiopopup(mapfunctions);
}

// ---------------------------------------------------------------- edit hand-over

bool Tmaptrackframe::checkifmapcanclose()
{
    // Without an editor there is nothing to ask, so the map may close. An editor that throws also
    // gives true after the log entry, so its fault cannot keep the panel open.
    if (!editmapframe)
        return true;
    try {
        return editmapframe->checkifcanclose();
    } catch (const std::exception& e) {
        fault(QStringLiteral("checkifmapcanclose"), &e);
        return true;
    }
}

void Tmaptrackframe::addPOI(double lng, double lat)
{
    // The editor is not created here: until seteditmap has built one, the request is dropped.
    if (fstopping || !editmapframe)
        return;
    try {
        // Brings the panel into view before the point is added: a floating panel through its
        // window, a docked one by selecting its page.
        if (QWidget* f = ffloatingform.data())
            f->activateWindow();
        else
            selectdockpage();
        editmapframe->addPOI(lng, lat);
    } catch (const std::exception& e) {
        fault(QStringLiteral("addPOI"), &e);
    }
}

void Tmaptrackframe::movemapframe(QWidget* into)
{
    // The earlier state is remembered and put back at the end, so a map that was already paused
    // before the move stays paused after it.
    const bool paused = wrkmapframe->getpaused();
    wrkmapframe->setpaused(true);
    try {
        if (QLayout* old = wrkmapframe->parentWidget() ? wrkmapframe->parentWidget()->layout() : nullptr)
            old->removeWidget(wrkmapframe);
        // In Qt, setParent hides the widget even if it was visible. Without the show() below the
        // map would stay invisible in its new place.
        wrkmapframe->setParent(into);
        // A target without a layout gets one with no margins, so the map fills it. Later moves
        // into the same target find that layout and reuse it.
        if (!into->layout()) {
            auto* l = new QVBoxLayout(into);
            l->setContentsMargins(0, 0, 0, 0);
        }
        into->layout()->addWidget(wrkmapframe);
        wrkmapframe->show();
    } catch (const std::exception& e) {
        fault(QStringLiteral("seteditmap move map"), &e);
    }
    // Unpaused whatever happened.
    wrkmapframe->setpaused(paused);
}

void Tmaptrackframe::seteditmap(bool on)
{
    // A request for the present mode ends here, so neither the map is moved nor the data loaded
    // twice.
    if (fstopping || on == feditmap || !wrkmapframe)
        return;
    try {
        if (on) {
            if (!editmapframe) {
                // An empty factory, or one that returns null, leaves feditmap false, so a later
                // call may try again.
                const amapeditfactory& make = editfactory();
                if (!make)
                    return; // no editor in this program
                editmapframe = make(this);
                if (!editmapframe)
                    return;
                QWidget* w = editmapframe->widget();
                // The name is MEF plus the panel id as eight upper-case hex digits: id 300 is 12c,
                // then 12C, and gives MEF0000012C.
                w->setObjectName(QStringLiteral("MEF") + QString::number(fpanelid, 16).toUpper().rightJustified(8, '0'));
                layout()->addWidget(w);
                // Runs once, when the editor is built, with the agent and organisation ids of that
                // moment. The editor works on this panel's own map frame and gets no second one.
                editmapframe->setup(feditagentid, feditorgid, wrkmapframe);
            }
            // Set before the steps that may throw. If one of them fails, the panel already counts
            // as editing, so seteditmap(false) is not turned away and can bring the map back.
            feditmap = true;
            updatemaporgids();
            movemapframe(editmapframe->mappanel());
            editmapframe->widget()->show();
            wrkmapframe->fpaoizoomlevel = 4;
            // Runs on every switch into edit mode, also when the editor was kept from an earlier
            // one.
            editmapframe->triggerdataload();
        } else {
            feditmap = false;
            // The map leaves the editor's panel before the editor is hidden; as its child it would
            // be hidden too. The editor itself is kept for the next switch.
            movemapframe(this);
            if (editmapframe)
                editmapframe->widget()->hide();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("seteditmap"), &e);
    }
}
