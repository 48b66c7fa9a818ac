/*
 * Lists the stored-video requests of one asset around a chosen day and lets the user step, pick or
 * refresh that day. A change of day or asset leads to triggerdatarequest, which sends the request;
 * once the table manager reports its table loaded, tablesloaded rebuilds the rows from it. The
 * list and the message panel share one place, and showlist swaps them. Times are held as packed
 * local values and turned into GMT only when sent. After fstopping is set, the handlers return
 * without acting.
 */
#include "video/recorded/storedvideoviewfrme.h"

#include "data/datafiles.h"
#include "data/datafiles_tables.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/smsformrequest.h"
#include "foundation/Calendarselectfrme.h"
#include "foundation/flyingcontainer.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_xml.h"
#include "foundation/uniqueid.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"
#include "video/recorded/storedvideodisplayfrme.h"
#include "video/recorded/videolistfrme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Without a database argument the system database is used if there is one, and without an engine
// no request object is made. The view starts with no rows and an empty message panel in place of
// the list.
Tstoredvideoviewframe::Tstoredvideoviewframe(QWidget* owner, TClientCommsEngine* engine, vo::db::Database* db)
    : QWidget(owner), commands(defaultstoredvideocommands()),
      fdb(db ? db : (datasystem ? datasystem->systemdb : nullptr)), fbusy(std::make_unique<asmsbusywait>())
{
    setObjectName(QStringLiteral("storedvideoviewframe"));
    flocalnow = [] { return Now(); };
    listpanel = new QScrollArea(this);
    listpanel->setWidgetResizable(true);
    listpanel->setStyleSheet(QStringLiteral("QScrollArea { background: white; border: 1px solid silver; }"));
    flistholder = new QWidget;
    flistlayout = new QVBoxLayout(flistholder);
    flistlayout->setContentsMargins(0, 0, 0, 0);
    flistlayout->setSpacing(1);
    // The stretch stays last in the layout and pushes the rows to the top. Rows are therefore
    // inserted by index in front of it, not appended.
    flistlayout->addStretch(1);
    listpanel->setWidget(flistholder);
    errorpanel = new QWidget(this);
    errorpanel->setStyleSheet(QStringLiteral("background: white;"));
    errorlabel = new QLabel(errorpanel);
    errorlabel->setTextFormat(Qt::RichText);
    errorlabel->setWordWrap(true);
    auto* el = new QVBoxLayout(errorpanel);
    el->addWidget(errorlabel);

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(18);
    mainspinner = new Tsmallspinner(bottom);
    mainspinner->setToolTip(QStringLiteral("Refresh"));
    mainspinner->installEventFilter(this);
    recordsdisplay = new QLabel(bottom);
    recordsdisplay->setFixedWidth(33);
    datedisplay = new QLabel(bottom);
    priordaybtn = makeflatbutton(bottom, "priordaybtn", QStringLiteral("\u25C2"), QStringLiteral("Previous Day"));
    selectdaybtn = makeflatbutton(bottom, "selectdaybtn", QStringLiteral("\u25A6"), QStringLiteral("Select Day"));
    nextdaybtn = makeflatbutton(bottom, "nextdaybtn", QStringLiteral("\u25B8"), QStringLiteral("Next Day"));
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(2, 0, 2, 0);
    bar->addWidget(mainspinner);
    bar->addWidget(recordsdisplay);
    bar->addWidget(datedisplay, 1);
    bar->addWidget(priordaybtn);
    bar->addWidget(selectdaybtn);
    bar->addWidget(nextdaybtn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(listpanel, 1);
    layout->addWidget(errorpanel, 1);
    layout->addWidget(bottom);
    connect(priordaybtn, &QToolButton::clicked, this, [this] { priordaybtnClick(); });
    connect(nextdaybtn, &QToolButton::clicked, this, [this] { nextdaybtnClick(); });
    connect(selectdaybtn, &QToolButton::clicked, this, [this] { selectdaybtnClick(); });
    dateselectcontainer = new tflyingcontainer(this);
    // The calendar's own callback can lead to this close, so the calendar is hidden and freed
    // later rather than deleted while its code is still running.
    dateselectcontainer->fonclose = [this] {
        if (QWidget* w = dateselectcontainer->control()) {
            w->hide();
            w->deleteLater();
            dateselectcontainer->setcontrol(nullptr);
        }
    };
    delayedrequesttimer = new QTimer(this);
    delayedrequesttimer->setSingleShot(true);
    // Day clicks restart this one-second wait, so a quick run of clicks ends in one request for
    // the last day reached.
    delayedrequesttimer->setInterval(1000);
    connect(delayedrequesttimer, &QTimer::timeout, this, [this] { delayedrequesttimerTimer(); });

    // Gives the panel its own table names: an identity of 6699 becomes SVV00001A2B, padded to
    // eight hex digits.
    ftableprefix = QStringLiteral("SVV%1").arg(getpanelidentity(), 8, 16, QLatin1Char('0')).toUpper();
    try {
        // The order matters: the request object takes its handlers from fends, and the table
        // manager takes the request object. fends gets the address of tablemanager, which is still
        // empty at this point and is filled below.
        fends = makeformrequestends(this, fbusy.get(), &tablemanager, &fstopping, mainspinner,
                                    [this](const QString& text) { writerrormessage(text); },
                                    QStringLiteral("Stored Video Request has Timed Out"));
        if (engine)
            requestcomms = std::make_unique<asmsformrequest>(
                engine, fends->handlers([this](const QString& r) { processrequestmessage(r); }));
        tablemanager = makeformtablemanager(requestcomms ? requestcomms->object() : nullptr, tablechannel,
                                            ftableprefix, QStringLiteral("STOREDVIDEOREQUEST"), this, [this] {
                                                if (!fstopping)
                                                    tablesloaded();
                                            });
    } catch (const std::exception& e) {
        // After a fault here tablemanager stays empty, and triggerdatarequest then returns at once
        // instead of using it.
        fault("Create", e);
    }
    datedisplay->clear();
    recordsdisplay->clear();
    clearlists(0);
    showlist(false);
    errorlabel->clear();
}

Tstoredvideoviewframe::~Tstoredvideoviewframe()
{
    // Set before anything is torn down, since the callbacks handed out capture this view and test
    // the flag first.
    fstopping = true;
    delayedrequesttimer->stop();
    try {
        if (requestcomms)
            requestcomms->detach();
        requestcomms.reset();
        tablemanager.reset();
        tablechannel.reset();
    } catch (const std::exception& e) {
        fault("Destroy", e);
    }
}

void Tstoredvideoviewframe::fault(const char* method, const std::exception& e) const
{
    logfaults(QStringLiteral("Tstoredvideoviewframe.") + QLatin1String(method) + QStringLiteral(" : ") +
                  QString::fromUtf8(e.what()),
              &e);
}

// The spinner is watched from here and a release of any mouse button on it counts as a refresh.
// The event still goes on to the base class.
bool Tstoredvideoviewframe::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mainspinner && event->type() == QEvent::MouseButtonRelease)
        mainspinnerClick();
    return QWidget::eventFilter(watched, event);
}

