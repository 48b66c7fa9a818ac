// The map frame's layers: the asset and replay work layers, the per-id asset
// layers, files opened as further layers, the owner's work layers, and the
// client's point and area layers with the client filter that limits them.

#include "gis/mapfrme.h"

#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/UIntList.h"
#include "foundation/strfunc_xml.h"
#include "gis/tatukgisfunc.h"
#include "gis/tatukgisfunc_display.h"
#include "gis/tatukgisfunc_engine.h"
#include "platform/debuglog/debuglog.h"
#include "platform/mapcanvas/shapefilelayer.h"
#include "webmap/googlemapfunc.h"

#include <QAction>
#include <QFileInfo>
#include <QTime>

#include <set>

using vo::mapcanvas::fieldkind;
using vo::mapcanvas::shapetype;
using vo::mapcanvas::tfielddef;
using vo::mapcanvas::tmaplayer;
using vo::mapcanvas::tshapefilelayer;

namespace {

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// File names looked up in the client map's folder by builduserlayers. If one of the two is
// missing, that layer is skipped and the other can still open.
const char* const kpoifile = "C0000000200000001.shp";
const char* const kaoifile = "C0000000100000001.shp";

// Built on the first call and kept for the life of the program, so the reference that
// builduserlayers stores in its table stays valid.
const QStringList& poiparams()
{
    static const QStringList lines{
        "[TatukGIS Layer]",
        "Label.Color=WHITE",
        "Label.Duplicates=NO",
        "Label.Field=POINTNAME",
        "Label.Font.Color=NAVY",
        "Label.Font.Style=BOLD",
        "Label.OutlineWidth=2",
        "Label.Position=UPLEFT:UPCENTER:UPRIGHT:MIDDLELEFT:MIDDLERIGHT:DOWNLEFT:DOWNCENTER:DOWNRIGHT",
        "Label.Visible=YES",
        "MaxScale=1.7E308",
        "MinScale=3",
        "Visible=YES"};
    return lines;
}

// No line here sets the area's transparency. builduserlayers sets it after loading this list, so a
// change to the look of the areas may have to be made in both places.
const QStringList& aoiparams()
{
    static const QStringList lines{
        "[TatukGIS Layer]",
        "Area.Color=RED",
        "Area.OutlineColor=$10101",
        "Area.OutlineWidth=24",
        "Area.SmartSize=16",
        "Label.Alignment=CENTER",
        "Label.Allocator=NO",
        "Label.Color=WHITE",
        "Label.Duplicates=NO",
        "Label.Field=AREANAME",
        "Label.Font.Color=NAVY",
        "Label.OutlineWidth=2",
        "Label.Position=UPLEFT:UPCENTER:UPRIGHT:MIDDLELEFT:MIDDLECENTER:MIDDLERIGHT:DOWNLEFT:DOWNCENTER:DOWNRIGHT",
        "Visible=YES",
        "MaxScale=1.7E308",
        "MinScale=3"};
    return lines;
}

// Makes the tag that a layer carries as its user object. The values are the same for the asset,
// replay and owner's layers; just the fixed type and the description differ. The caller passes the
// result on to setuserobject.
std::unique_ptr<alayerinfoobject> workinfo(afixedlayertypes type, const QString& description)
{
    auto info = std::make_unique<alayerinfoobject>();
    info->id = 0;
    info->layerpos = 0;
    info->keepposition = true;
    info->mapsystem = true;
    info->layertype = 0;
    info->fixedlayertype = type;
    info->descname = description;
    return info;
}

tfielddef numberfield(const char* name, int width) { return {QLatin1String(name), fieldkind::number, width, 0}; }
tfielddef textfield(const char* name, int width) { return {QLatin1String(name), fieldkind::text, width, 0}; }

// The fields of the asset layers ("ASSETS" and the per-id layers).
void addassetfields(tmaplayer& layer)
{
    // REPLAY does not use this list. buildworklayers gives it a shorter one without maptype and
    // symbolid, so a field added here does not reach the replay layer.
    for (const tfielddef& f :
         {numberfield("assetid", 10), numberfield("maptype", 1), numberfield("heading", 10),
          numberfield("assetclass", 10), numberfield("symboltype", 10), numberfield("symbolid", 10),
          numberfield("statuscolor", 10), textfield("caption", 30), textfield("labeldata", 50)})
        layer.addfield(f);
}

} // namespace

