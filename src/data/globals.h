#pragma once
// Objects and small routines every part of the program shares besides the
// options, the fault log and the bus: the logged-on user's profile with its
// status code table, the counter of map web-service calls, the dock panel of
// the main window's layout, rights checks, the server-backed add/edit dialog
// entry point, centred windows, status texts and captions.

#include "data/faultlog.h"
#include "data/gen3func.h"
#include "foundation/GISFunc.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"

#include <QDockWidget>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;
class Taddeditform;
class tsimpletimethread;
class zqthreadcontroller;
struct TKBTypeInfo;

// Mode of the add/edit dialog (defined by the dialog's unit).
enum aeditfunctiontype : std::uint8_t;

// ---------------------------------------------------------------- user layout

struct zquserlayout
{
    std::uint8_t siteadmin_alignment = 0; // auto-hide side of the site administration panel
    bool siteadmin_hidden = false;
};

// Stored layout of zquserlayout (2 bytes, no texts).
const TKBTypeInfo& zquserlayout_type();

// ---------------------------------------------------------------- user profile

// Number of entries of the status table: indexed by status code, entry 0 unused.
inline constexpr std::size_t kstatuscodecount = 59;

// The built-in status table (entry 0 empty, entries 1 to 58).
std::vector<zqstatusrecord> defaultstatuscodes();

class auserprofileobject
{
public:
    auserprofileobject();

    ameasureformat speedunit = mfmetric;
    tcoordformat coordformat = cfdegree;
    std::vector<zqstatusrecord> statuscodes;
    std::vector<zquserstatusrecord> userstatuscodes;
    QString maplabels;
    zqstoppageoptions stopoptions;
};

// The status text read with the profile's table, descriptions joined by
// ", "; not valid when there is no profile.
astatusresultrecord extractstatusvalues(const QString& text, bool listall, bool leaveoutdevicestatus);

// ---------------------------------------------------------------- map web-service usage counter

// zqgooglebilltypes (the counter kinds) comes with the shared enumerations.

class agooglebillingobject
{
public:
    using asendproc = std::function<void(agooglebillingobject* counter)>;

    // The counts are handed to the send procedure sendinterval ms after the last add.
    explicit agooglebillingobject(auniversalerrorwrite errorproc = {}, int sendinterval = 60000);
    ~agooglebillingobject();
    agooglebillingobject(const agooglebillingobject&) = delete;
    agooglebillingobject& operator=(const agooglebillingobject&) = delete;

    // From any thread.
    void add(zqgooglebilltypes kind);
    void reset();
    // One element per non-zero counter, in kind order: <kind>count</kind>.
    QString getcurrentbilling();
    // getcurrentbilling and reset under one hold of the lock, so that a count
    // added in between is not lost.
    QString takecurrentbilling();
    // Adds the counts of a usage text (as getcurrentbilling gives) back, for
    // a report that could not be sent.
    void restorebilling(const QString& counts);
    // The timer's procedure: stops the timer and calls the send procedure.
    void sendbilling();

    void setsendtriggerproc(asendproc proc);
    bool stopping() const { return fstopping.load(); }

    // The usage lock, set from the server (the profile and its notice): while
    // it holds, the counted requests of the map web service are not sent.
    std::atomic<bool> fbillinglocked{false};

private:
    QString billingtext() const;
    void reporterror(const char* operation, const std::exception& e) const;

    std::atomic<bool> fstopping{false};
    std::array<std::uint32_t, 7> fbillingcount{};
    mutable TILCriticalSection fbilllock;
    std::unique_ptr<tsimpletimethread> sendtrigger;
    mutable std::mutex fprocs;
    asendproc fsendtriggerproc;
    auniversalerrorwrite ferrorproc;
};

// The usage report message for the counts text: client call 8, "DATAID"
// "GOOGLEBILLING" and "PACDATA" holding "*PACKED*" and the packed "billdata".
QString buildgooglebillingmsg(const QString& counts);