bool Tstoredvideoviewframe::messageshown() const
{
    // Asks whether the panel itself was hidden, so the answer also holds while the whole view is
    // not yet on screen.
    return !errorpanel->isHidden();
}

QString Tstoredvideoviewframe::messagetext() const
{
    return errorlabel->text();
}

void Tstoredvideoviewframe::showlist(bool on)
{
    listpanel->setVisible(on);
    errorpanel->setVisible(!on);
}

void Tstoredvideoviewframe::showday()
{
    // The C locale keeps the day and month names in English whatever the user's settings.
    datedisplay->setText(QLocale::c().toString(DateOf(int2date(factivedate)), QStringLiteral("ddd dd MMM yyyy")));
}

// Does nothing only if both the date and the asset equal those already in use. Setting fassetid to
// another asset and passing the same date again therefore still sends a request. The packed values
// are compared whole, so another time on the same day counts as a change.
void Tstoredvideoviewframe::setactivedate(std::uint32_t packedlocal)
{
    if (fstopping || (packedlocal == factivedate && fassetid == frequestedassetid))
        return;
    factivedate = packedlocal;
    showday();
    triggerdatarequest();
}

// Keeps the first rows and deletes the others from the back. With five rows and first = 2, indexes
// 4, 3 and 2 go. A negative value clears everything.
void Tstoredvideoviewframe::clearlists(int first)
{
    while (int(frows.size()) > std::max(first, 0)) {
        Tstoredvideodisplayframe* r = frows.back();
        frows.pop_back();
        flistlayout->removeWidget(r);
        delete r;
    }
    toplistrecno = -1;
}

void Tstoredvideoviewframe::triggerdatarequest()
{
    if (fstopping || !tablemanager || tablemanager->active())
        return;
    try {
        // Remembers which asset was asked for; setactivedate compares against it and a refresh
        // returns to it.
        frequestedassetid = fassetid;
        showlist(false);
        errorlabel->clear();
        vo::videolist::sendstoredvideorequest(
            *tablemanager, mainspinner,
            {QString::number(fassetid), QString::number(date2int(GetGMTTime(int2date(factivedate)))),
             QString::number(frequesteddays)},
            [this](const QString& text) { writerrormessage(text); });
    } catch (const std::exception& e) {
        fault("triggerdatarequest", e);
    }
}

void Tstoredvideoviewframe::processrequestmessage(const QString& reply)
{
    if (fstopping)
        return;
    try {
        // Only hands the reply on. Rows appear later, when the table manager's callback runs
        // tablesloaded.
        vo::videolist::storedvideoreply(this, fstopping, *fends, reply,
                                        [this](const QString& text) { writerrormessage(text); });
    } catch (const std::exception& e) {
        fault("processrequestmessage", e);
    }
}