// ---------------------------------------------------------------- work and asset layers

// A point layer that draws its shapes and labels as assets.
static std::unique_ptr<tmaplayer> makeassetlayer(Tmapframe* frame, const QString& name, const QString& caption)
{
    // The layer comes back without fields or user object; the caller adds both before handing it
    // to the engine.
    auto layer = std::make_unique<tmaplayer>(name);
    layer->setcaption(caption);
    layer->setdefaultshapetype(shapetype::point);
    layer->setsupportedshapes({shapetype::point});
    // Both callbacks hold the bare frame pointer, so the frame must outlive any painting of this
    // layer.
    layer->setonpaintshape([frame](tmaplayer* l, vo::mapcanvas::tmapshape* s) { frame->drawassetsymbol(l, s); });
    layer->setonlabelposition([frame](tmaplayer* l, vo::mapcanvas::tmapshape* s, vo::mapcanvas::labelposition w,
                                      QPoint& p, const QRect& a) { frame->drawassetlabel(l, s, w, p, a); });
    return layer;
}

void Tmapframe::buildworklayers()
{
    try {
        if (!gisengine)
            return;
        auto assets = makeassetlayer(this, QStringLiteral("ASSETS"), QStringLiteral("Assets"));
        addassetfields(*assets);
        assets->setuserobject(workinfo(fltasset, QStringLiteral("Map Asset Layer")));
        // The engine takes over the layer, and the pointer it returns is kept without ownership.
        // removeworklayers later walks gistoplayerholder to take these layers out, so a null
        // result is not recorded.
        if (tmaplayer* l = gisengine->addtofixedlayers(true, std::move(assets), fltasset, false))
            gistoplayerholder.push_back(l);

        auto replay = makeassetlayer(this, QStringLiteral("REPLAY"), QStringLiteral("Replay"));
        for (const tfielddef& f :
             {numberfield("assetid", 10), numberfield("heading", 10), numberfield("assetclass", 10),
              numberfield("symboltype", 10), numberfield("statuscolor", 10), textfield("caption", 30),
              textfield("labeldata", 50)})
            replay->addfield(f);
        replay->setuserobject(workinfo(fltreplay, QString()));
        if (tmaplayer* l = gisengine->addtofixedlayers(true, std::move(replay), fltreplay, false))
            gistoplayerholder.push_back(l);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.buildworklayers : ") + what(e));
    }
}

tmaplayer* Tmapframe::assetlayer(std::uint32_t layerid) const
{
    // An unknown id gives null rather than a new map entry, so callers can use the result as their
    // test for whether the layer exists.
    const auto it = gisassetlayerlist.find(layerid);
    return it == gisassetlayerlist.end() ? nullptr : it->second;
}

void Tmapframe::addmultiassetassetlayer(std::uint32_t layerid)
{
    try {
        // A second call for an id that is already listed does nothing, so the existing layer and
        // its shapes stay as they are.
        if (!gisengine || gisassetlayerlist.count(layerid))
            return;
        // The id becomes eight upper-case hex digits padded with zeros on the left: 255 gives "FF"
        // and then the name "AL000000FF".
        const QString name = QStringLiteral("AL") + QString::number(layerid, 16).toUpper().rightJustified(8, '0');
        auto layer = makeassetlayer(this, name, QStringLiteral("Assets"));
        addassetfields(*layer);
        layer->setuserobject(workinfo(fltasset, QStringLiteral("Asset Layer ") + name));
        // Only the shown asset layer is active.
        layer->setactive(factiveassetmaplayer == 0);
        tmaplayer* l = gisengine->addtofixedlayers(true, std::move(layer), fltasset, false);
        if (!l)
            return;
        // Per-id layers are recorded by id here and not in gistoplayerholder, so removeworklayers
        // does not take them out. removemultiassetassetlayer does that for a single id.
        gisassetlayerlist[layerid] = l;
        // With no layer active, the first one added becomes the active one. The id is set after
        // the engine has accepted the layer, so a refused layer is not made active.
        if (factiveassetmaplayer == 0)
            factiveassetmaplayer = layerid;
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.addmultiassetassetlayer : ") + what(e));
    }
}

