// The panels' road to the decode and draw engine: its players behind the
// panel's player interface, and its image engine for the pictures of
// limited live.

#include "video/viewing/videofrme.h"

#include "video/engine/videofunc_imageengine.h"
#include "video/engine/videofunc_player.h"

#include "data/videofileframe.h"

namespace {

// Lets the video panels use the engine's stream player and image engine without knowing either
// class. registervideoengineplayers hands the panel code two functions: one wraps a stream player
// in this adapter, the other turns a single frame into a picture. Both first check by dynamic_cast
// that they were given the engine's own type and decline otherwise. The adapter keeps no state
// beyond its player pointer, so what it reports is read from the player at the moment of the call.
// What imagesettings reads from a player is in the form requestengineimage takes.
class tenginepanelplayer final : public avideopanelplayer
{
public:
    explicit tenginepanelplayer(zqvideostreamplayerobj* player) : p(player) {}

    bool startplay() override { return p->startplay(); }
    void stopplay() override { p->stopplay(); }
    bool startreplay() override { return p->startreplay(); }
    bool startlocalplay() override { return p->startlocalplay(); }
    bool paused() const override { return p->paused(); }
    void setpaused(bool value) override { p->setpause(value); }
    void pause() override { p->pause(); }
    void restart(quintptr handle) override { p->restart(handle); }
    bool waitfornotbusy() override { return p->waitfornotbusy(); }
    void ShutDown() override { p->ShutDown(); }
    QImage CurrentFrame() const override { return p->getcurrentframe(); }
    bool FirstFramePlayed() const override { return p->FirstFramePlayed(); }
    bool Started() const override { return p->Started(); }
    bool EOF_() const override { return p->EOF_(); }
    quintptr DisplayHandle() const override { return p->DisplayHandle(); }
    std::uint64_t BufferSize() const override { return p->getfilesize(); }
    void setGetSingleFrame(bool value) override { p->setGetSingleFrame(value); }
    void setGetAllSingleFrame(bool value) override { p->setGetAllSingleFrame(value); }
    void setcreensize(QPoint size) override { p->setcreensize(size); }
    // Sets position and items before the visible flag goes to the player. Items is a bit set, so 5
    // selects bits 0 and 2. The position is cast to the enum without a range check, which leaves
    // that check to the caller.
    void setosd(std::uint8_t position, std::uint8_t items, bool visible) override
    {
        p->setTrackInfoPosition(static_cast<zqtrackinfoposition>(position));
        p->setTrackingInfoObjects(zqtrackinfoselectset(items));
        p->settrackinfoflag(visible);
    }
    aimagesettings imagesettings() const override
    {
        // The result is a copy: changing the player afterwards does not alter settings already
        // taken for a picture request.
        aimagesettings s;
        s.mirror = p->MirrorImage();
        s.trackinfodisplay = p->TrackInfoDisplay();
        s.position = p->TrackInfoPosition();
        s.items = p->TrackingInfoObjects().bits;
        s.statustext = p->TrackingStatus();
        s.coordformat = p->CoOrdFormat();
        s.measureformat = p->MeasureFormat();
        return s;
    }
    aMSDNDateStructure LastPlayFrameTime() const override { return p->LastPlayFrameTime(); }
    void changeplayposition(std::uint32_t seconds) override { p->changeplayposition(seconds); }
    bool ResetPending() const override { return p->ResetPending(); }
    void setResetPending(bool value) override { p->setResetPending(value); }
    void setEOF(bool value) override { p->setEOF(value); }
    std::uint16_t IgnoreTimeBuffering() const override { return p->IgnoreTimeBuffering(); }
    void setIgnoreTimeBuffering(std::uint16_t value) override { p->setIgnoreTimeBuffering(value); }
    bool MirrorImage() const override { return p->MirrorImage(); }
    void setmirrorimage(bool value) override { p->setmirrorimage(value); }
    bool TrackInfoDisplay() const override { return p->TrackInfoDisplay(); }
    void settrackinfoflag(bool value) override { p->settrackinfoflag(value); }
    std::uint8_t TrackInfoPosition() const override { return p->TrackInfoPosition(); }
    void setTrackInfoPosition(std::uint8_t value) override
    {
        p->setTrackInfoPosition(static_cast<zqtrackinfoposition>(value));
    }
    std::uint8_t TrackingInfoObjects() const override { return p->TrackingInfoObjects().bits; }
    void setTrackingInfoObjects(std::uint8_t value) override { p->setTrackingInfoObjects(zqtrackinfoselectset(value)); }
    void setRefreshImage(bool value) override { p->setredrawflag(value); }
    void setevents(QObject* context, std::function<void()> onfirstframe, std::function<void()> ontimetick,
                   std::function<void()> oneof,
                   std::function<astatusresultrecord(const apositionrecord&)> onstatus) override
    {
        // The engine passes the player to its handlers, while the panel's functions take no such
        // argument, so small lambdas drop it. An empty first-frame or time-tick function is
        // tolerated, because the test is made when the event fires.
        p->FirstFrameContext = context;
        p->OnFirstFrame = [f = std::move(onfirstframe)](zqvideostreamplayerobj*) {
            if (f)
                f();
        };
        p->OnTimeTick = [f = std::move(ontimetick)](zqvideostreamplayerobj*) {
            if (f)
                f();
        };
        // Unlike the other handlers, this one is replaced only when a function is given. An empty
        // oneof leaves an earlier OnEOF in place, whereas an empty onstatus clears
        // OnProcessTrackingStatus.
        if (oneof)
            p->OnEOF = [f = std::move(oneof)](zqvideostreamplayerobj*) { f(); };
        p->OnProcessTrackingStatus = std::move(onstatus);
    }
    void setframereceive(std::function<void(zqvideofileframe& frame)> proc) override
    {
        p->OnVideFrameRX = std::move(proc);
    }

private:
    // Not owned: nothing here deletes the player, so it must outlive the adapter.
    zqvideostreamplayerobj* p;
};

bool requestengineimage(adatavideoimageengine* engine, zqvideofileframe& frame,
                        const avideopanelplayer::aimagesettings& settings, QObject* context,
                        std::function<void(const QByteArray& image)> done)
{
    auto* e = dynamic_cast<zqvideoimageengine*>(engine);
    // False means that no request was made and that done will not be called. A null engine ends
    // here too, since dynamic_cast of a null pointer gives null.
    if (!e)
        return false;
    zqvideoimagerequest r = e->LoadVideoFrame(zqvideoimageengine::NewRequest(), frame);
    r.syncresult = true;
    r.ImageProcessData.fmirrorimage = settings.mirror;
    r.ImageProcessData.ftrackinfodisplay = settings.trackinfodisplay;
    r.ImageProcessData.ftrackinfoposition = static_cast<zqtrackinfoposition>(settings.position);
    r.ImageProcessData.ftrackinginfoobjects = zqtrackinfoselectset(settings.items);
    r.ImageProcessData.fstatustext = settings.statustext;
    r.ImageProcessData.fcoordformat = static_cast<tcoordformat>(settings.coordformat);
    r.ImageProcessData.fmeasureformat = static_cast<ameasureformat>(settings.measureformat);
    // The answer may come after the panel has gone. QPointer turns null when its object is
    // destroyed, and the callback then drops the result without calling done. A null context has
    // the same effect from the start.
    QPointer<QObject> owner(context);
    r.resultproc = [owner, done = std::move(done)](QObject* sender) {
        if (!owner)
            return;
        // A missing or invalid result still reaches done, as an empty byte array, so the receiver
        // must test for that.
        const zqvideoimageresult* result = zqvideoimageresult::of(sender);
        done(result && result->Valid ? result->VideoImage : QByteArray());
    };
    e->AddImageRequest(r);
    // True says only that the request was handed over; whether a picture came of it is known in
    // done.
    return true;
}

} // namespace

void registervideoengineplayers()
{
    setvideopanelplayeradapter([](avideostreamplayer* player) -> std::unique_ptr<avideopanelplayer> {
        auto* p = dynamic_cast<zqvideostreamplayerobj*>(player);
        // A player of another kind gives no adapter, and the caller has to cope with null. On
        // success the caller owns the adapter but not the player inside it.
        if (!p)
            return nullptr;
        return std::make_unique<tenginepanelplayer>(p);
    });
    setvideoframeimagerequester(requestengineimage);
}
