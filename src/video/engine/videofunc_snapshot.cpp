/*
 * Fetches still pictures from a recorder one at a time over a single connection and hands each
 * finished picture to the owner. AddSnapshot queues a record; GetSnapShots builds the image engine
 * and the connection; once the server clears the client to send, the trigger thread asks for the
 * first record. A reply takes the oldest busy record and goes to the engine as a picture or a
 * blank with text, and the engine's result settles the pending record by its reqid. frequestslock
 * guards the lists, counters and texts, fcommslock the connection pointer. Teardown runs
 * connection, engine, trigger thread.
 */
#include "video/engine/videofunc_snapshot.h"

#include "video/engine/videofunc_imageengine.h"

#include "comms/commsobject_client.h"
#include "data/gen3func.h"
#include "data/nvnetfunc.h"
#include "data/uKBDynamic.h"
#include "foundation/strfunc_dates.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"

#include <QDir>

namespace {

// A message of this type closes the current request without a picture: videocommsrxproc answers it
// with a blank image.
constexpr std::uint32_t kSnapEndRequest = 0x50001021;

} // namespace

QString inforecord2string(const asnapshotpositionrecord& record)
{
    // The record is serialised through its type description and the bytes are read as code page
    // text, because the image request carries it as a string in ImageInfo.
    return vo::codepage::toText(TKBDynamic::toBytes(record, asnapshotpositionrecord_type()));
}

zqsnapshotplayrequestobj::zqsnapshotplayrequestobj(avideoerrorwrite errorproc, const QString& scratchfolder,
                                                   const QString& libraryfolder)
    : ferrorproc(std::move(errorproc)), flibraryfolder(libraryfolder)
{
    fscratchfolder = scratchfolder;
    // Trailing separators go, so "C:/snap//" becomes "C:/snap"; the size test keeps a lone "/"
    // from being cut down to an empty path.
    while (fscratchfolder.size() > 1 && (fscratchfolder.endsWith(QLatin1Char('/')) || fscratchfolder.endsWith(QLatin1Char('\\'))))
        fscratchfolder.chop(1);
    if (!fscratchfolder.isEmpty())
        QDir().mkpath(fscratchfolder);
    // The trigger thread is where requests are sent: other methods only call trigger(), and
    // RequestSnapshot decides whether anything can go out.
    snapshottrigger = std::make_unique<ttriggerthread>([this](QObject*) { RequestSnapshot(); });
    snapshottrigger->setSkipFirstExecute(true);
    snapshottrigger->Start();
    snapshottrigger->waitforready();
}

zqsnapshotplayrequestobj::~zqsnapshotplayrequestobj()
{
    // Set before anything is freed, so callbacks still running return early. falive does the same
    // for image results: their closures hold it weakly and test it before they touch this object.
    fstopping = true;
    *falive = false;
    // The connection first: its receive thread triggers the trigger thread
    // and queues pictures on the engine, so it is joined before either goes.
    // The engine next, then the trigger thread, which finds no connection
    // any more once it runs.
    if (ffreehook)
        ffreehook("connection");
    freecomms();
    if (ffreehook)
        ffreehook("engine");
    freeengine();
    if (ffreehook)
        ffreehook("trigger");
    // An exception that left a destructor would end the program, so a failure here is only
    // reported.
    try {
        snapshottrigger->setPause(true);
        snapshottrigger->waitfornotbusy();
        snapshottrigger.reset();
    } catch (const std::exception& e) {
        report(QStringLiteral("zqsnapshotplayrequestobj.destroy Free Trigger : ") + QString::fromUtf8(e.what()));
    }
}

void zqsnapshotplayrequestobj::report(const QString& text, const std::exception* e) const
{
    if (!ferrorproc)
        return;
    // Called from catch blocks and from the destructor, so an exception thrown by the owner's
    // error writer is swallowed here.
    try {
        ferrorproc(text, e);
    } catch (...) {
    }
}

// ---------------------------------------------------------------- properties

