/*
 * Shows stored video requests as a tree of organisations, assets, local days and requests for a
 * chosen span of time. A change of level or date restarts a one-second timer, which sends the
 * request; the reply fills a table belonging to this panel, and tablesloaded then queries it and
 * rebuilds the tree. Nodes are bare row numbers until the view asks about them, when initnode
 * reads their row and initchildren makes the level below. The reference date is kept in GMT and
 * turned into local time for labels, spans and day grouping. Every late callback checks fstopping
 * before it touches the frame.
 */
#include "video/recorded/videolistfrme.h"

#include "data/datafiles.h"
#include "data/datafiles_tables.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/options.h"
#include "data/smsformrequest.h"
#include "data/systemnotify.h"
#include "foundation/Calendarselectfrme.h"
#include "foundation/flyingcontainer.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_xml.h"
#include "foundation/uniqueid.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "shell/appfrm.h"
#include "tracking/assetvideobuttons.h"
#include "foundation/imagelist.h"
#include "video/recorded/videopickfrme.h"

#include <utility>
#include <QDate>
#include <QDockWidget>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>

namespace vo::videolist {

namespace {

// One millisecond as a fraction of a day, since TDateTime counts in days. Spans include their end,
// so a closed day, week or month ends this much before the next one starts.
constexpr double kvlmsecond = 1.0 / 86400000.0;

// Gives midnight on the Monday of b's week. Qt numbers Monday as 1, so a Thursday (4) moves by 1 -
// 4 = -3 days and a Monday stays where it is.
TDateTime vlweekstart(TDateTime b)
{
    const QDate d = DateOf(b);
    return EncodeDateTime(d.addDays(1 - d.dayOfWeek()), QTime(0, 0));
}

TDateTime vlmonthstart(TDateTime b)
{
    const QDate d = DateOf(b);
    return EncodeDateTime(QDate(d.year(), d.month(), 1), QTime(0, 0));
}

// The whole part of a TDateTime is the day and the fraction the time, so floor gives midnight:
// 45000.75 becomes 45000.0.
TDateTime vldaystart(TDateTime b)
{
    return std::floor(b);
}

// True once the week holding b has ended. With a week starting on Monday at 00:00, the following
// Monday at 00:00 gives exactly 7.0 and already counts as past; a current or later week gives
// less.
bool vlpastweek(TDateTime b, TDateTime now)
{
    return now - vlweekstart(b) >= 7.0;
}

QString vldaytext(TDateTime b)
{
    return QLocale::c().toString(DateOf(b), QStringLiteral("ddd dd MMM yyyy"));
}

} // namespace

// Turns a date type and a local reference time into the local start and end to ask for. Both b and
// now must be local, because the day, week and month borders are taken from them as they stand.
aspan spanof(std::uint8_t datetype, TDateTime b, TDateTime now)
{
    switch (datetype) {
    case vldstday:
        return {vldaystart(b), vldaystart(b) + 1.0 - kvlmsecond};
    case vldstweek:
        // A finished week runs from Monday to Sunday. The current one is replaced by a rolling
        // span from midnight seven days ago up to now, so at Wednesday 15:00 it starts on the
        // previous Wednesday at 00:00.
        if (vlpastweek(b, now))
            return {vlweekstart(b), vlweekstart(b) + 7.0 - kvlmsecond};
        return {vldaystart(now - 7.0), now};
    case vldstmonth: {
        const TDateTime first = vlmonthstart(b);
        // Stepping to the first of the next month and back one millisecond avoids needing the
        // month's length: any day in February ends just before 1 March, leap year or not.
        const QDate d = DateOf(first).addMonths(1);
        return {first, EncodeDateTime(d, QTime(0, 0)) - kvlmsecond};
    }
    default:
        return {now - 1.0, now};
    }
}

// Must choose its cases as spanof does, above all the past week against the last seven days, or
// the label would name another span than the one requested. The value of now matters only for the
// week type.
QString spanlabel(std::uint8_t datetype, TDateTime b, TDateTime now)
{
    switch (datetype) {
    case vldst24hr:
        return QStringLiteral("Last 24 Hrs");
    case vldstday:
        return vldaytext(b);
    case vldstweek:
        return vlpastweek(b, now) ? QStringLiteral("Week (") + vldaytext(vlweekstart(b)) + QLatin1Char(')')
                                  : QStringLiteral("Last 7 Days");
    case vldstmonth: {
        const QDate d = DateOf(b);
        return QLocale::system().monthName(d.month(), QLocale::LongFormat) + QLatin1Char(' ') + QString::number(d.year());
    }
    default:
        return QString();
    }
}

// Moves b one step back or forward and returns whether it moved. Going forward stops at the day,
// week or month that holds now. The type can change even when the result is false, so callers have
// to look at both.
bool scrollspan(std::uint8_t& datetype, TDateTime& b, bool next, TDateTime now)
{
    // A rolling 24 hours has no neighbour to step to, so it becomes a day first. Going back from
    // now therefore lands on yesterday, while going forward from today changes only the type.
    if (datetype == vldst24hr)
        datetype = vldstday;
    switch (datetype) {
    case vldstday:
        if (next && DateOf(b) >= DateOf(now))
            return false;
        b += next ? 1.0 : -1.0;
        return true;
    case vldstweek:
        // Whole weeks are compared, not days: from Friday of last week, with now a Wednesday, the
        // step is allowed and b lands on this Friday. That is harmless to the span, as spanof uses
        // now for the current week.
        if (next && vlweekstart(b) >= vlweekstart(now))
            return false;
        b += next ? 7.0 : -7.0;
        return true;
    case vldstmonth: {
        if (next && vlmonthstart(b) >= vlmonthstart(now))
            return false;
        // addMonths cuts the day to fit the target month, so one month back from 31 March is the
        // last day of February. The next step starts from that shortened day, not from the 31st.
        const QDate d = DateOf(b).addMonths(next ? 1 : -1);
        b = EncodeDateTime(d, TimeOf(b));
        return true;
    }
    default:
        return false;
    }
}

// Builds the SQL that turns a row's GMT day and second of day into a local day number, where g is
// the local offset in seconds. The same offset is applied to every row. At most one day is added
// or taken, so g must stay within a day either way.
QString localdayexpression(std::int32_t g, bool alias)
{
    QString e;
    // With g = 3600, a row at second 84600 (23:30) gives 88200, which reaches 86400 and counts to
    // the next day. With g = -18000, a row at second 7200 (02:00) falls below zero and counts to
    // the day before.
    if (g == 0)
        e = QStringLiteral("reqday");
    else if (g > 0)
        e = QStringLiteral("CASE WHEN reqseconds+%1>=86400 THEN reqday+1 ELSE reqday END").arg(g);
    else
        e = QStringLiteral("CASE WHEN reqseconds-%1<0 THEN reqday-1 ELSE reqday END").arg(-qint64(g));
    // The alias is for select lists and ORDER BY; conditions take the bare expression.
    return alias ? e + QStringLiteral(" AS localday") : e;
}

// Packs the values in the given order and sends them through the table manager. The spinner starts
// only after a successful send; on failure the manager's own message is shown if it has one,
// otherwise a general text.
bool sendstoredvideorequest(agenerictablemanager& manager, Tsmallspinner* spinner, const QStringList& values,
                            const std::function<void(const QString& text)>& showerror)
{
    if (manager.sendrequest(buildxmlstr(values, QStringLiteral("rd")))) {
        if (spinner)
            spinner->setactive(true);
        return true;
    }
    const QString error = manager.errormsg();
    showerror(error.isEmpty() ? QStringLiteral("Error : Unable to Request Stored Videos")
                              : QStringLiteral("Error : ") + error);
    return false;
}

// Sorts a reply into an error text to show or a message for the shared request handling. The
// stopping flag is captured by reference, so it must live as long as form; Qt drops the queued
// call if form is destroyed first.
void storedvideoreply(QObject* form, const std::atomic<bool>& stopping, const aformrequestends& ends,
                      const QString& reply, std::function<void(const QString& text)> showerror)
{
    const asmsreply r = splitsmsreply(reply);
    if (r.id == crerror || r.id == crmsgdialog) {
        const QString text = r.body;
        // Queued so that the message is shown from the form's own event loop and not from inside
        // the reply handler. The flag is read again there, since the form may have begun to close
        // in between.
        QMetaObject::invokeMethod(form, [&stopping, showerror = std::move(showerror), text] {
            if (!stopping)
                showerror(text);
        }, Qt::QueuedConnection);
    } else {
        ends.commonreply(r, reply);
    }
}

} // namespace vo::videolist

