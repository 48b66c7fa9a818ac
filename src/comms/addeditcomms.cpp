#include "comms/addeditcomms.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"

#include <atomic>
#include <stdexcept>

// One channel: the engine's request object and the dialog's handlers. The
// request object's procedures hold this through a shared pointer and call the
// handlers under handlerlock, so detaching under that lock guarantees that no
// handler runs afterwards.
class addeditrequest : public aaddeditrequest
{
public:
    explicit addeditrequest(aaddeditrequesthandlers h) : handlers(std::move(h)) {}

    bool sendmessage(const QString& text, bool waitforresponse, int timeoutms) override
    {
        zqClientRequestObject* o = object;
        return o && !detached() &&
               o->sendmessage(text, waitforresponse, std::uint32_t(timeoutms < 0 ? 0 : timeoutms), false, 0);
    }
    std::int16_t responserequestno() const override
    {
        zqClientRequestObject* o = object;
        return o ? std::int16_t(o->ResponseNo()) : std::int16_t(0);
    }
    bool awaitingresponse() const override
    {
        zqClientRequestObject* o = object;
        return o && o->ResponseActive();
    }
    QString requestobjectid() const override { return id; }

    template <typename F>
    void call(F&& fn)
    {
        std::lock_guard g(handlerlock);
        if (!fdetached)
            fn(handlers);
    }
    void detach()
    {
        std::lock_guard g(handlerlock);
        fdetached = true;
        handlers = {};
    }
    bool detached() const { return fdetached.load(); }

    std::atomic<zqClientRequestObject*> object{nullptr};
    QString id;

private:
    // Recursive: a handler may send again on the same thread (a cancel that
    // leads straight to a new request).
    std::recursive_mutex handlerlock;
    aaddeditrequesthandlers handlers;
    std::atomic<bool> fdetached{false};
};

addeditcommsengine::addeditcommsengine(TClientCommsEngine* engine, std::function<bool()> terminating)
    : fengine(engine), fterminating(std::move(terminating))
{
}

addeditcommsengine::~addeditcommsengine()
{
    std::map<QString, std::shared_ptr<addeditrequest>> left;
    {
        std::lock_guard g(flock);
        left.swap(frequests);
    }
    for (auto& [id, request] : left)
        request->detach();
}

aaddeditrequest* addeditcommsengine::addRequestObject(const QString& name, aaddeditrequesthandlers handlers)
{
    if (!fengine)
        throw std::runtime_error("no communications engine");
    // The engine hands back an object already registered under a name with the
    // procedures it was made with: it cannot become this dialog's channel.
    if (!name.isEmpty() && fengine->findRequestObject(name))
        throw std::runtime_error("request object id already in use");
    auto request = std::make_shared<addeditrequest>(std::move(handlers));
    // The procedures keep the channel alive for as long as the engine keeps the
    // request object; the handlers get the channel as the sender.
    auto notify = [request](void (*pick)(const aaddeditrequesthandlers&, aaddeditrequest*)) {
        return [request, pick](zqClientRequestObject*) {
            request->call([&](const aaddeditrequesthandlers& h) { pick(h, request.get()); });
        };
    };
    zqClientRequestObject* object = fengine->addRequestObject(
        name,
        [request](const QString& reply) {
            request->call([&](const aaddeditrequesthandlers& h) {
                if (h.processrequestmessage)
                    h.processrequestmessage(reply);
            });
        },
        notify([](const aaddeditrequesthandlers& h, aaddeditrequest* r) {
            if (h.requesttimeoutproc)
                h.requesttimeoutproc(r);
        }),
        notify([](const aaddeditrequesthandlers& h, aaddeditrequest* r) {
            if (h.requestcommscancel)
                h.requestcommscancel(r);
        }));
    if (!object)
        throw std::runtime_error("the communications engine made no request object");
    request->id = object->RequestID();
    {
        std::lock_guard g(flock);
        frequests[request->id] = request;
    }
    object->setOnRequestsEmpty(notify([](const aaddeditrequesthandlers& h, aaddeditrequest* r) {
        if (h.requestscompleted)
            h.requestscompleted(r);
    }));
    request->object = object;
    return request.get();
}

void addeditcommsengine::removeRequestObject(const QString& requestobjectid)
{
    std::shared_ptr<addeditrequest> request;
    {
        std::lock_guard g(flock);
        auto it = frequests.find(requestobjectid);
        if (it == frequests.end())
            return;
        request = it->second;
        frequests.erase(it);
    }
    // Not under any lock of ours: the engine frees the object and joins its
    // threads, which may be inside a handler.
    if (fengine)
        fengine->removeRequestObject(requestobjectid);
    request->object = nullptr;
    request->detach();
}

bool addeditcommsengine::applicationterminating() const { return fterminating && fterminating(); }
