/*
 * Shares the asset tables of the server among the panels that show them, with one requester per
 * owner type and id. A numbered request goes out, its reply names a package, a hand-over thread
 * downloads and unpacks it into prefixed tables, and the waiting panels are then called on the
 * window's thread. Position messages, single or from a downloaded file, go into the position
 * engine's buffer. The lock requestslock guards the requesters and the table of requests in
 * flight. A timer gives up on unanswered requests, and the destructor stops timer, hand-overs and
 * reply objects before it frees the requesters.
 */
#include "data/datafiles_assets.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/DBFuncs.h"
#include "data/datafiles.h"
#include "data/datafiles_tables.h"
#include "data/dataservices.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/strfunc.h"
#include "foundation/threadfunc.h"
#include "foundation/threadfunc_queue.h"
#include "platform/codepage/codepage.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "platform/paths/apppaths.h"
#include "platform/zipfile/zipfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <deque>
#include <stdexcept>
#include <thread>

namespace {

QString what(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

QString num(std::uint64_t v)
{
    return QString::number(v);
}

// The "rno" element of a reply: its value when numeric (0 otherwise), removed from the text.
std::uint16_t takerno(QString& text)
{
    // Without the element, or with one that is not a number, the text stays as it is and the
    // result is 0.
    if (!xmltagexists(text, QStringLiteral("rno")))
        return 0;
    bool ok = false;
    const uint n = getxmltag(text, QStringLiteral("rno")).trimmed().toUInt(&ok);
    if (!ok)
        return 0;
    text = deletexmltag(text, QStringLiteral("rno"));
    // Request numbers have 16 bits: 65535 is passed on, while 70000 is taken out of the text but
    // gives 0, which the data handlers treat as no number.
    return n <= 65535 ? static_cast<std::uint16_t>(n) : 0;
}

} // namespace

aassettablemanager::aassettablemanager(Tdatasystem* system, const QString& positionfolder, TClientCommsEngine* engine)
    : fsystem(system ? system : datasystem), fpositionfolder(positionfolder), fengine(engine)
{
    // Store, timer and position engine have to exist before the handlers below are registered,
    // since those use them.
    create();
    // Without an engine there is no channel: sendassetrequest then returns false, and
    // requestassets tells the panel that the request could not be sent.
    if (!fengine)
        return;
    try {
        // Registered last: replies may arrive as soon as the objects exist.
        frequestobject = fengine->addRequestObject(
            QString(), [this](const QString& reply) { processrequestmessage(reply); }, {}, {});
        if (frequestobject) {
            frequestobject->setIgnoreInternalRefNos(true);
            // The wrapper is owned here, while frequestcomms is the plain pointer that the sending
            // code uses with both constructors.
            fownrequestcomms = std::make_unique<agenerictablerequestchannel>(frequestobject);
            frequestcomms = fownrequestcomms.get();
        }
        fpositionobject = fengine->addRequestObject(
            QStringLiteral("POSITION"), [this](const QString& reply) { processpositionmessage(reply); }, {}, {});
        fowndownload = std::make_unique<acommsdownloadchannel>(fengine);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.create : ") + what(e), &e);
    }
}

// Works on channels that the caller owns and has to keep alive as long as this object. No reply
// handler is registered, so replies have to be passed to processrequestmessage and
// processpositionmessage, and downloads go through downloadchannel().
aassettablemanager::aassettablemanager(Tdatasystem* system, const QString& positionfolder,
                                       agenerictablechannel* requestchannel, agenerictablechannel* positionchannel)
    : fsystem(system ? system : datasystem), fpositionfolder(positionfolder), frequestcomms(requestchannel),
      fpositioncomms(positionchannel)
{
    create();
}

void aassettablemanager::create()
{
    try {
        // Without a folder from the settings the store goes to the default data
        // folder, never to wherever the process happens to run.
        if (fpositionfolder.isEmpty())
            fpositionfolder = vo::paths::dataDir() + QStringLiteral("/PositionData");
        // Without a system database fdb stays null; the asset lookups then return empty results
        // and no position links are made.
        if (fsystem && fsystem->systemdb)
            fdb = std::make_unique<athreadabsdataset>(fsystem->systemdb, 1, 3);
        // The timer thread starts idle. sendassetrequest switches it on when a request is in
        // flight, and checkrequesttimeout switches it off when none is left.
        pendingtimechecker = std::make_unique<tsimpletimethread>();
        pendingtimechecker->setOnTimer([this](QObject*) { checkrequesttimeout(); });
        pendingtimechecker->setInterval(1000);
        pendingtimechecker->setSkipFirstExecute(true);
        pendingtimechecker->setactive(false);
        pendingtimechecker->Start();
        fpositionengine = std::make_unique<zqassetpositionengine>(fpositionfolder);
        QDir().mkpath(fpositionfolder);
        // Stores of earlier runs; the engine's own is in use.
        cleanuppositionfiles(fpositionengine->dbfilename());
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.create : ") + what(e), &e);
    }
}

aassettablemanager::~aassettablemanager()
{
    // The cleanup steps run through this wrapper, so that an exception in one is logged and the
    // later ones still run.
    const auto step = [](const char* name, auto&& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("aassettablemanager.destroy ") + QLatin1String(name) + QStringLiteral(" : ") +
                          what(e),
                      &e);
        }
    };
    // Set before anything is torn down: from now on requestassets, RefreshAllAssetRequests and
    // addpositionrecord return without doing anything.
    fstopping = true;
    if (fpositionengine)
        fpositionengine->setClosed(true);
    // checkrequesttimeout runs on this timer and uses the requesters; the wait lets a check in
    // progress end before they go.
    step("Stop Timer", [this] {
        if (pendingtimechecker) {
            pendingtimechecker->setactive(false);
            pendingtimechecker->waitfornotbusy();
            pendingtimechecker->terminate();
            pendingtimechecker.reset();
        }
    });
    // Hand-over threads use this object and the request channel: they end
    // within the download's wait, a position file as soon as it sees its record
    // closed. No new one starts once stopping is set (see handover).
    step("Close Requests", [this] {
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        for (const auto& r : std::as_const(requests)) {
            r->fstopping = true;
            r->fclosed = true;
        }
    });
    // Waits without the lock, because a running hand-over needs it to finish its work; holding it
    // here would block both for good.
    while (fhandovers.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Removing an object waits for its processing thread, so no reply handler
    // runs past this point.
    step("Remove Request Objects", [this] {
        if (!fengine)
            return;
        if (frequestobject)
            fengine->removeRequestObject(frequestobject->RequestID());
        if (fpositionobject)
            fengine->removeRequestObject(QStringLiteral("POSITION"));
        // The plain pointers go first; the wrapper around the request object is freed at the end.
        frequestcomms = nullptr;
        frequestobject = nullptr;
        fpositionobject = nullptr;
    });
    step("Free Requests", [this] {
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        // pendingrequests holds plain pointers to the records that requests owns, so it is emptied
        // first.
        pendingrequests.clear();
        requests.clear();
    });
    step("Free Database", [this] { fdb.reset(); });
    step("Free Position Engine", [this] {
        if (fpositionengine) {
            fpositionengine->waitfornotbusy();
            fpositionengine.reset();
        }
    });
    // The engine has let go of its own store by now, so with no name to keep that one is deleted
    // too.
    step("Cleanup Files", [this] { cleanuppositionfiles(QString()); });
    fownrequestcomms.reset();
    fowndownload.reset();
}

