/*
 * Sends requests through the engine and matches the replies that come back, with three workers: a
 * timer for the one awaited response, a trigger thread that delivers replies and a periodic
 * checker of the open numbers. sendmessage arms the wait and opens the number; addrxmessage closes
 * both and queues the reply for processrxmessages. The checker drops old numbers and tells the
 * owner when none is left. The four locks are taken one after another, not nested, and the owner's
 * procedures run with none of them held. Once stopping is set, new sends, replies and cancels
 * return at once.
 */
#include "comms/commsobject_request.h"

#include "comms/commsobject_engine.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/universal.h"

#include <stdexcept>

namespace {

// The message id of a request to a request object.
constexpr std::uint32_t requestmessageid = 5;

QString addressid(const void* self)
{
    // The zero padding gives a fixed length: an object at 0x1f40 gets 0000000000001F40. Two
    // objects alive at the same time cannot share an address, so their ids differ.
    return QStringLiteral("%1").arg(quintptr(self), 16, 16, QChar('0')).toUpper();
}

} // namespace

zqClientRequestObject::zqClientRequestObject(TClientCommsEngine* engine, const QString& requestobjectid,
                                             aprocessmessageproc processmessages, anotifyproc timeoutproc,
                                             anotifyproc commsfailproc, aerrorproc errorproc)
    : OwnerEngine(engine),
      frequestobjectID(requestobjectid.isEmpty() ? addressid(this) : requestobjectid),
      fprocessmessages(std::move(processmessages)),
      ftimeoutproc(std::move(timeoutproc)),
      fcommsfailproc(std::move(commsfailproc)),
      ferrorproc(std::move(errorproc))
{
    // A worker that cannot be made is reported instead of thrown, so the object exists even then
    // and the later worker pointers stay null; the destructor tests each of them for that reason.
    try {
        ftimeouttimer = std::make_unique<ttimeoutthread>([this](QObject*) { internaltimeoutproc(); }, 60000);
        ftimeouttimer->Start();
        readtrigger = std::make_unique<ttriggerthread>([this](QObject*) { processrxmessages(); });
        // The first pass runs: a reply queued before the thread was waiting for its
        // first trigger is picked up by it.
        readtrigger->setSkipFirstExecute(false);
        readtrigger->Start();
        requestlistchecker = std::make_unique<tsimpletimethread>();
        requestlistchecker->setInterval(1000);
        requestlistchecker->setSkipFirstExecute(true);
        // The checker starts idle because the list is empty; addrequesttolist and
        // delrequestfromlist wake it.
        requestlistchecker->setactive(false);
        requestlistchecker->setOnTimer([this](QObject*) { requestlistcheckproc(); });
        requestlistchecker->Start();
    } catch (const std::exception& e) {
        report("Create", e);
    }
}

zqClientRequestObject::~zqClientRequestObject()
{
    // Set before the workers are stopped, so that a callback starting from now on returns early
    // and an owner procedure still running cannot send a new request.
    stopping = true;
    // Each worker is joined before anything it uses goes; a failing step does not
    // keep the next one from running.
    const auto step = [this](const char* name, const std::function<void()>& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            report(name, e);
        }
    };
    step("Destroy Destroy readtrigger", [this] {
        if (!readtrigger)
            return;
        readtrigger->setPause(true);
        readtrigger->waitfornotbusy();
        readtrigger.reset();
    });
    step("Destroy Destroy requestlistchecker", [this] {
        if (!requestlistchecker)
            return;
        requestlistchecker->setactive(false);
        requestlistchecker->waitfornotbusy();
        requestlistchecker.reset();
    });
    step("Destroy Close Timeout Timer", [this] {
        if (!ftimeouttimer)
            return;
        ftimeouttimer->setPaused(true);
        ftimeouttimer->waitfornotbusy();
        ftimeouttimer.reset();
    });
}

