// The site administration frame: its components, its one request channel and
// the replies it understands, the table load, and the node records of the
// tree for each operator level.

#include "admin/siteadminfrme.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/busywindowfrm.h"
#include "foundation/imagelist.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "shell/appfrm.h"
#include "shell/mainformservices.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <mutex>

namespace {

// The left join keeps users without a connection row, whose devuser is then null. DISTINCT folds
// the copies a user with several connection rows would give: devuser is the one column taken from
// B, so those copies are identical. Callers append their WHERE and ORDER BY to this text.
const QString kusersql = QStringLiteral(
    "SELECT DISTINCT b.devuser,a.* FROM SA_user A LEFT JOIN SA_userconnection B on a.userid=b.devuser");

// Guards the hand-over of the table request's number between triggerdbrequest and
// processrequestmessage. There is one mutex for the process, made on first use.
std::mutex& requestlock()
{
    static std::mutex m;
    return m;
}

QString rtrim(const QString& s)
{
    return siteadminrtrim(s);
}

// Trailing blanks go before the cut, so padding does not count towards the 50 characters; a cut
// that falls just after a blank leaves that blank in place.
QString cut50(const QString& s)
{
    return rtrim(s).left(50);
}

// A cell of the look-up query's current row, by column name.
QVariant cellof(const vo::db::Query* q, const char* name)
{
    // The first column of that name, as the dataset finds it, without making a
    // string of the name: thousands of rows read several cells each.
    const QLatin1StringView wanted(name);
    // The position in this list also serves as the column number for cell(), so a match can be
    // read directly.
    const QList<vo::db::FieldDef>& defs = q->fieldDefs();
    for (int col = 0; col < defs.size(); ++col)
        if (defs.at(col).name.compare(wanted, Qt::CaseInsensitive) == 0)
            return q->cell(q->recNo(), col);
    // A column that is not there gives an invalid value, which textof turns into an empty string
    // and idof and numberof into 0.
    return {};
}

QString textof(const vo::db::Query* q, const char* name)
{
    const QVariant v = cellof(q, name);
    return v.isNull() ? QString() : rtrim(v.toString());
}

// Gives 0 for null, text that is no number, and values outside 32 bits, so 0 stands for no usable
// id.
std::uint32_t idof(const vo::db::Query* q, const char* name)
{
    const QVariant v = cellof(q, name);
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    // The range is tested before narrowing: -1 would otherwise become 4294967295, and 4294967297
    // would pass for id 1.
    return ok && n >= 0 && n <= 0xFFFFFFFFll ? std::uint32_t(n) : 0;
}

qlonglong numberof(const vo::db::Query* q, const char* name)
{
    bool ok = false;
    const qlonglong n = cellof(q, name).toLongLong(&ok);
    return ok ? n : 0;
}

// Case and surrounding blanks do not matter: " t " counts as external, while "yes", "0" and an
// empty cell do not.
bool externalof(const QString& v)
{
    const QString t = v.trimmed().toUpper();
    return t == QLatin1String("TRUE") || t == QLatin1String("T") || t == QLatin1String("1");
}

// Fifteen characters hold the deepest key of the system level: "1" (Agents), "0002" (third agent),
// "1" (Organisations), "0003" (fourth organisation), "0" (Users), "0004" (fifth user) make
// "100021000300004".
QString keyof(const QString& s)
{
    return s.left(15);
}

} // namespace

QString siteadminrtrim(const QString& s)
{
    // Counts back from the end to the last character that is no white space; a string of blanks
    // ends at 0 and gives an empty string.
    int n = int(s.size());
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

// ---------------------------------------------------------------- nodes

int tsiteadminnode::index() const
{
    // The root has no siblings and answers 0.
    if (!parent)
        return 0;
    const auto& siblings = parent->children;
    // fposition is a hint, believed only when that slot still holds this node. The size test comes
    // first because the list may have shrunk since the hint was noted.
    if (fposition < siblings.size() && siblings[fposition].get() == this)
        return int(fposition);
    // Moved since (a sort, an insert or a removal): every sibling's place is
    // noted again in one pass, so the next look-ups of the same row set hit.
    int found = -1;
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i])
            siblings[i]->fposition = i;
        if (found < 0 && siblings[i].get() == this)
            found = int(i);
    }
    // A node its parent does not hold answers 0, which a caller cannot tell from the first child.
    return found < 0 ? 0 : found;
}

// Counts the steps up to the root: the root is 0, its two labels are 1 and the records under those
// are 2.
int tsiteadminnode::level() const
{
    int n = 0;
    for (const tsiteadminnode* p = parent; p; p = p->parent)
        ++n;
    return n;
}

// ---------------------------------------------------------------- creation

