// The map frame's asset markers on both pages: the asset shapes of the local
// page with their pictures and labels, and the markers of the web page that
// follow them.

#include "gis/mapfrme.h"

#include "foundation/UIntList.h"
#include "foundation/strfunc_measure.h"
#include "foundation/strfunc_text.h"
#include "gis/mapfrme_markers_sync.h"
#include "gis/mapfrme_markersdraw.h"
#include "gis/mapfrme_objects.h"
#include "gis/tatukgisfunc.h"
#include "gis/tatukgisfunc_engine.h"
#include "platform/mapcanvas/maplayer.h"
#include "platform/mapcanvas/mappaint.h"
#include "platform/mapcanvas/mapviewer.h"
#include "platform/mapcanvas/symbollist.h"
#include "webmap/googlemapfunc.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QImage>
#include <QStackedWidget>
#include <QThread>

#include <chrono>
#include <limits>
#include <map>
#include <mutex>

using vo::mapcanvas::mapextent;
using vo::mapcanvas::shapetype;
using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tmapshape;

namespace {

// The fixed work layers by index.
const QString worklayernames[] = {QStringLiteral("ASSETS"), QStringLiteral("REPLAY"), QStringLiteral("MAPMOVE")};

// Builds the key that the page's marker commands use: asset 12 with map object 3 gives "12_3". The
// map object is part of the key because one asset can have a marker for more than one of them.
QString markerkey(std::uint32_t assetid, std::uint8_t mapobj)
{
    return QString::number(assetid) + QLatin1Char('_') + QString::number(mapobj);
}

// Asset 12 with map object 3 gives "assetid=12 and maptype=3". Both names must match the fields
// that setassetfields writes, or the look-up finds nothing.
QString assetquery(std::uint32_t assetid, std::uint8_t mapobj)
{
    return QStringLiteral("assetid=") + QString::number(assetid) + QStringLiteral(" and maptype=")
           + QString::number(mapobj);
}

// The query for a shape of work layer index maplayer; empty for any other index.
QString layerquery(std::uint8_t maplayer, std::uint32_t assetid, std::uint8_t mapobj)
{
    if (maplayer == 0)
        return assetquery(assetid, mapobj);
    // Replay shapes are looked up by asset alone, so mapobj has no effect for this index.
    if (maplayer == 1)
        return QStringLiteral("assetid=") + QString::number(assetid);
    return {};
}

// Accepts the unchecked results of worklayer and layerquery: a null layer or an empty query gives
// null. The test for an empty query matters because findshapes without a query does not filter by
// fields and would hand back some unrelated shape.
tmapshape* findfirst(tmaplayer* layer, const QString& query)
{
    if (!layer || query.isEmpty())
        return nullptr;
    const auto found = layer->findshapes(layer->extent(), query);
    return found.empty() ? nullptr : found.front();
}

// Markers are point shapes made with a single addpoint, so part 0, point 0 is the whole position.
// The shape must already have that point.
afloatpoint firstpoint(const tmapshape& s)
{
    const auto p = s.point(0, 0);
    return {p.x, p.y};
}

// Packs red into the lowest byte and blue into the third, the reverse of the usual RRGGBB order.
// Red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
std::uint32_t colourvalue(const QColor& c) { return std::uint32_t(c.red()) | (c.green() << 8) | (c.blue() << 16); }

// Compares exactly, without a tolerance: movemarker uses it to see whether a computed view differs
// at all from the one it started with.
bool sameextent(const afloatrect& a, const afloatrect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Sorts the sides, so a rectangle is accepted whichever way round its edges are given. Top 52 and
// bottom 50 become ymin 50 and ymax 52.
mapextent toextent(const afloatrect& r)
{
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
}

// Writes the fields that painting, queries and page commands read back later. The asset id and
// colour go in as double because a 32-bit unsigned value above 2147483647 does not fit an int. The
// symbolid field is not written here; a caller that needs it sets it itself. Caption and label are
// cut to 30 and 50 characters, and code that works out the shown label in advance must cut them
// the same way.
void setassetfields(tmapshape& s, std::uint32_t assetid, std::uint8_t mapobj, std::uint16_t heading,
                    std::uint8_t assetclass, std::uint8_t symboltype, std::uint32_t statuscolor,
                    const QString& caption, const QString& label)
{
    s.setfield(QStringLiteral("assetid"), double(assetid));
    s.setfield(QStringLiteral("maptype"), int(mapobj));
    s.setfield(QStringLiteral("heading"), int(heading));
    s.setfield(QStringLiteral("assetclass"), int(assetclass));
    s.setfield(QStringLiteral("symboltype"), int(symboltype));
    s.setfield(QStringLiteral("statuscolor"), double(statuscolor));
    s.setfield(QStringLiteral("caption"), caption.left(30));
    s.setfield(QStringLiteral("labeldata"), label.left(50));
}

// Reads through 64 bits, the counterpart of storing as double, so that ids and colours above
// 2147483647 come back unchanged.
std::uint32_t fieldu32(const tmapshape& s, const char* name)
{
    return std::uint32_t(s.field(QLatin1String(name)).toLongLong());
}

} // namespace

// ---------------------------------------------------------------- the web marker command

QString gmlabelcolour(std::uint32_t statuscolor)
{
    // The status number is first turned into a colour, then into the label colour that goes with
    // it, then packed with red lowest for gmcolour. The result has already been through gmtext, so
    // callers insert it in a command as it is.
    return gmtext(gmcolour(colourvalue(setlabelcolor(statuscolour(statuscolor)))));
}

namespace {

// "addmoveassetmarker(" for the asset with the label rule at size 8.
QString assetmarkercommand(const QString& key, const afloatpoint& pos, const QString& labeltext,
                           std::uint8_t statusclass, std::uint16_t heading, std::uint32_t statuscolor,
                           bool clustered, bool alignbeforeremoving)
{
    const agmlabel l = gmlabel(labeltext, 8, alignbeforeremoving);
    // One label colour fills three places in the argument list below, so it is worked out once.
    const QString font = gmlabelcolour(statuscolor);
    // The page function takes its arguments by position, so their order and number here must stay
    // in step with it. The clustered flag travels as 1 or 0.
    return QStringLiteral("addmoveassetmarker(") + gmtext(key) + QLatin1Char(',') + gmnum(pos.x) + QLatin1Char(',')
           + gmnum(pos.y) + QLatin1Char(',') + gmtext(l.html) + QLatin1Char(',') + QString::number(statusclass)
           + QLatin1Char(',') + QString::number(heading) + QLatin1Char(',') + font + QLatin1Char(',')
           + gmtext(gmcolour(statuscolor)) + QLatin1Char(',') + font + QLatin1Char(',') + font + QLatin1Char(',')
           + gmtext(l.widthtext()) + QLatin1Char(',') + gmtext(l.align()) + QLatin1Char(',')
           + (clustered ? QStringLiteral("1") : QStringLiteral("0")) + QLatin1Char(')');
}

// "addassetx(" / "moveassetx(" / "addmoveasset(" arguments after the key.
QString assetxarguments(const afloatpoint& pos, const QString& labeltext, const QString& image,
                        std::uint32_t statuscolor, bool alignbeforeremoving)
{
    const agmlabel l = gmlabel(labeltext, 10, alignbeforeremoving);
    // The text ends with the closing bracket, so the caller supplies just the function name, the
    // opening bracket, the key and a comma. The label is laid out at size 10 here, against 8 in
    // assetmarkercommand.
    return gmnum(pos.x) + QLatin1Char(',') + gmnum(pos.y) + QLatin1Char(',') + gmtext(l.html) + QLatin1Char(',')
           + gmtext(image) + QLatin1Char(',')
           + gmlabelcolour(statuscolor) + QLatin1Char(',')
           + gmtext(gmcolour(statuscolor)) + QLatin1Char(',') + gmtext(l.widthtext()) + QLatin1Char(',')
           + gmtext(l.align()) + QLatin1Char(')');
}

} // namespace

// ---------------------------------------------------------------- symbols and labels of the local page

QString Tmapframe::getdrawsymbol(std::uint8_t assetclass, std::uint8_t symboltype, std::uint16_t headingval) const
{
    // A failure gives an empty name instead of an exception, so the callers that build page
    // commands go on with an empty image argument.
    try {
        return assetsymbolname(assetclass, symboltype, headingval);
    } catch (const std::exception& e) {
        // The method is const but writeerror is called on a non-const frame, hence the cast.
        const_cast<Tmapframe*>(this)->writeerror(QStringLiteral("getdrawsymbol : ") + e.what());
        return {};
    }
}

QImage Tmapframe::preparesymbol(const QString& symbolfile)
{
    // Goes through the shared symbol list. An exception is logged and becomes a null image, which
    // drawassetsymbol treats the same way as a picture that was not found.
    try {
        return vo::mapcanvas::tsymbollist::instance().Prepare(symbolfile);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("TMapFrame.preparesymbol : ") + e.what());
        return {};
    }
}