using svldata = vo::videolist::tMydata;

// ---------------------------------------------------------------- model

tvideolistmodel::tvideolistmodel(Tvideolistframe* frame) : QAbstractItemModel(frame), fframe(frame) {}

// Each index carries its node's address, so an index is good only while that node exists. Nodes
// may therefore be freed only inside a model reset or once the view is gone. The invalid index
// gives null and stands for the invisible root.
tvideolistnode* tvideolistmodel::nodeof(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<tvideolistnode*>(index.internalPointer()) : nullptr;
}

// Relies on node->row being the node's position in its parent's list or in roots; code that adds
// or removes nodes has to keep it so.
QModelIndex tvideolistmodel::indexof(const tvideolistnode* node) const
{
    return node ? createIndex(node->row, 0, const_cast<tvideolistnode*>(node)) : QModelIndex();
}

QModelIndex tvideolistmodel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const auto& list = parent.isValid() ? nodeof(parent)->children : fframe->roots;
    if (row >= int(list.size()))
        return {};
    return createIndex(row, 0, list[std::size_t(row)].get());
}

// Top-level nodes have no parent node, which gives the invalid index that Qt expects for them.
QModelIndex tvideolistmodel::parent(const QModelIndex& child) const
{
    const tvideolistnode* n = nodeof(child);
    return n && n->parent ? indexof(n->parent) : QModelIndex();
}

// Reports only the nodes already made, which may be fewer than the stored child count. The view
// learns of the rest through canFetchMore and fetchMore.
int tvideolistmodel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(fframe->roots.size());
    if (parent.column() != 0)
        return 0;
    return int(nodeof(parent)->children.size());
}

int tvideolistmodel::columnCount(const QModelIndex&) const
{
    return 1;
}

// Reads the node's row if that has not happened yet, so that the expander can be drawn from the
// counted children before any child node exists.
bool tvideolistmodel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !fframe->roots.empty();
    tvideolistnode* n = nodeof(parent);
    fframe->initnode(n);
    return n->data.storechildcount >= 1;
}

bool tvideolistmodel::canFetchMore(const QModelIndex& parent) const
{
    tvideolistnode* n = nodeof(parent);
    if (!n)
        return false;
    fframe->initnode(n);
    return !n->childrenmade && n->data.storechildcount >= 1;
}

// Makes the child nodes when the view first needs them. A second call does nothing, because
// initchildren sets childrenmade even when it finds no rows.
void tvideolistmodel::fetchMore(const QModelIndex& parent)
{
    tvideolistnode* n = nodeof(parent);
    if (!n || n->childrenmade)
        return;
    const int before = int(n->children.size());
    fframe->initchildren(n);
    const int after = int(n->children.size());
    if (after > before) {
        // The children are counted and made first, then announced in one step.
        std::vector<std::unique_ptr<tvideolistnode>> made;
        // Qt requires rowCount to give the old number until beginInsertRows has been called. The
        // finished children are set aside for that moment, so the view sees 0 rows before and all
        // of them after.
        made.swap(n->children);
        beginInsertRows(parent, 0, after - 1);
        n->children.swap(made);
        endInsertRows();
    }
}

