/*
 * Holds the program-wide objects other units reach through pointers, and the small routines around
 * them. The largest part counts map web-service requests: adding a request re-arms a timer, whose
 * worker thread calls a send procedure that takes the counts, builds a message and puts the counts
 * back if it was not queued. The rest supplies default tables, dock panel events, a registered
 * opener for the add/edit dialog, centring of windows, rights checks and caption trimming. Most
 * routines catch exceptions and pass them to an error callback or the fault log.
 */
#include "data/globals.h"
#include "data/googlebilling.h"

#include "comms/zqsecurity.h"
#include "data/options.h"
#include "data/systemnotify.h"
#include "data/uKBDynamic.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "platform/debuglog/debuglog.h"

#include <QCloseEvent>
#include <QMoveEvent>
#include <QPoint>
#include <QWidget>

#include <mutex>

// This and the next two pointers stay null until their owners create the objects, so code that may
// run earlier has to test them first, as extractstatusvalues does.
auserprofileobject* userprofile = nullptr;
agooglebillingobject* GoogleBilling = nullptr;
zqthreadcontroller* BusyThreadCounter = nullptr;
zquserlayout UserLayout;
std::atomic<std::uint8_t> whatsnewflag{0};

// Indexed by adockpaneltype, so the order must follow that enumeration: dptmap is 4 and reads
// "Map". A new panel type needs its name at the same position and a larger array size here and in
// the header.
const std::array<const char*, 16> adockpanelname = {
    "Dock Panel", "Site Admin", "Asset Manager", "Asset List", "Map", "Video", "Video Holder", "Video List",
    "Info Panels", "Single Asset Monitor", "Asset Movements", "Snapshot Viewer", "Report Viewer", "Report Select",
    "Video Hold Panel", "Dummy End"};

