// Trips, stops and replay on the map frame: the trip layer registry, the trip
// position marker, the trip step of the full object sync, the replayed assets
// with the positions arriving from a video stream, and the export of trip lines.

#include "gis/mapfrme.h"

#include "data/globals.h"
#include "foundation/universal.h"
#include "gis/mapfrme_markers_sync.h"
#include "gis/mapfrme_objects.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/shapefilelayer.h"
#include "webmap/googlemapfunc.h"

#include <QFile>
#include <QFileInfo>
#include <QStackedWidget>

#include <mutex>
#include <stdexcept>

using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;

namespace {

// Zero-padding keeps the hex part of each key at eight digits: 255 becomes "000000FF".
QString hex8(std::uint32_t v) { return QString::number(v, 16).toUpper().rightJustified(8, QLatin1Char('0')); }

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The comparison is exact, with no tolerance. The follow code uses it to ask whether movemap_ex
// and keepworldextents left the live extents as they were, so the smallest shift counts as a move.
bool sameedges(const afloatrect& a, const afloatrect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// "addmovetripposmarker(" with the marker of the layer record.
QString tripposmarkercommand(const atriplayermanagerecord& r)
{
    // The label colour fills three of the arguments below, while the marker's own colour goes in
    // once as quoted text. The order of the arguments is fixed by the script function on the page,
    // longitude before latitude.
    const QString font = gmlabelcolour(r.tripmarkercolor);
    return QStringLiteral("addmovetripposmarker(") + gmnum(r.tripmarkerlonglat.x) + QLatin1Char(',')
           + gmnum(r.tripmarkerlonglat.y) + QLatin1Char(',') + QString::number(int(r.tripmarkersymbol))
           + QLatin1Char(',') + QString::number(r.tripmarkerheading) + QLatin1Char(',') + font + QLatin1Char(',')
           + gmtext(gmcolour(r.tripmarkercolor)) + QLatin1Char(',') + font + QLatin1Char(',') + font
           + QLatin1Char(')');
}

// The trip position marker and the replayed assets share this margin, so both follow a moving
// point by the same rule.
const TRect followmargin{25, 25, 25, 25};

} // namespace

// Runs change on the layer's record; nothing while stopping or without a
// record, and a failure goes to the fault log under the operation's name.
template <typename F>
static void withtriplayer(Tmapframe& frame, const char* operation, const QString& layerid, F&& change)
{
    if (frame.fstopping)
        return;
    try {
        // The lookup uses find and not the index operator, so a call for an unknown layer id does
        // not create an empty record.
        const auto rec = frame.ftriplayermanager.find(layerid);
        if (rec != frame.ftriplayermanager.end()) {
            change(rec->second);
            // This runs after each change that returns normally, even one that left the record as
            // it was, because a return inside the callback only leaves the callback. A change that
            // throws skips it.
            frame.gistripschanged();
        }
    } catch (const std::exception& e) {
        frame.writeerror(QStringLiteral("Tmapframe.") + QLatin1String(operation) + QStringLiteral(" : ") + what(e));
    }
}

// Trip 7 of layer "A" gets the key "A_7". The key finds one trip; removal of a whole layer
// compares the tableref stored in the record and does not take the key apart.
QString tripkey(const QString& layerid, std::int32_t tripuid)
{
    return layerid + QLatin1Char('_') + QString::number(tripuid);
}

// The start time tells the stops of one trip apart: trip 7 of layer "A" with start time 255 gives
// "A_7_000000FF". Adding and removing a stop must therefore pass the same start time.
QString tripstopkey(const QString& layerid, std::int32_t tripuid, std::uint32_t starttime)
{
    return tripkey(layerid, tripuid) + QLatin1Char('_') + hex8(starttime);
}

// The kind is part of the key, so a position only finds an asset that was added under the same
// kind. The same string also names the asset's marker in the page command.
QString replaykey(std::uint32_t assetid, areplayassettype kind)
{
    return hex8(assetid) + QLatin1Char('_') + QString::number(static_cast<int>(kind));
}

// ---------------------------------------------------------------- export

void exportpolylinetofile(tmaplayer* wrklayer, const QString& searchtxt, const QString& exportname)
{
    // Without a layer the function leaves before the file is opened, so no empty file is created.
    if (!wrklayer)
        return;
    QFile f(exportname);
    // Append matters because exportpolylinestofile calls this once for each trip with the same
    // name; truncating would keep only the last trip. It also means that exporting again to an
    // existing file adds to what is there.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error(("cannot open " + exportname + ": " + f.errorString()).toStdString());
    QString text;
    // findshapes hands out pointers to shapes that belong to the layer, so the lock is held until
    // their points have been turned into text.
    std::lock_guard g(wrklayer->mutex());
    // Searching the layer's whole extent leaves the search text as the only thing that selects
    // shapes.
    for (const tmapshape* s : wrklayer->findshapes(wrklayer->extent(), searchtxt)) {
        // Each point becomes one record ended by a carriage return: (1.5, 2) gives
        // "1.50000000,2.00000000,0" and the return. Parts and shapes follow each other with no
        // separator between them.
        for (const auto& part : s->parts())
            for (const auto& p : part)
                text += QString::number(p.x, 'f', 8) + QLatin1Char(',') + QString::number(p.y, 'f', 8)
                        + QStringLiteral(",0\r");
    }
    const QByteArray bytes = vo::codepage::toBytes(text);
    // A short write is raised as an error here, and exportpolylinestofile catches and logs it.
    if (f.write(bytes) != bytes.size())
        throw std::runtime_error(("cannot write " + exportname + ": " + f.errorString()).toStdString());
}

// Writes the trips of the active trip file one after the other. The visible flag and single trip
// mode are not looked at. The first failure ends the loop, and the trips written before it stay in
// the file.
void Tmapframe::exportpolylinestofile(const QString& exportname)
{
    try {
        if (factivetripsfile.isEmpty() || ftripslist.empty())
            return;
        const auto layer = ftriplayers.find(factivetripsfile);
        if (layer == ftriplayers.end() || !layer->second)
            return;
        for (const auto& [key, trip] : ftripslist)
            if (trip.tableref == factivetripsfile)
                exportpolylinetofile(layer->second.get(), trip.seachtext, exportname);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("exportpolylinestofile : ") + what(e));
    }
}