void aassettablemanager::cleanuppositionfiles(const QString& keep)
{
    QDir dir(fpositionfolder);
    // The check for an empty folder matters: QDir takes an empty path as the current directory,
    // and the *.PDB files found there would be deleted.
    if (fpositionfolder.isEmpty() || !dir.exists())
        return;
    const QStringList names =
        dir.entryList({QStringLiteral("*.PDB"), QStringLiteral("*.PDB-wal"), QStringLiteral("*.PDB-shm")},
                      QDir::Files | QDir::Hidden);
    const QString kept = keep.isEmpty() ? QString() : QFileInfo(keep).fileName();
    for (const QString& name : names) {
        // Compared by beginning, so that the write-ahead files stay with their store: keeping
        // "P1.PDB" also keeps "P1.PDB-wal" and "P1.PDB-shm".
        if (!kept.isEmpty() && name.startsWith(kept, Qt::CaseInsensitive))
            continue;
        // The result is not looked at: a file that can't be deleted stays until a later cleanup.
        QFile::remove(dir.filePath(name));
    }
}

bool aassettablemanager::closing() const
{
    return fstopping.load() || QCoreApplication::closingDown();
}

adownloadchannel* aassettablemanager::downloader() const
{
    // The channel built with the engine comes first; without one the program's shared download
    // channel serves.
    return fowndownload ? fowndownload.get() : downloadchannel();
}

void aassettablemanager::handover(std::function<void()> work, const QString& info)
{
    {
        // The destructor sets stopping, then takes the lock before it waits for
        // the running hand-overs: none can start behind its back.
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        // Work that comes too late is dropped without an error. The mutex is recursive because
        // processrequestmessage already holds it when it calls here.
        if (fstopping)
            return;
        // Counted before the thread exists, so that the destructor also waits for a thread that is
        // just starting.
        ++fhandovers;
    }
    try {
        ExecuteaThread(
            [this, work](QObject*) {
                // An exception must not skip the decrement below, or the destructor would wait for
                // ever.
                try {
                    work();
                } catch (...) {
                }
                --fhandovers;
            },
            nullptr, nullptr, info);
    } catch (...) {
        // No thread was started, so its count is taken back here before the caller sees the
        // exception.
        --fhandovers;
        throw;
    }
}

zqactiveassetrecord aassettablemanager::ActiveAsset()
{
    // The active asset has a lock of its own, so reading it does not wait for work on the
    // requests.
    std::lock_guard<std::mutex> guard(factivelock);
    return factiveasset;
}

void aassettablemanager::setActiveAsset(const zqactiveassetrecord& value)
{
    std::lock_guard<std::mutex> guard(factivelock);
    factiveasset = value;
}

void aassettablemanager::setcheckinterval(int milliseconds)
{
    // Sets how often requests are checked, not how long they may take; that is requesttimeoutms.
    if (pendingtimechecker)
        pendingtimechecker->setInterval(milliseconds);
}