Tsiteadminframe::Tsiteadminframe(QWidget* owner, TClientCommsEngine* engine) : QWidget(owner)
{
    setObjectName(QStringLiteral("Tsiteadminframe"));
    auto* mainpanel = new QWidget(this);
    mainpanel->setObjectName(QStringLiteral("siteadminmainpanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(mainpanel);
    auto* l = new QVBoxLayout(mainpanel);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);

    model = new tsiteadminmodel(this);
    vtree = new QTreeView(mainpanel);
    vtree->setObjectName(QStringLiteral("vtree"));
    vtree->setHeaderHidden(true);
    // Lets the view measure one row and use that height for the rest, which matters with thousands
    // of rows.
    vtree->setUniformRowHeights(true);
    vtree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vtree->setDragEnabled(true);
    // Rows can be dragged out of the tree, but the tree takes no drops.
    vtree->setDragDropMode(QAbstractItemView::DragOnly);
    vtree->setDefaultDropAction(Qt::CopyAction);
    vtree->setSortingEnabled(false);
    vtree->setModel(model);
    vtree->setIconSize(QSize(20, 20));
    l->addWidget(vtree, 1);

    sb = new QWidget(mainpanel);
    sb->setObjectName(QStringLiteral("sb"));
    auto* sl = new QHBoxLayout(sb);
    sl->setContentsMargins(2, 1, 2, 1);
    auto* first = new QLabel(sb);
    first->setFixedWidth(24);
    mainspinner = new Tsmallspinner(first);
    mainspinner->setObjectName(QStringLiteral("mainspinner"));
    mainspinner->setToolTip(QStringLiteral("Refresh"));
    mainspinner->installEventFilter(this);
    auto* second = new QLabel(sb);
    sbpanels << first << second;
    sl->addWidget(first);
    sl->addWidget(second, 1);
    l->addWidget(sb);

    fvtreepopup = new QMenu(this);
    fvtreepopup->setObjectName(QStringLiteral("vtreepopup"));
    buildpopup();
    // With this policy the view reports the request by signal. For a scroll area the position is
    // in viewport coordinates, hence the mapping through viewport() below. An empty menu is not
    // opened.
    vtree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(vtree, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        if (!fvtreepopup->isEmpty())
            fvtreepopup->popup(vtree->viewport()->mapToGlobal(p));
    });

    // Started by populateaftertableloaded. Starting a running timer begins its 100 ms again, so
    // replies that follow each other faster than that lead to one load instead of several.
    loadtablestimer = new QTimer(this);
    loadtablestimer->setInterval(100);
    loadtablestimer->setSingleShot(true);
    connect(loadtablestimer, &QTimer::timeout, this, [this] { loadtablestimerTimer(); });
    focuschangetimer = new QTimer(this);
    focuschangetimer->setInterval(300);
    focuschangetimer->setSingleShot(true);
    connect(focuschangetimer, &QTimer::timeout, this, [this] { focuschangetimerTimer(); });

    // The flag on the node follows the view in every case, but vtreeExpanded is held back while
    // fupdating is set.
    connect(vtree, &QTreeView::expanded, this, [this](const QModelIndex& i) {
        if (tsiteadminnode* n = model->nodeof(i)) {
            n->expanded = true;
            if (!fupdating)
                vtreeExpanded(n);
        }
    });
    connect(vtree, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
        if (tsiteadminnode* n = model->nodeof(i))
            n->expanded = false;
    });
    connect(vtree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex&, const QModelIndex&) { vtreeFocusChanged(); });
    // The kept selection (selectednodes) goes with any change that can change
    // which nodes are selected, their order, or whether they still exist.
    const auto forgetselection = [this] { fselected.reset(); };
    connect(vtree->selectionModel(), &QItemSelectionModel::selectionChanged, this, forgetselection);
    connect(vtree->selectionModel(), &QItemSelectionModel::modelChanged, this, forgetselection);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, forgetselection);
    connect(model, &QAbstractItemModel::rowsInserted, this, forgetselection);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, forgetselection);
    connect(model, &QAbstractItemModel::rowsRemoved, this, forgetselection);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, forgetselection);
    connect(model, &QAbstractItemModel::rowsMoved, this, forgetselection);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, forgetselection);
    connect(model, &QAbstractItemModel::layoutChanged, this, forgetselection);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, forgetselection);
    connect(model, &QAbstractItemModel::modelReset, this, forgetselection);
    vtree->installEventFilter(this);

    // The default reports, held as function objects. finfomessage is called without a test for
    // empty and must therefore hold a function from here on; fonfocusreport is tested before its
    // calls.
    finfomessage = [](const QString& text) { displayinfomsg(text, ttiinfo, true); };
    fonfocusreport = [this] {
        if (amainformservices* s = mainformservices())
            s->setactiveuserid(this);
    };

    // A fault in this part is logged and does not leave the constructor, so the frame exists
    // afterwards with whatever had been set up by then.
    try {
        tableresponseid = 0;
        tablerequestbusy = false;
        vo::db::Database* db = datasystem ? datasystem->systemdb : nullptr;
        for (auto* q : {&workq, &countq, &leftq, &agenttable, &orgtable, &usertable})
            *q = std::make_unique<vo::db::Query>(db);
        // The statements are set here but not opened; loadtablestimerTimer opens those that the
        // operator's level needs.
        agenttable->setSQL(QStringLiteral("SELECT * FROM SA_agents"));
        orgtable->setSQL(QStringLiteral("SELECT * FROM SA_organisation"));
        usertable->setSQL(kusersql);
        // The engine passed in wins over the data system's. With neither, no request object is
        // added, and the logon ids read 0 and the logon name empty.
        fengine = engine ? engine : datasystem ? datasystem->fcommsengine : nullptr;
        if (fengine) {
            // The procedures are wrapped with falive, which the destructor ends first, so that a
            // call arriving late does not reach a frame that is being taken down.
            requestcomms = fengine->addRequestObject(
                QString(), guardedcallback(falive, [this](const QString& reply) { processrequestmessage(reply); }),
                guardedcallback(falive, [this](zqClientRequestObject* r) { requesttimeoutproc(r); }),
                guardedcallback(falive, [this](zqClientRequestObject* r) { requestcommscancel(r); }));
            if (requestcomms)
                requestcomms->setOnRequestsEmpty(
                    guardedcallback(falive, [this](zqClientRequestObject* r) { requestscompleted(r); }));
        }
        if (fonfocusreport)
            fonfocusreport();
        if (SystemNotifyEngine)
            SystemNotifyEngine->registernotifyowner(
                this, [this](asystemnotifymsgid id, const QString& data) { systemmessages(int(id), data); },
                0xFFFFFFFFu, snrtsiteadmin);
        // Comes last, after the queries and the channel are set up, so whoever finds the frame
        // through these services finds it ready.
        setsiteadminservices(this);
    } catch (const std::exception& e) {
        fault(QStringLiteral("FormCreate"), &e);
    }
}