// Kept between paints by drawassetsymbol. The pictures depend on the symbol code alone and outlive
// a change of layer, while the field positions hold for one layer and are read again when another
// one is painted.
struct Tmapframe::aassetdrawcache
{
    std::map<int, QImage> pictures; // by assetsymbolcode
    // Pictures not found, by code, with when they were looked for: a paint
    // of thousands of markers asks the disk once, not once a marker.
    std::map<int, std::chrono::steady_clock::time_point> missing;
    tmaplayer* layer = nullptr;     // whose field positions these are
    int assetclass = -1, symboltype = -1, heading = -1, label = -1, caption = -1, colour = -1;
};

void Tmapframe::drawassetsymbol(tmaplayer* sender, tmapshape* shape)
{
    try {
        // The paint context is dereferenced further down for the label setting, so a call outside
        // a paint must end here.
        if (!sender || !shape || !sender->paintcontext())
            return;
        if (!fassetdrawcache)
            fassetdrawcache = std::make_shared<aassetdrawcache>();
        aassetdrawcache& c = *fassetdrawcache;
        // The fieldlocked calls below rely on this lock being held, and it stays held through the
        // painting of the marker.
        std::lock_guard g(sender->mutex());
        // Looking up six fields by name for thousands of markers would be slow, so the positions
        // are found once and reused while the same layer is being painted.
        if (c.layer != sender) {
            c.layer = sender;
            c.assetclass = sender->fieldindex(QStringLiteral("assetclass"));
            c.symboltype = sender->fieldindex(QStringLiteral("symboltype"));
            c.heading = sender->fieldindex(QStringLiteral("heading"));
            c.label = sender->fieldindex(QStringLiteral("labeldata"));
            c.caption = sender->fieldindex(QStringLiteral("caption"));
            c.colour = sender->fieldindex(QStringLiteral("statuscolor"));
        }
        // The layer's lock is held: the attributes are read in place.
        const int code = assetsymbolcode(std::uint8_t(shape->fieldlocked(c.assetclass).toInt()),
                                         std::uint8_t(shape->fieldlocked(c.symboltype).toInt()),
                                         std::uint16_t(shape->fieldlocked(c.heading).toInt()));
        auto it = c.pictures.find(code);
        if (it == c.pictures.end()) {
            // A missing file is asked for again a little later: it may arrive with the map files.
            const auto now = std::chrono::steady_clock::now();
            // A code looked for at 0 s and not found is skipped by a paint at 1.5 s and looked for
            // again by one at 2 s. Until the picture turns up the marker is left out entirely,
            // label included, because the return comes before anything is painted.
            if (const auto m = c.missing.find(code); m != c.missing.end() && now - m->second < std::chrono::seconds(2))
                return;
            // A folder supplied through fsymbolfolder wins; otherwise the folder is derived from
            // the engine's root, or from an empty root when there is no engine.
            const QString folder = fsymbolfolder ? fsymbolfolder()
                                                 : assetsymbolfolder(mapengine ? mapengine->rootfolder() : QString());
            const QImage picture = preparesymbol(folder + QLatin1Char('/') + assetsymbolname(code));
            if (picture.isNull()) {
                c.missing[code] = now;
                return;
            }
            // Forgets the failed attempt now that the picture is there, so that the code stands in
            // just one of the two maps.
            c.missing.erase(code);
            // Kept premultiplied, the form the paint blends in: a picture read
            // as plain ARGB would be converted again on every marker of every paint.
            it = c.pictures.emplace(code, picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)).first;
        }
        QString label;
        std::uint32_t colour = 0;
        // With labels switched off the label stays empty and the colour 0, which also saves
        // reading three fields for each marker.
        if (sender->paintcontext()->params.label.visible) {
            label = assetlabeltext(shape->fieldlocked(c.label).toString(), shape->fieldlocked(c.caption).toString());
            colour = std::uint32_t(shape->fieldlocked(c.colour).toLongLong());
        }
        // The painter gets the picture by reference from the cache. The callback lets
        // drawassetlabel adjust the label's point in place; the area passed along is empty because
        // drawassetlabel does not use it.
        paintassetsymbol(sender, shape, it->second, label, colour,
                         [this, sender, shape](vo::mapcanvas::labelposition where, QPoint& p) {
                             drawassetlabel(sender, shape, where, p, QRect());
                         });
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("drawassetsymbol : ") + e.what());
    }
}

