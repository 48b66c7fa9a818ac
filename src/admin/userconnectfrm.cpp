/*
 * Shows one user's connections over seven days as rows of lights, one row a day, and fetches the
 * events behind them. A load runs in steps: a short timer, a table request, a download on a worker
 * thread into an in-memory table, then reading that table into the grid, which fills the two
 * filter lists and sets the lights. Replies and the download's end come back as queued calls, so
 * the window's state changes on its own thread. The busy flags and the spinner keep a second load
 * from starting, and a stop flag makes late callbacks return early once the window is closing.
 */
#include "admin/userconnectfrm.h"

#include "admin/connecttimesfrme.h"
#include "admin/ledgrid.h"
#include "admin/siteadminfrme.h"
#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/DBFuncs.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/siteadminservices.h"
#include "data/smsformrequest.h"
#include "foundation/DnDfunc.h"
#include "foundation/Calendarselectfrme.h"
#include "foundation/busywindowfrm.h"
#include "foundation/flyingcontainer.h"
#include "foundation/notifypanelfrm.h"
#include "foundation/smallbusypanel.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/uniqueid.h"
#include "foundation/universal.h"
#include "platform/db/dataset.h"
#include "platform/db/sqlitedb.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// Set by openuserconnectform and cleared by the destructor, so after the window closes and deletes
// itself the next call makes a new one.
Tuserconnectform* userconnectform = nullptr;

namespace {

void ucfault(const char* method, const std::exception& e)
{
    reportformfault("Tuserconnectform", method, e);
}

// The service gets its times as UTC packed into one integer and written in decimal, so a local
// time is converted first. applynextdate does the reverse with an answer.
QString packedtext(TDateTime local)
{
    return QString::number(date2int(localtoutctime(local)));
}

} // namespace

