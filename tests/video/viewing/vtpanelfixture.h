#pragma once
// Video panels driven without decoding: a player that records what the panel
// asks of it (jumps, speed, on-screen data, mirror) and plays the moments the
// test gives it, the application's folders in a temporary root, a clock, the
// keys held, and the notification bus.

#include "video/viewing/videofrme.h"

#include "support/fakevideoserver.h"
#include "support/qtwait.h"
#include "support/videofixtures.h"

#include "data/nvnetfunc.h"

#include "data/options.h"
#include "data/systemnotify.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_measure.h"
#include "platform/paths/apppaths.h"
#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"
#include "video/engine/videofunc_live.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTimeZone>

#include <memory>
#include <vector>

namespace vtfx {

// The fields carry state both ways: the test writes eof, frame, lastplay or firstplayed for the
// adapter to report, and the adapter writes speed, single, refresh or jumps for the test to check.
// No thread or timer changes them, so a value stays until one side writes it.
class player : public avideostreamplayer
{
public:
    using avideostreamplayer::avideostreamplayer;
    void startstreaming() override {}
    void stop(bool) override {}
    void ShutDown() override { shutdown = true; }
    // The comma counts the call and then yields true, so a caller never finds the player busy and
    // the test can still tell how often it was asked.
    bool waitfornotbusy() override { return ++idlewaits, true; }