QVariant tvideolistmodel::data(const QModelIndex& index, int role) const
{
    tvideolistnode* n = nodeof(index);
    if (!n)
        return {};
    // The view asks for data only as rows are needed, which is what makes the table be read
    // lazily.
    fframe->initnode(n);
    switch (role) {
    case Qt::DisplayRole:
        return n->data.description;
    case Qt::FontRole:
        if (n->data.dataorigin == vldoday) {
            QFont f = fframe->font();
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::DecorationRole: {
        // Organisations and requests carry an image of the data module's list; other levels none.
        const int image = n->data.dataorigin == vldoorg ? 2 : n->data.dataorigin == vldovideoreq ? 46 : -1;
        if (image < 0 || !datasystem || !datasystem->pnglistimages)
            return {};
        return datasystem->pnglistimages->icon(image);
    }
    default:
        return {};
    }
}

// ---------------------------------------------------------------- frame

Tvideolistframe::Tvideolistframe(QWidget* owner, TClientCommsEngine* engine, vo::db::Database* db)
    : QWidget(owner), fdb(db ? db : (datasystem ? datasystem->systemdb : nullptr)), fbusy(std::make_unique<asmsbusywait>())
{
    // The order of the set-up matters: setdatetype works on the controls and the timer, and reads
    // rrequestdate and the clock functions for its label, so all of these must be in place before
    // it is called.
    setObjectName(QStringLiteral("videolistframe"));
    makecontrols();
    fgmtnow = [] { return GMTNow(); };
    fgmtseconds = [] { return getGMTseconds(); };
    fuserlevel = [] { return options().userlevel; };
    fshowerror = [this](const QString& text) { showmsgwindow(this, ncterror, text, {}); };
    datedisplay->clear();
    rrequestlevel = vrlunknown;
    rrequestlevelid = 0;
    rrequestdate = date2int(GMTNow());
    setdatetype(vldst24hr);
    // Names the table after this panel's identity in eight hex digits; an identity of 26 gives
    // SVL0000001A. The prefix is also handed to the video picker so that it reads the same table.
    ftableprefix = QStringLiteral("SVL%1").arg(getpanelidentity(), 8, 16, QLatin1Char('0')).toUpper();
    try {
        // Receives the address of the tablemanager pointer, not its value, because the manager
        // itself is created further down, on top of the request object.
        fends = makeformrequestends(this, fbusy.get(), &tablemanager, &fstopping, mainspinner,
                                    [this](const QString& text) { writerrormessage(text); },
                                    QStringLiteral("Stored Video Request has Timed Out"));
        if (engine) {
            asmsformhandlers h = fends->handlers([this](const QString& r) { processrequestmessage(r); });
            // A refresh asked while the table request was still open is made
            // once the request has ended, or the new rows would never come.
            h.requestscompleted = [this, done = std::move(h.requestscompleted)] {
                if (done)
                    done();
                // Queued so that it runs after done has returned and the request is closed. The
                // exchange clears the flag as it reads it, so however many refreshes were asked
                // for in the meantime, one request follows.
                QMetaObject::invokeMethod(this, [this] {
                    if (fstopping || !std::exchange(frefreshpending, false))
                        return;
                    // Keeps the present nodes, so the tree holds its expanded rows and focus
                    // through this refresh.
                    nocleartableflag = true;
                    triggerdatarequest();
                }, Qt::QueuedConnection);
            };
            requestcomms = std::make_unique<asmsformrequest>(engine, std::move(h));
        }
        tablemanager = makeformtablemanager(requestcomms ? requestcomms->object() : nullptr, tablechannel,
                                            ftableprefix, QStringLiteral("STOREDVIDEOLISTREQUEST"), this,
                                            [this] { populateaftertableloaded(); });
    } catch (const std::exception& e) {
        fault("Create", e);
    }
    try {
        if (fdb) {
            // Separate query objects are needed because readnode counts a node's children through
            // countq while mainq or lookupq is still open on the row being read. Without a
            // database they stay null, and the methods that use them return early.
            mainq = std::make_unique<vo::db::Query>(fdb);
            countq = std::make_unique<vo::db::Query>(fdb);
            lookupq = std::make_unique<vo::db::Query>(fdb);
            cmdq = std::make_unique<vo::db::Query>(fdb);
        }
        if (SystemNotifyEngine)
            SystemNotifyEngine->registernotifyowner(
                this, [this](asystemnotifymsgid id, const QString& data) { systemmessages(int(id), data); },
                notifymsgids({snmidstoredvideoupdate, snmidstoredvideorefresh, snmidstoredvideofullrefresh}),
                snrtstorevideopanel);
    } catch (const std::exception& e) {
        fault("Create", e);
    }
    // Set last: until now setdatevalues has only written the label, and from here on it also
    // starts the request timer. It also lets setdatetype ignore a type that is already set.
    fisinitialised = true;
}

Tvideolistframe::~Tvideolistframe()
{
    // Comes before everything else, so that callbacks arriving during the teardown return without
    // touching the frame.
    fstopping = true;
    delayedrequesttimer->stop();
    try {
        if (SystemNotifyEngine)
            SystemNotifyEngine->deregisternotifyowner(this);
        if (requestcomms)
            requestcomms->detach();
        requestcomms.reset();
        tablemanager.reset();
        tablechannel.reset();
    } catch (const std::exception& e) {
        fault("Destroy", e);
    }
    // The view goes before the nodes its model points into.
    delete vtree;
    vtree = nullptr;
}

void Tvideolistframe::fault(const char* method, const std::exception& e) const
{
    logfaults(QStringLiteral("Tvideolistframe.") + QLatin1String(method) + QStringLiteral(" : ") +
                  QString::fromUtf8(e.what()),
              &e);
}

// Builds the widgets, the date type menu, the pop-up container and the request timer. It sends no
// request itself.
void Tvideolistframe::makecontrols()
{
    notifytoppanel = new QWidget(this);
    notifytoppanel->setFixedHeight(8);
    notifytoppanel->setAutoFillBackground(true);
    vtree = new QTreeView(this);
    vtree->setObjectName(QStringLiteral("vtree"));
    vtree->setHeaderHidden(true);
    // Request rows hold two lines of text and the other levels one, so rows cannot share one
    // height.
    vtree->setUniformRowHeights(false);
    vtree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vtree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vtree->setExpandsOnDoubleClick(true);
    model = new tvideolistmodel(this);
    vtree->setModel(model);
    connect(vtree, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) { vtreeDblClick(i); });

    bottompanel = new QWidget(this);
    bottompanel->setFixedHeight(21);
    mainspinner = new Tsmallspinner(bottompanel);
    mainspinner->setToolTip(QStringLiteral("Refresh"));
    // The spinner and the type label are made to act as buttons through eventFilter, which watches
    // for the mouse release.
    mainspinner->installEventFilter(this);
    datedisplay = new QLabel(bottompanel);
    datedisplay->setObjectName(QStringLiteral("datedisplay"));
    const auto button = [this](const char* name, const QString& text, const QString& hint) {
        return makeflatbutton(bottompanel, name, text, hint);
    };
    priordaybtn = button("priordaybtn", QStringLiteral("\u25C2"), QStringLiteral("Previous"));
    selectdaybtn = button("selectdaybtn", QStringLiteral("\u25A6"), QStringLiteral("Select Day"));
    nextdaybtn = button("nextdaybtn", QStringLiteral("\u25B8"), QStringLiteral("Next"));
    datetypepanel = new QLabel(bottompanel);
    datetypepanel->setObjectName(QStringLiteral("datetypepanel"));
    datetypepanel->installEventFilter(this);
    datetypedropbtn = button("datetypedropbtn", QStringLiteral("\u25BE"), QString());
    auto* bar = new QHBoxLayout(bottompanel);
    bar->setContentsMargins(2, 0, 2, 0);
    bar->setSpacing(2);
    bar->addWidget(mainspinner);
    bar->addWidget(datedisplay, 1);
    bar->addWidget(priordaybtn);
    bar->addWidget(selectdaybtn);
    bar->addWidget(nextdaybtn);
    bar->addWidget(datetypepanel);
    bar->addWidget(datetypedropbtn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(notifytoppanel);
    layout->addWidget(vtree, 1);
    layout->addWidget(bottompanel);

    datepopup = new QMenu(this);
    const std::pair<const char*, std::uint8_t> types[] = {
        {"24 Hrs", vldst24hr}, {"Day", vldstday}, {"Week", vldstweek}, {"Month", vldstmonth}};
    for (const auto& [text, type] : types) {
        const std::uint8_t t = type;
        datepopup->addAction(QLatin1String(text), this, [this, t] { datetypemenuclick(t); });
    }
    connect(datetypedropbtn, &QToolButton::clicked, this,
            [this] { datepopup->popup(datetypepanel->mapToGlobal(QPoint(0, datetypepanel->height() + 2))); });
    connect(priordaybtn, &QToolButton::clicked, this, [this] { datescrollbtnclick(false); });
    connect(nextdaybtn, &QToolButton::clicked, this, [this] { datescrollbtnclick(true); });
    connect(selectdaybtn, &QToolButton::clicked, this, [this] { selectdaybtnClick(); });

    dateselectcontainer = new tflyingcontainer(this);
    // Whatever closes the container, the control inside it, calendar or video picker, is released
    // through this one hook.
    dateselectcontainer->fonclose = [this] { dateselectcontainerClose(); };
    delayedrequesttimer = new QTimer(this);
    // Single shot with a one-second wait: each change of date restarts the wait, so five quick
    // clicks on an arrow lead to one request.
    delayedrequesttimer->setSingleShot(true);
    delayedrequesttimer->setInterval(1000);
    connect(delayedrequesttimer, &QTimer::timeout, this, [this] { delayedrequesttimerTimer(); });
}

// Passes the event on after acting on it, so the watched widgets still do their own mouse
// handling.
bool Tvideolistframe::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == mainspinner)
            mainspinnerClick();
        else if (watched == datetypepanel)
            datepopup->popup(datetypepanel->mapToGlobal(QPoint(0, datetypepanel->height() + 2)));
    }
    return QWidget::eventFilter(watched, event);
}

