#pragma once
// Request and notification tracking of one log-on: the rows of NOTIFYCONTROL in
// the system database for the long-running requests the operator sent (asset
// movements, reports, remote video downloads, unit functions) and for the
// information and error notices of the system; the service's messages about
// those requests on the request object "NOTIFYCTRL"; time-outs of requests that
// fall silent; the fetch of finished results and their hand-on to the procedure
// registered for the request's kind; the popup queue of the main window; and
// the operator's actions on stored-video requests.
//
// The data module makes the one instance last in opensystemdatabase, after the
// asset table manager and the alarm and video-download managers, and frees it
// with itself:
//     NotifyControl = new anotificationcontrol(systemdb, commsengine, this);
// with systemdb the opened system database of the log-on, commsengine the
// running communications engine (the request object "NOTIFYCTRL" is registered
// with it and results are fetched over its download side connection) and this
// the data module (which unpacks movement packages). Without an engine nothing
// is received or sent; the local rows, popups and time-outs still work.
//
// Threads: the service's messages are handled on one-shot workers of their own;
// the time-out check and the notify trigger are workers of this object. Result
// procedures and OnNotifyTrigger always run on the main thread. The list and
// video operations are meant for the main thread and never wait for it.

#include "data/aliveguard.h"
#include "foundation/strfunc_dates.h"
#include "foundation/threadfunc_locks.h"
#include "foundation/universal.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class TClientCommsEngine;
class Tdatasystem;
class asystemnotifyobject;
class athreadabsdataset;
class tsimpletimethread;
class ttriggerthread;
class zqClientRequestObject;
namespace vo::db {
class Database;
class Query;
} // namespace vo::db

using TNotifyEvent = std::function<void(QObject* sender)>;

// One queued popup; msg holds the heading, "<BR>" and the status text.
struct anotifycontrolpopuprecord {
    std::uint64_t refno = 0;
    anotifycontroltypes msgtype = nctempty;
    QString msg;
};

class anotificationcontrol {
public:
    // datamodule: the data module that unpacks movement packages (default: the
    // running one).
    anotificationcontrol(vo::db::Database* sourcedb, TClientCommsEngine* engine, Tdatasystem* datamodule = nullptr);
    ~anotificationcontrol();
    anotificationcontrol(const anotificationcontrol&) = delete;
    anotificationcontrol& operator=(const anotificationcontrol&) = delete;

    // ---- the main window's wiring
    void addresultprocesslist(arequestfunctiontypes pfunctionid, TNotifyEvent prunfunction);
    void setOnNotifyTrigger(TNotifyEvent proc);
    bool ListVisible() const { return flistvisible.load(); }
    void setListVisible(bool value) { flistvisible = value; }

    // ---- rows
    void addinfomsg(const QString& ptitlemsg, const QString& pinfomsg, anotifycontroltypes pmsgtype,
                    std::uint64_t forcedref = 0);
    bool addrequest(const QString& preqdesc, const QString& pshortdesc, const QString& preqinfo, std::uint64_t reqid);
    void cancelrequest(std::uint64_t reqid);
    void removerequest(std::uint64_t reqid);
    void addlocalstatusmessage(std::uint64_t reqid, anotifystatustypes pstatustype, const QString& pstatusmsg,
                               bool ppopup);
    void addRequestPopup(std::uint64_t reqid, anotifystatustypes statusid, const QString& popupmsg, bool forcepopup);
    // Runs the main window's own statement (marking rows viewed, deleting one).
    void markasviewed(const QString& sqlstr);
    void clearnotifymessages();

    // ---- popups
    anotifycontrolpopuprecord readnextpopupmsg();
    void poppopupmsg();
    void cancelpopupmsg(std::uint64_t refid, bool lockneeded);
    void clearpopupmsg();
    void triggerpopupmsg();

    // ---- counts (0 on failure)
    int getnotifylistcount();
    int getvideolistcount();
    int getpopupmsgcount();
    int NotifyMsgCount() { return getnotifylistcount(); }
    int VideoListCount() { return getvideolistcount(); }
    int PopupMsgCount() { return getpopupmsgcount(); }

