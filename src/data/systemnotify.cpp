/*
 * Passes messages between objects of the process through one worker thread. A post puts a record
 * on the queue and triggers the worker, which takes the records off in order and calls the
 * matching procedures from the receiver map. Queue and map have a lock each; where both are held,
 * the receiver lock comes first, because a receiver may post while it runs. Registering,
 * deregistering, posting and delivering all pass the gate blocked() and do nothing while the bus
 * is stopping, inactive or terminating.
 */
#include "data/systemnotify.h"

#include "foundation/threadfunc.h"

#include <QCoreApplication>

#include <mutex>
#include <vector>

asystemnotifyobject* SystemNotifyEngine = nullptr;

namespace {

QString whatOf(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

bool defaultterminating()
{
    // Without a QCoreApplication the bus counts as terminating, so a program that has none must
    // set its own check before it registers or posts.
    return QCoreApplication::instance() == nullptr || QCoreApplication::closingDown();
}

} // namespace

asystemnotifymsgids notifymsgids(std::initializer_list<asystemnotifymsgid> ids)
{
    asystemnotifymsgids set = 0;
    // Ids 1 and 3 give 2 | 8 = 10. An id of 32 or more has no bit and is left out, since the shift
    // would be undefined; an empty list gives 0, which stands for every id.
    for (auto id : ids)
        if (id < 32)
            set |= (1u << id);
    return set;
}

asystemnotifyobject::asystemnotifyobject(auniversalerrorwrite perrorproc)
    : ferrorproc(std::move(perrorproc)), fterminating(&defaultterminating)
{
    // The worker uses this object's members, so it starts only when all of them exist. If creation
    // fails, fmsgsender can stay null, which is why later code tests it.
    try {
        fmsgsender = std::make_unique<ttriggerthread>([this](QObject*) { sendmessages(); });
        fmsgsender->setSkipFirstExecute(true);
        fmsgsender->Start();
        // A trigger that comes before the worker's first (skipped) pass would be
        // swallowed by it: let the worker reach its wait first.
        fmsgsender->waitforready();
    } catch (const std::exception& e) {
        reporterror(QStringLiteral("asystemnotifyobject.create : ") + whatOf(e), &e);
    }
}

asystemnotifyobject::~asystemnotifyobject()
{
    // Set first, so that new posts are refused and a delivery under way stops before its next
    // receiver. The thread has to be joined in this body: the queue and both locks are declared
    // after fmsgsender and would otherwise be destroyed before it, while the worker could still
    // use them.
    fstopping = true;
    try {
        if (fmsgsender) {
            fmsgsender->setPause(true);
            fmsgsender->waitfornotbusy();
            fmsgsender->terminate();
            fmsgsender.reset();   // joins the thread
        }
    } catch (const std::exception& e) {
        reporterror(QStringLiteral("asystemnotifyobject.destroy terminate msg sender thread : ") + whatOf(e), &e);
    }
    try {
        std::lock_guard g(freceiverlistlock);
        freceiverlist.clear();
    } catch (const std::exception& e) {
        reporterror(QStringLiteral("asystemnotifyobject.destroy freceiverlist : ") + whatOf(e), &e);
    }
    try {
        std::lock_guard g(fsenderqueuelock);
        fsendqueue.clear();
    } catch (const std::exception& e) {
        reporterror(QStringLiteral("asystemnotifyobject.destroy fsendqueue : ") + whatOf(e), &e);
    }
}

void asystemnotifyobject::setterminatingcheck(std::function<bool()> check)
{
    std::lock_guard g(fterminatinglock);
    fterminating = check ? std::move(check) : std::function<bool()>(&defaultterminating);
}

bool asystemnotifyobject::blocked() const
{
    if (fstopping.load() || !factive.load())
        return true;
    // The check runs on a copy outside the lock: one thread cannot lock a std::mutex twice, so a
    // check that called setterminatingcheck would otherwise deadlock.
    std::function<bool()> check;
    {
        std::lock_guard g(fterminatinglock);
        check = fterminating;
    }
    return check && check();
}

void asystemnotifyobject::reporterror(const QString& text, const std::exception* e) const
{
    if (!ferrorproc)
        return;
    // This runs in the destructor and in catch blocks, where an exception from the error procedure
    // must not get out.
    try {
        ferrorproc(text, e);
    } catch (...) {
    }
}

void asystemnotifyobject::registernotifyowner(const void* owner, asystemnotifyreceiverproc proc,
                                              asystemnotifymsgids msgids, asystemnotifyreceivertype receivertype)
{
    if (blocked() || !owner)
        return;
    try {
        asystemnotifyreceiverrecord rec;
        rec.receiver = owner;
        rec.receivertype = receivertype;
        rec.receiverproc = std::move(proc);
        rec.receivemsgids = msgids;
        std::lock_guard g(freceiverlistlock);
        freceiverlist[owner] = std::move(rec);
    } catch (const std::exception& e) {
        reporterror(QStringLiteral("asystemnotifyobject.registernotifyowner : ") + whatOf(e), &e);
    }
}

void asystemnotifyobject::deregisternotifyowner(const void* owner)
{
    if (blocked())
        return;
    try {
        // The worker keeps this lock for the whole delivery of a message, so a call from another
        // thread waits until that delivery ends and the owner's procedure is no longer running.
        std::lock_guard g(freceiverlistlock);
        freceiverlist.erase(owner);
    } catch (const std::exception& e) {
        reporterror(QStringLiteral("asystemnotifyobject.deregisternotifyowner : ") + whatOf(e), &e);
    }
}

void asystemnotifyobject::sendnotifymsg(const void* sender, asystemnotifyreceivertype receivertype,
                                        asystemnotifymsgid msgid, const QString& msgdata)
{
    if (blocked())
        return;
    try {
        {
            std::lock_guard g(fsenderqueuelock);
            fsendqueue.push_back({sender, receivertype, msgid, msgdata});
        }
        if (fmsgsender)
            fmsgsender->trigger();
    } catch (const std::exception& e) {
        reporterror(QStringLiteral("asystemnotifyobject.sendnotifymsg : ") + whatOf(e), &e);
    }
}

int asystemnotifyobject::receivercount() const
{
    std::lock_guard g(freceiverlistlock);
    return static_cast<int>(freceiverlist.size());
}

int asystemnotifyobject::queuedcount() const
{
    std::lock_guard g(fsenderqueuelock);
    return static_cast<int>(fsendqueue.size());
}

bool asystemnotifyobject::getnextsendmsg(asystemnotifysendrecord& msg)
{
    try {
        // Held for one pop only; what receivers post during a delivery is picked up by the same
        // loop in sendmessages.
        std::lock_guard g(fsenderqueuelock);
        if (fsendqueue.empty())
            return false;
        msg = std::move(fsendqueue.front());
        fsendqueue.pop_front();
        return true;
    } catch (const std::exception& e) {
        reporterror(QStringLiteral("asystemnotifyobject.sendmessages getnextsendmsg : ") + whatOf(e), &e);
        return false;
    }
}

void asystemnotifyobject::sendmessages()
{
    try {
        if (blocked())
            return;
        if (queuedcount() == 0)
            return;
        if (receivercount() == 0) {
            // Messages posted while nobody listens are lost.
            std::lock_guard g(fsenderqueuelock);
            fsendqueue.clear();
            return;
        }
        asystemnotifysendrecord msg;
        // Tested again before each message: a pause, a stop or a switch to inactive leaves the
        // rest in the queue.
        while (!blocked() && !(fmsgsender && fmsgsender->Pause())) {
            if (!getnextsendmsg(msg))
                break;
            std::lock_guard g(freceiverlistlock);
            // A receiver may register or deregister from its procedure: walk a
            // copy of the owners and look each up again before calling it.
            std::vector<const void*> owners;
            owners.reserve(freceiverlist.size());
            for (const auto& [owner, rec] : freceiverlist)
                owners.push_back(owner);
            for (const void* owner : owners) {
                // Only stopping cuts a message short; after setactive(false) the remaining
                // receivers still get the current one.
                if (fstopping.load())
                    break;
                const auto it = freceiverlist.find(owner);
                if (it == freceiverlist.end())
                    continue;
                const asystemnotifyreceiverrecord& rec = it->second;
                if (msg.sender && rec.receiver == msg.sender)
                    continue;
                if (msg.receivertype != snrtall && msg.receivertype != rec.receivertype)
                    continue;
                // With receivemsgids 10 (ids 1 and 3), id 3 tests 10 & 8 and passes, id 2 tests 10
                // & 4 and does not. A generic message passes any set.
                const bool wanted = rec.receivemsgids == 0 || msg.sendmsgid == snmidgeneric
                                    || (msg.sendmsgid < 32 && (rec.receivemsgids & (1u << msg.sendmsgid)));
                if (!wanted || !rec.receiverproc)
                    continue;
                // Copied because the procedure may deregister its owner, which destroys the record
                // and the function in it while the call is still running.
                const asystemnotifyreceiverproc proc = rec.receiverproc;
                // A failing receiver is reported; the other receivers and the
                // messages still queued are delivered all the same.
                try {
                    proc(msg.sendmsgid, msg.sendmsgdata);
                } catch (const std::exception& e) {
                    reporterror(QStringLiteral("asystemnotifyobject.sendmessages receiver : ") + whatOf(e), &e);
                } catch (...) {
                    reporterror(QStringLiteral("asystemnotifyobject.sendmessages receiver : unknown failure"), nullptr);
                }
            }
        }
    } catch (const std::exception& e) {
        reporterror(QStringLiteral("asystemnotifyobject.sendmessages : ") + whatOf(e), &e);
    }
}

void asystemnotifyobject::pauseandclear(bool receiverstoo, const char* operation)
{
    try {
        if (fmsgsender) {
            // The worker has to be idle before the clearing, or a message already taken off the
            // queue could still reach a receiver afterwards.
            fmsgsender->setPause(true);
            fmsgsender->waitfornotbusy();
        }
        {
            std::lock_guard g(fsenderqueuelock);
            fsendqueue.clear();
        }
        if (receiverstoo) {
            std::lock_guard g(freceiverlistlock);
            freceiverlist.clear();
        }
        if (fclearedhook)
            fclearedhook();
    } catch (const std::exception& e) {
        reporterror(QStringLiteral("asystemnotifyobject.") + QLatin1String(operation) + QStringLiteral(" : ") + whatOf(e), &e);
    }
    // Outside the try block, so that a failure above does not leave the sender paused.
    if (fmsgsender) {
        fmsgsender->setPause(false);
        // A post that came while the sender was paused found it unwilling and is
        // still queued: deliver it now rather than with the next unrelated post.
        if (queuedcount() > 0)
            fmsgsender->trigger();
    }
}

void asystemnotifyobject::clearmessages()
{
    pauseandclear(false, "clearmessages");
}

void asystemnotifyobject::reset()
{
    pauseandclear(true, "reset");
}
