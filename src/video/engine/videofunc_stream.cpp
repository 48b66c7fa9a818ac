/*
 * Takes in one video server stream, or opens one local video file, and lets the players of several
 * display windows read the same data. The connection thread hands each message to
 * videocommsrxproc; video frames are held until the end of a read, then writeheldframes appends
 * them to a scratch buffer file, adds positions to an index file beside it and wakes the players.
 * Live views are started and ended by counted startplay and stopplay calls; replays use start,
 * then startreplay once the server is ready. Replays and jumps clear fdatareceived, and the next
 * header frame then makes the buffer anew. Status texts reach the windows as queued calls, so no
 * window code runs under the client lock.
 */
#include "video/engine/videofunc_stream.h"

#include "video/engine/videofunc_bytes.h"
#include "video/engine/videofunc_file.h"
#include "video/engine/videofunc_gps.h"

#include "comms/commsobject_client.h"
#include "data/nvnetfunc.h"
#include "data/videofileframe.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/debuglog/debuglog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace vo::videobytes;

namespace {

// The upper bound on waiting for the receive flags, so that a receive that hangs cannot hang the
// caller for good.
constexpr auto kBusyWait = std::chrono::seconds(5);
// The frame headers of a read kept room for between reads: those of a few
// thousand frames.
constexpr qsizetype kKeptHeaderBytes = 64 * 1024;

// 8 hexadecimal digits unique to each stream object of this process.
std::uint32_t nextstreamid()
{
    // Starting from a random number keeps two processes that share a scratch folder from easily
    // choosing the same name. Within the process the atomic step gives each caller its own value,
    // until 32 bits wrap round.
    static std::atomic<std::uint32_t> counter{QRandomGenerator::global()->generate()};
    return counter.fetch_add(1) + 1;
}

// The upper 32 bits are whole seconds, the lower 32 bits microseconds. A mark of 2 above and
// 500000 below gives 2500000.
std::int64_t timemarkmicros(std::uint64_t tm)
{
    return std::int64_t(tm >> 32) * 1000000 + std::int64_t(tm & 0xFFFFFFFFu);
}

QString localclock(const char* format) { return QDateTime::currentDateTime().toString(QLatin1String(format)); }

// Packed dates cannot be added to directly: the value goes through a day count, where one second
// is 1/86400, and back. 90 seconds add about 0.00104 days.
std::uint32_t addseconds(std::uint32_t packed, std::int64_t seconds)
{
    return date2int(int2date(packed) + double(seconds) / 86400.0);
}

// Rounded, not cut: the difference of two day counts may come out as 9.9999999 seconds, which must
// count as 10. The result is negative when to lies before from.
std::int64_t secondsbetween(std::uint32_t from, std::uint32_t to)
{
    return std::llround((int2date(to) - int2date(from)) * 86400.0);
}

bool livekind(nvnetclientrequest k) { return k == vcrlivevideo || k == vcrlimitedlive; }
bool serverreplaykind(nvnetclientrequest k) { return k == vcrvelmorareplay || k == vcrremotefileplay; }

// Runs fn while waiting at most kBusyWait for busy to clear, a millisecond at a time.
bool waitwhile(const std::function<bool()>& busy)
{
    // The steady clock keeps the limit at its length when the system time is changed meanwhile.
    const auto until = std::chrono::steady_clock::now() + kBusyWait;
    // The condition is tested before the time, so a flag that is already clear costs no sleep, and
    // false means it was still set at the limit.
    while (busy()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

namespace {
std::mutex& streamplayerfactorylock()
{
    // A static inside a function is made at its first use, so a factory can be registered from
    // another file's static initialiser whatever the order of initialisation.
    static std::mutex m;
    return m;
}
// To be used with streamplayerfactorylock held; the reference itself gives no protection.
avideoplayerfactory& streamplayerfactory()
{
    static avideoplayerfactory f;
    return f;
}
} // namespace

// Takes effect for stream objects made afterwards: each takes its copy in the constructor, and
// existing ones keep the factory they have.
void registervideoplayerfactory(avideoplayerfactory factory)
{
    std::lock_guard g(streamplayerfactorylock());
    streamplayerfactory() = std::move(factory);
}

// Returns a copy, so that the caller can run the factory without holding the lock.
avideoplayerfactory registeredvideoplayerfactory()
{
    std::lock_guard g(streamplayerfactorylock());
    return streamplayerfactory();
}

// An index file that cannot be opened is reported and left null, and the object stays usable:
// indexstep and appendindex then do nothing, and findposition answers with the start of the data.
zqvideostreamobj::zqvideostreamobj(avideoerrorwrite verrorproc, const QString& scratchpath, const QString& pdllpath,
                                   const QString& psdlpath)
    : ferrorproc(std::move(verrorproc)), fscratchpath(scratchpath), fdllpath(pdllpath), fsdlpath(psdlpath),
      fvideofilecontrol(std::make_shared<std::shared_mutex>()), findexrule(std::make_unique<avideoindexrule>())
{
    fplayerfactory = registeredvideoplayerfactory();
    // A path of one character is left alone, so the root folder stays "/"; "/tmp//" becomes
    // "/tmp".
    while (fscratchpath.size() > 1 && fscratchpath.endsWith(QLatin1Char('/')))
        fscratchpath.chop(1);
    // The buffer, the index and the copies of SaveBufferFile all begin with this name. The
    // destructor deletes by this prefix, so a saved copy must be moved or renamed before the
    // object goes if it is to be kept.
    fbuffername = QStringLiteral("TMP_") + localclock("yyyyMMddhhmm") + QLatin1Char('_') +
                  QStringLiteral("%1").arg(nextstreamid(), 8, 16, QLatin1Char('0')).toUpper();
    try {
        QDir().mkpath(fscratchpath);
        QFile::remove(indexfilepath());
        findexfile = std::make_unique<QFile>(indexfilepath());
        // Unbuffered, because findposition reads the file through a second handle and must find
        // each entry as soon as it is written.
        if (!findexfile->open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            report(QStringLiteral("zqvideostreamobj.create : ") + findexfile->errorString());
            findexfile.reset();
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("zqvideostreamobj.create : ") + QString::fromUtf8(e.what()), &e);
    }
}

// The order matters: first the receiving ends, then the buffer it writes to goes, then the
// players, and last the files. Each step has its own try block, so a failure in one is reported
// and the others still run.
zqvideostreamobj::~zqvideostreamobj()
{
    // Set before the wait, so that messages arriving from now on are turned away at the top of
    // videocommsrxproc.
    fstopping = true;
    waitfornotbusy();
    try {
        freeconnection();
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.destroy Free videocomms : "), e);
    }
    try {
        freebuffer();
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.destroy Video Buffer File : "), e);
    }
    try {
        // Taken out under the lock, freed outside it: a player that stops may
        // still call back into this object.
        std::map<quintptr, clientrecord> clients;
        {
            std::lock_guard g(fclientlock);
            clients.swap(fclients);
        }
        for (auto& [handle, c] : clients)
            if (c.player) {
                // A player is freed only after it has stopped and reported itself idle, since its
                // frame callbacks hold a plain pointer to this object.
                c.player->ShutDown();
                c.player->stop(true);
                c.player->waitfornotbusy();
                c.player.reset();
            }
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj Clear Client List : "), e);
    }
    try {
        fvideofilecontrol.reset();
        std::lock_guard g(findexlock);
        findexfile.reset();
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj Free Video File Control : "), e);
    }
    try {
        const QDir dir(fscratchpath);
        for (const QString& name : dir.entryList({fbuffername + QLatin1Char('*')}, QDir::Files))
            QFile::remove(dir.filePath(name));
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.destroy : "), e);
    }
    vo::debuglog::message(QStringLiteral("#### zqvideostreamobj.free"));
}

// ---------------------------------------------------------------- reports and state

void zqvideostreamobj::report(const QString& text, const std::exception* e) const
{
    if (!ferrorproc)
        return;
    // report is called from catch handlers and from the destructor; an exception leaving it there
    // could end the program.
    try {
        ferrorproc(text, e);
    } catch (...) {
        // A failing error writer is ignored.
    }
}

void zqvideostreamobj::reportstep(const QString& step, const std::exception& e) const
{
    report(step + QString::fromUtf8(e.what()), &e);
}

std::uint16_t zqvideostreamobj::NoOfClients() const
{
    std::lock_guard g(fclientlock);
    return std::uint16_t(fclients.size());
}

QString zqvideostreamobj::LastStatus() const
{
    std::lock_guard g(fclientlock);
    return flaststatus;
}

std::uint32_t zqvideostreamobj::StartofData() const
{
    // A server stream is answered from its buffer. A local file has no buffer object, and start
    // has put its data start into fdatastart.
    if (fbuffer && fbuffer->Active())
        return fbuffer->DataStart();
    return fdatastart;
}

aMSDNDateStructure zqvideostreamobj::VideoStartTime() const
{
    std::lock_guard g(ftimelock);
    return fvideostarttime;
}

aMSDNDateStructure zqvideostreamobj::LastFrameTime() const
{
    std::lock_guard g(ftimelock);
    return flastframetime;
}

std::uint64_t zqvideostreamobj::LastLivePosition() const
{
    std::lock_guard g(fliveposlock);
    return flastliveposition;
}

std::uint16_t zqvideostreamobj::playcount() const
{
    std::lock_guard g(fplaylock);
    return fplaycount;
}

QString zqvideostreamobj::bufferfilepath() const { return fscratchpath + QLatin1Char('/') + fbuffername + QStringLiteral(".vvf"); }
QString zqvideostreamobj::indexfilepath() const { return fscratchpath + QLatin1Char('/') + fbuffername + QStringLiteral(".vvi"); }

TDateTime zqvideostreamobj::gmtnow() const { return gmtclock ? gmtclock() : GMTNow(); }

nvnetrequestuser zqvideostreamobj::requestuser() const { return {User, Org, UserID}; }
nvnetrequestdevice zqvideostreamobj::requestdevice() const { return {DeviceConnectAddress, MacAddress, DeviceID}; }

QString zqvideostreamobj::bodymsg(const QString& msg, bool stopplay)
{
    QString body;
    // Tests for null, not empty: a null text leaves the msg tag out altogether, which the blocked
    // message uses to stop the windows without giving them a new text.
    if (!msg.isNull())
        body = addxmltag(body, QStringLiteral("msg"), msg);
    if (stopplay)
        body = addxmltag(body, QStringLiteral("stopplay"), QStringLiteral("true"));
    return body;
}

// ---------------------------------------------------------------- status and clients

void zqvideostreamobj::sendstatus(zqvideostatuscmd cmd, const QString& body)
{
    flaststatuscmd = cmd;
    // Held over the whole loop, so that no client is added or removed meanwhile and flaststatus
    // agrees with what was sent.
    std::lock_guard g(fclientlock);
    flaststatus = addxmltag(QString(), QStringLiteral("cmd"), QString::number(int(cmd))) + body;
    for (auto& [handle, c] : fclients) {
        if (!c.statusproc)
            continue;
        // The queued call gets copies, because the client record may be gone by the time it runs.
        auto proc = c.statusproc.proc;
        const QString info = flaststatus;
        // Queued to the thread of the context object. The caller, often the receive thread, does
        // not wait for the window, and Qt drops the call if the context is destroyed first.
        QMetaObject::invokeMethod(
            c.statusproc.context.data(), [proc, info] { proc(info); }, Qt::QueuedConnection);
    }
}

void zqvideostreamobj::startstreaming()
{
    // The lock keeps deregisterdisplayclient from taking a player away in the middle of its call.
    std::lock_guard g(fclientlock);
    for (auto& [handle, c] : fclients)
        if (c.player)
            c.player->startstreaming();
}

void zqvideostreamobj::clearmessage()
{
    try {
        // While the disk is full the message must stay, even though messages from the server keep
        // arriving and calling this.
        if (fbufferfull)
            return;
        // Called for each good message, but exchange lets only the first one after a message send
        // the clear; otherwise every frame would queue a status to every window.
        if (fmessageactive.exchange(false))
            sendstatus(vscclear, QString());
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.videocommsrxproc checkactivemsg : "), e);
    }
}

void zqvideostreamobj::setmessage(zqvideostatuscmd cmd, const QString& body)
{
    // Unlike a bare sendstatus, this marks the text as one that the next good message takes away
    // through clearmessage.
    sendstatus(cmd, body);
    fmessageactive = true;
}

// VideoRequest, LimitedIframe and the file or folder names must be set before this call, as they
// are read here to choose the player's mode and source. A handle that is already registered keeps
// its first record and player.
void zqvideostreamobj::registerdisplayclient(quintptr clienthandle, const zqvideostatusproc& pstatusproc)
{
    try {
        {
            std::lock_guard g(fclientlock);
            if (fclients.count(clienthandle))
                return;
        }
        clientrecord c;
        c.statusproc = pstatusproc;
        // Without a factory the client is still registered and receives the status texts, but has
        // no player.
        if (fplayerfactory) {
            avideostreamplayer::creation k;
            k.owner = this;
            k.mode = LimitedIframe != 0 ? vspmstream : vspmplay;
            k.clienthandle = clienthandle;
            k.dllpath = fdllpath;
            k.sdlpath = fsdlpath;
            // A local file is played from where it lies. Otherwise the player gets the name of the
            // scratch buffer, which is fixed from the constructor on, even if the file is not
            // there yet.
            if (VideoRequest == vcrlocalfileplay) {
                k.bufferfolder = FileLocation;
                k.bufferfile = Filename;
            } else {
                k.bufferfolder = fscratchpath;
                k.bufferfile = fbuffername + QStringLiteral(".vvf");
            }
            k.errorproc = ferrorproc;
            c.player = fplayerfactory(k);
        }
        if (c.player) {
            avideostreamplayer& p = *c.player;
            p.DebugActive = DebugActive;
            p.LocalFileMode = VideoRequest == vcrlocalfileplay;
            p.statusproc = pstatusproc;
            p.videofilecontrol = fvideofilecontrol;
            p.datasignal = fdatasignal;
            // These callbacks capture this, so the player has to be stopped before the stream
            // object is freed; the destructor and deregisterdisplayclient see to that.
            p.gpsframeproc = [this](avideostreamplayer* s, zqvideofileframe& f) { gpsframereceiveproc(s, f); };
            p.audioframeproc = [this](avideostreamplayer* s, zqvideofileframe& f) { audioframereceiveproc(s, f); };
            p.LimitedIframe = LimitedIframe;
            if (livekind(VideoRequest)) {
                p.ImageWidth = 320;
                p.ImageHeight = 240;
            }
            p.FrameRate = 25.0;
            p.Mirror = false;
        }
        // The record enters the list when its player is fully set up, so startstreaming cannot
        // meet one without its callbacks or signal.
        std::lock_guard g(fclientlock);
        fclients.emplace(clienthandle, std::move(c));
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.registerdisplayclient : "), e);
    }
}

void zqvideostreamobj::deregisterdisplayclient(quintptr clienthandle)
{
    try {
        std::unique_ptr<avideostreamplayer> player;
        {
            std::lock_guard g(fclientlock);
            const auto it = fclients.find(clienthandle);
            if (it == fclients.end())
                return;
            // Taking the player out and erasing the record under one lock means no other thread
            // can find the handle while its player is being stopped.
            player = std::move(it->second.player);
            fclients.erase(it);
        }
        // Stopped outside the lock: its stop may call stopplay, which joins the
        // receive thread, which may be sending a status under the lock.
        if (player) {
            player->ShutDown();
            player->stop(true);
            player->waitfornotbusy();
        }
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.deregisterdisplayclient : "), e);
    }
}

void zqvideostreamobj::replacedisplayclient(quintptr prevclienthandle, quintptr newclienthandle,
                                            const zqvideostatusproc& pstatusproc)
{
    try {
        std::lock_guard g(fclientlock);
        auto it = fclients.find(prevclienthandle);
        if (it == fclients.end()) {
            vo::debuglog::message(QStringLiteral("Did not find previous client - Exit"));
            return;
        }
        // The player moves with its record and goes on playing; only the handle and the receiver
        // of the status texts change.
        clientrecord c = std::move(it->second);
        fclients.erase(it);
        c.statusproc = pstatusproc;
        if (c.player)
            c.player->statusproc = pstatusproc;
        fclients[newclienthandle] = std::move(c);
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.replacedisplayclient : "), e);
    }
}

// The pointer still belongs to the client record. It is valid until that client is deregistered or
// the stream object is freed, so callers must not keep it beyond that.
avideostreamplayer* zqvideostreamobj::getstreamplayer(quintptr client) const
{
    std::lock_guard g(fclientlock);
    const auto it = fclients.find(client);
    return it == fclients.end() ? nullptr : it->second.player.get();
}

bool zqvideostreamobj::hasdisplayclient(quintptr client) const
{
    std::lock_guard g(fclientlock);
    return fclients.count(client) > 0;
}

// ---------------------------------------------------------------- connection and buffer

bool zqvideostreamobj::makebufferobject(std::uint8_t channel)
{
    // The object is made once and used again, but its fields are refreshed on each start. No file
    // is made here: that happens in CreateFile, when the header frame arrives.
    if (!fbuffer)
        fbuffer = std::make_unique<zqvideostreamfileobject>(ferrorproc, fscratchpath);
    fbuffer->AssetID = AssetID;
    fbuffer->AssetName = AssetName;
    fbuffer->Organisation = Organisation;
    fbuffer->UnitID = DeviceID;
    fbuffer->Orgid = OrgID;
    fbuffer->AVChannel = channel;
    fbuffer->VideoTime = StartTime;
    fbuffer->FileName = fbuffername + QStringLiteral(".vvf");
    fbuffer->gmtclock = gmtclock;
    return true;
}

// Returns whether the connection thread could be started, not whether a server answered; failures
// after that reach the windows through OnConnectFail.
bool zqvideostreamobj::startconnection()
{
    fvideocomms = std::make_unique<zqcclientconnectobj>(
        [this](const QString& text, const std::exception& e) { report(text, &e); }, QString());
    zqcclientconnectobj& c = *fvideocomms;
    // The frames of one read are held and written together when the
    // connection has handed on all of them.
    c.ProcessMessageProc = [this](void*, const QByteArray& frame) { videocommsrxproc(frame, true); };
    c.OnFramesDelivered = [this](void*) { writeheldframes(); };
    // The frames of a read are written by the thread that read them: the
    // players see them as soon as that read is done, without a second thread
    // woken for each read.
    c.deliveronreadingthread = true;
    c.OnConnect = [this](void*) { videocommsconnect(); };
    // Requests that need a ready server are held back again until the next clear-to-send message;
    // the buffer and its contents stay.
    c.OnDisconnect = [this](void*) { fcommsconnected = false; };
    // Without a usable host there is nothing to wait for: the windows stop.
    // A server that refuses round after round is reported, but tried on: it
    // may answer again, or the vehicle's server may move (moveserver), and
    // the first frame then takes the message away.
    const bool nohost = clientconnecthosts(Hosts).isEmpty();
    c.OnConnectFail = [this, nohost](void*) {
        setmessage(vscerror, bodymsg(QStringLiteral("Unable to make Server Connection"), nohost));
    };
    c.heartbeat = true;
    c.Heartbeattime = 60;
    c.DebugFlag = true;
    c.reconnectdelayms = reconnectdelayms;
    // A refused server is tried again a few times, then the windows are told:
    // a view must not wait silently on an address nobody answers any more.
    c.FailTimeOutCount = std::max(0, connectfailrounds - 1);
    c.faileddelayms = connectretrydelayms;
    // Makes the next live request go out marked as the first; videocommsconnect clears it, so
    // reconnections on this object are marked as repeats.
    ffirstconnection = true;
    // Started last, after all callbacks and settings, because the connection may use them from its
    // own thread at once.
    factive = c.multihoststart(Hosts, Portno, QString());
    return factive;
}

void zqvideostreamobj::freeconnection()
{
    // stopplay, stop, startplay and moveserver call this with the lock already held, so
    // fconnectionlock has to stay a recursive one.
    std::lock_guard g(fconnectionlock);
    if (fvideocomms) {
        // The connection's callbacks point into this object, so it is stopped before it is freed.
        fvideocomms->stop();
        fvideocomms.reset();
    }
}

// True only when a running connection was restarted at the new address. The same address, an empty
// host list or port 0 changes nothing; with no connection running the address is stored for the
// next start and the answer is false.
bool zqvideostreamobj::moveserver(const QString& phosts, std::uint16_t pportno)
{
    try {
        if (fstopping || phosts.isEmpty() || pportno == 0)
            return false;
        std::lock_guard g(fconnectionlock);
        if (phosts == Hosts && pportno == Portno)
            return false;
        vo::debuglog::message(QStringLiteral("zqvideostreamobj.moveserver [") + phosts + QStringLiteral("] : ") +
                              QString::number(pportno));
        const bool running = factive && fvideocomms;
        // The old connection's thread is gone before the address changes under it.
        if (running)
            freeconnection();
        Hosts = phosts;
        Portno = pportno;
        if (!running)
            return false;
        fcommsconnected = false;
        sendstatus(vscconnect, bodymsg(QStringLiteral("Connecting ..."), false));
        // Buffer, index and fdatareceived are left as they are, so once data has arrived, the new
        // server's header frame continues the same buffer instead of making a new one.
        return startconnection();
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.moveserver : "), e);
        return false;
    }
}

void zqvideostreamobj::freebuffer()
{
    if (fbuffer) {
        // Told of the end before it is freed, while the object still exists.
        fbuffer->setstopping();
        fbuffer.reset(); // deletes the buffer file
    }
}

void zqvideostreamobj::emptyindex()
{
    std::lock_guard g(findexlock);
    // The rule, the known size and the file are reset under one lock: appendindex writes at
    // findexsize, and an old size would leave a gap at the start of the emptied file.
    findexrule->reset();
    findexsize = 0;
    if (findexfile) {
        findexfile->resize(0);
        findexfile->seek(0);
    }
}

void zqvideostreamobj::appendindex(const QByteArray& entries)
{
    if (entries.isEmpty())
        return;
    std::lock_guard g(findexlock);
    if (findexfile) {
        // Only these writes and the emptying move the file: its end is known
        // here, without asking the file its size and seeking at each entry.
        if (findexfile->pos() != findexsize)
            findexfile->seek(findexsize);
        const qint64 n = findexfile->write(entries);
        if (n == entries.size()) {
            findexsize += n;
        } else {
            // A short write leaves the end unknown: it is asked again.
            findexsize = findexfile->size();
            findexfile->seek(findexsize);
        }
    }
}

void zqvideostreamobj::indexstep(std::uint8_t frametype, std::uint64_t timemark)
{
    try {
        QByteArray entries;
        {
            // This block ends before appendindex, which takes findexlock itself.
            std::lock_guard g(findexlock);
            if (!findexfile)
                return;
            // Uses flastframeposition as the place of this frame, so framekept must set that
            // first.
            findexrule->addframe(frametype, timemark, flastframeposition, entries);
        }
        appendindex(entries);
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.videocommsrxproc checkindextime : "), e);
    }
}

void zqvideostreamobj::tickstep()
{
    try {
        if (!OnTimeTick || !fstreamtobufferstarted)
            return;
        const std::uint64_t last = flastframetimemark;
        // Compares stream time, not clock time, and in both directions, so a jump backwards ticks
        // as well. After a tick at 10.00 s a frame at 10.96 s does nothing and one at 11.00 s
        // ticks.
        if (std::llabs(timemarkmicros(last) - timemarkmicros(flastticktime)) >= 1000000) {
            OnTimeTick(this);
            // Moved on after the handler has returned: if it throws, the next video frame tries
            // the tick again.
            flastticktime = last;
        }
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.videocommsrxproc checktimetick : "), e);
    }
}

namespace {
// A frame as the buffer holds it: its 15-byte header, then its data.
void appendbufferframe(QByteArray& bytes, std::uint16_t frameno, std::uint32_t framelength, std::uint8_t frametype,
                       std::uint64_t timemark, const QByteArray& data)
{
    // The header is 2 bytes number, 4 bytes data length, 1 byte type and 8 bytes time mark, 15 in
    // all, low byte first. The length counts the data without the header. writeheldframes relies
    // on the 15 when it cuts out headers and adds up positions.
    putle16(bytes, frameno);
    putle32(bytes, framelength);
    bytes.append(char(frametype));
    putle64(bytes, timemark);
    bytes += data;
}
} // namespace

bool zqvideostreamobj::writeframe(std::uint16_t frameno, std::uint32_t framelength, std::uint8_t frametype,
                                  std::uint64_t timemark, const QByteArray& data)
{
    // Header and data in one write, so that a reader never meets half a frame;
    // the data goes as it lies, without a copy joined to its header.
    QByteArray& header = fframebytes;
    // Sets the length to nothing but keeps the memory, so that the next header needs no new
    // allocation.
    header.resize(0);
    appendbufferframe(header, frameno, framelength, frametype, timemark, QByteArray());
    const QByteArrayView parts[] = {QByteArrayView(header), QByteArrayView(data)};
    const bool written = fbuffer->writedata(parts);
    if (!written) {
        bufferwritefailed();
        return false;
    }
    // Read after the write, the buffer size is the end of this frame, and so the end of the whole
    // frames.
    framestored(fbuffer->BufferSize());
    return true;
}

void zqvideostreamobj::framestored(std::uint64_t end)
{
    flastdataposition = end;
    // The first frame stored after a refusal takes the disk-full message away. The flag must
    // already be down when clearmessage runs, as that does nothing while it is set, and
    // fmessageactive is raised so that the clear is sent for certain.
    if (fbufferfull.exchange(false)) {
        fmessageactive = true;
        clearmessage();
    }
}

void zqvideostreamobj::bufferwritefailed()
{
    // Only the first refusal of a run is reported: a hundred refused frames give one log entry and
    // one message.
    if (fbufferfull.exchange(true))
        return;
    report(QStringLiteral("zqvideostreamobj.writeframe : the video buffer refused a frame (disk full)"));
    sendstatus(vscmsg, bodymsg(QStringLiteral("Disk Full : Unable to Write Video Buffer"), false));
    fmessageactive = true;
}

void zqvideostreamobj::startbuffer(std::uint64_t timemark)
{
    // From here on the frame counter continues instead of starting at 0, and GPS data from the
    // server is accepted into the buffer.
    fstreamtobufferstarted = true;
    {
        std::lock_guard g(ftimelock);
        fvideostarttime = MSDN_2_date(std::int64_t(timemark));
    }
    {
        std::lock_guard g(fliveposlock);
        flastliveposition = 0;
    }
    {
        std::lock_guard g(findexlock);
        findexrule->reset();
    }
    flastticktime = timemark;
}

void zqvideostreamobj::handleframe(const nvnetmediaframe& f, bool numbered)
{
    if (!fbuffer || !fbuffer->Active())
        return;
    // Remembered before the write, because startbuffer, called from framekept, changes the flag.
    const bool starting = !fstreamtobufferstarted;
    // The size before the write is where this frame's header will begin, which is the position the
    // index needs.
    const std::uint64_t at = fbuffer->BufferSize();
    // Numbered frames get this object's own count, beginning at 0 in a new buffer; the others keep
    // the number they arrived with.
    const std::uint16_t frameno = numbered ? (starting ? 0 : fframecounter) : f.frameno;
    // A frame that did not go in whole leaves no trace: no time, no index
    // entry, no number, no tick, so the stream goes on after the last whole one.
    if (!writeframe(frameno, std::uint32_t(f.data.size()), f.frametype, f.timemark, f.data))
        return;
    framekept(f, numbered, frameno, at, starting);
    fdatasignal->notify();
    tickstep();
}

void zqvideostreamobj::framekept(const nvnetmediaframe& f, bool numbered, std::uint16_t frameno, std::uint64_t at,
                                 bool starting)
{
    const bool video = isvideoframetype(f.frametype);
    // Must come before the rest: it resets the index rule, and the first frame's own index entry
    // would be lost if that happened after indexstep.
    if (starting)
        startbuffer(f.timemark);
    // 16 bits, so the frame after number 65535 is number 0.
    if (numbered)
        fframecounter = std::uint16_t(frameno + 1);
    // Other frames do not move the time, so ticks and the time mark given to GPS data follow the
    // last video frame.
    if (video) {
        flastframetimemark = f.timemark;
        std::lock_guard g(ftimelock);
        flastframetime = MSDN_2_date(std::int64_t(f.timemark));
    }
    flastframeposition = at;
    if (video)
        indexstep(f.frametype, f.timemark);
}

void zqvideostreamobj::writeheldframes()
{
    // Called at the end of each read, before any message that is not video, and before the end of
    // a replay is marked; often there is nothing to write.
    if (fheld.empty())
        return;
    // Its destructor runs on every way out, exceptions included. Without it resetbuffer would wait
    // its full time for a busy flag nobody clears, and the same frames would be written again.
    struct done {
        zqvideostreamobj* o;
        ~done()
        {
            o->fheld.clear();
            o->fdatabusy = false;
        }
    } guard{this};
    try {
        if (fstopping || !fbuffer || !fbuffer->Active())
            return;
        if (fheld.size() == 1) {
            handleframe(fheld.front().frame, fheld.front().numbered);
            return;
        }
        // Numbered as one by one, each supposed to go in; the frames of a read
        // then take one write, and the players one wake-up. The write takes
        // the headers and the frames' own bytes as they lie, without a copy
        // of the frames joined.
        QByteArray& headers = fframebytes;
        headers.resize(0);
        headers.reserve(15 * qsizetype(fheld.size()));
        // Local copies, because the real flag and counter move on in framekept, after the write.
        // With the counter at 7 in a running stream two numbered frames get 7 and 8; in a stream
        // not yet started they get 0 and 1.
        bool started = fstreamtobufferstarted;
        std::uint16_t counter = fframecounter;
        for (heldframe& h : fheld) {
            h.frameno = h.numbered ? (started ? counter : 0) : h.frame.frameno;
            if (h.numbered)
                counter = std::uint16_t(h.frameno + 1);
            started = true;
            appendbufferframe(headers, h.frameno, std::uint32_t(h.frame.data.size()), h.frame.frametype,
                              h.frame.timemark, QByteArray());
        }
        // The views point into headers and into the held frames, so neither may change until the
        // write is done.
        fparts.clear();
        for (std::size_t i = 0; i < fheld.size(); ++i) {
            // The headers lie end to end, so that of frame i begins at 15 * i; the frame with
            // index 2 has bytes 30 to 44.
            fparts.push_back(QByteArrayView(headers.constData() + 15 * qsizetype(i), 15));
            fparts.push_back(QByteArrayView(fheld[i].frame.data));
        }
        std::uint64_t at = fbuffer->BufferSize();
        const bool written = fbuffer->trywritedata(fparts);
        fparts.clear();
        // One very large read should not hold its memory for good. The limit of 65536 bytes has
        // room for 4369 headers, and the views into the block were dropped just before.
        if (headers.capacity() > kKeptHeaderBytes)
            headers = QByteArray();
        // handleframe numbers each frame afresh from the real counter, so a refused frame uses up
        // no number.
        if (!written) {
            // Nothing of it stayed: one by one, those that fit go in, and the
            // first that does not is refused as a frame alone would be.
            for (const heldframe& h : fheld)
                handleframe(h.frame, h.numbered);
            return;
        }
        for (const heldframe& h : fheld) {
            // Computed per frame, since the buffer now ends after the last one. A frame at 1000
            // with 500 data bytes ends at 1515, where the next begins.
            const std::uint64_t end = at + 15 + std::uint64_t(h.frame.data.size());
            // Read again for each frame: it is true at most for the first, after which framekept
            // has set the flag.
            const bool starting = !fstreamtobufferstarted;
            framestored(end);
            framekept(h.frame, h.numbered, h.frameno, at, starting);
            tickstep();
            at = end;
        }
        fdatasignal->notify();
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.writeheldframes : "), e);
    }
}

// With no connection object the request is dropped without a word; callers that depend on an
// answer have to wait for the server's ready message.
void zqvideostreamobj::sendrequest(const QString& request)
{
    if (fvideocomms)
        fvideocomms->addsendmsg(nvnetrequestwire(request), false, true);
}

void zqvideostreamobj::videocommsconnect()
{
    try {
        setmessage(vscconnect, bodymsg(QStringLiteral("Requesting ..."), false));
        // A connection alone is not enough: the flag comes back when the server sends its
        // clear-to-send message, and until then jumptoposition sends nothing.
        fcommsconnected = false;
        if (livekind(VideoRequest)) {
            // Channel counts from 0 here, while live requests and the live buffer count from 1:
            // channel 0 is asked for as 1.
            sendrequest(nvnetliverequest(VideoRequest, requestuser(), requestdevice(), std::uint8_t(Channel + 1),
                                         ffirstconnection, LimitedIframe, gmtclock));
            ffirstconnection = false;
        } else if (VideoRequest == vcrvelmorareplay) {
            // Names only the user and the device. The period to play is sent later, by
            // startreplay.
            sendrequest(nvnetreplayconnectrequest(requestuser(), requestdevice(), gmtclock));
        } else if (VideoRequest == vcrremotefileplay) {
            sendrequest(nvnetremotefileconnectrequest(requestuser(), Filename, gmtclock));
        }
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.videocommsconnect : "), e);
    }
}

// ---------------------------------------------------------------- requests

bool zqvideostreamobj::startplay()
{
    // Each live window calls this once and pairs it with stopplay. The first call connects;
    // further ones raise the count and share the running stream.
    try {
        {
            std::lock_guard g(fplaylock);
            ++fplaycount;
            if (fplaycount > 1)
                return true;
        }
        if (factive)
            return true;
        fdatareceived = false;
        fstreamtobufferstarted = false;
        flastdataposition = 0;
        {
            std::lock_guard g(fliveposlock);
            flastliveposition = 0;
        }
        EOF_ = false;
        bool started = false;
        std::lock_guard connection(fconnectionlock);
        // Other kinds fall through with started false, because a replay or a file is opened by
        // start.
        if (livekind(VideoRequest) && !fstopping) {
            sendstatus(vscconnect, bodymsg(QStringLiteral("Connecting ..."), false));
            StartTime = date2int(gmtnow());
            fcommsconnected = false;
            makebufferobject(std::uint8_t(Channel + 1));
            emptyindex();
            started = startconnection();
        }
        if (!started) {
            // The count goes back: later windows must not be told a stream runs.
            freeconnection();
            std::lock_guard g(fplaylock);
            if (fplaycount > 0)
                --fplaycount;
        }
        return started;
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.startplay : "), e);
        std::lock_guard g(fplaylock);
        if (fplaycount > 0)
            --fplaycount;
        return false;
    }
}

void zqvideostreamobj::stopplay()
{
    try {
        fcommsconnected = false;
        {
            std::lock_guard g(fplaylock);
            if (fplaycount > 0)
                --fplaycount;
            // The stream goes on as long as another window still counts on it.
            if (fplaycount != 0 || !factive)
                return;
        }
        // Taken after fplaylock has been released. startplay takes fplaylock while holding this
        // lock, so holding both in the opposite order here could make the two wait for each other.
        std::lock_guard connection(fconnectionlock);
        // The connection goes first, as its thread writes to the buffer and the index that are
        // freed next.
        freeconnection();
        freebuffer();
        emptyindex();
        factive = false;
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.stopplay : "), e);
    }
}

// Opens a replay or a local file; live kinds are refused. For a replay true means that connecting
// has begun, and startreplay has to follow before video comes. For a local file everything is
// ready on return.
bool zqvideostreamobj::start()
{
    try {
        if (fstopping || factive)
            return false;
        fdatareceived = false;
        fstreamtobufferstarted = false;
        flastdataposition = 0;
        {
            std::lock_guard g(fliveposlock);
            flastliveposition = 0;
        }
        {
            std::lock_guard g(findexlock);
            findexrule->reset();
        }
        fdatastart = 0;
        EOF_ = false;
        fjumppending = false;
        if (serverreplaykind(VideoRequest)) {
            sendstatus(vscmsg, bodymsg(QStringLiteral("Connecting ..."), false));
            // An offset of 0 stands for the beginning of the recording.
            if (OffsetDate == 0)
                OffsetDate = std::uint32_t(StartTime);
            fcommsconnected = false;
            makebufferobject(Channel);
            emptyindex();
            return startconnection();
        }
        if (VideoRequest != vcrlocalfileplay)
            return false;
        const QString path = FileLocation + QLatin1Char('/') + Filename;
        if (!QFileInfo(path).isFile()) {
            flasterror = QStringLiteral("Video File Not Found");
            return false;
        }
        zqvideostreamfileobject file(ferrorproc, FileLocation);
        // This file is the user's own recording, not a scratch buffer, and must outlive the object
        // that reads it.
        file.DeleteOnDestroy = false;
        file.MustValidateFile = true;
        if (!file.Openfile(Filename, false) || !file.ValidHeader()) {
            file.FileName.clear();
            flasterror = QStringLiteral("Unable to Open Video File");
            return false;
        }
        // Both are references into the file object, so everything needed is copied out before it
        // is closed.
        const zqvideostreamfileheader& h = file.Header();
        const zqvideostreamdataheader& d = file.DataHeader();
        AssetID = h.assetid;
        AssetName = h.assetname;
        OrgID = h.orgid;
        Organisation = h.orgname;
        DeviceID = h.unitid;
        Channel = h.videochannel;
        StartTime = date2int(d.starttime.Date);
        EndTime = date2int(d.endtime.Date);
        OffsetDate = 0;
        // Kept because the file object does not outlive this call; StartofData and findposition
        // answer from it later.
        fdatastart = file.DataStart();
        {
            std::lock_guard g(ftimelock);
            fvideostarttime = d.starttime;
            flastframetime = d.endtime;
        }
        flastframeposition = d.indexposition;
        // The file's index lies behind its frames, so the position of the index is also the end of
        // the frame data.
        flastdataposition = d.indexposition;
        fbufferrequestdate = std::uint32_t(StartTime);
        if (CheckEOF)
            EOF_ = true;
        const QByteArray index = file.readindex();
        // The recording's own index is copied into the scratch index, after emptying it, so
        // findposition works alike for files and streams.
        emptyindex();
        appendindex(index);
        // findposition answers 0 without this flag. factive stays false, as there is no connection
        // for stop to end.
        fdatareceived = true;
        fstreamtobufferstarted = true;
        file.Close();
        return true;
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.start : "), e);
        return false;
    }
}

void zqvideostreamobj::stop()
{
    try {
        // Ends the connection at once, however many windows startplay has counted; stopplay is the
        // call that respects the count.
        if (fstopping || !factive)
            return;
        std::lock_guard connection(fconnectionlock);
        fcommsconnected = false;
        freeconnection();
        freebuffer();
        emptyindex();
        factive = false;
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.stop : "), e);
    }
}

bool zqvideostreamobj::waitfornotbusy()
{
    // freceivebusy covers one message being handled, fdatabusy also the frames held between
    // messages until their write. False means one of them was still set after the full wait.
    return waitwhile([this] { return freceivebusy.load() || fdatabusy.load(); });
}

// To be called when the server is ready after start. Nothing is sent when the offset lies at or
// after the end of the recording.
bool zqvideostreamobj::startreplay(std::uint8_t pplaystate)
{
    try {
        if (fstopping || !factive || OffsetDate >= EndTime)
            return false;
        if (OffsetDate < StartTime)
            OffsetDate = std::uint32_t(StartTime);
        // The server is given seconds from the start: with a start at 10:00:00 and an offset date
        // of 10:01:30 this is 90.
        const std::int64_t offset = secondsbetween(StartTime, OffsetDate);
        fofsetid = date2int(Now());
        // Cleared so that the header frame answering this request makes a new buffer through
        // restartbuffer instead of continuing the old one.
        fdatareceived = false;
        fstreamtobufferstarted = false;
        flastdataposition = 0;
        {
            std::lock_guard g(findexlock);
            findexrule->reset();
        }
        EOF_ = false;
        fbufferrequestdate = addseconds(StartTime, offset);
        if (VideoRequest == vcrvelmorareplay)
            sendrequest(nvnetreplaystartrequest(StartTime, EndTime, Channel, ForcedSD, std::uint32_t(offset), fofsetid,
                                                pplaystate, gmtclock));
        else
            sendrequest(nvnetremotefilestartrequest(fofsetid, gmtclock));
        return true;
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.startreplay : "), e);
        return false;
    }
}

void zqvideostreamobj::resetbuffer()
{
    try {
        // Raised before the wait, the counterpart of drop in videocommsrxproc: that marks itself
        // busy before it looks at the pause, so either it sees the pause or this wait sees it
        // busy. The pause stays on after the return, and frames of the old position are dropped
        // until a header frame or a player reset arrives.
        fpausedata = true;
        waitwhile([this] { return fdatabusy.load(); });
        setmessage(vscconnect, bodymsg(QStringLiteral("Requesting ..."), false));
        // A header that began before the pause was seen may still be making
        // the file; a player still reading keeps the counter lock open.
        std::lock_guard g(fbufferlock);
        std::unique_lock<std::shared_mutex> closed;
        if (fvideofilecontrol)
            closed = std::unique_lock<std::shared_mutex>(*fvideofilecontrol);
        if (fbuffer)
            fbuffer->resetfiledata();
        emptyindex();
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.resetbuffer : "), e);
    }
}

void zqvideostreamobj::jumptoposition(std::uint32_t seconds)
{
    try {
        sendstatus(vscconnect, bodymsg(QStringLiteral("Resetting Position ..."), false));
        if (!serverreplaykind(VideoRequest))
            return;
        fdatareceived = false;
        fstreamtobufferstarted = false;
        flastdataposition = 0;
        {
            std::lock_guard g(findexlock);
            findexrule->reset();
        }
        EOF_ = false;
        // The target is checked as a date, so that it can be compared with the recording's end.
        const std::uint32_t t = addseconds(StartTime, seconds);
        if (t >= EndTime)
            return;
        if (t < StartTime) {
            OffsetDate = std::uint32_t(StartTime);
            seconds = 0;
        } else {
            OffsetDate = t;
        }
        fbufferrequestdate = addseconds(StartTime, seconds);
        fofsetid = date2int(Now());
        // Without a ready server only OffsetDate is kept, and startreplay later begins from there.
        if (fcommsconnected) {
            // Set before the request goes out, since the answer arrives on another thread and is
            // recognised by this flag.
            fjumppending = true;
            if (VideoRequest == vcrvelmorareplay)
                sendrequest(nvnetreplayjumprequest(seconds, fofsetid, gmtclock));
            else
                sendrequest(nvnetremotefilejumprequest(seconds, fofsetid, gmtclock));
        }
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.jumptoposition : "), e);
    }
}

// Turns seconds from the start into a buffer position. 0 means that no data has come yet; a
// missing or empty index gives the start of the data.
std::uint64_t zqvideostreamobj::findposition(std::uint32_t fsecondfromstart)
{
    try {
        if (fstopping || !fdatareceived)
            return 0;
        std::uint64_t result = (fbuffer && fbuffer->Active()) ? fbuffer->DataStart() : fdatastart;
        if (fsecondfromstart == 0)
            return result;
        {
            std::lock_guard g(findexlock);
            if (!findexfile)
                return result;
        }
        // A handle of its own, so that seeking here does not move the place where appendindex
        // writes.
        QFile index(indexfilepath());
        if (!index.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return result;
        // Each entry is an 8-byte position; a last one only partly written is left out, so 20
        // bytes count as 2 entries.
        const qint64 entries = index.size() / 8;
        if (entries < 1)
            return result;
        // Entry 0 belongs to second 1. Second 5 reads entry 4 at byte 32; with only 3 entries it
        // gets the last one, at byte 16, so a request past the end lands on the newest indexed
        // position.
        const qint64 at = std::min<qint64>(qint64(fsecondfromstart) - 1, entries - 1);
        if (!index.seek(at * 8))
            return result;
        const QByteArray entry = index.read(8);
        if (entry.size() == 8)
            result = le64(entry, 0);
        return result;
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.findposition : "), e);
        return 0;
    }
}

void zqvideostreamobj::setlastliveposition(std::uint64_t pliveposition)
{
    std::lock_guard g(fliveposlock);
    // Several players may report here, and the furthest one counts; the value goes back to 0 when
    // a stream starts.
    if (pliveposition > flastliveposition)
        flastliveposition = pliveposition;
}

// An empty result alone does not mean failure: without a buffer file there is nothing to save and
// failed stays false. With failed set the copy could not be completed and has been removed.
QString zqvideostreamobj::SaveBufferFile(bool* failed)
{
    if (failed)
        *failed = false;
    QString copy;
    // A copy that is not whole is no saved video: it goes, and the caller hears of it.
    const auto fail = [&](const QString& why) {
        // copy is filled in only after this call has created the file, so a failure before that
        // deletes nothing.
        if (!copy.isEmpty())
            QFile::remove(copy);
        if (failed)
            *failed = true;
        report(QStringLiteral("zqvideostreamobj.SaveBufferFile : ") + why);
        return QString();
    };
    try {
        const QString source = bufferfilepath();
        if (!QFile::exists(source))
            return QString();
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return fail(in.errorString());
        // Only whole frames are copied: the file may be growing, and what lies beyond the last
        // stored frame could be half written.
        qint64 count = qint64(flastdataposition.load());
        if (in.size() < count)
            count = in.size();
        const QString name = fbuffername + QLatin1Char('_') + localclock("yyMMddhhmmsszzz") + QStringLiteral(".vvf");
        QFile out(fscratchpath + QLatin1Char('/') + name);
        // NewOnly refuses a name that exists, so an earlier copy is never overwritten.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return fail(out.errorString());
        copy = out.fileName();
        while (count > 0) {
            // Pieces of at most 1 MiB keep the memory use level however long the recording is.
            const QByteArray chunk = in.read(std::min<qint64>(count, 1 << 20));
            if (chunk.isEmpty())
                return fail(QStringLiteral("the buffer ended early: ") + in.errorString());
            if (out.write(chunk) != chunk.size())
                return fail(out.errorString());
            count -= chunk.size();
        }
        in.close();
        // Written data may still lie in memory, so a full disk may show only now or at the close;
        // both are checked before the copy counts as whole.
        if (!out.flush())
            return fail(out.errorString());
        out.close();
        if (out.error() != QFileDevice::NoError)
            return fail(out.errorString());
        // Done after the close, when the file is complete on disk and no longer held open here.
        if (!addvideofileindex(fscratchpath, name))
            return fail(QStringLiteral("the copy could not be indexed"));
        return copy;
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.SaveBufferFile : "), e);
        return fail(QString::fromUtf8(e.what()));
    }
}

bool zqvideostreamobj::addvideofileindex(const QString& pfilefolder, const QString& pfilename)
{
    // The leading :: picks the free function; without it the name would mean this method.
    return ::addvideofileindex(pfilefolder, pfilename, [this](const QString& text, const std::exception*) {
        report(QStringLiteral("addvideofileindex : ") + text);
    });
}

void zqvideostreamobj::dropconnection()
{
    // Only raises a flag on the connection; the object stays, unlike in freeconnection, which
    // stops and frees it.
    if (fvideocomms)
        fvideocomms->Drop = true;
}

void zqvideostreamobj::restartbuffer()
{
    // Further header frames, such as those after a reconnection, now leave the buffer as it is.
    fdatareceived = true;
    {
        std::lock_guard g(findexlock);
        findexrule->reset();
    }
    {
        std::lock_guard g(flivegpslock);
        // The new stream may begin earlier than the old one; with the old date kept, its positions
        // would be taken for repeats.
        flastlivegpsdate = 0;
    }
    {
        // Keeps resetbuffer from clearing the file while it is being made.
        std::lock_guard g(fbufferlock);
        if (fbuffer && fbuffer->CreateFile()) {
            emptyindex();
            // A new file holds no frames yet, so this is its data start, and SaveBufferFile copies
            // no more than that until a frame is stored.
            flastdataposition = fbuffer->BufferSize();
        } else if (fbuffer) {
            bufferwritefailed();
        }
    }
    // After the file has been dealt with and outside fbufferlock, so that the players do not start
    // on the old contents.
    startstreaming();
}

// Brings the buffer to the state a first header frame would, without a connection and without
// starting the players.
bool zqvideostreamobj::openscratchbuffer()
{
    makebufferobject(Channel);
    fdatareceived = true;
    return fbuffer->CreateFile();
}

// ---------------------------------------------------------------- positions

void zqvideostreamobj::gpsframereceiveproc(avideostreamplayer* sender, zqvideofileframe& frame)
{
    try {
        if (fstopping)
            return;
        apositionrecord rec;
        extractvideoframepositionrecord(frame, rec);
        if (!rec.valid)
            return;
        if (sender) {
            const apositionrecord previous = sender->trackingrecord();
            apositionrecord merged = rec;
            // The new status is worked out from the previous one of the same player; its first
            // record stands in for the missing predecessor.
            merged.statusbytes =
                modifydrivingstatus(previous.valid ? previous.statusbytes : rec.statusbytes, rec.statusbytes, rec.speed);
            sender->settrackingrecord(merged);
        }
        const std::uint32_t pdate = date2int(rec.date);
        if (livekind(VideoRequest)) {
            // Each window's player reads the same live buffer and meets the same position. The
            // first to bring it passes it on, and the others, whose date is not newer, stop here;
            // comparing and storing under one lock keeps two from both passing.
            std::lock_guard g(flivegpslock);
            if (pdate <= flastlivegpsdate)
                return;
            flastlivegpsdate = pdate;
        }
        const QString position = buildpositionstring(rec);
        if (livekind(VideoRequest)) {
            if (LivePositionRXProc) {
                // Eight digits with leading zeros: asset 255 becomes 000000FF.
                QString tags = addxmltag(QString(), QStringLiteral("POS-1"),
                                         QStringLiteral("%1").arg(AssetID, 8, 16, QLatin1Char('0')).toUpper());
                tags = addxmltag(tags, QStringLiteral("POS-2"), position);
                tags = addxmltag(tags, QStringLiteral("LIVE"), QStringLiteral("true"));
                LivePositionRXProc(AssetID, pdate, tags);
            }
        } else if (ReplayPositionRXProc) {
            ReplayPositionRXProc(1, AssetID, position);
        }
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.gpsframereceiveproc : "), e);
    }
}

void zqvideostreamobj::audioframereceiveproc(avideostreamplayer*, zqvideofileframe&) {}

// ---------------------------------------------------------------- receiving

void zqvideostreamobj::videocommsrxproc(const QByteArray& message, bool hold)
{
    // Turned away before the busy flags are touched, so that the destructor's wait is not drawn
    // out by new messages.
    if (fstopping)
        return;
    // Stays up until the guard below clears it on any way out, so waitfornotbusy covers the whole
    // handling of the message.
    freceivebusy = true;
    struct idle {
        zqvideostreamobj* o;
        ~idle()
        {
            // Frames held for their write keep a buffer reset waiting for them.
            o->fdatabusy = !o->fheld.empty();
            o->freceivebusy = false;
        }
    } guard{this};
    try {
        const nvnetenvelope env = readnvnetenvelope(message);
        const bool videotype = env.valid && (env.type == doraz_Media_Video_IFrame || env.type == doraz_Media_Video_VFrame ||
                                             env.type == doraz_VelmoraServer_Video || env.type == doraz_VelmoraMDVR_Video);
        // Whatever else comes finds every frame before it written.
        if (!videotype)
            writeheldframes();
        if (!env.valid) {
            // Shorter than its fixed header: nothing in it can be read.
            vo::debuglog::message(QStringLiteral("zqvideostreamobj.videocommsrxproc short message dropped"));
            return;
        }
        // Busy first, then the pause check: a buffer reset that saw no busy
        // flag is never followed by a write of this message.
        auto drop = [this] {
            fdatabusy = true;
            return fpausedata.load();
        };
        switch (env.type) {
        case doraz_Media_Video_IFrame:
        case doraz_Media_Video_VFrame:
        case doraz_VelmoraServer_Video:
        case doraz_VelmoraMDVR_Video: {
            if (drop())
                return;
            clearmessage();
            const nvnetmediaframe f = nvnetreadmediaframe(env, flastframetimemark);
            if (!f.valid) {
                vo::debuglog::error(f.error);
                return;
            }
            // The server may send past the period asked for. The first frame after EndTime is not
            // kept, but those held before it are written first, so that the players get them
            // before they see the end.
            if (env.type == doraz_VelmoraMDVR_Video && VideoRequest == vcrvelmorareplay &&
                date2int(MSDN_2_date(std::int64_t(f.timemark)).Date) > EndTime) {
                writeheldframes();
                EOF_ = true;
                return;
            }
            // Frames straight from the device are counted here; those from a server or recorder
            // bring their number along.
            const bool numbered = env.type == doraz_Media_Video_IFrame || env.type == doraz_Media_Video_VFrame;
            // A caller that does not hold has each frame written at once and need not call
            // writeheldframes.
            if (hold)
                fheld.push_back(heldframe{f, numbered, 0});
            else
                handleframe(f, numbered);
            break;
        }
        // These are not stored; they only show that the stream is alive and take a waiting message
        // away.
        case doraz_Media_Audio_Frame:
        case doraz_Velmora_timetick:
            if (drop())
                return;
            clearmessage();
            break;
        case doraz_Media_GPS_Frame:
            if (drop())
                return;
            vo::debuglog::message(txt2hexdisplay(message, 0, std::min<qsizetype>(50, message.size()), false));
            break;
        case doraz_Media_Header_Frame:
            // The buffer file is made here: a buffer reset waits for it as for a frame.
            fdatabusy = true;
            // What follows a header belongs to the position asked for, so frames are taken in
            // again.
            fpausedata = false;
            fjumppending = false;
            // Data already received means a header after a reconnection: the buffer goes on and
            // only the message is cleared. Otherwise a start or a jump is being answered, and the
            // buffer is made anew.
            if (fdatareceived) {
                sendstatus(vscclear, QString());
                fmessageactive = false;
            } else {
                restartbuffer();
            }
            break;
        // In these answers stopplay is true where waiting is pointless, as here; for a lost or
        // busy device it is false, and the windows wait for the stream to resume.
        case doraz_Velmora_clientdenied:
            setmessage(vscerror, bodymsg(QStringLiteral("User Denied Access to device"), true));
            break;
        case doraz_Velmora_unitdropped:
            setmessage(vscmsg, bodymsg(QStringLiteral("Communication to device lost"), false));
            break;
        case doraz_Velmora_unitunavailable:
            setmessage(vscmsg, bodymsg(QStringLiteral("Device is currently Unavailable"), true));
            break;
        case doraz_Velmora_errormsg: {
            vo::debuglog::message(localclock("hh:mm:ss.zzz") + QStringLiteral(" Error Message"));
            const nvneteoftext t = nvnetapplyeof(nvnettextpayload(env));
            if (t.endofdata)
                EOF_ = true;
            setmessage(vscerror, bodymsg(t.text, t.stopplay));
            break;
        }
        case doraz_Velmora_unitbusy:
            setmessage(vscmsg, bodymsg(QStringLiteral("Device is currently Busy"), false));
            break;
        case doraz_Velmora_gpsdata:
        case doraz_Velmora_replaygpsdata: {
            if (drop())
                return;
            clearmessage();
            // These records take the time mark of the last video frame, so they cannot be stored
            // before the first frame.
            if (!fstreamtobufferstarted || !fbuffer || !fbuffer->Active())
                break;
            const bool replay = env.type == doraz_Velmora_replaygpsdata;
            if (replay && env.payload.size() < 8)
                break;
            // Replay data carries 8 bytes in front that are not stored: a payload of 12 bytes
            // leaves 4.
            const QByteArray data = replay ? env.payload.mid(8) : env.payload;
            if (writeframe(fframecounter, std::uint32_t(data.size()), replay ? vvdtnetgps : vvdtvelmoragps,
                           flastframetimemark, data)) {
                // Counted only when it was stored, so a refused record leaves no gap in the
                // numbers.
                ++fframecounter;
                fdatasignal->notify();
            }
            break;
        }
        case doraz_Velmora_noreplaydata:
            setmessage(vscmsg, bodymsg(QStringLiteral("No Video Data to Display"), true));
            break;
        case doraz_Velmora_textmessage:
            setmessage(vscmsg, bodymsg(nvnettextpayload(env), false));
            break;
        case doraz_Velmora_blockcomms:
            vo::debuglog::message(localclock("hh:mm:ss.zzz") + QStringLiteral(" BLOCKED"));
            // A message already on show probably tells the reason, so its text is left and only
            // the stop is sent.
            if (fmessageactive)
                setmessage(vscerror, bodymsg(QString(), true));
            else
                setmessage(vscerror, bodymsg(QStringLiteral("Streaming Time Limit has been Exceeded"), true));
            break;
        case doraz_VelmoraMDVR_PosData:
            clearmessage();
            break;
        case doraz_Velmora_ClientCTS:
            // From here on the server takes requests; the flag is set before the owner is told, so
            // that a jump made in the handler is sent.
            fcommsconnected = true;
            if (OnClientConnected)
                OnClientConnected(this);
            break;
        case doraz_reset_player:
            // The server may answer a jump with this instead of a new header:
            // the buffer starts again and the players stopped for the jump read it.
            fdatabusy = true;
            fpausedata = false;
            // Acts only for a jump still unanswered: if a header has already made the buffer,
            // fdatareceived is set and restarting would throw its frames away.
            if (fjumppending.exchange(false) && !fdatareceived)
                restartbuffer();
            break;
        case doraz_end_request: {
            // True when no frame lies beyond the start of the data, so the windows have nothing to
            // show.
            const bool nothing = !fbuffer || !fbuffer->Active() || fbuffer->BufferSize() <= fbuffer->DataStart();
            if (fmessageactive && nothing) {
                sendstatus(vscmsg, bodymsg(QStringLiteral("End of Video Data Reached"), true));
                fmessageactive = false;
            }
            // Set before the players are woken, so that one which wakes at the end of the buffer
            // finds it.
            EOF_ = true;
            // A player at the end of the buffer reports the end at once.
            fdatasignal->notify();
            break;
        }
        case doraz_remotefile_info: {
            const nvnetremotefileinfo info = nvnetreadremotefileinfo(env);
            if (!info.valid)
                break;
            Channel = info.channel;
            StartTime = info.starttime;
            EndTime = info.endtime;
            // The times of a remote file are known only from this message. startreplay raises the
            // 0 to StartTime, so playing begins at the file's start unless the owner sets another
            // offset.
            OffsetDate = 0;
            if (OnFileInfoReceived)
                OnFileInfoReceived(this);
            break;
        }
        default:
            vo::debuglog::message(nvnetunknownlog(message));
            break;
        }
    } catch (const std::exception& e) {
        reportstep(QStringLiteral("zqvideostreamobj.videocommsrxproc : "), e);
    }
}
