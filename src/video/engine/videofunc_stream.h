#pragma once
// One video request: a live stream of a recorder channel (full or limited to
// key frames), a replay of recorded video, a remote file played from the
// server, or a local file of the own format. For the server kinds the object
// owns the connection to the video server, writes every received frame into
// a buffer file with a per-second index, and tells its display clients (the
// windows that show it, each through a player the object makes) what happens.

#include "video/engine/videofunc_protocol.h"

#include "data/gen3func.h"
#include "foundation/strfunc_dates.h"

#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

class QFile;
class zqcclientconnectobj;
class zqvideofileframe;
class zqvideostreamfileobject;
class zqvideostreamobj;

enum zqvideostatuscmd : std::uint8_t { vscnocmd = 0, vscclear = 1, vscmsg = 2, vscconnect = 3, vscerror = 4 };
enum zqvideostreamplayermode : std::uint8_t { vspmplay = 0, vspmstream = 1 };

// Where a window receives the status texts of its stream: proc runs on the
// main thread as a queued call with context as its receiver, so a text for a
// window already gone is dropped.
struct zqvideostatusproc
{
    QPointer<QObject> context;
    std::function<void(const QString& info)> proc;
    explicit operator bool() const { return context && proc; }
};

// Live GPS positions (asset, packed date, tagged position); replay ones
// (position type, asset, position text) go through ReplayPositionRXProc below.
using alivevideosendproc = std::function<void(std::uint32_t passetid, std::uint32_t pdate, const QString& posrecord)>;

// A procedure set and cleared on one thread while another calls it: a call
// runs a copy taken under the lock, so clearing it never frees what runs.
template <typename... Args> class alockedproc
{
public:
    using proc = std::function<void(Args...)>;
    alockedproc() = default;
    alockedproc(const alockedproc&) = delete;
    alockedproc& operator=(const alockedproc&) = delete;
    alockedproc& operator=(proc p)
    {
        {
            std::lock_guard g(flock);
            fproc.swap(p);
        }
        return *this; // the one replaced is freed outside the lock
    }
    explicit operator bool() const
    {
        std::lock_guard g(flock);
        return bool(fproc);
    }
    void operator()(Args... args) const
    {
        proc p;
        {
            std::lock_guard g(flock);
            p = fproc;
        }
        if (p)
            p(args...);
    }

private:
    mutable std::mutex flock;
    proc fproc;
};

// Tells the players of a stream that a frame was written into its buffer, so
// that one waiting at the end of the buffer reads it when it comes rather
// than when its wait runs out.
struct avideodatasignal
{
    std::mutex lock;
    std::condition_variable written;
    std::uint64_t frames = 0; // under lock

    void notify()
    {
        {
            std::lock_guard g(lock);
            ++frames;
        }
        written.notify_all();
    }
    std::uint64_t count()
    {
        std::lock_guard g(lock);
        return frames;
    }
};

// What a stream asks of the player of one window. The decode and draw engine
// fills it; tests give a recording fake.
class avideostreamplayer
{
public:
    struct creation
    {
        zqvideostreamobj* owner = nullptr;
        zqvideostreamplayermode mode = vspmplay;
        quintptr clienthandle = 0;
        QString dllpath, sdlpath;
        QString bufferfolder, bufferfile;
        avideoerrorwrite errorproc;
    };
    explicit avideostreamplayer(const creation& c) : fcreation(c) {}
    virtual ~avideostreamplayer() = default;
    avideostreamplayer(const avideostreamplayer&) = delete;
    avideostreamplayer& operator=(const avideostreamplayer&) = delete;

    // The buffer holds its first header: begin reading it.
    virtual void startstreaming() = 0;
    virtual void stop(bool wait) = 0;
    // Set before the player is stopped for good: its callbacks return at once.
    virtual void ShutDown() = 0;
    // Bounded: true when it became idle within the limit.
    virtual bool waitfornotbusy() = 0;
    virtual apositionrecord trackingrecord() const { return ftracking; }
    virtual void settrackingrecord(const apositionrecord& r) { ftracking = r; }