    // ---- stored-video actions (device id, download or request reference)
    bool setvideoasseen(std::uint32_t pdeviceid, std::uint32_t pdownloadref);
    bool togglevideolocked(const QString& tablename, std::uint32_t pdeviceid, std::uint32_t prequestref);
    bool removeavideo(std::uint32_t pdeviceid, std::uint32_t prequestref, bool pfullrequest);
    bool rerequestvideo(std::uint32_t pdeviceid, std::uint32_t prequestref, bool pfullrequest);
    bool resumevideo(std::uint32_t pdeviceid, std::uint32_t prequestref, bool pfullrequest);
    bool videorequestcommentchange(std::uint32_t pdeviceid, std::uint32_t prequestref, const QString& pcomment);

    // The message procedure of "NOTIFYCTRL" (the request object's thread).
    void processnotifymessage(const QString& message);

    bool Error() const { return ferrorflag.load(); }
    // The last error (empty without one); reading clears it.
    QString LastError();

    // ---- replaceable for tests
    // Local time now; every "now" of the rows.
    std::function<TDateTime()> fclock;
    // A request silent this long times out.
    std::atomic<int> requesttimeoutseconds{60};
    // Period of the time-out check (5000 ms).
    void settimeoutcheckinterval(int milliseconds);
    // Wait of the result downloads.
    std::atomic<int> downloadwaitms{10000};
    // Scratch folder of results (empty: the options' temporary-files folder).
    QString ftempfolder;
    // The bus of the stored-video actions (none: the program's).
    asystemnotifyobject* fnotifyengine = nullptr;

private:
    struct rowinfo;
    void processerror(const QString& body);
    void processstatus(const QString& body);
    void processticker(const QString& body);
    void processrequestresult(const QString& body);
    void processnotice(const QString& body);
    void failrequest(std::uint64_t id, const QString& text);
    bool fetchresult(const QString& server, const QString& file, QByteArray& data);
    // Runs handler(body) on a one-shot worker unless stopping.
    void handoff(void (anotificationcontrol::*handler)(const QString&), const QString& body);
    void notifytriggerproc();
    void timeoutcheck();
    bool findrow(std::uint64_t id, rowinfo& row);
    // Runs fn on the row of the reply's request under the notify lock: nothing
    // when stopping, without a request id or when no row holds it; a failure is
    // reported under operation.
    void withrequestrow(const QString& body, const char* operation,
                        const std::function<void(std::uint64_t id, const rowinfo& row)>& fn);
    void updaterow(std::uint64_t id, const QString& assignments);
    void queuepopup(std::uint64_t id, anotifycontroltypes kind, const QString& msg);
    void execsql(const QString& statement);
    int count(const QString& statement);
    bool sendvideorequest(const QString& dataid, const QString& tags);
    // A re-request or resume: both ask for the download again.
    bool resetvideo(const QString& dataid, std::uint32_t pdeviceid, std::uint32_t prequestref, bool pfullrequest);
    void postvideoupdate(const QString& text);
    QString nowtxt() const;
    QString tempfolder() const;
    void report(const char* operation, const std::exception& e) const;

    vo::db::Database* fsourcedb = nullptr;
    TClientCommsEngine* fengine = nullptr;
    Tdatasystem* fdatamodule = nullptr;
    std::unique_ptr<athreadabsdataset> db;
    vo::db::Query* fnotifydbq = nullptr;
    vo::db::Query* fnotifydbcmd = nullptr;
    vo::db::Query* fnotifydbr = nullptr;
    zqClientRequestObject* notifycomms = nullptr;
    std::shared_ptr<aliveguard> falive = std::make_shared<aliveguard>();
    std::atomic<bool> fstopping{false};
    std::atomic<bool> ferrorflag{false};
    std::mutex ferrorlock;
    QString flasterror;
    std::atomic<bool> flistvisible{false};
    std::deque<anotifycontrolpopuprecord> fpopuplist;
    TILCriticalSection notifylistlock;
    std::unique_ptr<ttriggerthread> notifytriggerobj;
    std::unique_ptr<tsimpletimethread> timeouttriggerobj;
    std::mutex fproclock;  // guards the two procedure members below
    std::map<arequestfunctiontypes, TNotifyEvent> ResultProcessList;
    TNotifyEvent fnotifytriggerproc;
    // One-shot handlers still running; the destructor waits for them.
    std::mutex fhandlerlock;
    int fhandlers = 0;
};