void Tmapframe::drawassetlabel(tmaplayer* sender, tmapshape* shape, vo::mapcanvas::labelposition where,
                               QPoint& position, const QRect& area)
{
    (void)sender;
    (void)shape;
    (void)area;
    try {
        // The shift depends on the label's placement alone. It changes position in place, which is
        // how the result gets back to the caller.
        shiftassetlabel(where, position);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("drawassetlabel : ") + e.what());
    }
}

// ---------------------------------------------------------------- multi-map operations

// ---------------------------------------------------------------- marker moves

// Moves made off the main thread wait here for the main thread, which takes
// them all in one hand-over. A marker moved again before the hand-over ran
// keeps its place in the order and takes the newer move: the older one would
// be overdrawn before any repaint.
struct Tmapframe::amarkermoves
{
    // A complete copy of the arguments of movemultimapasset, so that a move can be carried out
    // after the calling thread has gone on.
    struct move
    {
        std::uint32_t maplayerid = 0;
        std::uint32_t assetid = 0;
        bool pmovemap = false;
        afloatpoint geopos;
        std::uint16_t vheading = 0;
        std::uint32_t statuscolor = 0;
        std::uint8_t vsymbolid = 0;
        QString vlabel;
        std::uint8_t vmapobj = 0;
        bool live = true; // false: taken back by a later move on the main thread
    };
    using key = QPair<quint64, quint8>;
    // The layer takes the upper 32 bits and the asset the lower 32, so two different pairs can't
    // share a key. Layer 2 with asset 5 gives 2 * 4294967296 + 5 = 8589934597. The map object
    // stands beside it as the second half of the pair.
    static key keyof(std::uint32_t layer, std::uint32_t asset, std::uint8_t mapobj)
    {
        return {(quint64(layer) << 32) | asset, mapobj};
    }
    // Guards pending, index and posted, which the calling threads and the main thread share. The
    // marker index further down is kept under the multi-asset lock instead.
    std::mutex lock;
    std::vector<move> pending;
    QHash<key, std::size_t> index; // key -> position in pending
    bool posted = false;           // a hand-over is on its way to the main thread

    // The markers of each asset layer by asset and map object, read from the
    // layer once and kept while its shapes stay the ones read: a fleet of
    // thousands is added, moved and deleted marker by marker. Under the
    // multi-asset lock.
    struct layermarkers
    {
        // The index counts as valid while the layer pointer and the generation both match. The
        // pointer alone would miss shapes added or deleted, and the generation alone would not
        // tell one layer from another.
        const tmaplayer* layer = nullptr;
        std::uint64_t generation = 0;
        bool current = false;
        bool duplicates = false; // an asset with more than one marker
        QHash<QPair<std::uint32_t, std::uint8_t>, int> uids;
    };
    std::map<std::uint32_t, layermarkers> markers;
};