TDateTime Tvideolistframe::localreference() const
{
    return GetLocalTime(int2date(rrequestdate));
}

TDateTime Tvideolistframe::localnow() const
{
    return GetLocalTime(fgmtnow());
}

// Points the panel at a level and, if a type is given, at a date. With vldnotspecified the present
// date and type stay; a date of 0 means now. No request is sent here, it follows when the timer
// runs out.
void Tvideolistframe::openvideolist(std::uint8_t level, std::uint32_t levelid, std::uint32_t orgid,
                                    std::uint8_t datetype, double date)
{
    if (fstopping)
        return;
    try {
        delayedrequesttimer->stop();
        rrequestlevel = level;
        rrequestlevelid = levelid;
        rrequestorgid = orgid;
        if (datetype != vldnotspecified) {
            rrequestdate = date == 0 ? date2int(fgmtnow()) : std::uint32_t(date);
            setdatetype(datetype);
        }
        if (auto* dock = qobject_cast<QDockWidget*>(parentWidget())) {
            dock->show();
            dock->raise();
        }
        // Needed even after setdatetype, which returns early when the type is unchanged and would
        // then leave the new level or date without a request. If both start the timer, the second
        // start only restarts it.
        setdatevalues();
    } catch (const std::exception& e) {
        fault("openvideolist", e);
    }
}

// Changes the date type, its caption and the label. Choosing the type already in use does nothing
// once the frame is set up, so it does not cause a new request.
void Tvideolistframe::setdatetype(std::uint8_t type)
{
    if (fisinitialised && type == rrequestdatetype)
        return;
    delayedrequesttimer->stop();
    rrequestdatetype = type;
    static const char* const captions[] = {"24 Hrs", "Day", "Week", "Month"};
    // The type value is the index into captions, so their order must follow the numeric order of
    // the types; a value of 4 or more gives an empty caption.
    datetypepanel->setText(type < 4 ? QLatin1String(captions[type]) : QString());
    // The last 24 hours always end at the present moment, so there is no day to pick.
    selectdaybtn->setEnabled(type != vldst24hr);
    setdatevalues();
}

// The label changes at once, while the request waits for the timer. Starting a running timer
// begins its wait again.
void Tvideolistframe::setdatevalues()
{
    datedisplay->setText(vo::videolist::spanlabel(rrequestdatetype, localreference(), localnow()));
    if (fisinitialised)
        delayedrequesttimer->start();
}