Tsiteadminframe::~Tsiteadminframe()
{
    // From here on the channel's procedures find the frame gone; one running
    // now ends first (none of them waits on this thread).
    falive->end();
    // From now on onmainthread posts nothing new, and calls it has already posted do nothing when
    // their turn comes.
    fstopping = true;
    // Another frame may have registered itself since; its registration must stay.
    if (siteadminservices() == this)
        setsiteadminservices(nullptr);
    try {
        if (SystemNotifyEngine)
            SystemNotifyEngine->deregisternotifyowner(this);
    } catch (const std::exception& e) {
        fault(QStringLiteral("FormDestroy"), &e);
    }
    try {
        if (requestcomms && fengine && !appterminating) {
            // The id is read before the pointer is cleared, because the engine removes the object
            // by that id.
            const QString id = requestcomms->RequestID();
            requestcomms = nullptr;
            fengine->removeRequestObject(id);
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tsiteadminframe.FormDestroy remove requestcomms : ") + QString::fromUtf8(e.what()), &e);
    }
    // Queued work still runs (a command already taken is applied), then the worker ends.
    {
        // The flag is set under the lock so that the worker cannot test its wait condition, miss
        // the change and then sleep through the wake-up.
        std::lock_guard g(fworklock);
        fworkstop = true;
    }
    fworkwake.notify_all();
    // The lock is released by now, as the worker needs it to take the remaining jobs. Jobs use
    // this frame, so the join has to come before its members go. If no job was ever queued there
    // is no thread to join.
    if (fworker.joinable())
        fworker.join();
    // The view goes before the nodes its model points at.
    delete vtree;
    vtree = nullptr;
    root.reset();
}

void Tsiteadminframe::fault(const QString& operation, const std::exception* e, const QString& text)
{
    // The exception's own message wins; text is used when there is no exception, as can happen
    // with the reporter that openlookup hands over.
    const QString message = e ? QString::fromUtf8(e->what()) : text;
    logfaults(QStringLiteral("Tsiteadminframe.") + operation + QStringLiteral(" : ") + message, e);
}

// A level function set on the frame overrides the one in the options. The level is asked anew at
// each call, so a changed level needs a table load to give a consistent tree.
std::uint8_t Tsiteadminframe::userlevel() const
{
    return fuserlevel ? fuserlevel() : options().userlevel;
}

std::uint32_t Tsiteadminframe::logonagentid() const
{
    return fengine ? fengine->AgentID() : 0;
}

std::uint32_t Tsiteadminframe::logonorgid() const
{
    return fengine ? fengine->OrgID() : 0;
}

QString Tsiteadminframe::logonorgname() const
{
    return fengine ? fengine->OrgName() : QString();
}

QAction* Tsiteadminframe::mainaction(const char* text)
{
    amainformservices* s = mainformservices();
    if (!s)
        return nullptr;
    // Any name other than the two tested gives the map management action, so a misspelt name does
    // not show up as null.
    const QLatin1String name(text);
    return name == QLatin1String("Monitor Assets")  ? s->monitorassetsaction()
           : name == QLatin1String("Manage Assets") ? s->manageassetsaction()
                                                    : s->MapManagementaction();
}

void Tsiteadminframe::systemmessages(int, const QString&)
{
    // The tree takes no bus messages; it is registered so that senders reach it.
}

// ---------------------------------------------------------------- requests

void Tsiteadminframe::triggerdbrequest()
{
    try {
        // One table request at a time: a second call while one is outstanding does nothing. The
        // flag is cleared by the load, a timeout, a cancel or the completion of the requests.
        if (fstopping || tablerequestbusy)
            return;
        // Zero matches no reply, so an answer to an earlier request is dropped until the new
        // number is known.
        tableresponseid = 0;
        const QString pacdata = addxmltag(addxmltag(QString(), QStringLiteral("PFN"), QStringLiteral("SA")),
                                          QStringLiteral("DBtype"), QStringLiteral("0"));
        // The message kind comes first, then DATAID, then PACDATA, which wraps the PFN and DBtype
        // tags built above.
        QString msg = addxmltag(packmsgid(ccgetdbtable), QStringLiteral("DATAID"), QStringLiteral("SITEADMIN"));
        msg = addxmltag(msg, QStringLiteral("PACDATA"), pacdata);
        if (!requestcomms)
            return;
        // The reply may come back before the send returns: its handler waits
        // for the request number to be kept.
        std::lock_guard g(requestlock());
        // A failed send leaves the number at 0 and the busy flag off, so the next call can try
        // again.
        if (!requestcomms->sendmessage(msg, true, std::uint32_t(requesttimeoutms), false, 0))
            return;
        // Still under the lock. Without it, a fast reply would find 0 as the expected number and
        // be thrown away.
        tableresponseid = requestcomms->ResponseNo();
        tablerequestbusy = true;
        mainspinner->setactive(true);
    } catch (const std::exception& e) {
        fault(QStringLiteral("triggerdbrequest"), &e);
    }
}

// Runs fn on the application's thread. The call is queued even when made from that thread, so fn
// runs after the current handler has returned and the caller must not count on its effect.
void Tsiteadminframe::onmainthread(std::function<void()> fn)
{
    if (fstopping)
        return;
    // The call is posted to the application object, not the frame, so it may come up after the
    // frame is gone. The frame is tested again in the thread that runs fn, just before fn uses it.
    QPointer<Tsiteadminframe> self(this);
    QMetaObject::invokeMethod(
        qApp, [self, fn = std::move(fn)] {
            if (self && !self->fstopping)
                fn();
        },
        Qt::QueuedConnection);
}

// Ends an open busy window, with mrOk when ok and by terminate() otherwise; without a window
// nothing happens. The channel's procedures may run in another thread, so the window is looked at
// inside the posted call.
void Tsiteadminframe::endbusy(bool ok)
{
    onmainthread([this, ok] {
        if (!fbusywindow)
            return;
        if (ok)
            fbusywindow->setmodalresult(mrOk);
        else
            fbusywindow->terminate();
    });
}

void Tsiteadminframe::processrequestmessage(const QString& reply)
{
    try {
        vo::debuglog::value(QStringLiteral("processrequestmessage"), ex_changeextchar(reply));
        std::uint32_t kind = 0;
        // The first two characters carry the kind, and the body begins after them. A reply that is
        // shorter or has no readable kind is logged and dropped.
        if (!trymsgid(reply, kind) || reply.size() < 2) {
            vo::debuglog::error(QStringLiteral("Tsiteadminframe.processrequestmessage"),
                                QStringLiteral("reply without a reply kind ignored"));
            return;
        }
        QString body = reply.mid(2);
        // Stays empty when the tag is missing, is no number or exceeds 16 bits, and an empty
        // number matches no request. Narrowing without the test would turn 70000 into 4464, which
        // might be the number of a real request.
        std::optional<std::uint16_t> rno;
        if (xmltagexists(body, QStringLiteral("rno"))) {
            bool numeric = false;
            const uint n = getxmltag(body, QStringLiteral("rno")).trimmed().toUInt(&numeric);
            if (numeric && n <= 0xFFFF)
                rno = std::uint16_t(n);
            // The tag is taken out so that the body passed on, be it a text to show, a download or
            // a command, holds just its own content.
            body = deletexmltag(body, QStringLiteral("rno"));
        }
        switch (kind) {
        case crerror:
            syncexecute([](QObject* s) { if (datasystem) datasystem->threadeddisplayinfo(s); }, nullptr, body);
            break;
        case crmsgdialog:
            vo::debuglog::message(QStringLiteral("*** Test Message [") + body + QStringLiteral("]"));
            syncexecute([](QObject* s) { if (datasystem) datasystem->threadeddisplaydialog(s); }, nullptr, body);
            break;
        case crgetdbresult: {
            // Waits here while triggerdbrequest is between its send and keeping the number.
            std::lock_guard g(requestlock());
            const std::uint16_t expected = tableresponseid;
            // Zero means that no table request is open. A match does not clear the number, so
            // several replies to the same request are each accepted and queued.
            if (expected == 0 || !rno || *rno != expected)
                break;
            ++packagereplies;
            // The download runs on the worker, and the load is posted after it has finished. Jobs
            // run in the order they came, so server SQL that arrives later is applied to the
            // downloaded tables. The body is copied since the reply does not outlive this call.
            queuework([this, body] {
                if (datasystem)
                    datasystem->executefiledownload(body);
                onmainthread([this] { populateaftertableloaded(); });
            });
            break;
        }
        case crexesql: runserversql(body); break;
        case crcmdok: endbusy(true); break;
        case crnewrecorddata:
            // The record data and its flag are set before the window is given its result, so code
            // that waits on the window finds them there.
            onmainthread([this, body] {
                newrecordinfo = body;
                fnewrecordreceived = true;
                if (fbusywindow)
                    fbusywindow->setmodalresult(mrOk);
            });
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("processrequestmessage"), &e);
    }
}

void Tsiteadminframe::runserversql(const QString& body)
{
    // The same command, with the prefix added, is used both for the check and for the execution,
    // so the two cannot work from different text.
    const QString command = addxmltag(body, QStringLiteral("PREFIX"), QStringLiteral("SA"));
    // The job holds a copy of the command and does not use the frame.
    queuework([command] {
        try {
            if (!datasystem || !datasystem->systemdb)
                return;
            // The bare statement is taken from the command and translated to the database's
            // dialect, because the check has SQLite itself parse it.
            QString statement = Tdatasystem::commandstatement(command);
            QString refused;
            if (!sawritesonlysatables(datasystem->systemdb->fileName(), vo::db::translateDialect(statement),
                                      &refused)) {
                // A refused statement is logged with the tables or reasons found, and the command
                // is not executed.
                logfaults(QStringLiteral("Tsiteadminframe.processrequestmessage : server SQL refused, it writes ")
                          + refused);
                return;
            }
            datasystem->execthreadsqlcmd(command);
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("Tsiteadminframe.processrequestmessage : ") + QString::fromUtf8(e.what()), &e);
        }
    });
}