// ---------------------------------------------------------------- trip layers

void Tmapframe::addtripslayer(const QString& layerid, const QString& layerfile, std::uint32_t passetid)
{
    // Once the frame is stopping, the trip records are left as they are; the other methods that
    // change them make the same test.
    if (fstopping)
        return;
    try {
        // The record starts from its defaults, so registering a layer id again drops the parked,
        // focused, single trip and marker state it had.
        atriplayermanagerecord r;
        r.tableref = layerid;
        r.tableexists = QFileInfo(layerfile).isFile();
        r.assetid = passetid;
        // The current view becomes the layer's saved view, so the first switch to this layer by
        // setactivetripfile goes to the extents that were live when it was added.
        r.lastextents = fliveextents;
        ftriplayermanager[layerid] = r;
        ftripfocused.erase(layerid);
        // A layer that is already open is kept, even if another file name is passed now. To load a
        // different file under the same id, call removetriplayer first. A missing file still
        // leaves a record, only with no layer to draw from.
        if (r.tableexists && !ftriplayers.count(layerid)) {
            auto layer = std::make_unique<vo::mapcanvas::tshapefilelayer>(layerfile, layerid);
            // The layer is stored only after open has returned. If open throws, ftriplayers gets
            // no half-opened entry, but the record made above stays registered.
            layer->open();
            // Unusable points do not fail the load; the layer is kept and their number goes to the
            // fault log.
            if (const int skipped = layer->skippedpoints())
                writeerror(QStringLiteral("addtripslayer : ") + QString::number(skipped) +
                           QStringLiteral(" route points that are not numbers left out of ") + layerfile);
            ftriplayers[layerid] = std::move(layer);
        }
        gistripschanged();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("addtripslayer : ") + what(e));
    }
}

