/*
 * Carries replies and request endings from the engine to a form, and supplies the helpers that
 * build a call, split a reply and wait in a busy window. asmsformrequest registers callbacks that
 * reach the form's handlers only through a shared state, which can be cut off while the engine
 * still holds them. aformrequestends supplies three of those handlers; each passes its work to
 * syncexecute with the form as context and ends the busy window before anything else. A form makes
 * its ends first, then its request object from their handlers.
 */
#include "data/smsformrequest.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/datafiles.h"
#include "data/datafiles_tables.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "foundation/busywindowfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/strfunc.h"
#include "foundation/universal.h"

#include <QCoreApplication>
#include <QPointer>

#include <mutex>

struct asmsformrequest::state
{
    std::mutex lock;
    bool attached = true;
    asmsformhandlers handlers;

    template <typename F> void run(F&& call)
    {
        // The lock stays held while the handler runs, which is what makes detach() wait for it.
        // The mutex is not recursive, so a handler must not call detach() or destroy the request
        // object on its own thread.
        std::lock_guard g(lock);
        if (attached)
            call(handlers);
    }
};

asmsformrequest::asmsformrequest(TClientCommsEngine* engine, asmsformhandlers handlers)
    : fengine(engine), fstate(std::make_shared<state>())
{
    fstate->handlers = std::move(handlers);
    if (!fengine)
        return;
    // The callbacks hold the state weakly: once the request object is destroyed, a late callback
    // finds no state and returns.
    std::weak_ptr<state> s = fstate;
    fobject = fengine->addRequestObject(
        QString(),
        [s](const QString& reply) {
            if (auto st = s.lock())
                st->run([&](asmsformhandlers& h) {
                    if (h.processrequestmessage)
                        h.processrequestmessage(reply);
                });
        },
        [s](zqClientRequestObject*) {
            if (auto st = s.lock())
                st->run([](asmsformhandlers& h) {
                    if (h.requesttimeoutproc)
                        h.requesttimeoutproc();
                });
        },
        [s](zqClientRequestObject*) {
            if (auto st = s.lock())
                st->run([](asmsformhandlers& h) {
                    if (h.requestcommscancel)
                        h.requestcommscancel();
                });
        });
    if (fobject)
        fobject->setOnRequestsEmpty([s](zqClientRequestObject*) {
            if (auto st = s.lock())
                st->run([](asmsformhandlers& h) {
                    if (h.requestscompleted)
                        h.requestscompleted();
                });
        });
}

asmsformrequest::~asmsformrequest()
{
    detach();
    if (fengine && fobject && !QCoreApplication::closingDown())
        fengine->removeRequestObject(fobject->RequestID());
}

void asmsformrequest::detach()
{
    std::lock_guard g(fstate->lock);
    fstate->attached = false;
}

bool asmsformrequest::send(const QString& message, std::uint32_t timeoutms)
{
    return fobject && fobject->sendmessage(message, true, timeoutms, false, 0);
}

asmsreply splitsmsreply(const QString& reply)
{
    asmsreply r;
    try {
        // An unreadable id leaves the defaults: id -1, rno 0 and an empty body.
        r.id = int(unpackmsgid(reply));
    } catch (const std::exception&) {
        return r;
    }
    // The id takes the first two characters; the rest is the tagged body.
    QString body = reply.mid(2);
    bool numeric = false;
    const uint rno = getxmltag(body, QStringLiteral("rno")).toUInt(&numeric);
    // Anything over 65535 keeps rno at 0 instead of being cut to 16 bits, where 65537 would pass
    // as 1. The element is removed from the body either way.
    if (numeric && rno <= 0xFFFF)
        r.rno = std::uint16_t(rno);
    r.body = deletexmltag(body, QStringLiteral("rno"));
    return r;
}

QString buildfuncrequestmsg(const QString& dataid, const QString& payload, bool packed)
{
    QString message = addxmltag(packmsgid(ccfuncrequest), QStringLiteral("DATAID"), dataid);
    return addxmltag(message, QStringLiteral("PACDATA"),
                     packed ? QStringLiteral("*PACKED*") + packagemsg(payload) : payload);
}

int asmsbusywait::wait(QWidget* owner, int timeoutms)
{
    return activatebusywindow(owner, fbusy, {}, {}, timeoutms);
}

void asmsbusywait::end()
{
    // An end can arrive when no form is waiting here, as after a table request, which uses the
    // spinner alone.
    if (fbusy)
        fbusy->terminate();
}

void asmsbusywait::ok()
{
    if (fbusy)
        fbusy->setmodalresult(mrOk);
}