void Tvideolistframe::datetypemenuclick(std::uint8_t type)
{
    if (!fstopping)
        setdatetype(type);
}

void Tvideolistframe::datescrollbtnclick(bool next)
{
    if (fstopping)
        return;
    try {
        // Works on copies, since scrollspan writes to its arguments, and in local time, so that a
        // step crosses local midnights and month ends.
        std::uint8_t type = rrequestdatetype;
        TDateTime b = localreference();
        const bool moved = vo::videolist::scrollspan(type, b, next, localnow());
        // Done before the result is looked at, because scrollspan can turn 24 hours into a day
        // without moving. Day is the only type it changes to, which is why the caption is fixed.
        if (type != rrequestdatetype) {
            rrequestdatetype = type;
            datetypepanel->setText(QStringLiteral("Day"));
            selectdaybtn->setEnabled(true);
        }
        if (!moved)
            return;
        rrequestdate = date2int(GetGMTTime(b));
        setdatevalues();
    } catch (const std::exception& e) {
        fault("datescrollbtnclick", e);
    }
}

void Tvideolistframe::selectdaybtnClick()
{
    if (fstopping || rrequestdatetype == vldst24hr)
        return;
    try {
        delayedrequesttimer->stop();
        auto* calendar = new TCalendarSelectFrame;
        calendar->setthedate(rrequestdate);
        calendar->setnofuturedate(true);
        calendar->setselectclosefunc([this](TCalendarSelectFrame* c) { closedateselectcontainer(c); });
        dateselectcontainer->setcontrol(calendar);
        dateselectcontainer->showbeside(selectdaybtn, tflyingside::fsabove);
    } catch (const std::exception& e) {
        fault("selectdaybtnClick", e);
    }
}

// Called by the calendar when it is finished. The check against the container's control ignores a
// calendar that is no longer the one on show; the container is closed in either case.
void Tvideolistframe::closedateselectcontainer(TCalendarSelectFrame* calendar)
{
    if (fstopping)
        return;
    if (calendar && dateselectcontainer->control() == calendar) {
        // The calendar's day is a local midnight; the list keeps GMT.
        const std::uint32_t chosen = date2int(GetGMTTime(int2date(calendar->selecteddate())));
        // Compares local days, so choosing the day already shown does not cause another request.
        const QDate before = DateOf(localreference());
        if (DateOf(int2date(calendar->selecteddate())) != before) {
            rrequestdate = chosen;
            // Queued so that the label and timer are dealt with after the container has been
            // closed below.
            QMetaObject::invokeMethod(this, [this] { setdatevalues(); }, Qt::QueuedConnection);
        }
    }
    dateselectcontainer->closecontainer();
}

void Tvideolistframe::dateselectcontainerClose()
{
    if (QWidget* w = dateselectcontainer->control()) {
        // The container lets go of the control before it is released, so it is not left pointing
        // at it. With nothing inside, the method does nothing.
        dateselectcontainer->setcontrol(nullptr);
        releasevideopicker(w);
    }
}

void Tvideolistframe::delayedrequesttimerTimer()
{
    delayedrequesttimer->stop();
    triggerdatarequest();
}

// A refresh by hand skips the one-second wait and asks for the tree to be kept, so that expanded
// rows and focus survive the new data.
void Tvideolistframe::mainspinnerClick()
{
    if (fstopping)
        return;
    nocleartableflag = true;
    triggerdatarequest();
}

// Sends the request for the present level and span. If one is still running, it only notes that
// another is wanted, and the completion handler set up in the constructor sends it later.
void Tvideolistframe::triggerdatarequest()
{
    if (fstopping || !tablemanager)
        return;
    if (tablemanager->active()) {
        frefreshpending = true;
        return;
    }
    try {
        // Worked out at the moment of sending, so that a rolling span ends now and not when the
        // user chose it. The span is made in local time and sent in GMT.
        const vo::videolist::aspan s = vo::videolist::spanof(rrequestdatetype, localreference(), localnow());
        rreqsdate = date2int(GetGMTTime(s.start));
        rreqedate = date2int(GetGMTTime(s.end));
        vo::videolist::sendstoredvideorequest(*tablemanager, mainspinner,
                                              {QString::number(rrequestlevel), QString::number(rrequestlevelid),
                                               QString::number(rreqsdate), QString::number(rreqedate)},
                                              [this](const QString& text) { writerrormessage(text); });
    } catch (const std::exception& e) {
        fault("triggerdatarequest", e);
    }
}

void Tvideolistframe::processrequestmessage(const QString& reply)
{
    if (fstopping)
        return;
    try {
        vo::videolist::storedvideoreply(this, fstopping, *fends, reply,
                                        [this](const QString& text) { writerrormessage(text); });
    } catch (const std::exception& e) {
        fault("processrequestmessage", e);
    }
}

void Tvideolistframe::writerrormessage(const QString& text)
{
    if (fstopping)
        return;
    if (fshowerror)
        fshowerror(text);
}

void Tvideolistframe::populateaftertableloaded()
{
    if (!fstopping)
        tablesloaded();
}

QString Tvideolistframe::localday(bool alias) const
{
    return vo::videolist::localdayexpression(fgmtseconds(), alias);
}