QString aassettablemanager::tableprefixof(aassetownertypes kind, std::uint32_t id)
{
    // "A", the kind as two and the id as eight hexadecimal digits: kind 2 and id 300 give
    // "A020000012C". The fixed widths keep the tables of two owners apart and let
    // clearprefixedabstables reach those of one owner.
    return QStringLiteral("A") + QString::number(static_cast<int>(kind), 16).toUpper().rightJustified(2, QLatin1Char('0')) +
           QString::number(id, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QString aassettablemanager::sendertxt(const zqassetmanagerecord& r, QObject* panel)
{
    // Object references are 64-bit here: at least 8 hexadecimal digits.
    return addxmltag(r.owneridtxt, QStringLiteral("SENDER"),
                     QString::number(reinterpret_cast<quintptr>(panel), 16).toUpper().rightJustified(8, QLatin1Char('0')));
}

namespace {

// The calls on the window's thread one after another, each in a pass of its
// event loop of its own. Calls posted to the window's thread are all
// delivered before it looks at its input and its timers again, so from the
// window's thread the next call waits for a timer of its own: the window's
// timers and input that fell due meanwhile come first.
void callbackinturn(std::shared_ptr<std::deque<std::pair<zqassetcallback, QString>>> calls)
{
    // Empty callbacks are skipped, since calling an empty std::function throws.
    while (!calls->empty() && !calls->front().first)
        calls->pop_front();
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to run the calls in, so those still
    // waiting are dropped.
    if (calls->empty() || !app)
        return;
    const auto runfront = [calls] {
        // Taken off the queue before it runs, because the guard below goes on with the same queue.
        auto [c, info] = std::move(calls->front());
        calls->pop_front();
        syncexecute(
            [c = std::move(c), calls](QObject* sender) {
                // Starts the next call when this one has ended, even by an exception, so that one
                // failing panel does not keep the others from their tables.
                const auto next = qScopeGuard([calls] { callbackinturn(calls); });
                c(sender);
            },
            nullptr, info);
    };
    // From a worker thread the first call goes straight over. Its guard then runs on the window's
    // thread, so with three panels the second and third each come through the timer branch below.
    if (QThread::currentThread() != app->thread()) {
        runfront();
        return;
    }
    // A zero timer fires in a later pass of the event loop. The application is its parent and
    // frees it if the loop ends before it fires.
    auto* timer = new QTimer(app);
    timer->setSingleShot(true);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, runfront] {
        timer->deleteLater();
        runfront();
    });
    timer->start();
}

} // namespace

void aassettablemanager::callback(const zqassetcallback& c, const QString& info)
{
    // Used for error notices, which go out directly; finished tables are announced through
    // callbackinturn.
    if (c)
        syncexecute(c, nullptr, info);
}

// Sends the table request of one requester and enters it as in flight. The caller holds
// requestslock, which guards the counter and pendingrequests. On false the record is unchanged, so
// an earlier request of it that is still in flight stays valid.
bool aassettablemanager::sendassetrequest(zqassetmanagerecord& r)
{
    if (!frequestcomms)
        return false;
    // Goes from 65535 back to 1 and leaves out 0, which stands for "no request" in requestno and
    // in takerno.
    frequestcounter = frequestcounter == 65535 ? 1 : static_cast<std::uint16_t>(frequestcounter + 1);
    QString payload = addxmltag(QString(), QStringLiteral("PFN"), r.tableprefix);
    payload = addxmltag(payload, QStringLiteral("DBtype"), QStringLiteral("0"));
    payload = addxmltag(payload, QStringLiteral("DBExport"), QStringLiteral("0"));
    payload = addxmltag(payload, QStringLiteral("Type"), num(r.ownertype));
    payload = addxmltag(payload, QStringLiteral("ID"), num(r.owner));
    payload = addxmltag(payload, QStringLiteral("EXTUSER"), bool2txt(r.extendeduser));
    QString message = packmsgid(cctablesrequest);
    message = addxmltag(message, QStringLiteral("DATAID"), QStringLiteral("ASSETTABLE"));
    message = addxmltag(message, QStringLiteral("PACDATA"), QStringLiteral("*PACKED*") + packagemsg(payload));
    // The channel is not told to wait for the answer: processrequestmessage matches it later by
    // its "rno" number.
    if (!frequestcomms->sendmessage(message, false, frequestcounter, 0, 60000))
        return false;
    // A request sent again replaces the one in flight: the old number must not
    // time out later on the new request's panels.
    if (r.requestno != 0 && pendingrequests.value(r.requestno, nullptr) == &r)
        pendingrequests.remove(r.requestno);
    r.status = asbusy;
    r.requesttime = QDateTime::currentDateTimeUtc();
    r.requestno = frequestcounter;
    // A plain pointer: whoever takes a record out of requests has to take it out of here first, as
    // removerequest does.
    pendingrequests[frequestcounter] = &r;
    if (pendingtimechecker && !pendingtimechecker->getactive())
        pendingtimechecker->activate(true);
    return true;
}

// Asks the server to start (ADDREQUEST) or stop (DELREQUEST) position updates for an owner. The
// result tells that a channel took the message, not that the server acted on it.
bool aassettablemanager::sendtracking(const QString& dataid, const zqassetmanagerecord& r)
{
    if (!fpositioncomms && !frequestcomms)
        return false;
    QString payload = addxmltag(QString(), QStringLiteral("Type"), num(r.ownertype));
    payload = addxmltag(payload, QStringLiteral("ID"), num(r.owner));
    QString message = packmsgid(cctrackingreq);
    message = addxmltag(message, QStringLiteral("DATAID"), dataid);
    message = addxmltag(message, QStringLiteral("PACDATA"), QStringLiteral("*PACKED*") + packagemsg(payload));
    // The request channel is preferred; the position channel steps in when there is none.
    agenerictablechannel* channel = frequestcomms ? frequestcomms : fpositioncomms;
    return channel->sendmessage(message, false, 0, 0, 60000);
}