void Tsiteadminframe::queuework(std::function<void()> job)
{
    std::lock_guard g(fworklock);
    // Once the destructor has set the stop flag, new jobs are dropped; jobs queued before that
    // still run.
    if (fworkstop)
        return;
    fwork.push_back(std::move(job));
    // The thread is started with the first job. This happens under the lock, so two callers cannot
    // both start one.
    if (!fworker.joinable())
        fworker = std::thread([this] { workerloop(); });
    fworkwake.notify_one();
}

void Tsiteadminframe::workerloop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock l(fworklock);
            // The condition is tested before sleeping, so a job queued before the thread got here
            // is not missed, and a wake-up without cause goes back to waiting.
            fworkwake.wait(l, [this] { return fworkstop || !fwork.empty(); });
            // Empty after the wait means that stop was asked. With three jobs left at that moment,
            // the loop runs the three and then returns.
            if (fwork.empty())
                return;
            // The job is moved out and the lock released before it runs, so a long download does
            // not block callers of queuework.
            job = std::move(fwork.front());
            fwork.pop_front();
        }
        // An exception that left the thread's function would end the program; here it costs one
        // job, and the loop goes on.
        try {
            job();
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("Tsiteadminframe.worker : ") + QString::fromUtf8(e.what()), &e);
        }
    }
}