// A send procedure for agooglebillingobject: takes the counts and, when there
// are any, hands the report message to send (the owner's request channel,
// which sends without waiting for a reply, time-out in ms). When send
// reports the message was not queued, the counts go back to the counter.
agooglebillingobject::asendproc makegooglebillingsender(std::function<bool(const QString& msg, int timeoutms)> send,
                                                        auniversalerrorwrite errorproc = {});

// ---------------------------------------------------------------- dock panel

enum adockpaneltype : std::uint8_t {
    dpdockpanel = 0,
    dpsiteadmin = 1,
    dptassetmanage = 2,
    dpassetlist = 3,
    dptmap = 4,
    dptvideo = 5,
    dptvideohold = 6,
    dptvideolist = 7,
    dptdockframe = 8,
    dptsingleassetview = 9,
    dptmovements = 10,
    dptsnapshotscan = 11,
    dpreportviewer = 12,
    dptreportselect = 13,
    dptvideoholdpanel = 14,
    dptdummyend = 15
};

extern const std::array<const char*, 16> adockpanelname;

class adockpanel : public QDockWidget
{
public:
    explicit adockpanel(QWidget* owner = nullptr);

    adockpaneltype fpaneltype = dpdockpanel;
    bool fprimarypanel = false;
    bool fclosing = false;
    std::function<void(adockpanel* panel)> fcloseproc;

protected:
    // A floating panel that moves tells the message popups on the bus.
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// ---------------------------------------------------------------- add/edit dialog

// What createaddeditform hands to the dialog's unit.
struct zqaddeditsetup
{
    QWidget* owner = nullptr;
    aeditfunctiontype mode{};
    QString requestid;
    QString caption;
    std::function<bool(Taddeditform*)> okfunction;
    std::function<int(Taddeditform*)> validatefunction;
    QString tableprefix;
    TPoint clickpoint;
    bool useclickpoint = false;
    TPoint positionoffset;
    auniversalerrorwrite errorproc;
};

// Opens the server-backed add/edit dialog: openaddedit with the owner, mode,
// caption and functions, then the request id, local mode off, the data
// module's display, SQL and question procedures, the communications engine,
// the table prefix, the position offset and, when asked, the click point.
// The dialog's layer registers it.
class aaddeditopener
{
public:
    virtual ~aaddeditopener() = default;
    virtual Taddeditform* openserveraddedit(const zqaddeditsetup& setup) = 0;
};

void setaddeditopener(aaddeditopener* opener);
// Clears the registration when it is still this opener's.
void clearaddeditopener(aaddeditopener* opener);

// The dialog, or none (nothing registered, or an error: logged under the
// routine's name).
Taddeditform* createaddeditform(QWidget* owner, aeditfunctiontype mode, const QString& requestid,
                                const QString& caption, std::function<bool(Taddeditform*)> okfunction,
                                std::function<int(Taddeditform*)> validatefunction, const QString& tableprefix,
                                TPoint clickpoint, bool useclickpoint, TPoint positionoffset);

// ---------------------------------------------------------------- windows, rights, captions

// Shows the form centred over the main window without waiting.
void showwindowform(QWidget* mainwindow, QWidget* form);

// The logged-on user's rights as the options hold them (userlevel,
// functionlevel, userfunctions and opensiteadmin, filled at the log-on).
bool CheckHasAgentRights();
bool CheckHasAdminRights();

QString extractassetrequesttypecaption(const QString& caption);

void setdefaultuserlayout();

// ---------------------------------------------------------------- globals (made by their owners)

extern auserprofileobject* userprofile;     // the main window, before the data module
extern agooglebillingobject* GoogleBilling; // the main window
extern zqthreadcontroller* BusyThreadCounter; // the main window
extern zquserlayout UserLayout;
extern std::atomic<std::uint8_t> whatsnewflag;

// The busy window on screen, none when there is none (main thread only).
class Tbusywindow;
inline Tbusywindow* busywindow = nullptr;
