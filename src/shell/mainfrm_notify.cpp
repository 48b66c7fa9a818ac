// The main window's notification, alarm and video-download lists: the three
// status bar buttons with their badges, the drop-up panel over the status bar
// with its list, how each row is filled, the row and header commands, the
// queued notification popups and their place when the window moves.

#include "shell/mainfrm.h"

#include "comms/commsobject_engine.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/commfunctions.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/globals.h"
#include "data/notifycontrol.h"
#include "data/notifymanager.h"
#include "data/systemnotify.h"
#include "foundation/imagelist.h"
#include "foundation/listcontrolobject.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "platform/debuglog/debuglog.h"
#include "shell/notifydisplayfrme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {

// Calls back with the clicked object on a mouse release over any watched object.
class aclickfilter : public QObject
{
public:
    aclickfilter(QObject* parent, std::function<void(QObject*)> proc) : QObject(parent), fproc(std::move(proc)) {}
    // A release of any mouse button counts as a click. Returning true ends the event here; a badge
    // lies inside its badge panel and both are watched, so otherwise one click could arrive twice
    // and open and close the list at once.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            fproc(watched);
            return true;
        }
        return false;
    }

private:
    std::function<void(QObject*)> fproc;
};

// A missing column and a null both read as 0. The callers rely on this where they treat an id of 0
// as no id.
qint64 fieldint(const vo::db::Dataset* q, const char* name)
{
    const vo::db::Field* f = q->findField(QLatin1String(name));
    return f && !f->isNull() ? f->asLargeInt() : 0;
}

// Blanks are cut at the end and kept at the start: "  AB  " becomes "  AB".
QString fieldtext(const vo::db::Dataset* q, const char* name)
{
    const vo::db::Field* f = q->findField(QLatin1String(name));
    if (!f || f->isNull())
        return QString();
    QString t = f->asString();
    qsizetype n = t.size();
    while (n > 0 && t.at(n - 1).isSpace())
        --n;
    t.truncate(n);
    return t;
}

// Accepts the word true in any case and any whole number other than 0. So "1" and "TRUE" are true,
// while "0", "false" and an empty text are false, as text that is no number converts to 0.
bool fieldbool(const vo::db::Dataset* q, const char* name)
{
    const vo::db::Field* f = q->findField(QLatin1String(name));
    if (!f || f->isNull())
        return false;
    const QString t = f->asString().trimmed();
    return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t.toLongLong() != 0;
}

// The list query uses these columns in its outer SELECT and in its filtered inner one, so keeping
// them in one place keeps the two in step. The channel is left out on purpose of DISTINCT, which
// can then fold the channel rows of a request into one.
const char* kvideofields = "requestref,deviceid,sdate,edate,assetid,deletedate,comment,activatedate,assetname,orgid,"
                           "orgname,serialno,ownerref";

} // namespace

// ---------------------------------------------------------------- building

void Tmainform::buildnotifypanel()
{
    // One filter serves all three buttons. It passes on the object that was clicked, and
    // notifywindowbtnClick works out the list from that object.
    auto* clicks = new aclickfilter(this, [this](QObject* o) { notifywindowbtnClick(o); });
    // The button parts are written through references into the window's members, because
    // notifywindowbtnClick compares the clicked object with exactly these pointers.
    const auto button = [this, clicks](const QString& name, const QString& hint, const QString& glyph, QLabel*& btn,
                                       QWidget*& badgepanel, QLabel*& badge) {
        auto* holder = new QWidget(statusBar());
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(2, 0, 2, 0);
        row->setSpacing(1);
        btn = new QLabel(glyph, holder);
        btn->setObjectName(name + QStringLiteral("btn"));
        btn->setToolTip(hint);
        btn->setFixedSize(22, 18);
        btn->setAlignment(Qt::AlignCenter);
        badgepanel = new QWidget(holder);
        badgepanel->setObjectName(name + QStringLiteral("badgepanel"));
        badgepanel->setAttribute(Qt::WA_StyledBackground);
        badgepanel->setStyleSheet(QStringLiteral("background:#d02020;border-radius:7px;"));
        auto* inner = new QHBoxLayout(badgepanel);
        inner->setContentsMargins(3, 0, 3, 0);
        badge = new QLabel(badgepanel);
        badge->setObjectName(name + QStringLiteral("badge"));
        badge->setStyleSheet(QStringLiteral("color:white;font-size:8pt;"));
        inner->addWidget(badge);
        // The badge stays hidden until a count above 0 is set for it.
        badgepanel->hide();
        row->addWidget(btn);
        row->addWidget(badgepanel);
        // The label, the badge panel and the badge are watched alike, so a click on the number
        // works as well as one on the glyph.
        for (QObject* o : {static_cast<QObject*>(btn), static_cast<QObject*>(badgepanel), static_cast<QObject*>(badge)})
            o->installEventFilter(clicks);
        statusBar()->addPermanentWidget(holder);
    };
    button(QStringLiteral("videowindow"), QStringLiteral("My Video Requests"), QStringLiteral("\u25B6"),
           videowindowbtn, videowindowbadgepanel, videowindowbadge);
    button(QStringLiteral("alarmwindow"), QStringLiteral("Alarms"), QStringLiteral("\u26A0"), alarmwindowbtn,
           alarmwindowbadgepanel, alarmwindowbadge);
    button(QStringLiteral("notificationwindow"), QStringLiteral("Notifications"), QStringLiteral("\u2709"),
           notificationwindowbtn, notificationwindowbadgepanel, notificationwindowbadge);

    // The panel is a child of the window outside any layout. Its place and size are worked out
    // anew each time notifywindowbtnClick opens it.
    notifypanel = new QWidget(this);
    notifypanel->setObjectName(QStringLiteral("notifypanel"));
    notifypanel->setAttribute(Qt::WA_StyledBackground);
    notifypanel->setStyleSheet(QStringLiteral("#notifypanel{background:palette(window);border:1px solid gray;}"));
    notifypanel->hide();
    notifytoppanel = new QWidget(notifypanel);
    notifytoppanel->setObjectName(QStringLiteral("notifytoppanel"));
    auto* top = new QHBoxLayout(notifytoppanel);
    top->setContentsMargins(4, 0, 2, 0);
    top->setSpacing(2);
    notifycaption = new QLabel(notifytoppanel);
    notifycaption->setObjectName(QStringLiteral("notifycaption"));
    notifyspinner = new QToolButton(notifytoppanel);
    notifyspinner->setObjectName(QStringLiteral("notifyspinner"));
    notifyspinner->setToolTip(QStringLiteral("Refresh"));
    notifyspinner->setAutoRaise(true);
    notifyspinner->setText(QStringLiteral("\u21BB"));
    viewedcheckbtn = new QToolButton(notifytoppanel);
    viewedcheckbtn->setObjectName(QStringLiteral("viewedcheckbtn"));
    viewedcheckbtn->setToolTip(QStringLiteral("Hide Viewed Videos"));
    viewedcheckbtn->setAutoRaise(true);
    // The property holds the filter state: 0 lists all videos, 1 hides the viewed ones.
    // opennotifytables reads it and viewedcheckbtnClick flips it.
    viewedcheckbtn->setProperty("tag", 0);
    notifymenubtn = new QToolButton(notifytoppanel);
    notifymenubtn->setObjectName(QStringLiteral("notifymenubtn"));
    notifymenubtn->setAutoRaise(true);
    notifymenubtn->setText(QStringLiteral("\u2630"));
    notifyvideomenu = new QMenu(notifymenubtn);
    notifyvideomenu->addAction(QStringLiteral("Refresh"), this, [this] { videodownloadtablerefreshClick(); });
    for (QToolButton* b : {notifyspinner, viewedcheckbtn, notifymenubtn})
        b->setFixedSize(18, 18);
    top->addWidget(notifycaption, 1);
    top->addWidget(notifyspinner);
    top->addWidget(viewedcheckbtn);
    top->addWidget(notifymenubtn);
    connect(notifyspinner, &QToolButton::clicked, this, [this] { notifyspinnerClick(); });
    connect(viewedcheckbtn, &QToolButton::clicked, this, [this] { viewedcheckbtnClick(); });
    connect(notifymenubtn, &QToolButton::clicked, this, [this] { notifymenubtnClick(); });
    listpanel = new QWidget(notifypanel);
    listpanel->setObjectName(QStringLiteral("listpanel"));
    listpanel->setContentsMargins(4, 4, 4, 2);
    notifyScrollBar = new QScrollBar(Qt::Vertical, notifypanel);
    notifyScrollBar->setObjectName(QStringLiteral("notifyScrollBar"));
    // The image list may not exist yet, and then the button has no icon. Icon 4 goes with state 0,
    // icon 5 with state 1.
    if (datasystem && datasystem->pngimage18x16)
        viewedcheckbtn->setIcon(datasystem->pngimage18x16->icon(4));
}

