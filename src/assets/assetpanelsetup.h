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
#include "foundation/strfunc_text.h"
#include "platform/db/dataset.h"
#include "shell/appfrm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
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

// The title of the panel's group ("All Assets" for none) from its group table;
// a group no longer there, or a failed read, is logged under the panel's class
// name and forgotten (holdgroupid 0).
template <class P>
QString grouptitle(P* p, const QString& classname)
{
    QString title = QStringLiteral("All Assets");
    if (p->holdgroupid == 0)
        return title;
    try {
        vo::db::Query* q = p->cmdq;
        q->close();
        q->setSQL(QStringLiteral("SELECT description FROM ") + p->holdtableprefix +
                  QStringLiteral("_assetgroups WHERE groupid=?"));
        q->clearParams();
        q->setParam(1, qint64(p->holdgroupid));
        q->open();
        if (!q->isEmpty()) {
            q->first();
            title = RTrim(q->findField(QStringLiteral("description"))->asString());
        } else {
            logfaults(classname + QStringLiteral(".tablesloaded Get Group Title A : Cannot find Group for [") +
                      QString::number(p->holdgroupid) + QStringLiteral("]"));
            p->holdgroupid = 0;
        }
        q->close();
    } catch (const std::exception& e) {
        logfaults(classname + QStringLiteral(".tablesloaded Get Group Title : ") + QString::fromUtf8(e.what()), &e);
        p->holdgroupid = 0;
        title = QStringLiteral("All Assets");
    }
    return title;
}

// A reply to the panel's own request (its number dropped): kind 0 shows its
// information, 1 its dialog (with logdialog also in the debug log), 4 (OK)
// ends the busy window's wait. Throws as the readers do.
void replyreceived(const QString& reply, bool logdialog);
// The request timed out: the busy window ends its wait.
void requesttimedout();
// The link to the service was lost: the busy window ends, and the operator is
// told unless stillwanted (run on the main thread) says the panel has gone.
void requestcancelled(std::function<bool()> stillwanted);

inline QToolButton* checkbutton(QWidget* parent, const char* name, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setToolTip(hint);
    return b;
}

// The panel's layout with its caption bar (requestor image and caption), and
// its function bar made below it with the controls both panels have: the
// group name, the group menu button, the follow, zoom and map filter buttons
// and the asset menu button. The caller lays the function bar out.
template <class P>
QWidget* buildbars(P* p, QVBoxLayout*& main, QHBoxLayout*& functionlayout)
{
    main = new QVBoxLayout(p);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    auto* captionbar = new QWidget(p);
    captionbar->setObjectName(QStringLiteral("captionbar"));
    auto* cl = new QHBoxLayout(captionbar);
    cl->setContentsMargins(4, 2, 4, 2);
    p->requestorimage = new QLabel(captionbar);
    p->requestorimage->setObjectName(QStringLiteral("requestorimage"));
    p->requestorimage->setFixedSize(20, 25);
    p->listcaption = new QLabel(captionbar);
    p->listcaption->setObjectName(QStringLiteral("listcaption"));
    cl->addWidget(p->requestorimage);
    cl->addWidget(p->listcaption, 1);
    main->addWidget(captionbar);

    auto* functionbar = new QWidget(p);
    functionbar->setObjectName(QStringLiteral("functionbar"));
    functionlayout = new QHBoxLayout(functionbar);
    functionlayout->setContentsMargins(4, 1, 4, 1);
    p->assetgroupdisplaypanel = new QLabel(QStringLiteral("All Assets"), functionbar);
    p->assetgroupdisplaypanel->setObjectName(QStringLiteral("assetgroupdisplaypanel"));
    p->groupmenubtn = new QToolButton(functionbar);
    p->groupmenubtn->setObjectName(QStringLiteral("groupmenubtn"));
    p->groupmenubtn->setAutoRaise(true);
    p->groupmenubtn->setArrowType(Qt::DownArrow);
    p->followcheckbtn = checkbutton(functionbar, "followcheckbtn", QStringLiteral("Follow"));
    p->zoomcheckbtn = checkbutton(functionbar, "zoomcheckbtn", QStringLiteral("Zoom"));
    p->mapfiltercheckbtn = checkbutton(functionbar, "mapfiltercheckbtn", QStringLiteral("Map Filter"));
    p->assetmenubtn = new QToolButton(functionbar);
    p->assetmenubtn->setObjectName(QStringLiteral("assetmenubtn"));
    p->assetmenubtn->setAutoRaise(true);
    p->assetmenubtn->setText(QStringLiteral("..."));
    return functionbar;
}

} // namespace assetpanel
