/*
 * Keeps a table with a row for each request or notice, and beside it a queue of popup texts. A
 * service message enters at processnotifymessage and goes through handoff to a handler on another
 * thread, which finds its row by reqid, updates it, queues a popup and wakes the trigger thread. A
 * finished request has its result fetched and passed to the procedure registered for its type; a
 * timed check fails requests that have gone quiet. notifylistlock guards rows and popups,
 * fproclock the registered procedures, fhandlerlock the count of running handlers.
 */
#include "data/notifycontrol.h"

#include "foundation/filefunc.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/DBFuncs.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/strfunc.h"
#include "foundation/threadfunc.h"
#include "foundation/uniqueid.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "platform/paths/apppaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const QString kRequestObject = QStringLiteral("NOTIFYCTRL");
const QString kTimedOut = QStringLiteral("Request has Timed Out. Please try again");

// A DbError carries its own QString; the text of other exceptions is read as UTF-8.
QString messageOf(const std::exception& e)
{
    if (const auto* d = dynamic_cast<const vo::db::DbError*>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

// Sixteen digits with leading zeros: 255 gives 00000000000000FF. hexvalue reads this form back, so
// an id can travel in a message body and return unchanged.
QString hex16(std::uint64_t id)
{
    return QStringLiteral("%1").arg(qulonglong(id), 16, 16, QLatin1Char('0')).toUpper();
}

// Ids are unsigned 64-bit; the column is a signed 64-bit integer. Writing the
// same bits keeps ids of 2^63 and above exact (SQLite would store their
// unsigned decimal as a rounded real).
QString refsql(std::uint64_t id)
{
    // The largest id, 2^64-1, is written as -1.
    return QString::number(qint64(id));
}

// Undoes refsql: the cast turns -1 back into 2^64-1. A missing field gives 0, which the handlers
// treat as no id.
std::uint64_t refof(const vo::db::Field* f)
{
    return f ? std::uint64_t(f->asLargeInt()) : 0;
}

// A text value between apostrophes.
QString sqltxt(const QString& text)
{
    return QLatin1Char('\'') + checkstring(text) + QLatin1Char('\'');
}

// The length matches the VARCHAR(100) columns, since SQLite does not enforce such a length itself.
QString cut(const QString& text)
{
    return text.left(100);
}

// An unsigned hexadecimal number of at most 16 digits; 0 when the text is none.
std::uint64_t hexvalue(const QString& text)
{
    const QString t = text.trimmed();
    // Sixteen hexadecimal digits fill 64 bits, so longer text is refused before it could overflow.
    if (t.isEmpty() || t.size() > 16)
        return 0;
    // A sign or a 0x prefix fails this loop and gives 0. isDigit also accepts digits of other
    // scripts, which the comparison with 127 keeps out.
    for (QChar c : t)
        if (!(c.isDigit() || (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F'))) || c.unicode() > 127)
            return 0;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok, 16);
    return ok ? std::uint64_t(v) : 0;
}

std::uint64_t reqidof(const QString& body)
{
    return hexvalue(getxmltag(body, QStringLiteral("reqid")));
}

QString tag(const QString& text, const char* name, const QString& value)
{
    return addxmltag(text, QString::fromLatin1(name), value);
}

} // namespace

// What findrow copies out of a row, so that a handler can go on using the values after the query
// is closed.
struct anotificationcontrol::rowinfo {
    int msgtype = 0;
    QString title, details, refdetails;
    int tickvalue = 0;
};

// Each part is set up in a try block of its own: a failure is logged and the next part still gets
// its turn. execsql, count and findrow throw when their query is missing as a result.
anotificationcontrol::anotificationcontrol(vo::db::Database* sourcedb, TClientCommsEngine* engine,
                                           Tdatasystem* datamodule)
    : fclock([] { return Now(); }), fsourcedb(sourcedb), fengine(engine), fdatamodule(datamodule)
{
    try {
        db = std::make_unique<athreadabsdataset>(fsourcedb, 0, 3, [](const QString& t, const std::exception* e) {
            logfaults(QStringLiteral("anotificationcontrol.create : ") + t, e);
        });
        // fnotifydbq reads notification rows, fnotifydbcmd runs statements and fnotifydbr takes
        // counts. The methods share these three, which is why they hold the notify lock while
        // using them.
        fnotifydbq = db->getsql(0);
        fnotifydbcmd = db->getsql(1);
        fnotifydbr = db->getsql(2);
    } catch (const std::exception& e) {
        report("create db", e);
    }
    const QString statements[] = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS NOTIFYCONTROL (refno LARGEINT,msgtype INTEGER,title VARCHAR(100),"
                       "details VARCHAR(100),viewed LOGICAL,msgread LOGICAL,status INTEGER,statusmsg VARCHAR(100),"
                       "tickvalue BYTE,ticktime INTEGER,refdetails VARCHAR(512),PRIMARY KEY (refno))"),
        QStringLiteral("CREATE INDEX ncntrlndx1 ON NOTIFYCONTROL (status)"),
        QStringLiteral("CREATE INDEX ncntrlndx2 ON NOTIFYCONTROL (msgtype,status)"),
    };
    // Each statement is tried alone. If the table is still there from an earlier run, the first
    // statement passes, the index statements fail because their names exist, and the loop goes on
    // after logging that.
    for (const QString& s : statements) {
        try {
            execsql(s);
        } catch (const std::exception& e) {
            report("create table", e);
        }
    }
    // Comes after the table, so that a message arriving at once already finds it.
    try {
        // The request object may outlive this object when the program is
        // closing down (it is then left to the engine): it reaches this object
        // only while the guard says it is there.
        if (fengine)
            notifycomms = fengine->addRequestObject(
                kRequestObject,
                guardedcallback(falive, [this](const QString& message) { processnotifymessage(message); }),
                {}, {});
    } catch (const std::exception& e) {
        report("create request object", e);
    }
    try {
        notifytriggerobj = std::make_unique<ttriggerthread>([this](QObject*) { notifytriggerproc(); });
        notifytriggerobj->setSkipFirstExecute(true);
        notifytriggerobj->Start();
    } catch (const std::exception& e) {
        report("create notify trigger", e);
    }
    try {
        timeouttriggerobj = std::make_unique<tsimpletimethread>();
        timeouttriggerobj->setInterval(5000);
        // Starts switched off. addrequest switches the check on, and timeoutcheck switches it off
        // again when no open request is left; in between it runs every 5 seconds unless
        // settimeoutcheckinterval changes that.
        timeouttriggerobj->setactive(false);
        timeouttriggerobj->setSkipFirstExecute(true);
        timeouttriggerobj->setOnTimer([this](QObject*) { timeoutcheck(); });
        timeouttriggerobj->Start();
    } catch (const std::exception& e) {
        report("create timeout thread", e);
    }
}

// The order matters: first no new handlers, then a wait for the running ones, then the two
// threads, and last the queues and the database that all of them use.
anotificationcontrol::~anotificationcontrol()
{
    {
        // Taken so that handoff either counts its handler before the flag is set or sees the flag
        // and starts none. The wait below therefore covers each handler that was let through.
        std::lock_guard g(fhandlerlock);
        fstopping = true;
    }
    falive->end();
    try {
        if (fengine && notifycomms && !QCoreApplication::closingDown())
            fengine->removeRequestObject(kRequestObject);
        notifycomms = nullptr;
    } catch (const std::exception& e) {
        report("Destroy request object", e);
    }
    // The handlers use every field below; they return at once while stopping,
    // a result fetch within its download wait.
    for (;;) {
        {
            std::lock_guard g(fhandlerlock);
            if (fhandlers == 0)
                break;
        }
        // The lock is free during the sleep; otherwise a finishing handler could not lower the
        // count.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    try {
        if (notifytriggerobj) {
            // A run of notifytriggerproc may still be in progress, so the thread is told to end
            // and then waited for. The object itself stays until the time-out thread is gone.
            notifytriggerobj->terminate();
            notifytriggerobj->waitfornotbusy();
        }
    } catch (const std::exception& e) {
        report("Destroy notify trigger", e);
    }
    try {
        if (timeouttriggerobj) {
            timeouttriggerobj->setactive(false);
            timeouttriggerobj->terminate();
            timeouttriggerobj->waitfornotbusy();
        }
        // The time-out check wakes the trigger: it goes first.
        timeouttriggerobj.reset();
    } catch (const std::exception& e) {
        report("Destroy timeout thread", e);
    }
    try {
        notifytriggerobj.reset();
    } catch (const std::exception& e) {
        report("Destroy notify trigger", e);
    }
    {
        std::lock_guard g(notifylistlock);
        fpopuplist.clear();
    }
    {
        std::lock_guard g(fproclock);
        ResultProcessList.clear();
    }
    try {
        // The rows belong to this object's lifetime: the table goes with it and the next one
        // starts empty.
        if (db && db->factive && db->fsystemdb && db->fsystemdb->tableExists(QStringLiteral("NOTIFYCONTROL")))
            execsql(QStringLiteral("DROP TABLE IF EXISTS NOTIFYCONTROL"));
    } catch (const std::exception& e) {
        report("Destroy drop table", e);
    }
    try {
        // The query pointers were handed out by db, so they are closed and cleared before db is
        // freed.
        for (vo::db::Query* q : {fnotifydbq, fnotifydbcmd, fnotifydbr})
            if (q)
                q->close();
        fnotifydbq = fnotifydbcmd = fnotifydbr = nullptr;
        db.reset();
    } catch (const std::exception& e) {
        report("Destroy db", e);
    }
}

void anotificationcontrol::report(const char* operation, const std::exception& e) const
{
    logfaults(QStringLiteral("anotificationcontrol.") + QString::fromLatin1(operation) + QStringLiteral(" : ") + messageOf(e),
              &e);
}

// ---------------------------------------------------------------- helpers

QString anotificationcontrol::nowtxt() const
{
    // Uses fclock, as timeoutcheck does, so that row stamps and the cut-off come from the same
    // clock.
    return QString::number(date2int(fclock()));
}

// The first folder that is not empty wins: the one set on this object, then the one from the
// options, then the cache folder. Trailing separators go, because the caller adds its own slash
// before the file name.
QString anotificationcontrol::tempfolder() const
{
    QString folder = ftempfolder;
    if (folder.isEmpty())
        if (const aoptionsobj* o = optionsifcreated())
            folder = o->tmpfilesfolder;
    if (folder.isEmpty())
        folder = vo::paths::cacheDir();
    return stripTrailingSeparators(folder);
}

// Throws when there is no database or the statement fails; the public methods catch that and log
// it. Apart from set-up and tear-down, the caller holds the notify lock.
void anotificationcontrol::execsql(const QString& statement)
{
    if (!fnotifydbcmd)
        throw vo::db::DbError(QStringLiteral("No notification database"));
    executeSQL(fnotifydbcmd, statement);
}

// Gives the first column of the first row as a number, or 0 when there is no row. The caller holds
// the notify lock, since fnotifydbr is shared.
int anotificationcontrol::count(const QString& statement)
{
    if (!fnotifydbr)
        throw vo::db::DbError(QStringLiteral("No notification database"));
    fnotifydbr->close();
    fnotifydbr->setSQL(statement);
    fnotifydbr->open();
    const vo::db::Field* f = fnotifydbr->recordCount() > 0 ? fnotifydbr->field(0) : nullptr;
    const int n = f ? f->asInteger() : 0;
    fnotifydbr->close();
    return n;
}

// Under the notify lock: every sign of the request marks its row unread and
// unviewed and stamps it now.
void anotificationcontrol::updaterow(std::uint64_t id, const QString& assignments)
{
    // The assignments must not be empty, because the fixed part goes on with a comma. The new
    // ticktime also puts off the time-out of the request.
    execsql(QStringLiteral("UPDATE NOTIFYCONTROL SET ") + assignments + QStringLiteral(",msgread=0,viewed=0,ticktime=")
            + nowtxt() + QStringLiteral(" WHERE refno=") + refsql(id));
}

// Under the notify lock.
bool anotificationcontrol::findrow(std::uint64_t id, rowinfo& row)
{
    if (!fnotifydbq)
        throw vo::db::DbError(QStringLiteral("No notification database"));
    fnotifydbq->close();
    fnotifydbq->setSQL(QStringLiteral("SELECT msgtype,title,details,tickvalue,refdetails FROM NOTIFYCONTROL WHERE refno=")
                       + refsql(id));
    fnotifydbq->open();
    const bool found = fnotifydbq->recordCount() > 0;
    // When nothing is found, row keeps the values it came with, so the caller must look at the
    // result first.
    if (found) {
        row.msgtype = fnotifydbq->field(0)->asInteger();
        row.title = fnotifydbq->field(1)->asString();
        row.details = fnotifydbq->field(2)->asString();
        row.tickvalue = fnotifydbq->field(3)->asInteger();
        row.refdetails = fnotifydbq->field(4)->asString();
    }
    fnotifydbq->close();
    return found;
}

// Under the notify lock.
void anotificationcontrol::queuepopup(std::uint64_t id, anotifycontroltypes kind, const QString& msg)
{
    // While the list is visible a popup is dropped, not kept for later.
    if (flistvisible)
        return;
    fpopuplist.push_back({id, kind, msg});
}

// Runs a handler on another thread and counts it beforehand, so that the destructor also waits for
// one that has not begun yet. The body is copied into the thread's function, as the caller's text
// may be gone by then. An exception of the handler ends here and the count still goes down.
void anotificationcontrol::handoff(void (anotificationcontrol::*handler)(const QString&), const QString& body)
{
    {
        std::lock_guard g(fhandlerlock);
        if (fstopping)
            return;
        ++fhandlers;
    }
    auto done = [this] {
        std::lock_guard g(fhandlerlock);
        --fhandlers;
    };
    try {
        ExecuteaThread([this, handler, body, done](QObject*) {
            try {
                (this->*handler)(body);
            } catch (const std::exception& e) {
                report("handler", e);
            } catch (...) {
            }
            done();
        }, nullptr, nullptr, QString());
    } catch (...) {
        // No thread was started, so the count is taken back here; otherwise the destructor would
        // wait for ever. The exception goes on to the caller, which logs it.
        done();
        throw;
    }
}

// ---------------------------------------------------------------- wiring

void anotificationcontrol::addresultprocesslist(arequestfunctiontypes pfunctionid, TNotifyEvent prunfunction)
{
    std::lock_guard g(fproclock);
    ResultProcessList[pfunctionid] = std::move(prunfunction);
}

void anotificationcontrol::setOnNotifyTrigger(TNotifyEvent proc)
{
    std::lock_guard g(fproclock);
    fnotifytriggerproc = std::move(proc);
}

void anotificationcontrol::settimeoutcheckinterval(int milliseconds)
{
    if (timeouttriggerobj)
        timeouttriggerobj->setInterval(milliseconds);
}

// Hands an error out once: reading it clears it, and the next call gives an empty text until a new
// error is set.
QString anotificationcontrol::LastError()
{
    std::lock_guard g(ferrorlock);
    const QString text = ferrorflag ? flasterror : QString();
    ferrorflag = false;
    flasterror.clear();
    return text;
}

void anotificationcontrol::notifytriggerproc()
{
    try {
        // Copied under the lock and called outside it, so that a long-running procedure does not
        // hold up those who register or look up one.
        TNotifyEvent proc;
        {
            std::lock_guard g(fproclock);
            proc = fnotifytriggerproc;
        }
        // The hand-over may run after this object is freed: it then does nothing.
        if (proc && !fstopping)
            syncexecute(mainthreadcallback(falive, proc), nullptr);
    } catch (const std::exception& e) {
        report("notifytriggerproc", e);
    }
}

void anotificationcontrol::triggerpopupmsg()
{
    if (notifytriggerobj)
        notifytriggerobj->trigger();
}

// ---------------------------------------------------------------- the service's messages

void anotificationcontrol::processnotifymessage(const QString& message)
{
    if (fstopping)
        return;
    try {
        // The first two characters of the message are the packed id, so the body starts behind
        // them.
        const std::uint32_t id = unpackmsgid(message);
        // The request number of the hub's envelope is not part of the message:
        // the elements of a result are counted after it.
        const QString body = deletexmltag(message.mid(2), QStringLiteral("rno"));
        // The handlers may wait for the database or for a download, so they run on another thread
        // and the caller gets control back.
        switch (id) {
        case crerror:
            handoff(&anotificationcontrol::processerror, body);
            break;
        case crstatusinfo:
            handoff(&anotificationcontrol::processstatus, body);
            break;
        case crticker:
            handoff(&anotificationcontrol::processticker, body);
            break;
        case crrequestresult:
            handoff(&anotificationcontrol::processrequestresult, body);
            break;
        case crnotifymessage:
            handoff(&anotificationcontrol::processnotice, body);
            break;
        default:
            logfaults(QStringLiteral("anotificationcontrol.processnotifymessage : Unknown CMD ID [") + QString::number(id)
                      + QLatin1Char(']'));
        }
    } catch (const std::exception& e) {
        report("processnotifymessage", e);
    }
}

// Runs fn with the notify lock held and with a copy of the row. A missing or malformed reqid, or
// an id whose row was cancelled, ends quietly without a call. Exceptions from fn are logged under
// the operation's name.
void anotificationcontrol::withrequestrow(const QString& body, const char* operation,
                                          const std::function<void(std::uint64_t id, const rowinfo& row)>& fn)
{
    if (fstopping)
        return;
    try {
        const std::uint64_t id = reqidof(body);
        if (id == 0)
            return;
        std::lock_guard g(notifylistlock);
        rowinfo r;
        if (!findrow(id, r))
            return;
        fn(id, r);
    } catch (const std::exception& e) {
        report(operation, e);
    }
}

void anotificationcontrol::processerror(const QString& body)
{
    withrequestrow(body, "processerror", [&](std::uint64_t id, const rowinfo& r) {
        QString errmsg = getxmltag(body, QStringLiteral("errmsg"));
        if (errmsg.isEmpty())
            errmsg = QStringLiteral("System Fault");
        // Status 3 takes the row out of the time-out check, which looks at status 2 and below. The
        // row gets the first 100 characters of the text, the popup all of it.
        updaterow(id, QStringLiteral("status=3,statusmsg=") + sqltxt(cut(errmsg)));
        queuepopup(id, anotifycontroltypes(r.msgtype),
                   RTrim(r.details) + QLatin1Char(' ') + RTrim(r.title) + QStringLiteral("<BR>") + errmsg);
        triggerpopupmsg();
    });
}

void anotificationcontrol::processstatus(const QString& body)
{
    withrequestrow(body, "processstatus", [&](std::uint64_t id, const rowinfo& r) {
        bool ok = false;
        // A statusid that is missing or not a number counts as 0.
        int statusid = getxmltag(body, QStringLiteral("statusid")).trimmed().toInt(&ok);
        if (!ok)
            statusid = 0;
        const QString text = getxmltag(body, QStringLiteral("statusmsg"));
        // A popmsg element decides alone, in both directions. Without one, any status other than
        // nstbusy gives a popup.
        const bool popup = xmltagexists(body, QStringLiteral("popmsg")) ? txt2bool(getxmltag(body, QStringLiteral("popmsg")))
                                                                       : statusid != nstbusy;
        // The tick runs 0, 1, 2, 3 and then starts again at 0.
        const int tick = r.tickvalue < 3 ? r.tickvalue + 1 : 0;
        updaterow(id, QStringLiteral("status=") + QString::number(statusid) + QStringLiteral(",statusmsg=") + sqltxt(cut(text))
                          + QStringLiteral(",tickvalue=") + QString::number(tick));
        if (popup)
            queuepopup(id, anotifycontroltypes(r.msgtype),
                       r.details + QLatin1Char(' ') + r.title + QStringLiteral("<BR>") + text);
        triggerpopupmsg();
    });
}

// A sign of life without text. It moves the tick on and, through updaterow, renews ticktime, so a
// request that keeps ticking does not time out. No popup is queued.
void anotificationcontrol::processticker(const QString& body)
{
    withrequestrow(body, "processticker", [&](std::uint64_t id, const rowinfo& r) {
        const int tick = r.tickvalue < 3 ? r.tickvalue + 1 : 0;
        updaterow(id, QStringLiteral("tickvalue=") + QString::number(tick));
        triggerpopupmsg();
    });
}

void anotificationcontrol::processnotice(const QString& body)
{
    if (fstopping)
        return;
    try {
        bool ok = false;
        int type = getxmltag(body, QStringLiteral("type")).trimmed().toInt(&ok);
        // A kind outside the known ones (0 above all, which reads as an empty
        // queue) would stall the main window's popups.
        if (!ok || type < nctinfo || type > nctmail)
            type = nctinfo;
        // An idref that is missing or not hexadecimal comes out as 0, and addinfomsg then draws a
        // new id.
        addinfomsg(getxmltag(body, QStringLiteral("title")), getxmltag(body, QStringLiteral("msg")),
                   anotifycontroltypes(type), hexvalue(getxmltag(body, QStringLiteral("idref"))));
    } catch (const std::exception& e) {
        report("processnotice", e);
    }
}

// Builds the body the service would send for an error, so that local failures take the same path
// as remote ones. processerror takes the notify lock, so processrequestresult calls this outside
// its own locked block.
void anotificationcontrol::failrequest(std::uint64_t id, const QString& text)
{
    processerror(tag(tag(QString(), "reqid", hex16(id)), "errmsg", text));
}

// Fails when there is no engine. A negative wait is raised to 0 first, because -1 would become
// 4294967295 as an unsigned number.
bool anotificationcontrol::fetchresult(const QString& server, const QString& file, QByteArray& data)
{
    return fengine && fengine->retrievestreamfile(server, file, data, QStringLiteral("DOWNLOAD"),
                                                  std::uint32_t(std::max(0, downloadwaitms.load())));
}

// Works in three stages. Under the notify lock it reads the row, marks it and queues a popup. The
// download then runs without the lock, so other messages are not held up. Last, the row is removed
// and the registered procedure gets the result. A bad request type or a failed download goes to
// failrequest instead and leaves the row in place with its error.
void anotificationcontrol::processrequestresult(const QString& body)
{
    if (fstopping)
        return;
    try {
        const std::uint64_t id = reqidof(body);
        if (id == 0) {
            vo::debuglog::error(QStringLiteral("processrequestresult : reqid=0"));
            return;
        }
        // Server and file are found by position, as elements 3 and 4. This is why
        // processnotifymessage takes rno out of the body, which would shift the count.
        const QString server = getxmltag(body, 3);
        const QString file = getxmltag(body, 4);
        QString refdetails, handon;
        {
            std::lock_guard g(notifylistlock);
            rowinfo r;
            if (!findrow(id, r)) {
                vo::debuglog::error(QStringLiteral("processrequestresult : Request ") + hex16(id)
                                    + QStringLiteral(" Not found in Table"));
                return;
            }
            refdetails = RTrim(r.refdetails);
            // Status 2 keeps the row within the reach of the time-out check, but the new stamp
            // gives the extraction a full period of its own.
            updaterow(id, QStringLiteral("status=2,statusmsg='Completed ... Extracting Result'"));
            // An older popup still waiting for this request makes way for the one queued next. The
            // false says that the lock is already held.
            cancelpopupmsg(id, false);
            queuepopup(id, anotifycontroltypes(r.msgtype),
                       r.details + QLatin1Char(' ') + r.title + QStringLiteral("<BR>Completed ... Extracting"));
            triggerpopupmsg();
            // handon collects what the procedure will receive: reqid and title here, then the
            // parts added by the branch for the request type.
            handon = getxmltag(refdetails, QStringLiteral("reqid"), true) + tag(QString(), "title", RTrim(r.title));
        }
        // Rows made by addinfomsg hold a single blank as their details, so a result that names one
        // of them ends here.
        if (refdetails.trimmed().isEmpty()) {
            failrequest(id, QStringLiteral("System Error : Unable to find details for the request"));
            return;
        }
        // The type comes from the details stored by addrequest, not from the service's answer.
        const QString reqtype = getxmltag(refdetails, QStringLiteral("reqtype"));
        bool numeric = false;
        const int kind = reqtype.trimmed().toInt(&numeric);
        if (reqtype.isEmpty() || !numeric) {
            failrequest(id, QStringLiteral("System Error : Incorrect Request Type found [") + reqtype + QLatin1Char(']'));
            return;
        }
        TNotifyEvent proc;
        // Looks the procedure up under its lock and returns a copy. A type nobody registered gives
        // an empty procedure, which the branches below log.
        auto procof = [this](arequestfunctiontypes k) {
            std::lock_guard g(fproclock);
            auto it = ResultProcessList.find(k);
            return it == ResultProcessList.end() ? TNotifyEvent() : it->second;
        };
        // A movement result is a data package that the data module extracts. Failure shows as a
        // text in error, and info returns what is to be added to handon.
        if (kind == rftassetmovement) {
            QByteArray package;
            QString error, info;
            if (!fetchresult(server, file, package)) {
                error = QStringLiteral("Unable to download data from Server");
            } else {
                Tdatasystem* module = fdatamodule ? fdatamodule : datasystem;
                if (!module)
                    error = QStringLiteral("System Error : No data module");
                else
                    module->extractdbpackage(package, error, false, QString(), true, true, tempfolder(), info);
            }
            if (!error.isEmpty()) {
                vo::debuglog::error(QStringLiteral("Request has an Error ") + error);
                failrequest(id, error);
                return;
            }
            proc = procof(rftassetmovement);
            if (!proc)
                vo::debuglog::error(QStringLiteral("processrequestresult : cannot find proc to run for movement result"));
            // The row goes before the procedure is called. The values still needed from it were
            // copied to refdetails and handon earlier.
            removerequest(id);
            // Passes the stored request parameters on, since the procedure can no longer read them
            // from the row.
            for (const char* name : {"startdate", "enddate", "reqdate", "assets", "PFN", "forcenew"})
                handon += getxmltag(refdetails, QString::fromLatin1(name), true);
            handon += info;
        } else if (kind == rftreport) {
            const QString folder = tempfolder();
            QDir().mkpath(folder);
            // The id keeps the files of different requests apart: id 255 gives
            // Report00000000000000FF.vrf.
            const QString target = folder + QStringLiteral("/Report") + hex16(id) + QStringLiteral(".vrf");
            if (QFile::exists(target))
                QFile::remove(target);
            QByteArray data;
            bool ok = fetchresult(server, file, data);
            if (ok) {
                QFile f(target);
                // Writing fewer bytes than were received counts as a failure, and the partial file
                // is removed again. The request then fails with the same text as after a failed
                // download.
                ok = f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
                f.close();
                if (!ok)
                    QFile::remove(target);
            }
            if (!ok) {
                const QString error = QStringLiteral("Unable to download data from Server");
                vo::debuglog::error(QStringLiteral("Request has an Error ") + error);
                failrequest(id, error);
                return;
            }
            proc = procof(rftreport);
            if (!proc)
                vo::debuglog::error(QStringLiteral("processrequestresult : cannot find proc to run for report result"));
            removerequest(id);
            // The procedure gets the path of the saved file, not its content.
            handon += tag(QString(), "ReportFile", target);
        } else {
            failrequest(id, QStringLiteral("System Error : No function found to process request type [") + reqtype
                                + QLatin1Char(']'));
            return;
        }
        if (proc && !fstopping) {
            vo::debuglog::message(QStringLiteral("processrequestresult : run event procedure"));
            syncexecute(mainthreadcallback(falive, proc), nullptr, handon);
        }
    } catch (const std::exception& e) {
        report("processrequestresult", e);
    }
}

// ---------------------------------------------------------------- local rows

void anotificationcontrol::addinfomsg(const QString& ptitlemsg, const QString& pinfomsg, anotifycontroltypes pmsgtype,
                                      std::uint64_t forcedref)
{
    try {
        const int status = pmsgtype == ncterror ? nsterror : nstinfo;
        {
            std::lock_guard g(notifylistlock);
            // A given id lets a notice be repeated: if its row exists, the row stays as it is and
            // no second one is inserted, but the popup is queued again. Id 0 means that none was
            // given, so a new one is drawn.
            std::uint64_t id = forcedref;
            bool exists = false;
            if (forcedref != 0) {
                try {
                    rowinfo r;
                    exists = findrow(forcedref, r);
                } catch (const std::exception& e) {
                    report("addinfomsg", e);
                }
            } else {
                id = getuniqueid();
            }
            if (!exists)
                execsql(QStringLiteral("INSERT INTO NOTIFYCONTROL (refno,msgtype,title,details,viewed,msgread,status,"
                                       "statusmsg,refdetails,tickvalue,ticktime) VALUES (")
                        + refsql(id) + QLatin1Char(',') + QString::number(int(pmsgtype)) + QLatin1Char(',')
                        + sqltxt(ptitlemsg) + QStringLiteral(",' ',0,0,") + QString::number(status) + QLatin1Char(',')
                        + sqltxt(pinfomsg) + QStringLiteral(",' ',0,") + nowtxt() + QLatin1Char(')'));
            queuepopup(id, pmsgtype, ptitlemsg + QStringLiteral("<BR>") + pinfomsg);
        }
        triggerpopupmsg();
    } catch (const std::exception& e) {
        report("addinfomsg", e);
    }
}

// Has to run before the request can be answered, because messages for an id without a row are
// dropped. preqinfo is kept as refdetails, where processrequestresult later reads reqtype and the
// other parameters. A reqid already in the table breaks the primary key: the result is false and
// no popup is queued.
bool anotificationcontrol::addrequest(const QString& preqdesc, const QString& pshortdesc, const QString& preqinfo,
                                      std::uint64_t reqid)
{
    try {
        std::lock_guard g(notifylistlock);
        // The row starts with msgtype 3 and status 2, both of which timeoutcheck selects, so a
        // request that gets no answer at all still times out.
        execsql(QStringLiteral("INSERT INTO NOTIFYCONTROL (refno,msgtype,title,details,viewed,msgread,status,statusmsg,"
                               "refdetails,tickvalue,ticktime) VALUES (")
                + refsql(reqid) + QStringLiteral(",3,") + sqltxt(preqdesc) + QLatin1Char(',') + sqltxt(cut(pshortdesc))
                + QStringLiteral(",0,0,2,'Received',") + sqltxt(preqinfo) + QStringLiteral(",0,") + nowtxt()
                + QLatin1Char(')'));
        queuepopup(reqid, nctrequest, pshortdesc + QLatin1Char(' ') + preqdesc + QStringLiteral(" Requested"));
        // Switches the check on again, as it turns itself off when there are no open requests.
        if (timeouttriggerobj)
            timeouttriggerobj->activate(true);
        return true;
    } catch (const std::exception& e) {
        report("addrequest", e);
        return false;
    }
}

// Removes the row and all queued popups of the request. Messages that still arrive for it find no
// row and are ignored; nothing is sent to the service.
void anotificationcontrol::cancelrequest(std::uint64_t reqid)
{
    try {
        {
            std::lock_guard g(notifylistlock);
            execsql(QStringLiteral("DELETE FROM NOTIFYCONTROL WHERE refno=") + refsql(reqid));
            std::erase_if(fpopuplist, [reqid](const anotifycontrolpopuprecord& p) { return p.refno == reqid; });
        }
        triggerpopupmsg();
    } catch (const std::exception& e) {
        report("cancelrequest", e);
    }
}

void anotificationcontrol::removerequest(std::uint64_t reqid)
{
    try {
        cancelrequest(reqid);
        cancelpopupmsg(reqid, true);
        triggerpopupmsg();
    } catch (const std::exception& e) {
        report("removerequest", e);
    }
}

// Builds the body the service would send and gives it to processstatus, so the row changes later,
// on another thread. Without ppopup the popmsg element is left out and the status decides: nstbusy
// stays silent, other values give a popup.
void anotificationcontrol::addlocalstatusmessage(std::uint64_t reqid, anotifystatustypes pstatustype,
                                                 const QString& pstatusmsg, bool ppopup)
{
    try {
        QString body = tag(QString(), "reqid", hex16(reqid));
        body = tag(body, "statusid", QString::number(int(pstatustype)));
        body = tag(body, "statusmsg", pstatusmsg);
        if (ppopup)
            body = tag(body, "popmsg", QStringLiteral("true"));
        handoff(&anotificationcontrol::processstatus, body);
    } catch (const std::exception& e) {
        report("addlocalstatusmessage", e);
    }
}

// Unlike addlocalstatusmessage, this puts popmsg in every time, so a false forcepopup suppresses
// the popup whatever the status is.
void anotificationcontrol::addRequestPopup(std::uint64_t reqid, anotifystatustypes statusid, const QString& popupmsg,
                                           bool forcepopup)
{
    try {
        QString body = tag(QString(), "reqid", hex16(reqid));
        body = tag(body, "statusid", QString::number(int(statusid)));
        body = tag(body, "statusmsg", popupmsg);
        body = tag(body, "popmsg", bool2txt(forcepopup));
        handoff(&anotificationcontrol::processstatus, body);
    } catch (const std::exception& e) {
        report("addRequestPopup", e);
    }
}

// The caller brings the complete statement. The lock keeps it from using the command query at the
// same time as a handler.
void anotificationcontrol::markasviewed(const QString& sqlstr)
{
    try {
        std::lock_guard g(notifylistlock);
        execsql(sqlstr);
    } catch (const std::exception& e) {
        report("markasviewed", e);
    }
}

// Removes rows only once they have been viewed. updaterow sets viewed back to 0, so a row with
// fresh news stays until it has been seen again.
void anotificationcontrol::clearnotifymessages()
{
    try {
        std::lock_guard g(notifylistlock);
        for (int status : {nsterror, nstcomplete, nstinfo})
            execsql(QStringLiteral("DELETE FROM NOTIFYCONTROL WHERE viewed=1 AND status=") + QString::number(status));
    } catch (const std::exception& e) {
        report("clearnotifymessages", e);
    }
}

// ---------------------------------------------------------------- popups

anotifycontrolpopuprecord anotificationcontrol::readnextpopupmsg()
{
    try {
        std::lock_guard g(notifylistlock);
        // The record stays in the queue until poppopupmsg takes it off. An empty queue gives a
        // default record.
        if (!fpopuplist.empty())
            return fpopuplist.front();
    } catch (const std::exception& e) {
        report("readnextpopupmsg", e);
    }
    return {};
}

void anotificationcontrol::poppopupmsg()
{
    try {
        std::lock_guard g(notifylistlock);
        if (!fpopuplist.empty())
            fpopuplist.pop_front();
    } catch (const std::exception& e) {
        report("poppopupmsg", e);
    }
}

// Removes the first queued popup of this id, whereas cancelrequest removes all of them. Id 0
// stands for no request and is ignored.
void anotificationcontrol::cancelpopupmsg(std::uint64_t refid, bool lockneeded)
{
    if (refid == 0)
        return;
    try {
        // Created without locking, because a caller that passes false, such as
        // processrequestresult, already holds the lock.
        std::unique_lock<TILCriticalSection> g(notifylistlock, std::defer_lock);
        if (lockneeded)
            g.lock();
        for (auto it = fpopuplist.begin(); it != fpopuplist.end(); ++it)
            if (it->refno == refid) {
                // Erasing makes the iterator invalid, so the loop must end here.
                fpopuplist.erase(it);
                break;
            }
    } catch (const std::exception& e) {
        report("cancelpopupmsg", e);
    }
}

void anotificationcontrol::clearpopupmsg()
{
    try {
        std::lock_guard g(notifylistlock);
        fpopuplist.clear();
    } catch (const std::exception& e) {
        report("clearpopupmsg", e);
    }
}

// ---------------------------------------------------------------- counts

int anotificationcontrol::getnotifylistcount()
{
    try {
        std::lock_guard g(notifylistlock);
        return count(QStringLiteral("SELECT COUNT(*) AS RCNT FROM NOTIFYCONTROL"));
    } catch (const std::exception& e) {
        report("getnotifylistcount", e);
        return 0;
    }
}

// Counts distinct pairs of device and request, so a request with three matching rows counts once.
int anotificationcontrol::getvideolistcount()
{
    try {
        std::lock_guard g(notifylistlock);
        return count(QStringLiteral("SELECT COUNT(*) AS RCNT FROM (SELECT DISTINCT deviceid,requestref FROM (SELECT "
                                    "deviceid,requestref FROM system_videorequests WHERE ownerviewed=false AND "
                                    "resultstatus<=1))"));
    } catch (const std::exception& e) {
        report("getvideolistcount", e);
        return 0;
    }
}

int anotificationcontrol::getpopupmsgcount()
{
    try {
        std::lock_guard g(notifylistlock);
        return int(fpopuplist.size());
    } catch (const std::exception& e) {
        report("getpopupmsgcount", e);
        return 0;
    }
}

// ---------------------------------------------------------------- time-outs

void anotificationcontrol::timeoutcheck()
{
    if (fstopping)
        return;
    try {
        std::lock_guard g(notifylistlock);
        // The clock counts in days, so the seconds are divided by 86400: a limit of 43200 seconds
        // puts the cut-off half a day back.
        const qint64 cutoff = date2int(fclock() - double(requesttimeoutseconds.load()) / 86400.0);
        QStringList ids;
        std::vector<anotifycontrolpopuprecord> popups;
        try {
            fnotifydbq->close();
            fnotifydbq->setSQL(
                QStringLiteral("SELECT refno,details,title,ticktime FROM NOTIFYCONTROL WHERE msgtype=3 AND status<=2"));
            fnotifydbq->open();
        } catch (const std::exception& e) {
            report("timeoutcheck", e);
            // A failing query switches the timer off instead of repeating the same error at each
            // interval; the next addrequest switches it on again.
            timeouttriggerobj->setactive(false);
            return;
        }
        // No open request is left, so the timer rests until addrequest wakes it.
        if (fnotifydbq->recordCount() == 0) {
            fnotifydbq->close();
            timeouttriggerobj->setactive(false);
            return;
        }
        for (fnotifydbq->first(); !fnotifydbq->eof(); fnotifydbq->next()) {
            const qint64 tick = fnotifydbq->field(3)->asLargeInt();
            // A row stamped after the cut-off is still in time: with a cut-off of 900, tick 1000
            // is passed over and tick 900 times out. A negative stamp does not count as in time,
            // whatever the cut-off is.
            if (tick >= 0 && tick > cutoff)
                continue;
            const std::uint64_t id = refof(fnotifydbq->field(0));
            ids << refsql(id);
            popups.push_back({id, nctrequest,
                              fnotifydbq->field(1)->asString() + QLatin1Char(' ') + fnotifydbq->field(2)->asString()
                                  + QStringLiteral("<BR>Request has Timed Out")});
        }
        // The overdue rows are collected first and changed only after the query is closed, so the
        // table is not altered while it is being read.
        fnotifydbq->close();
        // Open requests remain but none is overdue, so the timer stays on.
        if (ids.isEmpty())
            return;
        // Status 3 keeps these rows out of the next check, so they are not reported again at each
        // interval. The rows themselves stay, and a late answer still finds them.
        execsql(QStringLiteral("UPDATE NOTIFYCONTROL SET status=3,statusmsg=") + sqltxt(kTimedOut)
                + QStringLiteral(",msgread=0,viewed=0,ticktime=") + nowtxt() + QStringLiteral(" WHERE refno IN (")
                + ids.join(QLatin1Char(',')) + QLatin1Char(')'));
        for (const auto& p : popups)
            queuepopup(p.refno, p.msgtype, p.msg);
        triggerpopupmsg();
    } catch (const std::exception& e) {
        report("timeoutcheck", e);
    }
}

// ---------------------------------------------------------------- stored-video actions

bool anotificationcontrol::sendvideorequest(const QString& dataid, const QString& tags)
{
    try {
        if (!notifycomms)
            return false;
        // An empty result means that packing gave nothing to send, so the request ends here with
        // false.
        const QString packed = packagemsg(tags, true, false);
        if (packed.isEmpty())
            return false;
        QString text = tag(packmsgid(8), "DATAID", dataid);
        text = tag(text, "PACDATA", QStringLiteral("*PACKED*") + packed);
        return notifycomms->sendmessage(text, false, 60000, false, 0);
    } catch (const std::exception& e) {
        report("sendvideorequest", e);
        return false;
    }
}

// An engine set on this object takes precedence over the global one, and with neither nothing is
// posted. Exceptions end here, so a failed post does not make the calling action fail.
void anotificationcontrol::postvideoupdate(const QString& text)
{
    try {
        if (asystemnotifyobject* bus = fnotifyengine ? fnotifyengine : SystemNotifyEngine)
            bus->sendnotifymsg(this, snrtall, snmidstoredvideoupdate, text);
    } catch (const std::exception& e) {
        report("postvideoupdate", e);
    }
}

namespace {
// The two helpers name the same numbers differently: devid and dwnref in requests to the service,
// deviceid and reqref in updates for local listeners.
QString videotags(std::uint32_t d, std::uint32_t r)
{
    return tag(tag(QString(), "devid", QString::number(d)), "dwnref", QString::number(r));
}
QString videoupdate(int cmd, std::uint32_t d, std::uint32_t r)
{
    return tag(tag(tag(QString(), "cmd", QString::number(cmd)), "reqref", QString::number(r)), "deviceid",
               QString::number(d));
}
} // namespace

// The local row is written first; if that throws, nothing is sent and the result is false. True
// says that the statement ran, not that a row matched or that the message went out.
bool anotificationcontrol::setvideoasseen(std::uint32_t pdeviceid, std::uint32_t pdownloadref)
{
    bool updated = false;
    try {
        std::lock_guard g(notifylistlock);
        execsql(QStringLiteral("UPDATE SYSTEM_videorequests SET ownerviewed=true WHERE deviceid=") + QString::number(pdeviceid)
                + QStringLiteral(" AND downloadref=") + QString::number(pdownloadref));
        updated = true;
        sendvideorequest(QStringLiteral("VIDEOFILESEEN"), videotags(pdeviceid, pdownloadref));
    } catch (const std::exception& e) {
        report("setvideoasseen", e);
    }
    return updated;
}

bool anotificationcontrol::togglevideolocked(const QString& tablename, std::uint32_t pdeviceid, std::uint32_t prequestref)
{
    try {
        std::lock_guard g(notifylistlock);
        // The name is put into the statement.
        if (!vo::db::isPlainIdentifier(tablename))
            throw vo::db::DbError(QStringLiteral("Invalid table name [") + tablename + QLatin1Char(']'));
        fnotifydbr->close();
        fnotifydbr->setSQL(QStringLiteral("SELECT COUNT(*) AS RCNT FROM ") + tablename + QStringLiteral(" WHERE deviceid=")
                           + QString::number(pdeviceid) + QStringLiteral(" AND requestref=") + QString::number(prequestref)
                           + QStringLiteral(" AND deletedate>0"));
        fnotifydbr->open();
        if (fnotifydbr->recordCount() == 0) {
            fnotifydbr->close();
            return false;
        }
        const int rcnt = fnotifydbr->field(0)->asInteger();
        fnotifydbr->close();
        // A count of 0 means that no matching row has a delete date, and the current GMT time is
        // sent as the new one. With a count of 1 or more, 0 is sent instead.
        const std::uint32_t newdt = rcnt == 0 ? date2int(GMTNow()) : 0;
        // Local listeners hear of the new date only after the request was sent. The table itself
        // is not changed here.
        if (sendvideorequest(QStringLiteral("VIDEOLOCKCHANGE"),
                             tag(videotags(pdeviceid, prequestref), "newdt", QString::number(newdt))))
            postvideoupdate(tag(videoupdate(vucmdlockedchange, pdeviceid, prequestref), "deldate", QString::number(newdt)));
    } catch (const std::exception& e) {
        report("togglevideolocked", e);
    }
    return false;
}

// The local update is posted whether or not the request could be sent.
bool anotificationcontrol::removeavideo(std::uint32_t pdeviceid, std::uint32_t prequestref, bool pfullrequest)
{
    try {
        std::lock_guard g(notifylistlock);
        sendvideorequest(QStringLiteral("VIDEOREMOVE"), tag(videotags(pdeviceid, prequestref), "fullreq", bool2txt(pfullrequest)));
        postvideoupdate(tag(videoupdate(vucmddeletevideo, pdeviceid, prequestref), "fullreset", bool2txt(pfullrequest)));
        return true;
    } catch (const std::exception& e) {
        report("removeavideo", e);
        return false;
    }
}

// The common part of rerequestvideo and resumevideo, which differ in the dataid they pass. It has
// no try block of its own, so those two catch and log what it throws. Listeners are told only when
// the request was sent.
bool anotificationcontrol::resetvideo(const QString& dataid, std::uint32_t pdeviceid, std::uint32_t prequestref,
                                      bool pfullrequest)
{
    std::lock_guard g(notifylistlock);
    if (sendvideorequest(dataid, tag(videotags(pdeviceid, prequestref), "fullreq", bool2txt(pfullrequest))))
        postvideoupdate(tag(videoupdate(vucmdvideoreset, pdeviceid, prequestref), "fullreset", bool2txt(pfullrequest)));
    return true;
}

bool anotificationcontrol::rerequestvideo(std::uint32_t pdeviceid, std::uint32_t prequestref, bool pfullrequest)
{
    try {
        return resetvideo(QStringLiteral("VIDEORERQUEST"), pdeviceid, prequestref, pfullrequest);
    } catch (const std::exception& e) {
        report("rerequestvideo", e);
        return false;
    }
}

bool anotificationcontrol::resumevideo(std::uint32_t pdeviceid, std::uint32_t prequestref, bool pfullrequest)
{
    try {
        return resetvideo(QStringLiteral("VIDEORESUME"), pdeviceid, prequestref, pfullrequest);
    } catch (const std::exception& e) {
        report("resumevideo", e);
        return false;
    }
}

// Follows the order of setvideoasseen: the local table first, then the message, with the result
// telling about the table alone. The comment is quoted for the statement but goes into the message
// as it was given.
bool anotificationcontrol::videorequestcommentchange(std::uint32_t pdeviceid, std::uint32_t prequestref,
                                                     const QString& pcomment)
{
    bool updated = false;
    try {
        std::lock_guard g(notifylistlock);
        execsql(QStringLiteral("UPDATE SYSTEM_videorequests SET comment=") + sqltxt(pcomment)
                + QStringLiteral(" WHERE deviceid=") + QString::number(pdeviceid) + QStringLiteral(" AND requestref=")
                + QString::number(prequestref));
        updated = true;
        sendvideorequest(QStringLiteral("VIDEOCOMMENTCHANGE"), tag(videotags(pdeviceid, prequestref), "comment", pcomment));
    } catch (const std::exception& e) {
        report("videorequestcommentchange", e);
    }
    return updated;
}