// Creates the queries and the list controller on first use. The controller is made last and serves
// as the mark that all of it exists. While the system database or the list panel is missing the
// result is false, and a later call tries again.
bool Tmainform::ensurenotifyqueries()
{
    if (notifylistcontroller)
        return true;
    if (!datasystem || !datasystem->systemdb || !listpanel)
        return false;
    // The queries are separate because they are used at the same time: notifyq stays on the row
    // being painted while lookupq reads the channels of that row.
    notifyq = new vo::db::Query(datasystem->systemdb);
    lookupq = new vo::db::Query(datasystem->systemdb);
    notifycmd = new vo::db::Query(datasystem->systemdb);
    notifylistcontroller = new zqlistcontrolobj(
        [](const QString& text, const std::exception* e) { logfaults(text, e); }, notifyq, listpanel, notifyScrollBar,
        this);
    notifylistcontroller->setitemspacing(4);
    // From here on the controller drives the list through these callbacks: it has rows built,
    // filled and destroyed, and it lets the window keep its place across a reopening of the query.
    notifylistcontroller->fonopendb = [this](zqlistcontrolobj* s) { restorenotifydbafteropen(s); };
    notifylistcontroller->fonbeforedbchange = [this](zqlistcontrolobj* s) { beforenotifydbchange(s); };
    notifylistcontroller->fonbeforeresize = [this](zqlistcontrolobj* s, bool open) {
        return listResizeValidate(s, open);
    };
    notifylistcontroller->fondestroylistobject = [this](QWidget* c) { OnDestoryListItem(c); };
    notifylistcontroller->foncreateobject = [this](zqlistitem* it) { buildlistObject(it); };
    notifylistcontroller->fonbeforepaint = [this](zqlistcontrolobj* s) { return onbeforepaint(s); };
    notifylistcontroller->fonpaintobject = [this](zqlistitem* it) { OnPaintObject(it); };
    notifylistcontroller->fonafterpaint = [this](zqlistcontrolobj* s) { OnAfterPaint(s); };
    notifylistcontroller->fonfocuschanged = [this](zqlistcontrolobj* s) { FocusedAssetChange(s); };
    return true;
}

// The controller works on notifyq, so it goes first. The pointers are nulled because
// ensurenotifyqueries and the list callbacks test them.
void Tmainform::freenotifypanel()
{
    delete notifylistcontroller;
    notifylistcontroller = nullptr;
    delete notifyq;
    delete lookupq;
    delete notifycmd;
    notifyq = lookupq = notifycmd = nullptr;
}

// The state is kept even when the button does not exist; the button's glyph merely shows it.
void Tmainform::setnotifyspinner(bool on)
{
    fnotifyspinning = on;
    if (notifyspinner)
        notifyspinner->setText(on ? QStringLiteral("\u25CC") : QStringLiteral("\u21BB"));
}

// A count of 0 hides the badge instead of showing a zero. Before the status bar buttons are built
// the call does nothing.
void Tmainform::setnotificationbadge(int count)
{
    if (!notificationwindowbadge)
        return;
    notificationwindowbadge->setText(QString::number(count));
    notificationwindowbadgepanel->setVisible(count > 0);
}

void Tmainform::setvideobadge(int count)
{
    if (!videowindowbadge)
        return;
    videowindowbadge->setText(QString::number(count));
    videowindowbadgepanel->setVisible(count > 0);
}