namespace {

// Guards only the addeditopener pointer, not the opener it points to, which is not owned here.
std::mutex registrylock;
aaddeditopener* addeditopener = nullptr;

QString messageof(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace

// ---------------------------------------------------------------- user layout

const TKBTypeInfo& zquserlayout_type()
{
    // Built on the first call and shared afterwards. The offsets 0 and 1 and the total of 2
    // describe the stored bytes, so changing them changes how stored layouts are read.
    static const TKBTypeInfo info = kbtypes::record<zquserlayout>("zquserlayout", 2, {
        KBFIELD(zquserlayout, siteadmin_alignment, 0, kbtypes::plain<std::uint8_t>()),
        KBFIELD(zquserlayout, siteadmin_hidden, 1, kbtypes::plain<bool>()),
    });
    return info;
}

void setdefaultuserlayout()
{
    // These differ from the member initialisers (0 and false), so UserLayout holds other values
    // until this has run.
    UserLayout.siteadmin_alignment = 3;
    UserLayout.siteadmin_hidden = true;
}

// ---------------------------------------------------------------- user profile

std::vector<zqstatusrecord> defaultstatuscodes()
{
    struct Entry { const char* description; astatuscatagory catagory; std::uint8_t priority; std::int32_t colour; bool active; };
    // The position decides the status code: the first row is code 1 and the last, "Driver
    // Missing", is code 58. Inserting or removing a row in the middle renumbers every code after
    // it; a new one belongs at the end, with kstatuscodecount raised by one.
    static const Entry table[kstatuscodecount - 1] = {
        {"Ignition On", scstatus, 30, 0xC0C0C0, true},
        {"Ignition Off", scstatus, 30, 0xFF0000, true},
        {"Moving", scstatus, 30, 0x00FF00, true},
        {"Idling", scstatus, 30, 0x008000, true},
        {"Parked", scstatus, 30, 0xFF0000, true},
        {"GPS Unlock", scnotify, 60, 0x808080, true},
        {"Battery Disconnect", screaction, 11, 0x0000FF, true},
        {"Panic", screaction, 10, 0x0000FF, true},
        {"Continuous Panic", screaction, 20, 0x0000FF, false},
        {"Input 1", screaction, 50, 0xFFFFFF, true},
        {"Input 2", screaction, 50, 0xFFFFFF, true},
        {"Input 3", screaction, 50, 0xFFFFFF, true},
        {"Input 4", screaction, 50, 0xFFFFFF, true},
        {"Input 5", screaction, 50, 0xFFFFFF, true},
        {"Excess Idling", screaction, 40, 0xFFFFFF, true},
        {"Speeding", screaction, 40, 0xFFFFFF, true},
        {"Harsh Braking", screaction, 40, 0xFFFFFF, true},
        {"Enter Area", screaction, 40, 0xFFFFFF, true},
        {"Exit Area", screaction, 40, 0xFFFFFF, true},
        {"In No-Go Area", screaction, 11, 0x0000FF, true},
        {"Outside Preferred Area", screaction, 11, 0x0000FF, true},
        {"Out of Coverage", scnotify, 70, 0xFFFFFF, false},
        {"Service Due", scunused, 50, 0xC0C0C0, false},
        {"Immobilised", scnotify, 60, 0xC0C0C0, false},
        {"Excess Fuel Usage", scunused, 50, 0xC0C0C0, false},
        {"Denied Driver", scunused, 50, 0xC0C0C0, false},
        {"Driver Service Mode", scunused, 50, 0xC0C0C0, false},
        {"Arrive at Destination", screaction, 40, 0xC0C0C0, false},
        {"Immobilisor Actived", scnotify, 40, 0xC0C0C0, true},
        {"Optional Output Activated", scnotify, 50, 0xC0C0C0, true},
        {"Impact", screaction, 11, 0xC0C0C0, true},
        {"Illegal Movement", screaction, 50, 0xC0C0C0, true},
        {"Take Off", scunused, 50, 0xC0C0C0, false},
        {"Land", scunused, 50, 0xC0C0C0, false},
        {"Aircraft Panic", scunused, 50, 0xC0C0C0, false},
        {"Master On", scunused, 50, 0xC0C0C0, false},
        {"Master Off", scunused, 50, 0xC0C0C0, false},
        {"Unit Comms Lost", scnotify, 50, 0xC0C0C0, false},
        {"Input 6", screaction, 50, 0xFFFFFF, false},
        {"Input 7", screaction, 50, 0xFFFFFF, false},
        {"Input 8", screaction, 50, 0xFFFFFF, false},
        {"Output 1", scnotify, 50, 0xFFFFFF, true},
        {"Output 2", scnotify, 50, 0xFFFFFF, true},
        {"Output 3", scnotify, 50, 0xFFFFFF, false},
        {"Output 4", scnotify, 50, 0xFFFFFF, false},
        {"HDD Fail", scnotify, 70, 0x0000FF, true},
        {"SD Fail", scnotify, 70, 0x0000FF, true},
        {"Video Loss", scnotify, 70, 0x0000FF, true},
        {"Excess Drive Time", screaction, 50, 0xFFFFFF, true},
        {"Off Route", scunused, 50, 0xFFFFFF, false},
        {"Drop in Fuel", scunused, 50, 0xFFFFFF, false},
        {"Harsh Corner", screaction, 50, 0xFFFFFF, true},
        {"Harsh Accelerate", screaction, 50, 0xFFFFFF, true},
        {"Low Battery", scnotify, 40, 0x0000FF, true},
        {"Parked Idling", scstatus, 30, 0xFF0000, false},
        {"Driver Fatigue", screaction, 30, 0x0000FF, false},
        {"Driver Distracted", screaction, 30, 0x0000FF, false},
        {"Driver Missing", scnotify, 60, 0xFFFFFF, false},
    };
    std::vector<zqstatusrecord> codes(kstatuscodecount);
    // Starts at 1 so that entry 0 keeps its default values and a status code can index the result
    // directly; code 3 takes table[2], "Moving".
    for (std::size_t c = 1; c < kstatuscodecount; ++c) {
        const Entry& e = table[c - 1];
        codes[c].description = QString::fromLatin1(e.description);
        codes[c].catagory = e.catagory;
        codes[c].priority = e.priority;
        codes[c].colour = e.colour;
        codes[c].active = e.active;
    }
    return codes;
}

auserprofileobject::auserprofileobject()
    : statuscodes(defaultstatuscodes()), stopoptions(defaultstoppageoptions())
{
}

astatusresultrecord extractstatusvalues(const QString& text, bool listall, bool leaveoutdevicestatus)
{
    if (!userprofile)
        return astatusresultrecord{};
    return extractstatusvalues(text, userprofile->statuscodes, {}, listall, leaveoutdevicestatus, true);
}

// ---------------------------------------------------------------- usage counter

agooglebillingobject::agooglebillingobject(auniversalerrorwrite errorproc, int sendinterval)
    : ferrorproc(std::move(errorproc))
{
    sendtrigger = std::make_unique<tsimpletimethread>();
    sendtrigger->setInterval(sendinterval);
    // Inactive from the start, so no send is due until add() restarts the timer.
    sendtrigger->setactive(false);
    sendtrigger->setSkipFirstExecute(true);
    sendtrigger->setTimerName(QStringLiteral("agooglebillingobject"));
    sendtrigger->setOnTimer([this](QObject*) { sendbilling(); });
    sendtrigger->setErrorProc([this](const QString& text, const std::exception& e) {
        if (ferrorproc)
            ferrorproc(text, &e);
    });
    // Started last, once the interval and both callbacks are in place, because the worker may use
    // them from here on.
    sendtrigger->Start();
}

agooglebillingobject::~agooglebillingobject()
{
    // Set first so that add() no longer re-arms the timer and sendbilling() skips the send
    // procedure while the worker is being shut down.
    fstopping = true;
    try {
        sendtrigger->setactive(false);
        sendtrigger->waitfornotbusy();
        // The explicit shutdown is needed because members are destroyed in reverse order of
        // declaration: without it fprocs, fsendtriggerproc and ferrorproc would go before the
        // timer whose callbacks use them.
        sendtrigger->terminate();
        // The worker is joined before the counters it may read go away.
        sendtrigger.reset();
    } catch (const std::exception& e) {
        reporterror("Destroy", e);
    }
}

void agooglebillingobject::reporterror(const char* operation, const std::exception& e) const
{
    // Called from catch blocks and from the destructor, so an exception thrown by the error
    // callback itself is swallowed; leaving the destructor with one would end the program.
    try {
        if (ferrorproc)
            ferrorproc(QStringLiteral("agooglebillingobject.") + QLatin1String(operation) + QStringLiteral(" : ")
                           + messageof(e),
                       &e);
    } catch (...) {
    }
}

void agooglebillingobject::add(zqgooglebilltypes kind)
{
    try {
        // The kind indexes the array directly, so a value of 7 or more is ignored without a
        // report.
        if (kind >= fbillingcount.size())
            return;
        {
            std::lock_guard guard(fbilllock);
            ++fbillingcount[kind];
        }
        // Runs after the counter lock is released. Each add starts the wait again: with the
        // default 60000 ms, adds at 0 s and 50 s give one send at about 110 s.
        if (!fstopping)
            sendtrigger->restart();
    } catch (const std::exception& e) {
        reporterror("add", e);
    }
}

void agooglebillingobject::reset()
{
    try {
        std::lock_guard guard(fbilllock);
        fbillingcount.fill(0);
    } catch (const std::exception& e) {
        reporterror("reset", e);
    }
}

QString agooglebillingobject::billingtext() const
{
    // The caller must hold fbilllock, as this reads the counters without locking. Zero counters
    // are left out, so counts of 3 for kind 1 and 12 for kind 5 give just two elements, and all
    // zeros give an empty text, which the sender takes as nothing to report.
    QString text;
    for (std::size_t kind = 0; kind < fbillingcount.size(); ++kind)
        if (fbillingcount[kind] != 0)
            text = addxmltag(text, QString::number(kind), QString::number(fbillingcount[kind]));
    return text;
}

QString agooglebillingobject::getcurrentbilling()
{
    try {
        std::lock_guard guard(fbilllock);
        return billingtext();
    } catch (const std::exception& e) {
        reporterror("getcurrentbilling", e);
    }
    return QString();
}

QString agooglebillingobject::takecurrentbilling()
{
    try {
        std::lock_guard guard(fbilllock);
        // The text is complete before the counters are cleared, so an exception while building it
        // leaves the counts in place.
        const QString text = billingtext();
        fbillingcount.fill(0);
        return text;
    } catch (const std::exception& e) {
        reporterror("takecurrentbilling", e);
    }
    return QString();
}

void agooglebillingobject::restorebilling(const QString& counts)
{
    try {
        // Parsed before the lock is taken, to keep the hold short. The counts are added, not
        // assigned, because requests may have been counted during the failed send: 3 taken and 2
        // new ones make 5. The timer is not restarted here, so the sum waits for the next add().
        const std::array<std::uint32_t, 7> n = readgooglebilling(counts);
        std::lock_guard guard(fbilllock);
        for (std::size_t kind = 0; kind < fbillingcount.size(); ++kind)
            fbillingcount[kind] += n[kind];
    } catch (const std::exception& e) {
        reporterror("restorebilling", e);
    }
}

void agooglebillingobject::sendbilling()
{
    try {
        // Stopped before the send, not after, so that an add() arriving while the procedure runs
        // can re-arm the timer without being cancelled.
        sendtrigger->setactive(false);
        asendproc proc;
        {
            // The procedure is copied under the lock and called outside it, so a slow send does
            // not block setsendtriggerproc(). A replaced procedure may therefore still be running,
            // and what it captured must stay valid until it returns.
            std::lock_guard guard(fprocs);
            proc = fsendtriggerproc;
        }
        if (proc && !fstopping)
            proc(this);
    } catch (const std::exception& e) {
        reporterror("sendbilling", e);
    }
}

void agooglebillingobject::setsendtriggerproc(asendproc proc)
{
    std::lock_guard guard(fprocs);
    fsendtriggerproc = std::move(proc);
}

std::array<std::uint32_t, 7> readgooglebilling(const QString& counts)
{
    std::array<std::uint32_t, 7> n{};
    for (std::size_t kind = 0; kind < n.size(); ++kind) {
        bool ok = false;
        const std::uint32_t v = getxmltag(counts, QString::number(kind)).toUInt(&ok);
        // A missing element, a negative number, text such as "12a" or a value above 4294967295
        // fails the conversion and counts as 0, without affecting the other kinds.
        n[kind] = ok ? v : 0;
    }
    return n;
}

QString buildgooglebillingmsg(const QString& counts)
{
    // Built from the inside out: the counts go into "billdata", that element is packed, and the
    // marker is put in front of the packed text before it becomes "PACDATA".
    const QString packed = QLatin1String(kZqPackedMarker) + packagemsg(addxmltag(QString(), QStringLiteral("billdata"), counts));
    return packmsgid(ccfuncrequest) + addxmltag(QString(), QStringLiteral("DATAID"), QStringLiteral("GOOGLEBILLING"))
        + addxmltag(QString(), QStringLiteral("PACDATA"), packed);
}

agooglebillingobject::asendproc makegooglebillingsender(std::function<bool(const QString& msg, int timeoutms)> send,
                                                        auniversalerrorwrite errorproc)
{
    return [send = std::move(send), errorproc = std::move(errorproc)](agooglebillingobject* counter) {
        try {
            // Taking the counts clears them in the same step, so requests counted during the send
            // belong to the next report and are not sent twice.
            const QString counts = counter->takecurrentbilling();
            if (counts.isEmpty() || !send)
                return;
            vo::debuglog::value(QStringLiteral("TriggerGoogleBillingSend Billing"), counts);
            // Nothing was sent: the next report carries these counts.
            if (!send(buildgooglebillingmsg(counts), 60000))
                counter->restorebilling(counts);
        } catch (const std::exception& e) {
            if (errorproc)
                errorproc(QStringLiteral("TriggerGoogleBillingSend : ") + messageof(e), &e);
        }
    };
}

// ---------------------------------------------------------------- dock panel

adockpanel::adockpanel(QWidget* owner) : QDockWidget(owner) {}

void adockpanel::moveEvent(QMoveEvent* event)
{
    QDockWidget::moveEvent(event);
    try {
        // isWindow() is true only while the panel floats, so moves inside the main window's layout
        // send nothing. The panel is identified by its address written as a decimal number.
        if (isWindow() && SystemNotifyEngine)
            SystemNotifyEngine->sendnotifymsg(this, snrtmsgwindow, snmidmainformmove,
                                              QString::number(reinterpret_cast<quintptr>(this)));
    } catch (const std::exception& e) {
        // Caught here because Qt does not support exceptions leaving an event handler.
        logfaults(QStringLiteral("adockpanel.moveEvent : ") + messageof(e), &e);
    }
}

void adockpanel::closeEvent(QCloseEvent* event)
{
    // Set before the base handler and fcloseproc run, so code they reach can already see that the
    // panel is closing.
    fclosing = true;
    QDockWidget::closeEvent(event);
    try {
        if (fcloseproc)
            fcloseproc(this);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("adockpanel.closeEvent : ") + messageof(e), &e);
    }
}

// ---------------------------------------------------------------- add/edit dialog

void setaddeditopener(aaddeditopener* opener)
{
    std::lock_guard guard(registrylock);
    addeditopener = opener;
}

void clearaddeditopener(aaddeditopener* opener)
{
    std::lock_guard guard(registrylock);
    // Clears only its own registration: if B has replaced A, a late call for A leaves B in place.
    if (addeditopener == opener)
        addeditopener = nullptr;
}

Taddeditform* createaddeditform(QWidget* owner, aeditfunctiontype mode, const QString& requestid,
                                const QString& caption, std::function<bool(Taddeditform*)> okfunction,
                                std::function<int(Taddeditform*)> validatefunction, const QString& tableprefix,
                                TPoint clickpoint, bool useclickpoint, TPoint positionoffset)
{
    try {
        aaddeditopener* opener;
        {
            // Only the pointer is read under the lock. The mutex is not recursive, so an opener
            // that registered or cleared itself while opening the dialog would deadlock if it were
            // still held. The opener must stay alive until openserveraddedit returns.
            std::lock_guard guard(registrylock);
            opener = addeditopener;
        }
        if (!opener)
            return nullptr;
        zqaddeditsetup setup;
        setup.owner = owner;
        setup.mode = mode;
        setup.requestid = requestid;
        setup.caption = caption;
        setup.okfunction = std::move(okfunction);
        setup.validatefunction = std::move(validatefunction);
        setup.tableprefix = tableprefix;
        setup.clickpoint = clickpoint;
        setup.useclickpoint = useclickpoint;
        setup.positionoffset = positionoffset;
        setup.errorproc = universalerror().callback();
        return opener->openserveraddedit(setup);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("createaddeditform : ") + messageof(e), &e);
    }
    return nullptr;
}