    const creation& created() const { return fcreation; }

    // Settings the stream gives every player at registration.
    bool DebugActive = false;
    bool LocalFileMode = false; // the file is the user's: never deleted
    zqvideostatusproc statusproc;
    // The stream's counter lock on its buffer: every player of the stream
    // reads under it at once (shared); the stream closes it (exclusive) while
    // it empties the buffer.
    std::shared_ptr<std::shared_mutex> videofilecontrol;
    // The stream's frames-written signal.
    std::shared_ptr<avideodatasignal> datasignal;
    std::function<void(avideostreamplayer* sender, zqvideofileframe& frame)> gpsframeproc, audioframeproc;
    std::uint16_t LimitedIframe = 0;
    int ImageWidth = 704, ImageHeight = 576;
    double FrameRate = 25.0;
    bool Mirror = false;

protected:
    creation fcreation;
    apositionrecord ftracking;
};

using avideoplayerfactory = std::function<std::unique_ptr<avideostreamplayer>(const avideostreamplayer::creation&)>;

// The player factory every stream starts with (the program registers the
// decode and draw engine's at start; none: windows get no player).
void registervideoplayerfactory(avideoplayerfactory factory);
avideoplayerfactory registeredvideoplayerfactory();

class zqvideostreamobj
{
public:
    zqvideostreamobj(avideoerrorwrite verrorproc, const QString& scratchpath, const QString& pdllpath,
                     const QString& psdlpath);
    ~zqvideostreamobj();
    zqvideostreamobj(const zqvideostreamobj&) = delete;
    zqvideostreamobj& operator=(const zqvideostreamobj&) = delete;

    // The maker of every player created later (none: windows get no player).
    void setplayerfactory(avideoplayerfactory factory) { fplayerfactory = std::move(factory); }

    // ---- settings (set before the request starts)
    bool DebugActive = false;
    QString Hosts;
    std::uint16_t Portno = 29400;
    std::uint32_t AssetID = 0;
    QString AssetName, Organisation;
    std::uint32_t OrgID = 0;
    QString MacAddress, DeviceID, DeviceConnectAddress;
    QString User, Org;
    std::uint32_t UserID = 0;
    nvnetclientrequest VideoRequest = vcrunknown;
    std::atomic<std::uint8_t> Channel{0};
    bool ForcedSD = false;
    std::uint16_t LimitedIframe = 0;
    QString Filename, FileLocation;
    std::atomic<std::uint32_t> StartTime{0}, EndTime{0}, OffsetDate{0};
    std::function<void(zqvideostreamobj* sender)> OnClientConnected, OnTimeTick, OnFileInfoReceived;
    alivevideosendproc LivePositionRXProc;
    // Set and cleared on the main thread as a map opens and closes, called on
    // a player's thread.
    alockedproc<std::uint8_t, std::uint32_t, const QString&> ReplayPositionRXProc;
    std::atomic<bool> EOF_{false}; // "EOF": end of data reached
    bool CheckEOF = true;
    // How long a lost link waits before it connects again.
    int reconnectdelayms = 30000;
    // A server that refuses this many rounds in a row, tried again after
    // connectretrydelayms each time, is reported as unreachable.
    int connectfailrounds = 3;
    int connectretrydelayms = 5000;
    // The GMT clock of the requests and the buffer; empty: the system clock.
    avideoclock gmtclock;

