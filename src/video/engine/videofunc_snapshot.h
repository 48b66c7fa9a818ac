#pragma once
// The snapshot requester: asks a recorder for still pictures at a list of
// moments and cameras over one video server connection, one picture at a
// time. Each key frame that comes back is turned into a picture by the
// requester's own frame-to-image engine and handed to the owner with its
// record; a moment the recorder has nothing for gives a blank picture with
// the server's message.

#include "video/engine/videofunc_protocol.h"

#include "foundation/threadfunc_workers.h"
#include "foundation/universal.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class zqcclientconnectobj;
class zqvideoimageengine;
class zqvideoimageresult;

// The record as info text: its version-1 stream, one code page 1252
// character per byte (NULs kept).
QString inforecord2string(const asnapshotpositionrecord& record);

class zqsnapshotplayrequestobj
{
public:
    zqsnapshotplayrequestobj(avideoerrorwrite errorproc, const QString& scratchfolder, const QString& libraryfolder);
    ~zqsnapshotplayrequestobj();
    zqsnapshotplayrequestobj(const zqsnapshotplayrequestobj&) = delete;
    zqsnapshotplayrequestobj& operator=(const zqsnapshotplayrequestobj&) = delete;

    // Queues one moment; asks for it at once when connected.
    void AddSnapshot(const asnapshotpositionrecord& record);
    // Empties the queue, the pending and the busy list; both totals 0.
    void ClearSnapshots();
    // Starts or resumes the scan on the server (a host list); false when the
    // connection or the engine cannot be made.
    bool GetSnapShots(const QString& hosts, quint16 port);
    // Ends the scan: connection and engine freed; reset empties the lists too.
    void CloseSnapShotRequest(bool reset);

    // The recorder and the operator, set by the owner before GetSnapShots.
    void setMacAddress(const QString& value);
    void setDeviceID(const QString& value);
    void setDeviceConnectAddress(const QString& value);
    void setUser(const QString& value);
    void setOrg(const QString& value);
    void setUserID(std::uint32_t value);
    void setForceSDCard(bool value) { fforceSDCard = value; }
    QString MacAddress() const;
    QString DeviceID() const;
    QString DeviceConnectAddress() const;
    bool ForceSDCard() const { return fforceSDCard.load(); }
    QString SaveFolder;

    std::uint32_t Requested() const;
    std::uint32_t Completed() const;
    QString StatusMsg() const;
    QString ErrorMSG() const;
    bool connected() const { return fcommsconnected.load(); }
    bool busy() const { return fsnapshotbusy.load(); }
    // Copies of the lists, for the owner's view and for tests.
    QList<asnapshotpositionrecord> queued() const;
    QList<asnapshotpositionrecord> pending() const;

    // All pictures done (main thread, sender the engine).
    TNotifyEvent OnEmpty;
    // One picture (main thread): the sender's result is zqvideoimageresult::of(sender).
    TNotifyEvent OnNewImage;
    // A new StatusMsg (connection thread).
    TNotifyEvent OnStatusMessage;
    // Kept for the owner; the requester does not raise it.
    TNotifyEvent OnProgress;

    // Hooks that let a test force an interleaving of the receive thread and
    // the destructor: a message about to be handled (receive thread), and each
    // part of the requester the destructor is about to free ("connection",
    // "engine", "trigger"). Set before GetSnapShots; empty in the program.
    std::function<void(const QByteArray& message)> freceivehook;
    std::function<void(const char* part)> ffreehook;

    // The GMT clock of "SYNCTIME"; empty: the system clock.
    avideoclock gmtclock;

    // A finished picture from the engine's hand-over (main thread); sender is
    // what OnNewImage is raised with.
    void completeimage(const zqvideoimageresult& result, QObject* sender);

private:
    void report(const QString& text, const std::exception* e = nullptr) const;
    void videocommsconnect();
    void videocommsdisconnect();
    void videocommsrxproc(const QByteArray& message);
    void RequestSnapshot();
    void checkfornexttrigger();
    void snapshotcompleted(QObject* sender);
    void sendtstatusmsg(const QString& text);
    void queueimage(const asnapshotpositionrecord& record, const QByteArray* message, const QString& blanktext);
    bool takebusyhead(asnapshotpositionrecord& record);
    void freeengine();
    void freecomms();

    avideoerrorwrite ferrorproc;
    QString fscratchfolder, flibraryfolder;
    std::atomic<bool> fstopping{false};
    std::atomic<bool> fcommsconnected{false};
    std::atomic<bool> fsnapshotbusy{false};
    std::atomic<bool> fRFNreceived{false}, fIMAGEreceived{false};
    std::atomic<bool> fforceSDCard{false};
    std::atomic<std::uint32_t> fuserid{0};
    QString fhost;
    quint16 fport = 0;

    mutable std::mutex frequestslock; // the lists, the totals, the texts below
    QString fmac, funitid, fconnectaddress, fusername, fuserorg;
    QString flaststatusmsg, ferrorresult;
    QList<asnapshotpositionrecord> fsnapshotrequests;
    QList<asnapshotpositionrecord> fpendingrequests;
    QList<asnapshotpositionrecord> fbusylist;
    std::uint32_t ftotalrequested = 0, ftotalcompleted = 0;

    // Results handed to the main thread after the requester is gone are dropped.
    std::shared_ptr<bool> falive = std::make_shared<bool>(true);
    std::unique_ptr<ttriggerthread> snapshottrigger;
    std::mutex fcommslock; // videocomms, against its freeing while the trigger sends
    std::unique_ptr<zqcclientconnectobj> videocomms;
    std::unique_ptr<zqvideoimageengine> snapshotengine;
};