#define VO_SNAP_TEXT_PROPERTY(getter, setter, field)                                                                \
    void zqsnapshotplayrequestobj::setter(const QString& value)                                                     \
    {                                                                                                               \
        std::lock_guard g(frequestslock);                                                                           \
        field = value;                                                                                              \
    }
// Each setter takes the lock because videocommsconnect reads these five texts together under it. A
// value changed after the connect request was built takes effect with the next connect.
VO_SNAP_TEXT_PROPERTY(MacAddress, setMacAddress, fmac)
VO_SNAP_TEXT_PROPERTY(DeviceID, setDeviceID, funitid)
VO_SNAP_TEXT_PROPERTY(DeviceConnectAddress, setDeviceConnectAddress, fconnectaddress)
VO_SNAP_TEXT_PROPERTY(User, setUser, fusername)
VO_SNAP_TEXT_PROPERTY(Org, setOrg, fuserorg)
#undef VO_SNAP_TEXT_PROPERTY

void zqsnapshotplayrequestobj::setUserID(std::uint32_t value)
{
    fuserid = value;
}

QString zqsnapshotplayrequestobj::MacAddress() const
{
    std::lock_guard g(frequestslock);
    return fmac;
}

QString zqsnapshotplayrequestobj::DeviceID() const
{
    std::lock_guard g(frequestslock);
    return funitid;
}

QString zqsnapshotplayrequestobj::DeviceConnectAddress() const
{
    std::lock_guard g(frequestslock);
    return fconnectaddress;
}

std::uint32_t zqsnapshotplayrequestobj::Requested() const
{
    std::lock_guard g(frequestslock);
    return ftotalrequested;
}

std::uint32_t zqsnapshotplayrequestobj::Completed() const
{
    std::lock_guard g(frequestslock);
    return ftotalcompleted;
}

QString zqsnapshotplayrequestobj::StatusMsg() const
{
    std::lock_guard g(frequestslock);
    return flaststatusmsg;
}

QString zqsnapshotplayrequestobj::ErrorMSG() const
{
    std::lock_guard g(frequestslock);
    return ferrorresult;
}

QList<asnapshotpositionrecord> zqsnapshotplayrequestobj::queued() const
{
    // Returns a copy taken under the lock, so the caller can walk it while requests go on.
    std::lock_guard g(frequestslock);
    return fsnapshotrequests;
}

QList<asnapshotpositionrecord> zqsnapshotplayrequestobj::pending() const
{
    std::lock_guard g(frequestslock);
    return fpendingrequests;
}

// ---------------------------------------------------------------- the owner's calls

void zqsnapshotplayrequestobj::AddSnapshot(const asnapshotpositionrecord& record)
{
    try {
        {
            std::lock_guard g(frequestslock);
            fsnapshotrequests.append(record);
            ++ftotalrequested;
        }
        // Before the server has cleared the connection the record just waits in the queue; the
        // clear-to-send message triggers the thread later.
        if (fcommsconnected)
            snapshottrigger->trigger();
    } catch (const std::exception& e) {
        report(QStringLiteral("zqsnapshotplayrequestobj.AddSnapshot : ") + QString::fromUtf8(e.what()));
    }
}

void zqsnapshotplayrequestobj::ClearSnapshots()
{
    std::lock_guard g(frequestslock);
    fsnapshotrequests.clear();
    // A picture still being drawn for a dropped record later finds no pending entry, and
    // completeimage reports and discards it.
    fpendingrequests.clear();
    fbusylist.clear();
    ftotalrequested = 0;
    ftotalcompleted = 0;
}