Tuserconnectform::Tuserconnectform(QWidget* owner, TClientCommsEngine* engine)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint), fbusy(std::make_unique<asmsbusywait>())
{
    setObjectName(QStringLiteral("userconnectform"));
    setWindowTitle(QStringLiteral("User Connections"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(639, 190);
    // The name is "MEM" and the panel identity as eight upper-case hexadecimal digits: identity
    // 0x1A2B gives MEM00001A2B, and tablename() then yields MEM00001A2B_CONNECTTIMES. The request
    // sends this name, and reading and removing the table rely on the same one.
    fmemfilename = QStringLiteral("MEM%1").arg(getpanelidentity(), 8, 16, QLatin1Char('0')).toUpper();

    auto* rows = new QGridLayout;
    rows->setHorizontalSpacing(6);
    rows->setVerticalSpacing(2);
    for (int r = 0; r < 7; ++r) {
        datelabels[r] = new QLabel(this);
        datelabels[r]->setObjectName(QStringLiteral("date%1").arg(r + 1));
        // Small enough that the label and the 48 lights fit the window's width.
        QFont df = datelabels[r]->font();
        df.setPixelSize(11);
        datelabels[r]->setFont(df);
        leds[r] = new tledgrid(this, auserconnectgrid::kSlots);
        leds[r]->setObjectName(QStringLiteral("leds%1").arg(r + 1));
        // The light reports only its column, so the mouse position is mapped into the row to let
        // the pop-up open under the pointer.
        leds[r]->onclick = [this, r](int column) {
            ledsClick(r, column, leds[r]->mapFromGlobal(QCursor::pos()).x());
        };
        rows->addWidget(datelabels[r], r, 0);
        rows->addWidget(leds[r], r, 1);
    }
    auto* ruler = new QWidget(this);
    ruler->setFixedSize(leds[0]->width(), 14);
    // Nine marks from 00 to 24 stand three hours apart, which is six lights each: mark 3 reads 09
    // and is centred 18 lights along. The bounds keep the first and last marks from being cut off
    // at the ruler's ends.
    for (int i = 0; i <= 8; ++i) {
        auto* mark = new QLabel(QStringLiteral("%1").arg(i * 3, 2, 10, QLatin1Char('0')), ruler);
        QFont f = mark->font();
        f.setPointSize(7);
        mark->setFont(f);
        mark->adjustSize();
        mark->move(qBound(0, 1 + i * 6 * (tledgrid::kLedSize + tledgrid::kSpacing) - mark->width() / 2,
                          ruler->width() - mark->width()),
                   0);
    }
    rows->addWidget(ruler, 7, 1);

    mainspinner = new Tsmallspinner(this);
    mainspinner->setToolTip(QStringLiteral("Refresh"));
    priorbtn = new QPushButton(QStringLiteral("Previous"), this);
    selectdaybtn = new QPushButton(QStringLiteral("Select Day"), this);
    nextbtn = new QPushButton(QStringLiteral("Next"), this);
    appcombo = new QComboBox(this);
    appcombo->setObjectName(QStringLiteral("appcombo"));
    devicecombo = new QComboBox(this);
    devicecombo->setObjectName(QStringLiteral("devicecombo"));
    appcombo->setMinimumWidth(120);
    devicecombo->setMinimumWidth(100);
    auto* bar = new QHBoxLayout;
    bar->addWidget(mainspinner);
    bar->addWidget(priorbtn);
    bar->addWidget(selectdaybtn);
    bar->addWidget(nextbtn);
    bar->addStretch(1);
    bar->addWidget(new QLabel(QStringLiteral("Application"), this));
    bar->addWidget(appcombo);
    bar->addWidget(new QLabel(QStringLiteral("Device"), this));
    bar->addWidget(devicecombo);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 4);
    layout->addLayout(rows);
    layout->addStretch(1);
    layout->addLayout(bar);

    dateselectcontainer = new tflyingcontainer(this);
    dateselectcontainer->fonshow = [this] {
        if (auto* panel = popuppanel())
            panel->triggerdisplay();
    };
    // The held widget is detached first, so control() is null and another pop-up may open. It is
    // deleted later rather than at once because the calendar's own callback closes the container
    // and is still running inside that widget.
    dateselectcontainer->fonclose = [this] {
        // The calendar or panel it held goes with it.
        if (QWidget* held = dateselectcontainer->control()) {
            dateselectcontainer->setcontrol(nullptr);
            held->deleteLater();
        }
    };

    loadtablestimer = new QTimer(this);
    loadtablestimer->setSingleShot(true);
    loadtablestimer->setInterval(100);
    connect(loadtablestimer, &QTimer::timeout, this, [this] { requestdata(); });

    connect(priorbtn, &QPushButton::clicked, this,
            [this] { Dateclickproc(true, QApplication::keyboardModifiers() & Qt::ControlModifier); });
    connect(nextbtn, &QPushButton::clicked, this,
            [this] { Dateclickproc(false, QApplication::keyboardModifiers() & Qt::ControlModifier); });
    connect(selectdaybtn, &QPushButton::clicked, this, [this] { selectdayClick(); });
    const auto changed = [this] { drawledgrid(); };
    // The activated signal comes only from a choice by the user, so refilling the lists in
    // fillcombos does not cause extra redraws.
    connect(appcombo, &QComboBox::activated, this, changed);
    connect(devicecombo, &QComboBox::activated, this, changed);

    // The days must be set before cleardata, which writes the date labels from the grid's newest
    // day.
    grid.setnewestday(Now());
    cleardata();

    // A user node dragged from the administration tree onto the window, its
    // labels or its lights shows that user.
    setAcceptDrops(true);
    installEventFilter(this);
    for (int r = 0; r < 7; ++r)
        for (QWidget* w : {static_cast<QWidget*>(datelabels[r]), static_cast<QWidget*>(leds[r])}) {
            w->setAcceptDrops(true);
            w->installEventFilter(this);
        }

    try {
        fends = makeformrequestends(this, fbusy.get(), nullptr, &fstopping, mainspinner,
                                    [](const QString&) {}, QString());
        auto handlers = fends->handlers([this](const QString& r) { processrequestmessage(r); });
        // Leaving the busy state lets "Refresh" work again.
        const auto leavebusy = [this] {
            QMetaObject::invokeMethod(this, [this] {
                requestactive = false;
                datarequestbusy = false;
                requestid = 0;
            }, Qt::QueuedConnection);
        };
        // The handler already supplied is kept and called first; the reset of the busy flags is
        // added after it. The cancel handler below is wrapped the same way.
        auto timedout = handlers.requesttimeoutproc;
        handlers.requesttimeoutproc = [timedout, leavebusy] {
            if (timedout)
                timedout();
            leavebusy();
        };
        auto lost = handlers.requestcommscancel;
        handlers.requestcommscancel = [lost, leavebusy] {
            if (lost)
                lost();
            leavebusy();
        };
        requestcomms = std::make_unique<asmsformrequest>(engine, handlers);
    } catch (const std::exception& e) {
        ucfault("FormCreate", e);
    }
}

Tuserconnectform::~Tuserconnectform()
{
    // The order matters here. The stop flag goes up first, so queued callbacks return early and
    // the download is told to end. The request object goes next, while the members its handlers
    // use still exist. The worker is then joined, since destroying a joinable std::thread ends the
    // program, and because the thread uses this object. The table is removed last, when the worker
    // can no longer write to it.
    fstopping = true;
    if (userconnectform == this)
        userconnectform = nullptr;
    try {
        requestcomms.reset();
    } catch (const std::exception& e) {
        ucfault("FormDestroy", e);
    }
    if (fdownloader.joinable())
        fdownloader.join();
    removeabsolutememorytable(tablename());
}

Tconnecttimesframe* Tuserconnectform::popuppanel() const
{
    return dynamic_cast<Tconnecttimesframe*>(dateselectcontainer->control());
}

// True when no request is being sent, no table is awaited or read, and the spinner is at rest. The
// load timer is not counted, so Previous and Next still work while a load is only pending.
bool Tuserconnectform::idle() const
{
    return !fstopping && !requestactive && !datarequestbusy && !mainspinner->active();
}

void Tuserconnectform::showuser(std::uint32_t userid, const QString& name)
{
    // Asking again for the user already on screen only brings the window forward; nothing is
    // reloaded.
    if (userid == fuserid && isVisible()) {
        raise();
        activateWindow();
        return;
    }
    fuserid = userid;
    setWindowTitle(name + QStringLiteral(" User Connections"));
    show();
    triggerdataload();
}

// An interval of 0 keeps the one set last: 100 ms at first, 500 ms once a day has been changed.
// Starting a running timer restarts its wait.
void Tuserconnectform::startloadtimer(int interval)
{
    if (interval > 0)
        loadtablestimer->setInterval(interval);
    loadtablestimer->start();
}

// Does nothing while a load is running or pending. Without ctrl the shown days go back to the
// seven ending today, where grid.fnow, if set, takes the place of the system clock.
void Tuserconnectform::triggerdataload(bool ctrl)
{
    if (!idle() || loadtablestimer->isActive())
        return;
    if (!ctrl)
        grid.setnewestday(grid.fnow ? grid.fnow() : Now());
    startloadtimer(0);
}

void Tuserconnectform::writedatelabels()
{
    // Row 0 is the newest day and each row below is one day earlier: with the 10th as newest, row
    // 6 shows the 4th. The C locale keeps the day and month names in English whatever the system's
    // language.
    const QDate newest = DateOf(grid.edate);
    for (int r = 0; r < 7; ++r)
        datelabels[r]->setText(QLocale::c().toString(newest.addDays(-r), QStringLiteral("ddd dd MMM yyyy")));
}

// Empties the grid, the lights and both lists. The lists stay disabled until fillcombos finds more
// than one choice, and drawledgrid reads a disabled list as no filter.
void Tuserconnectform::cleardata()
{
    grid.clear();
    for (tledgrid* row : leds)
        row->clearall();
    writedatelabels();
    for (QComboBox* combo : {appcombo, devicecombo}) {
        combo->clear();
        combo->setEnabled(false);
    }
}

// The message is built from the inside out: the query (type, user and day range) goes into the
// payload beside the table name, and the payload is packed into PACDATA next to the DATAID. The
// fields must be added before packagemsg is called, as it turns the payload into one packed text.
QString Tuserconnectform::buildconnecttimesmessage() const
{
    QString query = addxmltag(QString(), QStringLiteral("ct"), QString::number(int(fconnecttype)));
    query = addxmltag(query, QStringLiteral("userid"), QString::number(fuserid));
    query = addxmltag(query, QStringLiteral("sdate"), packedtext(grid.sdate));
    query = addxmltag(query, QStringLiteral("edate"), packedtext(grid.edate));
    QString payload = addxmltag(QString(), QStringLiteral("PFN"), fmemfilename);
    payload = addxmltag(payload, QStringLiteral("DBtype"), QStringLiteral("0"));
    payload = addxmltag(payload, QStringLiteral("DBExport"), QStringLiteral("0"));
    payload = addxmltag(payload, QStringLiteral("QUERY"), query);
    QString message = addxmltag(packmsgid(ccgentablerequest), QStringLiteral("DATAID"), QStringLiteral("CONNECTTIMES"));
    return addxmltag(message, QStringLiteral("PACDATA"), QStringLiteral("*PACKED*") + packagemsg(payload));
}

QString Tuserconnectform::buildnextdatemessage(bool prior) const
{
    QString payload = addxmltag(QString(), QStringLiteral("userid"), QString::number(fuserid));
    // The search starts from the edge of the shown range in the direction of travel: the oldest
    // day when going back, the newest when going forward.
    payload = addxmltag(payload, QStringLiteral("date"), packedtext(prior ? grid.sdate : grid.edate));
    payload = addxmltag(payload, QStringLiteral("prior"), prior ? QStringLiteral("true") : QStringLiteral("false"));
    return buildfuncrequestmsg(QStringLiteral("NEXTUSERCONNECTDATE"), payload, true);
}

void Tuserconnectform::requestdata()
{
    if (fstopping || datarequestbusy)
        return;
    // This flag covers only the sending and is dropped on every way out, also after an exception.
    // datarequestbusy takes over when the send succeeds and stays set until the table is read or
    // the request fails.
    requestactive = true;
    try {
        loadtablestimer->stop();
        activateWindow();
        cleardata();
        if (requestcomms && requestcomms->send(buildconnecttimesmessage(), std::uint32_t(frequesttimeout))) {
            // The number is kept to match the reply. The comparison runs in a queued call on this
            // thread, so even a very quick reply is checked only after this method has stored the
            // number and returned.
            requestid = requestcomms->object()->ResponseNo();
            mainspinner->setactive(true);
            datarequestbusy = true;
        } else {
            showmsgwindow(leds[0], ncterror, QStringLiteral("Unable to send Request"), {});
        }
    } catch (const std::exception& e) {
        ucfault("requestdata", e);
    }
    requestactive = false;
}

void Tuserconnectform::processrequestmessage(const QString& reply)
{
    if (fstopping)
        return;
    try {
        const asmsreply r = splitsmsreply(reply);
        switch (r.id) {
        case crerror:
        case crmsgdialog:
            showreplythreaded(r.body, false);
            break;
        case crcmdok:
            fends->commonreply(r, reply);
            break;
        case crtablereqmsg: {
            // The body and number are copied because the split reply is gone by the time the
            // queued call runs.
            const QString body = r.body;
            const std::uint16_t rno = r.rno;
            QMetaObject::invokeMethod(this, [this, body, rno] {
                // Only the reply to the current request starts a download. Clearing requestid at
                // once means that a repeat of the same reply is ignored.
                if (!fstopping && datarequestbusy && rno == requestid) {
                    requestid = 0;
                    starttabledownload(body);
                }
            }, Qt::QueuedConnection);
            break;
        }
        case crtextresult: {
            const QString body = r.body;
            QMetaObject::invokeMethod(this, [this, body] {
                // The answer is stored before the busy wait is released, because Dateclickproc
                // reads commsTextData as soon as its wait returns.
                commsTextData = body;
                fbusy->ok();
            }, Qt::QueuedConnection);
            break;
        }
        default:
            break;
        }
    } catch (const std::exception& e) {
        ucfault("processrequestmessage", e);
    }
}

void Tuserconnectform::starttabledownload(const QString& body)
{
    const QString text = addxmltag(addxmltag(addxmltag(body, QStringLiteral("TF"), QString()), QStringLiteral("droptable"),
                                             bool2txt(true)),
                                   QStringLiteral("inmem"), QStringLiteral("true"));
    // An earlier worker must be joined before the member is assigned again, as assigning over a
    // joinable std::thread ends the program.
    if (fdownloader.joinable())
        fdownloader.join();
    QPointer<Tuserconnectform> self(this);
    // The worker gets the stop flag so that closing the window can cut the download short, and the
    // destructor's join keeps this object alive while it runs. An exception is logged and the
    // closing call is still queued, so the load does not stay busy for ever.
    fdownloader = std::thread([this, self, text] {
        try {
            if (datasystem)
                datasystem->executefiledownload(text, QString(), &fstopping);
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("Tuserconnectform.executefiledownload : ") + QString::fromUtf8(e.what()), &e);
        }
        QMetaObject::invokeMethod(self.data(), [this, text] { tabledownloaded(text); }, Qt::QueuedConnection);
    });
}

