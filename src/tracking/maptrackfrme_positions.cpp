// The live tracking map panel: positions, focus and follow, the live group,
// zooms and the bus messages.

#include "tracking/maptrackfrme.h"

#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "data/globals.h"
#include "data/systemnotify.h"
#include "foundation/threadfunc_queue.h"
#include "foundation/threadfunc_workers.h"
#include "gis/mapfrme.h"
#include "gis/tatukgisfunc_display.h"
#include "gis/tatukgisfunc_search.h"
#include "platform/debuglog/debuglog.h"
#include "shell/floatingfrm.h"

#include <QDockWidget>
#include <QMetaObject>

namespace {

// Moves position records from the incoming queue onto the map and keeps the focused asset, the
// live group and the view in step. A batch is drained on the worker, the newest record of each
// asset goes to the layers that show it, subscribers get the records in order, and widget work is
// queued to the main thread. A group record holds its own extents, map type, info panel state and
// followed asset, saved and restored as the display focus moves between groups. Group lists are
// looked up under fmapmonitorlistlock, and the larger operations give up once fstopping is set.
QString extentstext(const afloatrect& r)
{
    const auto f = [](double v) { return QString::number(v, 'f', 5); };
    return f(r.left) + QLatin1Char(',') + f(r.top) + QLatin1Char(',') + f(r.right) + QLatin1Char(',') + f(r.bottom);
}

} // namespace

// ---------------------------------------------------------------- position flow

void Tmaptrackframe::positiondatareceived(zqthreadsafequeue<auipositionrecord>* queue)
{
    if (!queue)
        return;
    // Bounded by the count at the start, so a steady stream cannot hold the worker.
    const int n = queue->count();
    if (n <= 0)
        return;
    QList<auipositionrecord> batch;
    batch.reserve(n);
    for (int i = 0; i < n && !fstopping; ++i) {
        // The count is tested again before each read, so the loop ends early if the queue has been
        // emptied since n was taken.
        if (queue->count() == 0)
            break;
        batch << queue->read();
    }
    // A marker moves once per batch, to its asset's newest record: the earlier
    // ones would be overdrawn before any repaint.
    QHash<std::uint32_t, int> newest;
    // A later insert replaces an earlier one. For assets 7, 9, 7 the hash ends as 7 -> 2 and 9 ->
    // 1, so only records 1 and 2 are routed.
    for (int i = 0; i < batch.size(); ++i)
        newest.insert(batch[i].assetid, i);
    for (int i = 0; i < batch.size() && !fstopping; ++i) {
        const auipositionrecord& r = batch[i];
        if (newest.value(r.assetid) == i)
            routerecord(r);
        // Subscribers get every record, in order.
        reportposition(r);
    }
    if (fstopping)
        return;
    // The single | evaluates both sides, so both flags are cleared in one pass. With || a set
    // first flag would leave the second one standing, and the next batch would ask for the zoom
    // again.
    if (fmonitorpostassetzoom.exchange(false) | fpostassetzoom.exchange(false)) {
        if (zoomtrigger->getactive())
            zoomtrigger->restart();
        else
            zoomtrigger->activate(true);
    } else if (zoomtrigger->getactive()) {
        // A batch that asks for no zoom still restarts one that is already waiting.
        zoomtrigger->restart();
    }
}