// True means the work was started, not that the server was reached; a failed connection shows up
// later through the callbacks. False leaves the records in their lists for another call.
bool zqsnapshotplayrequestobj::GetSnapShots(const QString& hosts, quint16 port)
{
    if (fstopping)
        return false;
    try {
        fhost = hosts;
        fport = port;
        // With a cleared connection this only wakes the trigger thread: the new hosts and port are
        // stored, but the running connection stays where it is.
        if (fcommsconnected) {
            snapshottrigger->trigger();
            return true;
        }
        // A request left unanswered by a lost connection would otherwise keep this flag set, and
        // RequestSnapshot would return at once every time.
        fsnapshotbusy = false;
        {
            std::lock_guard g(frequestslock);
            ferrorresult.clear();
            fbusylist.clear();
            // Asked for and never answered: back to the front, in their order.
            for (qsizetype i = fpendingrequests.size() - 1; i >= 0; --i)
                fsnapshotrequests.insert(0, fpendingrequests.at(i));
            fpendingrequests.clear();
            // Whatever no longer waits counts as completed: 5 requested with 3 back in the queue
            // gives 2. This includes records whose image came back empty, which completeimage
            // removes without counting.
            ftotalcompleted = ftotalrequested - std::uint32_t(fsnapshotrequests.size());
        }
        bool ok = true;
        // The engine first: a picture may follow the connection at once.
        if (!snapshotengine) {
            try {
                auto engine = std::make_unique<zqvideoimageengine>(ferrorproc, flibraryfolder, fscratchfolder);
                // Reached after completeimage marks the engine's process completed; the owner's
                // OnEmpty is held back once destruction has begun.
                engine->OnCompletion = [this](QObject* sender) {
                    if (!fstopping && OnEmpty)
                        OnEmpty(sender);
                };
                engine->setImageWidth(352);
                engine->setImageHeight(240);
                snapshotengine = std::move(engine);
            } catch (const std::exception& e) {
                report(QStringLiteral("zqvideostreamobj.destroy Create snapshotengine : ") + QString::fromUtf8(e.what()),
                       &e);
                ok = false;
            }
        }
        if (ok && !videocomms) {
            try {
                auto c = std::make_unique<zqcclientconnectobj>(
                    [this](const QString& text, const std::exception& e) { report(text, &e); }, QString());
                // The plain pointer outlives the move into videocomms below, so the connection can
                // be started without holding fcommslock.
                zqcclientconnectobj* raw = c.get();
                c->OnConnect = [this](void*) { videocommsconnect(); };
                c->OnDisconnect = [this](void*) { videocommsdisconnect(); };
                // A failed attempt and a lost connection end the same way: sending stops until the
                // server clears the client again.
                c->OnConnectFail = [this](void*) { videocommsdisconnect(); };
                c->ProcessMessageProc = [this](void*, const QByteArray& m) { videocommsrxproc(m); };
                c->heartbeat = true;
                {
                    std::lock_guard g(fcommslock);
                    // Stored before the start, because videocommsconnect sends through videocomms
                    // and would silently send nothing if it found the pointer still empty.
                    videocomms = std::move(c);
                }
                if (!raw->multihoststart(hosts, port, QString()))
                    ok = false;
            } catch (const std::exception& e) {
                report(QStringLiteral("zqvideostreamobj.destroy Create videocomms : ") + QString::fromUtf8(e.what()), &e);
                ok = false;
            }
        }
        // Both parts go even if just one failed, so the next call builds a fresh pair. The
        // connection goes first, since its messages queue pictures on the engine.
        if (!ok) {
            freecomms();
            report(QStringLiteral("zqsnapshotplayrequestobj.GetSnapShots Kill Snapshot Engine"));
            freeengine();
            return false;
        }
        snapshottrigger->trigger();
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("zqsnapshotplayrequestobj.GetSnapShots : ") + QString::fromUtf8(e.what()));
    }
    return false;
}

// Without reset the lists survive, and a later GetSnapShots puts the unanswered records back in
// front and carries on. Unlike destruction this leaves fstopping alone, so the object can be used
// again.
void zqsnapshotplayrequestobj::CloseSnapShotRequest(bool reset)
{
    try {
        if (reset)
            ClearSnapshots();
        freecomms();
        freeengine();
        fcommsconnected = false;
        fsnapshotbusy = false;
    } catch (const std::exception& e) {
        report(QStringLiteral("zqsnapshotplayrequestobj.CloseSnapShotRequest : ") + QString::fromUtf8(e.what()));
    }
}

