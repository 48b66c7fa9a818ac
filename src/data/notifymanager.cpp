/*
 * Asks the service for a table package, loads the answer through the data module, and passes
 * pushed messages and bus notices on to procedures registered by the owner. sendtablerequest sends
 * the request, processrequestmessage receives the reply, and a one-shot worker in
 * processdatamessage downloads and unpacks the package before the update procedure is run. An
 * error is logged, kept for LastError and announced through a trigger thread that runs the same
 * update procedure. fproclock guards the procedures and the error text, sqlupdatelock serialises
 * the video SQL with the video count, and fworkerlock guards the number of running workers. The
 * destructor stops new work first, then waits for the workers, and releases the database objects
 * last.
 */
#include "data/notifymanager.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/DBFuncs.h"
#include "data/datasystem.h"
#include "data/options.h"
#include "foundation/strfunc.h"
#include "foundation/threadfunc.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"

#include <QCoreApplication>

namespace {

QString messageof(const std::exception& e)
{
    // The pointer form of the cast gives null for other exception types instead of throwing; those
    // only offer what(), which is read as UTF-8.
    if (const auto* d = dynamic_cast<const vo::db::DbError*>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

// The two-digit reply id of a message and its text from the third character on,
// without its "rno" element; rno gets the element's number (0 when absent or not
// numeric).
std::uint32_t splitreply(const QString& message, QString& text, std::uint16_t* rno = nullptr)
{
    const std::uint32_t id = unpackmsgid(message);
    text = message.mid(2);
    if (rno) {
        bool ok = false;
        // A number beyond 16 bits counts as absent rather than being cut down: 70000 parses
        // correctly but yields 0, where a plain conversion would give 4464, a plausible but wrong
        // number.
        const uint n = getxmltag(text, QStringLiteral("rno")).trimmed().toUInt(&ok);
        *rno = ok && n <= 65535 ? std::uint16_t(n) : 0;
    }
    // The element is removed even when the caller did not ask for its number, so a handler that
    // still needs it must add it again.
    text = deletexmltag(text, QStringLiteral("rno"));
    return id;
}


// A numeric element; def when absent or not a number.
qint64 numbertag(const QString& text, const char* name, qint64 def)
{
    bool ok = false;
    // A failed conversion also returns 0, so only ok can tell a missing element from a real zero.
    const qint64 v = getxmltag(text, QString::fromLatin1(name)).trimmed().toLongLong(&ok);
    return ok ? v : def;
}

} // namespace

// A failure while building is reported, not thrown, so a half-built manager can exist. That is why
// later code tests db, the request objects and the trigger for null before using them.
anotificationmanager::anotificationmanager(const QString& pname, Tdatasystem* sourcedb, aclientcallcmd prequestcmd,
                                           const QString& prequestid, TClientCommsEngine* engine, QObject* parent)
    : QObject(parent), fsourcedb(sourcedb), fengine(engine), fnotifycommsid(prequestid), frequestcmd(prequestcmd),
      fdescriptivename(pname)
{
    try {
        if (fsourcedb && fsourcedb->systemdb)
            db = std::make_unique<athreadabsdataset>(fsourcedb->systemdb, 1, 2,
                                                     [this](const QString& t, const std::exception* e) {
                                                         logerror(t, e);
                                                     });
        if (fengine) {
            // The request objects may outlive the manager when the program is
            // closing down (they are then left to the engine).
            frequestcomms = fengine->addRequestObject(
                QString(), guardedcallback(falive, [this](const QString& reply) { processrequestmessage(reply); }),
                guardedcallback(falive, [this](zqClientRequestObject*) { requesttimeoutproc(); }), {});
            // The id is read back from the object because the destructor removes the object by id,
            // not by pointer.
            if (frequestcomms)
                frequestcommsid = frequestcomms->RequestID();
            fnotifycomms = fengine->addRequestObject(
                fnotifycommsid, guardedcallback(falive, [this](const QString& text) { processnotifymessage(text); }),
                {}, {});
        }
        // setlasterror fires this trigger, and the thread answers by running the update procedure.
        notifytriggerobj = std::make_unique<ttriggerthread>([this](QObject*) { notifytriggerproc(); });
        notifytriggerobj->setSkipFirstExecute(true);
        notifytriggerobj->Start();
        // This registration and the one in setSystemMessageProc both lead to systemmessages, which
        // does nothing until a procedure has been set.
        if (SystemNotifyEngine)
            SystemNotifyEngine->registernotifyowner(
                this, [this](asystemnotifymsgid id, const QString& t) { systemmessages(id, t); }, 0,
                snrtstorevideopanel);
    } catch (const std::exception& e) {
        report("create", e);
    }
}

anotificationmanager::~anotificationmanager()
{
    fstopping = true;  // no worker starts from now on (startworker checks it under fworkerlock)
    // Ends the guard around the request objects' callbacks before anything is torn down, since
    // those objects may outlive the manager.
    falive->end();
    // Each step catches its own failure, so one that throws neither skips the steps after it nor
    // lets an exception leave the destructor, which would end the program.
    const auto step = [this](const char* name, const std::function<void()>& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            report(name, e);
        }
    };
    // Asked once, so that both request objects are treated alike: either both are removed from the
    // engine, or both are left to it and only the pointers are dropped.
    const bool closing = terminating();
    step("destroy deregister", [this] {
        if (SystemNotifyEngine)
            SystemNotifyEngine->deregisternotifyowner(this);
    });
    step("destroy requestcomms", [this, closing] {
        if (!closing && fengine && frequestcomms)
            fengine->removeRequestObject(frequestcommsid);
        frequestcomms = nullptr;
    });
    step("destroy notifytriggerobj", [this] {
        // Null when the constructor failed before it made the trigger.
        if (!notifytriggerobj)
            return;
        notifytriggerobj->waitfornotbusy();
        notifytriggerobj->terminate();
        notifytriggerobj.reset();
    });
    step("destroy notifycomms", [this, closing] {
        if (!closing && fengine && fnotifycomms)
            fengine->removeRequestObject(fnotifycommsid);
        fnotifycomms = nullptr;
    });
    // A running worker still uses the engine, the locks and the queries of this object, so
    // destruction waits here until the count is back to 0.
    step("destroy workers", [this] {
        std::unique_lock g(fworkerlock);
        fworkersdone.wait(g, [this] { return fworkers == 0; });
    });
    // Comes after the wait because processvideosqlmessage works on a query owned by db.
    step("destroy db", [this] { db.reset(); });
}

void anotificationmanager::logerror(const QString& text, const std::exception* e) const
{
    // Called from catch blocks and from the destructor, so a failure of the logging itself is
    // swallowed.
    try {
        if (ferrorproc)
            ferrorproc(text, e);
        else
            logfaults(text, e);
    } catch (...) {
    }
}

// An id the manager does not handle: the debug log and the fault log both hear
// of it, so that a service speaking a newer vocabulary is noticed.
void anotificationmanager::logunknownid(std::uint32_t id) const
{
    const QString text = QStringLiteral("Unknown CMD ID [") + QString::number(id) + QLatin1Char(']');
    vo::debuglog::error(text);
    logerror(text);
}

void anotificationmanager::report(const char* operation, const std::exception& e) const
{
    // For example, report("start", e) with the message "disk full" logs
    // "anotificationmanager.start : disk full".
    logerror(QStringLiteral("anotificationmanager.") + QString::fromLatin1(operation) + QStringLiteral(" : ") +
                 messageof(e),
             &e);
}

bool anotificationmanager::terminating() const
{
    // An installed check replaces the default entirely; without one, a missing application object
    // counts as closing down.
    if (fterminatingcheck)
        return fterminatingcheck();
    return !QCoreApplication::instance() || QCoreApplication::closingDown();
}

// ---------------------------------------------------------------- properties

QString anotificationmanager::LastError()
{
    std::lock_guard g(fproclock);
    QString text;
    // Flag and text are set and cleared under the same lock, so they stay a pair. Reading consumes
    // the error: a second call returns an empty text until setlasterror runs again.
    if (ferrorflag.exchange(false))
        text = flasterror;
    flasterror.clear();
    return text;
}

void anotificationmanager::setOnUpdate(std::function<void(QObject* sender)> proc)
{
    std::lock_guard g(fproclock);
    // An empty procedure switches the updates off, because runupdatelater tests for one.
    fupateproc = std::move(proc);
}

void anotificationmanager::setOnNotifyMessage(zqprocessprocedure proc)
{
    std::lock_guard g(fproclock);
    fnotifyprocessproc = std::move(proc);
}

void anotificationmanager::setSystemMessageProc(zqsystemnotifyprocedure proc)
{
    try {
        // The bus registration is made once; later calls only exchange the procedure. The message
        // set is read at that moment, so a change to fsystemnotifymsgset afterwards does not alter
        // this registration. Without a bus the exception leaves before the procedure is stored,
        // and a later call tries again.
        if (!fsystemprocregistered) {
            // Outside fproclock: the bus holds its receiver lock while it calls us.
            if (!SystemNotifyEngine)
                throw std::runtime_error("no notification bus");
            SystemNotifyEngine->registernotifyowner(
                this, [this](asystemnotifymsgid id, const QString& t) { systemmessages(id, t); },
                fsystemnotifymsgset.load(), snrtrequestobject);
            fsystemprocregistered = true;
        }
        std::lock_guard g(fproclock);
        fsystemnotifyproc = std::move(proc);
    } catch (const std::exception& e) {
        report("SetSystemMessageProc", e);
    }
}

// ---------------------------------------------------------------- table request

void anotificationmanager::start(const QString& puserdata)
{
    // fstarted is set only after a successful send, so a failed start can be repeated. A
    // successful refreshdata sets it as well, after which start does nothing.
    if (fstopping || fstarted)
        return;
    sendtablerequest(puserdata, true);
}

void anotificationmanager::refreshdata(const QString& puserdata)
{
    // Unlike start, this does not look at fstarted and may be called repeatedly.
    if (fstopping)
        return;
    sendtablerequest(puserdata, false);
}

// The request proper is packed and travels inside PACDATA of the outer message. first only chooses
// the operation name used when an exception is reported.
void anotificationmanager::sendtablerequest(const QString& puserdata, bool first)
{
    try {
        QString request = addxmltag(QString(), QStringLiteral("PFN"), QStringLiteral("SYSTEM"));
        request = addxmltag(request, QStringLiteral("DBtype"), QStringLiteral("0"));
        request = addxmltag(request, QStringLiteral("DBExport"), QStringLiteral("0"));
        QString message = packmsgid(frequestcmd);
        message = addxmltag(message, QStringLiteral("DATAID"), QStringLiteral("PRIMARYTABLE"));
        message = addxmltag(message, QStringLiteral("PACDATA"),
                            QStringLiteral("*PACKED*") + packagemsg(request, true, false));
        // Appended as it stands, so the caller has to supply text that is already in element form.
        message += puserdata;
        // A negative wait is sent as 0; converted directly, -1 would become 4294967295.
        const int wait = requesttimeoutms.load();
        // A missing request object, as when there is no engine, is handled like a failed send.
        if (!frequestcomms ||
            !frequestcomms->sendmessage(message, true, std::uint32_t(wait < 0 ? 0 : wait), false, 0)) {
            setlasterror(QStringLiteral("Unable to send Asset Request"));
            return;
        }
        fstarted = true;
    } catch (const std::exception& e) {
        report(first ? "start" : "refreshdata", e);
    }
}

void anotificationmanager::processrequestmessage(const QString& reply)
{
    if (fstopping)
        return;
    try {
        QString text;
        std::uint16_t rno = 0;
        const std::uint32_t id = splitreply(reply, text, &rno);
        // An error reply without a usable number is dropped here too; it reaches the debug log but
        // not LastError.
        if (rno == 0) {
            vo::debuglog::error(QStringLiteral("No Request Details - Exit"));
            return;
        }
        // splitreply took the number out of the text, so it is put back for the worker, which
        // receives nothing but the text. The download waits on the network and is therefore kept
        // out of this callback.
        if (id == crerror)
            setlasterrorlater(text);
        else if (id == crtablereqmsg)
            startworker(&anotificationmanager::processdatamessage,
                        addxmltag(text, QStringLiteral("rno"), QString::number(rno)));
        else
            logunknownid(id);
    } catch (const std::exception& e) {
        report("processrequestmessage", e);
    }
}

void anotificationmanager::processdatamessage(const QString& text)
{
    if (fstopping)
        return;
    try {
        bool ok = false;
        const uint rno = getxmltag(text, QStringLiteral("rno")).trimmed().toUInt(&ok);
        if (!ok || rno == 0)
            return;
        // Server and file name are read by position, not by name, so the order of the reply's
        // elements matters.
        const QString server = getxmltag(text, 2);
        const QString filename = getxmltag(text, 3);
        QByteArray package;
        const int wait = downloadwaitms.load();
        // A missing engine counts as a failed download. Leaving here keeps factive and
        // ffullrefresh as they were, so data loaded earlier stays marked as it was.
        if (!fengine || !fengine->retrievestreamfile(server, filename, package, QStringLiteral("DOWNLOAD"),
                                                     std::uint32_t(wait < 0 ? 0 : wait))) {
            vo::debuglog::error(QStringLiteral("executefiledownload Unable to download file"));
            setlasterrorlater(QStringLiteral("Unable to download data from Server"));
            return;
        }
        QString errortxt, packagedata;
        if (fsourcedb) {
            // The options may not have been created yet; an empty folder is then passed.
            const aoptionsobj* options = optionsifcreated();
            fsourcedb->extractdbpackage(package, errortxt, false, QString(), true, true,
                                        options ? options->tmpfilesfolder : QString(), packagedata);
        } else {
            errortxt = QStringLiteral("No system database");
        }
        // A damaged package still leaves what it could load; the fault is shown.
        if (!errortxt.isEmpty())
            setlasterrorlater(errortxt);
        // Both flags are set before the update is handed over, so the procedure sees the new
        // state. ffullrefresh is false here and true after an ADD in processvideosqlmessage, which
        // lets the procedure tell the two apart.
        factive = true;
        ffullrefresh = false;
        runupdatelater();
    } catch (const std::exception& e) {
        report("processdatamessage", e);
    }
}

// The detailed text ends up in the log only; LastError returns the general fault text built in
// setlasterror.
void anotificationmanager::requesttimeoutproc()
{
    if (fstopping)
        return;
    setlasterrorlater(QStringLiteral("TIMEOUT : Unable to populate ") + fdescriptivename +
                      QStringLiteral(" information"));
}

// ---------------------------------------------------------------- pushed messages

void anotificationmanager::processnotifymessage(const QString& text)
{
    try {
        // The procedure is copied under the lock and called after its release, so it may itself
        // call LastError or one of the setters, which take the same lock.
        zqprocessprocedure proc;
        {
            std::lock_guard g(fproclock);
            proc = fnotifyprocessproc;
        }
        if (proc)
            proc(text);
    } catch (const std::exception& e) {
        report("processnotifymessage", e);
    }
}

void anotificationmanager::processvideonotifymessage(const QString& workdata)
{
    if (fstopping)
        return;
    try {
        QString text;
        const std::uint32_t id = splitreply(workdata, text);
        // A dialog message is only written to the debug log. SQL goes to a worker, because it may
        // have to wait for sqlupdatelock.
        if (id == crmsgdialog)
            vo::debuglog::value(QStringLiteral("**************** Video Notify Message"), text);
        else if (id == crremotesql)
            startworker(&anotificationmanager::processvideosqlmessage, text);
        else
            logunknownid(id);
    } catch (const std::exception& e) {
        report("processvideonotifymessage", e);
    }
}

// ADD runs the service's statement and announces a full refresh. STATUS and VIDEOSQL run no SQL
// here: they post the change on the bus, with updatesql passed along for the receivers. Any other
// cmd is ignored without a report.
void anotificationmanager::processvideosqlmessage(const QString& text)
{
    if (fstopping)
        return;
    // Fetched outside the try block because the closing step at the end needs it too. It is null
    // without a database, which stops only ADD; the other commands do not use it.
    vo::db::Query* query = db ? db->getsql(1) : nullptr;
    try {
        vo::debuglog::value(QStringLiteral("anotificationmanager.processvideosqlmessage message"), text);
        const QString cmd = getxmltag(text, QStringLiteral("cmd"));
        // getvideolistcount takes the same lock, so a count never runs in the middle of the
        // service's statement.
        std::lock_guard g(sqlupdatelock);
        if (cmd.compare(QLatin1String("ADD"), Qt::CaseInsensitive) == 0) {
            const QString sdate = getxmltag(text, QStringLiteral("sdate"));
            const QString edate = getxmltag(text, QStringLiteral("edate"));
            const QString sql = SQLUnstrip(getxmltag(text, QStringLiteral("SQL")));
            if (!query)
                throw vo::db::DbError(QStringLiteral("No system database"));
            // Service SQL: one statement, no ATTACH, DETACH, PRAGMA or extensions.
            executeoutsideSQL(query, sql);
            // Set before the update is handed over, so that the procedure finds it when it runs.
            ffullrefresh = true;
            runupdatelater();
            if (SystemNotifyEngine)
                SystemNotifyEngine->sendnotifymsg(this, snrtall, snmidstoredvideofullrefresh,
                                                  addxmltag(addxmltag(QString(), QStringLiteral("sdate"), sdate),
                                                            QStringLiteral("edate"), edate));
        } else if (cmd.compare(QLatin1String("STATUS"), Qt::CaseInsensitive) == 0 ||
                   cmd.compare(QLatin1String("VIDEOSQL"), Qt::CaseInsensitive) == 0) {
            const QString data = getxmltag(text, QStringLiteral("DATA"));
            const qint64 deviceid = numbertag(data, "deviceid", 0);
            const qint64 downloadref = numbertag(data, "downloadref", 0);
            const qint64 requestref = numbertag(data, "requestref", 0);
            // The default is -1 here, unlike the other numbers, so that an owner type of 0 stays
            // distinct from an absent one.
            const qint64 ownertype = numbertag(data, "ownertype", -1);
            const qint64 ownerid = numbertag(data, "ownerid", 0);
            qint64 notifycmd = numbertag(data, "notifycmd", 0);
            const QString notifydata = getxmltag(data, QStringLiteral("notifydata"));
            const QString updatesql = getxmltag(data, QStringLiteral("updatesql"));
            // STATUS replaces whatever notifycmd the data carried and needs both references. With
            // deviceid 12 and no downloadref, the latter reads as 0 and nothing is posted.
            // VIDEOSQL keeps its own number and is not held to this check.
            if (cmd.compare(QLatin1String("STATUS"), Qt::CaseInsensitive) == 0) {
                notifycmd = vucmdstatusupdate;
                if (deviceid == 0 || downloadref == 0)
                    return;
            }
            // A VIDEOSQL message without a notifycmd, or any message with empty notifydata, ends
            // here without a post.
            if (notifycmd != 0 && !notifydata.isEmpty() && SystemNotifyEngine) {
                QString post = addxmltag(QString(), QStringLiteral("cmd"), QString::number(notifycmd));
                post = addxmltag(post, QStringLiteral("reqref"), QString::number(requestref));
                post = addxmltag(post, QStringLiteral("downloadref"), QString::number(downloadref));
                post = addxmltag(post, QStringLiteral("deviceid"), QString::number(deviceid));
                post = addxmltag(post, QStringLiteral("ownertype"), QString::number(ownertype));
                post = addxmltag(post, QStringLiteral("ownerref"), QString::number(ownerid));
                post = addxmltag(post, QStringLiteral("activatedate"), QStringLiteral("0"));
                post = addxmltag(post, QStringLiteral("updatesql"), updatesql);
                post = addxmltag(post, QStringLiteral("notifydata"), notifydata);
                SystemNotifyEngine->sendnotifymsg(nullptr, snrtall, snmidstoredvideoupdate, post);
            }
        }
    } catch (const std::exception& e) {
        report("processvideosqlmessage", e);
    }
    try {
        // Reached after a failed statement as well, so the query is not left open for the next
        // ADD. It has its own try block because close can fail too.
        if (query && query->active())
            query->close();
    } catch (const std::exception& e) {
        report("processvideosqlmessage", e);
    }
}

void anotificationmanager::systemmessages(asystemnotifymsgid msgid, const QString& text)
{
    if (fstopping)
        return;
    try {
        // One procedure serves both bus registrations, so it has to tell messages apart by msgid.
        // As with pushed messages, it is called outside the lock.
        zqsystemnotifyprocedure proc;
        {
            std::lock_guard g(fproclock);
            proc = fsystemnotifyproc;
        }
        if (proc)
            proc(msgid, text);
    } catch (const std::exception& e) {
        report("systemmessages", e);
    }
}

int anotificationmanager::getvideolistcount()
{
    try {
        vo::db::Query* query = db ? db->getsql(0) : nullptr;
        // A table that does not exist yet is an ordinary state that gives 0; running the query
        // regardless would report an error on each call. This uses query 0, while the service's
        // SQL runs on query 1.
        if (!query || !db->fsystemdb->tableExists(QStringLiteral("SYSTEM_videorequests")))
            return 0;
        std::lock_guard g(sqlupdatelock);
        // Several rows of one request count once: unviewed rows with device and request 5/9, 5/9
        // and 5/10 give 2, provided their resultstatus is at most 1.
        query->setSQL(QStringLiteral("SELECT DISTINCT deviceid,requestref FROM (SELECT deviceid,requestref FROM "
                                     "system_videorequests WHERE ownerviewed=false AND resultstatus<=1)"));
        query->open();
        // Read before the query is closed, since the count belongs to the open result.
        const int n = query->recordCount();
        query->close();
        return n;
    } catch (const std::exception& e) {
        report("getvideolistcount", e);
        return 0;
    }
}

// ---------------------------------------------------------------- errors and updates

void anotificationmanager::setlasterror(const QString& text)
{
    try {
        // The log gets the details and LastError a general text. With the name "Alarm" and the
        // text "Unable to send Asset Request", the log shows "Alarm : Unable to send Asset
        // Request" and LastError returns "Alarm Fault. Notify System Administrator".
        logerror(fdescriptivename + QStringLiteral(" : ") + text);
        {
            std::lock_guard g(fproclock);
            flasterror = fdescriptivename + QStringLiteral(" Fault. Notify System Administrator");
            ferrorflag = true;
        }
        // Fired after the error is stored and the lock released, so the update that follows finds
        // the error in place.
        if (notifytriggerobj)
            notifytriggerobj->trigger();
    } catch (const std::exception& e) {
        report("setlasterror", e);
    }
}

void anotificationmanager::setlasterrorlater(const QString& text)
{
    // Workers and request callbacks report through here, so that setlasterror is handed to
    // syncexecute instead of being called directly from their threads.
    syncexecute([this, text](QObject*) { setlasterror(text); }, this);
}

void anotificationmanager::runupdatelater()
{
    std::function<void(QObject*)> proc;
    {
        // Only the copy is made under the lock; an update procedure that reads LastError would
        // otherwise meet the lock already held.
        std::lock_guard g(fproclock);
        proc = fupateproc;
    }
    if (proc)
        syncexecute(proc, this);
}

void anotificationmanager::notifytriggerproc()
{
    if (fstopping)
        return;
    try {
        // An error thus reaches the owner as an ordinary update, and the procedure has to read the
        // error state to tell it from new data.
        runupdatelater();
    } catch (const std::exception& e) {
        report("notifytriggerproc", e);
    }
}

bool anotificationmanager::startworker(void (anotificationmanager::*proc)(const QString&), const QString& text)
{
    {
        // The stop check and the count share one lock with the destructor's wait: a worker is
        // either refused or already counted when the destructor looks, so none can slip in
        // between.
        std::lock_guard g(fworkerlock);
        if (fstopping)
            return false;
        ++fworkers;
    }
    const auto done = [this] {
        std::lock_guard g(fworkerlock);
        --fworkers;
        // Notified while the lock is held, so the destructor cannot leave its wait and destroy the
        // condition variable during this call.
        fworkersdone.notify_all();
    };
    try {
        ExecuteaThread(
            [this, proc, text, done](QObject*) {
                // Exceptions are swallowed so that done is always reached; a count left above 0
                // would keep the destructor waiting forever.
                try {
                    (this->*proc)(text);
                } catch (...) {
                }
                // Must be the worker's last use of the manager, because the destructor may go on
                // as soon as the count reaches 0.
                done();
            },
            nullptr, nullptr, text);
        return true;
    } catch (const std::exception& e) {
        // The thread did not start and will not lower the count itself, so it is given back here.
        done();
        report("startworker", e);
        return false;
    }
}