// Moves the asset's marker in each group that flinks ties it to, and falls back to the panel's own
// layer only for an asset with no links. An exception ends this record alone; the rest of the
// batch goes on.
void Tmaptrackframe::routerecord(const auipositionrecord& r)
{
    try {
        if (registermapids && r.mapvalid) {
            // Cleared before the call is queued, so the records that follow do not queue it again.
            // A record without a valid map list leaves the flag set for a later one.
            registermapids = false;
            // Opening map sets changes the viewer's extent and layers and
            // repaints it: widget work, handed to the main thread.
            QMetaObject::invokeMethod(
                this,
                [this, mapids = r.mapids] {
                    // This runs later than the test that queued it, so stopping and the map frame
                    // are checked again here.
                    if (fstopping || !wrkmapframe)
                        return;
                    if (wrkmapframe->fmapdisplay)
                        wrkmapframe->fmapdisplay->addvalidmaplist(mapids, false);
                    if (ttatukmapsearchobject* search = searchobject())
                        search->addvalidmaplist(mapids, false);
                },
                Qt::QueuedConnection);
        }
        const std::uint32_t colour = std::uint32_t(extractstatusvalues(r.status, true, false).activecolour);
        const auto symbol = std::uint8_t(getmapstatussymbol(r.status, r.posdate));
        const afloatpoint point{r.longitude, r.latitude};
        bool routed = false;
        {
            std::lock_guard guard(fmapmonitorlistlock);
            const auto it = flinks.constFind(r.assetid);
            if (it != flinks.constEnd()) {
                // Set as soon as a links entry exists, even if none of its keys is found below, so
                // a linked asset does not appear on the panel's own layer instead.
                routed = true;
                for (std::uint32_t key : *it) {
                    const auto g = fmapmonitorlist.find(key);
                    // A link may name a group that is not in the list; it is skipped and the other
                    // links are still served.
                    if (g == fmapmonitorlist.end())
                        continue;
                    zqmapmonitorrecord* rec = g->second.get();
                    // The third argument is true only in a group that follows this asset, so one
                    // record can move a followed marker in one layer and a plain one in another.
                    wrkmapframe->movemultimapasset(key, r.assetid, r.assetid == rec->followasset, point, r.heading,
                                                   colour, symbol, QString(), 0);
                    ++fmovecount;
                }
                zqmapmonitorrecord* live = livemapmonitorrecord;
                if (live && live->followasset == r.assetid) {
                    // The follow record is read where the info panel draws: handed over, not waited for.
                    QMetaObject::invokeMethod(
                        wrkmapframe, [map = wrkmapframe, r] { map->setfollowposrecord(r); }, Qt::QueuedConnection);
                    // Takes the one-time request that zoomtomultimapasset leaves when a group's
                    // assets are not loaded yet. exchange clears it, so the first position of the
                    // followed asset zooms and later ones do not.
                    if (live->postassetzoom.exchange(false))
                        QMetaObject::invokeMethod(this, [this] { postassetzoom(); }, Qt::QueuedConnection);
                }
            }
            if (!routed && fmapassetmonitorlist.count(r.assetid)) {
                wrkmapframe->movemultimapasset(fpanelid, r.assetid, r.assetid == wrkmapframe->ffocusedasset, point,
                                               r.heading, colour, symbol, QString(), 0);
                ++fmovecount;
            }
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("positiondatareceived Process Loop"), &e);
    }
}

// ---------------------------------------------------------------- zooms

void Tmaptrackframe::setzoominterval(int milliseconds)
{
    if (zoomtrigger)
        zoomtrigger->setInterval(milliseconds);
}

// Switches the trigger off first, so one activation gives one zoom. A focused asset takes
// precedence over the extents of the whole layer. Passing false for follow does not drop the
// focus, because the asset zoomed to is the focused one.
void Tmaptrackframe::postassetszoom()
{
    if (fstopping)
        return;
    try {
        zoomtrigger->setactive(false);
        ++fzoomcount;
        if (const std::uint32_t focused = wrkmapframe->ffocusedasset)
            zoomtomultimapasset(wrkmapframe->assetmaplayer(), focused, false);
        else
            wrkmapframe->zoomtoassetlayerextents(wrkmapframe->assetmaplayer());
    } catch (const std::exception& e) {
        fault(QStringLiteral("postassetszoom"), &e);
    }
}

void Tmaptrackframe::postassetzoom()
{
    if (fstopping)
        return;
    // The live group is read again because it may have changed since the call was queued; a group
    // that follows nothing gets no zoom.
    zqmapmonitorrecord* live = livemapmonitorrecord;
    if (live && live->followasset)
        wrkmapframe->zoomtomultimapasset(live->owner, live->followasset, 1000, 0, 0);
}