void Tuserconnectform::tabledownloaded(const QString& body)
{
    if (fstopping)
        return;
    if (body.contains(QLatin1String("<ERROR>"))) {
        // The busy flag is released here because this path does not reach drawpanelitems, which
        // otherwise does it.
        datarequestbusy = false;
        if (datasystem)
            datasystem->showInfoMessage(QStringLiteral("Error : ") + getxmltag(body, QStringLiteral("ERROR")), ttierror, false);
        return;
    }
    drawpanelitems();
}

void Tuserconnectform::drawpanelitems()
{
    try {
        vo::db::Database mem;
        mem.open();
        vo::db::Query q(&mem);
        // The rows reach the grid grouped by device and connection type and in time order, with
        // the higher action value first when two events share a time.
        q.setSQL(QStringLiteral("SELECT * FROM ") + tablename() +
                 QStringLiteral(" ORDER BY machineid,connecttype,dateid,timeid,action DESC"));
        q.open();
        const int c[] = {q.fieldIndex(QStringLiteral("machineid")), q.fieldIndex(QStringLiteral("connecttype")),
                         q.fieldIndex(QStringLiteral("dateid")), q.fieldIndex(QStringLiteral("timeid")),
                         q.fieldIndex(QStringLiteral("action"))};
        for (int rec = 1; rec <= q.recordCount(); ++rec) {
            // A column the table lacks is passed on as a null value instead of being read. Records
            // count from 1, and a row the grid refuses is logged and skipped without stopping the
            // rest.
            const auto v = [&](int i) { return c[i] >= 0 ? q.cell(rec, c[i]) : QVariant(); };
            if (!grid.addrow(v(0), v(1), v(2), v(3), v(4)))
                logfaults(QStringLiteral("Tuserconnectform.drawpanelitems : row %1 gives no time").arg(rec));
        }
        q.close();
        // The table is dropped once its rows are in the grid. The grid is finished before the
        // lists are filled, and the lists before the lights are drawn, since the filters come from
        // the lists.
        removeabsolutememorytable(tablename());
        grid.finish();
        fillcombos();
        drawledgrid();
    } catch (const std::exception& e) {
        ucfault("drawpanelitems", e);
    }
    // Reached after an exception too, so a failed read does not block later loads.
    datarequestbusy = false;
}