// Removes everything held under the layer id. factivetripsfile is left alone and may still name
// the layer; the lookups made through it cope with a missing entry, and tripstep then works with a
// default record.
void Tmapframe::removetriplayer(const QString& layerid)
{
    if (fstopping)
        return;
    try {
        ftriplayers.erase(layerid);
        // This call logs its own failures and does not pass them on, so the erasing of the records
        // below still takes place.
        removevisibletrips(layerid);
        removetripstopobjects(layerid);
        ftriplayermanager.erase(layerid);
        ftripfocused.erase(layerid);
        gistripschanged();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("removetriplayer : ") + what(e));
    }
}

void Tmapframe::setactivetripfile(const QString& value)
{
    // Setting the same file again must do nothing, otherwise the view would be saved and then set
    // again for no change.
    if (fstopping || value == factivetripsfile)
        return;
    try {
        vo::debuglog::message(QStringLiteral("Tmapframe.setactivetripfile SET Trip File ") + value);
        bool prevmarker = false;
        // The view and marker state of the outgoing layer are taken before factivetripsfile
        // changes and before setnewextents moves the map. Done later, the old record would be
        // given the new layer's view.
        if (const auto prev = ftriplayermanager.find(factivetripsfile); prev != ftriplayermanager.end()) {
            prev->second.lastextents = fliveextents;
            prevmarker = prev->second.tripmarkervisible;
        }
        factivetripsfile = value;
        gistripschanged();
        // A name without a record, such as an empty one, still becomes the active file, but there
        // is no saved view to go to and the map stays where it is.
        const auto rec = ftriplayermanager.find(value);
        if (rec == ftriplayermanager.end())
            return;
        setnewextents(rec->second.lastextents, false, false);
        // The page is sent the new layer's marker if that layer shows one, or a clear if only the
        // previous layer did. When neither had a marker nothing is sent.
        if (rec->second.tripmarkervisible) {
            if (gm)
                gm->executefunc(tripposmarkercommand(rec->second));
        } else if (prevmarker && gm) {
            gm->executefunc(QStringLiteral("cleartripposmarker()"));
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.setactivetripfile : ") + what(e));
    }
}

// ---------------------------------------------------------------- trips and stops

void Tmapframe::addvisibletrip(const QString& layerid, std::int32_t tripuid, const QString& searchtxt,
                               const afloatpoint& startpos, const afloatpoint& endpos, std::uint32_t tripcolor,
                               double tripopacity, std::int32_t tripwidth)
{
    if (fstopping)
        return;
    try {
        // The record is filled completely and then assigned under its key, so adding a trip that
        // is already listed replaces its colours, width and search text.
        atripdisplayrecord r;
        r.tableref = layerid;
        r.tripUID = tripuid;
        r.visible = true;
        // This text is the query that picks the trip's shapes out of the layer, both for drawing
        // and for export.
        r.seachtext = searchtxt;
        r.strokecolor = tripcolor;
        r.strokeopacity = tripopacity;
        r.strokewidth = tripwidth;
        r.startlocation = startpos;
        r.endlocation = endpos;
        ftripslist[tripkey(layerid, tripuid)] = r;
        // This marks only the local page as out of date. No redraw of the web page is asked for
        // here; it gets the line when populatetripobjects next runs.
        gistripschanged();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.addvisibletrip : ") + what(e));
    }
}

// Removes one trip and leaves its stops in ftripstoplist. The count returned by erase keeps an
// unknown trip from causing a rebuild.
void Tmapframe::removevisibletrip(const QString& layerid, std::int32_t tripuid)
{
    if (fstopping)
        return;
    try {
        if (ftripslist.erase(tripkey(layerid, tripuid)) > 0)
            gistripschanged();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.removevisibletrip : ") + what(e));
    }
}

void Tmapframe::removevisibletrips(const QString& layerid)
{
    if (fstopping)
        return;
    try {
        bool removed = false;
        // The iterator advances either through the return value of erase or by the increment,
        // never both, so no entry is skipped after a removal.
        for (auto it = ftripslist.begin(); it != ftripslist.end();) {
            if (it->second.tableref == layerid) {
                it = ftripslist.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        // The layer's stops go even when no trip was listed for it, and that call does its own
        // change notice and redraw.
        removetripstopobjects(layerid);
        if (removed) {
            gistripschanged();
            redrawmaps();
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.removevisibletrips : ") + what(e));
    }
}

void Tmapframe::addtripstoppedobjecttrip(const QString& layerid, std::int32_t tripuid, std::uint32_t starttime,
                                         const afloatpoint& location)
{
    if (fstopping)
        return;
    try {
        // A second stop with the same layer, trip and start time overwrites the first, which is
        // how a corrected location gets in.
        ftripstoplist[tripstopkey(layerid, tripuid, starttime)] = {layerid, tripuid, starttime, location};
        gistripschanged();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.addtripstoppedobjecttrip : ") + what(e));
    }
}

// Takes out exactly one stop, found by the same three values it was added with; a stop that is not
// listed changes nothing.
void Tmapframe::removetripstoppedobject(const QString& layerid, std::int32_t tripuid, std::uint32_t starttime)
{
    if (fstopping)
        return;
    try {
        if (ftripstoplist.erase(tripstopkey(layerid, tripuid, starttime)) > 0)
            gistripschanged();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.removetripstoppedobj : ") + what(e));
    }
}

void Tmapframe::removetripstopobjects(const QString& layerid)
{
    if (fstopping)
        return;
    try {
        // The match is on the stored layer id, and the returned count decides whether a redraw is
        // worth doing.
        const auto n = std::erase_if(ftripstoplist, [&](const auto& kv) { return kv.second.tableref == layerid; });
        if (n > 0) {
            gistripschanged();
            redrawmaps();
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.removetripstopobjects : ") + what(e));
    }
}

// ---------------------------------------------------------------- parked, focused and single trip

void Tmapframe::addtripparkedrecord(const QString& layerid, std::uint32_t parkeduid, const afloatpoint& location)
{
    withtriplayer(*this, "addtripparkedrecord", layerid, [&](atriplayermanagerecord& r) {
        // With this flag on, tripstep draws the parked marker in place of the active file's trip
        // lines. The trips stay in ftripslist and come back when the flag is cleared.
        r.parkedrecordonly = true;
        r.parkedUID = parkeduid;
        r.parkedlocation = location;
    });
}

// Only the flag is cleared. The parked number and location remain in the record, but tripstep does
// not read them while the flag is off.
void Tmapframe::resettripparkedrecord(const QString& layerid)
{
    withtriplayer(*this, "resettripparkedrecord", layerid,
                  [](atriplayermanagerecord& r) { r.parkedrecordonly = false; });
}

// A negative trip number means that no trip is focused, because tripstep passes the focus on only
// for zero and above.
void Tmapframe::setfocusedtrip(const QString& layerid, std::int32_t tripuid)
{
    withtriplayer(*this, "setfocusedtrip", layerid, [&](atriplayermanagerecord& r) {
        r.focusedtripUID = tripuid;
        redrawmaps();
    });
}

void Tmapframe::setsingletrip(const QString& layerid, std::int32_t tripuid)
{
    // The view is saved on entering single trip mode and restored on leaving it, where a negative
    // number means off. Going from -1 to 5 saves the view, from 5 to 7 keeps that first saved
    // view, and from 7 to -1 returns to it. Saving at each step would lose the view the user
    // started from.
    withtriplayer(*this, "setsingletrip", layerid, [&](atriplayermanagerecord& r) {
        const std::int32_t old = r.singletripUID;
        r.singletripUID = tripuid;
        if (tripuid < 0 && old >= 0) {
            r.parkediconhidden = false;
            setnewextents(r.presingleextents, false, false);
        } else if (tripuid >= 0 && old < 0) {
            r.presingleextents = fliveextents;
        }
        redrawmaps();
    });
}

// ---------------------------------------------------------------- trip position marker

void Tmapframe::movetripmarker(const QString& layerid, const afloatpoint& geopos, std::uint16_t vheading,
                               std::uint32_t statuscolor, aassetstatusclass vsymbolid)
{
    withtriplayer(*this, "movetripmarker", layerid, [&](atriplayermanagerecord& r) {
        // The old visibility and position are read before the record is overwritten; the follow
        // test needs both positions, and the info panel is activated only when the marker first
        // appears.
        const bool wasvisible = r.tripmarkervisible;
        const afloatpoint oldpos = r.tripmarkerlonglat;
        r.tripmarkervisible = true;
        r.tripmarkerlonglat = geopos;
        r.tripmarkersymbol = vsymbolid;
        r.tripmarkercolor = statuscolor;
        r.tripmarkerheading = vheading;
        bool redraw = false;
        // In parked mode the moving marker takes the place of the parked icon. The icon is drawn
        // by tripstep, so hiding it needs a full redraw and not just the marker command.
        if (r.parkedrecordonly) {
            r.parkediconhidden = true;
            redraw = true;
        }
        if (gm)
            gm->executefunc(tripposmarkercommand(r));
        TPoint size;
        getmapwidths(size);
        // movemap_ex works out the extents that would keep the new position in view. Only the
        // question whether they differ from the live ones is used: if so the map is centred on the
        // position, otherwise the view stays still.
        const afloatrect moved = keepworldextents(movemap_ex(oldpos, geopos, fliveextents, size, followmargin));
        if (!sameedges(moved, fliveextents))
            pantocenter(geopos);
        else if (redraw)
            redrawmaps();
        if (!wasvisible)
            trackinfoactivate();
    });
}

void Tmapframe::cleartripmarker(const QString& layerid)
{
    withtriplayer(*this, "cleartripmarker", layerid, [&](atriplayermanagerecord& r) {
        // With no marker showing there is nothing to clear, and the parked icon and the view are
        // left alone.
        if (!r.tripmarkervisible)
            return;
        // Both flags must be set before redrawmaps, because the trip step reads them: the marker
        // must not be sent again, and the parked icon may show again.
        r.tripmarkervisible = false;
        r.parkediconhidden = false;
        if (gm)
            gm->executefunc(QStringLiteral("cleartripposmarker()"));
        redrawmaps();
        trackinfoactivate();
    });
}

// ---------------------------------------------------------------- the trip step of the full sync

void Tmapframe::tripstep(const atripstepdraw& draw)
{
    // This stands in when the active file has no record, so the code below can read r without
    // further tests. It is declared here because r may refer to it until the end of the method.
    atriplayermanagerecord none;
    const auto rec = ftriplayermanager.find(factivetripsfile);
    const atriplayermanagerecord& r = rec != ftriplayermanager.end() ? rec->second : none;
    const auto addmarker = [&](std::uint8_t type, const afloatpoint& at, std::int32_t tripuid) {
        // Each marker has its own try block, so one that cannot be drawn is logged and the rest of
        // the walk goes on.
        try {
            // The number is the index the entry is about to get. Starting from an empty list, two
            // trips take 0 to 3 and the first stop gets 4.
            const auto no = std::uint32_t(ftripmarkerlist.size());
            // The entry is stored before it is drawn, so even if drawing fails the numbers of
            // later markers still match their places in the list.
            ftripmarkerlist.push_back({no, r.assetid, tripuid, type, at});
            draw.marker(ftripmarkerlist.back());
        } catch (const std::exception& e) {
            writeerror(draw.markerfault + what(e));
        }
    };
    if (r.parkedrecordonly) {
        // The parked record's number goes in where the other markers carry a trip number, so type
        // 4 entries must be read differently.
        if (!r.parkediconhidden)
            addmarker(4, r.parkedlocation, std::int32_t(r.parkedUID));
    } else if (!ftripslist.empty()) {
        const auto layer = ftriplayers.find(factivetripsfile);
        // Leaving here skips the stop markers and the focus as well, not just the trip lines.
        if (layer == ftriplayers.end() || !layer->second)
            return;
        for (const auto& [key, trip] : ftripslist) {
            if (trip.tableref != factivetripsfile || !trip.visible)
                continue;
            // Zero is a valid trip number; only a negative single trip number lets all the visible
            // trips through.
            if (r.singletripUID >= 0 && trip.tripUID != r.singletripUID)
                continue;
            afloatpoint first, last;
            // The callback draws the line and fills in its two ends. When it reports that there
            // was nothing to draw, the ends are not used and the trip gets no start or end marker.
            if (!draw.trip(trip, *layer->second, first, last))
                continue;
            addmarker(1, first, trip.tripUID);
            addmarker(2, last, trip.tripUID);
            // This callback is optional. The web page uses it to send the position marker again
            // after each trip's line, while the local page adds that marker itself once the walk
            // is over.
            if (draw.aftertrip)
                draw.aftertrip(r);
        }
    }
    for (const auto& [key, stop] : ftripstoplist)
        addmarker(3, stop.location, stop.tripUID);
    // The focus comes last because the web page can only bring a trip to the top once its line has
    // been added.
    if (r.focusedtripUID >= 0 && draw.focused)
        draw.focused(r.focusedtripUID);
}

void Tmapframe::populatetripobjects()
{
    if (factivetripsfile.isEmpty() || !gm)
        return;
    agmenginebase& g = *gm;
    atripstepdraw web;
    web.markerfault = QStringLiteral("Tmapframe.populategmmapobjects addnewtripmarker : ");
    // These callbacks hold the engine by reference, which is sound because tripstep runs them
    // before this method returns.
    web.trip = [&g](const atripdisplayrecord& trip, tmaplayer& layer, afloatpoint& first, afloatpoint& last) {
        const QString list = buildgooglepolylines(&layer, setfloatrect(200, 200, 200, 200), trip.seachtext,
                                                  trip.strokecolor, trip.strokeopacity, trip.strokewidth, first, last);
        // An empty list means that no line could be built for the trip, and returning false makes
        // tripstep leave out its end markers.
        if (list.isEmpty())
            return false;
        g.executefunc(QStringLiteral("addtrippolylines(") + QString::number(trip.tripUID) + QLatin1Char(',') + list
                      + QLatin1Char(')'));
        return true;
    };
    // Only a visible position marker is sent again, so this does not bring back one that
    // cleartripmarker has removed.
    web.aftertrip = [&g](const atriplayermanagerecord& r) {
        if (r.tripmarkervisible)
            g.executefunc(tripposmarkercommand(r));
    };
    web.marker = [&g](const atripmarkerrecord& m) {
        g.executefunc(QStringLiteral("addtripmarker(") + QString::number(m.markerno) + QLatin1Char(',')
                      + gmnum8(m.location.x) + QLatin1Char(',') + gmnum8(m.location.y) + QLatin1Char(',')
                      + QString::number(m.markertype) + QLatin1Char(')'));
    };
    web.focused = [&g](std::int32_t tripuid) {
        g.executefunc(QStringLiteral("triptotop(") + QString::number(tripuid) + QLatin1Char(')'));
    };
    tripstep(web);
}

// ---------------------------------------------------------------- replay assets

void Tmapframe::addreplayassetobject(areplayassettype replaytype, std::uint32_t passetid, std::int32_t ptripUID,
                                     bool pshowlabel, const QString& plabeltext, const apositionrecord& positiondata)
{
    if (fstopping)
        return;
    try {
        // Only one kind of replay runs at a time. The first asset sets the kind, and
        // deletereplayassetobject frees it when the last asset is gone; until then an asset of
        // another kind is logged and refused.
        const areplayassettype active = factivereplaytype;
        if (active != ratnone && active != replaytype) {
            writeerror(QStringLiteral("Tmapframe.addreplayassetobject : Cannot Mix Replay types"));
            return;
        }
        factivereplaytype = replaytype;
        areplayassetrecord r;
        r.assetid = replaykey(passetid, replaytype);
        r.tripUID = ptripUID;
        r.follow = true;
        // Set for the first position only: replaypositionreceived reads it, frames the map around
        // the asset and turns it off.
        r.zoom = true;
        r.displaylabel = pshowlabel;
        r.labeltxt = plabeltext;
        r.position = positiondata;
        // A label that was asked for but has no text is switched off, so the page is not told to
        // show an empty box.
        if (pshowlabel && !plabeltext.isEmpty()) {
            r.labelwidth = std::uint16_t(gmlabel(plabeltext, 8).width);
        } else {
            r.labelwidth = 0;
            r.displaylabel = false;
        }
        if (trackinfodisplay)
            trackinfodisplay->setassetcaption(plabeltext);
        {
            std::lock_guard g(*freplayassetslock);
            vo::debuglog::message(QStringLiteral("xxxxxxx  Tmapframe.addreplayassetobject replayid ") + r.assetid);
            freplayassets[r.assetid] = r;
        }
        // The next position that gets through takes this flag and activates the info panel, by
        // which time there is position data to show.
        ftriggerpostinfobtn = true;
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.addreplayassetobject : ") + what(e));
    }
}

void Tmapframe::deletereplayassetobject(areplayassettype replaytype, std::uint32_t passetid)
{
    if (fstopping)
        return;
    try {
        {
            // The lock covers only the map of assets and the replay type, and is released before
            // the calls below. videoposdata and trackposdata take the same lock, so it should not
            // be held while panel code runs.
            std::lock_guard g(*freplayassetslock);
            const auto it = freplayassets.find(replaykey(passetid, replaytype));
            if (it == freplayassets.end())
                return;
            freplayassets.erase(it);
            if (freplayassets.empty())
                factivereplaytype = ratnone;
        }
        // A panel activation still waiting for a first position is dropped, since this method
        // activates the panel itself.
        ftriggerpostinfobtn = false;
        trackinfoactivate();
        redrawmaps();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.deletereplayassetobject : ") + what(e));
    }
}

void Tmapframe::replaypositionreceived(areplayassettype ppositiontype, std::uint32_t passetid,
                                       const QString& posrecord)
{
    // Positions of a kind that is not being replayed are dropped, including those that arrive
    // after the last asset was deleted.
    if (fstopping || ppositiontype != factivereplaytype)
        return;
    try {
        const apositionrecord pos = extractpositionrecord(posrecord);
        if (!pos.valid)
            return;
        const QString key = replaykey(passetid, ppositiontype);
        apositionrecord old;
        bool zoom = false;
        QString labeltext;
        bool showlabel = false;
        std::uint16_t labelwidth = 0;
        {
            // The old position is taken out and the new one put in under a single lock, so two
            // positions cannot both see the same predecessor or both see the zoom flag. The rest
            // works on the copies.
            std::lock_guard g(*freplayassetslock);
            const auto it = freplayassets.find(key);
            if (it == freplayassets.end())
                return;
            old = it->second.position;
            zoom = it->second.zoom;
            it->second.position = pos;
            it->second.zoom = false;
            labeltext = it->second.labeltxt;
            showlabel = it->second.displaylabel;
            labelwidth = it->second.labelwidth;
        }
        const bool oldvalid = old.valid;
        // The status is worked out from the previous and the new status bytes together with the
        // speed. The first position has no predecessor and is compared with itself.
        const QString status =
            modifydrivingstatus(oldvalid ? old.statusbytes : pos.statusbytes, pos.statusbytes, pos.speed);
        const std::uint32_t colour = std::uint32_t(extractstatusvalues(status, false, false).activecolour);
        const aassetstatusclass cls = getmapstatussymbol(status, 0);
        const afloatpoint newpt{pos.longitude, pos.latitude};
        // Without a valid old position the asset counts as not having moved.
        const afloatpoint oldpt = oldvalid ? afloatpoint{old.longitude, old.latitude} : newpt;

        // The label goes as asset marker labels do: HTML-escaped lines in a
        // script string literal, which shows an apostrophe as it is (doubling
        // it for a single-quoted literal would show two).
        const QString font = gmlabelcolour(colour);
        // The asset key names the marker, so repeated commands for one asset carry the same name.
        // The colours follow the status just worked out, not a value kept in the asset's record.
        const QString command = QStringLiteral("AddMoveMovementMarker(") + gmtext(key) + QLatin1Char(',')
                                + gmnum(newpt.x) + QLatin1Char(',') + gmnum(newpt.y) + QLatin1Char(',')
                                + gmtext(gmlabel(labeltext, 8).html) + QLatin1Char(',')
                                + QString::number(int(cls)) + QLatin1Char(',') + QString::number(pos.heading)
                                + QLatin1Char(',') + font + QLatin1Char(',') + gmtext(gmcolour(colour))
                                + QLatin1Char(',') + font + QLatin1Char(',') + font + QLatin1Char(',')
                                + gmtext(QString::number(labelwidth) + QStringLiteral("px")) + QLatin1Char(',')
                                + gmtext(QStringLiteral("center")) + QLatin1Char(',')
                                + (showlabel ? QStringLiteral("1") : QStringLiteral("0")) + QLatin1Char(')');

        const auto ui = posrecord2uiposrecord(passetid, pos, status);
        {
            // The panel data is written under the lock that its getters take, so a reader gets one
            // whole record and never a mix of two.
            std::lock_guard g(*freplayassetslock);
            if (ppositiontype == ratvideo)
                fvideoposdata = ui;
            else if (ppositiontype == ratmovement)
                ftrackposdata = ui;
        }
        // Everything the page and the view see happens on the main thread,
        // in the order of the positions; the extents are decided there too,
        // where the live extents and the view's size belong.
        const bool trigger = ftriggerpostinfobtn.exchange(false);
        // The command and points are captured by value because this method has usually returned by
        // the time the call runs. Passing this as the context object lets Qt discard the call if
        // the frame is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, command, zoom, oldpt, newpt, trigger] {
                // Stopping may have begun while the call was waiting in the queue, so it is tested
                // again.
                if (fstopping)
                    return;
                threadedgmexecute(command);
                if (zoom) {
                    // The first position sets the extents around the asset and skips the follow
                    // test, which makes sense only once the asset is in view.
                    const afloatrect r = Distancerect(newpt, 1.0);
                    threadedsetextents(gmnum(r.left) + QLatin1Char(',') + gmnum(r.top) + QLatin1Char(',')
                                       + gmnum(r.right) + QLatin1Char(',') + gmnum(r.bottom));
                } else {
                    TPoint size;
                    getmapwidths(size);
                    const afloatrect moved =
                        keepworldextents(movemap_ex(oldpt, newpt, fliveextents, size, followmargin));
                    if (!sameedges(moved, fliveextents))
                        threadedpantocenter(gmnum(newpt.x) + QLatin1Char(',') + gmnum(newpt.y));
                }
                // The panel is either activated for a newly added asset or, if it is already open,
                // refreshed through its trigger; a closed panel is not opened by ordinary
                // positions.
                if (trigger)
                    trackinfoactivate();
                else if (getinfopanelvisible() && trackinfodisplaytrigger)
                    trackinfodisplaytrigger->trigger();
            },
            Qt::QueuedConnection);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.replaypositionreceived : ") + what(e));
    }
}

// Returns a copy made under the lock, so the caller can keep it while new positions arrive.
auipositionrecord Tmapframe::videoposdata() const
{
    std::lock_guard g(*freplayassetslock);
    return fvideoposdata;
}

// Holds the last position of a movement replay, copied out in the same way; video positions do not
// touch it.
auipositionrecord Tmapframe::trackposdata() const
{
    std::lock_guard g(*freplayassetslock);
    return ftrackposdata;
}