// Joins a panel to the requester of an owner, or creates that requester. A new one sends its
// request, one in flight just gains a waiting panel, and one that is complete calls the panel back
// with the tables it has. A panel that is already listed and asks again without keep has the
// tables fetched anew.
void aassettablemanager::requestassets(QObject* panel, aassetownertypes kind, std::uint32_t id,
                                       zqassetcallback c, bool extendeduser, bool keep)
{
    if (fstopping)
        return;
    // The letter goes into the fault log and shows how far the call got.
    QString step = QStringLiteral("A");
    try {
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        const key k(static_cast<int>(kind), id);
        // Requesters are keyed by kind and id, so a second panel for the same owner finds this
        // record and shares its tables.
        std::shared_ptr<zqassetmanagerecord> r = requests.value(k);
        const QString owneridtxt =
            addxmltag(addxmltag(addxmltag(QString(), QStringLiteral("TYPE"), num(kind)), QStringLiteral("ID"), num(id)),
                      QStringLiteral("PFN"), tableprefixof(kind, id));
        if (!r) {
            try {
                auto rec = std::make_shared<zqassetmanagerecord>();
                rec->owner = id;
                rec->ownertype = kind;
                rec->primaryowner = panel;
                rec->tableprefix = tableprefixof(kind, id);
                rec->owneridtxt = owneridtxt;
                rec->extendeduser = extendeduser;
                requests.insert(k, rec);
                r = rec;
            } catch (const std::exception& e) {
                logfaults(QStringLiteral("aassettablemanager.requestassets Create RequestRecord : ") + what(e), &e);
            }
        }
        step = QStringLiteral("B");
        if (!r) {
            callback(c, addxmltag(owneridtxt, QStringLiteral("ERROR"),
                                  QStringLiteral("System Error - Unable to identify the Request Object. Please notify "
                                                 "your System Administrator")));
            // Goes to the handler below, so that the failure is also logged with its step.
            throw std::runtime_error("Request Record not created");
        }
        step = QStringLiteral("C");
        // A panel already listed keeps the callback stored at its first call; the one passed now
        // serves the direct answers of this call and, when a request goes out, its failure notice.
        if (r->requestlist.contains(panel)) {
            step = QStringLiteral("C2");
            if (r->status == ascomplete && !keep)
                r->status = asnew;
        } else {
            step = QStringLiteral("C1");
            r->requestlist.insert(panel, c);
        }
        step = QStringLiteral("D");
        switch (r->status) {
        case asnew:
            step = QStringLiteral("D1");
            // The requester's links and records stay until its new tables are
            // in (processdatamessage swaps them): the panels that hold the
            // requester go on showing, and asking of, its assets meanwhile.
            if (sendassetrequest(*r))
                r->frequestnotifyevent = c;
            else
                callback(c, addxmltag(sendertxt(*r, panel), QStringLiteral("ERROR"),
                                      QStringLiteral("Unable to send Asset Request")));
            break;
        case asbusy:
            // Nothing to send: the panel is in requestlist by now and is called when the package
            // in flight is unpacked.
            step = QStringLiteral("D2");
            break;
        case ascomplete:
            // Asked from the window's thread (a panel opening on another's
            // tables), the panel opens them only after what is due there.
            callbackinturn(std::make_shared<std::deque<std::pair<zqassetcallback, QString>>>(
                std::deque<std::pair<zqassetcallback, QString>>{{c, sendertxt(*r, panel)}}));
            break;
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.requestassets [") + step + QStringLiteral("] : ") + what(e), &e);
    }
}

void aassettablemanager::processrequestmessage(const QString& reply)
{
    try {
        // The message id takes the first two characters, the text begins after them.
        const std::uint32_t m = unpackmsgid(reply);
        QString t = reply.mid(2);
        const std::uint16_t n = takerno(t);
        if (n == 0)
            return;
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        zqassetmanagerecord* r = pendingrequests.value(n, nullptr);
        // A number that is no longer pending belongs to a request that timed out, was sent again
        // or lost its last panel; its answer is dropped.
        if (!r)
            return;
        // Message 0 is a refusal, and its text goes on as the error.
        if (m == 0) {
            if (r->frequestnotifyevent)
                callback(r->frequestnotifyevent,
                         addxmltag(sendertxt(*r, r->primaryowner), QStringLiteral("ERROR"), t));
            // Here this means no more than that nothing is in flight: a listed panel that asks
            // again without keep sets the state back to asnew and sends anew.
            r->status = ascomplete;
            r->requestno = 0;
            pendingrequests.remove(n);
        } else if (m == 20) {
            // Stays busy until the package is unpacked: only then are panels told.
            const QString text = addxmltag(t, QStringLiteral("rno"), num(n));
            // Copied, because the requester may be gone when the thread runs, and
            // processdatamessage then needs the prefix to clear the tables.
            const QString prefix = r->tableprefix;
            handover([this, text, prefix] { processdatamessage(text, prefix); }, text);
        } else {
            logfaults(QStringLiteral("aassettablemanager.processrequestmessage : Unknown CMD ID [") + num(m) +
                      QStringLiteral("]"));
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.processrequestmessage : ") + what(e), &e);
    }
}

// Runs on a hand-over thread: downloads the package, unpacks it into the system database and then,
// under the lock, closes the request and tells the panels. The prefix is passed along for the case
// that the requester is gone by then.
void aassettablemanager::processdatamessage(const QString& text, const QString& tableprefix)
{
    try {
        vo::debuglog::message(QStringLiteral("aassettablemanager.processdatamessage"));
        QString t = text;
        // processrequestmessage put the number back into the text. It has to come out again before
        // the elements are read by position, or it could shift them.
        const std::uint16_t n = takerno(t);
        if (n == 0)
            return;
        QString error, packagedata;
        const QString hostport = getxmltag(t, 2);
        const QString fileref = getxmltag(t, 3);
        // Split at the last colon: "name:8021" gives host "name" and port 8021, and a text without
        // a colon is all host with port 0.
        const int colon = hostport.lastIndexOf(QLatin1Char(':'));
        QByteArray package;
        adownloadchannel* channel = downloader();
        QString filefolder;
        if (const aoptionsobj* o = optionsifcreated())
            filefolder = o->scratchfolder;
        // Download and unpacking run without requestslock, so that panels and other replies are
        // not held up meanwhile.
        if (channel && !fstopping &&
            channel->retrievestreamfile(colon >= 0 ? hostport.left(colon) : hostport,
                                        colon >= 0 ? hostport.mid(colon + 1).toInt() : 0, QStringLiteral("DOWNLOAD"),
                                        fileref, package, 10000)) {
            if (fsystem)
                fsystem->extractdbpackage(package, error, false, QString(), true, true, filefolder, packagedata);
            else
                error = QStringLiteral("No system database");
        } else {
            vo::debuglog::error(QStringLiteral("executefiledownload Unable to download file"));
            error = QStringLiteral("Unable to download data from Server");
        }
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        // Looked up again under the lock, since the request may have timed out, been replaced or
        // been released during the download.
        zqassetmanagerecord* r = pendingrequests.value(n, nullptr);
        if (!r) {
            vo::debuglog::message(QStringLiteral("processdatamessage ... Unable to find request ") + num(n));
            // The last panel let the requester go while its package was on the
            // way: its tables must not stay behind.
            bool owned = false;
            // A requester that still exists, or was created again for the same owner, has this
            // prefix, and clearing would take its tables away.
            for (const auto& other : std::as_const(requests))
                owned = owned || other->tableprefix == tableprefix;
            if (!owned && fsystem && error.isEmpty())
                fsystem->clearprefixedabstables(tableprefix);
            return;
        }
        // From here the timeout check no longer sees this request, and a second reply with the
        // same number is ignored.
        pendingrequests.remove(n);
        r->status = ascomplete;
        r->requestno = 0;
        if (!error.isEmpty()) {
            // Every panel waiting for these tables is told, each as its own
            // sender: a panel that joined the request in flight would otherwise
            // wait for tables that never come, and show an empty list.
            for (auto it = r->requestlist.cbegin(); it != r->requestlist.cend(); ++it)
                callback(it.value(), addxmltag(sendertxt(*r, it.key()), QStringLiteral("ERROR"), error));
            if (r->frequestnotifyevent && r->requestlist.isEmpty())
                callback(r->frequestnotifyevent,
                         addxmltag(sendertxt(*r, r->primaryowner), QStringLiteral("ERROR"), error));
            return;
        }
        r->profiledata = getxmltag(packagedata, QStringLiteral("ProfileData"));
        QString warning;
        // The tables are in already, so a failure with the positions does not count as an error:
        // the panels still open them and get a WARNING with the call.
        try {
            // The links to the old tables are swapped for the new ones before the server is asked
            // for positions.
            if (fpositionengine && fdb)
                fpositionengine->replacelinkedlist(fdb->getsql(0), r->ownertype, r->tableprefix, r->owner);
            if (sendtracking(QStringLiteral("ADDREQUEST"), *r))
                vo::debuglog::message(QStringLiteral("processdatamessage ... Send Addrequest Message"));
            else
                warning = QStringLiteral("Unable to send Position Update ADD Request");
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("aassettablemanager.processdatamessage Send Position ADD Request : ") + what(e), &e);
            warning = QStringLiteral("System Error prevented Position Update ADD Request. Please notify your System Administrator");
        }
        // Each panel opens the new tables on the window's thread, a list or a
        // map of a large fleet for a good part of a tenth of a second: one
        // panel a pass of the window's event loop, so that the window serves
        // its input and paints between them.
        auto calls = std::make_shared<std::deque<std::pair<zqassetcallback, QString>>>();
        // The calls are copied out of requestlist, because later ones run after the lock is
        // released, when the list may have changed.
        for (auto it = r->requestlist.cbegin(); it != r->requestlist.cend(); ++it) {
            QString info = sendertxt(*r, it.key());
            if (!warning.isEmpty())
                info = addxmltag(info, QStringLiteral("WARNING"), warning);
            calls->emplace_back(it.value(), info);
        }
        callbackinturn(std::move(calls));
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.processdatamessage : ") + what(e), &e);
    }
}

void aassettablemanager::checkrequesttimeout()
{
    try {
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        // Looked at under the lock that sendassetrequest's callers also hold, so no new request
        // can slip in between this check and switching the timer off.
        if (pendingrequests.isEmpty()) {
            if (pendingtimechecker)
                pendingtimechecker->setactive(false);
            return;
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (auto it = pendingrequests.begin(); it != pendingrequests.end();) {
            zqassetmanagerecord* r = it.value();
            // With requesttimeoutms at 30000 and a check every 1000 ms, a request is given up
            // roughly 30 to 31 seconds after it was sent.
            if (r->requesttime.msecsTo(now) >= requesttimeoutms.load()) {
                // erase returns the next entry, which keeps the loop valid. With the number gone,
                // an answer that still comes is dropped in processrequestmessage.
                it = pendingrequests.erase(it);
                if (r->frequestnotifyevent)
                    callback(r->frequestnotifyevent, addxmltag(sendertxt(*r, r->primaryowner), QStringLiteral("ERROR"),
                                                               QStringLiteral("Timeout for Asset Request")));
                r->status = ascomplete;
                r->requestno = 0;
            } else {
                ++it;
            }
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.checkrequesttimeout : ") + what(e), &e);
    }
}

void aassettablemanager::removerequest(QObject* panel, aassetownertypes kind, std::uint32_t id)
{
    // While closing, the destructor clears up the requesters itself.
    if (closing())
        return;
    QString step = QStringLiteral("A");
    try {
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        const key k(static_cast<int>(kind), id);
        // This shared pointer keeps the record alive to the end of the call; a thread still
        // reading a position file holds one of its own.
        const std::shared_ptr<zqassetmanagerecord> r = requests.value(k);
        if (!r)
            return;
        step = QStringLiteral("B");
        r->requestlist.remove(panel);
        // Of two panels on one owner, the first to leave changes nothing for the other; the tables
        // go when the second leaves.
        if (!r->requestlist.isEmpty())
            return;
        step = QStringLiteral("C1");
        // A position file still being read for the requester stops at once.
        r->fstopping = true;
        r->fclosed = true;
        if (fsystem)
            fsystem->clearprefixedabstables(r->tableprefix);
        step = QStringLiteral("C2");
        if (fpositionengine)
            fpositionengine->removelinkedlist(r->ownertype, r->owner);
        // The plain pointer has to leave pendingrequests before the record goes. If its package is
        // still being downloaded, processdatamessage finds no request and clears the tables then.
        if (r->status == asbusy && r->requestno != 0 && pendingrequests.value(r->requestno, nullptr) == r.get())
            pendingrequests.remove(r->requestno);
        step = QStringLiteral("C3");
        // When the server can't be told, this is logged and the requester is removed all the same.
        try {
            if (!sendtracking(QStringLiteral("DELREQUEST"), *r))
                logfaults(QStringLiteral("aassettablemanager.removerequest Send Position DEL Request : Unable to send request"));
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("aassettablemanager.removerequest Send Position DEL Request : ") + what(e), &e);
        }
        requests.remove(k);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.removerequest [") + step + QStringLiteral("] : ") + what(e), &e);
    }
}

QString aassettablemanager::gettableprefix(aassetownertypes kind, std::uint32_t id)
{
    // Three answers are possible: empty while closing, "ERROR" for an owner without a requester,
    // otherwise the prefix, even if its tables are still on their way. Callers have to check for
    // "ERROR" before they build a table name.
    if (closing())
        return QString();
    std::lock_guard<std::recursive_mutex> guard(requestslock);
    const std::shared_ptr<zqassetmanagerecord> r = requests.value(key(static_cast<int>(kind), id));
    return r ? r->tableprefix : QStringLiteral("ERROR");
}

QString aassettablemanager::getprofiledata(aassetownertypes kind, std::uint32_t id)
{
    if (closing())
        return QString();
    std::lock_guard<std::recursive_mutex> guard(requestslock);
    const std::shared_ptr<zqassetmanagerecord> r = requests.value(key(static_cast<int>(kind), id));
    // Empty as well until the first package of the owner has been unpacked.
    return r ? r->profiledata : QString();
}

auipositionrecord aassettablemanager::getassetposition(std::uint32_t assetid)
{
    // Callers get a record that carries their asset id even when there is no engine to ask.
    if (closing() || !fpositionengine) {
        auipositionrecord p;
        p.assetid = assetid;
        return p;
    }
    return fpositionengine->getassetposition(assetid);
}

QHash<std::uint32_t, auipositionrecord> aassettablemanager::getassetpositions(const QList<std::uint32_t>& assetids)
{
    if (closing() || !fpositionengine)
        return zqassetpositionengine::emptypositions(assetids);
    return fpositionengine->getassetpositions(assetids);
}

zqvideodetailsrecord aassettablemanager::getassetvideodata(std::uint32_t assetid)
{
    if (closing() || !fpositionengine)
        return {};
    return fpositionengine->getvideoinfo(assetid);
}

void aassettablemanager::registerCache(zqassetpositioncacheobject* cache)
{
    // The engine is missing when create failed before making it; registering then does nothing.
    if (fpositionengine)
        fpositionengine->registerCache(cache);
}

void aassettablemanager::removecache(zqassetpositioncacheobject* cache)
{
    if (fpositionengine)
        fpositionengine->removecache(cache);
}

void aassettablemanager::addpositionrecord(const QString& message)
{
    // Records go through the engine's buffer and are not worked on here; once stopping is set they
    // are dropped.
    if (fpositionengine && fpositionengine->positionbuffer && !fstopping)
        fpositionengine->positionbuffer->write(message);
}

void aassettablemanager::processpositionmessage(const QString& reply)
{
    try {
        const std::uint32_t m = unpackmsgid(reply);
        // Message 16 carries one position record, message 34 names a position file to download.
        if (m == 16) {
            // Elements are read by name: the request number may stay in front.
            addpositionrecord(reply.mid(2));
        } else if (m == 34) {
            QString t = reply.mid(2);
            // The number itself is not used, but it has to leave the text, because
            // processpositionfilemessage reads elements by their position.
            takerno(t);
            if (!fstopping)
                handover([this, t] { processpositionfilemessage(t); }, t);
        } else {
            logfaults(QStringLiteral("aassettablemanager.processpositionmessage : Unknown CMD ID [") + num(m) +
                      QStringLiteral("]"));
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.processpositionmessage : ") + what(e), &e);
    }
}

void aassettablemanager::processpositionfilemessage(const QString& text)
{
    // Declared outside the try block, so that the mark flocked is also taken back after an
    // exception.
    std::shared_ptr<zqassetmanagerecord> r;
    try {
        const QString first = getxmltag(text, 1);
        const int reqtype = getxmltag(first, QStringLiteral("reqtype")).trimmed().toInt();
        const std::uint32_t reqid = getxmltag(first, QStringLiteral("reqid")).trimmed().toUInt();
        {
            std::lock_guard<std::recursive_mutex> guard(requestslock);
            // The lock is held for this lookup alone; the shared pointer then keeps the record
            // alive through the download, even if its last panel leaves.
            r = requests.value(key(reqtype, reqid));
            if (!r)
                return;
            r->flocked = true;
        }
        const QString hostport = getxmltag(text, 2);
        const QString fileref = getxmltag(text, 3);
        const int colon = hostport.lastIndexOf(QLatin1Char(':'));
        QByteArray data;
        adownloadchannel* channel = downloader();
        if (channel && !fstopping &&
            channel->retrievestreamfile(colon >= 0 ? hostport.left(colon) : hostport,
                                        colon >= 0 ? hostport.mid(colon + 1).toInt() : 0, QStringLiteral("DOWNLOAD"),
                                        fileref, data, 10000)) {
            // An empty file, or a requester closed during the download, writes nothing to the
            // buffer.
            if (!data.isEmpty() && !r->Closed()) {
                vo::zipfile::ZipReader zip;
                bool ok = zip.openData(data) && zip.contains(QStringLiteral("positiondata"));
                // A position file of a long history stays well below this; the
                // archive is outside input and may claim any size.
                constexpr qint64 kPositionFileLimit = qint64(64) << 20;
                // The limit comes to 64 * 1048576 = 67108864 bytes. A missing or unreadable entry
                // leaves ok false and ends in the log line below.
                const QByteArray entry =
                    ok ? zip.read(QStringLiteral("positiondata"), &ok, kPositionFileLimit) : QByteArray();
                if (ok) {
                    QStringList positions;
                    // The header element is taken out first, so that the list holds just the
                    // position records.
                    expandxml(deletexmltag(vo::codepage::toText(entry), QStringLiteral("header")), positions);
                    for (const QString& p : std::as_const(positions)) {
                        // Tested before each record, so that a long file does not hold up the
                        // destructor, which waits for this thread.
                        if (r->Closed() || fstopping)
                            break;
                        addpositionrecord(p);
                    }
                    // Follows the records through the same buffer and so comes out behind them;
                    // type 1 and id 42 give "1,42".
                    addpositionrecord(addxmltag(QString(), QStringLiteral("POSITIONCOMPLETE"),
                                                num(reqtype) + QLatin1Char(',') + num(reqid)));
                } else {
                    vo::debuglog::error(QStringLiteral("processpositionfilemessage Corrupt zip data"));
                }
            }
        } else {
            vo::debuglog::error(QStringLiteral("executefiledownload Unable to download file"));
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.processpositionfilemessage : ") + what(e), &e);
    }
    // Still null when no requester was found for the file.
    if (r)
        r->flocked = false;
}

void aassettablemanager::RefreshAllAssetRequests()
{
    if (fstopping)
        return;
    try {
        // Requesters in flight are sent again too; sendassetrequest then drops their old number,
        // so the older answer is ignored.
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        // The links stay until each requester's tables are in again.
        for (const auto& r : std::as_const(requests))
            sendassetrequest(*r);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.RefreshAllAssetRequests : ") + what(e), &e);
    }
}

namespace {

// Takes off trailing spaces and nothing else: "AB  " becomes "AB", while leading spaces and tabs
// stay. A null value gives an empty text.
QString trimright(const QVariant& v)
{
    QString t = v.toString();
    qsizetype n = t.size();
    while (n > 0 && t.at(n - 1) == QLatin1Char(' '))
        --n;
    t.truncate(n);
    return t;
}

} // namespace

// Looks for one asset in the tables of the present requesters and adds the name of its
// organisation. The result counts when valid is true.
zqassetdetailsrecord aassettablemanager::getassetdetails(std::uint32_t assetid)
{
    zqassetdetailsrecord result;
    if (closing() || !fdb)
        return result;
    QString step = QStringLiteral("A");
    try {
        // Held through the query, so that removerequest can't clear a table between the check for
        // it and its use.
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        QString sql;
        for (const auto& r : std::as_const(requests)) {
            // For this type the owner is compared with the asset id itself, so requesters for
            // other assets are left out.
            if (r->ownertype == aotspecified && r->owner != assetid)
                continue;
            const QString table = r->tableprefix + QStringLiteral("_asset");
            // A requester whose package has not been unpacked yet has no table, and naming it
            // would make the whole query fail.
            if (!fdb->fsystemdb->tableExists(table))
                continue;
            // One SELECT per table, joined as "SELECT ... FROM A0100000005_asset WHERE assetid=7
            // UNION SELECT ...". UNION merges equal rows; where tables differ, the first row of
            // the result is used.
            sql = tokenadd(sql,
                           QStringLiteral("SELECT assetid,description,orgid,regno,device,devtype,version,videodevice,"
                                          "videodevtype,videoversion FROM ") +
                               table + QStringLiteral(" WHERE assetid=") + num(assetid),
                           QStringLiteral(" UNION "));
        }
        step = QStringLiteral("B");
        if (sql.isEmpty())
            return result;
        // The lookups keep to queries of their own: 2 here, 1 in getassetrequestref and 0 for the
        // position links in processdatamessage.
        vo::db::Query* q = fdb->getsql(2);
        q->close();
        q->setSQL(sql);
        step = QStringLiteral("C");
        q->open();
        step = QStringLiteral("D");
        if (q->recordCount() > 0) {
            // Rows count from 1 and fields from 0; the fields are found by name, so their order in
            // the SELECT is free.
            const auto cell = [q](const char* name) { return q->cell(1, q->fieldIndex(QLatin1String(name))); };
            result.assetid = static_cast<std::uint32_t>(cell("assetid").toLongLong());
            result.assetname = trimright(cell("description"));
            result.orgid = static_cast<std::uint32_t>(cell("orgid").toLongLong());
            result.regno = trimright(cell("regno"));
            result.device = static_cast<std::uint32_t>(cell("device").toLongLong());
            result.devtype = static_cast<adevicetype>(cell("devtype").toInt());
            result.devversion = trimright(cell("version"));
            result.videodevice = static_cast<std::uint32_t>(cell("videodevice").toLongLong());
            result.videodevtype = static_cast<adevicetype>(cell("videodevtype").toInt());
            result.videodevversion = trimright(cell("videoversion"));
        }
        q->close();
        step = QStringLiteral("E");
        // Id 0 means that no table had the asset; valid stays false.
        if (result.assetid == 0)
            return result;
        const aoptionsobj* o = optionsifcreated();
        // Without options the user level is assumed, which leads to the first branch below when
        // there is an engine.
        const std::uint8_t level = o ? o->userlevel : static_cast<std::uint8_t>(uluser);
        if ((level == ulorg || level == uluser) && fengine) {
            step = QStringLiteral("F");
            // At these two levels the engine's organisation replaces the id read from the asset
            // table; otherwise the name is looked up by that id.
            result.orgid = fengine->OrgID();
            result.orgname = fengine->OrgName();
        } else if (fdb->fsystemdb->tableExists(QStringLiteral("SA_organisation"))) {
            step = QStringLiteral("G");
            q->setSQL(QStringLiteral("SELECT descript FROM SA_organisation WHERE orgid=") + num(result.orgid));
            q->open();
            if (q->recordCount() > 0)
                result.orgname = trimright(q->cell(1, 0));
            q->close();
        }
        step = QStringLiteral("J");
        // Set last: after an exception some fields may be filled, but valid stays false.
        result.valid = true;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.getassetdetails [") + step + QStringLiteral("] : ") + what(e), &e);
    }
    return result;
}

// Finds a requester whose tables hold the asset, so that a caller can tell through which owner it
// is known. With no match the result stays at its defaults.
zqassetrequestinforesult aassettablemanager::getassetrequestref(std::uint32_t assetid)
{
    zqassetrequestinforesult result;
    if (closing() || !fdb)
        return result;
    try {
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        QString sql;
        for (const auto& r : std::as_const(requests)) {
            const QString table = r->tableprefix + QStringLiteral("_asset");
            if (!fdb->fsystemdb->tableExists(table))
                continue;
            // Type and id of the requester are written into the SELECT as constants, so the row
            // found tells where it came from: type 2 and owner 300 give "SELECT assetid,2 AS
            // ownertype,300 AS ownerid FROM A020000012C_asset ...".
            sql = tokenadd(sql,
                           QStringLiteral("SELECT assetid,") + num(r->ownertype) + QStringLiteral(" AS ownertype,") +
                               num(r->owner) + QStringLiteral(" AS ownerid FROM ") + table +
                               QStringLiteral(" WHERE assetid=") + num(assetid),
                           QStringLiteral(" UNION "));
        }
        if (sql.isEmpty())
            return result;
        vo::db::Query* q = fdb->getsql(1);
        q->close();
        q->setSQL(sql);
        q->open();
        // An asset held by several requesters gives several rows, as their constants differ; the
        // first is taken, and no ORDER BY settles which that is.
        if (q->recordCount() > 0) {
            result.requestortype =
                static_cast<aassetownertypes>(q->cell(1, q->fieldIndex(QStringLiteral("ownertype"))).toInt());
            result.requestorid =
                static_cast<std::uint32_t>(q->cell(1, q->fieldIndex(QStringLiteral("ownerid"))).toLongLong());
        }
        q->close();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.getassetrequestref : ") + what(e), &e);
    }
    return result;
}