// The "All" entry is added only when there is a choice, which makes index 0 mean everything and
// index n the nth item: three devices give four entries, with Device 2 at index 2. A single item
// leaves the list disabled.
void Tuserconnectform::fillcombos()
{
    devicecombo->clear();
    if (grid.machinelist.size() > 1)
        devicecombo->addItem(QStringLiteral("All Devices"));
    for (int i = 1; i <= grid.machinelist.size(); ++i)
        devicecombo->addItem(QStringLiteral("Device %1").arg(i));
    appcombo->clear();
    if (grid.applist.size() > 1)
        appcombo->addItem(QStringLiteral("All Apps"));
    for (std::uint32_t app : grid.applist)
        appcombo->addItem(getapplicationlabel(app));
    for (QComboBox* combo : {appcombo, devicecombo}) {
        combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
        combo->setEnabled(combo->count() > 1);
    }
}

void Tuserconnectform::drawledgrid()
{
    // A disabled list counts as 0, so a lone device or program at index 0 is shown without
    // filtering.
    const int device = devicecombo->isEnabled() ? qMax(devicecombo->currentIndex(), 0) : 0;
    const int app = appcombo->isEnabled() ? qMax(appcombo->currentIndex(), 0) : 0;
    const auto states = grid.applyfilters(device, app);
    for (int d = 0; d < auserconnectgrid::kDays; ++d)
        for (int h = 0; h < auserconnectgrid::kSlots; ++h)
            leds[6 - d]->setstate(h, states[d][h]);
}

