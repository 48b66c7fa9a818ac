// The live tracking map panel: construction, destruction and the asset groups.

#include "tracking/maptrackfrme.h"

#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/dataservices.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_queue.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/uniqueid.h"
#include "gis/mapfrme.h"
#include "gis/tatukgisfunc_display.h"
#include "gis/tatukgisfunc_search.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/debuglog/debuglog.h"
#include "shell/appfrm.h"
#include "shell/mainformlaunchers.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Builds a map panel where each sending panel's assets form a group with its own layer, and tears
// it down in an order its workers can bear. A sender's identity serves as group key and layer id.
// Registering a group sends a request to the asset table manager; the answer reaches
// assetlistloaded, which reads the asset table, adds markers and asks the position cache for
// positions. Managed assets take a parallel path through registermonitorasset and
// monitorassetloaded onto the panel's own layer. Groups and asset links are guarded by
// fmapmonitorlistlock, and fstopping turns late calls away once destruction starts.
QString hex8(std::uint32_t id) { return QString::number(id, 16).toUpper().rightJustified(8, QLatin1Char('0')); }

void showerror(const QString& text)
{
    if (datasystem)
        datasystem->showInfoMessage(text, ttierror, true);
}

} // namespace

// Nearly all the setup sits in one try block, so a failure leaves a panel that exists but may lack
// its later parts. That is why other methods test wrkmapframe, closetimer and the like before use.
// The panel is announced to the launchers after the block, whether or not setup succeeded.
Tmaptrackframe::Tmaptrackframe(QWidget* AOwner) : QWidget(AOwner)
{
    // The identity is needed first: it goes into the object names and is later the layer id for
    // managed assets.
    fpanelid = getpanelidentity();
    // Padding keeps the names at a fixed width: identity 6703 is 1A2F in hex, which gives
    // MTF00001A2F.
    setObjectName(QStringLiteral("MTF") + hex8(fpanelid));
    try {
        // The map frame, with the callbacks the panel answers.
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        wrkmapframe = new Tmapframe(this, false);
        wrkmapframe->setObjectName(QStringLiteral("MF") + hex8(fpanelid));
        layout->addWidget(wrkmapframe);
        wrkmapframe->fextentshavechanged = [this](QObject*) { mapextentschanged(); };
        wrkmapframe->ffollowassetstopped = [this](QObject*) { mapcancelfocusedasset(); };
        wrkmapframe->fassetinforeqfunc = [this](std::uint32_t layerid, Tmapframe::aassetrequestowner& owner) {
            getassetownerinfo(layerid, owner.ownertype, owner.ownerid);
        };
        // Assets dragged from an asset panel and dropped on the map.
        wrkmapframe->setAcceptDrops(true);
        // With the filter installed, the frame's drag and drop events reach eventFilter of this
        // panel before the frame handles them itself.
        wrkmapframe->installEventFilter(this);

        // The fit-to-assets zoom: once, one interval after the last batch that asked for it.
        zoomtrigger = std::make_unique<tsimpletimethread>();
        zoomtrigger->setInterval(1000);
        zoomtrigger->setSkipFirstExecute(true);
        zoomtrigger->setSyncOwner(this);
        zoomtrigger->setSyncEvent([this](QObject*) { postassetszoom(); });
        // Set inactive before Start, so that creating the panel does not in itself ask for a zoom.
        zoomtrigger->setactive(false);
        zoomtrigger->Start();

        if (adatamapengine* engine = registeredmapengine()) {
            descposobject = engine->createsearchobject();
            // The engine is remembered beside the object it made, because searchobject() compares
            // it with the registered engine before handing the object out.
            fsearchengine = engine;
            wrkmapframe->fdescposobject = descposobject;
        }
        const aoptionsobj& o = options();
        if (wrkmapframe->poiactivemenu)
            wrkmapframe->poiactivemenu->setChecked(o.mappoiactive);
        if (wrkmapframe->aoiactivemenu)
            wrkmapframe->aoiactivemenu->setChecked(o.mapaoiactive);
        wrkmapframe->setstartmaptype(o.mapdefaultmaptype);
        buildmapfunctions();

        positioncache = std::make_unique<zqassetpositioncacheobject>(registeredmapengine(),
                                                                     universalerror().callback());
        positioncache->setDebugName(QStringLiteral("Map ") + hex8(fpanelid));
        // The worker reads the queue it was handed, never the cache member: the
        // destructor clears that member while it waits for this worker to stop.
        positioncache->setasprocessqueue([this](QObject* queue) {
            positiondatareceived(static_cast<zqthreadsafequeue<auipositionrecord>*>(queue));
        });
        // The manager gets a plain pointer while ownership stays here, so the destructor has to
        // call removecache before it resets positioncache.
        if (aassettablemanager* m = manager())
            m->registerCache(positioncache.get());

        // A bare object whose address stands for the requester of managed assets. Groups present
        // their own record instead, so the two kinds of request cannot be taken for each other;
        // single managed assets are told apart by the asset id passed with it.
        fmonitorrequester = new QObject(this);

        // The inverted zero sets every bit of the mask, so no message kind is filtered out here.
        // The destructor deregisters the panel under the same this pointer.
        if (SystemNotifyEngine)
            SystemNotifyEngine->registernotifyowner(
                this, [this](asystemnotifymsgid id, const QString& data) { systemmessages(id, data); },
                ~asystemnotifymsgids(0), snrtmapholder);

        // A left edge of 200 lies beyond the longitude range of -180 to 180 and marks that no
        // extents are saved, so the frame then keeps its own start view.
        if (o.mapdefaultextents.left != 200)
            wrkmapframe->setdefaultextents(o.mapdefaultextents);

        // closemap only starts this timer. The close itself runs from the event loop 100 ms later,
        // when the code that asked for it has already returned and no longer stands on a panel
        // being destroyed.
        closetimer = new QTimer(this);
        closetimer->setInterval(100);
        connect(closetimer, &QTimer::timeout, this, [this] {
            closetimer->stop();
            if (fstopping)
                return;
            // A floating map closes its own window; only without one is the parent closed. The
            // QPointer reads as null if that window has gone in the meantime.
            if (QWidget* w = ffloatingform.data())
                w->close();
            else if (QWidget* p = parentWidget())
                p->close();
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("create"), &e);
    }
    if (amainformlaunchers* l = mainformlaunchers())
        l->registermap(this);
}

// The order matters: first new work is turned away, then outsiders are told, then the workers
// stop, and only then do the requests and the search object go. Each risky step has its own try
// block, so a failure in one does not skip those after it.
Tmaptrackframe::~Tmaptrackframe()
{
    // Set before anything is released: the group methods, the loaded callbacks and the close timer
    // test it and return at once, so none of them touches a half-dismantled panel.
    fstopping = true;
    if (closetimer)
        closetimer->stop();
    if (SystemNotifyEngine) {
        SystemNotifyEngine->sendnotifymsg(this, snrtall, snmidmapclosed, hex8(fpanelid));
        SystemNotifyEngine->deregisternotifyowner(this);
    }
    if (!appstopping) {
        if (amainformlaunchers* l = mainformlaunchers()) {
            l->deregistermap(this);
            if (fmanagemap)
                l->clearmanagemainmap(this);
        }
        if (fmapclosefunc)
            fmapclosefunc(this);
    }
    {
        // Position callbacks run under this lock, so taking it waits for one in progress. Once the
        // list is empty, the worker finds no subscriber left to call, although it is still running
        // at this point.
        std::lock_guard guard(positionreportlock);
        positionreportlist.clear();
    }
    try {
        if (positioncache) {
            // Closed before it is unregistered and destroyed, while the manager may still hold its
            // pointer.
            positioncache->setClosed(true);
            if (!appstopping)
                if (aassettablemanager* m = manager())
                    m->removecache(positioncache.get());
        }
        // The queue's worker stops with the cache, before the groups it reads go.
        positioncache.reset();
    } catch (const std::exception& e) {
        fault(QStringLiteral("destroy position cache"), &e);
    }
    // The queue's worker restarts the zoom trigger after each batch: the trigger
    // goes only once that worker has stopped with the cache.
    try {
        if (zoomtrigger) {
            zoomtrigger->setactive(false);
            zoomtrigger->terminate();
            zoomtrigger.reset();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("destroy zoom trigger"), &e);
    }
    try {
        if (!appstopping)
            if (aassettablemanager* m = manager()) {
                // Requests are identified by the record's address, so they are withdrawn while
                // fmapmonitorlist still owns the records; the map itself is destroyed after this
                // body.
                for (const auto& [key, rec] : fmapmonitorlist)
                    m->removerequest(rec.get(), rec->requestortype, rec->requestorid);
                for (const auto& [id, rec] : fmapassetmonitorlist)
                    m->removerequest(fmonitorrequester, aotspecified, id);
            }
    } catch (const std::exception& e) {
        fault(QStringLiteral("destroy requests"), &e);
    }
    try {
        // The frame's copy of the pointer is cleared first, so that it never points at a deleted
        // search object.
        if (wrkmapframe)
            wrkmapframe->fdescposobject = nullptr;
        // Null when the engine that made the object is no longer the registered one. That engine
        // has then freed the object itself, and a second delete must not happen.
        if (ttatukmapsearchobject* search = searchobject())
            fsearchengine->deletesearchobject(search);
        descposobject = nullptr;
        fsearchengine = nullptr;
    } catch (const std::exception& e) {
        fault(QStringLiteral("destroy search object"), &e);
    }
}

// Callers must fetch the object through here at each use and not keep it, since the result turns
// null as soon as another engine, or none, is registered.
ttatukmapsearchobject* Tmaptrackframe::searchobject() const
{
    return descposobject && fsearchengine && registeredmapengine() == fsearchengine ? descposobject : nullptr;
}

aassettablemanager* Tmaptrackframe::manager()
{
    return datasystem ? datasystem->AssetTableManager.get() : nullptr;
}

// Give either e or text: with an exception its own message is used and text is ignored.
void Tmaptrackframe::fault(const QString& operation, const std::exception* e, const QString& text)
{
    QString msg = QStringLiteral("Tmaptrackframe.") + operation + QStringLiteral(" : ");
    if (e)
        msg += QString::fromUtf8(e->what());
    else
        msg += text;
    logfaults(msg, e);
}

// The identity is stored on the sender as a dynamic property, so repeated calls for one object
// give the same key without a table here. Zero means there was no sender.
std::uint32_t Tmaptrackframe::senderid(QObject* sender)
{
    if (!sender)
        return 0;
    const QVariant v = sender->property("panelidentity");
    if (v.isValid())
        return v.toUInt();
    // A sender without an identity of its own gets one for the run.
    const std::uint32_t id = getpanelidentity();
    sender->setProperty("panelidentity", id);
    return id;
}

// ---------------------------------------------------------------- shell panel

void Tmaptrackframe::OnShow()
{
    if (wrkmapframe)
        wrkmapframe->OnShow();
}

void Tmaptrackframe::Onclose()
{
    if (wrkmapframe)
        wrkmapframe->OnClose();
}

// The display and the search object keep separate lists of valid maps, so both are told; either
// may be absent.
void Tmaptrackframe::setmapids(const QString& mapids)
{
    if (fstopping || !wrkmapframe)
        return;
    if (wrkmapframe->fmapdisplay)
        wrkmapframe->fmapdisplay->addvalidmaplist(mapids, false);
    if (ttatukmapsearchobject* search = searchobject())
        search->addvalidmaplist(mapids, false);
}

void Tmaptrackframe::closemap()
{
    if (!fstopping && closetimer)
        closetimer->start();
}

// The panel's own identity is the layer here, the same one that managed assets are drawn on, so no
// group record is needed.
void Tmaptrackframe::SetMapAsOwner()
{
    if (fstopping || !wrkmapframe)
        return;
    wrkmapframe->addmultiassetassetlayer(fpanelid);
    wrkmapframe->setassetmaplayer(fpanelid);
}

void Tmaptrackframe::FocusOnMap()
{
    if (wrkmapframe)
        wrkmapframe->FocusOnMap();
}

void Tmaptrackframe::refreshmap()
{
    if (wrkmapframe)
        wrkmapframe->redrawmaps();
}

// ---------------------------------------------------------------- groups

namespace {

// The ids in their first order without repeats; a hash keeps it linear for a
// group of thousands.
QList<std::uint32_t> uniqueids(const QList<std::uint32_t>& ids)
{
    // For example 5, 3, 5, 8 becomes 5, 3, 8.
    QList<std::uint32_t> out;
    out.reserve(ids.size());
    QSet<std::uint32_t> seen;
    seen.reserve(ids.size());
    for (std::uint32_t id : ids)
        if (!seen.contains(id)) {
            seen.insert(id);
            out << id;
        }
    return out;
}

} // namespace

// The record is still used after the lock is released, so a caller must not keep the pointer
// across a removeassetgroup for the same key, which frees it.
zqmapmonitorrecord* Tmaptrackframe::groupof(QObject* sender)
{
    if (!sender)
        return nullptr;
    std::lock_guard guard(fmapmonitorlistlock);
    const auto it = fmapmonitorlist.find(senderid(sender));
    return it == fmapmonitorlist.end() ? nullptr : it->second.get();
}

// Three cases: a new sender gets a group; a forced refresh, another requestor or a group that
// never asked is rebound; otherwise only the selection is merged or replaced. If nothing changed,
// the call ends without a request. Markers for the result are not made here but in assetlistloaded
// when the answer comes.
void Tmaptrackframe::registerassetgroup(QObject* sender, aassetownertypes requestortype, std::uint32_t requestorid,
                                        std::uint32_t orgid, bool clearcurrent, const QList<std::uint32_t>& assetlist,
                                        bool pforcedrefresh)
{
    if (fstopping || !sender)
        return;
    try {
        const std::uint32_t key = senderid(sender);
        bool changed = false;
        bool reuse = false;
        zqmapmonitorrecord* rec = groupof(sender);
        if (!rec) {
            changed = true;
            rec = addgroup(sender, key, requestortype, requestorid, orgid, assetlist);
            if (!rec)
                return;
            const afloatrect& d = options().mapdefaultextents;
            if (d.left != 200)
                wrkmapframe->setnewextents(d, false, false);
        } else if (pforcedrefresh || !rec->requested || rec->requestortype != requestortype
                   || rec->requestorid != requestorid) {
            // A group made empty (registernewassetgroup) has never asked for its assets.
            changed = true;
            // Withdrawn before the fields below are overwritten, because the old type and id are
            // what name the request to the manager.
            if (aassettablemanager* m = manager(); m && rec->requested)
                m->removerequest(rec, rec->requestortype, rec->requestorid);
            // The old markers stay on the map for now; assetlistloaded clears them when the new
            // answer arrives.
            rec->assetlistloaded = false;
            rec->requestortype = requestortype;
            rec->requestorid = requestorid;
            rec->orgid = orgid;
            rec->selectedassests = uniqueids(assetlist);
        } else {
            // The requestor is the same, so only the selection can differ. An empty selection
            // means every asset, which makes going to or from empty a change of its own kind.
            reuse = true;
            QList<std::uint32_t> old = rec->selectedassests;
            const qsizetype n = old.size();
            if (clearcurrent)
                rec->selectedassests.clear();
            bool added = false;
            if (!clearcurrent && assetlist.isEmpty() && n > 0) {
                // Every asset of the requestor again: the selection goes.
                rec->selectedassests.clear();
                changed = true;
            }
            // Built after any clearing, so with clearcurrent it starts empty and each incoming id
            // counts as added. A replacement with the very same non-empty list therefore still
            // counts as a change and is requested again.
            QSet<std::uint32_t> have(rec->selectedassests.cbegin(), rec->selectedassests.cend());
            QSet<std::uint32_t> incoming;
            incoming.reserve(assetlist.size());
            for (std::uint32_t id : assetlist) {
                if (!have.contains(id)) {
                    have.insert(id);
                    rec->selectedassests << id;
                    added = true;
                }
                incoming.insert(id);
            }
            // What remains are the ids the call did not name. With 1, 2, 3 selected and 2, 4
            // incoming under clearcurrent, the selection becomes 2, 4 and old shrinks to 1, 3,
            // whose markers are removed below.
            old.removeIf([&incoming](std::uint32_t id) { return incoming.contains(id); });
            // The size test catches what added misses: replacing three ids with an empty list adds
            // nothing, but 0 differs from 3.
            if (added || rec->selectedassests.size() != n)
                changed = true;
            // The group showed every asset until now. Which markers to drop is not known from the
            // selection, so all of them go and the answer draws the chosen ones.
            if (n == 0) {
                if (!rec->selectedassests.isEmpty())
                    clearsenderassets(key);
            } else if (clearcurrent) {
                // Only ids that left the selection lose their markers.
                std::lock_guard guard(fmapmonitorlistlock);
                for (std::uint32_t id : std::as_const(old)) {
                    wrkmapframe->delmultimapasset(key, id, 0);
                    rec->assetids.removeAll(id);
                    // The key leaves the asset's link list, and an emptied list leaves the hash,
                    // so an entry in flinks means that some group holds the asset.
                    if (auto it = flinks.find(id); it != flinks.end()) {
                        it->removeAll(key);
                        if (it->isEmpty())
                            flinks.erase(it);
                    }
                }
            }
        }
        if (!changed)
            return;
        // Reached only when something changed, so a repeated call that alters nothing does not ask
        // for another zoom.
        fpostassetzoom = true;
        wrkmapframe->addmultiassetassetlayer(key);
        wrkmapframe->setassetmaplayer(key);
        if (aassettablemanager* m = manager()) {
            // The answer can arrive after the panel is gone; the guarded pointer is then null and
            // the answer is dropped.
            QPointer<Tmaptrackframe> self(this);
            // Set only when there is a manager. Without one the group stays unrequested, and the
            // next registerassetgroup call takes the rebinding case and tries again.
            rec->requested = true;
            m->requestassets(
                rec, rec->requestortype, rec->requestorid,
                [self](QObject* s) {
                    if (self)
                        self->assetlistloaded(s);
                },
                false, reuse);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("registerassetgroup"), &e);
    }
}

// Returns null on failure, which callers must test. The handler for the sender's destruction
// captures the key and not the sender, because by then the object can no longer be asked for its
// identity.
zqmapmonitorrecord* Tmaptrackframe::addgroup(QObject* sender, std::uint32_t key, aassetownertypes requestortype,
                                             std::uint32_t requestorid, std::uint32_t orgid,
                                             const QList<std::uint32_t>& assetlist)
{
    registermapids = true;
    try {
        auto made = std::make_unique<zqmapmonitorrecord>();
        made->owner = key;
        made->requestortype = requestortype;
        made->requestorid = requestorid;
        made->orgid = orgid;
        made->selectedassests = uniqueids(assetlist);
        // Taken before the move below empties made. The address stays valid because the map takes
        // over the pointer and not a copy of the record, and that address later identifies the
        // group's requests.
        zqmapmonitorrecord* rec = made.get();
        {
            // The record is filled in completely before it enters the shared map, so no other
            // thread sees it half set.
            std::lock_guard guard(fmapmonitorlistlock);
            fmapmonitorlist[key] = std::move(made);
        }
        // A sender that goes without removing its group takes it along.
        connect(sender, &QObject::destroyed, this, [this, key] { removeassetgroup(key); });
        return rec;
    } catch (const std::exception& e) {
        fault(QStringLiteral("registerassetgroup add new mapmonitorrecord"), &e);
        return nullptr;
    }
}

// Because requested stays false for a new group, a later registerassetgroup with the same
// requestor still goes through the rebinding case and asks for the assets.
void Tmaptrackframe::registernewassetgroup(QObject* sender, aassetownertypes requestortype,
                                           std::uint32_t requestorid, std::uint32_t orgid)
{
    if (fstopping || !sender)
        return;
    try {
        const std::uint32_t key = senderid(sender);
        zqmapmonitorrecord* rec = groupof(sender);
        if (!rec) {
            rec = addgroup(sender, key, requestortype, requestorid, orgid, {});
            if (!rec)
                return;
            wrkmapframe->addmultiassetassetlayer(key);
        } else if (rec->requested && (rec->requestortype != requestortype || rec->requestorid != requestorid)) {
            // The old requestor's answer would no longer match the group: its request goes.
            if (aassettablemanager* m = manager())
                m->removerequest(rec, rec->requestortype, rec->requestorid);
            // Both flags fall back to the state of a group that never asked. If the requestor is
            // unchanged, this branch is skipped and a running request goes on.
            rec->requested = false;
            rec->assetlistloaded = false;
        }
        rec->requestortype = requestortype;
        rec->requestorid = requestorid;
        rec->orgid = orgid;
    } catch (const std::exception& e) {
        fault(QStringLiteral("registernewassetgroup"), &e);
    }
}

// Runs for each answer of the asset table manager: checks the reply, finds the group that asked,
// clears its old markers, reads the table named in the reply and draws the assets that pass the
// selection. The group is looked up afresh because it may have been removed or rebound while the
// request ran.
void Tmaptrackframe::assetlistloaded(QObject* sender)
{
    if (fstopping)
        return;
    auto* thread = dynamic_cast<tsimpleexecthread*>(sender);
    if (!thread)
        return;
    // Carried into the fault message to show how far the load got: A up to opening the query, B
    // while reading rows, C from closing it to the end.
    QString stage = QStringLiteral("A");
    try {
        const QString info = thread->Info();
        if (xmltagexists(info, QStringLiteral("ERROR"))) {
            showerror(QStringLiteral("Error : ") + getxmltag(info, QStringLiteral("ERROR")));
            return;
        }
        const QString typetxt = getxmltag(info, QStringLiteral("TYPE"));
        const QString idtxt = getxmltag(info, QStringLiteral("ID"));
        const QString prefix = getxmltag(info, QStringLiteral("PFN"));
        bool okh = false;
        // The reply carries the requesting record's address as hexadecimal text.
        const quint64 sender64 = getxmltag(info, QStringLiteral("SENDER")).toULongLong(&okh, 16);
        const int type = isnumeric(typetxt) ? typetxt.toInt() : 0;
        // Text that is not numeric becomes 0, which the check below rejects together with a real
        // 0.
        const qint64 id = isnumeric(idtxt) ? idtxt.toLongLong() : 0;
        // The prefix names a table in SQL: only a plain identifier is taken.
        if (type == 0 || id == 0 || !okh || sender64 == 0 || !vo::db::isPlainIdentifier(prefix)) {
            fault(QStringLiteral("assetlistloaded"), nullptr, QStringLiteral("Requestor Data Invalid"));
            showerror(QStringLiteral("Error : Internal Systems Error. Please nofity your System Administrator"));
            return;
        }
        zqmapmonitorrecord* rec = nullptr;
        {
            std::lock_guard guard(fmapmonitorlistlock);
            // The number is only compared with the addresses of living records and never turned
            // back into a pointer, so an answer for a removed group simply finds no match.
            for (const auto& [key, r] : fmapmonitorlist)
                // A freed record's address can be reused: type and id must match too.
                if (reinterpret_cast<quintptr>(r.get()) == sender64 && int(r->requestortype) == type
                    && qint64(r->requestorid) == id) {
                    rec = r.get();
                    break;
                }
        }
        if (!rec)
            return;
        // A prefix of ab12 gives the table ab12_asset.
        rec->assettable = prefix + QStringLiteral("_asset");
        // The loop further down appends to assetids, so without this a second load would list each
        // asset twice.
        clearsenderassets(rec->owner);
        updatemaporgids();

        vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
        vo::db::Query q(db);
        // Only the two columns the markers use, in the table's own order: a
        // large fleet's whole rows cost the window's thread far more to read.
        q.setSQL(QStringLiteral("SELECT a.assetid,a.description FROM ") + rec->assettable +
                 QStringLiteral(" a ORDER BY a.rowid"));
        q.open();
        stage = QStringLiteral("B");
        QList<std::uint32_t> ids;
        QHash<std::uint32_t, QString> names;
        // Membership by hash: with thousands of assets a list search per row
        // grows with the square of the fleet.
        const QSet<std::uint32_t> selected(rec->selectedassests.cbegin(), rec->selectedassests.cend());
        const vo::db::Field* assetfield = q.findField(QStringLiteral("assetid"));
        const vo::db::Field* descriptionfield = q.findField(QStringLiteral("description"));
        for (q.first(); !q.eof(); q.next()) {
            stage = QStringLiteral("B1");
            const auto assetid = std::uint32_t(assetfield->asLargeInt());
            stage = QStringLiteral("B2");
            // An empty selection lets every row through; otherwise rows outside it are skipped.
            if (!selected.isEmpty() && !selected.contains(assetid))
                continue;
            stage = selected.isEmpty() ? QStringLiteral("B4") : QStringLiteral("B3");
            // If the table holds an asset more than once, its first row gives the description and
            // the rest are ignored.
            if (names.contains(assetid))
                continue;
            ids << assetid;
            names.insert(assetid, RTrim(descriptionfield->asString()));
            stage = QStringLiteral("B5");
        }
        stage = QStringLiteral("C");
        // All reading ends before the lock is taken below, so the position worker does not wait
        // for the database.
        q.close();
        {
            std::lock_guard guard(fmapmonitorlistlock);
            // Marker, id list, description and link are added under one lock, so the worker never
            // finds an asset linked to a group whose marker does not exist yet.
            for (std::uint32_t a : std::as_const(ids)) {
                addmarker(rec->owner, a, names.value(a));
                rec->assetids << a;
                rec->descriptions.insert(a, names.value(a));
                QList<std::uint32_t>& groups = flinks[a];
                if (!groups.contains(rec->owner))
                    groups << rec->owner;
            }
        }
        // New markers have no real place yet; this asks for the positions that move them. With no
        // assets there is nothing to place.
        if (!ids.isEmpty() && positioncache)
            positioncache->triggerpositionrefresh(std::uint16_t(type), std::uint32_t(id));
        // Set last, when markers and links are complete. A failed load leaves it unset if it was
        // not set before.
        rec->assetlistloaded = true;
    } catch (const std::exception& e) {
        fault(QStringLiteral("assetlistloaded Open asset database [") + stage + QStringLiteral("]"), &e);
    }
}

// The marker starts at 200, outside the longitude range, as a sign that no position is known; both
// callers then trigger a position refresh. With hidemapassetname on, a fixed text is passed as
// label, otherwise an empty one, while the caption is passed either way.
void Tmaptrackframe::addmarker(std::uint32_t layerid, std::uint32_t assetid, const QString& caption)
{
    const QString label = options().hidemapassetname ? QStringLiteral("Velmora Video") : QString();
    wrkmapframe->addmultimapasset(layerid, acvehicle, assetid, afloatpoint{200, 0}, 0, caption, label,
                                  std::uint8_t(getmapstatussymbol(QString(), 0)), asdefault, 0xFFFFFF, 0);
}

// Empties a layer but keeps the group and its selection. It takes the lock itself although
// removeassetgroup calls it with the lock held, which works only because the mutex is recursive.
void Tmaptrackframe::clearsenderassets(std::uint32_t layerid)
{
    if (fstopping)
        return;
    std::lock_guard guard(fmapmonitorlistlock);
    for (auto it = flinks.begin(); it != flinks.end();) {
        it->removeAll(layerid);
        // Erasing yields the next position, so the loop header has no step of its own. Clearing
        // group A turns an entry listing A and B into B alone and drops an entry listing only A.
        it = it->isEmpty() ? flinks.erase(it) : std::next(it);
    }
    if (auto g = fmapmonitorlist.find(layerid); g != fmapmonitorlist.end()) {
        g->second->assetids.clear();
        g->second->descriptions.clear();
    }
    wrkmapframe->clearmultiassetassetlayer(layerid);
}

void Tmaptrackframe::removeassetgroup(QObject* sender)
{
    if (sender)
        removeassetgroup(senderid(sender));
}

// Also called when a sender is destroyed, so a key that was already removed is normal and ends
// quietly. During destruction it does nothing, since the destructor withdraws the requests itself.
void Tmaptrackframe::removeassetgroup(std::uint32_t key)
{
    if (fstopping)
        return;
    try {
        std::unique_ptr<zqmapmonitorrecord> gone;
        {
            std::lock_guard guard(fmapmonitorlistlock);
            const auto it = fmapmonitorlist.find(key);
            if (it == fmapmonitorlist.end())
                return;
            clearsenderassets(key);
            wrkmapframe->removemultiassetassetlayer(key);
            // This is a plain pointer to a record about to be freed, so it is cleared under the
            // same lock.
            if (livemapmonitorrecord == it->second.get())
                livemapmonitorrecord = nullptr;
            // Moved out so that the record survives the erase: its address and fields are needed
            // for removerequest, which runs after the lock is released. It is freed when the
            // function ends.
            gone = std::move(it->second);
            fmapmonitorlist.erase(it);
        }
        updatemaporgids();
        if (!appstopping)
            if (aassettablemanager* m = manager())
                m->removerequest(gone.get(), gone->requestortype, gone->requestorid);
    } catch (const std::exception& e) {
        fault(QStringLiteral("removeassetgroup"), &e);
    }
}

// ---------------------------------------------------------------- managed assets

void Tmaptrackframe::registermonitorasset(const QString& assetlist, std::uint32_t orgid, bool followasset)
{
    // Only a management map takes single assets; on others the call has no effect.
    if (fstopping || !fmanagemap)
        return;
    try {
        QList<std::uint32_t> added;
        QStringList elements;
        expandxml(assetlist, elements);
        for (const QString& element : std::as_const(elements)) {
            // The first tag of an element is the asset id and the second its name. Elements
            // without a numeric id are skipped and the others still count.
            const QString idtxt = getxmltag(element, 1);
            if (!isnumeric(idtxt))
                continue;
            const auto id = std::uint32_t(idtxt.toLongLong());
            std::lock_guard guard(fmapmonitorlistlock);
            // Zero is no asset, and one already monitored is not requested again. A repeat within
            // the same list is caught too, as the first one is entered at once.
            if (id == 0 || fmapassetmonitorlist.count(id))
                continue;
            fmapassetmonitorlist[id] = zqmapassetmonitorrecord{id, getxmltag(element, 2), orgid};
            added << id;
            // Only while nothing is focused, so with several new assets an existing focus is not
            // taken over.
            if (followasset && getfocusedasset() == 0)
                setfocusedasset(id);
        }
        if (added.isEmpty())
            return;
        wrkmapframe->addmultiassetassetlayer(fpanelid);
        if (aassettablemanager* m = manager()) {
            QPointer<Tmaptrackframe> self(this);
            // One request for each asset, with the asset id as requestor id, so that
            // removemonitorasset can later withdraw just that one.
            for (std::uint32_t id : std::as_const(added))
                m->requestassets(
                    fmonitorrequester, aotspecified, id,
                    [self](QObject* s) {
                        if (self)
                            self->monitorassetloaded(s);
                    },
                    false, true);
        }
        fmonitorpostassetzoom = true;
    } catch (const std::exception& e) {
        fault(QStringLiteral("registermonitorasset"), &e);
    }
}

// Unlike assetlistloaded it reads no table: the reply gives the asset id, and the name comes from
// the manager's details.
void Tmaptrackframe::monitorassetloaded(QObject* sender)
{
    if (fstopping)
        return;
    auto* thread = dynamic_cast<tsimpleexecthread*>(sender);
    if (!thread)
        return;
    try {
        const QString info = thread->Info();
        vo::debuglog::message(QStringLiteral("MapTrackFrame monitorassetloaded ") + info);
        if (xmltagexists(info, QStringLiteral("ERROR"))) {
            showerror(QStringLiteral("Error : ") + getxmltag(info, QStringLiteral("ERROR")));
            return;
        }
        if (getxmltag(info, QStringLiteral("TYPE")).toInt() != int(aotspecified))
            return;
        const auto id = std::uint32_t(getxmltag(info, QStringLiteral("ID")).toLongLong());
        {
            // The asset may have been removed while its request was running; a marker added now
            // would have no entry to remove it by.
            std::lock_guard guard(fmapmonitorlistlock);
            if (!fmapassetmonitorlist.count(id))
                return;
        }
        aassettablemanager* m = manager();
        const zqassetdetailsrecord d = m ? m->getassetdetails(id) : zqassetdetailsrecord{};
        // Without a manager the default record stands in and is tested the same way.
        if (!d.valid)
            return;
        updatemaporgids();
        addmarker(fpanelid, id, d.assetname);
        if (positioncache)
            positioncache->triggerpositionrefresh(aotspecified, id);
    } catch (const std::exception& e) {
        fault(QStringLiteral("monitorassetloaded"), &e);
    }
}

void Tmaptrackframe::removemonitorasset(std::uint32_t assetid)
{
    if (fstopping)
        return;
    {
        std::lock_guard guard(fmapmonitorlistlock);
        // An asset that is not monitored leaves the map and the manager untouched. Managed assets
        // have no entry in flinks, so none is cleaned up here.
        if (!fmapassetmonitorlist.erase(assetid))
            return;
    }
    wrkmapframe->delmultimapasset(fpanelid, assetid, 0);
    if (!appstopping)
        if (aassettablemanager* m = manager())
            m->removerequest(fmonitorrequester, aotspecified, assetid);
}

// Gives the live group's assets first, then the managed ones by ascending id. An id present in
// both is listed twice.
QList<std::uint32_t> Tmaptrackframe::getmapassets()
{
    QList<std::uint32_t> result;
    // Held while copying, since removeassetgroup frees the live record under the same lock.
    std::lock_guard guard(fmapmonitorlistlock);
    if (zqmapmonitorrecord* live = livemapmonitorrecord)
        result = live->assetids;
    for (const auto& [id, rec] : fmapassetmonitorlist)
        result << id;
    return result;
}

// ---------------------------------------------------------------- factory

bool Tmaptrackframe::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the handled event from the frame. Other events, and all of them once
    // destruction has begun, go on to the base class.
    if (watched == wrkmapframe && !fstopping) {
        if (event->type() == QEvent::DragEnter) {
            auto* e = static_cast<QDragEnterEvent*>(event);
            // Only a management map accepts dragged text, as only there does registermonitorasset
            // do anything.
            if (fmanagemap && e->mimeData()->hasText()) {
                e->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            if (e->mimeData()->hasText()) {
                // Holding Ctrl while dropping asks for the asset to be followed.
                registerdragassets(e->mimeData()->text(), e->modifiers().testFlag(Qt::ControlModifier));
                e->acceptProposedAction();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void registermaptrackframe()
{
    registerdefaultmapeditor();
    // Registering creates no map; the lambda builds one each time the shell asks for this kind of
    // panel.
    registershellpanel(spkmaptrack, [](QWidget* owner) -> std::unique_ptr<ashellpanel> {
        return std::make_unique<Tmaptrackframe>(owner);
    });
}
