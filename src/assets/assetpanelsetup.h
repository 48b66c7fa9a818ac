#pragma once
// What the asset list and the asset management grid set up and take down
// alike: the settings read at creation, their focus and refresh timers, the
// position cache that follows their rows, the request object of their own
// requests and their place on the notification bus. P is either panel; only
// their two units include this.

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "data/datafiles_assets.h"
#include "data/datafiles_positions.h"
#include "data/dataservices.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/strfunc_dates.h"
#include "shell/appfrm.h"

#include <QTimer>

#include <memory>

namespace assetpanel {

inline QTimer* oneshot(QObject* owner, int ms)
{
    auto* t = new QTimer(owner);
    t->setSingleShot(true);
    t->setInterval(ms);
    return t;
}

// The operator's rights and formats, the default field profiles and the
// focus (500 ms, then 1 s) and refresh (10 ms) timers.
template <class P>
void initsettings(P* p)
{
    p->adminallowed = optionsifcreated() && ((optionsifcreated()->userfunctions >> ufadmin) & 1u);
    p->focustime = Now();
    p->holdfieldsprofile = QString::fromLatin1(defaultassetinfofields);
    p->holdfixedfields = QString::fromLatin1(fixedassetdatafields);
    p->holdfixedinfo = QString::fromLatin1(fixedassetinfofields);
    if (userprofile) {
        p->fcoordformat = userprofile->coordformat;
        p->fmeasureformat = userprofile->speedunit;
    }
    p->focustimer = oneshot(p, 500);
    p->delayedfocustimer = oneshot(p, 1000);
    p->timerefresh = oneshot(p, 10);
    QObject::connect(p->focustimer, &QTimer::timeout, p, [p] { p->focustimerTimer(); });
    QObject::connect(p->delayedfocustimer, &QTimer::timeout, p, [p] { p->delayedfocustimerTimer(); });
    QObject::connect(p->timerefresh, &QTimer::timeout, p, [p] { p->timerefreshTimer(); });
}

// The position cache in the panel's formats, registered with the asset table
// manager; the request object on the data module's engine (else the
// program's); the panel as a bus receiver of that kind.
template <class P>
void connectservices(P* p, const QString& cachename, bool keepactiveasset, asystemnotifyreceivertype kind)
{
    p->fpositioncache = std::make_unique<zqassetpositioncacheobject>(registeredmapengine(), universalerror().callback());
    zqassetpositioncacheobject* cache = p->fpositioncache.get();
    cache->setDebugName(cachename);
    cache->setPositionUpdateProc([p](QObject*) { p->triggerrefresh(); });
    cache->setActiveAssetPosNotify([p](const auipositionrecord&) { p->activeassetposition(); });
    if (keepactiveasset)
        cache->setKeepActiveAssetinCache(true);
    cache->setMeasureformat(static_cast<ameasureformat>(p->fmeasureformat));
    cache->setCoordformat(static_cast<tcoordformat>(p->fcoordformat));
    if (datasystem && datasystem->AssetTableManager)
        datasystem->AssetTableManager->registerCache(cache);

    TClientCommsEngine* engine = datasystem && datasystem->fcommsengine ? datasystem->fcommsengine : commsengine;
    if (engine) {
        p->frequestobject = engine->addRequestObject(
            QString(), [p](const QString& reply) { p->processrequestmessage(reply); },
            [p](zqClientRequestObject* r) { p->requesttimeoutproc(r); },
            [p](zqClientRequestObject* r) { p->requestcommscancel(r); });
        if (p->frequestobject)
            p->frequestobject->setOnRequestsEmpty([p](zqClientRequestObject* r) { p->requestscompleted(r); });
    }
    if (SystemNotifyEngine)
        SystemNotifyEngine->registernotifyowner(
            p, [p](asystemnotifymsgid id, const QString& data) { p->systemmessages(id, data); }, 0, kind);
}

// The request object leaves its engine (not while the program terminates).
inline void removerequestobject(zqClientRequestObject*& request)
{
    if (!request || appterminating)
        return;
    TClientCommsEngine* engine = request->OwnerEngine;
    const QString id = request->RequestID();
    request = nullptr;
    if (engine)
        engine->removeRequestObject(id);
}

// The cache is closed, leaves the asset table manager (unless the program
// stops) and joins its refresh worker: nothing posts to the panel after this.
inline void freepositioncache(std::unique_ptr<zqassetpositioncacheobject>& cache)
{
    if (!cache)
        return;
    cache->setClosed(true);
    if (!appstopping && !appterminating && datasystem && datasystem->AssetTableManager)
        datasystem->AssetTableManager->removecache(cache.get());
    cache.reset();
}

} // namespace assetpanel