// Opens the exact times of one half hour: column 19, for instance, covers 09:30 to 10:00. It does
// nothing while another pop-up is open, outside the lights, or for a slot without times.
void Tuserconnectform::ledsClick(int row, int column, int mousex)
{
    try {
        if (dateselectcontainer->control() || row < 0 || row > 6 || column < 0 || column >= auserconnectgrid::kSlots)
            return;
        const axconnectrecord& slot = grid.slot(6 - row, column);
        if (slot.times.isEmpty())
            return;
        // The panel has no parent yet, so it must be deleted here if no visible record was added;
        // otherwise the container takes it and fonclose disposes of it later.
        auto* panel = new Tconnecttimesframe(nullptr);
        panel->setStartDate(grid.sdate);
        panel->setEndDate(grid.edate);
        int added = 0;
        for (const axconnectinforecord& r : slot.times)
            if (r.visible) {
                panel->addtime(r.machine, r.app, r.etime, r.stime);
                ++added;
            }
        if (added == 0) {
            delete panel;
            return;
        }
        // Fixed: the container takes its size from its control's constraints.
        panel->setFixedSize(panel->CalcWidth(), panel->height());
        dateselectcontainer->setcontrol(panel);
        dateselectcontainer->showfrom(leds[row], QPoint(mousex, leds[row]->height() + 1));
    } catch (const std::exception& e) {
        ucfault("ledsClick", e);
    }
}