namespace {

// Narrows the field values to the same types as the index keys, so that a shape is judged here
// exactly as it was when the index was built.
bool ismarkerof(const tmapshape& s, int assetfield, int typefield, std::uint32_t assetid, std::uint8_t mapobj)
{
    return std::uint32_t(s.field(assetfield).toLongLong()) == assetid && std::uint8_t(s.field(typefield).toInt()) == mapobj;
}

// The marker of the asset on an asset layer, the one the layer's query finds
// (the first in uid order), through the layer's index. Under the multi-asset
// lock; takes the layer's lock.
tmapshape* findmarker(Tmapframe::amarkermoves& q, std::uint32_t maplayerid, tmaplayer* layer, std::uint32_t assetid,
                      std::uint8_t mapobj)
{
    // addmultimapasset and delmultimapasset call this with the layer's lock already held, so the
    // mutex has to be one that the same thread can take again.
    std::lock_guard g(layer->mutex());
    // The index is built from the layer's full list of shapes. With a query set on the layer it
    // could return a marker that the query hides, so such a layer is searched directly.
    if (!layer->query().isEmpty())
        return findfirst(layer, assetquery(assetid, mapobj)); // the query leaves markers out
    auto& m = q.markers[maplayerid];
    const int assetfield = layer->fieldindex(QStringLiteral("assetid"));
    const int typefield = layer->fieldindex(QStringLiteral("maptype"));
    if (assetfield < 0 || typefield < 0)
        return nullptr; // the query matches nothing without its fields
    // Looks in the index, then checks that the shape still exists and still carries this asset and
    // map object. A field can change without a shape coming or going, so the entry alone is not
    // proof.
    const auto at = [&]() -> tmapshape* {
        const auto it = m.uids.constFind({assetid, mapobj});
        if (it == m.uids.constEnd())
            return nullptr;
        tmapshape* s = layer->shape(*it);
        return s && ismarkerof(*s, assetfield, typefield, assetid, mapobj) ? s : nullptr;
    };
    // Any shape added or deleted behind the index's back shows up as a different generation and
    // forces a new reading.
    const bool current = m.current && m.layer == layer && m.generation == layer->shapesgeneration();
    if (current) {
        if (tmapshape* s = at())
            return s;
        // A key that a current index does not hold gets null at once, without a scan. This is the
        // usual case when new assets are added, and it keeps adding thousands of them from
        // scanning the layer each time. An entry whose shape no longer fits goes on to the rescan.
        if (!m.uids.contains({assetid, mapobj}))
            return nullptr;
    }
    // Read again: shapes came or went, or a marker's fields changed.
    m = {};
    m.layer = layer;
    m.generation = layer->shapesgeneration();
    m.current = true;
    // The first shape met for a key keeps the entry, and later ones just set the duplicates flag.
    // If asset 7 with map object 1 has the uids 3 and 9 in that order, the entry is 3 and
    // duplicates becomes true.
    for (tmapshape* s : layer->shapes()) {
        if (s->lockedextent().isempty())
            continue; // never found by a query either
        const QPair<std::uint32_t, std::uint8_t> id{std::uint32_t(s->field(assetfield).toLongLong()),
                                                    std::uint8_t(s->field(typefield).toInt())};
        if (m.uids.contains(id))
            m.duplicates = true;
        else
            m.uids.insert(id, s->uid());
    }
    // Asks the fresh index once more. Null now means that the layer has no such marker.
    return at();
}

// Keeps the layer's index current over a marker just added or deleted under the
// layer's lock held since the look-up, at the generation before.
void markeradded(Tmapframe::amarkermoves& q, std::uint32_t maplayerid, tmaplayer* layer, const tmapshape& s,
                 std::uint32_t assetid, std::uint8_t mapobj, std::uint64_t before)
{
    // The caller must read the generation before createshape and pass it in. If the index stood at
    // 41 and the creation moves the layer to 42, a before of 41 proves that the new shape is the
    // one thing the index lacks; entering it and taking over 42 saves a full rescan.
    auto& m = q.markers[maplayerid];
    // The index had already missed some other change. Adding one entry would not repair it, so it
    // is marked as not current and the next findmarker reads the layer again.
    if (!m.current || m.layer != layer || m.generation != before) {
        m.current = false;
        return;
    }
    m.uids.insert({assetid, mapobj}, s.uid());
    m.generation = layer->shapesgeneration();
}

void markerdeleted(Tmapframe::amarkermoves& q, std::uint32_t maplayerid, tmaplayer* layer, std::uint32_t assetid,
                   std::uint8_t mapobj, std::uint64_t before)
{
    auto& m = q.markers[maplayerid];
    // Another marker of the same asset would be the one found next: read again.
    if (!m.current || m.layer != layer || m.duplicates || m.generation != before) {
        m.current = false;
        return;
    }
    // With no duplicates and a matching generation, removing this one entry leaves an exact index.
    // With uids 3 and 9 for the same asset, removing the entry for 3 would wrongly report the
    // asset as gone although 9 remains.
    m.uids.remove({assetid, mapobj});
    m.generation = layer->shapesgeneration();
}

// Moves one marker and, on the active layer, pans the view or tells the page.
void movemarker(Tmapframe& f, tmaplayer* layer, tmapshape* s, const Tmapframe::amarkermoves::move& m)
{
    // A unique_lock, because it has to be released halfway: the shape is changed under it, but the
    // page and the pan are dealt with after it.
    std::unique_lock g(layer->mutex());
    // The old position, caption and key are read before the fields are overwritten. The old
    // position decides later whether the page already shows the marker, and the key names the
    // marker it shows.
    const afloatpoint oldpos = firstpoint(*s);
    const QString caption = s->field(QStringLiteral("caption")).toString();
    const QString key = markerkey(fieldu32(*s, "assetid"), std::uint8_t(s->field(QStringLiteral("maptype")).toInt()));
    // An asset on the lock list is sent to the page with the clustered flag at 0.
    const bool locked = f.clusterlocklist && f.clusterlocklist->IndexOf(m.assetid) >= 0;
    // addmultimapasset hides a marker that has no position yet; the first move makes it visible.
    s->sethidden(false);
    s->setpoint(0, 0, {m.geopos.x, m.geopos.y});
    s->setfield(QStringLiteral("heading"), int(m.vheading));
    s->setfield(QStringLiteral("statuscolor"), double(m.statuscolor));
    s->setfield(QStringLiteral("symbolid"), int(m.vsymbolid));
    s->setfield(QStringLiteral("labeldata"), m.vlabel.left(50));
    // The shape is not touched after this point. What follows works on the copies taken above, so
    // the layer is not held up while the page is addressed.
    g.unlock();
    // A marker on another layer keeps its new position and fields, but neither the view nor the
    // page reacts to it.
    if (m.maplayerid != f.factiveassetmaplayer)
        return;

    // While any asset is being replayed the view does not follow live moves. The lock is optional,
    // and the list is read without it when there is none.
    bool replaying = false;
    if (f.freplayassetslock) {
        std::lock_guard r(*f.freplayassetslock);
        replaying = !f.freplayassets.empty();
    } else {
        replaying = !f.freplayassets.empty();
    }
    bool movemap = false;
    if (!replaying && !f.ffollowassetpaused && m.pmovemap) {
        TPoint size;
        f.getmapwidths(size);
        // movemap_ex works out the view for the step from the old position to the new one. If the
        // result equals the live extents there is nothing to pan; any difference sets movemap.
        const afloatrect moved =
            keepworldextents(movemap_ex(oldpos, m.geopos, f.fliveextents, size, TRect{25, 25, 25, 25}));
        movemap = !sameextent(moved, f.fliveextents);
    }
    // The page must be the one showing, and its engine activated and ready, before a marker
    // command is worth sending.
    const bool webready = f.mappager && f.mappager->currentIndex() == mftgm && f.gm && f.gm->factivated && f.gm->geready;
    if (webready && !movemap) {
        // The page holds the markers inside the live extents, so four cases arise. Inside before
        // and after moves the marker under its old key; outside then inside adds it; inside then
        // outside deletes it; outside both times sends nothing.
        const bool wasin = checkwithin(f.fliveextents, oldpos);
        const bool isin = checkwithin(f.fliveextents, m.geopos);
        if (isin)
            f.threadedgmexecute(assetmarkercommand(wasin ? key : markerkey(m.assetid, m.vmapobj), m.geopos,
                                                 assetlabeltext(m.vlabel, caption), m.vsymbolid, m.vheading,
                                                 m.statuscolor, !locked, false));
        else if (wasin)
            f.threadedgmexecute(QStringLiteral("delassetmarker(") + gmtext(key) + QLatin1Char(')'));
    }
    // A move that pans sends no marker command of its own, just the new centre. This does not
    // depend on webready, so the pan is asked for on the local page as well.
    if (movemap)
        f.threadedpantocenter(gmnum(m.geopos.x) + QLatin1Char(',') + gmnum(m.geopos.y));
}

} // namespace

