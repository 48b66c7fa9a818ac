#pragma once
// The video panels' world in tests: the application's folders in a temporary
// root, the live stream manager, and players that decode nothing but count
// what the panels ask, their live start starting the stream as the engine's
// player does.

#include "video/viewing/videofrme.h"

#include "data/options.h"
#include "foundation/strfunc_measure.h"
#include "platform/paths/apppaths.h"
#include "video/engine/videofunc_live.h"

#include <QImage>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// A player that decodes nothing: it counts what the panel asks, and its
// live start starts the stream as the engine's player does.
class vfplayer : public avideostreamplayer
{
public:
    using avideostreamplayer::avideostreamplayer;
    void startstreaming() override {}
    void stop(bool) override {}
    void ShutDown() override { shutdown = true; }
    bool waitfornotbusy() override { return true; }

    int startplays = 0, stopplays = 0, replays = 0;
    bool startresult = true, started = false, eof = false, paused = false, shutdown = false;
    bool single = false, allsingle = false;
    bool localplayresult = true;
    std::function<void()> firstframe;
    std::function<void(zqvideofileframe&)> framerx;
};

class vfadapter : public avideopanelplayer
{
public:
    explicit vfadapter(vfplayer* player) : p(player) {}
    bool startplay() override
    {
        ++p->startplays;
        if (zqvideostreamobj* s = p->created().owner; s && livekind(s->VideoRequest))
            s->startplay();
        return p->startresult;
    }
    void stopplay() override { ++p->stopplays; }
    bool startreplay() override { return ++p->replays, true; }
    bool startlocalplay() override { return p->localplayresult; }
    bool paused() const override { return p->paused; }
    void setpaused(bool v) override { p->paused = v; }
    void pause() override { p->paused = true; }
    void restart(quintptr) override {}
    bool waitfornotbusy() override { return true; }
    void ShutDown() override { p->shutdown = true; }
    QImage CurrentFrame() const override { return {}; }
    bool FirstFramePlayed() const override { return false; }
    bool Started() const override { return p->started; }
    bool EOF_() const override { return p->eof; }
    quintptr DisplayHandle() const override { return p->created().clienthandle; }
    std::uint64_t BufferSize() const override { return 0; }
    void setGetSingleFrame(bool v) override { p->single = v; }
    void setGetAllSingleFrame(bool v) override { p->allsingle = v; }
    void setcreensize(QPoint) override {}
    void setosd(std::uint8_t, std::uint8_t, bool) override {}
    aimagesettings imagesettings() const override { return {}; }
    void setevents(QObject*, std::function<void()> first, std::function<void()>, std::function<void()>,
                   std::function<astatusresultrecord(const apositionrecord&)>) override
    {
        p->firstframe = std::move(first);
    }
    void setframereceive(std::function<void(zqvideofileframe&)> proc) override { p->framerx = std::move(proc); }

private:
    static bool livekind(nvnetclientrequest k) { return k == vcrlivevideo || k == vcrlimitedlive; }
    vfplayer* p;
};

inline Qt::KeyboardModifiers vfkeys = Qt::NoModifier;
inline Qt::KeyboardModifiers vfkeystate() { return vfkeys; }

// The application's folders in a temporary root, the live stream manager and
// the players of the panels.
struct vfworld
{
    QTemporaryDir dir;
    std::unique_ptr<zqlivevideostreammanager> manager;
    vfworld()
    {
        vo::paths::setRoot(dir.path());
        options().tmpfilesfolder = dir.path();
        manager = std::make_unique<zqlivevideostreammanager>(avideoerrorwrite{});
        manager->streamreconnectdelayms = 20;
        livevideomanager = manager.get();
        setvideopanelplayerfactory(
            [](const avideostreamplayer::creation& c) { return std::make_unique<vfplayer>(c); });
        setvideopanelplayeradapter([](avideostreamplayer* p) -> std::unique_ptr<avideopanelplayer> {
            return std::make_unique<vfadapter>(static_cast<vfplayer*>(p));
        });
        setkeyboardshiftstatesource(vfkeystate);
        vfkeys = Qt::NoModifier;
    }
    ~vfworld()
    {
        setkeyboardshiftstatesource(nullptr);
        setvideopanelplayerfactory({});
        setvideopanelplayeradapter({});
        livevideomanager = nullptr;
    }
};

