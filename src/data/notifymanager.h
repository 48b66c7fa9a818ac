#pragma once
// The alarm and video-download managers. Each keeps one server-fed table set of
// the system database current: it asks the service for its "SYSTEM" primary
// table set, loads the package that comes back into the system database, then
// applies the service's pushed change messages and tells the main window (its
// update procedure) and the stored-video panels (the bus) what changed.
//
// The data module makes two instances when it opens the system database, right
// after the asset table manager:
//   video manager: ("Video Manager", the data module, ccvideodownloads,
//                   "VIDEODWNMSG", the engine), then
//                   setOnNotifyMessage(its own processvideonotifymessage);
//   alarm manager: ("Alarm Manager", the data module, ccalarms, "ALARMMSG",
//                   the engine), no notify-message procedure (pushed alarm
//                   messages are received and dropped).
// The data module passes itself (its system database receives the tables) and
// the log-on's communications engine; both must outlive the manager. Create and
// free the managers on the main thread: the update procedure and the error
// recording are handed to the manager's thread.

#include "data/aliveguard.h"
#include "data/faultlog.h"
#include "data/systemnotify.h"
#include "foundation/threadfunc_locks.h"
#include "foundation/universal.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class athreadabsdataset;
class TClientCommsEngine;
class Tdatasystem;
class ttriggerthread;
class zqClientRequestObject;

// A bound procedure taking a message text.
using zqprocessprocedure = std::function<void(const QString& text)>;
// A bound procedure taking a bus message id and its text.
using zqsystemnotifyprocedure = std::function<void(asystemnotifymsgid msgid, const QString& text)>;
// The bus messages wanted (bit n for id n, see notifymsgids).
using asystemnotifymsgidset = asystemnotifymsgids;

class anotificationmanager : public QObject {
public:
    anotificationmanager(const QString& pname, Tdatasystem* sourcedb, aclientcallcmd prequestcmd,
                         const QString& prequestid, TClientCommsEngine* engine, QObject* parent = nullptr);
    ~anotificationmanager() override;
    anotificationmanager(const anotificationmanager&) = delete;
    anotificationmanager& operator=(const anotificationmanager&) = delete;

    // First request of the table set; ignored when stopping or started already.
    void start(const QString& puserdata);
    // The same request again, whatever the started flag.
    void refreshdata(const QString& puserdata);
    // Handles one pushed video message (the video manager's notify procedure).
    void processvideonotifymessage(const QString& workdata);

    // A package was loaded.
    bool Active() const { return factive.load(); }
    bool Error() const { return ferrorflag.load(); }
    // The recorded error when Error is set (else empty); reading clears both.
    QString LastError();
    // The last change was a full refresh.
    bool FullRefresh() const { return ffullrefresh.load(); }
    bool Started() const { return fstarted.load(); }
    QString descriptivename() const { return fdescriptivename; }
    zqClientRequestObject* requestcomms() const { return frequestcomms; }

    // Run on the main thread when the table set changed or an error was recorded.
    void setOnUpdate(std::function<void(QObject* sender)> proc);
    void setOnNotifyMessage(zqprocessprocedure proc);
    void setSystemmessageSet(asystemnotifymsgidset value) { fsystemnotifymsgset = value; }
    asystemnotifymsgidset SystemmessageSet() const { return fsystemnotifymsgset.load(); }
    // The first setting re-registers the manager on the bus as a request-object
    // receiver of SystemmessageSet; later settings only replace the procedure.
    void setSystemMessageProc(zqsystemnotifyprocedure proc);

    // Distinct (deviceid, requestref) pairs of stored-video requests not yet seen
    // by their owner with result status 0 or 1; 0 on failure.
    int getvideolistcount();

    // Procedures of the request objects, the workers and the bus.
    void processrequestmessage(const QString& reply);
    void requesttimeoutproc();
    void processnotifymessage(const QString& text);
    void processdatamessage(const QString& text);
    void processvideosqlmessage(const QString& text);
    void systemmessages(asystemnotifymsgid msgid, const QString& text);

    // Waits of the table request and the package download, in milliseconds.
    std::atomic<int> requesttimeoutms{60000};
    std::atomic<int> downloadwaitms{10000};
    // Where failures go (default: the fault log).
    auniversalerrorwrite ferrorproc;
    // How the manager learns that the application is terminating (default: the
    // Qt application is closing down or gone); it then leaves its request
    // objects to the engine.
    void setterminatingcheck(std::function<bool()> check) { fterminatingcheck = std::move(check); }

private:
    void sendtablerequest(const QString& puserdata, bool first);
    void setlasterror(const QString& text);
    void setlasterrorlater(const QString& text);
    void runupdatelater();
    void notifytriggerproc();
    bool startworker(void (anotificationmanager::*proc)(const QString&), const QString& text);
    void logerror(const QString& text, const std::exception* e = nullptr) const;
    void report(const char* operation, const std::exception& e) const;
    void logunknownid(std::uint32_t id) const;
    bool terminating() const;

    Tdatasystem* fsourcedb = nullptr;
    TClientCommsEngine* fengine = nullptr;
    std::unique_ptr<athreadabsdataset> db;
    zqClientRequestObject* frequestcomms = nullptr;
    zqClientRequestObject* fnotifycomms = nullptr;
    QString frequestcommsid;
    QString fnotifycommsid;
    aclientcallcmd frequestcmd;
    QString fdescriptivename;
    // The request objects' callbacks reach the manager only through this guard.
    std::shared_ptr<aliveguard> falive = std::make_shared<aliveguard>();
    std::function<bool()> fterminatingcheck;
    std::atomic<bool> fstopping{false};
    std::atomic<bool> fstarted{false};
    std::atomic<bool> factive{false};
    std::atomic<bool> ferrorflag{false};
    std::atomic<bool> ffullrefresh{false};
    std::unique_ptr<ttriggerthread> notifytriggerobj;
    std::atomic<asystemnotifymsgidset> fsystemnotifymsgset{0};
    bool fsystemprocregistered = false;  // main thread only
    mutable std::mutex fproclock;        // the procedures and the error text
    zqprocessprocedure fnotifyprocessproc;
    zqsystemnotifyprocedure fsystemnotifyproc;
    std::function<void(QObject* sender)> fupateproc;
    QString flasterror;
    TILCriticalSection sqlupdatelock;
    // One-shot workers still running: the manager is not freed before they end.
    std::mutex fworkerlock;
    std::condition_variable fworkersdone;
    int fworkers = 0;
};