void Tsiteadminframe::requesttimeoutproc(zqClientRequestObject* sender)
{
    try {
        // Any request that times out ends the busy window, whether or not it was the table
        // request.
        endbusy(false);
        const std::uint16_t id = tableresponseid;
        // The table request is recognised by its number; a timeout of another request leaves its
        // busy flag alone. The number itself is not cleared here.
        if (id != 0 && sender && sender->ResponseNo() == id) {
            tablerequestbusy = false;
            onmainthread([this] { finfomessage(QStringLiteral("Table Request has Timed Out")); });
        }
        // A record action that timed out no longer holds the frame's requests.
        onmainthread([this] {
            // Tested when the posted call runs, so the spinner goes on turning if a table request
            // is still out or a new one has started.
            if (!tablerequestbusy)
                mainspinner->setactive(false);
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("requesttimeoutproc"), &e);
    }
}

void Tsiteadminframe::requestcommscancel(zqClientRequestObject*)
{
    try {
        endbusy(false);
        // Flag and number are both cleared: a new table request can be made, and replies to the
        // lost one no longer match.
        tablerequestbusy = false;
        tableresponseid = 0;
        onmainthread([this] {
            finfomessage(QStringLiteral("Request cancelled due to loss of communications with Velmora Platform"));
        });
    } catch (const std::exception& e) {
        fault(QStringLiteral("requestcommscancel"), &e);
    }
}

void Tsiteadminframe::requestscompleted(zqClientRequestObject*)
{
    try {
        // Set as the channel's requests-empty procedure. It ends a busy window that is still open
        // and resets the table request's state as a cancel does, but without a message.
        endbusy(false);
        tablerequestbusy = false;
        tableresponseid = 0;
        onmainthread([this] { mainspinner->setactive(false); });
    } catch (const std::exception& e) {
        fault(QStringLiteral("requestscompleted"), &e);
    }
}

// ---------------------------------------------------------------- table load

void Tsiteadminframe::populateaftertableloaded()
{
    try {
        // Cleared once the download job has finished, so from here a new table request is let
        // through, even before the tree is rebuilt.
        tablerequestbusy = false;
        loadtablestimer->start();
    } catch (const std::exception& e) {
        fault(QStringLiteral("populateaftertableloaded"), &e);
    }
}

void Tsiteadminframe::loadtablestimerTimer()
{
    loadtablestimer->stop();
    try {
        // The look-up query is closed together with the tables, and its tag is cleared below;
        // otherwise openlookup would go on serving rows read before the download.
        for (auto* q : {agenttable.get(), orgtable.get(), usertable.get(), leftq.get()})
            if (q->active())
                q->close();
        treelookuptag.clear();
        vo::debuglog::message(QStringLiteral("Load Tables"));
        // The node records and label queries read these four values, so they are reset first and
        // set again before rebuildtree. A level that does not set one leaves it 0 or empty.
        systemagentid = 0;
        systemagentname.clear();
        systemorgid = 0;
        systemorgname.clear();
        switch (userlevel()) {
        case ulsystem:
            agenttable->open();
            // Records are numbered from 1. The agent named SYSTEM, in any case of letters, gives
            // the id that the top Users label filters on and the Agents label leaves out. If there
            // is none, the id stays 0.
            for (int r = 1; r <= agenttable->recordCount(); ++r) {
                agenttable->setRecNo(r);
                if (textof(agenttable.get(), "descript").compare(QLatin1String("SYSTEM"), Qt::CaseInsensitive) == 0) {
                    systemagentid = idof(agenttable.get(), "agentid");
                    systemagentname = QStringLiteral("SYSTEM");
                    break;
                }
            }
            orgtable->open();
            usertable->open();
            break;
        case ulagent:
            agenttable->open();
            // At agent level the first agent row stands for the operator's own agent; with an
            // empty table the id stays 0.
            if (agenttable->recordCount() > 0) {
                agenttable->setRecNo(1);
                systemagentid = idof(agenttable.get(), "agentid");
                systemagentname = cut50(textof(agenttable.get(), "descript"));
            }
            orgtable->open();
            usertable->open();
            break;
        case ulorg:
            orgtable->open();
            // At organisation level the agent's id comes from the organisation row, since the
            // agents table is not opened; the agent's name stays empty.
            if (orgtable->recordCount() > 0) {
                orgtable->setRecNo(1);
                systemagentid = idof(orgtable.get(), "agentid");
                systemorgid = idof(orgtable.get(), "orgid");
                systemorgname = cut50(textof(orgtable.get(), "descript"));
            }
            usertable->open();
            break;
        default: break;
        }
        // Must follow the opening of the tables: top labels take their first counts from orgtable
        // and usertable.
        rebuildtree();
        if (fonfocusreport)
            fonfocusreport();
    } catch (const std::exception& e) {
        fault(QStringLiteral("populateaftertableloaded"), &e);
    }
}

int Tsiteadminframe::getdbcount(const QString& sql)
{
    return getdbcount(sql, std::nullopt);
}

// The statement must name its count RCNT, and the id, when given, is bound as ?1. A failure is
// logged and counts as 0, so the label then shows no rows.
int Tsiteadminframe::getdbcount(const QString& sql, std::optional<qlonglong> id)
{
    try {
        // countq is shared with dataexists, so each of them closes it before setting new SQL and
        // again when done.
        if (countq->active())
            countq->close();
        countq->setSQL(sql);
        // Removes the id bound for the previous statement, which one without ?1 must not inherit.
        countq->clearParams();
        if (id)
            countq->setParam(1, *id);
        countq->open();
        int n = 0;
        if (countq->recordCount() > 0) {
            countq->first();
            if (const vo::db::Field* f = countq->findField(QStringLiteral("RCNT")))
                n = f->asInteger();
        }
        countq->close();
        return n;
    } catch (const std::exception& e) {
        fault(QStringLiteral("getcount"), &e);
        vo::debuglog::error(QStringLiteral("Tsiteadminframe.getcount : ") + QString::fromUtf8(e.what()));
        // The logged statement shows the id in place of ?1, so it can be run as it stands.
        vo::debuglog::value(QStringLiteral("SQL"), id ? QString(sql).replace(QLatin1String("?1"), QString::number(*id)) : sql);
        if (countq->active())
            countq->close();
        return 0;
    }
}

// Tests whether the statement gives a row, not what the row holds. A count(*) statement gives a
// row even for a count of 0 and would answer true. A failure answers false, like no rows.
bool Tsiteadminframe::dataexists(const QString& sql)
{
    try {
        if (countq->active())
            countq->close();
        countq->setSQL(sql);
        countq->clearParams();
        countq->open();
        const bool found = countq->recordCount() > 0;
        countq->close();
        return found;
    } catch (const std::exception& e) {
        fault(QStringLiteral("dataexists"), &e);
        if (countq->active())
            countq->close();
        return false;
    }
}

std::int8_t Tsiteadminframe::setusericon(int usertype, bool connected, bool blocked, bool external)
{
    // Blocked is decided first and has one set of icons for type 3 and another for the remaining
    // types. Within a set external wins over connected: a connected, external user of type 3 gets
    // 33, not 26.
    if (blocked) {
        if (usertype == 3)
            return external ? 33 : connected ? 26 : 19;
        return external ? 32 : connected ? 25 : 18;
    }
    // Types 1 to 5 lie in three runs of five: 13 to 17 plain, 20 to 24 connected, 27 to 31
    // external. Type 2 gives 14, 21 or 28, and external again wins over connected.
    if (usertype >= 1 && usertype <= 5)
        return std::int8_t(external ? 26 + usertype : connected ? 19 + usertype : 12 + usertype);
    // Type 7 and the types not named differ by connection alone; external has no effect on them.
    if (usertype == 7)
        return connected ? 42 : 43;
    return connected ? 6 : 3;
}

// An unknown type gives -1, the value a fresh node record starts with.
std::int8_t Tsiteadminframe::setprofileicon(int profiletype)
{
    switch (profiletype) {
    case 0: return 11;
    case 1: return 34;
    case 2: return 12;
    default: return -1;
    }
}

// ---------------------------------------------------------------- node records

void Tsiteadminframe::filllabel(tsiteadminnode* node, std::uint8_t kind, std::uint8_t editmode,
                                std::uint8_t editlevel, const QString& text, const QString& countsql,
                                std::optional<qlonglong> countid)
{
    // Fills what makes a node a label and leaves ids and names to the caller. With an empty
    // countsql the child count is left alone too, and the caller sets it if the label is to open.
    tMydata& d = node->data;
    d.dataorigin = kind;
    d.editmode = editmode;
    d.editlevel = editlevel;
    d.description = text;
    d.datanode = false;
    if (!countsql.isEmpty())
        d.storechildcount = getdbcount(countsql, countid);
}

QString Tsiteadminframe::lookupsql(const tsiteadminnode* label, std::optional<qlonglong>& id) const
{
    const tMydata& d = label->data;
    const std::uint8_t ul = userlevel();
    // Emptied first, because a statement without ?1 must come back without an id to bind.
    id.reset();
    // The id goes in as ?1: the labels of one kind share one statement text.
    const auto byid = [&id](qlonglong value, const QString& sql) {
        id = value;
        return sql;
    };
    // Each statement lists the rows under a label. Its conditions have to agree with the count for
    // that label in vtreeInitChildren, since child i is filled from record i + 1 of this result.
    switch (d.dataorigin) {
    case dosystemuser:
        return byid(systemagentid, kusersql + QStringLiteral(" WHERE leveltype=0 and levelid=?1 ORDER BY username"));
    case doagent:
        return byid(systemagentid, QStringLiteral("SELECT * FROM SA_agents WHERE agentid<>?1 ORDER BY descript"));
    case doagentuser:
        // At system level there is a label like this under each agent, so its id is needed. At
        // agent level the one such label is at the top and takes all users of level type 0.
        if (ul == ulsystem)
            return byid(d.id, kusersql + QStringLiteral(" WHERE leveltype=0 and levelid=?1 ORDER BY username"));
        return kusersql + QStringLiteral(" WHERE leveltype=0 ORDER BY username");
    case doorg:
        if (ul == ulsystem)
            return byid(d.id, QStringLiteral("SELECT * FROM SA_organisation WHERE agentid=?1 ORDER BY descript"));
        return QStringLiteral("SELECT * FROM SA_organisation ORDER BY descript");
    case douser:
        // At organisation level the whole user table belongs under this label; at the other levels
        // the label sits under one organisation and filters by its id.
        if (ul == ulorg)
            return kusersql + QStringLiteral(" ORDER BY username");
        return byid(d.id, kusersql + QStringLiteral(" WHERE leveltype=1 and levelid=?1 ORDER BY username"));
    case doorgprofile:
        if (ul == ulorg)
            return QStringLiteral("SELECT * FROM SA_profiles ORDER BY profilename");
        return byid(d.id, QStringLiteral("SELECT * FROM SA_profiles WHERE orgid=?1"));
    default: return QString();
    }
}

// Keeps one query open for the label whose rows are being filled. Filling 5000 children of a label
// opens it once; a child of another label closes it and opens that label's statement.
bool Tsiteadminframe::openlookup(tsiteadminnode* label)
{
    if (leftq->active() && treelookuptag == label->data.sqlid)
        return true;
    if (leftq->active())
        leftq->close();
    // Cleared before the attempt, so a failed open does not leave a tag that claims rows for a
    // label.
    treelookuptag.clear();
    std::optional<qlonglong> id;
    const QString sql = lookupsql(label, id);
    if (sql.isEmpty())
        return false;
    ++lookupopens;
    leftq->clearParams();
    if (id)
        leftq->setParam(1, *id);
    if (!opensqlquery(leftq.get(), sql,
                      [this](const QString& t, const std::exception* e) { fault(QStringLiteral("opensql"), e, t); }))
        return false;
    treelookuptag = label->data.sqlid;
    return true;
}

void Tsiteadminframe::filldata(tsiteadminnode* node)
{
    // The parent label must have been initialised, as kind, ids and key come from it;
    // vtreeInitNode sees to that before the call.
    tsiteadminnode* label = node->parent;
    const tMydata& p = label->data;
    tMydata& d = node->data;
    const std::uint8_t ul = userlevel();
    d.datanode = true;
    // What the label knows is inherited first. If the row cannot be read, the node still has its
    // kind, edit mode and owner ids, but an empty description.
    d.dataorigin = p.dataorigin;
    d.editlevel = p.editlevel;
    d.agentid = p.agentid;
    d.agentname = p.agentname;
    d.orgid = p.orgid;
    d.orgname = p.orgname;
    d.mapids = p.mapids;
    switch (p.dataorigin) {
    case doagent: d.editmode = emagentfull; break;
    case doorg: d.editmode = emorgfull; break;
    case doorgprofile: d.editmode = emprofilefull; break;
    default: d.editmode = emuserfull; break;
    }
    // Child 0 is record 1. The node's place must therefore still follow the query's order when it
    // is filled. A row that has gone since the count ends the fill here.
    if (!openlookup(label) || !leftq->setRecNo(node->index() + 1))
        return;
    const vo::db::Query* q = leftq.get();
    switch (p.dataorigin) {
    case doagent:
        d.id = d.agentid = idof(q, "agentid");
        d.description = cut50(textof(q, "descript"));
        d.agentname = d.description;
        // An agent stands above organisations, so nothing of an organisation is passed on to the
        // labels below it.
        d.orgid = 0;
        d.orgname.clear();
        d.mapids.clear();
        d.imageindex = numberof(q, "blocked") != 0 ? 35 : 1;
        // Any value from 1 up lets buildchildren go on; the number of labels, two for agents and
        // for organisations, comes from vtreeInitChildren.
        d.storechildcount = 2;
        break;
    case doorg:
        d.id = d.orgid = idof(q, "orgid");
        d.description = cut50(textof(q, "descript"));
        d.orgname = d.description;
        d.mapids = textof(q, "mapids");
        // At system level the agent is taken from the row itself; at the other levels the value
        // inherited from the label stays.
        if (ul == ulsystem)
            d.agentid = idof(q, "agentid");
        d.imageindex = numberof(q, "blocked") != 0 ? 36 : 2;
        d.storechildcount = 1;
        break;
    case doorgprofile:
        d.id = idof(q, "profileid");
        d.description = cut50(textof(q, "profilename"));
        d.profiletype = std::uint8_t(numberof(q, "profiletype"));
        d.nodeinfo = textof(q, "profiledata");
        d.mapids = textof(q, "mapids");
        d.imageindex = setprofileicon(int(numberof(q, "profiletype")));
        break;
    default: { // the user kinds
        d.id = idof(q, "userid");
        d.description = cut50(textof(q, "username"));
        const qlonglong type = numberof(q, "usertype");
        // For users profiletype holds the user type, cut to 8 bits; the icon below is chosen from
        // the uncut number.
        d.profiletype = std::uint8_t(type);
        d.externaluser = externalof(textof(q, "externallink"));
        if (p.dataorigin == doagentuser && ul == ulsystem)
            d.agentid = idof(q, "levelid");
        const QVariant dev = cellof(q, "devuser");
        // The join gives either the user's own id or null in devuser. The test against 0 is needed
        // because idof gives 0 for an unusable value, and two of those would compare equal.
        const bool connected = !dev.isNull() && idof(q, "devuser") == d.id && d.id != 0;
        d.imageindex = setusericon(int(type), connected, numberof(q, "blocked") > 0, d.externaluser);
        break;
    }
    }
}

void Tsiteadminframe::vtreeInitNode(tsiteadminnode* node)
{
    const int level = node->level();
    try {
        // Starts from a fresh record, so nothing from an earlier initialisation survives, child
        // count included.
        tMydata d;
        d.editmode = emnothing;
        d.dataorigin = dolabel;
        d.imageindex = -1;
        node->data = d;
        const std::uint8_t ul = userlevel();
        const int idx = node->index();
        tsiteadminnode* parent = node->parent;
        tMydata& n = node->data;
        if (!parent) {
            // Both labels exist at the three known levels; another level sets the count to 0
            // below, and the root stays without children.
            n.storechildcount = 2;
            switch (ul) {
            case ulsystem:
                n.dataorigin = dosystem;
                n.editlevel = ulsystem;
                n.description = QStringLiteral("System");
                // The system root carries the SYSTEM agent's id, which the table load found; the
                // other two roots carry the ids of the logon.
                n.id = n.agentid = systemagentid;
                n.agentname = systemagentname;
                break;
            case ulagent:
                n.dataorigin = dosystemagent;
                n.editlevel = ulagent;
                n.description = cut50(logonorgname());
                n.imageindex = 6;
                n.id = n.agentid = logonagentid();
                n.agentname = n.orgname = logonorgname();
                n.orgid = logonorgid();
                break;
            case ulorg:
                n.dataorigin = dosystemorg;
                n.editlevel = ulorg;
                n.description = cut50(logonorgname());
                n.imageindex = 20;
                n.id = n.orgid = logonorgid();
                n.agentid = logonagentid();
                n.orgname = logonorgname();
                break;
            default: n.storechildcount = 0; break;
            }
        } else if (!parent->parent) {
            // The two labels under the root.
            n.sqlid = QString::number(idx);
            // These ids are marks, not database keys: the queries of the top labels use the system
            // agent's id or no id at all.
            n.id = idx == 1 && (ul == ulsystem || ul == ulagent) ? 1 : 0;
            n.agentid = systemagentid;
            if (ul == ulsystem) {
                if (idx == 0)
                    filllabel(node, dosystemuser, emuseradd, ulsystem, QStringLiteral("Users"),
                              QStringLiteral("SELECT count(*) AS RCNT FROM SA_user WHERE leveltype=0 and levelid=?1"), systemagentid);
                else
                    filllabel(node, doagent, emagentadd, ulsystem, QStringLiteral("Agents"),
                              QStringLiteral("SELECT count(*) AS RCNT FROM SA_agents WHERE agentid<>?1"), systemagentid);
            } else if (ul == ulagent) {
                n.agentname = systemagentname;
                if (idx == 0)
                    filllabel(node, doagentuser, emuseradd, ulagent, QStringLiteral("Users"),
                              QStringLiteral("SELECT count(*) AS RCNT FROM SA_user WHERE leveltype=0"));
                else {
                    filllabel(node, doorg, emorgadd, ulagent, QStringLiteral("Organisations"), QString());
                    // Taken from the table already open, to decide whether the label can open. The
                    // rows are counted again when its children are built.
                    n.storechildcount = orgtable->active() ? orgtable->recordCount() : 0;
                }
            } else {
                n.agentname = systemagentname;
                n.orgid = systemorgid;
                n.orgname = systemorgname;
                if (idx == 0) {
                    filllabel(node, douser, emuseradd, ulorg, QStringLiteral("Users"), QString());
                    // A first count from the open table, as for the organisations; a table that is
                    // not open gives 0 and a label without children.
                    n.storechildcount = usertable->active() ? usertable->recordCount() : 0;
                } else
                    filllabel(node, doorgprofile, emprofileadd, ulorg, QStringLiteral("Visual Profiles"),
                              QStringLiteral("SELECT count(*) AS RCNT FROM SA_profiles"));
            }
        } else if (parent->data.datanode) {
            // The two labels under an agent or an organisation.
            ensureinit(parent);
            const tMydata& p = parent->data;
            // The label takes over the id of its agent or organisation, which its count and
            // look-up statements then bind as ?1.
            n.id = p.id;
            n.agentid = p.agentid;
            n.agentname = p.agentname;
            if (p.dataorigin == doorg) {
                n.orgid = p.orgid;
                n.orgname = p.orgname;
                n.mapids = p.mapids;
                // The key grows by one digit at system level and by four hex digits at agent
                // level: Users under the fourth organisation is "1000210003" + "0" in the first
                // case and "10003" + "0000" in the second.
                n.sqlid = keyof(p.sqlid + (ul == ulagent ? QStringLiteral("%1").arg(idx, 4, 16, QLatin1Char('0')).toUpper()
                                                         : QString::number(idx)));
                if (idx == 0)
                    filllabel(node, douser, emuseradd, ulorg, QStringLiteral("Users"),
                              QStringLiteral("SELECT count(*) AS RCNT FROM SA_user WHERE leveltype=1 AND levelid=?1"), p.id);
                else
                    filllabel(node, doorgprofile, emprofileadd, ulorg, QStringLiteral("Visual Profiles"),
                              QStringLiteral("SELECT count(*) AS RCNT FROM SA_profiles WHERE orgid=?1"), p.id);
            } else {
                n.sqlid = keyof(p.sqlid + QString::number(idx));
                if (idx == 0)
                    filllabel(node, doagentuser, emuseradd, ulagent, QStringLiteral("Users"),
                              QStringLiteral("SELECT count(*) AS RCNT FROM SA_user WHERE leveltype=0 AND levelid=?1"), p.id);
                else
                    filllabel(node, doorg, emorgadd, ulagent, QStringLiteral("Organisations"),
                              QStringLiteral("SELECT count(*) AS RCNT FROM SA_ORGANISATION WHERE agentid=?1"), p.id);
            }
        } else {
            ensureinit(parent);
            // The label's key plus the place in four upper-case hex digits: child 27 of label "1"
            // gets "1001B".
            n.sqlid = keyof(parent->data.sqlid + QStringLiteral("%1").arg(idx, 4, 16, QLatin1Char('0')).toUpper());
            filldata(node);
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("vtreeInitNode [") + QString::number(level) + QStringLiteral("]"), &e);
    }
    // Set after a fault as well, so a record that cannot be filled is not tried again, and logged
    // again, on each access.
    node->initialised = true;
}

// Answers how many children a node has now. Root, agents and organisations have their two labels;
// users and profiles have none; a label asks the database.
int Tsiteadminframe::vtreeInitChildren(tsiteadminnode* node)
{
    try {
        ensureinit(node);
        const tMydata& d = node->data;
        if (!node->parent)
            return d.storechildcount > 0 ? 2 : 0;
        if (d.datanode)
            return d.dataorigin == doagent || d.dataorigin == doorg ? 2 : 0;
        // A label: its rows now.
        const std::uint8_t ul = userlevel();
        // Tells a top label, whose local table is counted whole at agent and organisation level,
        // from a label of the same kind under an agent or organisation, which filters by id.
        const bool top = !node->parent->parent;
        switch (d.dataorigin) {
        case dosystemuser:
            return getdbcount(QStringLiteral("SELECT count(*) AS RCNT FROM SA_user WHERE leveltype=0 and levelid=?1"), systemagentid);
        case doagent:
            return getdbcount(QStringLiteral("SELECT count(*) AS RCNT FROM SA_agents WHERE agentid<>?1"), systemagentid);
        case doagentuser:
            if (ul == ulagent && top)
                return getdbcount(QStringLiteral("SELECT count(*) AS RCNT FROM SA_user WHERE leveltype=0"));
            return getdbcount(QStringLiteral("SELECT count(*) AS RCNT FROM SA_user WHERE leveltype=0 AND levelid=?1"), d.id);
        case doorg:
            if (ul == ulagent && top)
                return getdbcount(QStringLiteral("SELECT count(*) AS RCNT FROM SA_organisation"));
            return getdbcount(QStringLiteral("SELECT count(*) AS RCNT FROM SA_ORGANISATION WHERE agentid=?1"), d.id);
        case douser:
            if (ul == ulorg && top)
                return getdbcount(QStringLiteral("SELECT count(*) AS RCNT FROM SA_user"));
            return getdbcount(QStringLiteral("SELECT count(*) AS RCNT FROM SA_user WHERE leveltype=1 AND levelid=?1"), d.id);
        case doorgprofile:
            if (ul == ulorg && top)
                return getdbcount(QStringLiteral("SELECT count(*) AS RCNT FROM SA_profiles"));
            return getdbcount(QStringLiteral("SELECT count(*) AS RCNT FROM SA_profiles WHERE orgid=?1"), d.id);
        default: return 0;
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("vtreeInitChildren [") + QString::number(node->level()) + QStringLiteral("]"), &e);
        return 0;
    }
}

// Lets callers fill a node on first use; null and nodes already filled pass through.
void Tsiteadminframe::ensureinit(tsiteadminnode* node)
{
    if (node && !node->initialised)
        vtreeInitNode(node);
}

void Tsiteadminframe::buildchildren(tsiteadminnode* node)
{
    // Children are made once per node; later calls return at once.
    if (!node || node->childrenbuilt)
        return;
    ensureinit(node);
    // A label whose first count was 0 is not counted again. Otherwise the count is taken now and
    // may differ from the first.
    const int count = node->data.storechildcount >= 1 ? vtreeInitChildren(node) : 0;
    // Set before the model is told of the rows, so a call that comes back here during the notice
    // does not build them twice.
    node->childrenbuilt = true;
    node->data.hasbeensorted = false;
    if (count <= 0) {
        node->data.storechildcount = 0;
        if (vtree)
            model->changed(node);
        return;
    }
    // The model must hear of the rows before they are added and again afterwards; the last row is
    // inclusive, so five children are 0 to 4.
    model->beginrows(node, 0, count - 1, true);
    node->children.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // The children hold nothing but their parent. vtreeInitNode fills each one when it is
        // first needed, so opening a long list does not read every row.
        auto c = std::make_unique<tsiteadminnode>();
        c->parent = node;
        node->children.push_back(std::move(c));
    }
    model->endrows(true);
}