void Tmapframe::removemultiassetassetlayer(std::uint32_t layerid)
{
    try {
        tmaplayer* layer = assetlayer(layerid);
        if (!layer)
            return;
        // The entry goes before the engine call, so an exception there cannot leave the id
        // pointing at a layer that is being removed.
        gisassetlayerlist.erase(layerid);
        if (gisengine)
            gisengine->removeafixedlayer(layer, true);
        // The page's asset markers are cleared just for the active layer; removing another layer
        // leaves the page alone.
        if (layerid == factiveassetmaplayer && webshownready())
            gm->executefunc(QStringLiteral("clearallASSETMarkers()"));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.removemultiassetassetlayer : ") + what(e));
    }
}

void Tmapframe::clearmultiassetassetlayer(std::uint32_t layerid)
{
    try {
        tmaplayer* layer = assetlayer(layerid);
        if (!layer)
            return;
        // The ids are collected first because deleteshape changes the layer's shapes, and deleting
        // while looping over them could break the loop.
        std::vector<int> uids;
        for (const vo::mapcanvas::tmapshape* s : layer->shapes())
            uids.push_back(s->uid());
        // A layer that is already empty returns here, without saving and without a call to the
        // page.
        if (uids.empty())
            return;
        for (int uid : uids)
            layer->deleteshape(uid);
        layer->savedata();
        if (layerid == factiveassetmaplayer && webshownready())
            gm->executefunc(QStringLiteral("clearallASSETMarkers()"));
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.clearmultiassetassetlayer : ") + what(e));
    }
}

void Tmapframe::setassetmaplayer(std::uint32_t layerid)
{
    try {
        // Choosing the layer that is already active changes nothing and does not raise
        // fresetassetdisplay either.
        if (layerid == factiveassetmaplayer)
            return;
        vo::debuglog::message(QStringLiteral("Tmapframe.setassetmaplayer Sender ") + QString::number(layerid));
        // The old layer is switched off before the new id is looked up. Going from 5 to a listed 7
        // leaves 7 active; going from 5 to an unlisted 9 leaves none active.
        if (tmaplayer* old = assetlayer(factiveassetmaplayer))
            old->setactive(false);
        if (tmaplayer* l = assetlayer(layerid)) {
            l->setactive(true);
            factiveassetmaplayer = layerid;
        } else {
            // 0 stands for no active layer. The requested id is not remembered, and the next layer
            // that addmultiassetassetlayer adds becomes the active one.
            factiveassetmaplayer = 0;
        }
        // This method just raises the flag and does not itself touch the markers on the page.
        if (webshownready())
            fresetassetdisplay = true;
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.setassetmaplayer : ") + what(e));
    }
}

// ---------------------------------------------------------------- other layers

tmaplayer* Tmapframe::addmaplayer(const QString& mapfile, bool refreshmap)
{
    // Returns null when there is no map, the path is not a file, the extension is not shp, or
    // opening fails. Errors are logged and not passed on, so callers must test the result.
    try {
        const QFileInfo fi(mapfile);
        if (!gis || !fi.isFile())
            return nullptr;
        // The kind is the last extension of the file's own name; a "." in a
        // folder name says nothing.
        const QString kind = fi.suffix().toLower();
        // The suffix was lowered above, so "ROADS.SHP" is accepted, while "roads.shp.zip" has the
        // kind "zip" and is refused.
        if (kind != QLatin1String("shp"))
            return nullptr;
        // The layer name ends at the first dot, unlike the kind, which starts after the last one:
        // "roads.v2.shp" becomes "roads".
        QString name = fi.fileName().section('.', 0, 0);
        // The map finds layers by name, so a name already in use gets the time added: "roads"
        // opened again at 14:25:30 becomes "roads_142530".
        if (gis->get(name))
            name += "_" + QTime::currentTime().toString(QStringLiteral("hhmmss"));
        auto layer = std::make_unique<tshapefilelayer>(fi.filePath(), name);
        // Opened while this method still owns the layer. If opening throws, the layer is freed and
        // the map has not been given a half-opened one.
        layer->open();
        tmaplayer* l = gis->add(std::move(layer));
        // A file with an objsymbol field has its shapes drawn by the engine. The callback holds a
        // bare engine pointer, so the engine must exist whenever this layer is painted.
        if (l->fieldindex(QStringLiteral("objsymbol")) >= 0 && gisengine) {
            ttatukengine* engine = gisengine.get();
            l->setonpaintshape([engine](tmaplayer* sender, vo::mapcanvas::tmapshape* s) { engine->drawsymbol(sender, s); });
        }
        if (refreshmap) {
            // When this is the sole map layer the view moves to its extent. With more layers the
            // user's current view is kept.
            if (gisengine && gisengine->getnoofmaplayers() == 1)
                gis->setvisibleextent(l->extent());
            gis->Update();
        }
        return l;
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("addmaplayer : ") + what(e));
    }
    return nullptr;
}