// Called from catch blocks and from the destructor, so whatever the owner's error procedure throws
// is swallowed here; an exception leaving the destructor would end the program.
void zqClientRequestObject::report(const char* operation, const std::exception& e) const
{
    if (!ferrorproc)
        return;
    try {
        ferrorproc(QStringLiteral("zqClientRequestObject.") + QLatin1String(operation) + " : " +
                       QString::fromLocal8Bit(e.what()),
                   e);
    } catch (...) {
    }
}

void zqClientRequestObject::setOnRequestsEmpty(anotifyproc proc)
{
    // The checker thread copies this procedure under the same lock, so a replacement cannot be
    // seen half done.
    std::lock_guard g(proclock);
    requestemptyproc = std::move(proc);
}

void zqClientRequestObject::setcheckinterval(int milliseconds)
{
    if (requestlistchecker)
        requestlistchecker->setInterval(milliseconds);
}

int zqClientRequestObject::openrequests() const
{
    std::lock_guard g(requestlistlock);
    return int(requestlist.size());
}

bool zqClientRequestObject::isopen(std::uint16_t requestno) const
{
    std::lock_guard g(requestlistlock);
    return requestlist.count(requestno) > 0;
}

// True means that the engine took the text, not that a reply came; the reply arrives later through
// addrxmessage. With waitforresponse the number comes from the internal counter and userrefno is
// not used; without it userrefno is sent as given and no timer runs.
bool zqClientRequestObject::sendmessage(const QString& request, bool waitforresponse,
                                        std::uint32_t responsetimeout, bool priority, std::uint16_t userrefno)
{
    if (stopping)
        return false;
    // Tells the undo part at the end whether this call set up the wait. The early returns below
    // leave before that and before the list is touched, so they have nothing to undo.
    bool armed = false;
    std::uint16_t requestno = userrefno;
    try {
        if (!OwnerEngine->CommsActive()) {
            OwnerEngine->setlasterrormessage(QStringLiteral("Communications to Velmora Platform currently unavailable"));
            return false;
        }
        if (waitforresponse) {
            // The number is chosen and the wait armed in one step, before the request
            // leaves: a reply may come back before the engine's sendmessage returns.
            std::lock_guard g(waitlock);
            if (fresponseactive) {
                OwnerEngine->setlasterrormessage(QStringLiteral("Already waiting for a response to last message sent"));
                return false;
            }
            // Zero stands for no number, so the counter skips it when it wraps: 0 gives 1, 65534
            // gives 65535, and 65535 gives 1 again.
            const std::uint16_t current = frequestcounter.load();
            requestno = current == 65535 ? 1 : std::uint16_t(current + 1);
            frequestcounter = requestno;
            fresponserequestno = requestno;
            fresponseactive = true;
            armed = true;
        }
        QString text = packmsgid(requestmessageid);
        text = addxmltag(text, QStringLiteral("ssid"), OwnerEngine->getencryptedssid());
        text = addxmltag(text, QStringLiteral("rid"), frequestobjectID);
        text = addxmltag(text, QStringLiteral("rno"), QString::number(requestno));
        text = addxmltag(text, QStringLiteral("mdata"), request);
        // The number must be open before the engine gets the text, because addrxmessage drops a
        // reply whose number is not in the list.
        addrequesttolist(requestno);
        if (armed)
            ftimeouttimer->starttimer(responsetimeout);
        if (beforesendhook)
            beforesendhook();
        if (OwnerEngine->sendmessage(text, priority))
            return true;
    } catch (const std::exception& e) {
        report("sendmessage", e);
    }
    // Refused: take back what this send set up (the engine's LastErrorMessage says
    // why). A reply that already ended the wait leaves no wait to undo.
    delrequestfromlist(requestno);
    if (armed) {
        std::lock_guard g(waitlock);
        // The number is compared as well as the flag: a reply may have ended this wait and another
        // thread armed a new one since, and that newer wait must keep its timer.
        if (fresponseactive && fresponserequestno == requestno) {
            fresponseactive = false;
            fresponserequestno = 0;
            ftimeouttimer->stoptimer();
        }
    }
    return false;
}