void Tstoredvideoviewframe::writerrormessage(const QString& text)
{
    if (fstopping)
        return;
    // The rows are hidden, not deleted; the next load clears them.
    showlist(false);
    // Server texts are shown as rich text: escaped first.
    errorlabel->setText(QStringLiteral("<P align=\"center\">") + text.toHtmlEscaped() + QStringLiteral("</P>"));
}

void Tstoredvideoviewframe::tablesloaded()
{
    if (fstopping)
        return;
    try {
        showlist(true);
        errorlabel->clear();
        clearlists(0);
        // A missing table is treated as an empty result: the list is shown without rows and with a
        // count of 0, not as an error.
        if (!fdb || !fdb->tableExists(tablename())) {
            recordsdisplay->setText(QStringLiteral("0"));
            return;
        }
        // Two queries are needed because the request query stays open through the loop while the
        // second one is reused to read each request's channels.
        vo::db::Query requests(fdb);
        vo::db::Query channels(fdb);
        // DISTINCT folds rows that agree in the request columns, so a request with several channel
        // rows gives one panel. The earliest start comes first.
        requests.setSQL(QStringLiteral("SELECT DISTINCT ") + storedvideorequestcolumns(false) + QStringLiteral(" FROM ") +
                        tablename() + QStringLiteral(" a ORDER BY a.sdate"));
        requests.open();
        // Record numbers count from 1, hence the inclusive end.
        for (int rec = 1; rec <= requests.recordCount(); ++rec) {
            auto* row = new Tstoredvideodisplayframe(flistholder);
            row->setdisplaymode(svdmthin);
            row->setvideorecord(readstoredvideorequest(requests, rec, channels, tablename()));
            // The row only reports the click; the command is carried out here with this view's
            // table and command set.
            row->fclickprocedure = [this](astoredvideorowframe* p, QObject* control, const ageneralinfoobj* cmd) {
                if (!fstopping)
                    executestoredvideocommand(commands, p, control, cmd, tablename(), this);
            };
            // The size is read before the push, so the third row goes in at index 2, behind the
            // second and ahead of the stretch.
            flistlayout->insertWidget(int(frows.size()), row);
            frows.push_back(row);
        }
        toplistrecno = frows.empty() ? -1 : 0;
        recordsdisplay->setText(QLocale().toString(int(frows.size())));
    } catch (const std::exception& e) {
        fault("tablesloaded", e);
    }
}

void Tstoredvideoviewframe::mainspinnerClick()
{
    if (fstopping || (tablemanager && tablemanager->active()))
        return;
    // Goes back to the asset last asked for, so a refresh repeats that asset with the day now
    // shown.
    fassetid = frequestedassetid;
    triggerdatarequest();
}

// The label moves at once while the request waits for the timer. Three quick clicks move
// factivedate back three days, 1.0 being one day, and then load once.
void Tstoredvideoviewframe::priordaybtnClick()
{
    if (fstopping)
        return;
    delayedrequesttimer->stop();
    factivedate = date2int(int2date(factivedate) - 1.0);
    showday();
    delayedrequesttimer->start();
}

void Tstoredvideoviewframe::nextdaybtnClick()
{
    // Whole days are compared, so stepping stops at today whatever the time of day. The clock is
    // flocalnow, which can be replaced.
    if (fstopping || DateOf(int2date(factivedate)) >= DateOf(flocalnow()))
        return;
    delayedrequesttimer->stop();
    factivedate = date2int(int2date(factivedate) + 1.0);
    showday();
    delayedrequesttimer->start();
}

void Tstoredvideoviewframe::selectdaybtnClick()
{
    if (fstopping)
        return;
    try {
        auto* calendar = new TCalendarSelectFrame;
        calendar->setthedate(factivedate);
        // Sets the same limit as the next-day button: no day after today.
        calendar->setnofuturedate(true);
        calendar->setselectclosefunc([this](TCalendarSelectFrame* c) { closedateselectcontainer(c); });
        dateselectcontainer->setcontrol(calendar);
        dateselectcontainer->showbeside(selectdaybtn, tflyingside::fsabove);
    } catch (const std::exception& e) {
        fault("selectdaybtnClick", e);
    }
}

void Tstoredvideoviewframe::closedateselectcontainer(TCalendarSelectFrame* calendar)
{
    if (fstopping)
        return;
    // Acts only for the calendar now in the container and only when the day differs; picking the
    // current day just closes. The date must be read before closecontainer, because closing gives
    // the calendar up.
    if (calendar && dateselectcontainer->control() == calendar &&
        DateOf(int2date(calendar->selecteddate())) != DateOf(int2date(factivedate))) {
        factivedate = calendar->selecteddate();
        showday();
        triggerdatarequest();
    }
    dateselectcontainer->closecontainer();
}

// Uses factivedate as it stands when the wait ends, which is the day the last click left in the
// label.
void Tstoredvideoviewframe::delayedrequesttimerTimer()
{
    delayedrequesttimer->stop();
    triggerdatarequest();
}