void Tmapframe::addaworklayer(tmaplayer* layer, afixedlayertypes layerclass, bool refreshmap)
{
    try {
        if (!layer || !gisengine || !gis)
            return;
        // The layer gets a new tag whose description is "U-" and the number of its class; a class
        // with the value 12 would give "U-12".
        layer->setuserobject(workinfo(layerclass, QStringLiteral("U-") + QString::number(int(layerclass))));
        std::unique_ptr<tmaplayer> owned;
        // A z-order of 0 or more means that the map already owns the layer, so it must be taken
        // out of the map first. Wrapping the bare pointer in that case would give it two owners. A
        // layer outside the map passes from the caller to this method.
        if (gis->zorder(layer) >= 0)
            owned = gis->takelayer(layer);
        else
            owned.reset(layer);
        if (gisengine->addtofixedlayers(true, std::move(owned), layerclass, refreshmap))
            gistoplayerholder.push_back(layer);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.addaworklayer : ") + what(e));
    }
}

void Tmapframe::removeaworklayer(tmaplayer* layer, bool refreshmap)
{
    if (!layer)
        return;
    // The letter goes into the error text and tells which step failed: A is the holder list, B the
    // engine, C the redraw.
    char stepletter = 'A';
    try {
        // Taken off the list first, so that removeworklayers cannot later hand the engine a layer
        // that is already gone. fpoilayer and faoilayer are not reset here; callers that pass one
        // of them set it to null themselves.
        std::erase(gistoplayerholder, layer);
        stepletter = 'B';
        if (gisengine)
            gisengine->removeafixedlayer(layer, true);
        stepletter = 'C';
        if (refreshmap && gis)
            gis->Update();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.removeaworklayer [") + QChar(stepletter) + "] : " + what(e));
    }
}