void zqsnapshotplayrequestobj::freecomms()
{
    std::unique_ptr<zqcclientconnectobj> c;
    {
        std::lock_guard g(fcommslock);
        // The pointer is taken out under the lock but stopped outside it: stop() joins threads
        // whose connect callback takes fcommslock itself, and holding it here could deadlock.
        c = std::move(videocomms);
    }
    try {
        if (c)
            c->stop(); // joins the connection's threads
        c.reset();
    } catch (const std::exception& e) {
        report(QStringLiteral("zqsnapshotplayrequestobj.destroy Free videocomms : ") + QString::fromUtf8(e.what()));
    }
    // Cleared after the join, so a clear-to-send message handled during the stop cannot leave the
    // flag true with no connection behind it.
    fcommsconnected = false;
}

void zqsnapshotplayrequestobj::freeengine()
{
    try {
        if (snapshotengine) {
            // Pause, then wait, then free: the engine is not destroyed in the middle of a picture.
            // The callers have already stopped the connection, so no new picture arrives from it.
            snapshotengine->setPaused(true);
            snapshotengine->waitfornotbusy();
            snapshotengine.reset();
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("zqsnapshotplayrequestobj.destroy Free snapshotengine : ") + QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- the connection

void zqsnapshotplayrequestobj::videocommsconnect()
{
    if (fstopping)
        return;
    try {
        // Being connected is not enough to ask for pictures. The flag stays false until the server
        // answers the step 0 request sent below with its clear-to-send message.
        fcommsconnected = false;
        nvnetrequestuser user;
        nvnetrequestdevice device;
        {
            std::lock_guard g(frequestslock);
            user.username = fusername;
            user.orgname = fuserorg;
            device.connectaddress = fconnectaddress;
            device.macaddress = fmac;
            device.unitid = funitid;
        }
        user.userid = fuserid;
        std::lock_guard g(fcommslock);
        if (videocomms)
            videocomms->addsendmsg(nvnetrequestwire(nvnetsnapshotconnectrequest(user, device, gmtclock)), false, true);
    } catch (const std::exception& e) {
        report(QStringLiteral("zqsnapshotplayrequestobj.videocommsconnect : ") + QString::fromUtf8(e.what()));
    }
}

void zqsnapshotplayrequestobj::videocommsdisconnect()
{
    // The lists are left as they are; records asked for but unanswered stay pending until
    // GetSnapShots requeues them.
    fcommsconnected = false;
}

// Each run sends at most one request. The busy flag holds back the next until the reply is
// complete, and the code that clears it on a reply triggers this thread again, which works through
// the queue.
void zqsnapshotplayrequestobj::RequestSnapshot()
{
    if (fstopping || !fcommsconnected || fsnapshotbusy)
        return;
    try {
        asnapshotpositionrecord record;
        bool have = false;
        {
            std::lock_guard g(frequestslock);
            if (!fsnapshotrequests.isEmpty()) {
                record = fsnapshotrequests.takeFirst();
                // Moved from queue to pending under one lock, so a record is never missing from
                // both lists when GetSnapShots counts what still waits.
                fpendingrequests.append(record);
                have = true;
            }
        }
        if (!have)
            return;
        // The wire's channel is 0-based, as every other request kind sends it.
        const std::uint8_t channel = record.avchannel > 0 ? std::uint8_t(record.avchannel - 1) : 0;
        // Both reply flags, the busy entry and the busy flag are set up before the send. A fast
        // reply on the receive thread would otherwise find no busy record, or have its flags wiped
        // afterwards.
        fRFNreceived = false;
        fIMAGEreceived = false;
        {
            std::lock_guard g(frequestslock);
            fbusylist.append(record);
        }
        fsnapshotbusy = true;
        std::lock_guard g(fcommslock);
        if (videocomms)
            videocomms->addsendmsg(
                nvnetrequestwire(nvnetsnapshotimagerequest(record.dateid, channel, fforceSDCard, gmtclock)), false,
                true);
    } catch (const std::exception& e) {
        report(QStringLiteral("zqsnapshotplayrequestobj.RequestSnapshot : ") + QString::fromUtf8(e.what()));
    }
}

// The reply handlers match by order, not by an identifier: the oldest busy record belongs to the
// reply at hand. False, with record untouched, when nothing was asked for.
bool zqsnapshotplayrequestobj::takebusyhead(asnapshotpositionrecord& record)
{
    std::lock_guard g(frequestslock);
    if (fbusylist.isEmpty())
        return false;
    record = fbusylist.takeFirst();
    return true;
}

void zqsnapshotplayrequestobj::queueimage(const asnapshotpositionrecord& record, const QByteArray* message,
                                          const QString& blanktext)
{
    zqvideoimageengine* engine = snapshotengine.get();
    // Without an engine the record stays in the pending list, from where the next GetSnapShots can
    // ask for it again.
    if (!engine)
        return;
    zqvideoimagerequest request = zqvideoimageengine::NewRequest();
    if (message)
        request = engine->LoadVideoFrame(request, *message);
    // A null message means there is no picture: the engine gets a blank image request with
    // blanktext, and the record is still settled through the normal result path.
    request.BlankImage = !message;
    request.BlankTxt = blanktext;
    request.ImageInfo = inforecord2string(record);
    // Travels with the request so that the result can be matched to its pending record by reqid.
    request.positionrecord = record;
    request.syncresult = true;
    // The result may arrive after this object is gone. The closure therefore tests the shared flag
    // first and uses this only while it is still true.
    std::weak_ptr<bool> alive = falive;
    request.resultproc = [this, alive](QObject* sender) {
        const auto a = alive.lock();
        if (a && *a)
            snapshotcompleted(sender);
    };
    engine->AddImageRequest(request);
}

void zqsnapshotplayrequestobj::videocommsrxproc(const QByteArray& message)
{
    if (fstopping)
        return;
    if (freceivehook)
        freceivehook(message);
    try {
        const nvnetenvelope env = readnvnetenvelope(message);
        if (!env.valid) {
            vo::debuglog::message(nvnetunknownlog(message));
            return;
        }
        switch (env.type) {
        case doraz_Velmora_ClientCTS:
            // From here on RequestSnapshot may send; the trigger starts on records queued while
            // the connection was being made.
            fcommsconnected = true;
            snapshottrigger->trigger();
            break;
        case doraz_Media_Video_IFrame:
        case doraz_VelmoraMDVR_Video: {
            asnapshotpositionrecord record;
            if (!takebusyhead(record)) {
                report(QStringLiteral("zqsnapshotplayrequestobj.videocommsrxproc IFrame Received : No BusyList Record"));
                break;
            }
            queueimage(record, &message, QString());
            // The picture alone does not end the request: "*RFN*" must come too, in either order.
            // If the picture is first, the check below does nothing and the later "*RFN*" triggers
            // the next request.
            fIMAGEreceived = true;
            checkfornexttrigger();
            break;
        }
        case doraz_Velmora_textmessage: {
            const QString text = nvnettextpayload(env);
            // The second test compares just the first 26 characters, the length of that phrase, so
            // an error with details after it matches too. The whole text then appears on the blank
            // picture.
            if (text.compare(QLatin1String("No video footage to display"), Qt::CaseInsensitive) == 0
                || text.left(26).compare(QLatin1String("Replay Video Request Error"), Qt::CaseInsensitive) == 0) {
                asnapshotpositionrecord record;
                if (!takebusyhead(record)) {
                    report(QStringLiteral(
                        "zqsnapshotplayrequestobj.videocommsrxproc doraz_Velmora_textmessage : No BusyList Record"));
                    break;
                }
                queueimage(record, nullptr, text);
                // A refusal stands for both halves of the reply, so both flags are set and the
                // next record is asked for without waiting for "*RFN*".
                fRFNreceived = true;
                fIMAGEreceived = true;
                checkfornexttrigger();
            } else if (text.compare(QLatin1String("*RFN*"), Qt::CaseInsensitive) == 0) {
                fRFNreceived = true;
                checkfornexttrigger();
            } else {
                sendtstatusmsg(text);
            }
            break;
        }
        case kSnapEndRequest: {
            asnapshotpositionrecord record;
            if (!takebusyhead(record)) {
                report(QStringLiteral("zqsnapshotplayrequestobj.videocommsrxproc End Request : No BusyList Record"));
                break;
            }
            queueimage(record, nullptr, QStringLiteral("No Image"));
            // The request is over: the next snapshot is asked for at once,
            // or nothing would ever trigger it and the scan would stall.
            fsnapshotbusy = false;
            snapshottrigger->trigger();
            break;
        }
        case doraz_Velmora_errormsg: {
            const QString text = nvnettextpayload(env);
            {
                std::lock_guard g(frequestslock);
                // Kept for ErrorMSG() until GetSnapShots next starts without a cleared connection.
                ferrorresult = text;
            }
            sendtstatusmsg(QStringLiteral("Error : ") + text);
            break;
        }
        case doraz_Velmora_unitbusy:
            sendtstatusmsg(QStringLiteral("Unit is currently Busy"));
            break;
        case doraz_Velmora_noreplaydata:
            sendtstatusmsg(QStringLiteral("No Video Data Available"));
            break;
        default:
            vo::debuglog::message(nvnetunknownlog(message));
            break;
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("zqsnapshotplayrequestobj.videocommsrxproc : ") + QString::fromUtf8(e.what()));
    }
}

void zqsnapshotplayrequestobj::checkfornexttrigger()
{
    // RequestSnapshot resets both flags for each request, so a half reply to one cannot complete
    // the next.
    if (fRFNreceived && fIMAGEreceived) {
        fsnapshotbusy = false;
        snapshottrigger->trigger();
    }
}

void zqsnapshotplayrequestobj::sendtstatusmsg(const QString& text)
{
    {
        std::lock_guard g(frequestslock);
        flaststatusmsg = text;
    }
    // The callback carries no text: the owner reads it with StatusMsg(), which takes the same
    // lock, so the call is made after the lock is released.
    if (OnStatusMessage && !fstopping)
        OnStatusMessage(nullptr);
}

void zqsnapshotplayrequestobj::snapshotcompleted(QObject* sender)
{
    if (fstopping)
        return;
    // A sender that is no image result is ignored.
    if (const zqvideoimageresult* result = zqvideoimageresult::of(sender))
        completeimage(*result, sender);
}

void zqsnapshotplayrequestobj::completeimage(const zqvideoimageresult& result, QObject* sender)
{
    if (fstopping)
        return;
    try {
        bool matched = false;
        bool done = false;
        {
            std::lock_guard g(frequestslock);
            for (qsizetype i = 0; i < fpendingrequests.size(); ++i) {
                // Only the first entry with this reqid goes; a duplicate stays pending for a
                // result of its own.
                if (fpendingrequests.at(i).reqid == result.ImageRecord.reqid) {
                    fpendingrequests.removeAt(i);
                    matched = true;
                    break;
                }
            }
            // An empty image removes its record from pending but is not counted, and the owner
            // gets no OnNewImage for it.
            if (matched && !result.VideoImage.isEmpty()) {
                ++ftotalcompleted;
                // Decided under the same lock as the count: with 3 requested, the third picture
                // makes the totals equal, while a record added before it raises the total to 4 and
                // keeps the run open.
                done = ftotalrequested == ftotalcompleted;
            }
        }
        if (!matched) {
            report(QStringLiteral("snapshotcompleted : Image without pending !!!"));
            return;
        }
        if (result.VideoImage.isEmpty()) {
            report(QStringLiteral("snapshotcompleted : Image with zero Bytes Found"));
            return;
        }
        if (OnNewImage)
            OnNewImage(sender);
        // Marked after OnNewImage, so the owner has been handed the last picture before the engine
        // is told that the run is complete.
        if (done && snapshotengine)
            snapshotengine->setProcessCompleted(true);
    } catch (const std::exception& e) {
        report(QStringLiteral("zqsnapshotplayrequestobj.snapshotcompleted : ") + QString::fromUtf8(e.what()));
    }
}