void zqClientRequestObject::addrequesttolist(std::uint16_t requestno)
{
    try {
        // The checker is woken under the list's lock, so that it cannot go to sleep
        // between finding the list empty and this entry arriving.
        std::lock_guard g(requestlistlock);
        // Sending again with a number that is still open keeps one entry and restarts its age.
        requestlist[requestno] = std::chrono::steady_clock::now();
        requestlistchecker->activate(true);
    } catch (const std::exception& e) {
        report("addrequesttolist", e);
    }
}

// Tells whether the number was open, which addrxmessage uses to accept or drop a reply. The
// checker is woken even when nothing was removed, so that its next pass can find the list empty
// and report it; an exception counts as not open.
bool zqClientRequestObject::delrequestfromlist(std::uint16_t requestno)
{
    try {
        std::lock_guard g(requestlistlock);
        const bool removed = requestlist.erase(requestno) > 0;
        requestlistchecker->activate(true);
        return removed;
    } catch (const std::exception& e) {
        report("delrequestfromlist", e);
    }
    return false;
}

// Gives up the current wait and closes its number, so that a late reply to it is dropped. Other
// open numbers stay, and no owner procedure is called.
void zqClientRequestObject::cancelrequest()
{
    try {
        if (stopping)
            return;
        std::uint16_t no = 0;
        {
            std::lock_guard g(waitlock);
            if (!fresponseactive)
                return;
            // Copied before it is cleared, because the list entry is removed only after waitlock
            // is released.
            no = fresponserequestno.load();
            fresponseactive = false;
            ftimeouttimer->stoptimer();
            fresponserequestno = 0;
        }
        if (no != 0)
            delrequestfromlist(no);
    } catch (const std::exception& e) {
        report("cancelrequest", e);
    }
}

// Ends the wait like cancelrequest, but forgets all open numbers and tells the owner. Without an
// active wait it does nothing, and the list stays as it is.
void zqClientRequestObject::commscancel()
{
    try {
        if (stopping)
            return;
        {
            std::lock_guard g(waitlock);
            if (!fresponseactive)
                return;
            fresponseactive = false;
            ftimeouttimer->stoptimer();
            fresponserequestno = 0;
        }
        {
            std::lock_guard g(requestlistlock);
            // Woken while the lock is held, the checker cannot look at the list before it is
            // cleared; it then finds it empty and reports that.
            if (!requestlist.empty())
                requestlistchecker->activate(true);
            requestlist.clear();
        }
        // Called after both locks are released, so the owner may send or cancel from inside it;
        // these mutexes are not recursive and would otherwise block.
        if (fcommsfailproc)
            fcommsfailproc(this);
    } catch (const std::exception& e) {
        report("commscancel", e);
    }
}

void zqClientRequestObject::internaltimeoutproc()
{
    try {
        if (stopping)
            return;
        // The number stays open: a late reply within the list's lifetime is still
        // delivered.
        {
            std::lock_guard g(waitlock);
            // Cleared before the owner is told, so that its procedure can send a new waiting
            // request at once. The number itself is kept, and ResponseNo still gives the one that
            // timed out.
            fresponseactive = false;
        }
        if (ftimeoutproc)
            ftimeoutproc(this);
    } catch (const std::exception& e) {
        report("internaltimeoutproc", e);
    }
}

void zqClientRequestObject::addrxmessage(const QString& reply, std::uint16_t requestno)
{
    if (stopping)
        return;
    try {
        // Number 0, or the ignore flag, lets a reply through unmatched. Otherwise the first reply
        // to number 7 closes it, and a second reply with 7 is dropped below.
        if (!fignoreinternalrefnos && requestno != 0) {
            const bool wasopen = delrequestfromlist(requestno);
            {
                std::lock_guard g(waitlock);
                if (fresponseactive && fresponserequestno == requestno) {
                    fresponseactive = false;
                    ftimeouttimer->stoptimer();
                }
            }
            if (!wasopen)
                return;
        }
        if (!fprocessmessages)
            return;
        {
            // Queued before the trigger, so that the pass it starts finds the reply.
            std::lock_guard g(packetqlock);
            packetqueue.push_back(reply);
        }
        readtrigger->trigger();
    } catch (const std::exception& e) {
        report("addrxmessage", e);
    }
}