void Tmapframe::removeworklayers()
{
    try {
        // Works on a copy and empties the holder at once, so an exception part way through leaves
        // no pointers to removed layers in it.
        const std::vector<tmaplayer*> layers = gistoplayerholder;
        gistoplayerholder.clear();
        for (tmaplayer* l : layers) {
            // The client layers are in the holder too. Their own pointers must be dropped here, or
            // the next builduserlayers or removeuserlayers would try to remove them again.
            if (l == fpoilayer)
                fpoilayer = nullptr;
            if (l == faoilayer)
                faoilayer = nullptr;
            if (gisengine)
                gisengine->removeafixedlayer(l, true);
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.removeworklayers : ") + what(e));
    }
}

void Tmapframe::sortlayers()
{
    if (gisengine)
        gisengine->sortlayers();
}

void Tmapframe::clearTatukLayers(bool Deleteall)
{
    if (gisengine)
        gisengine->clearlayers(Deleteall);
}

// ---------------------------------------------------------------- client layers

void Tmapframe::builduserlayers(QObject* Sender)
{
    // The map engine's display objects report that the user layers open; the
    // client map set must be there.
    if (!mapengine || !Sender || (fmapdisplay && Sender != fmapdisplay))
        return;
    // Without a client map this returns before the old client layers are touched, so they stay
    // open.
    tmaplistobject client;
    if (!mapengine->clientmap(client))
        return;
    try {
        // Old layers go before new ones open, and each pointer is set to null even if its removal
        // fails. A layer whose file is then missing therefore stays null.
        for (tmaplayer** l : {&fpoilayer, &faoilayer}) {
            try {
                if (*l)
                    removeaworklayer(*l, false);
            } catch (const std::exception& e) {
                writeerror(QLatin1String(l == &fpoilayer ? "Tmapframe.builduserlayers Close Exisiting POI : "
                                                         : "Tmapframe.builduserlayers Close Exisiting AOI : ")
                           + what(e));
            }
            *l = nullptr;
        }
        const QString folder = options().mapfolder + "/" + client.folder;
        const bool filtered = !clientlayerfilter.isEmpty();
        // One row for each client layer. The field member points at fpoilayer or faoilayer, so the
        // loop can store the new layer in the right place.
        struct kind
        {
            const char* file;
            const char* name;
            shapetype shapes;
            const QStringList& params;
            QAction* item;
            afixedlayertypes type;
            tmaplayer** field;
        };
        for (const kind& k : {kind{kpoifile, "POILAYER", shapetype::point, poiparams(), poiactivemenu, fltpoi, &fpoilayer},
                              kind{kaoifile, "AOILAYER", shapetype::polygon, aoiparams(), aoiactivemenu, fltaoi,
                                   &faoilayer}}) {
            const QString path = folder + "/" + QLatin1String(k.file);
            if (!QFileInfo(path).isFile())
                continue;
            // Each layer has its own try block, so a damaged point file does not keep the area
            // layer from opening.
            try {
                auto layer = std::make_unique<tshapefilelayer>(path, QLatin1String(k.name));
                layer->setdefaultshapetype(k.shapes);
                layer->open();
                layer->loadparams(k.params);
                if (k.shapes == shapetype::polygon) {
                    // The settings are read back, changed and written again, which keeps the
                    // colours and label settings that loadparams has just set.
                    vo::mapcanvas::tlayerparams p = layer->params();
                    p.transparency = 50;
                    layer->setparams(p);
                }
                layer->setquery(clientlayerfilter);
                // An empty filter keeps the layer off even when its menu item is checked.
                // toggleclientlayer and buildclientfilters apply the same rule, so change all
                // three together.
                layer->setactive(k.item && k.item->isChecked() && filtered);
                // addaworklayer takes a bare pointer and becomes its owner. The steps that may
                // fail while opening come before this, while the smart pointer still frees the
                // layer.
                tmaplayer* l = layer.release();
                addaworklayer(l, k.type, false);
                *k.field = l;
                if (k.type == fltpoi)
                    setlayersymbols(l, 0);
            } catch (const std::exception& e) {
                writeerror(QStringLiteral("Tmapframe.builduserlayers : ") + what(e));
            }
        }
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.builduserlayers : ") + what(e));
    }
}

void Tmapframe::removeuserlayers(QObject* Sender)
{
    (void)Sender;
    // Same removal as at the start of builduserlayers, and likewise without a redraw. The pointers
    // end up null even after an error.
    for (tmaplayer** l : {&fpoilayer, &faoilayer}) {
        const bool poi = l == &fpoilayer;
        try {
            if (*l)
                removeaworklayer(*l, false);
        } catch (const std::exception& e) {
            writeerror(QLatin1String(poi ? "Tmapframe.removeuserlayers Close Exisiting POI : "
                                         : "Tmapframe.removeuserlayers Close Exisiting AOI : ")
                       + what(e));
        }
        *l = nullptr;
    }
}

// The menu item's check toggled (and copied to an owner's copy of the item);
// the layer follows the check and the filter.
static void toggleclientlayer(Tmapframe* frame, QAction* item, QObject* sender, tmaplayer* layer)
{
    if (!item)
        return;
    // The frame's own item decides the new state, and a copy that sent the click is then set to
    // match. If the item was checked, both end up unchecked, whatever the copy showed before.
    item->setChecked(!item->isChecked());
    if (auto* other = qobject_cast<QAction*>(sender); other && other != item)
        other->setChecked(item->isChecked());
    // The check changes even with no layer open; builduserlayers reads it when it opens the layer
    // later.
    if (!layer)
        return;
    const bool active = item->isChecked() && !frame->clientlayerfilter.isEmpty();
    // Redraws just when the layer's state really changes. With an empty filter the check can be
    // toggled while the layer stays off and the map is left alone.
    if (layer->active() != active) {
        layer->setactive(active);
        frame->redrawmaps();
    }
}

void Tmapframe::poiactivemenuClick(QObject* Sender)
{
    try {
        toggleclientlayer(this, poiactivemenu, Sender, fpoilayer);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.poiactivemenuClick : ") + what(e));
    }
}

void Tmapframe::aoiactivemenuClick(QObject* Sender)
{
    try {
        toggleclientlayer(this, aoiactivemenu, Sender, faoilayer);
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.aoiactivemenuClick : ") + what(e));
    }
}

// ---------------------------------------------------------------- client filter

void Tmapframe::setorgids(const QString& vorgids)
{
    try {
        // The old ids are kept as a set so the two lists can be compared without regard to order
        // or duplicates.
        std::set<std::int64_t> old;
        for (int i = 0; i < clientorglist->Count(); ++i)
            old.insert(clientorglist->Get(i));
        clientorglist->Clear();
        bool changed = false;
        QStringList values;
        expandxml(vorgids, values);
        for (const QString& value : values) {
            bool ok = false;
            const qlonglong id = value.trimmed().toLongLong(&ok);
            if (!ok)
                throw std::invalid_argument("'" + value.toStdString() + "' is not a valid integer value");
            clientorglist->Add(id);
            if (!old.count(id))
                changed = true;
        }
        // The loop above finds ids that were added; this one finds ids that were dropped. Going
        // from 3, 5 to 5, 3 counts as no change and rebuilds nothing, though getprimaryorgid then
        // returns 5 instead of 3.
        for (std::int64_t id : old)
            if (clientorglist->IndexOf(id) < 0)
                changed = true;
        if (changed)
            buildclientfilters();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("setorgids : ") + what(e));
    }
}