    // ---- state
    bool Active() const { return factive.load(); }
    bool CommsConnected() const { return fcommsconnected.load(); }
    bool DataReceived() const { return fdatareceived.load(); }
    std::uint16_t NoOfClients() const;
    zqvideostatuscmd LastStatusCmd() const { return flaststatuscmd.load(); }
    QString LastStatus() const;
    std::uint32_t StartofData() const;
    bool StreamToBufferStarted() const { return fstreamtobufferstarted.load(); }
    aMSDNDateStructure VideoStartTime() const;
    aMSDNDateStructure LastFrameTime() const;
    std::uint64_t LastFramePosition() const { return flastframeposition.load(); }
    std::uint32_t BufferRequestDate() const { return fbufferrequestdate.load(); }
    std::uint64_t LastDataPosition() const { return flastdataposition.load(); }
    std::uint64_t LastLivePosition() const;
    QString LastError() const { return flasterror; }
    std::uint16_t playcount() const;
    // The buffer and index files (folder included).
    QString bufferfilepath() const;
    QString indexfilepath() const;
    QString scratchfolder() const { return fscratchpath; }

    // ---- display clients
    void registerdisplayclient(quintptr clienthandle, const zqvideostatusproc& pstatusproc);
    void deregisterdisplayclient(quintptr clienthandle);
    void replacedisplayclient(quintptr prevclienthandle, quintptr newclienthandle,
                              const zqvideostatusproc& pstatusproc);
    avideostreamplayer* getstreamplayer(quintptr client) const;
    bool hasdisplayclient(quintptr client) const;

    // ---- requests
    bool startplay();
    void stopplay();
    bool start();
    void stop();
    bool waitfornotbusy();
    bool startreplay(std::uint8_t pplaystate);
    void resetbuffer();
    void jumptoposition(std::uint32_t seconds);
    std::uint64_t findposition(std::uint32_t fsecondfromstart);
    void setlastliveposition(std::uint64_t pliveposition);
    // failed (when given) tells a buffer that could not be copied whole (the
    // partial copy is deleted) from one that is not there.
    QString SaveBufferFile(bool* failed = nullptr);
    bool addvideofileindex(const QString& pfilefolder, const QString& pfilename);
    void dropconnection();
    // The vehicle's video server moved: a running request goes on at the new
    // address (its buffer and players kept); a stopped one starts there next.
    // True when a running request was moved.
    bool moveserver(const QString& phosts, std::uint16_t pportno);
    void gpsframereceiveproc(avideostreamplayer* sender, zqvideofileframe& frame);
    void audioframereceiveproc(avideostreamplayer* sender, zqvideofileframe& frame);

    // The receive procedure of the connection (its thread); public so a
    // byte stream can be fed without a link. hold: video frames are kept
    // until writeheldframes, which the connection runs when it has handed on
    // the frames of a read, so that they take one write.
    void videocommsrxproc(const QByteArray& message, bool hold = false);
    void writeheldframes();
    // Gives the receive procedure a buffer without a connection (as a header
    // message would), for feeding messages directly.
    bool openscratchbuffer();

private:
    struct clientrecord
    {
        std::unique_ptr<avideostreamplayer> player;
        zqvideostatusproc statusproc;
    };

    void report(const QString& text, const std::exception* e = nullptr) const;
    void reportstep(const QString& step, const std::exception& e) const;
    void sendstatus(zqvideostatuscmd cmd, const QString& body);
    void startstreaming();
    void clearmessage();
    void setmessage(zqvideostatuscmd cmd, const QString& body);
    bool makebufferobject(std::uint8_t channel);
    bool startconnection();
    void freeconnection();
    void freebuffer();
    void emptyindex();
    void appendindex(const QByteArray& entries);
    void indexstep(std::uint8_t frametype, std::uint64_t timemark);
    void tickstep();
    // False when the frame did not go in whole: the buffer then ends where it
    // ended before, and the operator is told once that the disk is full.
    bool writeframe(std::uint16_t frameno, std::uint32_t framelength, std::uint8_t frametype, std::uint64_t timemark,
                    const QByteArray& data);
    // A frame went in and the buffer now ends at end.
    void framestored(std::uint64_t end);
    // What a frame written at at leaves: its time, number and index entry.
    void framekept(const nvnetmediaframe& f, bool numbered, std::uint16_t frameno, std::uint64_t at, bool starting);

