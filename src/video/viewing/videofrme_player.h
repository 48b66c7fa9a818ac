#pragma once
// What a video panel asks of the player of its display window: play, stop,
// pause and step, its picture and its state, and the events it raises. The
// program's players are the decode and draw engine's; the panel reaches them
// through this interface so that a window can be driven without decoding.

#include "video/engine/videofunc_stream.h"

#include <QImage>
#include <QPoint>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class zqvideofileframe;
struct astatusresultrecord;

class avideopanelplayer
{
public:
    virtual ~avideopanelplayer() = default;

    virtual bool startplay() = 0;
    virtual void stopplay() = 0;
    virtual bool startreplay() = 0;
    virtual bool startlocalplay() = 0;
    virtual bool paused() const = 0;
    virtual void setpaused(bool value) = 0;
    virtual void pause() = 0;
    virtual void restart(quintptr handle) = 0;
    virtual bool waitfornotbusy() = 0;
    virtual void ShutDown() = 0;
    // The picture shown last; null when there is none.
    virtual QImage CurrentFrame() const = 0;
    virtual bool FirstFramePlayed() const = 0;
    virtual bool Started() const = 0;
    virtual bool EOF_() const = 0;
    virtual quintptr DisplayHandle() const = 0;
    virtual std::uint64_t BufferSize() const = 0;
    virtual void setGetSingleFrame(bool value) = 0;
    virtual void setGetAllSingleFrame(bool value) = 0;
    virtual void setcreensize(QPoint size) = 0;
    // On-screen data: place (zqtrackinfoposition), item bits (zqtrackinfoselect), shown.
    virtual void setosd(std::uint8_t position, std::uint8_t items, bool visible) = 0;
    // The on-screen data settings of the image requests of limited live.
    struct aimagesettings
    {
        bool mirror = false, trackinfodisplay = false;
        std::uint8_t position = 0, items = 0;
        QString statustext;
        std::uint8_t coordformat = 0, measureformat = 0;
    };
    virtual aimagesettings imagesettings() const = 0;

    // Recorded video: the moment played last, jumps, the pace of play, the
    // end of the data, the on-screen data one by one and a redraw of a paused
    // picture. A player that cannot do one leaves it out.
    virtual aMSDNDateStructure LastPlayFrameTime() const { return {}; }
    virtual void changeplayposition(std::uint32_t secondsfromstart) { (void)secondsfromstart; }
    virtual bool ResetPending() const { return false; }
    virtual void setResetPending(bool value) { (void)value; }
    virtual void setEOF(bool value) { (void)value; }
    // 0 paces frames by their time; 300, 500 and 1000 are faster settings.
    virtual std::uint16_t IgnoreTimeBuffering() const { return 0; }
    virtual void setIgnoreTimeBuffering(std::uint16_t value) { (void)value; }
    virtual bool MirrorImage() const { return false; }
    virtual void setmirrorimage(bool value) { (void)value; }
    virtual bool TrackInfoDisplay() const { return false; }
    virtual void settrackinfoflag(bool value) { (void)value; }
    virtual std::uint8_t TrackInfoPosition() const { return 9; }
    virtual void setTrackInfoPosition(std::uint8_t value) { (void)value; }
    virtual std::uint8_t TrackingInfoObjects() const { return 1; }
    virtual void setTrackingInfoObjects(std::uint8_t value) { (void)value; }
    virtual void setRefreshImage(bool value) { (void)value; }

    // Events (set by the panel). OnFirstFrame runs on the main thread with
    // context as receiver; the others on the player's threads.
    virtual void setevents(QObject* context, std::function<void()> onfirstframe, std::function<void()> ontimetick,
                           std::function<void()> oneof,
                           std::function<astatusresultrecord(const apositionrecord&)> onstatus) = 0;
    // Stream mode (limited live): every passed key frame, on the player's thread; none: decoding.
    virtual void setframereceive(std::function<void(zqvideofileframe& frame)> proc) = 0;
};

// Wraps the player the stream made for a window; none when it is not one the
// panels can drive. The video library registers the engine's; tests theirs.
using avideopanelplayeradapter = std::function<std::unique_ptr<avideopanelplayer>(avideostreamplayer* player)>;
// The maker of the players of the panels' streams (none: the streams' own).
void setvideopanelplayerfactory(avideoplayerfactory factory);
avideoplayerfactory videopanelplayerfactory();
void setvideopanelplayeradapter(avideopanelplayeradapter adapter);
std::unique_ptr<avideopanelplayer> adaptvideopanelplayer(avideostreamplayer* player);