void Tmaptrackframe::zoomtomultimapasset(QObject* sender, std::uint32_t passetid, bool pfollow)
{
    if (fstopping)
        return;
    // Without a sender the layer the map currently shows is used.
    zoomtomultimapasset(sender ? senderid(sender) : wrkmapframe->assetmaplayer(), passetid, pfollow);
}

// The layer is either the panel's own, where the asset must be in fmapassetmonitorlist, or a
// group's, where only the group must exist. If the lookup fails, the method returns before the
// dock page or the focus has changed.
void Tmaptrackframe::zoomtomultimapasset(std::uint32_t layerid, std::uint32_t passetid, bool pfollow)
{
    if (fstopping)
        return;
    try {
        zqmapmonitorrecord* rec = nullptr;
        {
            std::lock_guard guard(fmapmonitorlistlock);
            if (layerid == fpanelid) {
                if (!fmapassetmonitorlist.count(passetid))
                    return;
            } else {
                const auto g = fmapmonitorlist.find(layerid);
                if (g == fmapmonitorlist.end())
                    return;
                rec = g->second.get();
            }
        }
        selectdockpage();
        // Following moves the focus to the asset. A plain zoom drops a focus held by another
        // asset: with 5 focused, a zoom to 8 clears it, while a zoom to 5 leaves it alone.
        if (pfollow)
            setfocusedasset(passetid);
        else if (wrkmapframe->ffocusedasset != 0 && wrkmapframe->ffocusedasset != passetid)
            setfocusedasset(0);
        if (rec && !rec->assetlistloaded) {
            // The marker is not there yet: zoom at the asset's first position.
            if (pfollow && rec->followasset)
                rec->postassetzoom = true;
            // Only a follow is remembered for later; a plain zoom on a group that is not loaded
            // ends here.
            return;
        }
        wrkmapframe->zoomtomultimapasset(layerid, passetid, 1000, 0, 0);
    } catch (const std::exception& e) {
        fault(QStringLiteral("zoomtomultimapasset"), &e);
    }
}

void Tmaptrackframe::zoomtoassetsextents(QObject* sender)
{
    if (fstopping)
        return;
    selectdockpage();
    wrkmapframe->zoomtoassetlayerextents(sender ? senderid(sender) : wrkmapframe->assetmaplayer());
}

// Stores the followed asset in the group's record but does not go through setfocusedasset, so the
// caption stays as it is. A layer without a group is passed over and the map still goes to the
// asset.
void Tmaptrackframe::gotomultimapasset(QObject* sender, std::uint32_t passetid, bool pfollow)
{
    if (fstopping)
        return;
    try {
        const std::uint32_t layerid = sender ? senderid(sender) : wrkmapframe->assetmaplayer();
        if (pfollow) {
            std::lock_guard guard(fmapmonitorlistlock);
            if (const auto g = fmapmonitorlist.find(layerid); g != fmapmonitorlist.end())
                g->second->followasset = passetid;
        }
        wrkmapframe->gotomultimapasset(layerid, passetid, 0, 0, false);
        if (pfollow)
            if (aassettablemanager* m = manager())
                wrkmapframe->setfollowposrecord(m->getassetposition(passetid));
    } catch (const std::exception& e) {
        fault(QStringLiteral("gotomultimapasset"), &e);
    }
}

QString Tmaptrackframe::getvisibleassets(QObject* sender)
{
    if (fstopping)
        return {};
    try {
        return wrkmapframe->getvisibleassets(sender ? senderid(sender) : wrkmapframe->assetmaplayer());
    } catch (const std::exception& e) {
        fault(QStringLiteral("getvisibleassets"), &e);
        return {};
    }
}

void Tmaptrackframe::zoomtolocation(const afloatpoint& location, double distance)
{
    if (fstopping)
        return;
    try {
        wrkmapframe->zoomtolocation(location, distance);
    } catch (const std::exception& e) {
        fault(QStringLiteral("zoomtolocation"), &e);
    }
}

// On false the caller's rectangle is left untouched, so the result must be checked before it is
// used.
bool Tmaptrackframe::currentliveextents(afloatrect& extents)
{
    if (fstopping || !wrkmapframe)
        return false;
    extents = wrkmapframe->fliveextents;
    return true;
}