void Tmapframe::addmultimapasset(std::uint32_t maplayerid, std::uint8_t vassetclass, std::uint32_t assetid,
                                 const afloatpoint& geopos, std::uint16_t vheading, const QString& vcaption,
                                 const QString& vlabel, std::uint8_t vsymbolid, std::uint8_t vsymbol,
                                 std::uint32_t statuscolor, std::uint8_t vmapobj)
{
    // Nothing is added once the frame is stopping.
    if (fstopping)
        return;
    try {
        // The multi-asset lock is taken before the layer's lock. Any new code that needs both must
        // keep this order, or two threads could wait for each other. It also protects the marker
        // index that findmarker uses.
        std::lock_guard lock(*multiassetlock);
        const auto it = gisassetlayerlist.find(maplayerid);
        if (it == gisassetlayerlist.end() || !it->second)
            return;
        tmaplayer* layer = it->second;
        afloatpoint pos = geopos;
        // An x of 200 lies beyond any longitude and marks an asset without a position.
        const bool hidden = geopos.x == 200;
        if (hidden) {
            // Placed where the local view looks, so that the layer's extent
            // stays near the view until the asset has a position.
            mapextent e = gis ? gis->visibleextent() : toextent(fliveextents);
            // The middle of the view: x from 4 to 6 and y from 50 to 52 give the point 5, 51.
            pos = {(e.xmin + e.xmax) / 2, (e.ymin + e.ymax) / 2};
        }
        {
            // One lock spans the look-up, the creation and the filling of the fields. Nobody who
            // takes the lock sees a marker half filled, and no shape can come or go between
            // reading the generation and updating the index.
            std::lock_guard g(layer->mutex());
            // Adding an asset that already has a marker changes nothing, neither its position nor
            // its fields; use a move for that.
            if (findmarker(*fmarkermoves, maplayerid, layer, assetid, vmapobj))
                return;
            const std::uint64_t before = layer->shapesgeneration();
            tmapshape* s = layer->createshape(shapetype::point);
            markeradded(*fmarkermoves, maplayerid, layer, *s, assetid, vmapobj, before);
            s->addpoint({pos.x, pos.y});
            setassetfields(*s, assetid, vmapobj, vheading, vassetclass, vsymbol, statuscolor, vcaption, vlabel);
            // setassetfields leaves this field out. It is the value that the full sync sends to
            // the page as the marker's status class.
            s->setfield(QStringLiteral("symbolid"), int(vsymbolid));
            s->sethidden(hidden);
        }
        // The label's size is measured while the marker waits for its
        // position (only the shown layer is drawn): the label as the fields
        // keep it, and the caption a move that clears the label shows instead.
        if (layer->active()) {
            // Cut to the lengths that setassetfields stores, since measuring a longer text would
            // prepare a size that is never drawn.
            const QString caption = vcaption.left(30);
            const QString label = assetlabeltext(vlabel.left(50), caption);
            measureassetlabelsahead(layer->params(),
                                    label == caption ? QStringList{caption} : QStringList{label, caption});
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.addmultimapasset : ") + e.what());
    }
}

// amarkermoves is defined in this file, so code elsewhere can obtain one through this function
// with just the declaration.
std::shared_ptr<Tmapframe::amarkermoves> Tmapframe::makemarkermoves()
{
    return std::make_shared<amarkermoves>();
}

// Counts entries that a later main-thread move has taken back too, since they stay in the list
// until the hand-over.
std::size_t Tmapframe::pendingmarkermoves() const
{
    std::lock_guard g(fmarkermoves->lock);
    return fmarkermoves->pending.size();
}

void Tmapframe::movemultimapasset(std::uint32_t maplayerid, std::uint32_t assetid, bool pmovemap,
                                  const afloatpoint& geopos, std::uint16_t vheading, std::uint32_t statuscolor,
                                  std::uint8_t vsymbolid, const QString& vlabel, std::uint8_t vmapobj)
{
    amarkermoves& q = *fmarkermoves;
    const amarkermoves::key k = amarkermoves::keyof(maplayerid, assetid, vmapobj);
    // Off the main thread the move is just queued and the call returns, so the caller can't tell
    // from it whether the marker exists. On the main thread the move is carried out at once.
    if (QThread::currentThread() != qApp->thread()) {
        // The move runs where the layers are drawn and the page is spoken to.
        // One hand-over carries every move queued until it runs; none reaches
        // a frame destroyed meanwhile.
        bool post = false;
        {
            std::lock_guard g(q.lock);
            amarkermoves::move m{maplayerid, assetid, pmovemap, geopos, vheading, statuscolor, vsymbolid, vlabel,
                                 vmapobj, true};
            // Queueing A, B and then A again leaves the newer A in position 0 and B in position 1,
            // with a single hand-over posted for both.
            if (const auto it = q.index.constFind(k); it != q.index.constEnd()) {
                q.pending[*it] = std::move(m);
            } else {
                q.index.insert(k, q.pending.size());
                q.pending.push_back(std::move(m));
            }
            // Just the first move after a hand-over posts a new one. The flag is read and set
            // under the lock, so two threads can't both decide to post.
            post = !q.posted;
            q.posted = true;
        }
        if (post)
            QMetaObject::invokeMethod(this, [this] { applymarkermoves(); }, Qt::QueuedConnection);
        return;
    }
    if (fstopping)
        return;
    {
        // A move still waiting for the same marker is older than this one.
        std::lock_guard g(q.lock);
        // Without this the waiting move would run later and put the marker back to an older
        // position. The entry is flagged instead of erased, because erasing would shift the
        // entries behind it and make their positions in index wrong. Dropping the key lets a later
        // queued move get an entry of its own.
        if (const auto it = q.index.constFind(k); it != q.index.constEnd()) {
            q.pending[*it].live = false;
            q.index.erase(it);
        }
    }
    try {
        // The queue's lock has been released by now. It is not held together with the multi-asset
        // lock, so threads that queue moves do not wait for drawing or page work.
        std::lock_guard lock(*multiassetlock);
        const auto it = gisassetlayerlist.find(maplayerid);
        if (it == gisassetlayerlist.end() || !it->second)
            return;
        tmaplayer* layer = it->second;
        tmapshape* s = findmarker(q, maplayerid, layer, assetid, vmapobj);
        // A move for an asset that has no marker on the layer is dropped; it does not create one.
        if (!s)
            return;
        movemarker(*this, layer, s,
                   {maplayerid, assetid, pmovemap, geopos, vheading, statuscolor, vsymbolid, vlabel, vmapobj, true});
        // The canvas draws the moved marker in its own pass; moves coalesce.
        if (gis)
            gis->Updatemoved();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.movemultimapasset : ") + e.what());
    }
}

void Tmapframe::applymarkermoves()
{
    amarkermoves& q = *fmarkermoves;
    std::vector<amarkermoves::move> moves;
    {
        std::lock_guard g(q.lock);
        // Takes the whole queue in one swap, so the lock is held briefly. The index must be
        // cleared with it, because its positions refer to the list just taken, and posted goes
        // back to false so that a move arriving from now on posts its own hand-over.
        moves.swap(q.pending);
        q.index.clear();
        q.posted = false;
    }
    // Moves taken while the frame is stopping are discarded, after the queue has been left in a
    // consistent state.
    if (fstopping || moves.empty())
        return;
    try {
        std::lock_guard lock(*multiassetlock);
        bool moved = false;
        for (const amarkermoves::move& m : moves) {
            // Taken back by movemultimapasset, which has already applied something newer for this
            // marker.
            if (!m.live)
                continue;
            // Caught move by move, so that one failure is logged and the rest of the hand-over
            // still goes through.
            try {
                const auto it = gisassetlayerlist.find(m.maplayerid);
                if (it == gisassetlayerlist.end() || !it->second)
                    continue;
                tmaplayer* layer = it->second;
                tmapshape* s = findmarker(q, m.maplayerid, layer, m.assetid, m.vmapobj);
                if (!s)
                    continue;
                movemarker(*this, layer, s, m);
                moved = true;
            } catch (const std::exception& e) {
                writeerror(QStringLiteral("Tmapframe.movemultimapasset : ") + e.what());
            }
        }
        // One canvas update for the whole hand-over, drawn with the moves of
        // the hand-overs that follow it closely.
        if (moved && gis)
            gis->Updatemoved();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.applymarkermoves : ") + e.what());
    }
}

// Deletes the marker from the layer, keeps the index in step and then removes it from the page. A
// move still queued for it is not taken out here; when it runs it acts on whatever findmarker
// returns by then.
void Tmapframe::delmultimapasset(std::uint32_t maplayerid, std::uint32_t assetid, std::uint8_t vmapobj)
{
    if (fstopping)
        return;
    try {
        std::lock_guard lock(*multiassetlock);
        const auto it = gisassetlayerlist.find(maplayerid);
        if (it == gisassetlayerlist.end() || !it->second)
            return;
        tmaplayer* layer = it->second;
        {
            // Held from the look-up to markerdeleted, so that the generation read before the
            // deletion differs from the later one by this deletion alone.
            std::lock_guard g(layer->mutex());
            tmapshape* s = findmarker(*fmarkermoves, maplayerid, layer, assetid, vmapobj);
            if (!s)
                return;
            const std::uint64_t before = layer->shapesgeneration();
            layer->deleteshape(s->uid());
            markerdeleted(*fmarkermoves, maplayerid, layer, assetid, vmapobj, before);
        }
        if (gis)
            gis->Update();
        // The page shows the active layer's markers, so a deletion on any other layer does not
        // concern it.
        if (maplayerid == factiveassetmaplayer && mappager && mappager->currentIndex() == mftgm && gm
            && gm->factivated && gm->geready)
            gm->executefunc(QStringLiteral("delassetmarker(") + gmtext(markerkey(assetid, vmapobj))
                            + QLatin1Char(')'));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.delmultimapasset : ") + e.what());
    }
}

void Tmapframe::zoomtomultimapasset(std::uint32_t maplayerid, std::uint32_t assetid, double distance,
                                    std::uint8_t maplayer, std::uint8_t vmapobj)
{
    try {
        if (maplayerid != factiveassetmaplayer)
            return;
        const auto it = gisassetlayerlist.find(maplayerid);
        if (it == gisassetlayerlist.end() || !it->second)
            return;
        tmaplayer* layer = it->second;
        // Here maplayer does not choose the layer, just the form of the query: 0 searches by asset
        // and map object, 1 by asset alone, and any other value gives an empty query and so no
        // marker.
        tmapshape* s = findfirst(layer, layerquery(maplayer, assetid, vmapobj));
        // A hidden marker may be parked at the middle of some earlier view, which is no place to
        // zoom to.
        if (!s || s->hidden())
            return;
        const afloatpoint p = firstpoint(*s);
        // Distancerect gets the distance divided by 1000, so 500 is passed as 0.5. The undivided
        // value is used again for the zoom search below.
        afloatrect r = Distancerect(p, distance / 1000.0);
        topassetmarker = markerkey(assetid, vmapobj);
        // The local page needs no more than the square itself. The search for neighbours below is
        // done for the web page.
        if (!mappager || mappager->currentIndex() == mftgis) {
            setlivemapextents(false, r);
            if (gisengine && gisengine->factivated)
                gisengine->changeextents(r);
            return;
        }
        // The neighbours inside the square, and the nearest of them.
        int near = 0;
        double nearest = std::numeric_limits<double>::infinity();
        {
            // A temporary layer that exists to own the box polygon used as a search shape. The
            // ring is closed by repeating its first corner as the fifth point.
            tmaplayer area;
            tmapshape* box = area.createshape(shapetype::polygon);
            const mapextent e = toextent(r);
            for (const auto& c : {vo::mapcanvas::mappoint{e.xmin, e.ymax}, vo::mapcanvas::mappoint{e.xmax, e.ymax},
                                  vo::mapcanvas::mappoint{e.xmax, e.ymin}, vo::mapcanvas::mappoint{e.xmin, e.ymin},
                                  vo::mapcanvas::mappoint{e.xmin, e.ymax}})
                box->addpoint(c);
            // The pattern asks that the interiors of the two shapes meet and leaves the other
            // relations open, so a marker lying exactly on the edge of the box is not counted.
            for (tmapshape* o : layer->findshapes(e, QString(), box, QStringLiteral("T********"))) {
                // The asset's own markers, whatever their map object, are not neighbours.
                if (fieldu32(*o, "assetid") == assetid)
                    continue;
                ++near;
                const afloatpoint q = firstpoint(*o);
                nearest = std::min(nearest, Distance(p.x, p.y, q.x, q.y, dum));
            }
        }
        // With no neighbour in the square there is nothing to separate, and the square around the
        // asset is used as it is.
        if (near >= 1) {
            const int side = gmmap ? std::min(gmmap->width(), gmmap->height()) : 0;
            double d = distance;
            std::uint8_t level = 0;
            // Halves the distance until the nearest neighbour is more than 70 pixels away or zoom
            // level 20 is reached. With a neighbour at 40 m, 2 m per pixel gives 20 pixels, 1
            // gives 40 and 0.5 gives 80, so the third try is taken. If the distance falls below 25
            // first, the original square stays.
            while (d >= 25) {
                double metresperpixel = 0;
                level = googlegetzoomfordistance(p, d, side, metresperpixel, level, 20);
                // The test for a positive scale comes first, so that the division is not made with
                // zero.
                if ((metresperpixel > 0 && nearest / metresperpixel > 70) || level >= 20) {
                    r = Distancerect(p, d / 1000.0);
                    break;
                }
                d = std::nearbyint(d / 2);
            }
        }
        if (near == 1)
            r = increaseextents(r, TRect{500, 500, 500, 500});
        // The live extents are stored whether or not the page is ready; just the commands to the
        // page wait for that.
        setlivemapextents(false, r);
        if (gm && gm->factivated && gm->geready) {
            gm->setmapextents(r.left, r.top, r.right, r.bottom, -1);
            gm->executefunc(QStringLiteral("assetmarkertotop(") + gmtext(topassetmarker) + QLatin1Char(')'));
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.zoomtomultimapasset : ") + e.what());
    }
}

void Tmapframe::gotomultimapasset(std::uint32_t maplayerid, std::uint32_t assetid, std::uint8_t maplayer,
                                  std::uint8_t vmapobj, bool ignoreifonmap)
{
    try {
        if (maplayerid != factiveassetmaplayer)
            return;
        const auto it = gisassetlayerlist.find(maplayerid);
        if (it == gisassetlayerlist.end() || !it->second)
            return;
        tmapshape* s = findfirst(it->second, layerquery(maplayer, assetid, vmapobj));
        if (!s || s->hidden())
            return;
        const afloatpoint p = firstpoint(*s);
        // Lets a caller ask for the asset to be visible without disturbing a view that already
        // shows it.
        if (ignoreifonmap && checkwithin(fliveextents, p))
            return;
        if (!mappager || mappager->currentIndex() == mftgis) {
            // Keeps roughly the present scale: the width and height of the live view are measured
            // and the smaller one becomes the distance around the asset. A view of 4000 by 3000
            // passes 3. The absolute values are needed because a difference can be negative
            // depending on the direction of the axis.
            const afloatpoint wh = distancexy(afloatpoint{fliveextents.left, fliveextents.top},
                                              afloatpoint{fliveextents.right, fliveextents.bottom}, dum);
            const afloatrect r = Distancerect(p, std::min(std::abs(wh.x), std::abs(wh.y)) / 1000.0);
            setlivemapextents(false, r);
            if (gisengine && gisengine->factivated)
                gisengine->changeextents(r);
        } else {
            // The web page is just told to pan. The live extents are not changed here, unlike in
            // the branch above.
            executegmcommand(QStringLiteral("pantocenter(") + gmnum8(p.x) + QLatin1Char(',') + gmnum8(p.y)
                             + QLatin1Char(')'));
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.gotomultimapasset : ") + e.what());
    }
}

// Gives the asset ids in the live extents separated by semicolons, such as "12;40". An unknown
// layer or a view without visible markers gives an empty text, and after an exception the ids
// gathered so far are returned.
QString Tmapframe::getvisibleassets(std::uint32_t layerid)
{
    QString result;
    try {
        const auto it = gisassetlayerlist.find(layerid);
        if (it == gisassetlayerlist.end() || !it->second)
            return result;
        for (tmapshape* s : it->second->findshapes(toextent(fliveextents)))
            if (!s->hidden())
                result = tokenadd(result, QString::number(fieldu32(*s, "assetid")), QStringLiteral(";"));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.getvisibleassets : ") + e.what());
    }
    return result;
}

// ---------------------------------------------------------------- single-map operations

namespace {

// A slot counts as the work layer just when its name matches the fixed name for that index. A slot
// that is out of range, empty or holds some other layer gives null, so callers test one pointer.
tmaplayer* worklayer(const std::vector<tmaplayer*>& holder, std::uint8_t index)
{
    if (index >= holder.size() || index >= std::size(worklayernames) || !holder[index])
        return nullptr;
    return holder[index]->name() == worklayernames[index] ? holder[index] : nullptr;
}

} // namespace

void Tmapframe::addasset(std::uint8_t vassetclass, std::uint32_t assetid, const afloatpoint& geopos,
                         std::uint16_t vheading, const QString& vcaption, const QString& vlabel,
                         std::uint8_t vsymbolid, std::uint8_t vsymbol, std::uint32_t statuscolor,
                         std::uint8_t vmapobj)
{
    (void)vsymbolid;
    try {
        tmaplayer* layer = worklayer(gistoplayerholder, 0);
        if (!layer)
            return;
        const bool hidden = geopos.x == 200;
        afloatpoint pos = geopos;
        // As in addmultimapasset, an asset without a position is parked hidden in the middle of
        // the view.
        if (hidden) {
            const mapextent e = gis ? gis->visibleextent() : toextent(fliveextents);
            pos = {(e.xmin + e.xmax) / 2, (e.ymin + e.ymax) / 2};
        }
        {
            std::lock_guard g(layer->mutex());
            // Unlike addmultimapasset, a marker that exists already is placed anew and shown or
            // hidden to suit. Its other fields stay as they were.
            if (tmapshape* s = findfirst(layer, assetquery(assetid, vmapobj))) {
                s->setpoint(0, 0, {pos.x, pos.y});
                s->sethidden(hidden);
            } else {
                tmapshape* n = layer->createshape(shapetype::point);
                n->addpoint({pos.x, pos.y});
                setassetfields(*n, assetid, vmapobj, vheading, vassetclass, vsymbol, statuscolor, vcaption, vlabel);
                n->sethidden(hidden);
            }
        }
        if (gis)
            gis->Update();
        // The page gets the x of 200 for an asset without a position, not the parked point, so the
        // two pages hold different coordinates for it.
        if (gm && gm->geready)
            gm->executefunc(QStringLiteral("addassetx(") + gmtext(markerkey(assetid, vmapobj)) + QLatin1Char(',')
                            + assetxarguments(afloatpoint{hidden ? 200.0 : geopos.x, geopos.y},
                                              assetlabeltext(vlabel, vcaption),
                                              getdrawsymbol(vassetclass, vsymbol, vheading), statuscolor, false));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.addasset : ") + e.what());
    }
}

void Tmapframe::moveasset(std::uint32_t assetid, const afloatpoint& geopos, std::uint16_t vheading,
                          std::uint32_t statuscolor, const QString& vcaption, const QString& vlabel,
                          std::uint8_t vsymbolid, std::uint8_t maplayer, std::uint8_t vmapobj)
{
    (void)vsymbolid;
    try {
        // Index 2 is a valid work layer too, but layerquery has no query for it, so the call ends
        // at the missing shape below.
        tmaplayer* layer = worklayer(gistoplayerholder, maplayer);
        if (!layer)
            return;
        QString image;
        {
            std::lock_guard g(layer->mutex());
            tmapshape* s = findfirst(layer, layerquery(maplayer, assetid, vmapobj));
            if (!s)
                return;
            s->sethidden(false);
            s->setpoint(0, 0, {geopos.x, geopos.y});
            s->setfield(QStringLiteral("heading"), int(vheading));
            s->setfield(QStringLiteral("statuscolor"), double(statuscolor));
            // The caption is replaced here along with the label, whereas movemarker leaves the
            // stored caption alone.
            s->setfield(QStringLiteral("caption"), vcaption.left(30));
            s->setfield(QStringLiteral("labeldata"), vlabel.left(50));
            // A move does not carry the asset's class and symbol type, so they come from the
            // fields and are combined with the new heading. The name is worked out under the lock
            // and used after it.
            image = getdrawsymbol(std::uint8_t(s->field(QStringLiteral("assetclass")).toInt()),
                                  std::uint8_t(s->field(QStringLiteral("symboltype")).toInt()), vheading);
        }
        if (gis)
            gis->Update();
        // Just moves on the "ASSETS" layer are passed on to the page here; a replay move changes
        // the local layer alone.
        if (maplayer == 0 && gm && gm->geready)
            gm->executefunc(QStringLiteral("moveassetx(") + gmtext(markerkey(assetid, vmapobj)) + QLatin1Char(',')
                            + assetxarguments(geopos, assetlabeltext(vlabel, vcaption), image, statuscolor, false));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.moveasset : ") + e.what());
    }
}

void Tmapframe::delasset(std::uint32_t assetid, std::uint8_t vmapobj)
{
    try {
        tmaplayer* layer = worklayer(gistoplayerholder, 0);
        if (!layer)
            return;
        if (tmapshape* s = findfirst(layer, assetquery(assetid, vmapobj)))
            layer->deleteshape(s->uid());
        if (gis)
            gis->Update();
        // Sent whether or not the local layer had the marker, so a marker that stands on the page
        // alone is removed as well.
        if (gm && gm->geready)
            gm->executefunc(QStringLiteral("delasset(") + gmtext(markerkey(assetid, vmapobj)) + QLatin1Char(')'));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.delasset : ") + e.what());
    }
}

void Tmapframe::zoomtoasset(std::uint32_t assetid, double distance, std::uint8_t maplayer, std::uint8_t vmapobj)
{
    try {
        // An index above 1 gives a null layer, which findfirst turns into a null shape, so the
        // call ends without any further test.
        tmaplayer* layer = maplayer <= 1 ? worklayer(gistoplayerholder, maplayer) : nullptr;
        tmapshape* s = findfirst(layer, layerquery(maplayer, assetid, vmapobj));
        if (!s || s->hidden())
            return;
        const afloatrect r = Distancerect(firstpoint(*s), distance / 1000.0);
        showextents(r);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.zoomtoasset : ") + e.what());
    }
}

void Tmapframe::gotoasset(std::uint32_t assetid, std::uint8_t maplayer, std::uint8_t vmapobj)
{
    try {
        tmaplayer* layer = maplayer <= 1 ? worklayer(gistoplayerholder, maplayer) : nullptr;
        tmapshape* s = findfirst(layer, layerquery(maplayer, assetid, vmapobj));
        if (!s || s->hidden())
            return;
        // The smaller side of the present view becomes the distance, as in gotomultimapasset,
        // which keeps roughly the same scale around the asset.
        const afloatpoint wh = distancexy(afloatpoint{fliveextents.left, fliveextents.top},
                                          afloatpoint{fliveextents.right, fliveextents.bottom}, dum);
        const afloatrect r = Distancerect(firstpoint(*s), std::min(std::abs(wh.x), std::abs(wh.y)) / 1000.0);
        showextents(r);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.gotoasset : ") + e.what());
    }
}

// ---------------------------------------------------------------- the full sync's asset markers

// Used by populategmmapobjects: the markers of the active asset layer inside
// the live extents; returns how many shapes were counted.
int Tmapframe_sendassetmarkers(Tmapframe& f, agmenginebase& gm)
{
    // No active layer to show means nothing to send, and the count is 0.
    const auto it = f.gisassetlayerlist.find(f.factiveassetmaplayer);
    if (it == f.gisassetlayerlist.end() || !it->second || !it->second->active())
        return 0;
    tmaplayer* layer = it->second;
    int counted = 0;
    QStringList commands;
    {
        // The commands are gathered under the layer's lock and run after it is released, so that
        // the layer is not blocked while the page works through them.
        std::lock_guard g(layer->mutex());
        for (tmapshape* s : layer->findshapes(toextent(f.fliveextents))) {
            if (s->hidden())
                continue;
            // Counted before the test for a missing position, so the result can be higher than the
            // number of commands sent.
            ++counted;
            const afloatpoint p = firstpoint(*s);
            if (p.x == 200)
                continue;
            const std::uint32_t id = fieldu32(*s, "assetid");
            const bool locked = f.clusterlocklist && f.clusterlocklist->IndexOf(id) >= 0;
            // The label comes from the stored fields, already cut to length. The last argument is
            // true here and false for a single move in movemarker; it is handed to gmlabel as
            // alignbeforeremoving.
            commands << assetmarkercommand(
                markerkey(id, std::uint8_t(s->field(QStringLiteral("maptype")).toInt())), p,
                assetlabeltext(s->field(QStringLiteral("labeldata")).toString(),
                               s->field(QStringLiteral("caption")).toString()),
                std::uint8_t(s->field(QStringLiteral("symbolid")).toInt()),
                std::uint16_t(s->field(QStringLiteral("heading")).toInt()), fieldu32(*s, "statuscolor"), !locked,
                true);
        }
    }
    for (const QString& c : commands)
        gm.executefunc(c);
    return counted;
}

// Used by syncgmmap: "addassetx(" for each shape of "ASSETS" and
// "addmoveasset(" for each of "REPLAY".
void Tmapframe_sendworklayers(Tmapframe& f, agmenginebase& gm)
{
    // The order matters: "ASSETS" goes first, and a missing layer ends the whole send, so "REPLAY"
    // is not reached without "ASSETS".
    for (std::uint8_t index : {std::uint8_t(0), std::uint8_t(1)}) {
        tmaplayer* layer = worklayer(f.gistoplayerholder, index);
        if (!layer)
            return;
        QStringList commands;
        {
            std::lock_guard g(layer->mutex());
            for (tmapshape* s : layer->shapes()) {
                const std::uint32_t id = fieldu32(*s, "assetid");
                // The two commands name their marker differently. An asset goes by its text key
                // such as "12_3", a replay shape by the plain number 12, in line with layerquery,
                // which also finds replay shapes by asset alone.
                const QString first = index == 0
                                          ? gmtext(markerkey(id, std::uint8_t(s->field(QStringLiteral("maptype")).toInt())))
                                          : QString::number(id);
                const std::uint16_t heading = std::uint16_t(s->field(QStringLiteral("heading")).toInt());
                commands << (index == 0 ? QStringLiteral("addassetx(") : QStringLiteral("addmoveasset(")) + first
                                + QLatin1Char(',')
                                + assetxarguments(firstpoint(*s),
                                                  assetlabeltext(s->field(QStringLiteral("labeldata")).toString(),
                                                                 s->field(QStringLiteral("caption")).toString()),
                                                  f.getdrawsymbol(
                                                      std::uint8_t(s->field(QStringLiteral("assetclass")).toInt()),
                                                      std::uint8_t(s->field(QStringLiteral("symboltype")).toInt()),
                                                      heading),
                                                  fieldu32(*s, "statuscolor"), true);
            }
        }
        // Run layer by layer with the lock already released, so the commands for "ASSETS" have
        // been handed over before those for "REPLAY" are built.
        for (const QString& c : commands)
            gm.executefunc(c);
    }
}