void showreplythreaded(const QString& body, bool dialog)
{
    QPointer<Tdatasystem> module(datasystem);
    syncexecute(
        [module, dialog](QObject* sender) {
            // The data module may be gone by the time the call runs, hence the guarded pointer.
            if (!module)
                return;
            if (dialog)
                module->displaythreadinfo(sender);
            else
                module->threadeddisplayinfo(sender);
        },
        nullptr, body);
}

void reportformfault(const char* form, const char* method, const std::exception& e)
{
    logfaults(QLatin1String(form) + QLatin1Char('.') + QLatin1String(method) + QStringLiteral(" : ") +
                  QString::fromUtf8(e.what()),
              &e);
}

// ---------------------------------------------------------------- request ends

namespace {

bool isstopping(const std::atomic<bool>* stopping)
{
    return stopping && stopping->load();
}

} // namespace

void aformrequestends::timedout() const
{
    syncexecute(
        [this](QObject*) {
            busy->end();
            if (quietwhilestopping && isstopping(stopping))
                return;
            agenerictablemanager* m = manager ? manager->get() : nullptr;
            // Only a running table request is ended and reported here. When another request times
            // out, ending the busy window without OK is all this method does, and the waiting
            // caller takes that result as failure.
            if (m && m->active()) {
                m->terminaterequest();
                if (spinneroffonfailure && spinneroff)
                    spinneroff();
                showerror(timedouttext);
            }
        },
        form);
}

void aformrequestends::commslost() const
{
    syncexecute(
        [this](QObject*) {
            busy->end();
            if (isstopping(stopping))
                return;
            // Unlike a time-out, the loss is shown even when no table request is active.
            showerror(QString::fromLatin1(kcommslosttext));
            if (agenerictablemanager* m = manager ? manager->get() : nullptr)
                m->cancelrequest();
            if (spinneroffonfailure && spinneroff)
                spinneroff();
        },
        form);
}

void aformrequestends::completed() const
{
    syncexecute(
        [this](QObject*) {
            busy->end();
            if (isstopping(stopping))
                return;
            if (spinneroff)
                spinneroff();
            // Nothing is left to answer a table request that is still active, so it is ended.
            agenerictablemanager* m = manager ? manager->get() : nullptr;
            if (m && m->active())
                m->terminaterequest();
        },
        form);
}

asmsformhandlers aformrequestends::handlers(std::function<void(const QString& reply)> processrequestmessage) const
{
    // The callbacks capture this, so the object must stay in place until the request object has
    // detached.
    return asmsformhandlers{std::move(processrequestmessage), [this] { timedout(); }, [this] { commslost(); },
                            [this] { completed(); }};
}

bool aformrequestends::commonreply(const asmsreply& r, const QString& reply) const
{
    switch (r.id) {
    case crcmdok:
        syncexecute([this](QObject*) { busy->ok(); }, form);
        return true;
    case crtablereqmsg:
        // The manager gets the whole reply, id included, on the calling thread. Without a manager
        // the reply still counts as handled.
        if (agenerictablemanager* m = manager ? manager->get() : nullptr)
            handgenerictablereply(*m, reply);
        return true;
    default:
        return false;
    }
}

std::unique_ptr<aformrequestends> makeformrequestends(QObject* form, asmsbusywait* busy,
                                                      const std::unique_ptr<agenerictablemanager>* manager,
                                                      const std::atomic<bool>* stopping, Tsmallspinner* spinner,
                                                      std::function<void(const QString& text)> showerror,
                                                      const QString& timedouttext)
{
    auto ends = std::make_unique<aformrequestends>();
    ends->form = form;
    ends->busy = busy;
    // The address of the owner's pointer is kept, not the manager itself, so a manager created
    // after this call is found when an end arrives.
    ends->manager = manager;
    ends->stopping = stopping;
    if (spinner)
        ends->spinneroff = [spinner] { spinner->setactive(false); };
    ends->showerror = std::move(showerror);
    ends->timedouttext = timedouttext;
    return ends;
}

bool sendformtablerequest(agenerictablemanager& manager, Tsmallspinner* spinner, std::uint32_t id,
                          const QString& unabletext)
{
    if (manager.sendrequest(buildxmlstr({QString::number(id)}, QStringLiteral("rd")))) {
        if (spinner)
            spinner->setactive(true);
        return true;
    }
    // The manager's own error gets the prefix; unabletext is shown as given, so it must be a full
    // message.
    const QString error = manager.errormsg();
    if (datasystem)
        datasystem->showInfoMessage(error.isEmpty() ? unabletext : QStringLiteral("Error : ") + error, ttierror, true);
    return false;
}