// ---------------------------------------------------------------- focus and follow

std::uint32_t Tmaptrackframe::getfocusedasset()
{
    return wrkmapframe && !fstopping ? wrkmapframe->ffocusedasset.load() : 0u;
}

// The asset id is filled in even when no valid position is known, so callers must test
// validlocation before they read location. An id of 0 means no focus.
zqmapfollowassetinforecord Tmaptrackframe::getfocusedassetinfo()
{
    zqmapfollowassetinforecord info;
    try {
        info.assetid = getfocusedasset();
        if (info.assetid == 0)
            return info;
        if (aassettablemanager* m = manager()) {
            const auipositionrecord p = m->getassetposition(info.assetid);
            if (p.posvalid && p.posrecordvalid) {
                info.validlocation = true;
                info.location = afloatpoint{p.longitude, p.latitude};
            }
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("getfocusedassetinfo"), &e);
    }
    return info;
}

// Looks at the floating form first, then the nearest enclosing dock, then the panel itself.
// setpanelcaption must keep the same order, or a saved caption would be put back on a different
// window.
QString Tmaptrackframe::panelcaption() const
{
    if (auto* f = dynamic_cast<Tfloatingform*>(ffloatingform.data()))
        return f->windowTitle();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* d = qobject_cast<QDockWidget*>(w))
            return d->windowTitle();
    return windowTitle();
}

void Tmaptrackframe::setpanelcaption(const QString& text)
{
    if (auto* f = dynamic_cast<Tfloatingform*>(ffloatingform.data())) {
        f->setcaptiontext(text);
        // The window title is set along with the caption text because panelcaption reads the title
        // back.
        f->setWindowTitle(text);
        return;
    }
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* d = qobject_cast<QDockWidget*>(w)) {
            d->setWindowTitle(text);
            return;
        }
    setWindowTitle(text);
}

void Tmaptrackframe::selectdockpage()
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* d = qobject_cast<QDockWidget*>(w)) {
            d->raise();
            return;
        }
}

// Changes the focus on the map and brings the live group, the caption and the follow record into
// line with it. An id of 0 ends the follow. Setting the asset that already has the focus does
// nothing.
void Tmaptrackframe::setfocusedasset(std::uint32_t assetid)
{
    if (fstopping)
        return;
    try {
        const std::uint32_t before = wrkmapframe->ffocusedasset;
        if (assetid == before)
            return;
        wrkmapframe->setfocusedasset(assetid);
        // Kept in the group so that assetdisplayfocuschanged can take up the follow again when the
        // group is next shown.
        if (zqmapmonitorrecord* live = livemapmonitorrecord)
            live->followasset = assetid;
        if (assetid != 0) {
            // Saved only on the step from no focus to a focus. From "Map" to "Follow A" to "Follow
            // B" the stored text stays "Map", which is what a focus of 0 restores.
            if (before == 0)
                ffollowcaption = panelcaption();
            aassettablemanager* m = manager();
            const QString name = m ? m->getassetdetails(assetid).assetname : QString();
            setpanelcaption(QStringLiteral("Follow ") + name);
            selectdockpage();
            wrkmapframe->setfollowposrecord(m ? m->getassetposition(assetid) : auipositionrecord{});
        } else {
            setpanelcaption(ffollowcaption);
            wrkmapframe->setfollowposrecord(auipositionrecord{});
        }
        // What the map's info panel can show follows the focus.
        wrkmapframe->trackinfoactivate();
    } catch (const std::exception& e) {
        fault(QStringLiteral("setfocusedasset"), &e);
    }
}

// Puts back the caption and clears the live group's follow without calling setfocusedasset, so the
// map frame's own focus is not set from here.
void Tmaptrackframe::mapcancelfocusedasset()
{
    if (fstopping)
        return;
    setpanelcaption(ffollowcaption);
    if (zqmapmonitorrecord* live = livemapmonitorrecord)
        live->followasset = 0;
    wrkmapframe->trackinfoactivate();
}