// Runs when the table has been filled: drops the old results, picks the top-level query for the
// request level, opens it and rebuilds the tree.
void Tvideolistframe::tablesloaded()
{
    if (fstopping || !mainq)
        return;
    try {
        mainq->close();
        lookupq->close();
        // The tag names the parent whose children lookupq holds. It must go with the old results,
        // since the same tree position may now belong to other rows.
        treelookuptag.clear();
        // Emptying roots makes rebuildtree start afresh. If the flag was set, the old nodes stay
        // and are matched with the new rows instead. The flag serves for one load only and is
        // cleared right after.
        if (!nocleartableflag) {
            model->beginreset();
            roots.clear();
            model->endreset();
        }
        nocleartableflag = false;
        const QString t = tablename();
        const QString orgs = QStringLiteral("SELECT DISTINCT orgid,orgname FROM ") + t + QStringLiteral(" ORDER BY orgname");
        const QString assets =
            QStringLiteral("SELECT DISTINCT assetid,assetname FROM ") + t + QStringLiteral(" ORDER BY assetname");
        QString sql;
        // This choice has to agree with the one for parentless nodes in readnode, which decides
        // from the same level and user level what a top row is and which columns to read.
        switch (rrequestlevel) {
        case vrlsystem:
        case vrlagent:
            sql = orgs;
            break;
        case vrlorg:
            sql = assets;
            break;
        case vrluser:
            sql = fuserlevel() > ulagent ? assets : orgs;
            break;
        case vrlasset:
            sql = QStringLiteral("SELECT DISTINCT ") + localday(true) + QStringLiteral(" FROM ") + t +
                  QStringLiteral(" ORDER BY localday");
            break;
        default:
            break;
        }
        // Without the table, mainq stays closed, which rebuildtree takes as zero rows, leaving an
        // empty tree.
        if (!sql.isEmpty() && fdb && fdb->tableExists(t)) {
            try {
                // The tree's counts and look-ups go by organisation and asset,
                // the notices by device and download.
                fdb->execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_tree ON %1 (orgid,assetid,reqday)").arg(t));
                fdb->execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_dl ON %1 (deviceid,downloadref)").arg(t));
            } catch (const std::exception& e) {
                fault("tablesloaded index", e); // only slower without
            }
            mainq->setSQL(sql);
            mainq->open();
        }
        rebuildtree();
    } catch (const std::exception& e) {
        fault("tablesloaded", e);
    }
}

namespace {

// Joins a node's kind and id at fixed widths, two and eight hex digits, so the two parts cannot
// run into each other: kind 3 with id 255 gives 03000000ff.
QString vlkey(const svldata& d)
{
    return QStringLiteral("%1%2").arg(d.dataorigin, 2, 16, QLatin1Char('0')).arg(d.id, 8, 16, QLatin1Char('0'));
}

// Removes white space at the end only; leading spaces in names and comments are kept.
QString vlrtrim(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

} // namespace

// Fits the tree to the rows of mainq. An empty tree just gets its top nodes; otherwise focus and
// expanded rows are noted by kind and id, the nodes are refreshed inside a model reset, and the
// notes are applied to the result.
void Tvideolistframe::rebuildtree()
{
    const int count = mainq && mainq->active() ? mainq->recordCount() : 0;
    // Adds or removes top nodes at the end only, so each remaining node keeps its row number and
    // its address.
    const auto setroots = [this](int n) {
        while (int(roots.size()) > n)
            roots.pop_back();
        while (int(roots.size()) < n) {
            auto node = std::make_unique<tvideolistnode>();
            node->row = int(roots.size());
            roots.push_back(std::move(node));
        }
    };
    if (roots.empty()) {
        model->beginreset();
        setroots(count);
        model->endreset();
        return;
    }
    try {
        svldata focus;
        bool hasfocus = false;
        if (tvideolistnode* f = model->nodeof(vtree->currentIndex()); f && f->initialised) {
            focus = f->data;
            hasfocus = true;
        }
        QSet<QString> expanded;
        const std::function<void(tvideolistnode*)> collect = [&](tvideolistnode* n) {
            // A node that was never read has no id to remember, and nothing below it can have been
            // made.
            if (!n->initialised)
                return;
            if (vtree->isExpanded(model->indexof(n)))
                expanded.insert(vlkey(n->data));
            for (auto& c : n->children)
                collect(c.get());
        };
        for (auto& r : roots)
            collect(r.get());
        vtree->setUpdatesEnabled(false);
        model->beginreset();
        setroots(count);
        tvideolistnode* focusnode = nullptr;
        std::vector<tvideolistnode*> toexpand;
        for (auto& r : roots)
            if (r->initialised)
                refreshnode(r.get(), expanded, focus, hasfocus, focusnode, toexpand);
        // A model reset makes the view forget expansion, selection and current row, so these can
        // only be put back after it has ended.
        model->endreset();
        for (tvideolistnode* n : toexpand)
            vtree->expand(model->indexof(n));
        if (focusnode) {
            const QModelIndex i = model->indexof(focusnode);
            vtree->setCurrentIndex(i);
            vtree->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect);
        }
        vtree->setUpdatesEnabled(true);
    } catch (const std::exception& e) {
        vtree->setUpdatesEnabled(true);
        fault("rebuildtree", e);
    }
}

// Reads the node's row again and then does the same for its children. A node's own child list is
// settled before the children are visited, so the pointers gathered in toexpand and focusnode are
// not freed later in the same pass.
void Tvideolistframe::refreshnode(tvideolistnode* node, const QSet<QString>& expanded, const svldata& focus,
                                  bool hasfocus, tvideolistnode*& focusnode, std::vector<tvideolistnode*>& toexpand)
{
    const std::uint8_t oldorigin = node->data.dataorigin;
    const std::uint32_t oldid = node->data.id;
    const bool hadchildren = node->data.storechildcount >= 1;
    // Makes initnode read the row again; it would otherwise return at once and keep the old data.
    node->initialised = false;
    initnode(node);
    const svldata& d = node->data;
    if (hasfocus && d.dataorigin == focus.dataorigin && d.id == focus.id)
        focusnode = node;
    // The same row number may now hold another organisation, asset, day or request. The old
    // children belong to the former one and are dropped, to be made again on demand.
    if (d.dataorigin != oldorigin || d.id != oldid) {
        node->children.clear();
        node->childrenmade = false;
    } else if (d.storechildcount < 1 && hadchildren) {
        node->children.clear();
        node->childrenmade = false;
    } else if (node->childrenmade && int(node->children.size()) != d.storechildcount) {
        // Rows come and go at the end; those that stay keep their place.
        while (int(node->children.size()) > d.storechildcount)
            node->children.pop_back();
        while (int(node->children.size()) < d.storechildcount) {
            auto c = std::make_unique<tvideolistnode>();
            c->parent = node;
            c->row = int(node->children.size());
            node->children.push_back(std::move(c));
        }
    }
    if (d.storechildcount >= 1 && expanded.contains(vlkey(d))) {
        if (!node->childrenmade)
            initchildren(node);
        node->data.hasbeensorted = false;
        toexpand.push_back(node);
    }
    // Children not yet read need no refresh, as they will take the new data when they are first
    // shown.
    for (auto& c : node->children)
        if (c->initialised)
            refreshnode(c.get(), expanded, focus, hasfocus, focusnode, toexpand);
}