    void bufferwritefailed();
    void startbuffer(std::uint64_t timemark);
    // The first data of a request, or of the new position after a jump: a
    // fresh buffer file and index, and every playing player reads it.
    void restartbuffer();
    void handleframe(const nvnetmediaframe& f, bool numbered);
    void videocommsconnect();
    void sendrequest(const QString& request);
    TDateTime gmtnow() const;
    nvnetrequestuser requestuser() const;
    nvnetrequestdevice requestdevice() const;
    static QString bodymsg(const QString& msg, bool stopplay);

    avideoerrorwrite ferrorproc;
    QString fscratchpath, fdllpath, fsdlpath;
    QString fbuffername; // without folder and extension
    avideoplayerfactory fplayerfactory;

    std::atomic<bool> fstopping{false};
    std::atomic<bool> freceivebusy{false}, fdatabusy{false}, fpausedata{false}, fmessageactive{false};
    std::atomic<bool> ffirstconnection{true};
    // The buffer refused a write: its message stays until a frame goes in whole.
    std::atomic<bool> fbufferfull{false};
    // A jump went to the server and neither its header nor its reset came back yet.
    std::atomic<bool> fjumppending{false};
    // The buffer file is made (receive thread) or emptied (a reset) under it.
    std::mutex fbufferlock;
    std::atomic<bool> factive{false}, fcommsconnected{false}, fdatareceived{false}, fstreamtobufferstarted{false};
    std::atomic<zqvideostatuscmd> flaststatuscmd{vscnocmd};
    std::atomic<std::uint64_t> flastframeposition{0}, flastdataposition{0};
    std::atomic<std::uint32_t> fbufferrequestdate{0};
    mutable std::mutex ftimelock;
    aMSDNDateStructure fvideostarttime, flastframetime;
    std::atomic<std::uint64_t> flastframetimemark{0}; // the latest video frame's, for GPS frames
    std::uint64_t flastticktime = 0;   // receive thread
    std::uint16_t fframecounter = 0;   // receive thread
    QByteArray fframebytes;            // receive thread: the headers of the frames being written
    struct heldframe
    {
        nvnetmediaframe frame;
        bool numbered = false;
        std::uint16_t frameno = 0;
    };
    std::vector<heldframe> fheld;      // receive thread: received, not yet written
    std::vector<QByteArrayView> fparts; // receive thread: the parts of the held frames' write
    std::uint32_t fofsetid = 0;
    std::uint16_t fdatastart = 0;      // a local file's, without a buffer
    QString flasterror;

    mutable std::mutex fclientlock;
    std::map<quintptr, clientrecord> fclients;
    QString flaststatus; // under fclientlock
    mutable std::mutex fplaylock;
    std::uint16_t fplaycount = 0;
    mutable std::mutex fliveposlock;
    std::uint64_t flastliveposition = 0;
    std::mutex flivegpslock;
    std::uint32_t flastlivegpsdate = 0;
    std::shared_ptr<std::shared_mutex> fvideofilecontrol;
    std::shared_ptr<avideodatasignal> fdatasignal = std::make_shared<avideodatasignal>();

    // Held while the connection is made or freed: a player's thread and the
    // main thread (a moved server) may do so at once.
    std::recursive_mutex fconnectionlock;
    // The connection and the buffer: made and freed by the request's owner
    // thread; the receive procedure uses them only while they exist, which
    // stop and the destructor ensure by joining the connection first.
    std::unique_ptr<zqcclientconnectobj> fvideocomms;
    std::unique_ptr<zqvideostreamfileobject> fbuffer;
    std::mutex findexlock;
    std::unique_ptr<QFile> findexfile;
    qint64 findexsize = 0; // under findexlock: where the index file ends
    std::unique_ptr<class avideoindexrule> findexrule;
};