// Without ctrl the range moves by a week but not past today: with the 10th as newest and today the
// 14th, Next would reach the 17th and stops at the 14th. With ctrl the service is asked for the
// nearest day with connections, and the method waits for its answer.
void Tuserconnectform::Dateclickproc(bool prior, bool ctrl)
{
    if (!idle())
        return;
    loadtablestimer->stop();
    const TDateTime today = grid.fnow ? grid.fnow() : Now();
    if (!ctrl) {
        TDateTime newest = grid.edate + (prior ? -7 : 7);
        if (DateOf(newest) > DateOf(today))
            newest = today;
        grid.setnewestday(newest);
    } else {
        // Cleared so that an answer left from an earlier search cannot be taken for this one.
        commsTextData.clear();
        if (!requestcomms || !requestcomms->send(buildnextdatemessage(prior), std::uint32_t(frequesttimeout))) {
            showmsgwindow(this, ncterror, QStringLiteral("Unable to send Request"), {});
            return;
        }
        mainspinner->setactive(true);
        // The window can be closed and deleted during the wait, so the guarded pointer must be
        // tested before any member is touched.
        QPointer<Tuserconnectform> self(this);
        const int result = fbusy->wait(this, fbusytimeout);
        if (!self || fstopping)
            return;
        if (result != mrOk || !applynextdate(prior, commsTextData))
            return;
    }
    writedatelabels();
    // The half second lets several quick clicks end in one request, because each click stops the
    // timer and starts it again.
    startloadtimer(500);
}

bool Tuserconnectform::applynextdate(bool prior, const QString& answer)
{
    bool ok = false;
    // Read as 64 bits so that a number too large for the packed form is refused instead of being
    // cut by the cast. Empty text, other text and 0 are refused as well, and the grid then keeps
    // its days.
    const qulonglong packed = answer.trimmed().toULongLong(&ok);
    if (!ok || packed == 0 || packed > 0xFFFFFFFFull)
        return false;
    const TDateTime found = utctolocaltime(int2date(std::uint32_t(packed)));
    if (!DateOf(found).isValid())
        return false;
    const TDateTime today = grid.fnow ? grid.fnow() : Now();
    // Going back, the found day becomes the newest one shown. Going forward it becomes the oldest,
    // so the newest is six days later, but not after today: the 3rd shows the 3rd to the 9th, or,
    // if today is the 5th, the seven days ending on the 5th.
    if (prior)
        grid.setnewestday(found);
    else if (DateOf(found).addDays(auserconnectgrid::kDays - 1) > DateOf(today))
        grid.setnewestday(today);
    else
        grid.setnewestday(found + (auserconnectgrid::kDays - 1));
    return true;
}