// Runs a query whose single result column must be called RCNT. No database, an empty result or an
// error all give 0, so a failed count shows as a node without children.
int Tvideolistframe::getdbcount(const QString& sql)
{
    if (!countq)
        return 0;
    try {
        countq->close();
        countq->setSQL(sql);
        countq->open();
        int n = 0;
        if (!countq->isEmpty())
            if (const vo::db::Field* f = countq->findField(QStringLiteral("RCNT")))
                n = f->asInteger();
        countq->close();
        return n;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tvideolistframe.getdbcount : ") + QString::fromUtf8(e.what()) +
                      QStringLiteral(" SQL : ") + sql,
                  &e);
        return 0;
    }
}

// Gives the query for the level below p. A child's row number is its place in this result, so the
// ORDER BY also decides which record each child shows. A request has nothing below it and gives an
// empty string.
QString Tvideolistframe::childquery(const svldata& p) const
{
    const QString t = tablename();
    switch (p.dataorigin) {
    case vldoorg:
        return QStringLiteral("SELECT DISTINCT assetid,assetname FROM %1 WHERE orgid=%2 ORDER BY assetname").arg(t).arg(p.id);
    case vldoasset:
        return QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE orgid=%3 AND assetid=%4 ORDER BY localday")
            .arg(localday(true), t)
            .arg(p.orgid)
            .arg(p.id);
    case vldoday:
        // The local day is not among the selected columns, so the bare expression is written out
        // and compared with the parent's day number.
        return QStringLiteral("SELECT DISTINCT requestref,sdate,edate,comment FROM %1 WHERE orgid=%2 AND assetid=%3 "
                              "AND %4=%5 ORDER BY sdate")
            .arg(t)
            .arg(p.orgid)
            .arg(p.assetid)
            .arg(localday(false))
            .arg(p.id);
    default:
        return QString();
    }
}

// Counts the level below without reading it. Its conditions repeat those of childquery and must be
// changed together with them, or the number of nodes would not fit the rows.
std::int32_t Tvideolistframe::childcount(const svldata& d)
{
    const QString t = tablename();
    switch (d.dataorigin) {
    case vldoorg:
        return getdbcount(QStringLiteral("SELECT count(*) AS RCNT FROM (SELECT DISTINCT assetid FROM %1 WHERE orgid=%2)")
                              .arg(t)
                              .arg(d.id));
    case vldoasset:
        return getdbcount(QStringLiteral("SELECT count(*) AS RCNT FROM (SELECT DISTINCT %1 FROM %2 WHERE orgid=%3 AND "
                                         "assetid=%4)")
                              .arg(localday(true), t)
                              .arg(d.orgid)
                              .arg(d.id));
    case vldoday:
        return getdbcount(QStringLiteral("SELECT count(*) AS RCNT FROM (SELECT DISTINCT requestref FROM %1 WHERE "
                                         "orgid=%2 AND assetid=%3 AND %4=%5)")
                              .arg(t)
                              .arg(d.orgid)
                              .arg(d.assetid)
                              .arg(localday(false))
                              .arg(d.dayid));
    default:
        return 0;
    }
}

// Fills the node from one record of an open query, where rec counts from 1. The kind follows from
// the request level for top nodes and from the parent's kind below them. A column that is not in
// the result gives 0 or an empty text.
void Tvideolistframe::readnode(tvideolistnode* node, vo::db::Query& q, int rec)
{
    svldata& d = node->data;
    const tvideolistnode* p = node->parent;
    const auto num = [&q, rec](const char* name) -> std::uint32_t {
        const int c = q.fieldIndex(QLatin1String(name));
        return c >= 0 ? std::uint32_t(q.cell(rec, c).toLongLong()) : 0;
    };
    const auto text = [&q, rec](const char* name) {
        const int c = q.fieldIndex(QLatin1String(name));
        return c >= 0 ? vlrtrim(q.cell(rec, c).toString()) : QString();
    };
    std::uint8_t origin = vldounknown;
    if (!p) {
        switch (rrequestlevel) {
        case vrlsystem:
        case vrlagent:
            origin = vldoorg;
            break;
        case vrlorg:
            origin = vldoasset;
            break;
        case vrluser:
            origin = fuserlevel() > ulagent ? vldoasset : vldoorg;
            break;
        case vrlasset:
            origin = vldoday;
            break;
        default:
            break;
        }
    } else {
        switch (p->data.dataorigin) {
        case vldoorg:
            origin = vldoasset;
            break;
        case vldoasset:
            origin = vldoday;
            break;
        case vldoday:
            origin = vldovideoreq;
            break;
        default:
            break;
        }
    }
    switch (origin) {
    case vldoorg:
        d.id = d.orgid = num("orgid");
        d.description = text("orgname");
        break;
    case vldoasset:
        d.id = d.assetid = num("assetid");
        // The asset query does not return the organisation, so it comes from the parent node or,
        // for a top-level asset, from what openvideolist was given. Queries further down filter by
        // it.
        d.orgid = p ? p->data.orgid : (rrequestlevel == vrlorg ? rrequestlevelid : rrequestorgid);
        d.description = text("assetname");
        break;
    case vldoday:
        d.id = d.dayid = num("localday");
        d.orgid = p ? p->data.orgid : rrequestorgid;
        // A day without a parent occurs only when the tree was opened for one asset, so the level
        // id is that asset's id.
        d.assetid = p ? p->data.assetid : rrequestlevelid;
        // The 0 passed for now has no effect, because the label of a single day does not use it.
        d.description = vo::videolist::spanlabel(vldstday, julianday_to_date(std::int32_t(d.dayid)), 0);
        break;
    case vldovideoreq: {
        d.id = d.reqreference = num("requestref");
        d.orgid = p->data.orgid;
        d.assetid = p->data.assetid;
        d.dayid = p->data.dayid;
        d.sdate = num("sdate");
        d.edate = num("edate");
        d.comment = text("comment").left(50);
        const TDateTime s = int2date(d.sdate);
        // An end before the start counts as 0 seconds; a negative number would become a huge one
        // in the unsigned conversion below.
        const std::int64_t seconds = std::max<std::int64_t>(0, zqsecondsbetween(s, int2date(d.edate)));
        d.description = QLocale::c().toString(TimeOf(GetLocalTime(s)), QStringLiteral("hh:mm")) +
                        QStringLiteral(" [") + desctimediff(std::uint32_t(seconds)) + QStringLiteral("]\r\n") +
                        d.comment;
        break;
    }
    default:
        return;
    }
    // The kind has to be stored before childcount is called, since that chooses its query by it.
    d.dataorigin = origin;
    d.valid = true;
    d.datanode = true;
    d.storechildcount = origin == vldovideoreq ? 0 : childcount(d);
}