// ---------------------------------------------------------------- opening and closing

void Tmainform::notifywindowbtnClick(QObject* sender)
{
    if (stopping || !notifypanel)
        return;
    try {
        // The list that was open has to be noted before anything is closed, since it decides below
        // whether this click opens a list or just closes the old one.
        const anotifypaneltypes previous = factivenotifypanel;
        anotificationcontrol* nc = datasystem ? datasystem->NotifyControl.get() : nullptr;
        // 1. Close what is open.
        if (notifypanel->isVisible()) {
            notifypanel->hide();
            if (notifylistcontroller) {
                // The controller is told of the change before the query closes, while notifyq
                // still has its current row.
                notifylistcontroller->triggerdbchange();
                notifyq->close();
                notifylistcontroller->clearallitems();
            }
            // Leaving the notification list clears its messages and brings the badge back with the
            // count that is left.
            if (previous == nptnotification && nc) {
                nc->setListVisible(false);
                nc->clearnotifymessages();
                setnotificationbadge(nc->getnotifylistcount());
            }
        }
        // 2. The list of the sender.
        anotifypaneltypes select = nptclosed;
        // Any other sender leaves the selection at nptclosed, so such a call closes an open list
        // and opens none.
        if (sender == videowindowbtn || sender == videowindowbadgepanel || sender == videowindowbadge)
            select = nptvideo;
        else if (sender == alarmwindowbtn || sender == alarmwindowbadgepanel || sender == alarmwindowbadge)
            select = nptalarm;
        else if (sender == notificationwindowbtn || sender == notificationwindowbadgepanel
                 || sender == notificationwindowbadge)
            select = nptnotification;
        // 4. Its own button again closes it.
        if (select == nptclosed || select == previous) {
            // With the video list open, a click on the video button ends here, while a click on
            // the notification button goes on and swaps the lists.
            factivenotifypanel = nptclosed;
            return;
        }
        // 3. Open the selected list.
        factivenotifypanel = select;
        // The values for notifications are the starting point, and the other two lists replace
        // them.
        int framewidth = notifyframewidth;
        QLabel* btn = notificationwindowbtn;
        QString caption = QStringLiteral("Notifications");
        if (select == nptvideo) {
            framewidth = videoframewidth;
            btn = videowindowbtn;
            caption = QStringLiteral("Videos");
        } else if (select == nptalarm) {
            framewidth = alarmframewidth;
            btn = alarmwindowbtn;
            caption = QStringLiteral("Alarms");
        }
        const int sb = notifyScrollBar->sizeHint().width();
        // The 8 covers the list panel's left and right margins and the 2 covers the border. A
        // frame of 300 with a scroll bar of 17 gives 327; the list panel then gets 308, which less
        // its margins is 300 again.
        const int width = framewidth + 8 + sb + 2;
        notifycaption->setText(caption);
        if (select == nptnotification && nc) {
            // The list is about to show the messages itself, so the popup is closed, the waiting
            // popups are dropped and the badge goes to 0.
            if (Tnotifypanelform* popup = ::notifypanel())
                popup->closepopup();
            nc->setListVisible(true);
            nc->clearpopupmsg();
            setnotificationbadge(0);
        }
        int records = 0;
        // The height depends on factivenotifypanel, so the new selection must already be stored at
        // this point.
        const int height = calculatenotifywindowheight(records);
        const int rowheight = select == nptvideo ? videoframeheight
                            : select == nptalarm ? alarmframeheight
                                                 : notifyframeheight;
        // The panel's right edge lines up with the right edge of the button, and it grows upwards
        // from just above the status bar.
        const int right = btn->mapTo(this, QPoint(btn->width(), 0)).x();
        const int bottom = statusBar()->geometry().top() - 1;
        const QRect target(right - width, bottom - height, width, height);
        // The inner parts get their final places straight away, also when the panel slides, so the
        // slide uncovers them without laying them out again. The title takes 19 pixels from 1 on,
        // the list starts at 20, and 1 pixel stays free at the bottom for the border.
        notifytoppanel->setGeometry(1, 1, width - 2, 19);
        listpanel->setGeometry(1, 20, width - 2 - sb, height - 21);
        notifyScrollBar->setGeometry(width - 1 - sb, 20, sb, height - 21);
        // The three lists have rows of different heights, so the height is set before the rows are
        // made in opennotifytables.
        if (ensurenotifyqueries())
            notifylistcontroller->setitemheight(rowheight);
        notifypanel->raise();
        // The slide starts as a strip one pixel high at the bottom of the target and grows
        // upwards. The animation removes itself when it stops.
        if (notifyslidems > 0) {
            auto* slide = new QPropertyAnimation(notifypanel, "geometry", notifypanel);
            slide->setDuration(notifyslidems);
            slide->setStartValue(QRect(target.left(), target.bottom(), width, 1));
            slide->setEndValue(target);
            notifypanel->setGeometry(target.left(), target.bottom(), width, 1);
            slide->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            notifypanel->setGeometry(target);
        }
        notifypanel->show();
        listpanel->setFocus();
        // Opening the query comes last, when the size, the row height and the selection are all in
        // place.
        opennotifytables();
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.notifywindowbtnClick : "), e);
    }
}

// Fits whole rows into half the height of the central area, at most 400 pixels, and gives back
// both the panel height and the number of rows. With rows of 60 and a central area of 700 the room
// is 350 and the step 64; 350 / 64 is 5.47, so 5 rows.
int Tmainform::calculatenotifywindowheight(int& recordcount)
{
    const int h = factivenotifypanel == nptvideo ? videoframeheight
                : factivenotifypanel == nptalarm ? alarmframeheight
                                                 : notifyframeheight;
    const int site = centralWidget() ? centralWidget()->height() : height();
    const int room = std::min(site / 2, 400);
    const int spacing = 4;
    const int step = spacing + h;
    // Halves go to the even neighbour, as the default rounding does.
    const int rows = std::max(1, int(std::nearbyint(double(room) / double(step))));
    recordcount = rows;
    // To the rows come the list panel's margins of 4 and 2, one more gap, the title of 19 and the
    // border of 2, together 31. Five rows with a step of 64 make 320 + 31 = 351. These figures
    // must follow the geometry set in notifywindowbtnClick.
    return rows * step + 4 + 2 + spacing + 19 + 2;
}