void Tmapframe::addclientfilters(std::uint32_t vorgid, const QString& vvpfilters, bool increment)
{
    (void)vorgid;
    (void)vvpfilters;
    (void)increment;
}

void Tmapframe::delclientfilters(std::uint32_t vorgid, const QString& vvpfilters)
{
    (void)vorgid;
    (void)vvpfilters;
}

void Tmapframe::clearclientfilters()
{
    try {
        // Both lists are empty before the rebuild, so the new filter is empty and
        // buildclientfilters switches the client layers off.
        clientorglist->Clear();
        clientvplist->Clear();
        buildclientfilters();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.clearclientfilters : ") + what(e));
    }
}

void Tmapframe::buildclientfilters()
{
    try {
        const QString old = clientlayerfilter;
        // Joins the ids of one list into a condition: 7 and 9 with "ownerid=" give "ownerid=7 or
        // ownerid=9". The callers add the brackets.
        auto joined = [](const TIntList& list, const char* field) {
            QStringList parts;
            for (int i = 0; i < list.Count(); ++i)
                parts << QLatin1String(field) + QString::number(list.Get(i));
            return parts.join(QStringLiteral(" or "));
        };
        QString filter;
        if (clientorglist->Count() > 0)
            filter = "(" + joined(*clientorglist, "ownerid=") + ")";
        if (clientvplist->Count() > 0) {
            // Ids from clientvplist count just for owner type 3. With organisations 7 and 9 and a
            // 4 in this list, the whole filter is "(ownerid=7 or ownerid=9) or (ownertype=3 and
            // (ownerid=4))".
            const QString vp = "(ownertype=3 and (" + joined(*clientvplist, "ownerid=") + "))";
            filter = filter.isEmpty() ? vp : filter + " or " + vp;
        }
        clientlayerfilter = filter;
        // An unchanged filter stops here, which spares the layers a new query and the maps a
        // redraw.
        if (filter == old)
            return;
        // A client layer that is not open yet is skipped; builduserlayers gives it the stored
        // clientlayerfilter when it opens.
        for (auto [layer, item] : {std::pair{fpoilayer, poiactivemenu}, std::pair{faoilayer, aoiactivemenu}}) {
            if (!layer)
                continue;
            layer->setquery(filter);
            layer->setactive(item && item->isChecked() && !filter.isEmpty());
        }
        redrawmaps();
    } catch (const std::exception& e) {
        writeerror(QStringLiteral("Tmapframe.buildclientfilters : ") + what(e));
    }
}

std::int64_t Tmapframe::getprimaryorgid() const
{
    // The first id in the order setorgids received them, or 0 when there is none.
    return clientorglist && clientorglist->Count() > 0 ? clientorglist->Get(0) : 0;
}