    // firstplayed starts true, so a new panel takes its first picture as already shown; a test of
    // the time before that picture must clear it.
    bool paused = false, eof = false, shutdown = false, resetpending = false, mirror = false, osd = false;
    bool refresh = false, single = false, allsingle = false, firstplayed = true;
    int idlewaits = 0, replays = 0;
    std::uint16_t speed = 0;
    std::uint8_t position = 9, items = 1;
    TDateTime lastplay = 0;
    // Every position asked for is kept in order, repeats included, so a test can tell one jump
    // from two to the same place.
    std::vector<std::uint32_t> jumps;
    QImage frame;
};

// Holds a plain pointer and owns nothing: the player has to outlive the calls made through this
// object.
class adapter : public avideopanelplayer
{
public:
    explicit adapter(player* player) : p(player) {}
    bool startplay() override
    {
        // Only a stream whose request is one of the two live kinds is started. A replay stream, or
        // a player without an owner, gets no call, yet the panel is still told that play began.
        if (zqvideostreamobj* s = p->created().owner; s && livekind(s->VideoRequest))
            s->startplay();
        return true;
    }
    void stopplay() override {}
    bool startreplay() override
    {
        // Counted before the owner is looked up, so replays rises even when there is no stream to
        // pass the request to.
        ++p->replays;
        if (zqvideostreamobj* s = p->created().owner)
            s->startreplay(1);
        return true;
    }
    bool startlocalplay() override { return true; }
    bool paused() const override { return p->paused; }
    void setpaused(bool v) override { p->paused = v; }
    void pause() override { p->paused = true; }
    void restart(quintptr) override {}
    bool waitfornotbusy() override { return p->waitfornotbusy(); }
    void ShutDown() override { p->shutdown = true; }
    QImage CurrentFrame() const override { return p->frame; }
    bool FirstFramePlayed() const override { return p->firstplayed; }
    bool Started() const override { return true; }
    bool EOF_() const override { return p->eof; }
    // The handle is the one the player was created with, so it stays the same for the player's
    // life.
    quintptr DisplayHandle() const override { return p->created().clienthandle; }
    std::uint64_t BufferSize() const override { return 0; }
    void setGetSingleFrame(bool v) override { p->single = v; }
    void setGetAllSingleFrame(bool v) override { p->allsingle = v; }
    void setcreensize(QPoint) override {}
    // Writes the same three fields that the single setters below use, so after setosd(3, 2, true)
    // TrackInfoPosition gives 3, TrackingInfoObjects 2 and TrackInfoDisplay true.
    void setosd(std::uint8_t position, std::uint8_t items, bool visible) override
    {
        p->position = position;
        p->items = items;
        p->osd = visible;
    }
    aimagesettings imagesettings() const override { return {}; }
    // The callbacks are dropped, so no event ever reaches the panel from here; a test changes the
    // player's fields and lets the panel read them.
    void setevents(QObject*, std::function<void()>, std::function<void()>, std::function<void()>,
                   std::function<astatusresultrecord(const apositionrecord&)>) override
    {
    }
    void setframereceive(std::function<void(zqvideofileframe&)>) override {}
    aMSDNDateStructure LastPlayFrameTime() const override { return {p->lastplay, 0}; }
    // The jump is noted but not carried out: lastplay stays where it was until the test moves it.
    void changeplayposition(std::uint32_t s) override { p->jumps.push_back(s); }
    bool ResetPending() const override { return p->resetpending; }
    void setResetPending(bool v) override { p->resetpending = v; }
    void setEOF(bool v) override { p->eof = v; }
    // Reads back player::speed, the field that setIgnoreTimeBuffering writes, so a test may set
    // the speed from either side.
    std::uint16_t IgnoreTimeBuffering() const override { return p->speed; }
    void setIgnoreTimeBuffering(std::uint16_t v) override { p->speed = v; }
    bool MirrorImage() const override { return p->mirror; }
    void setmirrorimage(bool v) override { p->mirror = v; }
    bool TrackInfoDisplay() const override { return p->osd; }
    void settrackinfoflag(bool v) override { p->osd = v; }
    std::uint8_t TrackInfoPosition() const override { return p->position; }
    void setTrackInfoPosition(std::uint8_t v) override { p->position = v; }
    std::uint8_t TrackingInfoObjects() const override { return p->items; }
    void setTrackingInfoObjects(std::uint8_t v) override { p->items = v; }
    void setRefreshImage(bool v) override { p->refresh = v; }

private:
    static bool livekind(nvnetclientrequest k) { return k == vcrlivevideo || k == vcrlimitedlive; }
    player* p;
};

// An inline variable is one object for the whole program, and keystate reads it at each call, so a
// test can press or release keys halfway through.
inline Qt::KeyboardModifiers keys = Qt::NoModifier;
inline Qt::KeyboardModifiers keystate() { return keys; }
inline int shiftsides = 0;
inline int shiftsidestate() { return shiftsides; }

// Holds the zone of local time for the test's life.
class zone
{
public:
    // Remembers the old TZ before replacing it. The variable belongs to the whole process, and
    // tzset is needed for the C library to take up the new value.
    explicit zone(const char* name) : fheld(qgetenv("TZ"))
    {
        qputenv("TZ", name);
        tzset();
    }
    ~zone()
    {
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing, so isNull restores each of the two as it was.
        if (fheld.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", fheld);
        tzset();
    }

private:
    QByteArray fheld;
};

// The figures are packed as given, with no zone conversion, so the caller must pass them in UTC
// already.
inline std::uint32_t utc(int y, int mo, int d, int h, int mi, int s)
{
    return date2int(EncodeDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

// A TDateTime counts in days, so seconds become a fraction of one: 21600 adds 0.25. The divisor is
// a double because whole-number division would turn anything under a day into 0; negative seconds
// go back in time.
inline std::uint32_t plus(std::uint32_t packed, int seconds)
{
    return date2int(int2date(packed) + seconds / 86400.0);
}

// The recorder's header, then one key frame at each of the seconds after
// the UTC moment (packed), as a granted replay receives them.
inline void sendreplayframes(FakeVideoServer& server, std::uint32_t packedutc, std::initializer_list<int> seconds)
{
    server.sendenvelope(0, doraz_Media_Header_Frame, QByteArray());
    // The zone is named as UTC so that toSecsSinceEpoch does not shift the moment by the local
    // zone, which a zone object may have changed.
    const QDateTime at(DateOf(int2date(packedutc)), TimeOf(int2date(packedutc)), QTimeZone::utc());
    // Offsets count from the start moment, not from the frame before: {0, 2, 5} sends frames
    // stamped at, at + 2 and at + 5. The offset also goes into a 16-bit header field, so keep it
    // from 0 to 65535.
    for (const int s : seconds)
        server.sendenvelope(0, doraz_VelmoraMDVR_Video,
                            vo::videofx::mdvrheader(std::uint16_t(s), 0, std::uint32_t(at.toSecsSinceEpoch() + s), 0) +
                                vo::videofx::h264sample(true, 120, s));
}

// Declare it ahead of the panels in a test: locals are destroyed in reverse order, so the panels
// then go while the manager and the bus are still alive.
struct world
{
    QTemporaryDir dir;
    std::unique_ptr<zqlivevideostreammanager> manager;
    std::unique_ptr<asystemnotifyobject> bus;
    world()
    {
        vo::paths::setRoot(dir.path());
        options().tmpfilesfolder = dir.path();
        options().videosavefolder = dir.path() + QStringLiteral("/saved");
        manager = std::make_unique<zqlivevideostreammanager>(avideoerrorwrite{});
        livevideomanager = manager.get();
        bus = std::make_unique<asystemnotifyobject>();
        SystemNotifyEngine = bus.get();
        setvideopanelplayerfactory([](const avideostreamplayer::creation& c) { return std::make_unique<player>(c); });
        setvideopanelplayeradapter([](avideostreamplayer* p) -> std::unique_ptr<avideopanelplayer> {
            // The cast holds because the factory set just above makes nothing but player objects;
            // replace one of the two and the other must follow.
            return std::make_unique<adapter>(static_cast<player*>(p));
        });
        setkeyboardshiftstatesource(keystate);
        setshiftsidesource(shiftsidestate);
        // These globals outlast a test, so they are put back here in case an earlier one left keys
        // held.
        keys = Qt::NoModifier;
        shiftsides = 0;
    }
    ~world()
    {
        setshiftsidesource(nullptr);
        setkeyboardshiftstatesource(nullptr);
        setvideopanelplayerfactory({});
        setvideopanelplayeradapter({});
        SystemNotifyEngine = nullptr;
        bus.reset();
        // The manager itself is freed after this body, as a member, so the global pointer is
        // cleared while its object still exists.
        livevideomanager = nullptr;
    }
};

// A panel of one kind with a clock the test moves.
struct panel
{
    // Starts an hour past the clock's zero, so a time point still at its default lies an hour back
    // instead of at this very moment.
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    Tvideoframe f;
    QStringList shown;
    // A test with a FakeVideoServer passes that server's hosts and port in place of these
    // defaults.
    explicit panel(std::uint8_t kind, const QString& hosts = QStringLiteral("<D-1>127.0.0.1</D-1>"), quint16 port = 1,
                   std::uint32_t asset = 7)
    {
        f.fclock = [this] { return at; };
        f.fshowinfomessage = [this](const QString& t) { shown << t; };
        f.fassetid = asset;
        f.funitid = QStringLiteral("060002");
        f.fhost = hosts;
        f.fportno = port;
        f.setchannel(1);
        f.setrequesttype(kind);
    }
    void later(int ms) { at += std::chrono::milliseconds(ms); }
    // Null while the panel has no stream. The cast relies on world's factory having made the
    // player, so it does not suit a panel run with the engine's own players.
    player* p() const
    {
        zqvideostreamobj* s = f.streamobject();
        return s ? static_cast<player*>(s->getstreamplayer(f.HoldHandle())) : nullptr;
    }
};

// The main window as the panels call it: it records the calls and opens
// video panels of its own.
class window : public amainformservices, public amainformlaunchers
{
public:
    window()
    {
        // Both globals point at this object until its destructor clears them, so keep one window
        // at a time: a second would take over the calls, and its end would leave the first
        // unregistered.
        setmainformservices(this);
        setmainformlaunchers(this);
    }
    ~window() override
    {
        setmainformlaunchers(nullptr);
        setmainformservices(nullptr);
    }
    QWidget* mainwindow() override { return nullptr; }
    bool isstopping() const override { return false; }
    tstackedmessagebox* systemmessagebox() override { return nullptr; }
    void sendnotifymessage(std::uint32_t, const QString&, const QString&) override {}
    void mdvrupgradeversionClick(QObject*) override {}
    QObject* siteadminframe() override { return nullptr; }
    struct download
    {
        std::uint32_t asset, start, end;
        std::uint8_t mask;
    };
    std::vector<download> downloads;
    std::function<bool()> ondownload;
    bool executevideodownload(std::uint32_t asset, std::uint8_t, std::uint32_t start, std::uint32_t end,
                              std::uint8_t mask) override
    {
        // Recorded before the callback runs, so ondownload can already read downloads.back().
        // Without a callback the download is reported as refused.
        downloads.push_back({asset, start, end, mask});
        return ondownload ? ondownload() : false;
    }

    void registermap(amaptrackpanel*) override {}
    void deregistermap(amaptrackpanel*) override {}
    void clearmanagemainmap(amaptrackpanel*) override {}
    void setactivemainmap(amaptrackpanel*) override {}
    void addtomanagemap(const QString&, std::uint32_t, bool, bool) override {}
    Tfloatingform* floatmappanel(QWidget*, const QString&, amaptrackpanel*) override { return nullptr; }
    struct play
    {
        std::uint32_t asset;
        bool floating;
        int width, left, top;
    };
    std::vector<play> plays;
    std::vector<std::unique_ptr<Tvideoframe>> panels;
    avideopanel* videoplay(std::uint32_t asset, bool floating, int width, int left, int top) override
    {
        plays.push_back({asset, floating, width, left, top});
        // The window owns the panel and the caller gets a plain pointer. Since the vector holds
        // unique_ptrs, earlier pointers stay valid as it grows, until the window is destroyed.
        panels.push_back(std::make_unique<Tvideoframe>());
        panels.back()->fassetid = asset;
        return panels.back().get();
    }
    avideopanel* videoreplayplay(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t, bool,
                                 adevicetype) override
    {
        return nullptr;
    }
    void setvideodownloadexecute(std::function<void()>) override {}
    void setvideoreplayexecute(std::function<void()>) override {}
    int maps = 0;
    // Counts a floating map here and a new map below in the same total, then returns null, so one
    // of each leaves maps at 2.
    amaptrackpanel* loadfloatmap(const QString&, int, int) override { return ++maps, nullptr; }
    amaptrackpanel* loadnewmap(bool, bool) override { return ++maps, nullptr; }
    void monitorassetsactionExecute(QObject*) override {}
    void manageassetsactionExecute(QObject*) override {}
    aassetlistpanel* newassetlist(aassetownertypes, std::uint32_t, std::uint32_t, std::uint32_t, int,
                                  const QString&, const QString&, int) override
    {
        return nullptr;
    }
    void newassetmanagementrequest(aassetownertypes, std::uint32_t, std::uint32_t, std::uint32_t, const QString&,
                                   int, bool) override
    {
    }
    void splitassetmanagewindow(QObject*) override {}
    void newsingleassetview(std::uint32_t, aassetownertypes, std::uint32_t, int, int) override {}
    Tfloatingform* floatsingleassetview(QWidget*) override { return nullptr; }
    int liveviews = 0;
    void newlivevideoview(std::uint32_t, aassetownertypes, std::uint32_t, QWidget*, bool) override { ++liveviews; }
    void newlivevideopanel(std::uint32_t, aassetownertypes, std::uint32_t, bool, avideoliveholdpanel*) override {}
};

} // namespace vtfx