// Runs the query that belongs to the active list and has the controller build its rows. It is also
// the way to refresh an open list, and with no list open it does nothing.
void Tmainform::opennotifytables()
{
    try {
        if (stopping || !ensurenotifyqueries())
            return;
        QString table, sql;
        switch (factivenotifypanel) {
        case nptvideo: {
            table = QStringLiteral("system_videorequests");
            // The table has a row for each channel of a request. DISTINCT over columns that don't
            // name the channel brings them down to one list row, as long as those columns agree;
            // OnPaintObject fetches the channels afterwards.
            sql = QStringLiteral("SELECT DISTINCT ") + QLatin1String(kvideofields) + QLatin1Char(' ');
            // The filter works on channel rows, so a request stays in the list while one of its
            // channels is unviewed with a result below 2. If channels 1 and 2 are viewed and 3 is
            // not, the request is still listed.
            if (viewedcheckbtn->property("tag").toInt() == 1)
                sql += QStringLiteral("FROM (SELECT ") + QLatin1String(kvideofields)
                     + QStringLiteral(" FROM system_videorequests WHERE ownerviewed=false AND resultstatus<2)");
            else
                sql += QStringLiteral("FROM system_videorequests");
            sql += QStringLiteral(" ORDER by activatedate DESC");
            break;
        }
        case nptalarm:
            table = QStringLiteral("alarms");
            break;
        case nptnotification:
            table = QStringLiteral("NOTIFYCONTROL");
            sql = QStringLiteral("SELECT * FROM NOTIFYCONTROL ORDER BY refno");
            break;
        default:
            return;
        }
        vo::debuglog::message(sql);
        // The table may not be there, and then the list is emptied instead of running a query that
        // would fail.
        if (!sql.isEmpty() && datasystem->systemdb->tableExists(table)) {
            notifyq->close();
            notifyq->setSQL(sql);
            notifyq->open();
            notifyqAfterOpen();
            notifylistcontroller->open(true);
        } else {
            vo::debuglog::message(QStringLiteral("opennotifytables ") + table + QStringLiteral(" does not exists"));
            notifyq->close();
            notifylistcontroller->clearallitems();
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.opennotifytables : "), e);
    }
}

// Nothing the lists use changes after a query opens.
void Tmainform::notifyqAfterOpen() {}

// ---------------------------------------------------------------- list callbacks

void Tmainform::beforenotifydbchange(zqlistcontrolobj*)
{
    if (factivenotifypanel != nptvideo)
        return;
    // The zeros mean that there is no row to return to. They are set first, so an inactive or
    // empty query does not leave an older request behind.
    holdcurrentvideodevice = holdcurrentvideorefno = 0;
    if (notifyq && notifyq->active() && !notifyq->isEmpty() && !notifyq->eof()) {
        holdcurrentvideodevice = std::uint32_t(fieldint(notifyq, "deviceid"));
        holdcurrentvideorefno = std::uint32_t(fieldint(notifyq, "requestref"));
    }
}

void Tmainform::restorenotifydbafteropen(zqlistcontrolobj*)
{
    if (factivenotifypanel != nptvideo || holdcurrentvideodevice == 0 || holdcurrentvideorefno == 0 || !notifyq)
        return;
    // The held request is searched for by its two ids and not by its row number, because rows can
    // move. If it was in row 3 and a newer request sorts above it, it is found in row 4. Record
    // numbers start at 1.
    for (int r = 1; r <= notifyq->recordCount(); ++r) {
        notifyq->setRecNo(r);
        if (std::uint32_t(fieldint(notifyq, "deviceid")) == holdcurrentvideodevice
            && std::uint32_t(fieldint(notifyq, "requestref")) == holdcurrentvideorefno)
            return;
    }
    // The request is no longer in the list, so the cursor goes back to the start and not to the
    // end of the search.
    notifyq->first();
}

bool Tmainform::listResizeValidate(zqlistcontrolobj*, bool)
{
    // Resizing the list needs a visible window and an open query to take rows from.
    return isVisible() && notifyq && notifyq->active();
}

void Tmainform::OnDestoryListItem(QWidget* control)
{
    // These are the two kinds of row that buildlistObject makes. Controls of other types are left
    // to whoever made them.
    if (dynamic_cast<Tnotifydisplayframe*>(control) || dynamic_cast<astoredvideorowframe*>(control))
        delete control;
}

// Makes an empty row of the kind the active list needs and wires its clicks; OnPaintObject fills
// it later. An exception is logged and leaves that item as it is.
void Tmainform::buildlistObject(zqlistitem* item)
{
    try {
        if (factivenotifypanel == nptvideo) {
            // The maker of video rows is a hook that may not be set. The item then has no control,
            // and OnPaintObject passes over it.
            if (!storedvideo.newvideorow)
                return;
            astoredvideorowframe* row = storedvideo.newvideorow(item);
            if (!row)
                return;
            row->fclickevent = [this](astoredvideorowframe* f) { notifylistClick(f); };
            row->fclickprocedure = [this](astoredvideorowframe* f, QObject* control, const ageneralinfoobj* cmd) {
                notifyitemclick(f, control, cmd);
            };
            item->setcontrol(row);
        } else if (factivenotifypanel == nptnotification) {
            auto* frame = new Tnotifydisplayframe(item);
            frame->fclickevent = [this](Tnotifydisplayframe* f) { notifylistClick(f); };
            // Notification rows have no commands, so null is passed. notifyitemclick tells the two
            // kinds of row apart by the type of the frame.
            frame->fclickprocedure = [this](Tnotifydisplayframe* f, QObject* control) {
                notifyitemclick(f, control, nullptr);
            };
            item->setcontrol(frame);
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.buildlistObject : "), e);
    }
}

bool Tmainform::onbeforepaint(zqlistcontrolobj* sender)
{
    // Each painting pass collects its own references, and all its rows are measured against the
    // one time set here.
    notifyviewedsql.clear();
    sender->setreferencedate(GMTNow());
    return true;
}

void Tmainform::OnAfterPaint(zqlistcontrolobj*)
{
    // notifyviewedsql collects the painted rows' references: the engine runs
    // one statement at a time, so they are marked with one statement.
    if (notifyviewedsql.isEmpty() || !datasystem || !datasystem->NotifyControl)
        return;
    // References 12 and 15 give IN (12,15). They are numbers written by OnPaintObject, so they
    // need no quotes.
    datasystem->NotifyControl->markasviewed(QStringLiteral("UPDATE NOTIFYCONTROL SET viewed=1 WHERE refno IN (")
                                            + notifyviewedsql + QLatin1Char(')'));
    notifyviewedsql.clear();
}

void Tmainform::FocusedAssetChange(zqlistcontrolobj*) {}

// Fills one row from the record on which notifyq stands at the time of the call, so the caller
// must have moved the query to the item's record first.
void Tmainform::OnPaintObject(zqlistitem* item)
{
    if (stopping || !item || !notifyq || !notifyq->active() || notifyq->eof())
        return;
    try {
        if (factivenotifypanel == nptvideo) {
            auto* row = dynamic_cast<astoredvideorowframe*>(item->control());
            if (!row)
                return;
            zqstoredvideoobject rec;
            rec.deviceid = std::uint32_t(fieldint(notifyq, "deviceid"));
            rec.requestref = std::uint32_t(fieldint(notifyq, "requestref"));
            rec.starttime = std::uint32_t(fieldint(notifyq, "sdate"));
            rec.endtime = std::uint32_t(fieldint(notifyq, "edate"));
            rec.assetid = std::uint32_t(fieldint(notifyq, "assetid"));
            rec.assetname = fieldtext(notifyq, "assetname");
            rec.orgid = std::uint32_t(fieldint(notifyq, "orgid"));
            rec.orgname = fieldtext(notifyq, "orgname");
            rec.deviceno = fieldtext(notifyq, "serialno");
            rec.ownerref = std::uint32_t(fieldint(notifyq, "ownerref"));
            rec.activatedate = std::uint32_t(fieldint(notifyq, "activatedate"));
            rec.comment = fieldtext(notifyq, "comment");
            // The request counts as viewed until a channel below says otherwise.
            rec.ownerviewed = true;
            // A failure in the lookup is caught here on its own, so the row is still filled with
            // the request's own data.
            try {
                lookupq->close();
                lookupq->setSQL(QStringLiteral(
                    "SELECT channel,downloadref,filename,appdata,status,resultstatus,lasterrorcode,lasttimestamp,"
                    "ownerviewed,deletedate FROM system_videorequests WHERE deviceid=?1 AND requestref=?2 "
                    "ORDER BY channel"));
                // The query object is used again for every row, so the old values are cleared
                // before the two ids are bound. Parameters count from 1.
                lookupq->clearParams();
                lookupq->setParam(1, qint64(rec.deviceid));
                lookupq->setParam(2, qint64(rec.requestref));
                lookupq->open();
                int n = 0;
                for (lookupq->first(); !lookupq->eof(); lookupq->next(), ++n) {
                    const bool viewed = fieldbool(lookupq, "ownerviewed");
                    const int result = int(fieldint(lookupq, "resultstatus"));
                    // An unviewed channel matters just while its result is below mdrnodata, so a
                    // channel without data does not keep the request unviewed.
                    if (!viewed && result < mdrnodata)
                        rec.ownerviewed = false;
                    // Channels past the sixth are not stored, but the loop goes on because they
                    // still count for ownerviewed above.
                    if (n >= 6)
                        continue;
                    zqstoredvideochannelobject& ch = rec.channels[std::size_t(n)];
                    ch.channel = std::uint8_t(fieldint(lookupq, "channel"));
                    ch.downloadref = std::uint32_t(fieldint(lookupq, "downloadref"));
                    ch.filename = fieldtext(lookupq, "filename");
                    const QString appdata = fieldtext(lookupq, "appdata");
                    ch.serverhostinfo = getxmltag(appdata, QStringLiteral("IPs"));
                    bool ok = false;
                    const uint port = getxmltag(appdata, QStringLiteral("PORT")).trimmed().toUInt(&ok);
                    // Text that is no number, or a number above 65535, becomes port 0. Without the
                    // test 70000 would be cut to 4464.
                    ch.serverport = ok && port <= 0xFFFF ? std::uint16_t(port) : 0;
                    ch.status = static_cast<nvnetdownloadstatus>(fieldint(lookupq, "status"));
                    ch.resultstatus = static_cast<nvnetdownloadresult>(result);
                    ch.errorcode = std::uint8_t(fieldint(lookupq, "lasterrorcode"));
                    ch.lasttimestamp = std::uint64_t(fieldint(lookupq, "lasttimestamp"));
                    ch.ownerviewed = viewed;
                    ch.deletedate = std::uint32_t(fieldint(lookupq, "deletedate"));
                }
                // The record holds six channels; its count never names more.
                rec.channelcount = std::uint8_t(std::min(n, 6));
                lookupq->close();
            } catch (const std::exception& e) {
                logerror(QStringLiteral("Tmainform.OnPaintObject lookup : "), e);
            }
            rec.valid = true;
            row->setvideorecord(rec);
        } else if (factivenotifypanel == nptnotification) {
            auto* frame = dynamic_cast<Tnotifydisplayframe*>(item->control());
            if (!frame)
                return;
            const qint64 refno = fieldint(notifyq, "refno");
            const auto msgtype = static_cast<anotifycontroltypes>(fieldint(notifyq, "msgtype"));
            const int status = int(fieldint(notifyq, "status"));
            const QString title = fieldtext(notifyq, "title");
            const QString details = fieldtext(notifyq, "details");
            const QString statusmsg = fieldtext(notifyq, "statusmsg");
            const QString refdetails = fieldtext(notifyq, "refdetails");
            frame->frefno = std::uint64_t(refno);
            frame->frefdetails = refdetails;
            frame->setmsgtype(msgtype);
            QString html = QStringLiteral("<B><U>") + title + QStringLiteral("</U></B>");
            if (!details.isEmpty())
                html += QStringLiteral("<BR><FONT size=\"7\">") + details + QStringLiteral("</FONT>");
            // The value 99 stands for no picture and is tested again below.
            int image = 99;
            if (!refdetails.isEmpty()) {
                // The lower seven bits choose the picture, so a status of 130 is looked up as 2.
                // Rows without refdetails get none, and neither does an error status on an error
                // message.
                const int low = status & 0x7F;
                if (low <= nstinfo && !(low == nsterror && msgtype == ncterror))
                    image = low;
            }
            // Tick values are read just for requests whose status is below nsterror; all other
            // rows pass 255.
            std::uint8_t tick = 255;
            if (msgtype == nctrequest && status < nsterror)
                tick = std::uint8_t(fieldint(notifyq, "tickvalue"));
            frame->settickboxes(tick);
            if (image == 99) {
                // An empty details text leaves a blank line, so the status text stays on the third
                // line of the row.
                if (details.isEmpty())
                    html += QStringLiteral("<BR><FONT size=\"7\"> </FONT>");
                html += QStringLiteral("<BR>") + statusmsg;
            } else {
                html += QStringLiteral("<BR><IMG src=\"idx:%1\" align=\"middle\">  ").arg(image) + statusmsg;
            }
            frame->sethtmltext(QStringLiteral("<P align=\"left\">") + html + QStringLiteral("</P>"));
            frame->setworkbtn(std::uint8_t(status), true);
            // Having been painted is what marks a notification as viewed. The comma goes in front
            // of every reference but the first, which keeps the list valid for the statement in
            // OnAfterPaint.
            if (!notifyviewedsql.isEmpty())
                notifyviewedsql += QLatin1Char(',');
            notifyviewedsql += QString::number(refno);
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.OnPaintObject : "), e);
    }
}

// ---------------------------------------------------------------- row commands

void Tmainform::notifylistClick(QWidget*)
{
    if (stopping)
        return;
    vo::debuglog::message(QStringLiteral("Listpanel CLICK"));
    if (listpanel)
        listpanel->setFocus();
}

// Takes the clicks of both kinds of row. A video row without a command means a button or menu for
// the whole request, with a command it means one channel or an added one. A notification row
// reacts to its work button alone.
void Tmainform::notifyitemclick(QWidget* frame, QObject* control, const ageneralinfoobj* command)
{
    if (stopping)
        return;
    try {
        if (listpanel)
            listpanel->setFocus();
        anotificationcontrol* nc = datasystem ? datasystem->NotifyControl.get() : nullptr;
        // The refresh is queued because it can rebuild the rows, and the row whose click is being
        // handled is one of them.
        const auto refreshlater = [this] {
            QMetaObject::invokeMethod(this, [this] { videodownloadsupdate(this); }, Qt::QueuedConnection);
        };
        if (auto* row = dynamic_cast<astoredvideorowframe*>(frame)) {
            // The record is copied, so the code below doesn't depend on the row keeping it while a
            // question or a comment dialog is open.
            const zqstoredvideoobject rec = row->fvideorecord();
            // The channel array has six places, so the count is limited before it is used as a
            // bound.
            const int count = std::min<int>(rec.channelcount, 6);
            // Being completed is not enough, since a download can also end with another result.
            const auto downloaded = [](const zqstoredvideochannelobject& ch) {
                return ch.status == mdscompleted && ch.resultstatus == mdrdownloaded;
            };
            if (!command) {
                if (control && control == row->playbtn()) {
                    if (count == 0)
                        return;
                    // The time is taken once, so all channels started by this click are handed the
                    // same value.
                    const std::uint32_t sync = date2int(Now());
                    for (int i = 0; i < count; ++i) {
                        const zqstoredvideochannelobject& ch = rec.channels[std::size_t(i)];
                        if (!downloaded(ch))
                            continue;
                        logfaults(QStringLiteral("Play Server Files ") + rec.assetname + QStringLiteral(" AV")
                                  + QString::number(ch.channel) + QStringLiteral(" [") + ch.filename
                                  + QLatin1Char(']'));
                        // For a request that was already viewed the device id and the download
                        // reference are passed as 0. The channel command PLAY does the same, but
                        // judges by the channel's own flag.
                        PlayRemoteVideoFile(ch.filename, ch.serverhostinfo, ch.serverport, ch.channel, rec.starttime,
                                            rec.endtime, rec.deviceno, rec.assetid, rec.assetname, rec.orgid,
                                            rec.orgname, rec.ownerviewed ? 0 : rec.deviceid,
                                            rec.ownerviewed ? 0 : ch.downloadref, rec.requestref, sync);
                    }
                } else if (control && control == row->lockedbtn()) {
                    if (rec.deviceid != 0 && rec.requestref != 0 && nc)
                        nc->togglevideolocked(QStringLiteral("SYSTEM_videorequests"), rec.deviceid, rec.requestref);
                } else if (control && control == row->DeleteVideoMenu()) {
                    // The question comes first, and the list is refreshed just when the removal
                    // reports success. The last argument is true with a request reference here and
                    // false with a channel's download reference further down.
                    if (askyesno(QStringLiteral("Delete Full Download Request")) && rec.deviceid != 0
                        && rec.requestref != 0 && nc && nc->removeavideo(rec.deviceid, rec.requestref, true))
                        refreshlater();
                } else if (control && control == row->ModifyCommentMenu()) {
                    QString comment = rec.comment;
                    // The hook is used when it is set, otherwise the built-in dialog. Both work on
                    // a copy of the comment, so cancelling leaves the record as it was.
                    const bool confirmed = storedvideo.editcomment
                        ? storedvideo.editcomment(row, comment)
                        : modifyvideocomment(this, comment, row->mapToGlobal(QPoint(0, 0)));
                    if (confirmed && rec.deviceid != 0 && rec.requestref != 0 && nc
                        && nc->videorequestcommentchange(rec.deviceid, rec.requestref, comment)) {
                        if (SystemNotifyEngine) {
                            // The message goes out after the change was accepted and carries the
                            // command, both ids and the new comment, so a receiver can tell which
                            // request it concerns.
                            QString data = addxmltag(QString(), QStringLiteral("cmd"), QString::number(vucmdcommentchange));
                            data = addxmltag(data, QStringLiteral("reqref"), QString::number(rec.requestref));
                            data = addxmltag(data, QStringLiteral("deviceid"), QString::number(rec.deviceid));
                            data = addxmltag(data, QStringLiteral("comment"), comment);
                            SystemNotifyEngine->sendnotifymsg(this, snrtall, snmidstoredvideoupdate, data);
                        }
                        refreshlater();
                    }
                }
                return;
            }
            const QString word = command->stringinfo;
            // This command must come before the range check: its number is passed on as a channel
            // and is not an index into the channels the record holds.
            if (word == QLatin1String("ADDCHANNEL")) {
                executevideoaddchanneldownload(rec.deviceid, rec.requestref, std::uint8_t(command->numberinfo));
                return;
            }
            const qint64 n = command->numberinfo;
            // For the other commands the number is an index. With three channels 0 to 2 are
            // accepted and 3 is refused.
            if (n < 0 || n >= count)
                return;
            const zqstoredvideochannelobject& ch = rec.channels[std::size_t(n)];
            const QString ids = QString::number(rec.deviceid) + QLatin1Char(',') + QString::number(ch.downloadref);
            if (word == QLatin1String("PLAY")) {
                PlayRemoteVideoFile(ch.filename, ch.serverhostinfo, ch.serverport, ch.channel, rec.starttime,
                                    rec.endtime, rec.deviceno, rec.assetid, rec.assetname, rec.orgid, rec.orgname,
                                    ch.ownerviewed ? 0 : rec.deviceid, ch.ownerviewed ? 0 : ch.downloadref, 0, 0);
            } else if (word == QLatin1String("LOCALDOWNLOAD")) {
                // Copying to this computer, and converting below, need a file that was fully
                // downloaded.
                if (!downloaded(ch))
                    return;
                vo::debuglog::value(QStringLiteral("Download 2 Local"), ids);
                DownloadRemoteVideoFile(ch.filename, ch.serverhostinfo, ch.serverport, ch.channel, rec.starttime,
                                        rec.endtime, rec.deviceno, rec.assetid, rec.assetname, rec.orgid, rec.orgname,
                                        rec.deviceid, ch.downloadref, 0);
            } else if (word == QLatin1String("REMOTECONVERT")) {
                if (!downloaded(ch))
                    return;
                ConvertRemoteVideoFile(ch.filename, ch.serverhostinfo, ch.serverport, ch.channel, rec.starttime,
                                       rec.endtime, rec.deviceno, rec.assetid, rec.assetname, rec.orgid, rec.orgname,
                                       rec.deviceid, ch.downloadref, 0);
            } else if (word == QLatin1String("RESET") || word == QLatin1String("RESUME")
                       || word == QLatin1String("DELETE")) {
                const QString verb = word == QLatin1String("RESET") ? QStringLiteral("Reset")
                                   : word == QLatin1String("RESUME") ? QStringLiteral("Resume")
                                                                     : QStringLiteral("Delete");
                // All three commands ask first. The question names the channel's number, while the
                // calls below work with its download reference.
                if (!askyesno(verb + QStringLiteral(" Channel ") + QString::number(ch.channel)))
                    return;
                vo::debuglog::value(word, ids);
                // A reference of 0 means there is nothing to act on. This is also what a missing
                // column or a null would have given.
                if (rec.deviceid == 0 || ch.downloadref == 0 || !nc)
                    return;
                bool done = false;
                if (word == QLatin1String("RESET"))
                    done = nc->rerequestvideo(rec.deviceid, ch.downloadref, false);
                else if (word == QLatin1String("RESUME"))
                    done = nc->resumevideo(rec.deviceid, ch.downloadref, false);
                else
                    done = nc->removeavideo(rec.deviceid, ch.downloadref, false);
                if (done)
                    refreshlater();
            }
            return;
        }
        auto* row = dynamic_cast<Tnotifydisplayframe*>(frame);
        // Clicks on other parts of a notification row end here.
        if (!row || control != row->workbtn)
            return;
        const std::uint64_t refno = row->frefno;
        switch (row->factionbuttontype) {
        case nstbusy:
            vo::debuglog::message(QStringLiteral("CANCELREQUEST notifyitemclick nstbusy deletetherequest"));
            if (getxmltag(row->frefdetails, QStringLiteral("localrequest")).trimmed().compare(
                    QLatin1String("true"), Qt::CaseInsensitive) == 0) {
                // The download stops at its next report and removes its row itself.
                requestcancellist.push_back(refno);
                return;
            }
            if (requestcomms) {
                // The reference is sent as 16 hexadecimal digits in capitals with leading zeros:
                // 255 becomes 00000000000000FF.
                const QString ref = QStringLiteral("%1").arg(refno, 16, 16, QLatin1Char('0')).toUpper();
                requestcomms->sendmessage(builddatarequest(ccfuncrequest, QStringLiteral("CANCELREQUEST"),
                                                           QStringLiteral("*PACKED*") + packagemsg(ref)),
                                          false, std::uint32_t(requesttimeoutms), false, 0);
            }
            // The row is removed at once, without waiting for an answer, and also when there is no
            // request connection to send the cancellation over.
            deletetherequest(refno);
            break;
        case nstcomplete:
            deletetherequest(refno);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.notifyitemclick : "), e);
    }
}

// Takes a notification out of the popup queue and out of the table, then has the open list read
// again. Both kinds of removal in notifyitemclick end here.
void Tmainform::deletetherequest(std::uint64_t refno)
{
    try {
        vo::debuglog::message(QStringLiteral("CANCELREQUEST notifyitemclick deletetherequest Procedure"));
        anotificationcontrol* nc = datasystem ? datasystem->NotifyControl.get() : nullptr;
        if (!nc)
            return;
        nc->cancelpopupmsg(refno, true);
        // The method runs the statement it is given, so it serves for the deletion too. The cast
        // gives the reference the signed form in which OnPaintObject read it, so that large values
        // still match their row.
        nc->markasviewed(QStringLiteral("DELETE FROM NOTIFYCONTROL WHERE refno=") + QString::number(qint64(refno)));
        // The rows are rebuilt after the click that asked for it has returned:
        // the clicked row is one of them.
        QMetaObject::invokeMethod(this, [this] { opennotifytables(); }, Qt::QueuedConnection);
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.deletetherequest : "), e);
    }
}

// ---------------------------------------------------------------- header

void Tmainform::notifymenubtnClick()
{
    try {
        notifyvideomenu->popup(notifymenubtn->mapToGlobal(QPoint(0, notifymenubtn->height() + 2)));
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.notifymenubtnClick : "), e);
    }
}

// Asks the download manager for fresh data; the menu entry and the spinner button both come here.
// The spinner starts after the call, so it stays still if refreshdata throws.
void Tmainform::videodownloadtablerefreshClick()
{
    try {
        if (datasystem && datasystem->VideoDownloadManager) {
            datasystem->VideoDownloadManager->refreshdata(QString());
            setnotifyspinner(true);
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.videodownloadtablerefreshClick : "), e);
    }
}

void Tmainform::notifyspinnerClick()
{
    videodownloadtablerefreshClick();
}

void Tmainform::viewedcheckbtnClick()
{
    try {
        // The property still holds the state before the click: 0 means that viewed videos are
        // shown and are now to be hidden.
        const bool hide = viewedcheckbtn->property("tag").toInt() == 0;
        viewedcheckbtn->setProperty("tag", hide ? 1 : 0);
        viewedcheckbtn->setAutoRaise(!hide);
        // The hint names what the next click will do and not the present state.
        viewedcheckbtn->setToolTip(hide ? QStringLiteral("Display Viewed Videos") : QStringLiteral("Hide Viewed Videos"));
        if (datasystem && datasystem->pngimage18x16)
            viewedcheckbtn->setIcon(datasystem->pngimage18x16->icon(hide ? 5 : 4));
        // The query reads the property, so it has to be flipped before the list is opened again.
        opennotifytables();
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.viewedcheckbtnClick : "), e);
    }
}

// ---------------------------------------------------------------- popups

void Tmainform::shownextpopup()
{
    // Popups form a chain: this method shows one, its closing callback queues notifydisplayend,
    // and that comes back here for the next one until the queue reads as empty.
    anotificationcontrol* nc = datasystem ? datasystem->NotifyControl.get() : nullptr;
    if (!nc)
        return;
    const anotifycontrolpopuprecord next = nc->readnextpopupmsg();
    if (next.msgtype == nctempty)
        return;
    // The popup may be freed as a child of this window while the window is
    // itself being destroyed: the guard is of the object, not of the window's
    // type, which is gone by then; the queued call is dropped with the object.
    QPointer<QObject> self(this);
    Tmainform* form = this;
    // The message is taken off the queue after the popup has opened. If opening fails it stays
    // there for a later try.
    if (opennotifypanel(next.msgtype, next.msg, [self, form](Tnotifypanelform* popup) {
            // The popup is being freed: the next one shows after it is gone.
            if (self)
                QMetaObject::invokeMethod(self.data(), [self, form, popup] {
                    // The guard is tested a second time because the window can go away between the
                    // queuing and the call. The bare pointer is used just after this test.
                    if (self)
                        form->notifydisplayend(popup);
                }, Qt::QueuedConnection);
        }))
        nc->poppopupmsg();
}

// Announces new notifications in one of two ways. With the notification list open it reads the
// list again, otherwise it shows a popup and updates the badge.
void Tmainform::notificationtrigger(QObject*)
{
    if (stopping)
        return;
    try {
        anotificationcontrol* nc = datasystem ? datasystem->NotifyControl.get() : nullptr;
        if (!nc)
            return;
        if (!notifypanel || !notifypanel->isVisible() || factivenotifypanel != nptnotification) {
            // While a popup is showing no second one is opened; the waiting message follows
            // through notifydisplayend.
            if (!::notifypanel())
                shownextpopup();
            setnotificationbadge(nc->getnotifylistcount());
        } else {
            vo::debuglog::message(QStringLiteral("--> Notificationtrigger Opentables"));
            opennotifytables();
        }
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.notificationtrigger : "), e);
    }
}

void Tmainform::notifydisplayend(Tnotifypanelform*)
{
    if (stopping)
        return;
    try {
        // The open list shows the messages itself, so the chain of popups stops here.
        if (notifypanel && notifypanel->isVisible() && factivenotifypanel == nptnotification)
            return;
        // Another popup may have opened before this queued call ran. Its own closing then carries
        // the chain on.
        if (!::notifypanel())
            shownextpopup();
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.notifydisplayend : "), e);
    }
}

// Keeps the popups beside the window as it moves: the current one is placed here, the others work
// out their own place, and a notification with the window's address tells the rest of the program.
void Tmainform::OnMoving()
{
    try {
        Tnotifypanelform* popup = ::notifypanel();
        if (popup && popup->isVisible()) {
            const QRect frame = frameGeometry();
            // The popup sits 20 pixels from the right edge and 10 above the status bar. For a
            // window at 100, 50 of 1200 by 800, a status bar of 24 and a popup of 300 by 120, that
            // is 980, 696.
            popup->move(frame.left() + frame.width() - popup->width() - 20,
                        frame.top() + frame.height() - statusbarheight() - popup->height() - 10);
        }
        // Popups that are already stopping are left where they are, and the current one was placed
        // above.
        for (QObject* child : children())
            if (auto* other = dynamic_cast<Tnotifypanelform*>(child); other && other != popup && !other->fstopping)
                other->calculateposition();
        if (SystemNotifyEngine && !stopping)
            SystemNotifyEngine->sendnotifymsg(this, snrtmsgwindow, snmidmainformmove,
                                              QString::number(reinterpret_cast<quintptr>(this)));
    } catch (const std::exception& e) {
        logerror(QStringLiteral("Tmainform.OnMoving : "), e);
    }
}