void Tmaptrackframe::mapextentschanged()
{
    if (fstopping)
        return;
    // Keeps the live group's extents up to date, ready for a switch away and back.
    if (zqmapmonitorrecord* live = livemapmonitorrecord)
        live->extents = wrkmapframe->fliveextents;
}

void Tmaptrackframe::assetdisplayfocuschanged(QObject* sender)
{
    if (sender)
        assetdisplayfocuschanged(senderid(sender));
}

// Switches the map from one group to another: the outgoing group's view is stored, the live
// pointer is moved, and the incoming group's view is applied. An unknown key, or the group already
// live, changes nothing.
void Tmaptrackframe::assetdisplayfocuschanged(std::uint32_t key)
{
    if (fstopping)
        return;
    try {
        vo::debuglog::message(QStringLiteral("Assetdisplayfocuschanged ")
                              + QString::number(key, 16).toUpper().rightJustified(8, QLatin1Char('0')));
        zqmapmonitorrecord* g = nullptr;
        {
            std::lock_guard guard(fmapmonitorlistlock);
            const auto it = fmapmonitorlist.find(key);
            if (it == fmapmonitorlist.end())
                return;
            g = it->second.get();
        }
        zqmapmonitorrecord* l = livemapmonitorrecord;
        if (g == l)
            return;
        // Read before anything below alters the map, while it still shows the outgoing group.
        if (l) {
            l->googlemaptype = wrkmapframe->getgmmaptype();
            l->extents = wrkmapframe->fliveextents;
            l->infopanelvisible = wrkmapframe->getinfopanelvisible();
            vo::debuglog::message(QStringLiteral("** assetdisplayfocuschanged Current Map Extents  [")
                                  + QString::number(l->owner) + QStringLiteral("] : ") + extentstext(l->extents));
        }
        if (wrkmapframe->fstreetviewvisible)
            wrkmapframe->CloseStreetView();
        // Must come before the calls below. updatemaporgids takes the organisation from the live
        // group, and setfocusedasset writes to its followasset: with the old pointer in place,
        // clearing the focus would wipe the follow of the group being left.
        livemapmonitorrecord = g;
        updatemaporgids();
        wrkmapframe->setassetmaplayer(g->owner);
        vo::debuglog::message(QStringLiteral("** assetdisplayfocuschanged Prev Map Extents [")
                              + QString::number(g->owner) + QStringLiteral("] : ") + extentstext(g->extents));
        wrkmapframe->setgmmaptype(g->googlemaptype);
        if (const std::uint32_t follow = g->followasset) {
            zoomtomultimapasset(g->owner, follow, true);
            // setfocusedasset returns early when the asset already has the focus, so the follow
            // record is set here in either case.
            if (aassettablemanager* m = manager())
                wrkmapframe->setfollowposrecord(m->getassetposition(follow));
            wrkmapframe->setinfopanelvisible(g->infopanelvisible);
        } else {
            setfocusedasset(0);
            // Extents with a left edge of exactly 200 are not applied; the map is only redrawn.
            if (g->extents.left != 200)
                wrkmapframe->setnewextents(g->extents, false, true);
            else
                wrkmapframe->redrawmaps();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("assetdisplayfocuschanged"), &e);
    }
}

// ---------------------------------------------------------------- bus

void Tmaptrackframe::systemmessages(std::uint8_t msgid, const QString& msgdata)
{
    if (fstopping)
        return;
    if (msgid == snmidassetdisplayclose) {
        bool ok = false;
        // The key travels as hexadecimal text, so "1A" is group 26. Text that does not parse is
        // ignored.
        const auto key = std::uint32_t(msgdata.toULongLong(&ok, 16));
        if (ok)
            QMetaObject::invokeMethod(this, [this, key] { removeassetgroup(key); }, Qt::QueuedConnection);
    } else if (msgid == snmideditmapchange) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!fstopping && wrkmapframe && wrkmapframe->fgooglemapfunctions)
                    wrkmapframe->fgooglemapfunctions->reseteditmap();
            },
            Qt::QueuedConnection);
    }
}