// ---------------------------------------------------------------- windows, rights, captions

void showwindowform(QWidget* mainwindow, QWidget* form)
{
    try {
        if (!mainwindow || !form)
            return;
        // Global coordinates are used because a top-level form is positioned on the screen. A main
        // window at (100, 50) of 1000 by 600 has its centre at (600, 350), so a 400 by 300 form
        // goes to (400, 200). The form needs its final size before this call.
        const QPoint origin = mainwindow->mapToGlobal(QPoint(0, 0));
        const int cx = origin.x() + mainwindow->width() / 2;
        const int cy = origin.y() + mainwindow->height() / 2;
        form->move(cx - form->width() / 2, cy - form->height() / 2);
        form->show();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("showwindowform : ") + messageof(e), &e);
    }
}

bool CheckHasAgentRights()
{
    const aoptionsobj& o = options();
    // One match is enough: either of two user levels or either of two function levels.
    return o.userlevel == ulsystem || o.userlevel == ulagent || o.functionlevel == fladministrator
        || o.functionlevel == flsupervisor;
}

bool CheckHasAdminRights()
{
    const aoptionsobj& o = options();
    // All three conditions must hold, so an administrator by level still gets false when
    // opensiteadmin is off or the ufadmin bit is clear. ufadmin is a bit position, not a mask.
    return CheckHasAgentRights() && o.opensiteadmin && ((o.userfunctions >> ufadmin) & 1u) != 0;
}

QString extractassetrequesttypecaption(const QString& caption)
{
    // At most one prefix is removed, matched with its case and trailing space: "Visual Profile
    // Night" gives "Night", while "Users" comes back unchanged.
    for (const char* prefix : {"Organisation ", "Visual Profile ", "User "}) {
        const QLatin1String p(prefix);
        if (caption.startsWith(p))
            return caption.mid(p.size());
    }
    return caption;
}