// Handles as many replies as were queued when the pass began; a later one comes with its own
// trigger.
void zqClientRequestObject::processrxmessages()
{
    try {
        size_t n;
        {
            std::lock_guard g(packetqlock);
            n = packetqueue.size();
        }
        for (size_t i = 0; i < n && !stopping; ++i) {
            QString reply;
            {
                std::lock_guard g(packetqlock);
                if (packetqueue.empty())
                    break;
                // Copied, not taken out: the reply stays in the queue until the owner has had it,
                // which is how requestlistcheckproc knows that a delivery is still going on. The
                // owner's procedure runs without the lock, so addrxmessage can go on queuing.
                reply = packetqueue.front();
            }
            // A failing owner procedure is reported and offered the reply again a few
            // times; then the reply is dropped, so that one reply the owner cannot
            // handle does not hold back every later one.
            for (int attempt = 1; attempt <= replyattempts && !stopping; ++attempt) {
                try {
                    fprocessmessages(reply);
                    break;
                } catch (const std::exception& e) {
                    report("processrxmessages", e);
                } catch (...) {
                    report("processrxmessages", std::runtime_error("unknown error"));
                }
            }
            std::lock_guard g(packetqlock);
            if (!packetqueue.empty())
                packetqueue.pop_front();
        }
    } catch (const std::exception& e) {
        report("processrxmessages", e);
    }
}

// A pass does one of three things: with an empty list and replies still in delivery it waits for a
// later pass, with an empty list it goes idle and tells the owner, and otherwise it drops numbers
// that are too old.
void zqClientRequestObject::requestlistcheckproc()
{
    try {
        if (stopping)
            return;
        bool empty;
        {
            // The last reply may still wait in the delivery queue: the owner hears
            // that nothing is open only after it has had the replies (for a few
            // seconds at most, so that an owner failing on a reply is still told).
            bool delivering;
            {
                std::lock_guard q(packetqlock);
                delivering = !packetqueue.empty();
            }
            std::lock_guard g(requestlistlock);
            empty = requestlist.empty();
            const auto now = std::chrono::steady_clock::now();
            if (empty && delivering) {
                // Keeps the time of the first postponed pass. With the default limit, a reply
                // still stuck 10000 ms after that no longer holds back the report.
                if (!emptypostponedsince)
                    emptypostponedsince = now;
                if (now - *emptypostponedsince < std::chrono::milliseconds(emptypostponelimitms.load()))
                    return;
            }
            emptypostponedsince.reset();
            // Done under the list's lock, the counterpart of the wake-up in addrequesttolist, and
            // before the owner is told, so that a request sent from its procedure wakes the
            // checker again.
            if (empty)
                requestlistchecker->setactive(false);
        }
        if (empty) {
            anotifyproc proc;
            {
                std::lock_guard g(proclock);
                // Copied so that it runs without proclock and may itself call setOnRequestsEmpty.
                proc = requestemptyproc;
            }
            if (proc)
                proc(this);
            return;
        }
        const auto limit = std::chrono::milliseconds(openrequestlife.load());
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard g(requestlistlock);
        // The map is ordered by number, not by age, so the whole list is walked. With the
        // defaults, a number opened at 0 s goes at the first check from 60 s on, and a later pass
        // reports the list empty if nothing else is open.
        for (auto it = requestlist.begin(); it != requestlist.end();)
            it = now - it->second >= limit ? requestlist.erase(it) : std::next(it);
    } catch (const std::exception& e) {
        report("requestlistcheckproc", e);
    }
}