void Tuserconnectform::selectdayClick()
{
    if (!idle() || dateselectcontainer->control())
        return;
    loadtablestimer->stop();
    auto* calendar = new TCalendarSelectFrame(this);
    calendar->setnofuturedate(true);
    calendar->setthedate(date2int(grid.edate));
    calendar->setselectclosefunc([this](TCalendarSelectFrame* frame) {
        const std::uint32_t chosen = frame->selecteddate();
        // A value of 0 means no day was chosen. Picking the day already shown as newest changes
        // nothing and sends no request, but the calendar still closes.
        if (chosen != 0 && DateOf(int2date(chosen)) != DateOf(grid.edate)) {
            grid.setnewestday(int2date(chosen));
            writedatelabels();
            startloadtimer(500);
        }
        dateselectcontainer->closecontainer();
    });
    dateselectcontainer->setcontrol(calendar);
    dateselectcontainer->showfrom(selectdaybtn, QPoint(0, selectdaybtn->height() + 2));
}

namespace {

// Used both to decide whether a drag is accepted and to pick the users out of the selection, so
// the two steps agree on the kinds of node.
constexpr adataoriginset kuserkinds = dataoriginbit(douser) | dataoriginbit(dosystemuser) | dataoriginbit(doagentuser);

} // namespace

bool Tuserconnectform::eventFilter(QObject* watched, QEvent* event)
{
    try {
        // The drag must come from the administration tree itself and hold only suitable nodes, and
        // the window must be free to load. The selection count is tested only at the drop, where
        // two or more selected nodes are refused.
        const auto accepts = [this](const QMimeData* data, bool drop) {
            asiteadminservices* services = siteadminservices();
            return dropallowed() && data && services && services->tree() &&
                   GetTreeFromDataObject(data) == services->tree() && services->validDnDitems(kuserkinds, true) &&
                   (!drop || services->selectedcount() < 2);
        };
        // The selected users come as tagged text. The first entry gives the id in AI-1 and the
        // name in AI-2; if there is none, the drop has no effect.
        const auto dropped = [this](QObject* tree) {
            auto* frame = dynamic_cast<Tsiteadminframe*>(siteadminservices());
            if (!frame || frame->tree() != tree)
                return;
            const QString first = getxmltag(frame->buildselectedusers(kuserkinds), 1);
            if (first.isEmpty())
                return;
            userdropped({{getxmltag(first, QStringLiteral("AI-1")).toUInt(), getxmltag(first, QStringLiteral("AI-2"))}});
        };
        if (handletreedrop(event, this, accepts, dropped))
            return true;
    } catch (const std::exception& e) {
        ucfault("FormDragDrop", e);
    }
    return QDialog::eventFilter(watched, event);
}

// Stricter than idle(): a pending load also refuses the drop. userdropped tests it again before
// changing the user, so the triggerdataload that follows is not turned away and the title matches
// the data requested.
bool Tuserconnectform::dropallowed() const
{
    return idle() && !loadtablestimer->isActive();
}

void Tuserconnectform::userdropped(const QList<std::pair<std::uint32_t, QString>>& users)
{
    if (!dropallowed() || users.size() != 1)
        return;
    const auto& [id, name] = users.first();
    if (id == fuserid)
        return;
    fuserid = id;
    setWindowTitle(name + QStringLiteral(" User Connections"));
    triggerdataload();
}

// The owner and engine are used only when the window is created; while it exists, later calls just
// pass it the user.
Tuserconnectform* openuserconnectform(QWidget* mainwindow, TClientCommsEngine* engine, std::uint32_t userid,
                                      const QString& name)
{
    if (!userconnectform)
        userconnectform = new Tuserconnectform(mainwindow, engine);
    userconnectform->showuser(userid, name);
    return userconnectform;
}