// ---------------------------------------------------------------- guarded server SQL

namespace {

// Collects, for one prepared statement, what the authorizer turned down and why.
struct awritecheck
{
    QStringList refused;
};

// SQLite calls this while it prepares a statement, once for each action the statement would take.
// SQLITE_DENY makes the prepare fail.
int writeauthorizer(void* data, int action, const char* a, const char*, const char*, const char*)
{
    auto* check = static_cast<awritecheck*>(data);
    const char* table = nullptr;
    switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_TABLE:
    case SQLITE_DROP_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    // For ALTER TABLE SQLite passes the database name first, not the table, so no name is taken
    // and the statement is refused below as an unnamed table.
    case SQLITE_ALTER_TABLE: table = action == SQLITE_ALTER_TABLE ? nullptr : a; break;
    case SQLITE_CREATE_INDEX:
    case SQLITE_DROP_INDEX:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_VIEW:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_PRAGMA:
        // These are turned down whatever name they carry, so an index on an SA_ table is refused
        // too.
        check->refused << QStringLiteral("(schema change)");
        return SQLITE_DENY;
    default: return SQLITE_OK;
    }
    if (action == SQLITE_ALTER_TABLE)
        table = nullptr;
    const QString name = table ? QString::fromUtf8(table) : QString();
    // The engine's own bookkeeping tables are written by the engine.
    if (name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
        return SQLITE_OK;
    // Letter case does not matter and something must follow the prefix: "sa_user" passes, while
    // "SA_" and "SALES" are refused.
    if (!name.startsWith(QLatin1String("SA_"), Qt::CaseInsensitive) || name.size() <= 3) {
        check->refused << (name.isEmpty() ? QStringLiteral("(unnamed table)") : name);
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

} // namespace

// Prepares the statement to learn what it would write and does not step it, so nothing is
// executed. The tables must exist in the file, or the prepare fails and the statement is refused.
bool sawritesonlysatables(const QString& dbfile, const QString& statement, QString* refused)
{
    sqlite3* db = nullptr;
    // SQLite can hand back a handle even when the open fails, and that handle has to be closed
    // too.
    if (sqlite3_open_v2(dbfile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        if (db)
            sqlite3_close(db);
        if (refused)
            *refused = QStringLiteral("(database not readable)");
        return false;
    }
    awritecheck check;
    // Set before the prepare, which is when SQLite asks. The check object lives on this stack and
    // the connection is closed before it goes.
    sqlite3_set_authorizer(db, &writeauthorizer, &check);
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = statement.toUtf8();
    // Will point into sql just behind the first statement, so sql must stay alive. "DELETE FROM
    // SA_user; " leaves blanks and passes; any other text after the semicolon, even a comment,
    // counts as a second statement.
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, &tail);
    // Empty or comment-only text prepares without an error but gives no statement, and is refused
    // by the test of stmt.
    bool ok = rc == SQLITE_OK && stmt && check.refused.isEmpty();
    // One statement only.
    if (ok && tail && !QByteArray(tail).trimmed().isEmpty()) {
        ok = false;
        check.refused << QStringLiteral("(a second statement)");
    }
    // Nothing was noted by the authorizer, so SQLite's own message gives the reason, such as a
    // syntax error. It has to be read before the close.
    if (!ok && check.refused.isEmpty())
        check.refused << QString::fromUtf8(sqlite3_errmsg(db));
    // The statement goes first, since a connection with an open statement does not close;
    // finalizing null does nothing.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (refused)
        *refused = check.refused.join(QStringLiteral(", "));
    return ok;
}

// ---------------------------------------------------------------- registration

void registersiteadminframe()
{
    registershellpanel(spksiteadmin, [](QWidget* owner) -> std::unique_ptr<ashellpanel> {
        // The frame has both a Qt parent and an owning pointer. The pointer has to go first: the
        // frame then leaves its parent's list, whereas a parent destroyed earlier would delete the
        // frame under the pointer.
        auto* frame = new Tsiteadminframe(owner);
        return std::unique_ptr<ashellpanel>(frame);
    });
}