// Reads a node's data the first time it is needed. Top nodes take their row from mainq, the others
// from lookupq, which holds the children of one parent at a time. A row number past the end of the
// result leaves the node blank.
void Tvideolistframe::initnode(tvideolistnode* node)
{
    if (!node || node->initialised || fstopping)
        return;
    // Set before reading, so that a failed read is logged once and not repeated each time the view
    // asks for the row.
    node->initialised = true;
    svldata& d = node->data;
    d = svldata();
    d.hasbeensorted = true;
    try {
        if (!node->parent) {
            d.sqlid = QString::number(node->row);
            if (mainq && mainq->active() && node->row < mainq->recordCount())
                readnode(node, *mainq, node->row + 1);
            return;
        }
        const tvideolistnode* p = node->parent;
        // Describes the path from the top: the child in row 26 under top row 3 gets 3001A. Four
        // hex digits are added per level and the whole is cut at 15 characters.
        d.sqlid = (p->data.sqlid + QStringLiteral("%1").arg(node->row, 4, 16, QLatin1Char('0')).toUpper()).left(15);
        if (!lookupq)
            return;
        // Brothers and sisters share one open result, so a list of 50 children costs one query.
        // Moving to another parent opens a new one.
        if (!lookupq->active() || treelookuptag != p->data.sqlid) {
            lookupq->close();
            const QString sql = childquery(p->data);
            if (sql.isEmpty())
                return;
            lookupq->setSQL(sql);
            lookupq->open();
            treelookuptag = p->data.sqlid;
        }
        if (node->row < lookupq->recordCount())
            readnode(node, *lookupq, node->row + 1);
    } catch (const std::exception& e) {
        fault("vtreeInitNode", e);
    }
}

// Makes blank child nodes that hold only parent and row number; initnode fills them later. The
// children are counted afresh here, and the stored count is brought into line with the nodes made.
void Tvideolistframe::initchildren(tvideolistnode* node)
{
    if (!node || fstopping)
        return;
    // The kind must be known to choose the count. This does nothing if the node has been read
    // already.
    initnode(node);
    node->childrenmade = true;
    node->children.clear();
    std::int32_t n = 0;
    switch (node->data.dataorigin) {
    case vldoorg:
    case vldoasset:
    case vldoday:
        n = childcount(node->data);
        node->data.storechildcount = n;
        break;
    case vldovideoreq:
        break;
    default:
        logfaults(QStringLiteral("Tvideolistframe.vtreeInitChildren : Invalid dataorigin [") +
                  QString::number(node->data.dataorigin) + QLatin1Char(']'));
        break;
    }
    for (int i = 0; i < n; ++i) {
        auto c = std::make_unique<tvideolistnode>();
        c->parent = node;
        c->row = i;
        node->children.push_back(std::move(c));
    }
}

// Opens the video picker over a double-clicked request. On the other kinds the view's own double
// click expands or collapses the row.
void Tvideolistframe::vtreeDblClick(const QModelIndex& index)
{
    if (fstopping)
        return;
    try {
        tvideolistnode* n = model->nodeof(index);
        if (!n || !n->initialised || n->data.dataorigin != vldovideoreq)
            return;
        // Releases whatever the container still holds, so that the new picker does not take the
        // place of a control nobody would free.
        dateselectcontainerClose();
        auto* pick = new Tvideopickframe(nullptr, fdb);
        pick->setObjectName(QStringLiteral("POP%1").arg(getpanelidentity(), 8, 16, QLatin1Char('0')).toUpper());
        pick->fvideosource = vpsvideolist;
        avideopickinforecord r;
        // The picker looks up the request in this panel's own table, using the ids and GMT times
        // read into the node.
        r.tableref = ftableprefix;
        r.assetid = n->data.assetid;
        r.starttime = n->data.sdate;
        r.endtime = n->data.edate;
        r.requestref = n->data.reqreference;
        dateselectcontainer->setcontrol(pick);
        pick->setrequestrecord(r);
        const QRect rect = vtree->visualRect(index);
        // visualRect answers in viewport coordinates, so the viewport, not the tree widget, has to
        // do the conversion to screen position.
        dateselectcontainer->showat(vtree->viewport()->mapToGlobal(rect.topLeft()));
    } catch (const std::exception& e) {
        fault("vtreeDblClick", e);
    }
}

// Hands notices on through the event loop with their own copy of the data, so the work is done
// after the notifier's call has returned.
void Tvideolistframe::systemmessages(int msgid, const QString& data)
{
    if (fstopping)
        return;
    if (msgid == snmidstoredvideoupdate)
        QMetaObject::invokeMethod(this, [this, data] { storedvideochange(data); }, Qt::QueuedConnection);
    else if (msgid == snmidstoredvideofullrefresh)
        QMetaObject::invokeMethod(this, [this, data] { fullvideorefresh(data); }, Qt::QueuedConnection);
}

void registervideolistframe()
{
    // The engine is read when a panel is created, not when this registration runs, so registering
    // may come before the engine exists.
    registershellpanel(spkvideolist, [](QWidget* owner) -> std::unique_ptr<ashellpanel> {
        return std::unique_ptr<ashellpanel>(new Tvideolistframe(owner, commsengine));
    });
}
